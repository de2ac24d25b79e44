// The drawing data of a parallel-barrier design's cross section.
#include <ui/ftgdatap.h>

#include <ui/ftgdatas.h>
#include <ui/shellservices.h>

#include <scrnenty/pbarenty.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>
#include <nobject/dictclasses.h>
#include <odcore/odlockspec.h>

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

// The next point of an open polyline's point set, as GetNextPoint gives it, without copying the
// reference: element names the set's own reference at the new position (a point set read without
// lock and watch places nothing through the reference, so the set's element and GetNextPoint's
// copy of it name the same target with the same bindings and responsibility). The set's position
// moves as GetNextPoint moves it. Where the seek answers anything but success or the end, the
// fetch is GetNextPoint's own, into spare, and element names spare.
int NextSetElement(FPointOnDemandLSet& points, FPointOnDemand& spare, OdOnDemand*& element) {
    const int moved = points.Seek(1, OdCURRENT);
    if (moved == kEndOfSet) return moved;
    const long position = moved == 0 ? points.GetCurrentPos() : -1;
    OdOnDemand* found = position >= 0 ? points.ElementAt(static_cast<uint32_t>(position)) : nullptr;
    if (found == nullptr) {
        OdLockSpec noLock(OdLOCK_NONE, OdFLAT);
        OdWatchSpec noWatch(0, OdFLAT);
        element = &spare;
        return points.Get(spare, 0, OdCURRENT, &noLock, &noWatch);
    }
    element = found;
    return 0;
}

// The point reference loads, or null (the entity then loads it and reports the failure itself);
// an object that is no point is given back at once, as FPointOnDemand::Get does.
FPoint* HoldPoint(OdOnDemand& reference) {
    OdObject* loaded = nullptr;
    if (reference.Get(loaded, nullptr, nullptr, 1) != 0 || loaded == nullptr) return nullptr;
    auto* point = dynamic_cast<FPoint*>(loaded);
    if (point == nullptr) reference.Unget(loaded);
    return point;
}

}  // namespace

FTGDataParallelDesign::FTGDataParallelDesign(FGVSDocument* document, uiframe::TWindow* window,
                                             RVDesign* design)
    : FTGData(document, window), design(design) {
    if (design != nullptr) design->Remember();
    // The design's members are few, each with its segments; they are replaced one by one only as
    // the analyst edits them.
    DeferObjectIndex();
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
    // A surface's points are loaded as the walk reaches them, each once for the two segments that
    // share it, and the surface once for all of them; each segment's entity builds from them. A
    // part that does not load here is left to the entity, which loads it and reports the failure
    // as it does on its own.
    const bool surface = code == FObjectTypeRVSurface;
    // An open surface's walk after its first point reads the point set's own references in place
    // (`NextSetElement`) instead of copying each into ends[] as GetNextPoint does: each copy took
    // the database's guard and looked its target up in the identity map to take responsibility,
    // and the entity copies the reference again anyway.
    FPointOnDemandLSet* pointSet = surface && !object->IsClosed() ? object->GetPointSet() : nullptr;
    OdOnDemand* at[2] = {&ends[0], &ends[1]};
    if (status == 0 && !onePoint) status = pointSet != nullptr ? NextSetElement(*pointSet, ends[1], at[1])
                                                               : object->GetNextPoint(ends[1]);
    FPoint* heldEnds[2] = {nullptr, nullptr};
    FPolylineObjectOnDemand surfaceReference;
    // The surface's reference of every segment's entity, made once and copied into each: each
    // reference made from the object looked its class up again.
    FPolylineObjectOnDemand segmentsSurface;
    FPolylineObject* heldSurface = nullptr;
    auto hold = [&](int end) { heldEnds[end] = HoldPoint(*at[end]); };
    auto release = [&](int end) {
        if (heldEnds[end] != nullptr) at[end]->Unget(heldEnds[end]);
        heldEnds[end] = nullptr;
    };
    if (surface && status == 0) {
        hold(0);
        hold(1);
        segmentsSurface.SetReference(object, 0);
        surfaceReference.SetReference(object, 0);
        if (surfaceReference.Get(heldSurface) != 0) heldSurface = nullptr;
    }
    FEntityWindow* drawOn = EntityWindow();
    while (status == 0) {
        FPointOnDemand& previous = ends[first];
        FScreenEntity* entity = nullptr;
        switch (code) {
        case FObjectTypeRVReceiver: entity = new FPBReceiverScreenEntity(object, previous); break;
        case FObjectTypeRVSource: entity = new FPBSourceScreenEntity(previous, object); break;
        case FObjectTypeRVSurface:
            entity = new FPBSurfaceScreenEntity(*at[first], heldEnds[first], *at[1 - first],
                                                heldEnds[1 - first], segmentsSurface);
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
        at[first] = &previous;
        status = pointSet != nullptr ? NextSetElement(*pointSet, previous, at[first])
                                     : object->GetNextPoint(previous);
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
