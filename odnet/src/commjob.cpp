// Jobs, communication jobs and lists of jobs.
#include <odnet/commjob.h>

#include "nettrace.h"

#include <odbasics/memfile.h>
#include <odsys/condition.h>
#include <odsys/odsynchro.h>

#include <new>


// ---- Job --------------------------------------------------------------------------------------

Job::~Job() { completion = nullptr; }

// Only the state changes here; clearing a completion from an earlier run is left to
// ResetCompletion.
int Job::Start()
{
    state = StateRunning;
    return 0;
}

// State and result are written before the completion is set, so that a thread woken by it finds
// them final; Abort keeps the same order.
void Job::Finish()
{
    state = StateFinished;
    result = 0;
    if (completion)
        completion->Set();
}

void Job::Abort(int code)
{
    state = StateAborted;
    result = code;
    if (completion)
        completion->Set();
}

// Returns at once for a job without a completion; the caller then has to go by the state instead.
void Job::WaitForCompletion()
{
    if (completion)
        completion->Wait();
}

void Job::ResetCompletion()
{
    if (completion)
        completion->Clear();
}

const char* Job::StrStatus(int32_t s)
{
    switch (s) {
    case StateInitialized: return "initialized";
    case StateRunning: return "running";
    case StateFinished: return "finished";
    case StateAborted: return "aborted";
    case StateTimedOut: return "timed out";
    default: return "unknown!";
    }
}

// ---- CommJob ----------------------------------------------------------------------------------

CommJob::CommJob(Condition* cond, MemFile* buffer) : Job(cond), data(buffer) {}

// A constructor cannot answer an error code: when the buffer cannot be made or sized, data stays
// null and Size() answers 0.
CommJob::CommJob(uint32_t size) : Job(nullptr), data(nullptr)
{
    MemFile* buffer = new (std::nothrow) MemFile(0, 64);
    if (buffer && buffer->SizeSet(static_cast<int32_t>(size)) != 0) {
        delete buffer;
        buffer = nullptr;
    }
    data = buffer;
}

CommJob::~CommJob() { delete data; }

// Rewinds only a job that is not running yet: one running at position 500 keeps its 500 on a
// second Start, while a finished or aborted one begins again at 0.
int CommJob::Start()
{
    if (state != StateRunning) {
        position = 0;
        state = StateRunning;
    }
    return 0;
}

// The job owns its buffer. The old one is deleted unless the same one is handed in again, which
// would leave data pointing at freed memory.
int CommJob::SetData(MemFile* newData)
{
    if (newData != data)
        delete data;
    data = newData;
    return 0;
}

// Ownership passes to the caller; with data null the destructor has nothing left to delete.
MemFile* CommJob::TakeData()
{
    MemFile* taken = data;
    data = nullptr;
    return taken;
}

uint32_t CommJob::Size() const { return data ? static_cast<uint32_t>(data->Size()) : 0; }

// Moves the outcome of other into this job and deletes other, which must therefore come from new
// and not be used afterwards. A job without a buffer takes over the other's; one with a different
// buffer gets the bytes copied in. Null or the job itself changes nothing.
int CommJob::DestructiveCopyFrom(CommJob* other)
{
    if (!other || other == this)
        return 0;
    if (!data) {
        data = other->data;
        position = other->position;
    } else if (data == other->data) {
        position = other->position;
    } else {
        // The caller's own buffer receives the bytes at its current position.
        if (other->data && other->position > 0) {
            int32_t at = data->Position();
            int32_t count = static_cast<int32_t>(other->position);
            unsigned char* source = other->data->Seek(0, 0, nullptr);
            // With the buffer at position 100 and 40 bytes arrived, the bytes go to 100 to 139 and
            // the job's own position grows by 40.
            data->Put(source, at, count);
            position += other->position;
            if (smp_debug* trace = NetTrace())
                *trace << " Copy of " << count << " bytes to pos " << at << endl;
        }
        delete other->data;
    }
    // Cleared before the delete below, because the destructor of other deletes its data: that
    // buffer now belongs to this job or is already gone.
    other->data = nullptr;
    state = other->state;
    result = other->result;
    // A waiter that asked with id 0 learns here which id it was served.
    id = other->id;
    delete other;
    return 0;
}

// ---- CommJobList ------------------------------------------------------------------------------

