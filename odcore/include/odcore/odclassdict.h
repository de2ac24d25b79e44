// The class dictionary: a database that holds the descriptions of persistent classes and keeps
// them in memory in two class lists (its own classes, the application's), with the look-ups of
// handles and descriptions by class id, version, name, identity and kind, the look-ups a handle
// loads through (by stored identity, by class id in the description extent), its factory table
// of compiled classes, its master dictionary, its running-mode word with the link and prepare
// steps run on it, the link look-up and the link errors linking registered. A dictionary is a
// database of its own: it is created, opened and closed from its data file
// (src/schema/odclassdictopen.cpp), changed in modify phases (odclassdictmodify.cpp) and makes
// the databases of its classes (odclassdictdb.cpp); tests may build one in memory instead
// (odmemorydict.h).
#pragma once

#include <odcore/odbase.h>
#include <odcore/odclassalias.h>
#include <odcore/odcore_export.h>
#include <odcore/odlinkerror.h>
#include <odcore/odset.h>

#include <odtypes/odobjid.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OdMetaType;
class OdMetaClasses;
class OdMember;
class OdInherit;
class OdMetaTypeHandle;
class OdMetaTypeFactory;
class OdFactoryTab;
class OdClassIdentifier;
class OdMetaNonPersClass;
class OdMetaNonPersClassSet;
class OdMetaOnDemand;
class OdMetaOnDemandSet;
class OdMetaPersClass;
class OdMetaPersClassSet;
class OdMetaTypeSet;
class OdParameterList;
class OdTransactionResource;
class OdMetaClass;
class OdUpdateLogEntry;
class OdMetaTypeAllSet;
class OdLocalBucket;
class OdConfig;
class OdTransaction;

// Running-mode flag of a dictionary while a link or prepare step runs on it (see BeginLinkStep):
// through a handle, over a whole class list, or while a description, member or relation looks
// up the description it links to. A nested GetClassPtr of the thread running the step neither
// links nor prepares again; another thread waits for the step to end.
inline constexpr uint32_t OdRUNMODE_LINKING = 0x4000;
// How long a thread waits for another thread's link or prepare step on the same dictionary.
inline constexpr int OdLINK_STEP_WAIT_SECONDS = 30;

// Results of the modify phases of a dictionary (odclassdictmodify.cpp); a second BeginModify
// answers OdERR_BATCH_NOT_NESTED (-4013, "attempt to use nested transaction, where it is not
// supported").
// "operations must be executed inside an active transaction"
inline constexpr int OdERR_NO_ACTIVE_TRANSACTION = -4014;
// "class descriptions to be deleted are referenced from valid class descriptions"
inline constexpr int OdERR_DELETED_STILL_REFERENCED = -7004;
// "AddDesc() and DeleteDesc() or PurgeDesc() may not be called in the same transaction"
inline constexpr int OdERR_MODIFY_KINDS_MIXED = -7006;
// PurgeDesc of a class that has no version older than its current one: nothing changes.
inline constexpr int OdWARN_NOTHING_TO_PURGE = 7001;

class ODCORE_EXPORT OdClassDict : public OdBase {
public:
    OdClassDict();
    ~OdClassDict() override;

    int IsDictionary() const override { return 1; }
    OdClassDict* cast2OdClassDict() override { return this; }

    // The master dictionary of a sub-schema dictionary, or null.
    virtual OdClassDict* GetMasterDict();
    // The class id the master dictionary gives the handle's class, or null to keep the
    // handle's own.
    virtual const OdClassId* GetHandleClassId(OdMetaTypeHandle* handle);
    // The application's factory table bound to the dictionary, or null (generic).
    virtual const OdFactoryTab* GetFactoryTab() const { return factoryTab; }
    void SetFactoryTab(const OdFactoryTab* table) { factoryTab = table; }

