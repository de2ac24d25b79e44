// Roadway segments in the plan view: the common segment build, the arrowhead barbs at the end point
// and, on the roadway's first segment, the flow-control mark.
#include "scrnenty/roadenty.h"

#include "scrnenty/barrenty.h"

#include <nobject/dictclasses.h>
#include <odbasics/oderror.h>

#include "tg/tg_entity.h"
#include "tg/tg_geom2d.h"

namespace {

constexpr const char* kSource = "scrnenty/roadenty";
// Half length of the flow-control line across the first point.
constexpr double kFlowMarkHalfLength = 5.0;

// The colour of the mark of a flow-control code; false for codes that have none.
bool FlowMarkColour(int32_t code, int16_t& colour)
{
    // Toll and on-ramp share colour 0 and differ in the shape that BuildDirectionMarks gives them.
    // For a code without a mark, colour is left as it was, so the caller has to look at the result
    // first.
    switch (code) {
    case kFlowStop: colour = 1; return true;
    case kFlowSignal: colour = 3; return true;
    case kFlowToll: colour = 0; return true;
    case kFlowOnRamp: colour = 0; return true;
    default: return false;
    }
}

} // namespace

// Inside the initializer firstSegment is the parameter, which hides the member of the same name;
// the member gets 1 or 0.
FRoadwayScreenEntity::FRoadwayScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                           FPolylineObject* model, bool firstSegment)
    : FGVSObjectScreenEntity(kEntityRoadway, first, second, model), firstSegment(firstSegment ? 1 : 0)
{
}

void FRoadwayScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    // Comes first because it fills firstWorld and secondWorld, from which the marks are placed.
    const bool built = BuildSegmentEntities(window, area, 0, "Road", "Road T", "Road N", "BYLAYER", uflag, redraw);
    // A segment whose points did not load has no world points to place marks at.
    if (built || uflag != TG_ADD)
        BuildDirectionMarks(window, area, 0, "Road", "Road T", "Road N", "BYLAYER", uflag, firstWorld, secondWorld,
                            redraw);
}

void FRoadwayScreenEntity::BuildDirectionMarks(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour,
                                               const char* lineLayer, const char*, const char*, const char* ltype,
                                               int16_t uflag, const double first[3], const double second[3],
                                               bool redraw)
{
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        // The marks stay in locals until all are made, so that the early return below leaves the
        // members as they were.
        TG_ENTITY* barb1 = nullptr;
        TG_ENTITY* barb2 = nullptr;
        MakeArrowBarbs(first, second, colour, lineLayer, ltype, barb1, barb2);
        TG_ENTITY* mark = nullptr;
        if (firstSegment) {
            FPolylineObject* model = LoadObject(window, kSource, __LINE__);
            if (model == nullptr) {
                // The marks made so far are never added: they are freed here.
                TG_PURGE_ENTITY(barb1);
                TG_PURGE_ENTITY(barb2);
                return;
            }
            auto* roadway = dynamic_cast<FRoadway*>(model);
            // A model that is not an FRoadway counts as kFlowNone. The code is all that is needed,
            // so the model is released at once.
            const int32_t code = roadway != nullptr ? roadway->theFlowControlDevice : kFlowNone;
            ReleaseObject(model);
            int16_t markColour = 0;
            if (code != kFlowNone && code != -1 && FlowMarkColour(code, markColour)) {
                if (code == kFlowToll) {
                    // The text is 10 high and starts 5 left of and 5 below the point, which brings
                    // the sign roughly over it: (100, 50) gives (95, 45).
                    const double at[3] = {first[0] - 5.0, first[1] - 5.0, first[2]};
                    mark = CreateTextEntity(at, "$", markColour, lineLayer, ltype, 10.0, 0.0, 0.0);
                } else {
                    const TG_PNT_2D a{first[0], first[1]};
                    const TG_PNT_2D b{second[0], second[1]};
                    // The line crosses the road at a right angle: from (0, 0) towards (10, 0),
                    // forward is 0 and the ends lie 5 away at +90 and -90 degrees, at (0, 5) and
                    // (0, -5). Both take the z of the first point.
                    const double forward = TG_ARCANGLE(TG_UNIT_DEGREES, &a, &b);
                    const TG_PNT_2D plus = PointAtAngle(a, forward + 90.0, kFlowMarkHalfLength);
                    const TG_PNT_2D minus = PointAtAngle(a, forward - 90.0, kFlowMarkHalfLength);
                    const double from[3] = {plus.x, plus.y, first[2]};
                    const double to[3] = {minus.x, minus.y, first[2]};
                    mark = CreateLineEntity(from, to, markColour, lineLayer, ltype);
                }
            }
        }
        firstBarb = barb1;
        secondBarb = barb2;
        flowMark = mark;
        // AddToList clears a member whose entity the list refused. flowMark is null from the start
        // on segments other than the first.
        firstBarbPosition = AddToList(area, firstBarb);
        secondBarbPosition = AddToList(area, secondBarb);
        flowMarkPosition = AddToList(area, flowMark);
        if (redraw)
            DrawEntitiesNow(window, area, {firstBarb, secondBarb, flowMark});
        return;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            // Drawn in the erase colour while the pointers are still set; the removals clear them.
            SetEraseColour({firstBarb, secondBarb, flowMark});
            DrawEntitiesNow(window, area, {firstBarb, secondBarb, flowMark});
        }
        RemoveFromList(area, firstBarb, firstBarbPosition);
        RemoveFromList(area, secondBarb, secondBarbPosition);
        RemoveFromList(area, flowMark, flowMarkPosition);
    }
}
