// rkv --calc end to end: a test writes the demonstration run, the program calculates it in a
// process of its own, and the test reopens the run, reads the stored results and reckons every
// receiver once more on its own (independent_paths.h) from the run's geometry. Also the command
// line's arguments.
#include "commandline.h"
#include "querycommand.h"
#include "demorun.h"
#include "independent_paths.h"
#include "runkernel.h"

#include <nobject/dictclasses.h>
#include <nobject/runobjects.h>
#include <appsvc/format.h>
#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odlockspec.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>
#include <odstore/ftrans.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawn, so the started programs get the test's own environment.
extern char** environ;

// The storage layer's commit hook: point 2 is reached when the complete recovery file of a commit
// is on disk and nothing has been written in place yet.
using FtCommitHook = int (*)(int point, uint32_t index);
// Declared here by hand, so the signature has to stay in step with the storage layer's definition.
// The test passes nullptr once the commits it watches are done.
FtCommitHook FtSetCommitHook(FtCommitHook hook);

namespace {

// What one program run left behind. The exit code stays -1 when the program could not be started
// or was ended by a signal, which matches none of the codes the tests expect.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so the failure shows in the caller's
// expectation on the text and not as an exception here.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Levels of the calculation and of the recomputation agree to this, dB.
constexpr double kAgreement = 0.05;

// The 50 levels of a receiver's row of "thirdoct.csv": without barrier the total and 24 bands,
// then with barrier the same; empty when the row is missing or has other fields.
std::vector<double> RowLevels(const std::vector<std::string>& lines, const std::string& name) {
    // Stays empty when no line matches. If two rows carried the same name, both would be appended
    // and give 100 levels, which the caller's check for 50 catches.
    std::vector<double> levels;
    for (const std::string& line : lines) {
        // The closing quote and the separator belong to the match, so "R1" does not also take a
        // row of "R10".
        if (line.rfind("\"" + name + "\", ", 0) != 0) continue;
        std::vector<std::string> fields;
        std::size_t at = 0;
        // Cuts at each ", ", and an empty cell gives an empty field. Text after the last separator
        // is not taken as a field, so the count of 53 holds only for cells that are followed by
        // one.
        for (std::size_t next; (next = line.find(", ", at)) != std::string::npos; at = next + 2)
            fields.push_back(line.substr(at, next - at));
        if (fields.size() != 53) return {};
        // Fields 0 and 1 come before the levels and field 27 stands between the two groups. Fields
        // 2 to 26 become levels 0 to 24 and fields 28 to 52 become levels 25 to 49, so the totals
        // are at 0 and 25. A field that is no number makes stod throw, which fails the test.
        for (std::size_t i = 2; i < fields.size(); ++i)
            if (i != 27) levels.push_back(std::stod(fields[i]));
    }
    return levels;
}

// Gives each test a temporary directory with an empty run directory in it. Programs are started as
// child processes by Run, and stored data is read in this process by WithRun, whose kernel is
// stopped again before it returns, so the two take turns on the run.
class CalcCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rkvcalc-XXXXXX").string();
        // mkdtemp writes the name it chose into pattern, so dir can be set only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        run = dir / "demo";
        std::filesystem::create_directories(run);
    }
    void TearDown() override {
        // With the error code, a directory that cannot be removed does not throw out of the
        // clean-up.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Runs the program with arguments; its output goes to files of the test.
    Outcome Rkv(const std::vector<std::string>& arguments) { return Run(RKV_PROGRAM, arguments); }
    // Starts the program with both output streams sent to files, waits for its end and reads the
    // files back. The two files are truncated by each start, so an Outcome holds the output of one
    // program run and has to be read before the next.
    Outcome Run(const char* program, const std::vector<std::string>& arguments) {
        const std::filesystem::path out = dir / "out.txt", err = dir / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // The pointers lead into the strings of words, so words has to be complete before this
        // loop and stay unchanged until the program is started. posix_spawn finds the end of the
        // list by the null pointer.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        Outcome outcome;
        if (posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            // WEXITSTATUS has a meaning only after a normal exit. For a program ended by a signal
            // the code keeps its -1.
            if (waitpid(child, &status, 0) == child && WIFEXITED(status))
                outcome.exitCode = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read after waitpid, when the program can add nothing more to the files.
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    // One receiver as the tests compare it. The defaults describe a receiver without results, and
    // invalid starts at -1 because 0 is what a good result stores.
    struct Stored {
        std::string name;
        bool results = false;
        int32_t invalid = -1;
        float noBarrier = 0.0f;
        float barrier = 0.0f;
        uint32_t perturbResults = 0;
        uint32_t firstElements = 0;  // elements of the first perturbation result
    };
    // Reopens the run and reads every receiver's results.
    std::vector<Stored> ReadResults() {
        // The values are copied into plain entries, since the receivers are given back during the
        // walk and the database is closed before the entries are used.
        std::vector<Stored> stored;
        WithRun([&](OdBase* base) {
            WalkExtent<FReceiverAllSet, FReceiver>(base, [&](FReceiver& receiver) {
                Stored entry;
                entry.name = NameOf(receiver.theName);
                OdObject* object = nullptr;
                if (receiver.theResults.IsValid() && receiver.theResults.Get(object) == 0) {
                    // The reference is loaded as a general object. One of another class leaves
                    // results false, but it is still released by the Forget below.
                    auto* results = dynamic_cast<FReceiverResults*>(object);
                    entry.results = results != nullptr;
                    if (results) {
                        entry.invalid = results->theInvalid;
                        entry.noBarrier = results->theNoBarrierEnergy;
                        entry.barrier = results->theBarrierEnergy;
                        entry.perturbResults = results->thePerturbResults.GetNum();
                        // Only the first perturbation result is looked at, and only when the count
                        // says there is one. It is given back before the results object that holds
                        // it is released.
                        FPerturbVectorResult* first = nullptr;
                        if (entry.perturbResults > 0 &&
                            results->thePerturbResults.Get(first, 0, OdSTART) == 0 && first) {
                            entry.firstElements = first->theEnergies.GetNum();
                            results->thePerturbResults.Unget(first);
                        }
                    }
                    object->Forget();
                }
                stored.push_back(entry);
            });
        });
        return stored;
    }

    // Reopens the run and reads what the recomputation needs: the engine's parameters from the
    // preferences (their defaults when the run has none), the one roadway sub-segment with its
    // traffic, the barriers' and terrain lines' segments and the receivers.
    IndependentRun ReadGeometry(std::map<std::string, ReceiverSpot>& receivers) {
        // Filled inside the callbacks of WithRun. An ASSERT in such a callback records a failure
        // and leaves that callback alone, so the walk goes on and the object is still given back.
        IndependentRun geometry;
        WithRun([&](OdBase* base) {
            bool stored = false;
            WalkExtent<FPreferencesAllSet, FPreferences>(base, [&](FPreferences& preferences) {
                ReadPreferences(preferences, geometry);
                stored = true;
            });
            // Without stored preferences a default-constructed object supplies the values, so the
            // recomputation works with the same class defaults and not with numbers repeated in
            // the test.
            if (!stored) ReadPreferences(FPreferences(), geometry);

            // Counted because the geometry has room for one road. A second one would overwrite the
            // width and the end points of the first and add its flows to them.
            int roadways = 0;
            WalkExtent<FRoadwayAllSet, FRoadway>(base, [&](FRoadway& roadway) {
                ++roadways;
                geometry.roadWidth = roadway.theWidth.Value();
                const HeldPoints held(roadway);
                const std::vector<FPoint*>& points = held.points;
                ASSERT_EQ(points.size(), 2u) << "one sub-segment";
                // The sub-segment's structure flag, pavement and traffic are kept at its start
                // point. The second point gives only the position of the end.
                auto* start = dynamic_cast<FRoadPoint*>(points[0]);
                ASSERT_NE(start, nullptr);
                geometry.roadStart = Spot(*points[0]);
                geometry.roadEnd = Spot(*points[1]);
                geometry.roadOnStructure = start->theOnStructure;
                geometry.pavementType = start->thePavementType;
                ReadTraffic(*start, geometry);
            });
            EXPECT_EQ(roadways, 1);

            WalkExtent<FBarrierAllSet, FBarrier>(base, [&](FBarrier& barrier) {
                // WallSegment describes a wall by its two ends and their heights, so a barrier of
                // another type would be reckoned wrongly and fails here first.
                ASSERT_EQ(barrier.theType, 0) << "walls only";
                const HeldPoints held(barrier);
                const std::vector<FPoint*>& points = held.points;
                // Each pair of neighbouring points makes one segment, so three points give two
                // walls and a single point gives none. Increment, structure flag and absorption
                // come from the start point, while the height is read at both ends.
                for (std::size_t i = 1; i < points.size(); ++i) {
                    auto* start = dynamic_cast<FBarrierPoint*>(points[i - 1]);
                    auto* end = dynamic_cast<FBarrierPoint*>(points[i]);
                    ASSERT_TRUE(start != nullptr && end != nullptr);
                    WallSegment wall{Spot(*start), Spot(*end)};
                    wall.startHeight = start->theHeight.Value();
                    wall.endHeight = end->theHeight.Value();
                    wall.increment = start->thePerturbationIncrement.Value();
                    wall.onStructure = start->theOnStructure;
                    wall.nrcLeft = start->theLeftNRC;
                    wall.nrcRight = start->theRightNRC;
                    geometry.walls.push_back(wall);
                }
            });
            WalkExtent<FElevationLineAllSet, FElevationLine>(base, [&](FElevationLine& line) {
                const HeldPoints held(line);
                for (std::size_t i = 1; i < held.points.size(); ++i)
                    geometry.terrain.push_back({Spot(*held.points[i - 1]), Spot(*held.points[i])});
            });
            WalkExtent<FReceiverAllSet, FReceiver>(base, [&](FReceiver& receiver) {
                const HeldPoints held(receiver);
                ASSERT_EQ(held.points.size(), 1u);
                const std::string name = NameOf(receiver.theName);
                // Keyed by name, so two receivers of the same name would become one entry. The
                // test's check for five receivers would show that.
                receivers[name] = {Spot(*held.points[0]), receiver.theHeight.Value()};
            });
        });
        return geometry;
    }

    // Opens the run, hands its database to use and closes it again.
    template <class Use>
    void WithRun(Use use) {
        // The kernel lives for this call only. It is declared before the database is opened and
        // destroyed after the database has been given back, and this order has to stay.
        FRunKernel kernel(run);
        EXPECT_TRUE(kernel.Started());
        OdBase* base = nullptr;
        const int opened = kernel.OpenRun(base);
        EXPECT_GT(opened, 0);
        // A failed open leaves base null, so neither use nor UngetBase may be reached. The
        // expectation above has already recorded the failure.
        if (opened <= 0) return;
        use(base);
        kernel.Root()->UngetBase(base);
    }

    // Visits every object of an extent.
    template <class Set, class Object, class Visit>
    static void WalkExtent(OdBase* base, Visit visit) {
        // Steps through the extent with a cursor: the first Seek goes to the start, each further
        // one moves on by one, and a result other than 0 ends the walk. An object may be used only
        // until visit returns, because it is given back right after.
        Set set(base);
        // The same lock and watch specifications go to Get and to Unget, so that an object is
        // given back on the terms it was taken.
        OdLockSpec lock(OdLOCK_NONE, OdFLAT);
        OdWatchSpec watch(0, OdFLAT);
        for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
            Object* object = nullptr;
            // Ends the walk without a message, so callers that need the whole extent check the
            // number of objects they got.
            if (set.Get(object, 0, OdCURRENT, &lock, &watch) != 0) break;
            visit(*object);
            set.Unget(object, &lock, &watch);
        }
    }

    // An object's points in order, held while the holder lives.
    struct HeldPoints {
        // A missing point set counts as empty. Loading stops at the first point that fails, so
        // points holds an unbroken beginning of the sequence and no null pointers.
        explicit HeldPoints(FPolylineObject& owner) : set(owner.GetPointSet()) {
            const uint32_t count = set != nullptr ? set->GetNum() : 0;
            for (uint32_t i = 0; i < count; ++i) {
                FPoint* point = nullptr;
                if (set->Get(point, static_cast<long>(i), OdSTART) != 0 || point == nullptr) break;
                points.push_back(point);
            }
        }
        // Gives back just the points that were loaded. The holder is a local of the visiting
        // callback, so this happens before WalkExtent gives back the owner of the set.
        ~HeldPoints() {
            for (FPoint* point : points) set->Unget(point);
        }
        // A copy would give the same points back a second time.
        HeldPoints(const HeldPoints&) = delete;
        HeldPoints& operator=(const HeldPoints&) = delete;
        FPointOnDemandLSet* set;
        std::vector<FPoint*> points;
    };

    static SpotXYZ Spot(FPoint& point) { return {point.GetX(), point.GetY(), point.GetZ()}; }

    static std::string NameOf(const OdString& text) {
        std::ostringstream name;
        FormatOdString(name, text);
        return name.str();
    }

    static void ReadPreferences(const FPreferences& preferences, IndependentRun& geometry) {
        // Flow resistivity of the ground types, cgs rayls.
        static const float kGrounds[] = {20000, 20000, 5000, 500, 300, 150, 40, 10};
        geometry.humidity = preferences.theRelativeHumidity;
        geometry.temperature = *preferences.theTemperature.ValueRef();
        const int32_t ground = preferences.theDefaultGroundType;
        // The ground type is used as an index into the table of eight values, so it is checked
        // before that. Type 3, for example, gives 500.
        ASSERT_TRUE(ground >= 0 && ground < 8);
        geometry.groundResistivity = kGrounds[ground];
        // The pavement takes the table's first value, 20000, whatever the ground type of the run
        // is.
        geometry.pavementResistivity = kGrounds[0];
        geometry.entryType = preferences.theTrafficEntryType;
    }

    // Loads the traffic kept at the road point and copies its totals and flows into the geometry.
    // Flows are added to the list and not replaced, which fits the single roadway that
    // ReadGeometry expects.
    static void ReadTraffic(FRoadPoint& point, IndependentRun& geometry) {
        OdObject* object = nullptr;
        ASSERT_EQ(point.theTraffic.Get(object), 0);
        const auto forget = [](OdObject* loaded) { loaded->Forget(); };
        // The deleter calls Forget in place of delete, because the object belongs to the
        // database's reference handling. It also releases the object when the ASSERT below leaves
        // early.
        const std::unique_ptr<OdObject, decltype(forget)> held(object, forget);
        auto* traffic = dynamic_cast<FTrafficChoice*>(object);
        ASSERT_NE(traffic, nullptr);
        // The order is hourly volume, Ldn traffic, Lden traffic.
        geometry.totals = {traffic->theTotalHourlyVolume, traffic->theLdnDailyTraffic,
                           traffic->theLdenDailyTraffic};
        const uint32_t count = traffic->theFlows.GetNum();
        for (uint32_t i = 0; i < count; ++i) {
            FVehicleFlowStruct* flow = nullptr;
            if (traffic->theFlows.Get(flow, static_cast<long>(i), OdSTART) != 0 || !flow) break;
            // The values are matched to the members by position, so this order has to follow the
            // flow's declaration in independent_paths.h. Several neighbours are plain numbers, and
            // an exchange of two would still compile.
            geometry.flows.push_back(
                {flow->theVehicleType, flow->theHourlyVolume, flow->theHourlySpeed.Value(),
                 flow->thePercent, flow->thePercentSpeed.Value(), flow->theLdnDayPercent,
                 flow->theLdnNightPercent, flow->theLdnSpeed.Value(), flow->theLdenDayPercent,
                 flow->theLdenEveningPercent, flow->theLdenNightPercent,
                 flow->theLdenSpeed.Value()});
            traffic->theFlows.Unget(flow);
        }
    }

    std::filesystem::path dir;
    std::filesystem::path run;
};

TEST_F(CalcCommandTest, CalculatesEveryReceiverAndSkipsThemTheNextTime) {
    // Written and closed before the program starts, so the child process opens a finished run.
    ASSERT_EQ(WriteDemoRun(run.string()), 0);

    const Outcome first = Rkv({"--calc", run.string(), "--thirdoct", "--quiet"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("Calculation Started at "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Elapsed time = "), std::string::npos);
    EXPECT_NE(first.out.find("Run demo complete.\n"), std::string::npos);
    EXPECT_EQ(first.err.find("Calculating "), std::string::npos) << "quiet shows no progress";

    // The program has ended by now, so these are the results as they stand in the database, not as
    // the calculation printed them.
    const std::vector<Stored> stored = ReadResults();
    ASSERT_EQ(stored.size(), 5u);
    for (const Stored& entry : stored) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(entry.results);
        EXPECT_EQ(entry.invalid, 0);
        EXPECT_GT(entry.noBarrier, 0.0f);
        if (entry.name == "R5") {
            // On the road's side: the wall does not shield it.
            EXPECT_EQ(entry.noBarrier, entry.barrier);
            EXPECT_EQ(entry.perturbResults, 0u);
        } else {
            // Behind the wall: a positive insertion loss, and one result over the wall's 2 + 3 + 2
            // heights.
            EXPECT_GT(entry.noBarrier, entry.barrier);
            EXPECT_EQ(entry.perturbResults, 1u);
            EXPECT_EQ(entry.firstElements, 7u);
        }
    }
    // Six lines are one line ahead of the rows and one row for each of the five receivers. The row
    // of R1 has nothing in its second field, which RowLevels skips.
    std::istringstream csv(ReadFile(run / "thirdoct.csv"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].rfind("\"R1\", , ", 0), 0u);

    // Every stored energy and every band level of "thirdoct.csv" again, reckoned apart from the
    // calculation: the wall removed for the energy without barrier, at its input height for the
    // energy with it.
    std::map<std::string, ReceiverSpot> receivers;
    const IndependentRun geometry = ReadGeometry(receivers);
    ASSERT_EQ(receivers.size(), 5u);
    ASSERT_FALSE(geometry.terrain.empty());
    // Energies are compared as levels, so the tolerance is relative. The 0.05 dB of kAgreement
    // allows about 1.2 percent of energy, whether the receiver is near or far.
    const auto level = [](double energy) { return 10.0 * std::log10(energy); };
    int beyondTerrain = 0;
    for (const Stored& entry : stored) {
        SCOPED_TRACE(entry.name);
        const ReceiverSpot& spot = receivers.at(entry.name);
        const ReceivedEnergies open = RecomputeReceiver(geometry, spot, {.walls = false});
        const ReceivedEnergies shielded = RecomputeReceiver(geometry, spot, {.walls = true});
        // A path that failed would be left out of the sums, so an agreement of the levels would
        // prove little.
        EXPECT_EQ(open.failedPaths + shielded.failedPaths, 0);
        EXPECT_GT(open.pairs, 1);
        EXPECT_NEAR(level(entry.noBarrier), level(open.total), kAgreement);
        EXPECT_NEAR(level(entry.barrier), level(shielded.total), kAgreement);
        if (entry.name != "R5") {
            // The loss has to be above 1 dB, twenty times the tolerance. Otherwise a calculation
            // that ignored the wall could pass both comparisons above.
            EXPECT_GT(level(open.total) - level(shielded.total), 1.0);
        }

        const std::vector<double> csvLevels = RowLevels(lines, entry.name);
        // Has to stop the test here, since the fixed indexes below reach up to 49.
        ASSERT_EQ(csvLevels.size(), 50u);
        EXPECT_NEAR(csvLevels[0], level(open.total), kAgreement);
        EXPECT_NEAR(csvLevels[25], level(shielded.total), kAgreement);
        for (int band = 0; band < calcsnd::kBandCount; ++band) {
            SCOPED_TRACE(band);
            // Bands follow their total: band 0 is at 1 without barrier and at 26 with it, and band
            // 23 is at 24 and 49.
            EXPECT_NEAR(csvLevels[1 + band], level(open.bands[band]), kAgreement);
            EXPECT_NEAR(csvLevels[26 + band], level(shielded.bands[band]), kAgreement);
        }
        // The terrain line lies on the legs of the receivers beyond it and changes what they hear.
        if (shielded.terrainCrossings > 0) {
            ++beyondTerrain;
            // Reckons the same receiver without the terrain line. As the level moves by more than
            // the tolerance, the agreement found above shows that the calculation took the terrain
            // into account.
            const ReceivedEnergies flat =
                RecomputeReceiver(geometry, spot, {.walls = true, .terrain = false});
            EXPECT_GT(std::fabs(level(flat.total) - level(shielded.total)), kAgreement);
        }
    }
    // The terrain comparison runs only under a condition, so the count makes sure that it took
    // place for three of the five receivers.
    EXPECT_EQ(beyondTerrain, 3);

    // Run without --quiet on purpose: progress would be shown if a receiver were calculated, which
    // gives the missing "Calculating " its meaning.
    const Outcome second = Rkv({"--calc", run.string()});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("Receivers with existing results will be skipped."), std::string::npos)
        << second.out;
    // Every receiver has results: nothing is calculated.
    EXPECT_EQ(second.err.find("Calculating "), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("Run demo complete.\n"), std::string::npos);
    EXPECT_EQ(ReadResults().size(), 5u);
}

// An extent and its objects' class, as a value.
template <class S, class O>
struct ExtentOf {
    using Set = S;
    using Object = O;
};

// Runs with one number that is not finite (or a receiver below ground): the input check names
// the object and the field, the calculation ends with 3 and no receiver gets results.
TEST_F(CalcCommandTest, HostileNumbersEndTheRunBeforeAnyResult) {
    // Each case below writes a fresh run, changes one value in the database, starts the
    // calculation and looks for the one line that names the value. The builders return a Change
    // that is carried out later, inside the case's transaction.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Change = std::function<void(OdBase*)>;
    // Builds a change for the receiver of the given name. The name and the callback are captured
    // by value, since the Change is called after this builder has returned.
    auto receiver = [](const char* name, std::function<void(FReceiver&, FPoint&)> change) -> Change {
        return [=](OdBase* base) {
            WalkExtent<FReceiverAllSet, FReceiver>(base, [&](FReceiver& object) {
                if (NameOf(object.theName) != name) return;
                const HeldPoints held(object);
                ASSERT_EQ(held.points.size(), 1u);
                change(object, *held.points[0]);
                // Both are stored, because a case may alter the position, which belongs to the
                // point, or the height, which belongs to the receiver.
                ASSERT_EQ(held.points[0]->Store(OdFLAT), 0);
                ASSERT_EQ(object.Store(OdFLAT), 0);
            });
        };
    };
    // Builds a change for the first object of an extent. The extent argument is an empty value
    // that only carries the set and object types, as a lambda takes them from its arguments.
    auto firstPoint = [](auto extent, std::function<void(FPoint&)> change) -> Change {
        using Set = typename decltype(extent)::Set;
        using Object = typename decltype(extent)::Object;
        return [=](OdBase* base) {
            // WalkExtent has no way to stop early, so the objects after the first are passed over
            // by this flag. It is made inside the returned function and starts at false for each
            // call.
            bool done = false;
            WalkExtent<Set, Object>(base, [&](Object& object) {
                if (done) return;
                done = true;
                const HeldPoints held(object);
                ASSERT_FALSE(held.points.empty());
                // The object's last point is the one changed. The expected line names just the
                // object and the field, so it does not depend on which point it is.
                change(*held.points.back());
                ASSERT_EQ(held.points.back()->Store(OdFLAT), 0);
            });
        };
    };
    // Builds a change for the first flow at a roadway's first point. Only the flow is stored, and
    // it is stored before it is given back and before the traffic object is released.
    auto flow = [](std::function<void(FVehicleFlowStruct&)> change) -> Change {
        return [=](OdBase* base) {
            WalkExtent<FRoadwayAllSet, FRoadway>(base, [&](FRoadway& roadway) {
                const HeldPoints held(roadway);
                auto* start = dynamic_cast<FRoadPoint*>(held.points[0]);
                ASSERT_NE(start, nullptr);
                OdObject* object = nullptr;
                ASSERT_EQ(start->theTraffic.Get(object), 0);
                auto* traffic = dynamic_cast<FTrafficChoice*>(object);
                ASSERT_NE(traffic, nullptr);
                FVehicleFlowStruct* first = nullptr;
                ASSERT_EQ(traffic->theFlows.Get(first, 0, OdSTART), 0);
                change(*first);
                ASSERT_EQ(first->Store(OdFLAT), 0);
                traffic->theFlows.Unget(first);
                object->Forget();
            });
        };
    };
    using Barriers = ExtentOf<FBarrierAllSet, FBarrier>;
    using Terrain = ExtentOf<FElevationLineAllSet, FElevationLine>;
    // The change made to the run and the text the program has to print for it on standard output.
    struct Case {
        const char* name;
        Change change;
        const char* line;
    };
    // The callbacks take nan and inf by reference, which holds because the table is used within
    // this test only. Coordinates, heights, terrain, traffic speed and a height below zero each
    // have a case, as each is named differently in the report.
    const Case cases[] = {
        {"NaN receiver x", receiver("R3", [&](FReceiver&, FPoint& p) { p.X() = nan; }),
         "Value not finite: Receiver 'R3' field=x"},
        {"infinite receiver y", receiver("R2", [&](FReceiver&, FPoint& p) { p.Y() = inf; }),
         "Value not finite: Receiver 'R2' field=y"},
        {"NaN receiver z", receiver("R1", [&](FReceiver&, FPoint& p) { p.Z() = nan; }),
         "Value not finite: Receiver 'R1' field=z"},
        {"-infinite receiver x", receiver("R5", [&](FReceiver&, FPoint& p) { p.X() = -inf; }),
         "Value not finite: Receiver 'R5' field=x"},
        {"NaN receiver height", receiver("R4", [&](FReceiver& r, FPoint&) { r.theHeight = nan; }),
         "Value not finite: Receiver 'R4' field=height"},
        {"receiver below ground", receiver("R4", [&](FReceiver& r, FPoint&) { r.theHeight = -2.0f; }),
         "Receiver below ground: Receiver 'R4' height=-2.0"},
        {"NaN barrier height", firstPoint(Barriers{}, [&](FPoint& p) {
             // The cast to a reference throws when the point is of another class, so a wrong point
             // cannot go unnoticed.
             dynamic_cast<FBarrierPoint&>(p).theHeight = nan;
         }),
         "Value not finite: Barrier 'Wall::point' field=height"},
        {"NaN barrier point", firstPoint(Barriers{}, [&](FPoint& p) { p.Y() = nan; }),
         "Value not finite: Barrier 'Wall::point' field=y"},
        {"NaN terrain point", firstPoint(Terrain{}, [&](FPoint& p) { p.Z() = nan; }),
         "Value not finite: Terrain Line 'Swale::point' field=z"},
        {"NaN traffic speed", flow([&](FVehicleFlowStruct& f) { f.theHourlySpeed = nan; }),
         "Value not finite: Main::point field=speed vehicle=Automobile volume=LAeq1h Hourly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Starting from an empty directory keeps the damage of one case out of the next, so the
        // reported line can come only from the current change.
        std::filesystem::remove_all(run, ignored);
        std::filesystem::create_directories(run);
        ASSERT_EQ(WriteDemoRun(run.string()), 0);
        WithRun([&](OdBase* base) {
            // The two calls report success differently: BeginTransaction with 1, CommitTransaction
            // with 0. The commit is needed for the program to see the change from its own process.
            ASSERT_EQ(base->BeginTransaction(), 1);
            c.change(base);
            ASSERT_EQ(base->CommitTransaction(), 0);
        });
        const Outcome outcome = Rkv({"--calc", run.string(), "--recalculate", "--quiet"});
        EXPECT_EQ(outcome.exitCode, 3) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find(c.line), std::string::npos) << outcome.out;
        // Refusing the value is not enough: the input check must not have reported success before
        // the run ended.
        EXPECT_EQ(outcome.out.find("Check successful"), std::string::npos) << outcome.out;
        for (const Stored& stored : ReadResults()) EXPECT_FALSE(stored.results) << stored.name;
    }
}

// A run whose data file is damaged (512 random bytes written into objects.dat): the calculation
// ends with 3 at the first database error, names it, and writes nothing into the run, so the
// database's own check finds after the calculation exactly what it found before.
TEST_F(CalcCommandTest, ADamagedRunIsNotWrittenTo) {
    // odmaint check of the run, by a configuration naming the run's directory.
    auto check = [this] {
        const std::filesystem::path config = dir / "odmaint.cfg";
        // The stream closes at the end of the statement, so the configuration is complete when the
        // checking program reads it.
        std::ofstream(config) << "createAllIndexes = 0\ndefaultDatabasePath = " << run.string() << "\n";
        const std::filesystem::path out = dir / "check.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Only standard output is compared, so the messages on standard error are dropped.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words{RKV_ODMAINT, "-c", config.string(), "check", "run"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = -1;
        if (posix_spawn(&child, RKV_ODMAINT, &actions, nullptr, argv.data(), environ) == 0)
            waitpid(child, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        // The raw wait status is put in front of the output. A check that ends differently after
        // the calculation is then noticed even when it prints the same text.
        return std::to_string(status) + "\n" + ReadFile(out);
    };
    // Reads in binary mode, because the bytes are written back and compared one by one.
    auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    // Each seed damages another place with other bytes, and the same seed gives the same damage
    // again, so a failure can be repeated.
    for (const int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
        std::filesystem::create_directories(run);
        ASSERT_EQ(WriteDemoRun(run.string()), 0);
        std::filesystem::path data, index;
        // The run database's files, not the run dictionary's (under dict/).
        for (const auto& entry : std::filesystem::recursive_directory_iterator(run)) {
            if (entry.path().lexically_relative(run).string().rfind("dict", 0) == 0) continue;
            // The index file may be missing, and its comparisons are then left out. The data file
            // is required.
            if (entry.path().filename() == "objects.dat") data = entry.path();
            if (entry.path().filename() == "objects.idx") index = entry.path();
        }
        ASSERT_FALSE(data.empty());
        std::string bytes = bytesOf(data);
        // Keeps the modulus for the damage's position above zero: with 2049 bytes it is 513.
        ASSERT_GT(bytes.size(), 2048u);
        uint32_t state = static_cast<uint32_t>(seed) * 2654435761u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            // The low eight bits are dropped because in a generator of this form, which wraps at a
            // power of two, they repeat after very few steps.
            return state >> 8;
        };
        // Leaves the first 1024 bytes alone and ends before the end of the file. With 4096 bytes
        // the start lies between 1024 and 3583, so the last byte written is at most 4094.
        const std::size_t at = 1024 + next() % (bytes.size() - 1024 - 512);
        for (std::size_t i = 0; i < 512; ++i) bytes[at + i] = static_cast<char>(next());
        // Replaces the file with the same number of bytes. The stream is closed at the end of the
        // statement, before the first check reads the data.
        std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes;

        // The state to keep is that of the damaged run, so this check comes after the damage. The
        // files are read after it, so anything the check itself changed would already be in the
        // copies.
        const std::string before = check();
        const std::string dataBefore = bytesOf(data);
        const std::string indexBefore = index.empty() ? "" : bytesOf(index);
        const Outcome outcome = Rkv({"--calc", run.string(), "--recalculate", "--quiet"});
        EXPECT_EQ(outcome.exitCode, 3) << outcome.out << outcome.err;
        // The exit code alone does not tell a database error from refused input, which also ends
        // with 3.
        EXPECT_NE(outcome.err.find("DB Error ("), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out.find("Check successful"), std::string::npos) << outcome.out;
        EXPECT_EQ(check(), before);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary files in full on
        // a difference.
        EXPECT_TRUE(bytesOf(data) == dataBefore) << "objects.dat rewritten";
        if (!index.empty()) {
            EXPECT_TRUE(bytesOf(index) == indexBefore) << "objects.idx rewritten";
        }
    }
}

// Covers a directory that does not exist and one that exists but is empty. Counting the line ends
// shows that each is answered by a single message, without further reports following it.
TEST_F(CalcCommandTest, RunThatCannotBeOpenedFailsWithOneLine) {
    const Outcome missing = Rkv({"--calc", (dir / "none").string()});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    // A directory without a run.
    const Outcome empty = Rkv({"--calc", run.string()});
    EXPECT_EQ(empty.exitCode, 3);
    EXPECT_EQ(std::count(empty.err.begin(), empty.err.end(), '\n'), 1) << empty.err;
}

// rkvdemo takes one directory; an option is answered, never made into a run directory.
TEST_F(CalcCommandTest, DemoWriterTakesOneDirectoryAndNoOptionForOne) {
    // The started program shares this working directory, so an option taken for a directory name
    // would turn up here.
    const std::filesystem::path here = std::filesystem::current_path();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* usageOn;  // "out" or "err"
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "out"},
        {{"-h"}, 0, "out"},
        {{"--verbose"}, 2, "err"},
        {{}, 2, "err"},
        {{run.string(), "extra"}, 2, "err"},
    };
    for (const Case& c : cases) {
        const std::string line = c.arguments.empty() ? "(none)" : c.arguments.front();
        const Outcome outcome = Run(RKV_DEMO, c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << line;
        // Help that was asked for belongs on standard output with 0, and a wrong call on standard
        // error with 2. The reference picks the stream in which the usage has to appear.
        const std::string& usage = std::string(c.usageOn) == "out" ? outcome.out : outcome.err;
        EXPECT_NE(usage.find("usage: rkvdemo DIRECTORY"), std::string::npos) << line;
        if (!c.arguments.empty() && c.arguments.front()[0] == '-') {
            EXPECT_FALSE(std::filesystem::exists(here / c.arguments.front())) << line;
        }
    }
    // The case with two arguments names this directory first, so its being empty shows that the
    // call was refused before writing anything.
    EXPECT_TRUE(std::filesystem::is_empty(run));

    // The test has not made the directory "fresh", so the writer has to create it.
    const Outcome written = Run(RKV_DEMO, {(dir / "fresh").string()});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh" / kRunDatabaseName));
}

// The run's recovery file: the database "run" of the run directory keeps it in "recovery".
std::filesystem::path RunRecoveryFile(const std::filesystem::path& run) {
    return run / kRunDatabaseName / "recovery" / "objects.dat";
}

// Commit points of the run database reached with its recovery file on disk.
std::filesystem::path watchedRecoveryFile;
// Kept outside the test, because the hook is a plain function pointer and cannot carry a path or a
// counter with it.
int commitPointsWithRecoveryFile = 0;
int CountCommitPoint(int point, uint32_t) {
    std::error_code ignored;
    // When the file is missing, file_size returns the largest value of its type, which is above 0.
    // The error code therefore has to be asked as well, and after the call that sets it.
    if (point == 2 && std::filesystem::file_size(watchedRecoveryFile, ignored) > 0 && !ignored)
        ++commitPointsWithRecoveryFile;
    return 0;
}

// A saved run must survive a power cut: the demonstration writer and rkv --calc commit through
// the recovery file (seen on disk at the commit points), and the kernel the program starts for a
// run is configured for it.
TEST_F(CalcCommandTest, RunsAreWrittenAndCalculatedThroughTheRecoveryFile) {
    // Set before the hook is put in, since the hook reads it at the first commit. The writer is
    // called directly and not as a program, because the hook sees only commits of its own process.
    watchedRecoveryFile = RunRecoveryFile(run);
    commitPointsWithRecoveryFile = 0;
    FtSetCommitHook(&CountCommitPoint);
    const int written = WriteDemoRun(run.string());  // what rkvdemo runs
    // Taken out before the result is asserted: an ASSERT that leaves the test would otherwise keep
    // the hook in place for the tests after it.
    FtSetCommitHook(nullptr);
    ASSERT_EQ(written, 0);
    EXPECT_GT(commitPointsWithRecoveryFile, 0) << "the run was written without a recovery file";

    // The command rkv --calc runs, in this process so that its commits are seen.
    commitPointsWithRecoveryFile = 0;
    // A fresh count for the calculation, so that the commits of the writer cannot stand in for it.
    FCalcCommand command;
    command.run = run.string();
    command.quiet = true;
    FtSetCommitHook(&CountCommitPoint);
    const int calculated = RunCalcCommand(command);
    FtSetCommitHook(nullptr);
    EXPECT_EQ(calculated, 0);
    EXPECT_GT(commitPointsWithRecoveryFile, 0) << "the calculation committed without one";
    EXPECT_EQ(ReadResults().size(), 5u);

    // The kernel rkv --calc starts on the run, read back through its configuration and the
    // opened database's file transactions.
    FRunKernel kernel(run);
    ASSERT_TRUE(kernel.Started());
    OdConfigStore* config = kernel.Root()->GetConfig();
    ASSERT_NE(config, nullptr);
    // Starts at 0, the value the test must not find, so a parameter that is missing from the
    // configuration fails the expectation.
    unsigned short recoveryFile = 0;
    config->Get(OdString("recoveryFile"), recoveryFile);
    EXPECT_EQ(recoveryFile, 1);
    OdBase* base = nullptr;
    ASSERT_GT(kernel.OpenRun(base), 0);
    // The recovery mode and path are known only to the file-based transaction manager. The
    // configuration shows what was asked for, and this shows what the opened database uses.
    auto* files = dynamic_cast<FileTransactionManager*>(base->InternalTransaction());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetRecoveryMode(), 1);
    EXPECT_EQ(std::filesystem::path(files->RecoveryPath()), RunRecoveryFile(run));
    // Given back before the kernel goes out of scope and stops.
    kernel.Root()->UngetBase(base);
}

