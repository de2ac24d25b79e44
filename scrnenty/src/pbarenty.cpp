// The parallel-barrier entities: cross sections, parallel roadways, analysis locations, designs.
#include "scrnenty/pbarenty.h"

#include "entitykit.h"

#include <odbasics/oderror.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

// The vehicle sub-source heights of the sound calculation, in feet (calcsnd).
extern const float SubSourceHeights[3];

using namespace entitykit;

namespace {

constexpr const char* kSource = "scrnenty/pbarenty";

// Refuses the flag 1: the assertion is raised under the text uflag != TG_MODIFY, and false makes
// the caller return before it touches an entity. The BuildEntities methods here treat any other
// flag that is not TG_ADD as a removal.
bool CheckUpdateFlag(int16_t uflag) {
    if (uflag == 1) {
        ODAX_assert("uflag != TG_MODIFY", kSource, __LINE__);
        return false;
    }
    return true;
}

// A label of height 10 with both angles 0, as entitykit's Label, from a zero-terminated text: the
// cross section makes two for each of its points, so their texts are formatted into buffers on
// the stack rather than through strings and streams.
TG_ENTITY* LabelText(double x, double y, double z, const char* text, int16_t colour,
                     const char* layer) {
    const double at[3] = {x, y, z};
    return FGVSObjectScreenEntity::CreateTextEntity(at, text, colour, layer, "BYLAYER", 10.0, 0.0,
                                                    0.0);
}

// The decimal text of number, as std::to_string writes it, in buffer. Returns buffer.
const char* NumberText(int number, char (&buffer)[16]) {
    // The end handed over is one short of the buffer, which keeps a place for the terminator. The
    // longest 32-bit int, -2147483648, takes 11 of the 15 characters, so the conversion cannot run
    // out of room.
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer - 1, number);
    *end.ptr = '\0';
    return buffer;
}

// The device x of two world points; the device y goes into a local and is dropped. With no view
// both come back as 0, which SpansDeviceX reads as an empty span.
void DeviceXs(FEntityWindow* view, const double* first, const double* second, int32_t& x1,
              int32_t& x2) {
    int32_t y = 0;
    x1 = x2 = 0;
    if (view == nullptr) return;
    view->WorldPointToDevice(first, x1, y);
    view->WorldPointToDevice(second, x2, y);
}

}  // namespace

// ---- cross section -----------------------------------------------------------------------------

FPBSurfaceScreenEntity::FPBSurfaceScreenEntity(const FPointOnDemand& first,
                                               const FPointOnDemand& second,
                                               FPolylineObject* surface)
    : FGVSObjectScreenEntity(kEntitySurface, first, second, surface) {}

// For a caller that holds the two points in memory: the base can then remember the held objects
// directly instead of looking them up. A null held pointer falls back to the plain copy of the
// reference.
FPBSurfaceScreenEntity::FPBSurfaceScreenEntity(const OdOnDemand& first, FPoint* heldFirst,
                                               const OdOnDemand& second, FPoint* heldSecond,
                                               FPolylineObject* surface)
    : FGVSObjectScreenEntity(kEntitySurface, first, heldFirst, second, heldSecond, surface) {}

FPBSurfaceScreenEntity::FPBSurfaceScreenEntity(const OdOnDemand& first, FPoint* heldFirst,
                                               const OdOnDemand& second, FPoint* heldSecond,
                                               const FPolylineObjectOnDemand& surfaceRef)
    : FGVSObjectScreenEntity(kEntitySurface, first, heldFirst, second, heldSecond, surfaceRef) {}

// TG_ADD builds the line and labels through AddSegmentEntities; any other flag that passes the
// check takes the three entities out again. The three nulls say that this caller holds neither
// points nor surface.
void FPBSurfaceScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                           int16_t uflag, bool redraw) {
    NoteGeometryChange();
    if (!CheckUpdateFlag(uflag)) return;
    if (uflag != TG_ADD) {
        // The erase works on entities that still exist, so it has to come before the three
        // removals.
        EraseNow(window, area, redraw, {segmentLine, nameText, numberText});
        RemoveEntity(area, segmentLine, linePosition);
        RemoveEntity(area, nameText, namePosition);
        RemoveEntity(area, numberText, numberPosition);
        return;
    }
    AddSegmentEntities(window, area, redraw, nullptr, nullptr, nullptr);
}

