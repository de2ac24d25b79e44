/*
 * Calculates values on a regular grid over a contour surface and refines it where interpolation
 * between nodes misses a calculated value by more than a tolerance. FGrid holds the coarse nodes;
 * an FSubGrid lays a finer grid over a block of its parent and refines itself in turn through
 * Subdivide. All levels share the GridCommon owned by the FGrid, which must therefore outlive its
 * subgrids. The order is CalculateValues, WritePrimaryGrid, then Subdivide: writing the primary
 * grid resets the subgrid names, and subgrids are written as they are calculated. Cancelling sets
 * the shared stop flag, which ends the recursion.
 */
#include <calcsnd/contourgrid.h>

#include <calcsnd/gridfile.h>
#include <calcsnd/iterators.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <nobject/dictclasses.h>
#include <tg/tg_geom2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

const char* const kSource = "calcsnd/contour";

// The subgrid name counter; the grids run on the program's one thread.
std::array<char, 5> subgridCounter{'0', '0', '0', '0', '\0'};

bool OnSegment(const FPoint* start, const FPoint* end, const FContourPointRecord& point) {
    const TG_LINE_2D segment{{start->GetX(), start->GetY()}, {end->GetX(), end->GetY()}};
    const TG_PNT_2D at{point.x, point.y};
    return TG_POINTONLINE(&segment, &at) != 0;
}

// Walks every segment of an extent until one holds the point; then moves the point 0.01 ft off
// that segment at right angles (when move) and answers true. A failed walk is reported.
template <class Iter>
bool HitSegment(OdBase* base, FContourPointRecord& point, bool move, int line) {
    Iter iter(base, true);
    for (; iter.More(); iter.Next()) {
        const FPoint* start = iter.StartPoint();
        const FPoint* end = iter.EndPoint();
        if (start == nullptr || end == nullptr || !OnSegment(start, end, point)) continue;
        if (move) {
            const PlanPoint a{start->GetX(), start->GetY(), 0.0f};
            const PlanPoint b{end->GetX(), end->GetY(), 0.0f};
            const double length = PlanDistance(a, b);
            // A segment of zero length gives no direction to step aside from; the point stays
            // where it is but still counts as hit.
            if (length > 0.0) {
                // The step goes to the right of the direction from start to end: on a segment from
                // (0,0) to (10,0) x stays and y drops by 0.01.
                point.x += 0.01 * (b.y - a.y) / length;
                point.y -= 0.01 * (b.x - a.x) / length;
            }
        }
        return true;
    }
    if (iter.Failed()) ReportDbError(nullptr, iter.Status(), kSource, line);
    return false;
}

}  // namespace

// ---- subgrid names -------------------------------------------------------------------------------

void FSubgridNames::Reset() { subgridCounter = {'0', '0', '0', '0', '\0'}; }

std::array<char, 5> FSubgridNames::Peek() { return subgridCounter; }

// Hands out the current name and advances the counter like an odometer whose digits run through
// the character codes '0' to 'z', 75 in all: "0000" is followed by "0001", "000z" by "0010". After
// "zzzz" it starts again at "0000".
std::array<char, 5> FSubgridNames::Next() {
    const std::array<char, 5> current = subgridCounter;
    for (int k = 3; k >= 0; --k) {
        if (subgridCounter[k] < 'z') {
            ++subgridCounter[k];
            break;
        }
        subgridCounter[k] = '0';  // carries into the character before it
    }
    return current;
}

// ---- common operations ---------------------------------------------------------------------------

int FAbstractGrid::CheckPosition(FContourPointRecord& point) const {
    OdBase* base = common != nullptr ? common->base : nullptr;
    if (base == nullptr) return 0;
    // Roadways go first and leave the point where it is; PointValue turns their 1 into the roadway
    // marker. Tree and ground zones answer 2 after shifting the point off the segment, so the
    // caller has to check again. 0 means clear, or no database to check.
    if (HitSegment<FRoadwayAllSetSegIter>(base, point, false, __LINE__)) return 1;
    if (HitSegment<FTreeZoneAllSetSegIter>(base, point, true, __LINE__)) return 2;
    if (HitSegment<FGroundZoneAllSetSegIter>(base, point, true, __LINE__)) return 2;
    return 0;
}

