// Points of the run's input objects: constructors, copies and names.
#include <nobject/dictclasses.h>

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
