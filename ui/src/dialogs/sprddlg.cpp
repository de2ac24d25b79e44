// The grid half of the input dialogs (see sprddlg.h).
#include <ui/dialogs/sprddlg.h>

#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>

#include <nobject/units.h>

#include <odcore/odbase.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdlib>

namespace {

// Shows the elements of an object's point set as rows of a virtual grid that holds a buffer of
// rows at a time. VQueryData turns elements into row text when the grid asks for them, and
// CommitRows parses held rows back into their elements and stores them. Text colour is the record
// of what was edited: red cells are changed ones, which ReadChangedFloat reads and VClearData
// keeps from leaving the buffer. Rows count from 1 and set positions from 0, so element access
// subtracts one. Derived dialogs supply the object, its set and the conversion between element and
// row text.
constexpr const char* kSource = "sprddlg";
// Negative like the engine's failures, so the callers' tests for a status below 0 catch a missing
// object or point set as well.
constexpr int kStatusNoObject = -2002;

using uiframe::TColor;

FWindow* Owner(uiframe::TWindow* window) { return AsServiceWindow(window); }

} // namespace

FInputDialogSpreadSheet::FInputDialogSpreadSheet(uiframe::TWindow* parent, int id, uiframe::TModule* module)
    : spread::TSpread(parent, id, module)
{
}

FInputDialogSpreadSheet::~FInputDialogSpreadSheet() = default;

FSpreadDialog::FSpreadDialog(uiframe::TWindow* parent, int resId, int gridId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module)
{
    grid = new FInputDialogSpreadSheet(this, gridId, nullptr);
}

FSpreadDialog::~FSpreadDialog() = default;

// ---------------------------------------------------------------------------------------------
// Element access

int FSpreadDialog::GetPointCount()
{
    OdObjectSet* set = GetPointSet();
    // -1 means there is no set, 0 an empty one. Callers that need a row count clamp it to 0.
    return set ? static_cast<int>(set->GetNum()) : -1;
}

bool FSpreadDialog::HasPointSet() { return GetPointSet() != nullptr; }

bool FSpreadDialog::HasObject() { return GetObject() != nullptr; }

bool FSpreadDialog::IsObjectStored()
{
    OdObject* object = GetObject();
    return object && object->IsAssigned() && object->IsIdentified();
}

int FSpreadDialog::StoreObject()
{
    OdObject* object = GetObject();
    return object ? object->Store(OdDEEP) : kStatusNoObject;
}

int FSpreadDialog::GetPointAt(int row, OdObjectSmartPtr& result)
{
    // Emptied first, so after any failure the caller finds a null pointer and can test that
    // instead of the status.
    result.Release();
    OdObjectSet* set = GetPointSet();
    if (!set)
        return kStatusNoObject;
    OdObject* element = nullptr;
    int status = set->Get(element, row - 1, OdSTART);
    if (status < 0) {
        ReportDbError(Owner(this), status, kSource, __LINE__);
        return status;
    }
    // The smart pointer takes the element before the set gives up its hold, so the element stays
    // in memory for the caller.
    result = element;
    set->Unget(element);
    return status;
}

int FSpreadDialog::StorePointAt(int row, OdObject* point)
{
    OdObjectSet* set = GetPointSet();
    if (!set)
        return kStatusNoObject;
    // With 3 elements, row 4 appends, while row 2 seeks position 1 and inserts there. Errors are
    // returned unreported; PlaceNewPoint reports them.
    if (row > GetPointCount())
        return set->Append(point, 0);
    int status = set->Seek(row - 1, OdSTART);
    if (status < 0)
        return status;
    return set->Insert(point, 0);
}

