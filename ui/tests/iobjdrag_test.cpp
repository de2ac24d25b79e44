// Dragging points in the input view and the drag records under it: which points move, their fixed
// neighbours, the drop in the view's edit transaction, the cancel, a failed store, Undo.
#include "iobjview_fixture.h"

#include <ui/dragrec.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace iobjview_test {
namespace {

// Drives an input view with simulated mouse events and compares the points the run holds
// afterwards with the displacement the pointer made, then works the drag list directly without the
// mouse. Each test opens its view on the same barrier and closed ground zone. A mouse test selects
// by clicking, presses and moves with Ctrl held, releases, and reads the stored points back.
// Expected positions come from converting the same device positions to world coordinates, so no
// scale is assumed. The store function put in through SetDragPointStore lives outside the view, so
// a test that replaces it must put null back.
constexpr unsigned kCtrl = uiframe::MK_CONTROL;

class PointDrag : public InputViewTest {
protected:
    // B1 (0,0) (100,0) (100,100) and the ground zone G1, closed, (200,0) (300,0) (300,100) (250,150)
    // (200,100).
    TestInputView* OpenRunView() {
        // Both objects are stored before the view opens, so a test can click on their segments at
        // once without refreshing the view.
        EXPECT_EQ(StoreBarrier(Run()->GetBase(), "B1", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, 10.0f), 0);
        // The extra parentheses keep the comma between the two template arguments from splitting
        // the macro's arguments.
        EXPECT_EQ((StorePolyline<FGroundZone, FNamedPoint>(
                      Run()->GetBase(), "G1",
                      {{200, 0, 0}, {300, 0, 0}, {300, 100, 0}, {250, 150, 0}, {200, 100, 0}})),
                  0);
        return OpenView();
    }
    // A click that selects (Shift adds to the selection).
    static void Select(TestInputView& view, std::pair<int, int> at, unsigned modifiers = 0) {
        Click(view, at, modifiers);
        // Lets the double-click time run out, so that the press that follows is not paired with
        // this click.
        uit::AdvanceTimers(kDoubleClickMs);
    }
    // Ctrl + press at from, moves with Ctrl to to, release (with or without Ctrl).
    static void Drag(TestInputView& view, std::pair<int, int> from, std::pair<int, int> to,
                     bool ctrlAtRelease = true) {
        uit::MouseDown(view, TPoint{from.first, from.second}, 1, kCtrl);
        // The pointer stops halfway first, so the view gets two moves before the release. The drop
        // must match the whole way from press to release, not the last step.
        uit::MouseMove(view, TPoint{(from.first + to.first) / 2, (from.second + to.second) / 2}, kCtrl);
        uit::MouseMove(view, TPoint{to.first, to.second}, kCtrl);
        // Passing false takes Ctrl from the button-up alone; both moves before it still carry the
        // key. That separates a refused drop from a drag cancelled on the way.
        uit::MouseUp(view, TPoint{to.first, to.second}, 1, ctrlAtRelease ? kCtrl : 0);
    }
    // The world vector of a device displacement.
    static std::array<float, 2> Vector(TestInputView& view, std::pair<int, int> from, std::pair<int, int> to) {
        // Subtracting two converted positions cancels the view's origin and leaves its scale and
        // axis directions, so the result can be added straight to stored coordinates.
        const auto a = WorldAt(view, from), b = WorldAt(view, to);
        return {b[0] - a[0], b[1] - a[1]};
    }
    // The entity of the object named by its first point's position in the view's data.
    static FScreenEntity* EntityStartingAt(TestInputView& view, float x, float y) {
        for (FScreenEntity* entity : *view.GetDrawingData()->GetEntities()) {
            FPoint* point = nullptr;
            // A point that cannot be loaded skips the entity, and no Unget is due because Get
            // handed nothing over.
            if (entity->GetFirstPoint() == nullptr || entity->GetFirstPoint()->Get(point) != 0) continue;
            // Exact comparison works here because the tests look for whole coordinates just as
            // they were stored.
            const bool here = point->GetX() == x && point->GetY() == y;
            // Given back before the result is used, so a match and a miss both release the point.
            entity->GetFirstPoint()->Unget(point);
            if (here) return entity;
        }
        return nullptr;
    }
};

TEST_F(PointDrag, NearAVertexOnlyThatVertexMoves) {
    TestInputView* view = OpenRunView();
    RecordingView recorder(*Run());
    // The middle of the first barrier segment, well away from both vertices, so the click picks
    // the segment from (0,0) to (100,0).
    Select(*view, Device(*view, 50, 0));
    ASSERT_EQ(view->GetSelection()->Count(), 1u);
    const auto vertex = Device(*view, 100, 0);
    // Pressing slightly beside the vertex must still take hold of it. The displacement is counted
    // from the press, not from the vertex: here 32 device units across and -21 down, although the
    // target is 30 and -20 from the vertex.
    const std::pair<int, int> from{vertex.first - 2, vertex.second + 1};
    const std::pair<int, int> to{vertex.first + 30, vertex.second - 20};
    const auto move = Vector(*view, from, to);
    Drag(*view, from, to);
    EXPECT_EQ(view->MouseMode(), kMouseNone);
    const std::vector<Points> stored = Stored<FBarrierAllSet>(*Run());
    ASSERT_EQ(stored.size(), 1u);
    // The unselected second segment also uses the middle vertex, so its near end follows while its
    // far end at (100,100) stays.
    ExpectPoints(stored[0], {{0, 0, 0}, {100 + move[0], move[1], 0}, {100, 100, 0}});
    // One drop gives one notification with id 25; the cancelled and failed drags further down
    // expect none.
    EXPECT_EQ(recorder.Count(25), 1);
    ASSERT_EQ(view->GetSelection()->Count(), 1u) << "the same segment is selected again";
    FPoint* first = nullptr;
    ASSERT_EQ(view->GetSelection()->Front()->GetFirstPoint()->Get(first), 0);
    // A first point at x 0 tells the first segment from the second, which begins at the moved
    // vertex.
    EXPECT_EQ(first->GetX(), 0.0f);
    view->GetSelection()->Front()->GetFirstPoint()->Unget(first);
    EXPECT_EQ(Run()->TransactionOwner(), view) << "the drop is the view's edit";
}

TEST_F(PointDrag, MidSegmentMovesEverySelectedSegment) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 50, 0));
    Select(*view, Device(*view, 100, 50), uiframe::MK_SHIFT);
    ASSERT_EQ(view->GetSelection()->Count(), 2u);
    const auto from = Device(*view, 50, 0);
    const std::pair<int, int> to{from.first + 40, from.second + 25};
    const auto move = Vector(*view, from, to);
    Drag(*view, from, to);
    const std::vector<Points> stored = Stored<FBarrierAllSet>(*Run());
    ASSERT_EQ(stored.size(), 1u);
    // The corner at (100,0) belongs to both selected segments but must shift once: its x becomes
    // 100 + move[0], not 100 + 2 * move[0].
    ExpectPoints(stored[0], {{move[0], move[1], 0},
                             {100 + move[0], move[1], 0},
                             {100 + move[0], 100 + move[1], 0}});
    EXPECT_EQ(view->GetSelection()->Count(), 2u);
    Picture(*view, "input-view-dragged");
}

