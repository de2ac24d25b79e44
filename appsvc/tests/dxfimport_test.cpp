// The DXF import framework on hand-made drawings: the layer index and layer test, the widening of
// the extents by the header, the units question, the refusals (a list at its limit, a file without
// sections), damaged files, the passes and Cancel, the unit and curve functions, and the moves and
// removals of blocks.
#include <appsvc/dxfimport.h>

#include <appsvc/messagebox.h>
#include <appsvc/testsupport.h>

#include <tg/tg_list.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dxfgroups.h"

namespace {

namespace fs = std::filesystem;
using namespace dxfgroups;

// An importer that keeps every entity of an accepted layer, with the base's reading and layer test.
class KeepAll : public FDXFInput {
public:
    using FDXFInput::FDXFInput;
    // Counts and does nothing else: the entity stays in the importer's area, where the tests look
    // at it after the run.
    void KeepEntity(TG_ENTITY* entity) override { ++kept; }
    // Counts the calls, so a test can tell that a cancelled import had its objects purged exactly
    // once.
    int PurgeRunObjects(FGaugeDialog* gauge) override {
        ++purges;
        return 0;
    }
    int kept = 0;
    int purges = 0;
};

// The units question of a test: answers with a fixed index and counts the questions.
class FixedUnits : public FDXFUnitsUi {
public:
    explicit FixedUnits(int32_t index) : index(index) {}
    // Returning true means that the question was answered and the index is to be used.
    bool AskUnits(FWindow*, int32_t* out) override {
        ++asked;
        *out = index;
        return true;
    }
    int32_t index;
    int asked = 0;
};

// Copies the layer names in list order into strings of their own, so the result does not depend on
// the area afterwards. An area without an entity list gives an empty vector.
std::vector<std::string> LayersOf(const TG_DATA_AREA* area) {
    std::vector<std::string> names;
    for (const LL_ITEM* item = area->entities != nullptr ? area->entities->head : nullptr; item != nullptr;
         item = item->next)
        names.push_back(static_cast<const TG_ENTITY*>(item->data)->layer);
    return names;
}

class DXFImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dxfimport_test_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's
        // writable buffer. The directory name is read from the same string afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Two separate checks: a scripted answer that was not used up, meaning an expected message
        // did not appear, and a failure the box noted by itself. The box is built without a
        // failure sink here, so nothing else reports them.
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_TRUE(box.Failures().empty());
        fs::remove_all(dir);
    }
    // The default name is the same for each call, so a second drawing in one test overwrites the
    // first unless it is given a name.
    std::string Write(const Drawing& drawing, const std::string& name = "d.dxf", int cutAfter = -1) {
        const std::string path = (dir / name).string();
        drawing.Write(path, cutAfter);
        return path;
    }

    fs::path dir;
    FScriptedMessageBox box;
    // Must stand after the box it refers to: members are built in this order and destroyed in
    // reverse, so the box outlives its installation.
    FScopedMessageBox scoped{box};
};

// The table read has 3 + 297 = 300 entries. With the drawing's own "0" in front, the walk sees
// "0", A, B and the second "0", which leaves 256 - 4 = 252 entries, L0 to L251. Both "0" entries
// share slot 0, so L0 lands in slot 3 and L251 in slot 254.
TEST_F(DXFImportTest, LayerZeroTakesEntryZeroAndOnlyThe256FirstAreIndexed) {
    std::vector<Layer> layers{{"A"}, {"B"}, {"0"}};
    for (int i = 0; i < 297; ++i) layers.push_back({"L" + std::to_string(i)});
    Groups entities;
    // L251 and L252 lie on the two sides of the cut, and L296 is the last layer of the table.
    for (const char* layer : {"A", "0", "L251", "L252", "L296"}) entities.Append(Point({1, 2, 3}, layer));
    // The path is a temporary string that dies at the end of this statement, so the pointer is
    // valid only while the constructor runs.
    KeepAll importer(nullptr, Write(Drawing().Layers(layers).Entities(entities)).c_str(), nullptr);
    // ProcessDXF returns 1 for a completed import and 0 for one that was refused or cancelled.
    ASSERT_EQ(ProcessDXF(importer, nullptr, false), 1);
    const TG_SCRN_GLB* globals = importer.ScreenGlobals();
    // The drawing's own layer "0" stands first in its table, before the 300 read.
    EXPECT_EQ(globals->layer_count, 301);
    ASSERT_NE(globals->layers[0], nullptr);
    EXPECT_STREQ(globals->layers[0]->name, "0");
    EXPECT_STREQ(globals->layers[1]->name, "A");
    EXPECT_STREQ(globals->layers[2]->name, "B");
    // The walk stops after 256 table entries, two of them "0": L251 is the last one indexed.
    ASSERT_NE(globals->layers[254], nullptr);
    EXPECT_STREQ(globals->layers[254]->name, "L251");
    // Slot 255 stays empty although 256 entries were walked, because two of them went to the same
    // slot.
    EXPECT_EQ(globals->layers[255], nullptr);
    EXPECT_EQ(LayersOf(importer.Area()), (std::vector<std::string>{"A", "0", "L251"}));
}

