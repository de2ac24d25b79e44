// The calculation's exception family, math-error handling, CalcBreak, CalcMessage and the text
// streams.
#include <calcsnd/calcexception.h>
#include <calcsnd/calcmessage.h>
#include <calcsnd/calcresults.h>
#include <calcsnd/calcstream.h>

#include <appsvc/batchjob.h>
#include <appsvc/dberror.h>
#include <appsvc/listview.h>
#include <appsvc/messagebox.h>

#include <nobject/dictclasses.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the math-error switch on or off for a test and back off afterwards.
class MathSwitch {
public:
    explicit MathSwitch(bool on) { SetMathErrorSwitch(on); }
    // This sets the switch off and does not bring back an earlier state, so guards cannot be
    // nested: the end of an inner one would leave the outer one's test running with the switch
    // off.
    ~MathSwitch() { SetMathErrorSwitch(false); }
};

// ---- the family's texts ----

TEST(CalcExceptionText, MathErrorTextsNameFunctionKindAndError) {
    // Kinds 1 to 6 have words of their own; values on either side of that range, 0, 7 and -3, must
    // fall back to the unknown text.
    struct Case {
        int32_t kind;
        const char* expected;
    } cases[] = {
        {1, "log10: argument domain error"},
        {2, "log10: argument singularity error"},
        {3, "log10: overflow range error"},
        {4, "log10: underflow range error"},
        {5, "log10: total loss of significance error"},
        {6, "log10: partial loss of significance error"},
        {0, "log10: unknown error"},
        {7, "log10: unknown error"},
        {-3, "log10: unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FMathErrorRecord record;
        record.kind = c.kind;
        record.name = "log10";
        const FMathErrException exception(record);
        EXPECT_STREQ(exception.GetMessage(), c.expected);
        EXPECT_EQ(exception.Kind(), c.kind);
    }
}

TEST(CalcExceptionText, MathErrorTextIsCutAtEightyCharacters) {
    // The expected texts follow from the limit of 80: a name of 70 leaves room for the 10
    // characters of ": argument", and ": argument singularity error" is 28 long, so a name of 52
    // just fits with all of it.
    struct Case {
        std::string name;
        int32_t kind;
        std::string expected;
    } cases[] = {
        // The name alone fills the field: nothing of the rest fits.
        {std::string(100, 'f'), kMathErrDomain, std::string(80, 'f')},
        // The name leaves room for the colon and part of the kind's words.
        {std::string(70, 'g'), kMathErrDomain, std::string(70, 'g') + ": argument"},
        // Exactly 80 with everything.
        {std::string(80 - 28, 'h'), kMathErrSingularity,
         std::string(80 - 28, 'h') + ": argument singularity error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        // The long double record is used here, so the cut is tested on that member of the family
        // while the test above covers the double one.
        FMathErrorRecordLong record;
        record.kind = c.kind;
        record.name = c.name.c_str();
        const FMathErrlException exception(record);
        EXPECT_EQ(std::string(exception.GetMessage()), c.expected);
    }
    // A record whose name was never set must still give a text, which then starts at the colon.
    FMathErrorRecord unnamed;
    unnamed.kind = kMathErrOverflow;
    EXPECT_STREQ(FMathErrException(unnamed).GetMessage(), ": overflow range error");
}

TEST(CalcExceptionText, CopiesKeepKindTextAndArguments) {
    // The values after the name are the two arguments and the result, in that order.
    FMathErrorRecord record{kMathErrDomain, "acos", 2.5, -1.0, 0.0};
    const FMathErrException original(record);
    const FMathErrException copy(original);
    EXPECT_STREQ(copy.GetMessage(), "acos: argument domain error");
    // The pointers are compared here, not the characters. An exception can be copied when thrown,
    // and a copy pointing into the original would be left with a dangling text once that is gone.
    EXPECT_NE(copy.GetMessage(), original.GetMessage());  // its own text, not the original's
    EXPECT_EQ(copy.Kind(), kMathErrDomain);
    EXPECT_EQ(copy.argument1, 2.5);
    EXPECT_EQ(copy.argument2, -1.0);
}

TEST(CalcExceptionText, SystemFailuresByCode) {
    struct Case {
        int32_t code;
        const char* expected;
    } cases[] = {
        {4, "Illegal Operation"},
        {11, "Segmentation Violation"},
        {16, "Out of Memory:"},
        {0, "Unknown System Error"},
        {5, "Unknown System Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            // The throw is by the derived type and the catch by the family's base, so the text
            // must be reachable through the base reference.
            throw FSysException(c.code);
        } catch (const FCalculationException& caught) {
            EXPECT_STREQ(caught.GetMessage(), c.expected);
        }
    }
}

// ---- hooks ----

TEST(MathErrorHooks, UnderflowAndTotalLossAreHandledWhatTheSwitchSays) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        MathSwitch guard(on);
        // The result going in is tiny but not 0, so the check below can tell that the hook
        // replaced it. A return other than 0 means that the error is dealt with.
        FMathErrorRecord underflow{kMathErrUnderflow, "exp", -800.0, 0.0, 1e-310};
        EXPECT_NE(MathErrorHook(underflow), 0);
        EXPECT_EQ(underflow.result, 0.0);
        // Unlike an underflow, a total loss of significance keeps the result the library supplied,
        // here 0.25.
        FMathErrorRecord loss{kMathErrTotalLoss, "sin", 1e300, 0.0, 0.25};
        EXPECT_NE(MathErrorHook(loss), 0);
        EXPECT_EQ(loss.result, 0.25);
        FMathErrorRecordLong underflowLong{kMathErrUnderflow, "expl", -20000.0L, 0.0L, 1e-4940L};
        EXPECT_NE(MathErrorHookLong(underflowLong), 0);
        EXPECT_EQ(underflowLong.result, 0.0L);
        FMathErrorRecordLong lossLong{kMathErrTotalLoss, "sinl", 1e300L, 0.0L, 0.5L};
        EXPECT_NE(MathErrorHookLong(lossLong), 0);
        EXPECT_EQ(lossLong.result, 0.5L);
    }
}

