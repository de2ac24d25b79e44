// The database handle: connects to a server (the storage engine in this process, or a database
// server reached through the communication library loaded at run time) and gives access to
// everything that belongs to its database. This part holds the handle's data, its states, the
// connection and the mapping of storage-layer codes to public codes.
#pragma once

#include <odcore/odbasedirectory.h>
#include <odcore/odcore_export.h>

#include <odcore/odnote.h>
#include <odcore/odregistry.h>
#include <odcore/odsortedlist.h>

#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdAdmin;
class OdLocalAdmin;
class OdTransaction;
class TransactionManager;
class OdBaseConnection;
class OdConnectionFactory;
class OdExcept;
class OdExcMgr;
class OdComRegMgr;
class OdDataFileOwner;
class OdTypeMgr;
class OdThreadMgr;
class OdClassDict;
class OdRoot;
class OdTransactionResource;
class OdLockSpec;
struct OdWatchSpec;
class OdMgr;
class OdObject;
class OdParameterList;
struct OdTransProps;
class OdObjectState;  // object-state records
class OdCheckIOCallback;  // maintenance
class OdFileInfo;
class OdConfigStore;
class OdMaintWorker;
class OdLockFileInfo;  // child databases and database information
class OdWorkspace;  // workspaces
class OdRef;
class OdBaseLocation;

// States of a handle (3 only marks a free entry of the registry of open databases).
enum OdBaseState : int {
    OdINITIALIZED = 0,
    OdCONNECTED = 1,
    OdOPENED = 2,
    OdDELETED = 3,
};

// Communication modes.
enum OdCommMode : int {
    OdCM_LOCAL = 1,   // the database is opened in this process
    OdCM_SERVER = 2,  // the handle lives in a database server and serves a remote client
    OdCM_CLIENT = 3,  // the database is reached through the connection
};

// Where a database is created for a dictionary: in this process, or (any other value) on the
// server the dictionary works through.
enum OdCreateLocation : int {
    OdCREATE_LOCAL = 0,
    OdCREATE_ON_SERVER = 1,
};

// Result codes of the handle.
inline constexpr int OdERR_ALREADY_OPENED = -2007;      // "database is already opened"
inline constexpr int OdERR_NOT_OPENED = -2008;
inline constexpr int OdERR_ALREADY_CONNECTED = -2009;   // "connection to server is already established"
inline constexpr int OdERR_NOT_CONNECTED = -2010;       // "connection to server is not established"
inline constexpr int OdERR_NOT_CLOSED = -2011;          // "connection to database is not closed"
inline constexpr int OdERR_COMM_STATUS = -2502;         // "invalid communication status"
inline constexpr int OdERR_LOGIN_FAILED = -2309;        // "login of user failed"
inline constexpr int OdWARN_LOGIN_REQUIRED = 2308;      // "login required"
// How often Open asks the user-name function before it gives up with -2309, unless the
// setting "loginAttempts" says otherwise.
inline constexpr int OdLOGIN_ATTEMPTS = 5;
// "attempt to nest shadow and batch transactions together"
inline constexpr int OdERR_NESTED_BATCH_IN_SHADOW = -4010;
// "the properties for the nested transaction are different from the parent level are were ignored"
inline constexpr int OdWARN_NESTED_PROPS_IGNORED = 9001;

class ODCORE_EXPORT OdBase {
public:
    // An unconnected handle with its type manager (format 5), exception manager and thread
    // manager.
    OdBase();
    // Disconnects (closing an open database first), then destroys what the handle made.
    virtual ~OdBase();

