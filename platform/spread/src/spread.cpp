// TSpread: cells, kinds, colours, widths, the virtual-mode buffer with its row requests and
// releases, clip text, rows, the active cell, the selection and the clipboard.
#include "spread/spread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>

#include <uiframe/messages.h>

#include "spread_p.h"

namespace spread {

namespace {

// Splits clip text into rows (ended by CR LF, CR or LF) and each row into its TAB-separated cells.
std::vector<std::vector<std::string>> splitClip(const std::string& text)
{
    // Three pieces of state build the result: cell is the text being read, row the finished cells
    // of the line, and rowOpen says that the line has had a character or a TAB.
    // "a<TAB>b<CR><LF><CR><LF>c" gives three rows: {a, b}, an empty one and {c}.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool rowOpen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one line end. Without the skip the LF would close a second, empty
            // row.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // A line that ends in a TAB still gets its last, empty cell, because the TAB set
            // rowOpen. A bare line end pushes a row with no cells at all, so SSClipIn and
            // SSClipboardPaste step down a row there and leave its cells as they are.
            if (rowOpen || !cell.empty())
                row.push_back(cell);
            rows.push_back(row);
            row.clear();
            cell.clear();
            rowOpen = false;
        } else if (c == '\t') {
            row.push_back(cell);
            cell.clear();
            rowOpen = true;
        } else {
            cell += c;
            rowOpen = true;
        }
    }
    // The last line may lack its line end. Text that does end in one adds nothing here, so "a<CR>"
    // is one row and not two.
    if (rowOpen || !cell.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// Drops commas wherever they stand, so "1,234" and "12,34" both read as 1234. This lets
// parseNumber read back the text that groupThousands wrote into a cell.
std::string withoutCommas(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ',')
            out += c;
    return out;
}

// The text as a whole decimal number (blanks around it allowed). → false when it is none.
bool parseNumber(const std::string& text, double& value)
{
    // strtod does the reading, so leading white space, a sign and an exponent such as "1e3" are
    // accepted too. value is written even when the answer is false, so callers must test the
    // result before they use it.
    std::string t = withoutCommas(text);
    const char* begin = t.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    // strtod took no character: the text is empty, blank or starts with something that is no
    // number.
    if (end == begin)
        return false;
    while (*end == ' ')
        ++end;
    // Left-over characters refuse the text, as in "12 kg". The finite test turns away "inf", "nan"
    // and numbers too large for a double, which strtod itself accepts.
    return *end == '\0' && std::isfinite(value);
}

// Puts a comma after a digit when the digits left before the decimal point are a multiple of
// three. "-1234567.50" has its sign copied first, then gets commas with 6 and 3 digits left, and
// becomes "-1,234,567.50".
std::string groupThousands(const std::string& number)
{
    size_t start = (number[0] == '-' || number[0] == '+') ? 1 : 0;
    size_t point = number.find('.');
    size_t intEnd = point == std::string::npos ? number.size() : point;
    std::string out = number.substr(0, start);
    for (size_t i = start; i < intEnd; ++i) {
        out += number[i];
        // left is 0 at the last whole digit, and the test for more than 0 keeps a comma from
        // landing before the point or at the end.
        size_t left = intEnd - i - 1;
        if (left > 0 && left % 3 == 0)
            out += ',';
    }
    // Without a point intEnd equals the length, and substr then gives an empty string rather than
    // an error.
    out += number.substr(intEnd);
    return out;
}

} // namespace

// A COLORREF holds red in its lowest byte, the reverse of the usual web order: 0x000000FF is pure
// red and 0x00FF0000 pure blue. A value with the top bit set, such as the -1 that stands for a
// default, has no usable channels and becomes the palette's window text colour.
QColor ToQColor(COLORREF color)
{
    if (color & 0x80000000u)
        return QApplication::palette().color(QPalette::WindowText); // a system colour
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Assigning a fresh record first clears what an earlier kind left in type, so one SS_CELLTYPE can
// be reused for several columns. The other SSSetType functions begin the same way. The two spin
// arguments are accepted and not kept.
void SSSetTypeIntegerExt(SS_CELLTYPE& type, long style, int32_t minimum, int32_t maximum, bool, int32_t)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_INTEGER;
    type.style = style;
    type.intMin = minimum;
    type.intMax = maximum;
}

void SSSetTypeFloat(SS_CELLTYPE& type, long style, int digitsLeft, int digitsRight, double minimum, double maximum)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_FLOAT;
    type.style = style;
    type.digitsLeft = digitsLeft;
    // The decimals are held within 0 to 15 here, because format hands digitsRight straight to
    // snprintf as the precision.
    type.digitsRight = std::clamp(digitsRight, 0, 15);
    type.floatMin = minimum;
    type.floatMax = maximum;
}

void SSSetTypeEdit(SS_CELLTYPE& type, long style, int maxLength, int charSet, int charCase)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_EDIT;
    type.style = style;
    type.maxLength = maxLength;
    type.charSet = charSet;
    type.charCase = charCase;
}

void SSSetTypeCheckBox(SS_CELLTYPE& type, long style, const std::string& text)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_CHECKBOX;
    type.style = style;
    type.text = text;
}

void SSSetTypeButton(SS_CELLTYPE& type, long style, const std::string& text)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_BUTTON;
    type.style = style;
    type.text = text;
}

void SSSetTypeButton(SS_CELLTYPE& type, long style, const std::string& text, int buttonType, int shadowSize,
                     const SS_BTNCOLOR* colors)
{
    // The shorter overload resets the whole record, so it must run before the fields below are
    // set. The colours are copied, and the caller's record need not outlive the call.
    SSSetTypeButton(type, style, text);
    type.buttonType = buttonType;
    type.shadowSize = shadowSize;
    type.hasButtonColor = colors != nullptr;
    if (colors)
        type.buttonColor = *colors;
}

