// The result tables on calculated runs written and opened again through the kernel: Sound Levels
// with its dwelling summary, the diagnosis by barrier segment and by vehicle type, the calculation
// states, the notifications of a barrier design (28 / 29 against a fresh table, 61, 62), the menu
// commands and the print entries. Results are stored as the calculation stores them: perturbation
// results filled through AddCombinationEnergy, appended to the receiver's results and stored with
// the receiver.
#include "tables_fixture.h"

#include <tables/sndbybar.h>
#include <tables/sndbyveh.h>
#include <tables/sndrtbl.h>

#include <ui/commands.h>
#include <ui/tableprinters.h>

#include <nobject/resultsstore.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace tables_test {
namespace {

// A perturbation result: the segment starting at barrier point `first` (0-based), paired with the
// segment at `second` when that is not -1; its energies per step index.
struct PerturbSpec {
    int first;
    int second;
    std::vector<float> energies;
};

enum class Stored { None, Valid, Invalid };

struct CalculatedReceiver {
    ReceiverSpec receiver;
    Stored stored = Stored::Valid;
    float noBarrier = 0, barrier = 0, fixed = 0;
    std::vector<float> vehicles = {};
    std::vector<PerturbSpec> perturbs = {};
};

struct CalculatedRun {
    // Steps up and down of each barrier point.
    std::vector<std::pair<int16_t, int16_t>> points;
    std::vector<CalculatedReceiver> receivers;
    // Designs made of the barrier, each listing the receivers whose index is given.
    std::vector<std::pair<const char*, std::vector<int>>> designs = {};
};

class SoundTableTest : public TableTest {
protected:
    void TearDown() override {
        for (OdObject* held : designs) held->Forget();
        designs.clear();
        TableTest::TearDown();
    }

    // The run made of spec, saved, opened again, in calculation state `state`; its designs, in
    // the order given, are loaded into `designs`.
    FGVSDocument* Calculated(const std::string& name, const CalculatedRun& spec, int32_t state = 2) {
        FGVSDocument* run = SavedRun(name, [&](OdBase* base) { return StoreRun(base, spec); });
        if (run == nullptr) return nullptr;
        SetState(run, state);
        FBarrierDesignAllSet all(run->GetBase());
        for (long i = 0; i < static_cast<long>(all.GetNum()); ++i) {
            OdObject* design = nullptr;
            if (all.Get(design, i, OdSTART) == 0) designs.push_back(dynamic_cast<FBarrierDesign*>(design));
        }
        return run;
    }

    static int StoreRun(OdBase* base, const CalculatedRun& spec) {
        auto* barrier = new FBarrier();
        int r = barrier->Assign(base);
        barrier->theName = "B1";
        std::vector<FBarrierPoint*> points;
        int16_t number = 1;
        for (auto [up, down] : spec.points) {
            auto* point = new FBarrierPoint();
            if (r >= 0) r = point->Assign(base);
            point->X() = 100.0f * number;
            point->theNumber = number;
            point->theName = ("P" + std::to_string(number)).c_str();
            point->theHeight = 10.0f;
            point->thePerturbationsUp = up;
            point->thePerturbationsDown = down;
            point->thePerturbationIncrement = 2.0f;
            ++number;
            if (r >= 0) r = barrier->thePoints.Append(point, 1);
            points.push_back(point);
        }
        if (r >= 0) r = barrier->Store(OdDEEP);
        std::vector<FReceiver*> receivers;
        for (const CalculatedReceiver& c : spec.receivers) {
            if (r < 0) break;
            r = StoreReceiver(base, c.receiver);
            FReceiver* receiver = nullptr;
            FReceiverAllSet all(base);
            for (long i = 0; r >= 0 && i < static_cast<long>(all.GetNum()); ++i) {
                FReceiver* candidate = nullptr;
                if (all.Get(candidate, i, OdSTART) != 0) continue;
                if (std::string(candidate->theName.StrGet()) == c.receiver.name && receiver == nullptr)
                    receiver = candidate;
                else
                    candidate->Forget();
            }
            if (receiver == nullptr) return -2998;
            receivers.push_back(receiver);
            if (c.stored == Stored::None) continue;
            auto* results = new FReceiverResults();
            results->theInvalid = c.stored == Stored::Invalid ? 1 : 0;
            results->theNoBarrierEnergy = c.noBarrier;
            results->theBarrierEnergy = c.barrier;
            results->theFixedEnergy = c.fixed;
            for (size_t v = 0; v < c.vehicles.size() && v < 9; ++v) results->theVehicleEnergies[v] = c.vehicles[v];
            r = results->Assign(base);
            for (const PerturbSpec& p : c.perturbs) {
                FPerturbVectorResult* result =
                    p.second < 0 ? new FPerturbVectorResult(barrier, points[static_cast<size_t>(p.first)])
                                 : new FPerturbMatrixResult(barrier, points[static_cast<size_t>(p.first)], barrier,
                                                            points[static_cast<size_t>(p.second)]);
                for (size_t i = 0; i < p.energies.size(); ++i)
                    result->AddCombinationEnergy(static_cast<int>(i), p.energies[i]);
                if (r >= 0) r = result->Assign(base);
                if (r >= 0) r = results->thePerturbResults.Append(result, 1);
                result->Forget();
            }
            if (r >= 0) r = StoreReceiverResults(nullptr, *receiver, results);
        }
        for (const auto& [designName, members] : spec.designs) {
            if (r < 0) break;
            auto* design = new FBarrierDesign();
            r = design->Assign(base);
            design->theName = designName;
            auto* wrapper = new FBarrierWrapper(barrier);
            if (r >= 0) r = wrapper->Assign(base);
            if (r >= 0) r = wrapper->Store(OdDEEP);
            if (r >= 0) r = design->theBarrierWrappers.Append(wrapper, 0);
            wrapper->Forget();
            for (int index : members)
                if (r >= 0) r = design->theReceivers.Append(receivers[static_cast<size_t>(index)], 0);
            if (r >= 0) r = design->Store(OdDEEP);
            design->Forget();
        }
        for (FReceiver* receiver : receivers) receiver->Forget();
        for (FBarrierPoint* point : points) point->Forget();
        barrier->Forget();
        return r;
    }

