// The tab half of the input dialogs: the strip, the page switch and the page base.
#include <ui/dialogs/tabdlg.h>

#include <QKeyEvent>
#include <QWidget>

#include <cstring>

namespace {

using uiframe::COLORREF;

// Colours of the strip (0x00BBGGRR).
constexpr COLORREF kTabBack = 0x008080;
constexpr COLORREF kTabText = 0xC0C0C0;
constexpr COLORREF kActiveBack = 0xC0C0C0;
constexpr COLORREF kActiveText = 0x000000;
constexpr COLORREF kSystemText = 0x80000000;
constexpr COLORREF kGrayArea = 0x808040;

// The widget of a page: a child of the dialog's widget. Enter and Escape go to the page's own
// commands (which do nothing) and never reach the dialog around it, whose default button would
// otherwise take them.
class PageWidget : public QWidget {
public:
    // Holds a plain reference, so the page object must outlive this widget. DropPage keeps to that
    // by calling Destroy before it deletes the page.
    PageWidget(FChildTabDialog& page, QWidget* parent) : QWidget(parent), page_(page) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            page_.DispatchCommand(uiframe::IDOK);
            event->accept();
            return;
        case Qt::Key_Escape:
            page_.DispatchCommand(uiframe::IDCANCEL);
            event->accept();
            return;
        // The base class ignores keys it does not use, which lets Qt pass them on to the parent
        // widget.
        default: QWidget::keyPressEvent(event);
        }
    }

private:
    FChildTabDialog& page_;
};

} // namespace

// ---- FTabDialog ----

FTabDialog::FTabDialog(uiframe::TWindow* parent, int resId, int tabStripId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module)
{
    closeButton = new uiframe::TButton(this, kCloseButtonId, {}, true);
    pageFrame = new uiframe::TStatic(this, kPageFrameId, {}, 255);
    tabs = new CTab(this, tabStripId, module);
}

FTabDialog::~FTabDialog()
{
    // The page is a child window of the dialog; it goes with the dialog's children, but not twice.
    DropPage();
}

// Offers no page for any index, which ShowPage treats as a refusal and answers by going back to
// the previous tab.
void FTabDialog::CreatePage(int, FChildTabDialog*& page)
{
    page = nullptr;
}

void FTabDialog::SetupWindow()
{
    uiframe::TDialog::SetupWindow();
    SetupTabHalf();
}

void FTabDialog::SetupTabHalf()
{
    // The frame serves only as a placeholder: hidden, it still supplies the rectangle that
    // PageFrameRect reads.
    if (pageFrame != nullptr) pageFrame->ShowWindow(uiframe::SW_HIDE);
    SetTabsPerRow(0);
    SetActiveTab(0);
    SetAllTabsBackColor(kTabBack);
    SetAllTabsForeColor(kTabText);
    CreatePages();
    // Without force, ShowPage returns at once if currentIndex is already 0, so the first page
    // opens only if currentIndex starts at another value. The colours are set before this call
    // because it recolours the active tab.
    ShowPage(0, false);
}

// Data passes to and from the visible page alone; without one the result is 0.
unsigned FTabDialog::TransferData(void* data, int direction)
{
    return currentPage != nullptr ? currentPage->TransferPage(data, direction) : 0;
}

unsigned FTabDialog::TransferCurrentPage()
{
    return currentPage != nullptr ? currentPage->TransferPage(nullptr, uiframe::tdGetData) : 0;
}

void FTabDialog::SetPageDefaultName(const char* text)
{
    if (currentPage != nullptr) currentPage->SetDefaultName(text);
}

void FTabDialog::MarkTab(int index, bool active)
{
    // ShowPage may pass a previous index that is negative, meaning there is no tab to recolour.
    if (index < 0) return;
    SetTabBackColor(index, active ? kActiveBack : kTabBack);
    SetTabForeColor(index, active ? kActiveText : kSystemText);
}

