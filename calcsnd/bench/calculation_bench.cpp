// The sound calculation at size: receiver x roadway sub-segment pairs per second of Calculate Sound
// on a stored run (as rkv --calc runs it), beside the same paths computed by the acoustic engine
// alone.
//
// Each case is a run of its own in a temporary directory: a straight 1,000-ft roadway (1,000
// automobiles and 100 heavy trucks an hour at 55 mph) cut into N sub-segments, R receivers on a
// grid behind it (ten columns 100 ft apart, rows 10 ft apart from 100 ft on), and optionally one
// perturbable wall (10 ft high, 2 steps up and 3 down by 2 ft) 50 ft from the road, past both
// road ends. A case runs in a child process of its own, so that its peak memory is its own.
//
// The run is timed around CalculateSound. Its seams count the pairs the energy list visits, the
// paths and the height combinations, and capture a uniform sample of the paths (the engine's
// records of both legs at the path's start, the top elevations of every combination and a
// fingerprint of its attenuations). Each time a tenth of the sample is together, between two
// pairs of the run, those paths are computed again through an engine triangle of its own
// (UseLegs, the perturbable barriers, the tops, CalcAttenuations), three times, and the middle of
// the three times counts; the rest of the sample follows the run. So the engine alone is timed
// all through the run, on the same processor and under the same load as the run's own work; the
// capture's and the replays' time are taken out of the run's. The engine's time for all paths is
// the sample's time scaled by combinations. "same" says whether every replay of every sampled
// combination gave bit for bit the run's attenuations.
//
// Timing the whole sample after the run instead gave engine figures 40 % apart from one process
// to the next on a shared virtual machine: its processors run at speeds that differ by that much
// and change over seconds, while the passes of one process agreed within a few per cent.
//
// Database work per receiver comes from the calculation's own counts (calcsnd/dbcounts.h):
// stores, deletes, set queries and sweeps of the run-time extent. File sizes are those of the run
// database (its directory "run") and of the run dictionary ("dict"), with the kernel stopped: after
// the run was written, and after the calculation (whose run-time records are deleted again, so
// that only the results should remain); beside them the records of the data file and the bytes
// of their clusters, which show what the files keep of the run-time records.
//
// A plain program, run by hand (release preset):
//   calculation_bench [--receivers 10,100] [--segments 20,200] [--wall both|no|yes]
//                     [--columns 10] [--sample 2000] [--again] [--keep]
//                     [--recovery-file yes|no]
// --columns sets the receivers per row (spread evenly along the roadway; 40 with 1,000 receivers
// gives the 40 x 25 layout). The input check is also timed alone before the calculation.
// --again calculates each run a second time (every receiver again) and prints what that leaves in
// the files; --keep keeps the runs' directories. --recovery-file no opens the runs without the
// recovery file (the program keeps one), to measure what the synchronised commits cost.
#include <calcsnd/acousticbinding.h>  // first: it takes in the engine's access interfaces
#include <calcsnd/calculatesound.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/inputchk.h>
#include <calcsnd/interfac.h>

#include <acoustic/acousticplane.h>
#include <acoustic/acoustictriangle.h>
#include <acoustic/intersection.h>

#include "demorun.h"
#include "runkernel.h"

#include <appsvc/batchjob.h>
#include <appsvc/gauge.h>
#include <appsvc/rundocument.h>
#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>
#include <nobject/runobjects.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odparamobj.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the process so far, in seconds.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Wall and processor seconds of a stretch.
struct Times {
    double wall = 0;
    double processor = 0;
};

class Stopwatch {
public:
    Stopwatch() : wall(Clock::now()), processor(ProcessorSeconds()) {}
    Times Elapsed() const { return {SecondsSince(wall), ProcessorSeconds() - processor}; }
    // Adds the time since the start to total.
    void AddTo(Times& total) const {
        const Times elapsed = Elapsed();
        total.wall += elapsed.wall;
        total.processor += elapsed.processor;
    }

private:
    Clock::time_point wall;
    double processor;
};

struct Options {
    std::size_t sampleSize = 2000;  // paths, about (each path is taken with the same chance)
    bool again = false;
    bool keep = false;
    bool recoveryFile = true;  // the runs' databases keep the recovery file, as the program's do
};

