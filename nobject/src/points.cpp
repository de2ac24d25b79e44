// Points of the run's input objects: constructors, copies, names, and the own traffic definition
// that a new roadway point makes for its segment.
#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>
#include <odcore/odcallback.h>

FPoint::FPoint(float x, float y, float z, int16_t number) : FPoint() {
    theNumber = number;
    theX = x;
    theY = y;
    theZ = z;
}

FPoint::FPoint(const FPoint& source) : FPoint(source.GetX(), source.GetY(), source.GetZ(), 0) {}

void FPoint::GetName(OdString& text) const { text = OdString(""); }

FNamedPoint::FNamedPoint(const FNamedPoint& source) : FPoint(source) { theName = source.theName; }

void FNamedPoint::GetName(OdString& text) const { text = theName; }

FStructurePoint::FStructurePoint(const FStructurePoint& source) : FNamedPoint(source) {
    theOnStructure = 0;
}

FBarrierPoint::FBarrierPoint(const FBarrierPoint& source) : FBarrierPoint() {
    // Only what shapes the segment goes over; name, notes and the lists stay new.
    theX = source.theX;
    theY = source.theY;
    theZ = source.theZ;
    theOnStructure = source.theOnStructure;
    thePerturbationIncrement = source.thePerturbationIncrement;
    thePerturbationsUp = source.thePerturbationsUp;
    thePerturbationsDown = source.thePerturbationsDown;
    theHeight = source.theHeight;
    theLeftNRC = source.theLeftNRC;
    theRightNRC = source.theRightNRC;
    theImportantReflections = source.theImportantReflections;
}

namespace {

// The segment's own traffic: a private copy of the definition that from names, stored in base
// and named by point's reference; the copy leaves memory again.
void TakeOwnTraffic(FRoadPoint& point, FTrafficChoiceOnDemand& from, OdBase* base) {
    auto* choice = new FTrafficChoice(from);
    choice->thePrivate = 1;
    int r = choice->Assign(base);
    if (r != 0) {
        ReportDbError(nullptr, r, "nobject/fobject", __LINE__);
        choice->Forget();
        return;
    }
    r = choice->Store(OdDEEP);
    if (r < 0) {
        ReportDbError(nullptr, r, "nobject/fobject", __LINE__);
        choice->Forget();
        return;
    }
    point.theTraffic = choice;
    choice->Forget();
}

}  // namespace

FRoadPoint::FRoadPoint(const FRoadPoint* source, OdBase* base) : FRoadPoint() {
    if (!source) return;
    theX = source->theX;
    theY = source->theY;
    theZ = source->theZ;
    thePavementType = source->thePavementType;
    theOnStructure = source->theOnStructure;
    // The copy reads the source's definition through a reference of its own.
    FTrafficChoiceOnDemand from(source->theTraffic);
    TakeOwnTraffic(*this, from, base);
}

FRoadPoint::FRoadPoint(FTrafficChoiceOnDemand& traffic, OdBase* base) : FRoadPoint() {
    TakeOwnTraffic(*this, traffic, base);
}
