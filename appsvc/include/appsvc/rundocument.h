#pragma once
// The run document as the run data model and the calculation see it: the run's open database, its
// directory, title and unit system, the run's preferences and emission objects, the results-format
// check, the suspension of the editing transaction for whole-run operations (Transactor), the
// notifications to the views and the list windows of the run.
//
// The database side (the preferences, emission and results-version objects) belongs to the run data
// model, which installs it as FRunObjects; the document only forwards to it. The program's run
// document implements FRunDocument with its views and dialogs; FHeadlessRunDocument serves batch
// and command-line use and tests.
#include <appsvc/listview.h>
#include <appsvc/messagebox.h>

#include <memory>
#include <string>
#include <vector>

class OdBase;
class FPreferences;
class FEmission;
class FRunDocument;

// Document notifications to the views (no data, no view excluded).
inline constexpr int kNotifyNewResults = 70;  // the result and barrier-design tables reread rows

// Messages of the editing suspension of a sound calculation: an input dialog holds unapplied
// changes; the run must be saved first.
inline constexpr int kMsgApplyBeforeCalculating = 25655;
inline constexpr int kMsgSaveBeforeCalculating = 25651;

// The run objects of a run database, supplied by the run data model.
class FRunObjects {
public:
    virtual ~FRunObjects() = default;
    // The run's preferences, held in memory for the caller, who gives them back with
    // OdObject::Forget. A run without one gets one with the defaults, assigned to its database and
    // stored at once. Null after a failure, which has been reported with ReportDbError.
    virtual FPreferences* GetRunPreferences(FRunDocument& document) = 0;
    // The run's emission object, the same way (a new one is named "emission" and has the four
    // user-defined vehicles 5 to 8, each based on type 9).
    virtual FEmission* GetRunEmission(FRunDocument& document) = 0;
    // True when the run's results-format text is the current one.
    virtual bool IsCurrentResultsVersion(FRunDocument& document) = 0;
    // Writes the current results-format text into the run, creating the object when absent.
    // 0 or the database status (reported).
    virtual int WriteCurrentResultsVersion(FRunDocument& document) = 0;
};

// Installs the run objects (null: none) and returns the previous ones (may be null). The caller
// keeps ownership.
FRunObjects* SetRunObjects(FRunObjects* objects);
FRunObjects* GetRunObjects();

class FRunDocument {
public:
    virtual ~FRunDocument() = default;

    // The run's open database; null when the document has none.
    virtual OdBase* GetBase() const = 0;
    // The run's directory.
    virtual std::string GetDocPath() const = 0;
    virtual std::string GetTitle() const = 0;
    // The unit system the run is shown in: 0 English, 1 metric.
    virtual int GetUnits() const = 0;

    // The database side, forwarded to the installed FRunObjects. Without them: null, false and
    // OdERR_NOT_IMPLEMENTED (-2999).
    virtual FPreferences* GetRunPreferences();
    virtual FEmission* GetRunEmission();
    virtual bool IsCurrentResultsVersion();
    virtual int WriteCurrentResultsVersion();

    // Suspends the run's editing transaction for a whole-run operation. Refused (false, nothing
    // suspended) when an input dialog holds unapplied changes (it is brought to the top; the
    // question applyMessageId names it) or when the run has changes and the user does not save them
    // at the question saveMessageId (with buttons). Else the suspension count goes up and, from 0 to
    // 1, the editing transaction ends: stores and deletes take effect at once until the resume.
    virtual bool SuspendEditing(int applyMessageId, int saveMessageId,
                                unsigned int buttons = OdMB_OKCANCEL) = 0;
    // With a suspension count of 1 a new editing transaction begins; the count goes down, never
    // below 0.
    virtual void ResumeEditing() = 0;

    // Sends event (kNotifyNewResults, ...) to every view of the run, with no data.
    virtual void NotifyViews(int event) = 0;
    // Opens a new list window on the run and returns it; the document owns it.
    virtual FListView* OpenListView() = 0;
};

