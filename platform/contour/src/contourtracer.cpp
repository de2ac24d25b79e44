// TraceContours: cell-by-cell crossings over the finest data, then the segments of each level joined
// into polylines (rules in contour/contourtracer.h).
//
// A crossing has one identity wherever it is found: the lattice keys of its edge's two points (lower
// key first), or the key of the point itself when that point lies exactly on the level. Two cells
// sharing an edge therefore find the same crossing, and joining works on these identities, never on
// compared coordinates.
#include "contour/contourtracer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace
{
struct CrossingKey
{
    uint64_t low;
    uint64_t high;   // equal to low for a crossing at a point
    bool operator==(const CrossingKey& other) const { return low == other.low && high == other.high; }
};

// The vertex of each crossing by its identity: an open-addressing table (linear probing, at most half
// full), which needs no allocation per crossing.
class CrossingTable
{
public:
    // The vertex of key; when the key is new, it gets vertex and inserted is set.
    uint32_t Find(const CrossingKey& key, uint32_t vertex, bool& inserted)
    {
        if (2 * (count + 1) > entries.size())
            Grow();
        size_t k = Slot(key);
        while (entries[k].vertex != EMPTY) {
            if (entries[k].key == key) {
                inserted = false;
                return entries[k].vertex;
            }
            k = (k + 1) & (entries.size() - 1);
        }
        entries[k] = {key, vertex};
        ++count;
        inserted = true;
        return vertex;
    }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    struct Entry
    {
        CrossingKey key;
        uint32_t vertex = EMPTY;
    };

    size_t Slot(const CrossingKey& key) const
    {
        uint64_t h = key.low * 0x9E3779B97F4A7C15ull ^ key.high * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 32;
        return size_t(h) & (entries.size() - 1);
    }

    void Grow()
    {
        std::vector<Entry> old(entries.empty() ? 0 : entries.size() * 2);
        old.swap(entries);
        if (entries.empty())
            entries.resize(1024);
        for (const Entry& e : old)
            if (e.vertex != EMPTY) {
                size_t k = Slot(e.key);
                while (entries[k].vertex != EMPTY)
                    k = (k + 1) & (entries.size() - 1);
                entries[k] = e;
            }
    }

    std::vector<Entry> entries;   // a power of two in size
    size_t count = 0;
};

struct OutlinePoint
{
    uint64_t key;
    int64_t i;
    int64_t j;
    double value;
};

// A crossing on a side or at a corner of a main grid cell, remembered for the neighbouring cells that
// share it: the vertex, valid while stamp is the grid column (or column of cells) the slot is kept for.
struct CrossingSlot
{
    int32_t stamp = -1;
    uint32_t vertex = 0;
};

// Everything found for one level.
struct LevelWork
{
    double level = 0;
    // The vertex of each crossing by its identity, for crossings in and along subgrids and at the
    // points of a grid with subgrids.
    CrossingTable vertexOf;
    // Main grid cells are visited column i by column, j within a column, and a crossing on a side
    // between two unrefined cells (or at a point of a grid without subgrids) is shared only by the
    // cells around it, so a few slots per row replace the table:
    // alongI[j]     the edge (i, j)-(i + 1, j) of the current column of cells i (stamp i);
    // alongJ[c & 1] the edges (c, j)-(c, j + 1) of grid column c (stamp c), c = i or i + 1;
    // atPoint[c & 1] the crossings at the points (c, j) that lie exactly on the level (stamp c).
    std::vector<CrossingSlot> alongI, alongJ[2], atPoint[2];
    std::vector<double> x, y;
    std::vector<std::pair<uint32_t, uint32_t>> segments;
    std::unordered_set<uint64_t> pointSegments;   // segments between two crossings at points, by vertex pair
};

class Tracer
{
public:
    Tracer(const ContourGrid& grid, std::vector<LevelWork>& work, const std::vector<double>& sortedLevels)
        : grid(grid), work(work), sortedLevels(sortedLevels)
    {
    }

    // The leaf cells with a value at all four corners.
    size_t ValuedCells() const { return valuedCells; }

    void Run()
    {
        const ContourGridLevel& main = grid.Grids()[0];
        for (int32_t i = 0; i + 1 < main.n; ++i)
            for (int32_t j = 0; j + 1 < main.m; ++j)
                Cell(0, i, j);
    }

private:
    void Cell(int gridIndex, int32_t i, int32_t j)
    {
        const ContourGridLevel& g = grid.Grids()[size_t(gridIndex)];
        const int32_t child = g.ChildOfCell(i, j);
        if (child >= 0) {
            const ContourGridLevel& sub = grid.Grids()[size_t(child)];
            const int32_t a = 2 * (i - sub.i0);
            const int32_t b = 2 * (j - sub.j0);
            for (int32_t da = 0; da < 2; ++da)
                for (int32_t db = 0; db < 2; ++db)
                    Cell(child, a + da, b + db);
            return;
        }
        Leaf(g, i, j);
    }

    // Whether finer points may lie on the edge that a leaf cell of g shares with g's cell (ni, nj): only
    // when that cell is refined, since grids of one depth never overlap. Across a subgrid's outline the
    // neighbour lies in a coarser grid and the points are looked up; the main grid's outline has none.
    static bool FinerAcross(const ContourGridLevel& g, int32_t ni, int32_t nj)
    {
        if (ni < 0 || nj < 0 || ni + 1 >= g.n || nj + 1 >= g.m)
            return g.parent >= 0;
        return g.ChildOfCell(ni, nj) >= 0;
    }

    // Adds the points that finer neighbours put on the edge from p to q (exclusive), in order.
    bool AddEdgePoints(int64_t pi, int64_t pj, int64_t qi, int64_t qj)
    {
        if (std::llabs(qi - pi) + std::llabs(qj - pj) < 2)
            return true;
        const int64_t mi = (pi + qi) / 2;
        const int64_t mj = (pj + qj) / 2;
        const uint64_t key = ContourNodeKey(mi, mj);
        double value;
        if (!grid.FinePoint(key, value))
            return true;
        if (std::isnan(value))
            return false;
        if (!AddEdgePoints(pi, pj, mi, mj))
            return false;
        outline.push_back({key, mi, mj, value});
        return AddEdgePoints(mi, mj, qi, qj);
    }

    void Leaf(const ContourGridLevel& g, int32_t i, int32_t j)
    {
        const double v00 = g.Value(i, j), v10 = g.Value(i + 1, j), v11 = g.Value(i + 1, j + 1),
                     v01 = g.Value(i, j + 1);
        if (std::isnan(v00) || std::isnan(v10) || std::isnan(v11) || std::isnan(v01))
            return;
        ++valuedCells;
        double low = std::min(std::min(v00, v10), std::min(v11, v01));
        double high = std::max(std::max(v00, v10), std::max(v11, v01));
        // Quick exit: a level crosses only when low < level <= high, unless finer points on an edge
        // widen the range.
        const bool fine = grid.HasSubgrids();
        const bool finer[4] = {fine && FinerAcross(g, i, j - 1), fine && FinerAcross(g, i + 1, j),
                               fine && FinerAcross(g, i, j + 1), fine && FinerAcross(g, i - 1, j)};
        if (!(finer[0] || finer[1] || finer[2] || finer[3])) {
            // Neighbouring cells mostly lie between the same two levels: the band of the last search
            // answers without a new one while low stays inside it.
            if (!(bandLow <= low && low < bandHigh)) {
                const size_t f = size_t(std::upper_bound(sortedLevels.begin(), sortedLevels.end(), low) -
                                        sortedLevels.begin());
                bandLow = f > 0 ? sortedLevels[f - 1] : -std::numeric_limits<double>::infinity();
                bandHigh = f < sortedLevels.size() ? sortedLevels[f] : std::numeric_limits<double>::infinity();
            }
            if (bandHigh > high)
                return;
        }
        const int64_t s = g.step;
        const int64_t i0 = g.originI + int64_t(i) * s, j0 = g.originJ + int64_t(j) * s;
        outline.clear();
        size_t corner[4];   // where each corner lies in the outline
        corner[0] = outline.size();
        outline.push_back({ContourNodeKey(i0, j0), i0, j0, v00});
        if (finer[0] && !AddEdgePoints(i0, j0, i0 + s, j0))
            return;
        corner[1] = outline.size();
        outline.push_back({ContourNodeKey(i0 + s, j0), i0 + s, j0, v10});
        if (finer[1] && !AddEdgePoints(i0 + s, j0, i0 + s, j0 + s))
            return;
        corner[2] = outline.size();
        outline.push_back({ContourNodeKey(i0 + s, j0 + s), i0 + s, j0 + s, v11});
        if (finer[2] && !AddEdgePoints(i0 + s, j0 + s, i0, j0 + s))
            return;
        corner[3] = outline.size();
        outline.push_back({ContourNodeKey(i0, j0 + s), i0, j0 + s, v01});
        if (finer[3] && !AddEdgePoints(i0, j0 + s, i0, j0))
            return;
        for (const OutlinePoint& p : outline) {
            low = std::min(low, p.value);
            high = std::max(high, p.value);
        }
        const double centre = (v00 + v10 + v11 + v01) / 4;
        auto first = std::upper_bound(sortedLevels.begin(), sortedLevels.end(), low);
        for (auto it = first; it != sortedLevels.end() && *it <= high; ++it) {
            LevelWork& w = work[size_t(it - sortedLevels.begin())];
            if (!fine) {
                Crossings(w, centre, [this, i, j](LevelWork& lw, size_t k, const OutlinePoint& a, const OutlinePoint& b) {
                    return SlotVertex(lw, i, j, k, a, b);
                });
                continue;
            }
            // With subgrids, a side of a main grid cell without finer points is shared only with another
            // such cell (or none): its crossings go through the slots as well, all others through the
            // table of identities.
            const bool main = g.parent < 0;
            Crossings(w, centre, [&](LevelWork& lw, size_t k, const OutlinePoint& a, const OutlinePoint& b) {
                if (main && a.value != lw.level)
                    for (size_t side = 0; side < 4; ++side)
                        if (!finer[side] && k == corner[side])
                            return SlotVertex(lw, i, j, side, a, b);
                return Vertex(lw, a, b);
            });
        }
    }

    // The vertex of a new crossing; a is above the level, b is not (b is unused at a point).
    static void AddVertex(const ContourGrid& grid, LevelWork& w, bool atPoint, const OutlinePoint& a,
                          const OutlinePoint& b)
    {
        if (atPoint) {
            w.x.push_back(grid.X(a.i));
            w.y.push_back(grid.Y(a.j));
            return;
        }
        // Always from the lower key, so that both cells of an edge compute the same position.
        const OutlinePoint& p = a.key < b.key ? a : b;
        const OutlinePoint& q = a.key < b.key ? b : a;
        const double t = (w.level - p.value) / (q.value - p.value);
        const double px = grid.X(p.i), py = grid.Y(p.j);
        w.x.push_back(px + t * (grid.X(q.i) - px));
        w.y.push_back(py + t * (grid.Y(q.j) - py));
    }

    uint32_t Vertex(LevelWork& w, const OutlinePoint& a, const OutlinePoint& b)
    {
        // a is above the level, b is not.
        CrossingKey key;
        if (a.value == w.level)
            key = {a.key, a.key};
        else
            key = {std::min(a.key, b.key), std::max(a.key, b.key)};
        bool inserted;
        const uint32_t vertex = w.vertexOf.Find(key, uint32_t(w.x.size()), inserted);
        if (inserted)
            AddVertex(grid, w, key.low == key.high, a, b);
        return vertex;
    }

    // Vertex through the slots: the crossing on side k of main grid cell (i, j) (from corner (i, j),
    // (i + 1, j), (i + 1, j + 1), (i, j + 1) to the next), or at its corner a when a lies on the level
    // (only on a grid without subgrids), found in the slots of the cells before it.
    uint32_t SlotVertex(LevelWork& w, int32_t i, int32_t j, size_t k, const OutlinePoint& a, const OutlinePoint& b)
    {
        if (w.alongI.empty()) {
            const size_t m = size_t(grid.Grids()[0].m);
            w.alongI.resize(m);
            for (int c = 0; c < 2; ++c) {
                w.alongJ[c].resize(m);
                w.atPoint[c].resize(m);
            }
        }
        const bool atPoint = a.value == w.level;
        CrossingSlot* slot;
        int32_t stamp;
        if (atPoint) {
            stamp = int32_t(a.i);
            slot = &w.atPoint[a.i & 1][size_t(a.j)];
        } else {
            switch (k) {
            case 0: stamp = i, slot = &w.alongI[size_t(j)]; break;
            case 1: stamp = i + 1, slot = &w.alongJ[(i + 1) & 1][size_t(j)]; break;
            case 2: stamp = i, slot = &w.alongI[size_t(j) + 1]; break;
            default: stamp = i, slot = &w.alongJ[i & 1][size_t(j)]; break;
            }
        }
        if (slot->stamp != stamp) {
            slot->stamp = stamp;
            slot->vertex = uint32_t(w.x.size());
            AddVertex(grid, w, atPoint, a, b);
        }
        return slot->vertex;
    }

    // vertexOf(w, k, above, below): the vertex of the crossing on the outline's edge k.
    template <class VertexOf>
    void Crossings(LevelWork& w, double centre, VertexOf vertexOf)
    {
        const size_t n = outline.size();
        crossings.clear();
        arcAbove.clear();
        pointCrossing.clear();
        for (size_t k = 0; k < n; ++k) {
            const OutlinePoint& u = outline[k];
            const OutlinePoint& v = outline[k + 1 == n ? 0 : k + 1];
            const bool uAbove = u.value >= w.level, vAbove = v.value >= w.level;
            if (uAbove == vAbove)
                continue;
            const OutlinePoint& above = uAbove ? u : v;
            crossings.push_back(uAbove ? vertexOf(w, k, u, v) : vertexOf(w, k, v, u));
            pointCrossing.push_back(above.value == w.level);
            arcAbove.push_back(vAbove);   // the outline after this crossing
        }
        const size_t count = crossings.size();
        if (count < 2)
            return;
        // Cut off the arcs on the side the centre is not on; with two crossings both ways agree.
        const bool centreAbove = centre >= w.level;
        size_t start = 0;
        while (start < count && arcAbove[start] == centreAbove)
            ++start;
        if (start == count)
            return;
        for (size_t t = 0; t < count / 2; ++t) {
            const size_t a = (start + 2 * t) % count, b = (start + 2 * t + 1) % count;
            AddSegment(w, crossings[a], crossings[b], pointCrossing[a] && pointCrossing[b]);
        }
    }

    static void AddSegment(LevelWork& w, uint32_t a, uint32_t b, bool betweenPoints)
    {
        if (a == b)
            return;
        if (betweenPoints) {
            // Along a common edge of two cells: the second cell finds the same segment.
            const uint64_t pair = uint64_t(std::min(a, b)) << 32 | std::max(a, b);
            if (!w.pointSegments.insert(pair).second)
                return;
        }
        w.segments.emplace_back(a, b);
    }

    const ContourGrid& grid;
    std::vector<LevelWork>& work;
    const std::vector<double>& sortedLevels;
    std::vector<OutlinePoint> outline;
    size_t valuedCells = 0;
    // The levels around the last cell's lowest value: no level lies in [bandLow, bandHigh) but the
    // first (bandLow itself).
    double bandLow = std::numeric_limits<double>::infinity();
    double bandHigh = -std::numeric_limits<double>::infinity();
    std::vector<uint32_t> crossings;
    std::vector<bool> arcAbove;
    std::vector<bool> pointCrossing;
};

// Joins a level's segments into polylines: open ones from their ends first, then the closed loops.
void Join(const LevelWork& w, std::vector<ContourPolyline>& out)
{
    const size_t vertices = w.x.size();
    const size_t segments = w.segments.size();
    std::vector<uint32_t> first(vertices + 1, 0);
    for (const auto& [a, b] : w.segments) {
        ++first[a + 1];
        ++first[b + 1];
    }
    for (size_t v = 0; v < vertices; ++v)
        first[v + 1] += first[v];
    std::vector<uint32_t> incident(2 * segments);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t s = 0; s < segments; ++s) {
        incident[fill[w.segments[s].first]++] = uint32_t(s);
        incident[fill[w.segments[s].second]++] = uint32_t(s);
    }
    std::vector<uint32_t> nextUnused(first.begin(), first.end() - 1);   // per vertex, scan position
    std::vector<bool> used(segments, false);
    auto takeFrom = [&](uint32_t v, uint32_t& to) {
        for (uint32_t& k = nextUnused[v]; k < first[v + 1]; ++k) {
            const uint32_t s = incident[k];
            if (used[s])
                continue;
            used[s] = true;
            to = w.segments[s].first == v ? w.segments[s].second : w.segments[s].first;
            return true;
        }
        return false;
    };
    auto walk = [&](uint32_t start) {
        ContourPolyline line;
        line.level = w.level;
        uint32_t v = start, to;
        line.x.push_back(w.x[v]);
        line.y.push_back(w.y[v]);
        while (takeFrom(v, to)) {
            v = to;
            line.x.push_back(w.x[v]);
            line.y.push_back(w.y[v]);
        }
        if (v == start && line.x.size() > 3) {
            line.closed = true;
            line.x.pop_back();
            line.y.pop_back();
        }
        if (line.x.size() >= 2)
            out.push_back(std::move(line));
    };
    for (uint32_t v = 0; v < vertices; ++v)
        if ((first[v + 1] - first[v]) % 2 == 1)
            while (nextUnused[v] < first[v + 1])
                walk(v);
    for (uint32_t v = 0; v < vertices; ++v)
        while (nextUnused[v] < first[v + 1])
            walk(v);
}
} // namespace

std::vector<ContourPolyline> TraceContours(const ContourGrid& grid, const std::vector<double>& levels,
                                           size_t* valuedCells)
{
    std::vector<ContourPolyline> out;
    if (valuedCells)
        *valuedCells = 0;
    if (grid.Grids().empty())
        return out;
    std::vector<double> sorted;
    for (double level : levels)
        if (std::isfinite(level))
            sorted.push_back(level);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<LevelWork> work(sorted.size());
    for (size_t k = 0; k < sorted.size(); ++k)
        work[k].level = sorted[k];
    Tracer tracer(grid, work, sorted);
    tracer.Run();
    if (valuedCells)
        *valuedCells = tracer.ValuedCells();
    // Out in the order given, each level once.
    std::vector<bool> done(sorted.size(), false);
    for (double level : levels) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), level);
        if (it == sorted.end() || *it != level || done[size_t(it - sorted.begin())])
            continue;
        done[size_t(it - sorted.begin())] = true;
        Join(work[size_t(it - sorted.begin())], out);
    }
    return out;
}
