#pragma once
// "Contour Zone Input" (template 19600): the input dialog of the run's contour zones. A contour zone
// is a closed polygon of plain points with the values of the contour grid laid over it (General
// page): the contour tolerance in dB (0 to 9999), the minimum grid spacing and the grid height
// (lengths in the run's unit system, 0 to 99,999), and notes (Notes page). Grid columns "Pnt. #",
// "X", "Y"; the points' z is neither shown nor changed. No change made here is a change of the
// calculation's input: applying keeps the run's results valid. Kind index 7; module ui/contdlg.
#include <ui/dialogs/pointdlg.h>

class FFloat32EditConverter;

inline constexpr int kContourZoneDialogId = 19600;
inline constexpr int kContourZoneGeneralPageId = 19700;
inline constexpr int kContourZoneNotesPageId = 19900;
// Controls of the pages.
inline constexpr int kContourNameCombo = 201;
inline constexpr int kGridHeightEdit = 202;
inline constexpr int kContourZoneNotesEdit = 203;
inline constexpr int kContourToleranceEdit = 204;
inline constexpr int kGridSpacingEdit = 205;
inline constexpr int kGridHeightLabel = 206;
inline constexpr int kGridSpacingLabel = 207;

// The page base of the contour zone dialog: the name combo box 201 (19 characters).
class FContourZoneTabDialog : public FNamedObjectTabDialog {
public:
    FContourZoneTabDialog(FTabDialog* dialog, OdObject* zone, int resId)
        : FNamedObjectTabDialog(dialog, zone, resId, kContourNameCombo, 20) {}
    FContourZone* Current() const { return static_cast<FContourZone*>(object); }

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<FContourZone*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<FContourZone*>(o)->theNotes; }
};

// "General": contour tolerance (204), minimum grid spacing (205, unit label 207) and grid height
// (202, unit label 206).
class FContourZoneGeometricsDialog : public FContourZoneTabDialog {
public:
    FContourZoneGeometricsDialog(FTabDialog* dialog, OdObject* zone, int resId = kContourZoneGeneralPageId);
    // Tolerance through its validator, the two lengths through their converters in the run's units
    // (labels written when filling), the three modified marks cleared, then the name.
    unsigned TransferPage(void* data, int direction) override;

    uiframe::TEdit* ToleranceEdit() const { return tolerance; }
    FFloat32EditConverter* SpacingEdit() const { return spacing; }
    FFloat32EditConverter* HeightEdit() const { return height; }

private:
    uiframe::TEdit* tolerance;
    FFloat32EditConverter* spacing;
    FFloat32EditConverter* height;
};

// "Notes": the notes edit 203.
class FContourZoneNotesDialog : public FNotesPage<FContourZoneTabDialog> {
public:
    FContourZoneNotesDialog(FTabDialog* dialog, OdObject* zone)
        : FNotesPage<FContourZoneTabDialog>(dialog, zone, kContourZoneNotesPageId, kContourZoneNotesEdit) {}
};

class FContourZoneDialog : public FPointListDialog<FContourZone, FContourZoneAllSet> {
public:
    explicit FContourZoneDialog(FGVSDocument& document);

    const char* GetViewName() const override { return "Contour Zone Input"; }
    int GetTypeIndex() override { return 7; }
    std::string GetGridTitle() override { return "Contour Zone: <name>   "; }
    // Every change of this dialog leaves the calculation's input alone.
    void SetEditing(bool changed, bool affectsResults) override;
    // Gives back the current contour zone and makes one with FPreferences::NewContourZone, assigned
    // to the run database (an error there is reported and the zone stays current, unassigned).
    int NewObject() override;
    // "%d\t%f\t%f\r": point number, x and y in the run's display unit.
    std::string GetRowText(OdObject* point, int row) override;

protected:
    FChildTabDialog* MakeGeneralPage() override;
    FChildTabDialog* MakeNotesPage() override;
    OdObject* NewPlainPoint() override;
};