TEST(MathErrorHooks, OtherKindsThrowOnlyWhileTheSwitchIsOn) {
    // Underflow and total loss, 4 and 5, are missing because the hooks handle them with the switch
    // on or off. The 9 shows that a kind without words of its own is treated like the rest.
    for (int32_t kind : {1, 2, 3, 6, 9}) {
        SCOPED_TRACE(kind);
        FMathErrorRecord record{kind, "pow", 10.0, 400.0, HUGE_VAL};
        FMathErrorRecordLong recordLong{kind, "powl", 10.0L, 5000.0L, HUGE_VALL};
        {
            // This guard needs its own block: its destructor sets the switch off, and must do so
            // before the next guard sets it on.
            MathSwitch off(false);
            // A return of 0 means not handled, and the record's result stays as it came in.
            EXPECT_EQ(MathErrorHook(record), 0);
            EXPECT_EQ(record.result, HUGE_VAL);
            EXPECT_EQ(MathErrorHookLong(recordLong), 0);
        }
        MathSwitch on(true);
        try {
            MathErrorHook(record);
            // Reached only when the hook returns; without this line a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const FMathErrException& caught) {
            EXPECT_EQ(caught.Kind(), kind);
            EXPECT_EQ(caught.argument1, 10.0);
            EXPECT_EQ(caught.argument2, 400.0);
        }
        try {
            MathErrorHookLong(recordLong);
            ADD_FAILURE() << "no exception";
        } catch (const FMathErrlException& caught) {
            // Checking the second argument shows that the long double values travel with the
            // exception.
            EXPECT_EQ(caught.argument2, 5000.0L);
        }
    }
}

// ---- the checked math functions ----

struct MathCase {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    double (*call)();
    int32_t kind;  // 0: no error
    const char* text;
};

