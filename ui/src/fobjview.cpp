// The object view: selection by click, double click, band and kind, the selection marks, the
// object notifications of the other views, the shared View and Edit commands, help and the
// closing prompt. Printing by pages is in fobjviewprint.cpp.
#include <ui/fobjview.h>

#include <ui/filterdlg.h>
#include <ui/ftgdata.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/format.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/services.h>

#include <gdi/device.h>
#include <gdi/gdi.h>

#include <QPainter>

#include <sstream>

namespace {

// Keeps the user's selection of screen entities and shows it as marks in the window and as text in
// the status bar. Clicks, commands and notifications from other views change the selection, mostly
// by asking drawingData which entities fit; PaintMarks then draws or erases the marks, or a
// repaint brings them up to date. Selections made by click are announced to the other views.
// Objects and points are loaded with Get for a single step, and each successful Get needs its
// Unget on every way out. The view filter decides which kinds can be marked.
constexpr const char* kSource = "ui\\fobjview";

// A static inside a function exists from its first use, whatever order the program's other statics
// are set up in. It starts empty, so callers test it before running it.
FPrintScaleDialogRunner& PrintScaleRunner() {
    static FPrintScaleDialogRunner runner;
    return runner;
}

// The input dialog template of a screen-entity kind; null for kinds without one.
FGVSDocTemplate* DialogTemplateOfKind(int kind) {
    switch (kind) {
    case kEntityReceiver: return &ReceiverDialogTemplate();
    case kEntityRoadway: return &RoadwayDialogTemplate();
    case kEntityBarrier: return &BarrierDialogTemplate();
    case kEntityBuilding: return &BuildingDialogTemplate();
    case kEntityTerrainLine: return &ElevationLineDialogTemplate();
    case kEntityGroundZone: return &GroundZoneDialogTemplate();
    case kEntityTreeZone: return &TreeZoneDialogTemplate();
    case kEntityContourZone: return &ContourZoneDialogTemplate();
    default: return nullptr;
    }
}

// The openers of the Input menu: the open dialog of the kind's template brought to the front,
// else a new one (null while the template has no dialog class bound).
FGVSView* OpenDialogOfKind(FGVSDocument* run, int kind) {
    // Null comes back for a kind without a template, for a missing run, and when the view found or
    // created is no FGVSView.
    FGVSDocTemplate* tpl = DialogTemplateOfKind(kind);
    if (run == nullptr || tpl == nullptr) return nullptr;
    return dynamic_cast<FGVSView*>(FindOrCreateView(run, *tpl, tpl->GetDescription().c_str()));
}

FInputDialogOpener& InputDialogOpener() {
    static FInputDialogOpener opener = OpenDialogOfKind;
    return opener;
}

// The text of an object's GetInfo (its name).
std::string InfoText(const OdObject& object) {
    OdString text;
    object.GetInfo(&text);
    std::ostringstream out;
    FormatOdString(out, text);
    return out.str();
}

// The name of a kind of object in the status text, by object type code.
const char* KindName(int typeCode) {
    // The type code is the index. Code 0 has no name, and the range test below rejects anything
    // outside 1 to 14 before the array is read.
    static const char* const names[] = {"",
                                        "Receiver",
                                        "Roadway",
                                        "Barrier",
                                        "Building Row",
                                        "Terrain Line",
                                        "Ground Zone",
                                        "Tree Zone",
                                        "Image Roadway",
                                        "Contour Zone",
                                        "DXF Object",
                                        "Analysis Location",
                                        "Parallel Roadway",
                                        "Cross Section",
                                        "Parallel Barrier"};
    if (typeCode < 1 || typeCode > 14) return "";
    return names[typeCode];
}

// The two tests passed to the selection's FirstThat: this one looks for the same entity, while
// EntitySameObject accepts any entity that belongs to the same object.
bool EntityEquals(FScreenEntity* entity, FScreenEntity* other) {
    return entity->IsSameAs(*other);
}

bool EntitySameObject(FScreenEntity* entity, FScreenEntity* other) {
    return entity->IsSameObject(*other);
}

// The object of a record, loaded for one step; null (and *status set) when it cannot be.
FPolylineObject* LoadRecordObject(OdOnDemand& reference, int* status) {
    OdObject* object = nullptr;
    *status = reference.Get(object);
    // A failed Get has loaded nothing, so neither this function nor the caller may release the
    // reference.
    if (*status != 0) return nullptr;
    auto* polyline = dynamic_cast<FPolylineObject*>(object);
    // An object of another type is released here and reported as null with status 0. Callers
    // therefore release only when the result is not null.
    if (polyline == nullptr) {
        reference.Unget(object);
        *status = 0;
    }
    return polyline;
}

}  // namespace

void SetPrintScaleDialogRunner(FPrintScaleDialogRunner runner) {
    PrintScaleRunner() = std::move(runner);
}

