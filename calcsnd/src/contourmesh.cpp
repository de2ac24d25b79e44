// The clip iterator over the attenuators and the surface mesh of a contour zone (see
// calcsnd/contourmesh.h).
#include <calcsnd/contourmesh.h>

#include <calcsnd/calchelpers.h>

#include <tg/tg_list.h>
#include <tg/tg_polygon2d.h>
#include <tg/tg_services.h>

#include <nobject/behaviour/fobject.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Gathers ground heights around a contour zone's outline and interpolates an elevation at a
// queried point from them. The FSurfaceMesh constructor derives the frame, spacing and x band from
// the outline and creates the sample list; when it stops early, the other steps see valid unset
// and do nothing. Build then fills the list from receiver points and from attenuator segments,
// which the clip iterator cuts to the frame before they are stepped along. Elevation reads that
// list, so Build has to run first. The small geometry functions on top serve both classes.
constexpr double kZero = 0.0000001;
// The distance of an empty neighbour entry.
constexpr double kFar = 1.7e200;
// Item type of the sample records.
constexpr int16_t kSampleItemType = 63;
// Where each quadrant's two sectors split, in pseudo-angle.
constexpr double kSectorSplit[4] = {0.414213562, 1.414213562, 2.414213562, 3.414213562};

// Tangent of half the angle whose tangent is m.
double HalfTangent(double m) {
    // The limit at 0 is 0, while the formula below would divide by m. For m = 1 it gives sqrt(2) -
    // 1 = 0.4142, the first sector split, which is why the splits stand for 45 degrees.
    if (std::fabs(m) <= kZero) return 0.0;
    return (std::sqrt(m * m + 1.0) - 1.0) / m;
}

// Each bound is widened by a tolerance scaled to its own size, and points on the bound count as
// inside. z plays no part.
bool InWindow(double x, double y, const PlanPoint& lower, const PlanPoint& upper) {
    return lower.x - MeshTolerance(lower.x) <= x && x <= upper.x + MeshTolerance(upper.x) &&
           lower.y - MeshTolerance(lower.y) <= y && y <= upper.y + MeshTolerance(upper.y);
}

PlanPoint ToPlan(const FPoint& point) { return PlanPoint{point.GetX(), point.GetY(), point.GetZ()}; }

// The frame along one axis: the cell count made even, the frame centred on [low, high].
void CentreAxis(float& low, float& high, float spacing, int32_t& count) {
    // With low 0, high 70 and spacing 10, n is 7 and becomes 8, the width is 80, the frame runs
    // from -5 to 75 and count is 9, since count numbers the grid lines and not the cells. Rounding
    // up to even also repairs an extent of six spacings whose float quotient falls just below 6
    // and truncates to 5.
    const float extent = high - low;
    auto n = static_cast<int32_t>(extent / spacing);
    if (n % 2 != 0) ++n;
    const float width = static_cast<float>(n) * spacing;
    count = n + 1;
    low = (low + high - width) * 0.5f;
    high = low + width;
}

}  // namespace

// The relative part follows the size of the coordinate, and the absolute part keeps the tolerance
// above zero at v = 0. For v = 1000 the result is 0.0001001.
double MeshTolerance(double v) { return std::fabs(v) * 0.0000001 + 0.0000001; }

bool ClipSegmentToWindow(const PlanPoint& lower, const PlanPoint& upper, const PlanSegment& segment,
                         PlanPoint& outStart, PlanPoint& outEnd) {
    const TG_RECT_2D window{lower.x, lower.y, upper.x, upper.y};
    const TG_LINE_2D line{{segment.start.x, segment.start.y}, {segment.end.x, segment.end.y}};
    TG_LINE_2D inside{};
    TG_LINE_2D unused{};
    TG_CLIPWINDOW(&window, &line, 0, &inside, &unused);
    // Four zero coordinates are read as no part inside, which is also the state inside starts in.
    // Both outputs are left untouched on this path.
    if (inside.start.x == 0.0 && inside.start.y == 0.0 && inside.end.x == 0.0 && inside.end.y == 0.0)
        return false;
    const double length = PlanDistance(segment.start, segment.end);
    auto withZ = [&](const TG_PNT_2D& at, PlanPoint& out) {
        // x and y must be stored before the distance is taken, because PlanDistance reads them
        // from out. The z follows the slope of the whole segment: rising from 0 to 10 over a
        // length of 100, a cut at 25 gets z 2.5.
        out.x = static_cast<float>(at.x);
        out.y = static_cast<float>(at.y);
        const double along = PlanDistance(segment.start, out);
        // A segment of no plan length keeps its start's z.
        const double t = length > 0.0 ? along / length : 0.0;
        out.z = static_cast<float>(segment.start.z + t * (segment.end.z - segment.start.z));
    };
    withZ(inside.start, outStart);
    withZ(inside.end, outEnd);
    return true;
}

