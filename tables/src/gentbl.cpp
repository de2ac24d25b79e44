// FTableView: set-up, virtual rows, notifications and the row commands (see gentbl.h). The header
// layout is in header.cpp, export in export.cpp, printing in print.cpp.
#include <tables/gentbl.h>

#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>

#include <set>

namespace {

// The set is a function-local static, built on the first call, so registrations made while other
// static objects are being constructed find it ready.
std::set<int>& RegisteredDialogs() {
    static std::set<int> ids;
    return ids;
}

}  // namespace

void RegisterTableDialog(int resId, const std::string& caption) {
    // insert().second is false when the id is already in the set, so a second call with the same
    // id changes nothing and the first caption stays.
    if (!RegisteredDialogs().insert(resId).second) return;
    uiframe::TDialogTemplate tpl;
    tpl.caption = caption;
    tpl.width = 640;
    tpl.height = 400;
    // The single control covers the whole 640 by 400 template. Its id must stay kTableGridId,
    // because the FTableView constructor passes that id on for its grid.
    tpl.controls.push_back({kTableGridId, uiframe::TControlKind::Custom, "", 0, 0, 640, 400});
    uiframe::RegisterDialogTemplate(resId, tpl);
}

FTableDialog::FTableDialog(uiframe::TWindow* parent, int resId, int gridId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module) {
    grid = new FSpreadSheet(this, gridId, module);
}

FTableDialog::~FTableDialog() = default;

// ---- construction and set-up ----

FTableView::FTableView(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module)
    : FTableDialog(parent, resId, kTableGridId, module), FGVSView(document) {
    shrinkToView = 1;
    iconId = 1005;
}

// Destroy runs here, while the FTableView part still exists. Virtual calls made during it reach
// this class, but no longer a class derived from it.
FTableView::~FTableView() { Destroy(); }

// A table without a run document answers 0, which the header codes treat as English units, so
// "%uL" then gives "ft".
int FTableView::GetUnits() const {
    FGVSDocument* run = GetRunDocument();
    return run != nullptr ? run->GetUnits() : 0;
}

bool FTableView::SetDocTitle(const std::string& documentName, int index) {
    return FGVSView::SetDocTitle(documentName, index);
}

// Climbs the parent chain, so the grid or a control nested deeper counts as belonging to this
// view. A null window gives false.
bool FTableView::VnIsWindow(uiframe::TWindow* window) {
    for (uiframe::TWindow* w = window; w != nullptr; w = w->GetParent())
        if (w == this) return true;
    return false;
}

// The type behind item depends on the event: for vnIsWindow it is a window pointer. vnDocClosed is
// answered here and doesn't reach FGVSView.
bool FTableView::Notify(int event, intptr_t item) {
    if (event == uiframe::vnIsWindow) return VnIsWindow(reinterpret_cast<uiframe::TWindow*>(item));
    if (event == uiframe::vnDocClosed) return true;
    return FGVSView::Notify(event, item);
}

// A table inside an MDI child passes the request to that frame instead of closing the dialog
// inside it. Without such a parent the dialog closes itself.
void FTableView::CloseWindow(int retVal) {
    if (auto* frame = dynamic_cast<uiframe::TMDIChild*>(GetParent())) {
        frame->CloseWindow(retVal);
        return;
    }
    FTableDialog::CloseWindow(retVal);
}

void FTableView::CeAlways(uiframe::TCommandEnabler& ce) { ce.Enable(true); }

// The order matters. SetupGrid writes the header cells and sets headerRows, but puts nothing into
// rows, so the test for an empty table compares with 0 here. LayoutHeaderRows then inserts the
// header rows in front of the data and raises headerRows by one for the blank top row. From then
// on a table without data has headerRows rows, which is what AddEmptyLineIfEmpty and Rebuild test
// for.
void FTableView::SetupWindow() {
    FTableDialog::SetupWindow();
    SetupGrid();
    FillFromDatabase();
    if (rows.GetItemsInContainer() == 0) rows.Add(new FEmptyLine);
    LayoutHeaderRows();
    // The grid fills the table's window.
    uiframe::TRect area = GetClientRect();
    if (grid != nullptr) grid->MoveWindow(0, 0, area.Width(), area.Height(), true);
}

void FTableView::EvSize(unsigned sizeType, const uiframe::TSize& size) {
    FTableDialog::EvSize(sizeType, size);
    if (grid != nullptr) {
        uiframe::TRect area = GetClientRect();
        grid->MoveWindow(0, 0, area.Width(), area.Height(), true);
    }
}

