// Chains and paths of DXF segments in an input view of a run: the chain order of the conversion
// commands, the refusals, the path search with a branch that dead-ends, no path, and segments
// already joined.
#include <dxfimp/dxfchain.h>

#include "iobjedit_fixture.h"

#include <appsvc/gauge.h>

namespace {

using namespace iobjedit_test;
using uiframe::IDOK;

class DXFChains : public EditTest {
protected:
    // Segments stored as one-segment DXF polylines; the first point numbers name them.
    void StoreSegments(const std::vector<std::pair<XYZ, XYZ>>& segments) {
        int16_t number = 1;
        for (const auto& [a, b] : segments) {
            ASSERT_EQ(StoreDxfSegment(Base(), a, b, number), 0);
            number += 2;
        }
    }
    FScreenEntity* Seg(EditView& view, int firstNumber) { return Segment(view, "DXF", firstNumber); }
    std::vector<FScreenEntity*> Selection(EditView& view) {
        return {view.GetSelection()->begin(), view.GetSelection()->end()};
    }
};

TEST_F(DXFChains, SelectionsAreOrderedIntoOneChainOrRefused) {
    // P-Q (1), Q-R (3), R-S (5), and T-U (7) apart from them.
    StoreSegments({{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {20, 0, 0}}, {{20, 0, 0}, {30, 5, 0}}, {{50, 50, 0}, {60, 50, 0}}});
    ASSERT_EQ(StoreReceiver(Base(), "Rcv", {5, 20, 0}), 0);
    EditView* view = OpenView();
    FScreenEntity* receiver = Segment(*view, "Rcv", -1);
    ASSERT_NE(receiver, nullptr);
    const struct {
        const char* name;
        std::vector<int> selected;  // first point numbers; 0 the receiver
        std::vector<int> chain;     // the selection afterwards
        bool result;
        const char* box;
    } cases[] = {
        {"Q-R, R-S, P-Q", {3, 5, 1}, {1, 3, 5}, true, nullptr},
        {"P-Q, Q-R, R-S reversed", {1, 3, 5}, {5, 3, 1}, true, nullptr},
        {"one segment", {3}, {3}, true, nullptr},
        {"two apart", {1, 5}, {1, 5}, false, "DXF conversion Error|Could not join selected DXF segments."},
        {"a gap in a pass", {1, 3, 7}, {1, 3, 7}, false, "DXF conversion Error|Could not join selected DXF segments."},
        {"nothing", {}, {}, false, "DXF conversion Error|You must first select 1 or more DXF segments."},
        {"a receiver alone", {0}, {0}, false, "DXF conversion Error|You must first select 1 or more DXF segments."},
        {"a receiver among them", {1, 0}, {1, 0}, false, "DXF conversion Error|Only DXF segments should be selected."},
    };
    const auto entity = [&](int number) { return number == 0 ? receiver : Seg(*view, number); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->GetSelection()->Flush();
        for (int number : c.selected) Select(*view, {entity(number)});
        if (c.box != nullptr) script->AnswerMessageBoxes({IDOK});
        const std::size_t boxes = Boxes().size();
        EXPECT_EQ(ConvertDXFSegments(view, view->GetSelection()), c.result);
        std::vector<FScreenEntity*> expected;
        for (int number : c.chain) expected.push_back(entity(number));
        EXPECT_EQ(Selection(*view), expected);
        if (c.box != nullptr) {
            ASSERT_EQ(Boxes().size(), boxes + 1);
            EXPECT_EQ(Boxes().back(), c.box);
        } else {
            EXPECT_EQ(Boxes().size(), boxes);
        }
    }
    view->GetSelection()->Flush();
}

TEST_F(DXFChains, PointsCoincideWithinTheTolerance) {
    StoreSegments({{{100000, 0, 0}, {100000.005f, 0, 0}}, {{0, 0, 0}, {0, 0, 0.5f}}});
    EditView* view = OpenView();
    FScreenEntity* near = Seg(*view, 1);
    FScreenEntity* apart = Seg(*view, 3);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(apart, nullptr);
    // About 0.01 ft at 100,000 ft; a float holds 100000.005 as 100000.0 or 100000.0078.
    EXPECT_TRUE(PointsCoincide(near->GetFirstPoint(), near->GetSecondPoint()));
    EXPECT_TRUE(PointsCoincide(apart->GetFirstPoint(), apart->GetFirstPoint()));
    EXPECT_FALSE(PointsCoincide(apart->GetFirstPoint(), apart->GetSecondPoint()));
    view->GetSelection()->Flush();
}

TEST_F(DXFChains, FindPathFollowsTouchingSegmentsPastADeadEnd) {
    // A (1) -> B (3) -> C (7) -> E (9) with a dead-end branch D (5) at B's far end, stored (so
    // tried) before C, and an island F (11).
    StoreSegments({{{0, 0, 0}, {10, 0, 0}},
                   {{10, 0, 0}, {20, 0, 0}},
                   {{20, 0, 0}, {20, 10, 0}},
                   {{20, 0, 0}, {30, 0, 0}},
                   {{30, 0, 0}, {40, 0, 0}},
                   {{70, 30, 0}, {80, 30, 0}}});
    EditView* view = OpenView();
    InstallDXFChainFunctions();
    // Target E first, start A last.
    Select(*view, {Seg(*view, 9), Seg(*view, 1)});
    view->CmFindDXFPath();
    EXPECT_EQ(Selection(*view), (std::vector<FScreenEntity*>{Seg(*view, 9), Seg(*view, 7), Seg(*view, 3), Seg(*view, 1)}));
    EXPECT_TRUE(Boxes().empty());

    // No path to the island: the dialog shows 25027 and waits for OK.
    view->GetSelection()->Flush();
    Select(*view, {Seg(*view, 11), Seg(*view, 1)});
    {
        FScriptedGaugeUi gauges;
        gauges.PressAtValue(0, kGaugeOk);
        FScopedGaugeUi installed(gauges);
        view->CmFindDXFPath();
        ASSERT_EQ(gauges.Records().size(), 1u);
        EXPECT_EQ(gauges.Records()[0]->caption, "Find Path");
        const std::vector<std::string>& lines2 = gauges.Records()[0]->lines2;
        EXPECT_NE(std::find(lines2.begin(), lines2.end(), "Failed to find a connecting path."), lines2.end());
    }
    EXPECT_EQ(Selection(*view), (std::vector<FScreenEntity*>{Seg(*view, 11), Seg(*view, 1)}));

    // Joined end to start already (B's start is A's end): nothing happens, nothing is shown.
    view->GetSelection()->Flush();
    Select(*view, {Seg(*view, 3), Seg(*view, 1)});
    view->CmFindDXFPath();
    EXPECT_EQ(Selection(*view), (std::vector<FScreenEntity*>{Seg(*view, 3), Seg(*view, 1)}));

    // One segment selected: 25026.
    view->GetSelection()->Flush();
    Select(*view, {Seg(*view, 3)});
    script->AnswerMessageBoxes({IDOK});
    view->CmFindDXFPath();
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "DXF Find Path Error|You must select exactly 2 DXF segments.");
    view->GetSelection()->Flush();
}

}  // namespace
