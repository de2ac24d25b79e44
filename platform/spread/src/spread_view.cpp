// The model, view and delegate of TSpread: the table shows the buffered rows, asks for the rows
// that come into view, opens the editor of a cell's kind and hands committed edits to the grid.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTextLayout>
#include <QTimer>

#include <optional>

#include "spread_p.h"

namespace spread {

// Weight has just two outcomes here: 700 and up is bold, anything less is normal, so 600 shows as
// normal.
QFont CellFont(QFont font, int weight)
{
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    return font;
}

// Shared by data() and PaintPlain, so a number sits at the right whether the style or PaintPlain
// draws the cell.
Qt::Alignment CellAlignment(const SS_CELLTYPE& type)
{
    if (type.type == SS_TYPE_FLOAT || type.type == SS_TYPE_INTEGER)
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// A table has no child rows, so a valid parent must answer 0; columnCount follows the same rule.
int SpreadModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_.rowCount();
}

int SpreadModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_.cols_;
}

// Answers the view from the buffered cells. Model indexes count from 0 and the grid from 1, so
// index (0, 0) is cell (1, 1); row 0 and column 0 of the grid are titles, read by headerData.
QVariant SpreadModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    int col = index.column() + 1, row = index.row() + 1;
    const TSpread::Cell* held = grid_.cellAt(col, row);
    std::optional<TSpread::Cell> fallback;
    // A cell the grid does not hold shows its column's default cell. The optional keeps that copy
    // alive for as long as the reference below is used.
    if (held == nullptr)
        fallback = grid_.defaultCell(col);
    const TSpread::Cell& cell = held ? *held : *fallback;
    const SS_CELLTYPE& type = CellType(grid_, col, row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The caption of a check box or button belongs to its cell type. The cell's own text is
        // not shown; for a check box it holds the state.
        if (type.type == SS_TYPE_CHECKBOX || type.type == SS_TYPE_BUTTON)
            return QString::fromStdString(type.text);
        return QString::fromStdString(cell.text);
    case Qt::CheckStateRole:
        // Only the text "1" counts as checked, so an empty cell is unchecked. Other kinds answer
        // with an invalid value, which keeps the view from drawing a box in them.
        if (type.type == SS_TYPE_CHECKBOX)
            return cell.text == "1" ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        return ToQColor(cell.back);
    case Qt::ForegroundRole:
        // A button's caption has the colour of its colour record, when it has one.
        if (type.type == SS_TYPE_BUTTON && type.hasButtonColor && type.buttonColor.text != SS_COLOR_DEFAULT)
            return ToQColor(type.buttonColor.text);
        return ToQColor(cell.fore);
    case Qt::FontRole:
        // At weight 400 no font is given and the view's own applies. Other weights go through
        // CellFont, so 500 still comes out as normal.
        if (cell.weight != 400)
            return CellFont(grid_.View() ? grid_.View()->font() : QFont(), cell.weight);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(CellAlignment(type));
    default:
        return {};
    }
}

// Column titles are read from row SS_HEADER and row titles from column 0, with the section moved
// from a count from 0 to one from 1.
QVariant SpreadModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return QString::fromStdString(grid_.SSGetData(section + 1, SS_HEADER));
    return QString::fromStdString(grid_.SSGetData(0, section + 1));
}

Qt::ItemFlags SpreadModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    int col = index.column() + 1, row = index.row() + 1;
    int kind = grid_.SSGetCellType(col, row).type;
    bool editable = kind == SS_TYPE_EDIT || kind == SS_TYPE_FLOAT || kind == SS_TYPE_INTEGER || kind == SS_TYPE_COMBOBOX;
    // A row that is not buffered shows only default cells, so it must not open an editor before
    // its data is there. Check boxes and buttons are not editable either; mousePressEvent handles
    // them.
    if (editable && grid_.opMode_ != SS_OPMODE_READONLY && !grid_.SSGetLock(col, row) && grid_.IsRowBuffered(row))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SpreadModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    grid_.userEdit(index.column() + 1, index.row() + 1, value.toString().toStdString());
    return true;
}

