// The class dictionary: a database that holds the descriptions of persistent classes and keeps
// them in memory in two class lists (its own classes, the application's), with the look-ups of
// handles and descriptions by class id, version, name, identity and kind, the look-ups a handle
// loads through (by stored identity, by class id in the description extent), its factory table
// of compiled classes, its master dictionary, its running-mode word with the link and prepare
// steps run on it, the link look-up and the link errors linking registered. Opening from and
// storing into a data file build on this class; until they do, a dictionary is built in memory
// (odmemorydict.h) and the stored look-ups answer what an empty dictionary answers.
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
class OdUpdateLogEntry;

// Running-mode flag of a dictionary while a link or prepare step runs on it (see BeginLinkStep):
// through a handle, over a whole class list, or while a description, member or relation looks
// up the description it links to. A nested GetClassPtr of the thread running the step neither
// links nor prepares again; another thread waits for the step to end.
inline constexpr uint32_t OdRUNMODE_LINKING = 0x4000;
// How long a thread waits for another thread's link or prepare step on the same dictionary.
inline constexpr int OdLINK_STEP_WAIT_SECONDS = 30;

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
    // 0 with desc, -2003 when there is none. The extent comes with the stored dictionary: until
    // then nothing is found.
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

    // ---- update logs of a modify phase (comparisons of descriptions record index and extent
    // work there) ----
    // Appends a copy of the entry to the application class list's update logs
    // (OdMetaClasses::AppendUpdateLog).
    virtual void AppendUpdateLog(const OdUpdateLogEntry& entry);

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
