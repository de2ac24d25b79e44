#pragma once
// The grid half of the input dialogs: the current object's point set (the points or segments of a
// zone, a building row, a terrain line ...) shown as the rows of a spreadsheet grid in virtual mode,
// row r being element r - 1 of the set. The grid asks for rows as they come into view (0x512,
// VQueryData) and offers far rows for release (0x514, VClearData: rows with unapplied edits are
// kept). A cell edited and not yet applied shows light-red text on white (the edit mark); the
// dialog's data transfer writes the held rows back (RefreshGrid with tdGetData: each row's text,
// commas stripped, through ParseRowText, then the element stored with depth 3), and reads only
// marked cells (ReadChangedFloat), so untouched coordinates keep their stored floats bit for bit.
// Insert Row (153), Append Row (293) and Delete Row (152) store or delete the element at once,
// inside the dialog's editing transaction. Command 164 switches between the full column widths and
// the collapsed ones (SetCollapsibleColumns); it is greyed until a list was given.
//
// Everything that depends on the kind of object is a virtual operation the dialogs supply:
// GetRowText (the row's text from an element; "FormatRow"), ParseRowText (a row's text back into the
// element; "ParseRow"), GetPointSet, NewPoint, GetObject, GetDocument, SetEditing, IsEditing,
// SelectPointInViews.
//
// Inside an input dialog TDialog and TMessageHandler are virtual bases shared with the tab half:
// the most derived class constructs TDialog, and overrides EvMessage (asking both halves) and
// SetupWindow (FSpreadDialog::SetupWindow runs TDialog's set-up once).
#include <spread/spread.h>

#include <uiframe/dialog.h>
#include <uiframe/messages.h>

#include <ui/dialogs/dbptr.h>
#include <ui/odaxdoc.h>

#include <cstdint>
#include <string>
#include <vector>

class FGVSDocument;
class OdObject;
class OdObjectSet;
class Float32Converter;

// The grid control of an input dialog (the point grid, id 1401, and the second grids of some
// dialogs): the platform grid with nothing added.
class FInputDialogSpreadSheet : public spread::TSpread {
public:
    FInputDialogSpreadSheet(uiframe::TWindow* parent, int id, uiframe::TModule* module = nullptr);
    ~FInputDialogSpreadSheet() override;
};

// Control and command ids of the grid half.
inline constexpr int kGridControlId = 1401;
inline constexpr uint32_t CM_GRID_DELETEROW = 152;
inline constexpr uint32_t CM_GRID_INSERTROW = 153;
inline constexpr uint32_t CM_GRID_TOGGLECOLUMNS = 164;
inline constexpr uint32_t CM_GRID_APPENDROW = 293;
inline constexpr uint32_t CM_GRID_CUT = 24322;
inline constexpr uint32_t CM_GRID_COPY = 24323;
inline constexpr uint32_t CM_GRID_PASTE = 24324;
inline constexpr uint32_t CM_GRID_PRINT = 24337;

// Column kinds of SetColumnType.
enum FGridColumnKind {
    kColumnInteger = 1,  // -100,000,000 .. 100,000,000
    kColumnNumber1 = 2,  // 9 digits and 1 decimal, digit grouping, same range
    kColumnCheckBox = 3,
    kColumnText = 4,     // at most 80 characters
    kColumnNumber2 = 5,  // as 2 with 2 decimals
};

class FSpreadDialog : public virtual uiframe::TDialog, public virtual uiframe::TMessageHandler {
public:
    // Makes the grid control (an FInputDialogSpreadSheet of gridId) as a child of this dialog. The
    // TDialog part is built here only when this is the most derived class.
    FSpreadDialog(uiframe::TWindow* parent, int resId, int gridId = kGridControlId,
                  uiframe::TModule* module = nullptr);
    ~FSpreadDialog() override;

    // --- What each dialog supplies ---
    virtual std::string GetTitle() = 0;
    // The clip text of one row: columns 1 .. the last, TAB-separated (no line end needed).
    virtual std::string GetRowText(OdObject* point, int row) = 0;
    // Stores the cells of grid row `row` (its text, commas already stripped) into point; numeric
    // cells through ReadChangedFloat so that only marked cells change.
    virtual void ParseRowText(const std::string& text, OdObject* point, int row) = 0;
    virtual FGVSDocument* GetDocument() = 0;
    // The current object, null when none.
    virtual OdObject* GetObject() = 0;
    // The current object's element set, null when none.
    virtual OdObjectSet* GetPointSet() = 0;
    // A new element, not yet assigned or stored, owned by the caller (one link); null for none.
    virtual OdObject* NewPoint() = 0;
    virtual void SetEditing(bool dirty, bool affectsResults) = 0;
    virtual bool IsEditing() = 0;
    // Shows the element of a grid row in the graphic views.
    virtual void SelectPointInViews(int row) = 0;

    // --- Element access (framework defaults) ---
    // Number of elements; -1 without a set.
    virtual int GetPointCount();
    virtual bool HasPointSet();
    // The element of row (row - 1 in the set) into result (held). → the database status.
    virtual int GetPointAt(int row, OdObjectSmartPtr& result);
    // Inserts point into the set so that it becomes row (appends past the end). → status; -2002
    // without a set.
    virtual int StorePointAt(int row, OdObject* point);
    // Deletes the element of row from the set and the database, stores the object. → status.
    virtual int DeletePointAt(int row);
    virtual bool IsObjectStored();
    virtual bool HasObject();
    // Stores the current object with depth 3. → status; -2002 without an object.
    virtual int StoreObject();
    // Called before the grid would drop rows that hold unapplied edits; nothing here.
    virtual void QueryApplyGridRows() {}

