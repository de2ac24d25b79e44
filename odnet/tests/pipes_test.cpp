// Multiplexed pipes: transfers, the receive rules, interleaving, use counts, broken links and
// peers that break the packet rules.
#include "nettest.h"
#include "tlscerts.h"

#include <odnet/communication.h>

#include <odsys/odsynchro.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <sys/ioctl.h>

using namespace nettest;

namespace {

// Sends bytes from one pipe and receives them on the other, byte-exact.
void Exchange(Communication* from, Communication* to, const std::vector<unsigned char>& bytes)
{
    uint32_t id = from->NextID();
    ASSERT_EQ(from->Send(AutoJob(bytes, id), 0), 0);
    OwnedJob received;
    received.job.id = id;
    ASSERT_EQ(to->Receive(&received.job, 1), 0);
    EXPECT_EQ(received.job.id, id);
    ASSERT_EQ(received.job.Size(), bytes.size());
    EXPECT_TRUE(received.Bytes() == bytes);
}

// Users waiting on one pipe, a thread each: user u receives job idOf(round, u) of every round in
// turn and compares it with bytesOf(u, id); a user stops at its first Receive that fails.
struct WaitingUsers {
    std::vector<OwnedJob> jobs;
    std::vector<int> wrong;       // jobs that came with another id or other bytes, per user
    std::vector<int> served;      // Receives that answered 0, per user
    std::vector<int> lastResult;  // the last Receive's answer, per user
    std::vector<std::thread> threads;

    WaitingUsers(Communication* pipe, int users, int rounds,
                 std::function<uint32_t(int round, int user)> idOf,
                 std::function<std::vector<unsigned char>(int user, uint32_t id)> bytesOf)
        : jobs(static_cast<size_t>(users)), wrong(static_cast<size_t>(users), 0),
          served(static_cast<size_t>(users), 0), lastResult(static_cast<size_t>(users), 0)
    {
        for (int u = 0; u < users; ++u) {
            threads.emplace_back([this, pipe, rounds, idOf, bytesOf, u] {
                const size_t at = static_cast<size_t>(u);
                CommJob& job = jobs[at].job;
                for (int round = 0; round < rounds; ++round) {
                    job.id = idOf(round, u);
                    job.SetData(nullptr);
                    lastResult[at] = pipe->Receive(&job, 1);
                    if (lastResult[at] != 0)
                        return;
                    ++served[at];
                    if (job.id != idOf(round, u) || jobs[at].Bytes() != bytesOf(u, job.id))
                        ++wrong[at];
                }
            });
        }
    }
    void Join()
    {
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
    ~WaitingUsers() { Join(); }
};

// Whether a plain TCP connect to host:port is taken.
bool Reachable(const std::string& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

class Pipes : public NetTest {};

// Reads the raw peer's next fixed packet (1,400 bytes) and decodes its header: numbered right
// after sequence (which counts on), for one of the jobs 1 to jobs.
testing::AssertionResult NextFixedPacket(int fd, unsigned char (&packet)[1400], uint32_t& sequence,
                                         size_t jobs, PacketHeader& header)
{
    if (!RawRead(fd, packet, sizeof packet))
        return testing::AssertionFailure() << "nothing after packet " << sequence;
    if (DecodePacketHeader(packet, header) != 24)
        return testing::AssertionFailure() << "no fixed packet after packet " << sequence;
    if (header.sequence != ++sequence)
        return testing::AssertionFailure()
               << "packet " << header.sequence << " where " << sequence << " was due";
    if (header.id < 1 || header.id > jobs)
        return testing::AssertionFailure() << "packet " << sequence << " of job " << header.id;
    return testing::AssertionSuccess();
}

// Holds a pipe's wire on a thread of its own while it lives: nothing is written meanwhile, and
// every job sent waits in the send list.
class WireHolder {
public:
    explicit WireHolder(MXPipe* pipe)
    {
        std::promise<void> held;
        std::future<void> taken = held.get_future();
        holder = std::thread([this, pipe, &held] {
            std::lock_guard<std::mutex> wire(pipe->WireLock());
            held.set_value();
            release.get_future().wait();
        });
        taken.wait();
    }
    ~WireHolder()
    {
        release.set_value();
        holder.join();
    }

private:
    std::promise<void> release;
    std::thread holder;
};

}  // namespace

TEST_F(Pipes, CarryJobsOfEverySizeInBothPacketKindsAndSocketModes)
{
    const size_t sizes[] = {0, 10, 20000, 1000 * 1000};
    for (bool two : {false, true}) {
        for (bool variable : {false, true}) {
            SCOPED_TRACE(std::string(two ? "two sockets" : "one socket") +
                         (variable ? ", variable" : ", fixed"));
            OdNetSetTwoSockets(two);
            PipePair pair;
            ASSERT_TRUE(pair.Open(variable));
            for (size_t size : sizes) {
                SCOPED_TRACE(size);
                Exchange(pair.client, pair.server, Pattern(size, static_cast<unsigned>(size)));
                Exchange(pair.server, pair.client, Pattern(size, 3));
            }
            int32_t serverVariable = -1;
            pair.server->GetProperty(1, nullptr, &serverVariable);
            EXPECT_EQ(serverVariable, variable ? 1 : 0);  // the server answers in kind
        }
    }
    OdNetSetTwoSockets(false);
}

TEST_F(Pipes, ReceiveWithIdZeroTakesAnyReadyJobAndAGivenIdWaitsForItsOwn)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(true));
    ASSERT_EQ(pair.client->Send(AutoJob(Pattern(5), 40), 0), 0);
    ASSERT_EQ(pair.client->Send(AutoJob(Pattern(6), 41, 2), 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(static_cast<MXPipe*>(pair.server)) == 2; }));
    OwnedJob wanted;
    wanted.job.id = 99;
    EXPECT_EQ(pair.server->Receive(&wanted.job, 0), OdCOMM_ERR_WOULD_BLOCK);
    OwnedJob any;
    ASSERT_EQ(pair.server->Receive(&any.job, 0), 0);
    EXPECT_EQ(any.job.id, 40u);  // subId 0 only
    OwnedJob second;
    second.job.subId = 2;
    ASSERT_EQ(pair.server->Receive(&second.job, 0), 0);
    EXPECT_EQ(second.job.id, 41u);

    int result = 1;
    std::thread waiter([&] { result = pair.server->Receive(&wanted.job, 1); });
    ASSERT_EQ(pair.client->Send(AutoJob(Pattern(7), 98), 0), 0);
    ASSERT_EQ(pair.client->Send(AutoJob(Pattern(8), 99), 0), 0);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(wanted.job.id, 99u);
    EXPECT_EQ(wanted.Bytes(), Pattern(8));
}

