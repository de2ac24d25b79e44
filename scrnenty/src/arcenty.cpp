// The roadway profile entity: a roadway segment by station and elevation.
#include "scrnenty/arcenty.h"

#include "entitykit.h"

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <odbasics/oderror.h>

#include "tg/tg_geom2d.h"

#include <cmath>
#include <cstdlib>
#include <utility>

using namespace entitykit;

namespace {

// Draws a roadway segment in a profile, where X is the distance run along the road in plan and Y
// is the elevation. BuildProfileEntities takes a running point that the caller hands from segment
// to segment: each one starts where the last ended, so segments must be built in road order. The
// resulting ends are kept in profileStart and profileEnd and as world points, which drawing,
// selection and extents use, while firstWorld and secondWorld stay in plan. Picking borrows the
// base's algorithms by swapping the profile points in for the length of a call.
constexpr const char* kSource = "scrnenty/roadenty";

// Runs f with the base's world points replaced by the profile points, so that the base's picking
// algorithms measure the profile; the plan world points are put back afterwards.
template <class F>
auto OnProfile(double (&world1)[3], double (&world2)[3], const double (&profile1)[3],
               const double (&profile2)[3], F f) {
    // The arrays come in by reference and are the entity's own members, so their plan values must
    // be saved before they are overwritten.
    double saved1[3], saved2[3];
    for (int i = 0; i < 3; ++i) {
        saved1[i] = world1[i];
        saved2[i] = world2[i];
        world1[i] = profile1[i];
        world2[i] = profile2[i];
    }
    // The result is held by value, so it is settled before the plan points return.
    auto result = f();
    for (int i = 0; i < 3; ++i) {
        world1[i] = saved1[i];
        world2[i] = saved2[i];
    }
    return result;
}

}  // namespace

// Moves running on by the plan length of the segment and sets its elevation to that of the second
// point; first's elevation plays no part. From running X 100, with first at (0, 0, 10) and second
// at (30, 40, 12), the plan length is 50 and running becomes (150, 12, 0).
void AdvanceProfilePoint(FPoint& running, const FPoint* first, const FPoint* second) {
    TG_PNT_2D a{first->GetX(), first->GetY()}, b{second->GetX(), second->GetY()};
    running.theX = static_cast<float>(running.GetX() + TG_DISTANCE(&a, &b));
    running.theY = second->GetZ();
    running.theZ = 0.0f;
}

FArcViewRoadwayScreenEntity::FArcViewRoadwayScreenEntity(const FPointOnDemand& first,
                                                         const FPointOnDemand& second,
                                                         FPolylineObject* roadway,
                                                         bool firstSegment)
    : FRoadwayScreenEntity(first, second, roadway, firstSegment) {}

FArcViewRoadwayScreenEntity::~FArcViewRoadwayScreenEntity() = default;

void FArcViewRoadwayScreenEntity::Remove(FEntityWindow* window, TG_DATA_AREA* area, bool redraw) {
    // Erasing comes first, while the pointers still refer to the entities; RemoveEntity then takes
    // each one out by its stored position.
    EraseNow(window, area, redraw, {segmentLine, nameText, numberText});
    RemoveEntity(area, segmentLine, linePosition);
    RemoveEntity(area, nameText, namePosition);
    RemoveEntity(area, numberText, numberPosition);
    // The 2 stands where BuildProfileEntities passes uflag. The marks get the same layers and
    // profile points as when they were built.
    BuildDirectionMarks(window, area, 0, "Road", "Road T", "Road N", "BYLAYER", 2,
                        profileWorldStart, profileWorldEnd, redraw);
}

// With TG_ADD, builds the segment from running and leaves running at its end for the next segment.
// Flag 1 is reported and refused, and other flags remove the entities without touching running.
void FArcViewRoadwayScreenEntity::BuildProfileEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                                       FPoint& running, int16_t uflag,
                                                       bool redraw) {
    if (uflag == 1) {
        ODAX_assert("uflag != TG_MODIFY", kSource, __LINE__);
        return;
    }
    if (uflag != TG_ADD) {
        Remove(window, area, redraw);
        return;
    }
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    if (!load.PointsLoaded()) return;
    FPoint* first = load.first;
    FPoint* second = load.second;
    // The plan positions are kept too, since the base class works on these two arrays outside the
    // picking calls.
    StoreWorld(*first, firstWorld);
    StoreWorld(*second, secondWorld);
    // A return here or above leaves running where it was, so the next segment starts at the same
    // station.
    if (!load.LoadObject(GetObject())) return;
    // The order matters: profileEnd takes the old running point, profileStart copies it, and only
    // then is profileEnd moved on. Copying the start after the advance would give a segment of no
    // length.
    CopyPoint(profileEnd, running);
    CopyPoint(profileStart, profileEnd);
    AdvanceProfilePoint(profileEnd, first, second);
    StoreWorld(profileEnd, profileWorldEnd);
    StoreWorld(profileStart, profileWorldStart);
    CopyPoint(running, profileEnd);

    segmentLine = Line(profileStart, profileEnd, 0, "Road", "BYLAYER");
    linePosition = AddEntity(area, segmentLine);
    if (segmentLine != nullptr) {
        // The name sits just above the start and the number 14 units below the name: for a start
        // at (100, 50) they go to (101, 52) and (101, 38).
        const double lx = profileStart.GetX() + 1.0, ly = profileStart.GetY() + 2.0;
        const std::string name = PointName(*first);
        // A point without a name gets no text entity, so nameText may be null from here on.
        nameText = name.empty() ? nullptr : Label(lx, ly, profileStart.GetZ(), name, 0, "Road T",
                                                  "BYLAYER");
        numberText = Label(lx, ly - 14.0, profileStart.GetZ(), std::to_string(first->theNumber),
                           0, "Road N", "BYLAYER");
        namePosition = AddEntity(area, nameText);
        numberPosition = AddEntity(area, numberText);
    }
    if (redraw) DrawEntitiesNow(window, area, {segmentLine, nameText, numberText});
    BuildDirectionMarks(window, area, 0, "Road", "Road T", "Road N", "BYLAYER", uflag,
                        profileWorldStart, profileWorldEnd, redraw);
}

