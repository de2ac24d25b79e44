#pragma once
// The database run document and the document manager of the program. A run is a directory that
// holds one database, "<RUN>/run", of the master run dictionary; FOdaxDocument binds one framework
// document to its database handle (connect, create, open with the editing transaction, close),
// FOdaxDocManager starts and stops the database engine for the whole program and adds what a run
// needs to the framework's File commands: directory choosers, Save As by copying the database, the
// save prompt of a changed run and the watch of the free space of the run's file system.
// ReportDbWarning shows a positive database result.
//
// Engine and files:
//   data directory   $XDG_DATA_HOME/rkv, else $HOME/.local/share/rkv (made 0700): the engine's
//                    database path; holds the master dictionary named by the settings key
//                    [RKV] MasterDictionary (e.g. "dict/run"), made on the first start
//   <RUN>/run        the run's database, opened with the master dictionary
//   <RUN>/dict/      a copy of the master dictionary, so that `rkv --calc RUN` finds it under the
//                    run (made by New and Save As)
#include <uiframe/docview.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OdBase;
class OdClassDict;
struct FWindow;

namespace uiframe {
class TWindow;
class TCommandEnabler;
}  // namespace uiframe

// The appsvc handle of a window of the program (null stays null).
inline FWindow* AsServiceWindow(uiframe::TWindow* window) {
    return reinterpret_cast<FWindow*>(window);
}
// The program's main window, or null when there is none (no application, or no main window).
uiframe::TWindow* MainWindowOrNull();

// The hourglass for the length of a scope; the cursor shown before comes back at its end.
class FWaitCursor {
public:
    FWaitCursor() : previous(uiframe::SetAppCursor(nullptr, uiframe::IDC_WAIT)) {}
    ~FWaitCursor() { uiframe::RestoreAppCursor(previous); }
    FWaitCursor(const FWaitCursor&) = delete;
    FWaitCursor& operator=(const FWaitCursor&) = delete;

private:
    int previous;
};

// Shows a positive database result code met at line of source: caption "RKV DB Warning", stop
// icon, OK. With a parent window the text is "RKV DB Warning (<messageId>, <code>) at line: <line>
// of <source>.\n <text of messageId>" in the parent's box; without one the same first line and no
// message text, in a box with no owner. At most 251 characters, the message text cut to fit.
// Returns the box's answer.
int ReportDbWarning(uiframe::TWindow* parent, int messageId, int code, const char* source,
                    int line);
// The caption and the text ReportDbWarning shows.
std::string FormatDbWarning(bool withMessageText, int messageId, int code, const char* source,
                            int line);

// Engine parameters and the master dictionary.
inline constexpr const char* kLocalServer = "LOCAL";
inline constexpr const char* kRunDatabaseFile = "run";      // the database inside a run directory
inline constexpr const char* kRunDictionaryDir = "dict";    // the run's copy of the master
inline constexpr const char* kRunObjectFile = "objects.dat";  // the name the open chooser cuts off
inline constexpr std::size_t kMasterDictionaryBuffer = 100;

// String-table messages of the documents.
inline constexpr int kMsgSaveChanges = 32508;       // "The run has been changed.\n\n..."
inline constexpr int kMsgNoMasterEntry = 25606;
inline constexpr int kMsgNoMasterDictionary = 25607;
inline constexpr int kMsgCannotCreate = 25608;      // "%s": the run path
inline constexpr int kMsgSaveBeforeSaveAs = 25609;
inline constexpr int kMsgDiskSpaceLow = 25610;      // "%lu" megabytes, "%s" the mount point
inline constexpr int kMsgNestingError = 25611;
inline constexpr int kMsgLinkCountNotZero = 25622;
inline constexpr int kMsgDiscardChanges = 25670;

// The text of id from the program's string table ("" when there is none).
std::string ProgramString(int id);
// The text of id with each "%s", "%d", "%lu" or "%c" replaced in turn by the next argument;
// "%%" gives "%". Arguments beyond the placeholders are ignored, missing ones read as "".
std::string FormatProgramString(int id, const std::vector<std::string>& arguments);
// The same formatting of a text given whole.
std::string FormatText(const std::string& format, const std::vector<std::string>& arguments);