int FSpreadDialog::DeletePointAt(int row)
{
    OdObjectSet* set = GetPointSet();
    if (!set)
        return kStatusNoObject;
    OdObject* element = nullptr;
    // Get also positions the set on the element, and the Delete below, which takes no position,
    // relies on that.
    int status = set->Get(element, row - 1, OdSTART);
    if (status < 0) {
        ReportDbError(Owner(this), status, kSource, __LINE__);
        return status;
    }
    status = set->Delete();
    if (status < 0) {
        ReportDbError(Owner(this), status, kSource, __LINE__);
        // The element is still linked from Get, so the failing path has to give that link back.
        if (element)
            element->Forget();
        return status;
    }
    if (element) {
        // Removing the entry from the set does not delete the element itself, so this second step
        // takes it out of the database.
        status = element->Delete(OdSHALLOW);
        if (status < 0) {
            ReportDbError(Owner(this), status, kSource, __LINE__);
            element->Forget();
            return status;
        }
        // The result is the number of links left. Other holders cause a warning, not a failure.
        int left = element->Forget();
        if (left != 0)
            ReportDbWarning(this, kMsgLinkCountNotZero, left, kSource, __LINE__);
        // The owner is stored again so that its set is saved without the removed element.
        status = StoreObject();
        if (status < 0) {
            ReportDbError(Owner(this), status, kSource, __LINE__);
            return status;
        }
        SetEditing(true, true);
        return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Columns

void FSpreadDialog::SetupColumns(int count, const char* const* titles, const int32_t* widths)
{
    grid->SSSetMaxCols(count);
    for (int c = 1; c <= count; ++c) {
        // Both arrays start at 0 and must hold count entries: column 1 takes titles[0] and
        // widths[0].
        grid->SSSetData(c, spread::SS_HEADER, titles[c - 1]);
        grid->SSSetColWidth(c, static_cast<double>(widths[c - 1]));
    }
    // One more than the data columns, because column 0 is the row header. Six columns give seven
    // entries, with indexes 0 to 6.
    columnCount = grid->SSGetMaxCols() + 1;
    columnWidths.assign(static_cast<size_t>(columnCount), ColumnWidth{});
    // The widths are read back from the grid rather than taken from the argument, which has no
    // entry for the header column.
    for (int c = 0; c < columnCount; ++c)
        columnWidths[static_cast<size_t>(c)].fullWidth = grid->SSGetColWidth(c);
    grid->SSSetBool(28, true);
    grid->SSVSetBufferSize(50, 500);
    grid->SSVScrollSetSpecial(false, 0);
    grid->SSVSetStyle(0);
    grid->SSSetBool(18, true);
    grid->SSSetBool(22, true);
    grid->SSSetBool(21, true);
    // A missing set gives -1, which must not become the grid's virtual row count.
    grid->SSVSetMax(std::max(GetPointCount(), 0));
    // White with black text is the unmarked state that the edit marks are later told apart from.
    grid->SSSetColor(-1, -1, TColor::White, TColor::Black);
}

void FSpreadDialog::SetColumnType(int column, int kind)
{
    spread::SS_CELLTYPE type;
    switch (kind) {
    case kColumnInteger:
        spread::SSSetTypeIntegerExt(type, 2, -100000000, 100000000, false, 0);
        break;
    case kColumnNumber1:
        spread::SSSetTypeFloat(type, spread::FS_SEPARATOR, 9, 1, -100000000.0, 100000000.0);
        break;
    case kColumnCheckBox:
        spread::SSSetTypeCheckBox(type, 0x300, {});
        break;
    case kColumnText:
        spread::SSSetTypeEdit(type, 0, 80, 0, 1);
        break;
    case kColumnNumber2:
        spread::SSSetTypeFloat(type, spread::FS_SEPARATOR, 9, 2, -100000000.0, 100000000.0);
        break;
    default:
        // An unknown kind leaves the column's cell type as it was.
        return;
    }
    // The type is set for row 1 down to -1, the grid's last row, so rows loaded later have it too.
    grid->SSSetCellTypeRange(column, 1, column, -1, type);
}

void FSpreadDialog::SetColumnButton(int column, const std::string& caption)
{
    spread::SS_CELLTYPE type;
    spread::SSSetTypeButton(type, 0x300, caption);
    grid->SSSetCellTypeRange(column, 1, column, -1, type);
}

void FSpreadDialog::SetCollapsibleColumns(const int* columns, int count)
{
    // Starting from the full widths drops an earlier choice of collapsed columns. SetupColumns
    // must have run before, since it fills this table.
    for (ColumnWidth& width : columnWidths)
        width.collapsedWidth = width.fullWidth;
    if (columns) {
        for (int i = 0; i < count; ++i) {
            int c = columns[i];
            // Column numbers outside the grid are ignored, and so is the header column 0.
            if (c >= 1 && c < columnCount)
                columnWidths[static_cast<size_t>(c)].collapsedWidth = 0;
        }
        // When as many columns are listed as the grid has, 6 of 6 for example, the row header
        // collapses with them, so no lone header stays behind.
        if (count == columnCount - 1 && columnCount > 0)
            columnWidths[0].collapsedWidth = 0;
    }
    ShowCollapsedColumns();
    // A null list leaves all columns at full width and disables the toggle command.
    collapsible = columns != nullptr;
    expanded = false;
}

void FSpreadDialog::applyWidths(bool full)
{
    if (columnWidths.empty())
        return;
    // Redrawing is off while the widths change, so the grid is painted once instead of once per
    // column.
    grid->SSSetBool(spread::SSB_REDRAW, false);
    for (int c = 0; c < columnCount; ++c) {
        const ColumnWidth& width = columnWidths[static_cast<size_t>(c)];
        grid->SSSetColWidth(c, full ? width.fullWidth : width.collapsedWidth);
    }
    grid->SSSetBool(spread::SSB_REDRAW, true);
    expanded = full;
}

void FSpreadDialog::ShowCollapsedColumns() { applyWidths(false); }

void FSpreadDialog::ShowFullColumns() { applyWidths(true); }

void FSpreadDialog::CmToggleColumns()
{
    if (!expanded)
        ShowFullColumns();
    else
        ShowCollapsedColumns();
}

void FSpreadDialog::CeToggleColumns(uiframe::TCommandEnabler& ce) { ce.Enable(collapsible); }

// ---------------------------------------------------------------------------------------------
// Edit marks

void FSpreadDialog::MarkCell(spread::TSpread& grid, int column, int row)
{
    // The red text is the mark itself; no separate list of changed cells exists. Code that resets
    // a cell's colour before its row is read back makes ReadChangedFloat skip that cell.
    grid.SSSetColor(column, row, TColor::White, TColor::LtRed);
}

void FSpreadDialog::MarkCell(int column, int row) { MarkCell(*grid, column, row); }

bool FSpreadDialog::IsCellMarked(int column, int row) const
{
    uiframe::COLORREF back = 0, fore = 0;
    // The text colour decides, not the background, which stays white. A cell whose colour cannot
    // be read counts as unmarked.
    return grid->SSGetColor(column, row, &back, &fore) && fore == TColor::LtRed;
}

bool FSpreadDialog::RowHasMark(int row) const
{
    // A row outside the buffer has no cells in the grid to hold a mark, so it is not searched.
    if (!grid->IsRowBuffered(row))
        return false;
    for (int c = 1, n = grid->SSGetMaxCols(); c <= n; ++c)
        if (IsCellMarked(c, row))
            return true;
    return false;
}

void FSpreadDialog::GreyLockedCells(int row)
{
    for (int c = 1, n = grid->SSGetMaxCols(); c <= n; ++c)
        if (grid->SSGetLock(c, row))
            grid->SSSetColor(c, row, TColor::White, TColor::Gray);
}

void FSpreadDialog::ClearMarks()
{
    grid->SSSetColor(-1, -1, TColor::White, TColor::Black);
    // Locked columns keep their grey, for the rows still to come as for those held.
    for (int c = 1, n = grid->SSGetMaxCols(); c <= n; ++c)
        if (grid->SSGetLock(c, -1))
            grid->SSSetColor(c, -1, TColor::White, TColor::Gray);
    // Rows in the buffer have colours of their own from loading, so they are greyed one by one.
    // With the top at 51 and a size of 50 these are rows 51 to 100; a top of 0 skips the loop.
    int top = grid->SSVGetPhysBufferTop();
    for (int r = top, end = top + grid->SSVGetPhysBufferSize(); top > 0 && r < end; ++r)
        GreyLockedCells(r);
}

void FSpreadDialog::ResetRowColors(int row)
{
    // Black comes first for the whole row, then the locked cells turn grey again. The other order
    // would wipe out the grey.
    grid->SSSetColor(-1, row, TColor::White, TColor::Black);
    GreyLockedCells(row);
}

// ---------------------------------------------------------------------------------------------
// Reading rows back

double FSpreadDialog::ReadLeadingNumber(const char* text)
{
    // The longest leading part that forms a decimal number (no hexadecimal, infinities or NaNs:
    // strtod would take them).
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    // Set after the sign, so that the check below can tell a lone sign or point from a number.
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    // No digit was found: an empty text, "-" and "." all give 0. A number such as ".5" or "5."
    // passes.
    if (p == digits || (p == digits + 1 && *digits == '.'))
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // The exponent counts when at least one digit follows it: "3e+4" gives 30000, while "12e"
        // stops before the letter and gives 12.
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            p = e;
        }
    }
    // The same correctly rounded value strtod gives, without a copy of the text; a number out of
    // the double range goes to strtod for its infinity or zero.
    const char* first = *start == '+' ? start + 1 : start;
    double value = 0.0;
    // Success also needs the whole scanned part to be used. "1e999" reports an error here and goes
    // on to strtod, which gives infinity.
    if (const auto [end, error] = std::from_chars(first, p, value); error == std::errc() && end == p)
        return value;
    std::string number(start, p);
    return std::strtod(number.c_str(), nullptr);
}

