#pragma once
// The DXF Length Units dialog (DxfUnitsDlg, template 1541): the user chooses the length unit of a
// DXF file before it is imported. OK writes the chosen index through the caller's pointer (the
// dialog itself always ends with 2); Escape or closing leaves the index as it was. The import
// multiplies the file's lengths by DxfUnitsDlg::FactorToFeet of the index.
#include <uiframe/dialog.h>

#include <cstdint>

inline constexpr int kDxfUnitsDialogResource = 1541;
inline constexpr int kDxfUnitsPromptId = 102;
inline constexpr int kDxfUnitsWarningId = 103;
inline constexpr int kDxfUnitsListId = 104;
// The texts of the prompt and the warning in the string table.
inline constexpr int kDxfUnitsPromptString = 25684;
inline constexpr int kDxfUnitsWarningString = 25686;

class DxfUnitsDlg : public uiframe::TDialog {
public:
    static constexpr int kUnitCount = 7;

    // result: the caller's unit index (not owned; written on OK only).
    DxfUnitsDlg(uiframe::TWindow* parent, int32_t* result, int resId = kDxfUnitsDialogResource,
                uiframe::TModule* module = nullptr);
    ~DxfUnitsDlg() override;

    // The prompt and warning from the string table, the seven units, "Feet" selected.
    void SetupWindow() override;
    // The hourglass while the index is written; then the dialog closes with 2.
    void CmOk() override;
    // Help (998) does nothing.
    void CmHelp() {}

    // The unit's name ("Feet" .. "Kilometers"); "" for another index.
    static const char* UnitText(int index);
    // What a length in the unit is in feet; 0 for another index.
    static double FactorToFeet(int index);

    uiframe::TComboBox& UnitsList() { return *unitsList; }
    std::string PromptText() const;
    std::string WarningText() const;

    UI_RESPONSE_TABLE(DxfUnitsDlg, TDialog, uiframe::EvCommand(uiframe::IDOK, &DxfUnitsDlg::CmOk),
                      uiframe::EvCommand(998, &DxfUnitsDlg::CmHelp))

private:
    uiframe::TStatic* prompt;
    uiframe::TStatic* warning;
    uiframe::TComboBox* unitsList;
    int32_t* result;
};
