#pragma once
// "Barrier Input" (template 25600): the input dialog of the run's walls and berms. A barrier is a
// polyline of barrier points; every point but the last starts a segment, and a point's row carries
// the segment's height, perturbation settings, structure and reflection flags, NRC values and notes.
// The dialog shows one barrier: the name list, the point grid (1401, seventeen columns) and the tabs
// of its type, chosen by caption:
//
//   wall  "General", "More", "Structure", "Reflections", "Notes"
//   berm  "General", "More", "Notes"
//
//   caption        page                                       template  grid columns shown
//   "General"      FBarrierGeometricsDialog                    25690     1 to 9
//   "More"         FBarrierPropertiesDialog (wall)             25670     1, 2
//                  FBarrierBermPropertiesDialog (berm)         25650
//   "Structure"    FBarrierShieldedDialog                      25710     1, 2, 10, 12, 13, 14
//   "Reflections"  FBarrierReflectedDialog                     25700     1, 2, 11 to 16
//   "Notes"        FBarrierNotesDialog                         25680     1, 2, 17
//
// Grid columns: 1 "Pnt.Name", 2 "Pnt.No" (locked grey), 3 "X", 4 "Y", 5 "Z(bottom)", 6 "Height",
// 7 "Increment" (3 to 7 with the length unit in their titles), 8 "#Up", 9 "#Dn", 10 "On Struct?"
// (check box), 11 "Reflections?" (check box, locked grey: it shows the stored reflections flag and
// reads it back unchanged), 12 "Plan View" "Show", 13 "Plan View" "Select", 14 "Textual" "Edit"
// (button cells), 15 "NRC Lside", 16 "NRC Rside", 17 "Notes".
//
// Row text: the seventeen cells TAB-separated, ended by CR; numbers with "%f" in the display unit;
// the button cells carry their captions. Reading a row back takes the numbers of columns 3 to 7, 15
// and 16 only from cells with the edit mark, so values that the grid shows rounded keep their
// stored floats unless the user typed over them.
//
// The buttons of a row on "Structure" (the shielded roadway segments of the segment) and on
// "Reflections" (the reflected ones): "Select" and "Edit" are enabled when the row's on-structure
// (reflections) flag is set, "Show" when it is set and the set is not empty. "Show" selects the
// segments in the plan view (notification 40 with the list and flag 1); "Select" asks the plan view
// for its selection (45 carrying 41) and the answer 41 replaces the set; "Edit" opens the segment
// list dialog ("Shielded List" / "Reflection List", rodsgdlg.h). Each of them marks the dialog
// changed with results affected before it changes anything, so Apply keeps and Discard drops the
// change with the dialog's edit transaction.
//
// Database errors are reported with ReportDbError, source "ui/barrrdlg".
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/rodsgdlg.h>
#include <ui/dialogs/sgcntdlg.h>
#include <ui/dialogs/tabpages.h>
#include <ui/dialogs/validtrs.h>

#include <nobject/dictclasses.h>

#include <memory>
#include <string>
#include <vector>

struct RelayedSelectionNotificationStruct;

inline constexpr int kBarrierDialogId = 25600;
inline constexpr int kBarrierGeneralPageId = 25690;
inline constexpr int kBarrierWallMorePageId = 25670;
inline constexpr int kBarrierBermMorePageId = 25650;
inline constexpr int kBarrierStructurePageId = 25710;
inline constexpr int kBarrierReflectionsPageId = 25700;
inline constexpr int kBarrierNotesPageId = 25680;

// Command of a button cell (also the grid's notification of a button click).
inline constexpr uint32_t CM_BARRIER_BUTTON = 60;

