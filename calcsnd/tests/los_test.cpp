// Line of sight of a barrier design: which sight lines a calculation makes over small stored
// designs (distance limit, runs of roadway pieces, barrier vertices, Cancel, failures), the status
// rules of one line, and the status pass over a stored design.
#include "runobjects_fixture.h"

#include <calcsnd/calchelpers.h>
#include <calcsnd/los.h>
#include <calcsnd/planegeometry.h>

#include <nobject/runobjects.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/rundocument.h>

#include <odcore/odmgr.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// A point of a test object: plan position, elevation and (barriers) height.
struct At {
    float x;
    float y;
    float z = 0.0f;
    float height = 10.0f;
};

// A line as read back from the design.
struct SeenLine {
    int status;
    PlanPoint k;  // barrier-side point
    PlanPoint s;  // road-side point
    FBarrierPoint* barrierPoint;
    FReceiver* receiver;
    FRoadway* roadway;
};

// Watches the writes of line of sight and fails chosen ones.
class RecordingLosStore : public FLosStore {
public:
    int AssignLine(FLosLine& line, OdBase* base) override {
        if (++assigns == failAssignAt) return failStatus;
        return FLosStore::AssignLine(line, base);
    }
    int StoreObject(OdObject& object, OdDepthMode depth) override {
        if (dynamic_cast<FLosLine*>(&object) != nullptr) {
            if (++lineStores == failLineStoreAt) return failStatus;
        } else {
            others.emplace_back(&object, depth);
            if (failOthers) return failStatus;
        }
        return FLosStore::StoreObject(object, depth);
    }

    int failAssignAt = 0;
    int failLineStoreAt = 0;
    bool failOthers = false;
    int failStatus = -2040;
    int assigns = 0;
    int lineStores = 0;
    std::vector<std::pair<OdObject*, OdDepthMode>> others;
};

class LosTest : public RunObjectsTest {
protected:
    void SetUp() override {
        RunObjectsTest::SetUp();
        objectsBefore = SetRunObjects(&RunDatabaseObjects());
        reporterBefore = SetDbErrorReporter(&reporter);
        gaugeBefore = SetGaugeUi(&gauges);
        document = std::make_unique<FTestRunDocument>(base);
    }
    void TearDown() override {
        SetGaugeUi(gaugeBefore);
        SetDbErrorReporter(reporterBefore);
        SetRunObjects(objectsBefore);
        RunObjectsTest::TearDown();
    }

    // Writes the line-of-sight preferences of the run.
    void SetPreferences(float subsourceHeight, float distanceLimit) {
        FPreferences* preferences = document->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theSubsourceHeight = subsourceHeight;
        preferences->theDistanceLimit = distanceLimit;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }

    template <class Object, class Point>
    Object* MakeObject(const std::vector<At>& points) {
        auto* object = Hold(new Object());
        EXPECT_EQ(object->Assign(base), 0);
        for (const At& at : points) {
            auto* point = Hold(new Point());
            EXPECT_EQ(point->Assign(base), 0);
            point->theX = at.x;
            point->theY = at.y;
            point->theZ = at.z;
            if constexpr (std::is_same_v<Point, FBarrierPoint>) {
                point->theHeight = at.height;
                point->thePerturbationIncrement = 2.0f;
                point->thePerturbationsUp = 2;
                point->thePerturbationsDown = 2;
                barrierPoints.push_back(point);
            }
            EXPECT_EQ(object->GetPointSet()->Append(point, 0), 0);
        }
        EXPECT_GE(object->Store(OdDEEP), 0);
        return object;
    }
    FRoadway* Roadway(const std::vector<At>& points) {
        return MakeObject<FRoadway, FRoadPoint>(points);
    }
    FReceiver* Receiver(float x, float y, float z = 0.0f, float height = 5.0f) {
        auto* receiver = MakeObject<FReceiver, FPoint>({{x, y, z}});
        receiver->theHeight = height;
        EXPECT_GE(receiver->Store(OdDEEP), 0);
        return receiver;
    }
    FBarrier* Barrier(const std::vector<At>& points) {
        return MakeObject<FBarrier, FBarrierPoint>(points);
    }
    // Takes the points of a roadway of an earlier case away, so that it yields no piece.
    void Retire(FRoadway* roadway) {
        ASSERT_EQ(roadway->GetPointSet()->Clear(), 0);
        EXPECT_GE(roadway->Store(OdFLAT), 0);
        Commit();
    }

