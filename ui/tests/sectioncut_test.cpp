// The section line's search through the grid of the entities' plan boxes, against the cut of
// every entity of the list: the same crossings in the same order, on edge cases of the cut test's
// tolerances and rounding, on random drawings, and after the list and its entities changed.
#include <ui/scrnlist.h>
#include <ui/sectioncut.h>

#include <scrnenty/drawutil.h>
#include <scrnenty/recventy.h>
#include <scrnenty/scrnenty.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// A segment whose world points are what the test put in `ends` at its last build.
class Segment : public FGVSObjectScreenEntity {
public:
    Segment(double x1, double y1, double x2, double y2) : FGVSObjectScreenEntity(kEntityTerrainLine) {
        MoveTo(x1, y1, x2, y2);
    }
    void MoveTo(double x1, double y1, double x2, double y2) {
        ends[0] = x1;
        ends[1] = y1;
        ends[2] = x2;
        ends[3] = y2;
        BuildEntities(nullptr, nullptr, TG_ADD, false);
    }
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {
        NoteGeometryChange();
        firstWorld[0] = ends[0];
        firstWorld[1] = ends[1];
        secondWorld[0] = ends[2];
        secondWorld[1] = ends[3];
    }
    double ends[4] = {};
};

// A receiver's square of half side 2 around (x, y).
class Square : public FReceiverScreenEntity {
public:
    Square(float x, float y) : FReceiverScreenEntity(nullptr, FPointOnDemand()) {
        lowerLeft.X() = x - 2.0f;
        lowerLeft.Y() = y - 2.0f;
        upperRight.X() = x + 2.0f;
        upperRight.Y() = y + 2.0f;
        NoteGeometryChange();
    }
};

// An entity that gives no box: every section cuts it.
class Unboxed : public FScreenEntity {
public:
    Unboxed() : FScreenEntity(kEntityLineOfSight) {}
    bool IsSameSegment(const FScreenEntity&) const override { return false; }
    FScreenEntity& operator=(const FScreenEntity&) override { return *this; }
    double DistanceToSegment(FEntityWindow*, int32_t, int32_t) override { return 0; }
    double DistanceToNearestEnd(FEntityWindow*, int32_t, int32_t) override { return 0; }
    bool IsInsideRect(FEntityWindow*, int32_t, int32_t, int32_t, int32_t, bool) override { return true; }
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {}
    void ExtendExtents(FPoint*, FPoint*) override {}
    void InitExtents(FPoint*, FPoint*) override {}
    void DrawSelection(FEntityWindow*, gdi::HDC, gdi::HDC) override {}
    void EraseSelection(FEntityWindow*, gdi::HDC, gdi::HDC) override {}
    void GetMidPoint(FEntityWindow*, float&, float&) override {}
    bool IsSameObject(const FScreenEntity&) const override { return false; }
    FSkewSelectObject* CutBySkewLine(FEntityWindow*, TG_LINE_2D) override {
        return new FSkewSelectObject(*this, FPoint(1.0f, 2.0f, 0.0f, 0));
    }
};

struct Crossing {
    FScreenEntity* entity;
    float x, y;
    bool operator==(const Crossing&) const = default;
};

std::vector<Crossing> CutAll(const std::vector<FScreenEntity*>& entities, const TG_LINE_2D& line) {
    std::vector<Crossing> crossings;
    for (FScreenEntity* entity : entities) {
        std::unique_ptr<FSkewSelectObject> cut(entity->CutBySkewLine(nullptr, line));
        if (cut != nullptr) crossings.push_back({entity, cut->GetCutPoint().GetX(), cut->GetCutPoint().GetY()});
    }
    return crossings;
}

// The cut of every entity of the list, front to back: what the search must find.
std::vector<Crossing> CutEvery(const FScreenEntityList& list, const TG_LINE_2D& line) {
    return CutAll(std::vector<FScreenEntity*>(list.begin(), list.end()), line);
}

std::vector<Crossing> CutFound(FSectionCutIndex& index, const FScreenEntityList& list, const TG_LINE_2D& line) {
    std::vector<FScreenEntity*> candidates;
    index.Candidates(list, line, candidates);
    return CutAll(candidates, line);
}

TG_LINE_2D Line(double x1, double y1, double x2, double y2) { return TG_LINE_2D{{x1, y1}, {x2, y2}}; }

// Owns the entities of a test and lists them as the drawing data does (each added at the front).
struct Drawing {
    FScreenEntityList list;
    std::vector<std::unique_ptr<FScreenEntity>> owned;
    template <class Entity, class... Arguments>
    Entity* Add(Arguments... arguments) {
        auto* entity = new Entity(arguments...);
        owned.emplace_back(entity);
        list.Add(entity);
        return entity;
    }
    ~Drawing() { list.Flush(); }
};

