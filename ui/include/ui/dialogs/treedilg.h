#pragma once
// "Tree Zone Input" (template 27000): the input dialog of the run's tree zones, closed outlines
// holding trees, with a name, an average tree height (General page, in the run's length unit, 0 to
// 999,999) and notes (Notes page). Grid columns "Pnt. #", "X", "Y", "Z(ground)" (widths 8, 10, 10,
// 16). Kind index 6: select notifications of other kinds change nothing. Module treedilg.
#include <ui/dialogs/pointdlg.h>

// Registers the dialog's main and page templates (once). → the main template's id.
int RegisterTreeZoneDialogTemplates();

inline constexpr int kTreeZoneDialogId = 27000;
inline constexpr int kTreeZoneGeneralPageId = 27100;
inline constexpr int kTreeZoneNotesPageId = 27200;

// The page base of both pages: the name combo box 200 (49 characters).
class FTreeTabDialog : public FPointListTabDialog<FTreeZone> {
public:
    FTreeTabDialog(FTabDialog* dialog, OdObject* zone, int resId)
        : FPointListTabDialog<FTreeZone>(dialog, zone, resId, 50) {}
};

// "General": the average height (edit 201, 11 characters, unit label 203).
class FTreeGeometricsDialog : public FTreeTabDialog {
public:
    FTreeGeometricsDialog(FTabDialog* dialog, OdObject* zone);
    // The height between the zone and edit 201 in the run's units (the label relabelled when
    // filling), its modified flag cleared, then the name. → the sum of both counts; 0 without zone.
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* HeightEdit() const { return height; }
    uiframe::TStatic* HeightLabel() const { return height->UnitsLabel(); }

private:
    FFloat32EditConverter* height;
};

// "Notes": the notes edit 207.
class FTreeNotesDialog : public FNotesPage<FTreeTabDialog> {
public:
    FTreeNotesDialog(FTabDialog* dialog, OdObject* zone) : FNotesPage<FTreeTabDialog>(dialog, zone, kTreeZoneNotesPageId, 207) {}
};

class FTreeDialog : public FPointListDialog<FTreeZone, FTreeZoneAllSet> {
public:
    explicit FTreeDialog(FGVSDocument& document);

    const char* GetViewName() const override { return "Tree Zone Input"; }
    int GetTypeIndex() override { return 6; }
    std::string GetGridTitle() override { return "Tree Zone: <name>   "; }
    // Drops the current zone and makes one with FPreferences::NewTreeZone, assigned to the run
    // database (reported with treedilg when that fails; the zone stays current in any case).
    int NewObject() override;

protected:
    FChildTabDialog* MakeGeneralPage() override { return new FTreeGeometricsDialog(this, current); }
    FChildTabDialog* MakeNotesPage() override { return new FTreeNotesDialog(this, current); }
};
