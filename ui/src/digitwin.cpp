// The digitizer mix-in: the tablet context of a window, its packets, the registration matrix and
// the two cursors of tablet input.
#include <ui/digitwin.h>

#include <ui/shellservices.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <tg/tg_geom3d.h>
#include <tg/tg_services.h>

#include <uiframe/application.h>

#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstring>

namespace {

// At most one digitizer error box per program run, whichever window hits the failure.
bool digitizerErrorShown = false;

// The input is copied into the library's point first, so from and to may be the same object. The
// result is narrowed from the library's coordinates to float.
void TransformPoint(const TG_MATRIX_3D& matrix, const FPoint& from, FPoint& to) {
    TG_PNT_3D in;
    TG_PNT_3D out;
    TG_SET_PNT_3D(from.GetX(), from.GetY(), from.GetZ(), &in);
    TG_TRANSFORMPNT3D(&matrix, &in, &out);
    to.X() = static_cast<float>(out.x);
    to.Y() = static_cast<float>(out.y);
    to.Z() = static_cast<float>(out.z);
}

// A 32 x 32 cursor: cross hairs with a gap at the hot spot (16, 16); the registration cursor adds
// a circle around it.
QImage DigitizerCursorPicture(int id) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The wide white strokes go first and the thin black ones on top, which leaves a white edge
    // and keeps the cursor visible on dark and light ground.
    for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
        p.setPen(QPen(colour, width));
        p.drawLine(16, 2, 16, 12);
        p.drawLine(16, 20, 16, 30);
        p.drawLine(2, 16, 12, 16);
        p.drawLine(20, 16, 30, 16);
        if (id == kCursorRegistration) p.drawEllipse(9, 9, 14, 14);
    }
    return image;
}

}  // namespace

FDigitizerWindow::FDigitizerWindow(uiframe::TWindow& window) : window(window) {
    // Until a registration is set the matrix is the identity, so tablet and world coordinates are
    // equal.
    TG_GETIDMATRIX3D(&registrationMatrix);
}

FDigitizerWindow::~FDigitizerWindow() {
    if (context != nullptr) tablet::WTClose(context);
}

// Opens the context but leaves it disabled, so no packets arrive until EnableTablet. Without a
// tablet the context is null, and enabling or disabling then does nothing.
void FDigitizerWindow::SetupWindow() {
    context = OpenContext(&window);
    if (context != nullptr) tablet::WTEnable(context, false);
    tabletEnabled = false;
}

tablet::HCTX FDigitizerWindow::OpenContext(uiframe::TWindow* forWindow) {
    tablet::LOGCONTEXTA description{};
    // The system's default context is the starting point; only the name, the message option and
    // the packet layout are changed.
    if (tablet::WTInfoA(tablet::WTI_DEFCONTEXT, 0, &description) == 0)
        return ContextFailed(kDigitizerInfoErrorCaption);
    std::memset(description.lcName, 0, sizeof description.lcName);
    // The copy stops one byte short of the cleared array, so the name always ends in a null.
    std::strncpy(description.lcName, kDigitizingContextName, sizeof description.lcName - 1);
    // Without this option no WT_PACKET messages are sent, and EvMessage would have nothing to
    // handle.
    description.lcOptions |= tablet::CXO_MESSAGES;
    description.lcPktData = kDigitizingPacketData;
    description.lcPktMode = kDigitizingPacketMode;
    tablet::HCTX opened = tablet::WTOpenA(forWindow, &description, true);
    if (opened == nullptr) return ContextFailed(kDigitizerOpenErrorCaption);
    return opened;
}

// Always returns null, so OpenContext can return its result directly. The box appears only if the
// RKVDEBUG setting is not 0, but the flag is set either way: after the first failure later ones
// stay silent.
tablet::HCTX FDigitizerWindow::ContextFailed(const char* caption) {
    if (!digitizerErrorShown && IniGetInt("RKVDEBUG") != 0) {
        const char* text = FStringTable::Program().Find(kMsgDigitizerNotConnected);
        AskUser(AsFWindow(&window), text != nullptr ? text : "", caption, OdMB_OK);
    }
    digitizerErrorShown = true;
    return nullptr;
}

void FDigitizerWindow::EnableTablet() {
    if (context == nullptr) return;
    tablet::WTEnable(context, true);
    // Contexts of several windows can overlap on the tablet. Moving this one to the top lets it
    // receive the packets, and DisableTablet sends it to the bottom again.
    tablet::WTOverlap(context, true);
    tabletEnabled = true;
}