void FTableView::SetupGrid() {
    // The header cells are written into plain grid rows before the grid turns virtual.
    grid->SSSetMaxRows(64);
    // SetupHeader also sets the number of columns, so columnCount can be read from the grid only
    // after this call.
    headerRows = SetupHeader();
    grid->SSSetOperationMode(spread::SS_OPMODE_READONLY);
    grid->SSSetColWidth(0, 2.5);
    grid->SSSetBool(3, false);
    grid->SSSetBool(4, true);
    grid->SSSetRowHeaderDisplay(0);
    grid->SSSetUserResize(0);
    grid->SSSetSelBlockOptions(spread::SS_SELBLOCK_ROWS);
    grid->SSSetBool(14, false);
    grid->SSSetBool(27, true);
    columnCount = grid->SSGetMaxCols();
    grid->SSSetFreeze(-1, 0);
    // During set-up rows is still empty, so 13 header rows give a maximum of 14. LayoutHeaderRows
    // sets the real count later.
    grid->SSVSetMax(rows.GetItemsInContainer() == 0 ? headerRows + 1 : headerRows + rows.GetItemsInContainer());
    grid->SSSetBool(28, true);
    grid->SSVSetBufferSize(20, 10);
    grid->SSVScrollSetSpecial(false, 0);
    grid->SSVSetStyle(0);
    grid->SSSetBool(15, true);
}

// ---- virtual rows ----

bool FTableView::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    // wParam carries the id of the control that sent the message. Messages from other controls,
    // and kinds not listed below, are left unhandled by returning false.
    if (grid == nullptr || static_cast<int>(wParam) != grid->GetId()) return false;
    switch (message) {
    case spread::SSM_VQUERYDATA:
        result = VQueryData(*reinterpret_cast<spread::SS_VQUERYDATA*>(lParam)) ? 1 : 0;
        return true;
    case spread::SSM_VCLEARDATA:
        result = VClearData(*reinterpret_cast<const spread::SS_VCLEARDATA*>(lParam)) ? 1 : 0;
        return true;
    default: return false;
    }
}

// Grid rows count from 1 and rows from 0, so grid row r is rows[r - 1]. With 30 rows, a query for
// 15 rows from row 21 loads rows 21 to 30, meets 31 and answers rowsLoaded 10 with atBottom true.
// A query for exactly 10 rows from 21 ends before it meets 31 and leaves atBottom false.
bool FTableView::VQueryData(spread::SS_VQUERYDATA& query) {
    spreadstream stream(GetUnits());
    int loaded = 0;
    bool atBottom = false;
    for (int r = query.row; !atBottom && r < query.row + query.rowsNeeded; ++r) {
        if (r > rows.GetItemsInContainer()) {
            atBottom = true;
            break;
        }
        rows.DisplayRow(grid, r, stream);
        ++loaded;
        FSpreadRow* row = rows[r - 1];
        row->SetLoaded(true);
        // The hidden state lives in the row object, so it has to be applied again whenever the
        // grid loads the row. Printing skips this step.
        if (!IsPrinting() && row->IsHidden()) grid->SSShowRow(r, false);
    }
    query.rowsLoaded = loaded;
    query.atTop = query.row == 1;
    query.atBottom = atBottom;
    return true;
}

bool FTableView::VClearData(const spread::SS_VCLEARDATA& offer) {
    // Turns the grid's row range into list indexes: row 5 with 3 rows being cleared gives indexes
    // 4 to 6. Clearing the loaded flag stops RefreshRows and CmShowAllRows from touching rows the
    // grid no longer holds.
    for (int index = offer.row - 1; index <= offer.row + offer.rowsBeingCleared - 2; ++index)
        if (FSpreadRow* row = rows[index]) row->SetLoaded(false);
    return true;
}

// ---- rows of one object ----

bool FTableView::RemoveObjectRows(const OdOnDemand& ref) {
    bool removed = false;
    // Runs from the end so that a removal doesn't shift rows still to be visited. List index i and
    // grid row i + 1 must go together, or the two get out of step.
    for (int i = rows.GetItemsInContainer() - 1; i >= 0; --i) {
        OdOnDemand* own = rows[i]->GetObjectRef();
        if (own != nullptr && own->IsAssigned() && *own == ref) {
            rows.Destroy(i);
            grid->SSDelRow(i + 1);
            removed = true;
        }
    }
    return removed;
}

void FTableView::InsertObjectRows(const OdOnDemand& ref, tablestream& stream) {
    // The row objects must already be in rows, put there by AddObjectRows; this method adds the
    // matching grid lines. The maximum is set first so that the grid has room for them.
    grid->SSVSetMax(rows.GetItemsInContainer());
    // Ascending order makes each insertion land on its final number. New rows at indexes 20, 21
    // and 25 become grid rows 21, 22 and 26, because the lines before each one are already in
    // place.
    for (int r = 1; r <= rows.GetItemsInContainer(); ++r) {
        OdOnDemand* own = rows[r - 1]->GetObjectRef();
        if (own != nullptr && own->IsAssigned() && *own == ref) {
            grid->SSInsRow(r);
            rows.DisplayRow(grid, r, stream);
            rows[r - 1]->SetLoaded(true);
        }
    }
}

