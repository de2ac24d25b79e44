#pragma once
// The thread manager: one reader/writer mutex for whole-database work and a table of named
// critical sections, one per shared structure of the kernel, addressed by index. The concurrency
// level decides how many real sections stand behind the table: none, one, or all 21.

#include <cstdint>

#include <odsys/odsynchro.h>
#include <odsys/odsys_export.h>
#include <odsys/rw_mutex.h>

class OdBase;

class ODSYS_EXPORT OdThreadMgr {
public:
    // Number of sections of level all.
    static constexpr uint32_t SectionCount = 21;

    // Level all.
    explicit OdThreadMgr(OdBase* database);
    OdThreadMgr(OdBase* database, uint32_t level);
    // Deletes the mutex, then the sections from the last index down. The main manager pointer is
    // cleared when it pointed at this manager.
    virtual ~OdThreadMgr();

    // Writes the status report to the console stream; nothing in level none.
    virtual void PrintStatus();

    // Whole-database holds; only in levels above one. An administrator hold is a writer hold.
    // BeginWriter: 0, or -2056 when the thread reads and another writer is pending (the upgrade
    // would never end; the read stays held and no write is taken).
    void BeginReader(const char* caller = nullptr);
    void EndReader(const char* caller = nullptr);
    int BeginWriter(const char* caller = nullptr);
    void EndWriter(const char* caller = nullptr);
    void BeginAdmin(const char* caller = nullptr);
    void EndAdmin(const char* caller = nullptr);

    // Enter/leave the section of an index (0..20); level one maps every index to its one section.
    // An index outside the table is ignored.
    // Kept in line: the kernel enters these sections a few hundred times an object.
    void BeginCriticalSection(uint32_t index, const char* = nullptr)
    {
        if (OdCritSect* cs = Lookup(index))
            cs->Begin();
    }
    void EndCriticalSection(uint32_t index, const char* = nullptr)
    {
        if (OdCritSect* cs = Lookup(index))
            cs->Exit();
    }
    // The same; the second index is not used.
    void BeginCriticalSection(uint32_t index, uint32_t, const char* caller)
    {
        BeginCriticalSection(index, caller);
    }
    void EndCriticalSection(uint32_t index, uint32_t, const char* caller)
    {
        EndCriticalSection(index, caller);
    }

    uint32_t GetConcurrencyLevel() const { return level; }
    bool HasNoneCS() const { return level == GetNoneCS(); }
    bool HasOneCS() const { return level == GetOneCS(); }
    bool HasAllCS() const { return level == GetAllCS(); }
    static uint32_t GetNoneCS() { return 0; }
    static uint32_t GetOneCS() { return 4; }
    static uint32_t GetAllCS() { return 9; }

    // The sections behind the table (0, 1 or 21) and one of them (null outside the table).
    uint32_t GetSectionCount() const { return sectionCount; }
    OdCritSect* GetSection(uint32_t index) const;
    OdRW_Mutex* GetMutex() const { return mutex; }
    OdBase* GetDatabase() const { return database; }

    // The first manager made in the process (null before).
    static OdThreadMgr* MainThreadMgr();

    // Name of the section of an index in level all, null outside 0..20.
    static const char* SectionName(uint32_t index);

    OdThreadMgr(const OdThreadMgr&) = delete;
    OdThreadMgr& operator=(const OdThreadMgr&) = delete;

private:
    void Build();
    OdCritSect* Lookup(uint32_t index) const
    {
        if (!sections)
            return nullptr;
        if (index < SectionCount)
            return sections[index];
        return level == GetOneCS() ? sections[0] : nullptr;
    }
    bool UsesMutex() const { return level > GetOneCS() && mutex; }

    OdRW_Mutex* mutex = nullptr;
    OdCritSect** sections = nullptr;
    OdBase* database;
    int32_t reserved = 0;
    uint32_t level;
    uint32_t sectionCount = 0;
};
