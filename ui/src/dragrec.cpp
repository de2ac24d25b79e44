// The records of a point drag and the store of selected segments (dragrec.h).
#include <ui/dragrec.h>

#include <ui/ftgdata.h>
#include <ui/scrnlist.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <algorithm>

namespace {

// The store lives in a function-local static, so it is built on first use and SetDragPointStore
// can be called at any time, even during static initialisation. It starts empty, and StorePoint
// then falls back to the point's own deep store.
FDragPointStore& PointStore() {
    static FDragPointStore store;
    return store;
}

int StorePoint(FPoint* point) {
    if (PointStore()) return PointStore()(point);
    return point->Store(OdDEEP);
}

// Each record owns its own copy of the reference, so it does not depend on how long the caller's
// reference lives.
std::unique_ptr<FPointOnDemand> CopyReference(const FPointOnDemand& reference) {
    auto copy = std::make_unique<FPointOnDemand>(reference.GetBase());
    *copy = reference;
    return copy;
}

}  // namespace

void SetDragPointStore(FDragPointStore store) { PointStore() = std::move(store); }

// ---- FDragPoint -----------------------------------------------------------------------------------

FDragPoint::FDragPoint(const FPointOnDemand& source, int32_t pointIndex, bool isNeighbour)
    : index(pointIndex), reference(CopyReference(source)), neighbour(isNeighbour) {
    // The coordinates are read once, when the record is made; FDragItem::MoveBy changes the stored
    // point but not these values. A point that cannot be loaded leaves them unassigned here.
    if (FPoint* point = GetPoint()) {
        x = point->GetX();
        y = point->GetY();
        z = point->GetZ();
        ReleasePoint(point);
    }
}

FDragPoint::~FDragPoint() = default;

OdRef FDragPoint::GetRef() const { return reference->GetRef(); }

// Every non-null result must be handed back through ReleasePoint. The status can be 0 while the
// result is still null, so callers have to test the pointer as well.
FPoint* FDragPoint::GetPoint(int* status) {
    FPoint* point = nullptr;
    const int result = reference->Get(point);
    if (status != nullptr) *status = result;
    return result == 0 ? point : nullptr;
}

void FDragPoint::ReleasePoint(FPoint* point) {
    if (point != nullptr) reference->Unget(point);
}

// Equality looks at the reference alone: two records of one point under different indices compare
// equal.
bool FDragPoint::operator==(const FDragPoint& other) const { return *reference == *other.reference; }

// ---- FDragItem ------------------------------------------------------------------------------------

FDragItem::FDragItem(const FPolylineObjectOnDemand& source, int* status)
    : object(std::make_unique<FPolylineObjectOnDemand>(source.GetBase())) {
    *object = source;
    FPolylineObject* model = nullptr;
    const int result = object->Get(model);
    if (status != nullptr) *status = result;
    // On a failed load the count and the closed flag are not read, and the caller learns of it
    // only through status.
    if (result != 0 || model == nullptr) return;
    if (FPointOnDemandLSet* set = model->GetPointSet()) pointCount = static_cast<int32_t>(set->GetNum());
    closed = model->IsClosed() != 0;
    object->Unget(model);
}

FDragItem::~FDragItem() = default;

std::vector<FDragPoint*> FDragItem::PointsByIndex() const {
    std::vector<FDragPoint*> sorted;
    for (const auto& point : points) sorted.push_back(point.get());
    // The sort is stable, so records that compare equal stay in the order they were added. The
    // pointers still belong to the item.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FDragPoint* a, const FDragPoint* b) { return *a < *b; });
    return sorted;
}

FDragPoint* FDragItem::FindPoint(const FPointOnDemand& reference) const {
    for (const auto& point : points)
        if (point->GetReference() == reference) return point.get();
    return nullptr;
}

// Matches the index as recorded, without wrapping: in a closed object of 5 points, a neighbour
// recorded under 5 is not found by asking for 0.
FDragPoint* FDragItem::FindPointByIndex(int32_t pointIndex) const {
    for (const auto& point : points)
        if (point->GetIndex() == pointIndex) return point.get();
    return nullptr;
}

