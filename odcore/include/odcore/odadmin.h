// The administration object of an open database, as far as it works on the data file alone:
// object-id batches, collect phases, the kind of the file against the kind of the handle, the
// marks of interrupted maintenance, the reorganisation target, the root-level records, and the
// client object manager that keeps the locks and watches of the database's transactions, the
// object manager with the buckets of the database's classes, and the lock and watch requests by
// reference.
//
// OdAdmin keeps what every administration object shares (id batches under critical section 13,
// the collect phase, the flag word taken from the root block); OdLocalAdmin works on the
// database's own files in this process. The dictionary of the database is opened (or the given
// one taken), checked against the database's versions and given back at close (odadmindict.cpp);
// a dictionary named in the root block is found through a replaceable opener (see
// OdSetDictionaryOpener), which finds the dictionaries open in this process.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddblocation.h>
#include <odcore/odindexservicelist.h>
#include <odcore/odrootrecords.h>

#include <odbasics/oderror.h>  // OdERR_NOT_IMPLEMENTED, OdERR_OUT_OF_MEMORY
#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <mutex>

class MemFile;
class OdBase;
class OdParameterList;
class OdBucket;
class BlkAnalyseObj;
class OdCheckIOCallback;
class OdFileInfo;
class OdClassDict;
class OdDataFileOwner;
class OdIndexService;
class OdIndividual;
struct OdClientLogIn;
class OdLogInRegistry;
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
class OdUpdateLogEntry;
struct OdWatchSpec;

// Flags of an administration object (a copy of the root block's flag word).
inline constexpr uint16_t OdADMIN_AUTHORIZATION = 0x0002;   // user authorization enabled
inline constexpr uint16_t OdADMIN_SINGLE_FILE = 0x0004;     // indexes live in the data file
inline constexpr uint16_t OdADMIN_MASTER_DICT = 0x0008;
// The dictionary evolved and the database is open read-only or for maintenance (set by
// CheckVersions). Under authorization the open still logs its user in.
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