    static void SetState(FGVSDocument* run, int32_t state) {
        FPreferences* preferences = run->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theResultsState = state;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }

    template <class Table>
    Table* Open(FGVSDocument* run, bool (*open)(uiframe::TDocument*, OdObject*), OdObject* design = nullptr) {
        EXPECT_TRUE(open(run, design));
        uiframe::testing::Pump();
        return LastTable<Table>(run);
    }

    // The cells of every data row (kind 1) and summary line (kind 4), in list order.
    static std::vector<std::vector<std::string>> DataCells(FTableView& table) {
        std::vector<std::vector<std::string>> cells;
        for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i) {
            FSpreadRow* row = table.GetRows()[i];
            if (row->GetRowKind() == 1 || row->GetRowKind() == 4) cells.push_back(Cells(row));
        }
        return cells;
    }
    static std::vector<FSpreadRow*> RowsOfKind(FTableView& table, int kind) {
        std::vector<FSpreadRow*> found;
        for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i)
            if (table.GetRows()[i]->GetRowKind() == kind) found.push_back(table.GetRows()[i]);
        return found;
    }
    static bool ShowsEmptyLine(FTableView& table) {
        const int n = table.GetRows().GetItemsInContainer();
        return n > 0 && table.GetRows()[n - 1]->GetRowKind() == -2 && RowsOfKind(table, 1).empty();
    }

    // Sets perturbation `index` of the design's one wrapper to step and sends 28 (with the old
    // step) and 29, as the barrier design view does.
    static void ChangeStep(FGVSDocument* run, FBarrierDesign* design, int index, int step) {
        FBarrierWrapper* wrapper = nullptr;
        ASSERT_EQ(design->theBarrierWrappers.Get(wrapper, 0, OdSTART), 0);
        FPerturb* perturb = nullptr;
        ASSERT_EQ(wrapper->thePerturbations.Get(perturb, index, OdSTART), 0);
        PerturbNotificationStruct record;
        record.step = static_cast<int16_t>(perturb->theStep);
        perturb->theStep = step;
        EXPECT_GE(perturb->Store(OdDEEP), 0);
        record.design.SetReference(design, 0);
        record.wrapper.SetReference(wrapper, 0);
        record.perturbation.SetReference(perturb, 0);
        auto* document = static_cast<uiframe::TDocument*>(run);
        document->NotifyViews(vnPerturb, reinterpret_cast<intptr_t>(&record));
        ViewNotificationStruct redisplay;
        redisplay.flag = 1;
        document->NotifyViews(vnPerturbation, reinterpret_cast<intptr_t>(&redisplay));
        wrapper->thePerturbations.Unget(perturb);
        design->theBarrierWrappers.Unget(wrapper);
    }

    static void CloseTable(FTableView* table) {
        table->CloseWindow(2);
        uiframe::testing::Pump();
    }

    std::vector<FBarrierDesign*> designs;
};