void FTableView::RedisplayChangedRows() {
    RedrawOff off(grid);
    spreadstream stream(GetUnits());
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        FSpreadRow* row = rows[i];
        // A hidden row keeps its changed mark, so a later call can still show the change once the
        // row is visible.
        if (row->IsChanged() && !row->IsHidden()) {
            rows.DisplayRow(grid, i + 1, stream);
            row->SetChanged(false);
        }
    }
}

// Looks at the last row alone, where the empty line stands. Callers run this before adding rows,
// so that the line doesn't end up among them.
void FTableView::RemoveEmptyLine() {
    int last = rows.GetItemsInContainer() - 1;
    if (last >= 0 && rows[last]->GetRowKind() == -2) {
        RedrawOff off(grid);
        grid->SSDelRow(last + 1);
        rows.Destroy(last);
    }
}

bool FTableView::AddEmptyLineIfEmpty() {
    // Valid after LayoutHeaderRows, when headerRows counts the header rows at the front of the
    // list. The grid isn't touched here; true tells the caller to bring it up to date.
    if (rows.GetItemsInContainer() > headerRows) return false;
    rows.Add(new FEmptyLine);
    return true;
}

void FTableView::SelectGridRow(int row) {
    grid->SSSetActiveCell(1, row);
    grid->SSSetSelectBlock(1, row, -1, row);
}

// ---- notifications ----

bool FTableView::Rebuild(bool clear) {
    if (clear) return true;
    {
        RedrawOff off(grid);
        for (int i = rows.GetItemsInContainer(); i >= headerRows; --i) {
            if (rows[i] != nullptr) rows.Destroy(i);
            grid->SSDelRow(i);
        }
        // The header rows stay in the list, so the refill appends the new data rows behind them.
        FillFromDatabase();
        if (rows.GetItemsInContainer() <= headerRows) rows.Add(new FEmptyLine);
        grid->SSVSetMax(rows.GetItemsInContainer());
        for (int i = headerRows; i <= rows.GetItemsInContainer() - 1; ++i) grid->SSInsRow(i);
        // The grid asks for every row in view again; new rows start unhidden.
        for (int i = 0; i < rows.GetItemsInContainer(); ++i) rows[i]->SetLoaded(false);
        grid->SSVRefreshBuffer();
    }
    // Header text can depend on what led to the rebuild, such as the name of a replaced design, so
    // the header rows from row 2 on are expanded again.
    VnPreferencesChanged(nullptr);
    return true;
}

bool FTableView::VnSelect(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    const bool withPoint = record->second.IsAssigned();
    for (int r = 1; r <= rows.GetItemsInContainer(); ++r) {
        FSpreadRow* row = rows[r - 1];
        OdOnDemand* own = row->GetObjectRef();
        if (own == nullptr || !own->IsAssigned() || !(*own == record->object)) continue;
        // When the record names a second object, a row with a different assigned second reference
        // is passed over. A row without one still matches, and the first match ends the search.
        if (withPoint) {
            OdOnDemand* second = row->GetSecondRef();
            if (second != nullptr && second->IsAssigned() && !(*second == record->second)) continue;
        }
        SelectGridRow(r);
        break;
    }
    return true;
}

bool FTableView::VnObjectAdded(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    OdObject* object = nullptr;
    int status = record->object.Get(object);
    if (status != 0 || object == nullptr) {
        ReportTableError(status, kGentblSource, __LINE__);
        return true;
    }
    RemoveEmptyLine();
    // Passing true makes the table recount its groups first, since the stored insert positions may
    // no longer fit the list. The object may be released right after, because the new rows are
    // displayed through the record's reference.
    AddObjectRows(dynamic_cast<FPolylineObject*>(object), true);
    record->object.Unget(object);
    RedrawOff off(grid);
    spreadstream stream(GetUnits());
    InsertObjectRows(record->object, stream);
    return true;
}

bool FTableView::VnObjectDeleted(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    RedrawOff off(grid);
    bool removed = RemoveObjectRows(record->object);
    // When the last data row has gone, the empty line takes its place and is drawn at once.
    // Otherwise the grid just gets the smaller row count. The result tells whether rows were
    // removed.
    if (AddEmptyLineIfEmpty()) {
        grid->SSVSetMax(rows.GetItemsInContainer());
        spreadstream stream(GetUnits());
        rows.DisplayRow(grid, rows.GetItemsInContainer(), stream);
    } else if (removed) {
        grid->SSVSetMax(rows.GetItemsInContainer());
    }
    return removed;
}

