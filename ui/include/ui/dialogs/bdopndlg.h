#pragma once
// The design pickers: six small modal dialogs (template 26900) that choose a stored barrier design
// (FBarrierDesign) or parallel-barrier design (RVDesign) of a run by name, to open it, to delete
// it, or to check a name under which a design is to be remembered. They only choose and check
// names; the calling views open, delete, rename and store the designs.
//
//   family            open                     delete                        remember as
//   barrier           FBarrierDesignDialog     FBarrierDesignDeleteDialog    FBarrierDesignSaveAsDialog
//   parallel barrier  FParallelDesignDialog    FParallelDesignDeleteDialog   FParallelDesignSaveAsDialog
//
// The list (231) shows every stored design's name in extent order; a selection copies the name
// into the edit (230), a double click copies it and runs the dialog's own OK. An empty name keeps
// the dialog open without a message.
//   open, delete  OK takes the first design of that name in extent order into the caller's pointer
//                 with one use for the caller (who ends it with OdObject::Forget) and ends with 1;
//                 an unknown name: 25013 / 25660 under "Error", the dialog stays open.
//   remember as   the caller's pointer holds the design to be named (unchanged). OK accepts the
//                 name unless the first design of that name is another stored object (25014 /
//                 25661 under "Error", not accepted); IsAccepted and GetName tell the caller.
// Cancel ends with 2. Database errors while listing or searching are reported with the source
// "ui/bdopndlg" and end the walk.
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <string>

class FBarrierDesign;
class FGVSDocument;
class RVDesign;

inline constexpr int kDesignDialogResource = 26900;
inline constexpr int kDesignNameEdit = 230;
inline constexpr int kDesignNameList = 231;

inline constexpr int kMsgBarrierDesignNotFound = 25013;
inline constexpr int kMsgBarrierDesignNameTaken = 25014;
inline constexpr int kMsgParallelDesignNotFound = 25660;
inline constexpr int kMsgParallelDesignNameTaken = 25661;

// The open dialog of the designs of class Design; base of the delete and remember-as dialogs.
// Instantiated for FBarrierDesign and RVDesign only.
template <class Design>
class FDesignPickerDialog : public uiframe::TDialog {
public:
    FDesignPickerDialog(uiframe::TWindow* parent, Design** designOut, FGVSDocument* document, int resId,
                        uiframe::TModule* module);

    // Caption of the open dialog, the list filled.
    void SetupWindow() override;
    void CmOk() override;
    void CmCancel() override;
    // The selected name into the edit (at most 98 characters).
    void SelectDesign();
    // As SelectDesign, then the dialog's own CmOk.
    void PickDesign();

    uiframe::TEdit& NameEdit() { return *nameEdit; }
    uiframe::TListBox& DesignList() { return *designList; }

    UI_RESPONSE_TABLE(FDesignPickerDialog, TDialog,
                      uiframe::EvChildNotify(kDesignNameList, uiframe::LBN_SELCHANGE,
                                             &FDesignPickerDialog::SelectDesign),
                      uiframe::EvChildNotify(kDesignNameList, uiframe::LBN_DBLCLK,
                                             &FDesignPickerDialog::PickDesign))

protected:
    // The edit's name, at most 98 characters.
    std::string TypedName() const;
    // The first stored design named name in extent order, or null (also after a database error).
    // keep: the design is left in use for the caller; otherwise it is given back at once and the
    // result only tells which object it was.
    Design* FindByName(const std::string& name, bool keep);
    // Walks the stored designs in extent order, each loaded and handed to visit, which says how
    // to go on: the next design, stop, or stop leaving this design in use. A database error is
    // reported and ends the walk.
    enum class WalkStep { Next, Stop, StopKeeping };
    template <class Visit>
    void WalkDesigns(Visit visit);
    // The family's message under "Error" (exclamation icon, OK): the unknown name, or the name of
    // another design.
    void ShowError(bool nameTaken);
    // The family's caption of a role: 0 open, 1 delete, 2 remember as.
    void SetRoleCaption(int role);
    // The remember-as dialog's set-up (caption, the named design's name shown) and OK.
    void RememberAsSetup();
    void RememberAsOk();

    FGVSDocument* document;
    Design** designOut;
    uiframe::TEdit* nameEdit;
    uiframe::TListBox* designList;
    char nameBuffer[100] = {};
    bool accepted = false;
};

class FBarrierDesignDialog : public FDesignPickerDialog<FBarrierDesign> {
public:
    FBarrierDesignDialog(uiframe::TWindow* parent, FBarrierDesign** designOut, FGVSDocument* document,
                         int resId = kDesignDialogResource, uiframe::TModule* module = nullptr)
        : FDesignPickerDialog(parent, designOut, document, resId, module) {}
};

class FBarrierDesignDeleteDialog : public FBarrierDesignDialog {
public:
    using FBarrierDesignDialog::FBarrierDesignDialog;
    void SetupWindow() override {
        FBarrierDesignDialog::SetupWindow();
        SetRoleCaption(1);
    }
};

class FBarrierDesignSaveAsDialog : public FBarrierDesignDialog {
public:
    using FBarrierDesignDialog::FBarrierDesignDialog;
    void SetupWindow() override { RememberAsSetup(); }
    void CmOk() override { RememberAsOk(); }
    bool IsAccepted() const { return accepted; }
    const char* GetName() const { return nameBuffer; }
};

class FParallelDesignDialog : public FDesignPickerDialog<RVDesign> {
public:
    FParallelDesignDialog(uiframe::TWindow* parent, RVDesign** designOut, FGVSDocument* document,
                          int resId = kDesignDialogResource, uiframe::TModule* module = nullptr)
        : FDesignPickerDialog(parent, designOut, document, resId, module) {}
};

class FParallelDesignDeleteDialog : public FParallelDesignDialog {
public:
    using FParallelDesignDialog::FParallelDesignDialog;
    void SetupWindow() override {
        FParallelDesignDialog::SetupWindow();
        SetRoleCaption(1);
    }
};

class FParallelDesignSaveAsDialog : public FParallelDesignDialog {
public:
    using FParallelDesignDialog::FParallelDesignDialog;
    void SetupWindow() override { RememberAsSetup(); }
    void CmOk() override { RememberAsOk(); }
    bool IsAccepted() const { return accepted; }
    const char* GetName() const { return nameBuffer; }
};