// Arguments with an L suffix choose the long double overloads, whose texts name the function with
// a closing l. The cast back to double only fits those calls to the table's signature and is not
// reached when they throw.
const MathCase kMathCases[] = {
    {"log10(0)", [] { return CalcLog10(0.0); }, 2, "log10: argument singularity error"},
    {"log10(-1)", [] { return CalcLog10(-1.0); }, 1, "log10: argument domain error"},
    {"sqrt(-4)", [] { return CalcSqrt(-4.0); }, 1, "sqrt: argument domain error"},
    {"acos(2)", [] { return CalcAcos(2.0); }, 1, "acos: argument domain error"},
    {"exp(1000)", [] { return CalcExp(1000.0); }, 3, "exp: overflow range error"},
    {"pow(10,400)", [] { return CalcPow(10.0, 400.0); }, 3, "pow: overflow range error"},
    {"pow(0,-1)", [] { return CalcPow(0.0, -1.0); }, 2, "pow: argument singularity error"},
    {"pow(-8,0.5)", [] { return CalcPow(-8.0, 0.5); }, 1, "pow: argument domain error"},
    {"log10l(0)", [] { return static_cast<double>(CalcLog10(0.0L)); }, 2,
     "log10l: argument singularity error"},
    {"expl(20000)", [] { return static_cast<double>(CalcExp(20000.0L)); }, 3,
     "expl: overflow range error"},
    {"sqrtl(-1)", [] { return static_cast<double>(CalcSqrt(-1.0L)); }, 1,
     "sqrtl: argument domain error"},
};

TEST(CheckedMath, ErrorsThrowTheirKindWhileTheSwitchIsOn) {
    MathSwitch on(true);
    for (const MathCase& c : kMathCases) {
        SCOPED_TRACE(c.what);
        try {
            // The value is of no interest: with the switch on, each call in the table has to leave
            // by an exception.
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const FBaseMathErrException& caught) {
            // The catch is by the common base, so one loop serves both the double and the long
            // double exceptions.
            EXPECT_EQ(caught.Kind(), c.kind);
            EXPECT_STREQ(caught.GetMessage(), c.text);
        }
    }
}

TEST(CheckedMath, ErrorsAreTheLibrarysOwnWhileTheSwitchIsOff) {
    MathSwitch off(false);
    EXPECT_EQ(CalcLog10(0.0), -HUGE_VAL);
    // A NaN is not equal even to itself, so it cannot be checked with EXPECT_EQ like the
    // infinities around it.
    EXPECT_TRUE(std::isnan(CalcSqrt(-4.0)));
    EXPECT_EQ(CalcExp(1000.0), HUGE_VAL);
    EXPECT_EQ(CalcLog10(0.0L), -HUGE_VALL);
}

TEST(CheckedMath, UnderflowGivesZeroAndNoException) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        MathSwitch guard(on);
        EXPECT_EQ(CalcExp(-1000.0), 0.0);
        // e^-740 is about 4e-322, below the smallest normal double of about 2.2e-308, so the
        // library alone could return a value other than 0.
        EXPECT_EQ(CalcExp(-740.0), 0.0);  // a subnormal result underflows too
        EXPECT_EQ(CalcPow(10.0, -400.0), 0.0);
        // e^-20000 is about 1e-8686, too small for the extended formats of long double as well.
        EXPECT_EQ(CalcExp(-20000.0L), 0.0L);
    }
}

TEST(CheckedMath, ValidCallsGiveTheLibrarysValuesAndLeaveNoTrace) {
    MathSwitch on(true);
    std::feclearexcept(FE_ALL_EXCEPT);
    // One flag and an errno value are set beforehand on purpose. From a clean state, a function
    // that clears them could not be told from one that puts them back.
    std::feraiseexcept(FE_INEXACT);
    errno = ERANGE;
    EXPECT_DOUBLE_EQ(CalcLog10(1000.0), 3.0);
    EXPECT_DOUBLE_EQ(CalcPow(2.0, 10.0), 1024.0);
    EXPECT_DOUBLE_EQ(CalcExp(0.0), 1.0);
    EXPECT_DOUBLE_EQ(CalcSqrt(2.25), 1.5);
    EXPECT_DOUBLE_EQ(CalcAcos(-1.0), std::acos(-1.0));
    // atan2(1, 1) is a quarter of pi, which is atan(1); atan2(0, -1) below is pi itself, which is
    // acos(-1).
    EXPECT_DOUBLE_EQ(CalcAtan2(1.0, 1.0), std::atan(1.0));
    EXPECT_DOUBLE_EQ(static_cast<double>(CalcAtan2(0.0L, -1.0L)), std::acos(-1.0));
    EXPECT_EQ(CalcExp(-1000.0), 0.0);  // an underflow met in between is not left behind either
    // The values are those set before the calls: no flag is added by the underflow, and neither
    // the earlier flag nor errno is lost.
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
    // Flags and errno belong to the thread, so they are cleared here lest later tests start with
    // them.
    std::feclearexcept(FE_ALL_EXCEPT);
    errno = 0;
}

