// The parallel roadway (source) dialog and its pages.
#include <ui/dialogs/psourdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/validtrs.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <vector>

namespace {

// Edits the sources of a parallel roadway design on three tabs: general data, traffic and notes.
// The dialog owns the current RVSource and a traffic grid, and creates a page object for the tab
// being shown; the page moves its fields to and from that source in TransferPage. The traffic page
// also has the dialog load or store the grid rows, so page and grid must agree on the source and
// on the run's traffic method. Traffic choices obtained from the dialog carry a reference that the
// caller has to give back.
constexpr const char* kModule = "ui/psourdlg";

// Returns the dialog id so that the constructor can call it in the argument list of TDialog; the
// templates are thus registered before the window base is built from them.
int RegisterParallelSourceTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterTrafficGridTemplate(kParallelSourceDialogId, "Parallel Source Input");
    // Common start of every page: the shared grid page plus the sequence number.
    // FParallelSourceTabDialog creates the matching edit for all pages, so a template without it
    // would leave that edit with no control to bind to.
    auto page = [] {
        uiframe::TDialogTemplate t = TrafficGridPageTemplate();
        t.controls.push_back(Control(-1, TControlKind::Static, "Sequence No.:", 4, 24, 50, 10));
        t.controls.push_back(Control(kParallelSequenceEdit, TControlKind::Edit, "", 56, 22, 40, 12));
        return t;
    };
    uiframe::TDialogTemplate general = page();
    // The Horiz and Z labels have ids because the page passes them to its edit converters; the
    // fixed texts use -1.
    general.controls.push_back(Control(kParallelSourceHorizLabel, TControlKind::Static, "Horiz", 140, 6, 60, 10));
    general.controls.push_back(Control(kParallelSourceHorizEdit, TControlKind::Edit, "", 202, 4, 50, 12));
    general.controls.push_back(Control(kParallelSourceZLabel, TControlKind::Static, "Z", 140, 21, 60, 10));
    general.controls.push_back(Control(kParallelSourceZEdit, TControlKind::Edit, "", 202, 19, 50, 12));
    general.controls.push_back(Control(-1, TControlKind::Static, "Pavement Type:", 262, 6, 60, 10));
    general.controls.push_back(Control(kParallelSourcePavementEdit, TControlKind::Edit, "", 312, 4, 48, 12));
    general.controls.push_back(Control(-1, TControlKind::Static,
                                       "Average pavement type shall be used unless a State highway agency "
                                       "substantiates the use of a different type with the approval of KVRA",
                                       4, 38, 356, 16));
    ui_dialog::RegisterOnce(kParallelSourceGeneralPageId, general);
    uiframe::TDialogTemplate notes = page();
    notes.controls.push_back(Control(-1, TControlKind::Static, "Notes:", 140, 6, 26, 10));
    notes.controls.push_back(Control(kParallelSourceNotesEdit, TControlKind::MultiLineEdit, "", 168, 3, 190, 50));
    ui_dialog::RegisterOnce(kParallelSourceNotesPageId, notes);
    // One row per traffic method, indexed by the method number. An edit id of 0 means that the
    // method has no total field, and the periods are explanatory texts listed under it.
    struct Total {
        int editId;
        const char* label;
        std::vector<const char*> periods;
    };
    const Total totals[kTrafficMethodCount] = {
        {0, nullptr, {}},
        {kParallelSourceTotalVolumeEdit, "Total Hourly Volume:", {}},
        {kParallelSourceLdnAdtEdit, " ADT (veh/24hrs):", {"Day:  7am - 10pm", "Night:  10pm - 7am"}},
        {kParallelSourceLdenAdtEdit, "ADT (veh/24hrs):", {"Day:  7am - 7pm", "Evening:  7pm - 10pm", "Night:  10pm - 7am"}},
    };
    for (int method = 0; method < kTrafficMethodCount; ++method) {
        uiframe::TDialogTemplate traffic = page();
        if (totals[method].editId != 0) {
            traffic.controls.push_back(Control(-1, TControlKind::Static, totals[method].label, 140, 6, 76, 10));
            traffic.controls.push_back(Control(totals[method].editId, TControlKind::Edit, "", 218, 4, 40, 12));
        }
        // The period texts start at 22 and step by 11, so the three of the last method stand at
        // 22, 33 and 44.
        int y = 22;
        for (const char* period : totals[method].periods) {
            traffic.controls.push_back(Control(-1, TControlKind::Static, period, 140, y, 90, 10));
            y += 11;
        }
        // Each method has a template of its own at the base id plus the method number. The ids
        // from kParallelSourceTrafficPageId up to kTrafficMethodCount - 1 above it must therefore
        // stay free for this use.
        ui_dialog::RegisterOnce(kParallelSourceTrafficPageId + method, traffic);
    }
    return kParallelSourceDialogId;
}

}  // namespace

