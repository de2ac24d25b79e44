// The traffic definition input dialog and its six pages.
#include <ui/dialogs/trfctdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/pointdlg.h>
#include <ui/dialogs/rodwydlg.h>
#include <ui/dialogs/validtrs.h>
#include <ui/runmaint.h>
#include <ui/scrnlist.h>

#include <scrnenty/scrnenty.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <uiframe/commdlg.h>

#include <cstdio>

namespace {

// Edits traffic choices: a grid of vehicle flow records is shared by the tabs, and each tab hides
// the columns that belong to the others. SetupWindow settles which choice is current before the
// pages and columns are set up, and Apply tells the document's views once the base has applied the
// edits. A private choice can be edited but not renamed, replaced or deleted, and a parallel
// source gets only the first tab. Assigning a choice to roadway segments takes a round trip: the
// Defaults page asks the views for their selection, and the answer comes back through Notify.
constexpr const char* kModule = "ui/trfctdlg";
constexpr unsigned kNameLimit = 50;
constexpr int kRoadwayKind = 1;
const char* const kTabCaptions[6] = {"LAeq1h Hourly", "LAeq1h Percent", "Ldn", "Lden", "Notes", "Defaults"};

// Registers the dialog and its six page templates and returns the dialog's id, so the constructor
// can call it inside the base's argument list. RegisterOnce keeps templates that are already
// there, which makes a second dialog harmless.
int RegisterTrafficTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kTrafficDialogId, "Traffic Input");
    struct Total {
        int editId;
        const char* label;
        std::vector<const char*> periods;
    };
    // One entry for each of the first four tabs. An editId of 0 means the page has no total field,
    // and an empty period list means no captions above the grid.
    const Total totals[4] = {
        {0, nullptr, {}},
        {kTrafficTotalVolumeEdit, "Total Hourly Volume:", {}},
        {kTrafficLdnAdtEdit, " ADT (veh/24hrs):", {"Day:  7am - 10pm", "Night:  10pm - 7am"}},
        {kTrafficCnelAdtEdit, "ADT (veh/24hrs):", {"Day:  7am - 7pm", "Evening:  7pm - 10pm", "Night:  10pm - 7am"}},
    };
    for (int tab = 0; tab < 4; ++tab) {
        uiframe::TDialogTemplate page = PointListPageTemplate();
        if (totals[tab].editId != 0) {
            page.controls.push_back(Control(-1, TControlKind::Static, totals[tab].label, 140, 6, 76, 10));
            page.controls.push_back(Control(totals[tab].editId, TControlKind::Edit, "", 218, 4, 40, 12));
        }
        int x = 140;
        for (const char* period : totals[tab].periods) {
            page.controls.push_back(Control(-1, TControlKind::Static, period, x, 24, 72, 10));
            // Captions are 72 units wide and step by 74, so the three periods of the Lden page
            // start at 140, 214 and 288.
            x += 74;
        }
        ui_dialog::RegisterOnce(kTrafficPageIds[tab], page);
    }
    uiframe::TDialogTemplate notes = PointListPageTemplate();
    AddNotesControls(notes, kTrafficNotesEdit);
    ui_dialog::RegisterOnce(kTrafficPageIds[kTrafficNotesTab], notes);
    uiframe::TDialogTemplate defaults = PointListPageTemplate();
    defaults.controls.push_back(Control(-1, TControlKind::Static,
                                        "Press the <Traffic> button at right to assign this Traffic Choice to the "
                                        "selected roadway segments in the Plan View.",
                                        140, 4, 160, 30));
    defaults.controls.push_back(Control(kTrafficAssignButton, TControlKind::Button, "Traffic", 308, 4, 50, 14));
    ui_dialog::RegisterOnce(kTrafficPageIds[kTrafficDefaultsTab], defaults);
    return kTrafficDialogId;
}

