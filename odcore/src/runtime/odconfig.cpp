#include <odcore/odconfigstore.h>

#include <odcore/odconfigsource.h>
#include <odcore/odconfigtree.h>
#include <odcore/odlockspec.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/oderror.h>
#include <odbasics/odstream.h>
#include <odsys/rw_mutex.h>
#include <odsys/smp_io.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "odconfigcode.h"
#include "odconfigconv.h"

namespace {

std::atomic<int32_t> g_traceSwitch{-2};

// The one count every store's change mark is drawn from.
std::atomic<uint64_t> g_changeMarks{0};

// Variables that refer to themselves, directly or through others, stop expanding at this depth;
// the reference is then left in place.
constexpr int kMaxExpansionDepth = 16;
thread_local int t_expansionDepth = 0;

const OdString& EmptyString() {
    static const OdString empty;
    return empty;
}

// Converts a null-terminated array of character strings into a section path (at most 31 names).
// The section path of the character entries as the store's path: the names, then an empty one.
// Paths are short (the libraries ask the top level or one section), so a few names are kept in
// place; the reads of the libraries come often enough that making a full path of 32 strings
// cost more than the look-up.
struct CharPath {
    explicit CharPath(const char** section) {
        int n = 0;
        while (section && section[n] && n < OdCONFIG_MAX_PATH) ++n;
        OdString* target = inPlace;
        if (n + 1 > kInPlace) {
            more.resize(static_cast<std::size_t>(n) + 1);
            target = more.data();
        }
        for (int i = 0; i < n; ++i) target[i] = OdString(section[i]);
        names = target;
    }
    static constexpr int kInPlace = 4;
    OdString inPlace[kInPlace];
    std::vector<OdString> more;
    const OdString* names = nullptr;
};

// ---- remembered reads ----------------------------------------------------------------------------

// What one read answered: the result and, when found, the value (a flag or number, or the text
// with its variables expanded). It holds while the store's mark and the process's string
// defaults (code set, language, comparison: they decide how names convert and compare) are the
// ones it was read under.
struct RememberedRead {
    const OdConfigStore* store = nullptr;
    uint64_t mark = 0;
    uint32_t defaults = 0;
    int rc = 0;
    int32_t number = 0;
    OdString text;
};

// Reads of one thread, by kind, key and section path. The count is bounded: a thread that reads
// many different keys starts over.
constexpr std::size_t kMostRememberedReads = 4096;

// Set when the thread's memory of reads is destroyed: a thread's objects of thread storage go
// before its end (and the main thread's before the destructors of static objects, which may still
// close a database and read settings). Reads then ask the trees. A plain flag is never destroyed,
// so it still answers then.
thread_local bool t_readsGone = false;

struct ThreadReads {
    std::unordered_map<std::string, RememberedRead> reads;
    // The key is made in this buffer: an answer from memory allocates nothing.
    std::string key;
    ThreadReads() = default;
    ThreadReads(const ThreadReads&) = delete;
    ThreadReads& operator=(const ThreadReads&) = delete;
    ~ThreadReads() { t_readsGone = true; }
};
thread_local ThreadReads t_memory;

// The kinds of read, the first byte of a read's key: the forms on OdString names, and those on
// character strings (keyed by the characters, before they are converted).
enum ReadKind : char {
    kReadText = 't',
    kReadFlag = 'f',
    kReadNumber = 'n',
    kReadCharText = 'T',
    kReadCharFlag = 'F',
    kReadCharNumber = 'N'
};

uint32_t StringDefaults() {
    return uint32_t{OdString::GetDefaultCodeSet()} | uint32_t{OdString::GetDefaultLanguage()} << 8 |
           uint32_t{OdString::GetDefaultCmpOp()} << 16 |
           uint32_t{OdString::GetDefault8CodeSet()} << 24;
}

// A name as its code set, language, length and units: two names give the same bytes only when
// every look-up takes them for the same.
void AppendName(std::string& readKey, const OdString& name) {
    const uint16_t length = name.Len();
    const char head[4] = {static_cast<char>(name.GetCodeSet()), static_cast<char>(name.GetLanguage()),
                          static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
    readKey.append(head, sizeof head);
    readKey.append(name.StrGet(), std::size_t{length} * name.UnitSize());
}

void MakeReadKey(std::string& readKey, char kind, const OdString& key, const OdString* section) {
    readKey.assign(1, kind);
    AppendName(readKey, key);
    for (int i = 0; section && !section[i].IsEmpty(); ++i) AppendName(readKey, section[i]);
}

void AppendChars(std::string& readKey, const char* name) {
    const std::size_t length = std::strlen(name);
    const char head[4] = {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF),
                          static_cast<char>(length >> 16 & 0xFF),
                          static_cast<char>(length >> 24 & 0xFF)};
    readKey.append(head, sizeof head);
    readKey.append(name, length);
}

// The character forms' key: the section names as far as CharPath takes them.
void MakeReadKey(std::string& readKey, char kind, const char* key, const char** section) {
    readKey.assign(1, kind);
    AppendChars(readKey, key);
    for (int i = 0; section && section[i] && i < OdCONFIG_MAX_PATH; ++i)
        AppendChars(readKey, section[i]);
}

// One read's side of the memory: the mark and defaults it runs under, its key, and the answer
// remembered for it, if any. The mark is taken before the trees are read, so a write meanwhile
// leaves a remembered answer that is never recalled.
struct ReadRecall {
    const OdConfigStore* store = nullptr;
    bool remember = false;
    uint64_t mark = 0;
    uint32_t defaults = 0;
    std::string key;
    const RememberedRead* found = nullptr;

