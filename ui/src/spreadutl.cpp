// Cell utilities of the input dialogs' grids (spreadutl.h). Locks, colours and the button kind go
// through one thin wrapper each, so that every such call on the control has one place.
#include "ui/spreadutl.h"

#include <uiframe/core.h>

namespace {

using spread::COLORREF;
using spread::TSpread;
using uiframe::TColor;

constexpr int kEvery = -1;           // every column or every row
constexpr long kButtonStyle = 0x300; // the button style the dialogs' buttons share

bool SetLock(TSpread* grid, int column, int row, bool lock) { return grid->SSSetLock(column, row, lock); }

bool SetColor(TSpread* grid, int column, int row, COLORREF back, COLORREF fore)
{
    return grid->SSSetColor(column, row, back, fore);
}

bool GetColor(const TSpread* grid, int column, int row, COLORREF* back, COLORREF* fore)
{
    return grid->SSGetColor(column, row, back, fore);
}

void SetTypeButton(spread::SS_CELLTYPE& type, long style, const std::string& caption, int buttonType,
                   int shadowSize, const spread::SS_BTNCOLOR* colors)
{
    spread::SSSetTypeButton(type, style, caption, buttonType, shadowSize, colors);
}

} // namespace

// Works on one column over all its rows: the cells are locked and their text turns gray on white,
// so the look matches the lock.
void SpreadLockRowGray(TSpread* spreadsheet, int column)
{
    if (!spreadsheet)
        return;
    SetLock(spreadsheet, column, kEvery, true);
    SetColor(spreadsheet, column, kEvery, TColor::White, TColor::Gray);
}

// Changes colours only; locks and cell types stay as they are.
void SpreadSetAllBlack(TSpread* spreadsheet)
{
    if (spreadsheet)
        SetColor(spreadsheet, kEvery, kEvery, TColor::White, TColor::Black);
}

// The argument is a row number: the text of that row turns black in every column, while its locks
// stay.
void SpreadSetColBlack(TSpread* spreadsheet, int row)
{
    if (spreadsheet)
        SetColor(spreadsheet, kEvery, row, TColor::White, TColor::Black);
}

// Searches the cells of one row from left to right and stops at the first red one. Columns count
// from 1 to the grid's maximum, so column 0 is not looked at. A missing grid counts as having no
// red.
bool SpreadColumnHasRed(TSpread* spreadsheet, int row)
{
    if (!spreadsheet)
        return false;
    int columns = spreadsheet->SSGetMaxCols();
    for (int column = 1; column <= columns; ++column)
        if (SpreadCellIsRed(spreadsheet, row, column))
            return true;
    return false;
}

// The red text is itself the mark; no separate list is kept. SpreadCellIsRed tests for the same
// colour, so both must change together. Note the argument order: these functions take row then
// column, the control takes column then row.
void SpreadMarkCellRed(TSpread* spreadsheet, int row, int column)
{
    if (spreadsheet)
        SetColor(spreadsheet, column, row, TColor::White, TColor::LtRed);
}

bool SpreadCellIsRed(TSpread* spreadsheet, int row, int column)
{
    if (!spreadsheet)
        return false;
    COLORREF back = 0, fore = 0;
    // If the control cannot give the colours, the cell counts as not red.
    return GetColor(spreadsheet, column, row, &back, &fore) && fore == TColor::LtRed;
}

// Keeps the lock and the text colour in step: an enabled button is unlocked with black text, a
// disabled one is locked with gray text. Each call writes the whole cell type again, caption
// included.
void SpreadSetButtonCell(TSpread* spreadsheet, int row, int column, bool enabled, const std::string& caption)
{
    if (!spreadsheet)
        return;
    SetLock(spreadsheet, column, row, !enabled);
    spread::SS_BTNCOLOR colors;
    colors.face = spread::SS_COLOR_DEFAULT;
    colors.border = TColor::Black;
    colors.shadow = TColor::Black;
    colors.highlight = TColor::Black;
    colors.text = enabled ? TColor::Black : TColor::Gray;
    spread::SS_CELLTYPE type;
    SetTypeButton(type, kButtonStyle, caption, 0, 0, &colors);
    spreadsheet->SSSetCellType(column, row, type);
}

void SpreadSelectRow(TSpread* spreadsheet, int row)
{
    if (!spreadsheet)
        return;
    // The active cell moves to the first column before the block is set. For row 5 the block runs
    // from column 1 to kEvery, with 5 as both its first and last row.
    spreadsheet->SSSetActiveCell(1, row);
    spreadsheet->SSSetSelectBlock(1, row, kEvery, row);
}

void SpreadDeleteRows(TSpread* spreadsheet, int row)
{
    // Rows count from 1. Zero and kEvery, which elsewhere in these utilities means all rows, are
    // ignored and do not reach the control.
    if (spreadsheet && row > 0)
        spreadsheet->SSDelRow(row);
}
