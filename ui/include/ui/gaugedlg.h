#pragma once
// The windowed form of the progress dialogs (appsvc's FGaugeDialog and FTimerGaugeDialog): a
// modeless dialog of template 1333 "Generic Gauge Dialog" with two text lines (200, 201), a
// progress bar (221), OK (1) and Cancel (2). appsvc's dialog object keeps the state and the rules;
// the presenter made here shows it, turns the buttons into FGaugeDialog::CmOk/CmCancel, lets the
// waiting messages through with the application's PumpWaitingMessages when Step asks it to, and
// runs the dialog's window timers (timer 2, 2,000 ms, of FTimerGaugeDialog) on the framework's
// timer service, so the virtual clock of the tests drives them too.
#include <appsvc/gauge.h>

#include <uiframe/dialog.h>

#include <memory>
#include <string>

// The dialog template of the progress dialogs and its controls.
inline constexpr int kGaugeLine1Id = 200;
inline constexpr int kGaugeLine2Id = 201;
inline constexpr int kGaugeBarId = 221;

// Registers template 1333 (once; later calls do nothing).
void RegisterGaugeDialogTemplate();

// The window of one progress dialog. Made by the presenter; tests reach it through
// FWindowGaugeUi::LastWindow to look at it and press its buttons.
class FGaugeWindow : public uiframe::TDialog {
public:
    // owner: the window the dialog stays above (may be null); dialog: the state it shows.
    FGaugeWindow(uiframe::TWindow* owner, FGaugeDialog& dialog);
    ~FGaugeWindow() override;

    // The framework's set-up; the bar shows no percentage.
    void SetupWindow() override;
    // Shows the dialog's caption, lines, range, position and buttons.
    void ShowState(const FGaugeDialog& state);
    void CmOk() override;
    void CmCancel() override;
    void EvTimer(unsigned timerId) override;

    uiframe::TStatic& Line1() { return *line1; }
    uiframe::TStatic& Line2() { return *line2; }
    uiframe::TGauge& Gauge() { return *gauge; }
    uiframe::TButton& OkButton() { return *okButton; }
    uiframe::TButton& CancelButton() { return *cancelButton; }

private:
    uiframe::TWindow* owner;
    FGaugeDialog* dialog;
    uiframe::TGauge* gauge;
    uiframe::TStatic* line1;
    uiframe::TStatic* line2;
    uiframe::TButton* okButton;
    uiframe::TButton* cancelButton;
    // The range last given to the gauge (none yet: an empty range that no dialog has).
    int shownMin = 1;
    int shownMax = 0;
};

// Makes a windowed presenter for each new progress dialog. The parent FWindow is a TWindow.
class FWindowGaugeUi : public FGaugeUi {
public:
    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow* parent,
                                                   const std::string& caption) override;
    // The window of the most recently made dialog that still exists; null when none.
    FGaugeWindow* LastWindow() const;

private:
    friend class WindowGaugePresenter;
    FGaugeWindow* last = nullptr;
};
