#pragma once
// "Building Row Input" (template 25000): the input dialog of the run's building rows. A building
// row is a line of named points with an average height (General page, length in the run's unit
// system, 0 to 999,999) and a building percentage (20 to 80), and notes (Notes page). Grid columns
// "Pnt. #", "X", "Y", "Z(ground)" (widths 8, 10, 10, 16). Kind index 3; module ui/bldngdlg.
#include <ui/dialogs/pointdlg.h>

class FBuildingDialog;

// Registers the dialog's main and page templates (once). → the main template's id.
int RegisterBuildingDialogTemplates();

inline constexpr int kBuildingDialogId = 25000;
inline constexpr int kBuildingGeneralPageId = 25100;
inline constexpr int kBuildingNotesPageId = 25200;

// The page base of the building row dialog: the name combo box 200 (49 characters).
class FBuildingTabDialog : public FPointListTabDialog<FBuilding> {
public:
    FBuildingTabDialog(FTabDialog* dialog, OdObject* building, int resId)
        : FPointListTabDialog<FBuilding>(dialog, building, resId, 50) {}
};

// "General": average height (edit 201 with its unit label 205) and building percentage (edit 202).
class FBuildingGeometricsDialog : public FBuildingTabDialog {
public:
    FBuildingGeometricsDialog(FTabDialog* dialog, OdObject* building, int resId = kBuildingGeneralPageId);
    // Percentage through its validator, height through its converter in the run's units (the label
    // relabelled when filling), both edits' modified marks cleared, then the name.
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* HeightEdit() const { return height; }
    uiframe::TEdit* PercentageEdit() const { return percentage; }
    uiframe::TStatic* HeightLabel() const { return height->UnitsLabel(); }

private:
    FFloat32EditConverter* height;
    uiframe::TEdit* percentage;
};

// "Notes": the notes edit 204.
class FBuildingNotesDialog : public FNotesPage<FBuildingTabDialog> {
public:
    FBuildingNotesDialog(FTabDialog* dialog, OdObject* building)
        : FNotesPage<FBuildingTabDialog>(dialog, building, kBuildingNotesPageId, 204) {}
};

class FBuildingDialog : public FPointListDialog<FBuilding, FBuildingAllSet> {
public:
    explicit FBuildingDialog(FGVSDocument& document);

    const char* GetViewName() const override { return "Building Row Input"; }
    int GetTypeIndex() override { return 3; }
    std::string GetGridTitle() override { return "Building: <name>   "; }
    // Gives back the current building row and makes one with FPreferences::NewBuilding, assigned
    // to the run database (an error there is reported and the row stays current, unassigned).
    int NewObject() override;

protected:
    FChildTabDialog* MakeGeneralPage() override;
    FChildTabDialog* MakeNotesPage() override;
};
