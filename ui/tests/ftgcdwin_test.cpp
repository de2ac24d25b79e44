// The drawing window offscreen on real runs: the first paint's fit, the device/world mapping, the
// zoom, pan and rotate operations and their refusals, the keys, the mouse state machine on the
// virtual clock, the rubber band and the picture of a run.
#include "drawing_fixture.h"

#include <appsvc/messagebox.h>

#include <uiframe/application.h>

#include <cmath>

using namespace drawing_test;
namespace uit = uiframe::testing;

namespace {

// Owns the drawing data and the window that points at it. Tests call Open first, except the one on
// an unbound window, so TearDown has to cope with a window that was never made.
class FTGCADWindowTest : public DrawingTest {
protected:
    // A bound window over the run's drawing data, its first paint done.
    void Open(std::function<int(OdBase*)> store = nullptr) {
        // The objects are stored before the drawing data is built from the run, so the first paint
        // already fits and shows them.
        if (store) { ASSERT_EQ(store(Run()->GetBase()), 0); }
        data = std::make_unique<FTGData>(Run(), nullptr);
        window = std::make_unique<RecordingWindow>();
        // The window gets a bare pointer and the fixture keeps ownership. The data is set before
        // the window is shown, because the first paint binds to it.
        window->SetDrawingData(data.get());
        ShowWindow(*window);
        ASSERT_TRUE(window->IsBound());
    }
    void TearDown() override {
        // The order matters: the window goes first because it points at the data, and the data
        // goes before the base class tears down the run it was built on.
        if (window) window->Destroy();
        window.reset();
        data.reset();
        DrawingTest::TearDown();
    }
    // Zooms to the rectangle (x1, y1)-(x2, y2).
    void ZoomTo(float x1, float y1, float x2, float y2) {
        // The first point is the lower corner and the second the upper one. The extents afterwards
        // are exactly this rectangle, even where its shape differs from the 4:3 client area, as
        // with 100 x 50.
        const FPoint a(x1, y1, 0, 0), b(x2, y2, 0, 0);
        window->ZoomToWindow(&a, &b);
    }
    float Width() const { return window->ExtentsMaximum().GetX() - window->ExtentsMinimum().GetX(); }

    // Declared before the window so that, with members destroyed in reverse order, the window
    // would still go first if TearDown did not run.
    std::unique_ptr<FTGData> data;
    std::unique_ptr<RecordingWindow> window;
};

TEST_F(FTGCADWindowTest, EmptyRunFirstPaintShowsTheDefaultRectangleWidenedByFivePercent) {
    Open();
    // With nothing to fit, the base rectangle is (0, 0)-(640, 480). Five percent of each side is
    // added at both ends: 640 * 0.05 = 32 gives -32 and 672, and 480 * 0.05 = 24 gives -24 and
    // 504.
    EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetX(), -32.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetY(), -24.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMaximum().GetX(), 672.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMaximum().GetY(), 504.0f);
    // The corners of the client area map to the corners of that rectangle (640 x 480 shows
    // 704 x 528: 1.1 world units a pixel), and back; z is always 0.
    FPoint world(0, 0, 0, 0);
    // Device y grows downwards, so the bottom left pixel (0, 480) is the world minimum. The
    // tolerance of 1.2 is just over one pixel of 1.1 units.
    ASSERT_TRUE(window->DeviceToWorld(0, 480, &world));
    EXPECT_NEAR(world.GetX(), -32.0f, 1.2f);
    EXPECT_NEAR(world.GetY(), -24.0f, 1.2f);
    EXPECT_EQ(world.GetZ(), 0.0f);
    // Widening both ends equally leaves the centre in place, so here device and world coordinates
    // happen to have the same numbers.
    ASSERT_TRUE(window->DeviceToWorld(320, 240, &world));
    EXPECT_NEAR(world.GetX(), 320.0f, 1.2f);
    EXPECT_NEAR(world.GetY(), 240.0f, 1.2f);
    const auto device = Device(*window, 320, 240);
    EXPECT_NEAR(device.first, 320, 1);
    EXPECT_NEAR(device.second, 240, 1);
}