struct Case {
    int receivers = 10;
    int segments = 20;
    bool wall = false;
    int columns = 10;  // receivers per row, spread evenly along the roadway
};

// What a case's child process hands back (a plain record over a pipe).
struct CaseResult {
    int ok = 0;
    int calcResult = -1;
    uint64_t pairs = 0;
    uint64_t paths = 0;
    uint64_t combinations = 0;
    uint64_t sampledPaths = 0;
    uint64_t sampledCombinations = 0;
    uint64_t mismatches = 0;
    double runSeconds = 0;     // CalculateSound, less the capture and the replays
    double runProcessorSeconds = 0;     // the same in processor time
    double engineProcessorSeconds = 0;  // the engine's in processor time
    double checkSeconds = 0;   // the input check of the run on its own, before the calculation
    double engineSeconds = 0;  // the engine alone, all combinations (scaled from the sample)
    FCalcDatabaseCounts counts;
    long peakKilobytes = 0;  // up to the end of the run (a part of the sample held at a time)
    // The run database's files (its directory "run") and the run dictionary's (under "dict").
    uint64_t runBytesBefore = 0, runBytesAfter = 0;
    uint64_t dictBytesBefore = 0, dictBytesAfter = 0;
    // The records in the run database's data file and the bytes of their clusters, with the
    // database open: after the run was written, and after the calculation.
    uint64_t recordsBefore = 0, recordsAfter = 0;
    uint64_t recordBytesBefore = 0, recordBytesAfter = 0;
    // A second calculation (--again): its time and what it leaves.
    double againSeconds = 0;
    uint64_t runBytesAgain = 0, recordsAgain = 0, recordBytesAgain = 0;
    char error[160] = {};
};

void SetError(CaseResult& result, const std::string& text) {
    std::snprintf(result.error, sizeof result.error, "%s", text.c_str());
}

uint64_t DirectoryBytes(const fs::path& dir) {
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file(ec)) total += entry.file_size(ec);
    return total;
}

// The records of the open database's data file and the bytes of their clusters (the extended
// status of the block file); false when the kernel cannot tell.
bool LiveRecords(OdBase* base, uint64_t& records, uint64_t& bytes) {
    OdFileInfoExtended info;
    if (base->DatabaseFileInfo(&info, nullptr) < 0) return false;
    records = info.extended[2];
    bytes = static_cast<uint64_t>(info.extended[5]) * info.clusterSize;
    return true;
}

// ---- the run ----------------------------------------------------------------------------------

class RunWriter {
public:
    explicit RunWriter(OdBase* base) : base(base) {}
    int status = 0;

    template <class T>
    T* Assigned(T* object) {
        Keep(object->Assign(base));
        return object;
    }
    void Keep(int r) {
        if (status == 0 && r != 0) status = r;
    }

    void Write(const Case& c) {
        Keep(StoreDemoRoadway(base, c.segments));

        if (c.wall) Keep(StoreDemoWall(base));

        for (int i = 0; i < c.receivers; ++i) {
            auto* receiver = Assigned(new FReceiver());
            receiver->theName = ("R" + std::to_string(i + 1)).c_str();
            auto* spot = Assigned(new FPoint());
            // Ten columns give 50, 150, ... 950 ft; rows 10 ft apart from 100 ft.
            const float spacing = 1000.0f / static_cast<float>(c.columns);
            spot->X() = spacing * (static_cast<float>(i % c.columns) + 0.5f);
            spot->Y() = 100.0f + 10.0f * static_cast<float>(i / c.columns);
            spot->theNumber = static_cast<int16_t>(i + 1);
            Keep(receiver->thePoint.Append(spot, 1));
            spot->Forget();
            Keep(receiver->Store(OdDEEP));
            receiver->Forget();
        }
    }

private:
    OdBase* base;
};

