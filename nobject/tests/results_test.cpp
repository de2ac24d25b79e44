// A receiver's stored results: the energy arithmetic, the indexing of the perturbation lists, the
// two kinds of perturbation result, and the results' life in a run database (stored with the
// receiver, read by another process, removed, released).
#include "runtest.h"

#include <nobject/resultsstore.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <odcore/odmgr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- energies ----

TEST(ResultsEnergy, SumsStayDefinedAndInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected values are compared exactly. 3e38 + 3e38 is beyond the float range and must
    // clamp, not become infinite. 16777216 is 2 to the 24th: adding 1 gives a sum that a float
    // cannot hold, and it rounds back to 16777216.
    struct Case {
        const char* what;
        // The two functions differ in the meaning of a negative value. AddValidEnergy treats it as
        // undefined and the sum becomes or stays -1; AddEnergy just adds it, so -1 + 3 gives 2.
        bool valid;  // AddValidEnergy (else AddEnergy)
        float accumulator;
        float addend;
        float expected;
    } cases[] = {
        {"invalid accumulator stays", true, -1.0f, 2.0f, -1.0f},
        {"invalid addend spoils", true, 5.0f, -1.0f, -1.0f},
        {"NaN addend spoils", true, 5.0f, nan, -1.0f},
        {"valid sum", true, 5.0f, 2.5f, 7.5f},
        {"zero is valid", true, 0.0f, 0.0f, 0.0f},
        {"valid sum clamps", true, 3e38f, 3e38f, kLargestEnergy},
        {"sum clamps at the largest float", false, 3e38f, 3e38f, 3.4028234663852886e38f},
        {"no validity test", false, -1.0f, 3.0f, 2.0f},
        {"negative range clamps", false, -3e38f, -3e38f, -kLargestEnergy},
        {"formed in double", false, 16777216.0f, 1.0f, 16777216.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float accumulator = c.accumulator;
        if (c.valid)
            AddValidEnergy(accumulator, c.addend);
        else
            AddEnergy(accumulator, c.addend);
        EXPECT_EQ(accumulator, c.expected);
    }
    // The bit pattern is checked because a decimal literal could round to a neighbour. 0x7F7FFFFF
    // is the largest finite single-precision value; the next pattern is infinity.
    uint32_t bits = 0;
    std::memcpy(&bits, &kLargestEnergy, sizeof bits);
    EXPECT_EQ(bits, 0x7F7FFFFFu);
}

TEST(ResultsEnergy, ValidityConversionAndLevels) {
    // Valid means not negative and not NaN; zero counts as valid, however small the energy is
    // otherwise.
    EXPECT_TRUE(IsValidEnergy(0.0f));
    EXPECT_TRUE(IsValidEnergy(1e-30f));
    EXPECT_FALSE(IsValidEnergy(-1.0f));
    EXPECT_FALSE(IsValidEnergy(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(IsValidEnergy(-0.0f));  // -0.0 compares equal to 0.0

    // Values beyond the float range, infinity included, clamp to the largest float of their sign.
    // NaN passes through, so it still has to be caught by the validity test.
    EXPECT_EQ(EnergyFromDouble(1e39), kLargestEnergy);
    EXPECT_EQ(EnergyFromDouble(std::numeric_limits<double>::infinity()), kLargestEnergy);
    EXPECT_EQ(EnergyFromDouble(-1e39), -kLargestEnergy);
    EXPECT_EQ(EnergyFromDouble(0.1), 0.1f);
    EXPECT_TRUE(std::isnan(EnergyFromDouble(std::nan(""))));

    // An arbitrary value that shows a refused conversion leaves the output untouched; callers must
    // look at the return value before using the level.
    double level = 12345.0;
    EXPECT_FALSE(EnergyLevel(0.0f, level));  // no level, not minus infinity
    EXPECT_FALSE(EnergyLevel(-1.0f, level));
    EXPECT_EQ(level, 12345.0);
    ASSERT_TRUE(EnergyLevel(1e6f, level));
    // The level is ten times the decimal logarithm: 10 x log10(1e6) = 60.
    EXPECT_DOUBLE_EQ(level, 60.0);
}

TEST(ResultsEnergy, StepsAndIndexes) {
    // Steps count from 0, the removed segment, through the lowered heights to the input height and
    // then the raised ones. The count is therefore up + down + 2, and the input height is step
    // down + 1: for 2 up and 3 down, 7 steps with nominal step 4.
    EXPECT_EQ(PerturbationStepCount(1, 0), 3);  // removed, input height, raised
    EXPECT_EQ(NominalPerturbationStep(0), 1);
    EXPECT_EQ(PerturbationStepCount(2, 3), 7);
    EXPECT_EQ(NominalPerturbationStep(3), 4);
    // Negative counts are taken as 0, which leaves the two steps that always exist: removed and
    // input height.
    EXPECT_EQ(PerturbationStepCount(-4, -1), 2);
    // Step and count of the first segment, then of the second; a second count of 0 means a single
    // segment. The index is s1 x n2 + s2, so steps 2 and 3 of a 3 x 4 list give 11, its last
    // element. The range check must be made per segment: step 1 with step -1 would otherwise give
    // 1 x 4 - 1 = 3, which looks like a good index.
    struct Case {
        int s1, n1, s2, n2, expected;
    } cases[] = {
        {0, 3, 0, 0, 0},  {2, 3, 0, 0, 2},  {3, 3, 0, 0, -1}, {-1, 3, 0, 0, -1},
        {2, 3, 3, 4, 11}, {0, 3, 0, 4, 0},  {2, 3, 4, 4, -1}, {1, 2, -1, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s1 << "/" << c.n1 << " " << c.s2 << "/" << c.n2);
        EXPECT_EQ(PerturbationIndex(c.s1, c.n1, c.s2, c.n2), c.expected);
    }
}

TEST(ReceiverResults, NewResultsAndTheirLevels) {
    FReceiverResults results;
    // New results count as valid with zero energies, yet they give no level, because zero energy
    // has none.
    EXPECT_EQ(results.theInvalid, 0);
    EXPECT_EQ(results.theFixedEnergy, 0.0f);
    EXPECT_EQ(results.thePerturbResults.GetNum(), 0u);
    double level = 0;
    EXPECT_FALSE(results.NoBarrierLevel(level));
    EXPECT_FALSE(results.TotalVehicleLevel(level));
    results.theNoBarrierEnergy = 1e7f;
    results.theBarrierEnergy = 1e5f;
    results.theVehicleEnergies[0] = 6e4f;
    results.theVehicleEnergies[2] = 4e4f;
    // Puts the total at the top of the float range, so that the sum over the vehicles has to stay
    // at the largest float.
    results.theVehicleEnergies[8] = kLargestEnergy;
    ASSERT_TRUE(results.NoBarrierLevel(level));
    EXPECT_DOUBLE_EQ(level, 70.0);
    ASSERT_TRUE(results.BarrierLevel(level));
    EXPECT_DOUBLE_EQ(level, 50.0);
    // Element 1 is still zero and so has no level; 9 and -1 lie outside the nine vehicle elements
    // and are refused the same way.
    EXPECT_FALSE(results.VehicleLevel(1, level));
    EXPECT_FALSE(results.VehicleLevel(9, level));
    EXPECT_FALSE(results.VehicleLevel(-1, level));
    EXPECT_EQ(results.TotalVehicleEnergy(), kLargestEnergy);
    // Without the huge element the total is 6e4 + 4e4 = 1e5, which is 50 dB.
    results.theVehicleEnergies[8] = 0.0f;
    ASSERT_TRUE(results.TotalVehicleLevel(level));
    EXPECT_DOUBLE_EQ(level, 50.0);
}

// Combination 0 feeds the sum without barrier and the nominal combination the sum with barrier.
// The fixed sum takes the paths that no perturbation changes, as the last argument tells.
TEST(ReceiverResults, PathCombinationsFormTheThreeSums) {
    FReceiverResults results;
    const float vehicles[9] = {1, 2, 0, 0, 0, 0, 0, 0, 0.5f};
    // A path without perturbed segment: its one combination is both 0 and the nominal one.
    results.AddPathCombination(0, 0, 4.0f, vehicles, false);
    EXPECT_EQ(results.theNoBarrierEnergy, 4.0f);
    EXPECT_EQ(results.theBarrierEnergy, 4.0f);
    EXPECT_EQ(results.theFixedEnergy, 4.0f);
    // A perturbed path of three combinations, nominal 1, whose nominal energy is undefined.
    const float energies[3] = {10.0f, -1.0f, 3.0f};
    // Combination 0 raises the sum without barrier from 4 to 14. Combination 1 is nominal but
    // undefined, and combination 2 belongs to none of the sums.
    for (int c = 0; c < 3; ++c) results.AddPathCombination(c, 1, energies[c], vehicles, true);
    EXPECT_EQ(results.theNoBarrierEnergy, 14.0f);
    EXPECT_EQ(results.theBarrierEnergy, 4.0f);  // the undefined energy counts as 0
    EXPECT_EQ(results.theFixedEnergy, 4.0f);
    // The vehicle energies are added once per path, not once per combination: after two paths 1
    // has become 2, and 0.5 has become 1.
    EXPECT_EQ(results.theVehicleEnergies[0], 2.0f);
    EXPECT_EQ(results.theVehicleEnergies[1], 4.0f);
    EXPECT_EQ(results.theVehicleEnergies[8], 1.0f);
    // A null vehicle array leaves the vehicle sums as they are, while the energy itself is still
    // added and clamped.
    results.AddPathCombination(0, 0, kLargestEnergy, nullptr, false);
    EXPECT_EQ(results.theNoBarrierEnergy, kLargestEnergy);
    EXPECT_EQ(results.theVehicleEnergies[0], 2.0f);
}

TEST(PerturbResults, TheSecondPointTellsAMatrixResult) {
    FPerturbVectorResult vector(nullptr, nullptr);
    FPerturbMatrixResult matrix(nullptr, nullptr, nullptr, nullptr);
    // The calls go through the base type on purpose: readers get both kinds as vector results and
    // tell them apart by whether the second point is null.
    FPerturbVectorResult* seenAsVector = &matrix;
    EXPECT_EQ(vector.GetSecondPoint(), nullptr);
    EXPECT_EQ(vector.GetSecondBarrier(), nullptr);
    EXPECT_EQ(seenAsVector->GetSecondPoint(), &matrix.theSecondPoint);
    EXPECT_EQ(seenAsVector->GetSecondBarrier(), &matrix.theSecondBarrier);
    // The address of the second point is not null even while the point refers to nothing. Null
    // tells the kind of result; IsValid tells whether a segment is set.
    EXPECT_FALSE(matrix.theSecondPoint.IsValid());
    EXPECT_FALSE(vector.thePoint.IsValid());
    EXPECT_EQ(vector.theEnergies.GetNum(), 0u);
}

// ---- in a run database ----

// A run with one barrier of two segments (start points: 1 up 0 down, 3 steps; 1 up 1 down, 4
// steps) and one receiver, stored and committed; the objects stay in memory.
class ResultsRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        // A fatal failure inside a helper only leaves that helper, so the wrapper is needed to
        // stop the set-up here.
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        barrier = new FBarrier();
        // Objects are assigned to the database before they are appended to a set or stored; the
        // points are assigned in MakePoint.
        ASSERT_EQ(barrier->Assign(base), 0);
        first = MakePoint(1, 0);
        second = MakePoint(1, 1);
        ASSERT_EQ(barrier->thePoints.Append(first, 0), 0);
        ASSERT_EQ(barrier->thePoints.Append(second, 0), 0);
        receiver = new FReceiver();
        ASSERT_EQ(receiver->Assign(base), 0);
        receiver->theName = OdString("R1");
        ASSERT_EQ(barrier->Store(OdDEEP), 0);
        ASSERT_EQ(receiver->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
        // The identities are kept as copies because StepsOf compares identities, not addresses,
        // also after the run is closed and in the forked child.
        firstId = first->GetObjId();
        secondId = second->GetObjId();
        // Installed last, so the entries hold only what the test itself causes.
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    // The previous reporter goes back first, since the recording one is a member and dies with the
    // fixture. The objects are released before the base class tears down its part.
    void TearDown() override {
        SetDbErrorReporter(reporterBefore);
        // Null pointers are skipped: a set-up that stopped early leaves some, and a test that has
        // released the receiver itself sets it to null.
        for (OdObject* object : std::initializer_list<OdObject*>{receiver, barrier, first, second})
            if (object) object->Forget();
        RunKernelTest::TearDown();
    }
    // The caller owns the returned reference; for the fixture's two points TearDown gives it back.
    FBarrierPoint* MakePoint(int16_t up, int16_t down) {
        auto* point = new FBarrierPoint();
        EXPECT_EQ(point->Assign(base), 0);
        point->thePerturbationsUp = up;
        point->thePerturbationsDown = down;
        return point;
    }
    // Counts over the whole database, not per receiver. The expected numbers hold because the
    // fixture opens a new run for each test.
    int Count(const OdClassIdentifier& identity) {
        const OdClassId id(identity.GetLocalClassId().GetClass(),
                           identity.GetLocalClassId().GetVersion());
        return base->GetMgr()->NumberOfPersistentObjects(id);
    }
    // Results as a calculation leaves them: a vector result for the first segment (3 steps) and a
    // matrix result for both (3 x 4), assigned and appended; the caller stores them.
    FReceiverResults* MakeResults() {
        // Not assigned here, unlike its two perturbation results. StoreReceiverResults or
        // DiscardReceiverResults takes the object over and sets the caller's pointer to null.
        auto* results = new FReceiverResults();
        results->theNoBarrierEnergy = 1000.0f;
        results->theBarrierEnergy = 100.0f;
        results->theFixedEnergy = 10.0f;
        for (int i = 0; i < 9; ++i) results->theVehicleEnergies[i] = static_cast<float>(i);
        auto* vector = new FPerturbVectorResult(barrier, first);
        EXPECT_EQ(vector->Assign(base), 0);
        for (float energy : {500.0f, 60.0f, 20.0f}) EXPECT_EQ(vector->theEnergies.Append(energy), 0);
        auto* matrix = new FPerturbMatrixResult(barrier, first, barrier, second);
        EXPECT_EQ(matrix->Assign(base), 0);
        for (int k = 0; k < 12; ++k) {
            // Element 7 is undefined, which is step 1 of the first segment with step 3 of the
            // second: 1 x 4 + 3. The others hold 100 plus their index, so a sum shows which
            // element was read.
            float energy = k == 7 ? -1.0f : static_cast<float>(100 + k);
            EXPECT_EQ(matrix->theEnergies.Append(energy), 0);
        }
        // The order matters to the child process, which reads the vector result at position 0 and
        // the matrix result at position 1.
        EXPECT_EQ(results->thePerturbResults.Append(vector, 1), 0);
        EXPECT_EQ(results->thePerturbResults.Append(matrix, 1), 0);
        vector->Forget();  // the set holds them now
        matrix->Forget();
        return results;
    }
    // Builds the function that DesignEnergy asks for the step of a segment. It captures copies of
    // the identities and steps, not the fixture, and answers -1 for a point it does not know.
    FDesignStepOf StepsOf(int firstStep, int secondStep) {
        const OdObjId a = firstId;
        const OdObjId b = secondId;
        return [=](const FBarrierPointOnDemand& point) {
            const OdObjId id = point.GetRef().GetObjId();
            if (id == a) return firstStep;
            if (id == b) return secondStep;
            return -1;
        };
    }

    FBarrier* barrier = nullptr;
    FBarrierPoint* first = nullptr;
    FBarrierPoint* second = nullptr;
    // Set to null by a test that releases the receiver early, so that TearDown does not release it
    // twice.
    FReceiver* receiver = nullptr;
    OdObjId firstId;
    OdObjId secondId;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

// What another process reads of the stored results; 0 when everything is as stored, else the
// number of the first check that failed.
int ReadResultsInChild(OdBase* base, const FDesignStepOf& nominal, const FDesignStepOf& lowered) {
    // Runs in the forked child, where a failed test assertion would not reach the parent; the
    // number returned becomes the exit status. 1 is not used here because it stands for a database
    // that could not be opened.
    FReceiverAllSet receivers(base);
    FReceiver* read = nullptr;
    if (receivers.Get(read, 0, OdSTART) != 0) return 2;
    FReceiverResults* results = nullptr;
    if (read->theResults.Get(results) != 0) return 3;
    if (results->theInvalid != 0 || results->theNoBarrierEnergy != 1000.0f ||
        results->theBarrierEnergy != 100.0f || results->theFixedEnergy != 10.0f)
        return 4;
    for (int i = 0; i < 9; ++i)
        if (results->theVehicleEnergies[i] != static_cast<float>(i)) return 5;
    if (results->thePerturbResults.GetNum() != 2) return 6;
    FPerturbVectorResult* vector = nullptr;
    // The matrix result is also read through the base type; the second point checked below proves
    // that its real class came back from the database.
    FPerturbVectorResult* matrix = nullptr;
    if (results->thePerturbResults.Get(vector, 0, OdSTART) != 0) return 7;
    if (results->thePerturbResults.Get(matrix, 1, OdSTART) != 0) return 8;
    if (vector->GetSecondPoint() != nullptr || matrix->GetSecondPoint() == nullptr) return 9;
    if (vector->theEnergies.GetNum() != 3 || matrix->theEnergies.GetNum() != 12) return 10;
    // Both segments belong to the same barrier, so the two stored barrier references must be
    // equal.
    if (!matrix->GetSecondBarrier()->IsValid() || !(matrix->theBarrier == *matrix->GetSecondBarrier()))
        return 11;
    // Nominal steps: vector step 1 (60), matrix 1 x 4 + 2 = 6 (106); plus the fixed 10.
    float energy = 0;
    // Exact comparison is fine, as whole numbers this small have no rounding in a float: 60 + 106
    // + 10 = 176, and for the lowered design 500 + 101 + 10 = 611.
    if (results->DesignEnergy(nominal, energy) != 0 || energy != 176.0f) return 12;
    // First removed (0), second lowered (1): vector 500, matrix 1 (101).
    if (results->DesignEnergy(lowered, energy) != 0 || energy != 611.0f) return 13;
    // Given back from the inside out: the perturbation results, then the results that hold them,
    // then the receiver.
    results->thePerturbResults.Unget(vector);
    results->thePerturbResults.Unget(matrix);
    read->theResults.Unget(results);
    receivers.Unget(read);
    return 0;
}

TEST_F(ResultsRunTest, StoredWithTheReceiverAndReadByAnotherProcess) {
    FReceiverResults* results = MakeResults();
    ASSERT_EQ(base->BeginTransaction(), 1);
    ASSERT_EQ(StoreReceiverResults(nullptr, *receiver, results), 0);
    EXPECT_EQ(results, nullptr);
    ASSERT_EQ(base->CommitTransaction(), 0);
    EXPECT_TRUE(reporter.Entries().empty());
    EXPECT_EQ(Count(FReceiverResults::ClassIdentifier), 1);
    EXPECT_EQ(Count(FPerturbVectorResult::ClassIdentifier), 2);  // the matrix result is one too
    EXPECT_EQ(Count(FPerturbMatrixResult::ClassIdentifier), 1);
    // Closed before the fork, so the child opens the run itself and reads what was committed
    // instead of objects left in memory.
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    const FDesignStepOf nominal = StepsOf(1, 2);
    const FDesignStepOf lowered = StepsOf(0, 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int opened = root->GetBase(OdString(""), OdString(kDatabase), 1, base, 0, nullptr);
        // _exit ends the child without the parent's exit handlers or a second flush of inherited
        // output buffers, and keeps it from running on into the remaining tests.
        _exit(opened > 0 ? ReadResultsInChild(base, nominal, lowered) : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells a child killed by a signal from one that ended with a check number; the exit status
    // has meaning only in the second case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A new result takes its first path's energies as they come; once assigned, later paths combine
// into the elements of their combinations.
TEST_F(ResultsRunTest, LaterPathsCombineIntoTheStoredElements) {
    auto* result = new FPerturbVectorResult(barrier, first);
    EXPECT_TRUE(result->theBarrier == barrier);
    EXPECT_TRUE(result->thePoint == first);
    const float firstPath[3] = {5.0f, -1.0f, 2.0f};
    // The list is still empty and the result unassigned, so the energies are appended in
    // combination order, the undefined one included. Combination c thus becomes element c.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(result->AddCombinationEnergy(c, firstPath[c]), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    // Assignment is the turning point: from here the same call adds to an existing element instead
    // of appending.
    ASSERT_EQ(result->Assign(base), 0);
    const float secondPath[3] = {1.0f, 7.0f, -1.0f};
    for (int c = 0; c < 3; ++c) ASSERT_EQ(result->AddCombinationEnergy(c, secondPath[c]), 0);
    EXPECT_EQ(result->AddCombinationEnergy(3, 9.0f), 0);  // past the end: nothing, no error
    EXPECT_EQ(result->AddCombinationEnergy(-1, 9.0f), 0);
    // The two calls outside the range must not have lengthened the list, though they reported no
    // error.
    ASSERT_EQ(result->theEnergies.GetNum(), 3u);
    // 5 + 1 = 6. The other two are undefined from one side each: -1 + 7 stays -1, and 2 with -1
    // becomes -1.
    const float expected[3] = {6.0f, -1.0f, -1.0f};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        float element = 0;
        ASSERT_EQ(result->theEnergies.Seek(c, OdSTART), 0);
        ASSERT_EQ(result->theEnergies.Get(element), 0);
        EXPECT_EQ(element, expected[c]);
    }
    // The result was assigned only for this test, so the transaction is aborted and nothing is
    // kept.
    ASSERT_EQ(base->AbortTransaction(), 0);
    result->Forget();
}

// A path finds the result of its segments: by its one point, or by its pair in either order.
TEST_F(ResultsRunTest, PathsFindTheirResultByPointOrPairInEitherOrder) {
    FReceiverResults* results = MakeResults();
    FBarrierPointOnDemand a;
    FBarrierPointOnDemand b;
    ASSERT_EQ(a.SetReference(first, 0), 0);
    ASSERT_EQ(b.SetReference(second, 0), 0);
    // A null second point asks for a vector result. The find returns 0 when it has a result and 1
    // when there is none; a pair of one segment twice must not fall back to that segment's vector
    // result.
    struct Case {
        const char* what;
        const FBarrierPointOnDemand* first;
        const FBarrierPointOnDemand* second;
        int found;
        bool matrix;
        // True when the caller's pair is the reverse of the stored one. The list is still laid out
        // 3 x 4 for first and second, so the caller's steps have to be exchanged before indexing.
        bool reversed;
    } cases[] = {
        {"vector of the first segment", &a, nullptr, 0, false, false},
        {"no vector of the second", &b, nullptr, 1, false, false},
        {"the pair in stored order", &a, &b, 0, true, false},
        {"the pair the other way round", &b, &a, 0, true, true},
        {"a pair of one segment twice", &a, &a, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FPerturbVectorResult* result = nullptr;
        // Starts as the opposite of the expected value, so a successful find has to write it.
        bool reversed = !c.reversed;
        EXPECT_EQ(results->FindPerturbResult(*c.first, c.second, result, reversed), c.found);
        if (c.found != 0) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetSecondPoint() != nullptr, c.matrix);
        EXPECT_EQ(reversed, c.reversed);
        // A find hands out a result that is in use; it has to be given back before the results are
        // discarded.
        EXPECT_GE(results->thePerturbResults.Unget(result), 0);
    }
    FReceiverResults* none = results;
    EXPECT_EQ(DiscardReceiverResults(nullptr, none), 0);
}

TEST_F(ResultsRunTest, DesignEnergiesAreUndefinedByANegativeElementOrAMissingStep) {
    FReceiverResults* results = MakeResults();
    ASSERT_EQ(base->BeginTransaction(), 1);
    ASSERT_EQ(StoreReceiverResults(nullptr, *receiver, results), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    FReceiverResults* read = nullptr;
    // The store has set the local pointer to null, so the results are reached through the
    // receiver's reference.
    ASSERT_EQ(receiver->theResults.Get(read), 0);
    // Steps 2 and 2 read vector element 2 (20) and matrix element 2 x 4 + 2 = 10 (110), plus the
    // fixed 10. Step 4 of the second segment needs its own check: 0 x 4 + 4 is an existing
    // element, but one of another combination.
    struct Case {
        const char* what;
        int firstStep, secondStep;
        int result;
        float energy;
    } cases[] = {
        {"raised and nominal", 2, 2, 0, 10.0f + 20.0f + 110.0f},
        {"element 7 is undefined", 1, 3, 1, -1.0f},
        {"a step past the first count", 3, 0, 1, -1.0f},
        {"a step past the second count", 0, 4, 1, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float energy = 0;
        EXPECT_EQ(read->DesignEnergy(StepsOf(c.firstStep, c.secondStep), energy), c.result);
        EXPECT_EQ(energy, c.energy);
    }
    // The same steps gave 176 in the child process; the invalid mark alone makes the energy
    // undefined. It is taken back before the object is returned.
    read->theInvalid = 1;
    float energy = 0;
    EXPECT_EQ(read->DesignEnergy(StepsOf(1, 2), energy), 1);
    EXPECT_EQ(energy, -1.0f);
    read->theInvalid = 0;
    EXPECT_GE(receiver->theResults.Unget(read), 0);
}

TEST_F(ResultsRunTest, RemovalLeavesNoResultsInTheDatabase) {
    FReceiverResults* results = MakeResults();
    ASSERT_EQ(base->BeginTransaction(), 1);
    ASSERT_EQ(StoreReceiverResults(nullptr, *receiver, results), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    // Copied before the removal, which clears the receiver's own reference; it is needed below to
    // look for the removed object.
    const OdRef stored = receiver->theResults.GetRef();

    ASSERT_EQ(base->BeginTransaction(), 1);
    EXPECT_EQ(RemoveReceiverResults(nullptr, *receiver), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    EXPECT_TRUE(reporter.Entries().empty());
    EXPECT_FALSE(receiver->theResults.IsValid());
    // Removing the results has to take the perturbation results in their set with it, or they
    // would stay in the database with no owner.
    EXPECT_EQ(Count(FReceiverResults::ClassIdentifier), 0);
    EXPECT_EQ(Count(FPerturbVectorResult::ClassIdentifier), 0);
    EXPECT_EQ(Count(FPerturbMatrixResult::ClassIdentifier), 0);

    // Removing again changes nothing; the old reference finds nothing.
    EXPECT_EQ(RemoveReceiverResults(nullptr, *receiver), 0);
    OdOnDemand old(stored, base);
    OdObject* gone = nullptr;
    EXPECT_NE(old.Get(gone), 0);
    EXPECT_EQ(gone, nullptr);

    // The receiver read afresh has no results.
    receiver->Forget();
    receiver = nullptr;
    FReceiverAllSet receivers(base);
    FReceiver* read = nullptr;
    ASSERT_EQ(receivers.Get(read, 0, OdSTART), 0);
    EXPECT_FALSE(read->theResults.IsValid());
    EXPECT_GE(receivers.Unget(read), 0);
}

// The calculation suspends the editing transaction: results are stored and removed at once.
TEST_F(ResultsRunTest, StoredAndRemovedOutsideATransaction) {
    FReceiverResults* results = MakeResults();
    // No transaction is open here, so the counts below must change with the call itself, without a
    // commit.
    ASSERT_EQ(StoreReceiverResults(nullptr, *receiver, results), 0);
    EXPECT_EQ(Count(FReceiverResults::ClassIdentifier), 1);
    EXPECT_EQ(Count(FPerturbVectorResult::ClassIdentifier), 2);
    FReceiverResults* read = nullptr;
    ASSERT_EQ(receiver->theResults.Get(read), 0);
    EXPECT_EQ(read->theNoBarrierEnergy, 1000.0f);
    EXPECT_EQ(read->thePerturbResults.GetNum(), 2u);
    // The results are returned before the removal, so that no reader still holds them.
    EXPECT_GE(receiver->theResults.Unget(read), 0);
    EXPECT_EQ(RemoveReceiverResults(nullptr, *receiver), 0);
    EXPECT_EQ(Count(FReceiverResults::ClassIdentifier), 0);
    EXPECT_EQ(Count(FPerturbVectorResult::ClassIdentifier), 0);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ResultsRunTest, DiscardedResultsLeaveNothingBehind) {
    FReceiverResults* results = MakeResults();
    FScriptedMessageBox box;  // "Problem discarding results" must not come
    // Declared after the box and therefore destroyed before it, so the installation ends while the
    // box still exists.
    FScopedMessageBox installed(box);
    ASSERT_EQ(base->BeginTransaction(), 1);
    EXPECT_EQ(DiscardReceiverResults(nullptr, results), 0);
    EXPECT_EQ(results, nullptr);
    // The pointer is null by now; discarding nothing succeeds, so a caller may discard without a
    // test.
    EXPECT_EQ(DiscardReceiverResults(nullptr, results), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    EXPECT_TRUE(box.Asked().empty());
    EXPECT_EQ(Count(FReceiverResults::ClassIdentifier), 0);
    EXPECT_FALSE(receiver->theResults.IsValid());
}

TEST_F(ResultsRunTest, AFailingStoreIsReportedAndTheResultsReleased) {
    // A receiver of no run cannot take results: the assignment fails and is reported.
    FReceiver loose;
    FReceiverResults* results = new FReceiverResults();
    // Ownership passes even when the store fails: the results are released and the pointer is
    // null, so the caller must neither use nor release them again.
    EXPECT_NE(StoreReceiverResults(nullptr, loose, results), 0);
    EXPECT_EQ(results, nullptr);
    // One failure gives exactly one report, and the receiver is left without a half-made
    // reference.
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/calcsnd");
    EXPECT_FALSE(loose.theResults.IsValid());
}

}  // namespace