// Only removal goes through this override. Adding needs the running point, which this signature
// cannot carry, so TG_ADD is reported and refused here and belongs to BuildProfileEntities.
void FArcViewRoadwayScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                                int16_t uflag, bool redraw) {
    NoteGeometryChange();
    if (uflag == 1) {
        ODAX_assert("uflag != TG_MODIFY", kSource, __LINE__);
        return;
    }
    if (uflag == TG_ADD) {
        ODAX_assert("uflag != TG_ADD", kSource, __LINE__);
        return;
    }
    Remove(window, area, redraw);
}

// Gives the device X of both ends; the device Y is computed but dropped, as callers look up by
// station only.
void FArcViewRoadwayScreenEntity::DeviceXs(FEntityWindow* view, int32_t& x1, int32_t& x2) {
    int32_t y = 0;
    x1 = x2 = 0;
    ToDevice(view, profileWorldStart, x1, y);
    ToDevice(view, profileWorldEnd, x2, y);
}

bool FArcViewRoadwayScreenEntity::SpansDeviceX(FEntityWindow* view, int32_t x) {
    int32_t x1, x2;
    DeviceXs(view, x1, x2);
    // Half open and valid for either direction: with ends at 10 and 20, 10 is a hit and 20 is not,
    // so a shared end belongs to one of two adjoining segments. A segment with both ends on one
    // pixel column spans nothing.
    return (x1 <= x && x < x2) || (x2 <= x && x < x1);
}

FPointOnDemand* FArcViewRoadwayScreenEntity::PointNearDeviceX(FEntityWindow* view, int32_t x) {
    int32_t x1, x2;
    DeviceXs(view, x1, x2);
    // Within 4 pixels counts as near. The first point is tried first, so it wins when a short
    // segment has both ends in reach.
    if (std::abs(x - x1) < 5) return GetFirstPoint();
    if (std::abs(x - x2) < 5) return GetSecondPoint();
    return nullptr;
}

