// The class list of a dictionary.
#include <odcore/odadmin.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmember.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>
#include <odcore/odrootrecords.h>
#include <odcore/odstatictab.h>
#include <odcore/odtransaction.h>

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odsys/smp_io.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "odlayoutmark.h"
#include "odschemaconfig.h"

namespace {

constexpr int kAbsent = -2003;
constexpr int kEndOfSet = -2005;
constexpr int kNoCursor = -2999;
constexpr int kRowVersion = -2073;
constexpr int kNameTaken = -2028;
constexpr uint16_t kLastUserClass = 65300;
constexpr uint16_t kFirstUserClass = 100;

std::atomic<int32_t> schemaUpdateLevel{-1};

// [schemaUpdate] "debug", read once per process.
int32_t SchemaUpdateLevel() {
    int32_t level = schemaUpdateLevel.load();
    if (level != -1) return level;
    const int32_t value = OdSchemaConfigValue("schemaUpdate", "debug");
    schemaUpdateLevel.store(value);
    return value;
}

void TraceStep(const char* step, OdMetaType* desc, bool incremental, int32_t incrementalLevel) {
    const int32_t level = SchemaUpdateLevel();
    if (level < (incremental ? incrementalLevel : 3)) return;
    std::string line = step;
    line += desc->typeName.StrGet() ? desc->typeName.StrGet() : "";
    line += ":v" + std::to_string(desc->descid.GetVersion()) + "\n";
    if (smp_io* console = GetConsole()) console->Print(line.c_str(), static_cast<int>(line.size()));
}

// The rows of a factory table, following the links of rows without identity.
template <typename Visit>
void ForEachRow(const OdFactoryTab* row, Visit visit) {
    while (row) {
        if (!row->classIdentifier) {
            row = row->next;
            continue;
        }
        if (!visit(row)) return;
        ++row;
    }
}

// Below this many entries a look-up compares every name: making the digest of the name asked
// for costs about as much as 25 comparisons.
constexpr std::size_t kEntriesWorthADigest = 64;

// The digest of a name asked for (a pattern of the comparison) in a list of entries entries:
// false when it has none or the list is short, and every entry is compared.
bool NameDigest(const OdString& name, std::size_t entries, OdStrDigest& digest) {
    if (entries < kEntriesWorthADigest) return false;
    return OdStrEqualityDigest(name.GetCodeSet(), name.GetLanguage(), name.StrGet(), true,
                               digest);
}

OdMetaTypeHandle* MakeHandleFor(OdMetaType* desc, OdClassDict* fallback) {
    auto* handle = new (std::nothrow) OdMetaTypeHandle(desc->descid, fallback);
    if (!handle) return nullptr;
    handle->objId = desc->GetObjId();
    odstoreform::LayoutChanged();
    handle->loadedDesc = desc;
    if (OdBase* base = desc->GetBase())
        if (OdClassDict* own = base->cast2OdClassDict()) handle->dict = own;
    desc->handle = handle;
    return handle;
}

}  // namespace

namespace {
// The change marks of every class table of the process: a mark is never drawn twice.
std::atomic<uint32_t> changeMarks{0};
}  // namespace

namespace {
// Every entry of a list by the digests of its name (the letters digest of each, the bytes
// digest of those of code set 0), kept while ReadClassTable adds its rows as entries are inserted
// or renamed, so that the name check of each new entry (NameTaken) compares the few entries
// whose digests may match instead of all of them: a table of n names is read in about n * n
// comparisons otherwise.
struct ListedNames {
    std::unordered_map<uint64_t, std::vector<const OdMetaClEntry*>> byLetters;
    std::unordered_map<uint64_t, std::vector<const OdMetaClEntry*>> byBytes;
};
}  // namespace

// The entries' positions by the digests of their names: the letters digest of every entry, the
// bytes digest of the entries of code set 0. It is built once the list has stood unchanged for
// kLookUpsBeforeAnIndex name look-ups (a list being filled, with a look-up between additions,
// keeps comparing in place), and thrown away at the next change. Look-ups of one list run on
// several threads at once under the dictionary's reader lock, so the index has a lock of its own.
struct OdMetaClasses::NameIndex {
    static constexpr uint32_t kLookUpsBeforeAnIndex = 32;
    std::mutex mutex;
    uint32_t builtAt = 0;     // the change mark it was built at; 0 none
    uint32_t askedAt = 0;     // the change mark of the last look-up
    uint32_t askedCount = 0;  // look-ups at that mark
    std::unordered_map<uint64_t, std::vector<uint32_t>> byLetters;
    std::unordered_map<uint64_t, std::vector<uint32_t>> byBytes;
    // The last answer of FindByName and the change mark it was given at: the same text (code
    // set, language and units) at the same mark has the same entry. Linking asks the same base
    // name for class after class.
    uint32_t answeredAt = 0;  // 0: none
    uint8_t answeredCodeSet = 0;
    uint8_t answeredLanguage = 0;
    std::string answeredText;
    long answeredPosition = -1;  // -1: no entry of that name
    // While ReadClassTable adds its rows: every entry of the list by its name's digests (see
    // ListedNames). Null outside the reading.
    ListedNames* reading = nullptr;
};

