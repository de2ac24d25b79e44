// The directory of databases: sorted lists in memory, the stored record and the changes that
// load, change and store it.
#include <odcore/odbasedirectory.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odregistry.h>

#include <odbasics/memfile.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../objects/odbasenames.h"

namespace {

constexpr int kDamagedRecord = -2099;
constexpr int kIllegalParameter = -2002;
constexpr int kEndOfSet = -2005;

// Type ids of the stored values.
constexpr char kShort = 1;
constexpr char kWord = 5;
constexpr char kDWord = 6;
constexpr char kString = 11;
constexpr char kDateTime = 19;
constexpr uint8_t kHostOrder = 1;
constexpr uint8_t kInMemory = 0x08;

constexpr uint32_t kMaxPosition = 65535;

// The record in memory while it is written or read.
class RecordWriter {
public:
    RecordWriter(const OdTypeMgr& types, MemFile& record, uint16_t reserve)
        : types(types), record(record), offset(reserve) {
        // The first reserve bytes are kept free for the storage's record header; the values are
        // appended behind them.
        record.SizeSet(reserve);
    }
    // For fixed-size types whose stored form fits in the 32 bytes of buffer. A failure is not
    // returned but remembered, so a caller can write a run of values and ask Failed once at the
    // end.
    template <typename T>
    void Put(char id, const T& value) {
        unsigned char buffer[32] = {};
        const int32_t n = types.Store(id, buffer, &value, kHostOrder, 1);
        Append(buffer, n);
    }
    // A string as its byte length (short) and its stored form.
    int PutString(const OdString& text) {
        // The length is measured first because it stands in front of the string in the record.
        // Store has to produce exactly that many bytes, or the reader would lose its place in
        // everything that follows.
        const int32_t n = types.DiskLenGet(kString, &text, kHostOrder, 1, kInMemory);
        if (n < 0 || n > OdDIRECTORY_MAX_STORED_NAME) return kIllegalParameter;
        std::vector<unsigned char> buffer(static_cast<size_t>(n) + 8, 0);
        const int32_t written = types.Store(kString, buffer.data(), &text, kHostOrder, 1);
        if (written != n) return kIllegalParameter;
        Put(kShort, static_cast<int16_t>(n));
        Append(buffer.data(), n);
        return 0;
    }
    bool Failed() const { return failed; }

private:
    // A failed Store arrives here as a negative length and is treated like a short write. The mark
    // is never taken back, and offset stays put, so a record that failed once must not be stored.
    void Append(const unsigned char* bytes, int32_t n) {
        if (n < 0 || record.Put(bytes, offset, n) != n) {
            failed = true;
            return;
        }
        offset += n;
    }

    const OdTypeMgr& types;
    MemFile& record;
    int32_t offset;
    bool failed = false;
};

// Reads back what RecordWriter wrote, in the same order. Each read answers false when the bytes
// are missing or do not load, and the position moves only over bytes that were really taken.
class RecordReader {
public:
    RecordReader(const OdTypeMgr& types, const MemFile& record, int32_t offset)
        : types(types), record(record), offset(offset) {}

    // A value of a fixed-size type.
    template <typename T>
    bool Get(char id, T& value) {
        unsigned char buffer[32] = {};
        const int32_t size = types.DiskLenGet(id, &value, kHostOrder, 1, kInMemory);
        // The stored size is held against the buffer before anything is copied, so a type with a
        // longer stored form is refused instead of running over the 32 bytes.
        if (size <= 0 || size > static_cast<int32_t>(sizeof buffer) || !Take(buffer, size))
            return false;
        return types.Load(id, &value, buffer, kHostOrder, 1) >= 0;
    }
    bool GetShort(int16_t& value) { return Get(kShort, value); }
    // A byte length and the stored string it covers; the string's own length word must agree.
    bool GetString(OdString& text) {
        int16_t n = 0;
        // A stored string starts with its own two-byte length word, so fewer than 2 bytes cannot
        // be one.
        if (!GetShort(n) || n < 2 || n > OdDIRECTORY_MAX_STORED_NAME) return false;
        std::vector<unsigned char> buffer(static_cast<size_t>(n), 0);
        if (!Take(buffer.data(), n)) return false;
        uint16_t own = 0;
        std::memcpy(&own, buffer.data(), 2);
        // The inner length word does not count itself: a byte length of 7 must go with a length
        // word of 5.
        if (own + 2 != n) return false;
        return types.Load(kString, &text, buffer.data(), kHostOrder, 1) == n;
    }
    bool AtEnd() const { return offset >= record.Size(); }

private:
    bool Take(unsigned char* target, int32_t n) {
        // The whole range must lie within the record before a byte is read, so a length from a
        // damaged record cannot lead past its end.
        if (n < 0 || offset + n > record.Size()) return false;
        if (record.Get(target, offset, n) != n) return false;
        offset += n;
        return true;
    }