// 10 log10 of the level wanted, as a float energy.
float Energy(double level) { return static_cast<float>(std::pow(10.0, level / 10.0)); }

using OpenFunction = bool (*)(uiframe::TDocument*, OdObject*);

TEST_F(SoundTableTest, NoResultsGiveHeaderAndEmptyLineInEveryResultTable) {
    CalculatedRun spec{{{0, 0}, {0, 0}}, {{ReceiverSpec{}, Stored::Valid, Energy(66), Energy(56), Energy(56)}}};
    for (int32_t state : {0, -1}) {
        SCOPED_TRACE(state);
        FGVSDocument* run = Calculated("state" + std::to_string(state + 1), spec, state);
        ASSERT_NE(run, nullptr);
        for (OpenFunction open : {&OpenSoundResultsByReceiverTable, &OpenSoundResultsByBarrierTable,
                                  &OpenSoundResultsByVehicleTable}) {
            auto* table = Open<FSoundTable>(run, open);
            ASSERT_NE(table, nullptr);
            EXPECT_TRUE(ShowsEmptyLine(*table));
            EXPECT_EQ(table->GetRowCount(), table->GetHeaderRows());
            Show(*table, table->GetRows().GetItemsInContainer());
            EXPECT_EQ(spread::testing::CellText(*table->GetGrid(), 1, table->GetRows().GetItemsInContainer()),
                      FEmptyLine::kText);
            CloseTable(table);
        }
    }
}