// Writes the run of c into dir (the run dictionary and the database, as rkv --calc opens them).
bool WriteRun(const fs::path& dir, const Case& c, const Options& options, CaseResult& result) {
    FRunKernel kernel(dir, options.recoveryFile);
    if (!kernel.Started()) {
        SetError(result, "the database kernel did not start");
        return false;
    }
    int r = CreateRunDictionary(OdString(kRunDictionaryName));
    if (r == 0)
        r = CreateRunDatabase(*kernel.Root(), OdString(kRunDictionaryName),
                              OdString(kRunDatabaseName));
    OdBase* base = nullptr;
    if (r == 0 && kernel.OpenRun(base) <= 0) r = -1;
    if (r != 0 || base == nullptr) {
        SetError(result, "cannot create the run (" + std::to_string(r) + ")");
        return false;
    }
    RunWriter writer(base);
    if (base->BeginTransaction() != 1) writer.status = -1;
    if (writer.status == 0) writer.Write(c);
    if (writer.status == 0)
        writer.status = base->CommitTransaction();
    else
        base->AbortTransaction();
    if (writer.status == 0) LiveRecords(base, result.recordsBefore, result.recordBytesBefore);
    kernel.Root()->UngetBase(base);
    if (writer.status != 0)
        SetError(result, "cannot write the run (" + std::to_string(writer.status) + ")");
    return writer.status == 0;
}

// ---- capture and replay of the paths ---------------------------------------------------------

// Copies the engine's records of one leg, payload included.
void CopyCollection(const FIntersectCollection& from, FIntersectCollection& to) {
    to.Allocate(from.count);
    to.length = from.length;
    to.loaded = from.loaded;
    to.perturbationsLoaded = from.perturbationsLoaded;
    for (int32_t i = 0; i < from.count; ++i) {
        const FIntersection& a = from[i];
        FIntersection& b = to[i];
        b.top = a.top;
        b.ground = a.ground;
        b.fraction = a.fraction;
        b.crossingAngle = a.crossingAngle;
        b.sideFlag = a.sideFlag;
        if (const FRoadData* road = a.RoadData()) {
            if (a.kind == kIntersectionSourceRoadway)
                b.SetSourceRoadway(road->onStructure, road->width);
            else
                b.SetRoadway(road->onStructure, road->width);
        } else if (const FBermBarrierData* berm = a.BermBarrierData()) {
            b.SetBermBarrier(berm->onStructure, berm->nrcLeft, berm->nrcRight, berm->perturbable,
                             berm->topWidth, berm->sideSlopeRise, berm->sideSlopeRun);
        } else if (const FWallBarrierData* wall = a.WallBarrierData()) {
            if (a.kind == kIntersectionReflectingBarrier)
                b.SetReflectingBarrier(wall->onStructure, wall->nrcLeft, wall->nrcRight,
                                       wall->perturbable);
            else
                b.SetWallBarrier(wall->onStructure, wall->nrcLeft, wall->nrcRight,
                                 wall->perturbable);
        } else if (const FBuildingData* building = a.BuildingData()) {
            b.SetBuilding(building->percentage);
        } else if (const FGroundZoneData* ground = a.GroundZoneData()) {
            b.SetGroundZone(ground->name.c_str(), ground->flowResistivity);
        } else if (const FTreeZoneData* trees = a.TreeZoneData()) {
            b.SetTreeZone(trees->name.c_str(), trees->height);
        } else if (a.kind == kIntersectionReceiver) {
            b.SetReceiver();
        } else if (a.kind == kIntersectionTerrainLine) {
            b.SetTerrainLine();
        }
    }
}

void AppendTops(const FIntersectCollection& leg, std::vector<float>& tops) {
    for (int32_t i = 0; i < leg.count; ++i)
        tops.push_back(leg[i].top);
}

// The fingerprint of a combination whose computation threw.
constexpr uint64_t kThrew = 0;

// FNV-1a over the status and the 72 attenuations.
uint64_t Fingerprint(int16_t status, const float result[3][kBandCount]) {
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    mix(&status, sizeof status);
    mix(result, sizeof(float) * 3 * kBandCount);
    return hash;
}

// One captured path: the engine's legs (its right leg is the run's left package) as loaded, and
// per combination the tops of both legs and the fingerprint of the run's attenuations.
struct CapturedPath {
    FIntersectCollection right;
    FIntersectCollection left;
    std::vector<float> tops;
    std::vector<uint64_t> fingerprints;
};

// A sampled path is computed again once the run has gone this many paths further: the engine
// keeps a few hundred recent results of its own, and a path computed again at once would find its
// own there.
constexpr double kReplayDelayPaths = 500;