    const OdTypeMgr& types;
    const MemFile& record;
    int32_t offset;
};

std::string OperationName(const char* operation) {
    return std::string("OdBaseDirectory::") + operation;
}

// The writer lock of a changing operation; the trace name lives as long as the lock.
class DirectoryWriterLock {
public:
    DirectoryWriterLock(const char* operation, const OdBase* database)
        : name(OperationName(operation)), lock(name.c_str(), 1, database) {}

private:
    // Must stay declared before lock: members are initialised in this order and destroyed in
    // reverse, and lock is given a pointer into this string.
    std::string name;
    MTXChecker lock;
};

// Measures a name just as PutString does, so a name accepted here is not turned down for its
// length once the directory is already locked and changed.
bool NameFits(const OdTypeMgr& types, const OdString& text) {
    const int32_t n = types.DiskLenGet(kString, &text, kHostOrder, 1, kInMemory);
    return n >= 0 && n <= OdDIRECTORY_MAX_STORED_NAME;
}

}  // namespace

// ---- entries and sorted lists ----

OdDirectoryEntry::OdDirectoryEntry(int16_t id, const OdString& server, const OdString& name,
                                   const OdDictVersInfo* info)
    : id(id), server(server), name(name),
      versionInfo(info ? std::make_unique<OdDictVersInfo>(*info)
                       : std::make_unique<OdDictVersInfo>()) {}

OdSortedBaseList::OdSortedBaseList(Order order, int16_t capacity) : order(order) {
    if (capacity > 0) entries.reserve(static_cast<size_t>(capacity));
}

// By id only the id counts, and server and name are ignored. By name the name decides first and
// the server second, so bases of one name on several servers stand side by side.
int OdSortedBaseList::Compare(const OdDirectoryEntry& entry, int16_t id, const OdString& server,
                              const OdString& name) const {
    if (order == Order::ById) return entry.id < id ? -1 : entry.id > id ? 1 : 0;
    // std::string compares its bytes as unsigned bytes.
    const int byName = OdNameText(entry.name).compare(OdNameText(name));
    if (byName != 0) return byName;
    return OdNameText(entry.server).compare(OdNameText(server));
}

