// The B+-tree index service: sessions and the index file, index definitions, data operations,
// status records, estimates and the transactions of the service.
#include <odindex/odbplustree.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odinit.h>
#include <odcore/odmetahandle.h>
#include <odcore/odreorg.h>
#include <odcore/odtransaction.h>

#include <odtypes/odidxbounds.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <vector>

#include <sys/stat.h>

#include "zivio_p.h"

namespace {

// Result codes this service sets itself. kErrInconsistent reports a missing or empty index file at
// a plain open, kErrNotStored a delete whose key is not found, and kErrWrongType an estimate asked
// for with another type than the key's.
constexpr int kErrNotImplemented = -2999;
constexpr int kErrInternal = -2099;
constexpr int kErrInconsistent = -2039;
constexpr int kErrOutOfMemory = -2030;
constexpr int kErrNotStored = -2017;
// Longest key or value part passed on to the manager. PartOf cuts at it, and GetStatus reports the
// same number as the maximum key length, so the two stay in step.
constexpr uint16_t kMaxPart = OdINDEX_MAX_KEY_LENGTH;
constexpr int kErrWrongType = -2037;
// A key, a 16-bit length word's reach behind it and a value's header.
constexpr size_t kKeyReadRoom = 256 + 65536 + 8;
// What a read of a key into such room may write: the key itself (at most 254 bytes asked for).
constexpr size_t kKeyWritten = 256 + 8;

// The length comes from Len and not from a terminator; a string without a buffer becomes an empty
// one.
std::string Text(const OdString& s) {
    return s.StrGet() ? std::string(s.StrGet(), s.Len()) : std::string();
}

// Null while there is no root object. ReadKey then finds nothing, and its callers go on with the
// defaults they set beforehand.
OdConfigStore* Config() {
    OdRoot* root = *OdBase::ODAX();
    return root ? root->GetConfig() : nullptr;
}

// Reads a key under each section path in turn (each an array ended by an empty name), then at
// the top level. true when found.
template <typename T>
bool ReadKey(const char* key, T& value, const std::vector<std::vector<OdString>>& paths) {
    OdConfigStore* config = Config();
    if (!config) return false;
    for (const auto& path : paths) {
        // Works on a copy because the ending empty name is added here: {"databases", "x"} is
        // passed as {"databases", "x", ""}. Callers must therefore hand in paths without that
        // ending.
        std::vector<OdString> section(path);
        section.emplace_back();
        if (config->Get(OdString(key), value, section.data()) == 0) return true;
    }
    return config->Get(OdString(key), value, nullptr) == 0;
}

// Gives a pointer into what the stream returned, without a copy, so it is used before the stream
// changes. A part longer than kMaxPart is cut to it, not refused. On failure bytes and length keep
// their old values.
int PartOf(OdIndexDataStream* stream, uint32_t part, const uint8_t*& bytes, int& length) {
    void* data = nullptr;
    uint32_t len = 0;
    const int r = stream->Get(data, len, part);
    if (r != 0) return r;
    bytes = static_cast<const uint8_t*>(data);
    length = static_cast<int>(std::min<uint32_t>(len, kMaxPart));
    return 0;
}

// Tests each prefix in turn, for /a/b these are /, /a and /a/b, because lstat reports a link only
// when it is the last name of the path asked about. Prefixes that do not exist pass, since the
// directory may be yet to come.
bool HasSymlinkOrDotDot(const std::filesystem::path& p) {
    std::filesystem::path walked;
    for (const auto& part : p) {
        if (part == "..") return true;
        walked /= part;
        struct stat st {};
        if (::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// Compares name by name, not character by character: /data/db/idx lies within /data/db, while
// /data/db2 does not, as its third name differs. A path lies within itself. Only the text is
// looked at, links are not resolved.
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const auto a = inner.lexically_normal(), b = outer.lexically_normal();
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
        if (ib->empty()) continue;  // a trailing separator
        if (ia == a.end() || *ia != *ib) return false;
    }
    return true;
}

}  // namespace

OdZIVIndexSpec::~OdZIVIndexSpec() = default;
OdIndexServiceInformation::~OdIndexServiceInformation() = default;

OdBPlusTreeIndexService::OdBPlusTreeIndexService() = default;

// The context argument is not used by CloseSession, so null will do. Without an open session the
// call only returns an error, which is dropped here.
OdBPlusTreeIndexService::~OdBPlusTreeIndexService() { CloseSession(nullptr); }

// The resource is asked for anew by each operation, because the database's current transaction can
// change while an index stays open.
OdTransactionResource* OdBPlusTreeIndexService::CurrentResource() const {
    return database ? database->CurrentTransactionResource() : nullptr;
}

uint16_t OdBPlusTreeIndexService::AdminFlags() const {
    // Only where the indexes live is taken over: the name of an index file of its own stays
    // "objects.idx", which the kernel's copy and delete look for and existing databases carry.
    const OdAdmin* admin = database ? database->GetAdmin() : nullptr;
    // The mask keeps the other administration flags from reaching MakeIndexFileName and
    // OpenSession, which test single bits of this value.
    return admin ? static_cast<uint16_t>(admin->GetFlags() & OdADMIN_SINGLE_FILE) : 0;
}

// ---- sessions ----

int OdBPlusTreeIndexService::MakeIndexFileName(uint16_t adminFlags, std::string& directory,
                                               std::string& fileName) {
    // The base name is kept apart from fileName: a configured name may replace fileName, but the
    // ending cut off the directory at the end of the method is still made from the base.
    const std::string base = database && database->IsDictionary() ? "_objects" : "objects";
    fileName = base + ".idx";
    directory = database ? Text(database->GetPhysicalName()) : std::string();
    // From here on the separator is a forward slash; the configured value gets the same treatment
    // below, so the comparison and the search for the last separator see one form.
    std::replace(directory.begin(), directory.end(), '\\', '/');
    const std::string own = directory;
    OdString configured;
    std::vector<std::vector<OdString>> paths;
    // Without a database no section is searched, and the keys are read from the top level only.
    if (database)
        paths.push_back({OdString("databases"), database->GetLogicalName()});
    std::string value;
    if (ReadKey("indexFilePath", configured, paths)) value = Text(configured);
    std::replace(value.begin(), value.end(), '\\', '/');
    if (!value.empty() && value != directory) {
        // Directory part up to the last separator, name part behind it (without extension).
        const size_t slash = value.rfind('/');
        // Worked example: idx/main.dat gives the directory part idx/ and the name part main, hence
        // the directory <own>/idx. With /srv/idx/main the directory part is absolute and replaces
        // the database's own. A value without a separator is a name alone and leaves the directory
        // as it was.
        std::string dirPart = slash == std::string::npos ? std::string() : value.substr(0, slash + 1);
        std::string namePart = slash == std::string::npos ? value : value.substr(slash + 1);
        if (const size_t dot = namePart.rfind('.'); dot != std::string::npos)
            namePart.resize(dot);
        // Without flag 0x01 the configured name part is split off but not used: only the directory
        // moves, and the file keeps its standard name.
        if (!namePart.empty() && (adminFlags & 0x01)) fileName = namePart + ".idx";
        if (!dirPart.empty() && dirPart.back() == '/') dirPart.pop_back();
        if (dirPart.empty() || dirPart.front() != '/')
            directory = own + (dirPart.empty() ? std::string() : "/" + dirPart);
        else
            directory = dirPart;
        // Confined to the database's directory or the configured root.
        OdString rootValue;
        std::string root;
        if (ReadKey("indexFileRoot", rootValue, paths)) root = Text(rootValue);
        // Within goes by the text alone, so a link inside the path could still lead out of the
        // permitted directory. That is why the location test and the walk over the links must both
        // pass.
        const bool inside = Within(directory, own) || (!root.empty() && Within(directory, root));
        if (HasSymlinkOrDotDot(std::filesystem::path(value)) ||
            HasSymlinkOrDotDot(std::filesystem::path(directory)) || !inside)
            return OdERR_INDEX_SESSION_CONTEXT;
    }
    // The directory may itself name the index file: /d/db/objects.idx is cut back to /d/db, so
    // that the caller does not append the file name twice.
    const std::string ending = "/" + base + ".idx";
    if (const size_t at = directory.find(ending); at != std::string::npos) directory.resize(at);
    return 0;
}

// Works in three stages: choose the access mode, find and prepare the file (or take the shared
// block file), then open or create it through a new manager. The member database is set before the
// lock because the lock is taken on it. After a failure manager is null, which is what marks the
// session as closed.
int OdBPlusTreeIndexService::OpenSession(OdIndexSessionContext* context) {
    if (!context || !context->database) return OdERR_INDEX_SESSION_CONTEXT;
    database = context->database;
    CSChecker guard("OdBPlusTreeIndexService::OpenSession", OdCSLBucketIndex, database);
    // Tested under the lock, so that of two threads opening at once the second finds the first
    // one's manager and creates none.
    if (IsSessionOpen()) return 0;
    uint16_t create = context->createFlag;
    const uint16_t openMode = database->GetOpenMode();
    const uint16_t running = database->GetRunningMode();
    OdTypeMgr* types = database->GetTypeMgr();
    DODO* share = context->blockFile;
    const uint16_t adminFlags = AdminFlags();
    // Later tests override earlier ones. Open mode 0x01 alone gives 0x101, 0x11 gives 0x4001, and
    // 0x15 first gives 0x4001 and then 0x4003, because it also contains 0x14. A mode with neither
    // 0x01 nor both bits of 0x14 stays at 0x103.
    uint16_t access = 0x103;
    if (openMode & 0x01) access = (openMode & 0x11) == 0x11 ? 0x4001 : 0x101;
    if ((openMode & 0x14) == 0x14) access = 0x4003;

    int r = 0;
    std::string path;
    bool staged = false;
    // Flag 0x04 means the index shares the block file from the context: no path is built, nothing
    // on disk is checked or deleted, and the path stays empty.
    if (!(adminFlags & 0x04)) {
        std::string directory, fileName;
        r = MakeIndexFileName(adminFlags, directory, fileName);
        if (r != 0) return r;
        path = directory + "/" + fileName;
        // A full reorganisation builds its index file beside the database's own, which stays
        // as it is until the caller renames the complete new files into place.
        if ((running & 0x42) == 0x02 && database->GetAdmin()) {
            const std::string stagedPath = path + ".reo";
            struct stat left {};
            // A staged file left by an earlier run must go first, or the new run would meet old
            // contents under its name. Only a regular file is removed; anything else by that name
            // ends the open.
            if (::lstat(stagedPath.c_str(), &left) == 0) {
                if (!S_ISREG(left.st_mode)) return OdERR_INDEX_SESSION_CONTEXT;
                if (::unlink(stagedPath.c_str()) != 0) return Translate(IDX_ERR_NO_ACCESS);
            }
            // Both names are noted before path is switched to the staged one, since afterwards the
            // final name is no longer held here.
            OdNoteReorgIndexFiles(database->GetAdmin(), path, stagedPath);
            path = stagedPath;
            staged = true;
        }
        struct stat st {};
        // lstat and not stat, so a link shows up as a link and fails the regular-file test instead
        // of being followed to its target.
        bool exists = ::lstat(path.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) return OdERR_INDEX_SESSION_CONTEXT;
        // An index file of 0 bytes holds nothing (a cut or emptied file): it stands for a missing
        // one, which a plain open reports as -2039 and a rebuild makes again.
        const bool empty = exists && st.st_size == 0;
        if (empty && (create || (running & 0x06))) {
            if (::unlink(path.c_str()) != 0) return Translate(IDX_ERR_NO_ACCESS);
            exists = false;
        }
        if (running & 0x06) {
            if (exists) {
                // Only a file that opens as an index file is deleted.
                TransactionZIV probe;
                BlkOpenParam* p = new BlkOpenParam();
                p->modeFlags = 0x101;
                r = probe.Open(path.c_str(), reinterpret_cast<BlkOpenParam*&>(p), nullptr, types,
                               nullptr);
                delete p;
                // The probe is closed before the file is unlinked and before its result is looked
                // at, so it does not stay open on the error path either.
                probe.Close();
                // Negative results are errors and positive ones warnings, here and for the
                // manager's open below. A file that cannot be opened as an index stays on disk and
                // the session fails.
                if (r < 0) return Translate(r);
                if (::unlink(path.c_str()) != 0) return Translate(IDX_ERR_NO_ACCESS);
            }
            // A missing file is created, as after a deletion.
            create = 1;
        } else if ((!exists || empty) && !create) {
            return kErrInconsistent;
        }
    } else {
        // A rebuild inside a shared block file deletes nothing here, as the file also belongs to
        // others; it only asks for the index part to be created.
        if (running & 0x06) create = 1;
        if (!share) return kErrInternal;
    }
    // The service owns the manager from here on. It is deleted either at the end of this method
    // after a failed open, or by CloseSession.
    manager = new (std::nothrow) TransactionZIV(database->GetThreadMgr(), this);
    if (!manager) return kErrOutOfMemory;
    // The staged file of a reorganisation is no part of the database until the finished run
    // renames it into place (synced first): it stays outside the database's file transactions,
    // whose recovery file could not name it.
    TransactionManager* internal = staged ? nullptr : database->InternalTransaction();
    if (!create) {
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = access;
        p->options = 1;
        r = manager->Open(path.c_str(), p, nullptr, types, internal, share);
        delete p;
    } else {
        BlkCreateParam* p = new BlkCreateParam();
        std::vector<std::vector<OdString>> paths = {
            {OdString("databases"), database->GetLogicalName()}};
        // These defaults stand unless the configuration holds the key under the database's section
        // or at the top level. They are read as 32-bit values and narrowed below, so the initial
        // and grow sizes must fit 16 bits.
        int32_t cluster = 512, initSize = 20, growSize = 64, format = p->version;
        ReadKey("indexClusterSize", cluster, paths);
        ReadKey("indexInitSize", initSize, paths);
        ReadKey("indexGrowSize", growSize, paths);
        ReadKey("fileFormat", format, paths);
        p->clusterSize = static_cast<uint32_t>(cluster);
        p->initialSize = static_cast<uint16_t>(initSize);
        p->growSize = static_cast<uint16_t>(growSize);
        p->version = static_cast<uint32_t>(format);
        p->modeFlags = access;
        p->storageFormat = 1;
        p->options = 1;
        p->fileFlags = 64;
        r = manager->Create(path.c_str(), p, types, internal, share);
        delete p;
    }
    if (r >= 0) {
        // A rebuild enters every object in file order, which is mostly key order, into indexes
        // that all start empty: rising keys fill their leaves to the end.
        if ((running & 0x06) && manager->Ziv().File()) {
            manager->Ziv().File()->packInKeyOrder = true;
            // The staged file of a reorganisation: its nodes reach it gathered, and its writes
            // that follow one another on disk (new nodes appended, held nodes written in id
            // order) reach the file as one write of up to 1 MB. Nothing reads the file but this
            // session before it is closed; a failed write fails the run, which discards it.
            filemgm_t* file = manager->Ziv().File();
            file->holdOutsideTransactions = staged && !internal;
            if (file->holdOutsideTransactions) {
                BlkLock lock(file);
                BlkGatherWrites(BlkHandle(file), uint32_t{1} << 20);
            }
        }
        // The result replaces that of the open, so a callback that cannot be set also ends the
        // session in the block below.
        if (internal) r = manager->SetCallback(nullptr);
        if (OdTransactionResource* resource = CurrentResource()) resource->AddIndexService(this);
    }
    // Leaving manager null keeps IsSessionOpen false, so a later OpenSession can try again from
    // the start.
    if (r < 0) {
        delete manager;
        manager = nullptr;
    }
    // Warnings are turned into 0: a caller sees either success or a translated error.
    return Translate(r < 0 ? r : 0);
}

// The open test is made twice. The first spares the lock, which needs a database; the second is
// needed because another thread may have closed the session while this one waited.
int OdBPlusTreeIndexService::CloseSession(OdIndexSessionContext*) {
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    CSChecker guard("OdBPlusTreeIndexService::CloseSession", OdCSLBucketIndex, database);
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    // Must come before database is cleared, since CurrentResource reads it, and before the manager
    // is deleted, so that the resource no longer lists a service without one.
    if (OdTransactionResource* resource = CurrentResource()) resource->RemoveIndexService(this);
    // The members are cleared whatever Close returns. A failed close still ends the session, and
    // its error is only reported.
    const int r = manager->Close();
    delete manager;
    manager = nullptr;
    database = nullptr;
    return Translate(r);
}

// Both are needed: a failed OpenSession leaves database set but manager null.
int OdBPlusTreeIndexService::IsSessionOpen() { return database && manager ? 1 : 0; }

// ---- index definitions ----

namespace {

// The specs this service hands out are of exactly its own type; comparing the type first spares
// the general cast on every seek and step.
const OdZIVIndexSpec* AsZIVSpec(const OdIndexSpec* spec) {
    if (spec && typeid(*spec) == typeid(OdZIVIndexSpec))
        return static_cast<const OdZIVIndexSpec*>(spec);
    // Reached by null, by types derived from the spec and by foreign specs; for null and foreign
    // specs the cast gives null, which the callers treat as not open.
    return dynamic_cast<const OdZIVIndexSpec*>(spec);
}

// An index is open while its description has a slot in the file and a cursor.
bool IsOpen(const OdZIVIndexSpec* s) { return s && s->slot != -1 && s->cursor; }

}  // namespace

OdZIVIndexSpec* OdBPlusTreeIndexService::Spec(OdIndexSpec* spec) const {
    return const_cast<OdZIVIndexSpec*>(AsZIVSpec(spec));
}

int OdBPlusTreeIndexService::IsIndexOpen(const OdIndexSpec* spec) {
    return IsOpen(AsZIVSpec(spec)) ? 1 : 0;
}

// The order of the tests matters to callers: a null spec is reported before a closed session, and
// that before a closed index. A result of 0 also proves the spec's type, which is why callers may
// use a plain static_cast afterwards.
int OdBPlusTreeIndexService::CheckSpec(const OdIndexSpec* spec) {
    if (!spec) return OdERR_INDEX_SPEC;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    if (!IsIndexOpen(spec)) return OdERR_INDEX_NOT_OPEN;
    return 0;
}

// Appends the descriptors of one path to desc, calling itself for compounds and classes. A
// compound of two fixed 8-byte members gives three: a header with length 16 and flags 3, then the
// two members with length 8 each. Int64Parts relies on exactly this layout. The caller owns desc
// and must delete it even after an error, since part of it may be built.
int OdBPlusTreeIndexService::BuildKeyDescription(OdIndexMP* path, uint16_t& capacity,
                                                 membdsc_t*& desc, uint16_t& count) {
    if (!path) return kErrInternal;
    // Makes room by moving the descriptors to a new array, so no reference or pointer into desc
    // may be held across a call that can grow it.
    auto grow = [&](uint16_t more) {
        if (count + more <= capacity) return;
        const auto wanted = static_cast<uint16_t>(count + more);
        auto* bigger = new membdsc_t[wanted];
        for (uint16_t i = 0; i < count; ++i) bigger[i] = desc[i];
        delete[] desc;
        desc = bigger;
        capacity = wanted;
    };
    if (OdIndexCompoundMP* compound = path->AsCompoundMP()) {
        grow(static_cast<uint16_t>(compound->GetNumComponents() + 1));
        // Kept as an index, not a reference, because the recursive calls below may replace the
        // array.
        const uint16_t header = count++;
        desc[header] = membdsc_t{};
        desc[header].type = MEMB_GROUP;
        desc[header].count = 1;
        int sum = 0;
        int r = 0;
        for (long i = 0;; ++i) {
            OdIndexMP* component = nullptr;
            r = compound->GetComponent(component, i, OdSTART);
            // This code marks the end of the component list and counts as success; any other
            // nonzero result ends the walk and is returned.
            if (r == -2005) {
                r = 0;
                break;
            }
            if (r != 0) break;
            const uint16_t first = count;
            r = BuildKeyDescription(component, capacity, desc, count);
            if (r != 0) break;
            // Only the component's first descriptor is added. If the component is itself a
            // compound, that is its header, which already holds the sum of its parts, so nothing
            // is counted twice. A component that added no descriptor is skipped.
            if (count > first) sum += desc[first].length;
            // Read after the recursion, because a member finds out only there that it is variable.
            // The flag thus climbs from the member to the outermost path.
            if (component->keyFlags & OdIDXMP_VARIABLE) compound->keyFlags |= OdIDXMP_VARIABLE;
        }
        // The length is one byte, so the sum is capped: two components of 254 bytes make 508,
        // stored as 255.
        desc[header].length = static_cast<uint8_t>(std::min(sum, 255));
        // In a header, flags is no set of bits but the number of descriptors it spans, itself
        // included. GetKeyDescription uses it to size its array.
        desc[header].flags = static_cast<uint8_t>(count - header);
        return r;
    }
    // A class path adds no descriptor of its own; it passes on those of its subpath, or none when
    // it has no subpath.
    if (OdIndexClassMP* cls = path->AsClassMP()) {
        if (!cls->subPath) return 0;
        const int r = BuildKeyDescription(cls->subPath, capacity, desc, count);
        if (cls->subPath->keyFlags & OdIDXMP_VARIABLE) cls->keyFlags |= OdIDXMP_VARIABLE;
        return r;
    }
    OdIndexMemberMP* member = path->AsMemberMP();
    if (!member) return kErrInternal;
    grow(1);
    membdsc_t& d = desc[count++];
    d = membdsc_t{};
    const char type = member->GetTypeCode();
    OdTypeMgr* types = database ? database->GetTypeMgr() : nullptr;
    // An unknown type, or a missing type manager, leaves the compare function null, and the
    // descriptor is added all the same.
    d.cmp = types && OdTypeMgr::IsValidType(type) ? types->CmpFuncPtrGet(type) : nullptr;
    d.type = static_cast<uint8_t>(type);
    if (member->fixedLength != 0) {
        d.length = static_cast<uint8_t>(std::min<uint32_t>(member->fixedLength, 254));
    } else {
        // A member with neither a fixed nor a key length gets the longest length, 254, and is
        // marked variable. Both are written back into the path, so the caller's path object is
        // changed by building a description.
        if (member->keyLength == 0) {
            member->keyLength = 254;
            member->keyFlags |= OdIDXMP_VARIABLE;
        }
        d.length = member->keyLength;
    }
    if (member->orderFlags & OdIDXMP_DESCENDING) d.flags |= MEMB_DESCENDING;
    // Only a member without a fixed length that lies somewhere inside a compound is flagged. A
    // member that is the whole key is not, so PlainBytes can still hold for it and spare the
    // general comparison.
    if (member->fixedLength == 0) {
        for (OdIndexMP* up = member->parent; up; up = up->parent)
            if (up->AsCompoundMP()) d.flags |= MEMB_VARIABLE;
    }
    // The count is kept between 1 and the key length: 300 items with a key length of 20 give 20,
    // and 0 items give 1. This also makes it fit the one-byte field.
    unsigned long items = member->GetNumArrayItems();
    items = std::min<unsigned long>(items, member->keyLength ? member->keyLength : 255);
    d.count = static_cast<uint8_t>(items == 0 ? 1 : items);
    return 0;
}

// Shared by CreateIndex and OpenIndex. It gathers the settings, builds the key description,
// creates or opens the index and gives it a cursor. The spec argument is set only when all of this
// succeeded.
int OdBPlusTreeIndexService::OpenOrCreateIndex(const OdString& name, OdIndexOpenContext* context,
                                               OdIndexSpec*& spec, bool create) {
    if (!context || !context->memberPath) return OdERR_INDEX_OPEN_CONTEXT;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    OdIndexMP* path = context->memberPath;
    uint16_t cache = context->cacheCount;
    // A path with an index entry is a member index, any other the extent's.
    const bool memberIndex = path->GetIdxEntry() != nullptr;
    // For a member index the name argument serves as the class name in the section paths, and the
    // index name comes from the path. For an extent index the argument is the index name itself.
    // The manager gets the argument in both cases.
    const OdString indexName = memberIndex ? path->GetIndexName() : name;
    const OdString db = database->GetLogicalName();
    const OdString dict = database->GetLogicalDictName();
    const OdString className = memberIndex ? name : OdString();
    using P = std::vector<OdString>;
    // Ordered from the narrowest section to the widest, since ReadKey takes the first hit: a
    // setting for one class of an index wins over one for the index, and that over one for the
    // database or schema.
    std::vector<P> paths;
    if (memberIndex) {
        paths.push_back(P{OdString("databases"), db, OdString("indexes"), indexName,
                          OdString("classes"), className});
        paths.push_back(P{OdString("schemata"), dict, OdString("indexes"), indexName,
                          OdString("classes"), className});
    }
    std::vector<P> common = {
        P{OdString("databases"), db, OdString("indexes"), indexName},
        P{OdString("schemata"), dict, OdString("indexes"), indexName},
        P{OdString("databases"), db}, P{OdString("schemata"), dict}};
    paths.insert(paths.end(), common.begin(), common.end());
    // An empty name would end a section path early and read a shallower section instead.
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [](const P& p) {
                                   return std::any_of(p.begin(), p.end(), [](const OdString& n) {
                                       return n.Len() == 0;
                                   });
                               }),
                paths.end());
    // The keys hold longs; their values are used in 16 bits.
    int32_t value = 0;
    // A configured count replaces the one given in the context.
    if (ReadKey(memberIndex ? "indexCacheCount" : "extendCacheCount", value, paths))
        cache = static_cast<uint16_t>(value);
    // The node sizes go only to ImCreate, so they are not looked up when an existing index is
    // opened.
    uint16_t nodeSize = 498, dupSize = 498;
    if (create) {
        if (ReadKey("indexNodeMinSize", value, paths)) nodeSize = static_cast<uint16_t>(value);
        if ((path->keyFlags & OdIDXMP_DUPLICATES) &&
            ReadKey("indexDuplicateNodeMinSize", value, paths))
            dupSize = static_cast<uint16_t>(value);
    }
    uint16_t capacity = 0, count = 0;
    membdsc_t* desc = nullptr;
    // Has to run before ImCreate, which is passed path->keyFlags: the variable flag is added to
    // them only while the description is built.
    int r = BuildKeyDescription(path, capacity, desc, count);
    if (r != 0) {
        delete[] desc;
        return Translate(r);
    }
    auto* made = new (std::nothrow) OdZIVIndexSpec(this);
    if (!made) {
        delete[] desc;
        return kErrOutOfMemory;
    }
    const std::string text = Text(name);
    if (create) {
        r = manager->ImCreate(text.c_str(), nodeSize, dupSize, path->keyFlags,
                              static_cast<uint8_t>(context->dataLength), count, desc, &made->slot,
                              static_cast<int16_t>(cache));
    } else {
        // Passed by address from a copy, because the call may change it. A descriptor warning
        // counts as opened.
        uint16_t k = count;
        r = manager->ImOpen(text.c_str(), &k, desc, &made->slot, static_cast<int16_t>(cache));
        if (r == IDX_WARN_DESCRIPTORS) r = 0;
    }
    // An index that is already open is no error: the spec gets a cursor of its own on the slot.
    // The cursor's result replaces the warning.
    if (r == 0 || r == IDX_WARN_OPEN) r = manager->CruCreate(&made->cursor, made->slot,
                                                              CurrentResource());
    // The index's own cursor: every use (insert, delete, key search) places it first.
    if (r == 0) made->cursor->placedBeforeSteps = true;
    delete[] desc;
    if (r != 0) {
        delete made;
        return Translate(r);
    }
    spec = made;
    return 0;
}