// The first vertex of a closed outline of five points: the second and the fifth stay and anchor
// the drag lines; only the first moves.
TEST_F(PointDrag, FirstVertexOfAClosedZoneKeepsBothNeighbours) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 250, 0));
    const auto vertex = Device(*view, 200, 0);
    // The button stays down while the drag list is examined, since the list describes a drag in
    // progress.
    uit::MouseDown(*view, TPoint{vertex.first + 1, vertex.second}, 1, kCtrl);
    ASSERT_EQ(view->MouseMode(), kMouseDragPoints);
    FDragList* list = view->GetDragList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    const FDragItem& item = *list->Items()[0];
    EXPECT_TRUE(item.IsClosed());
    EXPECT_EQ(item.PointCount(), 5);
    std::vector<std::pair<int, bool>> indexes;
    for (const FDragPoint* point : item.PointsByIndex()) indexes.push_back({point->GetIndex(), point->IsFixed()});
    // Indexes are kept unwrapped: -1 stands for the fifth point, index 4, and sorts before the
    // dragged vertex 0. The two fixed entries are the neighbours to which the drag lines run.
    EXPECT_EQ(indexes, (std::vector<std::pair<int, bool>>{{-1, true}, {0, false}, {1, true}}));
    const std::pair<int, int> to{vertex.first - 20, vertex.second - 20};
    const auto move = Vector(*view, vertex, to);
    uit::MouseMove(*view, TPoint{to.first, to.second}, kCtrl);
    uit::MouseUp(*view, TPoint{to.first, to.second}, 1, kCtrl);
    const std::vector<Points> stored = Stored<FGroundZoneAllSet>(*Run());
    ASSERT_EQ(stored.size(), 1u);
    // The press was one device unit right of the vertex while move is counted from the vertex
    // itself, so x may differ by the world width of one unit. The tolerance of 1.2 allows for
    // that.
    EXPECT_NEAR(stored[0][0][0], 200 + move[0], 1.2f);
    ExpectPoints({stored[0].begin() + 1, stored[0].end()},
                 {{300, 0, 0}, {300, 100, 0}, {250, 150, 0}, {200, 100, 0}});
}