void SetInputDialogOpener(FInputDialogOpener opener) {
    // An empty opener brings back the default one; it does not switch the command off.
    InputDialogOpener() = opener ? std::move(opener) : FInputDialogOpener(OpenDialogOfKind);
}

// ---- the plot sheet's view of an object view ----------------------------------------------------

class FObjectView::PlotSheetAdapter : public FPlotSheetView {
public:
    // Forwards the plot sheet's questions to the view. The view owns this adapter through
    // plotSheetView, so the reference held here does not outlive the view.
    explicit PlotSheetAdapter(FObjectView& view) : view(view) {}
    void ComputePrintScale(FPageLocator& locator, const FPoint& lowerLeft,
                           const FPoint& upperRight, int units) override {
        view.ComputePrintScale(locator, lowerLeft, upperRight, units);
    }
    std::string GetViewName() const override {
        const char* name = view.GetViewName();
        return name != nullptr ? name : "";
    }
    int GetPlotSheetKind() const override { return view.GetPlotSheetKind(); }
    double GetTwistAngle() const override { return view.GetTwistAngle(); }

private:
    FObjectView& view;
};

FPlotSheetView& FObjectView::PlotSheetView() { return *plotSheetView; }

// ---- construction -------------------------------------------------------------------------------

FObjectView::FObjectView(uiframe::TDocument& document, uiframe::TWindow* parent, double directionX,
                         double directionY, double directionZ, double lens)
    : FTGCADWindow(parent, directionX, directionY, directionZ, lens),
      FGVSView(document),
      savedPrintMinimum(std::make_unique<FPoint>(0.0f, 0.0f, 0.0f, 0)),
      savedPrintMaximum(std::make_unique<FPoint>(0.0f, 0.0f, 0.0f, 0)),
      plotSheetView(std::make_unique<PlotSheetAdapter>(*this)) {
    iconId = kGraphicViewIconId;
    shrinkToView = 0;
}

// Drops the page list first, while the other members and the base classes are still whole.
FObjectView::~FObjectView() { pages.reset(); }

void FObjectView::SetupWindow() { FTGCADWindow::SetupWindow(); }

// line is the caller's __LINE__; together with kSource it tells where the database call failed.
void FObjectView::ReportError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kSource, line);
}

// statusText is kept even when there is no status bar, and EvSetFocus shows it again when the view
// gets the focus back.
void FObjectView::ShowStatusText() {
    if (theStatusBar != nullptr) theStatusBar->SetInfoText(statusText);
}

// Changes the list alone. Marks already on the screen stay there unless they are erased before
// this call or the window is repainted after it.
void FObjectView::EmptySelection() {
    if (selection) selection->Flush();
}

// ---- marks --------------------------------------------------------------------------------------

void FObjectView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    // The marks of this paint go onto the paint's own surface: a client context opened inside a
    // paint would paint the window again.
    paintDC = &dc;
    FTGCADWindow::Paint(dc, erase, rect);
    // Cleared at once, because the context belongs to this paint; marks drawn later open a client
    // context of their own.
    paintDC = nullptr;
}

// Marks the single entity only if one is given, otherwise the whole list. Nothing is drawn while
// printing or before the view is bound.
void FObjectView::PaintMarks(FScreenEntityList* list, FScreenEntity* only, bool erase) {
    if (printing || !IsBound()) return;
    if (only == nullptr && (list == nullptr || list->IsEmpty())) return;
    // One painter on the window's surface serves both pens and the redraw of erased entities:
    // the paint's own, or that of one client context (a surface takes one painter at a time).
    std::unique_ptr<uiframe::TClientDC> client;
    QPainter* painter = nullptr;
    if (paintDC != nullptr) {
        auto* painterDC = dynamic_cast<gdi::PainterDevice*>(paintDC);
        painter = painterDC != nullptr ? painterDC->painter() : nullptr;
    } else if (IsWindow()) {
        // client is declared outside this branch so that the context, and with it the painter,
        // lasts until the function returns.
        client = std::make_unique<uiframe::TClientDC>(*this);
        painter = client->isActive() ? client->painter() : nullptr;
    }
    if (painter == nullptr) return;
    // Two devices share one painter, each with its own pen, so that an entity can draw its lines
    // and its squares in one call without changing pens.
    auto lineDC = std::make_unique<gdi::PainterDevice>(painter);
    auto squareDC = std::make_unique<gdi::PainterDevice>(painter);
    // While markPainter is set, GetClientDC hands out devices on this painter to entities that
    // redraw themselves. The former value is put back at the end, so nested calls work.
    QPainter* outerPainter = markPainter;
    markPainter = painter;
    const gdi::COLORREF colour = kMarkColour;
    // Stops the build if the constant in the header and this colour ever part.
    static_assert(kMarkColour == gdi::RGB(116, 114, 40));
    gdi::HPEN thick = gdi::CreatePen(gdi::PS_SOLID, kMarkLineWidth, colour);
    gdi::HPEN thin = gdi::CreatePen(gdi::PS_SOLID, kMarkSquareWidth, colour);
    gdi::HGDIOBJ oldThick = gdi::SelectObject(lineDC.get(), thick);
    gdi::HGDIOBJ oldThin = gdi::SelectObject(squareDC.get(), thin);
    // The two modes undo each other on a white ground. For the red value 116, drawing leaves 255
    // AND 116 = 116, and erasing gives 116 OR 139 = 255, white again. Where the ground was not
    // white, erasing does not bring back the old colour, which is why erased entities may have to
    // be redrawn.
    const int rop = erase ? gdi::R2_MERGENOTPEN : gdi::R2_MASKPEN;
    const int oldLineRop = gdi::SetROP2(lineDC.get(), rop);
    const int oldSquareRop = gdi::SetROP2(squareDC.get(), rop);
    auto mark = [&](FScreenEntity* entity) {
        // Entities of a kind the filter hides are not on the screen, so they get no mark and need
        // no erasing.
        if (entity == nullptr || !FilterShowsKind(viewFilter, entity->GetEntityType())) return;
        if (erase)
            entity->EraseSelection(this, lineDC.get(), squareDC.get());
        else
            entity->DrawSelection(this, lineDC.get(), squareDC.get());
    };
    if (only != nullptr) {
        mark(only);
    } else {
        for (FScreenEntity* entity : *list) mark(entity);
    }
    // The old modes and pens go back first: a pen must not be deleted while it is selected into a
    // device.
    gdi::SetROP2(lineDC.get(), oldLineRop);
    gdi::SetROP2(squareDC.get(), oldSquareRop);
    gdi::SelectObject(lineDC.get(), oldThick);
    gdi::SelectObject(squareDC.get(), oldThin);
    gdi::DeleteObject(thick);
    gdi::DeleteObject(thin);
    markPainter = outerPainter;
}

