// The roadway-profile view (arcview.h): profile input by mouse and puck, the elevations it sets
// and the points it inserts, interpolation, the crosshair, the profile registration and the
// view's notifications.
#include <ui/arcview.h>

#include <ui/ctrlbar.h>
#include <ui/gvsdoc.h>
#include <ui/rgstrdlg.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <scrnenty/arcenty.h>

#include <tg/tg_geom2d.h>

#include <uiframe/application.h>

#include <gdi/gdi.h>

#include <cmath>

namespace {

// Status of a refresh whose object was deleted meanwhile.
constexpr int kStatusDeleted = -2017;
// Get can return this for a point set; ClearProfileMarks passes over it without reporting an
// error.
constexpr int kStatusEndOfSet = -2005;

// The share relative to the value allows for rounding of large coordinates, and the fixed share
// keeps the result above zero at 0. For 1000 it is about 0.0001.
double Tolerance(double v) { return std::fabs(v) * 1e-7 + 1e-7; }

// The profile mark of a roadway point (its first word); points of other kinds carry none.
bool IsMarked(FPoint* point) {
    // A mark means that the user set this elevation during the current input. Interpolation uses
    // marked points as fixed ends and changes the unmarked ones between them. A null point counts
    // as unmarked.
    auto* roadPoint = dynamic_cast<FRoadPoint*>(point);
    return roadPoint != nullptr && roadPoint->theFirstWord != 0;
}
// Changes the object in memory; the caller has to store the point.
void SetMark(FPoint* point, int16_t mark) {
    if (auto* roadPoint = dynamic_cast<FRoadPoint*>(point)) roadPoint->theFirstWord = mark;
}

// Elevation is left out, so lengths along the roadway do not depend on the values being
// interpolated.
double PlanDistance(double x1, double y1, const FPoint* to) {
    const TG_PNT_2D a{x1, y1}, b{to->GetX(), to->GetY()};
    return TG_DISTANCE(&a, &b);
}

// The same stored point may be held as two objects, so the identifiers are compared too, provided
// the first point has one.
bool SamePoint(const FPoint* a, const FPoint* b) {
    return a == b || (a->IsIdentified() && a->GetObjId() == b->GetObjId());
}

}  // namespace

// World X is the station along the roadway and world Y the elevation here, so plan coordinates are
// switched off. The filter is cleared first and then allows roadways and DXF data alone; the same
// set becomes the available choice.
FArcView::FArcView(uiframe::TDocument& document, uiframe::TWindow* parent)
    : FInputObjectView(document, parent, 0.0, 0.0, 1.0, kArcViewLens) {
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) viewFilter.SetFlag(flag, false);
    viewFilter.SetShowRoadways(true);
    viewFilter.SetShowDXFObjects(true);
    viewFilter.SetShowDXFBackground(true);
    availableFilter = viewFilter;
    SetPlanCoordinates(false);
}

// The base class must let go of the drawing data before arcData frees it. The link that SetRoadway
// took on the roadway is given back as well.
FArcView::~FArcView() {
    if (theControlBar != nullptr) theControlBar->ReleaseInterpolateZ();
    if (roadway != nullptr) roadway->Forget();
    roadway = nullptr;
    Unbind(false);
    SetDrawingData(nullptr);
    arcData.reset();
}

void FArcView::ReportArcError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kArcViewSource, line);
}

// Shows another roadway, or none for null. The view holds one link on the roadway it shows;
// passing the current one again leaves that link alone and just rebuilds the drawing data, which
// VnRevert relies on.
void FArcView::SetRoadway(FPolylineObject* shown) {
    FPolylineObject* previous = roadway;
    if (previous != nullptr && previous != shown) previous->Forget();
    Unbind(false);
    // The old data is detached before it is freed, so that the base class does not keep a dangling
    // pointer.
    SetDrawingData(nullptr);
    arcData.reset();
    arcData = std::make_unique<FTGDataArcView>(GetRunDocument(), this, shown);
    SetDrawingData(arcData.get());
    if (shown != nullptr && shown != previous) shown->Remember();
    roadway = shown;
    EmptySelection();
    if (IsWindow()) Invalidate(true);
}

