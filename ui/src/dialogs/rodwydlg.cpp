// The roadway input dialog: templates, the name tables, the dialog with its point grid and its
// pages. The traffic tab (its pages and the traffic grid) is in rodwytrf.cpp.
#include <ui/dialogs/rodwydlg.h>

#include "../dialogunits.h"

#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <uiframe/commdlg.h>
#include <uiframe/services.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kModule = "ui/rodwydlg";
constexpr unsigned kNameLimit = 51;
// The title and width arrays, the row text and the row parser all follow these eight columns in
// the same order, so a new column has to be added to each of them.
constexpr int kPointColumns = 8;
constexpr size_t kRowBuffer = 500;

using ui_dialog::Control;
using uiframe::TControlKind;

// Builds the part shared by the roadway pages: a frame with the name label and name combo at the
// left. The 364 by 56 size equals the page frame control in RegisterTrafficGridTemplate, so a page
// fills that frame exactly. The combo ends at x = 130, and page-specific fields start at 140 or
// further right. Callers get a copy and append their own controls to it. The id -1 marks labels
// that code does not look up.
uiframe::TDialogTemplate RoadwayPageTemplate() {
    return {"",
            ui_dialog::DluX(364),
            ui_dialog::DluY(56),
            {Control(-1, TControlKind::Static, "Name:", 4, 6, 24, 10),
             Control(kRoadwayNameCombo, TControlKind::ComboBox, "", 30, 4, 100, 14)}};
}

}  // namespace

// Registers the outer frame under the id and caption passed in, so another dialog with the same
// layout can reuse it. Both grids get the same rectangle, which works only while one of them is
// shown at a time. CreatePage calls ShowGridsForTab for that on each page change.
void RegisterTrafficGridTemplate(int resId, const char* caption) {
    // Page frame across the top, the point grid and the traffic grid in one place below it, the
    // tab strip along the bottom, the buttons down the right edge.
    ui_dialog::RegisterOnce(resId,
                            {caption,
                             ui_dialog::DluX(430),
                             ui_dialog::DluY(250),
                             {Control(kPageFrameId, TControlKind::Static, "", 5, 5, 364, 56),
                              Control(kGridControlId, TControlKind::Custom, "", 5, 64, 364, 160),
                              Control(kTrafficGridId, TControlKind::Custom, "", 5, 64, 364, 160),
                              Control(kTabStripId, TControlKind::Custom, "", 5, 228, 364, 16),
                              Control(kSeparatorId, TControlKind::Static, "", 373, 5, 3, 239),
                              Control(CM_INPUT_CLOSE, TControlKind::DefButton, "Close", 380, 5, 45, 16),
                              Control(CM_INPUT_APPLY, TControlKind::Button, "Apply", 380, 25, 45, 16),
                              Control(CM_INPUT_NEW, TControlKind::Button, "New", 380, 45, 45, 16),
                              Control(CM_INPUT_DELETE, TControlKind::Button, "Delete", 380, 65, 45, 16)}});
}

// Gives code outside the unnamed namespace the same name row, so its pages line up with the
// roadway pages.
uiframe::TDialogTemplate TrafficGridPageTemplate() { return RoadwayPageTemplate(); }