// A TAB closes an entry, so "A<TAB><TAB>B" gives A, an empty entry and B. The last entry needs no
// TAB, and a TAB at the very end adds no empty entry after it.
void SSSetTypeComboBox(SS_CELLTYPE& type, long style, const std::string& items)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_COMBOBOX;
    type.style = style;
    std::string item;
    for (char c : items) {
        if (c == '\t') {
            type.items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        type.items.push_back(item);
}

void SSSetTypeStaticText(SS_CELLTYPE& type, long style)
{
    type = SS_CELLTYPE{};
    type.type = SS_TYPE_STATICTEXT;
    type.style = style;
}

TSpread::TSpread(uiframe::TWindow* parent, int id, uiframe::TModule*)
    : TControl(parent, id), model_(std::make_unique<SpreadModel>(*this))
{
    // Index 0 is the width of the row headers. It has to exist before SSSetMaxCols is called,
    // which resizes the vector and so keeps this 4.0.
    widths_.assign(1, 4.0);
}

TSpread::~TSpread()
{
    // The view goes with the widget (in the base destructor); it must not outlive its model.
    if (QWidget* w = GetWidget())
        if (auto* view = qobject_cast<QTableView*>(w))
            view->setModel(nullptr);
}

QWidget* TSpread::CreateWidget(QWidget* parentWidget)
{
    auto* view = new SpreadView(*this, parentWidget);
    // Setting a model gives a Qt view a new selection model, so this must come before the two
    // connections below; connections made earlier would hang on the old object.
    view->setModel(model_.get());
    view->setItemDelegate(new SpreadDelegate(*this, view));
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    if (selBlockOptions_ & SS_SELBLOCK_ROWS)
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Replaces the triggers set a few lines above, so it has to follow them. The mode, the
    // selection option and the frame options may have been set before there was a widget; they
    // were stored then and take effect here.
    if (opMode_ == SS_OPMODE_READONLY)
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ApplyFrameOptions(view);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(QFontMetrics(view->font()).height() + 6);
    // Rows of their own height (SSSetRowHeight) may be lower than a line of text.
    view->verticalHeader()->setMinimumSectionSize(1);
    // filling_ does double duty: FillView sets it against re-entry, and the program's own
    // selection calls set it so that this handler stays quiet. A new method that moves the
    // selection from code must set it too, or the parent gets SSN_SELECT for a change the user did
    // not make.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, [this] {
        if (!filling_)
            Notify(SSN_SELECT);
    });
    // Keeps the active cell in step with the view, whether the user or the program moved it. Model
    // indexes count from 0 and grid cells from 1. An invalid index leaves the last known cell in
    // place.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this](const QModelIndex& current) {
                         if (current.isValid()) {
                             activeCol_ = current.column() + 1;
                             activeRow_ = current.row() + 1;
                         }
                     });
    return view;
}

void TSpread::SetupWindow()
{
    // The base call comes first. applyWidths and syncRowStates return at once while View() is
    // null, so widths, hidden rows and heights given earlier were stored and are brought to the
    // view now.
    TControl::SetupWindow();
    applyWidths();
    syncRowStates();
}

QTableView* TSpread::View() const
{
    return qobject_cast<QTableView*>(GetWidget());
}

int TSpread::rowCount() const
{
    // The single switch between the two row limits. Once a virtual-mode call has set virtual_, the
    // count given to SSSetMaxRows no longer decides which rows are valid; SSVSetMax does.
    return virtual_ ? vmax_ : maxRows_;
}

TSpread::Cell TSpread::defaultCell(int col) const
{
    // The column arrays are empty until SSSetMaxCols runs, which is why the index is checked here
    // and in the two colour helpers. Falling back on column defaults is what carries a
    // whole-column colour or lock to rows created later.
    Cell cell;
    size_t c = static_cast<size_t>(col);
    cell.back = defaultBack(col);
    cell.fore = defaultFore(col);
    cell.locked = c < colLocks_.size() ? colLocks_[c] : false;
    return cell;
}

COLORREF TSpread::defaultBack(int col) const
{
    size_t c = static_cast<size_t>(col);
    return c < colBack_.size() ? colBack_[c] : uiframe::TColor::White;
}

COLORREF TSpread::defaultFore(int col) const
{
    size_t c = static_cast<size_t>(col);
    return c < colFore_.size() ? colFore_[c] : uiframe::TColor::Black;
}

// Gets or creates a row and tops its cells up to cols_ + 1, the current size being the column
// number of the next cell. A row created here has loaded false, so in virtual mode it does not
// count as buffered until request marks it. Calling it for a key already in rows_ inserts nothing,
// which is why loops over rows_ may use it.
TSpread::Row& TSpread::rowAt(int row)
{
    Row& r = rows_[row];
    while (static_cast<int>(r.cells.size()) < cols_ + 1)
        r.cells.push_back(defaultCell(static_cast<int>(r.cells.size())));
    return r;
}

// The const form does not create anything. It answers null for a row that is not held, and also
// for a held row still shorter than a raised column count; readers then use the column defaults.
const TSpread::Cell* TSpread::cellAt(int col, int row) const
{
    auto it = rows_.find(row);
    if (it == rows_.end() || col < 1 || col >= static_cast<int>(it->second.cells.size()))
        return nullptr;
    return &it->second.cells[static_cast<size_t>(col)];
}

// Unlike the const form, this one creates the row when the coordinates are valid. Null therefore
// means outside the grid, not merely outside the buffer.
TSpread::Cell* TSpread::cellAt(int col, int row)
{
    if (!validCol(col) || !validRow(row))
        return nullptr;
    return &rowAt(row).cells[static_cast<size_t>(col)];
}

void TSpread::changed(int row1, int row2)
{
    if (row2 < row1 || rowCount() == 0)
        return;
    // While the parent serves a request or drawing is off, the changes are told to the view once
    // afterwards: every signal makes the view and its headers do work in proportion to the rows.
    if (deferChanges_ > 0 || !redraw_) {
        // One span stands for all changes held back: rows 3 and 90 are kept as 3 to 90. The view
        // may redraw more than changed but misses nothing.
        pendingFirst_ = std::min(pendingFirst_, row1);
        pendingLast_ = std::max(pendingLast_, row2);
        return;
    }
    // Callers may pass rows beyond the grid, and the row count may have dropped since a change was
    // held back, so the range is cut to the present rows before it is turned into indexes from 0.
    int first = std::max(row1, 1), last = std::min(row2, rowCount());
    if (first <= last)
        model_->RowsChanged(first - 1, last - 1);
}

void TSpread::flushChanges()
{
    // pendingFirst_ INT32_MAX with pendingLast_ 0 is the mark for nothing held back.
    if (pendingLast_ < pendingFirst_)
        return;
    // The span is copied and the fields cleared before changed runs, because changed may have to
    // store it again when drawing is still off. Clearing afterwards would lose it.
    int first = pendingFirst_, last = pendingLast_;
    pendingFirst_ = INT32_MAX;
    pendingLast_ = 0;
    changed(first, last);
}

// --- columns and rows ---------------------------------------------------------------------------

void TSpread::SSSetMaxCols(int count)
{
    count = std::max(count, 0);
    cols_ = count;
    // The arrays hold one element more than there are columns, for index 0. New columns start 9
    // units wide. Lowering the count discards the settings of the dropped columns, so raising it
    // again brings back defaults.
    widths_.resize(static_cast<size_t>(count) + 1, 9.0);
    colTypes_.resize(static_cast<size_t>(count) + 1);
    colHasType_.resize(static_cast<size_t>(count) + 1, false);
    colLocks_.resize(static_cast<size_t>(count) + 1, false);
    colBack_.resize(static_cast<size_t>(count) + 1, uiframe::TColor::White);
    colFore_.resize(static_cast<size_t>(count) + 1, uiframe::TColor::Black);
    // Rows are only shortened here. Rows that are too short for a raised count are filled up by
    // rowAt when they are next written.
    for (auto& [row, r] : rows_) {
        if (static_cast<int>(r.cells.size()) > count + 1)
            r.cells.resize(static_cast<size_t>(count) + 1);
    }
    // The model is reset before applyWidths, which addresses the view's columns by index and needs
    // the view to know the new count.
    model_->Reset();
    applyWidths();
}

