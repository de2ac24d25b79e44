// Many logical channels on one pipe under load: jobs of random sizes in both directions at once,
// every byte and the order of every channel checked.
#include "nettest.h"

#include <odnet/communication.h>

#include <atomic>
#include <cmath>

using namespace nettest;

namespace {

constexpr int Channels = 16;
constexpr int JobsPerDirection = 10000;
constexpr uint32_t LargestJob = 256 * 1024;

// splitmix64: the same sequence on both ends of a channel.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The size of job number n of a channel: 1 byte to LargestJob bytes, spread evenly over the
// orders of magnitude so that one-packet jobs, jobs of a few packets and long jobs all come often.
uint32_t SizeOf(uint64_t channelKey, int n)
{
    const double fraction = static_cast<double>(Mix(channelKey * 1000003u + static_cast<uint64_t>(n)) >> 11) /
                            static_cast<double>(1ull << 53);
    const double size = std::exp(fraction * std::log(static_cast<double>(LargestJob)));
    return std::clamp<uint32_t>(static_cast<uint32_t>(size), 1, LargestJob);
}

// The bytes of job number n of a channel: its number and channel come first, so that a job taken
// out of order or from another channel shows, then a pattern of its own.
std::vector<unsigned char> BytesOf(uint64_t channelKey, int n)
{
    std::vector<unsigned char> bytes(SizeOf(channelKey, n));
    uint64_t x = Mix(channelKey ^ (static_cast<uint64_t>(n) << 32));
    for (size_t i = 0; i < bytes.size(); i += 8) {
        x = Mix(x);
        std::memcpy(bytes.data() + i, &x, std::min<size_t>(8, bytes.size() - i));
    }
    const uint32_t stamp[2] = {static_cast<uint32_t>(n), static_cast<uint32_t>(channelKey)};
    std::memcpy(bytes.data(), stamp, std::min(bytes.size(), sizeof stamp));
    return bytes;
}

// Sends the jobs of channel (subId) one after the other, each waited for until written.
void SendChannel(Communication* pipe, uint32_t subId, uint64_t key, int jobs,
                 std::atomic<int>& failures)
{
    std::unique_ptr<Condition> condition(Condition::MakeCondition("sender"));
    for (int n = 0; n < jobs; ++n) {
        const std::vector<unsigned char> bytes = BytesOf(key, n);
        MemFile* data = new MemFile(0, 64);
        data->SizeSet(static_cast<int32_t>(bytes.size()));
        data->Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
        CommJob job(condition.get(), data);
        job.id = pipe->NextID();
        job.subId = subId;
        if (pipe->Send(&job, 1) != 0) {
            ++failures;
            return;
        }
    }
}

// Receives the jobs of channel (subId) and compares each with the one expected next; the number
// of jobs that came whole and in order.
int ReceiveChannel(Communication* pipe, uint32_t subId, uint64_t key, int jobs)
{
    std::unique_ptr<Condition> condition(Condition::MakeCondition("receiver"));
    for (int n = 0; n < jobs; ++n) {
        CommJob job(condition.get(), nullptr);
        job.subId = subId;
        if (pipe->Receive(&job, 1) != 0) {
            ADD_FAILURE() << "channel " << subId << ": job " << n << " did not come";
            return n;
        }
        const std::vector<unsigned char> expected = BytesOf(key, n);
        if (job.subId != subId || job.Size() != expected.size() ||
            std::memcmp(job.Data()->GetSegment(0), expected.data(), expected.size()) != 0) {
            ADD_FAILURE() << "channel " << subId << ": job " << n << " of " << job.Size()
                          << " bytes is not the one sent (" << expected.size() << " bytes)";
            return n;
        }
    }
    return jobs;
}

class ManyChannels : public NetTest {};

}  // namespace

TEST_F(ManyChannels, SixteenChannelsCarryTenThousandJobsEachWayWholeAndInOrder)
{
    for (bool variable : {true, false}) {
        SCOPED_TRACE(variable ? "variable packets" : "fixed packets");
        PipePair pair;
        ASSERT_TRUE(pair.Open(variable));
        // Both ends send from the start, so the server is set to the kind too (it would
        // otherwise answer in kind only after its first packet).
        pair.server->SetProperty(1, nullptr, variable ? 1 : 0);
        const int perChannel = JobsPerDirection / Channels;
        std::atomic<int> failures{0};
        std::vector<int> arrived(2 * Channels, 0);
        std::vector<std::thread> threads;
        for (int c = 0; c < Channels; ++c) {
            const uint32_t subId = static_cast<uint32_t>(c + 1);
            const uint64_t up = 100 + static_cast<uint64_t>(c);    // client to server
            const uint64_t down = 200 + static_cast<uint64_t>(c);  // server to client
            threads.emplace_back([&, subId, up] { SendChannel(pair.client, subId, up, perChannel, failures); });
            threads.emplace_back([&, subId, down] { SendChannel(pair.server, subId, down, perChannel, failures); });
            threads.emplace_back([&, c, subId, up] { arrived[c] = ReceiveChannel(pair.server, subId, up, perChannel); });
            threads.emplace_back([&, c, subId, down] {
                arrived[Channels + c] = ReceiveChannel(pair.client, subId, down, perChannel);
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        for (int c = 0; c < 2 * Channels; ++c) {
            SCOPED_TRACE(c < Channels ? "client to server" : "server to client");
            EXPECT_EQ(arrived[c], perChannel) << "channel " << (c % Channels + 1);
        }
        // Nothing is left over: every job was taken by its own channel.
        EXPECT_EQ(ReceiveListCount(static_cast<MXPipe*>(pair.server)), 0);
        EXPECT_EQ(ReceiveListCount(static_cast<MXPipe*>(pair.client)), 0);
    }
}