// ---- pages ----

FParallelSourceTabDialog::FParallelSourceTabDialog(FTabDialog* dialog, OdObject* source, int resId)
    : FNamedObjectTabDialog(dialog, source, resId, kRoadwayNameCombo, 51),
      sequence(NewSequenceEdit(this, kParallelSequenceEdit)) {}

// The sequence number is shown but cannot be typed in. It is disabled after the base setup because
// the control has to exist first.
void FParallelSourceTabDialog::SetupWindow() {
    FNamedObjectTabDialog::SetupWindow();
    sequence->EnableWindow(false);
}

// Gives null when the owner is some other kind of dialog, so callers have to check the result.
FParallelSourceDialog* FParallelSourceTabDialog::Dialog() const {
    return dynamic_cast<FParallelSourceDialog*>(OwnerDialog());
}

// Falls back to 0 when there is no owning dialog or no document.
int FParallelSourceTabDialog::Units() const {
    FParallelSourceDialog* dialog = Dialog();
    return dialog != nullptr && dialog->GetDocument() != nullptr ? dialog->GetDocument()->GetUnits() : 0;
}

// Moves the name fields of the base page and then the sequence number, returning the sum of both
// counts. With no source nothing is moved and the result is 0.
unsigned FParallelSourceTabDialog::TransferPage(void* data, int direction) {
    RVSource* source = Source();
    if (source == nullptr) return 0;
    const unsigned count = FNamedObjectTabDialog::TransferPage(data, direction);
    return count + TransferSequence(*sequence, source->theNumber, direction);
}

FParallelSourceGeometricsDialog::FParallelSourceGeometricsDialog(FTabDialog* dialog, OdObject* source)
    : FParallelSourceTabDialog(dialog, source, kParallelSourceGeneralPageId) {
    horiz = new FFloat32EditConverter(this, kParallelSourceHorizEdit, 11, kParallelSourceHorizLabel,
                                      new FFloat32RangeValidator(-99999.0f, 999999.0f, 11, nullptr));
    z = new FFloat32EditConverter(this, kParallelSourceZEdit, 11, kParallelSourceZLabel,
                                  new FFloat32RangeValidator(-99999.0f, 999999.0f, 11, nullptr));
    pavement = new uiframe::TEdit(this, kParallelSourcePavementEdit, 31);
    // The picture names the pavement types the field accepts, and must be kept in line with
    // PavementTypeNames, through which TransferPage turns the text into a number.
    pavement->SetValidator(new FPictureValidator("[Average][DGAC][OGAC][PCC]", kMsgUnknownPavement));
    // The source stores a number while the edit holds a name, so TransferPage does the conversion
    // in place of the edit's own transfer.
    pavement->DisableTransfer();
    auto changed = [this](uint32_t code) {
        // Loading a page also changes the texts and so raises EN_CHANGE. Testing the modified
        // flags keeps that from being reported to the owner as an edit by the user.
        if (code == uiframe::EN_CHANGE && (horiz->IsModified() || z->IsModified() || pavement->IsModified()))
            NotifyOwnerChanged(true, true);
    };
    horiz->OnNotify = changed;
    z->OnNotify = changed;
    pavement->OnNotify = changed;
}

