// The check framework: the verdict and the closing lines after errors, warnings, the error limit
// and a Cancel; the refused suspension; the list window a check opens; and the exact line of every
// kind of finding with its operands.
#include <calcsnd/checkframe.h>
#include <calcsnd/calcstream.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/listview.h>
#include <appsvc/rundocument.h>

#include <nobject/dictclasses.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A check that finds what it is told: warnings first, then errors one after another, each followed
// by a gauge step and the stop test, as the loops of the real checks do.
class ScriptedCheck : public FCheck {
public:
    // The two counts fix in advance how many findings Check makes. With a null stream and a
    // document the lines go to a list window opened for the check; with both null they are
    // dropped.
    ScriptedCheck(FRunDocument* document, debugstream* stream, int errors, int warnings)
        : FCheck(nullptr, document, "Input Errors", stream), errors(errors), warnings(warnings) {}

    // Reports all warnings first, without a stop test, then loops over the errors and asks
    // ShouldStop after each one. An error is therefore already written and counted when the loop
    // decides to end, so the limit and a Cancel show after a complete error line.
    void Check() override {
        FGaugeDialog& gauge = OpenGauge("Check Input");
        gauge.EnableCancel(true);
        // A null receiver is accepted and prints with an empty name, which is what kWarning spells
        // out.
        for (int i = 0; i < warnings; ++i) ReportReceiverAtOrigin(nullptr);
        for (int i = 0; i < errors; ++i) {
            ReportSelfIntersection(FCheckObjectRef(nullptr));
            // The step is where a scripted Cancel comes in. There is one step per error, so
            // PressAtPump(3) takes effect after the third error has been reported and before the
            // stop test below.
            gauge.Step(i + 1, 1, false);
            // Leaving the loop drops the remaining errors. With 70 requested, the test turns true
            // after the 50th and 20 are never reported.
            if (ShouldStop()) break;
        }
    }

private:
    int errors;
    int warnings;
};

// The two quotes with nothing between them are the name of a null receiver. ReceiverAtOrigin
// findings use double quotes, unlike the single quotes of the other findings.
const std::string kWarning = "Warning:  Receiver \"\" is located at the default coordinate (0,0,0)";
const std::string kError = "Self Intersection: <NULL>";

// Builds n equal lines, for checks that report the same finding n times. n must not be negative,
// because the cast would turn it into a huge size.
std::vector<std::string> Repeat(const std::string& line, int n) {
    return std::vector<std::string>(static_cast<std::size_t>(n), line);
}

// Takes the first list by value so that it can be extended and returned without touching the
// caller's vector.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs one scripted check per row and compares the whole output, the count and the verdict. The
// rows sit on both sides of the limit (49 and 70 requested errors) and combine the limit with a
// Cancel.
TEST(CheckVerdicts, ClosingLinesCountAndVerdict) {
    struct Case {
        const char* what;
        int errors;
        int warnings;
        int cancelAtPump;  // 0: never
        // The complete output in order, closing lines included, so an extra or missing line fails
        // the row as well as a wrong one.
        std::vector<std::string> lines;
        // Warnings are not in this count, but a user break is. Cancel after 3 errors gives 3 + 1 =
        // 4, and Cancel at the 50th gives 50 + 1 = 51.
        int32_t count;
        bool verdict;
    };
    // When the limit and a Cancel fall on the same error, the line about too many errors comes
    // first and "User Break" takes the place of the line with the number found.
    const std::vector<Case> cases = {
        {"nothing found", 0, 0, 0, {"Check successful, no errors found"}, 0, true},
        {"one error", 1, 0, 0, {kError, "Found 1 error in input data"}, 1, false},
        {"two errors", 2, 0, 0, Join(Repeat(kError, 2), {"Found 2 errors in input data"}), 2,
         false},
        {"warnings only pass", 0, 2, 0,
         Join(Repeat(kWarning, 2), {"Check successful, no errors found"}), 0, true},
        {"49 errors stay below the limit", 49, 0, 0,
         Join(Repeat(kError, 49), {"Found 49 errors in input data"}), 49, false},
        {"the 50th error stops the check", 70, 0, 0,
         Join(Repeat(kError, 50),
              {"Too many errors found, check terminated", "Found 50 errors in input data"}),
         50, false},
        {"Cancel after 3 errors", 10, 0, 3, Join(Repeat(kError, 3), {"User Break"}), 4, false},
        {"Cancel at the 50th error", 70, 0, 50,
         Join(Repeat(kError, 50), {"Too many errors found, check terminated", "User Break"}), 51,
         false},
    };
    // Each row gets its own dialog script, view, stream and document. They are declared before the
    // check and so outlive it; the stream in turn is declared after the view it writes to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FScriptedGaugeUi ui;
        // A row with 0 presses nothing, so the check runs to its own end or to the limit.
        if (c.cancelAtPump > 0) ui.PressAtPump(c.cancelAtPump);
        FScopedGaugeUi scope(ui);
        FRecordingListView view;
        debugstream stream(&view);
        FTestRunDocument document;
        ScriptedCheck check(&document, &stream, c.errors, c.warnings);
        check.Check();
        // Finish has to come before the lines are compared, because it writes the closing line.
        // The count is read after it too, when a user break is included.
        EXPECT_EQ(check.Finish(), c.verdict);
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_EQ(check.ErrorCount(), c.count);
        // HasErrors must agree with the count, which means a check with warnings alone reports no
        // errors.
        EXPECT_EQ(check.HasErrors(), c.count > 0);
    }
}

