// The energy list over a stored run: building it from the roadways (with their speed
// overrides), the order per receiver, the early end of the walk, a failed sort, and closing.
#include "roadrun.h"

#include <calcsnd/energy.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <calcsnd/listutil.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kInjected = -2099;

// An energy list whose sorts fail while failSorts is above 0 (one fewer each time).
class FailingSortList : public CalcEnergyList {
public:
    using CalcEnergyList::CalcEnergyList;
    int failSorts = 0;

protected:
    int SortEntries() override {
        if (failSorts > 0) {
            --failSorts;
            return kInjected;
        }
        return CalcEnergyList::SortEntries();
    }
};

// An energy list whose sort a test calls on energies of its own.
class SortableList : public CalcEnergyList {
public:
    using CalcEnergyList::CalcEnergyList;
    int Sort() { return SortEntries(); }
};

class EnergyListRun : public RoadRunTest {
protected:
    FReceiver* MakeReceiver(float x, float y) {
        auto* receiver = Hold(new FReceiver());
        EXPECT_EQ(receiver->Assign(base), 0);
        auto* spot = new FPoint(x, y, 0.0f, 1);
        EXPECT_EQ(spot->Assign(base), 0);
        EXPECT_EQ(receiver->thePoint.Append(spot, 1), 0);
        spot->Forget();
        EXPECT_EQ(receiver->Store(OdDEEP), 0);
        return receiver;
    }

    // The owners' names and the energies of the walk, contributions of 0 throughout.
    struct Walk {
        std::vector<std::string> owners;
        std::vector<float> energies;
    };
    static Walk WalkAll(CalcEnergyList& list) {
        Walk walk;
        for (; list.More(); list.Advance(0.0f)) {
            auto* roadway = dynamic_cast<FRoadway*>(list.CurrentSegment()->GetOwner());
            walk.owners.push_back(roadway ? roadway->theName.StrGet() : "?");
            walk.energies.push_back(list.Current()->theEnergy);
        }
        return walk;
    }
};

TEST_F(EnergyListRun, ARunWithoutRoadwaysHasNothingToWalk) {
    FReceiver* receiver = MakeReceiver(0.0f, 0.0f);
    Commit();
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    CalcEnergyList list(document.get(), nullptr);
    list.CalcEnergies(receiver);
    EXPECT_FALSE(list.More());
    EXPECT_EQ(list.Total(), 0.0f);
    EXPECT_EQ(list.CurrentSegment(), nullptr);
    EXPECT_TRUE(reporter.Entries().empty());
}

// 1000 autos an hour at 55 mph on average pavement emit about 1.996e6 (63.00 dB) at 1 kHz; a
// receiver on the bisector 50 ft from the 100-ft sub-segment takes half of it.
TEST_F(EnergyListRun, TheEnergyIsTheSubSegmentsEmissionSpreadToTheReceiver) {
    MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}}, MakeTraffic({{0, 1000, 55.0f}}));
    FReceiver* receiver = MakeReceiver(50.0f, 50.0f);
    Commit();
    CalcEnergyList list(document.get(), nullptr);
    list.CalcEnergies(receiver);
    ASSERT_TRUE(list.More());
    EXPECT_NEAR(list.Current()->theEnergy, 0.5 * 1.996e6, 0.5 * 0.001e6);
    EXPECT_NEAR(10.0 * std::log10(2.0 * list.Total()), 63.00, 0.005);
}

