// The skew section entities: each crossing drawn in section coordinates and its ground points.
#include "scrnenty/skewsect.h"

#include "entitykit.h"

#include "tg/tg_geom2d.h"

#include <appsvc/dberror.h>
#include <appsvc/format.h>

#include <odbasics/oderror.h>
#include <odcore/odtargetthere.h>

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace entitykit;

// The vehicle sub-source heights of the sound calculation, in feet (calcsnd).
extern const float SubSourceHeights[3];

namespace {

// Shared tolerance. Heights within it count as zero, and DrawBermSection also scales it by the
// size of the value it compares.
constexpr double kZero = 1e-7;

// Narrows to float and touches only x and y, so a caller that needs z and the number copies a
// point into the target first.
void SetXY(FPoint& to, double x, double y) {
    to.theX = static_cast<float>(x);
    to.theY = static_cast<float>(y);
}

// What one section build adds to the data area: lines and circles in one colour, layer and line
// type, and the labels on the class's name and number layers.
class SectionPen {
public:
    // Keeps the pointers it is given and copies no text, so the names must outlive the pen. The
    // builds pass string literals and hold the pen as a local.
    SectionPen(TG_DATA_AREA* area, int16_t colour, const char* layer, const char* nameLayer,
               const char* numberLayer, const char* ltype)
        : area(area), colour(colour), layer(layer), nameLayer(nameLayer),
          numberLayer(numberLayer), ltype(ltype) {}

    // Both ends get z 0, because a section is a flat drawing of distance against height. The
    // result is the value from Add, 0 when no entity could be made.
    uint16_t Line(double x1, double y1, double x2, double y2) const {
        const double a[3] = {x1, y1, 0.0}, b[3] = {x2, y2, 0.0};
        return Add(FGVSObjectScreenEntity::CreateLineEntity(a, b, colour, layer, ltype));
    }
    uint16_t Line(const FPoint& a, const FPoint& b) const {
        return Line(a.GetX(), a.GetY(), b.GetX(), b.GetY());
    }
    uint16_t Circle(double x, double y, int16_t radius) const {
        const double c[3] = {x, y, 0.0};
        return Add(FGVSObjectScreenEntity::CreateCircleEntity(c, radius, colour, layer, ltype));
    }
    // The name text at (x + 1, y + 2) when name is not empty (or always with alwaysName), the
    // number text at (x + 1, y - 12); returns their positions.
    void Labels(const FPoint& anchor, const char* name, const char* number, bool alwaysName,
                uint16_t& namePosition, uint16_t& numberPosition) const {
        // With the anchor at (100, 20) the name stands at (101, 22) and the number at (101, 8),
        // one above and one below the anchor.
        const double namePoint[3] = {anchor.GetX() + 1.0, anchor.GetY() + 2.0, 0.0};
        const double numberPoint[3] = {anchor.GetX() + 1.0, anchor.GetY() - 12.0, 0.0};
        // Cleared first, so a skipped name leaves 0 and not the position from an earlier build.
        namePosition = 0;
        if (alwaysName || name[0] != '\0')
            namePosition = Add(FGVSObjectScreenEntity::CreateTextEntity(
                namePoint, name, colour, nameLayer, ltype, 10.0, 0.0, 0.0));
        // Unlike the name, the number is added without a test, even when its text is empty.
        numberPosition = Add(FGVSObjectScreenEntity::CreateTextEntity(
            numberPoint, number, colour, numberLayer, ltype, 10.0, 0.0, 0.0));
    }

private:
    // A creation that returned null is stopped here with 0 and never reaches the list update.
    // Callers therefore get 0 for that entity while the rest of the drawing goes on.
    uint16_t Add(TG_ENTITY* entity) const {
        if (entity == nullptr) return 0;
        return static_cast<uint16_t>(TG_UPDATE_ENTITY_LIST(area, TG_ADD, 0, entity));
    }
    TG_DATA_AREA* area;
    int16_t colour;
    const char* layer;
    const char* nameLayer;
    const char* numberLayer;
    const char* ltype;
};

// The segment's points and object for one section build; false (reported) when any fails.
bool LoadSegment(SegmentLoad& load, FPolylineObjectOnDemand* objectRef) {
    // The object is asked for only once the points are there. After true the callers use
    // loaded.first and loaded.object without a null test, so a build must leave when this returns
    // false.
    return load.PointsLoaded() && load.LoadObject(objectRef);
}

// The name and number texts of a crossing's labels, made in place: a section makes two for every
// crossing.
struct LabelTexts {
    char name[kFormatTextLimit + 1] = "";
    // A 32-bit int takes at most 11 characters with its sign. to_chars writes no terminator, so
    // the constructors offer it one byte less than the array and put the '\0' where it stopped.
    char number[16] = "";