void FSpreadDialog::ReadChangedFloat(const char*& cursor, int row, int column, Float32Converter& value, int units)
{
    // Steps over the separator in front of the cell, but not past the end of the text when the row
    // has fewer cells.
    if (*cursor != '\0')
        ++cursor;
    // An unmarked cell keeps the stored value, so the text shown for it is not written back over
    // it.
    if (IsCellMarked(column, row)) {
        // A number beyond the float range (pasted text) is kept at the largest float of its sign.
        const double number = std::clamp(ReadLeadingNumber(cursor), -static_cast<double>(FLT_MAX),
                                         static_cast<double>(FLT_MAX));
        // The cast follows the clamp because converting a double outside the float range is
        // undefined. An input of 1e50 arrives as FLT_MAX.
        value.SetValue(units, static_cast<float>(number));
    }
}

// The number columns show a thousands separator, which ReadLeadingNumber would stop at: "1,234.5"
// must become "1234.5" or it would be read as 1.
void FSpreadDialog::StripCommas(std::string& text) { text.erase(std::remove(text.begin(), text.end(), ','), text.end()); }

bool FSpreadDialog::HeldRowText(int row, int columns, std::string& text)
{
    text = grid->SSClipOut(1, row, columns, row);
    // A row that is blank or not held comes out as nothing or a bare line end. Parsing that would
    // put empty values into the element, so the caller skips it.
    if (text.empty() || text == "\r" || text == "\r\n")
        return false;
    StripCommas(text);
    return true;
}

