// The wait cursor, the receiver walks and the zone lookups of the calculation (see
// calcsnd/calchelpers.h).
#include <calcsnd/calchelpers.h>

#include <calcsnd/polywrap.h>

#include "fetchedobject.h"

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>

#include <vector>

namespace {

constexpr const char* kSourceModule = "calcsnd/calcsnd";

// Whether point lies inside (1) or on the outline (2) of zone, else 0: the status of walking the
// zone's points (0, or the error that stopped it).
int ZoneCode(FPolylineObject& zone, const FPoint& point, int& code) {
    code = 0;
    // The start points of a closed outline's segments are its points, each once.
    std::vector<PlanPoint> outline;
    FPolylineSetSegIter segment(&zone);
    for (; segment.More(); segment.Next()) {
        const FPoint* start = segment.StartPoint();
        outline.push_back(PlanPoint{start->GetX(), start->GetY(), start->GetZ()});
    }
    if (segment.Failed()) return segment.Status();
    const PolyWrapLL polygon(outline.data(), static_cast<int16_t>(outline.size()));
    const PlanPoint at{point.GetX(), point.GetY(), 0.0f};
    if (polygon.Contains(at)) {
        code = 1;
    } else if (polygon.IsOnBoundary(at)) {
        code = 2;
    }
    return 0;
}

// Reports a database status other than the end of the extent.
void ReportUnlessEnd(int status, int line) {
    if (status != kIterEndOfSet) ReportDbError(nullptr, status, kSourceModule, line);
}

template <class AllSet, class Zone>
void FindZoneAt(AllSet* zones, const FPoint& point, int& code, Zone*& zone) {
    code = 0;
    zone = nullptr;
    if (zones == nullptr || zones->GetNum() == 0) return;
    int r = zones->Seek(0, OdSTART);
    for (;; r = zones->Seek(1, OdCURRENT)) {
        if (r != 0) return ReportUnlessEnd(r, __LINE__);
        Zone* candidate = nullptr;
        r = zones->Get(candidate, 0, OdCURRENT);
        if (r != 0) return ReportUnlessEnd(r, __LINE__);
        if (candidate == nullptr) continue;
        FetchedObject<AllSet, Zone> fetched(*zones, candidate);
        int found = 0;
        r = ZoneCode(*candidate, point, found);
        if (r != 0) return ReportUnlessEnd(r, __LINE__);
        if (found != 0) {
            // Pinned for the caller before the extent gets it back.
            candidate->Remember();
            code = found;
            zone = candidate;
            return;
        }
    }
}

}  // namespace

LocalWaitCursor::LocalWaitCursor(FWindow* window) : window(window) {
    if (window != nullptr) SetWindowCursor(window, kCursorWait);
}

LocalWaitCursor::~LocalWaitCursor() {
    if (window != nullptr) SetWindowCursor(window, kCursorArrow);
}

FReceiverSetIter::FReceiverSetIter(FReceiverOnDemandLSet* set) : GMSPntIter(set) { First(); }

FReceiver* FReceiverSetIter::GetReceiver() const { return dynamic_cast<FReceiver*>(object); }

uint32_t FReceiverSetIter::Count() const { return set != nullptr ? set->GetNum() : 0; }

FReceiverAllSetPntIter::FReceiverAllSetPntIter(OdBase* base) {
    if (base != nullptr) set = new FReceiverAllSet(base);
    First();
}

FReceiver* FReceiverAllSetPntIter::GetReceiver() const {
    return dynamic_cast<FReceiver*>(object);
}

uint32_t FReceiverAllSetPntIter::GetObjectCount() const {
    return set != nullptr ? set->GetNum() : 0;
}

void FindTreeZoneAt(FTreeZoneAllSet* zones, const FPoint& point, int& code, FTreeZone*& zone) {
    FindZoneAt(zones, point, code, zone);
}

void FindGroundZoneAt(FGroundZoneAllSet* zones, const FPoint& point, int& code,
                      FGroundZone*& zone) {
    FindZoneAt(zones, point, code, zone);
}
