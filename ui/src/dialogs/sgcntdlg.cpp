// The input dialog of named objects of a run: name list, edit transaction, buttons, layout and
// the view notifications.
#include <ui/dialogs/sgcntdlg.h>

#include <ui/ftgdata.h>
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>
#include <odcore/odobjset.h>

#include <uiframe/commdlg.h>
#include <uiframe/services.h>

#include <QFrame>
#include <QLabel>

#include <algorithm>

namespace {

// Edits one database object at a time and keeps the document's transaction, the name list, the
// grid and the other views in step with it. The first change opens a transaction through
// SetEditing; Apply then moves the fields into the object, stores it and commits, while Discard
// aborts and reads the object again. Selecting, creating and closing pass through QueryApply
// first, so the user decides what happens to unapplied changes. These paths share dirty,
// savedLevel (-1 while this dialog has no open transaction), resultsUntouched and the current
// object, whose link the dialog must give back.
constexpr const char* kModule = "ui/sgcntdlg";
constexpr const char* kHelpFile = "rkv.hlp";
// Refresh status that Discard and VnRunReverted treat as "no longer there" rather than as an error
// to report.
constexpr int kMissingObject = -2017;

// Parallel-barrier objects (analysis location, parallel roadway, cross-section surface) live in
// their design's lists: their edits leave the run's modified state and drawing data alone.
bool IsParallelKind(int kind)
{
    // Both ends count: 10, 11 and 12 are parallel kinds. The -1 that ObjectKind gives for a
    // missing polyline falls outside, so callers that care about null test for it separately.
    return kind >= 10 && kind <= 12;
}

} // namespace

FSegContDialog::FSegContDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module), FInputDialog(document, parent, resId, module), document(&document)
{
    applyButton = new uiframe::TButton(this, CM_INPUT_APPLY);
    newButton = new uiframe::TButton(this, CM_INPUT_NEW);
    deleteButton = new uiframe::TButton(this, CM_INPUT_DELETE);
    separator = new uiframe::TStatic(this, kSeparatorId);
    // An input dialog is a view that shrinks to its window, with the icon of the input views.
    shrinkToView = 1;
    iconId = 1007;
}

FSegContDialog::~FSegContDialog()
{
    // Covers a dialog destroyed without passing through CanClose, which otherwise closes the help
    // and clears the flag.
    if (helpShown) WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
}

int FSegContDialog::ObjectKind(FPolylineObject* polyline) const
{
    return polyline != nullptr ? polyline->GetTypeIndex() : -1;
}

void FSegContDialog::ReleaseCurrentObject()
{
    OdObject* object = GetCurrentObject();
    // The current pointer is cleared before the object goes, so nothing called later can reach a
    // released object through it.
    SetCurrentObject(nullptr);
    if (object == nullptr) return;
    // A stored object is shared, so the dialog gives back its link. An object not yet in the
    // database belongs to the dialog and is deleted.
    if (IsInDatabase(object))
        object->Forget();
    else
        delete object;
}

// ---- the edit protocol ----