void FSpreadDialog::CommitRows(int firstRow, int count)
{
    // While RefreshGrid rebuilds the grid, its rows may not match the elements, so nothing is
    // taken from them.
    if (reloading || !HasObject() || !HasPointSet())
        return;
    int maxColumn = grid->SSGetMaxCols();
    int n = GetPointCount();
    for (int r = firstRow; r < firstRow + count; ++r) {
        // Grid rows may go beyond the elements. With 5 elements and rows 1 to 50 asked for, the
        // loop ends at row 6.
        if (r > n)
            break;
        std::string text;
        if (!HeldRowText(r, maxColumn, text))
            continue;
        OdObjectSmartPtr element;
        GetPointAt(r, element);
        // The failed read has already been reported by GetPointAt, and the remaining rows are
        // still committed.
        if (!element)
            continue;
        // The row number goes along because the edit marks are looked up by column and row.
        ParseRowText(text, element.Get(), r);
        // Each element is stored on its own. A failure is reported and does not stop the rows
        // after it.
        int status = element->Store(OdDEEP);
        if (status < 0)
            ReportDbError(Owner(this), status, kSource, __LINE__);
    }
}

void FSpreadDialog::RefreshGrid(void* /*data*/, int direction)
{
    if (direction == uiframe::tdSetData) {
        grid->SSSetBool(spread::SSB_REDRAW, false);
        // Set before the clearing starts, so a commit set off in the meantime does nothing.
        reloading = true;
        int vmax = grid->SSVGetMax();
        if (vmax > 0) {
            grid->SSClearDataRange(1, 1, -1, vmax);
            ClearMarks();
        }
        grid->SSSetActiveCell(1, 1);
        // The count must be set before the refresh, since VQueryData loads no row beyond it.
        grid->SSVSetMax(std::max(GetPointCount(), 0));
        grid->SSVRefreshBuffer();
        reloading = false;
        grid->SSSetBool(spread::SSB_REDRAW, true);
        return;
    }
    // Reading back covers the buffered rows. That is enough because VClearData does not let marked
    // rows leave the buffer.
    int top = grid->SSVGetPhysBufferTop();
    int size = grid->SSVGetPhysBufferSize();
    if (top > 0 && size > 0)
        CommitRows(top, size);
}

