#pragma once
// The batch calculation: Calculate > Multiple Runs (command 120) opens the Calculation Manager
// (FCalcSelectRunsDialog, template 1543). The user collects run directories in a list, chooses all
// or only the active receivers and presses Start; each waiting run in list order is opened as a
// run document without views, calculated with a CalcBatchJob (receivers with results skipped, an
// error in a receiver cancels the run) and closed, and its line gets a status picture:
//
//   0 waiting   1 running   2 complete   3 completed with errors   4 cancelled   5 failed
//
// The log goes to a text window named "Calculation Output View" (an FListViewWindow of the log
// document FBatchLogDocument) and, when Start ends, to "batchCalc.out" in the program's data
// directory. A cancel stops the batch and turns Start into "Continue": Yes calculates the
// cancelled run again, No skips it; the log goes on in the same window and the file holds the whole
// batch's log. Adding or removing runs, or choosing Active receivers, starts a new batch.
#include <ui/listview.h>

#include <uiframe/controls.h>
#include <uiframe/dialog.h>
#include <uiframe/docview.h>

#include <cstdint>
#include <memory>
#include <string>

class debugstream;
class FOdaxDocManager;
struct CalcBatchJob;

inline constexpr int kCalcSelectRunsDialogResource = 1543;
inline constexpr int kRunStatusBitmap = 1205;

// Control ids of the Calculation Manager.
inline constexpr int kBatchRunListId = 10;
inline constexpr int kBatchAddRunsId = 11;
inline constexpr int kBatchRemoveRunId = 12;
inline constexpr int kBatchRemoveAllId = 13;
inline constexpr int kBatchOptionsGroupId = 14;
inline constexpr int kBatchActiveId = 15;
inline constexpr int kBatchAllId = 17;
inline constexpr int kBatchStartId = 101;
inline constexpr int kBatchHelpId = 998;

// Statuses of a run's line (its picture index).
inline constexpr int kRunWaiting = 0;
inline constexpr int kRunRunning = 1;
inline constexpr int kRunComplete = 2;
inline constexpr int kRunCompletedWithErrors = 3;
inline constexpr int kRunCancelled = 4;
inline constexpr int kRunFailed = 5;
inline constexpr int kRunStatusCount = 6;

// The log's file and window.
inline constexpr const char* kBatchLogFileName = "batchCalc.out";
inline constexpr const char* kBatchFolderTitle = "Select Run to Add to Batch:";
inline constexpr const char* kContinueCaption = "Continue Calculations";
inline constexpr const char* kContinueQuestion =
    "Continue calculations?\n   YES = Resume calculations,\n   NO = Skip to next run,\n"
    "   CANCEL = Cancel continue\n";
// The longest run path a line holds.
inline constexpr std::size_t kRunPathLength = 259;

// The six status pictures (16 x 16), drawn: a hollow circle (waiting), a blue arrow (running), a
// green tick (complete), a yellow warning sign (errors), a grey bar (cancelled), a red cross (failed).
const uiframe::TImageList& RunStatusPictures();

// The log of a batch: a text file whose lines are those of its list view. Open makes (or empties)
// the file; Commit writes every line of the view, each ending in a line feed. Never changed, so it
// never asks to be saved.
class FBatchLogDocument : public uiframe::TDocument {
public:
    explicit FBatchLogDocument(uiframe::TDocument* parent = nullptr);
    // path (or the document's): the file is made empty. False when it cannot be written.
    bool Open(int mode, const std::string& path = {}) override;
    // The views commit, then the lines of the first list view are written whole. False when the
    // file cannot be written.
    bool Commit(bool force = false) override;
    bool IsDirty() override { return false; }
    // The log window (null before MakeView).
    FListViewWindow* View() const { return view; }
    // Makes the list window of the log and tells the application (which frames it).
    FListViewWindow* MakeView();

private:
    FListViewWindow* view = nullptr;
};

// The document template of the log: "List View", "*.*", "OUT"; not registered with the document
// manager (New and Open never offer it), the batch makes its documents through it.
uiframe::TDocTemplate& BatchLogTemplate();