unsigned FParallelSourceGeometricsDialog::TransferPage(void* data, int direction) {
    RVSource* source = Source();
    if (source == nullptr) return FParallelSourceTabDialog::TransferPage(data, direction);
    if (direction == uiframe::tdSetData) {
        const int type = source->thePavementType;
        // A stored type outside the table shows as an empty text instead of reading past the
        // array.
        pavement->SetText(type >= 0 && type < kPavementTypeCount ? PavementTypeNames[type] : "");
    } else if (direction == uiframe::tdGetData) {
        std::string text = pavement->GetText();
        if (text.size() > 39) text.resize(39);
        source->thePavementType = NameNumber(PavementTypeNames, kPavementTypeCount, text, 0);
    }
    // After either direction the text and the source agree, so the next EN_CHANGE counts only if
    // the user has typed again.
    pavement->ClearModify();
    // Horiz and Z are not fields of the source itself but belong to its point, so they go through
    // the point set in the current units. A count of 0 ends the transfer before the name and
    // sequence number are moved.
    const unsigned count = TransferSinglePoint(this, source->GetBase(), source->thePoints, *horiz, *z, Units(), direction, kModule);
    if (count == 0) return 0;
    return count + FParallelSourceTabDialog::TransferPage(data, direction);
}

FParallelSourceTrafficChildTabDialog::FParallelSourceTrafficChildTabDialog(FTabDialog* dialog, OdObject* source,
                                                                           int method)
    : FParallelSourceTabDialog(dialog, source, kParallelSourceTrafficPageId + method), method(method) {
    // Both tables are indexed by the traffic method and must match the totals table used for the
    // templates. An id here without a control in that method's template would bind to nothing.
    static const int ids[kTrafficMethodCount] = {0, kParallelSourceTotalVolumeEdit, kParallelSourceLdnAdtEdit,
                                                 kParallelSourceLdenAdtEdit};
    static int32_t FTrafficChoice::*const members[kTrafficMethodCount] = {
        nullptr, &FTrafficChoice::theTotalHourlyVolume, &FTrafficChoice::theLdnDailyTraffic,
        &FTrafficChoice::theLdenDailyTraffic};
    // The first method has no total field, so total stays unset and TransferPage tests it before
    // use.
    if (ids[method] != 0) {
        total = NewTrafficTotalEdit(this, ids[method]);
        totalMember = members[method];
    }
}

// Handles the grid rows first, then the common fields and then the total. When loading, the grid
// is refilled from the current source; when saving, the shown rows are stored before the traffic
// choice is fetched again for its total.
unsigned FParallelSourceTrafficChildTabDialog::TransferPage(void* data, int direction) {
    FParallelSourceDialog* dialog = Dialog();
    if (dialog != nullptr) {
        if (direction == uiframe::tdSetData) {
            int records = 0;
            if (dialog->TrafficRowsAvailable()) {
                if (FTrafficChoice* choice = dialog->SelectedTraffic()) {
                    records = static_cast<int>(choice->theFlows.GetNum());
                    FTrafficGridDialog::GiveBackTraffic(choice);
                }
            }
            // Runs with 0 records too, for a source that is not stored or has no traffic choice,
            // so that the grid is not left with the rows of the source shown before.
            dialog->ReloadTrafficGrid(records);
        } else if (direction == uiframe::tdGetData) {
            dialog->StoreShownTrafficRows();
        }
    }
    unsigned count = FParallelSourceTabDialog::TransferPage(data, direction);
    if (total != nullptr && dialog != nullptr) {
        if (FTrafficChoice* choice = dialog->SelectedTraffic()) {
            // The member pointer picks the total of this page's method, so one statement serves
            // hourly volume, Ldn and Lden.
            count += total->Transfer(&(choice->*totalMember), direction);
            // The traffic choice is an object of its own, reached through a reference in the
            // source, and is stored here right after its total was changed.
            if (direction == uiframe::tdGetData) {
                if (const int r = choice->Store(OdDEEP); r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            }
            // Matches SelectedTraffic above and is needed in both directions, also after a failed
            // store.
            FTrafficGridDialog::GiveBackTraffic(choice);
        }
        total->ClearModify();
    }
    return count;
}

// ---- the dialog ----

FParallelSourceDialog::FParallelSourceDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterParallelSourceTemplates()),
      FParallelDesignDialog<FTrafficGridDialog>(document, kParallelSourceDialogId, "Parallel Roadways Input") {}

// The page was created with a pointer to the current source, so it has to go before the source is
// released.
FParallelSourceDialog::~FParallelSourceDialog() {
    DropPage();
    ReleaseCurrentObject();
}

// NewDesignObject supplies the preferences and the design; the function passed in decides only
// which kind of object is made from them.
int FParallelSourceDialog::NewObject() {
    return NewDesignObject([](FPreferences& preferences, RVDesign* design) -> OdObject* {
        return preferences.NewRVSource(design, nullptr);
    });
}

