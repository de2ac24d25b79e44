/*
 * Turns the intersections read from a package into typed records that no longer go through the
 * package's access interfaces. Load sizes the array, walks the package cursor and has Set convert
 * one record at a time; Set copies the geometry, then picks a setter by the type of the object
 * that owns the segment. A setter records the kind and, where the kind has data, a heap payload
 * owned by the record. The typed accessors check that kind before they cast the payload.
 * LoadPerturbations runs after Load and replaces top elevations in the existing records.
 */
#include "acoustic/intersection.h"

#include <new>

namespace {

// Stored English lengths become metres with this factor throughout the engine.
constexpr double kFeetToMetres = 0.305;

float ToMetres(float feet)
{
    // The product is formed in double and rounded once to float: 100 ft gives 30.5 m.
    return static_cast<float>(feet * kFeetToMetres);
}

}  // namespace

// Deletes through the concrete type, so that the destructor and size match what was allocated. The
// choice rests on the kind held in the data itself, since a deleter receives just the pointer and
// not the record's own kind. A new payload type needs a case here, or it is deleted as a plain
// FObjectData.
void FObjectDataDeleter::operator()(FObjectData* data) const
{
    if (data == nullptr)
        return;
    switch (data->kind) {
    case 1:
    case 2:
        delete static_cast<FRoadData*>(data);
        break;
    case 3:
        delete static_cast<FBuildingData*>(data);
        break;
    case 6:
    case 8:
        delete static_cast<FWallBarrierData*>(data);
        break;
    case 7:
        delete static_cast<FBermBarrierData*>(data);
        break;
    case 9:
        delete static_cast<FGroundZoneData*>(data);
        break;
    case 10:
        delete static_cast<FTreeZoneData*>(data);
        break;
    default:
        delete data;
        break;
    }
}

// Takes ownership of data and frees the payload held before. The setters pass the result of a
// nothrow new straight in, so null here means that memory ran out; kind and payload then stay as
// they were.
int32_t FIntersection::Store(FObjectData* data, int32_t newKind)
{
    if (data == nullptr)
        return -1;
    payload.reset(data);
    kind = newKind;
    return 0;
}

int32_t FIntersection::SetSourceRoadway(bool onStructure, float width)
{
    // A record takes its kind once: a second setter call gets -1 and leaves the first kind and
    // payload in place. The test comes before the allocation, so a refused call allocates nothing.
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FRoadData(onStructure, width), kIntersectionSourceRoadway);
}

int32_t FIntersection::SetRoadway(bool onStructure, float width)
{
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FRoadData(onStructure, width), kIntersectionRoadway);
}

int32_t FIntersection::SetBuilding(float percentage)
{
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FBuildingData(percentage), kIntersectionBuilding);
}

int32_t FIntersection::SetReceiver()
{
    if (IsSet())
        return -1;
    // This kind has no payload, so kind is set directly; Store would answer -1 for null data.
    kind = kIntersectionReceiver;
    return 0;
}

int32_t FIntersection::SetTerrainLine()
{
    if (IsSet())
        return -1;
    kind = kIntersectionTerrainLine;
    return 0;
}

int32_t FIntersection::SetWallBarrier(bool onStructure, float nrcLeft, float nrcRight, bool perturbable)
{
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FWallBarrierData(onStructure, nrcLeft, nrcRight, perturbable),
                 kIntersectionWallBarrier);
}

int32_t FIntersection::SetBermBarrier(bool onStructure, float nrcLeft, float nrcRight, bool perturbable,
                                      float topWidth, float sideSlopeRise, float sideSlopeRun)
{
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FBermBarrierData(onStructure, nrcLeft, nrcRight, perturbable, topWidth,
                                                     sideSlopeRise, sideSlopeRun),
                 kIntersectionBermBarrier);
}

int32_t FIntersection::SetReflectingBarrier(bool onStructure, float nrcLeft, float nrcRight, bool perturbable)
{
    if (IsSet())
        return -1;
    // A reflecting barrier shares the wall's payload type, so the record's kind is what tells the
    // two apart.
    return Store(new (std::nothrow) FWallBarrierData(onStructure, nrcLeft, nrcRight, perturbable),
                 kIntersectionReflectingBarrier);
}

int32_t FIntersection::SetGroundZone(const char* name, float flowResistivity)
{
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FGroundZoneData(name, flowResistivity), kIntersectionGroundZone);
}

