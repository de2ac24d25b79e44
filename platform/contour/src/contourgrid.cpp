// ContourGrid: reads a grid file into the main grid and its subgrids and places every point on the
// common lattice.
#include "contour/contourgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

#include "calcsnd/gridfile.h"

namespace
{
// Values read from the file at a time.
constexpr size_t READ_BLOCK = 16384;

// A file of single-precision values: each value is exact as a float.
bool SingleValues(const GridFileFormat& format)
{
    // An integer file goes to doubles even with one word per value: a float holds every whole
    // number exactly only up to 16777216.
    return !format.integerValues && format.wordsPerValue == 1;
}
} // namespace

void* ContourAllocateValues(size_t bytes)
{
    constexpr size_t HUGE_PAGE = size_t(2) << 20;
    // Blocks under 4 MiB come from plain malloc. It may answer a size of zero with null, which the
    // check below would take for exhausted memory, so at least one byte is requested.
    if (bytes < 2 * HUGE_PAGE) {
        void* memory = std::malloc(bytes ? bytes : 1);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up to whole 2 MiB
    // pages: 5000000 bytes become 3 pages, or 6291456 bytes.
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* memory = std::aligned_alloc(HUGE_PAGE, rounded);
    if (!memory)
        throw std::bad_alloc();
    madvise(memory, rounded, MADV_HUGEPAGE);   // advice only: without huge pages nothing changes
    return memory;
}

void ContourReleaseValues(void* memory) noexcept
{
    // free takes back blocks of malloc and of aligned_alloc alike, so nothing has to record which
    // branch served a request.
    std::free(memory);
}

// Load calls this in file order and only for values stored in the file, so the first non-finite
// point met is the first in the file. An empty nonFiniteGrid means none was met yet. A -10000
// raises noValueCount but leaves no position.
double ContourGrid::Take(double value, const char* gridName, int32_t i, int32_t j)
{
    ++valueCount;
    if (std::isfinite(value) && value != double(GRID_NO_VALUE))
        return value;
    ++noValueCount;
    if (!std::isfinite(value) && nonFiniteGrid.empty()) {
        nonFiniteGrid = gridName;
        nonFiniteI = i;
        nonFiniteJ = j;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Takes the records in file order and breaks out of the loop on a read failure; the checks after
// the loop then choose the error. The lattice depends on the deepest subgrid, so Place runs last,
// once maxDepth is final.
bool ContourGrid::Load(const std::string& path, std::string& error)
{
    grids.clear();
    finePoints.clear();
    maxDepth = 0;
    valueCount = noValueCount = 0;
    nonFiniteGrid.clear();
    std::unordered_map<std::string, int> latest;   // the latest grid of each name
    double spacing[2] = {0, 0};
    // Without an "IRJR" record the reference point is point (0, 0) itself, since the index offset
    // below is then 1 - 1 = 0. That is why this record has no flag of its own.
    double reference[2] = {1, 1};
    double point[2] = {0, 0};
    bool spacingSeen = false, pointSeen = false, endSeen = false;

    GridReader reader(path);
    while (!reader.AtEnd()) {
        if (reader.ReadHeader() != GRID_OK)
            break;
        const std::string tag = reader.Tag();
        if (tag == "ENDF") {
            endSeen = true;
            break;
        }
        if (tag == "DIDJ") {
            spacingSeen = reader.ReadValues(spacing, 2) == GRID_OK;
        } else if (tag == "IRJR") {
            reader.ReadValues(reference, 2);
        } else if (tag == "XRYR") {
            pointSeen = reader.ReadValues(point, 2) == GRID_OK;
        } else if (tag == "GRID") {
            ContourGridLevel main;
            main.n = reader.Format().ni;
            main.m = reader.Format().nj;
            const size_t count = size_t(main.n) * size_t(main.m);
            // The singles are left uninitialised by resize, so the loop below has to write every
            // element. A grid whose reading fails is dropped before it reaches grids.
            const bool single = SingleValues(reader.Format());
            if (single)
                main.singles.resize(count);
            else
                main.values.resize(count);
            // Through a small buffer straight into the grid's own storage: the file's values are never
            // held twice.
            std::vector<double> block(std::min(count, READ_BLOCK));
            bool read = true;
            int32_t i = 0, j = 0;
            for (size_t done = 0; done < count && read;) {
                const size_t n = std::min(READ_BLOCK, count - done);
                read = reader.ReadValues(block.data(), n) == GRID_OK;
                for (size_t k = 0; read && k < n; ++k, ++done) {
                    const double v = Take(block[k], "GRID", i, j);
                    if (single)
                        main.singles[done] = float(v);
                    else
                        main.values[done] = v;
                    if (++j == main.m) {
                        j = 0;
                        ++i;
                    }
                }
            }
            if (!read)
                break;
            grids.push_back(std::move(main));
            latest["GRID"] = int(grids.size()) - 1;
        } else if (tag == "SUBG") {
            const GridSubgridHead& head = reader.Subgrid();
            // A subgrid hangs on the latest grid read under its parent's name, so a parent has to
            // come earlier in the file and gets the lower index.
            auto named = latest.find(head.parent);
            if (named == latest.end())   // the reader has checked the name; nothing else can lead here
                break;
            const int parentIndex = named->second;
            ContourGridLevel sub;
            sub.parent = parentIndex;
            sub.depth = grids[size_t(parentIndex)].depth + 1;
            if (sub.depth > CONTOUR_MAX_DEPTH) {
                error = "subgrid \"" + std::string(head.name) + "\" is nested deeper than " +
                        std::to_string(CONTOUR_MAX_DEPTH) + " levels";
                return false;
            }
            sub.n = head.n;
            sub.m = head.m;
            // The file counts parent indices from 1, the code from 0.
            sub.i0 = head.i0 - 1;
            sub.j0 = head.j0 - 1;
            std::vector<double> stored(size_t(GridSubgridValueCount(sub.n, sub.m)));
            if (reader.ReadValues(stored.data(), stored.size()) != GRID_OK)
                break;
            // This reference holds only until the push_back below, which may move the elements of
            // grids; every use of the parent has to come before it.
            ContourGridLevel& parent = grids[size_t(parentIndex)];
            // Each parent cell is refined by one subgrid at most.
            if (parent.refined.empty())
                parent.refined.assign((size_t(parent.n - 1) * size_t(parent.m - 1) + 63) / 64, 0);
            // The slot this subgrid will take when it is pushed. It is entered in the parent's
            // child map beforehand, so no other grid may be added in between.
            const int32_t index = int32_t(grids.size());
            // Two subgrid steps make one parent cell: a subgrid with n = 5 covers (5 - 1) / 2 = 2
            // parent cells along x.
            for (int32_t a = 0; a < (sub.n - 1) / 2; ++a)
                for (int32_t b = 0; b < (sub.m - 1) / 2; ++b) {
                    const size_t cell = size_t(sub.i0 + a) * size_t(parent.m - 1) + size_t(sub.j0 + b);
                    uint64_t& word = parent.refined[cell / 64];
                    const uint64_t bit = uint64_t(1) << (cell % 64);
                    if (word & bit) {
                        error = "subgrid \"" + std::string(head.name) + "\" overlaps an earlier subgrid of \"" +
                                head.parent + "\"";
                        return false;
                    }
                    word |= bit;
                    parent.child.emplace(cell, index);
                }
            // The storage type follows the parent, so a whole tree holds either floats or doubles.
            const bool single = !parent.singles.empty();
            if (single)
                sub.singles.resize(size_t(sub.n) * size_t(sub.m));
            else
                sub.values.resize(size_t(sub.n) * size_t(sub.m));
            size_t next = 0;
            for (int32_t i = 0; i < sub.n; ++i)
                for (int32_t j = 0; j < sub.m; ++j) {
                    // Points with two even indices coincide with parent points. They copy the
                    // parent's value, are not stored in the file and are not counted again. With
                    // i0 = 3, subgrid row 4 lies on parent row 3 + 4 / 2 = 5. A 5 x 5 subgrid
                    // takes 9 values from its parent and 16 from stored.
                    const double v = (i % 2 == 0 && j % 2 == 0) ? parent.Value(sub.i0 + i / 2, sub.j0 + j / 2)
                                                                : Take(stored[next++], head.name, i, j);
                    const size_t k = size_t(i) * size_t(sub.m) + size_t(j);
                    if (single)
                        sub.singles[k] = float(v);
                    else
                        sub.values[k] = v;
                }
            maxDepth = std::max(maxDepth, sub.depth);
            grids.push_back(std::move(sub));
            latest[head.name] = int(grids.size()) - 1;
        }
    }
    // The reader's own error goes first: a damaged file also tends to lack records, and that
    // message would hide the cause.
    if (reader.Status() != GRID_OK) {
        error = reader.ErrorText();
        return false;
    }
    if (!reader.Format().formatSeen || !reader.Format().countsSeen || !spacingSeen || !pointSeen || grids.empty()) {
        error = "the grid file lacks one of the records \"DECM\", \"NINJ\", \"DIDJ\", \"XRYR\" and \"GRID\"";
        return false;
    }
    if (!endSeen) {
        error = "the grid file ends without \"ENDF\": it is incomplete";
        return false;
    }
    // Written as !(x > 0) so that a NaN spacing is refused too; infinity passes that test and is
    // caught by isfinite.
    if (!(spacing[0] > 0) || !(spacing[1] > 0) || !std::isfinite(spacing[0]) || !std::isfinite(spacing[1]) ||
        !std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(reference[0]) ||
        !std::isfinite(reference[1])) {
        error = "the grid file's spacing or reference point is not a positive finite number";
        return false;
    }
    // The reference point stands at the 1-based indices of "IRJR"; point (0, 0) lies before it.
    x0 = point[0] - (reference[0] - 1) * spacing[0];
    // A reference y of 5000 at index 11 with spacing 100 gives y0 = 5000 - 10 * 100 = 4000.
    y0 = point[1] - (reference[1] - 1) * spacing[1];
    // Scaling by a power of two only changes the exponent, so barring underflow the lattice
    // spacing is exact: 100 with maxDepth 2 gives 25.
    latticeX = std::ldexp(spacing[0], -maxDepth);
    latticeY = std::ldexp(spacing[1], -maxDepth);
    Place();
    return true;
}

void ContourGrid::Place()
{
    grids[0].step = int64_t(1) << maxDepth;
    // Parents stand before their subgrids in grids, so one forward pass finds each parent already
    // placed. With maxDepth 2 the main step is 4; a subgrid at i0 = 3 starts at 12 with step 2,
    // and one inside it at i0 = 1 starts at 14 with step 1.
    for (size_t k = 1; k < grids.size(); ++k) {
        ContourGridLevel& sub = grids[k];
        const ContourGridLevel& parent = grids[size_t(sub.parent)];
        sub.step = parent.step / 2;
        sub.originI = parent.originI + int64_t(sub.i0) * parent.step;
        sub.originJ = parent.originJ + int64_t(sub.j0) * parent.step;
        // Points copied from the parent are entered as well, so FinePoint finds the whole outline
        // of a subgrid. Where grids share a point, the later grid's value stays.
        for (int32_t i = 0; i < sub.n; ++i)
            for (int32_t j = 0; j < sub.m; ++j)
                finePoints[ContourNodeKey(sub.originI + i * sub.step, sub.originJ + j * sub.step)] = sub.Value(i, j);
    }
}