TEST_F(SoundTableTest, SoundLevelsRowsSummaryAndTheCalculationStates) {
    ReceiverSpec calculated{"R1", 1, 1};
    calculated.existing = 60;
    calculated.goal = 10;
    ReceiverSpec never{"R2", 2, 99};
    ReceiverSpec invalid{"R3", 3, 0};
    ReceiverSpec inactive{"R4", 4, 0};
    inactive.active = false;
    ReceiverSpec open{"R5", 5, 0};
    CalculatedRun spec{{{0, 0}, {0, 0}},
                       {{calculated, Stored::Valid, Energy(66), Energy(56), Energy(56)},
                        {never, Stored::None},
                        {invalid, Stored::Invalid, Energy(70), Energy(60), Energy(60)},
                        {inactive, Stored::Invalid},
                        // No energy with barriers: the level with barrier stays 0, NR = level.
                        {open, Stored::Valid, 100000, 0, 0}}};
    FGVSDocument* run = Calculated("levels", spec, 1);
    ASSERT_NE(run, nullptr);
    auto* table = Open<FSoundResultsByReceiverTable>(run, &OpenSoundResultsByReceiverTable);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->HasDesign());
    EXPECT_EQ(table->GetViewName(), std::string("Sound Levels"));
    using Row = std::vector<std::string>;
    // The level 66.0 equals the criterion 66 and rises 6 over 60 (< 10): "Snd Lvl".
    const std::vector<Row> expected = {
        {" R1", "1 ", "1 ", "60.0 ", "66.0 ", "66 ", "6.0 ", "10 ", " Snd Lvl", "56.0 ", "10.0 ", "10 ", "0.0 "},
        {" R2", "2 ", "99 ", "0.0 ", "no calc ", "66 ", "no calc ", "10 ", " no calc", "no calc ", "no calc ",
         "8 ", "no calc "},
        {" R3", "3 ", "0 ", "0.0 ", "invalid ", "66 ", "invalid ", "10 ", " invalid", "invalid ", "invalid ", "8 ",
         "invalid "},
        {" R4", "4 ", "0 ", "0.0 ", "inactive ", "66 ", "inactive ", "10 ", " inactive", "inactive ", "inactive ",
         "8 ", "inactive "},
        {" R5", "5 ", "0 ", "0.0 ", "50.0 ", "66 ", "50.0 ", "10 ", " ----", "0.0 ", "50.0 ", "8 ", "42.0 "},
    };
    std::vector<FSpreadRow*> data = RowsOfKind(*table, 1);
    ASSERT_EQ(data.size(), expected.size());
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(Cells(data[i]), expected[i]) << i;
    // The summary: R1 (1 DU, NR 10 = its goal) and the rows without results (NR 0, impact 0).
    std::vector<FSpreadRow*> sums = RowsOfKind(*table, 4);
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(Cells(sums[0]), (Row{" All Selected", "", "100 ", "0.0 ", "12.0 ", "50.0 ", "", "", "", "", "", "", ""}));
    EXPECT_EQ(Cells(sums[1]), (Row{" All Impacted", "", "1 ", "10.0 ", "10.0 ", "10.0 ", "", "", "", "", "", "", ""}));
    EXPECT_EQ(Cells(sums[2]),
              (Row{" All that meet NR Goal", "", "1 ", "10.0 ", "30.0 ", "50.0 ", "", "", "", "", "", "", ""}));
    // The summary is neither counted nor exported.
    const int lastData = GridRowOf(*table, data.back());
    EXPECT_EQ(table->GetRowCount(), lastData);
    const std::string path = (directory / "levels.csv").string();
    ASSERT_EQ(table->ExportTo(path), 0);
    std::stringstream csv;
    csv << std::ifstream(path).rdbuf();
    EXPECT_EQ(csv.str().find("All Selected"), std::string::npos);
    EXPECT_EQ(csv.str().substr(0, csv.str().find("\r\n")), "\"R1\",1,1,60.0,66.0,66,6.0,10,\"Snd Lvl\",56.0,10.0,10,0.0");
    Show(*table, lastData);
    EXPECT_EQ(spread::testing::CellText(*table->GetGrid(), 5, GridRowOf(*table, data[1])), "no calc ");
    Picture(*table, "sound-levels");

    // 25: the row shows the receiver's new name and existing level; its computed values stay
    // (the increase is still 6.0) until the next rebuild; 23 changes nothing.
    FReceiver* r1 = FindReceiver(run, "R1");
    ASSERT_NE(r1, nullptr);
    r1->theName = "R1b";
    r1->theExistingLevel = 62.0f;
    EXPECT_GE(r1->Store(OdDEEP), 0);
    NotifyObject(run, vnObjectModified, 0, r1);
    NotifyObject(run, vnObjectAdded, 0, r1);
    r1->Forget();
    Row changed = expected[0];
    changed[0] = " R1b";
    changed[3] = "62.0 ";
    EXPECT_EQ(Cells(data[0]), changed);
    EXPECT_EQ(RowsOfKind(*table, 1).size(), expected.size());

    // 30 after the results went: the data rows and the summary go; 70 with new results: back.
    SetState(run, 0);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnRunModified, 0);
    EXPECT_TRUE(ShowsEmptyLine(*table));
    EXPECT_TRUE(RowsOfKind(*table, 4).empty());
    SetState(run, 2);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnResultsChanged, 0);
    EXPECT_EQ(RowsOfKind(*table, 1).size(), expected.size());
    EXPECT_EQ(RowsOfKind(*table, 4).size(), 3u);
    EXPECT_EQ(table->GetGrid()->SSVGetMax(), table->GetRows().GetItemsInContainer());

    // 24 removes a receiver's row; the count follows, the summary stays as it was computed.
    FReceiver* r2 = FindReceiver(run, "R2");
    ASSERT_NE(r2, nullptr);
    NotifyObject(run, vnObjectDeleted, 0, r2);
    r2->Forget();
    EXPECT_EQ(RowsOfKind(*table, 1).size(), expected.size() - 1);
    EXPECT_EQ(table->GetRowCount(), GridRowOf(*table, RowsOfKind(*table, 1).back()));
    EXPECT_EQ(Cells(RowsOfKind(*table, 4)[0])[2], "100 ");
}

