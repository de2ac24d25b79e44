// The status bar: the pictures of the kinds a filter shows, in order, with and without the
// parallel-barrier flag; the coordinates and their labels; the unit and the information text.
#include <ui/statbar.h>

#include <nobject/dictclasses.h>

#include <QLabel>

#include <vector>

#include "barstest.h"

using namespace uiframe;

namespace {

// Puts a status bar into a frame window and reads its gadget list after each call, so that the
// order of the pictures is checked and not just their presence. Once created, the bar has nine
// fixed gadgets; ShowFilter puts pictures between the label and the first coordinate, and Shown
// collects that stretch. SetUp publishes the bar in theStatusBar, and TearDown expects the pointer
// to be null once the frame is gone. Flag 30 switches to the parallel mode, in which some kinds
// get other pictures.
class StatusBar : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        frame = std::make_unique<TWindow>(nullptr, "Frame");
        frame->Attr.W = 1000;
        frame->Attr.H = 60;
        // Made before the frame is created, so that it is created along with it. The other fixed
        // gadgets come only with that step: a bar that was never created has just the hint.
        bar = new FGVSStatusBar(frame.get());
        theStatusBar = bar;
        frame->Create();
        bar->GetWidget()->resize(1000, 30);
    }
    void TearDown() override {
        // Destroying the frame has to take the bar with it and clear theStatusBar; from here on
        // the fixture's own bar pointer must not be used.
        frame.reset();
        EXPECT_EQ(theStatusBar, nullptr);
        BarsTest::TearDown();
    }
    // The pictures between "Objects Shown:" and the first coordinate, left to right.
    std::vector<FGVSStatusBar::PictureKind> Shown() const {
        std::vector<FGVSStatusBar::PictureKind> kinds;
        const auto& gadgets = bar->Gadgets();
        auto at = std::find(gadgets.begin(), gadgets.end(), bar->ObjectsShownLabel());
        // Starts behind the label, which must therefore be in the list, and stops at the first
        // coordinate. A gadget that is none of the bar's pictures is passed over.
        for (++at; at != gadgets.end() && *at != bar->FirstCoordinate(); ++at)
            for (int kind = 0; kind < FGVSStatusBar::kPictureCount; ++kind)
                if (*at == bar->Picture(static_cast<FGVSStatusBar::PictureKind>(kind)))
                    kinds.push_back(static_cast<FGVSStatusBar::PictureKind>(kind));
        return kinds;
    }
    static FViewFilter Filter(std::initializer_list<int> flags) {
        FViewFilter filter;
        // The order of the flags has no effect: the case that gives {7, 1, 4} still expects the
        // bar's own order.
        for (int flag : flags) filter.SetFlag(flag, true);
        return filter;
    }

    std::unique_ptr<TWindow> frame;
    FGVSStatusBar* bar = nullptr;
};

using K = FGVSStatusBar::PictureKind;

TEST_F(StatusBar, GadgetsAfterTheHintInOrder) {
    const auto& gadgets = bar->Gadgets();
    // An ASSERT, because the lines below index the list up to 8.
    ASSERT_EQ(gadgets.size(), 9u) << "hint, separator, label, separator, X, Y, unit, separator, info";
    EXPECT_NE(dynamic_cast<TSeparatorGadget*>(gadgets[1]), nullptr);
    EXPECT_EQ(gadgets[2], bar->ObjectsShownLabel());
    EXPECT_EQ(bar->ObjectsShownLabel()->GetText(), "Objects Shown:");
    EXPECT_NE(dynamic_cast<TSeparatorGadget*>(gadgets[3]), nullptr);
    EXPECT_EQ(gadgets[4], bar->FirstCoordinate());
    EXPECT_EQ(gadgets[5], bar->SecondCoordinate());
    EXPECT_EQ(gadgets[6], bar->UnitText());
    EXPECT_NE(dynamic_cast<TSeparatorGadget*>(gadgets[7]), nullptr);
    EXPECT_EQ(gadgets[8], bar->InfoText());
    EXPECT_EQ(bar->FirstCoordinate()->GetText(), "X: ");
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Y: ");
    EXPECT_EQ(bar->FirstCoordinate()->GetBorderStyle(), TGadget::Recessed);
    EXPECT_EQ(bar->UnitText()->GetBorderStyle(), TGadget::None);
    EXPECT_EQ(bar->InfoText()->NumChars(), 40);
    EXPECT_TRUE(Shown().empty()) << "no picture before the first filter";
}