// During PaintMarks a second painter on the same surface is not possible, so callers get a new
// device on the current one. It stays in sharedDCs until ReleaseClientDC is called with it.
gdi::HDC FObjectView::GetClientDC() {
    if (markPainter == nullptr) return FTGCADWindow::GetClientDC();
    sharedDCs.push_back(std::make_unique<gdi::PainterDevice>(markPainter));
    return sharedDCs.back().get();
}

// Devices made by GetClientDC above are destroyed here and must not reach the base class, which
// did not create them.
void FObjectView::ReleaseClientDC(gdi::HDC dc) {
    for (auto it = sharedDCs.begin(); it != sharedDCs.end(); ++it) {
        if (it->get() == dc) {
            sharedDCs.erase(it);
            return;
        }
    }
    FTGCADWindow::ReleaseClientDC(dc);
}

void FObjectView::DrawSelectionMarks() { PaintMarks(selection.get(), nullptr, false); }

void FObjectView::EraseSelectionMarks() { PaintMarks(selection.get(), nullptr, true); }

void FObjectView::EraseEntityMark(FScreenEntity* entity) {
    if (entity == nullptr) return;
    PaintMarks(nullptr, entity, true);
}

// Entities outside the selection are left alone: they carry no mark, and erasing one would change
// pixels that no mark had touched.
void FObjectView::MarkEntitySelection(FScreenEntity* entity) {
    // The drawing data drops the entities of an object from the selection: the selected ones lose
    // their marks first.
    if (entity != nullptr && selection->Contains(entity)) EraseEntityMark(entity);
}

// ---- selection ----------------------------------------------------------------------------------

void FObjectView::SelectInRectangle(FPoint* cornerA, FPoint* cornerB) {
    if (drawingData != nullptr)
        drawingData->SelectEntitiesInRect(this, selection.get(), cornerA, cornerB, &viewFilter,
                                          rectangleInside, -1);
    // Back to the inside mode after each rectangle, so the outside mode lasts for one selection.
    rectangleInside = true;
}

// The search common to both kinds of click. Without Shift the old selection is erased and emptied,
// even if nothing was hit, so a click on empty ground deselects. The status text is only cleared
// here; the callers show it once they know the outcome.
FScreenEntity* FObjectView::PickAtPoint(FPoint* devicePoint, unsigned keys) {
    const bool snap = theControlBar != nullptr && theControlBar->IsSnapOn();
    FScreenEntity* found =
        drawingData != nullptr
            ? drawingData->FindNearestEntity(this, devicePoint, &viewFilter, kPickDistance, snap,
                                             -1)
            : nullptr;
    if (!selection->IsEmpty() && (keys & uiframe::MK_SHIFT) == 0) {
        // The marks are found through the list, so they have to be erased before it is emptied.
        EraseSelectionMarks();
        EmptySelection();
    }
    statusText.clear();
    return found;
}

// Toggles one entity. PickAtPoint has emptied the selection unless Shift is down, so the branch
// that finds the entity already selected is the Shift click that takes it out again; its mark is
// erased before it is detached.
bool FObjectView::SelectAtPoint(FPoint* devicePoint, unsigned keys) {
    FScreenEntity* found = PickAtPoint(devicePoint, keys);
    if (found != nullptr) {
        if (FScreenEntity* same = selection->FirstThat(EntityEquals, found); same != nullptr) {
            EraseEntityMark(same);
            selection->Detach(same);
        } else {
            selection->Add(found);
            NotifySelection(found, false);
        }
    }
    ShowStatusText();
    return false;
}

