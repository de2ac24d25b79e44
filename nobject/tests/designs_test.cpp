// Barrier designs: the height steps of a segment, the perturbations a barrier wrapper makes and
// their rebuilding after the barrier's points changed, the step a design gives a segment, the
// energy of a perturbation result for a design, and the copy of a design.
#include "runtest.h"

#include <nobject/barrierdesign.h>

#include <appsvc/dberror.h>

#include <odcore/odcallback.h>
#include <odcore/odmgr.h>

#include <vector>

namespace {

// ---- height steps --------------------------------------------------------------------------------

TEST(BarrierSteps, HeightsAndChangesOfEveryStep) {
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
        EXPECT_EQ(point.GetPerturbedHeight(c.step), c.height);
        EXPECT_EQ(point.GetHeightChange(c.step), c.change);
    }
}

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
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    void TearDown() override {
        SetDbErrorReporter(reporterBefore);
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // A stored barrier with one point per entry of downs (that point's count down; up 1). The
    // barrier and its points stay in memory until the test ends.
    FBarrier* MakeBarrier(std::vector<int16_t> downs) {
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
        point->theX = static_cast<float>(points.size());
        EXPECT_EQ(barrier->thePoints.Append(point, 0), 0);
        points.push_back(point);
        return point;
    }
    template <class T>
    T* Hold(T* object) {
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
        auto* wrapper = Hold(new FBarrierWrapper(barrier));
        EXPECT_EQ(wrapper->Assign(base), 0);
        EXPECT_EQ(wrapper->Store(OdDEEP), 0);
        return wrapper;
    }
    struct Seen {
        OdObjId id;
        OdObjId start;
        OdObjId end;
        int32_t step;
    };
    static std::vector<Seen> Perturbations(FPerturbOnDemandLSet& set) {
        std::vector<Seen> seen;
        for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
            FPerturb* perturb = nullptr;
            EXPECT_EQ(set.Get(perturb, 0, OdCURRENT), 0);
            if (perturb == nullptr) break;
            seen.push_back({perturb->GetObjId(), perturb->theStartPoint.GetRef().GetObjId(),
                            perturb->theEndPoint.GetRef().GetObjId(), perturb->theStep});
            set.Unget(perturb);
        }
        return seen;
    }
    static void SetSteps(FPerturbOnDemandLSet& set, const std::vector<int32_t>& steps) {
        size_t i = 0;
        for (int r = set.Seek(0, OdSTART); r == 0 && i < steps.size();
             r = set.Seek(1, OdCURRENT), ++i) {
            FPerturb* perturb = nullptr;
            ASSERT_EQ(set.Get(perturb, 0, OdCURRENT), 0);
            perturb->theStep = steps[i];
            EXPECT_EQ(perturb->Store(OdDEEP), 0);
            set.Unget(perturb);
        }
    }
    int Count(const OdClassIdentifier& identity) {
        const OdClassId id(identity.GetLocalClassId().GetClass(),
                           identity.GetLocalClassId().GetVersion());
        return base->GetMgr()->NumberOfPersistentObjects(id);
    }

    std::vector<OdObject*> held;
    std::vector<FBarrierPoint*> points;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

TEST_F(DesignRunTest, AWrapperHasOneBaselinePerturbationPerSegment) {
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
        points.clear();
        FBarrier* barrier = MakeBarrier(c.downs);
        FBarrierWrapper* wrapper = MakeWrapper(barrier);
        EXPECT_TRUE(wrapper->theBarrier == barrier);
        const std::vector<Seen> seen = Perturbations(wrapper->thePerturbations);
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
        SetSteps(wrapper->thePerturbations, std::vector<int32_t>(c.before, 0));
        const std::vector<Seen> old = Perturbations(wrapper->thePerturbations);
        ASSERT_EQ(old.size(), static_cast<size_t>(c.before - 1));
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
        const int storedBefore = Count(FPerturb::ClassIdentifier);

        // The edit: points appended with their own counts down, or the last ones removed.
        for (int n = c.before; n < c.after; ++n) AddPoint(barrier, 1);
        for (int n = c.before; n > c.after; --n) {
            ASSERT_EQ(barrier->thePoints.Seek(static_cast<long>(barrier->thePoints.GetNum()) - 1, OdSTART), 0);
            ASSERT_EQ(barrier->thePoints.Delete(), 0);
            points.pop_back();
        }
        ASSERT_EQ(barrier->Store(OdDEEP), 0);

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
            if (i < static_cast<size_t>(c.reused)) EXPECT_EQ(seen[i].id, old[i].id);
        }
        // Removed perturbations are gone from the database, not only from the set.
        EXPECT_EQ(Count(FPerturb::ClassIdentifier), storedBefore + (c.after - c.before));
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

}  // namespace