    // A stored design of the barriers (one wrapper each, baseline steps) and receivers; what was
    // made is committed, so that the roadway extent holds it.
    FBarrierDesign* Design(const std::vector<FBarrier*>& barriers,
                           const std::vector<FReceiver*>& receivers) {
        auto* design = Hold(new FBarrierDesign());
        EXPECT_EQ(design->Assign(base), 0);
        for (FBarrier* barrier : barriers) {
            auto* wrapper = Hold(new FBarrierWrapper(barrier));
            EXPECT_EQ(wrapper->Assign(base), 0);
            EXPECT_GE(wrapper->Store(OdDEEP), 0);
            EXPECT_EQ(design->theBarrierWrappers.Append(wrapper, 0), 0);
        }
        for (FReceiver* receiver : receivers)
            EXPECT_EQ(design->theReceivers.Append(receiver, 0), 0);
        EXPECT_GE(design->Store(OdDEEP), 0);
        Commit();
        return design;
    }

    std::vector<SeenLine> Lines(FBarrierDesign* design) {
        std::vector<SeenLine> seen;
        FLosLineOnDemandLSet& lines = design->theLosLines;
        for (uint32_t i = 0; i < lines.GetNum(); ++i) {
            FLosLine* line = nullptr;
            EXPECT_EQ(lines.Get(line, static_cast<long>(i), OdSTART), 0);
            if (line == nullptr) break;
            SeenLine entry{line->theStatus, Plan(line->theCrossingPoint),
                           Plan(line->theSourcePoint), nullptr, nullptr, nullptr};
            for (FBarrierPoint* point : barrierPoints)
                if (line->theBarrierPoint == point) entry.barrierPoint = point;
            for (OdObject* object : held) {
                if (auto* receiver = dynamic_cast<FReceiver*>(object);
                    receiver != nullptr && line->theReceiver == receiver)
                    entry.receiver = receiver;
                if (auto* roadway = dynamic_cast<FRoadway*>(object);
                    roadway != nullptr && line->theRoadway == roadway)
                    entry.roadway = roadway;
            }
            seen.push_back(entry);
            lines.Unget(line);
        }
        return seen;
    }
    static PlanPoint Plan(const FPoint* point) {
        if (point == nullptr) return PlanPoint{NAN, NAN, NAN};
        return PlanPoint{point->GetX(), point->GetY(), point->GetZ()};
    }

    // Sets the steps of the wrapper's perturbations in order.
    void SetSteps(FBarrierDesign* design, int wrapperIndex, const std::vector<int>& steps) {
        FBarrierWrapper* wrapper = nullptr;
        ASSERT_EQ(design->theBarrierWrappers.Get(wrapper, wrapperIndex, OdSTART), 0);
        for (size_t i = 0; i < steps.size(); ++i) {
            FPerturb* perturb = nullptr;
            ASSERT_EQ(wrapper->thePerturbations.Get(perturb, static_cast<long>(i), OdSTART), 0);
            perturb->theStep = steps[i];
            EXPECT_GE(perturb->Store(OdFLAT), 0);
            wrapper->thePerturbations.Unget(perturb);
        }
        design->theBarrierWrappers.Unget(wrapper);
    }

    std::vector<int> Statuses(FBarrierDesign* design) {
        std::vector<int> statuses;
        for (const SeenLine& line : Lines(design)) statuses.push_back(line.status);
        return statuses;
    }

    int ReportsOfLos() const {
        int count = 0;
        for (const auto& entry : reporter.Entries()) count += entry.source == kLosSource ? 1 : 0;
        return count;
    }

    FRunObjects* objectsBefore = nullptr;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
    FScriptedGaugeUi gauges;
    FGaugeUi* gaugeBefore = nullptr;
    std::unique_ptr<FTestRunDocument> document;
    std::vector<FBarrierPoint*> barrierPoints;
};

constexpr float kDefaultSubsource = 11.48f;

