// The administration object of an open database, as far as it works on the data file alone:
// object-id batches, collect phases, the kind of the file against the kind of the handle, the
// marks of interrupted maintenance, the reorganisation target, the root-level records, and the
// client object manager that keeps the locks and watches of the database's transactions, the
// object manager with the buckets of the database's classes, and the lock and watch requests by
// reference.
//
// OdAdmin keeps what every administration object shares (id batches under critical section 13,
// the collect phase, the flag word taken from the root block); OdLocalAdmin works on the
// database's own files in this process. Opening the dictionary and checking it against the
// database belong to the class dictionary and are not part of these classes yet.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odindexservicelist.h>
#include <odcore/odrootrecords.h>

#include <odbasics/oderror.h>  // OdERR_NOT_IMPLEMENTED, OdERR_OUT_OF_MEMORY
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>

class OdBase;
class OdBucket;
class OdClassDict;
class OdDataFileOwner;
class OdIndexService;
class OdTransactionResource;
class OdLockFileInfo;
class OdMetaPersClass;
class OdMetaType;
class OdMetaTypeHandle;
class OdMgr;
class OdObjectState;
class OdClientId;
class OdLocalBucket;
class OdLockSpec;
class OdObjMgr;
class OdRef;
class OdRootBlock;
struct OdWatchSpec;

// Flags of an administration object (a copy of the root block's flag word).
inline constexpr uint16_t OdADMIN_AUTHORIZATION = 0x0002;   // user authorization enabled
inline constexpr uint16_t OdADMIN_SINGLE_FILE = 0x0004;     // indexes live in the data file
inline constexpr uint16_t OdADMIN_MASTER_DICT = 0x0008;
inline constexpr uint16_t OdADMIN_EVOLVED_READONLY = 0x0020;
inline constexpr uint16_t OdADMIN_DICTIONARY = 0x0040;

// Results of opening a data file.
inline constexpr int OdERR_OPENS_AS_DICTIONARY = -2095;   // a dictionary: open it as one
inline constexpr int OdERR_OPENS_AS_MASTER = -2801;       // a master dictionary: open it as one
inline constexpr int OdERR_OPENS_AS_PLAIN = -2816;        // a plain database: open it as one
inline constexpr int OdERR_REORG_BROKEN_RETRY = -7007;    // reorganisation broken off: open again
inline constexpr int OdERR_REORG_BROKEN = -7008;          // reorganisation broken off: reindex/reorg
inline constexpr int OdERR_REINDEX_BROKEN = -7009;        // reindex broken off: reindex or reorg
inline constexpr int OdERR_UPDATE_BROKEN = -7010;         // update broken off
inline constexpr int OdERR_NO_DATABASE = -2015;          // no database (or no dictionary) to ask

// Running-mode bits of the handle read by the open.
inline constexpr uint16_t OdRUN_MAINTENANCE = 0x0001;
inline constexpr uint16_t OdRUN_FORMAT_CONVERTED = 0x0010;
inline constexpr uint16_t OdRUN_UPDATE = 0x0200;

class ODCORE_EXPORT OdAdmin {
public:
    // base (may be null) supplies the thread manager and the current transaction; the object
    // manager is made with bufferCacheCount spare buffers (see OdMgr).
    explicit OdAdmin(OdBase* base = nullptr, unsigned short bufferCacheCount = 2);
    // Destroys the object manager (closing its buckets).
    virtual ~OdAdmin();
    OdAdmin(const OdAdmin&) = delete;
    OdAdmin& operator=(const OdAdmin&) = delete;

    // The next object id of the database, under critical section 13: the first call after Init
    // fetches a batch of batchSize ids and returns its first; before Init (remaining -1) ids come
    // from memory alone and are never null. A null id when the fetch failed.
    OdObjId GetNextSurr();
    // Sets the next id; the current batch is given up. 0.
    virtual int SetFirstUserSurr(OdObjId& id);
    // Enters (count > 0) or leaves (count <= 0) a collect phase of the modes' low three bits;
    // leaving the last phase calls Sync. 0 or Sync's result; a leave without an enter changes
    // nothing.
    int Collect(unsigned short modes, short count);
    virtual int Sync() { return 0; }
    bool AuthorizationEnabled() const { return (flags & OdADMIN_AUTHORIZATION) != 0; }
    // "%05d.idx" of the class number, "_%05d.idx" in a dictionary.
    void GenIXFileName(const OdClassId& id, OdString& out) const;

