// The segment operations of the barrier design view: walking to the next or previous segment of a
// barrier, perturbing the selected segments up or down one step, and the lines of sight. Every
// object loaded here is held with its own link (OdObject::Remember) and released with
// OdObject::Forget on every path, through Held.
#include <ui/barrview.h>

#include <ui/ftgdatas.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>

#include <calcsnd/los.h>

#include <nobject/dictclasses.h>

#include <scrnenty/bdenty.h>
#include <scrnenty/drawutil.h>

#include <uiframe/application.h>

#include <cmath>
#include <vector>

namespace {

// The set walks below end on this status without a report. PointAt also returns it for a position
// below zero, so its callers treat running off either end alike.
constexpr int kEndOfSet = -2005;

// One object held by an operation: forgotten when it goes.
template <class Object>
class Held {
public:
    // Takes over a link that the caller already holds and adds none of its own. Handing in an
    // object without such a link would make the destructor give up someone else's.
    explicit Held(Object* object = nullptr) : object(object) {}
    ~Held() {
        if (object != nullptr) object->Forget();
    }
    // A copy would forget the same link a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Object* get() const { return object; }
    Object* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    Object* object;
};

// Whether value lies within [low - tol(low), high + tol(high)], tol(v) = |v| x 1e-7 + 1e-7.
bool Within(double value, double low, double high) {
    // For a high bound of 1000 the margin is 1000 x 1e-7 + 1e-7 = 0.0001001, so 1000.0001 still
    // passes and 1000.001 does not. The fixed 1e-7 keeps a margin when the bound is 0.
    return value >= low - (std::fabs(low) * 1e-7 + 1e-7) && value <= high + (std::fabs(high) * 1e-7 + 1e-7);
}

}  // namespace

// ---- loaders and finders ------------------------------------------------------------------------------

FPolylineObject* FBarrierElevationView::LoadEntityObject(FScreenEntity* entity) {
    // An entity without an object gives null quietly; a failed load is reported as well.
    if (entity == nullptr || entity->GetObject() == nullptr) return nullptr;
    FPolylineObject* object = nullptr;
    const int status = entity->GetObject()->Get(object);
    if (status != 0 || object == nullptr) {
        ReportBarrierError(status, __LINE__);
        return nullptr;
    }
    // The caller's link is taken before the get's link is returned, so the object is held without
    // a gap. The caller must forget it.
    object->Remember();
    entity->GetObject()->Unget(object);
    return object;
}

namespace {

// The entity's point through reference, held for the caller; null when it is none or no barrier
// point, or when the load failed (status set).
FBarrierPoint* LoadBarrierPoint(FPointOnDemand* reference, int& status) {
    // A missing reference leaves status 0, which the callers read as nothing to report.
    status = 0;
    if (reference == nullptr) return nullptr;
    FPoint* point = nullptr;
    status = reference->Get(point);
    if (status != 0 || point == nullptr) return nullptr;
    auto* barrierPoint = dynamic_cast<FBarrierPoint*>(point);
    // Only a barrier point gets a link for the caller, while the Unget below runs for any loaded
    // point and balances the Get.
    if (barrierPoint != nullptr) barrierPoint->Remember();
    reference->Unget(point);
    return barrierPoint;
}

}  // namespace

// Null with no message means that the entity has no first point or that the point is of another
// class; a message appears only for a nonzero status. A point returned carries a link that the
// caller must forget.
FBarrierPoint* FBarrierElevationView::LoadSegmentStart(FScreenEntity* entity) {
    if (entity == nullptr) return nullptr;
    int status = 0;
    FBarrierPoint* point = LoadBarrierPoint(entity->GetFirstPoint(), status);
    if (status != 0) ReportBarrierError(status, __LINE__);
    return point;
}

FBarrierPoint* FBarrierElevationView::LoadSegmentEnd(FScreenEntity* entity) {
    if (entity == nullptr) return nullptr;
    int status = 0;
    FBarrierPoint* point = LoadBarrierPoint(entity->GetSecondPoint(), status);
    if (status != 0) ReportBarrierError(status, __LINE__);
    return point;
}

