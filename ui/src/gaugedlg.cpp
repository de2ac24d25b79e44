// The windowed progress dialog: template 1333 and the presenter that shows appsvc's FGaugeDialog.
#include <ui/gaugedlg.h>
#include <ui/shellservices.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

void RegisterGaugeDialogTemplate() {
    ui_dialog::RegisterOnce(
        kGaugeDialogResource,
        {"Generic Gauge Dialog",
         ui_dialog::DluX(207),
         ui_dialog::DluY(107),
         {Control(-1, TControlKind::GroupBox, "", 11, 9, 186, 40),
          Control(kGaugeLine1Id, TControlKind::Static, "Line 1 Text Here", 19, 16, 170, 8),
          Control(kGaugeLine2Id, TControlKind::Static, "Line 2 Text Here", 18, 29, 170, 17),
          Control(kGaugeBarId, TControlKind::Gauge, "", 11, 59, 186, 20),
          Control(IDOK, TControlKind::DefButton, "OK", 11, 86, 50, 14),
          Control(IDCANCEL, TControlKind::Button, "Cancel", 147, 86, 50, 14)}});
}

namespace {

// Characters a line of the template holds.
constexpr unsigned kLineTextLimit = 50;

int RegisteredGaugeTemplate() {
    RegisterGaugeDialogTemplate();
    return kGaugeDialogResource;
}

// The style the bar and the frame around the two lines are drawn in: plain blocks and an etched
// rectangle, as the platform's controls show them. A long operation repaints the bar at each step
// it makes and the lines whenever their text changes; the lines lie inside the frame, so the frame
// is painted again beneath them each time. The application's style draws the bar as an
// antialiased rounded shape and the frame from a scaled pixmap, which cost several times as much
// (the frame alone took over 40 % of a step that changes a line). Made once, with the application
// as its owner; none when the style is missing (the widgets keep the application's).
QStyle* PlainStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create("Windows");
        if (style) style->setParent(QCoreApplication::instance());
    }
    return style;
}

}  // namespace

// ---- FGaugeWindow --------------------------------------------------------------------------------

// Made without a parent window, so that neither window owns the other: the presenter deletes it,
// and its widget stays above the owner's (see WindowGaugePresenter::Create).
FGaugeWindow::FGaugeWindow(TWindow* owner, FGaugeDialog& dialog)
    : TDialog(nullptr, RegisteredGaugeTemplate()), owner(owner), dialog(&dialog) {
    gauge = new TGauge(this, kGaugeBarId);
    line1 = new TStatic(this, kGaugeLine1Id, "", kLineTextLimit);
    line2 = new TStatic(this, kGaugeLine2Id, "", kLineTextLimit);
    okButton = new TButton(this, IDOK, "OK", true);
    cancelButton = new TButton(this, IDCANCEL, "Cancel");
}

FGaugeWindow::~FGaugeWindow() = default;

void FGaugeWindow::SetupWindow() {
    TDialog::SetupWindow();
    // A plain bar, without a percentage: the lines say what is done.
    QStyle* style = PlainStyle();
    if (auto* bar = qobject_cast<QProgressBar*>(gauge->GetWidget())) {
        bar->setTextVisible(false);
        if (style != nullptr) bar->setStyle(style);
    }
    if (QWidget* widget = GetWidget(); widget != nullptr && style != nullptr) {
        for (QGroupBox* frame : widget->findChildren<QGroupBox*>()) frame->setStyle(style);
    }
}

void FGaugeWindow::ShowState(const FGaugeDialog& state) {
    if (GetCaption() != state.Caption()) SetCaption(state.Caption());
    if (line1->GetText() != state.Line1()) line1->SetText(state.Line1());
    if (line2->GetText() != state.Line2()) line2->SetText(state.Line2());
    // Step shows the dialog at every item: only what changed goes to the widgets.
    if (shownMin != state.RangeMin() || shownMax != state.RangeMax()) {
        shownMin = state.RangeMin();
        shownMax = state.RangeMax();
        gauge->SetRange(shownMin, shownMax);
    }
    if (gauge->GetValue() != state.Value()) gauge->SetValue(state.Value());
    if (okButton->IsWindowEnabled() != state.OkEnabled()) okButton->EnableWindow(state.OkEnabled());
    if (cancelButton->IsWindowEnabled() != state.CancelEnabled())
        cancelButton->EnableWindow(state.CancelEnabled());
}

// The buttons end the dialog object's run; it closes the window through its presenter.
void FGaugeWindow::CmOk() {
    if (dialog != nullptr && okButton->IsWindowEnabled()) dialog->CmOk();
}

void FGaugeWindow::CmCancel() {
    if (dialog != nullptr && cancelButton->IsWindowEnabled()) dialog->CmCancel();
}

void FGaugeWindow::EvTimer(unsigned timerId) {
    if (dialog != nullptr) dialog->OnTimer(static_cast<int>(timerId));
}

// ---- presenter -----------------------------------------------------------------------------------

class WindowGaugePresenter : public FGaugePresenter {
public:
    WindowGaugePresenter(FWindowGaugeUi& ui, TWindow* owner) : ui(ui), owner(owner) {}
    ~WindowGaugePresenter() override {
        if (ui.last == window.get()) ui.last = nullptr;
    }

    void Create(FGaugeDialog& dialog) override {
        window = std::make_unique<FGaugeWindow>(owner, dialog);
        ui.last = window.get();
        window->Create();
        // Stays above the owner's window and goes with it; the widget is a QPointer in the window
        // object, so either may go first.
        if (QWidget* widget = window->GetWidget();
            widget != nullptr && owner != nullptr && owner->GetWidget() != nullptr) {
            widget->setParent(owner->GetWidget()->window(), widget->windowFlags() | Qt::Dialog);
            widget->show();
        }
    }
    void Show(const FGaugeDialog& dialog) override {
        if (window && window->IsWindow()) window->ShowState(dialog);
    }
    void Pump(FGaugeDialog&) override {
        if (TApplication* app = TApplication::Current()) app->PumpWaitingMessages();
    }
    void Close(FGaugeDialog&) override {
        if (!window) return;
        // Timers go with the window; the object stays until the dialog object goes.
        window->KillTimer(kGaugeTimerId);
        window->Destroy(0);
    }
    void StartTimer(FGaugeDialog& dialog, int id, int milliseconds) override {
        if (!window) window = std::make_unique<FGaugeWindow>(owner, dialog);
        window->SetTimer(static_cast<unsigned>(id), static_cast<unsigned>(milliseconds));
    }
    void KillTimer(FGaugeDialog&, int id) override {
        if (window) window->KillTimer(static_cast<unsigned>(id));
    }

private:
    FWindowGaugeUi& ui;
    TWindow* owner;
    std::unique_ptr<FGaugeWindow> window;
};

std::unique_ptr<FGaugePresenter> FWindowGaugeUi::MakePresenter(FWindow* parent,
                                                               const std::string&) {
    return std::make_unique<WindowGaugePresenter>(*this, AsTWindow(parent));
}

FGaugeWindow* FWindowGaugeUi::LastWindow() const {
    return last != nullptr && last->IsWindow() ? last : nullptr;
}
