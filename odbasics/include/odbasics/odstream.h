// Diagnostic output of the database: the debug sink (where debugger output goes), the server
// console with its replaceable sink, the abstract output stream the kernel dumps its configuration
// to, its implementation over a standard stream, and the stream to the debug sink.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>
#include <ostream>

// ---- Debug sink -------------------------------------------------------------------------------
// Everything the libraries write "to the debugger" goes to one process-wide sink: stderr by
// default, or a file (OdSetDebugFile), or a function the program installs (OdSetDebugSink).

// A sink function: receives each text exactly as written (no new-line is added).
using OdDebugSink = void (*)(void* context, const char* text);

// Writes a text to the debug sink; a null text is ignored. Writes are serialised.
ODBASICS_EXPORT void OdDebugOutput(const char* text);

// Installs a sink function with its context; it takes precedence over the debug file. Null
// removes it (back to the debug file, or stderr). The previous function and context are returned
// through the out-parameters when they are not null.
ODBASICS_EXPORT void OdSetDebugSink(OdDebugSink sink, void* context, OdDebugSink* previousSink,
                                    void** previousContext);

// Sends the debug output to the file at path (appended; created owner-readable only), or back to
// stderr when path is null. 0, or -1 when the file cannot be opened (the sink is then unchanged).
ODBASICS_EXPORT int OdSetDebugFile(const char* path);

// ---- Server console ---------------------------------------------------------------------------

// Sink of the server console. The base writes to the debug sink.
class ODBASICS_EXPORT _OdServCons {
public:
    virtual ~_OdServCons();
    virtual void write(const char* text);   // a non-null text to the debug sink
    virtual void terminateLine();           // "\r\n" through write
    virtual void flush();                   // nothing
};

// The server console. Every operation does nothing while no sink is installed or output is off.
class ODBASICS_EXPORT OdServCons {
public:
    enum : uint32_t { OdSC_ENABLED = 0x1 };

    OdServCons();
    explicit OdServCons(_OdServCons* sink);
    virtual ~OdServCons();

    // Installs a sink (not owned) and returns the previous one.
    _OdServCons* setImplementation(_OdServCons* sink);

    OdServCons& operator<<(const char* text);
    OdServCons& operator<<(long value);  // "%ld"
    OdServCons& operator<<(OdServCons& (*manipulator)(OdServCons&));

    // Formats into a 256-byte buffer (longer output is cut) and writes it.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void terminateLine();
    void flush();

private:
    _OdServCons* m_sink;
    uint32_t m_flags;
};

// Ends a console line: terminateLine, then flush.
ODBASICS_EXPORT OdServCons& endl(OdServCons& console);

// ---- Abstract output stream -------------------------------------------------------------------

class ODBASICS_EXPORT OdOutStreamStub {
public:
    virtual ~OdOutStreamStub();
    virtual OdOutStreamStub& operator<<(const char* text) = 0;
    virtual OdOutStreamStub& operator<<(int value) = 0;
    virtual OdOutStreamStub& operator<<(short value) = 0;
    virtual OdOutStreamStub& operator<<(long value) = 0;
    virtual OdOutStreamStub& operator<<(unsigned int value) = 0;
    virtual OdOutStreamStub& operator<<(unsigned short value) = 0;
    virtual OdOutStreamStub& operator<<(unsigned long value) = 0;
    virtual OdOutStreamStub& operator<<(float value) = 0;
    virtual OdOutStreamStub& operator<<(double value) = 0;
    virtual OdOutStreamStub& operator<<(char value) = 0;
    virtual OdOutStreamStub& operator<<(void* value) = 0;
    virtual OdOutStreamStub& endl() = 0;
    virtual OdOutStreamStub& flush() = 0;

    // Applies a manipulator (endl, flush below).
    OdOutStreamStub& operator<<(OdOutStreamStub& (*manipulator)(OdOutStreamStub&)) {
        return manipulator(*this);
    }
};

ODBASICS_EXPORT OdOutStreamStub& endl(OdOutStreamStub& stream);
ODBASICS_EXPORT OdOutStreamStub& flush(OdOutStreamStub& stream);

// The abstract stream over a standard output stream (not owned).
class ODBASICS_EXPORT OdOutStreamImpl : public OdOutStreamStub {
public:
    explicit OdOutStreamImpl(std::ostream& stream) : m_stream(&stream) {}

    using OdOutStreamStub::operator<<;
    OdOutStreamStub& operator<<(const char* text) override;
    OdOutStreamStub& operator<<(int value) override;
    OdOutStreamStub& operator<<(short value) override;
    OdOutStreamStub& operator<<(long value) override;
    OdOutStreamStub& operator<<(unsigned int value) override;
    OdOutStreamStub& operator<<(unsigned short value) override;
    OdOutStreamStub& operator<<(unsigned long value) override;
    OdOutStreamStub& operator<<(float value) override;
    OdOutStreamStub& operator<<(double value) override;
    OdOutStreamStub& operator<<(char value) override;
    OdOutStreamStub& operator<<(void* value) override;
    OdOutStreamStub& endl() override;    // '\n' and flush
    OdOutStreamStub& flush() override;

private:
    std::ostream* m_stream;
};

// ---- Stream to the debug sink -----------------------------------------------------------------
// Each value is formatted into a 100-byte buffer (longer output is cut) and written to the sink.
class ODBASICS_EXPORT wdbostream {
public:
    wdbostream& operator<<(const char* text);     // "%s"
    wdbostream& operator<<(int value);            // "%d"
    wdbostream& operator<<(unsigned int value);   // "%u"
    wdbostream& operator<<(short value);          // "%d"
    wdbostream& operator<<(unsigned short value); // "%u"
    wdbostream& operator<<(long value);           // "%ld"
    wdbostream& operator<<(unsigned long value);  // "%lu"
    wdbostream& operator<<(float value);          // "%f"
    wdbostream& operator<<(double value);         // "%lf"
    wdbostream& operator<<(char value);           // "%c"
    wdbostream& operator<<(void* value);          // "0x%lx"
    wdbostream& operator<<(wdbostream& (*manipulator)(wdbostream&)) { return manipulator(*this); }
    void flush() {}
    void flush(wdbostream&) {}
};