    // The stored description of that reference through the object manager (no lock, no
    // watch): 0 with desc, or the manager's error; -2012 without object manager; -2003 when
    // the object is not a description.
    virtual int FetchDescription(OdRef& ref, OdMetaType*& desc);
    // The description with that class id in the description extent (count 1, exact version):
    // 0 with desc (one link for the caller), -2003 when there is none or the dictionary has no
    // storage. The extent is walked in identity order (odclassdictopen.cpp).
    virtual int SearchDescription(const OdClassId& descid, OdMetaType*& desc);
    // Told when a never-loaded handle has loaded its stored description: the application
    // list's entry of its class takes the description's type name (nothing when the handle holds
    // no description).
    virtual void UpdateEntryName(OdMetaTypeHandle* handle);

    // Entries of the application class list: 0 until the class list exists.
    virtual uint32_t GetNumDescs();
    // Makes the description of each factory of the null-ended list, binds it to this dictionary
    // (OdBindToDictionary) and adds it to the application class list, which owns it with its
    // members from then on; a factory that makes nothing is passed over. Then binds the list to
    // the factory table, links and prepares it (as a link step). 0, the first AddDesc error
    // (the descriptions added before stay), or the error of binding, linking or preparing.
    virtual int AddBuiltinDescs(OdMetaTypeFactory* const* factories);

    // 1 when objects of classes without compiled code may be made: the dictionary works
    // without a factory table, or dictFlags bit 0 allows it.
    virtual int AllowsGenericAccess() const {
        return (GetFactoryTab() == nullptr || (dictFlags & 1u) != 0) ? 1 : 0;
    }

    // A class list the link look-up searches instead of the dictionary's own lists (not owned);
    // null (the default): the application list, then the system list.
    void SetClassList(OdMetaClasses* list) { classList = list; }
    OdMetaClasses* GetClassList() const { return classList; }
    // The link look-up: with id "no class" by name (id takes the found description's class
    // id; a name "class@schema" is resolved in that schema's dictionary, see ResolveDesc), else
    // by class id, the exact version when exact is 1, the current version of the class number
    // otherwise. 0 with desc loaded and prepared through its handle (not stepped while this
    // thread runs a link or prepare step); -2003 when nothing is found (also for
    // "__OdNoLink"), or the handle's load error.
    virtual int LinkLookup(OdMetaType*& desc, OdClassId& id, const OdString& name, int exact);
    OdLinkErrorMgr& GetLinkErrorMgr() { return linkErrors; }

    // Splits a qualified class name "class@schema" at its first "@": 0 with both parts (later
    // "@" characters stay in the schema name); -2803 without "@"; -2002 when the "@" is first
    // or last. The out-parameters are left alone on failure.
    static int SplitClassName(const OdString& name, OdString& className, OdString& schemaName);

    // Class-name aliases: the operations of OdClassAliases (odclassalias.h) over the pairs the
    // alias store gives; without a store the dictionary counts as one without alias index.
    virtual int GetAliasClassName(const OdString& odaxName, const OdString& key, OdString& alias);
    virtual int GetODAXClassName(const OdString& alias, const OdString& key, OdString& odaxName);
    virtual int RegisterAliasClassName(const OdString& odaxName, const OdString& key,
                                       const OdString& alias);
    virtual int RemoveAliasClassName(const OdString& alias, const OdString& key);
    // The storage of the pairs (not owned); set before the first alias operation.
    void SetAliasStore(OdAliasStore* store) { aliasStore = store; }
    OdClassAliases& GetAliases();

    // The dictionary's two class lists (owned): its own classes from the static class table,
    // and the application classes of its stored descriptions.
    OdMetaClasses& GetSystemClasses() { return *systemClasses; }
    OdMetaClasses& GetAppClasses() { return *appClasses; }

