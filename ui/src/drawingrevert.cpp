// Undo on the run's shared drawing data: the objects the aborted edit touched are built again,
// the rest is kept and only put back into the order of a full build.
//
// A full build walks the drawn extents (ForEachDrawnExtent) and adds each object's segments in
// turn: every segment goes to the front of the entity list and appends its kernel entities, its
// segment line first, to the kernel's list, which takes 32767 items and refuses the rest; the
// attitude indicator's insert comes last. The picture follows the kernel's list, picks and their
// ties the entity list, so both orders matter, and so does which kernel entities a full list
// refused.
#include <ui/drawingrevert.h>

#include <ui/ftgdata.h>

#include <scrnenty/scrnenty.h>


#include <tg/tg_entity.h>
#include <tg/tg_reorder.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kEndOfSet = -2005;
constexpr float kEmptyMinimum = 9.0e9f;

double Tolerance(double value) { return std::fabs(value) * 1e-7 + 1e-7; }

void SetPoint(FPoint& point, float x, float y, float z) {
    point.X() = x;
    point.Y() = y;
    point.Z() = z;
}

uint64_t IdOf(const OdRef& ref) {
    return (static_cast<uint64_t>(ref.GetObjId().GetHigh()) << 32) | ref.GetObjId().GetLow();
}

uint64_t IdOf(const OdOnDemand* reference) { return reference != nullptr ? IdOf(reference->GetRef()) : 0; }

// The kinds whose build lists the segment line first: a kernel entity belongs to the entity
// whose segment line last preceded it in the kernel's list.
bool SegmentLineFirst(int kind) { return kind >= kEntityReceiver && kind <= kEntityDXF; }

// Puts the kernel's entity list in the order of a full build; the entities are given oldest
// first (build order). False (list untouched) where that order or a full build's refusals cannot
// be known for sure.
bool RelistKernelEntities(FTGData& data, const std::vector<FScreenEntity*>& built) {
    TG_DATA_AREA* area = data.GetDataArea();
    if (area == nullptr || area->entities == nullptr) return false;
    std::unordered_map<const void*, FGVSObjectScreenEntity*> ownerOfLine;
    for (FScreenEntity* entity : built) {
        auto* segment = dynamic_cast<FGVSObjectScreenEntity*>(entity);
        if (segment == nullptr || !SegmentLineFirst(entity->GetEntityType())) return false;
        if (segment->GetSegmentLine() != nullptr) ownerOfLine.emplace(segment->GetSegmentLine(), segment);
    }
    std::unordered_map<FGVSObjectScreenEntity*, std::vector<TG_ENTITY*>> runs;
    TG_ENTITY* attitude = nullptr;
    FGVSObjectScreenEntity* current = nullptr;
    for (LL_ITEM* item = area->entities->head; item != nullptr; item = item->next) {
        auto* kernel = static_cast<TG_ENTITY*>(item->data);
        if (const auto owner = ownerOfLine.find(kernel); owner != ownerOfLine.end()) {
            current = owner->second;
        } else if (kernel != nullptr && data.AttitudeInsert() != nullptr && kernel->data == data.AttitudeInsert()) {
            attitude = kernel;
            current = nullptr;
            continue;
        } else if (current == nullptr) {
            return false;  // listed by something else: only a full build knows what to keep
        }
        runs[current].push_back(kernel);
    }
    // A full build lists everything in build order until the list is full: the entities with
    // kernel entities must come first, each with its number label (every segment has one, so a
    // missing one was refused), but the last of them, and a list with room refuses nothing.
    const bool full = area->entities->count == INT16_MAX;
    std::vector<TG_ENTITY*> order;
    order.reserve(static_cast<std::size_t>(area->entities->count));
    bool ended = false;
    FGVSObjectScreenEntity* boundary = nullptr;
    for (FScreenEntity* entity : built) {
        auto* segment = static_cast<FGVSObjectScreenEntity*>(entity);
        if (segment->GetSegmentLine() == nullptr) {
            ended = true;
            continue;
        }
        if (ended) return false;
        if (boundary != nullptr && boundary->GetNumberText() == nullptr) return false;
        boundary = segment;
        const std::vector<TG_ENTITY*>& run = runs[segment];
        order.insert(order.end(), run.begin(), run.end());
    }
    if (!full && ((boundary != nullptr && boundary->GetNumberText() == nullptr) || ended)) return false;
    if (attitude != nullptr) {
        if (ended) return false;
        order.push_back(attitude);
    } else if (!full) {
        return false;
    }
    return TG_REORDER_ENTITY_LIST(area, order.data(), static_cast<int32_t>(order.size())) == 1;
}

}  // namespace