int TSpread::SSGetMaxCols() const
{
    return cols_;
}

void TSpread::SSSetMaxRows(int count)
{
    maxRows_ = std::max(count, 0);
    if (!virtual_) {
        // upper_bound finds the first row above the limit: with a limit of 10, rows 11 and up go.
        // In virtual mode the count is just stored, and the rows stay under the rule of vmax_.
        rows_.erase(rows_.upper_bound(maxRows_), rows_.end());
        model_->Reset();
    }
}

int TSpread::SSGetMaxRows() const
{
    return rowCount();
}

// --- cells --------------------------------------------------------------------------------------

std::string TSpread::format(const SS_CELLTYPE& type, const std::string& text) const
{
    switch (type.type) {
    case SS_TYPE_FLOAT: {
        double value;
        // Text that is no number is stored as it came. format does not check limits either;
        // userEdit does both for what the user types.
        if (!parseNumber(text, value))
            return text;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", type.digitsRight, value);
        std::string s = buffer;
        // A small negative value can round to zero and keep its sign: -0.004 with two decimals
        // prints "-0.00". Only "-", "0" and "." occur in it, so the sign is dropped. "-0.05"
        // contains a 5 and keeps it.
        if (s == "-0" || (s.rfind("-0.", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos))
            s.erase(0, 1); // no "-0.0"
        // Grouping works on the rounded text, so 999.999 with two decimals becomes "1000.00" and
        // then "1,000.00".
        return (type.style & FS_SEPARATOR) ? groupThousands(s) : s;
    }
    case SS_TYPE_INTEGER: {
        double value;
        if (!parseNumber(text, value))
            return text;
        // llround rounds halves away from zero: "2.5" becomes 3 and "-2.5" becomes -3.
        return std::to_string(static_cast<long long>(std::llround(value)));
    }
    case SS_TYPE_EDIT:
        if (type.maxLength > 0 && static_cast<int>(text.size()) > type.maxLength)
            return text.substr(0, static_cast<size_t>(type.maxLength));
        return text;
    case SS_TYPE_CHECKBOX:
        return text == "1" ? "1" : "0";
    default:
        return text;
    }
}

bool TSpread::SSSetData(int col, int row, const std::string& text)
{
    // The title row is tested before column 0, so the corner where the two meet is refused. Titles
    // and row headers live in maps of their own, not in rows_, and are therefore untouched when
    // rows leave the buffer.
    if (row == SS_HEADER || row == 0) {
        if (col == 0 || !validCol(col))
            return false;
        headers_[col] = text;
        model_->HeadersChanged();
        return true;
    }
    if (col == 0) {
        if (!validRow(row))
            return false;
        rowHeaders_[row] = text;
        model_->headerDataChanged(Qt::Vertical, row - 1, row - 1);
        return true;
    }
    Cell* cell = cellAt(col, row);
    if (!cell)
        return false;
    // The text is formatted by the kind in force now, so a kind should be set before the data
    // where possible; SSSetCellTypeRange formats existing text again when the kind comes later.
    cell->text = format(SpreadModel::CellType(*this, col, row), text);
    changed(row, row);
    return true;
}

std::string TSpread::SSGetData(int col, int row) const
{
    // Each part has its own answer for a missing entry: an empty title, the row number for a row
    // header, and empty text for a cell that is not held. Reading a row outside the buffer does
    // not request it.
    if (row == SS_HEADER || row == 0) {
        auto it = headers_.find(col);
        return it == headers_.end() ? std::string() : it->second;
    }
    if (col == 0) {
        auto it = rowHeaders_.find(row);
        return it == rowHeaders_.end() ? std::to_string(row) : it->second;
    }
    const Cell* cell = cellAt(col, row);
    return cell ? cell->text : std::string();
}

bool TSpread::SSSetValue(int col, int row, const std::string& value)
{
    return SSSetData(col, row, value);
}

std::string TSpread::SSGetValue(int col, int row) const
{
    std::string text = SSGetData(col, row);
    // Clearing a cell or creating a row leaves a check box with empty text, so the text is brought
    // to "0" here rather than returned raw.
    if (SpreadModel::CellType(*this, col, row).type == SS_TYPE_CHECKBOX)
        return text == "1" ? "1" : "0";
    return text;
}

bool TSpread::SSSetColWidth(int col, double width)
{
    if (col < 0 || col > cols_ || width < 0)
        return false;
    widths_[static_cast<size_t>(col)] = width;
    applyWidths();
    return true;
}

double TSpread::SSGetColWidth(int col) const
{
    if (col < 0 || col > cols_)
        return 0;
    return widths_[static_cast<size_t>(col)];
}

void TSpread::applyWidths()
{
    QTableView* view = View();
    if (!view)
        return;
    // A width becomes the pixels of that many "0" characters plus 6 for padding: with a "0" 7
    // pixels wide, 9 units give 69 pixels.
    QFontMetrics metrics(view->font());
    int unit = metrics.horizontalAdvance(QLatin1Char('0'));
    auto pixels = [unit](double width) { return static_cast<int>(std::lround(width * unit)) + 6; };
    for (int c = 1; c <= cols_; ++c) {
        double w = widths_[static_cast<size_t>(c)];
        view->setColumnHidden(c - 1, w <= 0);
        if (w > 0)
            view->setColumnWidth(c - 1, pixels(w));
    }
    double rowHeader = widths_[0];
    // The row headers need both a width above 0 and SSSetRowHeaderDisplay on. This is why that
    // call runs applyWidths instead of touching the header itself.
    view->verticalHeader()->setVisible(rowHeader > 0 && rowHeaders_shown_);
    if (rowHeader > 0)
        view->verticalHeader()->setFixedWidth(pixels(rowHeader));
}

bool TSpread::SSSetCellType(int col, int row, const SS_CELLTYPE& type)
{
    return SSSetCellTypeRange(col, row, col, row, type);
}

bool TSpread::SSSetCellTypeRange(int col1, int row1, int col2, int row2, const SS_CELLTYPE& type)
{
    if (col1 == -1) {
        col1 = 1;
        col2 = cols_;
    }
    if (col2 == -1)
        col2 = cols_;
    if (col1 < 1 || col2 > cols_ || col1 > col2)
        return false;
    // Rows 1 to -1: the kind of the whole column, also for rows that come into the buffer later.
    bool wholeColumn = (row1 == 1 || row1 == -1) && row2 == -1;
    for (int c = col1; c <= col2; ++c) {
        // For a whole column the kind goes to colTypes_, and the held cells lose a kind of their
        // own, which would otherwise win in CellType. Their text is formatted anew. For a block of
        // rows the kind is stored in the cells and leaves with the row.
        if (wholeColumn) {
            colTypes_[static_cast<size_t>(c)] = type;
            colHasType_[static_cast<size_t>(c)] = true;
            for (auto& [r, row] : rows_) {
                Cell& cell = rowAt(r).cells[static_cast<size_t>(c)];
                cell.hasType = false;
                cell.text = format(type, cell.text);
            }
        } else {
            for (int r = row1; r <= row2; ++r) {
                Cell* cell = cellAt(c, r);
                if (!cell)
                    return false;
                cell->type = type;
                cell->hasType = true;
                cell->text = format(type, cell->text);
            }
        }
    }
    if (rowCount() > 0)
        changed(1, rowCount());
    return true;
}

const SS_CELLTYPE& SpreadModel::CellType(const TSpread& grid, int col, int row)
{
    // The cell's own kind wins, then the column's, then one shared plain edit cell. The result is
    // a reference into the grid's storage, so it must not be kept across a call that may change
    // cells, rows or the column count; SSGetCellType returns a copy.
    if (const TSpread::Cell* cell = grid.cellAt(col, row); cell && cell->hasType)
        return cell->type;
    if (col >= 1 && col <= grid.cols_ && grid.colHasType_[static_cast<size_t>(col)])
        return grid.colTypes_[static_cast<size_t>(col)];
    static const SS_CELLTYPE text = [] {
        SS_CELLTYPE edit;
        SSSetTypeEdit(edit, 0, 0, 0, 0);
        return edit;
    }();
    return text;
}

SS_CELLTYPE TSpread::SSGetCellType(int col, int row) const
{
    return SpreadModel::CellType(*this, col, row);
}

bool TSpread::SSSetLock(int col, int row, bool lock)
{
    int c1 = col == -1 ? 1 : col, c2 = col == -1 ? cols_ : col;
    if (c1 < 1 || c2 > cols_)
        return false;
    // With row -1 the column default is set for rows still to come, and the rows already held are
    // changed as well, since a cell copies the default when it is created and does not look at it
    // again.
    if (row == -1) {
        for (int c = c1; c <= c2; ++c)
            colLocks_[static_cast<size_t>(c)] = lock;
        for (auto& [r, rowData] : rows_)
            for (int c = c1; c <= c2; ++c)
                rowAt(r).cells[static_cast<size_t>(c)].locked = lock;
        if (rowCount() > 0)
            changed(1, rowCount());
        return true;
    }
    if (!validRow(row))
        return false;
    for (int c = c1; c <= c2; ++c)
        rowAt(row).cells[static_cast<size_t>(c)].locked = lock;
    changed(row, row);
    return true;
}

bool TSpread::SSGetLock(int col, int row) const
{
    // A row that is not held answers with the column's lock, which is what its cells would get on
    // creation.
    if (const Cell* cell = cellAt(col, row))
        return cell->locked;
    return validCol(col) && colLocks_[static_cast<size_t>(col)];
}

bool TSpread::SSSetColor(int col, int row, COLORREF back, COLORREF fore)
{
    int c1 = col == -1 ? 1 : col, c2 = col == -1 ? cols_ : col;
    if (c1 < 1 || c2 > cols_)
        return false;
    // Same scheme as the lock: defaults first for later rows, then the cells already held. For a
    // single row nothing but its cells changes, so in virtual mode the colour is lost when that
    // row leaves the buffer.
    if (row == -1) {
        for (int c = c1; c <= c2; ++c) {
            colBack_[static_cast<size_t>(c)] = back;
            colFore_[static_cast<size_t>(c)] = fore;
        }
        for (auto& [r, rowData] : rows_)
            for (int c = c1; c <= c2; ++c) {
                Cell& cell = rowAt(r).cells[static_cast<size_t>(c)];
                cell.back = back;
                cell.fore = fore;
            }
        if (rowCount() > 0)
            changed(1, rowCount());
        return true;
    }
    if (!validRow(row))
        return false;
    for (int c = c1; c <= c2; ++c) {
        Cell& cell = rowAt(row).cells[static_cast<size_t>(c)];
        cell.back = back;
        cell.fore = fore;
    }
    changed(row, row);
    return true;
}

bool TSpread::SSGetColor(int col, int row, COLORREF* back, COLORREF* fore) const
{
    if (!validCol(col) || !validRow(row))
        return false;
    // Read in place: the edit marks are asked for every cell of every held row on each Apply.
    const Cell* held = cellAt(col, row);
    if (back)
        *back = held != nullptr ? held->back : defaultBack(col);
    if (fore)
        *fore = held != nullptr ? held->fore : defaultFore(col);
    return true;
}

void TSpread::SSSetBool(int index, bool value)
{
    options_[index] = value;
    if (index == SSB_COLUMNHEADERS || index == SSB_SCROLLBARS) {
        if (QTableView* view = View())
            ApplyFrameOptions(view);
        return;
    }
    if (index == SSB_ALLOWCELLOVERFLOW) {
        if (QTableView* view = View()) {
            view->setTextElideMode(value ? Qt::ElideNone : Qt::ElideRight);
            view->viewport()->update();
        }
        return;
    }
    // Switching redraw to the value it already has does nothing, so the calls do not nest: one
    // call with true ends any number of calls with false.
    if (index != SSB_REDRAW || value == redraw_)
        return;
    // redraw_ must be set before flushChanges, because changed keeps holding changes back while it
    // is false. While a request is being served the flush is left to request, which does it when
    // the outermost one ends.
    redraw_ = value;
    if (value && deferChanges_ == 0)
        flushChanges();
    if (QTableView* view = View()) {
        view->setUpdatesEnabled(value);
        if (value)
            view->viewport()->update();
    }
    // Rows that came into view while drawing was off are asked for now.
    if (value)
        FillView();
}

bool TSpread::SSGetBool(int index) const
{
    auto it = options_.find(index);
    if (it != options_.end())
        return it->second;
    // The answer for an option that was not set: redraw, column titles and scroll bars are on, the
    // rest off.
    return index == SSB_REDRAW || index == SSB_COLUMNHEADERS || index == SSB_SCROLLBARS;
}

void TSpread::ApplyFrameOptions(QTableView* view) const
{
    // The view is passed in because CreateWidget calls this before it has returned the widget,
    // when View() cannot supply it yet.
    view->horizontalHeader()->setVisible(SSGetBool(SSB_COLUMNHEADERS));
    const Qt::ScrollBarPolicy bars = SSGetBool(SSB_SCROLLBARS) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    view->setHorizontalScrollBarPolicy(bars);
    view->setVerticalScrollBarPolicy(bars);
}

// --- virtual mode -------------------------------------------------------------------------------

void TSpread::SSVSetMax(int rows)
{
    // Held rows up to the new maximum stay; those above it are dropped. The zero timer runs
    // FillView when control is back in the event loop, and Qt drops it if the widget is gone by
    // then. Several calls in a row queue several fills, but a later one finds the rows held and
    // asks for nothing.
    virtual_ = true;
    vmax_ = std::max(rows, 0);
    rows_.erase(rows_.upper_bound(vmax_), rows_.end());
    model_->Reset();
    viewRowStates_.clear(); // a reset view shows every row at the default height
    syncRowStates();
    // The rows in view are asked for once the caller's batch is over.
    if (QWidget* w = GetWidget())
        QTimer::singleShot(0, w, [this] { FillView(); });
}

int TSpread::SSVGetMax() const
{
    return vmax_;
}

void TSpread::SSVSetBufferSize(int size, int overlap)
{
    virtual_ = true;
    // The size is used as the margin kept on both sides of the view, not as the number of rows
    // held; see releaseFar.
    bufferSize_ = std::max(size, 1);
    bufferOverlap_ = std::max(overlap, 0);
}

void TSpread::SSVSetStyle(long style)
{
    virtual_ = true;
    vstyle_ = style;
}

void TSpread::SSVScrollSetSpecial(bool, long) {}

void TSpread::SSVRefreshBuffer()
{
    // Dropping the rows also drops their hidden state and heights, so the view is brought back in
    // line at once. Outside virtual mode rows_ is the only copy of the data and is kept; the call
    // then just redraws.
    if (virtual_) {
        rows_.clear();
        syncRowStates();
    }
    if (rowCount() > 0)
        changed(1, rowCount());
    if (QWidget* w = GetWidget())
        QTimer::singleShot(0, w, [this] { FillView(); });
}

int TSpread::SSVGetPhysBufferTop() const
{
    // In virtual mode rows that were written but not requested have loaded false and are passed
    // over. The map is ordered by row, so the first match is the lowest row.
    for (const auto& [r, row] : rows_)
        if (row.loaded || !virtual_)
            return r;
    return 0;
}

int TSpread::SSVGetPhysBufferSize() const
{
    int first = 0, last = -1;
    for (const auto& [r, row] : rows_) {
        if (!(row.loaded || !virtual_))
            continue;
        if (first == 0)
            first = r;
        last = r;
    }
    // Measures the span from the first to the last held row, gaps included: rows 1 to 20 and 61 to
    // 80 give 80, not 40. Use IsRowBuffered to test a particular row.
    return first == 0 ? 0 : last - first + 1;
}

bool TSpread::IsRowBuffered(int row) const
{
    if (!virtual_)
        return validRow(row);
    auto it = rows_.find(row);
    return it != rows_.end() && it->second.loaded;
}

void TSpread::request(int first, int count, int direction)
{
    // The rows count as held before the parent is asked, and its rowsLoaded answer is not read
    // here. A row the parent leaves empty is thus not requested again until it is released or the
    // buffer refreshed.
    for (int r = first; r < first + count; ++r)
        rowAt(r).loaded = true;
    requests_.push_back({first, count, direction});
    SS_VQUERYDATA query{first, count, direction};
    // While the counter is above 0, the parent's many SSSetData calls merge into one pending span.
    // It is a counter and not a flag because serving one request may lead to another.
    ++deferChanges_;
    uiframe::SendMessage(GetParent(), SSM_VQUERYDATA, static_cast<uintptr_t>(GetId()),
                         reinterpret_cast<intptr_t>(&query));
    --deferChanges_;
    changed(first, first + count - 1);
    // Only the outermost request flushes. If drawing is off, changed stores the span again and it
    // waits for SSSetBool to turn redraw on.
    if (deferChanges_ == 0)
        flushChanges();
}

void TSpread::releaseFar(int top, int bottom)
{
    // With the view on rows 101 to 120 and a buffer size of 50, rows 51 to 170 are kept and held
    // rows outside that range are offered to the parent.
    int keepFrom = top - bufferSize_, keepTo = bottom + bufferSize_;
    // Neighbouring rows are joined into runs, so that rows 1, 2, 3 and 7 make two offers: 3 rows
    // from 1 and 1 row from 7. They are gathered before any message goes out, since the erasing
    // below, or a parent that changes rows while it answers, would upset a loop over rows_.
    std::vector<std::pair<int, int>> runs; // first row, count
    for (const auto& [r, row] : rows_) {
        if (!row.loaded || (r >= keepFrom && r <= keepTo))
            continue;
        if (!runs.empty() && runs.back().first + runs.back().second == r)
            ++runs.back().second;
        else
            runs.push_back({r, 1});
    }
    for (auto [first, count] : runs) {
        SS_VCLEARDATA offer{first, count};
        intptr_t answer = uiframe::SendMessage(GetParent(), SSM_VCLEARDATA, static_cast<uintptr_t>(GetId()),
                                               reinterpret_cast<intptr_t>(&offer));
        // A parent that does not answer lets the rows go; one that answers 0 keeps them.
        auto* handler = dynamic_cast<uiframe::TMessageHandler*>(GetParent());
        if (handler && answer == 0)
            continue;
        for (int r = first; r < first + count; ++r)
            rows_.erase(r);
    }
    // Released rows take their hidden state and height with them, and the view must forget both.
    syncRowStates();
}

void TSpread::FillView()
{
    QTableView* view = View();
    if (!virtual_ || !redraw_ || filling_ || !view || rowCount() == 0 || cols_ == 0)
        return;
    // Guards against re-entry: the parent may call methods that lead back here while it serves a
    // request. It must be cleared at the end, or no more rows are requested and SSN_SELECT stays
    // silent.
    filling_ = true;
    int height = view->viewport()->height();
    // rowAt answers -1 when no row lies at that height; the view then counts as starting at the
    // first row.
    int top = view->rowAt(0);
    if (top < 0)
        top = 0;
    int bottom = height > 0 ? view->rowAt(height - 1) : -1;
    if (bottom < 0) {
        // The view reaches past the last row, or has no size yet: a screenful from the top row.
        int rowHeight = std::max(1, view->verticalHeader()->defaultSectionSize());
        int screen = height > 0 ? height / rowHeight + 1 : 20;
        // With a viewport 200 pixels high and rows of 20, screen is 11, so from top 0 the last
        // index is 10, or the last row if that comes first. The extra row covers one that is
        // partly in view.
        bottom = std::min(rowCount() - 1, top + screen - 1);
    }
    int first = top + 1, last = bottom + 1;
    int r = first;
    // Neighbouring missing rows go out as one request: with rows 10 to 30 in view and 10 to 20
    // held, the parent is asked once for 10 rows from 21.
    while (r <= last) {
        if (IsRowBuffered(r)) {
            ++r;
            continue;
        }
        int runStart = r;
        while (r <= last && !IsRowBuffered(r))
            ++r;
        int count = r - runStart;
        // The order of the tests matters: a run from row 1 is TOP even when it also reaches the
        // last row. Otherwise the run is compared with the top row of the previous fill: after a
        // top of 100, a run from 121 is DOWN and one from 80 is UP.
        int direction = runStart == 1                ? SS_VREQUEST_TOP
                        : runStart + count - 1 == rowCount() ? SS_VREQUEST_END
                        : runStart >= lastTop_       ? SS_VREQUEST_DOWN
                                                     : SS_VREQUEST_UP;
        request(runStart, count, direction);
    }
    // Set after the loop, so that all runs of one pass are compared with the same earlier top row.
    lastTop_ = first;
    releaseFar(first, last);
    filling_ = false;
}

// --- clip text ----------------------------------------------------------------------------------

bool TSpread::SSClipIn(int col1, int row1, int col2, int row2, const std::string& text, int length)
{
    if (col2 == -1)
        col2 = cols_;
    if (row2 == -1)
        row2 = rowCount();
    if (!validCol(col1) || !validRow(row1) || col2 < col1 || row2 < row1)
        return false;
    // A negative length takes the whole text, and so does one beyond its end. A cut may fall
    // inside a cell, whose remainder is then still written.
    std::string part = length >= 0 && static_cast<size_t>(length) < text.size() ? text.substr(0, length) : text;
    auto rows = splitClip(part);
    for (size_t i = 0; i < rows.size(); ++i) {
        int r = row1 + static_cast<int>(i);
        if (r > row2 || !validRow(r))
            break;
        for (size_t j = 0; j < rows[i].size(); ++j) {
            int c = col1 + static_cast<int>(j);
            if (c > col2 || c > cols_)
                break;
            // Cells are written directly, so locks are not checked and no SSM_DATACHANGE is sent,
            // in contrast to SSClipboardPaste. Cells for which the text has no entry keep what
            // they hold.
            Cell& cell = rowAt(r).cells[static_cast<size_t>(c)];
            cell.text = format(SpreadModel::CellType(*this, c, r), rows[i][j]);
        }
    }
    // Empty text gives no rows, the end then lies before row1, and changed ignores the range.
    changed(row1, std::min(row2, row1 + static_cast<int>(rows.size()) - 1));
    return true;
}

std::string TSpread::SSClipOut(int col1, int row1, int col2, int row2) const
{
    // -1 in the first corner overrides the second one too, which suits the -1 pairs that
    // SSGetSelectBlock returns for whole rows or columns.
    if (col1 == -1) {
        col1 = 1;
        col2 = cols_;
    }
    if (row1 == -1) {
        row1 = 1;
        row2 = rowCount();
    }
    if (col2 == -1)
        col2 = cols_;
    if (row2 == -1)
        row2 = rowCount();
    std::string out;
    // The block is cut to the grid. Rows that are not held come out as empty cells; nothing is
    // requested from the parent for them.
    for (int r = std::max(row1, 1); r <= std::min(row2, rowCount()); ++r) {
        for (int c = std::max(col1, 1); c <= std::min(col2, cols_); ++c) {
            if (c > std::max(col1, 1))
                out += '\t';
            out += SSGetData(c, r);
        }
        out += "\r\n";
    }
    return out;
}

void TSpread::SSClearData()
{
    // Only the text goes. Kinds, colours, locks, borders, titles and row headers stay.
    for (auto& [r, row] : rows_)
        for (Cell& cell : row.cells)
            cell.text.clear();
    if (rowCount() > 0)
        changed(1, rowCount());
}

bool TSpread::SSClearDataRange(int col1, int row1, int col2, int row2)
{
    if (col1 == -1)
        col1 = 1;
    if (row1 == -1)
        row1 = 1;
    if (col2 == -1)
        col2 = cols_;
    if (row2 == -1)
        row2 = rowCount();
    // Walks the held rows instead of the range, so no rows are created just to be emptied. The
    // size test in the inner loop covers rows not yet filled up to the column count.
    for (auto& [r, row] : rows_) {
        if (r < row1 || r > row2)
            continue;
        for (int c = std::max(col1, 1); c <= std::min(col2, cols_) && c < static_cast<int>(row.cells.size()); ++c)
            row.cells[static_cast<size_t>(c)].text.clear();
    }
    changed(row1, row2);
    return true;
}

// The row count stays: the callers set the virtual maximum themselves around these calls.
bool TSpread::SSInsRow(int row)
{
    if (!validRow(row))
        return false;
    // Map keys cannot be changed in place, so the rows are moved into a new map: inserting at 3
    // turns row 3 into 4. In a grid of 10 rows the old row 10 would become 11 and is dropped, as
    // the count stays.
    std::map<int, Row> moved;
    for (auto& [r, data] : rows_) {
        if (r < row)
            moved.emplace(r, std::move(data));
        else if (r + 1 <= rowCount())
            moved.emplace(r + 1, std::move(data));
    }
    rows_ = std::move(moved);
    Row& fresh = rows_[row];
    fresh.cells.clear();
    // Marked as held so that FillView does not ask the parent for a row it may not know yet.
    // Cells, hidden state and height moved with their rows, and the view is realigned next.
    rowAt(row).loaded = true;
    syncRowStates();
    changed(row, rowCount());
    return true;
}

bool TSpread::SSDelRow(int row)
{
    if (!validRow(row))
        return false;
    // The deleted row matches neither branch and is left behind in the old map; the rows below it
    // move up by one.
    std::map<int, Row> moved;
    for (auto& [r, data] : rows_) {
        if (r < row)
            moved.emplace(r, std::move(data));
        else if (r > row)
            moved.emplace(r - 1, std::move(data));
    }
    rows_ = std::move(moved);
    rowAt(rowCount()).loaded = true; // the last row is empty now
    syncRowStates();
    changed(row, rowCount());
    return true;
}

// --- active cell, selection, clipboard ----------------------------------------------------------

bool TSpread::SSGetActiveCell(int* col, int* row) const
{
    if (col)
        *col = activeCol_;
    if (row)
        *row = activeRow_;
    return true;
}

bool TSpread::SSSetActiveCell(int col, int row)
{
    if (!validCol(col) || !validRow(row))
        return false;
    // Stored even without a window, so SSGetActiveCell answers correctly then too. With a view,
    // the currentChanged handler writes the same values again.
    activeCol_ = col;
    activeRow_ = row;
    if (QTableView* view = View()) {
        filling_ = true; // no selection notification for the program's own move
        view->setCurrentIndex(model_->index(row - 1, col - 1));
        filling_ = false;
    }
    return true;
}

bool TSpread::SSShowActiveCell(int)
{
    QTableView* view = View();
    if (!view || !validRow(activeRow_) || !validCol(activeCol_))
        return false;
    view->scrollTo(model_->index(activeRow_ - 1, activeCol_ - 1));
    // Scrolling may have brought in rows that are not held, so they are requested at once.
    FillView();
    return true;
}

bool TSpread::SSGetSelectBlock(int* col1, int* row1, int* col2, int* row2) const
{
    // Without a selection the active cell counts as a block of one cell.
    int c1 = activeCol_, r1 = activeRow_, c2 = activeCol_, r2 = activeRow_;
    QTableView* view = View();
    if (view && view->selectionModel() && !view->selectionModel()->selection().isEmpty()) {
        QItemSelectionRange range = view->selectionModel()->selection().first();
        c1 = range.left() + 1;
        c2 = range.right() + 1;
        r1 = range.top() + 1;
        r2 = range.bottom() + 1;
        // Whole rows are tested first, so when the entire grid is selected the columns become -1
        // and the rows keep their numbers. In a grid with one column a selected cell is not taken
        // for a whole row.
        if (c1 == 1 && c2 == cols_ && cols_ > 1)
            c1 = c2 = -1; // whole rows
        else if (r1 == 1 && r2 == rowCount() && rowCount() > 1)
            r1 = r2 = -1; // whole columns
    }
    if (col1)
        *col1 = c1;
    if (row1)
        *row1 = r1;
    if (col2)
        *col2 = c2;
    if (row2)
        *row2 = r2;
    return true;
}

bool TSpread::SSSetSelectBlock(int col1, int row1, int col2, int row2)
{
    if (col1 == -1) {
        col1 = 1;
        col2 = cols_;
    }
    if (row1 == -1) {
        row1 = 1;
        row2 = rowCount();
    }
    // -1 in the second corner alone: up to the last column or row.
    if (col2 == -1)
        col2 = cols_;
    if (row2 == -1)
        row2 = rowCount();
    if (!validCol(col1) || !validCol(col2) || !validRow(row1) || !validRow(row2))
        return false;
    QTableView* view = View();
    if (!view)
        return false;
    filling_ = true;
    // The range must run from top left to bottom right, so the corners are sorted; callers may
    // give them in any order.
    QItemSelection selection(model_->index(std::min(row1, row2) - 1, std::min(col1, col2) - 1),
                             model_->index(std::max(row1, row2) - 1, std::max(col1, col2) - 1));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    filling_ = false;
    return true;
}

bool TSpread::SSClipboardCopy()
{
    int c1, r1, c2, r2;
    SSGetSelectBlock(&c1, &r1, &c2, &r2);
    QApplication::clipboard()->setText(QString::fromStdString(SSClipOut(c1, r1, c2, r2)));
    return true;
}

bool TSpread::SSClipboardCut()
{
    // The block is read before anything is emptied, since the parent may move the selection while
    // it handles the edits, and the copy is taken while the text is still there.
    int c1, r1, c2, r2;
    SSGetSelectBlock(&c1, &r1, &c2, &r2);
    SSClipboardCopy();
    if (c1 == -1) {
        c1 = 1;
        c2 = cols_;
    }
    if (r1 == -1) {
        r1 = 1;
        r2 = rowCount();
    }
    // Locked cells and empty ones are skipped. The others go through userEdit, so the parent gets
    // an SSM_DATACHANGE for each cell that is emptied.
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c)
            if (!SSGetLock(c, r) && !SSGetData(c, r).empty())
                userEdit(c, r, "");
    return true;
}