    // 0, or -2063 without a kernel, -2009 when connected, -2007 when open, or the error of
    // loading the communication library or of the connection.
    virtual int Connect(const OdString& server);
    // 0, or -2010 when the handle is not connected. Closes an open database first.
    virtual int DisConnect();
    // A database server's handle: under the writer lock, takes the server name, the connection
    // factory (owned from now on; the handle keeps one it already has and destroys the one given)
    // and the factory's exception object, and becomes a connected handle of kind served (2).
    // 0, -2009 when connected, -2007 when open, -2002 without any factory.
    int PrepareServe(const OdString& serverName, OdConnectionFactory* factory);
    // Ends PrepareServe: the handle is unconnected again without exception object and factory.
    // 0, -2011 while the database is open, -2010 when it is not connected.
    int TerminateServe();
    // Opens the database of that logical name (a "?" part is kept in the logical name and the
    // settings section but never reaches the file name) under the writer lock, with no current
    // transaction and no action callback running meanwhile (both are back afterwards). Makes a
    // fresh own transaction, opens the indexes of the root class and, when the server asks for it
    // or authorization is on, logs in through the root's user-name function (at most
    // OdLOGIN_ATTEMPTS asks, with the installed back-off between refusals), then loads the
    // directory of databases. 0, 2308 (a server-side handle that needs a login), a positive
    // warning of the storage manager, or an error: -2063 without a kernel, -2010 unconnected,
    // -2007 open already, -2309 when the login gives up, or the error of a step. Any failure
    // leaves the handle connected, unlisted and without administration object.
    virtual int Open(const OdString& logicalName, unsigned short openMode, OdClassDict* dictionary,
                     unsigned short factories);
    // Makes a new database (parameters: "OneFileDatabase" = "1" for a single file) and opens
    // it with its root-class and user indexes and an empty directory. The third argument has no
    // effect. 0 or an error; a failure after the files were made leaves the handle connected.
    virtual int Create(const OdString& logicalName, unsigned short openMode, unsigned short unused,
                       OdParameterList* parameters);
    // ---- conversion (src/storage/odmaint.cpp) ----
    // Converts the database of that logical name, not open in this handle, to dictionary's
    // current state: the database is opened exclusively (open mode 4) with the dictionary, the
    // factory word flags and the running-mode bits of a conversion (0x801, with 0x48 and 0x3
    // when the parameter "convert2newestTypemanagerVersion" is set: the storage manager converts
    // the files in the open), one object id is drawn, and it is closed again. Progress
    // callbacks do not run during the open. With authorization on, only an administrator converts
    // (-2310). A conversion to the newest type manager reindexes the open database
    // (OdLocalAdmin::ReIndex); when the open refused the reindex (-2603) the reorganised file
    // replaces the data file. Through a server the request is forwarded (ConvertDatabase).
    // 0 or the first error (-2063 without a kernel), mapped to the public codes.
    virtual int Convert(const OdString& logicalName, OdClassDict* dictionary, unsigned short flags,
                        OdParameterList* parameters);
    // Ends the use of the open database: -2008 when none is open. Closes the administration
    // object, deregisters and destroys every transaction resource (last first), drops the file
    // transaction manager; the handle leaves the registry of open databases and is connected
    // again. 0 or the first error of the administration object. The transactions are left
    // outside the writer lock (a transaction's section comes before a database's lock); a second
    // Close meanwhile answers -2008.
    virtual int Close();
    // The open worker of Open and Create (no lock of its own): reads the settings, maps the name,
    // replays a recovery file left by an interrupted write, makes the administration object and
    // opens the data file and dictionary, lists the handle. 0 or an error; a failure leaves the
    // handle connected with neither administration object nor transaction manager.
    int _Open(const OdString& name, unsigned short openMode, unsigned short create,
              OdClassDict* dictionary, OdParameterList* parameters);
    // Opens (create 0) or creates (create 1) the index file of the root class, and on create the
    // one of the user class; with create, or while a rewrite runs, and createAllIndexes set, the
    // storage of every class instead. The last result.
    virtual int OpenIndexes(const char* unused, unsigned short create);
    // The createAllIndexes setting of [databases/<logical name>], else of the root section
    // (default true).
    static bool GetCreateAllIndexes(const OdString& logicalName);

    // The pause between two refused log-ins of an open (attempt counts from 1); tests install
    // one that does not sleep. Returns the previous one; null restores the default.
    using LogInBackOff = void (*)(int attempt);
    static LogInBackOff SetLogInBackOff(LogInBackOff backOff);