// Toggles all entities of the object that was hit. One selected entity of that object is enough to
// count the object as selected, and then all its entities are dropped.
bool FObjectView::SelectObjectAtPoint(FPoint* devicePoint, unsigned keys) {
    FScreenEntity* found = PickAtPoint(devicePoint, keys);
    if (found != nullptr && found->GetObject() != nullptr && found->GetObject()->IsValid()) {
        if (selection->FirstThat(EntitySameObject, found) == nullptr) {
            drawingData->FindEntitiesOfObject(selection.get(), *found->GetObject());
            NotifySelection(found, true);
        } else {
            // The view goes along so that the drawing data can have the marks erased through
            // MarkEntitySelection before the entities leave the list.
            drawingData->DeselectEntitiesOfObject(this, selection.get(), *found->GetObject());
        }
    }
    ShowStatusText();
    return false;
}

// Loads the entity's object, and its first point unless the whole object is meant, sets the status
// text and tells the other views. A null point in the announcement stands for the whole object. An
// entity without an object or first point reference is not announced.
void FObjectView::NotifySelection(FScreenEntity* entity, bool wholeObject) {
    if (entity == nullptr || entity->GetObject() == nullptr || entity->GetFirstPoint() == nullptr)
        return;
    FPolylineObject* object = nullptr;
    if (int status = entity->GetObject()->Get(object); status != 0 || object == nullptr) {
        ReportError(status, __LINE__);
        return;
    }
    FPoint* point = nullptr;
    if (!wholeObject) {
        if (entity->GetFirstPoint()->Get(point) != 0 || point == nullptr) {
            // A point that cannot be loaded ends the announcement silently.
            entity->GetObject()->Unget(object);
            return;
        }
    }
    SelectionStatusText(object, point, statusText);
    // The last argument leaves this view out, since its selection is already made; CmCentreByItem
    // passes true to be notified as well.
    NotifyObjectChange(this, object, point, static_cast<int16_t>(vnSelect), 1, false);
    if (point != nullptr) entity->GetFirstPoint()->Unget(point);
    entity->GetObject()->Unget(object);
}

// A receiver named R1 with point number 3 gives "Receiver : R1::3"; without a point the text ends
// after the colons. A null object gives an empty text.
void FObjectView::SelectionStatusText(FPolylineObject* object, FPoint* point, std::string& text) {
    text.clear();
    if (object == nullptr) return;
    text = std::string(KindName(static_cast<int>(object->GetObjectType()))) + " : " +
           InfoText(*object) + "::";
    if (point != nullptr) text += std::to_string(static_cast<int16_t>(point->theNumber));
}

// Takes the client area as the selection rectangle, in device coordinates and with the corners put
// in order. Entities outside the window are therefore not selected, however large the drawing is.
void FObjectView::SelectInsideRect(FScreenEntityList* list, int kind) {
    if (drawingData == nullptr) return;
    const uiframe::TRect client = GetClientRect();
    FPoint low(static_cast<float>(std::min(client.left, client.right)),
               static_cast<float>(std::min(client.top, client.bottom)), 0.0f, 0);
    FPoint high(static_cast<float>(std::max(client.left, client.right)),
                static_cast<float>(std::max(client.top, client.bottom)), 0.0f, 0);
    drawingData->SelectEntitiesInRect(this, list, &low, &high, &viewFilter, true, kind);
}

// Adds what lies inside the window to the present selection; -1 stands for no particular kind.
void FObjectView::CmSelectAll() {
    SelectInsideRect(selection.get(), -1);
    rectangleInside = true;
    Invalidate(true);
}

// No mark is erased one by one: the whole window is repainted from an empty selection.
void FObjectView::CmDeselectAll() {
    FTGData::ClearList(selection.get());
    Invalidate(true);
}

// The filter is not passed on here; CeKind keeps the command disabled for kinds that the filter
// hides.
void FObjectView::CmSelectKind(int kind) {
    if (drawingData != nullptr) drawingData->SelectEntitiesOfType(selection.get(), kind);
    Invalidate(true);
}

void FObjectView::CmDeselectKind(int kind) {
    if (drawingData != nullptr) drawingData->DeselectEntitiesOfType(selection.get(), kind);
    Invalidate(true);
}

void FObjectView::CeKind(uiframe::TCommandEnabler& enabler) {
    const uint32_t id = enabler.GetId();
    // The two command tables and kSelectKindOrder run in parallel: position i stands for the same
    // kind in all three, and the response table below relies on that too.
    for (int i = 0; i < 9; ++i) {
        if (id == kSelectKindCommands[i] || id == kDeselectKindCommands[i]) {
            enabler.Enable(FilterShowsKind(viewFilter, kSelectKindOrder[i]));
            return;
        }
    }
    enabler.Enable(false);
}

