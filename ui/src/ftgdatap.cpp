// The drawing data of a parallel-barrier design's cross section.
#include <ui/ftgdatap.h>

#include <ui/ftgdatas.h>
#include <ui/shellservices.h>

#include <scrnenty/pbarenty.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>
#include <nobject/dictclasses.h>

namespace {

constexpr const char* kSource = "ui\\ftgdatap";
constexpr int kEndOfSet = -2005;

// The design's set for an object of this type index (10 analysis location, 11 parallel roadway,
// 12 surface), or null.
OdObjectSet* MemberSet(RVDesign* design, int typeIndex) {
    switch (typeIndex) {
    case 10: return &design->theReceivers;
    case 11: return &design->theSources;
    case 12: return &design->theSurfaces;
    default: return nullptr;
    }
}

}  // namespace

FTGDataParallelDesign::FTGDataParallelDesign(FGVSDocument* document, uiframe::TWindow* window,
                                             RVDesign* design)
    : FTGData(document, window), design(design) {
    if (design != nullptr) design->Remember();
}

FTGDataParallelDesign::~FTGDataParallelDesign() {
    if (design != nullptr) design->Forget();
}

void FTGDataParallelDesign::BuildAllEntities(FPoint& minimum, FPoint& maximum) {
    if (design == nullptr || dataArea == nullptr) return;
    FWindow* owner = AsFWindow(window);
    if (owner != nullptr) SetWindowCursor(owner, kCursorWait);
    OdObjectSet* sets[3] = {&design->theReceivers, &design->theSurfaces, &design->theSources};
    for (OdObjectSet* set : sets) {
        const int status = WalkDesignSet(*set, [](int) { return false; }, [&](OdObject* member) {
            AddObjectEntities(dynamic_cast<FPolylineObject*>(member), kEntitiesAdd, true, false);
        });
        if (status != 0) ReportDbError(owner, status, kSource, __LINE__);
    }
    FPoint& low = *extentsMinimum;
    FPoint& high = *extentsMaximum;
    FixDrawingExtents(low, high);
    minimum.theNumber = low.theNumber;
    minimum.theX = low.GetX();
    minimum.theY = low.GetY();
    minimum.theZ = low.GetZ();
    maximum.theNumber = high.theNumber;
    maximum.theX = high.GetX();
    maximum.theY = high.GetY();
    maximum.theZ = high.GetZ();
    if (owner != nullptr) SetWindowCursor(owner, kCursorArrow);
}

void FTGDataParallelDesign::AddObjectEntities(FPolylineObject* object, int16_t mode,
                                              bool rejectDuplicates, bool drawNow) {
    if (object == nullptr || design == nullptr || dataArea == nullptr) return;
    FWindow* owner = AsFWindow(window);
    OdObjectSet* set = MemberSet(design, object->GetTypeIndex());
    if (mode == kEntitiesAdd || mode == kEntitiesReplace) {
        if (set != nullptr && set->Find(object) != 0) {
            const int appended = set->Append(object, 0);
            if (appended != 0) ReportDbError(owner, appended, kSource, __LINE__);
        }
    }
    if (mode == kEntitiesRemove || mode == kEntitiesReplace) {
        FScreenEntityList old;
        OdOnDemand reference(object, 0);
        FindEntitiesOfObject(&old, reference);
        RemoveEntities(&old, drawNow);
        if (mode == kEntitiesRemove) {
            if (set != nullptr && set->Find(object) == 0) {
                const int deleted = set->Delete();
                if (deleted != 0) ReportDbError(owner, deleted, kSource, __LINE__);
            }
            return;
        }
    }
    const int code = object->GetObjectType();
    // The segment's two ends take turns in two references: the next point is fetched into the
    // one that held the segment's first end, which saves copying a held reference per segment.
    FPointOnDemand ends[2];
    int first = 0;
    int status = object->GetFirstPoint(ends[0]);
    if (status == 0) ends[1] = ends[0];
    const bool onePoint = code == FObjectTypeRVReceiver || code == FObjectTypeRVSource;
    if (status == 0 && !onePoint) status = object->GetNextPoint(ends[1]);
    // A surface's points are loaded as the walk reaches them, each once for the two segments that
    // share it, and the surface once for all of them; each segment's entity builds from them. A
    // part that does not load here is left to the entity, which loads it and reports the failure
    // as it does on its own.
    const bool surface = code == FObjectTypeRVSurface;
    FPoint* heldEnds[2] = {nullptr, nullptr};
    FPolylineObjectOnDemand surfaceReference;
    FPolylineObject* heldSurface = nullptr;
    auto hold = [&](int end) {
        FPoint* point = nullptr;
        heldEnds[end] = ends[end].Get(point) == 0 ? point : nullptr;
    };
    auto release = [&](int end) {
        if (heldEnds[end] != nullptr) ends[end].Unget(heldEnds[end]);
        heldEnds[end] = nullptr;
    };
    if (surface && status == 0) {
        hold(0);
        hold(1);
        surfaceReference.SetReference(object, 0);
        if (surfaceReference.Get(heldSurface) != 0) heldSurface = nullptr;
    }
    FEntityWindow* drawOn = EntityWindow();
    while (status == 0) {
        FPointOnDemand& previous = ends[first];
        FPointOnDemand& current = ends[1 - first];
        FScreenEntity* entity = nullptr;
        switch (code) {
        case FObjectTypeRVReceiver: entity = new FPBReceiverScreenEntity(object, previous); break;
        case FObjectTypeRVSource: entity = new FPBSourceScreenEntity(previous, object); break;
        case FObjectTypeRVSurface:
            entity = new FPBSurfaceScreenEntity(previous, heldEnds[first], current,
                                                heldEnds[1 - first], object);
            break;
        default: break;
        }
        if (entity != nullptr) {
            if (!AcceptEntity(entities, entity, rejectDuplicates)) {
                delete entity;
            } else {
                if (surface)
                    static_cast<FPBSurfaceScreenEntity*>(entity)->AddEntitiesHeld(
                        drawOn, dataArea, drawNow, heldEnds[first], heldEnds[1 - first], heldSurface);
                else
                    entity->BuildEntities(drawOn, dataArea, kEntitiesAdd, drawNow);
                if (entities->Count() == 1)
                    entity->InitExtents(extentsMinimum, extentsMaximum);
                else
                    entity->ExtendExtents(extentsMinimum, extentsMaximum);
            }
        }
        // An analysis location or a parallel roadway has one entity, on its first point.
        if (onePoint) break;
        if (surface) release(first);
        status = object->GetNextPoint(previous);
        if (surface && status == 0) hold(first);
        first = 1 - first;
    }
    if (surface) {
        release(0);
        release(1);
        if (heldSurface != nullptr) surfaceReference.Unget(heldSurface);
    }
    if (status != 0 && status != kEndOfSet) ReportDbError(owner, status, kSource, __LINE__);
}