// The point is written even when d lies beyond an end; only the return value tells that it is off
// the segment. A segment without plan length returns false and leaves out alone. Build relies on
// the false result to end its stepping loop.
bool PointAlongSegment(const PlanSegment& segment, double d, PlanPoint& out) {
    const double length = PlanDistance(segment.start, segment.end);
    if (std::fabs(length) <= kZero) return false;
    const double t = d / length;
    out.x = static_cast<float>(segment.start.x + t * (segment.end.x - segment.start.x));
    out.y = static_cast<float>(segment.start.y + t * (segment.end.y - segment.start.y));
    out.z = static_cast<float>(segment.start.z + t * (segment.end.z - segment.start.z));
    return t >= 0.0 && t <= 1.0;
}

// Sectors 1 to 8 run counter-clockwise in steps of 45 degrees from the positive x axis. The
// pseudo-angle a grows from 0 to 4 over the full turn, one unit per quadrant, without
// trigonometric calls. For dx = -1, dy = 3 the quadrant is 2 and a = 1 + HalfTangent(1/3) = 1.162,
// below the split at 1.414, so the sector is 3.
int MeshSector(double dx, double dy) {
    int quadrant;
    // Differences within kZero of an axis count as non-negative, so rounding noise cannot throw a
    // point on an axis into the neighbouring quadrant.
    if (dx >= -kZero && dy >= -kZero) {
        quadrant = 1;
    } else if (dx < -kZero && dy >= -kZero) {
        quadrant = 2;
    } else if (dx < -kZero && dy < -kZero) {
        quadrant = 3;
    } else {
        quadrant = 4;
    }
    double a = 0.0;
    // A sample at the query point itself has no direction; it keeps a = 0 and lands in sector 1.
    if (!(std::fabs(dx) <= kZero && std::fabs(dy) <= kZero)) {
        switch (quadrant) {
        case 1:
            // Straight up, dy / dx has no usable divisor, so the quadrant's end value 1.0 stands
            // in and gives sector 2. Quadrant 2 does the same for a dy near zero; quadrants 3 and
            // 4 need no such guard, as their divisors lie below -kZero.
            a = dx <= kZero ? 1.0 : HalfTangent(dy / dx);
            break;
        case 2:
            a = dy <= kZero ? 2.0 : 1.0 + HalfTangent(-dx / dy);
            break;
        case 3:
            a = 2.0 + HalfTangent(dy / dx);
            break;
        default:
            a = 3.0 + HalfTangent(-dx / dy);
            break;
        }
    }
    const double split = kSectorSplit[quadrant - 1];
    return a > split + MeshTolerance(split) ? 2 * quadrant : 2 * quadrant - 1;
}

// ---- FAttenuatorAllSetClipIter ------------------------------------------------------------------

FAttenuatorAllSetClipIter::FAttenuatorAllSetClipIter(OdBase* base, const PlanPoint* lower,
                                                     const PlanPoint* upper)
    : FAttenuatorAllSetSegIter(base, true), lower(lower), upper(upper) {
    // The base stands on its first segment already; settle on the first one inside the window.
    if (status == 0 && !ClipCurrent()) Next();
}

// The base may stand on a segment outside the window after its First, so the walk moves on until
// one clips. A non-zero status means there is no segment to clip.
void FAttenuatorAllSetClipIter::First() {
    FAttenuatorAllSetSegIter::First();
    if (status == 0 && !ClipCurrent()) Next();
}

// The base's Next is called by its qualified name, since a plain call would recurse into this
// method. At the end of the walk the clipped segment still holds the last accepted one, so read it
// only while More() holds.
void FAttenuatorAllSetClipIter::Next() {
    for (;;) {
        FAttenuatorAllSetSegIter::Next();
        if (status != 0) return;
        if (ClipCurrent()) return;
    }
}

