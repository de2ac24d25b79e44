// The roadway-profile view on a real run: how it is made, profile input by mouse and puck (a
// vertex set, a point inserted, no place, the same spot twice), interpolation with tool 269, the
// registration of the profile (138 -> three picks -> dialog 30700), the enablers, the
// notifications and the revert. Picture "arcview-profile.png" is kept in $RKV_UI_SHOTS.
#include "iobjview_fixture.h"

#include <ui/arcview.h>
#include <ui/rgstrdlg.h>
#include <ui/viewtmpl.h>

#include <tablet/scripted.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace iobjview_test;

// A profile view whose re-reading of the roadway fails as a damaged database would make it.
class FailingRefreshView : public FArcView {
public:
    using FArcView::FArcView;
    int refreshStatus = 0;

protected:
    int RefreshRoadway(FPolylineObject* shown) override {
        return refreshStatus != 0 ? refreshStatus : FArcView::RefreshRoadway(shown);
    }
};

class ProfileView : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        tablet = std::make_unique<tablet::testing::ScriptedTablet>();
    }
    void TearDown() override {
        if (view != nullptr) {
            view->Destroy();
            delete view;
            view = nullptr;
        }
        if (roadway != nullptr) roadway->Forget();
        roadway = nullptr;
        InputViewTest::TearDown();
        tablet.reset();
    }

    // Roadway "Main" through the stations of the points given (x along y = 0, z as given), shown
    // in a profile view of 640 x 480.
    FArcView* Open(const Points& points) {
        std::vector<XYZ> along;
        for (const auto& p : points) along.push_back({p[0], p[1], p[2]});
        EXPECT_EQ(StoreRoadway(Run()->GetBase(), "Main", along), 0);
        roadway = Run()->FindRoadwayByName("Main");
        EXPECT_NE(roadway, nullptr);
        view = new FailingRefreshView(*Run());
        view->SetRoadway(roadway);
        ShowWindow(*view);
        EXPECT_TRUE(view->IsBound());
        return view;
    }
    // The stored points of Main.
    Points MainPoints() { return Stored<FRoadwayAllSet>(*Run()).at(0); }
    // The elevation a click at device point lands on.
    float ElevationAt(std::pair<int, int> at) { return WorldAt(*view, at)[1]; }
    void Puck(int button, int32_t x, int32_t y) {
        tablet->Press(button, x, y);
        uit::Pump();
        tablet->Release(button, x, y);
        uit::Pump();
    }

    FailingRefreshView* view = nullptr;
    FRoadway* roadway = nullptr;
    std::unique_ptr<tablet::testing::ScriptedTablet> tablet;
};

TEST_F(ProfileView, IsMadeForRoadwaysWithHAndZCoordinates) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    EXPECT_STREQ(v->GetViewName(), "Roadway Profile View");
    EXPECT_EQ(v->GetHelpContext(), 59);
    EXPECT_DOUBLE_EQ(v->Viewport()->lens, 1000000.0);
    EXPECT_TRUE(v->GetViewFilter().ShowRoadways());
    EXPECT_TRUE(v->GetViewFilter().ShowDXFObjects());
    EXPECT_TRUE(v->GetViewFilter().ShowDXFBackground());
    EXPECT_FALSE(v->GetViewFilter().ShowBarriers());
    EXPECT_FALSE(v->GetViewFilter().ShowReceivers());
    EXPECT_EQ(v->GetRoadway(), roadway);
    EXPECT_NE(v->GetArcData(), nullptr);
    EXPECT_FALSE(v->GetDrawingData()->GetEntities()->IsEmpty());

    BindArcViewTemplate();
    FObjectView* made = OpenArcView(Run());
    ASSERT_NE(dynamic_cast<FArcView*>(made), nullptr);
    made->GetWindow()->Destroy();
    // Other suites of this program find the template unbound.
    ArcViewTemplate().Unbind();
}

