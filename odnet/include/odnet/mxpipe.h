// The multiplexed pipe: the transport's logical channel over one Connection. Several users share a
// pipe (a use count); a sender thread ("OdSender") cuts queued jobs into packets and writes them,
// interleaving the jobs packet by packet, and a receiver thread ("OdReceiver") reads packets,
// puts jobs together and hands each finished job to the user waiting for it (packet.h gives the
// packet format). All pipes of a process live in one table of 1,538 slots guarded by the critical
// section "allMXPipes" (Communication::Init).
//
// Reading: one thread at a time reads the connection and delivers what arrives, either the receiver
// thread or a user waiting in Receive. A user who finds nobody reading and no other user waiting
// reads itself until its own job has arrived, so a reply reaches it without a wake-up; it then
// leaves the reading free, or to the receiver thread when other users wait meanwhile. While
// several users wait the receiver thread reads for all of them. It also reads when no user has
// read for a moment (ReaderIdleTime; it looks once per ReaderIdleTime while users read, and sleeps
// until one leaves the reading when a user holds it long), and stops again after handing a job
// to a waiting user when no other waits.
//
// Locks: "allMXPipes" outermost; "readCS" guards the receive list, NextID and the receiver's jobs
// being put together; "sendCS" the send list. A user waits only on its job's completion condition,
// never inside a critical section.
//
// A peer is never trusted: a job larger than OdNetLimits::maxMessageSize, a variable packet
// outside [transmitMinSize, transmitMaxSize] or carrying more data than its job lacks, a packet
// whose position does not continue its job, a job announced again with another size, and a
// physical block size below transmitMinSize drop the channel (every waiting user gets -2506);
// nothing is ever written past a job's buffer.
#pragma once

#include <odnet/commjob.h>
#include <odnet/communication.h>
#include <odnet/odnet_export.h>
#include <odnet/wirebuffer.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Condition;
class OdCritSect;
class MXPipeSender;
class MXPipeReceiver;

class ODNET_EXPORT MXPipe : public Communication {
public:
    // Origins of MarkAsClosed.
    enum : int { FromSender = 0, FromReceiver = 1, FromUser = 2 };
    // Slots of the pipe table.
    static constexpr int TableSize = 1538;

    // A pipe over the connection (owned from now on). side: 1 client, 0 server, 2 superuser line.
    // noThreads: a pipe without threads whose owner reads and writes the connection itself
    // (state left to the caller). configName: the host whose section "servers"/<host> gives
    // timeOut, transmitMinSize and transmitMaxSize (null: the defaults).
    MXPipe(Connection* connection, int side, bool noThreads, const char* configName);
    // State closed; waits until both threads have ended (they end once the read socket is shut
    // and "JobsCond" signalled); frees the connection; every job left is aborted with -2506 when
    // its owner waits for it, else deleted.
    ~MXPipe() override;

    void Release() override;
    bool IsConnected() override;
    // State closed and the sockets shut, which ends a blocked receive.
    void ForceClose() override;
    // 1 when the pipe has threads of its own, else the base's handler.
    int HandleNetworkInput() override;
    // Queues the job (at the head of the send list) for the sender. A job without a completion
    // condition is owned by the pipe from now on and must not be sent blocking. With blocking,
    // waits until the job is sent or aborted. 0 for an auto-delete job, else the job's result
    // code (0 sent; -2506 or -2510 aborted); -2506 when the pipe has no sender or is closed.
    int Send(CommJob* job, int blocking) override;
    // Takes a finished job with the job's subId and id (id 0: any id, an exact match wins) and
    // moves it into the caller's job, also after the link broke (a reply that arrived before the
    // partner closed). Otherwise -2506 when closed, -2525 when not blocking, or
    // waits until the receiver delivers a matching job (or the pipe closes: -2506). The job must
    // have a completion condition.
    int Receive(CommJob* job, int blocking) override;
    uint32_t NextID() override;
    // 1 variable packets (non-zero sets), 2 transmitMaxSize (at most 65,280, at least
    // transmitMinSize), 3 transmitMinSize (at least 128, at most transmitMaxSize); others -2999.
    int SetProperty(int number, const char* text, int32_t value) override;
    int GetProperty(int number, const char* text, int32_t* value) override;

    // Under "allMXPipes": origin sender: state broken, sockets shut (the receiver stops too);
    // receiver: state broken, the sender woken; user: unless the state is 5 the sockets are shut
    // and the sender woken, then state closed. 0.
    static int MarkAsClosed(MXPipe* pipe, int origin);

    uint32_t transmitMinSize = 128;
    uint32_t transmitMaxSize = 16128;

