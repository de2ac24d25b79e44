// Contour level calculators: the level of the summed path energies under one or two designs,
// failed paths, floating-point and system exceptions, database errors, and the contour receiver's
// life in a stored run.
#include "roadrun.h"
#include "runtest.h"

#include <calcsnd/calcexception.h>
#include <calcsnd/contourcalc.h>
#include <calcsnd/guards.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/rundocument.h>
#include <appsvc/testsupport.h>
#include <nobject/dictclasses.h>
#include <nobject/runobjects.h>
#include <odbasics/odmsgbox.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <deque>
#include <vector>

namespace {

// What one evaluation of a path under one design gives.
struct Outcome {
    // Energy makes Attenuate return 0 and Failed makes it return 1, while the two faults leave it
    // by a throw, so no energy is read for them.
    enum Kind { Energy, Failed, FloatFault, SystemFault } kind;
    // Zero is a valid energy: a path can succeed and still contribute nothing, which differs from
    // a failed path.
    float energy = 0.0f;
};

Outcome E(float energy) { return {Outcome::Energy, energy}; }
const Outcome kFailed{Outcome::Failed};
const Outcome kFloatFault{Outcome::FloatFault};
const Outcome kSystemFault{Outcome::SystemFault};

// A calculator whose point has a given number of paths and whose path evaluations follow a
// script, one outcome per evaluation (two per path for the two-design kinds).
template <class Base>
class ScriptedCalculator : public Base {
public:
    ScriptedCalculator() : Base(nullptr, 5.0f, nullptr, nullptr, nullptr) {}
    // The bool only selects this overload for bases whose constructor takes six arguments; its
    // value is ignored. Members of a class template are instantiated only when used, so a base has
    // to accept only the constructor its test picks.
    ScriptedCalculator(bool) : Base(nullptr, 5.0f, nullptr, nullptr, nullptr, nullptr) {}

    // Loads a fresh script and runs one point through the real CalculatePoint, which calls back
    // into the overrides below. The evaluation count restarts here, but the exception count of the
    // base does not, so a test can call this twice on one calculator and see whether the count
    // carries over.
    float Point(int pathCount, std::deque<Outcome> outcomes, int walkStatus = 0) {
        paths = pathCount;
        script = std::move(outcomes);
        status = walkStatus;
        evaluations = 0;
        FContourPointRecord point{10.0, 20.0, 0.0};
        return this->CalculatePoint(point, nullptr);
    }

    // Evaluations begun for the latest point, including one that fails or throws, since the count
    // goes up before the outcome is looked at.
    int evaluations = 0;

protected:
    int WalkPaths(FGaugeDialog*) override {
        // The stop flag is read before each path, so a failure or fault in one path keeps the
        // remaining ones from being added. The walk status is returned either way.
        for (int k = 0; k < paths && !this->IsStopped(); ++k) this->AddPath();
        return status;
    }
    int Attenuate(FBarrierDesign*) override {
        ++evaluations;
        // A script that runs out gives a failed path rather than a silent zero, so an evaluation
        // too many shows up as a point without a value.
        current = script.empty() ? kFailed : script.front();
        if (!script.empty()) script.pop_front();
        if (current.kind == Outcome::FloatFault) throw FFloatingPointException(SIGFPE, kFpeDivideByZero);
        if (current.kind == Outcome::SystemFault) throw FSysException(11);
        return current.kind == Outcome::Energy ? 0 : 1;
    }
    // Reads the outcome left by the latest Attenuate, so it has to be called before the next
    // evaluation replaces it. A nonzero code gives -1, which cannot be mistaken for an energy
    // because those are zero or more.
    float ManagerEnergy(int code) override { return code != 0 ? -1.0f : current.energy; }

private:
    int paths = 0;
    int status = 0;
    Outcome current{Outcome::Failed};
    std::deque<Outcome> script;
};

using SoundLevel = ScriptedCalculator<SoundLevelCalculator>;

struct DoubleCalc : ScriptedCalculator<NoiseReductionCalculator> {
    DoubleCalc() : ScriptedCalculator(true) {}
};

// Energies are relative to 1, so 1e6 gives 60 dB and two such paths, 2e6 in sum, give about 63 dB.
// Zero must not be passed, as its logarithm is minus infinity; the cases without energy expect a
// literal 0 instead.
float Db(double energy) { return static_cast<float>(10.0 * std::log10(energy)); }

}  // namespace