// Controls of the barrier pages.
inline constexpr int kBarrierNameCombo = 200;
inline constexpr int kBarrierTypeLine = 223;
inline constexpr int kBarrierTypeCombo = 222;
inline constexpr int kBarrierHeightEdit = 205;
inline constexpr int kBarrierHeightLabel = 228;
inline constexpr int kBarrierMinHeightEdit = 211;
inline constexpr int kBarrierMinHeightLabel = 231;
inline constexpr int kBarrierMaxHeightEdit = 206;
inline constexpr int kBarrierMaxHeightLabel = 229;
inline constexpr int kBarrierIncrementEdit = 209;
inline constexpr int kBarrierIncrementLabel = 230;
inline constexpr int kBarrierPertUpEdit = 207;
inline constexpr int kBarrierPertDownEdit = 208;
inline constexpr int kBarrierCostEdit = 202;
inline constexpr int kBarrierCostLabel = 224;
inline constexpr int kBarrierExtraCostEdit = 204;
inline constexpr int kBarrierExtraCostLabel = 227;
inline constexpr int kBarrierTopWidthEdit = 201;
inline constexpr int kBarrierTopWidthLabel = 221;
inline constexpr int kBarrierRunEdit = 203;
inline constexpr int kBarrierRiseEdit = 205;
inline constexpr int kBarrierNrcLeftEdit = 215;
inline constexpr int kBarrierNrcLeftLabel = 226;
inline constexpr int kBarrierNrcRightEdit = 214;
inline constexpr int kBarrierNrcRightLabel = 225;
inline constexpr int kBarrierNotesEdit = 204;

// Grid columns of the barrier dialog.
inline constexpr int kBarrierColumnCount = 17;
inline constexpr int kBarrierOnStructureColumn = 10;
inline constexpr int kBarrierReflectionsColumn = 11;
inline constexpr int kBarrierShowColumn = 12;
inline constexpr int kBarrierSelectColumn = 13;
inline constexpr int kBarrierEditColumn = 14;
inline constexpr int kBarrierNotesColumn = 17;

// The names of the barrier types by number: 0 "Wall", 1 "Berm".
inline constexpr int kBarrierTypeCount = 2;
extern const char* const BarrierTypeNames[kBarrierTypeCount];

// Tab captions.
inline constexpr const char* kBarrierGeneralTab = "General";
inline constexpr const char* kBarrierMoreTab = "More";
inline constexpr const char* kBarrierStructureTab = "Structure";
inline constexpr const char* kBarrierReflectionsTab = "Reflections";
inline constexpr const char* kBarrierNotesTab = "Notes";

// The titles of the segment list dialog.
inline constexpr const char* kShieldedListTitle = "Shielded List";
inline constexpr const char* kReflectionListTitle = "Reflection List";

// Registers the dialog's template and its six page templates (once). → kBarrierDialogId.
int RegisterBarrierTemplates();

class FBarrierDialog;

// The common part of every barrier page: the barrier, the name combo box 200 (50 characters) and the
// type line 223 that names the barrier's type.
class FBarrierTabDialog : public FNamedObjectTabDialog {
public:
    FBarrierTabDialog(FTabDialog* dialog, OdObject* barrier, int resId);
    FBarrier* Barrier() const { return static_cast<FBarrier*>(object); }
    FBarrierDialog* Dialog() const;
    // The run's unit system (0 without a dialog).
    int Units() const;
    // With set data the type line shows the barrier's type name; then the name field.
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TStatic* TypeLine() const { return typeLine; }

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<FBarrier*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<FBarrier*>(o)->theNotes; }

    uiframe::TStatic* typeLine;
};

// "General": the type (combo box 222, which changes the barrier and the tabs at once), the default,
// minimum and maximum heights and the perturbation increment (lengths, 0..99999 in the display
// unit), the perturbation counts up (207) and down (208), 0..30000. The type line is hidden.
class FBarrierGeometricsDialog : public FBarrierTabDialog {
public:
    FBarrierGeometricsDialog(FTabDialog* dialog, OdObject* barrier);
    // The base's set-up, the type line hidden, "Wall" and "Berm" into 222.
    void SetupWindow() override;
    unsigned TransferPage(void* data, int direction) override;
    // 222 chose a type: the barrier takes it, the dialog's tabs follow, a change with results.
    void OnTypeChange();

    uiframe::TComboBox* TypeCombo() const { return type; }
    FFloat32EditConverter* HeightEdit() const { return height; }
    FFloat32EditConverter* MinHeightEdit() const { return minHeight; }
    FFloat32EditConverter* MaxHeightEdit() const { return maxHeight; }
    FFloat32EditConverter* IncrementEdit() const { return increment; }
    uiframe::TEdit* PertUpEdit() const { return pertUp; }
    uiframe::TEdit* PertDownEdit() const { return pertDown; }

private:
    uiframe::TComboBox* type;
    FFloat32EditConverter* height;
    FFloat32EditConverter* minHeight;
    FFloat32EditConverter* maxHeight;
    FFloat32EditConverter* increment;
    uiframe::TEdit* pertUp;
    uiframe::TEdit* pertDown;
};