// The run's seams: counts, a uniform sample of the paths (each path with the chance rate) and the
// engine's time on the sample, taken path by path between the run's pairs.
class CaptureSeams : public FSoundCalcSeams {
public:
    // delay: the sampled paths that wait (the run's paths in kReplayDelayPaths, about).
    CaptureSeams(double rate, std::size_t delay) : rate(rate), delay(delay) {}

    void SubSegmentStarting(FReceiver*, FSegment*) override {
        ++pairs;
        current = nullptr;
        if (pending.size() > delay) {
            const Stopwatch watch;
            while (pending.size() > delay)
                ReplayFirst(*runEngine);
            watch.AddTo(engine);
            watch.AddTo(outside);
        }
    }

    void PathStarting(GVSAcousticTriangle& path) override {
        ++paths;
        current = nullptr;
        if (rate <= 0.0 || (rate < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(
                                               random) >= rate))
            return;
        const Stopwatch watch;
        runEngine = path.Engine();
        auto captured = std::make_unique<CapturedPath>();
        CopyCollection(*path.LeftCollection(), captured->right);
        CopyCollection(*path.RightCollection(), captured->left);
        current = captured.get();
        pending.push_back(std::move(captured));
        watch.AddTo(outside);
    }

    int16_t CalcAttenuations(GVSAcousticTriangle& path, float result[3][24]) override {
        ++combinations;
        int16_t status = 0;
        try {
            status = FSoundCalcSeams::CalcAttenuations(path, result);
        } catch (...) {
            Capture(path, kThrew);
            throw;
        }
        Capture(path, Fingerprint(status, result));
        return status;
    }

    // The paths still waiting, after the run, through a triangle of the run's parameters (the
    // engine allows one triangle at a time, so the run's own served while it lasted).
    void Finish(const HAcousticPathParameters& parameters) {
        current = nullptr;
        runEngine = nullptr;
        if (pending.empty()) return;
        try {
            HRKVAcousticTriangle triangle(&parameters, nullptr);
            const Stopwatch watch;
            while (!pending.empty())
                ReplayFirst(triangle);
            watch.AddTo(engine);
        } catch (...) {
            mismatches += pending.size();
            pending.clear();
        }
    }

    uint64_t pairs = 0, paths = 0, combinations = 0;
    uint64_t sampledPaths = 0, sampledCombinations = 0, mismatches = 0;
    Times outside;  // capture and replays, inside the run's time
    Times engine;   // the replays of the sample

private:
    // The tops of both legs and the fingerprint of a combination of a sampled path.
    void Capture(GVSAcousticTriangle& path, uint64_t fingerprint) {
        if (current == nullptr) return;
        const Stopwatch watch;
        AppendTops(*path.LeftCollection(), current->tops);
        AppendTops(*path.RightCollection(), current->tops);
        current->fingerprints.push_back(fingerprint);
        watch.AddTo(outside);
    }

    // Computes the oldest waiting path through triangle as the bridge drives the engine, adds its
    // time and counts a combination whose attenuations differ from the run's in mismatches.
    // Between two pairs the run's triangle is free: its next path gives it its own legs again.
    void ReplayFirst(HRKVAcousticTriangle& triangle) {
        const std::unique_ptr<CapturedPath> path = std::move(pending.front());
        pending.pop_front();
        float result[3][kBandCount];
        // One combination as the bridge asks for it (a failure leaves 1e-10 in every cell).
        const auto compute = [&]() -> uint64_t {
            try {
                const int16_t status = triangle.CalcAttenuations(result);
                if (status != 0)
                    for (auto& row : result)
                        for (float& value : row)
                            value = kFailedPathValue;
                return Fingerprint(status, result);
            } catch (...) {
                return kThrew;
            }
        };
        CopyCollection(path->right, right);
        CopyCollection(path->left, left);
        triangle.UseLegs(&right, &left);
        triangle.SelectPerturbableBarriers();
        const float* tops = path->tops.data();
        for (uint64_t fingerprint : path->fingerprints) {
            for (int32_t i = 0; i < right.count; ++i)
                right[i].top = *tops++;
            for (int32_t i = 0; i < left.count; ++i)
                left[i].top = *tops++;
            triangle.SetSelectedPerturbableBarriers();
            if (compute() != fingerprint) ++mismatches;
        }
        ++sampledPaths;
        sampledCombinations += path->fingerprints.size();
    }