    // The handle of exactly that class id and version: the application list, then the system
    // list; -2003 when neither knows it.
    virtual int GetHandleByVersion(OdMetaTypeHandle*& handle, const OdClassId& descid);
    // As GetHandleByVersion, but a class id and version nobody knows gets a new stub handle
    // (no identity, no description) in the application list, counted in GetStubCount; asked
    // again, the same stub is the answer. The list's error when the stub cannot be added.
    virtual int GetHandle(OdMetaTypeHandle*& handle, const OdClassId& descid);
    uint32_t GetStubCount() const { return stubCount; }
    // The handle of the application list's entry at index (class-id order), versionIndex
    // steps down its version chain from the newest: -2005 past the last entry or the oldest
    // version.
    virtual int Get(OdMetaTypeHandle*& handle, unsigned long index, unsigned short versionIndex);
    // The descriptions of the application list whose own class is kindId, with one cursor
    // (start, current, end; see OdMetaClasses::Seek): -2998 while running-mode flag 0x2000
    // forbids iteration by kind; -2999 relative without a cursor; -2005 outside.
    virtual int GetByKind(OdMetaType*& desc, const OdClassId& kindId, OdSeekMode mode, short count);
    // Deleting by class id is discontinued: -2996, nothing changes.
    virtual int DeleteDesc(const OdClassId& descid);
    // -2999: a dictionary is not updated as a whole.
    virtual int Update();

    // ---- look-ups by key: the application list first, then the system list; -2003 when
    // neither knows the class. The handle forms do not load; the description forms set desc
    // null first, then load the description behind the same handle and prepare it
    // (GetClassPtr mode 3): its error is the result. ----
    // The handle of the current version of the class id (the version the application's classes
    // are bound to).
    virtual int GetClassDesc(OdMetaTypeHandle*& handle, const unsigned long classId);
    // The handle of the current version of the class of that type name; "__OdNoLink" finds
    // nothing and is no error (0, handle null).
    virtual int GetClassDesc(OdMetaTypeHandle*& handle, const OdString& name);
    // The handle of the newest version of the class id.
    virtual int GetNewestVersion(OdMetaTypeHandle*& handle, unsigned long classId);
    // Descriptions: of the current version (by id, by class id ignoring its version, by name:
    // "__OdNoLink" gives 0 and desc null), of the newest version, of exactly that version.
    virtual int GetDescById(OdMetaType*& desc, unsigned long classId);
    virtual int GetDescByClassId(OdMetaType*& desc, const OdClassId& descid);
    virtual int Get(OdMetaType*& desc, const OdString& name);
    virtual int GetNewestDesc(OdMetaType*& desc, unsigned long classId);
    virtual int GetDescByVersion(OdMetaType*& desc, const OdClassId& descid);
    // GetHandle for the local class id of the identity; -2002 for none.
    virtual int GetHandleByIdentifier(OdMetaTypeHandle*& handle, const OdClassIdentifier* identity);
    // The identity's local class id, unchanged: a dictionary has no unique ids of its own.
    virtual OdClassId GetUnique(const OdClassIdentifier& identity) const;
    // A description by name or by class id, also in another schema:
    // - "class@schema": that schema's dictionary resolves the class part with the same descid
    //   and exactVersion. The dictionary is the master dictionary's sub-schema of that name
    //   (none: -2813) or, without a master, the dictionary of that name open in this process;
    //   one that is not open gives -2813 ("Unable to link external reference because schema is
    //   not open."). -2803/-2002 for a name SplitClassName refuses other than by its missing
    //   "@".
    // - otherwise: descid "no class" looks up by name and receives the found class id and
    //   version; else exactVersion 0 the current version of descid's class, else exactly
    //   descid. The description is loaded and prepared.
    virtual int ResolveDesc(OdMetaType*& desc, OdClassId& descid, const OdString& name,
                            unsigned short exactVersion);

    // Typed forms of GetByKind: the descriptions of the application list whose own class is
    // the one of the out-parameter's type.
    virtual int Get(OdMetaNonPersClass** desc, OdSeekMode mode, short count);
    virtual int Get(OdMetaNonPersClassSet** desc, OdSeekMode mode, short count);
    virtual int Get(OdMetaOnDemand** desc, OdSeekMode mode, short count);
    virtual int Get(OdMetaOnDemandSet** desc, OdSeekMode mode, short count);
    virtual int Get(OdMetaPersClass** desc, OdSeekMode mode, short count);
    virtual int Get(OdMetaPersClassSet** desc, OdSeekMode mode, short count);
    virtual int Get(OdMetaTypeSet** desc, OdSeekMode mode, short count);