bool SamePlan(const PlanPoint& a, float x, float y) {
    return std::fabs(a.x - x) < 1e-3f && std::fabs(a.y - y) < 1e-3f;
}

// ---- making the lines -----------------------------------------------------------------------------

// Receiver at the origin (eye 5 ft up), a barrier of one segment along y = 20 from x = -30 to 30,
// a roadway along y = 50: the lines through the barrier's two ends reach the roadway at x = -75
// and 75, 0.6 of the way from the source to the receiver.
TEST_F(LosTest, LinesThroughTheEndsOfASegmentAndTheirPoints) {
    FReceiver* receiver = Receiver(0, 0);
    FRoadway* roadway = Roadway({{-100, 50}, {100, 50}});
    FBarrier* barrier = Barrier({{-30, 20}, {30, 20}});
    FBarrierDesign* design = Design({barrier}, {receiver});
    RecordingLosStore store;

    CalculateLineOfSight(nullptr, design, document.get(), store);

    EXPECT_EQ(design->theSubsourceHeight, kDefaultSubsource);
    const std::vector<SeenLine> lines = Lines(design);
    ASSERT_EQ(lines.size(), 2u);
    const float zK = kDefaultSubsource + 0.6f * (5.0f - kDefaultSubsource);
    const struct {
        float kx, sx;
    } expected[] = {{-30, -75}, {30, 75}};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].status, 0);
        EXPECT_TRUE(SamePlan(lines[i].k, expected[i].kx, 20));
        EXPECT_NEAR(lines[i].k.z, zK, 1e-4);
        EXPECT_TRUE(SamePlan(lines[i].s, expected[i].sx, 50));
        EXPECT_NEAR(lines[i].s.z, kDefaultSubsource, 1e-5);
        // The barrier point is the segment's first point for both lines.
        EXPECT_EQ(lines[i].barrierPoint, barrierPoints[0]);
        EXPECT_EQ(lines[i].receiver, receiver);
        EXPECT_EQ(lines[i].roadway, roadway);
    }
    ASSERT_EQ(design->theRoadways.GetNum(), 1u);
    EXPECT_TRUE(*design->theRoadways.ElementAt(0) == roadway);
    ASSERT_EQ(store.others.size(), 1u);
    EXPECT_EQ(store.others[0].first, design);
    EXPECT_EQ(store.others[0].second, OdDEEP);
    EXPECT_EQ(ReportsOfLos(), 0);
}

// Designs and roadways that make no line: the roadway set stays empty and the design is stored.
TEST_F(LosTest, NoLineWithoutReceiversBarriersOrNearTraffic) {
    struct Case {
        const char* name;
        bool withBarrier;
        bool withReceiver;
        float roadY;
    } cases[] = {
        {"no receiver", true, false, 50},
        {"no barrier", false, true, 50},
        {"traffic beyond the distance limit", true, true, 493},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FReceiver* receiver = Receiver(0, 0);
        // Across the whole view, so that any piece of it within reach would give lines.
        FRoadway* roadway = Roadway({{-20, c.roadY}, {20, c.roadY}});
        FBarrier* barrier = Barrier({{-100, 20}, {100, 20}});
        std::vector<FBarrier*> barriers;
        if (c.withBarrier) barriers.push_back(barrier);
        std::vector<FReceiver*> receivers;
        if (c.withReceiver) receivers.push_back(receiver);
        FBarrierDesign* design = Design(barriers, receivers);
        RecordingLosStore store;

        CalculateLineOfSight(nullptr, design, document.get(), store);

        EXPECT_EQ(design->theLosLines.GetNum(), 0u);
        EXPECT_EQ(design->theRoadways.GetNum(), 0u);
        ASSERT_EQ(store.others.size(), 1u);
        EXPECT_EQ(store.others[0].first, design);
        EXPECT_EQ(ReportsOfLos(), 0);
        ASSERT_NO_FATAL_FAILURE(Retire(roadway));
    }
}

