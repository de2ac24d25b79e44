// The floating-point and system guards of a calculation (see calcsnd/guards.h).
#include <calcsnd/guards.h>

#include <calcsnd/calcexception.h>
#include <calcsnd/calcexceptionslog.h>

#include <appsvc/settings.h>

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <unistd.h>

namespace {

// One recorded signal handler: whether a record is held and the action that was in force (the
// default action is a record like any other, so Restore can reinstate it).
struct SignalRecord {
    bool held = false;
    struct sigaction previous {};
};

std::mutex guardLock;
SignalRecord floatingPointRecord;
SignalRecord segmentationRecord;
SignalRecord illegalInstructionRecord;
bool newHandlerHeld = false;
std::new_handler previousNewHandler = nullptr;

// The exceptions log's path as the settings gave it when a guard was installed. The fatal
// handlers cannot read the settings (nothing there is safe inside a signal handler), so the path
// is taken beforehand; empty: no log.
char fatalLogPath[kExceptionsLogPathLength + 1] = "";

void CaptureExceptionsLogPath() {
    char path[kExceptionsLogPathLength + 2];
    const std::size_t length = IniExceptionsFile(path, sizeof path);
    // A longer value would name some other file when cut: no log, as the log itself decides.
    if (length > kExceptionsLogPathLength) path[0] = '\0';
    std::memcpy(fatalLogPath, path, std::strlen(path) + 1);
}

// ---- inside signal handlers: only async-signal-safe calls from here ----

void WriteAllRaw(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Writes "  Exception: <text>\n", the exception line of the log, to stderr and appends it to the
// exceptions log (opened without following a symbolic link, created 0600); then ends the process
// with the signal's default action, so that the parent sees the signal and nothing is committed.
[[noreturn]] void EndProcessWithLine(int signalNumber, const char* text) {
    const int savedErrno = errno;
    char line[160];
    std::size_t used = 0;
    for (const char* piece : {"  Exception: ", text, "\n"})
        for (; *piece != '\0' && used < sizeof line - 1; ++piece) line[used++] = *piece;
    if (used > 0 && line[used - 1] != '\n') line[used - 1] = '\n';
    WriteAllRaw(STDERR_FILENO, line, used);
    if (fatalLogPath[0] != '\0') {
        const int fd = ::open(fatalLogPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            WriteAllRaw(fd, line, used);
            ::close(fd);
        }
    }
    errno = savedErrno;
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);  // a signal that the default action ignores still ends here
}

// The condition code of the platform's floating-point signal information.
int32_t ConditionOfSignalCode(int code) {
    switch (code) {
    case FPE_INTDIV:
        return kFpeIntegerDivideByZero;
    case FPE_INTOVF:
        return kFpeIntegerOverflow;
    case FPE_FLTDIV:
        return kFpeDivideByZero;
    case FPE_FLTOVF:
        return kFpeOverflow;
    case FPE_FLTUND:
        return kFpeUnderflow;
    case FPE_FLTRES:
        return kFpeInexact;
    case FPE_FLTINV:
        return kFpeInvalid;
    default:
        return 0;  // "Floating Point exception"
    }
}

void FloatingPointSignalHandler(int signalNumber, siginfo_t* info, void*) {
    if (signalNumber != SIGFPE) return;
    const int32_t condition = info != nullptr ? ConditionOfSignalCode(info->si_code) : 0;
    EndProcessWithLine(signalNumber, FFloatingPointException::TextOf(condition));
}

void SystemSignalHandler(int signalNumber, siginfo_t*, void*) {
    if (signalNumber != SIGSEGV && signalNumber != SIGILL) return;
    // FSysException's texts, without making one inside the handler.
    EndProcessWithLine(signalNumber, signalNumber == SIGSEGV ? "Segmentation Violation"
                                                             : "Illegal Operation");
}

// ---- outside signal handlers ----

void OutOfMemoryHandler() { throw FSysException(kSysOutOfMemory); }

// Installs handler for signalNumber and records the action in force; false when refused (nothing
// recorded).
bool TakeSignal(int signalNumber, void (*handler)(int, siginfo_t*, void*), SignalRecord& record) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signalNumber, &action, &record.previous) != 0) return false;
    record.held = true;
    return true;
}

// Puts the recorded action back and clears the record; nothing without a record.
void GiveSignalBack(int signalNumber, SignalRecord& record) {
    if (!record.held) return;
    ::sigaction(signalNumber, &record.previous, nullptr);
    record = SignalRecord{};
}

