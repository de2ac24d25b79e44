// The directory of databases: every database keeps the other databases it knows (server and
// database name) under short ids, by which foreign references in its objects name the database
// they point into, with the dictionary version information of sub-schemata.
//
// The lists in memory are a cache of one raw record stored through the administration object
// (OdAdmin::StoreBaseDirectory/LoadBaseDirectory). Every change loads the record under its lock
// (0x1014), changes it and stores it back releasing the lock (0x3F7), so several handles of one
// database never lose each other's entries. Lookups read memory only.
//
// Stored record, every value in the type manager's stored form for mode 1 (host byte order):
//   offset 0      reserve      RecordHeaderReserve() bytes, neither written nor read here
//   +0            short        -1 (marker of the current form)
//   +2            dword        1 (the entries carry version information)
//   +6            short        last id handed out
//   +8            short        entry count
//   +10           entries, ascending by id:
//                   short id
//                   short n, then n bytes: the server as a stored string (n <= 512)
//                   short n, then n bytes: the database name as a stored string (n <= 512)
//                   date-time, date-time, word, word, word: the dictionary version information
// The older form has no marker and no flag: the first short is the last id, and entries end
// after the name (their version information is the default one). A flag of 0 reads the same
// way. An empty record is an empty directory.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddictversion.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <vector>

class MemFile;
class OdBase;
class OdTransaction;

inline constexpr int OdERR_BASE_DIRECTORY_LOCKED = -2202;  // "OdBase directory is locked by another user"
inline constexpr int OdERR_BASE_NOT_IN_DIRECTORY = -2203;  // "base not found in OdBase directory"

// Lock modes of the stored record (the storage manager's): take it, release it.
inline constexpr unsigned short OdDIRECTORY_LOCK = 0x1014;
inline constexpr unsigned short OdDIRECTORY_NO_LOCK = 0x3F7;

// Longest stored form of a server or database name in the record.
inline constexpr int OdDIRECTORY_MAX_STORED_NAME = 512;

enum OdBaseDirectoryAction : unsigned short {
    OdDIRECTORY_RESTORE = 0,
    OdDIRECTORY_SAVE = 1,
};

class ODCORE_EXPORT OdDirectoryEntry {
public:
    // Without version information a default one is kept.
    OdDirectoryEntry(int16_t id, const OdString& server, const OdString& name,
                     const OdDictVersInfo* info = nullptr);

    int16_t id = -1;  // -1: none
    OdString server;  // as the caller named it; empty for the local server
    OdString name;
    std::unique_ptr<OdDictVersInfo> versionInfo;
};

// Entries kept sorted: by id (signed) or by name, then server (bytes compared unsigned).
// The id list owns its entries; the name list shares them.
class ODCORE_EXPORT OdSortedBaseList {
public:
    enum class Order { ById, ByName };
    explicit OdSortedBaseList(Order order, int16_t capacity);

    // 0 with the entry and its position; -502 with the insertion position when absent (-502
    // also when that position would exceed 65535).
    int FindById(int16_t id, OdDirectoryEntry*& entry, uint32_t& position) const;
    int FindByName(const OdString& server, const OdString& name, OdDirectoryEntry*& entry,
                   uint32_t& position) const;
    // At its sorted place: 0, or -2052 when an entry with the same key is present.
    int Insert(OdDirectoryEntry* entry);
    // Takes the entry out (it is not destroyed): 0, or -502 when it is not in the list.
    int Remove(const OdDirectoryEntry* entry);
    // 0 with the entry at the position; -502 past the end.
    int Get(uint32_t position, OdDirectoryEntry*& entry) const;
    uint32_t Count() const { return static_cast<uint32_t>(entries.size()); }
    void Clear() { entries.clear(); }

private:
    int Compare(const OdDirectoryEntry& entry, int16_t id, const OdString& server,
                const OdString& name) const;
    uint32_t LowerBound(int16_t id, const OdString& server, const OdString& name) const;

    Order order;
    std::vector<OdDirectoryEntry*> entries;
};

class ODCORE_EXPORT OdIdSortedBaseList : public OdSortedBaseList {
public:
    explicit OdIdSortedBaseList(int16_t capacity) : OdSortedBaseList(Order::ById, capacity) {}
};

class ODCORE_EXPORT OdNameSortedBaseList : public OdSortedBaseList {
public:
    explicit OdNameSortedBaseList(int16_t capacity) : OdSortedBaseList(Order::ByName, capacity) {}
};