bool TSpread::SSClipboardPaste()
{
    auto rows = splitClip(QApplication::clipboard()->text().toStdString());
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j) {
            // Each cell keeps its place relative to the active cell: one that falls outside the
            // grid or on a locked cell is left out, and the others do not shift to fill the gap.
            int r = activeRow_ + static_cast<int>(i), c = activeCol_ + static_cast<int>(j);
            if (validRow(r) && validCol(c) && !SSGetLock(c, r))
                userEdit(c, r, rows[i][j]);
        }
    return true;
}

// --- edits from the user ------------------------------------------------------------------------

void TSpread::editStarting(int col, int row)
{
    // The record stands on this function's stack, so the parent may use the pointer only while it
    // handles the message. The same holds for the other records sent from here.
    SS_CELLCOORD cell{col, row};
    uiframe::SendMessage(GetParent(), SSM_EDITMODEON, static_cast<uintptr_t>(GetId()),
                         reinterpret_cast<intptr_t>(&cell));
}

void TSpread::userEdit(int col, int row, const std::string& text)
{
    Cell* cell = cellAt(col, row);
    if (!cell)
        return;
    SS_CELLTYPE type = SSGetCellType(col, row);
    bool accepted = true;
    // Empty text is let through for numbers, which is how the user clears such a cell. The limits
    // are tested before rounding: with a maximum of 10, an integer cell refuses 10.4.
    if ((type.type == SS_TYPE_FLOAT || type.type == SS_TYPE_INTEGER) && !text.empty()) {
        // A typed number must be a number within the cell's limits; anything else keeps the old text.
        double value;
        if (!parseNumber(text, value))
            accepted = false;
        else if (type.type == SS_TYPE_FLOAT)
            accepted = value >= type.floatMin && value <= type.floatMax;
        else
            accepted = value >= type.intMin && value <= type.intMax;
    }
    std::string formatted = accepted ? format(type, text) : cell->text;
    // The comparison is made after formatting, so typing 5 over "5.00" in a cell with two decimals
    // counts as no change.
    bool changedText = formatted != cell->text;
    // The text is stored before the message goes out, so a parent that reads the cell in its
    // handler sees the new value. The message is sent for a refused entry too, with changeMade 0.
    cell->text = formatted;
    changed(row, row);
    SS_DATACHANGE change{col, row, changedText ? 1 : 0};
    uiframe::SendMessage(GetParent(), SSM_DATACHANGE, static_cast<uintptr_t>(GetId()),
                         reinterpret_cast<intptr_t>(&change));
}

} // namespace spread

