// Console and debugger streams of odsys: the console sink with its process-wide mode and
// per-thread buffers, the streams, their manipulators and the process-wide instances.

#include <odsys/smp_io.h>

#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>
#include <odbasics/odstream.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "odsysstreams.h"

namespace {

// Console mode before it has been read from the configuration.
constexpr int32_t ModeUnread = 0xF000;
// The mode is a set of bits, tested separately: 3 gives both standard output and the debugger
// echo, 2 the echo alone, and 0 turns writing and flushing off.
constexpr int32_t ModeStdout = 0x1;
constexpr int32_t ModeDebugEcho = 0x2;

const char* debugSection[] = {"debug", nullptr};

// Process-wide state of the console sinks. The mode is resolved once, under stateMutex; the
// handle and the echo switch are published before the mode.
std::mutex stateMutex;
std::atomic<int32_t> consoleMode{ModeUnread};
std::atomic<int> outputHandle{-1};
std::atomic<bool> debugEcho{false};
int instanceCount = 0;  // under stateMutex

// Slot of the per-thread buffers, allocated once.
pthread_key_t bufferSlot;
// Once set it stays set, even when the last sink resets the mode, so a later resolve reuses the
// key instead of creating a second one.
std::atomic<bool> slotAllocated{false};

// Owned by one thread through its slot and therefore used without a lock. The bytes from 0 to used
// are pending, and used never exceeds capacity.
struct __ThreadBuffer {
    char* data;
    int32_t capacity;
    int32_t used;
};

// Writes all bytes to the handle; a failed write is ignored.
void WriteAll(int handle, const char* data, size_t length)
{
    // write may take only part of the data: if 4 of 10 bytes go out, the loop continues at data +
    // 4 with 6 left.
    while (length > 0) {
        ssize_t n = ::write(handle, data, length);
        if (n < 0) {
            // A signal that interrupts the call before anything was written is no failure; the
            // same bytes are tried again.
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteBuffer(__ThreadBuffer* buffer)
{
    if (buffer->used > 0) {
        int handle = outputHandle.load();
        if (handle >= 0)
            WriteAll(handle, buffer->data, static_cast<size_t>(buffer->used));
        // Reset even when there is no handle or the write failed: the pending bytes are then
        // dropped, and the buffer has its full capacity again.
        buffer->used = 0;
    }
}

// Frees a thread's buffer; what it still holds is written out first, so that a thread's last
// lines are not lost when it ends without a flush.
void FreeBuffer(void* value)
{
    auto* buffer = static_cast<__ThreadBuffer*>(value);
    if (!buffer)
        return;
    WriteBuffer(buffer);
    delete[] buffer->data;
    delete buffer;
}

// Returns null while no slot exists or the calling thread has not attached; writeOutput then
// writes directly. The acquire pairs with the release in ResolveMode, so a thread that sees the
// flag also sees the key.
__ThreadBuffer* CurrentBuffer()
{
    if (!slotAllocated.load(std::memory_order_acquire))
        return nullptr;
    return static_cast<__ThreadBuffer*>(pthread_getspecific(bufferSlot));
}

// Reads the console mode on the first write or flush after start-up.
int32_t ResolveMode()
{
    int32_t mode = consoleMode.load(std::memory_order_acquire);
    if (mode != ModeUnread)
        return mode;
    std::lock_guard<std::mutex> lock(stateMutex);
    // Another thread may have resolved the mode while this one waited for the lock, so it is
    // checked again before the configuration is read.
    mode = consoleMode.load();
    if (mode != ModeUnread)
        return mode;
    mode = 0;
    if (OdConfig* config = DefaultConfig()) {
        if (config->Get("ODAXConsole", mode, debugSection) == OdERR_CONFIG_NOT_FOUND)
            mode = ModeStdout;
    }
    // A configured value equal to the unread marker would make each later call resolve again, so
    // it counts as 0.
    if (mode == ModeUnread)
        mode = 0;
    outputHandle.store(-1);
    if (mode & ModeStdout) {
        // The process's standard output; a process without one has nowhere to write to.
        if (::fcntl(STDOUT_FILENO, F_GETFD) != -1)
            outputHandle.store(STDOUT_FILENO);
        // The key's destructor is FreeBuffer, which runs when a thread ends with a buffer still in
        // its slot. If no key can be had, the flag stays false and output goes out unbuffered.
        if (!slotAllocated.load() && pthread_key_create(&bufferSlot, FreeBuffer) == 0)
            slotAllocated.store(true, std::memory_order_release);
    }
    debugEcho.store((mode & ModeDebugEcho) != 0);
    // Stored last: a thread that takes the early return above on this value must already find the
    // handle, the slot and the echo switch in place.
    consoleMode.store(mode, std::memory_order_release);
    return mode;
}

// Process detach: the calling thread's buffer is written out and freed.
struct ProcessDetach {
    // Destructors of thread-specific data do not run when the process exits through exit or a
    // return from main, so the exiting thread's pending text needs this explicit call.
    ~ProcessDetach() { _smp_io::DetachThread(); }
} processDetach;

// The process-wide streams.
std::atomic<smp_io*> consoleStream{nullptr};
std::atomic<smp_debug*> debuggerStream{nullptr};
std::atomic<bool> debuggerConfigured{false};
std::mutex debuggerMutex;

}  // namespace

// Counts the living sinks; the destructor resets the shared console state when the count returns
// to 0.
_smp_io::_smp_io()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    ++instanceCount;
}

_smp_io::~_smp_io()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (--instanceCount == 0) {
        // Without sinks there is no output handle; the next sink reads the mode afresh.
        outputHandle.store(-1);
        debugEcho.store(false);
        consoleMode.store(ModeUnread);
    }
}

// A negative length means that the text ends at its terminator. An empty text is skipped whatever
// the length, so a first character of '\0' writes nothing.
void _smp_io::writeOutput(const char* text, int length)
{
    if (!text || !*text || length == 0)
        return;
    if (ResolveMode() == 0)
        return;
    size_t count = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    int handle = outputHandle.load();
    if (handle >= 0) {
        __ThreadBuffer* buffer = CurrentBuffer();
        if (!buffer) {
            WriteAll(handle, text, count);
        } else {
            // A text that does not fit the free space first writes out what the buffer holds;
            // one larger than the whole buffer goes out directly.
            if (count > static_cast<size_t>(buffer->capacity - buffer->used))
                WriteBuffer(buffer);
            if (count > static_cast<size_t>(buffer->capacity)) {
                WriteAll(handle, text, count);
            } else {
                std::memcpy(buffer->data + buffer->used, text, count);
                buffer->used += static_cast<int32_t>(count);
            }
        }
    }
    // Independent of the handle, so the echo also works without standard output. A text given with
    // a length need not be terminated, hence the terminated copy in that case.
    if (debugEcho.load()) {
        if (length < 0)
            OdDebugOutput(text);
        else
            OdDebugOutput(std::string(text, count).c_str());
    }
}

void _smp_io::flush()
{
    if (ResolveMode() == 0 || outputHandle.load() < 0)
        return;
    if (__ThreadBuffer* buffer = CurrentBuffer())
        WriteBuffer(buffer);
}

// Gives the calling thread a buffer, at most one. Before the slot exists this does nothing, and
// the slot comes only with a resolved mode that includes standard output.
void _smp_io::AttachThread()
{
    if (!slotAllocated.load(std::memory_order_acquire) || pthread_getspecific(bufferSlot))
        return;
    auto* buffer = new (std::nothrow) __ThreadBuffer{nullptr, ThreadBufferSize, 0};
    if (!buffer)
        return;
    buffer->data = new (std::nothrow) char[ThreadBufferSize];
    // The buffer is kept only if both the memory and the slot were obtained; otherwise both parts
    // are freed and the thread goes on writing unbuffered.
    if (!buffer->data || pthread_setspecific(bufferSlot, buffer) != 0) {
        delete[] buffer->data;
        delete buffer;
    }
}

void _smp_io::DetachThread()
{
    if (!slotAllocated.load(std::memory_order_acquire))
        return;
    void* buffer = pthread_getspecific(bufferSlot);
    if (!buffer)
        return;
    // The slot is cleared before the buffer is freed; otherwise the key's destructor would free it
    // a second time at thread end.
    pthread_setspecific(bufferSlot, nullptr);
    FreeBuffer(buffer);
}

// ---- smp_io -------------------------------------------------------------------------------------

smp_io::smp_io() : impl(new (std::nothrow) _smp_io) {}

smp_io::~smp_io()
{
    delete impl.load();
}

// The sink is null when its allocation failed in the constructor; output is then silently
// discarded.
void smp_io::Write(const char* text, int length)
{
    if (_smp_io* sink = impl.load())
        sink->writeOutput(text, length);
}

smp_io& smp_io::operator<<(const char* text)
{
    Write(text, -1);
    return *this;
}

#define ODSYS_FORMAT_NUMBER(format, value)                        \
    do {                                                          \
        char number[20];                                          \
        std::snprintf(number, sizeof number, format, value);      \
        Write(number, -1);                                        \
        return *this;                                             \
    } while (0)

smp_io& smp_io::operator<<(int value) { ODSYS_FORMAT_NUMBER("%d", value); }
smp_io& smp_io::operator<<(unsigned int value) { ODSYS_FORMAT_NUMBER("%u", value); }
smp_io& smp_io::operator<<(short value) { ODSYS_FORMAT_NUMBER("%d", static_cast<int>(value)); }
smp_io& smp_io::operator<<(unsigned short value)
{
    ODSYS_FORMAT_NUMBER("%u", static_cast<unsigned int>(value));
}
smp_io& smp_io::operator<<(long value) { ODSYS_FORMAT_NUMBER("%ld", value); }
smp_io& smp_io::operator<<(unsigned long value) { ODSYS_FORMAT_NUMBER("%lu", value); }
smp_io& smp_io::operator<<(float value) { ODSYS_FORMAT_NUMBER("%f", static_cast<double>(value)); }
smp_io& smp_io::operator<<(double value) { ODSYS_FORMAT_NUMBER("%lf", value); }

#undef ODSYS_FORMAT_NUMBER

smp_io& smp_io::operator<<(char value)
{
    char text[2] = {value, '\0'};
    Write(text, 1);
    return *this;
}

// Prints the address in hexadecimal without padding, so a null pointer appears as 0x0.
smp_io& smp_io::operator<<(void* value)
{
    char text[100];
    std::snprintf(text, sizeof text, "0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)));
    Write(text, -1);
    return *this;
}

// Returns the length requested, not the bytes that reached the output: it is the same when the
// console is off. A null text gives 0.
int smp_io::Print(const char* text, int length)
{
    if (!text)
        return 0;
    int count = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    Write(text, count);
    return count;
}

smp_io& smp_io::flush()
{
    if (_smp_io* sink = impl.load())
        sink->flush();
    return *this;
}

// Flushes the other stream but returns this one, so a chain of output continues where it began.
smp_io& smp_io::flush(smp_io& other)
{
    other.flush();
    return *this;
}

smp_io& smp_io::operator<<(Manipulator manipulator)
{
    return manipulator ? manipulator(*this) : *this;
}

// The flush empties the calling thread's buffer, so a finished line does not wait there for more
// text.
smp_io& endl(smp_io& stream)
{
    stream << "\n";
    return stream.flush();
}

smp_io& ARROW(smp_io& stream)
{
    return stream << " --> ";
}

smp_io& UNKNOWN_ERROR(smp_io& stream)
{
    return stream << "unknown error";
}

// ---- smp_debug ----------------------------------------------------------------------------------

smp_debug::smp_debug(int32_t debugLevel)
    : level(debugLevel == -1 ? 0 : debugLevel), savedLevel(debugLevel == -1 ? 0 : debugLevel)
{
    debuggerConfigured.store(false);
}

void smp_debug::Enable()
{
    level = savedLevel;
}

// Parks the level in savedLevel for Enable to restore: level 3 becomes 0 here and 3 again
// afterwards.
void smp_debug::Disable()
{
    savedLevel = level;
    level = 0;
}

// ---- process-wide streams ---------------------------------------------------------------------

smp_io* GetConsole()
{
    return consoleStream.load();
}

// A null stream only queries. Otherwise the new stream is installed and the previous one is
// returned, not deleted.
smp_io* Console(smp_io* stream)
{
    if (!stream)
        return consoleStream.load();
    return consoleStream.exchange(stream);
}

// Reads the debug level from the configuration on the first call that finds both a debugger and a
// configuration. Without a configuration the flag stays false, so a later call tries again.
smp_debug* GetDebugger()
{
    smp_debug* debugger = debuggerStream.load();
    if (!debugger || debuggerConfigured.load())
        return debugger;
    OdConfig* config = DefaultConfig();
    if (!config)
        return debugger;
    std::lock_guard<std::mutex> lock(debuggerMutex);
    if (debuggerConfigured.load())
        return debugger;
    int32_t debugLevel = 0;
    if (config->Get("mode", debugLevel, debugSection) != 0)
        debugLevel = 0;
    // Both levels are set, so that an Enable without an earlier Disable keeps the configured
    // level.
    debugger->level = debugLevel;
    debugger->savedLevel = debugLevel;
    if (debugLevel != 0) {
        *debugger << "DEBUG LEVEL" << ARROW
                  << reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(debugLevel)))
                  << endl;
    }
    // Raised last, so a caller that skips the lock because of this flag finds both levels already
    // set.
    debuggerConfigured.store(true);
    return debugger;
}

// Unlike a query, installing a stream returns the previous one without reading the configuration
// for it.
smp_debug* Debugger(smp_debug* stream)
{
    if (!stream)
        return GetDebugger();
    return debuggerStream.exchange(stream);
}

// Streams that already exist are kept, so a repeated call changes nothing.
void OdSysMakeStreams()
{
    if (!consoleStream.load())
        consoleStream.store(new (std::nothrow) smp_io);
    if (!debuggerStream.load())
        debuggerStream.store(new (std::nothrow) smp_debug(-1));
}

// Each pointer is swapped for null before its stream is deleted, so the getters stop handing it
// out first and a second call deletes nothing.
void OdSysDeleteStreams()
{
    delete debuggerStream.exchange(nullptr);
    delete consoleStream.exchange(nullptr);
}
