// Contouring 2,000 x 2,000 and 4,000 x 4,000 grids at 20 levels: rkvcontour beside gdal_contour
// (Debian gdal-bin) on the same grid exported as an ASCII raster, gdal_contour writing CSV and
// GeoPackage. Each program runs as a child process; the wall time is the benchmark's time, the child's
// user and system CPU time and peak memory are counters, and a table of rkvcontour's figures over
// gdal_contour's closes the run. rkvcontour also contours each grid refined by subgrids along a
// roadway (a form gdal_contour has no counterpart for), timed alone. A last series traces the grid in
// process and reads gdal_contour's CSV output to report how well the lines agree: vertex counts per
// level and the largest distance of a gdal_contour vertex from the nearest rkvcontour vertex of its
// level, in cell sizes.
//
// Environment: CONTOUR_BENCH_PROGRAM runs another rkvcontour (an earlier build, to compare);
// CONTOUR_BENCH_KEEP=<directory> copies each grid file, rkvcontour's configuration and its DXF there
// (grid<N>.grd, rkv<N>.cfg, rkv<N>.dxf; gridsub<N>.grd and so on for the refined grids), to compare
// outputs of two builds byte for byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "calcsnd/gridfile.h"
#include "contour/contourgrid.h"
#include "contour/contourprogram.h"