void FSegContDialog::SetEditing(bool changed, bool affectsResults)
{
    // An edit that starts in a column without influence on results sets the flag, and the first
    // change that does influence them clears it until the next edit begins. Ending an edit with
    // SetEditing(false, true) matches neither branch, so Apply can still read the flag afterwards.
    if (!dirty && !affectsResults)
        resultsUntouched = true;
    else if (changed && affectsResults)
        resultsUntouched = false;
    if (!dirty && changed) {
        // The first change of an edit: every other input dialog applies or discards first.
        if (uiframe::TView* other = document->QueryEditingViews(1, kMsgApplyOtherDialog, this)) {
            // Another view holds an open edit, so this change is refused. Discard reloads the
            // fields and ends with dirty false, which OnGridEdit reads as the sign of a refusal.
            dirty = true;
            Discard();
            if (uiframe::TWindow* window = other->GetWindow()) window->BringWindowToTop();
            return;
        }
        // A clean dialog must not own a transaction. If a level is still noted here, a second one
        // would be nested in it, so the change is not accepted as an edit.
        if (savedLevel != -1) {
            uiframe::MessageBox(this, ProgramString(kMsgNestingError), "Error",
                                uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
            return;
        }
        // The level is kept so that Apply and Discard can tell whether the transaction they are
        // about to end is the one opened here. Later changes of the same edit find dirty set and
        // open no further transaction.
        savedLevel = static_cast<int16_t>(document->BeginTransaction());
    }
    dirty = changed;
    UpdateButtons();
}

bool FSegContDialog::Apply(bool force)
{
    // A clean dialog counts as applied, so callers may go on. With force the object is stored even
    // without a change.
    if (!force && !dirty) return true;
    // The fields must reach the object before it is stored, or the commit would save the values
    // from before the edit.
    Transfer(nullptr, uiframe::tdGetData);
    OdObject* object = GetCurrentObject();
    if (object == nullptr) return false;
    // A new object has to be assigned to the document's base before Store can write it there.
    if (!IsInDatabase(object)) {
        if (int r = object->Assign(document->GetBase()); r < 0) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            return false;
        }
    }
    // Negative statuses are failures. Returning here leaves dirty set and the transaction open, so
    // the user can correct the input or discard it.
    if (int r = object->Store(OdDEEP); r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return false;
    }
    // A different level means that some other transaction was opened or ended in between, and a
    // commit would then close the wrong one.
    if (document->TransactionLevel() != savedLevel) {
        uiframe::MessageBox(this, ProgramString(kMsgNestingError), "Error",
                            uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
        return false;
    }
    document->CommitTransaction();
    // The level is reset together with the end of the edit; otherwise the next first change would
    // stop at the nesting check in SetEditing.
    savedLevel = -1;
    SetEditing(false, true);
    FPolylineObject* polyline = GetCurrentPolyline();
    const int kind = ObjectKind(polyline);
    // An edit confined to columns without influence on results passes false here, one that touched
    // a result column passes true. An object that is no polyline takes this path too.
    if (polyline == nullptr || !IsParallelKind(kind)) document->SetModified(!resultsUntouched, true);
    // The drawing entities are replaced after the commit, so the drawing shows stored values.
    // Drawing data of another type than FTGData is passed over by the cast.
    if (polyline != nullptr && !IsParallelKind(kind)) {
        if (auto* drawing = dynamic_cast<FTGData*>(document->GetDrawingData()))
            drawing->AddObjectEntities(polyline, kEntitiesReplace, true, false);
    }
    if (polyline != nullptr) NotifyObjectChange(this, polyline, nullptr, vnObjectModified, 1, false);
    return true;
}

// Every path returns true, so a No in QueryApply lets the caller go on. After the abort the
// object, the name list and the fields are all read again, because each may still show values of
// the dropped edit.
bool FSegContDialog::Discard()
{
    if (savedLevel != -1) {
        // Aborting at another level would throw away a transaction this dialog did not open, so
        // nothing is reloaded and savedLevel stays noted.
        if (document->TransactionLevel() != savedLevel) {
            uiframe::MessageBox(this, ProgramString(kMsgNestingError), "Error",
                                uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
            return true;
        }
        document->AbortTransaction();
    }
    savedLevel = -1;
    OdObject* object = GetCurrentObject();
    // An object that was never stored has no database state to return to. It stays current and
    // just the editing state ends.
    if (object != nullptr && !IsInDatabase(object)) {
        SetEditing(false, true);
        return true;
    }
    if (object != nullptr) {
        const int r = object->Refresh();
        // The object is gone from the database, so the dialog drops its link and leaves the
        // current object empty, to be filled from the name list below.
        if (r == kMissingObject) {
            if (object->GetLinkCount() != 0) {
                SetCurrentObject(nullptr);
                object->Forget();
            }
        } else if (r < 0) {
            ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
            SetEditing(false, true);
            return true;
        }
    }
    nameList.ClearList();
    // FillNameList hands over a link with its first object. It either becomes the current object
    // here or is given back with Forget; dropping the pointer would leak the link.
    OdObject* first = FillNameList(nameList);
    if (GetCurrentObject() == nullptr)
        SetCurrentObject(first);
    else if (first != nullptr)
        first->Forget();
    // With no object left in the list a new one is made, so the fields have something to show and
    // edit.
    if (GetCurrentObject() == nullptr) NewObject();
    Transfer(nullptr, uiframe::tdSetData);
    SetEditing(false, true);
    return true;
}

std::string FSegContDialog::DialogCaption()
{
    const std::string name = GetViewName();
    if (IsModal()) return name;
    // The qualified call takes the title from TDocument itself, past any override in the document
    // class. A view named "Lines" on a document titled "Run 1" gives "Lines : Run 1".
    return name + " : " + document->uiframe::TDocument::GetTitle();
}

bool FSegContDialog::QueryApply(int messageId)
{
    if (!dirty) return true;
    const std::string caption = DialogCaption();
    const std::string text = FormatProgramString(messageId, {caption});
    // True means the caller may replace the object or close. Cancel gives false, and so does a Yes
    // whose Apply fails, so a failed store does not lose the input.
    switch (uiframe::MessageBox(this, text, caption, uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION)) {
    case uiframe::IDYES: return Apply(false);
    case uiframe::IDNO: return Discard();
    default: return false;
    }
}

bool FSegContDialog::QueryApplyUnits()
{
    if (!dirty) return true;
    const std::string caption = DialogCaption();
    const std::string text = FormatProgramString(kMsgApplyBeforeUnits, {caption});
    // There is no Cancel here: the edit is either applied or dropped before the units change.
    // False comes back when Apply fails.
    if (uiframe::MessageBox(this, text, caption, uiframe::MB_YESNO | uiframe::MB_ICONQUESTION) == uiframe::IDYES)
        return Apply(false);
    return Discard();
}

bool FSegContDialog::VnQueryApply(ObjectEditQueryStruct* record)
{
    if (record == nullptr || !dirty) return false;
    // The answer is the reverse of QueryApply: true means that unapplied changes remain. With ask
    // at 0 the user is not asked and a dirty dialog just answers true.
    if (record->ask != 0) return !QueryApply(record->messageId);
    return true;
}

bool FSegContDialog::VnQueryApplyForObject(ViewNotificationStruct* record)
{
    // The record carries no question: the answer only says whether this dialog holds unapplied
    // changes of that very object.
    if (record == nullptr || !dirty || record->kind != GetTypeIndex() || !record->object.IsAssigned()) return false;
    return record->object == GetCurrentObject();
}

// ---- selection ----

bool FSegContDialog::SelectObjectAt(int index, bool notify)
{
    if (!QueryApply(kMsgApplyBeforeSelect)) {
        // The combo box shows the old name again.
        if (currentPage != nullptr)
            currentPage->SetObject(GetCurrentObject(), nameList.IndexOfObject(GetCurrentObject()));
        return false;
    }
    OdOnDemand* entry = nameList.RefAt(index);
    if (entry == nullptr) return false;
    // SelectObject gets and ungets through a copy, so the entry in the name list is not touched by
    // it.
    OdOnDemand reference(*entry);
    return SelectObject(&reference, notify);
}

bool FSegContDialog::SelectObject(OdOnDemand* reference, bool notify)
{
    if (reference == nullptr || !reference->IsAssigned()) return false;
    OdObject* object = nullptr;
    if (int r = reference->Get(object); r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        object = nullptr;
    }
    // A failed Get and an empty result end alike: the page shows the old object again and that
    // object stays current.
    if (object == nullptr) {
        if (currentPage != nullptr)
            currentPage->SetObject(GetCurrentObject(), nameList.IndexOfObject(GetCurrentObject()));
        return false;
    }
    // The old object is released after the new one has been fetched, so a failed fetch cannot
    // leave the dialog without an object.
    ReleaseCurrentObject();
    SetCurrentObject(object);
    // The dialog takes its own link before the reference gives up its hold. In the other order the
    // object could be without a holder for a moment.
    object->Remember();
    reference->Unget(object);
    if (notify) {
        if (FPolylineObject* polyline = GetCurrentPolyline())
            NotifyObjectChange(this, polyline, nullptr, vnSelect, 1, false);
    }
    Transfer(nullptr, uiframe::tdSetData);
    UpdateButtons();
    return true;
}

// Fills the list and returns the first object, or null when there is none. The caller owns the
// link on the result and must keep it as the current object or call Forget.
OdObject* FSegContDialog::FillNameList(FObjectSelectNameListComboData& list)
{
    if (OdObjectSet* set = NewObjectSet()) {
        list.Fill(set);
        delete set;
    }
    OdObject* first = nullptr;
    if (OdObjectSet* set = NewObjectSet()) {
        first = document->FirstObject(set);
        delete set;
    }
    return first;
}

void FSegContDialog::UpdateButtons()
{
    if (applyButton != nullptr) applyButton->EnableWindow(dirty);
    OdObject* object = GetCurrentObject();
    // Delete stays disabled for a new object, since there is nothing in the database to remove.
    if (deleteButton != nullptr) deleteButton->EnableWindow(object != nullptr && IsInDatabase(object));
}

// ---- transfer, set-up, closing ----

unsigned FSegContDialog::Transfer(void* buffer, int direction)
{
    // The count comes from the page alone; the grid moves its rows without adding to it.
    unsigned count = 0;
    RefreshGrid(buffer, direction);
    if (direction == uiframe::tdSetData) UpdateUnitLabels();
    if (currentPage != nullptr) {
        // The page must know the current object before its fields are filled from it. When reading
        // back, the object is already set.
        if (direction == uiframe::tdSetData)
            currentPage->SetObject(GetCurrentObject(), nameList.IndexOfObject(GetCurrentObject()));
        count += currentPage->TransferPage(buffer, direction);
    }
    return count;
}

void FSegContDialog::SetupWindow()
{
    // The base set-up comes first, because the separator's widget is used right below.
    FInputDialog::SetupWindow();
    // The separator is a sunken vertical line between the dialog's body and its buttons.
    if (auto* line = qobject_cast<QLabel*>(separator->GetWidget())) {
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
    }
    UpdateUnitLabels();
    SetTabStyle();
    TakeLayout();
    // The dialog starts clean with Apply disabled, whatever the set-up calls changed.
    SetEditing(false, true);
}

void FSegContDialog::TakeLayout()
{
    layout.Take(*this, separator, applyButton, newButton, deleteButton);
}

void FSegContDialog::EvSize(unsigned sizeType, const uiframe::TSize& size)
{
    FSpreadDialog::EvSize(sizeType, size);
    // A minimized window has no room to lay out, so the controls keep their places until the next
    // real size.
    if (sizeType != uiframe::SIZE_MINIMIZED) layout.Resize(*this);
}

bool FSegContDialog::CanClose()
{
    if (!uiframe::TDialog::CanClose()) return false;
    // The help is closed after this question, so a cancelled close leaves it open. Clearing
    // helpShown keeps the destructor from closing it a second time.
    if (!QueryApply(kMsgApplyBeforeClose)) return false;
    if (helpShown) {
        WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
        helpShown = false;
    }
    return true;
}

bool FSegContDialog::SetDocTitle(const std::string& documentName, int index)
{
    titleIndex = static_cast<int16_t>(index);
    const std::string caption = IsModal() ? std::string(GetViewName()) : std::string(GetViewName()) + " : " + documentName;
    return uiframe::TWindow::SetDocTitle(caption, index);
}

void FSegContDialog::ShowHelp()
{
    // The flag takes WinHelp's result, so a help window that failed to open is not told to quit
    // later.
    helpShown = WinHelp(kHelpFile, uiframe::HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// ---- commands ----

void FSegContDialog::CmApply()
{
    Apply(false);
    // A successful Apply disables its own button, so the focus moves on to the Close button if
    // that has a window.
    if (closeButton != nullptr && closeButton->IsWindow()) closeButton->SetFocus();
    ClearChangeMarks();
}

void FSegContDialog::CmClose()
{
    if (CanClose()) Destroy(uiframe::IDCANCEL);
}

void FSegContDialog::CmNew()
{
    if (!QueryApply(kMsgApplyBeforeNew)) return;
    // The new object does not set dirty by itself: leaving it untouched and selecting another one
    // raises no question.
    NewObject();
    Transfer(nullptr, uiframe::tdSetData);
    UpdateButtons();
}

void FSegContDialog::CmDelete()
{
    if (!CanDeleteObject()) return;
    OdString* name = GetCurrentName();
    const char* chars = name != nullptr ? name->StrGet() : nullptr;
    const std::string text = FormatProgramString(kMsgApplyBeforeDelete, {chars != nullptr ? chars : ""});
    if (uiframe::MessageBox(this, text, kDeleteCaption, uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION) !=
        uiframe::IDYES)
        return;
    // The open edit is aborted first, so the deletion does not run inside its transaction. Discard
    // may also exchange the current object, which is why the object is fetched after it.
    if (dirty) Discard();
    OdObject* object = GetCurrentObject();
    if (object != nullptr) {
        const int entry = nameList.IndexOfObject(object);
        if (entry < 0) return;
        FPolylineObject* polyline = GetCurrentPolyline();
        const int kind = ObjectKind(polyline);
        // The notification is made while the object still has its identity, and sent only once
        // the deletion has happened: a failed delete leaves the views untold and the run as it was.
        ViewNotificationStruct deleted;
        deleted.kind = kind;
        deleted.flag = 1;
        if (polyline != nullptr) deleted.object.SetReference(polyline, 0);
        // The lambda uses the polyline itself, so both branches below call it before the object is
        // deleted or its link is given back.
        auto tellViews = [&] {
            if (polyline == nullptr) return;
            document->uiframe::TDocument::NotifyViews(vnObjectDeleted, reinterpret_cast<intptr_t>(&deleted), this);
            if (!IsParallelKind(kind)) {
                if (auto* drawing = dynamic_cast<FTGData*>(document->GetDrawingData()))
                    drawing->AddObjectEntities(polyline, kEntitiesRemove, true, false);
            }
        };
        if (!IsInDatabase(object)) {
            tellViews();
            SetCurrentObject(nullptr);
            delete object;
        } else {
            if (int r = DeleteFromDatabase(object); r < 0) {
                ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
                return;
            }
            // The modified state depends on the kind: 7 passes false, 10 to 12 leave it as it is,
            // and the other polylines pass true.
            if (polyline == nullptr) {
                document->SetModified(true, true);
                document->SetModified(false, true);
            } else if (kind == 7) {
                document->SetModified(false, true);
            } else if (!IsParallelKind(kind)) {
                document->SetModified(true, true);
            }
            tellViews();
            SetCurrentObject(nullptr);
            // Links that remain belong to other holders of the deleted object. This is reported as
            // a warning and the deletion stands.
            const int links = object->Forget();
            if (links > 0) ReportDbWarning(this, kMsgLinkCountNotZero, links, kModule, __LINE__);
        }
        nameList.RemoveAt(entry, true);
    }
    // The object may be gone by now. With a null pointer the ReleaseCurrentObject inside the next
    // selection finds nothing to release a second time.
    SetCurrentObject(nullptr);
    if (nameList.Count() > 0) {
        SelectObjectAt(0, true);
        SetEditing(false, true);
    } else {
        NewObject();
        Transfer(nullptr, uiframe::tdSetData);
        UpdateButtons();
    }
}

int FSegContDialog::DeleteFromDatabase(OdObject* object)
{
    // Deletes with shallow depth, while Apply stores with OdDEEP. A negative result makes CmDelete
    // stop before any view is told.
    return object->Delete(OdSHALLOW);
}

// ---- the grid ----

void FSegContDialog::OnGridEdit(const spread::SS_CELLCOORD& cell)
{
    // Called when a cell enters edit mode, so the transaction is open before the typed value
    // arrives in OnGridChange.
    SetEditing(true, ColumnAffectsResults(cell.col));
    // A change refused in favour of another dialog's edit has been discarded: nothing to mark, and
    // what the open editor commits afterwards is dropped too.
    refusedEdit = !dirty;
    if (dirty && grid != nullptr) MarkCell(*grid, cell.col, cell.row);
}

void FSegContDialog::OnGridChange(spread::TSpread* sender, const spread::SS_DATACHANGE& change)
{
    // This is the late commit of a refused editor. The grid is filled from the object again, which
    // removes the typed text, and the flag is used up.
    if (sender == grid && refusedEdit) {
        refusedEdit = false;
        RefreshGrid(nullptr, uiframe::tdSetData);
        return;
    }
    if (change.changeMade != 1 || sender == nullptr) return;
    MarkCell(*sender, change.col, change.row);
    // Only the point grid knows which of its columns leave results alone; a second grid's
    // changes always count.
    const bool affectsResults = sender == grid ? ColumnAffectsResults(change.col) : true;
    const int type = sender->SSGetCellType(change.col, change.row).type;
    // Other cell types, such as check boxes and buttons, are marked above but do not start an edit
    // here.
    if (type == spread::SS_TYPE_FLOAT || type == spread::SS_TYPE_INTEGER || type == spread::SS_TYPE_EDIT)
        SetEditing(true, affectsResults);
}

void FSegContDialog::SelectPointInViews(int row)
{
    FPolylineObject* polyline = GetCurrentPolyline();
    FPointOnDemandLSet* points = polyline != nullptr ? polyline->GetPointSet() : nullptr;
    if (points == nullptr) return;
    const int count = static_cast<int>(points->GetNum());
    // Rows count from 1 and the last point is left out: with 5 points, rows 1 to 4 are passed on
    // and row 5 is not.
    if (row < 1 || row > count - 1) return;
    OdObject* point = nullptr;
    if (int r = points->Get(point, row - 1, OdSTART); r < 0 || point == nullptr) {
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return;
    }
    NotifyObjectChange(this, polyline, point, vnSelect, 1, false);
    // The point is held until the views have been notified, since the notification refers to it.
    points->Unget(point);
}

void FSegContDialog::SelectPointRow(OdOnDemand& point)
{
    FPolylineObject* polyline = GetCurrentPolyline();
    FPointOnDemandLSet* points = polyline != nullptr ? polyline->GetPointSet() : nullptr;
    if (points == nullptr || grid == nullptr) return;
    if (int r = points->Find(point); r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return;
    }
    // Find leaves the set positioned on the point it found. That position counts from 0 and grid
    // rows from 1, so position 4 is row 5.
    const long position = points->GetCurrentPos();
    if (position < 0) return;
    const int row = static_cast<int>(position) + 1;
    const int half = grid->SSGetMaxRows() / 2;
    // The active cell goes half the grid's rows above the wanted one, but not above row 1. With 20
    // rows, row 14 makes row 4 active and row 6 makes row 1 active.
    grid->SSSetActiveCell(0, std::max(1, row - half));
    grid->SSSetSelectBlock(0, row, grid->SSGetMaxCols(), row);
}

// ---- view notifications ----

bool FSegContDialog::VnSelect(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != GetTypeIndex() || record->flag == 0) return true;
    const int entry = nameList.IndexOfRef(record->object);
    if (entry < 0) return true;
    // For the object already shown, just the point row moves, so an open edit is not interrupted
    // by a question.
    if (record->object == GetCurrentObject()) {
        if (record->second.IsAssigned()) SelectPointRow(record->second);
    } else if (SelectObjectAt(entry, false) && record->second.IsAssigned()) {
        SelectPointRow(record->second);
    }
    return true;
}

bool FSegContDialog::VnObjectAdded(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != GetTypeIndex() || !record->object.IsAssigned()) return true;
    OdObject* object = nullptr;
    if (int r = record->object.Get(object); r < 0 || object == nullptr) {
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
        return true;
    }
    nameList.AddObject(object);
    const int entry = nameList.IndexOfObject(object);
    // The reference is given back before selecting, because SelectObjectAt fetches the object
    // through the list entry.
    record->object.Unget(object);
    if (entry >= 0 && record->flag != 0) SelectObjectAt(entry, false);
    return true;
}

bool FSegContDialog::VnObjectDeleted(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != GetTypeIndex()) return true;
    const int entry = nameList.IndexOfRef(record->object);
    if (entry < 0) return true;
    // The comparison must come before the list and the current object change, since both are
    // altered below.
    const bool current = record->object == GetCurrentObject();
    nameList.RemoveAt(entry, true);
    if (!current) return true;
    if (nameList.Count() > 0) {
        SelectObjectAt(0, false);
        SetEditing(false, true);
    } else {
        // With names left, SelectObject releases the old object itself. With an empty list no
        // selection takes place, so the release is done here before NewObject.
        ReleaseCurrentObject();
        NewObject();
        Transfer(nullptr, uiframe::tdSetData);
    }
    return true;
}

bool FSegContDialog::VnObjectModified(ViewNotificationStruct* record)
{
    if (record == nullptr || record->kind != GetTypeIndex() || !(record->object == GetCurrentObject())) return true;
    // The values held here are out of date, so they are read again and any unapplied change of
    // this object is dropped. The point row is selected afterwards because the reload moves the
    // active cell back to row 1.
    Discard();
    if (record->second.IsAssigned()) SelectPointRow(record->second);
    return true;
}

bool FSegContDialog::VnRedraw(ViewNotificationStruct*)
{
    Invalidate(true);
    return true;
}

bool FSegContDialog::VnRunReverted(void*)
{
    OdObject* object = GetCurrentObject();
    if (object == nullptr || !IsInDatabase(object)) return true;
    // Reads the object again without touching the transaction, the name list or the fields, unlike
    // Discard.
    const int r = object->Refresh();
    if (r == kMissingObject) {
        if (object->GetLinkCount() != 0) {
            SetCurrentObject(nullptr);
            object->Forget();
        }
    } else if (r < 0) {
        ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    }
    return true;
}

bool FSegContDialog::VnUnitsChanged(void*)
{
    // Reloading fills the fields and unit labels again for the new units. VnUnitsChanging comes
    // with the question about open edits.
    Discard();
    return true;
}

bool FSegContDialog::VnUnitsChanging(void*)
{
    return QueryApplyUnits();
}

bool FSegContDialog::VnRevert(bool)
{
    return Discard();
}

bool FSegContDialog::VnCommit(bool force)
{
    return Apply(force);
}
