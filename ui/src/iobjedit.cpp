// The editing commands of the input view: Add Point within Segment (209), Subdivide Segment (210),
// Combine Two Objects (211), Divide an Object in Two (296), Delete Entire Object(s) (24325) and
// Delete Start/End Point (294/295).
//
// Every command runs the same frame: the selection test, the pending-dialog check, the kind test,
// the loads (each loaded object is then held by the command, not by the entity, because the
// rebuild of the entities destroys the entities' references), the selection emptied, the view's
// edit transaction begun before the first change (never committed here: Undo or the document
// ends it), the entities rebuilt, the other views told and the run marked changed. Refusals change
// nothing; a database failure after the edit began is reported and what was done stays in the
// open edit transaction.
#include <ui/iobjview.h>

#include <ui/dialogs/dbptr.h>
#include <ui/dialogs/subdivdlg.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/iobjedit.h>
#include <ui/odaxdoc.h>
#include <ui/scrnlist.h>
#include <ui/shellservices.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>
#include <scrnenty/skewenty.h>

#include <tg/tg_geom2d.h>
#include <tg/tg_geom3d.h>
#include <tg/tg_services.h>

#include <odcore/odobject.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using HeldObject = TypedSmartPtr<FPolylineObject>;
using HeldPoint = TypedSmartPtr<FPoint>;

// The end of a walk through a point set: no element at that place; never reported.
constexpr int kEndOfSet = -2005;
// Confirmations: Yes/No/Cancel with the question icon.
constexpr unsigned kConfirm = OdMB_YESNOCANCEL | OdMB_ICONQUESTION;
// A joint closer than this in each of x, y and z keeps only the second object's joint point.
constexpr float kJointMerge = 0.5f;
// A subdivision point closer than this to the segment's end in each of x, y and z is dropped.
constexpr float kEndMerge = 1.0f;

double Tolerance(double reference) { return std::fabs(reference) * 1e-7 + 1e-7; }

// a is not greater than b (b the reference).
bool NotGreater(double a, double b) { return a <= b + Tolerance(b); }

int Tell(FInputObjectView* view, int messageId, const char* caption, unsigned style = OdMB_OK,
         const std::vector<std::string>& arguments = {}) {
    return AskUser(AsFWindow(view), FormatProgramString(messageId, arguments), caption, style);
}

void Report(FInputObjectView* view, int status, int line) {
    ReportDbError(AsFWindow(view), status, kInputViewSource, line);
}

bool IsSkewLine(FScreenEntity* entity) {
    return entity->GetEntityType() == kEntitySkewLine ||
           dynamic_cast<FSkewViewScreenEntity*>(entity) != nullptr;
}

bool KindIn(FScreenEntity* entity, std::initializer_list<int> kinds) {
    for (int kind : kinds)
        if (entity->GetEntityType() == kind) return true;
    return false;
}

// Kinds that take no added point (receivers, analysis locations, parallel sources and designs)
// and skew-section lines.
bool RefusesPoints(FScreenEntity* entity) {
    return KindIn(entity, {kEntityReceiver, kEntityAnalysisLocation, kEntityParallelRoadway,
                           kEntityParallelDesign}) ||
           IsSkewLine(entity);
}

// Kinds that cannot be divided or combined: the point kinds above and the closed zones.
bool RefusesDivision(FScreenEntity* entity) {
    return KindIn(entity, {kEntityReceiver, kEntityGroundZone, kEntityTreeZone, kEntityContourZone,
                           kEntityAnalysisLocation, kEntityParallelRoadway, kEntityParallelDesign}) ||
           IsSkewLine(entity);
}

bool HasModelObject(FScreenEntity* entity) {
    return entity->GetObject() != nullptr && entity->GetObject()->IsValid();
}

// Changes to a contour zone leave the sound results valid.
bool ChangesGeometry(FPolylineObject* object) {
    return object->GetObjectType() != FObjectTypeContourZone;
}

