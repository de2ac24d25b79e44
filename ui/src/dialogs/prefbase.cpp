// The preference dialogs: the common OK, Cancel and Help, the General and Run Identification
// dialogs and the defaults of new input objects (see prefbase.h).
#include <ui/dialogs/prefbase.h>

#include <ui/commands.h>
#include <ui/dialogs/contlevdlg.h>
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/grndzdlg.h>
#include <ui/dialogs/validtrs.h>
#include <ui/floatvalidator.h>
#include <ui/gvsdoc.h>
#include <ui/gvsview.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odcallback.h>
#include <odtypes/odstring.h>

#include <uiframe/services.h>

#include <initializer_list>
#include <string>

#include "../dialogunits.h"

using namespace uiframe;
using namespace rkvcmd;
using ui_dialog::Control;

namespace {

// Puts a run's preferences on screen and writes them back. Each dialog gets its template from a
// builder in the unnamed namespace, binds controls to the same ids in its constructor, and fills
// them in SetupWindow. The base class drives the end of the dialog: CmOk checks the fields, calls
// the derived TransferData, stores the preferences and notifies the document's views in a fixed
// order, while CmCancel reloads them. All dialogs work directly on the one FPreferences object
// obtained from the document, so values can change in it before OK is pressed. The command openers
// at the end create a dialog for the current run and execute it.
constexpr const char* kModule = "ui/prefbase";
// These go to ReportDbError with kModule and tell which database call failed: the Store in CmOk or
// the Refresh in CmCancel. They are fixed numbers and do not follow the position of the calls in
// the source.
constexpr int kLineStore = 145;
constexpr int kLineRefresh = 104;
constexpr int kMsgApplyInputChanges = 25619;

constexpr unsigned kListLimit = 50;
// The short limit serves the whole-number fields (humidity, temperature), the long one the decimal
// lengths. Each limit is given both to the edit and to its validator, so the two stay in step when
// it changes.
constexpr unsigned kShortEditLimit = 7;
constexpr unsigned kLongEditLimit = 11;
// The identification texts go through a buffer of 200 characters with the terminator.
constexpr unsigned kTextLimit = 200;
constexpr std::size_t kTextChars = kTextLimit - 1;
// The defaults dialog reads a list's choice through a buffer of 100 characters.
constexpr std::size_t kChoiceChars = 99;
// How many entries of GroundTypeNames the General dialog offers, counted from the first. The array
// must hold at least this many, and because the list index is what gets stored, the entries
// offered must keep their order.
constexpr int kPreferenceGroundTypes = 8;

// Controls of the General dialog.
constexpr int kTrafficList = 204;
constexpr int kHumidityEdit = 205;
constexpr int kTemperatureEdit = 206;
constexpr int kGroundList = 207;
constexpr int kSubsourceEdit = 208;
constexpr int kDistanceEdit = 209;
constexpr int kUnitsList = 210;
constexpr int kSubsourceLabel = 211;
constexpr int kDistanceLabel = 212;
constexpr int kTemperatureLabel = 213;

// Controls of the Run Identification dialog.
constexpr int kPopupHelpBox = 210;
// Ids need to be unique within one template only: 210 is the units list in the General dialog,
// this check box here and the barrier list in the defaults dialog.
constexpr int kOrganizationEdit = 211;
constexpr int kProjectEdit = 212;
constexpr int kAnalysisByEdit = 213;
constexpr int kRunTitleEdit = 214;

// Controls of the defaults dialog.
constexpr int kRoadwayList = 203;
constexpr int kReceiverList = 204;
constexpr int kTerrainLineList = 205;
constexpr int kGroundZoneList = 206;
constexpr int kContourZoneList = 207;
constexpr int kTreeZoneList = 209;
constexpr int kBarrierList = 210;
constexpr int kBuildingList = 211;

// The position in this array is the value stored in theTrafficEntryType, so "Ldn" is stored as 2.
// Reordering or inserting entries would change the meaning of preferences already stored.
const char* const kTrafficTypes[] = {"LAeq1h Hourly", "LAeq1h Percent", "Ldn", "Lden"};
// The index is the units number used throughout: 0 is English and 1 is Metric, in theUnits and in
// the value passed to the document's SetUnits.
const char* const kUnitSystems[] = {"English", "Metric"};

// OK, Cancel and Help down the right side of a template at x.
void AddButtons(TDialogTemplate& tpl, int x) {
    // The ids of OK and Cancel have to match the TButton objects that the base constructor
    // creates.
    tpl.controls.push_back(Control(IDOK, TControlKind::DefButton, "OK", x, 8, 50, 14));
    tpl.controls.push_back(Control(IDCANCEL, TControlKind::Button, "Cancel", x, 26, 50, 14));
    tpl.controls.push_back(Control(kPreferencesHelpButton, TControlKind::Button, "Help", x, 44, 50, 14));
}

// Lays out three labels with ids of their own (temperature, subsource height, distance limit),
// where the other static texts use -1. The constructor passes those ids to the edit converters
// together with the fields, so a label and its edit must keep their ids paired.
TDialogTemplate GeneralTemplate() {
    TDialogTemplate tpl{"General", ui_dialog::DluX(248), ui_dialog::DluY(190), {}};
    auto add = [&tpl](int id, TControlKind kind, const char* text, int x, int y, int w, int h) {
        tpl.controls.push_back(Control(id, kind, text, x, y, w, h));
    };
    add(-1, TControlKind::GroupBox, "Input and Display Units", 7, 4, 176, 30);
    add(-1, TControlKind::Static, "Units:", 15, 18, 40, 9);
    add(kUnitsList, TControlKind::DropDownList, "", 100, 16, 76, 14);
    add(-1, TControlKind::GroupBox, "Traffic Entry Type", 7, 38, 176, 30);
    add(-1, TControlKind::Static, "Type:", 15, 52, 40, 9);
    add(kTrafficList, TControlKind::DropDownList, "", 100, 50, 76, 14);
    add(-1, TControlKind::GroupBox, "Propagation Parameters", 7, 72, 176, 64);
    add(-1, TControlKind::Static, "Relative Humidity (%):", 15, 86, 84, 9);
    add(kHumidityEdit, TControlKind::Edit, "", 126, 84, 50, 13);
    add(kTemperatureLabel, TControlKind::Static, "Temp.", 15, 102, 84, 9);
    add(kTemperatureEdit, TControlKind::Edit, "", 126, 100, 50, 13);
    add(-1, TControlKind::Static, "Default Ground Type:", 15, 118, 84, 9);
    add(kGroundList, TControlKind::DropDownList, "", 100, 116, 76, 14);
    add(-1, TControlKind::GroupBox, "Line-of-Sight Check", 7, 140, 176, 44);
    add(kSubsourceLabel, TControlKind::Static, "Subsource Height", 15, 154, 104, 9);
    add(kSubsourceEdit, TControlKind::Edit, "", 126, 152, 50, 13);
    add(kDistanceLabel, TControlKind::Static, "Distance Limit", 15, 170, 104, 9);
    add(kDistanceEdit, TControlKind::Edit, "", 126, 168, 50, 13);
    AddButtons(tpl, 191);
    return tpl;
}

struct LabelledRow {
    int id;
    const char* label;
};

// Rows of a label and its control, 18 units apart from y = 8 down: the label at x = 7, the control
// at x with width w. → the y below the last row.
int AddRows(TDialogTemplate& tpl, std::initializer_list<LabelledRow> rows, TControlKind kind, int labelWidth,
            int x, int w) {
    int y = 8;
    for (const LabelledRow& row : rows) {
        // The label sits 2 units lower than its control so that its text lines up with the text
        // inside the edit or list.
        tpl.controls.push_back(Control(-1, TControlKind::Static, row.label, 7, y + 2, labelWidth, 9));
        tpl.controls.push_back(Control(row.id, kind, "", x, y, w, kind == TControlKind::Edit ? 13 : 14));
        y += 18;
    }
    // Since y has already moved past the last row, four rows give 8 + 4 * 18 = 80.
    return y;
}

TDialogTemplate UserTemplate() {
    TDialogTemplate tpl{"Run Identification", ui_dialog::DluX(318), ui_dialog::DluY(112), {}};
    // With four rows y comes back as 80, which puts the group box at 82 and the check box at 94.
    // The box ends at 110, just inside the height of 112, so a fifth row would need a taller
    // template.
    const int y = AddRows(tpl,
                          {{kRunTitleEdit, "Run Title:"},
                           {kOrganizationEdit, "Organization:"},
                           {kProjectEdit, "Project/Contract:"},
                           {kAnalysisByEdit, "Analysis By:"}},
                          TControlKind::Edit, 64, 74, 180);
    tpl.controls.push_back(Control(-1, TControlKind::GroupBox, "Other Preferences", 7, y + 2, 120, 28));
    tpl.controls.push_back(Control(kPopupHelpBox, TControlKind::CheckBox, "Popup Help", 15, y + 14, 90, 10));
    AddButtons(tpl, 262);
    return tpl;
}

TDialogTemplate DefaultsTemplate() {
    TDialogTemplate tpl{"Default Input Objects", ui_dialog::DluX(250), ui_dialog::DluY(160), {}};
    // Eight rows put the last list at y = 8 + 7 * 18 = 134 and its lower edge at 148, within the
    // height of 160. The returned y is not needed because nothing follows the rows.
    AddRows(tpl,
            {{kRoadwayList, "Roadway:"},
             {kReceiverList, "Receiver:"},
             {kBarrierList, "Barrier:"},
             {kBuildingList, "Building Row:"},
             {kTerrainLineList, "Terrain Line:"},
             {kGroundZoneList, "Ground Zone:"},
             {kTreeZoneList, "Tree Zone:"},
             {kContourZoneList, "Contour Zone:"}},
            TControlKind::DropDownList, 56, 66, 116);
    AddButtons(tpl, 192);
    return tpl;
}

// Registers the template of a preference dialog before the dialog is made from it; a resource
// id of another template is passed on unchanged.
int Registered(int resId) {
    // All three templates are offered for registration whichever dialog is being opened. The base
    // constructor calls this inside the argument list of TDialog, which is what places the
    // registration ahead of the window class that looks the template up.
    ui_dialog::RegisterOnce(kGeneralPreferencesResource, GeneralTemplate());
    ui_dialog::RegisterOnce(kUserPreferencesResource, UserTemplate());
    ui_dialog::RegisterOnce(kInputDefaultsResource, DefaultsTemplate());
    return resId;
}

// Makes a new validator on each call because each converter is given its own object; one instance
// must not be shared between the distance and the subsource edit.
FFloat32RangeValidator* LengthValidator() {
    return new FFloat32RangeValidator(0.0f, 99999.0f, static_cast<int>(kLongEditLimit));
}

// A text of the preferences through the dialog's buffer of 200 characters.
void TransferText(TEdit& edit, OdString& text, int direction) {
    if (direction == tdSetData) {
        // StrGet can give a null pointer, which std::string must not be built from, so a missing
        // text is shown as an empty one.
        const char* stored = text.StrGet();
        edit.SetText(std::string(stored != nullptr ? stored : "").substr(0, kTextChars));
    } else {
        // The cut is repeated on the way back, so what is stored is at most 199 characters
        // whatever the edit accepted.
        text = OdString(edit.GetText().substr(0, kTextChars).c_str());
    }
}

// The list's entry showing text (first match), or -1.
int IndexOf(const TComboBox& list, const std::string& text) {
    // The comparison is exact, including upper and lower case, so a name that differs in any
    // character counts as missing.
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetString(i) == text) return i;
    return -1;
}