TEST_F(FTGCADWindowTest, UnboundWindowMapsNothingAndIgnoresZooms) {
    RecordingWindow unbound;
    // The odd start values are markers: a refused mapping must return false and also leave the
    // caller's output as it was.
    FPoint world(7, 8, 9, 0);
    EXPECT_FALSE(unbound.DeviceToWorld(10, 10, &world));
    EXPECT_FLOAT_EQ(world.GetX(), 7.0f);
    int x = -5, y = -5;
    EXPECT_FALSE(unbound.WorldToDevice(&world, &x, &y));
    EXPECT_EQ(x, -5);
    // Zoom, pan and rotation must return quietly without a viewport. The maximum x of 1000 checked
    // below is what a window holds before any binding.
    unbound.ZoomByFactor(0.5);
    unbound.Pan(1, 0, 1, 0);
    unbound.RotateView(15);
    EXPECT_FLOAT_EQ(unbound.ExtentsMaximum().GetX(), 1000.0f);
}

TEST_F(FTGCADWindowTest, ZoomPanAndRotateOperations) {
    Open();
    struct Case {
        const char* what;
        float x1, y1, x2, y2;        // the rectangle shown before
        std::function<void(RecordingWindow&)> act;
        // True if the operation must raise the "too small" message. The rectangle after it then
        // equals the one before it.
        bool refused;
        float ex1, ey1, ex2, ey2;    // the rectangle shown after
    };
    // Builds a table entry that presses one key. The key and modifiers are captured by value
    // because the returned function outlives this call.
    const auto key = [](unsigned vk, unsigned mods = 0) {
        return [vk, mods](RecordingWindow& w) { uit::PressKey(w, vk, mods); };
    };
    // Zooms keep the centre: PgUp on 0..90 leaves 60 units around 45, so 15..75, while PgDn on
    // 0..100 gives 150 around 50, so -25..125. Pans move by a fifth of the side along their own
    // axis: 20 for a width of 100, but 10 for a height of 50.
    const Case cases[] = {
        {"PgUp on a 4-unit view is refused", 0, 0, 4, 4, key(uiframe::VK_PRIOR), true, 0, 0, 4, 4},
        {"PgUp shows two thirds", 0, 0, 90, 90, key(uiframe::VK_PRIOR), false, 15, 15, 75, 75},
        {"PgDn on 100 wide shows 150", 0, 0, 100, 100, key(uiframe::VK_NEXT), false, -25, -25, 125, 125},
        {"Pan Left moves both x by -20 %", 0, 0, 100, 50, key(uiframe::VK_LEFT), false, -20, 0, 80, 50},
        {"Pan Up moves both y by +20 %", 0, 0, 100, 50, key(uiframe::VK_UP), false, 0, 10, 100, 60},
        {"command 239 pans right", 0, 0, 100, 50,
         [](RecordingWindow& w) { w.DispatchCommand(kCmPanRight); }, false, 20, 0, 120, 50},
        {"command 238 pans down", 0, 0, 100, 50,
         [](RecordingWindow& w) { w.DispatchCommand(kCmPanDown); }, false, 0, -10, 100, 40},
        {"Zoom Out widens a quarter each side", 0, 0, 100, 40, [](RecordingWindow& w) { w.ZoomOut(); },
         false, -25, -10, 125, 50},
        {"Ctrl+PgUp beeps and does not zoom", 0, 0, 90, 90, key(uiframe::VK_PRIOR, uiframe::MK_CONTROL),
         false, 0, 0, 90, 90},
        {"a zoom rectangle of 2.9 units is refused", 0, 0, 50, 50,
         [](RecordingWindow& w) {
             // The height of 30 is ample, so one short side is enough for a refusal. As the first
             // case starts from an accepted 4 x 4 view, the limit lies above 2.9 and no higher
             // than 4.
             const FPoint a(10, 10, 0, 0), b(12.9f, 40, 0, 0);
             w.ZoomToWindow(&a, &b);
         },
         true, 0, 0, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own start, so none depends on the one before. This runs before the
        // beep log is cleared and the message box is scripted, which keeps the setup out of what
        // is checked.
        ZoomTo(c.x1, c.y1, c.x2, c.y2);
        uiframe::ClearBeepLog();
        FScriptedMessageBox box;
        if (c.refused) box.Expect("You have chosen a zoom area which is too small.", kAnswerOk, kZoomErrorCaption);
        {
            // The scripted box stands in only while the operation runs. The inner scope ends
            // before its results are read.
            FScopedMessageBox scoped(box);
            c.act(*window);
        }
        EXPECT_TRUE(box.Failures().empty());
        // Nothing left pending means that the expected refusal really came; an unchanged rectangle
        // alone would not prove it.
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_NEAR(window->ExtentsMinimum().GetX(), c.ex1, 1e-3);
        EXPECT_NEAR(window->ExtentsMinimum().GetY(), c.ey1, 1e-3);
        EXPECT_NEAR(window->ExtentsMaximum().GetX(), c.ex2, 1e-3);
        EXPECT_NEAR(window->ExtentsMaximum().GetY(), c.ey2, 1e-3);
        // The case that should beep is recognised by "Ctrl" in its description, so rewording that
        // text changes what is expected. Every other case, refusals included, must stay silent.
        const bool ctrl = std::string(c.what).find("Ctrl") != std::string::npos;
        EXPECT_EQ(uiframe::BeepLog().size(), ctrl ? 1u : 0u);
    }
}

TEST_F(FTGCADWindowTest, RotationKeepsTheTwistWithinAFullTurnAndTheZoom) {
    Open();
    const double scale = window->Viewport()->scale;
    struct Case {
        const char* what;
        double start;
        double step;
        int times;
        double expected;
    };
    // The twist wraps only once it passes an end: 350 + 15 = 365 becomes 5 and 0 - 15 becomes 345,
    // but 345 + 15 = 360 is not beyond the end and stays 360 rather than becoming 0.
    const Case cases[] = {
        {"+15 eight times from 0", 0, 15, 8, 120},
        {"-15 from 0", 0, -15, 1, 345},
        {"+15 from 350", 350, 15, 1, 5},
        {"+15 from 345 stays at 360", 345, 15, 1, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start angle is written straight into the viewport, which makes the cases independent
        // of each other.
        window->Viewport()->view_twist = c.start;
        for (int i = 0; i < c.times; ++i) {
            // Only the sign of the step is used, to pick the operation; the 15 degrees are built
            // into the operations themselves.
            if (c.step > 0)
                window->RotatePlus15();
            else
                window->RotateMinus15();
        }
        EXPECT_DOUBLE_EQ(window->Viewport()->view_twist, c.expected);
        EXPECT_DOUBLE_EQ(window->Viewport()->scale, scale) << "the zoom stays";
    }
    // A quarter turn: a point right of the centre appears above or below it, as far away.
    window->Viewport()->view_twist = 75;
    // 75 + 15 = 90 degrees. The test point is 100 units from the centre, which at 1.1 units a
    // pixel is about 91 pixels. The absolute value accepts either direction; the sense of the turn
    // is checked in the picture test.
    window->RotatePlus15();
    const auto centre = Device(*window, 320, 240);
    const auto right = Device(*window, 420, 240);
    EXPECT_NEAR(right.first, centre.first, 1);
    EXPECT_NEAR(std::abs(right.second - centre.second), 100 / 1.1, 2);
    // The mapping back follows the turn.
    FPoint back(0, 0, 0, 0);
    // The round trip starts from whole pixels, so the result may be off by about a pixel's 1.1
    // units; the tolerance of 1.5 covers that.
    ASSERT_TRUE(window->DeviceToWorld(static_cast<int16_t>(right.first), static_cast<int16_t>(right.second), &back));
    EXPECT_NEAR(back.GetX(), 420.0f, 1.5f);
    EXPECT_NEAR(back.GetY(), 240.0f, 1.5f);
}

TEST_F(FTGCADWindowTest, CenteringMovesTheRectangleWithoutChangingItsSize) {
    Open();
    ZoomTo(0, 0, 100, 60);
    const FPoint centre(500, 500, 0, 0);
    // The 100 x 60 rectangle keeps its half sides of 50 and 30 around the new centre: 500 - 50 =
    // 450 and 500 + 50 = 550 in x, 470 and 530 in y.
    window->CenterExtentsOn(&centre);
    EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetX(), 450.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetY(), 470.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMaximum().GetX(), 550.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMaximum().GetY(), 530.0f);
}

TEST_F(FTGCADWindowTest, MouseOnTheVirtualClock) {
    Open();
    using uiframe::TPoint;
    struct Case {
        const char* what;
        std::function<void(RecordingWindow&)> act;
        // How many calls of each kind the window must have recorded by the end of the case. Zeros
        // count as much as ones: a double click must not also be reported as a plain click.
        std::size_t clicks, objectClicks, rectangles;
        bool panned;
    };
    const Case cases[] = {
        {"a click selects 300 ms after the release",
         [](RecordingWindow& w) {
             uit::MouseDown(w, TPoint{100, 100});
             uit::MouseUp(w, TPoint{100, 100});
             // Stops one millisecond short to pin the delay at exactly 300 ms: nothing is reported
             // at 299, and the next millisecond delivers the click.
             uit::AdvanceTimers(299);
             EXPECT_EQ(w.clicks.size(), 0u);
             uit::AdvanceTimers(1);
         },
         1, 0, 0, false},
        {"two clicks within 300 ms select the object only",
         [](RecordingWindow& w) {
             uit::MouseDown(w, TPoint{100, 100});
             uit::MouseUp(w, TPoint{100, 100});
             // The second press comes while the first click is still waiting for its 300 ms, and
             // must cancel it. The long wait at the end would expose a click that was merely late.
             uit::AdvanceTimers(200);
             uit::MouseDown(w, TPoint{100, 100});
             uit::MouseUp(w, TPoint{100, 100});
             uit::AdvanceTimers(1000);
         },
         0, 1, 0, false},
        {"a 1000-ms hold then a drag pans",
         [](RecordingWindow& w) {
             uit::MouseDown(w, TPoint{100, 100});
             // The mouse stays still for the whole hold, so the mode has already changed to
             // panning before the first move arrives.
             uit::AdvanceTimers(1000);
             EXPECT_EQ(w.MouseMode(), kMousePan);
             uit::MouseMove(w, TPoint{150, 100}, uiframe::MK_LBUTTON);
             uit::MouseUp(w, TPoint{150, 100});
         },
         0, 0, 0, true},
        {"moving 5 px before the hold starts a selection band",
         [](RecordingWindow& w) {
             uit::MouseDown(w, TPoint{100, 100});
             // Half the hold time has passed, so the 5 pixel move decides for the band and the
             // pending change to panning must not happen later.
             uit::AdvanceTimers(500);
             uit::MouseMove(w, TPoint{105, 100}, uiframe::MK_LBUTTON);
             EXPECT_EQ(w.MouseMode(), kMouseSelectWindow);
             uit::MouseMove(w, TPoint{200, 180}, uiframe::MK_LBUTTON);
             uit::MouseUp(w, TPoint{200, 180});
             uit::AdvanceTimers(1000);
         },
         0, 0, 1, false},
        {"a band released on the anchor's x does nothing",
         [](RecordingWindow& w) {
             uit::MouseDown(w, TPoint{100, 100});
             // The band is 50 pixels high but has no width, so it encloses nothing: no rectangle
             // is reported, and no click is either, even after the timers have run on.
             uit::MouseMove(w, TPoint{100, 150}, uiframe::MK_LBUTTON);
             uit::MouseUp(w, TPoint{100, 150});
             uit::AdvanceTimers(1000);
         },
         0, 0, 0, false},
        {"an armed zoom band released on the anchor's y does nothing",
         [](RecordingWindow& w) {
             // Arming replaces the choice between click, hold and band. A band without height must
             // end the zoom mode without zooming and without the "too small" message.
             w.StartZoomWindow();
             uit::MouseDown(w, TPoint{100, 100});
             uit::MouseMove(w, TPoint{180, 100}, uiframe::MK_LBUTTON);
             uit::MouseUp(w, TPoint{180, 100});
         },
         0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 704 units over 640 pixels give 1.1 units a pixel, the factor used in the pan check: 50
        // pixels to the right move the minimum x by -55. It also undoes the pan of an earlier
        // case.
        ZoomTo(0, 0, 704, 528);
        window->clicks.clear();
        window->objectClicks.clear();
        window->rectangles.clear();
        const float before = window->ExtentsMinimum().GetX();
        FScriptedMessageBox box;  // no box may come
        {
            FScopedMessageBox scoped(box);
            c.act(*window);
        }
        EXPECT_TRUE(box.Asked().empty());
        EXPECT_EQ(window->clicks.size(), c.clicks);
        EXPECT_EQ(window->objectClicks.size(), c.objectClicks);
        EXPECT_EQ(window->rectangles.size(), c.rectangles);
        if (c.panned)
            EXPECT_NEAR(window->ExtentsMinimum().GetX(), before - 50 * 1.1f, 1.5f) << "follows the mouse";
        else
            EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetX(), before) << "no zoom, no pan";
        // Whatever the gesture did, the state machine must be back at rest, or the next case would
        // start in the middle of a drag.
        EXPECT_EQ(window->MouseMode(), kMouseNone);
        EXPECT_EQ(window->DragState(), kDragIdle);
    }
}

TEST_F(FTGCADWindowTest, ZoomBandZoomsToTheWorldRectangleUnderIt) {
    Open();
    ZoomTo(0, 0, 704, 528);
    window->StartZoomWindow();
    EXPECT_EQ(window->MouseMode(), kMouseZoomWindow);
    EXPECT_EQ(window->DragState(), kDragArmed);
    using uiframe::TPoint;
    FPoint a(0, 0, 0, 0), b(0, 0, 0, 0);
    // The corners are mapped before the drag because the zoom itself changes the mapping. With
    // device y growing downwards, (100, 300) is the lower left corner and becomes the minimum, and
    // (300, 100) the maximum.
    ASSERT_TRUE(window->DeviceToWorld(100, 300, &a));
    ASSERT_TRUE(window->DeviceToWorld(300, 100, &b));
    uit::MouseDown(*window, TPoint{100, 300});
    uit::MouseMove(*window, TPoint{200, 200}, uiframe::MK_LBUTTON);
    // The band is drawn inverted on the window while it runs.
    const QImage band = uiframe::GrabWindow(*window).convertToFormat(QImage::Format_RGB32);
    // With the mouse at (200, 200) the band spans x 100..200 and y 200..300, so this pixel is in
    // the middle of its bottom edge. Inverting the white ground gives black.
    EXPECT_EQ(band.pixel(150, 300), qRgb(0, 0, 0));
    uit::MouseMove(*window, TPoint{300, 100}, uiframe::MK_LBUTTON);
    uit::MouseUp(*window, TPoint{300, 100});
    EXPECT_NEAR(window->ExtentsMinimum().GetX(), a.GetX(), 1e-3);
    EXPECT_NEAR(window->ExtentsMinimum().GetY(), a.GetY(), 1e-3);
    EXPECT_NEAR(window->ExtentsMaximum().GetX(), b.GetX(), 1e-3);
    EXPECT_NEAR(window->ExtentsMaximum().GetY(), b.GetY(), 1e-3);
    EXPECT_EQ(window->MouseMode(), kMouseNone);
}

TEST_F(FTGCADWindowTest, PictureOfARunShowsEachObjectAtItsDevicePosition) {
    Open([](OdBase* base) {
        // Each store runs only if those before it returned 0, so the first error is what Open
        // sees.
        int r = StoreRoadway(base, "Main", {{0, 0, 0}, {1000, 0, 0}});
        if (r == 0) r = StoreBarrier(base, "Wall", {{-100, 50, 0}, {1100, 50, 0}}, 10.0f);
        if (r == 0) r = StoreTerrainLine(base, "Ground", {{-100, 150, -3}, {1100, 150, -3}});
        // Places R1 to R4 at y = 100, 200, 300 and 400. R5 follows on the other side of the
        // roadway at y = -100.
        for (int i = 0; r == 0 && i < 4; ++i)
            r = StoreReceiver(base, ("R" + std::to_string(i + 1)).c_str(), {500, 100.0f + 100 * i, 0}, 5.0f);
        if (r == 0) r = StoreReceiver(base, "R5", {500, -100, 0}, 5.0f);
        return r;
    });
    const QImage picture = Picture(*window, "run-plan");
    const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
    EXPECT_EQ(picture.pixel(2, 2), qRgb(255, 255, 255)) << "white ground";
    // Three places along each line, near both ends and in the middle, so that a line of the wrong
    // length or slope fails too.
    for (float x : {100.0f, 500.0f, 900.0f}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(Near(picture, Device(*window, x, 0), black)) << "roadway";
        EXPECT_TRUE(Near(picture, Device(*window, x, 50), red)) << "wall";
        EXPECT_TRUE(Near(picture, Device(*window, x, 150, -3), green)) << "terrain line";
    }
    for (float y : {100.0f, 200.0f, 300.0f, 400.0f, -100.0f}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Near(picture, Device(*window, 500, y, 5), black, 1)) << "receiver square";
    }
    // Turned by 15 degrees about the view centre, the receivers move as the turn says: a positive
    // twist turns the drawing counter-clockwise on the screen (y down).
    const float cx = 0.5f * (window->ExtentsMinimum().GetX() + window->ExtentsMaximum().GetX());
    const float cy = 0.5f * (window->ExtentsMinimum().GetY() + window->ExtentsMaximum().GetY());
    const auto centre = Device(*window, cx, cy);
    std::vector<std::pair<int, int>> before;
    // The device positions are taken before the turn, because afterwards the mapping would already
    // include the twist and the check would prove nothing about its direction.
    for (float y : {100.0f, 400.0f, -100.0f}) before.push_back(Device(*window, 500, y, 5));
    window->RotatePlus15();
    const QImage turned = Picture(*window, "run-plan-rotated");
    const double a = 15.0 * M_PI / 180.0;
    for (const auto& p : before) {
        const double dx = p.first - centre.first, dy = p.second - centre.second;
        // A plain rotation about the centre with y down. For dx = 100 and dy = 0 it gives about 97
        // to the right and 26 up, which is counter-clockwise on the screen.
        const std::pair<int, int> expected{
            static_cast<int>(std::lround(centre.first + dx * std::cos(a) + dy * std::sin(a))),
            static_cast<int>(std::lround(centre.second - dx * std::sin(a) + dy * std::cos(a)))};
        SCOPED_TRACE(std::to_string(expected.first) + "," + std::to_string(expected.second));
        EXPECT_TRUE(Near(turned, expected, black, 2));
    }
}