    // What the read answers when found: its result; the value on 0.
    void Remember(int rc, int32_t number, const OdString* text) {
        if (!remember || t_readsGone) return;
        auto& reads = t_memory.reads;
        if (reads.size() >= kMostRememberedReads) reads.clear();
        RememberedRead& read = reads[key];
        read.store = store;
        read.mark = mark;
        read.defaults = defaults;
        read.rc = rc;
        read.number = number;
        read.text = rc == 0 && text ? *text : OdString();
    }
};

template <typename Key, typename Section>
ReadRecall Recall(const OdConfigStore* store, bool remember, char kind, const Key& key,
                  const Section& section) {
    ReadRecall read;
    read.store = store;
    read.remember = remember && !t_readsGone;
    read.mark = store->GetChangeMark();
    if (!read.remember) return read;
    std::string& readKey = t_memory.key;
    MakeReadKey(readKey, kind, key, section);
    read.defaults = StringDefaults();
    const auto found = t_memory.reads.find(readKey);
    if (found != t_memory.reads.end() && found->second.store == store &&
        found->second.mark == read.mark && found->second.defaults == read.defaults)
        read.found = &found->second;
    else
        read.key = readKey;  // a read nested in this one reuses the buffer
    return read;
}

std::string Joined(const OdString* section) {
    std::string text;
    for (int i = 0; section && !section[i].IsEmpty(); ++i) {
        if (i) text += "\\";
        text += section[i].StrGet();
    }
    return text;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

void OdConfigStore::MakeMutex() {
    int error = 0;
    mutex = OdRW_Mutex::Make(&error);
    if (!mutex || error != 0) ODAX_assert("!err", "src/odconfig", __LINE__);
}

OdConfigStore::OdConfigStore() : flags(OdCONFIG_INHERIT) {
    Changed();
    MakeMutex();
    transient = new OdConfigMemoryTree(this);
    SetMayNameModuleDirectories(true);  // only what the program sets
}

OdConfigStore::OdConfigStore(const OdString& fileName) : flags(0) {
    Changed();
    MakeMutex();
    transient = new OdConfigMemoryTree(this);
    SetMayNameModuleDirectories(true);  // until a tree others can change is added
    auto* source = new OdConfigFileSource(fileName, OdString("."));
    if (source->GetState() == 0)
        MakeConfigTree(source);  // destroys the source when the file cannot be loaded
    else
        delete source;
}

OdConfigStore::~OdConfigStore() {
    BeginWriting();
    delete transient;
    transient = nullptr;
    while (fileTrees) {
        OdConfigTree* next = fileTrees->next;
        delete fileTrees;
        fileTrees = next;
    }
    EndWriting();
    delete mutex;
}

// ---- locks -------------------------------------------------------------------------------------

void OdConfigStore::BeginReading() {
    if (mutex) mutex->StartRW(0);
}
void OdConfigStore::EndReading() {
    if (mutex) mutex->EndRW(0);
}
void OdConfigStore::BeginWriting() {
    if (mutex) mutex->StartRW(1);
}
void OdConfigStore::EndWriting() {
    if (mutex) mutex->EndRW(1);
}

OdConfigMutexObj::OdConfigMutexObj(OdConfigStore* config, int mode) : config(config), mode(mode) {
    if (mode == 0)
        config->BeginReading();
    else
        config->BeginWriting();
}

OdConfigMutexObj::~OdConfigMutexObj() {
    if (mode == 0)
        config->EndReading();
    else
        config->EndWriting();
}

// ---- change marks ------------------------------------------------------------------------------

void OdConfigStore::Changed() {
    changeMark.store(g_changeMarks.fetch_add(1, std::memory_order_relaxed) + 1,
                     std::memory_order_release);
}

void OdConfigStore::ChainChanged() {
    bool own = true;
    for (const OdConfigTree* tree = fileTrees; own && tree; tree = tree->next) {
        const std::type_info& kind = typeid(*tree);
        own = tree->GetOwner() == this &&
              (kind == typeid(OdConfigMemoryTree) || kind == typeid(OdConfigFileTree));
    }
    ownTreesOnly.store(own, std::memory_order_relaxed);
    Changed();
}

bool OdConfigStore::RemembersReads() const {
    return g_traceSwitch.load(std::memory_order_relaxed) == 0 && t_expansionDepth == 0 &&
           ownTreesOnly.load(std::memory_order_relaxed);
}

// ---- state -------------------------------------------------------------------------------------

int32_t OdConfigStore::GetState() {
    OdConfigMutexObj lock(this, 0);
    if (!fileTrees || !fileTrees->GetConfigSource()) return 4;
    return fileTrees->GetConfigSource()->GetState();
}

const OdString& OdConfigStore::GetFileName() {
    OdConfigMutexObj lock(this, 0);
    if (!fileTrees || !fileTrees->GetConfigSource()) return EmptyString();
    return fileTrees->GetConfigSource()->GetFileName();
}

const OdString& OdConfigStore::GetPath() {
    OdConfigMutexObj lock(this, 0);
    if (!fileTrees || !fileTrees->GetConfigSource()) return EmptyString();
    return fileTrees->GetConfigSource()->GetPath();
}

// ---- lookups -----------------------------------------------------------------------------------

int32_t OdConfigStore::GetTraceSwitch() { return g_traceSwitch.load(); }
void OdConfigStore::SetTraceSwitch(int32_t value) { g_traceSwitch.store(value); }

void OdConfigStore::UpdateTraceSwitch() {
    if (g_traceSwitch.load() != -2) return;
    g_traceSwitch.store(0);
    unsigned short on = 0;
    const OdString debug[2] = {OdString("debug"), OdString()};
    Get(OdString("config"), on, debug);
    g_traceSwitch.store(on ? 1 : 0);
}

void OdConfigStore::Trace(const OdString& key, const OdString* section, int result, const char* value) {
    UpdateTraceSwitch();
    if (g_traceSwitch.load() == 0) return;
    smp_io* console = GetConsole();
    if (!console) return;
    const std::string line = "OdConfig::Get [" + Joined(section) + "] " + key.StrGet() +
                             (result == 0 ? " --> " : " (default) ") + value;
    *console << line.c_str();
    *console << endl;
}

int OdConfigStore::LookupString(const OdString& key, OdString& value, const OdString* section) {
    int rc = transient ? transient->Get(key, value, section) : OdERR_CONFIG_NOT_FOUND;
    for (OdConfigTree* tree = fileTrees; rc == OdERR_CONFIG_NOT_FOUND && tree; tree = tree->next)
        rc = tree->Get(key, value, section);
    return rc;
}

void OdConfigStore::Expand(OdString& value) {
    const std::string text = value.StrGet();
    if (text.find('$') == std::string::npos) return;
    std::string result;
    bool expanded = false;
    std::size_t pos = 0;
    const OdString variables[2] = {OdString("variables"), OdString()};
    for (;;) {
        const std::size_t dollar = text.find('$', pos);
        if (dollar == std::string::npos) break;
        result.append(text, pos, dollar - pos);
        if (dollar + 1 < text.size() && text[dollar + 1] == '(') {
            const std::size_t close = text.find(')', dollar + 2);
            if (close == std::string::npos) {
                pos = dollar;
                break;
            }
            expanded = true;
            const std::string name = text.substr(dollar + 2, close - dollar - 2);
            if (t_expansionDepth >= kMaxExpansionDepth) {
                result.append(text, dollar, close + 1 - dollar);  // left as written
            } else {
                ++t_expansionDepth;
                OdString found;
                if (Get(OdString(name.c_str()), found, variables) == 0) result += found.StrGet();
                --t_expansionDepth;
            }
            pos = close + 1;
        } else {
            result += '$';
            pos = dollar + 1;
        }
    }
    result.append(text, pos, std::string::npos);
    if (expanded) value = OdString(result.size() > 0xFFFE ? result.substr(0, 0xFFFE).c_str() : result.c_str());
}

int OdConfigStore::Get(const OdString& key, OdString& value, const OdString* section) {
    ReadRecall read = Recall(this, RemembersReads(), kReadText, key, section);
    if (read.found) {
        if (read.found->rc == 0) value = read.found->text;
        return read.found->rc;
    }
    OdConfigMutexObj lock(this, 0);
    const int rc = LookupString(key, value, section);
    if (rc == 0) Expand(value);
    Trace(key, section, rc, value.StrGet());
    read.Remember(rc, 0, &value);
    return rc;
}

int OdConfigStore::Get(const OdString& key, unsigned short& value, const OdString* section) {
    ReadRecall read = Recall(this, RemembersReads(), kReadFlag, key, section);
    if (read.found) {
        if (read.found->rc == 0) value = static_cast<unsigned short>(read.found->number);
        return read.found->rc;
    }
    OdConfigMutexObj lock(this, 0);
    int rc = transient ? transient->Get(key, value, section) : OdERR_CONFIG_NOT_FOUND;
    for (OdConfigTree* tree = fileTrees; rc == OdERR_CONFIG_NOT_FOUND && tree; tree = tree->next)
        rc = tree->Get(key, value, section);
    Trace(key, section, rc, value ? "true" : "false");
    read.Remember(rc, value, nullptr);
    return rc;
}

int OdConfigStore::Get(const OdString& key, int32_t& value, const OdString* section) {
    ReadRecall read = Recall(this, RemembersReads(), kReadNumber, key, section);
    if (read.found) {
        if (read.found->rc == 0) value = read.found->number;
        return read.found->rc;
    }
    OdConfigMutexObj lock(this, 0);
    int rc = transient ? transient->Get(key, value, section) : OdERR_CONFIG_NOT_FOUND;
    for (OdConfigTree* tree = fileTrees; rc == OdERR_CONFIG_NOT_FOUND && tree; tree = tree->next)
        rc = tree->Get(key, value, section);
    Trace(key, section, rc, std::to_string(value).c_str());
    read.Remember(rc, value, nullptr);
    return rc;
}

// The character forms remember their reads by the characters, so a read answered from memory
// converts nothing.
int OdConfigStore::Get(const char* key, char*& value, const char** section) {
    if (!key) return OdERR_CONFIG_NOT_FOUND;
    ReadRecall read = Recall(this, RemembersReads(), kReadCharText, key, section);
    OdString text(value ? value : "");
    int rc;
    if (read.found) {
        rc = read.found->rc;
        if (rc == 0) text = read.found->text;
    } else {
        CharPath path(section);
        rc = Get(OdString(key), text, path.names);
        read.Remember(rc, 0, &text);
    }
    if (value) {
        const char* t = text.StrGet();
        std::size_t n = std::strlen(t);
        if (n > OdCONFIG_TEXT_MAX) n = OdCONFIG_TEXT_MAX;
        std::memmove(value, t, n);
        value[n] = '\0';
    }
    return rc;
}

int OdConfigStore::Get(const char* key, unsigned short& value, const char** section) {
    if (!key) return OdERR_CONFIG_NOT_FOUND;
    ReadRecall read = Recall(this, RemembersReads(), kReadCharFlag, key, section);
    if (read.found) {
        if (read.found->rc == 0) value = static_cast<unsigned short>(read.found->number);
        return read.found->rc;
    }
    CharPath path(section);
    const int rc = Get(OdString(key), value, path.names);
    read.Remember(rc, value, nullptr);
    return rc;
}

int OdConfigStore::Get(const char* key, int32_t& value, const char** section) {
    if (!key) return OdERR_CONFIG_NOT_FOUND;
    ReadRecall read = Recall(this, RemembersReads(), kReadCharNumber, key, section);
    if (read.found) {
        if (read.found->rc == 0) value = read.found->number;
        return read.found->rc;
    }
    CharPath path(section);
    const int rc = Get(OdString(key), value, path.names);
    read.Remember(rc, value, nullptr);
    return rc;
}

OdString OdConfigStore::GetString(const OdString& key) {
    OdString value;
    Get(key, value);
    return value;
}

OdString OdConfigStore::GetString(const OdString& key, OdString& value) {
    Get(key, value);
    return value;
}

int16_t OdConfigStore::GetShort(const OdString& key, int16_t defaultValue) {
    int32_t value = 0;
    if (Get(key, value) != 0) return defaultValue;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

int32_t OdConfigStore::GetLong(const OdString& key, int32_t defaultValue) {
    int32_t value = defaultValue;
    return Get(key, value) == 0 ? value : defaultValue;
}

// ---- writing -----------------------------------------------------------------------------------

int OdConfigStore::Set(const OdString& key, const OdString& value, const OdString* section) {
    return transient->Set(key, value, section);
}

int OdConfigStore::Set(const OdString& key, unsigned short value, const OdString* section) {
    return transient->Set(key, value, section);
}

int OdConfigStore::Set(const OdString& key, int32_t value, const OdString* section) {
    return transient->Set(key, value, section);
}

// ---- trees -------------------------------------------------------------------------------------

OdConfigTree* OdConfigStore::MakeConfigTree(OdConfigSource* source) {
    OdConfigMutexObj lock(this, 1);
    auto* tree = new OdConfigFileTree(this, source);
    if (!source || source->Load(tree) != 0) {
        delete tree;  // and with it the source
        return nullptr;
    }
    tree->next = fileTrees;
    fileTrees = tree;
    tree->GetTreeId() = ++treeCounter;
    // Keys of a file others can change, or of a peer, never choose the code this process loads.
    const auto* file = dynamic_cast<const OdConfigFileSource*>(source);
    if (!file || !file->IsProtectedFromOthers()) SetMayNameModuleDirectories(false);
    ChainChanged();
    return tree;
}

OdConfigTree* OdConfigStore::AddConfigTree(OdConfigTree* tree) {
    if (!tree) return nullptr;
    OdConfigMutexObj lock(this, 1);
    tree->next = fileTrees;
    fileTrees = tree;
    tree->GetTreeId() = ++treeCounter;
    ChainChanged();
    return tree;
}

OdConfigTree* OdConfigStore::GetConfigTree(OdConfigSource* source) {
    OdConfigMutexObj lock(this, 0);
    if (!source) return fileTrees;
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next)
        if (tree->GetConfigSource() == source) return tree;
    return nullptr;
}

OdConfigTree* OdConfigStore::GetConfigTree(int treeId) {
    if (transient && transient->GetTreeId() == treeId) return transient;
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next)
        if (tree->GetTreeId() == treeId) return tree;
    return nullptr;
}

OdConfigTree* OdConfigStore::GetNextConfigTree(OdConfigTree* tree) { return tree ? tree->next : nullptr; }

int OdConfigStore::DeleteConfigTree(OdConfigSource* source) {
    OdConfigMutexObj lock(this, 1);
    for (OdConfigTree** link = &fileTrees; *link; link = &(*link)->next) {
        if (!source || (*link)->GetConfigSource() == source) {
            OdConfigTree* gone = *link;
            *link = gone->next;
            delete gone;
            ChainChanged();
            return 0;
        }
    }
    return -1;
}

int OdConfigStore::RemoveConfigTree(OdConfigTree* tree) {
    OdConfigMutexObj lock(this, 1);
    for (OdConfigTree** link = &fileTrees; *link; link = &(*link)->next) {
        if (*link == tree) {
            *link = tree->next;
            tree->next = nullptr;
            tree->GetTreeId() = -1;
            ChainChanged();
            return 0;
        }
    }
    return -1;
}

int OdConfigStore::SplitPath(const OdString& text, OdString* parts, int max) {
    if (!parts || max < 1) return -1;
    std::string t = text.StrGet();
    if (!t.empty() && (t[0] == '/' || t[0] == '\\')) t.erase(0, 1);
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < t.size()) {
        const std::size_t cut = t.find_first_of("/\\", start);
        if (cut == std::string::npos) {
            names.push_back(t.substr(start));
            break;
        }
        names.push_back(t.substr(start, cut - start));
        start = cut + 1;  // a trailing separator adds nothing
    }
    const int limit = max - 2 < 0 ? 0 : max - 2;
    const int stored = static_cast<int>(names.size()) < limit ? static_cast<int>(names.size()) : limit;
    for (int i = 0; i < stored; ++i) parts[i] = OdString(names[i].c_str());
    parts[stored] = OdString();
    return static_cast<int>(names.size()) >= limit && !names.empty() ? -1 : 1;
}