// The adding half of BuildEntities for a caller that already holds the points and the surface. It
// takes no flag and removes nothing; the change is noted here because AddSegmentEntities does not
// note it.
void FPBSurfaceScreenEntity::AddEntitiesHeld(FEntityWindow* window, TG_DATA_AREA* area, bool redraw,
                                             FPoint* first, FPoint* second, FPolylineObject* surface) {
    NoteGeometryChange();
    AddSegmentEntities(window, area, redraw, first, second, surface);
}

void FPBSurfaceScreenEntity::AddSegmentEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                                bool redraw, FPoint* first, FPoint* second,
                                                FPolylineObject* surface) {
    const FSkewSection::HeldParts held{this, first, second, surface};
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint(), &held);
    if (!load.PointsLoaded()) return;
    // The world points are stored before the surface is loaded: SpansDeviceX, PointNearDeviceX and
    // HeightAtX work from them alone and have current coordinates even when LoadObject fails.
    StoreWorld(*load.first, firstWorld);
    StoreWorld(*load.second, secondWorld);
    if (!load.LoadObject(GetObject())) return;
    // The line type follows the first point alone. If that point is not an RVSurfacePoint the cast
    // gives null and the line keeps BYLAYER; with theNRC at 0 it does so too, with 0.5 it becomes
    // ABSDASH.
    const auto* surfacePoint = dynamic_cast<RVSurfacePoint*>(load.first);
    const bool absorptive = surfacePoint != nullptr && surfacePoint->theNRC > 1e-7;
    segmentLine = Line(*load.first, *load.second, 1, "Brrr", absorptive ? "ABSDASH" : "BYLAYER");
    linePosition = AddEntity(area, segmentLine);
    const FPoint& p = *load.first;
    char name[kFormatTextLimit + 1];
    char number[16];
    // A point without a name gets no name entity, and nameText is cleared so that it keeps no
    // older pointer. For a point at (100, 50) a name stands at (101, 52) and the number at (101,
    // 38), a gap larger than the text height of 10.
    nameText = *PointNameText(p, name) == '\0'
                   ? nullptr
                   : LabelText(p.GetX() + 1.0, p.GetY() + 2.0, p.GetZ(), name, 1, "Brrr T");
    numberText = LabelText(p.GetX() + 1.0, p.GetY() - 12.0, p.GetZ(),
                           NumberText(p.theNumber, number), 1, "Brrr N");
    namePosition = AddEntity(area, nameText);
    numberPosition = AddEntity(area, numberText);
    if (redraw) DrawEntitiesNow(window, area, {segmentLine, nameText, numberText});
}

// The span takes in its left pixel and leaves out its right one, whichever end is first. Of two
// segments from 10 to 20 and from 20 to 30, only the second claims x = 20. A segment upright on
// the screen has x1 equal to x2 and spans no pixel.
bool FPBSurfaceScreenEntity::SpansDeviceX(FEntityWindow* view, int32_t x) {
    int32_t x1, x2;
    DeviceXs(view, firstWorld, secondWorld, x1, x2);
    return (x1 <= x && x < x2) || (x2 <= x && x < x1);
}

// Looks at x alone, so the height of the position plays no part. An end at x = 100 is hit from 96
// to 104; where both ends are that near, the first one wins. The result is the entity's own
// reference, not a copy to free, or null.
FPointOnDemand* FPBSurfaceScreenEntity::PointNearDeviceX(FEntityWindow* view, int32_t x) {
    int32_t x1, x2;
    DeviceXs(view, firstWorld, secondWorld, x1, x2);
    if (std::abs(x - x1) < 5) return GetFirstPoint();
    if (std::abs(x - x2) < 5) return GetSecondPoint();
    return nullptr;
}

// Works in world units, so the view is not used. Outside the segment's span, height is left as the
// caller set it. From (0, 10) to (20, 30), x = 5 gives t = 0.25 and a height of 15.
void FPBSurfaceScreenEntity::HeightAtX(FEntityWindow*, float x, float& height) {
    const double x1 = firstWorld[0], y1 = firstWorld[1], x2 = secondWorld[0], y2 = secondWorld[1];
    if (!((x1 <= x && x < x2) || (x2 <= x && x < x1))) return;
    const float d = static_cast<float>(x2 - x1);
    // The range test has already ruled out equal ends, but the difference may still be next to
    // nothing; t = 1 then gives the height of the second point without a division.
    const double t = std::fabs(d) <= 1e-7 ? 1.0 : (x - x1) / d;
    height = static_cast<float>((y2 - y1) * t + y1);
}