    // Leaves both texts empty, which the receiver build uses when its object is not an FReceiver.
    LabelTexts() = default;
    LabelTexts(const OdString& nameText, int numberValue) {
        OdStringText(nameText, name);
        *std::to_chars(number, number + sizeof number - 1, numberValue).ptr = '\0';
    }
    // A point's name and number.
    explicit LabelTexts(const FPoint& point) {
        PointNameText(point, name);
        *std::to_chars(number, number + sizeof number - 1, static_cast<int>(point.theNumber)).ptr = '\0';
    }
};

// The labels of the segment's first point: its name ("" for plain points) and number.
LabelTexts PointLabels(const SegmentLoad& load) { return LabelTexts(*load.first); }

// Only reports a wrong flag and then returns, so each build tests uflag again and leaves by
// itself.
void CheckAdd(int16_t uflag, const char* source) {
    if (uflag != TG_ADD) ODAX_assert("uflag == TG_ADD", source, __LINE__);
}

// min := max := p (number and coordinates).
void InitBoth(const FPoint& p, FPoint* minimum, FPoint* maximum) {
    // Starting both corners on the same point lets later extensions widen the box without a
    // special first case.
    CopyPoint(*minimum, p);
    CopyPoint(*maximum, p);
}

}  // namespace

// Tests the four sides of the receiver's box against the section line and stops at the first one
// hit, so a line through two sides still gives one crossing. The result is a new object handed to
// the caller, or null when no side is hit.
FSkewSelectObject* CutReceiverBySkewLine(const FScreenEntity& entity, const FPoint& lowerLeft,
                                         const FPoint& upperRight, const TG_LINE_2D& line) {
    const double x1 = lowerLeft.GetX(), y1 = lowerLeft.GetY();
    const double x2 = upperRight.GetX(), y2 = upperRight.GetY();
    // The sides run round the box, each starting where the one before ended.
    const TG_LINE_2D sides[4] = {{{x1, y1}, {x2, y1}}, {{x2, y1}, {x2, y2}},
                                 {{x2, y2}, {x1, y2}}, {{x1, y2}, {x1, y1}}};
    TG_PNT_2D crossing{};
    for (const TG_LINE_2D& side : sides) {
        // The crossing with the side only answers whether the line hits; its coordinates are not
        // used afterwards.
        if (TG_INTERSECT_LS(&side, &line, &crossing) == 0) continue;
        // The cut is put at the middle of the box, not where the line meets the side. Corners (10,
        // 20) and (14, 26) give (12, 23), with z and number 0.
        const FPoint centre(static_cast<float>((x1 + x2) / 2), static_cast<float>((y1 + y2) / 2),
                            0.0f, 0);
        return new FSkewSelectObject(entity, centre);
    }
    return nullptr;
}

// Fills box as min x, min y, max x, max y whichever way round the corners come: (14, 20) and (10,
// 26) give 10, 20, 14, 26.
void ReceiverSkewCutBox(const FPoint& lowerLeft, const FPoint& upperRight, double box[4]) {
    const double x1 = lowerLeft.GetX(), y1 = lowerLeft.GetY();
    const double x2 = upperRight.GetX(), y2 = upperRight.GetY();
    box[0] = std::min(x1, x2);
    box[1] = std::min(y1, y2);
    box[2] = std::max(x1, x2);
    box[3] = std::max(y1, y2);
}

void CopySectionPoint(FPoint& to, const FPoint& from) { CopyPoint(to, from); }

// Finds a crossing's type from its entity kind, without reading the object itself. It answers for
// terrain lines and ground zones, the two kinds whose builds below need only the segment's points.
// FObjectTypeNone comes back both for other kinds and when the target check fails.
int32_t UnloadedCrossingType(FSkewSelectObject& crossing) {
    int32_t type = FObjectTypeNone;
    switch (crossing.GetEntityType()) {
    case kEntityTerrainLine: type = FObjectTypeElevationLine; break;
    case kEntityGroundZone: type = FObjectTypeGroundZone; break;
    default: return FObjectTypeNone;
    }
    return OdTargetIsThere(crossing.GetObject()) != 0 ? type : FObjectTypeNone;
}

