// Dragging points of objects in the input view: Ctrl + press on the selection, the drag lines, the
// drop inside the view's edit transaction and the cancel by releasing Ctrl (iobjview.h).
#include <ui/iobjview.h>

#include <ui/ctrlbar.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/scrnlist.h>

#include <nobject/dictclasses.h>

#include <scrnenty/drawutil.h>
#include <scrnenty/scrnenty.h>

#include <gdi/gdi.h>

void FInputObjectView::EvLButtonDown(unsigned keys, const uiframe::TPoint& point) {
    // While an object is being entered or a pick is pending, the press is dropped here and does
    // not reach the base class either.
    if (inputMode != kInputIdle || pickMode != kPickNone) return;
    if ((keys & uiframe::MK_CONTROL) == 0) {
        FObjectView::EvLButtonDown(keys, point);
        return;
    }
    if (drawingData == nullptr || selection == nullptr) return;
    const bool snap = theControlBar != nullptr && theControlBar->IsSnapOn();
    FPoint at(static_cast<float>(point.x), static_cast<float>(point.y), 0, 0);
    FScreenEntity* entity = drawingData->FindNearestEntity(this, &at, &viewFilter, kPickDistance, snap, -1);
    if (entity == nullptr) return;
    // A drag may start on a selected entity or on one that shares a point with a selected entity;
    // a press elsewhere changes nothing.
    bool related = selection->Contains(entity);
    for (FScreenEntity* selected : *selection) {
        if (related) break;
        related = EntitiesSharePoint(entity, selected);
    }
    if (!related) return;
    // The list is created at the first drag and reused later; CollectDragPoints empties it before
    // filling it.
    if (!dragList) dragList = std::make_unique<FDragList>();
    CollectDragPoints(selection.get(), point, entity, dragList.get());
    // Leaving before any state is set means that a press which collects no points starts no drag.
    if (dragList->Count() == 0) return;
    // lastMousePoint stays at the press position for the whole drag and is the origin of the
    // displacement; only rubberEnd follows the mouse.
    lastMousePoint = rubberEnd = point;
    dragState = kDragPoints;
    mouseMode = kMouseDragPoints;
    dragLinesDrawn = false;
    // The marks stay off while the drag lines are shown. Cancelling, releasing without Ctrl and a
    // refused drop draw them again.
    EraseSelectionMarks();
}

void FInputObjectView::CollectDragPoints(FScreenEntityList* list, const uiframe::TPoint& devicePoint,
                                         FScreenEntity* entity, FDragList* drag) {
    if (drag == nullptr || entity == nullptr) return;
    drag->Flush();
    const double first = entity->DistanceToFirstPoint(this, devicePoint.x, devicePoint.y);
    const double second = entity->DistanceToSecondPoint(this, devicePoint.x, devicePoint.y);
    FPointOnDemand* chosen = nullptr;
    // A single end is chosen only if the press is near that end and not near the other. If
    // kDragVertexDistance were 5, distances 3 and 40 would choose the first point, while 3 and 4,
    // or 20 and 40, would choose neither.
    if (first < kDragVertexDistance) {
        if (second >= kDragVertexDistance) chosen = entity->GetFirstPoint();
    } else if (second < kDragVertexDistance) {
        chosen = entity->GetSecondPoint();
    }
    // A chosen end is taken from the pressed entity alone. Otherwise the selected segments move,
    // and the pressed entity served only to start the drag.
    if (chosen != nullptr)
        drag->AddPoint(entity, chosen);
    else
        drag->AddSelectedSegments(list);
}

void FInputObjectView::DrawDragLines(FDragList* drag, const uiframe::TPoint& from,
                                     const uiframe::TPoint& to) {
    if (drag == nullptr || !IsWindow()) return;
    uiframe::TClientDC dc(*this);
    // R2_NOT inverts the pixels under the line, so drawing the same lines a second time restores
    // the picture. Erasing therefore needs exactly the from and to points of the earlier call.
    const int previous = gdi::SetROP2(&dc, gdi::R2_NOT);
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    for (const auto& item : drag->Items()) {
        // Reset for each item, so that no line joins the last point of one object to the first of
        // the next.
        const FDragPoint* before = nullptr;
        for (const FDragPoint* point : item->PointsByIndex()) {
            const double world[3] = {point->X(), point->Y(), point->Z()};
            int32_t x = 0, y = 0;
            WorldPointToDevice(world, x, y);
            // Only moving points take the mouse displacement. For a drag from (100,100) to
            // (110,95), a moving point at (50,50) is drawn at (60,45) and a fixed one stays at
            // (50,50).
            if (!point->IsFixed()) {
                x += dx;
                y += dy;
            }
            // A segment between two fixed points does not change and is skipped, but the pen still
            // moves to its end so that the next line starts there.
            if (before != nullptr && (!point->IsFixed() || !before->IsFixed()))
                gdi::LineTo(&dc, x, y);
            else
                gdi::MoveToEx(&dc, x, y, nullptr);
            before = point;
        }
    }
    gdi::SetROP2(&dc, previous);
}

