// The test interface: scripted answers, simulated input and the virtual clock.
#include "uiframe/testing.h"

#include <cstdio>
#include <cstdlib>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "uiframe/application.h"
#include "uiframe/controls.h"
#include "uiframe/frame.h"
#include "uiframe/gadgets.h"
#include "uiframe/tabstrip.h"

namespace uiframe::testing {

namespace {

// Lets test code run the user interface without a person or a display. A Script object installs
// handlers for dialogs and help requests, and each dialog handler takes its answers from a queue
// in the order they were added, counting every dialog that finds its queue empty. The free
// functions imitate the user by sending Qt events or by clicking buttons and actions. EnsureQt has
// to run before any widget exists, and Pump lets queued events and pending deletions take effect
// afterwards.
Qt::KeyboardModifiers qtModifiers(unsigned flags)
{
    Qt::KeyboardModifiers m;
    if (flags & MK_SHIFT)
        m |= Qt::ShiftModifier;
    if (flags & MK_CONTROL)
        m |= Qt::ControlModifier;
    return m;
}

void sendMouse(TWindow& window, QEvent::Type type, TPoint point, Qt::MouseButton button, Qt::MouseButtons buttons,
               unsigned modifiers)
{
    QWidget* w = window.GetWidget();
    if (!w)
        return;
    // The point is relative to the window's widget; Qt's event also wants the screen position, so
    // it is mapped from the same point.
    QPointF local(point.x, point.y);
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, qtModifiers(modifiers));
    // sendEvent delivers before it returns, which is why the event can live on the stack.
    QApplication::sendEvent(w, &event);
}

// Sends a key event where the focus would be: the focus widget inside w, or w.
QWidget* keyTarget(QWidget* w)
{
    QWidget* focus = QApplication::focusWidget();
    // Climbs the parents of the focus widget, so focus in an unrelated window is not used.
    for (QWidget* p = focus; p; p = p->parentWidget())
        if (p == w)
            return focus;
    return w;
}

} // namespace