namespace
{
namespace fs = std::filesystem;

constexpr int LEVELS = 20;
constexpr double EXTENT = 20000.0;   // both grids cover the same 20 km square
constexpr double X0 = 500000.0;
constexpr double Y0 = 1500000.0;

// A noise map: three roadways as line sources over a gently varying ground.
float Level(double x, double y)
{
    struct Road
    {
        double ax, ay, bx, by, power;
    };
    static const Road roads[] = {{0, 3000, 20000, 9000, 4e7}, {12000, 0, 7000, 20000, 2e7}, {0, 17000, 20000, 15000, 1e7}};
    double sum = 0;
    for (const Road& r : roads) {
        const double dx = r.bx - r.ax, dy = r.by - r.ay;
        double t = ((x - r.ax) * dx + (y - r.ay) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        const double d = std::hypot(x - (r.ax + t * dx), y - (r.ay + t * dy));
        sum += r.power / (d + 15.0);
    }
    return float(10 * std::log10(sum) + 2.0 * std::sin(x / 700.0) * std::cos(y / 1100.0));
}

struct Workspace
{
    int points = 0;
    double spacing = 0;
    fs::path dir;
    std::string grid, refined, raster, config, ours, csv, gpkg;
    std::vector<double> levels;
    std::string gdal;   // path of gdal_contour, empty when missing

    explicit Workspace(int points) : points(points), spacing(EXTENT / points)
    {
        std::string pattern = (fs::temp_directory_path() / "contour_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        grid = (dir / "temp.grd").string();
        refined = (dir / "refined.grd").string();
        raster = (dir / "temp.asc").string();
        config = (dir / "rkv.cfg").string();
        ours = (dir / "nmplot.dxf").string();
        csv = (dir / "gdal.csv").string();
        gpkg = (dir / "gdal.gpkg").string();
        for (const char* candidate : {"/usr/bin/gdal_contour", "/usr/local/bin/gdal_contour"})
            if (access(candidate, X_OK) == 0) {
                gdal = candidate;
                break;
            }
        std::vector<float> values(size_t(points) * size_t(points));
        float low = 1e30f, high = -1e30f;
        for (int i = 0; i < points; ++i)
            for (int j = 0; j < points; ++j) {
                float v = Level(i * spacing, j * spacing);
                values[size_t(i) * size_t(points) + size_t(j)] = v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        // Levels between grid values (a level equal to a grid value is where the programs differ on
        // purpose: gdal_contour shifts such values).
        for (int k = 0; k < LEVELS; ++k)
            levels.push_back(std::round((low + (k + 0.5) * (high - low) / LEVELS) * 8.0) / 8.0 + 0.0123);
        WriteGrid(grid, values, false);
        WriteGrid(refined, values, true);
        {
            // Cell centres on the grid points; rows from the top.
            FILE* out = std::fopen(raster.c_str(), "w");
            std::fprintf(out, "ncols %d\nnrows %d\nxllcorner %.6f\nyllcorner %.6f\ncellsize %.6f\nNODATA_value -10000\n",
                         points, points, X0 - spacing / 2, Y0 - spacing / 2, spacing);
            for (int j = points - 1; j >= 0; --j) {
                for (int i = 0; i < points; ++i)
                    std::fprintf(out, i ? " %.9g" : "%.9g", double(values[size_t(i) * size_t(points) + size_t(j)]));
                std::fputc('\n', out);
            }
            std::fclose(out);
        }
        std::ofstream cfg(config);
        cfg << ">6\n4\n>8\n" << ours << "\n>13\n1\n1\n";
        for (double l : levels) {
            char text[64];
            std::snprintf(text, sizeof text, " %e", l);
            cfg << "1\n" << text << "\n1\n";
        }
        cfg << "-9999\n";
    }
    // The grid file; refined, with subgrids of 2 x 2 cells at half the spacing along the first
    // roadway, as a contour calculation refines where the levels change fastest.
    void WriteGrid(const std::string& path, const std::vector<float>& values, bool refine) const
    {
        FGridWriter writer(path);
        writer.SetFloatFormat();
        writer.WriteVersion();
        writer.WriteCase("RKV 2.0");
        writer.WriteText("RKV=SoundLevel");
        writer.WriteText("ZONE=0");
        writer.WriteFormat();
        writer.WriteMetric();
        writer.WriteSpacing(float(spacing), float(spacing));
        writer.WriteCounts(points, points);
        writer.WriteReferenceIndex(1, 1);
        writer.WriteReferencePoint(float(X0), float(Y0));
        writer.WriteGridHeader(points, points);
        for (float v : values)
            writer.WriteGridValue(v);
        std::set<std::pair<int, int>> blocks;
        const int steps = refine ? points : 0;
        for (int k = 0; k < steps; ++k) {
            const double x = EXTENT * k / steps, y = 3000 + 6000.0 * k / steps;
            for (int offset : {-2, 0, 2}) {
                const int i = int(x / spacing) & ~1, j = (int(y / spacing) & ~1) + offset;
                if (i < 0 || j < 0 || i + 2 >= points || j + 2 >= points || !blocks.emplace(i, j).second)
                    continue;
                char name[16];
                std::snprintf(name, sizeof name, "%04d", int(blocks.size() - 1) % 10000);
                writer.WriteSubgrid(name, "GRID", i + 1, j + 1, 5, 5);
                for (int a = 0; a < 5; ++a)
                    for (int b = 0; b < 5; ++b)
                        if (a % 2 == 1 || b % 2 == 1)
                            writer.WriteGridValue(Level((i + a / 2.0) * spacing, (j + b / 2.0) * spacing));
            }
        }
        writer.WriteEnd();
    }

    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workspace& Shared(int points)
{
    static std::map<int, std::unique_ptr<Workspace>> workspaces;
    std::unique_ptr<Workspace>& w = workspaces[points];
    if (!w)
        w = std::make_unique<Workspace>(points);
    return *w;
}

// What one child process took: wall and CPU seconds, peak resident memory in MiB.
struct ChildCost
{
    double wall = 0;
    double user = 0;
    double system = 0;
    double peakMiB = 0;
};

// The benchmark's own resident memory in MiB, from /proc/self/status (0 when unknown).
double OwnResidentMiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// A spawned child starts on the benchmark's memory until it runs its program, and the kernel counts
// the benchmark's peak then as the child's: the peak is reset to the benchmark's present size first,
// which is far below the programs' (floorMiB).
bool RunChild(std::vector<std::string> arguments, ChildCost& cost, double& floorMiB)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    floorMiB = OwnResidentMiB();
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
    cost.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    cost.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The best of each program's runs by grid size, for the closing table: least wall and CPU time,
// largest peak memory.
std::map<std::string, std::map<int, ChildCost>>& Results()
{
    static std::map<std::string, std::map<int, ChildCost>> results;
    return results;
}

// Runs the program once an iteration, its output removed before each run; a failed run ends the
// benchmark with an error.
void TimeChild(benchmark::State& state, const std::string& name, const std::vector<std::string>& arguments,
               const std::string& output)
{
    ChildCost best{1e30, 1e30, 1e30, 0};
    double floor = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(output, ec);
        ChildCost cost;
        if (!RunChild(arguments, cost, floor)) {
            state.SkipWithError((name + " failed").c_str());
            return;
        }
        state.SetIterationTime(cost.wall);
        best.wall = std::min(best.wall, cost.wall);
        best.user = std::min(best.user, cost.user);
        best.system = std::min(best.system, cost.system);
        best.peakMiB = std::max(best.peakMiB, cost.peakMiB);
    }
    state.counters["user_s"] = best.user;
    state.counters["sys_s"] = best.system;
    state.counters["peak_MiB"] = best.peakMiB;
    state.counters["bench_MiB"] = floor;
    Results()[name][int(state.range(0))] = best;
}

// rkvcontour on the grid, or on the refined grid; CONTOUR_BENCH_KEEP keeps what it read and wrote.
void RunRkvcontour(benchmark::State& state, bool refined)
{
    Workspace& w = Shared(int(state.range(0)));
    const char* other = std::getenv("CONTOUR_BENCH_PROGRAM");
    const std::string program = other && *other ? other : RKV_CONTOUR_PROGRAM;
    const std::string& grid = refined ? w.refined : w.grid;
    TimeChild(state, refined ? "rkvcontour refined" : "rkvcontour", {program, "/bat", "/anylevel", "/config", w.config, grid},
              w.ours);
    const char* keep = std::getenv("CONTOUR_BENCH_KEEP");
    if (keep && *keep && fs::exists(w.ours)) {
        std::error_code ec;
        const std::string n = (refined ? "sub" : "") + std::to_string(w.points);
        fs::create_directories(keep, ec);
        fs::copy_file(grid, fs::path(keep) / ("grid" + n + ".grd"), fs::copy_options::overwrite_existing, ec);
        fs::copy_file(w.ours, fs::path(keep) / ("rkv" + n + ".dxf"), fs::copy_options::overwrite_existing, ec);
        fs::copy_file(w.config, fs::path(keep) / ("rkv" + n + ".cfg"), fs::copy_options::overwrite_existing, ec);
    }
}

void BM_rkvcontour(benchmark::State& state)
{
    RunRkvcontour(state, false);
}

void BM_rkvcontour_refined(benchmark::State& state)
{
    RunRkvcontour(state, true);
}

void GdalContour(benchmark::State& state, const char* format)
{
    Workspace& w = Shared(int(state.range(0)));
    if (w.gdal.empty()) {
        std::fprintf(stderr, "gdal_contour is missing (Debian package gdal-bin): no comparison, rkvcontour timed alone\n");
        state.SkipWithError("gdal_contour is missing: install Debian gdal-bin to compare");
        return;
    }
    const bool csv = std::string(format) == "CSV";
    std::vector<std::string> arguments{w.gdal, "-q", "-a", "ELEV", "-f", format};
    if (csv) {
        arguments.push_back("-lco");
        arguments.push_back("GEOMETRY=AS_WKT");
    }
    arguments.push_back("-fl");
    for (double l : w.levels) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", l);
        arguments.push_back(text);
    }
    arguments.push_back(w.raster);
    arguments.push_back(csv ? w.csv : w.gpkg);
    TimeChild(state, std::string("gdal_contour ") + format, arguments, csv ? w.csv : w.gpkg);
}

void BM_gdal_contour_csv(benchmark::State& state)
{
    GdalContour(state, "CSV");
}

void BM_gdal_contour_gpkg(benchmark::State& state)
{
    GdalContour(state, "GPKG");
}

BENCHMARK(BM_rkvcontour)->Arg(2000)->Arg(4000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rkvcontour_refined)->Arg(2000)->Arg(4000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gdal_contour_csv)->Arg(2000)->Arg(4000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gdal_contour_gpkg)->Arg(2000)->Arg(4000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The vertices of gdal_contour's CSV output (WKT lines and their ELEV) by level.
std::map<double, std::vector<std::pair<double, double>>> ReadGdalVertices(const std::string& path, size_t& lines)
{
    std::map<double, std::vector<std::pair<double, double>>> out;
    std::ifstream in(path);
    std::string row;
    std::getline(in, row);   // header
    lines = 0;
    while (std::getline(in, row)) {
        size_t open = row.find('('), close = row.find(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const double level = std::strtod(row.c_str() + row.rfind(',') + 1, nullptr);
        std::vector<std::pair<double, double>>& v = out[level];
        const char* p = row.c_str() + open + 1;
        const char* end = row.c_str() + close;
        while (p < end) {
            char* next;
            double x = std::strtod(p, &next);
            double y = std::strtod(next, &next);
            v.emplace_back(x, y);
            p = next;
            while (p < end && (*p == ',' || *p == ' '))
                ++p;
        }
        ++lines;
    }
    return out;
}

// How far apart the two programs' vertices are, level by level.
struct Agreement
{
    size_t ourVertices = 0;
    size_t gdalVertices = 0;
    size_t gdalEdgePoints = 0;
    double worstCountDifference = 0;   // relative, over the levels
    double worstDistance = 0;          // in cells
    size_t beyondTolerance = 0;        // gdal_contour vertices farther than 1e-4 cells from ours
    size_t unexplained = 0;            // of those, the ones its shift of the level does not account for
};

// Positions as keys, rounded to a millionth of a cell: a vertex that a program writes twice (the
// closing point of a ring, the joint of two lines) counts once.
uint64_t PointKey(double x, double y, double spacing)
{
    return uint64_t(std::llround((x - X0) / spacing * 1e6)) * 0x9E3779B97F4A7C15ull ^
           uint64_t(std::llround((y - Y0) / spacing * 1e6));
}

uint64_t CellKey(double x, double y, double spacing)
{
    return uint64_t(int64_t(std::floor((x - X0) / spacing))) << 32 | uint32_t(int64_t(std::floor((y - Y0) / spacing)));
}

//
// gdal_contour moves a level by about 1e-6 (in the values' unit) before it interpolates; on an edge
// whose two values differ by d that moves its crossing by 1e-6 / d cells, which on nearly flat edges
// exceeds the tolerance of 1e-4 cells. A vertex beyond the tolerance counts as explained when it lies
// on a grid edge and its distance is within twice that shift.
Agreement Compare(const Workspace& w, const ContourGrid& grid, const std::vector<ContourPolyline>& ours, const std::vector<double>& levels,
                  std::map<double, std::vector<std::pair<double, double>>>& gdal)
{
    Agreement a;
    const int points = w.points;
    const double spacing = w.spacing;
    const double xEnd = X0 + (points - 1) * spacing, yEnd = Y0 + (points - 1) * spacing;
    for (size_t k = 0; k < levels.size(); ++k) {
        std::unordered_map<uint64_t, std::vector<std::pair<double, double>>> buckets;
        std::unordered_map<uint64_t, int> seen;
        for (const ContourPolyline& l : ours)
            if (l.level == levels[k])
                for (size_t v = 0; v < l.x.size(); ++v)
                    if (seen.emplace(PointKey(l.x[v], l.y[v], spacing), 0).second)
                        buckets[CellKey(l.x[v], l.y[v], spacing)].emplace_back(l.x[v], l.y[v]);
        const size_t ourCount = seen.size();
        seen.clear();
        size_t theirCount = 0;
        for (const auto& [x, y] : gdal[levels[k]]) {
            // gdal_contour takes the raster's cells as areas and carries every line on to the raster's
            // edge, half a cell beyond the outermost grid points; those end points have no counterpart
            // on a grid of points and are left out.
            if (x < X0 - 1e-6 || x > xEnd + 1e-6 || y < Y0 - 1e-6 || y > yEnd + 1e-6) {
                ++a.gdalEdgePoints;
                continue;
            }
            if (!seen.emplace(PointKey(x, y, spacing), 0).second)
                continue;
            ++theirCount;
            double best = 1e30;
            const uint64_t cell = CellKey(x, y, spacing);
            for (int64_t di = -1; di <= 1; ++di)
                for (int64_t dj = -1; dj <= 1; ++dj) {
                    auto it = buckets.find(cell + (uint64_t(di) << 32) + uint64_t(dj));
                    if (it != buckets.end())
                        for (const auto& [ox, oy] : it->second)
                            best = std::min(best, std::hypot(ox - x, oy - y));
                }
            a.worstDistance = std::max(a.worstDistance, best / spacing);
            if (best / spacing > 1e-4) {
                ++a.beyondTolerance;
                const ContourGridLevel& main = grid.Grids()[0];
                const double u = (x - X0) / spacing, v = (y - Y0) / spacing;
                double difference = 0;
                if (std::abs(v - std::round(v)) < 1e-6 && u >= 0 && u < points - 1) {
                    const int i = int(std::floor(u)), j = int(std::round(v));
                    difference = std::abs(main.Value(i + 1, j) - main.Value(i, j));
                } else if (std::abs(u - std::round(u)) < 1e-6 && v >= 0 && v < points - 1) {
                    const int i = int(std::round(u)), j = int(std::floor(v));
                    difference = std::abs(main.Value(i, j + 1) - main.Value(i, j));
                }
                if (!(difference > 0) || best / spacing > 1e-4 + 2 * 1e-6 / difference)
                    ++a.unexplained;
            }
        }
        a.ourVertices += ourCount;
        a.gdalVertices += theirCount;
        if (ourCount > 0)
            a.worstCountDifference = std::max(a.worstCountDifference, std::abs(double(theirCount) / double(ourCount) - 1));
    }
    return a;
}

void BM_lines_agree(benchmark::State& state)
{
    Workspace& w = Shared(int(state.range(0)));
    if (w.gdal.empty() || !fs::exists(w.csv)) {
        state.SkipWithError("gdal_contour's output is missing: nothing to compare");
        return;
    }
    ContourGrid grid;
    std::string error;
    if (!grid.Load(w.grid, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Agreement exact;
    size_t gdalLines = 0, ourLines = 0;
    for (auto _ : state) {
        auto gdal = ReadGdalVertices(w.csv, gdalLines);
        auto lines = TraceContours(grid, w.levels);
        ourLines = lines.size();
        exact = Compare(w, grid, lines, w.levels, gdal);
    }
    state.counters["our_lines"] = double(ourLines);
    state.counters["gdal_lines"] = double(gdalLines);
    state.counters["our_vertices"] = double(exact.ourVertices);
    state.counters["gdal_vertices"] = double(exact.gdalVertices);
    state.counters["gdal_edge_points"] = double(exact.gdalEdgePoints);
    state.counters["count_diff_pct"] = 100 * exact.worstCountDifference;
    state.counters["dist_cells"] = exact.worstDistance;
    state.counters["beyond_1e-4"] = double(exact.beyondTolerance);
    state.counters["unexplained"] = double(exact.unexplained);
}
BENCHMARK(BM_lines_agree)->Arg(2000)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);

// rkvcontour's figures over each gdal_contour's, by grid size.
void PrintRatios()
{
    auto& results = Results();
    auto ours = results.find("rkvcontour");
    if (ours == results.end())
        return;
    std::printf("\nrkvcontour over gdal_contour (best of the runs; peak: the largest)\n");
    std::printf("%-20s %6s %8s %8s %10s %8s\n", "peer", "grid", "wall", "user", "user+sys", "peak");
    for (const auto& [peer, bySize] : results) {
        if (peer.rfind("rkvcontour", 0) == 0)
            continue;
        for (const auto& [points, theirs] : bySize) {
            auto it = ours->second.find(points);
            if (it == ours->second.end())
                continue;
            const ChildCost& our = it->second;
            std::printf("%-20s %6d %8.3f %8.3f %10.3f %8.3f\n", peer.c_str(), points, our.wall / theirs.wall,
                        our.user / theirs.user, (our.user + our.system) / (theirs.user + theirs.system),
                        our.peakMiB / theirs.peakMiB);
        }
    }
    std::printf("\n%-20s %6s %8s %8s %8s %8s\n", "program", "grid", "wall_s", "user_s", "sys_s", "peak_MiB");
    for (const auto& [name, bySize] : results)
        for (const auto& [points, cost] : bySize)
            std::printf("%-20s %6d %8.3f %8.3f %8.3f %8.1f\n", name.c_str(), points, cost.wall, cost.user, cost.system,
                        cost.peakMiB);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
