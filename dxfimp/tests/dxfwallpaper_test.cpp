// The background importer on hand-made drawings: what is kept, in feet, on "DXF W", in file order;
// ellipses and splines become polylines; polylines are converted and lose their frame points.
#include <dxfimp/dxfwallpaper.h>

#include <appsvc/messagebox.h>

#include <tg/tg_list.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dxfgroups.h"

namespace {

namespace fs = std::filesystem;
using namespace dxfgroups;

// Metres make the conversion visible: a coordinate left alone, or converted twice, gives a clearly
// different number from the one expected in feet.
class Metres : public FDXFUnitsUi {
public:
    bool AskUnits(FWindow*, int32_t* index) override {
        *index = kDXFMeters;
        return true;
    }
};

// Feet in one metre, 1 / 0.3048.
constexpr double kFt = 3.280839895;

class WallpaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a
        // writable string; each test gets a directory of its own.
        std::string pattern = (fs::temp_directory_path() / "dxfwallpaper_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The earlier dialog is kept for TearDown, because metres is a member and the global
        // pointer must not outlive it.
        previous = SetDXFUnitsUi(&metres);
    }
    void TearDown() override {
        SetDXFUnitsUi(previous);
        fs::remove_all(dir);
    }
    // Imports the entities as a background in metres; → the kept entities.
    std::vector<TG_ENTITY*> Import(const Groups& entities) {
        const std::string path = (dir / "w.dxf").string();
        Drawing().Layers({{"0"}}).Entities(entities).Write(path);
        // The importer is a member because the returned entities live in its area. The next Import
        // replaces it and leaves the earlier pointers dangling, so a test must finish with one
        // result before asking for another.
        importer = std::make_unique<FDXFWallpaperImport>(nullptr, path.c_str(), nullptr);
        EXPECT_EQ(ProcessDXF(*importer, nullptr, true), 1);
        std::vector<TG_ENTITY*> kept;
        for (const LL_ITEM* item = importer->Area()->entities->head; item != nullptr; item = item->next) {
            auto* entity = static_cast<TG_ENTITY*>(item->data);
            // The kind is held twice, on the list item and on the entity. An ellipse or spline
            // turned into a polyline has to change both.
            EXPECT_EQ(item->type, entity->type) << "the item is tagged with the entity's kind";
            EXPECT_STREQ(entity->layer, "DXF W");
            EXPECT_STREQ(entity->ltype, "BYLAYER");
            EXPECT_EQ(entity->color, 256);
            kept.push_back(entity);
        }
        return kept;
    }
    // A vertex is an entity in its own right, with the TG_VERTEX_ENT as its data, hence the two
    // casts. The vertices are returned as copies, in list order.
    static std::vector<TG_VERTEX_ENT> Vertices(const TG_ENTITY* polyline) {
        std::vector<TG_VERTEX_ENT> vertices;
        const auto* data = static_cast<const TG_POLYLINE_ENT*>(polyline->data);
        for (const LL_ITEM* item = data->vertices->head; item != nullptr; item = item->next)
            vertices.push_back(*static_cast<const TG_VERTEX_ENT*>(static_cast<const TG_ENTITY*>(item->data)->data));
        return vertices;
    }
    static int16_t Flags(const TG_ENTITY* polyline) { return static_cast<const TG_POLYLINE_ENT*>(polyline->data)->flags; }

    fs::path dir;
    Metres metres;
    FDXFUnitsUi* previous = nullptr;
    std::unique_ptr<FDXFWallpaperImport> importer;
};

TEST_F(WallpaperTest, LinesAndCirclesAreKeptInFeet) {
    const auto kept = Import(Groups().Append(Line({1, 2, 0}, {3, 4, 0})).Append(Circle({1, 1, 1}, 10)).Append(Point({5, 5, 5})));
    ASSERT_EQ(kept.size(), 2u) << "the POINT is dropped";
    const auto* line = static_cast<const TG_LINE_ENT*>(kept[0]->data);
    EXPECT_NEAR(line->start.x, 3.2808, 1e-4);
    EXPECT_NEAR(line->start.y, 6.5617, 1e-4);
    EXPECT_NEAR(line->end.x, 9.8425, 1e-4);
    EXPECT_NEAR(line->end.y, 13.1234, 1e-4);
    const auto* circle = static_cast<const TG_CIRCLE_ENT*>(kept[1]->data);
    // The radius is a length and is converted like a coordinate: 10 * 3.2808 = 32.808. The
    // centre's z is converted as well.
    EXPECT_NEAR(circle->radius, 32.8084, 1e-4);
    EXPECT_NEAR(circle->centre.z, kFt, 1e-9);
}

