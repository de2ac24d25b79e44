// The server framework and process table: two processes exchanging jobs, the old-client
// rejection, hostile peers, the socket and process tables and the superuser line.
#include "servertest.h"

#include <odbasics/odmsgbox.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace nettest;

namespace {

class Servers : public NetTest {};

// Exchanges a job with the echo server on the channel and checks the echo byte by byte.
void Echo(Communication* channel, const std::vector<unsigned char>& bytes)
{
    uint32_t id = channel->NextID();
    ASSERT_EQ(channel->Send(AutoJob(bytes, id), 0), 0);
    OwnedJob reply;
    reply.job.id = id;
    ASSERT_EQ(channel->Receive(&reply.job, 1), 0);
    ASSERT_EQ(reply.job.Size(), bytes.size());
    EXPECT_TRUE(reply.Bytes() == bytes);
}

// A second process running the echo server of this test program; it writes its port to a pipe
// and stops when its control pipe closes.
class ChildServer {
public:
    ChildServer()
    {
        int portPipe[2], controlPipe[2];
        if (pipe(portPipe) != 0 || pipe(controlPipe) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            ::close(portPipe[0]);
            ::close(controlPipe[1]);
            char portFd[16], controlFd[16];
            std::snprintf(portFd, sizeof portFd, "%d", portPipe[1]);
            std::snprintf(controlFd, sizeof controlFd, "%d", controlPipe[0]);
            setenv("ODNET_CHILD_PORT_FD", portFd, 1);
            setenv("ODNET_CHILD_CONTROL_FD", controlFd, 1);
            execl("/proc/self/exe", "odnet_tests", "--gtest_filter=ChildProcess.DISABLED_EchoServer",
                  "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(portPipe[1]);
        ::close(controlPipe[0]);
        control = controlPipe[1];
        pollfd p{portPipe[0], POLLIN, 0};
        if (poll(&p, 1, 20000) == 1) {
            char text[16] = {};
            if (::read(portPipe[0], text, sizeof text - 1) > 0)
                port = std::atoi(text);
        }
        ::close(portPipe[0]);
    }
    // Closes the control pipe and waits (bounded) for the child to end; its exit status.
    int Stop()
    {
        if (control >= 0)
            ::close(control);
        control = -1;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int status = -1;
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            poll(nullptr, 0, 10);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        return -1;
    }
    ~ChildServer() { Stop(); }

    pid_t pid = -1;
    int port = 0;
    int control = -1;
};

}  // namespace

// The body of the second process (run only through ChildServer).
TEST(ChildProcess, DISABLED_EchoServer)
{
    const char* portFd = std::getenv("ODNET_CHILD_PORT_FD");
    const char* controlFd = std::getenv("ODNET_CHILD_CONTROL_FD");
    if (!portFd || !controlFd)
        GTEST_SKIP() << "runs only as the second process of a test";
    ___OdExtendedContext(1);
    ___OdCommContext(1);
    {
        RunningServer running;
        std::string port = running.PortText();
        int out = std::atoi(portFd);
        ASSERT_GT(::write(out, port.c_str(), port.size()), 0);
        ::close(out);
        pollfd p{std::atoi(controlFd), POLLIN, 0};
        while (poll(&p, 1, 1000) == 0) {
        }
        running.Stop();
    }
    ___OdCommContext(0);
}

TEST_F(Servers, TwoProcessesExchangeJobsOfEverySizeInEveryMode)
{
    ChildServer child;
    ASSERT_GT(child.port, 0);
    std::string port = std::to_string(child.port);
    const size_t sizes[] = {0, 10, 20000, 10 * 1000 * 1000};
    for (bool two : {false, true}) {
        for (bool variable : {false, true}) {
            SCOPED_TRACE(std::string(two ? "two sockets" : "one socket") +
                         (variable ? ", variable" : ", fixed"));
            OdNetSetTwoSockets(two);
            Communication* channel = nullptr;
            ASSERT_EQ(Communication::Connect("127.0.0.1", port.c_str(), "tcp", &channel), 0);
            channel->SetProperty(1, nullptr, variable ? 1 : 0);
            for (size_t size : sizes) {
                SCOPED_TRACE(size);
                Echo(channel, Pattern(size, static_cast<unsigned>(size + two + variable)));
            }
            channel->Release();
        }
    }
    OdNetSetTwoSockets(false);
    int status = child.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Servers, AnOldProtocolClientGetsTheRejectionRecord)
{
    RunningServer running;
    int fd = RawConnect(running.Port());
    const unsigned char packetStart[] = {0xAD, 0xDE, 0x00, 0x00, 1, 0, 0, 0};
    ASSERT_TRUE(RawWrite(fd, packetStart, sizeof packetStart));
    unsigned char record[22] = {};
    ASSERT_TRUE(RawRead(fd, record, sizeof record));
    const unsigned char expected[22] = {0xCE, 0xFA, 0x01, 0x00, 0x16, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x33, 0xF6};
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
    EXPECT_TRUE(RawSeesClose(fd));
    EXPECT_TRUE(running.console.Has("Rejecting ODAX 3.0 client: unable to handle 3.0 clients"));
    ::close(fd);
}

TEST_F(Servers, HostilePeersAreRefusedWhileAWellBehavedClientIsServed)
{
    OdNetLimits limits;
    limits.handshakeSeconds = 1;
    limits.maxMessageSize = 1 << 20;
    OdNetSetLimits(limits);
    RunningServer running;
    std::string port = running.PortText();
    Communication* good = nullptr;
    ASSERT_EQ(Communication::Connect("127.0.0.1", port.c_str(), "tcp", &good), 0);
    good->SetProperty(1, nullptr, 1);
    Echo(good, Pattern(100));

    // Each attacker connects with the one-socket id (or not at all) and then misbehaves.
    auto handshaken = [&] {
        int fd = RawConnect(running.Port());
        uint32_t id = OneSocketId();
        uint32_t answer = 0;
        RawWrite(fd, &id, 4);
        EXPECT_TRUE(RawRead(fd, &answer, 4));
        return fd;
    };
    const std::vector<HostileCase> cases = HostilePacketCases();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = handshaken();
        for (const auto& packet : c.packets)
            RawWrite(fd, packet.data(), packet.size());
        EXPECT_TRUE(RawSeesClose(fd));
        ::close(fd);
        Echo(good, Pattern(3000, 5));
    }
    {
        SCOPED_TRACE("a peer that connects and sends nothing");
        int fd = RawConnect(running.Port());
        Echo(good, Pattern(20000, 6));
        EXPECT_TRUE(RawSeesClose(fd, 5));
        ::close(fd);
    }
    {
        SCOPED_TRACE("300 connections at once");
        std::vector<int> fds;
        for (int i = 0; i < 300; ++i)
            fds.push_back(RawConnect(running.Port()));
        Echo(good, Pattern(20000, 7));
        int closed = 0;
        for (int fd : fds) {
            if (fd >= 0 && RawSeesClose(fd, 5))
                ++closed;
            ::close(fd);
        }
        EXPECT_EQ(closed, 300);
        Echo(good, Pattern(10, 8));
    }
    good->Release();
}

TEST_F(Servers, AStrangerOnTheSecondSocketsPortIsClosed)
{
    RunningServer running;
    int first = RawConnect(running.Port());
    uint32_t id = TwoSocketId();
    ASSERT_TRUE(RawWrite(first, &id, 4));
    uint32_t answer = 0;
    char portText[40] = {};
    ASSERT_TRUE(RawRead(first, &answer, 4));
    EXPECT_EQ(answer, TwoSocketId());
    ASSERT_TRUE(RawRead(first, portText, sizeof portText));
    int secondPort = std::atoi(portText);
    ASSERT_GT(secondPort, 0);

    // The stranger comes from another loopback address than the first socket.
    int stranger = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(secondPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stranger, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    RawWrite(stranger, &id, 4);
    EXPECT_TRUE(RawSeesClose(stranger));
    ::close(stranger);

    int second = RawConnect(secondPort);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(RawWrite(second, &id, 4));
    // A 10-byte job on the first socket comes back on the second one.
    PacketHeader header;
    header.kind = OdPACKET_KIND_FIXED;
    header.id = 3;
    header.totalSize = 10;
    header.sequence = 1;
    std::vector<unsigned char> packet(1400, 0);
    EncodePacketHeader(header, packet.data());
    auto data = Pattern(10);
    std::copy(data.begin(), data.end(), packet.begin() + 24);
    ASSERT_TRUE(RawWrite(first, packet.data(), packet.size()));
    std::vector<unsigned char> echo(1400);
    ASSERT_TRUE(RawRead(second, echo.data(), echo.size()));
    PacketHeader back;
    ASSERT_EQ(DecodePacketHeader(echo.data(), back), 24);
    EXPECT_EQ(back.id, 3u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), echo.begin() + 24));
    ::close(first);
    ::close(second);
}

