// Jobs: the transport's unit of work. A Job has a state, a result code and an optional completion
// condition on which its owner waits; a CommJob adds the bytes to move (a MemFile), an id, a second
// key (subId) and a position. CommJobList is an intrusive list of jobs guarded by a critical
// section that the list does not own.
//
// Ownership: a job with a completion condition stays its owner's; a job without one (auto-delete)
// belongs to whoever holds it in a list (a pipe deletes it after sending). A job handed out by
// Receive carries the received buffer, which the caller then owns.
#pragma once

#include <odnet/odnet_export.h>

#include <odbasics/odlinkedlist.h>

#include <cstdint>

class Condition;
class MemFile;
class OdCritSect;

class ODNET_EXPORT Job : public OdLinkedListItem {
public:
    enum : int32_t {
        StateInitialized = 0,
        StateRunning = 1,
        StateFinished = 2,
        StateAborted = 3,
        StateTimedOut = 4,
    };

    // A job over the owner's condition (null: an auto-delete job). The condition is never owned.
    explicit Job(Condition* completion = nullptr) : completion(completion) {}
    ~Job() override;

    // State running; 0.
    virtual int Start();
    // State finished, result 0, one signal on the condition.
    virtual void Finish();
    // State aborted, result code, one signal on the condition.
    virtual void Abort(int code);
    // Waits until the condition counts a signal (no time limit: the pipes finish or abort every
    // job they hold, also when the link breaks).
    virtual void WaitForCompletion();
    // Takes one signal off the condition.
    virtual void ResetCompletion();

    // "initialized", "running", "finished", "aborted", "timed out", "unknown!".
    static const char* StrStatus(int32_t state);

    int32_t ResultCode() const { return result; }
    int32_t State() const { return state; }
    void SetState(int32_t newState) { state = newState; }
    Condition* Completion() const { return completion; }
    bool IsAutoDelete() const { return completion == nullptr; }
    // A user waits for the job: not finished, with a completion condition.
    bool UserWaits() const { return state != StateFinished && !IsAutoDelete(); }

protected:
    int32_t result = 0;
    int32_t state = StateInitialized;
    Condition* completion;
};

class ODNET_EXPORT CommJob : public Job {
public:
    // A job over the caller's condition and buffer (the job owns the buffer from now on).
    CommJob(Condition* completion, MemFile* data);
    // An auto-delete job that owns a new buffer of size bytes (segment size 64); the receiver
    // makes its jobs this way. Data() is null when the buffer could not be had.
    explicit CommJob(uint32_t size);
    ~CommJob() override;  // destroys the buffer

    // Position 0 and state running, unless the job already runs (a job that the sender picks
    // again keeps its position).
    int Start() override;

    // Destroys the old buffer and takes the new one; 0.
    int SetData(MemFile* newData);
    // Gives the buffer away (the job no longer has one).
    MemFile* TakeData();
    MemFile* Data() const { return data; }
    // Size of the buffer, 0 without one.
    uint32_t Size() const;

    // Moves the other job into this one and destroys the other job:
    //   this job has no buffer: it takes the other's buffer and position;
    //   both share one buffer: it takes the other's position;
    //   otherwise the other's first position bytes are copied into this buffer at its current
    //   position, this position grows by that count and the other buffer is destroyed.
    // Then state, result code and id are copied from the other. Returns 0.
    int DestructiveCopyFrom(CommJob* other);

    uint32_t id = 0;
    uint32_t subId = 0;
    uint32_t position = 0;

private:
    MemFile* data;
};

// The received-jobs and received-bytes counters of a pipe, added to where a job is handed over.
struct CommJobCounters {
    uint32_t* jobs = nullptr;
    uint32_t* bytes = nullptr;
};

class ODNET_EXPORT CommJobList : public OdLinkedList {
public:
    // The critical section guards the list; it is the owner's.
    explicit CommJobList(OdCritSect* section) : section(section) {}
    // Under the section: every job is taken out and aborted with code 0 (an auto-delete job is
    // destroyed), then the list is destroyed.
    ~CommJobList() override;

    // Under the section: inserts the job at the head; 0.
    int InsertFromUser(CommJob* job);
    // Under the section: takes the job out; 0, or -502 when it is not in the list.
    int RemoveJob(CommJob* job);
    // Under the section: a waiting (not finished) job with the same id and subId, else the first
    // waiting job with id 0 and the same subId (preferred before the others when it is one of
    // them: the job of the thread that read the arrived job, which then needs no wake-up), is
    // taken out, gets the arrived job moved into it and is finished; without one, the arrived job
    // is appended and finished (it waits as "ready"). Returns 0. delivered (when given) receives
    // the waiting job that was finished, or null when the arrived job was appended. A delivery to
    // a waiting job adds one job and its bytes to the counters given, under the section and
    // before the job is finished: once woken, its owner may return while the pipe goes away.
    int DeliverJob(CommJob* arrived, CommJob** delivered = nullptr,
                   const CommJob* preferred = nullptr, CommJobCounters counters = {});
    // Without locking (the caller holds the section): the first job other than except that a
    // user waits for (CommJob::UserWaits), else null.
    CommJob* FirstWaitingUser(const CommJob* except = nullptr);
    // Without locking (the caller holds the section): the first finished job with the asking
    // job's subId and id, or, when the asking id is 0, the first finished job with that subId; an
    // exact match wins. The job found is taken out and returned; null when there is none.
    CommJob* PeekJob(const CommJob* asking);
    // Under the section: true when a job that is not finished has an id other than 0 and other
    // than ignoreId.
    bool HasWaitingJob(uint32_t ignoreId);

    OdCritSect* Section() const { return section; }

private:
    OdCritSect* section;
};