// Returns true when the wanted page is showing, including when it already was. With force the page
// is rebuilt even for the same index. The old page survives until the new one exists, so a refusal
// at any point leaves it in place with its tab marked again.
bool FTabDialog::ShowPage(int index, bool force)
{
    if (!force && index == currentIndex) return true;
    // The strip shows the new tab at once; a refusal below puts it back.
    const int previous = currentIndex;
    auto goBack = [this, index, previous] {
        // On a forced reload index equals previous, and the tab must stay marked as active.
        if (index != previous) MarkTab(index, false);
        SetActiveTab(previous);
        MarkTab(previous, true);
    };
    MarkTab(previous, false);
    SetActiveTab(index);
    MarkTab(index, true);
    SetActiveTabBold(true);

    if (currentPage != nullptr) {
        // The page's data is fetched before it is asked to close, so the transfer has happened
        // even if CanClose then refuses.
        currentPage->TransferPage(nullptr, uiframe::tdGetData);
        if (!currentPage->CanClose()) {
            goBack();
            return false;
        }
    }
    FChildTabDialog* page = nullptr;
    CreatePage(index, page);
    if (page == nullptr) {
        goBack();
        return false;
    }
    // Only now is the switch certain, since CreatePage has delivered a page.
    DropPage();
    currentPage = page;
    // The page is created hidden, then placed and filled, and shown last, so the user does not see
    // it empty or in the wrong spot.
    page->Attr.visible = false;
    page->Create();
    const uiframe::TRect frame = PageFrameRect();
    page->SetWindowPos(frame.left, frame.top, frame.Width(), frame.Height(),
                       uiframe::SWP_NOZORDER | uiframe::SWP_NOACTIVATE | uiframe::SWP_NOREDRAW);
    page->TransferPage(nullptr, uiframe::tdSetData);
    page->ShowWindow(uiframe::SW_SHOW);
    page->BringWindowToTop();
    // Set last, so until here currentIndex still names the tab to go back to.
    currentIndex = index;
    return true;
}

