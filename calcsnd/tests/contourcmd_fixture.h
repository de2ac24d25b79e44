// A stored run in a run directory of its own, with the build's contouring program configured (its
// template in a program directory of the test), the drawing kernel's message file, a test plan view
// of the run, and scripted message box, launch dialogs and gauges installed for the test.
#pragma once

#include "roadrun.h"

#include <calcsnd/contourcmd.h>
#include <calcsnd/functionlock.h>

#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/planview.h>
#include <appsvc/settings.h>
#include <appsvc/testsupport.h>
#include <nobject/dictclasses.h>
#include <tg/tg_ini.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Polylines of a drawing's layer: the z of their first vertex, and their vertices.
struct ContourLine {
    // Taken from the first vertex alone, so it stands for the whole polyline only when the line is
    // horizontal. It stays 0.0 for a polyline without vertices.
    double level;
    std::vector<TG_PNT_3D> vertices;
};

// Walks the drawing's entity list and copies the vertices out, so the result stays usable after
// the drawing changes. A null drawing or one without an entity list gives an empty result, so a
// test that loops over the lines must first assert that there are some.
inline std::vector<ContourLine> ContourLines(TG_DATA_AREA* drawing, const char* layer) {
    std::vector<ContourLine> lines;
    if (drawing == nullptr || drawing->entities == nullptr) return lines;
    for (const LL_ITEM* item = drawing->entities->head; item != nullptr; item = item->next) {
        const auto* entity = static_cast<const TG_ENTITY*>(item->data);
        // The layer pointer is tested before the std::string is built from it, since constructing
        // a string from null is undefined.
        if (entity == nullptr || entity->type != TG_POLYLINE || entity->layer == nullptr ||
            std::string(entity->layer) != layer)
            continue;
        ContourLine line{0.0, {}};
        const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(entity->data);
        for (const LL_ITEM* v = polyline->vertices->head; v != nullptr; v = v->next) {
            const auto* vertex = static_cast<const TG_ENTITY*>(v->data);
            line.vertices.push_back(static_cast<const TG_VERTEX_ENT*>(vertex->data)->point);
        }
        if (!line.vertices.empty()) line.level = line.vertices.front().z;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The number of entities of a type on a layer.
inline int EntitiesOn(TG_DATA_AREA* drawing, const char* layer, int type) {
    int count = 0;
    if (drawing == nullptr || drawing->entities == nullptr) return 0;
    for (const LL_ITEM* item = drawing->entities->head; item != nullptr; item = item->next) {
        const auto* entity = static_cast<const TG_ENTITY*>(item->data);
        if (entity != nullptr && entity->type == type && entity->layer != nullptr &&
            std::string(entity->layer) == layer)
            ++count;
    }
    return count;
}

// SetUp puts global settings and user interface hooks in place and TearDown puts them back, so
// tests may replace an executable or a launch dialog without restoring it. A typical test selects
// a zone, chooses a field with UseField, scripts the answers, and passes &seams to the command.
class ContourCommandTest : public RoadRunTest {
protected:
    void SetUp() override {
        RoadRunTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        namespace fs = std::filesystem;
        // The blank in the directory name makes each path into the run directory one that must
        // survive a blank.
        run = dir / "my run";
        program = dir / "program";
        fs::create_directories(run);
        fs::create_directories(program);
        fs::copy_file(fs::path(RKV_CONTOUR_PROGRAM).parent_path() / "rkvtmplt.cfg",
                      program / "rkvtmplt.cfg");
        SetProgramDirectory(program.string());
        SetExecutable(RKV_CONTOUR_PROGRAM);
        fs::create_directories(dir / "MSG");
        fs::copy_file(TG_MESSAGE_FILE, dir / "MSG" / "TGMSG.DAT");
        tgSettings = (dir / "tg.ini").string();
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before their path is handed over on the next one.
        std::ofstream(tgSettings) << "[RKV]\nTGLINK=" << dir.string() << "\n";
        IniSetTGSettingsFile(tgSettings.c_str());

        runDocument = std::make_unique<FTestRunDocument>(base, run.string(), "Run");
        view = std::make_unique<FTestPlanView>(runDocument.get());
        // Each setter returns what was installed before, which TearDown needs for putting it back.
        previousBox = SetMessageBox(&box);
        previousLaunch = SetContourLaunchUi(&launch);
        previousGauge = SetGaugeUi(&gauges);
        // Replaces the pause by nothing, so that tests do not spend time in it.
        seams.pause = [] {};
    }
    void TearDown() override {
        // The hooks go back first, then the objects are released from the dependent end: the
        // entities, the view that was given pointers to them, and the document that the view was
        // built on.
        SetGaugeUi(previousGauge);
        SetContourLaunchUi(previousLaunch);
        SetMessageBox(previousBox);
        entities.clear();
        view.reset();
        runDocument.reset();
        SetProgramDirectory("");
        RoadRunTest::TearDown();
    }

    void SetExecutable(const std::string& path) {
        WriteIni("[NMPLOT]\nNMPlotExecutable=" + path + "\n");
    }

    // A stored contour zone through the corners.
    FContourZone* MakeZone(const std::vector<std::pair<float, float>>& corners,
                           int16_t tolerance = 1, float minimumSpacing = 10.0f,
                           float gridHeight = 5.0f) {
        auto* zone = Hold(new FContourZone());
        EXPECT_EQ(zone->Assign(base), 0);
        zone->theName = "Zone";
        zone->theContourTolerance = tolerance;
        zone->theMinimumGridSpacing = minimumSpacing;
        zone->theGridHeight = gridHeight;
        for (const auto& [x, y] : corners) {
            auto* point = Hold(new FPoint());
            EXPECT_EQ(point->Assign(base), 0);
            point->theX = x;
            point->theY = y;
            EXPECT_EQ(zone->GetPointSet()->Append(point, 0), 0);
        }
        // Stored deep and only after the points were appended, so that the corners are stored
        // along with the zone.
        EXPECT_EQ(zone->Store(OdDEEP), 0);
        return zone;
    }
    // The square zone 0..120 x 0..120 selected last in the view: a 7 x 7 grid of spacing 20.
    FContourZone* SelectSquareZone(int16_t tolerance = 1) {
        FContourZone* zone = MakeZone({{0, 0}, {120, 0}, {120, 120}, {0, 120}}, tolerance);
        Select(kContourZoneEntityKind, zone);
        return zone;
    }
    // The view receives a bare pointer, so the entity is kept in entities until TearDown. Holding
    // unique_ptrs keeps the addresses valid when the vector grows.
    void Select(int kind, OdObject* object) {
        entities.push_back(std::make_unique<FTestViewEntity>(kind, object));
        view->Select(entities.back().get());
    }

    // The command's calculators give the levels of field; the calls are recorded.
    void UseField(std::function<float(double, double)> field) {
        // The lambda copies field but refers to the fixture through this, which is sound because
        // seams is itself a member of the fixture.
        seams.makeCalculator = [this, field](int32_t kind, FRunDocument*, float gridHeight,
                                             FBarrierDesign* first, FBarrierDesign* second,
                                             FWindow*, FPreferences* preferences) {
            calculatorCalls.push_back({kind, gridHeight, first, second, preferences != nullptr});
            return std::unique_ptr<ContourCalculator>(new FieldCalculator(kind, field));
        };
    }

    std::string InRun(const char* name) const { return (run / name).string(); }
    // True when the file ends with the grid file's end record.
    static bool EndsWithEndRecord(const std::string& path) {
        // Binary mode, because the record holds zero bytes and must be compared byte for byte.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The size test comes first because size() - 8 would wrap around for a shorter file. The
        // expected string is built with an explicit length of 8, as the literal would otherwise
        // end at its first zero byte.
        return bytes.size() >= 8 &&
               bytes.compare(bytes.size() - 8, 8, std::string("ENDF\0\0\0\0", 8)) == 0;
    }
    // A file that cannot be opened gives an empty list, so a search for a line in it fails rather
    // than crashes.
    static std::vector<std::string> ReadLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // A calculator of a kind whose value at a point is a function of the position.
    class FieldCalculator : public SoundLevelCalculator {
    public:
        // The base class gets null pointers for the run's data, which works here because
        // CalculatePoint is overridden and answers from field alone.
        FieldCalculator(int32_t kind, std::function<float(double, double)> field)
            : SoundLevelCalculator(nullptr, 5.0f, nullptr, nullptr, nullptr),
              kind(kind),
              field(std::move(field)) {}
        // The gauge is left untouched, so evaluating a point adds nothing to the pump counts at
        // which tests press Cancel.
        float CalculatePoint(FContourPointRecord& point, FGaugeDialog*) override {
            return field(point.x, point.y);
        }
        int32_t Kind() const override { return kind; }

    private:
        int32_t kind;
        std::function<float(double, double)> field;
    };
    struct CalculatorCall {
        int32_t kind;
        float gridHeight;
        // Pointers for comparing identity only; the record holds no link to the designs.
        FBarrierDesign* first;
        FBarrierDesign* second;
        bool preferences;
    };

    std::filesystem::path run;
    std::filesystem::path program;
    // A member rather than a local, so the character pointer given to IniSetTGSettingsFile stays
    // valid during the test.
    std::string tgSettings;
    std::unique_ptr<FTestRunDocument> runDocument;
    std::unique_ptr<FTestPlanView> view;
    std::vector<std::unique_ptr<FTestViewEntity>> entities;
    FScriptedMessageBox box{GTestFailureSink()};
    FScriptedContourLaunchUi launch;
    FScriptedGaugeUi gauges;
    FContourCommandSeams seams;
    // One entry for each calculator the command asks for, in order. It stays empty when a command
    // ends before its calculation, and also when UseField was not called.
    std::vector<CalculatorCall> calculatorCalls;
    FMessageBox* previousBox = nullptr;
    FContourLaunchUi* previousLaunch = nullptr;
    FGaugeUi* previousGauge = nullptr;
};