namespace {

void ListEntry(ListedNames& listed, const OdMetaClEntry* entry) {
    listed.byLetters[entry->nameDigest.letters].push_back(entry);
    if (entry->nameDigest.byteText) listed.byBytes[entry->nameDigest.bytes].push_back(entry);
}

// Takes entry out of listed (under the digests it has now); whether it was there.
bool UnlistEntry(ListedNames& listed, const OdMetaClEntry* entry) {
    auto drop = [entry](std::unordered_map<uint64_t, std::vector<const OdMetaClEntry*>>& map,
                        uint64_t key) {
        const auto found = map.find(key);
        if (found == map.end()) return false;
        auto& bucket = found->second;
        const auto at = std::find(bucket.begin(), bucket.end(), entry);
        if (at == bucket.end()) return false;
        bucket.erase(at);
        return true;
    };
    const bool wasListed = drop(listed.byLetters, entry->nameDigest.letters);
    if (entry->nameDigest.byteText) drop(listed.byBytes, entry->nameDigest.bytes);
    return wasListed;
}

// The units of a text up to its end, as bytes.
std::string_view TextUnits(const OdString& text) {
    const char* units = text.StrGet();
    return units ? std::string_view(units, std::size_t{text.Len()} * text.UnitSize())
                 : std::string_view();
}
}  // namespace

OdMetaClasses::OdMetaClasses(OdClassDict* dict) : dict(dict), nameIndex(new NameIndex()) {
    Changed();
}

void OdMetaClasses::Changed() {
    changeCount = ++changeMarks;
    // The list's handles (their descriptions, dictionaries and chains) change with it.
    odstoreform::LayoutChanged();
}

OdMetaClasses::~OdMetaClasses() { Clear(); }

int OdMetaClasses::GetEntry(long position, OdMetaClEntry*& entry) const {
    entry = nullptr;
    if (position < 0 || static_cast<size_t>(position) >= entries.size()) return OdMETACLASSES_END;
    entry = entries[static_cast<size_t>(position)];
    return 0;
}

int OdMetaClasses::FindEntry(uint16_t classNumber, OdMetaClEntry*& entry, long& position) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), classNumber,
                               [](const OdMetaClEntry* e, uint16_t n) { return e->classNumber < n; });
    position = static_cast<long>(it - entries.begin());
    if (it != entries.end() && (*it)->classNumber == classNumber) {
        entry = *it;
        return 0;
    }
    entry = nullptr;
    return OdMETACLASSES_END;
}

int OdMetaClasses::FindHandle(OdMetaTypeHandle*& handle, const OdClassId& descid) const {
    handle = nullptr;
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    if (FindEntry(descid.GetClass(), entry, position) != 0) return kAbsent;
    for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion)
        if (h->descid.GetVersion() == descid.GetVersion()) {
            handle = h;
            return 0;
        }
    return kAbsent;
}

int OdMetaClasses::GetNewestHandle(OdMetaTypeHandle*& handle, uint16_t classNumber) const {
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    handle = FindEntry(classNumber, entry, position) == 0 ? entry->newest : nullptr;
    return handle ? 0 : kAbsent;
}

int OdMetaClasses::GetCurrentHandle(OdMetaTypeHandle*& handle, uint16_t classNumber) const {
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    handle = FindEntry(classNumber, entry, position) == 0 ? entry->current : nullptr;
    return handle ? 0 : kAbsent;
}

bool OdMetaClasses::NameCandidates(const OdStrDigest& digest,
                                   std::vector<uint32_t>& positions) const {
    NameIndex& index = *nameIndex;
    std::lock_guard<std::mutex> lock(index.mutex);
    if (index.builtAt != changeCount) {
        if (index.askedAt != changeCount) {
            index.askedAt = changeCount;
            index.askedCount = 0;
        }
        if (++index.askedCount < NameIndex::kLookUpsBeforeAnIndex) return false;
        index.byLetters.clear();
        index.byBytes.clear();
        for (uint32_t i = 0; i < entries.size(); ++i) {
            const OdStrDigest& own = entries[i]->nameDigest;
            index.byLetters[own.letters].push_back(i);
            if (own.byteText) index.byBytes[own.bytes].push_back(i);
        }
        index.builtAt = changeCount;
    }
    // The entries OdStrMayBeEqual passes: two texts of code set 0 by their bytes, any other
    // pair by the letters.
    positions.clear();
    if (const auto found = index.byLetters.find(digest.letters); found != index.byLetters.end())
        for (uint32_t position : found->second)
            if (!digest.byteText || !entries[position]->nameDigest.byteText)
                positions.push_back(position);
    if (digest.byteText)
        if (const auto found = index.byBytes.find(digest.bytes); found != index.byBytes.end())
            positions.insert(positions.end(), found->second.begin(), found->second.end());
    std::sort(positions.begin(), positions.end(), std::greater<uint32_t>());
    return true;
}

int OdMetaClasses::FindByName(OdMetaTypeHandle*& handle, const OdString& name) const {
    handle = nullptr;
    if (name == OdString("__OdNoLink")) return 0;
    NameIndex& index = *nameIndex;
    const std::string_view text = TextUnits(name);
    {
        std::lock_guard<std::mutex> lock(index.mutex);
        if (index.answeredAt != 0 && index.answeredAt == changeCount &&
            index.answeredCodeSet == name.GetCodeSet() &&
            index.answeredLanguage == name.GetLanguage() && index.answeredText == text) {
            // Counted as a look-up of the standing list, as NameCandidates counts them.
            if (entries.size() >= kEntriesWorthADigest && index.builtAt != changeCount) {
                if (index.askedAt != changeCount) {
                    index.askedAt = changeCount;
                    index.askedCount = 0;
                }
                ++index.askedCount;
            }
            if (index.answeredPosition < 0) return kAbsent;
            handle = entries[static_cast<size_t>(index.answeredPosition)]->current;
            return 0;
        }
    }
    const long position = [&]() -> long {
        OdStrDigest digest;
        const bool digested = NameDigest(name, entries.size(), digest);
        // The last entry of that name: the index, when there is one, names the candidates in
        // the order the walk below would meet them.
        std::vector<uint32_t> positions;
        if (digested && NameCandidates(digest, positions)) {
            for (uint32_t at : positions)
                if (entries[at]->name == name) return static_cast<long>(at);
            return -1;
        }
        for (size_t i = entries.size(); i-- > 0;)
            if ((!digested || OdStrMayBeEqual(entries[i]->nameDigest, digest)) &&
                entries[i]->name == name)
                return static_cast<long>(i);
        return -1;
    }();
    {
        std::lock_guard<std::mutex> lock(index.mutex);
        index.answeredAt = changeCount;
        index.answeredCodeSet = name.GetCodeSet();
        index.answeredLanguage = name.GetLanguage();
        index.answeredText.assign(text);
        index.answeredPosition = position;
    }
    if (position < 0) return kAbsent;
    handle = entries[static_cast<size_t>(position)]->current;
    return 0;
}

