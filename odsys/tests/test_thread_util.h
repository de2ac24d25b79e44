/*
 * Gives thread tests bounded waiting and scoped capture of message boxes and console output. The
 * recorder and the console capture install themselves in their constructors and put back what they
 * replaced in their destructors, so nested ones must end in reverse order of creation. A message
 * box reaches the recorder through a static hook, which finds the innermost recorder by a shared
 * static pointer. Boxes and console text may arrive from other threads while the test reads them,
 * so both are kept under a mutex and handed out as copies.
 */
#pragma once
// Helpers of the thread, lock and deadlock tests: bounded waits, a message-box recorder, a console
// capture sink and a temporary directory.

#include <gtest/gtest.h>

#include <odbasics/odmsgbox.h>
#include <odsys/odsysctx.h>
#include <odsys/smp_io.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace h8test {

using namespace std::chrono_literals;

// Spins (yielding) until the predicate holds or the bound passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = 10000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        // The predicate is tried before the clock, so a condition that already holds gives true
        // even with a bound of 0.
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
        // Nested recorders depend on both steps: the outer one gets its hook back and becomes the
        // current one again.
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
        // The action is copied under the lock but called after it is released, so it may itself
        // call Boxes, Count or OnBox; the mutex is not recursive. The box is stored first, so the
        // action already sees it counted.
        std::function<void(const std::string&)> f;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->boxes.push_back({text ? text : "", caption ? caption : "", style});
            f = self->action;
        }
        if (f)
            f(text ? text : "");
        // Read after the action has run, so an action that calls SetAnswer decides the answer to
        // this very box.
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
        // A negative length means zero-terminated text; otherwise exactly length bytes are taken,
        // zero bytes included.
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
    // As a member, the sink outlives the destructor's body, which takes it out of the console
    // first.
    CaptureSink sink;
    smp_io* console = nullptr;
    _smp_io* previous = nullptr;
};

class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "odsys-h8-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated
        // copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            throw std::runtime_error("mkdtemp failed");
        dir = buf.data();
    }
    ~TempDir()
    {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    const std::filesystem::path& Path() const { return dir; }

private:
    std::filesystem::path dir;
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace h8test
