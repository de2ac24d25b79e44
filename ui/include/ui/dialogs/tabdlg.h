#pragma once
// The tab half of the input dialogs: a strip of tabs (CTab) along the dialog and one page at a time
// (a modeless child dialog derived from FChildTabDialog) laid exactly over the frame control 139 of
// the dialog template. Switching tabs first takes the shown page's values into the object and asks
// the page whether it may close (its validators); only a valid page is left. A page is made when
// its tab is chosen and destroyed when another one is.
//
// The dialog window is uiframe's TDialog, a virtual base that the tab half shares with the grid
// half inside FInputDialog; a most-derived class initialises it. The strip reports a click with
// TABM_CLICK (0x601), the tab's index in the low 16 bits of lParam (signed), which EvMessage takes.
// Colours are 0x00BBGGRR values.
#include <uiframe/controls.h>
#include <uiframe/dialog.h>
#include <uiframe/messages.h>
#include <uiframe/tabstrip.h>

#include <cstdint>
#include <string>

class OdObject;
class OdString;
class FChildTabDialog;
class FObjectSelectNameListComboData;

// Control ids every input dialog template shares.
inline constexpr int kTabStripId = 147;
inline constexpr int kPageFrameId = 139;
inline constexpr int kCloseButtonId = 12;

// The tab strip control of a dialog; every Tab* call passes through to the platform's strip and
// answers its result (0 success, uiframe::TAB_ERR_INDEX for a tab that does not exist).
class CTab : public uiframe::TTabStrip {
public:
    CTab(uiframe::TWindow* parent, int id, uiframe::TModule* module = nullptr)
        : uiframe::TTabStrip(parent, id, module) {}
};

class FTabDialog : public virtual uiframe::TDialog, public virtual uiframe::TMessageHandler {
public:
    // Creates the Close button (12), the page frame (139, text length 255) and the strip with
    // tabStripId as children of the dialog; no page, currentIndex -1. The TDialog part is built from
    // (parent, resId, module) only when this class is the most derived one.
    FTabDialog(uiframe::TWindow* parent, int resId, int tabStripId = kTabStripId,
               uiframe::TModule* module = nullptr);
    ~FTabDialog() override;

    // ---- what a dialog supplies ----
    // The page of tab index for the current object, owned by the caller from then on; null when the
    // tab has none (the switch is then refused). The base gives null.
    virtual void CreatePage(int index, FChildTabDialog*& page);
    // Called once at set-up before the first page is shown: tab count and captions. Nothing here.
    virtual void CreatePages() {}
    // The dialog's change report (dirty: data differs from the object stored; geometry: the change
    // can alter calculation results). Nothing here.
    virtual void SetEditing(bool dirty, bool geometry) {}
    // The dialog's unapplied-changes flag; false here.
    virtual bool IsEditing() { return false; }
    // The object-name list that the pages' name combo boxes show; none here.
    virtual FObjectSelectNameListComboData* GetNameList() { return nullptr; }
    // Makes the object at index of the name list current (the pages' name combo box calls it with
    // notify true when the user picks a name). → false when refused; false here.
    virtual bool SelectObjectAt(int index, bool notify) { return false; }

    // TDialog's set-up, then the tab half's (SetupTabHalf).
    void SetupWindow() override;
    // The tab half's own set-up: frame hidden, tabs per row 0, tab 0 active, every tab background
    // 0x008080 with text 0xC0C0C0, CreatePages, ShowPage(0, false). A dialog with both halves calls
    // TDialog::SetupWindow once and then each half's own set-up.
    void SetupTabHalf();
    // Hands the transfer to the current page's TransferPage. → its count; 0 without a page.
    using uiframe::TDialog::TransferData;
    unsigned TransferData(void* data, int direction);
    // The current page's TransferPage(none, 0): its values into the object. 0 without a page.
    unsigned TransferCurrentPage();
    void SetPageDefaultName(const char* text);