// Shows the default object's name in the list: "<program defaults>" for none; no entry at all
// when its name is not in the list (so OK keeps the default as it is).
void ShowDefault(TComboBox& list, const OdObject* held) {
    if (held == nullptr) {
        // Entry 0 is "<program defaults>" only after SetupWindow has inserted it there, so this
        // function must not be called before that.
        list.SetSelIndex(0);
        return;
    }
    OdString name;
    held->GetInfo(&name);
    const char* text = name.StrGet();
    list.SetSelIndex(IndexOf(list, text != nullptr ? text : ""));
}

// Takes the shown text rather than an index, because the objects are looked up in the document by
// name.
std::string Choice(const TComboBox& list) { return list.GetText().substr(0, kChoiceChars); }

// One kind's choice into the preferences: "<program defaults>" releases the default, a name found
// becomes it (held by the preferences), a name not found keeps it.
template <class T>
void ChooseDefault(FGVSDocument& document, const TComboBox& list, T*& held,
                   T* (FGVSDocument::*find)(const char*)) {
    const std::string text = Choice(list);
    if (text == kProgramDefaultsEntry) {
        // The preferences own one reference to each default object, and it is given back here
        // before the pointer is cleared.
        if (held != nullptr) held->Forget();
        held = nullptr;
        return;
    }
    T* found = (document.*find)(text.c_str());
    if (found == nullptr) return;
    // The order matters when the user keeps the same object. The lookup returned a reference of
    // its own, so the object survives the release of the old default: its count goes from 2 to 1
    // here, to 2 with Remember and back to 1 with the last Forget. That last call returns the
    // lookup's reference and leaves the one held by the preferences.
    if (held != nullptr) held->Forget();
    held = found;
    held->Remember();
    found->Forget();
}

