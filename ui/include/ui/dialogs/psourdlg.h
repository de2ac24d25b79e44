#pragma once
// "Parallel Source Input" (template 29750, view "Parallel Roadways Input"): the roadways of one
// parallel-barrier design (design binding: precvdlg.h). A parallel roadway is one point of the
// cross-section plane (x "Horiz", y "Z"), a pavement type, its own traffic definition (private flag
// 1), a read-only sequence number, a name and notes. Tabs "General" 29751, the traffic page of the
// run's traffic method (29754..29757, the traffic grid 144 of rodwydlg.h over the roadway's own
// definition, with the method's total) and "Notes" 29752; the point grid is never shown.
// Database errors are reported with source "ui/psourdlg".
#include <ui/dialogs/precvdlg.h>
#include <ui/dialogs/rodwydlg.h>

inline constexpr int kParallelSourceDialogId = 29750;
inline constexpr int kParallelSourceGeneralPageId = 29751;
inline constexpr int kParallelSourceNotesPageId = 29752;
inline constexpr int kParallelSourceTrafficPageId = 29754; // + the traffic method (0..3)
inline constexpr int kParallelSourcePavementEdit = 201;
inline constexpr int kParallelSourceNotesEdit = 202;
inline constexpr int kParallelSourceZEdit = 204;
inline constexpr int kParallelSourceZLabel = 205;
inline constexpr int kParallelSourceHorizEdit = 206;
inline constexpr int kParallelSourceHorizLabel = 207;
inline constexpr int kParallelSourceTotalVolumeEdit = 209;
inline constexpr int kParallelSourceLdenAdtEdit = 210;
inline constexpr int kParallelSourceLdnAdtEdit = 211;

class FParallelSourceDialog;

// The page base: the roadway, the name combo box 200 and the read-only sequence number 203.
class FParallelSourceTabDialog : public FNamedObjectTabDialog {
public:
    FParallelSourceTabDialog(FTabDialog* dialog, OdObject* source, int resId);
    void SetupWindow() override;
    unsigned TransferPage(void* data, int direction) override;
    RVSource* Source() const { return static_cast<RVSource*>(object); }
    FParallelSourceDialog* Dialog() const;
    uiframe::TEdit* SequenceEdit() const { return sequence; }
    int Units() const;

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<RVSource*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<RVSource*>(o)->theNotes; }

private:
    uiframe::TEdit* sequence;
};

// "General": Horiz (206, label 207), Z (204, label 205), pavement type (201).
class FParallelSourceGeometricsDialog : public FParallelSourceTabDialog {
public:
    FParallelSourceGeometricsDialog(FTabDialog* dialog, OdObject* source);
    unsigned TransferPage(void* data, int direction) override;
    FFloat32EditConverter* HorizEdit() const { return horiz; }
    FFloat32EditConverter* ZEdit() const { return z; }
    uiframe::TEdit* PavementEdit() const { return pavement; }

private:
    FFloat32EditConverter* horiz;
    FFloat32EditConverter* z;
    uiframe::TEdit* pavement;
};

class FParallelSourceNotesDialog : public FNotesPage<FParallelSourceTabDialog> {
public:
    FParallelSourceNotesDialog(FTabDialog* dialog, OdObject* source)
        : FNotesPage<FParallelSourceTabDialog>(dialog, source, kParallelSourceNotesPageId, kParallelSourceNotesEdit) {}
};

// The traffic page of a method: the grid shows the roadway's own definition; methods 1..3 add the
// definition's total (0..999,999).
class FParallelSourceTrafficChildTabDialog : public FParallelSourceTabDialog {
public:
    FParallelSourceTrafficChildTabDialog(FTabDialog* dialog, OdObject* source, int method);
    unsigned TransferPage(void* data, int direction) override;
    int Method() const { return method; }
    uiframe::TEdit* TotalEdit() const { return total; }

private:
    int method;
    uiframe::TEdit* total = nullptr;
    int32_t FTrafficChoice::*totalMember = nullptr;
};

class FParallelSourceDialog : public FParallelDesignDialog<FTrafficGridDialog> {
public:
    explicit FParallelSourceDialog(FGVSDocument& document);
    ~FParallelSourceDialog() override;

    int GetTypeIndex() override { return 11; }
    std::string GetGridTitle() override { return "ParallelSource: <name>   Type: <type>"; }
    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return current; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    void SetCurrentObject(OdObject* object) override { current = static_cast<RVSource*>(object); }
    RVSource* Current() const { return current; }
    // FPreferences::NewRVSource with the design (or none), assigned to the run database.
    int NewObject() override;
    void UpdateUnitLabels() override { UpdateSpeedLabels(); }

    void CreatePages() override;
    void CreatePage(int index, FChildTabDialog*& page) override;
    void SetupWindow() override;
    unsigned Transfer(void* buffer, int direction) override;
    bool VnPreferencesChanged(void* record) override;

    // The roadway's own definition.
    FTrafficChoice* SelectedTraffic() override;
    // Rows are filled once the roadway is stored.
    bool TrafficRowsAvailable() override;

    // The hidden point grid never changes the point.
    OdObjectSet* GetPointSet() override { return current != nullptr ? current->GetPointSet() : nullptr; }
    std::string GetRowText(OdObject*, int) override { return {}; }
    void ParseRowText(const std::string&, OdObject*, int) override {}
    OdObject* NewPoint() override;

protected:
    OdObjectSet& DesignList(RVDesign& d) override { return d.theSources; }
    OdOnDemand& DesignOf(OdObject& object) override { return static_cast<RVSource&>(object).theDesign; }

private:
    void UpdateTabCaptions();

    RVSource* current = nullptr;
};
