// The drawing data of the skew section, the roadway profile and the barrier design.
#include <ui/ftgdatas.h>

#include <ui/shellservices.h>

#include <scrnenty/arcenty.h>
#include <scrnenty/bdenty.h>
#include <scrnenty/losenty.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <nobject/barrierdesign.h>
#include <nobject/dictclasses.h>
#include <odbasics/oderror.h>
#include <odcore/odchecker.h>

#include <cmath>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// A seek or a next-point fetch answers this once it passes the last member, so the walks below
// take it as their normal end and don't report it.
constexpr int kEndOfSet = -2005;
// The status of a reference whose object has been deleted. The skew section passes over such a
// crossing silently; the barrier design warns once and goes on.
constexpr int kObjectDeleted = -2017;

// Leaves theNumber alone, so a box reset through it keeps the numbers its corners had.
void SetPoint(FPoint& point, float x, float y, float z) {
    point.theX = x;
    point.theY = y;
    point.theZ = z;
}

// Takes the number along with the coordinates, unlike SetPoint.
void CopyPoint(FPoint& to, const FPoint& from) {
    to.theNumber = from.theNumber;
    SetPoint(to, from.GetX(), from.GetY(), from.GetZ());
}

// The hourglass over a window for a scope, the arrow afterwards.
class HourGlass {
public:
    // AsFWindow may give null; then neither the constructor nor the destructor touches the cursor.
    explicit HourGlass(uiframe::TWindow* window) : window(AsFWindow(window)) {
        if (this->window != nullptr) SetWindowCursor(this->window, kCursorWait);
    }
    ~HourGlass() {
        if (window != nullptr) SetWindowCursor(window, kCursorArrow);
    }
    // A copy's destructor would bring the arrow back while the original's scope was still working.
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

private:
    FWindow* window;
};

void Tell(uiframe::TWindow* window, int id, const char* caption) {
    FResourceString text(&FStringTable::Program(), 255);
    AskUser(AsFWindow(window), text.Load(id), caption, OdMB_OK);
}

}  // namespace

// Visits the members in set order and returns 0 at the end of the set, otherwise the status that
// stopped the walk. A member is loaded just for its visit and given back right after it, so visit
// must not keep the bare pointer. When a load fails, skip decides: true passes over that member,
// false ends the walk.
int WalkDesignSet(OdObjectSet& set, const std::function<bool(int status)>& skip,
                  const std::function<void(OdObject* member)>& visit) {
    int status = set.Seek(0, OdSTART);
    while (status == 0) {
        OdObject* member = nullptr;
        status = set.Get(member, 0, OdCURRENT);
        if (status == 0) {
            visit(member);
            set.Unget(member);
        } else if (!skip(status)) {
            break;
        }
        // Runs after a skipped failure as well, and its answer replaces the failed status, so a
        // member that was passed over doesn't show in the result.
        status = set.Seek(1, OdCURRENT);
    }
    return status == kEndOfSet ? 0 : status;
}

// A relative part for large coordinates plus a fixed part that keeps the tolerance above zero at
// 0. For example 0 gives 0.0000001 and 1,000,000 gives about 0.1.
double DrawingTolerance(double value) { return std::fabs(value) * 1e-7 + 1e-7; }

// Makes the box usable for a view, which needs some width and height. A maximum X below the
// minimum X marks a box that nothing has widened, and it becomes 0..640 by 0..480. Otherwise a
// flat side is stretched upwards by 10: X from 50 to 50 becomes 50 to 60. The tolerance keeps
// rounding from passing a flat side off as a real one.
void FixDrawingExtents(FPoint& low, FPoint& high) {
    if (high.GetX() + DrawingTolerance(high.GetX()) < low.GetX()) {
        SetPoint(low, 0, 0, 0);
        SetPoint(high, 640, 480, 0);
    }
    if (high.GetX() - DrawingTolerance(high.GetX()) <= low.GetX()) high.theX = low.GetX() + 10.0f;
    if (high.GetY() - DrawingTolerance(high.GetY()) <= low.GetY()) high.theY = low.GetY() + 10.0f;
}

// ---- skew section -----------------------------------------------------------------------------------