// rkv --query on the calculated demonstration run: the rows it prints are the receivers a walk
// over the stored results finds; a query it cannot read ends with 3 and the report.
TEST_F(CalcCommandTest, QueriesTheRunWithBoundValues) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    ASSERT_EQ(Rkv({"--calc", run.string(), "--quiet"}).exitCode, 0);
    std::vector<Stored> stored = ReadResults();
    ASSERT_EQ(stored.size(), 5u);
    std::vector<float> energies;
    for (const Stored& entry : stored) energies.push_back(entry.barrier);
    std::sort(energies.begin(), energies.end());
    // The middle of the five sorted energies. The comparison is strict, so at most two receivers
    // lie above it, and the two checks below make sure that there is at least one and not all of
    // them.
    const float threshold = energies[2];  // some receivers above it, some not
    std::set<std::string> expected;
    for (const Stored& entry : stored)
        if (entry.barrier > threshold) expected.insert(entry.name);
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), stored.size());

    std::ostringstream value;
    // Nine significant digits bring a float back unchanged from its text. With fewer, the bound
    // value could fall just below the threshold and the receiver that supplied it would be printed
    // too.
    value.precision(9);
    value << threshold;
    const Outcome query = Rkv({"--query", run.string(),
                               "select r.theName from r in FReceiverExtent where "
                               "r.theResults.theBarrierEnergy > $1",
                               "--float", value.str()});
    EXPECT_EQ(query.exitCode, 0) << query.err;
    // Rows read "|<n>| <name> ... |".
    std::set<std::string> printed;
    std::istringstream lines(query.out);
    for (std::string line; std::getline(lines, line);) {
        // Keeps the lines whose second character is a digit, which are the numbered rows. Headings
        // and rules are passed over.
        if (line.size() < 3 || line[0] != '|' || line[1] < '0' || line[1] > '9') continue;
        const std::size_t open = line.find('|', 1);
        const std::size_t close = line.find('|', open + 1);
        // Takes the text between the second and the third bar and trims its padding. From "|0| R1
        // |" the bars are at 2 and 7, the cell is " R1 " and the name is "R1".
        std::string cell = line.substr(open + 1, close - open - 1);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        printed.insert(cell);
    }
    // Compared as sets, because the query asks for no order.
    EXPECT_EQ(printed, expected) << query.out;

    // The query breaks off after "in". The run itself opens, so the failure comes from reading the
    // query.
    const Outcome broken = Rkv({"--query", run.string(), "select r from r in"});
    EXPECT_EQ(broken.exitCode, 3);
    EXPECT_NE(broken.err.find("parse error"), std::string::npos) << broken.err;
    const Outcome missing = Rkv({"--query", (dir / "none").string(), "1"});
    EXPECT_EQ(missing.exitCode, 3);
}

