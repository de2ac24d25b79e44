// Jobs, lists of jobs and the logical-channel base.
#include "nettest.h"

#include <odnet/communication.h>

#include <odsys/odsynchro.h>

using namespace nettest;

namespace {

// Gives the list tests one section and one condition that outlive the lists made inside a test,
// and jobs that already wait. All waiters share the one condition, so a test clears it once for
// each delivery made to them before it deletes them.
class JobLists : public NetTest {
protected:
    std::unique_ptr<OdCritSect> section{OdCritSect::Make("list")};
    std::unique_ptr<Condition> condition{Condition::MakeCondition("waiters")};

    // Makes a running job without a buffer; id 0 accepts a job of any id. The caller owns it and
    // may delete it only once it has left the list, by a delivery or by RemoveJob.
    CommJob* Waiting(uint32_t id, uint32_t subId = 0)
    {
        CommJob* job = new CommJob(condition.get(), nullptr);
        job->id = id;
        job->subId = subId;
        job->Start();
        return job;
    }
};

}  // namespace

TEST(ChannelIds, RunFromOneAndSkipZeroAndTheAsyncId)
{
    Communication channel;
    EXPECT_EQ(channel.NextID(), 1u);
    EXPECT_EQ(channel.NextID(), 2u);
    EXPECT_EQ(channel.NextID(), 3u);
    channel.nextId = 0xFFFE;
    EXPECT_EQ(channel.NextID(), 0xFFFEu);
    EXPECT_EQ(channel.NextID(), 2u);  // 0xFFFF is the async id
    EXPECT_EQ(channel.NextID(), 3u);
    // A stored 0 is skipped to 2 and not to 1, the same restart as after 0xFFFE; 1 comes only from
    // the fresh channel above.
    channel.nextId = 0;
    EXPECT_EQ(channel.NextID(), 2u);
    EXPECT_EQ(channel.AsyncID(), 0xFFFFu);
}

