// The program as the calculation starts it: command line, configuration, DXF output read back by the
// drawing kernel, and errors that leave no output behind.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "contour/contourprogram.h"
#include "contour_support.h"

namespace
{
using namespace contour_test;

// A cone with its top of 80 at (20, 15), falling by 2 per unit of distance, so the line of level L
// is a circle of radius (80 - L) / 2. Level 60 gives radius 10 and level 55 gives 12.5. On a grid
// of 0..40 by 0..30 a circle closes while its radius stays under 15. The expected counts of lines
// in these tests follow from this.
auto Cone = [](double x, double y) { return 80 - 2 * std::hypot(x - 20, y - 15); };

// Runs the program on a grid with one subgrid and compares its drawing, line by line, with what
// TraceContours returns in this process. Both sides use the same tracer, so the test checks the
// configuration, the order of the lines and the DXF writing rather than the geometry.
TEST_F(ContourTest, ProgramWritesPolylinesTheKernelReadsOnTheirLayers)
{
    const std::string grid = PathOf("temp.grd");
    // The subgrid starts at parent point (8, 6) and covers x 16..20, y 12..16 at spacing 1. The
    // circle of level 75 (radius 2.5) runs partly inside it and partly outside, and its corner
    // (16, 12) is 5 from the top, exactly on level 70. Lines thus pass between coarse and fine
    // cells and through a point that lies on a level.
    ASSERT_TRUE(WriteFieldGrid(grid, Cone, 0, 0, 2, 21, 16, {{"0000", "GRID", 8, 6}}));
    const std::vector<double> levels{55, 60, 62.5, 70, 75};
    const std::string output = PathOf("nmplot.dxf");
    const std::string config = WriteConfig("rkv.cfg", output, levels);
    Run run = Start({"/bat", "/anylevel", "/config", config, grid});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.errorOutput, "");

    auto expected = Trace(grid, levels);
    // Starts at -1 because ReadDxfPolylines sets the count only after it could open the file; an
    // unopened drawing then fails the check for 0 too.
    int others = -1;
    auto read = ReadDxfPolylines(output, &others);
    EXPECT_EQ(others, 0);
    // The sizes must agree before the loop, since expected[k] is indexed by the position in the
    // drawing. The same holds for the vertex counts further down.
    ASSERT_EQ(read.size(), expected.size());
    std::set<std::string> layers;
    for (size_t k = 0; k < read.size(); ++k) {
        SCOPED_TRACE(k);
        const ContourPolyline& want = expected[k];
        const ReadPolyline& got = read[k];
        EXPECT_EQ(got.layer, ContourLayerName(want.level));
        layers.insert(got.layer);
        // Bit 1 of a DXF polyline's flags marks it as closed. The tracer drops the repeated last
        // point of a loop, so this bit alone tells the reader to return to the start.
        EXPECT_EQ(got.flags & 1, want.closed ? 1 : 0);
        ASSERT_EQ(got.x.size(), want.x.size());
        for (size_t v = 0; v < got.x.size(); ++v) {
            EXPECT_NEAR(got.x[v], want.x[v], 1e-9);
            EXPECT_NEAR(got.y[v], want.y[v], 1e-9);
            // The height keeps the full level although the layer name loses its fraction: the line
            // of 62.5 lies on Contour_62 with z = 62.5.
            EXPECT_DOUBLE_EQ(got.z[v], want.level);
        }
    }
    // Every level a circle around the cone's top; 62.5 on the layer of its whole number.
    EXPECT_EQ(layers, (std::set<std::string>{"Contour_55", "Contour_60", "Contour_62", "Contour_70", "Contour_75"}));
    // A temporary file that the program did not rename or remove would be listed here and fail the
    // test.
    EXPECT_EQ(FilesBeside({"temp.grd", "rkv.cfg", "nmplot.dxf"}), std::vector<std::string>{});
}

// The fraction is cut towards zero, not rounded: -3.7 gives -3, and -0.4 gives 0 without a minus
// sign. 1e20 is beyond the range of a 64-bit integer, so the name cannot be made by converting the
// level to one.
TEST_F(ContourTest, LayerNamesTakeTheWholeNumber)
{
    EXPECT_EQ(ContourLayerName(55), "Contour_55");
    EXPECT_EQ(ContourLayerName(62.5), "Contour_62");
    EXPECT_EQ(ContourLayerName(-3.7), "Contour_-3");
    EXPECT_EQ(ContourLayerName(0.4), "Contour_0");
    EXPECT_EQ(ContourLayerName(-0.4), "Contour_0");
    EXPECT_EQ(ContourLayerName(1e20), "Contour_100000000000000000000");
}

