// The echo exchanges that the transport benchmarks measure, and their baselines, for odnet's and
// odremote's benchmark programs: odnet pipes (a client pipe and an echoing server pipe over
// loopback), a plain blocking TCP socket doing the same exchange (the ceiling) and, when libzmq is
// there (ODNET_BENCH_WITH_ZMQ), ZeroMQ REQ/REP. Each runs with state.range(0) users at once.
#pragma once

#include <benchmark/benchmark.h>

#include <odnet/commjob.h>
#include <odnet/connection.h>
#include <odnet/mxpipe.h>
#include <odnet/socket.h>

#include <odbasics/memfile.h>
#include <odsys/condition.h>
#include <odsys/odsysctx.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef ODNET_BENCH_WITH_ZMQ
#include <zmq.h>
#endif

namespace benchbase {

// Jobs up to this size count as small: many round trips per iteration.
constexpr size_t SmallJobLimit = 1000;

// Writes a request's bytes before it is sent, as a real sender does, in every series alike: a
// buffer never written would let the first send of its pages read the kernel's zero page.
inline void FillRequest(void* bytes, size_t size)
{
    if (size > 0)
        std::memset(bytes, 0xA5, size);
}

inline CommJob* NewJob(size_t size, uint32_t id, Condition* condition = nullptr)
{
    MemFile* data = new MemFile(0, 64);
    data->SizeSet(static_cast<int32_t>(size));
    CommJob* job = new CommJob(condition, data);
    job->id = id;
    return job;
}

// The sizes of the jobs one user exchanges per iteration: perUser jobs of size bytes.
inline std::vector<std::vector<size_t>> SameSizes(int users, size_t size, int perUser)
{
    return std::vector<std::vector<size_t>>(static_cast<size_t>(users),
                                            std::vector<size_t>(static_cast<size_t>(perUser), size));
}

// Jobs of random sizes between 1 byte and largest bytes, total jobs shared out over the users;
// the same seed gives every transport the same stream.
inline std::vector<std::vector<size_t>> RandomSizes(int users, int total, size_t largest,
                                                    uint64_t seed)
{
    std::vector<std::vector<size_t>> sizes(static_cast<size_t>(users));
    uint64_t x = seed;
    for (int i = 0; i < total; ++i) {
        // splitmix64: a fixed, portable sequence (std::uniform_int_distribution is not).
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        sizes[static_cast<size_t>(i % users)].push_back(1 + static_cast<size_t>(z % largest));
    }
    return sizes;
}

// Runs the exchanges on one thread per user at once per iteration, user u exchanging the jobs
// sizes[u] in order, and reports exchanges and bytes (both directions) per second.
// exchange(user, size) runs one round trip and answers whether it came back whole.
template <typename Exchange>
void MeasureSizes(benchmark::State& state, const std::vector<std::vector<size_t>>& sizes,
                  Exchange exchange)
{
    const int users = static_cast<int>(sizes.size());
    int64_t exchanges = 0;
    int64_t bytes = 0;
    int64_t bytesPerIteration = 0;
    for (const auto& own : sizes)
        for (size_t size : own)
            bytesPerIteration += static_cast<int64_t>(size);
    // One exchange per user before the clock runs: fresh buffers, threads and the connection's
    // window would otherwise count as transport time.
    {
        std::vector<std::thread> warmUp;
        for (int user = 0; user < users; ++user)
            warmUp.emplace_back([&, user] {
                const auto& own = sizes[static_cast<size_t>(user)];
                if (!own.empty())
                    exchange(user, own.front());
            });
        for (auto& t : warmUp)
            t.join();
    }
    for (auto _ : state) {
        std::atomic<int64_t> done{0};
        std::vector<std::thread> threads;
        for (int user = 0; user < users; ++user) {
            threads.emplace_back([&, user] {
                for (size_t size : sizes[static_cast<size_t>(user)]) {
                    if (exchange(user, size))
                        ++done;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        exchanges += done.load();
        bytes += bytesPerIteration;
    }
    state.SetItemsProcessed(exchanges);
    state.SetBytesProcessed(bytes * 2);
}

// Runs the exchange on users threads at once per iteration (2,000 round trips of small jobs of
// at most SmallJobLimit bytes in all, or one large job per user).
template <typename Exchange>
void Measure(benchmark::State& state, int users, size_t size, Exchange exchange)
{
    const int perUser = size <= SmallJobLimit ? 2000 / users : 1;
    MeasureSizes(state, SameSizes(users, size, perUser),
                 [&](int user, size_t) { return exchange(user); });
}

// A client pipe and a server pipe over loopback; the server echoes every job on as many threads
// as there are channels.
class EchoPipes {
public:
    EchoPipes(int echoThreads, bool variable)
    {
        ___OdExtendedContext(1);
        ___OdCommContext(1);
        Connection* listening = nullptr;
        Connection::Listen("", "tcp", &listening);
        std::string port = std::to_string(ntohs(listening->readSocket->partner->sin_port));
        std::thread connector(
            [&] { Communication::Connect("127.0.0.1", port.c_str(), "tcp", &client); });
        Connection* accepted = nullptr;
        while (!accepted) {
            int elapsed = 0;
            if (listening->readSocket->WaitForInput(1, &elapsed) == 1)
                Connection::Accept(listening, &accepted);
        }
        connector.join();
        Connection::FreeConnection(&listening);
        Communication::Use(accepted, &server);
        if (variable)
            client->SetProperty(1, nullptr, 1);
        for (int i = 0; i < echoThreads; ++i)
            echoes.emplace_back([this] { Echo(); });
    }
    ~EchoPipes()
    {
        client->Release();
        server->ForceClose();
        for (auto& t : echoes)
            t.join();
        server->Release();
        ___OdCommContext(0);
    }

    Communication* client = nullptr;
    Communication* server = nullptr;

private:
    void Echo()
    {
        std::unique_ptr<Condition> condition(Condition::MakeCondition("echo"));
        for (;;) {
            CommJob job(condition.get(), nullptr);
            if (server->Receive(&job, 1) != 0)
                return;
            CommJob* reply = new CommJob(nullptr, job.TakeData());
            reply->id = job.id;
            if (server->Send(reply, 0) != 0)
                return;
        }
    }
    std::vector<std::thread> echoes;
};

// One round trip of a job of size bytes on the pipe. The request is written from the buffer of
// the user's last reply (spare), as the TCP exchange reuses its one buffer: a fresh buffer of
// many megabytes costs the user a page fault per page, which is not the transport's time. The
// reply's buffer becomes the next spare. A spare too short for the request is emptied first: the
// request's bytes are new, and growing a memory file would copy its old bytes over (up to a
// megabyte a round trip of the random stream), which the TCP exchange does not do either.
inline bool RoundTrip(Communication* channel, size_t size, Condition* condition, MemFile*& spare)
{
    uint32_t id = channel->NextID();
    MemFile* data = spare ? spare : new MemFile(0, 64);
    spare = nullptr;
    if (static_cast<size_t>(data->Size()) < size)
        data->SizeSet(0);
    data->SizeSet(static_cast<int32_t>(size));
    FillRequest(data->GetSegment(0), size);
    CommJob* request = new CommJob(nullptr, data);
    request->id = id;
    if (channel->Send(request, 0) != 0)
        return false;
    CommJob reply(condition, nullptr);
    reply.id = id;
    const bool whole = channel->Receive(&reply, 1) == 0 && reply.Size() == size;
    spare = reply.TakeData();
    return whole;
}

// Jobs of the given sizes, one list per channel, echoed over one pipe.
inline void OdnetSizes(benchmark::State& state, const std::vector<std::vector<size_t>>& sizes,
                       bool variable)
{
    const int channels = static_cast<int>(sizes.size());
    EchoPipes pipes(channels, variable);
    std::vector<std::unique_ptr<Condition>> conditions;
    for (int c = 0; c < channels; ++c)
        conditions.emplace_back(Condition::MakeCondition("user"));
    std::vector<MemFile*> spares(static_cast<size_t>(channels), nullptr);
    MeasureSizes(state, sizes, [&](int user, size_t size) {
        return RoundTrip(pipes.client, size, conditions[static_cast<size_t>(user)].get(),
                         spares[static_cast<size_t>(user)]);
    });
    for (MemFile* spare : spares)
        delete spare;
}

inline void OdnetExchange(benchmark::State& state, size_t size, bool variable)
{
    const int channels = static_cast<int>(state.range(0));
    OdnetSizes(state, SameSizes(channels, size, size <= SmallJobLimit ? 2000 / channels : 1),
               variable);
}


// ---- Plain blocking TCP: a 4-byte length and the bytes, echoed by a thread per connection ------

inline bool SendAll(int fd, const void* bytes, size_t size)
{
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool ReceiveAll(int fd, void* bytes, size_t size)
{
    char* p = static_cast<char*>(bytes);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

class TcpEcho {
public:
    explicit TcpEcho(int connections)
    {
        int listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listening, 64);
        socklen_t length = sizeof address;
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
        for (int i = 0; i < connections; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            int served = ::accept(listening, nullptr, nullptr);
            setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            clients.push_back(fd);
            echoes.emplace_back([served] {
                std::vector<char> buffer;
                uint32_t size = 0;
                while (ReceiveAll(served, &size, 4)) {
                    buffer.resize(size);
                    if (!ReceiveAll(served, buffer.data(), size) || !SendAll(served, &size, 4) ||
                        !SendAll(served, buffer.data(), size))
                        break;
                }
                ::close(served);
            });
        }
        ::close(listening);
    }
    ~TcpEcho()
    {
        for (int fd : clients)
            ::close(fd);
        for (auto& t : echoes)
            t.join();
    }
    std::vector<int> clients;

private:
    std::vector<std::thread> echoes;
};

// Jobs of the given sizes, one list per connection.
inline void TcpSizes(benchmark::State& state, const std::vector<std::vector<size_t>>& sizes)
{
    const int connections = static_cast<int>(sizes.size());
    TcpEcho echo(connections);
    std::vector<std::vector<char>> buffers(static_cast<size_t>(connections));
    for (int c = 0; c < connections; ++c) {
        const auto& own = sizes[static_cast<size_t>(c)];
        buffers[static_cast<size_t>(c)].resize(own.empty() ? 0 : *std::max_element(own.begin(), own.end()));
    }
    MeasureSizes(state, sizes, [&](int user, size_t size) {
        std::vector<char>& buffer = buffers[static_cast<size_t>(user)];
        int fd = echo.clients[static_cast<size_t>(user)];
        uint32_t length = static_cast<uint32_t>(size);
        FillRequest(buffer.data(), size);
        return SendAll(fd, &length, 4) && SendAll(fd, buffer.data(), size) &&
               ReceiveAll(fd, &length, 4) && length == size &&
               ReceiveAll(fd, buffer.data(), length);
    });
}

inline void TcpExchange(benchmark::State& state, size_t size)
{
    const int connections = static_cast<int>(state.range(0));
    TcpSizes(state, SameSizes(connections, size, size <= SmallJobLimit ? 2000 / connections : 1));
}


#ifdef ODNET_BENCH_WITH_ZMQ
// ---- ZeroMQ REQ/REP: one REQ socket per user, a REP echo thread per user -------------------------

inline void ZmqSizes(benchmark::State& state, const std::vector<std::vector<size_t>>& sizes)
{
    const int users = static_cast<int>(sizes.size());
    void* context = zmq_ctx_new();
    std::vector<void*> requesters;
    std::vector<std::thread> echoes;
    for (int i = 0; i < users; ++i) {
        void* reply = zmq_socket(context, ZMQ_REP);
        zmq_bind(reply, "tcp://127.0.0.1:*");
        char endpoint[128];
        size_t length = sizeof endpoint;
        zmq_getsockopt(reply, ZMQ_LAST_ENDPOINT, endpoint, &length);
        void* request = zmq_socket(context, ZMQ_REQ);
        zmq_connect(request, endpoint);
        requesters.push_back(request);
        echoes.emplace_back([reply] {
            for (;;) {
                zmq_msg_t message;
                zmq_msg_init(&message);
                if (zmq_msg_recv(&message, reply, 0) < 0) {
                    zmq_msg_close(&message);
                    break;
                }
                if (zmq_msg_send(&message, reply, 0) < 0) {
                    zmq_msg_close(&message);
                    break;
                }
            }
            zmq_close(reply);
        });
    }
    std::vector<std::vector<char>> buffers(static_cast<size_t>(users));
    for (int u = 0; u < users; ++u) {
        const auto& own = sizes[static_cast<size_t>(u)];
        buffers[static_cast<size_t>(u)].resize(own.empty() ? 0 : *std::max_element(own.begin(), own.end()));
    }
    MeasureSizes(state, sizes, [&](int user, size_t size) {
        void* request = requesters[static_cast<size_t>(user)];
        FillRequest(buffers[static_cast<size_t>(user)].data(), size);
        zmq_send(request, buffers[static_cast<size_t>(user)].data(), size, 0);
        zmq_msg_t message;
        zmq_msg_init(&message);
        bool whole = zmq_msg_recv(&message, request, 0) == static_cast<int>(size);
        zmq_msg_close(&message);
        return whole;
    });
    for (void* request : requesters)
        zmq_close(request);
    zmq_ctx_shutdown(context);
    for (auto& t : echoes)
        t.join();
    zmq_ctx_term(context);
}

inline void ZmqExchange(benchmark::State& state, size_t size)
{
    const int users = static_cast<int>(state.range(0));
    ZmqSizes(state, SameSizes(users, size, size <= SmallJobLimit ? 2000 / users : 1));
}

#endif

}  // namespace benchbase