int OdBPlusTreeIndexService::CreateIndex(const OdString& name, OdIndexOpenContext* context,
                                         OdIndexSpec*& spec) {
    return OpenOrCreateIndex(name, context, spec, true);
}

int OdBPlusTreeIndexService::OpenIndex(const OdString& name, OdIndexOpenContext* context,
                                       OdIndexSpec*& spec) {
    return OpenOrCreateIndex(name, context, spec, false);
}

int OdBPlusTreeIndexService::CloseIndex(OdIndexSpec*& spec) {
    if (!spec) return OdERR_INDEX_SPEC;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    CSChecker guard("OdBPlusTreeIndexService::CloseIndex", OdCSLBucketIndex, database);
    // Only the cursor is given back; the index stays defined in the file. The spec is deleted and
    // the caller's pointer cleared, so it cannot be used again.
    if (OdZIVIndexSpec* s = Spec(spec)) manager->CruDelete(&s->cursor);
    delete spec;
    spec = nullptr;
    return 0;
}

int OdBPlusTreeIndexService::DeleteIndex(OdIndexSpec*& spec) {
    if (!spec) return OdERR_INDEX_SPEC;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    OdZIVIndexSpec* s = Spec(spec);
    // The slot is copied first, because CloseIndex deletes the spec that holds it. The cursor goes
    // before the index it stands on.
    int16_t slot = s ? s->slot : -1;
    CloseIndex(spec);
    return manager->ImDelete(&slot);
}