namespace {

// Registers the frame and all page templates, then returns the dialog's id. The constructor calls
// it inside the argument list of the TDialog base, so the templates are in place before that base
// is constructed.
int RegisterRoadwayTemplates() {
    RegisterTrafficGridTemplate(kRoadwayDialogId, "Roadway Input");
    uiframe::TDialogTemplate general = RoadwayPageTemplate();
    general.controls.push_back(Control(kRoadwayWidthLabel, TControlKind::Static, "Width", 140, 6, 70, 10));
    general.controls.push_back(Control(kRoadwayWidthEdit, TControlKind::Edit, "", 212, 4, 50, 12));
    general.controls.push_back(Control(-1, TControlKind::Static, "Pavement Type:", 140, 21, 70, 10));
    general.controls.push_back(Control(kRoadwayPavementEdit, TControlKind::Edit, "", 212, 19, 50, 12));
    general.controls.push_back(Control(kRoadwayOnStructureCheck, TControlKind::CheckBox, "On Structure ?", 275, 4, 80, 12));
    general.controls.push_back(Control(-1, TControlKind::Static,
                                       "Average pavement type shall be used unless a State highway agency "
                                       "substantiates the use of a different type with the approval of KVRA",
                                       4, 34, 356, 20));
    ui_dialog::RegisterOnce(kRoadwayGeneralPageId, general);

    uiframe::TDialogTemplate flow = RoadwayPageTemplate();
    flow.controls.push_back(Control(kRoadwaySpeedLabel, TControlKind::Static, "Speed Constraint", 140, 6, 85, 10));
    flow.controls.push_back(Control(kRoadwaySpeedEdit, TControlKind::Edit, "", 228, 4, 50, 12));
    flow.controls.push_back(Control(-1, TControlKind::Static, "Control Device:", 140, 21, 85, 10));
    flow.controls.push_back(Control(kRoadwayDeviceList, TControlKind::DropDownList, "", 228, 19, 60, 14));
    flow.controls.push_back(Control(-1, TControlKind::Static, "Vehicles Affected (%):", 140, 37, 85, 10));
    flow.controls.push_back(Control(kRoadwayAffectedEdit, TControlKind::Edit, "", 228, 35, 25, 12));
    ui_dialog::RegisterOnce(kRoadwayFlowControlPageId, flow);

    uiframe::TDialogTemplate notes = RoadwayPageTemplate();
    notes.controls.push_back(Control(-1, TControlKind::Static, "Notes:", 140, 6, 26, 10));
    notes.controls.push_back(Control(kRoadwayNotesEdit, TControlKind::MultiLineEdit, "", 168, 3, 190, 50));
    ui_dialog::RegisterOnce(kRoadwayNotesPageId, notes);

    // The four traffic pages: segment list and copy button, then each method's total and periods.
    struct TrafficPage {
        // Zero means the method has no total field, and the label and edit are then left out.
        int totalId;
        const char* totalLabel;
        std::vector<const char*> periods;
    };
    // The index is the method number returned by RunTrafficMethod. The same number picks the entry
    // in TrafficMethodNames, the page class in CreatePage and the page id, so the order must agree
    // in all of them.
    const TrafficPage pages[kTrafficMethodCount] = {
        {0, nullptr, {}},
        {kTotalHourlyVolumeEdit, "Total Hourly Volume:", {}},
        {kLdnDailyTrafficEdit, " ADT (veh/24hrs):", {"Day:  7am - 10pm", "Night:  10pm - 7am"}},
        {kLdenDailyTrafficEdit, "ADT (veh/24hrs):", {"Day:  7am - 7pm", "Evening:  7pm - 10pm", "Night:  10pm - 7am"}},
    };
    for (int method = 0; method < kTrafficMethodCount; ++method) {
        uiframe::TDialogTemplate page = RoadwayPageTemplate();
        page.controls.push_back(Control(-1, TControlKind::Static, "Segment:", 4, 24, 36, 10));
        page.controls.push_back(Control(kSegmentList, TControlKind::DropDownList, "", 42, 22, 88, 14));
        page.controls.push_back(Control(kCopyTrafficButton, TControlKind::Button, "Copy to All Segments", 282, 4, 78, 14));
        const TrafficPage& p = pages[method];
        if (p.totalId != 0) {
            page.controls.push_back(Control(-1, TControlKind::Static, p.totalLabel, 140, 6, 76, 10));
            page.controls.push_back(Control(p.totalId, TControlKind::Edit, "", 218, 4, 40, 12));
        }
        // Period labels are stacked 11 units apart. The three periods of method 3 sit at 22, 33
        // and 44, and the last ends at 54, just inside the page height of 56. A fourth would not
        // fit.
        int y = 22;
        for (const char* period : p.periods) {
            page.controls.push_back(Control(-1, TControlKind::Static, period, 140, y, 90, 10));
            y += 11;
        }
        // The four pages take consecutive ids, from kRoadwayTrafficPageId to kRoadwayTrafficPageId
        // + 3, so none of these may be used for another template.
        ui_dialog::RegisterOnce(kRoadwayTrafficPageId + method, page);
    }
    return kRoadwayDialogId;
}

}  // namespace