    double rate;
    std::size_t delay;
    HRKVAcousticTriangle* runEngine = nullptr;  // the run's triangle, once a path was sampled
    FIntersectCollection right, left;          // the replay's legs
    std::deque<std::unique_ptr<CapturedPath>> pending;
    CapturedPath* current = nullptr;  // the path being computed, when sampled
    std::mt19937_64 random{20261214};
};

// ---- one case ---------------------------------------------------------------------------------

// The progress dialogs show nothing: the console's lines would be timed with the run.
class SilentGaugeUi : public FGaugeUi {
public:
    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow*, const std::string&) override {
        return std::make_unique<FGaugePresenter>();
    }
};

// Calculates the run in dir (every receiver, as rkv --calc RUN --recalculate) with the seams.
bool Calculate(const fs::path& dir, const Options& options, CaptureSeams& seams,
               CaseResult& result, bool replay) {
    FRunKernel kernel(dir, options.recoveryFile);
    OdBase* base = nullptr;
    if (!kernel.Started() || kernel.OpenRun(base) <= 0 || base == nullptr) {
        SetError(result, "cannot open the run");
        return false;
    }
    FRunObjects* previousObjects = SetRunObjects(&RunDatabaseObjects());
    {
        SilentGaugeUi silent;
        FScopedGaugeUi gaugeScope(silent);
        FHeadlessRunDocument document(base, dir.string(), dir.filename().string());
        CalcBatchJob job;
        job.recalculate = 1;
        if (document.BeginEditing() >= 0) {
            // The input check alone first (the calculation makes it again inside its time).
            const Clock::time_point checked = Clock::now();
            FCheckInput::Run(nullptr, &document, nullptr);
            result.checkSeconds = SecondsSince(checked);
            EnableCalcDatabaseCounting(true);
            const Stopwatch watch;
            result.calcResult = CalculateSound(nullptr, &document, 0, &job, &seams);
            const Times run = watch.Elapsed();
            result.runSeconds = run.wall - seams.outside.wall;
            result.runProcessorSeconds = run.processor - seams.outside.processor;
            result.counts = CalcDatabaseCounts();
            EnableCalcDatabaseCounting(false);
            document.Commit();
            LiveRecords(base, result.recordsAfter, result.recordBytesAfter);
            if (FPreferences* preferences = replay ? document.GetRunPreferences() : nullptr) {
                seams.Finish(MakeEnginePathParameters(*preferences));
                preferences->Forget();
            }
        }
    }
    SetRunObjects(previousObjects);
    kernel.Root()->UngetBase(base);
    if (result.calcResult != kCalcComplete) {
        SetError(result, "Calculate Sound answered " + std::to_string(result.calcResult));
        return false;
    }
    return true;
}