// Segments at the cut test's edges around the line x = 0 from y = -10 to y = 10: every one of
// them is cut or missed by the test itself, not by the search.
TEST(SectionCutIndex, EdgeCasesOfTheCutAreFoundAsTheWholeWalkFindsThem) {
    Drawing drawing;
    const float eps = 1e-7f;
    const std::vector<std::array<double, 4>> segments = {
        {-5, 0, 5, 0},                   // across
        {-5, -10, 5, -10},               // through the line's start
        {-5, 10, 5, 10},                 // through its end
        {0, 10, 5, 10},                  // from its end
        {0, -10, 0, -10},                // zero length on its start
        {0, 3, 0, 3},                    // zero length on the line
        {1, 3, 1, 3},                    // zero length beside it
        {0, -5, 0, 5},                   // collinear inside
        {0, 5, 0, 15},                   // collinear across its end
        {0, 12, 0, 20},                  // collinear beyond it
        {0, -20, 0, -12},                // collinear before it
        {eps, 0, 10, 0},                 // starting just beyond it (within the test's tolerance)
        {-10, 0, -eps, 0},               // ending just short of it
        {1e-6f, 0, 10, 0},               // starting beyond it
        {3 * eps, 0, 10, 0},             // a little farther
        {-10, 0, -3 * eps, 0},
        {-10, -10.000001f, 10, -10.000001f},  // just before the line's start
        {-10, 10.000001f, 10, 10.000001f},    // just after its end
        {1e-7f, -30, 1e-7f, 30},         // parallel, very near
        {1e-7f, -30, -1e-7f, 30},        // nearly parallel, crossing
        {0.001f, -30, 0.0011f, 30},      // nearly parallel beside it
        {5, -5, 5, 5},                   // parallel, well beside it
        {-5, 11, 5, 11},                 // beside the line's end
        {1e6f, 1e6f, 1e6f + 1, 1e6f},    // far away
    };
    for (const auto& s : segments) drawing.Add<Segment>(s[0], s[1], s[2], s[3]);
    drawing.Add<Square>(0.0f, 0.0f);
    drawing.Add<Square>(2.5f, 0.0f);
    drawing.Add<Square>(2.0f, 12.0f);
    drawing.Add<Unboxed>();
    FSectionCutIndex index;
    for (const TG_LINE_2D& line : {Line(0, -10, 0, 10), Line(0, 10, 0, -10), Line(-10, 0, 10, 0), Line(-7, -7, 7, 7),
                                   Line(0, 0, 0, 0), Line(1e6, 1e6, 1e6 + 0.5, 1e6)}) {
        SCOPED_TRACE(testing::Message() << line.start.x << "," << line.start.y << " - " << line.end.x << ","
                                        << line.end.y);
        const std::vector<Crossing> expected = CutEvery(drawing.list, line);
        EXPECT_EQ(CutFound(index, drawing.list, line), expected);
    }
    // The cases do reach the test's tolerances: the line x = 0 cuts both segments ending just
    // off it, on either side.
    const std::vector<Crossing> cut = CutEvery(drawing.list, Line(0, -10, 0, 10));
    int nearEnds = 0;
    for (const Crossing& c : cut)
        if (auto* s = dynamic_cast<Segment*>(c.entity);
            s != nullptr && s->ends[1] == 0 && s->ends[3] == 0 && (s->ends[0] == eps || s->ends[2] == -eps))
            ++nearEnds;
    EXPECT_EQ(nearEnds, 2);
}