// Walks the design's wrappers from the start and returns the first whose barrier reference equals
// the entity's. The caller receives the link made by the get itself, so no Remember is needed
// here.
FBarrierWrapper* FBarrierElevationView::FindWrapper(FScreenEntity* entity) {
    if (design == nullptr || entity == nullptr || entity->GetObject() == nullptr) return nullptr;
    FBarrierWrapperOnDemandLSet& wrappers = design->theBarrierWrappers;
    int status = wrappers.Seek(0, OdSTART);
    while (status == 0) {
        OdObject* member = nullptr;
        status = wrappers.Get(member, 0, OdCURRENT);
        if (status != 0 || member == nullptr) break;
        auto* wrapper = dynamic_cast<FBarrierWrapper*>(member);
        // The match stays loaded: the caller's Forget ends the get's link.
        if (wrapper != nullptr && wrapper->theBarrier == *entity->GetObject()) return wrapper;
        // A member that does not match is given back before the cursor moves on; otherwise its
        // link would be left behind on each step.
        wrappers.Unget(member);
        status = wrappers.Seek(1, OdCURRENT);
    }
    // Reaching the end of the set is the normal way to find nothing, so just the other nonzero
    // statuses are reported.
    if (status != 0 && status != kEndOfSet) ReportBarrierError(status, __LINE__);
    return nullptr;
}

// The start point alone identifies a segment's record within its wrapper. As in FindWrapper, the
// match is returned still loaded and the caller ends that link.
FPerturb* FBarrierElevationView::FindPerturbation(FBarrierWrapper* wrapper, FBarrierPoint* start) {
    if (wrapper == nullptr || start == nullptr) return nullptr;
    // The stored start point is a reference, so the loaded point is wrapped in one to compare like
    // with like.
    const OdOnDemand reference(start, 0);
    FPerturbOnDemandLSet& perturbations = wrapper->thePerturbations;
    int status = perturbations.Seek(0, OdSTART);
    while (status == 0) {
        OdObject* member = nullptr;
        status = perturbations.Get(member, 0, OdCURRENT);
        if (status != 0 || member == nullptr) break;
        auto* perturbation = dynamic_cast<FPerturb*>(member);
        if (perturbation != nullptr && perturbation->theStartPoint == reference) return perturbation;
        perturbations.Unget(member);
        status = perturbations.Seek(1, OdCURRENT);
    }
    if (status != 0 && status != kEndOfSet) ReportBarrierError(status, __LINE__);
    return nullptr;
}

// ---- next and previous segment ------------------------------------------------------------------------

namespace {

// The point at position of points, held for the caller; null at either end (status -2005) or on
// a failure (status set).
FBarrierPoint* PointAt(FBarrierPointOnDemandLSet& points, long position, int& status) {
    status = kEndOfSet;
    // Stepping back from position 0 asks for -1, which is answered here without touching the set.
    if (position < 0) return nullptr;
    OdObject* member = nullptr;
    status = points.Get(member, position, OdSTART);
    if (status != 0 || member == nullptr) return nullptr;
    // A member of another class gives null with status 0, so callers must test the pointer as well
    // as the status.
    auto* point = dynamic_cast<FBarrierPoint*>(member);
    if (point != nullptr) point->Remember();
    points.Unget(member);
    return point;
}

}  // namespace

// The selected segment runs from position p to p + 1 in the barrier's points, so the next one runs
// from p + 1 to p + 2. With points 0 to 3 and a selected start of 1, points 2 and 3 are chosen;
// with a start of 2, position 4 does not exist and the selection stays as it is.
void FBarrierElevationView::NextSegment() {
    FScreenEntityList* chosen = GetSelection();
    if (chosen->Count() != 1 || chosen->Front()->GetEntityType() != kEntityBarrier) {
        ShowError(kMsgSelectSingleSegment);
        return;
    }
    FScreenEntity* entity = chosen->Front();
    Held<FBarrierPoint> start(LoadSegmentStart(entity));
    Held<FPolylineObject> object(LoadEntityObject(entity));
    // This pointer has no link of its own; it is good for as long as the holder above lives.
    auto* barrier = dynamic_cast<FBarrier*>(object.get());
    if (!start || barrier == nullptr) return;
    FBarrierPointOnDemandLSet& points = barrier->thePoints;
    int status = points.Find(start.get());
    if (status != 0) {
        ReportBarrierError(status, __LINE__);
        return;
    }
    // Find has placed the set at the start point. The position is copied before PointAt uses the
    // same set, so that both offsets count from the selected start.
    const long position = points.GetCurrentPos();
    Held<FBarrierPoint> end(PointAt(points, position + 1, status));
    if (status != 0 && status != kEndOfSet) ReportBarrierError(status, __LINE__);
    if (!end) return;
    Held<FBarrierPoint> after(PointAt(points, position + 2, status));
    if (status != 0 && status != kEndOfSet) ReportBarrierError(status, __LINE__);
    if (!after) return;  // the selected segment is the last one
    SelectSegment(end.get(), after.get(), barrier);
}