TEST_F(SoundTableTest, SummaryLinesOfRunsWithoutImpactsAndWithLargeDwellingCounts) {
    ReceiverSpec a{"A", 1, 20000};
    ReceiverSpec b{"B", 2, 20000};
    a.criterion = b.criterion = 80;
    // Neither is impacted; A reaches its goal of 8 exactly (58.0 - 50.0), B does not.
    CalculatedRun spec{{{0, 0}, {0, 0}},
                       {{a, Stored::Valid, Energy(58), Energy(50), Energy(50)},
                        {b, Stored::Valid, Energy(58), Energy(55), Energy(55)}}};
    FGVSDocument* run = Calculated("large", spec);
    ASSERT_NE(run, nullptr);
    auto* table = Open<FSoundResultsByReceiverTable>(run, &OpenSoundResultsByReceiverTable);
    ASSERT_NE(table, nullptr);
    std::vector<FSpreadRow*> sums = RowsOfKind(*table, 4);
    ASSERT_EQ(sums.size(), 3u);
    using Row = std::vector<std::string>;
    const Row blanks = {"", "", "", "", "", "", ""};
    auto line = [&](const char* label, const char* units, const char* min, const char* avg, const char* max) {
        Row row = {label, "", units, min, avg, max};
        row.insert(row.end(), blanks.begin(), blanks.end());
        return row;
    };
    EXPECT_EQ(Cells(sums[0]), line(" All Selected", "40000 ", "3.0 ", "5.5 ", "8.0 "));
    EXPECT_EQ(Cells(sums[1]), line(" All Impacted", "0 ", "0.0 ", "0.0 ", "0.0 "));
    EXPECT_EQ(Cells(sums[2]), line(" All that meet NR Goal", "20000 ", "8.0 ", "8.0 ", "8.0 "));
}

// A receiver behind a 26-point barrier (25 segments, energies 1 .. 25 at the input heights) and one
// with three segments where a pair result counts for both of its segments.
CalculatedRun DiagnosisRun() {
    CalculatedRun spec;
    spec.points.assign(26, {0, 0});
    CalculatedReceiver many{ReceiverSpec{"Many", 1}, Stored::Valid, Energy(70), 1000, 0};
    for (int s = 0; s < 25; ++s) many.perturbs.push_back({s, -1, {0.0f, static_cast<float>((s * 7) % 25 + 1)}});
    CalculatedReceiver three{ReceiverSpec{"Three", 2}, Stored::Valid, Energy(70), 1000, 0};
    // Input heights: index 1 for a vector result, (0 + 0 + 2) x 1 + 1 = 3 for the pair.
    three.perturbs = {{0, -1, {0, 300}}, {1, -1, {0, 100}}, {1, 2, {0, 0, 0, 250}}};
    spec.receivers = {many, three, {ReceiverSpec{"Never", 3}, Stored::None}};
    return spec;
}

TEST_F(SoundTableTest, DiagnosisBySegmentShowsTheTenMostImportantSegments) {
    FGVSDocument* run = Calculated("segments", DiagnosisRun(), 1);
    ASSERT_NE(run, nullptr);
    auto* table = Open<FSoundResultsByBarrierTable>(run, &OpenSoundResultsByBarrierTable);
    ASSERT_NE(table, nullptr);
    std::vector<FSpreadRow*> data = RowsOfKind(*table, 1);
    // Many: title + 9; Three: title + 2; Never: its title alone.
    ASSERT_EQ(data.size(), 10u + 3u + 1u);
    auto* many = dynamic_cast<FGenericBarrierResultsTitle*>(data[0]);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->GetElements().size(), 25u);
    // Energy 25 is segment s with 7s mod 25 = 24: s = 7 (point P8); then 24 (s = 14, P15) ...
    using Row = std::vector<std::string>;
    EXPECT_EQ(Cells(data[0]), (Row{" Many", "1 ", "30.0 ", " B1", " P8", "8 ", "14.0 ", ""}));
    EXPECT_EQ(Cells(data[1]), (Row{"", "", "", " B1", " P15", "15 ", "13.8 ", " ", ""}));
    for (int k = 1; k < 10; ++k) {
        EXPECT_FALSE(dynamic_cast<FResultsByBarSegRow*>(data[static_cast<size_t>(k)])->IsTitle());
        // Descending energies 25, 24, ... 16.
        EXPECT_FLOAT_EQ(dynamic_cast<FResultsByBarSegRow*>(data[static_cast<size_t>(k)])->GetElement()->energy,
                        static_cast<float>(25 - k));
    }
    // Three: the pair gives segment P2 100 + 250 and P3 250; P1 has 300.
    EXPECT_EQ(Cells(data[10])[4], " P2");
    EXPECT_EQ(Cells(data[11])[4], " P1");
    EXPECT_EQ(Cells(data[12])[4], " P3");
    EXPECT_EQ(Cells(data[12])[6], "24.0 ");
    EXPECT_EQ(Cells(data[13]), (Row{" Never", "3 ", "no calc ", "", "", "", "", ""}));
    // The export: title rows end with an empty cell, segment rows with a blank and an empty one.
    EXPECT_EQ(ExportLine(data[0]), "\"Many\",1,30.0,\"B1\",\"P8\",8,14.0,\n");
    EXPECT_EQ(ExportLine(data[1]), "\"\",\"\",\"\",\"B1\",\"P15\",15,13.8,\"\",\n");
    Show(*table);
    Picture(*table, "diagnosis-by-segment");
}

