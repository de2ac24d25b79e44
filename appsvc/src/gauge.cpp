// Progress dialogs: the rules of the gauge, the timer polling, and the console and scripted
// presenters.
#include <appsvc/gauge.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <set>

namespace {

// Characters a line shows of a string-table text: the loader's 50 less the terminator.
constexpr int kResourceLineLoad = 50;

// Built on the first call, so it does not depend on the order in which static objects of different
// files are set up.
FConsoleGaugeUi& ConsoleUi() {
    static FConsoleGaugeUi ui;
    return ui;
}

// Null stands for the console interface. The pointer is not owned: whoever installs an interface
// must keep it alive until another one has replaced it. The atomic covers the swap of the pointer,
// not the calls made on the object.
std::atomic<FGaugeUi*> installedUi{nullptr};

// Timers of a window without a message loop: a started timer is due at the next pump.
class PendingTimers {
public:
    // A set holds an id once, so starting the same timer twice before a pump still gives one
    // delivery.
    void Start(int id) { armed.insert(id); }
    void Kill(int id) { armed.erase(id); }
    // Delivers every due timer once; returns how many were delivered.
    int Deliver(FGaugeDialog& dialog) {
        // The armed ids are taken out first because OnTimer may start its timer again. The
        // restarted id lands in the emptied set and waits for the next pump instead of being
        // delivered in the same loop. A Kill made during the loop does not recall an id already
        // taken into this batch.
        const std::set<int> due = std::move(armed);
        armed.clear();
        for (int id : due) dialog.OnTimer(id);
        return static_cast<int>(due.size());
    }

private:
    std::set<int> armed;
};

class ConsolePresenter : public FGaugePresenter {
public:
    ConsolePresenter(std::ostream& out, std::string caption)
        : out(out), caption(std::move(caption)) {}

    void Show(const FGaugeDialog& dialog) override {
        // The dialog calls Show on value and button changes too, so without this test a progress
        // loop would print the same text at every step.
        if (dialog.Line1() == shown1 && dialog.Line2() == shown2) return;
        shown1 = dialog.Line1();
        shown2 = dialog.Line2();
        // The cleared state is remembered before this return, so a text shown again after a clear
        // is printed again.
        if (shown1.empty() && shown2.empty()) return;
        out << caption << ": " << shown1;
        if (!shown2.empty()) out << " / " << shown2;
        out << '\n';
        out.flush();
    }
    void Pump(FGaugeDialog& dialog) override { timers.Deliver(dialog); }
    // The interval is ignored: the pump rate alone decides how often a timer fires.
    void StartTimer(FGaugeDialog&, int id, int) override { timers.Start(id); }
    void KillTimer(FGaugeDialog&, int id) override { timers.Kill(id); }

private:
    std::ostream& out;
    std::string caption;
    std::string shown1;
    std::string shown2;
    PendingTimers timers;
};

class ScriptedPresenter : public FGaugePresenter {
public:
    ScriptedPresenter(std::shared_ptr<FScriptedGaugeUi::Record> record, bool byValue,
                      int pressValue, int pressPump, int button)
        : record(std::move(record)),
          byValue(byValue),
          pressValue(pressValue),
          pressPump(pressPump),
          button(button) {}

    void Show(const FGaugeDialog& dialog) override {
        AddDistinct(record->lines1, dialog.Line1());
        AddDistinct(record->lines2, dialog.Line2());
    }
    // The pump is counted before anything else, so the first pump has number 1. Timers run before
    // the button, and a timer that ends the dialog leaves nothing to press.
    void Pump(FGaugeDialog& dialog) override {
        ++record->pumps;
        record->timerMessages += timers.Deliver(dialog);
        if (!dialog.IsOpen()) return;
        // The value is compared with >= because a loop may jump over the exact number: with
        // pressValue 50 and steps of 20, the press comes at 60. A pressPump of 0 or less never
        // presses.
        const bool pressNow = byValue ? dialog.Value() >= pressValue
                                      : pressPump > 0 && record->pumps == pressPump;
        if (!pressNow) return;
        // Whatever is not kGaugeOk counts as Cancel.
        if (button == kGaugeOk)
            dialog.CmOk();
        else
            dialog.CmCancel();
    }
    void Close(FGaugeDialog& dialog) override {
        record->closed = true;
        // End stores its code before it calls Close, so the record gets the code of the button
        // that closed the dialog.
        record->endCode = dialog.GetEndCode();
    }
    void StartTimer(FGaugeDialog&, int id, int) override { timers.Start(id); }
    void KillTimer(FGaugeDialog&, int id) override { timers.Kill(id); }

private:
    // Only the last entry is compared, so A, A, B, A is kept as A, B, A. Empty lines are dropped,
    // and a text that returns after a clear is not added twice.
    static void AddDistinct(std::vector<std::string>& lines, const std::string& line) {
        if (!line.empty() && (lines.empty() || lines.back() != line)) lines.push_back(line);
    }

