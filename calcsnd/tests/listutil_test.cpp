// The list utilities of the run-time records: making legs and intersections into their sets,
// the side flags and angle of an intersection, the record of an object at the receiver end, a
// failed step, and deleting the records of a set.
#include "runtest.h"

#include <calcsnd/listutil.h>

#include <appsvc/dberror.h>
#include <odcore/odlockspec.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

OdLockSpec NoLock() { return OdLockSpec(OdLOCK_NONE, OdFLAT); }
OdWatchSpec NoWatch() { return OdWatchSpec(0, OdFLAT); }

// Places records as the standard does, counting each step; the step named failing answers
// kInjected instead.
class CountingStore : public FListStore {
public:
    static constexpr int kInjected = -2099;
    int Assign(OdObject& record, OdBase* base) override {
        ++assigns;
        return failing == "assign" ? kInjected : FListStore::Assign(record, base);
    }
    int Store(OdObject& record) override {
        ++stores;
        return failing == "store" ? kInjected : FListStore::Store(record);
    }
    int Append(OdObjectSet& set, OdObject& record) override {
        ++appends;
        return failing == "append" ? kInjected : FListStore::Append(set, record);
    }
    std::string failing;
    int assigns = 0, stores = 0, appends = 0;
};

// A run with a barrier segment (0,0)-(10,0), a receiver standing on one point and a receiver
// without points. What a test makes stays in its own database, which goes with the test.
class ListUtilities : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        barrier = Made(new FBarrier());
        receiver = Made(new FReceiver());
        pointless = Made(new FReceiver());
        spot = Made(new FPoint(3.0f, 4.0f, 50.0f, 1));
        ASSERT_EQ(receiver->thePoint.Append(spot, 1), 0);
        for (int i = 0; i < 2; ++i) {
            ends[i] = Made(new FBarrierPoint());
            ends[i]->X() = 10.0f * i;
            ASSERT_EQ(barrier->thePoints.Append(ends[i], 1), 0);
        }
        for (OdObject* object : made) ASSERT_EQ(object->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
        crossed = new FSegment(barrier, ends[0], ends[1]);
        legs = std::make_unique<FLegIndirectLSet>(base, 0);
        intersections = std::make_unique<FIntersectIndirectLSet>(base, 0);
    }
    void TearDown() override {
        ForgetHeldSegments();
        intersections.reset();
        legs.reset();
        crossed->Forget();
        ForgetMade();
        RunKernelTest::TearDown();
    }

    // The records of intersections, in set order, each handed to look at.
    void EachIntersect(const std::function<void(FIntersect&)>& look) {
        OdLockSpec lock = NoLock();
        OdWatchSpec watch = NoWatch();
        if (intersections->GetNum() == 0) return;
        for (int r = intersections->Seek(0, OdSTART); r == 0;
             r = intersections->Seek(1, OdCURRENT)) {
            FIntersect* record = nullptr;
            ASSERT_EQ(intersections->Get(record, 0, OdCURRENT, &lock, &watch), 0);
            look(*record);
            intersections->Unget(record, &lock, &watch);
        }
    }
    // What the deletion of a package's records does for the crossed segments' holds.
    void ForgetHeldSegments() {
        EachIntersect([](FIntersect& record) {
            if (record.segment) record.segment->Forget();
            record.segment = nullptr;
        });
    }

    FBarrier* barrier = nullptr;
    FReceiver* receiver = nullptr;
    FReceiver* pointless = nullptr;
    FPoint* spot = nullptr;
    FBarrierPoint* ends[2] = {};
    FSegment* crossed = nullptr;
    std::unique_ptr<FLegIndirectLSet> legs;
    std::unique_ptr<FIntersectIndirectLSet> intersections;
};

// ---- making records ---------------------------------------------------------------------------