    // dictFlags bit 0: objects of classes without compiled code may be made.
    virtual void AllowGenericAccess() { dictFlags |= 1u; }
    // 1 when the dictionary has no factory table of compiled classes.
    virtual int IsGeneric() const { return GetFactoryTab() == nullptr ? 1 : 0; }
    // Whether the dictionary was opened for an application's factory table (1 after
    // construction).
    virtual unsigned short UsesFactory() const { return usesFactory; }
    // Number of stored descriptions as the description extent counted them.
    virtual unsigned long GetExtentCount() { return extentCount; }
    virtual int SetExtentCount(unsigned long count) {
        extentCount = static_cast<uint32_t>(count);
        return 0;
    }

    // The dictionary's running-mode word (the handle's): its flags, and OdRUNMODE_LINKING while
    // any thread runs a link or prepare step on it (that flag follows the steps alone).
    // SetRunningMode never sets 0x1 or 0x2: they skip access checks and belong to the kernel's
    // maintenance opens alone.
    uint32_t GetRunningMode() const;
    void SetRunningMode(uint32_t flags);
    void ResetRunningMode(uint32_t flags);

    // ---- link and prepare steps ----
    // Starts a link or prepare step of the calling thread on this dictionary. 0: the thread's
    // first step, it runs the step; 1: nested in a step this thread runs already (a nested
    // GetClassPtr returns the description as it is); -2006 when another thread's step did not
    // end within the wait (SetLinkStepWait). A thread that meets another thread's step waits for
    // its end. Callers hold the dictionary's reader lock and critical sections 11 and 1 first
    // when they load descriptions during the step. End a step that began with 0 or 1.
    int BeginLinkStep();
    void EndLinkStep();
    // Whether the calling thread runs a link or prepare step on this dictionary.
    bool InLinkStep() const;
    // Threads waiting now for another thread's step to end.
    uint32_t GetLinkStepWaiters() const;
    // How long BeginLinkStep waits for another thread's step (OdLINK_STEP_WAIT_SECONDS first).
    void SetLinkStepWait(std::chrono::milliseconds wait);

    // Opens the dictionary under the logical name (may be empty) with its storage in memory (a
    // dictionary built by OdBuildMemoryDictionary): state 2, listed in the kernel root's
    // registry. -2007 when open, -2010 unless connected; the registry's error, the dictionary
    // staying connected.
    int OpenInMemory(const OdString& name);

    uint32_t dictFlags = 0;  // bit 0: generic access allowed with a factory table

    // ---- modify phases (odclassdictmodify.cpp) ----
    // The dictionary changes only inside a modify phase: BeginModify opens one level of the
    // dictionary's resource in its own transaction, AddDesc or DeleteDesc/PurgeDesc change
    // descriptions (one kind per phase), EndModify checks, links, purges, stores the
    // descriptions and the class table, counts the revision and commits; AbortModify (also
    // run by a failing EndModify) leaves the dictionary as it was before BeginModify. The
    // bookkeeping is the application class list's (OdMetaClasses).
    //
    // Opens the phase: 0; -4013 while the dictionary's resource has a level open already;
    // -4004 when the dictionary has no resource; the resource's error. The class list's
    // added handles and modify flags are reset in every case.
    virtual int BeginModify();
    // Marks every version of the class of that name deleted (a class leaves the derived lists
    // of its bases): 0; -4014 outside a phase; -7006 after an add in the same phase; -2003 for
    // an unknown name or a version that cannot be loaded.
    int DeleteDesc(const OdString& name);
    // Marks every version older than the current one deleted: 0; 7001 when there is none (no
    // change); the codes of DeleteDesc otherwise.
    int PurgeDesc(const OdString& name);
    // Deletes the temporary delete set, links and prepares the changed descriptions and,
    // outside a phase on a dictionary opened with open-mode bit 2 or 4, stores them with the
    // class table and the counted revision in one internal transaction and tells the
    // administration object that the dictionary is linked. The last step's result.
    virtual int Link();
    // Ends the phase: 0 after the commit; -7004 when a description that stays refers to one
    // marked deleted (-7005 entries name them in the link-error manager); on any failure the
    // phase is aborted (AbortModify) and that failure is the result.
    virtual int EndModify();
    // Aborts the resource's level and undoes the class list's phase: the resource's result.
    virtual int AbortModify();
    // Refreshes the stored identities of the handles and writes the class table again.
    void RefreshStub();
    // Brings the handle up to date after another client linked a changed dictionary: every
    // known class description refreshed and activated again, descriptions stored since added,
    // then linked and prepared. 0, or the first error.
    virtual int ReloadDescs();
    // The dictionary's resource in its own transaction (the transaction made on first use), or
    // null when it cannot take part.
    OdTransactionResource* ModifyResource();
    // Counts the revision of the phase's change flags into the version words of the
    // administration object: with flags, the third word grows by 1, the second with a flag of
    // 0x34, the first with a flag of 0x32; the pending revision record and the update logs are
    // written with them. 0, -2015 without administration object, or its error.
    int CountRevision();

