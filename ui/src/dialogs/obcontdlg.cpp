// The frame of the input dialogs that show many objects in one grid (see obcontdlg.h).
#include <ui/dialogs/obcontdlg.h>

#include <ui/dialogs/sgcntdlg.h>
#include <ui/ftgdata.h>
#include <ui/odaxdoc.h>

#include <uiframe/commdlg.h>
#include <uiframe/services.h>

#include <QFrame>
#include <QLabel>

namespace {

// Gives the multi-object input dialogs their edit transaction, their Apply, New and Delete
// buttons, and their answers to view events. A change in the grid goes through SetEditing, and
// dirty tells whether an edit is pending. Closing, changing units and queries from other views all
// check that flag and end the edit through Apply or Discard. BeginEdit stores the document's
// transaction level, and CommitEdit or AbortEdit resets it to -1.
constexpr const char* kHelpFile = "rkv.hlp";

} // namespace

FObContDialog::FObContDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module), FInputDialog(document, parent, resId, module), document(&document)
{
    applyButton = new uiframe::TButton(this, CM_INPUT_APPLY);
    newButton = new uiframe::TButton(this, CM_INPUT_NEW);
    deleteButton = new uiframe::TButton(this, CM_INPUT_DELETE);
    separator = new uiframe::TStatic(this, kSeparatorId);
    shrinkToView = 1;
    iconId = 1007;
}

FObContDialog::~FObContDialog()
{
    // CanClose clears helpShown once it has closed the help, so this acts only when the dialog
    // goes away without that step.
    if (helpShown) WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
}

// ---- the edit transaction ----

bool FObContDialog::IsAtEditLevel()
{
    // True while the document is at the level BeginEdit recorded; a transaction opened on top of
    // it, or one already ended, makes the levels differ.
    return document->TransactionLevel() == savedLevel;
}

void FObContDialog::BeginEdit()
{
    savedLevel = static_cast<int16_t>(document->BeginTransaction());
}

void FObContDialog::CommitEdit()
{
    document->CommitTransaction();
    savedLevel = -1;
}

void FObContDialog::AbortEdit()
{
    document->AbortTransaction();
    savedLevel = -1;
}

