// The installed message box, the console box for headless use and the scripted test double.
#include <appsvc/messagebox.h>

#include <atomic>
#include <iostream>

namespace {

FConsoleMessageBox& ConsoleBox() {
    static FConsoleMessageBox box;
    return box;
}

// Null means the console box. The installed box is not owned and must outlive its use.
std::atomic<FMessageBox*> installedBox{nullptr};

}  // namespace

FMessageBox& CurrentMessageBox() {
    FMessageBox* box = installedBox.load();
    return box != nullptr ? *box : ConsoleBox();
}

// The result is never null, so a test can install its box and later hand the result back to
// restore the old state.
FMessageBox* SetMessageBox(FMessageBox* box) {
    FMessageBox* previous = installedBox.exchange(box);
    return previous != nullptr ? previous : &ConsoleBox();
}

int AskUser(FWindow* owner, const std::string& text, const std::string& caption,
            unsigned int style) {
    return CurrentMessageBox().Ask(owner, text, caption, style);
}

// Picks the answer that commits to the least when nobody can be asked. The mask strips icon and
// other bits first: OdMB_YESNO | OdMB_ICONQUESTION still gives OdIDNO. Yes/No has no Cancel button
// and therefore needs its own case; the button sets that do have one fall to the default.
int CautiousAnswer(unsigned int style) {
    switch (style & OdMB_BUTTONMASK) {
    case OdMB_OK:
        return OdIDOK;
    case OdMB_ABORTRETRYIGNORE:
        return OdIDIGNORE;
    case OdMB_YESNO:
        return OdIDNO;
    default:
        return OdIDCANCEL;
    }
}

// ---- console -------------------------------------------------------------------------------------

FConsoleMessageBox::FConsoleMessageBox() : out(&std::cerr) {}

FConsoleMessageBox::FConsoleMessageBox(std::ostream& out, int fixedAnswer)
    : out(&out), fixedAnswer(fixedAnswer) {}

int FConsoleMessageBox::Ask(FWindow*, const std::string& text, const std::string& caption,
                            unsigned int style) {
    *out << caption << ": " << text << '\n';
    out->flush();
    // A fixedAnswer of 0 means none was given, and the answer then depends on the button set.
    return fixedAnswer != 0 ? fixedAnswer : CautiousAnswer(style);
}

// ---- scripted ------------------------------------------------------------------------------------

FScriptedMessageBox::FScriptedMessageBox(FailureSink sink) : sink(std::move(sink)) {}

// Questions left in the queue count as failures. The failure list dies with this object, so here
// only the sink can carry the message out, and whatever it refers to must still exist.
FScriptedMessageBox::~FScriptedMessageBox() {
    for (const Expectation& open : expected)
        Fail("expected question never asked: \"" + open.fragment + "\"");
}

// Expectations are met strictly in the order they were added. An empty caption matches every
// caption.
FScriptedMessageBox& FScriptedMessageBox::Expect(const std::string& textFragment, int answer,
                                                 const std::string& caption) {
    expected.push_back({textFragment, caption, answer});
    return *this;
}

int FScriptedMessageBox::Ask(FWindow* owner, const std::string& text, const std::string& caption,
                             unsigned int style) {
    // Cancel is the reply to a question that was not scripted.
    int answer = OdIDCANCEL;
    if (expected.empty()) {
        Fail("unscripted question: \"" + caption + ": " + text + "\"");
    } else {
        const Expectation& next = expected.front();
        const bool textMatches = text.find(next.fragment) != std::string::npos;
        const bool captionMatches = next.caption.empty() || next.caption == caption;
        if (textMatches && captionMatches) {
            answer = next.answer;
            // Only a match uses up the expectation. If "Save" is expected and "Delete it?" comes,
            // the failure is noted and "Save" stays in front for the next question.
            expected.pop_front();
        } else {
            Fail("unscripted question: \"" + caption + ": " + text + "\" while expecting \"" +
                 next.fragment + "\"");
        }
    }
    // Recorded for unscripted questions as well, together with the answer they got.
    asked.push_back({owner, text, caption, style, answer});
    return answer;
}

void FScriptedMessageBox::Fail(const std::string& what) {
    failures.push_back(what);
    if (sink) sink(what);
}
