// The wall build of building rows, tree zones and barriers, and the building row entity.
#include "scrnenty/bldgenty.h"

#include <odbasics/oderror.h>

namespace {
// A copy of point (number and coordinates) raised by height.
void RaisedCopy(FPoint& copy, FPoint& point, float height)
{
    // The copy keeps the ground point's number, so the top corner carries the same number as the
    // end it stands on.
    copy.theNumber = point.theNumber;
    copy.X() = point.X();
    copy.Y() = point.Y();
    // Only Z differs from the source: a ground Z of 100 and a height of 20 give a top at 120, and
    // a height of 0 gives a copy at the same place.
    copy.Z() = point.GetZ() + height;
}
} // namespace

FWallScreenEntity::FWallScreenEntity(int32_t entityType, const FPointOnDemand& first, const FPointOnDemand& second,
                                     FPolylineObject* model)
    : FGVSObjectScreenEntity(entityType, first, second, model)
{
}

// Builds or removes six kernel entities for one segment: the ground line, two labels, two
// verticals and the top edge. The list positions stored by TG_ADD are what a later TG_DELETE hands
// back, so the two calls must work on the same area. False means that an add could not load its
// points or its object.
bool FWallScreenEntity::BuildWall(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour, const char* lineLayer,
                                  const char* nameLayer, const char* numberLayer, const char* ltype, int16_t uflag,
                                  bool redraw, const char* source)
{
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        FPoint* first = nullptr;
        FPoint* second = nullptr;
        if (!LoadSegmentPoints(window, source, __LINE__, first, second))
            return false;
        FPolylineObject* model = LoadObject(window, source, __LINE__);
        if (model == nullptr) {
            // The object failed after both points were loaded, so they are given back here, second
            // before first, and nothing has yet been added to the list.
            ReleasePoint(GetSecondPoint(), second);
            ReleasePoint(GetFirstPoint(), first);
            return false;
        }
        StoreWorldPoint(*first, firstWorld);
        StoreWorldPoint(*second, secondWorld);
        segmentLine = CreateLineEntity(firstWorld, secondWorld, colour, lineLayer, ltype);
        linePosition = AddToList(area, segmentLine);
        MakeLabels(*first, colour, nameLayer, numberLayer, ltype);
        // The height is asked for once per end, with that end's point, so a derived class may let
        // the top slope.
        RaisedCopy(firstTop, *first, WallHeight(model, first));
        RaisedCopy(secondTop, *second, WallHeight(model, second));
        firstVertical = CreateLineEntity(*first, firstTop, colour, lineLayer, ltype);
        secondVertical = CreateLineEntity(*second, secondTop, colour, lineLayer, ltype);
        topEdge = CreateLineEntity(firstTop, secondTop, colour, lineLayer, ltype);
        namePosition = AddToList(area, nameText);
        numberPosition = AddToList(area, numberText);
        firstVerticalPosition = AddToList(area, firstVertical);
        secondVerticalPosition = AddToList(area, secondVertical);
        topPosition = AddToList(area, topEdge);
        // The releases wait until here because the labels, heights and verticals above still read
        // the loaded points and model.
        ReleaseObject(model);
        ReleaseSegmentPoints(first, second);
        if (redraw)
            DrawEntitiesNow(window, area,
                            {segmentLine, nameText, numberText, firstVertical, secondVertical, topEdge});
        return true;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            // Erasing means recolouring and drawing once more, which has to happen while the
            // entities still exist, before the removals below. Without redraw the list changes but
            // the screen does not.
            SetEraseColour({numberText, segmentLine, firstVertical, topEdge, secondVertical, nameText});
            DrawEntitiesNow(window, area,
                            {segmentLine, nameText, numberText, firstVertical, secondVertical, topEdge});
        }
        RemoveFromList(area, segmentLine, linePosition);
        RemoveFromList(area, nameText, namePosition);
        RemoveFromList(area, numberText, numberPosition);
        RemoveFromList(area, firstVertical, firstVerticalPosition);
        RemoveFromList(area, secondVertical, secondVerticalPosition);
        RemoveFromList(area, topEdge, topPosition);
    }
    return true;
}

FBuildingScreenEntity::FBuildingScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                             FPolylineObject* model)
    : FWallScreenEntity(kEntityBuilding, first, second, model)
{
}

void FBuildingScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    // Noted before the build and for adds and deletes alike, whether or not the loading in
    // BuildWall then succeeds.
    NoteGeometryChange();
    BuildWall(window, area, 1, "Bldng", "Bldng T", "Bldng N", "RKVDASH", uflag, redraw, "scrnenty/bldgenty");
}

// Gives the same average height for both ends, ignoring the point, so the top edge runs parallel
// to the ground line. A model that is not a building, or is null, gives 0, and the top edge then
// lies on the ground line.
float FBuildingScreenEntity::WallHeight(FPolylineObject* model, FPoint*)
{
    auto* building = dynamic_cast<FBuilding*>(model);
    return building != nullptr ? building->theAverageHeight.Value() : 0.0f;
}