// A roadway within the limit of y = 492 ft makes lines; the same beyond it (the case above) none.
TEST_F(LosTest, TrafficJustInsideTheDistanceLimitMakesLines) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-20, 492}, {20, 492}});
    FBarrierDesign* design = Design({Barrier({{-100, 20}, {100, 20}})}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());
    EXPECT_EQ(design->theLosLines.GetNum(), 2u);
    EXPECT_EQ(design->theRoadways.GetNum(), 1u);
}

// With a limit of 100 ft: the roadway runs inside, leaves the disc and comes back. The pieces
// inside make one line from each distinct source point: both ends of the first segment, the exit
// point, the re-entry point and the last point.
TEST_F(LosTest, ARoadwayLeavingAndReenteringTheDiscMakesOneLinePerSourcePoint) {
    ASSERT_NO_FATAL_FAILURE(SetPreferences(kDefaultSubsource, 100.0f));
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-60, 50}, {-40, 50}, {0, 150}, {60, 50}});
    FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});

    CalculateLineOfSight(nullptr, design, document.get());

    const std::vector<SeenLine> lines = Lines(design);
    std::set<std::pair<float, float>> sources;
    for (const SeenLine& line : lines) sources.emplace(line.s.x, line.s.y);
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(sources.size(), lines.size());
    std::vector<std::pair<float, float>> expected = {{-60, 50}, {-40, 50}, {60, 50}};
    for (const auto& [x, y] : expected) {
        SCOPED_TRACE(x);
        EXPECT_EQ(sources.count({x, y}), 1u);
    }
    // The exit and re-entry points lie on the circle.
    for (const SeenLine& line : lines)
        EXPECT_LE(std::hypot(line.s.x, line.s.y), 100.0f + 1e-3f);
    EXPECT_EQ(design->theRoadways.GetNum(), 1u);
}

// A barrier of two segments whose shared vertex B = (0, 20) lies straight between the receiver and
// the middle of the roadway: the line through B is made once (by the first segment's case at its
// second point), the other two cross each segment inside.
TEST_F(LosTest, ASightLineThroughABarrierVertexIsMadeOnce) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-10, 50}, {10, 50}});
    FBarrierDesign* design = Design({Barrier({{-40, 20}, {0, 20}, {40, 20}})}, {receiver});

    CalculateLineOfSight(nullptr, design, document.get());

    const std::vector<SeenLine> lines = Lines(design);
    ASSERT_EQ(lines.size(), 3u);
    int throughVertex = 0;
    for (const SeenLine& line : lines) throughVertex += SamePlan(line.k, 0, 20) ? 1 : 0;
    EXPECT_EQ(throughVertex, 1);
    EXPECT_TRUE(SamePlan(lines[1].k, 0, 20));
    EXPECT_TRUE(SamePlan(lines[1].s, 0, 50));
    // The lines of a segment are contiguous and name its first point.
    EXPECT_EQ(lines[0].barrierPoint, barrierPoints[0]);
    EXPECT_EQ(lines[1].barrierPoint, barrierPoints[0]);
    EXPECT_EQ(lines[2].barrierPoint, barrierPoints[1]);
}

// A roadway segment of no length (a repeated point) has no inside: no line passes over it, even
// where it lies beyond a barrier point as seen from the receiver.
TEST_F(LosTest, ARoadwaySegmentOfNoLengthMakesNoLine) {
    struct Case {
        const char* name;
        float x;
    } cases[] = {{"in line with the barrier's first point", -75}, {"off every line", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FReceiver* receiver = Receiver(0, 0);
        FRoadway* roadway = Roadway({{c.x, 50}, {c.x, 50}});
        FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});
        CalculateLineOfSight(nullptr, design, document.get());
        EXPECT_EQ(design->theLosLines.GetNum(), 0u);
        EXPECT_EQ(design->theRoadways.GetNum(), 0u);
        ASSERT_NO_FATAL_FAILURE(Retire(roadway));
    }
}

