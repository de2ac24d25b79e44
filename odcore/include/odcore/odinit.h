// Start and end of the database kernel: InitODAX brings up the support libraries, the process
// configuration, the kernel thread manager, the kernel root and the event log; DeinitODAX counts
// the calls down and tears everything down in reverse order at the last one.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdParameterList;
class OdConfigStore;
class OdThreadMgr;
class OdLog;
class OdBase;
class OdBaseList;
class OdClassDict;
class OdTransaction;
class OdTransactionResource;
class OdTransResList;
class OdWorkspace;  // workspaces
class OdAssoc;
class OdDllManager;
class OdLoadableModule;
class OdLoadableModuleList;
class OdOutStreamStub;
class OdIndexKeyExtractor;
class OdIndexKeyExtractorList;

// Fixed by the first InitODAX for the life of the kernel.
enum OdTransactionBehavior : int32_t {
    OdHANDLE_TRANSACTIONS = 0,    // transactions on the database handle
    OdTHREAD_TRANSACTIONS = 1,    // objects and sets use the thread's current transaction
    OdEXPLICIT_TRANSACTIONS = 2,  // objects and sets are given their transaction
};

// The per-thread item the client/server communication library places in a thread's record
// (OdTLS::communicationJob). The kernel only releases it with 0 and clears the slot.
class ODCORE_EXPORT OdThreadCommItem {
public:
    virtual ~OdThreadCommItem();
    virtual void Release(int flag) = 0;
};

using OdRepairLinkFunction = int (*)(OdString&, OdString&, int);
using OdUserNameFunction = int (*)(OdString& user, OdString& password, int);

// The kernel root, made by the first InitODAX and destroyed by the last DeinitODAX.
class ODCORE_EXPORT OdRoot {
public:
    explicit OdRoot(OdConfigStore* config);
    ~OdRoot();

    // The kernel thread manager (null while the kernel is not running).
    static OdThreadMgr* ThreadMgr();
    // The root cell: the running kernel's root, or null.
    static OdRoot** RootCell();

    OdRepairLinkFunction SetRepairLink(OdRepairLinkFunction function);
    OdUserNameFunction SetUserNameFunction(OdUserNameFunction function);
    OdRepairLinkFunction GetRepairLink() const { return repairLink; }
    OdUserNameFunction GetUserNameFunction() const { return userName; }
    void SetDefaultClientName(const OdString& name) { defaultClientName = name; }
    const OdString& GetDefaultClientName() const { return defaultClientName; }

    // ---- registry of open databases ----
    // The shared handle of a database: the link count (> 0) or an error; the handle out is set
    // also when a new handle failed to open (the caller owns it then).
    int GetBase(const OdString& server, const OdString& logicalName, unsigned short factories,
                OdBase*& handle, unsigned short openMode, OdClassDict* dictionary);
    int GetBase(const OdString& server, const OdString& logicalName, OdBase*& handle,
                unsigned short openMode, OdClassDict* dictionary);
    // The remaining link count; at 0 the handle is disconnected and destroyed. 0 for null. A
    // dictionary is given back through UngetDictionary.
    int UngetBase(OdBase* handle);
    // 1 when an opened database of that name (and of a kind in the mask) is listed, else 0.
    // The creation-time form takes the first opened database whose data file was created at that
    // time. Each runs inside critical section 0; the handle (may be null) receives what was found.
    int IsOpen(const OdDateTime& creationTime, OdBase** handle);
    int IsOpen(const OdString& logicalName, OdBase** handle);
    int IsOpen(const OdString& logicalName, int kindMask, OdBase** handle);
    int IsOpen(const OdString& server, const OdString& logicalName, OdBase** handle);
    // The shared handle of a dictionary (or master dictionary): one open already with its link
    // count raised, or -7002 (count raised all the same) when it does not use factories while the
    // factories flag asks for them; else the stored dictionary opened (open mode 1) and listed,
    // count 1. The first form takes the flag from GetAssoc. A failed open answers its error and
    // leaves the disconnected handle to the caller, who destroys it.
    int GetDictionary(const OdString& server, const OdString& logicalName,
                      OdClassDict*& dictionary);
    int GetDictionary(const OdString& server, const OdString& logicalName,
                      unsigned short factories, OdClassDict*& dictionary);
    // The remaining link count; at 0 the dictionary is disconnected and destroyed. 0 for null.
    int UngetDictionary(OdClassDict* dictionary);
    // The physical name a logical name stands for: [databases/<logical>] `name`, a relative path
    // without ".." (anything else: -2002, physical unchanged); remote servers are asked.
    int MapName(const OdString& server, const OdString& logicalName, OdString& physicalName);
    // Listing by the handle's own open and close: 0, -2052 listed already, -502 not listed.
    int ListBase(OdBase* handle);
    int ReleaseBase(OdBase* handle);
    // Writes the open list to the console (standard output), or to the stream.
    int ShowLinkCounts();
    int ShowLinkCounts(OdOutStreamStub& out);
    OdBaseList* GetBaseList() const { return bases; }