int OdBPlusTreeIndexService::DeleteIndex(const OdString& name, unsigned short) {
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    int16_t slot = -1;
    const std::string text = Text(name);
    // Opened only to learn the slot that ImDelete wants. No descriptors are asked for, so a
    // warning about them is accepted like the one for an index already open.
    int r = manager->ImOpen(text.c_str(), nullptr, nullptr, &slot, 0);
    if (r == 0 || r == IDX_WARN_OPEN || r == IDX_WARN_DESCRIPTORS) r = manager->ImDelete(&slot);
    return Translate(r);
}

// Frees the array passed in, so desc must be null or come from new[]. The caller owns the new
// array and deletes it, also after an error.
int OdBPlusTreeIndexService::GetKeyDescription(const OdIndexSpec* spec, uint16_t& count,
                                               membdsc_t*& desc) {
    delete[] desc;
    desc = nullptr;
    const int check = CheckSpec(spec);
    if (check != 0) {
        count = 0;
        return Translate(check);
    }
    const auto* s = static_cast<const OdZIVIndexSpec*>(spec);
    uint16_t capacity = count == 0 ? 5 : count;
    desc = new membdsc_t[capacity];
    uint16_t k = capacity;
    int r = manager->ImStatus(s->slot, nullptr, nullptr, nullptr, &k, desc, -1);
    if (r != 0) {
        // Second try with enough room. For a compound key the header's flags give the total: with
        // room for 5 and a header spanning 7, the new array holds 7. The larger of this and the
        // returned count is taken.
        capacity = std::max<uint16_t>(k, desc[0].flags);
        delete[] desc;
        desc = new membdsc_t[capacity];
        k = capacity;
        r = manager->ImStatus(s->slot, nullptr, nullptr, nullptr, &k, desc, -1);
    }
    count = k;
    return Translate(r);
}

