// The kernel root's shared workspace handles: one handle per open workspace, link counted, each
// checked against the parent it is asked for.
#include <odcore/odinit.h>

#include <odcore/odchecker.h>
#include <odcore/odregistry.h>
#include <odcore/odworkspace.h>

int OdRoot::GetWorkspace(OdBase* parent, const OdString& server, const OdString& name,
                         OdWorkspace*& result) {
    result = nullptr;
    CSChecker guard("OdRoot::GetWorkspace", OdCSRootObject, ThreadMgr());
    OdBase* found = nullptr;
    if (bases->Find(server, name, OdKIND_WORKSPACE, found) == 0 && found) {
        OdWorkspace* open = found->cast2OdWorkspace();
        if (open) {
            if (!open->ParentIsValid(parent)) return OdERR_WS_PARENT_MISMATCH;
            result = open;
            return open->IncrementLinkCount();
        }
    }
    auto* fresh = new OdWorkspace(parent);
    int r = fresh->Connect(server);
    if (r == 0) r = fresh->Open(name, 2, nullptr, 1);
    if (r != 0) {
        if (fresh->GetState() != OdINITIALIZED) fresh->DisConnect();
        delete fresh;
        return r;
    }
    result = fresh;
    return fresh->GetLinkCount();
}

int OdRoot::UngetWorkspace(OdWorkspace* workspace) {
    if (!workspace) return 0;
    CSChecker guard("OdRoot::UngetWorkspace", OdCSRootObject, ThreadMgr());
    const int count = workspace->DecrementLinkCount();
    if (count <= 0) {
        // The last user goes: a check-out bracket still open is rolled back, so that it closes.
        if (workspace->GetFlags() & OdWorkspace::CHECKOUT_RUNNING) workspace->AbortCheckOut();
        workspace->DisConnect();
        delete workspace;
        return 0;
    }
    return count;
}
