// The run's input objects seen through their common base: type codes, kind indexes, property
// masks, names, the iteration over their points and whether an attenuator's segment acts on a
// source.
#include "runtest.h"

#include <appsvc/dberror.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- per-class answers, in memory -----------------------------------------------------------

struct ClassAnswers {
    const char* what;
    // Makes a new object on each call, and the caller owns it. The std::function return type
    // converts the different pointer types of the lambdas to the common base.
    std::function<FPolylineObject*()> make;
    FObjectTypeCode code;
    // -1 stands for a class without a kind index, as in the image roadway and DXF polyline rows.
    int index;
    // The limit that a new object answers. For a DXF polyline this is a member starting at 0,
    // which NamesNotesAndInfo changes.
    int16_t maxPoints;
    int16_t closed;
    uint32_t mask;
    const char* name;  // what GetName answers for a new object
};

// The table is built on the first call and shared by the tests that use it. The order of its rows
// matters: PropertyBitsSortTheKinds collects names in this order and compares them with fixed
// lists.
const std::vector<ClassAnswers>& AllInputClasses() {
    static const std::vector<ClassAnswers> classes = {
        {"receiver", [] { return new FReceiver(); }, FObjectTypeReceiver, 0, 1, 0, 0x0,
         "Receiver"},
        {"roadway", [] { return new FRoadway(); }, FObjectTypeRoadway, 1, 30000, 0, 0x99,
         "Roadway"},
        {"barrier", [] { return new FBarrier(); }, FObjectTypeBarrier, 2, 30000, 0, 0x79,
         "Barrier"},
        {"building row", [] { return new FBuilding(); }, FObjectTypeBuilding, 3, 30000, 0, 0x51,
         "Building"},
        {"terrain line", [] { return new FElevationLine(); }, FObjectTypeElevationLine, 4,
         30000, 0, 0x11, "Terrain Line"},
        {"ground zone", [] { return new FGroundZone(); }, FObjectTypeGroundZone, 5, 30000, 1,
         0x17, "Ground Zone"},
        {"tree zone", [] { return new FTreeZone(); }, FObjectTypeTreeZone, 6, 30000, 1, 0x13,
         "Tree Zone"},
        {"image roadway", [] { return new FImageRoadway(); }, FObjectTypeImageRoadway, -1, 30000,
         0, 0x199, ""},
        {"contour zone", [] { return new FContourZone(); }, FObjectTypeContourZone, 7, 30000, 1,
         0x7, "Contour Zone"},
        {"DXF polyline", [] { return new FDXFPolyline(); }, FObjectTypeDXFPolyline, -1, 0, 0,
         0x4000, ""},
        {"parallel-barrier receiver", [] { return new RVReceiver(); }, FObjectTypeRVReceiver, 10,
         1, 0, 0x4000, "PReceiver"},
        {"parallel-barrier source", [] { return new RVSource(); }, FObjectTypeRVSource, 11, 1, 0,
         0x4000, "Source"},
        {"parallel-barrier surface", [] { return new RVSurface(); }, FObjectTypeRVSurface, 12,
         30000, 0, 0x4000, "Surface"},
        {"parallel-barrier design", [] { return new RVDesign(); }, FObjectTypeRVDesign, 13,
         30000, 0, 0x4000, "PB Design"},
    };
    return classes;
}

// Turns a null StrGet into an empty string, since a std::string must not be built from a null
// pointer.
std::string Text(const OdString& text) { return text.StrGet() ? text.StrGet() : ""; }

TEST(InputObjects, AnswerTheConstantsOfTheirClass) {
    for (const ClassAnswers& expected : AllInputClasses()) {
        SCOPED_TRACE(expected.what);
        // A new object for each row, deleted at the end of the round, so that nothing one class
        // does to its members carries over to the next.
        std::unique_ptr<FPolylineObject> object(expected.make());
        EXPECT_EQ(object->GetObjectType(), expected.code);
        EXPECT_EQ(object->GetTypeIndex(), expected.index);
        EXPECT_EQ(object->GetMaxPoints(), expected.maxPoints);
        EXPECT_EQ(object->GetMinPoints(), 1);
        EXPECT_EQ(object->IsClosed(), expected.closed);
        EXPECT_EQ(object->GetPropertyMask(), expected.mask);
        // Both sides are reduced to true or false before the comparison, because the masked bit
        // has the value of FPROP_AREA and the function answers an int. The helper and the mask
        // must agree for each row.
        EXPECT_EQ(IsAreaObject(object.get()) != 0, (expected.mask & FPROP_AREA) != 0);
        EXPECT_NE(object->GetPointSet(), nullptr);
        // Passing null preferences must be harmless for each class in the table: there is no
        // counter to number a point from, so no point is made.
        EXPECT_EQ(object->NewPoint(nullptr, nullptr), nullptr) << "numbered by the concrete class";
        // The preset text makes a GetName that does nothing fail in the rows that expect an empty
        // name.
        OdString name("unchanged");
        object->GetName(name);
        EXPECT_EQ(Text(name), expected.name);
    }
}