void FObContDialog::ShowNestingError()
{
    uiframe::MessageBox(this, ProgramString(kMsgNestingError), "Error", uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
}

// Tracks whether the pending edit has left the results valid. A first change to a note on a clean
// dialog sets the flag, and a later change to a value that affects results clears it. Another note
// after that leaves it cleared, because the dialog is already dirty.
void FObContDialog::NoteChange(bool changed, bool affectsResults)
{
    if (!dirty && !affectsResults)
        resultsUntouched = true;
    else if (changed && affectsResults)
        resultsUntouched = false;
}

// Null when the document's drawing data is of another type.
FTGData* FObContDialog::GetDrawingData()
{
    return dynamic_cast<FTGData*>(document->GetDrawingData());
}

// ---- questions ----

std::string FObContDialog::DialogCaption()
{
    const std::string name = GetViewName();
    // A modal dialog is captioned with its view name alone; a modeless one adds the document title
    // to tell documents apart.
    if (IsModal()) return name;
    return name + " : " + document->uiframe::TDocument::GetTitle();
}

// True means the caller may go on. Yes applies the edit and No discards it; Cancel returns before
// the change marks are cleared, so the edit stays open as it was.
bool FObContDialog::QueryApply(int messageId)
{
    if (!dirty) return true;
    const std::string caption = DialogCaption();
    const std::string text = FormatProgramString(messageId, {caption});
    bool agreed = false;
    switch (uiframe::MessageBox(this, text, caption, uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION)) {
    case uiframe::IDYES: agreed = Apply(false); break;
    case uiframe::IDNO: agreed = Discard(); break;
    default: return false;
    }
    ClearChangeMarks();
    return agreed;
}

// Offers no Cancel: the edit is either applied or discarded before the units change.
bool FObContDialog::QueryApplyUnits()
{
    if (!dirty) return true;
    const std::string caption = DialogCaption();
    const std::string text = FormatProgramString(kMsgApplyBeforeUnits, {caption});
    if (uiframe::MessageBox(this, text, caption, uiframe::MB_YESNO | uiframe::MB_ICONQUESTION) == uiframe::IDYES)
        return Apply(false);
    return Discard();
}

// True means this dialog still holds an edit. With ask zero it only reports that; otherwise the
// user is asked first, and true means the question did not settle it.
bool FObContDialog::VnQueryApply(ObjectEditQueryStruct* record)
{
    if (record == nullptr || !dirty) return false;
    if (record->ask != 0) return !QueryApply(record->messageId);
    return true;
}

// ---- transfer, set-up, closing ----

unsigned FObContDialog::Transfer(void* buffer, int direction)
{
    // The grid and the unit labels are handled even when no page exists; the returned count is the
    // page's alone.
    RefreshGrid(buffer, direction);
    if (direction == uiframe::tdSetData) UpdateUnitLabels();
    return currentPage != nullptr ? currentPage->TransferPage(buffer, direction) : 0;
}

void FObContDialog::SetupWindow()
{
    FInputDialog::SetupWindow();
    // The separator's widget exists only after the base set-up. A framed QLabel then draws the
    // vertical line.
    if (auto* line = qobject_cast<QLabel*>(separator->GetWidget())) {
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
    }
    UpdateUnitLabels();
    SetTabStyle();
    layout.Take(*this, separator, applyButton, newButton, deleteButton);
    // Comes last, so the dialog starts out without a pending edit once everything is in place.
    SetEditing(false, true);
}

void FObContDialog::EvSize(unsigned sizeType, const uiframe::TSize& size)
{
    FSpreadDialog::EvSize(sizeType, size);
    // A minimized window has no useful size, so the layout is left alone until it is restored.
    if (sizeType != uiframe::SIZE_MINIMIZED) layout.Resize(*this);
}

bool FObContDialog::CanClose()
{
    // The base class check comes before the question, so the user is not asked about applying when
    // the window cannot close anyway. The help is closed only once both have agreed.
    if (!uiframe::TDialog::CanClose()) return false;
    if (!QueryApply(kMsgApplyBeforeClose)) return false;
    if (helpShown) {
        WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
        helpShown = false;
    }
    return true;
}

bool FObContDialog::SetDocTitle(const std::string& documentName, int index)
{
    titleIndex = static_cast<int16_t>(index);
    const std::string caption = IsModal() ? std::string(GetViewName()) : std::string(GetViewName()) + " : " + documentName;
    return uiframe::TWindow::SetDocTitle(caption, index);
}

void FObContDialog::ShowHelp()
{
    helpShown = WinHelp(kHelpFile, uiframe::HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

void FObContDialog::CmClose()
{
    if (CanClose()) Destroy(uiframe::IDCANCEL);
}

// ---- the grid ----

void FObContDialog::OnGridEdit(const spread::SS_CELLCOORD& cell)
{
    SetEditing(true, ColumnAffectsResults(cell.col));
    // A change refused in favour of another dialog's edit has been discarded: nothing to mark, and
    // what the open editor commits afterwards is dropped too.
    refusedEdit = !dirty;
    if (dirty && grid != nullptr) MarkCell(*grid, cell.col, cell.row);
}

void FObContDialog::OnGridChange(spread::TSpread* sender, const spread::SS_DATACHANGE& change)
{
    // Handles the commit that follows an edit refused in OnGridEdit. The flag is used up by this
    // one change, and the grid is reloaded from the objects so the dropped text disappears.
    if (sender == grid && refusedEdit) {
        refusedEdit = false;
        RefreshGrid(nullptr, uiframe::tdSetData);
        return;
    }
    if (change.changeMade != 1 || sender == nullptr) return;
    MarkCell(*sender, change.col, change.row);
    // Only the main grid can tell harmless columns apart; a change in another grid counts as
    // affecting the results.
    const bool affectsResults = sender == grid ? ColumnAffectsResults(change.col) : true;
    const int type = sender->SSGetCellType(change.col, change.row).type;
    // Cells of other types are marked as changed but do not start an edit here.
    if (type == spread::SS_TYPE_FLOAT || type == spread::SS_TYPE_INTEGER || type == spread::SS_TYPE_EDIT)
        SetEditing(true, affectsResults);
}

// ---- notifications ----

bool FObContDialog::VnRedraw(ViewNotificationStruct*)
{
    Invalidate(true);
    return true;
}

bool FObContDialog::VnUnitsChanged(void*)
{
    // VnUnitsChanging has already put the question, so an edit still pending at this point is
    // dropped.
    Discard();
    return true;
}

bool FObContDialog::VnUnitsChanging(void*)
{
    return QueryApplyUnits();
}

bool FObContDialog::VnRevert(bool)
{
    return Discard();
}

bool FObContDialog::VnCommit(bool force)
{
    return Apply(force);
}