// Results of opening the dictionary of a database and of comparing it with the database.
inline constexpr int OdERR_NO_DICTIONARY_NAME = -2075;     // the database names no dictionary
inline constexpr int OdERR_DICT_NOT_FOUND = -2071;         // the dictionary cannot be opened
inline constexpr int OdERR_DICT_EXCLUSIVE = -2072;         // another client holds it exclusively
inline constexpr int OdERR_DICT_OLDER = -2078;             // the dictionary is older: convert
inline constexpr int OdERR_DICT_INCONSISTENT = -2079;      // the dictionary needs a reorganisation
inline constexpr int OdERR_INDEX_VERSION = -2069;          // index definitions changed: update
inline constexpr int OdERR_STRUCTURE_CHANGED = -2068;      // structure changed: full reindex
inline constexpr int OdERR_SUBSCHEMA_NOT_OPENED = -2807;   // a sub-schema cannot be opened
inline constexpr int OdWARN_DICT_EVOLVED_READONLY = 2074;  // dictionary evolved: read-only
inline constexpr int OdWARN_NO_FACTORY_TABLE = 2210;
// Format versions from which data files keep the newer layout.
inline constexpr uint32_t OdFORMAT_CURRENT_LAYOUT = 12;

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
    // Sets the next id, which is the first user object id from now on; the current batch is
    // given up. 0.
    virtual int SetFirstUserSurr(OdObjId& id);
    // Enters (count > 0) or leaves (count <= 0) a collect phase of the modes' low three bits;
    // leaving the last phase calls Sync. 0 or Sync's result; a leave without an enter changes
    // nothing.
    int Collect(unsigned short modes, short count);
    virtual int Sync() { return 0; }
    bool AuthorizationEnabled() const { return (flags & OdADMIN_AUTHORIZATION) != 0; }
    // ---- users: the current user, authorization switch, old password form (oduser_admin.cpp) --
    // The old stored form of password (OdCryptString of its characters, whatever the length),
    // under critical section 3 of the kernel's thread manager. Only for recognising old values.
    static OdString Crypt(const OdString& password);
    // Records the logged-in user of this process: -2304 while authorization is off; else 0.
    // A log-in calls it once the whole log-in has succeeded; id 0 means nobody.
    virtual int SetCurrentUser(const OdString& name, int16_t id);
    // The current user: with authorization off, the "any user" id -3 (name empty) and 0; with it
    // on, the logged-in user's name and id and 0, or id 0 and -2308 while nobody is logged in.
    virtual int GetCurrentUser(OdString& name, int16_t& id) const;
    virtual int GetCurrentUser(int16_t& id) const;
    // Logs the user in with the clear password: a local administration checks it against the
    // stored users (its LogIn below), a client's administration asks its server. -2309 here.
    virtual int LogIn(const OdString& loginName, const OdString& password, OdClientLogIn* client);
    // Switches user authorization on for the database: flag 0x0002 here, in the lock manager
    // and, for a database on its own data file, in the root record (written at once). 0 or the
    // root record's write error (the flag is then off again).
    virtual int SetAuthorizationEnabled();
    // Switches authorization on for users whose stores wait in an open level of resource (not
    // yet on the data file): on here and in the lock manager at once, so that the log-in and the
    // rights of this process follow it, but the root record is written only when resource's
    // outermost level commits; when the level the users were stored in, or one below it, aborts
    // (or the resource ends with it open), the switch is taken back. Without an open level it
    // is SetAuthorizationEnabled. 0 or its error.
    int SetAuthorizationEnabledAfter(const OdTransactionResource* resource);
    // A level of resource ended, committed or not, leaving `level` open: settles a switch that
    // waits on it (see SetAuthorizationEnabledAfter). 0, or the root record's write error (the
    // switch is then taken back). Nothing for another resource or a level above the switch's.
    int TransactionLevelEnded(const OdTransactionResource* resource, int level, bool committed);
    // Whether a switch waits on a transaction's commit.
    bool AuthorizationPending() const { return pendingAuthorization != nullptr; }
    // Forgets the current user (log-out): afterwards nobody is logged in. 0.
    int ClearCurrentUser();

    // "%05d.idx" of the class number, "_%05d.idx" in a dictionary.
    void GenIXFileName(const OdClassId& id, OdString& out) const;

    // Names under which the object is served; empty here. 0.
    virtual int GetName1(OdString& name) {
        name = OdString();
        return 0;
    }
    virtual int GetName2(OdString& name) { return GetName1(name); }
    // Opens or creates the database's data file and its dictionary; closes them again.
    virtual int Open(OdClassDict* dict, unsigned short create, OdBaseLocation location) = 0;
    virtual int Close() = 0;
    virtual int UpdateBucket(OdMetaPersClass* cls) = 0;
    virtual int LinkDictionary() = 0;
    virtual int Init() = 0;
    virtual int Deinit(OdObjId& next, short unused) = 0;
    // Locks, watches and their release by reference.
    virtual int ReallyForget(const OdRef& ref) = 0;
    virtual int Lock(OdRef& ref, OdLockSpec* spec) = 0;
    virtual int Unlock(const OdRef& ref, const OdLockSpec* spec) = 0;
    virtual int Watch(OdRef& ref, OdWatchSpec* spec) = 0;
    virtual int UnsetWatch(const OdRef& ref, const OdWatchSpec* spec) = 0;
    virtual int GetObjectInfo(OdRef& ref, OdObjectState* state) = 0;
    virtual int GetObjectInfo(OdObjectState* state, long n, const OdClientId* client) = 0;
    // The database a workspace was made from and the time of that.
    virtual int GetParentBase(OdString& name, OdDateTime& time) = 0;
    virtual int SetParentBase(OdString& name, OdDateTime& time) = 0;
    // Transactions of the administration object (a remote one forwards them).
    virtual int Begin(unsigned short mode) = 0;
    virtual int Commit(unsigned short mode) = 0;
    virtual int Abort(unsigned short mode) = 0;
    virtual int Prepare(unsigned short mode) = 0;
    virtual int CheckPoint(unsigned short mode) = 0;
    virtual int BeginModify(unsigned short mode) = 0;
    virtual int CommitModify(unsigned short mode) = 0;
    virtual int AbortModify(unsigned short mode) = 0;
    // The data file's format version, a second version (0 locally) and its date (zero locally).
    void GetDBVersion(unsigned long& format, unsigned long& second, OdDate& date) const {
        format = formatVersion;
        second = secondVersion;
        date = versionDate;
    }

    // ---- the dictionary of the database (odadmindict.cpp) ----
    // Takes the given dictionary (it must be open; a dictionary other than the database itself
    // gains a link) or, with dict null, opens the one the root block names: resolved against
    // the database's directory, found through the dictionary opener, then checked
    // (CheckVersions). -2075 when the database names no dictionary; a failed open gives its
    // code through MapOpenDictionaryErrorCodes. The handle (when there is one) receives the
    // dictionary's names and date. On a negative result the dictionary is given back and the
    // field stays unset; otherwise the field is dict. 0, the warning 2074, or the error.
    virtual int OpenDictionary(OdClassDict*& dict);
    // Gives back the dictionary OpenDictionary took (not the database itself, nor one set with
    // SetDictionary) and clears the field. 0 or the give-back's error.
    virtual int CloseDictionary();
    // Opens a sub-schema of the master dictionary this database is: -2807 when it is no master
    // dictionary, -2002 when dict is not null, -2075 for an empty name, -2801 when the
    // sub-schema is itself a master dictionary; a failed open gives its mapped code. The
    // dictionary field does not change.
    virtual int OpenSubSchema(OdClassDict*& dict, const OdString& name);
    // Compares the database with the open dictionary dict: the recorded dictionary state
    // (ExamineRevLog of the dictionary's administration object; -2074 under a maintenance
    // running mode sets flag 0x20 and answers 0, under open mode 1 the warning 2074), the
    // type-manager versions (-2038 database older, -2078 dictionary older), the data-file
    // formats, and the index versions (-2069; 0 under running-mode bits 0x43). Type-manager and
    // format conflicts set running-mode bit 0x8000. -2015 when dict has no administration
    // object.
    int CheckVersions(OdClassDict* dict);
    // The public code of a failed dictionary open: -2032 -> -2072, -2038 -> -2078,
    // -2039 -> -2079, 2210 -> 0, the codes the caller must see unchanged, any other -> -2071.
    static int MapOpenDictionaryErrorCodes(int code);
    // The server of the dictionary: the database's server (name unchanged without a handle).
    virtual int GetDictionaryServer(OdString& server);
    // Gives the database back to the kernel root's registry: its remaining link count, or 0
    // without a handle or kernel.
    virtual int CloseBase();

    // ---- root-level records and versions, filled in by the local object ----
    virtual int GetDBDictionary(OdString& name, OdString& server, OdDateTime& date) = 0;
    virtual int SetDBDictionary(const OdString& name, const OdString& server,
                                const OdDateTime& date) = 0;
    virtual uint16_t GetTypeMgrVersion() const = 0;
    // 1 with the recorded dictionary state, 0 (info unchanged) when there is none.
    virtual int GetDictVersInfo(OdDictVersInfo& info) = 0;
    virtual int SetDictVersInfo(const OdDictVersInfo& info) = 0;
    virtual int ExamineRevLog(OdDictVersInfo& want) = 0;
    virtual int GetCreationTime(OdDateTime& time) = 0;
    virtual int GetModifyTime(OdDateTime& time) = 0;
    virtual int GetVersions(unsigned short& structure, unsigned short& index,
                            unsigned short& revision) = 0;
    virtual int SetVersions(unsigned short structure, unsigned short index,
                            unsigned short revision, OdRevisionLog* rev, OdUpdateLogs* upd) = 0;
    virtual int GetRevision(unsigned short fromRevision, OdRevisionLogs& revs,
                            OdUpdateLogs& upds) = 0;
    virtual int StoreRawMemFile(MemFile* mf, unsigned short slot) = 0;
    virtual int LoadRawMemFile(MemFile* mf, unsigned short slot) = 0;
    // The stored record of the directory of databases, given whole (reserve included) and read
    // back into record (an empty record when none was stored), then lock mode applied as by
    // LockBaseDirectory. This base keeps no records: -2999.
    virtual int StoreBaseDirectory(MemFile* record, unsigned short lockMode);
    virtual int LoadBaseDirectory(MemFile* record, unsigned short lockMode);
    // The directory record's lock: 0x1014 takes it (again for its holder), 0x3F7 releases it
    // (also when not held); 0, -2202 while another holder has it, -2002 for any other mode. This
    // base keeps no records: -2999.
    virtual int LockBaseDirectory(unsigned short lockMode);
    // Bytes at the start of every raw record that the storage keeps for itself.
    virtual uint16_t RecordHeaderReserve() { return 0; }
    // Creates a database for the dictionary this database is.
    virtual int CreateDatabase(const OdString& name, const OdString& dictName,
                               const OdString& dictServer, OdParameterList* parameters) = 0;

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
    // The named service, loaded on first use. This base: no service, 0.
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

    // Set for the duration of a reorganisation of this database: while it runs, a key that the
    // extent index holds already counts as entered. One flag per database.
    void SetReorganisationRunning(bool running) { reorganisationRunning.store(running); }
    bool IsReorganisationRunning() const { return reorganisationRunning.load(); }
    // The running mode of the database's handle; this base: 0.
    virtual uint16_t GetRunningMode() const { return 0; }

    OdObjMgr* GetLockManager() const { return lockManager.get(); }
    uint16_t GetFlags() const { return flags; }
    void ClearFlags(uint16_t bits) { flags = static_cast<uint16_t>(flags & ~bits); }
    uint32_t GetFormatVersion() const { return formatVersion; }
    short GetRemaining() const { return remaining; }
    const OdObjId& PeekNextObjId() const { return nextObjId; }
    // The state word: 2 while open; a dictionary sets 3 when it unloads its classes.
    int GetAdminState() const { return state; }
    void SetAdminState(int value) { state = value; }

    // ---- maintenance: file statistics (src/storage/odfileinfo.cpp) ----
    // Fills the data file's record (the index file's is accepted and not used). This base keeps
    // no data file: -2999.
    virtual int DatabaseFileInfo(OdFileInfo* dataInfo, OdFileInfo* indexInfo);

    // ---- the first user object id (odadmin.cpp) ----
    // The first object id handed to a user object of this database: ids below it (by high
    // word, then low word) were taken over from elsewhere (in a workspace, its parent's
    // objects). SetFirstUserSurr sets it; an open derives it from the database's ids: in a
    // workspace (bit 15 of the high word) the high word's level marks (bits 8 to 15) with low
    // word 0, elsewhere the null id, below which no id lies. Under critical section 13.
    OdObjId GetFirstUserSurr() const;
    bool IsBelowFirstUserSurr(const OdObjId& id) const;

