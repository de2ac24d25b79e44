// odserver: the database server program, and the keeping of its accounts and its control.
//
//   odserver [-c CONFIG] [-s SERVICE] [-l ADDRESS]
//       Serves databases to clients on SERVICE ("odax", port 6001 unless the services file lists
//       it). Listens on 127.0.0.1 unless -l names another address, which needs the TLS
//       certificate and key of [servers/odserver] (tlsCertificate, tlsPrivateKey). Console lines
//       go to standard output; lines typed on standard input are console commands ("help").
//       SIGINT and SIGTERM shut the server down in order.
//   odserver [-c CONFIG] user add NAME [--admin] | user remove NAME | user list
//       Keeps the accounts of "odserver.users" in the server's directory. The password is read
//       from the terminal without echo, or as one line of standard input; never from arguments.
//   odserver [-c CONFIG] [-s SERVICE] ctl list | kill PID | shutdown | command TEXT
//       Talks to the running server over its superuser line.
//
// The server's directory is the directory of CONFIG, else the working directory.
#include <odremote/odmainserver.h>
#include <odremote/odsrvauth.h>

#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <odbasics/odstream.h>
#include <odnet/connection.h>
#include <odnet/netdefs.h>
#include <odnet/odserver.h>
#include <odnet/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kUsage =
    "usage: odserver [-c CONFIG] [-s SERVICE] [-l ADDRESS]\n"
    "       odserver [-c CONFIG] user add NAME [--admin] | user remove NAME | user list\n"
    "       odserver [-c CONFIG] [-s SERVICE] ctl list | kill PID | shutdown | command TEXT\n";

struct Options {
    std::string config;
    std::string service = "odax";
    std::string address;
    std::vector<std::string> rest;
};

// Console lines to standard output, one write per line.
class StdoutConsole : public _OdServCons {
public:
    void write(const char* text) override {
        if (text) std::fputs(text, stdout);
    }
    void terminateLine() override { std::fputc('\n', stdout); }
    void flush() override { std::fflush(stdout); }
};

std::string ServerDirectory(const Options& options) {
    std::error_code ignored;
    if (options.config.empty()) return std::filesystem::current_path(ignored).string();
    std::filesystem::path config = std::filesystem::absolute(options.config, ignored);
    return config.parent_path().string();
}

bool IsLoopback(const std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) == 1)
        return (ntohl(parsed.s_addr) >> 24) == 127;
    return address == "localhost";
}


// ---- the server ----------------------------------------------------------------------------------

std::atomic<odremote::OdMainServer*> running{nullptr};
std::atomic<bool> stopAsked{false};
int signalPipe[2] = {-1, -1};

// SIGINT and SIGTERM only write their number into a pipe; a thread of the program reads it and
// asks the server to shut down. (A thread that the runtime made before main may be the one a
// signal reaches, so the signals are caught, not only waited for.)
void OnSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    if (write(signalPipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

// Reads the signals until the byte 0 says the program ends.
void SignalWaiter() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(signalPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        stopAsked.store(true);
        if (odremote::OdMainServer* server = running.load()) server->ShutDown();
    }
}

// Console commands from standard input, until it ends or the server stops.
void ConsoleReader(int wakeDescriptor) {
    std::string line;
    char buffer[512];
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) return;
        line.append(buffer, static_cast<size_t>(count));
        size_t end;
        while ((end = line.find('\n')) != std::string::npos) {
            std::string command = line.substr(0, end);
            line.erase(0, end + 1);
            if (!command.empty() && command.back() == '\r') command.pop_back();
            if (command.empty()) continue;
            if (odremote::OdMainServer* server = running.load()) server->Command(command.c_str(), 0);
        }
        // A line without an end that fills no screen is kept; a longer one is no command.
        if (line.size() > 4096) line.clear();
    }
}