TEST_F(SoundTableTest, DiagnosisByVehicleTypeRowsPerDefinedVehicle) {
    CalculatedReceiver valid{ReceiverSpec{"R1", 1}, Stored::Valid, Energy(70), Energy(60), 0,
                             {1000000, 0, 2000000, 0, 0, 0, 4000000, 0, 0}};
    CalculatedRun spec{{{0, 0}, {0, 0}},
                       {valid, {ReceiverSpec{"R2", 2}, Stored::None}, {ReceiverSpec{"R3", 3}, Stored::Invalid}}};
    FGVSDocument* run = Calculated("vehicles", spec);
    ASSERT_NE(run, nullptr);
    auto* table = Open<FSoundResultsByVehicleTable>(run, &OpenSoundResultsByVehicleTable);
    ASSERT_NE(table, nullptr);
    using Row = std::vector<std::string>;
    // No user-defined vehicle of a standard base type: five rows per calculated receiver; R2 none.
    // The total is 10 log10 of all nine energies (7e6, user vehicle 2 included): 68.5.
    std::vector<Row> expected = {
        {" R1", "1 ", "68.5 ", " Autos", "60.0 ", ""},  {"", "", "", " MTrucks", "", ""},
        {"", "", "", " HTrucks", "63.0 ", ""},          {"", "", "", " Buses", "", ""},
        {"", "", "", " Motorcycles", "", ""},           {" R3", "3 ", "invalid ", " Autos", "", ""},
        {"", "", "", " MTrucks", "", ""},               {"", "", "", " HTrucks", "", ""},
        {"", "", "", " Buses", "", ""},                 {"", "", "", " Motorcycles", "", ""},
    };
    std::vector<FSpreadRow*> data = RowsOfKind(*table, 1);
    ASSERT_EQ(data.size(), expected.size());
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(Cells(data[i]), expected[i]) << i;
    EXPECT_EQ(ExportLine(data[1]), "\"\",\"\",\"\",MTrucks,\"\",\n");

    // User vehicle 2 based on heavy trucks gets a row after the standard types at the next rebuild.
    FEmission* emission = run->GetRunEmission();
    ASSERT_NE(emission, nullptr);
    for (long i = 0; i < static_cast<long>(emission->theElements.GetNum()); ++i) {
        FEmissionElementStruct* element = nullptr;
        ASSERT_EQ(emission->theElements.Get(element, i, OdSTART), 0);
        if (element->theVehicleNumber == 6) {
            element->theValues.theBaseType = 2;
            EXPECT_GE(element->Store(OdDEEP), 0);
        }
        emission->theElements.Unget(element);
    }
    emission->Forget();
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnResultsChanged, 0);
    data = RowsOfKind(*table, 1);
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(Cells(data[5]), (Row{"", "", "", " User 2", "66.0 ", ""}));
    EXPECT_EQ(Cells(data[11]), (Row{"", "", "", " User 2", "", ""}));
}

// A barrier of three points (segments P1-P2 and P2-P3), each point one step up and one down: four
// heights (0 removed, 1 lowered, 2 input, 3 raised). Energies are whole numbers below 2^24, so
// every sum is exact and an incremental update must equal a fresh table cell for cell.
CalculatedRun DesignRun() {
    CalculatedRun spec;
    spec.points = {{1, 1}, {1, 1}, {1, 1}};
    std::vector<float> pair;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) pair.push_back(static_cast<float>(40000 * (i + 1) + 3000 * (j + 1)));
    ReceiverSpec near{"Near", 1, 4};
    near.existing = 55;
    CalculatedReceiver first{near, Stored::Valid, 4000000, 0, 1000000};
    // Segment P2-P3 has no value at its raised height (step 3).
    first.perturbs = {{0, -1, {800000, 400000, 200000, 100000}},
                      {1, -1, {900000, 700000, 500000, -1}},
                      {0, 1, pair}};
    CalculatedReceiver second{ReceiverSpec{"Far", 2, 2}, Stored::Valid, 2000000, 0, 500000};
    second.perturbs = {{0, -1, {600000, 300000, 150000, 50000}}};
    CalculatedReceiver other{ReceiverSpec{"Other", 3, 1}, Stored::Valid, 1000000, 0, 1000000};
    spec.receivers = {first, second, other};
    spec.designs = {{"North", {0, 1}}, {"South", {2}}};
    return spec;
}