TEST_F(Pipes, AnExactIdWaiterIsPreferredOverAnIdZeroWaiter)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(false));
    OwnedJob anyId;
    OwnedJob exact;
    exact.job.id = 77;
    int anyResult = 1, exactResult = 1;
    std::thread anyWaiter([&] { anyResult = pair.server->Receive(&anyId.job, 1); });
    std::thread exactWaiter([&] { exactResult = pair.server->Receive(&exact.job, 1); });
    MXPipe* server = static_cast<MXPipe*>(pair.server);
    ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(server) == 2; }));
    ASSERT_EQ(pair.client->Send(AutoJob(Pattern(3), 77), 0), 0);
    exactWaiter.join();
    EXPECT_EQ(exactResult, 0);
    EXPECT_EQ(exact.Bytes(), Pattern(3));
    ASSERT_EQ(pair.client->Send(AutoJob(Pattern(4), 78), 0), 0);
    anyWaiter.join();
    EXPECT_EQ(anyResult, 0);
    EXPECT_EQ(anyId.job.id, 78u);
}

TEST_F(Pipes, JobsQueuedTogetherTakeTurnsTheShortestAndTheOldestInAlternation)
{
    // Jobs queued together (each larger than a user writes itself) take turns of up to 256 KB:
    // the job with the fewest bytes left and the one that waited longest alternate. Read from the
    // wire: the packet number (counting from 0) at which each job ended, and the bytes of the
    // other jobs that went out before it did.
    struct Case {
        const char* name;
        std::vector<size_t> sizes;   // queued in this order, job ids 1, 2, ...
        std::vector<uint32_t> order; // the order in which the jobs end
        size_t firstEndsWithin;      // bytes of any job on the wire before the first one ends
    };
    constexpr size_t Turn = 256 * 1024;
    const Case cases[] = {
        // Equal jobs go out one after the other, oldest first, instead of ending together.
        {"equal jobs", {600000, 600000, 600000}, {1, 2, 3}, 600000},
        // A short job behind a long one goes out in the first turn.
        {"short behind long", {1000000, 5000}, {2, 1}, 5000},
        // A long job is the oldest every second turn and ends before the short jobs after it.
        {"long before a stream of shorter",
         {1000000, 200000, 200000, 200000, 200000, 200000, 200000, 200000, 200000},
         {2, 3, 4, 5, 1, 6, 7, 8, 9},
         200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        ASSERT_TRUE(peer.Open());
        MXPipe* pipe = static_cast<MXPipe*>(peer.pipe);
        {
            // The wire is taken meanwhile, so that no job goes out before all are queued (a user
            // writes a job itself when nothing else is queued).
            WireHolder holder(pipe);
            for (size_t i = 0; i < c.sizes.size(); ++i)
                ASSERT_EQ(pipe->Send(AutoJob(Pattern(c.sizes[i], static_cast<unsigned>(i)),
                                             static_cast<uint32_t>(i + 1)),
                                     0),
                          0);
        }
        std::map<uint32_t, size_t> received;
        std::vector<uint32_t> ended;
        size_t before = 0;  // data bytes on the wire until the first job ended
        uint32_t sequence = 0;
        while (ended.size() < c.sizes.size()) {
            unsigned char packet[1400];
            PacketHeader header;
            ASSERT_TRUE(NextFixedPacket(peer.fd, packet, sequence, c.sizes.size(), header));
            size_t& got = received[header.id];
            ASSERT_EQ(header.position, got) << "job " << header.id;
            const size_t carried = std::min<size_t>(1376, header.totalSize - got);
            got += carried;
            if (ended.empty())
                before += carried;
            if (got == header.totalSize)
                ended.push_back(header.id);
        }
        EXPECT_EQ(ended, c.order);
        EXPECT_LE(before, c.firstEndsWithin + Turn) << "bytes before the first job ended";
    }
}

TEST_F(Pipes, JobsSentWhileThePartnerDoesNotReadArriveWholeNumberedAndInOrder)
{
    // The partner reads nothing until every job is handed over: the socket fills, a job a user
    // began writing (a long one a turn at a time) is finished by the sender, and the jobs after it
    // wait their turn (those queued together interleaved). The stream stays whole: packets
    // numbered without a gap, every job's packets in place.
    struct Case {
        const char* name;
        int users;                  // sending at once, each its share of the jobs in turn
        std::vector<size_t> sizes;  // job i + 1 has sizes[i] bytes
    };
    std::vector<size_t> smallJobs(3000, 3000);  // fixed packets of 1,400 bytes: 1,376 + 1,376 + 248
    std::vector<size_t> longJobs;
    for (int i = 0; i < 24; ++i)
        longJobs.push_back(i % 3 == 2 ? 5000 : 700000 + 1000 * static_cast<size_t>(i));
    const Case cases[] = {
        {"small jobs from one user", 1, smallJobs},
        {"one job larger than the socket holds", 1, {24 * 1000 * 1000}},
        {"long jobs between short ones from one user", 1, longJobs},
        {"long and short jobs from four users at once", 4, longJobs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        ASSERT_TRUE(peer.Open());
        const uint32_t count = static_cast<uint32_t>(c.sizes.size());
        std::atomic<int> refused{0};
        std::vector<std::thread> users;
        for (int user = 0; user < c.users; ++user) {
            users.emplace_back([&, user] {
                for (uint32_t id = 1 + static_cast<uint32_t>(user); id <= count;
                     id += static_cast<uint32_t>(c.users)) {
                    if (peer.pipe->Send(AutoJob(Pattern(c.sizes[id - 1], id), id), 0) != 0)
                        ++refused;
                }
            });
        }
        for (auto& t : users)
            t.join();
        EXPECT_EQ(refused.load(), 0);
        std::map<uint32_t, std::vector<unsigned char>> jobs;
        uint32_t sequence = 0;
        uint32_t finished = 0;
        while (finished < count) {
            unsigned char packet[1400];
            PacketHeader header;
            ASSERT_TRUE(NextFixedPacket(peer.fd, packet, sequence, count, header));
            const size_t size = c.sizes[header.id - 1];
            ASSERT_EQ(header.totalSize, size);
            std::vector<unsigned char>& bytes = jobs[header.id];
            ASSERT_EQ(header.position, bytes.size()) << "job " << header.id;
            const size_t carried = std::min<size_t>(1376, size - bytes.size());
            bytes.insert(bytes.end(), packet + 24, packet + 24 + carried);
            if (bytes.size() == size) {
                ++finished;
                EXPECT_EQ(bytes, Pattern(size, header.id)) << "job " << header.id;
            }
        }
        EXPECT_EQ(finished, count);
        EXPECT_EQ(jobs.size(), count);
    }
}

TEST_F(Pipes, APartnerThatClosesWakesABlockedReceiveWithALinkBroken)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(false));
    OwnedJob job;
    job.job.id = 5;
    int result = 0;
    std::thread waiter([&] { result = pair.client->Receive(&job.job, 1); });
    MXPipe* client = static_cast<MXPipe*>(pair.client);
    ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(client) == 1; }));
    pair.server->Release();
    pair.server = nullptr;
    waiter.join();
    EXPECT_EQ(result, OdCOMM_ERR_LINK_BROKEN);
    EXPECT_FALSE(pair.client->IsConnected());
    EXPECT_EQ(pair.client->GetStat(), 3);
    EXPECT_EQ(pair.client->Send(AutoJob(Pattern(1), 6), 0), OdCOMM_ERR_LINK_BROKEN);
    OwnedJob later;
    EXPECT_EQ(pair.client->Receive(&later.job, 1), OdCOMM_ERR_LINK_BROKEN);
}