// The position is the number held in thePavementType of roadways and points, so reordering changes
// the meaning of existing values. The picture validator in FRoadwayGeometricsDialog spells out the
// same four names and has to be changed along with this table.
const char* const PavementTypeNames[kPavementTypeCount] = {"Average", "DGAC", "OGAC", "PCC"};
// The position is the number held in theFlowControlDevice. FRoadwayAccelDialog fills its list in
// this order and uses the selected index directly as the device number.
const char* const ControlDeviceNames[kControlDeviceCount] = {"None", "Stop", "Signal", "Toll", "Onramp"};
const char* const VehicleTypeNames[kVehicleTypeCount] = {"Auto",  "Medium Truck", "Heavy Truck", "Buses", "Motorcycle",
                                                         "User1", "User2",        "User3",       "User4", "Unknown"};
const char* const TrafficMethodNames[kTrafficMethodCount] = {"LAeq1h Hourly", "LAeq1h Percent", "Ldn", "Lden"};

// Returns the position of an exact, case-sensitive match, or the fallback. With the pavement
// names, "OGAC" gives 2 while "ogac" gives the fallback. Callers choose the fallback by need: 0
// turns an unknown name into "Average", and -1 makes an unknown name detectable.
int NameNumber(const char* const* names, int count, const std::string& name, int fallback) {
    for (int i = 0; i < count; ++i)
        if (name == names[i]) return i;
    return fallback;
}

// Returns a method number from 0 to 3 in every case, so callers index TrafficMethodNames with it
// unchecked. Missing preferences or an entry type outside the range count as method 0. The entry
// type is copied out before Forget because the preferences object must not be used after that
// call.
int RunTrafficMethod(FGVSDocument& document) {
    FPreferences* preferences = document.GetRunPreferences();
    if (preferences == nullptr) return 0;
    const int method = preferences->theTrafficEntryType;
    preferences->Forget();
    return method >= 0 && method < kTrafficMethodCount ? method : 0;
}

// ---- pages ----

FRoadwayTabDialog::FRoadwayTabDialog(FTabDialog* dialog, OdObject* roadway, int resId)
    : FNamedObjectTabDialog(dialog, roadway, resId, kRoadwayNameCombo, kNameLimit) {}

// Gives null when the owner is not a roadway dialog, so callers have to test the result as Units
// does.
FRoadwayDialog* FRoadwayTabDialog::Dialog() const { return dynamic_cast<FRoadwayDialog*>(OwnerDialog()); }

// Falls back to unit system 0 when there is no roadway dialog or no document.
int FRoadwayTabDialog::Units() const {
    FRoadwayDialog* dialog = Dialog();
    return dialog != nullptr && dialog->GetDocument() != nullptr ? dialog->GetDocument()->GetUnits() : 0;
}

FRoadwayGeometricsDialog::FRoadwayGeometricsDialog(FTabDialog* dialog, OdObject* roadway)
    : FRoadwayTabDialog(dialog, roadway, kRoadwayGeneralPageId) {
    // Width is converted between the stored value and the displayed units, so TransferPage moves
    // it through TransferValue with the current unit system.
    width = new FFloat32EditConverter(this, kRoadwayWidthEdit, 11, kRoadwayWidthLabel,
                                      new FFloat32RangeValidator(0.0f, 999999.0f, 11, nullptr));
    pavement = new uiframe::TEdit(this, kRoadwayPavementEdit, 31);
    pavement->SetValidator(new FPictureValidator("[Average][DGAC][OGAC][PCC]", kMsgUnknownPavement));
    // The roadway stores a number while the edit holds a name, so the control's own transfer is
    // turned off and TransferPage translates between the two.
    pavement->DisableTransfer();
    onStructure = new uiframe::TCheckBox(this, kRoadwayOnStructureCheck);
    onStructure->DisableTransfer();
    // A change notice counts only while one of the two edits carries its modified flag.
    // TransferPage clears both flags at the end of a transfer, so values just loaded or saved do
    // not keep the page marked as changed.
    auto changed = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && (width->IsModified() || pavement->IsModified())) NotifyOwnerChanged(true, true);
    };
    width->OnNotify = changed;
    pavement->OnNotify = changed;
    onStructure->OnNotify = [this](uint32_t code) {
        if (code == uiframe::BN_CLICKED) NotifyOwnerChanged(true, true);
    };
}

