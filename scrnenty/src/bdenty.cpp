// The barrier-design view's entities: walls at their design heights, vertical exaggeration 5.
#include "scrnenty/bdenty.h"

#include "entitykit.h"
#include "scrnenty/skewsect.h"

#include <nobject/units.h>
#include <odbasics/oderror.h>

#include <cstdio>

using namespace entitykit;

namespace {

// Builds barriers, buildings, receivers and roadways as upright shapes with all elevations and
// heights multiplied by five. Each BuildEntities refuses flag 1, builds on TG_ADD and removes on
// other flags. Building loads the points, stores their exaggerated copies as the entity's world
// points, and then makes the kernel entities and adds them to the drawing area. Buildings and
// roadways share Wall for both directions; barriers use it only for removal, because their height
// depends on a perturbation step and carries a label. X and Y are never scaled, so plan positions
// still match other views.
constexpr double kExaggeration = kVerticalExaggeration;

void CheckNotModify(int16_t uflag, const char* source) {
    // Only reports; it does not stop the caller, so each caller tests for 1 again and returns.
    if (uflag == 1) ODAX_assert("uflag != TG_MODIFY", source, __LINE__);
}

// An exaggerated copy of point: z five times larger, number kept.
void Exaggerate(FPoint& to, const FPoint& point) {
    // The copy brings the number and plan position across, and then only z is replaced. The loaded
    // point itself is not changed.
    CopyPoint(to, point);
    to.theZ = static_cast<float>(point.GetZ() * kExaggeration);
}

// Loads the segment's points and sets the world points to their exaggerated copies start and end;
// false (reported) when a point fails to load.
bool LoadExaggerated(SegmentLoad& load, FPoint& start, FPoint& end, double first[3],
                     double second[3]) {
    // Must come first, as the points are dereferenced below. On failure start, end and both world
    // arrays keep their old values.
    if (!load.PointsLoaded()) return false;
    Exaggerate(start, *load.first);
    Exaggerate(end, *load.second);
    StoreWorld(start, first);
    StoreWorld(end, second);
    return true;
}

// The kernel entities of a segment standing as a wall: the segment line, the first point's name
// (when it has one) and number, and the wall of the given (exaggerated) height at both ends.
struct Wall {
    // The members are references to the entity's own fields, so what Build assigns lands in the
    // entity and a later Remove can find it. A Wall is made afresh for each call and owns nothing.
    TG_ENTITY*& line;
    uint16_t& linePosition;
    TG_ENTITY*& name;
    uint16_t& namePosition;
    TG_ENTITY*& number;
    uint16_t& numberPosition;
    TG_ENTITY*& firstVertical;
    uint16_t& firstVerticalPosition;
    TG_ENTITY*& secondVertical;
    uint16_t& secondVerticalPosition;
    TG_ENTITY*& top;
    uint16_t& topPosition;
    // The tops are also the entity's fields, and they keep their exaggerated z after the call.
    FPoint& firstTop;
    FPoint& secondTop;