// The stop test holds once Cancel is pressed, before any error; the closing line is "User Break"
// and the break counts as an error.
class CancelOnlyCheck : public FCheck {
public:
    // There is no document here, so the stream passed in is the sole place the lines can go.
    explicit CancelOnlyCheck(debugstream* stream) : FCheck(nullptr, nullptr, "t", stream) {}
    void Check() override {
        // Calls the Cancel handler directly on the dialog just opened, so neither a gauge step nor
        // a scripted press is needed to cause the break.
        OpenGauge("Check Input").CmCancel();
        // Check returns nothing, so the answer of the stop test is kept in a member for the test
        // to read afterwards.
        stopped = ShouldStop();
    }
    bool stopped = false;
};

// Separates the break from the error limit: no finding is reported at all, yet the check fails.
// The count of 1 comes from the break alone.
TEST(CheckVerdicts, CancelBeforeAnyErrorIsABreak) {
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    FRecordingListView view;
    debugstream stream(&view);
    CancelOnlyCheck check(&stream);
    // UserBreak may be asked before OpenGauge has run; it then answers false instead of needing a
    // dialog.
    EXPECT_FALSE(check.UserBreak()) << "no dialog yet";
    check.Check();
    EXPECT_TRUE(check.stopped);
    EXPECT_FALSE(check.Finish());
    EXPECT_EQ(view.lines, (std::vector<std::string>{"User Break"}));
    EXPECT_EQ(check.ErrorCount(), 1);
}

// The progress dialog of a check: caption, range 0-100, both buttons off, both lines empty, shown.
TEST(CheckVerdicts, TheProgressDialogStartsQuiet) {
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    FRecordingListView view;
    debugstream stream(&view);
    // The expectations sit inside Check so that they see the dialog right after OpenGauge, before
    // a step, a text or a button change can alter it.
    struct Probe : FCheck {
        explicit Probe(debugstream* s) : FCheck(nullptr, nullptr, "t", s) {}
        void Check() override {
            FGaugeDialog& gauge = OpenGauge("Check Parallel Input");
            EXPECT_EQ(gauge.Caption(), "Check Parallel Input");
            EXPECT_EQ(gauge.ResourceId(), 1333);
            EXPECT_EQ(gauge.RangeMin(), 0);
            EXPECT_EQ(gauge.RangeMax(), 100);
            EXPECT_FALSE(gauge.OkEnabled());
            EXPECT_FALSE(gauge.CancelEnabled());
            EXPECT_TRUE(gauge.Line1().empty());
            EXPECT_TRUE(gauge.Line2().empty());
            EXPECT_TRUE(gauge.IsOpen());
        }
    } probe(&stream);
    probe.Check();
    // A fatal assertion, because the next line indexes the first record and would read past the
    // end of an empty list.
    ASSERT_EQ(ui.Records().size(), 1u);
    EXPECT_EQ(ui.Records()[0]->caption, "Check Parallel Input");
}

