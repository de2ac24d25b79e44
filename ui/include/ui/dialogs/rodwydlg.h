#pragma once
// "Roadway Input" (template 29000): the input dialog of the run's roadways. A roadway is a polyline
// of roadway points; every point but the last starts a segment, and every point refers to a traffic
// definition of its own (FTrafficChoice, private flag 1). The dialog shows one roadway: the name
// list, the point grid (1401, eight columns) and, on the traffic tab, the traffic grid (144) laid
// over the point grid's place, one row per flow record of the selected segment's definition.
//
// Tabs: 0 "General" (29200: width, pavement type and on-structure flag of new points), 1 the traffic
// page of the run's traffic method (29501..29504, captioned by TrafficMethodNames), 2 "FlowControl"
// (29300: speed constraint, control device, vehicles affected), 3 "Notes" (29600).
//
// Point grid row text: "%s\t%d\t%f\t%f\t%f\t%s\t%d\t%s\r" (name, number, x, y, z in the display
// unit, pavement type name, on-structure flag, notes); coordinates are read back only from marked
// cells. Traffic grid row text: "%s\t%ld\t%.2f\t%d\t%.2f\t%d\t%d\t%.2f\t%d\t%d\t%d\t%.2f\r" (vehicle
// type name, then the record's eleven numbers in member order, speeds in the display unit). Reading
// a flow row back clamps the volume to 0..99,999 and every percentage to 0..100; an unknown vehicle
// name becomes 9 ("Unknown"). Database errors are reported with source "ui/rodwydlg".
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/sgcntdlg.h>
#include <ui/dialogs/tabpages.h>
#include <ui/dialogs/validtrs.h>

#include <nobject/dictclasses.h>

#include <memory>
#include <string>
#include <vector>

inline constexpr int kRoadwayDialogId = 29000;
inline constexpr int kRoadwayGeneralPageId = 29200;
inline constexpr int kRoadwayFlowControlPageId = 29300;
inline constexpr int kRoadwayNotesPageId = 29600;
inline constexpr int kRoadwayTrafficPageId = 29501; // + the traffic method (0..3)
inline constexpr int kTrafficGridId = 144;

// Tabs of the roadway dialog.
inline constexpr int kRoadwayGeneralTab = 0;
inline constexpr int kRoadwayTrafficTab = 1;
inline constexpr int kRoadwayFlowControlTab = 2;
inline constexpr int kRoadwayNotesTab = 3;

// Controls of the roadway pages.
inline constexpr int kRoadwayNameCombo = 200;
inline constexpr int kRoadwayOnStructureCheck = 201;
inline constexpr int kRoadwayWidthEdit = 203;
inline constexpr int kRoadwayWidthLabel = 209;
inline constexpr int kRoadwayPavementEdit = 220;
inline constexpr int kRoadwaySpeedEdit = 206;
inline constexpr int kRoadwaySpeedLabel = 212;
inline constexpr int kRoadwayDeviceList = 208;
inline constexpr int kRoadwayAffectedEdit = 143;
inline constexpr int kRoadwayNotesEdit = 210;
inline constexpr int kSegmentList = 222;
inline constexpr int kCopyTrafficButton = 68;
inline constexpr int kTotalHourlyVolumeEdit = 223;
inline constexpr int kLdenDailyTrafficEdit = 224;
inline constexpr int kLdnDailyTrafficEdit = 225;

// Messages.
inline constexpr int kMsgUnknownPavement = 25639;
inline constexpr int kMsgCopyTraffic = 25665;
inline constexpr int kMsgSelectSegmentFirst = 25666;

// Name tables, indexed by the stored numbers.
inline constexpr int kPavementTypeCount = 4;
inline constexpr int kControlDeviceCount = 5;
inline constexpr int kVehicleTypeCount = 10;
inline constexpr int kUnknownVehicleType = 9;
inline constexpr int kTrafficMethodCount = 4;
extern const char* const PavementTypeNames[kPavementTypeCount];
extern const char* const ControlDeviceNames[kControlDeviceCount];
extern const char* const VehicleTypeNames[kVehicleTypeCount];
extern const char* const TrafficMethodNames[kTrafficMethodCount];

// The number of the name among names (compared exactly, with case); fallback when none is equal.
int NameNumber(const char* const* names, int count, const std::string& name, int fallback);
// The run's traffic method; a number outside 0..3 counts as 0.
int RunTrafficMethod(FGVSDocument& document);