    int GetState() const { return state; }
    int GetLastBaseError() const { return lastBaseError; }
    const OdString& GetServer() const { return server; }
    const OdString& GetPhysicalServer() const { return physicalServer; }
    const OdString& GetDbName() const { return dbName; }
    const OdString& GetLogicalName() const { return logicalName; }
    const OdString& GetPhysicalName() const { return physicalName; }
    int SetClientName(const OdString& name);
    const OdString& GetClientName() const { return clientName; }
    const OdClientId& GetClientId() const { return clientId; }
    int GetCommMode() const { return commMode; }
    uint16_t GetOpenMode() const { return openMode; }
    uint16_t GetRunningMode() const { return runningMode; }
    // The running-mode bits a database server opens a handle with for its client.
    void SetRunningMode(uint16_t mode) { runningMode = mode; }
    // Whether the database is open read-only without its index file (OdRUN_NO_INDEX_FILE).
    bool OpenWithoutIndexFile() const;
    int16_t GetDBid() const { return dbId; }
    void SetDBid(int16_t id) { dbId = id; }
    void SetPhysicalName(const OdString& name) { physicalName = name; }
    const OdString& GetLogicalDictName() const { return logicalDictName; }
    const OdString& GetDictName() const { return dictName; }
    const OdString& GetPhysicalDictName() const { return physicalDictName; }
    void SetBeTypeSafe(unsigned short value) { beTypeSafe = value != 0 ? 1 : 0; }
    uint16_t GetWithFactories() const { return withFactories; }
    OdAdmin* GetAdmin() const { return admin; }
    OdConnectionFactory* GetConnectionFactory() const { return connectionFactory; }
    OdBaseConnection* GetCommunication() const { return connection; }
    // "ODAX", or what the connection factory names.
    void GetStorageType(OdString& type) const;
    // The object id the database hands out next (one batch is drawn first when none is, the
    // drawn id stays unused): 0. Needs an open database.
    int GetNextSurr(OdObjId& next);
    // Writer lock. The database's first user object id: 0, -2008 with no open database, -2502
    // on a handle that is not local, or the administration object's result.
    int SetNextSurr(OdObjId* first);
    // Reader lock. 0 when the named index service is loaded and offers positional or stream
    // access; -2008 with no open database; -5115 for an empty name or an unusable service; the
    // administration object's error when it has no such service; -2999 on a remote handle.
    int CheckIndexServiceAvailability(const OdString& serviceName);

    // ---- object-state records (src/storage/odobjstate.cpp) ----
    // The state of the n-th object the object manager knows, or with a client id the n-th one
    // that client's transaction uses (null counts as a zero id: every object). Reader lock.
    // 0; -2008 without administration (not open); -2005 past the last object; -2002 for an
    // entry record; else as OdObjMgr::GetObjectInfo.
    int GetObjectInfo(OdObjectState& state, long n, const OdClientId* client);

    // ---- the directory of databases this database knows (OdBaseDirectory) ----
    OdBaseDirectory& GetBaseDirectory() { return baseDirectory; }
    // Loads the stored directory with its lock and hands out the id list; null when the load
    // fails. SaveIdTable stores the list (changed in place) and releases the lock;
    // RestoreIdTable discards the changes by reloading and releases it.
    OdSortedBaseList* GetIdTable() { return baseDirectory.GetIdTable(this); }
    int SaveIdTable() { return baseDirectory.UngetIdTable(OdDIRECTORY_SAVE, this); }
    int RestoreIdTable() { return baseDirectory.UngetIdTable(OdDIRECTORY_RESTORE, this); }
    // Takes (0x1014) or releases (0x3F7) the directory for the current transaction.
    int LockBaseDirectory(const unsigned short& mode) {
        return baseDirectory.Lock(CurrentTransaction(), mode);
    }
    int MoveServer(const OdString& oldServer, const OdString& newServer) {
        return baseDirectory.MoveServer(oldServer, newServer, this);
    }
    int MoveBase(const OdString& name, const OdString& server, const OdString& newName,
                 const OdString& newServer) {
        return baseDirectory.MoveBase(name, server, newName, newServer, this);
    }
    // The short id under which another database is known in this one's directory, for references
    // that point into it. id 0 for no database, for this database itself and for a database of
    // the same logical name (0 means "this database"); otherwise the directory's id of (other's
    // server, other's logical name), a new entry only with create; -1 when none can be given
    // (unknown without create, not open, ids used up). Always 0: the directory's result is not
    // passed on, the id tells.
    int GetDatabaseId(OdBase* other, int16_t& id, unsigned short create);
    // Reader lock. The server and database name of the directory entry with that id, from
    // memory: 0, or -502 when no entry has it.
    int GetDirectoryNames(int16_t id, OdString& server, OdString& name);

    // The time the open database's data file was created: 0, or -2008 without an administration
    // object (nothing open).
    virtual int GetCreationTime(OdDateTime& time);

