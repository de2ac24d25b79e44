// The puck elevation dialog (zpuckdlg.h).
#include <ui/zpuckdlg.h>

#include <ui/dialogs/editconv.h>
#include <ui/floatvalidator.h>
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <uiframe/services.h>
#include <uiframe/validators.h>

#include <cmath>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// Asks for one elevation, typed at the keyboard or entered with the digitizer puck. The
// constructor registers the template and attaches the controls, then SetupWindow shows the current
// value and turns the tablet on. Digit, Backspace and Clear treat the text as a number with two
// fixed decimals, where digits enter and leave at the right end. Transfer moves the number between
// field and value in the units of the run's preferences, so it does nothing without a document,
// preferences or value.
const TDialogTemplate& PuckTemplate() {
    static const TDialogTemplate tpl{
        "Enter Object's Z Coordinate Using Puck",
        ui_dialog::DluX(224),
        ui_dialog::DluY(129),
        {Control(kZPuckLabelId, TControlKind::Static, "Z Coordinate", 10, 12, 80, 10),
         Control(kZPuckEditId, TControlKind::Edit, "", 92, 10, 70, 12),
         Control(IDOK, TControlKind::DefButton, "OK", 176, 8, 40, 16),
         Control(IDCANCEL, TControlKind::Button, "Cancel", 176, 28, 40, 16),
         Control(998, TControlKind::Button, "Help", 176, 48, 40, 16),
         Control(-1, TControlKind::GroupBox, "Puck Key Functions:", 8, 32, 160, 90),
         Control(-1, TControlKind::Static, "0 - 9:  Alpha Input for this Dialog", 14, 44, 150, 9),
         Control(-1, TControlKind::Static, "B:  Backspace in Z Coordinate Edit Field", 14, 55, 150, 9),
         Control(-1, TControlKind::Static, "C:  Clear Z Coordinate Edit Field", 14, 66, 150, 9),
         Control(-1, TControlKind::Static, "E:  Enter/Ok - Ends Z Coordinate Input", 14, 77, 150, 9),
         Control(-1, TControlKind::Static, "A:  Brings you to this Dialog when Digitizing", 14, 88, 150, 9),
         Control(-1, TControlKind::Static, "D:  Delete/Undo Last Point when Digitizing", 14, 99, 150, 9),
         Control(-1, TControlKind::Static, "F:  Toggle Snap Mode when Digitizing", 14, 110, 150, 9)}};
    return tpl;
}

// Runs inside the constructor's base initializer, so the template is registered before TDialog is
// built with the id. Registration uses kZPuckDialogResource whatever resId is, and resId passes
// through unchanged.
int RegisteredPuckTemplate(int resId) {
    ui_dialog::RegisterOnce(kZPuckDialogResource, PuckTemplate());
    return resId;
}

// Splits a leading sign off text (the digits are edited without it).
std::string TakeSign(std::string& text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        std::string sign(1, text[0]);
        text.erase(0, 1);
        return sign;
    }
    // The empty sign lets callers write sign + text without a separate case.
    return {};
}

}  // namespace

FZPuckDialog::FZPuckDialog(TWindow* parent, Float32MetersFeet* length, FGVSDocument* run, int resId,
                           TModule* module)
    : TDialog(parent, RegisteredPuckTemplate(resId), module),
      FDigitizerWindow(static_cast<TDialog&>(*this)),
      document(run),
      value(length) {
    field = new FFloat32EditConverter(
        this, kZPuckEditId, kZPuckTextLimit, kZPuckLabelId,
        new FFloat32RangeValidator(static_cast<float>(-kZPuckLimit), static_cast<float>(kZPuckLimit),
                                   static_cast<int>(kZPuckTextLimit), "%.2f"));
    // This hold on the preferences is given back by Forget in the destructor.
    if (document != nullptr) preferences = document->GetRunPreferences();
    cancelButton = new TButton(this, IDCANCEL, "Cancel");
    okButton = new TButton(this, IDOK, "OK", true);
}

FZPuckDialog::~FZPuckDialog() {
    DisableTablet();
    if (preferences != nullptr) preferences->Forget();
    preferences = nullptr;
}

void FZPuckDialog::SetupWindow() {
    // The base setups run first, because the transfer below needs the edit control to exist.
    TDialog::SetupWindow();
    FDigitizerWindow::SetupWindow();
    if (document != nullptr && preferences != nullptr) {
        Transfer(nullptr, tdSetData);
        EnableTablet();
    }
}

unsigned FZPuckDialog::Transfer(void*, int direction) {
    // Returns 0 when there is nothing to convert with or into; the buffer argument is ignored, as
    // value takes its place.
    if (document == nullptr || preferences == nullptr || value == nullptr) return 0;
    return field->TransferValue(*value, preferences->theUnits, direction);
}

bool FZPuckDialog::CanClose() {
    // A refusal by the base class leaves the help window open along with the dialog.
    if (!TDialog::CanClose()) return false;
    if (helpShown) WinHelp("rkv.hlp", HELP_QUIT, 0);
    return true;
}

std::string FZPuckDialog::FieldText() const {
    std::string text = field->GetText();
    if (text.size() > kZPuckReadLimit) text.resize(kZPuckReadLimit);
    return text;
}

void FZPuckDialog::SetFieldText(const std::string& text) { field->SetText(text); }

void FZPuckDialog::Digit(int digit) {
    std::string text = FieldText();
    if (text.size() < 3) return;
    const std::string sign = TakeSign(text);
    const std::size_t n = text.size();
    // Moves the point one place right to make room for the new last digit, counting on it standing
    // third from the end. With 7, "0.05" becomes "00.5", then "00.57", and the loop below trims it
    // to "0.57".
    if (n >= 3) {
        text[n - 3] = text[n - 2];
        text[n - 2] = '.';
    }
    text.push_back(static_cast<char>('0' + digit));
    while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
    SetFieldText(sign + text);
}

void FZPuckDialog::Backspace() {
    // Brings value up to date with the typed text, since the zero test on the next line looks at
    // value and not at the field.
    Transfer(nullptr, tdGetData);
    if (value == nullptr || std::fabs(value->GetValue(0)) <= 1e-7) return;
    std::string text = FieldText();
    const std::string sign = TakeSign(text);
    if (text.empty()) return;
    text.pop_back();
    const std::size_t point = text.find('.');
    // Moves the point one place left to keep two decimals: "12.34" loses its 4, and "12.3" becomes
    // "1.23".
    if (point != std::string::npos && point > 0) {
        text[point] = text[point - 1];
        text[point - 1] = '.';
    }
    // Restores the leading zero once the whole part is used up: "1.23" gives ".12", shown as
    // "0.12".
    if (text.empty() || text[0] == '.') text.insert(0, "0");
    SetFieldText(sign + text);
}

void FZPuckDialog::Clear() {
    // The object behind value belongs to the caller and becomes 0 at once, before any OK.
    if (value != nullptr) *value = 0.0;
    Transfer(nullptr, tdSetData);
}

void FZPuckDialog::CmOk() {
    // Without a document or preferences OK does nothing, and the dialog stays up until it is
    // cancelled.
    if (document == nullptr || preferences == nullptr) return;
    Transfer(nullptr, tdGetData);
    if (CanClose()) Destroy(IDOK);
}

void FZPuckDialog::CmCancel() { Destroy(IDCANCEL); }

void FZPuckDialog::CmHelp() {
    // Keeps the result of the call, so CanClose sends HELP_QUIT only after help was really opened.
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(kZPuckDialogResource));
}
