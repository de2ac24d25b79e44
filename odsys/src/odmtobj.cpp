// Object locks, the threading mode and yielding.

#include <odsys/odmtobj.h>
#include <odsys/odsynchro.h>

#include <odbasics/oderror.h>

#include <chrono>
#include <thread>

namespace {

std::atomic<unsigned short> threadingMode{1};

// Makes the object's section on first use. Two threads racing here end up with one section: the
// loser deletes its own.
OdCritSect* EnsureSection(std::atomic<OdCritSect*>& slot, OdCritSect* (*maker)(const char*))
{
    OdCritSect* cs = slot.load(std::memory_order_acquire);
    if (cs)
        return cs;
    OdCritSect* made = maker("?");
    if (!made)
        return nullptr;
    if (slot.compare_exchange_strong(cs, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return cs;
}

}  // namespace

OdMTObj::~OdMTObj()
{
    delete myCS.load();
}

void OdMTObj::BeginCriticalSection()
{
    // A section already made is entered without the maker's call: the same load EnsureSection
    // makes first, taken here so that the common entry is not a call of its own.
    OdCritSect* cs = myCS.load(std::memory_order_acquire);
    if (!cs)
        cs = EnsureSection(myCS, &OdCritSect::MakeLight);
    if (!cs) {
        ODAX_assert("(this->myCS != 0)", "src/odmtobj", 40);
        return;
    }
    cs->Begin();
}

void OdMTObj::BeginLongCriticalSection()
{
    OdCritSect* cs = EnsureSection(myCS, &OdCritSect::Make);
    if (!cs) {
        ODAX_assert("(this->myCS != 0)", "src/odmtobj", 30);
        return;
    }
    cs->Begin();
}

void OdMTObj::EndCriticalSection()
{
    if (OdCritSect* cs = myCS.load(std::memory_order_acquire))
        cs->Exit();
}

OdAutoSync::OdAutoSync(OdMTObj* object) : obj(object)
{
    if (obj)
        obj->BeginCriticalSection();
}

OdAutoSync::~OdAutoSync()
{
    if (obj)
        obj->EndCriticalSection();
}

void OdSetThreadingMode(unsigned short mode)
{
    threadingMode.store(mode);
}

unsigned short OdGetThreadingMode()
{
    return threadingMode.load();
}

bool OdIsSingleThreaded()
{
    return threadingMode.load() == 0;
}

void OdThreadSwitch()
{
    std::this_thread::yield();
}

void OdThreadSwitchWithDelay(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
