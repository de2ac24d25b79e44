#pragma once
// Messages with two parameters from a control to its parent, as the platform's own controls (the
// spreadsheet grid, the tab strip) report to the dialog that holds them: sent at once (the answer
// comes back) or posted (delivered at the next turn of the event loop, and dropped when the target
// is gone by then). A window takes messages by also deriving from TMessageHandler.
#include <cstdint>
#include <memory>

namespace uiframe {

class TWindow;

class TMessageHandler {
public:
    TMessageHandler();
    virtual ~TMessageHandler();
    // One message; → true when it was handled, with the answer in result (0 unless set).
    virtual bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) = 0;

private:
    friend void PostMessage(TWindow*, unsigned, uintptr_t, intptr_t);
    std::shared_ptr<bool> alive_;
};

// Hands the message to window's EvMessage. → its result; 0 when window is null, takes no messages
// or did not handle it.
intptr_t SendMessage(TWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam);
// Queues the message for window; it is delivered by the event loop (testing::Pump delivers it in
// tests) unless the window is destroyed first. lParam must not point at data that dies before then.
void PostMessage(TWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam);

} // namespace uiframe