void FDigitizerWindow::DisableTablet() {
    if (context == nullptr) return;
    tablet::WTEnable(context, false);
    tablet::WTOverlap(context, false);
    tabletEnabled = false;
}

void FDigitizerWindow::SetRegistrationMatrix(const TG_MATRIX_3D& matrix) {
    registrationMatrix = matrix;
}

bool FDigitizerWindow::TabletToWorld(FPoint tabletPoint, FPoint& world) const {
    TransformPoint(registrationMatrix, tabletPoint, world);
    return true;
}

bool FDigitizerWindow::WorldToTablet(FPoint world, FPoint& tabletPoint) const {
    TG_MATRIX_3D inverse;
    // The inverse is computed at each call, so it always matches the current registration matrix
    // and needs no update in SetRegistrationMatrix.
    TG_GETINVERSEMATRIX3D(&registrationMatrix, &inverse);
    TransformPoint(inverse, world, tabletPoint);
    return true;
}

void FDigitizerWindow::SetCursorAndCentre(int cursorId, bool centre) {
    uiframe::TModule* module = window.GetModule();
    // The pictures must be in the module before SetCursor looks one up by its id.
    if (module != nullptr) RegisterDigitizerCursors(*module);
    window.SetCursor(module, cursorId);
    if (centre) {
        const uiframe::TRect rect = window.GetWindowRect();
        uiframe::SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }
}

void FDigitizerWindow::SetRegistrationCursor(bool centre) {
    SetCursorAndCentre(kCursorRegistration, centre);
}

void FDigitizerWindow::SetDigitizingCursor(bool centre) {
    SetCursorAndCentre(kCursorDigitizing, centre);
}

// Fetches the packet by its serial number and passes it on as a button press or a movement. It
// returns false when the packet cannot be fetched, and also for a button release, which no handler
// takes.
bool FDigitizerWindow::EvWTPacket(uintptr_t serial, intptr_t contextHandle) {
    tablet::PACKET packet{};
    if (!tablet::WTPacket(reinterpret_cast<tablet::HCTX>(contextHandle),
                          static_cast<unsigned>(serial), &packet))
        return false;
    // The low 16 bits hold the button's number and the high 16 bits what happened to it:
    // 0x00020003 means that button 3 went down.
    const uint32_t button = packet.pkButtons & 0xFFFFu;
    const uint32_t event = packet.pkButtons >> 16;
    const int32_t x = packet.pkX;
    const int32_t y = packet.pkY;
    if (event == tablet::TBN_DOWN) {
        using Handler = void (FDigitizerWindow::*)(int32_t, int32_t);
        static constexpr Handler kButtons[16] = {
            &FDigitizerWindow::PuckButton0,  &FDigitizerWindow::PuckButton1,
            &FDigitizerWindow::PuckButton2,  &FDigitizerWindow::PuckButton3,
            &FDigitizerWindow::PuckButton4,  &FDigitizerWindow::PuckButton5,
            &FDigitizerWindow::PuckButton6,  &FDigitizerWindow::PuckButton7,
            &FDigitizerWindow::PuckButton8,  &FDigitizerWindow::PuckButton9,
            &FDigitizerWindow::PuckButton10, &FDigitizerWindow::PuckButton11,
            &FDigitizerWindow::PuckButton12, &FDigitizerWindow::PuckButton13,
            &FDigitizerWindow::PuckButton14, &FDigitizerWindow::PuckButton15};
        // The number comes from the driver and indexes a table of 16 handlers, so it is checked
        // first.
        if (button > 15) return false;
        (this->*kButtons[button])(x, y);
        return true;
    }
    if (event == tablet::TBN_NONE) {
        PuckMoved(x, y);
        return true;
    }
    return false;
}

bool FDigitizerWindow::EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam,
                                 intptr_t& result) {
    if (message != tablet::WT_PACKET) return false;
    // The message counts as handled even if its packet was not used; result tells the two apart
    // with 1 and 0.
    result = EvWTPacket(wParam, lParam) ? 1 : 0;
    return true;
}

void RegisterDigitizerCursors(uiframe::TModule& module) {
    for (int id : {kCursorRegistration, kCursorDigitizing}) {
        // A cursor already in the module is kept, so repeated calls from SetCursorAndCentre draw
        // each picture only once.
        if (module.HasCursor(id)) continue;
        module.SetCursor(id, DigitizerCursorPicture(id), uiframe::TPoint{16, 16});
    }
}