// A partner that answers and closes at once (a server sending a client away with the reason) is
// heard: jobs that arrived whole before the close wait for the threads that ask for them, however
// late; then the broken link answers.
TEST_F(Pipes, RepliesThatArrivedBeforeThePartnerClosedAreStillHandedOutByTheirId)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(true));
    ASSERT_EQ(pair.server->Send(AutoJob(Pattern(12, 5), 5), 0), 0);
    ASSERT_EQ(pair.server->Send(AutoJob(Pattern(3000, 6), 6), 0), 0);
    MXPipe* client = static_cast<MXPipe*>(pair.client);
    ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(client) == 2; }));
    pair.server->Release();
    pair.server = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return !pair.client->IsConnected(); }));

    struct Case {
        uint32_t id;
        int expected;
        size_t size;
    };
    const Case cases[] = {
        {6, 0, 3000},
        {7, OdCOMM_ERR_LINK_BROKEN, 0},
        {0, 0, 12},  // any id: the one left, 5
        {0, OdCOMM_ERR_LINK_BROKEN, 0},
        {5, OdCOMM_ERR_LINK_BROKEN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        OwnedJob job;
        job.job.id = c.id;
        ASSERT_EQ(pair.client->Receive(&job.job, 1), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(job.Bytes(), Pattern(c.size, c.size == 12 ? 5 : 6));
        }
    }
}

// Users waiting on one pipe at once: whoever reads (a user waiting itself or the receiver thread)
// hands every reply to its own user, whatever their order on the wire, and passes the reading on.
// Round after round on the same conditions, so that a wake-up counted twice shows as a Receive
// that returns early with another job. Then the partner closes while they wait: every one of
// them learns of the broken link.
TEST_F(Pipes, UsersWaitingTogetherGetTheirOwnRepliesAndLearnOfTheClose)
{
    constexpr int Users = 6;
    constexpr int Rounds = 30;
    PipePair pair;
    ASSERT_TRUE(pair.Open(true));
    MXPipe* client = static_cast<MXPipe*>(pair.client);
    auto idOf = [](int round, int user) { return static_cast<uint32_t>(round * Users + user + 1); };
    WaitingUsers users(pair.client, Users, Rounds + 1, idOf,
                       [](int user, uint32_t id) { return Pattern(16 + user, id); });
    // All users wait before the replies go, last user's first. A user that returned early never
    // comes to wait with the others: the rounds stop there.
    bool allWaited = true;
    for (int round = 0; round <= Rounds && allWaited; ++round) {
        allWaited = WaitUntil([&] { return ReceiveListCount(client) == Users; });
        for (int u = Users - 1; u >= 0 && allWaited && round < Rounds; --u) {
            EXPECT_EQ(pair.server->Send(AutoJob(Pattern(16 + u, idOf(round, u)), idOf(round, u)), 0),
                      0);
        }
    }
    pair.server->Release();
    pair.server = nullptr;
    users.Join();
    EXPECT_TRUE(allWaited);
    for (int u = 0; u < Users; ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(users.wrong[static_cast<size_t>(u)], 0);
        EXPECT_EQ(users.lastResult[static_cast<size_t>(u)], OdCOMM_ERR_LINK_BROKEN);
    }
    OwnedJob later;
    EXPECT_EQ(pair.client->Receive(&later.job, 1), OdCOMM_ERR_LINK_BROKEN);
}

// Users who find the reading free while others wait leave it to the receiver thread, which then
// reads for all of them: the hand-over must reach it, else nobody reads and every user waits for
// good. Two users come to a free reading together: both wait in the receive list before either
// asks for the reading (its turn is held meanwhile), and both get their replies.
TEST_F(Pipes, UsersWhoComeToAFreeReadingTogetherGetTheirReplies)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(true));
    MXPipe* client = static_cast<MXPipe*>(pair.client);
    constexpr int Users = 2;
    for (uint32_t round = 0; round < 10 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        // The reading goes free once a lone user has its job; the receiver thread takes it back
        // after its idle time (2 ms), unless the turn is held by then. On a busy machine this
        // thread may come too late often: it tries again until it holds the turn of a free
        // reading.
        std::unique_lock<std::mutex> turn;
        WaitUntil(
            [&] {
                Exchange(pair.server, pair.client, Pattern(10, round));
                bool free = false;
                std::unique_lock<std::mutex> held = client->HoldReadingTurn(&free);
                if (free)
                    turn = std::move(held);
                return turn.owns_lock();
            },
            30000ms);
        ASSERT_TRUE(turn.owns_lock());
        std::vector<OwnedJob> jobs(Users);
        std::atomic<int> served{0};
        auto idOf = [round](int user) { return 1000 + round * Users + static_cast<uint32_t>(user); };
        std::vector<std::thread> users;
        for (int u = 0; u < Users; ++u) {
            users.emplace_back([&, u] {
                CommJob& job = jobs[static_cast<size_t>(u)].job;
                job.id = idOf(u);
                if (pair.client->Receive(&job, 1) == 0 &&
                    jobs[static_cast<size_t>(u)].Bytes() == Pattern(20 + u, idOf(u)))
                    ++served;
            });
        }
        EXPECT_TRUE(WaitUntil([&] { return ReceiveListCount(client) == Users; }));
        turn.unlock();
        for (int u = 0; u < Users; ++u)
            EXPECT_EQ(pair.server->Send(AutoJob(Pattern(20 + u, idOf(u)), idOf(u)), 0), 0);
        for (auto& t : users)
            t.join();
        EXPECT_EQ(served, Users);
    }
}

