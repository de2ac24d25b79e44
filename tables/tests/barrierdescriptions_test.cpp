// The barrier descriptions and barrier-segment descriptions tables on a run written and opened
// again through the kernel: walls, berms, a barrier at ground level, rounding of each cost to
// hundreds and the total of the rounded costs, metric display, the closing line between barriers,
// and a barrier design's perturbation steps followed through 28 and 29, 61 and 62.
#include "designs_fixture.h"

#include <tables/barsegd.h>
#include <tables/bdestbl.h>

#include <ui/barrtables.h>

#include <nobject/barrierdesign.h>

#include <algorithm>

namespace tables_test {
namespace {

struct PointSpec {
    float x, y, height;
};
struct BarrierSpec {
    const char* name;
    int32_t type;
    float perArea, perVolume, perLength, topWidth;
    std::vector<PointSpec> points;
};

// The barriers of every test: a wall of 100 ft from 10 to 14 ft ($20/sq ft, $5/ft), a berm of
// 27 ft 3 ft high (top 2 ft, 2:1, $10/cu yd), a wall at ground level and a wall of three points
// at $20.40/sq ft. Each point may move 2 ft per step, two steps up and one down.
const std::vector<BarrierSpec> kBarriers = {
    {"W1", 0, 20.0f, 0.0f, 5.0f, 0.0f, {{0, 0, 10}, {100, 0, 14}}},
    {"B1", 1, 0.0f, 10.0f, 0.0f, 2.0f, {{0, 50, 3}, {27, 50, 3}}},
    {"F1", 0, 20.0f, 0.0f, 5.0f, 0.0f, {{0, 100, 0}, {60, 100, 0}}},
    {"W3", 0, 20.40f, 0.0f, 5.0f, 0.0f, {{0, 200, 10}, {100, 200, 14}, {150, 200, 14}}},
};

int StoreBarriers(OdBase* base, const std::vector<BarrierSpec>& specs, std::vector<FBarrier*>* kept) {
    int r = 0;
    for (const BarrierSpec& spec : specs) {
        auto* barrier = new FBarrier();
        if (r >= 0) r = barrier->Assign(base);
        barrier->theName = spec.name;
        barrier->theType = spec.type;
        barrier->theCostPerArea = spec.perArea;
        barrier->theCostPerVolume = spec.perVolume;
        barrier->theCostPerLength = spec.perLength;
        barrier->theTopWidth = spec.topWidth;
        barrier->theRun = 2.0f;
        barrier->theRise = 1.0f;
        int16_t number = 1;
        for (const PointSpec& p : spec.points) {
            auto* point = new FBarrierPoint();
            if (r >= 0) r = point->Assign(base);
            point->theNumber = number;
            point->theName = ("P" + std::to_string(number++)).c_str();
            point->X() = p.x;
            point->Y() = p.y;
            point->theHeight = p.height;
            point->thePerturbationIncrement = 2.0f;
            point->thePerturbationsUp = 2;
            point->thePerturbationsDown = 1;
            if (r >= 0) r = barrier->thePoints.Append(point, 1);
            point->Forget();
        }
        if (r >= 0) r = barrier->Store(OdDEEP);
        if (kept != nullptr) {
            kept->push_back(barrier);
        } else {
            barrier->Forget();
        }
    }
    return r;
}

// A design named name of the barriers at the given indexes, every step at baseline.
int StoreDesign(OdBase* base, const char* name, const std::vector<FBarrier*>& barriers, std::vector<int> which) {
    auto* design = new FBarrierDesign();
    int r = design->Assign(base);
    design->theName = name;
    for (int index : which) {
        auto* wrapper = new FBarrierWrapper(barriers[static_cast<size_t>(index)]);
        if (r >= 0) r = wrapper->Assign(base);
        if (r >= 0) r = wrapper->Store(OdDEEP);
        if (r >= 0) r = design->theBarrierWrappers.Append(wrapper, 0);
        wrapper->Forget();
    }
    if (r >= 0) r = design->Store(OdDEEP);
    design->Forget();
    return r;
}

int StoreRun(OdBase* base) {
    std::vector<FBarrier*> barriers;
    int r = StoreBarriers(base, kBarriers, &barriers);
    if (r >= 0) r = StoreDesign(base, "D1", barriers, {0, 3});
    if (r >= 0) r = StoreDesign(base, "D2", barriers, {1});
    for (FBarrier* barrier : barriers) barrier->Forget();
    return r;
}

class BarrierDescriptionsTest : public DesignTableTest {};

TEST_F(BarrierDescriptionsTest, BarriersAtInputHeightsWithRoundedCostsAndTheirTotal) {
    FGVSDocument* run = SavedRun("descriptions", &StoreRun);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenBarrierDetailsTable(run, nullptr));
    auto* table = LastTable<FBarrierDetailsTable>(run);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->HasDesign());

