// The input view's DXF commands on real runs with DXF polylines: chains of selected segments
// turned into new objects (the import module's chain check, ordering and point coincidence stood
// in for by doubles installed in the seam table), the enablers, and the import's filter flags.
#include "iobjedit_fixture.h"

#include <algorithm>
#include <cmath>

using namespace iobjedit_test;

namespace {

using PlaceList = std::vector<std::array<float, 3>>;

// Two point references coincide: the same reference, or x, y and z within |b| * 1e-7 + 1e-7.
bool Coincide(FPointOnDemand* a, FPointOnDemand* b) {
    // Equal references need no loading, so this holds even when the point could not be read.
    if (*a == *b) return true;
    FPoint* p = nullptr;
    FPoint* q = nullptr;
    if (a->Get(p) != 0) return false;
    if (b->Get(q) != 0) {
        // The first point is already loaded at this stage and has to be given back on this way out
        // too.
        a->Unget(p);
        return false;
    }
    // The tolerance grows with the second value: for 100 it is about 0.0000101. The constant part
    // still allows a small difference where that value is 0.
    auto near = [](float x, float y) { return std::fabs(x - y) <= std::fabs(y) * 1e-7 + 1e-7; };
    const bool same = near(p->GetX(), q->GetX()) && near(p->GetY(), q->GetY()) && near(p->GetZ(), q->GetZ());
    a->Unget(p);
    b->Unget(q);
    return same;
}

// Tries all four pairings of ends, because a segment may be drawn in either direction: (b,a) and
// (c,b) meet with the first point of one and the second of the other.
bool ShareEnd(FScreenEntity* s, FScreenEntity* t) {
    return Coincide(s->GetFirstPoint(), t->GetFirstPoint()) || Coincide(s->GetFirstPoint(), t->GetSecondPoint()) ||
           Coincide(s->GetSecondPoint(), t->GetFirstPoint()) || Coincide(s->GetSecondPoint(), t->GetSecondPoint());
}

// The chain check of the import module as a double: only DXF segments, put in chain order from a
// free end (from the first selected one for a loop); false when they do not join.
bool OrderChain(FInputObjectView*, FScreenEntityList* list) {
    // Works on a copy, so that a refused chain leaves the caller's list in its old order.
    std::vector<FScreenEntity*> rest(list->begin(), list->end());
    for (FScreenEntity* e : rest)
        if (e->GetEntityType() != kEntityDXF) return false;
    // An empty selection passes as a chain, which leaves it to the view to tell the user that
    // nothing is selected.
    if (rest.empty()) return true;
    auto start = std::find_if(rest.begin(), rest.end(), [&](FScreenEntity* e) {
        int neighbours = 0;
        for (FScreenEntity* other : rest) neighbours += other != e && ShareEnd(e, other) ? 1 : 0;
        // A segment in the middle of a chain touches two others, an end piece one and a lone
        // segment none, so fewer than two marks a free end.
        return neighbours < 2;
    });
    // In a loop each segment has two neighbours and the search finds no free end.
    if (start == rest.end()) start = rest.begin();
    std::vector<FScreenEntity*> chain{*start};
    rest.erase(start);
    while (!rest.empty()) {
        // Looks for a segment touching the last one placed. Selected as 5, 1, 3 in the first test,
        // segment 5 is a free end, 1 does not touch it, 3 does, and 1 then follows: 5, 3, 1.
        auto next = std::find_if(rest.begin(), rest.end(), [&](FScreenEntity* e) { return ShareEnd(chain.back(), e); });
        if (next == rest.end()) return false;
        chain.push_back(*next);
        rest.erase(next);
    }
    // Reached when all segments are placed; the same entities go back into the list in chain
    // order.
    list->Flush();
    for (FScreenEntity* e : chain) list->AddAtBack(e);
    return true;
}

class DxfTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        // The base set-up runs first and the doubles go in after it, so each test starts with both
        // in place.
        InputImportFunctions().convertDXFSegments = OrderChain;
        InputImportFunctions().pointsCoincide = Coincide;
    }
    // Stores the segments (point numbers 1, 2 for the first, 3, 4 for the second ...).
    void StoreSegments(const std::vector<std::pair<XYZ, XYZ>>& segments) {
        int16_t number = 1;
        for (const auto& [a, b] : segments) {
            ASSERT_EQ(StoreDxfSegment(Base(), a, b, number), 0);
            // Each segment uses up two point numbers, so the third one starts at 5. SelectDxf
            // finds segments by these first numbers.
            number += 2;
        }
    }
    // Selects the DXF segments whose first points have these numbers, in that order.
    static void SelectDxf(EditView& view, std::initializer_list<int> firstNumbers) {
        // Adds to what is already selected; a test that wants a fresh selection must flush the old
        // one first.
        for (int number : firstNumbers) Select(view, {Segment(view, "DXF", number)});
    }
    // The points of the only object of an extent (empty when it has none or several).
    template <class AllSet, class Object>
    std::vector<StoredPoint> OnlyObject(AllSet* extent) {
        if (CountOf(extent) != 1) return {};
        Object* object = nullptr;
        if (extent->Get(object, 0, OdSTART, nullptr, nullptr) != 0 || object == nullptr) return {};
        // The points are copied out while the object is still held, since it is released before
        // the caller sees them.
        auto points = PointsOf(object);
        extent->Unget(object);
        return points;
    }
};