int OdMetaClasses::NextFreeClassId(OdClassId& descid) const {
    // The highest id in use up to 65299 plus one, unless an entry has it (65300 in use); then
    // the lowest free user id.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const uint16_t number = (*it)->classNumber;
        if (number > kLastUserClass - 1) continue;
        OdMetaClEntry* taken = nullptr;
        long position = 0;
        const uint16_t next = static_cast<uint16_t>(number + 1);
        if (next < kFirstUserClass) break;
        if (FindEntry(next, taken, position) != 0) {
            descid = OdClassId(next, 0);
            return 0;
        }
        break;
    }
    for (uint32_t n = kFirstUserClass; n <= kLastUserClass; ++n) {
        OdMetaClEntry* taken = nullptr;
        long position = 0;
        if (FindEntry(static_cast<uint16_t>(n), taken, position) != 0) {
            descid = OdClassId(static_cast<uint16_t>(n), 0);
            return 0;
        }
    }
    return kAbsent;
}

int OdMetaClasses::UpdateEntryName(OdMetaTypeHandle* handle) {
    Changed();
    if (!handle) return kAbsent;
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    if (FindEntry(handle->descid.GetClass(), entry, position) != 0) return kAbsent;
    if (OdMetaType* desc = LoadedOrLoad(handle)) SetEntryName(entry, desc->typeName);
    return 0;
}

bool OdMetaClasses::NameTaken(const OdString& name, uint32_t exceptClass) const {
    if (name.Len() == 0) return false;
    OdStrDigest digest;
    const bool digested = NameDigest(name, entries.size(), digest);
    auto taken = [&](const OdMetaClEntry* e) {
        return e->classNumber != exceptClass &&
               (!digested || OdStrMayBeEqual(e->nameDigest, digest)) && e->name == name;
    };
    if (digested && nameIndex->reading) {
        // The entries OdStrMayBeEqual passes: by the bytes when both texts are of code set 0,
        // else by the letters.
        const ListedNames& listed = *nameIndex->reading;
        if (const auto found = listed.byLetters.find(digest.letters); found != listed.byLetters.end())
            for (const OdMetaClEntry* e : found->second)
                if ((!digest.byteText || !e->nameDigest.byteText) && taken(e)) return true;
        if (digest.byteText)
            if (const auto found = listed.byBytes.find(digest.bytes); found != listed.byBytes.end())
                for (const OdMetaClEntry* e : found->second)
                    if (taken(e)) return true;
        return false;
    }
    for (const OdMetaClEntry* e : entries)
        if (taken(e)) return true;
    return false;
}

void OdMetaClasses::SetEntryName(OdMetaClEntry* entry, const OdString& name) {
    Changed();
    ListedNames* listed = nameIndex->reading;
    const bool relist = listed && UnlistEntry(*listed, entry);
    entry->name = name;
    entry->nameDigest = OdStrDigest();
    OdStrEqualityDigest(name.GetCodeSet(), name.GetLanguage(), name.StrGet(), false,
                        entry->nameDigest);
    if (relist) ListEntry(*listed, entry);
}

int OdMetaClasses::InsertEntry(OdMetaTypeHandle* handle, const OdString& name, long position) {
    Changed();
    auto* fresh = new (std::nothrow) OdMetaClEntry();
    if (!fresh) return -1;
    fresh->classNumber = handle->descid.GetClass();
    fresh->current = fresh->newest = handle;
    handle->olderVersion = nullptr;
    fresh->numVersions = 1;
    SetEntryName(fresh, name);
    try {
        entries.insert(entries.begin() + position, fresh);
    } catch (const std::bad_alloc&) {
        delete fresh;
        return -1;
    }
    if (ListedNames* listed = nameIndex->reading) {
        try {
            ListEntry(*listed, fresh);
        } catch (const std::bad_alloc&) {
            nameIndex->reading = nullptr;  // the name checks compare every entry again
        }
    }
    return 0;
}

void OdMetaClasses::LinkIntoChain(OdMetaClEntry* entry, OdMetaTypeHandle* handle) {
    const uint16_t version = handle->descid.GetVersion();
    OdMetaTypeHandle** link = &entry->newest;
    while (*link && (*link)->descid.GetVersion() > version) link = &(*link)->olderVersion;
    handle->olderVersion = *link;
    const bool becomesNewest = link == &entry->newest;
    OdMetaTypeHandle* formerNewest = entry->newest;
    *link = handle;
    ++entry->numVersions;
    if (!becomesNewest) return;
    if (!entry->current) {
        entry->current = handle;
        return;
    }
    if (entry->current != formerNewest) return;  // an older version stays in use
    // Only a loaded description can be bound to a compiled row: a stub is not loaded here (its
    // load may add stubs itself, while the caller holds the stub section), binding the
    // factories later makes the compiled version current.
    OdMetaType* currentDesc = dict && dict->GetFactoryTab() ? entry->current->loadedDesc : nullptr;
    OdMetaClass* cls = currentDesc ? currentDesc->AsMetaClass() : nullptr;
    const bool compiledStays = cls && (cls->classattr & 1) != 0;
    if (!compiledStays) entry->current = handle;
}

