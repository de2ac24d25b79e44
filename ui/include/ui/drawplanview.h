#pragma once
// The "Plan View" of a run until the full plan view exists: a drawing window (FTGCADWindow) over a
// parasite (FTGDataParasite) of the run document's shared drawing data, showing every kind of
// object with its names and point numbers and the attitude indicator. It zooms, pans and rotates
// as every drawing window does; it selects nothing. After a revert (the document rebuilds its
// drawing data) it makes a new parasite over the new drawing data and keeps its zoom.
#include <ui/ftgcdwin.h>
#include <ui/gvsdoc.h>

#include <uiframe/docview.h>

#include <memory>

class FDrawingPlanView : public FTGCADWindow, public uiframe::TView {
public:
    explicit FDrawingPlanView(FGVSDocument& document, uiframe::TWindow* parent = nullptr);
    ~FDrawingPlanView() override;

    const char* GetViewName() const override { return kPlanViewName; }
    uiframe::TWindow* GetWindow() override { return this; }
    bool SetDocTitle(const std::string& title, int index) override {
        return uiframe::TWindow::SetDocTitle(title, index);
    }
    bool CanClose() override { return uiframe::TWindow::CanClose() && uiframe::TView::CanClose(); }
    bool Notify(int event, intptr_t item) override;
    // Zoom In (54) arms the zoom band, Zoom Out (55) widens the view; then the window's table.
    const uiframe::TResponseTable* GetResponseTable() const override;
    void CmZoomIn() { StartZoomWindow(); }
    void CmZoomOut() { ZoomOut(); }
    void CeZoom(uiframe::TCommandEnabler& enabler) { enabler.Enable(IsBound()); }
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;

    FTGDataParasite* GetParasite() const { return parasite.get(); }

private:
    // A parasite over the document's current drawing data, when it has one.
    void MakeParasite();
    void DropParasite();

    FGVSDocument& run;
    std::unique_ptr<FTGDataParasite> parasite;
};

// The document template "Plan View" of the run documents with this view.
FRunDocTemplate* MakeDrawingPlanViewTemplate();
