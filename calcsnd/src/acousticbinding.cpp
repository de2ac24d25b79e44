// The acoustic engine's binding to the run's stored records: member reads of the stored classes
// behind the engine's access interfaces (see calcsnd/acousticbinding.h).
#include <calcsnd/acousticbinding.h>

#include <acoustic/intersection.h>
#include <calcsnd/listutil.h>

namespace {

// The adapters' answer for a fetch they cannot make (an object of another class).
constexpr int32_t kNotFetched = -1;

// Null comes back both for a null object and for an object of another class, so the getters below
// need one test for either case and then answer with their default.
template <class T, class From>
T* As(From* object) {
    return object ? dynamic_cast<T*>(object) : nullptr;
}

// Loads the object a reference names into a fetching adapter kept in slot (the previous one gives
// back what it fetched): 0 and the adapter in access, or the reference's status (kNotFetched when
// it loaded nothing) and null.
template <class Adapter, class Stored, class Reference, class Access>
int32_t FetchOnDemand(Reference& reference, std::unique_ptr<Adapter>& slot, Access*& access) {
    // Cleared before the load, so a caller that ignores the status finds null and not the adapter
    // of an earlier fetch.
    access = nullptr;
    Stored* loaded = nullptr;
    const int32_t status = reference.Get(loaded);
    if (status != 0 || loaded == nullptr) return status != 0 ? status : kNotFetched;
    // Reached after a successful load, so a failed fetch leaves the earlier adapter and its hold
    // in slot. The new adapter is built first; the assignment then destroys the old one, whose
    // destructor gives its object back. The pointer handed out belongs to slot and dies with the
    // next successful fetch.
    slot = std::make_unique<Adapter>(loaded, true);
    access = slot.get();
    return 0;
}

}  // namespace

// ---- points ----------------------------------------------------------------------------------

FStoredPointAccess::FStoredPointAccess(FPoint* storedPoint, bool fetchedPoint)
    : point(storedPoint), fetched(fetchedPoint) {}

FStoredPointAccess::~FStoredPointAccess() {
    // A fetched point the reader never gave back is given back here, so no hold outlives the walk.
    Forget();
}

// Swaps the pointer alone: the point bound before is not given back here, and the fetched mark
// stays as the constructor set it.
void FStoredPointAccess::Bind(FPoint* storedPoint) { point = storedPoint; }

int16_t FStoredPointAccess::GetFlags() const {
    const FStructurePoint* structurePoint = As<const FStructurePoint>(point);
    return structurePoint ? structurePoint->theOnStructure : int16_t{0};
}

float FStoredPointAccess::GetHeightIncrement() const {
    const FBarrierPoint* barrierPoint = As<const FBarrierPoint>(point);
    return barrierPoint ? barrierPoint->thePerturbationIncrement.Value() : 0.0f;
}

float FStoredPointAccess::GetNrcLeft() const {
    const FBarrierPoint* barrierPoint = As<const FBarrierPoint>(point);
    return barrierPoint ? barrierPoint->theLeftNRC : 0.0f;
}

float FStoredPointAccess::GetNrcRight() const {
    const FBarrierPoint* barrierPoint = As<const FBarrierPoint>(point);
    return barrierPoint ? barrierPoint->theRightNRC : 0.0f;
}

// The adapter handed out is owned by this one through imaged, so it must not be used after this
// adapter is gone or after another successful call. A point that is no image road point gives
// kNotFetched and null.
int32_t FStoredPointAccess::GetImagedPoint(FPointAccess*& imagedPoint) {
    imagedPoint = nullptr;
    FImageRoadPoint* imagePoint = As<FImageRoadPoint>(point);
    if (imagePoint == nullptr) return kNotFetched;
    return FetchOnDemand<FStoredPointAccess, FRoadPoint>(imagePoint->theRoadPoint, imaged, imagedPoint);
}

// Gives back a point that was fetched; a merely bound one belongs to somebody else and is left
// alone. Setting the pointer to null makes a second call do nothing, which matters because the
// destructor calls this again after a reader's own call.
void FStoredPointAccess::Forget() {
    if (!fetched || point == nullptr) return;
    point->Forget();
    point = nullptr;
}

// ---- input objects ---------------------------------------------------------------------------

FStoredRunObjectAccess::FStoredRunObjectAccess(FObject* storedObject, bool fetchedObject)
    : object(storedObject), fetched(fetchedObject) {}

FStoredRunObjectAccess::~FStoredRunObjectAccess() { Forget(); }

void FStoredRunObjectAccess::Bind(FObject* storedObject) { object = storedObject; }

int32_t FStoredRunObjectAccess::GetObjectType() const {
    return object ? static_cast<int32_t>(object->GetObjectType()) : 0;
}

float FStoredRunObjectAccess::GetWidth() const {
    const FRoadway* roadway = As<const FRoadway>(object);
    return roadway ? roadway->theWidth.Value() : 0.0f;
}

