// The "Set Print Scale" dialog: fit to page or a fixed scale in the run's preferences, and the
// printer margins in the settings file.
#include <ui/scaledlg.h>

#include <ui/dialogs/editconv.h>
#include <ui/floatvalidator.h>
#include <ui/fobjprint.h>
#include <ui/fobjview.h>
#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <uiframe/services.h>

#include <cstdio>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// Shows and edits two stores at once: the scale choice lives in the run's preferences, the margins
// in the settings file. The constructor obtains the preferences and the destructor releases them;
// between the two, SetupWindow fills the fields and CmOk is the one place that reads them back.
// The other commands merely switch the scale field, open help or leave. The dialog is reached
// through a runner that InstallPrintScaleDialog registers.
constexpr const char* kModule = "ui/scaledlg";
constexpr int kLineRefresh = 182;
constexpr int kLineStore = 216;
constexpr int kMsgApplyInputChanges = 25619;
// Each field holds 11 characters; its validator allows 0 to 99999.
constexpr unsigned kEditLimit = 11;
constexpr float kMostValue = 99999.0f;

// Builds the layout in code. The empty unit labels have ids that the constructor passes to the
// edit converters, and the text of the fixed-scale radio button is replaced in SetupWindow once
// the units are known.
TDialogTemplate ScaleTemplate() {
    TDialogTemplate tpl{"Set Print Scale", ui_dialog::DluX(252), ui_dialog::DluY(176), {}};
    auto add = [&tpl](int id, TControlKind kind, const char* text, int x, int y, int w, int h) {
        tpl.controls.push_back(Control(id, kind, text, x, y, w, h));
    };
    // Id -1 marks controls that the code never looks up again.
    add(-1, TControlKind::GroupBox, "Scale:", 7, 4, 182, 50);
    add(kPrintScaleFitRadio, TControlKind::RadioButton, "Fit to Page", 15, 16, 90, 10);
    add(kPrintScaleFixedRadio, TControlKind::RadioButton, "1 inch = ", 15, 34, 46, 10);
    add(kPrintScaleEdit, TControlKind::Edit, "", 62, 32, 50, 13);
    add(kPrintScaleUnits, TControlKind::Static, "", 116, 34, 50, 9);
    add(-1, TControlKind::GroupBox, "Printer Margins:", 7, 58, 182, 50);
    add(-1, TControlKind::Static, "Total Left and Right Margin:", 15, 72, 108, 9);
    add(kPrintScaleHMarginEdit, TControlKind::Edit, "", 124, 70, 34, 13);
    add(kPrintScaleHMarginUnits, TControlKind::Static, "", 160, 72, 26, 9);
    add(-1, TControlKind::Static, "Total Top and Bottom Margin:", 15, 90, 108, 9);
    add(kPrintScaleVMarginEdit, TControlKind::Edit, "", 124, 88, 34, 13);
    add(kPrintScaleVMarginUnits, TControlKind::Static, "", 160, 90, 26, 9);
    add(-1, TControlKind::Static, "NOTE:", 7, 116, 30, 9);
    add(-1, TControlKind::Static, "Defines printable region on page for this particular printer.",
        7, 128, 238, 9);
    add(-1, TControlKind::Static, "This does not specify a page offset for the actual printout.",
        7, 140, 238, 9);
    add(IDOK, TControlKind::DefButton, "OK", 196, 8, 50, 14);
    add(IDCANCEL, TControlKind::Button, "Cancel", 196, 26, 50, 14);
    add(kPrintScaleHelpButton, TControlKind::Button, "Help", 196, 44, 50, 14);
    return tpl;
}

// Returns its argument so that it can sit in the constructor's initializer: the template is then
// registered before the TDialog base is built from the same id.
int Registered(int resId) {
    ui_dialog::RegisterOnce(kPrintScaleDialogResource, ScaleTemplate());
    return resId;
}

// Makes a new validator on each call, so the three fields do not share one.
FFloat32RangeValidator* FieldValidator() {
    return new FFloat32RangeValidator(0.0f, kMostValue, static_cast<int>(kEditLimit));
}

// A margin of the settings file in inches as the dialog's field shows it.
Float32CentimetersInches MarginValue(double inches) {
    Float32CentimetersInches value;
    value = static_cast<float>(inches);
    return value;
}

// Written with the six decimals of %f: 0.5 becomes 0.500000. Even the largest float needs fewer
// than 50 characters, so the buffer does not cut the number.
void WriteMargin(const char* key, const Float32CentimetersInches& inches) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(inches.Value()));
    IniWriteString(key, text);
}

}  // namespace

FSetPrintScaleDialog::FSetPrintScaleDialog(TWindow* parent, FGVSDocument* document, int resId,
                                           TModule* module)
    : TDialog(parent, Registered(resId), module), document(document) {
    okButton = new TButton(this, IDOK, "OK", true);
    cancelButton = new TButton(this, IDCANCEL, "Cancel");
    fitRadio = new TRadioButton(this, kPrintScaleFitRadio);
    scaleRadio = new TRadioButton(this, kPrintScaleFixedRadio);
    scaleEdit = new FFloat32EditConverter(this, kPrintScaleEdit, kEditLimit, kPrintScaleUnits,
                                          FieldValidator());
    hMarginEdit = new FFloat32EditConverter(this, kPrintScaleHMarginEdit, kEditLimit,
                                            kPrintScaleHMarginUnits, FieldValidator());
    vMarginEdit = new FFloat32EditConverter(this, kPrintScaleVMarginEdit, kEditLimit,
                                            kPrintScaleVMarginUnits, FieldValidator());
    // The radio buttons stay out of the automatic transfer: SetupWindow sets them from
    // theFitToPage, and CmOk reads them with GetCheck.
    fitRadio->DisableTransfer();
    scaleRadio->DisableTransfer();
    // Held for the life of the dialog. It can be null, and every method that uses it tests for
    // that.
    if (document != nullptr) preferences = document->GetRunPreferences();
}

