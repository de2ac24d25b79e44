#pragma once
// TSpread: the spreadsheet grid control of the input dialogs and tables, a uiframe control over a
// QTableView. In virtual mode it holds only a buffer of rows: it asks its parent for the rows that
// come into view (message SSM_VQUERYDATA, 0x512) and offers rows far from the view for release
// (SSM_VCLEARDATA, 0x514; an answer of 0 keeps them). A cell editor that opens sends SSM_EDITMODEON
// (0x508), a committed edit SSM_DATACHANGE (0x503); a change of the selection, a check-box click and
// a button click notify the parent with the codes SSN_SELECT (54), SSN_CHECKBOX (59) and
// SSN_BUTTON (60) (EvChildNotify with the grid's id). Everything else is calls on the control.
//
// Coordinates: columns 1 .. SSGetMaxCols and rows 1 .. the row count; column 0 is the row-header
// column, row 0 (or SS_HEADER) the column-header row; -1 in a column or row means every column or
// row. Widths are in character units (the width of a "0" of the grid's font); width 0 hides a
// column (column 0: the row headers).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdi/device.h>
#include <uiframe/controls.h>
#include <uiframe/core.h>

class QTableView;

namespace uiframe {
class TPrinter;
}

namespace spread {

using uiframe::COLORREF;

// Messages to the parent (uiframe::SendMessage; wParam: the grid's control id, lParam: a pointer
// to the record named).
constexpr unsigned SSM_DATACHANGE = 0x503; // SS_DATACHANGE: a cell edit was committed
constexpr unsigned SSM_EDITMODEON = 0x508; // SS_CELLCOORD: a cell editor opens
constexpr unsigned SSM_VQUERYDATA = 0x512; // SS_VQUERYDATA: rows wanted; answer nonzero when served
constexpr unsigned SSM_VCLEARDATA = 0x514; // SS_VCLEARDATA: rows may leave the buffer; 0 keeps them

// Notification codes (the parent's EvChildNotify with the grid's id).
constexpr uint32_t SSN_SELECT = 54;   // the selected block changed (a click or a key)
constexpr uint32_t SSN_CHECKBOX = 59; // a check-box cell was clicked (its value already toggled)
constexpr uint32_t SSN_BUTTON = 60;   // a button cell was clicked

// The column-header row as the callers of SSSetData name it.
constexpr int SS_HEADER = -32767;

// Options of SSSetBool. The redraw switch, the cell overflow, the column titles and the scroll
// bars change what the grid does; the other indexes are kept and answered by SSGetBool.
constexpr int SSB_REDRAW = 8;
// Text of a left-aligned cell runs on over the empty cells to its right instead of being cut.
constexpr int SSB_ALLOWCELLOVERFLOW = 27;
// The row of column titles is shown (true by default); off, the rows start at the grid's top.
constexpr int SSB_COLUMNHEADERS = 10;
// Scroll bars come when the cells need them (true by default); off, never.
constexpr int SSB_SCROLLBARS = 11;

// Cell kinds (SS_CELLTYPE::type). The kinds that hold a typed value are 2, 4 and 5.
constexpr int SS_TYPE_STATICTEXT = 0;
constexpr int SS_TYPE_FLOAT = 2;
constexpr int SS_TYPE_COMBOBOX = 3;
constexpr int SS_TYPE_INTEGER = 4;
constexpr int SS_TYPE_EDIT = 5;
constexpr int SS_TYPE_BUTTON = 7;
constexpr int SS_TYPE_CHECKBOX = 10;

// Float style flag: digit grouping with commas.
constexpr long FS_SEPARATOR = 0x2000;

// Directions of a row request.
constexpr int SS_VREQUEST_DOWN = 1; // rows below those held (scrolling down)
constexpr int SS_VREQUEST_UP = 2;   // rows above those held (scrolling up)
constexpr int SS_VREQUEST_TOP = 3;  // rows from row 1
constexpr int SS_VREQUEST_END = 4;  // rows up to the last row

struct SS_CELLCOORD {
    int32_t col;
    int32_t row;
};

struct SS_DATACHANGE {
    int32_t col;
    int32_t row;
    int32_t changeMade; // 1 when the text changed
};

struct SS_VQUERYDATA {
    int32_t row;        // first row wanted
    int32_t rowsNeeded; // number of rows wanted
    int32_t direction;  // SS_VREQUEST_*
    // Answers of the parent:
    int32_t rowsLoaded = 0;
    bool atTop = false;
    bool atBottom = false;
};

// Operation modes (SSSetOperationMode).
constexpr int SS_OPMODE_NORMAL = 0;
constexpr int SS_OPMODE_READONLY = 1; // no cell opens an editor; a click selects

// Selection of blocks (SSSetSelBlockOptions): bit 2 selects whole rows.
constexpr int SS_SELBLOCK_ROWS = 2;

// Border edges of a cell (SSSetBorder type bits).
constexpr int SS_BORDERTYPE_LEFT = 1;
constexpr int SS_BORDERTYPE_RIGHT = 2;
constexpr int SS_BORDERTYPE_TOP = 4;
constexpr int SS_BORDERTYPE_BOTTOM = 8;

// Positions of SSShowCell: the cell shown at the top left of the view.
constexpr int SS_SHOW_TOPLEFT = 0;

// A cell's font: the grid's face and size with a weight (400 normal, 700 bold).
struct SS_FONT {
    int weight = 400;
};

// The print request of SSPrint.
struct SS_PRINTFORMAT {
    bool drawBorder = true;
    bool drawShadows = false;
    bool drawColors = false;
    bool showGrid = true;
    bool showColHeaders = true;
    bool showRowHeaders = false;
    bool useDataMax = false;
    int16_t printType = 0;
    int32_t col1 = 1, row1 = 1, col2 = -1, row2 = -1; // -1: the last
    int16_t pageStart = 0, pageEnd = 0;
    float marginLeft = 0.5f, marginTop = 0.5f, marginRight = 0.5f, marginBottom = 0.5f; // inches
    bool smartPrint = true;
};

// Page callback of SSPrint: requests SS_PRINT_HEADERHEIGHT (0) and SS_PRINT_FOOTERHEIGHT (1) answer
// a height in the device context's logical units; SS_PRINT_DRAWHEADER (2) and SS_PRINT_DRAWFOOTER
// (3) draw at (0, 0) of their band. The context maps one logical unit to 1/16 inch and holds a
// 9-point font.
constexpr int SS_PRINT_HEADERHEIGHT = 0;
constexpr int SS_PRINT_FOOTERHEIGHT = 1;
constexpr int SS_PRINT_DRAWHEADER = 2;
constexpr int SS_PRINT_DRAWFOOTER = 3;
using SSPrintCallback = int (*)(gdi::DeviceContext* dc, int16_t request, int16_t page, intptr_t appData);

struct SS_VCLEARDATA {
    int32_t row;              // first row offered
    int32_t rowsBeingCleared; // number of rows offered
};

// Colours of a button cell's parts as 0x00BBGGRR; SS_COLOR_DEFAULT (-1) keeps the control's own
// colour for that part.
constexpr COLORREF SS_COLOR_DEFAULT = 0xFFFFFFFFu;
struct SS_BTNCOLOR {
    COLORREF face = SS_COLOR_DEFAULT;
    COLORREF border = SS_COLOR_DEFAULT;
    COLORREF shadow = SS_COLOR_DEFAULT;
    COLORREF highlight = SS_COLOR_DEFAULT;
    COLORREF text = SS_COLOR_DEFAULT;
};

// A cell kind with its limits, filled by the SSSetType* calls.
struct SS_CELLTYPE {
    int type = SS_TYPE_EDIT;
    long style = 0;
    int32_t intMin = INT32_MIN, intMax = INT32_MAX;     // integer
    double floatMin = -1e300, floatMax = 1e300;          // float
    int digitsLeft = 9, digitsRight = 2;                 // float
    int maxLength = 0;                                    // edit: most characters (0: no limit)
    int charSet = 0, charCase = 0;                        // edit
    std::string text;                                     // button caption, check-box text
    std::vector<std::string> items;                       // drop-down list
    int buttonType = 0, shadowSize = 2;                   // button: 0 push button; shadow in pixels
    bool hasButtonColor = false;                          // button: buttonColor was given
    SS_BTNCOLOR buttonColor;
};

void SSSetTypeIntegerExt(SS_CELLTYPE& type, long style, int32_t minimum, int32_t maximum, bool spinWrap,
                         int32_t spinIncrement);
void SSSetTypeFloat(SS_CELLTYPE& type, long style, int digitsLeft, int digitsRight, double minimum,
                    double maximum);
void SSSetTypeEdit(SS_CELLTYPE& type, long style, int maxLength, int charSet, int charCase);
void SSSetTypeCheckBox(SS_CELLTYPE& type, long style, const std::string& text);
void SSSetTypeButton(SS_CELLTYPE& type, long style, const std::string& text);
// A button without pictures, with its button type, shadow size and, when colors is not null, the
// colours of its parts (the caption is drawn in colors->text).
void SSSetTypeButton(SS_CELLTYPE& type, long style, const std::string& text, int buttonType, int shadowSize,
                     const SS_BTNCOLOR* colors);
// items: the entries of the list, separated by TAB characters.
void SSSetTypeComboBox(SS_CELLTYPE& type, long style, const std::string& items);
void SSSetTypeStaticText(SS_CELLTYPE& type, long style);

class SpreadModel;
class SpreadView;

class TSpread : public uiframe::TControl {
public:
    TSpread(uiframe::TWindow* parent, int id, uiframe::TModule* module = nullptr);
    ~TSpread() override;
    uiframe::TControlKind Kind() const override { return uiframe::TControlKind::Custom; }