// The columns of a traffic grid (the roadway dialog's and the traffic dialog's).
inline constexpr int kTrafficColumnCount = 12;
extern const char* const TrafficColumnTitles[kTrafficColumnCount];
extern const int32_t TrafficColumnWidths[kTrafficColumnCount];
// The list of the vehicle column: vehicle types 0..4, then each user vehicle (5..8) that the run's
// emission object gives a similar type other than "Unknown", then "Unknown", each followed by a
// TAB. A database error on an element is reported (owner's window) and the element skipped.
std::string VehicleTypeListText(FGVSDocument& document, uiframe::TWindow* owner);
// The numeric cell kinds of a traffic grid for rows firstRow..lastRow (-1: every row): volume
// 0..99,999,999, speeds with 2 decimals and digit grouping, percentages 0..100.
void SetTrafficCellKinds(spread::TSpread& grid, int lastRow, int firstRow = 1);

// The total field of a traffic page: edit id on page, 6 digits, 0..999,999 through an
// FInt32RangeValidator that transfers the number; a typed change marks the dialog changed.
uiframe::TEdit* NewTrafficTotalEdit(FChildTabDialog* page, int id);

// Takes every flow record out of choice's set and deletes it from the database (depth 1): the
// records of a definition that is given up before it was ever stored. Errors are reported.
void DeleteFlowRecords(FTrafficChoice& choice, uiframe::TWindow* owner);

// The traffic grid columns that each traffic method shows (1-based; the rest get width 0).
const std::vector<int>& TrafficColumnsOfMethod(int method);

// The row text of a flow record, speeds in units. Never longer than the 500-character row buffer.
std::string FormatFlowRow(FVehicleFlowStruct& record, int units);
// Reads a row text (commas already removed) back into record: vehicle type by name (9 when
// unknown), volume clamped to 0..99,999, then the members in order up to the first field without
// a leading TAB; speeds typed in units and stored in mph, percentages clamped to 0..100. An empty
// text or one without a TAB reads nothing.
void ParseFlowRow(const std::string& text, FVehicleFlowStruct& record, int units);

class FRoadwayDialog;

// The page base of the roadway dialog: the roadway and the name combo box 200 (50 characters).
class FRoadwayTabDialog : public FNamedObjectTabDialog {
public:
    FRoadwayTabDialog(FTabDialog* dialog, OdObject* roadway, int resId);
    FRoadway* Roadway() const { return static_cast<FRoadway*>(object); }
    FRoadwayDialog* Dialog() const;
    // The run's unit system (0 without a dialog).
    int Units() const;

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<FRoadway*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<FRoadway*>(o)->theNotes; }
};

// "General": width (203, label 209), pavement type of new points (220), on structure (201).
class FRoadwayGeometricsDialog : public FRoadwayTabDialog {
public:
    FRoadwayGeometricsDialog(FTabDialog* dialog, OdObject* roadway);
    unsigned TransferPage(void* data, int direction) override;

    FFloat32EditConverter* WidthEdit() const { return width; }
    uiframe::TEdit* PavementEdit() const { return pavement; }
    uiframe::TCheckBox* OnStructureCheck() const { return onStructure; }

private:
    FFloat32EditConverter* width;
    uiframe::TEdit* pavement;
    uiframe::TCheckBox* onStructure;
};

// "FlowControl": speed constraint (206, label 212), control device (208), vehicles affected (143).
class FRoadwayAccelDialog : public FRoadwayTabDialog {
public:
    FRoadwayAccelDialog(FTabDialog* dialog, OdObject* roadway);
    // The dialog's set-up, then the five device names in 208.
    void SetupWindow() override;
    // Without a chosen device the stored device number is kept.
    unsigned TransferPage(void* data, int direction) override;

    FFloat32EditConverter* SpeedEdit() const { return speed; }
    uiframe::TComboBox* DeviceList() const { return device; }
    uiframe::TEdit* AffectedEdit() const { return affected; }

private:
    FFloat32EditConverter* speed;
    uiframe::TComboBox* device;
    uiframe::TEdit* affected;
};

// "Notes": the roadway's notes (210).
class FRoadwayNotesDialog : public FNotesPage<FRoadwayTabDialog> {
public:
    FRoadwayNotesDialog(FTabDialog* dialog, OdObject* roadway)
        : FNotesPage<FRoadwayTabDialog>(dialog, roadway, kRoadwayNotesPageId, kRoadwayNotesEdit) {}
};