void FinishDrawingExtents(FPoint& low, FPoint& high) {
    if (high.GetX() + Tolerance(high.GetX()) < low.GetX()) {
        SetPoint(low, 0, 0, 0);
        SetPoint(high, 640, 480, 0);
    }
    if (high.GetX() - Tolerance(high.GetX()) <= low.GetX()) high.X() = low.GetX() + 10.0f;
    if (high.GetY() - Tolerance(high.GetY()) <= low.GetY()) high.Y() = low.GetY() + 10.0f;
}

namespace {

struct EditRecord {
    bool open = true;
    bool whole = true;
    std::vector<OdRef> touched;
};
std::mutex editRecordsMutex;
std::unordered_map<const FGVSDocument*, EditRecord> editRecords;

}  // namespace

void NoteEditBegun(const FGVSDocument& run) {
    std::lock_guard<std::mutex> lock(editRecordsMutex);
    editRecords[&run] = EditRecord{};
}

void NoteEditedReference(const FGVSDocument& run, const OdOnDemand& reference) {
    if (!reference.IsValid()) return;
    std::lock_guard<std::mutex> lock(editRecordsMutex);
    const auto found = editRecords.find(&run);
    if (found != editRecords.end() && found->second.open) found->second.touched.push_back(reference.GetRef());
}

void NoteEditAborted(const FGVSDocument& run, bool whole) {
    std::lock_guard<std::mutex> lock(editRecordsMutex);
    const auto found = editRecords.find(&run);
    if (found == editRecords.end()) return;
    found->second.whole = found->second.open && whole;
    found->second.open = false;
}

void ForgetEdit(const FGVSDocument& run) {
    std::lock_guard<std::mutex> lock(editRecordsMutex);
    editRecords.erase(&run);
}

bool TakeAbortedEdit(const FGVSDocument& run, std::vector<OdRef>& touched) {
    std::lock_guard<std::mutex> lock(editRecordsMutex);
    const auto found = editRecords.find(&run);
    if (found == editRecords.end()) return false;
    const bool known = !found->second.open && found->second.whole;
    if (known) touched = std::move(found->second.touched);
    editRecords.erase(found);
    return known;
}