void FArcView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    FInputObjectView::Paint(dc, erase, rect);
    // The repaint took the crosshair away: the next move must not erase it again.
    rubberLineHidden = true;
}

// ---- profile input -----------------------------------------------------------------------------------

void FArcView::CmInputRoadway() {
    // The command is a switch: a second call during profile input ends it and removes the marks.
    if (roadway == nullptr) return;
    if (inputMode == kInputProfile) {
        // The point (0, 0) stands for no crosshair, so this call erases the old one and draws
        // nothing new.
        MoveCrosshair(uiframe::TPoint(0, 0));
        StartObjectInput(nullptr, kInputIdle);
        ClearProfileMarks();
        return;
    }
    // Marks left by an earlier input would otherwise act as fixed ends for the new interpolation.
    ClearProfileMarks();
    StartObjectInput(nullptr, kInputProfile);
    if (drawingData != nullptr) {
        OdOnDemand reference(roadway, 0);
        drawingData->FindEntitiesOfObject(selection.get(), reference);
    }
    rubberEnd = uiframe::TPoint(0, 0);
    rubberLineHidden = true;
    if (IsWindow()) Invalidate(true);
}

// Walks the whole point set of the roadway. Each point obtained with Get has to be returned with
// Unget, on the error path too.
void FArcView::ClearProfileMarks() {
    if (theControlBar != nullptr) theControlBar->ReleaseInterpolateZ();
    if (roadway == nullptr) return;
    FPointOnDemandLSet* points = roadway->GetPointSet();
    if (points == nullptr) return;
    for (int r = points->Seek(0, OdSTART); r == 0; r = points->Seek(1, OdCURRENT)) {
        FPoint* point = nullptr;
        const int got = points->Get(point, 0, OdCURRENT);
        if (got != 0 || point == nullptr) {
            if (got != kStatusEndOfSet) ReportArcError(got, __LINE__);
            continue;
        }
        // Only a marked point changes; storing the others would write them unchanged.
        if (IsMarked(point)) {
            SetMark(point, 0);
            const int stored = point->Store(OdDEEP);
            if (stored < 0) {
                points->Unget(point);
                ReportArcError(stored, __LINE__);
                return;
            }
        }
        points->Unget(point);
    }
}

