// Contour sets as DXF: what the contour importer keeps, converts and drops of the contouring
// program's output and of saved sets, the exact text of a written set, the round trip, and a failed
// write; and the import steps around them (trimming to the zone, moving into a drawing, clearing the
// contour layer, a cancelled import).
#include <calcsnd/contourdxf.h>

#include <appsvc/messagebox.h>
#include <appsvc/rundocument.h>

#include <tg/tg_ini.h>
#include <tg/tg_list.h>
#include <tg/tg_services.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Entities for a drawing in memory.
TG_ENTITY* Entity(int16_t type, const char* layer, void* data, int16_t colour = 256, const char* ltype = "BYLAYER") {
    // The colour 256 and linetype "BYLAYER" used as defaults are the values the import tests
    // expect on what the importer keeps. The readers below cast data by the entity's type, so type
    // and data must match.
    TG_ENTITY* entity = TG_CREATE_ENTITY();
    TG_SET_ENTITY(type, nullptr, layer, ltype, 0, 0, colour, 0, 0, 0, 1, nullptr, nullptr, data, entity);
    return entity;
}
TG_ENTITY* Point(const char* layer, double x, double y, double z) {
    TG_PNT_ENT* data = TG_CREATE_PNT_ENT();
    TG_SET_PNT_ENT(x, y, z, 0, data);
    return Entity(TG_POINT, layer, data);
}
TG_ENTITY* Polyline(const char* layer, const std::vector<TG_PNT_3D>& points, bool withList = true) {
    // Without withList no vertex list is created, so points must then be empty: the loop adds to
    // data->vertices. WrittenSetHoldsExactlyTheLayersEntities uses this to write a polyline that
    // has no list.
    TG_POLYLINE_ENT* data = TG_CREATE_POLYLINE_ENT();
    data->follow = 1;
    if (withList) data->vertices = LL_CREATE_LIST();
    for (const TG_PNT_3D& p : points) {
        TG_VERTEX_ENT* vertex = TG_CREATE_VERTEX_ENT();
        vertex->point = p;
        LL_ADD_LIST_ITEM(data->vertices, 1, Entity(TG_VERTEX, layer, vertex), TG_VERTEX);
    }
    return Entity(TG_POLYLINE, layer, data);
}
TG_ENTITY* Text(const char* layer, double x, double y, const char* text) {
    TG_TEXT_ENT* data = tg_create_text();
    const TG_PNT_3D insert{x, y, 0};
    // The alignment point is offset by (1.5, 2.5) so that it can be told from the insertion point
    // in a written file: a text at (5, 6) must give 6.5 and 8.5 in groups 11 and 21.
    const TG_PNT_3D align{x + 1.5, y + 2.5, 0};
    TG_SET_TEXT_ENT(&insert, 2.5, text, 0, 1, 0, "STANDARD", 0, 1, 0, &align, data);
    return Entity(TG_TEXT, layer, data);
}

// Gives the entities in list order, which the tests rely on when they index the result. A null
// area or a null list gives an empty vector. The pointers still belong to the area, so they must
// not be used after it is purged.
std::vector<TG_ENTITY*> EntitiesOf(const TG_DATA_AREA* area) {
    std::vector<TG_ENTITY*> entities;
    if (area != nullptr && area->entities != nullptr)
        for (const LL_ITEM* item = area->entities->head; item != nullptr; item = item->next)
            entities.push_back(static_cast<TG_ENTITY*>(item->data));
    return entities;
}
// Each list item holds a vertex entity whose own data holds the point, hence the two casts. The
// points are copied out. The polyline must have a vertex list, as data->vertices is followed
// without a test.
std::vector<TG_PNT_3D> VerticesOf(const TG_ENTITY* polyline) {
    std::vector<TG_PNT_3D> points;
    const auto* data = static_cast<const TG_POLYLINE_ENT*>(polyline->data);
    for (const LL_ITEM* item = data->vertices->head; item != nullptr; item = item->next)
        points.push_back(static_cast<const TG_VERTEX_ENT*>(static_cast<const TG_ENTITY*>(item->data)->data)->point);
    return points;
}

