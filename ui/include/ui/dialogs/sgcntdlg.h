#pragma once
// FSegContDialog: the input dialog of objects that live in a set of the run and are chosen by name
// (building rows, terrain lines, ground, tree and contour zones, barriers, roadways, ...). It keeps
// the name list, the edit transaction, the buttons Close (12), Apply (40), New (16) and Delete (17),
// help, the layout on resizing and the answers to the view notifications; a concrete dialog supplies
// its object kind, its pages, its grid columns and rows, and holds the current object.
//
// Edit protocol (one input dialog of a run edits at a time):
//   showing   changed flag false, saved level -1
//   editing   the first change (SetEditing(true, ...)) first asks every other input dialog of the
//             run to apply or discard (query 37, message 25619; a dialog that keeps its changes
//             makes this one Discard the new change and brings that dialog forward), then begins
//             a transaction nested in the run's editing transaction and saves its level
//   Apply     takes the grid and the page into the object, stores it (depth 3), checks the level
//             (25611 and nothing committed when it differs), commits, marks the run changed (its
//             results invalid unless every change of the edit left results alone), replaces the
//             object's screen entities and sends 25 to the other views
//   Discard   aborts the transaction (25611 and nothing aborted when the level differs), reloads
//             the object and refills the name list, the page and the grid
// Database errors are reported with ReportDbError, source "ui/sgcntdlg".
#include <ui/dialogs/dlglayout.h>
#include <ui/dialogs/inpdlg.h>
#include <ui/dialogs/namelist.h>

#include <uiframe/controls.h>

#include <cstdint>
#include <string>

class FObject;
class FPolylineObject;
class OdAllSet;

// Messages of the framework (string table).
inline constexpr int kMsgApplyBeforeDelete = 25049;      // "Delete the ENTIRE input object named: %s ?"
inline constexpr int kMsgApplyBeforeUnits = 25613;
inline constexpr int kMsgApplyOtherDialog = 25619;
inline constexpr int kMsgApplyBeforeSelect = 25656;
inline constexpr int kMsgApplyBeforeClose = 25657;
inline constexpr int kMsgApplyBeforeNew = 25658;
inline constexpr const char* kDeleteCaption = "Delete RKV Input Object";

class FSegContDialog : public FInputDialog {
public:
    // Creates the buttons Apply (40), New (16), Delete (17) and the separator 171; no changes,
    // saved level -1. A most-derived class also constructs uiframe::TDialog(parent, resId, module).
    FSegContDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module = nullptr);
    ~FSegContDialog() override;

    // ---- what a dialog of one object kind supplies ----
    virtual OdObject* GetCurrentObject() = 0;
    // The current object as a polyline (drives the notifications and the drawing data); null for
    // objects that are not polylines.
    virtual FPolylineObject* GetCurrentPolyline() = 0;
    // The current object's name member; null without one.
    virtual OdString* GetCurrentName() = 0;
    // Replaces the current-object pointer, nothing else.
    virtual void SetCurrentObject(OdObject* object) = 0;
    // Releases the current object, makes a new one with its defaults, assigns it to the run
    // database (reported when that fails; the object stays current). → the database status.
    virtual int NewObject() = 0;
    virtual bool CanDeleteObject() { return true; }
    // Puts the unit names into labels and column titles; nothing here.
    virtual void UpdateUnitLabels() {}
    // A new extent set of the dialog's objects, deleted by the caller; none here.
    virtual OdObjectSet* NewObjectSet() { return nullptr; }
    // Whether a change in a grid column can alter calculation results; true here.
    virtual bool ColumnAffectsResults(int column) { return true; }

    // ---- the framework ----
    OdObject* GetObject() override { return GetCurrentObject(); }
    // Releases the current object: deleted when outside the database, else forgotten; none after.
    void ReleaseCurrentObject();
    void SetEditing(bool changed, bool affectsResults) override;
    bool IsEditing() override { return VnIsDirty(); }
    bool VnIsDirty() override { return dirty; }
    bool Apply(bool force) override;
    bool Discard() override;
    bool QueryApply(int messageId);
    bool QueryApplyUnits() override;
    bool VnQueryApply(ObjectEditQueryStruct* record) override;
    bool VnQueryApplyForObject(ViewNotificationStruct* record) override;
    bool SelectObjectAt(int index, bool notify) override;
    bool SelectObject(OdOnDemand* reference, bool notify);
    // Fills list from NewObjectSet. → the first object of the set (held for the caller) or null.
    OdObject* FillNameList(FObjectSelectNameListComboData& list);
    FObjectSelectNameListComboData* GetNameList() override { return &nameList; }
    void UpdateButtons();
    // The grid and the page: the grid half first, then (to the controls) UpdateUnitLabels; the
    // shown page gets the current object and its name-list index before its transfer.
    unsigned Transfer(void* buffer, int direction) override;
    void SetupWindow() override;
    bool CanClose() override;
    bool SetDocTitle(const std::string& documentName, int index) override;
    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;
    void ShowHelp() override;
    void CmApply() override;
    void CmClose() override;
    void CmDelete() override;
    void CmNew() override;
    void OnGridEdit(const spread::SS_CELLCOORD& cell) override;
    void OnGridChange(spread::TSpread* sender, const spread::SS_DATACHANGE& change) override;
    void SelectPointInViews(int row) override;
    void SelectPointRow(OdOnDemand& point);
    // Every cell of the grid black on white.
    void ClearChangeMarks() { ClearMarks(); }
    // The dialog's caption: "<view name> : <document title>", or the view name alone when modal.
    std::string DialogCaption();

    // ---- view notifications ----
    bool VnSelect(ViewNotificationStruct* record) override;
    bool Vn22(ViewNotificationStruct*) override { return true; }
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override;
    bool VnRedraw(ViewNotificationStruct* record) override;
    bool VnRunReverted(void* record) override;
    bool VnUnitsChanged(void* record) override;
    bool VnUnitsChanging(void* record) override;
    bool VnRevert(bool clear) override;
    bool VnCommit(bool force) override;

    int16_t SavedLevel() const { return savedLevel; }
    bool ResultsUntouched() const { return resultsUntouched; }
    uiframe::TButton* ApplyButton() const { return applyButton; }
    uiframe::TButton* NewButton() const { return newButton; }
    uiframe::TButton* DeleteButton() const { return deleteButton; }

protected:
    // Deletes object from the run database (depth 1): the engine's status. Tests make it fail.
    virtual int DeleteFromDatabase(OdObject* object);

    FObjectSelectNameListComboData nameList;

private:
    void TakeLayout();
    FGVSDocument* Document() const { return document; }
    int ObjectKind(FPolylineObject* polyline) const;

    FGVSDocument* document;
    uiframe::TButton* applyButton;
    uiframe::TButton* newButton;
    uiframe::TButton* deleteButton;
    uiframe::TStatic* separator;
    FInputDialogLayout layout;
    int16_t savedLevel = -1;
    bool resultsUntouched = false;
    bool helpShown = false;
    // The grid edit under way was refused (another dialog kept its changes).
    bool refusedEdit = false;
};
