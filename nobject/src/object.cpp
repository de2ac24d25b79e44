// The base answers of the run's input objects (FObject, FPolylineObject, FAttenuator) and the
// iteration over an object's points. The concrete classes answer their own constants in
// objectclasses.cpp.
#include <nobject/dictclasses.h>

#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

namespace {

// Points are walked without lock and without watch.
OdLockSpec NoLock() { return OdLockSpec(OdLOCK_NONE, OdFLAT); }
OdWatchSpec NoWatch() { return OdWatchSpec(0, OdFLAT); }

constexpr int32_t kIterationEnded = 1;
constexpr int32_t kIterationRunning = 0;

// The two forms of a point handed back: a loaded point (null after a failure) and a reference
// (left as it is).
void ClearPoint(FPoint*& point) { point = nullptr; }
void ClearPoint(FPointOnDemand&) {}

// The element at the set's current position.
template <class Point>
int FetchCurrent(FPointOnDemandLSet& points, Point& point) {
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    return points.Get(point, 0, OdCURRENT, &lock, &watch);
}

template <class Point>
int FirstPoint(FPolylineObject& object, Point& point) {
    object.theIterationEnded = kIterationRunning;
    FPointOnDemandLSet* points = object.GetPointSet();
    const int r = points ? points->Seek(0, OdSTART) : OdERR_END_OF_SET;
    if (r != 0) {
        ClearPoint(point);
        return r;
    }
    return FetchCurrent(*points, point);
}

template <class Point>
int NextPoint(FPolylineObject& object, Point& point) {
    FPointOnDemandLSet* points = object.GetPointSet();
    if (object.theIterationEnded == kIterationEnded || !points) {
        ClearPoint(point);
        return OdERR_END_OF_SET;
    }
    const int r = points->Seek(1, OdCURRENT);
    if (r == OdERR_END_OF_SET) {
        // An open outline ends here and leaves the caller's point alone.
        if (!object.IsClosed()) return r;
        // A closed one hands back its first point once more, then the iteration is over.
        const int first = FirstPoint(object, point);
        object.theIterationEnded = kIterationEnded;
        return first;
    }
    // Any other answer of the seek: the fetch at the current position answers.
    return FetchCurrent(*points, point);
}

template <class Point>
int ReleasePoint(FPolylineObject& object, Point& point) {
    FPointOnDemandLSet* points = object.GetPointSet();
    if (!points) return 0;
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    return points->Unget(point, &lock, &watch);
}

}  // namespace

int IsAreaObject(const FPolylineObject* object) {
    return object && (object->GetPropertyMask() & FPROP_AREA) != 0 ? 1 : 0;
}

// ---- FObject -----------------------------------------------------------------------------------

FObjectTypeCode FObject::GetObjectType() const { return FObjectTypeNone; }
int FObject::GetTypeIndex() const { return -1; }

// ---- FPolylineObject ---------------------------------------------------------------------------

FPointOnDemandLSet* FPolylineObject::GetPointSet() { return nullptr; }
FPoint* FPolylineObject::NewPoint(FPreferences*, FPoint*) { return nullptr; }
int16_t FPolylineObject::GetMaxPoints() const { return 30000; }
int16_t FPolylineObject::GetMinPoints() const { return 1; }
int16_t FPolylineObject::IsClosed() const { return 0; }

FPolylineObject* FPolylineObject::Duplicate(FPreferences*) {
    // Every concrete class copies itself; an abstract one cannot.
    ODAX_assert("FALSE", "nobject/fobject", __LINE__);
    return nullptr;
}

void FPolylineObject::GetDescription(OdString& text) const { text = OdString(""); }
void FPolylineObject::GetName(OdString& text) const { text = OdString(""); }
void FPolylineObject::SetName(const OdString&) {}
uint32_t FPolylineObject::GetPropertyMask() const { return 0x4000; }

int FPolylineObject::Activate() {
    theIterationEnded = kIterationEnded;
    return FObject::Activate();
}

void FPolylineObject::GetInfo(OdString* text) const {
    if (text) GetName(*text);
}

int FPolylineObject::GetFirstPoint(FPoint*& point) { return FirstPoint(*this, point); }
int FPolylineObject::GetFirstPoint(FPointOnDemand& point) { return FirstPoint(*this, point); }
int FPolylineObject::GetNextPoint(FPoint*& point) { return NextPoint(*this, point); }
int FPolylineObject::GetNextPoint(FPointOnDemand& point) { return NextPoint(*this, point); }
int FPolylineObject::UngetPoint(FPoint* point) { return ReleasePoint(*this, point); }
int FPolylineObject::UngetPoint(FPointOnDemand& point) { return ReleasePoint(*this, point); }

// ---- FAttenuator -------------------------------------------------------------------------------

int FAttenuator::ShieldingStatus(FPoint*, FSegment*) { return FShieldingActs; }
