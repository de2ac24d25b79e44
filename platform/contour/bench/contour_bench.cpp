// Contouring a 2,000 x 2,000 grid at 20 levels: rkvcontour beside gdal_contour (Debian gdal-bin) on
// the same grid exported as an ASCII raster. Each program runs as a child process; the wall time is the
// benchmark's time, the child's peak memory a counter. A last series reads both outputs and reports how
// well the lines agree: vertex counts per level and the largest distance of a gdal_contour vertex from
// the nearest rkvcontour vertex of its level, in cell sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

constexpr int POINTS = 2000;
constexpr int LEVELS = 20;
constexpr double SPACING = 10.0;
constexpr double X0 = 500000.0;
constexpr double Y0 = 1500000.0;

// A noise map: three roadways as line sources over a gently varying ground.
float Level(int i, int j)
{
    const double x = i * SPACING, y = j * SPACING;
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
    fs::path dir;
    std::string grid, raster, config, ours, theirs;
    std::vector<double> levels;
    std::string gdal;   // path of gdal_contour, empty when missing

    Workspace()
    {
        std::string pattern = (fs::temp_directory_path() / "contour_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        grid = (dir / "temp.grd").string();
        raster = (dir / "temp.asc").string();
        config = (dir / "rkv.cfg").string();
        ours = (dir / "nmplot.dxf").string();
        theirs = (dir / "gdal.csv").string();
        for (const char* candidate : {"/usr/bin/gdal_contour", "/usr/local/bin/gdal_contour"})
            if (access(candidate, X_OK) == 0) {
                gdal = candidate;
                break;
            }
        std::vector<float> values(size_t(POINTS) * POINTS);
        float low = 1e30f, high = -1e30f;
        for (int i = 0; i < POINTS; ++i)
            for (int j = 0; j < POINTS; ++j) {
                float v = Level(i, j);
                values[size_t(i) * POINTS + j] = v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        // Levels between grid values (a level equal to a grid value is where the programs differ on
        // purpose: gdal_contour shifts such values).
        for (int k = 0; k < LEVELS; ++k)
            levels.push_back(std::round((low + (k + 0.5) * (high - low) / LEVELS) * 8.0) / 8.0 + 0.0123);
        {
            FGridWriter writer(grid);
            writer.SetFloatFormat();
            writer.WriteVersion();
            writer.WriteCase("RKV 2.0");
            writer.WriteText("RKV=SoundLevel");
            writer.WriteText("ZONE=0");
            writer.WriteFormat();
            writer.WriteMetric();
            writer.WriteSpacing(float(SPACING), float(SPACING));
            writer.WriteCounts(POINTS, POINTS);
            writer.WriteReferenceIndex(1, 1);
            writer.WriteReferencePoint(float(X0), float(Y0));
            writer.WriteGridHeader(POINTS, POINTS);
            for (float v : values)
                writer.WriteGridValue(v);
            writer.WriteEnd();
        }
        {
            // Cell centres on the grid points; rows from the top.
            FILE* out = std::fopen(raster.c_str(), "w");
            std::fprintf(out, "ncols %d\nnrows %d\nxllcorner %.6f\nyllcorner %.6f\ncellsize %.6f\nNODATA_value -10000\n",
                         POINTS, POINTS, X0 - SPACING / 2, Y0 - SPACING / 2, SPACING);
            for (int j = POINTS - 1; j >= 0; --j) {
                for (int i = 0; i < POINTS; ++i)
                    std::fprintf(out, i ? " %.9g" : "%.9g", double(values[size_t(i) * POINTS + j]));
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
    ~Workspace()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Workspace& Shared()
{
    static Workspace workspace;
    return workspace;
}

// Runs a program; seconds of wall time and the child's peak resident memory in MiB.
bool RunChild(std::vector<std::string> arguments, double& seconds, double& peakMiB)
{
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
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakMiB = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_rkvcontour(benchmark::State& state)
{
    Workspace& w = Shared();
    double peak = 0;
    for (auto _ : state) {
        double seconds;
        if (!RunChild({RKV_CONTOUR_PROGRAM, "/bat", "/anylevel", "/config", w.config, w.grid}, seconds, peak)) {
            state.SkipWithError("rkvcontour failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_rkvcontour)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_gdal_contour(benchmark::State& state)
{
    Workspace& w = Shared();
    if (w.gdal.empty()) {
        std::fprintf(stderr, "gdal_contour is missing (Debian package gdal-bin): no comparison, rkvcontour timed alone\n");
        state.SkipWithError("gdal_contour is missing: install Debian gdal-bin to compare");
        return;
    }
    std::vector<std::string> arguments{w.gdal, "-q", "-a", "ELEV", "-f", "CSV", "-lco", "GEOMETRY=AS_WKT"};
    for (double l : w.levels) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", l);
        if (arguments.size() == 8)
            arguments.push_back("-fl");
        arguments.push_back(text);
    }
    arguments.push_back(w.raster);
    arguments.push_back(w.theirs);
    double peak = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(w.theirs, ec);
        double seconds;
        if (!RunChild(arguments, seconds, peak)) {
            state.SkipWithError("gdal_contour failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_gdal_contour)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
uint64_t PointKey(double x, double y)
{
    return uint64_t(std::llround((x - X0) / SPACING * 1e6)) * 0x9E3779B97F4A7C15ull ^
           uint64_t(std::llround((y - Y0) / SPACING * 1e6));
}

uint64_t CellKey(double x, double y)
{
    return uint64_t(int64_t(std::floor((x - X0) / SPACING))) << 32 | uint32_t(int64_t(std::floor((y - Y0) / SPACING)));
}

//
// gdal_contour moves a level by about 1e-6 (in the values' unit) before it interpolates; on an edge
// whose two values differ by d that moves its crossing by 1e-6 / d cells, which on nearly flat edges
// exceeds the tolerance of 1e-4 cells. A vertex beyond the tolerance counts as explained when it lies
// on a grid edge and its distance is within twice that shift.
Agreement Compare(const ContourGrid& grid, const std::vector<ContourPolyline>& ours, const std::vector<double>& levels,
                  std::map<double, std::vector<std::pair<double, double>>>& gdal)
{
    Agreement a;
    const double xEnd = X0 + (POINTS - 1) * SPACING, yEnd = Y0 + (POINTS - 1) * SPACING;
    for (size_t k = 0; k < levels.size(); ++k) {
        std::unordered_map<uint64_t, std::vector<std::pair<double, double>>> buckets;
        std::unordered_map<uint64_t, int> seen;
        for (const ContourPolyline& l : ours)
            if (l.level == levels[k])
                for (size_t v = 0; v < l.x.size(); ++v)
                    if (seen.emplace(PointKey(l.x[v], l.y[v]), 0).second)
                        buckets[CellKey(l.x[v], l.y[v])].emplace_back(l.x[v], l.y[v]);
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
            if (!seen.emplace(PointKey(x, y), 0).second)
                continue;
            ++theirCount;
            double best = 1e30;
            const uint64_t cell = CellKey(x, y);
            for (int64_t di = -1; di <= 1; ++di)
                for (int64_t dj = -1; dj <= 1; ++dj) {
                    auto it = buckets.find(cell + (uint64_t(di) << 32) + uint64_t(dj));
                    if (it != buckets.end())
                        for (const auto& [ox, oy] : it->second)
                            best = std::min(best, std::hypot(ox - x, oy - y));
                }
            a.worstDistance = std::max(a.worstDistance, best / SPACING);
            if (best / SPACING > 1e-4) {
                ++a.beyondTolerance;
                const ContourGridLevel& main = grid.Grids()[0];
                const double u = (x - X0) / SPACING, v = (y - Y0) / SPACING;
                double difference = 0;
                if (std::abs(v - std::round(v)) < 1e-6 && u >= 0 && u < POINTS - 1) {
                    const int i = int(std::floor(u)), j = int(std::round(v));
                    difference = std::abs(main.Value(i + 1, j) - main.Value(i, j));
                } else if (std::abs(u - std::round(u)) < 1e-6 && v >= 0 && v < POINTS - 1) {
                    const int i = int(std::round(u)), j = int(std::floor(v));
                    difference = std::abs(main.Value(i, j + 1) - main.Value(i, j));
                }
                if (!(difference > 0) || best / SPACING > 1e-4 + 2 * 1e-6 / difference)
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
    Workspace& w = Shared();
    if (w.gdal.empty() || !fs::exists(w.theirs)) {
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
        auto gdal = ReadGdalVertices(w.theirs, gdalLines);
        auto lines = TraceContours(grid, w.levels);
        ourLines = lines.size();
        exact = Compare(grid, lines, w.levels, gdal);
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
BENCHMARK(BM_lines_agree)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