    // ---- child databases and database information (src/objects/odchildren.cpp) ----
    // A child is a database this one opened itself to follow a foreign reference; the list holds
    // one use (root link count) of each and gives it back when the child is released.
    // 0 when a listed child has that server and name (handle out), else -502.
    virtual int FindChild(OdString& server, OdString& name, OdBase*& handle);
    // The kernel root's open (this handle's factory flag and open mode): the child's link count,
    // or an error with the half-made handle given back and handle null.
    virtual int OpenChild(OdString& server, OdString& name, OdBase*& handle);
    // The database of that server and name: a listed child as it is (status 0, no new use);
    // otherwise opened, with the root's repair-link function asked on every failure (1 moves
    // the directory entry to the server and name it returns and opens again; anything else
    // ends with null and status the function's result). A database this one opened first is
    // listed; one that was open elsewhere is returned without a use of this database. Null
    // without a kernel. No failing path keeps a use.
    OdBase* GetBase1(OdString server, OdString name, int& status);
    // GetBase1 for the directory entry with that short id; null and status the directory's error
    // when no entry has it.
    OdBase* OpenChildById(int16_t id, int& status);
    // Lists child (which takes this database's default lock and watch requests): 0, or -2052
    // when it is listed already.
    int AddChild(OdBase* child);
    // Writer lock. Gives every child's use back and empties the list: 0, or the first error
    // (-2005 counts as 0). Every child is released and unlisted even after a failure.
    virtual int CloseAllChildren();
    // Writer lock. Gives back the children that hold no object in memory (count: how many):
    // 0, or the first error (-2005 counts as 0); the walk stops there.
    virtual int DeleteUnusedChildren(short& count);
    // 0 unless open; open and local 1; open and remote the server's count (0 when that fails).
    virtual unsigned short GetNumClients();
    // -2008 unless open. Local: number 0 gives "" and a zero id, above 0 -2005.
    virtual int GetClientName(OdString& name, OdClientId& client, short number);
    // physical := the configuration's value under the logical name (unchanged without one).
    // 0 for an empty server; -2010 when not connected or for another server than the handle's.
    virtual int MapName(const OdString& server, const OdString& logical, OdString& physical);
    // -2999 unless the handle is remote and connected (the server adjusts its threads).
    virtual int AdjustServerThreads(short threads);
    // The lock file of this database (the caller deletes info; null on failure): 0 or an error.
    virtual int GetLockFileInfo(OdLockFileInfo*& info);
    // Removes a lock file the database's holders left behind: 0 or an error.
    virtual int RemoveDatabaseLockFile();
    // The host of the server: -2010 when not connected; local: this machine's name, 0.
    virtual int GetHostName(OdString& name);

    // 1 when the open database is a workspace (the workspace bit 0x0010 of its administration
    // object's flags), else 0; OdWorkspace always answers 1 (src/objects/odworkspace.cpp).
    virtual int IsWorkspace() const;
    virtual int IsDictionary() const { return 0; }
    virtual int IsMasterDict() const { return 0; }
    virtual OdClassDict* cast2OdClassDict() { return nullptr; }

    // ---- user authorization and the current user (src/objects/odauthorize.cpp) ----
    // 1 when the database holds an individual (authorization is on), else 0; 0 at once for a
    // master dictionary and while a reorganisation or reindexing runs (running-mode bits 0x0002,
    // 0x0040); -2008 when nothing is open; the user extent's errors (a dictionary, which has no
    // user classes, answers 0 when its descriptions can be walked).
    virtual int AuthorizationEnabled();
    // Switches authorization on: stores the administrator group "ODAXADMGROUP" (-2) with full
    // rights on the rights and the users, the administrator "ODAXADM" (-1) with the password as
    // its member, logs the administrator in, then makes the default group (CreateDefaultGroup).
    // Under the writer lock. -2008 nothing open; -2305 already on; -2306 empty password (nothing
    // is made); -2002 password over the limit; -4012 inside a begun batch transaction; the
    // errors of assigning and storing (what was stored before stays, within the caller's
    // transaction).
    virtual int EnableAuthorization(const OdString& password, unsigned short read,
                                    unsigned short write, unsigned short del);
    // Stores the default group "OdDefault" (user id 1) with one class right on every class
    // (class id 0/0) of the three bits given. 0 or the errors of assigning and storing.
    int CreateDefaultGroup(unsigned short read, unsigned short write, unsigned short del);
    // The current user of the administration object (OdAdmin::GetCurrentUser): -2008 when
    // nothing is open; with authorization off the id -3 and 0; with it on -2308 (id 0) while
    // nobody is logged in.
    virtual int GetCurrentUser(OdString& loginName, int16_t& userId);
    virtual int GetCurrentUser(int16_t& userId);