// Loads what reference names and holds it for the caller: the entity's hold is given back at
// once, since the entities' references go when the entities are rebuilt. A failure is reported.
template <class T, class Reference>
bool LoadHeld(FInputObjectView* view, Reference* reference, TypedSmartPtr<T>& holder, int line) {
    T* object = nullptr;
    const int r = reference != nullptr ? reference->Get(object) : OdERR_NO_VALID_REFERENCE;
    if (r != 0 || object == nullptr) {
        Report(view, r != 0 ? r : OdERR_NO_VALID_REFERENCE, line);
        return false;
    }
    holder = object;
    reference->Unget(object);
    return true;
}

// Gives back the last hold of a deleted object: a link count left means something still holds
// it (25622, the command goes on).
void ReleaseDeleted(FInputObjectView* view, dbptrbase& holder, int line) {
    const int left = holder.Release();
    if (left > 0) ReportDbWarning(view, kMsgDeletedLinkCount, left, kInputViewSource, line);
}

void SetCoordinates(FPoint& point, float x, float y, float z) {
    point.X() = x;
    point.Y() = y;
    point.Z() = z;
}

double PlanDistance(FPoint* a, FPoint* b) {
    TG_PNT_2D p, q;
    TG_SET_PNT_2D(a->GetX(), a->GetY(), &p);
    TG_SET_PNT_2D(b->GetX(), b->GetY(), &q);
    return TG_DISTANCE(&p, &q);
}

float SpaceDistance(FPoint* a, FPoint* b) {
    TG_PNT_3D p, q;
    TG_SET_PNT_3D(a->GetX(), a->GetY(), a->GetZ(), &p);
    TG_SET_PNT_3D(b->GetX(), b->GetY(), b->GetZ(), &q);
    return static_cast<float>(TG_DISTANCESPACE(&p, &q));
}

std::string NameOf(FPolylineObject* object) {
    OdString name;
    object->GetName(name);
    return name.StrGet() != nullptr ? name.StrGet() : "";
}

// Runs action when the scope ends.
class OnExit {
public:
    explicit OnExit(std::function<void()> action) : action(std::move(action)) {}
    ~OnExit() { action(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> action;
};

}  // namespace

// ---- Add Point within Segment (209) ----------------------------------------------------------

void FInputObjectView::CmAddPointInSegment() {
    if (selection->Count() != 1) {
        Tell(this, kMsgSelectOneSegment, kCaptionSegmentAddPoint);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeModify)) return;
    FScreenEntity* entity = selection->Front();
    if (RefusesPoints(entity)) {
        Tell(this, kMsgCannotAddPoint, kCaptionAddPoint);
        return;
    }
    if (!HasModelObject(entity)) return;
    FGVSDocument* run = GetRunDocument();
    HeldObject object;
    HeldPoint first, second;
    if (!LoadHeld(this, entity->GetObject(), object, __LINE__) ||
        !LoadHeld(this, entity->GetFirstPoint(), first, __LINE__) ||
        !LoadHeld(this, entity->GetSecondPoint(), second, __LINE__))
        return;
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return;
    HeldPoint added;
    if (FPoint* made = object->NewPoint(preferences, first.Get())) {
        added = made;
        made->Forget();  // the holder's link is now the only one
    }
    preferences->Forget();
    if (!added) {
        // An object class without points of its own (a DXF polyline): nothing changes.
        Tell(this, kMsgCannotAddPoint, kCaptionAddPoint);
        return;
    }
    SetCoordinates(*added.Get(), (first->GetX() + second->GetX()) * 0.5f,
                   (first->GetY() + second->GetY()) * 0.5f, (first->GetZ() + second->GetZ()) * 0.5f);
    EraseSelectionMarks();
    EmptySelection();