// ---- CalcBreak ----

TEST(CalcBreak, OkGoesOnAndCancelThrowsABreakOfItsOwn) {
    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    // The question is the message, a line break, then the line number and the file. OK lets
    // CalcBreak return, so the statement after the call is reached.
    box.Expect("ondemand to receiver results not cleared\nline 412 of calcsnd/calcsnd", kAnswerOk,
               "Calc break");
    CalcBreak(nullptr, "ondemand to receiver results not cleared", "calcsnd/calcsnd", 412);
    ASSERT_EQ(box.Asked().size(), 1u);
    EXPECT_EQ(box.Asked()[0].style, 17u);

    box.Expect("check\nline 7 of f.cpp", kAnswerCancel, "Calc break");
    bool caughtAsCalculation = false;
    bool caughtAsBreak = false;
    // The inner handler would catch the break if it belonged to the calculation's exception
    // family. It has to pass by, so that code handling calculation errors cannot swallow the
    // user's wish to stop.
    try {
        try {
            CalcBreak(nullptr, "check", "f.cpp", 7);
        } catch (const FCalculationException&) {
            caughtAsCalculation = true;
        }
    } catch (const FCalculationBreak& stop) {
        caughtAsBreak = true;
        // The exception carries the same text that the box showed, line and file included.
        EXPECT_EQ(stop.Text(), "check\nline 7 of f.cpp");
    }
    EXPECT_FALSE(caughtAsCalculation);
    EXPECT_TRUE(caughtAsBreak);
    EXPECT_TRUE(box.Failures().empty());
}

TEST(CalcBreak, TextIsCutAt255Characters) {
    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    // The expected text is shorter than the one shown: 100 characters are scripted and 255 asked,
    // so the full length is checked separately below.
    box.Expect(std::string(100, 'm'), kAnswerOk, "Calc break");
    const std::string message(400, 'm');
    // The message alone is over the limit, so the part about the line, and with it the null file
    // name, does not show in the text.
    CalcBreak(nullptr, message.c_str(), nullptr, 1);
    ASSERT_EQ(box.Asked().size(), 1u);
    EXPECT_EQ(box.Asked()[0].text, std::string(255, 'm'));
}

// ---- CalcMessage ----

constexpr const char* kRecalculateQuestion =
    "One or more receivers have results.\n\n Select YES to recalculate,\n NO to skip receivers "
    "with results,\n or CANCEL to quit";

// There is no period in this text, so a batch run has no first sentence to cut out and logs all of
// it.
constexpr const char* kInactiveQuestion =
    "One or more selected receivers are marked inactive, include them in the calculation anyway?";
// Only the part up to the first period suits a log; the question after it has nobody to answer it
// in a batch run.
constexpr const char* kReceiverErrorQuestion =
    "A math error has occurred calculating this receiver.  Continue calculating the remaining "
    "receivers?";