// Writes changed only in two cases: 1 when the stored definition differs, and 0 when the index at
// that number bears another name. Otherwise the caller's value stays, so it must be set before the
// call.
int OdBPlusTreeIndexService::IsIndexChanged(const OdString& name, OdIndexUpdateContext* context,
                                            unsigned short& changed) {
    if (!context || !context->memberPath) return OdERR_INDEX_UPDATE_CONTEXT;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    uint16_t capacity = 0, count = 0;
    membdsc_t* built = nullptr;
    int r = BuildKeyDescription(context->memberPath, capacity, built, count);
    if (r != 0) {
        delete[] built;
        return r;
    }
    char stored[32] = {};
    int32_t nameLength = 30;
    im_stat_t status;
    uint16_t k = 5;
    auto desc = std::make_unique<membdsc_t[]>(k);
    r = manager->ImStatus(-1, &nameLength, stored, &status, &k, desc.get(), context->indexNumber);
    if (r == IDX_WARN_DESCRIPTORS) {
        desc = std::make_unique<membdsc_t[]>(k);
        // The length is both input and output, so it is set again before the second call.
        nameLength = 30;
        r = manager->ImStatus(-1, &nameLength, stored, &status, &k, desc.get(),
                              context->indexNumber);
    }
    if (r == 0) {
        // keyFlags are compared after BuildKeyDescription has added the variable flag. A differing
        // descriptor count ends the comparison at once, so the loop runs only when both arrays
        // hold count entries.
        bool differs = status.flags != context->memberPath->keyFlags || k != count;
        for (uint16_t i = 0; !differs && i < count; ++i)
            differs = desc[i].length != built[i].length || desc[i].type != built[i].type ||
                      desc[i].flags != built[i].flags || desc[i].count != built[i].count;
        if (differs) changed = 1;
        // Comes last because it overrides the result above. Only the first 29 characters of the
        // name take part.
        if (Text(name).substr(0, 29) != std::string(stored, std::strlen(stored))) changed = 0;
    }
    delete[] built;
    return r;
}

