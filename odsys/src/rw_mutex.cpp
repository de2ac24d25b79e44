// The recursive reader/writer mutex.

#include <odsys/oddldcs.h>
#include <odsys/odtls.h>
#include <odsys/rw_mutex.h>

#include <odbasics/oderror.h>
#include <odbasics/odmsgbox.h>

#include <cstdio>
#include <new>

#include "odsyschain.h"
#include "threadbreak.h"

namespace {

constexpr uint32_t ReadMask = 0xFFFFu;

uint32_t ReadDepth(uint32_t w) { return w & ReadMask; }
uint32_t WriteDepth(uint32_t w) { return w >> 16; }
uint32_t HoldWord(uint32_t read, uint32_t write) { return (read & ReadMask) | (write << 16); }

}  // namespace

// ---- Interface --------------------------------------------------------------------------------

OdRW_Mutex::OdRW_Mutex() : OdSynchroObj("RW_Mutex") {}

OdRW_Mutex::~OdRW_Mutex() = default;

void OdRW_Mutex::ForceRelease() {}

int OdRW_Mutex::StartRW(int, uint32_t) { return 0; }

int OdRW_Mutex::EndRW(int) { return 0; }

void OdRW_Mutex::GetInfo(char* buffer, int size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "Owner:??; Wx:??; Rx:??");
}

OdRW_Mutex* OdRW_Mutex::Make(int* status)
{
    OdGenRW_Mutex* mutex = new (std::nothrow) OdGenRW_Mutex();
    if (mutex && !mutex->IsValid()) {
        delete mutex;
        mutex = nullptr;
    }
    if (status)
        *status = mutex ? 0 : -1;
    return mutex;
}

// ---- Implementation ---------------------------------------------------------------------------

OdGenRW_Mutex::OdGenRW_Mutex()
    : readers(Condition::MakeCondition("RW_Readers")), exclusive(OdCritSect::Make("RW_Exclusive"))
{
    // Only the mutex itself is in the chain: a forced release goes through the mutex, which
    // knows the thread's holds.
    if (readers) {
        readers->SetLogic(ReaderCounter::Instance());
        OdSynchroChain::Leave(readers);
    }
    if (exclusive) {
        OdSynchroChain::Leave(exclusive);
        if (auto* detecting = dynamic_cast<OdDLDCritSect*>(exclusive))
            OdSynchroChain::Leave(detecting->GetInner());
    }
}

OdGenRW_Mutex::~OdGenRW_Mutex()
{
    delete exclusive;
    exclusive = nullptr;
    delete readers;
    readers = nullptr;
    writerLevel = 0;
    owner = 0;
}

int OdGenRW_Mutex::StartRW(int mode, uint32_t)
{
    if (!IsValid())
        return OdERR_INTERNAL;
    uint32_t* hold = OdTLSReaderWriterRecord(this);
    if (!hold)
        return OdERR_OUT_OF_MEMORY;
    uint32_t read = ReadDepth(*hold);
    uint32_t write = WriteDepth(*hold);

    if (mode == 0) {
        if (*hold == 0) {
            // A first read passes through the exclusive section: it waits for a writer, and
            // queues behind a writer that waits for the readers.
            ++waitingReaders;
            exclusive->Begin();
            --waitingReaders;
            readers->Clear();
            exclusive->Exit();
        }
        ++read;
    } else {
        if (write == 0) {
            const bool upgrade = read != 0;
            {
                // An upgrading reader waits for the exclusive section while its read keeps any
                // writer that holds the section (or will take it first) waiting for the readers:
                // with another writer pending, the upgrade could never end. It is refused at once
                // and the read stays held. Plain writers hold no read: they queue safely.
                std::lock_guard<std::mutex> entry(writerEntry);
                if (upgrade && waitingWriters.load() > 0)
                    return OdERR_RW_UPGRADE_DEADLOCK;
                ++waitingWriters;
            }
            if (upgrade) {
                int answer = OdMessageBox("IMPLICIT PROPAGATION READER->WRITER \n(CANCEL to Debug)",
                                          "ODAX RW_Mutex", OdMB_OKCANCEL | OdMB_SETFOREGROUND);
                if (answer == OdIDCANCEL)
                    OdBreakIntoDebugger();
            }
            exclusive->Begin();
            // While it writes the thread is no reader: its own read is uncounted, and the wait
            // below ends when every other reader has left, whatever the box answered.
            if (upgrade)
                readers->Set();
            readers->Wait(0);
            --waitingWriters;
            owner = OdTLS::GetThreadLocalStorage()->threadId;
        }
        if (static_cast<int32_t>(write) != writerLevel.load())
            ODAX_assert("this->WriterLevel == ThreadWriterRecLevel", "src/rw_mutex", 263);
        ++write;
        ++writerLevel;
    }
    *hold = HoldWord(read, write);
    return 0;
}

int OdGenRW_Mutex::EndRW(int mode)
{
    if (!IsValid())
        return OdERR_INTERNAL;
    uint32_t* hold = OdTLSFindReaderWriterRecord(this);
    uint32_t read = hold ? ReadDepth(*hold) : 0;
    uint32_t write = hold ? WriteDepth(*hold) : 0;

    if (mode == 0) {
        // Ending a read that the thread does not hold would corrupt the count: refused.
        if (read == 0)
            return OdERR_INTERNAL;
        --read;
        if (read == 0 && write == 0)
            readers->Set();
    } else {
        if (write == 0)
            return OdERR_INTERNAL;
        --writerLevel;
        --write;
        if (static_cast<int32_t>(write) != writerLevel.load())
            ODAX_assert("this->WriterLevel == ThreadWriterRecLevel", "src/rw_mutex", 299);
        if (write == 0) {
            if (read != 0) {
                OdMessageBox("IMPLICIT LOWERING WRITER->READER", "ODAX RW_Mutex",
                             OdMB_OK | OdMB_SETFOREGROUND);
                // Still reading: counted again before the section opens for the next writer.
                readers->Clear();
            }
            owner = 0;
            exclusive->Exit();
        }
    }
    *hold = HoldWord(read, write);
    if (*hold == 0)
        OdTLSRemoveReaderWriterRecord(this);
    return 0;
}

void OdGenRW_Mutex::ForceRelease()
{
    uint32_t* hold = OdTLSFindReaderWriterRecord(this);
    if (!hold)
        return;
    uint32_t read = ReadDepth(*hold);
    uint32_t write = WriteDepth(*hold);
    while (read-- > 0)
        EndRW(0);
    while (write-- > 0)
        EndRW(1);
}

int32_t OdGenRW_Mutex::GetWritersWaitingForReaders() const
{
    WIN32Condition* cond = dynamic_cast<WIN32Condition*>(readers);
    return cond ? cond->GetWaiters() : 0;
}

void OdGenRW_Mutex::GetInfo(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    char condInfo[256] = "";
    char sectInfo[256] = "";
    if (readers)
        readers->GetInfo(condInfo, sizeof condInfo);
    if (exclusive)
        exclusive->GetInfo(sectInfo, sizeof sectInfo);
    std::snprintf(buffer, static_cast<size_t>(size),
                  "Owner:%ld; Wx:#%ld; Rx:%s; Cond:%s, wait_rd #%ld, wait_wr #%ld",
                  static_cast<long>(owner.load()), static_cast<long>(writerLevel.load()), condInfo,
                  sectInfo, static_cast<long>(waitingReaders.load()),
                  static_cast<long>(waitingWriters.load()));
}
