#pragma once
// "Ground Zone Input" (template 19000): the input dialog of the run's ground zones. A ground zone is
// a closed polygon of named points inside which the ground has a kind (General page: one of
// GroundTypeNames) and a flow resistivity in cgs rayls (20 to 30000, typed only for "Custom"; the
// other kinds put their own value and disable the field), and notes (Notes page). Grid columns
// "Pnt. #", "X", "Y" (widths 8, 10, 10); the points' z is neither shown nor changed. Kind index 5;
// module ui/grndzdlg.
#include <ui/dialogs/pointdlg.h>

inline constexpr int kGroundZoneDialogId = 19000;
inline constexpr int kGroundZoneGeneralPageId = 19100;
inline constexpr int kGroundZoneNotesPageId = 19300;
// Controls of the General page.
inline constexpr int kFlowResistivityEdit = 201;
inline constexpr int kGroundTypeList = 202;
inline constexpr int kGroundZoneNotesEdit = 203;

// The ground kinds in list order, and the flow resistivity (cgs rayls) that choosing one puts into
// the zone; "Custom" (8) puts 0 and lets the user type the value.
inline constexpr int kGroundTypeCount = 9;
inline constexpr int kCustomGroundType = 8;
extern const char* const GroundTypeNames[kGroundTypeCount];
extern const int32_t GroundTypeFlowResistivity[kGroundTypeCount];

// The page base of the ground zone dialog: the name combo box 200 (19 characters).
class FGroundZoneTabDialog : public FPointListTabDialog<FGroundZone> {
public:
    FGroundZoneTabDialog(FTabDialog* dialog, OdObject* zone, int resId)
        : FPointListTabDialog<FGroundZone>(dialog, zone, resId, 20) {}
};

// "General": the ground kind (drop-down list 202) and the flow resistivity (edit 201).
class FGroundZoneGeometricsDialog : public FGroundZoneTabDialog {
public:
    FGroundZoneGeometricsDialog(FTabDialog* dialog, OdObject* zone, int resId = kGroundZoneGeneralPageId);
    // The dialog's set-up, then the nine kinds in the list.
    void SetupWindow() override;
    // Flow resistivity through the edit's validator (modified mark cleared); kind: 1 selects the
    // zone's entry, 0 takes the selected entry (a zone whose stored kind has no entry keeps it); the
    // edit enabled only for "Custom"; then the name.
    unsigned TransferPage(void* data, int direction) override;
    // A kind picked: a change with results affected, the kind's resistivity into the zone and the
    // field, the field enabled only for "Custom".
    void OnTypeChanged();

    uiframe::TEdit* ResistivityEdit() const { return resistivity; }
    uiframe::TComboBox* TypeList() const { return typeList; }

private:
    void EnableForType(int type);

    uiframe::TEdit* resistivity;
    uiframe::TComboBox* typeList;
};

// "Notes": the notes edit 203.
class FGroundZoneNotesDialog : public FNotesPage<FGroundZoneTabDialog> {
public:
    FGroundZoneNotesDialog(FTabDialog* dialog, OdObject* zone)
        : FNotesPage<FGroundZoneTabDialog>(dialog, zone, kGroundZoneNotesPageId, kGroundZoneNotesEdit) {}
};

class FGroundZoneDialog : public FPointListDialog<FGroundZone, FGroundZoneAllSet> {
public:
    explicit FGroundZoneDialog(FGVSDocument& document);

    const char* GetViewName() const override { return "Ground Zone Input"; }
    int GetTypeIndex() override { return 5; }
    std::string GetGridTitle() override { return "Ground Zone: <name>   "; }
    // Gives back the current ground zone (a stored one is forgotten, one never stored deleted) and
    // makes one with FPreferences::NewGroundZone, assigned to the run database (an error there is
    // reported and the zone stays current, unassigned).
    int NewObject() override;

protected:
    FChildTabDialog* MakeGeneralPage() override;
    FChildTabDialog* MakeNotesPage() override;
};