// Works as GetImagedPoint does: the roadway's adapter lives in imaged, and its destructor gives
// the loaded roadway back.
int32_t FStoredRunObjectAccess::GetImagedRoadway(FRunObjectAccess*& roadway) {
    roadway = nullptr;
    FImageRoadway* imageRoadway = As<FImageRoadway>(object);
    if (imageRoadway == nullptr) return kNotFetched;
    return FetchOnDemand<FStoredRunObjectAccess, FRoadway>(imageRoadway->theRoadway, imaged, roadway);
}

int32_t FStoredRunObjectAccess::GetBarrierType() const {
    const FBarrier* barrier = As<const FBarrier>(object);
    return barrier ? barrier->theType : 0;
}

float FStoredRunObjectAccess::GetTopWidth() const {
    const FBarrier* barrier = As<const FBarrier>(object);
    return barrier ? barrier->theTopWidth.Value() : 0.0f;
}

// For an object that is no barrier the answer is the interface's own default, not 0 as in the
// width and height getters. GetSideSlopeRise does the same, so run and rise fall back together.
float FStoredRunObjectAccess::GetSideSlopeRun() const {
    const FBarrier* barrier = As<const FBarrier>(object);
    return barrier ? barrier->theRun : FRunObjectAccess::GetSideSlopeRun();
}

float FStoredRunObjectAccess::GetSideSlopeRise() const {
    const FBarrier* barrier = As<const FBarrier>(object);
    return barrier ? barrier->theRise : FRunObjectAccess::GetSideSlopeRise();
}

int16_t FStoredRunObjectAccess::GetPercentage() const {
    const FBuilding* building = As<const FBuilding>(object);
    return building ? building->theBuildingPercentage : int16_t{0};
}

// The text is the stored zone's own, not a copy, so it must not be used after the zone is given
// back. Other classes and a null string give "", so callers need no null test.
const char* FStoredRunObjectAccess::GetName() const {
    const OdString* name = nullptr;
    if (const FGroundZone* groundZone = As<const FGroundZone>(object))
        name = &groundZone->theName;
    else if (const FTreeZone* treeZone = As<const FTreeZone>(object))
        name = &treeZone->theName;
    const char* text = name ? name->StrGet() : nullptr;
    return text ? text : "";
}

int32_t FStoredRunObjectAccess::GetFlowResistivity() const {
    const FGroundZone* groundZone = As<const FGroundZone>(object);
    return groundZone ? groundZone->theFlowResistivity : 0;
}

float FStoredRunObjectAccess::GetHeight() const {
    const FTreeZone* treeZone = As<const FTreeZone>(object);
    return treeZone ? treeZone->theAverageHeight.Value() : 0.0f;
}

// Same rule as for points: one release for a fetched object, none for a bound one, and null
// afterwards so that the destructor does not release twice.
void FStoredRunObjectAccess::Forget() {
    if (!fetched || object == nullptr) return;
    object->Forget();
    object = nullptr;
}

// ---- segments and crossings ------------------------------------------------------------------

FStoredSegmentAccess::FStoredSegmentAccess(FSegment* storedSegment) { Bind(storedSegment); }

// The owner and start adapters are part of this object and are rebound with it. A pointer got
// earlier from GetOwner or GetStart therefore describes the new segment after this call; a null
// segment empties both.
void FStoredSegmentAccess::Bind(FSegment* storedSegment) {
    segment = storedSegment;
    owner.Bind(segment ? segment->theOwner : nullptr);
    start.Bind(segment ? segment->theStart : nullptr);
}

FRunObjectAccess* FStoredSegmentAccess::GetOwner() const {
    return owner.Object() ? &owner : nullptr;
}

FPointAccess* FStoredSegmentAccess::GetStart() const {
    return start.Point() ? &start : nullptr;
}

// Keeps both pointers without owning them. Binding null twice marks the adapter as empty, which is
// the state Unget and the package adapter's destructor test for.
void FStoredIntersectAccess::Bind(FIntersect* storedIntersect, const FSegmentAccess* crossedSegment) {
    intersect = storedIntersect;
    segment = crossedSegment;
}

float FStoredIntersectAccess::GetFraction() const { return intersect ? intersect->rayParameter : 0.0f; }

float FStoredIntersectAccess::GetGroundElevation() const {
    return intersect ? intersect->groundElevation : 0.0f;
}

float FStoredIntersectAccess::GetTopElevation() const { return intersect ? intersect->topElevation : 0.0f; }

int16_t FStoredIntersectAccess::GetFlags() const {
    return intersect ? static_cast<int16_t>(intersect->flags) : int16_t{0};
}

float FStoredIntersectAccess::GetCrossingAngle() const { return intersect ? intersect->crossingAngle : 0.0f; }

// ---- packages --------------------------------------------------------------------------------