// A temporary directory, the kernel's message file, a drawing and a scripted message box.
class ContourDxfTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "contourdxf_test_XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer itself, so pattern holds the real directory
        // name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The message file goes into MSG below the directory that TGLINK names in the settings
        // file written next.
        fs::create_directory(dir / "MSG");
        fs::copy_file(TG_MESSAGE_FILE, dir / "MSG" / "TGMSG.DAT");
        settings = (dir / "settings.ini").string();
        // The unnamed stream is destroyed at the end of the statement, so the settings are flushed
        // and closed before their path is handed to the kernel.
        std::ofstream(settings) << "[RKV]\nTGLINK=" << dir.string() << "\n";
        IniSetTGSettingsFile(settings.c_str());
        drawing = TG_CREATE_DATA_AREA();
        ASSERT_NE(drawing, nullptr);
    }
    void TearDown() override {
        // Purges the fixture's drawing only. An area returned by Import belongs to the test that
        // asked for it and is purged there.
        TG_PURGE_DATA_AREA(drawing);
        fs::remove_all(dir);
    }
    // ASSERT_GT returns from the function it stands in, so a failed add ends Add but not the test
    // that called it.
    void Add(TG_ENTITY* entity) { ASSERT_GT(TG_UPDATE_ENTITY_LIST(drawing, TG_ADD, 0, entity), 0); }
    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    // A newline at the end of the file adds no empty last line, so a whole file can be compared
    // with a list of its lines. A file that cannot be opened gives an empty list.
    static Lines ReadLines(const std::string& path) {
        std::ifstream in(path);
        Lines lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A DXF file of the group pairs given, inside an ENTITIES section.
    std::string DxfFile(const std::string& name, const Lines& groups) {
        // groups alternates group codes and values, one line each, so it must hold an even number
        // of lines. The stream closes on return, and the file can be read at once.
        const std::string path = PathOf(name);
        std::ofstream out(path);
        out << "  0\nSECTION\n  2\nENTITIES\n";
        for (const std::string& line : groups) out << line << "\n";
        out << "  0\nENDSEC\n  0\nEOF\n";
        return path;
    }
    // Reads path with the contour importer and moves what it kept into a new drawing.
    TG_DATA_AREA* Import(const std::string& path, const FZoneOutline* zone = nullptr) {
        // Reads, trims and moves in that order: trimming works on what the importer still holds,
        // and after the move the importer's own area must be empty. The caller owns the returned
        // area and has to purge it.
        FDXFContourImport importer(nullptr, path.c_str(), nullptr);
        // EXPECT is used instead of ASSERT because this function returns a value, and ASSERT
        // compiles only in functions returning void. After a failure the remaining steps still
        // run.
        EXPECT_TRUE(importer.IsReady());
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 1);
        TrimToZone(importer, zone);
        TG_DATA_AREA* into = TG_CREATE_DATA_AREA();
        MoveImportedEntities(importer, into);
        EXPECT_TRUE(EntitiesOf(importer.Area()).empty());
        return into;
    }

    fs::path dir;
    std::string settings;
    TG_DATA_AREA* drawing = nullptr;
};

// Builds one polyline as group lines: the header, one VERTEX for each point, then SEQEND. All
// vertices get z = 0, so a height found after the import must come from the layer name and not
// from the file's coordinates.
Lines PolylineGroups(const std::string& layer, int flags, const std::vector<std::pair<double, double>>& points,
                     int vertexFlags = 0) {
    // Group 66 with value 1 announces that vertices follow, and group 70 carries the polyline's
    // flags. std::to_string writes a double with six decimals, so 10 becomes "10.000000".
    Lines lines{"  0", "POLYLINE", "  8", layer, " 66", "1", " 70", std::to_string(flags)};
    for (const auto& [x, y] : points) {
        Lines vertex{"  0", "VERTEX", "  8", layer, " 10", std::to_string(x), " 20", std::to_string(y), " 30", "0"};
        // The vertex flag group is left out when it is zero, so ordinary lines are read without
        // one.
        if (vertexFlags != 0) vertex.insert(vertex.end(), {" 70", std::to_string(vertexFlags)});
        lines.insert(lines.end(), vertex.begin(), vertex.end());
    }
    lines.insert(lines.end(), {"  0", "SEQEND"});
    return lines;
}