// Makes the opener of a command for any dialog that can be constructed from a parent window and a
// run. The dialog lives on the stack, so its destructor releases the preferences as soon as
// Execute returns. Without a run the command does nothing.
template <class Dialog>
FCommandOpener DialogOpener() {
    return {[](FGVSDocument* run) {
                if (run == nullptr) return;
                Dialog dialog(MainWindowOrNull(), run);
                dialog.Execute();
            },
            nullptr};
}

}  // namespace

// ---- FPreferencesBaseDialog --------------------------------------------------------------------

FPreferencesBaseDialog::FPreferencesBaseDialog(TWindow* parent, FGVSDocument* document, int resId,
                                               TModule* module)
    : TDialog(parent, Registered(resId), module), document(document) {
    okButton = new TButton(this, IDOK, "OK", true);
    cancelButton = new TButton(this, IDCANCEL, "Cancel");
    // The reference obtained here is kept for the life of the dialog and given back in the
    // destructor. Without a document there are no preferences, and the later steps have to cope
    // with that.
    if (document != nullptr) preferences = document->GetRunPreferences();
    if (preferences != nullptr) {
        // TransferData overwrites the preferences in place, so the values at opening are copied
        // now; CmOk compares against them to find out what has changed.
        unitsAtOpen = preferences->theUnits;
        groundTypeAtOpen = preferences->theDefaultGroundType;
    }
}