    run->BeginEditTransaction(this);
    FPointOnDemandLSet* points = object->GetPointSet();
    int r = added->Assign(run->GetBase());
    if (r >= 0) r = added->Store(OdDEEP);
    if (r >= 0) r = points->Find(second.Get());
    if (r >= 0) r = points->Insert(added.Get(), 1);
    if (r >= 0) r = object->Store(OdDEEP);
    if (r < 0) {
        Report(this, r, __LINE__);
        return;
    }
    second.Release();
    first.Release();
    RebuildObjectEntities(object.Get(), true);
    NotifyObjectChange(this, object.Get(), nullptr, 25, 1, false);
    added.Release();
    SetDirty(true, ChangesGeometry(object.Get()));
}

// ---- Subdivide Segment (210) -------------------------------------------------------------------

void FInputObjectView::CmSubdivideSegment() {
    if (selection->Count() != 1) {
        Tell(this, kMsgSelectOneSegment, kCaptionSegmentSubdivide);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeModify)) return;
    FScreenEntity* entity = selection->Front();
    // A DXF polyline makes no points of its own: refused before the dialog asks for anything.
    if (RefusesPoints(entity) || entity->GetEntityType() == kEntityDXF) {
        Tell(this, kMsgCannotAddPoint, kCaptionAddPoint);
        return;
    }
    if (!HasModelObject(entity)) return;
    FGVSDocument* run = GetRunDocument();
    HeldObject object;
    HeldPoint first, second;
    if (!LoadHeld(this, entity->GetObject(), object, __LINE__) ||
        !LoadHeld(this, entity->GetFirstPoint(), first, __LINE__) ||
        !LoadHeld(this, entity->GetSecondPoint(), second, __LINE__))
        return;
    const float length = SpaceDistance(first.Get(), second.Get());

    int16_t count = -1;
    float pieceLength = -1.0f;
    {
        FSubDivideSegmentDialog dialog(this, run, object.Get(), first.Get(), length, count, pieceLength);
        if (dialog.Execute() == uiframe::IDCANCEL) return;
    }
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return;
    ShowCursor(uiframe::IDC_WAIT);
    OnExit arrow([this] { ShowCursor(uiframe::IDC_ARROW); });
    EraseSelectionMarks();
    EmptySelection();

    // n new points s apart. By count the pieces are equal and every point is kept; by length the
    // last point may fall on (or within 1.0 of) the end point and is then dropped. A segment
    // without length has nothing to divide.
    const bool byCount = count > 1;
    float step = 0.0f;
    int inserted = -1;
    if (length > 1e-7f) {
        if (byCount) {
            step = length / count;
            inserted = count - 1;
        } else {
            step = pieceLength;
            inserted = step <= 1e-7f ? -1 : static_cast<int>(length / step);
        }
    }
    if (inserted >= 1) run->BeginEditTransaction(this);
    FPointOnDemandLSet* points = object->GetPointSet();
    for (int i = 1; i <= inserted; ++i) {
        FPoint* made = object->NewPoint(preferences, first.Get());
        if (made == nullptr) break;
        HeldPoint point(made);
        made->Forget();
        const float t = (static_cast<float>(i) * step) / length;
        SetCoordinates(*made, first->GetX() + t * (second->GetX() - first->GetX()),
                       first->GetY() + t * (second->GetY() - first->GetY()),
                       first->GetZ() + t * (second->GetZ() - first->GetZ()));
        if (!byCount && std::fabs(made->GetX() - second->GetX()) < kEndMerge &&
            std::fabs(made->GetY() - second->GetY()) < kEndMerge &&
            std::fabs(made->GetZ() - second->GetZ()) < kEndMerge)
            break;  // discarded unstored with its holder
        int r = made->Assign(run->GetBase());
        if (r >= 0) r = made->Store(OdDEEP);
        if (r >= 0) r = points->Find(second.Get());
        if (r >= 0) r = points->Insert(made, 1);
        if (r < 0) {
            preferences->Forget();
            Report(this, r, __LINE__);
            return;
        }
    }
    preferences->Forget();
    if (inserted > 0) {
        const int r = object->Store(OdDEEP);
        if (r < 0) {
            Report(this, r, __LINE__);
            return;
        }
    }
    second.Release();
    first.Release();
    if (inserted > 0) {
        RebuildObjectEntities(object.Get(), true);
        NotifyObjectChange(this, object.Get(), nullptr, 25, 1, false);
        SetDirty(true, ChangesGeometry(object.Get()));
    }
}