int32_t FIntersection::SetTreeZone(const char* name, float height)
{
    if (IsSet())
        return -1;
    return Store(new (std::nothrow) FTreeZoneData(name, height), kIntersectionTreeZone);
}

const FRoadData* FIntersection::RoadData() const
{
    if (payload && (kind == kIntersectionSourceRoadway || kind == kIntersectionRoadway))
        return static_cast<const FRoadData*>(payload.get());
    return nullptr;
}

const FBuildingData* FIntersection::BuildingData() const
{
    return payload && kind == kIntersectionBuilding ? static_cast<const FBuildingData*>(payload.get()) : nullptr;
}

// Also answers for berms, whose payload is created as FBermBarrierData. The cast is valid only
// while that type derives from FWallBarrierData.
const FWallBarrierData* FIntersection::WallBarrierData() const
{
    if (payload && (kind == kIntersectionWallBarrier || kind == kIntersectionBermBarrier ||
                    kind == kIntersectionReflectingBarrier))
        return static_cast<const FWallBarrierData*>(payload.get());
    return nullptr;
}

const FBermBarrierData* FIntersection::BermBarrierData() const
{
    return payload && kind == kIntersectionBermBarrier ? static_cast<const FBermBarrierData*>(payload.get())
                                                       : nullptr;
}

const FGroundZoneData* FIntersection::GroundZoneData() const
{
    return payload && kind == kIntersectionGroundZone ? static_cast<const FGroundZoneData*>(payload.get())
                                                      : nullptr;
}

const FTreeZoneData* FIntersection::TreeZoneData() const
{
    return payload && kind == kIntersectionTreeZone ? static_cast<const FTreeZoneData*>(payload.get()) : nullptr;
}

int32_t FIntersection::Set(const FIntersectAccess* intersect, const FIntersectPackageAccess* package)
{
    if (intersect == nullptr)
        return -1;
    // These fields are written before the later checks, so a call that returns -1 further down has
    // already changed them.
    top = ToMetres(intersect->GetTopElevation());
    ground = ToMetres(intersect->GetGroundElevation());
    fraction = intersect->GetFraction();
    crossingAngle = intersect->GetCrossingAngle();
    sideFlag = (intersect->GetFlags() & 0x10) != 0;

    const FSegmentAccess* segment = intersect->GetSegment();
    if (segment == nullptr)
        return -1;
    FRunObjectAccess* owner = segment->GetOwner();
    FPointAccess* point = segment->GetStart();
    if (owner == nullptr)
        return -1;
    // The segments are compared by address, not by content. Without a package both flags are
    // false: a roadway then becomes an ordinary one, and a barrier is judged by its type alone.
    const bool isSourceSegment = package != nullptr && segment == package->GetSourceRoadwaySegment();
    const bool isReflectingSegment = package != nullptr && segment == package->GetReflectingBarrierSegment();

    switch (owner->GetObjectType()) {
    case kObjectTypeReceiver:
        return SetReceiver();
    case kObjectTypeRoadway: {
        // The start point is required just in the cases that read it; the other object types
        // convert without one.
        if (point == nullptr)
            return -1;
        const bool onStructure = point->GetFlags() != 0;
        const float width = owner->GetWidth();
        return isSourceSegment ? SetSourceRoadway(onStructure, width) : SetRoadway(onStructure, width);
    }
    case kObjectTypeImageRoadway: {
        if (point == nullptr)
            return -1;
        // Both pointers start as null so that the release below can tell which fetch delivered an
        // object.
        FRunObjectAccess* roadway = nullptr;
        FPointAccess* roadPoint = nullptr;
        const int32_t roadwayStatus = owner->GetImagedRoadway(roadway);
        const int32_t pointStatus = point->GetImagedPoint(roadPoint);
        int32_t result = -1;
        if (roadwayStatus == 0 && roadway != nullptr && pointStatus == 0 && roadPoint != nullptr) {
            const bool onStructure = roadPoint->GetFlags() != 0;
            const float width = roadway->GetWidth();
            // The result is kept instead of returned here, because both fetched objects must still
            // be released.
            result = isSourceSegment ? SetSourceRoadway(onStructure, width) : SetRoadway(onStructure, width);
        }
        // Whatever was fetched is released, also when the other fetch failed.
        if (roadway != nullptr)
            roadway->Forget();
        if (roadPoint != nullptr)
            roadPoint->Forget();
        return result;
    }
    case kObjectTypeBarrier: {
        if (point == nullptr)
            return -1;
        const bool perturbable = point->GetHeightIncrement() != 0.0f;
        const bool onStructure = point->GetFlags() != 0;
        const float nrcLeft = point->GetNrcLeft();
        const float nrcRight = point->GetNrcRight();
        // This test precedes the barrier type, so a type 1 barrier on the reflecting segment is
        // stored with wall data and its top width and side slopes are not read.
        if (isReflectingSegment)
            return SetReflectingBarrier(onStructure, nrcLeft, nrcRight, perturbable);
        switch (owner->GetBarrierType()) {
        case 0:
            return SetWallBarrier(onStructure, nrcLeft, nrcRight, perturbable);
        case 1:
            return SetBermBarrier(onStructure, nrcLeft, nrcRight, perturbable, ToMetres(owner->GetTopWidth()),
                                  owner->GetSideSlopeRise(), owner->GetSideSlopeRun());
        default:
            return -1;
        }
    }
    case kObjectTypeBuilding:
        return SetBuilding(static_cast<float>(owner->GetPercentage()));
    case kObjectTypeTerrainLine:
        return SetTerrainLine();
    case kObjectTypeGroundZone:
        return SetGroundZone(owner->GetName(), static_cast<float>(owner->GetFlowResistivity()));
    case kObjectTypeTreeZone:
        return SetTreeZone(owner->GetName(), ToMetres(owner->GetHeight()));
    default:
        return -1;
    }
}

