#pragma once
// The application object: the module of the program, its main window, the message loop with its
// pre-dispatch hook and idle time, nested modal loops, command routing with enablers, the timer
// service (window timers and window-less timers), cursors, key states and beeps.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiframe/core.h"
#include "uiframe/window.h"

class QApplication;
class QEventLoop;

namespace uiframe {

class TDocManager;
class TView;
class TFrameWindow;

// Message kinds the pre-dispatch hook sees.
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;

// One message as the pre-dispatch hook sees it: the window it is for (null: the application),
// its kind, and its parameters (WM_COMMAND: the command id; key messages: the virtual key; mouse
// messages: the MK_ flags in wParam and x | y << 16 in lParam).
struct MSG {
    TWindow* hwnd;
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};

class TApplication : public TEventHandler, public TModule {
public:
    // Makes the Qt application when there is none yet (argc/argv of the program, or none).
    explicit TApplication(const std::string& name, int argc = 0, char** argv = nullptr);
    ~TApplication() override;

    // The one application object while it exists; null before and after.
    static TApplication* Current();

    // Runs the program: InitApplication, InitInstance (which calls InitMainWindow and creates and
    // shows the main window), the message loop until the main window closes, TermInstance. → the
    // status of the loop (0).
    virtual int Run();
    virtual void InitApplication() {}
    virtual void InitInstance();
    virtual void InitMainWindow() {}
    virtual int TermInstance(int status) { return status; }
    // Asked before the main window closes; the default asks the main window's children and the
    // document manager.
    virtual bool CanClose();

    TFrameWindow* GetMainWindow() const { return mainWindow_; }
    // The application owns the main window from here on (the previous one is deleted).
    void SetMainWindow(TFrameWindow* window);
    TDocManager* GetDocManager() const { return docManager_; }
    // The application owns the document manager from here on.
    void SetDocManager(TDocManager* manager);

    // Sees every message before it is dispatched (keys, mouse buttons, commands); → true swallows
    // it. The default swallows nothing.
    virtual bool ProcessAppMsg(MSG& message) { return false; }
    // Called when the message queue is empty: runs the enablers of the tool bars and status bars.
    // → true when more idle work is wanted.
    virtual bool IdleAction(long idleCount);

    // Handles every waiting message and returns when none is left.
    void PumpWaitingMessages();
    // A nested message loop for window (null: the application), with the other top-level windows
    // disabled meanwhile; returns the code given to EndModal.
    int BeginModal(TWindow* window, int flags = 0);
    void EndModal(int result);
    int ModalDepth() const;

    // Sends command id along the command chain (see RouteCommand): the pre-dispatch hook sees it
    // first; then, when an enabler in the chain disables it, nothing runs. → true when a handler ran.
    bool PostCommand(uint32_t id);
    // The chain of a command: the window with the focus (or the active view's window when the
    // focus is outside the program's windows), its parents up to the main window, then the
    // application and the document manager.
    std::vector<TEventHandler*> CommandChain() const;
    // Runs the first enabler of id along the chain into enabler. → true when one ran.
    bool RouteEnable(TCommandEnabler& enabler) const;

    // The document manager's events after a view was made and before it goes: the default puts the
    // view's window into a new MDI child of the main window's MDI client (when it has one).
    virtual void EvNewView(TView& view);
    virtual void EvCloseView(TView& view) {}
    // Files dropped on the main window (when the window passes them on).
    virtual void EvDropFiles(const std::vector<std::string>& paths) {}

    // Key state of a virtual key: negative while it is down (as the platform reports).
    static short GetKeyState(unsigned virtualKey);

private:
    friend class ApplicationFilter;
    friend class TestApi;

    // Qt keeps a reference to the argument count for the life of its application.
    int argc_ = 0;
    std::unique_ptr<QApplication> ownedQt_;
    TFrameWindow* mainWindow_ = nullptr;
    TDocManager* docManager_ = nullptr;
    std::vector<std::pair<QEventLoop*, int*>> modalLoops_;
    std::unique_ptr<class ApplicationFilter> filter_;
    long idleCount_ = 0;
};

// The virtual key of a Qt key code, 0 for keys without one.
unsigned VirtualKeyOf(int qtKey);
// The Qt key of a virtual key, 0 for none.
int QtKeyOf(unsigned virtualKey);

// The timer service: window timers and window-less timers on one clock. Normally the clock is
// real time; a test switches it to a virtual clock that only moves on AdvanceTimers.
class TTimerService {
public:
    using Callback = std::function<void()>;
    static TTimerService& Instance();

    // → a handle (> 0) of a repeating timer that calls back every interval milliseconds.
    int Start(unsigned intervalMs, Callback callback);
    void Stop(int handle);
    bool IsRunning(int handle) const;

    // Virtual clock: timers fire only through Advance.
    void UseVirtualClock(bool on);
    bool VirtualClock() const { return virtual_; }
    // Moves the virtual clock on by milliseconds, firing every due timer in time order.
    void Advance(unsigned milliseconds);

private:
    TTimerService() = default;
    struct Timer;
    std::vector<std::shared_ptr<Timer>> timers_;
    int nextHandle_ = 1;
    bool virtual_ = false;
    uint64_t now_ = 0;
};

// The timers of one owner by id: each id runs one repeating timer of the service; all stop when the
// set goes.
class TTimerSet {
public:
    TTimerSet() = default;
    ~TTimerSet();
    TTimerSet(const TTimerSet&) = delete;
    TTimerSet& operator=(const TTimerSet&) = delete;
    // Starts (or restarts) timer id: callback(id) every milliseconds.
    void Set(unsigned id, unsigned milliseconds, std::function<void(unsigned)> callback);
    // → false when id was not running.
    bool Kill(unsigned id);

private:
    std::map<unsigned, int> handles_;
};

// Sets the cursor of the whole application (the program's wait cursor): a standard id with a null
// module or the program's own. → the id shown before (IDC_ARROW when none was set). RestoreCursor
// shows the given one again.
int SetAppCursor(TModule* module, int cursorId);
void RestoreAppCursor(int previousId, TModule* module = nullptr);
int CurrentAppCursor();

// The pointer position in screen coordinates, and moving it.
bool GetCursorPos(TPoint& point);
bool SetCursorPos(int x, int y);

// A beep of kind type: recorded (BeepLog) and sounded.
void MessageBeep(unsigned type);
const std::vector<unsigned>& BeepLog();
void ClearBeepLog();

} // namespace uiframe