    // ---- what objects, references and sets ask of their database ----
    // The calling thread's current transaction, or, when the thread has none, the database's own.
    // A dictionary answers its private transaction alone.
    virtual OdTransaction* CurrentTransaction() const;
    // The current transaction's resource for this database, or null.
    OdTransactionResource* CurrentTransactionResource() const;
    // The default requests stored in the current transaction resource, or null. Set stores a
    // copy in the current resource (null removes it): 0, or -4004 without a current resource.
    // GetDefaultWatch runs in critical section 14 and hands the request out with its callback
    // target reset, so that every object watching with it becomes the target itself.
    OdLockSpec* GetDefaultLock() const;
    OdWatchSpec* GetDefaultWatch() const;
    int SetDefaultLock(OdLockSpec* spec);
    int SetDefaultWatch(OdWatchSpec* spec);

    // ---- handle transactions (transaction behaviour 0 only; -4009 under any other) ----
    // The calling thread's current transaction for this thread (OdRoot::SetCurrentTransaction):
    // the previous one; under behaviour 0 nothing changes and null comes back. A dictionary swaps
    // its private transaction instead.
    virtual OdTransaction* SetCurrentTransaction(OdTransaction* transaction);
    // The own transaction, or null. Set installs another one and gives the previous one to the
    // caller, who owns it from then on.
    OdTransaction* GetOwnTransaction() const { return ownTransaction; }
    OdTransaction* SetOwnTransaction(OdTransaction* transaction);
    // The own transaction, made (without a name) and joined by this database when there is none.
    OdTransaction* OwnTransaction();
    // Writer lock. The new nesting level (1 for the outermost), 9001 when a nested begin was
    // given a refresh or checkpoint switch other than the resource's (the level rises all the
    // same), -4013 for a nested begin on a batch resource, -4010 for a nested begin asking for a
    // batch resource, -4004 when this database has no current resource, or the resource's error
    // (level unchanged). Properties (may be null) are applied to the current transaction first.
    virtual int BeginTransaction(const OdTransProps* properties = nullptr);
    // Writer lock. The level that remains, -4011 at level 0, or the resource's error.
    virtual int CommitTransaction();
    virtual int AbortTransaction();
    // Reader lock. The current level of this database (0 without a current resource).
    virtual int TransactionLevel();
    // Applies the three switches of the properties to the current transaction, when given; the
    // results are not looked at (a level in progress refuses them).
    void ApplyTransProps(const OdTransProps* properties);
    // Brings the stored part of a reference up to date (odbucketextent.cpp): from the object
    // manager's descriptor when it knows a block id (not while running-mode bit 0x2 is set),
    // else from the extent of the reference's class (class ids above 99 or 1) or of the root
    // class. 0; 2090 when the object is not stored or deleted; -2001 for a class that cannot be
    // completed; 0 for a null object id.
    int RefreshRef(OdRef& ref);
    // Hands the deletion of a stored object to the current resource: 0 when queued, 4001 from a
    // shadow resource (the caller deletes at once), -4004 without a resource.
    int QueueDelete(OdObject* object);
    // Remote handles ask the server to deliver pending events; a local handle does nothing.
    virtual void CheckForEvent();

    // ---- internal transactions of the storage manager's maintenance work ----
    // Behaviour 0: the handle transactions above (begin without properties); any other behaviour:
    // Begin, Commit, Abort and the level of CurrentTransaction(), or -4004 when there is none.
    int _BeginTransaction();
    int _CommitTransaction();
    int _AbortTransaction();
    int _TransactionLevel();
    // The dictionary and the object manager of the open database: both come with the
    // administration object, which opening creates; null while there is none. An open
    // dictionary answers itself.
    OdClassDict* GetDictionary() const;
    OdMgr* GetMgr() const;
    // The file transaction manager of the open database, or null.
    TransactionManager* InternalTransaction() const { return transactionManager; }

    // The resources this database has in transactions, in the order they were added; each call
    // holds critical section 11 of the handle's thread manager. Get: 0, or the list's error past
    // the end (resource null then). Add: 0 or the list's error. Remove: 0, also when not listed.
    int GetTransactionResource(OdTransactionResource*& resource, int position);
    int AddTransactionResource(OdTransactionResource* resource);
    int RemoveTransactionResource(OdTransactionResource* resource);
    // Non-zero when objects added to sets of this database must be of the sets' element class.
    uint16_t BeTypeSafe() const { return beTypeSafe != 0 ? 1 : 0; }

