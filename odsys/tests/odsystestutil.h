#pragma once
// Helpers of the odsys tests: a temporary directory, capture of the standard output and of the
// debug sink, a worker thread driven by tasks, and odsys set-up for one test.

#include <gtest/gtest.h>

#include <odbasics/odstream.h>
#include <odsys/odsysctx.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace odsystest {

using namespace std::chrono_literals;

// Bound of every wait for something that must happen, and the short bound after which something
// that must not happen is taken as not happening.
inline constexpr auto kLongWait = 10s;
inline constexpr auto kShortWait = 100ms;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "odsys-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes the current directory a given one for a scope.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDir() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Redirects file descriptor 1 into a temporary file for a scope. The test framework's own
// messages keep going to the real standard output through a stream of their own.
class StdoutCapture {
public:
    StdoutCapture() : file_(dir_.path() / "stdout.txt") {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        if (FILE* messages = ::fdopen(::dup(saved_), "w")) {
            previousStdout_ = stdout;
            stdout = messages;
        }
    }
    ~StdoutCapture() { Restore(); }
    // What reached the standard output so far.
    std::string Text() const { return ReadFile(file_); }
    void Restore() {
        if (saved_ >= 0) {
            if (previousStdout_) {
                std::fclose(stdout);
                stdout = previousStdout_;
                previousStdout_ = nullptr;
            }
            std::fflush(stdout);
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

private:
    TempDir dir_;
    std::filesystem::path file_;
    int saved_ = -1;
    FILE* previousStdout_ = nullptr;
};

// Collects what reaches the debug sink for a scope.
class DebugCapture {
public:
    DebugCapture() { OdSetDebugSink(&DebugCapture::Sink, this, &previous_, &previousContext_); }
    ~DebugCapture() { OdSetDebugSink(previous_, previousContext_, nullptr, nullptr); }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    std::string Joined() {
        std::string all;
        for (const std::string& text : Texts())
            all += text;
        return all;
    }

private:
    static void Sink(void* context, const char* text) {
        auto* self = static_cast<DebugCapture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->texts_.emplace_back(text);
    }
    std::mutex mutex_;
    std::vector<std::string> texts_;
    OdDebugSink previous_ = nullptr;
    void* previousContext_ = nullptr;
};

// odsys set up for the scope of one test.
class SysContext {
public:
    SysContext() { ___OdExtendedContext(1); }
    ~SysContext() { ___OdExtendedContext(0); }
};

// A thread that runs the tasks given to it in order; each Run returns a future of the task.
class Worker {
public:
    Worker() : thread_([this] { Loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    std::future<void> Run(std::function<void()> task) {
        auto packaged = std::make_shared<std::packaged_task<void()>>(std::move(task));
        std::future<void> done = packaged->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.emplace_back([packaged] { (*packaged)(); });
        }
        wake_.notify_all();
        return done;
    }
    // Runs a task and waits (bounded) for it; false when it did not finish in time.
    bool RunAndWait(std::function<void()> task) {
        return Run(std::move(task)).wait_for(kLongWait) == std::future_status::ready;
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

inline bool Ready(std::future<void>& f, std::chrono::milliseconds bound) {
    return f.wait_for(bound) == std::future_status::ready;
}

}  // namespace odsystest