// ---- notifications ------------------------------------------------------------------------------

bool FObjectView::SelectRecordEntities(ViewNotificationStruct* record) {
    if (drawingData == nullptr || record == nullptr) return false;
    // A valid second reference names a point and narrows the search to the entity at it; otherwise
    // all entities of the object are added.
    if (record->second.IsValid())
        drawingData->FindEntityOfObjectAndPoint(selection.get(), record->object, record->second);
    else
        drawingData->FindEntitiesOfObject(selection.get(), record->object);
    // The result says that the selection holds something, not that this call added to it. VnSelect
    // and VnObjectModified empty the selection first, which makes it mean that the record was
    // found.
    return !selection->IsEmpty();
}

// Builds and shows the status text for a record. It returns false, after reporting the error, if
// the object or the point cannot be loaded, and the callers then neither draw marks nor repaint.
bool FObjectView::DescribeRecord(ViewNotificationStruct* record) {
    int status = 0;
    FPolylineObject* object = LoadRecordObject(record->object, &status);
    if (status != 0) {
        ReportError(status, __LINE__);
        return false;
    }
    FPoint* point = nullptr;
    if (record->second.IsValid()) {
        OdObject* loaded = nullptr;
        status = record->second.Get(loaded);
        if (status != 0) {
            // The object is already loaded at this point and has to be released before the early
            // return.
            if (object != nullptr) record->object.Unget(object);
            ReportError(status, __LINE__);
            return false;
        }
        point = dynamic_cast<FPoint*>(loaded);
        // Something other than a point is released at once, because the release at the end covers
        // only a point that is not null.
        if (point == nullptr) record->second.Unget(loaded);
    }
    SelectionStatusText(object, point, statusText);
    ShowStatusText();
    if (point != nullptr) record->second.Unget(point);
    if (object != nullptr) record->object.Unget(object);
    return true;
}

// Replaces the selection by the record's entities. A record of a hidden kind changes nothing, so
// the earlier selection stays.
bool FObjectView::VnSelect(ViewNotificationStruct* record) {
    if (record == nullptr || !FilterShowsKind(viewFilter, record->kind)) return true;
    EraseSelectionMarks();
    EmptySelection();
    if (SelectRecordEntities(record) && DescribeRecord(record)) DrawSelectionMarks();
    return true;
}

// Adds the new object's entities to the selection without emptying it. With a flag of 0 the record
// is ignored.
bool FObjectView::VnObjectAdded(ViewNotificationStruct* record) {
    if (record == nullptr || record->flag == 0) return true;
    if (!FilterShowsKind(viewFilter, record->kind)) {
        ShowStatusText();
        return true;
    }
    if (drawingData != nullptr) drawingData->FindEntitiesOfObject(selection.get(), record->object);
    if (DescribeRecord(record)) Invalidate(true);
    return true;
}

// The selection is emptied before the record is looked at, since it may hold entities of the
// object that has gone.
bool FObjectView::VnObjectDeleted(ViewNotificationStruct* record) {
    statusText.clear();
    EmptySelection();
    if (record != nullptr && record->flag == 1 && FilterShowsKind(viewFilter, record->kind)) {
        ShowStatusText();
        Invalidate(true);
    }
    return true;
}

// The old selection is dropped first and the object's entities are looked up anew in the drawing
// data. With flag 0 or a hidden kind the selection stays empty.
bool FObjectView::VnObjectModified(ViewNotificationStruct* record) {
    statusText.clear();
    EmptySelection();
    if (record == nullptr || record->flag == 0) return true;
    if (!FilterShowsKind(viewFilter, record->kind)) {
        ShowStatusText();
        return true;
    }
    if (SelectRecordEntities(record) && DescribeRecord(record)) Invalidate(true);
    return true;
}

bool FObjectView::VnRedraw(ViewNotificationStruct*) {
    statusText.clear();
    ShowStatusText();
    Invalidate(true);
    return true;
}

// If VnSelect finds nothing to select, the view does not move. Note that a hidden kind leaves the
// earlier selection in place, and the view then centres on that.
bool FObjectView::SelectAndCentre(ViewNotificationStruct* record) {
    VnSelect(record);
    if (selection->IsEmpty()) return true;
    float x = 0.0f, y = 0.0f;
    selection->Front()->GetMidPoint(this, x, y);
    const FPoint middle(x, y, 0.0f, 0);
    const FPoint centre(0.5f * (extentsMinimum->GetX() + extentsMaximum->GetX()),
                        0.5f * (extentsMinimum->GetY() + extentsMaximum->GetY()), 0.0f, 0);
    // Works like dragging the item to the middle of the view: with x extents from 0 to 100 and the
    // item at 80, the drag goes from 80 to 50. The first selected entity sets the target.
    PanByDrag(&middle, &centre);
    Invalidate(true);
    return true;
}