// The corners of a square, each with its own height, so that a lost or exchanged z shows up as
// well as a wrong order.
constexpr XYZ a{0, 0, 0}, b{100, 0, 1}, c{100, 100, 2}, d{0, 100, 3};

TEST_F(DxfTest, ThreeSegmentsInAnyOrderBecomeABarrierOfNewPoints) {
    // The segments run in mixed directions and are selected out of order, so the conversion has to
    // sort out both.
    StoreSegments({{b, a}, {c, b}, {c, d}});
    EditView* view = OpenView();
    SelectDxf(*view, {5, 1, 3});
    EXPECT_TRUE(Enabled(*view, kCmConvertDXFToBarrier));
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToBarrier));
    const auto points = OnlyObject<FBarrierAllSet, FBarrier>(Run()->Barriers());
    const PlaceList places = Places(points);
    const PlaceList forward{{0, 0, 0}, {100, 0, 1}, {100, 100, 2}, {0, 100, 3}};
    const PlaceList backward(forward.rbegin(), forward.rend());
    // Either end of the chain may come first, so both directions are accepted; any other order
    // fails.
    EXPECT_TRUE(places == forward || places == backward) << places.size() << " points";
    // New barrier points, numbered by the barrier counter; the DXF polylines stay.
    std::vector<int> numbers = Numbers(points);
    // Sorting brings equal numbers next to each other, where adjacent_find can see them.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(CountOf(Run()->DXFPolylines()), 3);
    EXPECT_TRUE(view->GetSelection()->IsEmpty());
    EXPECT_EQ(recorder->Count(vnObjectAdded), 1);
    EXPECT_TRUE(Enabled(*view, kCmEditUndo));
    EXPECT_TRUE(view->DispatchCommand(kCmEditUndo));
    EXPECT_EQ(CountOf(Run()->Barriers()), 0);
}

TEST_F(DxfTest, ALoopMakesAZoneWithoutTheClosingPointAndATerrainLineWithIt) {
    StoreSegments({{a, b}, {b, c}, {c, d}, {d, a}});
    EditView* view = OpenView();
    SelectDxf(*view, {1, 3, 5, 7});
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToGroundZone));
    // The loop returns to its start, but a zone is closed by its type, so the repeated first
    // corner is dropped and four points remain.
    EXPECT_EQ(Places(OnlyObject<FGroundZoneAllSet, FGroundZone>(Run()->GroundZones())),
              (PlaceList{{0, 0, 0}, {100, 0, 1}, {100, 100, 2}, {0, 100, 3}}));

    // A conversion empties the selection and keeps the DXF segments, so the same four can be
    // selected again.
    SelectDxf(*view, {1, 3, 5, 7});
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToTerrainLine));
    // A terrain line is open, so the first corner must be stored again as a fifth point to close
    // the loop.
    EXPECT_EQ(Places(OnlyObject<FElevationLineAllSet, FElevationLine>(Run()->TerrainLines())),
              (PlaceList{{0, 0, 0}, {100, 0, 1}, {100, 100, 2}, {0, 100, 3}, {0, 0, 0}}));
}