// Eleven entities go in and six come out, in file order. The two meshes, the polyline with a mesh
// vertex, the LINE and the CIRCLE are dropped.
TEST_F(ContourDxfTest, ImportKeepsContourLinesPointsAndTextsOnTheContourLayer) {
    Lines groups;
    auto append = [&](const Lines& more) { groups.insert(groups.end(), more.begin(), more.end()); };
    append(PolylineGroups("Contour_55", 0, {{0, 0}, {10, 0}}));
    append(PolylineGroups("Contour_60", 1, {{0, 5}, {10, 5}, {10, 9}}));
    append(PolylineGroups("Contour_62.5", 0, {{0, 7}, {10, 7}}));
    append(PolylineGroups("Lines", 16, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}));        // polygon mesh
    append(PolylineGroups("Lines", 64, {{0, 0}, {1, 0}, {1, 1}}, 128));           // polyface mesh
    append(PolylineGroups("Lines", 0, {{0, 0}, {1, 0}}, 64));                     // a mesh vertex
    append({"  0", "LINE", "  8", "Lines", " 10", "0", " 20", "0", " 11", "5", " 21", "5"});
    append({"  0", "CIRCLE", "  8", "Lines", " 10", "0", " 20", "0", " 40", "5"});
    // This point brings its own colour 3 and linetype DASHED, so the checks below prove that both
    // are replaced by 256 and BYLAYER. Its height of 61.25 must survive, as the layer name Grid
    // carries no level.
    append({"  0", "POINT", "  8", "Grid", " 62", "3", "  6", "DASHED", " 10", "4", " 20", "5", " 30", "61.25"});
    append({"  0", "TEXT", "  8", "Labels", " 10", "1", " 20", "2", " 40", "2.5", "  1", "60 dB"});
    // A layer name without the contour prefix does not cause a polyline to be dropped; it keeps
    // the height from the file, here 0.
    append(PolylineGroups("Plain", 0, {{20, 20}, {30, 30}}));
    TG_DATA_AREA* read = Import(DxfFile("rkv.dxf", groups));

    struct Expected {
        int16_t type;
        double z;
    };
    // The level is the whole number in the layer name, so Contour_62.5 gives 62. The 0 given for
    // the text is not compared: the loop checks heights of polylines and points.
    const Expected expected[] = {{TG_POLYLINE, 55}, {TG_POLYLINE, 60}, {TG_POLYLINE, 62},
                                 {TG_POINT, 61.25}, {TG_TEXT, 0},      {TG_POLYLINE, 0}};
    const std::vector<TG_ENTITY*> entities = EntitiesOf(read);
    // The sizes have to agree before the loop, which uses one index for both arrays.
    ASSERT_EQ(entities.size(), std::size(expected));
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const TG_ENTITY* e = entities[i];
        EXPECT_EQ(e->type, expected[i].type) << i;
        EXPECT_STREQ(e->layer, "Contr DXF") << i;
        EXPECT_STREQ(e->ltype, "BYLAYER") << i;
        EXPECT_EQ(e->color, 256) << i;
        if (e->type == TG_POLYLINE) {
            for (const TG_PNT_3D& p : VerticesOf(e)) EXPECT_EQ(p.z, expected[i].z) << i;
        } else if (e->type == TG_POINT) {
            EXPECT_EQ(static_cast<const TG_PNT_ENT*>(e->data)->point.z, expected[i].z);
        }
    }
    TG_PURGE_DATA_AREA(read);
}

