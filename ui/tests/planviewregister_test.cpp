// The plan view's registration commands on a real run: the plan matrix loaded at set-up and after
// an accepted registration (145, 144), the DXF registration (142) reaching the import seam's
// transforms (recording fakes) after a background or an objects import, Retry restarting the pick,
// 140's pick without effect, and a pending input dialog stopping every command.
#include "dialogtest.h"
#include "iobjview_fixture.h"

#include <ui/planview.h>
#include <ui/rgstrdlg.h>

#include <tg/tg_geom3d.h>

#include <tablet/scripted.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace iobjview_test;

class PlanRegistration : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        tablet = std::make_unique<tablet::testing::ScriptedTablet>();
        // A new run is metric; the typed values of these tests are feet.
        SetRunUnits(*Run(), 0);
        saved = InputImportFunctions();
        InputImportFunctions() = FInputImportFunctions{};
        InputImportFunctions().transformDXFObjects = [this](FInputObjectView* v) {
            EXPECT_EQ(v, plan.get());
            ++objectTransforms;
        };
        InputImportFunctions().transformDXFBackground = [this](FInputObjectView* v, FTGData* shared) {
            EXPECT_EQ(v, plan.get());
            EXPECT_EQ(shared, Run()->GetDrawingData());
            ++backgroundTransforms;
        };
    }
    void TearDown() override {
        if (plan) {
            plan->Destroy();
            plan.reset();
        }
        InputImportFunctions() = saved;
        SetDrawingDataFactory({});
        InputViewTest::TearDown();
        tablet.reset();
    }

    FPlanView* Open() {
        InstallDrawingDataFactory();
        EXPECT_EQ(StoreRoadway(Run()->GetBase(), "Main", {{0, 0, 0}, {1000, 0, 0}}), 0);
        Run()->RebuildDrawingData();
        plan = std::make_unique<FPlanView>(*Run());
        ShowWindow(*plan);
        return plan.get();
    }
    // A DXF import through the seam: as background or as objects.
    void Import(bool background) {
        InputImportFunctions().importDXFFile = [background](FInputObjectView*, bool* asBackground, FTGData*) {
            *asBackground = background;
            return true;
        };
        ASSERT_TRUE(plan->DispatchCommand(kCmImportDXF));
        ASSERT_TRUE(plan->DXFImported());
    }
    bool Enabled(uint32_t id) {
        uiframe::TCommandEnabler enabler(id);
        EXPECT_TRUE(plan->DispatchEnable(enabler)) << id;
        return enabler.IsEnabled();
    }
    void Puck(int32_t x, int32_t y) {
        tablet->Press(0, x, y);
        uit::Pump();
        tablet->Release(0, x, y);
        uit::Pump();
    }
    void ThreeClicks() {
        for (auto [x, y] : {std::pair{100.0f, 100.0f}, std::pair{100.0f, 300.0f}, std::pair{100.0f, 200.0f}})
            Click(*plan, Device(*plan, x, y));
    }
    // Where the view's digitizer part puts tablet (x, y).
    std::pair<float, float> TabletToWorld(float x, float y) {
        FPoint world(0, 0, 0, 0);
        plan->TabletToWorld(FPoint(x, y, 0, 0), world);
        return {world.GetX(), world.GetY()};
    }
    static void TypeInto(FRegisterBaseDialog& dialog, int id, const std::string& text) {
        dialog.Field(id).SetText("");
        uit::Type(dialog.Field(id), text);
        uit::Pump();
    }
    static void TypeSix(FRegisterBaseDialog& dialog) {
        const std::pair<int, const char*> values[] = {{203, "1000"}, {204, "1000"}, {209, "1000"},
                                                      {210, "2000"}, {215, "1000"}, {216, "1500"}};
        for (const auto& [id, text] : values) TypeInto(dialog, id, text);
    }

    std::unique_ptr<tablet::testing::ScriptedTablet> tablet;
    std::unique_ptr<FPlanView> plan;
    FInputImportFunctions saved;
    int objectTransforms = 0;
    int backgroundTransforms = 0;
};

TEST_F(PlanRegistration, TheViewTakesThePlanMatrixAtSetUp) {
    ChangePreferences(*Run(), [](FPreferences& p) {
        for (int i = 0; i < 16; ++i) p.thePlanRegistration[i] = i % 5 == 0 ? 3.0 : 0.0;
        p.thePlanRegistration[15] = 1.0;
        p.thePlanRegistration[12] = 7.0;
    });
    Open();
    EXPECT_EQ(TabletToWorld(1, 2), (std::pair<float, float>{10.0f, 6.0f}));
}

// 145: the typed dialog on OK; the view's digitizer maps through the new matrix at once.
TEST_F(PlanRegistration, TypedRegistrationIsLoadedIntoTheView) {
    Open();
    int dialogs = 0;
    script->OnNextModal([&](uiframe::TWindow* modal) {
        ++dialogs;
        auto* dialog = dynamic_cast<FRegisterPlanTypedDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetCaption(), "Register Plan with Typed Coordinates");
        EXPECT_FALSE(plan->IsTabletEnabled());
        TypeSix(*dialog);
        Puck(0, 0);
        Puck(0, 500);
        Puck(0, 250);
        uit::ClickId(*dialog, uiframe::IDOK);
    });
    ASSERT_TRUE(plan->DispatchCommand(kCmRegisterPlanTyped));
    EXPECT_EQ(dialogs, 1);
    const auto world = TabletToWorld(0, 250);
    EXPECT_NEAR(world.first, 1000.0f, 1e-3);
    EXPECT_NEAR(world.second, 1500.0f, 1e-3);
}