    // ---- databases of the dictionary (odclassdictdb.cpp) ----
    // Creates the database of that logical name for this dictionary: its name is recorded as
    // the dictionary's logical name, with an empty server.
    virtual int CreateDatabase(const OdString& name, OdCreateLocation location,
                               OdParameterList* parameters);
    // Creates it recording dictName and dictServer, the dictionary's creation time and its
    // three version words, under the dictionary's writer lock. -2008 when the dictionary is not
    // open. Location 0, or a dictionary in this process, creates here (CreateDatabaseLocal);
    // otherwise the administration object creates it on the server under the physical name of
    // [databases/<name>] "name" (default: the name).
    virtual int CreateDatabase(const OdString& name, const OdString& dictName,
                               const OdString& dictServer, OdCreateLocation location,
                               OdParameterList* parameters);
    // The local creation (no lock of the dictionary): a new handle creates the storage (open
    // mode 4, this dictionary, the parameters), works in a transaction of its own made the
    // thread's current one (the previous one is back afterwards on every path), opens its
    // classes, receives the dictionary's names, creation time and version words, and is closed
    // and disconnected. 0, a warning of the class opening, or the first error.
    virtual int CreateDatabaseLocal(const OdString& name, const OdString& dictName,
                                    const OdString& dictServer, OdParameterList* parameters);
    // Converts the database of that logical name to this dictionary through a temporary handle
    // on the dictionary's server that shares the dictionary's callbacks. The connection's
    // error, or the conversion's result.
    virtual int ConvertDatabase(const OdString& name, OdParameterList* parameters);
    // ---- update logs of a modify phase (comparisons of descriptions record index and extent
    // work there) ----
    // Appends a copy of the entry to the application class list's update logs
    // (OdMetaClasses::AppendUpdateLog).
    virtual void AppendUpdateLog(const OdUpdateLogEntry& entry);

    // ---- the stored dictionary: open, create, close, its private transaction, its classes
    // (src/schema/odclassdictopen.cpp) and adding descriptions (odclassdictadd.cpp) ----
    // Opens the stored dictionary of that name under the writer lock: open mode 2 acts as 4;
    // master, when given, must be a master dictionary (-2002, nothing opened). Then a fresh
    // private transaction with the dictionary as its resource, the system classes
    // (OpenClasses), the association name, and with useFactory the application's factory table
    // (OdAssocFindName with the association list, the association name and the dictionary's
    // creation time: -2004 when no table of that name is registered, -2073 when its build time
    // is not the dictionary's creation time, -7003 without an association list) and the
    // application classes (OpenApplicationClasses, deferred as configured). 0, a positive
    // warning of the storage step, or the first error; a failure after the storage step
    // leaves the dictionary open (the caller closes it), except a failed log-in (-2309 and
    // the log-in's errors): the dictionary is closed and unlisted then.
    int Open(const OdString& name, unsigned short openMode, OdClassDict* master,
             unsigned short useFactory) override;
    // ---- log-in (odclassdictopen.cpp) ----
    // The work of Open under its lock; logInFailed tells whether the log-in step refused.
    int OpenAndLogIn(const OdString& name, unsigned short openMode, OdClassDict* master,
                     unsigned short useFactory, bool& logInFailed);
    // Creates a new stored dictionary (open mode 4): storage, private transaction, the system
    // classes and the kernel's persistent classes (OpenClasses with create), the association
    // name, the factory table as Open finds it (no association list is no error here), every
    // description loaded and bound, all descriptions stored. The second argument is not used.
    // 0 or the first error; any error closes the dictionary again.
    int Create(const OdString& name, unsigned short unused, unsigned short useFactory,
               OdParameterList* parameters) override;
    // Under the writer lock: -2008 when not open. Drops the description extent, unloads the
    // classes, closes the storage and gives up the private transaction (open levels aborted).
    // 0 or the first error.
    int Close() override;
    // The private transaction (made and joined on first use), never the thread's current one.
    OdTransaction* CurrentTransaction() const override;
    // Installs another private transaction (null: none) and gives the previous one to the
    // caller; the thread's current transaction is untouched.
    OdTransaction* SetCurrentTransaction(OdTransaction* transaction) override;
    // Commits one level of the dictionary's resource in its private transaction: 0 when no
    // level is open, else the level that remains or the resource's error.
    int CommitTransaction() override;