bool FTableView::VnObjectModified(ViewNotificationStruct* record) {
    if (!AcceptsObject(record) || !record->object.IsAssigned()) return true;
    OdObject* object = nullptr;
    int status = record->object.Get(object);
    // The object is loaded before any row is removed, so a failed load leaves the table as it was.
    if (status != 0 || object == nullptr) {
        ReportTableError(status, kGentblSource, __LINE__);
        return true;
    }
    RemoveEmptyLine();
    RedrawOff off(grid);
    RemoveObjectRows(record->object);
    // Finds the insert positions after the old rows are gone, so that the new ones take the
    // object's place among its neighbours. AddObjectRows gets false because a recount would
    // overwrite these positions.
    LocateObjectRows(record->object);
    AddObjectRows(dynamic_cast<FPolylineObject*>(object), false);
    record->object.Unget(object);
    spreadstream stream(GetUnits());
    InsertObjectRows(record->object, stream);
    // The changed object may give no rows, which can leave the table without data.
    if (AddEmptyLineIfEmpty()) {
        grid->SSVSetMax(rows.GetItemsInContainer());
        rows.DisplayRow(grid, rows.GetItemsInContainer(), stream);
    }
    return true;
}

// Writes the header rows again from grid row `first` on (and, with data, shows the data rows
// again), stopping at the first row of another kind; loaded rows are shown.
void FTableView::RefreshRows(int first, bool data) {
    FWaitCursor hourglass;
    RedrawOff off(grid);
    spreadstream stream(GetUnits());
    // FHeaderRow::Write returns without writing when the stream has no table, so this must come
    // before the loop.
    stream.SetTable(this);
    for (int r = first; r <= rows.GetItemsInContainer(); ++r) {
        FSpreadRow* row = rows[r - 1];
        const int kind = row->GetRowKind();
        // Kind 0 rows are headers and kind 1 rows are data. Note rows have other kinds and end the
        // loop.
        if (kind != 0 && !(data && kind == 1)) break;
        if (kind == 0) {
            row->Write(stream);
            stream.Rewind();
        }
        // A row that isn't loaded needs no drawing now; VQueryData displays it when the grid asks
        // for it.
        if (row->IsLoaded()) row->Display(*grid, r, stream);
    }
}

bool FTableView::VnPreferencesChanged(void*) {
    // Row 1 is the blank row that LayoutHeaderRows puts on top, so the text starts at row 2.
    RefreshRows(2, false);
    return true;
}

bool FTableView::VnUnitsChanged(void*) {
    // Units change the numbers in the data rows as well as the unit names in the header, so the
    // data is shown again too.
    RefreshRows(1, true);
    return true;
}

// ---- commands ----

void FTableView::CmCopy() { grid->SSClipboardCopy(); }

void FTableView::CmHideRows() {
    int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    // The block stays at 0 when the grid reports no selection, and a block that starts before row
    // 1 is refused as well.
    if (r1 < 1 || r1 > r2) return;
    rowsHidden = true;
    RedrawOff off(grid);
    grid->SSDeSelectBlock();
    for (int r = r1; r <= r2; ++r) {
        grid->SSShowRow(r, false);
        // The flag on the row keeps it hidden after the grid drops and reloads it, because
        // VQueryData reads it again.
        if (FSpreadRow* row = rows[r - 1]) row->SetHidden(true);
    }
}

void FTableView::CmShowAllRows() {
    if (!rowsHidden) return;
    rowsHidden = false;
    RedrawOff off(grid);
    for (int i = 0; i < rows.GetItemsInContainer(); ++i) {
        FSpreadRow* row = rows[i];
        row->SetHidden(false);
        // Rows the grid doesn't hold need no call, since their cleared flag is enough when they
        // are next loaded.
        if (row->IsLoaded()) grid->SSShowRow(i + 1, true);
    }
}

void FTableView::CmZoomIn() {
    int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    if (r1 != r2 || r1 < 1) return;
    FSpreadRow* row = rows[r1 - 1];
    if (row == nullptr) return;
    OdObject* object = nullptr;
    OdObject* second = nullptr;
    // Both objects come back with a hold that this method must give up, hence the two Forget calls
    // at the end. They run even when there is no first object and so no notification.
    row->GetRowObjects(object, second);
    if (object != nullptr) {
        FWaitCursor hourglass;
        NotifyObjectChange(this, dynamic_cast<FObject*>(object), second, vnSelect, 1, false);
    }
    if (object != nullptr) object->Forget();
    if (second != nullptr) second->Forget();
}
