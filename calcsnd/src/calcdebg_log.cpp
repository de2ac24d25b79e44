// The exceptions log (see calcsnd/calcexceptionslog.h).
#include <calcsnd/calcexceptionslog.h>

#include <calcsnd/calcstream.h>

#include <acoustic/calculationexception.h>
#include <appsvc/format.h>
#include <appsvc/settings.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The configured path ([Diagnostics] ExceptionsFile, at most 78 characters); empty for none. A
// longer value would be cut into the path of some other file, so it counts as no log.
std::string ExceptionsLogPath() {
    char path[kExceptionsLogPathLength + 2];
    const std::size_t length = IniExceptionsFile(path, sizeof path);
    return length <= kExceptionsLogPathLength ? std::string(path, length) : std::string();
}

// Opens the log for writing with the extra flags (truncate or append); -1 when it cannot be
// opened, a symbolic link included.
int OpenLog(const std::string& path, int flags) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
}

// Writes all of text; false on a failure.
bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void ResetExceptionsLog() {
    const std::string path = ExceptionsLogPath();
    if (path.empty()) return;
    const int fd = OpenLog(path, O_TRUNC);
    if (fd < 0) return;
    WriteAll(fd, " \n");
    ::close(fd);
}

void LogCalculationException(const FCalculationException& exception, const OdObject* receiver,
                             int subSegment, int legSubdivision, int path, int combination,
                             int combinations, const char* subSegmentName) {
    try {
        const std::string logPath = ExceptionsLogPath();
        if (logPath.empty()) return;

        char name[kExceptionsLogReceiverName + 1];
        memstream nameStream(name, sizeof name);
        FormatObjectName(nameStream, receiver);
        const std::string receiverName = nameStream.Text();

        char segment[kExceptionsLogSegmentText + 1];
        std::snprintf(segment, sizeof segment, "  Evaluating segment %d - %d.%d.%d (%d) \n     %s",
                      subSegment, legSubdivision, path, combination, combinations,
                      subSegmentName ? subSegmentName : "");

        const char* exceptionText = exception.GetMessage();
        std::string entry = "Exception during acoustics calculation\n";
        entry += "  Receiver: '" + receiverName + "'\n";
        entry += std::string("  Exception: ") + (exceptionText ? exceptionText : "") + "\n";
        entry += std::string(segment) + "\n";

        const int fd = OpenLog(logPath, O_APPEND);
        if (fd < 0) return;
        WriteAll(fd, entry);
        ::close(fd);
    } catch (...) {
        // The log is a diagnostic aid: the calculation goes on without its entry.
    }
}