    OdExcMgr* GetExcMgr() const { return excMgr; }
    OdTypeMgr* GetTypeMgr() const { return typeMgr; }
    OdThreadMgr* GetThreadMgr() const { return threadMgr; }
    OdExcept* GetExcept() const { return except; }
    OdComRegMgr* GetOdCRMgr() const { return crMgr; }
    // A server that serves the database sets its served-object registry (not owned; null ends
    // the serving).
    void SetOdCRMgr(OdComRegMgr* registry) { crMgr = registry; }
    // The names, modes and kind of the database as its data-file layer sees them while it is
    // open; null otherwise. A server's administration object is made with it.
    OdDataFileOwner* GetFileOwner() const;
    OdBaseConnection* GetConnection() const { return connection; }
    OdBaseList& GetChildren() { return children; }

    // The administration object of the open database, null when none. Open makes it and Close
    // destroys it; a handle given one with SetAdmin (tests of the administration object without
    // an open) must take it back with SetAdmin(nullptr) before it closes.
    void SetAdmin(OdAdmin* value) { admin = value; }
    // The dictionary the open database uses, as the dictionary open recorded it: its database
    // name, logical name, physical name and the date the database names for it.
    void SetDictionaryNames(const OdString& name, const OdString& logical,
                            const OdString& physical, const OdDateTime& date) {
        dictName = name;
        logicalDictName = logical;
        physicalDictName = physical;
        dictDate = date;
    }
    const OdDateTime& GetDictDate() const { return dictDate; }

    int16_t GetLinkCount() const { return linkCount; }
    int16_t IncrementLinkCount() { return ++linkCount; }
    int16_t DecrementLinkCount() { return --linkCount; }

    // The cell that holds the kernel root (null while the kernel is not running).
    static OdRoot** ODAX();

    // The kind of the handle for the registry's kind masks: 1 plain database, 2 dictionary,
    // 4 workspace, 8 master dictionary.
    int KindMask() const;

    // Error mapping of storage-layer codes. Both record the raw code as the last base error when
    // none is recorded or the code is 0.
    void SetLastBaseError(int code) { lastBaseError = code; }
    int MapOperationalErrorCodes(int code);
    int MapFileErrorCodes(int code);

    // ---- maintenance by name (src/storage/odmaint*.cpp) ----
    // Each entry that runs a worker takes the writer lock, reports the start and end of an
    // action, and either forwards the request (connected to a server: communication mode 3) or
    // opens the database in this handle (exclusively unless said), checks that the user is an
    // administrator when authorization is on (-2310, nothing run), runs the worker of the local
    // administration object and closes again; the worker's result when not 0, else the close's,
    // mapped to the public codes. The handle must be connected and ends closed.
    //
    // Reorganises the database into a new data file that replaces the old one by one rename.
    virtual int Reorg(const OdString& logicalName, unsigned short openFlags);
    // Rebuilds the indexes; -2603 (the indexes may not be rebuilt) runs Reorg instead.
    virtual int ReIndex(const OdString& logicalName, unsigned short openFlags);
    // Opens exclusively once, which replays a recovery file left by an interrupted write.
    // -2999 for a dictionary handle.
    virtual int Recover(const OdString& logicalName, unsigned short flags);
    // Brings the indexes to the dictionary's revisions; -2097 or -2068 run ReIndex instead.
    virtual int Update(const OdString& logicalName, unsigned short flags);
    // Converts every stored object to the newest version of its class and records the
    // dictionary's versions.
    virtual int VersAll(const OdString& logicalName, unsigned short openFlags);
    // Free-store work and statistics (OdLocalAdmin::Defragment); no action callbacks run during
    // the open.
    virtual int Defragment(const OdString& logicalName, uint32_t mode);
    // The database check (OdLocalAdmin::DatabaseCheck); read-only unless flags has
    // OdCHECK_REPAIR. -2999 through a server. A failing check sets running-mode bit 0x8000.
    int DatabaseCheck(const OdString& logicalName, uint32_t flags, OdCheckIOCallback* callback);
    // Deletes the database's files: the data file, then its recovery file, then (directory
    // databases) objects.idx and the directory. -2999 for a dictionary handle; -2032 while it is
    // open in this process; -2031 when it does not exist; -2701 while a lock file exists.
    virtual int Delete(const OdString& logicalName, unsigned short flags);
    // Copies a database (forwarded, or baseCopy).
    virtual int Copy(const OdString& source, const OdString& destination);
    // The local copy: -2211 when the destination is open here; -2212 for an unpaired data or
    // index file, -2031 without database files, -2213 .. -2215 for the directory and the status
    // file "odax.sts", which stays behind a failed copy. An open source is flushed first and held
    // under its writer lock until the copy ends.
    int baseCopy(const OdString& source, const OdString& destination);
    // Writes an open local database's data-file blocks and flushes its index sessions: 0 or the
    // flush's error.
    static int FlushForCopy(OdBase* database);
    // The statistics of the open data file: -2008 when nothing is open.
    virtual int DatabaseFileInfo(OdFileInfo* dataInfo, OdFileInfo* indexInfo);
    // The configuration of the server this handle is connected to: -2010 unless connected to one.
    virtual int GetServerConfiguration(OdConfigStore& config);
    // Replaces it: the keys that name code must stay as the server has them (checked against the
    // server's configuration before anything is sent, and again by the server): -2310 when config
    // adds, changes or removes one, and nothing is sent. The server's refusals and -2010 as above.
    virtual int SetServerConfiguration(OdConfigStore& config);
    // Records another dictionary (name, "./" for an empty one; server) in the database, keeping
    // the recorded date. -2010 on an unconnected handle.
    int MoveDictionary(const OdString& logicalName, const OdString& newName,
                       const OdString& newServer);