TEST(ContourCalculator, SoundLevelOfThePaths) {
    struct Case {
        const char* what;
        int paths;
        std::deque<Outcome> script;
        int walkStatus;
        float expected;
    } cases[] = {
        {"no path contributes", 0, {}, 0, 0.0f},
        {"paths without energy", 2, {E(0.0f), E(0.0f)}, 0, 0.0f},
        {"two paths", 2, {E(1e6f), E(1e6f)}, 0, Db(2e6)},
        {"the end of the walk is no error", 1, {E(1e5f)}, -2005, 50.0f},
        {"a failed path", 3, {E(1e6f), kFailed, E(1e6f)}, 0, kContourNoValue},
        {"a database error of a walk", 1, {E(1e6f)}, -2011, kContourNoValue},
    };
    // A new calculator for each case keeps a stop or failure in one from reaching the next.
    for (const Case& c : cases) {
        SoundLevel calc;
        EXPECT_FLOAT_EQ(calc.Point(c.paths, c.script, c.walkStatus), c.expected) << c.what;
        EXPECT_EQ(calc.Kind(), 0);
    }
}

TEST(ContourCalculator, FloatingPointFaultSpoilsOnlyItsPoint) {
    SoundLevel calc;
    // The second of three evaluations throws, so the 1e6 already summed is dropped and the point
    // gets no value. The next call on the same calculator gives 60 dB again, with the count still
    // at 1.
    EXPECT_EQ(calc.Point(3, {E(1e6f), kFloatFault, E(1e6f)}), kContourNoValue);
    EXPECT_EQ(calc.evaluations, 2);  // the path after the fault is not evaluated
    EXPECT_EQ(calc.GetExceptionCount(), 1);
    EXPECT_FLOAT_EQ(calc.Point(1, {E(1e6f)}), 60.0f);
    EXPECT_EQ(calc.GetExceptionCount(), 1);
}

// Each path is evaluated under the first design and then the second, and the two sums are
// compared: 1e6 against 1e5 gives 10 dB. When the second sum is zero the ratio has no value, so
// the level of the first stands: 5e5 + 5e5 = 1e6, or 60 dB. A failure in the very first evaluation
// ends the point after one evaluation, although two paths were scripted.
TEST(ContourCalculator, TwoDesignKinds) {
    struct Case {
        const char* what;
        int paths;
        std::deque<Outcome> script;  // first design, second design, per path
        float expected;
        int evaluations;
    } cases[] = {
        {"reduction", 1, {E(1e6f), E(1e5f)}, 10.0f, 2},
        {"no energy under the design: the level without design", 2,
         {E(5e5f), E(0.0f), E(5e5f), E(0.0f)}, 60.0f, 4},
        {"no energy at all", 1, {E(0.0f), E(0.0f)}, 0.0f, 2},
        {"the second design's path is skipped after the first failed", 2,
         {kFailed, E(1e5f), E(1e6f), E(1e5f)}, kContourNoValue, 1},
        {"the second design's path fails", 1, {E(1e6f), kFailed}, kContourNoValue, 2},
    };
    for (const Case& c : cases) {
        DoubleCalc calc;
        EXPECT_FLOAT_EQ(calc.Point(c.paths, c.script), c.expected) << c.what;
        EXPECT_EQ(calc.evaluations, c.evaluations) << c.what;
        EXPECT_EQ(calc.Kind(), 1);
    }
    LevelDiffCalculator diff(nullptr, 5.0f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(diff.Kind(), 2);
}

TEST(ContourCalculator, SystemFaultAsksWhetherToGoOn) {
    FScriptedMessageBox box(GTestFailureSink());
    FScopedMessageBox scope(box);
    // The answers are used in order: OK for the first fault, which costs only that point its
    // value, then Cancel for the second, which lets the exception out to the caller.
    box.Expect("A ", OdIDOK, kContourCaption).Expect("calculating vertical geometry", OdIDCANCEL,
                                                     kContourCaption);
    SoundLevel calc;
    EXPECT_EQ(calc.Point(2, {kSystemFault, E(1e6f)}), kContourNoValue);
    EXPECT_THROW(calc.Point(2, {E(1e6f), kSystemFault}), FSysException);
    ASSERT_EQ(box.Asked().size(), 2u);
    const std::string expected = std::string("A ") + FSysException(11).GetMessage() +
                                 " error has occurred calculating vertical geometry.  Continue "
                                 "with the calculation?";
    EXPECT_EQ(box.Asked()[0].text, expected);
    // Only the button bits are compared, so an icon or other style flag does not matter here.
    EXPECT_EQ(box.Asked()[0].style & OdMB_BUTTONMASK, static_cast<unsigned>(OdMB_OKCANCEL));
    // System faults are not added to this count, unlike the floating-point faults tested above.
    EXPECT_EQ(calc.GetExceptionCount(), 0);
}

// A calculator on a stored run.
class ContourCalculatorRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        objectsBefore = InstallRunObjects();
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    // Undoes SetUp in reverse, putting the global reporter and run objects back before the run is
    // closed. GoogleTest calls this even after a fatal failure in SetUp, so base may still be
    // null.
    void TearDown() override {
        SetDbErrorReporter(reporterBefore);
        SetRunObjects(objectsBefore);
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }
    // The receivers of the run, by name.
    std::vector<std::string> ReceiverNames() {
        std::vector<std::string> names;
        FReceiverAllSet receivers(base);
        // Seeks to the first receiver, then one step at a time until the status is nonzero. Every
        // successful Get is paired with an Unget, and a Get that fails ends the list early with
        // the names found so far.
        for (int r = receivers.Seek(0, OdSTART); r == 0; r = receivers.Seek(1, OdCURRENT)) {
            FReceiver* receiver = nullptr;
            if (receivers.Get(receiver, 0, OdCURRENT) != 0 || receiver == nullptr) break;
            OdString name;
            receiver->GetName(name);
            // A std::string cannot be made from a null pointer, so an unset name is listed as
            // empty.
            names.push_back(name.StrGet() != nullptr ? name.StrGet() : "");
            receivers.Unget(receiver);
        }
        return names;
    }
    uint32_t RunTimeCount() {
        FRunTimeAllSet records(base);
        return records.GetNum();
    }

    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
    FRunObjects* objectsBefore = nullptr;
};

