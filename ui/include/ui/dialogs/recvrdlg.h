#pragma once
// The receiver input dialog ("Receiver Input", template 23000) and what it shares with the plan
// view: the assignment of a receiver's adjustment factors from a selection of roadway segments.
#include <cstdint>

class FGVSDocument;
class FRoadAdjustmentOnDemandLSet;
class FScreenEntityList;

namespace uiframe {
class TWindow;
}

// Makes adjustments hold exactly the roadway segments of selection (entities of kind 1 with an
// object and a start point; receivers and every other kind are ignored): a segment without an
// adjustment gets a new FRoadAdjustment with factor, assigned to the run database of document and
// stored (depth 3); an existing one keeps its factor; an adjustment whose segment is not selected
// is taken out of the set and deleted from the database (25622 when it is still held elsewhere).
// Database errors are reported (owner parent, source "ui/recvrdlg") and end the step they occur
// in; what was done before stays. A null selection counts as an empty one. → true.
bool AssignReceiverAdjustments(uiframe::TWindow* parent, FRoadAdjustmentOnDemandLSet& adjustments, float factor,
                               FScreenEntityList* selection, FGVSDocument* document);

#include <ui/dialogs/editconv.h>
#include <ui/dialogs/obcontdlg.h>
#include <ui/dialogs/tabdlg.h>
#include <ui/gvsview.h>

#include <odtypes/odobjid.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class FPoint;
class FReceiver;
class FReceiverDialog;
class FReceiverAllSet;
class FPreferences;

inline constexpr int kReceiverDialogId = 23000;
inline constexpr int kReceiverGeneralPageId = 23100;
inline constexpr int kReceiverFactorsPageId = 23200;
inline constexpr int kReceiverNotesPageId = 23400;
inline constexpr int kReceiverLevelsPageId = 23450;

// Messages of the receiver dialog.
inline constexpr int kMsgApplyBeforeDrop = 25688;
inline constexpr int kMsgApplyBeforeDeleteReceiver = 25689;

// Registers the dialog's main and page templates (once). → the main template's id.
int RegisterReceiverDialogTemplates();

// The page base of the receiver dialog: no object and no name; its pages edit the receiver
// defaults of the run preferences.
class FReceiverTabDialog : public FChildTabDialog {
public:
    FReceiverTabDialog(FTabDialog* dialog, int resId);
    FReceiverDialog* Owner() const;

protected:
    // Takes the run preferences, runs move (preferences, units) and stores them (depth 3; an
    // error is reported and the transfer goes on). → move's count; 0 without preferences.
    template <class Move>
    unsigned WithPreferences(Move move);
};

// "General" (23100): the default height (edit 209, unit label 212, 0..99999 in the run's units)
// and dwelling units (edit 230, 0..30000). A height change affects results, dwelling units not.
class FReceiverGeometricsDialog : public FReceiverTabDialog {
public:
    explicit FReceiverGeometricsDialog(FTabDialog* dialog);
    unsigned TransferPage(void* data, int direction) override;
    FFloat32EditConverter* HeightEdit() const { return height; }
    uiframe::TEdit* DwellingEdit() const { return dwelling; }

private:
    FFloat32EditConverter* height;
    uiframe::TEdit* dwelling;
};

// "Levels/Criteria" (23450): existing level 210, noise reduction goal 207, substantial increase
// 206 (0..999999, "%.2f") and the impact criterion 201 (an integer 0..999999, stored as a float).
// None of them affects results.
class FReceiverLevelsDialog : public FReceiverTabDialog {
public:
    explicit FReceiverLevelsDialog(FTabDialog* dialog);
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* ExistingEdit() const { return existing; }
    uiframe::TEdit* GoalEdit() const { return goal; }
    uiframe::TEdit* IncreaseEdit() const { return increase; }
    uiframe::TEdit* CriterionEdit() const { return criterion; }

private:
    uiframe::TEdit* existing;
    uiframe::TEdit* goal;
    uiframe::TEdit* increase;
    uiframe::TEdit* criterion;
};

