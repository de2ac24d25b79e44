// The thread manager.

#include <odsys/odthreadmgr.h>
#include <odsys/smp_io.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace {

// Position ties a name to its section: Build makes slot i with the name at index i, and
// SectionName reads the same index, so an insertion or reordering here shifts both.
constexpr const char* sectionNames[OdThreadMgr::SectionCount] = {
    "OdCSRootObject", "OdCSLoadCD",     "OdCSCallbackMgr", "OdCSCrypt",        "OdCSBuildQTree",
    "OdCSIndObj",     "OdCSReg",        "OdCSLBucketIndex", "OdCSBufferColl",  "OdCSObjMgr",
    "OdCSOnDemand",   "OdCSOdMgr",      "OdCSOdObject",    "OdCSAdmin",        "OdCSDefaults",
    "OdCSMainServer", "OdCSDBManager",  "OdCSBucketMap",   "OdCSCompareObject", "OdCSOql",
    "OdCSTransIDX",
};

std::atomic<OdThreadMgr*> mainThreadMgr{nullptr};

}  // namespace

OdThreadMgr::OdThreadMgr(OdBase* db) : database(db), level(GetAllCS())
{
    Build();
}

OdThreadMgr::OdThreadMgr(OdBase* db, uint32_t concurrency) : database(db), level(concurrency)
{
    Build();
}

void OdThreadMgr::Build()
{
    mutex = OdRW_Mutex::Make();
    if (level == GetNoneCS()) {
        sections = nullptr;
        sectionCount = 0;
    } else if (level == GetOneCS()) {
        // One section, standing in every slot of the table so that a look-up is one step.
        sections = new (std::nothrow) OdCritSect*[SectionCount];
        if (sections) {
            // The count stays 1 although the pointer stands in every slot, because the destructor
            // deletes by this count and would otherwise delete the shared section again for each
            // slot.
            sectionCount = 1;
            sections[0] = OdCritSect::Make("OdCSTheOnlyOne");
            for (uint32_t i = 1; i < SectionCount; ++i)
                sections[i] = sections[0];
        }
    } else {
        sections = new (std::nothrow) OdCritSect*[SectionCount];
        if (sections) {
            sectionCount = SectionCount;
            // Make can return null, so a slot may stay empty; PrintStatus tests each one before
            // using it.
            for (uint32_t i = 0; i < SectionCount; ++i)
                sections[i] = OdCritSect::Make(sectionNames[i]);
        }
    }
    // The exchange succeeds only over null, so the first manager becomes the main one and later
    // ones leave it in place.
    OdThreadMgr* none = nullptr;
    mainThreadMgr.compare_exchange_strong(none, this);
}

OdThreadMgr::~OdThreadMgr()
{
    delete mutex;
    mutex = nullptr;
    if (sections) {
        // Testing before decrementing lets the unsigned index run down to 0 without wrapping: a
        // count of 21 visits 20 to 0, and a count of 0 visits nothing.
        for (uint32_t i = sectionCount; i-- > 0;)
            delete sections[i];
        delete[] sections;
        sections = nullptr;
    }
    sectionCount = 0;
    OdThreadMgr* self = this;
    // Only the registered manager clears the pointer. Another manager still alive is not promoted;
    // the next one built takes the empty place.
    mainThreadMgr.compare_exchange_strong(self, nullptr);
}

OdThreadMgr* OdThreadMgr::MainThreadMgr()
{
    return mainThreadMgr.load();
}

const char* OdThreadMgr::SectionName(uint32_t index)
{
    return index < SectionCount ? sectionNames[index] : nullptr;
}

OdCritSect* OdThreadMgr::GetSection(uint32_t index) const
{
    return (sections && index < sectionCount) ? sections[index] : nullptr;
}

void OdThreadMgr::BeginReader(const char*)
{
    if (UsesMutex())
        mutex->StartRW(0, OdINFINITE);
}

void OdThreadMgr::EndReader(const char*)
{
    if (UsesMutex())
        mutex->EndRW(0);
}

// Returns 0 when the write is held or no mutex is in use. Any other code means no write was taken,
// as when a thread that already reads asks while another writer is pending; its read then stays
// held.
int OdThreadMgr::BeginWriter(const char*)
{
    return UsesMutex() ? mutex->StartRW(1, OdINFINITE) : 0;
}

void OdThreadMgr::EndWriter(const char*)
{
    if (UsesMutex())
        mutex->EndRW(1);
}

// Admin access is an ordinary write hold, so it nests inside a write of the same thread and needs
// its own EndAdmin.
void OdThreadMgr::BeginAdmin(const char* caller)
{
    BeginWriter(caller);
}

void OdThreadMgr::EndAdmin(const char* caller)
{
    EndWriter(caller);
}

void OdThreadMgr::PrintStatus()
{
    if (level == GetNoneCS())
        return;
    smp_io* console = GetConsole();
    if (!console)
        return;
    char line[512];
    std::snprintf(line, sizeof line, "Thread Status Report for Manager (0x%lx)\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    console->Print(line, -1);
    console->Print("  Reader/Writer Mutex:\n", -1);
    char info[256] = "";
    if (mutex)
        mutex->GetInfo(info, sizeof info);
    std::snprintf(line, sizeof line, "    %s\n", info);
    console->Print(line, -1);
    console->Print("  Critical Sections:\n", -1);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        OdCritSect* cs = sections[i];
        // Cleared on each pass so that an empty slot does not repeat the text of the section
        // before it.
        info[0] = '\0';
        if (cs)
            cs->GetInfo(info, sizeof info);
        std::snprintf(line, sizeof line, "    %2.2d : %-18.18s : %s\n", static_cast<int>(i),
                      cs && cs->GetName() ? cs->GetName() : "", info);
        console->Print(line, -1);
    }
    console->flush();
}