// ---- data operations and status ----

int32_t OdBPlusTreeIndexService::GetNum(const OdIndexSpec* spec) {
    // An error code comes back in place of the number of entries, so callers have to tell the two
    // apart.
    const int r = CheckSpec(spec);
    if (r != 0) return r;
    const auto* s = static_cast<const OdZIVIndexSpec*>(spec);
    return static_cast<int32_t>(manager->NumberOfEntries(s->slot, CurrentResource()));
}

int OdBPlusTreeIndexService::SetStatus() { return kErrNotImplemented; }

// Kinds 0 and 2 describe the key of an open index, kind 3 gives limits that need neither index nor
// session, and kind 4 describes the service and, on request, one index by position. The status
// object is new and passes to the caller.
int OdBPlusTreeIndexService::GetStatus(const OdIndexSpec* spec, short kind,
                                       OdIndexStatus*& status, const void* parameter) {
    if (kind == 0 || kind == 2) {
        uint16_t count = 0;
        membdsc_t* desc = nullptr;
        const int r = GetKeyDescription(spec, count, desc);
        if (r != 0) {
            delete[] desc;
            return r;
        }
        // More than one descriptor means a compound, whose first entry is the header. Its length
        // is the whole key's, so keyLength comes from desc[0] either way, while the first
        // component is desc[1].
        const bool compound = count > 1;
        const membdsc_t& first = compound ? desc[1] : desc[0];
        auto fill = [&](OdIndexInformation& info) {
            info.keyLength = desc[0].length;
            info.firstLength = first.length;
            info.firstLengthParameter = first.count;
            info.firstType = first.type;
            info.maxKeyLength = kMaxPart;
        };
        if (kind == 0) {
            auto* filter = new (std::nothrow) OdIndexFilterData();
            if (filter) fill(filter->information);
            status = filter;
        } else {
            auto* info = new (std::nothrow) OdIndexInformation();
            if (info) {
                fill(*info);
                if (compound) {
                    auto* lengths = new uint16_t[count - 1];
                    // One length for each descriptor behind the header: three descriptors give two
                    // lengths. A nested compound's header is among them.
                    for (uint16_t i = 1; i < count; ++i) lengths[i - 1] = desc[i].length;
                    info->SetComponentLengths(lengths, static_cast<uint16_t>(count - 1));
                }
            }
            status = info;
        }
        delete[] desc;
        return 0;
    }
    if (kind == 3) {
        auto* info = new (std::nothrow) OdIndexInformation();
        if (info) {
            info->firstType = 100;
            info->maxKeyLength = kMaxPart;
        }
        status = info;
        return 0;
    }
    if (kind == 4) {
        if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
        int32_t position = -1;
        if (parameter) {
            uint32_t word = 0;
            uint16_t field = 0;
            // The parameter is read as six bytes, a 4-byte word and a 2-byte field, copied out so
            // that it need not be aligned. The field is a position only if the word is 0;
            // otherwise the position stays -1 and no name is looked up.
            std::memcpy(&word, parameter, 4);
            std::memcpy(&field, static_cast<const uint8_t*>(parameter) + 4, 2);
            if (word == 0) position = field;
        }
        ZIVStatus zs;
        int r = manager->Ziv().Status(&zs);
        if (r != 0) return Translate(r);
        auto info = std::make_unique<OdIndexServiceInformation>();
        info->count = zs.indexes;
        info->position = position;
        // A position outside the range is no error: the count is still returned and the name stays
        // unset.
        if (position >= 0 && position < zs.indexes) {
            char name[32] = {};
            int32_t nameLength = 30;
            r = manager->ImStatus(-1, &nameLength, name, nullptr, nullptr, nullptr, position);
            if (r == IDX_WARN_DESCRIPTORS) r = 0;
            if (r != 0) return Translate(r);
            info->name = OdString(name);
        }
        status = info.release();
        return 0;
    }
    return OdERR_INDEX_STATUS_KIND;
}

