// The drawing data of a view: its kernel drawing, its screen entities with the index beside them,
// the extents, the hit tests and the building of every object of the run.
#include <ui/ftgdata.h>

#include <ui/sectioncut.h>

#include <ui/drawingrevert.h>
#include <ui/ftgcdwin.h>
#include <ui/shellservices.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <scrnenty/barrenty.h>
#include <scrnenty/bldgenty.h>
#include <scrnenty/drawutil.h>
#include <scrnenty/eleventy.h>
#include <scrnenty/grndenty.h>
#include <scrnenty/pbarenty.h>
#include <scrnenty/recventy.h>
#include <scrnenty/roadenty.h>
#include <scrnenty/scrnenty.h>
#include <scrnenty/treeenty.h>

#include <odcore/odondemand.h>

#include <tg/tg_list.h>
#include <tg/tg_services.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

// Given with the source line to each error report made here, so that a report names where it
// arose.
constexpr const char* kSource = "ui\\ftgdata";
// Start value of the minimum corner, meant to lie above real coordinates so that the first entity
// lowers it. The maximum corner starts at 0, so an empty box shows as minimum above maximum.
constexpr float kEmptyMinimum = 9.0e9f;
// The one nonzero seek status that ends a walk over a set normally; AddSetEntities reports the
// others.
constexpr int kEndOfSet = -2005;

// A slack that grows with the value, plus a fixed part that keeps it above zero when the value is
// 0. For 100 it is 1e-5 + 1e-7 = 1.01e-5, for 0 it is 1e-7.
double Tolerance(double value) { return std::fabs(value) * 1e-7 + 1e-7; }

void SetPoint(FPoint& point, float x, float y, float z) {
    point.X() = x;
    point.Y() = y;
    point.Z() = z;
}

// The database identity of a reference, as a hashable value (zero for none).
struct RefKey {
    uint32_t low = 0;
    uint16_t high = 0;
    uint16_t database = 0;
    bool operator==(const RefKey&) const = default;
};

// A null reference gives the zero key, so an entity lacking an object or a point can still be
// indexed. Entities without an object therefore share one entry in the index by object.
RefKey KeyOf(const OdOnDemand* reference) {
    if (reference == nullptr) return {};
    const OdRef& ref = reference->GetRef();
    return {ref.GetObjId().GetLow(), ref.GetObjId().GetHigh(), ref.GetDatabase()};
}

// Equal keys only narrow the candidates for a duplicate; IsSameAs makes the decision in
// AcceptEntity.
struct SegmentKey {
    int32_t type = 0;
    RefKey object, first, second;
    bool operator==(const SegmentKey&) const = default;
};

struct RefKeyHash {
    std::size_t operator()(const RefKey& k) const {
        // The three parts fill separate bits: low from 32 up, high from 16 to 31, database from 0
        // to 15. Nothing overlaps, so the combined value is unique: low 1, high 2, database 3 give
        // 0x0000000100020003.
        return std::hash<uint64_t>()((static_cast<uint64_t>(k.low) << 32) ^
                                     (static_cast<uint64_t>(k.high) << 16) ^ k.database);
    }
};

struct SegmentKeyHash {
    std::size_t operator()(const SegmentKey& k) const {
        RefKeyHash h;
        std::size_t seed = std::hash<int32_t>()(k.type);
        // The running seed is mixed into each step, so the order of the references counts: a
        // segment from A to B normally hashes differently from one from B to A.
        for (const RefKey* r : {&k.object, &k.first, &k.second})
            seed ^= h(*r) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The key is read from the entity each time, not stored. What it is made of must not change while
// the entity is indexed, or UnindexEntity will search under another key and leave a stale pointer
// behind.
SegmentKey SegmentKeyOf(FScreenEntity* entity) {
    return {entity->GetEntityType(), KeyOf(entity->GetObject()), KeyOf(entity->GetFirstPoint()),
            KeyOf(entity->GetSecondPoint())};
}

// Shows the hourglass over a window for a scope and the arrow afterwards.
class HourGlass {
public:
    // The parameter hides the member of the same name: the test looks at the window given, while
    // the cursor is set on the converted window kept in the member.
    explicit HourGlass(uiframe::TWindow* window) : window(AsFWindow(window)) {
        if (window != nullptr) SetWindowCursor(this->window, kCursorWait);
    }
    // Here the name means the member. The window must still exist when the scope ends, early
    // returns included.
    ~HourGlass() {
        if (window != nullptr) SetWindowCursor(window, kCursorArrow);
    }

private:
    FWindow* window;
};

}  // namespace

// The index beside the entity list: entities by (kind, object, first point, second point), for
// the duplicate check, and by object, for replacing and removing an object's entities, so that
// both stay linear in the size of the drawing.
// The part by object is kept from the first entity on, unless the drawing asks for it to be made
// from the list when it is first wanted (DeferObjectIndex) and kept with the list from then on: a
// drawing whose entities are seldom replaced or looked up by object (a section's, of a thousand
// objects with an entity each) then pays no set for each of its objects.
struct FTGData::EntityIndex {
    using ObjectEntities = std::unordered_map<RefKey, std::unordered_set<FScreenEntity*>, RefKeyHash>;

    // A multimap, because entities with equal keys may stand side by side, for instance when they
    // were added without the duplicate check.
    std::unordered_multimap<SegmentKey, FScreenEntity*, SegmentKeyHash> bySegment;

