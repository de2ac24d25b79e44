// Documents and views: notifications with an excluded view, queries, the save question when the
// last view of a changed document closes, the File commands and the list-box view.
#include <cstring>
#include <fstream>

#include <QListWidget>
#include <QMdiSubWindow>

#include "uiframe/docview.h"
#include "uiframe/frame.h"
#include "uiframe/services.h"
#include "ui_test_support.h"

using namespace uiframe;
using uiframe_test::TempDir;

namespace {

// Counted from vnCustomBase, which keeps them apart from the framework's own events such as
// vnCommit and vnRevert.
constexpr int vnPing = vnCustomBase + 1;
constexpr int vnWho = vnCustomBase + 2;

// Counts the Commit and Revert calls and then hands them to the base class, so the document
// otherwise acts like a plain TDocument.
class Doc : public TDocument {
public:
    explicit Doc(TDocument* parent = nullptr) : TDocument(parent) {}
    int commits = 0, reverts = 0;
    bool Commit(bool force) override
    {
        // Counted before the base class acts, so an attempt is recorded whatever it returns.
        ++commits;
        return TDocument::Commit(force);
    }
    bool Revert(bool clear) override
    {
        ++reverts;
        return TDocument::Revert(clear);
    }
};

// Records each event it is sent and answers by a fixed rule: vnPing with true, vnWho with the flag
// from the constructor, and all others with false.
class View : public TWindowView {
public:
    View(TDocument& doc, bool answers) : TWindowView(doc), answers_(answers) {}
    bool Notify(int event, intptr_t item) override
    {
        // Stored before the answer is chosen, so refused events are recorded too. The framework's
        // own events also land here, so tests that count events clear the list first.
        events.push_back({event, item});
        if (event == vnWho)
            return answers_;
        return event == vnPing;
    }
    std::vector<std::pair<int, intptr_t>> events;

private:
    bool answers_;
};

// Builds a whole application around an MDI frame, with a document manager and one template for
// "*.txt". The tests make documents and views through that template and answer dialogs through the
// script.
class DocView : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        app_ = std::make_unique<TApplication>("DocView");
        script_ = std::make_unique<uiframe::testing::Script>();
        client_ = new TMDIClient;
        frame_ = new TDecoratedMDIFrame("DocView", {}, *client_);
        app_->SetMainWindow(frame_);
        manager_ = new TDocManager;
        app_->SetDocManager(manager_);
        // The document factory passes the parent on. The view factory gets only the document, so
        // it captures the fixture and reads nextAnswers_ at the moment a view is made.
        tpl_ = new TDocTemplate(
            "Text", "*.txt", "", "txt", 0, [](TDocument* parent) { return new Doc(parent); },
            [this](TDocument& d) { return new View(d, nextAnswers_); });
        manager_->RegisterTemplate(tpl_);
        // Comes last, when the main window, the manager and the template are all in place.
        frame_->Create();
    }
    void TearDown() override
    {
        // Must be read before the script is released. It fails a test in which a dialog or message
        // box came up with no answer queued.
        EXPECT_EQ(script_->UnexpectedRequests(), 0);
        script_.reset();
        // The script goes before the application, and the events still pending after both are run
        // at the end, so they do not reach the next test.
        app_.reset();
        uiframe::testing::Pump();
    }
    // The document comes with its first view, which the tests fetch with GetViewList. That view
    // takes whatever nextAnswers_ holds at the time, false unless addView changed it. The cast
    // holds because the template's factory makes nothing but Doc.
    Doc* newDoc()
    {
        return static_cast<Doc*>(manager_->CreateDoc(tpl_, {}, nullptr, dtNewDoc));
    }
    View* addView(Doc& doc, bool answers)
    {
        // Has to be set before CreateView, because the factory reads it during that call. The
        // value stays in force for views made later.
        nextAnswers_ = answers;
        return static_cast<View*>(tpl_->CreateView(doc));
    }

    std::unique_ptr<TApplication> app_;
    std::unique_ptr<uiframe::testing::Script> script_;
    TMDIClient* client_;
    TDecoratedMDIFrame* frame_;
    TDocManager* manager_;
    TDocTemplate* tpl_;
    bool nextAnswers_ = false;
};

} // namespace

