#pragma once
// The test interface of the framework: drives real widgets (offscreen) as a user would, answers
// message boxes, file, directory and print dialogs from a script, runs a callback when a modal loop
// starts, and moves the virtual timer clock without sleeping.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "uiframe/commdlg.h"
#include "uiframe/printing.h"
#include "uiframe/services.h"
#include "uiframe/window.h"

namespace uiframe {

class TButton;
class TEdit;
class TComboBox;
class TListBox;
class TFrameWindow;
class TGadgetWindow;
class TTabStrip;

namespace testing {

// Makes the Qt application (offscreen) when there is none; call before making windows.
void EnsureQt();

// Installs the scripted answerers and the virtual timer clock; uninstalls them when it goes.
class Script {
public:
    Script();
    ~Script();

    // Answers of the next message boxes, in order; a box beyond the script fails the test run with
    // a message on stderr and answers IDCANCEL.
    void AnswerMessageBoxes(std::vector<int> answers);
    const std::vector<TMessageBoxRequest>& MessageBoxes() const { return boxes_; }
    void AnswerFileDialogs(std::vector<TFileDialogAnswer> answers);
    const std::vector<std::string>& FileDialogTitles() const { return fileTitles_; }
    // Answers of directory choosers: a path, or "" to cancel.
    void AnswerDirectories(std::vector<std::string> answers);
    // Answers of list choices: an index, or -1 to cancel.
    void AnswerChoices(std::vector<int> answers);
    // Answers of print dialogs: a change to the set-up and true, or false to cancel.
    void AnswerPrintDialogs(std::vector<std::function<bool(TPrintDialog::TData&)>> answers);
    const std::vector<THelpRequest>& HelpRequests() const { return help_; }
    // Runs action once the next modal loop has started (the window is the modal one).
    void OnNextModal(std::function<void(TWindow* modal)> action);
    int UnexpectedRequests() const { return unexpected_; }

private:
    std::deque<int> boxAnswers_;
    std::vector<TMessageBoxRequest> boxes_;
    std::deque<TFileDialogAnswer> fileAnswers_;
    std::vector<std::string> fileTitles_;
    std::deque<std::string> dirAnswers_;
    std::deque<int> choiceAnswers_;
    std::deque<std::function<bool(TPrintDialog::TData&)>> printAnswers_;
    std::vector<THelpRequest> help_;
    int unexpected_ = 0;
};

// A click on a button control (or any clickable widget of window).
void Click(TWindow& control);
// A click on the control with id in a dialog or window.
void ClickId(TWindow& parent, int id);
// Types text into an edit as key presses (each goes through the validator's keystroke check).
void Type(TEdit& edit, const std::string& text);
void Select(TComboBox& combo, int index);
void Select(TListBox& list, int index, bool add = false);
// Mouse at a client point of window: buttons 1 left, 2 right; modifiers MK_SHIFT/MK_CONTROL.
void MouseDown(TWindow& window, TPoint point, int button = 1, unsigned modifiers = 0);
void MouseUp(TWindow& window, TPoint point, int button = 1, unsigned modifiers = 0);
void MouseMove(TWindow& window, TPoint point, unsigned modifiers = 0);
void DoubleClick(TWindow& window, TPoint point);
// A key press and release of a virtual key with MK_SHIFT/MK_CONTROL held.
void PressKey(TWindow& window, unsigned virtualKey, unsigned modifiers = 0);
// The menu item of id triggered as a user would (nothing when it is disabled). → true when it ran.
bool ChooseMenu(TFrameWindow& frame, uint32_t id);
// A tool button pressed. → true when it was enabled.
bool PressGadget(TGadgetWindow& bar, int id);
// A mouse click on tab index of a tab strip (the strip posts its click message; Pump delivers it).
void ClickTab(TTabStrip& strip, int index);
// Moves the virtual clock on by milliseconds.
void AdvanceTimers(unsigned milliseconds);
// One idle pass of the application (enablers of the bars).
void RunIdle();
// Handles the waiting events.
void Pump();

} // namespace testing
} // namespace uiframe