// The grid columns each tab hides; null: the tab leaves them as they are.
const std::vector<int>* HiddenColumns(int index) {
    // Column 1, the vehicle type, stays visible on the first four tabs. Beside it tab 0 leaves
    // columns 2 and 3, tab 1 leaves 4 and 5, tab 2 leaves 6 to 8 and tab 3 leaves 9 to 12; the
    // notes tab hides all twelve. A new grid column must be added to each list that should not
    // show it.
    static const std::vector<int> hidden[5] = {
        {4, 5, 6, 7, 8, 9, 10, 11, 12},
        {2, 3, 6, 7, 8, 9, 10, 11, 12},
        {2, 3, 4, 5, 9, 10, 11, 12},
        {2, 3, 4, 5, 6, 7, 8},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
    };
    if (index == kTrafficDefaultsTab) return nullptr;
    // An index outside 0 to 4, such as -1, gets the list of the first tab.
    return &hidden[index >= 0 && index < 5 ? index : 0];
}

}  // namespace

// ---- pages ----

FTrafficTabDialog::FTrafficTabDialog(FTabDialog* dialog, OdObject* choice, int resId)
    : FNamedObjectTabDialog(dialog, choice, resId, kNameComboId, kNameLimit) {}

// The base would move the combo's selection for the same object; that is skipped for a private
// choice, whose combo shows a plain name instead of a list entry.
void FTrafficTabDialog::SetObject(OdObject* other, int index) {
    if (other != object) {
        object = other;
        return;
    }
    if (Choice() != nullptr && Choice()->thePrivate == 0) FNamedObjectTabDialog::SetObject(other, index);
}

unsigned FTrafficTabDialog::TransferPage(void* data, int direction) {
    FTrafficChoice* choice = Choice();
    if (choice == nullptr) return 0;
    // A private choice shows its name in a disabled combo for both directions. Returning before
    // the base call keeps the combo's text from being read back as a rename.
    if (choice->thePrivate != 0) {
        nameCombo->EnableWindow(false);
        const char* name = choice->theName.StrGet();
        nameCombo->SetText(name != nullptr ? name : "");
        return 0;
    }
    nameCombo->EnableWindow(true);
    return FNamedObjectTabDialog::TransferPage(data, direction);
}

FTrafficTotalDialog::FTrafficTotalDialog(FTabDialog* dialog, OdObject* choice, int resId, int editId,
                                         int32_t FTrafficChoice::*member)
    : FTrafficTabDialog(dialog, choice, resId), member(member) {
    // With an editId of 0 no field is made and total stays null. The first tab also passes a null
    // member pointer, so the test of total in TransferPage is what keeps that pointer from being
    // used.
    if (editId != 0) total = NewTrafficTotalEdit(this, editId);
}

unsigned FTrafficTotalDialog::TransferPage(void* data, int direction) {
    unsigned count = 0;
    if (total != nullptr && Choice() != nullptr) {
        // The member pointer picks the field of the current choice at each transfer, so one page
        // class serves the hourly volume and both daily totals, and follows SetObject to another
        // choice.
        count = total->Transfer(&(Choice()->*member), direction);
        total->ClearModify();
    }
    return count + FTrafficTabDialog::TransferPage(data, direction);
}

FTrafficDefaultsDialog::FTrafficDefaultsDialog(FTabDialog* dialog, OdObject* choice)
    : FTrafficTabDialog(dialog, choice, kTrafficPageIds[kTrafficDefaultsTab]) {
    button = new uiframe::TButton(this, kTrafficAssignButton);
    button->OnClicked = [this] { CmTraffic(); };
}

unsigned FTrafficDefaultsDialog::TransferPage(void* data, int direction) {
    // Only a choice that is not private can be assigned to segments; the state is set again at
    // each transfer because the page may have been given another choice.
    button->EnableWindow(Choice() != nullptr && Choice()->thePrivate == 0);
    return FTrafficTabDialog::TransferPage(data, direction);
}