int RunServer(const Options& options) {
    const std::string address = options.address.empty() ? "127.0.0.1" : options.address;

    OdParameterList parameters;
    if (!options.config.empty())
        parameters.Append(OdString("ConfigFile"), OdString(options.config.c_str()), 0);
    parameters.Append(OdString("iAmOdaxObjectServer"), OdString("1"), 0);
    if (InitODAX(OdTHREAD_TRANSACTIONS, parameters, 0) < 1) {
        std::fprintf(stderr, "odserver: the database kernel does not start\n");
        return 1;
    }
    OdRoot* root = *OdRoot::RootCell();
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    const std::string directory = ServerDirectory(options);

    if (!IsLoopback(address) && OdServerTlsLoad(config, directory) != 0) {
        std::printf("TLS certificate and key required to listen on %s\n", address.c_str());
        std::fflush(stdout);
        DeinitODAX();
        return 1;
    }
    OdNetSetListenAddress(address.c_str());
    if (pipe(signalPipe) != 0) {
        std::fprintf(stderr, "odserver: no pipe for the signals\n");
        DeinitODAX();
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::thread waiter(SignalWaiter);

    StdoutConsole sink;
    OdServCons console(&sink);
    OdInitFunc(1);
    int wake[2] = {-1, -1};
    if (pipe(wake) != 0) wake[0] = wake[1] = -1;

    auto* server = new odremote::OdMainServer(OdString(options.service.c_str()), nullptr, &console, config,
                                    directory.c_str());
    std::printf("Listening on %s port %d.\n", address.c_str(), server->ListeningPort());
    std::fflush(stdout);
    running.store(server);
    // A signal that came while the server was being made is not lost.
    if (stopAsked.load()) server->ShutDown();
    std::thread reader;
    if (wake[0] >= 0) reader = std::thread(ConsoleReader, wake[0]);

    server->Run();

    running.store(nullptr);
    if (wake[1] >= 0) {
        const char byte = 1;
        if (write(wake[1], &byte, 1) < 0) {
        }
    }
    if (reader.joinable()) reader.join();
    delete server;
    const unsigned char end = 0;
    if (write(signalPipe[1], &end, 1) < 0) {
    }
    waiter.join();
    if (wake[0] >= 0) close(wake[0]);
    if (wake[1] >= 0) close(wake[1]);
    OdInitFunc(0);
    DeinitODAX();
    std::printf("Server stopped.\n");
    std::fflush(stdout);
    return 0;
}

// ---- the superuser line ------------------------------------------------------------------------

int OpenControlLine(const Options& options) {
    const std::string path =
        (std::filesystem::path(ServerDirectory(options)) / ("_" + options.service)).string();
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    if (path.size() >= sizeof peer.sun_path) return -1;
    std::memcpy(peer.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int Control(const Options& options) {
    const std::vector<std::string>& a = options.rest;
    if (a.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    unsigned char request[OdSU_RECORD_SIZE] = {};
    const std::string& what = a[1];
    bool listing = false;
    if (what == "list" && a.size() == 2) {
        std::memcpy(request, "1", 2);
        listing = true;
    } else if (what == "kill" && a.size() == 3) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(a[2].c_str(), &end, 10);
        if (!end || *end || a[2].empty() || a[2].size() > 7) {
            std::fprintf(stderr, "odserver: not a process id: %s\n", a[2].c_str());
            return 2;
        }
        std::memcpy(request, "2", 2);
        std::snprintf(reinterpret_cast<char*>(request) + 4, 8, "%lu", pid);
    } else if (what == "shutdown" && a.size() == 2) {
        std::memcpy(request, "4", 2);
    } else if (what == "command" && a.size() >= 3) {
        std::string text = a[2];
        for (size_t i = 3; i < a.size(); ++i) text += " " + a[i];
        if (text.size() >= OdSU_RECORD_SIZE - 4) {
            std::fprintf(stderr, "odserver: the command is too long\n");
            return 2;
        }
        std::memcpy(request, "512", 4);
        std::memcpy(request + 4, text.c_str(), text.size() + 1);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int fd = OpenControlLine(options);
    if (fd < 0) {
        std::fprintf(stderr, "odserver: no server answers on service %s\n",
                     options.service.c_str());
        return 1;
    }
    int result = 0;
    if (!WriteAll(fd, request, sizeof request)) {
        result = 1;
    } else if (listing) {
        unsigned char reply[OdSU_RECORD_SIZE];
        for (;;) {
            if (!ReadAll(fd, reply, sizeof reply)) {
                result = 1;
                break;
            }
            reply[OdSU_RECORD_SIZE - 1] = 0;
            if (std::strcmp(reinterpret_cast<char*>(reply), "32") != 0) break;
            std::printf("%s\n", reinterpret_cast<char*>(reply) + 4);
        }
    }
    if (!listing && what != "shutdown") {
        // The line ends in order: the server closes it after the request.
        unsigned char bye[OdSU_RECORD_SIZE] = {};
        std::memcpy(bye, "8", 2);
        WriteAll(fd, bye, sizeof bye);
    }
    close(fd);
    return result;
}

// ---- accounts -------------------------------------------------------------------------------------

// The password: from the terminal without echo, else one line of standard input.
bool ReadPassword(std::string& password) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    password.clear();
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        password.push_back(c);
        if (password.size() > 1024) break;
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return (ended || !password.empty()) && password.size() <= 1024;
}

int Users(const Options& options) {
    const std::vector<std::string>& a = options.rest;
    const std::string directory = ServerDirectory(options);
    if (a.size() == 2 && a[1] == "list") {
        std::vector<std::string> lines;
        const int r = OdServerUserList(directory, lines);
        if (r != 0) {
            std::fprintf(stderr, "odserver: the accounts cannot be read (%d)\n", r);
            return 1;
        }
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return 0;
    }
    if (a.size() == 3 && a[1] == "remove") {
        const int r = OdServerUserRemove(directory, a[2]);
        if (r != 0) {
            std::fprintf(stderr, "odserver: %s cannot be removed (%d)\n", a[2].c_str(), r);
            return 1;
        }
        return 0;
    }
    if ((a.size() == 3 || a.size() == 4) && a[1] == "add") {
        bool admin = false;
        if (a.size() == 4) {
            if (a[3] != "--admin") {
                std::fputs(kUsage, stderr);
                return 2;
            }
            admin = true;
        }
        std::string password;
        if (!ReadPassword(password)) {
            std::fprintf(stderr, "odserver: no password given\n");
            return 1;
        }
        const int r = OdServerUserAdd(directory, a[2], password, admin);
        std::fill(password.begin(), password.end(), '\0');
        if (r != 0) {
            std::fprintf(stderr, "odserver: %s cannot be added (%d)\n", a[2].c_str(), r);
            return 1;
        }
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options.rest.empty() && (arg == "-c" || arg == "-s" || arg == "-l")) {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            const std::string value = argv[++i];
            if (arg == "-c") options.config = value;
            if (arg == "-s") options.service = value;
            if (arg == "-l") options.address = value;
        } else if (options.rest.empty() && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            options.rest.push_back(arg);
        }
    }
    if (options.service.empty() || options.service.size() > 60) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.rest.empty()) return RunServer(options);
    if (options.rest[0] == "ctl") return Control(options);
    if (options.rest[0] == "user") return Users(options);
    std::fputs(kUsage, stderr);
    return 2;
}