// Bit 64 alone does not shut a layer out, while bits 1 and 4 do, and so does a negative colour. A
// layer that the table does not list is refused as well, which leaves two of the six lines.
TEST_F(DXFImportTest, TheLayerTestRefusesFlagsButReferencedAndLayersSwitchedOff) {
    const std::vector<Layer> layers{{"0"}, {"Referenced", 64}, {"Frozen", 1}, {"Locked", 4}, {"Off", 0, -7}};
    Groups entities;
    for (const char* layer : {"Referenced", "Frozen", "Locked", "Off", "Unlisted", "0"})
        entities.Append(Line({0, 0, 0}, {1, 1, 0}, layer));
    KeepAll importer(nullptr, Write(Drawing().Layers(layers).Entities(entities)).c_str(), nullptr);
    ASSERT_EQ(ProcessDXF(importer, nullptr, false), 1);
    EXPECT_EQ(LayersOf(importer.Area()), (std::vector<std::string>{"Referenced", "0"}));
    // The referenced layer is the second of the table and has slot 1, since "0" takes slot 0.
    EXPECT_EQ(importer.ScreenGlobals()->layers[1]->flags, 0) << "bit 64 is cleared on the layers placed";
    EXPECT_EQ(importer.kept, 2);
}

TEST_F(DXFImportTest, TheHeaderExtentsWidenOnlyBeyondTheTolerance) {
    struct Case {
        const char* name;
        XYZ extmin, extmax;
        // The lower corner's x, y and z come first, then those of the upper corner.
        double expected[6];
    };
    // The entities span (0, 0) .. (100, 50) in plan; the tolerance of 100 is 1.00001e-5. The
    // reader's extents carry no height: z always takes the header's values.
    const Case cases[] = {
        {"within", {-5e-8, 0, 0}, {100.000005, 50, 10}, {0, 0, 0, 100, 50, 10}},
        {"beyond on every axis", {-1, -2, -3}, {200, 60, 11}, {-1, -2, -3, 200, 60, 11}},
        {"inside the entities", {10, 10, 1}, {20, 20, 2}, {0, 0, 1, 100, 50, 2}},
    };
    // In the first case the header's 100.000005 exceeds the entities' 100 by 5e-6, less than the
    // tolerance of 1.00001e-5, so the extent stays at 100. In the last case the header cannot
    // shrink x and y, yet z becomes 1 to 2 although the line climbs from 0 to 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawing drawing = Drawing()
                                    .Header("$EXTMIN", c.extmin)
                                    .Header("$EXTMAX", c.extmax)
                                    .Layers({{"0"}})
                                    .Entities(Line({0, 0, 0}, {100, 50, 10}));
        KeepAll importer(nullptr, Write(drawing).c_str(), nullptr);
        ASSERT_EQ(ProcessDXF(importer, nullptr, false), 1);
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(importer.ScreenGlobals()->extents[i], c.expected[i]) << i;
    }
}