    // Columns and rows. The row count is SSVGetMax in virtual mode, SSGetMaxRows otherwise.
    void SSSetMaxCols(int count);
    int SSGetMaxCols() const;
    void SSSetMaxRows(int count);
    int SSGetMaxRows() const;

    // Text of one cell (row 0 / SS_HEADER: the column titles; column 0: the row headers). Setting
    // formats the text as the cell's kind does (float: its decimals and grouping; edit: cut to its
    // length). → false outside the grid.
    bool SSSetData(int col, int row, const std::string& text);
    std::string SSGetData(int col, int row) const;
    // Value of a cell: its text; check boxes "1" or "0".
    bool SSSetValue(int col, int row, const std::string& value);
    std::string SSGetValue(int col, int row) const;

    bool SSSetColWidth(int col, double width);
    double SSGetColWidth(int col) const;

    bool SSSetCellType(int col, int row, const SS_CELLTYPE& type);
    bool SSSetCellTypeRange(int col1, int row1, int col2, int row2, const SS_CELLTYPE& type);
    // → the kind of a cell (the row's own, else the column's, else a text cell).
    SS_CELLTYPE SSGetCellType(int col, int row) const;

    bool SSSetLock(int col, int row, bool lock);
    bool SSGetLock(int col, int row) const;
    // back and fore as 0x00BBGGRR; -1 in col and/or row colours every column and/or row (and the
    // defaults of rows that come later).
    bool SSSetColor(int col, int row, COLORREF back, COLORREF fore);
    bool SSGetColor(int col, int row, COLORREF* back, COLORREF* fore) const;

