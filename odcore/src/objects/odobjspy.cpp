// The object spy: positions over the storage manager's identity map, read under its section.

#include <odcore/odobjspy.h>

#include <odcore/odbase.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odptr2surr.h>

#include <odbasics/oderror.h>

namespace {

// Lets a caller step through the objects that a storage manager holds in memory, by index into its
// identity map or by object id. Reads and seeks go through ReadAt, which has Position turn the
// request into an index and keeps that index in spyPos for later relative moves. Map access
// happens inside the manager's critical section, and a spy without a base or manager answers
// kNotAssigned, or 0 from GetNum. Calls that would change, lock, watch or query the set are
// refused.
constexpr int kNotAssigned = -2012;  // "object is not assigned"

// Holds the storage manager's critical section for a scope.
class MgrSection {
public:
    // The manager is used at once, so callers must rule out null first.
    explicit MgrSection(OdMgr* mgr) : mgr(mgr) { mgr->BeginCriticalSection(); }
    ~MgrSection() { mgr->EndCriticalSection(); }
    MgrSection(const MgrSection&) = delete;
    MgrSection& operator=(const MgrSection&) = delete;

private:
    OdMgr* mgr;
};

OdMgr* MgrOf(const OdObjectSpy& spy) {
    OdBase* base = spy.GetBase();
    return base ? base->GetMgr() : nullptr;
}

uint32_t EntryCount(OdMgr* mgr) {
    OdPtr2Surr* map = mgr->Surrs();
    return map ? map->GetCount() : 0;
}

}  // namespace

OdObjectSpy::OdObjectSpy(OdBase* base) : OdObjectSet(OdINDIRECT, OdALLSET, base, 0, nullptr) {}

OdObjectSpy::~OdObjectSpy() = default;

bool OdObjectSpy::IsAssigned() const { return GetBase() != nullptr; }

// Call with the section held, so that entries still matches the map. With 5 entries, OdEND counts
// backwards: pos 0 gives 4 and pos 4 gives 0. An empty map fails in every mode. Use target only
// when the result is 0.
int OdObjectSpy::Position(long pos, OdSeekMode mode, uint32_t entries, long& target) const {
    const long n = static_cast<long>(entries);
    switch (mode) {
        case OdSTART: target = pos; break;
        case OdCURRENT: target = spyPos + pos; break;
        case OdEND: target = n - pos - 1; break;
        default: return OdERR_END_OF_SET;
    }
    if (target < 0 || target >= n) return OdERR_END_OF_SET;
    return 0;
}

int OdObjectSpy::ReadAt(long pos, OdSeekMode mode, OdObject** object, bool remember) {
    OdMgr* mgr = MgrOf(*this);
    if (!mgr) return kNotAssigned;
    MgrSection section(mgr);
    OdPtr2Surr* map = mgr->Surrs();
    long target = 0;
    const int rc = Position(pos, mode, map ? map->GetCount() : 0, target);
    if (rc != 0) return rc;
    // The position moves before the entry is examined, so a slot without an object still becomes
    // the current one.
    spyPos = target;
    if (!object) return 0;
    OdPtr2SurrTuple* entry = map->At(static_cast<uint32_t>(target));
    if (!entry || !entry->object) return OdERR_END_OF_SET;
    *object = entry->object;
    // Counted before the section is left, while the map entry is still protected; Unget gives the
    // count back.
    if (remember) entry->object->Remember();
    return 0;
}

int OdObjectSpy::Seek(long pos, OdSeekMode mode) { return ReadAt(pos, mode, nullptr, false); }

int OdObjectSpy::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec*, OdWatchSpec*) {
    if (obj) *obj = nullptr;
    OdObject* object = nullptr;
    // Without obj nobody could give a link count back, so none is taken.
    const int rc = ReadAt(pos, mode, &object, obj != nullptr);
    if (rc == 0 && obj) *obj = object;
    return rc;
}

int OdObjectSpy::odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec*, OdWatchSpec*) {
    OdMgr* mgr = MgrOf(*this);
    if (!mgr) return kNotAssigned;
    // The reference is set while the section keeps the object in the map.
    MgrSection section(mgr);
    OdObject* object = nullptr;
    // ReadAt enters the section a second time on this thread, so the section has to allow nesting.
    const int rc = ReadAt(pos, mode, &object, false);
    if (rc != 0) return rc;
    // The 0 leaves the reference not responsible: it holds no link count on the object.
    return ref.SetReference(object, 0);
}

int OdObjectSpy::baseFind(OdRef& ref) {
    OdMgr* mgr = MgrOf(*this);
    if (!mgr) return kNotAssigned;
    MgrSection section(mgr);
    OdPtr2Surr* map = mgr->Surrs();
    if (!map) return OdERR_END_OF_SET;
    OdPtr2SurrTuple* entry = nullptr;
    int status = -1;
    const int position = map->Search(ref.GetObjId(), entry, status);
    if (status != 0 || !entry) return OdERR_END_OF_SET;
    // The found index becomes the base for OdCURRENT: after a hit at 7, pos 1 reads entry 8. A
    // miss leaves spyPos alone.
    spyPos = position;
    return 0;
}

uint32_t OdObjectSpy::GetNum() {
    OdMgr* mgr = MgrOf(*this);
    if (!mgr) return 0;
    MgrSection section(mgr);
    // Slots without an object are counted too, so fewer objects may be readable.
    return EntryCount(mgr);
}

long OdObjectSpy::GetCurrentPos() { return spyPos; }

int OdObjectSpy::Unget(OdObject* obj, OdLockSpec*, OdWatchSpec*) {
    return obj ? obj->Forget() : 0;
}

int OdObjectSpy::Unget(OdOnDemand& ref, OdLockSpec*, OdWatchSpec*) {
    ref.Forget();
    return 0;
}

int OdObjectSpy::SetReadAhead(unsigned short) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Insert(OdOnDemand&) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Append(OdOnDemand&) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Put(OdOnDemand&) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Delete() { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Clear() { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Lock(OdLockSpec*) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Unlock(OdLockSpec*) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Watch(OdWatchSpec*) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::UnsetWatch(OdWatchSpec*) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::CheckOut(OdWorkspace*, OdDepthMode, unsigned short) {
    return OdERR_SPY_ILLEGAL_CALL;
}
int OdObjectSpy::UpdateSource(OdDepthMode, unsigned short) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::CheckIn(OdDepthMode) { return OdERR_SPY_ILLEGAL_CALL; }
int OdObjectSpy::Query(OdQuery*, OdObjectSet*, OdLockSpec*, OdWatchSpec*) {
    return OdERR_SPY_ILLEGAL_CALL;
}