// ---- running under the editing suspension ----

TEST(CheckRun, ARefusedSuspensionChecksNothingAndOpensNoWindow) {
    FTestRunDocument document;
    // Makes the document turn down the suspension request, so that RunSuspended has to give up
    // before it builds a check.
    document.SetSuspendAnswer(false);
    bool made = false;
    // The check is handed over as a factory rather than as an object. That lets RunSuspended ask
    // for the suspension first and build the check, with its window, only once it is granted.
    const bool verdict = FCheck::RunSuspended(&document, [&]() -> std::unique_ptr<FCheck> {
        // Set when the factory is called. It tells a check that was never built from one that was
        // built and then failed, since both give the verdict false.
        made = true;
        return std::make_unique<ScriptedCheck>(&document, nullptr, 0, 0);
    });
    EXPECT_FALSE(verdict);
    EXPECT_FALSE(made);
    EXPECT_TRUE(document.listViews.empty());
    // A suspension that was refused must not be resumed, otherwise the document's count of
    // suspensions would go out of balance.
    EXPECT_EQ(document.resumes, 0);
    ASSERT_EQ(document.suspendCalls.size(), 1u);
    EXPECT_EQ(document.suspendCalls[0].applyMessageId, 25654);
    EXPECT_EQ(document.suspendCalls[0].saveMessageId, 25650);
    // Without a document the answer is false before the factory is needed, which is why an empty
    // one can be passed here.
    EXPECT_FALSE(FCheck::RunSuspended(nullptr, nullptr)) << "no run, no check";
}

// An accepted suspension: the check opens its own list window titled "Input Errors", writes into
// it, and editing resumes once the check is gone; the verdict is Finish's.
TEST(CheckRun, AnAcceptedSuspensionRunsTheCheckInItsOwnWindow) {
    // The passing and the failing check take the same path, so window, resume and dialog are
    // tested for both verdicts.
    for (int errors : {0, 2}) {
        SCOPED_TRACE(errors);
        FScriptedGaugeUi ui;
        FScopedGaugeUi scope(ui);
        // The last argument is the run's name, which appears in front of the check's title: "Run 7
        // - Input Errors".
        FTestRunDocument document(nullptr, {}, "Run 7");
        const bool verdict = FCheck::RunSuspended(&document, [&] {
            // The null stream is what makes the check open its own list window through the
            // document instead of writing to a stream of the caller.
            return std::make_unique<ScriptedCheck>(&document, nullptr, errors, 0);
        });
        EXPECT_EQ(verdict, errors == 0);
        // The one suspension has been taken back by the time RunSuspended returns: none is left
        // open, and editing was resumed exactly once, also when the check failed.
        EXPECT_EQ(document.suspensions, 0);
        EXPECT_EQ(document.resumes, 1);
        ASSERT_EQ(document.listViews.size(), 1u);
        // The document still holds the view after the check has been destroyed, so the lines stay
        // readable for the user and for this test.
        const FRecordingListView& view = *document.listViews[0];
        EXPECT_EQ(view.text, "Input Errors");
        EXPECT_EQ(view.title, "Run 7 - Input Errors");
        ASSERT_FALSE(view.lines.empty());
        // Just the closing line is compared. With two errors, the lines above it are the findings
        // themselves.
        EXPECT_EQ(view.lines.back(), errors == 0 ? "Check successful, no errors found"
                                                 : "Found 2 errors in input data");
        // The scripted interface keeps its record after the dialog is gone, which makes it
        // possible to ask whether the dialog was closed.
        ASSERT_EQ(ui.Records().size(), 1u);
        EXPECT_TRUE(ui.Records()[0]->closed) << "the dialog goes with the check";
    }
}