FTGDataSkew::FTGDataSkew(FGVSDocument* document, uiframe::TWindow* window, FSkewList* crossings,
                         const FPoint& sectionStart, const FPoint& sectionEnd)
    : FTGData(document, window), FSkewSection(nullptr, nullptr, sectionStart, sectionEnd),
      crossings(crossings) {
    // The section base was constructed with null pointers and gets its area and window here.
    // AddCrossingEntity and the ground zones' build read the window back through SectionWindow().
    SetSectionArea(dataArea);
    SetSectionWindow(EntityWindow());
    // A crossing's entity is the only one of its object, and the skew view never replaces one.
    DeferObjectIndex();
}

// Skew entities come from crossing records, which carry a cut point and two segment ends; an
// object alone has neither. BuildAllEntities therefore goes through AddCrossingEntity.
void FTGDataSkew::AddObjectEntities(FPolylineObject*, int16_t, bool, bool) {
    ODAX_assert("FALSE", kFtgdatasSource, __LINE__);
}

// Makes the one entity that objectType asks for, from parts the caller has already loaded and
// still holds. The type is passed separately because object may be null for elevation lines and
// ground zones, which are drawn from their points; for other types a null object means nothing is
// added. Replace and remove modes do nothing here. Ground is handed to each immediate build, which
// can add points to it.
void FTGDataSkew::AddCrossingEntity(int32_t objectType, FPolylineObject* object,
                                    const FPolylineObjectOnDemand& objectRef, FPoint* first, FPoint* second,
                                    const FPoint& cut, FGroundSkewList* ground, int16_t mode,
                                    bool rejectDuplicates) {
    const bool pointsOnly = objectType == FObjectTypeElevationLine || objectType == FObjectTypeGroundZone;
    if ((object == nullptr && !pointsOnly) || mode == kEntitiesReplace || mode == kEntitiesRemove) return;
    if (dataArea == nullptr || ground == nullptr) return;
    FPointOnDemand firstRef, secondRef;
    firstRef.SetReference(first, 0);
    secondRef.SetReference(second, 0);
    // The window found once as the section was made (a cross cast for every crossing was dear).
    FEntityWindow* owner = SectionWindow();
    // Accepts the new entity (the duplicate check comes before the build, so that a refused entity
    // leaves neither kernel entities nor ground points behind), builds it unless it is a ground
    // zone (drawn once the section's height is known) and widens the extents.
    auto place = [&](auto* entity, bool buildNow) {
        if (!AcceptEntity(entities, entity, rejectDuplicates)) {
            delete entity;
            return;
        }
        // The build takes the parts loaded here instead of loading them again through the entity.
        if constexpr (!std::is_same_v<decltype(entity), FSkewGroundZoneScreenEntity*>) {
            // The lambda is compiled once for each entity type. A ground zone's build takes the
            // extents in place of the ground list, so the call below must be dropped at compile
            // time for that type; a plain run-time test would not do.
            if (buildNow) {
                // The offered pointers are good only while the caller holds the parts, and
                // BuildAllEntities releases them soon after this call. They must therefore be
                // withdrawn straight after the build, before another entity could pick them up.
                OfferHeldParts({entity, first, second, object});
                entity->BuildSkewEntities(owner, *this, mode, *ground);
                WithdrawHeldParts();
            }
        }
        // The accepted entity is already counted, so 1 means it is the first: it sets the extents,
        // and later ones widen them.
        if (entities->Count() == 1)
            entity->InitExtents(extentsMinimum, extentsMaximum);
        else
            entity->ExtendExtents(extentsMinimum, extentsMaximum);
    };
    // The entities of the kinds drawn from their points alone take the object's reference as it is.
    auto referring = [&](auto* entity) {
        // With a null object the entity was made without a usable reference, so the crossing's own
        // reference is put in its place.
        if (object == nullptr) *static_cast<OdOnDemand*>(entity->GetObject()) = objectRef;
        return entity;
    };
    switch (objectType) {
    case FObjectTypeReceiver: place(new FSkewReceiverScreenEntity(object, firstRef, cut), true); break;
    case FObjectTypeRoadway:
        place(new FSkewRoadwayScreenEntity(firstRef, secondRef, object, cut), true);
        break;
    case FObjectTypeBarrier:
        place(new FSkewBarrierScreenEntity(firstRef, secondRef, object, cut), true);
        break;
    case FObjectTypeBuilding:
        place(new FSkewBuildingScreenEntity(firstRef, secondRef, object, cut), true);
        break;
    case FObjectTypeElevationLine:
        // A line not loaded: its entity copies the crossing's reference as it is made.
        if (object == nullptr)
            place(new FSkewElevationLineScreenEntity(std::move(firstRef), std::move(secondRef), objectRef, cut), true);
        else
            place(new FSkewElevationLineScreenEntity(std::move(firstRef), std::move(secondRef), object, cut), true);
        break;
    case FObjectTypeGroundZone:
        place(referring(new FSkewGroundZoneScreenEntity(firstRef, secondRef, object, cut)), false);
        break;
    case FObjectTypeTreeZone:
        place(new FSkewTreeZoneScreenEntity(firstRef, secondRef, object, cut), true);
        break;
    default: break;
    }
}