TEST_F(StatusBar, ShowFilterOrdersThePicturesWithAndWithoutTheParallelFlag) {
    // The expected pictures stand from left to right, and their order is part of the comparison.
    struct Case {
        const char* name;
        FViewFilter filter;
        std::vector<K> shown;
    };
    // With flag 30 the roadway, receiver and barrier pictures give way to the parallel roadway,
    // analysis location and cross section; the building, terrain line and zone pictures stay the
    // same. Flag 30 alone shows nothing, since it only decides which pictures the other flags get.
    const Case cases[] = {
        {"nothing", Filter({}), {}},
        {"the eight kinds",
         Filter({0, 1, 2, 3, 4, 5, 6, 7}),
         {FGVSStatusBar::kRoadwayPicture, FGVSStatusBar::kReceiverPicture, FGVSStatusBar::kBarrierPicture,
          FGVSStatusBar::kBuildingPicture, FGVSStatusBar::kTerrainLinePicture,
          FGVSStatusBar::kGroundZonePicture, FGVSStatusBar::kTreeZonePicture,
          FGVSStatusBar::kContourZonePicture}},
        {"parallel mode",
         Filter({0, 1, 2, 3, 4, 5, 6, 7, 30}),
         {FGVSStatusBar::kParallelRoadwayPicture, FGVSStatusBar::kAnalysisLocationPicture,
          FGVSStatusBar::kCrossSectionPicture, FGVSStatusBar::kBuildingPicture,
          FGVSStatusBar::kTerrainLinePicture, FGVSStatusBar::kGroundZonePicture,
          FGVSStatusBar::kTreeZonePicture, FGVSStatusBar::kContourZonePicture}},
        {"parallel mode, barriers and receivers",
         Filter({0, 2, 30}),
         {FGVSStatusBar::kAnalysisLocationPicture, FGVSStatusBar::kCrossSectionPicture}},
        {"some kinds", Filter({7, 1, 4}),
         {FGVSStatusBar::kRoadwayPicture, FGVSStatusBar::kGroundZonePicture,
          FGVSStatusBar::kContourZonePicture}},
        {"names, numbers, DXF and contours show no picture",
         Filter({8, 9, 10, 11, 12, 14, 20, 21, 29}),
         {}},
        {"the parallel flag alone", Filter({30}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->ShowFilter(c.filter);
        EXPECT_EQ(Shown(), c.shown);
        // One bar serves all cases, so each call must first remove the pictures of the case
        // before. After the eight kinds, parallel mode has to give 9 + 8 = 17 gadgets and not 25.
        EXPECT_EQ(bar->GadgetCount(), 9 + static_cast<int>(c.shown.size()));
    }
    bar->ShowFilter(Filter({0, 1, 2, 3, 4, 5, 6, 7}));
    Shot(*bar, "status_bar_plan");
    bar->ShowFilter(Filter({0, 1, 2, 30}));
    Shot(*bar, "status_bar_parallel");
}

TEST_F(StatusBar, HideObjectsShownKeepsTheLabel) {
    bar->ShowFilter(Filter({0, 1, 2}));
    // Three pictures were shown, so the count goes from 12 back to the nine fixed gadgets.
    bar->HideObjectsShown();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(bar->GadgetCount(), 9);
    bar->HideObjectsShown();
    EXPECT_EQ(bar->GadgetCount(), 9) << "removing pictures that are not there does nothing";
    bar->ShowFilter(Filter({1}));
    EXPECT_EQ(Shown(), std::vector<K>{FGVSStatusBar::kRoadwayPicture}) << "they come back";
}

TEST_F(StatusBar, CoordinatesInDisplayUnitsWithTheirLabels) {
    const FPoint point(1234.56f, 42.0f, 3.0f, 1);
    bar->ShowCoordinates(point, true, 0);
    // 1234.56 rounds to 1234.6, which is wider than five characters and gets no padding, while
    // 42.0 has four and gets one blank.
    EXPECT_EQ(bar->FirstCoordinate()->GetText(), "X: 1234.6");
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Y:  42.0") << "%5.1f pads to five";
    EXPECT_EQ(bar->UnitText()->GetText(), "ft");
    Shot(*bar, "status_bar_coordinates");

    // Passing false changes the labels only: the value beside Z is still the point's second one,
    // 42.0, and not its third, 3.0.
    bar->ShowCoordinates(point, false, 0);
    EXPECT_EQ(bar->FirstCoordinate()->GetText(), "H: 1234.6");
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Z:  42.0");

    // The last argument picks the unit. 1234.56 × 0.3048 = 376.29 is shown as 376.3, and 42 ×
    // 0.3048 = 12.80 as 12.8 with one blank in front.
    bar->ShowCoordinates(point, true, 1);
    EXPECT_EQ(bar->FirstCoordinate()->GetText(), "X: 376.3") << "1234.56 ft in metres";
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Y:  12.8");
    EXPECT_EQ(bar->UnitText()->GetText(), "m");

    // Clearing keeps the label with its blank and drops the value; the unit text goes too.
    bar->ClearCoordinates(false);
    EXPECT_EQ(bar->FirstCoordinate()->GetText(), "H: ");
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Z: ");
    EXPECT_EQ(bar->UnitText()->GetText(), "");
    bar->ClearCoordinates(true);
    EXPECT_EQ(bar->FirstCoordinate()->GetText(), "X: ");
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Y: ");
}

TEST_F(StatusBar, ACoordinateTextNeverPassesNineteenCharacters) {
    // The full text would have 24 characters: three for the label, a minus, 18 digits, the point
    // and one decimal. It has to be cut to 19.
    bar->SetFirstCoordinate(-3.0e17f, true);
    EXPECT_EQ(bar->FirstCoordinate()->GetText().size(), 19u);
    // rfind from position 0 tests the beginning of the text, so the label and the sign must
    // survive the cut.
    EXPECT_EQ(bar->FirstCoordinate()->GetText().rfind("X: -", 0), 0u);
    // A small negative value rounds to -0.0 and keeps its sign; its four characters are padded to
    // five.
    bar->SetSecondCoordinate(-0.04f, true);
    EXPECT_EQ(bar->SecondCoordinate()->GetText(), "Y:  -0.0");
}

TEST_F(StatusBar, InfoText) {
    // The text has exactly 40 characters, the number InfoText reports as its width, and must
    // arrive whole.
    bar->SetInfoText("Click the first point of the new roadway");
    EXPECT_EQ(bar->InfoText()->GetText(), "Click the first point of the new roadway");
    // The Qt label is read as well, because the gadget could hold the new text without having
    // passed it on to the widget.
    auto* label = qobject_cast<QLabel*>(bar->InfoText()->Widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Click the first point of the new roadway");
    bar->ShowFilter(Filter({0, 1, 2, 3}));
    bar->ShowCoordinates(FPoint(1234.56f, 5678.9f, 0, 1), true, 0);
    Shot(*bar, "status_bar_info");
}

TEST_F(StatusBar, CallsBeforeSetUpDoNothing) {
    // It has no parent and is never created, so each call meets a bar without its gadgets. The
    // count of 1 at the end shows that none of them added one.
    FGVSStatusBar unmade(nullptr);
    unmade.ShowFilter(Filter({0, 1}));
    unmade.SetFirstCoordinate(1.0f, true);
    unmade.ClearCoordinates(true);
    unmade.SetInfoText("x");
    EXPECT_EQ(unmade.Picture(FGVSStatusBar::kBarrierPicture), nullptr);
    EXPECT_EQ(unmade.GadgetCount(), 1) << "the hint only";
}

}  // namespace