FSetPrintScaleDialog::~FSetPrintScaleDialog() {
    if (preferences != nullptr) preferences->Forget();
}

// Without preferences the answer is 0, the value that the rest of the dialog treats as inches.
int FSetPrintScaleDialog::Units() const {
    return preferences != nullptr ? preferences->theUnits : 0;
}

void FSetPrintScaleDialog::SetupWindow() {
    TDialog::SetupWindow();
    const int units = Units();
    if (preferences != nullptr) {
        // A theFitToPage of 0 means a fixed scale. One flag drives both buttons and the scale
        // field, so the field is enabled exactly when the fixed scale is chosen.
        const bool fixed = preferences->theFitToPage == 0;
        (fixed ? scaleRadio : fitRadio)->Check();
        (fixed ? fitRadio : scaleRadio)->Uncheck();
        scaleEdit->EnableWindow(fixed);
        scaleEdit->TransferValue(preferences->thePrintScaleLength, units, tdSetData);
    }
    scaleRadio->SetText(units == 0 ? "1 inch = " : "1 cm = ");
    // The margins do not depend on a run, so they are filled in even when there are no
    // preferences.
    const FPrintSettings margins = ReadPrintSettings(nullptr);
    Float32CentimetersInches horizontal = MarginValue(margins.horizontalMargin);
    Float32CentimetersInches vertical = MarginValue(margins.verticalMargin);
    hMarginEdit->TransferValue(horizontal, units, tdSetData);
    vMarginEdit->TransferValue(vertical, units, tdSetData);
}

// Closes the help window if this dialog opened one. CmOk makes its first check through the base
// class instead, so a refused value leaves the help open while the user corrects it.
bool FSetPrintScaleDialog::CanClose() {
    if (helpShown) WinHelp("rkv.hlp", HELP_QUIT, 0);
    return TDialog::CanClose();
}

// Without a document and preferences nothing is stored and the dialog just closes. Otherwise the
// order matters: views with pending edits are asked first, then the fields are checked, and only
// then is anything written.
void FSetPrintScaleDialog::CmOk() {
    if (document != nullptr && preferences != nullptr) {
        if (document->QueryEditingViews(1, kMsgApplyInputChanges, nullptr) != nullptr) return;
        // Every field is checked before anything is stored: a refused value must reach neither
        // the run nor the settings file.
        if (!TDialog::CanClose()) return;
        // The same units that SetupWindow used to show the values, so the numbers are converted
        // back the way they were displayed.
        const int units = Units();
        preferences->thePaperUnit = units == 0 ? kPaperUnitInch : kPaperUnitCentimetre;
        preferences->theFitToPage = fitRadio->GetCheck() == BF_CHECKED ? 1 : 0;
        // Read even when the page is to be fitted, so the length is kept for a later return to the
        // fixed scale.
        scaleEdit->TransferValue(preferences->thePrintScaleLength, units, tdGetData);
        const int r = preferences->Store(OdDEEP);
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, kLineStore);
        document->SetModified(false, true);
        // The margins pass through temporaries because they go to the settings file and have no
        // place in the preferences.
        Float32CentimetersInches horizontal, vertical;
        hMarginEdit->TransferValue(horizontal, units, tdGetData);
        vMarginEdit->TransferValue(vertical, units, tdGetData);
        WriteMargin("HMARGIN", horizontal);
        WriteMargin("VMARGIN", vertical);
    }
    if (CanClose()) Destroy(IDOK);
}

// A refused close leaves everything as it is. Field contents are not read here, so they are
// dropped; Refresh is applied to the preferences before the dialog goes.
void FSetPrintScaleDialog::CmCancel() {
    if (!CanClose()) return;
    if (preferences != nullptr) {
        const int r = preferences->Refresh();
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, kLineRefresh);
    }
    Destroy(IDCANCEL);
}

void FSetPrintScaleDialog::CmHelp() {
    // Keeps the result of the call, so CanClose sends HELP_QUIT only if the help did open.
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// Affects the field alone; the choice itself is read from the radio button in CmOk.
void FSetPrintScaleDialog::CmFitToPage() { scaleEdit->EnableWindow(false); }

void FSetPrintScaleDialog::CmFixedScale() { scaleEdit->EnableWindow(true); }

// Has to run before the dialog is first requested through the runner. The dialog is a local
// object, so its destructor releases the preferences as soon as Execute returns.
void InstallPrintScaleDialog() {
    SetPrintScaleDialogRunner([](TWindow* parent, FGVSDocument* run) {
        FSetPrintScaleDialog dialog(parent, run);
        dialog.Execute();
    });
}