// The traffic page of one traffic method: the segment list (222: the names of every point but the
// last), the copy button (68) and, for methods 1 to 3, the total of the selected segment's
// definition (an edit of 7 characters, 0..999,999). The selected segment's start point is held
// while it is selected.
class FRoadwayTrafficChildTabDialog : public FRoadwayTabDialog {
public:
    // totalId 0: no total field; member: the definition's total that the field shows.
    FRoadwayTrafficChildTabDialog(FTabDialog* dialog, OdObject* roadway, int method, int totalId,
                                  int32_t FTrafficChoice::*member);
    ~FRoadwayTrafficChildTabDialog() override;

    void SetupWindow() override;
    unsigned TransferPage(void* data, int direction) override;

    // The list's selection changed: the shown rows are stored, the chosen segment selected, the
    // grid reloaded and the views told (21).
    void OnSegmentChange();
    // Selects the segment that starts at point (the first entry when point is not assigned).
    void SelectSegmentOfPoint(OdOnDemand& point);
    // Button 68.
    void CopyTrafficToAllSegments();
    // Gives point (of roadway) a private copy of source named "<roadway>::<point number>". Only a
    // private definition that the point referred to is deleted; a named one stays in the run.
    // → the database status.
    static int CopyTrafficToSegment(uiframe::TWindow* owner, FRoadway& roadway, FRoadPoint& point,
                                    FTrafficChoice& source);

    FRoadPoint* SelectedSegment() const { return selected.Get(); }
    int Method() const { return method; }
    uiframe::TComboBox* SegmentList() const { return segments; }
    uiframe::TButton* CopyButton() const { return copy; }
    uiframe::TEdit* TotalEdit() const { return total; }

private:
    void ReleaseSelected() { selected.Release(); }
    void SelectIndex(int index);

    int method;
    uiframe::TComboBox* segments;
    uiframe::TButton* copy;
    uiframe::TEdit* total = nullptr;
    int32_t FTrafficChoice::*totalMember = nullptr;
    TypedSmartPtr<FRoadPoint> selected;
    bool reloadingPage = false;
};

class FRoadwayLeqVolumeDialog : public FRoadwayTrafficChildTabDialog {
public:
    FRoadwayLeqVolumeDialog(FTabDialog* dialog, OdObject* roadway)
        : FRoadwayTrafficChildTabDialog(dialog, roadway, 0, 0, nullptr) {}
};
class FRoadwayLeqPercentDialog : public FRoadwayTrafficChildTabDialog {
public:
    FRoadwayLeqPercentDialog(FTabDialog* dialog, OdObject* roadway)
        : FRoadwayTrafficChildTabDialog(dialog, roadway, 1, kTotalHourlyVolumeEdit,
                                        &FTrafficChoice::theTotalHourlyVolume) {}
};
class FRoadwayLdnDialog : public FRoadwayTrafficChildTabDialog {
public:
    FRoadwayLdnDialog(FTabDialog* dialog, OdObject* roadway)
        : FRoadwayTrafficChildTabDialog(dialog, roadway, 2, kLdnDailyTrafficEdit,
                                        &FTrafficChoice::theLdnDailyTraffic) {}
};
class FRoadwayCNELDialog : public FRoadwayTrafficChildTabDialog {
public:
    FRoadwayCNELDialog(FTabDialog* dialog, OdObject* roadway)
        : FRoadwayTrafficChildTabDialog(dialog, roadway, 3, kLdenDailyTrafficEdit,
                                        &FTrafficChoice::theLdenDailyTraffic) {}
};

// The main template of a dialog with a traffic grid (resId, caption): page frame 139, point grid 1401
// and traffic grid 144 in one place, tab strip 147, buttons 12, 40, 16, 17; and the common part of
// its pages (the name combo box 200 with its label).
void RegisterTrafficGridTemplate(int resId, const char* caption);
uiframe::TDialogTemplate TrafficGridPageTemplate();