// ---- analysis location ---------------------------------------------------------------------------

FPBReceiverScreenEntity::FPBReceiverScreenEntity(FPolylineObject* location,
                                                 const FPointOnDemand& point)
    : FGVSObjectScreenEntity(kEntityAnalysisLocation, point, point, location) {}

void FPBReceiverScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                            int16_t uflag, bool redraw) {
    NoteGeometryChange();
    if (!CheckUpdateFlag(uflag)) return;
    if (uflag != TG_ADD) {
        EraseNow(window, area, redraw, {segmentLine, numberText});
        RemoveEntity(area, segmentLine, linePosition);
        RemoveEntity(area, numberText, numberPosition);
        return;
    }
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    if (!load.PointsLoaded()) return;
    const FPoint& p = *load.first;
    StoreWorld(p, firstWorld);
    // Both ends of the segment lie on the one point, so the base's distance to the segment becomes
    // the distance to the location.
    StoreWorld(p, secondWorld);
    if (!load.LoadObject(GetObject())) return;
    const auto* location = dynamic_cast<RVReceiver*>(load.object);
    CopyPoint(lowerLeft, p);
    // The square is 2 units wide: a point at (10, 20) has the corners (9, 19) and (11, 21).
    SetPoint(lowerLeft, p.GetX() - 1.0, p.GetY() - 1.0, p.GetZ());
    CopyPoint(upperRight, p);
    SetPoint(upperRight, p.GetX() + 1.0, p.GetY() + 1.0, p.GetZ());
    double lower[3], upper[3];
    StoreWorld(lowerLeft, lower);
    StoreWorld(upperRight, upper);
    segmentLine = CreateSolidEntity(lower, upper, 0, "Recv", "BYLAYER");
    linePosition = AddEntity(area, segmentLine);
    numberText = Label(p.GetX() + 2.0, p.GetY() - 11.0, p.GetZ(),
                       std::to_string(location != nullptr ? location->theNumber : 0), 0, "Recv N",
                       "BYLAYER");
    numberPosition = AddEntity(area, numberText);
    if (redraw) DrawEntitiesNow(window, area, {segmentLine, numberText});
}

// The two world points coincide, so the base's selection line would have no length; a short
// horizontal one of fixed pixel size takes its place. Without a lineDC the square is still drawn.
void FPBReceiverScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC,
                                            gdi::HDC markDC) {
    int32_t x = 0, y = 0;
    ToDevice(view, firstWorld, x, y);
    if (lineDC != nullptr) {
        gdi::MoveToEx(lineDC, x - 1, y, nullptr);
        gdi::LineTo(lineDC, x + 1, y);
    }
    DrawSelectionSquare(static_cast<int16_t>(x), static_cast<int16_t>(y), markDC);
}

// ---- parallel roadway ----------------------------------------------------------------------------

FPBSourceScreenEntity::FPBSourceScreenEntity(const FPointOnDemand& point,
                                             FPolylineObject* roadway)
    : FGVSObjectScreenEntity(kEntityParallelRoadway, point, point, roadway) {}

void FPBSourceScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                          int16_t uflag, bool redraw) {
    NoteGeometryChange();
    if (!CheckUpdateFlag(uflag)) return;
    if (uflag != TG_ADD) {
        EraseNow(window, area, redraw,
                 {segmentLine, nameText, numberText, circles[0], circles[1], circles[2]});
        RemoveEntity(area, segmentLine, linePosition);
        RemoveEntity(area, nameText, namePosition);
        RemoveEntity(area, numberText, numberPosition);
        for (int i = 0; i < 3; ++i) RemoveEntity(area, circles[i], circlePositions[i]);
        return;
    }
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    if (!load.PointsLoaded()) return;
    const FPoint& p = *load.first;
    StoreWorld(p, firstWorld);
    StoreWorld(*load.second, secondWorld);
    // Both references name the same road point, so without this raise the line would have no
    // length. A point at y = 0 gets a line from 0 to 12.
    secondWorld[1] += 12.0;
    if (!load.LoadObject(GetObject())) return;
    // The line stands from the road point up to the highest sub-source (the second world point),
    // so that what is drawn is what picking and the selection line use.
    segmentLine = FGVSObjectScreenEntity::CreateLineEntity(firstWorld, secondWorld, 0, "Road",
                                                           "BYLAYER");
    linePosition = AddEntity(area, segmentLine);
    // Without the line nothing else is made, so an add never leaves labels and circles standing
    // alone.
    if (segmentLine == nullptr) return;
    const std::string name = PointName(p);
    nameText = name.empty() ? nullptr
                            : Label(p.GetX() + 1.0, p.GetY() + 2.0, p.GetZ(), name, 0, "Road T",
                                    "BYLAYER");
    numberText = Label(p.GetX() + 1.0, p.GetY() - 12.0, p.GetZ(), std::to_string(p.theNumber), 0,
                       "Road N", "BYLAYER");
    namePosition = AddEntity(area, nameText);
    numberPosition = AddEntity(area, numberText);
    for (int i = 0; i < 3; ++i) {
        const double centre[3] = {p.GetX(), p.GetY() + SubSourceHeights[i], p.GetZ()};
        circles[i] = CreateCircleEntity(centre, 1, 0, "Road", "BYLAYER");
        circlePositions[i] = AddEntity(area, circles[i]);
    }
    if (redraw)
        DrawEntitiesNow(window, area,
                        {segmentLine, nameText, numberText, circles[0], circles[1], circles[2]});
}

