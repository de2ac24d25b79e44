// Road portions and a receiver's adjustment factors: one roadway segment named by its roadway and
// the road point at which it starts. A portion keeps both in memory for as long as it lives.
#include <nobject/dictclasses.h>

#include <cstdio>

FRoadPortion::FRoadPortion(FRoadway* roadway, FRoadPoint* roadPoint) : FRoadPortion() {
    theRoadway = roadway;
    theRoadPoint = roadPoint;
    if (theRoadway) theRoadway->Remember();
    if (theRoadPoint) theRoadPoint->Remember();
}

FRoadPortion::~FRoadPortion() {
    if (theRoadway) theRoadway->Forget();
    if (theRoadPoint) theRoadPoint->Forget();
}

void FRoadPortion::GetInfo(OdString* text) const {
    if (!text) return;
    if (!theRoadway || !theRoadPoint) {
        *text = OdString("");
        return;
    }
    char number[16];
    std::snprintf(number, sizeof number, "::%d", static_cast<int>(theRoadPoint->theNumber));
    *text = theRoadway->theName + OdString(number);
}

FRoadAdjustment::FRoadAdjustment(FRoadway* roadway, FRoadPoint* roadPoint, int32_t factor)
    : FRoadPortion(roadway, roadPoint) {
    theFactor = static_cast<float>(factor);
}

void FRoadAdjustment::GetInfo(OdString* text) const {
    if (!text) return;
    FRoadPortion::GetInfo(text);
    char factor[48];
    std::snprintf(factor, sizeof factor, " - Factor=%2.1f", static_cast<double>(theFactor));
    *text += OdString(factor);
}