    // Shared with the interface that made the presenter, so the results can still be read after
    // the dialog and its presenter are gone.
    std::shared_ptr<FScriptedGaugeUi::Record> record;
    bool byValue;
    int pressValue;
    int pressPump;
    int button;
    PendingTimers timers;
};

}  // namespace

FGaugeUi& CurrentGaugeUi() {
    FGaugeUi* ui = installedUi.load();
    return ui != nullptr ? *ui : ConsoleUi();
}

// Returns what was in force before, with the console interface in place of null, so the caller can
// pass the result back in later to restore it.
FGaugeUi* SetGaugeUi(FGaugeUi* ui) {
    FGaugeUi* previous = installedUi.exchange(ui);
    return previous != nullptr ? previous : &ConsoleUi();
}

// ---- FGaugeDialog --------------------------------------------------------------------------------

FGaugeDialog::FGaugeDialog(FWindow* parent, int rangeMin, int rangeMax, const char* caption,
                           int resourceId, const FStringModule* module)
    : parent(parent),
      caption(caption != nullptr ? caption : ""),
      resourceId(resourceId),
      strings(module != nullptr ? module : &FStringTable::Program(), kResourceLineLoad),
      presenter(CurrentGaugeUi().MakePresenter(parent, this->caption)),
      rangeMin(rangeMin),
      rangeMax(rangeMax),
      value(rangeMin) {
    // An interface may return no presenter. The base class then stands in, which lets the other
    // methods call the presenter without a null test.
    if (!presenter) presenter = std::make_unique<FGaugePresenter>();
}

// A dialog destroyed while open still tells its presenter to close, but not through End, so the
// end code stays as it was.
FGaugeDialog::~FGaugeDialog() {
    if (open) {
        open = false;
        presenter->Close(*this);
    }
}

// Puts the gauge at the low end and empties both lines, so texts set before Create are lost. The
// dialog counts as open before the presenter hears of it.
void FGaugeDialog::Create() {
    open = true;
    presenter->Create(*this);
    SetRange(rangeMin, rangeMax);
    SetValue(rangeMin);
    line1.clear();
    line2.clear();
    presenter->Show(*this);
}

void FGaugeDialog::SetLine1(const std::string& text) {
    line1 = text;
    presenter->Show(*this);
}

void FGaugeDialog::SetLine2(const std::string& text) {
    line2 = text;
    presenter->Show(*this);
}

void FGaugeDialog::SetLine1Resource(int stringId) {
    SetLine1(strings.Load(stringId));
}

void FGaugeDialog::SetLine2Resource(int stringId) {
    SetLine2(strings.Load(stringId));
}

void FGaugeDialog::SetRange(int low, int high) {
    rangeMin = low;
    rangeMax = high;
    // Setting the value again pulls it into the new range and refreshes the display: a value of 80
    // becomes 50 when the range changes to 0..50.
    SetValue(value);
}

void FGaugeDialog::SetValue(int newValue) {
    // std::clamp is undefined when the low bound is above the high one, so a reversed range takes
    // the value as given.
    value = rangeMin <= rangeMax ? std::clamp(newValue, rangeMin, rangeMax) : newValue;
    presenter->Show(*this);
}

void FGaugeDialog::EnableOk(bool enable) {
    okEnabled = enable;
    presenter->Show(*this);
}

void FGaugeDialog::EnableCancel(bool enable) {
    cancelEnabled = enable;
    presenter->Show(*this);
}

