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

inline CommJob* NewJob(size_t size, uint32_t id, Condition* condition = nullptr)
{
    MemFile* data = new MemFile(0, 64);
    data->SizeSet(static_cast<int32_t>(size));
    CommJob* job = new CommJob(condition, data);
    job->id = id;
    return job;
}

// Runs the exchange on users threads at once per iteration (2,000 round trips of small jobs of
// at most SmallJobLimit bytes in all, or one large job per user) and reports exchanges and bytes (both directions) per second.
// exchange(user) runs one round trip and answers whether it came back whole.
template <typename Exchange>
void Measure(benchmark::State& state, int users, size_t size, Exchange exchange)
{
    int64_t exchanges = 0;
    const int perUser = size <= SmallJobLimit ? 2000 / users : 1;
    // One exchange per user before the clock runs: fresh buffers, threads and the connection's
    // window would otherwise count as transport time.
    {
        std::vector<std::thread> warmUp;
        for (int user = 0; user < users; ++user)
            warmUp.emplace_back([&, user] { exchange(user); });
        for (auto& t : warmUp)
            t.join();
    }
    for (auto _ : state) {
        std::atomic<int64_t> done{0};
        std::vector<std::thread> threads;
        for (int user = 0; user < users; ++user) {
            threads.emplace_back([&, user] {
                for (int i = 0; i < perUser; ++i) {
                    if (exchange(user))
                        ++done;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        exchanges += done.load();
    }
    state.SetItemsProcessed(exchanges);
    state.SetBytesProcessed(exchanges * static_cast<int64_t>(size) * 2);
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

// One round trip of a job of size bytes on the pipe.
inline bool RoundTrip(Communication* channel, size_t size, Condition* condition)
{
    uint32_t id = channel->NextID();
    if (channel->Send(NewJob(size, id), 0) != 0)
        return false;
    CommJob reply(condition, nullptr);
    reply.id = id;
    return channel->Receive(&reply, 1) == 0 && reply.Size() == size;
}

inline void OdnetExchange(benchmark::State& state, size_t size, bool variable)
{
    const int channels = static_cast<int>(state.range(0));
    EchoPipes pipes(channels, variable);
    std::vector<std::unique_ptr<Condition>> conditions;
    for (int c = 0; c < channels; ++c)
        conditions.emplace_back(Condition::MakeCondition("user"));
    Measure(state, channels, size, [&](int user) {
        return RoundTrip(pipes.client, size, conditions[static_cast<size_t>(user)].get());
    });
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

inline void TcpExchange(benchmark::State& state, size_t size)
{
    const int connections = static_cast<int>(state.range(0));
    TcpEcho echo(connections);
    std::vector<std::vector<char>> buffers(static_cast<size_t>(connections), std::vector<char>(size));
    Measure(state, connections, size, [&](int user) {
        std::vector<char>& buffer = buffers[static_cast<size_t>(user)];
        int fd = echo.clients[static_cast<size_t>(user)];
        uint32_t length = static_cast<uint32_t>(size);
        return SendAll(fd, &length, 4) && SendAll(fd, buffer.data(), size) &&
               ReceiveAll(fd, &length, 4) && ReceiveAll(fd, buffer.data(), length);
    });
}


#ifdef ODNET_BENCH_WITH_ZMQ
// ---- ZeroMQ REQ/REP: one REQ socket per user, a REP echo thread per user -------------------------

inline void ZmqExchange(benchmark::State& state, size_t size)
{
    const int users = static_cast<int>(state.range(0));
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
    std::vector<std::vector<char>> buffers(static_cast<size_t>(users), std::vector<char>(size));
    Measure(state, users, size, [&](int user) {
        void* request = requesters[static_cast<size_t>(user)];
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

#endif

}  // namespace benchbase