void EnsureQt()
{
    // Repeated calls are harmless: an application that already exists is kept.
    if (QApplication::instance())
        return;
    // Has to happen before QApplication is built, because the platform plugin is chosen there. A
    // value already in the environment wins, for example to watch the tests on a real screen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps referring to argc and argv for as long as it lives, so they must be
    // static.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The handlers capture this, so the Script has to stay in place until its destructor removes them.
Script::Script()
{
    SetMessageBoxAnswerer([this](const TMessageBoxRequest& request) {
        // Recorded before the queue is looked at, so unexpected boxes appear in the list too.
        boxes_.push_back(request);
        // A box without a prepared answer is counted and cancelled, so the test goes on instead of
        // waiting for a user.
        if (boxAnswers_.empty()) {
            ++unexpected_;
            std::fprintf(stderr, "unexpected message box: %s\n", request.text.c_str());
            return IDCANCEL;
        }
        int answer = boxAnswers_.front();
        boxAnswers_.pop_front();
        return answer;
    });
    SetFileDialogAnswerer([this](const TOpenSaveDialog& dialog) {
        fileTitles_.push_back(dialog.Title());
        if (fileAnswers_.empty()) {
            ++unexpected_;
            return TFileDialogAnswer{};
        }
        TFileDialogAnswer answer = fileAnswers_.front();
        fileAnswers_.pop_front();
        return answer;
    });
    SetDirectoryAnswerer([this](bool, const std::string&, std::string& path) {
        if (dirAnswers_.empty()) {
            ++unexpected_;
            return false;
        }
        std::string answer = dirAnswers_.front();
        dirAnswers_.pop_front();
        // An empty string in the queue plays the user cancelling: path stays untouched and the
        // dialog is not counted as unexpected.
        if (answer.empty())
            return false;
        path = answer;
        return true;
    });
    SetChoiceAnswerer([this](const std::string&, const std::vector<std::string>&) {
        if (choiceAnswers_.empty()) {
            ++unexpected_;
            return -1;
        }
        int answer = choiceAnswers_.front();
        choiceAnswers_.pop_front();
        return answer;
    });
    SetPrintDialogAnswerer([this](TPrintDialog::TData& data, bool) {
        if (printAnswers_.empty()) {
            ++unexpected_;
            return false;
        }
        // A print answer is a function that can edit the dialog data and whose result is the
        // dialog's result. It is taken off the queue before it runs, so a dialog opened from
        // inside it gets the next answer.
        auto answer = printAnswers_.front();
        printAnswers_.pop_front();
        return answer(data);
    });
    SetHelpRecorder([this](const THelpRequest& request) {
        help_.push_back(request);
        // Returning true makes WinHelp report success without opening a page.
        return true;
    });
    TTimerService::Instance().UseVirtualClock(true);
}

Script::~Script()
{
    // Every handler is cleared, since the lambdas would otherwise point to a destroyed Script.
    SetMessageBoxAnswerer(nullptr);
    SetFileDialogAnswerer(nullptr);
    SetDirectoryAnswerer(nullptr);
    SetChoiceAnswerer(nullptr);
    SetPrintDialogAnswerer(nullptr);
    SetHelpRecorder(nullptr);
    
    TTimerService::Instance().UseVirtualClock(false);
}

void Script::AnswerMessageBoxes(std::vector<int> answers)
{
    // Answers are appended, so several calls add up: {IDYES} followed by {IDNO} answers the first
    // box with yes and the second with no.
    boxAnswers_.insert(boxAnswers_.end(), answers.begin(), answers.end());
}

void Script::AnswerFileDialogs(std::vector<TFileDialogAnswer> answers)
{
    fileAnswers_.insert(fileAnswers_.end(), answers.begin(), answers.end());
}

void Script::AnswerDirectories(std::vector<std::string> answers)
{
    dirAnswers_.insert(dirAnswers_.end(), answers.begin(), answers.end());
}

void Script::AnswerChoices(std::vector<int> answers)
{
    choiceAnswers_.insert(choiceAnswers_.end(), answers.begin(), answers.end());
}

void Script::AnswerPrintDialogs(std::vector<std::function<bool(TPrintDialog::TData&)>> answers)
{
    printAnswers_.insert(printAnswers_.end(), answers.begin(), answers.end());
}

// Call this before opening the dialog, because the call that opens it does not return until it
// closes.
void Script::OnNextModal(std::function<void(TWindow*)> action)
{
    // Runs as soon as the modal loop turns: the loop is running by then.
    QTimer::singleShot(0, [action] {
        TWindow* modal = nullptr;
        if (QWidget* w = QApplication::activeModalWidget())
            modal = TWindow::FromWidget(w);
        // If Qt names no active modal widget that maps to a window, a visible and enabled QDialog
        // is taken instead; with several, the last one in Qt's list wins. The action receives null
        // if none is found, so it must be ready for that.
        if (!modal)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->isEnabled() && w->inherits("QDialog"))
                    modal = TWindow::FromWidget(w);
        action(modal);
    });
}

void Click(TWindow& control)
{
    // Controls that are not Qt buttons are ignored, and QAbstractButton::click does nothing on a
    // disabled button.
    if (auto* button = qobject_cast<QAbstractButton*>(control.GetWidget()))
        button->click();
}

void ClickId(TWindow& parent, int id)
{
    // Three places are tried in turn: a child window with the id, a bare Qt button tagged with it,
    // and finally the command handler itself.
    if (TWindow* child = parent.ChildWithId(id)) {
        Click(*child);
        return;
    }
    // The owner is compared because findChildren also descends into nested windows, whose buttons
    // may carry the same id.
    if (parent.GetWidget())
        for (QAbstractButton* b : parent.GetWidget()->findChildren<QAbstractButton*>())
            if (TWindow::FromWidget(b) == &parent && b->property("uiframe.id").isValid() &&
                b->property("uiframe.id").toInt() == id) {
                b->click();
                return;
            }
    parent.DispatchCommand(static_cast<uint32_t>(id));
}

void Type(TEdit& edit, const std::string& text)
{
    QWidget* w = edit.GetWidget();
    if (!w)
        return;
    w->setFocus();
    for (char c : text) {
        // Each byte becomes one Latin-1 character, so a multi-byte UTF-8 character would arrive as
        // several.
        QString s(QChar(static_cast<unsigned char>(c)));
        // Qt's key codes of printable ASCII characters are their upper-case codes.
        int key = std::toupper(static_cast<unsigned char>(c));
        // For "a" the key code is 65 and the text "a". The text carries the case, so no Shift
        // modifier is sent for capitals.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, s);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, s);
        QApplication::sendEvent(w, &release);
    }
}

