// The about box and the start-up splash.
#include <ui/aboutdlg.h>

#include <calcsnd/interfac.h>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

constexpr char kVersionLine[] = "Version 2.0.6, May 2002";
// Replaces kVersionLine in the box once the click sequence is complete, see EvLButtonDown.
constexpr char kBuildVersionLine[] = "Version 2.0, October 2001, [2.0.1031.x]";
// The box's own texts (the wording is ours), centred except the acoustics label.
constexpr int kProgramNameId = 211;
constexpr int kAcousticsLabelId = 212;
constexpr int kRightsId = 213;
constexpr int kOrganisationsId = 214;
// Final value of clickState: no handler accepts -1 as a starting point, so a wrong double-click,
// or the finished sequence, ends the matter for this dialog object.
constexpr int kLockedClickState = -1;

// The template is built on the first call and the same object is returned afterwards. The texts
// "Version" and "Acoustics" are placeholders that SetupWindow overwrites. Rows must stay clear of
// the emblems, which SetupWindow places from y 176 on; the last text row ends at 140 + 20 = 160.
const TDialogTemplate& AboutTemplate() {
    static const TDialogTemplate tpl{
        "",
        ui_dialog::DluX(308),
        ui_dialog::DluY(290),
        {Control(kProgramNameId, TControlKind::Static, "RKV Highway Traffic Noise Model", 14, 66, 280, 14),
         Control(kAboutVersionId, TControlKind::Static, "Version", 14, 84, 280, 10),
         Control(kAcousticsLabelId, TControlKind::Static, "Acoustics version:", 64, 98, 90, 10),
         Control(kAboutAcousticsVersionId, TControlKind::Static, "Acoustics", 156, 98, 80, 10),
         Control(kRightsId, TControlKind::Static,
                 "Copyright (c) 2001-2002 by the developers of RKV.\nAll rights reserved.", 14, 114,
                 280, 20),
         Control(kOrganisationsId, TControlKind::Static,
                 "Developed by the highway noise research group with its\n"
                 "acoustics laboratory and software engineering team.",
                 14, 140, 280, 20),
         Control(IDOK, TControlKind::DefButton, "OK", 133, 251, 37, 23)}};
    return tpl;
}

// Hands resId back unchanged so that the registration can run inside the constructor's initialiser
// list, before TDialog receives the id.
int RegisteredAboutTemplate(int resId) {
    ui_dialog::RegisterOnce(kAboutDialogResource, AboutTemplate());
    return resId;
}

// The logos of the box, drawn here: the program's (a road, a wall and sound waves) and four
// emblems of the organisations.
QPixmap Logo(int kind, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before shapes are drawn that leave
    // parts of it uncovered.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Positions are fractions of the size, so one drawing serves any size: at 100 pixels the wall
    // spans x 52 to 60 and y 30 to 84.
    const double s = size;
    if (kind == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(96, 96, 96));
        p.drawRect(QRectF(0.05 * s, 0.72 * s, 0.4 * s, 0.12 * s));
        p.setBrush(QColor(150, 80, 40));
        p.drawRect(QRectF(0.52 * s, 0.3 * s, 0.08 * s, 0.54 * s));
        p.setPen(QPen(QColor(30, 90, 200), 0.04 * s));
        p.setBrush(Qt::NoBrush);
        for (int wave = 1; wave <= 3; ++wave) {
            const double r = 0.12 * s * wave;
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The waves run from 30 to 90 degrees, towards the wall; at size 100 their
            // radii are 12, 24 and 36 around (25, 70).
            p.drawArc(QRectF(0.25 * s - r, 0.7 * s - r, 2 * r, 2 * r), 30 * 16, 60 * 16);
        }
        p.setPen(QPen(QColor(32, 32, 32), 0.03 * s));
        p.drawLine(QPointF(0.02 * s, 0.86 * s), QPointF(0.98 * s, 0.86 * s));
        return QPixmap::fromImage(image);
    }
    const QColor colours[] = {QColor(30, 90, 160), QColor(60, 130, 70), QColor(160, 60, 50),
                              QColor(120, 90, 160)};
    // Kinds 1 to 4 take colours 0 to 3, and a kind 5 would start again at 0.
    const QColor colour = colours[(kind - 1) % 4];
    p.setPen(QPen(colour.darker(130), 0.05 * s));
    p.setBrush(colour.lighter(170));
    p.drawEllipse(QRectF(0.08 * s, 0.08 * s, 0.84 * s, 0.84 * s));
    p.setPen(QPen(colour, 0.08 * s));
    QPainterPath mark;
    mark.moveTo(0.28 * s, 0.62 * s);
    mark.lineTo(0.5 * s, 0.3 * s);
    mark.lineTo(0.72 * s, 0.62 * s);
    // The brush also fills the open mark, but in the circle's own light tone, so just the stroke
    // stands out.
    p.drawPath(mark);
    return QPixmap::fromImage(image);
}

