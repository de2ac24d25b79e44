// The input dialogs' layout on resizing (see dlglayout.h).
#include <ui/dialogs/dlglayout.h>

#include <ui/dialogs/inpdlg.h>

#include <algorithm>

// Repositions the parts of an input dialog when its window changes size. Take records the starting
// rectangles, in screen coordinates for sizes and gaps and in client coordinates for positions,
// and Resize works out the new places from them. Because Resize measures growth against the
// recorded window and not the previous size, repeated calls do not add up errors. Take must
// therefore run first, while the dialog's window exists; otherwise Resize does nothing.
void FInputDialogLayout::Take(FInputDialog& dialog, uiframe::TWindow* separatorLine, uiframe::TWindow* apply,
                              uiframe::TWindow* make, uiframe::TWindow* remove)
{
    *this = FInputDialogLayout();
    taken = dialog.IsWindow();
    if (!taken) return;
    separator = separatorLine;
    buttons[0] = apply;
    buttons[1] = make;
    buttons[2] = remove;
    buttons[3] = dialog.CloseButton();
    auto clientCorner = [&dialog](const uiframe::TRect& rect) {
        uiframe::TPoint corner(rect.left, rect.top);
        dialog.ScreenToClient(corner);
        return corner;
    };
    // A missing control or one without a window yields an empty rectangle, so Take can go on
    // without it.
    auto rectOf = [](uiframe::TWindow* w) { return w != nullptr && w->IsWindow() ? w->GetWindowRect() : uiframe::TRect(); };
    window = dialog.GetWindowRect();
    dialog.GetTabRect(tabs);
    grid = rectOf(dialog.Grid());
    tabsClient = clientCorner(tabs);
    gridClient = clientCorner(grid);
    separatorRect = rectOf(separator);
    separatorClient = clientCorner(separatorRect);
    for (int i = 0; i < 4; ++i) {
        buttonRects[i] = rectOf(buttons[i]);
        buttonClient[i] = clientCorner(buttonRects[i]);
    }
}

void FInputDialogLayout::Resize(FInputDialog& dialog)
{
    if (!taken || !dialog.IsWindow()) return;
    const uiframe::TRect now = dialog.GetWindowRect();
    const int grownX = now.Width() - window.Width();
    const int grownY = now.Height() - window.Height();
    const int tabWidth = std::max(0, tabs.Width() + grownX);
    const int tabHeight = tabs.Height();
    const int tabLeft = tabsClient.x;
    // The tabs move down as the dialog grows but never above their recorded place: from 200, a
    // growth of 50 gives 250, and a shrinkage of 30 still gives 200.
    const int tabTop = std::max(tabsClient.y, tabsClient.y + grownY);
    const int tabRight = tabLeft + tabWidth;
    dialog.MoveTab(tabLeft, tabTop, tabWidth, tabHeight, true);
    if (separator != nullptr && separator->IsWindow())
        separator->MoveWindow(tabRight, separatorClient.y, separatorRect.Width(),
                              std::max(0, tabTop - separatorClient.y), true);
    // Keeps the recorded gaps between grid and tabs. With the tabs' right edge at 400, the grid's
    // left at 10 and a gap of 5, the width is 385; it cannot fall below zero.
    const int gridWidth = std::max(0, (tabRight - gridClient.x) - (tabs.right - grid.right));
    const int gridHeight = std::max(0, (tabTop - gridClient.y) - (tabs.top - grid.bottom));
    if (dialog.Grid() != nullptr && dialog.Grid()->IsWindow())
        dialog.Grid()->MoveWindow(gridClient.x, gridClient.y, gridWidth, gridHeight, true);
    // Asked for after MoveTab, and only the width is replaced, by that of the grid.
    const uiframe::TRect frame = dialog.PageFrameRect();
    if (dialog.PageFrame() != nullptr && dialog.PageFrame()->IsWindow()) {
        dialog.PageFrame()->MoveWindow(frame.left, frame.top, gridWidth, frame.Height(), true);
        if (dialog.CurrentPage() != nullptr && dialog.CurrentPage()->IsWindow())
            dialog.CurrentPage()->MoveWindow(frame.left, frame.top, gridWidth, frame.Height(), true);
    }
    for (int i = 0; i < 4; ++i) {
        if (buttons[i] == nullptr || !buttons[i]->IsWindow()) continue;
        const int left = std::max(0, buttonRects[i].left - tabs.right + (tabRight + (tabs.left - tabLeft)));
        // The vertical position and the size stay as Take recorded them; only the horizontal
        // position is recomputed.
        buttons[i]->MoveWindow(left, buttonClient[i].y, buttonRects[i].Width(), buttonRects[i].Height(), true);
    }
}