// The order follows the receiver: the roadway near it comes first, and the stored energies (the
// ones the sort reads) are those of the current receiver.
TEST_F(EnergyListRun, EachReceiverWalksItsLoudestSubSegmentsFirst) {
    FTrafficChoice* traffic = MakeTraffic({{0, 1000, 55.0f}, {2, 100, 50.0f}});
    MakeRoadway("South", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, traffic);
    MakeRoadway("North", {{0, 1000, 0}, {100, 1000, 0}}, traffic);
    FReceiver* nearSouth = MakeReceiver(150.0f, 20.0f);
    FReceiver* nearNorth = MakeReceiver(50.0f, 980.0f);
    Commit();
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    CalcEnergyList list(document.get(), nullptr);
    EXPECT_EQ(list.Entries().GetNum(), 3u);

    const struct {
        const char* what;
        FReceiver* receiver;
        std::vector<std::string> owners;
    } cases[] = {
        {"near the south roadway's second sub-segment", nearSouth, {"South", "South", "North"}},
        {"near the north roadway", nearNorth, {"North", "South", "South"}},
        {"back near the south roadway", nearSouth, {"South", "South", "North"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list.CalcEnergies(c.receiver);
        ASSERT_TRUE(list.More());
        const float total = list.Total();
        const Walk walk = WalkAll(list);
        EXPECT_EQ(walk.owners, c.owners);
        ASSERT_EQ(walk.energies.size(), 3u);
        EXPECT_GT(walk.energies[0], walk.energies[1]);
        EXPECT_GT(walk.energies[1], walk.energies[2]);
        EXPECT_GT(walk.energies[2], 0.0f);
        EXPECT_FLOAT_EQ(total, walk.energies[0] + walk.energies[1] + walk.energies[2]);
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

// After the first entry, the walk goes on while the rest could add at least a tenth of what has
// been collected.
TEST_F(EnergyListRun, TheWalkEndsWhenTheRestIsNegligible) {
    MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}},
                MakeTraffic({{0, 1000, 55.0f}}));
    FReceiver* receiver = MakeReceiver(50.0f, 30.0f);
    Commit();
    CalcEnergyList list(document.get(), nullptr);
    const struct {
        const char* what;
        float timesRest;  // first contribution = timesRest x the rest + extra
        float extra;
        size_t visited;
    } cases[] = {
        {"more than ten times the rest: one entry", 10.0f, 1.0f, 1},
        // Then the second entry's own energy is gone from the rest: it ends there.
        {"exactly ten times the rest: on to the next", 10.0f, 0.0f, 2},
        {"nothing collected: every entry", 0.0f, 0.0f, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list.CalcEnergies(receiver);
        ASSERT_TRUE(list.More());
        EXPECT_EQ(list.Accumulated(), 0.0f);
        EXPECT_FLOAT_EQ(list.Remaining(), list.Total() - list.Current()->theEnergy);
        size_t visited = 1;
        for (list.Advance(list.Remaining() * c.timesRest + c.extra); list.More();
             list.Advance(0.0f))
            ++visited;
        EXPECT_EQ(visited, c.visited);
    }
}

// With total 0 and a first contribution of 0 nothing is negligible (0 x 10 < 0 is false).
TEST_F(EnergyListRun, SilentRoadwaysAreWalkedToTheEnd) {
    MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, MakeTraffic({{0, 0, 55.0f}}));
    MakeRoadway("S", {{0, 50, 0}, {100, 50, 0}}, nullptr);
    FReceiver* receiver = MakeReceiver(50.0f, 30.0f);
    Commit();
    CalcEnergyList list(document.get(), nullptr);
    list.CalcEnergies(receiver);
    EXPECT_EQ(list.Total(), 0.0f);
    const Walk walk = WalkAll(list);
    EXPECT_EQ(walk.energies, std::vector<float>(3, 0.0f));
}

// A failed sort is reported and ends the walk of that receiver; the next receiver starts afresh.
TEST_F(EnergyListRun, AFailedSortEndsThatReceiverOnly) {
    MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, MakeTraffic({{0, 1000, 55.0f}}));
    FReceiver* receiver = MakeReceiver(50.0f, 30.0f);
    Commit();
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    FailingSortList list(document.get(), nullptr);
    list.failSorts = 1;
    list.CalcEnergies(receiver);
    EXPECT_FALSE(list.More());
    EXPECT_EQ(list.Status(), kInjected);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].status, kInjected);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/energy");

    list.CalcEnergies(receiver);
    EXPECT_TRUE(list.More());
    EXPECT_EQ(WalkAll(list).energies.size(), 2u);
    EXPECT_EQ(reporter.Entries().size(), 1u);
}

// An entry without segment is an internal check; when the user goes on it keeps its energy and
// the walk goes on with the others.
TEST_F(EnergyListRun, AnEntryWithoutSegmentIsAnInternalCheck) {
    MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}}, MakeTraffic({{0, 1000, 55.0f}}));
    FReceiver* receiver = MakeReceiver(50.0f, 30.0f);
    Commit();
    CalcEnergyList list(document.get(), nullptr);
    auto* orphan = new FFreeEnergy(nullptr);
    orphan->theEnergy = 7.0f;
    ASSERT_EQ(StoreAndAppend(base, &list.Entries(), orphan), 0);
    orphan->Forget();

    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    box.Expect("invalid segment in energy list", kAnswerOk, "Calc break");
    list.CalcEnergies(receiver);
    EXPECT_EQ(box.Asked().size(), 1u);
    std::vector<float> energies;
    float roadEnergy = 0.0f;
    for (; list.More(); list.Advance(0.0f)) {
        energies.push_back(list.Current()->theEnergy);
        if (list.CurrentSegment() != nullptr) roadEnergy = list.Current()->theEnergy;
    }
    ASSERT_EQ(energies.size(), 2u);
    EXPECT_GT(roadEnergy, 0.0f);
    EXPECT_EQ(energies, roadEnergy > 7.0f ? (std::vector<float>{roadEnergy, 7.0f})
                                          : (std::vector<float>{7.0f, roadEnergy}));
}

