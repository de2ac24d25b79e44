#pragma once
// Message boxes of the run data model and the calculation: one question with a caption, a style
// (buttons and icon, the OdMB_* flags of odbasics/odmsgbox.h) and an answer. The program installs
// its windowed box; until then the console box answers without waiting. Nothing here needs a window.
//
// Answers: 1 OK, 2 Cancel, 6 Yes, 7 No (the OdID* values).
#include <odbasics/odmsgbox.h>

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// A window of the program, opaque below the user interface; null means "no owner".
struct FWindow;

inline constexpr int kAnswerOk = OdIDOK;
inline constexpr int kAnswerCancel = OdIDCANCEL;
inline constexpr int kAnswerYes = OdIDYES;
inline constexpr int kAnswerNo = OdIDNO;

class FMessageBox {
public:
    virtual ~FMessageBox() = default;
    // Shows text under caption with the buttons and icon of style, owned by owner (or none), and
    // returns the answer.
    virtual int Ask(FWindow* owner, const std::string& text, const std::string& caption,
                    unsigned int style) = 0;
};

// The installed box (the console box when none is installed).
FMessageBox& CurrentMessageBox();
// Installs box (null: the console box again) and returns the one installed before (never null).
// The caller keeps ownership and keeps box alive while installed.
FMessageBox* SetMessageBox(FMessageBox* box);
// CurrentMessageBox().Ask(...).
int AskUser(FWindow* owner, const std::string& text, const std::string& caption,
            unsigned int style);

// The answer a box gives when nobody can be asked: OK for OK alone, No for Yes/No, Cancel for the
// other button sets that have it, Ignore for Abort/Retry/Ignore.
int CautiousAnswer(unsigned int style);

// For headless use: writes "<caption>: <text>" and a line end to a stream (standard error by
// default) and answers at once: the fixed answer when one is set, else the cautious one.
class FConsoleMessageBox : public FMessageBox {
public:
    FConsoleMessageBox();
    explicit FConsoleMessageBox(std::ostream& out, int fixedAnswer = 0);
    int Ask(FWindow* owner, const std::string& text, const std::string& caption,
            unsigned int style) override;
    // 0 restores the cautious answer.
    void SetFixedAnswer(int answer) { fixedAnswer = answer; }

private:
    std::ostream* out;
    int fixedAnswer = 0;
};

// Test double: answers the questions it was told to expect, in order. A question is matched when
// its text contains the expected fragment (and its caption equals the expected caption, when one
// was given). A question that does not match the next expectation, or comes when none is left, is
// unscripted: it is reported to the failure sink and answered Cancel. Expectations still open when
// the box is destroyed are reported too.
class FScriptedMessageBox : public FMessageBox {
public:
    struct Question {
        FWindow* owner;
        std::string text;
        std::string caption;
        unsigned int style;
        int answer;
    };
    using FailureSink = std::function<void(const std::string& what)>;

    // Without a sink, failures are only collected (Failures()).
    explicit FScriptedMessageBox(FailureSink sink = nullptr);
    ~FScriptedMessageBox() override;

    // Expects a question whose text contains textFragment; answers it with answer.
    FScriptedMessageBox& Expect(const std::string& textFragment, int answer,
                                const std::string& caption = {});
    int Ask(FWindow* owner, const std::string& text, const std::string& caption,
            unsigned int style) override;

    const std::vector<Question>& Asked() const { return asked; }
    const std::vector<std::string>& Failures() const { return failures; }
    std::size_t Pending() const { return expected.size(); }

private:
    struct Expectation {
        std::string fragment;
        std::string caption;
        int answer;
    };
    void Fail(const std::string& what);

    FailureSink sink;
    std::deque<Expectation> expected;
    std::vector<Question> asked;
    std::vector<std::string> failures;
};

// Installs a box for the scope and puts the previous one back.
class FScopedMessageBox {
public:
    explicit FScopedMessageBox(FMessageBox& box) : previous(SetMessageBox(&box)) {}
    ~FScopedMessageBox() { SetMessageBox(previous); }
    FScopedMessageBox(const FScopedMessageBox&) = delete;
    FScopedMessageBox& operator=(const FScopedMessageBox&) = delete;

private:
    FMessageBox* previous;
};