TEST_F(DXFImportTest, TheUnitsQuestionIsAskedOnlyWhenWanted) {
    FixedUnits metres(kDXFMeters);
    // The former question is kept and put back below, because the replacement is a local object
    // that must not stay installed after the test.
    FDXFUnitsUi* previous = SetDXFUnitsUi(&metres);
    const std::string path = Write(Drawing().Layers({{"0"}}).Entities(Point({1, 1, 1})));
    {
        KeepAll importer(nullptr, path.c_str(), nullptr);
        ASSERT_EQ(ProcessDXF(importer, nullptr, true), 1);
        EXPECT_EQ(importer.UnitsIndex(), kDXFMeters);
    }
    {
        KeepAll importer(nullptr, path.c_str(), nullptr);
        // Inches are set beforehand to show that a run without the question does not keep an
        // earlier choice: the index goes back to feet.
        importer.SetUnitsIndex(kDXFInches);
        ASSERT_EQ(ProcessDXF(importer, nullptr, false), 1);
        EXPECT_EQ(importer.UnitsIndex(), kDXFFeet);
    }
    // Two imports ran, but only the one that passed true asked.
    EXPECT_EQ(metres.asked, 1);
    SetDXFUnitsUi(previous);
    // The console form answers feet.
    int32_t index = kDXFKilometers;
    EXPECT_TRUE(CurrentDXFUnitsUi().AskUnits(nullptr, &index));
    EXPECT_EQ(index, kDXFFeet);
}

TEST_F(DXFImportTest, AFileThatFillsAListIsRefusedWholeWithTheLimitNamed) {
    Groups entities;
    // The loop includes the limit itself and so makes one point more than a list may hold.
    for (int i = 0; i <= kDXFListLimit; ++i) entities.Append(Point({double(i), 0, 0}));
    const std::string path = Write(Drawing().Entities(entities), "huge.dxf");
    box.Expect("huge.dxf fills a list to its limit of 32767 items", kAnswerOk, "DXF Import Error");
    KeepAll importer(nullptr, path.c_str(), nullptr);
    EXPECT_EQ(ProcessDXF(importer, nullptr, false), 0);
    // The refusal comes before the first entity is handed over, so there is nothing to take back.
    // The area's own list is emptied too.
    EXPECT_EQ(importer.kept, 0);
    EXPECT_EQ(importer.Area()->entities->count, 0);
}

TEST_F(DXFImportTest, DamagedFiles) {
    const Drawing drawing = Drawing().Layers({{"0"}}).Entities(
        Groups().Append(Line({0, 0, 0}, {1, 0, 0})).Append(Line({0, 0, 0}, {2, 0, 0})).Append(Line({0, 0, 0}, {3, 0, 0})));
    {
        SCOPED_TRACE("a binary file: refused with its name");
        const std::string path = (dir / "binary.dxf").string();
        std::ofstream out(path, std::ios::binary);
        const unsigned char bytes[] = {0x00, 0xff, 0x1a, 0x00, 0x10, 0x80, 0x0d, 0x0a, 0xfe, 0x00, 0x01, 0x02};
        for (int i = 0; i < 200; ++i) out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        // The stream is still in scope when the importer opens the file. Without closing it, part
        // of the bytes could still be in its buffer.
        out.close();
        box.Expect("binary.dxf holds no DXF section", kAnswerOk, "DXF Import Error");
        KeepAll importer(nullptr, path.c_str(), nullptr);
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 0);
        EXPECT_EQ(importer.kept, 0);
    }
    {
        SCOPED_TRACE("a missing file: the message names it");
        // The answer is scripted before the importer exists, so it is ready whether the message
        // comes from the constructor or from the run.
        box.Expect("Error Opening DXF File for Import.\n" + (dir / "gone.dxf").string(), kAnswerOk, "DXF Import Error");
        KeepAll importer(nullptr, (dir / "gone.dxf").c_str(), nullptr);
        EXPECT_FALSE(importer.IsReady());
        // Running an importer that is not ready is allowed and gives 0, with no second message.
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 0);
    }
    {
        SCOPED_TRACE("an empty file: refused likewise");
        const std::string path = (dir / "empty.dxf").string();
        std::ofstream(path).close();
        box.Expect("empty.dxf holds no DXF section", kAnswerOk, "DXF Import Error");
        KeepAll importer(nullptr, path.c_str(), nullptr);
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 0);
    }
    {
        SCOPED_TRACE("cut in the second entity: the first one is imported");
        const std::vector<std::string> lines = drawing.Lines();
        // Finds the index of the second "LINE". Keeping cut + 4 lines means that this line, the
        // codes 8 and 10 and the layer name between them are the last things in the file, so it
        // ends at a group code without its value.
        int cut = 0;
        for (int seen = 0; cut < static_cast<int>(lines.size()); ++cut)
            if (lines[cut] == "LINE" && ++seen == 2) break;
        KeepAll importer(nullptr, Write(drawing, "cut.dxf", cut + 4).c_str(), nullptr);
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 1);
        // Both counts are accepted: the whole first line must arrive, while the broken second one
        // may be kept or dropped.
        EXPECT_GE(importer.kept, 1);
        EXPECT_LE(importer.kept, 2);
    }
    {
        SCOPED_TRACE("an ENTITIES section alone: imported");
        const std::string path = (dir / "entities.dxf").string();
        std::ofstream(path) << "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n1\n20\n2\n30\n3\n0\nENDSEC\n0\nEOF\n";
        KeepAll importer(nullptr, path.c_str(), nullptr);
        // There is no layer table in this file; the point passes because the drawing has a layer
        // "0" of its own.
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 1);
        EXPECT_EQ(importer.kept, 1);
    }
    {
        SCOPED_TRACE("an empty ENTITIES section: nothing to do, complete");
        // No entities are given, but the drawing still writes the empty section. That sets this
        // case apart from the empty file above, which is refused.
        KeepAll importer(nullptr, Write(Drawing().Layers({{"0"}}), "none.dxf").c_str(), nullptr);
        EXPECT_EQ(ProcessDXF(importer, nullptr, false), 1);
        EXPECT_EQ(importer.kept, 0);
    }
}

