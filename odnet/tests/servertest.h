// Helpers of the server tests: a console that records its lines, an echo server whose client
// records serve their channel with a worker thread, a runner of the server's main loop and a
// client of the superuser line.
#pragma once

#include "nettest.h"

#include <odnet/odserver.h>

#include <odsys/smp_io.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <sys/un.h>

namespace nettest {

class CaptureConsole : public smp_io {
public:
    smp_io& operator<<(const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        buffer += text ? text : "";
        return *this;
    }
    smp_io& operator<<(int value) override { return *this << std::to_string(value).c_str(); }
    smp_io& operator<<(long value) override { return *this << std::to_string(value).c_str(); }
    smp_io& operator<<(unsigned long value) override
    {
        return *this << std::to_string(value).c_str();
    }
    smp_io& operator<<(unsigned int value) override
    {
        return *this << std::to_string(value).c_str();
    }
    int Print(const char* text, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        buffer.append(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
        return length;
    }
    smp_io& flush() override { return *this; }
    using smp_io::operator<<;

    std::string Text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return buffer;
    }
    bool Has(const std::string& part) { return Text().find(part) != std::string::npos; }

private:
    std::mutex mutex;
    std::string buffer;
};

// A client record that echoes every job back on its channel, on a worker thread of its own; the
// worker ends the record when the link breaks.
class EchoProcess : public OdProcess {
public:
    EchoProcess(Communication* c, OdServer* s, uint32_t id) : OdProcess(c, s, id)
    {
        if (!channel)
            return;  // an internal record: nothing to serve
        IncThreadCount();
        std::thread([this] { Serve(); }).detach();
    }

private:
    void Serve()
    {
        for (;;) {
            OwnedJob job;
            if (channel->Receive(&job.job, 1) != 0)
                break;
            CommJob* reply = new CommJob(nullptr, job.job.TakeData());
            reply->id = job.job.id;
            reply->subId = job.job.subId;
            if (channel->Send(reply, 0) != 0)
                break;
        }
        OdServer* owner = server;
        uint32_t own = pid;
        owner->KillProcess(own);  // the record is gone after this
    }
};

class EchoServer : public OdServer {
public:
    EchoServer(const char* service, smp_io* console, const char* directory)
        : OdServer(service, console, directory) {}
    OdProcess* MakeNewProcess(Communication* channel, uint32_t pid) override
    {
        return new EchoProcess(channel, this, pid);
    }
};

// Runs an echo server on port 0 in its own temporary directory, its main loop on a thread.
class RunningServer {
public:
    explicit RunningServer(const char* service = "0")
    {
        directory = std::filesystem::temp_directory_path() /
                    ("odnet-test-" + std::to_string(::getpid()) + "-" + std::to_string(++Count()));
        std::filesystem::create_directories(directory);
        server = std::make_unique<EchoServer>(service, &console, directory.c_str());
        loop = std::thread([this] { server->Run(); });
    }
    ~RunningServer() { Stop(); }

    void Stop()
    {
        if (!server)
            return;
        server->ShutDown();
        if (loop.joinable())
            loop.join();
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    int Port()
    {
        Socket* listening = server->SocketAt(0);
        for (int i = 0; i < server->SocketCount(); ++i) {
            WINSocket* s = static_cast<WINSocket*>(server->SocketAt(i));
            if (!s->IsLocal())
                listening = s;
        }
        return ntohs(listening->partner->sin_port);
    }
    std::string PortText() { return std::to_string(Port()); }

    CaptureConsole console;
    std::filesystem::path directory;
    std::unique_ptr<EchoServer> server;
    std::thread loop;

private:
    static int& Count()
    {
        static int count = 0;
        return count;
    }
};

// A client of the superuser line speaking the 1,024-byte records by hand.
class SuperuserClient {
public:
    explicit SuperuserClient(const std::string& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~SuperuserClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool Request(const char* code, const char* first = "", const char* second = "")
    {
        unsigned char record[OdSU_RECORD_SIZE] = {};
        std::snprintf(reinterpret_cast<char*>(record), 4, "%s", code);
        std::snprintf(reinterpret_cast<char*>(record) + 4, 8, "%s", first);
        std::snprintf(reinterpret_cast<char*>(record) + 12, 1000, "%s", second);
        return RawWrite(fd, record, sizeof record);
    }
    bool Reply(std::vector<unsigned char>& record)
    {
        record.assign(OdSU_RECORD_SIZE, 0);
        return RawRead(fd, record.data(), record.size());
    }
    // The text lines of command 1 up to its end record.
    std::vector<std::string> List()
    {
        std::vector<std::string> lines;
        if (!Request("1"))
            return lines;
        std::vector<unsigned char> record;
        while (Reply(record)) {
            if (std::strcmp(reinterpret_cast<char*>(record.data()), "64") == 0)
                break;
            lines.emplace_back(reinterpret_cast<char*>(record.data()) + 4);
        }
        return lines;
    }

    int fd = -1;
};

inline uint32_t Word(const std::vector<unsigned char>& record, int offset)
{
    uint32_t value;
    std::memcpy(&value, record.data() + offset, 4);
    return N2H(value);
}

}  // namespace nettest