    // height is in true units and is scaled here, whereas start and end must already be
    // exaggerated. A base at z 10 with height 3 has start z 50 and top z 50 + 15 = 65. The
    // pointers and positions are overwritten without a look at their old contents, so entities
    // from an earlier build must be removed first.
    void Build(TG_DATA_AREA* area, const FPoint& point, const FPoint& start, const FPoint& end,
               double height, int16_t colour, const char* layer, const char* nameLayer,
               const char* numberLayer, const char* ltype) {
        line = Line(start, end, colour, layer, ltype);
        linePosition = AddEntity(area, line);
        const std::string text = PointName(point);
        // An unnamed point gets a null entity instead of an empty text. The number is still made,
        // 14 units below the place of the name.
        name = text.empty() ? nullptr : Label(start.GetX() + 1.0, start.GetY() + 2.0, start.GetZ(),
                                              text, colour, nameLayer, ltype);
        number = Label(start.GetX() + 1.0, start.GetY() - 12.0, start.GetZ(),
                       std::to_string(point.theNumber), colour, numberLayer, ltype);
        CopyPoint(firstTop, start);
        // The same height goes on both ends, so the top edge runs parallel to the base line even
        // when the ground slopes.
        firstTop.theZ = static_cast<float>(start.GetZ() + kExaggeration * height);
        CopyPoint(secondTop, end);
        secondTop.theZ = static_cast<float>(end.GetZ() + kExaggeration * height);
        firstVertical = Line(start, firstTop, colour, layer, ltype);
        secondVertical = Line(end, secondTop, colour, layer, ltype);
        top = Line(firstTop, secondTop, colour, layer, ltype);
        namePosition = AddEntity(area, name);
        numberPosition = AddEntity(area, number);
        firstVerticalPosition = AddEntity(area, firstVertical);
        secondVerticalPosition = AddEntity(area, secondVertical);
        topPosition = AddEntity(area, top);
    }
    void Draw(FEntityWindow* window, TG_DATA_AREA* area) {
        DrawEntitiesNow(window, area, {line, name, number, firstVertical, secondVertical, top});
    }
    void Remove(FEntityWindow* window, TG_DATA_AREA* area, bool redraw) {
        // Erases while the pointers still refer to the entities, then takes each out with the
        // position that Build stored for it.
        EraseNow(window, area, redraw, {line, name, number, firstVertical, secondVertical, top});
        RemoveEntity(area, line, linePosition);
        RemoveEntity(area, name, namePosition);
        RemoveEntity(area, number, numberPosition);
        RemoveEntity(area, firstVertical, firstVerticalPosition);
        RemoveEntity(area, secondVertical, secondVerticalPosition);
        RemoveEntity(area, top, topPosition);
    }
};

}  // namespace

// Converts from unit code 0 to the given units and rounds to two decimals for a label. The value
// passes through a float first, and snprintf keeps the text within the buffer.
std::string FormatDesignHeight(double feet, int32_t units) {
    FCoordinate length(static_cast<float>(feet));
    const long double shown = length.Convert(0, length.Value(), units);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(shown));
    return buffer;
}

// ---- barrier segment ------------------------------------------------------------------------------

FBDBarrierScreenEntity::FBDBarrierScreenEntity(const FPointOnDemand& first,
                                               const FPointOnDemand& second,
                                               FPolylineObject* barrier, FPerturb* perturb)
    : FBarrierScreenEntity(first, second, barrier) {
    // Without a perturb the reference is left unset, and BuildEntitiesInUnits draws no barrier
    // unless it can load one.
    if (perturb != nullptr) perturbation.SetReference(perturb, 0);
}

FBDBarrierScreenEntity::~FBDBarrierScreenEntity() = default;

void FBDBarrierScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                           int16_t uflag, bool redraw) {
    NoteGeometryChange();
    // Unit code 0 is the code FormatDesignHeight converts from, so the label shows the height in
    // the units it is passed in.
    BuildEntitiesInUnits(window, area, uflag, 0, redraw);
}

// The height label is not part of Wall and has to go separately. The direction marks are not
// removed here; BuildEntitiesInUnits does that after calling this.
void FBDBarrierScreenEntity::Remove(FEntityWindow* window, TG_DATA_AREA* area, bool redraw) {
    EraseNow(window, area, redraw, {heightLabel});
    RemoveEntity(area, heightLabel, heightLabelPosition);
    Wall{segmentLine,    linePosition,           nameText,      namePosition,
         numberText,     numberPosition,         firstVertical, firstVerticalPosition,
         secondVertical, secondVerticalPosition, topEdge,       topPosition,
         firstTop,       secondTop}
        .Remove(window, area, redraw);
}

