// The cell utilities on a real grid offscreen: each function's effect on locks, colours, cell
// kinds, the active cell and selection and the rows, read back from the grid; a picture of marked
// cells and enabled and disabled button cells.
#include <ui/spreadutl.h>

#include <spread/spread.h>
#include <spread/testing.h>

#include <uiframe/core.h>

#include <QColor>
#include <QTableView>

#include <functional>
#include <string>
#include <vector>

#include "barstest.h"

namespace {

namespace st = spread::testing;
using spread::COLORREF;
using spread::TSpread;
using uiframe::TColor;

// Runs each cell utility on an offscreen grid and reads the outcome back through the grid's
// getters, the testing helpers and, in the last test, the pixels of a picture. The table test
// pairs a name with a check that takes a window; a new GridWindow is built for each entry, so a
// mark or lock left by one check cannot reach the next. Utilities that address one cell take the
// row before the column, while the grid's calls and the window's helpers take the column first: a
// mark at (2, 3) is read back as cell "3.2".
constexpr int kColumns = 3;
constexpr int kRows = 4;

// A window with a grid of 3 columns and 4 rows, black text on white; cell (c, r) reads "c.r".
class GridWindow : public uiframe::TWindow {
public:
    // Sizes, texts and colours are set first, then the window is created, shown and pumped, so a
    // check starts on a finished grid. A column count of 0 is allowed: the inner fill loop then
    // runs no times and the grid has rows without cells.
    explicit GridWindow(int columns = kColumns) : TWindow(nullptr, "cells") {
        Attr.W = 380;
        Attr.H = 150;
        Attr.visible = false;
        grid = new TSpread(this, 1400);
        grid->Attr.W = Attr.W;
        grid->Attr.H = Attr.H;
        grid->SSSetMaxCols(columns);
        grid->SSSetMaxRows(kRows);
        // Column -1 and row -1 stand for the whole grid. Fore relies on the white background set
        // here, and the checks on the black text.
        grid->SSSetColor(-1, -1, TColor::White, TColor::Black);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= columns; ++c)
                grid->SSSetData(c, r, std::to_string(c) + "." + std::to_string(r));
        Create();
        GetWidget()->show();
        uiframe::testing::Pump();
    }

    // Returns the text colour and checks the background on the way, so a utility that also changed
    // the background fails wherever the cell is read. Both values start at 0, which is what a
    // failed read leaves to compare.
    COLORREF Fore(int column, int row) const {
        COLORREF back = 0, fore = 0;
        EXPECT_TRUE(grid->SSGetColor(column, row, &back, &fore));
        EXPECT_EQ(back, TColor::White);
        return fore;
    }

    // The cells whose text is light red, as "c.r" texts.
    std::vector<std::string> Marked() const {
        std::vector<std::string> marked;
        // Rows run outside and columns inside, so the texts come in reading order: marks in column
        // 3 of row 1 and column 1 of row 2 give "3.1", "1.2". Expected lists have to keep that
        // order.
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= grid->SSGetMaxCols(); ++c)
                if (Fore(c, r) == TColor::LtRed)
                    marked.push_back(std::to_string(c) + "." + std::to_string(r));
        return marked;
    }

    // Made in the constructor with this window as its parent; nothing here deletes it.
    TSpread* grid;
};

using CellUtilities = BarsTest;