TEST_F(ListUtilities, AReferenceRaySetsExactlyOneSideFlagAndTheAngle) {
    const struct {
        const char* what;
        float endX, endY;       // the reference ray runs from (5, -5) to here
        bool withRay;
        uint16_t flags;
        float angle;
    } cases[] = {
        {"end to the left", 5.0f, 5.0f, true, INTERSECT_END_LEFT, 1.5707964f},
        {"end to the right", 5.0f, -1.0f, true, INTERSECT_END_RIGHT, 1.5707964f},
        {"end on the line", 10.0f, 0.0f, true, INTERSECT_END_LEFT, 0.7853982f},
        {"no reference ray", 5.0f, 5.0f, false, 0, 0.0f},
    };
    for (const auto& c : cases) {
        FPoint from(5.0f, -5.0f, 0.0f, 0), to(c.endX, c.endY, 0.0f, 0);
        FSegment ray(&from, &to);
        ASSERT_EQ(AddIntersect(base, intersections.get(), crossed, 0.5f, 0.25f,
                               c.withRay ? &ray : nullptr),
                  0);
    }
    size_t i = 0;
    EachIntersect([&](FIntersect& record) {
        ASSERT_LT(i, std::size(cases));
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(record.flags, cases[i].flags);
        EXPECT_NEAR(record.crossingAngle, cases[i].angle, 1e-6);
        EXPECT_EQ(record.segment, crossed);
        EXPECT_EQ(record.rayParameter, 0.5f);
        EXPECT_EQ(record.segmentParameter, 0.25f);
        EXPECT_TRUE(record.IsStored());
        ++i;
    });
    EXPECT_EQ(i, std::size(cases));
    // Each record keeps the crossed segment; the makers' own holds are given back.
    EXPECT_EQ(crossed->GetLinkCount(), 1 + static_cast<int>(std::size(cases)));
}

TEST_F(ListUtilities, AnObjectAtTheReceiverEndStandsOnItsFirstPoint) {
    ASSERT_EQ(AddObjectIntersect(base, intersections.get(), receiver), 0);
    ASSERT_EQ(intersections->GetNum(), 1u);
    EachIntersect([&](FIntersect& record) {
        EXPECT_EQ(record.rayParameter, 1.0f);
        EXPECT_EQ(record.segmentParameter, 0.0f);
        EXPECT_EQ(record.flags, 0);
        EXPECT_EQ(record.crossingAngle, 0.0f);
        ASSERT_NE(record.segment, nullptr);
        EXPECT_EQ(record.segment->GetOwner(), receiver);
        EXPECT_EQ(record.segment->GetStart(), spot);
        EXPECT_EQ(record.segment->GetEnd(), spot);
        EXPECT_TRUE(record.segment->IsStored());
        // The record alone keeps its segment.
        EXPECT_EQ(record.segment->GetLinkCount(), 1);
    });

    // Without points: the point set's status, nothing made.
    const int r = AddObjectIntersect(base, intersections.get(), pointless);
    EXPECT_NE(r, 0);
    EXPECT_EQ(intersections->GetNum(), 1u);
    FRunTimeAllSet extent(base);
    EXPECT_EQ(extent.GetNum(), 2u);  // the first record and its segment
}

// The record made on a first point the caller fetched is the record made on the point fetched for
// it: the same point pinned as often, and the caller's own hold neither taken nor given back.
TEST_F(ListUtilities, AnObjectRecordOnTheCallersPointLeavesItsHoldAlone) {
    const int baseline = spot->GetLinkCount();
    ASSERT_EQ(AddObjectIntersect(base, intersections.get(), receiver), 0);
    const int pins = spot->GetLinkCount() - baseline;
    EXPECT_GT(pins, 0);

    FPoint* first = nullptr;
    ASSERT_EQ(receiver->GetFirstPoint(first), 0);
    ASSERT_EQ(first, spot);
    const int held = spot->GetLinkCount();
    ASSERT_EQ(AddObjectIntersect(base, intersections.get(), receiver, first, FListStore::Standard()),
              0);
    EXPECT_EQ(spot->GetLinkCount(), held + pins);
    receiver->UngetPoint(first);
    EXPECT_EQ(spot->GetLinkCount(), baseline + 2 * pins);
    int seen = 0;
    EachIntersect([&](FIntersect& record) {
        ASSERT_NE(record.segment, nullptr);
        EXPECT_EQ(record.segment->GetStart(), spot);
        EXPECT_EQ(record.segment->GetEnd(), spot);
        EXPECT_EQ(record.segment->GetOwner(), receiver);
        ++seen;
    });
    EXPECT_EQ(seen, 2);
}