// ---- whole configuration -----------------------------------------------------------------------

int OdConfigStore::Update() {
    OdConfigMutexObj lock(this, 1);
    if (g_traceSwitch.load() > 0) {
        if (smp_io* console = GetConsole()) {
            *console << "OdConfig::Update";
            *console << endl;
        }
    }
    int result = 0;
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next) {
        if (tree->NeedUpdate()) {
            const int rc = tree->DoUpdate();
            if (rc != 0) result = rc;
        }
    }
    g_traceSwitch.store(-2);
    Changed();
    return result;
}

int OdConfigStore::Empty() {
    OdConfigMutexObj lock(this, 1);
    int result = 0;
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next) {
        const int rc = tree->Empty();
        if (rc != 0) result = rc;
    }
    Changed();
    return result;
}

int OdConfigStore::Commit() {
    OdConfigMutexObj lock(this, 0);
    int result = 0;
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next) {
        if (!tree->GetConfigSource()) continue;
        const int rc = tree->GetConfigSource()->Save(tree);
        if (rc != 0) result = rc;
    }
    return result;
}

void OdConfigStore::Dump(OdOutStreamStub& out) {
    OdConfigMutexObj lock(this, 0);
    out << "# Transient Configuration Options" << endl;
    if (transient) transient->Dump(out);
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next) {
        out << endl;
        OdConfigSource* source = tree->GetConfigSource();
        out << "# Tree for: " << (source ? source->GetPath().StrGet() : "") << "\\"
            << (source ? source->GetFileName().StrGet() : "") << endl;
        tree->Dump(out);
    }
}