// A check that meets database errors (its own or those of the predicates it calls, all of which
// go to ReportDbError) cannot have read the whole run: each error is a line of the check and
// counts, so the check fails; the reports still reach the installed reporter. A warning (status
// above 0) is only reported.
class DatabaseErrorCheck : public FCheck {
public:
    // In the initializer the inner name is the parameter, which hides the member of the same name;
    // the list is moved into the member.
    DatabaseErrorCheck(FRunDocument* document, debugstream* stream, std::vector<int> statuses)
        : FCheck(nullptr, document, "Input Errors", stream), statuses(std::move(statuses)) {}
    // Calls the free function ReportDbError, as code outside the check would, and not a method of
    // the check. The errors can become lines of the check only because the check takes part in the
    // reporting while it exists.
    void Check() override {
        OpenGauge("Check Input");
        for (int status : statuses) ReportDbError(nullptr, status, "calcsnd/inputchk", 123);
    }

private:
    std::vector<int> statuses;
};

// Sends lists of database statuses through a running check and compares three things: the verdict,
// the reports passed on to the installed reporter, and the lines written.
TEST(CheckRun, ADatabaseErrorFailsTheCheckAndSaysSo) {
    struct Case {
        const char* what;
        std::vector<int> statuses;
        // How many of the statuses count as errors. For {-1, 5, -2} it is 2, because 5 is a
        // warning, while for {-2005} it is 0, although the status is negative.
        int databaseErrors;
        bool verdict;
    };
    const Case cases[] = {
        {"no database error", {}, 0, true},
        {"a warning only", {5}, 0, true},
        {"the end of a set is no failure", {-2005}, 0, true},
        {"one error", {-2104}, 1, false},
        {"two errors and a warning", {-1, 5, -2}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FScriptedGaugeUi ui;
        FScopedGaugeUi scope(ui);
        FRecordingDbErrorReporter reporter;
        // Installed before the check is built, so that this is the reporter the check finds in
        // place and passes the reports on to.
        FScopedDbErrorReporter installed(reporter);
        FRecordingListView view;
        debugstream stream(&view);
        FTestRunDocument document(nullptr, {}, "Run");
        const bool verdict = FCheck::RunSuspended(&document, [&] {
            return std::make_unique<DatabaseErrorCheck>(&document, &stream, c.statuses);
        });
        EXPECT_EQ(verdict, c.verdict);
        // Compared with the number of statuses, not of errors: a warning and the end of a set
        // reach the reporter although they add no line to the check.
        EXPECT_EQ(reporter.Entries().size(), c.statuses.size()) << "every report still shown";
        // One line for each error plus the closing line, so {-1, 5, -2} gives 3 lines. The
        // assertion is fatal because the loop below indexes the lines.
        ASSERT_EQ(view.lines.size(), static_cast<std::size_t>(c.databaseErrors) + 1);
        for (int i = 0; i < c.databaseErrors; ++i) {
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the line begins with this text. The words that follow are left open.
            EXPECT_EQ(view.lines[static_cast<std::size_t>(i)].rfind("Database error: DB Error (", 0), 0u)
                << view.lines[static_cast<std::size_t>(i)];
            // The source and line number given to ReportDbError must appear in the check's own
            // line, so the user can see where the error came from.
            EXPECT_NE(view.lines[static_cast<std::size_t>(i)].find("at line: 123 of calcsnd/inputchk"),
                      std::string::npos);
        }
        if (c.databaseErrors == 0)
            EXPECT_EQ(view.lines.back(), "Check successful, no errors found");
        else
            EXPECT_EQ(view.lines.back(), "Found " + std::to_string(c.databaseErrors) +
                                             (c.databaseErrors == 1 ? " error" : " errors") +
                                             " in input data");
    }
    // The reporter before the check is back afterwards.
    FRecordingDbErrorReporter after;
    FScopedDbErrorReporter installed(after);
    // No check exists any more at this point. The report has to arrive once at the reporter
    // installed last, which shows that the checks above left nothing of their own in the chain.
    ReportDbError(nullptr, -1, "t", 1);
    EXPECT_EQ(after.Entries().size(), 1u);
}

// A check without stream and without document writes nowhere, and does not fail.
TEST(CheckRun, WithoutDocumentOrStreamTheLinesAreDropped) {
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    // One error and one warning are asked for, so both kinds of line are tried with nowhere to go.
    ScriptedCheck check(nullptr, nullptr, 1, 1);
    check.Check();
    EXPECT_FALSE(check.Finish());
    // The error is counted although its line was dropped, so the verdict does not depend on there
    // being a window.
    EXPECT_EQ(check.ErrorCount(), 1);
}

// ---- the lines of the findings ----

class CheckLines : public ::testing::Test {
protected:
    // A check that only reports.
    struct ReportingCheck : FCheck {
        ReportingCheck(FRunDocument* document, debugstream* stream)
            : FCheck(nullptr, document, "Input Errors", stream) {}
        // Empty because the tests call the report methods from outside on the finished object.
        // FCheck's Check still needs an override here.
        void Check() override {}
    };

    // Gives the objects the names expected in the lines. The contour zone, the barrier point and
    // the road point keep what their constructors set, so lines with 'Contour Zone' and '::point'
    // also test those defaults.
    void SetUp() override {
        barrier->SetName(OdString("B1"));
        roadway->SetName(OdString("Main"));
        receiver->SetName(OdString("R1"));
        terrain->SetName(OdString("T1"));
        zone->SetName(OdString("Z1"));
        // An empty name makes the line fall back to the point's number, so this point prints as
        // 'T1::0'. Zero is a valid number there and not taken as missing.
        terrainPoint->theName = OdString("");
        terrainPoint->theNumber = 0;
        numberedPoint->theName = OdString("");
        // A negative number is printed with its sign, as in 'T1::-7'.
        numberedPoint->theNumber = -7;
        plainPoint->theNumber = 12;
    }

    // The line written by report and whether it counted an error.
    std::pair<std::string, int> Line(const std::function<void(FCheck&)>& report, int units = 0) {
        // Each call works with a new view and a new check, so the line and the count belong to
        // this one report.
        FRecordingListView view;
        debugstream stream(&view);
        FTestRunDocument document;
        // 0 shows distances in feet and 1 in metres. It is set before the report, since the line
        // is formatted when the finding is made.
        document.SetUnits(units);
        ReportingCheck check(&document, &stream);
        report(check);
        // A non-fatal expectation, because GoogleTest's fatal ones can be used only in functions
        // that return nothing. The empty case is therefore handled in the return below.
        EXPECT_EQ(view.lines.size(), 1u);
        return {view.lines.empty() ? std::string() : view.lines[0], check.ErrorCount()};
    }

    // GoogleTest builds a new fixture for each test, so these objects are not shared between
    // tests. They live in memory and are never stored.
    std::unique_ptr<FBarrier> barrier = std::make_unique<FBarrier>();
    std::unique_ptr<FRoadway> roadway = std::make_unique<FRoadway>();
    std::unique_ptr<FReceiver> receiver = std::make_unique<FReceiver>();
    std::unique_ptr<FElevationLine> terrain = std::make_unique<FElevationLine>();
    std::unique_ptr<FGroundZone> zone = std::make_unique<FGroundZone>();
    std::unique_ptr<FContourZone> contour = std::make_unique<FContourZone>();
    std::unique_ptr<FBarrierPoint> barrierPoint = std::make_unique<FBarrierPoint>();
    std::unique_ptr<FRoadPoint> roadPoint = std::make_unique<FRoadPoint>();
    std::unique_ptr<FNamedPoint> terrainPoint = std::make_unique<FNamedPoint>();
    std::unique_ptr<FNamedPoint> numberedPoint = std::make_unique<FNamedPoint>();
    std::unique_ptr<FPoint> plainPoint = std::make_unique<FPoint>(0.0f, 0.0f, 0.0f, 12);
};

// Goes through the report methods one by one with operands chosen for their odd cases too: null
// objects and points, unnamed points, types without a name and negative numbers.
TEST_F(CheckLines, EveryKindOfFindingWithItsOperands) {
    using O = FCheckObjectRef;
    using T = FCheckTypedPointRef;
    using P = FCheckPointRef;
    FBarrier* b = barrier.get();
    FRoadway* r = roadway.get();
    FElevationLine* t = terrain.get();
    struct Case {
        // The report is kept as a function so that it can be called later on the check that Line
        // creates.
        std::function<void(FCheck&)> report;
        std::string line;
        // What the finding adds to the error count: 1 for the errors and 0 for the receiver at the
        // origin, which is a warning.
        int counted;
    };
    const std::vector<Case> cases = {
        {[&](FCheck& c) {
             // An object reference prints type and name, while a typed point reference adds the
             // point after two colons. The plain point references further down leave out the type
             // and the quotes.
             c.ReportIllegalIntersection(O(receiver.get()), T(b, barrierPoint.get()));
         },
         "Illegal intersection: Receiver 'R1' and Barrier 'B1::point'", 1},
        {[&](FCheck& c) { c.ReportIllegalIntersection(O(zone.get()), O(contour.get())); },
         "Illegal intersection: Ground zone 'Z1' and unknown 'Contour Zone'", 1},
        {[&](FCheck& c) {
             c.ReportIllegalIntersection(T(r, roadPoint.get()), T(t, terrainPoint.get()));
         },
         "Illegal intersection: Roadway 'Main::point' and Terrain Line 'T1::0'", 1},
        {[&](FCheck& c) {
             // The join selects the word between the two operands, here "on". Without the
             // argument, as in the next case, the word is "and".
             c.ReportInconsistentIntersection(O(receiver.get()), T(t, terrainPoint.get()),
                                              FCheckJoin::On);
         },
         "Inconsistent intersection: Receiver 'R1' on Terrain Line 'T1::0'", 1},
        {[&](FCheck& c) {
             c.ReportInconsistentIntersection(O(receiver.get()), T(t, numberedPoint.get()));
         },
         "Inconsistent intersection: Receiver 'R1' and Terrain Line 'T1::-7'", 1},
        {[&](FCheck& c) {
             c.ReportInconsistentIntersection(O(zone.get()), T(t, terrainPoint.get()),
                                              FCheckJoin::With);
         },
         "Inconsistent intersection: Ground zone 'Z1' with Terrain Line 'T1::0'", 1},
        {[&](FCheck& c) {
             c.ReportInconsistentIntersection(T(b, barrierPoint.get()), T(r, roadPoint.get()));
         },
         "Inconsistent intersection: Barrier 'B1::point' and Roadway 'Main::point'", 1},
        {[&](FCheck& c) { c.ReportDuplicate(O(receiver.get()), O(receiver.get())); },
         "Duplicate found: Receiver 'R1' and Receiver 'R1'", 1},
        {[&](FCheck& c) { c.ReportDuplicate(T(b, barrierPoint.get()), T(b, nullptr)); },
         "Duplicate found: Barrier 'B1::point' and Barrier 'B1::<NULL>'", 1},
        {[&](FCheck& c) { c.ReportDegenerateSegment(T(zone.get(), plainPoint.get())); },
         "Degenerate segment: Ground zone 'Z1::12'", 1},
        {[&](FCheck& c) { c.ReportSelfIntersection(O(zone.get())); },
         "Self Intersection: Ground zone 'Z1'", 1},
        {[&](FCheck& c) { c.ReportSelfIntersection(O(nullptr)); }, "Self Intersection: <NULL>", 1},
        {[&](FCheck& c) {
             // This finding takes no join argument; its word is "with".
             c.ReportAmbiguousPointIntersection(O(zone.get()), T(t, terrainPoint.get()));
         },
         "Ambiguous point intersection: Ground zone 'Z1' with Terrain Line 'T1::0'", 1},
        {[&](FCheck& c) { c.ReportGradeAboveLimit(T(r, roadPoint.get())); },
         "Grade above limit: Roadway 'Main::point'", 1},
        {[&](FCheck& c) { c.ReportPerturbationTooHigh(T(b, barrierPoint.get()), 3); },
         "Perturbation too high: Barrier 'B1::point'  Max # up = 3", 1},
        {[&](FCheck& c) { c.ReportPerturbationTooLow(T(b, barrierPoint.get()), 2); },
         "Perturbation too low: Barrier 'B1::point'  Max # down = 2", 1},
        {[&](FCheck& c) { c.ReportPerturbationTooLow(T(b, barrierPoint.get()), -1); },
         "Perturbation too low: Barrier 'B1::point'  Max # down = -1", 1},
        {[&](FCheck& c) { c.ReportBermOnStructure(P(b, barrierPoint.get())); },
         "Berm on structure: B1::point", 1},
        {[&](FCheck& c) { c.ReportBermShieldingList(P(b, barrierPoint.get())); },
         "Berm shielding list not empty: B1::point", 1},
        {[&](FCheck& c) { c.ReportStructureBarrierShieldingList(P(b, barrierPoint.get())); },
         "Barrier on structure, and shielding list empty: B1::point", 1},
        {[&](FCheck& c) { c.ReportStructureBarrierShieldingList(P(nullptr, nullptr)); },
         "Barrier on structure, and shielding list empty: <NULL>::<NULL>", 1},
        {[&](FCheck& c) {
             // The limit is given in feet and the document's units are 0, so it appears unchanged
             // apart from the two decimals.
             c.ReportReceiverTooClose(O(receiver.get()), T(r, roadPoint.get()), 6.0);
         },
         "Receiver too close: Receiver 'R1' and Roadway 'Main::point' must be more than 6.00 ft "
         "away.",
         1},
        {[&](FCheck& c) { c.ReportDegenerateObject(O(zone.get()), 3, 2); },
         "Degenerate object: Ground zone 'Z1' should have at least 3 points, but only has 2", 1},
        {[&](FCheck& c) { c.ReportDegenerateObject(O(b), 2, 1); },
         "Degenerate object: Barrier 'B1' should have at least 2 points, but only has 1", 1},
        {[&](FCheck& c) { c.ReportTooClose(T(b, barrierPoint.get()), T(r, roadPoint.get()), 0.5); },
         "Too close: Barrier 'B1::point' and Roadway 'Main::point' must be more than 0.50 ft away.",
         1},
        {[&](FCheck& c) { c.ReportBadBarrierLimits(O(b)); }, "Bad Barrier Limits: Barrier 'B1'", 1},
        {[&](FCheck& c) { c.ReportInvalidSegmentHeight(T(b, barrierPoint.get())); },
         "Invalid Segment Height: Barrier 'B1::point'", 1},
        {[&](FCheck& c) { c.ReportRepeatedVehicle(P(r, roadPoint.get()), 0); },
         "Repeated Vehicle In Traffic: Main::point vehicle=Automobile", 1},
        {[&](FCheck& c) { c.ReportUndefinedVehicle(P(r, roadPoint.get()), 7); },
         "Undefined Vehicle In Traffic: Main::point vehicle=User vehicle 3", 1},
        {[&](FCheck& c) { c.ReportBadSpeed(P(r, roadPoint.get()), 2, 0); },
         "Bad traffic speed: Main::point vehicle=Heavy Trucks volume=LAeq1h Hourly", 1},
        {[&](FCheck& c) { c.ReportBadVolume(P(r, roadPoint.get()), 9, 3); },
         "Bad traffic volume: Main::point vehicle=<unknown> volume=Lden", 1},
        {[&](FCheck& c) { c.ReportBadPercentage(P(r, roadPoint.get()), 1); },
         "Bad traffic percentage: Main::point volume=LAeq1h Percent", 1},
        {[&](FCheck& c) { c.ReportReceiverAtOrigin(receiver.get()); },
         "Warning:  Receiver \"R1\" is located at the default coordinate (0,0,0)", 0},
    };
    // The expected line serves as the trace, so a failure names the finding it belongs to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto [line, counted] = Line(c.report);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(counted, c.counted);
    }
}