TEST_F(ProfileView, CommandsEnabledAndDisabled) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    auto enabled = [&](uint32_t id) {
        uiframe::TCommandEnabler enabler(id);
        EXPECT_TRUE(v->DispatchEnable(enabler)) << id;
        return enabler.IsEnabled();
    };
    for (uint32_t id : {209u, 210u, 211u, 294u, 295u, 296u, 24325u}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(enabled(id));
    }
    for (uint32_t id : {138u, 139u, 182u}) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(enabled(kCmInterpolateZ));
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    EXPECT_EQ(v->InputMode(), kInputProfile);
    EXPECT_TRUE(enabled(kCmInterpolateZ));
    EXPECT_EQ(v->GetSelection()->Count(), 1u) << "the roadway is selected";
    // 139 and 182 are enabled and do nothing.
    EXPECT_TRUE(v->DispatchCommand(139));
    EXPECT_TRUE(v->DispatchCommand(182));
    EXPECT_EQ(v->PickMode(), kPickNone);
    EXPECT_TRUE(script->MessageBoxes().empty());
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    EXPECT_EQ(v->InputMode(), kInputIdle);
}

// A click near a vertex sets its elevation; between two vertices it inserts a point at the plan
// position of the station; beyond the last vertex there is no place.
TEST_F(ProfileView, ClicksSetOrInsertPoints) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    const auto nearEnd = Device(*v, 100, 14);
    const float endZ = ElevationAt(nearEnd);
    Click(*v, {nearEnd.first - 3, nearEnd.second});
    Points points = MainPoints();
    ASSERT_EQ(points.size(), 2u) << "the roadway keeps its number of points";
    EXPECT_NEAR(points[1][2], endZ, 1e-3);

    const auto middle = Device(*v, 50, 12);
    const float middleZ = ElevationAt(middle);
    const float middleStation = WorldAt(*v, middle)[0];
    Click(*v, middle);
    points = MainPoints();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[1][0], middleStation, 1e-3) << "inserted before the segment's second point";
    EXPECT_NEAR(points[1][1], 0.0f, 1e-3);
    EXPECT_NEAR(points[1][2], middleZ, 1e-3);

    script->AnswerMessageBoxes({uiframe::IDOK});
    Click(*v, Device(*v, 106, 12));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Point Input Error");
    EXPECT_EQ(script->MessageBoxes()[0].text, "Unable to find Location to Insert new Point.");
    EXPECT_EQ(MainPoints().size(), 3u);
    Picture(*v, "arcview-profile");

    // The same spot twice: the second click ends the input.
    const auto spot = Device(*v, 25, 11);
    Click(*v, spot);
    EXPECT_EQ(v->InputMode(), kInputProfile);
    Click(*v, spot);
    EXPECT_EQ(v->InputMode(), kInputIdle);
}

// With tool 269 down the unmarked points between the point set now and the one set before get
// elevations by plan distance.
TEST_F(ProfileView, InterpolationBetweenMarkedPoints) {
    FArcView* v = Open({{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {150, 0, 0}});
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    Click(*v, Device(*v, 0, 10));
    bar->ToolButton(kCmInterpolateZ)->SetButtonState(uiframe::TButtonGadget::Down);
    ASSERT_TRUE(bar->IsInterpolateZOn());
    Click(*v, Device(*v, 150, 20));
    const Points points = MainPoints();
    ASSERT_EQ(points.size(), 4u);
    const float a = points[0][2], b = points[3][2];
    EXPECT_NEAR(a, 10.0f, 0.2f);
    EXPECT_NEAR(b, 20.0f, 0.2f);
    EXPECT_NEAR(points[1][2], a + (b - a) * 50.0f / 150.0f, 1e-3);
    EXPECT_NEAR(points[2][2], a + (b - a) * 100.0f / 150.0f, 1e-3);
    // Ending the input by the tool clears the marks and puts 269 up.
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    EXPECT_FALSE(bar->IsInterpolateZOn());
}

// An input dialog that keeps its changes: the click sets nothing and the profile input ends.
TEST_F(ProfileView, APendingInputDialogEndsTheProfileInput) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    auto* pending = new PendingDialog(*Run());
    Click(*v, Device(*v, 50, 12));
    EXPECT_EQ(pending->asked, std::vector<int>{kMsgApplyBeforeModify});
    EXPECT_EQ(v->InputMode(), kInputIdle);
    EXPECT_EQ(MainPoints().size(), 2u);
    delete pending;
}

TEST_F(ProfileView, ThePuckNeedsARegisteredProfile) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    script->AnswerMessageBoxes({uiframe::IDOK});
    Puck(0, 50, 15);
    EXPECT_EQ(v->InputMode(), kInputIdle);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, kObjectInputErrorCaption);
    EXPECT_EQ(script->MessageBoxes()[0].text,
              "You must first register the Roadway Profile View before creating objects with the digitizer.");
    EXPECT_EQ(MainPoints().size(), 2u);
}

