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

namespace {

void DeleteRecord(OdTLS* record);

// The calling thread's record; this stands in for the thread-local slot. Initial-exec: the
// library is loaded with the program (never opened later), and the general-dynamic model would
// ask __tls_get_addr at each of the many look-ups of a request or an object read.
thread_local OdTLS* tlsRecord __attribute__((tls_model("initial-exec"))) = nullptr;

// Ends the calling thread's registration when the thread ends, as the library's thread-detach
// notification does; a record still attached then is deleted whole, since nobody can use it
// any more.
struct ThreadEndGuard {
    bool armed = false;
    ~ThreadEndGuard()
    {
        if (tlsRecord) {
            OdTLS* record = tlsRecord;
            tlsRecord = nullptr;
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
    delete spareRecord;
    spareRecord = nullptr;
    while (OdSimpleLinkedListItem* item = rwRecords.RemoveFirst())
        delete static_cast<_OdRW_Record*>(item);
}

void OdThreadAttach(void*)
{
    if (!tlsRecord) {
        OdTLS* record = new (std::nothrow) OdTLS();
        if (!record) {
            ODAX_assert("ret", "src/odtls", 362);
            return;
        }
        record->threadId = static_cast<int32_t>(syscall(SYS_gettid));
        record->threadHandle = static_cast<uintptr_t>(pthread_self());
        tlsRecord = record;
        threadEnd.armed = true;
    }
    ++tlsRecord->attachCount;
}

void OdThreadDetach(void*)
{
    OdTLS* record = tlsRecord;
    if (!record)
        return;
    if (--record->attachCount <= 0) {
        tlsRecord = nullptr;
        DeleteRecord(record);
    }
}

OdTLS* OdTLS::GetThreadLocalStorage()
{
    if (!tlsRecord)
        OdThreadAttach(nullptr);
    if (!tlsRecord)
        ODAX_assert("retval", "src/odtls", 343);
    return tlsRecord;
}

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

uint32_t* OdTLSFindReaderWriterRecord(OdRW_Mutex* mutex)
{
    OdTLS* record = tlsRecord;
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
    OdTLS* record = tlsRecord;
    if (!record)
        return 1;
    for (OdSimpleLinkedListItem* item = record->rwRecords.GetHead(); item; item = item->GetNext()) {
        _OdRW_Record* rw = static_cast<_OdRW_Record*>(item);
        if (rw->mutex == mutex) {
            record->rwRecords.RemoveItem(rw);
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
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds) * 1000));
    return 0;
}

int OdGetNumberOfProcessors()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}