    void SSSetBool(int index, bool value);
    bool SSGetBool(int index) const;

    // Virtual mode (on from the first of these calls).
    void SSVSetMax(int rows);
    int SSVGetMax() const;
    void SSVSetBufferSize(int size, int overlap);
    void SSVSetStyle(long style);
    void SSVScrollSetSpecial(bool special, long options);
    // Drops every buffered row and asks again for the rows in view.
    void SSVRefreshBuffer();
    // First row held and number of rows from there to the last row held (0 when none).
    int SSVGetPhysBufferTop() const;
    int SSVGetPhysBufferSize() const;
    // Whether row is held in the buffer (always true outside virtual mode).
    bool IsRowBuffered(int row) const;

    // Rows as text: cells separated by TAB, rows ended by CR or CR LF. SSClipIn fills the block
    // from its top-left corner (text past the block is ignored); a row that is only a line end is
    // an empty row. SSClipOut gives each row's cells TAB-separated, each row ended by CR LF.
    bool SSClipIn(int col1, int row1, int col2, int row2, const std::string& text, int length = -1);
    std::string SSClipOut(int col1, int row1, int col2, int row2) const;

    void SSClearData();
    bool SSClearDataRange(int col1, int row1, int col2, int row2);

    // Inserts an empty row before row (the rows below move down) or removes it; the row count
    // follows (the virtual maximum in virtual mode).
    bool SSInsRow(int row);
    bool SSDelRow(int row);

