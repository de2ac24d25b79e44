#pragma once
// The grids of a contour calculation. A primary grid covers the contour zone's surface mesh with
// one receiver position per mesh point; where the levels of a 2 x 2 block of its cells bend more
// than the zone's contour tolerance, a 5 x 5 subgrid of half the spacing is calculated over the
// block and refined in its turn, down to the zone's minimum grid spacing (at most 10 levels).
// Every value is a level in dB (32-bit float); kContourNoValue marks a point without value and
// kContourOnRoadway a point on a roadway. The primary grid, then each refined subgrid in the order
// of refinement, goes to the grid file (gridfile.h); each value also becomes a point entity on the
// layer "Contr DXF" of the drawing, when there is one.
//
// Use: FGrid grid(...); grid.CalculateValues(); stop when IsStopped(); grid.WritePrimaryGrid(kind,
// zone); grid.Subdivide(); the caller then finishes the grid file and treats IsStopped() as
// failure.
#include <calcsnd/planegeometry.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class FContourZone;
class FGaugeDialog;
class FGridWriter;
class OdBase;
struct TG_DATA_AREA;

inline constexpr float kContourNoValue = -10000.0f;
inline constexpr float kContourOnRoadway = 120.0f;
// The deepest refinement.
inline constexpr int32_t kContourMaxLevel = 10;
// The layer and linetype of the grid's point entities.
inline constexpr const char* kContourLayer = "Contr DXF";
inline constexpr const char* kContourLinetype = "BYLAYER";

// A receiver position of the grid: x, y and the ground elevation z, in feet.
struct FContourPointRecord {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// What the grid needs of the zone's surface mesh.
class FContourSurface {
public:
    virtual ~FContourSurface() = default;
    // The distance between neighbouring mesh points (feet), the same along x and y.
    virtual float Spacing() const = 0;
    // Mesh points along x and along y.
    virtual int32_t Columns() const = 0;
    virtual int32_t Rows() const = 0;
    // The mesh's corners with the smallest and the largest x and y.
    virtual PlanPoint LowerLeft() const = 0;
    virtual PlanPoint UpperRight() const = 0;
    // True when the point lies inside the zone or within its margin.
    virtual bool IsNearZone(double x, double y) const = 0;
    // True when the point lies strictly inside the zone's outline.
    virtual bool IsInsideZone(double x, double y) const = 0;
    // The ground elevation at the point.
    virtual double Elevation(double x, double y) const = 0;
};

// What the grid needs of a contour level calculator (contourcalc.h).
class FContourLevelSource {
public:
    virtual ~FContourLevelSource() = default;
    // The value at a grid point; gauge may be null.
    virtual float CalculatePoint(FContourPointRecord& point, FGaugeDialog* gauge) = 0;
    // 0 sound level, 1 noise reduction, 2 level difference.
    virtual int32_t Kind() const = 0;
};

// The process-wide name counter of subgrids: "0000" after Reset, then advanced like an odometer
// over the characters '0' to 'z'.
class FSubgridNames {
public:
    static void Reset();
    // The current name; the counter then advances.
    static std::array<char, 5> Next();
    // The current name, the counter untouched.
    static std::array<char, 5> Peek();
};

class FAbstractGrid {
public:
    // Shared by a primary grid and all its subgrids; made and owned by the primary grid.
    struct GridCommon {
        FContourSurface* mesh = nullptr;
        FGridWriter* writer = nullptr;
        FContourLevelSource* calculator = nullptr;
        FGaugeDialog* gauge = nullptr;
        TG_DATA_AREA* drawing = nullptr;
        OdBase* base = nullptr;
        float tolerance = 0.0f;
        int32_t maxLevel = 0;
        uint8_t stop = 0;
        int32_t subgridCount = 0;
    };

    virtual ~FAbstractGrid() = default;
    FAbstractGrid(const FAbstractGrid&) = delete;
    FAbstractGrid& operator=(const FAbstractGrid&) = delete;