    // ---- workspaces and external backup (src/objects/odworkspace*.cpp) ----
    // Makes a workspace of this (parent) database under the writer lock: with the workspace list
    // locked (0x1014), a database of this one's dictionary is made at the location (CreateCopy),
    // its object ids start above this database's (high word 0x8000 | (level + 1) << 8), it
    // records this database as its parent, and this database stores an OdPersistentWorkspace
    // record for it (creation time, unique within this database; name; server; creator); the new
    // database is given back. -2008 nothing open; -2404 another holder has the list; -2406 the
    // name is taken; -2002 for a name that is empty or no plain database name; CreateCopy's,
    // the record's and the ids' errors. Every failure after the database was made deletes it
    // again.
    virtual int CreateWorkspace(const OdString& name, OdCreateLocation where,
                                OdParameterList* parameters);
    // Discards the workspace of that name under the writer lock and the workspace list lock:
    // releases every check-out recorded for it here, deletes its record and the workspace
    // database (on the recorded server: "LOCAL", this database's or its dictionary's server, or
    // one named in the configuration). Only its creator or an administrator may. -2008 nothing
    // open; -2404 another holder has the list (nothing done); -2407 no record of that name;
    // -2406 several; -2310 neither creator nor administrator; -2002 a record that names no
    // plain database or an untrusted server; the release's, the connection's and the delete's
    // errors.
    virtual int DiscardWorkspace(const OdString& name);
    virtual OdWorkspace* cast2OdWorkspace() { return nullptr; }
    // 1 when id orders before this database's next object id (by the low 16 bits of the high
    // word, then the low word): handed out here or by a database this one was made from. 0, also
    // when nothing is open.
    uint16_t IsIssuedObjId(const OdObjId& id);
    // 1 when this database holds at least one check-out property for the object, else 0.
    int HasCheckOutProperty(const OdRef& object);
    // External backup of the database's files, each under the writer lock. Begin: -2065 while
    // one runs, -2998 inside an open file transaction, -2064 when the file transaction cannot be
    // begun; afterwards the files are in backup mode inside one open file transaction. End:
    // -2066 without a backup, -2998 when the backup's transaction is not the only level; the
    // files leave backup mode and the transaction commits. Running: 1 or 0. -2008 when nothing
    // is open. The name is only passed on by a handle on a server connection.
    virtual int BeginExternalBackup(const OdString& name);
    virtual int EndExternalBackup(const OdString& name);
    virtual int IsExternalBackupRunning(const OdString& name);

