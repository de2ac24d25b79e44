#pragma once
// "Parallel Surface Input" (template 25695, view "Parallel Cross Section Input"): the surfaces of
// one parallel-barrier design (precvdlg.h has the design binding). A surface is an open line of
// points in the cross-section plane, each with an NRC and a note; the grid lists the points
// ("Pnt.No" locked grey, "Horiz" and "Z" with the length unit, "NRC", "Notes"). "General" holds the
// surface's NRC (0..1, given to its new points) and shows columns 1-4; "Notes" shows 1 and 5.
// Row text "%d\t%f\t%f\t%f\t%s\r"; Horiz and Z are read back only from marked cells.
#include <ui/dialogs/precvdlg.h>

#include <memory>

inline constexpr int kParallelSurfaceDialogId = 25695;
inline constexpr int kParallelSurfaceGeneralPageId = 25697;
inline constexpr int kParallelSurfaceNotesPageId = 25696;
inline constexpr int kParallelSurfaceNrcEdit = 201;
inline constexpr int kParallelSurfaceNotesEdit = 202;

class FParallelSurfaceTabDialog : public FNamedObjectTabDialog {
public:
    FParallelSurfaceTabDialog(FTabDialog* dialog, OdObject* surface, int resId)
        : FNamedObjectTabDialog(dialog, surface, resId, 200, 51) {}
    RVSurface* Surface() const { return static_cast<RVSurface*>(object); }

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<RVSurface*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<RVSurface*>(o)->theNotes; }
};

// "General": the surface's NRC (201, 0.00..1.00).
class FParallelSurfaceGeometricsDialog : public FParallelSurfaceTabDialog {
public:
    FParallelSurfaceGeometricsDialog(FTabDialog* dialog, OdObject* surface);
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* NrcEdit() const { return nrc; }

private:
    uiframe::TEdit* nrc;
};

class FParallelSurfaceNotesDialog : public FNotesPage<FParallelSurfaceTabDialog> {
public:
    FParallelSurfaceNotesDialog(FTabDialog* dialog, OdObject* surface)
        : FNotesPage<FParallelSurfaceTabDialog>(dialog, surface, kParallelSurfaceNotesPageId, kParallelSurfaceNotesEdit) {}
};

class FParallelSurfaceDialog : public FParallelDesignDialog<FSegContDialog> {
public:
    explicit FParallelSurfaceDialog(FGVSDocument& document);
    ~FParallelSurfaceDialog() override;

    int GetTypeIndex() override { return 12; }
    std::string GetGridTitle() override { return "ParallelSurface: <name>   Type: <type>"; }
    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return current; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    void SetCurrentObject(OdObject* object) override { current = static_cast<RVSurface*>(object); }
    RVSurface* Current() const { return current; }
    int NewObject() override;
    void UpdateUnitLabels() override;

    void CreatePages() override;
    void CreatePage(int index, FChildTabDialog*& page) override;
    void SetupWindow() override;

    OdObjectSet* GetPointSet() override { return current != nullptr ? current->GetPointSet() : nullptr; }
    std::string GetRowText(OdObject* point, int row) override;
    void ParseRowText(const std::string& text, OdObject* point, int row) override;
    // The page's values first; then the surface's next point (its NRC), or a plain one.
    OdObject* NewPoint() override;

protected:
    OdObjectSet& DesignList(RVDesign& d) override { return d.theSurfaces; }
    OdOnDemand& DesignOf(OdObject& object) override { return static_cast<RVSurface&>(object).theDesign; }

private:
    void SetupSurfaceGrid();

    RVSurface* current = nullptr;
    bool gridSetUp = false;
    std::unique_ptr<SSColumnUnitLabeler> unitLabels[2];
};