// The data directory of the engine (see the head of this file); empty when neither
// XDG_DATA_HOME nor HOME is set.
std::string RunDataDirectory();
// The database of a run directory: "<directory>/run".
std::string RunDatabasePath(const std::string& runDirectory);
// Copies the master dictionary's files (the directory of the dictionary's logical name under the
// data directory) into "<runDirectory>/dict/". True when copied.
bool CopyMasterDictionary(const std::string& runDirectory);

// Cuts the file name off a path chosen in a file dialog: scanning back from the end, the first
// '\' or '/' found ends the text there; a ':' found first keeps the colon and cuts after it; a
// path without any of them becomes empty. "/runs/r1/objects.dat" gives "/runs/r1", "D:\x.dat"
// gives "D:".
std::string CutFileName(const std::string& path);

class FOdaxDocManager;

// One run's database bound to a framework document (base of FGVSDocument). The document's path
// is the run directory. The database handle lives from construction to destruction.
class FOdaxDocument : public uiframe::TDocument {
public:
    // Connects a new handle to server (null: "LOCAL"); a connect error is reported with
    // ReportDbError and the document lives on unconnected. The changed flag is clear.
    explicit FOdaxDocument(uiframe::TDocument* parent = nullptr, const char* server = nullptr);
    // Disconnects a handle that is connected and not open (an error is reported), then deletes
    // it (a handle still open is closed and disconnected by its destructor).
    ~FOdaxDocument() override;

    OdBase* GetBase() const { return base; }
    const std::string& GetServerName() const { return serverName; }

    // The master dictionary named by [RKV] MasterDictionary, lower-cased, from the engine's root:
    // one use counted by the root, given back with OdRoot::UngetDictionary. Null after message
    // 25606 (no entry) or a reported error and message 25607 (no such dictionary).
    OdClassDict* GetDictionary();

    // Creation of a new run (File New): true at once for a document that has a path; false
    // without a template or when the user chooses no directory ("Save Run As"). Otherwise the
    // run's database is created for the master dictionary in the chosen directory (which is
    // made), the master is copied into "<RUN>/dict/", and the document is opened (virtual Open).
    // A failed creation is reported (ReportDbError, then 25608 with the path) and gives false.
    virtual bool InitDoc();

    // Opens the run at path, else at the document's path: "<path>/run" with open mode 2, the
    // master dictionary and flag 1; then the changed flag is cleared and the editing transaction
    // begun. False without a path or dictionary, and for any open failure. A database of an
    // older version (-2038) shows the Convert Run dialog: a converted run is brought up to date
    // (AfterConversion) and opened; Cancel or a failed conversion leaves it unopened. A run whose
    // conversion marker is still present gets the unfinished work done once it is open. The
    // framework's open of a new document (mode 0 without any path) creates the run instead
    // (InitDoc).
    bool Open(int mode, const std::string& path = {}) override;
    // Asks 32508 (Yes/No, the title as caption) when the run has changes: Yes saves (Commit),
    // No discards. Then the child documents close and the database is closed (an error is
    // reported). True when the run is closed; false, with the run left open and changed, when
    // the save the user asked for failed. A closed document answers true at once.
    bool Close() override;
    // The changed flag, else whether a child document has changes.
    bool IsDirty() override;
    // True while the database is open.
    bool IsOpen() override;
    // Every view's window is asked whether it can close (first refusal: false); then the child
    // documents, then the document manager flushes a changed run (FOdaxDocManager::FlushDoc).
    bool CanClose() override;
    // Asks every view's window whether it can close, first to last (the document itself is not
    // asked again from inside). False at the first refusal.
    bool ViewsCanClose();