// A drawing written by another program (Debian's python3-ezdxf, R12 with header, tables and blocks):
// 3D and 2D polylines on contour layers, a polygon mesh, a LINE, a CIRCLE, a POINT and a TEXT.
TEST_F(ContourDxfTest, ImportOfAFullDrawingWrittenElsewhere) {
    TG_DATA_AREA* read = Import(std::string(CALCSND_TEST_DATA) + "/ezdxf_contours.dxf");
    const std::vector<TG_ENTITY*> entities = EntitiesOf(read);
    // Three contour lines, the point and the text remain; the polygon mesh, the LINE and the
    // CIRCLE must be gone.
    ASSERT_EQ(entities.size(), 5u);
    // Pairs of vertex count and height, in the order in which the polylines are kept.
    const std::vector<std::pair<std::size_t, double>> lines{{3, 55}, {2, 62}, {2, 60}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(entities[i]->type, TG_POLYLINE) << i;
        const std::vector<TG_PNT_3D> vertices = VerticesOf(entities[i]);
        EXPECT_EQ(vertices.size(), lines[i].first) << i;
        for (const TG_PNT_3D& p : vertices) EXPECT_EQ(p.z, lines[i].second) << i;
    }
    EXPECT_EQ(entities[3]->type, TG_POINT);
    EXPECT_EQ(static_cast<const TG_PNT_ENT*>(entities[3]->data)->point.z, 58.5);
    EXPECT_EQ(entities[4]->type, TG_TEXT);
    for (const TG_ENTITY* e : entities) {
        EXPECT_STREQ(e->layer, "Contr DXF");
        EXPECT_STREQ(e->ltype, "BYLAYER");
        EXPECT_EQ(e->color, 256);
    }
    TG_PURGE_DATA_AREA(read);
}

// The prefix alone decides whether a layer matches, and case counts. The number is then read as
// far as it goes: blanks and a sign are accepted, "-7dB" stops at the d and gives -7, and "x1" has
// no leading digits and gives 0 while still matching.
TEST(ContourLayerLevelTest, ReadsTheWholeNumberAfterThePrefix) {
    const std::tuple<const char*, bool, long> cases[] = {
        {"Contour_55", true, 55}, {"Contour_62.5", true, 62}, {"Contour_", true, 0},
        {"Contour_  -7dB", true, -7}, {"Contour_+3", true, 3}, {"Contour_x1", true, 0},
        {"contour_55", false, 0}, {"Contr DXF", false, 0}, {nullptr, false, 0},
    };
    for (const auto& [layer, matches, level] : cases) {
        // Starting from -1 shows that the function sets the level itself, also when it returns
        // false: the expected 0 could not be left over from before the call.
        long read = -1;
        EXPECT_EQ(ContourLayerLevel(layer, read), matches) << (layer ? layer : "null");
        EXPECT_EQ(read, level) << (layer ? layer : "null");
    }
}

