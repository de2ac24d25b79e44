// Dialogs: templates, binding of controls, modal and modeless runs, validation and transfer.
#include "uiframe/dialog.h"

#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "uiframe/application.h"

namespace uiframe {

namespace {

// Created at the first call, so templates can be registered while static objects are being built.
// The map is deliberately not deleted and stays usable during program exit.
std::map<int, TDialogTemplate>& templates()
{
    static std::map<int, TDialogTemplate>* all = new std::map<int, TDialogTemplate>;
    return *all;
}

// The dialog's widget: Escape and the window's close button cancel through the dialog object.
class DialogWidget : public QDialog {
public:
    DialogWidget(TDialog& dialog, QWidget* parent) : QDialog(parent), dialog_(dialog) {}
    // Neither override calls QDialog's version, which would hide the dialog by itself. Closing is
    // left to TDialog, which validates, transfers and records the result.
    void reject() override { dialog_.CmCancel(); }
    void accept() override { dialog_.CmOk(); }

private:
    TDialog& dialog_;
};

// Makes a bare Qt widget for a template control that has no object in the class. Custom controls
// get an empty QWidget, which keeps their place.
QWidget* plainWidget(const TControlTemplate& c, QWidget* parent)
{
    QString text = QString::fromStdString(c.text);
    switch (c.kind) {
    case TControlKind::Static: return new QLabel(text, parent);
    case TControlKind::Button:
    case TControlKind::DefButton: {
        auto* b = new QPushButton(text, parent);
        b->setAutoDefault(false);
        b->setDefault(c.kind == TControlKind::DefButton);
        return b;
    }
    case TControlKind::CheckBox: return new QCheckBox(text, parent);
    case TControlKind::RadioButton: return new QRadioButton(text, parent);
    case TControlKind::Edit: return new QLineEdit(text, parent);
    case TControlKind::MultiLineEdit: return new QTextEdit(text, parent);
    case TControlKind::ComboBox:
    case TControlKind::DropDownList: return new QComboBox(parent);
    case TControlKind::ListBox:
    case TControlKind::MultiListBox: return new QListWidget(parent);
    case TControlKind::Gauge: return new QProgressBar(parent);
    case TControlKind::ListWindow: return new QTreeWidget(parent);
    case TControlKind::GroupBox: return new QGroupBox(text, parent);
    case TControlKind::Custom: break;
    }
    return new QWidget(parent);
}

} // namespace

// Registering an id again replaces its template. Dialogs already constructed are not affected, as
// each holds a copy.
void RegisterDialogTemplate(int resId, TDialogTemplate tpl)
{
    templates()[resId] = std::move(tpl);
}

const TDialogTemplate* FindDialogTemplate(int resId)
{
    auto it = templates().find(resId);
    return it == templates().end() ? nullptr : &it->second;
}

// An unknown resId still gives an object, but hasTemplate_ stays false: Create then returns false
// and Execute returns -1.
TDialog::TDialog(TWindow* parent, int resId, TModule* module) : TWindow(parent, {}, module), resId_(resId)
{
    const TDialogTemplate* tpl = FindDialogTemplate(resId);
    hasTemplate_ = tpl != nullptr;
    if (tpl)
        tpl_ = *tpl;
    title_ = tpl_.caption;
    Attr.visible = true;
}

TDialog::TDialog(TWindow* parent, const TDialogTemplate& tpl, TModule* module)
    : TWindow(parent, tpl.caption, module), resId_(0), tpl_(tpl), hasTemplate_(true)
{
}

TDialog::~TDialog() = default;

QWidget* TDialog::CreateWidget(QWidget* parentWidget)
{
    // The owner is the parent's top-level window, not the parent widget itself, which may be a
    // child inside it.
    QWidget* owner = GetParent() && GetParent()->GetWidget() ? GetParent()->GetWidget()->window() : nullptr;
    auto* dialog = new DialogWidget(*this, owner);
    dialog->setWindowTitle(QString::fromStdString(title_));
    dialog->resize(tpl_.width, tpl_.height);
    dialog->setModal(false);
    // The controls of the class take the place, size and text of the template's control with their id.
    for (const TControlTemplate& c : tpl_.controls) {
        TWindow* child = ChildWithId(c.id);
        if (!child)
            continue;
        child->Attr.X = c.x;
        child->Attr.Y = c.y;
        child->Attr.W = c.w;
        child->Attr.H = c.h;
        // A title given in the class has priority; the template's text just fills an empty one.
        if (auto* control = dynamic_cast<TControl*>(child); control && control->Title().empty() && !c.text.empty())
            control->SetCaption(c.text);
    }
    return dialog;
}

// Runs from SetupWindow and goes through the template once more, now with widgets. Controls with
// an object are placed; the others get a plain widget, entered in plain_ under their id.
void TDialog::buildControls()
{
    QWidget* dialog = GetWidget();
    for (const TControlTemplate& c : tpl_.controls) {
        if (TWindow* child = ChildWithId(c.id)) {
            if (child->GetWidget()) {
                child->GetWidget()->setGeometry(c.x, c.y, c.w, c.h);
                if (auto* button = qobject_cast<QAbstractButton*>(child->GetWidget()); button && button->text().isEmpty())
                    button->setText(QString::fromStdString(c.text));
            }
            continue;
        }
        QWidget* w = plainWidget(c, dialog);
        w->setGeometry(c.x, c.y, c.w, c.h);
        w->show();
        plain_[c.id] = w;
        w->setProperty("uiframe.id", c.id);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            uint32_t id = static_cast<uint32_t>(c.id);
            // A plain button has no TButton to report its click, so it is wired straight to the
            // dialog's response table.
            QObject::connect(button, &QAbstractButton::clicked, [this, id] { DispatchCommand(id); });
        }
    }
}