void FParallelSourceDialog::UpdateTabCaptions() {
    // The traffic tab is named after the run's traffic method, so its caption has to be set again
    // whenever that preference may have changed.
    SetTabCaption(kRoadwayTrafficTab, TrafficMethodNames[RunTrafficMethod(*GetDocument())]);
}

// The tab positions here must match the cases in CreatePage. The middle tab gets its caption from
// UpdateTabCaptions instead of a fixed text.
void FParallelSourceDialog::CreatePages() {
    SetTabCount(3);
    SetTabCaption(0, "General");
    UpdateTabCaptions();
    SetTabCaption(2, "Notes");
    SetActiveTabBold(true);
}

void FParallelSourceDialog::CreatePage(int index, FChildTabDialog*& page) {
    // A page can be asked for before SetupWindow reaches its own grid setup, so whichever comes
    // first sets the grid up and the other skips it.
    if (!TrafficGridSetUp()) SetupTrafficGrid();
    ShowGridsForTab(index, false);
    switch (index) {
    case 0: page = new FParallelSourceGeometricsDialog(this, current); break;
    case 1: {
        // The method is read once and used for both the page and the grid columns, so the
        // template, the total field and the columns belong to the same method.
        const int method = RunTrafficMethod(*GetDocument());
        page = new FParallelSourceTrafficChildTabDialog(this, current, method);
        ShowTrafficColumns(method);
        break;
    }
    case 2: page = new FParallelSourceNotesDialog(this, current); break;
    default: page = nullptr; break;
    }
}

void FParallelSourceDialog::SetupWindow() {
    // Has to come first, because pages are created from the current source and need one to work
    // on.
    TakeFirstObjectOrNew();
    FSegContDialog::SetupWindow();
    if (!TrafficGridSetUp()) SetupTrafficGrid();
    ShowGridsForTab(CurrentIndex(), false);
    PlaceTrafficGrid();
    UpdateUnitLabels();
    // Names the TDocument version of GetTitle explicitly, so an override in the run's document
    // class is bypassed.
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
}

unsigned FParallelSourceDialog::Transfer(void* buffer, int direction) {
    // Loading may follow a change of the run's traffic method, so the caption is brought up to
    // date before the page is filled.
    if (direction == uiframe::tdSetData) UpdateTabCaptions();
    return FParallelDesignDialog<FTrafficGridDialog>::Transfer(buffer, direction);
}

bool FParallelSourceDialog::VnPreferencesChanged(void*) {
    UpdateTabCaptions();
    // The traffic page is laid out for one method. If it is on view it is shown again to pick up
    // the new one; otherwise the next CreatePage reads the method itself.
    if (OnTrafficTab()) ShowPage(kRoadwayTrafficTab, true);
    return true;
}

// Returns the traffic choice of the current source with a reference for the caller, who must give
// it back with GiveBackTraffic. Null means that there is no source, that no choice is assigned, or
// that loading failed; the last case has already been reported here, so callers just test for
// null.
FTrafficChoice* FParallelSourceDialog::SelectedTraffic() {
    if (current == nullptr || !current->theTrafficChoice.IsAssigned()) return nullptr;
    FTrafficChoice* choice = nullptr;
    if (const int r = current->theTrafficChoice.Get(choice); choice == nullptr) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return nullptr;
    }
    // The caller's reference is taken before the one from Get is returned. The other way round,
    // the object could lose its last reference in between.
    choice->Remember();
    current->theTrafficChoice.Unget(choice);
    return choice;
}

// Rows can be read only for a source that is already in the database and has a traffic choice; a
// newly made source yields false until it is stored.
bool FParallelSourceDialog::TrafficRowsAvailable() {
    return current != nullptr && current->IsStored() != 0 && current->theTrafficChoice.IsAssigned();
}

OdObject* FParallelSourceDialog::NewPoint() {
    // Brings the entries still on the page into the source first, because the new point is made
    // from the source and should reflect what the user sees.
    TransferCurrentPage();
    if (current == nullptr) return new FPoint();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* point = current->NewPoint(preferences, nullptr);
    // Gives back the reference from GetRunPreferences. It is done after the point has been
    // created, since NewPoint works with the preferences.
    if (preferences != nullptr) preferences->Forget();
    return point;
}
