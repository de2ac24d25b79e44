// Test hooks of the grid.
#include "spread/testing.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>

#include "spread_p.h"

namespace spread::testing {

namespace {

// Turns a grid cell counted from 1 into a model index counted from 0. Without a view, or outside
// the table, the index is invalid.
QModelIndex indexOf(TSpread& grid, int col, int row)
{
    QTableView* view = grid.View();
    return view ? view->model()->index(row - 1, col - 1) : QModelIndex();
}

// sendEvent delivers at once and straight to the target, so the widget has handled both events on
// return and needs no focus.
void sendKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

void mouseAt(TSpread& grid, int col, int row, Qt::KeyboardModifiers modifiers)
{
    QTableView* view = grid.View();
    QModelIndex index = indexOf(grid, col, row);
    if (!view || !index.isValid())
        return;
    view->scrollTo(index);
    // Scroll, fill, then measure: the cell must be in view for its rectangle to be a place one can
    // click, and its row should be asked for before the press arrives.
    grid.FillView();
    QPointF point = view->visualRect(index).center();
    QWidget* viewport = view->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(viewport, &press);
    // A release names the left button as its cause but no button as still held.
    QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &release);
}

} // namespace

void ScrollToRow(TSpread& grid, int row)
{
    QTableView* view = grid.View();
    QModelIndex index = indexOf(grid, 1, row);
    if (!view || !index.isValid())
        return;
    view->scrollTo(index, QAbstractItemView::PositionAtTop);
    grid.FillView();
}

// Edits as a user would, through key events. False means no editor could be opened; true does not
// tell whether the grid accepted the text.
bool TypeIntoCell(TSpread& grid, int col, int row, const std::string& text)
{
    QTableView* view = grid.View();
    QModelIndex index = indexOf(grid, col, row);
    if (!view || !index.isValid())
        return false;
    view->scrollTo(index);
    grid.FillView();
    // Editable also requires a buffered row, hence the FillView above.
    if (!(index.flags() & Qt::ItemIsEditable))
        return false;
    view->setCurrentIndex(index);
    view->edit(index);
    QWidget* editor = view->indexWidget(index);
    // If the view names no editor for the index, a visible line edit or combo box in the viewport
    // is taken.
    if (!editor) {
        for (QWidget* child : view->viewport()->findChildren<QWidget*>())
            if ((qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child)) && child->isVisible())
                editor = child;
    }
    if (!editor)
        return false;
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        box->setCurrentIndex(box->findText(QString::fromStdString(text)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->selectAll();
        sendKey(edit, Qt::Key_Delete, {});
        // Typed character by character, so the editor's validator and maximum length apply.
        for (QChar c : QString::fromStdString(text))
            sendKey(edit, 0, QString(c));
    }
    sendKey(editor, Qt::Key_Return, QStringLiteral("\r"));
    // The delegate queues the commit on Return, so events must run before the text reaches the
    // grid.
    QApplication::processEvents();
    return true;
}

// Has the effects of a real click, so an unlocked check box changes its state.
void ClickCell(TSpread& grid, int col, int row)
{
    mouseAt(grid, col, row, Qt::NoModifier);
}

void SelectBlock(TSpread& grid, int col1, int row1, int col2, int row2)
{
    mouseAt(grid, col1, row1, Qt::NoModifier);
    mouseAt(grid, col2, row2, Qt::ShiftModifier);
}

// Only check boxes give a valid check state and answer "1" or "0"; a button answers with its
// caption.
std::string CellText(TSpread& grid, int col, int row)
{
    QModelIndex index = indexOf(grid, col, row);
    if (!index.isValid())
        return {};
    QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? "1" : "0";
    return index.data(Qt::DisplayRole).toString().toStdString();
}

namespace {
// Red goes in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF. An invalid index ends up
// as 0, the same as black.
COLORREF colorOf(const QVariant& value)
{
    QColor c = value.value<QColor>();
    return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
}
} // namespace

COLORREF CellTextColor(TSpread& grid, int col, int row)
{
    return colorOf(indexOf(grid, col, row).data(Qt::ForegroundRole));
}

COLORREF CellBackColor(TSpread& grid, int col, int row)
{
    return colorOf(indexOf(grid, col, row).data(Qt::BackgroundRole));
}

} // namespace spread::testing