// Each case is a whole configuration text. After >13 come two lines, then three lines per level
// with the value in the middle, until -9999 ends the list. Accepted texts are judged by their
// levels and format, refused ones by a part of the error message.
TEST_F(ContourTest, ConfigurationMarkers)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::vector<double> levels;
        const char* message;   // part of the error
    };
    const Case cases[] = {
        {"as the calculation writes it",
         "title\r\n>6\r\n4\r\n>8\r\nC:\\run\\nmplot.dxf\r\n>13\r\n1\r\n1\r\n1\r\n 5.000000e+01\r\n1\r\n1\r\n 5.500000e+01\r\n1\r\n-9999\r\n>14\r\n0\r\n",
         true, {50, 55}, ""},
        {"no levels", ">8\nout.dxf\n>13\n1\n1\n-9999\n", true, {}, ""},
        {"without >6 the format is DXF", ">13\n1\n1\n1\n 6.0e+01\n1\n-9999\n>8\nout.dxf\n", true, {60}, ""},
        {"without >8", ">6\n4\n>13\n1\n1\n-9999\n", false, {}, ">8"},
        {"empty >8", ">8\n\n>13\n1\n1\n-9999\n", false, {}, ">8"},
        {"marker with a trailing blank is no marker", ">8 \nout.dxf\n>13\n1\n1\n-9999\n", false, {}, ">8"},
        {"without >13", ">8\nout.dxf\n", false, {}, ">13"},
        {"level list without its end", ">8\nout.dxf\n>13\n1\n1\n1\n 5.0e+01\n1\n", false, {}, "-9999"},
        {"level that is no number", ">8\nout.dxf\n>13\n1\n1\n1\nloud\n1\n-9999\n", false, {}, "line 4"},
        {"another output format", ">6\n2\n>8\nout.dxf\n>13\n1\n1\n-9999\n", false, {}, "format 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(PathOf("c.cfg"), std::ios::binary) << c.text;
        // Made anew for each case, so that a level or format read from an earlier text cannot make
        // a later one pass.
        ContourConfig config;
        std::string error;
        EXPECT_EQ(ReadContourConfig(PathOf("c.cfg"), config, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(config.levels, c.levels);
            EXPECT_EQ(config.outputFormat, CONTOUR_OUTPUT_DXF);
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
    // The first case again, now for its path: the backslashes must come out as slashes, and the
    // carriage return at the end of the line must not stay in the name.
    std::ofstream(PathOf("c.cfg"), std::ios::binary) << cases[0].text;
    ContourConfig config;
    std::string error;
    ASSERT_TRUE(ReadContourConfig(PathOf("c.cfg"), config, error));
    EXPECT_EQ(config.outputPath, "C:/run/nmplot.dxf");
}

// The installed template, with its markers replaced the way the calculation replaces them, drives the
// program.
TEST_F(ContourTest, TemplateBesideTheProgramCarriesTheMarkers)
{
    std::ifstream in(RKV_CONTOUR_TEMPLATE);
    ASSERT_TRUE(in.good());
    std::vector<std::string> markers;
    std::ostringstream config;
    const std::string output = PathOf("nmplot.dxf");
    std::string line;
    bool replacing = false;
    while (std::getline(in, line)) {
        // This test comes before the skip below, so the line that ends a replaced block is itself
        // copied and can open the next block. With the order reversed, everything after the first
        // marker would be dropped.
        if (replacing && !line.empty() && line[0] == '>')
            replacing = false;
        if (replacing)
            continue;
        config << line << "\n";
        // The comparison is exact: a marker with a blank or a carriage return behind it would not
        // be replaced, and would then be missing from the list checked after the loop.
        if (line == ">6" || line == ">8" || line == ">13") {
            markers.push_back(line);
            replacing = true;
            if (line == ">6")
                config << "4\n";
            else if (line == ">8")
                config << output << "\n";
            else
                config << "1\n1\n1\n 6.000000e+01\n1\n1\n 7.000000e+01\n1\n-9999\n";
        }
    }
    // Each marker must occur once and in this order; a repeated one would add a second entry.
    EXPECT_EQ(markers, (std::vector<std::string>{">6", ">8", ">13"}));
    std::ofstream(PathOf("rkv.cfg")) << config.str();
    const std::string grid = PathOf("temp.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, Cone, 0, 0, 2, 21, 16));
    Run run = Start({"/bat", "/anylevel", "/config", PathOf("rkv.cfg"), grid});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    auto read = ReadDxfPolylines(output);
    // Levels 60 and 70 are circles of radius 10 and 5, both wholly inside the grid, so each gives
    // one line, in the order of the configuration.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].layer, "Contour_60");
    EXPECT_EQ(read[1].layer, "Contour_70");
}

// No run in this test succeeds, so the output path must stay empty throughout, and a drawing found
// there after any case was left by a failed run.
TEST_F(ContourTest, FailuresExitNonZeroAndWriteNothing)
{
    const std::string grid = PathOf("temp.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, Cone, 0, 0, 2, 21, 16, {{"0000", "GRID", 8, 6}}));
    std::string whole;
    {
        std::ifstream in(grid, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        whole = s.str();
    }
    const std::string output = PathOf("nmplot.dxf");
    const std::string config = WriteConfig("rkv.cfg", output, {60, 70});
    std::ofstream(PathOf("no8.cfg")) << ">6\n4\n>13\n1\n1\n1\n 6.0e+01\n1\n-9999\n";
    std::string corrupt = whole;
    // Counted back from the end of the file: 8 bytes for the end mark, 96 for the subgrid, which
    // is the last one, then 24 forward to its n. The offset holds only while the grid has this one
    // 5 x 5 subgrid at its end; another subgrid or size needs new numbers.
    corrupt[whole.size() - 8 - 96 + 24] = 4;   // the subgrid's n: an even number of points
    std::ofstream(PathOf("corrupt.grd"), std::ios::binary) << corrupt;
    std::ofstream(PathOf("noend.grd"), std::ios::binary) << whole.substr(0, whole.size() - 8);
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    };
    std::vector<Case> cases = {
        {"configuration without >8", {"/bat", "/anylevel", "/config", PathOf("no8.cfg"), grid}, ">8"},
        {"missing configuration", {"/bat", "/anylevel", "/config", PathOf("none.cfg"), grid}, "none.cfg"},
        {"missing grid file", {"/bat", "/anylevel", "/config", config, PathOf("none.grd")}, "none.grd"},
        {"corrupt grid file", {"/bat", "/anylevel", "/config", config, PathOf("corrupt.grd")}, "subgrid"},
        {"grid file without ENDF", {"/bat", "/anylevel", "/config", config, PathOf("noend.grd")}, "ENDF"},
        {"no /config", {"/bat", "/anylevel", grid}, "usage"},
        {"two grid files", {"/bat", "/anylevel", "/config", config, grid, grid}, "unexpected"},
    };
    // Cuts through the middle of records, including the values of the grid and the subgrid.
    for (size_t cut : {size_t(3), size_t(30), whole.size() / 2, whole.size() - 40, whole.size() - 9}) {
        std::string name = "cut" + std::to_string(cut) + ".grd";
        std::ofstream(PathOf(name), std::ios::binary) << whole.substr(0, cut);
        // The message depends on where the cut falls, so only a part of the file name is looked
        // for.
        cases.push_back({"truncated grid file", {"/bat", "/anylevel", "/config", config, PathOf(name)}, "grd"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.arguments.back());
        Run run = Start(c.arguments);
        EXPECT_NE(run.exitCode, 0);
        // One newline means one line of error text, and the next check requires the program's name
        // in front of it.
        EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << run.errorOutput;
        EXPECT_EQ(run.errorOutput.rfind("rkvcontour: ", 0), 0u) << run.errorOutput;
        EXPECT_NE(run.errorOutput.find(c.message), std::string::npos) << run.errorOutput;
        EXPECT_FALSE(fs::exists(output));
        // Only the grids and configurations written by the test itself may be there. A partly
        // written drawing under a temporary name would show up here.
        for (const std::string& extra : FilesBeside({}))
            EXPECT_TRUE(extra.find(".grd") != std::string::npos || extra.find(".cfg") != std::string::npos)
                << "left behind: " << extra;
    }
    // An output directory that does not exist.
    const std::string elsewhere = WriteConfig("elsewhere.cfg", PathOf("missing/nmplot.dxf"), {60});
    Run run = Start({"/bat", "/anylevel", "/config", elsewhere, grid});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errorOutput.find("missing"), std::string::npos) << run.errorOutput;
}

// Several programs writing the same output at once: each renames a whole file into place, so what
// stands there at the end is one complete drawing.
TEST_F(ContourTest, ConcurrentRunsLeaveOneCompleteFile)
{
    const std::string grid = PathOf("temp.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, Cone, 0, 0, 1, 41, 31));
    const std::string output = PathOf("nmplot.dxf");
    const std::string config = WriteConfig("rkv.cfg", output, {50, 55, 60, 65, 70, 75});
    // Given a place for the process id, Start returns at once without waiting, so all four
    // programs can run together. The tag gives each its own error file, which Finish then reads by
    // the same tag.
    std::vector<pid_t> pids(4);
    for (size_t k = 0; k < pids.size(); ++k)
        Start({"/bat", "/anylevel", "/config", config, grid}, &pids[k], std::to_string(k));
    for (size_t k = 0; k < pids.size(); ++k)
        EXPECT_EQ(Finish(pids[k], std::to_string(k)).exitCode, 0);
    EXPECT_EQ(ReadDxfPolylines(output).size(), Trace(grid, {50, 55, 60, 65, 70, 75}).size());
    EXPECT_EQ(FilesBeside({"temp.grd", "rkv.cfg", "nmplot.dxf"}), std::vector<std::string>{});
}

// Calls the writer directly with made-up lines. x is the index of the point, so a shared end or a
// return to the start can be seen from x alone.
TEST_F(ContourTest, LongLinesAreSplitForSixteenBitVertexCounts)
{
    ContourPolyline open;
    open.level = 60;
    for (int k = 0; k < 70000; ++k) {
        open.x.push_back(k);
        open.y.push_back(0);
    }
    ContourPolyline closed = open;
    closed.closed = true;
    const std::string output = PathOf("long.dxf");
    std::string error;
    ASSERT_TRUE(WriteContourDxf(output, {open, closed}, error)) << error;
    auto read = ReadDxfPolylines(output);
    // 70,000 points: pieces of 32,766 sharing their ends give 3 pieces; the closed line ends at its start.
    ASSERT_EQ(read.size(), 6u);
    size_t points = 0;
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_LE(read[k].x.size(), CONTOUR_MAX_VERTICES);
        EXPECT_EQ(read[k].flags & 1, 0);
        points += read[k].x.size();
        if (k > 0) {
            EXPECT_EQ(read[k].x.front(), read[k - 1].x.back());
        }
    }
    // The pieces hold 32,766, 32,766 and 4,470 points. Each of the two joints is written twice,
    // once as an end and once as a start, which gives the 2 extra points.
    EXPECT_EQ(points, 70000u + 2);
    // Pieces 3 to 5 are the closed line. Once split, it can no longer rely on the closed flag, so
    // its start at x = 0 is written again as the last point.
    EXPECT_EQ(read[5].x.back(), 0.0);
    EXPECT_LE(read[5].x.size(), CONTOUR_MAX_VERTICES);
}

} // namespace

namespace
{
using namespace contour_test;

// Another program reads the drawing: Debian's python3-ezdxf finds the same polylines, layers, closed
// flags and vertex counts.
TEST_F(ContourTest, AnotherDxfReaderReadsTheOutput)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/python3 is missing: install Debian's python3 and python3-ezdxf";
    const std::string grid = PathOf("temp.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, Cone, 0, 0, 2, 21, 16, {{"0000", "GRID", 8, 6}}));
    // Level 45 has radius 17.5 and leaves the grid at y = 0 and y = 30, which gives open lines; 60
    // and 75 stay inside and close. The listing so contains both values of the closed flag.
    const std::vector<double> levels{45, 60, 75};
    const std::string output = PathOf("nmplot.dxf");
    Run run = Start({"/bat", "/anylevel", "/config", WriteConfig("rkv.cfg", output, levels), grid});
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
    const std::string script = PathOf("read.py");
    std::ofstream(script) << "import sys\n"
                             "try:\n"
                             "    import ezdxf\n"
                             "except ImportError:\n"
                             "    sys.exit(3)\n"
                             "doc = ezdxf.readfile(sys.argv[1])\n"
                             "with open(sys.argv[2], 'w') as out:\n"
                             "    for e in doc.modelspace():\n"
                             "        out.write('%s %s %d %d\\n' % (e.dxftype(), e.dxf.layer,\n"
                             "                  1 if e.is_closed else 0, len(list(e.vertices))))\n";
    const std::string listing = PathOf("listing.txt");
    std::vector<std::string> all{"/usr/bin/python3", script, output, listing};
    // The pointers refer to the strings in all, which must stay unchanged until the process is
    // started; the list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The script uses exit code 3 only for a missing ezdxf, which skips the test. An error while
    // reading the drawing ends Python with another non-zero code and fails the check below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "python3-ezdxf is missing: install Debian's package python3-ezdxf";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ostringstream expected;
    for (const ContourPolyline& l : Trace(grid, levels))
        expected << "POLYLINE " << ContourLayerName(l.level) << " " << (l.closed ? 1 : 0) << " " << l.x.size() << "\n";
    std::ifstream in(listing);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), expected.str());
    // Two empty texts would also be equal, so the listing must have at least one line.
    EXPECT_NE(got.str(), "");
}

// Writes a grid file of ni x nj points at spacing 2 from the values as they are given (NaN and
// infinities included), i outer and j inner.
bool WriteRawGrid(const std::string& path, int ni, int nj, const std::vector<float>& values)
{
    FGridWriter writer(path);
    writer.SetFloatFormat();
    writer.WriteVersion();
    writer.WriteCase("RKV 2.0");
    writer.WriteText("RKV=SoundLevel");
    writer.WriteText("ZONE=3(0.00,0.00)(1.00,0.00)(1.00,1.00)");
    writer.WriteFormat();
    writer.WriteMetric();
    writer.WriteSpacing(2.0f, 2.0f);
    writer.WriteCounts(ni, nj);
    writer.WriteReferenceIndex(1, 1);
    writer.WriteReferencePoint(0.0f, 0.0f);
    writer.WriteGridHeader(ni, nj);
    for (float v : values)
        writer.WriteGridValue(v);
    writer.WriteEnd();
    writer.Close();
    return writer.Good();
}

// A file that cannot be opened reads as an empty string, so a comparison of two results needs a
// further check that something was written.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Values that are not finite are points without value, as -10000 is: the drawing is the one of the
// same grid with -10000 there, and the program says on standard error how many points had no value
// and where the first value that is not a finite number lies. A grid with no cell to contour says
// so in one line and still gives the (empty) drawing.
TEST_F(ContourTest, PointsWithoutValueAndGridsWithoutCellsAreReported)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int ni = 9, nj = 7;
    std::vector<float> cone;
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            cone.push_back(float(Cone(2.0 * i + 12, 2.0 * j + 9)));
    // Takes a copy of the cone with single points replaced. The index is i * nj + j: with nj = 7,
    // 3 * nj + 2 = 23 is the point i = 3, j = 2 that the message must name.
    auto with = [&](std::vector<std::pair<int, float>> changes) {
        std::vector<float> values = cone;
        for (const auto& [index, value] : changes)
            values[size_t(index)] = value;
        return values;
    };
    const std::string noValue = " of 63 points have no value (skipped with their cells)";
    const std::string nothing =
        "rkvcontour: the grid has no cell with a value at all four corners: nothing to contour\n";
    struct Case
    {
        const char* name;
        int ni, nj;
        std::vector<float> values;
        std::vector<float> asToday;   // the same grid with -10000 where a value is not finite
        std::string errorOutput;
    };
    const float none = GRID_NO_VALUE;
    const std::vector<Case> cases = {
        {"NaN", ni, nj, with({{3 * nj + 2, nan}}), with({{3 * nj + 2, none}}),
         "rkvcontour: 1" + noValue +
             "; the first value that is not a finite number is at cell i = 3, j = 2 of grid \"GRID\"\n"},
        {"+infinity after a -10000", ni, nj, with({{5, none}, {4 * nj + 6, inf}}),
         with({{5, none}, {4 * nj + 6, none}}),
         "rkvcontour: 2" + noValue +
             "; the first value that is not a finite number is at cell i = 4, j = 6 of grid \"GRID\"\n"},
        {"-infinity", ni, nj, with({{0, -inf}}), with({{0, none}}),
         "rkvcontour: 1" + noValue +
             "; the first value that is not a finite number is at cell i = 0, j = 0 of grid \"GRID\"\n"},
        {"-10000 only", ni, nj, with({{10, none}}), with({{10, none}}), "rkvcontour: 1" + noValue + "\n"},
        {"all NaN", ni, nj, std::vector<float>(63, nan), std::vector<float>(63, none),
         "rkvcontour: 63" + noValue +
             "; the first value that is not a finite number is at cell i = 0, j = 0 of grid \"GRID\"\n" + nothing},
        {"0 x 0", 0, 0, {}, {}, nothing},
        {"1 x 1", 1, 1, {75.0f}, {75.0f}, nothing},
        {"1 x 5", 1, 5, {70, 71, 72, 73, 74}, {70, 71, 72, 73, 74}, nothing},
    };
    // The cone's top lies on the middle point (4, 3), and the corners are 10 away with the value
    // 60. No value is below 60, so 55 and 60 give no line, and the drawings consist of 70 and 75.
    const std::vector<double> levels{55, 60, 70, 75};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string grid = PathOf("temp.grd");
        const std::string today = PathOf("today.grd");
        ASSERT_TRUE(WriteRawGrid(grid, c.ni, c.nj, c.values));
        ASSERT_TRUE(WriteRawGrid(today, c.ni, c.nj, c.asToday));
        Run run = Start({"/bat", "/anylevel", "/config", WriteConfig("rkv.cfg", PathOf("nmplot.dxf"), levels), grid});
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        EXPECT_EQ(run.errorOutput, c.errorOutput);
        // The error output of this second run is not compared, since it has no non-finite value to
        // report; only its drawing counts.
        Run again =
            Start({"/bat", "/anylevel", "/config", WriteConfig("today.cfg", PathOf("today.dxf"), levels), today});
        ASSERT_EQ(again.exitCode, 0) << again.errorOutput;
        EXPECT_EQ(ReadWhole(PathOf("nmplot.dxf")), ReadWhole(PathOf("today.dxf")));
        // The drawings of the previous case still stand in the directory, so equality alone could
        // come from two old files. The exact text of an empty drawing, or a POLYLINE in the
        // others, shows what this case wrote.
        if (c.errorOutput.find("nothing to contour") != std::string::npos)
            EXPECT_EQ(ReadWhole(PathOf("nmplot.dxf")), "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
        else
            EXPECT_NE(ReadWhole(PathOf("nmplot.dxf")).find("POLYLINE"), std::string::npos);
    }
}

// Grid files damaged at random places: the program reads them or refuses them, never more.
TEST_F(ContourTest, DamagedGridFilesAreReadOrRefused)
{
    const std::string grid = PathOf("temp.grd");
    // The subgrids cover the cases of refinement: 0001 lies inside 0000, and 0002 touches 0000
    // along the parent's column i = 4.
    ASSERT_TRUE(WriteFieldGrid(grid, Cone, 0, 0, 2, 9, 7,
                               {{"0000", "GRID", 2, 2}, {"0001", "0000", 0, 0}, {"0002", "GRID", 4, 2}}));
    std::string whole;
    {
        std::ifstream in(grid, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        whole = s.str();
    }
    uint32_t seed = 12345;
    // A fixed seed gives the same damage on every run, so a failing round can be repeated. The low
    // 8 bits are dropped because they repeat after short periods in a generator of this kind.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::string damaged = PathOf("damaged.grd");
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = whole;
        const int changes = 1 + int(next() % 3);
        // The right side of the assignment is evaluated first, so each change draws the new byte
        // and then its place. A byte may be replaced by its own value, so a round can leave the
        // file intact.
        for (int c = 0; c < changes; ++c)
            bytes[next() % bytes.size()] = char(next() & 0xFF);
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        ContourGrid loaded;
        std::string error;
        if (loaded.Load(damaged, error)) {
            // The lines are not looked at: a damaged value may still be a valid number and move
            // them. It is enough that tracing returns.
            TraceContours(loaded, {50, 60, 70});
        } else {
            ++refused;
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
    // Without a single refusal the checks on the error text would never have run.
    EXPECT_GT(refused, 0);
}

} // namespace
