#pragma once
// FListViewWindow: the read-only text view of a run (the output window of the calculation's
// diagnostic stream and of the batch calculation): a list box of lines in a child window of the
// frame, unsorted, with both scroll bars and multiple, extended selection. The user can select
// lines and copy them (Copy, 24323 "&Copy\tCtrl+Ins": the selected lines in order, each ending in
// CR LF, as CF_TEXT); Undo, Cut, Paste, Delete, Clear, Add, Edit item and a double click do
// nothing. It never holds changes, so it never asks to be saved.
//
// It is appsvc's FListView for the run document (FRunDocument::OpenListView), made by the list
// and output view templates (viewtmpl.h).
#include <appsvc/listview.h>

#include <uiframe/docview.h>

#include <cstdint>
#include <string>

// Edit commands of the list.
inline constexpr uint32_t kCmListEditUndo = 24321;
inline constexpr uint32_t kCmListEditCut = 24322;
inline constexpr uint32_t kCmListEditCopy = 24323;
inline constexpr uint32_t kCmListEditPaste = 24324;
inline constexpr uint32_t kCmListEditDelete = 24325;
inline constexpr uint32_t kCmListEditClear = 24326;
inline constexpr uint32_t kCmListEditAdd = 24327;
inline constexpr uint32_t kCmListEditItem = 24328;

class FListViewWindow : public uiframe::TListView, public FListView {
public:
    static constexpr const char* kStaticName = "List View";
    // Placement of the window when it is set up.
    static constexpr int kInitialWidth = 500;
    static constexpr int kInitialHeight = 300;

    // A list view of document in parent (null: the frame gives it one); title "List View",
    // document index 0.
    FListViewWindow(uiframe::TDocument& document, uiframe::TWindow* parent);
    // Destroys the window.
    ~FListViewWindow() override;

    // The class's name, "List View".
    static const char* StaticName() { return kStaticName; }

    // Adds text as the last line and widens the horizontal extent for it. → its index.
    int AddString(const std::string& text);
    // Inserts text before index (-1: at the end). → its index.
    int InsertString(const std::string& text, int index);

    // The title: the view is known by the title it was given.
    const char* GetViewName() const override { return title.c_str(); }
    uiframe::TWindow* GetWindow() override { return this; }
    // Stores index; the caption becomes "<title> : <document name>".
    bool SetDocTitle(const std::string& documentName, int index) override;
    // Always true: the view holds nothing to save.
    bool CanClose() override { return true; }
    // Places the window at (0, 0), 500 x 300, and shows it.
    void SetupWindow() override;
    // vnDocClosed and vnRevert: true; vnIsDirty: false; vnIsWindow: true for the view's own
    // window (the item is the window); anything else unanswered.
    bool Notify(int event, intptr_t item) override;

    // The title becomes text; the caption "<text> : <document title>" with the stored index.
    void SetTextAndTitle(const std::string& text);
    int16_t GetDocumentIndex() const { return documentIndex; }

    // Copy: the selected lines, in ascending order, each followed by CR LF, as CF_TEXT; nothing
    // when no line is selected.
    void CmEditCopy();
    // The other edit commands: the list is read-only.
    void CmEditNothing() {}

    // ---- appsvc's FListView ----
    void Clear() override { ClearList(); }
    void AddLine(const std::string& line) override { AddString(line); }
    // The title becomes text; the caption names documentTitle (the run's title when empty).
    void SetTextAndTitle(const std::string& text, const std::string& documentTitle) override;

    UI_RESPONSE_TABLE(FListViewWindow, TListView,
                      uiframe::EvCommand(kCmListEditUndo, &FListViewWindow::CmEditNothing),
                      uiframe::EvCommand(kCmListEditCut, &FListViewWindow::CmEditNothing),
                      uiframe::EvCommand(kCmListEditCopy, &FListViewWindow::CmEditCopy),
                      uiframe::EvCommand(kCmListEditPaste, &FListViewWindow::CmEditNothing),
                      uiframe::EvCommand(kCmListEditDelete, &FListViewWindow::CmEditNothing),
                      uiframe::EvCommand(kCmListEditClear, &FListViewWindow::CmEditNothing),
                      uiframe::EvCommand(kCmListEditAdd, &FListViewWindow::CmEditNothing),
                      uiframe::EvCommand(kCmListEditItem, &FListViewWindow::CmEditNothing))

private:
    std::string title = kStaticName;
    int16_t documentIndex = 0;
};