TEST_F(DXFImportTest, CancelInEitherPassPurgesTheImportAndWhatWasRead) {
    Groups entities;
    for (int i = 0; i < 12; ++i) entities.Append(Point({double(i), 0, 0}));
    Groups blockEntities;
    for (int i = 0; i < 3; ++i) blockEntities.Append(Line({0, 0, 0}, {double(i), 1, 0}));
    Drawing drawing = Drawing().Layers({{"0"}}).Entities(entities);
    // Twelve blocks of three lines each, so both passes are long enough to be stopped in the
    // middle.
    for (int i = 0; i < 12; ++i) drawing.Block(("B" + std::to_string(i)).c_str(), "0", blockEntities);
    const std::string path = Write(drawing);
    struct Case {
        const char* name;
        int pressAtValue;
        int keptBefore;
    };
    // Progress counts entities first (12), then blocks: 10 falls in the entity pass, 15 in the block
    // pass (the gauge pumps at every fifth count).
    for (const Case& c : {Case{"entity pass", 10, 10}, Case{"block pass", 15, 12 + 3 * 3}}) {
        SCOPED_TRACE(c.name);
        // A new scripted interface for each case starts with no records and with its own button
        // press, so the record indexes below hold for both.
        FScriptedGaugeUi ui;
        ui.PressAtValue(c.pressAtValue);
        FScopedGaugeUi scopedUi(ui);
        box.Expect("You Have Aborted the DXF Import.", kAnswerOk, "DXF Import Error");
        FGaugeDialog gauge(nullptr, 0, 100, "Importing DXF");
        gauge.Create();
        KeepAll importer(nullptr, path.c_str(), nullptr);
        EXPECT_EQ(ProcessDXF(importer, &gauge, false), 0);
        // Stopping at 10 leaves ten points handed over. Stopping at 15 means all 12 points and
        // then 3 blocks of 3 lines, 12 + 9 = 21.
        EXPECT_EQ(importer.kept, c.keptBefore);
        EXPECT_EQ(importer.purges, 1);
        // Both lists are empty at the end, whichever pass was interrupted, so the entities and
        // blocks that were read but not yet handed over are gone too.
        EXPECT_EQ(importer.Area()->entities->count, 0);
        EXPECT_EQ(importer.Area()->blocks->count, 0);
        // The second record belongs to a gauge that the import opens by itself for the purge; the
        // test made only the first.
        ASSERT_EQ(ui.Records().size(), 2u);
        EXPECT_EQ(ui.Records()[0]->lines1, (std::vector<std::string>{"Reading DXF File...", "Compressing Layers..."}));
        EXPECT_EQ(ui.Records()[1]->caption, "Purging DXF");
        EXPECT_EQ(ui.Records()[1]->lines1, (std::vector<std::string>{"Dropping Previous DXF Objects..."}));
    }
}