// 144: three clicks, then the existing-input dialog with those points; Retry picks again in the
// same mode, Cancel ends the pick and loads nothing.
TEST_F(PlanRegistration, ExistingInputPicksAndRetries) {
    Open();
    std::vector<int> answers = {kRegisterRetryId, uiframe::IDCANCEL};
    std::vector<float> leftY;
    std::function<void(uiframe::TWindow*)> answer = [&](uiframe::TWindow* modal) {
        auto* dialog = dynamic_cast<FRegisterPlanExistingDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        leftY.push_back(dialog->Left(1).GetY());
        const int id = answers.front();
        answers.erase(answers.begin());
        if (!answers.empty()) script->OnNextModal(answer);
        uit::ClickId(*dialog, id);
    };
    script->OnNextModal(answer);
    ASSERT_TRUE(plan->DispatchCommand(kCmRegisterPlanExisting));
    EXPECT_EQ(plan->PickMode(), kPickPlanExisting);
    ThreeClicks();
    EXPECT_EQ(plan->PickMode(), kPickPlanExisting) << "Retry picks again";
    ThreeClicks();
    EXPECT_EQ(plan->PickMode(), kPickNone);
    ASSERT_EQ(leftY.size(), 2u);
    EXPECT_NEAR(leftY[0], 300.0f, 2.0f) << "the second pick";
    EXPECT_EQ(TabletToWorld(5, 5), (std::pair<float, float>{5.0f, 5.0f})) << "nothing loaded";
}

// 142 is offered once a DXF drawing was imported; its OK transforms the background, and the DXF
// polylines too when the import made objects. Cancel transforms nothing.
TEST_F(PlanRegistration, DXFRegistrationCallsTheTransformsOfTheImport) {
    struct Case {
        bool background;
        int answer;
        int objects, backgrounds;
    };
    const Case cases[] = {{true, uiframe::IDOK, 0, 1},
                          {false, uiframe::IDOK, 1, 1},
                          {false, uiframe::IDCANCEL, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.background ? "background" : "objects") + (c.answer == 1 ? " OK" : " Cancel"));
        Open();
        EXPECT_FALSE(Enabled(kCmRegisterDXFTyped));
        EXPECT_FALSE(Enabled(kCmRegisterDXFExisting));
        EXPECT_TRUE(Enabled(kCmRegisterPlanTyped));
        Import(c.background);
        EXPECT_TRUE(Enabled(kCmRegisterDXFTyped));
        EXPECT_TRUE(Enabled(kCmRegisterDXFExisting));
        objectTransforms = backgroundTransforms = 0;
        script->OnNextModal([&](uiframe::TWindow* modal) {
            auto* dialog = dynamic_cast<FRegisterDXFTypedDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The picked points typed as their own true coordinates: no deviation to warn of.
            for (int id : {200, 201, 206, 207, 212, 213})
                TypeInto(*dialog, id + 3, dialog->Field(id).GetText());
            uit::ClickId(*dialog, c.answer);
        });
        ASSERT_TRUE(plan->DispatchCommand(kCmRegisterDXFTyped));
        EXPECT_EQ(plan->PickMode(), kPickDXFTyped);
        ThreeClicks();
        EXPECT_EQ(plan->PickMode(), kPickNone);
        EXPECT_EQ(objectTransforms, c.objects);
        EXPECT_EQ(backgroundTransforms, c.backgrounds);
        plan->Destroy();
        plan.reset();
        Run()->Revert(false);
    }
}

// 140 picks three points that nothing evaluates.
TEST_F(PlanRegistration, DXFExistingPickEndsWithoutEffect) {
    Open();
    Import(true);
    ASSERT_TRUE(plan->DispatchCommand(kCmRegisterDXFExisting));
    EXPECT_EQ(plan->PickMode(), kPickDXFExisting);
    ThreeClicks();
    EXPECT_EQ(plan->PickMode(), kPickNone);
    EXPECT_EQ(objectTransforms + backgroundTransforms, 0);
}

// An input dialog that keeps its changes stops every registration command before it starts.
TEST_F(PlanRegistration, APendingInputDialogStopsTheCommands) {
    Open();
    Import(true);
    auto* pending = new PendingDialog(*Run());
    for (uint32_t id : {kCmRegisterPlanTyped, kCmRegisterPlanExisting, kCmRegisterPlanMatch,
                        kCmRegisterDXFTyped, kCmRegisterDXFExisting}) {
        SCOPED_TRACE(id);
        pending->asked.clear();
        ASSERT_TRUE(plan->DispatchCommand(id));
        EXPECT_EQ(pending->asked, std::vector<int>{25619});
        EXPECT_EQ(plan->PickMode(), kPickNone);
    }
    delete pending;
}

}  // namespace