// With a job given, the message number decides the answer and the flags settle it where there is a
// choice. The recalculate flag picks Yes or No for 26072, the other one Cancel or OK for 26089,
// while 26088 is cancelled in either case and other numbers get OK.
TEST(CalcMessage, BatchRunsLogAndAnswerForTheJob) {
    struct Case {
        const char* what;
        uint8_t recalculate;
        uint8_t cancelOnReceiverError;
        const char* text;
        int messageId;
        int answer;
        // One entry for each log line: a line break in the text splits it, as in the input check
        // case.
        std::vector<std::string> lines;
    } cases[] = {
        {"recalculate question, flag clear", 0, 0, kRecalculateQuestion, 26072, kAnswerNo,
         {"One or more receivers have results.  Receivers with existing results will be "
          "skipped."}},
        {"recalculate question, flag set", 1, 0, kRecalculateQuestion, 26072, kAnswerYes,
         {"One or more receivers have results.  Receivers with existing results will be "
          "recalculated."}},
        {"question without a period", 0, 0, "No sentence here", 26072, kAnswerNo,
         {"No sentence here  Receivers with existing results will be skipped."}},
        {"inactive receivers: the whole text, cancelled", 1, 0, kInactiveQuestion, 26088,
         kAnswerCancel, {kInactiveQuestion}},
        {"receiver error, cancel on error", 0, 1, kReceiverErrorQuestion, 26089, kAnswerCancel,
         {"A math error has occurred calculating this receiver."}},
        {"receiver error, go on", 0, 0, kReceiverErrorQuestion, 26089, kAnswerOk,
         {"A math error has occurred calculating this receiver."}},
        {"any other message", 0, 1, "Input check found 2 errors.\nSee the list.", 26001,
         kAnswerOk, {"Input check found 2 errors.", "See the list."}},
        {"any other message, flag set", 1, 0, "Done.", 0, kAnswerOk, {"Done."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FScriptedMessageBox box;  // nothing may be shown
        FScopedMessageBox installed(box);
        FRecordingListView view;
        // The job holds just a pointer to this stream, and the stream one to the view, so the
        // three are declared in this order and the pointed-to objects outlive their users.
        debugstream log(&view);
        CalcBatchJob job;
        job.recalculate = c.recalculate;
        job.secondFlag = c.cancelOnReceiverError;
        job.log = &log;
        // The style of 3 and the title play no part in the expected results, as no box is opened.
        EXPECT_EQ(CalcMessage(nullptr, c.text, "Calculate Sound", 3, &job, c.messageId), c.answer);
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_TRUE(box.Asked().empty());
    }
}

TEST(CalcMessage, ABatchJobWithoutLogStillAnswers) {
    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    // The log pointer is left unset, so the answers must not depend on having somewhere to write.
    CalcBatchJob job;
    job.recalculate = 1;
    job.secondFlag = 1;
    EXPECT_EQ(CalcMessage(nullptr, kRecalculateQuestion, "c", 3, &job, 26072), kAnswerYes);
    // The second flag is set, yet the answer is OK: it counts for the receiver error question, not
    // for other numbers.
    EXPECT_EQ(CalcMessage(nullptr, "x", "c", 0, &job, 1), kAnswerOk);
    EXPECT_EQ(CalcMessage(nullptr, kInactiveQuestion, "c", 3, &job, 26088), kAnswerCancel);
    EXPECT_EQ(CalcMessage(nullptr, kReceiverErrorQuestion, "c", 1, &job, 26089), kAnswerCancel);
    EXPECT_TRUE(box.Asked().empty());
}

TEST(CalcMessage, InteractiveRunsAskTheInstalledBox) {
    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    box.Expect("One or more receivers", kAnswerCancel, "Calculate Sound");
    // A null job makes the run interactive: the box's answer comes back as it is, and text and
    // style reach the box unchanged.
    EXPECT_EQ(CalcMessage(nullptr, kRecalculateQuestion, "Calculate Sound", 3, nullptr, 26072),
              kAnswerCancel);
    ASSERT_EQ(box.Asked().size(), 1u);
    EXPECT_EQ(box.Asked()[0].text, kRecalculateQuestion);
    EXPECT_EQ(box.Asked()[0].style, 3u);
    EXPECT_TRUE(box.Failures().empty());
}

// ---- memstream and debugstream ----

TEST(Memstream, WritesFromTheStartAndCutsWhatDoesNotFit) {
    char buffer[8];
    // With every byte set to X, a terminator that is not written shows up in the text read back.
    std::fill(std::begin(buffer), std::end(buffer), 'X');
    memstream stream(buffer, sizeof buffer);
    stream << "abc" << 12 << std::ends;
    EXPECT_STREQ(buffer, "abc12");
    EXPECT_STREQ(stream.Text(), "abc12");

    // No Rewind comes before this: after a text that was terminated and read, the next one starts
    // at the front again and replaces abc12.
    stream << "0123456789" << std::ends;  // 7 characters fit, the terminator's place stays
    // Cutting is not an error of the stream. A failed state would make the later insertions do
    // nothing.
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.Length(), 7u);
    EXPECT_STREQ(stream.Text(), "0123456");

    // Without a terminator written, Text ends the text where the writing stopped.
    stream << "xy";
    EXPECT_STREQ(stream.Text(), "xy");
    // Going back to the start makes z replace xy instead of following it.
    stream.Rewind();
    stream << "z";
    EXPECT_STREQ(stream.Text(), "z");

    // Without a buffer the output is dropped, and Text still gives an empty string that can be
    // read, not a null pointer.
    memstream none(nullptr, 0);
    none << "lost";
    EXPECT_STREQ(none.Text(), "");
}

TEST(Debugstream, FlushAddsOneLinePerPiece) {
    // A line break ends a piece and does not open another, so "a\nb\n" gives two lines and a lone
    // break gives one empty line. An empty text also adds one empty line.
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {""}},
        {"single", {"single"}},
        {"\n", {""}},
        {"\n\nx", {"", "", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FRecordingListView view;
        // The old line has to vanish: attaching a stream to a view clears the view once, before
        // anything is written.
        view.lines = {"old"};
        debugstream stream(&view);
        EXPECT_EQ(stream.GetWindow(), &view);
        EXPECT_EQ(view.clears, 1);
        stream << c.text << debugflush;
        EXPECT_EQ(view.lines, c.lines);
        // Rewound: the next text starts afresh.
        stream << "next" << debugflush;
        // Only the last line is compared. That it is next alone shows that the flushed text is not
        // written again in front of it.
        EXPECT_EQ(view.lines.back(), "next");
    }
}

TEST(Debugstream, TextIsCutAt255CharactersAndDroppedWithoutView) {
    FRecordingListView view;
    debugstream stream(&view);
    // 300 characters go in and the stream holds 255, so the rest is lost before the flush.
    stream << std::string(300, 'q') << debugflush;
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0], std::string(255, 'q'));

    debugstream detached;
    EXPECT_EQ(detached.GetWindow(), nullptr);
    // With no view to add lines to, the flush still empties the stream; the length of 0 and the
    // next text starting afresh both depend on it.
    detached << "dropped" << debugflush;
    EXPECT_EQ(detached.Length(), 0u);
    detached << "kept";
    EXPECT_STREQ(detached.Text(), "kept");

    // On another stream the manipulator changes nothing.
    std::ostringstream other;
    // The manipulator can be put into any ostream, so it must cope with one that is not a
    // debugstream.
    other << "x" << debugflush;
    EXPECT_EQ(other.str(), "x");
}

}  // namespace

