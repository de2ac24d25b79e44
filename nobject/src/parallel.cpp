// Parallel-barrier objects: the copies of designs, roadways, analysis locations, cross sections
// and their points; a roadway made from a roadway of the plan; new points and duplicates.
#include <nobject/dictclasses.h>

#include "factories.h"

#include <appsvc/dberror.h>
#include <odcore/odcallback.h>

namespace {

constexpr const char* kSourceModule = "nobject/rvdesign";
constexpr int kEndOfSet = -2005;
constexpr int kNoObject = -2023;

void Report(int status, int line) { ReportDbError(nullptr, status, kSourceModule, line); }

// Copies the points of from, in order, into to: each a Point copy assigned to base, appended
// (kept loaded) and released. A failed assign or append is reported and ends the walk, as does
// a walk that ends on anything but the end of the set. true when every point was copied.
template <class Point, class PointSet>
bool CopyPoints(PointSet& from, PointSet& to, OdBase* base) {
    int r = 0;
    for (r = from.Seek(0, OdSTART); r == 0; r = from.Seek(1, OdCURRENT)) {
        Point* point = nullptr;
        r = from.Get(point, 0, OdCURRENT);
        if (point == nullptr) break;
        auto* copy = new Point(*point);
        from.Unget(point);
        r = copy->Assign(base);
        if (r >= 0) r = to.Append(copy, 1);
        copy->Forget();
        if (r < 0) {
            Report(r, __LINE__);
            return false;
        }
    }
    if (r == kEndOfSet) return true;
    Report(r != 0 ? r : kNoObject, __LINE__);
    return false;
}

// Copies every element of from with Element's copy constructor into to: each copy's design
// reference names design, the copy is assigned to base, appended (kept loaded) and released.
// true when the walk reached the end of from; failures are reported and end it.
template <class Element, class Set>
bool CopyDesignElements(Set& from, Set& to, RVDesign* design, OdBase* base) {
    int r = 0;
    for (r = from.Seek(0, OdSTART); r == 0; r = from.Seek(1, OdCURRENT)) {
        Element* element = nullptr;
        r = from.Get(element, 0, OdCURRENT);
        if (element == nullptr) break;
        auto* copy = new Element(*element);
        from.Unget(element);
        copy->theDesign.SetReference(design, 0);
        r = copy->Assign(base);
        if (r >= 0) r = to.Append(copy, 1);
        copy->Forget();
        if (r < 0) {
            Report(r, __LINE__);
            return false;
        }
    }
    if (r == kEndOfSet) return true;
    Report(r != 0 ? r : kNoObject, __LINE__);
    return false;
}

// The point NewPoint gives: a copy of source when the object's point set holds it, else
// makeDefault(); numbered from counter; the preferences stored. Null without preferences.
template <class Point, class Make>
FPoint* NumberedPoint(FPointOnDemandLSet& points, FPreferences* preferences, FPoint* source,
                      int16_t FPreferences::*counter, Make makeDefault) {
    // A point is numbered from the run's counters: none without them.
    if (preferences == nullptr) return nullptr;
    FPoint* point = nullptr;
    if (source != nullptr && points.Find(source) == 0) {
        if (auto* typed = dynamic_cast<Point*>(source)) point = new Point(*typed);
    }
    if (point == nullptr) point = makeDefault();
    int16_t& next = preferences->*counter;
    next = static_cast<int16_t>(next + 1);
    point->theNumber = next;
    StorePreferences(*preferences, kSourceModule, __LINE__);
    return point;
}

}  // namespace

// ---- RVSurfacePoint ------------------------------------------------------------------------------

RVSurfacePoint::RVSurfacePoint(const RVSurfacePoint& source) : RVSurfacePoint() {
    theNumber = source.theNumber;
    theX = source.theX;
    theY = source.theY;
    theZ = source.theZ;
    theNRC = source.theNRC;
    theName = source.theName;
}

// ---- RVSource ------------------------------------------------------------------------------------

