// The skew-section view: its section (crossings, end points, the cut line in the run's drawing),
// the rebuild after a revert, panning without selection, and the line object's name.
#include <ui/skewview.h>

#include <ui/ftgdatas.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>

#include <scrnenty/skewenty.h>
#include <scrnenty/skewsect.h>

#include <string>

// ---- the line object ---------------------------------------------------------------------------

void FSkewViewLine::GetName(OdString& text) const {
    // These defaults remain when the object has no view, which leaves an empty title and the
    // number 0. With a view titled "Run1" and index 2 the name is kSkewViewName followed by " :
    // Run1 : 2".
    std::string title;
    int number = 0;
    if (view != nullptr) {
        title = view->GetDocument().GetTitle();
        number = view->GetTitleIndex();
    }
    // The names are copied as they stand, never used as a format.
    const std::string name = std::string(kSkewViewName) + " : " + title + " : " + std::to_string(number);
    text = name.c_str();
}

// ---- construction ------------------------------------------------------------------------------

namespace {

struct ForgetObject {
    void operator()(FSkewViewLine* object) const {
        if (object != nullptr) object->Forget();
    }
};

}  // namespace

FSkewView::FSkewView(uiframe::TDocument& document, uiframe::TWindow* parent)
    : FObjectView(document, parent, 0.0, 0.0, 1.0, kSectionLens) {
    viewFilter.SetAllObjects(true);
    // Copied after SetAllObjects, so that the available filter offers all objects as well.
    availableFilter = viewFilter;
    SetPlanCoordinates(false);
}

// Takes the line out of the run's drawing first, while the line object and the drawing both exist,
// then tears down the view's own data. The line object is given up last because the steps before
// it still use it.
FSkewView::~FSkewView() {
    // The run's drawing may be gone already (the run closing deletes it before its views).
    FGVSDocument* run = GetGVSDocument();
    // The stored pointer is only compared with the run's present drawing, not followed. If they
    // differ, the stored one may point to a deleted drawing, so it is cleared and the removal
    // below is skipped.
    if (run == nullptr || dynamic_cast<FTGData*>(run->GetDrawingData()) != runDrawing) runDrawing = nullptr;
    if (runDrawing != nullptr && lineEntity != nullptr && line != nullptr) {
        runDrawing->AddObjectEntities(line.get(), kEntitiesRemove, true, false);
        NotifyObjectChange(this, line.get(), nullptr, vnObjectDeleted, 1, false);
    }
    // The entity is not deleted here: once accepted it belongs to the drawing, and this view only
    // keeps a pointer to it.
    lineEntity = nullptr;
    runDrawing = nullptr;
    // The section data was built with a plain pointer to the crossings, so it has to go before
    // them.
    DropSectionData();
    crossings.reset();
    // The object is released from the smart pointer and ended through Forget, so that the smart
    // pointer does not also dispose of it.
    if (line != nullptr) line.release()->Forget();
}

// The line argument is the source line of the failing call, passed on as __LINE__ through
// AssignToRun. Inside this method it hides the member of the same name.
void FSkewView::ReportSkewError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kSkewViewSource, line);
}

// Gives the object to the run's database once. An object that is already assigned is skipped, so
// SetSection can pass the same end points again after a rebuild. A failure is reported to the user
// but does not stop the caller.
void FSkewView::AssignToRun(OdObject* object, int line) {
    FGVSDocument* run = GetGVSDocument();
    if (object == nullptr || run == nullptr || object->IsAssigned()) return;
    const int status = object->Assign(run->GetBase());
    if (status != 0) ReportSkewError(status, line);
}

// The order matters: the view is unbound, then its drawing pointer is cleared if it is this
// section's data, and only then is the data destroyed. Otherwise the view would keep a pointer to
// a deleted drawing. Another drawing set in the meantime is left alone.
void FSkewView::DropSectionData() {
    Unbind(false);
    if (sectionData != nullptr && GetDrawingData() == sectionData.get()) SetDrawingData(nullptr);
    sectionData.reset();
}

// ---- the section -------------------------------------------------------------------------------

void FSkewView::SetSection(FSkewList* newCrossings, const FPoint* newStart, const FPoint* newEnd, bool newLine) {
    // The view takes ownership of the crossings. Passing the pointer it already holds must change
    // nothing, because resetting a smart pointer to its own object would delete that object.
    if (newCrossings != crossings.get()) crossings.reset(newCrossings);
    // The end points are copied, so the caller keeps its own. When the view's own point is passed,
    // as Rebuild does, the object stays and with it its assignment to the run.
    if (newStart != start.get()) start = std::make_unique<FPoint>(newStart != nullptr ? *newStart : FPoint());
    if (newEnd != end.get()) end = std::make_unique<FPoint>(newEnd != nullptr ? *newEnd : FPoint());
    FGVSDocument* run = GetGVSDocument();
    // Without newLine only the section data below is replaced; the line object, its entity and the
    // remembered run drawing stay as they are.
    if (newLine && run != nullptr) {
        AssignToRun(start.get(), __LINE__);
        AssignToRun(end.get(), __LINE__);
        FPointOnDemand first;
        FPointOnDemand second;
        first.SetReference(start.get(), 0);
        second.SetReference(end.get(), 0);
        runDrawing = dynamic_cast<FTGData*>(run->GetDrawingData());
        if (line != nullptr) line.release()->Forget();
        line.reset(new FSkewViewLine(this));
        AssignToRun(line.get(), __LINE__);
        lineEntity = nullptr;
        if (runDrawing != nullptr) {
            auto* entity = new FSkewViewScreenEntity(first, second, line.get());
            // On acceptance the drawing takes over the entity, and only then are its screen parts
            // built and the other views told. If it is refused, the entity is still ours and is
            // deleted. The line object then remains without an entity, and the destructor has
            // nothing to take out of the drawing.
            if (runDrawing->AcceptEntity(runDrawing->GetEntities(), entity, true)) {
                lineEntity = entity;
                entity->BuildEntities(this, runDrawing->GetDataArea(), kEntitiesAdd, false);
                NotifyObjectChange(this, line.get(), nullptr, vnObjectAdded, 1, true);
            } else {
                delete entity;
            }
        }
    }
    // The old data is detached and destroyed before the new data is built, so that the view does
    // not draw from two sections. This part also runs when the view has no run; just the line in
    // the plan is then left out.
    DropSectionData();
    sectionData = std::make_unique<FTGDataSkew>(run, this, crossings.get(), *start, *end);
    SetDrawingData(sectionData.get());
}