// A missing end point or window corner counts as not inside, so an iterator built with a null
// corner runs to its end without yielding a segment. currentSegment changes even when the clip
// fails, the clipped segment only when it succeeds.
bool FAttenuatorAllSetClipIter::ClipCurrent() {
    if (StartPoint() == nullptr || EndPoint() == nullptr || lower == nullptr || upper == nullptr)
        return false;
    currentSegment.start = ToPlan(*StartPoint());
    currentSegment.end = ToPlan(*EndPoint());
    if (!ClipSegmentToWindow(*lower, *upper, currentSegment, clippedStart, clippedEnd)) return false;
    clippedSegment.start = clippedStart;
    clippedSegment.end = clippedEnd;
    return true;
}

// ---- FSurfaceMesh -----------------------------------------------------------------------------

FSurfaceMesh::FSurfaceMesh(FContourZone* zone) : zone(zone) {
    for (auto& sector : neighbours)
        for (auto& entry : sector) entry = Neighbour{kFar, 0.0, false};
    std::vector<PlanPoint> points;
    if (zone != nullptr) {
        // The start points of a closed outline's segments are its points, each once.
        FPolylineSetSegIter segment(zone);
        for (; segment.More(); segment.Next()) points.push_back(ToPlan(*segment.StartPoint()));
    }
    // Built even without a zone, from no points, because Contains and IsNear dereference outline
    // without a check.
    outline = std::make_unique<PolyWrapLL>(points.data(), static_cast<int16_t>(points.size()));
    if (zone == nullptr) return;
    // Paired with Forget in the destructor; both are skipped for a null zone.
    zone->Remember();
    outline->GetMinCorner(lowerCorner);
    outline->GetMaxCorner(upperCorner);

    const float w = upperCorner.x - lowerCorner.x;
    const float h = upperCorner.y - lowerCorner.y;
    // A sixth of the shorter side, so that axis gets six cells and the longer one proportionally
    // more.
    spacing = std::min(w, h) * (1.0f / 6.0f);
    // An outline without width or height returns before the list is created. This also protects
    // CentreAxis from dividing by zero and Build from stepping by zero, which would never leave
    // the segment's start.
    if (std::fabs(spacing) <= kZero) {
        spacing = 0.0f;
        return;
    }
    CentreAxis(lowerCorner.x, upperCorner.x, spacing, columnCount);
    CentreAxis(lowerCorner.y, upperCorner.y, spacing, rowCount);

    spacingCopy = spacing;
    // A tenth of the column count times the spacing: 7 columns at spacing 10 give a margin of 7,
    // the distance within which IsNear accepts points outside the outline.
    margin = spacingCopy * columnCount * 0.1;
    // The band reaches one spacing beyond the frame on both sides in x. A frame starting at 0 with
    // 7 columns at spacing 10 gives -10 to 70.
    bandLow = lowerCorner.x - spacingCopy;
    bandHigh = lowerCorner.x + (columnCount - 1) * spacingCopy + spacingCopy;

    samples = LL_CREATE_LIST();
    valid = samples != nullptr;
}

FSurfaceMesh::~FSurfaceMesh() {
    if (zone != nullptr) zone->Forget();
    if (samples != nullptr) TG_PURGE_POLYGON(samples);
}

int FSurfaceMesh::SampleCount() const { return samples != nullptr ? LL_GET_LIST_COUNT(samples) : 0; }

// Only x is tested against the band, with the low end included and the high end excluded; callers
// limit y themselves. Samples that are rejected or cannot be allocated are dropped silently.
void FSurfaceMesh::AddSample(double x, double y, double z) {
    if (!valid) return;
    if (!(bandLow - MeshTolerance(bandLow) <= x && x < bandHigh - MeshTolerance(bandHigh))) return;
    TG_POLY_3D* sample = TG_CREATE_POLY_3D();
    if (sample == nullptr) return;
    sample->x = x;
    sample->y = y;
    sample->z = z;
    // A refused record is not in the list, so it has to be freed here.
    if (LL_ADD_LIST_ITEM(samples, 1, sample, kSampleItemType) != 1) {
        std::free(sample);
        return;
    }
    // Updated only after the list took the record, so the sum and the count in the mean cover the
    // same samples.
    sampleZSum += z;
    meanElevation = sampleZSum / LL_GET_LIST_COUNT(samples);
}