bool RevertDrawingObjects(FTGData& data, const std::vector<OdRef>& touched) {
    FScreenEntityList* entities = data.GetEntities();
    FGVSDocument* run = data.GetDocument();
    // Only the run's own drawing data builds exactly what a full build lists.
    if (typeid(data) != typeid(FTGData) || data.GetDataArea() == nullptr || entities == nullptr || run == nullptr ||
        data.ExtentsMinimum() == nullptr)
        return false;
    std::unordered_set<uint64_t> touchedIds;
    for (const OdRef& ref : touched) touchedIds.insert(IdOf(ref));
    touchedIds.erase(0);

    // The objects to build again: those touched themselves and those one of whose entities names
    // a touched point. Their entities go first, so that nothing still holds the edited copies in
    // memory when the objects are read back. (A reference's identity is read once: each read
    // takes the reference's lock.)
    std::unordered_set<uint64_t> rebuild = touchedIds;
    std::vector<std::pair<FScreenEntity*, uint64_t>> kept;  // entity and object, list order
    kept.reserve(entities->Count());
    for (FScreenEntity* entity : *entities) {
        const uint64_t object = IdOf(entity->GetObject());
        kept.emplace_back(entity, object);
        if (touchedIds.count(IdOf(entity->GetFirstPoint())) != 0 || touchedIds.count(IdOf(entity->GetSecondPoint())) != 0)
            rebuild.insert(object);
    }
    FScreenEntityList old;
    std::erase_if(kept, [&](const std::pair<FScreenEntity*, uint64_t>& entry) {
        if (rebuild.count(entry.second) == 0) return false;
        old.AddAtBack(entry.first);
        return true;
    });
    data.RemoveEntities(&old, false);

    // The run's objects in build order, read as references; only the rebuilt ones are loaded.
    std::vector<uint64_t> order;
    std::unordered_set<uint64_t> inRun;
    const bool whole = ForEachDrawnExtent(*run, [&](auto* extent, auto* kind) {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        if (extent == nullptr) return true;
        int status = extent->Seek(0, OdSTART);
        while (status == 0) {
            OdOnDemand reference;
            if (extent->odGet(reference, 0, OdCURRENT, nullptr, nullptr) < 0) return false;
            const uint64_t id = IdOf(reference.GetRef());
            order.push_back(id);
            inRun.insert(id);
            if (rebuild.count(id) != 0) {
                Kind* object = nullptr;
                if (extent->Get(object, 0, OdCURRENT, nullptr, nullptr) != 0 || object == nullptr) return false;
                data.AddObjectEntities(object, kEntitiesAdd, true, false);
                extent->Unget(object);
            }
            status = extent->Seek(1, OdCURRENT);
        }
        return status == kEndOfSet;
    });
    if (!whole) return false;

    // A touched point that is stored again after the abort but that no rebuilt entity draws
    // belongs to an object the edit did not store: only a full build shows it. (An entity of an
    // object not rebuilt names no touched point: the first pass rebuilt it.)
    // The rebuilt entities stand at the front of the list, before the kept ones.
    std::vector<std::pair<FScreenEntity*, uint64_t>> rebuilt;
    std::unordered_set<uint64_t> rebuiltPoints;
    for (FScreenEntity* entity : *entities) {
        if (rebuilt.size() + kept.size() == entities->Count()) break;
        rebuilt.emplace_back(entity, IdOf(entity->GetObject()));
        rebuiltPoints.insert(IdOf(entity->GetFirstPoint()));
        rebuiltPoints.insert(IdOf(entity->GetSecondPoint()));
    }
    for (const OdRef& ref : touched) {
        const uint64_t id = IdOf(ref);
        if (id == 0 || inRun.count(id) != 0 || rebuiltPoints.count(id) != 0) continue;
        OdOnDemand reference(ref, run->GetBase());
        OdObject* object = nullptr;
        if (reference.Get(object) < 0 || object == nullptr) continue;  // gone with the abort
        const bool point = dynamic_cast<FPoint*>(object) != nullptr;
        reference.Unget(object);
        if (point) return false;
    }

    // The entity list in build order: objects in walk order, each object's entities as it built
    // them (a build adds at the front: the list runs from the last object's last segment to the
    // first object's first).
    std::unordered_map<uint64_t, std::vector<FScreenEntity*>> byObject;
    for (const auto* part : {&rebuilt, &kept}) {
        for (const auto& [entity, id] : *part) {
            if (inRun.count(id) == 0) return false;
            byObject[id].push_back(entity);
        }
    }
    std::vector<FScreenEntity*> built;  // oldest first
    built.reserve(entities->Count());
    for (const uint64_t id : order) {
        const auto found = byObject.find(id);
        if (found == byObject.end()) continue;
        built.insert(built.end(), found->second.rbegin(), found->second.rend());
        byObject.erase(found);  // an object met twice keeps its first place
    }
    if (built.size() != entities->Count()) return false;
    if (!RelistKernelEntities(data, built)) return false;
    entities->Flush();
    entities->Reserve(built.size());
    for (FScreenEntity* entity : built) entities->Add(entity);

    // The extents as a build widens them, and the attitude insert where a build puts it.
    FPoint& low = *data.ExtentsMinimum();
    FPoint& high = *data.ExtentsMaximum();
    SetPoint(low, kEmptyMinimum, kEmptyMinimum, kEmptyMinimum);
    SetPoint(high, 0.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (i == 0) built[i]->InitExtents(&low, &high);
        else built[i]->ExtendExtents(&low, &high);
    }
    FinishDrawingExtents(low, high);
    const FPoint origin(0, 0, 0, 0);
    data.MoveAttitudeIndicator(&origin);
    return true;
}