TEST_F(DxfTest, OneSegmentMakesNoZoneAndAReceiverTakesTheChainsFirstPoint) {
    StoreSegments({{a, b}, {b, c}});
    EditView* view = OpenView();
    SelectDxf(*view, {1});
    // A single segment yields two points, too few to enclose an area.
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToTreeZone));
    EXPECT_EQ(CountOf(Run()->TreeZones()), 0) << "discarded unstored";
    EXPECT_EQ(recorder->Count(vnObjectAdded), 0);

    view->GetSelection()->Flush();
    SelectDxf(*view, {1, 3});
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToReceiver));
    // Segment 1 is the free end selected first, so the chain begins at its outer corner and the
    // receiver stands there.
    EXPECT_EQ(Places(OnlyObject<FReceiverAllSet, FReceiver>(Run()->Receivers())), (PlaceList{{0, 0, 0}}));

    view->GetSelection()->Flush();
    SelectDxf(*view, {3});
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToRoadway));
    EXPECT_EQ(Places(OnlyObject<FRoadwayAllSet, FRoadway>(Run()->Roadways())),
              (PlaceList{{100, 0, 1}, {100, 100, 2}}));
}

TEST_F(DxfTest, NothingSelectedOrNotAChain) {
    StoreSegments({{a, b}, {c, d}});
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 50, 0}, {50, 50, 0}}, 8.0f), 0);
    EditView* view = OpenView();
    // The chain check accepts an empty selection: the view's own message.
    script->AnswerMessageBoxes({uiframe::IDOK});
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToBarrier));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes().back().caption, kCaptionDxfConversion);
    EXPECT_EQ(script->MessageBoxes().back().text, "No objects selected.");
    // Segments that do not join, or a barrier among them: no object.
    SelectDxf(*view, {1, 3});
    // The two segments share no corner, so the chain check finds no follower for the first and
    // refuses.
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToBarrier));
    // The barrier segment joins the two already selected, and its entity type alone is enough to
    // refuse the list.
    Select(*view, {Segment(*view, "B1", 1)});
    EXPECT_TRUE(view->DispatchCommand(kCmConvertDXFToRoadway));
    // The one barrier counted is B1, stored at the start.
    EXPECT_EQ(CountOf(Run()->Barriers()), 1);
    EXPECT_EQ(CountOf(Run()->Roadways()), 0);
    EXPECT_FALSE(Enabled(*view, kCmEditUndo));
}

TEST_F(DxfTest, ADxfPolylineTakesNoNewPointAndStaysWhole) {
    ASSERT_EQ(StoreDxfPolyline(Base(), {a, b, c}, 1), 0);
    EditView* view = OpenView();
    struct Case {
        uint32_t command;
        bool told;  // 25629 for the point commands; Divide ends silently
    };
    for (const Case& c : {Case{kCmAddPointInSegment, true}, Case{kCmSubdivideSegment, true}, Case{kCmDivideObject, false}}) {
        SCOPED_TRACE(c.command);
        view->GetSelection()->Flush();
        // The polyline's points are numbered from 1, so number 2 picks its second segment, from b
        // to c.
        SelectDxf(*view, {2});
        // The script keeps the boxes of earlier rounds, so each round compares with the count
        // before its command.
        const std::size_t boxes = script->MessageBoxes().size();
        if (c.told) script->AnswerMessageBoxes({uiframe::IDOK});
        EXPECT_TRUE(view->DispatchCommand(c.command));
        ASSERT_EQ(script->MessageBoxes().size(), boxes + (c.told ? 1 : 0));
        if (c.told) {
            EXPECT_EQ(script->MessageBoxes().back().text, ProgramString(kMsgCannotAddPoint));
        }
        EXPECT_EQ(view->GetSelection()->Count(), 1u) << "nothing changed, the selection neither";
    }
    EXPECT_EQ(CountOf(Run()->DXFPolylines()), 1);
    EXPECT_FALSE(Enabled(*view, kCmEditUndo));
}