// The closed areas are exactly the ground, tree and contour zones; the sources the roadways and
// image roadways; the points of roadways, image roadways and barriers carry the structure flag.
TEST(InputObjects, PropertyBitsSortTheKinds) {
    // Names are added in table order, so the barrier, third row, comes before the image roadway,
    // eighth row, in the structure list. Moving rows means reordering the expected lists.
    std::vector<std::string> areas, sources, structures, notGround;
    for (const ClassAnswers& entry : AllInputClasses()) {
        std::unique_ptr<FPolylineObject> object(entry.make());
        const uint32_t mask = object->GetPropertyMask();
        if (IsAreaObject(object.get())) areas.push_back(entry.what);
        if (mask & FPROP_SOURCE) sources.push_back(entry.what);
        if (mask & FPROP_STRUCTURE) structures.push_back(entry.what);
        if (mask & FPROP_NOT_GROUND) notGround.push_back(entry.what);
    }
    EXPECT_EQ(areas, (std::vector<std::string>{"ground zone", "tree zone", "contour zone"}));
    EXPECT_EQ(sources, (std::vector<std::string>{"roadway", "image roadway"}));
    EXPECT_EQ(structures, (std::vector<std::string>{"roadway", "barrier", "image roadway"}));
    EXPECT_EQ(notGround, (std::vector<std::string>{"ground zone", "contour zone"}));
    // The helper accepts a null object and answers 0, so a caller need not test for null first.
    EXPECT_EQ(IsAreaObject(nullptr), 0);
}

// Names and notes: the classes that show them read and write their members; image roadways and
// DXF polylines show neither, although both hold a name, and their GetInfo differs.
TEST(InputObjects, NamesNotesAndInfo) {
    for (const ClassAnswers& entry : AllInputClasses()) {
        SCOPED_TRACE(entry.what);
        std::unique_ptr<FPolylineObject> object(entry.make());
        // An empty name in the table marks the two classes that show none. For them SetName must
        // have no effect on what GetName answers.
        const bool showsName = *entry.name != '\0';
        object->SetName(OdString("North 7"));
        OdString text;
        object->GetName(text);
        EXPECT_EQ(Text(text), showsName ? "North 7" : "");
        // GetInfo has three outcomes: fixed text for the DXF polyline, the untouched name member
        // for the image roadway, and the name just set for the rest. The preset text shows that
        // the argument is really written.
        OdString info("unchanged");
        object->GetInfo(&info);
        if (entry.code == FObjectTypeDXFPolyline)
            EXPECT_EQ(Text(info), "DXF Object");
        else if (entry.code == FObjectTypeImageRoadway)
            EXPECT_EQ(Text(info), "ImageRoadway") << "the name member, which SetName left";
        else
            EXPECT_EQ(Text(info), "North 7");
        object->GetInfo(nullptr);  // nothing to write to
    }

    // Writing the member directly is the way to give an image roadway a name here, since SetName
    // ignores its argument. GetInfo then answers the member while GetName clears the text.
    FImageRoadway image;
    image.theName = OdString("Image of Main");
    OdString text("unchanged");
    image.GetName(text);
    EXPECT_EQ(Text(text), "");
    image.SetName(OdString("ignored"));
    EXPECT_EQ(Text(image.theName), "Image of Main");
    image.GetInfo(&text);
    EXPECT_EQ(Text(text), "Image of Main");

    // The name is set and still not shown by GetInfo. The point limit and closed flag, in
    // contrast, are answered from the members, so 12 and 1 replace the zeros of a new polyline.
    FDXFPolyline dxf;
    dxf.theName = OdString("LAYER1");
    dxf.GetInfo(&text);
    EXPECT_EQ(Text(text), "DXF Object");
    dxf.theMaxPoints = 12;
    dxf.theClosed = 1;
    EXPECT_EQ(dxf.GetMaxPoints(), 12);
    EXPECT_EQ(dxf.IsClosed(), 1);

    // The description of a barrier is its notes member.
    FBarrier barrier;
    barrier.theNotes = OdString("east side");
    barrier.GetDescription(text);
    EXPECT_EQ(Text(text), "east side");
    // A parallel-barrier design has a text member too, but it does not serve as a description:
    // GetDescription clears the argument instead of leaving it or copying that text.
    RVDesign design;
    design.theVersionText = OdString("not notes");
    text = OdString("unchanged");
    design.GetDescription(text);
    EXPECT_EQ(Text(text), "");
}

