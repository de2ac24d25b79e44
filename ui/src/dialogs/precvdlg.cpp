// The design binding of the parallel-barrier dialogs and the analysis-location dialog.
#include <ui/dialogs/precvdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/pointdlg.h>
#include <ui/dialogs/validtrs.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Edits a parallel analysis location, which has one point, a sequence number and notes. The
// helpers for the sequence field and the single point are ordinary functions that take the page
// and fields as arguments. TransferSinglePoint makes the point if it is missing, converts it to
// the document's units and stores it when the page is read. The dialog picks or makes its object
// before the window is set up, because the pages are built around it, and hides the grid since
// there is no point list to show.
constexpr const char* kModule = "ui/precvdlg";

int RegisterParallelReceiverTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kParallelReceiverDialogId, "Parallel Receiver Input");
    // Returns a fresh template at each call, so the controls added to the general page do not turn
    // up on the notes page.
    auto page = [] {
        uiframe::TDialogTemplate t = PointListPageTemplate();
        t.controls.push_back(Control(-1, TControlKind::Static, "Sequence No.:", 4, 24, 50, 10));
        t.controls.push_back(Control(kParallelSequenceEdit, TControlKind::Edit, "", 56, 22, 40, 12));
        return t;
    };
    uiframe::TDialogTemplate general = page();
    general.controls.push_back(Control(kParallelHorizLabel, TControlKind::Static, "Horiz", 140, 6, 60, 10));
    general.controls.push_back(Control(kParallelHorizEdit, TControlKind::Edit, "", 202, 4, 50, 12));
    general.controls.push_back(Control(kParallelZLabel, TControlKind::Static, "Z", 140, 24, 60, 10));
    general.controls.push_back(Control(kParallelZEdit, TControlKind::Edit, "", 202, 22, 50, 12));
    ui_dialog::RegisterOnce(kParallelReceiverGeneralPageId, general);
    uiframe::TDialogTemplate notes = page();
    AddNotesControls(notes, kParallelReceiverNotesEdit);
    ui_dialog::RegisterOnce(kParallelReceiverNotesPageId, notes);
    return kParallelReceiverDialogId;
}

}  // namespace

// ---- the analysis-location pages ----

uiframe::TEdit* NewSequenceEdit(FChildTabDialog* page, int id) {
    auto* sequence = new uiframe::TEdit(page, id, 8);
    // The limits of 0 to 30000 fit in the 16-bit value that TransferSequence exchanges with the
    // field.
    auto* range = new FInt16RangeValidator(0, 30000, 7);
    range->SetOption(uiframe::voTransfer);
    sequence->SetValidator(range);
    sequence->EnableTransfer();
    sequence->OnNotify = [page, sequence](uint32_t code) {
        // Reports only typed changes; TransferSequence clears the modified flag after it fills the
        // field.
        if (code == uiframe::EN_CHANGE && sequence->IsModified()) page->NotifyOwnerChanged(true, true);
    };
    return sequence;
}

unsigned TransferSequence(uiframe::TEdit& edit, int32_t& number, int direction) {
    // The stored number is 32-bit; the field shows it as the 16-bit value it takes.
    int16_t shown = static_cast<int16_t>(std::clamp<int32_t>(number, INT16_MIN, INT16_MAX));
    // The field works on a 16-bit copy, clamped so that a large number does not wrap: a stored
    // 40000 is shown as 32767. The copy is written back only when the page is read.
    const unsigned count = edit.Transfer(&shown, direction);
    if (direction == uiframe::tdGetData) number = shown;
    edit.ClearModify();
    return count;
}

// Returns the number transferred by the two fields, or 0 when the point could not be made, fetched
// or stored. Each fetched point is handed back with Unget, also after a failed store.
unsigned TransferSinglePoint(FChildTabDialog* page, OdBase* base, FPointOnDemandLSet& points, FFloat32EditConverter& horiz,
                             FFloat32EditConverter& z, int units, int direction, const char* module) {
    FWindow* window = AsServiceWindow(page);
    if (direction == uiframe::tdSetData && points.GetNum() == 0) {
        // The object always has its one point: one at (0, 0) is made and stored first.
        auto* made = new FPoint();
        // Each step runs only if the one before succeeded: the point must belong to the database
        // before it is stored, and is stored before the list refers to it. Forget then gives up
        // the local hold on success and failure alike.
        int r = made->Assign(base);
        if (r >= 0) r = made->Store(OdDEEP);
        if (r >= 0) r = points.Append(made, 0);
        made->Forget();
        if (r < 0) {
            ReportDbError(window, r, module, __LINE__);
            return 0;
        }
    }
    // Reading the page makes no point, so an empty list ends here.
    if (points.GetNum() == 0) return 0;
    FPoint* point = nullptr;
    // The pointer decides, not the code: without a point there is nothing to convert.
    if (const int r = points.Get(point, 0, OdSTART); point == nullptr) {
        ReportDbError(window, r, module, __LINE__);
        return 0;
    }
    unsigned count = horiz.TransferValue(point->X(), units, direction);
    count += z.TransferValue(point->Y(), units, direction);
    // Clears the flags so that the next change notice from a field reflects typing and not this
    // transfer.
    horiz.ClearModify();
    z.ClearModify();
    if (direction == uiframe::tdGetData) {
        // The fields have changed the point in memory only; this writes it to the database.
        if (const int r = point->Store(OdDEEP); r < 0) {
            ReportDbError(window, r, module, __LINE__);
            points.Unget(point);
            return 0;
        }
    }
    points.Unget(point);
    return count;
}

