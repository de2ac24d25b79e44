// The perspective view on a real run: the camera it binds with, rotation and its limits, the keys,
// the greyed pan commands, re-centring by click and by rubber band, and the new parasite after a
// revert. Pictures "perspective.png" and "perspective-turned.png" are kept in $RKV_UI_SHOTS.
#include "drawing_fixture.h"

#include <ui/persview.h>
#include <ui/viewtmpl.h>

#include <tg/tg_geom3d.h>
#include <tg/tg_services.h>

#include <uiframe/application.h>

#include <cmath>
#include <memory>

namespace {

using namespace drawing_test;
namespace uit = uiframe::testing;
using uiframe::TPoint;

constexpr double kPi = 3.14159265358979323846;

// The spherical angles (degrees) and length of the view direction of the view's viewport.
struct Direction {
    // The polar angle is measured from the vertical axis, 0 being the view in plan; the azimuth
    // turns around that axis.
    double polar, azimuth, length;
};

// Reads the angles from the viewport's own direction vector and not from the view's PolarAngle and
// Azimuth. Comparing the two shows whether a rotation has really reached the viewport. The library
// calls the polar angle phi and the azimuth theta, both in radians.
Direction ViewportDirection(FPerspectiveView& view) {
    TG_SPHER spherical;
    TG_RECTTOSPHER(&view.Viewport()->view_direction, &spherical);
    return {spherical.phi * 180.0 / kPi, spherical.theta * 180.0 / kPi, spherical.rho};
}

// The width of the zoom window in world units, so a smaller value means a closer zoom.
double Width(FTGCADWindow& window) {
    return window.ExtentsMaximum().GetX() - window.ExtentsMinimum().GetX();
}

// The fixture holds one view at a time, made by Open, on a small run with objects at different
// heights.
class PerspectiveTest : public DrawingTest {
protected:
    // The run: barrier B1 through (-100, 0), (100, 0), (100, 200) 10 ft high, receiver R1 at
    // (-50, 150) 40 ft up, roadway Main along y = -100; the document's shared drawing data.
    FPerspectiveView* Open(bool store = true) {
        // The factory must be in place before the drawing data is rebuilt, as it is what makes the
        // data for the document.
        InstallDrawingDataFactory();
        // The flag keeps a second Open from storing the same three objects twice.
        if (store && !stored) {
            OdBase* base = Run()->GetBase();
            EXPECT_EQ(StoreBarrier(base, "B1", {{-100, 0, 0}, {100, 0, 0}, {100, 200, 0}}, 10.0f), 0);
            EXPECT_EQ(StoreReceiver(base, "R1", {-50, 150, 40}, 5.0f), 0);
            EXPECT_EQ(StoreRoadway(base, "Main", {{-150, -100, 0}, {150, -100, 0}}), 0);
            stored = true;
        }
        // Rebuilt after the storing so that the objects are in the drawing, and before the view is
        // made, because the view attaches itself to this data as its host.
        Run()->RebuildDrawingData();
        view = std::make_unique<FPerspectiveView>(*Run());
        ShowWindow(*view);
        EXPECT_TRUE(view->IsBound());
        return view.get();
    }

    // The view goes first since it is attached to the document's drawing data. The factory is then
    // removed, so that it does not carry over into other tests.
    void TearDown() override {
        if (view) {
            view->Destroy();
            view.reset();
        }
        SetDrawingDataFactory({});
        DrawingTest::TearDown();
    }

    // One click at a pixel position. The double-click time is then let pass, so that two clicks in
    // a row are not taken for a double click.
    static void Click(FTGCADWindow& window, std::pair<int, int> at) {
        const TPoint p{at.first, at.second};
        uit::MouseDown(window, p);
        uit::MouseUp(window, p);
        uit::AdvanceTimers(kDoubleClickMs);
    }

    std::unique_ptr<FPerspectiveView> view;
    bool stored = false;
};

}  // namespace

