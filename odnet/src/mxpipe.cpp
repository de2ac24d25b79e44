// The multiplexed pipe, its sender and receiver threads, and the process-wide pipe table.
#include <odnet/mxpipe.h>

#include <odnet/connection.h>
#include <odnet/jobbuffers.h>
#include <odnet/netdefs.h>
#include <odnet/packet.h>
#include <odnet/socket.h>

#include "nettrace.h"

#include <odbasics/memfile.h>
#include <odbasics/odconfig.h>
#include <odsys/condition.h>
#include <odsys/odsynchro.h>
#include <odsys/odthread.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

// ---- The pipe table ----------------------------------------------------------------------------

namespace {

std::mutex tableSetupMutex;
OdCritSect* allMXPipes = nullptr;
OdCritSect* connectionsCS = nullptr;
MXPipe* pipeTable[MXPipe::TableSize];

// Takes a pipe into the first empty slot; false when the table is full. Caller holds allMXPipes.
bool TakeSlot(MXPipe* pipe)
{
    for (MXPipe*& slot : pipeTable) {
        if (!slot) {
            slot = pipe;
            return true;
        }
    }
    return false;
}

}  // namespace

int Communication::Init()
{
    std::lock_guard<std::mutex> lock(tableSetupMutex);
    if (allMXPipes)
        return 0;
    connectionsCS = OdCritSect::Make("Connections");
    allMXPipes = OdCritSect::Make("allMXPipes");
    if (!allMXPipes)
        return 1;
    std::fill(std::begin(pipeTable), std::end(pipeTable), nullptr);
    return 0;
}

void Communication::DeInit()
{
    std::lock_guard<std::mutex> lock(tableSetupMutex);
    if (!allMXPipes)
        return;
    std::vector<MXPipe*> pipes;
    allMXPipes->Begin();
    for (MXPipe*& slot : pipeTable) {
        if (slot) {
            MXPipe::MarkAsClosed(slot, MXPipe::FromUser);
            pipes.push_back(slot);
            slot = nullptr;
        }
    }
    allMXPipes->Exit();
    for (MXPipe* pipe : pipes)
        delete pipe;
    delete allMXPipes;
    delete connectionsCS;
    allMXPipes = nullptr;
    connectionsCS = nullptr;
}

