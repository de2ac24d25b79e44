// The dictionary's look-ups over its two class lists, the link and prepare steps run on it, and
// the look-ups of stored descriptions through the object manager.
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odregistry.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "odschemaerrors.h"

namespace {

// "Unable to link external reference because schema is not open."
constexpr int kSchemaNotOpen = -2813;
// A look-up by this name succeeds with a null handle, so callers of GetClassDesc must test the
// handle as well as the result.
const OdString kNoLink("__OdNoLink");

// The dictionaries on which the calling thread runs a link or prepare step (innermost last).
thread_local std::vector<const OdClassDict*> stepsOfThisThread;

}  // namespace

OdClassDict::OdClassDict()
    : systemClasses(std::make_unique<OdMetaClasses>(this)),
      appClasses(std::make_unique<OdMetaClasses>(this)) {}

OdClassDict::~OdClassDict() {
    // The base's destructor closes as a plain database would: the dictionary closes first.
    if (state == OdOPENED) Close();
    appClasses->Clear();
    systemClasses->Clear();
}

// On 0 the caller takes over the hold that the object manager gave. An object that is no
// description is forgotten here and reported as not found.
int OdClassDict::FetchDescription(OdRef& ref, OdMetaType*& desc) {
    desc = nullptr;
    OdMgr* mgr = GetMgr();
    if (!mgr) return OdERR_TRANSIENT;
    OdObject* object = nullptr;
    const int rc = mgr->Get(object, ref, this, nullptr, nullptr);
    if (rc != 0) return rc;
    desc = dynamic_cast<OdMetaType*>(object);
    if (!desc) {
        if (object) object->Forget();
        return OdERR_CLASSDESC_NOT_FOUND;
    }
    return 0;
}

void OdClassDict::UpdateEntryName(OdMetaTypeHandle* handle) {
    // Only a description already loaded names the entry: loading here would load again.
    if (handle && handle->loadedDesc) appClasses->UpdateEntryName(handle);
}

uint32_t OdClassDict::GetNumDescs() { return appClasses->GetNumEntries(); }

// Takes a null-terminated table. All descriptions are added before any is linked, so one may refer
// to another that comes later in the table.
int OdClassDict::AddBuiltinDescs(OdMetaTypeFactory* const* factories) {
    if (!factories) return 0;
    appClasses->OwnMembers();  // nobody else holds the members the makers make
    for (; *factories; ++factories) {
        OdMetaType* desc = (*factories)->Make(this);
        if (!desc) continue;
        OdBindToDictionary(desc, this);
        const int rc = appClasses->AddDesc(desc);
        if (rc != 0) {
            // Without a handle the class list has not taken the description, so it is discarded
            // here; one with a handle is left to the list.
            if (!desc->handle) OdMetaClasses::DiscardDescription(desc);
            return rc;
        }
    }
    // Compiled classes bind through the dictionary's factory table, the kernel's own through
    // the kernel table.
    OdLinkStepScope step(this);
    // Only a negative result is a failure; 1 means that this thread already runs a step on the
    // dictionary.
    if (step.Result() < 0) return step.Result();
    int rc = appClasses->BindFactories(GetFactoryTab());
    if (rc == 0) rc = appClasses->LinkAll();
    if (rc == 0) rc = appClasses->PrepareAll();
    return rc;
}

// Searches classList when one is set, otherwise the dictionary's own lists. An id of OdNoClassId
// asks for the name and receives the id found; with a real id, exact 1 demands that very version
// and other values take the current one.
int OdClassDict::LinkLookup(OdMetaType*& desc, OdClassId& id, const OdString& name, int exact) {
    desc = nullptr;
    OdMetaTypeHandle* found = nullptr;
    const bool byName = id == OdNoClassId;
    int rc = 0;
    if (classList) {
        if (byName) rc = classList->FindByName(found, name);
        else if (exact == 1) rc = classList->FindHandle(found, id);
        else rc = classList->GetCurrentHandle(found, id.GetClass());
    } else if (byName && name.Find('@') >= 0) {
        // A name qualified with '@' may belong to another schema, which ResolveDesc looks up; it
        // also fills in id, so nothing is left to do here.
        rc = ResolveDesc(desc, id, name, static_cast<unsigned short>(exact == 1 ? 1 : 0));
        if (rc == 0 && !desc) rc = OdERR_CLASSDESC_NOT_FOUND;
        return rc;
    } else {
        if (byName) rc = GetClassDesc(found, name);
        else if (exact == 1) rc = GetHandleByVersion(found, id);
        else rc = GetClassDesc(found, static_cast<unsigned long>(id.GetClass()));
    }
    if (rc != 0) return rc;
    // The no-link name reaches this point with rc 0 and no handle, and a link cannot use that.
    if (!found) return OdERR_CLASSDESC_NOT_FOUND;
    int err = 0;
    desc = found->GetClassPtr(err, 3);
    if (!desc) return err != 0 ? err : OdERR_CLASSDESC_NOT_FOUND;
    if (byName) id = desc->descid;
    return 0;
}

