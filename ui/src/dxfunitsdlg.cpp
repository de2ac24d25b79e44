// The DXF Length Units dialog.
#include <ui/dxfunitsdlg.h>

#include <appsvc/resourcestring.h>

#include <uiframe/application.h>

#include <QLabel>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// The loader holds both texts whole.
constexpr int kTextLoad = 200;

struct Unit {
    const char* text;
    double feet;
};

// The row number is both the list position and the value handed to the caller, so reordering rows
// changes what a returned index means. Each factor is feet per unit: 250 centimeters times
// 0.03280839895 is about 8.2 feet.
constexpr Unit kUnits[DxfUnitsDlg::kUnitCount] = {
    {"Feet", 1.0},
    {"Inches", 1.0 / 12.0},
    {"Yards", 3.0},
    {"Miles", 5280.0},
    {"Centimeters", 0.03280839895},
    {"Meters", 3.280839895},
    {"Kilometers", 3280.839895},
};

const TDialogTemplate& UnitsTemplate() {
    static const TDialogTemplate tpl{
        "DXF Length Units",
        ui_dialog::DluX(191),
        ui_dialog::DluY(130),
        {Control(kDxfUnitsPromptId, TControlKind::Static, "", 4, 5, 126, 32),
         Control(kDxfUnitsWarningId, TControlKind::Static, "", 4, 44, 126, 32),
         Control(kDxfUnitsListId, TControlKind::DropDownList, "", 4, 82, 126, 14),
         Control(IDOK, TControlKind::DefButton, "OK", 144, 14, 37, 25),
         Control(998, TControlKind::Button, "Help", 144, 52, 37, 25)}};
    return tpl;
}

// Called while the base class arguments are evaluated, so the template is registered before
// TDialog is constructed with its id.
int RegisteredUnitsTemplate(int resId) {
    ui_dialog::RegisterOnce(kDxfUnitsDialogResource, UnitsTemplate());
    return resId;
}

// A module whose strings are the application's (the program's one table).
class ApplicationStrings : public FStringModule {
public:
    explicit ApplicationStrings(TModule* module) : module(module) {}
    // Text loaded from the module is kept in the member, so the returned pointer holds only until
    // the next such lookup. Strings the module lacks, or a null module, go to the program's table.
    const char* Find(int id) const override {
        if (module == nullptr || !module->HasString(id)) return FStringTable::Program().Find(id);
        text = module->LoadString(id);
        return text.c_str();
    }

private:
    TModule* module;
    mutable std::string text;
};

}  // namespace

DxfUnitsDlg::DxfUnitsDlg(TWindow* parent, int32_t* result, int resId, TModule* module)
    : TDialog(parent, RegisteredUnitsTemplate(resId), module), result(result) {
    prompt = new TStatic(this, kDxfUnitsPromptId, "", 200);
    warning = new TStatic(this, kDxfUnitsWarningId, "", 200);
    unitsList = new TComboBox(this, kDxfUnitsListId);
}

DxfUnitsDlg::~DxfUnitsDlg() = default;

const char* DxfUnitsDlg::UnitText(int index) {
    return index >= 0 && index < kUnitCount ? kUnits[index].text : "";
}

// An index outside the table, such as -1, gives 0.0 rather than a usable factor, so callers must
// check before dividing by it.
double DxfUnitsDlg::FactorToFeet(int index) {
    return index >= 0 && index < kUnitCount ? kUnits[index].feet : 0.0;
}

void DxfUnitsDlg::SetupWindow() {
    // The base class sets the window up first, because the steps below work on its widget and
    // controls.
    TDialog::SetupWindow();
    ui_dialog::AddShadedFrame(GetWidget(), 135, 4, 0, 120);
    for (TStatic* text : {prompt, warning})
        if (auto* label = qobject_cast<QLabel*>(text->GetWidget())) label->setWordWrap(true);
    ApplicationStrings texts(GetModule());
    FResourceString strings(&texts, kTextLoad);
    prompt->SetText(strings.Load(kDxfUnitsPromptString));
    warning->SetText(strings.Load(kDxfUnitsWarningString));
    unitsList->ClearList();
    // Each unit is inserted at its own row number, which keeps the selected index usable with
    // UnitText and FactorToFeet. The list is cleared first so that a repeated setup does not
    // double the entries.
    for (int index = 0; index < kUnitCount; ++index) unitsList->InsertString(kUnits[index].text, index);
    unitsList->SetSelIndex(0);
}

std::string DxfUnitsDlg::PromptText() const {
    return prompt->GetText();
}

std::string DxfUnitsDlg::WarningText() const {
    return warning->GetText();
}

void DxfUnitsDlg::CmOk() {
    const int previous = SetAppCursor(nullptr, IDC_WAIT);
    // The caller receives the row index, not the factor: choosing Yards stores 2, which
    // FactorToFeet turns into 3.0. A null result pointer is allowed and the choice is then
    // discarded.
    if (result != nullptr) *result = unitsList->GetSelIndex();
    RestoreAppCursor(previous);
    CloseWindow(IDCANCEL);
}