TEST_F(ContourDxfTest, WrittenSetHoldsExactlyTheLayersEntities) {
    const std::string path = PathOf("set.slc");
    // A created drawing with no entities still gives the opening and closing lines of the section.
    // The zeroed area in DrawingWithoutEntityListGivesAnEmptyFile gives a file of no bytes
    // instead.
    ASSERT_TRUE(WriteContourSetDXF(drawing, "Contr DXF", path.c_str()));
    EXPECT_EQ(ReadLines(path), (Lines{"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"}));

    // 2345678.25 needs nine significant digits, more than the six a C++ stream prints by default,
    // so a loss of precision would show. 2345700.0 and 130.0 check that a whole number is written
    // without a decimal point.
    Add(Polyline("Contr DXF", {{2345678.25, 123.5, 62.5}, {2345700.0, 130.0, 62.5}}));
    Add(Point("contr dxf", 1, 2, 3));          // differs in case: not written
    Add(Point("Contr DXF", 10, 20, 60));
    Add(Text("Contr DXF", 5, 6, "60 dB"));
    Add(Polyline("Contr DXF", {}, false));       // no vertices: header and SEQEND
    TG_LINE_ENT* line = TG_CREATE_LINE_ENT();
    Add(Entity(TG_LINE, "Contr DXF", line));     // other types are skipped
    ASSERT_TRUE(WriteContourSetDXF(drawing, "Contr DXF", path.c_str()));
    // Entities appear in drawing order, and the file holds neither a header section nor tables.
    // The polyline has no group 70, and the one without a vertex list still gets its header and
    // SEQEND.
    const Lines expected{
        "  0", "SECTION", "  2", "ENTITIES",
        "  0", "POLYLINE", "  8", "Contr DXF", " 66", "1",
        "  0", "VERTEX", "  8", "Contr DXF", " 10", "2345678.25", " 20", "123.5", " 30", "62.5",
        "  0", "VERTEX", "  8", "Contr DXF", " 10", "2345700", " 20", "130", " 30", "62.5",
        "  0", "SEQEND",
        "  0", "POINT", "  8", "Contr DXF", " 10", "10", " 20", "20", " 30", "60",
        "  0", "TEXT", "  8", "Contr DXF", " 10", "5", " 20", "6", " 40", "2.5", "  1", "60 dB", " 72", "1",
        " 11", "6.5", " 21", "8.5",
        "  0", "POLYLINE", "  8", "Contr DXF", " 66", "1", "  0", "SEQEND",
        "  0", "ENDSEC", "  0", "EOF"};
    EXPECT_EQ(ReadLines(path), expected);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits. What is left must give read and write to the owner and
    // nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Read back: the same entities, coordinates within 0.001.
    TG_DATA_AREA* read = Import(path);
    const std::vector<TG_ENTITY*> entities = EntitiesOf(read);
    // Four entities were written, and the one without vertices is lost on reading, so a set does
    // not come back with the same count in that case.
    ASSERT_EQ(entities.size(), 3u) << "the polyline without vertices is dropped";
    const std::vector<TG_PNT_3D> vertices = VerticesOf(entities[0]);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_NEAR(vertices[0].x, 2345678.25, 0.001);
    EXPECT_NEAR(vertices[0].y, 123.5, 0.001);
    // The half decibel survives here because the set is written on layer "Contr DXF", which has no
    // level in its name. On a layer named Contour_62.5 the importer would put the vertices at 62.
    EXPECT_EQ(vertices[0].z, 62.5);
    EXPECT_EQ(entities[1]->type, TG_POINT);
    EXPECT_EQ(entities[2]->type, TG_TEXT);
    EXPECT_STREQ(static_cast<const TG_TEXT_ENT*>(entities[2]->data)->text, "60 dB");
    TG_PURGE_DATA_AREA(read);
}

