// The barrier design table on runs written and opened again through the kernel, with receiver
// results and perturbation results stored as the sound calculation stores them: levels at input
// heights and at a design's steps, the important segments, the barrier costs and the cost strip,
// the perturbation-step update against a rebuild (a step without a stored value included),
// command 305, printing with the cost lines, the export without them, and 61 and 62.
#include "designs_fixture.h"

#include <tables/bardtbl.h>

#include <ui/barrtables.h>

#include <nobject/barrierdesign.h>

#include <QHeaderView>
#include <QTableView>

#include <cmath>
#include <fstream>
#include <sstream>

namespace tables_test {
namespace {

float Energy(double level) { return static_cast<float>(std::pow(10.0, level / 10.0)); }

struct Wall {
    const char* name;
    float y;
    std::vector<float> xs;
    // The heights of the points in order; the last one stands for the points beyond.
    std::vector<float> heights;
    float perArea, perLength;
};

// Stores a wall; its points may move 2 ft per step, two steps up and one down (steps 0 .. 4,
// baseline 2). → the barrier (the caller forgets it) or null.
FBarrier* StoreWall(OdBase* base, const Wall& wall, int& r) {
    auto* barrier = new FBarrier();
    if (r >= 0) r = barrier->Assign(base);
    barrier->theName = wall.name;
    barrier->theType = 0;
    barrier->theCostPerArea = wall.perArea;
    barrier->theCostPerLength = wall.perLength;
    int16_t number = 1;
    for (float x : wall.xs) {
        auto* point = new FBarrierPoint();
        if (r >= 0) r = point->Assign(base);
        point->theNumber = number;
        point->theName = ("P" + std::to_string(number++)).c_str();
        point->X() = x;
        point->Y() = wall.y;
        point->theHeight = wall.heights[std::min(static_cast<size_t>(number - 2), wall.heights.size() - 1)];
        point->thePerturbationIncrement = 2.0f;
        point->thePerturbationsUp = 2;
        point->thePerturbationsDown = 1;
        if (r >= 0) r = barrier->thePoints.Append(point, 1);
        point->Forget();
    }
    if (r >= 0) r = barrier->Store(OdDEEP);
    return barrier;
}

// The start point of segment index of barrier (the caller gives it back with Unget).
FBarrierPoint* PointOf(FBarrier* barrier, long index) {
    FBarrierPoint* point = nullptr;
    barrier->thePoints.Get(point, index, OdSTART);
    return point;
}

// A vector result of one segment, or a pair result when second is given, with these energies.
FPerturbVectorResult* Result(OdBase* base, FBarrier* b1, FBarrierPoint* p1, FBarrier* b2, FBarrierPoint* p2,
                             const std::vector<float>& energies, int& r) {
    FPerturbVectorResult* result =
        p2 == nullptr ? new FPerturbVectorResult(b1, p1) : new FPerturbMatrixResult(b1, p1, b2, p2);
    for (float e : energies)
        if (r >= 0) r = result->theEnergies.Append(e);
    if (r >= 0) r = result->Assign(base);
    return result;
}

// Stores a receiver with results: no-barrier, input-height and fixed energies and the results.
int StoreReceiverWithResults(OdBase* base, const ReceiverSpec& spec, float noBarrier, float atInput, float fixed,
                             const std::vector<FPerturbVectorResult*>& results, bool invalid = false) {
    int r = StoreReceiver(base, spec);
    FReceiver* receiver = nullptr;
    FReceiverAllSet all(base);
    for (long i = 0; r >= 0 && i < static_cast<long>(all.GetNum()); ++i) {
        OdObject* object = nullptr;
        if (all.Get(object, i, OdSTART) != 0) continue;
        auto* candidate = dynamic_cast<FReceiver*>(object);
        if (candidate != nullptr && std::string(candidate->theName.StrGet()) == spec.name) {
            receiver = candidate;
            break;
        }
        all.Unget(object);
    }
    if (receiver == nullptr) return r < 0 ? r : -1;
    auto* stored = new FReceiverResults();
    if (r >= 0) r = stored->Assign(base);
    stored->theInvalid = invalid ? 1 : 0;
    stored->theNoBarrierEnergy = noBarrier;
    stored->theBarrierEnergy = atInput;
    stored->theFixedEnergy = fixed;
    for (FPerturbVectorResult* result : results) {
        if (r >= 0) r = stored->thePerturbResults.Append(result, 1);
        result->Forget();
    }
    if (r >= 0) r = stored->Store(OdDEEP);
    receiver->theResults.SetReference(stored, 0);
    if (r >= 0) r = receiver->Store(OdDEEP);
    stored->Forget();
    all.Unget(receiver);
    return r;
}

int StoreDesign(OdBase* base, const char* name, const std::vector<FBarrier*>& barriers,
                const std::vector<const char*>& receiverNames) {
    auto* design = new FBarrierDesign();
    int r = design->Assign(base);
    design->theName = name;
    for (FBarrier* barrier : barriers) {
        auto* wrapper = new FBarrierWrapper(barrier);
        if (r >= 0) r = wrapper->Assign(base);
        if (r >= 0) r = wrapper->Store(OdDEEP);
        if (r >= 0) r = design->theBarrierWrappers.Append(wrapper, 0);
        wrapper->Forget();
    }
    FReceiverAllSet all(base);
    for (long i = 0; i < static_cast<long>(all.GetNum()); ++i) {
        FReceiver* receiver = nullptr;
        if (all.Get(receiver, i, OdSTART) != 0) continue;
        for (const char* wanted : receiverNames)
            if (std::string(receiver->theName.StrGet()) == wanted && r >= 0) r = design->theReceivers.Append(receiver, 0);
        all.Unget(receiver);
    }
    if (r >= 0) r = design->Store(OdDEEP);
    design->Forget();
    return r;
}

// Two walls and two receivers: W1 (100 ft, 10 to 14 ft high, $20/sq ft, $5/ft) and W2 (50 ft, 8 ft,
// $10/sq ft); R1 (20 dwelling units) has a vector result per wall and a pair result of the two,
// R2 (5 units) one vector result for W1; no two energies alike. Design "D1" of both walls and
// both receivers, "D2" of W1 and R1 only.
int StoreDesignRun(OdBase* base) {
    int r = 0;
    FBarrier* w1 = StoreWall(base, {"W1", 0, {0, 100}, {10, 14}, 20, 5}, r);
    FBarrier* w2 = StoreWall(base, {"W2", 50, {0, 50}, {8}, 10, 0}, r);
    FBarrierPoint* a = PointOf(w1, 0);
    FBarrierPoint* b = PointOf(w2, 0);
    std::vector<float> pair;
    for (int i = 0; i < 25; ++i) pair.push_back(Energy(50.0 + 0.37 * i));
    ReceiverSpec r1;
    r1.name = "R1";
    r1.number = 1;
    r1.dwellings = 20;
    r1.goal = 4;
    if (r >= 0)
        r = StoreReceiverWithResults(base, r1, Energy(70), Energy(65), Energy(60),
                                     {Result(base, w1, a, nullptr, nullptr,
                                             {Energy(68.1), Energy(63.3), Energy(61.2), Energy(58.4), Energy(56.5)}, r),
                                      Result(base, w2, b, nullptr, nullptr,
                                             {Energy(66.2), Energy(62.5), Energy(59.6), Energy(57.7), Energy(55.1)}, r),
                                      Result(base, w1, a, w2, b, pair, r)});
    ReceiverSpec r2;
    r2.name = "R2";
    r2.number = 2;
    r2.dwellings = 5;
    r2.x = 300;
    // W1's raised step 3 was never stored for R2.
    if (r >= 0)
        r = StoreReceiverWithResults(base, r2, Energy(72), Energy(66), Energy(61.5),
                                     {Result(base, w1, a, nullptr, nullptr,
                                             {Energy(69.3), Energy(64.4), Energy(62.6), -1.0f, Energy(57.0)}, r)});
    w1->thePoints.Unget(a);
    w2->thePoints.Unget(b);
    if (r >= 0) r = StoreDesign(base, "D1", {w1, w2}, {"R1", "R2"});
    if (r >= 0) r = StoreDesign(base, "D2", {w1}, {"R1"});
    w1->Forget();
    w2->Forget();
    return r;
}

class BarrierDesignTableTest : public DesignTableTest {
protected:
    static void SetResultsState(FGVSDocument* run, int32_t state) {
        FPreferences* preferences = run->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theResultsState = state;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }

    FGVSDocument* CalculatedRun(const std::string& name, const std::function<int(OdBase*)>& store) {
        FGVSDocument* run = SavedRun(name, store);
        if (run != nullptr) SetResultsState(run, 2);
        return run;
    }

    FBarrierDesignTable* Open(FGVSDocument* run, FBarrierDesign* design) {
        EXPECT_TRUE(OpenBarrierDesignTable(run, design));
        auto* table = LastTable<FBarrierDesignTable>(run);
        if (table != nullptr) Show(*table);
        return table;
    }

    static std::vector<std::vector<std::string>> Strip(FBarrierDesignTable& table) {
        std::vector<std::vector<std::string>> lines;
        for (int i = 0; i < table.GetCostRows().GetItemsInContainer(); ++i)
            lines.push_back(Cells(table.GetCostRows()[i]));
        return lines;
    }
};

TEST_F(BarrierDesignTableTest, InputHeightsShowStoredLevelsCostsAndTheStrip) {
    FGVSDocument* run = CalculatedRun("inputheights", &StoreDesignRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesignTable* table = Open(run, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(HeaderText(*table).find("RESULTS: BARRIER DESIGN"), std::string::npos);
    EXPECT_NE(HeaderText(*table).find(" INPUT HEIGHTS"), std::string::npos);

    const auto body = Body(*table);
    ASSERT_GE(body.size(), 6u);
    // R1 at input heights: the stored 65.0 dB against 70 without barriers, goal 4. Its most
    // important segment is W1's (61.2 dB alone plus the pair's share), then W2's.
    EXPECT_EQ(std::vector<std::string>(body[0].begin(), body[0].begin() + 8),
              (std::vector<std::string>{" R1", "1 ", "65.0 ", "5.0 ", "4 ", "1.0 ", " W1", "1 "}));
    EXPECT_EQ(body[0][8], "10.0 ");
    EXPECT_EQ(body[1][6], " W2");
    EXPECT_EQ(body[1].size(), 11u);
    // R2: one segment, no further row; a negative stored value does not touch the stored level.
    EXPECT_EQ(body[2][0], " R2");
    EXPECT_EQ(body[2][2], "66.0 ");
    // The barrier section: separator, W1 $24000 (the length cost only in the other figure),
    // W2 $4000, separator.
    EXPECT_EQ(body[3], std::vector<std::string>{""});
    EXPECT_EQ(body[4], (std::vector<std::string>{" W1", "", "", "", "", "$24000 "}));
    EXPECT_EQ(body[5], (std::vector<std::string>{" W2", "", "", "", "", "$4000 "}));
    EXPECT_EQ(table->GetDwellingUnits(), 25);
    // (24000 + 4000) / 25 and (24500 + 4000) / 25.
    EXPECT_EQ(Strip(*table), (std::vector<std::vector<std::string>>{
                                 {"Total Cost, All Barriers  ", "$28000 "},
                                 {"Cost (Barrier) / DU Benefitted  ", "$1120 "},
                                 {"Cost (Barrier + Miscellaneous Other) / DU Benefitted  ", "$1140 "}}));

    // The strip keeps exactly three lines whatever the number of rebuilds.
    for (int i = 0; i < 3; ++i) static_cast<uiframe::TDocument*>(run)->NotifyViews(vnResultsChanged, 0);
    EXPECT_EQ(table->GetCostRows().GetItemsInContainer(), 3);
    EXPECT_EQ(Body(*table), body);
    // On screen the strip has no row of column titles, and its three lines all show.
    QTableView* strip = table->GetCostStrip()->View();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->horizontalHeader()->isVisible());
    for (int line = 0; line < 3; ++line) {
        const QRect shown = strip->visualRect(strip->model()->index(line, strip->model()->columnCount() - 1));
        EXPECT_GT(shown.height(), 0) << "line " << line + 1;
        EXPECT_GE(shown.top(), 0) << "line " << line + 1;
        EXPECT_LE(shown.bottom(), strip->viewport()->height()) << "line " << line + 1;
    }
    Picture(*table, "barrierdesign_inputheights");
}

TEST_F(BarrierDesignTableTest, OneWallAndTwentyDwellingsGiveTheCostLines) {
    FGVSDocument* run = CalculatedRun("onewall", &StoreDesignRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesign* design = Design(run, "D2");
    ASSERT_NE(design, nullptr);
    FBarrierDesignTable* table = Open(run, design);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(HeaderText(*table).find("D2"), std::string::npos);
    EXPECT_EQ(Strip(*table), (std::vector<std::vector<std::string>>{
                                 {"Total Cost, All Barriers  ", "$24000 "},
                                 {"Cost (Barrier) / DU Benefitted  ", "$1200 "},
                                 {"Cost (Barrier + Miscellaneous Other) / DU Benefitted  ", "$1225 "}}));
}

TEST_F(BarrierDesignTableTest, WithoutReceiversThePerUnitLinesReadZero) {
    FGVSDocument* run = CalculatedRun("noreceivers", [](OdBase* base) {
        int r = 0;
        FBarrier* w = StoreWall(base, {"W1", 0, {0, 100}, {10, 14}, 20, 5}, r);
        FBarrier* v = StoreWall(base, {"W2", 50, {0, 50}, {8}, 10, 0}, r);
        w->Forget();
        v->Forget();
        return r;
    });
    ASSERT_NE(run, nullptr);
    FBarrierDesignTable* table = Open(run, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Strip(*table), (std::vector<std::vector<std::string>>{
                                 {"Total Cost, All Barriers  ", "$28000 "},
                                 {"Cost (Barrier) / DU Benefitted  ", "$0 "},
                                 {"Cost (Barrier + Miscellaneous Other) / DU Benefitted  ", "$0 "}}));
}

TEST_F(BarrierDesignTableTest, WithoutResultsOnlyTheHeaderAndTheEmptyLine) {
    FGVSDocument* run = SavedRun("nocalc", &StoreDesignRun);
    ASSERT_NE(run, nullptr);
    for (int32_t state : {0, -1}) {
        SCOPED_TRACE(state);
        SetResultsState(run, state);
        FBarrierDesignTable* table = Open(run, nullptr);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->GetRows().GetItemsInContainer(), table->GetHeaderRows() + 1);
        EXPECT_EQ(table->GetRows()[table->GetHeaderRows()]->GetRowKind(), -2);
        EXPECT_EQ(table->GetCostRows().GetItemsInContainer(), 0);
        table->CloseWindow(2);
        uiframe::testing::Pump();
    }
    // Results arrive: 70 fills the open table.
    FBarrierDesignTable* table = Open(run, nullptr);
    ASSERT_NE(table, nullptr);
    SetResultsState(run, 2);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnResultsChanged, 0);
    EXPECT_EQ(Cells(table->GetRows()[table->GetHeaderRows()])[0], " R1");
    EXPECT_EQ(table->GetCostRows().GetItemsInContainer(), 3);
}

TEST_F(BarrierDesignTableTest, PerturbationStepsEqualARebuild) {
    FGVSDocument* run = CalculatedRun("steps", &StoreDesignRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesign* design = Design(run, "D1");
    ASSERT_NE(design, nullptr);
    FBarrierDesignTable* table = Open(run, design);
    ASSERT_NE(table, nullptr);
    // Baseline R1: 60 dB fixed + W1 61.2 + W2 59.6 + the pair's element 2 x 5 + 2.
    const double baseline =
        10 * std::log10(Energy(60) + Energy(61.2) + Energy(59.6) + Energy(50.0 + 0.37 * 12));
    EXPECT_EQ(Cells(table->GetRows()[table->GetHeaderRows()])[2],
              std::to_string(std::trunc((baseline + 0.0501) * 10) * 0.1).substr(0, 4) + " ");

    const struct {
        const char* what;
        int wrapper, step;
        bool r2Invalid;
    } steps[] = {
        {"W1 down one", 0, 1, false},
        {"W1 removed", 0, 0, false},
        {"W2 up one: the pair's element moves too", 1, 3, false},
        // R2 has no stored value at W1's step 3: "invalid" there, as a rebuild shows it.
        {"W1 up one", 0, 3, true},
        {"W1 back at baseline: R2's levels again", 0, 2, false},
        {"W2 up two", 1, 4, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Step(run, design, s.wrapper, 0, s.step);
        const auto after = Body(*table);
        const auto strip = Strip(*table);
        FBarrierDesignTable* fresh = Open(run, design);
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(fresh, table);
        EXPECT_EQ(after, Body(*fresh));
        EXPECT_EQ(strip, Strip(*fresh));
        fresh->CloseWindow(2);
        uiframe::testing::Pump();
        // R2's title: the row after R1's title and its one further segment row.
        const std::vector<std::string>& r2 = after[2];
        ASSERT_EQ(r2[0], " R2");
        EXPECT_EQ(r2[2] == " invalid", s.r2Invalid);
        EXPECT_EQ(r2[3] == " invalid", s.r2Invalid);
        EXPECT_EQ(r2[5] == " invalid", s.r2Invalid);
        EXPECT_EQ(r2[4], "8 ");
    }
    // The grid shows what the rows write after 29.
    std::string shown = spread::testing::CellText(*table->GetGrid(), 3, table->GetHeaderRows() + 1);
    EXPECT_NE(shown.find(Cells(table->GetRows()[table->GetHeaderRows()])[2].substr(0, 4)), std::string::npos);
}

TEST_F(BarrierDesignTableTest, ImportantSegmentsTenWithTheCheckMarkOneWithout) {
    FGVSDocument* run = CalculatedRun("segments", [](OdBase* base) {
        int r = 0;
        std::vector<float> xs;
        for (int i = 0; i < 15; ++i) xs.push_back(20.0f * i);
        FBarrier* wall = StoreWall(base, {"M", 0, xs, {10}, 20, 5}, r);
        std::vector<FPerturbVectorResult*> results;
        for (long i = 0; i < 14; ++i) {
            FBarrierPoint* p = PointOf(wall, i);
            const double level = 40.0 + 1.3 * static_cast<double>((i * 5) % 14);
            results.push_back(Result(base, wall, p, nullptr, nullptr,
                                     {Energy(level + 3), Energy(level + 1), Energy(level), Energy(level - 1), Energy(level - 2)}, r));
            wall->thePoints.Unget(p);
        }
        ReceiverSpec spec;
        spec.name = "R";
        if (r >= 0) r = StoreReceiverWithResults(base, spec, Energy(70), Energy(62), Energy(55), results);
        spec.name = "Few";
        spec.x = 900;
        std::vector<FPerturbVectorResult*> few;
        for (long i = 0; i < 3; ++i) {
            FBarrierPoint* p = PointOf(wall, i);
            few.push_back(Result(base, wall, p, nullptr, nullptr, {Energy(50 - i), Energy(49 - i), Energy(48 - i), 0, 0}, r));
            wall->thePoints.Unget(p);
        }
        if (r >= 0) r = StoreReceiverWithResults(base, spec, Energy(70), Energy(62), Energy(55), few);
        wall->Forget();
        return r;
    });
    ASSERT_NE(run, nullptr);
    FBarrierDesignTable* table = Open(run, nullptr);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->ShowsImportantSegments());
    auto rowsOf = [](FBarrierDesignTable& t, const char* receiver) {
        int count = 0;
        for (int i = t.GetHeaderRows(); i < t.GetRows().GetItemsInContainer(); ++i) {
            auto* row = dynamic_cast<FReceiverBarrierResultsRow*>(t.GetRows()[i]);
            if (row == nullptr) continue;
            OdObject* object = nullptr;
            OdObject* point = nullptr;
            row->GetRowObjects(object, point);
            auto* r = dynamic_cast<FReceiver*>(object);
            if (r != nullptr && std::string(r->theName.StrGet()) == receiver) ++count;
            if (object != nullptr) object->Forget();
            if (point != nullptr) point->Forget();
        }
        return count;
    };
    EXPECT_EQ(rowsOf(*table, "R"), 10);
    EXPECT_EQ(rowsOf(*table, "Few"), 3);
    // The segments in falling energy: each row's partial level below the one before.
    double previous = 1e9;
    for (int i = table->GetHeaderRows(); i < table->GetHeaderRows() + 10; ++i) {
        const double level = std::stod(Cells(table->GetRows()[i])[9]);
        EXPECT_LT(level, previous);
        previous = level;
    }
    table->CmShowImportantSegments();
    EXPECT_FALSE(table->ShowsImportantSegments());
    EXPECT_EQ(rowsOf(*table, "R"), 1);
    EXPECT_EQ(rowsOf(*table, "Few"), 1);
    table->CmShowImportantSegments();
    EXPECT_EQ(rowsOf(*table, "R"), 10);
}

TEST_F(BarrierDesignTableTest, PrintAddsTheCostLinesExportLeavesThemOut) {
    FGVSDocument* run = CalculatedRun("print", &StoreDesignRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesignTable* table = Open(run, nullptr);
    ASSERT_NE(table, nullptr);
    const int before = table->GetRows().GetItemsInContainer();
    const std::string pdf = PrintToPdf("barrierdesign");
    ASSERT_TRUE(table->PrintTable(true));
    // The four rows the print appended are gone again.
    EXPECT_EQ(table->GetRows().GetItemsInContainer(), before);
    EXPECT_EQ(table->GetGrid()->SSVGetMax(), before);
    const std::string text = PdfText(pdf);
    // The labels wrap in their narrow column: their words and the three values.
    for (const char* word : {"Total Cost,", "All Barriers", "Cost (Barrier)", "Miscellaneous Other", "$28000",
                             "$1120", "$1140"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }

    const std::string csv = (directory / "barrierdesign.csv").string();
    ASSERT_EQ(table->ExportTo(csv), 0);
    std::ifstream in(csv);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find("Total Cost"), std::string::npos);
    EXPECT_EQ(content.str().find("DU Benefitted"), std::string::npos);
    EXPECT_NE(content.str().find("\"$24000\""), std::string::npos);
}

TEST_F(BarrierDesignTableTest, DesignDeletedClosesAndReplacedSwitches) {
    FGVSDocument* run = CalculatedRun("designs", &StoreDesignRun);
    ASSERT_NE(run, nullptr);
    FBarrierDesign* d1 = Design(run, "D1");
    FBarrierDesign* d2 = Design(run, "D2");
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(d2, nullptr);
    FBarrierDesignTable* table = Open(run, d1);
    ASSERT_NE(table, nullptr);
    auto* document = static_cast<uiframe::TDocument*>(run);
    DesignNotificationStruct other{d2};
    document->NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&other));
    ASSERT_EQ(LastTable<FBarrierDesignTable>(run), table);
    DesignReplacedNotificationStruct replaced{d1, d2};
    document->NotifyViews(vnDesignReplaced, reinterpret_cast<intptr_t>(&replaced));
    EXPECT_EQ(table->GetDesign(), d2);
    EXPECT_EQ(table->GetDwellingUnits(), 20);
    EXPECT_EQ(Strip(*table)[0][1], "$24000 ");
    DesignNotificationStruct deleted{d2};
    document->NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&deleted));
    uiframe::testing::Pump();
    EXPECT_EQ(LastTable<FBarrierDesignTable>(run), nullptr);
}

}  // namespace
}  // namespace tables_test
