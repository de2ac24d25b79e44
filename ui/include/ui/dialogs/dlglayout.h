#pragma once
// The layout of an input dialog on resizing, shared by both frames (sgcntdlg.h, obcontdlg.h): a
// snapshot of the dialog, its tab strip, grid, separator and buttons taken once at set-up, from
// which every new size places them: the tab strip keeps its height and its distance from the right
// edge and stays at the bottom (never above its first place), the separator runs down to the
// strip at its right edge, the grid takes the growth, the page frame and the page take the grid's
// width, and the buttons Apply, New, Delete and Close follow the right edge. No width is ever
// below 0.
#include <uiframe/controls.h>
#include <uiframe/window.h>

class FInputDialog;

class FInputDialogLayout {
public:
    // The snapshot of dialog with its separator and the buttons Apply, New and Delete (the Close
    // button is the tab half's). Nothing is taken before the dialog's window exists.
    void Take(FInputDialog& dialog, uiframe::TWindow* separator, uiframe::TWindow* apply, uiframe::TWindow* make,
              uiframe::TWindow* remove);
    // Places the controls for the dialog's present size; nothing without a snapshot.
    void Resize(FInputDialog& dialog);

private:
    bool taken = false;
    uiframe::TWindow* separator = nullptr;
    uiframe::TWindow* buttons[4] = {};
    uiframe::TRect window, tabs, grid, separatorRect, buttonRects[4];
    uiframe::TPoint tabsClient, gridClient, separatorClient, buttonClient[4];
};