TEST_F(CellUtilities, EachFunctionChangesTheGridAsItsRowSays) {
    using Strings = std::vector<std::string>;
    // The check gets the window and not just the grid, so that it can use Fore and Marked beside
    // the grid's own getters.
    struct Case {
        const char* name;
        std::function<void(GridWindow&)> check;
    } cases[] = {
        {"SpreadLockRowGray locks one column gray in every row",
         [](GridWindow& w) {
             // The 2 is a column: cells 2.1 to 2.4 turn gray and locked. The neighbours are
             // sampled, column 1 for its lock and column 3 for its colour.
             SpreadLockRowGray(w.grid, 2);
             for (int r = 1; r <= kRows; ++r) {
                 EXPECT_TRUE(w.grid->SSGetLock(2, r));
                 EXPECT_EQ(w.Fore(2, r), TColor::Gray);
                 EXPECT_FALSE(w.grid->SSGetLock(1, r));
                 EXPECT_EQ(w.Fore(3, r), TColor::Black);
             }
             EXPECT_EQ(st::CellTextColor(*w.grid, 2, 4), TColor::Gray);
             // The lock has to stop typing as well, not only be reported by the getter.
             EXPECT_FALSE(st::TypeIntoCell(*w.grid, 2, 3, "x")) << "read-only";
         }},
        {"SpreadMarkCellRed marks the cell of that row and column only",
         [](GridWindow& w) {
             SpreadMarkCellRed(w.grid, 2, 3);
             // Read through the grid and not through SpreadCellIsRed: if both utilities swapped
             // row and column they would still agree with each other, but this list would then
             // read "2.3".
             EXPECT_EQ(w.Marked(), (Strings{"3.2"}));
             EXPECT_TRUE(SpreadCellIsRed(w.grid, 2, 3));
             EXPECT_FALSE(SpreadCellIsRed(w.grid, 3, 2));
             EXPECT_EQ(st::CellTextColor(*w.grid, 3, 2), TColor::LtRed);
         }},
        {"SpreadSetColBlack clears the marks of one row",
         [](GridWindow& w) {
             SpreadMarkCellRed(w.grid, 2, 1);
             SpreadMarkCellRed(w.grid, 2, 3);
             SpreadMarkCellRed(w.grid, 3, 3);
             // The 2 is a row here. Cells 1.2 and 3.2 lose their marks, while 3.3 keeps its own
             // although it shares a column with a cleared cell.
             SpreadSetColBlack(w.grid, 2);
             EXPECT_EQ(w.Marked(), (Strings{"3.3"}));
         }},
        {"SpreadSetAllBlack clears every mark and the gray column",
         [](GridWindow& w) {
             SpreadMarkCellRed(w.grid, 1, 1);
             SpreadMarkCellRed(w.grid, 4, 3);
             SpreadLockRowGray(w.grid, 2);
             SpreadSetAllBlack(w.grid);
             EXPECT_TRUE(w.Marked().empty());
             // Marked finds only light red, so the return of the gray column to black needs a read
             // of its own.
             EXPECT_EQ(w.Fore(2, 3), TColor::Black);
         }},
        {"SpreadColumnHasRed looks at every column of the row",
         [](GridWindow& w) {
             EXPECT_FALSE(SpreadColumnHasRed(w.grid, 2));
             // The marks go to the last column here and to the first one below, the two places a
             // scan that starts late or stops early would miss.
             SpreadMarkCellRed(w.grid, 2, kColumns);
             EXPECT_TRUE(SpreadColumnHasRed(w.grid, 2)) << "a mark in the last column";
             EXPECT_FALSE(SpreadColumnHasRed(w.grid, 1));
             EXPECT_FALSE(SpreadColumnHasRed(w.grid, 3));
             SpreadMarkCellRed(w.grid, 3, 1);
             EXPECT_TRUE(SpreadColumnHasRed(w.grid, 3)) << "a mark in the first column";
         }},
        {"SpreadSelectRow makes column 1 active and selects the whole row",
         [](GridWindow& w) {
             SpreadSelectRow(w.grid, 3);
             int col = 0, row = 0;
             w.grid->SSGetActiveCell(&col, &row);
             EXPECT_EQ(col, 1);
             EXPECT_EQ(row, 3);
             int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
             w.grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
             // A column of -1 at both ends means all columns, so this block is the whole of row 3.
             EXPECT_EQ((std::vector<int>{c1, r1, c2, r2}), (std::vector<int>{-1, 3, -1, 3}));
         }},
        {"SpreadDeleteRows removes that row and is inert for 0 and below",
         [](GridWindow& w) {
             // The snapshot covers every cell, so a row of 0 or below may neither remove nor shift
             // anything. In the grid's own calls -1 can stand for all rows, which makes it a value
             // worth trying.
             std::string before = w.grid->SSClipOut(1, 1, kColumns, kRows);
             for (int row : {0, -1, -5}) {
                 SCOPED_TRACE(row);
                 SpreadDeleteRows(w.grid, row);
                 EXPECT_EQ(w.grid->SSClipOut(1, 1, kColumns, kRows), before);
             }
             SpreadDeleteRows(w.grid, 2);
             // Rows 3 and 4 move up by one. The clip still asks for four rows and each ends in a
             // line break, so the last break stands for the emptied row 4.
             EXPECT_EQ(w.grid->SSClipOut(1, 1, 1, kRows), "1.1\r\n1.3\r\n1.4\r\n\r\n");
         }},
        {"SpreadSetButtonCell disabled is a locked button with a gray caption",
         [](GridWindow& w) {
             SpreadSetButtonCell(w.grid, 2, 3, false, "Edit...");
             spread::SS_CELLTYPE type = w.grid->SSGetCellType(3, 2);
             EXPECT_EQ(type.type, spread::SS_TYPE_BUTTON);
             EXPECT_EQ(type.style, 0x300);
             EXPECT_EQ(type.text, "Edit...");
             EXPECT_EQ(type.buttonType, 0);
             EXPECT_EQ(type.shadowSize, 0);
             // The colours below have a meaning only when this flag is set. A failed ASSERT
             // returns from this lambda alone, so the loop still runs the other cases.
             ASSERT_TRUE(type.hasButtonColor);
             EXPECT_EQ(type.buttonColor.face, spread::SS_COLOR_DEFAULT);
             EXPECT_EQ(type.buttonColor.border, TColor::Black);
             EXPECT_EQ(type.buttonColor.shadow, TColor::Black);
             EXPECT_EQ(type.buttonColor.highlight, TColor::Black);
             EXPECT_EQ(type.buttonColor.text, TColor::Gray);
             EXPECT_TRUE(w.grid->SSGetLock(3, 2));
             EXPECT_EQ(st::CellText(*w.grid, 3, 2), "Edit...");
             EXPECT_EQ(st::CellTextColor(*w.grid, 3, 2), TColor::Gray);
             // The cell above keeps its lock state and the cell to the left its type, which rules
             // out a write to the whole column or row.
             EXPECT_FALSE(w.grid->SSGetLock(3, 1)) << "only that cell";
             EXPECT_NE(w.grid->SSGetCellType(2, 2).type, spread::SS_TYPE_BUTTON);
         }},
        {"SpreadSetButtonCell enabled again unlocks it with a black caption",
         [](GridWindow& w) {
             SpreadSetButtonCell(w.grid, 2, 3, false, "Edit...");
             // This call goes over a disabled button on purpose of the check: a fresh cell is
             // already unlocked and black, so only a former disabled state shows that the lock and
             // the gray are undone.
             SpreadSetButtonCell(w.grid, 2, 3, true, "Open");
             EXPECT_FALSE(w.grid->SSGetLock(3, 2));
             spread::SS_CELLTYPE type = w.grid->SSGetCellType(3, 2);
             EXPECT_EQ(type.text, "Open");
             EXPECT_EQ(type.buttonColor.text, TColor::Black);
             EXPECT_EQ(st::CellTextColor(*w.grid, 3, 2), TColor::Black);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridWindow window;
        c.check(window);
    }
}

TEST_F(CellUtilities, AGridWithoutColumnsHasNoMarksAndANullGridIsIgnored) {
    GridWindow empty(0);
    EXPECT_FALSE(SpreadColumnHasRed(empty.grid, 1));
    EXPECT_FALSE(SpreadCellIsRed(nullptr, 1, 1));
    EXPECT_FALSE(SpreadColumnHasRed(nullptr, 1));
    // These calls return nothing to compare; the test passes when they come back without having
    // used the null grid.
    SpreadMarkCellRed(nullptr, 1, 1);
    SpreadSetButtonCell(nullptr, 1, 1, true, "x");
    SpreadDeleteRows(nullptr, 1);
}

TEST_F(CellUtilities, PictureShowsMarksGrayColumnAndBothButtons) {
    GridWindow window;
    // Column 3 takes both buttons, so it is widened to make room for their captions.
    window.grid->SSSetColWidth(3, 14);
    SpreadLockRowGray(window.grid, 1);
    SpreadMarkCellRed(window.grid, 2, 2);
    SpreadSetButtonCell(window.grid, 1, 3, true, "Enabled");
    SpreadSetButtonCell(window.grid, 2, 3, false, "Disabled");
    QImage image = Shot(window, "spread-cell-utilities");

    // Count the pixels of one colour inside a cell.
    auto count = [&](int column, int row, const std::function<bool(QColor)>& is) {
        // The grid counts columns and rows from 1 and the Qt model from 0, hence the minus one.
        // visualRect answers in viewport coordinates, which are then moved to those of the window,
        // because the picture shows the window.
        QTableView* view = window.grid->View();
        QRect cell = view->visualRect(view->model()->index(row - 1, column - 1));
        cell.translate(view->viewport()->mapTo(window.GetWidget(), QPoint(0, 0)));
        int n = 0;
        // QRect's bottom and right still lie inside the rectangle, so both loops run up to and
        // including them.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (is(image.pixelColor(x, y)))
                    ++n;
        return n;
    };
    // Ranges are used because drawn text can blend with its background at the edges. Gray, for
    // example, accepts 99 to 157 in each channel.
    auto red = [](QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 110; };
    auto dark = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
    auto gray = [](QColor c) {
        return std::abs(c.red() - 128) < 30 && std::abs(c.green() - 128) < 30 && std::abs(c.blue() - 128) < 30;
    };
    EXPECT_GT(count(2, 2, red), 5) << "the marked cell";
    // The unmarked cell below serves as the control: no red there means that the count above comes
    // from the mark.
    EXPECT_EQ(count(2, 3, red), 0);
    EXPECT_GT(count(1, 3, gray), 5) << "the locked column";
    EXPECT_GT(count(3, 1, dark), 5) << "the enabled button's black caption and frame";
    EXPECT_GT(count(3, 2, gray), 5) << "the disabled button's gray caption";
}

} // namespace
