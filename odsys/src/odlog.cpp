// The event log: its file writer and the stream-like front.

#include <odsys/odlog.h>

#include <odbasics/odconfig.h>

#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Appends text to a log file whose name comes from the configuration, with numbers and pointers
// formatted on the way. The front creates its writer on first use, and the writer opens the file
// on the first write, putting a time stamp ahead of the text. A flush closes the file, so the next
// write opens it again and adds a new stamp. A mutex in the writer guards the file, while the
// process-wide log pointer and the link from front to writer are atomics.
const char* debugSection[] = {"debug", nullptr};
constexpr const char* DefaultLogFile = "odevent.log";

// A borrowed pointer: SetLog swaps it and nothing here deletes the log.
std::atomic<OdLog*> installedLog{nullptr};

}  // namespace

// ---- OdLogImpl ----------------------------------------------------------------------------------

OdLogImpl::OdLogImpl()
{
    if (OdConfig* config = DefaultConfig()) {
        unsigned short flag = 0;
        if (config->Get("enableLogFile", flag, debugSection) == 0)
            enabled = flag;
    }
}

OdLogImpl::~OdLogImpl()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    CloseLocked();
}

// The caller must hold fileMutex. An open file is left alone, so the stamp is written once per
// opening. Returns -1 when the file cannot be opened.
int OdLogImpl::OpenLocked()
{
    if (file)
        return 0;
    char name[OdCONFIG_TEXT_SIZE];
    // The default goes in first, so there is a name even without a configuration.
    std::strcpy(name, DefaultLogFile);
    if (OdConfig* config = DefaultConfig()) {
        char* buffer = name;
        config->Get("logFile", buffer, debugSection);
    }
    // Appending and readable ("a+"); a new log is readable by its owner only.
    int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    file = ::fdopen(fd, "a+");
    if (!file) {
        ::close(fd);
        return -1;
    }
    std::time_t now = std::time(nullptr);
    char stamp[32];
    if (::ctime_r(&now, stamp))
        std::fputs(stamp, file);  // 24 characters and a new-line
    std::fflush(file);
    return 0;
}

void OdLogImpl::CloseLocked()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

int OdLogImpl::open()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    return OpenLocked();
}

void OdLogImpl::close()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    CloseLocked();
}

// Returns the bytes accepted by the file, and 0 for null or empty text or a failed opening. The
// lock spans opening and writing, so texts of different threads do not mix.
int OdLogImpl::write(const char* text, int length)
{
    if (!text)
        return 0;
    size_t count = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    std::lock_guard<std::mutex> lock(fileMutex);
    // Opening comes before the test for empty text, so even an empty write creates the file and
    // its stamp.
    if (OpenLocked() != 0)
        return 0;
    if (count == 0)
        return 0;
    return static_cast<int>(std::fwrite(text, 1, count, file));
}

void OdLogImpl::flush()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (file) {
        std::fflush(file);
        CloseLocked();
    }
}

// ---- OdLog --------------------------------------------------------------------------------------

OdLog::OdLog() = default;

void OdLog::CallDestructor(void* object)
{
    // Null means this object itself, which must have come from new and must not be touched
    // afterwards.
    if (!object)
        delete this;
    else
        delete static_cast<OdLog*>(object);
}

OdLog::~OdLog()
{
    delete impl.load();
}

OdLogImpl* OdLog::Writer()
{
    OdLogImpl* writer = impl.load(std::memory_order_acquire);
    if (writer)
        return writer;
    // Threads may race to this point, each with a writer of its own. That is harmless, because
    // constructing one opens no file.
    OdLogImpl* made = new (std::nothrow) OdLogImpl;
    if (!made)
        return nullptr;
    if (impl.compare_exchange_strong(writer, made, std::memory_order_acq_rel))
        return made;
    delete made;
    // A failed exchange has loaded the winner's pointer into writer, so the loser drops its own
    // and uses that one.
    return writer;
}

int OdLog::write(const char* text, int length)
{
    OdLogImpl* writer = Writer();
    if (!text)
        return 0;
    int count = length < 0 ? static_cast<int>(std::strlen(text)) : length;
    if (writer)
        writer->write(text, count);
    // Reports the requested length, not what reached the file: the count is the same when no
    // writer could be made or the file did not open.
    return count;
}

OdLog& OdLog::operator<<(const char* text)
{
    write(text, -1);
    return *this;
}

// Forms the whole body of an operator, including its return. "%f" and "%lf" print six decimals, so
// 1.5 appears as 1.500000.
#define ODSYS_LOG_NUMBER(format, value)                           \
    do {                                                          \
        char number[20];                                          \
        std::snprintf(number, sizeof number, format, value);      \
        write(number, -1);                                        \
        return *this;                                             \
    } while (0)

OdLog& OdLog::operator<<(int value) { ODSYS_LOG_NUMBER("%d", value); }
OdLog& OdLog::operator<<(unsigned int value) { ODSYS_LOG_NUMBER("%u", value); }
OdLog& OdLog::operator<<(short value) { ODSYS_LOG_NUMBER("%d", static_cast<int>(value)); }
OdLog& OdLog::operator<<(unsigned short value)
{
    ODSYS_LOG_NUMBER("%u", static_cast<unsigned int>(value));
}
OdLog& OdLog::operator<<(long value) { ODSYS_LOG_NUMBER("%ld", value); }
OdLog& OdLog::operator<<(unsigned long value) { ODSYS_LOG_NUMBER("%lu", value); }
OdLog& OdLog::operator<<(float value) { ODSYS_LOG_NUMBER("%f", static_cast<double>(value)); }
OdLog& OdLog::operator<<(double value) { ODSYS_LOG_NUMBER("%lf", value); }

#undef ODSYS_LOG_NUMBER

OdLog& OdLog::operator<<(char value)
{
    char text[2] = {value, '\0'};
    // The explicit length of 1 lets a zero character through, which a measured length would drop.
    write(text, 1);
    return *this;
}

OdLog& OdLog::operator<<(void* value)
{
    char text[100];
    std::snprintf(text, sizeof text, "0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)));
    write(text, -1);
    return *this;
}

OdLog& OdLog::flush()
{
    if (OdLogImpl* writer = Writer())
        writer->flush();
    return *this;
}

OdLog& OdLog::flush(OdLog& other)
{
    other.flush();
    return *this;
}

OdLog& OdLog::operator<<(Manipulator manipulator)
{
    // A null manipulator is skipped, so the chain of outputs goes on.
    return manipulator ? manipulator(*this) : *this;
}

OdLog* OdLog::GetLog()
{
    return installedLog.load();
}

OdLog* OdLog::SetLog(OdLog* log)
{
    // Hands back the previous log, so the caller can restore or delete it.
    return installedLog.exchange(log);
}

int OdLog::LoggingEnabled()
{
    OdLog* log = installedLog.load();
    if (!log)
        return 0;
    // Asking may create the writer, whose constructor reads the switch from the configuration.
    // Without a log or a writer the answer is 0.
    OdLogImpl* writer = log->Writer();
    return writer ? writer->IsEnabled() : 0;
}