TEST(ChannelBase, OffersNoTransferAndNoProperties)
{
    // The base class is used directly, with no transport beneath it, so a job with neither
    // condition nor buffer is enough: transfers are refused with a code.
    Communication channel;
    CommJob job(nullptr, nullptr);
    int32_t value = 0;
    EXPECT_EQ(channel.Send(&job, 0), OdCOMM_ERR_NO_LINK);
    EXPECT_EQ(channel.Receive(&job, 0), OdCOMM_ERR_NO_LINK);
    EXPECT_EQ(channel.SetProperty(1, nullptr, 1), OdCOMM_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(channel.GetProperty(1, nullptr, &value), OdCOMM_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(channel.ControlCommand(1, nullptr, 1), OdCOMM_ERR_NOT_IMPLEMENTED);
    EXPECT_FALSE(channel.IsConnected());
    EXPECT_STREQ(channel.NamePartnersHost(), "not connected");
    channel.state = Communication::StateBroken;
    EXPECT_EQ(channel.GetStat(), 3);
    channel.state = Communication::StateFour;
    EXPECT_EQ(channel.GetStat(), 2);
}

TEST(JobStates, HaveTheirTexts)
{
    // 9 stands for a number without a state of its own: it still has to give a printable text.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "initialized"}, {1, "running"}, {2, "finished"},
        {3, "aborted"},     {4, "timed out"}, {9, "unknown!"}};
    for (const auto& [state, text] : cases) {
        SCOPED_TRACE(state);
        EXPECT_STREQ(Job::StrStatus(state), text);
    }
}

TEST(JobCompletion, FinishAndAbortSignalTheOwnersCondition)
{
    std::unique_ptr<Condition> condition(Condition::MakeCondition("c"));
    CommJob job(condition.get(), nullptr);
    // The abort comes before the wait and on the same thread, so the condition has to keep the
    // signal; otherwise the wait would never return.
    job.Abort(-2510);
    job.WaitForCompletion();
    // Takes back the signal only: the code and the aborted state stay readable, while the
    // condition's value is 0 again.
    job.ResetCompletion();
    EXPECT_EQ(job.ResultCode(), -2510);
    EXPECT_EQ(job.State(), Job::StateAborted);
    EXPECT_EQ(condition->GetValue(), 0);
    // Starting a job that is not running rewinds it: the aborted job goes from position 5 to 0.
    job.position = 5;
    job.Start();
    EXPECT_EQ(job.position, 0u);
    job.position = 7;
    job.Start();  // a running job keeps its position
    EXPECT_EQ(job.position, 7u);
}

TEST(JobCopy, MovesTheBufferOrAppendsToTheCallersOwn)
{
    {
        CommJob target(nullptr, nullptr);
        CommJob* source = AutoJob(Pattern(10), 4);
        source->position = 10;
        // Remembered before the copy, because the copy uses up the source: the test neither reads
        // nor deletes it afterwards. A target without a buffer has to end up with this very
        // MemFile, not with a copy of its bytes.
        MemFile* buffer = source->Data();
        target.DestructiveCopyFrom(source);
        EXPECT_EQ(target.Data(), buffer);
        EXPECT_EQ(target.position, 10u);
        EXPECT_EQ(target.id, 4u);
    }
    {
        // The caller's own buffer holds 3 bytes and stands at its end, so the 6 bytes of the
        // source go to offsets 3 to 8 and the size becomes 9.
        MemFile* own = new MemFile(0, 64);
        own->SizeSet(3);
        own->Seek(3, 0, nullptr);
        CommJob target(nullptr, own);
        CommJob* source = AutoJob(Pattern(6), 9);
        source->position = 6;
        target.DestructiveCopyFrom(source);
        ASSERT_EQ(target.Size(), 9u);
        std::vector<unsigned char> bytes(9);
        target.Data()->Get(bytes.data(), 0, 9);
        // The first three bytes were never given values, so the comparison starts behind them.
        // Pattern yields the same bytes for the same size and seed, which lets a second call serve
        // as the expected data.
        EXPECT_TRUE(std::equal(bytes.begin() + 3, bytes.end(), Pattern(6).begin()));
        // The position is the source's 6, not the 9 at which the joined data ends.
        EXPECT_EQ(target.position, 6u);
    }
}

TEST_F(JobLists, DeliveryPrefersTheExactIdOverAnyIdWhateverTheOrder)
{
    for (bool anyFirst : {true, false}) {
        SCOPED_TRACE(anyFirst);
        CommJobList list(section.get());
        CommJob* any = Waiting(0);
        CommJob* exact = Waiting(5);
        list.InsertFromUser(anyFirst ? exact : any);  // head insert: the second comes first
        // With anyFirst the list now reads any, exact, so a search that stopped at the first
        // acceptable waiter would hand job 5 to the wrong one. The other round has the reverse
        // order.
        list.InsertFromUser(anyFirst ? any : exact);
        list.DeliverJob(AutoJob(Pattern(4), 5));
        EXPECT_EQ(exact->State(), Job::StateFinished);
        EXPECT_EQ(any->State(), Job::StateRunning);
        // Delivery has already unlinked the waiter it served, so there is nothing left to remove.
        EXPECT_EQ(list.RemoveJob(exact), OdERR_LIST_ITEM_NOT_FOUND);
        // No waiter asks for 6, so the any-id waiter gets it and its id changes from 0 to 6, which
        // tells its owner what arrived.
        list.DeliverJob(AutoJob(Pattern(4), 6));
        EXPECT_EQ(any->State(), Job::StateFinished);
        EXPECT_EQ(any->id, 6u);
        condition->Clear();
        condition->Clear();
        delete exact;
        delete any;
    }
}

TEST_F(JobLists, DeliveryToAnyIdGoesToTheReadersOwnWaiterFirstButNeverBeforeAnExactId)
{
    // Three waiters, appended in this order: any id, any id, id 5 (all subId 0); the arrived job
    // has id arrivedId; preferred names the reading user's waiter (-1: none).
    struct Case {
        const char* name;
        uint32_t arrivedId;
        int preferred;
        int served;  // the waiter that gets the job
    };
    // For example, in the second case job 9 passes over waiter 0, though it is earlier and would
    // accept it, because waiter 1 is preferred. In the last case the preferred waiter asks for 5,
    // so the preference has no effect and waiter 0 is served.
    const Case cases[] = {
        {"no reader's own: the first any-id waiter", 9, -1, 0},
        {"the reader's own any-id waiter before an earlier one", 9, 1, 1},
        {"the reader's own is the first anyway", 9, 0, 0},
        {"an exact id wins over the reader's own any-id waiter", 5, 1, 2},
        {"the reader's own with another id takes nothing not its own", 9, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommJobList list(section.get());
        CommJob* waiters[] = {Waiting(0), Waiting(0), Waiting(5)};
        for (CommJob* waiter : waiters)
            list.Append(waiter);
        CommJob* delivered = nullptr;
        list.DeliverJob(AutoJob(Pattern(4), c.arrivedId), &delivered,
                        c.preferred < 0 ? nullptr : waiters[c.preferred]);
        EXPECT_EQ(delivered, waiters[c.served]);
        // Exactly one waiter may finish; a job that also completed another would wake a reader
        // that has no data.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(waiters[i]->State(), i == c.served ? Job::StateFinished : Job::StateRunning)
                << "waiter " << i;
        }
        EXPECT_EQ(waiters[c.served]->id, c.arrivedId);
        EXPECT_EQ(waiters[c.served]->Size(), 4u);
        condition->Clear();
        for (CommJob* waiter : waiters) {
            // The two waiters not served are still linked and must leave the list before they are
            // deleted. For the served one the call finds nothing, and its result is ignored.
            list.RemoveJob(waiter);
            delete waiter;
        }
    }
}

TEST_F(JobLists, AJobNobodyWaitsForWaitsAsReadyAndPeekHonoursSubIdAndId)
{
    CommJobList list(section.get());
    // Nobody waits, so the list keeps both jobs. Their subIds differ, which the searches below
    // depend on.
    list.DeliverJob(AutoJob(Pattern(2), 7, 1));
    list.DeliverJob(AutoJob(Pattern(2), 8, 0));
    CommJob asking(nullptr, nullptr);
    asking.id = 9;
    EXPECT_EQ(list.PeekJob(&asking), nullptr);  // a given id waits for its own job
    asking.id = 0;
    asking.subId = 0;
    // Job 7 came first but has subId 1, so this search passes over it and finds job 8.
    CommJob* found = list.PeekJob(&asking);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, 8u);  // id 0 takes any id of the same subId
    // PeekJob takes the job it finds out of the list and leaves it to the caller to delete; the
    // list is therefore empty after the second one.
    delete found;
    asking.subId = 1;
    asking.id = 7;
    found = list.PeekJob(&asking);
    ASSERT_NE(found, nullptr);
    delete found;
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(JobLists, WaitingJobsAreFoundIgnoringIdZeroAndTheGivenId)
{
    CommJobList list(section.get());
    CommJob* anyId = Waiting(0);
    list.InsertFromUser(anyId);
    EXPECT_FALSE(list.HasWaitingJob(0xFFFF));
    // A waiter whose id equals the argument does not count either, so the answer turns true only
    // with the waiter for 12.
    CommJob* async = Waiting(0xFFFF);
    list.InsertFromUser(async);
    EXPECT_FALSE(list.HasWaitingJob(0xFFFF));
    CommJob* reply = Waiting(12);
    list.InsertFromUser(reply);
    EXPECT_TRUE(list.HasWaitingJob(0xFFFF));
    // The list's destructor aborts what it holds with code 0; the owners still own the jobs.
    list.RemoveJob(anyId);
    list.RemoveJob(async);
    list.RemoveJob(reply);
    delete anyId;
    delete async;
    delete reply;
}

TEST(ModuleInformation, NamesTheTransport)
{
    char* description = nullptr;
    char* date = nullptr;
    char* name = nullptr;
    int version = 0;
    // The call sets the three pointers itself: the test supplies no text buffers and frees
    // nothing.
    _GETODDRIVERINFO(nullptr, &version, &description, &date, &name);
    EXPECT_EQ(version, 1344);
    EXPECT_STREQ(description, "Windows Sockets (D) 5.1.9.49 ");
    EXPECT_STREQ(date, "Aug 12 1999");
    EXPECT_STREQ(name, "odnet");
}