// Sets the elevation at a station: a vertex near the click is changed, while a click between
// vertices inserts a new point. Both ways mark the point, store it, interpolate around it and end
// in RefreshAfterEdit. The X of world is the station and its Y the elevation.
void FArcView::SetProfilePoint(const FPoint& world) {
    int deviceX = 0, deviceY = 0;
    WorldToDevice(&world, &deviceX, &deviceY);
    // The crosshair is erased before a message or a repaint can change the picture beneath it.
    MoveCrosshair(uiframe::TPoint(0, 0));
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || roadway == nullptr || drawingData == nullptr) return;
    // If an editing view answers the query, nothing is set: the input ends and that view's window
    // is raised so the user can deal with it first.
    if (uiframe::TView* dialog = run->QueryEditingViews(1, kMsgApplyBeforeModify, nullptr)) {
        inputObject = nullptr;
        FinishObjectInput(true);
        if (IsWindow()) Invalidate(true);
        if (uiframe::TWindow* window = dialog->GetWindow()) window->BringWindowToTop();
        return;
    }

    // The place: the first profile entity (from the front of the list) with a vertex within 5
    // pixels of the click, or spanning it.
    FArcViewRoadwayScreenEntity* segment = nullptr;
    FPointOnDemand* vertex = nullptr;
    for (FScreenEntity* entity : *drawingData->GetEntities()) {
        auto* profile = dynamic_cast<FArcViewRoadwayScreenEntity*>(entity);
        if (profile == nullptr) continue;
        // Asked anew for each entity, so after the loop a null vertex with a segment means that
        // the click lies between two points.
        vertex = profile->PointNearDeviceX(this, deviceX);
        if (vertex != nullptr || profile->SpansDeviceX(this, deviceX)) {
            segment = profile;
            break;
        }
    }
    if (segment == nullptr) {
        const char* text = FStringTable::Program().Find(kMsgNoInsertLocation);
        AskUser(AsFWindow(this), text != nullptr ? text : "", kPointInputErrorCaption,
                OdMB_OK | OdMB_ICONWARNING);
        return;
    }

    // The transaction starts after the place is known, so a click beside the profile does not open
    // one.
    run->BeginEditTransaction(this);
    const float elevation = world.GetY();
    if (vertex != nullptr) {
        FPoint* point = nullptr;
        int r = vertex->Get(point);
        if (r != 0 || point == nullptr) {
            ReportArcError(r, __LINE__);
            return;
        }
        point->Z() = elevation;
        SetMark(point, 1);
        r = point->Store(OdDEEP);
        if (r < 0) {
            vertex->Unget(point);
            ReportArcError(r, __LINE__);
            return;
        }
        // The point is still held here because interpolation reads its position and elevation.
        InterpolateAround(point);
        vertex->Unget(point);
    } else {
        FPreferences* preferences = run->GetRunPreferences();
        FPoint* made = preferences != nullptr ? roadway->NewPoint(preferences, nullptr) : nullptr;
        if (preferences != nullptr) preferences->Forget();
        if (made == nullptr) return;
        // Supplies the plan position that belongs to the clicked station. The elevation is set
        // after it, so the clicked value stands.
        segment->InterpolatePlanPoint(this, world.GetX(), *made);
        made->Z() = elevation;
        SetMark(made, 1);
        // The new point is assigned to the run's database before it is stored there.
        int r = made->Assign(run->GetBase());
        if (r >= 0) r = made->Store(OdDEEP);
        if (r < 0) {
            made->Forget();
            ReportArcError(r, __LINE__);
            return;
        }
        FPointOnDemand* secondReference = segment->GetSecondPoint();
        FPoint* second = nullptr;
        r = secondReference != nullptr ? secondReference->Get(second) : -1;
        FPointOnDemandLSet* points = roadway->GetPointSet();
        if (r == 0 && second != nullptr) {
            // The segment's second point is looked up from the start of the set to position the
            // insertion.
            r = points->Seek(0, OdSTART);
            if (r >= 0) r = points->Find(second);
            if (r >= 0) r = points->Insert(made, 1);
            secondReference->Unget(second);
        }
        // The point set has changed, so the roadway is stored in addition to the point.
        if (r >= 0) r = roadway->Store(OdDEEP);
        if (r < 0) {
            made->Forget();
            ReportArcError(r, __LINE__);
            return;
        }
        // Has to follow the insertion, since interpolation looks the point up in the roadway's
        // set.
        InterpolateAround(made);
        made->Forget();
    }
    RefreshAfterEdit();
}

// Brings the displays in line with the stored roadway: first this view's own drawing data, then
// the run's shared data, then the other views by notification. The selection is emptied first
// because its entities are about to be replaced, and is filled again from the new ones.
void FArcView::RefreshAfterEdit() {
    EmptySelection();
    drawingData->AddObjectEntities(roadway, kEntitiesReplace, true, false);
    if (FGVSDocument* run = GetRunDocument()) {
        if (auto* shared = dynamic_cast<FTGData*>(run->GetDrawingData()))
            shared->AddObjectEntities(roadway, kEntitiesReplace, true, false);
    }
    NotifyObjectChange(this, roadway, nullptr, 25, 1, false);
    OdOnDemand reference(roadway, 0);
    drawingData->FindEntitiesOfObject(selection.get(), reference);
    rubberLineHidden = true;
    if (IsWindow()) Invalidate(true);
    SetDirty(true, true);
}

