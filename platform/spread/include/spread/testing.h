#pragma once
// Test hooks of the grid, in the style of uiframe's testing.h: scroll to a row, type into a cell
// (through its editor, as key presses), click a cell, select a block with the mouse, and read what a
// cell shows (its text and colours).
#include <string>

#include "spread/spread.h"

namespace spread::testing {

// Scrolls so that row is the top row in view and asks for the rows that came into view.
void ScrollToRow(TSpread& grid, int row);
// Opens the cell's editor (SSM_EDITMODEON), types text key by key (the editor's character check
// applies) and presses Enter (SSM_DATACHANGE). → false when the cell has no editor (locked, a
// check box or button, or outside the grid).
bool TypeIntoCell(TSpread& grid, int col, int row, const std::string& text);
// A left click in the middle of the cell (scrolled into view first).
void ClickCell(TSpread& grid, int col, int row);
// A click on one corner and a shift-click on the other.
void SelectBlock(TSpread& grid, int col1, int row1, int col2, int row2);
// What the cell shows: its text (check boxes "1"/"0") and colours as 0x00BBGGRR.
std::string CellText(TSpread& grid, int col, int row);
COLORREF CellTextColor(TSpread& grid, int col, int row);
COLORREF CellBackColor(TSpread& grid, int col, int row);

} // namespace spread::testing