    // ---- empty copies of a database (src/objects/odcreatecopy.cpp) ----
    // Clone: CreateCopy, then ReleaseCopy. Writer lock. 0, a warning or an error.
    virtual int Clone(const OdString& name, OdCreateLocation where, OdParameterList* parameters);
    // Makes a database of this one's dictionary at the location (0 this process, 1 this
    // database's server, else the dictionary's server), opens it (open mode 2) into *newHandle,
    // copies this database's directory of databases, makes its first object id this database's
    // next one and copies every user with its password verifier (a value that is no verifier
    // is not copied: that user cannot log in there). Users are copied only to a trusted server:
    // "LOCAL", this database's or the dictionary's server. A failure after the database was made
    // gives the handle back, deletes the database and reports the first error; *newHandle is
    // null then. 0 or an error (-2008 nothing open, -2015 no dictionary, -2002 no name).
    int CreateCopy(const OdString& name, OdCreateLocation where, OdBase** newHandle,
                   OdParameterList* parameters);
    // Gives a copy's handle back (OdRoot::UngetBase) and sets *newHandle to null: 0 or an error.
    int ReleaseCopy(OdBase** newHandle);

    OdBase(const OdBase&) = delete;
    OdBase& operator=(const OdBase&) = delete;

    // Set directly by the communication library's server side when it serves a client.
    OdExcept* except = nullptr;
    int commMode = 0;
    OdComRegMgr* crMgr = nullptr;  // not owned
    OdConnectionFactory* connectionFactory = nullptr;

protected:
    void RecordBaseError(int code);
    // What the administration object reads of the handle while it opens the data file.
    class FileOwner;
    // The log-in step of Open: 0, 2308 for a server-side handle, or -2309 when the user gives
    // up or the attempts are used up.
    int LogInLoop(int serverAsked);
    // One log-in of a user with the local administration object (OdLocalAdmin::LogIn on a copy
    // of the password, cleared afterwards): 0, or the refusal; -2309 without a local database.
    virtual int LogIn(const OdString& user, const OdString& password);
    // How often the log-in step asks: the setting "loginAttempts" of the database's section,
    // else of the root section; OdLOGIN_ATTEMPTS by default, at least 1 (odbaselogin.cpp).
    int LogInAttempts() const;
    // Opens the dictionary of the database through the administration object once the data file
    // is open: 0, a warning, or its error. A new plain database records the dictionary's name
    // ("." without one) and, when the dictionary has a data file of its own, its creation time
    // and versions; opening a database that recorded them checks them (OdAdmin::OpenDictionary).
    virtual int OpenDictionary(OdClassDict* dictionary, unsigned short create);
    // True when the data file records the creation time of the dictionary it was made for.
    static bool RecordsDictionaryVersions(OdLocalAdmin& local);
    // The open of a database of a server (_Open of a client handle): the connection opens it
    // and makes the administration and internal transaction manager, the administration opens
    // and binds the dictionary, the handle is listed. On a failure nothing stays open.
    int OpenThroughConnection(const OdString& name, unsigned short mode, unsigned short create,
                              OdClassDict* dictionary, OdBaseLocation location);
    // Undoes what _Open made after the administration object: closes it, drops the file
    // transaction manager and leaves the handle connected and unlisted.
    void UndoOpen();

    // The common frame of the maintenance entries (src/storage/odmaint.cpp): running-mode
    // bits, open with the action callbacks swapped out, administrator check, worker, close.
    // The worker's result when not 0, else the close's; the open's when it failed.
    int RunMaintenance(const OdString& name, uint16_t bits, unsigned short openMode,
                       unsigned short openFlags, OdMaintWorker& worker);

    FileOwner* fileOwner = nullptr;

    OdAdmin* admin = nullptr;
    int state = OdINITIALIZED;
    OdTransaction* ownTransaction = nullptr;
    OdTransactionResourceList transactionResources;
    TransactionManager* transactionManager = nullptr;
    OdBaseConnection* connection = nullptr;
    OdBaseList children;
    int lastBaseError = 0;
    uint16_t openMode = 0;
    uint16_t runningMode = 0;
    int16_t dbId = -1;
    uint16_t beTypeSafe = 0;
    OdTypeMgr* typeMgr = nullptr;
    OdExcMgr* excMgr = nullptr;
    OdString server;
    OdString physicalServer;
    OdString dbName;
    OdString physicalName;
    OdString logicalName;
    OdString clientName;
    OdClientId clientId;
    OdBaseDirectory baseDirectory{10};
    int16_t linkCount = 1;
    OdThreadMgr* threadMgr = nullptr;
    OdString logicalDictName;
    OdString dictName;
    OdString physicalDictName;
    OdDateTime dictDate;
    uint16_t withFactories = 1;
    bool closing = false;  // Close is taking the database out of its transactions
};
