#pragma once
// The process-wide console and debugger streams of odsys. They write to the process's standard
// output through per-thread buffers (one write per flush) and may echo every text to the debug
// sink. The console mode is the configuration key debug/ODAXConsole: bit 0 writes to the standard
// output, bit 1 echoes to the debug sink, 0 writes nothing.

#include <atomic>
#include <cstdint>

#include <odsys/odsys_export.h>

// Output sink of the console streams. Process-wide state (mode, output handle, thread-buffer slot)
// is shared by all sinks. A derived sink may stand in for a while (the deadlock report does so).
class ODSYS_EXPORT _smp_io {
public:
    _smp_io();
    virtual ~_smp_io();

    // Writes length bytes of text (-1: up to the terminator): into the calling thread's buffer
    // when it has one, otherwise straight to the standard output; echoed to the debug sink when
    // the mode asks for it.
    virtual void writeOutput(const char* text, int length);
    // Writes the calling thread's buffer to the standard output in one write and empties it.
    virtual void flush();

    // Capacity of a per-thread buffer.
    static constexpr int32_t ThreadBufferSize = 1024;

    // Thread attach and detach of the library: give the calling thread its console buffer (once
    // the buffer slot exists and when it has none), and write out and free it. A thread that ends
    // without detaching has its buffer written out and freed at its end.
    static void AttachThread();
    static void DetachThread();

    _smp_io(const _smp_io&) = delete;
    _smp_io& operator=(const _smp_io&) = delete;
};

// A console stream. It owns its sink, made by the constructor.
class ODSYS_EXPORT smp_io {
public:
    typedef smp_io& (*Manipulator)(smp_io&);

    smp_io();
    virtual ~smp_io();  // deletes the sink in place

    virtual smp_io& operator<<(const char* text);
    virtual smp_io& operator<<(int value);             // "%d"
    virtual smp_io& operator<<(unsigned int value);    // "%u"
    virtual smp_io& operator<<(short value);           // "%d"
    virtual smp_io& operator<<(unsigned short value);  // "%u"
    virtual smp_io& operator<<(long value);            // "%ld"
    virtual smp_io& operator<<(unsigned long value);   // "%lu"
    virtual smp_io& operator<<(float value);           // "%f"
    virtual smp_io& operator<<(double value);          // "%lf"
    virtual smp_io& operator<<(char value);            // the character
    virtual smp_io& operator<<(void* value);           // "0x%lx"
    // Writes length bytes (-1: up to the terminator) and returns the number of bytes.
    virtual int Print(const char* text, int length);
    // Flushes the calling thread's buffer.
    virtual smp_io& flush();
    // Flushes the other stream.
    virtual smp_io& flush(smp_io& other);
    virtual smp_io& operator<<(Manipulator manipulator);

    // The sink in place, and putting another one in its place (the previous one is returned and
    // stays the caller's to give back).
    _smp_io* GetImplementation() const { return impl.load(); }
    _smp_io* SetImplementation(_smp_io* sink) { return impl.exchange(sink); }

    smp_io(const smp_io&) = delete;
    smp_io& operator=(const smp_io&) = delete;

private:
    void Write(const char* text, int length);

    std::atomic<_smp_io*> impl;
};

// The debugger stream: a console stream with a level, a bit mask of debugging topics. The stream
// operators do not test the level; callers test their topic's bit before they write.
class ODSYS_EXPORT smp_debug : public smp_io {
public:
    // A level of -1 means 0 (and, for the process-wide stream, that the level is read from the
    // configuration on first use). The saved level starts equal to the level.
    explicit smp_debug(int32_t level);

    // Restores the saved level.
    virtual void Enable();
    // Saves the level and sets it to 0.
    virtual void Disable();

    int32_t GetLevel() const { return level; }

    int32_t level;
    int32_t savedLevel;
};

// Manipulators: a line end ("\n" and flush), " --> " and "unknown error".
ODSYS_EXPORT smp_io& endl(smp_io& stream);
ODSYS_EXPORT smp_io& ARROW(smp_io& stream);
ODSYS_EXPORT smp_io& UNKNOWN_ERROR(smp_io& stream);

// The process-wide console stream (null while odsys is not set up).
ODSYS_EXPORT smp_io* GetConsole();
// Null returns the console stream; otherwise installs the stream and returns the previous one.
ODSYS_EXPORT smp_io* Console(smp_io* stream);
// The process-wide debugger stream. The first call while a configuration is installed reads the
// level from debug/mode (missing: 0) and, when it is not 0, writes "DEBUG LEVEL --> 0x<level>".
ODSYS_EXPORT smp_debug* GetDebugger();
// Null behaves as GetDebugger; otherwise installs the stream and returns the previous one.
ODSYS_EXPORT smp_debug* Debugger(smp_debug* stream);
