#pragma once
// The "Set Print Scale" dialog (FSetPrintScaleDialog, template 25793): how the graphic views are
// laid out on printer pages. It keeps the choice between fitting the view to one page and a fixed
// scale (so many feet to the inch, or metres to the centimetre) in the run's preferences, and the
// total horizontal and vertical printer margins in the settings file ("HMARGIN", "VMARGIN", in
// inches, written with "%f").
//
// OK: an input dialog of the run holding unapplied changes that the user leaves unresolved keeps
// the dialog open; then the three fields are checked (0 to 99999), and only when all of them pass
// are the preferences stored (a failure reported, "ui/scaledlg" line 216), the run marked changed
// and the margins written; then the dialog closes. A refused field keeps the dialog open with
// nothing stored. Cancel reloads the preferences (dropping what the dialog changed in memory; a
// failure reported, line 182) and closes.
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

class FGVSDocument;
class FPreferences;
class FFloat32EditConverter;

inline constexpr int kPrintScaleDialogResource = 25793;
inline constexpr int kPrintScaleFitRadio = 302;
inline constexpr int kPrintScaleFixedRadio = 303;
inline constexpr int kPrintScaleEdit = 304;
inline constexpr int kPrintScaleUnits = 305;
inline constexpr int kPrintScaleHMarginEdit = 306;
inline constexpr int kPrintScaleHMarginUnits = 307;
inline constexpr int kPrintScaleVMarginEdit = 308;
inline constexpr int kPrintScaleVMarginUnits = 309;
inline constexpr int kPrintScaleHelpButton = 998;

// The paper unit in inches: one inch, one centimetre.
inline constexpr float kPaperUnitInch = 1.0f;
inline constexpr float kPaperUnitCentimetre = 0.3937008f;

class FSetPrintScaleDialog : public uiframe::TDialog {
public:
    // Takes the run's preferences from document (null document: none).
    FSetPrintScaleDialog(uiframe::TWindow* parent, FGVSDocument* document,
                         int resId = kPrintScaleDialogResource, uiframe::TModule* module = nullptr);
    // Releases the preferences (Forget).
    ~FSetPrintScaleDialog() override;

    // The radio of FitToPage, the scale in the run's units, the scale radio's caption ("1 inch = "
    // or "1 cm = ") and the two margins from the settings file in inches or centimetres.
    void SetupWindow() override;
    // Closes the help this dialog opened, then the framework's check (the three fields).
    bool CanClose() override;

    void CmOk() override;
    void CmCancel() override;
    void CmHelp();
    // 302 clicked: the scale field is disabled; 303 clicked: enabled.
    void CmFitToPage();
    void CmFixedScale();

    uiframe::TRadioButton& FitRadio() { return *fitRadio; }
    uiframe::TRadioButton& ScaleRadio() { return *scaleRadio; }
    FFloat32EditConverter& ScaleEdit() { return *scaleEdit; }
    FFloat32EditConverter& HMarginEdit() { return *hMarginEdit; }
    FFloat32EditConverter& VMarginEdit() { return *vMarginEdit; }
    FPreferences* Preferences() const { return preferences; }

    UI_RESPONSE_TABLE(FSetPrintScaleDialog, TDialog,
                      uiframe::EvCommand(kPrintScaleHelpButton, &FSetPrintScaleDialog::CmHelp),
                      uiframe::EvCommand(uiframe::IDOK, &FSetPrintScaleDialog::CmOk),
                      uiframe::EvCommand(uiframe::IDCANCEL, &FSetPrintScaleDialog::CmCancel),
                      uiframe::EvCommand(kPrintScaleFitRadio, &FSetPrintScaleDialog::CmFitToPage),
                      uiframe::EvCommand(kPrintScaleFixedRadio, &FSetPrintScaleDialog::CmFixedScale))

private:
    int Units() const;

    uiframe::TButton* okButton;
    uiframe::TButton* cancelButton;
    uiframe::TRadioButton* fitRadio;
    uiframe::TRadioButton* scaleRadio;
    FFloat32EditConverter* scaleEdit;
    FFloat32EditConverter* hMarginEdit;
    FFloat32EditConverter* vMarginEdit;
    bool helpShown = false;
    FPreferences* preferences = nullptr;
    FGVSDocument* document;
};

// Lets command 297 of the graphic views run this dialog modally on the view's run.
void InstallPrintScaleDialog();