// ---- removing previous results ----

namespace {

TEST(RemovePreviousResults, AReceiverWithoutResultsIsLeftAlone) {
    FScriptedMessageBox box;  // neither a check nor a report may be shown
    FScopedMessageBox installed(box);
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reporting(reporter);
    // A receiver made this way refers to no results, so there is nothing to delete and the call
    // succeeds with a null first argument.
    FReceiver receiver;
    EXPECT_EQ(RemovePreviousResults(nullptr, receiver), 0);
    EXPECT_TRUE(box.Asked().empty());
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST(RemovePreviousResults, AFailedDeletionIsReportedNotChecked) {
    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reporting(reporter);
    FReceiver receiver;  // of no run: its reference names results it cannot reach
    // The numbers only need to make a reference that counts as set; no object stands behind them.
    OdRef results(OdObjId(1, 42), 0, OdClassId(196, 1));
    receiver.theResults.SetRef(results);
    // Were the reference not valid, the call would take the path of the test above and return 0,
    // and the failure would not be tried at all.
    ASSERT_TRUE(receiver.theResults.IsValid());
    // A failure is a negative return, and the caller gets it in addition to the one report.
    EXPECT_LT(RemovePreviousResults(nullptr, receiver), 0);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/calcsnd");
    // The database error goes to the reporter alone; a box here would stop the run with a question
    // as CalcBreak does.
    EXPECT_TRUE(box.Asked().empty());
}

}  // namespace
