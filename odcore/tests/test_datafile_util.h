// Helpers of the data-file and lock-file tests: a configuration installed for one test, and a
// child process driven through pipes (every wait is bounded).
#pragma once

#include <odcore/odconfigstore.h>

#include <odbasics/odconfig.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

class ScopedConfig {
public:
    ScopedConfig() : previous(DefaultConfig()) { DefaultConfig(&config); }
    ~ScopedConfig() { DefaultConfig(previous); }
    void Set(const char* key, const char* value) { config.Set(OdString(key), OdString(value)); }

    OdConfigStore config;

private:
    OdConfig* previous;
};

// Waits up to the bound for one byte on the descriptor; the byte, or -1.
inline int ReadByte(int fd, int milliseconds = 20000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) != 1) return -1;
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : -1;
}

inline void WriteByte(int fd, char c) { (void)!::write(fd, &c, 1); }

// A child process running body(toParent, fromParent); its result is the exit status.
class Child {
public:
    explicit Child(const std::function<int(int, int)>& body) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(body(up[1], down[0]));
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild = up[0];
        toChild = down[1];
    }
    ~Child() {
        if (pid > 0) Wait();
        if (fromChild >= 0) ::close(fromChild);
        if (toChild >= 0) ::close(toChild);
    }
    // The exit status; the child has signalled its end on the pipe (or closed it) first.
    int Wait() {
        if (pid <= 0) return -1;
        ReadByte(fromChild);  // end of the pipe: the child is gone
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    int fromChild = -1;
    int toChild = -1;
};
