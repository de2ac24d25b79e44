#pragma once
// Progress dialogs of long operations: FGaugeDialog (two text lines, a gauge, OK and Cancel) and
// FTimerGaugeDialog (the same, polling a completion object every 2,000 ms while the program waits
// for an outside process). The operation drives the dialog from its own loop on the program's one
// thread; FGaugeDialog::Step lets waiting input through so that Cancel works.
//
// The dialog objects hold the state and the rules; what the user sees and does goes through a
// presenter made by the installed gauge user interface (FGaugeUi): the program installs its windowed
// one, headless use gets the console one (line changes on standard error, no input, timers fired
// at each pump), tests install FScriptedGaugeUi (Cancel or OK at a chosen step, everything
// recorded). So the operations write `new FGaugeDialog(...)` whatever shows it.
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class FGaugeDialog;

// End codes of a progress dialog.
inline constexpr int kGaugeRunning = 0;
inline constexpr int kGaugeOk = 1;
inline constexpr int kGaugeCancelled = 2;
// The dialog template of the progress dialogs.
inline constexpr int kGaugeDialogResource = 1333;
// The step of the gauge when Step advances it.
inline constexpr int kGaugeStepSize = 10;
// The timer of FTimerGaugeDialog and its interval.
inline constexpr int kGaugeTimerId = 2;
inline constexpr int kGaugeTimerMilliseconds = 2000;

// What shows a progress dialog to the user and takes the user's input.
class FGaugePresenter {
public:
    virtual ~FGaugePresenter() = default;
    // The window is made (modeless).
    virtual void Create(FGaugeDialog& dialog) {}
    // The texts, gauge or buttons changed: show the dialog again.
    virtual void Show(const FGaugeDialog& dialog) {}
    // Lets waiting input through; may end the dialog (FGaugeDialog::CmOk, CmCancel) or deliver a
    // due timer (FGaugeDialog::OnTimer).
    virtual void Pump(FGaugeDialog& dialog) {}
    // The window closes (after OK or Cancel, or when the dialog object goes).
    virtual void Close(FGaugeDialog& dialog) {}
    // Starts (again) or kills the window timer id.
    virtual void StartTimer(FGaugeDialog& dialog, int id, int milliseconds) {}
    virtual void KillTimer(FGaugeDialog& dialog, int id) {}
};

// Makes the presenter of each new progress dialog.
class FGaugeUi {
public:
    virtual ~FGaugeUi() = default;
    virtual std::unique_ptr<FGaugePresenter> MakePresenter(FWindow* parent,
                                                           const std::string& caption) = 0;
};

// The installed gauge user interface (the console one when none is installed).
FGaugeUi& CurrentGaugeUi();
// Installs ui (null: the console one) and returns the previous one (never null); the caller keeps
// ownership and keeps ui alive while installed and while dialogs made under it live.
FGaugeUi* SetGaugeUi(FGaugeUi* ui);

class FGaugeDialog {
public:
    // parent: the owner window (may be null below the user interface); the gauge range; the
    // caption; the dialog template; the string module of SetLine1Resource/SetLine2Resource (null:
    // the program's table). The presenter comes from the installed FGaugeUi. End code 0.
    FGaugeDialog(FWindow* parent, int rangeMin, int rangeMax, const char* caption,
                 int resourceId = kGaugeDialogResource, const FStringModule* module = nullptr);
    // The window, if it still exists, goes as if cancelled (the end code is left as it is).
    virtual ~FGaugeDialog();
    FGaugeDialog(const FGaugeDialog&) = delete;
    FGaugeDialog& operator=(const FGaugeDialog&) = delete;

    // Makes the window: range and value set to the lower end, both lines empty, the caption shown.
    void Create();

    // Line texts, copied whole.
    void SetLine1(const std::string& text);
    void SetLine2(const std::string& text);
    // Line texts from the string table: at most 49 characters; a missing text gives an empty line.
    void SetLine1Resource(int stringId);
    void SetLine2Resource(int stringId);
    void ClearLine1() { SetLine1({}); }
    void ClearLine2() { SetLine2({}); }

    // Stores both ends and sets the gauge range.
    void SetRange(int low, int high);
    // Sets the gauge position (kept within the range).
    void SetValue(int value);
    void EnableOk(bool enable);
    void EnableCancel(bool enable);

    // Sets the gauge to value. When value is not a multiple of every, returns 0. On a multiple:
    // with stepGauge the gauge advances one step (at most to the upper end) and 0 is returned
    // without looking at input; without it waiting input is let through and the end code is
    // returned (2 once Cancel was pressed, now or before). An every below 1 counts as 1.
    int Step(int value, int every, bool stepGauge);
    int GetEndCode() const { return endCode; }

    // The user's buttons: end code 1 or 2, then the window closes. The object stays, so the loop
    // can still read the end code, which never goes back to 0.
    virtual void CmOk();
    virtual void CmCancel();
    // A message of window timer id; nothing in a plain progress dialog.
    virtual void OnTimer(int id) {}