// Moves values both ways between the controls and the roadway, depending on direction, and then
// lets the base class transfer its share. Without a roadway only the base part runs. The 2 in the
// result stands for the pavement and the check box, which are handled here by hand.
unsigned FRoadwayGeometricsDialog::TransferPage(void* data, int direction) {
    FRoadway* roadway = Roadway();
    if (roadway == nullptr) return FRoadwayTabDialog::TransferPage(data, direction);
    unsigned count = width->TransferValue(roadway->theWidth, Units(), direction);
    width->ClearModify();
    if (direction == uiframe::tdSetData) {
        const int type = roadway->thePavementType;
        // A stored number outside the table shows as empty text instead of indexing past the end
        // of the names.
        pavement->SetText(type >= 0 && type < kPavementTypeCount ? PavementTypeNames[type] : "");
        onStructure->SetCheck(roadway->theOnStructure != 0 ? uiframe::BF_CHECKED : uiframe::BF_UNCHECKED);
    } else if (direction == uiframe::tdGetData) {
        std::string text = pavement->GetText();
        // The longest pavement name has seven characters, so cutting at 39 cannot change whether
        // the text matches.
        if (text.size() > 39) text.resize(39);
        // Text that matches no name, including empty text, is stored as 0, "Average".
        roadway->thePavementType = NameNumber(PavementTypeNames, kPavementTypeCount, text, 0);
        roadway->theOnStructure = onStructure->GetCheck() == uiframe::BF_CHECKED ? 1 : 0;
    }
    pavement->ClearModify();
    return count + 2 + FRoadwayTabDialog::TransferPage(data, direction);
}

FRoadwayAccelDialog::FRoadwayAccelDialog(FTabDialog* dialog, OdObject* roadway)
    : FRoadwayTabDialog(dialog, roadway, kRoadwayFlowControlPageId) {
    speed = new FFloat32EditConverter(this, kRoadwaySpeedEdit, 11, kRoadwaySpeedLabel,
                                      new FFloat32RangeValidator(0.0f, 999999.0f, 11, nullptr));
    device = new uiframe::TComboBox(this, kRoadwayDeviceList, 12, true);
    device->DisableTransfer();
    affected = new uiframe::TEdit(this, kRoadwayAffectedEdit, 4);
    // The affected percentage, 0 to 100, is the one field here whose own transfer stays on.
    // TransferPage hands it the address of theVehiclesAffected, so the type of that field and the
    // 16-bit validator belong together.
    auto* range = new FInt16RangeValidator(0, 100, 3);
    range->SetOption(uiframe::voTransfer);
    affected->SetValidator(range);
    affected->EnableTransfer();
    auto changed = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && (speed->IsModified() || affected->IsModified())) NotifyOwnerChanged(true, true);
    };
    speed->OnNotify = changed;
    affected->OnNotify = changed;
    device->OnNotify = [this](uint32_t code) {
        if (code == uiframe::CBN_SELCHANGE) NotifyOwnerChanged(true, true);
    };
}

// The base setup runs first, and the names are added afterwards in table order. TransferPage
// relies on that order, since it sets and reads the device by list index.
void FRoadwayAccelDialog::SetupWindow() {
    FRoadwayTabDialog::SetupWindow();
    for (const char* name : ControlDeviceNames) device->AddString(name);
}