// The return value tells whether a view handled the event. Excluding the first view still gives
// true, because the second answers vnPing. After the second call, which excludes nobody, the first
// view has one event and the second has two.
TEST_F(DocView, NotifyViewsReachesEveryViewButTheExcludedOne)
{
    Doc* doc = newDoc();
    View* first = static_cast<View*>(doc->GetViewList());
    View* second = addView(*doc, false);
    // Removes the events the views were sent while they were being set up, since the counts below
    // are exact.
    first->events.clear();
    second->events.clear();
    EXPECT_TRUE(doc->NotifyViews(vnPing, 42, first));
    EXPECT_TRUE(first->events.empty());
    ASSERT_EQ(second->events.size(), 1u);
    EXPECT_EQ(second->events[0], std::make_pair(vnPing, intptr_t{42}));
    EXPECT_TRUE(doc->NotifyViews(vnPing, 7));
    EXPECT_EQ(first->events.size(), 1u);
    EXPECT_EQ(second->events.size(), 2u);
    EXPECT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(first->GetViewName(), std::string("Window View"));
    // Two views: their frames are numbered.
    doc->SetTitle("Run 1");
    EXPECT_EQ(first->GetParent()->GetCaption(), "Run 1:1");
    EXPECT_EQ(second->GetParent()->GetCaption(), "Run 1:2");
}

// Views are asked in the order they were added, and the search ends at the first true. The silent
// view gets the event and declines, the next one answers, and the third is not asked.
TEST_F(DocView, QueryViewsStopsAtTheFirstViewThatAnswers)
{
    Doc* doc = newDoc();
    View* silent = static_cast<View*>(doc->GetViewList());
    View* answering = addView(*doc, true);
    View* behind = addView(*doc, true);
    silent->events.clear();
    answering->events.clear();
    behind->events.clear();
    EXPECT_EQ(doc->QueryViews(vnWho), answering);
    EXPECT_EQ(silent->events.size(), 1u);
    EXPECT_EQ(answering->events.size(), 1u);
    EXPECT_TRUE(behind->events.empty()) << "asked after the answer";
    // Leaving out the view that answered before moves the search on to the next one willing to
    // answer.
    EXPECT_EQ(doc->QueryViews(vnWho, 0, answering), behind);
    // View answers false to events it does not know, so all three decline and the result is null.
    EXPECT_EQ(doc->QueryViews(vnCustomBase + 50), nullptr);
}