// Draws the section in two passes. The first loads each crossing, builds its entity and gathers
// ground points and extents; the second builds the ground zones, which need the finished height.
// The ground line comes last, from the gathered points. Without crossings or a drawing area it
// returns early and leaves minimum and maximum as the caller set them.
void FTGDataSkew::BuildAllEntities(FPoint& minimum, FPoint& maximum) {
    if (crossings == nullptr || crossings->IsEmpty() || dataArea == nullptr) return;
    HourGlass hourGlass(window);
    FGroundSkewList ground;
    // Each crossing's presence check, loads and releases take the database's reader lock. Held
    // here for the walk (never across a message box), each of theirs is a nested one, without
    // the first reader's exclusive section and thread record.
    OdBase* database = (*crossings->begin())->GetFirstPoint().GetBase();
    // Optional so that the lock can be dropped before an error is reported and taken again
    // afterwards, in the middle of the loop.
    std::optional<MTXChecker> readers;
    readers.emplace("FTGDataSkew::BuildAllEntities", 0, database);
    for (FSkewSelectObject* record : *crossings) {
        // A type other than none means the object need not be loaded: object stays null, and the
        // type found here and the record's reference stand in for it.
        const int32_t unloadedType = UnloadedCrossingType(*record);
        const bool unloaded = unloadedType != FObjectTypeNone;
        FPolylineObject* object = nullptr;
        FPoint* first = nullptr;
        FPoint* second = nullptr;
        // Each load runs only if the one before succeeded, so status keeps the first failure and
        // the pointers after it stay null.
        int status = unloaded ? 0 : record->GetObject().Get(object);
        if (status == 0) status = record->GetFirstPoint().Get(first);
        if (status == 0) status = record->GetSecondPoint().Get(second);
        if (status == 0) {
            // The entity copies the cut point's coordinates and number from the record itself.
            const int32_t type = object != nullptr ? object->GetObjectType() : unloadedType;
            AddCrossingEntity(type, object, record->GetObject(), first, second, record->GetCutPoint(), &ground,
                              kEntitiesAdd, true);
        } else if (status != kObjectDeleted) {
            readers.reset();
            ReportDbError(AsFWindow(window), status, kFtgdatasSource, __LINE__);
            readers.emplace("FTGDataSkew::BuildAllEntities", 0, database);
        }
        // Runs after failures too; the null tests release just what was loaded. It has to come
        // after AddCrossingEntity, whose build uses these pointers.
        if (second != nullptr) record->GetSecondPoint().Unget(second);
        if (first != nullptr) record->GetFirstPoint().Unget(first);
        if (object != nullptr) record->GetObject().Unget(object);
    }
    readers.reset();
    // References to the stored extents, not copies: the padding and fixing below change what this
    // object keeps as well as what the caller receives.
    FPoint& low = *extentsMinimum;
    FPoint& high = *extentsMaximum;
    if (!entities->IsEmpty()) {
        // A tenth of the height is added above and below. Heights from 100 to 150 give a pad of 5
        // and a section from 95 to 155. The pad is worked out before either edge moves, so both
        // get the same amount.
        const float pad = (high.GetY() - low.GetY()) * 0.1f;
        high.theY = high.GetY() + pad;
        low.theY = low.GetY() - pad;
        for (FScreenEntity* entity : *entities)
            if (entity->GetEntityType() == kEntityGroundZone)
                if (auto* zone = dynamic_cast<FSkewGroundZoneScreenEntity*>(entity))
                    zone->BuildSkewEntities(SectionWindow(), *this, kEntitiesAdd, low, high);
    }
    // Has to wait until the crossings are built, since their builds fill the list, and has to come
    // before the flush, since it reads the list's points.
    BuildGroundLine(&ground);
    ground.Flush();
    FixDrawingExtents(low, high);
    CopyPoint(minimum, low);
    CopyPoint(maximum, high);
}