FStoredIntersectPackageAccess::FStoredIntersectPackageAccess(FIntersectPackage& storedPackage)
    : package(storedPackage), source(storedPackage.roadwaySegment), reflector(storedPackage.reflector) {
    // Decides once how this adapter reads. When the members could be read in memory, GetNum, Seek,
    // Get and Unget work on members and position; otherwise they go to the stored set itself. The
    // two ways must not be mixed, since each has its own position.
    inMemory = ReadMembersInMemory(package.intersects, members);
}

FStoredIntersectPackageAccess::~FStoredIntersectPackageAccess() {
    // An element still out when the reader stops is given back to its set.
    if (current.Intersect() != nullptr) Unget(&current);
}

float FStoredIntersectPackageAccess::GetLength() const { return package.length; }

const FSegmentAccess* FStoredIntersectPackageAccess::GetSourceRoadwaySegment() const {
    return source.Segment() ? &source : nullptr;
}

const FSegmentAccess* FStoredIntersectPackageAccess::GetReflectingBarrierSegment() const {
    return reflector.Segment() ? &reflector : nullptr;
}

int32_t FStoredIntersectPackageAccess::GetNum() {
    if (inMemory) return static_cast<int32_t>(members.size());
    return static_cast<int32_t>(package.intersects.GetNum());
}

// Moves the position that Get reads from; Get itself does not move it in memory. With 3 members
// and position 1, an offset of 1 from the current one gives target 2 and succeeds, while an offset
// of 2 gives target 3, returns kOdEndOfSet and leaves the position at 1. The sum is taken in 64
// bits, so a large offset cannot wrap into the valid range.
int32_t FStoredIntersectPackageAccess::Seek(int32_t offset, int32_t mode) {
    if (!inMemory)
        return package.intersects.Seek(offset, mode == kOdSeekFromCurrent ? OdCURRENT : OdSTART);
    // As the set's Seek: a target outside the elements leaves the position as it is.
    const int64_t target =
        (mode == kOdSeekFromCurrent ? static_cast<int64_t>(position) : int64_t{0}) + offset;
    if (target < 0 || target >= static_cast<int64_t>(members.size())) return kOdEndOfSet;
    position = static_cast<std::size_t>(target);
    return 0;
}

const FSegmentAccess* FStoredIntersectPackageAccess::SegmentOf(FSegment* segment) {
    // The package's own segments are handed out for crossings of them, so that the engine's test
    // by identity finds the source roadway and the reflector.
    if (segment == nullptr) return nullptr;
    if (segment == package.roadwaySegment) return &source;
    if (segment == package.reflector) return &reflector;
    // One adapter serves the crossings of all other segments, so the segment of an earlier
    // crossing changes when the next one is read.
    crossed.Bind(segment);
    return &crossed;
}

// Hands out the crossing at the present position through the one adapter current. Give it back
// with Unget before the next Get: rebinding current loses the earlier element, and with it the
// means to return it to the set.
int32_t FStoredIntersectPackageAccess::Get(const FIntersectAccess*& intersect) {
    intersect = nullptr;
    FIntersect* stored = nullptr;
    if (inMemory) {
        if (position >= members.size()) return kOdEndOfSet;
        stored = members[position];
    } else {
        const int32_t status = package.intersects.Get(stored, 0, OdCURRENT);
        // A status of 0 without an element counts as the end of the set, so a reader that loops
        // until a nonzero status stops.
        if (status != 0 || stored == nullptr) return status != 0 ? status : kOdEndOfSet;
    }
    current.Bind(stored, SegmentOf(stored->segment));
    intersect = &current;
    return 0;
}

void FStoredIntersectPackageAccess::Unget(const FIntersectAccess* intersect) {
    // Accepts nothing but the adapter Get handed out, and that one once: after the first call
    // current is empty, so a repeated call or the destructor's own does not return the element
    // twice.
    if (intersect != &current || current.Intersect() == nullptr) return;
    // A member read in memory was not fetched: there is nothing to give back.
    if (!inMemory) package.intersects.Unget(current.Intersect());
    // Emptied after the set has its element back, because the call above still reads the pointer
    // from current.
    current.Bind(nullptr, nullptr);
    crossed.Bind(nullptr);
}

void LoadStoredPackage(FIntersectCollection& collection, FIntersectPackage* package) {
    if (package == nullptr) {
        collection.Load(nullptr);
        return;
    }
    // The adapter lives until this function returns, and its destructor gives back a crossing
    // still out. The collection must therefore not keep pointers to the adapter or to what it
    // handed out beyond Load.
    FStoredIntersectPackageAccess access(*package);
    collection.Load(&access);
}

void LoadStoredPerturbations(FIntersectCollection& collection, FIntersectPackage* package) {
    if (package == nullptr) {
        collection.LoadPerturbations(nullptr);
        return;
    }
    // A fresh adapter, so this walk shares no position or outstanding crossing with that of
    // LoadStoredPackage.
    FStoredIntersectPackageAccess access(*package);
    collection.LoadPerturbations(&access);
}