    // Shows the page of tab index: nothing when force is false and index is already shown; the
    // strip switches (colours, active tab bold); a shown page takes its values into the object and
    // must agree to close, else the strip goes back and the page stays; CreatePage makes the new
    // page (none: the strip goes back); the old page is destroyed, the new one created over the
    // frame, filled (TransferPage(none, 1)) and shown. → true when index is shown afterwards.
    bool ShowPage(int index, bool force);
    // TABM_CLICK from the strip: ShowPage(index, false). Other messages are not taken.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

    // ---- tab strip operations: each answers 0 or false and does nothing without a strip ----
    int SetActiveTab(int index);
    int SetActiveTabBold(bool bold);
    // → true with the active tab's index; false with index 0 without a strip.
    bool GetActiveTab(int& index);
    int SetTabCount(int count);
    int SetTabsPerRow(int count);
    bool SetTabCaption(int index, const char* text);
    // Copies the caption of tab index into buffer (size characters with the end); empty without a
    // strip.
    void GetTabCaption(int index, char* buffer, int size);
    bool SetTabBackColor(int index, uiframe::COLORREF color);
    bool SetTabForeColor(int index, uiframe::COLORREF color);
    bool SetAllTabsBackColor(uiframe::COLORREF color);
    bool SetAllTabsForeColor(uiframe::COLORREF color);
    // Orientation 2, tab shape 2, horizontal text alignment 1, focus rectangle on, grey area
    // 0x808040, apply-to 1, stopping at the first failure. → true when all succeeded.
    bool SetTabStyle();
    // The strip's window rectangle (screen coordinates); empty without a strip.
    void GetTabRect(uiframe::TRect& rect);
    bool MoveTab(int x, int y, int width, int height, bool repaint);

    int CurrentIndex() const { return currentIndex; }
    FChildTabDialog* CurrentPage() const { return currentPage; }
    CTab* Tabs() const { return tabs; }
    uiframe::TStatic* PageFrame() const { return pageFrame; }
    uiframe::TButton* CloseButton() const { return closeButton; }
    // The page frame's rectangle in the dialog's client coordinates.
    uiframe::TRect PageFrameRect();

protected:
    // Deletes the current page (destroyed as a window first) and leaves none.
    void DropPage();

    int32_t currentIndex = -1;
    uiframe::TStatic* pageFrame = nullptr;
    uiframe::TButton* closeButton = nullptr;
    FChildTabDialog* currentPage = nullptr;
    CTab* tabs = nullptr;

private:
    void MarkTab(int index, bool active);
};

// The base of every tab page: a modeless child dialog over a page template of its own, laid over
// the owning dialog's page frame. Enter (IDOK) and Escape (IDCANCEL) inside a page do nothing.
class FChildTabDialog : public uiframe::TDialog {
public:
    FChildTabDialog(uiframe::TWindow* parent, int resId, uiframe::TModule* module = nullptr);
    ~FChildTabDialog() override;

    // Gives the page the object it edits; each page base supplies it.
    virtual void SetObject(OdObject* object, int index) {}
    // Shows the name of the current default object; nothing here.
    virtual void SetDefaultName(const char* text) {}
    // Moves values between the page's controls and the object: direction 1 fills the controls, 0
    // takes their values into the object. → the sum of the controls' counts.
    virtual unsigned TransferPage(void* data, int direction) { return 0; }

    // The owning dialog's SetEditing (the parent as an FTabDialog); nothing without one.
    void SetEditing(bool dirty, bool geometry);
    // The same, as the pages call it on a change of a field.
    void NotifyOwnerChanged(bool changed = true, bool affectsResults = true) { SetEditing(changed, affectsResults); }
    FTabDialog* OwnerDialog() const;

    // The name field of a page over the owning dialog's object-name list. Direction 1: the combo
    // box is refilled from the list and shows the object's entry, or the name as its text when the
    // object has none. Direction 0: the combo's text (at most 99 characters) renames the object
    // when it is not empty and equals no entry, case ignored; the list takes the new name and the
    // combo is refilled. → 0 without object; else the combo's count plus, for a new name, its length.
    unsigned TransferNameCombo(OdObject* object, OdString& name, uiframe::TComboBox* combo, int direction);

    void CmOk() override {}
    void CmCancel() override {}

protected:
    // A child widget of the dialog instead of a window of its own.
    QWidget* CreateWidget(QWidget* parentWidget) override;
};
