#pragma once
// The calculation's exception family and its math-error handling. Every class here derives from
// FCalculationException (acoustic): thrown by value, caught by reference to the base, its text
// read with GetMessage. The math library of this platform has no error hook of its own, so the
// calculation calls its math functions through the wrappers below (CalcLog10, CalcPow, ...): they
// detect an error from errno and the floating-point status, build the error record and hand it to
// MathErrorHook, which throws while the process-wide math-error switch is on.
//
// Also here: FCalculationBreak, what CalcBreak throws when the user cancels after a failed
// internal check. It is deliberately no FCalculationException, so that no receiver loop swallows
// it; the calculation commands catch it and end as failed.
#include <acoustic/calculationexception.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// Kinds of a math error (the record's kind).
enum : int32_t {
    kMathErrDomain = 1,          // "argument domain"
    kMathErrSingularity = 2,     // "argument singularity"
    kMathErrOverflow = 3,        // "overflow range"
    kMathErrUnderflow = 4,       // "underflow range"
    kMathErrTotalLoss = 5,       // "total loss of significance"
    kMathErrPartialLoss = 6,     // "partial loss of significance"
};

// The error record of a failed double function: kind, the function's name (a static text), its
// two arguments (the second 0 for one-argument functions) and the result the library proposes,
// which a hook may replace.
struct FMathErrorRecord {
    int32_t kind = 0;
    const char* name = nullptr;
    double argument1 = 0.0;
    double argument2 = 0.0;
    double result = 0.0;
};

// The same for the long-double functions.
struct FMathErrorRecordLong {
    int32_t kind = 0;
    const char* name = nullptr;
    long double argument1 = 0.0L;
    long double argument2 = 0.0L;
    long double result = 0.0L;
};

// A math error. The text is "<function>: <kind's words> error", cut at 80 characters and always
// terminated inside its field; a null name reads as empty.
class FBaseMathErrException : public FCalculationException {
public:
    static constexpr std::size_t kTextLength = 80;  // characters, without the terminator

    FBaseMathErrException(int32_t kind, const char* functionName);
    FBaseMathErrException(const FBaseMathErrException& other) = default;
    FBaseMathErrException& operator=(const FBaseMathErrException& other) = default;
    ~FBaseMathErrException() override;

    const char* GetMessage() const override { return text; }
    int32_t Kind() const { return kind; }

    // The words of a kind: the table above, "unknown" for any other value.
    static const char* KindWords(int32_t kind);

protected:
    int32_t kind;
    char text[kTextLength + 1];
};

// A math error of a double function, with its two arguments.
class FMathErrException : public FBaseMathErrException {
public:
    explicit FMathErrException(const FMathErrorRecord& record);
    // From the record, or with none (null): kind 0, no name (": unknown error"), arguments 0.
    explicit FMathErrException(const FMathErrorRecord* record);
    FMathErrException(const FMathErrException& other) = default;
    FMathErrException& operator=(const FMathErrException& other) = default;
    ~FMathErrException() override;

    double argument1;
    double argument2;
};

// A math error of a long-double function, with its two arguments.
class FMathErrlException : public FBaseMathErrException {
public:
    explicit FMathErrlException(const FMathErrorRecordLong& record);
    // From the record, or with none (null), as FMathErrException.
    explicit FMathErrlException(const FMathErrorRecordLong* record);
    FMathErrlException(const FMathErrlException& other) = default;
    FMathErrlException& operator=(const FMathErrlException& other) = default;
    ~FMathErrlException() override;

    long double argument1;
    long double argument2;
};

// Codes of a system failure.
enum : int32_t {
    kSysIllegalOperation = 4,
    kSysSegmentationViolation = 11,
    kSysOutOfMemory = 16,
};

// A system failure: 4 "Illegal Operation", 11 "Segmentation Violation", 16 "Out of Memory:",
// any other code "Unknown System Error". The second word is always 0.
class FSysException : public FCalculationException {
public:
    explicit FSysException(int32_t code);
    ~FSysException() override;

    const char* GetMessage() const override;
    int32_t Code() const { return code; }

private:
    int32_t code;
    int32_t secondWord = 0;
};

// The user ended the calculation after a failed internal check (CalcBreak, Cancel). Carries the
// check's text as it was shown. Not an FCalculationException.
class FCalculationBreak {
public:
    explicit FCalculationBreak(std::string shownText) : text(std::move(shownText)) {}
    const std::string& Text() const { return text; }

private:
    std::string text;
};

// ---- the process-wide math-error switch (off when the program starts) ----
// The floating-point exception guard turns it on for the time of a calculation.
void SetMathErrorSwitch(bool on);
bool MathErrorSwitch();

// ---- the hooks ----
// Handles record: kind 4 (underflow) sets the result to 0.0 and answers handled (non-zero); kind
// 5 (total loss) answers handled with the proposed result; any other kind throws FMathErrException
// (made from record) while the switch is on, else answers 0 (not handled: the library's own
// result stands).
int MathErrorHook(FMathErrorRecord& record);
// The same for the long-double record; throws FMathErrlException.
int MathErrorHookLong(FMathErrorRecordLong& record);

// ---- the math functions of the calculation ----
// Each calls the library function and classifies a failure: the floating-point status "invalid"
// or errno EDOM is kind 1, "divide by zero" kind 2, "overflow" kind 3, "underflow" kind 4. A
// failure goes through the hook; a handled one returns the record's result, an unhandled one the
// library's. The caller's errno and floating-point status flags are as they were before the call.
double CalcLog10(double x);
double CalcPow(double x, double y);
double CalcExp(double x);
double CalcSqrt(double x);
double CalcAcos(double x);
double CalcAtan2(double y, double x);
long double CalcLog10(long double x);
long double CalcPow(long double x, long double y);
long double CalcExp(long double x);
long double CalcSqrt(long double x);
long double CalcAcos(long double x);
long double CalcAtan2(long double y, long double x);