TEST_F(PointDrag, ReleasingCtrlCancelsTheDrag) {
    TestInputView* view = OpenRunView();
    RecordingView recorder(*Run());
    Select(*view, Device(*view, 50, 0));
    const auto from = Device(*view, 50, 0);
    uit::MouseDown(*view, TPoint{from.first, from.second}, 1, kCtrl);
    uit::MouseMove(*view, TPoint{from.first + 30, from.second}, kCtrl);
    // The first move without Ctrl cancels the drag while the button is still down.
    uit::MouseMove(*view, TPoint{from.first + 40, from.second}, 0);
    EXPECT_EQ(view->MouseMode(), kMouseDragCancelled);
    EXPECT_EQ(view->DragState(), kDragIdle);
    // Ctrl is held again at the release, which must not revive the cancelled drag. Until this
    // button-up the mouse mode stays at cancelled, although the drag state is already idle.
    uit::MouseUp(*view, TPoint{from.first + 40, from.second}, 1, kCtrl);
    EXPECT_EQ(view->MouseMode(), kMouseNone) << "the button-up is swallowed";
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    EXPECT_EQ(recorder.Count(25), 0);
    EXPECT_EQ(view->GetSelection()->Count(), 1u);
}

TEST_F(PointDrag, ReleaseWithoutCtrlMovesNothing) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 50, 0));
    const auto from = Device(*view, 50, 0);
    Drag(*view, from, {from.first + 30, from.second + 30}, false);
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    // The view takes the edit transaction for a real drop; a refused one must leave the run
    // without an owner.
    EXPECT_EQ(Run()->TransactionOwner(), nullptr);
}

TEST_F(PointDrag, APressOffTheSelectionStartsNothing) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 50, 0));
    // This place lies on the zone's first edge, which is drawn but not selected; the selection
    // holds a barrier segment.
    const auto zone = Device(*view, 250, 0);
    uit::MouseDown(*view, TPoint{zone.first, zone.second}, 1, kCtrl);
    EXPECT_NE(view->MouseMode(), kMouseDragPoints);
    uit::MouseUp(*view, TPoint{zone.first, zone.second}, 1, kCtrl);
}

// A store that fails during the drop is reported and stops the move; nothing is announced as
// moved and the views show what the run holds.
TEST_F(PointDrag, AFailedStoreIsReportedAndNotAnnounced) {
    TestInputView* view = OpenRunView();
    RecordingView recorder(*Run());
    Select(*view, Device(*view, 50, 0));
    // The replacement reports a failure without storing anything, so the run must keep the old
    // coordinates.
    SetDragPointStore([](FPoint*) { return -2010; });
    const auto from = Device(*view, 50, 0);
    Drag(*view, from, {from.first + 30, from.second});
    // Put back before the first assertion, because a failed ASSERT leaves the test at once and
    // would carry the replacement into later tests.
    SetDragPointStore(nullptr);
    // Dragging the segment by its middle moves two points, yet one error is reported: the first
    // failure ends the move before the second store.
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_EQ(dbErrors.Entries()[0].status, -2010);
    EXPECT_EQ(dbErrors.Entries()[0].source, kInputViewSource);
    EXPECT_EQ(recorder.Count(25), 0);
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
}