// The list is handed a new entry holding the point and its object type; no pointer to it is kept
// here.
void AddGroundPoint(FGroundSkewList& ground, const FPoint& p, int objectType) {
    ground.Add(new FSortedSkewPoint(p, objectType, false));
}

// The same ground point added twice (a crossing's ground on both sides of it), placed once.
void AddGroundPointTwice(FGroundSkewList& ground, const FPoint& p, int objectType) {
    // Makes two separate entries, not one entry listed twice.
    ground.AddPair(new FSortedSkewPoint(p, objectType, false), new FSortedSkewPoint(p, objectType, false));
}

// ---- barrier ----------------------------------------------------------------------------------

FSkewBarrierScreenEntity::FSkewBarrierScreenEntity(const FPointOnDemand& first,
                                                   const FPointOnDemand& second,
                                                   FPolylineObject* barrier, const FPoint& cut)
    : FSkewEntity("scrnenty/barrenty", cut, first, second, barrier) {}

// Projects the base and the top of the crossing into the section, records the ground, then draws
// by theType: 0 is an upright wall, 1 a berm. Another type still gets its ground points and
// labels, but no outline.
void FSkewBarrierScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                 int16_t uflag, FGroundSkewList& ground) {
    // Comes before the flag test, so the change is noted even when the build then leaves early.
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/barrenty");
    if (uflag != TG_ADD) return;
    SegmentLoad loaded(window, "scrnenty/barrenty", __LINE__, GetFirstPoint(), GetSecondPoint(),
                       data.Held(this));
    if (!LoadSegment(loaded, GetObject())) return;
    auto* first = dynamic_cast<FBarrierPoint*>(loaded.first);
    auto* second = dynamic_cast<FBarrierPoint*>(loaded.second);
    auto* barrier = dynamic_cast<FBarrier*>(loaded.object);
    // The world ends are stored before the casts are tested, so they are set even when a point or
    // the object is not of a barrier class and nothing is drawn.
    StoreWorld(*loaded.first, firstWorld);
    StoreWorld(*loaded.second, secondWorld);
    if (first == nullptr || second == nullptr || barrier == nullptr) return;
    const int type = barrier->GetObjectType();

    // The projection changes the point it is given, so it works on a copy. cutPoint must stay as
    // it was, since the top is projected from it below and a later build starts from it again.
    CopyPoint(groundPoint, cutPoint);
    data.ProjectOntoSection(groundPoint, first, second);
    // The extents begin at the ground point; each level and the nominal top then widen them.
    InitBoth(groundPoint, &firstExtent, &secondExtent);

    const float h1 = first->theHeight.Value(), h2 = second->theHeight.Value();
    // Both ends must have zero height. A barrier that is zero at one end only still counts as
    // standing.
    const bool flat = std::fabs(h1) <= kZero && std::fabs(h2) <= kZero;
    if (flat) {
        // Without height the two ground points are set apart by 5, so the barrier keeps some width
        // on the ground: a crossing at x 100 gives 102.5 and 97.5.
        FPoint before(groundPoint.GetX() + 2.5f, groundPoint.GetY(), 0.0f, groundPoint.theNumber);
        FPoint after(groundPoint.GetX() - 2.5f, groundPoint.GetY(), 0.0f, groundPoint.theNumber);
        AddGroundPoint(ground, before, type);
        AddGroundPoint(ground, after, type);
    } else {
        AddGroundPointTwice(ground, groundPoint, type);
    }

    CopyPoint(topPoint, cutPoint);
    // Each end is raised by its own height, so the second projection works on the barrier's top
    // line, which may slope differently from the ground line.
    FPoint top1(first->GetX(), first->GetY(), first->GetZ() + h1, first->theNumber);
    FPoint top2(second->GetX(), second->GetY(), second->GetZ() + h2, second->theNumber);
    data.ProjectOntoSection(topPoint, &top1, &top2);

    // One level for each step down and up, plus the unchanged height. With 1 down and 2 up there
    // are 4 levels, and k runs from 1 to 4. The counts and the changes come from the first point
    // alone.
    const int steps = first->thePerturbationsUp + first->thePerturbationsDown + 1;
    const SectionPen pen(data.SectionArea(), 1, "Brrr", "Brrr T", "Brrr N", "BYLAYER");
    FPoint level;
    if (barrier->theType == 0) {
        for (int k = 1; k <= steps; ++k) {
            // Each level starts again from the nominal top, so the height changes do not add up
            // over the loop.
            CopyPoint(level, topPoint);
            level.theY = topPoint.GetY() + first->GetHeightChange(k);
            ExtendByPoint(level, &firstExtent, &secondExtent);
            pen.Line(level.GetX() - 3.0, level.GetY(), level.GetX() + 3.0, level.GetY());
        }
        // Only the upright's position is kept. The marks for the levels are 6 wide and the one at
        // the nominal top is 10 wide, which tells it from the others.
        linePosition = pen.Line(groundPoint, topPoint);
        ExtendByPoint(topPoint, &firstExtent, &secondExtent);
        pen.Line(topPoint.GetX() - 5.0, topPoint.GetY(), topPoint.GetX() + 5.0, topPoint.GetY());
    } else if (barrier->theType == 1) {
        const float run = barrier->theRun, rise = barrier->theRise;
        // A berm without run has vertical sides (an infinite slope); without rise too (slope 0).
        const float slope = run != 0.0f ? rise / run : (rise != 0.0f ? 1e30f : 0.0f);
        const float topWidth = barrier->theTopWidth.Value();
        for (int k = 1; k <= steps; ++k) {
            CopyPoint(level, topPoint);
            level.theY = topPoint.GetY() + first->GetHeightChange(k);
            ExtendByPoint(level, &firstExtent, &secondExtent);
            // The levels pass false for the centre line, so the upright is drawn once, with the
            // nominal section below.
            DrawBermSection(topWidth, slope, groundPoint, level, first, second, data, 1, "Brrr",
                            "BYLAYER", uflag, false);
        }
        ExtendByPoint(topPoint, &firstExtent, &secondExtent);
        // A berm with neither height nor top width would shrink to a point, so it is drawn 5 wide,
        // the same span as its two ground points.
        const float nominalWidth = flat && std::fabs(topWidth) <= kZero ? 5.0f : topWidth;
        DrawBermSection(nominalWidth, slope, groundPoint, topPoint, first, second, data, 1, "Brrr",
                        "BYLAYER", uflag, true);
    }
    const LabelTexts labels = PointLabels(loaded);
    pen.Labels(groundPoint, labels.name, labels.number, false, namePosition, numberPosition);
}

