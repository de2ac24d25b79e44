#pragma once
// The digitizing tablet: contexts that a window opens on the tablet, the packets the tablet sends
// to the top enabled context, and the message WT_PACKET that announces each packet to the
// context's window. The tablet itself is Qt's (QTabletEvent: the pen's or puck's global position
// times 100 as integer tablet units, its buttons in order as buttons 0..31) or, in tests, a
// scripted one (scripted.h). Without either, WTInfoA answers 0 and no context opens.
//
// Everything runs on the user-interface thread. A context handle is checked against the open
// contexts on every call, so a stale or made-up handle (a message parameter, say) is refused
// rather than followed.
//
// Packet record written by WTPacket: the fields chosen by the context's lcPktData, in this order,
// each 4 bytes, native byte order, no gaps:
//   field        bit          type      meaning
//   buttons      PK_BUTTONS   uint32_t  relative mode: (event << 16) | button number, event 0
//                                       TBN_NONE (moved), 1 TBN_UP, 2 TBN_DOWN; absolute mode:
//                                       one bit per button held
//   x            PK_X         int32_t   tablet x (screen x times 100, rightwards)
//   y            PK_Y         int32_t   tablet y (screen y times 100, downwards)
#include <cstddef>
#include <cstdint>

namespace uiframe {
class TWindow;
}

namespace tablet {

// The window a context reports to.
using HWND = uiframe::TWindow*;
// An open context; null is "none".
using HCTX = struct TabletContext*;

// The packet message: wParam the packet's serial number, lParam the context handle.
constexpr unsigned WT_PACKET = 0x7FF0;

// Information categories of WTInfoA (only the default context is answered).
constexpr unsigned WTI_DEFCONTEXT = 3;

// lcOptions: announce packets with WT_PACKET to the window.
constexpr uint32_t CXO_MESSAGES = 0x0004;
// lcPktData and lcPktMode bits.
constexpr uint32_t PK_BUTTONS = 0x0040;
constexpr uint32_t PK_X = 0x0080;
constexpr uint32_t PK_Y = 0x0100;
// lcStatus: the context is disabled.
constexpr uint32_t CXS_DISABLED = 0x0001;

// Button events in the high word of a relative button field.
constexpr uint16_t TBN_NONE = 0;
constexpr uint16_t TBN_UP = 1;
constexpr uint16_t TBN_DOWN = 2;

constexpr std::size_t LCNAMELEN = 40;
// Packets a context keeps before the oldest is dropped.
constexpr std::size_t kContextQueueSize = 8;

// The description of a context.
struct LOGCONTEXTA {
    char lcName[LCNAMELEN];  // zero-terminated
    uint32_t lcOptions;      // CXO_ bits
    uint32_t lcStatus;       // CXS_ bits (read-only: WTOpenA sets it)
    uint32_t lcMsgBase;      // the packet message (WT_PACKET)
    uint32_t lcPktData;      // the packet's fields: PK_BUTTONS, PK_X, PK_Y
    uint32_t lcPktMode;      // the fields in relative mode (only PK_BUTTONS has one)
    int32_t lcInOrgX, lcInOrgY;  // the tablet's input area in tablet units
    int32_t lcInExtX, lcInExtY;
};

// The packet of a context whose lcPktData is PK_BUTTONS | PK_X | PK_Y.
struct PACKET {
    uint32_t pkButtons;
    int32_t pkX;
    int32_t pkY;
};

// category WTI_DEFCONTEXT, index 0: the default context description (name "Default Digitizing",
// no options, messages at WT_PACKET, all three fields absolute, the input area = the virtual
// desktop in tablet units) copied to output when output is not null. → its size, sizeof(LOGCONTEXTA);
// 0 without a tablet and for every other category or index.
unsigned WTInfoA(unsigned category, unsigned index, void* output);

// Opens a context for window after description (copied; lcStatus set). → its handle; null without
// a tablet, for a null window or description, for lcPktData bits beyond the three fields, or when the
// scripted tablet refuses. A new context goes to the top of the overlap order; enable false opens it
// disabled.
HCTX WTOpenA(HWND window, LOGCONTEXTA* description, bool enable);
// Closes the context and drops its packets; messages already posted then find no packet.
// → false for a handle that is not open.
bool WTClose(HCTX context);
// Enables (packets reach it) or disables the context. → false for a handle that is not open.
bool WTEnable(HCTX context, bool enable);
// Moves the context to the top (true) or the bottom (false) of the overlap order. Packets go to
// the top enabled context. → false for a handle that is not open.
bool WTOverlap(HCTX context, bool toTop);
// Copies the packet of serial number serial into packet (the record of the head of this file) and
// drops it with every older packet of the context. → true; false when the handle is not open or
// the packet is gone (fetched, dropped as older, or pushed out of the full queue). A null packet
// only drops.
bool WTPacket(HCTX context, unsigned serial, void* packet);

// Copies the context's description (with its current lcStatus) to description. → false for a
// handle that is not open or a null description.
bool WTGetA(HCTX context, LOGCONTEXTA* description);

// Whether a tablet is there: the scripted tablet, or a stylus, puck or airbrush Qt knows of.
bool TabletPresent();

} // namespace tablet