int OdMetaClasses::AddDesc(OdMetaType* desc, const OdFactoryTab* row) {
    Changed();
    if (!desc) return -2002;
    const uint16_t number = desc->descid.GetClass();
    bool makeCurrent = false;
    if (row && row->classIdentifier &&
        row->classIdentifier->GetLocalClassId().GetClass() == number) {
        if (row->classIdentifier->GetLocalClassId().GetVersion() != desc->descid.GetVersion())
            return kRowVersion;
        OdBindFactoryRow(desc, row);
        makeCurrent = true;
    }
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    if (FindEntry(number, entry, position) == 0) {
        OdMetaTypeHandle* h = entry->newest;
        while (h && h->descid.GetVersion() > desc->descid.GetVersion()) h = h->olderVersion;
        if (h && h->descid == desc->descid) {
            h->objId = desc->GetObjId();
            odstoreform::LayoutChanged();
            h->loadedDesc = desc;
            if (OdBase* base = desc->GetBase())
                if (OdClassDict* own = base->cast2OdClassDict()) h->dict = own;
            if (desc->handle && desc->handle != h && !desc->handle->loadedDesc) delete desc->handle;
            desc->handle = h;
            if (entry->name.Len() == 0) SetEntryName(entry, desc->typeName);
            if (makeCurrent) entry->current = h;
            return 0;
        }
        OdMetaTypeHandle* handle = desc->handle ? desc->handle : MakeHandleFor(desc, dict);
        if (!handle) return -1;
        if (!handle->dict) handle->dict = dict;
        LinkIntoChain(entry, handle);
        if (makeCurrent) entry->current = handle;
        return 0;
    }
    if (NameTaken(desc->typeName, number)) return kNameTaken;
    const bool madeHere = desc->handle == nullptr;
    OdMetaTypeHandle* handle = madeHere ? MakeHandleFor(desc, dict) : desc->handle;
    if (!handle) return -1;
    if (!handle->dict) handle->dict = dict;
    const int rc = InsertEntry(handle, desc->typeName, position);
    if (rc != 0) {
        if (madeHere) {
            desc->handle = nullptr;
            delete handle;
        }
    }
    return rc;
}

int OdMetaClasses::AddHandle(OdMetaTypeHandle* handle, const OdString* name) {
    Changed();
    if (!handle) return -2002;
    const uint16_t number = handle->descid.GetClass();
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    if (FindEntry(number, entry, position) == 0) {
        OdMetaTypeHandle* h = entry->newest;
        while (h && h->descid.GetVersion() > handle->descid.GetVersion()) h = h->olderVersion;
        if (h && h->descid == handle->descid) {
            h->objId = handle->objId;
            odstoreform::LayoutChanged();
            if (handle->loadedDesc) {
                h->loadedDesc = handle->loadedDesc;
                h->loadedDesc->handle = h;
                handle->loadedDesc = nullptr;
            }
            h->dict = handle->dict;
            return OdMETACLASSES_KNOWN_VERSION;
        }
        LinkIntoChain(entry, handle);
        return 0;
    }
    const OdString entryName = name ? *name : OdString();
    if (NameTaken(entryName, number)) return kNameTaken;
    return InsertEntry(handle, entryName, position);
}

OdMetaType* OdMetaClasses::LoadedOrLoad(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    if (handle->loadedDesc) return handle->loadedDesc;
    int err = 0;
    return handle->GetClassPtr(err, 1);
}

int OdMetaClasses::BindFactories(const OdFactoryTab* appRows) {
    Changed();
    bool mismatch = false;
    const OdFactoryTab* unconsumed = appRows;
    for (OdMetaClEntry* entry : entries) {
        bool matched = false;
        ForEachRow(unconsumed, [&](const OdFactoryTab* row) {
            const OdClassId& id = row->classIdentifier->GetLocalClassId();
            if (id.GetClass() != entry->classNumber) return true;
            bool versionFound = false;
            for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
                if (h->descid.GetVersion() != id.GetVersion()) continue;
                if (OdMetaType* desc = LoadedOrLoad(h)) OdBindFactoryRow(desc, row);
                entry->current = h;
                versionFound = true;
                break;
            }
            if (!versionFound) mismatch = true;
            matched = true;
            if (row == unconsumed) ++unconsumed;
            return false;
        });
        if (!matched && !mismatch) {
            ForEachRow(OdKernelFactoryTab, [&](const OdFactoryTab* row) {
                if (row->classIdentifier->GetLocalClassId().GetClass() != entry->classNumber)
                    return true;
                if (OdMetaType* desc = LoadedOrLoad(entry->newest)) OdBindFactoryRow(desc, row);
                return false;
            });
        }
        if (!entry->current) entry->current = entry->newest;
    }
    return 0;
}

int OdMetaClasses::RebindCurrentVersions(OdClassDict* dictionary) {
    Changed();
    if (!dictionary) return 0;
    ForEachRow(dictionary->GetFactoryTab(), [&](const OdFactoryTab* row) {
        const OdClassId& id = row->classIdentifier->GetLocalClassId();
        OdMetaClEntry* entry = nullptr;
        long position = 0;
        if (FindEntry(id.GetClass(), entry, position) != 0 || !entry->current) return true;
        if (entry->current->descid.GetVersion() == id.GetVersion()) return true;
        OdMetaTypeHandle* exact = nullptr;
        if (FindHandle(exact, id) == 0) entry->current = exact;
        return true;
    });
    return 0;
}