RVSource::RVSource(const RVSource& constSource) : RVSource() {
    // Walking the source's points moves only their position.
    auto& source = const_cast<RVSource&>(constSource);
    thePavementType = source.thePavementType;
    theNumber = source.theNumber;
    theName = source.theName;
    theNotes = source.theNotes;
    theDesign = source.theDesign;
    OdBase* base = source.GetBase();
    if (!CopyPoints<FPoint>(source.thePoints, thePoints, base)) return;
    // A traffic definition of its own, never shared with the source.
    auto* choice = new FTrafficChoice(source.theTrafficChoice);
    int r = choice->Assign(base);
    if (r < 0) {
        Report(r, __LINE__);
    } else if (r = theTrafficChoice.SetReference(choice, 1); r < 0) {
        Report(r, __LINE__);
    }
    choice->Forget();
}

RVSource::RVSource(FRoadway* roadway, FRoadPoint* roadPoint) : RVSource() {
    if (roadway != nullptr) theName = roadway->theName;
    if (roadPoint == nullptr) return;
    thePavementType = roadPoint->thePavementType;
    OdBase* base = roadway != nullptr ? roadway->GetBase() : roadPoint->GetBase();
    auto* choice = new FTrafficChoice(roadPoint->theTraffic);
    int r = choice->Assign(base);
    if (r >= 0) r = choice->Store(OdDEEP);
    if (r < 0) {
        Report(r, __LINE__);
    } else {
        theTrafficChoice = choice;
    }
    choice->Forget();
}

FPoint* RVSource::NewPoint(FPreferences* preferences, FPoint* source) {
    return NumberedPoint<FPoint>(thePoints, preferences, source,
                                 &FPreferences::theRVSourcePointCounter,
                                 [] { return new FPoint(); });
}

FPolylineObject* RVSource::Duplicate(FPreferences*) { return new RVSource(*this); }

// ---- RVReceiver ----------------------------------------------------------------------------------

RVReceiver::RVReceiver(const RVReceiver& constSource) : RVReceiver() {
    auto& source = const_cast<RVReceiver&>(constSource);
    theName = source.theName;
    theNotes = source.theNotes;
    theNumber = source.theNumber;
    theDesign = source.theDesign;
    // theComputedIncrease keeps the default: a copy is never computed.
    CopyPoints<FPoint>(source.thePoints, thePoints, source.GetBase());
}

RVReceiver::RVReceiver(FReceiver* receiver) : RVReceiver() {
    if (receiver != nullptr) theName = receiver->theName;
}

FPoint* RVReceiver::NewPoint(FPreferences* preferences, FPoint* source) {
    return NumberedPoint<FPoint>(thePoints, preferences, source,
                                 &FPreferences::theRVReceiverPointCounter,
                                 [] { return new FPoint(); });
}

FPolylineObject* RVReceiver::Duplicate(FPreferences*) { return new RVReceiver(*this); }

// ---- RVSurface -----------------------------------------------------------------------------------

RVSurface::RVSurface(const RVSurface& constSource) : RVSurface() {
    auto& source = const_cast<RVSurface&>(constSource);
    theName = source.theName;
    theNotes = source.theNotes;
    theNRC = source.theNRC;
    theDesign = source.theDesign;
    CopyPoints<RVSurfacePoint>(source.thePoints, thePoints, source.GetBase());
}

FPoint* RVSurface::NewPoint(FPreferences* preferences, FPoint* source) {
    const float nrc = theNRC;
    return NumberedPoint<RVSurfacePoint>(thePoints, preferences, source,
                                         &FPreferences::theRVSurfacePointCounter, [nrc] {
                                             auto* point = new RVSurfacePoint();
                                             point->theNRC = nrc;
                                             return point;
                                         });
}

FPolylineObject* RVSurface::Duplicate(FPreferences*) { return new RVSurface(*this); }

// ---- RVDesign ------------------------------------------------------------------------------------

RVDesign::RVDesign(const RVDesign& constSource) : RVDesign() {
    auto& source = const_cast<RVDesign&>(constSource);
    theName = source.theName;
    theModified = source.theModified;
    theCalcState = source.theCalcState;
    OdBase* base = source.GetBase();
    if (const int r = Assign(base); r < 0) {
        Report(r, __LINE__);
        return;
    }
    if (!CopyPoints<FPoint>(source.thePoints, thePoints, base)) return;
    if (!CopyDesignElements<RVReceiver>(source.theReceivers, theReceivers, this, base)) return;
    if (!CopyDesignElements<RVSource>(source.theSources, theSources, this, base)) return;
    CopyDesignElements<RVSurface>(source.theSurfaces, theSurfaces, this, base);
}
