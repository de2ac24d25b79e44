#pragma once
// Roadway segment lists: the modal "List of Roadway Segments" dialog (template 25790) that edits a
// set of roadway portions (FRoadPortion: a roadway and the road point where one of its segments
// starts), its form for receiver adjustments that asks a factor for every added segment, and
// AssignShieldedRoadPortions, which replaces such a set by the roadway segments among a list of
// screen entities (what the user selected in the plan view).
//
// The set stays its opener's. The dialog stores and deletes portions at once, inside a transaction
// it nests in the run's editing transaction when it is set up: OK after changes commits it (result
// 1; a failed commit is reported and the result stays 1), OK without changes, Cancel and every other
// end abort it (result 2), which also takes back the portions stored meanwhile. The caller stores
// the set's owner when it gets 1.
//
// Database errors are reported with ReportDbError: source "ui/rodsgdlg" for the dialogs,
// "ui/barrrdlg" for AssignShieldedRoadPortions.
#include <ui/dialogs/namelist.h>

#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <odcore/odondemand.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FGVSDocument;
class FRoadPoint;
class FRoadPortion;
class FRoadPortionOnDemandLSet;
class FRoadAdjustmentOnDemandLSet;
class FRoadway;
class FScreenEntityList;

// Template and controls of the dialog.
inline constexpr int kRoadwaySegmentDialogResource = 25790;
inline constexpr int kSegmentListId = 300;        // list box "Segments" (one line a segment)
inline constexpr int kSelectedListId = 301;       // list box "Selected" (one line a portion)
inline constexpr int kRoadwayBoxId = 302;         // combo box "Roadways" (drop-down list)
inline constexpr int kAddSegmentsId = 45;         // "Add >>"
inline constexpr int kRemoveSegmentsId = 46;      // "<< Remove"
inline constexpr int kRemoveAllSegmentsId = 48;   // "Remove All"
inline constexpr int kSegmentDialogHelpId = 998;

// Messages of the dialog (string table).
inline constexpr int kMsgSaveSegmentChanges = 25045;  // "Data has changed.  Do You Wish To Save?"
inline constexpr int kMsgSelectSegmentsToAdd = 25046;    // "First Select Segment(s) to Add."
inline constexpr int kMsgSelectSegmentsToRemove = 25047; // "First Select Segment(s) to Remove."
inline constexpr const char* kSaveChangesCaption = "Save Changes";
inline constexpr const char* kAddErrorCaption = "Add Error";
inline constexpr const char* kRemoveErrorCaption = "Remove Error";

// The entries of the Selected list: one line per element of the edited set, in set order, each with
// a reference to its portion, so that line k always stands for element k of the set (a portion
// whose roadway or road point is gone shows an empty line rather than no line).
class FRoadPortionListData : public uiframe::TListBoxData {
public:
    FRoadPortionListData() = default;
    FRoadPortionListData(const FRoadPortionListData&) = delete;
    FRoadPortionListData& operator=(const FRoadPortionListData&) = delete;

    // Appends the portion's GetInfo text and a new reference to it.
    void AddPortion(FRoadPortion* portion);
    // Removes entry index (nothing when out of range).
    void RemoveAt(int index);
    // Empties the entries, their references and the selection.
    void ClearList();
    int Count() const { return static_cast<int>(Strings.size()); }
    // The reference of entry index, null when out of range.
    OdOnDemand* RefAt(int index) const;

private:
    std::vector<std::unique_ptr<OdOnDemand>> refs;
};

// What a set of roadway portions holds in memory, kept to be put back after an aborted transaction:
// an abort drops the stores and deletions of its level but leaves the objects in memory as they were
// changed, so a set that gained or lost portions in it would otherwise keep them (and a later store
// of its owner would write references to portions that were never stored). The snapshot keeps a
// reference to every element (no hold on the objects, so link counts stay as they were); the set's
// owner must stay in memory while the snapshot is taken.
class FPortionSetSnapshot {
public:
    FPortionSetSnapshot() = default;
    FPortionSetSnapshot(const FPortionSetSnapshot&) = delete;
    FPortionSetSnapshot& operator=(const FPortionSetSnapshot&) = delete;