FPreferencesBaseDialog::~FPreferencesBaseDialog() {
    // Matches the GetRunPreferences call in the constructor. Leaving it out would keep the
    // preferences object alive after the dialog is gone.
    if (preferences != nullptr) preferences->Forget();
}

// Used by both OK and Cancel as the last gate before Destroy. The help window is closed first, and
// only if CmHelp managed to open it; then TDialog decides whether the dialog may close.
bool FPreferencesBaseDialog::CanClose() {
    if (helpShown) WinHelp("rkv.hlp", HELP_QUIT, 0);
    return TDialog::CanClose();
}

void FPreferencesBaseDialog::CmOk() {
    if (HasData()) {
        // A view returned here means that input is still being edited, so OK is abandoned with the
        // dialog open and the preferences not yet touched by the transfer.
        if (document->QueryEditingViews(1, kMsgApplyInputChanges, nullptr) != nullptr) return;
        // The fields are checked before anything is moved or stored: a refused value must not
        // reach the run.
        if (!TDialog::CanClose()) return;
        TransferData(tdGetData);
        // Can be decided only after the transfer, which has just put the chosen units into the
        // preferences.
        const bool unitsChanged = preferences->theUnits != unitsAtOpen;
        // The views hear of the change while the document still has its old units, and again once
        // SetUnits has switched them. Moving either notification across SetUnits would give the
        // views the wrong units for that step.
        if (unitsChanged) document->NotifyViews(vnUnitsChanging);
        const int r = preferences->Store(OdDEEP);
        // A failed store is reported but does not stop the sequence: the document and its views
        // still take on the new values held in memory.
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, kLineStore);
        document->SetUnits(preferences->theUnits);
        if (unitsChanged) document->NotifyViews(vnUnitsChanged);
        document->NotifyViews(vnPreferencesChanged);
        // The first argument is true only when the default ground type differs from the one at
        // opening; a change of units or of other fields does not make it true.
        document->SetModified(preferences->theDefaultGroundType != groundTypeAtOpen, true);
    }
    // Reached without data as well, in which case OK merely closes the dialog. With data the
    // fields are checked a second time here, and this call also closes the help window.
    if (CanClose()) Destroy(IDOK);
}

// Asks for permission to close before undoing anything, so a refused close leaves the entries
// alone. Refresh is needed because the object is shared with the run and CmUnitsChanged may
// already have written lengths and the temperature into it. A failure is reported and the dialog
// closes all the same.
void FPreferencesBaseDialog::CmCancel() {
    if (!CanClose()) return;
    if (preferences != nullptr) {
        const int r = preferences->Refresh();
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, kLineRefresh);
    }
    Destroy(IDCANCEL);
}