// "Person@Sales" has its '@' at 6 and length 12, so Left(6) gives "Person" and Right(5) gives
// "Sales". "@Sales" and "Person@" are illegal, while a name without '@' gets its own code, which
// ResolveDesc takes as a plain name.
int OdClassDict::SplitClassName(const OdString& name, OdString& className, OdString& schemaName) {
    const int at = name.Find('@');
    if (at < 0) return OdERR_TYPENAME_NOT_QUALIFIED;
    const int length = name.Len();
    if (at == 0 || at == length - 1) return OdERR_ILLEGAL_PARAM;
    className = name.Left(static_cast<uint16_t>(at));
    schemaName = name.Right(static_cast<uint16_t>(length - at - 1));
    return 0;
}

// The application list is asked first, so its class hides a system class with the same key. An
// error from it is dropped in favour of the system list's answer, and a failed look-up always
// leaves handle null.
template <typename Find>
int OdClassDict::FindInLists(OdMetaTypeHandle*& handle, Find find) {
    handle = nullptr;
    if (find(*appClasses, handle) == 0) return 0;
    handle = nullptr;
    const int rc = find(*systemClasses, handle);
    if (rc != 0) handle = nullptr;
    return rc;
}

// Turns a look-up result into a description. A result of 0 without a handle stays 0 with desc
// null, which is how the no-link name passes through, so callers must check desc too.
int OdClassDict::DescOf(int found, OdMetaTypeHandle* handle, OdMetaType*& desc) {
    desc = nullptr;
    if (found != 0 || !handle) return found;
    int err = 0;
    desc = handle->GetClassPtr(err, 3);
    if (!desc) return err != 0 ? err : OdERR_CLASSDESC_NOT_FOUND;
    return 0;
}

int OdClassDict::GetHandleByVersion(OdMetaTypeHandle*& handle, const OdClassId& descid) {
    return FindInLists(handle, [&](OdMetaClasses& list, OdMetaTypeHandle*& h) {
        return list.FindHandle(h, descid);
    });
}

int OdClassDict::GetClassDesc(OdMetaTypeHandle*& handle, const unsigned long classId) {
    // Tested before the cast to 16 bits: 0x10005 would otherwise be cut to 5 and find an unrelated
    // class.
    if (classId > 0xFFFFu) {
        handle = nullptr;
        return OdERR_CLASSDESC_NOT_FOUND;
    }
    return FindInLists(handle, [&](OdMetaClasses& list, OdMetaTypeHandle*& h) {
        return list.GetCurrentHandle(h, static_cast<uint16_t>(classId));
    });
}

int OdClassDict::GetClassDesc(OdMetaTypeHandle*& handle, const OdString& name) {
    if (name == kNoLink) {
        handle = nullptr;
        return 0;
    }
    return FindInLists(handle, [&](OdMetaClasses& list, OdMetaTypeHandle*& h) {
        return list.FindByName(h, name);
    });
}

int OdClassDict::GetNewestVersion(OdMetaTypeHandle*& handle, unsigned long classId) {
    if (classId > 0xFFFFu) {
        handle = nullptr;
        return OdERR_CLASSDESC_NOT_FOUND;
    }
    return FindInLists(handle, [&](OdMetaClasses& list, OdMetaTypeHandle*& h) {
        return list.GetNewestHandle(h, static_cast<uint16_t>(classId));
    });
}

int OdClassDict::GetDescById(OdMetaType*& desc, unsigned long classId) {
    OdMetaTypeHandle* handle = nullptr;
    const int found = GetClassDesc(handle, classId);
    return DescOf(found, handle, desc);
}

