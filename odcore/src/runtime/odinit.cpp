/*
 * Starts and ends the kernel for the process. The first InitODAX brings up the library contexts,
 * configuration, thread manager, root, log and generic extractor; further calls raise the root's
 * initCount. DeinitODAX lowers that count and tears everything down when it runs out, so each
 * start needs its matching end. The shared state sits in file-level pointers, guarded by the
 * root-object critical section once a thread manager exists. Closing the databases still listed is
 * the work of the root's destructor.
 */
#include <odcore/odinit.h>

#include <odcore/odassoc.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexkeyextractor.h>
#include <odcore/odbase.h>
#include <odcore/odlogin.h>
#include <odcore/odmodule.h>
#include <odcore/odparams.h>
#include <odcore/odregistry.h>
#include <odcore/odtransaction.h>

#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>
#include <odbasics/odloader.h>
#include <odsys/odlog.h>
#include <odsys/odmtobj.h>
#include <odsys/odsynchro.h>
#include <odsys/odsysctx.h>
#include <odsys/odthreadmgr.h>
#include <odsys/odtls.h>
#include <odtypes/odtypemgr.h>

#include "odthreadtransaction_p.h"

// The root cell (OdRoot::RootCell), read in line by the current transaction's look-up.
OdRoot* odRootCell = nullptr;

namespace {

// A second name for the same cell, so a root set or cleared here is seen at once through
// odRootCell and RootCell().
OdRoot*& g_root = odRootCell;
OdThreadMgr* g_threadMgr = nullptr;
OdLog* g_log = nullptr;
uint16_t g_destroyHandleItems = 0;
GenericIndexKeyExtractor* g_generic = nullptr;  // registered by the first InitODAX

int DefaultRepairLink(OdString&, OdString&, int) { return 6; }

// PromptLogin answers 1 with both strings filled in, or 2 with both left as they were.
int DefaultUserName(OdString& user, OdString& password, int previous) {
    return PromptLogin(user, password, previous);
}

// Disconnects and destroys every listed handle of a kind in the mask and removes its entry.
void CloseListed(OdBaseList* bases, int kindMask) {
    // Starts again from the head after each handle, since closing one changes the list and a
    // remembered entry might be gone.
    for (;;) {
        OdBaseListItem* item = bases->Head();
        while (item && !(item->handle && (item->handle->KindMask() & kindMask)))
            item = OdBaseList::Next(item);
        if (!item) return;
        OdBase* handle = item->handle;
        // The entry stays while the handle closes: the handles of its transaction resources
        // reach the database through it. The close gives the entry back; one that a failed
        // close left listed goes now.
        handle->DisConnect();
        if (OdBaseListItem* left = bases->FindItem(handle)) bases->DeleteItem(left);
        delete handle;
    }
}

// Concerns the calling thread only. The record is cleared before the release so that it does not
// keep pointing at an item that may be gone.
void DropThreadCommItem() {
    OdTLS* record = OdTLS::GetThreadLocalStorage();
    if (!record || !record->communicationJob) return;
    auto* item = static_cast<OdThreadCommItem*>(record->communicationJob);
    record->communicationJob = nullptr;
    item->Release(0);
}

const OdString kDebug[2] = {OdString("debug"), OdString()};

}  // namespace

OdThreadCommItem::~OdThreadCommItem() = default;

// ---- OdRoot ------------------------------------------------------------------------------------

OdRoot::OdRoot(OdConfigStore* config)
    : repairLink(DefaultRepairLink), userName(DefaultUserName),
      defaultClientName("client"), config(config), bases(new OdBaseList()),
      modules(new OdLoadableModuleList()), dllManager(new OdDllManager()),
      extractors(new OdIndexKeyExtractorList()), transResources(new OdTransResList()) {}