CaseResult RunCase(const Case& c, const Options& options) {
    CaseResult result;
    std::string pattern = (fs::temp_directory_path() / "calcbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        SetError(result, "mkdtemp failed");
        return result;
    }
    const fs::path dir = pattern;
    fs::create_directories(dir / "dict");
    // Each path with the same chance, about options.sampleSize of them (a pair has a path or two).
    const double pairsAtMost = static_cast<double>(c.receivers) * static_cast<double>(c.segments);
    const double rate = std::min(1.0, static_cast<double>(options.sampleSize) / pairsAtMost);
    CaptureSeams seams(rate, static_cast<std::size_t>(std::ceil(kReplayDelayPaths * rate)));
    if (WriteRun(dir, c, options, result)) {
        result.runBytesBefore = DirectoryBytes(dir / kRunDatabaseName);
        result.dictBytesBefore = DirectoryBytes(dir / "dict");
        if (Calculate(dir, options, seams, result, true)) {
            result.runBytesAfter = DirectoryBytes(dir / kRunDatabaseName);
            result.dictBytesAfter = DirectoryBytes(dir / "dict");
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            result.peakKilobytes = usage.ru_maxrss;

            result.pairs = seams.pairs;
            result.paths = seams.paths;
            result.combinations = seams.combinations;
            result.sampledPaths = seams.sampledPaths;
            result.sampledCombinations = seams.sampledCombinations;
            result.mismatches = seams.mismatches;
            const double scale = result.sampledCombinations == 0
                                     ? 0.0
                                     : static_cast<double>(result.combinations) /
                                           static_cast<double>(result.sampledCombinations);
            result.engineSeconds = seams.engine.wall * scale;
            result.engineProcessorSeconds = seams.engine.processor * scale;
            result.ok = 1;
        }
    }
    if (result.ok && options.again) {
        CaptureSeams counting(0.0, 0);
        CaseResult second;
        if (Calculate(dir, options, counting, second, false)) {
            result.againSeconds = second.runSeconds;
            result.runBytesAgain = DirectoryBytes(dir / kRunDatabaseName);
            result.recordsAgain = second.recordsAfter;
            result.recordBytesAgain = second.recordBytesAfter;
        } else {
            result.ok = 0;
            SetError(result, std::string("second calculation: ") + second.error);
        }
    }
    if (options.keep) {
        std::fprintf(stderr, "run kept in %s\n", dir.c_str());
    } else {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return result;
}

// Runs the case in a child process and reads its record back.
CaseResult RunCaseInChild(const Case& c, const Options& options) {
    CaseResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        SetError(result, "pipe failed");
        return result;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        SetError(result, "fork failed");
        return result;
    }
    if (child == 0) {
        close(fds[0]);
        const CaseResult own = RunCase(c, options);
        const bool written = write(fds[1], &own, sizeof own) == static_cast<ssize_t>(sizeof own);
        close(fds[1]);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &result, sizeof result);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof result)) {
        result = CaseResult{};
        if (WIFSIGNALED(status))
            SetError(result, "the case ended on signal " + std::to_string(WTERMSIG(status)));
        else
            SetError(result, "the case ended without a result");
    }
    return result;
}

// ---- command line and table ---------------------------------------------------------------

std::vector<int> ParseList(const char* text) {
    std::vector<int> values;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const int value = std::atoi(item.c_str());
        if (value > 0) values.push_back(value);
    }
    return values;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: calculation_bench [--receivers 10,100] [--segments 20,200] "
                 "[--wall both|no|yes] [--columns 10] [--sample 2000] [--again] [--keep]\n"
                 "       [--recovery-file yes|no]\n"
                 "  receivers up to 32,767, sub-segments up to 32,766\n");
    std::exit(2);
}

double PerReceiver(uint64_t count, int receivers) {
    return static_cast<double>(count) / static_cast<double>(receivers);
}

double Kib(uint64_t bytes) {
    return static_cast<double>(bytes) / 1024.0;
}