// Jobs read ahead together for many waiting users: the reader signals the first owner itself and
// queues the next ones' signals for the owners it woke, who give them on their way out of
// Receive. Every user must get its own job, none may wait for good (a signal queued and never
// given), and a pipe released while signals are queued or owners are on their way out must wait
// for them (else they touch it gone). The replies come in one write, in the order opposite to the
// users' waits, so that they are in the read-ahead buffer at once.
TEST_F(Pipes, JobsReadAheadTogetherReachEachOfTheirWaitingUsers)
{
    constexpr int Users = 24;
    constexpr int Rounds = 40;
    // The release is tried on many pipes: its race (owners still on their way out) is short.
    std::vector<bool> cases(61, true);
    cases[0] = false;
    for (size_t c = 0; c < cases.size() && !HasFailure(); ++c) {
        const bool releaseAtOnce = cases[c];
        SCOPED_TRACE(releaseAtOnce ? "pipe released right after the last replies" : "rounds");
        RawPeer peer;
        ASSERT_TRUE(peer.Open());
        MXPipe* pipe = static_cast<MXPipe*>(peer.pipe);
        auto idOf = [](int round, int user) { return static_cast<uint32_t>(round * Users + user + 1); };
        auto bytesOf = [](int, uint32_t id) { return Pattern(10 + id % 50, id); };
        const int rounds = releaseAtOnce ? 1 : Rounds;
        WaitingUsers users(peer.pipe, Users, rounds, idOf, bytesOf);
        uint32_t sequence = 1;
        bool allWaited = true;
        for (int round = 0; round < rounds && allWaited; ++round) {
            allWaited = WaitUntil([&] { return ReceiveListCount(pipe) == Users; });
            std::vector<unsigned char> wire;
            for (int u = Users - 1; u >= 0; --u) {
                const uint32_t id = idOf(round, u);
                const std::vector<unsigned char> data = bytesOf(u, id);
                const std::vector<unsigned char> packet = VariablePacket(
                    id, static_cast<uint32_t>(data.size()), sequence++, 0, data, 128);
                wire.insert(wire.end(), packet.begin(), packet.end());
            }
            if (allWaited && !RawWrite(peer.fd, wire.data(), wire.size())) {
                ADD_FAILURE() << "the replies of round " << round << " were not written";
                allWaited = false;
            }
        }
        // Released also when a round failed, so that the users still waiting learn of it.
        if (releaseAtOnce || !allWaited) {
            peer.pipe->Release();
            peer.pipe = nullptr;
        }
        users.Join();
        EXPECT_TRUE(allWaited);
        for (int u = 0; u < Users; ++u) {
            SCOPED_TRACE(u);
            const size_t at = static_cast<size_t>(u);
            EXPECT_EQ(users.wrong[at], 0);
            if (releaseAtOnce)
                EXPECT_TRUE(users.lastResult[at] == 0 || users.lastResult[at] == OdCOMM_ERR_LINK_BROKEN)
                    << users.lastResult[at];
            else
                EXPECT_EQ(users.served[at], rounds);
        }
    }
}

// The last use of a pipe goes while a user waits in Receive: the user learns of it and the pipe
// is gone without the user touching it afterwards. Once on a fresh pipe (the receiver thread
// reads) and once right after a reply (the user, come back at once, mostly reads itself).
TEST_F(Pipes, ReleasingThePipeWakesAUserWaitingInReceive)
{
    for (bool afterReply : {false, true}) {
        SCOPED_TRACE(afterReply);
        PipePair pair;
        ASSERT_TRUE(pair.Open(false));
        MXPipe* client = static_cast<MXPipe*>(pair.client);
        OwnedJob job;
        int result = 0;
        std::atomic<bool> second{false};
        std::thread waiter([&] {
            if (afterReply) {
                job.job.id = 4;
                if (pair.client->Receive(&job.job, 1) != 0)
                    return;
            }
            job.job.id = 5;
            second = true;
            result = pair.client->Receive(&job.job, 1);
        });
        if (afterReply) {
            ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(client) == 1; }));
            ASSERT_EQ(pair.server->Send(AutoJob(Pattern(9), 4), 0), 0);
        }
        ASSERT_TRUE(WaitUntil([&] { return second && ReceiveListCount(client) == 1; }));
        pair.client->Release();
        pair.client = nullptr;
        waiter.join();
        EXPECT_EQ(result, OdCOMM_ERR_LINK_BROKEN);
    }
}

