// rkv's window on real runs: its command line; Calculate on the demonstration run opened in the
// application (results of all five receivers read back); the calculation greyed for a run
// without roadways; the batch's refusal while a run is open; the traffic tables by the run's
// descriptor; and rkv --screenshot under Xvfb, its picture probed for the menu, tool and status
// bars.
#include "demorun.h"
#include "runkernel.h"
#include "windowcommand.h"

#include <ui/commands.h>
#include <ui/planview.h>
#include <ui/gvsdoc.h>
#include <ui/newprapp.h>

#include <appsvc/settings.h>
#include <nobject/dictclasses.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <uiframe/testing.h>

#include <QColor>
#include <cmath>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace uiframe;
using namespace rkvcmd;
namespace uit = uiframe::testing;

// The system's font configuration keeps what it parsed at start-up past the end of the process
// when the main window's fonts are first looked up; that is none of this program's memory.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

TEST(WindowCommandLine, RunsSettingsAndScreenshot) {
    struct Case {
        std::vector<const char*> argv;
        bool calc;
        bool ok;
        std::vector<std::string> runs;
        std::string screenshot;
    };
    const Case cases[] = {
        {{}, false, true, {}, ""},
        {{"r1", "r2"}, false, true, {"r1", "r2"}, ""},
        {{"-isettings.ini", "r1", "-Iother", "-x"}, false, true, {"r1"}, ""},
        {{"--screenshot", "shot.png", "r1"}, false, true, {"r1"}, "shot.png"},
        {{"r1", "--screenshot"}, false, false, {}, ""},
        {{"--calc", "r1"}, true, true, {}, ""},
        {{"--active", "--calc", "r1"}, true, true, {}, ""},
        {{"--quiet"}, true, true, {}, ""},
        {{"--screenshot", "--calc.png"}, false, true, {}, "--calc.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
        const int argc = static_cast<int>(c.argv.size());
        EXPECT_EQ(IsCalcCommandLine(argc, c.argv.data()), c.calc);
        if (c.calc) continue;
        FWindowCommand command;
        std::string error;
        EXPECT_EQ(ParseWindowCommand(argc, c.argv.data(), command, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(command.runs, c.runs);
        EXPECT_EQ(command.screenshot, c.screenshot);
    }
}

// The application on runs written in a temporary directory; its data directory there too.
class WindowOnRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        uit::EnsureQt();
        dir = std::filesystem::temp_directory_path() /
              ("rkvwindow-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        run = dir / "demo";
        std::filesystem::create_directories(run);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // The kernel's data directory is the program's: the plan view draws names with its font.
        std::ofstream(dir / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\nInitialWinSize=NORMAL\nTGLINK="
                                        << std::filesystem::path(RKV_PROGRAM).parent_path().string() << "\n";
        SetIniFileName((dir / "rkv2.ini").c_str());
        FCommandTable::Program().Clear();
    }
    void TearDown() override {
        app.reset();
        FCommandTable::Program().Clear();
        SetIniFileName("rkv2.ini");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Opens the application with the run open in it.
    FGVSDocument* OpenApplication() {
        app = std::make_unique<newproApp>();
        app->InitApplication();
        app->InitInstance();
        // As dropped: a run's directory (no extension; a trailing separator does not matter).
        app->AddFiles({run.string() + "/"});
        uit::Pump();
        return app->CurrentRun();
    }

    bool Enabled(uint32_t id) {
        TCommandEnabler ce(id);
        return !app->RouteEnable(ce) || ce.IsEnabled();
    }

    struct Stored {
        std::string name;
        bool results = false;
        int32_t invalid = -1;
        float noBarrier = 0.0f;
    };
    // Reopens the run in the kernel alone (as rkv --calc does) and reads each receiver's results.
    std::vector<Stored> ReadResults() {
        std::vector<Stored> stored;
        FRunKernel kernel(run);
        EXPECT_TRUE(kernel.Started());
        OdBase* base = nullptr;
        if (kernel.OpenRun(base) <= 0) return stored;
        {
            FReceiverAllSet receivers(base);
            for (int r = receivers.Seek(0, OdSTART); r == 0; r = receivers.Seek(1, OdCURRENT)) {
                FReceiver* receiver = nullptr;
                if (receivers.Get(receiver, 0, OdCURRENT) != 0 || receiver == nullptr) break;
                Stored entry;
                entry.name = receiver->theName.StrGet();
                OdObject* object = nullptr;
                if (receiver->theResults.IsValid() && receiver->theResults.Get(object) == 0) {
                    if (auto* results = dynamic_cast<FReceiverResults*>(object)) {
                        entry.results = true;
                        entry.invalid = results->theInvalid;
                        entry.noBarrier = results->theNoBarrierEnergy;
                    }
                    object->Forget();
                }
                stored.push_back(entry);
                receivers.Unget(receiver);
            }
        }
        kernel.Root()->UngetBase(base);
        return stored;
    }

    uit::Script script;
    std::filesystem::path dir;
    std::filesystem::path run;
    std::unique_ptr<newproApp> app;
};

TEST_F(WindowOnRunTest, CalculateAllReceiversStoresResultsOfAllFive) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    FGVSDocument* document = OpenApplication();
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(Enabled(CM_CALCULATEALL));
    EXPECT_TRUE(Enabled(CM_CALCULATEACTIVE));
    EXPECT_TRUE(Enabled(CM_HELPTOOLBUTTON));
    FCommandTable::Program().Register(CM_SOUNDLEVELS, {[](FGVSDocument*) {}, nullptr});
    // No results yet: the result tables wait.
    EXPECT_FALSE(Enabled(CM_SOUNDLEVELS));

    ASSERT_TRUE(uit::ChooseMenu(*app->Frame(), CM_CALCULATEALL));
    uit::Pump();
    EXPECT_TRUE(Enabled(CM_SOUNDLEVELS));
    app.reset();

    const std::vector<Stored> stored = ReadResults();
    ASSERT_EQ(stored.size(), 5u);
    for (const Stored& entry : stored) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(entry.results);
        EXPECT_EQ(entry.invalid, 0);
        EXPECT_GT(entry.noBarrier, 0.0f);
    }
}

TEST_F(WindowOnRunTest, RunWithoutRoadwaysGreysBothCalculations) {
    ASSERT_EQ(WriteDemoRun(run.string(), false), 0);
    ASSERT_NE(OpenApplication(), nullptr);
    EXPECT_TRUE(Enabled(CM_HELPTOOLBUTTON));
    EXPECT_FALSE(Enabled(CM_CALCULATEALL));
    EXPECT_FALSE(Enabled(CM_CALCULATEACTIVE));
    // A command that still arrives does nothing.
    EXPECT_FALSE(app->PostCommand(CM_CALCULATEALL));
}

TEST_F(WindowOnRunTest, MultipleRunsRefusesWhileARunIsOpen) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    ASSERT_NE(OpenApplication(), nullptr);
    int batches = 0;
    FCommandTable::Program().Register(CM_MULTIPLERUNS, {[&](FGVSDocument*) { ++batches; }, nullptr});
    script.AnswerMessageBoxes({IDOK});
    ASSERT_TRUE(uit::ChooseMenu(*app->Frame(), CM_MULTIPLERUNS));
    ASSERT_EQ(script.MessageBoxes().size(), 1u);
    EXPECT_EQ(script.MessageBoxes()[0].text,
              "You must close all open runs before starting a batch calculation.");
    EXPECT_EQ(script.MessageBoxes()[0].caption, "Batch Calculation Error");
    EXPECT_EQ(script.MessageBoxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(batches, 0);
    EXPECT_NE(app->CurrentRun(), nullptr);
}

TEST_F(WindowOnRunTest, TrafficCommandsOpenTheTableOfTheRunsDescriptor) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    FGVSDocument* document = OpenApplication();
    ASSERT_NE(document, nullptr);
    std::vector<std::string> opened;
    for (int32_t descriptor = 0; descriptor < 4; ++descriptor)
        for (bool user : {false, true}) {
            const std::string title = TrafficTableTitle(descriptor, user);
            FCommandTable::Program().RegisterTable(title, {[&opened, title](FGVSDocument*) { opened.push_back(title); }, nullptr});
        }
    // The preferences stay held by the test, so the run reads the descriptor set here.
    FPreferences* preferences = document->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    for (int32_t descriptor : {2, 0, 3, 1, 7}) {
        SCOPED_TRACE(descriptor);
        preferences->theTrafficEntryType = descriptor;
        opened.clear();
        EXPECT_TRUE(uit::ChooseMenu(*app->Frame(), CM_TRAFFICTABLE));
        EXPECT_TRUE(uit::ChooseMenu(*app->Frame(), CM_USERTRAFFICTABLE));
        if (descriptor > 3) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        EXPECT_EQ(opened, (std::vector<std::string>{TrafficTableTitle(descriptor, false),
                                                     TrafficTableTitle(descriptor, true)}));
    }
    preferences->Forget();
}

// ---- the program under Xvfb ----

// An X server of its own for one test: the first free display number from 90 on.
class XServer {
public:
    XServer() {
        for (int number = 90; number < 190; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (std::filesystem::exists(lock)) continue;
            const std::string name = ":" + std::to_string(number);
            std::vector<std::string> words{"Xvfb", name, "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t child = 0;
            const int spawned = posix_spawnp(&child, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) return;
            // Ready once its socket exists; gone when the number was taken after all.
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(child, &status, WNOHANG) == child) {
                    child = 0;
                    break;
                }
                if (std::filesystem::exists(socket)) {
                    pid = child;
                    display = name;
                    return;
                }
                std::this_thread::yield();
            }
            if (child != 0) {
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
            }
        }
    }
    ~XServer() {
        if (pid != 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string display;

private:
    pid_t pid = 0;
};

// Share of the pixels of a band of rows that differ clearly from the band's most common colour
// (text, pictures, borders).
double Detail(const QImage& image, int top, int bottom) {
    std::map<QRgb, int> counts;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb common = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            common = colour;
        }
    int differing = 0;
    const QColor base(common);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) +
                    std::abs(c.blue() - base.blue()) > 120)
                ++differing;
        }
    return static_cast<double>(differing) / ((bottom - top) * image.width());
}