// Draws the top, the two sides and, when asked, the upright in the middle; there is no line along
// the base. Widths go through SectionWidth, since the section may cross the barrier at a slant.
void FSkewBarrierScreenEntity::DrawBermSection(float topWidth, float slope, const FPoint& ground,
                                               const FPoint& top, FBarrierPoint* first,
                                               FBarrierPoint* second, FSkewSection& data,
                                               uint16_t colour, const char* layer,
                                               const char* linetype, int16_t, bool centreLine) {
    // One layer serves for all three names because this pen draws no labels.
    const SectionPen pen(data.SectionArea(), static_cast<int16_t>(colour), layer, layer, layer,
                         linetype);
    const double hw = data.SectionWidth(first, second, topWidth * 0.5f);
    const double tlx = top.GetX() - hw, trx = top.GetX() + hw, ty = top.GetY();
    pen.Line(tlx, ty, trx, ty);
    const double gy = ground.GetY();
    // A top below the ground by more than the tolerance gets its top line and no sides. This can
    // happen when a step lowers a low berm past its base. At ground height 100 the tolerance is
    // 0.0000101.
    if (ty < gy - (std::fabs(gy) * kZero + kZero)) return;
    // The feet start straight under the top corners, so the sides stay vertical unless a usable
    // slope moves them out.
    double glx = tlx, grx = trx;
    // Slopes from just under 1000 upward (999.9998999) are treated as vertical.
    const double limit = 1000.0 - (1000.0 * kZero + kZero);
    if (std::fabs(slope) > kZero && std::fabs(slope) < limit) {
        // The sign of the slope is dropped, so the sides never lean inward. With a top width of 4,
        // slope 0.5 and 10 of height, run is 20 and SectionWidth is given 22 as half the base.
        const double run = (ty - gy) / std::fabs(slope);
        const double bw = data.SectionWidth(first, second, static_cast<float>(topWidth * 0.5 + run));
        glx = ground.GetX() - bw;
        grx = ground.GetX() + bw;
    }
    pen.Line(tlx, ty, glx, gy);
    pen.Line(trx, ty, grx, gy);
    if (centreLine) pen.Line(ground, top);
}

