// The skew cut line in the plan and perspective views: a dashed line with an arrowhead at its end.
#include "scrnenty/skewenty.h"

#include "scrnenty/barrenty.h"

#include <odbasics/oderror.h>

namespace {
constexpr const char* kSource = "scrnenty/skewenty";
} // namespace

FSkewViewScreenEntity::FSkewViewScreenEntity(const FPointOnDemand& start, const FPointOnDemand& end,
                                             FPolylineObject* cutLine)
    : FGVSObjectScreenEntity(kEntitySkewLine, start, end, cutLine)
{
}

// Adds or removes the dashed line and its arrowhead together, according to uflag. TG_DELETE works
// from the entities and list positions that TG_ADD stored in the members, so an add has to come
// first. TG_MODIFY is ruled out by the assertion.
void FSkewViewScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        FPoint* start = nullptr;
        FPoint* end = nullptr;
        // A failed load leaves before any entity is created or the list is touched, though
        // NoteGeometryChange has already run.
        if (!LoadSegmentPoints(window, kSource, __LINE__, start, end))
            return;
        // The coordinates go into the members first because the arrowhead is built after
        // ReleaseSegmentPoints has given the loaded points back.
        StoreWorldPoint(*start, firstWorld);
        StoreWorldPoint(*end, secondWorld);
        cutLineEntity = CreateLineEntity(firstWorld, secondWorld, 0, "EL", "RKVDASH");
        cutLinePosition = AddToList(area, cutLineEntity);
        ReleaseSegmentPoints(start, end);
        if (redraw)
            DrawEntitiesNow(window, area, {cutLineEntity});
        BuildArrowHead(window, area, 0, "EL", "BYLAYER", TG_ADD, firstWorld, secondWorld, redraw);
        return;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            // Erasing is a second draw after SetEraseColour, done before the line leaves the list.
            // Without redraw only the list changes.
            SetEraseColour({cutLineEntity});
            DrawEntitiesNow(window, area, {cutLineEntity});
        }
        RemoveFromList(area, cutLineEntity, cutLinePosition);
        BuildArrowHead(window, area, 0, "EL", "BYLAYER", TG_DELETE, firstWorld, secondWorld, redraw);
    }
}

// On TG_DELETE only area, window and redraw matter besides uflag: the barbs come from the members,
// and the colour, layer, line type and end points go unread.
void FSkewViewScreenEntity::BuildArrowHead(FEntityWindow* window, TG_DATA_AREA* area, uint16_t colour,
                                           const char* layer, const char* ltype, int16_t uflag, const double start[3],
                                           const double end[3], bool redraw)
{
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        // The cast turns a colour above 32767 negative, for example 40000 into -25536;
        // BuildEntities passes 0.
        MakeArrowBarbs(start, end, static_cast<int16_t>(colour), layer, ltype, firstBarb, secondBarb);
        firstBarbPosition = AddToList(area, firstBarb);
        secondBarbPosition = AddToList(area, secondBarb);
        if (redraw)
            DrawEntitiesNow(window, area, {firstBarb, secondBarb});
        return;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            SetEraseColour({firstBarb, secondBarb});
            DrawEntitiesNow(window, area, {firstBarb, secondBarb});
        }
        RemoveFromList(area, firstBarb, firstBarbPosition);
        RemoveFromList(area, secondBarb, secondBarbPosition);
    }
}

// The barbs add nothing of their own to the extents here or in InitExtents.
void FSkewViewScreenEntity::ExtendExtents(FPoint* minimum, FPoint* maximum)
{
    FGVSObjectScreenEntity::ExtendExtents(minimum, maximum);
}

void FSkewViewScreenEntity::InitExtents(FPoint* minimum, FPoint* maximum)
{
    FGVSObjectScreenEntity::InitExtents(minimum, maximum);
}

// Strokes the plain segment without the arrowhead, and ignores the second device context.
void FSkewViewScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC)
{
    int32_t x1, y1, x2, y2;
    ToDevice(view, GetFirstWorldPoint(), x1, y1);
    ToDevice(view, GetSecondWorldPoint(), x2, y2);
    if (lineDC == nullptr)
        return;
    gdi::MoveToEx(lineDC, x1, y1, nullptr);
    gdi::LineTo(lineDC, x2, y2);
}

void FSkewViewScreenEntity::EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC)
{
    // The selection stroke is repeated first so that the cut line, drawn afterwards, ends up on
    // top. The barbs are not redrawn.
    DrawSelection(view, lineDC, markDC);
    if (view != nullptr)
        DrawEntitiesNow(view, view->DrawingArea(), {cutLineEntity});
}
