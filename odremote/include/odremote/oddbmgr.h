// The database server's table of open databases: one descriptor (OdDBdsc) per database, shared by
// every client object that uses it and indexed by the small database id the server hands to its
// clients; a client object's own open database (OdClientDBEntry); and the two internal client
// objects without a channel (OdInternalClient, OdExternalBackupClient) that the server console's
// external backups use.
//
// Lock order: critical section 16 of the kernel's thread manager (OdCSDBManager) first, then the
// table's own section "OdDBMgr"; the kernel opens and closes databases inside the latter.
#pragma once

#include <odremote/odremote_export.h>

#include <odnet/odserver.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdBase;
class OdClassDict;
class OdMasterDict;
class OdCritSect;
class OdParameterList;
class OdTransaction;
class OdDBMgr;

// Open flags of the table.
inline constexpr uint8_t OdDB_CREATE = 0x01;      // create the database instead of opening it
inline constexpr uint8_t OdDB_DICTIONARY = 0x02;  // the database is a dictionary
// The open mode the table treats as exclusive.
inline constexpr uint16_t OdDB_EXCLUSIVE = 4;

// One open database of the server.
class ODREMOTE_EXPORT OdDBdsc {
public:
    OdDBdsc(const OdString& logicalName, const OdString& physicalName, int16_t masterId);
    // Destroys a handle that is still there.
    ~OdDBdsc();

    // -2032 when the database is held exclusively or asked for in another mode than it is open
    // in; 0 when the open handle is shared; else the kernel's open (or create) of a new handle.
    // reserveOnly: the handle is prepared for serving but not opened (a maintenance run opens it
    // itself), and the descriptor holds the database exclusively meanwhile.
    int Open(OdDBMgr* table, uint8_t openFlags, uint16_t openMode, uint16_t runningMode,
             OdClassDict* dictionary, OdMasterDict* master, int16_t id, OdParameterList* parameters,
             bool reserveOnly = false);
    // One user less; the last one closes the handle and destroys it (0 or the first failure),
    // unless it is a dictionary that other open databases still use: that stays open.
    int Close();
    // Whether the handle is a dictionary that databases opened by the kernel still use: each of
    // them holds a link of it beside the descriptor's own.
    bool IsLinkedElsewhere() const;
    // Closes, ends serving and destroys the handle: 0 or the first failure.
    int CloseHandle();
    // -1 without users; else the handle takes the id: 0.
    int SetDatabaseId(int16_t id);

    OdBase* GetBase() const { return handle; }
    // Hands the handle out; the descriptor forgets it.
    OdBase* TakeBase();
    const OdString& GetLogicalName() const { return logicalName; }
    const OdString& GetPhysicalName() const { return physicalName; }
    uint16_t GetUsers() const { return users; }
    uint16_t GetOpenMode() const { return openMode; }
    int16_t GetMasterId() const { return masterId; }

    OdDBdsc(const OdDBdsc&) = delete;
    OdDBdsc& operator=(const OdDBdsc&) = delete;

private:
    OdString logicalName;
    OdString physicalName;
    uint16_t users = 0;
    uint16_t openMode = 0;
    OdBase* handle = nullptr;
    int16_t masterId = -1;
};

class ODREMOTE_EXPORT OdDBMgr {
public:
    explicit OdDBMgr(const OdString& serverName);
    // Releases every descriptor still used once and destroys them all.
    ~OdDBMgr();

    // Opens (or shares) the database of a logical name. id -1 and handle null until set. On a
    // failure the handle may hold a handle that is not in the table (id -1): the caller reads
    // its names and destroys it.
    int Open(const OdString& logicalName, int16_t& id, OdBase*& handle, uint8_t openFlags,
             uint16_t openMode, uint16_t runningMode, OdClassDict* dictionary,
             OdParameterList* parameters);
    // Holds a database exclusively for a maintenance run without opening it: the handle that
    // comes back is connected for serving and closed; the run opens and closes it itself and
    // gives the hold back with Close. -2032 while anyone has the database open.
    int Reserve(const OdString& logicalName, int16_t& id, OdBase*& handle, uint8_t openFlags);
    // One user less for the descriptor of the id. 0, -2031 for an id without a descriptor, or the
    // error of closing the handle of the last user. A dictionary without users stays in the table
    // while open databases still use it, and is closed with the last of them.
    int Close(int16_t id);
    // The open dictionary of that physical name with one user more, null when none: 0.
    int FindDictionary(const OdString& physicalName, OdBase*& handle);
    // One user less for the dictionary of that handle: 0.
    int ReleaseDictionary(OdBase* handle);
    // Users of the descriptor of the id, 0 for an empty or invalid slot.
    uint16_t GetUserCount(int16_t id);
    const OdString& GetServerName() const { return serverName; }