// Tests the parser by itself, without a run or a child process. The arguments are given as they
// stand after the program name.
TEST(QueryCommandLine, Arguments) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        size_t values;
    };
    // One case binds a value of each kind, with a quote and a space inside the string. The others
    // lack the query or a value, give a word for an integer, a thirteenth month or an unknown
    // option.
    const Case cases[] = {
        {{"--query", "r", "1 + 1"}, true, 0},
        {{"--query", "r", "q", "--int", "5", "--float", "2.5", "--string", "a\" b", "--date",
          "12/15/2026"},
         true, 4},
        {{"--query", "r"}, false, 0},
        {{"--query", "r", "q", "--int"}, false, 0},
        {{"--query", "r", "q", "--int", "five"}, false, 0},
        {{"--query", "r", "q", "--date", "13/1/2026"}, false, 0},
        {{"--query", "r", "q", "--fast"}, false, 0},
    };
    for (const Case& c : cases) {
        FQueryCommand command;
        std::string error;
        EXPECT_EQ(ParseQueryCommand(static_cast<int>(c.argv.size()), c.argv.data(), command, error),
                  c.ok)
            << c.argv.back();
        // A refused command line has to say why. What the parser left in command is not looked at
        // in that case.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(command.run, "r");
        EXPECT_EQ(command.values.size(), c.values);
    }
}

TEST(CalcCommandLine, Arguments) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        bool active, recalculate, thirdOctave, quiet;
    };
    // Options may stand before --calc, as the third case shows. A missing run directory, options
    // without --calc and an unknown option are refused, and the flags listed for those cases are
    // not compared.
    const Case cases[] = {
        {{"--calc", "r"}, true, false, false, false, false},
        {{"--calc", "r", "--active", "--recalculate", "--thirdoct", "--quiet"}, true, true, true, true, true},
        {{"--active", "--calc", "r"}, true, true, false, false, false},
        {{"--calc"}, false, false, false, false, false},
        {{"--active"}, false, false, false, false, false},
        {{"--calc", "r", "--fast"}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that a flag set by one command line cannot show up in the
        // next.
        FCalcCommand command;
        std::string error;
        EXPECT_EQ(ParseCalcCommand(static_cast<int>(c.argv.size()), c.argv.data(), command, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(command.run, "r");
        EXPECT_EQ(command.active, c.active);
        EXPECT_EQ(command.recalculate, c.recalculate);
        EXPECT_EQ(command.thirdOctave, c.thirdOctave);
        EXPECT_EQ(command.quiet, c.quiet);
    }
}

}  // namespace