// Joins the gathered points in pairs after leaving out the first. With points P0 to P4 it draws
// P1-P2 and P3-P4; with P0 to P3 it draws P1-P2 and leaves P3 alone. The result is false only for
// a null or empty list; true doesn't promise that a line was drawn.
bool FTGDataSkew::BuildGroundLine(FGroundSkewList* ground) {
    if (ground == nullptr || ground->IsEmpty()) return false;
    const auto& points = ground->Points();
    auto it = points.begin();
    ++it;  // the first point joins nothing before it
    while (it != points.end()) {
        FSortedSkewPoint* from = *it;
        if (++it == points.end()) break;  // a last point without partner
        FSortedSkewPoint* to = *it;
        ++it;
        TG_ENTITY* line = CreateLineEntity(from, to, 3, "EL", "BYLAYER");
        if (line != nullptr) TG_UPDATE_ENTITY_LIST(dataArea, TG_ADD, 0, line);
    }
    return true;
}

// ---- roadway profile ------------------------------------------------------------------------------

FTGDataArcView::FTGDataArcView(FGVSDocument* document, uiframe::TWindow* window,
                               FPolylineObject* roadway)
    : FTGData(document, window), roadway(roadway) {
    // The reference taken here is given back in the destructor, which keeps the roadway available
    // for as long as this object may draw it.
    if (roadway != nullptr) roadway->Remember();
}

FTGDataArcView::~FTGDataArcView() {
    if (roadway != nullptr) roadway->Forget();
}

// The leading :: picks the free function of the same name; without it the method would call
// itself.
void FTGDataArcView::AdvanceProfilePoint(FPoint& running, FPoint* first, FPoint* second) {
    ::AdvanceProfilePoint(running, first, second);
}

void FTGDataArcView::BuildAllEntities(FPoint& minimum, FPoint& maximum) {
    if (dataArea == nullptr) return;
    HourGlass hourGlass(window);
    if (roadway != nullptr) AddObjectEntities(roadway, kEntitiesAdd, true, false);
    FPoint& low = *extentsMinimum;
    FPoint& high = *extentsMaximum;
    // Stricter than FixDrawingExtents: a box without width in X is replaced whole, not stretched.
    // X from 100 to 100 becomes 0..640 here, where the skew section would get 100..110. The call
    // that follows can then change only a flat Y.
    if (high.GetX() - DrawingTolerance(high.GetX()) <= low.GetX()) {
        SetPoint(low, 0, 0, 0);
        SetPoint(high, 640, 480, 0);
    }
    FixDrawingExtents(low, high);
    CopyPoint(minimum, low);
    CopyPoint(maximum, high);
}

void FTGDataArcView::AddObjectEntities(FPolylineObject* object, int16_t mode,
                                       bool rejectDuplicates, bool drawNow) {
    if (object == nullptr || dataArea == nullptr) return;
    // Both modes first take away the entities that refer to this object. Remove stops there, while
    // replace goes on and builds them anew.
    if (mode == kEntitiesReplace || mode == kEntitiesRemove) {
        FScreenEntityList old;
        OdOnDemand reference(object, 0);
        FindEntitiesOfObject(&old, reference);
        RemoveEntities(&old, drawNow);
        if (mode == kEntitiesRemove) return;
    }
    FPointOnDemand previous, current;
    int status = object->GetFirstPoint(previous);
    // The profile is drawn with X across and Z upwards, so the first point's Z goes into the Y
    // place. A first point at (100, 50, 12) gives the origin (100, 12, 0).
    FPoint origin(0, 0, 0, 0);
    if (status == 0) {
        FPoint* first = nullptr;
        status = previous.Get(first);
        if (status == 0) {
            SetPoint(origin, first->GetX(), first->GetZ(), 0.0f);
            origin.theNumber = first->theNumber;
            previous.Unget(first);
        }
    }
    // A roadway with a single point gets the end status here, so the loop doesn't run and nothing
    // is reported.
    if (status == 0) status = object->GetNextPoint(current);
    bool firstSegment = true;
    FEntityWindow* drawOn = EntityWindow();
    while (status == 0) {
        if (object->GetObjectType() == FObjectTypeRoadway) {
            auto* entity = new FArcViewRoadwayScreenEntity(previous, current, object, firstSegment);
            // Cleared before the duplicate check, so if the first segment is refused the next one
            // is still not treated as first.
            firstSegment = false;
            if (!AcceptEntity(entities, entity, rejectDuplicates)) {
                delete entity;
            } else {
                entity->BuildProfileEntities(drawOn, dataArea, origin, kEntitiesAdd, drawNow);
                // The profile's extents start from its first entity: growing the empty extents
                // (whose maximum is 0, 0, 0) would stretch a profile below zero up to 0.
                if (entities->Count() == 1)
                    entity->InitExtents(extentsMinimum, extentsMaximum);
                else
                    entity->ExtendExtents(extentsMinimum, extentsMaximum);
            }
        }
        // The end of one segment is the start of the next: n points make n - 1 segments.
        previous = current;
        status = object->GetNextPoint(current);
    }
    if (status != 0 && status != kEndOfSet)
        ReportDbError(AsFWindow(window), status, kFtgdatasSource, __LINE__);
}