// ---- Delete Entire Object(s) (24325) -----------------------------------------------------------

void FInputObjectView::CmDeleteObjects() {
    if (selection->IsEmpty()) {
        Tell(this, kMsgSelectSomeObjects, kCaptionObjectDelete);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeDeleting)) return;
    FGVSDocument* run = GetRunDocument();
    EraseSelectionMarks();
    bool editBegun = false;
    while (!selection->IsEmpty()) {
        FScreenEntity* entity = selection->Front();
        selection->Detach(entity);
        if (!HasModelObject(entity)) continue;
        // Each object once, however many of its segments are selected.
        std::vector<FScreenEntity*> same;
        for (FScreenEntity* other : *selection)
            if (other->GetObject() != nullptr && *other->GetObject() == *entity->GetObject())
                same.push_back(other);
        for (FScreenEntity* other : same) selection->Detach(other);
        const bool skewLine = IsSkewLine(entity);
        HeldObject object;
        if (!LoadHeld(this, entity->GetObject(), object, __LINE__)) continue;
        if (object->GetTypeIndex() == kEntityParallelDesign) {
            Tell(this, kMsgDeleteParallelDesign, kCaptionDelete);
            continue;
        }
        if (skewLine) {
            Tell(this, kMsgDeleteSkewLine, kCaptionDelete);
            continue;
        }
        const int answer = Tell(this, kMsgDeleteEntireObject, kCaptionDeleteObject, kConfirm,
                                {NameOf(object.Get())});
        if (answer == kAnswerCancel) {
            EmptySelection();
            return;
        }
        if (answer != kAnswerYes) continue;
        if (!editBegun) {
            run->BeginEditTransaction(this);
            editBegun = true;
        }
        NotifyObjectChange(this, object.Get(), nullptr, 24, 0, false);
        if (drawingData != nullptr) drawingData->AddObjectEntities(object.Get(), kEntitiesRemove, true, true);
        // An object outside the run (never stored) is only taken off the views.
        if (object->IsAssigned()) {
            const int r = object->Delete(OdSHALLOW);
            if (r < 0) {
                Report(this, r, __LINE__);
                EmptySelection();
                return;
            }
            SetDirty(true, ChangesGeometry(object.Get()));
        }
        ReleaseDeleted(this, object, __LINE__);
    }
    EmptySelection();
    NotifyViewsEvent(this, 26, 1, true);
}

// ---- Delete Start/End Point (294/295) ----------------------------------------------------------

void FInputObjectView::CmDeleteStartPoint() { DeleteSegmentPoint(true); }

void FInputObjectView::CmDeleteEndPoint() { DeleteSegmentPoint(false); }