    // The system classes: one handle per static record, then (as a link step) the
    // descriptions bound, linked and prepared; with create (and not through a server) the
    // kernel's persistent classes are added and stored. The first error; on failure the classes
    // are unloaded (the kernel classes added before a failure stay).
    virtual int OpenClasses(const OdFactoryTab* unused, unsigned short create);
    // Binds the application: the factory table becomes the dictionary's; with loadAll 0 and
    // "deferredOpen" (under [schemata/<name>], else the top level; default 1) the stored class
    // table gives one handle per class version and descriptions load on demand; otherwise (or
    // when the table cannot be read) every description of the description extent is loaded,
    // bound, linked and prepared. A second call does nothing. 0 or the first error.
    virtual int OpenApplicationClasses(OdBase* unused, const OdFactoryTab* table,
                                       unsigned short loadAll);
    // Marks the administration object unloaded (state 3), empties both class lists and the
    // object manager's map of the dictionary's objects; dictFlags bit 1 cleared. 0.
    virtual int UnloadClasses();
    // Brings base up to this dictionary: table (when given and another) becomes the factory
    // table, all descriptions are loaded, every persistent class with an extent or indexes
    // updates its bucket in base, every index member path is bound for base. 0 or the first
    // error.
    virtual int UpdateBaseClasses(OdBase* base, const OdFactoryTab* table);
    // Opens in base the bucket of the newest version of every persistent class of dict's
    // application list that has none yet (with withIndexes the buckets of its index paths
    // too). 0, -2003 for an entry without description, or the first other error.
    static int OpenAllBuckets(OdClassDict* dict, OdBase* base, unsigned short withIndexes);
    // 1 when desc's class id is an application class id: 100..65300 or 65501..65534 (a
    // dictionary of database version 0: 40 and above); else 0.
    virtual int UserClass(OdMetaType* desc);
    // Whether name is one of the transient class names, which are never added.
    static int IsTransientClass(const OdString& name);
    // The description extent (made, bound and counted on the first call, with no current
    // transaction meanwhile): 0, or the error of making it.
    virtual int GetDescExtent(OdMetaTypeAllSet*& extent);
    // The second extent pointer: always null, 0.
    virtual int GetSpareExtent(void*& extent) {
        extent = nullptr;
        return 0;
    }
    // The name the application's factory table is registered under: drive and directory of the
    // logical name ("./": of the physical name).
    virtual const OdString& GetAssocName() const { return assocName; }

    // Adds a description (outside a modify phase only the internal steps: no modify flags):
    // 2022 for a transient class name (nothing added); -7006 after deletions in the phase;
    // assigned to the dictionary, schema attributes read when cfg is given; compared with the
    // stored class of its name: a new class gets the next free class id (version 0), a changed
    // one the next version of its id (2020), an unchanged one keeps the stored description
    // (2021; index changes are carried to every stored version). Unless noStore the
    // description is stored; with noStore outside a modify phase it stays in memory only (its
    // handle transient) until a phase adds it again. changes receives the comparison's flags (bit 3 for a new class).
    // 0 for a new class, 2020, 2021, or the first error (-2084 another kind of the same name,
    // -2003 a base class not found).
    virtual int AddDesc(OdMetaType* desc, unsigned short& changes, int noStore, OdConfig* cfg);