    OdDBMgr(const OdDBMgr&) = delete;
    OdDBMgr& operator=(const OdDBMgr&) = delete;

private:
    int OpenOrReserve(const OdString& logicalName, int16_t& id, OdBase*& handle,
                      uint8_t openFlags, uint16_t openMode, uint16_t runningMode,
                      OdClassDict* dictionary, OdParameterList* parameters, bool reserveOnly);

    // Closes and removes the descriptors without users whose handle nothing else uses.
    void DropUnused();

    OdString serverName;
    std::vector<OdDBdsc*> table;  // slot index = database id; an empty slot holds null
    OdCritSect* section = nullptr;
};

// The database a client object has open, with the server transactions it registered (owned).
class ODREMOTE_EXPORT OdClientDBEntry {
public:
    OdClientDBEntry(int16_t id, OdBase* handle) : id(id), handle(handle) {}
    // Destroys the transactions still listed.
    ~OdClientDBEntry();

    // Drops the transaction's class-level locks and watches and its entries in the database's
    // object descriptors: the latter's result.
    int Clean(OdTransaction* transaction);
    // Cleans and destroys every transaction: the first non-zero result of Clean.
    int CleanAll();

    int16_t GetId() const { return id; }
    OdBase* GetBase() const { return handle; }
    std::vector<OdTransaction*>& Transactions() { return transactions; }

    OdClientDBEntry(const OdClientDBEntry&) = delete;
    OdClientDBEntry& operator=(const OdClientDBEntry&) = delete;

private:
    int16_t id;
    OdBase* handle;
    std::vector<OdTransaction*> transactions;
};

// Aborts and releases the entry's transactions, cleans them and gives the database back to the
// table (the close of a client object, with or without a channel): -2031 when the entry is not
// of that id, else the table's close result. The entry is destroyed and cleared on success.
ODREMOTE_EXPORT int OdCloseClientDB(OdDBMgr* table, OdClientDBEntry*& entry, int16_t id,
                                    int16_t verbose);

// A client object of the server itself, without a channel.
class ODREMOTE_EXPORT OdInternalClient : public OdProcess {
public:
    OdInternalClient(OdDBMgr* table, OdServer* server, uint32_t pid);
    // Closes the entry's database.
    ~OdInternalClient() override;
    const char* GetProcessInfo() override { return "InternalClient"; }
    int RunDoWork() override { return 0; }

    int OpenDB(const char* name, uint16_t openMode);
    int CloseDB(int16_t id);
    OdClientDBEntry* Entry() const { return entry; }

protected:
    OdClientDBEntry* entry = nullptr;
    OdDBMgr* table;
};

// The record of one external backup started from the server console.
class ODREMOTE_EXPORT OdExternalBackupClient : public OdInternalClient {
public:
    OdExternalBackupClient(OdDBMgr* table, OdServer* server, uint32_t pid);
    // Ends a running backup first.
    ~OdExternalBackupClient() override;
    const char* GetProcessInfo() override { return "ExternalBackup"; }

    int BeginBackup(const char* name);
    // -2066 when no backup of that database runs in this record.
    int EndBackup(const char* name);
    int IsBackupRunning(const char* name);
};

// The calling thread's current-process cell: the client record a worker thread serves (null on
// other threads and while the kernel opens or closes a database of the table).
ODREMOTE_EXPORT OdProcess** OdGetCurrentProcess();

// A name a client sent, mapped to its place on the server: it must stay inside the database root
// (`defaultDatabasePath`, else the working directory): an absolute name, "..", or a symbolic link
// that leads out of the root gives -2002.
ODREMOTE_EXPORT int OdConfineClientName(const OdString& name, bool dictionary);