int Communication::Connect(const char* host, const char* service, const char* protocolName,
                           Communication** channel)
{
    if (!host || !service || !protocolName || !channel) {
        if (channel)
            *channel = nullptr;
        return OdCOMM_ERR_PARAMETER;
    }
    *channel = nullptr;
    if (Init() != 0)
        return OdCOMM_ERR_OUT_OF_MEMORY;

    unsigned short reuse = 0;
    if (OdConfig* config = DefaultConfig())
        config->Get("useOpenConnection", reuse, nullptr);
    if (reuse) {
        OdAddress* address = nullptr;
        Protocol* protocol = nullptr;
        if (Resolve(host, service, protocolName, &address, &protocol) == 0) {
            SectionGuard guard(allMXPipes);
            for (MXPipe* pipe : pipeTable) {
                if (pipe && pipe->IsConnected() && pipe->IsEqual(address, protocol)) {
                    ++pipe->useCount;
                    if (smp_debug* trace = NetTrace())
                        *trace << "MXP " << static_cast<void*>(pipe) << " reused for "
                               << protocolName << "," << host << endl;
                    protocol->FreeAddress(&address);
                    *channel = pipe;
                    return 0;
                }
            }
            protocol->FreeAddress(&address);
        }
    }

    // The handshake runs outside the table's lock: it may take up to its time limit.
    Connection* connection = nullptr;
    int rc = Connection::Connect(host, service, protocolName, &connection);
    if (rc != 0) {
        if (smp_debug* trace = NetTrace())
            *trace << "error " << rc << endl;
        return rc;
    }
    // The slot and the pipe are taken under the table's lock, so that a full table refuses the
    // connection before a pipe owns it.
    SectionGuard guard(allMXPipes);
    if (std::find(std::begin(pipeTable), std::end(pipeTable), nullptr) == std::end(pipeTable)) {
        if (smp_debug* trace = NetTrace())
            *trace << "number of MXP reached" << endl;
        Connection::FreeConnection(&connection);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    MXPipe* pipe = new (std::nothrow) MXPipe(connection, 1, false, host);
    if (!pipe) {
        if (smp_debug* trace = NetTrace())
            *trace << "no mxpipe created (OOM?) " << endl;
        Connection::FreeConnection(&connection);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    if (!pipe->IsConnected()) {
        // The threads could not be made: the pipe goes again with its connection, outside the
        // table's lock, which a thread that did start takes on its way out.
        allMXPipes->Exit();
        delete pipe;
        allMXPipes->Begin();
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    TakeSlot(pipe);
    pipe->useCount = 1;
    connection->readSocket->owner = pipe;
    connection->writeSocket->owner = pipe;
    *channel = pipe;
    return 0;
}

namespace {

int WrapConnection(Connection* connection, Communication** channel, bool threads)
{
    if (!connection || !channel) {
        if (channel)
            *channel = nullptr;
        return 0;
    }
    *channel = nullptr;
    if (Communication::Init() != 0)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    // The slot and the pipe are taken under the table's lock, so that a full table refuses the
    // connection while the caller still owns it.
    SectionGuard guard(allMXPipes);
    if (std::find(std::begin(pipeTable), std::end(pipeTable), nullptr) == std::end(pipeTable))
        return OdCOMM_ERR_OUT_OF_MEMORY;
    MXPipe* pipe = new (std::nothrow) MXPipe(connection, 0, !threads, nullptr);
    if (!pipe)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    if (!threads)
        pipe->state = Communication::StateOpen;
    TakeSlot(pipe);
    pipe->useCount = 1;
    *channel = pipe;
    if (threads && !pipe->IsConnected())
        return OdCOMM_ERR_RESOURCE_LIMIT;
    return 0;
}

}  // namespace

int Communication::Use(Connection* connection, Communication** channel)
{
    return WrapConnection(connection, channel, true);
}

int Communication::UseSimple(Connection* connection, Communication** channel)
{
    return WrapConnection(connection, channel, false);
}

void Communication::_Debug()
{
    smp_debug* trace = GetDebugger();
    if (!trace || !allMXPipes)
        return;
    *trace << "max. number of MXP: " << MXPipe::TableSize << endl;
    SectionGuard guard(allMXPipes);
    for (int i = 0; i < MXPipe::TableSize; ++i) {
        MXPipe* pipe = pipeTable[i];
        if (!pipe)
            continue;
        *trace << "MXPipe[" << i << "] Connection=" << static_cast<void*>(pipe->connection)
               << " (" << pipe->NamePartnersHost() << ")" << endl;
        if (pipe->ReceiveList()) {
            SectionGuard readGuard(pipe->ReadSection());
            *trace << "  waiting/ready: " << endl;
            for (OdLinkedListItem* item = pipe->ReceiveList()->GetHead(); item;
                 item = item->GetNext()) {
                CommJob* job = static_cast<CommJob*>(item);
                *trace << "  [" << job->id << "," << job->subId << "," << job->Size() << ","
                       << Job::StrStatus(job->State()) << "] " << endl;
            }
        }
        if (pipe->SendList()) {
            SectionGuard sendGuard(pipe->SendSection());
            *trace << "  sending: " << endl;
            for (OdLinkedListItem* item = pipe->SendList()->GetHead(); item;
                 item = item->GetNext()) {
                CommJob* job = static_cast<CommJob*>(item);
                *trace << "  [" << job->id << "," << job->subId << "] " << job->position
                       << "of " << job->Size() << endl;
            }
        }
    }
}

// ---- Threads -----------------------------------------------------------------------------------

// Jobs take turns of up to this many bytes on the wire: a turn is the job's packets from its
// first one until they carried TurnBytes of data or the job ended.
constexpr uint32_t TurnBytes = 256 * 1024;

class MXPipeSender : public Thread {
public:
    explicit MXPipeSender(MXPipe* p) : Thread("OdSender", "MXPipe::OdSender", 1), pipe(p) {}
    int Work(void*) override;
    void Cleanup(void*) override;

private:
    // Writes the whole gather; when the time-out handler gives the jobs up meanwhile, what is
    // left of their bytes is copied before they go, and the write goes on.
    int WriteAll(WireGather& gather);
    void AbortSendList();
    MXPipe* pipe;
    bool abortedAll = false;  // a write time-out aborted the jobs of the send list
    std::vector<iovec> pieces;
    WireBuffer scratch;
};

class MXPipeReceiver : public Thread {
public:
    explicit MXPipeReceiver(MXPipe* p) : Thread("OdReceiver", "MXPipe::OdReceiver", 1), pipe(p)
    {
    }
    int Work(void*) override;
    void Cleanup(void*) override;
    // Under "readCS": jobs being put together are marked timed out; every waiting job of the
    // receive list is taken out and aborted with -2510.
    void TimeoutAllJobs();
    // Reads one packet and handles it; run by whoever has the reading (this thread or a user).
    // delivered: the waiting job that the packet finished, if any. 0 to go on, an error when the
    // channel is to be dropped.
    int ReadPacket(CommJob** delivered);
    // The job of the user reading (null: this thread reads): among the waiters for any id it is
    // served first, so that a request read by a user waiting for one goes to that user itself,
    // without waking another.
    CommJob* readingFor = nullptr;

private:
    // Reads exactly size bytes into bytes (null: reads them and drops them). A read straight into
    // bytes, and a short read while the next header is to be read alone (headerAlone), reads
    // ahead at most aheadLimit bytes of what follows.
    int ReadExactly(unsigned char* bytes, uint32_t size, uint32_t aheadLimit = UINT32_MAX);
    int HandlePacket(const PacketHeader& header, int headerSize, CommJob** delivered);
    // The data of a packet and of the packets of its job that follow it. A long job's fixed
    // blocks, and its variable packets of the longest length, come in runs: with the rest of the
    // current packet (rest bytes into at), the packets after it are read in the same call as
    // though they continued the job with the current packet's length (length) and header (kind,
    // dataStart), the header of each (its first dataStart bytes) apart and its data where they
    // belong in the job. Each packet is then checked; those that continue the job as laid out are
    // taken, the first one that does not and everything after it go into the read-ahead buffer,
    // to be read as usual. Only packets that leave the job unfinished are laid out, so that the
    // job is finished and delivered by the usual way.
    int ReadRun(CommJob* job, unsigned char* at, uint32_t rest, uint32_t kind, uint32_t length,
                uint32_t dataStart);
    CommJob* FindAssembling(uint32_t id, uint32_t subId);
    // Whether a reply is due soon, so that this reader asks the empty socket for a while before
    // it sleeps instead of being woken for it: a user reading for its own job while no other user
    // waits (one channel's exchange), or the receiver thread reading for users of whom one waits
    // for a job of a given id (the reply to its request; several channels' exchanges). Otherwise
    // (a user among others waiting, or only users waiting for any job, as a server's threads wait
    // for requests) the reader sleeps at once: its asking would take processor time from the
    // threads that answer, for jobs that may be long in coming.
    bool RepliesDue();
    // Gives the reading up and waits for this thread's next turn: once no user has read for
    // ReaderIdleTime, or when the pipe closes. False when the thread is to end (it then keeps the
    // reading, so that no user reads any more).
    bool AwaitTurn();

    MXPipe* pipe;
    uint32_t blockSize = 0;
    uint32_t minSize = 0;
    std::vector<unsigned char> packet;
    OdLinkedList assembling;  // jobs being put together, guarded by "readCS"
    uint32_t expectedSequence = 1;
    // Reads shorter than DirectReadSize go through the read-ahead buffer; longer ones (the rest of
    // a long variable packet) go straight into the job.
    static constexpr uint32_t DirectReadSize = 4096;
    // Reads ahead take at most AheadSize bytes; a run (ReadRun) lays out as many packets as the
    // whole buffer could hold, as what arrives past a packet not taken goes into it.
    static constexpr uint32_t AheadSize = 65536;
    // A run lays out a whole turn (TurnBytes of data) with the headers of its packets.
    static constexpr uint32_t RunSize = TurnBytes + TurnBytes / 4;
    WireBuffer inbox = WireBuffer(RunSize);
    uint32_t inboxStart = 0;
    uint32_t inboxEnd = 0;
    // The read socket when it takes scattered reads (a plain socket), else null.
    WINSocket* scattered = nullptr;
    // How long the reader asks an empty socket before it sleeps while jobs are due (see
    // WINSocket::SpinBeforeWaiting): about the time a partner takes to answer a small job.
    static constexpr int SpinMicroseconds = 50;
    // After a run, and at the last packet of a long job: the next packet's header is read alone,
    // not ahead with the data after it (which then go straight into their job).
    bool headerAlone = false;
    // The turn on the wire of the job whose packets were read last: that job (compared only,
    // never followed) and its position where the turn began (see ReadRun).
    const CommJob* turnJob = nullptr;
    uint32_t turnStart = 0;
    // A packet of the turn's job at position: past the turn's bytes it begins the next turn.
    void NoteTurn(uint32_t position)
    {
        if (position < turnStart || position - turnStart >= TurnBytes)
            turnStart = position;
    }
    // The first bytes of the packets of a run (ReadRun) and the pieces of its read.
    std::vector<unsigned char> runHeads;
    std::vector<iovec> runPieces;
};

namespace {

// The base address of a job's buffer (its bytes are contiguous).
unsigned char* JobBytes(CommJob* job)
{
    MemFile* data = job->Data();
    return data ? data->GetSegment(0) : nullptr;
}

}  // namespace

namespace {

// Zeros for the filler of long packets.
const unsigned char fillerZeros[65536] = {};

// Appends the job's packets from position on to out: at least one, and on until the job ends, its
// turn is used up (turnLeft, the data bytes the turn still allows, each packet counting at least
// one; null: no turn) or out holds gatherLimit bytes. sequence is the last number given and is
// advanced per packet. bytes: the job's bytes (JobBytes), total its size. Answers the position
// after the last packet gathered.
uint32_t GatherPackets(WireGather& out, const CommJob* job, const unsigned char* bytes,
                       uint32_t total, uint32_t position, bool variable, uint32_t& sequence,
                       uint32_t minSize, uint32_t maxSize, uint32_t blockSize, uint32_t* turnLeft,
                       size_t gatherLimit)
{
    // The words that all packets of the job share are encoded once; each packet's header is that
    // copy with its own sequence, position and (variable) length.
    PacketHeader header;
    header.kind = variable ? OdPACKET_KIND_VARIABLE : OdPACKET_KIND_FIXED;
    header.id = job->id;
    header.subId = job->subId;
    header.totalSize = total;
    unsigned char shared[OdPACKET_VARIABLE_HEADER];
    const size_t headerSize = static_cast<size_t>(EncodePacketHeader(header, shared));
    auto putHeader = [&](unsigned char* at, const PacketCut& cut) {
        std::memcpy(at, shared, 16);
        odnet_packet::PutWord(at + 16, sequence);
        odnet_packet::PutWord(at + 20, position);
        if (variable)
            odnet_packet::PutWord(at + 24, cut.packetLength & 0xFFFF);
    };
    // A whole packet (of the largest length, no filler) carries wholeSlice bytes. Whole packets in
    // a row, as long jobs are cut, are added together: their pieces at once, each header the
    // shared words with its own sequence, position and length.
    const uint32_t wholeLength = variable ? maxSize : blockSize;
    const uint32_t wholeSlice =
        wholeLength > headerSize ? wholeLength - static_cast<uint32_t>(headerSize) : 0;
    do {
        if (wholeSlice >= WireGather::ReferFrom && total - position >= wholeSlice) {
            // As many as the loop below would add one by one: it stops after the packet that
            // ends the job, uses up the turn or fills the gather to gatherLimit.
            const uint64_t rest = total - position;
            uint64_t packets = rest / wholeSlice;
            if (turnLeft)
                packets = std::min<uint64_t>(packets,
                                             std::max<uint64_t>((*turnLeft + uint64_t{wholeSlice} - 1) / wholeSlice, 1));
            const size_t size = out.size();
            packets = std::min<uint64_t>(
                packets, size >= gatherLimit ? 1 : (gatherLimit - size - 1) / wholeLength + 1);
            unsigned char* at = out.ExtendReferring(static_cast<size_t>(packets), headerSize,
                                                    bytes + position, wholeSlice);
            const PacketCut cut{wholeLength, wholeSlice};
            for (uint64_t k = 0; k < packets; ++k, at += headerSize) {
                ++sequence;
                putHeader(at, cut);
                position += wholeSlice;
            }
            if (turnLeft)
                *turnLeft -= static_cast<uint32_t>(
                    std::min<uint64_t>(*turnLeft, packets * wholeSlice));
            continue;
        }
        const PacketCut cut = CutPacket(variable, total, position, minSize, maxSize, blockSize);
        ++sequence;
        if (cut.packetLength < WireGather::ReferFrom) {
            // A short packet is made in place: header, data, filler.
            unsigned char* at = out.Extend(cut.packetLength);
            putHeader(at, cut);
            if (cut.slice > 0)
                std::memcpy(at + headerSize, bytes + position, cut.slice);
            std::memset(at + headerSize + cut.slice, 0, cut.packetLength - headerSize - cut.slice);
        } else {
            // The header is made straight in the gather's own bytes, a long slice referred to.
            putHeader(out.Extend(headerSize), cut);
            if (cut.slice > 0)
                out.Refer(bytes + position, cut.slice);
            size_t filler = cut.packetLength - headerSize - cut.slice;
            while (filler > 0) {
                const size_t count = std::min(filler, sizeof fillerZeros);
                out.Refer(fillerZeros, count);
                filler -= count;
            }
        }
        position += cut.slice;
        if (turnLeft)
            *turnLeft -= std::min(*turnLeft, std::max<uint32_t>(cut.slice, 1));
    } while (position < total && (!turnLeft || *turnLeft > 0) && out.size() < gatherLimit);
    return position;
}

// One write of the gather from offset from on: a plain socket takes the pieces where they are,
// any other socket (TLS, one of a test) their bytes copied into scratch. Answers like Write.
int WriteGatherOnce(Connection* connection, const WireGather& gather, size_t from, int flag,
                    std::vector<iovec>& pieces, WireBuffer& scratch, int* written)
{
    Socket* socket = connection->writeSocket;
    auto* plain = dynamic_cast<WINSocket*>(socket);
    if (plain && typeid(*socket) == typeid(WINSocket) && !plain->IsTls()) {
        size_t count = 0;
        const iovec* first = gather.PiecesFrom(from, pieces, &count);
        return plain->WriteGathered(first, static_cast<int>(count), flag, written);
    }
    scratch.clear();
    gather.CopyOut(from, scratch);
    return connection->Write(scratch.data(), static_cast<int>(scratch.size()), flag, written);
}

}  // namespace

namespace {

// The job whose turn comes next; the caller holds the send list's section. Turns alternate
// between the job with the fewest bytes left to send and the job that has waited longest (the
// list's tail: jobs are put at its head). A short job queued behind long ones so goes out within
// a turn, a long job never starves behind a stream of shorter ones, and jobs of equal size go
// out one after the other, oldest first, instead of all ending together: their receivers can
// take the first while the others are still on the wire.
CommJob* PickTurn(CommJobList* list, bool oldest)
{
    auto* tail = static_cast<CommJob*>(list->GetTail());
    if (oldest || !tail)
        return tail;
    auto unsent = [](CommJob* job) {
        const uint32_t sent = job->State() == Job::StateRunning ? job->position : 0;
        return job->Size() - std::min(sent, job->Size());
    };
    CommJob* fewest = tail;
    uint32_t least = unsent(tail);
    for (OdLinkedListItem* item = tail->GetPrevious(); item; item = item->GetPrevious()) {
        auto* job = static_cast<CommJob*>(item);
        if (unsent(job) < least) {
            least = unsent(job);
            fewest = job;
        }
    }
    return fewest;
}

}  // namespace

void MXPipeSender::AbortSendList()
{
    SectionGuard guard(pipe->sendCS);
    abortedAll = true;
    while (OdLinkedListItem* head = pipe->sendList->GetHead()) {
        pipe->sendList->RemoveFirst();
        CommJob* job = static_cast<CommJob*>(head);
        if (job->IsAutoDelete())
            delete job;
        else
            job->Abort(OdCOMM_ERR_TIMEOUT);
    }
}

int MXPipeSender::WriteAll(WireGather& gather)
{
    size_t done = 0;
    while (done < gather.size()) {
        int written = 0;
        int rc = WriteGatherOnce(pipe->connection, gather, done, 0, pieces, scratch, &written);
        if (rc == OdCOMM_ERR_WOULD_BLOCK) {
            if (!pipe->IsConnected())
                return OdCOMM_ERR_LINK_BROKEN;
            if (pipe->timeoutHandler && pipe->timeoutHandler(pipe, 1) == 1) {
                // The gathered packets still refer to jobs that go now: their rest is copied.
                WireBuffer rest;
                gather.CopyOut(done, rest);
                gather.clear();
                gather.Copy(rest.data(), rest.size());
                done = 0;
                AbortSendList();
            }
            continue;
        }
        if (rc != 0)
            return rc;
        done += static_cast<size_t>(written);
    }
    return 0;
}

namespace {

// Ends a job whose packets are all written; a large buffer of a job the pipe owned is kept for
// the next large job a receiver puts together.
void Sent(CommJob* job)
{
    if (job->IsAutoDelete()) {
        JobBuffers::Give(job->TakeData());
        delete job;
    } else
        job->Finish();
}

}  // namespace

int MXPipeSender::Work(void*)
{
    Connection* connection = pipe->connection;
    if (!connection || !connection->readSocket || !connection->writeSocket)
        return 0;
    const uint32_t blockSize = static_cast<uint32_t>(connection->readSocket->PhysicalBlockSize());
    const uint32_t minSize = pipe->transmitMinSize;
    const uint32_t maxSize = pipe->transmitMaxSize;
    if (blockSize < minSize) {
        if (smp_debug* trace = NetTrace())
            *trace << " physical block size " << blockSize << " below transmitMinSize" << endl;
        return OdCOMM_ERR_PARAMETER;
    }
    // Packets are gathered and written together while more work is queued; a job counts as sent
    // (its owner is woken) only once its last packet has been written. From the first packet
    // gathered until the write the sender holds the wire, so that no user's packets come between.
    // Packets are gathered up to GatherSize bytes per write.
    constexpr size_t GatherSize = 256 * 1024;
    WireGather outbox(GatherSize / 8);
    std::vector<CommJob*> written;
    std::unique_lock<std::mutex> wire(pipe->wireLock, std::defer_lock);
    auto flush = [&]() -> int {
        if (outbox.empty()) {
            if (wire.owns_lock())
                wire.unlock();
            return 0;
        }
        abortedAll = false;
        int rc = WriteAll(outbox);
        outbox.clear();
        if (wire.owns_lock())
            wire.unlock();
        if (rc != 0)
            return rc;
        for (CommJob* job : written)
            Sent(job);
        written.clear();
        return 0;
    };
    // The job whose turn it is and the bytes its turn still allows (see PickTurn).
    CommJob* current = nullptr;
    uint32_t turnLeft = 0;
    bool oldestTurn = false;
    int rc = 0;
    while (pipe->IsConnected()) {
        if (pipe->jobsCond->GetValue() == 0 && (rc = flush()) != 0)
            break;
        if (abortedAll)
            current = nullptr;  // the jobs of the send list were timed out meanwhile
        pipe->jobsCond->Wait();
        if (!pipe->IsConnected())
            break;
        if (!wire.owns_lock()) {
            wire.lock();
            if (!pipe->pendingBytes.empty()) {
                // A user began writing jobs and the socket had no room for the rest: the rest
                // goes first.
                outbox.Copy(pipe->pendingBytes.data(), pipe->pendingBytes.size());
                pipe->pendingBytes.clear();
                written.insert(written.end(), pipe->pendingJobs.begin(), pipe->pendingJobs.end());
                pipe->pendingJobs.clear();
                pipe->jobsCond->Clear();
                continue;
            }
        }
        CommJob* job = nullptr;
        {
            SectionGuard guard(pipe->sendCS);
            if (!current || turnLeft == 0) {
                current = PickTurn(pipe->sendList, oldestTurn);
                oldestTurn = !oldestTurn;
                turnLeft = TurnBytes;
            }
            job = current;
            if (job)
                job->Start();
            if (job && !job->Data()) {
                // A job without a buffer cannot be sent; its owner learns of it.
                if (smp_debug* trace = NetTrace())
                    *trace << " Woken up without memfile" << endl;
                current = nullptr;
                pipe->sendList->RemoveItem(job);
                if (job->IsAutoDelete())
                    delete job;
                else
                    job->Abort(OdCOMM_ERR_PARAMETER);
                pipe->jobsCond->Clear();
                continue;
            }
        }
        if (!job) {
            if (smp_debug* trace = NetTrace())
                *trace << " Woken up without job" << endl;
            pipe->jobsCond->Clear();
            continue;
        }
        // The job's packets for the rest of its turn, as far as the gather takes them; only this
        // thread moves a job's position while it is in the send list.
        const bool variable = (pipe->propertyFlags & Communication::PropertyVariablePackets) != 0;
        const uint32_t total = job->Size();
        const uint32_t position =
            GatherPackets(outbox, job, JobBytes(job), total, job->position, variable,
                          pipe->sendSequence, minSize, maxSize, blockSize, &turnLeft, GatherSize);
        {
            SectionGuard guard(pipe->sendCS);
            job->position = position;
            if (job->position >= total) {
                pipe->sendList->RemoveItem(job);
                written.push_back(job);
                pipe->jobsCond->Clear();
                current = nullptr;
            }
        }
        if (outbox.size() >= GatherSize && (rc = flush()) != 0)
            break;
    }
    if (wire.owns_lock())
        wire.unlock();
    if (rc != 0) {
        if (smp_debug* trace = NetTrace())
            *trace << " Write failed (" << rc << ")" << endl;
    }
    // Jobs whose packets could not all be written were not sent.
    for (CommJob* job : written) {
        if (job->IsAutoDelete())
            delete job;
        else
            job->Abort(OdCOMM_ERR_LINK_BROKEN);
    }
    return 0;
}

void MXPipeSender::Cleanup(void*)
{
    MXPipe::MarkAsClosed(pipe, MXPipe::FromSender);
    {
        // No user writes from now on; jobs a user began are not sent.
        std::lock_guard<std::mutex> wire(pipe->wireLock);
        pipe->wireClosed = true;
        pipe->pendingBytes.clear();
        for (CommJob* job : pipe->pendingJobs) {
            if (job->IsAutoDelete())
                delete job;
            else
                job->Abort(OdCOMM_ERR_LINK_BROKEN);
        }
        pipe->pendingJobs.clear();
    }
    pipe->AbortAndEmpty(pipe->sendList, OdCOMM_ERR_LINK_BROKEN);
}

CommJob* MXPipeReceiver::FindAssembling(uint32_t id, uint32_t subId)
{
    for (OdLinkedListItem* item = assembling.GetHead(); item; item = item->GetNext()) {
        CommJob* job = static_cast<CommJob*>(item);
        if (job->id == id && job->subId == subId)
            return job;
    }
    return nullptr;
}

void MXPipeReceiver::TimeoutAllJobs()
{
    SectionGuard guard(pipe->readCS);
    for (OdLinkedListItem* item = assembling.GetHead(); item; item = item->GetNext())
        static_cast<CommJob*>(item)->SetState(Job::StateTimedOut);
    OdLinkedListItem* item = pipe->receiveList->GetHead();
    while (item) {
        OdLinkedListItem* following = item->GetNext();
        CommJob* job = static_cast<CommJob*>(item);
        if (job->State() != Job::StateFinished) {
            pipe->receiveList->RemoveItem(job);
            job->Abort(OdCOMM_ERR_TIMEOUT);
        }
        item = following;
    }
}

int MXPipeReceiver::ReadExactly(unsigned char* bytes, uint32_t size, uint32_t aheadLimit)
{
    uint32_t done = 0;
    while (done < size) {
        // Bytes read ahead earlier come first.
        if (inboxStart < inboxEnd) {
            uint32_t take = std::min(size - done, inboxEnd - inboxStart);
            if (bytes)
                std::memcpy(bytes + done, inbox.data() + inboxStart, take);
            inboxStart += take;
            done += take;
            continue;
        }
        // A short read goes through the read-ahead buffer, so that many small packets cost one
        // system call; a long one goes straight to its target, and on a plain socket what
        // follows it (the next packets' headers) into the read-ahead buffer in the same call.
        const uint32_t wanted = size - done;
        const bool ahead = wanted < DirectReadSize || !bytes;
        int got = 0;
        int rc;
        if (ahead) {
            // After a run, and at the end of a long job, the next packet's header is read alone
            // (with the rest of the packet before it): its data are read straight into their job
            // once the header is known.
            size_t room = AheadSize;
            // A block's filler can be as long as the configured block (odMTU): the room stays
            // within the read-ahead buffer's.
            if (headerAlone && !bytes)
                room = std::min<size_t>(size_t{wanted} + minSize, AheadSize);
            else if (headerAlone)
                room = wanted + (aheadLimit == UINT32_MAX ? 0 : std::min(aheadLimit, AheadSize - wanted));
            rc = pipe->connection->Read(inbox.data(), static_cast<int>(room), &got);
        } else if (scattered) {
            const iovec pieces[2] = {
                {bytes + done, wanted},
                {inbox.data(), std::min<size_t>(aheadLimit, AheadSize)}};
            rc = scattered->ReadScattered(pieces, 2, &got);
            if (rc == 0 && static_cast<uint32_t>(got) > wanted) {
                inboxStart = 0;
                inboxEnd = static_cast<uint32_t>(got) - wanted;
                got = static_cast<int>(wanted);
            }
        } else {
            rc = pipe->connection->Read(bytes + done, static_cast<int>(wanted), &got);
        }
        if (!pipe->IsConnected())
            return OdCOMM_ERR_LINK_BROKEN;
        if (rc == OdCOMM_ERR_WOULD_BLOCK) {
            bool waiting;
            {
                SectionGuard guard(pipe->readCS);
                waiting = !assembling.IsEmpty();
            }
            waiting = waiting || pipe->receiveList->HasWaitingJob(pipe->AsyncID());
            if (waiting && pipe->timeoutHandler && pipe->timeoutHandler(pipe, 0) == 1)
                TimeoutAllJobs();
            continue;
        }
        if (rc != 0)
            return rc;
        if (ahead) {
            inboxStart = 0;
            inboxEnd = static_cast<uint32_t>(got);
        } else {
            done += static_cast<uint32_t>(got);
        }
    }
    return 0;
}

namespace {

// A large job's buffer is filled at once from end to end: it is backed by large pages where the
// system offers them, which costs one page fault per 2 MB instead of one per 4 KB.
void AdviseLargePages(unsigned char* bytes, uint32_t size)
{
    constexpr uintptr_t LargePage = 2u << 20;
    if (!bytes || size < 2 * LargePage)
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + LargePage - 1) & ~(LargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(LargePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // advice only
}

void Dropped(const char* why, uint32_t first, uint32_t second)
{
    if (smp_debug* trace = NetTrace())
        *trace << why << first << " " << second << " channel dropped" << endl;
}

}  // namespace

// One packet whose first transmitMinSize bytes are in the packet buffer. 0 to go on, an error to
// drop the channel.
int MXPipeReceiver::HandlePacket(const PacketHeader& header, int headerSize, CommJob** delivered)
{
    const uint32_t maxSize = pipe->transmitMaxSize;
    const bool variable = header.kind == OdPACKET_KIND_VARIABLE;
    if (header.totalSize > OdNetGetLimits().maxMessageSize) {
        Dropped(" job too large: ", header.totalSize, OdNetGetLimits().maxMessageSize);
        return OdCOMM_ERR_TOO_LARGE;
    }
    uint32_t dataStart = static_cast<uint32_t>(headerSize);
    uint32_t packetLength = blockSize;
    if (variable) {
        dataStart += header.dataOffset;
        packetLength = header.packetLength;
        if (packetLength < minSize || packetLength > maxSize || dataStart > minSize) {
            Dropped(" bad packet length ", packetLength, dataStart);
            return OdCOMM_ERR_TOO_LARGE;
        }
    }

    CommJob* job;
    {
        SectionGuard guard(pipe->readCS);
        job = FindAssembling(header.id, header.subId);
    }
    if (!job) {
        if (header.position != 0) {
            Dropped(" Position mismatch ", header.position, 0);
            return OdCOMM_ERR_LINK_BROKEN;
        }
        bool reused = false;
        MemFile* buffer = JobBuffers::Take(header.totalSize, &reused);
        job = buffer ? new (std::nothrow) CommJob(nullptr, buffer) : nullptr;
        if (!job) {
            delete buffer;
            return OdCOMM_ERR_OUT_OF_MEMORY;
        }
        if (!reused)
            AdviseLargePages(JobBytes(job), header.totalSize);
        job->id = header.id;
        job->subId = header.subId;
        job->Start();
        SectionGuard guard(pipe->readCS);
        assembling.Append(job);
    } else if (job->Size() != header.totalSize) {
        Dropped(" job size changed ", job->Size(), header.totalSize);
        return OdCOMM_ERR_LINK_BROKEN;
    } else if (header.position != job->position) {
        // A gap or an overlap: the job can never be whole, and handing it out would give the
        // user a corrupted message.
        Dropped(" Position mismatch ", header.position, job->position);
        SectionGuard guard(pipe->readCS);
        assembling.RemoveItem(job);
        job->Abort(OdCOMM_ERR_LINK_BROKEN);
        delete job;
        return OdCOMM_ERR_LINK_BROKEN;
    }

    if (job != turnJob) {
        turnJob = job;  // a packet of another job begins a turn
        turnStart = header.position;
    } else {
        NoteTurn(header.position);
    }
    const uint32_t lacking = header.totalSize - job->position;
    unsigned char* target = JobBytes(job);
    // Long jobs come in streams: the packet after a long job's last one is most likely the head
    // of another long job, whose data would be copied out of the read-ahead buffer (up to
    // AheadSize of them) when they came with the rest of this packet or with its header. The
    // rest of this packet is read without reading ahead, the next header alone, so that the next
    // job's data go straight into it; short jobs keep being read many to a call.
    if (header.totalSize >= AheadSize &&
        lacking <= (variable ? packetLength : blockSize) - dataStart)
        headerAlone = true;
    uint32_t copied = 0;
    if (variable) {
        const uint32_t carried = packetLength - dataStart;
        if (packetLength > minSize && carried > lacking) {
            Dropped(" packet longer than its job: ", carried, lacking);
            return OdCOMM_ERR_TOO_LARGE;
        }
        copied = std::min(std::min(carried, minSize - dataStart), lacking);
        if (copied)
            std::memcpy(target + job->position, packet.data() + dataStart, copied);
        if (packetLength > minSize) {
            // The rest of a long packet is data only and goes straight into the job. Long packets
            // come in runs: only the next packet's first bytes are read ahead with it, so that its
            // data too go straight into their job instead of through the read-ahead buffer; when
            // more packets of this length are to follow, they are read with it as a run.
            uint32_t rest = packetLength - minSize;
            const uint32_t inHand = inboxEnd - inboxStart;
            if (scattered && rest >= DirectReadSize && inHand < rest && header.command == 0 &&
                lacking - copied - rest > packetLength - dataStart) {
                unsigned char* at = target + job->position + copied;
                std::memcpy(at, inbox.data() + inboxStart, inHand);
                inboxStart = inboxEnd;
                return ReadRun(job, at + inHand, rest - inHand, OdPACKET_KIND_VARIABLE,
                               packetLength, dataStart);
            }
            int rc = ReadExactly(target + job->position + copied, rest, minSize);
            if (rc != 0)
                return rc;
            copied += rest;
        }
    } else {
        copied = std::min(minSize - dataStart, lacking);
        if (copied)
            std::memcpy(target + job->position, packet.data() + dataStart, copied);
        if (blockSize > minSize) {
            // The rest of the block: what the job still lacks goes straight into it, the filler
            // after it is read and dropped.
            const uint32_t rest = blockSize - minSize;
            const uint32_t more = std::min(rest, lacking - copied);
            const uint32_t inHand = inboxEnd - inboxStart;
            if (more == rest && lacking - copied - more > blockSize - dataStart && scattered &&
                inHand < rest) {
                // More whole blocks of this job are to come: what the read-ahead holds of this
                // one goes in, its rest and the blocks after it are read as a run.
                unsigned char* at = target + job->position + copied;
                std::memcpy(at, inbox.data() + inboxStart, inHand);
                inboxStart = inboxEnd;
                return ReadRun(job, at + inHand, rest - inHand, OdPACKET_KIND_FIXED, blockSize, dataStart);
            }
            int rc = ReadExactly(target + job->position + copied, more, rest - more + minSize);
            if (rc == 0)
                rc = ReadExactly(nullptr, rest - more);
            if (rc != 0)
                return rc;
            copied += more;
        }
    }
    job->position += copied;
    if (job->position < header.totalSize)
        return 0;
    {
        SectionGuard guard(pipe->readCS);
        assembling.RemoveItem(job);
    }
    job->Data()->Seek(0, 0, nullptr);
    pipe->receiveList->DeliverJob(job, delivered, readingFor,
                                  {&pipe->jobsReceived, &pipe->bytesReceived});
    return 0;
}

int MXPipeReceiver::ReadRun(CommJob* job, unsigned char* at, uint32_t rest, uint32_t kind,
                            uint32_t length, uint32_t dataStart)
{
    const uint32_t total = job->Size();
    const uint32_t carried = length - dataStart;  // data bytes of a whole packet
    unsigned char* base = JobBytes(job);
    // Whether the header laid out at head continues the job as the run expects: its kind, id,
    // subId and size, for a variable packet the length with the data offset that makes the
    // header dataStart bytes and no command (a fixed header is dataStart bytes by itself), and
    // the sequence and position next. The words that all of the run's packets share are
    // compared as encoded. Another kind's header may be longer than the bytes set apart for this
    // one's, and it differs in the first word.
    const bool variable = kind == OdPACKET_KIND_VARIABLE;
    PacketHeader expected;
    expected.kind = kind;
    expected.id = job->id;
    expected.subId = job->subId;
    expected.totalSize = total;
    unsigned char shared[OdPACKET_VARIABLE_HEADER];
    EncodePacketHeader(expected, shared);
    const uint32_t lengthWord = length | (dataStart - OdPACKET_VARIABLE_HEADER) << 16;
    auto continues = [&](const unsigned char* head, uint32_t sequence, uint32_t position) {
        return std::memcmp(head, shared, 16) == 0 &&
               odnet_packet::GetWord(head + 16) == sequence &&
               odnet_packet::GetWord(head + 20) == position &&
               (!variable || odnet_packet::GetWord(head + 24) == lengthWord);
    };
    // A run's pieces (two a packet, the current packet's rest and the next one's first bytes)
    // are read in one call, which takes at most IOV_MAX of them.
    constexpr uint32_t MostRunPackets = (IOV_MAX - 2) / 2;
    // What arrives past a packet not taken goes into the read-ahead buffer: it must find room.
    const uint32_t fits =
        std::max<uint32_t>(static_cast<uint32_t>(inbox.capacity() / length), 1) - 1;
    // Jobs take turns of TurnBytes on the wire (a sender of this kind gives each job turns of
    // that many bytes, its packets back to back): a run ends with its job's turn, since what
    // comes after the turn, another job's packets laid out as this job's, would be copied into
    // the read-ahead buffer and out of it again. The next packet's first bytes come with the run
    // as always, and its data go straight into their job. A whole turn fits in one run (RunSize),
    // so a job alone on the wire costs no more reads. A peer that cuts other turns costs copies
    // only: every packet is checked as it is.
    for (;;) {
        // The job's position once the current packet is in; each packet laid out carries carried
        // bytes from there on and leaves the job unfinished: its header (dataStart bytes) goes
        // apart, its data where they belong in the job. After them, the first bytes of the next
        // packet are read too, so that its rest can be read the same way.
        const uint32_t next = job->position + carried;
        uint32_t count = std::min({fits, (total - next - 1) / carried, MostRunPackets});
        if (job == turnJob) {
            // Packets that begin within the turn: those before turnStart + TurnBytes.
            const uint32_t turnEnd = turnStart + TurnBytes;
            count = std::min(count, next < turnEnd ? (turnEnd - next + carried - 1) / carried : 0);
        }
        // The vectors only grow: their pieces are filled in place, nothing is cleared per run.
        const size_t headBytes = static_cast<size_t>(count) * dataStart + minSize;
        if (runHeads.size() < headBytes)
            runHeads.resize(headBytes);
        const size_t pieceCount = 2 * static_cast<size_t>(count) + 2;
        if (runPieces.size() < pieceCount)
            runPieces.resize(pieceCount);
        unsigned char* heads = runHeads.data();
        iovec* piece = runPieces.data();
        *piece++ = {at, rest};
        unsigned char* data = base + next;
        for (uint32_t k = 0; k < count; ++k, heads += dataStart, data += carried) {
            *piece++ = {heads, dataStart};
            *piece++ = {data, carried};
        }
        *piece = {heads, minSize};
        int got = 0;
        int rc = scattered->ReadScattered(runPieces.data(), static_cast<int>(pieceCount), &got,
                                          size_t{rest} + size_t{count} * length + minSize);
        if (rc != 0 && rc != OdCOMM_ERR_WOULD_BLOCK)
            return rc;
        if (!pipe->IsConnected())
            return OdCOMM_ERR_LINK_BROKEN;
        if (rc == 0 && static_cast<uint32_t>(got) < rest) {
            // Not even the current packet is whole yet: its rest and the packets after it are
            // read the same way.
            at += got;
            rest -= static_cast<uint32_t>(got);
            continue;
        }
        if (rc != 0) {
            // Nothing came in the time limit: the rest comes the usual way, which asks the
            // time-out handler.
            rc = ReadExactly(at, rest);
            if (rc == 0)
                job->position = next;
            return rc;
        }
        const uint32_t received = static_cast<uint32_t>(got);
        uint32_t extra = received - rest;
        // The packets that came whole, checked one by one (the position and sequence kept at
        // hand meanwhile).
        uint32_t position = next;
        uint32_t sequence = expectedSequence;
        const unsigned char* head = runHeads.data();
        uint32_t k = 0;
        for (; k < count && extra >= length; ++k, extra -= length, head += dataStart) {
            if (!continues(head, sequence, position))
                break;
            ++sequence;
            NoteTurn(position);
            position += carried;
        }
        job->position = position;
        expectedSequence = sequence;
        if (k < count && extra >= dataStart && extra < length &&
            continues(head, sequence, position)) {
            // A packet that fits arrived in part: what arrived of its data lies where it belongs,
            // and it is the current packet of the next read.
            ++expectedSequence;
            NoteTurn(job->position);
            at = base + job->position + (extra - dataStart);
            rest = length - extra;
            continue;
        }
        // The job lacks more: once the read-ahead buffer runs out, the next header is read alone.
        headerAlone = true;
        // What arrived from the first packet not taken on goes into the read-ahead buffer, in the
        // order it came.
        inboxStart = inboxEnd = 0;
        for (size_t piece = 1 + 2 * static_cast<size_t>(k); piece < pieceCount && extra > 0;
             ++piece) {
            const uint32_t take = std::min(extra, static_cast<uint32_t>(runPieces[piece].iov_len));
            std::memcpy(inbox.data() + inboxEnd, runPieces[piece].iov_base, take);
            inboxEnd += take;
            extra -= take;
        }
        return 0;
    }
}

int MXPipeReceiver::ReadPacket(CommJob** delivered)
{
    *delivered = nullptr;
    if (scattered && inboxStart >= inboxEnd)
        scattered->SpinBeforeWaiting(RepliesDue() ? SpinMicroseconds : 0);
    int rc = ReadExactly(packet.data(), minSize);
    headerAlone = false;
    if (rc != 0)
        return rc;
    PacketHeader header;
    int headerSize = DecodePacketHeader(packet.data(), header);
    if (headerSize == 0) {
        if (smp_debug* trace = NetTrace())
            *trace << " NOT A ODAX PACKET" << endl;
        return 0;
    }
    if (header.sequence != expectedSequence) {
        if (smp_debug* trace = NetTrace())
            *trace << " out of sync with Sender ! (" << header.sequence << " " << expectedSequence
                   << ")" << endl;
    }
    expectedSequence = header.sequence + 1;
    if (header.kind == OdPACKET_KIND_VARIABLE &&
        !(pipe->propertyFlags & Communication::PropertyVariablePackets))
        pipe->propertyFlags |= Communication::PropertyVariablePackets;
    if (header.command != 0) {
        if (smp_debug* trace = NetTrace())
            *trace << " command not impl." << endl;
    }
    return HandlePacket(header, headerSize, delivered);
}

bool MXPipeReceiver::RepliesDue()
{
    SectionGuard guard(pipe->readCS);
    int waiting = 0;
    for (OdLinkedListItem* item = pipe->receiveList->GetHead(); item; item = item->GetNext()) {
        const CommJob* job = static_cast<CommJob*>(item);
        if (!job->UserWaits())
            continue;
        if (!readingFor && job->id != 0)
            return true;
        if (readingFor && ++waiting > 1)
            return false;
    }
    return readingFor && waiting == 1;
}

bool MXPipeReceiver::AwaitTurn()
{
    std::unique_lock<std::mutex> turn(pipe->readTurn);
    {
        // Checked under the turn's lock: a user who comes later finds the reading free.
        SectionGuard guard(pipe->readCS);
        if (pipe->receiveList->FirstWaitingUser())
            return true;  // another user waits: this thread reads on for it
    }
    // The idle time counts from here: the user just served reads its next reply itself.
    pipe->reading = false;
    pipe->readFreedAt = std::chrono::steady_clock::now();
    // While users read, this thread looks once per ReaderIdleTime whether the reading has been left
    // free that long, instead of being woken by every user who leaves it: a stream of Receives so
    // costs this thread at most one wake-up per ReaderIdleTime, not two per Receive (the user's
    // leaving, then the idle time's end). After IdleLooks looks that found the reading taken all
    // the while (a user waiting long for its reply), it sleeps until a user leaves it free.
    constexpr int IdleLooks = 4;
    auto lastFreed = pipe->readFreedAt;
    int looks = 0;
    for (;;) {
        if (pipe->readFailed)
            return false;  // a user's read failed and left the reading to this thread
        if (pipe->handedToReceiver) {
            pipe->handedToReceiver = false;  // a user handed the reading here
            return true;
        }
        if (pipe->reading) {
            if (pipe->readFreedAt != lastFreed) {
                lastFreed = pipe->readFreedAt;  // users took turns meanwhile
                looks = 0;
            }
            if (looks < IdleLooks) {
                ++looks;
                pipe->readerWake.wait_for(turn, MXPipe::ReaderIdleTime);
                continue;
            }
            pipe->readerAsleep = true;
            pipe->readerWake.wait(turn);
            pipe->readerAsleep = false;
            continue;
        }
        if (!pipe->IsConnected()) {
            pipe->reading = true;  // the pipe closes: nobody reads any more
            return false;
        }
        const auto due = pipe->readFreedAt + MXPipe::ReaderIdleTime;
        if (std::chrono::steady_clock::now() >= due) {
            pipe->reading = true;
            return true;
        }
        pipe->readerWake.wait_until(turn, due);
    }
}

int MXPipeReceiver::Work(void*)
{
    Connection* connection = pipe->connection;
    if (!connection || !connection->readSocket)
        return 0;
    blockSize = static_cast<uint32_t>(connection->readSocket->PhysicalBlockSize());
    minSize = pipe->transmitMinSize;
    if (blockSize < minSize) {
        if (smp_debug* trace = NetTrace())
            *trace << " physical block size " << blockSize << " below transmitMinSize" << endl;
        return OdCOMM_ERR_PARAMETER;
    }
    packet.assign(std::max(blockSize, minSize), 0);
    if (auto* plain = dynamic_cast<WINSocket*>(connection->readSocket);
        plain && typeid(*connection->readSocket) == typeid(WINSocket) && !plain->IsTls())
        scattered = plain;
    // This thread has the reading from the start. It gives it up after handing a job to a
    // waiting user when no other user waits: that user's next Receive then reads itself.
    for (;;) {
        CommJob* delivered = nullptr;
        if (ReadPacket(&delivered) != 0)
            break;
        if (delivered && !AwaitTurn())
            break;
    }
    if (smp_debug* trace = NetTrace())
        *trace << "SHUTDOWN OdReceiver" << endl;
    return 0;
}

void MXPipeReceiver::Cleanup(void*)
{
    // The state changes first: a Receive that comes after the waiting jobs are aborted sees the
    // broken link instead of waiting for a job that can no longer come.
    MXPipe::MarkAsClosed(pipe, MXPipe::FromReceiver);
    {
        SectionGuard guard(pipe->readCS);
        assembling.Clear();
    }
    // A job that arrived whole before the partner closed stays for the thread that asks for it:
    // a partner that answers and then closes (a server sending a client away with the reason)
    // must be heard, however late the asking thread comes.
    pipe->AbortWaiting(pipe->receiveList, OdCOMM_ERR_LINK_BROKEN);
}

// ---- MXPipe ------------------------------------------------------------------------------------

MXPipe::MXPipe(Connection* c, int sideFlag, bool noThreads, const char* configName)
{
    side = sideFlag;
    connection = c;
    if (configName) {
        if (OdConfig* config = DefaultConfig()) {
            const char* section[] = {"servers", configName, nullptr};
            int32_t value = 0;
            if (config->Get("timeOut", value, section) == 0)
                timeLimit = value;
            if (config->Get("transmitMinSize", value, section) == 0)
                SetProperty(3, nullptr, value);
            if (config->Get("transmitMaxSize", value, section) == 0)
                SetProperty(2, nullptr, value);
        }
    }
    if (connection) {
        connection->SetDefaultTimeout(timeLimit);
        connection->owner = this;
    }
    if (noThreads)
        return;
    JobBuffers::PipeBegan();
    keepsBuffers = true;
    watcher = new (std::nothrow) OdResourceWatcher;
    readCS = OdCritSect::Make("readCS");
    receiveList = readCS ? new (std::nothrow) CommJobList(readCS) : nullptr;
    sendCS = OdCritSect::Make("sendCS");
    sendList = sendCS ? new (std::nothrow) CommJobList(sendCS) : nullptr;
    jobsCond = Condition::MakeCondition("JobsCond");
    if (!watcher || !readCS || !receiveList || !sendCS || !sendList || !jobsCond || !connection) {
        if (smp_debug* trace = NetTrace())
            *trace << "MXPipe OUT OF MEMORY" << endl;
        state = StateClosed;
        return;
    }
    receiver = new (std::nothrow) MXPipeReceiver(this);
    reader = receiver;
    sender = new (std::nothrow) MXPipeSender(this);
    state = StateOpen;
    bool started = receiver && sender;
    if (receiver) {
        receiver->resources = watcher;
        if (receiver->Start(nullptr) != 0) {
            delete receiver;
            receiver = reader = nullptr;
            started = false;
        }
    }
    if (sender && started) {
        sender->resources = watcher;
        if (sender->Start(nullptr) != 0) {
            delete sender;
            sender = nullptr;
            started = false;
        }
    } else if (sender) {
        delete sender;
        sender = nullptr;
    }
    if (!started) {
        if (smp_debug* trace = NetTrace())
            *trace << "MXPipe OUT OF THREADS" << endl;
        state = StateClosed;
        if (connection)
            connection->Shutdown();
        if (jobsCond)
            jobsCond->Set();
        WakeReader();
    }
}

void MXPipe::AbortWaiting(CommJobList* list, int code)
{
    if (!list)
        return;
    SectionGuard guard(list->Section());
    OdLinkedListItem* item = list->GetHead();
    while (item) {
        OdLinkedListItem* next = item->GetNext();
        CommJob* job = static_cast<CommJob*>(item);
        if (job->State() != Job::StateFinished) {
            list->RemoveItem(job);
            if (job->IsAutoDelete())
                delete job;
            else
                job->Abort(code);
        }
        item = next;
    }
}

void MXPipe::AbortAndEmpty(CommJobList* list, int code)
{
    if (!list)
        return;
    SectionGuard guard(list->Section());
    while (OdLinkedListItem* head = list->GetHead()) {
        list->RemoveFirst();
        CommJob* job = static_cast<CommJob*>(head);
        if (job->IsAutoDelete()) {
            if (smp_debug* trace = NetTrace())
                *trace << " deleting job id= " << job->id << endl;
            delete job;
        } else {
            job->Abort(code);
        }
    }
}

MXPipe::~MXPipe()
{
    state = StateClosed;
    if (connection)
        connection->Shutdown();
    if (jobsCond)
        jobsCond->Set();
    WakeReader();
    if (watcher)
        watcher->WaitForZero();
    {
        SectionGuard guard(allMXPipes);
        Connection::FreeConnection(&connection);
        smp_debug* trace = NetTrace();
        if (trace && sender)
            *trace << " sender still running" << endl;
        if (trace && receiver)
            *trace << " receiver still running" << endl;
        sender = nullptr;
        receiver = nullptr;
    }
    if (sendList && !sendList->IsEmpty()) {
        if (smp_debug* trace = NetTrace())
            *trace << " sendJobs not empty" << endl;
    }
    for (CommJob* job : pendingJobs) {
        if (job->IsAutoDelete())
            delete job;
        else
            job->Abort(OdCOMM_ERR_LINK_BROKEN);
    }
    pendingJobs.clear();
    AbortAndEmpty(receiveList, OdCOMM_ERR_LINK_BROKEN);
    AbortAndEmpty(sendList, OdCOMM_ERR_LINK_BROKEN);
    delete receiveList;
    delete sendList;
    delete readCS;
    delete sendCS;
    delete jobsCond;
    delete watcher;
    if (keepsBuffers)
        JobBuffers::PipeEnded();
}

int MXPipe::MarkAsClosed(MXPipe* pipe, int origin)
{
    if (!pipe)
        return 0;
    SectionGuard guard(allMXPipes);
    const char* from = "UNKNOWN!";
    switch (origin) {
    case FromSender:
        from = "sender";
        if (pipe->state == StateOpen)
            pipe->state = StateBroken;
        pipe->sender = nullptr;
        if (pipe->connection)
            pipe->connection->Shutdown();
        pipe->WakeReader();
        break;
    case FromReceiver:
        from = "receiver";
        if (pipe->state == StateOpen)
            pipe->state = StateBroken;
        pipe->receiver = nullptr;
        if (pipe->jobsCond)
            pipe->jobsCond->Set();
        break;
    case FromUser:
        from = "user";
        if (pipe->state != StateFive) {
            if (pipe->connection)
                pipe->connection->Shutdown();
            if (pipe->jobsCond)
                pipe->jobsCond->Set();
        }
        pipe->state = StateClosed;
        pipe->WakeReader();
        break;
    default:
        break;
    }
    if (smp_debug* trace = NetTrace())
        *trace << "MXPipe::MarkAsClosed from " << from << endl;
    return 0;
}

void MXPipe::Release()
{
    bool destroy = false;
    {
        SectionGuard guard(allMXPipes);
        MXPipe** slot = std::find(std::begin(pipeTable), std::end(pipeTable), this);
        if (slot == std::end(pipeTable)) {
            if (smp_debug* trace = NetTrace())
                *trace << " pipe not found" << endl;
            return;
        }
        if (--useCount > 0) {
            if (smp_debug* trace = NetTrace())
                *trace << " logical release" << endl;
            return;
        }
        if (smp_debug* trace = NetTrace())
            *trace << " physical release conn=" << static_cast<void*>(connection) << endl;
        *slot = nullptr;
        MarkAsClosed(this, FromUser);
        destroy = true;
    }
    if (destroy)
        delete this;
}

bool MXPipe::IsConnected() { return state == StateOpen; }

void MXPipe::ForceClose()
{
    SectionGuard guard(allMXPipes);
    state = StateClosed;
    if (connection)
        connection->Shutdown();
    if (jobsCond)
        jobsCond->Set();
    WakeReader();
}

int MXPipe::HandleNetworkInput()
{
    if (sender || receiver || thirdThread)
        return 1;
    return Communication::HandleNetworkInput();
}

namespace {

// Jobs up to this size count as small: a user holding the wire writes those that others queue
// meanwhile, without waking the sender.
constexpr uint32_t DirectSendLimit = 64 * 1024;
// A user holding the wire gathers the small jobs queued meanwhile up to about this many bytes
// per write.
constexpr size_t DirectGatherSize = 256 * 1024;
// ... and writes at most this many bytes of other users' jobs before it returns to its caller (the
// rest goes to the sender): a stream of jobs from others does not hold it.
constexpr size_t DirectTakeOverLimit = 1024 * 1024;

}  // namespace

int MXPipe::Send(CommJob* job, int blocking)
{
    if (!job || !job->Data() || (blocking && job->IsAutoDelete()))
        return OdCOMM_ERR_PARAMETER;
    if (!sendCS)
        return OdCOMM_ERR_LINK_BROKEN;
    const bool autoDelete = job->IsAutoDelete();
    int rc = 0;
    if (!SendDirect(job)) {
        bool wake = false;
        {
            SectionGuard guard(sendCS);
            if (sender && IsConnected()) {
                sendList->InsertFromUser(job);
                ++jobsSent;
                bytesSent += job->Size();
                // A user writing on the wire takes a small job before it lets the wire go.
                wake = !directWriting || job->Size() > DirectSendLimit;
            } else {
                rc = OdCOMM_ERR_LINK_BROKEN;
            }
        }
        if (wake)
            jobsCond->Set();
    }
    if (rc != 0) {
        if (autoDelete)
            delete job;  // the pipe owns it from the call on
        return rc;
    }
    if (autoDelete)
        return 0;
    if (blocking) {
        job->WaitForCompletion();
        job->ResetCompletion();
    }
    return job->ResultCode();
}

bool MXPipe::SendDirect(CommJob* job)
{
    if (!connection || !connection->writeSocket)
        return false;
    // A TLS session must be written on with the same bytes after a short write: the sender does.
    auto* plain = dynamic_cast<WINSocket*>(connection->writeSocket);
    if (plain && plain->IsTls())
        return false;
    std::unique_lock<std::mutex> wire(wireLock, std::try_to_lock);
    if (!wire.owns_lock() || wireClosed || !pendingBytes.empty())
        return false;
    {
        // Only when nothing waits to be written: jobs already queued go first.
        SectionGuard guard(sendCS);
        if (!sender || !IsConnected() || !sendList->IsEmpty())
            return false;
        ++jobsSent;
        bytesSent += job->Size();
        job->Start();
        directWriting = true;
    }
    const bool variable = (propertyFlags & PropertyVariablePackets) != 0;
    const uint32_t blockSize = static_cast<uint32_t>(connection->readSocket->PhysicalBlockSize());
    // The caller's job goes out a turn at a time (TurnBytes, as the sender's turns) while nobody
    // else queues a job and the socket takes every turn whole; then it joins the send list as the
    // oldest job and the sender goes on with it where it stands.
    CommJob* turns = job;
    directJobs.assign(1, job);
    // "JobsCond" counts what the sender has to do: a job in the send list, the rest of a user's
    // packets. The small jobs queued while a user holds the wire were not counted.
    int owed = 0;
    size_t takenOver = 0;  // bytes of other users' jobs written
    for (;;) {
        // The jobs' packets, gathered into one write: the next turn of the caller's job, the
        // small jobs taken over whole.
        directBytes.clear();
        directEnds.clear();
        for (CommJob* each : directJobs) {
            uint32_t turnLeft = TurnBytes;
            each->position = GatherPackets(directBytes, each, JobBytes(each), each->Size(),
                                           each->position, variable, sendSequence,
                                           transmitMinSize, transmitMaxSize, blockSize,
                                           each == turns ? &turnLeft : nullptr, SIZE_MAX);
            directEnds.push_back(directBytes.size());
        }
        size_t done = 0;
        while (done < directBytes.size()) {
            int written = 0;
            if (WriteGatherOnce(connection, directBytes, done, Socket::WriteNoWait, directPieces,
                                directScratch, &written) != 0)
                break;
            done += static_cast<size_t>(written);
        }
        // The jobs written whole are sent; the caller's job only once its last turn is.
        const bool unfinished = turns && turns->position < turns->Size();
        if (!unfinished)
            turns = nullptr;
        size_t whole = 0;
        for (; whole < directJobs.size() && directEnds[whole] <= done; ++whole) {
            if (directJobs[whole] != turns)
                Sent(directJobs[whole]);
        }
        if (whole < directJobs.size()) {
            // No room (or an error, which the sender meets again and reports): the sender writes
            // the rest before anything else and then ends the jobs it held; the caller's job, if
            // it lacks more turns, goes on from the send list.
            pendingBytes.clear();
            directBytes.CopyOut(done, pendingBytes);
            pendingJobs.clear();
            for (size_t i = whole; i < directJobs.size(); ++i) {
                if (directJobs[i] != turns)
                    pendingJobs.push_back(directJobs[i]);
            }
            SectionGuard guard(sendCS);
            if (unfinished)
                sendList->Append(turns);
            directWriting = false;
            owed = 1 + (unfinished ? 1 : 0) + UncountedJobs();
            break;
        }
        directJobs.clear();
        SectionGuard guard(sendCS);
        if (unfinished && !sendList->IsEmpty()) {
            // Others queued jobs meanwhile: they take turns with the caller's job at the sender.
            sendList->Append(turns);
            directWriting = false;
            owed = 1 + UncountedJobs();
            break;
        }
        // The small jobs queued while this thread wrote go out with the next write; when there
        // are none, the wire goes free, and jobs queued for the sender wake it.
        if (turns)
            directJobs.push_back(turns);
        else if (IsConnected() && takenOver < DirectTakeOverLimit)
            TakeQueuedSmallJobs(directJobs, DirectGatherSize);
        for (CommJob* taken : directJobs) {
            if (taken != turns)
                takenOver += taken->Size() + transmitMinSize;
        }
        if (directJobs.empty()) {
            directWriting = false;
            owed = UncountedJobs();
            break;
        }
    }
    wire.unlock();
    for (int i = 0; i < owed; ++i)
        jobsCond->Set();
    return true;
}

int MXPipe::UncountedJobs() const
{
    // The send list was empty when the wire was taken; the small jobs in it now came meanwhile.
    int count = 0;
    for (OdLinkedListItem* item = sendList->GetHead(); item; item = item->GetNext())
        count += static_cast<CommJob*>(item)->Size() <= DirectSendLimit ? 1 : 0;
    return count;
}

void MXPipe::TakeQueuedSmallJobs(std::vector<CommJob*>& out, size_t bytes)
{
    size_t taken = 0;
    auto* item = static_cast<CommJob*>(sendList->GetTail());
    while (item && taken < bytes) {
        auto* earlier = static_cast<CommJob*>(item->GetPrevious());
        // A job the sender began (its turn) stays with the sender.
        if (item->Size() <= DirectSendLimit && item->State() != Job::StateRunning) {
            sendList->RemoveItem(item);
            item->Start();
            out.push_back(item);
            taken += item->Size();
        }
        item = earlier;
    }
}

int MXPipe::Receive(CommJob* job, int blocking)
{
    if (!job || job->IsAutoDelete())
        return OdCOMM_ERR_PARAMETER;
    if (!readCS)
        return OdCOMM_ERR_LINK_BROKEN;
    int rc = 0;
    {
        SectionGuard guard(readCS);
        // A job that arrived whole is handed out even after the link broke.
        CommJob* ready = receiveList->PeekJob(job);
        if (ready) {
            job->DestructiveCopyFrom(ready);
            job->Finish();
            ++jobsReceived;
            bytesReceived += job->Size();
        } else if (!IsConnected()) {
            if (smp_debug* trace = NetTrace())
                *trace << "MXPipe::Receive broken connection" << endl;
            rc = OdCOMM_ERR_LINK_BROKEN;
        } else if (!blocking) {
            if (smp_debug* trace = NetTrace())
                *trace << "MXPipe::Receive would block" << endl;
            rc = OdCOMM_ERR_WOULD_BLOCK;
        } else {
            job->Start();
            job->UnLink();
            receiveList->Append(job);
        }
    }
    if (rc != 0)
        return rc;
    // A waited job is counted by the reader that delivers it (DeliverJob): once the job is
    // finished or aborted this thread does not touch the pipe again, which another thread may
    // release as soon as the replies are in.
    ReadOrWait(job);
    return job->ResultCode();
}

void MXPipe::ReadOrWait(CommJob* job)
{
    bool mine = false;
    {
        std::lock_guard<std::mutex> turn(readTurn);
        if (!reading && reader && IsConnected()) {
            // A user alone reads for itself; while other users wait the receiver thread reads for
            // all of them (see HandOnReading).
            reading = true;
            if (OtherUserWaits(job)) {
                handedToReceiver = true;
                readerWake.notify_all();
            } else {
                mine = true;
            }
        }
    }
    if (!mine) {
        // Only the reader finishes or aborts a waiting job; a finished or aborted job returns
        // without touching the pipe again (an abort may come from the pipe going away).
        job->WaitForCompletion();
        job->ResetCompletion();
        return;
    }
    // Only the reader finishes a waiting job (or aborts it on a time-out), so this thread sees its
    // own job's state change.
    int rc = 0;
    reader->readingFor = job;
    while (rc == 0 && job->State() == Job::StateRunning) {
        CommJob* delivered = nullptr;
        rc = reader->ReadPacket(&delivered);
    }
    reader->readingFor = nullptr;
    HandOnReading(rc != 0);
    // The job's finish or abort signal (after a failed read, the receiver thread aborts it).
    job->WaitForCompletion();
    job->ResetCompletion();
}

void MXPipe::HandOnReading(bool ended)
{
    CommJob* next = nullptr;
    {
        std::lock_guard<std::mutex> turn(readTurn);
        if (ended) {
            // The reading stays taken, for the receiver thread, which ends and aborts the jobs
            // still waiting.
            readFailed = true;
            readerWake.notify_all();
            return;
        }
        {
            SectionGuard guard(readCS);
            next = receiveList->FirstWaitingUser();
        }
        if (next) {
            // Others wait: the receiver thread reads on for them, as long as any waits, instead
            // of the reading going from user to user with a wake-up of the next reader each time
            // one of them has its job (with nobody reading meanwhile).
            handedToReceiver = true;
            readerWake.notify_all();
        } else {
            reading = false;
            readFreedAt = std::chrono::steady_clock::now();
            if (readerAsleep)
                readerWake.notify_all();
        }
    }
}

bool MXPipe::OtherUserWaits(const CommJob* job)
{
    SectionGuard guard(readCS);
    return receiveList->FirstWaitingUser(job) != nullptr;
}

void MXPipe::WakeReader()
{
    std::lock_guard<std::mutex> turn(readTurn);
    readerWake.notify_all();
}

uint32_t MXPipe::NextID()
{
    SectionGuard guard(readCS);
    return Communication::NextID();
}

int MXPipe::SetProperty(int number, const char* text, int32_t value)
{
    switch (number) {
    case 1:
        if (value)
            propertyFlags |= PropertyVariablePackets;
        else
            propertyFlags &= ~PropertyVariablePackets;
        return 0;
    case 2:
        transmitMaxSize = ClampTransmitMax(value < 0 ? 0u : static_cast<uint32_t>(value),
                                           transmitMinSize);
        return 0;
    case 3:
        transmitMinSize = ClampTransmitMin(value < 0 ? 0u : static_cast<uint32_t>(value),
                                           transmitMaxSize);
        return 0;
    default:
        return Communication::SetProperty(number, text, value);
    }
}

int MXPipe::GetProperty(int number, const char* text, int32_t* value)
{
    if (!value)
        return OdCOMM_ERR_PARAMETER;
    switch (number) {
    case 1: *value = propertyFlags & PropertyVariablePackets; return 0;
    case 2: *value = static_cast<int32_t>(transmitMaxSize); return 0;
    case 3: *value = static_cast<int32_t>(transmitMinSize); return 0;
    default: return Communication::GetProperty(number, text, value);
    }
}
