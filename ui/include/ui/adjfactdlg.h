#pragma once
// The Set Adjustment Factors dialog (FSetAdjustmentFactorDialog, template 25795): asks whether the
// selected receivers get adjustments for the selected roadway segments, and for the factor (-99.0
// to 99.0). Yes ends with 1 and the factor read from the field; No, Cancel and Escape end with 2.
#include <uiframe/dialog.h>

inline constexpr int kAdjustmentFactorDialogResource = 25795;
inline constexpr int kAdjustmentFactorEditId = 304;

class FSetAdjustmentFactorDialog : public uiframe::TDialog {
public:
    // factor: the value shown at first (callers pass 0.0 or the factor currently shown).
    FSetAdjustmentFactorDialog(uiframe::TWindow* parent, float factor,
                               int resId = kAdjustmentFactorDialogResource,
                               uiframe::TModule* module = nullptr);
    ~FSetAdjustmentFactorDialog() override;

    // The field shows the factor ("%2.1f").
    void SetupWindow() override;
    // Closes the help first when this dialog opened it, then the framework's check (the field's
    // validator among it).
    bool CanClose() override;

    // Yes (6): factor = the field's number (0.0 for text that is no number); ends with 1 when
    // CanClose agrees, else stays open (the factor keeps what was read).
    void CmYes();
    // No (7) and Cancel (2): ends with 2 when CanClose agrees.
    void CmNo();
    void CmCancel() override { CmNo(); }
    // Enter answers with the default button, Yes.
    void CmOk() override { CmYes(); }
    // Help (998): the dialog's page of "rkv.hlp".
    void CmHelp();

    float GetFactor() const { return factor; }
    uiframe::TEdit& FactorEdit() { return *factorEdit; }

    UI_RESPONSE_TABLE(FSetAdjustmentFactorDialog, TDialog,
                      uiframe::EvCommand(998, &FSetAdjustmentFactorDialog::CmHelp),
                      uiframe::EvCommand(uiframe::IDYES, &FSetAdjustmentFactorDialog::CmYes),
                      uiframe::EvCommand(uiframe::IDNO, &FSetAdjustmentFactorDialog::CmNo),
                      uiframe::EvCommand(uiframe::IDCANCEL, &FSetAdjustmentFactorDialog::CmNo))

private:
    uiframe::TButton* yesButton;
    uiframe::TButton* noButton;
    uiframe::TButton* cancelButton;
    uiframe::TEdit* factorEdit;
    bool helpShown = false;
    float factor;
};