void FInputObjectView::DeleteSegmentPoint(bool firstPoint) {
    if (selection->Count() != 1) {
        Tell(this, kMsgSelectOneSegment, kCaptionPointDelete);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeDeleting)) return;
    FScreenEntity* entity = selection->Front();
    if (!HasModelObject(entity)) return;
    HeldObject object;
    if (!LoadHeld(this, entity->GetObject(), object, __LINE__)) return;
    FPointOnDemandLSet* points = object->GetPointSet();
    // An object that cannot lose a point goes whole.
    if (KindIn(entity, {kEntityReceiver, kEntityAnalysisLocation, kEntityParallelRoadway,
                        kEntityParallelDesign}) ||
        points == nullptr || points->GetNum() <= 2) {
        object.Release();
        CmDeleteObjects();
        return;
    }
    HeldPoint doomed;
    if (!LoadHeld(this, firstPoint ? entity->GetFirstPoint() : entity->GetSecondPoint(), doomed, __LINE__))
        return;
    const int answer = Tell(this, kMsgDeletePoint, kCaptionDeletePoint, kConfirm,
                            {NameOf(object.Get()), std::to_string(doomed->theNumber)});
    EraseSelectionMarks();
    EmptySelection();
    if (answer != kAnswerYes) return;

    FGVSDocument* run = GetRunDocument();
    run->BeginEditTransaction(this);
    int r = points->Find(doomed.Get());
    if (r >= 0) r = points->Delete();
    if (r >= 0) r = doomed->Delete(OdSHALLOW);
    if (r < 0) {
        Report(this, r, __LINE__);
        return;
    }
    ReleaseDeleted(this, doomed, __LINE__);
    r = object->Store(OdDEEP);
    if (r < 0) {
        Report(this, r, __LINE__);
        return;
    }
    RebuildObjectEntities(object.Get(), true);
    NotifyObjectChange(this, object.Get(), nullptr, 25, 1, false);
    SetDirty(true, ChangesGeometry(object.Get()));
}

// ---- Divide an Object in Two (296) -------------------------------------------------------------

void FInputObjectView::CmDivideObject() {
    if (selection->Count() != 1) {
        Tell(this, kMsgSelectOneSegment, kCaptionObjectDivide);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeModify)) return;
    FScreenEntity* entity = selection->Front();
    if (RefusesDivision(entity)) {
        Tell(this, kMsgCannotDivideKind, kCaptionDivideObject);
        return;
    }
    if (!HasModelObject(entity)) return;
    FGVSDocument* run = GetRunDocument();
    HeldObject object;
    if (!LoadHeld(this, entity->GetObject(), object, __LINE__)) return;
    FPointOnDemandLSet* points = object->GetPointSet();
    if (points == nullptr || points->GetNum() < 3) {
        Tell(this, kMsgDivideTooFewPoints, kCaptionDivideObject);
        return;
    }
    HeldPoint first, second;
    if (!LoadHeld(this, entity->GetFirstPoint(), first, __LINE__) ||
        !LoadHeld(this, entity->GetSecondPoint(), second, __LINE__))
        return;

    // The new object and the copy of the cut point come first: an object class that makes no
    // points (a DXF polyline) ends the command before anything changed.
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return;
    HeldObject tail;
    HeldPoint cut;
    if (FPolylineObject* made = object->Duplicate(preferences)) {
        tail = made;
        made->Forget();
    }
    if (FPoint* made = tail ? object->NewPoint(preferences, first.Get()) : nullptr) {
        cut = made;
        made->Forget();
    }
    preferences->Forget();
    if (!tail || !cut) return;
    first.Release();
    EraseSelectionMarks();
    EmptySelection();
    tail->SetName(OdString((NameOf(object.Get()) + "-2").c_str()));

    int r = points->Find(second.Get());
    if (r < 0) {
        Report(this, r, __LINE__);
        return;
    }
    second.Release();
    if (points->GetCurrentPos() == 1) {
        Tell(this, kMsgDivideAtFirstSegment, kCaptionDivideObject);
        return;
    }

    run->BeginEditTransaction(this);
    FPointOnDemandLSet* tailPoints = tail->GetPointSet();
    r = cut->Assign(run->GetBase());
    if (r >= 0) r = cut->Store(OdDEEP);
    if (r >= 0) r = tail->Assign(run->GetBase());
    if (r >= 0) r = tailPoints->Append(cut.Get(), 1);
    if (r < 0) {
        Report(this, r, __LINE__);
        return;
    }
    cut.Release();
    // The second point and every later one move to the new object (the next point becomes
    // current after each removal). The walk is bounded by the points there were.
    for (uint32_t left = points->GetNum(); left > 0; --left) {
        FPoint* moving = nullptr;
        r = points->Get(moving, 0, OdCURRENT);
        if (r == kEndOfSet) break;
        if (r < 0 || moving == nullptr) {
            Report(this, r < 0 ? r : OdERR_NO_VALID_REFERENCE, __LINE__);
            break;
        }
        r = points->Delete();
        if (r < 0) {
            Report(this, r, __LINE__);
            points->Unget(moving);
            break;  // the point stays: going on would take it again
        }
        r = tailPoints->Append(moving, 1);
        if (r < 0) Report(this, r, __LINE__);
        points->Unget(moving);
    }
    r = object->Store(OdDEEP);
    if (r < 0) Report(this, r, __LINE__);
    RebuildObjectEntities(object.Get(), true);
    NotifyObjectChange(this, object.Get(), nullptr, 25, 0, false);
    object.Release();

    r = tail->Store(OdDEEP);
    if (r < 0) Report(this, r, __LINE__);
    if (drawingData != nullptr) drawingData->AddObjectEntities(tail.Get(), kEntitiesAdd, true, true);
    NotifyObjectChange(this, tail.Get(), nullptr, 23, 1, false);
    SetDirty(true, ChangesGeometry(tail.Get()));
}

