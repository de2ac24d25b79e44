#pragma once
// The model, view and item delegate behind TSpread. The model answers from the grid's buffered rows
// only; a row that is not held shows empty until the grid has asked its parent for it.
#include <QAbstractTableModel>
#include <QCache>
#include <QHashFunctions>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>

#include "spread/spread.h"

namespace spread {

QColor ToQColor(COLORREF color);
// The font of a cell of the given weight (400 normal, 700 bold) in the grid's font.
QFont CellFont(QFont font, int weight);
// Numbers to the right, everything else to the left; centred in the row's height.
Qt::Alignment CellAlignment(const SS_CELLTYPE& type);

class SpreadModel : public QAbstractTableModel {
public:
    explicit SpreadModel(TSpread& grid) : grid_(grid) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The kind of a cell as SSGetCellType gives it, without a copy; valid until the cell or its
    // column changes kind.
    static const SS_CELLTYPE& CellType(const TSpread& grid, int col, int row);

    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void RowsChanged(int first, int last); // 0-based
    void HeadersChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

private:
    TSpread& grid_;
};

class SpreadView : public QTableView {
public:
    SpreadView(TSpread& grid, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TSpread& grid_;
};

class SpreadDelegate : public QStyledItemDelegate {
public:
    SpreadDelegate(TSpread& grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // Whether the text of the cell runs on into empty cells (the option is on, a text cell).
    bool Overflows(int col, int row) const;
    // The cell's share of a text that runs on: its own, or that of the filled cell to its left.
    void PaintOverflow(QPainter* painter, const QStyleOptionViewItem& option, int col, int row) const;
    // The cell's edges as its border type gives them.
    void PaintBorders(QPainter* painter, const QRect& rect, int col, int row) const;

private:
    // Paints the background and text of a text or number cell as the style would, without the
    // style's per-cell work; false (nothing painted) when the cell needs the style.
    bool PaintPlain(QPainter* painter, const QStyleOptionViewItem& option, int col, int row,
                    const SS_CELLTYPE& type) const;
    void PaintButton(QPainter* painter, const QStyleOptionViewItem& option, int col, int row,
                     const SS_CELLTYPE& type) const;
    // The text laid out as one line of the given width, kept for the next paint of the same text;
    // null when it breaks into more than one line.
    QTextLayout* LaidOut(const QString& text, const QFont& font, Qt::Alignment alignment,
                         Qt::LayoutDirection direction, int width) const;

    struct LayoutKey {
        QString text;
        QString font;
        int alignment, direction, width;
        bool operator==(const LayoutKey&) const = default;
        friend size_t qHash(const LayoutKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.font, key.alignment, key.direction, key.width);
        }
    };

    TSpread& grid_;
    // Layouts of the texts painted lately: a page of cells and the pages around it.
    mutable QCache<LayoutKey, QTextLayout> layouts_{4096};
};

} // namespace spread
