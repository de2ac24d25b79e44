// Building rows, terrain lines, ground, tree and contour zones and imported DXF polylines as input
// objects: the copies the factories make, the points they number, their duplicates.
#include "factories.h"

namespace {

// The NewPoint of the objects whose points are named: a copy of source when it is one of the
// object's points, else a new "point"; numbered from counter and named with the number.
FPoint* NewNamedPoint(FPreferences* preferences, int16_t FPreferences::*counter,
                      const char* things, FPointOnDemandLSet& points, FPoint* source) {
    // The counter lives in the preferences, so without them no point can be numbered and none is
    // made.
    if (!preferences) return nullptr;
    // The member pointer selects the counter of the calling class. It is bound by reference, so
    // the room check and the numbering work on the preferences' own field.
    int16_t& count = preferences->*counter;
    // Checked before anything is allocated, so a refusal leaves no point behind to free.
    if (!CounterHasRoom(count, things)) return nullptr;
    // A source that is not among this object's points gives null here, and the new point then
    // starts from the defaults instead of copying a stranger.
    FNamedPoint* own = OwnPoint<FNamedPoint>(points, source);
    auto* made = own ? new FNamedPoint(*own) : new FNamedPoint();
    return NumberPoint(*preferences, count, made, true);
}

}  // namespace

// ---- FBuilding ---------------------------------------------------------------------------------

FBuilding::FBuilding(const FBuilding& source) : FBuilding() {
    // Besides what the default constructor sets up, just these two values cross over. The points
    // of the source are not copied, so the new row starts with the point set of a fresh one.
    theAverageHeight = source.theAverageHeight;
    theBuildingPercentage = source.theBuildingPercentage;
}

FPoint* FBuilding::NewPoint(FPreferences* preferences, FPoint* source) {
    return NewNamedPoint(preferences, &FPreferences::theBuildingPointCounter,
                         "building-row points", thePoints, source);
}

FPolylineObject* FBuilding::Duplicate(FPreferences* preferences) {
    // The duplicate is made by the preferences' factory with this object as its source, not by the
    // copy constructor directly. Null preferences give null.
    return preferences ? preferences->NewBuilding(this) : nullptr;
}

// ---- FElevationLine ----------------------------------------------------------------------------

FElevationLine::FElevationLine(const FElevationLine&) : FElevationLine() {}

FPoint* FElevationLine::NewPoint(FPreferences* preferences, FPoint* source) {
    return NewNamedPoint(preferences, &FPreferences::theElevationLinePointCounter,
                         "terrain-line points", thePoints, source);
}

FPolylineObject* FElevationLine::Duplicate(FPreferences* preferences) {
    return preferences ? preferences->NewElevationLine(this) : nullptr;
}

// ---- FGroundZone -------------------------------------------------------------------------------

FGroundZone::FGroundZone(const FGroundZone& source) : FGroundZone() {
    // The ground description is all that is taken over; points are left behind as with the other
    // zones.
    theGroundType = source.theGroundType;
    theFlowResistivity = source.theFlowResistivity;
}

FPoint* FGroundZone::NewPoint(FPreferences* preferences, FPoint* source) {
    return NewNamedPoint(preferences, &FPreferences::theGroundZonePointCounter,
                         "ground-zone points", thePoints, source);
}

FPolylineObject* FGroundZone::Duplicate(FPreferences* preferences) {
    return preferences ? preferences->NewGroundZone(this) : nullptr;
}

// ---- FTreeZone ---------------------------------------------------------------------------------

FTreeZone::FTreeZone(const FTreeZone& source) : FTreeZone() {
    theAverageHeight = source.theAverageHeight;
}

FPoint* FTreeZone::NewPoint(FPreferences* preferences, FPoint* source) {
    return NewNamedPoint(preferences, &FPreferences::theTreeZonePointCounter, "tree-zone points",
                         thePoints, source);
}

FPolylineObject* FTreeZone::Duplicate(FPreferences* preferences) {
    return preferences ? preferences->NewTreeZone(this) : nullptr;
}

// ---- FContourZone ------------------------------------------------------------------------------

FContourZone::FContourZone(const FContourZone& source) : FContourZone() {
    // Carries the grid settings of the zone but not its outline, which has to be given to the copy
    // separately.
    theContourTolerance = source.theContourTolerance;
    theMinimumGridSpacing = source.theMinimumGridSpacing;
    theGridHeight = source.theGridHeight;
}

FPoint* FContourZone::NewPoint(FPreferences* preferences, FPoint* source) {
    // Same steps as NewNamedPoint, written out because contour points are plain FPoint objects
    // without a name. That is why NumberPoint gets false here, where the named kinds pass true.
    if (!preferences) return nullptr;
    int16_t& counter = preferences->theContourZonePointCounter;
    if (!CounterHasRoom(counter, "contour-zone points")) return nullptr;
    // Again a copy is made just when the source belongs to this zone; otherwise the point is a
    // default one.
    FPoint* own = OwnPoint<FPoint>(thePoints, source);
    return NumberPoint(*preferences, counter, own ? new FPoint(*own) : new FPoint(), false);
}

FPolylineObject* FContourZone::Duplicate(FPreferences* preferences) {
    // As with the other zones, the result is a new object from the factory, or null without
    // preferences.
    return preferences ? preferences->NewContourZone(this) : nullptr;
}

// ---- FDXFPolyline ------------------------------------------------------------------------------

FPolylineObject* FDXFPolyline::Duplicate(FPreferences*) { return new FDXFPolyline(); }
