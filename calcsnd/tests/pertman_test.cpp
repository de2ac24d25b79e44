// The perturbation manager: the order of the height combinations of a path's perturbed barrier
// segments and its nominal one, the tops that each step gives the crossings, the barrier heights
// of a design, and the perturbation results found in the cache, in the receiver's set or made new.
#include <calcsnd/pertman.h>

#include "../../nobject/tests/runtest.h"

#include <appsvc/dberror.h>

#include <utility>
#include <vector>

namespace {

// Objects of one test, in memory: made here, linked as the calculation links them, and let go at
// the end. The pointer members of the run-time records are cleared before the records go, so
// that whatever the records release themselves is never released twice.
class PathObjects {
public:
    ~PathObjects() {
        for (FIntersect* intersection : intersections) intersection->segment = nullptr;
        for (FSegment* segment : segments) {
            segment->theStart = nullptr;
            segment->theEnd = nullptr;
            segment->theOwner = nullptr;
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
    }

    template <class T>
    T* Hold(T* object) {
        held.push_back(object);
        return object;
    }

    // A barrier point with height, increment and counts up and down; assigned to base when given.
    FBarrierPoint* Point(float height, float increment, int16_t up, int16_t down,
                         OdBase* base = nullptr) {
        auto* point = Hold(new FBarrierPoint());
        point->theHeight = height;
        point->thePerturbationIncrement = increment;
        point->thePerturbationsUp = up;
        point->thePerturbationsDown = down;
        if (base != nullptr) {
            EXPECT_EQ(point->Assign(base), 0);
        }
        return point;
    }

    // A crossing of the segment from start to end of owner at segment fraction, with ground
    // elevation base and top top, appended to set.
    FIntersect* Cross(FIntersectIndirectLSet& set, FObject* owner, FPoint* start, FPoint* end,
                      float fraction, float base, float top, uint16_t flags = 0) {
        auto* segment = Hold(new FSegment());
        segments.push_back(segment);
        segment->theStart = start;
        segment->theEnd = end;
        segment->theOwner = owner;
        auto* intersection = Hold(new FIntersect());
        intersections.push_back(intersection);
        intersection->segment = segment;
        intersection->segmentParameter = fraction;
        intersection->groundElevation = base;
        intersection->topElevation = top;
        intersection->flags = flags;
        EXPECT_EQ(set.Append(intersection, 0), 0);
        return intersection;
    }

private:
    std::vector<OdObject*> held;
    std::vector<FSegment*> segments;
    std::vector<FIntersect*> intersections;
};

struct Combination {
    int index;
    int first;
    int second;
    bool nominal;
    bool operator==(const Combination&) const = default;
};

// Every combination the manager visits, in order.
std::vector<Combination> Walk(PertMan& manager) {
    std::vector<Combination> seen;
    for (; manager.More() && seen.size() < 1000; manager.Next())
        seen.push_back({manager.Current(), manager.Entry(0).step, manager.Entry(1).step,
                        manager.IsNominal()});
    return seen;
}

// ---- combinations ----

TEST(PertManCombinations, TwoSegmentsInIndexOrderWithTheirNominal) {
    PathObjects objects;
    FBarrierPoint* a = objects.Point(10.0f, 1.0f, 1, 0);  // S = 3, nominal 1
    FBarrierPoint* b = objects.Point(10.0f, 1.0f, 1, 1);  // S = 4, nominal 2
    PertMan manager;
    FBarrierPoint* points[kPathBarrierPoints] = {a, b, nullptr};
    manager.Setup(points, nullptr);
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.Total(), 12);
    EXPECT_EQ(manager.Nominal(), 1 * 4 + 2);
    EXPECT_FALSE(manager.HasNoPerturbations());
    std::vector<Combination> expected;
    for (int first = 0; first < 3; ++first)
        for (int second = 0; second < 4; ++second)
            expected.push_back({first * 4 + second, first, second, first == 1 && second == 2});
    EXPECT_EQ(Walk(manager), expected);
    // The steps stay at the last combination after the walk.
    EXPECT_EQ(manager.Entry(0).step, 0);
    EXPECT_EQ(manager.Entry(1).step, 0);
}

TEST(PertManCombinations, OneSegmentAndNone) {
    PathObjects objects;
    FBarrierPoint* a = objects.Point(10.0f, 1.0f, 2, 1);  // S = 5, nominal 2
    FBarrierPoint* unused = objects.Point(10.0f, 1.0f, 2, 1);
    PertMan manager;
    // The first null ends the points; the third place is never read.
    FBarrierPoint* one[kPathBarrierPoints] = {a, nullptr, unused};
    manager.Setup(one, nullptr);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.Total(), 5);
    const std::vector<Combination> single = Walk(manager);
    ASSERT_EQ(single.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(single[k], (Combination{k, k, 0, k == 2}));

    // A path without perturbed segment: one pass that is first, nominal and unperturbed.
    FBarrierPoint* none[kPathBarrierPoints] = {nullptr, a, a};
    manager.Setup(none, nullptr);
    EXPECT_EQ(manager.Total(), 0);
    EXPECT_EQ(manager.Entry(0).point, nullptr);
    int passes = 0;
    for (; manager.More(); manager.Next()) {
        ++passes;
        EXPECT_TRUE(manager.IsFirst());
        EXPECT_TRUE(manager.IsNominal());
        EXPECT_TRUE(manager.HasNoPerturbations());
        EXPECT_EQ(manager.GetResult(nullptr), nullptr);
    }
    EXPECT_EQ(passes, 1);
}

// ---- tops ----

TEST(PertManTops, EveryStepOfASegmentAtACrossing) {
    PathObjects objects;
    // n = 1, u = 2, d = 2; heights 10 at the start and 14 at the end: H = 11 at fraction 0.25.
    FBarrierPoint* start = objects.Point(10.0f, 2.0f, 2, 1);
    FBarrierPoint* end = objects.Point(14.0f, 2.0f, 0, 0);
    FBarrierPoint* other = objects.Point(20.0f, 2.0f, 2, 1);
    auto* barrier = objects.Hold(new FBarrier());
    FIntersectIndirectLSet set;
    FIntersect* crossing = objects.Cross(set, barrier, start, end, 0.25f, 100.0f, 0.0f);
    FIntersect* elsewhere = objects.Cross(set, barrier, other, start, 0.5f, 100.0f, 7.0f);
    struct Case {
        int step;
        float top;
    } cases[] = {
        {-1, 100.0f},  // removed
        {0, 100.0f},   // removed: base
        {1, 109.0f},   // base + H - d
        {2, 111.0f},   // base + H
        {3, 113.0f},   // base + H + d
        {4, 115.0f},   // base + H + 2d
        {5, 115.0f},   // above n + u + 1: as n + u + 1
        {9, 115.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(ApplyPerturbationStep(&set, start, c.step), 0);
        EXPECT_FLOAT_EQ(crossing->topElevation, c.top);
        EXPECT_EQ(elsewhere->topElevation, 7.0f);  // another segment's crossing keeps its top
    }
    EXPECT_EQ(ApplyPerturbationStep(nullptr, start, 2), 0);
    EXPECT_EQ(ApplyPerturbationStep(&set, nullptr, 2), 0);
    EXPECT_FLOAT_EQ(crossing->topElevation, 115.0f);

    // The manager sets the tops of its entries' current steps, and finds the entry's barrier.
    PertMan manager;
    FBarrierPoint* points[kPathBarrierPoints] = {start, nullptr, nullptr};
    manager.Setup(points, &set);
    EXPECT_EQ(manager.Entry(0).barrier, barrier);
    std::vector<float> tops;
    for (; manager.More(); manager.Next()) {
        manager.Apply(&set);
        tops.push_back(crossing->topElevation);
    }
    EXPECT_EQ(tops, (std::vector<float>{100.0f, 109.0f, 111.0f, 113.0f, 115.0f}));
    EXPECT_EQ(elsewhere->topElevation, 7.0f);
}

// ---- in a run: designs and results ----

class PertManRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    void TearDown() override {
        SetDbErrorReporter(reporterBefore);
        objects.reset();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // A stored barrier with the points given (each assigned, appended and stored with it).
    FBarrier* StoredBarrier(const std::vector<FBarrierPoint*>& points) {
        auto* barrier = objects->Hold(new FBarrier());
        EXPECT_EQ(barrier->Assign(base), 0);
        for (FBarrierPoint* point : points) EXPECT_EQ(barrier->thePoints.Append(point, 0), 0);
        EXPECT_EQ(barrier->Store(OdDEEP), 0);
        return barrier;
    }

    std::unique_ptr<PathObjects> objects = std::make_unique<PathObjects>();
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

TEST_F(PertManRunTest, ABarrierDesignSetsItsStepsAndNoDesignRemovesThePerturbableBarriers) {
    FBarrierPoint* a = objects->Point(10.0f, 2.0f, 2, 1, base);
    FBarrierPoint* b = objects->Point(10.0f, 2.0f, 2, 1, base);
    FBarrierPoint* c = objects->Point(6.0f, 1.0f, 1, 1, base);
    FBarrierPoint* d = objects->Point(6.0f, 1.0f, 1, 1, base);
    FBarrier* listed = StoredBarrier({a, b});
    FBarrier* unlisted = StoredBarrier({c, d});
    auto* building = objects->Hold(new FBuilding());
    auto* receiver = objects->Hold(new FReceiver());

    // The design lists the first barrier with its one segment raised by one increment (step 3).
    auto* wrapper = objects->Hold(new FBarrierWrapper(listed));
    ASSERT_EQ(wrapper->Assign(base), 0);
    ASSERT_EQ(wrapper->Store(OdDEEP), 0);
    {
        FPerturbOnDemandLSet& perturbations = wrapper->thePerturbations;
        ASSERT_EQ(perturbations.Seek(0, OdSTART), 0);
        FPerturb* perturb = nullptr;
        ASSERT_EQ(perturbations.Get(perturb, 0, OdCURRENT), 0);
        perturb->theStep = 3;
        EXPECT_EQ(perturb->Store(OdDEEP), 0);
        perturbations.Unget(perturb);
    }
    auto* design = objects->Hold(new FBarrierDesign());
    ASSERT_EQ(design->Assign(base), 0);
    ASSERT_EQ(design->theBarrierWrappers.Append(wrapper, 0), 0);

    FIntersectIndirectLSet set;
    FIntersect* listedCrossing = objects->Cross(set, listed, a, b, 0.5f, 50.0f, 60.0f);
    FIntersect* unlistedCrossing = objects->Cross(set, unlisted, c, d, 0.5f, 40.0f, 46.0f);
    FIntersect* fixedCrossing =
        objects->Cross(set, listed, a, b, 0.5f, 50.0f, 60.0f, kIntersectNotPerturbable);
    FIntersect* buildingCrossing = objects->Cross(set, building, c, d, 0.5f, 30.0f, 45.0f);
    FIntersect* receiverCrossing = objects->Cross(set, receiver, a, a, 0.0f, 20.0f, 25.0f);

    struct Case {
        const char* what;
        FBarrierDesign* design;
        float listedTop;
        float unlistedTop;
    } cases[] = {
        {"the design", design, 62.0f, 40.0f},
        {"no design", nullptr, 50.0f, 40.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        listedCrossing->topElevation = 60.0f;
        unlistedCrossing->topElevation = 46.0f;
        EXPECT_EQ(ApplyBarrierDesign(&set, k.design), 0);
        EXPECT_FLOAT_EQ(listedCrossing->topElevation, k.listedTop);
        EXPECT_FLOAT_EQ(unlistedCrossing->topElevation, k.unlistedTop);
        EXPECT_EQ(fixedCrossing->topElevation, 60.0f);
        EXPECT_EQ(buildingCrossing->topElevation, 45.0f);
        EXPECT_EQ(receiverCrossing->topElevation, 25.0f);
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(PertManRunTest, AStoredPairMetInTheOtherOrderSwapsTheEntries) {
    FBarrierPoint* a = objects->Point(10.0f, 1.0f, 1, 0, base);  // S = 3, nominal 1
    FBarrierPoint* a2 = objects->Point(10.0f, 1.0f, 1, 0, base);
    FBarrierPoint* b = objects->Point(10.0f, 1.0f, 1, 1, base);  // S = 4, nominal 2
    FBarrierPoint* b2 = objects->Point(10.0f, 1.0f, 1, 1, base);
    FBarrier* first = StoredBarrier({a, a2});
    FBarrier* second = StoredBarrier({b, b2});
    auto* results = objects->Hold(new FReceiverResults());
    ASSERT_EQ(results->Assign(base), 0);
    auto* stored = objects->Hold(new FPerturbMatrixResult(first, a, second, b));
    ASSERT_EQ(stored->Assign(base), 0);
    ASSERT_EQ(results->thePerturbResults.Append(stored, 0), 0);

    FIntersectIndirectLSet set;
    objects->Cross(set, second, b, b2, 0.5f, 0.0f, 0.0f);
    objects->Cross(set, first, a, a2, 0.5f, 0.0f, 0.0f);
    // Met as (B, A) twice: once found in the receiver's set, once in the cache.
    for (const char* where : {"set", "cache"}) {
        SCOPED_TRACE(where);
        PertMan manager;
        FBarrierPoint* points[kPathBarrierPoints] = {b, a, nullptr};
        manager.Setup(points, &set);
        EXPECT_EQ(manager.Nominal(), 2 * 3 + 1);
        EXPECT_EQ(manager.Entry(0).barrier, second);
        FPerturbVectorResult* result = manager.GetResult(results);
        EXPECT_EQ(result, stored);
        EXPECT_EQ(manager.Entry(0).point, a);
        EXPECT_EQ(manager.Entry(0).barrier, first);
        EXPECT_EQ(manager.Entry(1).point, b);
        EXPECT_EQ(manager.Nominal(), 1 * 4 + 2);
        EXPECT_EQ(manager.Total(), 12);
        manager.Next();
        EXPECT_EQ(manager.Entry(0).step, 0);
        EXPECT_EQ(manager.Entry(1).step, 1);  // b, of four steps, counts fastest
        if (std::string(where) == "cache") {
            // The same manager, set up again: the cached result answers.
            manager.Setup(points, &set);
            EXPECT_EQ(manager.GetResult(nullptr), stored);
            EXPECT_EQ(manager.Entry(0).point, a);
        }
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(PertManRunTest, TheEleventhResultEvictsTheFirstWhichTheSetStillFinds) {
    auto* results = objects->Hold(new FReceiverResults());
    ASSERT_EQ(results->Assign(base), 0);
    std::vector<FBarrierPoint*> starts;
    std::vector<FBarrier*> barriers;
    for (int i = 0; i < 11; ++i) {
        FBarrierPoint* start = objects->Point(8.0f, 1.0f, 1, 1, base);
        FBarrierPoint* end = objects->Point(8.0f, 1.0f, 1, 1, base);
        starts.push_back(start);
        barriers.push_back(StoredBarrier({start, end}));
    }
    PertMan manager;
    std::vector<FPerturbVectorResult*> made;
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        FIntersectIndirectLSet set;
        FBarrierPoint* points[kPathBarrierPoints] = {starts[i], nullptr, nullptr};
        manager.Setup(points, &set);
        FPerturbVectorResult* result = manager.GetResult(results);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetSecondPoint(), nullptr);
        EXPECT_TRUE(result->thePoint == starts[i]);
        EXPECT_EQ(result->GetBase(), nullptr);  // new: the run assigns it after its first path
        // What the calculation run does after the path: assign and append to the receiver,
        // whose set then holds the result in memory until the receiver is stored.
        ASSERT_EQ(result->Assign(base), 0);
        ASSERT_EQ(results->thePerturbResults.Append(result, 1), 0);
        made.push_back(result);
    }
    EXPECT_EQ(manager.Cache().slots[0], made[10]);
    EXPECT_EQ(manager.Cache().Find(starts[0], nullptr), nullptr);
    EXPECT_EQ(manager.Cache().Find(starts[1], nullptr), made[1]);

    FIntersectIndirectLSet set;
    FBarrierPoint* points[kPathBarrierPoints] = {starts[0], nullptr, nullptr};
    manager.Setup(points, &set);
    FPerturbVectorResult* again = manager.GetResult(results);
    EXPECT_EQ(again, made[0]);
    EXPECT_EQ(manager.Cache().slots[1], made[0]);  // cached again, in the next slot
    EXPECT_EQ(results->thePerturbResults.GetNum(), 11u);
    EXPECT_TRUE(reporter.Entries().empty());
}

}  // namespace