// ---- Combine Two Objects (211) ------------------------------------------------------------------

FPoint* FInputObjectView::ObjectEndOfSegment(FPolylineObject* object, FPoint* a, FPoint* b) {
    FPointOnDemandLSet* points = object != nullptr ? object->GetPointSet() : nullptr;
    if (points == nullptr) return nullptr;
    int r = points->Find(a);
    if (r < 0) {
        Report(this, r, __LINE__);
        return nullptr;
    }
    if (points->GetCurrentPos() == 0) return a;
    r = points->Find(b);
    if (r < 0) {
        Report(this, r, __LINE__);
        return nullptr;
    }
    if (points->GetCurrentPos() == static_cast<long>(points->GetNum()) - 1) return b;
    return nullptr;
}

namespace {

// Moves every point of source to the end of target, walking forward (+1) or backward (-1).
// before(first point moved) runs once, before the first point is appended. → 0, or the status
// that ended the walk (reported).
int MoveAllPoints(FInputObjectView* view, FPointOnDemandLSet* target, FPointOnDemandLSet* source,
                  int direction, const std::function<void(FPoint*)>& before) {
    const OdSeekMode from = direction < 0 ? OdEND : OdSTART;
    source->Seek(0, from);
    bool firstMoved = true;
    for (uint32_t left = source->GetNum(); left > 0; --left) {
        FPoint* point = nullptr;
        int r = source->Get(point, 0, OdCURRENT);
        if (r == kEndOfSet) break;
        if (r < 0 || point == nullptr) {
            r = r < 0 ? r : OdERR_NO_VALID_REFERENCE;
            Report(view, r, __LINE__);
            return r;
        }
        if (firstMoved && before) before(point);
        firstMoved = false;
        r = source->Delete();
        if (r >= 0) r = target->Append(point, 1);
        source->Unget(point);
        if (r < 0) {
            Report(view, r, __LINE__);
            return r;
        }
        if (direction < 0) source->Seek(0, OdEND);
    }
    return 0;
}

}  // namespace