namespace spread {

// --- read-only tables: modes, hidden rows, heights, borders, fonts -------------------------------

namespace {
// Pixels of a row height given in points, on the screen's 96 dots an inch.
int PointsToPixels(double points)
{
    // 12 points make 16 pixels. At least 1 is returned, so a height of 0 still leaves a line;
    // hiding a row is the task of SSShowRow.
    return std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0)));
}
} // namespace

void TSpread::SSSetOperationMode(int mode)
{
    // Kept for CreateWidget in case there is no view yet. The trigger list for the normal grid is
    // written out there as well, and the two must stay alike.
    opMode_ = mode;
    if (QTableView* view = View())
        view->setEditTriggers(mode == SS_OPMODE_READONLY
                                  ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
}

void TSpread::SSSetRowHeaderDisplay(int16_t display)
{
    rowHeaders_shown_ = display != 0;
    applyWidths();
}

void TSpread::SSSetUserResize(int16_t mode)
{
    userResize_ = mode != 0;
    if (QTableView* view = View()) {
        // Only the columns follow the setting; the rows are fixed either way.
        view->horizontalHeader()->setSectionResizeMode(userResize_ ? QHeaderView::Interactive : QHeaderView::Fixed);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
}

void TSpread::SSSetSelBlockOptions(int16_t options)
{
    selBlockOptions_ = options;
    if (QTableView* view = View())
        view->setSelectionBehavior((options & SS_SELBLOCK_ROWS) ? QAbstractItemView::SelectRows
                                                                 : QAbstractItemView::SelectItems);
}

void TSpread::SSSetFreeze(int cols, int rows)
{
    freezeCols_ = cols;
    freezeRows_ = rows;
}

void TSpread::SSGetFreeze(int* cols, int* rows) const
{
    if (cols)
        *cols = freezeCols_;
    if (rows)
        *rows = freezeRows_;
}

bool TSpread::SSShowRow(int row, bool show)
{
    if (!validRow(row))
        return false;
    // rowAt creates the row if it is not held, so a row can be hidden before its data arrives:
    // loaded stays false and FillView still requests it, with the hidden mark kept.
    Row& r = rowAt(row);
    if (r.hidden == !show)
        return true;
    r.hidden = !show;
    syncRowStates();
    return true;
}

bool TSpread::IsRowHidden(int row) const
{
    auto it = rows_.find(row);
    return it != rows_.end() && it->second.hidden;
}

bool TSpread::SSShowCell(int col, int row, int16_t)
{
    QTableView* view = View();
    if (!view || !validRow(row) || !validCol(col))
        return false;
    // PositionAtTop settles the row; the column needs the scroll-bar step that follows. FillView
    // comes last, when the view has its final position.
    view->scrollTo(model_->index(row - 1, col - 1), QAbstractItemView::PositionAtTop);
    view->horizontalScrollBar()->setValue(view->horizontalHeader()->sectionPosition(col - 1));
    FillView();
    return true;
}

bool TSpread::SSSetRowHeight(int row, double height)
{
    if (!validRow(row))
        return false;
    // Any negative height means the default, as syncRowStates treats heights from 0 up as the
    // row's own.
    rowAt(row).height = height;
    syncRowStates();
    return true;
}

double TSpread::SSGetRowHeight(int row) const
{
    auto it = rows_.find(row);
    return it != rows_.end() ? it->second.height : -1;
}

void TSpread::syncRowStates()
{
    QTableView* view = View();
    if (!view)
        return;
    std::map<int, int> wanted; // bit 1 hidden, bit 2 own height
    // Collects the rows that differ from the default: a hidden row with its own height gets 3. The
    // map is in row order, so the loop can stop at the first row past the end.
    for (const auto& [r, row] : rows_) {
        if (r > rowCount())
            break;
        int state = (row.hidden ? 1 : 0) | (row.height >= 0 ? 2 : 0);
        if (state != 0)
            wanted[r] = state;
    }
    QHeaderView* header = view->verticalHeader();
    const int standard = header->defaultSectionSize();
    // First undoes what the view still shows for rows that are no longer special, using the states
    // noted last time. Rows past the count are skipped, since the view does not have them any
    // more. Touching just these rows keeps the work small in a large virtual grid.
    for (const auto& [r, state] : viewRowStates_) {
        if (r > rowCount() || wanted.count(r))
            continue;
        if (state & 1)
            view->setRowHidden(r - 1, false);
        if (state & 2)
            header->resizeSection(r - 1, standard);
    }
    for (const auto& [r, state] : wanted) {
        view->setRowHidden(r - 1, (state & 1) != 0);
        // A row that is hidden but has no height of its own gets the standard size, which also
        // removes a height it had before.
        header->resizeSection(r - 1, (state & 2) ? PointsToPixels(rows_.at(r).height) : standard);
    }
    // Noted for the next call to compare with. SSVSetMax clears this map by hand because its model
    // reset already undid the states in the view.
    viewRowStates_ = std::move(wanted);
}

bool TSpread::SSSetBorder(int col, int row, int type, int style, COLORREF color)
{
    return SSSetBorderRange(col, row, col, row, type, style, color);
}

bool TSpread::SSSetBorderRange(int col1, int row1, int col2, int row2, int type, int style, COLORREF color)
{
    if (col1 == -1) {
        col1 = 1;
        col2 = cols_;
    }
    // With -1 the call repeats itself for each held row. No column default is kept for borders, so
    // rows that enter the buffer later have none.
    if (row1 == -1 || row2 == -1) {
        for (auto& [r, row] : rows_)
            if (r <= rowCount())
                SSSetBorderRange(col1, r, col2, r, type, style, color);
        return true;
    }
    if (!validCol(col1) || !validCol(col2) || !validRow(row1) || !validRow(row2))
        return false;
    for (int r = std::min(row1, row2); r <= std::max(row1, row2); ++r)
        for (int c = std::min(col1, col2); c <= std::max(col1, col2); ++c) {
            Cell& cell = rowAt(r).cells[static_cast<size_t>(c)];
            // The edge bits replace the earlier ones and are not added to them: for a left and a
            // top edge pass both bits in one call, 1 | 4 = 5.
            cell.border = type;
            cell.borderStyle = style;
            cell.borderColor = color;
        }
    changed(std::min(row1, row2), std::max(row1, row2));
    return true;
}

bool TSpread::SSGetBorder(int col, int row, int* type, int* style, COLORREF* color) const
{
    if (!validCol(col) || !validRow(row))
        return false;
    const Cell* cell = cellAt(col, row);
    if (type)
        *type = cell ? cell->border : 0;
    if (style)
        *style = cell ? cell->borderStyle : 0;
    if (color)
        *color = cell ? cell->borderColor : 0xffffffffu;
    return true;
}

SS_FONT TSpread::SSGetFont(int col, int row) const
{
    SS_FONT font;
    // For a whole row the weight of column 1 stands for all its cells, which matches after
    // SSSetFont with -1 but not if single cells were changed since.
    if (col == -1)
        col = 1;
    if (const Cell* cell = validCol(col) && validRow(row) ? cellAt(col, row) : nullptr)
        font.weight = cell->weight;
    return font;
}

bool TSpread::SSSetFont(int col, int row, const SS_FONT& font, bool)
{
    if (!validRow(row))
        return false;
    int first = col == -1 ? 1 : col, last = col == -1 ? cols_ : col;
    if (!validCol(first) || !validCol(last))
        return false;
    // The weight is kept in the cells, so it goes when the row leaves the buffer and has to be set
    // again when the row is served anew.
    for (int c = first; c <= last; ++c)
        rowAt(row).cells[static_cast<size_t>(c)].weight = font.weight;
    changed(row, row);
    return true;
}

void TSpread::SSDeSelectBlock()
{
    if (QTableView* view = View()) {
        // Keeps the selectionChanged handler from sending SSN_SELECT for a change made by the
        // program.
        filling_ = true;
        view->selectionModel()->clearSelection();
        filling_ = false;
    }
}

} // namespace spread