// A second calculation throws the old lines away: the design lists the new ones only and the
// database keeps no line the design does not list.
TEST_F(LosTest, ARecalculationReplacesTheLines) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-100, 50}, {100, 50}});
    FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());
    ASSERT_EQ(UpdateLineOfSight(design, nullptr), 0);
    Commit();
    const OdClassId lineClass(FLosLine::ClassIdentifier.GetLocalClassId().GetClass(),
                              FLosLine::ClassIdentifier.GetLocalClassId().GetVersion());
    const int storedBefore = base->GetMgr()->NumberOfPersistentObjects(lineClass);

    CalculateLineOfSight(nullptr, design, document.get());
    Commit();

    EXPECT_EQ(Statuses(design), (std::vector<int>{0, 0}));
    EXPECT_EQ(design->theRoadways.GetNum(), 1u);
    EXPECT_EQ(base->GetMgr()->NumberOfPersistentObjects(lineClass), storedBefore);
    EXPECT_EQ(ReportsOfLos(), 0);
}

// Four segments and three receivers: twelve steps, the gauge is consulted at steps 5 and 10.
// Cancel at the first of them ends the receivers of the second segment after the second receiver;
// the third segment runs whole, and the fourth is cut again after its second receiver (step 10).
// The design is stored with the lines made.
TEST_F(LosTest, CancelCutsEverySegmentAtTheNextFifthStepAndStillStores) {
    std::vector<FReceiver*> receivers = {Receiver(-5, 0), Receiver(0, 0), Receiver(5, 0)};
    Roadway({{-300, 50}, {300, 50}});
    FBarrier* barrier = Barrier({{-80, 20}, {-40, 20}, {0, 20}, {40, 20}, {80, 20}});
    FBarrierDesign* design = Design({barrier}, receivers);
    gauges.PressAtPump(1, kGaugeCancelled);
    RecordingLosStore store;

    CalculateLineOfSight(nullptr, design, document.get(), store);

    std::set<std::pair<int, int>> made;  // (segment, receiver)
    for (const SeenLine& line : Lines(design)) {
        int segment = -1, index = -1;
        for (int i = 0; i < 4; ++i)
            if (line.barrierPoint == barrierPoints[i]) segment = i;
        for (int i = 0; i < 3; ++i)
            if (line.receiver == receivers[i]) index = i;
        made.emplace(segment, index);
    }
    const std::set<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                                                    {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}};
    EXPECT_EQ(made, expected);
    ASSERT_EQ(store.others.size(), 1u);
    EXPECT_EQ(store.others[0].first, design);
    ASSERT_EQ(gauges.Records().size(), 1u);
    const FScriptedGaugeUi::Record& record = *gauges.Records()[0];
    EXPECT_EQ(record.caption, "Line of Sight");
    EXPECT_EQ(record.lines1, (std::vector<std::string>{"Flushing old results...",
                                                       "Calculating LOS points", "Storing..."}));
    EXPECT_EQ(record.pumps, 2);
}

// Without run preferences nothing happens: the old lines and the design stay as they are.
TEST_F(LosTest, WithoutPreferencesNothingHappens) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-100, 50}, {100, 50}});
    FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());
    ASSERT_EQ(design->theLosLines.GetNum(), 2u);
    design->theSubsourceHeight = 3.0f;
    SetRunObjects(nullptr);
    RecordingLosStore store;

    CalculateLineOfSight(nullptr, design, document.get(), store);

    EXPECT_EQ(design->theLosLines.GetNum(), 2u);
    EXPECT_EQ(design->theSubsourceHeight, 3.0f);
    EXPECT_TRUE(store.others.empty());
    EXPECT_EQ(gauges.Records().size(), 1u);  // the first calculation's dialog only
}

// A line that cannot be assigned or stored is reported twice (by the store and by the maker),
// the remaining cases of its piece are skipped, the calculation goes on and stores the design.
TEST_F(LosTest, AFailingLineWriteSkipsTheRestOfItsPiece) {
    struct Case {
        const char* name;
        int failAssignAt;
        int failLineStoreAt;
    } cases[] = {{"assign", 1, 0}, {"store", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.Clear();
        FReceiver* receiver = Receiver(0, 0);
        FRoadway* roadway = Roadway({{-100, 50}, {100, 50}});
        // The second roadway gives its own two lines, which are kept.
        FRoadway* second = Roadway({{-100, 60}, {100, 60}});
        FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});
        RecordingLosStore store;
        store.failAssignAt = c.failAssignAt;
        store.failLineStoreAt = c.failLineStoreAt;

        CalculateLineOfSight(nullptr, design, document.get(), store);

        EXPECT_EQ(ReportsOfLos(), 2);
        for (const auto& entry : reporter.Entries()) EXPECT_EQ(entry.status, store.failStatus);
        const std::vector<SeenLine> lines = Lines(design);
        ASSERT_EQ(lines.size(), 2u);
        for (const SeenLine& line : lines) EXPECT_EQ(line.roadway, second);
        ASSERT_EQ(design->theRoadways.GetNum(), 1u);
        EXPECT_TRUE(*design->theRoadways.ElementAt(0) == second);
        EXPECT_FALSE(*design->theRoadways.ElementAt(0) == roadway);
        ASSERT_EQ(store.others.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(Retire(roadway));
        ASSERT_NO_FATAL_FAILURE(Retire(second));
    }
}