constexpr int kStepConditions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

}  // namespace

// ---- FFloatingPointException ----

FFloatingPointException::FFloatingPointException(int32_t signalNumber, int32_t conditionCode)
    : signal(signalNumber), condition(conditionCode) {}

FFloatingPointException::~FFloatingPointException() = default;

const char* FFloatingPointException::TextOf(int32_t conditionCode) {
    switch (conditionCode) {
    case kFpeIntegerOverflow:
        return "Integer overflow";
    case kFpeIntegerDivideByZero:
        return "Integer divide by zero";
    case kFpeInvalid:
        return "Floating Point: Invalid";
    case kFpeDivideByZero:
        return "Floating Point: Division by zero";
    case kFpeOverflow:
        return "Floating Point: Numeric overflow";
    case kFpeUnderflow:
        return "Floating Point: Numeric underflow";
    case kFpeInexact:
        return "Floating Point: Inexact precision";
    case kFpeStackOverflow:
        return "Floating Point: Stack overflow";
    case kFpeExplicit:
        return "Floating Point: Application execution";
    default:
        return "Floating Point exception";
    }
}

// ---- FFloatExceptionHandler ----

FFloatExceptionHandler::~FFloatExceptionHandler() { Restore(); }

int FFloatExceptionHandler::Install() {
    EnableMathErrors();
    const std::lock_guard<std::mutex> hold(guardLock);
    if (floatingPointRecord.held) return 0;
    CaptureExceptionsLogPath();
    return TakeSignal(SIGFPE, FloatingPointSignalHandler, floatingPointRecord) ? 1 : -1;
}

void FFloatExceptionHandler::Restore() {
    EnableMathErrors();
    const std::lock_guard<std::mutex> hold(guardLock);
    GiveSignalBack(SIGFPE, floatingPointRecord);
}

bool FFloatExceptionHandler::IsInstalled() {
    const std::lock_guard<std::mutex> hold(guardLock);
    return floatingPointRecord.held;
}

void FFloatExceptionHandler::BeginStep() { std::feclearexcept(FE_ALL_EXCEPT); }

void FFloatExceptionHandler::CheckStep() {
    const int raised = std::fetestexcept(kStepConditions);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised == 0 || !IsInstalled()) return;
    if ((raised & FE_INVALID) != 0) throw FFloatingPointException(SIGFPE, kFpeInvalid);
    if ((raised & FE_DIVBYZERO) != 0) throw FFloatingPointException(SIGFPE, kFpeDivideByZero);
    throw FFloatingPointException(SIGFPE, kFpeOverflow);
}

// ---- FSystemExceptionHandler ----

FSystemExceptionHandler::~FSystemExceptionHandler() { Restore(); }

int FSystemExceptionHandler::Install() {
    const std::lock_guard<std::mutex> hold(guardLock);
    if (segmentationRecord.held || illegalInstructionRecord.held || newHandlerHeld) return 0;
    CaptureExceptionsLogPath();
    const bool segmentationTaken = TakeSignal(SIGSEGV, SystemSignalHandler, segmentationRecord);
    const bool illegalTaken = TakeSignal(SIGILL, SystemSignalHandler, illegalInstructionRecord);
    previousNewHandler = std::set_new_handler(OutOfMemoryHandler);
    newHandlerHeld = true;
    if (segmentationTaken && illegalTaken) return 1;
    // A half-installed pair would leave a handler that no record can take back again.
    GiveSignalBack(SIGSEGV, segmentationRecord);
    GiveSignalBack(SIGILL, illegalInstructionRecord);
    return -1;
}

void FSystemExceptionHandler::Restore() {
    const std::lock_guard<std::mutex> hold(guardLock);
    GiveSignalBack(SIGSEGV, segmentationRecord);
    GiveSignalBack(SIGILL, illegalInstructionRecord);
    if (newHandlerHeld) {
        std::set_new_handler(previousNewHandler);
        previousNewHandler = nullptr;
        newHandlerHeld = false;
    }
}

bool FSystemExceptionHandler::IsInstalled() {
    const std::lock_guard<std::mutex> hold(guardLock);
    return segmentationRecord.held || illegalInstructionRecord.held || newHandlerHeld;
}

// ---- the math-error switch ----

void EnableMathErrors() { SetMathErrorSwitch(true); }

bool MathErrorsEnabled() { return MathErrorSwitch(); }
