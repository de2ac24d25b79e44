#pragma once
// Process-wide state of the chain of synchronisation objects, shared by the sections and the
// module set-up.

#include <atomic>
#include <cstdint>
#include <mutex>

class OdSynchroObj;
class OdCritSect;

struct OdSynchroChain {
    // Newest object first. Links change under the chain section (when one exists) and, always,
    // under linkMutex, which also covers objects made before the chain section exists.
    static OdSynchroObj* head;
    static std::mutex linkMutex;
    // The section "CS chain"; null until set-up makes it.
    static std::atomic<OdCritSect*> section;
    // Once set, objects neither join nor leave the chain.
    static std::atomic<bool> tornDown;
    // Generation of the current chain; a set-up empties the chain by starting a new one.
    static std::atomic<uint32_t> generation;

    static void Join(OdSynchroObj* obj);
    static void Leave(OdSynchroObj* obj);
    // Empties the chain: objects of earlier generations no longer belong to it.
    static void Restart();
    // Calls ForceRelease on every object of the chain, newest first.
    static void ReleaseAll();
};

// The deadlock lock in use; set and cleared by the module set-up and tear-down.
void OdSetCritSectCritSect(OdCritSect* cs);