TEST_F(Servers, TheSuperuserLineListsAdjustsAndShutsDownForTheOwner)
{
    RunningServer running;
    Communication* client = nullptr;
    ASSERT_EQ(Communication::Connect("127.0.0.1", running.PortText().c_str(), "tcp", &client), 0);
    Echo(client, Pattern(10));
    struct stat info{};
    ASSERT_EQ(::stat(running.server->SuperuserPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    SuperuserClient su(running.server->SuperuserPath());
    ASSERT_GE(su.fd, 0);
    std::vector<std::string> lines = su.List();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Info: Generic User State: active  Threads: 1/1"), std::string::npos);
    EXPECT_NE(lines[1].find("Info: Superuser"), std::string::npos);

    ASSERT_TRUE(su.Request("259"));
    std::vector<unsigned char> record;
    ASSERT_TRUE(su.Reply(record));
    EXPECT_EQ(Word(record, 56), 2u);
    EXPECT_EQ(Word(record, 60), 68u);
    EXPECT_STREQ(reinterpret_cast<char*>(record.data()) + 68, "Generic User");
    EXPECT_STREQ(reinterpret_cast<char*>(record.data()) + Word(record, 64), "tcp:127.0.0.1");
    uint32_t clientPid = Word(record, 4);
    ASSERT_TRUE(su.Reply(record));
    EXPECT_EQ(Word(record, 56), 2u);
    ASSERT_TRUE(su.Reply(record));
    EXPECT_EQ(Word(record, 56), 0u);

    // The request may come in pieces; it runs once all of it is there.
    unsigned char request[OdSU_RECORD_SIZE] = {};
    std::snprintf(reinterpret_cast<char*>(request), 4, "258");
    std::snprintf(reinterpret_cast<char*>(request) + 4, 8, "%u", clientPid);
    std::snprintf(reinterpret_cast<char*>(request) + 12, 8, "-300");
    ASSERT_TRUE(RawWrite(su.fd, request, 500));
    ASSERT_TRUE(RawWrite(su.fd, request + 500, sizeof request - 500));
    auto requested = [&] {
        running.server->EnterCS("test");
        OdProcess* p = *running.server->GetProcess(clientPid);
        int count = p ? p->RequestedThreadCount() : -1;
        running.server->LeaveCS("test");
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return requested() == 1; }));
    ASSERT_TRUE(su.Request("258", std::to_string(clientPid).c_str(), "300"));
    ASSERT_TRUE(WaitUntil([&] { return requested() == 255; }));

    ASSERT_TRUE(su.Request("256", "7", "0x80000"));
    ASSERT_TRUE(WaitUntil([&] { return running.console.Has("New debug level 0x80000"); }));
    EXPECT_EQ(GetDebugger()->level, 0x80000);
    GetDebugger()->level = 0;
    ASSERT_TRUE(su.Request("256", "1", "/etc/passwd"));
    ASSERT_TRUE(su.Reply(record));
    EXPECT_EQ(Word(record, 0), 0u);
    ASSERT_TRUE(su.Request("999"));
    ASSERT_TRUE(WaitUntil([&] { return running.console.Has("protocol error on superuser line"); }));

    ASSERT_TRUE(su.Request("4"));
    running.loop.join();
    EXPECT_TRUE(running.console.Has("Shutdown server."));
    EXPECT_TRUE(RawSeesClose(su.fd));
    client->Release();
}