// The version in descid is ignored and the current version delivered; GetDescByVersion respects
// it.
int OdClassDict::GetDescByClassId(OdMetaType*& desc, const OdClassId& descid) {
    return GetDescById(desc, descid.GetClass());
}

int OdClassDict::Get(OdMetaType*& desc, const OdString& name) {
    OdMetaTypeHandle* handle = nullptr;
    const int found = GetClassDesc(handle, name);
    return DescOf(found, handle, desc);
}

int OdClassDict::GetNewestDesc(OdMetaType*& desc, unsigned long classId) {
    OdMetaTypeHandle* handle = nullptr;
    const int found = GetNewestVersion(handle, classId);
    return DescOf(found, handle, desc);
}

int OdClassDict::GetDescByVersion(OdMetaType*& desc, const OdClassId& descid) {
    OdMetaTypeHandle* handle = nullptr;
    const int found = GetHandleByVersion(handle, descid);
    return DescOf(found, handle, desc);
}

// Goes through GetHandle, so an identity not known yet succeeds with a new stub instead of
// failing.
int OdClassDict::GetHandleByIdentifier(OdMetaTypeHandle*& handle,
                                       const OdClassIdentifier* identity) {
    handle = nullptr;
    if (!identity) return OdERR_ILLEGAL_PARAM;
    return GetHandle(handle, identity->GetLocalClassId());
}

OdClassId OdClassDict::GetUnique(const OdClassIdentifier& identity) const {
    return identity.GetLocalClassId();
}

// Resolves "Class@Schema" by handing the bare class name to that schema's dictionary, and a plain
// name or id in its own lists. The other schema must already be open; it is not opened here.
int OdClassDict::ResolveDesc(OdMetaType*& desc, OdClassId& descid, const OdString& name,
                             unsigned short exactVersion) {
    desc = nullptr;
    OdString className;
    OdString schemaName;
    const int split = SplitClassName(name, className, schemaName);
    if (split == 0) {
        // A master dictionary names its sub-schemas itself; until it does, a sub-schema
        // dictionary finds no other schema.
        if (GetMasterDict()) return kSchemaNotOpen;
        OdClassDict* schema = nullptr;
        OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
        OdBase* open = nullptr;
        if (root && root->IsOpen(schemaName, OdKIND_DICTIONARY | OdKIND_MASTERDICT, &open) == 1 &&
            open)
            schema = open->cast2OdClassDict();
        if (!schema) return kSchemaNotOpen;
        return schema->ResolveDesc(desc, descid, className, exactVersion);
    }
    // The "not qualified" code is the normal case of a plain name and goes on below; any other
    // error means a malformed name.
    if (split != OdERR_TYPENAME_NOT_QUALIFIED) return split;
    OdMetaTypeHandle* handle = nullptr;
    int rc = 0;
    const bool byName = descid == OdNoClassId;
    if (byName) rc = GetClassDesc(handle, name);
    else if (exactVersion == 0)
        rc = GetClassDesc(handle, static_cast<unsigned long>(descid.GetClass()));
    else rc = GetHandleByVersion(handle, descid);
    rc = DescOf(rc, handle, desc);
    // The no-link name yields 0 with a null desc, so desc is tested before its id is read.
    if (rc == 0 && desc && byName) descid = desc->descid;
    return rc;
}

// Finds the handle of exactly this version or adds a stub for it. Search and insertion share one
// lock, so two threads that ask for the same unknown id get the same stub.
int OdClassDict::GetHandle(OdMetaTypeHandle*& handle, const OdClassId& descid) {
    // The look-up runs inside the section too: a stub added meanwhile may move the entries.
    std::lock_guard<std::mutex> lock(stubMutex);
    if (GetHandleByVersion(handle, descid) == 0) return 0;
    auto* stub = new (std::nothrow) OdMetaTypeHandle(descid, this);
    if (!stub) return OdERR_OUT_OF_MEMORY;
    // On success the class list keeps the stub; on failure it is still ours and must be deleted.
    const int rc = appClasses->AddHandle(stub, nullptr);
    if (rc != 0) {
        delete stub;
        handle = nullptr;
        return rc;
    }
    ++stubCount;
    handle = stub;
    return 0;
}