// Every changing operation holds the database's writer lock ("OdBaseDirectory::<operation>")
// for its whole duration and returns 0 or an error; the administration object's errors pass
// through unchanged. A change that fails reloads the record with 0x3F7, so that memory matches
// the stored record and the lock is released.
class ODCORE_EXPORT OdBaseDirectory {
public:
    explicit OdBaseDirectory(int16_t capacity);
    ~OdBaseDirectory();
    OdBaseDirectory(const OdBaseDirectory&) = delete;
    OdBaseDirectory& operator=(const OdBaseDirectory&) = delete;

    // Destroys all entries and clears both lists.
    void EmptyLists();

    // id := -1, then CreateEntryWithId.
    int GetId(const OdString& server, const OdString& name, int16_t& id, OdBase* database,
              unsigned short create);
    // A pair in memory gives its id without loading or storing. Otherwise the record is loaded
    // with its lock; a pair still unknown gets an entry only with create (id -1: last id + 1; the
    // ids are exhausted after -2: id 0 and -2005); the record is stored and released after every
    // successful load, the store's error replacing the result when negative. A name whose stored
    // form exceeds 512 bytes: -2002 before anything is loaded.
    int CreateEntryWithId(const OdString& server, const OdString& name, int16_t& id,
                          OdBase* database, unsigned short create);

    // Memory only: 0 and the names of the entry with the id, -502 when none has it.
    int GetNames(int16_t id, OdString& server, OdString& name) const;
    // Memory only: 0 and the id; id untouched and -502 when absent.
    int FindId(const OdString& server, const OdString& name, int16_t& id) const;
    // Memory only: 0 and a copy of the entry's information; -502 when absent.
    int FindDictVersInfo(const OdString& server, const OdString& name, OdDictVersInfo& info) const;
    // The entry at the position of the id list (a copy); -2005 past the end.
    int GetEntry(int16_t position, OdDirectoryEntry& entry) const;
    int GetNumEntries() const { return static_cast<int>(idList.Count()); }

    // Replaces the lists with the stored record; -2008 when the database is not open; the
    // load's error with the lists unchanged; -2099 for a damaged record (lists empty then).
    int LoadFromBase(OdBase* database, unsigned short lockMode);
    // Stores the lists as the record (current form); -2008 when the database is not open.
    int SaveToBase(OdBase* database, unsigned short lockMode);

    // Loads with 0x1014 and returns the id list; null when the load fails.
    OdSortedBaseList* GetIdTable(OdBase* database);
    // Save: rebuild the name list, then store with 0x3F7. Restore (any other action): reload
    // with 0x3F7, discarding changes.
    int UngetIdTable(OdBaseDirectoryAction action, OdBase* database);
    // Clears the name list and inserts every entry of the id list again, last to first; the
    // first error stops it.
    int ResortNameSortedList();

    // Takes the stored record's lock: -2202 when this directory holds it already.
    int Lock(OdBase* database);
    // The holding transaction: 0x1014 takes or confirms, 0x3F7 releases; -2202 when another
    // transaction holds it; -2002 for any other mode.
    int Lock(OdTransaction* transaction, unsigned short mode);

    // Every entry of server old gets server new (memory entries, without reloading first).
    int MoveServer(const OdString& oldServer, const OdString& newServer, OdBase* database);
    // Renames one entry, keeping its id; -2203 when (server, name) is not stored.
    int MoveBase(const OdString& name, const OdString& server, const OdString& newName,
                 const OdString& newServer, OdBase* database);
    // -2203 when no entry has the id; the record stays as it was.
    int RemoveEntryById(int16_t id, OdBase* database);
    // -2203 when (server, name) is not stored.
    int UpdateDictVersInfo(OdBase* database, const OdString& server, const OdString& name,
                           const OdDictVersInfo& info);

    bool IsLocked() const { return locked != 0; }
    OdTransaction* LockHolder() const { return lockHolder; }
    int16_t LastId() const { return lastId; }

private:
    int Decode(MemFile& record, uint16_t reserve, const OdBase* database);
    int Encode(MemFile& record, uint16_t reserve, const OdBase* database) const;
    // Reloads with 0x3F7 after a failed change; returns the change's error.
    int DiscardChange(OdBase* database, int error);
    // Stores a change with 0x3F7; a failed store reloads.
    int StoreChange(OdBase* database);

    int16_t lastId = 0;
    OdIdSortedBaseList idList;
    OdNameSortedBaseList nameList;
    uint32_t locked = 0;
    OdTransaction* lockHolder = nullptr;
};
