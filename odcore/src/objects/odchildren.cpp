// Child databases of a handle: the databases it opened itself to follow foreign references, the
// repair loop that lets the program correct where such a database lives, their release, and the
// information questions a handle answers about its database and server.
#include <odcore/odbase.h>

#include <odcore/odadmin.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odlockfile.h>
#include <odcore/odmgr.h>
#include <odcore/odptr2surr.h>
#include <odcore/odregistry.h>

#include <odbasics/odconfig.h>

#include "odbasenames.h"
#include "odstorednames.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

constexpr int kEndOfSet = -2005;          // "seek at beginning or end of set"
constexpr int kNotYetImplemented = -2999;  // "not yet implemented"
constexpr int kBaseNotInDirectory = -2203; // "base not found in OdBase directory"
constexpr int kIllegalParam = -2002;      // "a parameter has an illegal value"
constexpr int kRetry = 1;                  // repair-link result: open again

OdRoot* Root() {
    OdRoot** cell = OdBase::ODAX();
    return cell ? *cell : nullptr;
}

// A child's release ends a walk unless it is 0; the end of a list is no failure.
int WalkResult(int r) { return r == kEndOfSet ? 0 : r; }

// Gives one use of a listed child back: through its administration object, which knows how its
// database leaves the root, or straight to the root when it has none.
int ReleaseChild(OdBase* child) {
    if (OdAdmin* admin = child->GetAdmin()) return admin->CloseBase();
    OdRoot* root = Root();
    return root ? root->UngetBase(child) : 0;
}

bool HoldsObjectsInMemory(OdBase* child) {
    OdMgr* mgr = child->GetMgr();
    OdPtr2Surr* surrs = mgr ? mgr->Surrs() : nullptr;
    return surrs && surrs->GetCount() > 0;
}

}  // namespace

int OdBase::FindChild(OdString& serverName, OdString& name, OdBase*& handle) {
    handle = nullptr;
    return children.Find(serverName, name, OdKIND_BASE, handle);
}

int OdBase::OpenChild(OdString& serverName, OdString& name, OdBase*& handle) {
    handle = nullptr;
    OdRoot* root = Root();
    if (!root) return OdERR_NOT_INITIALIZED;
    const int r = root->GetBase(serverName, name, withFactories, handle, openMode, nullptr);
    if (r < 0) {
        // The root leaves a handle that did not open to its caller: its only use goes back.
        if (handle) root->UngetBase(handle);
        handle = nullptr;
    }
    return r;
}

OdBase* OdBase::GetBase1(OdString serverName, OdString name, int& status) {
    status = 0;
    OdRoot* root = Root();
    if (!root) return nullptr;
    OdBase* child = nullptr;
    int r;
    {
        MTXChecker lock("OdBase::GetBase1", 0, this);
        r = FindChild(serverName, name, child);
    }
    if (r == 0) return child;

    status = kRetry;
    r = 0;
    while (status == kRetry) {
        r = OpenChild(serverName, name, child);
        if (r >= 0) {
            status = 0;
            break;
        }
        // The program may say where the database lives now; the directory follows it.
        const OdString oldServer = serverName;
        const OdString oldName = name;
        while (r != 0) {
            status = root->GetRepairLink()(serverName, name, r);
            if (status == kRetry) {
                r = MoveBase(oldName, oldServer, name, serverName);
                if (r == kBaseNotInDirectory) r = 0;
            } else {
                r = 0;
            }
        }
    }
    if (r == 1) {
        r = AddChild(child);
        if (r == OdERR_ENTRY_EXISTS) r = 0;
    } else if (r > 1) {
        // Open elsewhere already: this database takes no use of its own.
        root->UngetBase(child);
    }
    if (r < 0) {
        if (child) root->UngetBase(child);
        return nullptr;
    }
    return child;
}