// The distance is kept as a 32-bit length and shown in the run's units with two decimals: 6 ft is
// 1.83 m; the stream keeps one decimal for whatever follows.
TEST_F(CheckLines, DistancesInTheRunsUnits) {
    struct Case {
        double feet;
        int units;
        const char* tail;
    };
    // The conversion comes before the rounding: 6 ft × 0.3048 = 1.8288 m, shown as 1.83. The value
    // 5.999 is rounded up to 6.00, so the text can show a limit slightly above the one applied.
    const Case cases[] = {
        {6.0, 0, "6.00 ft away."},   {6.0, 1, "1.83 m away."}, {1.0, 0, "1.00 ft away."},
        {5.999, 0, "6.00 ft away."}, {0.0, 1, "0.00 m away."}, {12.345678, 0, "12.35 ft away."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const auto [line, counted] = Line(
            [&](FCheck& check) {
                check.ReportReceiverTooClose(FCheckObjectRef(receiver.get()),
                                             FCheckTypedPointRef(roadway.get(), roadPoint.get()),
                                             c.feet);
            },
            c.units);
        // The front of the line is the same in all rows; value and unit are what varies.
        const std::string expected =
            std::string(
                "Receiver too close: Receiver 'R1' and Roadway 'Main::point' must be more than ") +
            c.tail;
        EXPECT_EQ(line, expected);
    }
    FRecordingListView view;
    debugstream stream(&view);
    // The same stream is used after the report, to see which number format the report leaves
    // behind. Without a document the line is still written.
    ReportingCheck check(nullptr, &stream);
    check.ReportTooClose(FCheckTypedPointRef(barrier.get(), barrierPoint.get()),
                         FCheckTypedPointRef(roadway.get(), roadPoint.get()), 2.0);
    // 2.25 is exact in binary, so one decimal gives "2.2" here. If the two decimals of the
    // distance had stayed in force, the text would be "2.25".
    stream << 2.25 << debugflush;
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[1], "2.2") << "fixed notation, one decimal, after a distance";
}