    // Reserves count ids: first receives the first. 0 or the storage's error.
    virtual int FetchSurrs(OdObjId& first, short count) = 0;
    virtual bool IsDictionary() const = 0;
    // Makes the bucket of a class and registers it with the object manager (create 1: its index
    // file is prepared and missing indexes made). 0, also when another thread registered the
    // class first (its bucket stays, the new one is destroyed); else the failure, with nothing
    // registered.
    virtual int OpenBucket(OdMetaPersClass* cls, unsigned short create) = 0;

    // The dictionary of the open database (not owned; the database itself when it is a
    // dictionary); null while none is open. The object manager opens buckets with its
    // descriptions.
    OdClassDict* GetDictionary() const { return dictionary; }
    void SetDictionary(OdClassDict* dict) { dictionary = dict; }
    OdMgr* GetObjectManager() const { return objectManager.get(); }
    // The newest description of a class number in the dictionary (application classes, then the
    // dictionary's own), loaded and prepared: 0 with it and its handle; -2015 without dictionary,
    // -2003 for a class number it does not know, or the load's or preparation's error.
    int NewestClassDesc(uint16_t classNumber, OdMetaType*& desc, OdMetaTypeHandle*& handle) const;
    OdBase* GetBase() const { return base; }

    // The lock file of the database of the handle (data file from its logical and physical
    // names): its entries (the caller deletes them), as GetDatabaseLockFileInfo answers.
    static int GetLockFileInfo(OdBase* base, OdLockFileInfo*& info);
    // Removes a lock file left behind by the database of the handle. Refused with -2701 while a
    // recorded holder may still be alive (see OdRemoveLockFileOfEndedHolders); 0, -2031 without
    // data file, -2702 when the file cannot be locked or deleted.
    static int RemoveDatabaseLockFile(OdBase* base);
    // The data file of a handle's database, as its location derives it: 0 or -2031.
    static int DataFileOf(OdBase* base, OdString& dataFile);

    // ---- index services of the database (odadminservices.cpp) ----
    // The named service, loaded on first use. This base: -2999.
    virtual int GetIndexService(const OdString& name, OdIndexService*& service);
    // Collect phases of the index services' sessions. This base: 0.
    virtual int BeginSessionCollect();
    virtual int EndSessionCollect();
    virtual int CancelSessionCollect();
    // Session transactions of the index services. This base: 0.
    virtual int PrepareSessionTransaction(OdTransactionResource* resource);
    virtual int BeginSessionTransaction(OdTransactionResource* resource);
    virtual int CommitSessionTransaction(OdTransactionResource* resource);
    virtual int AbortSessionTransaction(OdTransactionResource* resource);
    virtual int DeleteSessionTransaction(OdTransactionResource* resource);
    // collectModes bit: a session collect of the index services runs.
    static constexpr uint16_t SessionCollectBit = 0x8000;

    OdObjMgr* GetLockManager() const { return lockManager.get(); }
    uint16_t GetFlags() const { return flags; }
    void ClearFlags(uint16_t bits) { flags = static_cast<uint16_t>(flags & ~bits); }
    uint32_t GetFormatVersion() const { return formatVersion; }
    short GetRemaining() const { return remaining; }
    const OdObjId& PeekNextObjId() const { return nextObjId; }

protected:
    void BeginSection(const char* caller) const;
    void EndSection(const char* caller) const;

    OdBase* base = nullptr;  // not owned; null for a file opened without a handle
    int state = 0;           // 2 while open
    OdClassDict* dictionary = nullptr;
    std::unique_ptr<OdMgr> objectManager;
    std::unique_ptr<OdObjMgr> lockManager;
    uint32_t formatVersion = 0;
    OdObjId nextObjId;
    short remaining = -1;  // -1 no batch handling, 0 batch used up
    uint16_t batchSize = 100;
    uint16_t collectModes = 0;
    short collectCount = 0;
    uint16_t flags = 0;
};

class ODCORE_EXPORT OdLocalAdmin : public OdAdmin {
public:
    // owner supplies names, open and running modes and the kind of the handle; base (may be
    // null) the thread manager and the current transaction. Neither is owned.
    OdLocalAdmin(OdDataFileOwner* owner, OdBase* base, unsigned short bufferCacheCount = 2);
    // Does not close the data file: Close comes first.
    ~OdLocalAdmin() override;