// Finds the widget of either kind of control, looking at the class's objects first. The result is
// null for an unknown id or a child without a widget.
QWidget* TDialog::ControlWidget(int id) const
{
    if (TWindow* child = ChildWithId(id))
        return child->GetWidget();
    auto it = plain_.find(id);
    return it == plain_.end() ? nullptr : it->second;
}

bool TDialog::Create()
{
    if (!hasTemplate_)
        return false;
    if (IsWindow())
        return true;
    // The pointers kept from an earlier creation belong to that widget and must not be found
    // again.
    plain_.clear();
    if (!TWindow::Create())
        return false;
    return true;
}

void TDialog::SetupWindow()
{
    // The controls must be built first, as the transfer fills them from the buffer.
    buildControls();
    TransferData(tdSetData);
}

int TDialog::Execute()
{
    if (!hasTemplate_)
        return -1;
    modal_ = true;
    result_ = IDCANCEL;
    bool visible = Attr.visible;
    // The flag is off while Create runs, as the window is shown below, when its controls and data
    // are in place.
    Attr.visible = false;
    if (!IsWindow() && !Create()) {
        modal_ = false;
        return -1;
    }
    Attr.visible = visible;
    GetWidget()->show();
    GetWidget()->raise();
    GetWidget()->activateWindow();
    TApplication* app = TApplication::Current();
    int result;
    if (app) {
        result = app->BeginModal(this);
    } else {
        QEventLoop loop;
        QObject::connect(GetWidget(), &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        result = result_;
    }
    // Must be reset before the window is destroyed: while modal_ is set, Destroy just ends the
    // run. The base version is called directly to take down the widget.
    modal_ = false;
    TWindow::Destroy(result);
    return result;
}

// In a modal run this records the result, ends the modal loop and hides the window; the widget
// itself goes when Execute continues. A modeless dialog is destroyed at once.
void TDialog::Destroy(int retVal)
{
    result_ = retVal;
    if (modal_) {
        if (TApplication* app = TApplication::Current())
            app->EndModal(retVal);
        if (GetWidget())
            GetWidget()->hide();
        return;
    }
    TWindow::Destroy(retVal);
}

// Stops at the first edit whose validator refuses the text, after its error report, and moves the
// focus there. Edits without a widget or validator are passed over.
bool TDialog::CanClose()
{
    for (TWindow* child : Children()) {
        auto* edit = dynamic_cast<TEdit*>(child);
        if (edit && edit->IsWindow() && edit->GetValidator() && !edit->IsValid(true)) {
            edit->SetFocus();
            return false;
        }
    }
    return TWindow::CanClose();
}

// The order matters: data is validated before it reaches the transfer buffer, and read before the
// widgets go. If CanClose refuses, the dialog stays open and the buffer is unchanged.
void TDialog::CloseWindow(int retVal)
{
    if (!CanClose())
        return;
    TransferData(tdGetData);
    Destroy(retVal);
}

// Ends the dialog without validation or transfer, so after CmCancel the buffer still holds its old
// values.
void TDialog::EndDialog(int retVal)
{
    Destroy(retVal);
}

void TDialog::CmOk()
{
    CloseWindow(IDOK);
}

void TDialog::CmCancel()
{
    EndDialog(IDCANCEL);
}

void TDialog::EvClose()
{
    CmCancel();
}

// Lays the controls' fields one after another in the order of Children(), so the buffer's struct
// must declare them in that order. Returns the total size used.
unsigned TDialog::Transfer(void* buffer, int direction)
{
    if (!buffer)
        return 0;
    unsigned offset = 0;
    for (TWindow* child : Children()) {
        auto* control = dynamic_cast<TControl*>(child);
        if (!control || !control->TransferEnabled())
            continue;
        unsigned align = control->TransferAlign();
        if (align > 1)
            offset = (offset + align - 1) / align * align;
        offset += control->Transfer(static_cast<char*>(buffer) + offset, direction);
    }
    return offset;
}

// Without a transfer buffer nothing is moved, and the controls keep what they have.
void TDialog::TransferData(TTransferDirection direction)
{
    if (transferBuffer_)
        Transfer(transferBuffer_, direction);
}

} // namespace uiframe
