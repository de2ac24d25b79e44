#pragma once
// The Show/Hide dialog of a graphic view (FFilterDialog, template 26800 "Show/Hide RKV Objects"):
// three columns of check boxes, the objects, their names and their point numbers of each kind,
// plus DXF objects, the DXF background and the contour lines imported from the contouring
// program. It edits a copy of the view's filter (working) and greys what the view kind cannot show
// (allowed). Receivers and imported contour lines exclude each other: while "Contour " is checked
// the three receiver boxes are grey, and while any receiver box is checked "Contour " is.
//
// The view's part: copy its filter, run the dialog modally, and on 1 take the copy, show it in the
// status bar (FGVSStatusBar::ShowFilter) and rebuild its drawing.
#include <appsvc/planview.h>

#include <uiframe/dialog.h>

inline constexpr int kFilterDialogResource = 26800;
inline constexpr int kHelpButtonId = 998;

class FFilterDialog : public uiframe::TDialog {
public:
    // The boxes of the filter, in the order of the working filter's flags they edit.
    static constexpr int kFilterBoxCount = 29;

    // working: the filter edited (written only on OK); allowed: what the view kind can show (its
    // flags 0 to 8, 10 and 11 are read). Neither is owned; both outlive the dialog.
    FFilterDialog(uiframe::TWindow* parent, FViewFilter* working, const FViewFilter* allowed,
                  int resId = kFilterDialogResource, uiframe::TModule* module = nullptr);
    ~FFilterDialog() override;

    // Enables or greys each box by the allowed filter (and the receivers against "Contour " by the
    // working filter), then shows the working filter.
    void SetupWindow() override;
    // Ignores buffer: uiframe::tdGetData stores each box (checked or not) into its working flag,
    // any other direction checks the boxes from the flags. Returns 29.
    unsigned Transfer(void* buffer, int direction) override;
    // Closes the help first when this dialog opened it.
    bool CanClose() override;

    // OK: the boxes into the working filter, the dialog ends with 1. Cancel: ends with 2, the
    // working filter as it was.
    void CmOk() override;
    void CmCancel() override;
    // Help: the dialog's page of "rkv.hlp".
    void CmHelp();
    // The column buttons.
    void SetAllText();
    void ClearAllText();
    void SetAllNumbers();
    void ClearAllNumbers();
    void SetAllObjects();
    void ClearAllObjects();
    // After a click on a receiver box: "Contour " greyed while any is checked, else enabled when
    // the view kind allows contour lines.
    void ReceiversClicked();
    // After a click on "Contour ": the receiver boxes greyed while it is checked, else enabled when
    // the view kind allows receivers.
    void ContourLinesClicked();

    // Box i of the table (0 to 28), then the column buttons; null for another index.
    uiframe::TCheckBox* FilterBox(int index) const;
    uiframe::TCheckBox* BoxWithId(int controlId) const;

    UI_RESPONSE_TABLE(FFilterDialog, TDialog,
                      uiframe::EvCommand(kHelpButtonId, &FFilterDialog::CmHelp),
                      uiframe::EvCommand(uiframe::IDOK, &FFilterDialog::CmOk),
                      uiframe::EvCommand(uiframe::IDCANCEL, &FFilterDialog::CmCancel),
                      uiframe::EvCommand(225, &FFilterDialog::SetAllText),
                      uiframe::EvCommand(226, &FFilterDialog::ClearAllText),
                      uiframe::EvCommand(227, &FFilterDialog::SetAllNumbers),
                      uiframe::EvCommand(228, &FFilterDialog::ClearAllNumbers),
                      uiframe::EvCommand(229, &FFilterDialog::SetAllObjects),
                      uiframe::EvCommand(230, &FFilterDialog::ClearAllObjects),
                      uiframe::EvCommand(223, &FFilterDialog::ReceiversClicked),
                      uiframe::EvCommand(206, &FFilterDialog::ReceiversClicked),
                      uiframe::EvCommand(212, &FFilterDialog::ReceiversClicked),
                      uiframe::EvCommand(237, &FFilterDialog::ContourLinesClicked))

private:
    bool Checked(int index) const;
    void SetChecked(int index, bool on);
    void Enable(int index, bool on);
    bool AnyReceiverChecked() const;
    void UncheckColumnButtons(int setAllId, int clearAllId);

    // The 29 filter boxes, then 225, 226, 227, 228, 229, 230.
    uiframe::TCheckBox* boxes[kFilterBoxCount + 6] = {};
    FViewFilter* working;
    const FViewFilter* allowed;
    // Stands in for a working or allowed filter that was not given: nothing shown, nothing allowed.
    FViewFilter missing;
    bool helpShown = false;
};