OdRoot::~OdRoot() {
    // Plain databases first, then dictionaries, workspaces and master dictionaries.
    CloseListed(bases, OdKIND_BASE);
    CloseListed(bases, OdKIND_DICTIONARY | OdKIND_WORKSPACE | OdKIND_MASTERDICT);
    flags = 0;
    repairLink = nullptr;
    userName = nullptr;
    initCount = 0;
    if (config) {
        // Withdraws the store as the default before it is deleted, so that no look-up reaches
        // freed memory.
        DefaultConfig(nullptr);
        delete config;
        config = nullptr;
    }
    delete modules;
    modules = nullptr;
    delete globalParameters;
    globalParameters = nullptr;
    delete bases;
    bases = nullptr;
    delete extractors;
    extractors = nullptr;
    delete transResources;
    transResources = nullptr;
    // A module manager still here (the root was not ended by DeinitODAX) goes with the root.
    delete dllManager;
    dllManager = nullptr;
}

OdThreadMgr* OdRoot::ThreadMgr() { return g_threadMgr; }
OdRoot** OdRoot::RootCell() { return &g_root; }

// Null puts the default back, so a caller of repairLink finds a function as long as the root
// lives. The previous one is returned so that it can be restored.
OdRepairLinkFunction OdRoot::SetRepairLink(OdRepairLinkFunction function) {
    OdRepairLinkFunction previous = repairLink;
    repairLink = function ? function : DefaultRepairLink;
    return previous;
}

OdUserNameFunction OdRoot::SetUserNameFunction(OdUserNameFunction function) {
    OdUserNameFunction previous = userName;
    userName = function ? function : DefaultUserName;
    return previous;
}

// ---- start and end -----------------------------------------------------------------------------

int InitODAX(OdTransactionBehavior behavior, const OdParameterList& parameters, unsigned short factories) {
    // Null on the very first call, when there is no manager yet. The local copy keeps begin and
    // end paired: that call creates g_threadMgr on the way and must not end a section it did not
    // enter.
    OdThreadMgr* guard = g_threadMgr;
    if (guard) guard->BeginCriticalSection(OdCSRootObject, "InitODAX");

    OdAssoc* assoc = factories ? OdAssoc::GetFirstAssoc() : nullptr;

    if (!g_root) {
        // DeinitODAX takes these down in the reverse order.
        ___OdBasicsContext(1);
        ___OdExtendedContext(1);
        InitODAXThread();
        ___OdTypemgrContext(1);

        int32_t deadlockParameter = 0;
        parameters.Find(OdString("DeadlockDetectionEnabled"), deadlockParameter);
        OdString fileName("odax.cfg");
        const OdString* configFile = nullptr;
        if (parameters.Find(OdString("ConfigFile"), configFile) == 0 && !configFile->IsEmpty())
            fileName = *configFile;

        auto* config = new OdConfigStore(fileName);
        DefaultConfig(config);

        // The parameter is only the starting value; a setting in the debug section outranks it,
        // and one outside any section is tried next.
        unsigned short deadlock = deadlockParameter != 0 ? 1 : 0;
        if (config->Get(OdString("deadlockDetection"), deadlock, kDebug) != 0)
            config->Get(OdString("deadlockDetection"), deadlock);
        if (deadlock) *OdGetDeadLockDetectionEnabled() = 1;

        uint32_t level = OdThreadMgr::GetAllCS();
        unsigned short server = 0;
        parameters.Find(OdString("iAmOdaxObjectServer"), server);
        if (server) {
            level = OdGetNumberOfProcessors() < 2 ? OdThreadMgr::GetOneCS() : OdThreadMgr::GetAllCS();
            int32_t configured = static_cast<int32_t>(level);
            const OdString servers[3] = {OdString("servers"), OdString("odserver"), OdString()};
            // A configured level replaces the one chosen by processor count: 6 is taken as it is,
            // while 3 or 10 gives GetOneCS().
            if (config->Get(OdString("concurrencyLevel"), configured, servers) == 0) {
                // Below 4 and above 9 both give one section.
                if (configured < 4 || configured > 9)
                    level = OdThreadMgr::GetOneCS();
                else
                    level = static_cast<uint32_t>(configured);
            }
        }

        g_threadMgr = new OdThreadMgr(nullptr, level);
        g_root = new OdRoot(config);
        // The root owns this copy. Parameters of later InitODAX calls are not merged into it, and
        // their behavior argument is not used either.
        g_root->globalParameters = new OdParameterList(parameters);
        unsigned short destroyItems = 0;
        if (parameters.Find(OdString("destroyHandleItems"), destroyItems) == 0)
            g_destroyHandleItems = destroyItems;
        g_root->behavior = behavior;
        g_log = new OdLog();
        OdLog::SetLog(g_log);
        // The kernel's own key extractor, destroyed again by the last DeinitODAX.
        g_generic = new GenericIndexKeyExtractor();
        g_root->extractors->Append(*g_generic);
    } else {
        ++g_root->initCount;
    }

    // Set by any call that finds an association, and cleared only by the last DeinitODAX.
    if (assoc) g_root->flags |= 1u;

    const OdString* clientName = nullptr;
    if (parameters.Find(OdString("ClientName"), clientName) == 0 && !clientName->IsEmpty())
        g_root->defaultClientName = *clientName;

    // Threading may only be switched on while no database is open.
    unsigned short threading = 1;
    // With a database open the configuration is not asked and rc is 1, so the configured value is
    // not applied.
    const int rc = g_root->bases->IsEmpty()
                       ? g_root->config->Get(OdString("enableMultiThreading"), threading)
                       : 1;
    if (rc == 0) {
        // The configuration decides when it has the setting; the parameter counts only when it has
        // none. A 0 leaves the mode as it is instead of switching threading off.
        if (threading) OdSetThreadingMode(1);
    } else if (rc == OdERR_CONFIG_NOT_FOUND) {
        int32_t parameter = 0;
        parameters.Find(OdString("EnableMultiThreading"), parameter);
        if (parameter != 0) OdSetThreadingMode(1);
    }

    const int count = g_root->initCount;
    if (guard) guard->EndCriticalSection(OdCSRootObject, "InitODAX");
    return count;
}

