// A real odserver for the tests: started in a directory of the test's own with a configuration,
// on a port the system picks; its console lines are collected, console commands go to its
// standard input, and it is shut down in order (or killed when a test leaves it running).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef ODREMOTE_ODSERVER
#error "the tests need the path of odserver"
#endif

inline const char* OdServerProgram() { return ODREMOTE_ODSERVER; }

// The server's configuration in dir (0600, as the server wants it): native authentication, no
// indexes made unasked, the databases in dir/dbs (made here); extra lines go to the top level.
// Its path.
inline std::filesystem::path WriteServerConfig(const std::filesystem::path& dir,
                                               const std::string& extra = "") {
    std::filesystem::create_directories(dir / "dbs");
    const std::filesystem::path config = dir / "odax.cfg";
    std::ofstream(config) << "enableNativeAuth = 1\n"
                          << "createAllIndexes = 0\n"
                          << "defaultDatabasePath = " << (dir / "dbs").string() << "\n"
                          << extra;
    std::filesystem::permissions(config, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    return config;
}

// Runs odserver with arguments; standard input text, the exit status and what it printed.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Starts odserver with its standard input and output (and, asked for, its errors) on pipes:
// the child, with the writing end of its input in *input and the reading end of its output in
// *output; -1 when nothing started.
inline pid_t SpawnOdServer(const std::vector<std::string>& arguments, bool withErrors, int* input,
                           int* output) {
    int in[2], out[2];
    if (pipe(in) != 0) return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (withErrors) dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(OdServerProgram()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    *input = in[1];
    *output = out[0];
    return child;
}

inline ToolRun RunOdServerTool(const std::vector<std::string>& arguments, const std::string& input) {
    ToolRun run;
    int in[2], out[2];
    const pid_t child = SpawnOdServer(arguments, true, &in[1], &out[0]);
    if (child < 0) return run;
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class OdServerProcess {
public:
    ~OdServerProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (reader.joinable()) reader.join();
        if (input >= 0) close(input);
    }

    // Starts odserver with the arguments and waits (bounded) for its port line. The port, or
    // 0 when it did not come up.
    int Start(const std::vector<std::string>& arguments) {
        int output = -1;
        pid = SpawnOdServer(arguments, false, &input, &output);
        if (pid < 0) return 0;
        reader = std::thread([this, output] {
            char buffer[4096];
            std::string partial;
            for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) {
                std::lock_guard<std::mutex> lock(mutex);
                partial.append(buffer, n);
                size_t end;
                while ((end = partial.find('\n')) != std::string::npos) {
                    lines.push_back(partial.substr(0, end));
                    partial.erase(0, end + 1);
                }
                changed.notify_all();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!partial.empty()) lines.push_back(partial);
            ended = true;
            changed.notify_all();
            close(output);
        });
        std::string line;
        if (!WaitFor("Listening on ", line)) return 0;
        const size_t at = line.find(" port ");
        return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 6);
    }

    // Waits (at most 30 s) until a line containing text has come; the line.
    bool WaitFor(const std::string& text, std::string& found, size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex);
        const bool seen = changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].find(text) != std::string::npos) {
                    found = lines[i];
                    return true;
                }
            return ended;
        });
        return seen && !found.empty();
    }
    bool WaitFor(const std::string& text) {
        std::string ignored;
        return WaitFor(text, ignored);
    }
    size_t LineCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    void Command(const std::string& text) {
        const std::string line = text + "\n";
        if (write(input, line.data(), line.size()) < 0) {
        }
    }

    // Asks the server to stop and waits for it: its exit status.
    int Stop(int signal = SIGTERM) {
        if (pid <= 0) return -1;
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        if (reader.joinable()) reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;

private:
    int input = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;
};