unsigned long long Count(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

void PrintHeader(const Options& options) {
    std::printf(
        "Calculate Sound on a 1,000-ft roadway. pairs: receiver x sub-segment pairs the energy\n"
        "list visited; run/s, engine/s: pairs per second of the run and of the engine alone\n"
        "(timed on a sample of the paths between the run's pairs); ratio: run time / engine\n"
        "time; cpu s, cpu ratio: the run's processor seconds and the ratio of processor times,\n"
        "which a load on the machine moves less; stores .. sweep: database work per receiver;\n"
        "peakMB: peak memory of the case's process; smp: the sampled paths; db, dic: KiB\n"
        "of the run database and the run dictionary files before (<) and after (>) the\n"
        "calculation (database closed); rec, recK: records of the run's data file and their\n"
        "KiB; same: the sampled paths (about %zu) gave the run's attenuations bit for bit;\n"
        "check s: the input check alone (the run makes it too, inside run s); cols: receivers\n"
        "per row; the runs' databases %s the recovery file\n\n",
        options.sampleSize, options.recoveryFile ? "keep" : "do not keep");
    std::printf("%5s %4s %5s %-4s %7s %8s %9s %8s %7s %9s %6s %7s %9s %7s ", "recv", "cols", "segs",
                "wall", "pairs", "paths", "combin", "run s", "run/s", "engine/s", "ratio", "cpu s",
                "cpu ratio", "check s");
    std::printf("%7s %7s %6s %6s %6s %5s ", "stores", "deletes", "query", "sweep", "peakMB",
                "smp");
    std::printf("%5s %5s %5s %5s %6s %6s %5s %5s %s\n", "db<", "db>", "dic<", "dic>", "rec<",
                "rec>", "recK<", "recK>", "same");
}

void PrintRow(const Case& c, const CaseResult& r, bool again) {
    std::printf("%5d %4d %5d %-4s ", c.receivers, c.columns, c.segments, c.wall ? "yes" : "no");
    if (!r.ok) {
        std::printf("failed: %s\n", r.error);
        return;
    }
    const double pairs = static_cast<double>(r.pairs);
    const double runRate = r.runSeconds > 0 ? pairs / r.runSeconds : 0.0;
    const double engineRate = r.engineSeconds > 0 ? pairs / r.engineSeconds : 0.0;
    const double ratio = r.engineSeconds > 0 ? r.runSeconds / r.engineSeconds : 0.0;
    const double processorRatio =
        r.engineProcessorSeconds > 0 ? r.runProcessorSeconds / r.engineProcessorSeconds : 0.0;
    std::printf("%7llu %8llu %9llu %8.2f %7.0f %9.0f %6.2f %7.2f %9.2f %7.2f ", Count(r.pairs),
                Count(r.paths), Count(r.combinations), r.runSeconds, runRate, engineRate, ratio,
                r.runProcessorSeconds, processorRatio, r.checkSeconds);
    std::printf("%7.1f %7.1f %6.1f %6.1f %6.1f %5llu ", PerReceiver(r.counts.stores, c.receivers),
                PerReceiver(r.counts.deletes, c.receivers),
                PerReceiver(r.counts.queries, c.receivers),
                PerReceiver(r.counts.sweeps, c.receivers),
                static_cast<double>(r.peakKilobytes) / 1024.0, Count(r.sampledPaths));
    const std::string same =
        r.mismatches == 0 ? "yes" : "NO (" + std::to_string(r.mismatches) + ")";
    std::printf("%5.0f %5.0f %5.0f %5.0f %6llu %6llu %5.0f %5.0f %s\n", Kib(r.runBytesBefore),
                Kib(r.runBytesAfter), Kib(r.dictBytesBefore), Kib(r.dictBytesAfter),
                Count(r.recordsBefore), Count(r.recordsAfter), Kib(r.recordBytesBefore),
                Kib(r.recordBytesAfter), same.c_str());
    if (again)
        std::printf("%16s again: run s %.2f, db KiB %.0f, records %llu (KiB %.0f)\n", "",
                    r.againSeconds, Kib(r.runBytesAgain), Count(r.recordsAgain),
                    Kib(r.recordBytesAgain));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> receivers{10, 100};
    std::vector<int> segments{20, 200};
    std::vector<bool> walls{false, true};
    int columns = 10;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--receivers" && hasValue) {
            receivers = ParseList(argv[++i]);
        } else if (argument == "--segments" && hasValue) {
            segments = ParseList(argv[++i]);
        } else if (argument == "--wall" && hasValue) {
            const std::string value = argv[++i];
            if (value == "both")
                walls = {false, true};
            else if (value == "no" || value == "yes")
                walls = {value == "yes"};
            else
                Usage();
        } else if (argument == "--columns" && hasValue) {
            columns = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--sample" && hasValue) {
            options.sampleSize = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (argument == "--again") {
            options.again = true;
        } else if (argument == "--keep") {
            options.keep = true;
        } else if (argument == "--recovery-file" && hasValue) {
            const std::string value = argv[++i];
            if (value != "yes" && value != "no") Usage();
            options.recoveryFile = value == "yes";
        } else {
            Usage();
        }
    }
    for (int n : receivers)
        if (n > 32767) Usage();
    for (int n : segments)
        if (n > 32766) Usage();
    if (receivers.empty() || segments.empty()) Usage();

    PrintHeader(options);
    for (bool wall : walls)
        for (int n : receivers)
            for (int s : segments) {
                const Case c{n, s, wall, columns};
                PrintRow(c, RunCaseInChild(c, options), options.again);
                std::fflush(stdout);
            }
    return 0;
}