// Wraps by one turn only, which is enough for callers that step one place past an end. With 5
// points in a closed object, -1 becomes 4 and 5 becomes 0. Open objects get the index back
// unchanged, and the caller's IsValidIndex test decides.
int32_t FDragItem::WrapIndex(int32_t pointIndex) const {
    if (!closed || pointCount <= 0) return pointIndex;
    if (pointIndex < 0) return pointIndex + pointCount;
    if (pointIndex >= pointCount) return pointIndex - pointCount;
    return pointIndex;
}

bool FDragItem::IsMovingIndex(int32_t pointIndex) const {
    for (const auto& point : points) {
        if (point->IsFixed()) continue;
        const int32_t i = point->GetIndex();
        // A record may carry an unwrapped index, so one turn either way counts as the same place:
        // with 5 points, a moving record at -1 also answers for 4.
        if (i == pointIndex || i == pointIndex - pointCount || i == pointIndex + pointCount) return true;
    }
    return false;
}

std::unique_ptr<FPointOnDemand> FDragItem::NewPointRef(int32_t pointIndex) {
    if (!IsValidIndex(pointIndex)) return nullptr;
    FPolylineObject* model = nullptr;
    if (object->Get(model) != 0 || model == nullptr) return nullptr;
    std::unique_ptr<FPointOnDemand> reference;
    if (FPointOnDemandLSet* set = model->GetPointSet()) {
        auto candidate = std::make_unique<FPointOnDemand>(object->GetBase());
        // The reference is handed out only if the set filled it; either way the model is released
        // below before returning.
        if (set->Get(*candidate, pointIndex, OdSTART) == 0) reference = std::move(candidate);
    }
    object->Unget(model);
    return reference;
}

void FDragItem::MarkMoving(const FPointOnDemand& reference) {
    for (const auto& point : points)
        if (point->GetReference() == reference) point->SetMoving();
}

void FDragItem::AddMovingPoint(const FPointOnDemand& reference, int32_t pointIndex) {
    // A record is added if either the reference or the index is new. Take a closed object of 5
    // points and the segment from 4 to 0: point 4 first records point 0 as a neighbour under index
    // 5, then point 0 needs a second record under 0. MarkMoving afterwards marks both, since they
    // share a reference.
    if (FindPoint(reference) == nullptr || FindPointByIndex(pointIndex) == nullptr)
        points.push_back(std::make_unique<FDragPoint>(reference, pointIndex, false));
    MarkMoving(reference);
}

void FDragItem::AddNeighbour(int32_t pointIndex) {
    const int32_t wrapped = WrapIndex(pointIndex);
    if (!IsValidIndex(wrapped)) return;
    // Neighbours are tested against moving points by wrapped index but against existing records by
    // the unwrapped one, so the same point can stand at both ends of a closed object.
    if (IsMovingIndex(wrapped) || FindPointByIndex(pointIndex) != nullptr) return;
    // The reference comes from the wrapped position while the record keeps the unwrapped index, so
    // the neighbour of point 0 stays at -1, next to it, instead of jumping to the far end.
    if (std::unique_ptr<FPointOnDemand> reference = NewPointRef(wrapped))
        points.push_back(std::make_unique<FDragPoint>(*reference, pointIndex, true));
}

// Stops at the first failure without undoing anything: points already stored stay moved, and
// movedPoints tells how many there were.
int FDragItem::MoveBy(float dx, float dy) {
    movedPoints = 0;
    for (const auto& dragPoint : points) {
        // A record under an index outside the object repeats a point that has its own record, so
        // moving it too would shift that point twice.
        if (dragPoint->IsFixed() || !IsValidIndex(dragPoint->GetIndex())) continue;
        int status = 0;
        FPoint* point = dragPoint->GetPoint(&status);
        // A null point with status 0 becomes -1, so that the failure cannot pass for success.
        if (point == nullptr) return status != 0 ? status : -1;
        point->X() = point->GetX() + dx;
        point->Y() = point->GetY() + dy;
        status = StorePoint(point);
        // Released before the status is tested, so a failed store does not leave the point held.
        // Only negative results count as failure.
        dragPoint->ReleasePoint(point);
        if (status < 0) return status;
        ++movedPoints;
    }
    return 0;
}