TEST_F(SoundTableTest, StepChangesEqualAFreshTableAndMissingValuesShowInvalid) {
    FGVSDocument* run = Calculated("design", DesignRun());
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(designs.size(), 2u);
    FBarrierDesign* north = designs[0];
    auto* levels = Open<FSoundResultsByReceiverTable>(run, &OpenSoundResultsByReceiverTable, north);
    auto* segments = Open<FSoundResultsByBarrierTable>(run, &OpenSoundResultsByBarrierTable, north);
    ASSERT_NE(levels, nullptr);
    ASSERT_NE(segments, nullptr);
    EXPECT_TRUE(levels->HasDesign());
    EXPECT_EQ(levels->GetDesignName(), "North");
    EXPECT_EQ(RowsOfKind(*levels, 1).size(), 2u);
    // The receiver rows are in the grid's buffer, so that 29 shows them again.
    Show(*levels, GridRowOf(*levels, RowsOfKind(*levels, 1)[0]));
    Show(*segments, GridRowOf(*segments, RowsOfKind(*segments, 1)[0]));
    ASSERT_TRUE(RowsOfKind(*levels, 1)[0]->IsLoaded());

    // With barriers: 10^6 fixed + P1-P2 vector + P2-P3 vector + the pair at the design's steps.
    EXPECT_EQ(Cells(RowsOfKind(*levels, 1)[0])[9], "62.6 ");  // 1,829,000
    struct Step {
        int perturbation, step;
        const char* withBarrier;
    };
    const Step steps[] = {
        {0, 3, "62.5 "},     // P1-P2 raised: its vector and the pair move (1,769,000)
        {0, 0, "63.7 "},     // removed (2,349,000)
        {1, 1, "64.1 "},     // P2-P3 lowered: the pair as its second segment (2,546,000)
        {1, 3, "invalid "},  // raised: no stored value
        {1, 2, "63.7 "},     // back to a stored value
        {0, 2, "62.6 "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.perturbation) + " to " + std::to_string(s.step));
        ChangeStep(run, north, s.perturbation, s.step);
        auto* freshLevels = Open<FSoundResultsByReceiverTable>(run, &OpenSoundResultsByReceiverTable, north);
        auto* freshSegments = Open<FSoundResultsByBarrierTable>(run, &OpenSoundResultsByBarrierTable, north);
        ASSERT_NE(freshLevels, nullptr);
        ASSERT_NE(freshSegments, nullptr);
        EXPECT_EQ(DataCells(*levels), DataCells(*freshLevels));
        EXPECT_EQ(DataCells(*segments), DataCells(*freshSegments));
        FSpreadRow* near = RowsOfKind(*levels, 1)[0];
        const bool invalid = std::string(s.withBarrier) == "invalid ";
        EXPECT_EQ(Cells(near)[9], s.withBarrier);
        EXPECT_EQ(Cells(RowsOfKind(*segments, 1)[0])[2] == "invalid ", invalid);
        // 29 showed the changed rows: the grid holds what the row writes.
        auto trimmed = [](std::string text) {
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text;
        };
        EXPECT_EQ(trimmed(spread::testing::CellText(*levels->GetGrid(), 10, GridRowOf(*levels, near))),
                  trimmed(Cells(near)[9]));
        CloseTable(freshLevels);
        CloseTable(freshSegments);
    }
    Picture(*levels, "sound-levels-design");

    // 28 for another design changes nothing; 62 moves the tables to South, 61 for North then is
    // ignored, 61 for South closes them.
    const std::vector<std::vector<std::string>> before = DataCells(*levels);
    ChangeStep(run, designs[1], 0, 3);
    EXPECT_EQ(DataCells(*levels), before);
    DesignReplacedNotificationStruct replaced{north, designs[1]};
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnDesignReplaced, reinterpret_cast<intptr_t>(&replaced));
    EXPECT_EQ(levels->GetDesignName(), "South");
    ASSERT_EQ(RowsOfKind(*levels, 1).size(), 1u);
    EXPECT_EQ(Cells(RowsOfKind(*levels, 1)[0])[0], " Other");
    ASSERT_EQ(RowsOfKind(*segments, 1).size(), 1u);
    DesignNotificationStruct deleted{north};
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&deleted));
    EXPECT_EQ(LastTable<FSoundResultsByReceiverTable>(run), levels);
    deleted.design = designs[1];
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&deleted));
    uiframe::testing::Pump();
    EXPECT_EQ(LastTable<FSoundResultsByReceiverTable>(run), nullptr);
    EXPECT_EQ(LastTable<FSoundResultsByBarrierTable>(run), nullptr);
}