    bool SSGetActiveCell(int* col, int* row) const;
    bool SSSetActiveCell(int col, int row);
    bool SSShowActiveCell(int position = 0);
    // Corners of the selected block; -1 for a whole row or column.
    bool SSGetSelectBlock(int* col1, int* row1, int* col2, int* row2) const;
    // Selects the block between two corners; -1 in col1 (row1) selects every column (row), -1 in
    // col2 (row2) alone runs the block to the last column (row).
    bool SSSetSelectBlock(int col1, int row1, int col2, int row2);

    // The selection as SSClipOut text on the clipboard; Cut also empties it; Paste writes the
    // clipboard text from the active cell on (committed cells report SSM_DATACHANGE).
    bool SSClipboardCopy();
    bool SSClipboardCut();
    bool SSClipboardPaste();

    // ---- read-only tables ----
    // 1 (SS_OPMODE_READONLY): no cell can be edited, clicks select; 0 the normal grid.
    void SSSetOperationMode(int mode);
    int SSGetOperationMode() const { return opMode_; }
    // 0 hides the row headers (the row numbers), other values show them.
    void SSSetRowHeaderDisplay(int16_t display);
    // 0: the user cannot resize columns or rows.
    void SSSetUserResize(int16_t mode);
    // SS_SELBLOCK_ROWS: a click or a drag selects whole rows.
    void SSSetSelBlockOptions(int16_t options);
    // Columns and rows kept in view while scrolling (-1, 0: none); kept and answered.
    void SSSetFreeze(int cols, int rows);
    void SSGetFreeze(int* cols, int* rows) const;
    // Shows or hides a row. In virtual mode the state goes with the buffered row: a row dropped
    // from the buffer and asked for again is shown until hidden again.
    bool SSShowRow(int row, bool show);
    bool IsRowHidden(int row) const;
    // Scrolls so that the cell stands at the top left of the view (position SS_SHOW_TOPLEFT).
    bool SSShowCell(int col, int row, int16_t position);
    // Height of a row in points (the default row: -1); goes with the buffered row like its cells.
    bool SSSetRowHeight(int row, double height);
    double SSGetRowHeight(int row) const;
    // Edges of a cell (SS_BORDERTYPE_* bits), drawn as lines on those edges; style and colour kept
    // (-1: the grid's own colour). col or row -1: every column or row held.
    bool SSSetBorder(int col, int row, int type, int style, COLORREF color);
    bool SSSetBorderRange(int col1, int row1, int col2, int row2, int type, int style, COLORREF color);
    bool SSGetBorder(int col, int row, int* type, int* style, COLORREF* color) const;
    // Font of a cell (col -1: the whole row). The grid keeps a copy; deleteFont is accepted for the
    // callers that hand it over.
    SS_FONT SSGetFont(int col, int row) const;
    bool SSSetFont(int col, int row, const SS_FONT& font, bool deleteFont);
    // Removes the selection.
    void SSDeSelectBlock();
    // Prints the rows of the request's range that are not hidden (rows not held are asked for as
    // on screen and released again), with the callback's page header and footer, on printer (null:
    // a default printer set-up, PDF to nowhere). → false when the printer failed.
    bool SSPrint(const std::string& jobName, const SS_PRINTFORMAT& format, SSPrintCallback callback,
                 intptr_t appData, void* abortProc, uiframe::TPrinter* printer = nullptr);