// Moves the gauge on each call, but does more only when newValue is a multiple of every: with
// every 10, 27 returns 0 at once and 30 goes on. An every below 1 counts as 1, which avoids a
// division by zero. With stepGauge the gauge moves on by kGaugeStepSize and nothing is pumped.
// Otherwise the presenter is pumped, and a button pressed there comes back as the end code.
int FGaugeDialog::Step(int newValue, int every, bool stepGauge) {
    SetValue(newValue);
    if (newValue % std::max(every, 1) != 0) return 0;
    if (stepGauge) {
        SetValue(value + kGaugeStepSize);
        return 0;
    }
    presenter->Pump(*this);
    return endCode;
}

void FGaugeDialog::CmOk() {
    End(kGaugeOk);
}

void FGaugeDialog::CmCancel() {
    End(kGaugeCancelled);
}

// The code is stored even when the dialog is already closed. The open flag is cleared before
// Close, so a second End or the destructor does not close the presenter again.
void FGaugeDialog::End(int code) {
    endCode = code;
    if (open) {
        open = false;
        presenter->Close(*this);
    }
}

// ---- FTimerGaugeDialog ---------------------------------------------------------------------------

FTimerGaugeDialog::FTimerGaugeDialog(FWindow* parent, int rangeMin, int rangeMax,
                                     const char* caption, int resourceId,
                                     const FStringModule* module)
    : FGaugeDialog(parent, rangeMin, rangeMax, caption, resourceId, module) {}

// Runs before the base destructor, while the presenter still exists to kill the timer.
FTimerGaugeDialog::~FTimerGaugeDialog() {
    StopPolling();
}

// The pointer is kept and called at later ticks, so the condition must live as long as the
// polling. Clearing done keeps the result of an earlier condition from passing for this one.
void FTimerGaugeDialog::SetCondition(FTimerCondition* newCondition) {
    condition = newCondition;
    done = false;
}

void FTimerGaugeDialog::StartPolling() {
    polling = true;
    Presenter().StartTimer(*this, kGaugeTimerId, kGaugeTimerMilliseconds);
}

// The pending timers above fire once per start, so an unfinished condition has to start the timer
// again. A tick delivered after polling has stopped is ignored. A tick without a condition is used
// up with no restart, so set the condition before the first pump.
void FTimerGaugeDialog::OnTimer(int) {
    if (!polling || condition == nullptr) return;
    if (condition->IsDone()) {
        Presenter().KillTimer(*this, kGaugeTimerId);
        done = true;
        polling = false;
    } else {
        Presenter().StartTimer(*this, kGaugeTimerId, kGaugeTimerMilliseconds);
    }
}

void FTimerGaugeDialog::StopPolling() {
    if (!polling) return;
    Presenter().KillTimer(*this, kGaugeTimerId);
    polling = false;
}

// The timer is killed before the base closes the presenter; the same order holds for Cancel.
void FTimerGaugeDialog::CmOk() {
    StopPolling();
    FGaugeDialog::CmOk();
}

void FTimerGaugeDialog::CmCancel() {
    StopPolling();
    FGaugeDialog::CmCancel();
}

// ---- user interfaces -----------------------------------------------------------------------------

FConsoleGaugeUi::FConsoleGaugeUi() : out(&std::cerr) {}

FConsoleGaugeUi::FConsoleGaugeUi(std::ostream& out) : out(&out) {}

std::unique_ptr<FGaugePresenter> FConsoleGaugeUi::MakePresenter(FWindow*,
                                                                const std::string& caption) {
    return std::make_unique<ConsolePresenter>(*out, caption);
}

// The later of PressAtValue and PressAtPump wins. MakePresenter copies the settings, so a change
// affects only dialogs made afterwards.
FScriptedGaugeUi& FScriptedGaugeUi::PressAtValue(int atValue, int pressed) {
    byValue = true;
    pressValue = atValue;
    button = pressed;
    return *this;
}

FScriptedGaugeUi& FScriptedGaugeUi::PressAtPump(int pump, int pressed) {
    byValue = false;
    pressPump = pump;
    button = pressed;
    return *this;
}

std::unique_ptr<FGaugePresenter> FScriptedGaugeUi::MakePresenter(FWindow*,
                                                                 const std::string& caption) {
    auto record = std::make_shared<Record>();
    record->caption = caption;
    records.push_back(record);
    return std::make_unique<ScriptedPresenter>(record, byValue, pressValue, pressPump, button);
}
