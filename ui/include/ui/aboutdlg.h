#pragma once
// The about box (AboutDialog, template 22000): the program's name and version, the rights notice,
// the organisations that made it and the version of the acoustics. Help > About runs it modally;
// at start-up the same box is a splash: modeless, centred on the desktop and on top, without OK,
// closed after 5,000 ms or at the first mouse press anywhere. In the modal box the clicks left
// double-click, right double-click, right click, left click (in that order) show the internal build
// version; a double-click out of order locks the sequence until the box is opened again.
#include <uiframe/dialog.h>

#include <memory>

inline constexpr int kAboutDialogResource = 22000;
inline constexpr int kAboutVersionId = 210;
inline constexpr int kAboutAcousticsVersionId = 202;
// The splash's timer and how long it shows.
inline constexpr unsigned kSplashTimerId = 1;
inline constexpr unsigned kSplashMilliseconds = 5000;

class AboutDialog : public uiframe::TDialog {
public:
    // parent: the main window; splash: the start-up form (made with Create) or the about box of
    // Help > About (run with Execute).
    AboutDialog(uiframe::TWindow* parent, bool splash, int resId = kAboutDialogResource,
                uiframe::TModule* module = nullptr);
    // The splash's timer and mouse capture end; the window goes with the result 2.
    ~AboutDialog() override;

    // The version lines; in splash mode also: OK hidden, centred on the desktop and topmost, the
    // 5,000 ms timer started and the mouse captured.
    void SetupWindow() override;

    // Splash: closes the box. Otherwise nothing.
    void EvTimer(unsigned timerId) override;
    // Splash: any press closes the box. Otherwise a step of the click sequence.
    void EvLButtonDown(unsigned modKeys, const uiframe::TPoint& point) override;
    void EvRButtonDown(unsigned modKeys, const uiframe::TPoint& point);
    void EvLButtonDblClk(unsigned modKeys, const uiframe::TPoint& point) override;
    void EvRButtonDblClk(unsigned modKeys, const uiframe::TPoint& point);

    bool IsSplash() const { return splash; }
    // 0 at the start, 1 to 3 along the sequence, -1 locked (or revealed).
    int ClickState() const { return clickState; }
    std::string VersionText() const;
    std::string AcousticsVersionText() const;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    uiframe::TStatic* versionText;
    uiframe::TStatic* acousticsVersionText;
    bool splash;
    uiframe::TButton* okButton;
    int clickState = 0;
    // Turns the right button's presses and double-clicks of the box into the handlers above.
    std::unique_ptr<QObject> rightButtonEvents;
};