class FCalcSelectRunsDialog : public uiframe::TDialog {
public:
    // manager: the program's document manager (not owned); caption is the template's.
    FCalcSelectRunsDialog(uiframe::TWindow* parent, uiframe::TDocManager* manager,
                          int resId = kCalcSelectRunsDialogResource,
                          const char* caption = "Calculation Manager",
                          uiframe::TModule* module = nullptr);
    ~FCalcSelectRunsDialog() override;

    // Start reads "Start"; Active receivers (mode 2); the list's column "Run Name" (300 px) and
    // its pictures.
    void SetupWindow() override;
    // Help's quit when help was shown; false while a batch runs.
    bool CanClose() override;

    // Add Runs: the directory chosen is added at the end as waiting; then a new batch.
    void CmAddRuns();
    // Remove Run: the selected line goes; then a new batch.
    void CmRemoveRun();
    // Remove All: every line goes; then a new batch.
    void CmRemoveAll();
    // All receivers (mode 0): the batch state stays.
    void CmAllReceivers();
    // Active receivers (mode 2); then a new batch.
    void CmActiveReceivers();
    // The batch (see the head of this file).
    void CmStart();
    void CmHelp();
    void CmCancel() override;

    // Every line waiting, Start reads "Start" and the log stream goes: the next Start begins a new
    // batch with a new log.
    void ResetBatch();
    void SetRunStatus(int line, int status);
    int GetRunStatus(int line) const;
    void ShowContinue();

    // Lets the user choose a run directory (uiframe's directory chooser, at the last folder).
    // → true with the selected run and last folder set.
    bool BrowseForRun();

    // For the tests and the commands.
    uiframe::TListWindow& RunList() { return *runList; }
    std::string StartText() const;
    int ReceiverMode() const { return receiverMode; }
    bool BatchUnderWay() const { return log != nullptr; }
    FBatchLogDocument* LogDocument() const { return logDocument; }
    // The path of "batchCalc.out" (the program's data directory).
    std::string LogPath() const;

    UI_RESPONSE_TABLE(FCalcSelectRunsDialog, TDialog,
                      uiframe::EvCommand(kBatchAddRunsId, &FCalcSelectRunsDialog::CmAddRuns),
                      uiframe::EvCommand(kBatchRemoveRunId, &FCalcSelectRunsDialog::CmRemoveRun),
                      uiframe::EvCommand(kBatchRemoveAllId, &FCalcSelectRunsDialog::CmRemoveAll),
                      uiframe::EvCommand(kBatchAllId, &FCalcSelectRunsDialog::CmAllReceivers),
                      uiframe::EvCommand(kBatchActiveId, &FCalcSelectRunsDialog::CmActiveReceivers),
                      uiframe::EvCommand(kBatchStartId, &FCalcSelectRunsDialog::CmStart),
                      uiframe::EvCommand(kBatchHelpId, &FCalcSelectRunsDialog::CmHelp),
                      uiframe::EvCommand(uiframe::IDCANCEL, &FCalcSelectRunsDialog::CmCancel))

private:
    // One run of the list: opened without views, calculated, closed. → the calculation's result
    // (3 when the run could not be opened).
    int CalculateRun(const std::string& path, const CalcBatchJob& job);
    // The log document of this batch when it and its window are still there.
    bool LogStillOpen() const;
    // A new log document with its window, the file emptied; null when it cannot be made.
    FBatchLogDocument* MakeLogDocument();

    uiframe::TButton* addRuns;
    uiframe::TButton* removeRun;
    uiframe::TButton* removeAll;
    uiframe::TButton* start;
    uiframe::TRadioButton* allReceivers;
    uiframe::TRadioButton* activeReceivers;
    uiframe::TListWindow* runList;
    std::unique_ptr<uiframe::TImageList> pictures;
    uiframe::TDocManager* manager;
    int32_t receiverMode = 2;
    bool recalculateExisting = false;
    bool cancelOnReceiverError = true;
    std::unique_ptr<debugstream> log;
    FBatchLogDocument* logDocument = nullptr;
    std::string selectedRun;
    std::string lastFolder;
    bool helpShown = false;
    bool running = false;
};

// Registers the opener of Multiple Runs (120) in the command table: the Calculation Manager, modal
// on the main window.
void RegisterBatchCommands();