// ---- building row and tree zone -----------------------------------------------------------------

namespace {

// The common build of building rows and tree zones; height is the object's height.
void BuildHeightCrossing(FEntityWindow* window, FSkewSection& data, FGroundSkewList& ground,
                         SegmentLoad& loaded, float height, const FPoint& cut, FPoint& groundPoint,
                         FPoint& topPoint, const SectionPen& pen, uint16_t& linePosition,
                         uint16_t& namePosition, uint16_t& numberPosition) {
    (void)window;
    // The object is used without a null test, so the caller must have had true from LoadSegment.
    const int type = loaded.object->GetObjectType();
    // Both callers pass their firstExtent and secondExtent as groundPoint and topPoint, so the
    // points worked out here are also the entity's extents.
    CopyPoint(groundPoint, cut);
    data.ProjectOntoSection(groundPoint, loaded.first, loaded.second);
    // The top stands straight above the projected ground. One average height holds for the whole
    // object, so no second projection is needed as it is for a barrier.
    CopyPoint(topPoint, groundPoint);
    topPoint.theY = groundPoint.GetY() + height;
    // Without height the upright would have no length, so it is laid flat: a crossing at x 100
    // becomes a line from 102.5 to 97.5, and its two ends become the ground points. The copy has
    // to come before groundPoint is moved.
    if (std::fabs(height) <= kZero) {
        CopyPoint(topPoint, groundPoint);
        groundPoint.theX = groundPoint.GetX() + 2.5f;
        topPoint.theX = topPoint.GetX() - 2.5f;
        AddGroundPoint(ground, groundPoint, type);
        AddGroundPoint(ground, topPoint, type);
    } else {
        AddGroundPointTwice(ground, groundPoint, type);
    }
    linePosition = pen.Line(groundPoint, topPoint);
    const LabelTexts labels = PointLabels(loaded);
    // For a flat crossing the anchor is the moved ground point, so with the crossing at x 100 the
    // labels start at 103.5.
    pen.Labels(groundPoint, labels.name, labels.number, false, namePosition, numberPosition);
}

}  // namespace

FSkewBuildingScreenEntity::FSkewBuildingScreenEntity(const FPointOnDemand& first,
                                                     const FPointOnDemand& second,
                                                     FPolylineObject* building, const FPoint& cut)
    : FSkewEntity("scrnenty/bldgenty", cut, first, second, building) {}

void FSkewBuildingScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                  int16_t uflag, FGroundSkewList& ground) {
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/bldgenty");
    if (uflag != TG_ADD) return;
    SegmentLoad loaded(window, "scrnenty/bldgenty", __LINE__, GetFirstPoint(), GetSecondPoint(),
                       data.Held(this));
    if (!LoadSegment(loaded, GetObject())) return;
    StoreWorld(*loaded.first, firstWorld);
    StoreWorld(*loaded.second, secondWorld);
    // An object of another class gets height 0 and is drawn as the flat 5 wide line.
    auto* building = dynamic_cast<FBuilding*>(loaded.object);
    const float height = building != nullptr ? building->theAverageHeight.Value() : 0.0f;
    const SectionPen pen(data.SectionArea(), 1, "Bldng", "Bldng T", "Bldng N", "RKVDASH");
    // The extents go in as the ground and top points and are filled by the call.
    BuildHeightCrossing(window, data, ground, loaded, height, cutPoint, firstExtent, secondExtent, pen,
                        linePosition, namePosition, numberPosition);
}

FSkewTreeZoneScreenEntity::FSkewTreeZoneScreenEntity(const FPointOnDemand& first,
                                                     const FPointOnDemand& second,
                                                     FPolylineObject* zone, const FPoint& cut)
    : FSkewEntity("scrnenty/treeenty", cut, first, second, zone) {}

void FSkewTreeZoneScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                  int16_t uflag, FGroundSkewList& ground) {
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/treeenty");
    if (uflag != TG_ADD) return;
    SegmentLoad loaded(window, "scrnenty/treeenty", __LINE__, GetFirstPoint(), GetSecondPoint(),
                       data.Held(this));
    if (!LoadSegment(loaded, GetObject())) return;
    StoreWorld(*loaded.first, firstWorld);
    StoreWorld(*loaded.second, secondWorld);
    // As with building rows, a failed cast gives height 0 and so the flat form.
    auto* zone = dynamic_cast<FTreeZone*>(loaded.object);
    const float height = zone != nullptr ? zone->theAverageHeight.Value() : 0.0f;
    const SectionPen pen(data.SectionArea(), 3, "TZ", "TZ T", "TZ N", "RKVDASH");
    BuildHeightCrossing(window, data, ground, loaded, height, cutPoint, firstExtent, secondExtent, pen,
                        linePosition, namePosition, numberPosition);
}

// ---- terrain line -------------------------------------------------------------------------------

FSkewElevationLineScreenEntity::FSkewElevationLineScreenEntity(const FPointOnDemand& first,
                                                               const FPointOnDemand& second,
                                                               FPolylineObject* line,
                                                               const FPoint& cut)
    : FSkewEntity("scrnenty/eleventy", cut, first, second, line) {}

// Takes over the two point references by moving them, which spares the copies made by the
// constructor above.
FSkewElevationLineScreenEntity::FSkewElevationLineScreenEntity(FPointOnDemand&& first,
                                                               FPointOnDemand&& second,
                                                               FPolylineObject* line,
                                                               const FPoint& cut)
    : FSkewEntity("scrnenty/eleventy", cut, std::move(first), std::move(second), line) {}

// Hands the on-demand reference of the line on to the base, for a caller that has no plain pointer
// to the object.
FSkewElevationLineScreenEntity::FSkewElevationLineScreenEntity(FPointOnDemand&& first,
                                                               FPointOnDemand&& second,
                                                               const FPolylineObjectOnDemand& lineRef,
                                                               const FPoint& cut)
    : FSkewEntity("scrnenty/eleventy", cut, std::move(first), std::move(second), lineRef) {}

void FSkewElevationLineScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                       int16_t uflag, FGroundSkewList& ground) {
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/eleventy");
    if (uflag != TG_ADD) return;
    // The crossing needs no more of the line than its two points.
    SegmentLoad loaded(window, "scrnenty/eleventy", __LINE__, GetFirstPoint(), GetSecondPoint(),
                       data.Held(this));
    // Only the points are asked for, so loaded.object is not used in this build and the type below
    // is a constant.
    if (!loaded.PointsLoaded()) return;
    StoreWorld(*loaded.first, firstWorld);
    StoreWorld(*loaded.second, secondWorld);
    const int type = FObjectTypeElevationLine;
    FPoint groundPoint;
    CopyPoint(groundPoint, cutPoint);
    data.ProjectOntoSection(groundPoint, loaded.first, loaded.second);
    AddGroundPointTwice(ground, groundPoint, type);
    // The mark is an upright 6 tall centred on the ground: at height 50 it runs from 47 to 53. Its
    // lower and upper ends serve as the extents.
    CopyPoint(secondExtent, groundPoint);
    secondExtent.theY = groundPoint.GetY() + 3.0f;
    CopyPoint(firstExtent, groundPoint);
    firstExtent.theY = groundPoint.GetY() - 3.0f;
    const SectionPen pen(data.SectionArea(), 3, "EL", "EL T", "EL N", "BYLAYER");
    linePosition = pen.Line(firstExtent, secondExtent);
    const LabelTexts labels = PointLabels(loaded);
    pen.Labels(groundPoint, labels.name, labels.number, false, namePosition, numberPosition);
}

// ---- ground zone --------------------------------------------------------------------------------

FSkewGroundZoneScreenEntity::FSkewGroundZoneScreenEntity(const FPointOnDemand& first,
                                                         const FPointOnDemand& second,
                                                         FPolylineObject* zone, const FPoint& cut)
    : FSkewEntity("scrnenty/grndenty", cut, first, second, zone) {}