void Select(TComboBox& combo, int index)
{
    auto* box = qobject_cast<QComboBox*>(combo.GetWidget());
    if (!box)
        return;
    box->setCurrentIndex(index);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted by
    // hand.
    emit box->activated(index);
}

void Select(TListBox& list, int index, bool add)
{
    auto* l = qobject_cast<QListWidget*>(list.GetWidget());
    if (!l || index < 0 || index >= l->count())
        return;
    // With add the earlier selection is kept, as in a Ctrl+click.
    if (!add)
        l->clearSelection();
    l->item(index)->setSelected(true);
}

void MouseDown(TWindow& window, TPoint point, int button, unsigned modifiers)
{
    Qt::MouseButton b = button == 2 ? Qt::RightButton : Qt::LeftButton;
    // On a press the button counts as held already; on a release, MouseUp passes no held button.
    // This is how Qt itself reports them.
    sendMouse(window, QEvent::MouseButtonPress, point, b, b, modifiers);
}

void MouseUp(TWindow& window, TPoint point, int button, unsigned modifiers)
{
    Qt::MouseButton b = button == 2 ? Qt::RightButton : Qt::LeftButton;
    sendMouse(window, QEvent::MouseButtonRelease, point, b, Qt::NoButton, modifiers);
}

void MouseMove(TWindow& window, TPoint point, unsigned modifiers)
{
    Qt::MouseButtons held;
    // A move has no button of its own; a drag is expressed by passing MK_LBUTTON in modifiers.
    if (modifiers & MK_LBUTTON)
        held |= Qt::LeftButton;
    sendMouse(window, QEvent::MouseMove, point, Qt::NoButton, held, modifiers);
}

void DoubleClick(TWindow& window, TPoint point)
{
    // Qt reports a double click as press, release, double click, release: the third event takes
    // the place of a second press.
    MouseDown(window, point);
    MouseUp(window, point);
    sendMouse(window, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton, 0);
    MouseUp(window, point);
}

void PressKey(TWindow& window, unsigned virtualKey, unsigned modifiers)
{
    QWidget* w = window.GetWidget();
    if (!w)
        return;
    QWidget* target = keyTarget(w);
    int key = QtKeyOf(virtualKey);
    // The events carry no text, so this is for command keys; Type is the way to enter characters.
    QKeyEvent press(QEvent::KeyPress, key, qtModifiers(modifiers));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, qtModifiers(modifiers));
    QApplication::sendEvent(target, &release);
}

bool ChooseMenu(TFrameWindow& frame, uint32_t id)
{
    // Updating comes first, so the enabled state tested below is a fresh one, and a disabled item
    // is refused as it would be for a user.
    frame.UpdateMenu();
    QAction* action = frame.MenuAction(id);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

bool PressGadget(TGadgetWindow& bar, int id)
{
    // The idle step runs before the button is looked at, for the same reason as in ChooseMenu.
    bar.IdleAction();
    TGadget* gadget = bar.GadgetWithId(id);
    auto* button = gadget ? qobject_cast<QToolButton*>(gadget->Widget()) : nullptr;
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void AdvanceTimers(unsigned milliseconds)
{
    TTimerService::Instance().Advance(milliseconds);
}

void RunIdle()
{
    if (TApplication* app = TApplication::Current())
        app->IdleAction(0);
}

void ClickTab(TTabStrip& strip, int index)
{
    TRect r = strip.TabRect(index);
    // TabRect is empty for an index without a tab, and then no click is sent.
    if (r.Width() <= 0)
        return;
    // The middle of the tab goes through the bar's own mouse handling: edges 0 and 100 give x 50.
    TPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    MouseDown(strip, centre);
    MouseUp(strip, centre);
}

void Pump()
{
    QApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deleteLater objects alone, so they are deleted explicitly here. The
    // last pass handles events that the deletions caused.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace uiframe::testing
