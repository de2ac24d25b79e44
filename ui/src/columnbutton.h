#pragma once
// A check box that looks and acts as a push button (it still has a check state, which the dialogs
// that use it clear after each press).
#include <uiframe/controls.h>

#include <QPushButton>

class FPushLikeCheckBox : public uiframe::TCheckBox {
public:
    using uiframe::TCheckBox::TCheckBox;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override {
        auto* button = new QPushButton(QString::fromStdString(Title()), parentWidget);
        button->setCheckable(true);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, [this] { Clicked(); });
        return button;
    }
};