// Inserts each key with its own value, or all with the first value when there is just one: three
// keys and one value use value part 0 three times. Any other mismatch is refused before the first
// insert. The loop stops at the first failure, and keys already entered are not taken out again
// here.
int OdBPlusTreeIndexService::InsertData(OdIndexSpec* spec, OdIndexDataStream* key,
                                        OdIndexDataStream* data) {
    if (!spec) return OdERR_INDEX_SPEC;
    if (!key || !data) return OdERR_INDEX_DATA;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    // The index description is looked up once, for the open test and the inserts.
    OdZIVIndexSpec* s = Spec(spec);
    if (!IsOpen(s)) return OdERR_INDEX_NOT_OPEN;
    // The cursor lives as long as the spec and so outlasts transactions; the resource must be set
    // before each operation, or the work would be booked to an earlier one.
    s->cursor->resource = CurrentResource();
    const uint32_t n = key->GetCount();
    const uint32_t m = n == 1 ? 1 : data->GetCount();
    if (m != 1 && m != n) return kErrInternal;
    int r = 0;
    for (uint32_t i = 0; i < n && r == 0; ++i) {
        const uint8_t *k = nullptr, *d = nullptr;
        int kl = 0, dl = 0;
        if ((r = PartOf(key, i, k, kl)) != 0) return r;
        if ((r = PartOf(data, m == 1 ? 0 : i, d, dl)) != 0) return r;
        r = manager->Insert(s->cursor, kl, k, dl, d);
    }
    // Rises once for each successful call, however many keys it held.
    if (r == 0) ++s->changeCounter;
    return Translate(r);
}