// Draws the line alone: the mark DC goes unused, so the roadway shows no selection squares.
void FPBSourceScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC) {
    if (lineDC == nullptr) return;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ToDevice(view, firstWorld, x1, y1);
    ToDevice(view, secondWorld, x2, y2);
    gdi::MoveToEx(lineDC, x1, y1, nullptr);
    gdi::LineTo(lineDC, x2, y2);
}

// ---- design (plan view) -----------------------------------------------------------------------------

FPBDesignScreenEntity::FPBDesignScreenEntity(const FPointOnDemand& first,
                                             const FPointOnDemand& second,
                                             FPolylineObject* design)
    : FGVSObjectScreenEntity(kEntityParallelDesign, first, second, design) {}

void FPBDesignScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                          int16_t uflag, bool redraw) {
    NoteGeometryChange();
    if (!CheckUpdateFlag(uflag)) return;
    if (uflag != TG_ADD) {
        EraseNow(window, area, redraw, {designLine, twinLine});
        RemoveEntity(area, designLine, designLinePosition);
        RemoveEntity(area, twinLine, twinLinePosition);
        return;
    }
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    if (!load.PointsLoaded()) return;
    StoreWorld(*load.first, firstWorld);
    StoreWorld(*load.second, secondWorld);
    if (!load.LoadObject(GetObject())) return;
    designLine = CreateLineEntity(firstWorld, secondWorld, 0, "Brrr", "BYLAYER");
    designLinePosition = AddEntity(area, designLine);
    // The twin is shifted by 1 in x and y: a design from (0, 0) to (100, 0) has it from (1, 1) to
    // (101, 1). DrawSelection repeats the shift, and the two must change together or the selection
    // misses the line.
    const double a[3] = {firstWorld[0] + 1.0, firstWorld[1] + 1.0, firstWorld[2]};
    const double b[3] = {secondWorld[0] + 1.0, secondWorld[1] + 1.0, secondWorld[2]};
    twinLine = CreateLineEntity(a, b, 0, "Brrr", "BYLAYER");
    twinLinePosition = AddEntity(area, twinLine);
    if (redraw) DrawEntitiesNow(window, area, {designLine, twinLine});
}

void FPBDesignScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC) {
    if (lineDC == nullptr) return;
    const double a[3] = {firstWorld[0] + 1.0, firstWorld[1] + 1.0, firstWorld[2]};
    const double b[3] = {secondWorld[0] + 1.0, secondWorld[1] + 1.0, secondWorld[2]};
    const double* ends[2][2] = {{firstWorld, secondWorld}, {a, b}};
    for (const auto& line : ends) {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        ToDevice(view, line[0], x1, y1);
        ToDevice(view, line[1], x2, y2);
        gdi::MoveToEx(lineDC, x1, y1, nullptr);
        gdi::LineTo(lineDC, x2, y2);
    }
}

// The base version redraws segmentLine and the labels, which this entity does not build; its own
// two lines have to be put back instead. They are drawn last, because the marks run over them, and
// it is up to the caller's DC that the second drawing of the marks takes them away.
void FPBDesignScreenEntity::EraseSelection(FEntityWindow* view, gdi::HDC lineDC,
                                           gdi::HDC markDC) {
    DrawSelection(view, lineDC, markDC);
    DrawEntitiesNow(view, view != nullptr ? view->DrawingArea() : nullptr, {designLine, twinLine});
}