    // Opens (create 0) or creates (create 1) the data file at the location flags
    // (OdBaseLocation: 0x1 single file, 0x2 dictionary, 0x8 reorganisation target); a new file
    // takes the given format and type-manager versions. Checks the file's kind against the
    // handle's (-2095, -2801, -2816) and the marks of interrupted maintenance (-7007 once, after
    // which the mark is cleared; -7008, -7009, -7010); a reindex marks the file 0x4000, a
    // reorganisation creates the target "reo" file and marks the source 0x2000, an update marks
    // it 0x8000. A failure sets running-mode bit 0x8000 and closes what was opened, except
    // after -2701 (the database is held by another process).
    int OpenDataFile(unsigned short create, uint16_t location, uint32_t newFormat = 0,
                     uint16_t newTypeMgrVersion = 5);
    // Takes flags, cluster size, record-header length and format from the open file, initialises
    // the object manager's buffer cache with them and starts batch handling (remaining 0). 0.
    int Init();
    // Gives the unused part of the current batch back to the root block; 0.
    int Deinit(OdObjId& next, short unused);
    int FetchSurrs(OdObjId& first, short count) override;
    int SetFirstUserSurr(OdObjId& id) override;
    // Gives back the batch, closes all buckets, the target and the data file; the first non-zero
    // result.
    int Close();
    void GetDiskParms(uint32_t& cluster, uint16_t& header) const {
        cluster = clusterSize;
        header = recordHeaderLength;
    }
    bool IsDictionary() const override;

    // Makes a local bucket on the data file (create 0: its indexes open when first used, or now
    // while a reorganisation or reindex runs; create 1: prepared and made) and registers it.
    // -2015 without an open data file; the bucket's failure otherwise (nothing registered).
    int OpenBucket(OdMetaPersClass* cls, unsigned short create) override;
    // Makes and registers the bucket of a class for an index update: its indexes are opened
    // without creating them, and made when they are missing (-2039, -2031, -2020), unless the
    // class keeps no extent and has no index descriptions. Never on a dictionary (engine
    // assertion). Results as OpenBucket.
    int UpdateBucket(OdMetaPersClass* cls);
    // The bucket of the class named by a served name ("00123.idx", one leading "_" allowed):
    // 0 with it (opened when needed); -2015 without dictionary; the dictionary's error; -2003
    // when the class number names no persistent class.
    int GetServedBucket(const OdString& name, OdBucket*& bucket);

    // Lock and watch by reference: a lock entry (spec, the current transaction, the current
    // user) or watch entry (spec, the current transaction) is placed through the bucket of
    // ref's class (opened when needed) by its object-tree lock; a lock of mode 0x03F7 or a
    // watch of mode 0 is passed as none. 0 or the bucket's or the look-up's error.
    int Lock(OdRef& ref, OdLockSpec* spec);
    int Watch(OdRef& ref, OdWatchSpec* spec);
    // Releases by reference through the lock manager, with the current transaction as owner.
    int Unlock(const OdRef& ref, const OdLockSpec* spec);
    // The state record of ref's object (OdObjMgr::GetObjectInfo without a client).
    int GetObjectInfo(OdRef& ref, OdObjectState* state);
    // The state of the n-th object the lock manager knows (counting from 0, in reference
    // order); with a client whose transaction word is not 0, the n-th object on which that
    // transaction has a client entry. -2005 past the last; else as GetObjectInfo. Section 9.
    int GetObjectInfo(OdObjectState* state, long n, const OdClientId* client);
    int UnsetWatch(const OdRef& ref, const OdWatchSpec* spec);
    // Drops one load registration of the current transaction.
    int ReallyForget(const OdRef& ref);
    // Transactions of a local database run in the handle and the file-transaction layer.
    int Begin(unsigned short) { return OdERR_NOT_IMPLEMENTED; }
    int Commit(unsigned short) { return OdERR_NOT_IMPLEMENTED; }
    int Abort(unsigned short) { return OdERR_NOT_IMPLEMENTED; }

    OdRootBlock* GetRootBlock() const { return rootBlock.get(); }
    OdRootBlock* GetReorgRootBlock() const { return reorgRootBlock.get(); }
    OdRootRecords* GetRecords() const { return records.get(); }
    int GetState() const { return state; }

