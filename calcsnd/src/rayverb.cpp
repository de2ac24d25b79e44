// The ray analysis's state, its loading from plain input, the ray geometry and level terms, the
// direct terms and the degradation of a location (see calcsnd/rayverb.h).
#include <calcsnd/rayverb.h>

#include <algorithm>
#include <cmath>
#include <ostream>

// A phantom starts without a position; MarkBarriers later gives the two at the ends of the chain
// theirs.
surstruct::surstruct(int32_t index) : index(index), type(kPhantom) {}

surstruct::surstruct(int32_t index, double x1, double z1, double x2, double z2, double absorption)
    : index(index), x1(x1), z1(z1), x2(x2), z2(z2), absorption(absorption) {}

// The stream is held by pointer, so it must outlive this object, and it stays in fixed notation
// for its other users too.
RayVerb::RayVerb(std::ostream* out) : out(out) {
    if (out != nullptr) *out << std::fixed;
    Init();
}

// Also run at the start of every load. The counts must be 0 before SizeResults, which then leaves
// one block of five zeros.
void RayVerb::Init() {
    pi = 2.0 * std::asin(1.0);
    twoPi = 2.0 * pi;
    halfPi = pi / 2.0;
    numSources = 0;
    numReceivers = 0;
    numSurfaces = 0;
    randomSeed = 0;
    results.clear();
    degradationFactor = 1.0;
    maxBarrierAtten = 100.0;
    targetRadius = 1.0;
    edgeX[0] = edgeX[1] = edgeZ[0] = edgeZ[1] = 0.0;
    summed = false;
    currentSource = nullptr;
    rayNumber = 0;
    for (RaySegment& segment : ray) segment = RaySegment();
    FreeLists();
    SizeResults();
}

void RayVerb::FreeLists() {
    currentSource = nullptr;
    receivers.clear();
    surfaces.clear();
    sources.clear();
}

// Receivers and sources are numbered from 1, and the extra row and column make room for index 0;
// StoreResults reads column 0 of each receiver. Two receivers and three sources need 3 * 4 * 5 =
// 60 cells. Earlier values are wiped.
void RayVerb::SizeResults() {
    results.assign(static_cast<std::size_t>(numReceivers + 1) * (numSources + 1) * 5, 0.0);
}

// Unchecked, and valid only while numSources is what it was in SizeResults, since it sets the row
// width. With three sources, Cell(2, 1, 4) is element (2 * 4 + 1) * 5 + 4 = 49. Result is the
// checked reader.
double& RayVerb::Cell(int r, int s, int q) {
    return results[(static_cast<std::size_t>(r) * (numSources + 1) + s) * 5 + q];
}

double RayVerb::Result(int r, int s, int q) const {
    if (r < 0 || r > numReceivers || s < 0 || s > numSources || q < 0 || q > 4) return 0.0;
    return results[(static_cast<std::size_t>(r) * (numSources + 1) + s) * 5 + q];
}

void RayVerb::Warn(const char* text) {
    if (out != nullptr) *out << text << '\n';
}

// ---- loading --------------------------------------------------------------------------------