TEST(InputObjects, TheAbstractClassesGiveTheBaseAnswers) {
    // These classes can be instantiated, so their own answers can be tested directly. A derived
    // class that overrides nothing would give the same ones, for example no type code and the kind
    // index -1.
    FObject object;
    EXPECT_EQ(object.GetObjectType(), FObjectTypeNone);
    EXPECT_EQ(object.GetTypeIndex(), -1);
    FAttenuator attenuator;
    EXPECT_EQ(attenuator.GetObjectType(), FObjectTypeNone);
    EXPECT_EQ(attenuator.GetTypeIndex(), -1);
    EXPECT_EQ(attenuator.GetPointSet(), nullptr);
    EXPECT_EQ(attenuator.GetMaxPoints(), 30000);
    EXPECT_EQ(attenuator.GetMinPoints(), 1);
    EXPECT_EQ(attenuator.IsClosed(), 0);
    // The same mask as in the DXF polyline and parallel-barrier rows of the table.
    EXPECT_EQ(attenuator.GetPropertyMask(), 0x4000u);
    // Neither argument is looked into: with two null pointers the answer is still that the
    // attenuator acts.
    EXPECT_EQ(attenuator.ShieldingStatus(nullptr, nullptr), FShieldingActs);
    OdString text("unchanged");
    attenuator.GetName(text);
    EXPECT_EQ(Text(text), "");
    attenuator.SetName(OdString("ignored"));
    attenuator.GetDescription(text);
    EXPECT_EQ(Text(text), "");
    // Without a point set an iteration has nothing to give.
    FPoint* point = reinterpret_cast<FPoint*>(&text);
    // The pointer starts with a non-null value that is not dereferenced, so finding null
    // afterwards proves that the call wrote it. A caller that ignores the status is then not left
    // with an old pointer.
    EXPECT_EQ(attenuator.GetFirstPoint(point), OdERR_END_OF_SET);
    EXPECT_EQ(point, nullptr);
    EXPECT_EQ(attenuator.GetNextPoint(point), OdERR_END_OF_SET);
    // Giving back no point counts as success, so a caller may pass on the null pointer of an ended
    // walk.
    EXPECT_EQ(attenuator.UngetPoint(nullptr), 0);
}