// Turns a station on the profile back into a plan position. Only X and Y of out are set; its Z is
// left alone, and out is wholly unchanged when the station is off the segment or a point fails to
// load.
void FArcViewRoadwayScreenEntity::InterpolatePlanPoint(FEntityWindow* view, float station,
                                                       FPoint& out) {
    const double a = profileStart.GetX(), b = profileEnd.GetX(), s = station;
    // The end station is excluded, as in SpansDeviceX. An outside station gets a warning box and
    // no result.
    if (!((a <= s && s < b) || (b <= s && s < a))) {
        FResourceString text(&FStringTable::Program(), 255);
        AskUser(Owner(view), text.Load(kArcViewInterpolationString), "Arc View Error",
                OdMB_OK | OdMB_ICONWARNING);
        return;
    }
    SegmentLoad load(view, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    if (!load.PointsLoaded()) return;
    const FPoint* first = load.first;
    const FPoint* second = load.second;
    const double d = b - a;
    // t is the fraction of the way along, and a nearly zero length takes the second point rather
    // than dividing by it. For stations 100 to 150 and s = 120, t is 0.4, so plan points (0, 0)
    // and (30, 40) give (12, 16).
    const double t = std::fabs(d) <= 1e-7 ? 1.0 : (s - a) / d;
    out.theY = static_cast<float>((double(second->GetY()) - first->GetY()) * t + first->GetY());
    out.theX = static_cast<float>((double(second->GetX()) - first->GetX()) * t + first->GetX());
}

double FArcViewRoadwayScreenEntity::DistanceToSegment(FEntityWindow* view, int32_t x, int32_t y) {
    // The base measures from firstWorld and secondWorld, so it must run inside OnProfile; called
    // directly it would measure the plan segment.
    return OnProfile(firstWorld, secondWorld, profileWorldStart, profileWorldEnd, [&] {
        return FRoadwayScreenEntity::DistanceToSegment(view, x, y);
    });
}

double FArcViewRoadwayScreenEntity::DistanceToNearestEnd(FEntityWindow* view, int32_t x,
                                                         int32_t y) {
    return OnProfile(firstWorld, secondWorld, profileWorldStart, profileWorldEnd, [&] {
        return FRoadwayScreenEntity::DistanceToNearestEnd(view, x, y);
    });
}

bool FArcViewRoadwayScreenEntity::IsInsideRect(FEntityWindow* view, int32_t left, int32_t top,
                                               int32_t right, int32_t bottom, bool whole) {
    return OnProfile(firstWorld, secondWorld, profileWorldStart, profileWorldEnd, [&] {
        return FRoadwayScreenEntity::IsInsideRect(view, left, top, right, bottom, whole);
    });
}

void FArcViewRoadwayScreenEntity::ExtendExtents(FPoint* minimum, FPoint* maximum) {
    ExtendByPoint(profileStart, minimum, maximum);
    ExtendByPoint(profileEnd, minimum, maximum);
}

// Starts both corners at profileStart, discarding what they held, and widens them by the end;
// ExtendExtents instead keeps the extents gathered so far.
void FArcViewRoadwayScreenEntity::InitExtents(FPoint* minimum, FPoint* maximum) {
    CopyPoint(*minimum, profileStart);
    CopyPoint(*maximum, profileStart);
    ExtendByPoint(profileEnd, minimum, maximum);
}

void FArcViewRoadwayScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC,
                                                gdi::HDC markDC) {
    FClientDC client(view);
    gdi::HPEN red = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(255, 0, 0));
    gdi::HGDIOBJ old = client ? gdi::SelectObject(client.Get(), red) : nullptr;
    // Both exits need this: the old pen goes back before the red one is deleted, because a pen
    // still selected into a device context must not be deleted.
    auto finish = [&] {
        if (client) gdi::SelectObject(client.Get(), old);
        gdi::DeleteObject(red);
    };
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ToDevice(view, profileWorldStart, x1, y1);
    ToDevice(view, profileWorldEnd, x2, y2);
    FPointOnDemand* refs[2] = {GetFirstPoint(), GetSecondPoint()};
    const int32_t xs[2] = {x1, x2}, ys[2] = {y1, y2};
    for (int i = 0; i < 2; ++i) {
        // Each point is fetched only to choose how its square is drawn. If one fails to load, the
        // rest of the selection, including the line, is skipped.
        FPoint* point = Fetch<FPoint>(view, *refs[i], kSource, __LINE__);
        if (point == nullptr) {
            finish();
            return;
        }
        const auto* road = dynamic_cast<FRoadPoint*>(point);
        // Read before Unget, after which the point is no longer used. A road point with a nonzero
        // theFirstWord gets its square in the red pen of the client context, others through
        // markDC.
        const bool entered = road != nullptr && road->theFirstWord != 0;
        refs[i]->Unget(point);
        DrawSelectionSquare(static_cast<int16_t>(xs[i]), static_cast<int16_t>(ys[i]),
                            entered ? client.Get() : markDC);
    }
    if (lineDC != nullptr) {
        gdi::MoveToEx(lineDC, x1, y1, nullptr);
        gdi::LineTo(lineDC, x2, y2);
    }
    finish();
}

void FArcViewRoadwayScreenEntity::EraseSelection(FEntityWindow* view, gdi::HDC lineDC,
                                                 gdi::HDC) {
    FClientDC client(view);
    gdi::HPEN white = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(255, 255, 255));
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ToDevice(view, profileWorldStart, x1, y1);
    ToDevice(view, profileWorldEnd, x2, y2);
    if (client) {
        gdi::HGDIOBJ old = gdi::SelectObject(client.Get(), white);
        // Copy mode makes the white pen overwrite whatever colour is there. SetROP2 returns 0 on
        // failure, in which case there is no mode to restore.
        const int oldRop = gdi::SetROP2(client.Get(), gdi::R2_COPYPEN);
        DrawSelectionSquare(static_cast<int16_t>(x1), static_cast<int16_t>(y1), client.Get());
        DrawSelectionSquare(static_cast<int16_t>(x2), static_cast<int16_t>(y2), client.Get());
        if (oldRop != 0) gdi::SetROP2(client.Get(), oldRop);
        gdi::SelectObject(client.Get(), old);
    }
    gdi::DeleteObject(white);
    if (lineDC != nullptr) {
        // Drawn with the pen and mode the caller set up in lineDC, just as DrawSelection does.
        gdi::MoveToEx(lineDC, x1, y1, nullptr);
        gdi::LineTo(lineDC, x2, y2);
    }
    // Comes last because the white squares may have painted over parts of the segment and its
    // labels.
    DrawEntitiesNow(view, view != nullptr ? view->DrawingArea() : nullptr,
                    {segmentLine, nameText, numberText});
}

void FArcViewRoadwayScreenEntity::GetMidPoint(FEntityWindow*, float& x, float& y) {
    // Summed in double, so the float coordinates are rounded only once, at the end.
    x = static_cast<float>((double(profileStart.GetX()) + profileEnd.GetX()) * 0.5);
    y = static_cast<float>((double(profileStart.GetY()) + profileEnd.GetY()) * 0.5);
}
