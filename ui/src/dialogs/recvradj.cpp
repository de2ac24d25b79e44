// A receiver's adjustment factors made from a selection of roadway segments (the plan view's
// adjustment command and the receiver dialog's "Select" button).
#include <ui/dialogs/recvrdlg.h>

#include <ui/dialogs/namelist.h>
#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>
#include <ui/scrnlist.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>
#include <odcore/odobjset.h>

#include <scrnenty/scrnenty.h>

namespace {

constexpr const char* kModule = "ui/recvrdlg";
constexpr int kEndOfSet = -2005;

// The roadway and start-point references of a roadway-segment entity; false for every other
// entity and for one that lacks either reference.
bool SegmentReferences(FScreenEntity* entity, OdOnDemand*& roadway, OdOnDemand*& point)
{
    if (entity == nullptr || entity->GetEntityType() != kEntityRoadway) return false;
    roadway = entity->GetObject();
    point = entity->GetFirstPoint();
    return roadway != nullptr && point != nullptr && roadway->IsAssigned() && point->IsAssigned();
}

bool Names(FScreenEntity* entity, const FRoadAdjustment& adjustment)
{
    OdOnDemand* roadway = nullptr;
    OdOnDemand* point = nullptr;
    if (!SegmentReferences(entity, roadway, point)) return false;
    if (adjustment.theRoadway == nullptr || adjustment.theRoadPoint == nullptr) return false;
    return *roadway == adjustment.theRoadway && *point == adjustment.theRoadPoint;
}

// Whether adjustments already holds an adjustment of entity's segment. A read error is reported
// and ends the search as not found.
bool HoldsSegment(uiframe::TWindow* parent, FRoadAdjustmentOnDemandLSet& adjustments, FScreenEntity* entity)
{
    for (int r = adjustments.Seek(0, OdSTART); r == 0; r = adjustments.Seek(1, OdCURRENT)) {
        OdObject* loaded = nullptr;
        if (r = adjustments.Get(loaded, 0, OdCURRENT); r < 0 || loaded == nullptr) {
            if (r < 0) ReportDbError(AsServiceWindow(parent), r, kModule, __LINE__);
            return false;
        }
        auto* adjustment = dynamic_cast<FRoadAdjustment*>(loaded);
        const bool same = adjustment != nullptr && Names(entity, *adjustment);
        adjustments.Unget(loaded);
        if (same) return true;
    }
    return false;
}

// Adds an adjustment with factor for every selected segment the set lacks. → false after a
// reported error (no further entity is looked at).
bool AddSelectedSegments(uiframe::TWindow* parent, FRoadAdjustmentOnDemandLSet& adjustments, float factor,
                         FScreenEntityList& selection, OdBase* base)
{
    for (FScreenEntity* entity : selection) {
        OdOnDemand* roadwayRef = nullptr;
        OdOnDemand* pointRef = nullptr;
        if (!SegmentReferences(entity, roadwayRef, pointRef)) continue;
        OdObject* pointObject = nullptr;
        OdObject* roadwayObject = nullptr;
        int r = pointRef->Get(pointObject);
        if (r >= 0) r = roadwayRef->Get(roadwayObject);
        auto* point = dynamic_cast<FRoadPoint*>(pointObject);
        auto* roadway = dynamic_cast<FRoadway*>(roadwayObject);
        auto giveBack = [&] {
            if (roadwayObject != nullptr) roadwayRef->Unget(roadwayObject);
            if (pointObject != nullptr) pointRef->Unget(pointObject);
        };
        if (r < 0 || point == nullptr || roadway == nullptr) {
            ReportDbError(AsServiceWindow(parent), r < 0 ? r : -2002, kModule, __LINE__);
            giveBack();
            return false;
        }
        if (!HoldsSegment(parent, adjustments, entity)) {
            auto* adjustment = new FRoadAdjustment(roadway, point, 0);
            adjustment->SetFactor(factor);
            r = adjustment->Assign(base);
            if (r >= 0) r = adjustment->Store(OdDEEP);
            if (r >= 0) r = adjustments.Append(adjustment, 1);
            if (r < 0) {
                ReportDbError(AsServiceWindow(parent), r, kModule, __LINE__);
                if (IsInDatabase(adjustment))
                    adjustment->Forget();
                else
                    delete adjustment;
                giveBack();
                return false;
            }
            adjustment->Forget();
        }
        giveBack();
    }
    return true;
}

// Takes out of the set and deletes every adjustment whose segment is not selected.
void RemoveUnselectedSegments(uiframe::TWindow* parent, FRoadAdjustmentOnDemandLSet& adjustments,
                              FScreenEntityList& selection)
{
    long position = 0;
    for (;;) {
        OdObject* loaded = nullptr;
        int r = adjustments.Get(loaded, position, OdSTART);
        if (r == kEndOfSet || (r >= 0 && loaded == nullptr)) return;
        if (r < 0) {
            ReportDbError(AsServiceWindow(parent), r, kModule, __LINE__);
            return;
        }
        auto* adjustment = dynamic_cast<FRoadAdjustment*>(loaded);
        bool selected = false;
        for (FScreenEntity* entity : selection)
            if (adjustment != nullptr && Names(entity, *adjustment)) {
                selected = true;
                break;
            }
        if (selected) {
            adjustments.Unget(loaded);
            ++position;
            continue;
        }
        // The set's entry goes first, then the object; the link of the Get is given back last.
        r = adjustments.Delete();
        if (r >= 0) r = loaded->Delete(OdSHALLOW);
        if (r < 0) {
            ReportDbError(AsServiceWindow(parent), r, kModule, __LINE__);
            loaded->Forget();
            return;
        }
        if (const int links = loaded->Forget(); links != 0)
            ReportDbWarning(parent, kMsgLinkCountNotZero, links, kModule, __LINE__);
    }
}

} // namespace

bool AssignReceiverAdjustments(uiframe::TWindow* parent, FRoadAdjustmentOnDemandLSet& adjustments, float factor,
                               FScreenEntityList* selection, FGVSDocument* document)
{
    FScreenEntityList none;
    FScreenEntityList& segments = selection != nullptr ? *selection : none;
    OdBase* base = document != nullptr ? document->GetBase() : nullptr;
    AddSelectedSegments(parent, adjustments, factor, segments, base);
    RemoveUnselectedSegments(parent, adjustments, segments);
    return true;
}