// A user who reads its own reply leaves the reading free afterwards; the receiver thread takes it
// back and so still hears a job nobody waits for and the partner's close: when it was looking
// for the reading to go free while the user read, and when it had gone to sleep because the user
// held the reading long (the user's leaving must wake it then).
TEST_F(Pipes, TheReceiverThreadTakesTheReadingBackOnceAUserLeavesIt)
{
    // One exchange; whether the receiver thread was seen asleep while the user held the reading.
    // The user's second Receive reads itself only when it comes after the receiver thread left
    // the reading free (else that thread reads for it): a late one is tried again.
    auto exchange = [](bool heldLong) {
        PipePair pair;
        EXPECT_TRUE(pair.Open(true));
        MXPipe* client = static_cast<MXPipe*>(pair.client);
        std::atomic<int> replies{0};
        std::thread user([&] {
            for (uint32_t id : {4u, 5u}) {
                OwnedJob job;
                job.job.id = id;
                if (pair.client->Receive(&job.job, 1) != 0 || job.Bytes() != Pattern(9, id))
                    return;
                ++replies;
            }
        });
        EXPECT_TRUE(WaitUntil([&] { return ReceiveListCount(client) == 1; }));
        EXPECT_EQ(pair.server->Send(AutoJob(Pattern(9, 4), 4), 0), 0);
        EXPECT_TRUE(WaitUntil([&] { return replies == 1 && ReceiveListCount(client) == 1; }));
        const bool asleep = heldLong && WaitUntil([&] { return client->ReaderAsleep(); }, 200ms);
        EXPECT_EQ(pair.server->Send(AutoJob(Pattern(9, 5), 5), 0), 0);
        user.join();
        EXPECT_EQ(replies, 2);
        // Nobody reads now: only the receiver thread can take this job and learn of the close.
        EXPECT_EQ(pair.server->Send(AutoJob(Pattern(700, 6), 6), 0), 0);
        pair.server->Release();
        pair.server = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return !pair.client->IsConnected(); }));
        OwnedJob late;
        late.job.id = 6;
        EXPECT_EQ(pair.client->Receive(&late.job, 1), 0);
        EXPECT_EQ(late.Bytes(), Pattern(700, 6));
        return asleep;
    };
    {
        SCOPED_TRACE("looking");
        exchange(false);
    }
    SCOPED_TRACE("asleep");
    bool asleep = false;
    for (int attempt = 0; attempt < 10 && !asleep && !HasFailure(); ++attempt)
        asleep = exchange(true);
    EXPECT_TRUE(asleep);
}

// Users who keep sending and never receive must not keep the partner's jobs unread: the receiver
// thread reads them, or two such ends would fill each other's sockets for good.
TEST_F(Pipes, AUserWhoOnlySendsLeavesThePartnersJobsToTheReceiverThread)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(true));
    MXPipe* client = static_cast<MXPipe*>(pair.client);
    // The receiver thread reads from the start; it leaves the reading once it has handed a job
    // to a waiting user, here while other users send.
    int result = -1;
    std::thread waiter([&] {
        OwnedJob first;
        first.job.id = 4;
        result = pair.client->Receive(&first.job, 1);
    });
    ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(client) == 1; }));
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Four users, so that the sends go on while some of them wait for a processor.
    std::vector<std::thread> senders;
    for (int user = 0; user < 4; ++user)
        senders.emplace_back([&] {
            while (!stop && pair.client->Send(AutoJob(Pattern(10, 1), 1), 0) == 0)
                ++sent;
        });
    EXPECT_TRUE(WaitUntil([&] { return sent > 0; }));
    EXPECT_EQ(pair.server->Send(AutoJob(Pattern(9, 4), 4), 0), 0);
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pair.server->Send(AutoJob(Pattern(300, 7), 7), 0), 0);
    const bool heard = WaitUntil([&] { return ReceiveListCount(client) == 1; });
    stop = true;
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE(heard);
    OwnedJob job;
    job.job.id = 7;
    EXPECT_EQ(pair.client->Receive(&job.job, 0), 0);
    EXPECT_EQ(job.Bytes(), Pattern(300, 7));
}

TEST_F(Pipes, ABlockingSendReturnsOnceTheJobIsOut)
{
    PipePair pair;
    ASSERT_TRUE(pair.Open(true));
    OwnedJob job(Pattern(50000));
    job.job.id = 3;
    EXPECT_EQ(pair.client->Send(&job.job, 1), 0);
    EXPECT_EQ(job.job.State(), Job::StateFinished);
    EXPECT_EQ(job.job.position, 50000u);
    OwnedJob received;
    ASSERT_EQ(pair.server->Receive(&received.job, 1), 0);
    EXPECT_EQ(received.Bytes(), Pattern(50000));
    MXPipe* server = static_cast<MXPipe*>(pair.server);
    EXPECT_EQ(server->jobsReceived, 1u);
    EXPECT_EQ(server->bytesReceived, 50000u);
}

TEST_F(Pipes, ReleaseDropsOneUseAndTheLastUseClosesThePipe)
{
    config.values["useOpenConnection"] = "1";
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    std::string port = std::to_string(PortOf(listening));
    // A listener binds one address: the other loopback host gets one of its own on the port.
    Connection* listeningOther = nullptr;
    OdNetSetListenAddress("127.0.0.2");
    const int otherListens = Connection::Listen(port.c_str(), "tcp", &listeningOther);
    OdNetSetListenAddress(nullptr);
    ASSERT_EQ(otherListens, 0);
    Communication* first = nullptr;
    Communication* again = nullptr;
    Communication* otherHost = nullptr;
    std::thread connector([&] {
        Communication::Connect("127.0.0.1", port.c_str(), "tcp", &first);
        Communication::Connect("127.0.0.1", port.c_str(), "tcp", &again);
        // Another host on the same port is another partner: it gets a pipe of its own.
        Communication::Connect("127.0.0.2", port.c_str(), "tcp", &otherHost);
    });
    Connection* one = AcceptOne(listening);
    Connection* two = AcceptOne(listeningOther);
    connector.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->useCount, 2);
    ASSERT_NE(otherHost, nullptr);
    EXPECT_NE(otherHost, first);
    first->Release();
    EXPECT_TRUE(first->IsConnected());
    first->Release();
    otherHost->Release();
    Connection::FreeConnection(&one);
    Connection::FreeConnection(&two);
    Connection::FreeConnection(&listening);
    Connection::FreeConnection(&listeningOther);
}

TEST_F(Pipes, PeersThatBreakThePacketRulesDropTheChannel)
{
    const std::vector<HostileCase> cases = HostilePacketCases();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        ASSERT_TRUE(peer.Open());
        OwnedJob job;
        int result = 0;
        std::thread waiter([&] { result = peer.pipe->Receive(&job.job, 1); });
        MXPipe* pipe = static_cast<MXPipe*>(peer.pipe);
        ASSERT_TRUE(WaitUntil([&] { return ReceiveListCount(pipe) == 1; }));
        for (const auto& packet : c.packets)
            RawWrite(peer.fd, packet.data(), packet.size());
        waiter.join();
        EXPECT_EQ(result, OdCOMM_ERR_LINK_BROKEN);
        EXPECT_EQ(job.job.Size(), 0u);  // nothing half-made was handed out
        EXPECT_FALSE(peer.pipe->IsConnected());
        EXPECT_TRUE(RawSeesClose(peer.fd));
    }
}