// VnRevert and VnCommit clear the dirty mark and do nothing else here; the argument plays no part.
bool FObjectView::VnRevert(bool) {
    SetDirty(false);
    return true;
}

bool FObjectView::VnCommit(bool) {
    SetDirty(false);
    return true;
}

// The event decides what item points to, a notification record for vnCentre and a window for
// vnIsWindow, so the event must be tested before the cast. Other events go on to FGVSView.
bool FObjectView::Notify(int event, intptr_t item) {
    if (event == vnCentre) return SelectAndCentre(reinterpret_cast<ViewNotificationStruct*>(item));
    if (event == uiframe::vnIsWindow)
        return IsViewWindow(reinterpret_cast<const uiframe::TWindow*>(item));
    return FGVSView::Notify(event, item);
}

// ---- commands -----------------------------------------------------------------------------------

void FObjectView::CmCentreByItem() {
    if (selection->IsEmpty()) return;
    FScreenEntity* entity = selection->Front();
    FPoint* point = nullptr;
    // The point is optional: without a valid first point the notification carries the object
    // alone.
    if (entity->GetFirstPoint() != nullptr && entity->GetFirstPoint()->IsValid()) {
        if (int status = entity->GetFirstPoint()->Get(point); status != 0) {
            ReportError(status, __LINE__);
            return;
        }
    }
    FPolylineObject* object = nullptr;
    if (entity->GetObject() != nullptr) {
        if (int status = entity->GetObject()->Get(object); status != 0) {
            // The point was loaded before the object failed, so it is released here.
            if (point != nullptr) entity->GetFirstPoint()->Unget(point);
            ReportError(status, __LINE__);
            return;
        }
    }
    // Every graphic view, this one too, selects the item and centres on it.
    NotifyObjectChange(this, object, point, static_cast<int16_t>(vnCentre), 1, true);
    if (point != nullptr) entity->GetFirstPoint()->Unget(point);
    if (object != nullptr) entity->GetObject()->Unget(object);
}

void FObjectView::CmShowHide() {
    // The dialog edits a copy, so Cancel leaves the view's filter as it was. availableFilter is
    // passed as the set of kinds the user may choose from.
    FViewFilter working = viewFilter;
    FFilterDialog dialog(this, &working, &availableFilter);
    if (dialog.Execute() != uiframe::IDOK) return;
    viewFilter = working;
    if (theStatusBar != nullptr) theStatusBar->ShowFilter(viewFilter);
    // The layer table has to follow the new filter before the repaint requested below.
    if (drawingData != nullptr) drawingData->BuildLayerTable(&viewFilter, this, 1);
    // The selection may hold entities of kinds that have just been hidden.
    EmptySelection();
    Invalidate(true);
}

// Zooms to the extents stored in the drawing data with a 5 % margin on each side. Without drawing
// data or extents the view stays as it is.
void FObjectView::ZoomFullView() {
    if (drawingData == nullptr || drawingData->ExtentsMinimum() == nullptr) return;
    // Copies, so that widening and margins do not alter the drawing's own extents.
    FPoint minimum(*drawingData->ExtentsMinimum());
    FPoint maximum(*drawingData->ExtentsMaximum());
    // A drawing without width or height (the single point of a new run's first receiver) is shown
    // 10 units wide or high about its centre: the 3-unit fallback, with its 5 % margins, made a
    // rectangle the zoom refuses.
    auto widen = [](FCoordinate& low, FCoordinate& high) {
        if (std::fabs(high.Value() - low.Value()) != 0.0f) return;
        const float centre = 0.5f * (low.Value() + high.Value());
        low = centre - 0.5f * kFullViewMinimumSize;
        high = centre + 0.5f * kFullViewMinimumSize;
    };
    widen(minimum.X(), maximum.X());
    widen(minimum.Y(), maximum.Y());
    // The spans are taken before either corner moves, which keeps the margins equal on both sides.
    // A single point at x = 100 has been widened to 95 to 105, so dx is 10 and the zoom runs from
    // 94.5 to 105.5.
    const float dx = std::fabs(maximum.GetX() - minimum.GetX());
    const float dy = std::fabs(maximum.GetY() - minimum.GetY());
    const float dz = std::fabs(maximum.GetZ() - minimum.GetZ());
    minimum.X() = minimum.GetX() - 0.05f * dx;
    minimum.Y() = minimum.GetY() - 0.05f * dy;
    minimum.Z() = minimum.GetZ() - 0.05f * dz;
    maximum.X() = maximum.GetX() + 0.05f * dx;
    maximum.Y() = maximum.GetY() + 0.05f * dy;
    maximum.Z() = maximum.GetZ() + 0.05f * dz;
    ZoomToWindow(&minimum, &maximum);
    Invalidate(true);
}

// Has the extents computed anew before zooming; the plain full view uses them as they are stored.
void FObjectView::CmRecalculateFullView() {
    if (drawingData != nullptr) drawingData->RecomputeExtents();
    ZoomFullView();
}