TEST_F(DXFImportTest, BlocksAreKeptByLayerMovedAndRemovedByTheirLayer) {
    Groups inside;
    // One line on an accepted layer and one on a frozen layer, so each block should come out with
    // a single entity.
    inside.Append(Line({0, 0, 0}, {1, 0, 0}, "0")).Append(Line({0, 0, 0}, {1, 0, 0}, "Frozen"));
    Drawing drawing = Drawing().Layers({{"0"}, {"Frozen", 1}}).Entities(Point({0, 0, 0}));
    // Neither block's own layer is in the table, and both blocks are kept all the same: the layer
    // test applies to the entities inside.
    drawing.Block("DOOR", "DXF W", inside).Block("WINDOW", "Other", inside);
    KeepAll importer(nullptr, Write(drawing).c_str(), nullptr);
    ASSERT_EQ(ProcessDXF(importer, nullptr, false), 1);
    TG_DATA_AREA* view = TG_CREATE_DATA_AREA();
    ASSERT_NE(view, nullptr);
    // Counts are compared with this value, so the test does not depend on how many blocks a new
    // area starts with.
    const int before = view->blocks->count;
    // The blocks change hands: the importer's list is empty afterwards, and the view is what
    // purges them at the end.
    MoveImportedBlocks(importer, view);
    EXPECT_EQ(importer.Area()->blocks->count, 0);
    ASSERT_EQ(view->blocks->count, before + 2);
    // Blocks are appended in file order, so WINDOW is the tail and DOOR the item before it.
    const auto* door = static_cast<const TG_BLOCK*>(view->blocks->tail->prev->data);
    EXPECT_STREQ(door->name, "DOOR");
    EXPECT_EQ(door->entities->count, 1) << "the entity on the frozen layer is dropped";
    // The result tells whether something was removed, so the same call gives false the second
    // time. A null area also gives false.
    EXPECT_TRUE(RemoveLayerBlocks(view, "DXF W"));
    EXPECT_FALSE(RemoveLayerBlocks(view, "DXF W"));
    EXPECT_EQ(view->blocks->count, before + 1);
    EXPECT_FALSE(RemoveLayerBlocks(nullptr, "DXF W"));
    TG_PURGE_DATA_AREA(view);
}

TEST(DXFUnits, FactorsToFeetInTheOrderOfTheDialog) {
    const double expected[] = {1.0, 1.0 / 12.0, 3.0, 5280.0, 0.03280839895, 3.280839895, 3280.839895};
    for (int32_t i = 0; i < kDXFUnitCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(DXFUnitFactor(&i), expected[i]);
    }
    // An index outside the seven units counts as feet, factor 1, on either side of the range.
    for (int32_t outside : {-1, 7, 1000}) EXPECT_DOUBLE_EQ(DXFUnitFactor(&outside), 1.0);
    int32_t inches = kDXFInches;
    double x = 12, y = 24, z = 36, r = 6;
    // The values are changed in place: 12 inches become 12 / 12 = 1 foot, and the radius of 6
    // becomes 0.5.
    ScaleDXFCoordinates(&x, &y, &z, &inches);
    ScaleDXFValue(&r, &inches);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 2);
    EXPECT_DOUBLE_EQ(z, 3);
    EXPECT_DOUBLE_EQ(r, 0.5);
}

// Empties the list from the head, which keeps the order of the vertices, and then purges the list
// itself. The caller's pointer is dead afterwards.
std::vector<TG_PNT_3D> Drain(LL_LIST* list) {
    std::vector<TG_PNT_3D> points;
    while (list->head != nullptr) {
        auto* vertex = static_cast<TG_ENTITY*>(LL_DELETE_LIST_ITEM(list, 0, 0));
        EXPECT_EQ(vertex->type, TG_VERTEX);
        // The point is copied out before the entity that holds it is purged.
        points.push_back(static_cast<TG_VERTEX_ENT*>(vertex->data)->point);
        TG_PURGE_ENTITY(vertex);
    }
    LL_PURGE_LIST(list);
    return points;
}

