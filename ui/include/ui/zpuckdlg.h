#pragma once
// The puck elevation dialog (FZPuckDialog, template 25794 "Enter Object's Z Coordinate Using
// Puck"): while an object is digitized, puck key A opens it, the elevation of the point just
// entered is keyed in on the puck (keys 0-9 enter digits calculator-style with two fixed
// decimals, B backspaces, C clears, E ends like OK) or typed, and the opener stores it as the
// point's z. The dialog edits one length value that the opener owns, in the run's unit system
// (feet or metres shown; always feet in the value). Results: 1 after OK or key E (the value holds
// the entry in feet), 2 after Cancel.
//
// While the dialog is open only its own tablet context is enabled, so the puck keys reach it and
// not the view; without a tablet it works with keyboard and mouse.
#include <ui/digitwin.h>

#include <uiframe/dialog.h>

#include <cstdint>
#include <string>

class FFloat32EditConverter;
class FGVSDocument;
class FPreferences;
class Float32MetersFeet;

inline constexpr int kZPuckDialogResource = 25794;
inline constexpr int kZPuckEditId = 317;
inline constexpr int kZPuckLabelId = 318;
inline constexpr double kZPuckLimit = 100000000.0;
inline constexpr unsigned kZPuckTextLimit = 11;
// The field text Digit and Backspace read (at most this many characters).
inline constexpr std::size_t kZPuckReadLimit = 48;

class FZPuckDialog : public uiframe::TDialog, public FDigitizerWindow {
public:
    // value: the opener's length (feet), shown at set-up; document: the run (its preferences give
    // the unit system and are held until the dialog goes).
    FZPuckDialog(uiframe::TWindow* parent, Float32MetersFeet* value, FGVSDocument* document,
                 int resId = kZPuckDialogResource, uiframe::TModule* module = nullptr);
    // Disables and lowers the tablet context, releases the preferences; the digitizer part closes
    // the context.
    ~FZPuckDialog() override;

    // The framework's set-up, the tablet context opened; with a run: the value into the field and
    // the context enabled on top.
    void SetupWindow() override;
    // Moves the value between the field and the value object in the run's units (tdSetData 1
    // towards the field, tdGetData 0 back); 0 without a run or preferences.
    unsigned Transfer(void* buffer, int direction) override;
    // The framework's answer; a help this dialog opened is closed.
    bool CanClose() override;

    // ---- puck keys ----
    // Keys 0-9: the digit enters from the right (12.34 with 5 -> 123.45; 0.00 with 7 -> 0.07).
    void Digit(int digit);
    // Key B: the last digit goes and the point moves left (123.45 -> 12.34, 0.01 -> 0.00);
    // nothing when the value is 0.
    void Backspace();
    // Key C: the value becomes 0 (the field shows 0.00).
    void Clear();
    // Key E: as OK.
    void Enter() { CmOk(); }

    void PuckButton0(int32_t, int32_t) override { Digit(0); }
    void PuckButton1(int32_t, int32_t) override { Digit(1); }
    void PuckButton2(int32_t, int32_t) override { Digit(2); }
    void PuckButton3(int32_t, int32_t) override { Digit(3); }
    void PuckButton4(int32_t, int32_t) override { Digit(4); }
    void PuckButton5(int32_t, int32_t) override { Digit(5); }
    void PuckButton6(int32_t, int32_t) override { Digit(6); }
    void PuckButton7(int32_t, int32_t) override { Digit(7); }
    void PuckButton8(int32_t, int32_t) override { Digit(8); }
    void PuckButton9(int32_t, int32_t) override { Digit(9); }
    void PuckButton11(int32_t, int32_t) override { Backspace(); }
    void PuckButton12(int32_t, int32_t) override { Clear(); }
    void PuckButton14(int32_t, int32_t) override { Enter(); }

    // ---- buttons ----
    // With a run: the field into the value and the dialog ends with 1; otherwise nothing.
    void CmOk() override;
    // Ends with 2 at once; the value keeps what the last transfer put into it.
    void CmCancel() override;
    // Help (998): "rkv.hlp" at context 25794.
    void CmHelp();

    FFloat32EditConverter& Field() { return *field; }
    std::string FieldText() const;
    bool HelpShown() const { return helpShown; }

    UI_RESPONSE_TABLE(FZPuckDialog, TDialog, uiframe::EvCommand(998, &FZPuckDialog::CmHelp))

private:
    void SetFieldText(const std::string& text);

    FFloat32EditConverter* field;
    FPreferences* preferences = nullptr;
    FGVSDocument* document;
    uiframe::TButton* cancelButton;
    uiframe::TButton* okButton;
    bool helpShown = false;
    Float32MetersFeet* value;
};
