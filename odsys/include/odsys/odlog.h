#pragma once
// The event log: a stream-like front (OdLog), installed process-wide by the kernel, over a file
// writer (OdLogImpl). The file is debug/logFile, default "odevent.log" in the current directory.
// Writers test OdLog::LoggingEnabled and then stream texts and numbers into the log; each flush
// closes the file, and the next write opens it again behind a fresh time line.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include <odsys/odsys_export.h>

// The file writer behind the log.
class ODSYS_EXPORT OdLogImpl {
public:
    // Reads the flag debug/enableLogFile (missing: 0); opens no file yet.
    OdLogImpl();
    virtual ~OdLogImpl();  // closes an open file

    // Opens the file when none is open, then writes length bytes (-1: up to the terminator).
    // Returns the number of bytes written; a file that cannot be opened or written loses the text.
    virtual int write(const char* text, int length);
    // Flushes and closes an open file.
    virtual void flush();
    // Opens the log file for appending and writes the current local time line. 0, or -1 when the
    // file does not open.
    virtual int open();
    virtual void close();

    uint16_t IsEnabled() const { return enabled; }

    OdLogImpl(const OdLogImpl&) = delete;
    OdLogImpl& operator=(const OdLogImpl&) = delete;

private:
    int OpenLocked();
    void CloseLocked();

    std::mutex fileMutex;  // the file is opened, written and closed by one thread at a time
    FILE* file = nullptr;
    uint16_t enabled = 0;
};

// The stream-like front of the event log; the writer is made on first use.
class ODSYS_EXPORT OdLog {
public:
    typedef OdLog& (*Manipulator)(OdLog&);

    OdLog();
    // Destroys this log when the argument is null, otherwise the log the argument points at.
    virtual void CallDestructor(void* object);
    virtual ~OdLog();  // destroys the writer

    virtual OdLog& operator<<(const char* text);
    virtual OdLog& operator<<(int value);             // "%d"
    virtual OdLog& operator<<(unsigned int value);    // "%u"
    virtual OdLog& operator<<(short value);           // "%d"
    virtual OdLog& operator<<(unsigned short value);  // "%u"
    virtual OdLog& operator<<(long value);            // "%ld"
    virtual OdLog& operator<<(unsigned long value);   // "%lu"
    virtual OdLog& operator<<(float value);           // "%f"
    virtual OdLog& operator<<(double value);          // "%lf"
    virtual OdLog& operator<<(char value);            // the character
    virtual OdLog& operator<<(void* value);           // "0x%lx"
    // Writes length bytes (-1: up to the terminator); returns the number of bytes.
    virtual int write(const char* text, int length);
    // The writer's flush: the file is flushed and closed.
    virtual OdLog& flush();
    // Flushes the other log.
    virtual OdLog& flush(OdLog& other);
    virtual OdLog& operator<<(Manipulator manipulator);

    // The installed log, or null.
    static OdLog* GetLog();
    // Installs a log (null uninstalls) and returns the previous one.
    static OdLog* SetLog(OdLog* log);
    // 0 without an installed log; otherwise the installed log's enabled flag.
    static int LoggingEnabled();

    OdLog(const OdLog&) = delete;
    OdLog& operator=(const OdLog&) = delete;

private:
    OdLogImpl* Writer();

    std::atomic<OdLogImpl*> impl{nullptr};
};