// Command 138: three picks, the existing-input dialog with the puck; on OK the view takes the
// profile matrix and the puck enters profile points through it.
TEST_F(ProfileView, RegisteringTheProfileThenDigitizing) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    ASSERT_TRUE(v->DispatchCommand(kCmRegisterProfileExisting));
    EXPECT_EQ(v->PickMode(), kPickProfileExisting);
    int dialogs = 0;
    script->OnNextModal([&](uiframe::TWindow* modal) {
        ++dialogs;
        auto* dialog = dynamic_cast<FRegisterProfileExistingDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Tablet units are a tenth of a foot, the sheet's origin at station 0, elevation 0.
        Puck(0, 0, 0);
        Puck(0, 1000, 0);
        Puck(0, 500, 0);
        uit::ClickId(*dialog, uiframe::IDOK);
    });
    Click(*v, Device(*v, 0, 0));
    Click(*v, Device(*v, 100, 0));
    Click(*v, Device(*v, 50, 0));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(v->PickMode(), kPickNone);
    FPoint world(0, 0, 0, 0);
    v->TabletToWorld(FPoint(500, 150, 0, 0), world);
    EXPECT_NEAR(world.GetX(), WorldAt(*v, Device(*v, 50, 0))[0], 0.5);
    EXPECT_NEAR(world.GetY() - WorldAt(*v, Device(*v, 50, 0))[1], 15.0, 0.5);

    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    Puck(0, 500, 150);
    EXPECT_EQ(MainPoints().size(), 3u) << "a point inserted at the puck's station";
    EXPECT_TRUE(v->DigitizerInput());
    Puck(3, 0, 0);
    EXPECT_EQ(v->InputMode(), kInputIdle);
}

// Another object changed: nothing here. The roadway deleted elsewhere: its entities go, the view
// still holds it; after 31 it is dropped and tool 181 does nothing.
TEST_F(ProfileView, NotificationsOfOtherViews) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    EXPECT_EQ(StoreRoadway(Run()->GetBase(), "Other", {{0, 0, 0}, {10, 0, 0}}), 0);
    FRoadway* other = Run()->FindRoadwayByName("Other");
    ASSERT_NE(other, nullptr);
    RecordingView sender(*Run());
    const auto entities = v->GetDrawingData()->GetEntities()->Count();
    NotifyObjectChange(&sender, other, nullptr, 25, 1, false);
    EXPECT_EQ(v->GetDrawingData()->GetEntities()->Count(), entities);
    other->Forget();

    ASSERT_GE(roadway->Delete(OdSHALLOW), 0);
    NotifyObjectChange(&sender, roadway, nullptr, 24, 1, false);
    EXPECT_TRUE(v->GetDrawingData()->GetEntities()->IsEmpty());
    EXPECT_EQ(v->GetRoadway(), roadway);
    v->VnRunReverted(nullptr);
    EXPECT_EQ(v->GetRoadway(), nullptr);
    roadway->Forget();  // the test's own hold
    roadway = nullptr;
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    EXPECT_EQ(v->InputMode(), kInputIdle);
}

// A revert whose check of the roadway fails leaves the view without drawing data: it paints blank.
TEST_F(ProfileView, AFailedRevertPaintsBlank) {
    FArcView* v = Open({{0, 0, 10}, {100, 0, 20}});
    ASSERT_TRUE(v->VnRevert(false));
    EXPECT_NE(v->GetArcData(), nullptr) << "a sound revert rebuilds the profile";
    EXPECT_TRUE(dbErrors.Entries().empty());

    view->refreshStatus = -2002;
    ASSERT_TRUE(v->VnRevert(false));
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_EQ(dbErrors.Entries()[0].source, "ui\\arcview");
    EXPECT_EQ(v->GetArcData(), nullptr);
    EXPECT_EQ(v->GetDrawingData(), nullptr);
    const QImage blank = Picture(*v, "arcview-blank");
    const QRgb background = blank.pixel(2, 2);
    for (int y = 0; y < blank.height(); y += 7)
        for (int x = 0; x < blank.width(); x += 7) ASSERT_EQ(blank.pixel(x, y), background) << x << "," << y;
    dbErrors.Clear();
    EXPECT_EQ(v->GetRoadway(), roadway) << "the roadway is kept after a reported failure";
    view->refreshStatus = 0;
    v->SetRoadway(roadway);
    uit::Pump();
    EXPECT_NE(v->GetArcData(), nullptr);
}

}  // namespace