// Checks the state right after opening: camera, target height, filter and picture, and then the
// bare constructor that leaves most of this open.
TEST_F(PerspectiveTest, BindsWithTheCameraOfItsKind) {
    FPerspectiveView* v = Open();
    EXPECT_STREQ(v->GetViewName(), "Perspective View");
    EXPECT_EQ(v->GetHelpContext(), 58);
    EXPECT_TRUE(v->IsPerspective());
    ASSERT_NE(v->GetParasite(), nullptr);
    EXPECT_EQ(v->GetParasite()->GetHost(), Run()->GetDrawingData());

    // Direction (1, -1, 1): polar angle acos(1/sqrt 3), azimuth 315; lens 100.
    EXPECT_NEAR(v->PolarAngle(), std::acos(1.0 / std::sqrt(3.0)) * 180.0 / kPi, 1e-9);
    // In plan the direction is (1, -1), which is -45 degrees, counted here as 315.
    EXPECT_NEAR(v->Azimuth(), 315.0, 1e-6);
    EXPECT_DOUBLE_EQ(v->Viewport()->lens, 100.0);
    // The target is at the run's middle height.
    const FTGData* data = v->GetDrawingData();
    const double middle = (data->ExtentsMinimum()->GetZ() + data->ExtentsMaximum()->GetZ()) * 0.5;
    // If the run were flat, the middle would equal the lowest height and the next check would
    // prove nothing. The receiver 40 ft up prevents that.
    EXPECT_GT(data->ExtentsMaximum()->GetZ(), data->ExtentsMinimum()->GetZ());
    EXPECT_DOUBLE_EQ(v->Viewport()->view_target.z, middle);

    // The eight kinds and the attitude indicator; no names, numbers, DXF or contour lines.
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) {
        SCOPED_TRACE(flag);
        const bool shown = flag <= FViewFilter::kContourZones || flag == FViewFilter::kAttitude;
        // The filter in use and the one offered to the user start out the same.
        EXPECT_EQ(v->GetViewFilter().Flag(flag), shown);
        EXPECT_EQ(v->GetAvailableFilter().Flag(flag), shown);
    }
    EXPECT_EQ(v->GetPlotSheetKind(), FPlotSheetView::kPerspectiveView);
    const QImage picture = Picture(*v, "perspective");
    // The origin lies on the barrier's first stretch from (-100, 0) to (100, 0), so its colour
    // must be found within 3 pixels of that place.
    EXPECT_TRUE(Near(picture, Device(*v, 0, 0), qRgb(255, 0, 0), 3)) << "the red wall";

    // The constructor of the views built on this one leaves drawing data and filter to them.
    FPerspectiveView bare(*Run(), nullptr, 0.0, 1.0, 0.5, 1000.0);
    // With no drawing data passed in there is nothing to attach to, so no parasite is made.
    EXPECT_EQ(bare.GetParasite(), nullptr);
    EXPECT_EQ(bare.GetDrawingData(), nullptr);
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag)
        EXPECT_FALSE(bare.GetViewFilter().Flag(flag)) << flag;
    EXPECT_EQ(bare.PolarAngle(), 0.0);
    EXPECT_EQ(bare.Azimuth(), 0.0);
}

TEST_F(PerspectiveTest, RotatingUpFromThePlanStopsAtTheVerticalWithOneBeep) {
    FPerspectiveView* v = Open();
    // Polar angle 0 is the plan seen from above. The azimuth of 40 is there to show that it
    // outlasts the rotation.
    v->SetViewAngles(0.0, 40.0);
    uiframe::ClearBeepLog();
    // 36 steps of 5 degrees reach 180. The 37th finds the limit, leaves the angle alone and beeps.
    for (int step = 1; step <= 37; ++step) {
        SCOPED_TRACE(step);
        v->RotateUp();
        EXPECT_NEAR(v->PolarAngle(), std::min(step, 36) * 5.0, 1e-9);
        EXPECT_EQ(uiframe::BeepLog().size(), step == 37 ? 1u : 0u);
    }
    EXPECT_EQ(uiframe::BeepLog(), std::vector<unsigned>{0xFFFFFFFFu});
    // At the vertical the direction vector has no azimuth left. The view must keep its own, or
    // turning back down would lose the side it was seen from.
    EXPECT_DOUBLE_EQ(v->Azimuth(), 40.0);
    EXPECT_NEAR(ViewportDirection(*v).polar, 180.0, 1e-6);

    // And down from the plan only beeps.
    v->SetViewAngles(0.0, 40.0);
    uiframe::ClearBeepLog();
    v->RotateDown();
    EXPECT_DOUBLE_EQ(v->PolarAngle(), 0.0);
    EXPECT_EQ(uiframe::BeepLog().size(), 1u);
    // The log is shared between tests, and others expect it to be empty without clearing it first.
    uiframe::ClearBeepLog();
}