    // What the dialog shows.
    FWindow* Parent() const { return parent; }
    const std::string& Caption() const { return caption; }
    int ResourceId() const { return resourceId; }
    const std::string& Line1() const { return line1; }
    const std::string& Line2() const { return line2; }
    int RangeMin() const { return rangeMin; }
    int RangeMax() const { return rangeMax; }
    int Value() const { return value; }
    bool OkEnabled() const { return okEnabled; }
    bool CancelEnabled() const { return cancelEnabled; }
    bool IsOpen() const { return open; }

protected:
    FGaugePresenter& Presenter() { return *presenter; }
    void End(int code);

private:
    FWindow* parent;
    std::string caption;
    int resourceId;
    FResourceString strings;
    std::unique_ptr<FGaugePresenter> presenter;
    std::string line1;
    std::string line2;
    int rangeMin;
    int rangeMax;
    int value;
    int endCode = kGaugeRunning;
    bool okEnabled = true;
    bool cancelEnabled = true;
    bool open = false;
};

// Completion object polled by FTimerGaugeDialog.
class FTimerCondition {
public:
    virtual ~FTimerCondition() = default;
    // True once the awaited event has happened.
    virtual bool IsDone() = 0;
};

// A progress dialog that polls a completion object every 2,000 ms. The waiting loop of its callers:
// SetCondition, StartPolling; while IsPolling: wait, then Step(0, 10, false), which lets the timer
// message through; afterwards IsDone tells whether the work completed (false: OK or Cancel).
class FTimerGaugeDialog : public FGaugeDialog {
public:
    FTimerGaugeDialog(FWindow* parent, int rangeMin, int rangeMax, const char* caption,
                      int resourceId = kGaugeDialogResource, const FStringModule* module = nullptr);
    // Kills a running timer; the window goes as for FGaugeDialog.
    ~FTimerGaugeDialog() override;

    // Stores the condition (not owned) and clears the done flag.
    void SetCondition(FTimerCondition* condition);
    // Sets the polling flag and starts timer 2 with 2,000 ms.
    void StartPolling();
    bool IsPolling() const { return polling; }
    bool IsDone() const { return done; }
    bool IsFinished() const { return done; }

    // Timer message: without polling or condition nothing; a done condition kills the timer, sets
    // done and clears polling; otherwise the timer starts again for 2,000 ms.
    void OnTimer(int id) override;
    // Polling stops (the timer killed), then end code 1 or 2; done stays false.
    void CmOk() override;
    void CmCancel() override;

private:
    void StopPolling();

    FTimerCondition* condition = nullptr;
    bool polling = false;
    bool done = false;
};

// Headless presenter factory: writes "<caption>: <line 1> / <line 2>" on standard error (or the
// given stream) when a line changes; no input, so nothing is ever cancelled; a started timer is
// delivered at the next pump.
class FConsoleGaugeUi : public FGaugeUi {
public:
    FConsoleGaugeUi();
    explicit FConsoleGaugeUi(std::ostream& out);
    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow* parent,
                                                   const std::string& caption) override;

private:
    std::ostream* out;
};

// Test double: presses a button at a chosen step and records every dialog it showed.
class FScriptedGaugeUi : public FGaugeUi {
public:
    struct Record {
        std::string caption;
        std::vector<std::string> lines1;  // every distinct first line shown, in order
        std::vector<std::string> lines2;
        int pumps = 0;
        int timerMessages = 0;
        int endCode = kGaugeRunning;  // at the close of the window
        bool closed = false;
    };

    // Presses button (kGaugeOk or kGaugeCancelled) at the first pump that sees the gauge at value or
    // beyond.
    FScriptedGaugeUi& PressAtValue(int value, int button = kGaugeCancelled);
    // Presses button at the n-th pump (1-based) of a dialog.
    FScriptedGaugeUi& PressAtPump(int pump, int button = kGaugeCancelled);

    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow* parent,
                                                   const std::string& caption) override;
    // One record per dialog made, oldest first.
    const std::vector<std::shared_ptr<Record>>& Records() const { return records; }

private:
    int pressValue = -1;
    bool byValue = false;
    int pressPump = 0;
    int button = kGaugeCancelled;
    std::vector<std::shared_ptr<Record>> records;
};

// Installs a gauge user interface for the scope and puts the previous one back.
class FScopedGaugeUi {
public:
    explicit FScopedGaugeUi(FGaugeUi& ui) : previous(SetGaugeUi(&ui)) {}
    ~FScopedGaugeUi() { SetGaugeUi(previous); }
    FScopedGaugeUi(const FScopedGaugeUi&) = delete;
    FScopedGaugeUi& operator=(const FScopedGaugeUi&) = delete;

private:
    FGaugeUi* previous;
};
