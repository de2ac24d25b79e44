// The drawing "Plan View" over a parasite of the run's shared drawing data.
#include <ui/drawplanview.h>

#include <ui/ctrlbar.h>
#include <ui/ftgdata.h>

// Shows a run's plan through a parasite attached to the drawing data the run already holds.
// MakeParasite attaches it and DropParasite lets it go; Notify calls them around a revert,
// dropping it before the document deletes its data and attaching to the current data afterwards.
// Paint tries again whenever no parasite is there, so the view can be created before the data is
// ready.
FDrawingPlanView::FDrawingPlanView(FGVSDocument& document, uiframe::TWindow* parent)
    : FTGCADWindow(parent, 0.0, 0.0, 1.0, kPlanLens), uiframe::TView(document), run(document) {
    // A plan shows every kind of object, with names, point numbers and the attitude indicator.
    for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag) {
        viewFilter.SetFlag(flag, flag != FViewFilter::kDXFBackground);
        availableFilter.SetFlag(flag, true);
    }
    MakeParasite();
}

FDrawingPlanView::~FDrawingPlanView() {
    Unbind(false);
    // The window's pointer is cleared before the parasite is destroyed, so the base class
    // destructor cannot reach a deleted object.
    SetDrawingData(nullptr);
    parasite.reset();
}

void FDrawingPlanView::MakeParasite() {
    auto* host = dynamic_cast<FTGData*>(run.GetDrawingData());
    // Without a host or its data area the parasite stays null, and the next Paint tries again.
    if (host == nullptr || host->GetDataArea() == nullptr) return;
    parasite = std::make_unique<FTGDataParasite>(this, host);
    SetDrawingData(parasite.get());
}

void FDrawingPlanView::DropParasite() {
    Unbind(IsBound());
    SetDrawingData(nullptr);
    parasite.reset();
}

bool FDrawingPlanView::Notify(int event, intptr_t item) {
    if (event == kNotifyRunReverted) {
        // The document deletes its drawing data next: nothing of it may stay in use.
        DropParasite();
        return false;
    }
    if (event == uiframe::vnRevert) {
        // A parasite whose host is still the run's drawing data is kept and only repainted; a
        // missing one, or one on another host, is replaced.
        if (parasite == nullptr || parasite->GetHost() != run.GetDrawingData()) {
            DropParasite();
            MakeParasite();
        }
        if (IsWindow()) Invalidate(true);
        return false;
    }
    return uiframe::TView::Notify(event, item);
}

void FDrawingPlanView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    if (parasite == nullptr) MakeParasite();
    FTGCADWindow::Paint(dc, erase, rect);
}

const uiframe::TResponseTable* FDrawingPlanView::GetResponseTable() const {
    static const uiframe::TResponseTable table(
        FTGCADWindow::GetResponseTable(),
        {uiframe::EvCommand(kCmZoomIn, &FDrawingPlanView::CmZoomIn),
         uiframe::EvCommand(kCmZoomOut, &FDrawingPlanView::CmZoomOut),
         uiframe::EvCommandEnable(kCmZoomIn, &FDrawingPlanView::CeZoom),
         uiframe::EvCommandEnable(kCmZoomOut, &FDrawingPlanView::CeZoom)});
    return &table;
}

FRunDocTemplate* MakeDrawingPlanViewTemplate() {
    return new FRunDocTemplate(kPlanViewName, "Run", [](uiframe::TDocument& doc) -> uiframe::TView* {
        auto* run = dynamic_cast<FGVSDocument*>(&doc);
        // A document of another type yields no view.
        return run != nullptr ? new FDrawingPlanView(*run) : nullptr;
    });
}
