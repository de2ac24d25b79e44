#pragma once
// Dialog templates are laid out in dialog units (a quarter of the average character width across,
// an eighth of the character height down, of the dialog's font); the framework's templates take
// pixels. These convert with the application's font, the one the dialogs are shown with.
#include <uiframe/dialog.h>

#include <QApplication>
#include <QFontMetrics>
#include <QString>

#include <algorithm>

#include <string>

namespace ui_dialog {

// The dialog base units of the application's font, measured once: the average width of the
// letters a-z and A-Z (rounded) and the line height, in pixels.
struct BaseUnits {
    int width;
    int height;
};

inline BaseUnits DialogBaseUnits() {
    static const BaseUnits units = [] {
        const QFontMetrics metrics(QApplication::font());
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        const int width = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        return BaseUnits{std::max(width, 4), std::max(metrics.height(), 8)};
    }();
    return units;
}

inline int DluX(int units) { return units * DialogBaseUnits().width / 4; }
inline int DluY(int units) { return units * DialogBaseUnits().height / 8; }

// A control of a template at x,y with size w x h, all in dialog units.
inline uiframe::TControlTemplate Control(int id, uiframe::TControlKind kind, const std::string& text,
                                         int x, int y, int w, int h) {
    return {id, kind, text, DluX(x), DluY(y), DluX(w), DluY(h)};
}

// Registers tpl under resId once: a template already there stays as it is.
inline int RegisterOnce(int resId, const uiframe::TDialogTemplate& tpl) {
    if (uiframe::FindDialogTemplate(resId) == nullptr) uiframe::RegisterDialogTemplate(resId, tpl);
    return resId;
}

} // namespace ui_dialog

#include <QFrame>
#include <QWidget>

namespace ui_dialog {

// A shaded (sunken) line or frame drawn on a dialog's widget, in dialog units: a vertical line when
// w is 0, a horizontal one when h is 0, else a box. Made after the controls, owned by the widget.
inline void AddShadedFrame(QWidget* dialog, int x, int y, int w, int h) {
    if (dialog == nullptr) return;
    auto* frame = new QFrame(dialog);
    if (w == 0) {
        frame->setFrameShape(QFrame::VLine);
        frame->setGeometry(DluX(x), DluY(y), 2, DluY(h));
    } else if (h == 0) {
        frame->setFrameShape(QFrame::HLine);
        frame->setGeometry(DluX(x), DluY(y), DluX(w), 2);
    } else {
        frame->setFrameShape(QFrame::Box);
        frame->setGeometry(DluX(x), DluY(y), DluX(w), DluY(h));
    }
    frame->setFrameShadow(QFrame::Sunken);
    frame->lower();
    frame->show();
}

} // namespace ui_dialog