void FTrafficDefaultsDialog::CmTraffic() {
    auto* dialog = dynamic_cast<FTrafficDialog*>(OwnerDialog());
    if (dialog == nullptr || dialog->GetDocument() == nullptr) return;
    SelectionRequestStruct request;
    // The request names the event under which the selection is to be sent back, the one that
    // Notify passes to AssignTrafficToSelection. The struct lives on the stack, so views may use
    // its address only during the NotifyViews call.
    request.id = vnTrafficSelection;
    dialog->GetDocument()->uiframe::TDocument::NotifyViews(vnRequestSelection, reinterpret_cast<intptr_t>(&request),
                                                           dialog);
}

// ---- the dialog ----

FTrafficDialog::FTrafficDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterTrafficTemplates()), FSegContDialog(document, nullptr, kTrafficDialogId) {
    // These are the last visible columns of the first four tabs, one speed column for each.
    const int speedColumns[4] = {3, 5, 8, 12};
    for (int i = 0; i < 4; ++i) speedLabels[i] = std::make_unique<SSColumnUnitLabeler>(speedColumns[i], grid);
}

FTrafficDialog::~FTrafficDialog() { ReleaseCurrentObject(); }

void FTrafficDialog::SetCurrentObject(OdObject* object) {
    // An outgoing choice that was never stored would leave its flow records without an owner, so
    // they are deleted with it. Setting the same object again must not do this, hence the
    // comparison.
    if (current != nullptr && object != current && current->IsStored() == 0) DeleteFlowRecords(*current, this);
    current = static_cast<FTrafficChoice*>(object);
}

std::string FTrafficDialog::GetGridTitle() { return "Traffic: <name>   "; }

// Returns 0 when the choice is ready or the copy is private, -2023 when no choice could be made,
// and otherwise the result of Assign, where a negative value has already been reported.
int FTrafficDialog::NewObject() {
    // A private copy never gets a new definition in its place.
    if (IsPrivateCopy()) return 0;
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    current = preferences != nullptr ? preferences->NewTrafficChoice(nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    if (current == nullptr) return -2023;
    // The preferences may hand back a choice that is in the database already; only one that is not
    // there gets assigned to the base.
    if (IsInDatabase(current)) return 0;
    const int r = current->Assign(GetDocument()->GetBase());
    if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    return r;
}

// Collects the choices that are not private, so private copies never appear in the name list built
// from this set. Without a document or base it returns null. The set is made with new and handed
// to the caller.
OdObjectSet* FTrafficDialog::NewObjectSet() {
    OdBase* base = GetDocument() != nullptr ? GetDocument()->GetBase() : nullptr;
    if (base == nullptr) return nullptr;
    auto* named = new FTrafficChoiceOnDemandLSet(base);
    FTrafficChoiceAllSet all(base);
    // The first Seek goes to the start and the later ones move one step from the current position;
    // a non-zero result ends the walk.
    for (int walk = all.Seek(0, OdSTART); walk == 0; walk = all.Seek(1, OdCURRENT)) {
        OdObject* element = nullptr;
        const int r = all.Get(element, 0, OdCURRENT);
        // An element that cannot be read is reported and skipped, so one bad record does not hide
        // the choices after it.
        if (element == nullptr) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            continue;
        }
        auto* choice = dynamic_cast<FTrafficChoice*>(element);
        if (choice != nullptr && choice->thePrivate == 0) named->Append(choice, 0);
        // Each element obtained by Get is given back, also when it was private or of another type.
        // This comes after Append, which still needs the pointer.
        all.Unget(element);
    }
    return named;
}

void FTrafficDialog::UpdateUnitLabels() {
    // There are no headings to label before the columns exist; SetupWindow calls this again after
    // SetupColumns.
    if (columnCount == 0) return;
    const char* speed = Float32KilometersMilesPerHour().UnitText(GetDocument()->GetUnits());
    for (auto& label : speedLabels) label->Label(speed);
}

