#pragma once
// Dialogs from declarative templates (caption, size, controls with ids, kinds, texts and
// positions), run modally (Execute, which returns the end code) or modelessly (Create). Controls
// declared by the dialog's class (controls.h) are bound to the template's controls of the same id;
// the others get plain widgets. OK (IDOK) asks CanClose, which runs the edits' validators, moves
// the data out of the controls into the transfer buffer and ends with IDOK; Cancel ends with
// IDCANCEL and moves nothing.
//
// Transfer buffer: the data of every control whose transfer is enabled, in the order the controls
// were made, each at the next offset aligned for its type (as the members of a plain struct):
//   edit, static   char[textLimit]           check box, radio button   uint16_t
//   combo box      TComboBoxData             list box                  TListBoxData
//   an edit whose validator has the transfer option: what the validator's Transfer moves.
#include <map>
#include <string>
#include <vector>

#include "uiframe/controls.h"
#include "uiframe/window.h"

class QDialog;

namespace uiframe {

struct TControlTemplate {
    int id;
    TControlKind kind;
    std::string text;
    int x, y, w, h; // pixels in the dialog
};

struct TDialogTemplate {
    std::string caption;
    int width, height;
    std::vector<TControlTemplate> controls;
};

// The program's dialog templates by resource id.
void RegisterDialogTemplate(int resId, TDialogTemplate tpl);
const TDialogTemplate* FindDialogTemplate(int resId);

class TDialog : public TWindow {
public:
    TDialog(TWindow* parent, int resId, TModule* module = nullptr);
    TDialog(TWindow* parent, const TDialogTemplate& tpl, TModule* module = nullptr);
    ~TDialog() override;

    // Modal: makes the window, runs a modal loop until CloseWindow/EndDialog. → the end code (IDOK,
    // IDCANCEL or the code given), -1 when the template is missing.
    virtual int Execute();
    // Modeless: makes the window and shows it. → false when the template is missing.
    bool Create() override;
    void Destroy(int retVal = 0) override;
    bool AutoCreate() const override { return false; }
    bool IsModal() const { return modal_; }

    // CanClose: the children's validators (the first refusal reports its error and takes the
    // focus) and the children's CanClose.
    bool CanClose() override;
    // Ends a modal dialog with retVal (or destroys a modeless one) when CanClose agrees, after moving
    // the controls' data into the transfer buffer.
    void CloseWindow(int retVal = IDCANCEL) override;
    // Ends without asking and without transfer.
    void EndDialog(int retVal);

    void SetTransferBuffer(void* buffer) { transferBuffer_ = buffer; }
    void* GetTransferBuffer() const { return transferBuffer_; }
    // Moves data between the controls and buffer (tdGetData: controls to buffer; tdSetData: buffer
    // to controls). → bytes moved.
    unsigned Transfer(void* buffer, int direction) override;
    // Transfer with the dialog's own buffer (nothing without one).
    void TransferData(TTransferDirection direction);

    virtual void CmOk();
    virtual void CmCancel();
    void SetupWindow() override;
    void EvClose() override;

    int GetResId() const { return resId_; }
    const TDialogTemplate& Template() const { return tpl_; }
    // The control of the template with id (bound or plain), null when none.
    QWidget* ControlWidget(int id) const;

    UI_RESPONSE_TABLE(TDialog, TWindow, EvCommand(IDOK, &TDialog::CmOk), EvCommand(IDCANCEL, &TDialog::CmCancel))

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    void buildControls();
    int resId_;
    TDialogTemplate tpl_;
    bool hasTemplate_;
    bool modal_ = false;
    int result_ = IDCANCEL;
    void* transferBuffer_ = nullptr;
    std::map<int, QWidget*> plain_;
};

} // namespace uiframe