// Gives the first position whose entry is not below the key, or Count() when all are below. For
// ids 2, 5, 9 and key 6, the middle entry 5 moves low to 2, then 9 moves high to 2, and the answer
// is 2.
uint32_t OdSortedBaseList::LowerBound(int16_t id, const OdString& server,
                                      const OdString& name) const {
    uint32_t low = 0;
    uint32_t high = Count();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (Compare(*entries[middle], id, server, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Works only on a list ordered by id. On a miss entry is null, but position still tells where the
// id would belong, which Insert relies on.
int OdSortedBaseList::FindById(int16_t id, OdDirectoryEntry*& entry, uint32_t& position) const {
    static const OdString none;
    position = LowerBound(id, none, none);
    entry = nullptr;
    if (position < Count() && entries[position]->id == id) {
        entry = entries[position];
        return 0;
    }
    return OdERR_NOT_IN_LIST;
}

int OdSortedBaseList::FindByName(const OdString& server, const OdString& name,
                                 OdDirectoryEntry*& entry, uint32_t& position) const {
    // The 0 is a mere filler, as the comparison by name does not look at the id.
    position = LowerBound(0, server, name);
    entry = nullptr;
    if (position < Count() && Compare(*entries[position], 0, server, name) == 0) {
        entry = entries[position];
        return 0;
    }
    return OdERR_NOT_IN_LIST;
}

// The list keeps the pointer and its order; an entry with an equal key is refused. It does not
// become the owner, so after an error the caller still has to free the entry or take it out of the
// other list.
int OdSortedBaseList::Insert(OdDirectoryEntry* entry) {
    if (!entry) return kIllegalParameter;
    OdDirectoryEntry* present = nullptr;
    uint32_t position = 0;
    const int found = order == Order::ById
                          ? FindById(entry->id, present, position)
                          : FindByName(entry->server, entry->name, present, position);
    if (found == 0) return OdERR_ENTRY_EXISTS;
    if (position > kMaxPosition) return OdERR_NOT_IN_LIST;
    entries.insert(entries.begin() + position, entry);
    return 0;
}

int OdSortedBaseList::Remove(const OdDirectoryEntry* entry) {
    // Looks for the pointer and not for the key, so an entry is found even if its names no longer
    // match its place. The entry itself is not deleted.
    const auto at = std::find(entries.begin(), entries.end(), entry);
    if (at == entries.end()) return OdERR_NOT_IN_LIST;
    entries.erase(at);
    return 0;
}

int OdSortedBaseList::Get(uint32_t position, OdDirectoryEntry*& entry) const {
    entry = position < Count() ? entries[position] : nullptr;
    return entry ? 0 : OdERR_NOT_IN_LIST;
}

// ---- the directory ----

OdBaseDirectory::OdBaseDirectory(int16_t capacity) : idList(capacity), nameList(capacity) {}

OdBaseDirectory::~OdBaseDirectory() { EmptyLists(); }

// Both lists point at the same entries, so they are deleted through the id list alone, once each.
// An entry that stands only in the name list would never be freed.
void OdBaseDirectory::EmptyLists() {
    nameList.Clear();
    for (uint32_t i = 0; i < idList.Count(); ++i) {
        OdDirectoryEntry* entry = nullptr;
        idList.Get(i, entry);
        delete entry;
    }
    idList.Clear();
}

int OdBaseDirectory::GetId(const OdString& server, const OdString& name, int16_t& id,
                           OdBase* database, unsigned short create) {
    // With -1 a new entry draws the next free id; CreateEntryWithId would otherwise use the
    // incoming value as the id.
    id = -1;
    return CreateEntryWithId(server, name, id, database, create);
}

int OdBaseDirectory::CreateEntryWithId(const OdString& server, const OdString& name, int16_t& id,
                                       OdBase* database, unsigned short create) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    // LoadFromBase and SaveToBase take the same lock again while this one is held, so the code
    // relies on it nesting within a thread.
    DirectoryWriterLock lock("CreateEntryWithId", database);
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    // A name already known in memory is answered without reading or locking the stored record.
    if (nameList.FindByName(server, name, entry, position) == 0) {
        id = entry->id;
        return 0;
    }
    // Names that cannot be stored never reach the record.
    if (!NameFits(*database->GetTypeMgr(), server) || !NameFits(*database->GetTypeMgr(), name))
        return kIllegalParameter;
    int result = LoadFromBase(database, OdDIRECTORY_LOCK);
    if (result != 0) return result;
    // The lists have just been replaced by the stored state, which may hold the name by now, so
    // the search is repeated. If it is still missing and create is 0, id stays as it came and the
    // result is 0.
    if (nameList.FindByName(server, name, entry, position) == 0) {
        id = entry->id;
    } else if (create) {
        if (id == -1) {
            const int16_t previous = lastId;
            // Counting in unsigned form lets the ids run on through the negative range: 32767 is
            // followed by -32768, and so on up to -2. The next step gives -1, which means "no id",
            // so lastId is put back and the call ends with kEndOfSet.
            lastId = static_cast<int16_t>(static_cast<uint16_t>(lastId) + 1);
            id = lastId;
            if (id == -1) {  // the ids are used up
                lastId = previous;
                id = 0;
                result = kEndOfSet;
            }
        }
        if (result == 0) {
            auto* made = new OdDirectoryEntry(id, server, name);
            result = nameList.Insert(made);
            if (result == 0) {
                result = idList.Insert(made);
                // An id chosen by the caller may be taken already. The entry then has to leave the
                // name list too, or that list would point at freed memory.
                if (result != 0) nameList.Remove(made);
            }
            if (result != 0) delete made;
        }
    }
    // Stored even when nothing was added, because saving with OdDIRECTORY_NO_LOCK is what ends the
    // lock taken by the load. A store error takes precedence over the earlier result.
    const int stored = SaveToBase(database, OdDIRECTORY_NO_LOCK);
    if (stored < 0) result = stored;
    return result;
}

// Answers from the lists as last loaded, without reading the stored record or taking the writer
// lock, as do FindId, FindDictVersInfo and GetEntry. The outputs stay unchanged when the entry is
// unknown.
int OdBaseDirectory::GetNames(int16_t id, OdString& server, OdString& name) const {
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    const int r = idList.FindById(id, entry, position);
    if (r != 0) return r;
    server = entry->server;
    name = entry->name;
    return 0;
}

int OdBaseDirectory::FindId(const OdString& server, const OdString& name, int16_t& id) const {
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    const int r = nameList.FindByName(server, name, entry, position);
    if (r == 0) id = entry->id;
    return r;
}

int OdBaseDirectory::FindDictVersInfo(const OdString& server, const OdString& name,
                                      OdDictVersInfo& info) const {
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    const int r = nameList.FindByName(server, name, entry, position);
    if (r == 0) info = *entry->versionInfo;
    return r;
}

int OdBaseDirectory::GetEntry(int16_t position, OdDirectoryEntry& entry) const {
    OdDirectoryEntry* found = nullptr;
    // Positions follow the id order from 0, and kEndOfSet past the last one lets a caller loop
    // until it appears.
    if (position < 0 || idList.Get(static_cast<uint32_t>(position), found) != 0) return kEndOfSet;
    entry.id = found->id;
    entry.server = found->server;
    entry.name = found->name;
    // A copy of its own, so that the caller's entry stays valid when a later load deletes the one
    // in the list.
    entry.versionInfo = std::make_unique<OdDictVersInfo>(*found->versionInfo);
    return 0;
}

// Replaces the lists by the stored directory and sets the lock state by lockMode. Every entry
// pointer obtained earlier is invalid afterwards. If the record cannot be fetched, lists and lock
// state stay as they were.
int OdBaseDirectory::LoadFromBase(OdBase* database, unsigned short lockMode) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("LoadFromBase", database);
    OdAdmin* admin = database->GetAdmin();
    MemFile record;
    const int r = admin->LoadBaseDirectory(&record, lockMode);
    if (r != 0) return r;
    locked = lockMode == OdDIRECTORY_NO_LOCK ? 0 : 1;
    EmptyLists();
    lastId = 0;
    // A record without bytes after the storage's reserve holds no directory.
    const uint16_t reserve = admin->RecordHeaderReserve();
    if (record.Size() <= reserve) return 0;
    return Decode(record, reserve, database);
}

int OdBaseDirectory::Decode(MemFile& record, uint16_t reserve, const OdBase* database) {
    RecordReader in(*database->GetTypeMgr(), record, reserve);
    int16_t first = 0;
    uint32_t flag = 0;
    int16_t count = 0;
    bool ok = in.GetShort(first);
    // The record has two forms. A leading -1, which is no valid id, announces a flag and then the
    // last id. Any other value is the last id itself: a leading 7 sets lastId to 7, flag stays 0
    // and the count follows at once.
    if (ok && first == -1) ok = in.Get(kDWord, flag) && in.GetShort(lastId);
    else lastId = first;
    ok = ok && in.GetShort(count) && count >= 0;
    int result = ok ? 0 : kDamagedRecord;
    for (int16_t i = 0; result == 0 && i < count; ++i) {
        int16_t id = 0;
        OdString server;
        OdString name;
        OdDictVersInfo info;
        ok = in.GetShort(id) && in.GetString(server) && in.GetString(name);
        // Only records with flag 1 carry version data; for others the entry keeps a default
        // OdDictVersInfo.
        if (ok && flag == 1) {
            ok = in.Get(kDateTime, info.creation) && in.Get(kDateTime, info.revisionTime) &&
                 in.Get(kWord, info.revision) && in.Get(kWord, info.indexVersion) &&
                 in.Get(kWord, info.structureVersion);
        }
        if (!ok || id == -1) {
            result = kDamagedRecord;
            break;
        }
        auto* entry = new OdDirectoryEntry(id, server, name, &info);
        // Insert refuses an id that occurs twice, which ends the load. The entry is in neither
        // list at that point, so it is deleted here.
        result = idList.Insert(entry);
        if (result != 0) {
            delete entry;
            break;
        }
        // No delete is needed on failure: the entry is already in the id list and EmptyLists frees
        // it below.
        result = nameList.Insert(entry);
    }
    // A record that cannot be read completely leaves an empty directory and not the part read so
    // far.
    if (result != 0) {
        EmptyLists();
        lastId = 0;
    }
    return result;
}

int OdBaseDirectory::SaveToBase(OdBase* database, unsigned short lockMode) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("SaveToBase", database);
    OdAdmin* admin = database->GetAdmin();
    MemFile record;
    int r = Encode(record, admin->RecordHeaderReserve(), database);
    if (r != 0) return r;
    r = admin->StoreBaseDirectory(&record, lockMode);
    // The lock state follows only a successful store; after a failure locked still says what it
    // said before.
    if (r == 0) locked = lockMode == OdDIRECTORY_NO_LOCK ? 0 : 1;
    return r;
}