void FTrafficDialog::UpdateObjectButtons() {
    // This only disables and leaves enabling to the base. SetEditing and Transfer therefore call
    // it after the base call, which could have enabled the buttons again.
    if (!IsPrivateCopy()) return;
    if (NewButton() != nullptr) NewButton()->EnableWindow(false);
    if (DeleteButton() != nullptr) DeleteButton()->EnableWindow(false);
}

void FTrafficDialog::SetEditing(bool changed, bool affectsResults) {
    FSegContDialog::SetEditing(changed, affectsResults);
    UpdateObjectButtons();
}

unsigned FTrafficDialog::Transfer(void* buffer, int direction) {
    const unsigned count = FSegContDialog::Transfer(buffer, direction);
    UpdateObjectButtons();
    return count;
}

void FTrafficDialog::CmNew() {
    // The command is checked as well as the button, so a call that does not come from the button
    // cannot replace a private copy either.
    if (!IsPrivateCopy()) FSegContDialog::CmNew();
}

void FTrafficDialog::CmDelete() {
    if (!IsPrivateCopy()) FSegContDialog::CmDelete();
}

// Returns true if nothing had to be applied or everything was, and false if the base refused.
// Views are told only after the base succeeded, so they read the new state.
bool FTrafficDialog::Apply(bool force) {
    if (!force && !VnIsDirty()) return true;
    if (!FSegContDialog::Apply(force)) return false;
    if (IsParallel()) {
        ParallelTrafficChoiceNotificationStruct record;
        // In parallel mode the record carries the source in place of a roadway, and a separate
        // event number tells the views which struct the pointer leads to.
        record.roadway = source;
        record.firstLoaded = current;
        GetDocument()->uiframe::TDocument::NotifyViews(vnParallelTrafficChoiceChanged,
                                                       reinterpret_cast<intptr_t>(&record), this);
    } else {
        TrafficChoiceNotificationStruct record;
        record.roadway = roadway;
        record.firstLoaded = current;
        GetDocument()->uiframe::TDocument::NotifyViews(vnTrafficChoiceChanged, reinterpret_cast<intptr_t>(&record),
                                                       this);
    }
    return true;
}

void FTrafficDialog::CreatePages() {
    // A parallel source uses only the hourly page, so the tabs with daily totals, notes and
    // assignment are left out.
    if (IsParallel()) {
        SetTabCount(1);
        SetTabCaption(0, kTabCaptions[0]);
    } else {
        SetTabCount(6);
        for (int tab = 0; tab < 6; ++tab) SetTabCaption(tab, kTabCaptions[tab]);
    }
    SetActiveTabBold(true);
}

void FTrafficDialog::CreatePage(int index, FChildTabDialog*& page) {
    switch (index) {
    case 1:
        page = new FTrafficTotalDialog(this, current, kTrafficPageIds[1], kTrafficTotalVolumeEdit,
                                       &FTrafficChoice::theTotalHourlyVolume);
        break;
    case 2:
        page = new FTrafficTotalDialog(this, current, kTrafficPageIds[2], kTrafficLdnAdtEdit,
                                       &FTrafficChoice::theLdnDailyTraffic);
        break;
    case 3:
        page = new FTrafficTotalDialog(this, current, kTrafficPageIds[3], kTrafficCnelAdtEdit,
                                       &FTrafficChoice::theLdenDailyTraffic);
        break;
    case kTrafficNotesTab: page = new FTrafficNotesDialog(this, current); break;
    case kTrafficDefaultsTab: page = new FTrafficDefaultsDialog(this, current); break;
    // Tab 0 and any unknown index get the hourly page, which has no total field.
    default: page = new FTrafficTotalDialog(this, current, kTrafficPageIds[0], 0, nullptr); break;
    }
    // The grid is shared, so its hidden columns follow the page being made. The Defaults tab
    // returns null and keeps the columns of the tab before it.
    if (const std::vector<int>* hidden = HiddenColumns(index))
        SetCollapsibleColumns(hidden->data(), static_cast<int>(hidden->size()));
}