TEST_F(ContourDxfTest, DrawingWithoutEntityListGivesAnEmptyFile) {
    // The braces zero the whole structure, so its entity list is null. This counts as success: the
    // file is created, but even the section lines are left out.
    TG_DATA_AREA bare{};
    const std::string path = PathOf("empty.slc");
    ASSERT_TRUE(WriteContourSetDXF(&bare, "Contr DXF", path.c_str()));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(ContourDxfTest, AFailedWriteIsReportedAndLeavesNoFile) {
    Add(Point("Contr DXF", 10, 20, 60));
    // Expect queues the message that must come, the answer to give and, where stated, the title.
    // Pending counts those not yet shown, so 0 at the end means that the report was really made.
    FScriptedMessageBox box;
    box.Expect("Unable to write the contour set file.", kAnswerOk, "Contour Save Error");
    FScopedMessageBox scoped(box);
    // The directory "missing" is not created, so no file can be opened there.
    const std::string path = PathOf("missing/set.slc");
    EXPECT_FALSE(WriteContourSetDXF(drawing, "Contr DXF", path.c_str()));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(box.Pending(), 0u);

    // An existing set stays whole when the new one cannot be put in its place.
    const std::string kept = PathOf("kept.slc");
    std::ofstream(kept) << "old";
    // A directory already bears the name of the target, so no file can be put in its place. The
    // call has to report this, return false and leave the directory standing.
    fs::create_directory(PathOf("kept.slc.dir"));
    box.Expect("Unable to write the contour set file.", kAnswerOk);
    EXPECT_FALSE(WriteContourSetDXF(drawing, "Contr DXF", PathOf("kept.slc.dir").c_str()));
    EXPECT_TRUE(fs::is_directory(PathOf("kept.slc.dir")));
    EXPECT_EQ(ReadLines(kept), Lines{"old"});
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_TRUE(box.Failures().empty());
}

TEST_F(ContourDxfTest, ImporterThatCannotOpenItsFileReports) {
    FScriptedMessageBox box;
    box.Expect("Error Opening DXF File for Import.", kAnswerOk, "DXF Import Error");
    FScopedMessageBox scoped(box);
    // No file of this name exists in the fresh directory. The importer is then not ready, and
    // ProcessDXF returns 0, where a completed read returns 1.
    FDXFContourImport importer(nullptr, PathOf("none.dxf").c_str(), nullptr);
    EXPECT_FALSE(importer.IsReady());
    EXPECT_EQ(ProcessDXF(importer, nullptr, false), 0);
    EXPECT_EQ(box.Pending(), 0u);
}

TEST_F(ContourDxfTest, CancelledImportAddsNothing) {
    Lines groups;
    // Twelve complete points give the reader something to be stopped in. Without the cancel,
    // points like these would be kept, as the first import test shows.
    for (int i = 0; i < 12; ++i) {
        const Lines point{"  0", "POINT", "  8", "Grid", " 10", std::to_string(i), " 20", "0", " 30", "50"};
        groups.insert(groups.end(), point.begin(), point.end());
    }
    const std::string path = DxfFile("many.dxf", groups);
    // The scripted ui is installed before the gauge is created. Locals are destroyed in reverse
    // order, so the gauge goes first, and both scopes end before the ui and the box they refer to.
    FScriptedGaugeUi ui;
    ui.PressAtPump(1, kGaugeCancelled);
    FScopedGaugeUi scopedUi(ui);
    FScriptedMessageBox box;
    box.Expect("You Have Aborted the DXF Import.", kAnswerOk, "DXF Import Error");
    FScopedMessageBox scoped(box);
    FGaugeDialog gauge(nullptr, 0, 100, "Loading Contour");
    gauge.Create();
    FDXFContourImport importer(nullptr, path.c_str(), nullptr);
    EXPECT_EQ(ProcessDXF(importer, &gauge, false), 0);
    // The move is made even after the cancel, and into the fixture's own drawing, to show that
    // points read before the cancel cannot reach a drawing.
    MoveImportedEntities(importer, drawing);
    EXPECT_TRUE(EntitiesOf(drawing).empty());
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_EQ(ui.Records().front()->lines1.front(), "Reading DXF File...");
}

TEST_F(ContourDxfTest, TrimmingCutsWhatLiesOutsideTheZone) {
    const PlanPoint square[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    // The zone is given the polygon's address, so the polygon is declared first and outlives it.
    const PolyWrapLL polygon(square, 4);
    const FPolyWrapZone zone({&polygon});
    Lines groups;
    auto append = [&](const Lines& more) { groups.insert(groups.end(), more.begin(), more.end()); };
    // Enters from outside: the first outside segment goes (first vertex dropped).
    append(PolylineGroups("Contour_50", 0, {{-300, 50}, {-200, 50}, {50, 50}, {60, 50}}));
    // Leaves the zone and comes back: split into two where it runs outside.
    append(PolylineGroups("Contour_55", 0, {{10, 10}, {150, 10}, {150, 90}, {20, 90}}));
    // Wholly outside: nothing is left.
    append(PolylineGroups("Contour_60", 0, {{200, 200}, {300, 200}}));
    // The two texts differ in x and content only, 50 inside the square and 150 outside, so the
    // position alone decides which one stays.
    append({"  0", "TEXT", "  8", "L", " 10", "50", " 20", "50", " 40", "1", "  1", "in"});
    append({"  0", "TEXT", "  8", "L", " 10", "150", " 20", "50", " 40", "1", "  1", "out"});
    TG_DATA_AREA* read = Import(DxfFile("trim.dxf", groups), &zone);
    const std::vector<TG_ENTITY*> entities = EntitiesOf(read);
    // One line from the first polyline, two from the second, none from the third, and one text.
    ASSERT_EQ(entities.size(), 4u);
    auto xs = [](const TG_ENTITY* e) {
        std::vector<double> out;
        for (const TG_PNT_3D& p : VerticesOf(e)) out.push_back(p.x);
        return out;
    };
    EXPECT_EQ(xs(entities[0]), (std::vector<double>{-200, 50, 60}));
    EXPECT_EQ(xs(entities[1]), (std::vector<double>{10, 150}));
    EXPECT_EQ(xs(entities[2]), (std::vector<double>{150, 20}));
    for (int i : {0, 1, 2}) {
        // Bit 8 marks a 3D polyline in DXF. The groups were written with flags 0, so the bit must
        // have been set during the import, also on both halves of a split line.
        EXPECT_NE(static_cast<const TG_POLYLINE_ENT*>(entities[i]->data)->flags & 8, 0) << i;
        EXPECT_STREQ(entities[i]->layer, "Contr DXF") << i;
    }
    // The second half of the split line must carry the level of its source layer, Contour_55, just
    // as the first does.
    EXPECT_EQ(VerticesOf(entities[2])[0].z, 55.0);
    EXPECT_EQ(entities[3]->type, TG_TEXT);
    EXPECT_STREQ(static_cast<const TG_TEXT_ENT*>(entities[3]->data)->text, "in");
    TG_PURGE_DATA_AREA(read);
}

TEST_F(ContourDxfTest, RemoveLayerEntitiesTakesExactlyThatLayer) {
    // The result tells whether something was removed, so a drawing with nothing on the layer gives
    // false. The last line repeats this after the layer has been cleared.
    EXPECT_FALSE(RemoveLayerEntities(drawing, "Contr DXF"));
    Add(Point("Contr DXF", 1, 1, 1));
    Add(Point("Roads", 2, 2, 2));
    Add(Point("contr dxf", 3, 3, 3));
    // A polyline is included because its vertices are entities on the same layer, held in a list
    // of their own and not in the drawing's.
    Add(Polyline("Contr DXF", {{0, 0, 5}, {1, 1, 5}}));
    EXPECT_TRUE(RemoveLayerEntities(drawing, "Contr DXF"));
    const std::vector<TG_ENTITY*> left = EntitiesOf(drawing);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_STREQ(left[0]->layer, "Roads");
    EXPECT_STREQ(left[1]->layer, "contr dxf");
    EXPECT_FALSE(RemoveLayerEntities(drawing, "Contr DXF"));
}

// Save and Load Contour Set on a test plan view whose run lies in the temporary directory.
class ContourSetCommandTest : public ContourDxfTest {
protected:
    void SetUp() override {
        // The base has to run first: it makes the directory that the document is given as its run
        // directory.
        ContourDxfTest::SetUp();
        document = std::make_unique<FTestRunDocument>(nullptr, dir.string());
        view = std::make_unique<FTestPlanView>(document.get());
        // One point on the contour layer and one on another, so the tests can see that saving and
        // loading touch the contour layer alone.
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(view->DocumentDrawing(), TG_ADD, 0, Point("Contr DXF", 10, 20, 60)), 0);
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(view->DocumentDrawing(), TG_ADD, 0, Point("Roads", 1, 2, 3)), 0);
    }
    void TearDown() override {
        // The view holds a plain pointer to the document, so it goes first, and before the run
        // directory is deleted. The document itself lives until the fixture is destroyed.
        view.reset();
        ContourDxfTest::TearDown();
    }
    std::unique_ptr<FTestRunDocument> document;
    std::unique_ptr<FTestPlanView> view;
    FScriptedMessageBox box;
    FScriptedFileDialogUi files;
};

