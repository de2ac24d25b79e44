#pragma once
// The contouring program's picture of a grid file: the main grid and its subgrids as a tree, every
// point placed on one integer lattice fine enough for the deepest subgrid, so that a point shared by
// several grids has one identity. Loading goes through calcsnd's GridReader, which refuses a damaged
// file; this layer adds what only the contourer needs (the required records, overlapping subgrids,
// spacing).
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Deepest subgrid nesting accepted: the lattice coordinates of a point then fit 32 bits each.
constexpr int CONTOUR_MAX_DEPTH = 16;

// Memory for a large array of values: on huge pages where the system offers them, which spares a
// page fault per 4 KB when a large grid is first written. Released with ContourReleaseValues.
void* ContourAllocateValues(size_t bytes);
void ContourReleaseValues(void* memory) noexcept;

// An allocator that leaves new elements of a plain type uninitialised: a grid's values are all
// written when it is read, so zero-filling hundreds of megabytes first would be wasted.
template <class T>
struct ContourUninitialised : std::allocator<T>
{
    using value_type = T;
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(ContourAllocateValues(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { ContourReleaseValues(p); }
    template <class U>
    struct rebind
    {
        using other = ContourUninitialised<U>;
    };
    ContourUninitialised() = default;
    template <class U>
    ContourUninitialised(const ContourUninitialised<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// One grid of points with its values. Grid 0 is the main grid; the others are subgrids, each at half
// the spacing of its parent and covering whole parent cells.
struct ContourGridLevel
{
    int parent = -1;            // index of the parent grid, -1 for the main grid
    int depth = 0;              // 0 for the main grid
    int32_t n = 0;              // points along x
    int32_t m = 0;              // points along y
    int32_t i0 = 0;             // 0-based parent indices of point (0, 0)
    int32_t j0 = 0;
    int64_t originI = 0;        // lattice coordinates of point (0, 0)
    int64_t originJ = 0;
    int64_t step = 0;           // lattice units between neighbouring points
    // n x m values, index i * m + j; NaN where the point has no value. A file of single-precision
    // values keeps them in singles (half the memory, every value exact); any other file in values.
    std::vector<double> values;
    std::vector<float, ContourUninitialised<float>> singles;
    // The refined cells of the (n-1) x (m-1), cell index i * (m-1) + j: one bit a cell in refined
    // (empty when no cell is refined), the subgrid refining it in child. A large grid is refined in
    // few places, so a bit a cell costs a thirty-second of an index a cell.
    std::vector<uint64_t> refined;
    std::unordered_map<size_t, int32_t> child;

    double Value(int32_t i, int32_t j) const
    {
        const size_t k = size_t(i) * size_t(m) + size_t(j);
        return singles.empty() ? values[k] : double(singles[k]);
    }
    // The subgrid refining cell (i, j), or -1.
    int32_t ChildOfCell(int32_t i, int32_t j) const
    {
        if (refined.empty())
            return -1;
        const size_t k = size_t(i) * size_t(m - 1) + size_t(j);
        return (refined[k / 64] >> (k % 64) & 1) ? child.find(k)->second : -1;
    }
};

// A lattice point as one key: I in the high 32 bits, J in the low.
inline uint64_t ContourNodeKey(int64_t i, int64_t j)
{
    return uint64_t(i) << 32 | uint64_t(uint32_t(j));
}

class ContourGrid
{
public:
    // Reads the grid file. Values of -10000 and values that are not finite become NaN (no value).
    // True on success; false with a one-line reason in error for a file that cannot be read, is
    // damaged (calcsnd's checks), lacks "DECM", "NINJ", "DIDJ", "XRYR", "GRID" or "ENDF", has a spacing
    // that is not positive, subgrids that overlap, or subgrids nested deeper than CONTOUR_MAX_DEPTH.
    bool Load(const std::string& path, std::string& error);

    // The values the file holds (the main grid's and the subgrids' own) and how many of them are
    // points without value (-10000 or not finite).
    size_t ValueCount() const { return valueCount; }
    size_t NoValueCount() const { return noValueCount; }
    // Where the first value that is not finite lies, in file order: true with the grid's name
    // ("GRID" or the subgrid's) and the 0-based indices of the point in that grid; false when every
    // value is finite.
    bool FirstNonFinite(std::string& gridName, int32_t& i, int32_t& j) const
    {
        if (nonFiniteGrid.empty())
            return false;
        gridName = nonFiniteGrid;
        i = nonFiniteI;
        j = nonFiniteJ;
        return true;
    }

    const std::vector<ContourGridLevel>& Grids() const { return grids; }
    int MaxDepth() const { return maxDepth; }

    // Plan coordinates of a lattice point.
    double X(int64_t i) const { return x0 + double(i) * latticeX; }
    double Y(int64_t j) const { return y0 + double(j) * latticeY; }

    // The value of a subgrid point that lies on the lattice at key (NaN: no value); false when no
    // subgrid has a point there. Points of the main grid only are never found here.
    bool FinePoint(uint64_t key, double& value) const
    {
        if (finePoints.empty())
            return false;
        auto it = finePoints.find(key);
        if (it == finePoints.end())
            return false;
        value = it->second;
        return true;
    }
    bool HasSubgrids() const { return grids.size() > 1; }

private:
    void Place();
    // Turns a value of the file into the grid's value (NaN for no value) and counts it; the point
    // is (i, j) of the named grid.
    double Take(double value, const char* gridName, int32_t i, int32_t j);

    std::vector<ContourGridLevel> grids;
    std::unordered_map<uint64_t, double> finePoints;
    int maxDepth = 0;
    double x0 = 0, y0 = 0;             // the main grid's point (0, 0)
    double latticeX = 0, latticeY = 0; // spacing over 2^maxDepth
    size_t valueCount = 0;
    size_t noValueCount = 0;
    std::string nonFiniteGrid;         // empty while every value read was finite
    int32_t nonFiniteI = 0, nonFiniteJ = 0;
};