void RayVerb::LoadInput(const RayVerbInput& input) {
    Init();
    // Each stage is used only if the reader completed it; without this one the edges keep the
    // zeros from Init.
    if (input.stagesRead >= RayVerbInput::kEdges) {
        for (int i = 0; i < 2; ++i) {
            edgeX[i] = input.edgeX[i];
            edgeZ[i] = input.edgeZ[i];
        }
    }
    receivers.reserve(input.receivers.size());
    for (const auto& [x, z] : input.receivers) {
        recstruct receiver;
        receiver.index = ++numReceivers;
        receiver.x = x;
        receiver.z = z;
        receiver.alpha = 0.5;
        // Equal distances go to edge 2, which includes the case of both edges still at the origin.
        receiver.edge = Distance(x, z, edgeX[0], edgeZ[0]) < Distance(x, z, edgeX[1], edgeZ[1])
                            ? 1 : 2;
        receivers.push_back(receiver);
    }
    double roadHeightSum = 0.0;
    int roadHeightCount = 0;
    sources.reserve(input.sources.size() * 3);
    for (const RayVerbInput::Source& roadway : input.sources) {
        // A roadway becomes three consecutive sources, so the second one holds indices 4, 5 and 6.
        // Only the first of each three enters the mean road height.
        for (int h = 0; h < 3; ++h) {
            soustruct source;
            source.index = ++numSources;
            source.x = roadway.x;
            source.z = roadway.z + kSubSourceHeights[h];
            source.level = roadway.levels[h];
            sources.push_back(source);
            if (h == 0) {
                roadHeightSum += source.z;
                ++roadHeightCount;
            }
        }
    }
    // Needs the final counts, and comes before the early returns so that a partly read design
    // still has a table of matching size.
    SizeResults();
    if (input.stagesRead < RayVerbInput::kSources) return;

    surfaces.reserve(input.segments.size() + 2);
    // The leading phantom takes index 1, so the first real segment has number 2. If the surface
    // stage was not completed, the chain ends without its trailing phantom and without barriers.
    surfaces.emplace_back(++numSurfaces);
    for (const RayVerbInput::Segment& s : input.segments) {
        surfaces.emplace_back(++numSurfaces, s.x1, s.z1, s.x2, s.z2, s.absorption);
    }
    if (input.stagesRead < RayVerbInput::kSurfaces) return;
    surfaces.emplace_back(++numSurfaces);
    // The chain needs a real segment between its phantoms to have barriers at all.
    if (surfaces.size() >= 3) MarkBarriers();
    // The trailing phantom takes the absorption stored with the last point of the surface.
    if (surfaces.size() >= 3) surfaces.back().absorption = input.lastEndAbsorption;

    if (roadHeightCount > 0) {
        // The base is at least 1 and the exponent negative, so the factor does not exceed 1. With
        // edgeX differing by 60, a mean edge height of 10 and zRoad = 0, the exponent of e is 4 *
        // 6 - 21.42 = 2.58 and the factor about 0.951. Without roadways it stays 1.
        const double zRoad = roadHeightSum / roadHeightCount;
        degradationFactor = std::pow(
            1.0 + std::exp(4.0 * ((edgeX[0] - edgeX[1]) / ((edgeZ[0] + edgeZ[1]) * 0.5) - zRoad) -
                           21.42),
            -0.019);
    }
}

// The first and last real segments become the barriers of edge 1 and 2, each prolonged outward
// by a phantom of targetRadius; the segments that continue their lines join them.
void RayVerb::MarkBarriers() {
    // Needs at least three entries. With a single real segment both blocks below treat the same
    // one, and edge 2, assigned last, remains.
    const std::size_t firstIndex = 1;
    const std::size_t lastIndex = surfaces.size() - 2;
    surstruct& leading = surfaces.front();
    surstruct& trailing = surfaces.back();
    {
        surstruct& first = surfaces[firstIndex];
        first.type = surstruct::kBarrier;
        first.edge = 1;
        // Scales the segment's vector to targetRadius. A first segment (10,0)-(10,5) with radius 1
        // gives f = 0.2 and a phantom from (10,-1) to (10,0).
        const double f = targetRadius / Distance(first.x1, first.z1, first.x2, first.z2);
        leading.x1 = first.x1 + (first.x1 - first.x2) * f;
        leading.z1 = first.z1 + (first.z1 - first.z2) * f;
        leading.x2 = first.x1;
        leading.z2 = first.z1;
        leading.absorption = first.absorption;
        leading.type = surstruct::kPhantom;
        leading.edge = 1;
    }
    {
        surstruct& last = surfaces[lastIndex];
        last.type = surstruct::kBarrier;
        last.edge = 2;
        const double f = targetRadius / Distance(last.x1, last.z1, last.x2, last.z2);
        trailing.x1 = last.x2;
        trailing.z1 = last.z2;
        trailing.x2 = last.x2 + (last.x2 - last.x1) * f;
        trailing.z2 = last.z2 + (last.z2 - last.z1) * f;
        trailing.type = surstruct::kPhantom;
        trailing.edge = 2;
    }
    // A point lies on a barrier's line when the cross product, truncated toward zero, is 0.
    const auto onLine = [](double dx, double dz, double ex, double ez) {
        // A cross product between -1 and 1 counts as on the line, so the allowed offset shrinks as
        // the barrier gets longer: for direction (0,10) an offset of 0.05 gives -0.5 and passes,
        // 0.2 gives -2 and does not.
        return std::trunc(dx * ez - ex * dz) == 0.0;
    };
    const surstruct& first = surfaces[firstIndex];
    // Joins segments until the first one that leaves the line; later ones are not considered even
    // if they return to it. The last segment is already marked and stops the loop.
    for (std::size_t i = firstIndex + 1; i + 1 < surfaces.size(); ++i) {
        surstruct& s = surfaces[i];
        if (s.type != surstruct::kNoBarrier) break;
        if (!onLine(first.x2 - first.x1, first.z2 - first.z1, s.x2 - first.x1, s.z2 - first.z1)) {
            break;
        }
        s.type = surstruct::kBarrier;
        s.edge = 1;
    }
    const surstruct& last = surfaces[lastIndex];
    // The unsigned index is lowered inside the condition, so the walk starts before the last
    // segment and cannot run below 0. Segments already given to edge 1 stop it, so that edge takes
    // precedence.
    for (std::size_t i = lastIndex; i-- > 0;) {
        surstruct& s = surfaces[i];
        if (s.type != surstruct::kNoBarrier) break;
        if (!onLine(last.x1 - last.x2, last.z1 - last.z2, s.x1 - last.x2, s.z1 - last.z2)) break;
        s.type = surstruct::kBarrier;
        s.edge = 2;
    }
}

