// Whether a roadway or a barrier segment acts on the sound of a source sub-segment
// (ShieldingStatus); the other attenuators always act (object.cpp).
#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>
#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

namespace {

// Only exactly 1 marks a segment on a structure.
bool OnStructure(FPoint* segmentStart) {
    const auto* start = dynamic_cast<const FStructurePoint*>(segmentStart);
    return start && start->theOnStructure == 1;
}

// Whether portion names the roadway segment of the source sub-segment: for a roadway owner the
// portion has both pointers and starts at the sub-segment's start point; for an image-roadway
// owner its road point is the one the sub-segment's start image point refers to.
bool NamesSource(const FRoadPortion& portion, FObjectTypeCode owner, FPoint* sourceStart) {
    if (owner == FObjectTypeRoadway)
        return portion.theRoadway && portion.theRoadPoint && portion.theRoadPoint == sourceStart;
    const auto* image = dynamic_cast<const FImageRoadPoint*>(sourceStart);
    return image && image->theRoadPoint == static_cast<const OdObject*>(portion.theRoadPoint);
}

}  // namespace

int FRoadway::ShieldingStatus(FPoint* segmentStart, FSegment*) {
    return OnStructure(segmentStart) ? FShieldingRoadwayOnStructure : FShieldingActs;
}

int FBarrier::ShieldingStatus(FPoint* segmentStart, FSegment* source) {
    if (!OnStructure(segmentStart) || !source || !source->theOwner) return FShieldingActs;
    const FObjectTypeCode owner = source->theOwner->GetObjectType();
    int notShielded;
    if (owner == FObjectTypeRoadway)
        notShielded = FShieldingNotForRoadway;
    else if (owner == FObjectTypeImageRoadway)
        notShielded = FShieldingNotForImageRoadway;
    else
        return FShieldingActs;

    // A structure barrier shields only the roadway segments of its point's list; a start point
    // of another kind has no list and shields nothing.
    auto* start = dynamic_cast<FBarrierPoint*>(segmentStart);
    if (!start) return notShielded;
    FRoadPortionOnDemandLSet& portions = start->theShieldedPortions;
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    for (int r = portions.Seek(0, OdSTART); r == 0; r = portions.Seek(1, OdCURRENT)) {
        FRoadPortion* portion = nullptr;
        const int got = portions.Get(portion, 0, OdCURRENT, &lock, &watch);
        if (got != 0) {
            // One portion that cannot be had: the others may still name the source.
            ReportDbError(nullptr, got, "calcsnd/calcsnd", __LINE__);
            continue;
        }
        const bool shields = NamesSource(*portion, owner, source->theStart);
        portions.Unget(portion, &lock, &watch);
        if (shields) return FShieldingActs;
    }
    return notShielded;
}