// Works while the control bar's interpolation is on. On either side it looks for the nearest
// marked point and shares out the rise up to it; a side without a marked point stays unchanged.
void FArcView::InterpolateAround(FPoint* point) {
    if (theControlBar == nullptr || !theControlBar->IsInterpolateZOn() || roadway == nullptr ||
        point == nullptr)
        return;
    FPointOnDemandLSet* points = roadway->GetPointSet();
    for (int direction : {-1, 1}) {
        // Puts the set's cursor back on the point, because the search in the first direction has
        // moved it.
        if (points->Find(point) < 0) return;
        double total = 0.0;
        double previousX = point->GetX(), previousY = point->GetY();
        FPoint* anchor = nullptr;
        while (points->Seek(direction, OdCURRENT) == 0) {
            FPoint* q = nullptr;
            const int r = points->Get(q, 0, OdCURRENT);
            if (r != 0 || q == nullptr) {
                ReportArcError(r, __LINE__);
                continue;
            }
            total += PlanDistance(previousX, previousY, q);
            previousX = q->GetX();
            previousY = q->GetY();
            if (IsMarked(q)) {
                // Takes a link of its own before Unget, so that the anchor stays valid until
                // InterpolateBetween is done with it.
                q->Remember();
                points->Unget(q);
                anchor = q;
                break;
            }
            points->Unget(q);
        }
        if (anchor == nullptr) continue;
        // InterpolateBetween walks forwards, so the point that comes earlier in the set goes
        // first.
        if (direction < 0)
            InterpolateBetween(anchor, point, total);
        else
            InterpolateBetween(point, anchor, total);
        anchor->Forget();
    }
}

// Gives the unmarked points from a to b elevations in proportion to their plan distance from a.
// With a at 10, b at 20 and a total of 200, a point 50 along gets 10 + 10 x 50 / 200 = 12.5, and
// one 150 along gets 17.5.
void FArcView::InterpolateBetween(FPoint* a, FPoint* b, double total) {
    if (roadway == nullptr || a == nullptr || b == nullptr) return;
    // Two marked points at one plan position: no distance to share out (a division by zero would
    // store no number), so the points between keep their elevations.
    if (total <= Tolerance(0.0)) return;
    FPointOnDemandLSet* points = roadway->GetPointSet();
    if (points->Find(a) < 0) return;
    double along = 0.0;
    double previousX = a->GetX(), previousY = a->GetY();
    const float startZ = a->GetZ();
    const double rise = static_cast<double>(b->GetZ()) - startZ;
    while (points->Seek(1, OdCURRENT) == 0) {
        FPoint* q = nullptr;
        const int r = points->Get(q, 0, OdCURRENT);
        if (r != 0 || q == nullptr) {
            ReportArcError(r, __LINE__);
            continue;
        }
        // Reaching b ends the walk, so points beyond it keep their elevations.
        if (SamePoint(q, b)) {
            points->Unget(q);
            return;
        }
        if (!IsMarked(q)) {
            along += PlanDistance(previousX, previousY, q);
            q->Z() = static_cast<float>(rise * along / total);
            q->Z() += startZ;
            const int stored = q->Store(OdDEEP);
            if (stored < 0) {
                points->Unget(q);
                ReportArcError(stored, __LINE__);
                return;
            }
            previousX = q->GetX();
            previousY = q->GetY();
        }
        points->Unget(q);
    }
}

// Moves the crosshair by inverting pixels: drawing the same lines twice restores the picture, so
// the old lines are drawn again to erase them. If a repaint has already removed them,
// rubberLineHidden must be set, or this would bring them back.
void FArcView::MoveCrosshair(const uiframe::TPoint& point) {
    if (IsWindow()) {
        uiframe::TClientDC dc(*this);
        const int previous = gdi::SetROP2(&dc, gdi::R2_NOT);
        const uiframe::TRect client = GetClientRect();
        auto draw = [&](const uiframe::TPoint& at) {
            gdi::MoveToEx(&dc, 0, at.y, nullptr);
            gdi::LineTo(&dc, client.Width(), at.y);
            gdi::MoveToEx(&dc, at.x, 0, nullptr);
            gdi::LineTo(&dc, at.x, client.Height());
        };
        if (rubberEnd.x != 0 && rubberEnd.y != 0 && !rubberLineHidden) draw(rubberEnd);
        // A zero in either coordinate means no crosshair.
        if (point.x != 0 && point.y != 0) draw(point);
        gdi::SetROP2(&dc, previous);
    }
    // Remembered without a window too, as the place to erase next time.
    rubberEnd = point;
}

// ---- mouse -------------------------------------------------------------------------------------------