    // Kernel classes and their order in a new dictionary.
    static constexpr int kKernelClassCount = 28;

    // ---- sub-schemas of a master dictionary (odmasterdict.h) ----
    // The master dictionary that opened this dictionary as a sub-schema; null detaches it.
    void SetMasterDict(OdClassDict* master) { masterDict = master; }

    // The root class's bucket of this dictionary's database while a full open has its extent's
    // entries loaded (OdLocalBucket::LoadExtentEntries), so that OdBase::RefreshRef of a
    // reference the root extent answers asks it directly; null otherwise.
    OdLocalBucket* GetLoadedRootExtent() const { return loadedRootExtent; }

private:
    friend class OdLoadedExtentScope;
    // Steps of Open and Create after the storage step.
    int JoinPrivateTransaction();
    int FindFactoryTable(const OdFactoryTab*& table, int openStep);
    void SetAssocName();
    int AddKernelClasses();
    int LoadAllDescriptions();
    int InternalAddDesc(OdMetaType* desc, unsigned short& changes, int noStore);
    // Adding without half-adds: the base classes of a class to add (odclassdictadd.cpp).
    int FindBaseClasses(OdMetaClass& cls, std::vector<OdMetaClass*>& bases);
    int PropagateIndexes(OdMetaType* first, OdMetaType* added);
    int CloseStorage();

    OdMetaTypeAllSet* descExtent = nullptr;
    OdLocalBucket* loadedRootExtent = nullptr;
    OdString assocName;
    OdClassDict* masterDict = nullptr;

private:
    // The handle of a key: app list, then system list.
    template <typename Find>
    int FindInLists(OdMetaTypeHandle*& handle, Find find);
    // The prepared description of a handle look-up's result.
    static int DescOf(int found, OdMetaTypeHandle* handle, OdMetaType*& desc);
    template <typename Kind>
    int GetKind(Kind** desc, OdSeekMode mode, short count);

    const OdFactoryTab* factoryTab = nullptr;
    mutable std::mutex modeMutex;  // guards the running-mode word of the handle
    // The link or prepare step: the thread running it and its depth.
    mutable std::mutex stepMutex;
    std::condition_variable stepEnded;
    std::thread::id stepOwner;
    uint32_t stepDepth = 0;
    uint32_t stepWaiters = 0;
    std::chrono::milliseconds stepWait{std::chrono::seconds(OdLINK_STEP_WAIT_SECONDS)};
    uint32_t extentCount = 0;
    unsigned short usesFactory = 1;
    OdMetaClasses* classList = nullptr;
    OdLinkErrorMgr linkErrors;
    std::unique_ptr<OdMetaClasses> systemClasses;
    std::unique_ptr<OdMetaClasses> appClasses;
    uint32_t stubCount = 0;
    std::mutex stubMutex;  // one stub per unknown class id and version
    OdAliasStore* aliasStore = nullptr;
    std::unique_ptr<OdClassAliases> aliases;
    std::once_flag aliasesMade;
};

// Running-mode flag of a dictionary that forbids iterating its descriptions by kind.
inline constexpr uint32_t OdRUNMODE_NO_KIND_ITERATION = 0x2000;

// A link or prepare step of the calling thread on a dictionary for the scope (see
// OdClassDict::BeginLinkStep); nothing for no dictionary.
class ODCORE_EXPORT OdLinkStepScope {
public:
    explicit OdLinkStepScope(OdClassDict* dict);
    ~OdLinkStepScope();
    // 0 first step of the thread, 1 nested, -2006 the wait for another thread ran out (or no
    // dictionary: 0).
    int Result() const { return result; }
    bool Nested() const { return result == 1; }

    OdLinkStepScope(const OdLinkStepScope&) = delete;
    OdLinkStepScope& operator=(const OdLinkStepScope&) = delete;

private:
    OdClassDict* dict;
    int result = 0;
};