// ---------------------------------------------------------------------------------------------
// Grid messages

bool FSpreadDialog::VQueryData(spread::SS_VQUERYDATA& query)
{
    // The answer is reset first, so the early return leaves no stale values in the grid's query.
    query.rowsLoaded = 0;
    query.atTop = query.atBottom = false;
    if (!IsObjectStored() || !HasPointSet())
        return false;
    int maxColumn = grid->SSGetMaxCols();
    int vmax = grid->SSVGetMax();
    int count = GetPointCount();
    int loaded = 0;
    bool atTop = false, atBottom = false;
    for (int r = query.row; r < query.row + query.rowsNeeded; ++r) {
        if (r > vmax || r < 1)
            break;
        std::string text;
        // Rows between the last element and the virtual count are loaded as blank ones. With 10
        // elements, a count of 12 and 5 rows asked from row 9, rows 9 to 12 load, row 13 ends the
        // loop, and the bottom is reported.
        if (r > count) {
            text = "\r";
            atBottom = true;
        } else {
            OdObjectSmartPtr element;
            GetPointAt(r, element);
            if (!element)
                break;
            text = GetRowText(element.Get(), r);
            // The grid row may still have the colours of the row it held before, which would look
            // like edits.
            ResetRowColors(r);
        }
        if (!text.empty()) {
            ++loaded;
            grid->SSClipIn(1, r, maxColumn, r, text, static_cast<int>(text.size()));
        }
    }
    switch (query.direction) {
    case spread::SS_VREQUEST_TOP:
        atTop = true;
        break;
    case spread::SS_VREQUEST_END:
        atBottom = true;
        break;
    // When scrolling up or down, an edge is assumed if no row could be loaded; otherwise the grid
    // may ask again.
    case spread::SS_VREQUEST_UP:
        if (loaded == 0)
            atTop = true;
        break;
    case spread::SS_VREQUEST_DOWN:
        if (loaded == 0)
            atBottom = true;
        break;
    default:
        break;
    }
    query.rowsLoaded = loaded;
    query.atTop = atTop;
    query.atBottom = atBottom;
    return true;
}