int OdBaseDirectory::Encode(MemFile& record, uint16_t reserve, const OdBase* database) const {
    RecordWriter out(*database->GetTypeMgr(), record, reserve);
    // Writes the form with version data that Decode recognises by the leading -1, followed by flag
    // 1, the last id, the count and the entries in id order. Order and types here must match
    // Decode exactly.
    out.Put(kShort, int16_t{-1});
    out.Put(kDWord, uint32_t{1});
    out.Put(kShort, lastId);
    out.Put(kShort, static_cast<int16_t>(idList.Count()));
    for (uint32_t i = 0; i < idList.Count(); ++i) {
        OdDirectoryEntry* entry = nullptr;
        idList.Get(i, entry);
        out.Put(kShort, entry->id);
        int r = out.PutString(entry->server);
        if (r == 0) r = out.PutString(entry->name);
        // A string that cannot be stored ends the writing at once, while failed appends are
        // gathered and reported after the loop.
        if (r != 0) return r;
        const OdDictVersInfo& info = *entry->versionInfo;
        out.Put(kDateTime, info.creation);
        out.Put(kDateTime, info.revisionTime);
        out.Put(kWord, info.revision);
        out.Put(kWord, info.indexVersion);
        out.Put(kWord, info.structureVersion);
    }
    return out.Failed() ? OdERR_OUT_OF_MEMORY : 0;
}

