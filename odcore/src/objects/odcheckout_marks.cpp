// The marks a workspace and its parent keep about checked-out objects: the deleted mark a
// workspace stores when an object of its parent is deleted in it, and the test that a check-out
// recorded in the parent belongs to a given workspace and user.
#include <odcore/odperslock.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odworkspace.h>

#include "odworkspace_p.h"

#include <new>

namespace {

constexpr int kNoMemory = -2030;

// The check-in deletes its own copies from the workspace: those are no deletions to pass on.
bool CheckInRunning(OdBase* base) {
    OdWorkspace* workspace = base->cast2OdWorkspace();
    return workspace && (workspace->GetFlags() & (OdWorkspace::CHECKIN_RUNNING |
                                                  OdWorkspace::CHECKIN_OBJECT_RUNNING));
}

}  // namespace

int OdMarkDeletedInWorkspace(OdBase* base, const OdRef& ref) {
    OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    if (!admin || !mgr) return 0;
    // Only an object of the parent needs its deletion carried there; the workspace's own
    // objects (ids from its range) and its kernel records are simply gone.
    if (!admin->IsBelowFirstUserSurr(ref.GetObjId())) return 0;
    if (ref.GetClassId().GetClass() <= OdPersistentFootPrint::ClassIdentifier.GetLocalClassId()
                                           .GetClass())
        return 0;
    if (CheckInRunning(base)) return 0;

    OdObjectSet found(OdINDIRECT, OdCSET, base);
    int r = OdQueryDeletedMarks(base, ref, found);
    const uint32_t marks = r == 0 ? found.GetNum() : 0;
    found.Clear();
    if (r != 0) return r;
    if (marks > 0) return 0;

    OdObjId id = ref.GetObjId();
    id.SetBlock(0);
    const OdRef object(id, 0, ref.GetClassId());
    auto* mark = new (std::nothrow) OdDeletedProperty(object);
    if (!mark) return kNoMemory;
    r = mark->Assign(base, nullptr);
    if (r >= 0) r = mgr->Store(mark, OdFLAT);
    mark->Forget();
    return r < 0 ? r : 0;
}

int OdIsCheckedOutTo(OdBase* parent, const OdRef& object, const OdDateTime& workspaceId,
                     const OdString& userName) {
    if (!parent) return 0;
    OdObjectSet found(OdINDIRECT, OdCSET, parent);
    int answer = 0;
    if (OdQueryCheckOuts(parent, object, found) == 0 && found.GetNum() == 1) {
        OdObject* element = nullptr;
        if (found.Get(element, 0, OdSTART) == 0 && element) {
            auto* property = static_cast<OdCheckOutProperty*>(
                element->GetAddressPoint(OdCheckOutProperty::ClassIdentifier));
            answer = property && property->workspaceId == workspaceId &&
                             property->userName == userName
                         ? 1
                         : 0;
            found.Unget(element);
        }
    }
    found.Clear();
    return answer;
}
