// The calculation guards: the texts of their exceptions, a guarded step that turns a
// floating-point fault into an exception, the process-wide records of the handlers they replace
// (and put back, the default one included), the new-handler and the math-error switch.
#include <calcsnd/calcexception.h>
#include <calcsnd/guards.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <new>
#include <string>

namespace {

// ---- texts ----

TEST(FloatingPointExceptionText, EveryConditionCode) {
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {126, "Integer overflow"},
        {127, "Integer divide by zero"},
        {128, "Floating Point exception"},
        {129, "Floating Point: Invalid"},
        {130, "Floating Point exception"},
        {131, "Floating Point: Division by zero"},
        {132, "Floating Point: Numeric overflow"},
        {133, "Floating Point: Numeric underflow"},
        {134, "Floating Point: Inexact precision"},
        {135, "Floating Point: Stack overflow"},
        {140, "Floating Point: Application execution"},
        {0, "Floating Point exception"},
        {-131, "Floating Point exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Thrown by value and caught through the family's base, as the receiver loop does.
        try {
            throw FFloatingPointException(SIGFPE, c.code);
        } catch (const FCalculationException& caught) {
            EXPECT_STREQ(caught.GetMessage(), c.text);
        }
    }
    const FFloatingPointException original(SIGFPE, kFpeOverflow);
    const FFloatingPointException copy(original);
    EXPECT_EQ(copy.SignalNumber(), SIGFPE);
    EXPECT_EQ(copy.Condition(), kFpeOverflow);
}

TEST(MathErrorExceptionText, WithAndWithoutAnErrorRecord) {
    FMathErrorRecord sqrtDomain{kMathErrDomain, "sqrt", -1.0, 0.0, 0.0};
    EXPECT_STREQ(FMathErrException(&sqrtDomain).GetMessage(), "sqrt: argument domain error");

    FMathErrorRecord typeSeven{7, "log", 0.0, 0.0, 0.0};
    const std::string seven = FMathErrException(&typeSeven).GetMessage();
    ASSERT_GE(seven.size(), 13u);
    EXPECT_EQ(seven.substr(seven.size() - 13), "unknown error");

    const FMathErrException none(static_cast<const FMathErrorRecord*>(nullptr));
    EXPECT_EQ(none.GetMessage()[0], ':');
    EXPECT_EQ(none.Kind(), 0);
    EXPECT_EQ(none.argument1, 0.0);
    const FMathErrlException noneLong(static_cast<const FMathErrorRecordLong*>(nullptr));
    EXPECT_STREQ(noneLong.GetMessage(), ": unknown error");

    FMathErrorRecordLong powl{kMathErrOverflow, "powl", 10.0L, 5000.0L, 0.0L};
    const FMathErrlException fromLong(&powl);
    EXPECT_STREQ(fromLong.GetMessage(), "powl: overflow range error");
    EXPECT_EQ(fromLong.argument2, 5000.0L);
}

// ---- the guards in force ----

void MarkerFloatingPointHandler(int) {}
void MarkerSegmentationHandler(int) {}
void MarkerNewHandler() { throw std::bad_alloc(); }

// The action in force for a signal.
struct sigaction ActionOf(int signalNumber) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    return action;
}

// What a handler slot holds, whichever form it was installed in.
void* HandlerOf(const struct sigaction& action) {
    if ((action.sa_flags & SA_SIGINFO) != 0) return reinterpret_cast<void*>(action.sa_sigaction);
    return reinterpret_cast<void*>(action.sa_handler);
}

void SetHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Keeps the process's own handlers (the sanitizers' among them) and the math-error switch across a
// test and puts them back afterwards; no guard is left in force.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &saved[i]);
        savedNewHandler = std::get_new_handler();
        ASSERT_FALSE(FFloatExceptionHandler::IsInstalled());
        ASSERT_FALSE(FSystemExceptionHandler::IsInstalled());
    }
    void TearDown() override {
        EXPECT_FALSE(FFloatExceptionHandler::IsInstalled());
        EXPECT_FALSE(FSystemExceptionHandler::IsInstalled());
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved[i], nullptr);
        std::set_new_handler(savedNewHandler);
        SetMathErrorSwitch(false);
    }

    static constexpr int kSignals[3] = {SIGFPE, SIGSEGV, SIGILL};
    struct sigaction saved[3] {};
    std::new_handler savedNewHandler = nullptr;
};