TEST_F(FTGCADWindowTest, ResizingKeepsTheScaleAndShowsWhatTheNewClientAreaCovers) {
    Open();
    ZoomTo(0, 0, 640, 480);
    const double scale = window->Viewport()->scale;
    // Half the client size in both directions. Had the window refitted the old rectangle instead,
    // the width would still be 640 and the scale would have changed.
    window->MoveWindow(0, 0, 320, 240, true);
    // Lets the waiting resize and paint events run, so that the extents are read after the window
    // has reacted.
    uit::Pump();
    // The same scale (one unit a pixel): the extents shrink to the world under the new client.
    EXPECT_NEAR(Width(), 320.0f, 2.0f);
    EXPECT_NEAR(window->ExtentsMaximum().GetY() - window->ExtentsMinimum().GetY(), 240.0f, 2.0f);
    EXPECT_DOUBLE_EQ(window->Viewport()->scale, scale);
    EXPECT_EQ(window->ExtentsMinimum().GetZ(), 0.0f);
}

TEST_F(FTGCADWindowTest, RebindingWithKeepZoomShowsTheSameRectangle) {
    Open([](OdBase* base) { return StoreTerrainLine(base, "T", {{0, 0, 0}, {1000, 500, 0}}); });
    // 300 x 225 has the same 4:3 shape as the client area, so the rectangle fills the window
    // exactly.
    ZoomTo(100, 100, 400, 325);
    const float x1 = window->ExtentsMinimum().GetX(), x2 = window->ExtentsMaximum().GetX();
    // New drawing data for the same run, the window unbound with the keep-zoom flag.
    auto rebuilt = std::make_unique<FTGData>(Run(), nullptr);
    window->Unbind(true);
    window->SetDrawingData(rebuilt.get());
    // Binding to the new data happens when the window paints, so a picture is taken before the
    // extents are checked.
    Picture(*window, "");
    ASSERT_TRUE(window->IsBound());
    EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetX(), x1);
    EXPECT_FLOAT_EQ(window->ExtentsMaximum().GetX(), x2);
    // Without the flag the next binding fits the drawing again (5 % margin).
    auto third = std::make_unique<FTGData>(Run(), nullptr);
    window->Unbind(false);
    window->SetDrawingData(third.get());
    Picture(*window, "");
    // The line runs from 0 to 1000 in x, and 5 % of that is 50 on each side, hence -50 and 1050.
    EXPECT_FLOAT_EQ(window->ExtentsMinimum().GetX(), -50.0f);
    EXPECT_FLOAT_EQ(window->ExtentsMaximum().GetX(), 1050.0f);
    window->Unbind(false);
    // The two rebuilt drawings are local and die with this test, before TearDown. The window is
    // handed back to the fixture's data so that it never points at a destroyed one.
    window->SetDrawingData(data.get());
}