    // References the elements of set, in order (an earlier snapshot is dropped first). → 0, or the
    // status of the fetch that failed (the snapshot is then empty and not taken).
    int Take(FRoadPortionOnDemandLSet& set);
    // After the abort: empties the set and appends the referenced elements again, in order (each
    // loaded through its reference); the snapshot stays taken. → 0 or the first failed status.
    // Nothing without a snapshot.
    int Restore();
    // Drops the references; not taken afterwards.
    void Release();
    bool IsTaken() const { return set != nullptr; }

private:
    FRoadPortionOnDemandLSet* set = nullptr;
    std::vector<std::unique_ptr<OdOnDemand>> elements;
};

class FRoadwaySegmentDialog : public uiframe::TDialog {
public:
    // A modal dialog over set (the opener's) with the caption title; nothing is read before
    // SetupWindow. Run it with Execute: 1 after OK with changes, 2 otherwise.
    FRoadwaySegmentDialog(uiframe::TWindow* parent, FGVSDocument& document, FRoadPortionOnDemandLSet& set,
                          const std::string& title, int resId = kRoadwaySegmentDialogResource,
                          uiframe::TModule* module = nullptr);
    // Gives back the current roadway (deleted when it was never stored, else forgotten).
    ~FRoadwaySegmentDialog() override;

    // The caption becomes the title; modified clear; the Selected list from the set; the current
    // roadway the run's first one and the roadway box from the roadway extent; Transfer(set data);
    // then the nested transaction begins (a failure is reported: the dialog then edits inside the
    // run's editing transaction and OK/Cancel end nothing of their own).
    void SetupWindow() override;
    // Set data only (get data and a missing current roadway do nothing): the roadway box selects
    // the current roadway, the segment list gets one line per point but the last (the point's
    // number), the Selected list shows its entries. → 0.
    unsigned Transfer(void* buffer, int direction) override;
    // Closing other than by the buttons: with changes asks 25045 "Save Changes" (Yes, No, Cancel):
    // Cancel keeps the dialog, Yes commits and the dialog ends with 1, No aborts and it ends with 2.
    // Without changes the transaction is aborted and it ends with 2. Help is closed when this
    // dialog opened it.
    bool CanClose() override;
    // The close box: CanClose; a dialog that it leaves open is not ended, one that it did not end
    // ends as Cancel does.
    void EvClose() override;

    virtual void SetModified(bool flag) { modified = flag; }
    bool IsModified() const { return modified; }

    // Button 45. Without a selected segment line: 25046 "Add Error", nothing changes. Otherwise
    // for every selected line, in list order: a segment whose start point the set already holds is
    // skipped silently; else a new portion (current roadway, road point) is assigned, stored
    // (depth 3), listed and appended to the set (a failed assign or store skips the line, a failed
    // append ends the adding); then the segment list is deselected and modified set.
    virtual void AddSegments();
    // Button 46. Without a selected Selected line: 25047 "Remove Error". Otherwise each selected
    // line's portion leaves the list and the set and is deleted from the database (depth 1; 25622
    // when it is still linked afterwards); errors are reported and the next line is taken.
    void RemoveSegments();
    // Button 48: every entry removed as RemoveSegments does; nothing for an empty list.
    void RemoveAllSegments();
    // Combo box 302: the chosen roadway becomes current (the old one given back) and the segment
    // list is refilled; a roadway that cannot be loaded is reported and the box goes back.
    void OnRoadwayChange();
    // True when an element of the set starts at roadPoint (the same stored object). A database
    // error other than the end of the set is reported and gives false.
    bool IsInSet(FRoadPoint* roadPoint);

    // OK (1): commits and ends with 1 when modified, else aborts and ends with 2.
    void CmOk() override;
    // Cancel (2): aborts and ends with 2.
    void CmCancel() override;
    // Help (998): "rkv.hlp" at the template id; remembered for the quit at close.
    void CmHelp();

    FRoadway* GetCurrentRoadway() const { return currentRoadway; }
    uiframe::TComboBox& RoadwayBox() { return *roadwayBox; }
    uiframe::TListBox& SegmentList() { return *segmentList; }
    uiframe::TListBox& SelectedList() { return *selectedList; }
    const FRoadPortionListData& SelectedData() const { return selectedData; }
    const std::string& GetTitle() const { return title; }