// The Plan View of the demonstration run draws the roadway, the red wall with its barbs and the five
// receiver squares where the window maps them; turned by 15 degrees, the receivers move as the turn
// says (counter-clockwise on the screen about the view centre).
TEST_F(WindowOnRunTest, PlanViewDrawsTheDemoRunAndTurnsIt) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    FGVSDocument* doc = OpenApplication();
    ASSERT_NE(doc, nullptr);
    FPlanView* view = nullptr;
    for (TView* v : doc->Views())
        if (auto* plan = dynamic_cast<FPlanView*>(v)) view = plan;
    ASSERT_NE(view, nullptr);
    view->Invalidate(true);
    uit::Pump();
    const QImage picture = GrabWindow(*view).convertToFormat(QImage::Format_RGB32);
    picture.save(QString::fromStdString((std::filesystem::path(RKV_TEST_OUTPUT) / "rkv_plan_view.png").string()));
    ASSERT_TRUE(view->IsBound());
    ASSERT_GT(picture.width(), 200);
    auto device = [view](float x, float y, float z) {
        const double world[3] = {x, y, z};
        int32_t dx = -1, dy = -1;
        view->WorldPointToDevice(world, dx, dy);
        return std::pair<int, int>(dx, dy);
    };
    auto near = [](const QImage& image, std::pair<int, int> at, QRgb colour, int r) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const QPoint p(at.first + dx, at.second + dy);
                if (image.rect().contains(p) && image.pixel(p) == colour) return true;
            }
        return false;
    };
    const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0);
    for (float x : {100.0f, 500.0f, 900.0f}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(picture, device(x, 0, 0), black, 1)) << "roadway";
        EXPECT_TRUE(near(picture, device(x, 50, 0), red, 1)) << "wall";
    }
    // The wall's barbs at its end point (1100, 50): red left of it, above and below the wall.
    const auto end = device(1100, 50, 0);
    EXPECT_TRUE(near(picture, {end.first - 2, end.second - 1}, red, 1) ||
                near(picture, {end.first - 2, end.second + 1}, red, 1));
    const float receiverY[] = {100, 200, 300, 400, -100};
    std::vector<std::pair<int, int>> before;
    for (float y : receiverY) {
        SCOPED_TRACE(y);
        before.push_back(device(500, y, 4.92f));
        EXPECT_TRUE(near(picture, before.back(), black, 1)) << "receiver square";
    }
    const float cx = 0.5f * (view->ExtentsMinimum().GetX() + view->ExtentsMaximum().GetX());
    const float cy = 0.5f * (view->ExtentsMinimum().GetY() + view->ExtentsMaximum().GetY());
    const auto centre = device(cx, cy, 0);
    view->RotatePlus15();
    uit::Pump();
    const QImage turned = GrabWindow(*view).convertToFormat(QImage::Format_RGB32);
    turned.save(QString::fromStdString((std::filesystem::path(RKV_TEST_OUTPUT) / "rkv_plan_view_rotated.png").string()));
    const double a = 15.0 * M_PI / 180.0;
    for (const auto& p : before) {
        const double dx = p.first - centre.first, dy = p.second - centre.second;
        const std::pair<int, int> expected{
            static_cast<int>(std::lround(centre.first + dx * std::cos(a) + dy * std::sin(a))),
            static_cast<int>(std::lround(centre.second - dx * std::sin(a) + dy * std::cos(a)))};
        SCOPED_TRACE(std::to_string(expected.first) + "," + std::to_string(expected.second));
        EXPECT_TRUE(near(turned, expected, black, 2));
    }
}