// "More" of a wall: cost per area (202) and additional cost per length (204), 0..999999 in the
// display unit; a change leaves the results valid.
class FBarrierPropertiesDialog : public FBarrierTabDialog {
public:
    FBarrierPropertiesDialog(FTabDialog* dialog, OdObject* barrier);
    unsigned TransferPage(void* data, int direction) override;
    FFloat32EditConverter* CostEdit() const { return cost; }
    FFloat32EditConverter* ExtraCostEdit() const { return extraCost; }

private:
    FFloat32EditConverter* cost;
    FFloat32EditConverter* extraCost;
};

// "More" of a berm: cost per volume (202), additional cost (204), top width (201), run (203) and
// rise (205), each 0..999999; a change affects results.
class FBarrierBermPropertiesDialog : public FBarrierTabDialog {
public:
    FBarrierBermPropertiesDialog(FTabDialog* dialog, OdObject* barrier);
    unsigned TransferPage(void* data, int direction) override;
    FFloat32EditConverter* CostEdit() const { return cost; }
    FFloat32EditConverter* ExtraCostEdit() const { return extraCost; }
    FFloat32EditConverter* TopWidthEdit() const { return topWidth; }
    uiframe::TEdit* RunEdit() const { return run; }
    uiframe::TEdit* RiseEdit() const { return rise; }

private:
    FFloat32EditConverter* cost;
    FFloat32EditConverter* extraCost;
    FFloat32EditConverter* topWidth;
    uiframe::TEdit* run;
    uiframe::TEdit* rise;
};

// "Structure": the name and the type line and three lines of advice; its work is in the grid's
// button columns.
class FBarrierShieldedDialog : public FBarrierTabDialog {
public:
    FBarrierShieldedDialog(FTabDialog* dialog, OdObject* barrier);
    // The base's set-up; the advice breaks into lines.
    void SetupWindow() override;
};

// "Reflections": the barrier's NRC of the left (215) and the right (214) side, 0..1.
class FBarrierReflectedDialog : public FBarrierTabDialog {
public:
    FBarrierReflectedDialog(FTabDialog* dialog, OdObject* barrier);
    // The base's set-up; the advice breaks into lines.
    void SetupWindow() override;
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* NrcLeftEdit() const { return nrcLeft; }
    uiframe::TEdit* NrcRightEdit() const { return nrcRight; }

private:
    uiframe::TEdit* nrcLeft;
    uiframe::TEdit* nrcRight;
};

// "Notes": the barrier's notes.
class FBarrierNotesDialog : public FNotesPage<FBarrierTabDialog> {
public:
    FBarrierNotesDialog(FTabDialog* dialog, OdObject* barrier)
        : FNotesPage<FBarrierTabDialog>(dialog, barrier, kBarrierNotesPageId, kBarrierNotesEdit) {}
};

class FBarrierDialog : public FSegContDialog {
public:
    explicit FBarrierDialog(FGVSDocument& document);
    // Gives back the current barrier (deleted when never stored, else forgotten).
    ~FBarrierDialog() override;

    const char* GetViewName() const override { return "Barrier Input"; }
    int GetTypeIndex() override { return 2; }
    std::string GetGridTitle() override { return "Barrier: <name>   Type: <type>"; }

    // ---- the current barrier ----
    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return current; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    void SetCurrentObject(OdObject* object) override { current = static_cast<FBarrier*>(object); }
    FBarrier* Current() const { return current; }
    // FPreferences::NewBarrier, assigned to the run database (an error is reported; the barrier
    // stays current, unassigned).
    int NewObject() override;
    OdObjectSet* NewObjectSet() override;
    // Notes (17) alone leave results valid.
    bool ColumnAffectsResults(int column) override { return column != kBarrierNotesColumn; }
    // The length unit in the titles of columns 6, 3, 4, 5 and 7.
    void UpdateUnitLabels() override;