    // For tests and the debug listing.
    CommJobList* ReceiveList() const { return receiveList; }
    CommJobList* SendList() const { return sendList; }
    OdCritSect* ReadSection() const { return readCS; }
    OdCritSect* SendSection() const { return sendCS; }
    bool HasThreads() const { return sender != nullptr || receiver != nullptr; }
    std::mutex& WireLock() { return wireLock; }
    // Whether the receiver thread sleeps until a user leaves the reading free (it stopped looking
    // after a user held the reading through several idle times).
    bool ReaderAsleep()
    {
        std::lock_guard<std::mutex> turn(readTurn);
        return readerAsleep;
    }
    // Holds the reading's turn: nobody takes, hands on or leaves the reading while the lock is
    // held. free tells whether the reading was free when it was taken.
    std::unique_lock<std::mutex> HoldReadingTurn(bool* free)
    {
        std::unique_lock<std::mutex> turn(readTurn);
        *free = !reading;
        return turn;
    }

private:
    friend class MXPipeSender;
    friend class MXPipeReceiver;
    friend class Communication;

    // Writes a small job straight from the calling thread when nothing else waits to be written
    // (no sender thread hop); true when the job was taken: written whole, or begun and its rest
    // left to the sender. False: the job goes through the send list. Small jobs that other users
    // queue meanwhile are written by this thread too, gathered, before it lets the wire go.
    bool SendDirect(CommJob* job);
    // Under "sendCS": the oldest queued jobs that a user holding the wire writes (small, not yet
    // begun by the sender), taken out of the send list, up to about bytes in all.
    void TakeQueuedSmallJobs(std::vector<CommJob*>& out, size_t bytes);
    // Under "sendCS", when a user lets the wire go: the small jobs queued while it wrote that it
    // left in the send list (each owes the sender its count in "JobsCond").
    int UncountedJobs() const;
    void AbortAndEmpty(CommJobList* list, int code);
    // The caller's reading for its job (waiting in the receive list): reads when nobody else does
    // or when it is handed the reading, else waits; returns once the job is finished or aborted.
    void ReadOrWait(CommJob* job);
    // The user who read hands the reading on: to the receiver thread while other users wait, else
    // it leaves it free (ended: the connection failed, the receiver thread takes over and ends).
    void HandOnReading(bool ended);
    // Under "readTurn": whether a user other than the one of job waits in the receive list.
    bool OtherUserWaits(const CommJob* job);
    // Wakes the receiver thread when it waits for its turn to read (the pipe closes).
    void WakeReader();
    // Aborts and takes out the jobs still waiting; the jobs that arrived stay.
    void AbortWaiting(CommJobList* list, int code);

    CommJobList* receiveList = nullptr;
    OdCritSect* readCS = nullptr;
    CommJobList* sendList = nullptr;
    OdCritSect* sendCS = nullptr;
    Condition* jobsCond = nullptr;
    MXPipeSender* sender = nullptr;
    MXPipeReceiver* receiver = nullptr;
    MXPipeReceiver* reader = nullptr;  // the receiver thread's reading state, for users who read
    void* thirdThread = nullptr;
    bool keepsBuffers = false;  // counted among the pipes for which large job buffers are kept

    // The write side of the connection. Held while packets are numbered and written, so that
    // packets leave in the order of their sequence numbers: by the sender from the first packet
    // it gathers until they are written, by a user writing a job itself for the whole job.
    std::mutex wireLock;
    uint32_t sendSequence = 0;                // the last sequence number given
    WireGather directBytes;               // a user's packets being written
    std::vector<struct iovec> directPieces;  // their pieces for the system
    WireBuffer directScratch;             // their bytes for a socket that takes no pieces
    std::vector<CommJob*> directJobs;     // their jobs
    std::vector<size_t> directEnds;       // where each job's packets end in directBytes
    WireBuffer pendingBytes;              // the rest of a user's packets, for the sender
    std::vector<CommJob*> pendingJobs;    // their jobs, finished once they are written
    // A user writes on the wire and takes the small jobs queued meanwhile (guarded by "sendCS"):
    // who queues one then leaves the sender asleep.
    bool directWriting = false;
    bool wireClosed = false;                  // the sender has ended

    // The reading turn (see the head of this file), guarded by readTurn.
    static constexpr std::chrono::milliseconds ReaderIdleTime{2};
    std::mutex readTurn;
    std::condition_variable readerWake;  // the receiver thread waits on it for its turn
    bool reading = true;                 // somebody reads; the receiver thread from the start
    bool handedToReceiver = false;       // a user handed the reading to the receiver thread
    bool readFailed = false;             // a user's read failed: the receiver thread ends
    bool readerAsleep = false;           // the receiver thread waits until the reading is free
    std::chrono::steady_clock::time_point readFreedAt;  // when the reading was last left free
};
