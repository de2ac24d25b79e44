#include <odcore/odcallback.h>

#include <odcore/odchecker.h>
#include <odcore/odinit.h>
#include <odcore/odnote.h>

#include <odsys/odthreadmgr.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "odkeycounts_p.h"

namespace {

// The process-wide id counter; the first id handed out is 1.
std::atomic<uint32_t> g_callbackIds{0};

// The process registry and the lock that guards its creation and destruction.
std::atomic<OdCallbackMgr*> g_registry{nullptr};

// The elements of each registry by target id, for Forget. Elements enter a registry only
// through Register and leave it only through Unregister and Forget, which keep these counts
// under the registry's section; a registry's counts go with it.
using TargetCounts = OdKeyCounts;
std::unordered_map<const OdCallbackMgr*, TargetCounts>& CountsOfRegistries() {
    static std::unordered_map<const OdCallbackMgr*, TargetCounts> counts;
    return counts;
}

// The registry whose counts were asked for last, and its counts (the map's values stay where
// they are until their registry's entry is erased, which forgets this too). Read and written
// under the registries' section (OdCSCallbackMgr), as the counts themselves.
const OdCallbackMgr* g_lastCounted = nullptr;
TargetCounts* g_lastCounts = nullptr;

TargetCounts& CountsOf(const OdCallbackMgr* registry) {
    if (registry != g_lastCounted || !g_lastCounts) {
        g_lastCounts = &CountsOfRegistries()[registry];
        g_lastCounted = registry;
    }
    return *g_lastCounts;
}

// Deletes the element at position i of the registry and uncounts its target.
void DeleteElement(OdCallbackMgr& registry, uint32_t i, uint32_t targetId) {
    if (registry.Delete(i, 0) != 0) return;
    CountsOf(&registry).Decrement(targetId);
}

// Section 2 of the kernel thread manager, taken only while the kernel runs.
const OdThreadMgr* KernelThreadMgr() { return *OdRoot::RootCell() ? OdRoot::ThreadMgr() : nullptr; }

OdCallSpec MakeProbe(const OdWatchSpec& spec) {
    OdCallSpec probe(spec);
    probe.targetId = spec.method.HasTarget() ? spec.method.GetTarget()->GetCallbackId() : 0;
    return probe;
}

template <typename T>
int ThreeWay(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareCallSpec(const OdVArray*, const void* key, const void* element) {
    const auto* a = static_cast<const OdCallSpec*>(key);
    const auto* b = static_cast<const OdCallSpec*>(element);
    if (int c = ThreeWay(a->watcherKey, b->watcherKey)) return c;
    if (int c = ThreeWay(a->watchMode, b->watchMode)) return c;
    if (int c = ThreeWay(static_cast<int32_t>(a->depthMode), static_cast<int32_t>(b->depthMode)))
        return c;
    if (!a->method.HasTarget() || !b->method.HasTarget()) return 0;
    // The targets' current ids: a target that was destroyed has no element left (Forget).
    return ThreeWay(a->method.GetTarget()->GetCallbackId(), b->method.GetTarget()->GetCallbackId());
}

// The counter is the only state an id is drawn from, and one atomic step draws a run of n:
// every object made (each object a walk loads is one) takes its id without the registry's
// section.
uint32_t NextId(uint32_t n) { return g_callbackIds.fetch_add(n) + 1; }

}  // namespace

// ---- OdCallback --------------------------------------------------------------------------------

OdCallback::OdCallback() : callbackId(NextId(1)) {}

OdCallback::OdCallback(const OdCallback&) : callbackId(NextId(1)) {}

OdCallback::~OdCallback() {
    if (registrationCount != 0) {
        if (OdCallbackMgr* registry = OdCallbackMgr::GetRegistry()) registry->Forget(callbackId);
    }
    callbackId = 0;
}

void OdCallback::_Notify(OdObjectNote* note) { Notify(note); }

int OdCallback::Notify(OdObjectNote*) { return 0; }

uint32_t OdCallback::GetIDs(int32_t n) {
    return NextId(static_cast<uint32_t>(n));
}

// ---- OdMethodRef -------------------------------------------------------------------------------

OdMethodRef::OdMethodRef(OdCallback* target, OdCallbackPlainMember member)
    : target(target), plain(member) {}
OdMethodRef::OdMethodRef(OdCallback* target, OdCallbackNoteMember member)
    : target(target), note(member) {}
OdMethodRef::OdMethodRef(OdCallback* target, OdCallbackValueMember member)
    : target(target), value(member) {}

void OdMethodRef::Set(OdCallback* newTarget, OdCallbackPlainMember member) {
    target = nullptr;
    plain = nullptr;
    if (newTarget) target = newTarget;
    if (member) plain = member;
}

void OdMethodRef::Set(OdCallback* newTarget, OdCallbackNoteMember member) {
    target = nullptr;
    note = nullptr;
    if (newTarget) target = newTarget;
    if (member) note = member;
}

void OdMethodRef::Set(OdCallback* newTarget, OdCallbackValueMember member) {
    target = nullptr;
    value = nullptr;
    if (newTarget) target = newTarget;
    if (member) value = member;
}

int OdMethodRef::Call() const {
    if (target && plain) return (target->*plain)();
    return 0;
}

int OdMethodRef::Call(OdObjectNote* n) const {
    if (!target) return 0;
    if (!note) return target->Notify(n);
    return (target->*note)(n);
}

int OdMethodRef::Call(int v) const {
    if (!target) return 0;
    if (!value) return Call();
    return (target->*value)(v);
}

OdCallSpec::OdCallSpec(const OdWatchSpec& spec) : OdWatchSpec(spec) {}

// ---- OdCallbackMgr -----------------------------------------------------------------------------

OdCallbackMgr::OdCallbackMgr() : SortList(sizeof(OdCallSpec), CompareCallSpec, 0) {}

OdCallbackMgr::~OdCallbackMgr() {
    OdCallbackMgr* self = this;
    g_registry.compare_exchange_strong(self, nullptr);
    if (g_lastCounted == this) {
        g_lastCounted = nullptr;
        g_lastCounts = nullptr;
    }
    CountsOfRegistries().erase(this);
}

OdCallbackMgr* OdCallbackMgr::GetRegistry() { return g_registry.load(); }

OdCallbackMgr* OdCallbackMgr::Acquire() {
    OdCallbackMgr* registry = g_registry.load();
    if (!registry) {
        registry = new OdCallbackMgr();
        g_registry.store(registry);
    }
    ++registry->userCount;
    return registry;
}

void OdCallbackMgr::Release() {
    OdCallbackMgr* registry = g_registry.load();
    if (!registry || registry->userCount == 0) return;
    if (--registry->userCount == 0) {
        g_registry.store(nullptr);
        delete registry;
    }
}

int OdCallbackMgr::Register(const OdWatchSpec& spec) {
    CSChecker guard("OdCallbackMgr::Register", OdCSCallbackMgr, KernelThreadMgr());
    if (!spec.method.HasTarget()) return OdERR_NO_WATCH_TARGET;
    ++spec.method.GetTarget()->registrationCount;
    OdCallSpec probe = MakeProbe(spec);
    // Objects made one after another (a walk's loads, a description's members) register rising
    // watcher keys: a probe that sorts behind the last element goes to the end without the
    // search. Every element has a target, so the order is strict and the search would answer
    // the same place, not found.
    uint32_t position = GetCount();
    const void* last = position > 0 ? Element(position - 1) : nullptr;
    if (!last || CompareCallSpec(this, &probe, last) <= 0) {
        if (Search(&probe, &position, nullptr) == 0) return 0;
    }
    // The list is sized ahead to twice its count when full: a run of loads (a watch each)
    // otherwise grows it by one element a registration, its block moved every 32 KB.
    if (GetCount() >= GetCurMaxCount()) SizeSet(std::max<uint32_t>(16, 2 * GetCount()));
    const int r = Insert(position, &probe);
    if (r == 0) CountsOf(this).Increment(probe.targetId);
    return r;
}

int OdCallbackMgr::Unregister(const OdWatchSpec& spec) {
    CSChecker guard("OdCallbackMgr::Unregister", OdCSCallbackMgr, KernelThreadMgr());
    OdCallSpec probe = MakeProbe(spec);
    OdCallSpec found;
    uint32_t position = 0;
    if (Search(&probe, &position, &found) != 0) return OdERR_UNSET_WATCH;
    OdCallback* target = found.method.GetTarget();
    if (!target) return 0;
    if (target->registrationCount > 0) --target->registrationCount;
    if (target->registrationCount == 0) {
        const uint32_t id = target->GetCallbackId();
        for (uint32_t i = GetCount(); i-- > 0;) {
            OdCallSpec element;
            if (Get(i, &element) != 0) break;
            if (element.targetId == id) DeleteElement(*this, i, id);
        }
    }
    return 0;
}

void OdCallbackMgr::Forget(uint32_t id) {
    CSChecker guard("OdCallbackMgr::Forget", OdCSCallbackMgr, KernelThreadMgr());
    // The watches set for the id: the list is ordered by watcher key first, so they are one
    // run, found by a binary search. A registry of many objects forgets one object after
    // another as they are destroyed: a walk over the whole list for each made that quadratic.
    uint32_t first = 0, last = GetCount();
    while (first < last) {
        const uint32_t middle = first + (last - first) / 2;
        if (static_cast<const OdCallSpec*>(Element(middle))->watcherKey < id)
            first = middle + 1;
        else
            last = middle;
    }
    uint32_t end = first;
    while (end < GetCount() && static_cast<const OdCallSpec*>(Element(end))->watcherKey == id)
        ++end;
    while (end-- > first)
        DeleteElement(*this, end, static_cast<const OdCallSpec*>(Element(end))->targetId);
    // The id as the target of watches set for others: the list is walked only when it holds
    // some.
    if (CountsOf(this).Count(id) == 0) return;
    for (uint32_t i = GetCount(); i-- > 0;) {
        OdCallSpec element;
        if (Get(i, &element) != 0) break;
        if (element.targetId == id) DeleteElement(*this, i, id);
    }
}

int OdCallbackMgr::SearchSpec(const OdWatchSpec& spec, OdWatchSpec& found, uint32_t* position) {
    CSChecker guard("OdCallbackMgr::SearchSpec", OdCSCallbackMgr, KernelThreadMgr());
    OdCallbackMgr* registry = GetRegistry();
    if (!registry) registry = this;
    OdCallSpec probe = MakeProbe(spec);
    OdCallSpec element;
    uint32_t index = 0;
    const int rc = registry->Search(&probe, &index, &element);
    if (position) *position = index;
    if (rc == 0) found = element;
    return rc;
}

int OdCallbackMgr::SearchAt(uint32_t position, const OdWatchSpec& spec, OdWatchSpec* found) {
    CSChecker guard("OdCallbackMgr::SearchAt", OdCSCallbackMgr, KernelThreadMgr());
    OdCallSpec probe = MakeProbe(spec);
    OdCallSpec element;
    const int rc = SortList::SearchAt(position, &probe, &element);
    if (rc == 0 && found) *found = element;
    return rc;
}

int OdCallbackMgr::Dispatch(const OdWatchSpec& event, OdObjectNote* note) {
    OdCallbackMgr* registry = GetRegistry();
    if (!registry) return 0;
    OdWatchSpec found;
    uint32_t position = 0;
    if (registry->SearchSpec(event, found, &position) != 0) return 0;
    int result = found.method.Call(note);
    for (uint32_t i = position; result == 0 && i-- > 0;) {
        if (registry->SearchAt(i, event, &found) != 0) break;
        result = found.method.Call(note);
    }
    for (uint32_t i = position + 1; result == 0; ++i) {
        if (registry->SearchAt(i, event, &found) != 0) break;
        result = found.method.Call(note);
    }
    return result;
}

// ---- callback interfaces -----------------------------------------------------------------------

int OdActionCallback::ActionStarting() { return 0; }
int OdActionCallback::ActionTerminated() { return 0; }
int OdActionCallback::ActionPending(int) { return 0; }

int OdExceptionCallback::Error(int) { return 0; }
int OdExceptionCallback::Information(OdInformation&) { return 0; }
int OdExceptionCallback::DetermineObjectConversion(OdVersionInfo& info) {
    return OdDefaultObjectConversion(info);
}
int OdExceptionCallback::HandleObjectConversion(OdVersionInfo&) { return 0; }

int defaultExceptionCallback::Error(int) { return 0; }
int defaultExceptionCallback::Information(OdInformation&) { return 0; }
int defaultExceptionCallback::DetermineObjectConversion(OdVersionInfo& info) {
    return OdDefaultObjectConversion(info);
}

defaultExceptionCallback& defaultExceptionCallback::Instance() {
    // Made on first use so that loading the library hands out no callback id.
    static defaultExceptionCallback instance;
    return instance;
}

OdProfilingCallback::~OdProfilingCallback() = default;
int OdProfilingCallback::Started(OdProfileInfo&) { return 0; }
int OdProfilingCallback::Terminated(OdProfileInfo&) { return 0; }

int OdDefaultObjectConversion(OdVersionInfo& info) {
    if (!info.storedClass || !info.currentClass) {
        info.storeBack = 0;
        return 0;
    }
    const OdClassId* stored = OdMetaTypeClassId(info.storedClass);
    const OdClassId* current = OdMetaTypeClassId(info.currentClass);
    if (stored && current && stored->GetVersion() > current->GetVersion() &&
        info.conversionContext == 2)
        return 6;
    return 0;
}