// "Adj.Factors" (23200): the assigned adjustment factor 201 (-99.0..99.0, "%.1f"); affects results.
class FReceiverFactorsDialog : public FReceiverTabDialog {
public:
    explicit FReceiverFactorsDialog(FTabDialog* dialog);
    void SetupWindow() override;
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* FactorEdit() const { return factor; }

private:
    uiframe::TEdit* factor;
    uiframe::TStatic* instruction;
};

// "Notes" (23400): buttons 101 "Activate All Receivers" and 103 "Deactivate All Receivers".
class FReceiverNotesDialog : public FReceiverTabDialog {
public:
    explicit FReceiverNotesDialog(FTabDialog* dialog);
    // Every receiver of the grid made active or inactive and stored, inside the dialog's edit
    // (begun first), so that Apply commits it and marks the run changed and Discard takes it back.
    void SetAllActive(bool active);
};

// "Receiver Input" (23000): every receiver of the run is one row of the grid (17 columns; the tab
// chooses which are shown); Apply stores the held rows and the defaults page inside one edit
// transaction. Kind index 0; module ui/recvrdlg.
class FReceiverDialog : public FObContDialog {
public:
    static constexpr int kColumns = 17;
    enum Column {
        kName = 1, kNumber, kX, kY, kZ, kDwelling, kHeight, kExisting, kGoal, kCriterion, kIncrease,
        kFactor, kShow, kSelect, kEdit, kActive, kNotes
    };
    enum Page { kGeneral = 0, kLevels, kFactors, kNotesPage };

    explicit FReceiverDialog(FGVSDocument& document);
    ~FReceiverDialog() override;

    // ---- the frame's operations ----
    void CreatePage(int index, FChildTabDialog*& page) override;
    void CreatePages() override;
    void SetEditing(bool changed, bool affectsResults) override;
    void SetupWindow() override;
    int GetTypeIndex() override { return 0; }
    std::string GetGridTitle() override { return "Receiver Group: <name>   Type: <type>"; }
    const char* GetViewName() const override { return "Receiver Input"; }
    bool Apply(bool force) override;
    bool Discard() override;
    bool VnQueryApplyForObject(ViewNotificationStruct* record) override;
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override;
    bool VnRunReverted(void* record) override;
    bool VnSelect(ViewNotificationStruct* record) override;
    bool Notify(int event, intptr_t item) override;
    void CmApply() override;
    void CmDelete() override;
    void CmNew() override;
    // New receiver with the run's defaults and its point at 0, 0, 0, made in the run's own
    // transaction (an open edit is committed first and begun again after). → 0, or the first error.
    int NewObject() override;
    bool CanDeleteObject() override { return true; }
    void UpdateButtons() override;
    void UpdateUnitLabels() override;
    bool ColumnAffectsResults(int column) override { return column != kNotes; }

    // ---- the grid half ----
    std::string GetRowText(OdObject* receiver, int row) override;
    void ParseRowText(const std::string& text, OdObject* receiver, int row) override;
    OdObject* GetObject() override { return nullptr; }
    OdObjectSet* GetPointSet() override;
    OdObject* NewPoint() override { return nullptr; }
    int StorePointAt(int, OdObject*) override { return 0; }
    int DeletePointAt(int row) override { return DeleteRowReceiver(row); }
    // The receiver of row: the one read for the row from position row - 1 when the grid filled it,
    // loaded by its identity while it is still there; otherwise (and the first time) the one at
    // that position, whose identity the row then keeps until the grid is reloaded or loses a row.
    int GetPointAt(int row, OdObjectSmartPtr& result) override;
    bool IsObjectStored() override { return true; }
    bool HasObject() override { return true; }
    int StoreObject() override { return 0; }
    void QueryApplyGridRows() override { ApplyBeforeDrop(); }
    // The grid half's reload, which also builds the index of receiver numbers; the other
    // direction reads back every row the grid holds (ReadBackRows).
    void RefreshGrid(void* data, int direction) override;
    void OnGridSelect() override { OnRowSelected(); }
    void OnGridNotify1() override { OnGridButton(); }
    void OnGridNotify2() override { OnGridButton(); }