    // For tests and the test hooks (spread/testing.h).
    QTableView* View() const;
    // The column titles and the scroll bars as the options say.
    void ApplyFrameOptions(QTableView* view) const;
    // Rows of each request made so far (first row, count, direction), oldest first.
    struct Request {
        int row, count, direction;
    };
    const std::vector<Request>& RequestLog() const { return requests_; }
    void ClearRequestLog() { requests_.clear(); }
    // Asks for the rows now in view that are not held and offers far rows for release.
    void FillView();

    // Applies the widths given before the control had its window.
    void SetupWindow() override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    friend class SpreadModel;
    friend class SpreadView;
    friend class SpreadDelegate;

    struct Cell {
        std::string text;
        COLORREF back, fore;
        bool locked;
        int border = 0, borderStyle = 0;
        COLORREF borderColor = 0xffffffffu;
        int weight = 400;
        bool hasType = false;
        SS_CELLTYPE type;
    };
    struct Row {
        bool loaded = false;
        bool hidden = false;
        double height = -1; // points; -1 the default
        std::vector<Cell> cells; // index 0 unused; 1 .. columns
    };

    int rowCount() const;
    Row& rowAt(int row);
    const Cell* cellAt(int col, int row) const;
    Cell* cellAt(int col, int row);
    Cell defaultCell(int col) const;
    // The colours of a column's cells that no row holds yet.
    COLORREF defaultBack(int col) const;
    COLORREF defaultFore(int col) const;
    std::string format(const SS_CELLTYPE& type, const std::string& text) const;
    bool validCol(int col) const { return col >= 1 && col <= cols_; }
    bool validRow(int row) const { return row >= 1 && row <= rowCount(); }
    void applyWidths();
    void changed(int row1, int row2);
    void reset();
    // A committed edit of a cell from the user (editor, paste, check box).
    void userEdit(int col, int row, const std::string& text);
    void editStarting(int col, int row);
    void request(int first, int count, int direction);
    void releaseFar(int top, int bottom);
    // Tells the view the rows changed while changes were held back.
    void flushChanges();
    // Brings the view's hidden rows and row heights in line with the held rows.
    void syncRowStates();
    friend class SpreadPrintout;

    std::unique_ptr<SpreadModel> model_;
    int cols_ = 0;
    int maxRows_ = 0;
    bool virtual_ = false;
    int vmax_ = 0;
    int bufferSize_ = 50;
    int bufferOverlap_ = 0;
    long vstyle_ = 0;
    std::map<int, Row> rows_;
    std::map<int, std::string> headers_;    // column titles by column
    std::map<int, std::string> rowHeaders_; // row header texts by row (default: the row number)
    std::vector<double> widths_;            // by column, 0 .. columns
    std::vector<SS_CELLTYPE> colTypes_;     // by column
    std::vector<bool> colHasType_;
    std::vector<bool> colLocks_;
    std::vector<COLORREF> colBack_, colFore_;
    std::map<int, bool> options_;
    bool redraw_ = true;
    bool filling_ = false;
    int activeCol_ = 1, activeRow_ = 1;
    int lastTop_ = 0;
    std::vector<Request> requests_;
    int opMode_ = 0;
    bool rowHeaders_shown_ = true;
    int selBlockOptions_ = 0;
    bool userResize_ = true;
    int freezeCols_ = 0, freezeRows_ = 0;
    std::map<int, int> viewRowStates_; // rows the view shows hidden or with their own height
    int deferChanges_ = 0;              // > 0 while the parent serves a request
    int pendingFirst_ = INT32_MAX, pendingLast_ = 0;
};

} // namespace spread
