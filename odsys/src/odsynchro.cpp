// The synchronisation-object base with its process-wide chain, the critical-section base and the
// factory.

#include <odsys/odsynchro.h>

#include <cstdio>
#include <new>

#include "odsyschain.h"

OdSynchroObj* OdSynchroChain::head = nullptr;
std::mutex OdSynchroChain::linkMutex;
std::atomic<OdCritSect*> OdSynchroChain::section{nullptr};
std::atomic<bool> OdSynchroChain::tornDown{false};
std::atomic<uint32_t> OdSynchroChain::generation{1};

namespace {

// The deadlock-detection switch; the kernel writes it through its address at start-up.
int32_t deadLockDetection = 0;
std::atomic<OdDeadLockCritSectMaker> deadLockMaker{nullptr};
std::atomic<OdCritSect*> deadLockLock{nullptr};

}  // namespace

void OdSynchroChain::Join(OdSynchroObj* obj)
{
    if (tornDown.load())
        return;
    OdCritSect* cs = section.load();
    if (cs)
        cs->Begin();
    {
        std::lock_guard<std::mutex> lock(linkMutex);
        obj->chainGeneration = generation.load();
        obj->previous = nullptr;
        obj->next = head;
        if (head)
            head->previous = obj;
        head = obj;
    }
    if (cs)
        cs->Exit();
}

void OdSynchroChain::Leave(OdSynchroObj* obj)
{
    if (tornDown.load() || obj->chainGeneration == 0)
        return;
    OdCritSect* cs = section.load();
    // The chain section itself leaves only after tear-down has set the flag, so it never waits
    // on itself here.
    if (cs == obj)
        cs = nullptr;
    if (cs)
        cs->Begin();
    {
        std::lock_guard<std::mutex> lock(linkMutex);
        if (obj->chainGeneration != 0 && obj->chainGeneration == generation.load()) {
            if (obj->previous)
                obj->previous->next = obj->next;
            else if (head == obj)
                head = obj->next;
            if (obj->next)
                obj->next->previous = obj->previous;
        }
        obj->chainGeneration = 0;
        obj->next = obj->previous = nullptr;
    }
    if (cs)
        cs->Exit();
}

void OdSynchroChain::Restart()
{
    std::lock_guard<std::mutex> lock(linkMutex);
    head = nullptr;
    generation.fetch_add(1);
}

OdSynchroObj::OdSynchroObj(const char* objName) : name(objName)
{
    OdSynchroChain::Join(this);
}

OdSynchroObj::~OdSynchroObj()
{
    OdSynchroChain::Leave(this);
}

void OdSynchroObj::ForceRelease() {}

OdCritSect::OdCritSect(const char* sectName) : OdSynchroObj(sectName) {}

OdCritSect::~OdCritSect() = default;

void OdCritSect::ForceRelease() {}

void OdCritSect::Begin() {}

void OdCritSect::Exit() {}

void OdCritSect::GetInfo(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s: owning count: %ld; wait count: %ld",
                  name ? name : "", static_cast<long>(owningCount), static_cast<long>(waitCount));
}

OdCritSect* OdCritSect::MakeImplementation(const char* sectName)
{
    return new (std::nothrow) Win32CritSect(sectName);
}

OdCritSect* OdCritSect::Make(const char* sectName)
{
    OdCritSect* plain = MakeImplementation(sectName);
    if (!plain)
        return nullptr;
    if (std::atomic_ref<int32_t>(deadLockDetection).load() != 0) {
        if (OdDeadLockCritSectMaker maker = deadLockMaker.load())
            return maker(sectName, plain);
    }
    return plain;
}

OdCritSect* OdCritSect::MakeLight(const char* sectName)
{
    return Make(sectName);
}

OdDeadLockCritSectMaker OdSetDeadLockCritSectMaker(OdDeadLockCritSectMaker maker)
{
    return deadLockMaker.exchange(maker);
}

int32_t* OdGetDeadLockDetectionEnabled()
{
    return &deadLockDetection;
}

OdCritSect* OdMakeCritSectCritSect()
{
    return OdCritSect::MakeImplementation("DeadLockDetectionCS");
}

OdCritSect* OdGetCritSectCritSect()
{
    return deadLockLock.load();
}

void OdSetCritSectCritSect(OdCritSect* cs)
{
    deadLockLock.store(cs);
}

void ReleaseAllSynchronizationObjects()
{
    OdSynchroChain::ReleaseAll();
}

void OdSynchroChain::ReleaseAll()
{
    if (tornDown.load())
        return;
    OdCritSect* cs = section.load();
    // Before set-up there is no chain section; the link lock stands in for it.
    std::unique_lock<std::mutex> links(linkMutex, std::defer_lock);
    if (cs)
        cs->Begin();
    else
        links.lock();
    // Every join and leave waits for the chain section, which this thread holds, so the links
    // stay put during the walk. The chain section itself is skipped: releasing it here would
    // drop the hold that guards the walk.
    for (OdSynchroObj* obj = head; obj; obj = obj->next) {
        if (obj != cs)
            obj->ForceRelease();
    }
    if (cs)
        cs->Exit();
}