// One more point is enough here, because the selected start is the end of the previous segment. A
// start at position 2 selects the segment from 1 to 2; at position 0 PointAt gives null and
// nothing changes.
void FBarrierElevationView::PreviousSegment() {
    FScreenEntityList* chosen = GetSelection();
    if (chosen->Count() != 1 || chosen->Front()->GetEntityType() != kEntityBarrier) {
        ShowError(kMsgSelectSingleSegment);
        return;
    }
    FScreenEntity* entity = chosen->Front();
    Held<FBarrierPoint> start(LoadSegmentStart(entity));
    Held<FPolylineObject> object(LoadEntityObject(entity));
    auto* barrier = dynamic_cast<FBarrier*>(object.get());
    if (!start || barrier == nullptr) return;
    FBarrierPointOnDemandLSet& points = barrier->thePoints;
    int status = points.Find(start.get());
    if (status != 0) {
        ReportBarrierError(status, __LINE__);
        return;
    }
    Held<FBarrierPoint> before(PointAt(points, points.GetCurrentPos() - 1, status));
    if (status != 0 && status != kEndOfSet) ReportBarrierError(status, __LINE__);
    if (!before) return;  // the selected segment starts the barrier
    SelectSegment(before.get(), start.get(), barrier);
}

// Finds the screen entity already in the view for these two points and makes it the whole
// selection. When none matches, the old selection is left untouched.
void FBarrierElevationView::SelectSegment(FBarrierPoint* start, FBarrierPoint* end, FBarrier* barrier) {
    if (designData == nullptr || start == nullptr || end == nullptr || barrier == nullptr) return;
    FPointOnDemand first, second;
    first.SetReference(start, 0);
    second.SetReference(end, 0);
    // The key serves just for the comparison and goes at the end of this method; the entity put in
    // the selection is the one found in the view's own list.
    FBarrierScreenEntity key(first, second, barrier);
    FScreenEntity* found = designData->GetEntities()->FirstThat(&EntityEquals, static_cast<FScreenEntity*>(&key));
    if (found == nullptr) return;
    EraseSelectionMarks();
    EmptySelection();
    GetSelection()->AddAtBack(found);

    const FPoint& low = *extentsMinimum;
    const FPoint& high = *extentsMaximum;
    auto inside = [&](const FPoint* p) {
        return Within(p->GetX(), low.GetX(), high.GetX()) && Within(p->GetY(), low.GetY(), high.GetY());
    };
    // With both ends within the extents a redraw is enough. If either end lies outside, the view
    // is asked to centre on the segment instead.
    if (inside(start) && inside(end)) {
        Invalidate(true);
        return;
    }
    ViewNotificationStruct record;
    record.kind = found->GetEntityType();
    if (found->GetObject() != nullptr) record.object = *found->GetObject();
    // The record's second reference receives the entity's first point, the segment's start. Either
    // reference keeps its default when the entity has none.
    if (found->GetFirstPoint() != nullptr) record.second = *found->GetFirstPoint();
    record.flag = 1;
    FObjectView::SelectAndCentre(&record);
}

// ---- perturbation -----------------------------------------------------------------------------------------

