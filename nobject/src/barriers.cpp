// Barriers as input objects: the copy the factories make, the points that start new segments
// with the barrier's defaults, and the duplicate through the preferences.
#include "factories.h"

// Makes new barriers and barrier points that take over a barrier's settings. The copy starts from
// the default constructor, so what it does not assign, thePoints among them, keeps its default.
// Duplicate hands the barrier to FPreferences::NewBarrier, which checks the barrier counter, runs
// this copy and appends the new number to the name; NewPoint draws on a separate counter of the
// same preferences.
FBarrier::FBarrier(const FBarrier& source) : FBarrier() {
    theType = source.theType;
    thePerturbationIncrement = source.thePerturbationIncrement;
    thePerturbationsUp = source.thePerturbationsUp;
    thePerturbationsDown = source.thePerturbationsDown;
    theTopWidth = source.theTopWidth;
    theRun = source.theRun;
    theRise = source.theRise;
    theLeftNRC = source.theLeftNRC;
    theRightNRC = source.theRightNRC;
    theOnStructure = source.theOnStructure;
    theImportantReflections = source.theImportantReflections;
    // The costs stay 0: a copy is priced afresh.
    theMaximumHeight = source.theMaximumHeight;
    theMinimumHeight = source.theMinimumHeight;
    theHeight = source.theHeight;
}

FPoint* FBarrier::NewPoint(FPreferences* preferences, FPoint* source) {
    if (!preferences) return nullptr;
    int16_t& counter = preferences->theBarrierPointCounter;
    if (!CounterHasRoom(counter, "barrier points")) return nullptr;
    FBarrierPoint* made = nullptr;
    // A point that OwnPoint finds is copied as it stands; the barrier's defaults go only into a
    // point made from nothing.
    if (FBarrierPoint* own = OwnPoint<FBarrierPoint>(thePoints, source)) {
        made = new FBarrierPoint(*own);
    } else {
        made = new FBarrierPoint();
        made->thePerturbationIncrement = thePerturbationIncrement;
        made->thePerturbationsUp = thePerturbationsUp;
        made->thePerturbationsDown = thePerturbationsDown;
        made->theHeight = theHeight;
        made->theLeftNRC = theLeftNRC;
        made->theRightNRC = theRightNRC;
        made->theOnStructure = theOnStructure;
        made->theImportantReflections = theImportantReflections;
    }
    return NumberPoint(*preferences, counter, made, true);
}

FPolylineObject* FBarrier::Duplicate(FPreferences* preferences) {
    return preferences ? preferences->NewBarrier(this) : nullptr;
}