// With data, each pair of key and value is handed to _SearchData in one call and no Delete
// follows. Without data, the search places the cursor on the key and Delete then removes the entry
// under it.
int OdBPlusTreeIndexService::DeleteData(OdIndexSpec* spec, OdIndexDataStream* key,
                                        OdIndexDataStream* data) {
    if (!spec) return OdERR_INDEX_SPEC;
    if (!key) return OdERR_INDEX_DATA;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    if (!IsIndexOpen(spec)) return OdERR_INDEX_NOT_OPEN;
    OdZIVIndexSpec* s = Spec(spec);
    s->cursor->resource = CurrentResource();
    const uint32_t n = key->GetCount();
    int r = 0;
    if (data) {
        const uint32_t m = n == 1 ? 1 : data->GetCount();
        if (m != 1 && m != n) return kErrInternal;
        for (uint32_t i = 0; i < n && r == 0; ++i) {
            const uint8_t *k = nullptr, *d = nullptr;
            int kl = 0, dl = 0;
            if ((r = PartOf(key, i, k, kl)) != 0) return r;
            if ((r = PartOf(data, m == 1 ? 0 : i, d, dl)) != 0) return r;
            r = manager->_SearchData(s->cursor, kl, k, dl, d, 2);
        }
    } else {
        for (uint32_t i = 0; i < n && r == 0; ++i) {
            const uint8_t* k = nullptr;
            int kl = 0;
            if ((r = PartOf(key, i, k, kl)) != 0) return r;
            r = manager->_SearchData(s->cursor, kl, k, 0, nullptr, 0);
            if (r == 0)
                r = manager->Delete(s->cursor, 0);
            else if (r == IDX_ERR_NOT_FOUND)
                r = kErrNotStored;
        }
    }
    if (r == 0) ++s->changeCounter;
    return Translate(r);
}