    virtual void SetGridName() = 0;
    virtual float GetValue(int32_t i, int32_t j) const = 0;
    virtual void SetValue(float value, int32_t i, int32_t j) = 0;

    // The values of the grid's points: every point of a primary grid, the 16 points with an odd
    // index of a subgrid.
    void CalculateValues();
    // Refines the grid's 2 x 2 cell blocks that need it, recursively.
    void Subdivide();
    bool IsStopped() const { return common == nullptr || common->stop != 0; }
    bool IsAtMaxLevel() const {
        return level >= (common != nullptr ? common->maxLevel : kContourMaxLevel);
    }
    // Whether the point can be calculated as a receiver: 0 calculate, 1 on a roadway, 2 moved
    // 0.01 ft off a tree-zone or ground-zone boundary (check again).
    int CheckPosition(FContourPointRecord& point) const;

    GridCommon* Common() const { return common; }
    int32_t Level() const { return level; }
    const char* Name() const { return name.data(); }
    const PlanPoint& Origin() const { return origin; }
    const PlanPoint& Far() const { return far; }
    float Spacing() const { return spacing; }
    int32_t Rows() const { return rows; }
    int32_t Cols() const { return cols; }

protected:
    FAbstractGrid() = default;
    // The value of a point to be calculated: kContourNoValue away from the zone, kContourOnRoadway
    // on a roadway, else the calculator's.
    float PointValue(FContourPointRecord& point);
    // Adds a point entity for a value other than kContourNoValue.
    void AddEntity(int32_t i, int32_t j, float value) const;

    GridCommon* common = nullptr;
    int32_t level = 0;
    std::array<char, 8> name{};
    PlanPoint origin;
    PlanPoint far;
    float spacing = 0.0f;
    int32_t rows = 0;
    int32_t cols = 0;
};

class FGrid : public FAbstractGrid {
public:
    // The primary grid over mesh; the maximum refinement level from minimumSpacing and the mesh's
    // spacing. gauge and drawing may be null.
    FGrid(FContourSurface* mesh, FGridWriter* writer, FContourLevelSource* calculator,
          float tolerance, float minimumSpacing, OdBase* base, FGaugeDialog* gauge,
          TG_DATA_AREA* drawing);
    ~FGrid() override;

    // "GRID"; the subgrid counter goes back to "0000".
    void SetGridName() override;
    // kContourNoValue for a point outside the grid or not calculated yet.
    float GetValue(int32_t i, int32_t j) const override;
    void SetValue(float value, int32_t i, int32_t j) override;

    // Writes the grid's records (the kind text of kind, the outline of zone) and its values.
    void WritePrimaryGrid(int32_t kind, FContourZone* zone);

    // The deepest refinement for a minimum spacing over a mesh spacing.
    static int32_t MaximumLevel(float minimumSpacing, float meshSpacing);

private:
    std::unique_ptr<GridCommon> ownCommon;
    std::unique_ptr<float[]> values;
};

class FSubGrid : public FAbstractGrid {
public:
    explicit FSubGrid(FAbstractGrid* parent);

    // Places the subgrid at parent point (i, j) and takes the nine values it shares with it.
    void Init(int32_t i, int32_t j);
    // The next subgrid name.
    void SetGridName() override;
    float GetValue(int32_t i, int32_t j) const override;
    void SetValue(float value, int32_t i, int32_t j) override;
    // Whether the block is to be calculated and refined.
    bool NeedsSubdivision() const;
    // Writes the subgrid's record and its new values.
    void WriteSubgrid();

    int32_t I0() const { return i0; }
    int32_t J0() const { return j0; }

private:
    int32_t i0 = 0;
    int32_t j0 = 0;
    FAbstractGrid* parent;
    float v[5][5];
};

// The zone's outline as the grid file's text: "ZONE=" n, then "(x,y)" per point, two decimals.
// A database error is reported; the text then holds the points read so far.
std::string ContourZoneText(FContourZone* zone);