// ---- barrier design ---------------------------------------------------------------------------------

FTGDataBarrierDesign::FTGDataBarrierDesign(FGVSDocument* document, uiframe::TWindow* window,
                                           FBarrierDesign* design)
    : FTGData(document, window), design(design) {
    if (design != nullptr) design->Remember();
}

FTGDataBarrierDesign::~FTGDataBarrierDesign() {
    if (design != nullptr) design->Forget();
}

// Says whether a failed load may be passed over, which holds for deleted objects only. The user is
// warned the first time; the flag then keeps further deleted members quiet until BuildAllEntities
// clears it.
bool FTGDataBarrierDesign::SkipDeletedMember(int status) {
    if (status != kObjectDeleted) return false;
    if (!deletedWarningGiven) {
        deletedWarningGiven = true;
        Tell(window, kMsgDesignMembersDeleted, "Warning");
    }
    return true;
}

// Takes over the entity: a refused one is deleted here, so callers must not use the pointer
// afterwards. The duplicate check comes before the build, so a refused entity has drawn nothing.
void FTGDataBarrierDesign::Place(FScreenEntity* entity, bool rejectDuplicates, int16_t mode,
                                 bool drawNow) {
    if (!AcceptEntity(entities, entity, rejectDuplicates)) {
        delete entity;
        return;
    }
    FEntityWindow* drawOn = EntityWindow();
    // Barrier entities have a build of their own that takes the document's units; without a
    // document 0 is passed.
    if (auto* barrier = dynamic_cast<FBDBarrierScreenEntity*>(entity))
        barrier->BuildEntitiesInUnits(drawOn, dataArea, mode,
                                      document != nullptr ? document->GetUnits() : 0, drawNow);
    else
        entity->BuildEntities(drawOn, dataArea, mode, drawNow);
    if (entities->Count() == 1)
        entity->InitExtents(extentsMinimum, extentsMaximum);
    else
        entity->ExtendExtents(extentsMinimum, extentsMaximum);
}

void FTGDataBarrierDesign::BuildAllEntities(FPoint& minimum, FPoint& maximum) {
    deletedWarningGiven = false;
    if (design == nullptr || dataArea == nullptr) return;
    // A warning only: the design is still drawn. It comes before the hourglass is set, so the
    // message box appears with the ordinary cursor.
    if (std::fabs(design->theSubsourceHeight) <= DrawingTolerance(0.0))
        Tell(window, kMsgSubsourceHeightZero, "Warning");
    HourGlass hourGlass(window);
    AddBarriers(kEntitiesAdd);
    // Receivers, then building rows: each member of the design's set to AddObjectEntities.
    auto add = [&](OdObject* member) {
        // A member that is not a polyline object casts to null, which AddObjectEntities ignores.
        AddObjectEntities(dynamic_cast<FPolylineObject*>(member), kEntitiesAdd, true, false);
    };
    WalkMembers(design->theReceivers, 136, true, add);
    WalkMembers(design->theBuildings, 175, true, add);
    AddRoadways();
    BuildAttitudeIndicator();
    FPoint& low = *extentsMinimum;
    FPoint& high = *extentsMaximum;
    FixDrawingExtents(low, high);
    CopyPoint(minimum, low);
    CopyPoint(maximum, high);
}