protected:
    void BeginSection(const char* caller) const;
    void EndSection(const char* caller) const;
    // The database's running-mode and open-mode words; the base has none (0, no change).
    virtual uint16_t RunningMode() const { return 0; }
    virtual void AddRunningMode(uint16_t) {}
    virtual uint16_t OpenMode() const { return 0; }
    // The database's physical name, against which a dictionary path is resolved.
    virtual OdString PhysicalName() const;
    // Records dict's names and the date in the handle, when there is one.
    void RecordDictionaryNames(OdClassDict* dict, const OdDateTime& date) const;
    // Takes a switch that was not committed back: off here and in the lock manager, nobody
    // logged in.
    virtual void WithdrawAuthorization();

    OdBase* base = nullptr;  // not owned; null for a file opened without a handle
    int state = 0;           // 2 while open
    OdClassDict* dictionary = nullptr;
    std::unique_ptr<OdMgr> objectManager;
    std::unique_ptr<OdObjMgr> lockManager;
    uint32_t formatVersion = 0;
    uint32_t secondVersion = 0;
    OdDate versionDate = OdDate(0, 0, 0);
    OdObjId nextObjId;
    short remaining = -1;  // -1 no batch handling, 0 batch used up
    OdObjId firstUserSurr;  // the first user object id (see GetFirstUserSurr)
    uint16_t batchSize = 100;
    uint16_t collectModes = 0;
    short collectCount = 0;
    uint16_t flags = 0;
    std::atomic<bool> reorganisationRunning{false};
    bool dictionaryTaken = false;  // OpenDictionary took a link that CloseDictionary gives back
    // The logged-in user (oduser_admin.cpp): -3 "any user" until someone logs in.
    mutable std::mutex userSection;  // guards the two below
    OdString currentUserName;
    int16_t currentUserId = -3;
    // The resource whose commit the authorization switch waits for (compared, never used).
    const OdTransactionResource* pendingAuthorization = nullptr;
    int pendingAuthorizationLevel = 0;  // the level its users are stored in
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
    // it 0x8000. Under authorization none of these runs on a handle that carries no checked user
    // (OdCarriedUser): -2309, nothing marked. A failure sets running-mode bit 0x8000 and closes
    // what was opened, except after -2701 (the database is held by another process).
    int OpenDataFile(unsigned short create, uint16_t location, uint32_t newFormat = 0,
                     uint16_t newTypeMgrVersion = 5);
    // Opens (create 0) or creates (create 1) the data file as OpenDataFile does, then the
    // dictionary (OpenDictionary with dict) before the marks of interrupted maintenance are
    // read. A new file takes the format and type-manager versions of dict's administration
    // object when dict is given (and is not the database itself), else 0 and 5. location
    // carries the flags of OdBaseLocation. A failure sets running-mode bit 0x8000 and closes
    // what was opened (the dictionary included), except after -2701. 0, a warning of the
    // dictionary check (2074), or the error.
    int Open(OdClassDict* dict, unsigned short create, OdBaseLocation location) override;
    // Takes flags, cluster size, record-header length and format from the open file, initialises
    // the object manager's buffer cache with them and starts batch handling (remaining 0). 0.
    int Init() override;
    // Gives the unused part of the current batch back to the root block; 0.
    int Deinit(OdObjId& next, short unused) override;
    int FetchSurrs(OdObjId& first, short count) override;
    int SetFirstUserSurr(OdObjId& id) override;
    // Gives back the batch and the dictionary, closes all buckets, the index services, the
    // target and the data file; the first non-zero result.
    int Close() override;
    void GetDiskParms(uint32_t& cluster, uint16_t& header) const {
        cluster = clusterSize;
        header = recordHeaderLength;
    }
    bool IsDictionary() const override;
    // The owner's running mode (0 without owner).
    uint16_t GetRunningMode() const override;

    // ---- root-level records and versions ----
    // The dictionary named in the root block: name, server and the creation time of its state.
    int GetDBDictionary(OdString& name, OdString& server, OdDateTime& date) override;
    // Records them and writes the root record: 0, -2015 without an open file, or the write's
    // error.
    int SetDBDictionary(const OdString& name, const OdString& server,
                        const OdDateTime& date) override;
    // The type-manager version of the data file (5 while none is open).
    uint16_t GetTypeMgrVersion() const override;
    int GetDictVersInfo(OdDictVersInfo& info) override;
    // Records the dictionary state and writes the root record: 0, -2015, or the write's error.
    int SetDictVersInfo(const OdDictVersInfo& info) override;
    // See OdRootRecords::ExamineRevLog; -2015 without an open file.
    int ExamineRevLog(OdDictVersInfo& want) override;
    int GetCreationTime(OdDateTime& time) override;
    int GetModifyTime(OdDateTime& time) override;
    // The parent database's name and time; setting them writes the root record (0, -2015, or the
    // write's error, the root block keeping the old values then).
    int GetParentBase(OdString& name, OdDateTime& time) override;
    int SetParentBase(OdString& name, OdDateTime& time) override;
    // The three words of the recorded state (structure, index, revision); 0, or -2015.
    int GetVersions(unsigned short& structure, unsigned short& index,
                    unsigned short& revision) override;
    // OdRootRecords::SetVersions; a plain database takes its dictionary's current state.
    int SetVersions(unsigned short structure, unsigned short index, unsigned short revision,
                    OdRevisionLog* rev, OdUpdateLogs* upd) override;
    int GetRevision(unsigned short fromRevision, OdRevisionLogs& revs,
                    OdUpdateLogs& upds) override;
    // The directory record of slot 1: -2015 without an open file, the write's or read's error
    // (the lock unchanged then).
    int StoreBaseDirectory(MemFile* record, unsigned short lockMode) override;
    int LoadBaseDirectory(MemFile* record, unsigned short lockMode) override;
    uint16_t RecordHeaderReserve() override;
    // The holder is this administration object. The data file admits one writing open at a
    // time (its sharing lock), so no other holder can reach the record while this one writes.
    int LockBaseDirectory(unsigned short lockMode) override;
    bool BaseDirectoryLocked() const { return baseDirectoryLocked; }
    // Records of slots 3 and 5 (OdRootRecords); -2015 without an open file.
    int StoreRawMemFile(MemFile* mf, unsigned short slot) override;
    int LoadRawMemFile(MemFile* mf, unsigned short slot) override;
    // Creates, for the dictionary this database is (engine assertion otherwise), the plain
    // database of that logical name in this process (its physical name from the configuration's
    // databases/<name>/name, else the name), records in it dictName, dictServer, the
    // dictionary's creation time and the dictionary's three version words, and closes it.
    // -2008 while this database's dictionary is not open; the creation's error otherwise (a
    // file that was made is then removed again). The parameters are not used by the local
    // creation.
    int CreateDatabase(const OdString& name, const OdString& dictName,
                       const OdString& dictServer, OdParameterList* parameters) override;

    // Makes a local bucket on the data file (create 0: its indexes open when first used, or now
    // while a reorganisation or reindex runs; create 1: prepared and made) and registers it.
    // -2015 without an open data file; the bucket's failure otherwise (nothing registered).
    int OpenBucket(OdMetaPersClass* cls, unsigned short create) override;
    // Makes and registers the bucket of a class for an index update: its indexes are opened
    // without creating them, and made when they are missing (-2039, -2031, -2020), unless the
    // class keeps no extent and has no index descriptions. Never on a dictionary (engine
    // assertion). Results as OpenBucket.
    int UpdateBucket(OdMetaPersClass* cls) override;
    // The bucket of the class named by a served name ("00123.idx", one leading "_" allowed):
    // 0 with it (opened when needed); -2015 without dictionary; the dictionary's error; -2003
    // when the class number names no persistent class.
    int GetServedBucket(const OdString& name, OdBucket*& bucket);

    // Lock and watch by reference: a lock entry (spec, the current transaction, the current
    // user) or watch entry (spec, the current transaction) is placed through the bucket of
    // ref's class (opened when needed) by its object-tree lock; a lock of mode 0x03F7 or a
    // watch of mode 0 is passed as none. 0 or the bucket's or the look-up's error.
    int Lock(OdRef& ref, OdLockSpec* spec) override;
    int Watch(OdRef& ref, OdWatchSpec* spec) override;
    // Releases by reference through the lock manager, with the current transaction as owner.
    int Unlock(const OdRef& ref, const OdLockSpec* spec) override;
    // The state record of ref's object (OdObjMgr::GetObjectInfo without a client).
    int GetObjectInfo(OdRef& ref, OdObjectState* state) override;
    // The state of the n-th object the lock manager knows (counting from 0, in reference
    // order); with a client whose transaction word is not 0, the n-th object on which that
    // transaction has a client entry. -2005 past the last; else as GetObjectInfo. Section 9.
    int GetObjectInfo(OdObjectState* state, long n, const OdClientId* client) override;
    int UnsetWatch(const OdRef& ref, const OdWatchSpec* spec) override;
    // Drops one load registration of the current transaction.
    int ReallyForget(const OdRef& ref) override;
    // Transactions of a local database run in the handle and the file-transaction layer.
    int Begin(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int Commit(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int Abort(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int Prepare(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int CheckPoint(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int BeginModify(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int CommitModify(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int AbortModify(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    // The dictionary's descriptions link when first used: 0.
    int LinkDictionary() override { return 0; }
    // Sets the authorization flag of the root record as well (see OdAdmin).
    int SetAuthorizationEnabled() override;

protected:
    // Also ends the log-in of this process with its rights records.
    void WithdrawAuthorization() override;

public:

    // ---- maintenance workers (src/storage/odcheck.cpp, oddefrag.cpp, odfileinfo.cpp,
    // odmaintreport.cpp) ----
    // The report channel of every maintenance worker: an information note (text, an empty
    // second text, code) through the database's exception object. Nothing without a database.
    void ReportInfo(const char* text, long code);
    // The area listing of a check: legend, heading, one line per area whose type flags share a
    // bit with selectMask (0x10000000 added when it has 0x80000000), then the four conflict
    // totals; every text to the report channel (code 0) and, with a log, into it.
    void ReportAnalysis(BlkAnalyseObj* areas, unsigned long selectMask, FILE* log);
    // Examines every object record of the open data file (flags OdCHECK_*; the callback is
    // passed along unused), reports findings and totals, keeps the "adminLogFile" log and, with
    // OdCHECK_REPAIR, deletes the records judged fixable. 0 when the walk ended on a sound
    // record; -2000 when cancelled through the progress report; the read or look-up error of the
    // last record; the analysis' or the extent bucket's error. The caller opened the database
    // (read-only, or exclusively for a repair).
    int DatabaseCheck(unsigned long flags, OdCheckIOCallback* callback);
    // Free-store work on the data file (mode bits 0x01 convert an old free store, 0x02 merge,
    // 0x04 compress; 0x10, 0x20, 0x40 alone suppress the statistics), with the cache size
    // "adminCacheSize" (kilobytes, default 128), then the cluster statistics. 0 or the first
    // failing operation's code.
    int Defragment(unsigned long mode);
    // The data file's status into dataInfo (six words; the nine extended ones as well when its
    // record type is 2). 0, or the status call's error; 0 and nothing filled without a data file
    // or record.
    int DatabaseFileInfo(OdFileInfo* dataInfo, OdFileInfo* indexInfo) override;
    uint16_t GetRecordHeaderLength() const { return recordHeaderLength; }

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

    // ---- log-in, log-out and rights loading (odlogin.cpp; see odauth.h) ----
    // Logs a user in: the individual of that login name is looked up (in a privileged scope of
    // this call only), the clear password verified against its stored verifier, the client's
    // earlier rights records removed, the rights of the individual and its groups attached to
    // the buckets, and the user recorded (client null: this process's current user; else the
    // client's). Nothing is recorded and no rights are kept unless every step succeeds. The
    // password buffer is cleared before return. Locally: -2307 unknown name, -2302 two
    // individuals with the name, -2301 wrong password; for a client all three answer -2309, as
    // does an attempt during the delay that repeated failures of the name impose (see
    // OdSetLogInClock), and a client log-in against a stored value of the old form (which
    // admits only a local log-in with the clear password and is then replaced by a verifier,
    // OdUpgradeLegacyPassword).
    int LogIn(const OdString& loginName, OdString& password, OdClientLogIn* client);
    // The same with a copy of the password, which is cleared.
    int LogIn(const OdString& loginName, const OdString& password,
              OdClientLogIn* client) override;
    // Ends the log-in of client (null: this process): its rights records go, the user is
    // nobody (0) again. 0, or -2308 when nobody was logged in.
    int LogOut(OdClientLogIn* client);
    // Collects the rights of individual and its groups and attaches them for clientKey.
    int LoadRights(OdIndividual* individual, uint32_t clientKey);
    // Changed rights or memberships: every logged-in client's records are removed; each
    // client's rights are collected again when next asked.
    void InvalidateRights();
    OdLogInRegistry* GetLogIns() const { return logIns.get(); }

private:
    std::shared_ptr<OdLogInRegistry> logIns;

public:

    // "%05d_%s", or "_%05d_%s" for a dictionary.
    static void MakeIndexName(unsigned short classNumber, const char* name, int dictionary,
                              OdString& out);
    // Class number of a name made by GenIXFileName (one leading "_" skipped, digits up to ".").
    static void ClassNumberFromServedName(const OdString& name, unsigned long& number);

    // ---- reorganisation, reindex and index update (odreorg*.cpp, odupdateindex*.cpp) ----
    // The run of a reorganisation (running mode 0x2) or a reindex (0x42): without bit 0x2 0 and
    // nothing done, with bit 0x200 -2997. A full run copies every record of the data file into
    // the reorganisation file made by the open ("reo"), then rebuilds from the copy; an index-only
    // run rebuilds in place. The extents and indexes of the destination are rebuilt by writing
    // every object back through its class's bucket; objects that cannot be described, read or
    // written are reported and (full run) dropped. -2038 for a source of format 4 or lower (no
    // object copied), -2000 on a cancel, the first fatal code (disk full, a missing index
    // service, -313), or the error of an unreadable record. The data file itself is never
    // replaced here: see GetReorgFileNames.
    int Reorg();
    // Reorg under the reindex running mode (0x43, set by the caller before the open).
    int ReIndex();
    // The data file and the reorganisation file of a full run, and the root flag word masked
    // with 0x0004: 0; -2998 (arguments untouched) when the database has no reorganisation file.
    // The caller closes the database and then moves the reorganisation file over the data file
    // with one rename (OdReplaceByReorgFile), or deletes it when the run failed.
    int GetReorgFileNames(OdString& dataFile, OdString& reorgFile,
                          unsigned short& indexesInDataFile);
    // The index update (running mode 0x200; without it 0): compares the database's version words
    // with the dictionary's; when revision and indexVersion both equal the dictionary's only the
    // update mark (root flag 0x8000) is cleared; otherwise the revision and update logs the
    // database has not seen are read (-2097 when they are missing or incomplete, -2068 when a
    // revision changed the structure), the extents and indexes they name are dropped, marked and
    // rebuilt for every object of the affected classes, and the database takes the dictionary's
    // revision and indexVersion. The dictionary's words are never written. An object that a new
    // unique index refuses is deleted and counted.
    int UpdateIndex();
    // Marks, for one update log entry, cls's extent or named index (when cls is the entry's
    // class) and flags cls and, recursively, its derived classes as affected. 0 or the first
    // error (the bucket's, -2020 for an index the class does not have).
    int MarkIndexUpdate(OdMetaPersClass* cls, const OdUpdateLogEntry& entry);

    // ---- the generation time of a dictionary made from compiled class descriptions
    // (odadmincreation.cpp) ----
    // Replaces the creation time and writes the root record: 0, -2015 without an open file, or
    // the write's error (the old time is kept then).
    int SetCreationTime(const OdDateTime& time);
protected:
    uint16_t RunningMode() const override;
    void AddRunningMode(uint16_t bits) override;
    uint16_t OpenMode() const override;
    OdString PhysicalName() const override;

private:
    // The open of OpenDataFile and Open; withDictionary runs the dictionary step with dict.
    int OpenFile(unsigned short create, uint16_t location, uint32_t newFormat,
                 uint16_t newTypeMgrVersion, bool withDictionary, OdClassDict* dict);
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
    bool baseDirectoryLocked = false;
};

// Allows configured index services to load the library of that module part (letters, digits,
// '_' and '-'; the library is "od<part>" from the installation's module directories). 0, or -2002
// for a part that is not a plain name. Process-wide, for the life of the process.
ODCORE_EXPORT int OdAllowIndexServiceModule(const OdString& modulePart);

// Finds or opens the dictionary a database names. open receives the server, the recorded name
// (completed: "." is the database itself), the name resolved against the database's directory
// and the factory-mode word; it answers a positive link count or 0 with dict, or an error (dict
// unchanged), and every success takes a link that giveBack returns (the links left; 0 when the
// last went). The default finds a dictionary open in this process, listed in the kernel root
// under the name or with the path as its physical name (-2031 when there is none).
struct OdDictionaryOpener {
    int (*open)(const OdString& server, const OdString& name, const OdString& path,
                unsigned short factories, OdClassDict*& dict);
    int (*giveBack)(OdClassDict* dict);
};
// Installs an opener (one with a null member restores the default); the previous one.
ODCORE_EXPORT OdDictionaryOpener OdSetDictionaryOpener(const OdDictionaryOpener& opener);