TEST_F(WallpaperTest, AnEllipseBetweenTwoLinesBecomesAPolylineInItsPlace) {
    const auto kept = Import(Groups()
                                 .Append(Line({0, 0, 0}, {1, 0, 0}))
                                 .Append(Ellipse({10, 0, 2}, {20, 0, 0}, 0.5, 0, 6.283185307179586))
                                 .Append(Line({0, 1, 0}, {1, 1, 0})));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]->type, TG_LINE);
    EXPECT_EQ(kept[1]->type, TG_POLYLINE);
    EXPECT_EQ(kept[2]->type, TG_LINE);
    // The full ellipse gets the same flags as the closed spline in the next test, while an ellipse
    // that stops after a quarter gets 0.
    EXPECT_EQ(Flags(kept[1]), 33);
    const auto vertices = Vertices(kept[1]);
    ASSERT_FALSE(vertices.empty());
    // The curve starts at parameter 0, at the end of the major axis: 10 + 20 = 30 metres in x,
    // with the centre's height of 2.
    EXPECT_NEAR(vertices[0].point.x, 30 * kFt, 1e-6);
    EXPECT_NEAR(vertices[0].point.z, 2 * kFt, 1e-6);
    // Converted once: the second line is in feet, not in feet twice.
    EXPECT_NEAR(static_cast<const TG_LINE_ENT*>(kept[2]->data)->end.x, kFt, 1e-9);
}

TEST_F(WallpaperTest, PolylineFlagsAfterTheConversion) {
    struct Case {
        const char* name;
        Groups entity;
        int16_t flags;
        // Zero means that the number is not checked, as for the quarter ellipse; its vertices must
        // still not be empty.
        std::size_t vertices;
    };
    // In the spline-fit case the vertex marked 16 is a frame point and goes, leaving two of three.
    // The plain polyline gains flag 4, the spline-fit one keeps it, and the closed one keeps 1
    // without gaining it.
    const Case cases[] = {
        {"quarter ellipse: open", Ellipse({0, 0, 0}, {20, 0, 0}, 0.5, 0, 3.141592653589793 / 2), 0, 0},
        {"closed spline", Spline(2, 1, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}), 33, 11},
        {"plain polyline: flag 4", Polyline({{{0, 0, 0}}, {{1, 0, 0}}}, 0), 4, 2},
        {"spline-fit polyline: frame points go", Polyline({{{0, 0, 0}, 0, 8}, {{5, 5, 0}, 0, 16}, {{1, 0, 0}, 0, 8}}, 4), 4, 2},
        {"closed polyline: converted too", Polyline({{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}}, 1), 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new importer, so nothing from the case before can be counted here.
        const auto kept = Import(c.entity);
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_EQ(kept[0]->type, TG_POLYLINE);
        EXPECT_EQ(Flags(kept[0]), c.flags);
        const auto vertices = Vertices(kept[0]);
        if (c.vertices != 0) {
            EXPECT_EQ(vertices.size(), c.vertices);
            // The count alone could be right with the wrong vertex removed, so each one left is
            // also checked for the frame mark.
            for (const TG_VERTEX_ENT& v : vertices) EXPECT_NE(v.flags & 16, 16);
        }
        ASSERT_FALSE(vertices.empty());
        // The last x, before conversion, is 0 for the quarter ellipse (20 * cos 90), 2 for the
        // spline, which ends on its last control point, and 1 for the three polylines. Flags 0 and
        // the count 11 pick out the first two.
        EXPECT_NEAR(vertices.back().point.x, (c.flags == 0 ? 0.0 : c.vertices == 11 ? 2.0 : 1.0) * kFt, 1e-6);
    }
}

// Two outcomes must be told apart: a mesh leaves no entity at all, while a curve that cannot be
// traced still leaves a polyline with an empty vertex list, which code walking the vertices has to
// accept.
TEST_F(WallpaperTest, MeshesAndDegenerateCurvesAreDroppedOrLeftEmpty) {
    const auto kept = Import(Groups()
                                 .Append(Polyline({{{0, 0, 0}, 0, 128}, {{1, 0, 0}, 0, 128}}, 64))
                                 .Append(Ellipse({0, 0, 0}, {20, 0, 0}, 0, 0, 1))
                                 .Append(Spline(2, 4, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}})));
    // The mesh leaves no gap in the order, so the first entity kept is the ellipse and the second
    // the spline.
    ASSERT_EQ(kept.size(), 2u) << "the mesh goes";
    EXPECT_TRUE(Vertices(kept[0]).empty()) << "ratio 0";
    EXPECT_TRUE(Vertices(kept[1]).empty()) << "rational";
}

}  // namespace