// The list stores a sub-segment and an energy record per sub-segment, with the speed overrides
// of a controlled roadway; closing it leaves none of them in the run.
TEST_F(EnergyListRun, ClosingLeavesNoRunTimeRecords) {
    MakeRoadway("Stop", {{0, 0, 0}, {300, 0, 0}, {600, 0, 0}}, MakeTraffic({{0, 1000, 55.0f}}),
                {1, 100, 0.0f});
    MakeRoadway("Free", {{0, 500, 0}, {300, 500, 0}}, MakeTraffic({{0, 1000, 55.0f}}));
    Commit();
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    {
        CalcEnergyList list(document.get(), nullptr);
        int withOverride = 0;
        for (list.First(); list.More(); list.Next()) {
            auto* segment = dynamic_cast<FRoadSegment*>(list.CurrentSegment());
            ASSERT_NE(segment, nullptr);
            EXPECT_TRUE(segment->IsStored());
            if (segment->theTrafficOverride != nullptr) ++withOverride;
        }
        EXPECT_EQ(withOverride, 2);
        // 3 sub-segments, 3 energy records, 2 overrides with one vehicle override each.
        EXPECT_EQ(RunTimeRecords(), 10u);
        list.Close();
        EXPECT_EQ(RunTimeRecords(), 0u);
        EXPECT_FALSE(list.More());
        EXPECT_EQ(list.Entries().GetNum(), 0u);
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

// The sort of the energies in memory gives the set the order of the database's query (largest
// energy first, equal energies by identity), whether or not it can decide alone: distinct
// energies, the order already there, ties, -0.0 beside 0.0, a NaN.
TEST_F(EnergyListRun, TheSortInMemoryKeepsTheQuerysOrder) {
    MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 0, 0}, {500, 0, 0}},
                MakeTraffic({{0, 1000, 55.0f}}));
    Commit();
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    SortableList list(document.get(), nullptr);
    FFreeEnergyIndirectLSet& set = list.Entries();
    ASSERT_EQ(set.GetNum(), 5u);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    const auto members = [&] {
        std::vector<FFreeEnergy*> out;
        for (long i = 0; i < static_cast<long>(set.GetNum()); ++i) {
            FFreeEnergy* entry = nullptr;
            EXPECT_EQ(set.Get(entry, i, OdSTART, &lock, &watch), 0);
            out.push_back(entry);
            set.Unget(entry, &lock, &watch);
        }
        return out;
    };
    const std::vector<FFreeEnergy*> built = members();
    std::vector<int> holds;
    for (FFreeEnergy* entry : built) holds.push_back(entry->GetLinkCount());
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::vector<float> energies;  // of the entries in the order the list built them
    } cases[] = {
        {"distinct, mixed", {3.0f, 9.0f, 1.0f, 7.0f, 5.0f}},
        {"distinct, falling in the built order", {9.0f, 7.0f, 5.0f, 3.0f, 1.0f}},
        {"distinct, rising in the built order", {1.0f, 3.0f, 5.0f, 7.0f, 9.0f}},
        {"a tie", {3.0f, 7.0f, 3.0f, 9.0f, 1.0f}},
        {"-0.0 beside 0.0", {0.0f, 2.0f, -0.0f, 1.0f, 4.0f}},
        {"silent roadways", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"a NaN", {3.0f, nan, 1.0f, 7.0f, 5.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < built.size(); ++i) built[i]->theEnergy = c.energies[i];
        ASSERT_EQ(list.Sort(), 0);
        const std::vector<FFreeEnergy*> sorted = members();
        FFreeEnergyQuery query(nullptr, nullptr, 0);
        ASSERT_EQ(query.SortBySecondMember(1, -1, 0, 0), 0);
        ASSERT_EQ(set.Query(&query, nullptr, &lock, &watch), 0);
        EXPECT_EQ(sorted, members()) << "the query's order";
        for (std::size_t i = 0; i < built.size(); ++i)
            EXPECT_EQ(built[i]->GetLinkCount(), holds[i]) << "entry " << i;
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

}  // namespace