int OdConfigStore::ToMemQueue(SmartMemQueue* queue) {
    if (!queue) return OdERR_ILLEGAL_PARAM;
    OdConfigMutexObj lock(this, 0);
    int16_t count = 0;
    for (OdConfigTree* tree = fileTrees; tree; tree = tree->next) ++count;
    int rc = queue->Put(count);
    if (rc == 0) rc = queue->Put(static_cast<int16_t>(0));
    if (rc == 0) rc = queue->Put(OdString("transient tree"));
    if (rc == 0) rc = queue->Put(OdString("transient tree"));
    if (rc == 0) rc = transient->ToMemQueue(queue);
    for (OdConfigTree* tree = fileTrees; rc == 0 && tree; tree = tree->next) {
        OdConfigSource* source = tree->GetConfigSource();
        const OdString name = source ? source->GetFileName() : OdString("no name");
        const OdString path = source ? source->GetPath() : OdString("no name");
        rc = queue->Put(static_cast<int16_t>(tree->GetTreeId()));
        if (rc == 0) rc = queue->Put(name);
        if (rc == 0) rc = queue->Put(path);
        if (rc == 0) rc = tree->ToMemQueue(queue);
    }
    return rc;
}

int OdConfigStore::FromMemQueue(SmartMemQueue* queue) { return ReplaceTrees(queue, false); }