TEST_F(LosTest, AFailingStoreOfTheDesignIsReported) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-100, 50}, {100, 50}});
    FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});
    RecordingLosStore store;
    store.failOthers = true;

    CalculateLineOfSight(nullptr, design, document.get(), store);

    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, kLosSource);
    EXPECT_EQ(reporter.Entries()[0].status, store.failStatus);
    EXPECT_EQ(design->theLosLines.GetNum(), 2u);
}

// ---- the pieces of roadway ------------------------------------------------------------------------

// Radius 100 around the origin: the pieces of each roadway segment within it, with the flag that
// starts a run of adjoining pieces.
TEST_F(LosTest, PiecesWithinTheDiscAndTheirRunFlags) {
    Roadway({{-60, 0}, {-30, 0}, {0, 200}});   // inside, inside, then out through the circle
    Roadway({{-200, 50}, {200, 50}});           // one chord across
    Roadway({{300, 0}, {400, 0}});              // wholly outside
    Roadway({{10, 10}});                        // a single point: no segment
    Commit();
    FPoint centre(0.0f, 0.0f, 0.0f, 0);
    struct Piece {
        float x0, y0, x1, y1;
        int run;
    };
    std::vector<Piece> pieces;
    {
        FRoadwayAllSetLOSIter iter(base, &centre, 100.0f);
        for (; iter.More(); iter.Next()) {
            pieces.push_back(Piece{iter.PieceStart()->GetX(), iter.PieceStart()->GetY(),
                                   iter.PieceEnd()->GetX(), iter.PieceEnd()->GetY(),
                                   iter.IsNewObject()});
            EXPECT_EQ(iter.GetPiece()->theStart, iter.PieceStart());
            EXPECT_EQ(iter.GetRoadwaySegment()->theStart, iter.StartPoint());
            EXPECT_NE(iter.GetRoadPoint(), nullptr);
            ASSERT_LE(pieces.size(), 10u);
        }
        EXPECT_FALSE(iter.Failed());
    }
    ASSERT_EQ(pieces.size(), 3u);
    // First roadway: the first segment whole (run begins), the second from its start (same run)
    // to the circle.
    EXPECT_EQ(pieces[0].x0, -60.0f);
    EXPECT_EQ(pieces[0].x1, -30.0f);
    EXPECT_EQ(pieces[0].run, 1);
    EXPECT_EQ(pieces[1].x0, -30.0f);
    EXPECT_EQ(pieces[1].run, 0);
    EXPECT_NEAR(std::hypot(pieces[1].x1, pieces[1].y1), 100.0f, 1e-3);
    // Second roadway: the chord, starting a run inside its segment.
    EXPECT_NEAR(pieces[2].x0, -std::sqrt(7500.0f), 1e-3);
    EXPECT_NEAR(pieces[2].x1, std::sqrt(7500.0f), 1e-3);
    EXPECT_EQ(pieces[2].y0, 50.0f);
    EXPECT_EQ(pieces[2].run, 1);
}

// ---- status of one line ---------------------------------------------------------------------------

