#pragma once
// The object view (FObjectView): the base of every graphic view of a run (plan, perspective, skew
// section, roadway profile, barrier and parallel-barrier views). It is a drawing window
// (FTGCADWindow, ftgcdwin.h) and a view of the run document (FGVSView, gvsview.h) at once. It keeps
// which screen entities the user selected and marks them over the drawing, tells the other views
// what was picked (notification 21), follows their object notifications (21 to 27), and carries the
// commands of the View and Edit menus every graphic view shares: selection and deselection,
// "&Show/Hide", zooming, full view, centring on an item, redraw, help, an input dialog on the
// selection, the closing prompt and printing by pages (fobjprint.h).
//
// Selection: a list of screen entities of the bound drawing data, never owning them; everything
// that rebuilds or removes entities (Show/Hide, deletions, modifications) empties it first.
// Marks: each selected entity whose kind the view filter shows draws its mark (a 3-pixel line and
// 1-pixel end squares in RGB(116, 114, 40)) with R2_MASKPEN over the finished drawing; the marks
// are removed with R2_MERGENOTPEN and a redraw of the entity, without a repaint.
//
// Database failures are reported with ReportDbError naming "ui\fobjview" and the line; a
// notification handler still answers true so that the broadcast goes on.
#include <ui/commands.h>
#include <ui/ctrlbar.h>
#include <ui/fobjprint.h>
#include <ui/ftgcdwin.h>
#include <ui/gvsview.h>
#include <ui/plotsheet.h>

#include <uiframe/docview.h>
#include <uiframe/printing.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FPoint;
class QPainter;
class FPolylineObject;
class FScreenEntity;

// Commands of the object view (menu texts in commands.cpp; hints in the program's strings). Zoom
// In 54, Zoom Out 55, the snap tool 215 and the help key 262 are the tool bar's (ctrlbar.h), Print
// Preview 24340 the frame's (commands.h).
inline constexpr uint32_t kCmSetPrintScale = 297;
inline constexpr uint32_t kCmShowHide = 119;
inline constexpr uint32_t kCmRedrawView = 268;
inline constexpr uint32_t kCmCentreByItem = 57;
inline constexpr uint32_t kCmSelectAll = 189;
inline constexpr uint32_t kCmDeselectAll = 200;
inline constexpr uint32_t kCmInsideRectangle = 190;
inline constexpr uint32_t kCmOutsideRectangle = 191;
inline constexpr uint32_t kCmFullView = 214;
inline constexpr uint32_t kCmRecalculateFullView = 312;
// Select and Deselect of one kind: the commands in the order of the kinds they take
// (kSelectKindOrder): roadways, receivers, barriers, building rows, terrain lines, ground zones,
// tree zones, contour zones, DXF objects.
inline constexpr uint32_t kSelectKindCommands[9] = {192, 193, 194, 195, 196, 197, 198, 290, 216};
inline constexpr uint32_t kDeselectKindCommands[9] = {202, 203, 204, 205, 206, 207, 208, 289, 217};
inline constexpr int kSelectKindOrder[9] = {1, 0, 2, 3, 4, 5, 6, 7, 8};
// The Input menu: 65 roadways .. 72 contour zones, with the screen-entity kind of each dialog.
inline constexpr uint32_t kCmFirstInputDialog = 65;
inline constexpr uint32_t kCmLastInputDialog = 72;
inline constexpr int kInputDialogKinds[8] = {1, 0, 2, 3, 4, 5, 6, 7};

inline constexpr int kMsgClosePrompt = 25032;  // "Input Data Has Changed.  Do You Wish To Save It?"
inline constexpr const char* kHelpFile = "rkv.hlp";
// Pixels within which a click finds an entity.
inline constexpr float kPickDistance = 20.0f;
// The marks' pen colour and widths.
inline constexpr uint32_t kMarkColour = 0x00287274;  // RGB(116, 114, 40)
inline constexpr int kMarkLineWidth = 3;
inline constexpr int kMarkSquareWidth = 1;
// A full view of drawing data without width or height shows this many units about its centre.
inline constexpr float kFullViewMinimumSize = 10.0f;

// How the object views reach the dialogs of other parts.
// Runs the print-scale dialog for the run modally (parent: the view's window). Unbound until the
// dialog's part registers it; unbound, command 297 does nothing.
using FPrintScaleDialogRunner = std::function<void(uiframe::TWindow* parent, FGVSDocument* run)>;
void SetPrintScaleDialogRunner(FPrintScaleDialogRunner runner);
// Opens (or brings to the top) the input dialog of a screen-entity kind (0 receivers .. 7
// contour zones) for the run; the dialog, or null when none could be opened. By default the
// input dialog templates' openers (viewtmpl.h; null while a template has no class bound); null
// restores that default.
using FInputDialogOpener = std::function<FGVSView*(FGVSDocument* run, int kind)>;
void SetInputDialogOpener(FInputDialogOpener opener);