    // ---- tabs ----
    // Tab count and captions by the current barrier's type (a wall without a barrier).
    void UpdateTabCaptions();
    void CreatePages() override;
    // The page of the caption of tab index; a caption without a page makes none.
    void CreatePage(int index, FChildTabDialog*& page) override;
    // The caption of tab index ("" when there is none).
    std::string TabCaption(int index);
    // The caption of the page shown ("" before the first).
    const std::string& ShownCaption() const { return shownCaption; }

    void SetupWindow() override;
    // The framework's transfer; to the controls the tabs follow the type, and a page that depends
    // on the type ("More"; "Structure" and "Reflections" of a berm) or whose tab went is made again.
    unsigned Transfer(void* buffer, int direction) override;

    // ---- the point grid ----
    OdObjectSet* GetPointSet() override;
    std::string GetRowText(OdObject* point, int row) override;
    void ParseRowText(const std::string& text, OdObject* point, int row) override;
    // The shown page's values first (the new point takes the defaults as typed), then
    // FBarrier::NewPoint; a plain FBarrierPoint without a barrier.
    OdObject* NewPoint() override;

    // ---- the segment buttons ----
    // "Select" and "Edit" enabled when flag is set, "Show" when it is set and the point's shielded
    // (structure) or reflected set is not empty.
    void SetSegmentButtons(int row, FBarrierPoint& point, bool structure, bool flag);
    // SetSegmentButtons with the flag read from the row's column 10 (11) cell ("1": set).
    void RefreshStructureRow(int row, FBarrierPoint& point);
    void RefreshReflectionRow(int row, FBarrierPoint& point);
    // Every row in the grid's buffer, on "Structure" or "Reflections" only.
    void RefreshSegmentButtons(int tabIndex);
    // A click in a check-box cell (59) or, through OnButtonClick, a button cell (60): acts on the
    // grid's active cell.
    void OnCheckBoxClick();
    void OnButtonClick() { OnCheckBoxClick(); }
    void OnGridNotify1() override { OnCheckBoxClick(); }
    void OnGridNotify2() override { OnButtonClick(); }
    // Sends 45 asking for the plan view's selection, answered with 41.
    void RequestRoadwaySelection();
    // The answer 41: on "Structure" or "Reflections" with the active cell in column 13, the active
    // row's set is replaced by the roadway segments of the answer and the point stored. → false
    // when the answer was not taken.
    bool VnSelectionReply(RelayedSelectionNotificationStruct* record);
    // Selects the segments of set and the barrier segment of point in the other views (40, flag 1).
    void ShowRoadPortions(FBarrierPoint& point, FRoadPortionOnDemandLSet& set);

    // ---- the edit ----
    // The framework's Discard, then every point whose roadway sets the buttons changed gets its sets
    // in memory back as they were before the edit (the abort leaves the objects in memory as
    // changed) and the buttons follow.
    bool Discard() override;
    // The framework's Apply; once applied, the changed points are forgotten.
    bool Apply(bool force) override;

    // ---- notifications ----
    // Records of other kinds are ignored.
    bool VnSelect(ViewNotificationStruct* record) override;
    // 41 to VnSelectionReply, the rest to the framework.
    bool Notify(int event, intptr_t item) override;

    // Opens the segment list dialog over set (the "Edit" button). → its result. A test replaces it.
    virtual int RunSegmentListDialog(FRoadPortionOnDemandLSet& set, const char* title);

    UI_RESPONSE_TABLE(FBarrierDialog, FInputDialog,
                      uiframe::EvCommand(CM_BARRIER_BUTTON, &FBarrierDialog::OnButtonClick))

private:
    void SetupPointGrid();
    // The point of row (held: remembered and given back to the set); null with the error reported.
    FBarrierPoint* HoldPointAt(int row);
    // Notes point as changed by a button (for Discard).
    void NoteChangedPoint(FBarrierPoint* point);

    FBarrier* current = nullptr;
    bool gridSetUp = false;
    std::string shownCaption;
    std::unique_ptr<SSColumnUnitLabeler> labels[5];
    // A point whose roadway sets the buttons changed in the edit under way, held with both sets as
    // they were before.
    struct ChangedPoint {
        TypedSmartPtr<FBarrierPoint> point;
        FPortionSetSnapshot shielded;
        FPortionSetSnapshot reflected;
    };
    std::vector<std::unique_ptr<ChangedPoint>> changedPoints;
};