TEST_F(WindowOnRunTest, ScreenshotOfTheDemoRunShowsMenuToolAndStatusBars) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    XServer server;
    if (server.display.empty()) GTEST_SKIP() << "no Xvfb";
    const std::filesystem::path shot = dir / "shot.png";
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0)
            continue;
        environment.push_back(entry);
    }
    // The desktop libraries the window uses on X (its bus and font configuration) keep memory to the
    // end of the process: none of the program's.
    const std::filesystem::path suppressions = dir / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libxcb\nleak:libX11\n";
    environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    environment.push_back("DISPLAY=" + server.display);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{RKV_PROGRAM, "-i" + (dir / "rkv2.ini").string(), "--screenshot",
                                   shot.string(), run.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir / "err.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, RKV_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The program ends by itself once the picture is saved; a bound keeps a hang from stalling
    // the suite.
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "rkv --screenshot did not end";
    }
    std::ifstream errors(err);
    const std::string errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << errorText;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errorText;

    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    image.save(QString::fromStdString((std::filesystem::path(RKV_TEST_OUTPUT) / "rkv_screenshot.png").string()));
    ASSERT_GT(image.height(), 300);
    ASSERT_GT(image.width(), 500);
    // Menu bar: the first rows carry the menu's texts; tool bar: the buttons below it; status bar:
    // the hint and the panes at the bottom.
    EXPECT_GT(Detail(image, 2, 20), 0.02);
    EXPECT_GT(Detail(image, 26, 56), 0.02);
    EXPECT_GT(Detail(image, image.height() - 22, image.height() - 2), 0.005);
    // Between them the MDI client's light grey holds most of a band in the middle.
    int grey = 0, total = 0;
    for (int y = image.height() / 2; y < image.height() / 2 + 10; ++y)
        for (int x = 0; x < image.width(); ++x, ++total)
            if (image.pixel(x, y) == qRgb(192, 192, 192)) ++grey;
    EXPECT_GT(grey, 0) << "the MDI client's background";
    // The run's Plan View draws the red wall: a long run of red pixels on one row.
    int longestRed = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = image.pixel(x, y) == qRgb(255, 0, 0) ? run + 1 : 0;
            longestRed = std::max(longestRed, run);
        }
    }
    EXPECT_GT(longestRed, 100) << "the wall in the plan view";

    // The plan view's client area: on a row well inside it, the first and the last 20 white
    // pixels in a row (the child's frame has a white edge of its own); its top and bottom the
    // longest white run down the column inside its left edge.
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), red = qRgb(255, 0, 0);
    auto whiteRun = [&image, white](int x0, int y) {
        for (int x = x0; x < x0 + 20; ++x)
            if (x < 0 || x >= image.width() || image.pixel(x, y) != white) return false;
        return true;
    };
    const int row = 200;
    int left = 0, right = image.width() - 1;
    while (left < image.width() && !whiteRun(left, row)) ++left;
    while (right > 20 && !whiteRun(right - 19, row)) --right;
    ASSERT_LT(left, right);
    // The longest white run down the column next to the left edge.
    int top = -1, bottom = -1;
    for (int y = 50, start = -1; y < image.height() - 30; ++y) {
        if (image.pixel(left + 2, y) != white) {
            start = -1;
            continue;
        }
        if (start < 0) start = y;
        if (y - start > bottom - top) {
            top = start;
            bottom = y;
        }
    }
    ASSERT_GT(bottom - top, 100);
    // The demo run spans x -100..1100 and y -100..400; the first paint widens that by 5 % a side
    // and fits it into the client area, centred, one scale for both axes.
    const double width = 1320.0, height = 550.0, cx = 500.0, cy = 150.0;
    const double clientW = right - left + 1, clientH = bottom - top + 1;
    const double scale = std::min(clientW / width, clientH / height);
    auto at = [&](double x, double y) {
        return QPoint(static_cast<int>(std::lround(left + clientW / 2 + (x - cx) * scale)),
                      static_cast<int>(std::lround(top + clientH / 2 - (y - cy) * scale)));
    };
    auto near = [&image](QPoint p, QRgb colour, int r) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (image.rect().contains(p + QPoint(dx, dy)) && image.pixel(p + QPoint(dx, dy)) == colour)
                    return true;
        return false;
    };
    for (double x : {200.0, 700.0}) {
        EXPECT_TRUE(near(at(x, 0), black, 2)) << "roadway at " << x;
        EXPECT_TRUE(near(at(x, 50), red, 2)) << "wall at " << x;
    }
    EXPECT_TRUE(near(at(1100, 50) + QPoint(-3, -1), red, 2) || near(at(1100, 50) + QPoint(-3, 1), red, 2))
        << "the wall's barbs";
    for (double y : {100.0, 200.0, 300.0, 400.0, -100.0})
        EXPECT_TRUE(near(at(500, y), black, 2)) << "receiver at " << y;
    EXPECT_FALSE(near(at(500, 250), black, 2)) << "nothing between the receivers";
    EXPECT_FALSE(near(at(200, 100), red, 2)) << "nothing red off the wall";
}

}  // namespace