float FAbstractGrid::PointValue(FContourPointRecord& point) {
    if (!common->mesh->IsNearZone(point.x, point.y)) return kContourNoValue;
    point.z = common->mesh->Elevation(point.x, point.y);
    FGaugeDialog* gauge = common->gauge;
    if (gauge != nullptr) gauge->SetLine2("Checking receiver geometry");
    int position = CheckPosition(point);
    // The shift may have put the point onto another segment, so it is checked once more. A second
    // 2 gives the node no value instead of shifting it on and on.
    if (position == 2) position = CheckPosition(point);
    if (gauge != nullptr) gauge->ClearLine2();
    if (position == 1) return kContourOnRoadway;
    if (position == 2) return kContourNoValue;
    return common->calculator != nullptr ? common->calculator->CalculatePoint(point, gauge)
                                         : kContourNoValue;
}

void FAbstractGrid::CalculateValues() {
    if (common == nullptr || common->mesh == nullptr) return;
    FGaugeDialog* gauge = common->gauge;
    if (gauge != nullptr) {
        // A subgrid calculates only the nodes it does not share with its parent. For 5 by 5 nodes
        // that is (75 - 5 - 5 - 1) / 4 = 16, the 25 nodes less the 9 shared ones.
        const int total = level == 0 ? cols * rows : (3 * cols * rows - cols - rows - 1) / 4;
        gauge->SetRange(0, total - 1);
    }
    int done = 0;
    for (int32_t i = 0; i < cols; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            if (level > 0 && i % 2 == 0 && j % 2 == 0) continue;
            FContourPointRecord point;
            point.x = static_cast<double>(origin.x) + i * static_cast<double>(spacing);
            point.y = static_cast<double>(origin.y) + j * static_cast<double>(spacing);
            // The value is filed under the node's own indices even if PointValue moved the point
            // by 0.01.
            SetValue(PointValue(point), i, j);
            if (gauge != nullptr) {
                ++done;
                gauge->Step(done, 1, false);
                if (gauge->GetEndCode() == kGaugeCancelled) {
                    common->stop = 1;
                    return;
                }
            }
        }
    }
    if (gauge != nullptr) {
        gauge->ClearLine2();
        gauge->SetValue(0);
    }
}

void FAbstractGrid::Subdivide() {
    if (common == nullptr || IsAtMaxLevel()) return;
    FSubGrid sub(this);
    // Neighbouring blocks of three by three nodes share their edge nodes: with 5 columns i takes 0
    // and 2. The one sub object is reused, so Init must run before anything else reads it.
    for (int32_t i = 0; i < cols - 2; i += 2) {
        for (int32_t j = 0; j < rows - 2; j += 2) {
            sub.Init(i, j);
            if (!sub.NeedsSubdivision()) continue;
            if (common->gauge != nullptr) {
                ++common->subgridCount;
                common->gauge->SetLine1("Subdividing grid #" + std::to_string(common->subgridCount));
                common->gauge->SetLine2("Performing subdivision");
            }
            sub.CalculateValues();
            if (IsStopped()) return;
            // WriteSubgrid gives the subgrid its name, which its children write as that of their
            // parent, so it has to come before the recursion.
            sub.WriteSubgrid();
            if (IsStopped()) return;
            sub.Subdivide();
            if (IsStopped()) return;
        }
    }
}

void FAbstractGrid::AddEntity(int32_t i, int32_t j, float value) const {
    if (common->drawing == nullptr || value == kContourNoValue) return;
    const PlanPoint at{static_cast<float>(origin.x + i * spacing),
                       static_cast<float>(origin.y + j * spacing), value};
    AddPointEntity(common->drawing, kContourLayer, kContourLinetype, at);
}

// ---- primary grid --------------------------------------------------------------------------------

int32_t FGrid::MaximumLevel(float minimumSpacing, float meshSpacing) {
    int32_t n = 0;
    float s = minimumSpacing;
    // A spacing of zero or below would never double up to the mesh's.
    if (!(s > 0.0f)) return kContourMaxLevel;
    // Counts the doublings until the next one would pass the mesh spacing: with 10 and 100 the
    // spacing goes 10, 20, 40, 80 and the result is 3, unless kContourMaxLevel is lower. Halving
    // 100 three times gives 12.5, still not under 10.
    while (s <= 0.5f * meshSpacing && n < kContourMaxLevel) {
        s *= 2.0f;
        ++n;
    }
    return n;
}