TEST_F(ContourSetCommandTest, SaveAsksForAPathOfTheKindsExtensionAndClearsTheFlagOnlyWhenWritten) {
    FScopedMessageBox scopedBox(box);
    // The earlier ui is kept here and put back by the last line, since this setting outlives the
    // test.
    FFileDialogUi* previous = SetFileDialogUi(&files);
    // chosen holds the paths the file dialog returns in turn, where an empty one means cancelled,
    // and messages holds the boxes that must appear. In the third case set.slc is refused because
    // kind 1 needs nrc; the dialog comes again, and set.nrc is written.
    struct Case {
        const char* what;
        bool contours;
        int kind;
        std::vector<std::string> chosen;
        std::vector<const char*> messages;
        bool saved;
        bool flagAfter;
    };
    const std::string good = PathOf("set.nrc");
    const Case cases[] = {
        {"no contours", false, 1, {}, {"No contour to save"}, false, false},
        {"no kind", true, -1, {}, {"No contour to save"}, false, true},
        {"other extension, then the right one", true, 1, {PathOf("set.slc"), good},
         {"Cannot change extension"}, true, false},
        {"cancelled", true, 1, {""}, {}, false, true},
        {"unwritable", true, 1, {PathOf("missing/set.nrc")}, {"Unable to write the contour set file."}, false, true},
    };
    for (const Case& c : cases) {
        // Some cases end with the flag still set, so it is cleared before the next one. The kind
        // is then set even without contours, so in the first case the missing contours alone must
        // cause the message.
        view->tracker.ClearContours();
        if (c.contours) view->tracker.SetContours(c.kind);
        view->tracker.SetKind(c.kind);
        for (const std::string& path : c.chosen) files.Choose(path);
        for (const char* message : c.messages) box.Expect(message, kAnswerOk);
        EXPECT_EQ(SaveContourSet(*view), c.saved) << c.what;
        // The flag marks contours not yet saved. After a cancel or a failed write it must stay, or
        // the user would lose the warning that LoadContourSet gives.
        EXPECT_EQ(view->tracker.HasContours(), c.flagAfter) << c.what;
        EXPECT_EQ(box.Pending(), 0u) << c.what;
    }
    EXPECT_TRUE(box.Failures().empty());
    ASSERT_FALSE(files.Requests().empty());
    EXPECT_EQ(files.Requests().front().title, "Save Contour Set");
    EXPECT_EQ(files.Requests().front().defaultExtension, "nrc");
    EXPECT_EQ(files.Requests().front().filter, "Noise Reduction (*.nrc)|*.nrc|");
    EXPECT_EQ(files.Requests().front().directory, dir.string());
    // Four opening lines, ten for the single point (five groups of two lines) and four closing
    // lines. The point on Roads must not be in the file.
    EXPECT_EQ(ReadLines(good).size(), 4u + 10 + 4);
    SetFileDialogUi(previous);
}

