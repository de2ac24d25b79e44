#pragma once
// The digitizer mix-in (FDigitizerWindow): connects a window to the digitizing tablet
// (platform/tablet). It opens one context "RKV Digitizing" for its window, disabled, turns each
// packet into a call of PuckButton0..15 (a button went down) or PuckMoved (the puck moved), and
// maps tablet coordinates to world coordinates and back through a 4 x 4 registration matrix that
// the owning view sets from the run's registration. The handlers do nothing here; the derived
// window overrides them.
//
// The mix-in is combined with its window by composition: the window class derives from its own
// window base and from FDigitizerWindow, hands itself to the constructor, and calls
// FDigitizerWindow::SetupWindow from its own SetupWindow. The packet message reaches the mix-in
// through uiframe's messages (the window is a uiframe::TMessageHandler through it).
//
// A missing tablet is no error for the program: the window works without one, and the failure is
// shown (string 25015 under "Digitizer Info Error" or "Digitizer Open Error") only when [RKV]
// RKVDEBUG is not 0, and then at most once per process.
#include <tablet/tablet.h>

#include <tg/tg_types.h>

#include <uiframe/messages.h>
#include <uiframe/window.h>

#include <cstdint>

class FPoint;

inline constexpr const char* kDigitizingContextName = "RKV Digitizing";
inline constexpr int kMsgDigitizerNotConnected = 25015;
inline constexpr const char* kDigitizerInfoErrorCaption = "Digitizer Info Error";
inline constexpr const char* kDigitizerOpenErrorCaption = "Digitizer Open Error";
// Cursors of the program's resource module.
inline constexpr int kCursorRegistration = 24001;
inline constexpr int kCursorDigitizing = 24002;
// The packet fields and the relative button field the context asks for.
inline constexpr uint32_t kDigitizingPacketData = tablet::PK_BUTTONS | tablet::PK_X | tablet::PK_Y;
inline constexpr uint32_t kDigitizingPacketMode = tablet::PK_BUTTONS;

class FDigitizerWindow : public uiframe::TMessageHandler {
public:
    // window is the window this mix-in serves (normally the derived object itself); it must outlive
    // the mix-in's use of it. The registration matrix becomes the identity; no context; disabled.
    explicit FDigitizerWindow(uiframe::TWindow& window);
    // Closes the context when one is open.
    ~FDigitizerWindow() override;
    FDigitizerWindow(const FDigitizerWindow&) = delete;
    FDigitizerWindow& operator=(const FDigitizerWindow&) = delete;

    // ---- handlers, overridden by the derived window (nothing here) ----
    // Puck button n (0..15) went down at tablet point (x, y).
    virtual void PuckButton0(int32_t x, int32_t y) {}
    virtual void PuckButton1(int32_t x, int32_t y) {}
    virtual void PuckButton2(int32_t x, int32_t y) {}
    virtual void PuckButton3(int32_t x, int32_t y) {}
    virtual void PuckButton4(int32_t x, int32_t y) {}
    virtual void PuckButton5(int32_t x, int32_t y) {}
    virtual void PuckButton6(int32_t x, int32_t y) {}
    virtual void PuckButton7(int32_t x, int32_t y) {}
    virtual void PuckButton8(int32_t x, int32_t y) {}
    virtual void PuckButton9(int32_t x, int32_t y) {}
    virtual void PuckButton10(int32_t x, int32_t y) {}
    virtual void PuckButton11(int32_t x, int32_t y) {}
    virtual void PuckButton12(int32_t x, int32_t y) {}
    virtual void PuckButton13(int32_t x, int32_t y) {}
    virtual void PuckButton14(int32_t x, int32_t y) {}
    virtual void PuckButton15(int32_t x, int32_t y) {}
    // The puck moved (a packet without a button event).
    virtual void PuckMoved(int32_t x, int32_t y) {}

    // To be called by the window's SetupWindow once its widget exists: opens the context for the
    // window and disables it at once, so that no packets arrive until the owner enables the tablet.
    virtual void SetupWindow();
    // Opens the context "RKV Digitizing" (messages on, fields buttons, x, y; buttons relative) for
    // window. → its handle; null without a tablet or when the open fails (the failure path shows
    // 25015 once per process when RKVDEBUG is not 0).
    tablet::HCTX OpenContext(uiframe::TWindow* window);

    // Enables the context and brings it to the top of the overlap order; without a context nothing.
    void EnableTablet();
    // Disables the context and sends it to the bottom of the overlap order; without one nothing.
    void DisableTablet();
    bool IsTabletEnabled() const { return tabletEnabled; }
    tablet::HCTX Context() const { return context; }

    // Copies the 16 values (row vectors: world = tablet · matrix).
    void SetRegistrationMatrix(const TG_MATRIX_3D& matrix);
    const TG_MATRIX_3D& RegistrationMatrix() const { return registrationMatrix; }
    // world := tablet · matrix (x, y, z). → true.
    bool TabletToWorld(FPoint tablet, FPoint& world) const;
    // tablet := world · inverse(matrix). → true.
    bool WorldToTablet(FPoint world, FPoint& tablet) const;

    // The window's cursor becomes 24001 (registration) or 24002 (digitizing); with centre set the
    // pointer also moves to the centre of the window's screen rectangle.
    void SetRegistrationCursor(bool centre);
    void SetDigitizingCursor(bool centre);

    // WT_PACKET: wParam the serial number, lParam the context. Fetches the packet; a button going
    // down (0..15) calls its PuckButton, no button event calls PuckMoved; → true then. A packet
    // gone, a release, or a button of 16 or more: → false and nothing is called.
    bool EvWTPacket(uintptr_t serial, intptr_t contextHandle);

    // uiframe::TMessageHandler: WT_PACKET goes to EvWTPacket; other messages are not handled.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

private:
    // The failure path of OpenContext: the box (once per process, RKVDEBUG not 0), then null.
    tablet::HCTX ContextFailed(const char* caption);
    void SetCursorAndCentre(int cursorId, bool centre);

    uiframe::TWindow& window;
    TG_MATRIX_3D registrationMatrix;
    bool tabletEnabled = false;
    tablet::HCTX context = nullptr;
};

// Registers the cursors 24001 (registration) and 24002 (digitizing) in the module when it has none
// of them yet.
void RegisterDigitizerCursors(uiframe::TModule& module);