    // W3: 1200 + 700 sq ft at $20.40 and 150 ft at $5: 39510, rounded to 39500.
    EXPECT_EQ(ExportLines(*table),
              (std::vector<std::string>{"\"W1\",\"W\",10.00,12.00,14.00,100,1200,\"\",\"\",\"\",24500",
                                        "\"B1\",\"B\",3.00,3.00,3.00,27,\"\",24,2,\"2.0:1.0\",200",
                                        "\"F1\",\"W\",0.00,0.00,0.00,0,0,\"\",\"\",\"\",0",
                                        "\"W3\",\"W\",10.00,12.67,14.00,150,1900,\"\",\"\",\"\",39500",
                                        // The total row as a stream writes it (the export
                                        // leaves rows of its kind out).
                                        "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"Total Cost:\",64200"}));
    FSpreadRow* total = table->GetRows()[table->GetRows().GetItemsInContainer() - 1];
    ASSERT_EQ(total->GetRowKind(), 4);
    EXPECT_EQ(Cells(total), (std::vector<std::string>{"", "", "", "", "", "", "", "", "", "Total Cost:  ",
                                                      "64200 "}));

    // Metric: lengths in metres, area in square metres, volume in cubic metres; costs unchanged.
    const auto metric = Body(*table, 1);
    EXPECT_EQ(metric[0], (std::vector<std::string>{" W1", "W", "3.05 ", "3.66 ", "4.27 ", "30 ", "111 ", "", "",
                                                   "", "24500 "}));
    EXPECT_EQ(metric[1], (std::vector<std::string>{" B1", "B", "0.91 ", "0.91 ", "0.91 ", "8 ", "", "18 ", "1 ",
                                                   "2.0:1.0 ", "200 "}));

    // Header row 7 names no design.
    const std::string header = HeaderText(*table);
    EXPECT_NE(header.find("BARRIER DESIGN:"), std::string::npos);
    EXPECT_NE(header.find(" INPUT HEIGHTS"), std::string::npos);
    EXPECT_NE(header.find("BARRIER DESCRIPTIONS"), std::string::npos);
}

TEST_F(BarrierDescriptionsTest, SegmentRowsEndEachBarrierWithAnEmptyLine) {
    FGVSDocument* run = SavedRun("segments", &StoreRun);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenBarrierSegmentDetailsTable(run, nullptr));
    auto* table = LastTable<FBarrierSegmentDetailsTable>(run);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ExportLines(*table),
              (std::vector<std::string>{
                  "\"W1\",\"W\",\"\",\"P1\",1,10.00,12.00,14.00,100,1200,\" \",\" \",\"\",24500", "",
                  "\"B1\",\"B\",\"\",\"P1\",1,3.00,3.00,3.00,27,\"\",\"\",\"\",24,200", "",
                  "\"F1\",\"W\",\"\",\"P1\",1,0.00,0.00,0.00,0,0,\" \",\" \",\"\",0", "",
                  // Each segment rounded on its own: 24980 -> 25000, 14530 -> 14500.
                  "\"W3\",\"W\",\"\",\"P1\",1,10.00,12.00,14.00,100,1200,\" \",\" \",\"\",25000",
                  "\"\",\"\",\"\",\"P2\",2,14.00,14.00,14.00,50,700,\" \",\" \",\"\",14500", ""}));
    // A barrier of three points: two segment rows and its closing row, which holds the last point.
    FSpreadRow* closing = table->GetRows()[table->GetRows().GetItemsInContainer() - 1];
    EXPECT_EQ(Cells(closing), std::vector<std::string>{""});
    OdObject* barrier = nullptr;
    OdObject* point = nullptr;
    closing->GetRowObjects(barrier, point);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(dynamic_cast<FBarrierPoint*>(point)->theNumber, 3);
    point->Forget();
    if (barrier != nullptr) barrier->Forget();
    // Metric: the berm's volume 18 cu m, the wall's length 30 m and area 111 sq m.
    EXPECT_EQ(Cells(table->GetRows()[table->GetHeaderRows()], 1)[9], "111 ");
    EXPECT_EQ(Cells(table->GetRows()[table->GetHeaderRows()], 1)[8], "30 ");
    EXPECT_EQ(Cells(table->GetRows()[table->GetHeaderRows() + 2], 1)[12], "18 ");
}