    // The entities of list (the drawing's own) by object, made from it on the first call.
    ObjectEntities& ByObject(const FScreenEntityList* list) {
        // A null list leaves the flag down, so a later call with a real list still makes the
        // index. The returned reference is to the live map, which Add and Remove go on changing.
        if (!byObjectMade && list != nullptr) {
            byObjectMade = true;
            for (FScreenEntity* entity : *list) byObject[KeyOf(entity->GetObject())].insert(entity);
        }
        return byObject;
    }
    void Add(FScreenEntity* entity) {
        // While the part by object is deferred nothing is recorded: the entity is already in the
        // list, and the first call of ByObject will pick it up from there.
        if (byObjectMade) byObject[KeyOf(entity->GetObject())].insert(entity);
    }
    void Remove(FScreenEntity* entity) {
        if (!byObjectMade) return;
        const auto found = byObject.find(KeyOf(entity->GetObject()));
        if (found != byObject.end()) {
            found->second.erase(entity);
            // An emptied set is dropped with its key, so a key that is not found means that the
            // object has no entities. Iterators to that entry become invalid here.
            if (found->second.empty()) byObject.erase(found);
        }
    }

    // Drops the part by object, to be made from the list when it is next asked for.
    void Defer() {
        byObjectMade = false;
        byObject.clear();
    }

private:
    // True from the start, since an empty map is already right for an empty list; from then on Add
    // and Remove keep the two in step.
    bool byObjectMade = true;
    ObjectEntities byObject;
};

// The entities in list order, each with its device box in one view's projection, so that a pick
// measures only the entities whose box comes near enough. It holds while the projection, the
// entity list (its version) and the entities' world points (their geometry stamp) stay as they
// were when it was made; entities without a box are measured by every pick.
struct FTGData::PickIndex {
    // The kind is copied so that a pick can pass over an entry without touching the entity. The
    // four edges mean something only when bounded is true.
    struct Entry {
        FScreenEntity* entity;
        int32_t kind;
        bool bounded;
        int32_t left, top, right, bottom;
    };
    FDeviceProjection projection;
    const FScreenEntityList* list = nullptr;
    // The entries hold bare pointers. A changed version is what tells a pick that they may name
    // entities no longer in the list.
    uint64_t listVersion = 0;
    uint64_t geometry = 0;
    std::vector<Entry> entries;