TEST_F(ContourSetCommandTest, LoadReplacesTheContourLayerAfterTheQuestion) {
    FScopedMessageBox scopedBox(box);
    FFileDialogUi* previous = SetFileDialogUi(&files);
    const std::string path = DxfFile("saved.slc", PolylineGroups("Contour_70", 0, {{0, 0}, {5, 5}}));

    // Unsaved contours and No: nothing happens.
    view->tracker.SetContours(0);
    box.Expect("An unsaved contour is present.", kAnswerNo);
    EXPECT_FALSE(LoadContourSet(*view));
    // Answering No has to return before a file is asked for, with both points still in the
    // drawing.
    EXPECT_TRUE(files.Requests().empty());
    EXPECT_EQ(EntitiesOf(view->DocumentDrawing()).size(), 2u);

    box.Expect("An unsaved contour is present.", kAnswerYes);
    files.Choose(path);
    EXPECT_TRUE(LoadContourSet(*view));
    EXPECT_FALSE(view->tracker.HasContours());
    // The unsaved flag is cleared, while the kind remains 0, the one whose files end in slc.
    EXPECT_EQ(view->tracker.GetKind(), 0);
    const std::vector<TG_ENTITY*> entities = EntitiesOf(view->DocumentDrawing());
    // The count is 2 as before, since one contour point went out and one polyline came in. The
    // checks that follow are therefore needed to prove the exchange.
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_STREQ(entities[0]->layer, "Roads");
    EXPECT_EQ(entities[1]->type, TG_POLYLINE);
    EXPECT_EQ(VerticesOf(entities[1])[0].z, 70.0);
    // Both counters cover the two calls together, so a value of 1 also shows that the refused load
    // caused neither a redraw nor new layer tables.
    EXPECT_EQ(view->invalidated, 1);
    EXPECT_EQ(view->layerTablesBuilt, 1);
    EXPECT_EQ(files.Requests().back().title, "Load Contour");
    EXPECT_EQ(files.Requests().back().defaultExtension, "slc");
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_TRUE(box.Failures().empty());
    SetFileDialogUi(previous);
}

}  // namespace
