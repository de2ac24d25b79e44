// Start and end of the database kernel: InitODAX brings up the support libraries, the process
// configuration, the kernel thread manager, the kernel root and the event log; DeinitODAX counts
// the calls down and tears everything down in reverse order at the last one.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdParameterList;
class OdConfigStore;
class OdThreadMgr;
class OdLog;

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

    OdConfigStore* GetConfig() const { return config; }
    OdTransactionBehavior GetTransactionBehavior() const { return behavior; }
    OdParameterList* GetGlobalParameters() const { return globalParameters; }
    uint32_t GetFlags() const { return flags; }
    int32_t GetInitCount() const { return initCount; }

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