void FObjectView::CmHelp() {
    helpShown = uiframe::TWindow::WinHelp(kHelpFile, uiframe::HELP_CONTEXT,
                                          static_cast<uintptr_t>(GetHelpContext()));
}

void FObjectView::CmSetPrintScale() {
    // Until a runner has been set with SetPrintScaleDialogRunner, the command does nothing.
    if (PrintScaleRunner()) PrintScaleRunner()(this, GetRunDocument());
}

// The range test comes first because the command number, less the first one, is the index into
// kInputDialogKinds. The opener may return null, which ShowSelectionInDialog accepts.
void FObjectView::CmOpenInputDialog(uint32_t command) {
    if (command < kCmFirstInputDialog || command > kCmLastInputDialog) return;
    const int kind = kInputDialogKinds[command - kCmFirstInputDialog];
    if (!InputDialogOpener()) return;
    FGVSView* dialog = InputDialogOpener()(GetRunDocument(), kind);
    ShowSelectionInDialog(dialog, kind);
}

// Hands the first selected entity of the kind to the dialog as a vnSelect notification. Entities
// of other kinds are skipped, but if the first match has no valid object the search ends there.
void FObjectView::ShowSelectionInDialog(FGVSView* dialog, int kind) {
    if (dialog == nullptr || selection->IsEmpty()) return;
    for (FScreenEntity* entity : *selection) {
        if (entity->GetEntityType() != kind) continue;
        if (entity->GetObject() == nullptr || !entity->GetObject()->IsValid()) return;
        ViewNotificationStruct record;
        record.kind = entity->GetEntityType();
        record.object = *entity->GetObject();
        record.flag = 1;
        // Goes straight to this dialog and not to the other views. The record is a local variable,
        // so its address is good only during the call.
        dialog->Notify(vnSelect, reinterpret_cast<intptr_t>(&record));
        return;
    }
}

// ---- window -------------------------------------------------------------------------------------

void FObjectView::EvKillFocus() {
    FTGCADWindow::EvKillFocus();
    // The status bar serves whichever view has the focus, so a view clears its entries on leaving
    // and EvSetFocus puts its own back.
    if (theStatusBar != nullptr) {
        theStatusBar->HideObjectsShown();
        theStatusBar->SetInfoText(std::string());
    }
}

void FObjectView::EvSetFocus() {
    FTGCADWindow::EvSetFocus();
    if (theStatusBar != nullptr) {
        theStatusBar->ShowFilter(viewFilter);
        theStatusBar->SetInfoText(statusText);
    }
}

bool FObjectView::SetDocTitle(const std::string& documentName, int index) {
    // ComposeDocTitle is given just the name, so the index is stored before it is called.
    titleIndex = static_cast<int16_t>(index);
    return uiframe::TWindow::SetDocTitle(ComposeDocTitle(documentName), index);
}

// A refusal by the base class comes first, and a view without changes closes unasked. Yes commits
// and No reverts, and both return true, so the window closes; any other answer keeps it open.
bool FObjectView::CanClose() {
    if (!uiframe::TWindow::CanClose()) return false;
    if (!VnIsDirty()) return true;
    const char* text = FStringTable::Program().Find(GetClosePromptId());
    const char* name = GetViewName();
    // The names are shown as they stand, never used as a format.
    const std::string caption =
        std::string(name != nullptr ? name : "") + ":" + GetDocument().GetTitle();
    const int answer = AskUser(AsFWindow(this), text != nullptr ? text : "", caption,
                               OdMB_YESNOCANCEL | OdMB_ICONQUESTION);
    if (answer == kAnswerYes) return VnCommit(false);
    if (answer == kAnswerNo) return VnRevert(false);
    if (helpShown) uiframe::TWindow::WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
    return false;
}

namespace {

// Handlers of the kind commands, one per table position.
template <int I>
void SelectKindAt(FObjectView* view) {
    // A response handler gets the view but not the command number, so the table position is fixed
    // at compile time, with one function for each position.
    view->CmSelectKind(kSelectKindOrder[I]);
}
template <int I>
void DeselectKindAt(FObjectView* view) {
    view->CmDeselectKind(kSelectKindOrder[I]);
}

// Wraps a function of the view as a response entry. The function is captured by copy because the
// entry lives on in a static table, and a handler that is not an FObjectView is ignored.
uiframe::TResponseEntry Command(uint32_t id, std::function<void(FObjectView*)> run) {
    return {id, 0,
            [run](uiframe::TEventHandler* handler) {
                if (auto* view = dynamic_cast<FObjectView*>(handler)) run(view);
            },
            nullptr};
}

}  // namespace