// Draws an upright over the full height of the section, so it takes the section's bounds in place
// of a ground list and adds no ground point. The bounds should already cover the other crossings,
// because the line's ends are read from them here and are not stretched afterwards.
void FSkewGroundZoneScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                    int16_t uflag, FPoint& sectionMin,
                                                    FPoint& sectionMax) {
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/grndenty");
    if (uflag != TG_ADD) return;
    // The crossing needs no more of the zone than its two points.
    SegmentLoad loaded(window, "scrnenty/grndenty", __LINE__, GetFirstPoint(), GetSecondPoint(),
                       data.Held(this));
    if (!loaded.PointsLoaded()) return;
    StoreWorld(*loaded.first, firstWorld);
    StoreWorld(*loaded.second, secondWorld);
    CopyPoint(firstExtent, cutPoint);
    data.ProjectOntoSection(firstExtent, loaded.first, loaded.second);
    CopyPoint(secondExtent, firstExtent);
    firstExtent.theY = sectionMin.GetY();
    secondExtent.theY = sectionMax.GetY();
    // The y and z are the section's own minimum, so this can widen the bounds only in x. With
    // bounds from 0 to 80 and a crossing at 95, the maximum x becomes 95.
    const double foot[3] = {firstExtent.GetX(), sectionMin.GetY(), sectionMin.GetZ()};
    ExtendByWorldPoint(foot, &sectionMin, &sectionMax);
    const SectionPen pen(data.SectionArea(), 0, "GZ", "GZ T", "GZ N", "BYLAYER");
    linePosition = pen.Line(firstExtent, secondExtent);
    const LabelTexts labels = PointLabels(loaded);
    pen.Labels(firstExtent, labels.name, labels.number, false, namePosition, numberPosition);
}

// ---- receiver -----------------------------------------------------------------------------------

FSkewReceiverScreenEntity::FSkewReceiverScreenEntity(FPolylineObject* receiver,
                                                     const FPointOnDemand& point,
                                                     const FPoint& cut)
    : FSkewEntity("scrnenty/recventy", cut, receiver, point) {}

// A receiver has one point and no segment, so the second reference is null and the single point
// stands in wherever two ends are wanted.
void FSkewReceiverScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                  int16_t uflag, FGroundSkewList& ground) {
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/recventy");
    if (uflag != TG_ADD) return;
    SegmentLoad loaded(window, "scrnenty/recventy", __LINE__, GetFirstPoint(), nullptr,
                       data.Held(this));
    if (!LoadSegment(loaded, GetObject())) return;
    StoreWorld(*loaded.first, firstWorld);
    // Both world ends are the same point, giving a segment of no length.
    StoreWorld(*loaded.first, secondWorld);
    auto* receiver = dynamic_cast<FReceiver*>(loaded.object);
    const int type = loaded.object->GetObjectType();
    CopyPoint(firstExtent, cutPoint);
    data.ProjectOntoSection(firstExtent, loaded.first, loaded.first);
    // Two equal entries, as for the other crossings that do not spread along the ground.
    AddGroundPoint(ground, firstExtent, type);
    AddGroundPoint(ground, firstExtent, type);
    CopyPoint(secondExtent, firstExtent);
    // Ground at 100 and a receiver height of 5 put the top at 105. An object that is not an
    // FReceiver keeps its top on the ground.
    secondExtent.theY =
        firstExtent.GetY() + (receiver != nullptr ? receiver->theHeight.Value() : 0.0f);
    const SectionPen pen(data.SectionArea(), 0, "Recv", "Recv T", "Recv N", "BYLAYER");
    FPoint tickLeft, tickRight;
    CopyPoint(tickLeft, secondExtent);
    tickLeft.theX = secondExtent.GetX() - 2.0f;
    CopyPoint(tickRight, secondExtent);
    tickRight.theX = secondExtent.GetX() + 2.0f;
    // The kept position is that of the 4 wide tick at the top; the stem's own is not stored.
    linePosition = pen.Line(tickLeft, tickRight);
    pen.Line(firstExtent, secondExtent);
    // Name and number come from the receiver object, not from its point as in the other builds.
    const LabelTexts labels =
        receiver != nullptr ? LabelTexts(receiver->theName, receiver->theNumber) : LabelTexts();
    // The labels hang on the right end of the tick, at the receiver's height, and true makes even
    // an empty name a text entity.
    pen.Labels(tickRight, labels.name, labels.number, true, namePosition, numberPosition);
}

