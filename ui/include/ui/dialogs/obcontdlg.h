#pragma once
// FObContDialog: the frame of an input dialog whose grid shows many objects at once, one per row
// (the receiver dialog), instead of the points of one object chosen by name. It has no name list
// and no current object; it keeps the buttons Close (12), Apply (40), New (16) and Delete (17), the
// layout on resizing, help, closing, the units questions, the answers to the other dialogs' apply
// queries and the grid's edit marks, and offers its subclass the steps of the edit transaction:
//   IsEditOpen       a transaction of the dialog is open (saved level not -1)
//   IsAtEditLevel    the run database's level is the saved one
//   BeginEdit        begins a transaction nested in the run's and saves its level
//   CommitEdit       commits it; no level saved
//   AbortEdit        aborts it; no level saved
//   ShowNestingError message 25611 under "Error"
// The subclass runs them in the order of the edit protocol of sgcntdlg.h: begin on the first change,
// check the level before every commit or abort, commit on Apply, abort on Discard.
#include <ui/dialogs/dlglayout.h>
#include <ui/dialogs/inpdlg.h>

#include <uiframe/controls.h>

#include <cstdint>
#include <string>

class FTGData;

class FObContDialog : public FInputDialog {
public:
    // Creates the buttons Apply (40), New (16), Delete (17) and the separator 171; no changes,
    // saved level -1. A most-derived class also constructs uiframe::TDialog(parent, resId, module).
    FObContDialog(FGVSDocument& document, uiframe::TWindow* parent, int resId, uiframe::TModule* module = nullptr);
    ~FObContDialog() override;

    // ---- what the subclass supplies ----
    virtual int NewObject() = 0;
    virtual bool CanDeleteObject() = 0;
    virtual void UpdateButtons() = 0;
    // Puts the unit names into labels and column titles; nothing here.
    virtual void UpdateUnitLabels() {}
    // Whether a change in a grid column can alter calculation results; true here.
    virtual bool ColumnAffectsResults(int column) { return true; }

    // ---- the edit transaction ----
    bool IsEditOpen() const { return savedLevel != -1; }
    bool IsAtEditLevel();
    void BeginEdit();
    void CommitEdit();
    void AbortEdit();
    void ShowNestingError();

    // ---- the frame ----
    // The run's shared drawing data; null when the run has none.
    FTGData* GetDrawingData();
    bool IsEditing() override { return VnIsDirty(); }
    bool VnIsDirty() override { return dirty; }
    // Yes/No/Cancel on messageId with the dialog's caption when it holds changes: Yes applies, No
    // discards, Cancel refuses; after Yes or No the grid's edit marks are cleared whatever the result.
    bool QueryApply(int messageId);
    bool QueryApplyUnits() override;
    bool VnQueryApply(ObjectEditQueryStruct* record) override;
    // The grid half first, then (to the controls) UpdateUnitLabels, then the shown page.
    unsigned Transfer(void* buffer, int direction) override;
    void SetupWindow() override;
    bool CanClose() override;
    bool SetDocTitle(const std::string& documentName, int index) override;
    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;
    void ShowHelp() override;
    void CmClose() override;
    void OnGridEdit(const spread::SS_CELLCOORD& cell) override;
    void OnGridChange(spread::TSpread* sender, const spread::SS_DATACHANGE& change) override;
    // Showing a row in the views: nothing in this frame.
    void SelectPointInViews(int) override {}
    const char* GetBaseViewName() const { return "Container Dialog"; }
    void ClearChangeMarks() { ClearMarks(); }
    // "<view name> : <document title>", or the view name alone when modal.
    std::string DialogCaption();

    bool Vn22(ViewNotificationStruct*) override { return true; }
    bool VnRedraw(ViewNotificationStruct* record) override;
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
    FGVSDocument* Document() const { return document; }
    // The results-untouched flag as SetEditing keeps it: true while every change of the edit was
    // reported as leaving results alone.
    void NoteChange(bool changed, bool affectsResults);

    FGVSDocument* document;
    uiframe::TButton* applyButton;
    uiframe::TButton* newButton;
    uiframe::TButton* deleteButton;
    uiframe::TStatic* separator;
    int16_t savedLevel = -1;
    bool resultsUntouched = false;
    bool helpShown = false;
    // The grid edit under way was refused (another dialog kept its changes).
    bool refusedEdit = false;

private:
    void TakeLayout();
    FInputDialogLayout layout;
};