bool OdMetaClasses::IncrementalMode() const {
    if (!dict) return false;
    OdTransactionResource* resource = dict->CurrentTransactionResource();
    return resource && resource->GetLevel() > 0 && (dict->GetOpenMode() & 6) != 0;
}

namespace {

// The versions of an entry from the newest (loaded when needed) down the chain while they are
// loaded; in the incremental mode only entries whose newest description is loaded, and only
// descriptions modified in the running modify phase. visit answers false to end the entry.
template <typename Visit>
void VisitLoadedVersions(OdMetaClEntry* entry, bool incremental, Visit visit) {
    if (!entry->newest || (incremental && !entry->newest->loadedDesc)) return;
    int err = 0;
    OdMetaType* desc = entry->newest->GetClassPtr(err, 1);
    for (OdMetaTypeHandle* h = entry->newest; h && desc;) {
        if ((!incremental || (desc->attr & 0x4000) != 0) && !visit(desc)) return;
        h = h->olderVersion;
        desc = h ? h->loadedDesc : nullptr;  // the first version not loaded ends the entry
    }
}

}  // namespace

// A step over a whole list: the dictionary's reader lock and critical sections 11 and 1, then
// its link step, so that other threads wait for it instead of meeting half-linked descriptions.
class ListStep {
public:
    explicit ListStep(OdClassDict* dict)
        : reader("OdMetaClasses::LinkAll", 0, dict),
          mgrSection("OdMetaClasses::LinkAll", OdCSOdMgr, dict),
          loadSection("OdMetaClasses::LinkAll", OdCSLoadCD, dict),
          step(dict) {}
    int Result() const { return step.Result() < 0 ? step.Result() : 0; }

private:
    MTXChecker reader;
    CSChecker mgrSection;
    CSChecker loadSection;
    OdLinkStepScope step;
};

void OdBindToDictionary(OdMetaType* desc, OdClassDict* dict) {
    if (!desc) return;
    desc->BindToBase(dict);
    desc->dictBinding = dict;
    OdMetaClass* cls = desc->AsMetaClass();
    if (!cls) return;
    OdMember* m = nullptr;
    for (int rc = cls->GetMember(m, 0, OdSTART); rc == 0; rc = cls->GetMember(m, 1, OdCURRENT)) {
        m->BindToBase(dict);
        m->dictBinding = dict;
    }
    for (uint32_t i = 0; i < cls->GetNumInherit(); ++i) {
        OdInherit* rel = nullptr;
        if (cls->GetInherit(rel, static_cast<long>(i), OdSTART) != 0 || !rel) break;
        rel->BindToBase(dict);
        rel->dictBinding = dict;
    }
}

int OdMetaClasses::LinkAll() {
    Changed();
    ListStep step(dict);
    if (step.Result() != 0) return step.Result();
    const bool incremental = IncrementalMode();
    int last = 0;
    for (OdMetaClEntry* entry : entries)
        VisitLoadedVersions(entry, incremental, [&](OdMetaType* desc) {
            TraceStep("Linking class: ", desc, incremental, 2);
            const int rc = desc->Link(0);
            if (rc != 0) last = rc;
            return true;
        });
    return last;
}

int OdMetaClasses::StoreAll(OdDepthMode depth, int all) {
    const bool incremental = IncrementalMode();
    int last = 0;
    for (OdMetaClEntry* entry : entries) {
        if (!all) {
            OdMetaType* newest = LoadedOrLoad(entry->newest);
            if (newest && newest->descid.GetClass() < kFirstUserClass) continue;
        }
        int warning = 0;  // a warning lets the other versions of the class finish
        int error = 0;
        VisitLoadedVersions(entry, incremental, [&](OdMetaType* desc) {
            // A description kept in memory only is never stored.
            if (desc->handle && desc->handle->transient) return true;
            TraceStep("Storing class: ", desc, incremental, 1);
            const uint16_t saved = desc->attr;
            desc->attr = static_cast<uint16_t>(saved & 0x00FF);
            const int rc = desc->Store(depth);
            desc->attr = static_cast<uint16_t>(saved & ~0x4000);
            if (rc < 0) error = rc;
            if (rc > 0) warning = rc;
            last = warning > 0 ? warning : rc;
            return rc >= 0;
        });
        if (error < 0) return error;
        if (warning > 0) return warning;
    }
    return last;
}

int OdMetaClasses::PrepareAll() {
    Changed();
    ListStep step(dict);
    if (step.Result() != 0) return step.Result();
    const bool incremental = IncrementalMode();
    for (OdMetaClEntry* entry : entries) {
        if (incremental && (!entry->newest || !entry->newest->loadedDesc)) continue;
        OdMetaType* desc = LoadedOrLoad(entry->current);
        if (!desc) continue;
        if (incremental && (desc->attr & 0x4000) == 0) continue;
        TraceStep("Preparing class: ", desc, incremental, 2);
        const int rc = desc->Prepare();
        if (rc != 0) return rc;
    }
    return 0;
}