// Takes model rows counted from 0, both ends included. An empty range or a grid without columns is
// dropped, as there would be no valid last index to report.
void SpreadModel::RowsChanged(int first, int last)
{
    if (last < first || columnCount() == 0)
        return;
    // Only the cells: a row's header text changes alone (SSSetData of column 0), and telling the
    // header makes the view lay itself out and paint everything once more.
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

SpreadView::SpreadView(TSpread& grid, QWidget* parent) : QTableView(parent), grid_(grid)
{
    setAlternatingRowColors(false);
    setWordWrap(false);
}

void SpreadView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // Rows in view that are not held yet are asked for after this paint, never inside it: the
    // parent's answer may change the grid or open a message box.
    if (!grid_.virtual_ || grid_.filling_ || grid_.rowCount() == 0)
        return;
    // rowAt answers -1 where there is no row. At the top that becomes row 0; at the bottom it
    // means the rows end above the lower edge, so the last row is taken.
    int top = std::max(rowAt(0), 0);
    int bottom = rowAt(viewport()->height() - 1);
    if (bottom < 0)
        bottom = grid_.rowCount() - 1;
    for (int r = top; r <= bottom; ++r)
        if (!grid_.IsRowBuffered(r + 1)) {
            // One missing row is enough, since FillView deals with the whole view, so the loop
            // stops after one call is queued. Passing the view as context drops the call if the
            // view is destroyed first.
            QTimer::singleShot(0, this, [this] { grid_.FillView(); });
            break;
        }
}

// Only vertical scrolling brings new rows into view. The base call comes first so that FillView
// finds the view at its new position.
void SpreadView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0)
        grid_.FillView();
}

void SpreadView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // A taller view may show rows not yet held. The request waits until the resize event has been
    // dealt with.
    QTimer::singleShot(0, this, [this] { grid_.FillView(); });
}

// Check boxes and buttons act on the press, not on the release. A locked one, or a press with
// another button, gets just the table's usual handling.
void SpreadView::mousePressEvent(QMouseEvent* event)
{
    QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        int col = index.column() + 1, row = index.row() + 1;
        int kind = grid_.SSGetCellType(col, row).type;
        if ((kind == SS_TYPE_CHECKBOX || kind == SS_TYPE_BUTTON) && !grid_.SSGetLock(col, row)) {
            // The table's own handling runs first, so current cell and selection are up to date
            // before the parent is notified.
            QTableView::mousePressEvent(event);
            if (kind == SS_TYPE_CHECKBOX) {
                // "1" turns to "0" and any other text, also an empty one, to "1". The new value is
                // handed to the grid before SSN_CHECKBOX goes out.
                grid_.userEdit(col, row, grid_.SSGetData(col, row) == "1" ? "0" : "1");
                grid_.Notify(SSN_CHECKBOX);
            } else {
                grid_.Notify(SSN_BUTTON);
            }
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

QWidget* SpreadDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    int col = index.column() + 1, row = index.row() + 1;
    SS_CELLTYPE type = grid_.SSGetCellType(col, row);
    // The type above is a copy, so the editor is built for the kind read there, whatever this call
    // changes in the grid.
    grid_.editStarting(col, row);
    if (type.type == SS_TYPE_COMBOBOX) {
        auto* box = new QComboBox(parent);
        for (const std::string& item : type.items)
            box->addItem(QString::fromStdString(item));
        return box;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    // Every part of the patterns is optional, so "-1,234.5" passes but so do an empty text and a
    // lone sign, and the place of the commas is not checked. The editor owns its validator. A
    // maximum length applies only to kinds other than numbers, and only when above 0.
    if (type.type == SS_TYPE_FLOAT)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9,]*\\.?[0-9]*"), edit));
    else if (type.type == SS_TYPE_INTEGER)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9,]*"), edit));
    else if (type.maxLength > 0)
        edit->setMaxLength(type.maxLength);
    return edit;
}

void SpreadDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QString text = QString::fromStdString(grid_.SSGetData(index.column() + 1, index.row() + 1));
    // findText answers -1 for a text that is not in the list, and the box then opens with no item
    // chosen.
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(box->findText(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(text);
}

// Commits straight to userEdit and does not pass through the model's setData. The two editor
// classes tested are the ones createEditor makes.
void SpreadDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    std::string text;
    if (auto* box = qobject_cast<QComboBox*>(editor))
        text = box->currentText().toStdString();
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        text = edit->text().toStdString();
    grid_.userEdit(index.column() + 1, index.row() + 1, text);
}

// Decides who draws a cell's text. Where this is true, initStyleOption and PaintPlain leave the
// text out and PaintOverflow draws it; all three must ask the same question, or text would be
// drawn twice or not at all.
bool SpreadDelegate::Overflows(int col, int row) const
{
    if (!grid_.SSGetBool(SSB_ALLOWCELLOVERFLOW))
        return false;
    int kind = grid_.SSGetCellType(col, row).type;
    return kind != SS_TYPE_FLOAT && kind != SS_TYPE_INTEGER && kind != SS_TYPE_CHECKBOX && kind != SS_TYPE_BUTTON;
}

void SpreadDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Text that may run on is drawn by PaintOverflow, the same way in its own and in the next cells.
    if (Overflows(index.column() + 1, index.row() + 1))
        option->text.clear();
}

