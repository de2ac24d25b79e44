// Sent and posted messages between windows.
#include "uiframe/messages.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "uiframe/window.h"

namespace uiframe {

// Delivers messages to windows that implement TMessageHandler, either at once with a result or
// later through Qt's event queue. A posted message holds a weak reference to the handler's alive_
// token, so it is dropped if the handler is destroyed first. Windows without a handler ignore
// messages.
TMessageHandler::TMessageHandler() : alive_(std::make_shared<bool>(true)) {}

TMessageHandler::~TMessageHandler()
{
    *alive_ = false;
}

intptr_t SendMessage(TWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* handler = dynamic_cast<TMessageHandler*>(window);
    if (!handler)
        return 0;
    // A result of 0 can mean either an unhandled message or a handler that answered 0.
    intptr_t result = 0;
    if (!handler->EvMessage(message, wParam, lParam, result))
        return 0;
    return result;
}

void PostMessage(TWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* handler = dynamic_cast<TMessageHandler*>(window);
    QCoreApplication* app = QCoreApplication::instance();
    if (!handler || !app)
        return;
    // The token tells whether the window still exists when the message comes up.
    std::weak_ptr<bool> alive = handler->alive_;
    QMetaObject::invokeMethod(
        app,
        [alive, handler, message, wParam, lParam] {
            auto token = alive.lock();
            if (!token || !*token)
                return;
            intptr_t result = 0;
            handler->EvMessage(message, wParam, lParam, result);
        },
        Qt::QueuedConnection);
}

} // namespace uiframe