bool FTGDataBarrierDesign::AddBarriers(int16_t mode) {
    if (design == nullptr) return true;
    WalkMembers(design->theBarrierWrappers, 364, true, [&](OdObject* member) {
        // The result is ignored on purpose of the walk: a wrapper that fails has already warned or
        // reported, and the remaining wrappers are still drawn.
        if (auto* wrapper = dynamic_cast<FBarrierWrapper*>(member))
            AddWrapperEntities(wrapper, mode, false);
    });
    return true;
}

// Joins WalkDesignSet to this class's handling of deleted members. With skipDeleted false a
// deleted member ends the walk and is reported like other failures. The line argument is passed on
// to ReportDbError as the place of the error.
void FTGDataBarrierDesign::WalkMembers(OdObjectSet& set, int line, bool skipDeleted,
                                       const std::function<void(OdObject*)>& visit) {
    const int status = WalkDesignSet(
        set, [&](int failed) { return skipDeleted && SkipDeletedMember(failed); }, visit);
    if (status != 0) ReportDbError(AsFWindow(window), status, kFtgdatasSource, line);
}

// Draws, replaces or removes the barrier behind a wrapper. The barrier is loaded once and must be
// released on each way out after that. Drawing can also write to the database, when the stored
// perturbations no longer fit the barrier.
bool FTGDataBarrierDesign::AddWrapperEntities(FBarrierWrapper* wrapper, int16_t mode,
                                              bool drawNow) {
    if (wrapper == nullptr) return false;
    FBarrier* barrier = nullptr;
    const int status = wrapper->theBarrier.Get(barrier);
    if (status != 0) {
        if (!SkipDeletedMember(status)) ReportDbError(AsFWindow(window), status, kFtgdatasSource, 384);
        return false;
    }
    if (mode == kEntitiesReplace || mode == kEntitiesRemove) {
        // Called with remove for both modes; in a replace the new segments are added further down,
        // after the perturbations have been checked.
        AddBarrierSegments(barrier, &wrapper->thePerturbations, kEntitiesRemove, drawNow);
        if (mode == kEntitiesRemove) {
            wrapper->theBarrier.Unget(barrier);
            return true;
        }
    }
    // Each segment between two neighbouring points needs its own perturbation: 5 points mean 4. If
    // the barrier has been edited and the set holds 3, the set is rebuilt, stored and the user
    // told, because AddBarrierSegments matches the two by position.
    const long segments = static_cast<long>(barrier->thePoints.GetNum()) - 1;
    if (static_cast<long>(wrapper->thePerturbations.GetNum()) != segments) {
        BuildBarrierPerturbations(wrapper->thePerturbations, barrier);
        const int stored = wrapper->Store(OdDEEP);
        if (stored != 0) ReportDbError(AsFWindow(window), stored, kFtgdatasSource, 415);
        Tell(window, kMsgDesignBarriersModified, "Error");
    }
    AddBarrierSegments(barrier, &wrapper->thePerturbations, kEntitiesAdd, drawNow);
    wrapper->theBarrier.Unget(barrier);
    return true;
}

// Walks the barrier's points and the perturbations in step, so the first perturbation goes with
// points 1 and 2, the second with points 2 and 3. AddWrapperEntities makes the counts agree before
// it asks for segments to be added.
bool FTGDataBarrierDesign::AddBarrierSegments(FBarrier* barrier, FPerturbOnDemandLSet* perturbations,
                                              int16_t mode, bool drawNow) {
    if (barrier == nullptr || perturbations == nullptr) return false;
    if (mode == kEntitiesReplace || mode == kEntitiesRemove) {
        FScreenEntityList old;
        OdOnDemand reference(barrier, 0);
        FindEntitiesOfObject(&old, reference);
        RemoveEntities(&old, drawNow);
        if (mode == kEntitiesRemove) return true;
    }
    // The set keeps its position between uses, so it is put back to the start before the walk
    // pairs it with the points.
    perturbations->Seek(0, OdSTART);
    FBarrierPointOnDemandLSet& points = barrier->thePoints;
    FPointOnDemand previous, current;
    int status = points.Get(previous, 0, OdSTART);
    if (status == 0) status = points.Seek(1, OdCURRENT);
    while (status == 0) {
        status = points.Get(current, 0, OdCURRENT);
        if (status != 0) break;
        OdObject* member = nullptr;
        const int got = perturbations->Get(member, 0, OdCURRENT);
        if (got != 0) {
            ReportDbError(AsFWindow(window), got, kFtgdatasSource, 501);
        } else {
            auto* entity = new FBDBarrierScreenEntity(previous, current, barrier,
                                                      dynamic_cast<FPerturb*>(member));
            // The loaded perturbation is given back once the entity has been made from it, and
            // before the set's position moves on.
            perturbations->Unget(member);
            perturbations->Seek(1, OdCURRENT);
            Place(entity, true, kEntitiesAdd, drawNow);
        }
        previous = current;
        status = points.Seek(1, OdCURRENT);
    }
    if (status != 0 && status != kEndOfSet) {
        ReportDbError(AsFWindow(window), status, kFtgdatasSource, 546);
        return false;
    }
    return true;
}