    // The calling thread's current transaction; setting it returns the previous one (nothing
    // changes and null is returned under transaction behaviour 0).
    OdTransaction* CurrentTransaction() const;
    const OdTransaction* SetCurrentTransaction(const OdTransaction* transaction);

    // ---- registry of transaction resources (inside critical section 0) ----
    // 0 after listing an item {resource, transaction, database}; -2052 when the resource has one;
    // -502 for null.
    int AddTransRes(OdTransactionResource* resource);
    // Clears the resource's item (it stays listed), or deletes it under destroyHandleItems: 0, or
    // -502 for null or a resource without item.
    int RemoveTransRes(OdTransactionResource* resource);
    OdTransResList* GetTransResList() const { return transResources; }

    OdAssoc* GetAssoc() const;
    const OdString& GetConfigFileName() const;

    // ---- index key extractors (not owned) ----
    // 0; -2052 when an extractor of that name is registered.
    int AppendIndexExtractor(OdIndexKeyExtractor& extractor);
    // The registered extractor of that name, or null.
    OdIndexKeyExtractor* GetIndexExtractor(const OdString& name);
    // 0 when it was registered and is now removed; -2005 when it is not registered.
    int RemoveIndexExtractor(OdIndexKeyExtractor& extractor);

    // ---- loadable modules ----
    OdDllManager* GetDllManager() const { return dllManager; }
    OdLoadableModule* FindLoadableModule(const OdString& fileName) const;
    // 0 after loading and listing it; -5001 for null or a loaded module; the load's error.
    int AddLoadableModule(OdLoadableModule* module);

    OdConfigStore* GetConfig() const { return config; }
    OdTransactionBehavior GetTransactionBehavior() const { return behavior; }
    OdParameterList* GetGlobalParameters() const { return globalParameters; }
    uint32_t GetFlags() const { return flags; }
    int32_t GetInitCount() const { return initCount; }

    // ---- workspaces (src/objects/odworkspace_root.cpp) ----
    // The shared handle of the workspace of that server and name made from parent, under the
    // root's critical section: an open workspace handle of that server and name is reused (its
    // link count raised) when it belongs to parent (-2403 when it does not); otherwise a new
    // handle on parent is connected to the server and opened (open mode 2, no dictionary,
    // factories 1) and counts one link. The link count (> 0) with result; or, with result null
    // and the new handle destroyed, the error (or a positive warning) of the connect or open.
    int GetWorkspace(OdBase* parent, const OdString& server, const OdString& name,
                     OdWorkspace*& result);
    // Lowers the handle's link count under the root's critical section; at 0 a check-out
    // bracket still open is rolled back and the handle disconnected and destroyed. The
    // remaining count; 0 for null.
    int UngetWorkspace(OdWorkspace* workspace);

    OdRoot(const OdRoot&) = delete;
    OdRoot& operator=(const OdRoot&) = delete;

private:
    friend ODCORE_EXPORT int InitODAX(OdTransactionBehavior, const OdParameterList&, unsigned short);
    friend ODCORE_EXPORT int DeinitODAX();

    OdRepairLinkFunction repairLink;
    OdUserNameFunction userName;
    uint32_t flags = 0;
    int32_t initCount = 1;
    OdString defaultClientName;
    OdConfigStore* config;
    OdTransactionBehavior behavior = OdHANDLE_TRANSACTIONS;
    OdParameterList* globalParameters = nullptr;
    OdBaseList* bases = nullptr;
    OdLoadableModuleList* modules = nullptr;
    OdDllManager* dllManager = nullptr;  // destroyed by DeinitODAX after the root
    OdIndexKeyExtractorList* extractors = nullptr;
    OdTransResList* transResources = nullptr;
};

// The init count after the call (1 after the first call).
ODCORE_EXPORT int InitODAX(OdTransactionBehavior behavior, const OdParameterList& parameters,
                           unsigned short factories);
// The same with a parameter list holding ClientName = clientName (none when null).
ODCORE_EXPORT int InitODAX(OdTransactionBehavior behavior, const char* clientName,
                           unsigned short factories);
// 0 when the kernel ended, the remaining count while calls are unmatched, -2063 when the kernel
// is not running.
ODCORE_EXPORT int DeinitODAX();
ODCORE_EXPORT int InitODAXThread();
ODCORE_EXPORT int DeinitODAXThread();
// The root's copy of the first call's parameters; null while the kernel is not running.
ODCORE_EXPORT OdParameterList* GlobalParameters();

// The process flag destroyHandleItems (kept across a full shut-down).
ODCORE_EXPORT uint16_t OdGetDestroyHandleItems();

// Kernel result codes of this part.
inline constexpr int OdERR_NOT_INITIALIZED = -2063;  // "InitODAX() was not called"
// "dictionary was already opened without factories"
inline constexpr int OdERR_DICT_WITHOUT_FACTORIES = -7002;
