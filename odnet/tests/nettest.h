// Helpers of the transport tests: the set-up of odsys and the network for each test, a small
// configuration, bounded waits, raw client sockets and pairs of pipes over loopback.
#pragma once

#include <gtest/gtest.h>

#include <odnet/commjob.h>
#include <odnet/connection.h>
#include <odnet/mxpipe.h>
#include <odnet/netdefs.h>
#include <odnet/packet.h>
#include <odnet/socket.h>

#include <odbasics/memfile.h>
#include <odbasics/odconfig.h>
#include <odsys/condition.h>
#include <odsys/odsysctx.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

using namespace std::chrono_literals;

// Spins (yielding) until the predicate holds or the bound passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds bound = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A configuration of keys at the top level and under "servers"/<host>.
class TestConfig : public OdConfig {
public:
    std::map<std::string, std::string> values;  // "key" or "servers/host/key"

    int Get(const char* key, char*& value, const char** section) override
    {
        auto found = values.find(Path(key, section));
        if (found == values.end())
            return -2751;
        std::snprintf(value, OdCONFIG_TEXT_SIZE, "%s", found->second.c_str());
        return 0;
    }
    int Get(const char* key, unsigned short& value, const char** section) override
    {
        auto found = values.find(Path(key, section));
        if (found == values.end())
            return -2751;
        value = (found->second == "1" || found->second == "true") ? 1 : 0;
        return 0;
    }
    int Get(const char* key, int32_t& value, const char** section) override
    {
        auto found = values.find(Path(key, section));
        if (found == values.end())
            return -2751;
        value = static_cast<int32_t>(std::strtol(found->second.c_str(), nullptr, 0));
        return 0;
    }

private:
    static std::string Path(const char* key, const char** section)
    {
        std::string path;
        for (const char** s = section; s && *s; ++s)
            path += std::string(*s) + "/";
        return path + key;
    }
};

// odsys and the transport for one test, with an installed configuration.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ___OdExtendedContext(1);
        previous = DefaultConfig(&config);
        Start();
    }
    void TearDown() override
    {
        Stop();
        DefaultConfig(previous);
        OdNetSetLimits(OdNetLimits{});
    }
    // Restarts the transport so that it reads the configuration again.
    void Restart()
    {
        Stop();
        Start();
    }
    void Start() { ___OdCommContext(1); }
    void Stop()
    {
        while (OdCommContextCount() > 0)
            ___OdCommContext(0);
    }

    TestConfig config;
    OdConfig* previous = nullptr;
};

// A job with its own condition and a buffer of bytes.
struct OwnedJob {
    std::unique_ptr<Condition> condition{Condition::MakeCondition("test job")};
    CommJob job;

    OwnedJob() : job(condition.get(), nullptr) {}
    explicit OwnedJob(const std::vector<unsigned char>& bytes)
        : job(condition.get(), new MemFile(0, 64))
    {
        job.Data()->SizeSet(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty())
            job.Data()->Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    }
    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> out(job.Size());
        if (!out.empty())
            job.Data()->Get(out.data(), 0, static_cast<int32_t>(out.size()));
        return out;
    }
};