// The second of two stores fails: the object whose first point was stored is still redrawn and
// announced once.
TEST_F(PointDrag, APartlyStoredMoveIsAnnounced) {
    TestInputView* view = OpenRunView();
    RecordingView recorder(*Run());
    Select(*view, Device(*view, 50, 0));
    int stores = 0;
    // The first call stores the point for real and the second returns the error, which leaves the
    // barrier with one moved vertex and one old one.
    SetDragPointStore([&](FPoint* point) { return ++stores == 2 ? -2010 : point->Store(OdDEEP); });
    const auto from = Device(*view, 50, 0);
    Drag(*view, from, {from.first + 30, from.second});
    SetDragPointStore(nullptr);
    EXPECT_EQ(dbErrors.Entries().size(), 1u);
    // The barrier did change in the run, so the other views must hear of it despite the error.
    EXPECT_EQ(recorder.Count(25), 1);
}

TEST_F(PointDrag, AnInputDialogWithChangesRefusesTheDrop) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 50, 0));
    PendingDialog dialog(*Run());
    // The answer is queued before the drag because the message box comes up inside the drop.
    script->AnswerMessageBoxes({uiframe::IDOK});
    const auto from = Device(*view, 50, 0);
    Drag(*view, from, {from.first + 30, from.second});
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_NE(script->MessageBoxes()[0].text.find("before Moving a Point"), std::string::npos);
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
}

TEST_F(PointDrag, AbortingTheViewsEditRestoresThePoints) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 50, 0));
    const auto from = Device(*view, 50, 0);
    Drag(*view, from, {from.first + 30, from.second + 10});
    ASSERT_EQ(Run()->TransactionOwner(), view);
    // The transaction is ended in the name of its owner, which the drop made the view, as just
    // checked.
    Run()->AbortEditTransaction(view);
    Run()->RevertView(true);
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
}

// ---- the records ----

class DragRecords : public PointDrag {};

// Two adjacent vertices dragged one by one: both move, neither is the other's fixed neighbour,
// and each stored point moves once.
TEST_F(DragRecords, AdjacentVerticesEachMoveOnce) {
    TestInputView* view = OpenRunView();
    FScreenEntity* segment = EntityStartingAt(*view, 0, 0);
    ASSERT_NE(segment, nullptr);
    FDragList list;
    list.AddPoint(segment, segment->GetFirstPoint());
    // Adding vertex 0 brings in vertex 1 as its fixed neighbour; adding vertex 1 must then turn
    // that entry into a moving one. Both calls name the same barrier, so they share one item.
    list.AddPoint(segment, segment->GetSecondPoint());
    ASSERT_EQ(list.Count(), 1);
    std::vector<std::pair<int, bool>> indexes;
    for (const FDragPoint* point : list.Items()[0]->PointsByIndex())
        indexes.push_back({point->GetIndex(), point->IsFixed()});
    // Vertex 2 comes in as the fixed neighbour of vertex 1. There is no -1 entry because an open
    // polyline does not wrap round.
    EXPECT_EQ(indexes, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, true}}));
    EXPECT_EQ(list.MoveBy(10, -5), 0);
    EXPECT_EQ(list.Items()[0]->MovedPoints(), 2);
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{10, -5, 0}, {110, -5, 0}, {100, 100, 0}});
}