// ---- ray geometry and level terms ---------------------------------------------------------

double RayVerb::NormalizeAngle(double a) const {
    // A value that is not finite never reaches the range; it is left as it is.
    if (!std::isfinite(a)) return a;
    // Far outside the circle the loops below would run for ever; reduce such a value first.
    if (std::fabs(a) > 1e6) a = std::fmod(a, twoPi);
    while (a >= twoPi) a -= twoPi;
    while (a < 0.0) a += twoPi;
    return a;
}

// Measured from the positive x axis toward positive z: from (0,0) to (0,-1) atan2 gives -pi/2,
// which becomes 3 pi/2. Coincident points give 0.
double RayVerb::Angle(double x1, double z1, double x2, double z2) const {
    return NormalizeAngle(std::atan2(z2 - z1, x2 - x1));
}

double RayVerb::Distance(double x1, double z1, double x2, double z2) const {
    const double s = (x1 - x2) * (x1 - x2) + (z1 - z2) * (z1 - z2);
    // The limit applies to the square, so points closer than about 0.0003 have distance exactly 0.
    return s < 1e-7 ? 0.0 : std::sqrt(s);
}

// Gives a * x + b * z + c = 0. The points (0,1) and (2,5) give a = -2, b = 1, c = -1. A vertical
// line is written as x - x1 = 0, as its slope would divide by zero.
void RayVerb::LineCoefficients(double x1, double z1, double x2, double z2, double& a, double& b,
                               double& c) const {
    if (std::fabs(x2 - x1) < 1e-7) {
        a = 1.0;
        b = 0.0;
        c = -x1;
        return;
    }
    a = -(z2 - z1) / (x2 - x1);
    b = 1.0;
    c = -a * x1 - z1;
}

// Expects an angle from NormalizeAngle, because the signs of both steps are chosen by comparing it
// with multiples of pi/2. At 3 pi/4 and d = 2 both steps are sqrt(4 / 2), about 1.41, with x
// falling and z rising.
void RayVerb::PointAlong(double x, double z, double angle, double d, double& xOut,
                         double& zOut) const {
    if (angle == halfPi || angle == 3.0 * halfPi) {
        xOut = x;
        zOut = angle < pi ? z + d : z - d;
        return;
    }
    const double t = std::tan(angle);
    const double dx = std::sqrt(d * d / (t * t + 1.0));
    // Rounding can leave d^2 - dx^2 a hair below 0 when the direction is nearly horizontal.
    const double dz = std::sqrt(std::max(0.0, d * d - dx * dx));
    zOut = angle < pi ? z + dz : z - dz;
    xOut = (angle > halfPi && angle < 3.0 * halfPi) ? x - dx : x + dx;
}

// Subtracts twice the part of the direction normal to the surface, which amounts to 2 *
// surfaceAngle - angle. A ray at 7 pi/4 meeting a horizontal surface leaves at pi/4.
double RayVerb::Reflect(double angle, double surfaceAngle) const {
    const double s = std::sin(angle - surfaceAngle);
    return NormalizeAngle(std::atan2(std::sin(angle) - 2.0 * std::cos(surfaceAngle) * s,
                                     std::cos(angle) + 2.0 * std::sin(surfaceAngle) * s));
}

double RayVerb::AtmosphericAtten(double d) const { return 0.001 * d; }

