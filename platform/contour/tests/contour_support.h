#pragma once
// Fixtures of the contour tests: a temporary directory, grid files of analytic fields (with subgrids)
// written by calcsnd's writer, the program run as a child process, and DXF output read back with the
// drawing kernel's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "calcsnd/gridfile.h"
#include "contour/contourgrid.h"
#include "contour/contourtracer.h"
#include "tg/tg_database.h"
#include "tg/tg_dxf.h"
#include "tg/tg_entity.h"
#include "tg/tg_ini.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"

namespace contour_test
{
namespace fs = std::filesystem;

using Field = std::function<double(double x, double y)>;

// A subgrid of 5 x 5 points at 0-based parent point (i0, j0).
struct SubgridSpec
{
    std::string name;
    std::string parent;
    int i0;
    int j0;
};

// Writes a grid file: the main grid of ni x nj points from (x0, y0) at spacing h, and the subgrids in
// order, every value taken from the field (a field value of NaN writes -10000).
inline bool WriteFieldGrid(const std::string& path, const Field& field, double x0, double y0, double h, int ni,
                           int nj, const std::vector<SubgridSpec>& subgrids = {})
{
    struct Placed
    {
        double x0, y0, h;
    };
    std::map<std::string, Placed> placed{{"GRID", {x0, y0, h}}};
    auto value = [&](double x, double y) {
        double v = field(x, y);
        return std::isnan(v) ? GRID_NO_VALUE : float(v);
    };
    FGridWriter writer(path);
    writer.SetFloatFormat();
    writer.WriteVersion();
    writer.WriteCase("RKV 2.0");
    writer.WriteText("RKV=SoundLevel");
    writer.WriteText("ZONE=3(0.00,0.00)(1.00,0.00)(1.00,1.00)");
    writer.WriteFormat();
    writer.WriteMetric();
    writer.WriteSpacing(float(h), float(h));
    writer.WriteCounts(ni, nj);
    writer.WriteReferenceIndex(1, 1);
    writer.WriteReferencePoint(float(x0), float(y0));
    writer.WriteGridHeader(ni, nj);
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            writer.WriteGridValue(value(x0 + i * h, y0 + j * h));
    for (const SubgridSpec& s : subgrids) {
        const Placed& p = placed.at(s.parent);
        Placed mine{p.x0 + s.i0 * p.h, p.y0 + s.j0 * p.h, p.h / 2};
        placed[s.name] = mine;
        writer.WriteSubgrid(s.name, s.parent, s.i0 + 1, s.j0 + 1, 5, 5);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                if (i % 2 == 1 || j % 2 == 1)
                    writer.WriteGridValue(value(mine.x0 + i * mine.h, mine.y0 + j * mine.h));
    }
    writer.WriteEnd();
    writer.Close();
    return writer.Good();
}

// A temporary directory, and a kernel data directory so that the DXF reader logs there.
class ContourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "contour_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directory(dir / "MSG");
        fs::copy_file(TG_MESSAGE_FILE, dir / "MSG" / "TGMSG.DAT");
        settings = (dir / "settings.ini").string();
        std::ofstream(settings) << "[RKV]\nTGLINK=" << dir.string() << "\n";
        IniSetTGSettingsFile(settings.c_str());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    // The grid file loaded and traced.
    std::vector<ContourPolyline> Trace(const std::string& gridPath, const std::vector<double>& levels)
    {
        ContourGrid grid;
        std::string error;
        EXPECT_TRUE(grid.Load(gridPath, error)) << error;
        return TraceContours(grid, levels);
    }

    // A configuration as the calculation writes it.
    std::string WriteConfig(const std::string& name, const std::string& output, const std::vector<double>& levels)
    {
        std::ostringstream text;
        text << "test configuration\n>6\n4\n>8\n" << output << "\n>13\n1\n1\n";
        char level[64];
        for (double l : levels) {
            std::snprintf(level, sizeof level, " %e", l);
            text << "1\n" << level << "\n1\n";
        }
        text << "-9999\n>14\n0\n";
        std::ofstream(PathOf(name), std::ios::binary) << text.str();
        return PathOf(name);
    }

    struct Run
    {
        int exitCode = -1;
        std::string errorOutput;
    };

    // Starts the program with the arguments (argument vector, no shell) and waits for it.
    Run Start(const std::vector<std::string>& arguments, pid_t* started = nullptr, const std::string& tag = "")
    {
        Run run;
        const std::string errorFile = PathOf("stderr" + tag + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{RKV_CONTOUR_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        int spawned = posix_spawn(&pid, RKV_CONTOUR_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return run;
        if (started) {
            *started = pid;
            return run;
        }
        return Finish(pid, tag);
    }

    Run Finish(pid_t pid, const std::string& tag = "")
    {
        Run run;
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(PathOf("stderr" + tag + ".txt"));
        std::stringstream s;
        s << in.rdbuf();
        run.errorOutput = s.str();
        return run;
    }

    // Files in the test directory other than the fixtures'.
    std::vector<std::string> FilesBeside(const std::vector<std::string>& known)
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name == "MSG" || name == "settings.ini" || name.rfind("stderr", 0) == 0)
                continue;
            if (std::find(known.begin(), known.end(), name) == known.end())
                out.push_back(name);
        }
        return out;
    }

    fs::path dir;
    std::string settings;
};

// A polyline as the drawing kernel read it.
struct ReadPolyline
{
    std::string layer;
    int flags = 0;
    std::vector<double> x, y, z;
};

// Reads the ENTITIES section of a DXF file with the drawing kernel; every entity must be a polyline.
inline std::vector<ReadPolyline> ReadDxfPolylines(const std::string& path, int* otherEntities = nullptr)
{
    std::vector<ReadPolyline> out;
    FILE* stream = TG_DXF_OPEN(path.c_str(), 0);
    EXPECT_NE(stream, nullptr);
    if (!stream)
        return out;
    TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
    tg_dxfi_read_entities_section(stream, area);
    TG_CLOSE_FILE(stream);
    int others = 0;
    for (LL_ITEM* item = area->entities ? area->entities->head : nullptr; item; item = item->next) {
        auto* entity = static_cast<TG_ENTITY*>(item->data);
        if (entity->type != TG_POLYLINE) {
            ++others;
            continue;
        }
        auto* poly = static_cast<TG_POLYLINE_ENT*>(entity->data);
        ReadPolyline line;
        line.layer = entity->layer ? entity->layer : "";
        line.flags = poly->flags;
        for (LL_ITEM* v = poly->vertices ? poly->vertices->head : nullptr; v; v = v->next) {
            auto* vertex = static_cast<TG_VERTEX_ENT*>(static_cast<TG_ENTITY*>(v->data)->data);
            line.x.push_back(vertex->point.x);
            line.y.push_back(vertex->point.y);
            line.z.push_back(vertex->point.z);
        }
        out.push_back(std::move(line));
    }
    TG_PURGE_DATA_AREA(area);
    if (otherEntities)
        *otherEntities = others;
    return out;
}

} // namespace contour_test
