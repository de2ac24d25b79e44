#pragma once
// Helpers of the odsys tests: a temporary directory, capture of the standard output, of the
// debug sink and of the console, a worker thread driven by tasks, bounded waits, a message-box
// recorder, and odsys set-up for one test.

#include <gtest/gtest.h>

#include <odbasics/odmsgbox.h>
#include <odbasics/odstream.h>
#include <odsys/odsysctx.h>
#include <odsys/smp_io.h>

#include <atomic>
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

// Spins (yielding) until the predicate holds or the bound passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = 10000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Records every message box and answers with a set answer; an optional action runs inside the
// box on the thread that shows it.
class BoxRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned int style;
    };

    BoxRecorder() : outer(Current())
    {
        previous = OdSetMessageBoxHook(&Hook);
        Current() = this;
    }
    ~BoxRecorder()
    {
        OdSetMessageBoxHook(previous);
        Current() = outer;
    }

    void SetAnswer(int a) { answer = a; }
    void OnBox(std::function<void(const std::string&)> f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        action = std::move(f);
    }
    std::vector<Box> Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return boxes;
    }
    size_t Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const Box& b : boxes)
            n += b.text == text;
        return n;
    }

private:
    static BoxRecorder*& Current()
    {
        static BoxRecorder* current = nullptr;
        return current;
    }
    static int Hook(const char* text, const char* caption, unsigned int style)
    {
        BoxRecorder* self = Current();
        if (!self)
            return OdIDOK;
        std::function<void(const std::string&)> f;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->boxes.push_back({text ? text : "", caption ? caption : "", style});
            f = self->action;
        }
        if (f)
            f(text ? text : "");
        return self->answer.load();
    }

    BoxRecorder* outer;
    OdMessageBoxHook previous;
    std::mutex mutex;
    std::vector<Box> boxes;
    std::function<void(const std::string&)> action;
    std::atomic<int> answer{OdIDOK};
};

// A console sink that keeps what is written.
class CaptureSink : public _smp_io {
public:
    void writeOutput(const char* text, int length) override
    {
        if (!text)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (length < 0)
            data += text;
        else
            data.append(text, static_cast<size_t>(length));
    }
    void flush() override {}
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return data;
    }

private:
    std::mutex mutex;
    std::string data;
};

// Puts a capture sink in place of the console's sink for a scope.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        ___OdExtendedContext(1);
        console = GetConsole();
        if (console)
            previous = console->SetImplementation(&sink);
    }
    ~ConsoleCapture()
    {
        if (console)
            console->SetImplementation(previous);
    }
    std::string Text() { return sink.Text(); }

private:
    CaptureSink sink;
    smp_io* console = nullptr;
    _smp_io* previous = nullptr;
};

}  // namespace odsystest
