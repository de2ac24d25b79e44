// The application's message loop, nested modal loops, pumping, dropped files and message boxes.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "uiframe/commdlg.h"
#include "uiframe/frame.h"
#include "ui_test_support.h"

using namespace uiframe;

namespace {

// Checks TApplication against running Qt event loops. Run and BeginModal block their caller, so
// the steps of those tests are queued as timers beforehand and act from inside the loop. LoopApp
// counts how often it is set up and asked to close, can refuse, and keeps the dropped paths, which
// the tests compare after the loop or event has ended.
class LoopApp : public TApplication {
public:
    LoopApp() : TApplication("Loop") {}
    void InitMainWindow() override
    {
        ++inits;
        SetMainWindow(new TFrameWindow(nullptr, "Main"));
    }
    bool CanClose() override
    {
        ++asked;
        return allowClose;
    }
    void EvDropFiles(const std::vector<std::string>& paths) override { dropped = paths; }
    int inits = 0, asked = 0;
    bool allowClose = true;
    std::vector<std::string> dropped;
};

} // namespace

TEST(Application, RunLoopsUntilTheMainWindowClosesAndAsksCanClose)
{
    TestApplication();
    LoopApp app;
    app.allowClose = false;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (ticks == 1) {
            EXPECT_TRUE(app.GetMainWindow()->IsWindow());
            // The close event goes to the window's filter, which leaves the decision to the
            // program, so the window must still stand at the next tick.
            app.GetMainWindow()->GetWidget()->close(); // refused
        } else if (ticks == 2) {
            EXPECT_TRUE(app.GetMainWindow()->IsWindow()) << "CanClose said no";
            app.allowClose = true;
            app.GetMainWindow()->GetWidget()->close();
        }
    });
    timer.start(1);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.inits, 1);
    // One question for each close: the refused one and the granted one.
    EXPECT_EQ(app.asked, 2);
    EXPECT_FALSE(app.GetMainWindow()->IsWindow());
}

TEST(Application, NestedModalLoopsEndInnerFirstWithTheirCodes)
{
    TestApplication();
    TApplication app("Modal");
    std::vector<std::string> order;
    // Fires once the outer loop is running, hence depth 1. It queues the next step and then blocks
    // in BeginModal itself, so that step runs at depth 2.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(app.ModalDepth(), 1);
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(app.ModalDepth(), 2);
            app.EndModal(IDNO);
        });
        int inner = app.BeginModal(nullptr);
        order.push_back("inner " + std::to_string(inner));
        // Reached only after the inner loop has returned, so this ends the outer one.
        app.EndModal(IDYES);
    });
    int outer = app.BeginModal(nullptr);
    order.push_back("outer " + std::to_string(outer));
    // IDNO is 7 and IDYES is 6, each returned by the loop that was innermost when it was given.
    EXPECT_EQ(order, (std::vector<std::string>{"inner 7", "outer 6"}));
    EXPECT_EQ(app.ModalDepth(), 0);
    app.EndModal(1); // nothing to end: ignored
}

TEST(Application, PumpWaitingMessagesHandlesWhatIsQueued)
{
    TestApplication();
    TApplication app("Pump");
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    // A queued call and a zero timer reach the event loop by different routes; a single pump has
    // to serve both.
    QMetaObject::invokeMethod(qApp, [&] { ++ran; }, Qt::QueuedConnection);
    app.PumpWaitingMessages();
    EXPECT_EQ(ran, 2);
}

TEST(Application, FilesDroppedOnTheMainFrameReachTheApplication)
{
    TestApplication();
    LoopApp app;
    auto* client = new TMDIClient;
    auto* frame = new TDecoratedMDIFrame("Drop", {}, *client);
    app.SetMainWindow(frame);
    frame->Create();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.run"), QUrl::fromLocalFile("/tmp/b.txt"), QUrl("http://example.org/x")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(frame->GetWidget()->acceptDrops());
    // The toolkit hands a drop only to the target of a drag it runs itself; the test gives the
    // drop to the frame's event filter as the toolkit would.
    QObject* events = frame->GetWidget()->findChild<QObject*>("uiframe.events", Qt::FindDirectChildrenOnly);
    ASSERT_NE(events, nullptr);
    // True means the filter took the drop. The frame has no parent here, so the paths go on to the
    // application.
    EXPECT_TRUE(events->eventFilter(frame->GetWidget(), &drop));
    EXPECT_EQ(app.dropped, (std::vector<std::string>{"/tmp/a.run", "/tmp/b.txt"})) << "local files only";
}

TEST(Application, MessageBoxesGoToTheAnswererWithTheModuleNameAsDefaultCaption)
{
    TestApplication();
    TApplication app("RKV");
    std::vector<TMessageBoxRequest> seen;
    SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
        seen.push_back(r);
        return IDNO;
    });
    EXPECT_EQ(MessageBox(nullptr, "Delete?", "", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    // The answer comes back unchanged, even IDNO for a box that offers only OK.
    EXPECT_EQ(MessageBox(nullptr, "Text", "Own caption", MB_OK), IDNO);
    // The answerer refers to the local list, so it is taken out before that list goes away.
    SetMessageBoxAnswerer(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "RKV");
    EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(seen[1].caption, "Own caption");
}