// Hands out the id list itself for changing, with the directory locked. The caller has to finish
// with UngetIdTable, which stores or drops the changes and releases the lock. Null means the load
// failed.
OdSortedBaseList* OdBaseDirectory::GetIdTable(OdBase* database) {
    return LoadFromBase(database, OdDIRECTORY_LOCK) == 0 ? &idList : nullptr;
}

int OdBaseDirectory::UngetIdTable(OdBaseDirectoryAction action, OdBase* database) {
    // Any action but saving drops the changes by loading the stored state again, which also gives
    // up the lock.
    if (action != OdDIRECTORY_SAVE) return LoadFromBase(database, OdDIRECTORY_NO_LOCK);
    // The caller worked on the id list only, so the name list is rebuilt from it before anything
    // is stored.
    const int r = ResortNameSortedList();
    if (r != 0) return DiscardChange(database, r);
    return StoreChange(database);
}

// Builds the name list anew from the id list, needed once names or servers were changed in place.
// Two entries with the same name and server make Insert fail and leave the list incomplete, so
// callers then reload through DiscardChange.
int OdBaseDirectory::ResortNameSortedList() {
    nameList.Clear();
    for (uint32_t i = idList.Count(); i-- > 0;) {
        OdDirectoryEntry* entry = nullptr;
        idList.Get(i, entry);
        const int r = nameList.Insert(entry);
        if (r != 0) return r;
    }
    return 0;
}

int OdBaseDirectory::Lock(OdBase* database) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("Lock", database);
    // The lock does not nest: a second call is refused until a load or save with
    // OdDIRECTORY_NO_LOCK has cleared the mark.
    if (locked) return OdERR_BASE_DIRECTORY_LOCKED;
    const int r = database->GetAdmin()->LockBaseDirectory(OdDIRECTORY_LOCK);
    if (r == 0) locked = 1;
    return r;
}

// Notes in memory which transaction holds the directory. The holder may lock again, but this is
// not counted, so one release frees it. Releasing a free directory is no error; another
// transaction is refused in both modes.
int OdBaseDirectory::Lock(OdTransaction* transaction, unsigned short mode) {
    if (mode == OdDIRECTORY_LOCK) {
        if (!lockHolder) lockHolder = transaction;
        return lockHolder == transaction ? 0 : OdERR_BASE_DIRECTORY_LOCKED;
    }
    if (mode == OdDIRECTORY_NO_LOCK) {
        if (!lockHolder) return 0;
        if (lockHolder != transaction) return OdERR_BASE_DIRECTORY_LOCKED;
        lockHolder = nullptr;
        return 0;
    }
    return kIllegalParameter;
}