// Each class numbers its own members from 0 and hands the others to its base: FPolylineObject
// declares the iteration flag alone, FObject and FAttenuator nothing.
TEST(InputObjects, MembersAreNumberedWithinTheirClass) {
    using Offsets = int32_t (*)(const OdClassIdentifier*, int, int, void*);
    // One row per class: its identifier, its static offset function and how many members it
    // declares itself. Adding or removing a declared member means changing the count here.
    const struct {
        const char* what;
        const OdClassIdentifier& identifier;
        Offsets offsets;
        int members;
    } cases[] = {
        {"FObject", FObject::ClassIdentifier, &FObject::OdOffsets, 0},
        {"FPolylineObject", FPolylineObject::ClassIdentifier, &FPolylineObject::OdOffsets, 1},
        {"FAttenuator", FAttenuator::ClassIdentifier, &FAttenuator::OdOffsets, 0},
        {"FReceiver", FReceiver::ClassIdentifier, &FReceiver::OdOffsets, 14},
        {"FRoadway", FRoadway::ClassIdentifier, &FRoadway::OdOffsets, 10},
        {"FBarrier", FBarrier::ClassIdentifier, &FBarrier::OdOffsets, 20},
        {"FImageRoadway", FImageRoadway::ClassIdentifier, &FImageRoadway::OdOffsets, 4},
        {"FBuilding", FBuilding::ClassIdentifier, &FBuilding::OdOffsets, 5},
        {"FElevationLine", FElevationLine::ClassIdentifier, &FElevationLine::OdOffsets, 3},
        {"FGroundZone", FGroundZone::ClassIdentifier, &FGroundZone::OdOffsets, 5},
        {"FTreeZone", FTreeZone::ClassIdentifier, &FTreeZone::OdOffsets, 4},
        {"FContourZone", FContourZone::ClassIdentifier, &FContourZone::OdOffsets, 6},
        {"FDXFPolyline", FDXFPolyline::ClassIdentifier, &FDXFPolyline::OdOffsets, 4},
        {"RVSource", RVSource::ClassIdentifier, &RVSource::OdOffsets, 7},
        {"RVReceiver", RVReceiver::ClassIdentifier, &RVReceiver::OdOffsets, 6},
        {"RVSurface", RVSurface::ClassIdentifier, &RVSurface::OdOffsets, 5},
        {"RVDesign", RVDesign::ClassIdentifier, &RVDesign::OdOffsets, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Indexes below the count must give an offset, and the first index past it must give -1.
        // For a count of 0 the loop does not run, and index 0 itself is already past the end.
        for (int member = 0; member < c.members; ++member)
            EXPECT_GE(c.offsets(&c.identifier, 0, member, nullptr), 0) << member;
        EXPECT_EQ(c.offsets(&c.identifier, 0, c.members, nullptr), -1);
    }
    // Index 0 is asked twice of the same function, and the identifier decides which class is
    // meant: with that of FPolylineObject it is the iteration flag, with that of FContourZone the
    // name. The expected offsets are byte distances from the start of the complete object.
    FContourZone zone;
    EXPECT_EQ(FContourZone::OdOffsets(&FPolylineObject::ClassIdentifier, 0, 0, &zone),
              static_cast<int32_t>(reinterpret_cast<char*>(&zone.theIterationEnded) -
                                   reinterpret_cast<char*>(&zone)));
    EXPECT_EQ(FContourZone::OdOffsets(&FContourZone::ClassIdentifier, 0, 0, &zone),
              static_cast<int32_t>(reinterpret_cast<char*>(&zone.theName) -
                                   reinterpret_cast<char*>(&zone)));
}

// Only the concrete classes copy themselves: reaching the base is a programming error that the
// consistency check reports (and that ends a process configured as this one is).
TEST(InputObjectsDeathTest, DuplicatingAnAbstractObjectFailsTheConsistencyCheck) {
    // In this style the child process runs the test program again from the start up to the death
    // test, instead of continuing from a bare fork, which is more dependable when other threads
    // exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FAttenuator attenuator;
    // The call is made in the child process, so its end does not stop this one. The pattern is
    // matched against the child's error output and wants the module first and the failed
    // expression after it.
    EXPECT_DEATH(attenuator.Duplicate(nullptr), "nobject/fobject.*FALSE");
}

// Building rows, terrain lines, ground and tree zones act on every source.
TEST(InputObjects, PlainAttenuatorsAlwaysAct) {
    FNamedPoint point;
    FStructurePoint onStructure;
    // The exact flag value that makes a roadway stop acting; these four classes must not consult
    // it.
    onStructure.theOnStructure = 1;
    FRoadway roadway;
    FSegment source;
    // A roadway as owner is the case in which a barrier on a structure may refuse to act, so it is
    // the telling one for classes that should not care.
    source.theOwner = &roadway;
    std::unique_ptr<FAttenuator> attenuators[] = {
        std::make_unique<FBuilding>(), std::make_unique<FElevationLine>(),
        std::make_unique<FGroundZone>(), std::make_unique<FTreeZone>()};
    for (auto& attenuator : attenuators) {
        EXPECT_EQ(attenuator->ShieldingStatus(&point, &source), FShieldingActs);
        EXPECT_EQ(attenuator->ShieldingStatus(&onStructure, &source), FShieldingActs);
    }
    // Cleared before the locals go out of scope, so that the segment no longer points to the
    // roadway on this stack when it is destroyed.
    source.theOwner = nullptr;
}

// A roadway segment on a structure does not act; only exactly 1 marks a structure.
TEST(InputObjects, ARoadwayOnAStructureDoesNotAct) {
    FRoadway roadway;
    // 2 and -1 are there to separate a comparison with 1 from a test for nonzero: both would be
    // true in the latter, yet the roadway still acts.
    const struct {
        int16_t flag;
        int expected;
    } cases[] = {{0, FShieldingActs}, {1, FShieldingRoadwayOnStructure}, {2, FShieldingActs},
                 {-1, FShieldingActs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        FRoadPoint start;
        start.theOnStructure = c.flag;
        // The source is null because the roadway decides from the start point alone.
        EXPECT_EQ(roadway.ShieldingStatus(&start, nullptr), c.expected);
    }
    // The start point may be of a class that has no structure flag; this then counts as not being
    // on a structure.
    FPoint plain;  // a point without the flag
    EXPECT_EQ(roadway.ShieldingStatus(&plain, nullptr), FShieldingActs);
}

// ---- iteration over the points of stored objects ---------------------------------------------

class PointIteration : public RunKernelTest {
protected:
    // Stores a contour zone (closed) and a terrain line (open) with the points numbered as given,
    // and an empty contour zone, then opens the run again.
    void StoreObjects(const std::vector<int16_t>& numbers) {
        // The assertions leave only this function, so the tests call it through
        // ASSERT_NO_FATAL_FAILURE. The run is created here, and the changes up to the commit form
        // one transaction.
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        auto* zone = new FContourZone();
        auto* line = new FElevationLine();
        auto* empty = new FContourZone();
        // The name is how a test tells this zone from the one with points, which keeps the default
        // name.
        empty->theName = OdString("empty");
        // The stored flag means nothing: loading activates the object with the flag 1.
        zone->theIterationEnded = 0;
        // The casts give the braced list a single element type; three different pointer types
        // could not be deduced. Each object is assigned to the run before its set receives points.
        for (OdObject* object : {static_cast<OdObject*>(zone), static_cast<OdObject*>(line),
                                 static_cast<OdObject*>(empty)})
            ASSERT_EQ(object->Assign(base), 0);
        // The coordinates follow from the number, x being 10 times and y 20 times it, so point 1
        // lies at (10, 20). The zone gets plain points and the line named ones, to walk both
        // kinds.
        for (int16_t number : numbers) {
            auto* point = new FPoint(number * 10.0f, number * 20.0f, 100.0f, number);
            ASSERT_EQ(point->Assign(base), 0);
            ASSERT_EQ(zone->thePoints.Append(point, 1), 0);
            point->Forget();
            auto* named = new FNamedPoint();
            named->theNumber = number;
            named->X() = number * 10.0f;
            named->Y() = number * 20.0f;
            ASSERT_EQ(named->Assign(base), 0);
            ASSERT_EQ(line->thePoints.Append(named, 1), 0);
            named->Forget();
        }
        // The points were assigned and appended but not stored one by one; the deep store of their
        // owner takes them along. After Forget the local pointers must not be used.
        for (OdObject* object : {static_cast<OdObject*>(zone), static_cast<OdObject*>(line),
                                 static_cast<OdObject*>(empty)}) {
            ASSERT_EQ(object->Store(OdDEEP), 0);
            object->Forget();
        }
        ASSERT_EQ(base->CommitTransaction(), 0);
        // Closing and opening again makes the tests read objects loaded from the stored run, and
        // not those still in memory from building it.
        ASSERT_NO_FATAL_FAILURE(CloseRun());
        ASSERT_NO_FATAL_FAILURE(OpenRun());
    }

    // Walks object's points as the system does and records each point's number, then the
    // status that ended the walk.
    static std::vector<int> Walk(FPolylineObject& object, int& end, FPoint*& last) {
        // The caller gets three things: the numbers seen, the status that ended the walk, and the
        // pointer which that last call left behind.
        std::vector<int> numbers;
        FPoint* point = nullptr;
        int r = object.GetFirstPoint(point);
        while (r == 0) {
            // The number is read before UngetPoint gives the point back. The pointer then goes
            // into GetNextPoint, which replaces it or leaves it, depending on the outline.
            numbers.push_back(point->theNumber);
            EXPECT_GE(object.UngetPoint(point), 0);
            last = point;
            r = object.GetNextPoint(point);
            // Stops after eleven numbers, well above the four of the longest walk tested. The
            // status is 0 in a walk cut off like this, so a test expecting an end status fails
            // instead of hanging.
            if (numbers.size() > 10) break;  // a walk that does not end
        }
        end = r;
        // For a walk that ended by itself this is whatever the ending call left in the pointer:
        // null for a closed outline, the previous point for an open one. For a walk cut off it
        // stays the last point recorded.
        last = r == 0 ? last : point;
        return numbers;
    }
};

TEST_F(PointIteration, OpenAndClosedOutlines) {
    ASSERT_NO_FATAL_FAILURE(StoreObjects({1, 2, 3}));
    {
        SCOPED_TRACE("closed contour zone");
        FContourZoneAllSet zones(base);
        FContourZone* zone = nullptr;
        ASSERT_EQ(zones.Get(zone, 0, OdSTART), 0);
        // Two contour zones are stored, so this makes sure that index 0 is the one with points and
        // not the one named "empty".
        ASSERT_EQ(Text(zone->theName), "Contour Zone");
        int end = 0;
        FPoint* last = nullptr;
        // A closed outline gives its first point again after the last, so three points make four
        // steps, and a caller can form the closing segment without special treatment.
        EXPECT_EQ(Walk(*zone, end, last), (std::vector<int>{1, 2, 3, 1}));
        EXPECT_EQ(end, OdERR_END_OF_SET);
        EXPECT_EQ(last, nullptr) << "the closing point is delivered once, then no point";
        // Once ended, the iteration stays ended.
        FPoint* point = nullptr;
        EXPECT_EQ(zone->GetNextPoint(point), OdERR_END_OF_SET);
        // A second walk over the same object starts again from its first point.
        EXPECT_EQ(Walk(*zone, end, last), (std::vector<int>{1, 2, 3, 1}));
        EXPECT_GE(zones.Unget(zone), 0);
    }
    {
        SCOPED_TRACE("open terrain line");
        FElevationLineAllSet lines(base);
        FElevationLine* line = nullptr;
        ASSERT_EQ(lines.Get(line, 0, OdSTART), 0);
        FPoint* point = nullptr;
        // Stepped through by hand and not with Walk, to look at the coordinates and at the pointer
        // after each call.
        ASSERT_EQ(line->GetFirstPoint(point), 0);
        EXPECT_EQ(point->theNumber, 1);
        EXPECT_EQ(point->GetX(), 10.0f);
        EXPECT_EQ(point->GetY(), 20.0f);
        EXPECT_GE(line->UngetPoint(point), 0);
        ASSERT_EQ(line->GetNextPoint(point), 0);
        EXPECT_EQ(point->theNumber, 2);
        EXPECT_GE(line->UngetPoint(point), 0);
        ASSERT_EQ(line->GetNextPoint(point), 0);
        EXPECT_EQ(point->theNumber, 3);
        EXPECT_GE(line->UngetPoint(point), 0);
        // Kept only to compare addresses: the point has been given back, so it is not dereferenced
        // any more.
        FPoint* const third = point;
        EXPECT_EQ(line->GetNextPoint(point), OdERR_END_OF_SET);
        EXPECT_EQ(point, third) << "the end of an open outline leaves the caller's point";
        // Asking again after the end gives the same status, as for the closed outline, and does
        // not start over.
        EXPECT_EQ(line->GetNextPoint(point), OdERR_END_OF_SET);
        EXPECT_GE(lines.Unget(line), 0);
    }
}

// A loaded object has no iteration under way until GetFirstPoint starts one.
TEST_F(PointIteration, NextBeforeFirstOnALoadedObjectEndsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StoreObjects({1, 2}));
    FContourZoneAllSet zones(base);
    FContourZone* zone = nullptr;
    ASSERT_EQ(zones.Get(zone, 0, OdSTART), 0);
    // The zone was stored with the flag 0, so the 1 found here comes from loading. Without it,
    // GetNextPoint would take a walk to be under way in an object where none was started.
    EXPECT_EQ(zone->theIterationEnded, 1);
    // Any non-null address will do; it is not dereferenced and only lets the test see that null
    // was written.
    FPoint* point = reinterpret_cast<FPoint*>(zone);
    EXPECT_EQ(zone->GetNextPoint(point), OdERR_END_OF_SET);
    EXPECT_EQ(point, nullptr);
    FPointOnDemand reference(base);
    // The reference form obeys the same flag and ends with the same status.
    EXPECT_EQ(zone->GetNextPoint(reference), OdERR_END_OF_SET);
    EXPECT_GE(zones.Unget(zone), 0);
}

TEST_F(PointIteration, AClosedOutlineWithoutPointsDoesNotLoop) {
    ASSERT_NO_FATAL_FAILURE(StoreObjects({1}));
    FContourZoneAllSet zones(base);
    FContourZone* empty = nullptr;
    // Searches by name and so does not depend on the order in which the two zones come. A zone
    // that is not the one wanted is given back at once; the one found is kept until the end of the
    // test.
    for (long i = 0; i < 2 && !empty; ++i) {
        FContourZone* zone = nullptr;
        ASSERT_EQ(zones.Get(zone, i, OdSTART), 0);
        if (Text(zone->theName) == "empty")
            empty = zone;
        else
            EXPECT_GE(zones.Unget(zone), 0);
    }
    ASSERT_NE(empty, nullptr);
    int end = 0;
    // Starts as non-null so that the null expected below must come from the failed first call, by
    // way of Walk.
    FPoint* last = reinterpret_cast<FPoint*>(empty);
    EXPECT_TRUE(Walk(*empty, end, last).empty());
    // Asks for some error and not for a particular one, since the empty set's own status is passed
    // through here.
    EXPECT_NE(end, 0);
    EXPECT_EQ(last, nullptr);
    FPoint* point = nullptr;
    // After a first call that found nothing, the next call must fail as well. Going back to the
    // first point, as a closed outline does at its end, would otherwise repeat without end.
    EXPECT_NE(empty->GetNextPoint(point), 0);
    EXPECT_EQ(point, nullptr);
    EXPECT_GE(zones.Unget(empty), 0);
}

// The reference form walks the same points and loads none of them.
TEST_F(PointIteration, ReferencesWalkTheSamePoints) {
    ASSERT_NO_FATAL_FAILURE(StoreObjects({4, 5, 6}));
    FContourZoneAllSet zones(base);
    FContourZone* zone = nullptr;
    ASSERT_EQ(zones.Get(zone, 0, OdSTART), 0);
    std::vector<int> numbers;
    FPointOnDemand reference(base);
    int r = zone->GetFirstPoint(reference);
    // The limit of 10 ends a walk that would not stop by itself; the status is then still 0 and
    // the check after the loop fails.
    while (r == 0 && numbers.size() < 10) {
        FPoint* point = nullptr;
        // Loading is up to the caller here: Get and Unget on the reference frame the use of the
        // point, and the zone's own UngetPoint follows before the next step.
        EXPECT_EQ(reference.Get(point), 0);
        // Prevents the use of a null pointer after a failed Get. The status is still 0 at this
        // point, so the check after the loop reports it too.
        if (!point) break;
        numbers.push_back(point->theNumber);
        EXPECT_GE(reference.Unget(point), 0);
        EXPECT_GE(zone->UngetPoint(reference), 0);
        r = zone->GetNextPoint(reference);
    }
    EXPECT_EQ(r, OdERR_END_OF_SET);
    EXPECT_EQ(numbers, (std::vector<int>{4, 5, 6, 4}));
    EXPECT_GE(zones.Unget(zone), 0);
}

// Another process opens the run the first one wrote and walks the same outlines.
TEST_F(PointIteration, AnotherProcessWalksTheStoredOutlines) {
    ASSERT_NO_FATAL_FAILURE(StoreObjects({7, 8, 9}));
    // Closed before the fork, so that the child does not inherit an open run and has to open it
    // from storage itself.
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    // The child's results travel through a file, because test expectations recorded in the child's
    // memory are not seen by the parent.
    const std::string report = (dir / "walks.txt").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OdBase* childBase = nullptr;
        // The exit codes 10, 11 and 12 tell the parent which step failed: opening the run, getting
        // the zone or getting the line. _exit keeps the child from running the rest of the test
        // program or its cleanup.
        if (root->GetBase(OdString(""), OdString(kDatabase), 1, childBase, 0, nullptr) <= 0)
            _exit(10);
        std::ofstream out(report);
        FContourZoneAllSet zones(childBase);
        FContourZone* zone = nullptr;
        if (zones.Get(zone, 0, OdSTART) != 0 || !zone) _exit(11);
        FElevationLineAllSet lines(childBase);
        FElevationLine* line = nullptr;
        if (lines.Get(line, 0, OdSTART) != 0 || !line) _exit(12);
        for (FPolylineObject* object : {static_cast<FPolylineObject*>(zone),
                                        static_cast<FPolylineObject*>(line)}) {
            int end = 0;
            FPoint* last = nullptr;
            for (int number : Walk(*object, end, last)) out << number << " ";
            out << end << "\n";
        }
        // Closing writes out the buffered text. _exit runs no destructors, so without this line
        // the report could be incomplete.
        out.close();
        _exit(0);
    }
    int status = 0;
    // The report may be read only once the child has ended, so the wait comes first. The exit code
    // is meaningful only after WIFEXITED has confirmed a normal exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(report);
    std::stringstream walks;
    walks << in.rdbuf();
    // Each line holds the point numbers followed by the status that ended the walk, -2005 for
    // both. The closed zone repeats 7 at its end, and the open line stops after 9.
    EXPECT_EQ(walks.str(), "7 8 9 7 -2005\n7 8 9 -2005\n");
}