namespace {

// Fixed blocks of a job: block b at position positions(b) * 1,376 under the sequence number
// b + 1 (an extra gap after block gapAfter), appended to stream.
struct FixedRun {
    std::vector<unsigned char> stream;
    uint32_t sequence = 0;
    void Add(uint32_t id, const std::vector<unsigned char>& job, uint32_t from, uint32_t to,
             uint32_t skipAt = UINT32_MAX, uint32_t resizeAt = UINT32_MAX)
    {
        for (uint32_t block = from; block < to; ++block) {
            auto bytes = FixedBlock(id, job, ++sequence, (block + (block == skipAt)) * 1376);
            if (block == resizeAt)
                bytes[12] ^= 1;  // totalSize
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
    }
};

// Variable packets of the longest length (16,100 data bytes) of a job, appended to stream from
// position from on up to to: the packet at skipAt skips 100 bytes, the one at resizeAt announces
// another size, the one at shortAt is shorter (8,000 bytes) than the others.
struct VariableRun {
    std::vector<unsigned char> stream;
    uint32_t sequence = 0;
    uint32_t Add(uint32_t id, const std::vector<unsigned char>& job, uint32_t from, uint32_t to,
                 uint32_t skipAt = UINT32_MAX, uint32_t resizeAt = UINT32_MAX,
                 uint32_t shortAt = UINT32_MAX)
    {
        uint32_t position = from;
        for (int packet = 0; position < to; ++packet) {
            const uint32_t length = packet == static_cast<int>(shortAt) ? 8000 : 16128;
            const uint32_t at = position + (packet == static_cast<int>(skipAt) ? 100 : 0);
            const uint32_t carried = std::min<uint32_t>(length - 28, static_cast<uint32_t>(job.size()) - at);
            std::vector<unsigned char> data(job.begin() + at, job.begin() + at + carried);
            auto bytes = VariablePacket(id, static_cast<uint32_t>(job.size()), ++sequence, at, data,
                                        std::max<uint32_t>(128, carried + 28));
            if (packet == static_cast<int>(resizeAt))
                bytes[12] ^= 1;  // totalSize
            stream.insert(stream.end(), bytes.begin(), bytes.end());
            position = at + carried;
        }
        return position;
    }
};

}  // namespace

TEST_F(Pipes, PacketsReadInRunsAreCheckedOneByOne)
{
    // Long jobs in fixed blocks or in variable packets of the longest length are read many
    // packets at a time, each packet's data straight where it belongs in its job. Every packet is
    // still checked: packets of another job, a gap in the numbering (only noted), a shorter
    // packet and the rest of the job arrive whole; a packet at a wrong position or announcing its
    // job with another size drops the channel, and no job is handed out.
    const std::vector<unsigned char> first = Pattern(1376 * 30 + 100, 1);
    const std::vector<unsigned char> second = Pattern(1376 * 6 + 10, 2);
    FixedRun turns;
    turns.Add(1, first, 0, 10);
    turns.Add(2, second, 0, 4);
    turns.Add(1, first, 10, 15);
    ++turns.sequence;  // a gap in the numbering
    turns.Add(1, first, 15, 21);
    turns.Add(2, second, 4, 7);
    turns.Add(1, first, 21, 31);
    FixedRun skipping;
    skipping.Add(1, first, 0, 31, 6);
    FixedRun resized;
    resized.Add(1, first, 0, 31, UINT32_MAX, 7);
    // The same in variable packets: turns of 64,400 bytes, a jump in the numbering.
    const std::vector<unsigned char> longFirst = Pattern(16100 * 12 + 50, 3);
    const std::vector<unsigned char> longSecond = Pattern(16100 * 5 + 7, 4);
    VariableRun varTurns;
    uint32_t one = varTurns.Add(1, longFirst, 0, 64400);
    uint32_t two = varTurns.Add(2, longSecond, 0, 32200);
    one = varTurns.Add(1, longFirst, one, 128800);
    ++varTurns.sequence;
    two = varTurns.Add(2, longSecond, two, static_cast<uint32_t>(longSecond.size()));
    varTurns.Add(1, longFirst, one, static_cast<uint32_t>(longFirst.size()), UINT32_MAX,
                 UINT32_MAX, 2);
    VariableRun varSkipping;
    varSkipping.Add(1, longFirst, 0, 16100 * 6, 3);
    VariableRun varResized;
    varResized.Add(1, longFirst, 0, 16100 * 6, UINT32_MAX, 4);
    // A long job (64 KB or more: the header after its last packet is read alone) followed at once
    // by a short job, its last packet short (the rest of a block's filler, a packet of the least
    // length) and long.
    const std::vector<unsigned char> endingFirst = Pattern(1376 * 60 + 100, 9);
    const std::vector<unsigned char> endingSecond = Pattern(1376 + 10, 10);
    FixedRun fixedEnding;
    fixedEnding.Add(1, endingFirst, 0, 61);
    fixedEnding.Add(2, endingSecond, 0, 2);
    const std::vector<unsigned char> varEndingFirst = Pattern(16100 * 5 + 50, 11);
    const std::vector<unsigned char> varEndingLong = Pattern(16100 * 4 + 9000, 12);
    const std::vector<unsigned char> varEndingSecond = Pattern(1000, 13);
    VariableRun varEndingShort;
    varEndingShort.Add(1, varEndingFirst, 0, static_cast<uint32_t>(varEndingFirst.size()));
    varEndingShort.Add(2, varEndingSecond, 0, static_cast<uint32_t>(varEndingSecond.size()));
    VariableRun varEndingLongLast;
    varEndingLongLast.Add(1, varEndingLong, 0, static_cast<uint32_t>(varEndingLong.size()));
    varEndingLongLast.Add(2, varEndingSecond, 0, static_cast<uint32_t>(varEndingSecond.size()));
    // Jobs of several turns (a turn carries 256 KB: 191 fixed blocks, 17 long variable packets),
    // in turns of that length and in turns one packet longer or shorter, as another peer may cut
    // them: a run read up to the end of the turn it expects meets the other job's packets early,
    // late or not at all.
    const std::vector<unsigned char> turnsFirst = Pattern(1376 * 450 + 100, 5);
    const std::vector<unsigned char> turnsSecond = Pattern(1376 * 420 + 30, 6);
    FixedRun fixedTurns[3];
    const uint32_t turnBlocks[3] = {191, 192, 190};
    for (int t = 0; t < 3; ++t) {
        for (uint32_t from = 0; from < 451; from += turnBlocks[t]) {
            fixedTurns[t].Add(1, turnsFirst, from, std::min<uint32_t>(from + turnBlocks[t], 451));
            if (from < 421)
                fixedTurns[t].Add(2, turnsSecond, from, std::min<uint32_t>(from + turnBlocks[t], 421));
        }
    }
    const std::vector<unsigned char> varTurnsFirst = Pattern(16100 * 45 + 70, 7);
    const std::vector<unsigned char> varTurnsSecond = Pattern(16100 * 38 + 9, 8);
    VariableRun variableTurns[2];
    const uint32_t turnPackets[2] = {17, 16};
    for (int t = 0; t < 2; ++t) {
        const uint32_t turn = 16100 * turnPackets[t];
        uint32_t one = 0;
        uint32_t two = 0;
        while (one < varTurnsFirst.size() || two < varTurnsSecond.size()) {
            if (one < varTurnsFirst.size())
                one = variableTurns[t].Add(1, varTurnsFirst, one,
                                           std::min<uint32_t>(one + turn, static_cast<uint32_t>(varTurnsFirst.size())));
            if (two < varTurnsSecond.size())
                two = variableTurns[t].Add(2, varTurnsSecond, two,
                                           std::min<uint32_t>(two + turn, static_cast<uint32_t>(varTurnsSecond.size())));
        }
    }
    const struct {
        const char* name;
        const std::vector<unsigned char>& stream;
        bool whole;
        const std::vector<unsigned char>& first;
        const std::vector<unsigned char>& second;
        bool long_ = false;  // megabytes: not written a byte at a time
    } cases[] = {
        {"two jobs taking turns", turns.stream, true, first, second},
        {"a block that skips bytes", skipping.stream, false, first, second},
        {"a block that resizes its job", resized.stream, false, first, second},
        {"two jobs taking turns in variable packets", varTurns.stream, true, longFirst, longSecond},
        {"a variable packet that skips bytes", varSkipping.stream, false, longFirst, longSecond},
        {"a variable packet that resizes its job", varResized.stream, false, longFirst,
         longSecond},
        {"a long job and a short one after it", fixedEnding.stream, true, endingFirst,
         endingSecond},
        {"a long job ending in a short packet and a short job after it in variable packets",
         varEndingShort.stream, true, varEndingFirst, varEndingSecond},
        {"a long job ending in a long packet and a short job after it in variable packets",
         varEndingLongLast.stream, true, varEndingLong, varEndingSecond},
        {"long jobs in turns of 256 KB", fixedTurns[0].stream, true, turnsFirst, turnsSecond, true},
        {"long jobs in turns a block longer", fixedTurns[1].stream, true, turnsFirst, turnsSecond,
         true},
        {"long jobs in turns a block shorter", fixedTurns[2].stream, true, turnsFirst, turnsSecond,
         true},
        {"long jobs in turns of 256 KB in variable packets", variableTurns[0].stream, true,
         varTurnsFirst, varTurnsSecond, true},
        {"long jobs in turns a packet shorter in variable packets", variableTurns[1].stream, true,
         varTurnsFirst, varTurnsSecond, true},
    };
    // How the stream is written: its first 128 bytes alone, read before the rest comes (the rest
    // of the first block and the blocks after it are then read together), or in pieces.
    // Pieces of 16,156 bytes end right after a variable packet's header: a packet arrives in part
    // with its header whole.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{700}, size_t{1413}, size_t{16156},
                         size_t{20000}}) {
        for (const auto& c : cases) {
            if (c.long_ && piece > 0 && piece < 1413)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            RawPeer peer;
            ASSERT_TRUE(peer.Open());
            std::thread writer([&] {
                if (piece == 0) {
                    RawWrite(peer.fd, c.stream.data(), 128);
                    WaitUntil([&] {
                        int waiting = -1;
                        return ioctl(peer.pipe->ReadDescriptor(), FIONREAD, &waiting) == 0 &&
                               waiting == 0;
                    });
                    RawWrite(peer.fd, c.stream.data() + 128, c.stream.size() - 128);
                    return;
                }
                for (size_t at = 0; at < c.stream.size(); at += piece)
                    RawWrite(peer.fd, c.stream.data() + at, std::min(piece, c.stream.size() - at));
            });
            OwnedJob one;
            one.job.id = 1;
            const int firstRc = peer.pipe->Receive(&one.job, 1);
            if (c.whole) {
                OwnedJob two;
                two.job.id = 2;
                const int secondRc = peer.pipe->Receive(&two.job, 1);
                writer.join();
                ASSERT_EQ(firstRc, 0);
                ASSERT_EQ(secondRc, 0);
                EXPECT_EQ(one.Bytes(), c.first);
                EXPECT_EQ(two.Bytes(), c.second);
            } else {
                writer.join();
                EXPECT_EQ(firstRc, OdCOMM_ERR_LINK_BROKEN);
                EXPECT_EQ(one.job.Size(), 0u);
                EXPECT_TRUE(RawSeesClose(peer.fd));
            }
        }
    }
}