    // OdBase::Open of the handle with path as the logical name: the engine's result.
    static int OpenBase(OdBase* handle, const std::string& path, unsigned short mode,
                        OdClassDict* dictionary, unsigned short flag);
    // After a successful conversion: opens the converted database (open mode 2, flag 1; an error
    // is reported and gives false), tags the results ("RKV 1.0b or earlier", made when the run has
    // none) and every parallel-barrier design the same way, rescales the receivers
    // (RescaleConvertedReceivers) and removes the conversion marker. Errors of single objects are
    // reported and the work goes on. True once the database is open.
    bool AfterConversion(const std::string& path, OdClassDict* dictionary);
    // Every receiver's existing level and the factor of each adjustment that names its roadway and
    // start point become 0.01 times their value; values of 0 are left and not stored.
    void RescaleConvertedReceivers();
    // Transaction forwarding to the run's handle; the engine's results (begin: the new level,
    // commit and abort: the level that remains, or a negative code). Virtual so that tests can
    // make the engine fail.
    virtual int BeginTransaction();
    virtual int TransactionLevel();
    virtual int CommitTransaction();
    virtual int AbortTransaction();

    // The free space of the run directory's file system: true when at least needed bytes are
    // free. freeBytes receives the bytes free (0 when the query failed), mountPoint the mount
    // point that holds the run.
    bool HasDiskSpace(uint64_t needed, uint64_t& freeBytes, std::string& mountPoint);

    // The document manager when it is the program's FOdaxDocManager, else null.
    FOdaxDocManager* GetOdaxDocManager() const;

protected:
    // True for the framework's open of a new document (no path anywhere, mode 0).
    bool IsNewDocumentOpen(int mode, const std::string& path) const;
    // The database state: 1 connected, 2 open.
    int DatabaseState() const;
    // True while ViewsCanClose asks the views: the document's own CanClose, reached again from a
    // view, then agrees at once (the outer call decides).
    bool AskingViews() const { return askingViews; }
    // Opens the handle on the run's database (OpenBase): the engine's result. Virtual so that
    // tests can make the engine refuse a database.
    virtual int OpenRunDatabase(const std::string& databasePath, unsigned short mode,
                                OdClassDict* dictionary, unsigned short flag);

private:
    // Aborts every transaction still open on the handle.
    void EndTransactions();
    // The tags and rescaling of a converted run, on the open database; then the marker goes.
    void UpdateConvertedData(const std::string& path);

    std::string serverName;
    OdBase* base;
    bool askingViews = false;
};

// The program's one document manager: it starts the database engine in its constructor and stops
// it in its destructor.
class FOdaxDocManager : public uiframe::TDocManager {
public:
    // The framework's mode flags (6: an MDI program with a File menu); the flag that keeps Save
    // always enabled is dmSaveEnable.
    static constexpr int dmSaveEnable = 0x10;
    static constexpr uint64_t kDiskSpaceNeeded = 10240000;  // bytes
    static constexpr unsigned kDiskCheckInterval = 60000;   // ms
    static constexpr unsigned kDiskTimerId = 1;

    // Starts the engine: the data directory (made 0700), a private configuration naming it as
    // the database path, InitODAX with "EnableMultiThreading" = "1" and the program's class
    // factories; then the master dictionary of the settings is made when it does not exist.
    explicit FOdaxDocManager(int mode = 6);
    // Kills the disk timer and stops the engine.
    ~FOdaxDocManager() override;

    bool EngineStarted() const { return engineStarted; }
    const std::string& DataDirectory() const { return dataDirectory; }
    // Makes the master run dictionary that the settings name ([RKV] MasterDictionary) in the data
    // directory when the engine runs and it does not exist yet; a failure is reported. Called at
    // start and again once the settings file of the command line is known.
    void EnsureMasterDictionary();
    int GetMode() const { return mode; }

    // The question asked when a changed run must be flushed: message id and message-box buttons
    // (32508 and Yes/No/Cancel by default).
    void SetSavePrompt(unsigned messageId, unsigned buttons);
    void ResetSavePrompt();
    unsigned SavePromptMessage() const { return savePromptMessage; }
    unsigned SavePromptButtons() const { return savePromptButtons; }