int FInputObjectView::MovePointsInto(FPolylineObject* target, FPolylineObject* first, int firstDirection,
                                     FPolylineObject* second, int secondDirection) {
    FPointOnDemandLSet* into = target->GetPointSet();
    int r = MoveAllPoints(this, into, first->GetPointSet(), firstDirection, nullptr);
    if (r < 0) return r;
    FPoint* last = nullptr;
    r = into->Seek(0, OdEND);
    if (r >= 0) r = into->Get(last, 0, OdCURRENT);
    if (r < 0 || last == nullptr) {
        r = r < 0 ? r : OdERR_NO_VALID_REFERENCE;
        Report(this, r, __LINE__);
        return r;
    }
    // At a joint within 0.5 only the second object's joint point stays.
    auto mergeJoint = [&](FPoint* joining) {
        if (std::fabs(last->GetX() - joining->GetX()) < kJointMerge &&
            std::fabs(last->GetY() - joining->GetY()) < kJointMerge &&
            std::fabs(last->GetZ() - joining->GetZ()) < kJointMerge) {
            int d = into->Seek(0, OdEND);
            if (d >= 0) d = into->Delete();
            if (d >= 0) d = last->Delete(OdSHALLOW);
            if (d < 0) Report(this, d, __LINE__);
        }
        into->Unget(last);
        last = nullptr;
    };
    r = MoveAllPoints(this, into, second->GetPointSet(), secondDirection, mergeJoint);
    if (last != nullptr) into->Unget(last);  // the second object had no point
    return r;
}