// Works like the general page: speed is converted through the current units, the percentage moves
// through its own transfer, and the device is translated by hand.
unsigned FRoadwayAccelDialog::TransferPage(void* data, int direction) {
    FRoadway* roadway = Roadway();
    if (roadway == nullptr) return FRoadwayTabDialog::TransferPage(data, direction);
    unsigned count = speed->TransferValue(roadway->theSpeedConstraint, Units(), direction);
    count += affected->Transfer(&roadway->theVehiclesAffected, direction);
    speed->ClearModify();
    affected->ClearModify();
    if (direction == uiframe::tdSetData) {
        const int number = roadway->theFlowControlDevice;
        // An unknown device number clears the selection. Reading the page back then finds no
        // selection and leaves that stored number as it was.
        device->SetSelIndex(number >= 0 && number < kControlDeviceCount ? number : -1);
    } else if (direction == uiframe::tdGetData) {
        // Without a chosen entry the stored device stays (it would otherwise become -1).
        const int selected = device->GetSelIndex();
        if (selected >= 0) roadway->theFlowControlDevice = selected;
    }
    return count + 4 + FRoadwayTabDialog::TransferPage(data, direction);
}

// ---- the dialog ----

FRoadwayDialog::FRoadwayDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterRoadwayTemplates()), FTrafficGridDialog(document, nullptr, kRoadwayDialogId) {
    // Columns 3, 4 and 5 of the point grid are X, Y and Z, the ones whose headings carry a length
    // unit. The labelers are only created here; UpdateUnitLabels writes the unit text once the
    // point grid has been set up.
    const int pointUnitColumns[3] = {3, 4, 5};
    for (int i = 0; i < 3; ++i) pointLabels[i] = std::make_unique<SSColumnUnitLabeler>(pointUnitColumns[i], grid);
}

FRoadwayDialog::~FRoadwayDialog() {
    // The page holds a segment of the roadway: it goes before the roadway does.
    DropPage();
    ReleaseCurrentObject();
}