void FTrafficDialog::SetupWindow() {
    // A private copy that was set beforehand stays current. Otherwise the first choice of the list
    // takes its place, and a new one is made only when the list is empty and nothing is current.
    if (current == nullptr || !IsPrivateCopy()) {
        OdObject* first = FillNameList(nameList);
        if (first != nullptr) {
            ReleaseCurrentObject();
            SetCurrentObject(first);
        } else if (current == nullptr) {
            NewObject();
        }
    }
    FSegContDialog::SetupWindow();
    SetupColumns(kTrafficColumnCount, TrafficColumnTitles, TrafficColumnWidths);
    SetTrafficCellKinds(*grid, -1);
    BuildVehicleList();
    if (const std::vector<int>* hidden = HiddenColumns(CurrentIndex()))
        SetCollapsibleColumns(hidden->data(), static_cast<int>(hidden->size()));
    // This must follow SetupColumns, because UpdateUnitLabels returns early while the column count
    // is 0.
    UpdateUnitLabels();
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
    UpdateObjectButtons();
}

bool FTrafficDialog::SetDocTitle(const std::string& documentName, int index) {
    if (!IsParallel()) return FSegContDialog::SetDocTitle(documentName, index);
    // This path goes round FSegContDialog, so the title index is stored here. The window title
    // becomes the parallel caption, then " : " and the document name.
    titleIndex = static_cast<int16_t>(index);
    return uiframe::TWindow::SetDocTitle(parallelCaption + " : " + documentName, index);
}

void FTrafficDialog::BuildVehicleList() {
    spread::SS_CELLTYPE list;
    // The cell type takes the vehicle names as they are now, so Notify has to rebuild it when the
    // vehicles change.
    spread::SSSetTypeComboBox(list, 2, VehicleTypeListText(*GetDocument(), this));
    grid->SSSetCellTypeRange(1, 1, 1, -1, list);
}

std::string FTrafficDialog::GetRowText(OdObject* element, int) {
    auto* record = dynamic_cast<FVehicleFlowStruct*>(element);
    return record != nullptr ? FormatFlowRow(*record, GetDocument()->GetUnits()) : std::string();
}

void FTrafficDialog::ParseRowText(const std::string& text, OdObject* element, int) {
    // The units must be those used by GetRowText, or a row that is shown and read back would
    // change its values.
    if (auto* record = dynamic_cast<FVehicleFlowStruct*>(element)) ParseFlowRow(text, *record, GetDocument()->GetUnits());
}

OdObject* FTrafficDialog::NewPoint() {
    TransferCurrentPage();
    return new FVehicleFlowStruct();
}

bool FTrafficDialog::Notify(int event, intptr_t item) {
    if (event == vnTrafficSelection) {
        // The event counts as handled even if the user declines or nothing is selected, so the
        // result of the assignment is dropped here.
        AssignTrafficToSelection(reinterpret_cast<RelayedSelectionNotificationStruct*>(item));
        return true;
    }
    if (event == vnVehiclesChanged) {
        ApplicationWaitCursor wait;
        BuildVehicleList();
        return true;
    }
    return FSegContDialog::Notify(event, item);
}