// The traffic grid of a dialog (the roadway dialog's and the parallel roadway dialog's): a second
// grid (144) laid over the point grid and shown on tab 1, one row per flow record of the traffic
// definition a dialog names (SelectedTraffic). Rows are read back only when they carry edit marks
// (leaving the tab, Apply, the grid dropping rows); Insert, Append and Delete Row store or delete
// records at once inside the dialog's edit. On tab 1 the row and clipboard commands act on it.
class FTrafficGridDialog : public FSegContDialog {
public:
    FTrafficGridDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId);

    // The definition whose records are the rows, loaded and held (null without one); given back
    // with GiveBackTraffic.
    virtual FTrafficChoice* SelectedTraffic() = 0;
    static void GiveBackTraffic(FTrafficChoice* choice);
    // Whether the rows may be filled now (the objects concerned are in the database).
    virtual bool TrafficRowsAvailable() = 0;

    FInputDialogSpreadSheet* TrafficGrid() const { return trafficGrid; }
    bool OnTrafficTab() const { return currentIndex == kRoadwayTrafficTab; }
    // The list of column 1: vehicle types 0..4, the user vehicles with a similar type, "Unknown".
    void FillVehicleTypeList();
    // Reloads the traffic grid (count rows).
    void ReloadTrafficGrid(int count);
    void StoreTrafficRows(int firstRow, int count);
    // Stores the rows the traffic grid holds in its buffer.
    void StoreShownTrafficRows();
    bool VQueryTrafficRows(spread::SS_VQUERYDATA& query);
    bool VClearTrafficRows(const spread::SS_VCLEARDATA& offer);
    void InsertTrafficRow();
    void AppendTrafficRow();
    void DeleteTrafficRow();
    bool TrafficEdited() const { return trafficEdited; }
    // The speed unit in the titles of columns 3, 5, 8 and 12 (once the grid is set up).
    void UpdateSpeedLabels();
    // The saved widths back, then the columns the method does not use at width 0.
    void ShowTrafficColumns(int method);
    // Twelve columns, the vehicle list, the cell kinds of rows 1..5, the saved widths, virtual mode.
    void SetupTrafficGrid();
    bool TrafficGridSetUp() const { return !trafficWidths.empty(); }

    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;
    void InsertRow() override;
    void AppendRow() override;
    void DeleteRow() override;
    void CmEditCopy() override;
    void CmEditCut() override;
    void CmEditPaste() override;
    void CmPrint() override;
    void ClearChangeMarks();
    void CmApply() override;
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;
    bool Notify(int event, intptr_t item) override;
    // Notification 46: the vehicle type list built again.
    bool VnEmissionChanged();

protected:
    // The traffic grid laid over the point grid's rectangle.
    void PlaceTrafficGrid();
    // Shows the traffic grid on the traffic tab and the point grid (when pointGrid) elsewhere.
    void ShowGridsForTab(int index, bool pointGrid);

    FInputDialogSpreadSheet* trafficGrid;

private:
    void InsertTrafficRecord(int row, bool append);

    std::vector<double> trafficWidths;
    bool trafficLoading = false;
    bool trafficEdited = false;
    std::unique_ptr<SSColumnUnitLabeler> speedLabels[4];
};

class FRoadwayDialog : public FTrafficGridDialog {
public:
    explicit FRoadwayDialog(FGVSDocument& document);
    ~FRoadwayDialog() override;

    const char* GetViewName() const override { return "Roadway Input"; }
    int GetTypeIndex() override { return 1; }
    std::string GetGridTitle() override { return "Roadway: <name>   "; }

    // ---- the current roadway ----
    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return current; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    // A roadway that is given up before it was ever stored takes its traffic definition with it
    // (NewRoadway stored one for it), so that no orphan definition stays in the run.
    void SetCurrentObject(OdObject* object) override;
    FRoadway* Current() const { return current; }
    // FPreferences::NewRoadway, assigned to the run database (an error is reported; the roadway
    // stays current, unassigned).
    int NewObject() override;
    OdObjectSet* NewObjectSet() override;
    bool ColumnAffectsResults(int column) override { return column != 8; }
    void UpdateUnitLabels() override;

    // ---- tabs ----
    void CreatePages() override;
    void CreatePage(int index, FChildTabDialog*& page) override;
    // Tab 1's caption from the run's traffic method.
    void UpdateTabCaptions();
    void SetupWindow() override;
    unsigned Transfer(void* buffer, int direction) override;

    // ---- the point grid ----
    OdObjectSet* GetPointSet() override;
    std::string GetRowText(OdObject* point, int row) override;
    void ParseRowText(const std::string& text, OdObject* point, int row) override;
    OdObject* NewPoint() override;
    // A click on a check box of the point grid (59): column 7 is a change that affects results.
    void OnGridNotify1() override;

    // ---- the traffic grid ----
    FRoadwayTrafficChildTabDialog* TrafficPage() const;
    // The selected segment's definition.
    FTrafficChoice* SelectedTraffic() override;
    // A selected segment whose point and roadway are stored and that refers to a definition.
    bool TrafficRowsAvailable() override;

    // The pavement check of the point grid, then the traffic grid's messages.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;
    bool VnSelect(ViewNotificationStruct* record) override;
    bool VnPreferencesChanged(void* record) override;

private:
    void SetupPointGrid();
    void SetPointGridKinds();

    FRoadway* current = nullptr;
    bool pointGridSetUp = false;
    std::unique_ptr<SSColumnUnitLabeler> pointLabels[3];
};