bool FIntersectCollection::Allocate(int32_t n)
{
    // The old records go first, so a failed call leaves an empty collection with count 0.
    records.reset();
    count = 0;
    // Must precede the cast to size_t, which would turn -1 into the largest possible size.
    if (n < 0)
        return false;
    // A size of 0 still yields a non-null array, so an empty package counts as a successful
    // allocation.
    records.reset(new (std::nothrow) FIntersection[static_cast<std::size_t>(n)]);
    if (!records)
        return false;
    count = n;
    return true;
}

void FIntersectCollection::Load(FIntersectPackageAccess* package)
{
    loaded = false;
    length = 0.0f;
    records.reset();
    count = 0;
    if (package == nullptr)
        return;
    length = ToMetres(package->GetLength());
    if (!Allocate(package->GetNum()))
        return;

    int32_t status = package->Seek(0, kOdSeekFromFirst);
    int32_t index = 0;
    // With count 3, the indices 0, 1 and 2 are converted; the seek after the last may report
    // success or the end of the set, and both are accepted.
    while (status == 0 && index < count) {
        const FIntersectAccess* intersect = nullptr;
        status = package->Get(intersect);
        if (status != 0)
            break;
        // The result is examined after Unget, so the record is handed back even when its
        // conversion fails.
        const int32_t converted = records[index].Set(intersect, package);
        package->Unget(intersect);
        // One record that cannot be converted, such as one with an unknown object type, ends the
        // whole pass. The records after it stay as constructed, while count still covers them.
        if (converted != 0) {
            status = converted;
            break;
        }
        ++index;
        status = package->Seek(1, kOdSeekFromCurrent);
    }
    // Running off the end is the normal finish, also when the package yields fewer records than
    // GetNum announced.
    if (status == kOdEndOfSet)
        status = 0;
    loaded = status == 0;
}

// Matches by position: the package must list its intersections in the order Load saw. Kind,
// payload and the other geometry stay untouched, and with count 0 nothing is updated.
void FIntersectCollection::LoadPerturbations(FIntersectPackageAccess* package)
{
    perturbationsLoaded = false;
    if (package == nullptr)
        return;
    int32_t status = package->Seek(0, kOdSeekFromFirst);
    int32_t index = 0;
    while (status == 0 && index < count) {
        const FIntersectAccess* intersect = nullptr;
        status = package->Get(intersect);
        if (status != 0)
            break;
        // A null record keeps its old top but still uses up an index, so later ones stay aligned:
        // if the second of three is null, records 0 and 2 are updated.
        if (intersect != nullptr)
            records[index].top = ToMetres(intersect->GetTopElevation());
        package->Unget(intersect);
        ++index;
        status = package->Seek(1, kOdSeekFromCurrent);
    }
    if (status == kOdEndOfSet)
        status = 0;
    perturbationsLoaded = status == 0;
}
