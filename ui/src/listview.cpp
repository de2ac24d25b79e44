// FListViewWindow: the run's text list view; Copy puts the selected lines on the clipboard.
#include <ui/listview.h>

#include <ui/gvsview.h>

#include <uiframe/frame.h>
#include <uiframe/services.h>
#include <uiframe/window.h>

#include <QListWidget>
#include <QMdiSubWindow>
#include <QStyle>

#include <vector>

FListViewWindow::FListViewWindow(uiframe::TDocument& document, uiframe::TWindow* parent)
    : uiframe::TListView(document, parent, true) {}

FListViewWindow::~FListViewWindow() { Destroy(); }

int FListViewWindow::AddString(const std::string& text) { return uiframe::TListView::InsertString(text, -1); }

int FListViewWindow::InsertString(const std::string& text, int index) {
    return uiframe::TListView::InsertString(text, index);
}

bool FListViewWindow::SetDocTitle(const std::string& documentName, int index) {
    documentIndex = static_cast<int16_t>(index);
    return uiframe::TListView::SetDocTitle(ComposeViewCaption(GetViewName(), documentName), index);
}

void FListViewWindow::SetupWindow() {
    uiframe::TListView::SetupWindow();
    // Lines are selected as in a multiple-choice list: click, Shift for a range, Ctrl to add.
    if (QListWidget* lines = list()) {
        lines->setSelectionMode(QAbstractItemView::ExtendedSelection);
        lines->setSortingEnabled(false);
        lines->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    SetWindowPos(0, 0, kInitialWidth, kInitialHeight, uiframe::SWP_NOZORDER | uiframe::SWP_SHOWWINDOW);
    // In an MDI child the child's frame decides the size of what it holds: it is placed at the
    // origin and made large enough for the list's 500 x 300.
    auto* frame = dynamic_cast<uiframe::TMDIChild*>(GetParent());
    QMdiSubWindow* sub = frame != nullptr ? frame->SubWindow() : nullptr;
    if (sub != nullptr && sub->widget() != nullptr) {
        // The frame adds its border on the left and right, and the title bar and the border
        // above and below (what its size hint adds to the list's height).
        const int side = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int topAndBottom = sub->sizeHint().height() - sub->widget()->sizeHint().height();
        sub->setGeometry(0, 0, kInitialWidth + 2 * side, kInitialHeight + topAndBottom);
    }
}

bool FListViewWindow::Notify(int event, intptr_t item) {
    switch (event) {
    case uiframe::vnDocClosed:
    case uiframe::vnRevert: return true;
    case uiframe::vnIsDirty: return false;
    case uiframe::vnIsWindow: return reinterpret_cast<uiframe::TWindow*>(item) == this;
    default: return uiframe::TView::Notify(event, item);
    }
}

void FListViewWindow::SetTextAndTitle(const std::string& text) {
    title = text;
    SetDocTitle(GetDocument().GetTitle(), documentIndex);
}

void FListViewWindow::SetTextAndTitle(const std::string& text, const std::string& documentTitle) {
    title = text;
    SetDocTitle(documentTitle.empty() ? GetDocument().GetTitle() : documentTitle, documentIndex);
}

void FListViewWindow::CmEditCopy() {
    const std::vector<int> selected = GetSelIndexes();
    if (selected.empty()) return;
    uiframe::TClipboard clipboard(this);
    if (!clipboard.EmptyClipboard()) return;
    // Each selected line and CR LF, then the terminating zero byte.
    size_t size = 1;
    for (int index : selected) size += GetString(index).size() + 2;
    std::string block;
    block.reserve(size);
    for (int index : selected) {
        block += GetString(index);
        block += "\r\n";
    }
    block.push_back('\0');
    clipboard.SetClipboardData(uiframe::CF_TEXT, block.data(), block.size());
}