bool FDragItem::operator==(const FDragItem& other) const { return *object == *other.object; }

// ---- FDragList ------------------------------------------------------------------------------------

FDragList::FDragList() = default;
FDragList::~FDragList() = default;

void FDragList::Flush() { items.clear(); }

FDragItem* FDragList::FindItem(const FPolylineObjectOnDemand& objectRef) const {
    for (const auto& item : items)
        if (item->GetObjectRef() == objectRef) return item.get();
    return nullptr;
}

// Searches the object's point set and takes the position the search stopped at; any failure gives
// -1, which AddPoint treats as nothing to add.
int32_t FDragList::IndexOf(FDragItem* item, FPointOnDemand* reference) {
    if (item == nullptr || reference == nullptr) return -1;
    FPolylineObject* model = nullptr;
    if (item->GetObjectRef().Get(model) != 0 || model == nullptr) return -1;
    int32_t position = -1;
    if (FPointOnDemandLSet* set = model->GetPointSet()) {
        if (set->Find(*reference) == 0) position = static_cast<int32_t>(set->GetCurrentPos());
    }
    item->GetObjectRef().Unget(model);
    return position;
}

void FDragList::AddPoint(FScreenEntity* entity, FPointOnDemand* reference) {
    if (entity == nullptr || entity->GetObject() == nullptr || reference == nullptr) return;
    FDragItem* item = FindItem(*entity->GetObject());
    if (item == nullptr) {
        int status = 0;
        auto made = std::make_unique<FDragItem>(*entity->GetObject(), &status);
        // The item joins the list only after its object has loaded, so a failed load leaves no
        // half-filled item behind.
        if (status != 0) return;
        item = made.get();
        items.push_back(std::move(made));
    }
    const int32_t position = IndexOf(item, reference);
    if (position < 0) return;
    // For position 3 this records 2 as neighbour, 3 as moving and 4 as neighbour. If 4 is added
    // later as moving, its existing neighbour record is marked rather than doubled.
    item->AddNeighbour(position - 1);
    item->AddMovingPoint(*reference, position);
    item->AddNeighbour(position + 1);
}

void FDragList::AddEntities(FScreenEntityList* list) {
    if (list == nullptr) return;
    for (FScreenEntity* entity : *list) {
        AddPoint(entity, entity->GetFirstPoint());
        AddPoint(entity, entity->GetSecondPoint());
    }
}

// Items before the failing one keep their new positions, so a caller that gets a non-zero status
// has to undo the whole move itself.
int FDragList::MoveBy(float dx, float dy) {
    for (const auto& item : items)
        if (const int status = item->MoveBy(dx, dy); status != 0) return status;
    return 0;
}

// ---- FScreenSegStore ------------------------------------------------------------------------------

FScreenSegStore::FScreenSegStore(FScreenEntityList* selection) {
    if (selection == nullptr) return;
    for (FScreenEntity* entity : *selection) {
        if (entity->GetObject() == nullptr || entity->GetFirstPoint() == nullptr) continue;
        // Keeps references rather than entity pointers, so the selection can be found again after
        // the screen entities have been rebuilt.
        elements.push_back({entity->GetObject()->GetRef(), entity->GetFirstPoint()->GetRef()});
    }
}

void FScreenSegStore::Rebuild(FTGData* data, FScreenEntityList* selection) const {
    if (selection == nullptr) return;
    // Flushed before the data is checked, so missing drawing data leaves an empty selection, not
    // stale entities.
    selection->Flush();
    if (data == nullptr) return;
    for (const FSegStoreElement& element : elements) {
        FScreenEntityList found;
        data->FindEntityByRefs(&found, element.object, element.point);
        // Only the first match is selected, and a segment that no longer exists is dropped
        // silently.
        if (FScreenEntity* entity = found.Front()) selection->AddAtBack(entity);
    }
}