void SpreadDelegate::PaintOverflow(QPainter* painter, const QStyleOptionViewItem& option, int col, int row) const
{
    // A left-aligned text draws from its own cell on; an empty cell shows the part of the nearest
    // filled cell's text to its left that runs on into it.
    if (!grid_.SSGetBool(SSB_ALLOWCELLOVERFLOW))
        return;
    QTableView* view = grid_.View();
    if (view == nullptr)
        return;
    int source = col;
    const TSpread::Cell* from = nullptr;
    // Stops at the nearest filled cell. A number there therefore blocks any text further left,
    // because Overflows is asked about that cell alone.
    for (; source >= 1; --source) {
        from = grid_.cellAt(source, row);
        if (from != nullptr && !from->text.empty())
            break;
    }
    if (source < 1 || !Overflows(source, row))
        return;
    // The distance between the left edges of the two cells. With columns 80 pixels wide, text of
    // column 2 seen from column 4 starts 160 pixels left of this cell, and the clip leaves just
    // the part that falls inside it.
    const int offset = view->columnViewportPosition(col - 1) - view->columnViewportPosition(source - 1);
    const QFont font = from->weight != 400 ? CellFont(view->font(), from->weight) : option.font;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(font);
    painter->setPen(ToQColor(from->fore));
    // The same margin as in PaintPlain, so both kinds of text begin at the same inset.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The great width keeps the text from being cut by its own rectangle; the clip set above is
    // the real limit.
    QRect text(option.rect.left() - offset + margin, option.rect.top(), 100000, option.rect.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(from->text));
    painter->restore();
}

void SpreadDelegate::PaintBorders(QPainter* painter, const QRect& rect, int col, int row) const
{
    int type = 0, style = 0;
    COLORREF color = 0;
    if (!grid_.SSGetBorder(col, row, &type, &style, &color) || type == 0)
        return;
    painter->save();
    // The value 0xffffffff is drawn as black instead of being converted to a colour.
    painter->setPen(QPen(color == 0xffffffffu ? QColor(Qt::black) : ToQColor(color), 1));
    // Keeps the right and bottom lines inside the cell: for a cell 80 pixels wide starting at 0,
    // right() is 79 and the line goes to 78.
    const QRect r = rect.adjusted(0, 0, -1, -1);
    if (type & SS_BORDERTYPE_LEFT)
        painter->drawLine(r.topLeft(), r.bottomLeft());
    if (type & SS_BORDERTYPE_RIGHT)
        painter->drawLine(r.topRight(), r.bottomRight());
    if (type & SS_BORDERTYPE_TOP)
        painter->drawLine(r.topLeft(), r.topRight());
    if (type & SS_BORDERTYPE_BOTTOM)
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

// Quick drawing of a simple cell without the style. False means nothing has been painted and the
// caller must let the style draw the cell, so every check has to come before the first painting
// call.
bool SpreadDelegate::PaintPlain(QPainter* painter, const QStyleOptionViewItem& option, int col, int row,
                                const SS_CELLTYPE& type) const
{
    // Check boxes, the focus frame and the editor's frame are the style's own drawing; so is every
    // style but the one whose item drawing this repeats.
    constexpr QStyle::State own = QStyle::State_HasFocus | QStyle::State_Editing;
    if (type.type == SS_TYPE_CHECKBOX || (option.state & own) || !option.showDecorationSelected)
        return false;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (style->name().compare(u"fusion", Qt::CaseInsensitive) != 0)
        return false;
    const TSpread::Cell* held = grid_.cellAt(col, row);
    std::optional<TSpread::Cell> fallback;
    if (held == nullptr)
        fallback = grid_.defaultCell(col);
    const TSpread::Cell& cell = held ? *held : *fallback;

    // Text that runs on is drawn by PaintOverflow; the rest within the cell, as the style lays it out:
    // one line inside the focus margins, aligned in the row's height. Text that would not fit or
    // would break into lines goes to the style.
    QTextLayout* layout = nullptr;
    QRect textRect;
    int top = 0;
    // For an empty cell, or text left to PaintOverflow, the layout stays null and only the
    // background is filled.
    if (!cell.text.empty() && !Overflows(col, row)) {
        const QString text = QString::fromStdString(cell.text);
        for (QChar c : text)
            if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                return false;
        const QFont font = cell.weight != 400 ? CellFont(option.font, cell.weight) : option.font;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        textRect = option.rect.adjusted(margin, 0, -margin, 0);
        const Qt::Alignment alignment = CellAlignment(type);
        layout = LaidOut(text, font, alignment, option.direction, textRect.width());
        if (layout == nullptr)
            return false;
        const QTextLine line = layout->lineAt(0);
        // Gives the vertical place of the line: a layout 16 high in a cell 20 high starts 2 below
        // the cell's top.
        const QRect box = QStyle::alignedRect(Qt::LayoutDirectionAuto, alignment,
                                              layout->boundingRect().size().toSize(), textRect);
        if (line.naturalTextWidth() > textRect.width() || box.top() + line.height() <= textRect.top())
            return false;
        top = box.top();
    }

    painter->save();
    painter->setClipRect(option.rect);
    painter->setBrushOrigin(option.rect.topLeft());
    painter->fillRect(option.rect, ToQColor(cell.back));
    if (layout != nullptr) {
        painter->setPen(ToQColor(cell.fore));
        // The layout was made for the full text width and already holds the alignment, so
        // right-aligned numbers are drawn from the left edge too. The pointer belongs to the
        // cache; nothing may be inserted there between LaidOut and this call.
        layout->draw(painter, QPointF(textRect.x(), top));
    }
    painter->restore();
    return true;
}

// Returns a layout kept in layouts_, or null when the text takes more than one line. The caller
// must not delete the result.
QTextLayout* SpreadDelegate::LaidOut(const QString& text, const QFont& font, Qt::Alignment alignment,
                                     Qt::LayoutDirection direction, int width) const
{
    // The key holds whatever shapes the layout, so a column of another width gets its own entry.
    // Colour is left out because the pen is set at drawing time.
    LayoutKey key{text, font.key(), static_cast<int>(alignment), static_cast<int>(direction), width};
    if (QTextLayout* known = layouts_.object(key))
        return known;
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption textOption;
    // Breaks lines only where the text itself does. Text that is too wide stays one line, and
    // PaintPlain finds it by its natural width.
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(direction);
    textOption.setAlignment(QStyle::visualAlignment(direction, alignment));
    layout->setTextOption(textOption);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    bool oneLine = line.isValid();
    if (oneLine) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        // A second line that cannot be created shows that the first took the whole text.
        oneLine = !layout->createLine().isValid();
    }
    layout->endLayout();
    // A null result is not remembered, so such a text is laid out again at the next paint.
    if (!oneLine)
        return nullptr;
    QTextLayout* kept = layout.release();
    layouts_.insert(key, kept);
    return kept;
}