uiframe::TRect FTabDialog::PageFrameRect()
{
    // Without a frame window the rectangle is empty, and ShowPage then gives the page no size.
    if (pageFrame == nullptr || !pageFrame->IsWindow()) return {};
    uiframe::TRect rect = pageFrame->GetWindowRect();
    uiframe::TPoint corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    // Screen to the dialog's client coordinates.
    ScreenToClient(corners[0]);
    // Both corners are converted, which keeps the size. With the client origin at screen (100,
    // 200), a frame from (110, 220) to (310, 320) becomes (10, 20) to (210, 120).
    ScreenToClient(corners[1]);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void FTabDialog::DropPage()
{
    FChildTabDialog* page = currentPage;
    // Cleared before the page is destroyed, so anything that calls back meanwhile finds no current
    // page. It also makes a second call do nothing.
    currentPage = nullptr;
    if (page == nullptr) return;
    page->Destroy(uiframe::IDCANCEL);
    delete page;
}

bool FTabDialog::EvMessage(unsigned message, uintptr_t, intptr_t lParam, intptr_t& result)
{
    if (message != uiframe::TABM_CLICK) return false;
    // The tab index is the low 16 bits, read as signed: 3 stays 3, while 0xFFFF becomes -1.
    const int index = static_cast<int16_t>(lParam & 0xFFFF);
    ShowPage(index, false);
    // The click counts as handled even when ShowPage refuses the switch.
    result = 1;
    return true;
}

// Like the other count and style forwards, gives 0 when there is no strip.
int FTabDialog::SetActiveTab(int index)
{
    return tabs != nullptr ? tabs->TabSetActiveTab(index) : 0;
}

int FTabDialog::SetActiveTabBold(bool bold)
{
    return tabs != nullptr ? tabs->TabSetActiveTabBold(bold) : 0;
}

bool FTabDialog::GetActiveTab(int& index)
{
    // The index is set to 0 here too, so only the return value tells a missing strip from an
    // active first tab.
    if (tabs == nullptr) {
        index = 0;
        return false;
    }
    index = tabs->TabGetActiveTab();
    return true;
}

int FTabDialog::SetTabCount(int count)
{
    return tabs != nullptr ? tabs->TabSetTabCount(count) : 0;
}

int FTabDialog::SetTabsPerRow(int count)
{
    return tabs != nullptr ? tabs->TabSetTabsPerRow(count) : 0;
}

bool FTabDialog::SetTabCaption(int index, const char* text)
{
    if (tabs == nullptr) return false;
    // The strip's caption calls act on the tab selected last, so the selection must come first.
    tabs->TabSetTab(index);
    tabs->TabSetTabCaption(text != nullptr ? text : "");
    return true;
}

void FTabDialog::GetTabCaption(int index, char* buffer, int size)
{
    // After this check the buffer is always terminated, even without a strip.
    if (buffer == nullptr || size <= 0) return;
    buffer[0] = '\0';
    if (tabs == nullptr) return;
    tabs->TabSetTab(index);
    const std::string caption = tabs->TabGetTabCaption();
    // One byte is kept for the terminator: with size 5, "Layers" is returned as "Laye".
    const size_t n = std::min(caption.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, caption.data(), n);
    buffer[n] = '\0';
}

bool FTabDialog::SetTabBackColor(int index, uiframe::COLORREF color)
{
    if (tabs == nullptr) return false;
    // The order matters: first the scope, then the tab, then the colour. The strip's calls return
    // 0 on success, and the chain stops at the first that does not.
    return tabs->TabSetApplyTo(uiframe::TAB_APPLY_CURRENT) == 0 && tabs->TabSetTab(index) == 0 &&
           tabs->TabSetBackColor(color) == 0;
}

bool FTabDialog::SetTabForeColor(int index, uiframe::COLORREF color)
{
    if (tabs == nullptr) return false;
    return tabs->TabSetApplyTo(uiframe::TAB_APPLY_CURRENT) == 0 && tabs->TabSetTab(index) == 0 &&
           tabs->TabSetForeColor(color) == 0;
}

bool FTabDialog::SetAllTabsBackColor(uiframe::COLORREF color)
{
    if (tabs == nullptr) return false;
    // No tab is selected, because the scope already covers them all. Each colour setter sets its
    // own scope, so none depends on what an earlier call left behind.
    return tabs->TabSetApplyTo(uiframe::TAB_APPLY_ALL) == 0 && tabs->TabSetBackColor(color) == 0;
}

bool FTabDialog::SetAllTabsForeColor(uiframe::COLORREF color)
{
    if (tabs == nullptr) return false;
    return tabs->TabSetApplyTo(uiframe::TAB_APPLY_ALL) == 0 && tabs->TabSetForeColor(color) == 0;
}

bool FTabDialog::SetTabStyle()
{
    if (tabs == nullptr) return false;
    // Leaves the scope at the active tab; the colour setters are unaffected, since they set theirs
    // first.
    return tabs->TabSetOrientation(2) == 0 && tabs->TabSetTabShape(2) == 0 && tabs->TabSetAlignTextH(1) == 0 &&
           tabs->TabSetShowFocusRect(true) == 0 && tabs->TabSetGrayAreaColor(kGrayArea) == 0 &&
           tabs->TabSetApplyTo(uiframe::TAB_APPLY_ACTIVE) == 0;
}

void FTabDialog::GetTabRect(uiframe::TRect& rect)
{
    // These are window coordinates as GetWindowRect gives them, not converted to the dialog's
    // client area as in PageFrameRect.
    rect = tabs != nullptr && tabs->IsWindow() ? tabs->GetWindowRect() : uiframe::TRect();
}

bool FTabDialog::MoveTab(int x, int y, int width, int height, bool repaint)
{
    if (tabs == nullptr) return false;
    tabs->MoveWindow(x, y, width, height, repaint);
    return true;
}

// ---- FChildTabDialog ----

FChildTabDialog::FChildTabDialog(uiframe::TWindow* parent, int resId, uiframe::TModule* module)
    : uiframe::TDialog(parent, resId, module)
{
    Attr.visible = false;
}

FChildTabDialog::~FChildTabDialog() = default;

FTabDialog* FChildTabDialog::OwnerDialog() const
{
    // Null when the parent is not a tab dialog; callers must test for that.
    return dynamic_cast<FTabDialog*>(GetParent());
}

void FChildTabDialog::SetEditing(bool dirty, bool geometry)
{
    // The page keeps no editing state here; it hands the change to the surrounding dialog, and
    // without one the call has no effect.
    if (FTabDialog* owner = OwnerDialog()) owner->SetEditing(dirty, geometry);
}

QWidget* FChildTabDialog::CreateWidget(QWidget* parentWidget)
{
    auto* widget = new PageWidget(*this, parentWidget);
    widget->resize(Template().width, Template().height);
    // The controls of the class take the place, size and text of the template's control with
    // their id, as in any dialog.
    for (const uiframe::TControlTemplate& c : Template().controls) {
        uiframe::TWindow* child = ChildWithId(c.id);
        // A template control for which the page has no object is skipped.
        if (child == nullptr) continue;
        child->Attr.X = c.x;
        child->Attr.Y = c.y;
        child->Attr.W = c.w;
        child->Attr.H = c.h;
        // A title the class has already given its control wins; the template's text only fills an
        // empty one.
        if (auto* control = dynamic_cast<uiframe::TControl*>(child); control && control->Title().empty() && !c.text.empty())
            control->SetCaption(c.text);
    }
    return widget;
}
