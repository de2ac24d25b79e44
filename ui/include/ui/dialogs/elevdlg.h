#pragma once
// "Terrain Line Input" (template 26000): the input dialog of the run's terrain lines, lines of named
// points that give the ground's elevation along them, with a name (19 characters) and notes. The
// General page holds only the name; the Notes page the notes. Grid columns "Pnt. #", "X", "Y", "Z"
// (widths 8, 10, 10, 10). Kind index 4; module ui/elevdlg.
#include <ui/dialogs/pointdlg.h>

// Registers the dialog's main and page templates (once). → the main template's id.
int RegisterElevationLineDialogTemplates();

inline constexpr int kElevationLineDialogId = 26000;
inline constexpr int kElevationLineGeneralPageId = 26200;
inline constexpr int kElevationLineNotesPageId = 26400;

// The page base of the terrain line dialog: the name combo box 200 (19 characters).
class FElevationLineTabDialog : public FPointListTabDialog<FElevationLine> {
public:
    FElevationLineTabDialog(FTabDialog* dialog, OdObject* line, int resId)
        : FPointListTabDialog<FElevationLine>(dialog, line, resId, 20) {}
};

// "General": the name only.
class FElevationLineGeometricsDialog : public FElevationLineTabDialog {
public:
    FElevationLineGeometricsDialog(FTabDialog* dialog, OdObject* line)
        : FElevationLineTabDialog(dialog, line, kElevationLineGeneralPageId) {}
};

// "Notes": the notes edit 205.
class FElevationLineNotesDialog : public FNotesPage<FElevationLineTabDialog> {
public:
    FElevationLineNotesDialog(FTabDialog* dialog, OdObject* line)
        : FNotesPage<FElevationLineTabDialog>(dialog, line, kElevationLineNotesPageId, 205) {}
};

class FElevationLineDialog : public FPointListDialog<FElevationLine, FElevationLineAllSet> {
public:
    explicit FElevationLineDialog(FGVSDocument& document);

    const char* GetViewName() const override { return "Terrain Line Input"; }
    int GetTypeIndex() override { return 4; }
    std::string GetGridTitle() override { return "Elevation Line: <name>   "; }
    // Gives back the current terrain line (a stored one is forgotten, as the building row dialog
    // does, so that nothing loaded is left behind) and makes one with
    // FPreferences::NewElevationLine, assigned to the run database.
    int NewObject() override;

protected:
    FChildTabDialog* MakeGeneralPage() override { return new FElevationLineGeometricsDialog(this, current); }
    FChildTabDialog* MakeNotesPage() override { return new FElevationLineNotesDialog(this, current); }
};