int OdMetaClasses::Seek(OdMetaType*& desc, const OdClassId& kindId, int mode, long count) {
    desc = nullptr;
    // The description an entry contributes: its current one, else the first loadable version.
    auto contribution = [](OdMetaClEntry* entry, int& rc) -> OdMetaType* {
        rc = 0;
        if (OdMetaType* d = LoadedOrLoad(entry->current)) return d;
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion)
            if (OdMetaType* d = LoadedOrLoad(h)) return d;
        rc = kAbsent;
        return nullptr;
    };
    auto matches = [&](OdMetaType* d) {
        return d && d->GetClassIdentifier().GetLocalClassId() == kindId;
    };
    const long n = static_cast<long>(entries.size());
    long start = 0;
    long step = 1;
    long wanted = 0;  // matches to pass before the one returned
    long passed = 0;
    switch (mode) {
    case 0:
        if (count < 0) return kEndOfSet;
        start = 0, step = 1, wanted = count, passed = 0;
        break;
    case 2:
        if (count > 0) return kEndOfSet;
        start = n - 1, step = -1, wanted = -count, passed = 0;
        break;
    case 1:
        if (cursorDirection == 1 || cursorEntry < 0 || !(cursorKind == kindId)) return kNoCursor;
        if (cursorDirection == 0 && count < 0) return kEndOfSet;
        if (cursorDirection == 2 && count > 0) return kEndOfSet;
        start = cursorEntry;
        step = cursorDirection == 0 ? 1 : -1;
        wanted = count < 0 ? -count : count;
        passed = 0;
        break;
    default:
        return kEndOfSet;
    }
    for (long i = start; i >= 0 && i < n; i += step) {
        int rc = 0;
        OdMetaType* d = contribution(entries[static_cast<size_t>(i)], rc);
        if (rc != 0) return rc;
        if (!matches(d)) continue;
        if (passed++ < wanted) continue;
        desc = d;
        cursorKind = kindId;
        cursorEntry = i;
        cursorMatches = (mode == 1 ? cursorMatches : 0) + wanted;
        if (mode != 1) cursorDirection = mode;
        return 0;
    }
    return kEndOfSet;
}

int OdMetaClasses::BuildSystemClasses(OdClassDict* dictionary, [[maybe_unused]] int create) {
    Changed();
    constexpr int kStaticTableUnusable = -2099;
    OdObjId workId;
    workId.SetHighestValue();
    auto nextWorkId = [&workId]() {
        const OdObjId id = workId;
        --workId;
        return id;
    };
    // The static records: any failure is the table's.
    for (int i = 0; i < OdStaticClassTableSize(); ++i) {
        const OdStaticClassDesc* record = OdStaticClassTable[i];
        OdObjId id = nextWorkId();
        OdPtr2SurrTuple* tuple = nullptr;
        auto* desc = dynamic_cast<OdMetaType*>(record->descMaker(dictionary, &id, tuple, nullptr));
        if (!desc) return kStaticTableUnusable;
        desc->dictBinding = dictionary;
        ownsMembers = true;
        OdMetaTypeHandle* handle = nullptr;
        if (desc->ReadStaticDesc(record) != 0 ||
            FindHandle(handle, record->classIdentifier->GetLocalClassId()) != 0) {
            ForgetWithMembers(desc);
            return kStaticTableUnusable;
        }
        desc->handle = handle;
        odstoreform::LayoutChanged();
        handle->loadedDesc = desc;
        const uint16_t number = desc->descid.GetClass();
        if (number == 1 || number == 52) {
            auto* persistent = dynamic_cast<OdMetaPersClass*>(desc);
            if (!persistent || OdAddDictionaryIndexes(persistent, dictionary, nextWorkId) < 0)
                return kStaticTableUnusable;  // the handle owns the description now
        }
        if (AddDesc(desc) != 0) return kStaticTableUnusable;
    }
    auto fail = [this](int rc) {
        Clear();
        return rc;
    };
    auto addMade = [&](OdMetaType* desc) {
        if (!desc) return static_cast<int>(OdERR_OUT_OF_MEMORY);
        desc->dictBinding = dictionary;
        const int rc = AddDesc(desc);
        if (rc != 0 && !desc->handle) ForgetWithMembers(desc);
        return rc;
    };
    for (const OdStaticSetType& setType : OdDictionarySetTypes) {
        OdObjId id = nextWorkId();
        if (const int rc = addMade(OdMakeDictionarySetType(setType, dictionary, &id)); rc != 0)
            return fail(rc);
    }
    {
        OdObjId id = nextWorkId();
        OdPtr2SurrTuple* tuple = nullptr;
        auto* desc = dynamic_cast<OdMetaType*>(
            OdParameterSetStaticDesc.descMaker(dictionary, &id, tuple, nullptr));
        if (desc && desc->ReadStaticDesc(&OdParameterSetStaticDesc) != 0) {
            ForgetWithMembers(desc);
            return fail(kStaticTableUnusable);
        }
        if (const int rc = addMade(desc); rc != 0) return fail(rc);
    }
    if (const int rc = BindFactories(nullptr); rc != 0) return fail(rc);
    if (const int rc = LinkAll(); rc != 0) return fail(rc);
    if (const int rc = PrepareAll(); rc != 0) return fail(rc);
    // A dictionary with storage opens the buckets of its own persistent classes (a new one
    // makes their indexes); one built in memory has none.
    if (dictionary && dictionary->GetAdmin())
        if (const int rc = OpenBuckets(dictionary, static_cast<unsigned short>(create)); rc != 0)
            return fail(rc);
    return 0;
}

int OdMetaClasses::OpenBuckets(OdBase* database, unsigned short mode) {
    constexpr int kBucketNotOpened = -2074;
    OdAdmin* admin = database ? database->GetAdmin() : nullptr;
    if (!admin) return kBucketNotOpened;
    for (OdMetaClEntry* entry : entries) {
        OdMetaType* desc = LoadedOrLoad(entry->current);
        if (!desc) return kAbsent;
        OdMetaPersClass* cls = desc->IsPersistent() ? desc->AsMetaPersClass() : nullptr;
        if (!cls) continue;
        if (admin->OpenBucket(cls, mode) != 0) return kBucketNotOpened;
    }
    return 0;
}

