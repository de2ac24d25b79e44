#pragma once
// "Traffic Input" (template 31000): the input dialog of traffic definitions. It lists the run's named
// definitions (private flag 0); the grid's rows are the current definition's flow records with the
// columns, widths and row text of the roadway dialog's traffic grid (rodwydlg.h); six tabs
// "LAeq1h Hourly", "LAeq1h Percent", "Ldn", "Lden", "Notes", "Defaults" narrow the grid to the
// columns of their descriptor. The Defaults page's Traffic button (66) asks the plan view for its
// selection (45 with reply id 43); the answer assigns a private copy of the current definition,
// named "<roadway>::<point number>", to every selected roadway segment, replacing only the segment's
// own earlier copy. Opened for a parallel-barrier source (OpenForParallelSource) the dialog shows
// that source's private definition on one tab. After an Apply the other views get 47 (48 in the
// parallel mode). Database errors are reported with source "ui/trfctdlg".
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/sgcntdlg.h>
#include <ui/dialogs/tabpages.h>

#include <nobject/dictclasses.h>

#include <memory>
#include <string>

inline constexpr int kTrafficDialogId = 31000;
// Pages by tab index.
inline constexpr int kTrafficPageIds[6] = {31200, 31400, 31500, 31550, 31600, 31300};
inline constexpr int kTrafficNotesTab = 4;
inline constexpr int kTrafficDefaultsTab = 5;
// Controls of the pages.
inline constexpr int kTrafficTotalVolumeEdit = 202;
inline constexpr int kTrafficCnelAdtEdit = 203;
inline constexpr int kTrafficLdnAdtEdit = 204;
inline constexpr int kTrafficNotesEdit = 210;
inline constexpr int kTrafficAssignButton = 66;
// Messages.
inline constexpr int kMsgAssignTraffic = 25076;
inline constexpr int kMsgApplyBeforeAssign = 25618;
inline constexpr int kMsgApplyBeforeParallel = 25048;

// The page base: the definition and the name combo box 200 (49 characters). A private copy shows
// its name in the disabled combo box and is never renamed here.
class FTrafficTabDialog : public FNamedObjectTabDialog {
public:
    FTrafficTabDialog(FTabDialog* dialog, OdObject* choice, int resId);
    FTrafficChoice* Choice() const { return static_cast<FTrafficChoice*>(object); }
    void SetObject(OdObject* object, int index) override;
    unsigned TransferPage(void* data, int direction) override;

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<FTrafficChoice*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<FTrafficChoice*>(o)->theNotes; }
};

// Pages 0..3: the descriptor's total (none for the hourly volumes) in an edit of 6 digits,
// 0..999,999.
class FTrafficTotalDialog : public FTrafficTabDialog {
public:
    FTrafficTotalDialog(FTabDialog* dialog, OdObject* choice, int resId, int editId, int32_t FTrafficChoice::*member);
    unsigned TransferPage(void* data, int direction) override;
    uiframe::TEdit* TotalEdit() const { return total; }

private:
    uiframe::TEdit* total = nullptr;
    int32_t FTrafficChoice::*member;
};

class FTrafficNotesDialog : public FNotesPage<FTrafficTabDialog> {
public:
    FTrafficNotesDialog(FTabDialog* dialog, OdObject* choice)
        : FNotesPage<FTrafficTabDialog>(dialog, choice, kTrafficPageIds[kTrafficNotesTab], kTrafficNotesEdit) {}
};

// "Defaults": the Traffic button (66), enabled for a named definition.
class FTrafficDefaultsDialog : public FTrafficTabDialog {
public:
    FTrafficDefaultsDialog(FTabDialog* dialog, OdObject* choice);
    unsigned TransferPage(void* data, int direction) override;
    // Asks the run's views for the plan selection: 45 with reply id 43.
    void CmTraffic();
    uiframe::TButton* TrafficButton() const { return button; }

private:
    uiframe::TButton* button;
};

class FTrafficDialog : public FSegContDialog {
public:
    explicit FTrafficDialog(FGVSDocument& document);
    ~FTrafficDialog() override;

    const char* GetViewName() const override { return "Traffic Input"; }
    int GetTypeIndex() override { return -1; }
    std::string GetGridTitle() override;

    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return nullptr; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    // A definition given up before it was ever stored takes its (stored) flow records with it.
    void SetCurrentObject(OdObject* object) override;
    FTrafficChoice* Current() const { return current; }
    bool IsPrivateCopy() const { return current != nullptr && current->thePrivate != 0; }
    bool IsParallel() const { return design.IsAssigned(); }

    // Only while the current definition is none or a named one: FPreferences::NewTrafficChoice,
    // assigned to the run database.
    int NewObject() override;
    // The named definitions of the run, in extent order (a set in memory).
    OdObjectSet* NewObjectSet() override;
    void UpdateUnitLabels() override;
    bool Apply(bool force) override;
    void SetEditing(bool changed, bool affectsResults) override;
    unsigned Transfer(void* buffer, int direction) override;
    void SetupWindow() override;
    bool SetDocTitle(const std::string& documentName, int index) override;
    void CreatePages() override;
    void CreatePage(int index, FChildTabDialog*& page) override;
    void CmNew() override;
    void CmDelete() override;

    OdObjectSet* GetPointSet() override { return current != nullptr ? &current->theFlows : nullptr; }
    std::string GetRowText(OdObject* element, int row) override;
    void ParseRowText(const std::string& text, OdObject* element, int row) override;
    OdObject* NewPoint() override;

    bool Notify(int event, intptr_t item) override;
    // Notification 43: the plan view's selected entities. → false when nothing was asked.
    bool AssignTrafficToSelection(RelayedSelectionNotificationStruct* record);
    // Gives point (of roadway) a private copy of choice; an earlier private copy of the point is
    // deleted, a named definition it referred to stays. → the database status.
    int AssignTrafficToSegment(FRoadway& roadway, FRoadPoint& point, FTrafficChoice& choice);
    // Makes choice (a source's private copy) current for the parallel-barrier design's source, with
    // one tab. Nothing when the dialog's pending changes are not applied or discarded (25048).
    bool OpenForParallelSource(FTrafficChoice* choice, RVDesign* design, RVSource* source);
    void BuildVehicleList();

private:
    void UpdateObjectButtons();

    FTrafficChoice* current = nullptr;
    std::unique_ptr<SSColumnUnitLabeler> speedLabels[4];
    OdOnDemand roadway;
    OdOnDemand roadPoint;
    OdOnDemand source;
    OdOnDemand design;
    std::string parallelCaption;
};