TEST(DXFCurves, EllipsesInStepsOfTenUnitsAlongTheMinorAxis) {
    {
        SCOPED_TRACE("full ellipse, b = 100: 62 segments");
        TG_ELLIPSE_ENT ellipse{{10, 20, 5}, {200, 0, 0}, 0.5, 0.0, 6.283185307179586, 0};
        LL_LIST* list = LL_CREATE_LIST();
        // The minor half axis is 200 * 0.5 = 100. A circle of that radius is 628.3 round, which
        // gives 62 whole steps of ten and 63 vertices, the last one back on the first.
        EXPECT_EQ(EllipseToVertices(&ellipse, list), 63);
        const auto points = Drain(list);
        ASSERT_EQ(points.size(), 63u);
        // The major axis is added to the centre: 10 + 200 = 210 at parameter 0.
        EXPECT_NEAR(points.front().x, 210, 1e-9);
        EXPECT_NEAR(points.front().y, 20, 1e-9);
        EXPECT_NEAR(points.back().x, points.front().x, 1e-9);
        EXPECT_NEAR(points.back().y, points.front().y, 1e-9);
        EXPECT_EQ(points[10].z, 5);
    }
    {
        SCOPED_TRACE("major axis along y: the points turn with it");
        TG_ELLIPSE_ENT ellipse{{0, 0, 0}, {0, 50, 0}, 0.5, 0.0, 3.141592653589793 / 2, 0};
        LL_LIST* list = LL_CREATE_LIST();
        // The comma operator makes sure that the ellipse is drawn into the list before Drain
        // empties and purges it.
        const auto points = (EllipseToVertices(&ellipse, list), Drain(list));
        ASSERT_GE(points.size(), 2u);
        EXPECT_NEAR(points.front().x, 0, 1e-9);
        EXPECT_NEAR(points.front().y, 50, 1e-9);
        // A quarter turn from the tip at (0, 50) ends on the minor axis, 50 * 0.5 = 25 away. As
        // the major axis points along y, that is the negative x direction.
        EXPECT_NEAR(points.back().x, -25, 1e-9);
        EXPECT_NEAR(points.back().y, 0, 1e-9);
    }
    {
        SCOPED_TRACE("ratio 0: no vertices");
        TG_ELLIPSE_ENT ellipse{{0, 0, 0}, {100, 0, 0}, 0.0, 0.0, 6.283185307179586, 0};
        LL_LIST* list = LL_CREATE_LIST();
        // A ratio of 0 leaves no minor axis to divide into steps. The list is left empty but still
        // has to be drained to release it.
        EXPECT_EQ(EllipseToVertices(&ellipse, list), 0);
        EXPECT_TRUE(Drain(list).empty());
    }
}

// A spline record with lists of its own, as the reader makes them.
TG_SPLINE_ENT* MakeSpline(int16_t degree, int16_t flags, const std::vector<double>& knots,
                          const std::vector<TG_POLY_3D>& control) {
    TG_SPLINE_ENT* spline = tg_create_spline();
    spline->degree = degree;
    spline->flags = flags;
    for (double k : knots) {
        // The list is handed a pointer, while the vectors passed in are temporaries of the call,
        // so each knot gets a heap copy of its own. The control points below are treated alike.
        auto* value = static_cast<double*>(std::malloc(sizeof(double)));
        *value = k;
        LL_ADD_LIST_ITEM(spline->knots, 1, value, TG_TYPE_RNUMBER);
    }
    for (const TG_POLY_3D& c : control) {
        auto* point = static_cast<TG_POLY_3D*>(std::malloc(sizeof(TG_POLY_3D)));
        *point = c;
        LL_ADD_LIST_ITEM(spline->control, 1, point, TG_TYPE_POLY_3D);
    }
    return spline;
}