class FObjectView : public FTGCADWindow, public FGVSView {
public:
    // A drawing window looking along the direction with the lens, and a view of document (as a
    // rule the run document: GetRunDocument); iconId 1006, shrinkToView 0.
    FObjectView(uiframe::TDocument& document, uiframe::TWindow* parent, double directionX,
                double directionY, double directionZ, double lens);
    // Deletes the page list, then the bases go (the selection is emptied, not deleted).
    ~FObjectView() override;

    // ---- the drawing window's slots ----
    // Rubber band: the entities wholly inside (or, once after 191, wholly outside) the device
    // rectangle join the selection as the drawing data selects them; inside again afterwards.
    void SelectInRectangle(FPoint* cornerA, FPoint* cornerB) override;
    // A click (device point; keys bit 4 Shift): the nearest shown entity within 20 px (by end
    // points with the snap tool down). Without Shift the selection is emptied first; an entity
    // already selected is dropped (Shift toggles, silently), else added and announced (21).
    // → false (the caller draws the marks).
    bool SelectAtPoint(FPoint* devicePoint, unsigned keys) override;
    // A double click: every entity of the object at the point, or, when one of its entities is
    // selected already, none of them. → false.
    bool SelectObjectAtPoint(FPoint* devicePoint, unsigned keys) override;
    void DrawSelectionMarks() override;
    // The drawing data drops an entity from the selection: a selected one loses its mark first.
    void MarkEntitySelection(FScreenEntity* entity) override;
    void SetupWindow() override;
    // While marks are drawn, the entities' immediate drawing shares the marks' painter (the
    // window's surface takes one at a time); otherwise the drawing window's client contexts.
    gdi::HDC GetClientDC() override;
    void ReleaseClientDC(gdi::HDC dc) override;
    // The drawing window's paint; the marks of the selection are drawn on the paint's surface.
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;
    // The drawing window's, then the status bar hides the kinds shown and empties its text.
    void EvKillFocus() override;
    // The drawing window's, then the status bar shows this view's filter and status text.
    void EvSetFocus() override;
    const uiframe::TResponseTable* GetResponseTable() const override;

    // ---- operations the object view adds ----
    virtual void EraseSelectionMarks();
    // Nothing for null or a kind the filter hides.
    virtual void EraseEntityMark(FScreenEntity* entity);
    virtual int GetClosePromptId() const { return kMsgClosePrompt; }
    // The window's answer first; then, when dirty, Yes/No/Cancel: Yes commits, No reverts, Cancel
    // keeps the view open (and closes the help it opened).
    bool CanClose() override;
    uiframe::TWindow* GetWindow() override { return this; }
    // Whether the handle is this view's window (the framework's vnIsWindow).
    virtual bool IsViewWindow(const uiframe::TWindow* window) const { return window == this; }
    bool VnIsDirty() override { return dirty; }
    bool VnRevert(bool clear) override;
    bool VnCommit(bool force) override;
    bool VnSelect(ViewNotificationStruct* record) override;
    bool VnRedraw(ViewNotificationStruct* record) override;
    bool Vn22(ViewNotificationStruct* record) override { return true; }
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override;
    // Notification 27: selects as 21 does, then pans the first selected entity's mid point to the
    // centre of the view and repaints.
    virtual bool SelectAndCentre(ViewNotificationStruct* record);
    const char* GetViewType() const override { return "Object View"; }
    // GetViewName stays pure: the view kind's name.
    // The help context of the view kind.
    virtual int GetHelpContext() const = 0;
    // Stores the index and sets the caption "<view name> : <document name>".
    bool SetDocTitle(const std::string& documentName, int index) override;
    virtual void CmShowHide();
    // Dispatches 27 and vnIsWindow (8), then FGVSView's table.
    bool Notify(int event, intptr_t item) override;

    // ---- commands ----
    void CmSetPrintScale();
    void CmRedraw() { Invalidate(true); }
    void CmZoomOut() { ZoomOut(); }
    void CmZoomIn() { StartZoomWindow(); }
    void CmCentreByItem();
    void CmSelectAll();
    void CmDeselectAll();
    void CmInsideRectangle() { rectangleInside = true; }
    void CmOutsideRectangle() { rectangleInside = false; }
    void CmSelectKind(int kind);
    void CmDeselectKind(int kind);
    // Fits the drawing data's extents (a zero width or height becomes 10 units about its centre)
    // with 5 % margins on every side and repaints.
    virtual void ZoomFullView();
    void CmRecalculateFullView();
    void CmHelp();
    // Command 65 .. 72: opens the input dialog of that kind and shows the first selected object of
    // its kind in it.
    void CmOpenInputDialog(uint32_t command);
    void CeAlways(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }
    // The kind commands: enabled when the view filter shows the kind.
    void CeKind(uiframe::TCommandEnabler& enabler);

