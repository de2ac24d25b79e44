// Undo of the plan view's edits on the run's shared drawing data: the drawing data stays and only
// the entities of the objects the edit touched are built again, yet what it holds afterwards (the
// entity list in its order, the kernel's entity list in its order, the extents) and the picture
// are those of a drawing data built afresh from the run.
#include "iobjview_fixture.h"

#include <ui/ftgdata.h>
#include <ui/iobjedit.h>
#include <ui/planview.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <tg/tg_entity.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iobjview_test;

constexpr unsigned kCtrl = uiframe::MK_CONTROL;

std::string NameOf(const FPolylineObject* object) {
    OdString name;
    object->GetName(name);
    return name.StrGet() != nullptr ? name.StrGet() : "";
}

std::string IdOf(const OdOnDemand* reference) {
    if (reference == nullptr) return "-";
    const OdRef& ref = reference->GetRef();
    return std::to_string(ref.GetObjId().GetHigh()) + ":" + std::to_string(ref.GetObjId().GetLow());
}

std::string Format(const char* format, double a, double b, double c) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// What the shared drawing data holds, in its orders, and the plan's picture.
struct Drawing {
    std::vector<std::string> entities;
    std::vector<std::string> kernel;
    std::string extents;
    QImage picture;
};

class PlanUndoTest : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        // Objects of several kinds, so that an edited one has entities before and after it in
        // both lists: B1 (4 points), the roadway Main (3), the ground zone G1 (closed, 4), the
        // receiver R1 and the barrier B2 (2).
        OdBase* base = Run()->GetBase();
        ASSERT_EQ(StoreBarrier(base, "B1", {{-100, 0, 0}, {-60, 20, 0}, {-20, 0, 0}, {20, 20, 0}}, 10.0f), 0);
        ASSERT_EQ(StoreRoadway(base, "Main", {{50, -80, 0}, {50, 0, 0}, {50, 80, 0}}), 0);
        ASSERT_EQ((StorePolyline<FGroundZone, FNamedPoint>(base, "G1",
                                                            {{-80, -80, 0}, {0, -80, 0}, {0, -40, 0}, {-80, -40, 0}})),
                  0);
        ASSERT_EQ(StoreReceiver(base, "R1", {0, 40, 0}), 0);
        ASSERT_EQ(StoreBarrier(base, "B2", {{-100, 60, 0}, {100, 60, 0}}, 8.0f), 0);
        Run()->SetDirty(false);
        InstallDrawingDataFactory();
        Run()->RebuildDrawingData();
        plan = std::make_unique<FPlanView>(*Run());
        ShowWindow(*plan);
    }
    void TearDown() override {
        if (plan) {
            plan->Destroy();
            plan.reset();
        }
        SetDrawingDataFactory({});
        InputViewTest::TearDown();
    }

    FTGData* Host() { return dynamic_cast<FTGData*>(Run()->GetDrawingData()); }

    // The segments of the object named, in the order of its points.
    std::vector<FScreenEntity*> EntitiesOf(const std::string& name) {
        std::vector<FScreenEntity*> out;
        for (FScreenEntity* entity : *Host()->GetEntities()) {
            OdObject* loaded = nullptr;
            if (entity->GetObject() == nullptr || entity->GetObject()->Get(loaded) != 0) continue;
            auto* object = dynamic_cast<FPolylineObject*>(loaded);
            if (object != nullptr && NameOf(object) == name) out.insert(out.begin(), entity);
            entity->GetObject()->Unget(loaded);
        }
        return out;
    }
    void Select(const std::string& name, std::size_t segment) {
        plan->GetSelection()->Flush();
        const std::vector<FScreenEntity*> entities = EntitiesOf(name);
        ASSERT_LT(segment, entities.size()) << name;
        plan->GetSelection()->AddAtBack(entities[segment]);
    }
    // Ctrl-drags the middle of the selected segment 15 px right and 10 px down.
    void DragSelected() {
        auto* segment = dynamic_cast<FGVSObjectScreenEntity*>(plan->GetSelection()->Front());
        ASSERT_NE(segment, nullptr);
        const double* a = segment->GetFirstWorldPoint();
        const double* b = segment->GetSecondWorldPoint();
        const auto from = Device(*plan, static_cast<float>((a[0] + b[0]) / 2), static_cast<float>((a[1] + b[1]) / 2));
        const std::pair<int, int> to{from.first + 15, from.second + 10};
        uit::MouseDown(*plan, TPoint{from.first, from.second}, 1, kCtrl);
        uit::MouseMove(*plan, TPoint{to.first, to.second}, kCtrl);
        uit::MouseUp(*plan, TPoint{to.first, to.second}, 1, kCtrl);
    }

    Drawing Capture(const std::string& name) {
        Drawing drawing;
        drawing.picture = Picture(*plan, name);
        FTGData* host = Host();
        for (FScreenEntity* entity : *host->GetEntities()) {
            std::string text = std::to_string(entity->GetEntityType()) + " " + IdOf(entity->GetObject()) + " " +
                               IdOf(entity->GetFirstPoint()) + " " + IdOf(entity->GetSecondPoint());
            if (auto* segment = dynamic_cast<FGVSObjectScreenEntity*>(entity)) {
                const double* a = segment->GetFirstWorldPoint();
                const double* b = segment->GetSecondWorldPoint();
                text += Format(" (%.3f %.3f %.3f)", a[0], a[1], a[2]) + Format("-(%.3f %.3f %.3f)", b[0], b[1], b[2]);
            }
            drawing.entities.push_back(text);
        }
        for (LL_ITEM* item = host->GetDataArea()->entities->head; item != nullptr; item = item->next) {
            const auto* entity = static_cast<const TG_ENTITY*>(item->data);
            drawing.kernel.push_back(std::to_string(entity->type) + " " + (entity->layer ? entity->layer : "") + " " +
                                     std::to_string(entity->color) +
                                     Format(" %.3f %.3f %.3f", entity->extents[0], entity->extents[1],
                                            entity->extents[2]) +
                                     Format(" %.3f %.3f %.3f", entity->extents[3], entity->extents[4],
                                            entity->extents[5]));
        }
        const FPoint* low = host->ExtentsMinimum();
        const FPoint* high = host->ExtentsMaximum();
        drawing.extents = Format("%.4f %.4f %.4f", low->GetX(), low->GetY(), low->GetZ()) +
                          Format(" %.4f %.4f %.4f", high->GetX(), high->GetY(), high->GetZ());
        return drawing;
    }
    // The drawing a revert that discards the drawing data gives: the views told 31, the drawing
    // data built anew, the views told the framework's revert.
    Drawing FullRebuild(const std::string& name) {
        Run()->NotifyViews(kNotifyRunReverted);
        Run()->RebuildDrawingData();
        plan->Notify(uiframe::vnRevert, 0);
        return Capture(name);
    }
    static void ExpectSame(const Drawing& got, const Drawing& want) {
        EXPECT_EQ(got.entities, want.entities);
        EXPECT_EQ(got.kernel, want.kernel);
        EXPECT_EQ(got.extents, want.extents);
        EXPECT_TRUE(got.picture == want.picture) << "the pictures differ";
    }

    std::unique_ptr<FPlanView> plan;
};