TEST_F(FTGCADWindowTest, LayersFollowTheFilterAndTheAttitudeIndicatorFollowsTheView) {
    Open([](OdBase* base) {
        int r = StoreReceiver(base, "R", {300, 200, 0}, 0.0f);
        if (r == 0) r = StoreTerrainLine(base, "T", {{0, 0, 0}, {600, 0, 0}});
        return r;
    });
    const QRgb black = qRgb(0, 0, 0), green = qRgb(0, 255, 0);
    QImage shown = Picture(*window, "layers-all");
    EXPECT_TRUE(Near(shown, Device(*window, 300, 200), black, 1));
    window->GetViewFilter().SetShowReceivers(false);
    // Changing the filter alone does not alter the drawing data; its layer table is built again
    // from the filter before the next picture.
    data->BuildLayerTable(&window->GetViewFilter(), window.get(), 1);
    const QImage hidden = Picture(*window, "layers-receivers-hidden");
    EXPECT_FALSE(Near(hidden, Device(*window, 300, 200), black, 2)) << "receivers hidden";
    EXPECT_TRUE(Near(hidden, Device(*window, 300, 0), green, 1)) << "terrain lines stay";
    // The attitude indicator sits at the view target after a zoom or pan.
    ZoomTo(100, 100, 300, 250);
    ASSERT_NE(data->AttitudeInsert(), nullptr);
    // The target is the middle of the zoomed rectangle: (100 + 300) / 2 = 200 and (100 + 250) / 2
    // = 175.
    EXPECT_DOUBLE_EQ(data->AttitudeInsert()->insert.x, 200.0);
    EXPECT_DOUBLE_EQ(data->AttitudeInsert()->insert.y, 175.0);
    window->CmPanRight();
    EXPECT_NEAR(data->AttitudeInsert()->insert.x, window->Viewport()->view_target.x, 1e-9);
}