// Draws the design's receivers, roadways and buildings. A receiver gets an entity for each of its
// points; roadways and buildings get one for each pair of neighbouring points, so 3 points make 2
// entities.
void FTGDataBarrierDesign::AddObjectEntities(FPolylineObject* object, int16_t mode,
                                             bool rejectDuplicates, bool drawNow) {
    if (object == nullptr || dataArea == nullptr) return;
    if (mode == kEntitiesReplace || mode == kEntitiesRemove) {
        FScreenEntityList old;
        OdOnDemand reference(object, 0);
        FindEntitiesOfObject(&old, reference);
        RemoveEntities(&old, drawNow);
        if (mode == kEntitiesRemove) return;
    }
    const int code = object->GetObjectType();
    if (code == FObjectTypeBarrier) {
        // Barriers are drawn only through the design's wrappers.
        ODAX_assert("FALSE", kFtgdatasSource, __LINE__);
        return;
    }
    FPointOnDemand previous, current;
    int status = object->GetFirstPoint(previous);
    if (status == 0) current = previous;
    // A receiver skips this fetch: with a single point it would answer the end of the set, and the
    // receiver would not be drawn.
    if (status == 0 && code != FObjectTypeReceiver) status = object->GetNextPoint(current);
    bool firstSegment = true;
    while (status == 0) {
        FScreenEntity* entity = nullptr;
        switch (code) {
        case FObjectTypeReceiver: entity = new FBDReceiverScreenEntity(object, previous); break;
        case FObjectTypeRoadway:
            entity = new FBDRoadwayScreenEntity(previous, current, object, design, firstSegment);
            break;
        case FObjectTypeBuilding:
            entity = new FBDBuildingScreenEntity(previous, current, object);
            break;
        default: break;
        }
        // For a type not drawn here the loop ends with status still 0, so no error is reported.
        if (entity == nullptr) break;
        firstSegment = false;
        Place(entity, rejectDuplicates, kEntitiesAdd, drawNow);
        if (code == FObjectTypeReceiver) {
            // Steps to the receiver's next point, which becomes an entity by itself rather than
            // the far end of a segment.
            status = object->GetNextPoint(previous);
            current = previous;
        } else {
            previous = current;
            status = object->GetNextPoint(current);
        }
    }
    if (status != 0 && status != kEndOfSet)
        ReportDbError(AsFWindow(window), status, kFtgdatasSource, 685);
}

bool FTGDataBarrierDesign::AddRoadways() {
    if (design == nullptr) return true;
    WalkMembers(design->theRoadways, 274, true, [&](OdObject* member) {
        AddObjectEntities(dynamic_cast<FPolylineObject*>(member), kEntitiesAdd, true, false);
    });
    return true;
}

// Adds the design's line-of-sight lines, separately from BuildAllEntities, which doesn't call it.
// The entities bypass Place, so the stored extents stay as they are. A deleted line is not passed
// over: it ends the walk and is reported.
bool FTGDataBarrierDesign::AddLineOfSightLines() {
    if (design == nullptr || dataArea == nullptr) return true;
    WalkMembers(design->theLosLines, 318, false, [&](OdObject* member) {
        auto* entity = new FLOSScreenEntity(dynamic_cast<FLosLine*>(member));
        if (!AcceptEntity(entities, entity, true))
            delete entity;
        else
            entity->BuildEntities(EntityWindow(), dataArea, kEntitiesAdd, false);
    });
    return true;
}