// Each row closes one of two views, which must ask nothing, and then the last one, which must ask.
// Yes and No let the document close, and Cancel keeps it open and changed.
TEST_F(DocView, ClosingTheLastViewOfAChangedDocumentAsksTheSaveQuestion)
{
    struct Case {
        int answer;
        bool closes;
        int commits, reverts;
    } cases[] = {{IDYES, true, 1, 0}, {IDNO, true, 0, 1}, {IDCANCEL, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Doc* doc = newDoc();
        View* view = static_cast<View*>(doc->GetViewList());
        View* other = addView(*doc, false);
        doc->SetDirty();
        // Closing a child window leaves work in the event queue, so the queue is run before the
        // state is examined, here and after each close.
        uiframe::testing::Pump();
        // Not the last view: no question.
        auto* otherChild = dynamic_cast<TMDIChild*>(other->GetParent());
        ASSERT_NE(otherChild, nullptr);
        otherChild->CloseWindow();
        uiframe::testing::Pump();
        EXPECT_EQ(script_->MessageBoxes().size(), 0u);
        ASSERT_EQ(doc->Views().size(), 1u);

        script_->AnswerMessageBoxes({c.answer});
        auto* child = dynamic_cast<TMDIChild*>(view->GetParent());
        ASSERT_NE(child, nullptr);
        // Taken just before the close, so the differences below count only what the question
        // caused.
        int commits = doc->commits, reverts = doc->reverts;
        child->CloseWindow();
        uiframe::testing::Pump();
        ASSERT_EQ(script_->MessageBoxes().size(), 1u);
        EXPECT_EQ(script_->MessageBoxes()[0].text, "Save changes to Untitled?");
        // The low four bits hold the set of buttons. The mask drops the icon and other flags that
        // may be combined with them.
        EXPECT_EQ(script_->MessageBoxes()[0].type & 0x0F, MB_YESNOCANCEL);
        // Looks for the pointer without following it, since a closed document may no longer exist.
        // The counters are read only while the document is still listed.
        bool stillOpen = std::find(manager_->Documents().begin(), manager_->Documents().end(), doc) !=
                         manager_->Documents().end();
        EXPECT_EQ(stillOpen, !c.closes);
        if (stillOpen) {
            EXPECT_EQ(doc->commits - commits, c.commits);
            EXPECT_EQ(doc->reverts - reverts, c.reverts);
            EXPECT_TRUE(doc->IsDirty());
            // With the flag cleared the document can be closed without a second question, for
            // which no answer is queued.
            doc->SetDirty(false);
            manager_->CloseDoc(*doc);
        }
        // The script hands out its log as const. It is emptied here because the next row again
        // expects no boxes at first and exactly one later.
        const_cast<std::vector<TMessageBoxRequest>&>(script_->MessageBoxes()).clear();
    }
}

// The argument of Commit or Revert travels to the views as the item of the event, so true arrives
// as 1.
TEST_F(DocView, CommitAndRevertReachTheViewsAndClearTheDirtyFlag)
{
    Doc* doc = newDoc();
    View* view = static_cast<View*>(doc->GetViewList());
    doc->SetDirty();
    view->events.clear();
    EXPECT_TRUE(doc->Commit(true));
    // Stops the test here if nothing arrived, because back() must not be called on an empty
    // vector.
    ASSERT_FALSE(view->events.empty());
    EXPECT_EQ(view->events.back(), std::make_pair(vnCommit, intptr_t{1}));
    EXPECT_FALSE(doc->IsDirty());
    doc->SetDirty();
    EXPECT_TRUE(doc->Revert(true));
    EXPECT_EQ(view->events.back(), std::make_pair(vnRevert, intptr_t{1}));
    EXPECT_FALSE(doc->IsDirty());
}

// The dirty flag goes up from child to parent, and Commit goes down from parent to child.
// Committing the parent alone is therefore enough to leave the child unchanged.
TEST_F(DocView, ChildDocumentsMakeTheirParentDirtyAndGoWithIt)
{
    Doc* doc = newDoc();
    TDocument* child = manager_->CreateDoc(tpl_, {}, doc, dtNewDoc);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetParentDoc(), doc);
    EXPECT_EQ(doc->ChildDocs().size(), 1u);
    EXPECT_FALSE(doc->IsDirty());
    child->SetDirty();
    EXPECT_TRUE(doc->IsDirty());
    doc->Commit(false);
    EXPECT_FALSE(child->IsDirty());
}

// Follows one document through Open, Save As and Close by way of posted commands. Each dialog
// answer is queued before its command, since the dialog comes up while the command is handled.
TEST_F(DocView, FileCommandsOpenSaveAsAndCloseThroughTheDialogs)
{
    TempDir dir;
    std::string existing = (dir.path() / "notes.txt").string();
    { std::ofstream(existing) << "x"; }
    // File Open with a file chosen; the template is found by the file's extension.
    script_->AnswerFileDialogs({{IDOK, existing}});
    EXPECT_TRUE(app_->PostCommand(CM_FILEOPEN));
    uiframe::testing::Pump();
    ASSERT_EQ(manager_->Documents().size(), 1u);
    TDocument* doc = manager_->Documents()[0];
    EXPECT_EQ(doc->GetDocPath(), existing);
    EXPECT_EQ(doc->GetTitle(), "notes.txt");
    EXPECT_EQ(manager_->GetCurrentDoc(), doc);
    auto* child = client_->GetActiveMDIChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->SubWindow()->windowTitle().toStdString(), "notes.txt");

    // Save is disabled while nothing changed.
    TCommandEnabler save(CM_FILESAVE);
    // RouteEnable tells whether somebody handled the request, and IsEnabled tells what the
    // decision was. Save has a handler here but is turned off.
    EXPECT_TRUE(app_->RouteEnable(save));
    EXPECT_FALSE(save.IsEnabled());
    EXPECT_FALSE(app_->PostCommand(CM_FILESAVE));

    // Save As: a name without extension gets the default one.
    doc->SetDirty();
    // The path "copy" has no extension, so the "txt" of the template is added and the document
    // ends up as "copy.txt".
    script_->AnswerFileDialogs({{IDOK, (dir.path() / "copy").string()}});
    EXPECT_TRUE(app_->PostCommand(CM_FILESAVEAS));
    EXPECT_EQ(doc->GetDocPath(), (dir.path() / "copy.txt").string());
    EXPECT_FALSE(doc->IsDirty());

    // A file that does not exist is refused by Open (reported), and nothing opens.
    script_->AnswerFileDialogs({{IDOK, (dir.path() / "missing.txt").string()}});
    script_->AnswerMessageBoxes({IDOK});
    app_->PostCommand(CM_FILEOPEN);
    EXPECT_EQ(manager_->Documents().size(), 1u);
    EXPECT_NE(script_->MessageBoxes().back().text.find("File not found"), std::string::npos);

    // Save As cleared the dirty flag, so the close asks nothing and needs no queued answer.
    EXPECT_TRUE(app_->PostCommand(CM_FILECLOSE));
    uiframe::testing::Pump();
    EXPECT_TRUE(manager_->Documents().empty());
    // With no document left there is nothing to close, and the command is disabled again.
    TCommandEnabler close(CM_FILECLOSE);
    app_->RouteEnable(close);
    EXPECT_FALSE(close.IsEnabled());
}