void FBarrierElevationView::Perturb(bool down) {
    // Moves the stored step of each selected barrier segment by one within 0 to its maximum, then
    // stores it, redraws the segment and notifies. The record is reached from the entity through
    // its wrapper and its start point.
    FScreenEntityList* chosen = GetSelection();
    if (chosen->IsEmpty()) {
        ShowError(kMsgSelectSomeSegment);
        return;
    }
    ShowCursor(uiframe::IDC_WAIT);
    // The walk runs over the selection as it stood: the notifications may reach this view.
    const std::vector<FScreenEntity*> walk(chosen->begin(), chosen->end());
    FGVSDocument* run = GetRunDocument();
    const int units = run != nullptr ? run->GetUnits() : 0;
    bool anySegment = false;
    bool anyChanged = false;
    for (FScreenEntity* entity : walk) {
        if (entity->GetEntityType() != kEntityBarrier) continue;
        anySegment = true;
        Held<FPolylineObject> barrier(LoadEntityObject(entity));
        Held<FBarrierPoint> start(LoadSegmentStart(entity));
        Held<FBarrierPoint> end(LoadSegmentEnd(entity));
        // The finders accept null and answer null, so a failure in any of these loads arrives at
        // the single test of the perturbation below.
        Held<FBarrierWrapper> wrapper(barrier && start && end ? FindWrapper(entity) : nullptr);
        Held<FPerturb> perturbation(FindPerturbation(wrapper.get(), start.get()));
        if (!perturbation) {
            ShowCursor(uiframe::IDC_ARROW);
            return;
        }
        // With 2 perturbations up and 3 down the maximum is 6, so the step takes the seven values
        // 0 to 6.
        const int32_t maximum = start->thePerturbationsUp + start->thePerturbationsDown + 1;
        // Kept for the notification, since the record is overwritten before it is sent.
        const int32_t old = perturbation->theStep;
        int32_t step = old;
        if (!down) {
            if (step == maximum) continue;
            // A stored step above the maximum is brought back to it: with a maximum of 6, 4
            // becomes 5 and 9 becomes 6.
            step = step < maximum ? step + 1 : maximum;
        } else {
            if (step == 0) continue;
            // Likewise 3 becomes 2, while a negative step becomes 0.
            step = step > 0 ? step - 1 : 0;
        }
        perturbation->theStep = step;
        // The store comes before the redraw and the notification, so neither announces a step that
        // failed to be stored.
        const int status = StoreObject(*perturbation.get(), OdDEEP);
        if (status < 0) {
            ReportBarrierError(status, __LINE__);
            ShowCursor(uiframe::IDC_ARROW);
            return;
        }
        if (auto* segment = dynamic_cast<FBDBarrierScreenEntity*>(entity); segment != nullptr && designData) {
            segment->BuildEntitiesInUnits(this, designData->GetDataArea(), kEntitiesRemove, units, false);
            segment->BuildEntitiesInUnits(this, designData->GetDataArea(), kEntitiesAdd, units, false);
        }
        SetDirty(true);
        NotifyPerturb(this, design, wrapper.get(), perturbation.get(), static_cast<int16_t>(old), 0, false);
        anyChanged = true;
    }
    ShowCursor(uiframe::IDC_ARROW);
    // Three outcomes: no barrier segment in the selection gives the message, segments all standing
    // at their limit give a beep, and any change refreshes the lines of sight once for the whole
    // walk.
    if (!anySegment) {
        ShowError(kMsgSelectSomeSegment);
    } else if (!anyChanged) {
        uiframe::MessageBeep(0);
    } else {
        RefreshLineOfSight();
        NotifyViewsEvent(this, static_cast<int16_t>(vnPerturbation), 1, true);
    }
}

// ---- lines of sight ---------------------------------------------------------------------------------------

void FBarrierElevationView::RefreshLineOfSight() {
    if (design == nullptr || designData == nullptr || design->theLosLines.GetNum() == 0) return;
    // The design's lines are brought up to date first, so that the crosses added below are built
    // from the new values.
    UpdateLineOfSight(design, nullptr);
    // Every cross goes before any is made again: the drawing finds each one to remove beside the
    // one removed before it, and the crosses come back in the same order.
    std::vector<FScreenEntity*> lines;
    for (FScreenEntity* entity : *designData->GetEntities())
        if (entity->GetEntityType() == kEntityLineOfSight) lines.push_back(entity);
    for (FScreenEntity* entity : lines) entity->BuildEntities(this, designData->GetDataArea(), kEntitiesRemove, false);
    for (FScreenEntity* entity : lines) entity->BuildEntities(this, designData->GetDataArea(), kEntitiesAdd, false);
}

// Replaces the view's lines of sight: the old entities leave the view, the calculation runs on the
// design, and lines and roadways are added again from its result.
void FBarrierElevationView::CmLineOfSight() {
    if (design == nullptr || designData == nullptr) return;
    ShowCursor(uiframe::IDC_WAIT);
    // The selection holds plain pointers to entities, so it is emptied before some of them are
    // removed.
    EraseSelectionMarks();
    EmptySelection();
    // The old lines and the roadways go: the calculation chooses the design's roadways anew.
    FScreenEntityList old;
    // Entities are gathered first and removed after the loop, because removing them here would
    // change the list being walked.
    for (FScreenEntity* entity : *designData->GetEntities()) {
        const int kind = entity->GetEntityType();
        if (kind == kEntityLineOfSight || kind == kEntityRoadway) old.Add(entity);
    }
    designData->RemoveEntities(&old, false);
    CalculateLineOfSight(AsFWindow(this), design, GetRunDocument());
    ShowCursor(uiframe::IDC_WAIT);
    // Handlers that run from here find the view without its lines and roadways, which are added
    // again further down.
    if (uiframe::TApplication* app = uiframe::TApplication::Current()) app->PumpWaitingMessages();
    UpdateLineOfSight(design, nullptr);
    designData->AddLineOfSightLines();
    designData->AddRoadways();
    EmptySelection();
    SetDirty(true);
    ShowCursor(uiframe::IDC_ARROW);
    Invalidate(true);
}