    // ---- interfaces ----
    FGVSDocument* GetRunDocument() const { return GetGVSDocument(); }
    // Tells the other views what was picked (21, flag 1), and describes it in statusText: only for
    // an entity with an object and a first point; the whole object with wholeObject.
    void NotifySelection(FScreenEntity* entity, bool wholeObject);
    // text := "<kind name> : <name>::<point number>" (the number only with a point); the kind name
    // from the object's type code (1 "Receiver" .. 14 "Parallel Barrier", else empty).
    static void SelectionStatusText(FPolylineObject* object, FPoint* point, std::string& text);
    // The entities of kind (-1 any) lying wholly inside the client rectangle, shown by the filter.
    void SelectInsideRect(FScreenEntityList* list, int kind);
    // Shows the first selected object of kind in dialog through its handler of 21 (flag 1).
    void ShowSelectionInDialog(FGVSView* dialog, int kind);

    // ---- printing by pages ----
    // Divides the zoom rectangle into pages for the printer's record (after saving the zoom):
    // → the number of pages, 0 when the paper less the margins is too small (the previous pages
    // stay) or the run's preferences cannot be read.
    virtual int LayoutPrintPages(const uiframe::DEVMODE* mode);
    // Draws page (from 1) into dc within rect (logical units of dc mapped onto the window's client
    // area): zoom to the page, the view's paint, the plot sheet. Nothing without drawing data or
    // for a page the layout does not have.
    virtual void PrintPreviewPage(uiframe::TDC& dc, bool erase, uiframe::TRect& rect, int page);
    // Back to the zoom before the layout; the page list goes.
    virtual void EndPrint();
    // The tick spacing of a page between two corners (fobjprint.h), unless it is fixed.
    virtual void ComputePrintScale(FPageLocator& locator, const FPoint& cornerA,
                                   const FPoint& cornerB, int units);
    // What the plot sheet draws for this view kind (FPlotSheetView::Kind).
    virtual int GetPlotSheetKind() const { return FPlotSheetView::kOtherView; }
    // The twist of the view in degrees.
    double GetTwistAngle() const;
    // The plot sheet's view of this view (forwards to the operations above).
    FPlotSheetView& PlotSheetView();

    // ---- state, for the view kinds and tests ----
    const std::string& StatusText() const { return statusText; }
    bool RectangleInside() const { return rectangleInside; }
    bool HelpShown() const { return helpShown; }
    FPageExtentList* Pages() const { return pages.get(); }
    const FPoint& SavedPrintMinimum() const { return *savedPrintMinimum; }
    const FPoint& SavedPrintMaximum() const { return *savedPrintMaximum; }

protected:
    // The first steps of a click: the nearest shown entity within 20 px (by end points with the
    // snap tool down); without Shift the selection loses its marks and empties; the status text
    // empties. → the entity found, or null.
    FScreenEntity* PickAtPoint(FPoint* devicePoint, unsigned keys);
    // Shows statusText in the status bar's information field.
    void ShowStatusText();
    // Empties the selection (entities not deleted).
    void EmptySelection();
    // Selects the entities of the record's object at its point, or all of them with an empty
    // second; → whether any was selected.
    bool SelectRecordEntities(ViewNotificationStruct* record);
    // Loads the record's object (and point), writes statusText and shows it; a database error is
    // reported (false).
    bool DescribeRecord(ViewNotificationStruct* record);
    // Draws (erase false) or removes (erase true) the marks of the entities in list.
    void PaintMarks(FScreenEntityList* list, FScreenEntity* only, bool erase);
    // Reports a database error of this module.
    void ReportError(int status, int line);

    std::string statusText;
    bool helpShown = false;
    std::unique_ptr<FPoint> savedPrintMinimum;
    std::unique_ptr<FPoint> savedPrintMaximum;
    std::unique_ptr<FPageExtentList> pages;
    bool rectangleInside = true;
    // The context of the paint in progress (the marks go there), null outside a paint.
    uiframe::TDC* paintDC = nullptr;
    // Set while a page is drawn for printing: no marks on paper.
    bool printing = false;
    // The painter the marks are drawn with, null when none are being drawn.
    QPainter* markPainter = nullptr;
    std::vector<std::unique_ptr<gdi::DeviceContext>> sharedDCs;

private:
    class PlotSheetAdapter;
    std::unique_ptr<PlotSheetAdapter> plotSheetView;
};