// Builds or removes the barrier, with its height label in the given units. The wall stands at each
// point's own height plus the change for the current perturbation step, and at step 0 only the
// base line, labels and marks are made.
void FBDBarrierScreenEntity::BuildEntitiesInUnits(FEntityWindow* window, TG_DATA_AREA* area,
                                                  int16_t uflag, int32_t units, bool redraw) {
    NoteGeometryChange();
    static constexpr const char* kSource = "scrnenty/barrenty";
    CheckNotModify(uflag, kSource);
    if (uflag == 1) return;
    if (uflag != TG_ADD) {
        Remove(window, area, redraw);
        BuildDirectionMarks(window, area, 1, "Brrr", "Brrr T", "Brrr N", "BYLAYER", uflag,
                            firstWorld, secondWorld, redraw);
        return;
    }
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    FPoint start, end;
    // The world points are updated as soon as the points load, so they are already new if the
    // object or the perturbation then fails to load and nothing is built.
    if (!LoadExaggerated(load, start, end, firstWorld, secondWorld)) return;
    if (!load.LoadObject(GetObject())) return;
    // The perturbation supplies theStep, which decides below whether there is a wall and how high
    // it is.
    FPerturb* perturb = load.LoadAlso<FPerturb>(perturbation);
    if (perturb == nullptr) return;
    FPoint* first = load.first;
    FPoint* second = load.second;
    auto* firstBarrier = dynamic_cast<FBarrierPoint*>(first);
    auto* secondBarrier = dynamic_cast<FBarrierPoint*>(second);

    segmentLine = Line(start, end, 1, "Brrr", "BYLAYER");
    linePosition = AddEntity(area, segmentLine);
    const std::string name = PointName(*first);
    double lx = start.GetX() + 1.0, ly = start.GetY() + 2.0;
    nameText = name.empty() ? nullptr : Label(lx, ly, start.GetZ(), name, 1, "Brrr T", "BYLAYER");
    // ly now serves both the number and, further down, the height label, which has the same X and
    // Y but another z.
    ly -= 14.0;
    numberText = Label(lx, ly, start.GetZ(), std::to_string(first->theNumber), 1, "Brrr N",
                       "BYLAYER");

    // A point that is not a barrier point counts as height 0.
    const float h1 = firstBarrier != nullptr ? firstBarrier->theHeight.Value() : 0.0f;
    const float h2 = secondBarrier != nullptr ? secondBarrier->theHeight.Value() : 0.0f;
    Exaggerate(firstTop, *first);
    // Replaces the z just set by Exaggerate with base plus scaled height; the call is still needed
    // for the position and number. The two ends may differ in height here, unlike in Wall::Build.
    firstTop.theZ = static_cast<float>(start.GetZ() + kExaggeration * h1);
    Exaggerate(secondTop, *second);
    secondTop.theZ = static_cast<float>(end.GetZ() + kExaggeration * h2);
    // Cleared so that step 0 leaves null entities rather than pointers from an earlier build.
    firstVertical = secondVertical = topEdge = nullptr;
    double d = 0.0;
    if (perturb->theStep != 0) {
        // The first point's change is applied to both ends, so the difference between their
        // heights stays the same at every step.
        d = firstBarrier != nullptr ? firstBarrier->GetHeightChange(perturb->theStep) : 0.0f;
        firstTop.theZ = static_cast<float>(firstTop.GetZ() + kExaggeration * d);
        secondTop.theZ = static_cast<float>(secondTop.GetZ() + kExaggeration * d);
        // d changes meaning here: it was the true height change and becomes the exaggerated height
        // of the first top above its base. With start z 50, height 10 and change 2, the top goes
        // to 100 and then 110, and d is 60.
        d = double(firstTop.GetZ()) - start.GetZ();
        firstVertical = Line(start, firstTop, 1, "Brrr", "BYLAYER");
        secondVertical = Line(end, secondTop, 1, "Brrr", "BYLAYER");
        topEdge = Line(firstTop, secondTop, 1, "Brrr", "BYLAYER");
    }
    // The factor 0.2 undoes the exaggeration, so d = 60 is labelled as a height of 12, and the
    // label lies 14 below the top, at z 96. At step 0, d is 0: the label shows zero and lies 14
    // below the base.
    heightLabel = Label(lx, ly, start.GetZ() + d - 14.0, FormatDesignHeight(0.2 * d, units), 1,
                        "Brrr", "BYLAYER");
    // Added only now that all entities exist. The name and, at step 0, the three wall lines may be
    // null.
    namePosition = AddEntity(area, nameText);
    numberPosition = AddEntity(area, numberText);
    firstVerticalPosition = AddEntity(area, firstVertical);
    secondVerticalPosition = AddEntity(area, secondVertical);
    topPosition = AddEntity(area, topEdge);
    heightLabelPosition = AddEntity(area, heightLabel);
    if (redraw)
        DrawEntitiesNow(window, area,
                        {segmentLine, nameText, numberText, firstVertical, secondVertical, topEdge,
                         heightLabel});
    // The marks take the exaggerated world points, so they lie on the drawn base line and not at
    // the true elevation.
    BuildDirectionMarks(window, area, 1, "Brrr", "Brrr T", "Brrr N", "BYLAYER", uflag, firstWorld,
                        secondWorld, redraw);
}