void FArcView::EvMouseMove(unsigned keys, const uiframe::TPoint& point) {
    // Mouse and tablet exclude each other: once the puck has entered a point, the mouse handlers
    // do nothing while digitizerInput is set.
    if (digitizerInput) return;
    if (inputMode != kInputProfile) {
        FInputObjectView::EvMouseMove(keys, point);
        return;
    }
    // Goes straight to TWindow, past the rubber line handling that FInputObjectView has for other
    // kinds of input.
    uiframe::TWindow::EvMouseMove(keys, point);
    FPoint world(0, 0, 0, 0);
    if (DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &world) &&
        theStatusBar != nullptr)
        theStatusBar->ShowCoordinates(world, planCoordinates, UnitSystem());
    MoveCrosshair(point);
    // Cleared after the move, because MoveCrosshair still needs to know whether the old lines were
    // visible.
    rubberLineHidden = false;
}

// Profile input acts when the button is released, so a press is passed on just when neither input
// nor a point pick is under way.
void FArcView::EvLButtonDown(unsigned keys, const uiframe::TPoint& point) {
    if (digitizerInput) return;
    if (inputMode == kInputIdle && pickMode == kPickNone) FTGCADWindow::EvLButtonDown(keys, point);
}

void FArcView::EvLButtonUp(unsigned keys, const uiframe::TPoint& point) {
    if (digitizerInput) return;
    if (inputMode != kInputProfile) {
        FInputObjectView::EvLButtonUp(keys, point);
        return;
    }
    // From now on PuckButton0 and PuckMoved ignore the tablet.
    mouseInput = true;
    FPoint world(0, 0, 0, 0);
    DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &world);
    EnterProfilePoint(point, world, false);
}

void FArcView::EvRButtonDown(unsigned keys, const uiframe::TPoint& point) {
    if (digitizerInput) return;
    if (inputMode != kInputProfile) {
        FInputObjectView::EvRButtonDown(keys, point);
        return;
    }
    MoveCrosshair(uiframe::TPoint(0, 0));
    FinishObjectInput(true);
}

// The common path for mouse and tablet: snap to a point, move the crosshair there, then set the
// elevation. Repeating the previous place ends the input instead.
void FArcView::EnterProfilePoint(uiframe::TPoint device, FPoint world, bool fromTablet) {
    const int keptDeviceY = device.y;
    const float keptWorldY = world.GetY();
    if (SnapToEntityPoint(&device, &world)) {
        // Snapping takes only the station: the elevation stays where the user pointed.
        device.y = keptDeviceY;
        world.Y() = keptWorldY;
        // The crosshair and the coordinates follow the snapped place through the same handler that
        // serves a normal movement of the device.
        if (fromTablet) {
            FPoint tablet(0, 0, 0, 0);
            WorldToTablet(world, tablet);
            PuckMoved(static_cast<int32_t>(tablet.GetX()), static_cast<int32_t>(tablet.GetY()));
        } else {
            EvMouseMove(0, device);
            MovePointerTo(device);
        }
    }
    // Mouse and tablet keep separate last places. Entering (120, 80) twice in a row sets the point
    // once and then finishes.
    uiframe::TPoint& last = fromTablet ? lastTabletPoint : lastMousePoint;
    if (device == last) {
        FinishObjectInput(true);
        if (fromTablet) uiframe::MessageBeep(kBeepDefault);
        return;
    }
    SetProfilePoint(world);
    if (fromTablet) uiframe::MessageBeep(kBeepDefault);
    last = device;
}

// ---- tablet ------------------------------------------------------------------------------------------

void FArcView::PuckButton0(int32_t x, int32_t y) {
    if (mouseInput) return;
    if (inputMode != kInputProfile) {
        FInputObjectView::PuckButton0(x, y);
        return;
    }
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    const bool registered = preferences != nullptr && preferences->theProfileRegistered != 0;
    if (preferences != nullptr) preferences->Forget();
    if (!registered) {
        FinishObjectInput(true);
        ShowInputMessage(kMsgProfileNotRegistered);
        return;
    }
    // Set before the point is entered, so that the mouse handlers stay out of this input.
    digitizerInput = true;
    FPoint tablet(static_cast<float>(x), static_cast<float>(y), 0, 0);
    FPoint world(0, 0, 0, 0);
    TabletToWorld(tablet, world);
    int deviceX = 0, deviceY = 0;
    WorldToDevice(&world, &deviceX, &deviceY);
    EnterProfilePoint(uiframe::TPoint(deviceX, deviceY), world, true);
}