void FInputObjectView::FollowDrag(unsigned keys, const uiframe::TPoint& point) {
    if (dragList == nullptr) return;
    if ((keys & uiframe::MK_CONTROL) != 0) {
        // The previous lines are erased with the old rubberEnd, which is why rubberEnd is updated
        // only at the end of this method.
        if (dragLinesDrawn) DrawDragLines(dragList.get(), lastMousePoint, rubberEnd);
        DrawDragLines(dragList.get(), lastMousePoint, point);
        dragLinesDrawn = true;
    } else {
        // Ctrl let go: the drag is given up and the coming button-up is swallowed.
        if (dragLinesDrawn) DrawDragLines(dragList.get(), lastMousePoint, rubberEnd);
        dragLinesDrawn = false;
        DrawSelectionMarks();
        dragState = kDragIdle;
        mouseMode = kMouseDragCancelled;
    }
    rubberEnd = point;
}

void FInputObjectView::EndDrag(unsigned keys, const uiframe::TPoint& point) {
    // The lines on the screen end at rubberEnd, not at the release point, so they are erased with
    // rubberEnd.
    if (dragLinesDrawn && dragList != nullptr) DrawDragLines(dragList.get(), lastMousePoint, rubberEnd);
    dragLinesDrawn = false;
    // Ctrl must still be down at the release for the points to move; otherwise the run stays as it
    // was.
    if ((keys & uiframe::MK_CONTROL) != 0 && dragList != nullptr)
        DropDraggedPoints(dragList.get(), lastMousePoint, point);
    else
        DrawSelectionMarks();
    dragState = kDragIdle;
    mouseMode = kMouseNone;
}

void FInputObjectView::DropDraggedPoints(FDragList* drag, const uiframe::TPoint& start,
                                         const uiframe::TPoint& drop) {
    FGVSDocument* run = GetRunDocument();
    if (drag == nullptr || run == nullptr) return;
    // A false result ends the drop before anything is stored, and the marks erased at the press
    // come back.
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeMove)) {
        DrawSelectionMarks();
        return;
    }
    uiframe::TPoint dropDevice = drop;
    uiframe::TPoint startDevice = start;
    FPoint dropWorld(0, 0, 0, 0), startWorld(0, 0, 0, 0);
    // When the drop snaps, the start is snapped too if possible, so the dragged vertex lands on
    // the target. With a vertex at (100,200) pressed at (100.5,200.2) and a target at (150,220),
    // the snapped start gives a move of (50,20); the raw start would give (49.5,19.8) and miss.
    // Without a snap at the drop, both points are converted directly and the move follows the
    // mouse.
    if (SnapToEntityPoint(&dropDevice, &dropWorld)) {
        if (!SnapToEntityPoint(&startDevice, &startWorld))
            DeviceToWorld(static_cast<int16_t>(start.x), static_cast<int16_t>(start.y), &startWorld);
    } else {
        DeviceToWorld(static_cast<int16_t>(drop.x), static_cast<int16_t>(drop.y), &dropWorld);
        DeviceToWorld(static_cast<int16_t>(start.x), static_cast<int16_t>(start.y), &startWorld);
    }
    run->BeginEditTransaction(this);
    const float dx = dropWorld.GetX() - startWorld.GetX();
    const float dy = dropWorld.GetY() - startWorld.GetY();
    // A failed store is reported and ends the move; the objects whose points were stored are
    // still redrawn and announced, so that every view shows what the run holds.
    if (const int status = drag->MoveBy(dx, dy); status < 0) ReportInputError(status, __LINE__);
    // The selection by identities: rebuilding the objects deletes the selected entities.
    const FScreenSegStore remembered(selection.get());
    // The selection is emptied after its identities are saved and before the first rebuild, so it
    // never holds pointers to deleted entities.
    EmptySelection();
    bool anyMoved = false;
    bool geometryChanged = false;
    for (const auto& item : drag->Items()) {
        // Objects with no stored move, for example after MoveBy stopped early, need neither a
        // rebuild nor a notification.
        if (item->MovedPoints() == 0) continue;
        FPolylineObject* object = nullptr;
        const int r = item->GetObjectRef().Get(object);
        if (r != 0 || object == nullptr) {
            ReportInputError(r, __LINE__);
            continue;
        }
        anyMoved = true;
        // Moving contour zones alone does not count as a geometry change; one moved object of
        // another type is enough to set the flag for SetDirty.
        if (object->GetObjectType() != FObjectTypeContourZone) geometryChanged = true;
        // Remember comes before Unget and Forget after the last use, so the object stays held
        // while its entities are rebuilt and the other views are told.
        object->Remember();
        item->GetObjectRef().Unget(object);
        RebuildObjectEntities(object, false);
        // This view is left out of the notification because it has just rebuilt the object's
        // entities itself.
        NotifyObjectChange(this, object, nullptr, 25, 1, false);
        object->Forget();
    }
    if (anyMoved) SetDirty(true, geometryChanged);
    // The selection is restored only after the loop, when the new entities of all moved objects
    // exist to be found by identity.
    remembered.Rebuild(drawingData, selection.get());
    if (IsWindow()) Invalidate(true);
}