// Replaces the current roadway with a new one built from the run preferences and assigns it to the
// document's base. The old roadway is released first, so it is gone even if creation fails;
// current is then null and -2023 is returned. A failing Assign is reported and its code returned,
// but current keeps the new roadway.
int FRoadwayDialog::NewObject() {
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    current = preferences != nullptr ? preferences->NewRoadway(nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    if (current == nullptr) return -2023;
    const int r = current->Assign(GetDocument()->GetBase());
    if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    return r;
}

// Creates a fresh set over all roadways on each call and keeps no pointer to it, so it passes to
// the caller. Without a document or a base the result is null.
OdObjectSet* FRoadwayDialog::NewObjectSet() {
    OdBase* base = GetDocument() != nullptr ? GetDocument()->GetBase() : nullptr;
    return base != nullptr ? new FRoadwayAllSet(base) : nullptr;
}

void FRoadwayDialog::UpdateUnitLabels() {
    const int units = GetDocument()->GetUnits();
    // The coordinate headings exist only after SetupPointGrid has run, which happens with the
    // first page. The speed labels are refreshed either way.
    if (pointGridSetUp) {
        const char* length = FCoordinate().UnitText(units);
        for (auto& label : pointLabels) label->Label(length);
    }
    UpdateSpeedLabels();
}

// ---- tabs ----

void FRoadwayDialog::CreatePages() {
    SetTabCount(4);
    SetTabCaption(kRoadwayGeneralTab, "General");
    SetTabCaption(kRoadwayTrafficTab, TrafficMethodNames[RunTrafficMethod(*GetDocument())]);
    SetTabCaption(kRoadwayFlowControlTab, "FlowControl");
    SetTabCaption(kRoadwayNotesTab, "Notes");
    SetActiveTabBold(true);
}

// The traffic tab is named after the current entry method, which can change while the dialog is
// open. Transfer and VnPreferencesChanged therefore refresh it through this method.
void FRoadwayDialog::UpdateTabCaptions() {
    SetTabCaption(kRoadwayTrafficTab, TrafficMethodNames[RunTrafficMethod(*GetDocument())]);
}

// Creates the page for a tab and adapts the grids to it. The point grid is set up on the first
// call, before any grid is shown or any column made collapsible, since those steps work on its
// columns. The new page comes back through the reference and is bound to the roadway in current at
// that moment. An unknown index yields null.
void FRoadwayDialog::CreatePage(int index, FChildTabDialog*& page) {
    if (!pointGridSetUp) SetupPointGrid();
    ShowGridsForTab(index, true);
    switch (index) {
    case kRoadwayGeneralTab: {
        page = new FRoadwayGeometricsDialog(this, current);
        // Column numbers start at 1, so this is "Notes". The count passed along must match the
        // length of the array, here and in the other cases.
        static const int hidden[] = {8};
        SetCollapsibleColumns(hidden, 1);
        break;
    }
    case kRoadwayTrafficTab: {
        // The method is read once and used for both the page class and the traffic columns, so the
        // two cannot disagree.
        const int method = RunTrafficMethod(*GetDocument());
        switch (method) {
        case 1: page = new FRoadwayLeqPercentDialog(this, current); break;
        case 2: page = new FRoadwayLdnDialog(this, current); break;
        case 3: page = new FRoadwayCNELDialog(this, current); break;
        default: page = new FRoadwayLeqVolumeDialog(this, current); break;
        }
        ShowTrafficColumns(method);
        break;
    }
    case kRoadwayFlowControlTab: {
        page = new FRoadwayAccelDialog(this, current);
        // Leaves only the point name and number beside the flow control fields.
        static const int hidden[] = {3, 4, 5, 6, 7, 8};
        SetCollapsibleColumns(hidden, 6);
        break;
    }
    case kRoadwayNotesTab: {
        page = new FRoadwayNotesDialog(this, current);
        // Leaves the name, the number and the notes column, which is the one this tab is about.
        static const int hidden[] = {3, 4, 5, 6, 7};
        SetCollapsibleColumns(hidden, 5);
        break;
    }
    default: page = nullptr; break;
    }
}

void FRoadwayDialog::SetupPointGrid() {
    // Set so that CreatePage does this setup only once. Transfer and UpdateUnitLabels also test it
    // before they touch the columns.
    pointGridSetUp = true;
    static const char* const titles[kPointColumns] = {"Pnt.Name", "Pnt.No", "X", "Y", "Z(pavement)", "Pvmt Type",
                                                      "On Struct?", "Notes"};
    static const int32_t widths[kPointColumns] = {16, 10, 13, 13, 16, 16, 10, 80};
    SetupColumns(kPointColumns, titles, widths);
    // The three text columns get their type once. The remaining columns are left to
    // SetPointGridKinds, which runs again after every transfer.
    SetColumnType(1, kColumnText);
    SetColumnType(6, kColumnText);
    SetColumnType(8, kColumnText);
    SetPointGridKinds();
    // The point number is shown but cannot be edited. Row -1 addresses the whole column, and the
    // colors set it apart as read-only.
    grid->SSSetLock(2, -1, true);
    grid->SSSetColor(2, -1, uiframe::TColor::White, uiframe::TColor::Gray);
}

// Sets the types of the number, coordinate and check box columns. It is separate from
// SetupPointGrid because Transfer has to apply these types again.
void FRoadwayDialog::SetPointGridKinds() {
    SetColumnType(2, kColumnInteger);
    // Z is shown with one decimal, as x and y.
    for (int column = 3; column <= 5; ++column) SetColumnType(column, kColumnNumber1);
    SetColumnType(7, kColumnCheckBox);
}

// Chooses a roadway before the base setup runs, because the pages are constructed with current.
// The first entry of the name list is taken, or a new roadway is made when the list is empty. The
// traffic grid is set up and placed next, and the unit labels come after both, since they also
// cover the speed labels.
void FRoadwayDialog::SetupWindow() {
    OdObject* first = FillNameList(nameList);
    if (first == nullptr) {
        NewObject();
    } else {
        ReleaseCurrentObject();
        SetCurrentObject(first);
    }
    FSegContDialog::SetupWindow();
    SetupTrafficGrid();
    PlaceTrafficGrid();
    UpdateUnitLabels();
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
}

// When data goes to the screen, the tab caption is refreshed first so that it matches the current
// method. The column types are applied again after the transfer in either direction, provided the
// point grid has been set up.
unsigned FRoadwayDialog::Transfer(void* buffer, int direction) {
    if (direction == uiframe::tdSetData) UpdateTabCaptions();
    const unsigned count = FSegContDialog::Transfer(buffer, direction);
    if (pointGridSetUp) SetPointGridKinds();
    return count;
}

// ---- the point grid ----

OdObjectSet* FRoadwayDialog::GetPointSet() { return current != nullptr ? &current->thePoints : nullptr; }

// Writes a point as eight TAB-separated fields in column order, closed by a carriage return.
// Coordinates are in the current units and the pavement type is written as a name. Point "P3" with
// number 3, type 1 and on a structure gives "P3", "3", three coordinates, "DGAC", "1" and its
// notes. ParseRowText reads the same layout, so both must change together. An element that is not
// a road point gives an empty string.
std::string FRoadwayDialog::GetRowText(OdObject* element, int) {
    auto* point = dynamic_cast<FRoadPoint*>(element);
    if (point == nullptr) return {};
    const int units = GetDocument()->GetUnits();
    const int type = point->thePavementType;
    const char* name = point->theName.StrGet();
    const char* notes = point->theNotes.StrGet();
    char row[kRowBuffer];
    std::snprintf(row, sizeof row, "%s\t%d\t%f\t%f\t%f\t%s\t%d\t%s\r", name != nullptr ? name : "", point->theNumber,
                  point->X().GetValue(units), point->Y().GetValue(units), point->Z().GetValue(units),
                  type >= 0 && type < kPavementTypeCount ? PavementTypeNames[type] : "", point->theOnStructure,
                  notes != nullptr ? notes : "");
    return row;
}

// Reads a row in the layout of GetRowText, from left to right. Parsing stops at the first missing
// TAB before the notes, and the point keeps its old values for the fields not reached. The row
// number is needed only for ReadChangedFloat.
void FRoadwayDialog::ParseRowText(const std::string& text, OdObject* element, int row) {
    auto* point = dynamic_cast<FRoadPoint*>(element);
    if (text.empty() || point == nullptr) return;
    const char* start = text.c_str();
    const char* tab = std::strchr(start, '\t');
    if (tab == nullptr) return;
    point->theName = std::string(start, tab).c_str();
    point->theNumber = static_cast<int16_t>(ReadLeadingInteger(tab + 1));
    // From here cursor rests on the TAB in front of a field, not on the field itself. It starts at
    // the TAB before X and moves on one field per pass. After the loop it is at the TAB before the
    // pavement type.
    const char* cursor = std::strchr(tab + 1, '\t');
    if (cursor == nullptr) return;
    const int units = GetDocument()->GetUnits();
    FCoordinate* coordinates[3] = {&point->X(), &point->Y(), &point->Z()};
    for (int column = 3; column <= 5; ++column) {
        ReadChangedFloat(cursor, row, column, *coordinates[column - 3], units);
        cursor = std::strchr(cursor, '\t');
        if (cursor == nullptr) return;
    }
    // The pavement field counts only when a TAB follows it.
    const char* field = cursor + 1;
    const char* end = std::strchr(field, '\t');
    if (end == nullptr) return;
    point->thePavementType = NameNumber(PavementTypeNames, kPavementTypeCount, std::string(field, end), 0);
    point->theOnStructure = static_cast<int16_t>(ReadLeadingInteger(end + 1));
    const char* notes = std::strchr(end + 1, '\t');
    if (notes == nullptr) {
        // A row that ends before the notes field clears the notes, unlike the earlier fields,
        // which keep their values when missing.
        point->theNotes = "";
        return;
    }
    std::string value(notes + 1);
    // GetRowText closes a row with a carriage return, which would otherwise become part of the
    // notes.
    if (const size_t cr = value.find('\r'); cr != std::string::npos) value.resize(cr);
    point->theNotes = value.c_str();
}

// The open page is transferred first, so that edits not yet stored are in the roadway before it
// creates the point. The preferences are passed on even when null and are given up only after the
// point exists. Without a current roadway a plain point is returned.
OdObject* FRoadwayDialog::NewPoint() {
    TransferCurrentPage();
    if (current == nullptr) return new FRoadPoint();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* point = current->NewPoint(preferences, nullptr);
    if (preferences != nullptr) preferences->Forget();
    return point;
}

// Puts the dialog into editing state when the active cell is the "On Struct?" check box of an
// existing point. Row 0 and the rows beyond the last point are ignored.
void FRoadwayDialog::OnGridNotify1() {
    int column = 0, row = 0;
    grid->SSGetActiveCell(&column, &row);
    if (current == nullptr || column != 7) return;
    const int count = GetPointCount();
    if (count <= 0 || row < 1 || row > count) return;
    SetEditing(true, true);
}

// ---- messages and notifications ----

bool FRoadwayDialog::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    // Only changes in the point grid are handled here; those from the traffic grid go straight to
    // the base class. The message number is tested before lParam is read as a change record.
    if (message == spread::SSM_DATACHANGE && static_cast<int>(wParam) == kGridControlId) {
        const auto& change = *reinterpret_cast<const spread::SS_DATACHANGE*>(lParam);
        // The base class handles the change first, so the IsEditing test below sees the state it
        // leaves behind. Its result is returned whatever the pavement check finds.
        const bool handled = FTrafficGridDialog::EvMessage(message, wParam, lParam, result);
        // The pavement check: a name other than the four is kept in the cell, marked, and read
        // back as "Average".
        if (change.col == 6 && change.changeMade == 1 && IsEditing()) {
            const std::string text = grid->SSGetData(6, change.row);
            // The fallback is -1 here because 0 would make an unknown name look like "Average".
            if (NameNumber(PavementTypeNames, kPavementTypeCount, text, -1) < 0) {
                uiframe::MessageBox(this, ProgramString(kMsgUnknownPavement), "Unknown Pavement Type", uiframe::MB_OK);
                SetEditing(true, true);
                MarkCell(6, change.row);
            }
        }
        return handled;
    }
    return FTrafficGridDialog::EvMessage(message, wParam, lParam, result);
}