void FInputObjectView::CmCombineObjects() {
    if (selection->Count() != 2) {
        Tell(this, kMsgSelectEndSegments, kCaptionObjectCombine);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeModify)) return;
    FScreenEntity* a = selection->Front();
    FScreenEntity* b = selection->Back();
    if (RefusesDivision(a) || RefusesDivision(b)) {
        Tell(this, kMsgCannotCombineKind, kCaptionCombineObjects);
        return;
    }
    if (a->GetEntityType() != b->GetEntityType()) {
        Tell(this, kMsgCombineOtherType, kCaptionCombineObjects);
        return;
    }
    if (!HasModelObject(a) || !HasModelObject(b)) return;
    if (*a->GetObject() == *b->GetObject()) {
        Tell(this, kMsgSelectEndSegments, kCaptionObjectCombine);
        return;
    }
    const int kind = a->GetEntityType();
    HeldObject objectA, objectB;
    HeldPoint a1, a2, b1, b2;
    if (!LoadHeld(this, a->GetObject(), objectA, __LINE__) || !LoadHeld(this, a->GetFirstPoint(), a1, __LINE__) ||
        !LoadHeld(this, a->GetSecondPoint(), a2, __LINE__) || !LoadHeld(this, b->GetObject(), objectB, __LINE__) ||
        !LoadHeld(this, b->GetFirstPoint(), b1, __LINE__) || !LoadHeld(this, b->GetSecondPoint(), b2, __LINE__))
        return;

    // The joint points: the ends the two objects meet at.
    const bool twoA = objectA->GetPointSet()->GetNum() == 2;
    const bool twoB = objectB->GetPointSet()->GetNum() == 2;
    FPoint* jointA = nullptr;
    FPoint* jointB = nullptr;
    if (twoA && twoB) {
        FPoint* pairs[4][2] = {{a1.Get(), b1.Get()}, {a1.Get(), b2.Get()}, {a2.Get(), b1.Get()}, {a2.Get(), b2.Get()}};
        double d[4];
        for (int i = 0; i < 4; ++i) d[i] = PlanDistance(pairs[i][0], pairs[i][1]);
        int winner = 3;
        for (int i = 0; i < 3 && winner == 3; ++i) {
            bool nearest = true;
            for (int j = 0; j < 4; ++j)
                if (j != i && !NotGreater(d[i], d[j])) nearest = false;
            if (nearest) winner = i;
        }
        jointA = pairs[winner][0];
        jointB = pairs[winner][1];
    } else if (twoA) {
        jointB = ObjectEndOfSegment(objectB.Get(), b1.Get(), b2.Get());
        if (jointB != nullptr) {
            const double toSecond = PlanDistance(a2.Get(), jointB), toFirst = PlanDistance(a1.Get(), jointB);
            jointA = toSecond < toFirst - Tolerance(toFirst) ? a2.Get() : a1.Get();
        }
    } else if (twoB) {
        jointA = ObjectEndOfSegment(objectA.Get(), a1.Get(), a2.Get());
        if (jointA != nullptr) {
            const double toSecond = PlanDistance(jointA, b2.Get()), toFirst = PlanDistance(jointA, b1.Get());
            jointB = toSecond < toFirst - Tolerance(toFirst) ? b2.Get() : b1.Get();
        }
    } else {
        jointA = ObjectEndOfSegment(objectA.Get(), a1.Get(), a2.Get());
        jointB = ObjectEndOfSegment(objectB.Get(), b1.Get(), b2.Get());
    }
    if (jointA == nullptr || jointB == nullptr) {
        Tell(this, kMsgSelectEndSegments, kCaptionObjectCombine);
        return;
    }
    const bool aAtStart = jointA == a1.Get(), bAtStart = jointB == b1.Get();
    if ((kind == kEntityRoadway || kind == kEntityBarrier) && aAtStart == bAtStart) {
        Tell(this, kMsgCombineEndToStart, kCaptionObjectCombine);
        return;
    }
    auto same = [](float x, float y) { return std::fabs(x - y) <= Tolerance(y); };
    if (same(jointA->GetX(), jointB->GetX()) && same(jointA->GetY(), jointB->GetY()) &&
        !same(jointA->GetZ(), jointB->GetZ()) &&
        Tell(this, kMsgCombineZDiffers, kCaptionWarning, kConfirm) != kAnswerYes)
        return;

    FPolylineObject* defaults = nullptr;
    std::string name;
    {
        FCombineObjectsDialog dialog(this, objectA.Get(), objectB.Get(), defaults, name);
        if (dialog.Execute() == uiframe::IDCANCEL || defaults == nullptr) return;
    }
    FGVSDocument* run = GetRunDocument();
    EraseSelectionMarks();
    EmptySelection();
    run->BeginEditTransaction(this);
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return;
    HeldObject combined;
    if (FPolylineObject* made = defaults->Duplicate(preferences)) {
        combined = made;
        made->Forget();
    }
    preferences->Forget();
    if (!combined) return;
    combined->SetName(OdString(name.c_str()));
    int r = combined->Assign(run->GetBase());
    if (r < 0) {
        Report(this, r, __LINE__);
        return;
    }
    // The order of the points follows the joint: the joint points meet in the middle.
    if (aAtStart && !bAtStart)
        MovePointsInto(combined.Get(), objectB.Get(), 1, objectA.Get(), 1);
    else if (!aAtStart && bAtStart)
        MovePointsInto(combined.Get(), objectA.Get(), 1, objectB.Get(), 1);
    else if (!aAtStart && !bAtStart)
        MovePointsInto(combined.Get(), objectA.Get(), 1, objectB.Get(), -1);
    else
        MovePointsInto(combined.Get(), objectA.Get(), -1, objectB.Get(), 1);
    a1.Release();
    a2.Release();
    b1.Release();
    b2.Release();

    for (HeldObject* source : {&objectA, &objectB}) {
        r = (*source)->Store(OdDEEP);
        if (r < 0) Report(this, r, __LINE__);
        if (drawingData != nullptr) drawingData->AddObjectEntities(source->Get(), kEntitiesRemove, true, true);
        NotifyObjectChange(this, source->Get(), nullptr, 24, 0, false);
        r = (*source)->Delete(OdSHALLOW);
        if (r < 0) Report(this, r, __LINE__);
    }
    r = combined->Store(OdDEEP);
    if (r < 0) Report(this, r, __LINE__);
    if (drawingData != nullptr) drawingData->AddObjectEntities(combined.Get(), kEntitiesAdd, true, true);
    NotifyObjectChange(this, combined.Get(), nullptr, 23, 1, false);
    SetDirty(true, true);
    combined.Release();
    ReleaseDeleted(this, objectA, __LINE__);
    ReleaseDeleted(this, objectB, __LINE__);
}