// Both segments of B1: the shared point moves once, every point by the same vector.
TEST_F(DragRecords, SegmentsSharingAPointMoveItOnce) {
    TestInputView* view = OpenRunView();
    FScreenEntityList both;
    both.AddAtBack(EntityStartingAt(*view, 0, 0));
    both.AddAtBack(EntityStartingAt(*view, 100, 0));
    FDragList list;
    list.AddEntities(&both);
    EXPECT_EQ(list.MoveBy(5, 5), 0);
    // Two segments have four ends, but the shared corner counts once, which leaves three moved
    // points.
    EXPECT_EQ(list.Items()[0]->MovedPoints(), 3);
    ExpectPoints(Stored<FBarrierAllSet>(*Run())[0], {{5, 5, 0}, {105, 5, 0}, {105, 105, 0}});
    both.Flush();
}

TEST_F(DragRecords, OpenEndsHaveOneNeighbourAndIndexesWrapOnlyWhenClosed) {
    TestInputView* view = OpenRunView();
    FScreenEntity* barrier = EntityStartingAt(*view, 0, 0);
    FScreenEntity* zone = EntityStartingAt(*view, 200, 0);
    FDragList list;
    list.AddPoint(barrier, barrier->GetFirstPoint());
    list.AddPoint(zone, zone->GetFirstPoint());
    ASSERT_EQ(list.Count(), 2);
    const FDragItem& open = *list.Items()[0];
    const FDragItem& closed = *list.Items()[1];
    // The two entries are the dragged vertex 0 and its neighbour 1.
    EXPECT_EQ(open.Points().size(), 2u) << "the first vertex of an open polyline has one neighbour";
    struct Row {
        int index, open, closed;
    };
    // With five points the closed zone turns -1 into 4 and 5 into 0, while the open barrier
    // returns each index unchanged.
    for (const Row& row : {Row{-1, -1, 4}, Row{0, 0, 0}, Row{4, 4, 4}, Row{5, 5, 0}}) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(open.WrapIndex(row.index), row.open);
        EXPECT_EQ(closed.WrapIndex(row.index), row.closed);
    }
    EXPECT_TRUE(closed.IsMovingIndex(0));
    EXPECT_TRUE(closed.IsMovingIndex(5)) << "a full turn later is the same point";
    // Index 1 is in the item as a fixed neighbour, which does not count as moving.
    EXPECT_FALSE(closed.IsMovingIndex(1));
    EXPECT_TRUE(*list.FindItem(*zone->GetObject()) == closed);
    EXPECT_FALSE(open == closed);
}

TEST_F(DragRecords, TheSegmentStoreSelectsTheRebuiltEntities) {
    TestInputView* view = OpenRunView();
    Select(*view, Device(*view, 100, 50));
    // The store must be filled while the selection still holds its entities; it is what finds the
    // same segment again after they are replaced.
    const FScreenSegStore store(view->GetSelection());
    ASSERT_EQ(store.Count(), 1);
    FBarrier* barrier = nullptr;
    {
        FScreenEntity* entity = view->GetSelection()->Front();
        FPolylineObject* object = nullptr;
        ASSERT_EQ(entity->GetObject()->Get(object), 0);
        barrier = dynamic_cast<FBarrier*>(object);
        ASSERT_NE(barrier, nullptr);
        // Takes a further reference, so that the barrier outlives the Unget below; the Forget
        // after the entities are rebuilt gives it back.
        barrier->Remember();
        entity->GetObject()->Unget(object);
    }
    // The selection is emptied before the barrier's entities are rebuilt, so that it does not go
    // on pointing at replaced ones.
    view->GetSelection()->Flush();
    view->GetDrawingData()->AddObjectEntities(barrier, 1, true, false);
    barrier->Forget();
    store.Rebuild(view->GetDrawingData(), view->GetSelection());
    ASSERT_EQ(view->GetSelection()->Count(), 1u);
    FPoint* first = nullptr;
    ASSERT_EQ(view->GetSelection()->Front()->GetFirstPoint()->Get(first), 0);
    // The second segment of B1 starts at (100,0); the first would give x 0 here.
    EXPECT_EQ(first->GetX(), 100.0f);
    EXPECT_EQ(first->GetY(), 0.0f);
    view->GetSelection()->Front()->GetFirstPoint()->Unget(first);
}

}  // namespace
}  // namespace iobjview_test