TEST_F(ContourCalculatorRunTest, ContourReceiverLivesAsLongAsTheCalculator) {
    FTestRunDocument document(base, {}, "Run");
    FPreferences* preferences = GetRunObjects()->GetRunPreferences(document);
    ASSERT_NE(preferences, nullptr);
    {
        // The inner block ends the calculator's life before the checks that its receiver is gone
        // from the run, and before the preferences it was given are released.
        SoundLevelCalculator calc(&document, 7.5f, nullptr, nullptr, preferences);
        ASSERT_NE(calc.Receiver(), nullptr);
        EXPECT_FLOAT_EQ(calc.Receiver()->theHeight.Value(), 7.5f);
        EXPECT_EQ(calc.Receiver()->GetPointSet()->GetNum(), 1u);
        EXPECT_EQ(ReceiverNames(), std::vector<std::string>{kContourReceiverName});
        FContourPointRecord point{100.0, 200.0, 3.0};
        EXPECT_EQ(calc.CalculatePoint(point, nullptr), 0.0f);  // a run without roadways
        EXPECT_FLOAT_EQ(calc.ReceiverPoint()->GetX(), 100.0f);
        EXPECT_FLOAT_EQ(calc.ReceiverPoint()->GetZ(), 3.0f);
    }
    EXPECT_TRUE(ReceiverNames().empty());
    EXPECT_EQ(RunTimeCount(), 0u);
    EXPECT_TRUE(reporter.Entries().empty());
    preferences->Forget();
}

class ContourCalculatorRoadTest : public RoadRunTest {
protected:
    // Takes an rvalue reference so that a temporary set of any extent class can be counted in the
    // call itself.
    uint32_t Count(OdAllSet&& set) { return set.GetNum(); }
};

