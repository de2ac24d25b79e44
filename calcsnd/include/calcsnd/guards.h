#pragma once
// The calculation guards: what a sound or contour calculation installs around its run so that a
// fault in its arithmetic invalidates one receiver instead of ending the program.
//
// - FFloatExceptionHandler: floating-point faults. The platform's default floating-point
//   environment traps nothing, so a guarded step is bracketed instead: BeginStep clears the
//   status flags, CheckStep tests them and throws FFloatingPointException for division by zero
//   (131), an invalid operation (129) or an overflow (132); underflow and an inexact result never
//   throw. The guard also takes the floating-point signal, which only integer faults raise here:
//   since no C++ exception can leave a signal handler, that handler writes one line to the
//   exceptions log and stderr and ends the process.
// - FSystemExceptionHandler: an illegal instruction or a segmentation violation ends the process
//   the same way (one line, then the signal with its default action: nothing is committed);
//   exhausted memory throws FSysException(16) from the allocator's new-handler.
// - The math-error switch (EnableMathErrors): from the first installed floating-point guard on,
//   the checked math functions of calcexception.h throw for their errors.
//
// The records of the previous handlers are process-wide: a second Install while one is in force
// does nothing and answers 0, and the first Restore puts back what was in force before the first
// Install, the platform's default handler included. Install and Restore are serialised by a lock;
// calculations never overlap anyway.
#include <acoustic/calculationexception.h>

#include <cstdint>
#include <type_traits>

// Condition codes of a floating-point exception.
enum : int32_t {
    kFpeIntegerOverflow = 126,      // "Integer overflow"
    kFpeIntegerDivideByZero = 127,  // "Integer divide by zero"
    kFpeInvalid = 129,              // "Floating Point: Invalid"
    kFpeDivideByZero = 131,         // "Floating Point: Division by zero"
    kFpeOverflow = 132,             // "Floating Point: Numeric overflow"
    kFpeUnderflow = 133,            // "Floating Point: Numeric underflow"
    kFpeInexact = 134,              // "Floating Point: Inexact precision"
    kFpeStackOverflow = 135,        // "Floating Point: Stack overflow"
    kFpeExplicit = 140,             // "Floating Point: Application execution"
};

// A floating-point fault of a guarded step: the floating-point signal's number (SIGFPE) and the
// condition code; its text is the code's (above), "Floating Point exception" for any other code.
class FFloatingPointException : public FCalculationException {
public:
    FFloatingPointException(int32_t signalNumber, int32_t conditionCode);
    FFloatingPointException(const FFloatingPointException& other) = default;
    FFloatingPointException& operator=(const FFloatingPointException& other) = default;
    ~FFloatingPointException() override;

    const char* GetMessage() const override { return TextOf(condition); }
    int32_t SignalNumber() const { return signal; }
    int32_t Condition() const { return condition; }

    // The text of a condition code (a static text).
    static const char* TextOf(int32_t conditionCode);

private:
    int32_t signal;
    int32_t condition;
};

// The floating-point guard. Construction does nothing; the destructor calls Restore.
class FFloatExceptionHandler {
public:
    FFloatExceptionHandler() = default;
    FFloatExceptionHandler(const FFloatExceptionHandler&) = delete;
    FFloatExceptionHandler& operator=(const FFloatExceptionHandler&) = delete;
    ~FFloatExceptionHandler();

    // Switches math errors on, then takes the floating-point signal and records the handler in
    // force (and the exceptions log's path of the settings, for the fatal line). 1 installed now;
    // 0 when a guard is in force already (nothing else changes); -1 when the platform refused
    // (nothing recorded).
    int Install();
    // Switches math errors on; puts the recorded handler back and clears the record. Nothing else
    // without a record.
    void Restore();

    // True while a floating-point guard is in force.
    static bool IsInstalled();

    // The bracket of a guarded step. BeginStep clears the floating-point status flags. CheckStep,
    // while a guard is in force, throws FFloatingPointException(SIGFPE, code) for the first of
    // invalid (129), division by zero (131) and overflow (132) raised since, after clearing the
    // flags; underflow and inexact are ignored. Without a guard CheckStep only clears.
    static void BeginStep();
    static void CheckStep();
    // Runs step between BeginStep and CheckStep and returns its result; an exception of step
    // passes through unchanged.
    template <class Step>
    static auto Guarded(Step&& step) {
        BeginStep();
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            CheckStep();
        } else {
            auto result = step();
            CheckStep();
            return result;
        }
    }
};

// The system guard. Construction does nothing; the destructor calls Restore.
class FSystemExceptionHandler {
public:
    FSystemExceptionHandler() = default;
    FSystemExceptionHandler(const FSystemExceptionHandler&) = delete;
    FSystemExceptionHandler& operator=(const FSystemExceptionHandler&) = delete;
    ~FSystemExceptionHandler();

    // Takes the segmentation-violation and illegal-instruction signals and sets the new-handler,
    // recording what was in force (and the exceptions log's path). 1 installed now; 0 when a
    // system guard is in force already; -1 when the platform refused a signal: both signals then
    // keep their previous handlers and only the new-handler stays installed and recorded.
    int Install();
    // Puts back the recorded handlers of the segmentation violation, the illegal instruction and
    // the new-handler, in this order, clearing each record.
    void Restore();

    // True while a system guard has a signal or the new-handler recorded.
    static bool IsInstalled();
};

// The process-wide math-error switch (calcexception.h's SetMathErrorSwitch): EnableMathErrors
// switches it on, nothing here switches it off.
void EnableMathErrors();
bool MathErrorsEnabled();

// The two guards of a calculation command for its scope: the floating-point guard, then the system
// guard, installed on construction and removed in the reverse order when it goes.
class FCalculationGuards {
public:
    FCalculationGuards() {
        floating.Install();
        system.Install();
    }
    ~FCalculationGuards() {
        system.Restore();
        floating.Restore();
    }
    FCalculationGuards(const FCalculationGuards&) = delete;
    FCalculationGuards& operator=(const FCalculationGuards&) = delete;

private:
    FFloatExceptionHandler floating;
    FSystemExceptionHandler system;
};
