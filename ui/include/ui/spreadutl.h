#pragma once
// Cell utilities of the input dialogs' grids: lock a column gray, colour cells black, mark cells
// of invalid values light red and find the marks, make a cell a push button, select a row and
// delete a row. The marks live in the grid itself (a cell whose text is TColor::LtRed is marked);
// these functions keep nothing of their own.
//
// Columns and rows count from 1; -1 stands for every column or every row. Every function takes the
// grid of the calling dialog; a null grid does nothing (and answers false).
#include <string>

#include <spread/spread.h>

// Locks the whole column and draws its text gray on white: a read-only column.
void SpreadLockRowGray(spread::TSpread* spreadsheet, int column);
// Every cell black on white: clears every mark.
void SpreadSetAllBlack(spread::TSpread* spreadsheet);
// Every cell of the row black on white: clears the marks of one row.
void SpreadSetColBlack(spread::TSpread* spreadsheet, int row);
// → true when a cell of the row, columns 1 .. SSGetMaxCols, is marked (the first mark ends the
// search); false for a grid without columns.
bool SpreadColumnHasRed(spread::TSpread* spreadsheet, int row);
// Marks one cell: light-red text on white.
void SpreadMarkCellRed(spread::TSpread* spreadsheet, int row, int column);
// → whether the cell's text colour is light red.
bool SpreadCellIsRed(spread::TSpread* spreadsheet, int row, int column);
// Makes the cell a push button with the caption: locked and with a gray caption when not enabled,
// unlocked with a black caption when enabled; border, shadow and highlight black, the control's
// own face colour.
void SpreadSetButtonCell(spread::TSpread* spreadsheet, int row, int column, bool enabled,
                         const std::string& caption);
// Makes column 1 of the row the active cell and selects the whole row.
void SpreadSelectRow(spread::TSpread* spreadsheet, int row);
// Deletes that one row when row is above 0; otherwise does nothing.
void SpreadDeleteRows(spread::TSpread* spreadsheet, int row);
