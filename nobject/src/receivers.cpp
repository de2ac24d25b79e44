// Receivers and roadways as input objects: their copies, the points they make and their
// duplicates through the preferences' factories; image roadways.
#include "factories.h"

#include <appsvc/dberror.h>
#include <odcore/odcallback.h>

// ---- FReceiver ---------------------------------------------------------------------------------

FReceiver::FReceiver(const FReceiver& source) : FReceiver() {
    // What is not listed here stays as the default constructor made it; theResults is among that,
    // so a copy starts without the source's calculated results.
    theHeight = source.theHeight;
    theDwellingUnits = source.theDwellingUnits;
    theAdjustmentFactor = source.theAdjustmentFactor;
    theNoiseReductionGoal = source.theNoiseReductionGoal;
    theExistingLevel = source.theExistingLevel;
    theImpactCriteria = source.theImpactCriteria;
    theSubstantialIncrease = source.theSubstantialIncrease;
    theInactive = source.theInactive;
}

// The field holds the opposite of the flag: any nonzero flag stores 0, and 0 stores 1.
void FReceiver::SetActive(int flag) { theInactive = flag != 0 ? 0 : 1; }

// The second argument is ignored: a receiver point takes nothing over from an earlier one.
FPoint* FReceiver::NewPoint(FPreferences* preferences, FPoint*) {
    if (!preferences) return nullptr;
    int16_t& counter = preferences->theReceiverPointCounter;
    // Tested before the point is made, so a refusal leaves nothing to release.
    if (!CounterHasRoom(counter, "receiver points")) return nullptr;
    return NumberPoint(*preferences, counter, new FPoint(), false);
}

FPolylineObject* FReceiver::Duplicate(FPreferences* preferences) {
    return preferences ? preferences->NewReceiver(this) : nullptr;
}

// ---- FRoadway ----------------------------------------------------------------------------------

FRoadway::FRoadway(const FRoadway& source) : FRoadway() {
    thePavementType = source.thePavementType;
    theOnStructure = source.theOnStructure;
    theSpeedConstraint = source.theSpeedConstraint;
    theFlowControlDevice = source.theFlowControlDevice;
    theVehiclesAffected = source.theVehiclesAffected;
    theWidth = source.theWidth;
    // A source without traffic gives a copy without traffic, which is no failure.
    if (!source.theTraffic.IsAssigned()) return;
    // The copy's own definition; the source's reference is read through one of our own.
    FTrafficChoiceOnDemand from(source.theTraffic);
    auto* traffic = new FTrafficChoice(from);
    // The definition needs a database before it can be stored; it goes into the source roadway's.
    int status = traffic->Assign(source.GetBase());
    if (status != 0) {
        ReportDbError(nullptr, status, kObjectSource, __LINE__);
        // Gives back the only use of the unstored definition. A constructor has no status to
        // return, so the roadway is still made, with theTraffic unset.
        traffic->Forget();
        return;
    }
    status = traffic->Store(OdDEEP);
    // Only a negative status of Store is a failure, unlike Assign above, where any nonzero one is.
    if (status < 0) {
        ReportDbError(nullptr, status, kObjectSource, __LINE__);
        traffic->Forget();
        return;
    }
    // The reference takes the definition while it is still in memory; only then is the use from
    // its creation given back.
    theTraffic = traffic;
    traffic->Forget();
}

// Makes the next point in one of two ways: as a copy of source when OwnPoint finds it among
// thePoints, otherwise from the roadway's own settings. Either way the FRoadPoint constructor
// stores a separate traffic definition in the preferences' database, so later edits to one
// segment's traffic do not reach another's.
FPoint* FRoadway::NewPoint(FPreferences* preferences, FPoint* source) {
    if (!preferences) return nullptr;
    int16_t& counter = preferences->theRoadPointCounter;
    if (!CounterHasRoom(counter, "roadway points")) return nullptr;
    OdBase* base = preferences->GetBase();
    FRoadPoint* made = nullptr;
    if (FRoadPoint* own = OwnPoint<FRoadPoint>(thePoints, source)) {
        made = new FRoadPoint(own, base);
    } else {
        made = new FRoadPoint(theTraffic, base);
        // This constructor takes over the traffic alone, so pavement and structure are set here;
        // the coordinates keep their defaults.
        made->thePavementType = thePavementType;
        made->theOnStructure = theOnStructure;
    }
    return NumberPoint(*preferences, counter, made, true);
}

FPolylineObject* FRoadway::Duplicate(FPreferences* preferences) {
    return preferences ? preferences->NewRoadway(this) : nullptr;
}

// ---- FImageRoadway -----------------------------------------------------------------------------

// Like every NewPoint, made for a run: without its preferences there is nothing to make.
FPoint* FImageRoadway::NewPoint(FPreferences* preferences, FPoint*) {
    // Image points take no number and use up no counter; the preferences are only tested for
    // presence.
    return preferences ? new FImageRoadPoint() : nullptr;
}

// Nothing of this roadway is copied, and null preferences are accepted here, unlike in the other
// duplicates.
FPolylineObject* FImageRoadway::Duplicate(FPreferences*) { return new FImageRoadway(); }