TEST_F(ListUtilities, ALegIsHeldByItsSetAlone) {
    ASSERT_EQ(AddLeg(base, legs.get(), crossed, 0.25f, 0.5f, 0.75f), 0);
    ASSERT_EQ(AddLeg(base, legs.get(), nullptr, 1.0f, 1.0f, 0.0f), 0);
    ASSERT_EQ(legs->GetNum(), 2u);
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    FLeg* leg = nullptr;
    ASSERT_EQ(legs->Get(leg, 0, OdSTART, &lock, &watch), 0);
    EXPECT_EQ(leg->segment, crossed);
    EXPECT_EQ(leg->roadwayParameter, 0.25f);
    EXPECT_EQ(leg->rayParameter, 0.5f);
    EXPECT_EQ(leg->segmentParameter, 0.75f);
    EXPECT_TRUE(leg->IsStored());
    EXPECT_EQ(leg->GetLinkCount(), 2);  // the set's and this walk's
    legs->Unget(leg, &lock, &watch);
    EXPECT_EQ(crossed->GetLinkCount(), 2);
}

TEST_F(ListUtilities, StoreAndAppendPlacesOnlyWhatIsNotPlacedYet) {
    FSegmentIndirectLSet segments(base, 0);
    auto* fresh = new FSegment(barrier, ends[0], ends[1]);
    CountingStore steps;
    ASSERT_EQ(StoreAndAppend(base, &segments, fresh, steps), 0);
    EXPECT_EQ(steps.assigns, 1);
    EXPECT_EQ(steps.stores, 1);
    EXPECT_TRUE(fresh->IsStored());

    CountingStore again;
    ASSERT_EQ(StoreAndAppend(base, &segments, fresh, again), 0);
    EXPECT_EQ(again.assigns, 0);
    EXPECT_EQ(again.stores, 0);
    EXPECT_EQ(again.appends, 1);
    EXPECT_EQ(segments.GetNum(), 2u);
    EXPECT_EQ(fresh->GetLinkCount(), 3);  // the caller keeps its own hold

    CountingStore unused;
    EXPECT_EQ(StoreAndAppend(nullptr, &segments, fresh, unused), 0);
    EXPECT_EQ(StoreAndAppend(base, nullptr, fresh, unused), 0);
    EXPECT_EQ(StoreAndAppend(base, &segments, nullptr, unused), 0);
    EXPECT_EQ(unused.assigns + unused.stores + unused.appends, 0);
    EXPECT_EQ(segments.GetNum(), 2u);
    ASSERT_EQ(segments.Clear(), 0);
    EXPECT_EQ(fresh->GetLinkCount(), 1);
    fresh->Forget();
}

TEST_F(ListUtilities, NullArgumentsMakeNothing) {
    EXPECT_EQ(AddLeg(nullptr, legs.get(), crossed, 0, 0, 0), 0);
    EXPECT_EQ(AddLeg(base, nullptr, crossed, 0, 0, 0), 0);
    EXPECT_EQ(AddIntersect(nullptr, intersections.get(), crossed, 0, 0, nullptr), 0);
    EXPECT_EQ(AddIntersect(base, nullptr, crossed, 0, 0, nullptr), 0);
    EXPECT_EQ(AddObjectIntersect(base, intersections.get(), nullptr), 0);
    EXPECT_EQ(legs->GetNum() + intersections->GetNum(), 0u);
    EXPECT_EQ(crossed->GetLinkCount(), 1);
    EXPECT_EQ(DeleteLegList(nullptr), 0);
    EXPECT_EQ(DeleteSegmentList(nullptr), 0);
    EXPECT_EQ(DeleteFreeEnergyList(nullptr), 0);
}