int InitODAX(OdTransactionBehavior behavior, const char* clientName, unsigned short factories) {
    OdParameterList parameters(0);
    if (clientName) parameters.Append(OdString("ClientName"), OdString(clientName), 0);
    return InitODAX(behavior, parameters, factories);
}

// Returns the number of starts still open, or 0 once the kernel is down.
int DeinitODAX() {
    if (!g_root) return OdERR_NOT_INITIALIZED;
    OdThreadMgr* manager = g_threadMgr;
    manager->BeginCriticalSection(OdCSRootObject, "DeinitODAX");
    int result;
    bool destroyed = false;
    OdDllManager* dllManager = nullptr;
    if (--g_root->initCount > 0) {
        result = g_root->initCount;
    } else {
        g_root->flags &= ~1u;
        // Taken out of the root so that its destructor does not unload the libraries; they go
        // further down, after the root and its databases.
        dllManager = g_root->dllManager;
        g_root->dllManager = nullptr;
        if (g_generic) {
            // The list holds a bare pointer, so the entry has to go before the extractor is
            // deleted.
            g_root->extractors->Remove(*g_generic);
            delete g_generic;
            g_generic = nullptr;
        }
        delete g_root;
        g_root = nullptr;
        OdLog::SetLog(nullptr);
        delete g_log;
        g_log = nullptr;
        result = 0;
        destroyed = true;
    }
    manager->EndCriticalSection(OdCSRootObject, "DeinitODAX");

    // The thread manager owns the section just left, so it can be deleted only out here.
    if (destroyed) {
        DropThreadCommItem();
        delete g_threadMgr;
        g_threadMgr = nullptr;
        delete dllManager;
        ___OdTypemgrContext(0);
        DeinitODAXThread();
        ___OdExtendedContext(0);
        ___OdBasicsContext(0);
    }
    return result;
}

int InitODAXThread() {
    OdThreadAttach(nullptr);
    return 0;
}

// The item is found through the thread's record, so it is dropped before the detach. In the last
// DeinitODAX it is already gone and the call does nothing.
int DeinitODAXThread() {
    DropThreadCommItem();
    OdThreadDetach(nullptr);
    return 0;
}

OdParameterList* GlobalParameters() { return g_root ? g_root->GetGlobalParameters() : nullptr; }

uint16_t OdGetDestroyHandleItems() { return g_destroyHandleItems; }