    // All four conditions must hold; one difference makes the caller measure every box afresh. The
    // list pointer is compared first, so the version is read only from the list the boxes were
    // made for.
    bool Holds(const FDeviceProjection& now, const FScreenEntityList* current) const {
        return list == current && listVersion == current->Version() &&
               geometry == FScreenEntity::GeometryStamp() && projection == now;
    }
    // Needs a non-null view and list. The entries keep the list's order, which FindNearestEntity
    // relies on to settle ties.
    void Make(FTGCADWindow* view, const FDeviceProjection& now, const FScreenEntityList* current) {
        entries.clear();
        entries.reserve(current->Count());
        for (FScreenEntity* entity : *current) {
            Entry entry{entity, entity->GetEntityType(), false, 0, 0, 0, 0};
            entry.bounded = entity->GetDeviceBounds(view, entry.left, entry.top, entry.right, entry.bottom);
            entries.push_back(entry);
        }
        // The state is noted together with the boxes, so that Holds compares later picks with
        // exactly what these were measured from.
        projection = now;
        list = current;
        listVersion = current->Version();
        geometry = FScreenEntity::GeometryStamp();
    }
    // The distance from (x, y) to the entry's box, squared (exact: integers well within a double).
    static double SquaredDistance(const Entry& entry, int32_t x, int32_t y) {
        // At most one of the two differences is positive, and inside the box neither is. With left
        // 10 and right 20, x = 25 gives max(0, -15, 5) = 5, and x = 15 gives max(0, -5, -5) = 0.
        const double dx = std::max({0.0, static_cast<double>(entry.left) - x, static_cast<double>(x) - entry.right});
        const double dy = std::max({0.0, static_cast<double>(entry.top) - y, static_cast<double>(y) - entry.bottom});
        // Left squared to spare a root for each entry: dx 3 and dy 4 give 25, which the caller
        // compares with its squared reach.
        return dx * dx + dy * dy;
    }
};

// ---- layer table ---------------------------------------------------------------------------

const std::vector<FLayerRow>& LayerTable() {
    using F = FViewFilter;
    // Made once, on the first call. Each row joins a layer's name and colour to its slot in
    // layerIndex and its filter flag. Text and number layers use the flag of their kind shifted by
    // kFirstText or kFirstNumbers, so the flags within each group must keep the same order. The
    // DXF background, attitude and contour DXF layers have neither.
    static const std::vector<FLayerRow> rows = {
        {"Recv", 0, kLayerRecv, F::kReceivers},
        {"GZ", 0, kLayerGZ, F::kGroundZones},
        {"EL", 3, kLayerEL, F::kTerrainLines},
        {"Bldng", 1, kLayerBldng, F::kBuildings},
        {"Brrr", 1, kLayerBrrr, F::kBarriers},
        {"Road", 0, kLayerRoad, F::kRoadways},
        {"TZ", 3, kLayerTZ, F::kTreeZones},
        {"Contr", 6, kLayerContr, F::kContourZones},
        {"DXF", 0, kLayerDXF, F::kDXFObjects},
        {"DXF W", 256, kLayerDXFW, F::kDXFBackground},
        {"Attitude", 0, kLayerAttitude, F::kAttitude},
        {"Contr DXF", 0, kLayerContrDXF, F::kContourDXF},
        {"Recv T", 0, kLayerRecvT, F::kFirstText + F::kReceivers},
        {"GZ T", 0, kLayerGZT, F::kFirstText + F::kGroundZones},
        {"EL T", 3, kLayerELT, F::kFirstText + F::kTerrainLines},
        {"Bldng T", 1, kLayerBldngT, F::kFirstText + F::kBuildings},
        {"Brrr T", 1, kLayerBrrrT, F::kFirstText + F::kBarriers},
        {"Road T", 0, kLayerRoadT, F::kFirstText + F::kRoadways},
        {"TZ T", 3, kLayerTZT, F::kFirstText + F::kTreeZones},
        {"Contr T", 6, kLayerContrT, F::kFirstText + F::kContourZones},
        {"DXF T", 0, kLayerDXFT, F::kFirstText + F::kDXFObjects},
        {"Recv N", 0, kLayerRecvN, F::kFirstNumbers + F::kReceivers},
        {"GZ N", 0, kLayerGZN, F::kFirstNumbers + F::kGroundZones},
        {"EL N", 3, kLayerELN, F::kFirstNumbers + F::kTerrainLines},
        {"Bldng N", 1, kLayerBldngN, F::kFirstNumbers + F::kBuildings},
        {"Brrr N", 1, kLayerBrrrN, F::kFirstNumbers + F::kBarriers},
        {"Road N", 0, kLayerRoadN, F::kFirstNumbers + F::kRoadways},
        {"TZ N", 3, kLayerTZN, F::kFirstNumbers + F::kTreeZones},
        {"Contr N", 6, kLayerContrN, F::kFirstNumbers + F::kContourZones},
        {"DXF N", 0, kLayerDXFN, F::kFirstNumbers + F::kDXFObjects},
    };
    return rows;
}

bool LayerShown(const FLayerRow& row, const FViewFilter& filter) { return filter.Flag(row.filterFlag); }

bool FilterShowsKind(const FViewFilter& filter, int kind) {
    // A line of sight is hit-tested with the barriers it belongs to; every other kind as drawn.
    if (kind == kEntityLineOfSight) return filter.ShowBarriers();
    return filter.ShowsType(kind);
}

// ---- construction --------------------------------------------------------------------------

FTGData::FTGData(FGVSDocument* document, uiframe::TWindow* window)
    : document(document), window(window), index(std::make_shared<EntityIndex>()) {
    entities = new FScreenEntityList();
    dataArea = TG_CREATE_DATA_AREA();
    // Without a data area the object exists but cannot draw: the extents are not made, and the
    // building and hit-test methods return at once. Whoever creates one has to ask GetDataArea, as
    // the drawing data factory below does.
    if (dataArea == nullptr) {
        const char* text = FStringTable::Program().Find(kMsgCadMemory);
        AskUser(nullptr, text != nullptr ? text : "", kCadMemoryCaption, OdMB_OK);
        return;
    }
    extentsMinimum = new FPoint(kEmptyMinimum, kEmptyMinimum, kEmptyMinimum, 0);
    extentsMaximum = new FPoint(0.0f, 0.0f, 0.0f, 0);
}

FTGData::~FTGData() {
    // Parasites point at this object's list, extents and kernel lists. They must let go before any
    // of these is freed, and ForgetHost still reads the host's data area to see what is shared. It
    // does not alter the parasites vector, so the loop stays valid.
    for (FTGDataParasite* parasite : parasites) parasite->ForgetHost();
    parasites.clear();
    // Null in a parasite that has let go of its host; the list and the extents are then left to
    // the host.
    if (entities != nullptr) {
        entities->FlushAndDelete();
        delete entities;
    }
    if (dataArea != nullptr) TG_PURGE_DATA_AREA(dataArea);
    delete extentsMinimum;
    delete extentsMaximum;
}

std::size_t FTGData::EntityCount() const { return entities != nullptr ? entities->Count() : 0; }

// Null when the window is of another class. Callers then still build and delete kernel entities,
// but without drawing.
FEntityWindow* FTGData::EntityWindow() const { return dynamic_cast<FEntityWindow*>(window); }

void FTGData::ClearExtents() {
    if (extentsMinimum == nullptr || extentsMaximum == nullptr) return;
    // The values are overwritten and the objects kept, because parasites hold pointers to these
    // same two points.
    SetPoint(*extentsMinimum, kEmptyMinimum, kEmptyMinimum, kEmptyMinimum);
    SetPoint(*extentsMaximum, 0.0f, 0.0f, 0.0f);
}

// ---- building ------------------------------------------------------------------------------

template <class Kind, class Extent>
void FTGData::AddSetEntities(Extent* extent) {
    if (extent == nullptr) return;
    int status = extent->Seek(0, OdSTART);
    while (status == 0) {
        Kind* object = nullptr;
        // Each object got is given back with Unget once its entities are made, so
        // AddObjectEntities has to finish with the object before it returns.
        const int got = extent->Get(object, 0, OdCURRENT, nullptr, nullptr);
        if (got == 0 && object != nullptr) {
            // Duplicates are turned away, so running the build again over a filled list does not
            // double its entities. Nothing is drawn yet.
            AddObjectEntities(object, kEntitiesAdd, true, false);
            extent->Unget(object);
        } else {
            // A failed object is reported and passed over, and the walk goes on with the next. The
            // fixed code serves the case where Get reports success but yields no object.
            ReportDbError(AsFWindow(window), got != 0 ? got : -2023, kSource, __LINE__);
        }
        status = extent->Seek(1, OdCURRENT);
    }
    // Any nonzero status ends the loop, but the end of the set is the normal way out and raises no
    // report.
    if (status != 0 && status != kEndOfSet) ReportDbError(AsFWindow(window), status, kSource, __LINE__);
}

void FTGData::BuildAllEntities(FPoint& minimum, FPoint& maximum) {
    // The caller's two points are left untouched in this case.
    if (dataArea == nullptr) return;
    HourGlass hourGlass(window);
    if (document != nullptr) {
        // The second argument matters only for its type: stripped of its pointer it names the
        // object class that AddSetEntities fetches from the extent.
        ForEachDrawnExtent(*document, [this](auto* extent, auto* kind) {
            AddSetEntities<std::remove_pointer_t<decltype(kind)>>(extent);
            return true;
        });
    }
    BuildAttitudeIndicator();
    // Comes after the objects are added, since it works on the extents they have built up. The
    // finished values are then copied out to the caller.
    FinishDrawingExtents(*extentsMinimum, *extentsMaximum);
    SetPoint(minimum, extentsMinimum->GetX(), extentsMinimum->GetY(), extentsMinimum->GetZ());
    SetPoint(maximum, extentsMaximum->GetX(), extentsMaximum->GetY(), extentsMaximum->GetZ());
}

void FTGData::BuildAllEntities(double minimum[3], double maximum[3]) {
    FPoint low(0, 0, 0, 0), high(0, 0, 0, 0);
    BuildAllEntities(low, high);
    // The extents are missing when the constructor got no data area; the caller's arrays then keep
    // what they held.
    if (extentsMinimum == nullptr) return;
    minimum[0] = low.GetX();
    minimum[1] = low.GetY();
    minimum[2] = low.GetZ();
    maximum[0] = high.GetX();
    maximum[1] = high.GetY();
    maximum[2] = high.GetZ();
}

void FTGData::AddObjectEntities(FPolylineObject* object, int16_t mode, bool rejectDuplicates,
                                bool drawNow) {
    if (object == nullptr || dataArea == nullptr) return;
    // Both modes first take away what the drawing holds for the object. Replacing then falls
    // through to build it anew, and with the old entities gone the duplicate check cannot match
    // against them.
    if (mode == kEntitiesReplace || mode == kEntitiesRemove) {
        FScreenEntityList old;
        const OdOnDemand reference(object, 0);
        const auto& byObject = index->ByObject(entities);
        const auto found = byObject.find(KeyOf(&reference));
        if (found != byObject.end()) {
            // Removed in list order, front first. The walk ends with the object's last entity:
            // the entities of an object just built or edited stand at the front.
            const std::size_t wanted = found->second.size();
            for (FScreenEntity* entity : *entities) {
                if (old.Count() == wanted) break;
                if (found->second.count(entity) != 0) old.AddAtBack(entity);
            }
        }
        // Each entity leaves the drawing, the indexes and memory here. The last one also erases
        // the object's index entry, so found must not be used past this point.
        RemoveEntities(&old, drawNow);
        if (mode == kEntitiesRemove) return;
    }

    const int code = object->GetObjectType();
    FPointOnDemand previous;
    FPointOnDemand current;
    int status = object->GetFirstPoint(previous);
    if (status == 0) current = previous;
    // A receiver stands on a single point, while the other kinds need a pair. If no second point
    // can be got, the status stops the loop before it starts and the object has no entity.
    if (status == 0 && code != FObjectTypeReceiver) status = object->GetNextPoint(current);
    bool firstSegment = true;
    FEntityWindow* drawOn = drawNow ? EntityWindow() : nullptr;
    // Points A, B and C of a line give two entities, A to B and B to C; three points of a receiver
    // give three. The nonzero status after the last point ends the walk.
    while (status == 0) {
        FScreenEntity* entity = nullptr;
        switch (code) {
        case FObjectTypeReceiver: entity = new FReceiverScreenEntity(object, previous); break;
        case FObjectTypeRoadway:
            // The flag is true for the first segment of the object alone.
            entity = new FRoadwayScreenEntity(previous, current, object, firstSegment);
            break;
        case FObjectTypeBarrier: entity = new FBarrierScreenEntity(previous, current, object); break;
        case FObjectTypeBuilding: entity = new FBuildingScreenEntity(previous, current, object); break;
        case FObjectTypeElevationLine:
            entity = new FElevationLineScreenEntity(previous, current, object);
            break;
        case FObjectTypeGroundZone:
            entity = new FGroundZoneScreenEntity(previous, current, object);
            break;
        case FObjectTypeTreeZone: entity = new FTreeZoneScreenEntity(previous, current, object); break;
        case FObjectTypeContourZone:
            entity = new FContourZoneScreenEntity(previous, current, object);
            break;
        case FObjectTypeDXFPolyline: entity = new FDXFScreenEntity(previous, current, object); break;
        case FObjectTypeRVDesign: entity = new FPBDesignScreenEntity(previous, current, object); break;
        default: break;  // the parallel-barrier design's members are drawn by its own view
        }
        // An object of a kind not listed above makes no entities, so the rest of its points need
        // not be read.
        if (entity == nullptr) break;
        firstSegment = false;
        // A refused entity still belongs to this method and is deleted; an accepted one belongs to
        // the list from here on.
        if (!AcceptEntity(entities, entity, rejectDuplicates)) {
            delete entity;
        } else {
            entity->BuildEntities(drawOn, dataArea, TG_ADD, drawNow && drawOn != nullptr);
            // A sole entity starts the box through InitExtents, so the box is not extended from
            // the start values; those after it widen the box already there.
            if (entities->Count() == 1)
                entity->InitExtents(extentsMinimum, extentsMaximum);
            else
                entity->ExtendExtents(extentsMinimum, extentsMaximum);
        }
        if (code == FObjectTypeReceiver) {
            // A receiver reads the next point straight into previous, which its entity is built
            // from. The other kinds move the end of one segment to the start of the next.
            status = object->GetNextPoint(previous);
            current = previous;
        } else {
            previous = current;
            status = object->GetNextPoint(current);
        }
    }
}

// ---- the entity list -----------------------------------------------------------------------

void FTGData::IndexEntity(FScreenEntity* entity) {
    // Call this only after the list has taken the entity: a deferred index by object relies on
    // finding it there.
    index->bySegment.emplace(SegmentKeyOf(entity), entity);
    index->Add(entity);
}

void FTGData::DeferObjectIndex() { index->Defer(); }

void FTGData::UnindexEntity(FScreenEntity* entity) {
    auto range = index->bySegment.equal_range(SegmentKeyOf(entity));
    for (auto it = range.first; it != range.second; ++it) {
        // Several entities can share the key, so the pointer picks out the right one. The erased
        // iterator is no longer valid, hence the break.
        if (it->second == entity) {
            index->bySegment.erase(it);
            break;
        }
    }
    index->Remove(entity);
}

// False means that the caller still owns the entity, whether it was a duplicate, a null list was
// given or the list itself refused it.
bool FTGData::AcceptEntity(FScreenEntityList* list, FScreenEntity* entity, bool rejectDuplicates) {
    if (list == nullptr || entity == nullptr) return false;
    if (rejectDuplicates) {
        // The drawing's own list has the index, so only entities with the same key are compared.
        // Another list has none and is walked from end to end.
        if (list == entities) {
            auto range = index->bySegment.equal_range(SegmentKeyOf(entity));
            for (auto it = range.first; it != range.second; ++it)
                if (it->second->IsSameAs(*entity)) return false;
        } else {
            for (FScreenEntity* held : *list)
                if (held->IsSameAs(*entity)) return false;
        }
    }
    if (!list->Add(entity)) return false;
    // The index describes the drawing's own list alone; entities put into other lists must stay
    // out of it.
    if (list == entities) IndexEntity(entity);
    return true;
}

void FTGData::RemoveEntities(FScreenEntityList* list, bool drawNow) {
    if (list == nullptr) return;
    FEntityWindow* drawOn = drawNow ? EntityWindow() : nullptr;
    // The given list is used up: each turn takes its front entity out, which is what ends the
    // loop. It must be a separate list, not the drawing's own, because the second Detach decides
    // whether the entity is unindexed.
    while (FScreenEntity* entity = list->Front()) {
        // The kernel entities are deleted while the screen entity is still alive to find them. For
        // the same reason the index, whose keys are read from the entity, is cleared before the
        // delete.
        if (dataArea != nullptr)
            entity->BuildEntities(drawOn, dataArea, TG_DELETE, drawNow && drawOn != nullptr);
        list->Detach(entity);
        if (entities != nullptr && entities->Detach(entity)) UnindexEntity(entity);
        delete entity;
    }
}

void FTGData::ClearList(FScreenEntityList* list) {
    if (list != nullptr) list->Flush();
}

void FTGData::SelectEntitiesOfType(FScreenEntityList* selection, int kind) {
    if (selection == nullptr || entities == nullptr) return;
    for (FScreenEntity* entity : *entities)
        if (entity->GetEntityType() == kind) selection->Add(entity);
}

void FTGData::DeselectEntitiesOfType(FScreenEntityList* selection, int kind) {
    if (selection == nullptr) return;
    // Gathered first and detached afterwards, so that the selection does not change while it is
    // being walked.
    std::vector<FScreenEntity*> gone;
    for (FScreenEntity* entity : *selection)
        if (entity->GetEntityType() == kind) gone.push_back(entity);
    for (FScreenEntity* entity : gone) selection->Detach(entity);
}

void FTGData::FindEntitiesOfObject(FScreenEntityList* result, OdOnDemand& object) {
    if (result == nullptr || entities == nullptr) return;
    // The index names the object's entities; the list gives their order. The walk ends with the
    // last of them (a new object's entities stand at the front), and an object without entities
    // costs no walk at all.
    const auto& byObject = index->ByObject(entities);
    const auto found = byObject.find(KeyOf(&object));
    if (found == byObject.end()) return;
    std::size_t left = found->second.size();
    for (FScreenEntity* entity : *entities) {
        if (left == 0) break;
        if (found->second.count(entity) == 0) continue;
        // Counts the members of the set that have been met, whether or not the comparison below
        // accepts them, so the walk still stops at the last one.
        --left;
        if (entity->GetObject() != nullptr && *entity->GetObject() == object) result->Add(entity);
    }
}

void FTGData::DeselectEntitiesOfObject(FTGCADWindow* view, FScreenEntityList* selection,
                                       OdOnDemand& object) {
    if (selection == nullptr || entities == nullptr) return;
    // Walks the drawing's list and not the selection, so detaching does not disturb the loop. The
    // view is told of every entity of the object, including those that were not selected.
    for (FScreenEntity* entity : *entities) {
        if (entity->GetObject() == nullptr || !(*entity->GetObject() == object)) continue;
        if (view != nullptr) view->MarkEntitySelection(entity);
        selection->Detach(entity);
    }
}

void FTGData::FindEntityOfObjectAndPoint(FScreenEntityList* result, OdOnDemand& object,
                                         OdOnDemand& point) {
    if (result == nullptr || entities == nullptr) return;
    // Stops at the first match in list order, so at most one entity is added even if several begin
    // at the point. The result keeps whatever it held before.
    for (FScreenEntity* entity : *entities) {
        if (entity->GetObject() != nullptr && *entity->GetObject() == object &&
            entity->GetFirstPoint() != nullptr && *entity->GetFirstPoint() == point) {
            result->Add(entity);
            return;
        }
    }
}

void FTGData::FindEntityByRefs(FScreenEntityList* result, const OdRef& object, const OdRef& point) {
    if (result == nullptr || entities == nullptr) return;
    for (FScreenEntity* entity : *entities) {
        if (entity->GetObject() == nullptr || entity->GetFirstPoint() == nullptr) continue;
        // Compares the plain database references, for callers that have those and no on-demand
        // handles.
        if (entity->GetObject()->GetRef() == object && entity->GetFirstPoint()->GetRef() == point) {
            result->Add(entity);
            return;
        }
    }
}

void FTGData::RecomputeExtents() {
    // The box can only be widened entity by entity, so it has to be emptied first or it would
    // never shrink after a removal. With no entities it stays at the empty values.
    ClearExtents();
    if (entities == nullptr || extentsMinimum == nullptr) return;
    for (FScreenEntity* entity : *entities) entity->ExtendExtents(extentsMinimum, extentsMaximum);
}

// ---- hit tests -----------------------------------------------------------------------------

FScreenEntity* FTGData::FindNearestEntity(FTGCADWindow* view, FPoint* devicePoint,
                                          FViewFilter* filter, float maximumDistance,
                                          bool byEndPoints, int kind) {
    if (dataArea == nullptr || entities == nullptr || entities->IsEmpty() || devicePoint == nullptr)
        return nullptr;
    HourGlass hourGlass(window);
    // The cast drops the fraction towards zero: 12.9 becomes 12 and -0.5 becomes 0.
    const int32_t x = static_cast<int32_t>(devicePoint->GetX());
    const int32_t y = static_cast<int32_t>(devicePoint->GetY());
    // A search by end points ignores maximumDistance and starts with a bound that any real
    // distance beats.
    double best = byEndPoints ? 1.7e200 : maximumDistance;
    FScreenEntity* found = nullptr;
    auto measure = [&](FScreenEntity* entity) {
        const double distance = byEndPoints ? entity->DistanceToNearestEnd(view, x, y)
                                            : entity->DistanceToSegment(view, x, y);
        // Equal distances replace the earlier result: a tie goes to the older entity.
        if (distance <= best + Tolerance(best)) {
            found = entity;
            best = distance;
        }
    };
    FDeviceProjection projection;
    // Without a projection there are no device boxes to compare, so every entity that passes the
    // kind and filter is measured.
    if (view == nullptr || !view->GetDeviceProjection(projection)) {
        for (FScreenEntity* entity : *entities) {
            // A kind of -1 stands for every kind.
            if (kind != -1 && entity->GetEntityType() != kind) continue;
            if (filter != nullptr && !FilterShowsKind(*filter, entity->GetEntityType())) continue;
            measure(entity);
        }
        return found;
    }
    if (!pickIndex) pickIndex = std::make_shared<PickIndex>();
    // Picks in an unchanged view and drawing reuse the boxes; after a change they are all made
    // again before the first comparison.
    if (!pickIndex->Holds(projection, entities)) pickIndex->Make(view, projection, entities);
    // Both distances measure to points inside the entity's box, so an entity whose box lies
    // farther than the current bound cannot be taken; the slack keeps rounding from turning
    // away an entity the measure would take.
    for (const PickIndex::Entry& entry : pickIndex->entries) {
        if (kind != -1 && entry.kind != kind) continue;
        if (entry.bounded) {
            // The bound shrinks with each nearer entity, so more boxes drop out as the walk goes
            // on. With a best of 10 the reach is about 10.000002, and a box 11 away is skipped as
            // 121 exceeds about 100.00004. The starting bound for end points squares to infinity,
            // so nothing is skipped until one entity has been measured.
            const double reach = (best + Tolerance(best)) * (1.0 + 1e-9) + 1e-6;
            if (PickIndex::SquaredDistance(entry, x, y) > reach * reach) continue;
        }
        if (filter != nullptr && !FilterShowsKind(*filter, entry.kind)) continue;
        measure(entry.entity);
    }
    return found;
}

// Made on first use and then kept, so the reference stays valid as long as the member is not
// replaced.
FSectionCutIndex& FTGData::SectionCutIndex() {
    if (!sectionCutIndex) sectionCutIndex = std::make_shared<FSectionCutIndex>();
    return *sectionCutIndex;
}

int FTGData::SelectEntitiesInRect(FTGCADWindow* view, FScreenEntityList* result, FPoint* cornerA,
                                  FPoint* cornerB, FViewFilter* filter, bool whollyInside, int kind) {
    if (dataArea == nullptr || entities == nullptr || entities->IsEmpty() || result == nullptr ||
        cornerA == nullptr || cornerB == nullptr)
        return 0;
    // Earlier contents are dropped, so the result must be a list of its own and never the
    // drawing's.
    result->Flush();
    result->Reserve(entities->Count());
    HourGlass hourGlass(window);
    const int32_t ax = static_cast<int32_t>(cornerA->GetX());
    const int32_t ay = static_cast<int32_t>(cornerA->GetY());
    const int32_t bx = static_cast<int32_t>(cornerB->GetX());
    const int32_t by = static_cast<int32_t>(cornerB->GetY());
    for (FScreenEntity* entity : *entities) {
        if (kind != -1 && entity->GetEntityType() != kind) continue;
        if (filter != nullptr && !FilterShowsKind(*filter, entity->GetEntityType())) continue;
        const bool take = whollyInside ? entity->IsInsideRect(view, ax, ay, bx, by, true)
                                       : entity->IsOutsideRect(view, ax, ay, bx, by);
        if (take) result->Add(entity);
    }
    return 0;
}

// ---- layers, linetypes, attitude indicator -------------------------------------------------

void FTGData::BuildLayerTable(const FViewFilter* filter, uiframe::TWindow* owner, int16_t mode) {
    if (dataArea == nullptr) return;
    const FViewFilter none;
    const FViewFilter& shown = filter != nullptr ? *filter : none;
    if (owner != nullptr) owner->SetCursor(nullptr, uiframe::IDC_WAIT);
    for (const FLayerRow& row : LayerTable()) {
        const int16_t off = LayerShown(row, shown) ? 0 : 1;
        // The slot goes in as the stored index and takes the one that comes back, so a later call
        // can address the same layer again.
        layerIndex[row.member] = AddLayer(layerIndex[row.member], mode, "CONTINUOUS", off, row.color, row.name);
    }
    if (owner != nullptr) owner->SetCursor(nullptr, uiframe::IDC_ARROW);
}

int16_t FTGData::AddLayer(int16_t storedIndex, int16_t mode, const char* linetype, int16_t offFlag,
                          int16_t color, const char* name) {
    TG_LAYER_TBL* layer = TG_CREATE_LAYER_TBL();
    if (layer == nullptr) {
        ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
        // With no record made the table was not touched, so the caller's index still stands.
        return storedIndex;
    }
    TG_SET_LAYER_TBL(name, offFlag, color, linetype, layer);
    const int16_t result = TG_UPDATE_LAYER_TABLE(dataArea, mode, storedIndex, layer);
    // A negative result means that the kernel did not take the record, which is then still ours to
    // purge.
    if (result < 0) tg_purge_table_record(TG_TBL_LAYER, layer);
    return result;
}

void FTGData::CreateDefaultLayers() {
    const FViewFilter nothingShown;
    BuildLayerTable(&nothingShown, window, 0);
}

void FTGData::AddLinetype(double dash, double gap, const char* name) {
    if (dataArea == nullptr) return;
    TG_LTYPE_TBL* linetype = TG_CREATE_LTYPE_TBL();
    LL_LIST* dashes = linetype != nullptr ? LL_CREATE_LIST() : nullptr;
    double* first = dashes != nullptr ? TG_CREATE_RNUMBER() : nullptr;
    // Each allocation is tried only if the one before succeeded, so a non-null second proves that
    // all four exist.
    double* second = first != nullptr ? TG_CREATE_RNUMBER() : nullptr;
    if (second == nullptr || LL_ADD_LIST_ITEM(dashes, 1, first, TG_TYPE_XNUMBER) == 0 ||
        LL_ADD_LIST_ITEM(dashes, 1, second, TG_TYPE_XNUMBER) == 0) {
        ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
        if (dashes != nullptr) {
            while (LL_GET_LIST_COUNT(dashes) > 0) LL_DELETE_LIST_ITEM(dashes, 1, 1);
            LL_PURGE_LIST(dashes);
        }
        std::free(first);
        std::free(second);
        if (linetype != nullptr) tg_purge_table_record(TG_TBL_LTYPE, linetype);
        return;
    }
    *first = dash;
    *second = gap;
    // The list must hold as many items as the count given, here 2. The pattern length is the sum
    // of the absolute values: a dash of 7 and a gap of -3 repeat every 10 units.
    TG_SET_LTYPE_TBL(name, 0, name, 0, 2, std::fabs(dash) + std::fabs(gap), dashes, linetype);
    if (TG_UPDATE_LTYPE_TABLE(dataArea, TG_ADD, 0, linetype) < 0)
        tg_purge_table_record(TG_TBL_LTYPE, linetype);
}

void FTGData::CreateLinetypes() {
    // A positive length is drawn and a negative one is left blank, so the gaps are passed with a
    // minus sign.
    AddLinetype(7.0, -3.0, "RKVDASH");
    AddLinetype(0.5, -0.5, "ABSDASH");
}

TG_ENTITY* FTGData::CreateLineEntity(const FPoint* a, const FPoint* b, int16_t color,
                                     const char* layer, const char* linetype) {
    // Missing end points yield null without a report; only a failure to create the entity is
    // reported. The caller owns what is returned.
    if (a == nullptr || b == nullptr) return nullptr;
    TG_ENTITY* entity = FGVSObjectScreenEntity::CreateLineEntity(*a, *b, color, layer, linetype);
    if (entity == nullptr) ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
    return entity;
}

TG_ENTITY* FTGData::CreateTextEntity(const FPoint* position, const char* text, int16_t color,
                                     const char* layer, const char* linetype, double height,
                                     double oblique, double rotation) {
    if (position == nullptr || text == nullptr) return nullptr;
    const double at[3] = {position->GetX(), position->GetY(), position->GetZ()};
    TG_ENTITY* entity = FGVSObjectScreenEntity::CreateTextEntity(at, text, color, layer, linetype,
                                                                 height, oblique, rotation);
    if (entity == nullptr) ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
    return entity;
}

TG_ENTITY* FTGData::CreateInsertEntity(const FPoint* position, const char* block, int16_t color,
                                       const char* layer, const char* linetype) {
    if (position == nullptr || block == nullptr) return nullptr;
    TG_INSERT_ENT* insert = TG_CREATE_INSERT_ENT();
    if (insert == nullptr) {
        ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
        return nullptr;
    }
    TG_ENTITY* entity = TG_CREATE_ENTITY();
    if (entity == nullptr) {
        // The purge function works on an entity, and there is none to hold the insert. A temporary
        // one on the stack carries the type and the data so that the insert can be freed.
        TG_ENTITY holder{};
        holder.type = TG_INSERT;
        holder.data = insert;
        TG_PURGE_ENTITY_DATA(&holder);
        ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
        return nullptr;
    }
    const TG_PNT_3D at{position->GetX(), position->GetY(), position->GetZ()};
    // The insert's own values are handed back to it, so its scales, rotation and spacings stay as
    // created and only the block name and the position are new.
    TG_SET_INSERT_ENT(insert->follow, insert->columns, insert->rows, block, &at, insert->xscale,
                      insert->yscale, insert->zscale, insert->rotation, insert->column_spacing,
                      insert->row_spacing, nullptr, insert);
    // The kernel's empty box: an insert's extents are its block's, which the renderer finds.
    TG_SET_ENTITY(TG_INSERT, "", layer, linetype, 0.0, 0.0, color, 0, 0.0, 0.0, 1.0, nullptr, nullptr,
                  insert, entity);
    return entity;
}

// On success the block owns the list; on failure the list stays with the caller, who has to purge
// it.
TG_BLOCK* FTGData::CreateBlock(const FPoint* base, const char* name, const char* layer, LL_LIST* list) {
    TG_BLOCK* block = TG_CREATE_BLOCK_ENT();
    if (block == nullptr) {
        ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
        return nullptr;
    }
    TG_PNT_3D at{0, 0, 0};
    if (base != nullptr) at = {base->GetX(), base->GetY(), base->GetZ()};
    TG_SET_BLOCK_ENT("", name, name, layer, 0, &at, nullptr, block);
    // A new block has no list for the setter to copy into: it takes the given one whole.
    block->entities = list;
    return block;
}

void FTGData::BuildAttitudeIndicator() {
    if (dataArea == nullptr) return;
    struct Axis {
        float x, y, z;
        int16_t color;
        const char* text;
    };
    // Three axes of 20 units from the origin, each with its letter at the far end in the same
    // colour.
    const Axis axes[] = {{20, 0, 0, 0, "X"}, {0, 20, 0, 5, "Y"}, {0, 0, 20, 1, "Z"}};
    const FPoint origin(0, 0, 0, 0);
    LL_LIST* list = LL_CREATE_LIST();
    if (list == nullptr) {
        ReportTGError(AsFWindow(window), 0, kSource, __LINE__);
        return;
    }
    for (const Axis& axis : axes) {
        const FPoint end(axis.x, axis.y, axis.z, 0);
        if (TG_ENTITY* line = CreateLineEntity(&origin, &end, axis.color, "Attitude", "BYLAYER")) {
            // The list owns what it accepts. An item it refuses is purged at once, and the
            // indicator is built without it.
            if (LL_ADD_LIST_ITEM(list, 1, line, line->type) == 0) TG_PURGE_ENTITY(line);
        }
        if (TG_ENTITY* text =
                CreateTextEntity(&end, axis.text, axis.color, "Attitude", "BYLAYER", 12.0, 0.0, 0.0)) {
            if (LL_ADD_LIST_ITEM(list, 1, text, text->type) == 0) TG_PURGE_ENTITY(text);
        }
    }
    TG_BLOCK* block = CreateBlock(&origin, "AttitudeIndicator", "Attitude", list);
    if (block == nullptr) {
        // No block took the list over, so it is purged directly. Further down the block owns it,
        // and purging the block is enough.
        TG_PURGE_ENTITY_LIST(list);
        return;
    }
    // The block is registered before the insert is made, because the insert refers to it by name.
    if (TG_UPDATE_BLOCK_LIST(dataArea, TG_ADD, 0, block) < 0) {
        TG_PURGE_BLOCK(block);
        return;
    }
    TG_ENTITY* insert = CreateInsertEntity(&origin, "AttitudeIndicator", 0, "Attitude", "BYLAYER");
    if (insert == nullptr) return;
    if (TG_UPDATE_ENTITY_LIST(dataArea, TG_ADD, 0, insert) < 0) {
        TG_PURGE_ENTITY(insert);
        return;
    }
    // Points into an entity that the data area now owns: it serves to move the indicator and must
    // not be freed from here.
    attitudeInsert = static_cast<TG_INSERT_ENT*>(insert->data);
}

void FTGData::MoveAttitudeIndicator(const FPoint* point) {
    if (attitudeInsert == nullptr || point == nullptr) return;
    // Only the insertion point changes. The axes and letters lie in the block relative to the
    // origin, so they move together; nothing is redrawn here.
    attitudeInsert->insert = {point->GetX(), point->GetY(), point->GetZ()};
}

// ---- the parasite --------------------------------------------------------------------------

FTGDataParasite::FTGDataParasite(uiframe::TWindow* window, FTGData* host)
    : FTGData(host != nullptr ? host->GetDocument() : nullptr, window), host(host) {
    // Without a host the object stays an ordinary FTGData with the lists the base constructor
    // made.
    if (host == nullptr) return;
    // The base constructor made a list and extents of its own. They are given up before the
    // pointers turn to the host's, or they would be lost.
    entities->Flush();
    delete entities;
    delete extentsMinimum;
    delete extentsMaximum;
    entities = host->entities;
    extentsMinimum = host->extentsMinimum;
    extentsMaximum = host->extentsMaximum;
    // Both share one index as they share one list, so an entity added or removed through either
    // keeps the two in step.
    index = host->index;
    // Lets the host call ForgetHost when it goes first.
    host->parasites.push_back(this);
}

FTGDataParasite::~FTGDataParasite() {
    if (host == nullptr) return;
    auto& list = host->parasites;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Must run before the base destructor, which deletes whatever list, extents and kernel lists
    // the pointers still name. Clearing them here leaves the host's intact.
    ForgetHost();
}

void FTGDataParasite::ForgetHost() {
    if (host == nullptr) return;
    entities = nullptr;
    extentsMinimum = nullptr;
    extentsMaximum = nullptr;
    // Only the host's lists are left to the host; a parasite never built purges its own.
    if (dataArea != nullptr && host->dataArea != nullptr) {
        // The pointers are equal once BuildAllEntities has run. Clearing the shared ones keeps the
        // purge of this data area from freeing lists that the host still uses.
        if (dataArea->entities == host->dataArea->entities) dataArea->entities = nullptr;
        if (dataArea->blocks == host->dataArea->blocks) dataArea->blocks = nullptr;
    }
    // Makes a second call do nothing, as when the host went first and the parasite is destroyed
    // later.
    host = nullptr;
}

void FTGDataParasite::BuildAllEntities(FPoint& minimum, FPoint& maximum) {
    if (host == nullptr || dataArea == nullptr || host->GetDataArea() == nullptr) return;
    // The same insert as the host's, so moving the indicator through either moves it for both. The
    // host has to be built first, since its pointer is copied as it stands now.
    attitudeInsert = host->attitudeInsert;
    // The first build purges this area's own lists before taking the host's. On a later build they
    // already are the host's, and the comparison keeps them from being freed.
    if (dataArea->blocks != host->dataArea->blocks) TG_PURGE_BLOCK_LIST(dataArea->blocks);
    if (dataArea->entities != host->dataArea->entities) TG_PURGE_ENTITY_LIST(dataArea->entities);
    dataArea->blocks = host->dataArea->blocks;
    dataArea->entities = host->dataArea->entities;
    // These are the host's own extents; nothing is measured here.
    SetPoint(minimum, extentsMinimum->GetX(), extentsMinimum->GetY(), extentsMinimum->GetZ());
    SetPoint(maximum, extentsMaximum->GetX(), extentsMaximum->GetY(), extentsMaximum->GetZ());
}

// ---- the run document's drawing data ------------------------------------------------------

void InstallDrawingDataFactory() {
    SetDrawingDataFactory([](FGVSDocument& document, uiframe::TWindow* mainWindow) -> FRunDrawingData* {
        auto* data = new FTGData(&document, mainWindow);
        // The constructor cannot return a failure, so a missing data area is how it shows. The
        // caller then gets null in place of an object that cannot draw.
        if (data->GetDataArea() == nullptr) {
            delete data;
            return nullptr;
        }
        return data;
    });
}