TEST_F(GuardTest, ADivisionByZeroInsideTheGuardsSurfacesAsItsConditionCode) {
    SetHandler(SIGFPE, MarkerFloatingPointHandler);
    SetHandler(SIGSEGV, MarkerSegmentationHandler);
    SetHandler(SIGILL, SIG_DFL);
    std::set_new_handler(MarkerNewHandler);
    {
        FFloatExceptionHandler floatingPoint;
        FSystemExceptionHandler system;
        EXPECT_EQ(floatingPoint.Install(), 1);
        EXPECT_EQ(system.Install(), 1);
        EXPECT_NE(HandlerOf(ActionOf(SIGFPE)), reinterpret_cast<void*>(MarkerFloatingPointHandler));
        EXPECT_NE(HandlerOf(ActionOf(SIGSEGV)), reinterpret_cast<void*>(MarkerSegmentationHandler));
        EXPECT_NE(HandlerOf(ActionOf(SIGILL)), reinterpret_cast<void*>(SIG_DFL));

        volatile double zero = 0.0;
        volatile double huge = 1e308;
        volatile double tiny = 1e-308;
        struct Case {
            const char* what;
            double (*step)(double, double, double);
            int32_t condition;  // 0: no exception
        } cases[] = {
            {"1 / 0", [](double z, double, double) { return 1.0 / z; }, kFpeDivideByZero},
            {"0 / 0", [](double z, double, double) { return z / z; }, kFpeInvalid},
            {"overflow", [](double, double h, double) { return h * 10.0; }, kFpeOverflow},
            {"underflow", [](double, double, double t) { return t / 1e10; }, 0},
            {"inexact", [](double, double h, double) { return h / 3.0; }, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            int32_t caughtCondition = 0;
            try {
                FFloatExceptionHandler::Guarded([&] { return c.step(zero, huge, tiny); });
            } catch (const FFloatingPointException& caught) {
                caughtCondition = caught.Condition();
                EXPECT_EQ(caught.SignalNumber(), SIGFPE);
            }
            EXPECT_EQ(caughtCondition, c.condition);
        }
        // A step without a result is checked the same way.
        volatile double sink = 0.0;
        try {
            FFloatExceptionHandler::Guarded([&] { sink = 1.0 / zero; });
            ADD_FAILURE() << "no exception from a step without result";
        } catch (const FFloatingPointException& caught) {
            EXPECT_EQ(caught.Condition(), kFpeDivideByZero);
        }
        // A step that raised nothing leaves no flag of an earlier, unchecked operation to the next.
        volatile double unchecked = 1.0 / zero;
        (void)unchecked;
        EXPECT_NO_THROW(FFloatExceptionHandler::Guarded([] { return 2.0; }));
    }
    // The guards ended: what was in force before is back, the default action included.
    EXPECT_EQ(HandlerOf(ActionOf(SIGFPE)), reinterpret_cast<void*>(MarkerFloatingPointHandler));
    EXPECT_EQ(HandlerOf(ActionOf(SIGSEGV)), reinterpret_cast<void*>(MarkerSegmentationHandler));
    EXPECT_EQ(HandlerOf(ActionOf(SIGILL)), reinterpret_cast<void*>(SIG_DFL));
    EXPECT_EQ(std::get_new_handler(), MarkerNewHandler);

    // Without a guard in force a step's fault is no exception.
    volatile double zero = 0.0;
    EXPECT_NO_THROW(FFloatExceptionHandler::Guarded([&] { return 1.0 / zero; }));
}

TEST_F(GuardTest, ASecondInstallChangesNothingAndTheFirstRestoreEndsBoth) {
    SetHandler(SIGFPE, MarkerFloatingPointHandler);
    FFloatExceptionHandler first;
    ASSERT_EQ(first.Install(), 1);
    const void* guardHandler = HandlerOf(ActionOf(SIGFPE));
    {
        FFloatExceptionHandler second;
        SetMathErrorSwitch(false);
        EXPECT_EQ(second.Install(), 0);
        EXPECT_TRUE(MathErrorsEnabled());  // the one thing a second Install changes
        EXPECT_EQ(HandlerOf(ActionOf(SIGFPE)), guardHandler);
    }
    // The second guard's end restored what the first recorded.
    EXPECT_EQ(HandlerOf(ActionOf(SIGFPE)), reinterpret_cast<void*>(MarkerFloatingPointHandler));
    EXPECT_FALSE(FFloatExceptionHandler::IsInstalled());
    first.Restore();  // nothing recorded any more: nothing changes
    EXPECT_EQ(HandlerOf(ActionOf(SIGFPE)), reinterpret_cast<void*>(MarkerFloatingPointHandler));

    FSystemExceptionHandler system;
    ASSERT_EQ(system.Install(), 1);
    FSystemExceptionHandler again;
    EXPECT_EQ(again.Install(), 0);
    again.Restore();
    EXPECT_FALSE(FSystemExceptionHandler::IsInstalled());
}

TEST_F(GuardTest, ExhaustedMemoryThrowsTheSystemException) {
    std::set_new_handler(MarkerNewHandler);
    FSystemExceptionHandler system;
    ASSERT_EQ(system.Install(), 1);
    const std::new_handler installed = std::get_new_handler();
    ASSERT_NE(installed, nullptr);
    ASSERT_NE(installed, MarkerNewHandler);
    try {
        installed();
        ADD_FAILURE() << "the new-handler returned";
    } catch (const FSysException& caught) {
        EXPECT_EQ(caught.Code(), kSysOutOfMemory);
        EXPECT_STREQ(caught.GetMessage(), "Out of Memory:");
    }
    system.Restore();
    EXPECT_EQ(std::get_new_handler(), MarkerNewHandler);
}

TEST_F(GuardTest, MathErrorsThrowFromTheFirstInstallOn) {
    SetMathErrorSwitch(false);
    EXPECT_NO_THROW(CalcSqrt(-1.0));
    {
        FFloatExceptionHandler guard;
        guard.Install();
        EXPECT_TRUE(MathErrorsEnabled());
    }
    // Restoring switches the errors on as well: never off again.
    EXPECT_TRUE(MathErrorsEnabled());
    try {
        CalcSqrt(-1.0);
        ADD_FAILURE() << "no exception";
    } catch (const FCalculationException& caught) {
        EXPECT_STREQ(caught.GetMessage(), "sqrt: argument domain error");
    }
}

}  // namespace