TEST_F(BarrierDescriptionsTest, RunWithoutBarriersShowsOnlyTheTotalOrTheEmptyLine) {
    FGVSDocument* run = SavedRun("nobarriers", [](OdBase* base) { return StoreReceiver(base, ReceiverSpec{}); });
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenBarrierDetailsTable(run, nullptr));
    auto* details = LastTable<FBarrierDetailsTable>(run);
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->GetRows().GetItemsInContainer(), details->GetHeaderRows() + 1);
    EXPECT_EQ(Cells(details->GetRows()[details->GetHeaderRows()])[10], "0 ");
    ASSERT_TRUE(OpenBarrierSegmentDetailsTable(run, nullptr));
    auto* segments = LastTable<FBarrierSegmentDetailsTable>(run);
    ASSERT_NE(segments, nullptr);
    ASSERT_EQ(segments->GetRows().GetItemsInContainer(), segments->GetHeaderRows() + 1);
    EXPECT_EQ(segments->GetRows()[segments->GetHeaderRows()]->GetRowKind(), -2);
}

TEST_F(BarrierDescriptionsTest, DesignStepsMoveTheWholeSegmentAndEqualARebuild) {
    FGVSDocument* run = SavedRun("design", &StoreRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesign* design = Design(run, "D1");
    ASSERT_NE(design, nullptr);
    ASSERT_TRUE(OpenBarrierDetailsTable(run, design));
    auto* details = LastTable<FBarrierDetailsTable>(run);
    ASSERT_TRUE(OpenBarrierSegmentDetailsTable(run, design));
    auto* segments = LastTable<FBarrierSegmentDetailsTable>(run);
    ASSERT_NE(details, nullptr);
    ASSERT_NE(segments, nullptr);
    Show(*details);
    Show(*segments);
    // At baseline the design's barriers show their input heights.
    EXPECT_EQ(ExportLines(*details)[0], "\"W1\",\"W\",10.00,12.00,14.00,100,1200,\"\",\"\",\"\",24500");
    EXPECT_EQ(ExportLines(*details).size(), 3u);

    const struct {
        const char* what;
        int step;
        std::string detail, segment;
    } steps[] = {
        // One increment up: both ends 2 ft higher, area 1400 sq ft.
        {"up one", 3, "\"W1\",\"W\",12.00,14.00,16.00,100,1400,\"\",\"\",\"\",28500",
         "\"W1\",\"W\",\"\",\"P1\",1,12.00,14.00,16.00,100,1400,\" \",\" \",\"\",28500"},
        // Removed: the start at 0, the end lowered by its input height, 4 ft; the segment still counts.
        {"removed", 0, "\"W1\",\"W\",0.00,2.00,4.00,100,200,\"\",\"\",\"\",4500",
         "\"W1\",\"W\",\"\",\"P1\",1,0.00,2.00,4.00,100,200,\" \",\" \",\"\",4500"},
        {"back at baseline", 2, "\"W1\",\"W\",10.00,12.00,14.00,100,1200,\"\",\"\",\"\",24500",
         "\"W1\",\"W\",\"\",\"P1\",1,10.00,12.00,14.00,100,1200,\" \",\" \",\"\",24500"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Step(run, design, 0, 0, s.step);
        EXPECT_EQ(ExportLines(*details)[0], s.detail);
        EXPECT_EQ(ExportLines(*segments)[0], s.segment);
        // The grid shows the new cost after 29, and the rows equal those of a table made afresh.
        std::string shown = spread::testing::CellText(*details->GetGrid(), 11, details->GetHeaderRows() + 1);
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](char c) { return c < '0' || c > '9'; }),
                    shown.end());
        EXPECT_EQ(shown, s.detail.substr(s.detail.rfind(',') + 1));
        ASSERT_TRUE(OpenBarrierDetailsTable(run, design));
        auto* fresh = LastTable<FBarrierDetailsTable>(run);
        ASSERT_NE(fresh, details);
        EXPECT_EQ(Body(*details), Body(*fresh));
        fresh->CloseWindow(2);
        uiframe::testing::Pump();
    }
    // A record of another design changes nothing.
    FBarrierDesign* other = Design(run, "D2");
    ASSERT_NE(other, nullptr);
    const auto before = Body(*details);
    PerturbNotificationStruct foreign;
    foreign.design.SetReference(other, 0);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnPerturb, reinterpret_cast<intptr_t>(&foreign));
    EXPECT_EQ(Body(*details), before);
}