// Paints in layers: background and contained text, selection frame, run-on text, then borders on
// top. Each cell draws its own share of run-on text after its own background, so a neighbour's
// background cannot cover it.
void SpreadDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    int col = index.column() + 1, row = index.row() + 1;
    const SS_CELLTYPE& type = SpreadModel::CellType(grid_, col, row);
    if (type.type != SS_TYPE_BUTTON) {
        // The cell's own colours, also while it is selected (the selection shows as a frame).
        if (!PaintPlain(painter, option, col, row, type)) {
            // Works on a copy without the selected state, or the style would put its highlight in
            // place of the cell's colours.
            QStyleOptionViewItem opt(option);
            opt.state &= ~QStyle::State_Selected;
            QStyledItemDelegate::paint(painter, opt, index);
        }
        if (option.state & QStyle::State_Selected) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
            painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
            painter->restore();
        }
        PaintOverflow(painter, option, col, row);
        PaintBorders(painter, option.rect, col, row);
        return;
    }
    // Buttons get neither selection frame, run-on text nor borders.
    PaintButton(painter, option, col, row, type);
}

void SpreadDelegate::PaintButton(QPainter* painter, const QStyleOptionViewItem& option, int col, int row,
                                 const SS_CELLTYPE& type) const
{
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(1, 1, -1, -1);
    button.palette = option.palette;
    button.text = QString::fromStdString(type.text);
    // The look does not follow the mouse: a button is drawn raised also while it is pressed.
    button.state = QStyle::State_Raised;
    if (!grid_.SSGetLock(col, row))
        button.state |= QStyle::State_Enabled;
    // Each colour is taken over singly; one left at SS_COLOR_DEFAULT keeps the palette's own.
    if (type.hasButtonColor) {
        // The record's colours in every colour group, so that a locked button keeps them too.
        if (type.buttonColor.text != SS_COLOR_DEFAULT)
            button.palette.setColor(QPalette::ButtonText, ToQColor(type.buttonColor.text));
        if (type.buttonColor.face != SS_COLOR_DEFAULT)
            button.palette.setColor(QPalette::Button, ToQColor(type.buttonColor.face));
        if (type.buttonColor.shadow != SS_COLOR_DEFAULT)
            button.palette.setColor(QPalette::Shadow, ToQColor(type.buttonColor.shadow));
        if (type.buttonColor.highlight != SS_COLOR_DEFAULT)
            button.palette.setColor(QPalette::Light, ToQColor(type.buttonColor.highlight));
    }
    QWidget* widget = grid_.View();
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

} // namespace spread