// Patterns are separated by ';', ignore case and are held against the file name alone, so
// "/dir.run/file.txt" does not match. '?' stands for exactly one character: "y.rv2" fits "*.RV?"
// and "y.rv22" does not.
TEST_F(DocView, TemplatesMatchFilesByTheirPatterns)
{
    // Both factories are null because this template only compares names and makes no document.
    TDocTemplate runs("Runs", "*.run;*.RV?", "", "run", 0, nullptr, nullptr);
    struct Case {
        const char* path;
        bool mine;
    } cases[] = {{"/a/b/x.run", true}, {"X.RUN", true}, {"y.rv2", true}, {"y.rv22", false}, {"run", false},
                 {"/dir.run/file.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(runs.IsMyKindOfDoc(c.path), c.mine);
    }
    EXPECT_EQ(manager_->MatchTemplate("a.txt"), tpl_);
    EXPECT_EQ(manager_->MatchTemplate("a.doc"), nullptr);
}

TEST_F(DocView, ListViewAddsAtTheEndAndWidensItsExtent)
{
    Doc* doc = newDoc();
    auto* list = new TListView(*doc);
    // The view is made by hand and not by the template's factory, so this call has to give it its
    // window before strings are added.
    tpl_->InitView(list);
    ASSERT_TRUE(list->IsWindow());
    EXPECT_EQ(list->InsertString("first"), 0);
    EXPECT_EQ(list->InsertString("second line"), 1);
    int narrow = list->GetExtent();
    EXPECT_GT(narrow, 0);
    list->InsertString(std::string(200, 'w'));
    EXPECT_GT(list->GetExtent(), narrow);
    // A value below the present extent has no effect, so the width needed by the longest line is
    // kept.
    list->SetExtent(10);
    EXPECT_GT(list->GetExtent(), 10) << "the extent never shrinks";
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetString(1), "second line");
    EXPECT_EQ(&list->GetDocument(), doc);
}

// A manager has no window of its own, yet its timer must reach EvTimer. The local class only
// records the ids that arrive.
TEST_F(DocView, WindowLessTimerReachesTheDocumentManager)
{
    struct Manager : TDocManager {
        std::vector<unsigned> ticks;
        void EvTimer(unsigned id) override { ticks.push_back(id); }
    };
    auto* m = new Manager;
    app_->SetDocManager(m);
    // The fixture's pointer has to follow the change of manager, or it would still name the one
    // that was replaced.
    manager_ = m;
    m->SetTimer(7, 2000);
    uiframe::testing::AdvanceTimers(1999);
    EXPECT_TRUE(m->ticks.empty());
    // The clock stands at 1999 + 4001 = 6000 ms, so a period of 2000 has run out at 2000, 4000 and
    // 6000 and gives three ticks.
    uiframe::testing::AdvanceTimers(4001);
    EXPECT_EQ(m->ticks, (std::vector<unsigned>{7, 7, 7}));
    EXPECT_TRUE(m->KillTimer(7));
    uiframe::testing::AdvanceTimers(10000);
    EXPECT_EQ(m->ticks.size(), 3u);
}