// Notifications about other kinds of object go to the base class unchanged. For a roadway, the
// traffic page and its segment list are kept in step with the selection.
bool FRoadwayDialog::VnSelect(ViewNotificationStruct* record) {
    if (record == nullptr || record->kind != GetTypeIndex()) return FTrafficGridDialog::VnSelect(record);
    // When the selection concerns the roadway being shown, what was entered on the traffic page is
    // stored first, before the base class acts on the selection.
    if (OnTrafficTab() && record->object == current && TrafficPage() != nullptr)
        TrafficPage()->TransferPage(nullptr, uiframe::tdGetData);
    const bool result = FTrafficGridDialog::VnSelect(record);
    // The page is asked for again because the base call may have replaced it. It then moves to the
    // segment that belongs to the selected point.
    if (OnTrafficTab() && TrafficPage() != nullptr) TrafficPage()->SelectSegmentOfPoint(record->second);
    return result;
}

// A changed entry method needs another page class and other traffic columns, so an open traffic
// tab is shown anew rather than just reloaded. On the other tabs the new caption is enough,
// because CreatePage reads the method when the traffic tab is opened.
bool FRoadwayDialog::VnPreferencesChanged(void*) {
    UpdateTabCaptions();
    if (OnTrafficTab()) ShowPage(kRoadwayTrafficTab, true);
    return true;
}