// The receivers a holder walks, by name, from the first.
std::vector<std::string> Walk(FReceiverSwitchSet& holder) {
    std::vector<std::string> names;
    int status = holder.Seek(0, OdSTART);
    while (status == 0) {
        FReceiver* receiver = nullptr;
        status = holder.GetReceiver(receiver);
        if (status != 0) break;
        names.push_back(receiver->theName.StrGet());
        holder.ReleaseReceiver(receiver);
        status = holder.Seek(1, OdCURRENT);
    }
    return names;
}

TEST_F(SoundTableTest, ReceiverHolderOwnsTheExtentAndBorrowsADesignsSet) {
    FGVSDocument* run = Calculated("holder", DesignRun());
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(designs.size(), 2u);
    FReceiverSwitchSet holder;
    EXPECT_FALSE(holder.IsSet());
    EXPECT_NE(holder.Seek(0, OdSTART), 0);
    holder.SetOwned(run->GetBase());
    EXPECT_TRUE(holder.IsOwned());
    // Only an empty holder takes a set.
    holder.SetBorrowed(&designs[0]->theReceivers);
    EXPECT_EQ(holder.GetState(), FReceiverSwitchSet::kOwned);
    EXPECT_EQ(Walk(holder), (std::vector<std::string>{"Near", "Far", "Other"}));
    holder.Reset();
    EXPECT_EQ(holder.GetState(), FReceiverSwitchSet::kEmpty);
    EXPECT_FALSE(holder.IsSet());
    holder.SetBorrowed(&designs[0]->theReceivers);
    holder.SetOwned(run->GetBase());
    EXPECT_EQ(holder.GetState(), FReceiverSwitchSet::kBorrowed);
    EXPECT_FALSE(holder.IsOwned());
    EXPECT_EQ(Walk(holder), (std::vector<std::string>{"Near", "Far"}));
    // Letting go of a borrowed set leaves it to its design.
    holder.Reset();
    EXPECT_EQ(designs[0]->theReceivers.GetNum(), 2u);
}

TEST_F(SoundTableTest, MenuCommandsAndPrintEntriesMakeTablesOfTheWholeRun) {
    FGVSDocument* run = Calculated("commands", DesignRun());
    ASSERT_NE(run, nullptr);
    struct Case {
        uint32_t command;
        const char* title;
        const char* view;
    };
    const Case cases[] = {
        {rkvcmd::CM_SOUNDLEVELS, "Sound Levels (Results)", "Sound Levels"},
        {rkvcmd::CM_DIAGNOSISBYSEGMENT, "Diagnosis by Barrier Segment (Results)", "Diagnosis by Barrier Segment"},
        {rkvcmd::CM_DIAGNOSISBYVEHICLE, "Diagnosis by Vehicle Type (Results)", "Diagnosis by Vehicle Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const rkvcmd::FCommandOpener* opener = rkvcmd::FCommandTable::Program().Find(c.command);
        ASSERT_NE(opener, nullptr);
        opener->open(run);
        uiframe::testing::Pump();
        auto* table = LastTable<FSoundTable>(run);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(std::string(table->GetViewName()), c.view);
        EXPECT_FALSE(table->HasDesign());
        // All three receivers of the run.
        EXPECT_EQ(table->GetReceivers().GetState(), FReceiverSwitchSet::kOwned);
        const FTablePrintOperation* print = FindTablePrinter(c.title);
        ASSERT_NE(print, nullptr);
        const std::string pdf = PrintToPdf(std::string("print-") + c.view);
        EXPECT_TRUE((*print)(run));
        uiframe::testing::Pump();
        // The open table stays; the printed one is gone.
        EXPECT_EQ(LastTable<FSoundTable>(run), table);
        EXPECT_NE(PdfText(pdf).find("Near"), std::string::npos);
        CloseTable(table);
    }
}

}  // namespace
}  // namespace tables_test