TEST_F(DocView, FileNewWithSeveralKindsAsksWhichOne)
{
    manager_->RegisterTemplate(new TDocTemplate(
        "Notes", "*.note", "", "note", 0, [](TDocument* parent) { return new Doc(parent); },
        [](TDocument& d) { return new TListView(d); }));
    manager_->RegisterTemplate(new TDocTemplate(
        "Hidden", "*.h", "", "h", dtHidden, [](TDocument* parent) { return new Doc(parent); },
        [](TDocument& d) { return new TListView(d); }));
    // Answers for two File New commands. Index 1 counts from zero, so it picks "Notes" after the
    // fixture's "Text", and -1 cancels the second question.
    script_->AnswerChoices({1, -1});
    EXPECT_TRUE(app_->PostCommand(CM_FILENEW));
    ASSERT_EQ(manager_->Documents().size(), 1u);
    EXPECT_EQ(manager_->Documents()[0]->GetTemplate()->GetDescription(), "Notes");
    // Shows that the view came from the factory of the chosen template, since the fixture's own
    // template makes a View.
    EXPECT_NE(dynamic_cast<TListView*>(manager_->Documents()[0]->GetViewList()), nullptr);
    app_->PostCommand(CM_FILENEW); // cancelled
    EXPECT_EQ(manager_->Documents().size(), 1u);
}

// Property numbers start above 0, which lets FindProperty return 0 for an unknown name. A number
// past the last property has the name null.
TEST_F(DocView, PropertiesOfAPlainViewAreItsClassAndNameAsText)
{
    Doc* doc = newDoc();
    View* view = addView(*doc, false);
    EXPECT_EQ(view->PropertyCount(), 2);
    EXPECT_EQ(view->FindProperty("View Name"), kViewNameProperty);
    EXPECT_EQ(view->FindProperty("View Class"), kViewClassProperty);
    EXPECT_EQ(view->FindProperty("Icon ID"), 0);
    EXPECT_EQ(view->PropertyFlags(kViewNameProperty), pfGetText | pfConstant);
    EXPECT_EQ(view->PropertyName(3), nullptr);
    char name[8];
    std::memset(name, '#', sizeof name);
    // The size counts characters without the terminator. Six characters and a zero fill name[0] to
    // name[6], so the array needs seven bytes and the eighth must keep its '#'.
    EXPECT_EQ(view->GetProperty(kViewNameProperty, name, 6), 11) << "the full length of \"Window View\"";
    EXPECT_STREQ(name, "Window");
    EXPECT_EQ(name[7], '#');
    EXPECT_EQ(view->GetProperty(kViewNameProperty, name, 0), 0) << "not as data";
    // The property carries pfConstant, so setting it is refused.
    EXPECT_FALSE(view->SetProperty(kViewNameProperty, "x"));
}

// Text ends at the first zero byte, or at the given size if there is none. The first two rows pass
// a length to std::string, which would otherwise stop at the zero itself.
TEST(Clipboard, TextFormatTakesTheBytesUpToTheFirstZero)
{
    TestApplication();
    struct Case {
        const char* what;
        std::string bytes;
        unsigned format;
        bool stored;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF lines", std::string("a\r\nbc\r\n\0", 8), CF_TEXT, true, "a\r\nbc\r\n"},
        {"stops at the zero", std::string("ab\0cd", 5), CF_TEXT, true, "ab"},
        {"without a zero: the size", "xyz", CF_TEXT, true, "xyz"},
        {"UTF-8", "\xC3\xA9t\xC3\xA9", CF_TEXT, true, "\xC3\xA9t\xC3\xA9"},
        {"another format", "bitmap", 2, false, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known text there first, so the row with another format can show that a refused
        // call leaves the contents alone.
        TClipboard::SetText("before");
        TClipboard clipboard(nullptr);
        ASSERT_TRUE(clipboard.IsOpen());
        EXPECT_EQ(clipboard.SetClipboardData(c.format, c.bytes.data(), c.bytes.size()), c.stored);
        EXPECT_EQ(TClipboard::GetText(), c.text);
    }
    TClipboard clipboard(nullptr);
    // Null data is refused even with a size given, so the size is not taken as proof that there
    // are bytes to read.
    EXPECT_FALSE(clipboard.SetClipboardData(CF_TEXT, nullptr, 4));
    EXPECT_TRUE(clipboard.EmptyClipboard());
    EXPECT_FALSE(TClipboard::HasText());
}
