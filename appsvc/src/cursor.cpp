// The installable cursor hook (see appsvc/cursor.h).
#include <appsvc/cursor.h>

#include <atomic>

namespace {

// Forwards cursor changes to one replaceable hook; without a hook, or for a null window, the
// request is dropped.
std::atomic<FCursorHook*> installedHook{nullptr};

}  // namespace

FCursorHook* SetCursorHook(FCursorHook* hook) { return installedHook.exchange(hook); }

void SetWindowCursor(FWindow* window, int cursorId) {
    // Loaded once, so the pointer tested is the pointer called.
    FCursorHook* hook = installedHook.load();
    if (window != nullptr && hook != nullptr) hook->SetWindowCursor(window, cursorId);
}