void FPreferencesBaseDialog::CmHelp() {
    // The resource id doubles as the help context number, so each dialog opens its own topic. The
    // result is kept to let CanClose know whether there is a help window to close.
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// ---- FGeneralPreferencesDialog -----------------------------------------------------------------

FGeneralPreferencesDialog::FGeneralPreferencesDialog(TWindow* parent, FGVSDocument* document, int resId,
                                                     TModule* module)
    : FPreferencesBaseDialog(parent, document, resId, module) {
    trafficList = new TComboBox(this, kTrafficList, kListLimit, true);
    unitsList = new TComboBox(this, kUnitsList, kListLimit, true);
    groundList = new TComboBox(this, kGroundList, kListLimit, true);
    // Accepts -999 to 999 in whichever units are shown; the converter also gets the label's id
    // because the temperature depends on the units.
    temperatureEdit = new FInt16EditConverter(this, kTemperatureEdit, kShortEditLimit, kTemperatureLabel,
                                              new FInt16RangeValidator(-999, 999, kShortEditLimit));
    humidityEdit = new TEdit(this, kHumidityEdit, kShortEditLimit);
    auto* humidity = new FInt16RangeValidator(0, 9999, kShortEditLimit);
    // With voTransfer the validator moves the field as a number. Without it the edit would
    // transfer its text, which does not fit the numeric theRelativeHumidity. Humidity is a
    // percentage, so a plain edit without unit conversion is enough.
    humidity->SetOption(voTransfer);
    humidityEdit->SetValidator(humidity);
    distanceEdit = new FFloat32EditConverter(this, kDistanceEdit, kLongEditLimit, kDistanceLabel,
                                             LengthValidator());
    subsourceEdit = new FFloat32EditConverter(this, kSubsourceEdit, kLongEditLimit, kSubsourceLabel,
                                              LengthValidator());
    // The lists are moved by index in TransferData, so their own transfer is switched off.
    for (TComboBox* list : {trafficList, unitsList, groundList}) list->DisableTransfer();
    unitsList->OnNotify = [this](uint32_t code) {
        if (code == CBN_SELCHANGE) CmUnitsChanged();
    };
}

void FGeneralPreferencesDialog::SetupWindow() {
    FPreferencesBaseDialog::SetupWindow();
    // The lists must have their entries before TransferData runs, because selecting an index in an
    // empty list would have no effect.
    for (const char* type : kTrafficTypes) trafficList->AddString(type);
    for (const char* units : kUnitSystems) unitsList->AddString(units);
    for (int i = 0; i < kPreferenceGroundTypes; ++i) groundList->AddString(GroundTypeNames[i]);
    if (HasData()) TransferData(tdSetData);
}

void FGeneralPreferencesDialog::TransferData(int direction) {
    if (!HasData()) return;
    FPreferences& p = *preferences;
    // A list without a selection (a stored value without an entry) keeps the stored value.
    auto byIndex = [direction](TComboBox& list, int32_t& value) {
        if (direction == tdSetData) {
            // A stored units value of 1 selects "Metric", for example.
            list.SetSelIndex(value);
        } else if (list.GetSelIndex() >= 0) {
            value = list.GetSelIndex();
        }
    };
    // Units come first because the three converted fields below depend on them. When loading,
    // shownUnits becomes the stored units; when saving, it becomes the chosen ones, which the
    // edits already show because CmUnitsChanged converted them at the moment of choice.
    byIndex(*unitsList, p.theUnits);
    shownUnits = p.theUnits;
    humidityEdit->Transfer(&p.theRelativeHumidity, direction);
    temperatureEdit->TransferValue(p.theTemperature, shownUnits, direction);
    distanceEdit->TransferValue(p.theDistanceLimit, shownUnits, direction);
    subsourceEdit->TransferValue(p.theSubsourceHeight, shownUnits, direction);
    byIndex(*trafficList, p.theTrafficEntryType);
    byIndex(*groundList, p.theDefaultGroundType);
}

// Converts the three unit-dependent fields when another unit system is picked. Each one is read
// from its edit in the old units into the preferences and then shown again from there in the new
// units, so typed values are kept. Changing 0 to 1 reads as English and shows as Metric. Choosing
// the units already shown returns early, and theUnits itself is left for TransferData to set on
// OK.
void FGeneralPreferencesDialog::CmUnitsChanged() {
    const int32_t units = unitsList->GetSelIndex();
    if (!HasData() || units < 0 || units == shownUnits) return;
    FPreferences& p = *preferences;
    distanceEdit->TransferValue(p.theDistanceLimit, shownUnits, tdGetData);
    distanceEdit->TransferValue(p.theDistanceLimit, units, tdSetData);
    subsourceEdit->TransferValue(p.theSubsourceHeight, shownUnits, tdGetData);
    subsourceEdit->TransferValue(p.theSubsourceHeight, units, tdSetData);
    temperatureEdit->TransferValue(p.theTemperature, shownUnits, tdGetData);
    temperatureEdit->TransferValue(p.theTemperature, units, tdSetData);
    // Must come after the reads above, which still need the old units to interpret the texts.
    shownUnits = units;
}

// ---- FUserPreferencesDialog --------------------------------------------------------------------

FUserPreferencesDialog::FUserPreferencesDialog(TWindow* parent, FGVSDocument* document, int resId,
                                               TModule* module)
    : FPreferencesBaseDialog(parent, document, resId, module) {
    popupHelpBox = new TCheckBox(this, kPopupHelpBox, "Popup Help");
    organizationEdit = new TEdit(this, kOrganizationEdit, kTextLimit);
    runTitleEdit = new TEdit(this, kRunTitleEdit, kTextLimit);
    projectEdit = new TEdit(this, kProjectEdit, kTextLimit);
    analysisByEdit = new TEdit(this, kAnalysisByEdit, kTextLimit);
}

void FUserPreferencesDialog::SetupWindow() {
    FPreferencesBaseDialog::SetupWindow();
    if (HasData()) TransferData(tdSetData);
}

// Handles both directions for the four texts and the check box, writing straight into the run's
// preferences. The base class calls it for OK, and SetupWindow calls it to load.
void FUserPreferencesDialog::TransferData(int direction) {
    if (!HasData()) return;
    FPreferences& p = *preferences;
    TransferText(*organizationEdit, p.theOrganization, direction);
    TransferText(*runTitleEdit, p.theRunTitle, direction);
    TransferText(*projectEdit, p.theProject, direction);
    TransferText(*analysisByEdit, p.theAnalysisBy, direction);
    if (direction == tdSetData) {
        // Any stored value other than 0 shows as checked; on the way back the field is normalised
        // to 1 or 0.
        popupHelpBox->SetCheck(p.thePopupHelp != 0 ? BF_CHECKED : BF_UNCHECKED);
    } else {
        p.thePopupHelp = popupHelpBox->GetCheck() == BF_CHECKED ? 1 : 0;
    }
}

// ---- FInputDefaultsDialog ----------------------------------------------------------------------

FInputDefaultsDialog::FInputDefaultsDialog(TWindow* parent, FGVSDocument* document, int resId,
                                           TModule* module)
    : FPreferencesBaseDialog(parent, document, resId, module) {
    barrierList = new TComboBox(this, kBarrierList, kListLimit, true);
    buildingList = new TComboBox(this, kBuildingList, kListLimit, true);
    contourZoneList = new TComboBox(this, kContourZoneList, kListLimit, true);
    groundZoneList = new TComboBox(this, kGroundZoneList, kListLimit, true);
    terrainLineList = new TComboBox(this, kTerrainLineList, kListLimit, true);
    receiverList = new TComboBox(this, kReceiverList, kListLimit, true);
    roadwayList = new TComboBox(this, kRoadwayList, kListLimit, true);
    treeZoneList = new TComboBox(this, kTreeZoneList, kListLimit, true);
    for (TComboBox* list : {barrierList, buildingList, contourZoneList, groundZoneList, terrainLineList,
                            receiverList, roadwayList, treeZoneList})
        list->DisableTransfer();
    // Records that the user picked something in the receiver list, which TransferData needs
    // because this list does not show the current state when the dialog opens.
    receiverList->OnNotify = [this](uint32_t code) {
        if (code == CBN_SELCHANGE) receiverChosen = true;
    };
}

void FInputDefaultsDialog::SetupWindow() {
    FPreferencesBaseDialog::SetupWindow();
    if (document == nullptr) return;
    FGVSDocument& run = *document;
    // The names go in first and "<program defaults>" is inserted at position 0 afterwards, which
    // puts it at the head of each list however the names are ordered.
    run.FillNameList(run.Barriers(), *barrierList);
    run.FillNameList(run.Buildings(), *buildingList);
    run.FillNameList(run.ContourZones(), *contourZoneList);
    run.FillNameList(run.GroundZones(), *groundZoneList);
    run.FillNameList(run.TerrainLines(), *terrainLineList);
    run.FillNameList(run.Receivers(), *receiverList);
    run.FillNameList(run.Roadways(), *roadwayList);
    run.FillNameList(run.TreeZones(), *treeZoneList);
    for (TComboBox* list : {barrierList, buildingList, contourZoneList, groundZoneList, terrainLineList,
                            receiverList, roadwayList, treeZoneList})
        list->InsertString(kProgramDefaultsEntry, 0);
    // Without preferences the lists still offer their names, but no entry is selected.
    if (preferences == nullptr) return;
    const FPreferences& p = *preferences;
    // For receivers the preferences take over values instead of keeping a pointer to an object, so
    // there is no name to show and the list starts at its first entry.
    receiverList->SetSelIndex(0);
    ShowDefault(*barrierList, p.theDefaultBarrier);
    ShowDefault(*buildingList, p.theDefaultBuilding);
    ShowDefault(*contourZoneList, p.theDefaultContourZone);
    ShowDefault(*groundZoneList, p.theDefaultGroundZone);
    ShowDefault(*terrainLineList, p.theDefaultElevationLine);
    ShowDefault(*roadwayList, p.theDefaultRoadway);
    ShowDefault(*treeZoneList, p.theDefaultTreeZone);
    // Cleared last, so that nothing done while filling the lists counts as a choice by the user.
    receiverChosen = false;
}

// Works in the saving direction only; loading is done by SetupWindow through ShowDefault. Objects
// named in the lists are looked up again here, so one that no longer exists leaves the default
// unchanged.
void FInputDefaultsDialog::TransferData(int direction) {
    if (!HasData() || direction != tdGetData) return;
    FGVSDocument& run = *document;
    FPreferences& p = *preferences;
    ChooseDefault(run, *barrierList, p.theDefaultBarrier, &FGVSDocument::FindBarrierByName);
    ChooseDefault(run, *buildingList, p.theDefaultBuilding, &FGVSDocument::FindBuildingByName);
    ChooseDefault(run, *contourZoneList, p.theDefaultContourZone, &FGVSDocument::FindContourZoneByName);
    ChooseDefault(run, *terrainLineList, p.theDefaultElevationLine, &FGVSDocument::FindElevationLineByName);
    ChooseDefault(run, *groundZoneList, p.theDefaultGroundZone, &FGVSDocument::FindGroundZoneByName);
    // The receiver list always opens at "<program defaults>": only a choice the user made there
    // changes the receiver defaults, so OK alone keeps values copied earlier.
    if (receiverChosen) {
        const std::string text = Choice(*receiverList);
        if (text == kProgramDefaultsEntry) {
            // A null pointer stands for the program's own defaults. A name that is not found
            // reaches neither branch and changes nothing.
            p.SetReceiverDefaults(nullptr);
        } else if (FReceiver* receiver = run.FindReceiverByName(text.c_str())) {
            p.SetReceiverDefaults(receiver);
            // Only the lookup's reference is given back. Unlike the other kinds, no pointer to the
            // receiver is put into the preferences here.
            receiver->Forget();
        }
    }
    ChooseDefault(run, *treeZoneList, p.theDefaultTreeZone, &FGVSDocument::FindTreeZoneByName);
    ChooseDefault(run, *roadwayList, p.theDefaultRoadway, &FGVSDocument::FindRoadwayByName);
}

// ---- commands ----------------------------------------------------------------------------------

void RegisterPreferenceCommands() {
    FCommandTable& table = FCommandTable::Program();
    table.Register(CM_INPUTDEFAULTS, DialogOpener<FInputDefaultsDialog>());
    table.Register(CM_GENERALPREFERENCES, DialogOpener<FGeneralPreferencesDialog>());
    table.Register(CM_RUNIDENTIFICATION, DialogOpener<FUserPreferencesDialog>());
    table.Register(CM_CONTOURLEVELS, DialogOpener<FContourLevelsDialog>());
}