// Delivers the right button's presses and double-clicks of the box to the dialog (the framework's
// windows pass on only the left double-click).
class RightButtonEvents : public QObject {
public:
    // The filter has no QObject parent because the dialog owns it through rightButtonEvents. It
    // keeps a reference to the dialog and must not outlive it.
    RightButtonEvents(AboutDialog& dialog, QWidget* widget) : QObject(nullptr), dialog(dialog) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets an event continue to the widget, so single presses still take their
        // normal way to EvRButtonDown. True, below, ends the handling of the right double-click
        // here.
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton) return false;
        const QPoint at = mouse->position().toPoint();
        dialog.EvRButtonDblClk(MK_RBUTTON, TPoint(at.x(), at.y()));
        return true;
    }

private:
    AboutDialog& dialog;
};

}  // namespace

// With splash set, the same box becomes a start-up window without an OK button that closes on a
// timer or a click. Otherwise it waits for OK and follows the click sequence kept in clickState.
AboutDialog::AboutDialog(TWindow* parent, bool splash, int resId, TModule* module)
    : TDialog(parent, RegisteredAboutTemplate(resId), module), splash(splash) {
    versionText = new TStatic(this, kAboutVersionId, "", 50);
    acousticsVersionText = new TStatic(this, kAboutAcousticsVersionId, "", 50);
    okButton = new TButton(this, IDOK, "OK", true);
}

// A splash may be deleted before its timer has run out, and the click handlers do not stop that
// timer, so timer, capture and window are released here.
AboutDialog::~AboutDialog() {
    if (splash) {
        KillTimer(kSplashTimerId);
        ReleaseCapture();
        Destroy(IDCANCEL);
    }
}

QWidget* AboutDialog::CreateWidget(QWidget* parentWidget) {
    QWidget* widget = TDialog::CreateWidget(parentWidget);
    // No caption: a thin-bordered box with its own shaded frame.
    widget->setWindowFlag(Qt::FramelessWindowHint, true);
    // The filter needs an existing widget, so it is installed after the base class has created
    // one.
    rightButtonEvents = std::make_unique<RightButtonEvents>(*this, widget);
    return widget;
}

