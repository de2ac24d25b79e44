// The user-defined vehicle (emission) input dialog and its page.
#include <ui/dialogs/emisdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/pointdlg.h>
#include <ui/dialogs/rodwydlg.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <cstdio>
#include <cstring>

namespace {

// Edits the single emission object of a run as a grid of vehicle types, with one page for its
// notes. Rows travel as tab-separated text: FormatEmissionRow writes an element for the grid and
// ParseEmissionRow reads the edited row back, so both must keep the same field order. The dialog
// finds the existing object before its window is set up, keeps New and Delete disabled, and tells
// the views about changed vehicles after a successful Apply.
constexpr const char* kModule = "ui/emisdlg";
constexpr int kEmissionColumns = 5;

int RegisterEmissionTemplates() {
    RegisterPointListTemplate(kEmissionDialogId, "Emission Input");
    // The name combo box stays hidden (a run has one emission object), so it has no label.
    uiframe::TDialogTemplate general = PointListPageTemplate();
    // Removes the "Name:" label, which PointListPageTemplate puts first in its list. The combo box
    // itself must stay in the template because the page still creates nameCombo on it and hides it
    // later.
    general.controls.erase(general.controls.begin());
    AddNotesControls(general, kEmissionNotesEdit);
    ui_dialog::RegisterOnce(kEmissionGeneralPageId, general);
    return kEmissionDialogId;
}

// A number outside the table gets the name of the unknown type, so the lookup stays within the
// array.
const char* TypeName(int number) {
    return number >= 0 && number < kVehicleTypeCount ? VehicleTypeNames[number] : VehicleTypeNames[kUnknownVehicleType];
}

}  // namespace

// The fields are vehicle, similar type, minimum level, reference level and slope, separated by
// tabs and closed with a carriage return. snprintf cuts a row that would exceed the buffer.
std::string FormatEmissionRow(const FEmissionElementStruct& element) {
    char row[500];
    std::snprintf(row, sizeof row, "%s\t%s\t%f\t%f\t%f\r", TypeName(element.theVehicleNumber),
                  TypeName(element.theValues.theBaseType), element.theValues.theMinimumLevel,
                  element.theValues.theReferenceLevel, element.theValues.theSlope);
    return row;
}

// Reads fields from left to right and stops at the first missing tab, leaving the remaining
// members as they were. A row "A\tB\t1.5" sets both types and the minimum level to 1.5, but keeps
// the reference level and slope. Empty text changes nothing, and text without a tab is taken whole
// as the vehicle name.
void ParseEmissionRow(const std::string& text, FEmissionElementStruct& element) {
    if (text.empty()) return;
    const char* start = text.c_str();
    const char* tab = std::strchr(start, '\t');
    element.theVehicleNumber =
        NameNumber(VehicleTypeNames, kVehicleTypeCount, tab != nullptr ? std::string(start, tab) : text, kUnknownVehicleType);
    if (tab == nullptr) return;
    const char* similar = tab + 1;
    tab = std::strchr(similar, '\t');
    if (tab == nullptr) return;
    element.theValues.theBaseType =
        NameNumber(VehicleTypeNames, kVehicleTypeCount, std::string(similar, tab), kUnknownVehicleType);
    // The order of these pointers is the column order of the three numbers in the row.
    float* numbers[3] = {&element.theValues.theMinimumLevel, &element.theValues.theReferenceLevel,
                         &element.theValues.theSlope};
    for (float* number : numbers) {
        if (tab == nullptr) return;
        *number = static_cast<float>(FSpreadDialog::ReadLeadingNumber(tab + 1));
        tab = std::strchr(tab + 1, '\t');
    }
}

// ---- the page ----

FEmissionTabDialog::FEmissionTabDialog(FTabDialog* dialog, OdObject* emission, int resId)
    : FNamedObjectTabDialog(dialog, emission, resId, kNameComboId, 51) {}

void FEmissionTabDialog::SetupWindow() {
    // The base set-up comes first, so that the combo box has its window before it is hidden.
    FNamedObjectTabDialog::SetupWindow();
    nameCombo->ShowWindow(uiframe::SW_HIDE);
}

// ---- the dialog ----

FEmissionDialog::FEmissionDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterEmissionTemplates()), FSegContDialog(document, nullptr, kEmissionDialogId) {}

FEmissionDialog::~FEmissionDialog() { ReleaseCurrentObject(); }