// Random drawings of short and long segments, nearly collinear and nearly parallel ones beside
// random lines, in float coordinates near the origin and far from it.
TEST(SectionCutIndex, RandomDrawingsGiveTheCrossingsOfTheWholeWalk) {
    std::mt19937 random(20261219);
    for (double offset : {0.0, 1e5, -3e6}) {
        Drawing drawing;
        std::uniform_real_distribution<double> at(-1000.0, 1000.0), step(-20.0, 20.0), tiny(-1e-3, 1e-3);
        std::uniform_int_distribution<int> kind(0, 9);
        auto f = [&](double v) { return static_cast<double>(static_cast<float>(v + offset)); };
        std::vector<TG_LINE_2D> lines;
        for (int i = 0; i < 8; ++i) lines.push_back(Line(f(at(random)), f(at(random)), f(at(random)), f(at(random))));
        for (int i = 0; i < 6000; ++i) {
            const int k = kind(random);
            if (k < 6) {
                const double x = at(random), y = at(random);
                drawing.Add<Segment>(f(x), f(y), f(x + step(random)), f(y + step(random)));
            } else if (k < 9) {
                // On one of the lines (or its extension), nearly along it.
                const TG_LINE_2D& line = lines[static_cast<std::size_t>(i) % lines.size()];
                std::uniform_real_distribution<double> along(-0.5, 1.5), length(0.0, 0.3);
                const double t = along(random), u = t + length(random) * (k == 8 ? -1 : 1);
                const double dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
                drawing.Add<Segment>(f(line.start.x - offset + t * dx + tiny(random)),
                                     f(line.start.y - offset + t * dy + tiny(random)),
                                     f(line.start.x - offset + u * dx + tiny(random)),
                                     f(line.start.y - offset + u * dy + tiny(random)));
            } else {
                drawing.Add<Square>(static_cast<float>(at(random) + offset), static_cast<float>(at(random) + offset));
            }
        }
        FSectionCutIndex index;
        std::size_t crossings = 0;
        for (const TG_LINE_2D& line : lines) {
            const std::vector<Crossing> expected = CutEvery(drawing.list, line);
            crossings += expected.size();
            ASSERT_EQ(CutFound(index, drawing.list, line), expected) << "offset " << offset;
        }
        EXPECT_GT(crossings, 500u);
    }
}

// The index follows adds, detaches, entities moved by a rebuild and entities destroyed once
// detached, without being made again; a flush and a long run of changes make it whole again.
TEST(SectionCutIndex, FollowsTheListAndTheEntitiesRebuiltSince) {
    Drawing drawing;
    std::vector<Segment*> segments;
    for (int i = 0; i < 2000; ++i) segments.push_back(drawing.Add<Segment>(i % 50, i / 50, i % 50 + 0.8, i / 50 + 0.3));
    FSectionCutIndex index;
    const TG_LINE_2D line = Line(10.5, -1, 10.5, 50);
    EXPECT_EQ(CutFound(index, drawing.list, line), CutEvery(drawing.list, line));
    EXPECT_TRUE(index.LastMadeWhole());
    EXPECT_EQ(CutFound(index, drawing.list, line), CutEvery(drawing.list, line));
    EXPECT_FALSE(index.LastMadeWhole());

    // Moved onto the line and away from it.
    segments[5]->MoveTo(10, 3.2, 11, 3.4);
    segments[10 * 50 + 10]->MoveTo(30, 30, 31, 31);
    // Detached, one of them destroyed; detached and listed again at the back; a new one.
    drawing.list.Detach(segments[7]);
    drawing.list.Detach(segments[39 * 50 + 10]);
    for (auto& owned : drawing.owned)
        if (owned.get() == segments[39 * 50 + 10]) owned.reset();
    drawing.list.Detach(segments[4 * 50 + 10]);
    drawing.list.AddAtBack(segments[4 * 50 + 10]);
    drawing.Add<Segment>(10, 45.5, 11, 45.5);
    drawing.Add<Square>(10.0f, 47.0f);
    const std::vector<Crossing> expected = CutEvery(drawing.list, line);
    EXPECT_EQ(CutFound(index, drawing.list, line), expected);
    EXPECT_FALSE(index.LastMadeWhole());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.back().entity, segments[4 * 50 + 10]);

    // Far outside the grid it was made over.
    segments[0]->MoveTo(10, 5000, 11, 5001);
    const TG_LINE_2D longer = Line(10.5, -1, 10.5, 6000);
    EXPECT_EQ(CutFound(index, drawing.list, longer), CutEvery(drawing.list, longer));
    EXPECT_FALSE(index.LastMadeWhole());

    // More changes than the list keeps.
    for (int round = 0; round < 3000; ++round) {
        drawing.list.Detach(segments[20]);
        drawing.list.Add(segments[20]);
    }
    EXPECT_EQ(CutFound(index, drawing.list, line), CutEvery(drawing.list, line));
    EXPECT_TRUE(index.LastMadeWhole());

    // Another list at the same place is not taken for the first.
    drawing.list.Flush();
    for (int i = 100; i < 200; ++i) drawing.list.Add(segments[static_cast<std::size_t>(i)]);
    EXPECT_EQ(CutFound(index, drawing.list, line), CutEvery(drawing.list, line));
    EXPECT_TRUE(index.LastMadeWhole());
    {
        FScreenEntityList other;
        for (int i = 0; i < 60; ++i) other.Add(segments[static_cast<std::size_t>(i)]);
        EXPECT_EQ(CutFound(index, other, line), CutEvery(other, line));
        EXPECT_TRUE(index.LastMadeWhole());
        other.Flush();
    }
}

}  // namespace
