// The per-thread record, its reader/writer hold records and the thread attach/detach.

#include <odsys/condition.h>
#include <odsys/odtls.h>

#include <odbasics/oderror.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

// Null means the thread is not attached. The initial-exec model reads the pointer at a fixed
// offset from the thread pointer, without a call, which matters because every hold look-up starts
// here; in return the module needs room in the static thread storage when it is loaded.
__thread OdTLS* odThreadRecord __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

void DeleteRecord(OdTLS* record);


// Ends the calling thread's registration when the thread ends, as the library's thread-detach
// notification does; a record still attached then is deleted whole, since nobody can use it
// any more.
struct ThreadEndGuard {
    bool armed = false;
    ~ThreadEndGuard()
    {
        if (odThreadRecord) {
            OdTLS* record = odThreadRecord;
            // Cleared before the deletion, so that a look-up made while the record is being
            // destroyed finds null and not a half-destroyed record.
            odThreadRecord = nullptr;
            DeleteRecord(record);
        }
    }
};
thread_local ThreadEndGuard threadEnd;

void DeleteRecord(OdTLS* record)
{
    delete record;
}

}  // namespace

OdTLS::~OdTLS()
{
    delete cond;
    cond = nullptr;
    // The spare is never in rwRecords at the same time, so it needs its own delete and is not
    // freed twice.
    delete spareRecord;
    spareRecord = nullptr;
    while (OdSimpleLinkedListItem* item = rwRecords.RemoveFirst())
        delete static_cast<_OdRW_Record*>(item);
}

void OdThreadAttach(void*)
{
    if (!odThreadRecord) {
        OdTLS* record = new (std::nothrow) OdTLS();
        if (!record) {
            ODAX_assert("ret", "src/odtls", 362);
            return;
        }
        record->threadId = static_cast<int32_t>(syscall(SYS_gettid));
        record->threadHandle = static_cast<uintptr_t>(pthread_self());
        odThreadRecord = record;
        // Nothing reads the flag. Touching threadEnd is what makes this thread construct it and
        // register its destructor, without which a record still attached at thread end would leak.
        threadEnd.armed = true;
    }
    // Further attaches only count, so each one needs its own OdThreadDetach before the record
    // goes.
    ++odThreadRecord->attachCount;
}

void OdThreadDetach(void*)
{
    OdTLS* record = odThreadRecord;
    if (!record)
        return;
    if (--record->attachCount <= 0) {
        odThreadRecord = nullptr;
        DeleteRecord(record);
    }
}

// The attach made here has no matching detach, so the record normally lives until ThreadEndGuard
// deletes it.
OdTLS* OdTLS::AttachedThreadLocalStorage()
{
    if (!odThreadRecord)
        OdThreadAttach(nullptr);
    if (!odThreadRecord)
        ODAX_assert("retval", "src/odtls", 343);
    return odThreadRecord;
}

// Gives the address of the record's own slot, valid only while the record exists. The condition is
// made on first use and deleted with the record.
Condition** TLSGetCondition()
{
    OdTLS* record = OdTLS::GetThreadLocalStorage();
    if (!record)
        return nullptr;
    if (!record->cond)
        record->cond = Condition::MakeCondition("TLS Cond");
    if (!record->cond)
        ODAX_assert("(myTLS->cond != 0)", "src/odtls", 75);
    return &record->cond;
}

// Never attaches: a thread without a record holds nothing. The list belongs to the calling thread,
// so no lock is needed. In the word, reads are the low 16 bits and writes the high 16: 0x00020001
// is two writes and one read.
uint32_t* OdTLSFindReaderWriterRecord(OdRW_Mutex* mutex)
{
    OdTLS* record = odThreadRecord;
    if (!record)
        return nullptr;
    for (OdSimpleLinkedListItem* item = record->rwRecords.GetHead(); item; item = item->GetNext()) {
        _OdRW_Record* rw = static_cast<_OdRW_Record*>(item);
        if (rw->mutex == mutex)
            return &rw->holdWord;
    }
    return nullptr;
}

uint32_t* OdTLSReaderWriterRecord(OdRW_Mutex* mutex)
{
    OdTLS* record = OdTLS::GetThreadLocalStorage();
    if (!record)
        return nullptr;
    if (uint32_t* hold = OdTLSFindReaderWriterRecord(mutex))
        return hold;
    // A thread that takes and leaves a mutex outermost again and again (a read around each
    // object it gets) reuses the record it released last instead of allocating one each time.
    _OdRW_Record* rw = record->spareRecord;
    if (rw) {
        record->spareRecord = nullptr;
        rw->mutex = mutex;
        // StartRW takes a zero word as the outermost hold and only then passes through the
        // exclusive section, so a reused record must start at 0.
        rw->holdWord = 0;
    } else {
        rw = new (std::nothrow) _OdRW_Record(mutex);
        if (!rw)
            return nullptr;
    }
    record->rwRecords.InsertFirst(rw);
    return &rw->holdWord;
}

int OdTLSRemoveReaderWriterRecord(OdRW_Mutex* mutex)
{
    OdTLS* record = odThreadRecord;
    if (!record)
        return 1;
    for (OdSimpleLinkedListItem* item = record->rwRecords.GetHead(); item; item = item->GetNext()) {
        _OdRW_Record* rw = static_cast<_OdRW_Record*>(item);
        if (rw->mutex == mutex) {
            record->rwRecords.RemoveItem(rw);
            // One spare is kept at most: releasing A and then B keeps A's record and deletes B's.
            // Either way, pointers to the removed hold word must no longer be used.
            if (record->spareRecord)
                delete rw;
            else
                record->spareRecord = rw;
            return 0;
        }
    }
    return 1;
}

int OdSleep(int seconds)
{
    // Widened before multiplying, since 3,000,000 seconds make 3,000,000,000 milliseconds, more
    // than a 32-bit int holds. Zero and negative values return at once.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds) * 1000));
    return 0;
}

int OdGetNumberOfProcessors()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers then get 1, so the result can be used as a divisor or a
    // thread count.
    return n > 0 ? static_cast<int>(n) : 1;
}
