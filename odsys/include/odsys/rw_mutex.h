#pragma once
// The recursive reader/writer mutex of the engine: many readers or one writer; a thread nests its
// holds freely; a writer keeps new readers out while it waits for the present ones to leave.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <odsys/condition.h>
#include <odsys/odsynchro.h>
#include <odsys/odsys_export.h>

// The interface (name "RW_Mutex"). Mode 0 reads, any other mode writes. Time limits are not used;
// callers pass OdINFINITE.
class ODSYS_EXPORT OdRW_Mutex : public OdSynchroObj {
public:
    OdRW_Mutex();
    ~OdRW_Mutex() override;

    void ForceRelease() override;  // nothing
    virtual int StartRW(int mode, uint32_t timeLimit = OdINFINITE);  // 0
    virtual int EndRW(int mode);                                      // 0
    // "Owner:??; Wx:??; Rx:??"
    virtual void GetInfo(char* buffer, int size);

    // A new OdGenRW_Mutex; status (when given) receives 0, or -1 with a null result when
    // allocation failed.
    static OdRW_Mutex* Make(int* status = nullptr);

protected:
    int32_t reserved = 0;
};

// The implementation: an exclusive section ("RW_Exclusive", deadlock-detecting while that switch
// is on) that writers hold for the whole write and first readers pass through, and a reader count
// (condition "RW_Readers") that writers wait on until it is 0.
//
// A thread is counted as a reader while it holds a read and no write. A read-to-write upgrade
// (reported through the message-box hook) therefore uncounts the thread's own read once the
// exclusive section is taken and waits until the other readers have left; a write that ends while
// the thread still reads (reported too) counts the thread again before the section is left. The
// count stays exact across every order of nested reads and writes.
//
// An upgrade while another writer is pending (waiting for the section, or holding it and waiting
// for the readers) would wait for ever: that writer waits for this thread's read. StartRW refuses
// it at once with -2056 (OdERR_RW_UPGRADE_DEADLOCK); the caller still holds its read and should
// end it before asking to write again. A plain writer that asks while an upgrade is counted but
// has not yet taken the exclusive section waits for it to do so, and then writes after it.
class ODSYS_EXPORT OdGenRW_Mutex : public OdRW_Mutex {
public:
    OdGenRW_Mutex();
    ~OdGenRW_Mutex() override;

    void ForceRelease() override;  // ends every hold of the calling thread
    int StartRW(int mode, uint32_t timeLimit = OdINFINITE) override;
    int EndRW(int mode) override;
    void GetInfo(char* buffer, int size) override;

    // True when the exclusive section and the reader count were made.
    bool IsValid() const { return readers && exclusive; }

    // Observation: reader count, writing thread's id (0 none), total write depth, and the threads
    // inside the wait for the exclusive section (readers) or for it and the readers (writers).
    int32_t GetReaderCount() const { return readers ? readers->GetValue() : 0; }
    int32_t GetOwner() const { return owner.load(); }
    int32_t GetWriterLevel() const { return writerLevel.load(); }
    int32_t GetWaitingReaders() const { return waitingReaders.load(); }
    int32_t GetWaitingWriters() const { return waitingWriters.load() & ~UpgradeMark; }
    // Writers that hold the exclusive section and wait for the readers to leave.
    int32_t GetWritersWaitingForReaders() const;
    // Plain writers that wait, before the exclusive section, for an upgrade to take it.
    int32_t GetWritersWaitingForUpgrade() const { return writersWaitingForUpgrade.load(); }

private:
    // Set in waitingWriters, beside its count, by an upgrade from its count until it holds the
    // exclusive section.
    static constexpr int32_t UpgradeMark = 0x40000000;

    Condition* readers;
    OdCritSect* exclusive;
    std::atomic<int32_t> writerLevel{0};
    std::atomic<int32_t> owner{0};
    std::atomic<int32_t> waitingReaders{0};
    std::atomic<int32_t> waitingWriters{0};
    std::atomic<int32_t> writersWaitingForUpgrade{0};
    // The plain writers' wait for an upgrade to take the exclusive section: the upgrade clears
    // UpgradeMark under the mutex and wakes them.
    std::mutex upgradeMutex;
    std::condition_variable upgradeTaken;
};