// Depends on currentSource and is 0 without one. The term vanishes at d = 5000; with a distance
// term of 15 and d = 500 it is 5 * log10(0.1) = -5.
double RayVerb::ExcessDivergence(double d) const {
    if (currentSource == nullptr) return 0.0;
    const double term = currentSource->distTerm;
    if (term == 10.0) return 0.0;
    if (d < 1e-7) d = 1e-7;
    return (term - 10.0) * std::log10(0.0002 * d);
}

// level holds at distance 50, where 0.02 * d is 1. With a distance term of 10, ten times that
// distance lowers it by 10. A distance of practically 0 is taken as 1 to keep the logarithm
// finite.
double RayVerb::LevelAtDistance(double level, double distTerm, double d) const {
    if (d < 1e-7) d = 1.0;
    return level - distTerm * std::log10(0.02 * d);
}

// Starts at 0 when D equals reference, so there is no jump there. At ten times the reference an
// alpha of 0.5 gives 5.
double RayVerb::GroundAtten(double alpha, double reference, double D) const {
    if (D < reference) return 0.0;
    return 10.0 * alpha * std::log10(D / reference);
}

// ---- direct terms and the degradation ------------------------------------------------------

void RayVerb::ComputeDirectTerms() {
    for (surstruct& s : surfaces) {
        s.length = Distance(s.x1, s.z1, s.x2, s.z2);
        s.angle = Angle(s.x1, s.z1, s.x2, s.z2);
        LineCoefficients(s.x1, s.z1, s.x2, s.z2, s.a, s.b, s.c);
        // An edge value other than 1 selects the second edge.
        const int e = s.edge == 1 ? 0 : 1;
        s.edgeX = edgeX[e];
        s.edgeZ = edgeZ[e];
    }
    for (const soustruct& s : sources) {
        for (const recstruct& r : receivers) {
            const double d = Distance(s.x, s.z, r.x, r.z);
            // The reference stays valid through the next statement because nothing there resizes
            // results. Item 4 is the free-field level and item 1 the same less the ground loss;
            // items 2 and 3 are not written here.
            double& freeField = Cell(r.index, s.index, 4);
            freeField = LevelAtDistance(s.level, s.distTerm, d) - 0.001 * d;
            Cell(r.index, s.index, 1) =
                freeField - GroundAtten(r.alpha, s.alphaTerm, std::fabs(s.x - r.x));
        }
    }
    // Clearance: a sub-source lying on a surface segment (or on a phantom prolongation).
    if (out == nullptr) return;
    for (const soustruct& s : sources) {
        for (const surstruct& surface : surfaces) {
            const double p = std::fabs(surface.a * s.x + surface.b * s.z + surface.c) /
                             std::sqrt(surface.a * surface.a + surface.b * surface.b);
            // The negated form also skips a distance that is not a number.
            if (!(p < 1e-7)) continue;
            const auto along = [&](double x, double z) {
                const double d = Distance(s.x, s.z, x, z);
                const double q = d * d - p * p;
                return q < 1e-7 ? 0.0 : std::sqrt(q);
            };
            const double l1 = along(surface.x1, surface.z1);
            const double l2 = along(surface.x2, surface.z2);
            // The two distances add up to the length only if the source lies between the ends. One
            // unit past the end of a segment of length 4 they are 5 and 1, leaving 2.
            if (l1 + l2 - surface.length < 1e-7) {
                *out << "Warning - source " << s.index << " is dangerously close to surface "
                     << surface.index << '\n';
            }
        }
    }
}

// Counts the horizontal distance to the receiver's own edge in whole units, dropping the fraction.
// For z = 5, mean edge height 15, difference 3, factor 0.95 and n = 100 the sum is -0.4 + 2.85 +
// 0.072 - 0.3 = 2.222. Negative sums become 0.
double RayVerb::Degradation(double difference, const recstruct& receiver) const {
    const double xe = receiver.edge == 1 ? edgeX[0] : edgeX[1];
    const double n = std::fabs(std::trunc(receiver.x - xe));
    const double value = 0.04 * (receiver.z - (edgeZ[0] + edgeZ[1]) * 0.5) +
                         difference * degradationFactor + 0.072 - 0.003 * n;
    // Passed on as it is, since the comparison below would turn a value that is not a number into
    // 0 and StoreResults could no longer report it.
    if (!std::isfinite(value)) return value;
    return value > 0.0 ? value : 0.0;
}