TEST(DXFCurves, SplinesFromTheDrawingsKnotVector) {
    TG_ENTITY* holder = TG_CREATE_ENTITY();
    // A clamped quadratic as a drawing stores it: knots 0 0 0 1 1 1.
    TG_SPLINE_ENT* spline = MakeSpline(2, 0, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 0}, {0, 1, 2, 0}, {0, 2, 0, 0}});
    // The spline hangs on this entity from here on. It is used up to the end of the test, so the
    // holder must be purged last.
    TG_SET_ENTITY(TG_SPLINE, nullptr, "0", nullptr, 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, spline, holder);
    int32_t metres = kDXFMeters;
    LL_LIST* list = LL_CREATE_LIST();
    // The units are metres, but the final argument is false, so the coordinates come out unscaled.
    // The first member of a control point is not a coordinate: {0, 1, 2, 0} stands for x 1, y 2, z
    // 0.
    EXPECT_EQ(SplineToVertices(spline, list, &metres, false), 11);
    auto points = Drain(list);
    ASSERT_EQ(points.size(), 11u);
    EXPECT_NEAR(points.front().x, 0, 1e-12);
    // The sixth of eleven points is the middle of the curve: a quarter of each end point plus half
    // of the middle one, x = 0.5 * 1 + 0.25 * 2 = 1 and y = 0.5 * 2 = 1.
    EXPECT_NEAR(points[5].x, 1, 1e-12);
    EXPECT_NEAR(points[5].y, 1, 1e-12);
    EXPECT_NEAR(points.back().x, 2, 1e-12);
    list = LL_CREATE_LIST();
    SplineToVertices(spline, list, &metres, true);
    points = Drain(list);
    ASSERT_EQ(points.size(), 11u);
    EXPECT_NEAR(points.back().x, 2 * 3.280839895, 1e-9);
    EXPECT_EQ(LL_GET_LIST_COUNT(spline->control), 3) << "the entity keeps its control points";
    spline->flags = 4;
    list = LL_CREATE_LIST();
    EXPECT_EQ(SplineToVertices(spline, list, &metres, false), 0) << "rational";
    Drain(list);
    // The rational bit is cleared first, so the refusal that follows can come only from the
    // degree.
    spline->flags = 0;
    spline->degree = 16;
    list = LL_CREATE_LIST();
    EXPECT_EQ(SplineToVertices(spline, list, &metres, false), 0) << "bad degree";
    Drain(list);
    TG_PURGE_ENTITY(holder);
}

// A polyline is refused for the mesh bits 16 and 64 in its own flags, or as soon as one vertex
// carries 64 or 128. The curve-fit bits 8 and 16 on a vertex do no harm, so 16 means different
// things in the two places.
TEST(DXFCurves, SimplePolylines) {
    struct Case {
        const char* name;
        int16_t flags;
        bool withList;
        std::vector<int16_t> vertexFlags;
        bool simple;
    };
    const Case cases[] = {
        {"plain", 0, true, {0, 0}, true},
        {"closed, curve-fit", 1 | 2, true, {0, 16, 8}, true},
        {"empty vertex list", 0, true, {}, true},
        {"no vertex list", 0, false, {}, false},
        {"polygon mesh", 16, true, {64, 64}, false},
        {"polyface mesh", 64, true, {0}, false},
        {"face vertex", 0, true, {0, 128}, false},
        {"mesh vertex", 0, true, {64}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TG_ENTITY* entity = TG_CREATE_ENTITY();
        TG_POLYLINE_ENT* data = TG_CREATE_POLYLINE_ENT();
        data->flags = c.flags;
        // An empty list and no list are different cases: the first is a simple polyline, the
        // second is not.
        if (c.withList) data->vertices = LL_CREATE_LIST();
        for (int16_t flags : c.vertexFlags) {
            TG_ENTITY* vertex = TG_CREATE_ENTITY();
            TG_VERTEX_ENT* v = TG_CREATE_VERTEX_ENT();
            v->flags = flags;
            TG_SET_ENTITY(TG_VERTEX, nullptr, "0", nullptr, 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, v, vertex);
            LL_ADD_LIST_ITEM(data->vertices, 1, vertex, TG_VERTEX);
        }
        TG_SET_ENTITY(TG_POLYLINE, nullptr, "0", nullptr, 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, data, entity);
        EXPECT_EQ(IsSimplePolyline(entity), c.simple);
        TG_PURGE_ENTITY(entity);
    }
    EXPECT_FALSE(IsSimplePolyline(nullptr));
}

}  // namespace