// Samples are appended to whatever the list holds already, so a second call would count the same
// points again in the mean.
void FSurfaceMesh::Build(OdBase* base) {
    if (!valid) return;
    for (FReceiverAllSetPntIter point(base); point.More(); point.Next()) {
        const FPoint* at = point.GetPoint();
        if (at != nullptr && InWindow(at->GetX(), at->GetY(), lowerCorner, upperCorner))
            AddSample(at->GetX(), at->GetY(), at->GetZ());
    }
    for (FAttenuatorAllSetClipIter segment(base, &lowerCorner, &upperCorner); segment.More();
         segment.Next()) {
        FAttenuator* attenuator = segment.GetAttenuator();
        const uint32_t mask = attenuator != nullptr ? attenuator->GetPropertyMask() : 0;
        if ((mask & FPROP_NOT_GROUND) != 0) continue;
        if ((mask & FPROP_STRUCTURE) != 0) {
            const auto* start = dynamic_cast<const FStructurePoint*>(segment.StartPoint());
            // On an attenuator with the structure property, only the segments whose start point is
            // marked as on the structure are left out; the others still supply ground heights.
            if (start != nullptr && start->theOnStructure != 0) continue;
        }
        PlanPoint sample;
        // Steps start at the clipped start. A clipped length of 25 with spacing 10 gives samples
        // at 0, 10 and 20; the step at 30 has t = 1.2 and ends the loop. The far end is sampled
        // only if a step falls on it.
        for (int k = 0; PointAlongSegment(segment.ClippedSegment(), k * spacingCopy, sample); ++k)
            AddSample(sample.x, sample.y, sample.z);
    }
}

void FSurfaceMesh::Elevation(TG_POLY_3D& q) {
    if (!valid) return;
    for (auto& sector : neighbours)
        for (auto& entry : sector) entry = Neighbour{kFar, 0.0, false};

    for (const LL_ITEM* item = samples->head; item != nullptr; item = item->next) {
        const auto& v = *static_cast<const TG_POLY_3D*>(item->data);
        if (!InWindow(v.x, v.y, lowerCorner, upperCorner)) continue;
        const double dx = v.x - q.x;
        const double dy = v.y - q.y;
        const double d2 = dx * dx + dy * dy;
        Neighbour* e = neighbours[MeshSector(dx, dy) - 1];
        const Neighbour entry{d2, v.z, true};
        // The three entries stay sorted by distance, and moving the last one first keeps values
        // from being overwritten before they are copied. A sample as far away as an entry, within
        // the tolerance, does not displace it but is tried against the next slot.
        if (d2 < e[0].distance2 - MeshTolerance(e[0].distance2)) {
            e[2] = e[1];
            e[1] = e[0];
            e[0] = entry;
        } else if (d2 < e[1].distance2 - MeshTolerance(e[1].distance2)) {
            e[2] = e[1];
            e[1] = entry;
        } else if (d2 < e[2].distance2 - MeshTolerance(e[2].distance2)) {
            e[2] = entry;
        }
    }
    samples->curr = samples->head;

    double weighted = 0.0;
    double weights = 0.0;
    bool anyUsed = false;
    bool exact = false;
    double exactZ = 0.0;
    for (const auto& sector : neighbours) {
        for (const auto& entry : sector) {
            if (!entry.used) continue;
            anyUsed = true;
            // The weight is one over the fourth power of the distance. A sample of z 10 at
            // distance 1 and one of z 27 at distance 2 weigh 1 and 1/16, which gives 11.
            const double w = entry.distance2 * entry.distance2;
            // Holds up to a distance of about 0.018. Such a sample supplies its z directly, since
            // dividing by w would blow up; among several, the last one visited wins.
            if (std::fabs(w) <= kZero) {
                exact = true;
                exactZ = entry.z;
            } else {
                weighted += entry.z / w;
                weights += 1.0 / w;
            }
        }
    }
    if (exact) {
        q.z = exactZ;
    } else if (anyUsed) {
        q.z = weighted / weights;
    } else {
        // Reached when no stored sample lies inside the window.
        q.z = meanElevation;
    }
}

bool FSurfaceMesh::Contains(const TG_POLY_3D& q) const { return outline->Contains(q); }

// Contains comes first so that interior points pass however far they are from the boundary.
bool FSurfaceMesh::IsNear(const TG_POLY_3D& q) const {
    return outline->Contains(q) || outline->DistanceToBoundary(q) < margin;
}
