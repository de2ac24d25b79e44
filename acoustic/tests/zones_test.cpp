/*
 * Tests the ground and tree zone lists, which turn named crossings along a leg into zones with a
 * first and a second edge. Ground crossings are gathered first and joined by one PairCrossings
 * call, while tree crossings open and close zones as they arrive and Validate then judges the
 * result. ReadFile does both steps for a text file, so its status can be read straight afterwards.
 * The statuses checked are 1 for a good list, 2 for an empty or unfinished one and 0 for a failed
 * pairing. The file tests share a fixture that writes zones.txt in a temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acoustic/debugstream.h"
#include "acoustic/zonelist.h"

namespace {

struct Crossing {
    float distance;
    const char* name;
};

// Pairing starts at the largest distance. With A at 5 and B at 10 and 20, the two B crossings join
// first; the single A left over means the leg began inside A, so its zone gets a first edge at
// -0.01.
TEST(AcousticGroundZones, PairingFromTheReceiverEndBackwards)
{
    struct Zone {
        const char* name;
        float from, to;
    };
    struct Case {
        const char* what;
        std::vector<Crossing> crossings;
        int32_t status;
        std::vector<Zone> zones;
    };
    // In the neighbours case the backward walk meets B at 30 and then A at 20. The names differ
    // and B is not the last crossing left, so pairing answers 0, although the two A crossings
    // would match each other.
    const Case cases[] = {
        {"one zone", {{10, "A"}, {20, "A"}}, 1, {{"A", 10, 20}}},
        {"leg starts inside A", {{5, "A"}, {10, "B"}, {20, "B"}}, 1, {{"A", -0.01f, 5}, {"B", 10, 20}}},
        {"neighbours of two zones", {{10, "A"}, {20, "A"}, {30, "B"}}, 0, {}},
        {"no crossing", {}, 2, {}},
    };
    for (const Case& c : cases) {
        HGroundZoneList list;
        // Crossings may arrive in any order; the list keeps them sorted.
        for (auto it = c.crossings.rbegin(); it != c.crossings.rend(); ++it)
            list.AddCrossing(1.0f, it->distance, 150.0f, it->name);
        EXPECT_EQ(list.PairCrossings(), c.status) << c.what;
        EXPECT_EQ(list.GetStatus(), c.status) << c.what;
        // Zones are compared for status 1 alone; the other cases state just the status.
        if (c.status != 1)
            continue;
        // The count must stop the test on a mismatch, because the loop below indexes c.zones by
        // the position in the list.
        ASSERT_EQ(list.GetZones().Count(), c.zones.size()) << c.what;
        int i = 0;
        for (const auto& zone : list.GetZones()) {
            EXPECT_EQ(zone->GetName(), c.zones[i].name) << c.what;
            EXPECT_FLOAT_EQ(zone->GetFirstEdge().start.x, c.zones[i].from) << c.what;
            EXPECT_FLOAT_EQ(zone->GetSecondEdge().start.x, c.zones[i].to) << c.what;
            EXPECT_TRUE(zone->IsClosed());
            EXPECT_EQ(zone->flowResistivity, 150.0f);
            ++i;
        }
    }
}

// Pairing replaces crossings by closed zones, so it may run once per filling: a second call
// answers 0. Flush brings the list back to the empty state, whose status is 2.
TEST(AcousticGroundZones, PairingTwiceFails)
{
    HGroundZoneList list;
    list.AddCrossing(1.0f, 10.0f, 150.0f, "A");
    list.AddCrossing(1.0f, 20.0f, 150.0f, "A");
    list.AddCrossing(1.0f, 30.0f, 150.0f, "B");
    list.AddCrossing(1.0f, 40.0f, 150.0f, "B");
    EXPECT_EQ(list.PairCrossings(), 1);
    EXPECT_EQ(list.PairCrossings(), 0);
    EXPECT_EQ(list.Flush(), 1);
    EXPECT_EQ(list.GetStatus(), 2);
    EXPECT_TRUE(list.GetZones().Empty());
}

// AddCrossing takes the top of the edge, the distance and then the canopy height, so the first
// call gives an edge from (10, 1e-30) to (10, 8). Once T is closed by the crossing at 20, those at
// 30 and 40 neither move its second edge nor open another zone.
TEST(AcousticTreeZones, CrossingsPairAsTheyArrive)
{
    HTreeZoneList repeated;
    for (float d : {10.0f, 20.0f, 30.0f, 40.0f})
        repeated.AddCrossing(8.0f, d, 6.0f, "T");
    ASSERT_EQ(repeated.GetZones().Count(), 1u);
    EXPECT_EQ(repeated.LastZone()->GetFirstEdge().start, HPoint(10.0f, 1e-30f));
    EXPECT_EQ(repeated.LastZone()->GetFirstEdge().end, HPoint(10.0f, 8.0f));
    EXPECT_EQ(repeated.LastZone()->GetSecondEdge().start.x, 20.0f);
    EXPECT_EQ(repeated.Validate(), 1);

    HTreeZoneList interleaved;
    interleaved.AddCrossing(8.0f, 10.0f, 6.0f, "T");
    interleaved.AddCrossing(8.0f, 15.0f, 6.0f, "U");
    interleaved.AddCrossing(8.0f, 20.0f, 6.0f, "T");
    interleaved.AddCrossing(8.0f, 25.0f, 6.0f, "U");
    // T stays open although its second crossing arrives at 20, because U was opened in between; U
    // itself closes at 25.
    EXPECT_FALSE(interleaved.GetZones().First()->IsClosed());
    EXPECT_TRUE(interleaved.LastZone()->IsClosed());
    EXPECT_EQ(interleaved.Validate(), 2);
    // One open zone makes the whole list give no length: this leg crosses the closed zone U from
    // 15 to 25 below its canopy and still gets 0.
    EXPECT_EQ(interleaved.PathLengthInTrees(HSegment(HPoint(0, 1), HPoint(30, 1))), 0.0f);
    EXPECT_EQ(interleaved.PathLengthInTrees(HSegment(HPoint(12, 1), HPoint(13, 1))), 0.0f);
}

TEST(AcousticTreeZones, OverlapLengthOfALeg)
{
    // Zone from x 10 to x 20 under a canopy at 6.
    struct Case {
        const char* what;
        HPoint start, end;
        float length;
    };
    // The canopy at 6 cuts a leg as the edges do. From (12, 2) to (16, 10) the slope is 2, so the
    // leg reaches 6 at x 14 and counts up to (14, 6). A leg that meets neither an edge nor the
    // canopy gives 0, even when it lies wholly inside the zone.
    const Case cases[] = {
        {"through both edges", {0, 1}, {30, 4}, HSegment(HPoint(10, 2), HPoint(20, 3)).Length()},
        {"starts inside, leaves by the second edge", {15, 1}, {30, 1}, 5.0f},
        {"starts inside, rises through the canopy", {12, 2}, {16, 10}, HSegment(HPoint(12, 2), HPoint(14, 6)).Length()},
        {"descends through the canopy, ends inside", {12, 10}, {16, 2}, HSegment(HPoint(14, 6), HPoint(16, 2)).Length()},
        {"ends inside", {0, 1}, {15, 1}, 5.0f},
        {"touches the first edge at its top end", {10, 6}, {5, 9}, 0.0f},
        {"passes above the edges", {0, 9}, {30, 11}, 0.0f},
        {"inside altogether", {12, 1}, {18, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        HVGTreeZone zone(6.0f, "T", HSegment(HPoint(10, 1e-30f), HPoint(10, 8)));
        zone.SetSecondEdge(HSegment(HPoint(20, 1e-30f), HPoint(20, 8)));
        EXPECT_NEAR(zone.OverlapLength(HSegment(c.start, c.end)), c.length, 1e-4) << c.what;
    }
}

// Equality and order look at the first edge alone; the different heights and names here must not
// matter. The printed second edge shows that an edge not yet set holds 1e-30 in all four
// coordinates.
TEST(AcousticTreeZones, ZonesWithEqualFirstEdgesCompareEqual)
{
    const HVGTreeZone a(6.0f, "A", HSegment(HPoint(1, 2), HPoint(1, 5)));
    const HVGTreeZone b(9.0f, "B", HSegment(HPoint(1, 2), HPoint(1, 5)));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), "Three Dimensional Zone \n  through (1,2)->(1,5)\n  and     (1e-30,1e-30)->(1e-30,1e-30)\n  Name A");
}

// A zone file in a directory of its own, removed with the fixture.
class AcousticZoneFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the directory name, so two tests of this fixture in one run
        // do not share a directory.
        directory = std::filesystem::temp_directory_path() /
                    ("acoustic-zones-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
    }
    void TearDown() override
    {
        // The stream a test installs is a local of its body and is already destroyed here, also
        // after a failed ASSERT, so the global pointer must be cleared before anything else
        // traces.
        acousticDebugStream = nullptr;
        std::filesystem::remove_all(directory);
    }
    std::string Write(const std::string& text)
    {
        const std::filesystem::path path = directory / "zones.txt";
        // Binary mode keeps carriage returns and a missing last line feed exactly as given. The
        // temporary stream closes at the end of this statement, so the file is complete before its
        // path is returned. A second call overwrites the first file.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    std::filesystem::path directory;
};

// Keywords match in any letter case, after leading blanks and before a tab. Records without a name
// pair with each other under the empty name, here at 40 and 50.
TEST_F(AcousticZoneFile, ReadsRecordsOfItsOwnKeyword)
{
    const std::string file = Write(
        "// ground zones of the leg\n"
        "groundzone 10 1.5 150 Meadow\n"
        " GROUNDZONE\t20 2.5 150 Meadow\r\n"
        "TREEZONE 30 9 6 Wood\n"
        "\n"
        "some other line\n"
        "GroundZone 40 3 600\n"
        "GROUNDZONE 50 4 600");  // the last line has no line feed
    std::ostringstream trace;
    acousticDebugStream = &trace;
    HGroundZoneList ground;
    EXPECT_EQ(ground.ReadFile(file), kZoneFileRead);
    EXPECT_EQ(ground.GetStatus(), 1);
    ASSERT_EQ(ground.GetZones().Count(), 2u);
    const HVGGroundZone* meadow = ground.GetZones().First();
    EXPECT_EQ(meadow->GetName(), "Meadow");
    EXPECT_EQ(meadow->GetFirstEdge().start, HPoint(10.0f, 1.5f));
    EXPECT_EQ(meadow->GetSecondEdge().start, HPoint(20.0f, 2.5f));  // numbers read after the keyword itself
    EXPECT_EQ(meadow->flowResistivity, 150.0f);
    const HVGGroundZone* unnamed = ground.GetZones().Last();
    EXPECT_EQ(unnamed->GetName(), "");
    EXPECT_EQ(unnamed->flowResistivity, 600.0f);
    // One trace line per ground record: the tree record, the comment and the unknown line add
    // none.
    EXPECT_EQ(trace.str(), "Adding Ground Zone\nAdding Ground Zone\nAdding Ground Zone\nAdding Ground Zone\n");

    HTreeZoneList trees;
    EXPECT_EQ(trees.ReadFile(file), kZoneFileRead);
    ASSERT_EQ(trees.GetZones().Count(), 1u);
    EXPECT_EQ(trees.LastZone()->height, 6.0f);
    // The second number of a tree record becomes the top of the edge, whereas for a ground record
    // it is the height of the edge's start.
    EXPECT_EQ(trees.LastZone()->GetFirstEdge().end, HPoint(30.0f, 9.0f));
    EXPECT_EQ(trees.GetStatus(), 2);  // one crossing leaves the zone open
}

// Records are taken over only when the whole file is good: the first case has two valid records
// before its bad line, and neither may appear. Error lines count from 1.
TEST_F(AcousticZoneFile, BadFilesGiveAnErrorAndLeaveTheListUnchanged)
{
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
        int32_t line;
    };
    const std::string longLine(300, 'x');
    const Case cases[] = {
        {"third line too long", "GROUNDZONE 1 1 150 A\nGROUNDZONE 2 1 150 A\n" + longLine + "\nGROUNDZONE 3 1 1 B\n",
         kZoneFileLineTooLong, 3},
        {"255 characters", std::string(255, '/') + "\n", kZoneFileLineTooLong, 1},
        {"two numbers", "GROUNDZONE 1 2\n", kZoneFileBadRecord, 1},
        {"not a number", "// fine\nGROUNDZONE 1 2 abc\n", kZoneFileBadRecord, 2},
        {"number with trailing text", "GROUNDZONE 1 2 3x\n", kZoneFileBadRecord, 1},
        {"infinite", "GROUNDZONE 1 2 1e999\n", kZoneFileBadRecord, 1},
        {"words after the name", "GROUNDZONE 1 2 3 A B\n", kZoneFileBadRecord, 1},
    };
    for (const Case& c : cases) {
        HGroundZoneList list;
        // A single crossing keeps the list at status 2, so a partly applied file would show in the
        // count, the name or the status.
        list.AddCrossing(1.0f, 5.0f, 300.0f, "kept");
        EXPECT_EQ(list.ReadFile(Write(c.text)), c.result) << c.what;
        EXPECT_EQ(list.ErrorLine(), c.line) << c.what;
        ASSERT_EQ(list.GetZones().Count(), 1u) << c.what;
        EXPECT_EQ(list.GetZones().First()->GetName(), "kept") << c.what;
        EXPECT_EQ(list.GetStatus(), 2) << c.what;
    }

    HTreeZoneList trees;
    EXPECT_EQ(trees.ReadFile((directory / "missing.txt").string()), kZoneFileNotOpened);
    EXPECT_EQ(trees.ReadFile(directory.string()), kZoneFileReadError);
    // 254 characters is the longest line accepted; the case with 255 above is refused, even though
    // it is just a comment.
    EXPECT_EQ(trees.ReadFile(Write(std::string(254, '/') + "\nTREEZONE 1 2 3\n")), kZoneFileRead);
    EXPECT_EQ(trees.GetZones().Count(), 1u);
}

// Reading a file sorts and pairs its records in one go; the result is the one the crossings give
// when added one by one, ties in distance, repeated names and zones already listed included.
TEST_F(AcousticZoneFile, ReadingGivesTheListOfOneByOneCrossings)
{
    uint32_t state = 7;
    // A fixed sequence, so each run tests the same files. The unsigned state wraps at 32 bits and
    // the upper bits are used, since the low bits of such a generator repeat quickly. The first
    // value is 19564, which gives 1 + 19564 % 12 = 5 records in round 0.
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::ostringstream text;
        struct Record {
            float distance, elevation, value;
            std::string name;
        };
        std::vector<Record> records;
        const int count = 1 + static_cast<int>(next() % 12);
        for (int i = 0; i < count; ++i) {
            // Few distinct distances and names, so ties and repeats are common.
            const Record r{static_cast<float>(next() % 5), static_cast<float>(next() % 3),
                           static_cast<float>(1 + next() % 4), std::string(1, static_cast<char>('A' + next() % 3))};
            records.push_back(r);
            // Each record goes out under both keywords, so one file serves both lists. Distance
            // comes first in the file, but elevation comes first in AddCrossing. The values are
            // small whole numbers, which survive the text unchanged and allow exact comparison.
            text << "TREEZONE " << r.distance << ' ' << r.elevation << ' ' << r.value << ' ' << r.name << '\n';
            text << "GROUNDZONE " << r.distance << ' ' << r.elevation << ' ' << r.value << ' ' << r.name << '\n';
        }
        const std::string file = Write(text.str());

        HTreeZoneList read, added;
        read.AddCrossing(2.0f, 2.0f, 1.0f, "A");  // a zone listed before the file
        added.AddCrossing(2.0f, 2.0f, 1.0f, "A");
        ASSERT_EQ(read.ReadFile(file), kZoneFileRead);
        for (const Record& r : records)
            added.AddCrossing(r.elevation, r.distance, r.value, r.name);
        // ReadFile has already validated its list; the list filled by hand still needs the call.
        EXPECT_EQ(read.GetStatus(), added.Validate());
        ASSERT_EQ(read.GetZones().Count(), added.GetZones().Count());
        for (std::size_t i = 0; i < read.GetZones().Count(); ++i) {
            const HVGTreeZone& a = *read.GetZones().At(i);
            const HVGTreeZone& b = *added.GetZones().At(i);
            EXPECT_EQ(a.GetName(), b.GetName()) << i;
            EXPECT_EQ(a.GetFirstEdge().end, b.GetFirstEdge().end) << i;
            EXPECT_EQ(a.GetSecondEdge().end, b.GetSecondEdge().end) << i;
            EXPECT_EQ(a.height, b.height) << i;
        }

        HGroundZoneList groundRead, groundAdded;
        ASSERT_EQ(groundRead.ReadFile(file), kZoneFileRead);
        for (const Record& r : records)
            groundAdded.AddCrossing(r.elevation, r.distance, r.value, r.name);
        // PairCrossings must run before the zones are compared, and only on the list filled by
        // hand, because a second pairing of the other would answer 0. The zones are compared
        // whatever the status, so a failed pairing must leave both lists alike too.
        EXPECT_EQ(groundRead.GetStatus(), groundAdded.PairCrossings());
        ASSERT_EQ(groundRead.GetZones().Count(), groundAdded.GetZones().Count());
        for (std::size_t i = 0; i < groundRead.GetZones().Count(); ++i) {
            const HVGGroundZone& a = *groundRead.GetZones().At(i);
            const HVGGroundZone& b = *groundAdded.GetZones().At(i);
            EXPECT_EQ(a.GetName(), b.GetName()) << i;
            EXPECT_EQ(a.GetFirstEdge().start, b.GetFirstEdge().start) << i;
            EXPECT_EQ(a.GetSecondEdge().start, b.GetSecondEdge().start) << i;
            EXPECT_EQ(a.flowResistivity, b.flowResistivity) << i;
        }
    }
}

}  // namespace