// Ends an input that the tablet began; a mouse input is left alone.
void FArcView::PuckButton3(int32_t, int32_t) {
    if (inputMode == kInputIdle || !digitizerInput) return;
    MoveCrosshair(uiframe::TPoint(0, 0));
    FinishObjectInput(true);
}

// Follows the puck with coordinates, crosshair and pointer. When the puck leaves the visible
// extents, the view is panned instead.
void FArcView::PuckMoved(int32_t x, int32_t y) {
    if (mouseInput) return;
    FPoint tablet(static_cast<float>(x), static_cast<float>(y), 0, 0);
    FPoint world(0, 0, 0, 0);
    TabletToWorld(tablet, world);
    const FPoint& minimum = ExtentsMinimum();
    const FPoint& maximum = ExtentsMaximum();
    // The tolerance keeps a puck lying right on an edge from causing a pan through rounding.
    const bool inside = world.GetX() <= maximum.GetX() + Tolerance(maximum.GetX()) &&
                        world.GetY() <= maximum.GetY() + Tolerance(maximum.GetY()) &&
                        minimum.GetX() - Tolerance(minimum.GetX()) <= world.GetX() &&
                        minimum.GetY() - Tolerance(minimum.GetY()) <= world.GetY();
    if (inside) {
        if (theStatusBar != nullptr) theStatusBar->ShowCoordinates(world, planCoordinates, UnitSystem());
        int deviceX = 0, deviceY = 0;
        WorldToDevice(&world, &deviceX, &deviceY);
        const uiframe::TPoint device(deviceX, deviceY);
        MoveCrosshair(device);
        rubberLineHidden = false;
        MovePointerTo(device);
        return;
    }
    FPoint centre((minimum.GetX() + maximum.GetX()) * 0.5f, (minimum.GetY() + maximum.GetY()) * 0.5f, 0, 0);
    // Drags the puck's world position to the middle of the view, so following movements are inside
    // again.
    PanByDrag(&world, &centre);
    if (IsWindow()) Invalidate(true);
    // The repaint removes the crosshair, so the next move must not try to erase it.
    rubberLineHidden = true;
}

// ---- registration ------------------------------------------------------------------------------------

void FArcView::CmRegisterProfileExisting() {
    // The pick does not start while an editing view answers the query. EvaluatePickedPoints
    // receives the three points afterwards.
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || run->QueryEditingViews(1, kMsgApplyOtherDialogs, nullptr) != nullptr) return;
    StartPointPick(kPickProfileExisting, kHelpRegisterExisting);
}

// A missing point counts as a cancelled registration.
int FArcView::EvaluatePickedPoints(FPoint* first, FPoint* second, FPoint* third) {
    if (first == nullptr || second == nullptr || third == nullptr) return uiframe::IDCANCEL;
    FRegisterProfileExistingDialog dialog(this, GetRunDocument(), *first, *second, *third);
    return dialog.Execute();
}

// Takes the stored matrix into the view before the preferences are released. Without a run or
// preferences the current matrix stays.
void FArcView::LoadRegistration() {
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    TG_MATRIX_3D matrix;
    MatrixFromStored(preferences->theProfileRegistration, matrix);
    SetRegistrationMatrix(matrix);
    preferences->Forget();
}

// ---- notifications -----------------------------------------------------------------------------------

bool FArcView::VnObjectDeleted(ViewNotificationStruct* record) {
    // Notices about other objects, or about kinds the filter hides, are passed over; true is
    // returned for them as well.
    if (record == nullptr || record->kind != kEntityRoadway || !FilterShowsKind(viewFilter, record->kind) ||
        !record->object.IsValid() || roadway == nullptr || record->object != roadway)
        return true;
    EmptySelection();
    // Just the entities go; the roadway pointer is kept until ValidateRoadway finds the object
    // deleted.
    if (drawingData != nullptr) drawingData->AddObjectEntities(roadway, kEntitiesRemove, true, false);
    if (record->flag != 0) {
        rubberLineHidden = true;
        if (IsWindow()) Invalidate(true);
    }
    return true;
}