// Returns false when there is nothing to assign or the user does not answer yes. True means the
// request was dealt with, which includes stopping at another editing view or at a failed read.
bool FTrafficDialog::AssignTrafficToSelection(RelayedSelectionNotificationStruct* record) {
    if (record == nullptr || record->list == nullptr || record->list->Count() == 0 || current == nullptr) return false;
    if (uiframe::MessageBox(this, ProgramString(kMsgAssignTraffic), "Assign Traffic Choice",
                            uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION) != uiframe::IDYES)
        return false;
    // Another view with an edit in progress stops the assignment before any segment is touched,
    // and its window is brought forward so the user can apply the edit first.
    if (uiframe::TView* other = GetDocument()->QueryEditingViews(1, kMsgApplyBeforeAssign, nullptr)) {
        if (uiframe::TWindow* window = other->GetWindow()) window->BringWindowToTop();
        return true;
    }
    ApplicationWaitCursor wait;
    for (FScreenEntity* entity : *record->list) {
        if (entity == nullptr || entity->GetObjectType() != kRoadwayKind) continue;
        OdOnDemand* objectRef = entity->GetObject();
        OdOnDemand* pointRef = entity->GetFirstPoint();
        if (objectRef == nullptr || pointRef == nullptr || !objectRef->IsAssigned() || !pointRef->IsAssigned()) continue;
        OdObject* object = nullptr;
        OdObject* point = nullptr;
        int r = objectRef->Get(object);
        // The point is fetched only if the road was, and r keeps the result of the last call made.
        if (object != nullptr) r = pointRef->Get(point);
        auto* road = dynamic_cast<FRoadway*>(object);
        auto* roadPointObject = dynamic_cast<FRoadPoint*>(point);
        if (road == nullptr || roadPointObject == nullptr) {
            // If both reads succeeded but an object has the wrong type, r is not negative and
            // -2002 is reported instead.
            ReportDbError(AsServiceWindow(this), r < 0 ? r : -2002, kModule, __LINE__);
            if (point != nullptr) pointRef->Unget(point);
            if (object != nullptr) objectRef->Unget(object);
            // The first failure ends the loop; segments assigned before it keep their new traffic.
            break;
        }
        // Remember takes a reference of its own on both objects before Unget gives back the
        // fetched ones, so they stay alive through the assignment. The two Forget calls balance
        // it.
        road->Remember();
        roadPointObject->Remember();
        pointRef->Unget(point);
        objectRef->Unget(object);
        AssignTrafficToSegment(*road, *roadPointObject, *current);
        roadPointObject->Forget();
        road->Forget();
    }
    return true;
}

int FTrafficDialog::AssignTrafficToSegment(FRoadway& road, FRoadPoint& point, FTrafficChoice& choice) {
    const int r = FRoadwayTrafficChildTabDialog::CopyTrafficToSegment(this, road, point, choice);
    // The document is marked modified only when the copy succeeded; a negative result is returned
    // and leaves the mark alone.
    if (r >= 0) GetDocument()->SetModified(true, false);
    return r;
}

bool FTrafficDialog::OpenForParallelSource(FTrafficChoice* choice, RVDesign* newDesign, RVSource* newSource) {
    if (choice == nullptr) return false;
    // Pending edits are settled before anything changes, so a refusal leaves the dialog on its
    // present choice, design and source.
    if (!QueryApply(kMsgApplyBeforeParallel)) return false;
    ReleaseCurrentObject();
    // The dialog takes its own reference here, since the choice comes from the caller and
    // ReleaseCurrentObject will later give one up.
    choice->Remember();
    SetCurrentObject(choice);
    design.SetReference(newDesign, 0);
    source.SetReference(newSource, 0);
    const char* designName = newDesign != nullptr ? newDesign->theName.StrGet() : nullptr;
    char caption[200];
    // A design named "A" gives "Parallel Barrier Traffic Input-A". A very long name is cut to fit
    // the 200 bytes, terminator included.
    std::snprintf(caption, sizeof caption, "Parallel Barrier %s-%s", "Traffic Input", designName != nullptr ? designName : "");
    parallelCaption = caption;
    if (IsWindow()) {
        // The first page is shown before the tab count drops to 1, so the active page is never one
        // whose tab is gone. A window not yet created skips this block and gets its tabs from
        // CreatePages.
        if (CurrentIndex() != 0) ShowPage(0, false);
        SetTabCount(1);
        Transfer(nullptr, uiframe::tdSetData);
        SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
    }
    UpdateButtons();
    UpdateObjectButtons();
    return true;
}