    // Leaves doc without unsaved changes on the user's word: while it has changes, the save
    // prompt is asked (an embedded document counts as Yes); Yes or OK saves (Commit; a failed
    // save asks again); No asks 25670 (Yes/No): Yes discards (Revert), No keeps them. True when
    // the run has no unsaved changes afterwards; false for No/No, Cancel or a failed revert.
    virtual bool FlushDoc(uiframe::TDocument& doc);

    // The disk check: a timer id other than the stored one is ignored; the timer is killed; with
    // a current run whose file system has less than 10,240,000 bytes free, 25610 is shown (caption
    // "Disk Space Low", stop icon, OK); with a current run the 60,000 ms timer is armed again.
    void CheckDiskSpace(unsigned timerId);
    unsigned TimerId() const { return timerId; }
    bool TimerArmed() const { return timerArmed; }

    // File commands. New and Open run the framework's command through the directory choosers,
    // then the disk check when [RKV] DiskSpaceCheck is on.
    void CmFileNew() override;
    void CmFileOpen() override;
    // Save: every view of the current run is asked whether it can close (first refusal: nothing
    // saved), then the run is saved (Commit), under the hourglass.
    void CmFileSave() override;
    // Save As: a changed run must be saved first (25609, Yes/No/Cancel; only Yes goes on); then
    // the new directory ("Save Run As"); the database is copied there (OdBase::Copy, with the
    // master dictionary beside it); the old run closes when it agrees and the copy is opened.
    void CmFileSaveAs() override;
    // Close: the run closes when it agrees and its Close succeeds.
    void CmFileClose() override;
    // Save is enabled when the current run has changes (or with dmSaveEnable).
    void CeFileSave(uiframe::TCommandEnabler& ce);

    // The 1-based position of the first template whose view is "Plan View"; 0 when none.
    virtual int SelectDocType(const std::vector<uiframe::TDocTemplate*>& templates);
    // Chooses a run directory: save true "Save Run As" (a new directory, used whole), save false
    // "Select Directory" (an existing one, the file name "objects.dat" cut off). 0 when
    // cancelled (path untouched); else path receives the directory and the result is the
    // 1-based position of the plan-view template in templates (1 when it is not there).
    virtual int SelectDocPath(const std::vector<uiframe::TDocTemplate*>& templates,
                              std::string& path, bool save);

    void EvTimer(unsigned id) override { CheckDiskSpace(id); }
    const uiframe::TResponseTable* GetResponseTable() const override;

    // The free-space query of a directory: true with the bytes free to the user and the mount
    // point that holds it. The default asks statvfs; tests install their own (null: the default).
    using FreeSpaceQuery =
        std::function<bool(const std::string& directory, uint64_t& freeBytes, std::string& mount)>;
    static FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query);
    static bool QueryFreeSpace(const std::string& directory, uint64_t& freeBytes,
                               std::string& mountPoint);

private:
    void StartEngine();
    void StopEngine();
    std::vector<uiframe::TDocTemplate*> VisibleTemplates() const;

    int mode;
    unsigned timerId = 0;
    bool timerArmed = false;
    unsigned savePromptMessage = kMsgSaveChanges;
    unsigned savePromptButtons = 3;
    bool engineStarted = false;
    std::string dataDirectory;
    std::string configFile;
};

// A document template of run documents that names the kind of view it makes ("Plan View" for the
// plan view: New and Open choose that template).
class FRunDocTemplate : public uiframe::TDocTemplate {
public:
    FRunDocTemplate(std::string viewName, std::string description, ViewFactory makeView,
                    long flags = 0);
    const std::string& GetViewName() const { return viewName; }

private:
    std::string viewName;
};
inline constexpr const char* kPlanViewName = "Plan View";
// The view name of a template ("" for templates that are not FRunDocTemplate).
std::string TemplateViewName(const uiframe::TDocTemplate* tpl);
// A new run document (FGVSDocument), not yet open: the document factory of FRunDocTemplate.
uiframe::TDocument* MakeRunDocument(uiframe::TDocument* parent);