// ---- building row -----------------------------------------------------------------------------------

FBDBuildingScreenEntity::FBDBuildingScreenEntity(const FPointOnDemand& first,
                                                 const FPointOnDemand& second,
                                                 FPolylineObject* building)
    : FBuildingScreenEntity(first, second, building) {}

void FBDBuildingScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                            int16_t uflag, bool redraw) {
    NoteGeometryChange();
    static constexpr const char* kSource = "scrnenty/bldgenty";
    CheckNotModify(uflag, kSource);
    if (uflag == 1) return;
    // Bound to the members before the flag is examined, because removing and building both work
    // through it.
    Wall wall{segmentLine,    linePosition,           nameText,      namePosition,
              numberText,     numberPosition,         firstVertical, firstVerticalPosition,
              secondVertical, secondVerticalPosition, topEdge,       topPosition,
              firstTop,       secondTop};
    if (uflag != TG_ADD) {
        wall.Remove(window, area, redraw);
        return;
    }
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
    FPoint start, end;
    if (!LoadExaggerated(load, start, end, firstWorld, secondWorld)) return;
    if (!load.LoadObject(GetObject())) return;
    auto* building = dynamic_cast<FBuilding*>(load.object);
    // An object that is not a building counts as height 0, which puts the tops on the base points.
    const float height = building != nullptr ? building->theAverageHeight.Value() : 0.0f;
    wall.Build(area, *load.first, start, end, height, 1, "Bldng", "Bldng T", "Bldng N", "RKVDASH");
    if (redraw) wall.Draw(window, area);
}

// ---- receiver ---------------------------------------------------------------------------------------

FBDReceiverScreenEntity::FBDReceiverScreenEntity(FPolylineObject* receiver,
                                                 const FPointOnDemand& point)
    : FReceiverScreenEntity(receiver, point) {}

// Builds a receiver from its single point: a small square at the receiver's height, a vertical
// line down to the ground, and the name and number beside the square.
void FBDReceiverScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                            int16_t uflag, bool redraw) {
    NoteGeometryChange();
    static constexpr const char* kSource = "scrnenty/recventy";
    CheckNotModify(uflag, kSource);
    if (uflag == 1) return;
    if (uflag != TG_ADD) {
        EraseNow(window, area, redraw, {segmentLine, nameText, numberText, designHeightLine});
        RemoveEntity(area, segmentLine, linePosition);
        RemoveEntity(area, nameText, namePosition);
        RemoveEntity(area, numberText, numberPosition);
        RemoveEntity(area, designHeightLine, designHeightLinePosition);
        return;
    }
    // There is no second point to load, hence the null.
    SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), nullptr);
    if (!load.PointsLoaded()) return;
    FPoint base;
    Exaggerate(base, *load.first);
    StoreWorld(base, firstWorld);
    // Both world points get the same base position, so the segment has no length and lies on the
    // ground, not at the square.
    StoreWorld(base, secondWorld);
    if (!load.LoadObject(GetObject())) return;
    FPolylineObject* object = load.object;
    auto* receiver = dynamic_cast<FReceiver*>(object);
    const float height = receiver != nullptr ? receiver->theHeight.Value() : 0.0f;
    FPoint raised;
    CopyPoint(raised, base);
    // With ground z 10 and height 5, base is at 50 and raised at 50 + 25 = 75.
    raised.theZ = static_cast<float>(base.GetZ() + kExaggeration * height);
    CopyPoint(squareLowerLeft, raised);
    // The corners lie 2 units either side of the point, making a square 4 units wide at the raised
    // height. They are kept in the entity because the skew cut methods work from them after the
    // build.
    SetPoint(squareLowerLeft, raised.GetX() - 2.0, raised.GetY() - 2.0, raised.GetZ());
    CopyPoint(squareUpperRight, raised);
    SetPoint(squareUpperRight, raised.GetX() + 2.0, raised.GetY() + 2.0, raised.GetZ());
    double lower[3], upper[3];
    StoreWorld(squareLowerLeft, lower);
    StoreWorld(squareUpperRight, upper);
    // For a receiver, segmentLine holds this solid square; the actual line is designHeightLine.
    segmentLine = FGVSObjectScreenEntity::CreateSolidEntity(lower, upper, 0, "Recv", "BYLAYER");
    linePosition = AddEntity(area, segmentLine);
    designHeightLine = Line(base, raised, 0, "Recv", "BYLAYER");
    // The labels come from the receiver object, not from its point as on walls. A name label is
    // made even when the name is empty.
    const std::string name = receiver != nullptr ? Text(receiver->theName) : std::string();
    const int32_t number = receiver != nullptr ? receiver->theNumber : 0;
    nameText = Label(raised.GetX() + 3.0, raised.GetY() + 4.0, raised.GetZ(), name, 0, "Recv T",
                     "BYLAYER");
    numberText = Label(raised.GetX() + 3.0, raised.GetY() - 10.0, raised.GetZ(),
                       std::to_string(number), 0, "Recv N", "BYLAYER");
    namePosition = AddEntity(area, nameText);
    numberPosition = AddEntity(area, numberText);
    designHeightLinePosition = AddEntity(area, designHeightLine);
    if (redraw) DrawEntitiesNow(window, area, {segmentLine, nameText, numberText, designHeightLine});
}

