// The calculation's exception family, the math-error hooks and the checked math functions that
// reach them (see calcsnd/calcexception.h).
#include <calcsnd/calcexception.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace {

// Atomic so that a reader on another thread never races the guard that sets it.
std::atomic<bool> mathErrorSwitch{false};

// Appends piece to the text of length used in a field of capacity characters (terminator not
// counted), as far as room remains; returns the new length. The field stays terminated.
std::size_t AppendCut(char* text, std::size_t used, std::size_t capacity, const char* piece) {
    while (*piece != '\0' && used < capacity) text[used++] = *piece++;
    text[used] = '\0';
    return used;
}

// The kind of error a library call left in errno and the floating-point status; 0 for none.
// Invalid before divide-by-zero before overflow before underflow: an overflowing call also
// reports "inexact", and a tiny result may report both underflow and inexact.
int32_t ErrorKindOfCall(int savedErrno) {
    const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
    if ((raised & FE_INVALID) != 0 || savedErrno == EDOM) return kMathErrDomain;
    if ((raised & FE_DIVBYZERO) != 0) return kMathErrSingularity;
    if ((raised & FE_OVERFLOW) != 0) return kMathErrOverflow;
    if ((raised & FE_UNDERFLOW) != 0) return kMathErrUnderflow;
    return 0;
}

// The hooks' rule for a record of either width: underflow gives 0 and total loss the proposed
// result, both handled; the rest throws while the switch is on and is left to the library
// otherwise.
template <class Record, class Exception>
int HandleMathError(Record& record) {
    if (record.kind == kMathErrUnderflow) {
        record.result = 0;
        return 1;
    }
    if (record.kind == kMathErrTotalLoss) return 1;
    if (mathErrorSwitch) throw Exception(record);
    return 0;
}

// Runs call with a clean errno and status and restores the caller's afterwards, so that a checked
// call leaves no trace of its own beyond what the hook did. The call goes through a volatile
// pointer: the compiler can then neither fold it nor move its arithmetic past the status test.
template <class Value, class Record>
Value CheckedCall(const char* name, Value argument1, Value argument2, Value (*call)(Value, Value),
                  int (*hook)(Record&)) {
    Value (*volatile opaqueCall)(Value, Value) = call;
    const int callerErrno = errno;
    std::fexcept_t callerFlags;
    std::fegetexceptflag(&callerFlags, FE_ALL_EXCEPT);
    errno = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    const Value result = opaqueCall(argument1, argument2);
    const int32_t kind = ErrorKindOfCall(errno);
    std::fesetexceptflag(&callerFlags, FE_ALL_EXCEPT);
    errno = callerErrno;
    if (kind == 0) return result;
    Record record;
    record.kind = kind;
    record.name = name;
    record.argument1 = argument1;
    record.argument2 = argument2;
    record.result = result;
    return hook(record) != 0 ? record.result : result;
}

double Checked(const char* name, double a, double b, double (*call)(double, double)) {
    return CheckedCall<double, FMathErrorRecord>(name, a, b, call, MathErrorHook);
}

long double CheckedLong(const char* name, long double a, long double b,
                        long double (*call)(long double, long double)) {
    return CheckedCall<long double, FMathErrorRecordLong>(name, a, b, call, MathErrorHookLong);
}

}  // namespace

// ---- the family ----

FBaseMathErrException::FBaseMathErrException(int32_t errorKind, const char* functionName)
    : kind(errorKind) {
    std::size_t used = AppendCut(text, 0, kTextLength, functionName ? functionName : "");
    used = AppendCut(text, used, kTextLength, ": ");
    used = AppendCut(text, used, kTextLength, KindWords(errorKind));
    used = AppendCut(text, used, kTextLength, " ");
    AppendCut(text, used, kTextLength, "error");
}

FBaseMathErrException::~FBaseMathErrException() = default;

