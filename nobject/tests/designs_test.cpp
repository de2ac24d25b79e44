// Barrier designs: the height steps of a segment, the perturbations a barrier wrapper makes and
// their rebuilding after the barrier's points changed, the step a design gives a segment, the
// energy of a perturbation result for a design, and the copy of a design.
#include "runtest.h"

#include <nobject/barrierdesign.h>

#include <appsvc/dberror.h>

#include <odcore/odcallback.h>
#include <odcore/odmgr.h>

#include <memory>
#include <vector>

namespace {

// ---- height steps --------------------------------------------------------------------------------

TEST(BarrierSteps, HeightsAndChangesOfEveryStep) {
    // Step 0 removes the barrier. Steps 1 to 3 are the lowered ones, step 4 (down + 1) is the
    // input height, and 5 and 6 are raised. In between, the height is 10 + (step - 4) x 2, so step
    // 1 gives 4. Steps outside the range stay at the nearest end.
    FBarrierPoint point;
    point.theHeight = 10.0f;
    point.thePerturbationIncrement = 2.0f;
    point.thePerturbationsUp = 2;
    point.thePerturbationsDown = 3;
    struct Case {
        int step;
        float height;
        float change;
    } cases[] = {
        {-1, 0.0f, -10.0f}, {0, 0.0f, -10.0f}, {1, 4.0f, -6.0f},  {2, 6.0f, -4.0f},
        {3, 8.0f, -2.0f},   {4, 10.0f, 0.0f},  {5, 12.0f, 2.0f},  {6, 14.0f, 4.0f},
        {7, 14.0f, 4.0f},   {9, 14.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Whole numbers of this size are exact in a float, so equality can be tested directly.
        EXPECT_EQ(point.GetPerturbedHeight(c.step), c.height);
        EXPECT_EQ(point.GetHeightChange(c.step), c.change);
    }
}

// A lowered height is not held at zero: with a large increment it falls below the ground, and the
// change of -4 exceeds the barrier's own height of 3.
TEST(BarrierSteps, NoFloorBelowTheGround) {
    FBarrierPoint point;
    point.theHeight = 3.0f;
    point.thePerturbationIncrement = 2.0f;
    point.thePerturbationsUp = 0;
    point.thePerturbationsDown = 2;
    EXPECT_EQ(point.GetPerturbedHeight(1), -1.0f);  // 3 - 2 x 2
    EXPECT_EQ(point.GetHeightChange(1), -4.0f);
    // Without raising steps every step above the baseline keeps the input height.
    EXPECT_EQ(point.GetPerturbedHeight(4), 3.0f);
}

// ---- designs in a run ----------------------------------------------------------------------------

class DesignRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        // A fatal assertion leaves just the helper it stands in, so the wrapper is needed to stop
        // the set-up as well.
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        // Installed after the run is open, so the list holds the reports of the test body and not
        // those of the opening.
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    void TearDown() override {
        // The recording reporter is a member of this fixture and is taken out first, before
        // anything else can report to it. The held objects are then let go while the run is still
        // open, and the base class closes up last.
        SetDbErrorReporter(reporterBefore);
        ReleaseHeld();
        // The run may have failed to open, and then there is no transaction to end.
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // A stored barrier with one point per entry of downs (that point's count down; up 1). The
    // barrier and its points stay in memory until the test ends.
    FBarrier* MakeBarrier(std::vector<int16_t> downs) {
        // The barrier gets its database before its points are added, and the deep store at the end
        // writes barrier and points together.
        auto* barrier = Hold(new FBarrier());
        EXPECT_EQ(barrier->Assign(base), 0);
        for (int16_t down : downs) AddPoint(barrier, down);
        EXPECT_EQ(barrier->Store(OdDEEP), 0);
        return barrier;
    }
    FBarrierPoint* AddPoint(FBarrier* barrier, int16_t down) {
        auto* point = Hold(new FBarrierPoint());
        EXPECT_EQ(point->Assign(base), 0);
        point->thePerturbationsUp = 1;
        point->thePerturbationsDown = down;
        // The running index over all barriers serves as coordinate, so points made since the last
        // clearing lie at different places.
        point->theX = static_cast<float>(points.size());
        EXPECT_EQ(barrier->thePoints.Append(point, 0), 0);
        // Tests address points by this index, which runs on across barriers: a second barrier
        // after one with four points starts at index 4.
        points.push_back(point);
        return point;
    }
    void ReleaseHeld() {
        // Released in reverse order of creation, so wrappers go before the barriers they were made
        // from. Both lists are cleared because their pointers are stale afterwards, and a second
        // call at tear-down finds nothing to do.
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
        points.clear();
    }
    template <class T>
    T* Hold(T* object) {
        // Takes over the hold the creator has on the object; the test must not call Forget on it
        // as well.
        held.push_back(object);
        return object;
    }
    static FBarrierPointOnDemand RefTo(FBarrierPoint* point) {
        FBarrierPointOnDemand reference;
        reference.SetReference(point, 0);
        return reference;
    }
    // A stored wrapper of barrier, kept in memory.
    FBarrierWrapper* MakeWrapper(FBarrier* barrier) {
        // The constructor already builds the perturbations from the barrier. Assigning and storing
        // deep then puts the wrapper and those perturbations into the database.
        auto* wrapper = Hold(new FBarrierWrapper(barrier));
        EXPECT_EQ(wrapper->Assign(base), 0);
        EXPECT_EQ(wrapper->Store(OdDEEP), 0);
        return wrapper;
    }
    // Plain values copied out of a perturbation, which stay usable after the perturbation was
    // given back to its set.
    struct Seen {
        OdObjId id;
        OdObjId start;
        OdObjId end;
        int32_t step;
    };
    static std::vector<Seen> Perturbations(FPerturbOnDemandLSet& set) {
        std::vector<Seen> seen;
        // The usual walk over a set: seek to the start, then one on from the current position,
        // until the seek answers something other than 0.
        for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
            FPerturb* perturb = nullptr;
            EXPECT_EQ(set.Get(perturb, 0, OdCURRENT), 0);
            // The expectation above does not stop the function, so a failed Get is caught here
            // before the pointer is used.
            if (perturb == nullptr) break;
            seen.push_back({perturb->GetObjId(), perturb->theStartPoint.GetRef().GetObjId(),
                            perturb->theEndPoint.GetRef().GetObjId(), perturb->theStep});
            set.Unget(perturb);
        }
        return seen;
    }
    static void SetSteps(FPerturbOnDemandLSet& set, const std::vector<int32_t>& steps) {
        size_t i = 0;
        // Ends with the shorter of the two, so a list with more steps than there are perturbations
        // is allowed.
        for (int r = set.Seek(0, OdSTART); r == 0 && i < steps.size();
             r = set.Seek(1, OdCURRENT), ++i) {
            FPerturb* perturb = nullptr;
            ASSERT_EQ(set.Get(perturb, 0, OdCURRENT), 0);
            perturb->theStep = steps[i];
            // Stored before it is given back, so that a later Get from the database sees the new
            // step.
            EXPECT_EQ(perturb->Store(OdDEEP), 0);
            set.Unget(perturb);
        }
    }
    int Count(const OdClassIdentifier& identity) {
        // Built from both class number and version, since the database counts its objects for such
        // a pair.
        const OdClassId id(identity.GetLocalClassId().GetClass(),
                           identity.GetLocalClassId().GetVersion());
        return base->GetMgr()->NumberOfPersistentObjects(id);
    }

    std::vector<OdObject*> held;
    // The same objects as in held, listed without a hold of their own.
    std::vector<FBarrierPoint*> points;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

TEST_F(DesignRunTest, AWrapperHasOneBaselinePerturbationPerSegment) {
    // N points make N - 1 segments, each starting at its first point and taking the baseline step
    // of that point. Counts down of 3, 0, 2, 1 give steps 4, 1 and 3; the last point starts no
    // segment, so its count plays no part.
    struct Case {
        const char* what;
        std::vector<int16_t> downs;
    } cases[] = {
        {"P1-P4: three segments", {3, 0, 2, 1}},
        {"two points: one segment", {1, 4}},
        {"a single point: none", {2}},
        {"no points: none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restarts the index at 0 for this case. The points of earlier cases stay in memory
        // through held.
        points.clear();
        FBarrier* barrier = MakeBarrier(c.downs);
        FBarrierWrapper* wrapper = MakeWrapper(barrier);
        EXPECT_TRUE(wrapper->theBarrier == barrier);
        const std::vector<Seen> seen = Perturbations(wrapper->thePerturbations);
        // The empty case is handled apart because the size is unsigned and 0 - 1 would wrap
        // around.
        ASSERT_EQ(seen.size(), c.downs.empty() ? 0 : c.downs.size() - 1);
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].start, points[i]->GetObjId());
            EXPECT_EQ(seen[i].end, points[i + 1]->GetObjId());
            EXPECT_EQ(seen[i].step, c.downs[i] + 1);
        }
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(DesignRunTest, RebuildingFollowsTheBarrierAfterItsPointsChanged) {
    // With before and after points there are one fewer perturbations each, and the shorter of the
    // two lists is what can be reused: 5 to 4 keeps three of four, 3 to 1 keeps none.
    struct Case {
        const char* what;
        int before;  // points when the wrapper was made
        int after;   // points when it is rebuilt
        int reused;  // perturbations that keep their object
    } cases[] = {
        {"3 -> 4: two re-pointed, one appended", 3, 4, 2},
        {"5 -> 4: three re-pointed, one deleted", 5, 4, 3},
        {"4 -> 4: back to baseline", 4, 4, 3},
        {"3 -> 1: all deleted", 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        points.clear();
        FBarrier* barrier = MakeBarrier(std::vector<int16_t>(c.before, 2));
        FBarrierWrapper* wrapper = MakeWrapper(barrier);
        // Sets all steps to 0, away from the baseline of 3, so that the rebuild has to put them
        // back visibly. The list has one entry more than there are segments, which SetSteps
        // ignores.
        SetSteps(wrapper->thePerturbations, std::vector<int32_t>(c.before, 0));
        const std::vector<Seen> old = Perturbations(wrapper->thePerturbations);
        ASSERT_EQ(old.size(), static_cast<size_t>(c.before - 1));
        // Committed first, so that the rebuild meets perturbations that are already in the
        // database and the count below is taken from a settled state.
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
        const int storedBefore = Count(FPerturb::ClassIdentifier);

        // The edit: points appended with their own counts down, or the last ones removed.
        for (int n = c.before; n < c.after; ++n) AddPoint(barrier, 1);
        for (int n = c.before; n > c.after; --n) {
            // Moves to the last element, which Delete then takes out of the set. The point object
            // itself lives on through held.
            ASSERT_EQ(barrier->thePoints.Seek(static_cast<long>(barrier->thePoints.GetNum()) - 1, OdSTART), 0);
            ASSERT_EQ(barrier->thePoints.Delete(), 0);
            points.pop_back();
        }
        ASSERT_EQ(barrier->Store(OdDEEP), 0);

        // Works on the set in memory; the store and commit that follow write the result before it
        // is read again.
        ASSERT_EQ(BuildBarrierPerturbations(wrapper->thePerturbations, barrier), 0);
        ASSERT_EQ(wrapper->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);

        const std::vector<Seen> seen = Perturbations(wrapper->thePerturbations);
        ASSERT_EQ(seen.size(), static_cast<size_t>(c.after - 1));
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].start, points[i]->GetObjId());
            EXPECT_EQ(seen[i].end, points[i + 1]->GetObjId());
            EXPECT_EQ(seen[i].step, points[i]->thePerturbationsDown + 1);
            if (i < static_cast<size_t>(c.reused)) {
                // Reused perturbations keep their object identity, so references to them from
                // elsewhere stay valid.
                EXPECT_EQ(seen[i].id, old[i].id);
            }
        }
        // Removed perturbations are gone from the database, not only from the set.
        EXPECT_EQ(Count(FPerturb::ClassIdentifier), storedBefore + (c.after - c.before));
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(DesignRunTest, ADesignGivesEachListedSegmentItsStepAndEveryOtherOneStepZero) {
    FBarrier* listed = MakeBarrier({1, 2, 3, 1});
    FBarrier* other = MakeBarrier({1, 1});  // points 4 and 5
    auto* design = Hold(new FBarrierDesign());
    ASSERT_EQ(design->Assign(base), 0);
    // A value no design can give, so an output left unwritten would show. It is set again before
    // each lookup below.
    int step = -7;
    // No wrappers at all: every segment removed.
    FBarrierPointOnDemand firstPoint = RefTo(points[0]);
    EXPECT_EQ(design->FindPerturbationStep(firstPoint, step), 0);
    EXPECT_EQ(step, 0);

    FBarrierWrapper* wrapper = MakeWrapper(listed);
    // The steps differ from each other and from the baselines 2, 3 and 4 of these segments, except
    // the 0, which also checks that a listed segment may itself be removed.
    SetSteps(wrapper->thePerturbations, {0, 5, 2});
    ASSERT_EQ(design->theBarrierWrappers.Append(wrapper, 0), 0);
    FBarrierOnDemand listedRef;
    listedRef.SetReference(listed, 0);
    FBarrierOnDemand otherRef;
    otherRef.SetReference(other, 0);
    FBarrierOnDemand unset;
    // The lookup goes by start point, optionally narrowed to one barrier. What is not found still
    // answers status 0, with step 0, so a caller cannot tell it from a segment set to 0.
    struct Case {
        const char* what;
        FBarrierPoint* point;
        OdOnDemand* barrier;
        int step;
    } cases[] = {
        {"first segment", points[0], nullptr, 0},
        {"second segment", points[1], nullptr, 5},
        {"third segment", points[2], nullptr, 2},
        {"the last point starts no segment", points[3], nullptr, 0},
        {"a barrier outside the design", points[4], nullptr, 0},
        {"searched in its own barrier", points[1], &listedRef, 5},
        {"searched in another barrier", points[1], &otherRef, 0},
        {"an unset barrier searches all", points[2], &unset, 2},
    };
    // A second wrapper of the same barrier behind the first: the walk's first match wins.
    FBarrierWrapper* later = MakeWrapper(listed);
    // A step of 9 in any answer would mean that the second wrapper was reached although the first
    // had already matched.
    SetSteps(later->thePerturbations, {9, 9, 9});
    ASSERT_EQ(design->theBarrierWrappers.Append(later, 0), 0);
    // The same answers from a snapshot of the steps taken in the walk's order.
    FPerturbationStepSnapshot snapshot;
    for (FBarrierWrapper* w : {wrapper, later}) {
        FPerturbOnDemandLSet& set = w->thePerturbations;
        for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
            FPerturb* perturb = nullptr;
            ASSERT_EQ(set.Get(perturb, 0, OdCURRENT), 0);
            // Entries go in wrapper by wrapper and segment by segment, the order of the walk, so
            // that the first match is the same in both ways of looking up.
            snapshot.Add(w->theBarrier, perturb->theStartPoint, perturb->theStep);
            set.Unget(perturb);
        }
    }
    // The same table runs twice, without and with a snapshot, because both routes have to agree on
    // each case.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "from the snapshot" : "walking the wrappers");
        design->HoldStepSnapshot(held ? &snapshot : nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            FBarrierPointOnDemand point = RefTo(c.point);
            step = -7;
            EXPECT_EQ(design->FindPerturbationStep(c.barrier, point, step), 0);
            EXPECT_EQ(step, c.step);
        }
    }
    // The design has just a pointer to the snapshot, which is local to this test, while the design
    // lives until tear-down; so it is detached here.
    design->HoldStepSnapshot(nullptr);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(DesignRunTest, AResultIsReadAtTheDesignsSteps) {
    // A segment has down + up + 2 steps: the removed one, the lowered ones, the baseline and the
    // raised ones. That makes 2 + 1 + 2 = 5 here and 4 for the next barrier. Points 0 and 1 belong
    // to the first, 2 and 3 to the second, 4 and 5 to the one outside.
    FBarrier* first = MakeBarrier({2, 1});   // first segment: down 2, up 1: 5 steps
    FBarrier* second = MakeBarrier({1, 1});  // second segment: down 1, up 1: 4 steps
    FBarrier* outside = MakeBarrier({0, 0});
    auto* design = Hold(new FBarrierDesign());
    ASSERT_EQ(design->Assign(base), 0);
    FBarrierWrapper* firstWrapper = MakeWrapper(first);
    SetSteps(firstWrapper->thePerturbations, {2});
    FBarrierWrapper* secondWrapper = MakeWrapper(second);
    SetSteps(secondWrapper->thePerturbations, {3});
    ASSERT_EQ(design->theBarrierWrappers.Append(firstWrapper, 0), 0);
    ASSERT_EQ(design->theBarrierWrappers.Append(secondWrapper, 0), 0);

    // Energies equal to their index tell which element was read.
    auto filled = [&](FPerturbVectorResult* result, int count) {
        // The result needs a database like the other records, and Hold releases it at the end of
        // the test.
        EXPECT_EQ(result->Assign(base), 0);
        for (int k = 0; k < count; ++k) {
            float energy = static_cast<float>(k);
            EXPECT_EQ(result->theEnergies.Append(energy), 0);
        }
        return Hold(result);
    };
    // A matrix is stored row by row, the first segment giving the row: index = first step x number
    // of second steps + second step. Swapping the two segments therefore reads another element, 17
    // instead of 11, from a list just as long.
    struct Case {
        const char* what;
        FPerturbVectorResult* result;
        int status;
        float energy;
    } cases[] = {
        {"matrix: 2 x 4 + 3", filled(new FPerturbMatrixResult(first, points[0], second, points[2]), 20), 0, 11.0f},
        {"matrix the other way: 3 x 5 + 2", filled(new FPerturbMatrixResult(second, points[2], first, points[0]), 20), 0, 17.0f},
        {"vector", filled(new FPerturbVectorResult(second, points[2]), 4), 0, 3.0f},
        {"a segment outside the design reads step 0", filled(new FPerturbVectorResult(outside, points[4]), 2), 0, 0.0f},
        {"with one outside: 0 x 4 + 3", filled(new FPerturbMatrixResult(outside, points[4], second, points[2]), 8), 0, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value that is not among the energies, so the read is seen to have happened.
        float energy = -5.0f;
        EXPECT_EQ(design->GetResultPerturbationSteps(c.result, energy), c.status);
        EXPECT_EQ(energy, c.energy);
    }
    EXPECT_TRUE(reporter.Entries().empty());

    // A list too short for the design's steps: the failure is reported, the energy stays 0.
    FPerturbVectorResult* shortList = filled(new FPerturbVectorResult(first, points[0]), 2);
    float energy = -5.0f;
    EXPECT_NE(design->GetResultPerturbationSteps(shortList, energy), 0);
    // The output is cleared even though the call fails, so the earlier -5 must not survive.
    EXPECT_EQ(energy, 0.0f);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "nobject/barrdesn");
}

TEST_F(DesignRunTest, ACopySharesTheInputObjectsAndOwnsNewPartsAtStatusZero) {
    FBarrier* barrier = MakeBarrier({1, 2, 0});
    auto* receiver = Hold(new FReceiver());
    auto* building = Hold(new FBuilding());
    auto* roadway = Hold(new FRoadway());
    auto* roadPoint = Hold(new FRoadPoint());
    // The design will refer to these shared objects, so they are stored first, each in its own
    // right.
    for (OdObject* object : std::initializer_list<OdObject*>{receiver, building, roadway, roadPoint}) {
        ASSERT_EQ(object->Assign(base), 0);
        ASSERT_EQ(object->Store(OdDEEP), 0);
    }
    auto* source = Hold(new FBarrierDesign());
    ASSERT_EQ(source->Assign(base), 0);
    source->theName = OdString("Option A");
    source->theSubsourceHeight = 8.0f;
    ASSERT_EQ(source->theReceivers.Append(receiver, 0), 0);
    ASSERT_EQ(source->theBuildings.Append(building, 0), 0);
    ASSERT_EQ(source->theRoadways.Append(roadway, 0), 0);
    FBarrierWrapper* wrapper = MakeWrapper(barrier);
    // Neither step is a baseline, which would be 2 and 3. A copy that rebuilt its perturbations
    // from the barrier without taking the steps over would show.
    SetSteps(wrapper->thePerturbations, {0, 4});
    ASSERT_EQ(source->theBarrierWrappers.Append(wrapper, 0), 0);
    FPoint crossing(10.0f, 20.0f, 3.0f, 7);
    FPoint sourcePoint(1.0f, 2.0f, 8.0f, 9);
    auto* line = new FLosLine(crossing, sourcePoint, roadway, roadPoint, barrier, points[1], receiver);
    // A status other than 0, so that the reset in the copy can be told from a plain takeover.
    line->theStatus = 2;
    ASSERT_EQ(line->Assign(base), 0);
    // The set keeps its own link to the line, so the hold of this function can be given back right
    // after.
    ASSERT_EQ(source->theLosLines.Append(line, 1), 0);
    line->Forget();
    ASSERT_EQ(source->Store(OdDEEP), 0);
    // The source is committed before the counts are taken, so the differences below come from the
    // copy alone.
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    const int wrappersBefore = Count(FBarrierWrapper::ClassIdentifier);
    const int perturbationsBefore = Count(FPerturb::ClassIdentifier);
    const int linesBefore = Count(FLosLine::ClassIdentifier);
    const int receiversBefore = Count(FReceiver::ClassIdentifier);
    const int pointsBefore = Count(FPoint::ClassIdentifier);

    auto* copy = Hold(new FBarrierDesign(*source));
    EXPECT_EQ(copy->GetBase(), nullptr);  // the caller assigns and stores it
    ASSERT_EQ(copy->Assign(base), 0);
    ASSERT_EQ(copy->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    EXPECT_TRUE(reporter.Entries().empty());

    EXPECT_EQ(copy->theName, OdString("Option A"));
    EXPECT_EQ(copy->theSubsourceHeight, 8.0f);
    ASSERT_EQ(copy->theReceivers.GetNum(), 1u);
    ASSERT_EQ(copy->theBuildings.GetNum(), 1u);
    ASSERT_EQ(copy->theRoadways.GetNum(), 1u);
    // Compared with the original objects, not with their contents: the copy has to refer to the
    // same receiver, building and roadway, and the unchanged receiver count confirms it.
    EXPECT_TRUE(*copy->theReceivers.ElementAt(0) == receiver);
    EXPECT_TRUE(*copy->theBuildings.ElementAt(0) == building);
    EXPECT_TRUE(*copy->theRoadways.ElementAt(0) == roadway);
    EXPECT_EQ(Count(FReceiver::ClassIdentifier), receiversBefore);
    EXPECT_EQ(Count(FBarrierWrapper::ClassIdentifier), wrappersBefore + 1);
    // Three barrier points make two segments, hence two new perturbations besides the one new
    // wrapper.
    EXPECT_EQ(Count(FPerturb::ClassIdentifier), perturbationsBefore + 2);
    EXPECT_EQ(Count(FLosLine::ClassIdentifier), linesBefore + 1);
    EXPECT_EQ(Count(FPoint::ClassIdentifier), pointsBefore + 2);  // the new line's own points

    FBarrierWrapper* wrapperCopy = nullptr;
    ASSERT_EQ(copy->theBarrierWrappers.Get(wrapperCopy, 0, OdSTART), 0);
    EXPECT_NE(wrapperCopy->GetObjId(), wrapper->GetObjId());
    EXPECT_TRUE(wrapperCopy->theBarrier == barrier);
    const std::vector<Seen> original = Perturbations(wrapper->thePerturbations);
    const std::vector<Seen> copied = Perturbations(wrapperCopy->thePerturbations);
    ASSERT_EQ(copied.size(), original.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        SCOPED_TRACE(i);
        // New objects, yet with the start, end and step of the originals, so changing a step in
        // one design leaves the other alone.
        EXPECT_NE(copied[i].id, original[i].id);
        EXPECT_EQ(copied[i].start, original[i].start);
        EXPECT_EQ(copied[i].end, original[i].end);
        EXPECT_EQ(copied[i].step, original[i].step);
    }
    // Each successful Get is paired with an Unget on the same set, which gives back the hold it
    // took.
    copy->theBarrierWrappers.Unget(wrapperCopy);

    FLosLine* lineCopy = nullptr;
    ASSERT_EQ(copy->theLosLines.Get(lineCopy, 0, OdSTART), 0);
    EXPECT_EQ(lineCopy->theStatus, 0);
    EXPECT_TRUE(lineCopy->theRoadway == roadway);
    EXPECT_TRUE(lineCopy->theRoadPoint == roadPoint);
    EXPECT_TRUE(lineCopy->theBarrier == barrier);
    EXPECT_TRUE(lineCopy->theBarrierPoint == points[1]);
    EXPECT_TRUE(lineCopy->theReceiver == receiver);
    // The line has its two points as objects of its own, reached by pointer, so they are checked
    // before the coordinates are read through them.
    ASSERT_NE(lineCopy->theCrossingPoint, nullptr);
    ASSERT_NE(lineCopy->theSourcePoint, nullptr);
    EXPECT_EQ(lineCopy->theCrossingPoint->GetX(), 10.0f);
    EXPECT_EQ(lineCopy->theCrossingPoint->GetZ(), 3.0f);
    EXPECT_EQ(lineCopy->theSourcePoint->GetZ(), 8.0f);
    copy->theLosLines.Unget(lineCopy);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(DesignRunTest, AStoredDesignReadsBackAfterTheRunWasReopened) {
    FBarrier* barrier = MakeBarrier({2, 2, 2});
    auto* design = Hold(new FBarrierDesign());
    ASSERT_EQ(design->Assign(base), 0);
    design->theName = OdString("unsaved");
    FBarrierWrapper* wrapper = MakeWrapper(barrier);
    // The baseline would be 3 for both segments, so 1 and 5 after reopening can come from storage
    // alone.
    SetSteps(wrapper->thePerturbations, {1, 5});
    ASSERT_EQ(design->theBarrierWrappers.Append(wrapper, 0), 0);
    FPoint crossing(10.0f, 20.0f, 3.0f, 0);
    FPoint sourcePoint(1.0f, 2.0f, 8.0f, 0);
    // Roadway, road point and receiver are left null to see that a line stores and reads back with
    // unset references.
    auto* line = new FLosLine(crossing, sourcePoint, nullptr, nullptr, barrier, points[0], nullptr);
    ASSERT_EQ(line->Assign(base), 0);
    ASSERT_EQ(design->theLosLines.Append(line, 1), 0);
    line->Forget();
    ASSERT_EQ(design->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    // Gives up all objects before the run closes, so that what is read afterwards has to be loaded
    // from the database. The earlier pointers are stale from here on.
    ReleaseHeld();
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_NO_FATAL_FAILURE(OpenRun());

    // Goes through all stored designs, so the design is found without any pointer or identity kept
    // from before.
    FBarrierDesignAllSet designs(base);
    FBarrierDesign* loaded = nullptr;
    ASSERT_EQ(designs.Get(loaded, 0, OdSTART), 0);
    EXPECT_EQ(loaded->theName, OdString("unsaved"));
    FBarrierWrapper* loadedWrapper = nullptr;
    ASSERT_EQ(loaded->theBarrierWrappers.Get(loadedWrapper, 0, OdSTART), 0);
    std::vector<int> steps;
    for (int r = loadedWrapper->thePerturbations.Seek(0, OdSTART); r == 0;
         r = loadedWrapper->thePerturbations.Seek(1, OdCURRENT)) {
        FPerturb* perturb = nullptr;
        ASSERT_EQ(loadedWrapper->thePerturbations.Get(perturb, 0, OdCURRENT), 0);
        // The start point is copied out first, because the perturbation must not be used once it
        // has been given back.
        FBarrierPointOnDemand start(perturb->theStartPoint);
        loadedWrapper->thePerturbations.Unget(perturb);
        int step = -1;
        // Asks the loaded design itself, so the walk through its wrappers is tested on loaded
        // objects too.
        EXPECT_EQ(loaded->FindPerturbationStep(start, step), 0);
        steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 5}));
    loaded->theBarrierWrappers.Unget(loadedWrapper);
    FLosLine* loadedLine = nullptr;
    ASSERT_EQ(loaded->theLosLines.Get(loadedLine, 0, OdSTART), 0);
    ASSERT_NE(loadedLine->theCrossingPoint, nullptr);
    ASSERT_NE(loadedLine->theSourcePoint, nullptr);
    EXPECT_EQ(loadedLine->theCrossingPoint->GetY(), 20.0f);
    EXPECT_EQ(loadedLine->theSourcePoint->GetZ(), 8.0f);
    // A null given to the constructor comes back as an unassigned reference, while the barrier
    // point that was given is still assigned.
    EXPECT_FALSE(loadedLine->theRoadway.IsAssigned());
    EXPECT_TRUE(loadedLine->theBarrierPoint.IsAssigned());
    loaded->theLosLines.Unget(loadedLine);
    designs.Unget(loaded);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(DesignRunTest, ARebuildThatCannotStoreIsReportedAndAnswered) {
    FBarrier* barrier = MakeBarrier({1, 1, 1});
    // The perturbations of a wrapper of no run cannot be assigned.
    FBarrierWrapper loose;
    EXPECT_NE(BuildBarrierPerturbations(loose.thePerturbations, barrier), 0);
    EXPECT_EQ(loose.thePerturbations.GetNum(), 0u);
    // One report although the barrier has two segments: the first failure ends the rebuild, and
    // its status is returned to the caller.
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "nobject/barrdesn");
}

TEST_F(DesignRunTest, AWrapperOfABarrierThatCannotBeFetchedIsReportedAndStaysEmpty) {
    FBarrier loose;  // in no run: a reference to it names nothing that can be fetched
    // A constructor has no status to return, so the report is the sign of the failure, and the
    // wrapper remains usable with no perturbations.
    FBarrierWrapper wrapper(&loose);
    EXPECT_EQ(wrapper.thePerturbations.GetNum(), 0u);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "nobject/barrdesn");
}

}  // namespace