// Brings memory back to the stored state and gives up the lock. The caller's error is returned,
// not that of the reload, and entry pointers are invalid afterwards.
int OdBaseDirectory::DiscardChange(OdBase* database, int error) {
    LoadFromBase(database, OdDIRECTORY_NO_LOCK);
    return error;
}

int OdBaseDirectory::StoreChange(OdBase* database) {
    const int r = SaveToBase(database, OdDIRECTORY_NO_LOCK);
    // If the store fails, memory would be ahead of the record, so the change is dropped there too.
    return r != 0 ? DiscardChange(database, r) : 0;
}

int OdBaseDirectory::MoveServer(const OdString& oldServer, const OdString& newServer,
                                OdBase* database) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("MoveServer", database);
    int r = Lock(database);
    if (r != 0) return r;
    if (!NameFits(*database->GetTypeMgr(), newServer)) return DiscardChange(database, kIllegalParameter);
    for (uint32_t i = idList.Count(); i-- > 0;) {
        OdDirectoryEntry* entry = nullptr;
        idList.Get(i, entry);
        // Changing the server in place leaves the id order intact but may break the name order,
        // hence the rebuild below. If base a exists on both servers, the move makes two equal keys
        // and the whole change is dropped.
        if (OdSameName(entry->server, oldServer)) entry->server = newServer;
    }
    r = ResortNameSortedList();
    if (r != 0) return DiscardChange(database, r);
    return StoreChange(database);
}

int OdBaseDirectory::MoveBase(const OdString& name, const OdString& server,
                              const OdString& newName, const OdString& newServer,
                              OdBase* database) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("MoveBase", database);
    // Checked before the load, so this return has no directory lock to release.
    if (!NameFits(*database->GetTypeMgr(), newName) ||
        !NameFits(*database->GetTypeMgr(), newServer))
        return kIllegalParameter;
    int r = LoadFromBase(database, OdDIRECTORY_LOCK);
    if (r != 0) return r;
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    if (nameList.FindByName(server, name, entry, position) != 0)
        return DiscardChange(database, OdERR_BASE_NOT_IN_DIRECTORY);
    // The entry has to leave the name list before its names change, since the list is sorted by
    // them, and goes back in at its new place. If that place is taken, the entry is still in the
    // id list and the reload frees it.
    nameList.Remove(entry);
    entry->server = newServer;
    entry->name = newName;
    r = nameList.Insert(entry);
    if (r != 0) return DiscardChange(database, r);
    return StoreChange(database);
}

int OdBaseDirectory::RemoveEntryById(int16_t id, OdBase* database) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("RemoveEntryById", database);
    int r = LoadFromBase(database, OdDIRECTORY_LOCK);
    if (r != 0) return r;
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    if (idList.FindById(id, entry, position) != 0)
        return DiscardChange(database, OdERR_BASE_NOT_IN_DIRECTORY);
    // The name list is rebuilt from the shortened id list, so neither list points at the entry
    // when it is deleted. The delete comes before the result is checked so that both outcomes free
    // it. lastId is left alone, so removing the newest entry does not make its id the next one
    // drawn.
    idList.Remove(entry);
    r = ResortNameSortedList();
    delete entry;
    if (r != 0) return DiscardChange(database, r);
    return StoreChange(database);
}

int OdBaseDirectory::UpdateDictVersInfo(OdBase* database, const OdString& server,
                                        const OdString& name, const OdDictVersInfo& info) {
    if (!database || !database->GetAdmin()) return OdERR_NOT_OPENED;
    DirectoryWriterLock lock("UpdateDictVersInfo", database);
    const int r = LoadFromBase(database, OdDIRECTORY_LOCK);
    if (r != 0) return r;
    OdDirectoryEntry* entry = nullptr;
    uint32_t position = 0;
    if (nameList.FindByName(server, name, entry, position) != 0)
        return DiscardChange(database, OdERR_BASE_NOT_IN_DIRECTORY);
    *entry->versionInfo = info;
    // Version data plays no part in either sort order, so the lists can be stored without being
    // rebuilt.
    return StoreChange(database);
}