    UI_RESPONSE_TABLE(FRoadwaySegmentDialog, TDialog,
                      uiframe::EvCommand(kSegmentDialogHelpId, &FRoadwaySegmentDialog::CmHelp),
                      uiframe::EvCommand(uiframe::IDOK, &FRoadwaySegmentDialog::CmOk),
                      uiframe::EvCommand(uiframe::IDCANCEL, &FRoadwaySegmentDialog::CmCancel),
                      uiframe::EvCommand(kAddSegmentsId, &FRoadwaySegmentDialog::CmAddSegments),
                      uiframe::EvCommand(kRemoveSegmentsId, &FRoadwaySegmentDialog::RemoveSegments),
                      uiframe::EvCommand(kRemoveAllSegmentsId, &FRoadwaySegmentDialog::RemoveAllSegments),
                      uiframe::EvChildNotify(kRoadwayBoxId, uiframe::CBN_SELCHANGE,
                                             &FRoadwaySegmentDialog::OnRoadwayChange))

protected:
    // The portion for the segment of the current roadway that starts at roadPoint, made by
    // AddSegments; the adjustment form makes an FRoadAdjustment. Null when the factor dialog was
    // cancelled (nothing is added then).
    virtual FRoadPortion* MakePortion(FRoadway* roadway, FRoadPoint* roadPoint);
    // Adds the selected segments with MakePortion (the shared body of both forms of AddSegments).
    void AddSelectedSegments();
    // The road point at position of the current roadway's point set, loaded (the caller gives it
    // back with UngetRoadPoint); null with the error reported.
    FRoadPoint* RoadPointAt(int position);
    void UngetRoadPoint(FRoadPoint* roadPoint);
    // Removes Selected line index and its element of the set (see RemoveSegments).
    void RemoveEntry(int index);
    // Commits or aborts the nested transaction (when one was begun); errors are reported.
    void EndTransaction(bool commit);
    // Replaces the current roadway by roadway, whose hold the dialog takes over (the old one given
    // back, also when it is the same roadway).
    void SetCurrentRoadway(FRoadway* roadway);

    FGVSDocument& document;
    FRoadPortionOnDemandLSet& set;

private:
    void CmAddSegments() { AddSegments(); }

    std::string title;
    FRoadway* currentRoadway = nullptr;
    FRoadPortionListData selectedData;
    FObjectSelectNameListComboData roadwayData;
    uiframe::TComboBox* roadwayBox;
    uiframe::TListBox* segmentList;
    uiframe::TListBox* selectedList;
    bool modified = false;
    bool helpShown = false;
    // The nested transaction was begun and is not ended yet.
    bool transactionOpen = false;
    // The set as it was at set-up, put back in memory when the dialog's changes are aborted.
    FPortionSetSnapshot original;
};

// The same dialog for a receiver's adjustment factors: Add asks the factor first
// (FSetAdjustmentFactorDialog starting at the given factor; nothing is added unless it ends with 1)
// and makes FRoadAdjustment entries with that factor.
class FRoadwayAdjustmentSegmentDialog : public FRoadwaySegmentDialog {
public:
    FRoadwayAdjustmentSegmentDialog(uiframe::TWindow* parent, FGVSDocument& document,
                                    FRoadAdjustmentOnDemandLSet& set, float factor, const std::string& title,
                                    int resId = kRoadwaySegmentDialogResource,
                                    uiframe::TModule* module = nullptr);

    // 25046 without a selected segment; else the factor dialog, then the segments as the base adds
    // them with FRoadAdjustment entries of the entered factor.
    void AddSegments() override;
    // The factor the factor dialog starts with; after an accepted factor dialog, its factor.
    float GetFactor() const { return factor; }

protected:
    FRoadPortion* MakePortion(FRoadway* roadway, FRoadPoint* roadPoint) override;

private:
    float factor;
};

// Empties set (each portion taken out, deleted from the database with depth 1, given back; 25622
// when still linked; a failure reported and the emptying stopped), then appends a new stored
// portion for every roadway-segment entity of entities (kind 1) whose object and first point are
// assigned, in list order; other kinds are passed over. A database error of the filling is reported
// and ends the walk. Runs in the caller's transaction and does not store the set's owner.
// → true when the list holds at least one roadway-segment entity (counted up to an error).
bool AssignShieldedRoadPortions(uiframe::TWindow* window, FRoadPortionOnDemandLSet& set,
                                const FScreenEntityList& entities, FGVSDocument& document);