// Scope guard of one whole-run operation: suspends the run's editing for its scope with the two
// messages and resumes it at the end exactly when the suspension succeeded. A caller that finds
// IsSuspended false gives up its operation at once.
class Transactor {
public:
    Transactor(FRunDocument* document, int applyMessageId, int saveMessageId);
    ~Transactor();
    Transactor(const Transactor&) = delete;
    Transactor& operator=(const Transactor&) = delete;

    bool IsSuspended() const { return suspended != 0; }

private:
    int suspended = 0;
    FRunDocument* document;
};

// A run document without windows, over a database the owner opened (not owned). It has no input
// dialogs; its questions go to the installed message box; its list windows write to standard
// error; notifications are kept (there are no views).
class FHeadlessRunDocument : public FRunDocument {
public:
    FHeadlessRunDocument(OdBase* base, std::string path, std::string title, int units = 0);
    ~FHeadlessRunDocument() override;

    OdBase* GetBase() const override { return base; }
    std::string GetDocPath() const override { return path; }
    std::string GetTitle() const override { return title; }
    int GetUnits() const override { return units; }
    void SetUnits(int unitSystem) { units = unitSystem; }

    // Begins the editing transaction of an opened run. 0 or the database status.
    int BeginEditing();
    // Marks the run changed (the save question of SuspendEditing is asked) or not.
    void SetChanged(bool changed) { this->changed = changed; }
    bool IsChanged() const { return changed; }
    // Saves the run: commits the editing transaction and begins the next one. 0, or the status
    // (reported with ReportDbError; the run stays changed).
    int Commit();

    // A changed run asks the save question (the text of saveMessageId from the program's string
    // table, the title as caption, buttons with the question icon); OK or Yes commits, anything
    // else refuses. Then the count goes up and the editing transaction is aborted from 0 to 1.
    bool SuspendEditing(int applyMessageId, int saveMessageId,
                        unsigned int buttons = OdMB_OKCANCEL) override;
    void ResumeEditing() override;
    int SuspensionCount() const { return suspensions; }

    void NotifyViews(int event) override { notifications.push_back(event); }
    const std::vector<int>& Notifications() const { return notifications; }
    FListView* OpenListView() override;

private:
    OdBase* base;
    std::string path;
    std::string title;
    int units;
    bool changed = false;
    int suspensions = 0;
    std::vector<int> notifications;
    std::vector<std::unique_ptr<FListView>> listViews;
};

// Test double: suspends or refuses as told, counts suspensions and resumes, keeps notifications and
// the list windows it opened (recording ones).
class FTestRunDocument : public FRunDocument {
public:
    explicit FTestRunDocument(OdBase* base = nullptr, std::string path = {},
                              std::string title = "Test Run", int units = 0);

    OdBase* GetBase() const override { return base; }
    std::string GetDocPath() const override { return path; }
    std::string GetTitle() const override { return title; }
    int GetUnits() const override { return units; }
    void SetUnits(int unitSystem) { units = unitSystem; }

    // The answer of the next suspensions (true by default).
    void SetSuspendAnswer(bool accept) { acceptSuspend = accept; }
    bool SuspendEditing(int applyMessageId, int saveMessageId,
                        unsigned int buttons = OdMB_OKCANCEL) override;
    void ResumeEditing() override;

    void NotifyViews(int event) override { notifications.push_back(event); }
    FListView* OpenListView() override;

    struct SuspendCall {
        int applyMessageId;
        int saveMessageId;
        unsigned int buttons;
        bool accepted;
    };
    std::vector<SuspendCall> suspendCalls;
    int resumes = 0;
    int suspensions = 0;  // current count
    std::vector<int> notifications;
    std::vector<std::unique_ptr<FRecordingListView>> listViews;

private:
    OdBase* base;
    std::string path;
    std::string title;
    int units;
    bool acceptSuspend = true;
};