// A step that fails leaves the set as it was, gives back what the maker made and is returned
// unreported: the calculator that called reports it once under its own name.
TEST_F(ListUtilities, AFailedStepIsReturnedAndWhatWasMadeIsGivenBack) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    const std::function<int(FListStore&)> makers[] = {
        [&](FListStore& steps) { return AddLeg(base, legs.get(), crossed, 0, 0.5f, 0, steps); },
        [&](FListStore& steps) {
            FSegment ray(ends[1], ends[0]);
            return AddIntersect(base, intersections.get(), crossed, 0.5f, 0.5f, &ray, steps);
        },
        [&](FListStore& steps) {
            return AddObjectIntersect(base, intersections.get(), receiver, steps);
        },
    };
    const int spotHeld = spot->GetLinkCount();
    for (const char* failing : {"assign", "store", "append"}) {
        for (size_t m = 0; m < std::size(makers); ++m) {
            SCOPED_TRACE(std::string(failing) + " of maker " + std::to_string(m));
            CountingStore steps;
            steps.failing = failing;
            EXPECT_EQ(makers[m](steps), CountingStore::kInjected);
            EXPECT_EQ(legs->GetNum() + intersections->GetNum(), 0u);
            EXPECT_EQ(crossed->GetLinkCount(), 1);
            EXPECT_EQ(spot->GetLinkCount(), spotHeld);
        }
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

// ---- deleting lists ----------------------------------------------------------------------------

TEST_F(ListUtilities, DeletersEmptyTheDatabaseAndTheSet) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    ASSERT_EQ(AddLeg(base, legs.get(), crossed, 0, 0, 0), 0);
    ASSERT_EQ(AddLeg(base, legs.get(), crossed, 1, 1, 1), 0);
    FSegmentIndirectLSet segments(base, 0);
    ASSERT_EQ(StoreAndAppend(base, &segments, crossed), 0);

    // An energy list: a road sub-segment with stored speed overrides, an image sub-segment that
    // stands for it, and an energy record without segment.
    FFreeEnergyIndirectLSet energies(base, 0);
    auto* road = new FRoadSegment(barrier, ends[0], ends[1]);
    auto* speeds = new FTrafficOverride();
    auto* vehicle = new FVehicleOverride(2, 30.0f, 0);
    ASSERT_EQ(StoreAndAppend(base, &speeds->theOverrides, vehicle), 0);
    ASSERT_EQ(speeds->Assign(base), 0);
    ASSERT_EQ(speeds->Store(OdFLAT), 0);
    road->theTrafficOverride = speeds;  // the road segment takes over the maker's hold
    vehicle->Forget();
    auto* image = new FImageSegment();
    image->theSourceSegment = road;
    road->Remember();
    for (FSegment* segment : {static_cast<FSegment*>(road), static_cast<FSegment*>(image),
                              static_cast<FSegment*>(nullptr)}) {
        if (segment) {
            ASSERT_EQ(segment->Assign(base), 0);
            ASSERT_EQ(segment->Store(OdFLAT), 0);
        }
        auto* energy = new FFreeEnergy(segment);
        ASSERT_EQ(StoreAndAppend(base, &energies, energy), 0);
        energy->Forget();
        if (segment) segment->Forget();
    }
    FRunTimeAllSet extent(base);
    ASSERT_EQ(extent.GetNum(), 10u);

    EXPECT_EQ(DeleteLegList(legs.get()), OdERR_END_OF_SET);
    EXPECT_EQ(DeleteFreeEnergyList(&energies), OdERR_END_OF_SET);
    EXPECT_EQ(DeleteSegmentList(&segments), OdERR_END_OF_SET);
    EXPECT_EQ(legs->GetNum() + energies.GetNum() + segments.GetNum(), 0u);
    EXPECT_EQ(extent.GetNum(), 0u);
    EXPECT_EQ(crossed->GetLinkCount(), 1);
    EXPECT_TRUE(reporter.Entries().empty());

    // Empty sets end at once.
    EXPECT_EQ(DeleteLegList(legs.get()), OdERR_END_OF_SET);
    EXPECT_EQ(DeleteFreeEnergyList(&energies), OdERR_END_OF_SET);
    EXPECT_TRUE(reporter.Entries().empty());
}