TEST_F(PlanUndoTest, UndoRebuildsOnlyTheEditedObjectsAndDrawsWhatAFullBuildDraws) {
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"a point added within a barrier segment",
         [this] {
             Select("B1", 1);
             plan->DispatchCommand(kCmAddPointInSegment);
         }},
        {"the start point of the roadway deleted",
         [this] {
             Select("Main", 1);
             script->AnswerMessageBoxes({uiframe::IDYES});
             plan->DispatchCommand(kCmDeleteStartPoint);
         }},
        {"a barrier divided in two (a new object)",
         [this] {
             Select("B1", 1);
             plan->DispatchCommand(kCmDivideObject);
         }},
        {"the receiver deleted",
         [this] {
             Select("R1", 0);
             script->AnswerMessageBoxes({uiframe::IDYES});
             plan->DispatchCommand(kCmDeleteObjects);
         }},
        {"a ground-zone segment dragged (only points stored)",
         [this] {
             Select("G1", 2);
             DragSelected();
         }},
        {"the first barrier deleted",
         [this] {
             Select("B1", 2);
             script->AnswerMessageBoxes({uiframe::IDYES});
             plan->DispatchCommand(kCmDeleteObjects);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "plan-undo-" + std::to_string(++index);
        const Drawing before = Capture(name + "-before");
        FTGData* host = Host();
        c.edit();
        ASSERT_EQ(Run()->TransactionOwner(), plan.get()) << "the edit is open";
        ASSERT_NE(Capture("").entities, before.entities) << "the edit shows";

        EXPECT_TRUE(plan->DispatchCommand(kCmEditUndo));
        EXPECT_EQ(Run()->GetDrawingData(), host) << "the drawing data was kept";
        EXPECT_TRUE(plan->GetSelection()->IsEmpty());
        const Drawing undone = Capture(name + "-undone");
        ExpectSame(undone, before);
        ExpectSame(undone, FullRebuild(name + "-full"));
    }
}

TEST_F(PlanUndoTest, UndoAfterAnEarlierCommittedEditPutsEveryListInBuildOrder) {
    // The first edit is committed when the second begins: B1's new entities stand at the front of
    // the entity list and at the end of the kernel's, not where a build puts them.
    Select("B1", 0);
    plan->DispatchCommand(kCmAddPointInSegment);
    Select("B2", 0);
    plan->DispatchCommand(kCmAddPointInSegment);
    FTGData* host = Host();
    EXPECT_TRUE(plan->DispatchCommand(kCmEditUndo));
    EXPECT_EQ(Run()->GetDrawingData(), host);
    const Drawing undone = Capture("plan-undo-after-commit");
    EXPECT_EQ(EntitiesOf("B1").size(), 4u) << "the committed point stays";
    EXPECT_EQ(EntitiesOf("B2").size(), 1u);
    ExpectSame(undone, FullRebuild("plan-undo-after-commit-full"));
}

}  // namespace