TEST_F(ContourCalculatorRoadTest, LevelsOfARoadway) {
    FTrafficChoice* traffic = MakeTraffic({{0, 1000, 55.0f}, {2, 100, 55.0f}});
    MakeRoadway("Main", {{-1000.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f}}, traffic);
    FPreferences* preferences = GetRunObjects()->GetRunPreferences(*document);
    ASSERT_NE(preferences, nullptr);
    FContourPointRecord near{0.0, 50.0, 0.0};
    FContourPointRecord far{0.0, 400.0, 0.0};
    // One calculator at a time: a calculation has one acoustic triangle.
    {
        FScriptedGaugeUi ui;
        FScopedGaugeUi scope(ui);
        FGaugeDialog gauge(nullptr, 0, 10, "Contour");
        gauge.Create();
        SoundLevelCalculator level(document.get(), 5.0f, nullptr, nullptr, preferences);
        const float nearLevel = level.CalculatePoint(near, &gauge);
        ASSERT_EQ(ui.Records().size(), 1u);
        std::vector<std::string> lines;
        // Keeps the first three non-empty texts of the dialog's second line, in order; later
        // progress texts are free to vary.
        for (const std::string& line : ui.Records()[0]->lines2)
            if (!line.empty() && lines.size() < 3) lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"Building energy list",
                                                   "Building elemental triangles",
                                                   "Subdividing elementals"}));
        const float farLevel = level.CalculatePoint(far, nullptr);
        EXPECT_GT(nearLevel, 40.0f);
        EXPECT_LT(nearLevel, 100.0f);
        // The far point is 8 times as far away, and spreading from a long line source alone takes
        // about 10 log10(8) = 9 dB, so a margin of 3 dB leaves room for the finite road and the
        // ground.
        EXPECT_GT(nearLevel, farLevel + 3.0f);
        EXPECT_GT(farLevel, 0.0f);
        // The same point again gives the same level: nothing of one point is left to the next.
        EXPECT_FLOAT_EQ(level.CalculatePoint(near, nullptr), nearLevel);
        EXPECT_EQ(level.GetExceptionCount(), 0);
    }
    {
        // Without designs both levels of a reduction are the same.
        NoiseReductionCalculator reduction(document.get(), 5.0f, nullptr, nullptr, nullptr,
                                           preferences);
        // Equal energies have the ratio 1, whose logarithm is 0; the tolerance covers rounding.
        EXPECT_NEAR(reduction.CalculatePoint(near, nullptr), 0.0f, 1e-4f);
    }
    // Both calculators are gone by now, so neither a contour receiver nor a run-time record may
    // remain.
    EXPECT_EQ(Count(FReceiverAllSet(base)), 0u);
    EXPECT_EQ(Count(FRunTimeAllSet(base)), 0u);
    preferences->Forget();
}

TEST_F(ContourCalculatorRoadTest, ABarrierBetweenRoadwayAndPointLowersTheLevel) {
    FTrafficChoice* traffic = MakeTraffic({{0, 2000, 60.0f}});
    MakeRoadway("Main", {{-1000.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f}}, traffic);
    FPreferences* preferences = GetRunObjects()->GetRunPreferences(*document);
    ASSERT_NE(preferences, nullptr);
    FContourPointRecord behind{0.0, 60.0, 0.0};
    float open = 0.0f;
    {
        SoundLevelCalculator level(document.get(), 5.0f, nullptr, nullptr, preferences);
        // Taken before the wall is stored, with a calculator of its own that is destroyed before
        // the second one is made.
        open = level.CalculatePoint(behind, nullptr);
    }
    // A 15-ft wall 30 ft from the roadway, longer than the roadway seen from the point.
    auto* barrier = Hold(new FBarrier());
    ASSERT_EQ(barrier->Assign(base), 0);
    // Sight lines from the point at y = 60 to the road ends at x = -1000 and 1000 cross y = 30 at
    // x = -500 and 500, so a wall reaching 3000 ft each way leaves no view around its ends.
    for (float x : {-3000.0f, 3000.0f}) {
        auto* point = Hold(new FBarrierPoint());
        ASSERT_EQ(point->Assign(base), 0);
        point->X() = x;
        point->Y() = 30.0f;
        point->Z() = 0.0f;
        point->theHeight = 15.0f;
        ASSERT_EQ(barrier->thePoints.Append(point, 1), 0);
    }
    ASSERT_EQ(barrier->Store(OdDEEP), 0);
    float shielded = 0.0f;
    {
        SoundLevelCalculator level(document.get(), 5.0f, nullptr, nullptr, preferences);
        shielded = level.CalculatePoint(behind, nullptr);
    }
    EXPECT_GT(open, 40.0f);
    // A point without any energy would give 0 and pass the comparison below, so the shielded level
    // must also be above zero.
    EXPECT_GT(shielded, 0.0f);
    EXPECT_LT(shielded, open - 5.0f) << open << " open, " << shielded << " behind the wall";
    preferences->Forget();
}