int FEmissionDialog::NewObject() {
    // The old object is released before current is overwritten, otherwise its reference would be
    // lost.
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    current = preferences != nullptr ? preferences->NewEmission(nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    // Covers both a run without preferences and a factory that returned nothing.
    if (current == nullptr) return -2023;
    const int r = current->Assign(GetDocument()->GetBase());
    if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    return r;
}

OdObjectSet* FEmissionDialog::NewObjectSet() {
    OdBase* base = GetDocument() != nullptr ? GetDocument()->GetBase() : nullptr;
    return base != nullptr ? new FEmissionAllSet(base) : nullptr;
}

bool FEmissionDialog::Apply(bool force) {
    // An unforced call on an unchanged dialog succeeds at once, without storing or notifying.
    if (!force && !VnIsDirty()) return true;
    if (!FSegContDialog::Apply(force)) return false;
    // Sent only after the base class has applied the edit, so that views reading the vehicles find
    // the new values.
    NotifyViewsEvent(this, vnVehiclesChanged, 1, false);
    return true;
}

// Called again after SetEditing, Transfer and SetupWindow, so that whatever state the base class
// gave the buttons, they end up disabled.
void FEmissionDialog::DisableObjectButtons() {
    if (NewButton() != nullptr) NewButton()->EnableWindow(false);
    if (DeleteButton() != nullptr) DeleteButton()->EnableWindow(false);
}

void FEmissionDialog::SetEditing(bool changed, bool affectsResults) {
    FSegContDialog::SetEditing(changed, affectsResults);
    DisableObjectButtons();
}

unsigned FEmissionDialog::Transfer(void* buffer, int direction) {
    const unsigned count = FSegContDialog::Transfer(buffer, direction);
    DisableObjectButtons();
    return count;
}

void FEmissionDialog::CreatePages() {
    SetTabCount(1);
    SetTabCaption(0, "General");
    SetActiveTabBold(true);
}

// The index is ignored because there is one tab.
void FEmissionDialog::CreatePage(int, FChildTabDialog*& page) {
    page = new FEmissionNotesDialog(this, current);
    SetCollapsibleColumns(nullptr, 0);
}

void FEmissionDialog::SetupWindow() {
    // A run without an emission object shows none: the opener asks the run for it first.
    OdObject* first = FillNameList(nameList);
    // The object must be current before the base set-up runs, since CreatePage hands current to
    // the page.
    if (first != nullptr) {
        ReleaseCurrentObject();
        SetCurrentObject(first);
    }
    FSegContDialog::SetupWindow();
    static const char* const titles[kEmissionColumns] = {"Vehicle Name", "Similar RKV Type", "Minimum Level",
                                                         "Reference Level", "Slope"};
    static const int32_t widths[kEmissionColumns] = {16, 20, 16, 18, 12};
    SetupColumns(kEmissionColumns, titles, widths);
    // The vehicle name identifies the row, so column 1 is locked and grey; the user edits columns
    // 2 to 5.
    grid->SSSetLock(1, -1, true);
    grid->SSSetColor(1, -1, uiframe::TColor::White, uiframe::TColor::Gray);
    spread::SS_CELLTYPE similar;
    // The choices are matched by name when the row is parsed, so each text has to agree with an
    // entry of VehicleTypeNames; one that doesn't is read as the unknown type.
    spread::SSSetTypeComboBox(similar, 0, "Auto\tMedium Truck\tHeavy Truck\tBuses\tMotorcycle\tUnknown\t");
    grid->SSSetCellTypeRange(2, 1, 2, -1, similar);
    for (int column = 3; column <= kEmissionColumns; ++column) SetColumnType(column, kColumnNumber1);
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
    DisableObjectButtons();
}

// An element of another class yields an empty row, and ParseRowText likewise leaves such an
// element alone.
std::string FEmissionDialog::GetRowText(OdObject* element, int) {
    auto* emission = dynamic_cast<FEmissionElementStruct*>(element);
    return emission != nullptr ? FormatEmissionRow(*emission) : std::string();
}

void FEmissionDialog::ParseRowText(const std::string& text, OdObject* element, int) {
    if (auto* emission = dynamic_cast<FEmissionElementStruct*>(element)) ParseEmissionRow(text, *emission);
}

OdObject* FEmissionDialog::NewPoint() {
    // Saves what the page fields hold before the new element is made.
    TransferCurrentPage();
    auto* element = new FEmissionElementStruct();
    element->theVehicleNumber = 5;
    element->theValues.theBaseType = 0;
    return element;
}