int OdConfigStore::FromMemQueueKeepingCode(SmartMemQueue* queue) {
    return ReplaceTrees(queue, true);
}

namespace {
// The contents of a tree of a store, or null for a tree that holds no keys (none of that id, or
// one that is not kept in memory).
const OdConfigTreeNode* ContentsOf(OdConfigTree* tree) {
    const auto* memory = dynamic_cast<const OdConfigMemoryTree*>(tree);
    return memory ? &memory->GetRoot() : nullptr;
}

int RefuseCodeChange(int treeId, const std::string& difference) {
    const std::string text = "configuration change refused: it changes a key that names code, "
                             "tree " + std::to_string(treeId) + ": " + difference + "\n";
    OdDebugOutput(text.c_str());
    return OdERR_NO_RIGHT;
}
}  // namespace

int OdConfigStore::CompareCodeKeys(OdConfigStore& current, OdConfigStore& replacement) {
    OdConfigMutexObj currentLock(&current, 0);
    std::unique_ptr<OdConfigMutexObj> replacementLock;
    if (&replacement != &current)
        replacementLock = std::make_unique<OdConfigMutexObj>(&replacement, 0);
    // A code-naming value that takes text from a variable, on either side, makes the variables
    // part of what names code.
    bool withVariables = false;
    for (OdConfigStore* store : {&current, &replacement})
        for (OdConfigTree* tree = store->transient; tree && !withVariables;
             tree = tree == store->transient ? store->fileTrees : tree->next)
            if (const OdConfigTreeNode* root = ContentsOf(tree))
                withVariables = OdCodeKeysUseVariables(*root);
    for (OdConfigTree* tree = replacement.transient; tree;
         tree = tree == replacement.transient ? replacement.fileTrees : tree->next) {
        const OdConfigTreeNode* offered = ContentsOf(tree);
        if (!offered) continue;
        std::string difference;
        if (OdCompareCodeKeys(ContentsOf(current.GetConfigTree(tree->GetTreeId())), *offered,
                              withVariables, difference) != 0)
            return RefuseCodeChange(tree->GetTreeId(), difference);
    }
    return 0;
}

