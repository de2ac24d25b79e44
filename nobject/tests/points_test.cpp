// Points, road portions and adjustment factors: constructors, copies, names, texts, and what a
// portion keeps in memory, made in memory and loaded from a run.
#include "runtest.h"

#include <appsvc/dberror.h>

#include <string>

namespace {

// StrGet may give a null pointer, and building a std::string from null is undefined, so null
// becomes an empty string. The tests below can therefore compare texts with == and treat "no text"
// and "empty text" alike.
std::string Text(const OdString& text) { return text.StrGet() ? text.StrGet() : ""; }

TEST(Points, ConstructorsAndCopies) {
    // These values and the sums made from them are exact in binary floating point, so plain
    // equality is enough: 300.25 + 0.75 gives exactly 301 further down.
    FPoint point(1.5f, -2.0f, 300.25f, 17);
    EXPECT_EQ(point.theNumber, 17);
    EXPECT_EQ(point.GetX(), 1.5f);
    EXPECT_EQ(point.GetY(), -2.0f);
    EXPECT_EQ(point.GetZ(), 300.25f);
    point.X() = 4;  // an int assigned to a coordinate
    point.Z() += 0.75f;
    // Written through X() and read through theX, which shows that the accessor hands out the
    // member itself and not a temporary.
    EXPECT_EQ(point.theX.Value(), 4.0f);
    EXPECT_EQ(point.GetZ(), 301.0f);

    // The copy takes the coordinates as they stand after the edits (4, -2, 301), but neither the
    // number 17 nor a database.
    FPoint copy(point);
    EXPECT_EQ(copy.theNumber, 0) << "numbered by the owner's NewPoint";
    EXPECT_EQ(copy.GetX(), 4.0f);
    EXPECT_EQ(copy.GetY(), -2.0f);
    EXPECT_EQ(copy.GetZ(), 301.0f);
    EXPECT_EQ(copy.GetBase(), nullptr);

    FNamedPoint named;
    EXPECT_EQ(Text(named.theName), "point");
    named.theName = OdString("point42");
    named.theNumber = 42;
    named.Y() = 9.0f;
    // A named point's copy constructor takes the name along with the coordinates. The number still
    // restarts at 0, as it does for the plain point.
    FNamedPoint namedCopy(named);
    EXPECT_EQ(Text(namedCopy.theName), "point42");
    EXPECT_EQ(namedCopy.theNumber, 0);
    EXPECT_EQ(namedCopy.GetY(), 9.0f);

    FStructurePoint structure;
    structure.theOnStructure = 1;
    structure.theName = OdString("bridge");
    // At this level the copy takes the name but leaves theOnStructure at its default.
    // FBarrierPoint and FRoadPoint behave the other way round: their copies keep the flag and drop
    // the name.
    FStructurePoint structureCopy(structure);
    EXPECT_EQ(structureCopy.theOnStructure, 0) << "the concrete points copy the flag";
    EXPECT_EQ(Text(structureCopy.theName), "bridge");

    FRoadPoint road;
    // A road point starts with the same default name as FNamedPoint. The copy tests below rely on
    // this: finding "point" in a copy means that the source's name was not taken.
    EXPECT_EQ(Text(road.theName), "point");
    EXPECT_TRUE(road.theNotes.IsEmpty());
    EXPECT_EQ(road.theFirstWord, 0);
    EXPECT_EQ(road.thePavementType, 0);
    EXPECT_EQ(road.theOnStructure, 0);
}

// Every point class answers its name through FPoint: only named points have one, although a
// cross-section point holds a name member too.
TEST(Points, OnlyNamedPointsHaveANameToGive) {
    FNamedPoint named;
    named.theName = OdString("point3");
    FRoadPoint road;
    FBarrierPoint barrierPoint;
    barrierPoint.theName = OdString("point8");
    RVSurfacePoint surfacePoint;
    // This text is set so that the empty answer expected for this point cannot come from an empty
    // member: GetName must ignore theName here.
    surfacePoint.theName = OdString("held, not shown");
    FPoint plain;
    FImageRoadPoint imagePoint;
    const struct {
        const char* what;
        // The pointer is to the base class, so each case goes through FPoint's GetName and the
        // object's own class decides the answer.
        FPoint* point;
        const char* name;
    } cases[] = {{"plain", &plain, ""},
                 {"image-roadway point", &imagePoint, ""},
                 {"cross-section point", &surfacePoint, ""},
                 {"named", &named, "point3"},
                 {"roadway point", &road, "point"},
                 {"barrier point", &barrierPoint, "point8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is filled beforehand so that a GetName which writes nothing would be noticed.
        // Points without a name must clear it to empty, not leave it alone.
        OdString text("unchanged");
        c.point->GetName(text);
        EXPECT_EQ(Text(text), c.name);
    }
}

TEST(Points, ABarrierPointCopyKeepsTheSegmentButNotItsTexts) {
    FBarrierPoint source;
    // Every member below gets a value other than the one a new point has or the copy is expected
    // to fall back to, so each check tells "copied" from "left at the default".
    source.theNumber = 5;
    source.X() = 10.0f;
    source.Y() = 20.0f;
    source.Z() = 30.0f;
    source.theName = OdString("point5");
    source.theNotes = OdString("gap at the gate");
    source.theOnStructure = 1;
    // Assigned as a double and read back below as a float through Value(). 2.0 and 14.5 are exact
    // in both types, so the conversion cannot disturb the comparison.
    source.thePerturbationIncrement = 2.0;
    source.thePerturbationsUp = 3;
    source.thePerturbationsDown = 2;
    source.theHeight = 14.5;
    source.theLeftNRC = 0.25f;
    source.theRightNRC = 0.75f;
    source.theImportantReflections = 1;

    // The copy is about the stretch of barrier: position, structure flag, perturbations, height,
    // NRC values and the reflections flag. What identifies the single point (number, name, notes)
    // starts afresh.
    FBarrierPoint copy(source);
    EXPECT_EQ(copy.GetX(), 10.0f);
    EXPECT_EQ(copy.GetY(), 20.0f);
    EXPECT_EQ(copy.GetZ(), 30.0f);
    EXPECT_EQ(copy.theOnStructure, 1);
    EXPECT_EQ(copy.thePerturbationIncrement.Value(), 2.0f);
    EXPECT_EQ(copy.thePerturbationsUp, 3);
    EXPECT_EQ(copy.thePerturbationsDown, 2);
    EXPECT_EQ(copy.theHeight.Value(), 14.5f);
    EXPECT_EQ(copy.theLeftNRC, 0.25f);
    EXPECT_EQ(copy.theRightNRC, 0.75f);
    EXPECT_EQ(copy.theImportantReflections, 1);
    EXPECT_EQ(copy.theNumber, 0);
    // The default name, not "point5". FNamedPoint's own copy constructor would have kept the
    // source's name, so the barrier point's copy does not simply build on it.
    EXPECT_EQ(Text(copy.theName), "point");
    EXPECT_TRUE(copy.theNotes.IsEmpty());
    // The members keep their own conversions.
    EXPECT_STREQ(copy.theHeight.UnitText(1), "m");
}

// ---- texts of portions and adjustments ---------------------------------------------------------

TEST(RoadPortions, TextsNameTheSegment) {
    FRoadway roadway;
    roadway.theName = OdString("Roadway3");
    FRoadPoint point;
    point.theNumber = 12;
    // The counts are read before any portion exists and compared after the loop, so the test
    // depends on no particular starting count for objects on the stack.
    const int roadwayLinks = roadway.GetLinkCount();
    const int pointLinks = point.GetLinkCount();
    const struct {
        const char* what;
        FRoadway* roadway;
        FRoadPoint* point;
        const char* text;
    } cases[] = {{"both", &roadway, &point, "Roadway3::12"},
                 {"no roadway", nullptr, &point, ""},
                 {"no road point", &roadway, nullptr, ""},
                 {"neither", nullptr, nullptr, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The portion lives for one pass of the loop. Its destructor runs before the next case, so
        // links cannot pile up from case to case.
        FRoadPortion portion(c.roadway, c.point);
        // Filled beforehand, so that the empty results prove GetInfo overwrites the text even when
        // half of the segment is absent. One half alone yields no text at all, neither
        // "Roadway3::" nor "::12".
        OdString text("unchanged");
        portion.GetInfo(&text);
        EXPECT_EQ(Text(text), c.text);
        // A null target must be accepted quietly, for complete and incomplete segments alike.
        portion.GetInfo(nullptr);
    }
    // The portion has given back what it held.
    EXPECT_EQ(roadway.GetLinkCount(), roadwayLinks);
    // Three of the four cases involve a null pointer, so this also shows that links are taken and
    // returned for the side that is present.
    EXPECT_EQ(point.GetLinkCount(), pointLinks);
}

// The text is the portion's own text followed by " - Factor=" and one decimal. -4.25 is exact in
// binary and so a true tie between -4.2 and -4.3; the expected text settles on the even digit,
// -4.2.
TEST(RoadPortions, AnAdjustmentAddsItsFactorWithOneDecimal) {
    FRoadway roadway;
    roadway.theName = OdString("Roadway1");
    FRoadPoint point;
    point.theNumber = 3;
    const struct {
        float factor;
        const char* text;
    } cases[] = {{2.5f, "Roadway1::3 - Factor=2.5"},
                 {0.0f, "Roadway1::3 - Factor=0.0"},
                 {-4.25f, "Roadway1::3 - Factor=-4.2"},
                 {12.0f, "Roadway1::3 - Factor=12.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The constructor takes the factor as an integer, so fractions such as 2.5 have to be set
        // afterwards through SetFactor.
        FRoadAdjustment adjustment(&roadway, &point, 0);
        EXPECT_EQ(adjustment.GetFactor(), 0.0f);
        adjustment.SetFactor(c.factor);
        EXPECT_EQ(adjustment.theFactor, c.factor);
        OdString text;
        adjustment.GetInfo(&text);
        EXPECT_EQ(Text(text), c.text);
    }
    // Without a roadway the segment part is empty, but the factor part is still written. The text
    // then begins with the separator's space: " - Factor=7.0".
    FRoadAdjustment missing(nullptr, &point, 7);
    EXPECT_EQ(missing.GetFactor(), 7.0f) << "the integer factor is taken as a float";
    OdString text;
    missing.GetInfo(&text);
    EXPECT_EQ(Text(text), " - Factor=7.0");
}

// A portion keeps its roadway and road point in memory from its making to its destruction.
TEST(RoadPortions, KeepTheirSegmentInMemoryWhileTheyLive) {
    // These objects live on the heap and are counted: new leaves one link with the maker, which
    // must be given back with Forget at the end.
    auto* roadway = new FRoadway();
    auto* point = new FRoadPoint();
    // The maker's link of each.
    ASSERT_EQ(roadway->GetLinkCount(), 1);
    ASSERT_EQ(point->GetLinkCount(), 1);
    {
        // Constructing the portion adds one link to each object, 1 to 2. The inner block ends its
        // life before the counts are checked again.
        FRoadPortion portion(roadway, point);
        EXPECT_EQ(roadway->GetLinkCount(), 2);
        EXPECT_EQ(point->GetLinkCount(), 2);
        // An adjustment holds its segment as a portion does. With a null road point it links just
        // the roadway, taking it from 2 to 3 while the point stays at 2.
        auto* adjustment = new FRoadAdjustment(roadway, nullptr, 0);
        EXPECT_EQ(roadway->GetLinkCount(), 3);
        // The adjustment is deleted directly, so it is its destructor that returns the link; the
        // portion's own hold on the roadway remains.
        delete adjustment;
        EXPECT_EQ(roadway->GetLinkCount(), 2);
    }
    EXPECT_EQ(roadway->GetLinkCount(), 1);
    EXPECT_EQ(point->GetLinkCount(), 1);
    // Forget returns the number of links left. At 0 nobody holds the object any more, so neither
    // pointer may be used after these two lines.
    EXPECT_EQ(roadway->Forget(), 0);
    EXPECT_EQ(point->Forget(), 0);
}

// ---- portions stored in a run ------------------------------------------------------------------

using PortionsInARun = RunKernelTest;

// A barrier point's shielded portion and a receiver's adjustment are stored, the run opened
// again; loading them brings their roadway and road point along and holds them until the
// portion is given back.
TEST_F(PortionsInARun, LoadedPortionsHoldTheirSegment) {
    // An ASSERT inside a helper leaves only the helper. The wrapper stops the test as well when
    // the run could not be opened.
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    auto* roadway = new FRoadway();
    // Each object is assigned to the base before it is put into a list or stored.
    ASSERT_EQ(roadway->Assign(base), 0);
    roadway->theName = OdString("Roadway1");
    auto* point = new FRoadPoint();
    ASSERT_EQ(point->Assign(base), 0);
    point->theNumber = 3;
    ASSERT_EQ(roadway->thePoints.Append(point, 1), 0);
    // The portion and the later adjustment name the same roadway and point. This is what lets the
    // second half check that loading shares the objects and does not duplicate them.
    auto* portion = new FRoadPortion(roadway, point);
    ASSERT_EQ(portion->Assign(base), 0);
    auto* barrierPoint = new FBarrierPoint();
    ASSERT_EQ(barrierPoint->Assign(base), 0);
    ASSERT_EQ(barrierPoint->theShieldedPortions.Append(portion, 1), 0);
    auto* barrier = new FBarrier();
    ASSERT_EQ(barrier->Assign(base), 0);
    ASSERT_EQ(barrier->thePoints.Append(barrierPoint, 1), 0);
    auto* adjustment = new FRoadAdjustment(roadway, point, 0);
    // 2.5 is set before the store, so the text read back later proves that the float factor was
    // stored and not the constructor's integer 0.
    adjustment->SetFactor(2.5f);
    ASSERT_EQ(adjustment->Assign(base), 0);
    auto* receiver = new FReceiver();
    ASSERT_EQ(receiver->Assign(base), 0);
    ASSERT_EQ(receiver->theAdjustments.Append(adjustment, 1), 0);
    // Only the three owners are stored by name. The deep store has to reach the road point, the
    // barrier point, the portion and the adjustment through their lists and references.
    for (OdObject* object : std::initializer_list<OdObject*>{roadway, barrier, receiver})
        ASSERT_EQ(object->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    // The maker's links are given back before the run closes, portion and adjustment ahead of the
    // roadway and point they hold.
    for (OdObject* object : std::initializer_list<OdObject*>{portion, adjustment, barrierPoint,
                                                             barrier, receiver, point, roadway})
        object->Forget();
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    ASSERT_NO_FATAL_FAILURE(OpenRun());
    FRoadwayAllSet roadways(base);
    FRoadway* readRoadway = nullptr;
    ASSERT_EQ(roadways.Get(readRoadway, 0, OdSTART), 0);
    // The count after loading may include holds of the engine itself, so it serves as a baseline
    // and the checks below speak of held + 1 and held + 2.
    const int held = readRoadway->GetLinkCount();

    FReceiverAllSet receivers(base);
    FReceiver* readReceiver = nullptr;
    ASSERT_EQ(receivers.Get(readReceiver, 0, OdSTART), 0);
    FRoadAdjustment* readAdjustment = nullptr;
    // Fetching the adjustment is what brings in its segment: the roadway is matched with the
    // object already loaded, and the road point comes along without being asked for.
    ASSERT_EQ(readReceiver->theAdjustments.Get(readAdjustment, 0, OdSTART), 0);
    ASSERT_NE(readAdjustment, nullptr);
    EXPECT_EQ(readAdjustment->theRoadway, readRoadway) << "the roadway already in memory";
    ASSERT_NE(readAdjustment->theRoadPoint, nullptr);
    EXPECT_EQ(readAdjustment->theRoadPoint->theNumber, 3);
    EXPECT_EQ(readRoadway->GetLinkCount(), held + 1);
    OdString text;
    readAdjustment->GetInfo(&text);
    EXPECT_EQ(Text(text), "Roadway1::3 - Factor=2.5");

    FBarrierAllSet barriers(base);
    FBarrier* readBarrier = nullptr;
    ASSERT_EQ(barriers.Get(readBarrier, 0, OdSTART), 0);
    FBarrierPoint* readBarrierPoint = nullptr;
    ASSERT_EQ(readBarrier->thePoints.Get(readBarrierPoint, 0, OdSTART), 0);
    FRoadPortion* readPortion = nullptr;
    ASSERT_EQ(readBarrierPoint->theShieldedPortions.Get(readPortion, 0, OdSTART), 0);
    ASSERT_NE(readPortion, nullptr);
    EXPECT_EQ(readPortion->theRoadway, readRoadway);
    // Adjustment and portion were loaded through different owners, yet both must point at one and
    // the same road point in memory.
    EXPECT_EQ(readPortion->theRoadPoint, readAdjustment->theRoadPoint);
    EXPECT_EQ(readRoadway->GetLinkCount(), held + 2);
    // The text still holds the adjustment's "Roadway1::3 - Factor=2.5"; the shorter result shows
    // that it is replaced, not added to.
    readPortion->GetInfo(&text);
    EXPECT_EQ(Text(text), "Roadway1::3");

    // A copy of the barrier point takes none of its lists.
    FBarrierPoint copy(*readBarrierPoint);
    // Copying must not move the portions either: the source keeps its one entry while the copy's
    // lists start empty.
    EXPECT_EQ(readBarrierPoint->theShieldedPortions.GetNum(), 1u);
    EXPECT_EQ(copy.theShieldedPortions.GetNum(), 0u);
    EXPECT_EQ(copy.theReflectedPortions.GetNum(), 0u);

    // Every Get is paired with an Unget, elements before the owners whose lists gave them. The
    // roadway goes last because its count is still read in between.
    EXPECT_GE(readBarrierPoint->theShieldedPortions.Unget(readPortion), 0);
    EXPECT_GE(readReceiver->theAdjustments.Unget(readAdjustment), 0);
    EXPECT_EQ(readRoadway->GetLinkCount(), held) << "each portion gave its roadway back";
    EXPECT_GE(readBarrier->thePoints.Unget(readBarrierPoint), 0);
    EXPECT_GE(barriers.Unget(readBarrier), 0);
    EXPECT_GE(receivers.Unget(readReceiver), 0);
    EXPECT_GE(roadways.Unget(readRoadway), 0);
}


// ---- roadway points and their own traffic ---------------------------------------------------

class RoadPointTraffic : public RunKernelTest {
protected:
    // Every test starts from a committed shared definition, library, and a committed point,
    // source, that refers to it. The copies can then be compared with both.
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        library = new FTrafficChoice();
        ASSERT_EQ(library->Assign(base), 0);
        library->theName = OdString("Main street");
        // The flows below add up to 400 (100 + 300), not 1200. A copy that recomputed the total
        // from its flows would therefore fail in ExpectOwnCopy.
        library->theTotalHourlyVolume = 1200;
        // Types 0 and 2 give hourly volumes of 100 * 1 = 100 and 100 * 3 = 300.
        for (int32_t type : {0, 2}) {
            auto* flow = new FVehicleFlowStruct();
            ASSERT_EQ(flow->Assign(base), 0);
            flow->theVehicleType = type;
            flow->theHourlyVolume = 100 * (type + 1);
            ASSERT_EQ(library->theFlows.Append(flow, 1), 0);
            // The maker's link is returned at once, leaving the flow to the list. library and
            // source keep theirs until TearDown.
            flow->Forget();
        }
        ASSERT_EQ(library->Store(OdDEEP), 0);
        source = new FRoadPoint();
        ASSERT_EQ(source->Assign(base), 0);
        source->X() = 5.0f;
        source->Y() = 6.0f;
        source->Z() = 7.0f;
        source->theNumber = 9;
        source->theName = OdString("point9");
        source->theNotes = OdString("bridge deck");
        // The first word, notes, name and number are set although the copies are expected to drop
        // them: only a value other than the default can show that.
        source->theFirstWord = 4;
        source->thePavementType = 3;
        source->theOnStructure = 1;
        source->theTraffic = library;
        ASSERT_EQ(source->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);  // the test's own, committed by TearDown
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, hence the null tests.
    // The point is released before the definition it refers to, and the base class ends last,
    // mirroring SetUp.
    void TearDown() override {
        if (base) {
            EXPECT_EQ(base->CommitTransaction(), 0);
        }
        if (source) source->Forget();
        if (library) library->Forget();
        RunKernelTest::TearDown();
    }

    // The definition that point's traffic names, loaded; checks what every own copy holds.
    void ExpectOwnCopy(FRoadPoint& point) {
        // Uses assertions that leave only this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_FALSE(point.theTraffic == static_cast<const OdObject*>(library)) << "a new definition";
        FTrafficChoice* own = nullptr;
        ASSERT_EQ(point.theTraffic.Get(own), 0);
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, library);
        // The copy is marked private and carries the name "traffic" in place of "Main street",
        // while the volume and both flows are taken from the library definition.
        EXPECT_EQ(own->thePrivate, 1);
        EXPECT_EQ(Text(own->theName), "traffic");
        EXPECT_EQ(own->theTotalHourlyVolume, 1200);
        EXPECT_EQ(own->theFlows.GetNum(), 2u);
        EXPECT_EQ(own->GetBase(), base);
        // Returns the hold taken by Get above; own must not be used after this.
        EXPECT_GE(point.theTraffic.Unget(own), 0);
    }

    // Both stay null until SetUp has made the object, which is what TearDown tests for.
    FTrafficChoice* library = nullptr;
    FRoadPoint* source = nullptr;
};

TEST_F(RoadPointTraffic, ACopiedPointTakesTheSegmentAndItsOwnTraffic) {
    // Given a base, the constructor makes a new traffic definition there for the copy. Number,
    // name, notes and first word stay at their defaults.
    FRoadPoint copy(source, base);
    EXPECT_EQ(copy.GetX(), 5.0f);
    EXPECT_EQ(copy.GetY(), 6.0f);
    EXPECT_EQ(copy.GetZ(), 7.0f);
    EXPECT_EQ(copy.thePavementType, 3);
    EXPECT_EQ(copy.theOnStructure, 1);
    EXPECT_EQ(copy.theNumber, 0);
    EXPECT_EQ(Text(copy.theName), "point");
    EXPECT_TRUE(copy.theNotes.IsEmpty());
    EXPECT_EQ(copy.theFirstWord, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectOwnCopy(copy));
    EXPECT_TRUE(source->theTraffic == static_cast<const OdObject*>(library)) << "source unchanged";
    // The private mark belongs to the copy alone; the shared definition must not pick it up.
    EXPECT_EQ(library->thePrivate, 0);
}

TEST_F(RoadPointTraffic, AFreshPointCopiesTheTrafficItIsGiven) {
    // The reference is set up by assignment from the object in memory, in the way a caller would
    // pass on the traffic of an existing point.
    FTrafficChoiceOnDemand traffic(base);
    traffic = library;
    FRoadPoint fresh(traffic, base);
    EXPECT_EQ(fresh.GetX(), 0.0f);
    EXPECT_EQ(fresh.thePavementType, 0);
    EXPECT_EQ(fresh.theOnStructure, 0);
    EXPECT_EQ(Text(fresh.theName), "point");
    ASSERT_NO_FATAL_FAILURE(ExpectOwnCopy(fresh));

    // The cast gives the null a type, so that the constructor taking a source point is chosen.
    // Without a source the point has its defaults and does not refer to the library definition.
    FRoadPoint withoutSource(static_cast<const FRoadPoint*>(nullptr), base);
    EXPECT_EQ(Text(withoutSource.theName), "point");
    EXPECT_EQ(withoutSource.theTraffic == static_cast<const OdObject*>(library), false);
}

// Without a database the new definition cannot be assigned: reported, and the point has no
// traffic; nothing is left behind in memory.
TEST_F(RoadPointTraffic, ADefinitionThatCannotBeAssignedIsReportedAndTheTrafficLeftEmpty) {
    FRecordingDbErrorReporter reporter;
    // Declared after the reporter, so it is destroyed first and the reporter outlives its use. It
    // must be in place before the copy is made, as the error arises inside the constructor.
    FScopedDbErrorReporter scoped(reporter);
    FRoadPoint copy(source, nullptr);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_LT(reporter.Entries()[0].status, 0);
    EXPECT_EQ(reporter.Entries()[0].source, "nobject/fobject");
    // The failure concerns the traffic alone: the members of the segment are still copied.
    EXPECT_EQ(copy.thePavementType, 3);
    FTrafficChoice* own = nullptr;
    // Get reports a nonzero status and leaves the pointer null, so there is no hold to give back.
    EXPECT_NE(copy.theTraffic.Get(own), 0);
    EXPECT_EQ(own, nullptr);
}

}  // namespace