int OdMetaClasses::RegisterStaticHandles(OdClassDict* dictionary) {
    Changed();
    auto registerRecord = [&](const OdStaticClassDesc* record) -> int {
        auto* handle = new (std::nothrow)
            OdMetaTypeHandle(record->classIdentifier->GetLocalClassId(), dictionary);
        if (!handle) return -1;
        const OdString name(record->className);
        const int rc = AddHandle(handle, &name);
        if (rc != 0) delete handle;  // known already, or refused
        return rc;
    };
    for (int i = 0; i < OdStaticClassTableSize(); ++i) {
        const int rc = registerRecord(OdStaticClassTable[i]);
        if (rc != 0) return rc;
    }
    return registerRecord(&OdParameterSetStaticDesc);
}

void OdMetaClasses::UnloadDescs() {
    Changed();
    for (OdMetaClEntry* entry : entries)
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
            if (ownsMembers && h->loadedDesc) ReleaseMembers(h->loadedDesc);
            h->UnloadClassDesc(OdFLAT);
        }
}

void OdMetaClasses::ReleaseMembers(OdMetaType* desc) {
    OdMetaClass* cls = desc->AsMetaClass();
    if (!cls) return;
    std::vector<OdMember*> members;
    OdMember* m = nullptr;
    for (int rc = cls->GetMember(m, 0, OdSTART); rc == 0; rc = cls->GetMember(m, 1, OdCURRENT))
        members.push_back(m);
    cls->member.RemoveAll();
    for (OdMember* member : members) member->Forget();
}

void OdMetaClasses::ForgetWithMembers(OdMetaType* desc) {
    ReleaseMembers(desc);
    desc->Forget();
}

void OdMetaClasses::Clear() {
    Changed();
    UnloadDescs();
    ReleasePhaseHandles();
    for (OdMetaClEntry* entry : entries) {
        for (OdMetaTypeHandle* h = entry->newest; h;) {
            OdMetaTypeHandle* older = h->olderVersion;
            delete h;
            h = older;
        }
        delete entry;
    }
    entries.clear();
    cursorDirection = 1;
    cursorEntry = -1;
    cursorMatches = -1;
}

// ---- the stored class table ---------------------------------------------------------------------

namespace {

constexpr int kDamagedTable = -2099;
constexpr int kNoMemory = -2030;
constexpr uint32_t kNameReserve = 34;  // bytes reserved per row for the name

// The type manager of the stored forms: the dictionary's, else a current one.
const OdTypeMgr& StoredForms(OdClassDict* dict) {
    static const OdTypeMgr current(5);
    return dict && dict->GetTypeMgr() ? *dict->GetTypeMgr() : current;
}

// One row as read: class id, object id, name (empty in the rows of older versions).
struct TableRow {
    OdClassId descid;
    OdObjId objId;
    OdString name;
};

}  // namespace

int OdMetaClasses::WriteClassTable(MemFile& mf, uint16_t headerLength) const {
    const OdTypeMgr& tm = StoredForms(dict);
    const OdObjId sampleId;
    const OdClassId sampleClass;
    const uint32_t idSize = static_cast<uint32_t>(tm.DiskLenGet(OdT_OBJID, &sampleId, 1, 1, 8));
    const uint32_t classSize =
        static_cast<uint32_t>(tm.DiskLenGet(OdT_CLASSID, &sampleClass, 1, 1, 8));
    const uint32_t stored = dict ? static_cast<uint32_t>(dict->GetExtentCount()) : 0;
    const uint64_t reserve = uint64_t{headerLength} + (uint64_t{stored} + 1) *
                                                          (idSize + classSize + kNameReserve);
    if (reserve > 0x7FFFFFFF) return kNoMemory;
    if (static_cast<uint64_t>(mf.Size()) < reserve &&
        mf.SizeSet(static_cast<int32_t>(reserve)) != 0)
        return kNoMemory;

    uint32_t at = headerLength + 4u;
    uint32_t rows = 0;
    std::vector<unsigned char> bytes;
    auto put = [&](char type, const void* value) {
        const int32_t n = tm.DiskLenGet(type, value, 1, 1, 8);
        if (n <= 0) return false;
        bytes.assign(static_cast<size_t>(n), 0);
        tm.Store(type, bytes.data(), value, 1, 1);
        // Put grows the file by exactly what the row lacks.
        if (mf.Put(bytes.data(), static_cast<int32_t>(at), n) != n) return false;
        at += static_cast<uint32_t>(n);
        return true;
    };
    // A description made by type name outside a modify phase is never stored: the table lists
    // stored descriptions only, and an entry's name goes with its first listed version.
    for (const OdMetaClEntry* entry : entries) {
        bool named = false;
        for (const OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
            if (h->transient) continue;
            const OdString empty;
            const OdString& name = named ? empty : entry->name;
            if (!put(OdT_CLASSID, &h->descid) || !put(OdT_OBJID, &h->objId) ||
                !put(OdT_STRING, &name))
                return kNoMemory;
            named = true;
            ++rows;
        }
    }
    unsigned char count[4];
    LongStore(count, &rows, 1, 1);
    if (mf.Put(count, headerLength, 4) != 4) return kNoMemory;
    return 0;
}