FGrid::FGrid(FContourSurface* mesh, FGridWriter* writer, FContourLevelSource* calculator,
             float tolerance, float minimumSpacing, OdBase* base, FGaugeDialog* gauge,
             TG_DATA_AREA* drawing)
    : ownCommon(std::make_unique<GridCommon>()) {
    common = ownCommon.get();
    common->mesh = mesh;
    common->writer = writer;
    common->calculator = calculator;
    common->gauge = gauge;
    common->drawing = drawing;
    common->base = base;
    common->tolerance = tolerance;
    common->maxLevel = mesh != nullptr ? MaximumLevel(minimumSpacing, mesh->Spacing()) : 0;
    level = 0;
    if (mesh != nullptr) {
        spacing = mesh->Spacing();
        rows = mesh->Rows() > 0 ? mesh->Rows() : 0;
        cols = mesh->Columns() > 0 ? mesh->Columns() : 0;
        origin = mesh->LowerLeft();
        far = mesh->UpperRight();
    }
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    values = std::make_unique<float[]>(count);
    for (size_t k = 0; k < count; ++k) values[k] = kContourNoValue;
    const char grid[] = "GRID";
    std::copy(std::begin(grid), std::end(grid), name.begin());
}

FGrid::~FGrid() = default;

void FGrid::SetGridName() {
    const char grid[] = "GRID";
    std::copy(std::begin(grid), std::end(grid), name.begin());
    FSubgridNames::Reset();
}

float FGrid::GetValue(int32_t i, int32_t j) const {
    if (i < 0 || j < 0 || i >= cols || j >= rows) return kContourNoValue;
    // Columns lie one after another: with 4 rows node (2,1) is element 2 * 4 + 1 = 9.
    return values[static_cast<size_t>(i) * rows + j];
}

void FGrid::SetValue(float value, int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= cols || j >= rows) return;
    values[static_cast<size_t>(i) * rows + j] = value;
}

// Three corners give for instance "ZONE=3(0.00,0.00)(100.00,0.00)(100.00,50.00)"; a null or empty
// zone gives "ZONE=0". The count is that of the points read, so it agrees with the list even when
// the walk breaks off.
std::string ContourZoneText(FContourZone* zone) {
    std::string points;
    int count = 0;
    FPointOnDemandLSet* set = zone != nullptr ? zone->GetPointSet() : nullptr;
    if (set != nullptr && set->GetNum() > 0) {
        int r = set->Seek(0, OdSTART);
        for (; r == 0; r = set->Seek(1, OdCURRENT)) {
            FPoint* point = nullptr;
            r = set->Get(point, 0, OdCURRENT);
            if (r != 0) break;
            if (point == nullptr) continue;
            char text[96];
            std::snprintf(text, sizeof text, "(%.2f,%.2f)", static_cast<double>(point->GetX()),
                          static_cast<double>(point->GetY()));
            set->Unget(point);
            points += text;
            ++count;
        }
        if (r != 0 && r != kIterEndOfSet) ReportDbError(nullptr, r, kSource, __LINE__);
    }
    return "ZONE=" + std::to_string(count) + points;
}

void FGrid::WritePrimaryGrid(int32_t kind, FContourZone* zone) {
    if (common == nullptr || common->writer == nullptr) return;
    SetGridName();
    FGridWriter& writer = *common->writer;
    writer.SetFormat(1, 1, 1.0);
    writer.WriteVersion();
    writer.WriteCase("RKV 2.0");
    writer.WriteText(kind == 1   ? "RKV=NoiseReduction"
                     : kind == 2 ? "RKV=LevelDifference"
                                 : "RKV=SoundLevel");
    writer.WriteText(ContourZoneText(zone));
    writer.WriteFormat();
    writer.WriteMetric();
    writer.WriteSpacing(spacing, spacing);
    writer.WriteCounts(cols, rows);
    writer.WriteReferenceIndex(1, 1);
    writer.WriteReferencePoint(origin.x, origin.y);
    writer.WriteGridHeader(cols, rows);
    for (int32_t i = 0; i < cols; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            const float value = GetValue(i, j);
            writer.WriteGridValue(value);
            AddEntity(i, j, value);
        }
    }
}

