#pragma once
// The per-thread record of every thread that uses the engine: its condition, its reader/writer
// holds, its identity for deadlock detection and slots that the kernel and the communication layer
// keep their per-thread state in.

#include <atomic>
#include <cstdint>

#include <odbasics/odlinkedlist.h>
#include <odsys/odsys_export.h>

class Condition;
class OdRW_Mutex;
class OdDLDCritSect;

// One reader/writer mutex on which the thread holds something. Hold word: read depth in the low
// 16 bits, write depth in the high 16 bits.
struct ODSYS_EXPORT _OdRW_Record : public OdSimpleLinkedListItem {
    _OdRW_Record(OdRW_Mutex* m) : mutex(m) {}
    OdRW_Mutex* mutex;
    uint32_t holdWord = 0;
};

// The per-thread record. Only its own thread touches it, except that deadlock detection reads the
// thread id and waiting-for of other threads (waiting-for changes under the deadlock lock).
class ODSYS_EXPORT OdTLS {
public:
    OdTLS() = default;
    ~OdTLS();  // deletes the condition and the remaining reader/writer records

    Condition* cond = nullptr;               // made on first use by TLSGetCondition
    int32_t currentProcess = 0;              // the kernel's per-thread value
    void* communicationJob = nullptr;        // per-thread object of kernel and communication layer
    int32_t lastId = 0;                      // communication layer
    int32_t communicationWord = 0;           // communication layer
    int16_t communicationShort = 0;          // communication layer
    int attachCount = 0;                     // OdThreadAttach calls not yet detached
    OdSimpleLinkedList rwRecords;            // _OdRW_Record per reader/writer mutex held
    _OdRW_Record* spareRecord = nullptr;     // the last record released, kept for the next hold
    int32_t threadId = 0;                    // the operating system's thread id
    uintptr_t threadHandle = 0;              // the thread's own handle (pthread_t)
    std::atomic<OdDLDCritSect*> waitingFor{nullptr};  // section this thread waits to enter
    void* currentTransaction = nullptr;      // the kernel's current transaction
    int32_t reserved[3] = {0, 0, 0};

    // The calling thread's record, attaching the thread first when it has none (in line: the
    // kernel asks for it some twenty times an object it reads).
    static OdTLS* GetThreadLocalStorage();
    // The same, out of line: attaches a thread that has no record yet.
    static OdTLS* AttachedThreadLocalStorage();

    OdTLS(const OdTLS&) = delete;
    OdTLS& operator=(const OdTLS&) = delete;
};

// The calling thread's record, null until the thread is attached. Initial-exec: the library is
// loaded with the program (never opened later), and the general-dynamic model would ask
// __tls_get_addr at each of the many look-ups of a request or an object read. __thread rather
// than thread_local: an extern thread_local is read through a wrapper call, since its definition
// could need a dynamic initialisation.
extern ODSYS_EXPORT __thread OdTLS* odThreadRecord __attribute__((tls_model("initial-exec")));

inline OdTLS* OdTLS::GetThreadLocalStorage() {
    OdTLS* record = odThreadRecord;
    return record ? record : AttachedThreadLocalStorage();
}

// Registers the calling thread (makes its record on the first call) and counts the attachment.
ODSYS_EXPORT void OdThreadAttach(void* unused = nullptr);
// Uncounts one attachment; at 0 the record goes. A thread that ends with its record still
// attached loses the record at its end.
ODSYS_EXPORT void OdThreadDetach(void* unused = nullptr);

// Address of the calling thread's condition field, the condition ("TLS Cond") made when missing.
ODSYS_EXPORT Condition** TLSGetCondition();

// The calling thread's hold word for the mutex, a record with hold word 0 made when missing.
// Null only when the record cannot be allocated.
ODSYS_EXPORT uint32_t* OdTLSReaderWriterRecord(OdRW_Mutex* mutex);
// The hold word when the calling thread has a record for the mutex, null otherwise.
ODSYS_EXPORT uint32_t* OdTLSFindReaderWriterRecord(OdRW_Mutex* mutex);
// Removes and deletes the calling thread's record for the mutex: 0, or 1 when it has none.
ODSYS_EXPORT int OdTLSRemoveReaderWriterRecord(OdRW_Mutex* mutex);

// Sleeps that many seconds; returns 0.
ODSYS_EXPORT int OdSleep(int seconds);
// Number of processors the operating system reports.
ODSYS_EXPORT int OdGetNumberOfProcessors();
