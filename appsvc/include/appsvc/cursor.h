#pragma once
// The cursor shown over a window, as the calculation sets it for the length of a command: one
// installable hook. The GUI installs a hook that sets the window's cursor; until then (headless
// use, batch runs, tests) nothing is shown and nothing changes.
#include <appsvc/messagebox.h>

#include <utility>
#include <vector>

// The system cursors by resource id.
inline constexpr int kCursorArrow = 32512;
inline constexpr int kCursorWait = 32514;

class FCursorHook {
public:
    virtual ~FCursorHook() = default;
    // Shows the system cursor cursorId (kCursorArrow, kCursorWait) over window (never null).
    virtual void SetWindowCursor(FWindow* window, int cursorId) = 0;
};

// Test double: keeps every (window, cursorId) it is handed, in order; shows nothing.
class FRecordingCursorHook : public FCursorHook {
public:
    void SetWindowCursor(FWindow* window, int cursorId) override {
        shown.emplace_back(window, cursorId);
    }
    std::vector<std::pair<FWindow*, int>> shown;
};

// Installs hook (null: none, cursors are not shown) and returns the previous one (null when none
// was installed). The caller keeps ownership and keeps hook alive while installed.
FCursorHook* SetCursorHook(FCursorHook* hook);

// Hands window and cursorId to the installed hook; does nothing for a null window or without a
// hook.
void SetWindowCursor(FWindow* window, int cursorId);