// After a revert the run has a new drawing, so everything tied to the old one is dropped without
// touching it: the section data, the entity pointer and the line object. The same crossings and
// end points then go back through SetSection with newLine set, which puts a fresh line into the
// new drawing.
bool FSkewView::Rebuild() {
    FObjectView::VnRevert(false);
    EmptySelection();
    DropSectionData();
    // The document rebuilt its drawing: the old entity went with it.
    lineEntity = nullptr;
    runDrawing = nullptr;
    if (line != nullptr) line.release()->Forget();
    // After release the view holds a null pointer, so SetSection sees different crossings and
    // takes them back. The end points are passed as the view's own pointers and are therefore
    // kept, not copied.
    SetSection(crossings.release(), start.get(), end.get(), true);
    SetKeepZoom(false);
    // A view whose window does not exist yet has nothing to repaint.
    if (IsWindow()) Invalidate(true);
    return true;
}

// ---- mouse -------------------------------------------------------------------------------------

void FSkewView::EvMouseMove(unsigned keys, const uiframe::TPoint& point) {
    // Calls FTGCADWindow directly and so passes over whatever FObjectView, the direct base, does
    // with mouse moves.
    FTGCADWindow::EvMouseMove(keys, point);
}

void FSkewView::EvLButtonDown(unsigned keys, const uiframe::TPoint& point) {
    // A mode that is already active, such as a zoom in progress, keeps its own press handling; the
    // pan starts only from the idle mode.
    if (mouseMode != kMouseNone) {
        FTGCADWindow::EvLButtonDown(keys, point);
        return;
    }
    // A press never selects: a drag pans the section.
    mouseMode = kMousePan;
    dragState = kDragIdle;
    ShowCursor(kCursorPan);
    // Both points start at the press, so the drag begins with no distance between them.
    anchor = point;
    corner = point;
}

void FSkewView::EvLButtonUp(unsigned keys, const uiframe::TPoint& point) {
    FTGCADWindow::EvLButtonUp(keys, point);
}

// ---- response table and template ---------------------------------------------------------------

const uiframe::TResponseTable* FSkewView::GetResponseTable() const {
    using uiframe::EvCommandEnable;
    using V = FSkewView;
    // Built once, on the first call, and chained to the table of FObjectView. The enablers of the
    // selecting and deselecting commands listed here, of centring by item and of snapping are sent
    // to CeNever. Index 7 of both kind arrays is left out, so for that kind the base table
    // decides.
    static const uiframe::TResponseTable table(
        FObjectView::GetResponseTable(),
        {EvCommandEnable(kCmCentreByItem, &V::CeNever), EvCommandEnable(kCmSelectAll, &V::CeNever),
         EvCommandEnable(kCmInsideRectangle, &V::CeNever), EvCommandEnable(kCmOutsideRectangle, &V::CeNever),
         EvCommandEnable(kSelectKindCommands[0], &V::CeNever), EvCommandEnable(kSelectKindCommands[1], &V::CeNever),
         EvCommandEnable(kSelectKindCommands[2], &V::CeNever), EvCommandEnable(kSelectKindCommands[3], &V::CeNever),
         EvCommandEnable(kSelectKindCommands[4], &V::CeNever), EvCommandEnable(kSelectKindCommands[5], &V::CeNever),
         EvCommandEnable(kSelectKindCommands[6], &V::CeNever), EvCommandEnable(kSelectKindCommands[8], &V::CeNever),
         EvCommandEnable(kCmDeselectAll, &V::CeNever), EvCommandEnable(kCmDeselectInsideRectangle, &V::CeNever),
         EvCommandEnable(kCmDeselectOutsideRectangle, &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[0], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[1], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[2], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[3], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[4], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[5], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[6], &V::CeNever),
         EvCommandEnable(kDeselectKindCommands[8], &V::CeNever),
         EvCommandEnable(static_cast<uint32_t>(kCmSnap), &V::CeNever)});
    return &table;
}

void BindSkewViewTemplate() {
    // The first template argument is the type the view is handed out as. It has to stay
    // FObjectView, because OpenSkewView casts the untyped result to exactly that type.
    BindViewTemplate<FObjectView, FSkewView>(SkewViewTemplate(),
                                           [](FGVSDocument& run) { return new FSkewView(run); });
}