TEST_F(DxfTest, CommandsAreGreyedWithoutDxfPolylinesOrSelection) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {50, 0, 0}}, 8.0f), 0);
    EditView* view = OpenView();
    EXPECT_FALSE(Enabled(*view, kCmFindDXFPath));
    Select(*view, {Segment(*view, "B1", 1)});
    EXPECT_FALSE(Enabled(*view, kCmConvertDXFToBarrier)) << "no DXF polyline in the run";
    EXPECT_TRUE(Enabled(*view, kCmImportDXF));

    // The segment goes straight into the run while the view is open, and the enablers must notice
    // it without a refresh.
    ASSERT_EQ(StoreDxfSegment(Base(), a, b, 1), 0);
    EXPECT_TRUE(Enabled(*view, kCmFindDXFPath));
    // Relies on the conversion commands having consecutive ids. The barrier segment is still
    // selected, which shows that the enablers ask for a selection and a DXF polyline in the run,
    // not for a selected DXF segment.
    for (uint32_t id = kCmConvertDXFToBarrier; id <= kCmConvertDXFToTreeZone; ++id) EXPECT_TRUE(Enabled(*view, id)) << id;
    view->GetSelection()->Flush();
    EXPECT_FALSE(Enabled(*view, kCmConvertDXFToTreeZone)) << "nothing selected";
    // Find DXF Path goes to the import module.
    int paths = 0;
    InputImportFunctions().findDXFPath = [&](FInputObjectView* v) { paths += v == view ? 1 : 0; };
    EXPECT_TRUE(view->DispatchCommand(kCmFindDXFPath));
    EXPECT_EQ(paths, 1);
}

TEST_F(DxfTest, ImportSetsTheFilterAndTheViewsFlags) {
    EditView* view = OpenView();
    struct Case {
        bool succeeds;
        bool background;
    };
    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.succeeds) + " " + std::to_string(c.background));
        // The same view serves all three cases, so both flags are cleared to keep one case from
        // passing on the result of another.
        view->viewFilter.SetFlag(FViewFilter::kDXFBackground, false);
        view->viewFilter.SetFlag(FViewFilter::kDXFObjects, false);
        int imports = 0;
        // The double reports the case's choice through the background pointer and its success
        // through the return value.
        InputImportFunctions().importDXFFile = [&](FInputObjectView* v, bool* background, FTGData*) {
            ++imports;
            EXPECT_EQ(Run()->SuspensionCount(), 1) << "editing suspended during the import";
            *background = c.background;
            return c.succeeds && v == view;
        };
        EXPECT_TRUE(view->DispatchCommand(kCmImportDXF));
        EXPECT_EQ(imports, 1);
        // The suspension must be lifted after a failed import as well, or editing would stay
        // blocked.
        EXPECT_EQ(Run()->SuspensionCount(), 0);
        if (c.succeeds) {
            EXPECT_EQ(view->viewFilter.ShowDXFBackground(), c.background);
            // The two flags are opposites: an import shown as background is not shown as objects,
            // and the other way round.
            EXPECT_EQ(view->viewFilter.ShowDXFObjects(), !c.background);
            EXPECT_TRUE(view->DXFImported());
            EXPECT_EQ(view->DXFImportedAsObjects(), !c.background);
        } else {
            // The failing case also sets background to true, so this shows that the choice is
            // ignored unless the import succeeds.
            EXPECT_FALSE(view->viewFilter.ShowDXFBackground());
            EXPECT_FALSE(view->viewFilter.ShowDXFObjects());
        }
    }
}

}  // namespace