TEST_F(PerspectiveTest, RotatingAroundWrapsTheAzimuthAndTurnsTheViewport) {
    FPerspectiveView* v = Open();
    // Taken before any rotation; the loop compares every new direction with it.
    const double length = ViewportDirection(*v).length;
    struct Case {
        const char* what;
        double azimuth;
        uint32_t command;
        double polar;
        double expectedAzimuth;
        double expectedPolar;
    };
    // 357.5 + 5 = 362.5 wraps to 2.5, and 2.5 - 5 = -2.5 wraps to 357.5. The last case goes from 5
    // to exactly 0, which is still allowed.
    const std::vector<Case> cases = {
        {"clockwise over 360", 357.5, kCmRotateClockwise, 60.0, 2.5, 60.0},
        {"counter-clockwise under 0", 2.5, kCmRotateCounterClockwise, 60.0, 357.5, 60.0},
        {"clockwise inside", 90.0, kCmRotateClockwise, 60.0, 95.0, 60.0},
        {"up", 90.0, kCmRotateUp, 60.0, 90.0, 65.0},
        {"down", 90.0, kCmRotateDown, 60.0, 90.0, 55.0},
        {"down to the plan", 90.0, kCmRotateDown, 5.0, 90.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case sets both angles first, so none depends on the one before.
        v->SetViewAngles(c.polar, c.azimuth);
        // Sent as a command and not called as a method, so the link from command to rotation is
        // tested too.
        EXPECT_TRUE(v->DispatchCommand(c.command));
        EXPECT_NEAR(v->Azimuth(), c.expectedAzimuth, 1e-9);
        EXPECT_NEAR(v->PolarAngle(), c.expectedPolar, 1e-9);
        const Direction d = ViewportDirection(*v);
        EXPECT_NEAR(d.polar, c.expectedPolar, 1e-6);
        // Seen in plan the vector points straight along the axis and has no azimuth, so this check
        // is left out for polar angle 0.
        if (c.expectedPolar > 0.0) { EXPECT_NEAR(d.azimuth, c.expectedAzimuth, 1e-6); }
        EXPECT_NEAR(d.length, length, length * 1e-12) << "the direction keeps its length";
    }
    // Reaching the limit is silent; a beep comes only when a step would go past it.
    EXPECT_TRUE(uiframe::BeepLog().empty());

    // A polar angle above 180 is folded back.
    v->SetViewAngles(200.0, 90.0);
    // 360 - 200 = 160.
    EXPECT_NEAR(v->PolarAngle(), 160.0, 1e-9);
    EXPECT_NEAR(ViewportDirection(*v).polar, 160.0, 1e-6);
}

TEST_F(PerspectiveTest, RotateCommandsAreEnabledAndPanCommandsGreyed) {
    FPerspectiveView* v = Open();
    struct Case {
        uint32_t id;
        bool enabled;
    };
    const std::vector<Case> cases = {{245, true},  {243, true},  {244, true},  {242, true},
                                     {238, false}, {239, false}, {240, false}, {241, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        uiframe::TCommandEnabler enabler(c.id);
        // The dispatch answers true for the pan commands as well: the view does handle them, and
        // its handling is to grey them.
        EXPECT_TRUE(v->DispatchEnable(enabler));
        EXPECT_EQ(enabler.IsEnabled(), c.enabled);
    }
    // The pan commands themselves move nothing here.
    const float left = v->ExtentsMinimum().GetX();
    // Commands can arrive by other ways than a menu, so being greyed is not enough and the
    // handlers must do nothing too.
    for (uint32_t id : {238u, 239u, 240u, 241u}) v->DispatchCommand(id);
    EXPECT_EQ(v->ExtentsMinimum().GetX(), left);
}

// The parts follow one another on the same view, so the later ones start from the zoom and angles
// left by the earlier ones.
TEST_F(PerspectiveTest, KeysZoomWithPageKeysAndTurnWithCtrlArrows) {
    FPerspectiveView* v = Open();
    const QImage before = Picture(*v, "");
    // The corner and the width are noted separately, because a pan changes the first and a zoom
    // the second.
    const float left = v->ExtentsMinimum().GetX(), bottom = v->ExtentsMinimum().GetY();
    const double width = Width(*v);

    // Arrows without Ctrl pan nothing.
    for (unsigned key : {uiframe::VK_LEFT, uiframe::VK_RIGHT, uiframe::VK_UP, uiframe::VK_DOWN}) {
        uit::PressKey(*v, key);
        EXPECT_EQ(v->ExtentsMinimum().GetX(), left);
        EXPECT_EQ(v->ExtentsMinimum().GetY(), bottom);
    }
    // PgUp takes 20 % off each side, PgDn adds 20 % of the current width; twice each does not
    // come back.
    uit::PressKey(*v, uiframe::VK_PRIOR);
    // Taking 20 % from both sides leaves 1 - 0.4 = 0.6 of the width.
    EXPECT_NEAR(Width(*v), width * 0.6, width * 1e-5);
    uit::PressKey(*v, uiframe::VK_PRIOR);
    uit::PressKey(*v, uiframe::VK_NEXT);
    uit::PressKey(*v, uiframe::VK_NEXT);
    // Growing works on the width of the moment, a factor of 1.4. Together 0.36 * 1.96 gives about
    // 0.706 of the first width and not 1.
    EXPECT_NEAR(Width(*v), width * 0.6 * 0.6 * 1.4 * 1.4, width * 1e-5);

    // Ctrl+arrows turn the camera; other keys with Ctrl do nothing.
    struct Case {
        unsigned key;
        double azimuth, polar;
    };
    const double polar = v->PolarAngle();
    // The angles are not reset between the cases: left goes from 315 to 320 and right returns to
    // 315, then up adds 5 and down takes it off. The last two keys must leave both angles as they
    // are.
    const std::vector<Case> cases = {{uiframe::VK_LEFT, 320.0, polar},
                                     {uiframe::VK_RIGHT, 315.0, polar},
                                     {uiframe::VK_UP, 315.0, polar + 5.0},
                                     {uiframe::VK_DOWN, 315.0, polar},
                                     {uiframe::VK_PRIOR, 315.0, polar},
                                     {'A', 315.0, polar}};
    const double zoomed = Width(*v);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        uit::PressKey(*v, c.key, uiframe::MK_CONTROL);
        EXPECT_NEAR(v->Azimuth(), c.azimuth, 1e-6);
        EXPECT_NEAR(v->PolarAngle(), c.polar, 1e-9);
        // Page Up with Ctrl must not zoom, although it does so without.
        EXPECT_EQ(Width(*v), zoomed);
    }
    EXPECT_TRUE(uiframe::BeepLog().empty()) << "Ctrl+key is no error here";

    // Ctrl+Left turns the drawing on the screen.
    const QImage straight = Picture(*v, "");
    uit::PressKey(*v, uiframe::VK_LEFT, uiframe::MK_CONTROL);
    const QImage turned = Picture(*v, "perspective-turned");
    // Counts the pixels that differ. Asking for more than 200 makes sure that the drawing itself
    // has turned and not just some small detail.
    int changed = 0;
    for (int y = 0; y < turned.height(); ++y)
        for (int x = 0; x < turned.width(); ++x) changed += turned.pixel(x, y) != straight.pixel(x, y);
    EXPECT_GT(changed, 200);
    EXPECT_NE(before, turned);
}

TEST_F(PerspectiveTest, AClickOnAnObjectCentresTheZoomWindowOnItsPoint) {
    FPerspectiveView* v = Open();
    const float left = v->ExtentsMinimum().GetX(), bottom = v->ExtentsMinimum().GetY();
    const double width = Width(*v);

    // Empty space: nothing moves.
    Click(*v, {5, 5});
    // A click near the corner hits nothing, so it neither selects nor moves the window.
    EXPECT_TRUE(v->GetSelection()->IsEmpty());
    EXPECT_EQ(v->ExtentsMinimum().GetX(), left);
    EXPECT_EQ(v->ExtentsMinimum().GetY(), bottom);

    // The receiver: the stored window's centre moves to it, its size stays.
    Click(*v, Device(*v, -50, 150, 40));
    ASSERT_FALSE(v->GetSelection()->IsEmpty());
    EXPECT_EQ(v->StatusText(), "Receiver : R1::1");
    // The centre is worked out from the stored window, which is in plan coordinates. It must be
    // the receiver's own x and y, not the place where its 40 ft of height make it appear on the
    // screen.
    const double cx = 0.5 * (v->ExtentsMinimum().GetX() + v->ExtentsMaximum().GetX());
    const double cy = 0.5 * (v->ExtentsMinimum().GetY() + v->ExtentsMaximum().GetY());
    EXPECT_NEAR(cx, -50.0, 1e-3);
    EXPECT_NEAR(cy, 150.0, 1e-3);
    EXPECT_NEAR(Width(*v), width, 1e-3);
}

TEST_F(PerspectiveTest, ARubberBandZoomsAboutTheObjectNearItsMiddle) {
    FPerspectiveView* v = Open();
    // Taken before any zoom; it stays right for the second band because the first one changes
    // nothing.
    const auto receiver = Device(*v, -50, 150, 40);

    // A band without height changes nothing.
    const float left = v->ExtentsMinimum().GetX();
    const double width = Width(*v);
    v->StartZoomWindow();
    // Start and end have the same y, so the band is 80 pixels wide and 0 high, from which no zoom
    // can be worked out.
    uit::MouseDown(*v, {receiver.first - 40, receiver.second});
    uit::MouseMove(*v, {receiver.first + 40, receiver.second}, uiframe::MK_LBUTTON);
    uit::MouseUp(*v, {receiver.first + 40, receiver.second});
    EXPECT_EQ(v->ExtentsMinimum().GetX(), left);
    EXPECT_EQ(Width(*v), width);
    // The zoom tool is put down even when the band was of no use, so that the next click is an
    // ordinary one.
    EXPECT_EQ(v->MouseMode(), kMouseNone);
    EXPECT_EQ(v->DragState(), kDragIdle);

    // Around the receiver, off-centre: the zoom is centred on it.
    v->StartZoomWindow();
    // The band is 80 by 80 pixels with its middle 10 right of and 10 above the receiver. A zoom
    // about the band's own middle would miss the receiver and fail the checks below.
    const TPoint a{receiver.first - 30, receiver.second - 50};
    const TPoint b{receiver.first + 50, receiver.second + 30};
    uit::MouseDown(*v, a);
    uit::MouseMove(*v, b, uiframe::MK_LBUTTON);
    uit::MouseUp(*v, b);
    EXPECT_EQ(v->MouseMode(), kMouseNone);
    EXPECT_EQ(v->DragState(), kDragIdle);
    EXPECT_LT(Width(*v), width);
    const double cx = 0.5 * (v->ExtentsMinimum().GetX() + v->ExtentsMaximum().GetX());
    const double cy = 0.5 * (v->ExtentsMinimum().GetY() + v->ExtentsMaximum().GetY());
    EXPECT_NEAR(cx, -50.0, 1e-3);
    EXPECT_NEAR(cy, 150.0, 1e-3);
    Picture(*v, "perspective-zoomed");
}

TEST_F(PerspectiveTest, RevertMakesANewParasiteAndKeepsTheZoom) {
    FPerspectiveView* v = Open();
    // Zooming in first gives a window other than the one of a new view, so a zoom that was lost
    // can be told from one that was kept.
    uit::PressKey(*v, uiframe::VK_PRIOR);
    const float left = v->ExtentsMinimum().GetX(), right = v->ExtentsMaximum().GetX();
    v->SetDirty(true);

    // The document's revert: 31 (its drawing data goes), the new drawing data, then 6.
    v->Notify(kNotifyRunReverted, 0);
    // The view must have given up its parasite by now, because the next line replaces the host it
    // was attached to.
    EXPECT_EQ(v->GetParasite(), nullptr);
    Run()->RebuildDrawingData();
    v->Notify(uiframe::vnRevert, 0);
    // The second notification drops the dirty flag and attaches the view to the new data.
    EXPECT_FALSE(v->VnIsDirty());
    ASSERT_NE(v->GetParasite(), nullptr);
    EXPECT_EQ(v->GetParasite()->GetHost(), Run()->GetDrawingData());
    EXPECT_TRUE(v->GetSelection()->IsEmpty());

    // The extents are compared after a drawing, so a window that was reset while binding again
    // would be noticed.
    const QImage picture = Picture(*v, "");
    EXPECT_TRUE(v->IsBound());
    EXPECT_FLOAT_EQ(v->ExtentsMinimum().GetX(), left);
    EXPECT_FLOAT_EQ(v->ExtentsMaximum().GetX(), right);
    EXPECT_TRUE(Near(picture, Device(*v, 0, 0), qRgb(255, 0, 0), 3));

    // A revert of the view alone (the closing question's No) keeps the same host.
    FTGData* host = Run()->GetDrawingData() ? dynamic_cast<FTGData*>(Run()->GetDrawingData()) : nullptr;
    EXPECT_TRUE(v->VnRevert(false));
    ASSERT_NE(v->GetParasite(), nullptr);
    // Here the document's drawing data was not replaced, so the new parasite must sit on the same
    // host as before.
    EXPECT_EQ(v->GetParasite()->GetHost(), host);
    Picture(*v, "");
    EXPECT_FLOAT_EQ(v->ExtentsMinimum().GetX(), left);
}

TEST_F(PerspectiveTest, TheRunsRevertGivesTheViewTheNewDrawingData) {
    FPerspectiveView* v = Open();
    // The flag is set first so that the commit has something to do; it gives the revert below a
    // stored state with the barrier in it.
    Run()->SetModified(true, true);
    ASSERT_TRUE(Run()->Commit(false));
    // As above, a zoom that differs from the one at opening.
    uit::PressKey(*v, uiframe::VK_PRIOR);
    const float left = v->ExtentsMinimum().GetX();

    // The document deletes its drawing data and makes it again; the view follows without touching
    // the old one (the sanitizer would see it).
    ASSERT_TRUE(Run()->Revert(false));
    ASSERT_NE(v->GetParasite(), nullptr);
    // Compares with the document's present data, which shows that the view did not stay with the
    // deleted one.
    EXPECT_EQ(v->GetParasite()->GetHost(), Run()->GetDrawingData());
    EXPECT_NE(Run()->GetDrawingData(), nullptr);
    const QImage picture = Picture(*v, "");
    EXPECT_FLOAT_EQ(v->ExtentsMinimum().GetX(), left);
    EXPECT_TRUE(Near(picture, Device(*v, 0, 0), qRgb(255, 0, 0), 3)) << "the committed wall";
}

TEST_F(PerspectiveTest, TheTemplateMakesThePerspectiveViewOnceRegistered) {
    // This test does not use Open, so it has to prepare the drawing data itself before the
    // template makes a view on it.
    InstallDrawingDataFactory();
    Run()->RebuildDrawingData();
    RegisterViewTemplates();
    // The view comes back as its base type and belongs to the test, which destroys it at the end
    // before the pointer frees it.
    std::unique_ptr<uiframe::TView> made(PerspectiveViewTemplate().ConstructView(*Run()));
    auto* perspective = dynamic_cast<FPerspectiveView*>(made.get());
    ASSERT_NE(perspective, nullptr);
    // The expected pointer is converted to FObjectView first, because the address of a base part
    // can differ from that of the whole object.
    EXPECT_EQ(PerspectiveViewTemplate().CastResult(made.get()), static_cast<FObjectView*>(perspective));
    EXPECT_NE(perspective->GetParasite(), nullptr);
    perspective->Destroy();
}
