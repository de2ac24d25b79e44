#pragma once
// Console abort handlers. A console program can ask to be told when the user interrupts it from
// the keyboard (SIGINT). When odsys is loaded it blocks SIGINT in the loading thread's signal mask
// (every thread started later inherits the block) and starts a signal thread that waits for SIGINT
// with sigwait, so an interrupt always reaches that thread, whichever threads exist. On each
// interrupt the handlers are called in the order of registration until one takes the event; when
// none does (or none is registered), the process ends as it would without handlers. A child made
// by fork gets SIGINT unblocked again.

#include <cstdint>

#include <odbasics/odlinkedlist.h>
#include <odsys/odsys_export.h>

// A handler returns non-zero when it has taken the event, 0 to pass it on.
typedef int (*OdAbortionHandler)(void* argument);

class ODSYS_EXPORT AbortItem : public OdLinkedListItem {
public:
    AbortItem(OdAbortionHandler h, void* arg) : handler(h), argument(arg) {}
    OdAbortionHandler handler;
    void* argument;
};

// Adds an entry (a null handler only takes a use of the list).
ODSYS_EXPORT void OdAddAbortionHandler(OdAbortionHandler handler, void* argument);
// Removes the first entry with that handler and argument, then gives back one use whether or not
// an entry matched; the last use deletes the list.
ODSYS_EXPORT void OdRemoveAbortionHandler(OdAbortionHandler handler, void* argument);

// Console control types: 0 the interrupt; 1 break, 2 close, 5 log-off, 6 shut-down.
enum : uint32_t { OdCTRL_C_EVENT = 0, OdCTRL_BREAK_EVENT = 1, OdCTRL_CLOSE_EVENT = 2 };

// The console control handler: true when the event was handled. Only the interrupt is passed to
// the handlers; a second interrupt during a walk counts as handled without a second walk. The
// signal thread calls it for each SIGINT.
ODSYS_EXPORT bool OdConsoleControlHandler(uint32_t controlType);

// Number of uses of the handler list (0: no list).
ODSYS_EXPORT int32_t OdAbortionHandlerUses();