int OdConfigStore::ReplaceTrees(SmartMemQueue* queue, bool keepCode) {
    if (!queue) return OdERR_ILLEGAL_PARAM;
    OdConfigMutexObj lock(this, 1);

    // Read every record first; a queue that breaks off changes nothing.
    struct Record {
        int16_t id = 0;
        OdString name;
        OdString path;
        std::unique_ptr<OdConfigMemoryTree> contents;
    };
    int16_t count = 0;
    int rc = queue->Get(count);
    if (rc != 0) return rc;
    if (count < 0) return OdERR_ILLEGAL_PARAM;
    std::vector<Record> records;
    for (int i = 0; i <= count; ++i) {
        Record record;
        if ((rc = queue->Get(record.id)) != 0) return rc;
        if ((rc = queue->Get(record.name)) != 0) return rc;
        if ((rc = queue->Get(record.path)) != 0) return rc;
        record.contents = std::make_unique<OdConfigMemoryTree>(nullptr);
        if ((rc = record.contents->FromMemQueue(queue)) != 0) return rc;
        records.push_back(std::move(record));
    }
    // Checked before any tree changes: a refused replacement leaves every tree as it was. A
    // code-naming value that takes text from a variable makes the variables count as well.
    bool withVariables = false;
    for (OdConfigTree* tree = transient; keepCode && tree && !withVariables;
         tree = tree == transient ? fileTrees : tree->next)
        if (const OdConfigTreeNode* root = ContentsOf(tree))
            withVariables = OdCodeKeysUseVariables(*root);
    for (const Record& record : records)
        if (keepCode && !withVariables)
            withVariables = OdCodeKeysUseVariables(record.contents->GetRoot());
    for (const Record& record : records) {
        if (!keepCode) break;
        std::string difference;
        const OdConfigTreeNode* kept = ContentsOf(GetConfigTree(static_cast<int>(record.id)));
        if (OdCompareCodeKeys(kept, record.contents->GetRoot(), withVariables, difference) != 0)
            return RefuseCodeChange(record.id, difference);
    }

    for (Record& record : records) {
        OdConfigTree* tree = GetConfigTree(static_cast<int>(record.id));
        if (!tree) {
            auto* source = new OdConfigSource(record.name, record.path);
            if (!MakeConfigTree(source)) continue;
            tree = GetConfigTree(source);
            if (!tree) continue;
            tree->GetTreeId() = record.id;
            treeCounter = record.id + 1;
        }
        auto* memory = dynamic_cast<OdConfigMemoryTree*>(tree);
        if (!memory) continue;
        memory->Empty();
        memory->GetRoot().TakeContents(record.contents->GetRoot());
    }
    Changed();
    return 0;
}