bool FArcView::VnObjectModified(ViewNotificationStruct* record) {
    if (record == nullptr || record->kind != kEntityRoadway || !FilterShowsKind(viewFilter, record->kind) ||
        !record->object.IsValid() || roadway == nullptr || record->object != roadway)
        return true;
    EmptySelection();
    if (drawingData != nullptr) drawingData->AddObjectEntities(roadway, kEntitiesReplace, true, false);
    // The sender's flag decides whether this view repaints at once.
    if (record->flag != 0) {
        rubberLineHidden = true;
        if (IsWindow()) Invalidate(true);
    }
    return true;
}

// Checks the roadway against the database. True means that roadway can be used as it stands, which
// includes null; false means the refresh failed and the error was reported.
bool FArcView::ValidateRoadway() {
    if (roadway == nullptr) return true;
    if (!roadway->IsAssigned()) {
        // The database is gone: the object cannot be released through it.
        roadway = nullptr;
        return true;
    }
    const int r = RefreshRoadway(roadway);
    if (r == kStatusDeleted) {
        // The link is given back if the object still counts one.
        if (roadway->GetLinkCount() != 0) roadway->Forget();
        roadway = nullptr;
        return true;
    }
    if (r != 0) {
        ReportArcError(r, __LINE__);
        return false;
    }
    return true;
}

bool FArcView::VnRunReverted(void*) {
    ValidateRoadway();
    return true;
}

// Rebuilds the view after a revert. The drawing data goes first because it was made from the state
// before the revert, and the roadway may turn out to be gone.
bool FArcView::VnRevert(bool) {
    EmptySelection();
    Unbind(false);
    SetDrawingData(nullptr);
    arcData.reset();
    if (!ValidateRoadway()) {
        // No drawing data: the view paints blank until it is given a roadway again.
        if (IsWindow()) Invalidate(true);
        return true;
    }
    FPolylineObject* shown = roadway;
    // The pointer is the current one or null, so no link changes hands; new drawing data is made
    // from the refreshed object.
    SetRoadway(shown);
    SetKeepZoom(true);
    if (IsWindow()) Invalidate(true);
    return true;
}

// ---- response table and template ---------------------------------------------------------------------

const uiframe::TResponseTable* FArcView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    using V = FArcView;
    // One table serves all views of this class and extends the one of the base class. Commands
    // that divide, combine or delete are switched off in the profile, while the registration
    // commands are enabled.
    static const uiframe::TResponseTable table(
        FInputObjectView::GetResponseTable(),
        {EvCommandEnable(kCmAddPointInSegment, &V::CeOff),
         EvCommandEnable(kCmSubdivideSegment, &V::CeOff),
         EvCommandEnable(kCmDivideObject, &V::CeOff),
         EvCommandEnable(kCmCombineObjects, &V::CeOff),
         EvCommandEnable(kCmDeleteObjects, &V::CeOff),
         EvCommandEnable(kCmDeleteStartPoint, &V::CeOff),
         EvCommandEnable(kCmDeleteEndPoint, &V::CeOff),
         EvCommandEnable(static_cast<uint32_t>(kCmInterpolateZ), &V::CeInterpolateZ),
         EvCommandEnable(kCmRegisterProfileTyped, &V::CeOn),
         EvCommandEnable(kCmRegisterProfileExisting, &V::CeOn),
         EvCommandEnable(kCmRegisterProfileMatch, &V::CeOn),
         EvCommand(kCmRegisterProfileTyped, &V::CmRegisterProfileTyped),
         EvCommand(kCmRegisterProfileExisting, &V::CmRegisterProfileExisting),
         EvCommand(kCmRegisterProfileMatch, &V::CmRegisterProfileMatch)});
    return &table;
}

// Ties the template to a factory that makes a new view for the run it is given.
void BindArcViewTemplate() {
    BindViewTemplate<FObjectView, FArcView>(ArcViewTemplate(),
                                            [](FGVSDocument& run) { return new FArcView(run); });
}