OdBase* OdBase::OpenChildById(int16_t id, int& status) {
    OdString serverName;
    OdString name;
    status = GetDirectoryNames(id, serverName, name);
    if (status != 0) return nullptr;
    // The entry is stored data: it never leads out of the database root or to a stranger.
    if (!IsConfinedName(name)) {
        status = kIllegalParam;
        return nullptr;
    }
    if (!IsTrustedServer(serverName, *this)) {
        status = OdERR_NOT_CONNECTED;
        return nullptr;
    }
    return GetBase1(serverName, name, status);
}

int OdBase::AddChild(OdBase* child) {
    if (!child) return OdERR_NOT_IN_LIST;
    if (children.FindItem(child)) return OdERR_ENTRY_EXISTS;
    child->SetDefaultLock(GetDefaultLock());
    child->SetDefaultWatch(GetDefaultWatch());
    children.Append(new OdBaseListItem(child));
    return 0;
}

int OdBase::CloseAllChildren() {
    MTXChecker lock("OdBase::CloseAllChildren", 1, this);
    int first = 0;
    // Every child goes, also after one failed: a child kept listed would never be released.
    while (OdBaseListItem* item = children.Head()) {
        OdBase* child = item->handle;
        children.DeleteItem(item);
        const int r = child ? WalkResult(ReleaseChild(child)) : 0;
        if (first == 0) first = r;
    }
    return first;
}

int OdBase::DeleteUnusedChildren(short& count) {
    MTXChecker lock("OdBase::DeleteUnusedChildren", 1, this);
    count = 0;
    int r = 0;
    OdBaseListItem* item = children.Head();
    while (item && r == 0) {
        OdBaseListItem* next = OdBaseList::Next(item);
        OdBase* child = item->handle;
        if (child && !HoldsObjectsInMemory(child)) {
            children.DeleteItem(item);
            OdRoot* root = Root();
            r = WalkResult(root ? root->UngetBase(child) : 0);
            ++count;
        }
        item = next;
    }
    return r;
}

// ---- information about the database and its server -------------------------------------------

unsigned short OdBase::GetNumClients() {
    if (state != OdOPENED) return 0;
    // A served database answers for its server; the client side has no such question yet.
    return commMode == OdCM_CLIENT ? 0 : 1;
}

int OdBase::GetClientName(OdString& name, OdClientId& client, short number) {
    if (state != OdOPENED) return OdERR_NOT_OPENED;
    if (commMode == OdCM_CLIENT) return kNotYetImplemented;
    if (number > 0) return kEndOfSet;
    name = OdString("");
    client = OdClientId();
    return 0;
}

int OdBase::MapName(const OdString& serverName, const OdString& logical, OdString& physical) {
    if (OdRoot* root = Root(); root && root->GetConfig()) {
        OdString value;
        if (root->GetConfig()->Get(logical, value) == 0) physical = value;
    }
    if (serverName.IsEmpty()) return 0;
    if (state == OdINITIALIZED || !OdSameName(serverName, server)) return OdERR_NOT_CONNECTED;
    // A remote database's server maps the name itself; that question is not offered yet.
    return commMode == OdCM_CLIENT ? kNotYetImplemented : 0;
}

int OdBase::AdjustServerThreads(short) {
    // Only a server adjusts its threads, and the client side cannot ask one yet.
    return kNotYetImplemented;
}

int OdBase::GetLockFileInfo(OdLockFileInfo*& info) {
    info = nullptr;
    return OdAdmin::GetLockFileInfo(this, info);
}

int OdBase::RemoveDatabaseLockFile() { return OdAdmin::RemoveDatabaseLockFile(this); }

int OdBase::GetHostName(OdString& name) {
    if (state == OdINITIALIZED) return OdERR_NOT_CONNECTED;
    if (commMode == OdCM_CLIENT) return kNotYetImplemented;
    char buffer[256] = {};
    OdGetHostname(buffer, static_cast<int>(sizeof buffer));
    buffer[sizeof buffer - 1] = '\0';
    name = OdString(buffer);
    return 0;
}