// Counts versions from the newest: versionIndex 0 is the newest and 2 lies two olderVersion steps
// behind it. A class with fewer versions answers OdERR_END_OF_SET, just like an index past the
// last class.
int OdClassDict::Get(OdMetaTypeHandle*& handle, unsigned long index, unsigned short versionIndex) {
    handle = nullptr;
    OdMetaClEntry* entry = nullptr;
    // Compared while still unsigned, so a huge index cannot turn negative in the cast to long.
    if (index >= appClasses->GetNumEntries() ||
        appClasses->GetEntry(static_cast<long>(index), entry) != 0)
        return OdERR_END_OF_SET;
    OdMetaTypeHandle* h = entry->newest;
    for (unsigned short step = 0; h && step < versionIndex; ++step) h = h->olderVersion;
    if (!h) return OdERR_END_OF_SET;
    handle = h;
    return 0;
}

// Only the application classes are iterated; a running mode that forbids iteration by kind is
// refused before the list is touched.
int OdClassDict::GetByKind(OdMetaType*& desc, const OdClassId& kindId, OdSeekMode mode, short count) {
    desc = nullptr;
    if ((GetRunningMode() & OdRUNMODE_NO_KIND_ITERATION) != 0) return OdERR_INTERNAL;
    return appClasses->Seek(desc, kindId, mode, count);
}

// Shared body of the typed Get overloads: the kind's own class id selects what Seek steps through,
// and the cast gives the caller its type.
template <typename Kind>
int OdClassDict::GetKind(Kind** desc, OdSeekMode mode, short count) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    *desc = nullptr;
    OdMetaType* found = nullptr;
    const int rc = GetByKind(found, Kind::ClassIdentifier.GetLocalClassId(), mode, count);
    if (rc == 0) *desc = dynamic_cast<Kind*>(found);
    return rc;
}

int OdClassDict::Get(OdMetaNonPersClass** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}
int OdClassDict::Get(OdMetaNonPersClassSet** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}
int OdClassDict::Get(OdMetaOnDemand** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}
int OdClassDict::Get(OdMetaOnDemandSet** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}
int OdClassDict::Get(OdMetaPersClass** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}
int OdClassDict::Get(OdMetaPersClassSet** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}
int OdClassDict::Get(OdMetaTypeSet** desc, OdSeekMode mode, short count) {
    return GetKind(desc, mode, count);
}

int OdClassDict::DeleteDesc(const OdClassId&) { return OdERR_DISCONTINUED; }

int OdClassDict::Update() { return OdERR_NOT_IMPLEMENTED; }

// ---- running mode and link steps ---------------------------------------------------------------

uint32_t OdClassDict::GetRunningMode() const {
    uint32_t mode = 0;
    {
        // The two mutexes are taken one after the other, never nested, so no lock order between
        // them has to be kept.
        std::lock_guard<std::mutex> lock(modeMutex);
        mode = OdBase::runningMode;
    }
    std::lock_guard<std::mutex> lock(stepMutex);
    // The linking bit is computed from stepDepth, whatever the stored word says. It shows a step
    // of any thread, whereas InLinkStep asks about the calling thread alone.
    return stepDepth > 0 ? (mode | OdRUNMODE_LINKING) : (mode & ~OdRUNMODE_LINKING);
}

// Only adds bits; clearing them is left to ResetRunningMode.
void OdClassDict::SetRunningMode(uint32_t flags) {
    std::lock_guard<std::mutex> lock(modeMutex);
    // The step flag follows BeginLinkStep; the word is the handle's 16 bits. The two bits that
    // skip access checks, the one that reads past a damaged root record and the one
    // that finds users without the index file are not for a public call.
    constexpr uint32_t kMaintenanceOnly = 0x0001 | 0x0002 | 0x1000 | 0x0100;
    // With flags 0x0103 nothing remains after the mask, and the stored mode does not change.
    const uint32_t kept = flags & ~(OdRUNMODE_LINKING | kMaintenanceOnly);
    OdBase::runningMode = static_cast<uint16_t>(OdBase::runningMode | kept);
}

// Clearing is not filtered, so the maintenance bits that SetRunningMode ignores can still be
// switched off here.
void OdClassDict::ResetRunningMode(uint32_t flags) {
    std::lock_guard<std::mutex> lock(modeMutex);
    OdBase::runningMode = static_cast<uint16_t>(OdBase::runningMode & ~flags);
}