// ---- subgrids ------------------------------------------------------------------------------------

FSubGrid::FSubGrid(FAbstractGrid* parent) : parent(parent) {
    common = parent->Common();
    level = parent->Level() + 1;
    // Five nodes at half the spacing span the same length as three parent nodes: 4 * 0.5 = 2
    // parent cells.
    spacing = parent->Spacing() * 0.5f;
    rows = 5;
    cols = 5;
    for (auto& column : v)
        for (float& value : column) value = kContourNoValue;
}

void FSubGrid::Init(int32_t i, int32_t j) {
    i0 = i;
    j0 = j;
    const PlanPoint& at = parent->Origin();
    origin = PlanPoint{at.x + i * parent->Spacing(), at.y + j * parent->Spacing(), 0.0f};
    far = PlanPoint{origin.x + (cols - 1) * spacing, origin.y + (rows - 1) * spacing, 0.0f};
    for (auto& column : v)
        for (float& value : column) value = kContourNoValue;
    // The nine parent nodes land on the even positions: with i = 2 and a = 1 parent column 3
    // becomes column 2 here. The other nodes stay without a value until CalculateValues.
    for (int a = 0; a <= 2; ++a)
        for (int b = 0; b <= 2; ++b) v[2 * a][2 * b] = parent->GetValue(i + a, j + b);
}

void FSubGrid::SetGridName() {
    const std::array<char, 5> next = FSubgridNames::Next();
    std::copy(next.begin(), next.end(), name.begin());
}

float FSubGrid::GetValue(int32_t i, int32_t j) const {
    if (i < 0 || j < 0 || i >= 5 || j >= 5) return kContourNoValue;
    return v[i][j];
}

void FSubGrid::SetValue(float value, int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= 5 || j >= 5) return;
    v[i][j] = value;
}

// Looks only at the nine nodes copied from the parent, so it can decide before a new point is
// calculated. A single one without a value rules subdivision out.
bool FSubGrid::NeedsSubdivision() const {
    for (int a = 0; a <= 4; a += 2)
        for (int b = 0; b <= 4; b += 2)
            if (v[a][b] == kContourNoValue) return false;
    if (common == nullptr || common->mesh == nullptr) return false;
    bool inside = false;
    for (int a = 0; a <= 4 && !inside; a += 2)
        for (int b = 0; b <= 4 && !inside; b += 2)
            inside = common->mesh->IsInsideZone(origin.x + a * static_cast<double>(spacing),
                                                origin.y + b * static_cast<double>(spacing));
    if (!inside) return false;
    struct Triple {
        int e1i, e1j, e2i, e2j, mi, mj;
    };
    static constexpr Triple triples[] = {
        {0, 0, 4, 4, 2, 2}, {0, 4, 4, 0, 2, 2}, {0, 0, 0, 4, 0, 2},
        {0, 0, 4, 0, 2, 0}, {4, 4, 0, 4, 2, 4}, {4, 4, 4, 0, 4, 2},
    };
    for (const Triple& t : triples) {
        // With ends 60 and 64 the expected middle is 62; a middle of 61 deviates by 1 and asks for
        // subdivision at a tolerance of 0.5. A deviation equal to the tolerance does not.
        const float deviation = std::fabs((v[t.e1i][t.e1j] + v[t.e2i][t.e2j]) / 2.0f - v[t.mi][t.mj]);
        if (deviation > common->tolerance) return true;
    }
    return false;
}

void FSubGrid::WriteSubgrid() {
    if (common == nullptr) return;
    // The name is drawn only here, so blocks that are not subdivided use up none.
    SetGridName();
    if (common->writer != nullptr)
        common->writer->WriteSubgrid(Name(), parent->Name(), i0 + 1, j0 + 1, cols, rows);
    for (int32_t i = 0; i < cols; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            // The parent has already written the even nodes, so 16 of the 25 values follow the
            // header.
            if (i % 2 == 0 && j % 2 == 0) continue;
            const float value = GetValue(i, j);
            if (common->writer != nullptr) common->writer->WriteGridValue(value);
            AddEntity(i, j, value);
        }
    }
}
