// Message boxes: the scripted double, the console box and the installed box.
#include <appsvc/messagebox.h>
#include <appsvc/testsupport.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

// Expected texts match as fragments: "Proceed?" is found at the end of the longer contour
// question. An expectation given without a caption accepts the caption "any", while the first one
// names "Run 1" and gets it.
TEST(ScriptedMessageBox, AnswersExpectedQuestionsInOrder) {
    FScriptedMessageBox box(GTestFailureSink());
    box.Expect("Save the changes?", kAnswerOk, "Run 1")
        .Expect("Proceed?", kAnswerNo);
    EXPECT_EQ(box.Ask(nullptr, "You must save ... Save the changes?", "Run 1", OdMB_OKCANCEL),
              kAnswerOk);
    EXPECT_EQ(box.Ask(nullptr, "An unsaved contour is present.\nProceed?", "any", OdMB_YESNO),
              kAnswerNo);
    // The size is asserted before the index below, because reading element 1 of a shorter vector
    // is undefined.
    ASSERT_EQ(box.Asked().size(), 2u);
    EXPECT_EQ(box.Asked()[1].style, static_cast<unsigned>(OdMB_YESNO));
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_TRUE(box.Failures().empty());
}

TEST(ScriptedMessageBox, UnscriptedQuestionFailsTheTest) {
    // The macro passes only if the block raises exactly one non-fatal failure containing the given
    // text. The inner comparison must therefore hold: an unscripted question still returns Cancel
    // to its caller, besides reporting through the sink.
    EXPECT_NONFATAL_FAILURE(
        {
            FScriptedMessageBox box(GTestFailureSink());
            EXPECT_EQ(box.Ask(nullptr, "Delete everything?", "Question", OdMB_YESNO),
                      kAnswerCancel);
        },
        "unscripted question: \"Question: Delete everything?\"");
    // A question that does not match the next expectation is unscripted too; the expectation
    // stays open.
    std::vector<std::string> complaints;
    {
        // This sink collects the complaints instead of failing the test. The vector is declared
        // outside the block because the box also reports while it is being destroyed.
        FScriptedMessageBox box([&](const std::string& what) { complaints.push_back(what); });
        box.Expect("Save", kAnswerOk, "Run 1");
        // The text matches here but the caption does not; in the next question it is the other way
        // round. Both must fit before an expectation is used up.
        EXPECT_EQ(box.Ask(nullptr, "Save the changes?", "Run 2", OdMB_OKCANCEL), kAnswerCancel);
        EXPECT_EQ(box.Ask(nullptr, "Apply?", "Run 1", OdMB_OKCANCEL), kAnswerCancel);
        EXPECT_EQ(box.Pending(), 1u);
    }
    // Two complaints come from the unscripted questions and the third from the destructor, which
    // finds "Save" still open.
    ASSERT_EQ(complaints.size(), 3u);
    EXPECT_NE(complaints[0].find("while expecting \"Save\""), std::string::npos);
    EXPECT_NE(complaints[2].find("never asked"), std::string::npos);
}

TEST(ScriptedMessageBox, QuestionsNeverAskedAreReported) {
    std::vector<std::string> complaints;
    {
        FScriptedMessageBox box([&](const std::string& what) { complaints.push_back(what); });
        box.Expect("first", kAnswerYes).Expect("second", kAnswerNo);
        // "first" is found inside "the first one", so that expectation is used up and the
        // destructor has only "second" to report.
        box.Ask(nullptr, "the first one", "c", OdMB_YESNO);
    }
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("never asked: \"second\""), std::string::npos);
}

TEST(ConsoleMessageBox, WritesAndAnswersWithoutWaiting) {
    std::ostringstream out;
    FConsoleMessageBox box(out);
    struct Case {
        unsigned int style;
        int answer;
    } cases[] = {
        {OdMB_OK | OdMB_ICONERROR, kAnswerOk},
        {OdMB_OKCANCEL, kAnswerCancel},
        {OdMB_YESNO | OdMB_ICONQUESTION, kAnswerNo},
        {OdMB_YESNOCANCEL, kAnswerCancel},
        {OdMB_RETRYCANCEL, kAnswerCancel},
        {OdMB_ABORTRETRYIGNORE, OdIDIGNORE},
    };
    // The answer follows the button set: Cancel where it is offered, No for yes/no, Ignore for
    // abort/retry/ignore. Icon bits added to the style do not change it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(box.Ask(nullptr, "text", "Caption", c.style), c.answer);
    }
    // "Caption: text" and its newline make 14 characters. Six questions went to the same stream,
    // so only the first one is compared.
    EXPECT_EQ(out.str().substr(0, 14), "Caption: text\n");
    // A fixed answer overrides the choice by style: the yes/no/cancel set gave Cancel in the table
    // above and now gives Yes.
    box.SetFixedAnswer(kAnswerYes);
    EXPECT_EQ(box.Ask(nullptr, "Recalculate?", "Calculate Sound", OdMB_YESNOCANCEL), kAnswerYes);
}

TEST(InstalledMessageBox, ScopedInstallRestoresThePrevious) {
    FMessageBox* before = &CurrentMessageBox();
    {
        FScriptedMessageBox box(GTestFailureSink());
        box.Expect("Hello", kAnswerYes);
        // Declared after the box, so it is destroyed first. The earlier box is installed again
        // before this one goes away, and no installed pointer is left to a dead object.
        FScopedMessageBox scope(box);
        EXPECT_EQ(&CurrentMessageBox(), &box);
        EXPECT_EQ(AskUser(nullptr, "Hello", "Greeting", OdMB_YESNO), kAnswerYes);
    }
    EXPECT_EQ(&CurrentMessageBox(), before);
    // Installing null gives the console box back.
    FMessageBox* previous = SetMessageBox(nullptr);
    // SetMessageBox hands back the box it replaced, which lets a caller restore it later.
    EXPECT_EQ(previous, before);
    EXPECT_NE(dynamic_cast<FConsoleMessageBox*>(&CurrentMessageBox()), nullptr);
}

}  // namespace