    // ---- own operations ----
    // The receiver of grid row (position row - 1), held; empty after a reported error.
    FReceiverSmartPtr ReceiverAtRow(int row);
    // The first receiver whose number is the one in column 2 of row, held; empty when none.
    FReceiverSmartPtr FindReceiverOfRow(int row);
    // The first grid row whose number cell shows reference's number; -1 when none.
    int FindRowOfObject(OdOnDemand& reference);
    // Reads every stored receiver of the run again from the database.
    void RefreshAllReceivers();
    bool IsEmpty();
    // The receiver of every row, 1 to the grid's row count, made active or inactive and stored
    // (depth 3), and column 16 shows "1"/"0"; one walk through the receivers.
    void SetAllRowsActive(bool active);
    // The row's buttons: "Select" and "Edit" as enable says, "Show" also only with adjustments.
    void SetRowButtons(int row, FReceiver* receiver, bool enable);
    // Asks the plan view for its selection (45, answered with 42 for receiver).
    void RequestSegmentSelection(FReceiver* receiver);
    // The answer 42: the receiver's adjustments made from the selection (on "Adj.Factors" only).
    bool VnAssignAdjustments(RelayedSelectionNotificationStruct* record);
    // The views select the receiver and its adjusted segments (40).
    void ShowAdjustedSegments(FReceiver* receiver);
    // The adjustment list of row's receiver edited as text ("Adjustment List for %s").
    void EditAdjustmentList(int row, FReceiver* receiver);
    void OnRowSelected();
    void OnGridButton();
    // Rows with edits are about to leave the grid's buffer: 25688, Yes applies.
    void ApplyBeforeDrop();
    int DeleteRowReceiver(int row);
    // Gives the grid's columns the widths of page (the others 0).
    void ShowColumnsOfPage(int page);

    // The form the adjustment list is edited in: (parent, document, adjustments, factor, title)
    // → 1 OK, 2 Cancel. FRoadwayAdjustmentSegmentDialog run modally; tests replace it (null puts
    // that one back).
    using AdjustmentListRunner = int (*)(uiframe::TWindow*, FGVSDocument*, FRoadAdjustmentOnDemandLSet&, float,
                                         const std::string&);
    static void SetAdjustmentListRunner(AdjustmentListRunner runner);

    // Insert Row, Append Row and Delete Row are greyed: receivers come and go with New and Delete.
    void CeRowCommand(uiframe::TCommandEnabler& ce) { ce.Enable(false); }

    UI_RESPONSE_TABLE(FReceiverDialog, FInputDialog,
                      uiframe::EvCommandEnable(CM_GRID_INSERTROW, &FReceiverDialog::CeRowCommand),
                      uiframe::EvCommandEnable(CM_GRID_DELETEROW, &FReceiverDialog::CeRowCommand),
                      uiframe::EvCommandEnable(CM_GRID_APPENDROW, &FReceiverDialog::CeRowCommand))

protected:
    // Deletes receiver from the run database (depth 1): the engine's status. Tests make it fail.
    virtual int DeleteFromDatabase(OdObject* receiver);

private:
    void SetupGrid();
    // The receiver's first point, held; empty without one.
    FPointSmartPtr PointOf(FReceiver& receiver);
    // Receiver number -> its first position in the set, built when the grid is filled (and again
    // when a position no longer holds its number).
    void BuildNumberIndex();
    // Every row the grid holds (with text, up to the last receiver): its receiver parsed from the
    // row's text (commas removed) and stored with depth 3; a store error is reported and the
    // other rows still go on.
    void ReadBackRows();

    FReceiverAllSet* receivers;
    std::unique_ptr<SSColumnUnitLabeler> labelers[4];
    std::string rowString;
    std::string cellBuffer;  // the cells of the row being read back
    // Grid row -> the identity of the receiver the row was filled from.
    std::unordered_map<int, OdRef> rowIdentities;
    bool gridSetUp = false;
    std::unordered_map<int32_t, long> numberIndex;
    bool numberIndexBuilt = false;
    // While Apply runs: the receivers its transfer read back, by grid row, held, so that finding
    // the edited rows' receivers afterwards does not load them from the database again.
    std::map<int, FReceiverSmartPtr> appliedRows;
    bool holdingAppliedRows = false;
    SelectionRequestStruct* pendingRequest = nullptr;
    FReceiver* requestReceiver = nullptr;
};