CommJobList::~CommJobList()
{
    SectionGuard guard(section);
    while (OdLinkedListItem* head = GetHead()) {
        // Taken out of the list first: once Abort has woken the owner, the job and its links may
        // be gone.
        RemoveFirst();
        CommJob* job = static_cast<CommJob*>(head);
        if (job->IsAutoDelete())
            delete job;  // nobody waits for it and nobody else holds it
        else
            job->Abort(0);
    }
}

int CommJobList::InsertFromUser(CommJob* job)
{
    SectionGuard guard(section);
    InsertFirst(job);
    return 0;
}

int CommJobList::RemoveJob(CommJob* job)
{
    SectionGuard guard(section);
    return RemoveItem(job);
}

// Hands an arrived job to a matching waiter, or queues it as finished for a later PeekJob. When 0
// is answered, arrived is out of the caller's hands: it is either in the list (*delivered null) or
// deleted by DestructiveCopyFrom. The counters grow only for a job that met a waiter.
int CommJobList::DeliverJob(CommJob* arrived, CommJob** delivered, const CommJob* preferred,
                            CommJobCounters counters)
{
    if (delivered)
        *delivered = nullptr;
    CommJob* waiting = nullptr;
    {
        SectionGuard guard(section);
        CommJob* exact = nullptr;
        CommJob* anyId = nullptr;
        for (OdLinkedListItem* item = GetHead(); item; item = item->GetNext()) {
            CommJob* job = static_cast<CommJob*>(item);
            // A finished job in the list holds bytes that arrived earlier and is no waiter.
            if (job->State() == Job::StateFinished || job->subId != arrived->subId)
                continue;
            if (job->id == arrived->id) {
                exact = job;
                break;
            }
            // With waiters A (id 0), B (id 0, preferred) and C (id 7), an arrived id 7 goes to C
            // and an arrived id 9 to B; without a preferred one it would go to A, the first met.
            if (job->id == 0 && (!anyId || job == preferred))
                anyId = job;
        }
        waiting = exact ? exact : anyId;
        if (!waiting) {
            arrived->UnLink();
            Append(arrived);
            // Finished while the section is still held, so that another DeliverJob cannot take the
            // queued job for a waiter.
            arrived->Finish();
            return 0;
        }
        int rc = RemoveItem(waiting);
        if (rc != 0)
            return rc;
        if (counters.jobs)
            ++*counters.jobs;
        // Counted before the copy below, which deletes arrived.
        if (counters.bytes)
            *counters.bytes += arrived->Size();
    }
    // Out of the list the waiting job is this thread's alone until it is finished; its owner,
    // woken outside the section, does not wait for the section at once.
    waiting->DestructiveCopyFrom(arrived);
    if (delivered)
        *delivered = waiting;
    // Comes last: the woken owner may dispose of the job, so nothing here touches it afterwards.
    waiting->Finish();
    return 0;
}

CommJob* CommJobList::FirstWaitingUser(const CommJob* except)
{
    for (OdLinkedListItem* item = GetHead(); item; item = item->GetNext()) {
        CommJob* job = static_cast<CommJob*>(item);
        if (job != except && job->UserWaits())
            return job;
    }
    return nullptr;
}

// Takes a finished job with the asking job's subId out of the list, or answers null. With ids 5
// and 8 queued in that order, asking for 8 gets 8, asking with 0 gets 5 and asking for 6 gets
// null. The section is not taken here, so the caller has to keep the list from changing meanwhile.
CommJob* CommJobList::PeekJob(const CommJob* asking)
{
    CommJob* first = nullptr;
    for (OdLinkedListItem* item = GetHead(); item; item = item->GetNext()) {
        CommJob* job = static_cast<CommJob*>(item);
        if (job->State() != Job::StateFinished || job->subId != asking->subId)
            continue;
        if (job->id == asking->id) {
            first = job;
            break;
        }
        if (asking->id == 0 && !first)
            first = job;
    }
    if (first)
        RemoveItem(first);
    return first;
}

bool CommJobList::HasWaitingJob(uint32_t ignoreId)
{
    SectionGuard guard(section);
    for (OdLinkedListItem* item = GetHead(); item; item = item->GetNext()) {
        CommJob* job = static_cast<CommJob*>(item);
        // Waiters that take any id (id 0) do not count.
        if (job->State() != Job::StateFinished && job->id != 0 && job->id != ignoreId)
            return true;
    }
    return false;
}