    // ---- index services (odadminservices.cpp) ----
    // Every operation runs under the database lock its caller holds; the root's module list is
    // used under a process-wide lock of its own.
    //
    // The listed service of that name; else LoadIndexService, the service's database set to this
    // one, the service listed (-5108 when the name is listed already) and, while a session
    // collect runs, BeginTransaction(null) on it (its error is the result). -5109 when no
    // service came.
    int GetIndexService(const OdString& name, OdIndexService*& service) override;
    // A collect visits, in list order while no error occurred, every service with an open
    // session whose CanCollect is true (Begin-, Commit-, AbortTransaction(null); -2999 counts as
    // 0). Only with the configuration's collectIndex (default 1) non-zero, else 0 and no service
    // is called. -2997 for a Begin while a collect runs, an End or Cancel while none does.
    int BeginSessionCollect() override;
    int EndSessionCollect() override;
    int CancelSessionCollect() override;
    // Visit, in list order while no error occurred, every service with an open session whose
    // HasTransactions is true (-2999 counts as 0). The first error.
    int PrepareSessionTransaction(OdTransactionResource* resource) override;
    int BeginSessionTransaction(OdTransactionResource* resource) override;
    int CommitSessionTransaction(OdTransactionResource* resource) override;
    int AbortSessionTransaction(OdTransactionResource* resource) override;
    int DeleteSessionTransaction(OdTransactionResource* resource) override;

    // GetIndexService, then, when its session is closed, OpenSession with (no parameters, this
    // database, the data file's block file when the indexes live in it, mode) and registration
    // with the current transaction resource. 0 also when no service came back; -2099 when the
    // indexes live in the data file and none is open.
    int OpenIndexSession(const OdString& name, OdIndexService*& service, unsigned short mode);
    // Closes the named session (its answer ignored) and deregisters the service from the
    // current transaction resource: that result. -5111 when the name is not listed.
    int CloseIndexSession(const OdString& name);
    // 1 when the named service is listed and its session is open, else 0.
    int IsIndexSessionOpen(const OdString& name) const;
    // Closes, deregisters, unlists and gives back every service, also after a failure: the
    // first error (a refusal of the list stops at once).
    int CloseIndexServices();
    // Flushes every open session (answers ignored): an error of the list access, else 0.
    int FlushIndexServices();
    // The library's module for the name (the root's, or a new one the root loads and keeps) and
    // a new service from it: 0, or -5109 for a name that has no library, a library that does not
    // load or answers no service.
    int LoadIndexService(const OdString& name, OdIndexService*& service);
    // Gives the service back to the module of the name's library: 0, or -5110.
    int UnloadIndexService(const OdString& name, OdIndexService* service);
    // The library of a service name. Only these are ever loaded: "ZIV-Index-Service" (odindex),
    // "verity" (module letter v), "stub" (built in, never loaded), and a name whose configured
    // services/3rdParty/indexes/<name>/loadModule is a plain module part allowed by the program
    // (OdAllowIndexServiceModule). 0, or -5109 for any other name (libraryName then empty).
    static int OdIndexServiceLibraryName(const OdString& name, OdString& libraryName);
    const OdIndexServiceList& GetIndexServices() const { return indexServices; }

    // "%05d_%s", or "_%05d_%s" for a dictionary.
    static void MakeIndexName(unsigned short classNumber, const char* name, int dictionary,
                              OdString& out);
    // Class number of a name made by GenIXFileName (one leading "_" skipped, digits up to ".").
    static void ClassNumberFromServedName(const OdString& name, unsigned long& number);

private:
    // Registers a new bucket with the object manager: 0 (also when the class had one: the new
    // bucket is destroyed then) or the map's failure (destroyed too).
    int RegisterOwnedBucket(OdMetaPersClass* cls, std::unique_ptr<OdLocalBucket> bucket);
    int CheckKind() const;
    int CheckInterruptedMaintenance(uint16_t running);
    int PrepareRewrite(uint16_t location, uint32_t newFormat, uint16_t newTypeMgrVersion);

    OdDataFileOwner* owner;
    std::unique_ptr<OdRootBlock> rootBlock;
    std::unique_ptr<OdRootBlock> reorgRootBlock;
    std::unique_ptr<OdRootRecords> records;
    uint32_t clusterSize = 0;
    uint16_t recordHeaderLength = 0;
    OdIndexServiceList indexServices;
};

// Allows configured index services to load the library of that module part (letters, digits,
// '_' and '-'; the library is "od<part>" from the installation's module directories). 0, or -2002
// for a part that is not a plain name. Process-wide, for the life of the process.
ODCORE_EXPORT int OdAllowIndexServiceModule(const OdString& modulePart);