TEST_F(Servers, ASuperuserLineEndsAnotherLineOrItself)
{
    RunningServer running;
    SuperuserClient first(running.server->SuperuserPath());
    SuperuserClient second(running.server->SuperuserPath());
    ASSERT_TRUE(WaitUntil([&] { return running.server->LiveRecords() == 2; }));
    ASSERT_EQ(first.List().size(), 2u);
    ASSERT_TRUE(first.Request("259"));
    std::vector<unsigned char> record;
    std::vector<uint32_t> pids;
    while (first.Reply(record) && Word(record, 56) == 2)
        pids.push_back(Word(record, 4));
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(running.console.Has("Superuser from local:uid "));
    // The first line is the one that listed first: ending the other leaves it open.
    uint32_t own = pids[0], other = pids[1];
    ASSERT_TRUE(first.Request("2", std::to_string(other).c_str()));
    EXPECT_TRUE(RawSeesClose(second.fd));
    ASSERT_TRUE(WaitUntil([&] { return running.server->LiveRecords() == 1; }));
    EXPECT_EQ(first.List().size(), 1u);
    ASSERT_TRUE(first.Request("2", std::to_string(own).c_str()));
    EXPECT_TRUE(RawSeesClose(first.fd));
    ASSERT_TRUE(WaitUntil([&] { return running.server->LiveRecords() == 0; }));
    OdCommInfo* infos = nullptr;
    ASSERT_EQ(running.server->GetCommInfos(&infos), 1);
    EXPECT_STREQ(infos[0].Text(0), "tcp");
    EXPECT_STREQ(infos[0].Text(3), "0");
    EXPECT_EQ(infos[0].Text(2), nullptr);
}