const char* FBaseMathErrException::KindWords(int32_t kind) {
    switch (kind) {
    case kMathErrDomain:
        return "argument domain";
    case kMathErrSingularity:
        return "argument singularity";
    case kMathErrOverflow:
        return "overflow range";
    case kMathErrUnderflow:
        return "underflow range";
    case kMathErrTotalLoss:
        return "total loss of significance";
    case kMathErrPartialLoss:
        return "partial loss of significance";
    default:
        return "unknown";
    }
}

FMathErrException::FMathErrException(const FMathErrorRecord& record)
    : FBaseMathErrException(record.kind, record.name),
      argument1(record.argument1),
      argument2(record.argument2) {}

FMathErrException::FMathErrException(const FMathErrorRecord* record)
    : FMathErrException(record != nullptr ? *record : FMathErrorRecord{}) {}

FMathErrException::~FMathErrException() = default;

FMathErrlException::FMathErrlException(const FMathErrorRecordLong& record)
    : FBaseMathErrException(record.kind, record.name),
      argument1(record.argument1),
      argument2(record.argument2) {}

FMathErrlException::FMathErrlException(const FMathErrorRecordLong* record)
    : FMathErrlException(record != nullptr ? *record : FMathErrorRecordLong{}) {}

FMathErrlException::~FMathErrlException() = default;

FSysException::FSysException(int32_t systemCode) : code(systemCode) {}

FSysException::~FSysException() = default;

const char* FSysException::GetMessage() const {
    switch (code) {
    case kSysIllegalOperation:
        return "Illegal Operation";
    case kSysSegmentationViolation:
        return "Segmentation Violation";
    case kSysOutOfMemory:
        return "Out of Memory:";
    default:
        return "Unknown System Error";
    }
}

// ---- switch and hooks ----

void SetMathErrorSwitch(bool on) { mathErrorSwitch = on; }

bool MathErrorSwitch() { return mathErrorSwitch; }

int MathErrorHook(FMathErrorRecord& record) {
    return HandleMathError<FMathErrorRecord, FMathErrException>(record);
}

int MathErrorHookLong(FMathErrorRecordLong& record) {
    return HandleMathError<FMathErrorRecordLong, FMathErrlException>(record);
}

// ---- checked math functions ----

double CalcLog10(double x) {
    return Checked("log10", x, 0.0, [](double a, double) { return std::log10(a); });
}
double CalcPow(double x, double y) {
    return Checked("pow", x, y, [](double a, double b) { return std::pow(a, b); });
}
double CalcExp(double x) {
    return Checked("exp", x, 0.0, [](double a, double) { return std::exp(a); });
}
double CalcSqrt(double x) {
    return Checked("sqrt", x, 0.0, [](double a, double) { return std::sqrt(a); });
}
double CalcAcos(double x) {
    return Checked("acos", x, 0.0, [](double a, double) { return std::acos(a); });
}
double CalcAtan2(double y, double x) {
    return Checked("atan2", y, x, [](double a, double b) { return std::atan2(a, b); });
}

long double CalcLog10(long double x) {
    return CheckedLong("log10l", x, 0.0L, [](long double a, long double) { return std::log10(a); });
}
long double CalcPow(long double x, long double y) {
    return CheckedLong("powl", x, y, [](long double a, long double b) { return std::pow(a, b); });
}
long double CalcExp(long double x) {
    return CheckedLong("expl", x, 0.0L, [](long double a, long double) { return std::exp(a); });
}
long double CalcSqrt(long double x) {
    return CheckedLong("sqrtl", x, 0.0L, [](long double a, long double) { return std::sqrt(a); });
}
long double CalcAcos(long double x) {
    return CheckedLong("acosl", x, 0.0L, [](long double a, long double) { return std::acos(a); });
}
long double CalcAtan2(long double y, long double x) {
    return CheckedLong("atan2l", y, x,
                       [](long double a, long double b) { return std::atan2(a, b); });
}