TEST_F(Pipes, AMinimumPacketCarriesFillerThatIsDropped)
{
    RawPeer peer;
    ASSERT_TRUE(peer.Open());
    auto packet = VariablePacket(8, 10, 1, 0, Pattern(10), 128);
    std::fill(packet.begin() + 38, packet.end(), 0xEE);
    RawWrite(peer.fd, packet.data(), packet.size());
    OwnedJob job;
    ASSERT_EQ(peer.pipe->Receive(&job.job, 1), 0);
    EXPECT_EQ(job.Bytes(), Pattern(10));
}

TEST_F(Pipes, TheSenderCutsJobsOnTheWireAsTheSizesSay)
{
    RawPeer peer;
    ASSERT_TRUE(peer.Open());
    peer.pipe->SetProperty(1, nullptr, 1);
    struct Case {
        size_t size;
        std::vector<std::pair<uint32_t, uint32_t>> packets;  // packetLength, position
    };
    const Case cases[] = {
        {10, {{128, 0}}},
        {0, {{128, 0}}},
        {20000, {{16128, 0}, {3928, 16100}}},
        // Whole packets only: no empty one after them; one byte more: a minimum packet.
        {48300, {{16128, 0}, {16128, 16100}, {16128, 32200}}},
        {32201, {{16128, 0}, {16128, 16100}, {128, 32200}}},
    };
    uint32_t sequence = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto bytes = Pattern(c.size);
        ASSERT_EQ(peer.pipe->Send(AutoJob(bytes, 9), 0), 0);
        std::vector<unsigned char> joined;
        for (const auto& [length, position] : c.packets) {
            std::vector<unsigned char> packet(length);
            ASSERT_TRUE(RawRead(peer.fd, packet.data(), 28));
            PacketHeader header;
            ASSERT_EQ(DecodePacketHeader(packet.data(), header), 28);
            EXPECT_EQ(header.packetLength, length);
            EXPECT_EQ(header.position, position);
            EXPECT_EQ(header.totalSize, c.size);
            EXPECT_EQ(header.sequence, ++sequence);
            ASSERT_TRUE(RawRead(peer.fd, packet.data() + 28, length - 28));
            size_t data = std::min<size_t>(length - 28, c.size - position);
            joined.insert(joined.end(), packet.begin() + 28, packet.begin() + 28 + data);
        }
        EXPECT_EQ(joined, bytes);
    }
}