// Segment A = (0, 0) to B = (10, 0), base elevations zA and zB, heights hA and hB, increment 2,
// two steps up and two down (baseline step 3); K the line's barrier-side point.
TEST(LosLineStatusTest, StatusFromHeightsAndSteps) {
    struct Case {
        const char* name;
        float zA, zB, hA, hB;
        float bx;  // x of B (0: no plan length)
        int step;
        bool withNext;
        int nextStep;
        float kx, kz;
        int status;
    } cases[] = {
        {"below the top at the baseline", 0, 0, 10, 10, 10, 3, false, 0, 5, 8, 2},
        {"at the top is blocked", 0, 0, 10, 10, 10, 3, false, 0, 5, 10, 2},
        {"above the top is clear", 0, 0, 10, 10, 10, 3, false, 0, 5, 10.5f, 1},
        {"raised two steps", 0, 0, 10, 10, 10, 5, false, 0, 5, 13.5f, 2},
        {"lowered two steps", 0, 0, 10, 10, 10, 1, false, 0, 5, 7, 1},
        {"heights follow the segment", 0, 0, 10, 20, 10, 3, false, 0, 5, 14.9f, 2},
        {"heights follow the segment, above", 0, 0, 10, 20, 10, 3, false, 0, 5, 15.1f, 1},
        {"below a sloping ground line", 0, 10, 10, 10, 10, 5, false, 0, 5, 4.9f, 4},
        {"on a sloping ground line", 0, 10, 10, 10, 10, 3, false, 0, 5, 5, 2},
        {"removed segment is clear", 0, 0, 10, 10, 10, 0, false, 0, 5, 1, 1},
        {"removed segment, below the base", 0, 0, 10, 10, 10, 0, false, 0, 5, -1, 4},
        {"removed segment, through B, next present", 0, 0, 10, 10, 10, 0, true, 3, 10, 8, 2},
        {"removed segment, through B, next removed", 0, 0, 10, 10, 10, 0, true, 0, 10, 8, 1},
        {"removed segment, through B, no next", 0, 0, 10, 10, 10, 0, false, 0, 10, 8, 1},
        {"shared vertex: the lower next decides", 0, 0, 10, 10, 10, 5, true, 1, 10, 8, 1},
        {"shared vertex: the lower own decides", 0, 0, 10, 10, 10, 1, true, 5, 10, 8, 1},
        {"shared vertex: under both tops", 0, 0, 10, 10, 10, 5, true, 1, 10, 6, 2},
        {"last vertex: own raised top", 0, 0, 10, 10, 10, 5, false, 0, 10, 13.5f, 2},
        {"segment of no plan length", 0, 0, 10, 10, 0, 3, false, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FBarrierPoint a;
        FBarrierPoint b;
        const auto place = [](FBarrierPoint& point, float x, float z, float height) {
            point.theX = x;
            point.theY = 0.0f;
            point.theZ = z;
            point.theHeight = height;
            point.thePerturbationIncrement = 2.0f;
            point.thePerturbationsUp = 2;
            point.thePerturbationsDown = 2;
        };
        place(a, 0.0f, c.zA, c.hA);
        place(b, c.bx, c.zB, c.hB);
        FPerturb p(nullptr, nullptr, 0);
        p.theStep = c.step;
        FPerturb q(nullptr, nullptr, 0);
        q.theStep = c.nextStep;
        FPoint k(c.kx, 0.0f, c.kz, 0);
        FPoint s(c.kx, 30.0f, 12.0f, 0);
        FLosLine line(k, s, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(LosLineStatus(p, c.withNext ? &q : nullptr, a, b, line), c.status);
    }
}

// ---- the status pass over a stored design ---------------------------------------------------------

// The vertex scene: lines over A-B (inside), through B, and over B-C (inside), all 7.592 ft high
// at the barrier, which is 10 ft high at the baseline steps.
TEST_F(LosTest, TheStatusPassStoresOnlyChangedLines) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-10, 50}, {10, 50}});
    FBarrierDesign* design = Design({Barrier({{-40, 20}, {0, 20}, {40, 20}})}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());
    ASSERT_EQ(Statuses(design), (std::vector<int>{0, 0, 0}));

    struct Pass {
        const char* name;
        std::vector<int> steps;
        std::vector<int> statuses;
        int stores;
    } passes[] = {
        {"first evaluation", {3, 3}, {2, 2, 2}, 3},
        {"nothing changed", {3, 3}, {2, 2, 2}, 0},
        // B-C removed: its line is clear, and the line through B meets the lower top (the base).
        {"second segment removed", {3, 0}, {2, 1, 1}, 2},
        // A-B lowered by two steps (top 6 ft): its inside line is clear; the line through B keeps
        // the lower top of the removed B-C.
        {"first segment lowered", {1, 0}, {1, 1, 1}, 1},
        {"both back", {3, 3}, {2, 2, 2}, 3},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        ASSERT_NO_FATAL_FAILURE(SetSteps(design, 0, pass.steps));
        FGaugeDialog gauge(nullptr, 0, 2, "Line of Sight");
        RecordingLosStore store;
        EXPECT_EQ(UpdateLineOfSight(design, &gauge, store), 0);
        EXPECT_EQ(Statuses(design), pass.statuses);
        EXPECT_EQ(store.lineStores, pass.stores);
        EXPECT_EQ(gauge.Value(), 2);  // one step per perturbation record
    }
    EXPECT_EQ(ReportsOfLos(), 0);
}