// Reads the lowest and the highest key, lets the type judge what fraction of that range the
// condition covers, and multiplies by the number of entries: 0.25 of 2000 entries gives 500. The
// caller must pass an evaluation spec of this service's own kind, as the cast does not check.
int OdBPlusTreeIndexService::EvaluateIndex(OdIndexSpec* spec, OdEvalIndexSpec* evalBase,
                                           float& estimate) {
    auto* eval = static_cast<OdZIVEvalIndexSpec*>(evalBase);
    if (!eval) return OdERR_INDEX_EVAL_SPEC;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    OdZIVIndexSpec* s = Spec(spec);
    // A cursor of its own, so the spec's cursor is not moved. Each way out from here on has to
    // delete it.
    transaction_cru_t* c = nullptr;
    int r = manager->CruCreate(&c, s->slot, CurrentResource());
    const uint32_t n = r == 0 ? manager->NumberOfEntries(s->slot, c->resource) : 0;
    // An empty index has no first or last key to read, so the estimate is 0 without an error.
    if (r != 0 || n == 0) {
        estimate = 0.0f;
        manager->CruDelete(&c);
        return Translate(r);
    }
    // The keys are read as values of the estimate's type: it must be the type of the key's first
    // component (an object identity may stand for a reference), for no more items than it holds.
    uint16_t components = 0;
    membdsc_t* desc = nullptr;
    r = GetKeyDescription(spec, components, desc);
    if (r == 0 && components > 0) {
        const membdsc_t& first = components > 1 ? desc[1] : desc[0];
        const bool sameType = first.type == eval->typeId ||
                              (first.type == OdT_OBJID && eval->typeId == OdT_REF);
        // A key component of 4 items admits a count of 1 to 4; 5 would make the type read past the
        // component. A stored count of 0 is taken as 1.
        if (!sameType || eval->count < 1 || eval->count > std::max<int>(first.count, 1))
            r = kErrWrongType;
    }
    delete[] desc;
    if (r != 0) {
        estimate = 0.0f;
        manager->CruDelete(&c);
        return r;
    }
    // Zero-filled far past the longest key: a damaged length word inside a key read from the
    // file stays within these bytes. The buffers are the thread's, filled once; only the keys'
    // own bytes are written, and they are zeroed again when the estimate is done.
    struct KeyRoom {
        // Each buffer is 65800 bytes. Kept for the thread, it is allocated and zeroed once instead
        // of at each estimate.
        std::vector<uint8_t> low = std::vector<uint8_t>(kKeyReadRoom);
        std::vector<uint8_t> high = std::vector<uint8_t>(kKeyReadRoom);
    };
    thread_local KeyRoom room;
    struct Rezero {
        KeyRoom& room;
        // As a destructor this runs on each way out of the scope, so the next estimate on this
        // thread finds zeros again. Clearing the first 264 bytes is enough, since reads ask for at
        // most 254.
        ~Rezero() {
            std::fill_n(room.low.begin(), kKeyWritten, uint8_t{0});
            std::fill_n(room.high.begin(), kKeyWritten, uint8_t{0});
        }
    } rezero{room};
    std::vector<uint8_t>& low = room.low;
    std::vector<uint8_t>& high = room.high;
    uint8_t datum[IDX_MAX_DATA];
    int32_t lowLength = 254, highLength = 254, dataLength = sizeof datum;
    r = manager->Last(c, &highLength, high.data(), &dataLength, datum);
    // The length goes in as room and comes back as the size read, so it is restored before the
    // second read.
    dataLength = sizeof datum;
    if (r == 0) r = manager->First(c, &lowLength, low.data(), &dataLength, datum);
    if (r == 0) {
        OdIdxBounds range;
        range.lower = low.data();
        range.lowerLen = static_cast<uint8_t>(lowLength);
        range.upper = high.data();
        range.upperLen = static_cast<uint8_t>(highLength);
        // A copy is passed because the type may change the operator; the changed value is written
        // back to the spec below.
        uint16_t op = eval->compareFlags;
        const double fraction =
            database->GetTypeMgr()->EvalAndBound(static_cast<char>(eval->typeId), &range, op,
                                                 eval->value, eval->valueLength,
                                                 static_cast<uint32_t>(eval->count), eval->bounds);
        // Cleared before range goes out of scope, so that its end cannot touch the thread's
        // buffers.
        range.lower = nullptr;  // the keys are ours
        range.upper = nullptr;
        eval->compareFlags = op;
        estimate = static_cast<float>(fraction * n);
        if (eval->bounds) {
            // Operators the type left at 0 are filled from op, each without the bit of the other
            // side: op 0x07 gives 0x05 for the lower bound and 0x03 for the upper. Those already
            // set are kept.
            if (eval->bounds->lowerOp == 0) eval->bounds->lowerOp = static_cast<uint16_t>(op & ~0x02);
            if (eval->bounds->upperOp == 0) eval->bounds->upperOp = static_cast<uint16_t>(op & ~0x04);
        }
    }
    manager->CruDelete(&c);
    return Translate(r);
}

int OdBPlusTreeIndexService::Flush() {
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    manager->Flush();
    return 0;
}

// Nothing has to be begun here: the operations hand the current resource to the manager through
// their cursors.
int OdBPlusTreeIndexService::BeginTransaction(OdTransactionResource*) { return kErrNotImplemented; }

int OdBPlusTreeIndexService::PrepareTransaction(OdTransactionResource*) {
    return kErrNotImplemented;
}

// The manager's result is returned as it is, not through Translate as with the data operations.
// The same holds for abort and delete below.
int OdBPlusTreeIndexService::CommitTransaction(OdTransactionResource* resource) {
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    return manager->Commit(resource);
}

int OdBPlusTreeIndexService::AbortTransaction(OdTransactionResource* resource) {
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    return manager->Abort(resource);
}

int OdBPlusTreeIndexService::DeleteTransaction(OdTransactionResource* resource) {
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    return manager->DelTransaction(resource);
}