// An auto-delete job (the pipe owns it once sent).
inline CommJob* AutoJob(const std::vector<unsigned char>& bytes, uint32_t id, uint32_t subId = 0)
{
    MemFile* data = new MemFile(0, 64);
    data->SizeSet(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        data->Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    CommJob* job = new CommJob(nullptr, data);
    job->id = id;
    job->subId = subId;
    return job;
}

inline std::vector<unsigned char> Pattern(size_t size, unsigned seed = 7)
{
    std::vector<unsigned char> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

// The port a listening connection is bound to.
inline int PortOf(Connection* listening)
{
    return ntohs(listening->readSocket->partner->sin_port);
}

// A plain blocking client socket to 127.0.0.1:port with a receive limit; -1 on failure.
inline int RawConnect(int port, int receiveSeconds = 5)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval limit{receiveSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

inline bool RawWrite(int fd, const void* bytes, size_t size)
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

// Reads exactly size bytes; false on an error, the end of the stream or the receive limit.
inline bool RawRead(int fd, void* bytes, size_t size)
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

// True when the peer closed the socket (the end of the stream comes within the bound).
inline bool RawSeesClose(int fd, int seconds = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

// Accepts one connection on a listening connection, running the server handshake, within the
// bound.
inline Connection* AcceptOne(Connection* listening, int seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int elapsed = 0;
        if (listening->readSocket->WaitForInput(1, &elapsed) != 1)
            continue;
        Connection* accepted = nullptr;
        int rc = Connection::Accept(listening, &accepted);
        if (rc == 0 && accepted)
            return accepted;
    }
    return nullptr;
}

// A client pipe made by Communication::Connect and the server pipe made by Communication::Use over
// the accepted connection.
struct PipePair {
    Communication* client = nullptr;
    Communication* server = nullptr;

    bool Open(bool variable)
    {
        Connection* listening = nullptr;
        if (Connection::Listen("", "tcp", &listening) != 0)
            return false;
        std::string port = std::to_string(PortOf(listening));
        int clientRc = -1;
        std::thread connector([&] {
            clientRc = Communication::Connect("127.0.0.1", port.c_str(), "tcp", &client);
        });
        Connection* accepted = AcceptOne(listening);
        connector.join();
        Connection::FreeConnection(&listening);
        if (!accepted || clientRc != 0)
            return false;
        if (Communication::Use(accepted, &server) != 0)
            return false;
        if (variable)
            client->SetProperty(1, nullptr, 1);
        return true;
    }
    void Close()
    {
        if (client)
            client->Release();
        if (server)
            server->Release();
        client = server = nullptr;
    }
    ~PipePair() { Close(); }
};

// A Connection accepted by the server side whose peer is a raw socket of the test: the test
// speaks the wire format by hand.
struct RawPeer {
    Communication* pipe = nullptr;
    int fd = -1;

    // Connects with a raw socket that sends OneSocketId and reads the answer; the accepted side
    // becomes a pipe with threads.
    bool Open()
    {
        Connection* listening = nullptr;
        if (Connection::Listen("", "tcp", &listening) != 0)
            return false;
        fd = RawConnect(PortOf(listening));
        uint32_t id = OneSocketId();
        RawWrite(fd, &id, 4);
        Connection* accepted = AcceptOne(listening);
        Connection::FreeConnection(&listening);
        uint32_t answer = 0;
        if (!accepted || !RawRead(fd, &answer, 4) || answer != OneSocketId())
            return false;
        return Communication::Use(accepted, &pipe) == 0;
    }
    ~RawPeer()
    {
        if (pipe)
            pipe->Release();
        if (fd >= 0)
            ::close(fd);
    }
};

// A connection accepted by the server side, kept as a connection (no pipe), whose peer is a raw
// socket of the test that sent OneSocketId and read the answer: the test reads the accepted
// side's plain socket directly and writes or closes the raw end.
struct RawAccepted {
    Connection* listening = nullptr;
    Connection* accepted = nullptr;
    WINSocket* socket = nullptr;  // the accepted side's read socket
    int fd = -1;                  // the raw end

    bool Open()
    {
        if (Connection::Listen("", "tcp", &listening) != 0)
            return false;
        fd = RawConnect(PortOf(listening));
        uint32_t id = OneSocketId();
        RawWrite(fd, &id, 4);
        accepted = AcceptOne(listening);
        if (!accepted || !RawRead(fd, &id, 4))
            return false;
        socket = dynamic_cast<WINSocket*>(accepted->readSocket);
        return socket != nullptr;
    }
    // Closes the raw end (the accepted side then sees its partner gone).
    void CloseRaw()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ~RawAccepted()
    {
        CloseRaw();
        Connection::FreeConnection(&accepted);
        Connection::FreeConnection(&listening);
    }
};

// Jobs in a pipe's receive list (waiting or ready).
inline int ReceiveListCount(MXPipe* pipe)
{
    pipe->ReadSection()->Begin();
    int count = 0;
    for (auto* item = pipe->ReceiveList()->GetHead(); item; item = item->GetNext())
        ++count;
    pipe->ReadSection()->Exit();
    return count;
}

// A variable packet built by hand.
inline std::vector<unsigned char> VariablePacket(uint32_t id, uint32_t total, uint32_t sequence,
                                                 uint32_t position,
                                                 const std::vector<unsigned char>& data,
                                                 uint32_t packetLength)
{
    std::vector<unsigned char> bytes(std::max<size_t>(packetLength, 28 + data.size()), 0);
    PacketHeader header;
    header.kind = OdPACKET_KIND_VARIABLE;
    header.id = id;
    header.totalSize = total;
    header.sequence = sequence;
    header.position = position;
    header.packetLength = static_cast<uint16_t>(packetLength);
    EncodePacketHeader(header, bytes.data());
    std::copy(data.begin(), data.end(), bytes.begin() + 28);
    bytes.resize(packetLength);
    return bytes;
}

// A fixed block of blockSize bytes built by hand: the header, the job's data from position on
// (as much as the block carries), filler.
inline std::vector<unsigned char> FixedBlock(uint32_t id, const std::vector<unsigned char>& job,
                                             uint32_t sequence, uint32_t position,
                                             uint32_t blockSize = 1400)
{
    std::vector<unsigned char> bytes(blockSize, 0);
    PacketHeader header;
    header.kind = OdPACKET_KIND_FIXED;
    header.id = id;
    header.totalSize = static_cast<uint32_t>(job.size());
    header.sequence = sequence;
    header.position = position;
    EncodePacketHeader(header, bytes.data());
    const size_t carried = std::min<size_t>(blockSize - 24, job.size() - position);
    std::copy_n(job.begin() + position, carried, bytes.begin() + 24);
    return bytes;
}

// Packet sequences that break the packet rules, each of which must drop the channel.
struct HostileCase {
    const char* name;
    std::vector<std::vector<unsigned char>> packets;
};

inline std::vector<HostileCase> HostilePacketCases()
{
    auto tooShort = VariablePacket(1, 10, 1, 0, Pattern(10), 128);
    tooShort[24] = 60;  // packetLength 60
    // Fixed blocks of a long job, one of them in the middle of the run at a wrong position.
    const std::vector<unsigned char> longJob = Pattern(1376 * 20);
    std::vector<std::vector<unsigned char>> skippingRun;
    for (uint32_t block = 0; block < 12; ++block)
        skippingRun.push_back(FixedBlock(1, longJob, block + 1, (block + (block >= 6)) * 1376));
    std::vector<std::vector<unsigned char>> resizedRun;
    for (uint32_t block = 0; block < 12; ++block)
        resizedRun.push_back(FixedBlock(1, longJob, block + 1, block * 1376));
    resizedRun[7][12] ^= 1;  // totalSize of the eighth block
    return {
        {"a fixed block that skips bytes in the middle of a run", skippingRun},
        {"a fixed block that announces its job again with another size", resizedRun},
        {"a job announced with 0xFFFFFFFF bytes",
         {VariablePacket(1, 0xFFFFFFFFu, 1, 0, Pattern(100), 128)}},
        {"a packet longer than its job", {VariablePacket(1, 10, 1, 0, Pattern(172), 200)}},
        {"a variable packet shorter than the minimum", {tooShort}},
        {"a position that skips bytes",
         {VariablePacket(1, 20000, 1, 0, Pattern(972), 1000),
          VariablePacket(1, 20000, 2, 5000, Pattern(972), 1000)}},
        {"a position that goes back",
         {VariablePacket(1, 20000, 1, 0, Pattern(972), 1000),
          VariablePacket(1, 20000, 2, 100, Pattern(972), 1000)}},
        {"a job that starts in the middle", {VariablePacket(1, 20000, 1, 64, Pattern(100), 128)}},
    };
}

}  // namespace nettest