// A placing that stores nothing makes the same records, assigned (they carry the identities the
// sorts order by) and appended, but none of them reaches the database; its deleters give them back
// without asking the database about them.
TEST_F(ListUtilities, RecordsKeptInMemoryNeverReachTheDatabase) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    FMemoryRecordStore memory;
    FRunTimeAllSet extent(base);
    ASSERT_EQ(AddLeg(base, legs.get(), crossed, 0.75f, 0.5f, 0.0f, memory), 0);
    ASSERT_EQ(AddLeg(base, legs.get(), crossed, 0.25f, 0.5f, 1.0f, memory), 0);
    FPoint from(5.0f, -5.0f, 0.0f, 0), to(5.0f, 5.0f, 0.0f, 0);
    FSegment ray(&from, &to);
    ASSERT_EQ(AddIntersect(base, intersections.get(), crossed, 0.5f, 0.5f, &ray, memory), 0);
    ASSERT_EQ(AddObjectIntersect(base, intersections.get(), receiver, memory), 0);
    FSegmentIndirectLSet segments(base, 0);
    auto* working = new FSegment(barrier, ends[0], ends[1]);
    ASSERT_EQ(StoreAndAppend(base, &segments, working, memory), 0);
    ASSERT_EQ(StoreAndAppend(base, &segments, working, memory), 0);
    ASSERT_EQ(segments.GetNum(), 2u);

    auto inMemoryOnly = [](const OdObject& record, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_NE(record.GetBase(), nullptr);
        EXPECT_TRUE(record.IsIdentified());
        EXPECT_FALSE(record.IsStored());
    };
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    for (long i = 0; i < 2; ++i) {
        FLeg* leg = nullptr;
        ASSERT_EQ(legs->Get(leg, i, OdSTART, &lock, &watch), 0);
        inMemoryOnly(*leg, "leg");
        legs->Unget(leg, &lock, &watch);
    }
    int seen = 0;
    EachIntersect([&](FIntersect& record) {
        inMemoryOnly(record, "intersection");
        ASSERT_NE(record.segment, nullptr);
        if (record.segment != crossed) inMemoryOnly(*record.segment, "receiver's segment");
        ++seen;
    });
    EXPECT_EQ(seen, 2);
    inMemoryOnly(*working, "working segment");
    EXPECT_EQ(extent.GetNum(), 0u);

    EXPECT_EQ(DeleteLegList(legs.get(), memory), OdERR_END_OF_SET);
    EXPECT_EQ(DeleteSegmentList(&segments, memory), OdERR_END_OF_SET);
    EXPECT_EQ(legs->GetNum() + segments.GetNum(), 0u);
    EXPECT_EQ(working->GetLinkCount(), 1) << "the sets' holds are given back, the caller's stays";
    working->Forget();
    EXPECT_EQ(crossed->GetLinkCount(), 2) << "the legs gave theirs back, the intersection keeps one";
    EXPECT_EQ(extent.GetNum(), 0u);
    EXPECT_TRUE(reporter.Entries().empty());
}

// An element that cannot be had as a leg stops the deletion: reported once, returned, and the set
// is not cleared.
TEST_F(ListUtilities, AnUnreadableElementStopsTheDeletionReportedOnce) {
    ASSERT_EQ(AddLeg(base, legs.get(), crossed, 0, 0, 0), 0);
    auto* stranger = new FPoint(1.0f, 1.0f, 1.0f, 9);
    ASSERT_EQ(StoreAndAppend(base, legs.get(), stranger), 0);
    stranger->Forget();
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    const int r = DeleteLegList(legs.get());
    EXPECT_LT(r, 0);
    EXPECT_NE(r, OdERR_END_OF_SET);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].status, r);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/listutil");
    EXPECT_EQ(legs->GetNum(), 2u);
    ASSERT_EQ(legs->Clear(), 0);
}

}  // namespace