FSkewSelectObject* FBDReceiverScreenEntity::CutBySkewLine(FEntityWindow*, TG_LINE_2D line) {
    // Cuts the square as it was last built, so the receiver must have been built before it is cut.
    return CutReceiverBySkewLine(*this, squareLowerLeft, squareUpperRight, line);
}

bool FBDReceiverScreenEntity::GetSkewCutBox(double box[4]) const {
    ReceiverSkewCutBox(squareLowerLeft, squareUpperRight, box);
    // A receiver has a cut box whatever its state, so the answer does not depend on a build having
    // taken place.
    return true;
}

// ---- roadway ----------------------------------------------------------------------------------------

FBDRoadwayScreenEntity::FBDRoadwayScreenEntity(const FPointOnDemand& first,
                                               const FPointOnDemand& second,
                                               FPolylineObject* roadway, FBarrierDesign* shown,
                                               bool firstSegment)
    : FRoadwayScreenEntity(first, second, roadway, firstSegment) {
    // The design is held by reference and loaded anew at each build, so a build uses the subsource
    // height the design has at that time.
    if (shown != nullptr) design.SetReference(shown, 0);
}

FBDRoadwayScreenEntity::~FBDRoadwayScreenEntity() = default;

// Builds the roadway as a wall as high as the design's subsource height, with direction marks at
// the base. Removal has to take away both the wall and the marks, since Wall knows nothing of the
// marks.
void FBDRoadwayScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area,
                                           int16_t uflag, bool redraw) {
    NoteGeometryChange();
    static constexpr const char* kSource = "scrnenty/roadenty";
    CheckNotModify(uflag, kSource);
    if (uflag == 1) return;
    Wall wall{segmentLine,    linePosition,           nameText,      namePosition,
              numberText,     numberPosition,         firstVertical, firstVerticalPosition,
              secondVertical, secondVerticalPosition, topEdge,       topPosition,
              firstTop,       secondTop};
    if (uflag != TG_ADD) {
        wall.Remove(window, area, redraw);
        BuildDirectionMarks(window, area, 0, "Road", "Road T", "Road N", "BYLAYER", uflag,
                            firstWorld, secondWorld, redraw);
        return;
    }
    {
        // The loads live only in this block. Drawing and the marks below use the entity's own
        // fields and none of the loaded pointers.
        SegmentLoad load(window, kSource, __LINE__, GetFirstPoint(), GetSecondPoint());
        FPoint start, end;
        if (!LoadExaggerated(load, start, end, firstWorld, secondWorld)) return;
        if (!load.LoadObject(GetObject())) return;
        auto* shown = load.LoadAlso<FBarrierDesign>(design);
        // Without a design there is no height to draw, so neither wall nor marks are made, though
        // the world points have already been updated.
        if (shown == nullptr) return;
        // The height comes from the design and not from the roadway, so roadways shown with the
        // same design stand equally high. A subsource height of 2 puts the top edge 10 above the
        // base line.
        wall.Build(area, *load.first, start, end, shown->theSubsourceHeight, 0, "Road", "Road T",
                   "Road N", "BYLAYER");
    }
    if (redraw) wall.Draw(window, area);
    BuildDirectionMarks(window, area, 0, "Road", "Road T", "Road N", "BYLAYER", uflag, firstWorld,
                        secondWorld, redraw);
}