FParallelReceiverTabDialog::FParallelReceiverTabDialog(FTabDialog* dialog, OdObject* location, int resId)
    : FNamedObjectTabDialog(dialog, location, resId, kNameComboId, 51),
      sequence(NewSequenceEdit(this, kParallelSequenceEdit)) {}

void FParallelReceiverTabDialog::SetupWindow() {
    FNamedObjectTabDialog::SetupWindow();
    // The sequence number is shown but cannot be typed over.
    sequence->EnableWindow(false);
}

// Falls back to 0 when the owner is not a FSegContDialog or has no document.
int FParallelReceiverTabDialog::Units() const {
    auto* owner = dynamic_cast<FSegContDialog*>(OwnerDialog());
    return owner != nullptr && owner->GetDocument() != nullptr ? owner->GetDocument()->GetUnits() : 0;
}

unsigned FParallelReceiverTabDialog::TransferPage(void* data, int direction) {
    RVReceiver* location = Location();
    // Without a location the sequence field is skipped, while the base class part still runs.
    const unsigned count = location != nullptr ? TransferSequence(*sequence, location->theNumber, direction) : 0;
    return count + FNamedObjectTabDialog::TransferPage(data, direction);
}

FParallelReceiverGeometricsDialog::FParallelReceiverGeometricsDialog(FTabDialog* dialog, OdObject* location)
    : FParallelReceiverTabDialog(dialog, location, kParallelReceiverGeneralPageId) {
    // Both fields take values from -99999 to 999999 and show two decimals. The limits apply to the
    // number as typed, in the units on show, not to the stored value.
    horiz = new FFloat32EditConverter(this, kParallelHorizEdit, 11, kParallelHorizLabel,
                                      new FFloat32RangeValidator(-99999.0f, 999999.0f, 11, "%.2f"));
    z = new FFloat32EditConverter(this, kParallelZEdit, 11, kParallelZLabel,
                                  new FFloat32RangeValidator(-99999.0f, 999999.0f, 11, "%.2f"));
    // One handler serves both fields, so it asks whether either has been modified.
    auto changed = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && (horiz->IsModified() || z->IsModified())) NotifyOwnerChanged(true, true);
    };
    horiz->OnNotify = changed;
    z->OnNotify = changed;
}

unsigned FParallelReceiverGeometricsDialog::TransferPage(void* data, int direction) {
    RVReceiver* location = Location();
    if (location == nullptr) return FParallelReceiverTabDialog::TransferPage(data, direction);
    const unsigned count = TransferSinglePoint(this, location->GetBase(), location->thePoints, *horiz, *z, Units(), direction, kModule);
    // Zero means the point failed and has been reported, so the name and sequence fields are not
    // transferred either.
    if (count == 0) return 0;
    return count + FParallelReceiverTabDialog::TransferPage(data, direction);
}

// ---- the analysis-location dialog ----

FParallelReceiverDialog::FParallelReceiverDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterParallelReceiverTemplates()),
      FParallelDesignDialog<FSegContDialog>(document, kParallelReceiverDialogId, "Parallel Analysis Location Input") {}

FParallelReceiverDialog::~FParallelReceiverDialog() { ReleaseCurrentObject(); }

int FParallelReceiverDialog::NewObject() {
    // The helper supplies the preferences and the design the new location belongs to; only the
    // factory call differs between the dialogs.
    return NewDesignObject([](FPreferences& preferences, RVDesign* design) -> OdObject* {
        return preferences.NewRVReceiver(design, nullptr);
    });
}

void FParallelReceiverDialog::CreatePages() {
    SetTabCount(2);
    SetTabCaption(0, "General");
    SetTabCaption(1, "Notes");
    SetActiveTabBold(true);
}

void FParallelReceiverDialog::CreatePage(int index, FChildTabDialog*& page) {
    if (index == 0)
        page = new FParallelReceiverGeometricsDialog(this, current);
    else if (index == 1)
        page = new FParallelReceiverNotesDialog(this, current);
    else
        page = nullptr;
    // Hides the grid again whenever a page is made; the IsWindow test covers pages made before the
    // grid has a window.
    if (grid != nullptr && grid->IsWindow()) grid->ShowWindow(uiframe::SW_HIDE);
}

void FParallelReceiverDialog::SetupWindow() {
    // Has to come before the base set-up, because CreatePage passes current to the pages.
    TakeFirstObjectOrNew();
    FSegContDialog::SetupWindow();
    if (grid != nullptr) grid->ShowWindow(uiframe::SW_HIDE);
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
}

OdObject* FParallelReceiverDialog::NewPoint() {
    // Saves the page fields first, so that typed values are not lost when a point is added.
    TransferCurrentPage();
    // With no location to ask, a plain point is returned; otherwise the location makes the point
    // itself from the run preferences, which may be null.
    if (current == nullptr) return new FPoint();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* point = current->NewPoint(preferences, nullptr);
    if (preferences != nullptr) preferences->Forget();
    return point;
}