    // --- Grid set-up ---
    // count columns with their titles and widths (character units); keeps the widths (with the
    // row-header column) for the collapse command; virtual row count = GetPointCount.
    void SetupColumns(int count, const char* const* titles, const int32_t* widths);
    // Kind 1 .. 5 (FGridColumnKind) for the whole column; other kinds are ignored.
    void SetColumnType(int column, int kind);
    // The whole column as push buttons with caption.
    void SetColumnButton(int column, const std::string& caption);
    // The 1-based columns that Collapse/Expand hides (null: no such command); applied at once.
    void SetCollapsibleColumns(const int* columns, int count);
    void ShowCollapsedColumns();
    void ShowFullColumns();
    void CmToggleColumns();
    void CeToggleColumns(uiframe::TCommandEnabler& ce);
    bool IsCollapsible() const { return collapsible; }
    bool IsExpanded() const { return expanded; }

    // --- Data transfer ---
    // direction tdSetData (1): full reload from the objects (marks dropped); otherwise the rows
    // held by the grid are written back (CommitRows).
    virtual void RefreshGrid(void* data, int direction);
    void CommitRows(int firstRow, int count);
    // The text of a held row as it is written back, commas stripped, into text; false for a row
    // the grid holds no data for.
    bool HeldRowText(int row, int columns, std::string& text);

    // Grid messages (0x512, 0x514, 0x508, 0x503 from this dialog's grid). → true when handled.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;
    bool VQueryData(spread::SS_VQUERYDATA& query);
    bool VClearData(const spread::SS_VCLEARDATA& offer);
    // 0x508 from the point grid: SetEditing (true, true). 0x503 from any grid of the dialog (the
    // point grid or a second one) with a change: the cell marked in that grid; SetEditing (true,
    // true) for the value kinds (float, integer, edit). The input dialogs refine both.
    virtual void OnGridEdit(const spread::SS_CELLCOORD& cell);
    virtual void OnGridChange(spread::TSpread* sender, const spread::SS_DATACHANGE& change);

    // --- Commands ---
    virtual void CmPrint() {}
    void CePrint(uiframe::TCommandEnabler& ce) { ce.Enable(false); }
    virtual void CmEditCopy();
    virtual void CmEditCut();
    virtual void CmEditPaste();
    virtual void OnGridSelect();
    virtual void OnGridNotify1() {}
    virtual void OnGridNotify2() {}
    virtual void InsertRow();
    virtual void AppendRow();
    virtual void DeleteRow();

    // --- Edit marks ---
    void MarkCell(int column, int row);
    static void MarkCell(spread::TSpread& grid, int column, int row);
    bool IsCellMarked(int column, int row) const;
    bool RowHasMark(int row) const;
    // Every cell black on white (the marks cleared); locked cells grey on white.
    void ClearMarks();
    // The row's cells black on white, its locked cells grey on white.
    void ResetRowColors(int row);

    // Reads a cell of a row text for ParseRowText: cursor stands on the TAB before the cell and
    // moves one character on; when the cell (column, row) is marked, the number that follows (its
    // longest leading part that forms a number, 0 when none) is stored with SetValue (units, value).
    void ReadChangedFloat(const char*& cursor, int row, int column, Float32Converter& value, int units);
    static void StripCommas(std::string& text);
    // The number at the start of text as ReadChangedFloat reads it.
    static double ReadLeadingNumber(const char* text);

    void SetupWindow() override;
    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;

    FInputDialogSpreadSheet* Grid() const { return grid; }
    bool IsReloading() const { return reloading; }

    UI_RESPONSE_TABLE(FSpreadDialog, TDialog,
                      uiframe::EvCommand(CM_GRID_CUT, &FSpreadDialog::CmEditCut),
                      uiframe::EvCommand(CM_GRID_COPY, &FSpreadDialog::CmEditCopy),
                      uiframe::EvCommand(CM_GRID_PASTE, &FSpreadDialog::CmEditPaste),
                      uiframe::EvCommand(CM_GRID_PRINT, &FSpreadDialog::CmPrint),
                      uiframe::EvCommandEnable(CM_GRID_PRINT, &FSpreadDialog::CePrint),
                      uiframe::EvCommand(CM_GRID_INSERTROW, &FSpreadDialog::InsertRow),
                      uiframe::EvCommand(CM_GRID_APPENDROW, &FSpreadDialog::AppendRow),
                      uiframe::EvCommand(CM_GRID_DELETEROW, &FSpreadDialog::DeleteRow),
                      uiframe::EvCommand(CM_GRID_TOGGLECOLUMNS, &FSpreadDialog::CmToggleColumns),
                      uiframe::EvCommandEnable(CM_GRID_TOGGLECOLUMNS, &FSpreadDialog::CeToggleColumns),
                      uiframe::EvChildNotify(kGridControlId, spread::SSN_SELECT, &FSpreadDialog::OnGridSelect),
                      uiframe::EvChildNotify(kGridControlId, spread::SSN_CHECKBOX, &FSpreadDialog::OnGridNotify1),
                      uiframe::EvChildNotify(kGridControlId, spread::SSN_BUTTON, &FSpreadDialog::OnGridNotify2))

protected:
    // Assigns point to the run database, stores it and places it at row. → status (reported).
    int PlaceNewPoint(int row, OdObject* point);

    struct ColumnWidth {
        double fullWidth = 0;
        double collapsedWidth = 0;
    };
    bool expanded = false;
    bool collapsible = false;
    int columnCount = 0;
    std::vector<ColumnWidth> columnWidths;
    FInputDialogSpreadSheet* grid = nullptr;
    bool reloading = false;

private:
    void applyWidths(bool full);
    void GreyLockedCells(int row);
};