TEST_F(Pipes, ATimeOutHandlerThatSaysSoAbortsTheWaitingJobs)
{
    config.values["servers/127.0.0.1/timeOut"] = "1";
    PipePair pair;
    ASSERT_TRUE(pair.Open(false));
    static std::atomic<int> calls{0};
    calls = 0;
    pair.client->timeoutHandler = [](Communication*, int direction) {
        ++calls;
        return direction == 0 ? 1 : 0;
    };
    EXPECT_EQ(pair.client->timeLimit, 1);
    OwnedJob job;
    job.job.id = 12;  // a reply nobody will send
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pair.client->Receive(&job.job, 1), OdCOMM_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_GE(calls.load(), 1);
    EXPECT_TRUE(pair.client->IsConnected());  // the link itself stays
    Exchange(pair.server, pair.client, Pattern(10));
}

TEST_F(Pipes, AWriteTimeOutThatGivesUpTheQueuedJobsLeavesAWholePacketStream)
{
    // The partner reads nothing; the writes find no room at once (no time limit to wait), and
    // the handler gives up the queued jobs while the sender holds packets of theirs gathered. What
    // is still written of them is their own bytes, numbered without a gap, and the link goes on.
    RawPeer peer;
    ASSERT_TRUE(peer.Open());
    MXPipe* pipe = static_cast<MXPipe*>(peer.pipe);
    static std::atomic<int> gaveUp{0};
    gaveUp = 0;
    pipe->timeoutHandler = [](Communication*, int direction) {
        return direction == 1 && gaveUp.exchange(1) == 0 ? 1 : 0;
    };
    pipe->connection->SetDefaultTimeout(0);
    constexpr uint32_t Jobs = 40;
    constexpr size_t Size = 256 * 1024;
    for (uint32_t id = 1; id <= Jobs; ++id)
        ASSERT_EQ(pipe->Send(AutoJob(Pattern(Size, id), id), 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return gaveUp.load() == 1; }, 10000ms));
    constexpr uint32_t Marker = 999;
    ASSERT_EQ(pipe->Send(AutoJob(Pattern(10, Marker), Marker), 0), 0);

    std::vector<std::vector<unsigned char>> sent;
    for (uint32_t id = 1; id <= Jobs; ++id)
        sent.push_back(Pattern(Size, id));
    std::map<uint32_t, std::vector<unsigned char>> jobs;
    uint32_t sequence = 0;
    for (;;) {
        unsigned char packet[1400];
        ASSERT_TRUE(RawRead(peer.fd, packet, sizeof packet)) << "after packet " << sequence;
        PacketHeader header;
        ASSERT_EQ(DecodePacketHeader(packet, header), 24);
        ASSERT_EQ(header.sequence, ++sequence);
        if (header.id == Marker) {
            EXPECT_TRUE(std::equal(packet + 24, packet + 34, Pattern(10, Marker).begin()));
            break;
        }
        ASSERT_EQ(header.totalSize, Size);
        std::vector<unsigned char>& bytes = jobs[header.id];
        ASSERT_EQ(header.position, bytes.size()) << "job " << header.id;
        const size_t carried = std::min<size_t>(1376, Size - bytes.size());
        bytes.insert(bytes.end(), packet + 24, packet + 24 + carried);
        ASSERT_GE(header.id, 1u);
        ASSERT_LE(header.id, Jobs);
        ASSERT_TRUE(std::equal(packet + 24, packet + 24 + carried,
                               sent[header.id - 1].begin() + static_cast<std::ptrdiff_t>(header.position)))
            << "job " << header.id;
    }
    EXPECT_EQ(gaveUp.load(), 1);
    EXPECT_TRUE(pipe->IsConnected());
    size_t whole = 0;
    for (const auto& [id, bytes] : jobs)
        whole += bytes.size() == Size ? 1 : 0;
    EXPECT_LT(whole, Jobs);  // some jobs were given up
}

TEST_F(Pipes, AListenerBindsTheLoopbackUnlessAnotherAddressIsNamed)
{
    Connection* listening = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &listening), 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(listening->readSocket->Handle(), reinterpret_cast<sockaddr*>(&bound),
                          &length),
              0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(OdNetListenAddress(), "127.0.0.1");
    // Nobody reaches the port through another address of this machine: not another loopback
    // address, not the machine's own address on its network (when it has one).
    const int port = PortOf(listening);
    EXPECT_TRUE(Reachable("127.0.0.1", port));
    EXPECT_FALSE(Reachable("127.0.0.2", port));
    if (const std::string outside = tlscerts::NonLoopbackAddress(); !outside.empty()) {
        EXPECT_FALSE(Reachable(outside, port)) << outside;
    }

    OdNetSetListenAddress("127.0.0.3");
    Connection* other = nullptr;
    const int r = Connection::Listen("", "tcp", &other);
    OdNetSetListenAddress(nullptr);
    ASSERT_EQ(r, 0);
    length = sizeof bound;
    ASSERT_EQ(getsockname(other->readSocket->Handle(), reinterpret_cast<sockaddr*>(&bound),
                          &length),
              0);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), (127u << 24) | 3u);
    EXPECT_EQ(OdNetListenAddress(), "127.0.0.1");
    Connection::FreeConnection(&other);
    Connection::FreeConnection(&listening);
}
