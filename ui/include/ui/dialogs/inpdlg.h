#pragma once
// FInputDialog: the frame of every input dialog. It joins the tab half (FTabDialog: strip 147, page
// frame 139, Close 12), the grid half (FSpreadDialog: grid 1401) and the view of the run document
// (FGVSView), all on one dialog window (uiframe's TDialog, a virtual base of both halves), and
// routes the dialog's commands, the controls' messages and the view notifications to the virtual
// operations that FSegContDialog (sgcntdlg.h) and the concrete dialogs supply. It holds no data
// and cannot be made alone.
//
// Commands: 262 and 998 help, 40 Apply, 12 Close, 17 Delete, 16 New; then the grid half's (rows,
// clipboard, 164, the grid's notifications 54/59/60). Messages: 0x601 to the tab half, the grid's
// 0x503/0x508/0x512/0x514 to the grid half. Notifications (FGVSView::Notify, plus 8 and the query
// 37 here): 5 Apply(force), 6 Discard, 7 VnIsDirty, 21 select, 22 nothing, 23 added, 24 deleted,
// 25 changed, 26 redraw, 31 run reverted, 35/37 apply queries, 51 units changed, 52 units about to
// change.
#include <ui/dialogs/sprddlg.h>
#include <ui/dialogs/tabdlg.h>
#include <ui/gvsdoc.h>
#include <ui/gvsview.h>

#include <cstdint>
#include <string>

// Command ids of the input dialogs.
inline constexpr uint32_t CM_INPUT_HELP = 262;
inline constexpr uint32_t CM_INPUT_HELPBUTTON = 998;
inline constexpr uint32_t CM_INPUT_APPLY = 40;
inline constexpr uint32_t CM_INPUT_CLOSE = 12;
inline constexpr uint32_t CM_INPUT_DELETE = 17;
inline constexpr uint32_t CM_INPUT_NEW = 16;
inline constexpr int kSeparatorId = 171;

class FInputDialog : public FTabDialog, public FSpreadDialog, public FGVSView {
public:
    // The halves over the template resId (tab strip 147, grid 1401) and the view of document. A
    // most-derived class also constructs uiframe::TDialog(parent, resId, module).
    FInputDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module = nullptr);
    ~FInputDialog() override;

    // ---- the framework's operations, each supplied by FSegContDialog ----
    virtual bool Apply(bool force) = 0;
    virtual bool Discard() = 0;
    virtual bool VnQueryApply(ObjectEditQueryStruct* record) = 0;
    virtual bool QueryApplyUnits() = 0;
    virtual int GetTypeIndex() = 0;
    virtual std::string GetGridTitle() = 0;
    virtual void ShowHelp() = 0;
    virtual void CmApply() = 0;
    virtual void CmClose() = 0;
    virtual void CmDelete() = 0;
    virtual void CmNew() = 0;
    // Nothing to do (it has no caller in the framework): destroys what it is given.
    virtual void DeleteItem(OdObject* object);
    // A window handle of this dialog or of one of its children.
    virtual bool VnIsWindow(uiframe::TWindow* window);

    // ---- joins of the two halves and the view ----
    void SetEditing(bool changed, bool affectsResults) override = 0;
    bool IsEditing() override = 0;
    // The grid half's set-up (the dialog's own TDialog set-up with it), then the tab half's.
    void SetupWindow() override;
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;
    uiframe::TWindow* GetWindow() override { return this; }
    std::string GetTitle() override { return GetGridTitle(); }
    FGVSDocument* GetDocument() override;
    const char* GetViewType() const override { return "Input Dialog View"; }
    bool Notify(int event, intptr_t item) override;

    void CeHelp(uiframe::TCommandEnabler& ce) { ce.Enable(true); }

    UI_RESPONSE_TABLE(FInputDialog, FSpreadDialog,
                      uiframe::EvCommand(CM_INPUT_HELP, &FInputDialog::ShowHelp),
                      uiframe::EvCommandEnable(CM_INPUT_HELP, &FInputDialog::CeHelp),
                      uiframe::EvCommand(CM_INPUT_HELPBUTTON, &FInputDialog::ShowHelp),
                      uiframe::EvCommand(CM_INPUT_APPLY, &FInputDialog::CmApply),
                      uiframe::EvCommand(CM_INPUT_CLOSE, &FInputDialog::CmClose),
                      uiframe::EvCommand(CM_INPUT_DELETE, &FInputDialog::CmDelete),
                      uiframe::EvCommand(CM_INPUT_NEW, &FInputDialog::CmNew))
};