// Covers each table of names and goes past both ends, since a code read from a run may lie outside
// the known range and must still give a printable text.
TEST(CheckNames, TypesVehiclesAndVolumeTypes) {
    // The codes have a gap: 9 and 10 are unknown although 11 to 13 have names. Receiver appears
    // under two codes, 1 and 11, so a name cannot be turned back into one code.
    const std::vector<std::pair<int32_t, const char*>> types = {
        {0, "unknown"},    {1, "Receiver"},     {2, "Roadway"},     {3, "Barrier"},
        {4, "Building"},   {5, "Terrain Line"}, {6, "Ground zone"}, {7, "Tree zone"},
        {8, "Image Road"}, {9, "unknown"},      {10, "unknown"},    {11, "Receiver"},
        {12, "Source"},    {13, "Surface"},     {14, "unknown"},    {-1, "unknown"},
    };
    for (const auto& [code, name] : types) EXPECT_STREQ(ObjectTypeName(code), name) << code;
    // The cast picks the overload that takes an object. A null object gets the same text as an
    // unknown code.
    EXPECT_STREQ(ObjectTypeName(static_cast<const FPolylineObject*>(nullptr)), "unknown");

    // The user vehicles are numbered from 1, starting at type 5, so the number shown is the type
    // minus 4: type 7 is "User vehicle 3".
    const std::vector<std::pair<int32_t, const char*>> vehicles = {
        {-1, "<unknown>"},
        {0, "Automobile"},
        {1, "Medium Trucks"},
        {2, "Heavy Trucks"},
        {3, "Bus"},
        {4, "Motorcycles"},
        {5, "User vehicle 1"},
        {6, "User vehicle 2"},
        {7, "User vehicle 3"},
        {8, "User vehicle 4"},
        {9, "<unknown>"},
        {10, "<unknown>"},
    };
    for (const auto& [type, name] : vehicles) {
        std::ostringstream text;
        // This name is written to a stream and not returned, hence the string stream; a new one
        // for each type keeps the texts apart.
        WriteVehicleName(text, type);
        EXPECT_EQ(text.str(), name) << type;
    }
    // The unknown text has angle brackets here and for vehicles, but not for object types.
    const std::vector<std::pair<int32_t, const char*>> volumes = {
        {-1, "<unknown>"}, {0, "LAeq1h Hourly"}, {1, "LAeq1h Percent"},
        {2, "Ldn"},        {3, "Lden"},          {4, "<unknown>"},
    };
    for (const auto& [type, name] : volumes) {
        std::ostringstream text;
        WriteVolumeTypeName(text, type);
        EXPECT_EQ(text.str(), name) << type;
    }
}

// The value goes 0, 1, 2 and the phase counts as running only at 1. A phase that has ended can
// thus be told from one that never started.
TEST(CheckNames, PhasesRunFromStartToEnd) {
    FCheckPhase phase;
    EXPECT_EQ(phase.Value(), 0);
    EXPECT_FALSE(phase.IsRunning());
    phase.Start();
    EXPECT_EQ(phase.Value(), 1);
    EXPECT_TRUE(phase.IsRunning());
    phase.End();
    EXPECT_EQ(phase.Value(), 2);
    EXPECT_FALSE(phase.IsRunning());
}

}  // namespace