TEST_F(Servers, TheSuperuserLineRefusesAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    RunningServer running;
    // Even when the file lets everybody connect, the line checks who is calling.
    ASSERT_EQ(::chmod(running.server->SuperuserPath().c_str(), 0666), 0);
    std::string path = running.server->SuperuserPath();
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(0);  // refused at the door
        unsigned char request[OdSU_RECORD_SIZE] = {'1'};
        ssize_t ignored = ::send(fd, request, sizeof request, MSG_NOSIGNAL);
        (void)ignored;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            _exit(4);
        unsigned char reply[16];
        ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        _exit(n <= 0 ? 0 : 5);  // closed without a reply
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && waitpid(child, &status, WNOHANG) != child)
        poll(nullptr, 0, 10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(running.server->LiveRecords(), 0);
}

TEST_F(Servers, ProcessTableCountsAndPids)
{
    RunningServer running;
    OdServer& server = *running.server;
    server.EnterCS("test");
    OdProcess* record = server.FindNewSlot(nullptr, 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(server.FindNewSlot(nullptr, 0), nullptr);  // a client needs a channel
    EXPECT_TRUE(running.console.Has("ODAX Server : Internal error."));
    struct Case {
        int start;
        int16_t delta;
        int expected;
    };
    const Case cases[] = {{4, -300, 1}, {4, 300, 255}, {4, -4, 0}, {1, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        record->requestedThreads = static_cast<uint8_t>(c.start);
        EXPECT_EQ(record->AdjustThreadCount(c.delta), c.expected);
    }
    record->requestedThreads = 3;
    record->plannedThreads = 1;
    EXPECT_EQ(record->HowToAdjustThreadCount(), 1);
    EXPECT_EQ(record->HowToAdjustThreadCount(), 1);
    EXPECT_EQ(record->HowToAdjustThreadCount(), 0);
    record->requestedThreads = 2;
    EXPECT_EQ(record->HowToAdjustThreadCount(), -1);

    // PIDs are never reused, also when no slot was free.
    uint32_t first = record->pid;
    std::vector<OdProcess*> records{record};
    while (OdProcess* more = server.FindNewSlot(nullptr, 2))
        records.push_back(more);
    EXPECT_EQ(records.size(), static_cast<size_t>(OdSERVER_PROCESS_SLOTS));
    EXPECT_TRUE(running.console.Has("ODAX Server : Out of process slots."));
    server.KillProcess(first);
    OdProcess* again = server.FindNewSlot(nullptr, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_GT(again->pid, records.back()->pid + 1);
    EXPECT_EQ(*server.GetProcess(first), nullptr);
    server.KillProcess(first);  // nothing left to change
    server.CloseCommunication(first);
    server.LeaveCS("test");
    server.KillAllProcesses();
    EXPECT_EQ(server.LiveRecords(), 0);
}

// A stop ends the handshakes still running before it tells the records to go: a handshake that
// finished afterwards would make a record nobody tells, and the stop would wait for its client.
// The server holds one client's handshake until the server closes, and its other client's
// record notes, when the stop ends its line, whether that handshake had seen the close.
TEST_F(Servers, AStopEndsTheRunningHandshakesBeforeTheRecordsAreToldToGo)
{
    static std::atomic<int> held{0};               // 1: a handshake is held
    static std::atomic<int> sawClose{-1};          // the held handshake saw the close: 1, else 0
    static std::atomic<int> sawCloseAtTheKill{-1};  // its value when the record's line ended
    static std::atomic<int> records{0};
    held = 0;
    sawClose = -1;
    sawCloseAtTheKill = -1;
    records = 0;
    // A record whose thread waits for its line to end, notes the handshake's state, and ends it.
    class NotingProcess : public OdProcess {
    public:
        NotingProcess(Communication* c, OdServer* s, uint32_t id) : OdProcess(c, s, id)
        {
            if (!channel)
                return;
            IncThreadCount();
            std::thread([this] {
                OwnedJob job;
                while (channel->Receive(&job.job, 1) == 0) {
                }
                sawCloseAtTheKill = sawClose.load();
                OdServer* owner = server;
                owner->KillProcess(pid);  // the record is gone after this
            }).detach();
            records.fetch_add(1);
            records.notify_all();
        }
    };
    class HoldingServer : public OdServer {
    public:
        using OdServer::OdServer;
        OdProcess* MakeNewProcess(Communication* channel, uint32_t pid) override
        {
            return new NotingProcess(channel, this, pid);
        }
        bool OnHandshake(Connection* connection, void* tag) override
        {
            if (holdNext.exchange(false)) {
                held = 1;
                held.notify_all();
                // Bounded only as a safety net: the close comes, before the stop or after it.
                sawClose = WaitUnlessClosing(60000) ? 1 : 0;
            }
            return OdServer::OnHandshake(connection, tag);
        }
        std::atomic<bool> holdNext{false};
    };
    CaptureConsole console;
    const auto directory = std::filesystem::temp_directory_path() /
                           ("odnet-test-handshakes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    {
        HoldingServer server("0", &console, directory.c_str());
        std::thread loop([&] { server.Run(); });
        int port = 0;
        for (int i = 0; i < server.SocketCount(); ++i) {
            auto* s = static_cast<WINSocket*>(server.SocketAt(i));
            if (!s->IsLocal())
                port = ntohs(s->partner->sin_port);
        }
        ASSERT_GT(port, 0);
        Communication* client = nullptr;
        ASSERT_EQ(Communication::Connect("127.0.0.1", std::to_string(port).c_str(), "tcp", &client),
                  0);
        for (int n; (n = records.load()) == 0;)
            records.wait(n);
        // The second client's handshake is held once its identifier is in.
        server.holdNext = true;
        int late = RawConnect(port);
        uint32_t id = OneSocketId();
        ASSERT_TRUE(RawWrite(late, &id, 4));
        for (int h; (h = held.load()) == 0;)
            held.wait(h);
        server.ShutDown();
        loop.join();
        EXPECT_EQ(sawCloseAtTheKill.load(), 1) << "the records were told to go first";
        EXPECT_EQ(records.load(), 1) << "the held handshake made no record";
        ::close(late);
        client->Release();
    }
    EXPECT_EQ(sawClose.load(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

TEST_F(Servers, ShutdownAsACommandOfACallerWithoutARecordStopsTheServer)
{
    RunningServer running;
    EXPECT_EQ(running.server->Command("reboot", 999999), -1);
    EXPECT_EQ(running.server->Command("shutdown", 999999), 0);
    running.loop.join();
    EXPECT_GT(running.server->StopCounter(), 0);
}

TEST_F(Servers, AServerThatCannotListenEndsRunAtOnce)
{
    Connection* taken = nullptr;
    ASSERT_EQ(Connection::Listen("", "tcp", &taken), 0);
    std::string port = std::to_string(PortOf(taken));
    OdMessageBoxHook previousHook = OdSetMessageBoxHook([](const char*, const char*, unsigned) { return 1; });
    CaptureConsole console;
    {
        OdServer server(port.c_str(), &console, std::filesystem::temp_directory_path().c_str());
        EXPECT_EQ(server.StopCounter(), 1);
        const auto start = std::chrono::steady_clock::now();
        server.Run();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    OdSetMessageBoxHook(previousHook);
    Connection::FreeConnection(&taken);
}

TEST_F(Servers, AFullSocketTableRefusesTheChannel)
{
    CaptureConsole console;
    Server server(&console);
    std::vector<std::unique_ptr<WINSocket>> sockets;
    for (int i = 0; i < Server::SocketTableSize; ++i) {
        sockets.push_back(std::make_unique<WINSocket>());
        ASSERT_EQ(server.InsertSocket(sockets.back().get()), 1);
    }
    WINSocket extra;
    EXPECT_EQ(server.InsertSocket(&extra), 0);
    Connection connection;
    connection.readSocket = connection.writeSocket = &extra;
    Communication channel;
    channel.connection = &connection;
    EXPECT_EQ(server.InsertCommunication(&channel), 0);
    EXPECT_EQ(server.SocketCount(), Server::SocketTableSize);
    EXPECT_EQ(server.RemoveSocket(&extra), 0);
    for (auto& socket : sockets)
        EXPECT_EQ(server.RemoveSocket(socket.get()), 1);
    EXPECT_EQ(server.SocketCount(), 0);
    EXPECT_EQ(server.SocketAt(0), nullptr);
    connection.readSocket = connection.writeSocket = nullptr;
    EXPECT_EQ(server.DoDisconnect(&channel), 1);  // not in the list: nothing changes
}

TEST_F(Servers, ConnectionsPerHostAndThreadsPerClientFollowTheirLimits)
{
    OdNetLimits limits;
    limits.maxConnectionsPerHost = 2;
    limits.maxThreadsPerClient = 16;
    OdNetSetLimits(limits);
    RunningServer running;
    std::string port = running.PortText();
    Communication* first = nullptr;
    Communication* second = nullptr;
    Communication* third = nullptr;
    ASSERT_EQ(Communication::Connect("127.0.0.1", port.c_str(), "tcp", &first), 0);
    Echo(first, Pattern(10));
    ASSERT_EQ(Communication::Connect("127.0.0.1", port.c_str(), "tcp", &second), 0);
    Echo(second, Pattern(10));
    EXPECT_EQ(Communication::Connect("127.0.0.1", port.c_str(), "tcp", &third),
              OdCOMM_ERR_LINK_BROKEN);
    EXPECT_EQ(third, nullptr);

    running.server->EnterCS("test");
    OdProcess* record = nullptr;
    for (OdProcess* p : running.server->slots)
        record = p ? p : record;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->AdjustThreadCount(300), 16);
    running.server->LeaveCS("test");

    // A client that leaves makes room for the next one.
    first->Release();
    // Its record goes first and its connection a moment later; until then a new one is refused.
    ASSERT_TRUE(WaitUntil(
        [&] { return Communication::Connect("127.0.0.1", port.c_str(), "tcp", &third) == 0; }));
    Echo(third, Pattern(10));
    second->Release();
    third->Release();
}

namespace {

// A channel that records each call of HandleNetworkInput and answers from a script.
class ScriptedChannel : public Communication {
public:
    ScriptedChannel(std::vector<std::string>* log, std::string name, std::vector<int> answers)
        : log(log), name(std::move(name)), answers(std::move(answers)) {}
    int HandleNetworkInput() override
    {
        log->push_back(name);
        int answer = next < answers.size() ? answers[next] : 0;
        ++next;
        return answer;
    }

private:
    std::vector<std::string>* log;
    std::string name;
    std::vector<int> answers;
    size_t next = 0;
};

// One end of a socket pair as a socket of the table, made readable by a byte from the other end.
struct ReadySocket {
    WINSocket socket;
    int other = -1;
    ReadySocket()
    {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        socket.AdoptLocal(ends[0]);
        other = ends[1];
        ::send(other, "x", 1, MSG_NOSIGNAL);
    }
    ~ReadySocket() { ::close(other); }
};

}  // namespace

TEST_F(Servers, ReadySocketsAreServedTheLaterFirstAndAgainWhileTheyAnswerOne)
{
    CaptureConsole console;
    Server server(&console);
    std::vector<std::string> log;
    ScriptedChannel first(&log, "first", {1, 1, 0});
    ScriptedChannel second(&log, "second", {0});
    ReadySocket a, b;
    a.socket.owner = &first;
    b.socket.owner = &second;
    ASSERT_EQ(server.InsertSocket(&a.socket), 1);
    ASSERT_EQ(server.InsertSocket(&b.socket), 1);
    EXPECT_EQ(server.ForceActiveCommunication(1), 0);
    const std::vector<std::string> expected = {"second", "first", "first", "first"};
    EXPECT_EQ(log, expected);
    server.RemoveSocket(&a.socket);
    server.RemoveSocket(&b.socket);
    EXPECT_EQ(server.SocketCount(), 0);
    log.clear();
    EXPECT_EQ(server.ForceActiveCommunication(0), OdCOMM_ERR_TIMEOUT);
    EXPECT_TRUE(log.empty());
}

TEST_F(Servers, AListenerOnAnUnknownServiceLeavesNothingBehind)
{
    CaptureConsole console;
    Server server(&console);
    EXPECT_EQ(server.DoListen("odaxx", "tcp", nullptr, 0), OdCOMM_ERR_SERVICE);
    EXPECT_EQ(server.DoListen("", "ipx", nullptr, 0), OdCOMM_ERR_PROTOCOL);
    EXPECT_EQ(server.SocketCount(), 0);
    EXPECT_TRUE(server.listeners->IsEmpty());
    int tag = 0;
    ASSERT_EQ(server.DoListen("", "tcp", &tag, 0), 0);
    EXPECT_EQ(server.SocketCount(), 1);
    EXPECT_EQ(server.DoShutdownListeners(), 1);
}