const uiframe::TResponseTable* FObjectView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    // Built at the first call and shared by all object views, with the table of FTGCADWindow
    // passed in as the one it extends. Print preview and snap have an enabler here but no command
    // entry. The kind commands are listed by position, so each index must match its SelectKindAt
    // or DeselectKindAt argument.
    static const uiframe::TResponseTable table(
        FTGCADWindow::GetResponseTable(),
        {EvCommandEnable(rkvcmd::CM_FILEPRINTPREVIEW, &FObjectView::CeAlways),
         EvCommand(kCmSetPrintScale, &FObjectView::CmSetPrintScale),
         EvCommandEnable(kCmSetPrintScale, &FObjectView::CeAlways),
         EvCommand(kCmShowHide, &FObjectView::CmShowHide),
         EvCommandEnable(kCmShowHide, &FObjectView::CeAlways),
         EvCommand(kCmRedrawView, &FObjectView::CmRedraw),
         EvCommandEnable(kCmRedrawView, &FObjectView::CeAlways),
         EvCommand(static_cast<uint32_t>(kCmZoomOut), &FObjectView::CmZoomOut),
         EvCommandEnable(static_cast<uint32_t>(kCmZoomOut), &FObjectView::CeAlways),
         EvCommand(static_cast<uint32_t>(kCmZoomIn), &FObjectView::CmZoomIn),
         EvCommandEnable(static_cast<uint32_t>(kCmZoomIn), &FObjectView::CeAlways),
         EvCommand(kCmCentreByItem, &FObjectView::CmCentreByItem),
         EvCommandEnable(kCmCentreByItem, &FObjectView::CeAlways),
         EvCommandEnable(static_cast<uint32_t>(kCmSnap), &FObjectView::CeAlways),
         EvCommand(kCmSelectAll, &FObjectView::CmSelectAll),
         EvCommandEnable(kCmSelectAll, &FObjectView::CeAlways),
         EvCommand(kCmDeselectAll, &FObjectView::CmDeselectAll),
         EvCommandEnable(kCmDeselectAll, &FObjectView::CeAlways),
         EvCommand(kCmInsideRectangle, &FObjectView::CmInsideRectangle),
         EvCommandEnable(kCmInsideRectangle, &FObjectView::CeAlways),
         EvCommand(kCmOutsideRectangle, &FObjectView::CmOutsideRectangle),
         EvCommandEnable(kCmOutsideRectangle, &FObjectView::CeAlways),
         Command(kSelectKindCommands[0], SelectKindAt<0>),
         Command(kSelectKindCommands[1], SelectKindAt<1>),
         Command(kSelectKindCommands[2], SelectKindAt<2>),
         Command(kSelectKindCommands[3], SelectKindAt<3>),
         Command(kSelectKindCommands[4], SelectKindAt<4>),
         Command(kSelectKindCommands[5], SelectKindAt<5>),
         Command(kSelectKindCommands[6], SelectKindAt<6>),
         Command(kSelectKindCommands[7], SelectKindAt<7>),
         Command(kSelectKindCommands[8], SelectKindAt<8>),
         Command(kDeselectKindCommands[0], DeselectKindAt<0>),
         Command(kDeselectKindCommands[1], DeselectKindAt<1>),
         Command(kDeselectKindCommands[2], DeselectKindAt<2>),
         Command(kDeselectKindCommands[3], DeselectKindAt<3>),
         Command(kDeselectKindCommands[4], DeselectKindAt<4>),
         Command(kDeselectKindCommands[5], DeselectKindAt<5>),
         Command(kDeselectKindCommands[6], DeselectKindAt<6>),
         Command(kDeselectKindCommands[7], DeselectKindAt<7>),
         Command(kDeselectKindCommands[8], DeselectKindAt<8>),
         EvCommandEnable(kSelectKindCommands[0], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[1], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[2], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[3], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[4], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[5], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[6], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[7], &FObjectView::CeKind),
         EvCommandEnable(kSelectKindCommands[8], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[0], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[1], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[2], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[3], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[4], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[5], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[6], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[7], &FObjectView::CeKind),
         EvCommandEnable(kDeselectKindCommands[8], &FObjectView::CeKind),
         EvCommand(kCmFullView, &FObjectView::ZoomFullView),
         EvCommandEnable(kCmFullView, &FObjectView::CeAlways),
         EvCommand(kCmRecalculateFullView, &FObjectView::CmRecalculateFullView),
         EvCommandEnable(kCmRecalculateFullView, &FObjectView::CeAlways),
         EvCommand(static_cast<uint32_t>(kCmHelpTopic), &FObjectView::CmHelp),
         Command(65, [](FObjectView* v) { v->CmOpenInputDialog(65); }),
         Command(66, [](FObjectView* v) { v->CmOpenInputDialog(66); }),
         Command(67, [](FObjectView* v) { v->CmOpenInputDialog(67); }),
         Command(68, [](FObjectView* v) { v->CmOpenInputDialog(68); }),
         Command(69, [](FObjectView* v) { v->CmOpenInputDialog(69); }),
         Command(70, [](FObjectView* v) { v->CmOpenInputDialog(70); }),
         Command(71, [](FObjectView* v) { v->CmOpenInputDialog(71); }),
         Command(72, [](FObjectView* v) { v->CmOpenInputDialog(72); })});
    return &table;
}
