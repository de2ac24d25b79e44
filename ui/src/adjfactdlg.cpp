// The Set Adjustment Factors dialog.
#include <ui/adjfactdlg.h>

#include <ui/floatvalidator.h>

#include <uiframe/services.h>

#include <QLabel>

#include <cstdio>
#include <cstdlib>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// Used for both the edit control and its validator, so the two agree on the text length.
constexpr unsigned kFactorTextLimit = 11;
constexpr float kFactorLimit = 99.0f;

const TDialogTemplate& AdjustmentTemplate() {
    static const TDialogTemplate tpl{
        "Set Adjustment Factors",
        ui_dialog::DluX(223),
        ui_dialog::DluY(129),
        {Control(-1, TControlKind::Static,
                 "Do you wish to have Receiver Adjustments for all Selected Roadway Segments for "
                 "each Selected Receiver?",
                 10, 10, 151, 32),
         Control(-1, TControlKind::Static, "Adjustment Factor:", 12, 47, 88, 10),
         Control(kAdjustmentFactorEditId, TControlKind::Edit, "", 102, 46, 49, 12),
         Control(IDYES, TControlKind::DefButton, "Yes", 175, 6, 37, 23),
         Control(IDNO, TControlKind::Button, "No", 175, 35, 37, 23),
         Control(IDCANCEL, TControlKind::Button, "Cancel", 175, 63, 37, 23),
         Control(998, TControlKind::Button, "Help", 175, 91, 37, 23)}};
    return tpl;
}

// Called from the base initialiser so that the template is known before TDialog is constructed
// with the id.
int RegisteredAdjustmentTemplate(int resId) {
    ui_dialog::RegisterOnce(kAdjustmentFactorDialogResource, AdjustmentTemplate());
    return resId;
}

}  // namespace

// The factor is both input and result: SetupWindow shows it, CmYes replaces it, and CmNo leaves it
// as it was. The validator's range is -99.0 to 99.0.
FSetAdjustmentFactorDialog::FSetAdjustmentFactorDialog(TWindow* parent, float factor, int resId,
                                                       TModule* module)
    : TDialog(parent, RegisteredAdjustmentTemplate(resId), module), factor(factor) {
    yesButton = new TButton(this, IDYES, "Yes", true);
    noButton = new TButton(this, IDNO, "No");
    cancelButton = new TButton(this, IDCANCEL, "Cancel");
    factorEdit = new TEdit(this, kAdjustmentFactorEditId, kFactorTextLimit);
    auto* validator = new FFloat32RangeValidator(-kFactorLimit, kFactorLimit, kFactorTextLimit, "%.1f");
    validator->SetOption(voTransfer);
    factorEdit->SetValidator(validator);
}

FSetAdjustmentFactorDialog::~FSetAdjustmentFactorDialog() = default;

void FSetAdjustmentFactorDialog::SetupWindow() {
    TDialog::SetupWindow();
    QWidget* widget = GetWidget();
    ui_dialog::AddShadedFrame(widget, 5, 6, 160, 66);
    // This second frame stands at x 169, between the first one, which ends at 5 + 160 = 165, and
    // the buttons at 175.
    ui_dialog::AddShadedFrame(widget, 169, 4, 0, 120);
    // The question is longer than its 151 units of width and needs several lines.
    for (QLabel* label : widget->findChildren<QLabel*>()) label->setWordWrap(true);
    char text[32];
    // One decimal is shown, and CmYes reads this text back: a factor of 1.26 appears as 1.3 and
    // becomes 1.3 when the user answers Yes.
    std::snprintf(text, sizeof text, "%2.1f", static_cast<double>(factor));
    factorEdit->SetText(text);
}

// Help is told to quit just when CmHelp opened it. CmYes and CmNo both pass through here before
// they destroy the dialog.
bool FSetAdjustmentFactorDialog::CanClose() {
    if (helpShown) WinHelp("rkv.hlp", HELP_QUIT, 0);
    return TDialog::CanClose();
}

// Text without a leading number, such as an empty field, reads as 0. Yes is reported to the caller
// as IDOK, not IDYES.
void FSetAdjustmentFactorDialog::CmYes() {
    factor = static_cast<float>(std::strtod(factorEdit->GetText().c_str(), nullptr));
    if (CanClose()) Destroy(IDOK);
}

// The caller receives IDCANCEL for No.
void FSetAdjustmentFactorDialog::CmNo() {
    if (CanClose()) Destroy(IDCANCEL);
}

// The dialog's resource number doubles as its help context. The result is kept so that CanClose
// knows whether there is help to shut.
void FSetAdjustmentFactorDialog::CmHelp() {
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(kAdjustmentFactorDialogResource));
}