TEST_F(FTGCADWindowTest, ImmediateDrawingAndErasingOfAnObjectsEntities) {
    Open([](OdBase* base) { return StoreTerrainLine(base, "Old", {{0, 0, 0}, {600, 0, 0}}); });
    // Stored after the fixture's drawing data was built, so only data created from here on picks
    // the line up.
    ASSERT_EQ(StoreTerrainLine(Run()->GetBase(), "New", {{0, 100, 0}, {600, 100, 0}}), 0);
    FElevationLine* added = nullptr;
    // Positions count from 0, so 1 is the second terrain line, "New", after "Old".
    ASSERT_EQ(Run()->TerrainLines()->Seek(1, OdSTART), 0);
    ASSERT_EQ(Run()->TerrainLines()->Get(added, 0, OdCURRENT, nullptr, nullptr), 0);
    ASSERT_NE(added, nullptr);
    // The window is the drawing data's: added with drawNow, the line shows without a repaint.
    FTGData own(Run(), window.get());
    window->Unbind(true);
    window->SetDrawingData(&own);
    Picture(*window, "");
    // The data was built with the line already in the run. It is taken out first, and a picture is
    // made without it, so that its later appearance can only come from the add.
    own.AddObjectEntities(added, kEntitiesRemove, false, false);
    Picture(*window, "");
    const QRgb green = qRgb(0, 255, 0);
    own.AddObjectEntities(added, kEntitiesAdd, true, true);
    uit::Pump();
    QImage now = uiframe::GrabWindow(*window).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(Near(now, Device(*window, 300, 100), green, 1)) << "drawn at once";
    own.AddObjectEntities(added, kEntitiesRemove, true, true);
    uit::Pump();
    now = uiframe::GrabWindow(*window).convertToFormat(QImage::Format_RGB32);
    // Erasing must take away this line alone; the next check makes sure that the older one at y =
    // 0 is still on the window.
    EXPECT_FALSE(Near(now, Device(*window, 300, 100), green, 1)) << "erased at once";
    EXPECT_TRUE(Near(now, Device(*window, 300, 0), green, 1)) << "the other object stays";
    // Gives back the object obtained from Get, after the last call that uses it.
    Run()->TerrainLines()->Unget(added);
    window->Unbind(false);
    // As the local drawing data ends with this test, the window is returned to the fixture's data
    // before that happens.
    window->SetDrawingData(data.get());
}

}  // namespace