bool FSpreadDialog::VClearData(const spread::SS_VCLEARDATA& offer)
{
    for (int r = offer.row; r < offer.row + offer.rowsBeingCleared; ++r) {
        if (RowHasMark(r)) {
            QueryApplyGridRows();
            // One marked row refuses the whole block. This holds whatever the question led to, so
            // the rows stay buffered for now.
            return false;
        }
    }
    return true;
}

// Here an edit in any column counts as affecting results; the segment dialog decides by column
// instead.
void FSpreadDialog::OnGridEdit(const spread::SS_CELLCOORD& /*cell*/) { SetEditing(true, true); }

void FSpreadDialog::OnGridChange(spread::TSpread* sender, const spread::SS_DATACHANGE& change)
{
    if (change.changeMade != 1 || sender == nullptr)
        return;
    MarkCell(*sender, change.col, change.row);
    int type = sender->SSGetCellType(change.col, change.row).type;
    if (type == spread::SS_TYPE_FLOAT || type == spread::SS_TYPE_INTEGER || type == spread::SS_TYPE_EDIT)
        SetEditing(true, true);
}

bool FSpreadDialog::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result)
{
    // Returning false means the message is not handled here, which also covers a dialog without a
    // grid.
    if (!grid)
        return false;
    // Tested before the grid's id, because a second grid of the dialog sends this message too.
    if (message == spread::SSM_DATACHANGE) {
        // Cell changes of every grid of the dialog are marked in the grid that sent them.
        auto* sender = dynamic_cast<spread::TSpread*>(ChildWithId(static_cast<int>(wParam)));
        if (sender == nullptr)
            return false;
        OnGridChange(sender, *reinterpret_cast<const spread::SS_DATACHANGE*>(lParam));
        return true;
    }
    if (static_cast<int>(wParam) != grid->GetId())
        return false;
    switch (message) {
    case spread::SSM_VQUERYDATA:
        // The two answers are separate: result carries yes or no to the grid, and the return value
        // says that the message was handled.
        result = VQueryData(*reinterpret_cast<spread::SS_VQUERYDATA*>(lParam)) ? 1 : 0;
        return true;
    case spread::SSM_VCLEARDATA:
        result = VClearData(*reinterpret_cast<const spread::SS_VCLEARDATA*>(lParam)) ? 1 : 0;
        return true;
    case spread::SSM_EDITMODEON:
        OnGridEdit(*reinterpret_cast<const spread::SS_CELLCOORD*>(lParam));
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void FSpreadDialog::CmEditCopy() { grid->SSClipboardCopy(); }

void FSpreadDialog::CmEditCut() { grid->SSClipboardCut(); }

void FSpreadDialog::CmEditPaste() { grid->SSClipboardPaste(); }

void FSpreadDialog::OnGridSelect()
{
    if (!grid->IsWindow())
        return;
    int col1 = 0, row1 = 0, col2 = 0, row2 = 0;
    grid->SSGetSelectBlock(&col1, &row1, &col2, &row2);
    // One row must be selected and the block must start in the header or in column 1. Columns 1 to
    // 3 of row 4 pass row 4 on; a block starting in column 3 passes nothing.
    if (row1 == row2 && row1 != -1 && !(col1 == 0 && col2 == -1) && col1 <= 1)
        SelectPointInViews(row1);
}

int FSpreadDialog::PlaceNewPoint(int row, OdObject* point)
{
    FGVSDocument* document = GetDocument();
    OdBase* base = document ? document->GetBase() : nullptr;
    // The order matters: the point is assigned to the base, then stored, then put into the set. On
    // a failure the caller still holds the point and must forget it.
    int status = point->Assign(base);
    if (status < 0) {
        ReportDbError(Owner(this), status, kSource, __LINE__);
        return status;
    }
    status = point->Store(OdDEEP);
    if (status < 0) {
        ReportDbError(Owner(this), status, kSource, __LINE__);
        return status;
    }
    status = StorePointAt(row, point);
    if (status < 0) {
        ReportDbError(Owner(this), status, kSource, __LINE__);
        return status;
    }
    // Positive statuses of the steps are successes too and are not passed on.
    return 0;
}

void FSpreadDialog::InsertRow()
{
    int col1 = 0, row = 0, col2 = 0, row2 = 0;
    grid->SSGetSelectBlock(&col1, &row, &col2, &row2);
    int vmax = grid->SSVGetMax();
    // An empty grid has no useful selection, so the first point goes to row 1.
    if (vmax == 0)
        row = 1;
    if (!HasObject() || !HasPointSet() || row <= 0)
        return;
    OdObject* point = NewPoint();
    if (!point)
        return;
    // A row below the last element appends: the element becomes the row after the last one, and
    // so does the grid row.
    int count = GetPointCount();
    // With 5 elements, a selected row 9 becomes row 6.
    if (row > count + 1)
        row = count + 1;
    if (PlaceNewPoint(row, point) < 0) {
        point->Forget();
        return;
    }
    // The virtual count grows before the row is inserted, so the grid has room for it.
    grid->SSVSetMax(vmax + 1);
    // The text is taken before Forget, after which this method no longer holds the point.
    std::string text = GetRowText(point, row);
    point->Forget();
    ResetRowColors(vmax + 1);
    SetEditing(true, true);
    if (!text.empty()) {
        grid->SSInsRow(row);
        grid->SSClipIn(1, row, grid->SSGetMaxCols(), row, text, static_cast<int>(text.size()));
        // The new row starts without edit marks, since its values are already in the stored
        // element.
        ResetRowColors(row);
    }
}

void FSpreadDialog::AppendRow()
{
    if (!HasObject() || !HasPointSet())
        return;
    // Without a set the count is -1, which makes the row 0, and the check below ends the method.
    int row = GetPointCount() + 1;
    if (row <= 0)
        return;
    OdObject* point = NewPoint();
    if (!point)
        return;
    if (PlaceNewPoint(row, point) < 0) {
        point->Forget();
        return;
    }
    int vmax = grid->SSVGetMax();
    grid->SSVSetMax(vmax + 1);
    ResetRowColors(vmax + 1);
    std::string text = GetRowText(point, row);
    point->Forget();
    ResetRowColors(vmax + 1);
    SetEditing(true, true);
    if (!text.empty()) {
        grid->SSInsRow(row);
        grid->SSClipIn(1, row, grid->SSGetMaxCols(), row, text, static_cast<int>(text.size()));
        ResetRowColors(row);
        // Makes the new row active, so typing can start there; InsertRow leaves the active cell
        // alone.
        grid->SSSetActiveCell(1, row);
    }
}

void FSpreadDialog::DeleteRow()
{
    int col1 = 0, row = 0, col2 = 0, row2 = 0;
    grid->SSGetSelectBlock(&col1, &row, &col2, &row2);
    // Row 0 is the header and negative values stand for a whole column or no single row, so
    // nothing is deleted.
    if (row <= 0)
        return;
    // A row below the last element holds none (the empty rows up to the virtual count): only the
    // grid row goes, as on a grid without elements.
    if (HasPointSet() && GetPointCount() > 0 && row <= GetPointCount()) {
        // Positive statuses are successes of the engine (a store queued for the commit).
        if (DeletePointAt(row) < 0)
            return;
    }
    grid->SSDelRow(row);
}

// ---------------------------------------------------------------------------------------------
// Window

void FSpreadDialog::SetupWindow() { uiframe::TDialog::SetupWindow(); }

void FSpreadDialog::EvSize(unsigned sizeType, const uiframe::TSize& size)
{
    uiframe::TDialog::EvSize(sizeType, size);
    // Done after the base class has taken over the new size.
    grid->SSSetBool(14, false);
    grid->SSSetBool(14, true);
}