// A point set that holds something other than a point (a damaged or foreign run): the walk hands
// the set's error back unchanged, with no point, and does not go on by itself.
TEST_F(PointIteration, AnElementThatIsNoPointEndsTheWalkWithTheSetsError) {
    ASSERT_NO_FATAL_FAILURE(OpenNewRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    auto* zone = new FContourZone();
    ASSERT_EQ(zone->Assign(base), 0);
    auto* point = new FPoint(1.0f, 2.0f, 3.0f, 1);
    ASSERT_EQ(point->Assign(base), 0);
    ASSERT_EQ(zone->thePoints.Append(point, 1), 0);
    // A road portion can be assigned and appended like a point, but it is not one. Its null
    // pointers do not matter, as only its class counts here.
    auto* stranger = new FRoadPortion(nullptr, nullptr);
    ASSERT_EQ(stranger->Assign(base), 0);
    ASSERT_EQ(zone->thePoints.Append(stranger, 1), 0);
    ASSERT_EQ(zone->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    for (OdObject* object : std::initializer_list<OdObject*>{stranger, point, zone})
        object->Forget();
    // Opening the run again makes the set load its elements anew, so the wrong class is met when
    // the element is fetched.
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_NO_FATAL_FAILURE(OpenRun());

    FContourZoneAllSet zones(base);
    FContourZone* read = nullptr;
    ASSERT_EQ(zones.Get(read, 0, OdSTART), 0);
    FPoint* first = nullptr;
    ASSERT_EQ(read->GetFirstPoint(first), 0);
    EXPECT_EQ(first->theNumber, 1);
    EXPECT_GE(read->UngetPoint(first), 0);
    // Starts with the first point so that the null expected after the failure must have been
    // written by the call.
    FPoint* next = first;
    // The status must differ from the end of the set: a caller can then tell a broken outline from
    // one that is finished, and a closed outline does not go back to its first point.
    EXPECT_EQ(read->GetNextPoint(next), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(next, nullptr);
    EXPECT_GE(zones.Unget(read), 0);
}

// ---- barriers on structures ------------------------------------------------------------------

// A roadway R with points R1 and R2, its image roadway with image points of R1 and R2, and a
// barrier whose first point B1 is on a structure and shields the portion (R, R1) only.
class StructureBarrier : public RunKernelTest {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely on
    // all objects being there.
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        roadway = Made(new FRoadway());
        for (FRoadPoint*& point : roadPoints) {
            point = Made(new FRoadPoint());
            ASSERT_EQ(roadway->thePoints.Append(point, 1), 0);
        }
        barrier = Made(new FBarrier());
        start = Made(new FBarrierPoint());
        start->theOnStructure = 1;
        ASSERT_EQ(barrier->thePoints.Append(start, 1), 0);
        // The portion names its segment by roadway and start point. It is appended to the list of
        // the barrier's first point and then given up, so it is not in the made list and is stored
        // with its owner.
        auto* portion = new FRoadPortion(roadway, roadPoints[0]);
        ASSERT_EQ(portion->Assign(base), 0);
        ASSERT_EQ(start->theShieldedPortions.Append(portion, 1), 0);
        portion->Forget();
        image = Made(new FImageRoadway());
        for (int i = 0; i < 2; ++i) {
            imagePoints[i] = Made(new FImageRoadPoint());
            // This link is how an image segment is traced back to the real one: image point i
            // stands for road point i, so imagePoints[0] leads to the listed R1.
            imagePoints[i]->theRoadPoint = roadPoints[i];
            ASSERT_EQ(image->thePoints.Append(imagePoints[i], 1), 0);
        }
        // Stored after all sets and links are complete, so that what is written already contains
        // them, and within the transaction begun above.
        for (OdObject* object : made) ASSERT_EQ(object->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
    }
    void TearDown() override {
        // The segment is a member and outlives this function, so its pointers are cleared before
        // the objects behind them are released.
        source.theOwner = nullptr;
        source.theStart = nullptr;
        for (OdObject* object : made) object->Forget();
        RunKernelTest::TearDown();
    }

    template <class T>
    T* Made(T* object) {
        // EXPECT because this function returns a value. The object enters the made list in any
        // case and is released by TearDown.
        EXPECT_EQ(object->Assign(base), 0);
        made.push_back(object);
        return object;
    }

    // Asks the barrier whether its segment beginning at start acts on the source given by owner
    // and start point. Both fields are overwritten each time, so one segment serves for all
    // queries.
    int Status(FObject* owner, FPoint* sourceStart) {
        source.theOwner = owner;
        source.theStart = sourceStart;
        return barrier->ShieldingStatus(start, &source);
    }

    std::vector<OdObject*> made;
    FRoadway* roadway = nullptr;
    // Index 0 is the point whose segment is listed as shielded, index 1 the one that is not. The
    // image points use the same indexes.
    FRoadPoint* roadPoints[2] = {};
    FBarrier* barrier = nullptr;
    FBarrierPoint* start = nullptr;
    FImageRoadway* image = nullptr;
    FImageRoadPoint* imagePoints[2] = {};
    FSegment source;
};

TEST_F(StructureBarrier, ShieldsOnlyTheListedSegments) {
    // Neither a roadway nor an image roadway, so the list does not apply to it: with the unlisted
    // R2 as start the barrier still acts.
    FContourZone other;
    const struct {
        const char* what;
        FObject* owner;
        FPoint* sourceStart;
        int onStructure;
        int expected;
    } cases[] = {
        {"listed roadway segment", roadway, roadPoints[0], 1, FShieldingActs},
        {"other roadway segment", roadway, roadPoints[1], 1, FShieldingNotForRoadway},
        {"image of the listed segment", image, imagePoints[0], 1, FShieldingActs},
        {"image of another segment", image, imagePoints[1], 1, FShieldingNotForImageRoadway},
        {"another owner", &other, roadPoints[1], 1, FShieldingActs},
        {"not on structure, roadway", roadway, roadPoints[1], 0, FShieldingActs},
        {"not on structure, image", image, imagePoints[1], 0, FShieldingActs},
        {"flag 2 is no structure", roadway, roadPoints[1], 2, FShieldingActs},
    };
    // The list is consulted when the flag is exactly 1. It holds (R, R1), so R2 is refused with a
    // status for roadways, and the image of R2 with a status for image roadways; with the flag 0
    // or 2 the same sources are accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start->theOnStructure = static_cast<int16_t>(c.onStructure);
        EXPECT_EQ(Status(c.owner, c.sourceStart), c.expected);
    }
    // The last row left the flag at 2, with which the list is not consulted. With 1 restored, the
    // null source alone must be enough for the barrier to act.
    start->theOnStructure = 1;
    EXPECT_EQ(barrier->ShieldingStatus(start, nullptr), FShieldingActs);
    // A start point without a shielded list (not a barrier point) shields nothing.
    FRoadPoint notABarrierPoint;
    // A road point has the structure flag but no list. The source is the segment that the
    // barrier's real point shields, so the refusal comes from the start point, and it is set
    // directly because Status would use the fixture's own start point.
    notABarrierPoint.theOnStructure = 1;
    source.theOwner = roadway;
    source.theStart = roadPoints[0];
    EXPECT_EQ(barrier->ShieldingStatus(&notABarrierPoint, &source), FShieldingNotForRoadway);
}

TEST_F(StructureBarrier, AnEmptyListShieldsNothing) {
    // The flag is still 1 from SetUp, and the two sources are the ones accepted while the portion
    // was listed. Emptying the list is the only change, so an empty list means none and not all.
    ASSERT_EQ(start->theShieldedPortions.Clear(), 0);
    EXPECT_EQ(Status(roadway, roadPoints[0]), FShieldingNotForRoadway);
    EXPECT_EQ(Status(image, imagePoints[0]), FShieldingNotForImageRoadway);
}

// A portion without its roadway names no roadway segment; an image source still matches by the
// road point alone.
TEST_F(StructureBarrier, APortionNeedsBothPointersForARoadwaySource) {
    // Removes the complete portion from SetUp; otherwise it would match the roadway source and
    // hide the effect of the incomplete one.
    ASSERT_EQ(start->theShieldedPortions.Clear(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    auto* portion = new FRoadPortion(nullptr, roadPoints[0]);
    ASSERT_EQ(portion->Assign(base), 0);
    ASSERT_EQ(start->theShieldedPortions.Append(portion, 1), 0);
    ASSERT_EQ(portion->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    portion->Forget();
    // The portion's start point R1 is right, but its roadway is null and does not equal R, so the
    // match fails. The image query below compares just the road point behind the image point and
    // succeeds.
    EXPECT_EQ(Status(roadway, roadPoints[0]), FShieldingNotForRoadway);
    EXPECT_EQ(Status(image, imagePoints[0]), FShieldingActs);
}

}  // namespace

namespace {

// An element of the list that cannot be had as a portion (here an object of another class) is
// reported and the walk goes on with the next.
TEST_F(StructureBarrier, AnUnreadablePortionIsReportedAndSkipped) {
    ASSERT_EQ(start->theShieldedPortions.Clear(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    // Placed before the valid portion on purpose: the barrier can give the right answer only by
    // getting past this element.
    auto* stranger = new FPoint();
    ASSERT_EQ(stranger->Assign(base), 0);
    ASSERT_EQ(start->theShieldedPortions.Append(stranger, 1), 0);
    auto* listed = new FRoadPortion(roadway, roadPoints[0]);
    ASSERT_EQ(listed->Assign(base), 0);
    ASSERT_EQ(start->theShieldedPortions.Append(listed, 1), 0);
    // Storing the barrier point takes the changed list and its two new elements along, so neither
    // is stored by itself.
    ASSERT_EQ(start->Store(OdDEEP), 0);
    ASSERT_EQ(base->CommitTransaction(), 0);
    listed->Forget();
    stranger->Forget();

    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    // The first element fails and is reported, the second is (R, R1) and matches. The failure
    // therefore does not change the answer; it only leaves one entry.
    EXPECT_EQ(Status(roadway, roadPoints[0]), FShieldingActs);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].status, OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/calcsnd");
    // Starting from an empty record shows that the second query reports the element again: one
    // entry for each walk that passes it.
    reporter.Clear();
    // Image point 1 stands for R2, which is not listed, so the walk reaches the end of the list. A
    // failed element counts neither as a match nor as an error of the whole query.
    EXPECT_EQ(Status(image, imagePoints[1]), FShieldingNotForImageRoadway);
    EXPECT_EQ(reporter.Entries().size(), 1u);
}

}  // namespace