void AboutDialog::SetupWindow() {
    TDialog::SetupWindow();
    QWidget* widget = GetWidget();
    // The frame leaves 3 units free on each side: 3 + 302 + 3 = 308 across and 3 + 284 + 3 = 290
    // down.
    ui_dialog::AddShadedFrame(widget, 3, 3, 302, 284);
    const struct {
        int kind;
        int x, y, size;
    } logos[] = {{0, 129, 12, 50}, {1, 36, 176, 40}, {2, 100, 176, 40}, {3, 164, 176, 40},
                 {4, 228, 176, 40}};
    for (const auto& logo : logos) {
        auto* label = new QLabel(widget);
        // Both sides are converted with DluX, since horizontal and vertical dialog units can
        // differ in pixels and the logo must stay square.
        label->setPixmap(Logo(logo.kind, ui_dialog::DluX(logo.size)));
        label->setGeometry(ui_dialog::DluX(logo.x), ui_dialog::DluY(logo.y), ui_dialog::DluX(logo.size),
                           ui_dialog::DluX(logo.size));
        label->show();
    }
    if (auto* name = qobject_cast<QLabel*>(ControlWidget(kProgramNameId))) {
        QFont font = name->font();
        font.setBold(true);
        font.setPointSize(font.pointSize() + 3);
        name->setFont(font);
    }
    for (int id : {kProgramNameId, kAboutVersionId, kRightsId, kOrganisationsId})
        if (auto* label = qobject_cast<QLabel*>(ControlWidget(id)))
            label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Right alignment brings the label, which ends at 64 + 90 = 154, close to the version that
    // starts at 156.
    if (auto* label = qobject_cast<QLabel*>(ControlWidget(kAcousticsLabelId)))
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    versionText->SetText(kVersionLine);
    acousticsVersionText->SetText(GetAcousticsVersion());
    if (!splash) return;

    okButton->ShowWindow(SW_HIDE);
    // Shown now, so that its size on the desktop is known and the mouse can be captured.
    widget->show();
    // Without a primary screen the splash goes to the top left corner. Otherwise half the spare
    // room is left on either side: a 500 pixel box on a 1920 pixel screen starts at 710.
    int left = 0;
    int top = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const TRect box = GetWindowRect();
        left = (screen->geometry().width() - box.Width()) / 2;
        top = (screen->geometry().height() - box.Height()) / 2;
    }
    SetWindowPos(left, top, 0, 0, SWP_NOSIZE);
    SetTopmost(true);
    SetTimer(kSplashTimerId, kSplashMilliseconds);
    // The capture directs mouse input to the splash so that a click can close it early. The
    // closing handlers and the destructor give it back.
    SetCapture();
}

// Reads the control, so the result is kBuildVersionLine after a completed click sequence.
std::string AboutDialog::VersionText() const {
    return versionText->GetText();
}

std::string AboutDialog::AcousticsVersionText() const {
    return acousticsVersionText->GetText();
}

// The timer would repeat, so it is stopped before the splash is closed.
void AboutDialog::EvTimer(unsigned) {
    if (!splash) return;
    KillTimer(kSplashTimerId);
    ReleaseCapture();
    CloseWindow(IDCANCEL);
}

// Closes a splash. In the box this is the last step of the sequence: left double-click (0 to 1),
// right double-click (1 to 2), right press (2 to 3), left press.
void AboutDialog::EvLButtonDown(unsigned modKeys, const TPoint& point) {
    if (splash) {
        ReleaseCapture();
        CloseWindow(IDCANCEL);
        return;
    }
    if (clickState != 3) return;
    clickState = kLockedClickState;
    versionText->SetText(kBuildVersionLine);
    if (QWidget* shown = versionText->GetWidget()) shown->repaint();
}

void AboutDialog::EvRButtonDown(unsigned, const TPoint&) {
    if (splash) {
        ReleaseCapture();
        CloseWindow(IDCANCEL);
        return;
    }
    // Presses in other states are ignored rather than locking the sequence, because a right
    // double-click begins with a press that arrives in state 1.
    if (clickState == 2) clickState = 3;
}

void AboutDialog::EvLButtonDblClk(unsigned, const TPoint&) {
    if (splash) return;
    clickState = clickState == 0 ? 1 : kLockedClickState;
}

// A second right double-click spoils the sequence: its first press moves 2 to 3, and the
// double-click then finds 3 and locks.
void AboutDialog::EvRButtonDblClk(unsigned, const TPoint&) {
    if (splash) return;
    clickState = clickState == 1 ? 2 : kLockedClickState;
}