// ---- roadway ------------------------------------------------------------------------------------

FSkewRoadwayScreenEntity::FSkewRoadwayScreenEntity(const FPointOnDemand& first,
                                                   const FPointOnDemand& second,
                                                   FPolylineObject* roadway, const FPoint& cut)
    : FSkewEntity("scrnenty/roadenty", cut, first, second, roadway, false) {}

// Draws the road as a level line across its width, with a short tick at each edge and a circle for
// each sub-source. It also sets leftEdge and rightEdge, which both extents methods read.
void FSkewRoadwayScreenEntity::BuildSkewEntities(FEntityWindow* window, FSkewSection& data,
                                                 int16_t uflag, FGroundSkewList& ground) {
    NoteGeometryChange();
    CheckAdd(uflag, "scrnenty/roadenty");
    if (uflag != TG_ADD) return;
    SegmentLoad loaded(window, "scrnenty/roadenty", __LINE__, GetFirstPoint(), GetSecondPoint(),
                       data.Held(this));
    if (!LoadSegment(loaded, GetObject())) return;
    StoreWorld(*loaded.first, firstWorld);
    StoreWorld(*loaded.second, secondWorld);
    auto* roadway = dynamic_cast<FRoadway*>(loaded.object);
    const int type = loaded.object->GetObjectType();
    FPoint centre;
    CopyPoint(centre, cutPoint);
    data.ProjectOntoSection(centre, loaded.first, loaded.second);
    const float width = roadway != nullptr ? roadway->theWidth.Value() : 0.0f;
    // A road 24 wide passes 12 here. Should SectionWidth give 12 back, a centre at x 50 puts the
    // edges at 38 and 62; a different result moves both edges alike.
    const double hw = data.SectionWidth(loaded.first, loaded.second, width * 0.5f);
    // The copy carries z and the point number over, and SetXY then replaces just x and y.
    CopyPoint(leftEdge, centre);
    SetXY(leftEdge, centre.GetX() - hw, centre.GetY());
    CopyPoint(rightEdge, centre);
    SetXY(rightEdge, centre.GetX() + hw, centre.GetY());
    // The two edges are the road's ground points, so the ground runs level between them.
    AddGroundPoint(ground, leftEdge, type);
    AddGroundPoint(ground, rightEdge, type);
    const SectionPen pen(data.SectionArea(), 0, "Road", "Road T", "Road N", "BYLAYER");
    linePosition = pen.Line(leftEdge, rightEdge);
    // The ticks rise 2 above the edges, and their positions are kept beside that of the road line.
    leftTickPosition =
        pen.Line(leftEdge.GetX(), leftEdge.GetY(), leftEdge.GetX(), leftEdge.GetY() + 2.0);
    rightTickPosition =
        pen.Line(rightEdge.GetX(), rightEdge.GetY(), rightEdge.GetX(), rightEdge.GetY() + 2.0);
    const LabelTexts labels = PointLabels(loaded);
    pen.Labels(centre, labels.name, labels.number, false, namePosition, numberPosition);
    for (int i = 0; i < 3; ++i)
        circlePositions[i] = pen.Circle(centre.GetX(), centre.GetY() + SubSourceHeights[i], 1);
}

// Needs the edges from a finished build. Both lie at the same height, so the raised left one and
// the plain right one span the whole box: edges (38, 10) and (62, 10) cover x 38 to 62 and y 10 to
// 22.
void FSkewRoadwayScreenEntity::ExtendExtents(FPoint* minimum, FPoint* maximum) {
    const double raised[3] = {leftEdge.GetX(), leftEdge.GetY() + 12.0, leftEdge.GetZ()};
    ExtendByWorldPoint(raised, minimum, maximum);
    ExtendByPoint(rightEdge, minimum, maximum);
}

// Covers the same box as ExtendExtents, but overwrites what minimum and maximum held before.
void FSkewRoadwayScreenEntity::InitExtents(FPoint* minimum, FPoint* maximum) {
    FPoint raised(leftEdge.GetX(), leftEdge.GetY() + 12.0f, leftEdge.GetZ(), leftEdge.theNumber);
    InitBoth(raised, minimum, maximum);
    ExtendByPoint(rightEdge, minimum, maximum);
}