// Two barriers: the pass walks the wrappers in order alongside the lines; a barrier whose
// segments have no lines leaves the walk where it is.
TEST_F(LosTest, TheStatusPassFollowsTheWrappersInOrder) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-100, 50}, {100, 50}});
    FBarrier* near = Barrier({{-30, 20}, {30, 20}});
    FBarrier* away = Barrier({{500, 20}, {600, 20}});  // no line passes over it
    FBarrier* high = Barrier({{-30, 30, 0, 2}, {30, 30, 0, 2}});
    FBarrierDesign* design = Design({near, away, high}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());

    EXPECT_EQ(UpdateLineOfSight(design, nullptr), 0);
    const std::vector<SeenLine> lines = Lines(design);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].barrierPoint, barrierPoints[0]);
    EXPECT_EQ(lines[2].barrierPoint, barrierPoints[4]);
    // The lines pass the near barrier 7.592 ft high, under its 10 ft top: blocked. They pass the
    // 2 ft barrier at y = 30, 0.4 of the way from the source, 11.48 - 0.4 x 6.48 = 8.888 ft
    // high: clear.
    EXPECT_EQ(Statuses(design), (std::vector<int>{2, 2, 1, 1}));
}

// Lines out of step with the records (their barrier left the design): the pass stops at the
// first line that is not the current record's, and every line keeps its stored status.
TEST_F(LosTest, LinesOutOfStepWithTheRecordsKeepTheirStatus) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-100, 50}, {100, 50}});
    FBarrier* near = Barrier({{-30, 20}, {30, 20}});
    FBarrier* high = Barrier({{-30, 30, 0, 2}, {30, 30, 0, 2}});
    FBarrierDesign* design = Design({near, high}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());
    ASSERT_EQ(design->theBarrierWrappers.Seek(0, OdSTART), 0);
    ASSERT_EQ(design->theBarrierWrappers.Delete(), 0);
    RecordingLosStore store;

    EXPECT_EQ(UpdateLineOfSight(design, nullptr, store), 0);

    EXPECT_EQ(Statuses(design), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(store.lineStores, 0);
    EXPECT_EQ(ReportsOfLos(), 0);
}

TEST_F(LosTest, AFailingStatusStoreIsReportedAndAnswered) {
    FReceiver* receiver = Receiver(0, 0);
    Roadway({{-100, 50}, {100, 50}});
    FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {receiver});
    CalculateLineOfSight(nullptr, design, document.get());
    RecordingLosStore store;
    store.failLineStoreAt = 2;

    EXPECT_EQ(UpdateLineOfSight(design, nullptr, store), store.failStatus);

    ASSERT_EQ(ReportsOfLos(), 1);
    EXPECT_EQ(reporter.Entries()[0].status, store.failStatus);
    EXPECT_EQ(store.lineStores, 2);  // stopped at the failure
}

TEST_F(LosTest, AStatusPassOverADesignWithoutLinesAnswersZero) {
    FBarrierDesign* design = Design({Barrier({{-30, 20}, {30, 20}})}, {});
    EXPECT_EQ(UpdateLineOfSight(design, nullptr), 0);
    EXPECT_EQ(ReportsOfLos(), 0);
}

}  // namespace