// Answers 0 for a new step, 1 for a nested one and OdERR_NOT_LINKED when another thread's step
// outlasts stepWait. Each call that succeeds needs its own EndLinkStep on the same thread.
int OdClassDict::BeginLinkStep() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(stepMutex);
    // Without this case a thread that nests a step would wait for itself until the time ran out.
    if (stepDepth > 0 && stepOwner == self) {
        ++stepDepth;
        stepsOfThisThread.push_back(this);
        return 1;
    }
    ++stepWaiters;
    // The wait releases stepMutex so that the owner can finish. The depth is tested again at each
    // wake-up, because another waiter may have taken the step first.
    const bool ended = stepEnded.wait_for(lock, stepWait, [this] { return stepDepth == 0; });
    --stepWaiters;
    if (!ended) return OdERR_NOT_LINKED;
    stepOwner = self;
    stepDepth = 1;
    stepsOfThisThread.push_back(this);
    return 0;
}

void OdClassDict::EndLinkStep() {
    {
        std::lock_guard<std::mutex> lock(stepMutex);
        // A call from a thread that does not own the step is ignored, so it cannot end someone
        // else's.
        if (stepDepth == 0 || stepOwner != std::this_thread::get_id()) return;
        if (--stepDepth == 0) stepOwner = std::thread::id();
    }
    auto it = std::find(stepsOfThisThread.rbegin(), stepsOfThisThread.rend(), this);
    // Removes the innermost entry of this dictionary. For a list A, B, A the reverse search stops
    // at the last A, and std::next(it).base() is the forward iterator to that same element.
    if (it != stepsOfThisThread.rend()) stepsOfThisThread.erase(std::next(it).base());
    // Also sent when a nested step ends; the waiters then find a depth above 0 and go on waiting.
    stepEnded.notify_all();
}

// Counts for waits that begin later; a thread already waiting keeps the limit it started with.
void OdClassDict::SetLinkStepWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(stepMutex);
    stepWait = wait;
}

uint32_t OdClassDict::GetLinkStepWaiters() const {
    std::lock_guard<std::mutex> lock(stepMutex);
    return stepWaiters;
}

// Needs no lock, because the list is thread_local.
bool OdClassDict::InLinkStep() const {
    return std::find(stepsOfThisThread.begin(), stepsOfThisThread.end(), this) !=
           stepsOfThisThread.end();
}

// Makes a connected dictionary known to the root under a name, without reading any storage here.
// It must be connected and not yet open.
int OdClassDict::OpenInMemory(const OdString& name) {
    if (state == OdOPENED) return OdERR_ALREADY_OPENED;
    if (state != OdCONNECTED) return OdERR_NOT_CONNECTED;
    OdRoot* root = *OdBase::ODAX();
    if (!root) return OdERR_NOT_CONNECTED;
    // The registry entry takes the handle's state when it is made: open first.
    state = OdOPENED;
    const OdString previousName = logicalName;
    logicalName = name;
    dbName = name;
    const int rc = root->ListBase(this);
    if (rc != 0) {
        // A failed registration must not leave the dictionary looking open, so it falls back to
        // the connected state and a later call can try again.
        state = OdCONNECTED;
        logicalName = previousName;
        dbName = previousName;
    }
    return rc;
}

// Runs a link step for the lifetime of the scope. Callers have to check Result(), since a negative
// value means that the step was not obtained.
OdLinkStepScope::OdLinkStepScope(OdClassDict* dict) : dict(dict) {
    if (!dict) return;
    // A step this thread runs on the dictionary already holds it for the whole scope: the scope
    // nests (1, as BeginLinkStep would answer) without counting itself into the step, so it
    // takes neither the step's mutex nor a place in the thread's list, here or at its end.
    // The thread's own list answers without a lock: only this thread changes it.
    if (dict->InLinkStep()) {
        result = 1;
        this->dict = nullptr;
        return;
    }
    result = dict->BeginLinkStep();
    // Clearing the member keeps the destructor from ending a step that never began.
    if (result < 0) this->dict = nullptr;
}

OdLinkStepScope::~OdLinkStepScope() {
    if (dict) dict->EndLinkStep();
}