TEST_F(BarrierDescriptionsTest, DesignDeletedClosesAndReplacedRebuilds) {
    FGVSDocument* run = SavedRun("designs", &StoreRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesign* first = Design(run, "D1");
    FBarrierDesign* second = Design(run, "D2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* document = static_cast<uiframe::TDocument*>(run);
    for (bool segmentsTable : {false, true}) {
        SCOPED_TRACE(segmentsTable ? "segments" : "descriptions");
        ASSERT_TRUE(segmentsTable ? OpenBarrierSegmentDetailsTable(run, first) : OpenBarrierDetailsTable(run, first));
        auto* table = LastTable<FBarrierDesignBoundTable>(run);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetDesignName(), "D1");

        // 61 for another design: nothing; 62 from D1 to D2: D2's one barrier, the berm.
        DesignNotificationStruct otherDeleted{second};
        document->NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&otherDeleted));
        EXPECT_EQ(LastTable<FBarrierDesignBoundTable>(run), table);
        DesignReplacedNotificationStruct replaced{first, second};
        document->NotifyViews(vnDesignReplaced, reinterpret_cast<intptr_t>(&replaced));
        EXPECT_EQ(table->GetDesignName(), "D2");
        const auto lines = ExportLines(*table);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].substr(0, 9), "\"B1\",\"B\",");

        DesignNotificationStruct deleted{second};
        document->NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&deleted));
        uiframe::testing::Pump();
        EXPECT_EQ(LastTable<FBarrierDesignBoundTable>(run), nullptr);
    }
}

TEST_F(BarrierDescriptionsTest, DeletingAndChangingABarrierKeepsTheTotalRight) {
    FGVSDocument* run = SavedRun("edits", &StoreRun);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenBarrierDetailsTable(run, nullptr));
    auto* details = LastTable<FBarrierDetailsTable>(run);
    ASSERT_TRUE(OpenBarrierSegmentDetailsTable(run, nullptr));
    auto* segments = LastTable<FBarrierSegmentDetailsTable>(run);
    ASSERT_NE(details, nullptr);
    ASSERT_NE(segments, nullptr);
    Show(*details);
    auto totalOf = [](FTableView& table) {
        return Cells(table.GetRows()[table.GetRows().GetItemsInContainer() - 1])[10];
    };

    // W1 raised to 20 ft at its start: (20 + 14) / 2 x 100 = 1700 sq ft, 34500.
    FBarrierAllSet all(run->GetBase());
    FBarrier* w1 = nullptr;
    ASSERT_EQ(all.Get(w1, 0, OdSTART), 0);
    ASSERT_EQ(std::string(w1->theName.StrGet()), "W1");
    FBarrierPoint* start = nullptr;
    ASSERT_EQ(w1->thePoints.Get(start, 0, OdSTART), 0);
    start->theHeight = 20.0f;
    EXPECT_GE(start->Store(OdDEEP), 0);
    w1->thePoints.Unget(start);
    NotifyObject(run, vnObjectModified, 2, w1);
    EXPECT_EQ(ExportLines(*details)[0], "\"W1\",\"W\",14.00,17.00,20.00,100,1700,\"\",\"\",\"\",34500");
    EXPECT_EQ(totalOf(*details), "74200 ");
    EXPECT_EQ(ExportLines(*segments)[0], "\"W1\",\"W\",\"\",\"P1\",1,20.00,17.00,14.00,100,1700,\" \",\" \",\"\",34500");
    EXPECT_EQ(ExportLines(*segments).size(), 9u);

    // Deleting it: its rows go, the total drops by its cost, no empty-table line.
    NotifyObject(run, vnObjectDeleted, 2, w1);
    all.Unget(w1);
    EXPECT_EQ(totalOf(*details), "39700 ");
    EXPECT_EQ(ExportLines(*details).size(), 4u);
    EXPECT_EQ(ExportLines(*segments).size(), 7u);
    EXPECT_EQ(ExportLines(*segments)[0].substr(0, 4), "\"B1\"");
}

}  // namespace
}  // namespace tables_test