int OdMetaClasses::ReadClassTable(const MemFile& mf, uint16_t headerLength) {
    Changed();
    const OdTypeMgr& tm = StoredForms(dict);
    const int32_t size = mf.Size();
    if (size < headerLength + 4) return kDamagedTable;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    mf.Get(bytes.data(), 0, size);
    uint32_t count = 0;
    LongStore(&count, bytes.data() + headerLength, 1, 1);

    const OdObjId sampleId;
    const OdClassId sampleClass;
    const uint32_t idSize = static_cast<uint32_t>(tm.DiskLenGet(OdT_OBJID, &sampleId, 1, 1, 8));
    const uint32_t classSize =
        static_cast<uint32_t>(tm.DiskLenGet(OdT_CLASSID, &sampleClass, 1, 1, 8));
    constexpr uint32_t kShortestString = 6;
    const uint64_t available = static_cast<uint64_t>(size) - headerLength - 4;
    if (uint64_t{count} * (idSize + classSize + kShortestString) > available) return kDamagedTable;

    // Every row is decoded before anything is added: a damaged table changes nothing.
    std::vector<TableRow> rows;
    rows.reserve(count);
    size_t at = headerLength + 4u;
    for (uint32_t i = 0; i < count; ++i) {
        TableRow row;
        if (bytes.size() - at < classSize + idSize + kShortestString) return kDamagedTable;
        if (tm.Load(OdT_CLASSID, &row.descid, bytes.data() + at, 1, 1) !=
            static_cast<int32_t>(classSize))
            return kDamagedTable;
        at += classSize;
        if (tm.Load(OdT_OBJID, &row.objId, bytes.data() + at, 1, 1) != static_cast<int32_t>(idSize))
            return kDamagedTable;
        at += idSize;
        // The stored string begins with its length: it must lie inside the record before the
        // type manager reads up to its end.
        const size_t length = size_t{bytes[at]} | size_t{bytes[at + 1]} << 8;
        if (length + 2 > bytes.size() - at) return kDamagedTable;
        const int32_t n = tm.DiskLenGet(OdT_STRING, bytes.data() + at, 1, 1, 1);
        if (n < static_cast<int32_t>(kShortestString) ||
            static_cast<size_t>(n) > bytes.size() - at ||
            tm.Load(OdT_STRING, &row.name, bytes.data() + at, 1, 1) != n)
            return kDamagedTable;
        at += static_cast<size_t>(n);
        rows.push_back(std::move(row));
    }

    // The adding below inserts entries and nothing else (no entry leaves the list), so the
    // list of the entries by name digest stays whole until it ends.
    const int added = [&]() {
        ListedNames listed;
        try {
            for (const OdMetaClEntry* entry : entries) ListEntry(listed, entry);
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        struct Reading {
            NameIndex& index;
            ~Reading() { index.reading = nullptr; }
        } reading{*nameIndex};
        nameIndex->reading = &listed;
        OdString name;
        for (const TableRow& row : rows) {
            if (row.name.Len() != 0) name = row.name;
            auto* handle = new (std::nothrow) OdMetaTypeHandle(row.descid, dict);
            if (!handle) return kNoMemory;
            handle->objId = row.objId;
            const int rc = AddHandle(handle, &name);
            if (rc == OdMETACLASSES_KNOWN_VERSION) {
                delete handle;
                continue;
            }
            if (rc != 0) {
                delete handle;
                return rc;
            }
        }
        return 0;
    }();
    if (added != 0) return added;
    return RebindCurrentVersions(dict);
}

int OdMetaClasses::StoreClassTable(OdRootRecords& records) {
    MemFile mf;
    records.LoadRawMemFile(&mf, OdCLASS_TABLE_RECORD);  // only its size is reused
    const int rc = WriteClassTable(mf, records.HeaderLength());
    if (rc != 0) return rc;
    return records.StoreRawMemFile(&mf, OdCLASS_TABLE_RECORD);
}

int OdMetaClasses::LoadClassTable(OdRootRecords& records) {
    Changed();
    MemFile mf;
    const int rc = records.LoadRawMemFile(&mf, OdCLASS_TABLE_RECORD);
    if (rc != 0) return rc;
    if (mf.Size() == 0) return kDamagedTable;  // no table stored
    return ReadClassTable(mf, records.HeaderLength());
}

// ---- comparing a new description with the stored class of its name ----------------------------

int OdMetaClasses::CompareByName(OdMetaType* desc, OdClassId& descid, unsigned short& changes) {
    constexpr int kNoSuchClass = 2019;
    constexpr int kChanged = 2020;
    constexpr int kUnchanged = 2021;
    constexpr uint16_t kIndexOrExtent = 0x04;
    if (!desc) return -2002;
    int result = kNoSuchClass;
    for (OdMetaClEntry* entry : entries) {
        if (!(entry->name == desc->typeName)) continue;
        OdMetaType* stored = LoadedOrLoad(entry->newest);
        if (!stored) continue;
        const int compared = stored->SameDescription(desc, changes);
        if (compared < 0) return compared;
        if (compared == kNoSuchClass) return OdERR_LINK_WRONG_KIND;
        if (compared == kChanged) {
            result = kChanged;
            if ((changes & ~kIndexOrExtent) == 0) {
                descid = stored->descid;
                result = kUnchanged;
            } else if (descid.GetVersion() <= stored->descid.GetVersion()) {
                descid = stored->descid;
            }
        } else {
            descid = stored->descid;
            result = kUnchanged;
        }
        break;
    }
    changeFlags = static_cast<uint16_t>(changeFlags | changes);
    if (changes != 0 && !pendingRevision) {
        OdDateTime now;
        now.Now();
        pendingRevision = std::make_unique<OdRevisionLog>(OdUNNUMBERED_REVISION, 0, now);
    }
    return result;
}
