// The ray trace of the parallel-barrier analysis: rays fired from each sub-source, reflected off
// the surface chain, delivering energy to the locations they pass and, over a grazed barrier
// edge, to the locations behind it; the attenuation of the barrier edges along an unfolded
// reflected path (see calcsnd/rayverb.h). Nothing here allocates: the ray lives in the object.
#include <calcsnd/rayverb.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>

#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

// 10^(0.1 L), as the analysis computes it.
double PowerOfLevel(double level) { return std::exp(0.1 * level * std::log(10.0)); }

}  // namespace

// Fires kRaysPerSource rays from each sub-source, which pile up energy in Cell, then turns the
// energies into levels and sums these over the sources. The conversion has to wait for the last
// ray, because it divides by the hits a source collected over all its rays. A cancel returns false
// with raw energies still in the cells and summed false, so the caller must not store them.
bool RayVerb::Trace(FGaugeDialog* gauge) {
    summed = false;
    if (gauge != nullptr) {
        gauge->SetRange(0, kRaysPerSource);
        gauge->EnableCancel(true);
    }
    for (const soustruct& source : sources) {
        currentSource = &source;
        if (gauge != nullptr) {
            char line[100];
            std::snprintf(line, sizeof line, "Processing source %d of %d", source.index,
                          numSources);
            gauge->SetLine1(line);
        }
        for (rayNumber = 1; rayNumber <= kRaysPerSource; ++rayNumber) {
            LaunchRay();
            TraceRay();
            if (gauge != nullptr && gauge->Step(rayNumber, 500, false) == kGaugeCancelled) {
                return false;
            }
        }
    }
    EnergyToLevels();
    SumSources();
    return true;
}

// The first ray of a source draws a random angle. Each later one turns the angle that the previous
// ray left in ray[0] by 0.0001 of a full turn, 0.036 degrees, so nothing in between may change
// ray[0].angle.
void RayVerb::LaunchRay() {
    RaySegment& segment = ray[0];
    // Seeded only at the source with index 1; the other sources draw on from the same sequence, so
    // the same seed and design repeat the whole run.
    if (rayNumber == 1 && currentSource->index == 1) random.Seed(static_cast<uint32_t>(randomSeed));
    if (rayNumber == 1) {
        segment.angle = random.Next() * (1.0 / RayVerbRandom::kRayVerbRandomMax) * twoPi;
    } else {
        segment.angle = NormalizeAngle(segment.angle + 0.0001 * twoPi);
    }
    segment.pathLength = 0.0;
    segment.length = 0.0;
    segment.x0 = currentSource->x;
    segment.z0 = currentSource->z;
    segment.energy = 1.0;
    segment.groundEnergy = 1.0;
    segment.edgeRole = 0;
    // ray[0] still holds the edge of the previous ray; hit type 0 makes EdgeAtten pass over it
    // until FindNextHit sets a new one.
    segment.hitType = 0;
    OpenSegment(0);
}

// Needs the start and angle set, and puts a provisional end kReach ahead. FindNextHit later pulls
// the end back to the hit, which lies on the same line, so a, b and c remain valid.
void RayVerb::OpenSegment(int k) {
    RaySegment& segment = ray[k];
    PointAlong(segment.x0, segment.z0, segment.angle, kReach, segment.x1, segment.z1);
    segment.length = kReach;
    LineCoefficients(segment.x0, segment.z0, segment.x1, segment.z1, segment.a, segment.b,
                     segment.c);
}

void RayVerb::TraceRay() {
    // Mode 0 runs before a surface is looked for, so it counts the direct ray as if nothing stood
    // in its way. EnergyToLevels uses this count as its reference.
    ReceiverHits(0, 0);
    int k = 0;
    for (;;) {
        RaySegment& segment = ray[k];
        if (!FindNextHit(k)) {
            ReceiverHits(k, 3);
            return;
        }
        if (segment.hitType == surstruct::kNoBarrier) {
            ++k;
        } else {
            const double ex = segment.edgeX;
            const double ez = segment.edgeZ;
            // FindNextHit has already opened segment k + 1, so both the arriving and the reflected
            // ray are tested against the edge; at the last segment there is no reflected one.
            if (PassesNear(k, ex, ez) || (k < kMaxSegment && PassesNear(k + 1, ex, ez))) {
                // The path grazes the edge: it diffracts to the locations behind it, and the edge
                // then bounds the face the ray reflects from.
                segment.edgeRole = -1;
                // The role has to be -1 during this call: EdgeAtten then takes the edge as passed
                // over and lit when the sight line runs above it. With role 1 it is lit when the
                // line runs below it.
                DiffractToReceivers(k);
                segment.edgeRole = 1;
            } else if (segment.hitType == surstruct::kPhantom) {
                // Off a phantom the ray delivers as if no barrier stood there.
                segment.hitType = surstruct::kNoBarrier;
                ReceiverHits(k, 3);
                segment.hitType = surstruct::kPhantom;
            }
            ++k;
        }
        // The segment count is tested before ray[k] is looked at: there is no segment 21.
        if (k > kMaxSegment) return;
        if (ray[k].energy < kEnergyFloor || ray[k].pathLength > kReach) return;
    }
}

// Picks the nearest surface ahead, shortens segment k to it and prepares segment k + 1. Without a
// hit it returns false and leaves the segment at full reach with hit type 0. Of two surfaces at
// the same distance the earlier in the list wins.
bool RayVerb::FindNextHit(int k) {
    RaySegment& segment = ray[k];
    double best = kReach;
    double hitX = 0.0;
    double hitZ = 0.0;
    const surstruct* hit = nullptr;
    for (const surstruct& surface : surfaces) {
        double x = 0.0;
        double z = 0.0;
        if (!IntersectSurface(k, surface, x, z)) continue;
        const double d = Distance(segment.x0, segment.z0, x, z);
        if (d < best) {
            best = d;
            hitX = x;
            hitZ = z;
            hit = &surface;
        }
    }
    if (hit == nullptr || !(best < kReach)) return false;

    segment.x1 = hitX;
    segment.z1 = hitZ;
    segment.length = best;
    segment.pathLength += best;
    segment.hitType = hit->type;
    segment.edgeRole = 1;
    segment.edgeX = hit->edgeX;
    segment.edgeZ = hit->edgeZ;
    // The edge is kept relative to the hit point, as direction and distance, so that UnfoldImages
    // can place it again from the image of that point.
    segment.edgeAngle = Angle(hitX, hitZ, hit->edgeX, hit->edgeZ);
    segment.edgeDistance = Distance(hitX, hitZ, hit->edgeX, hit->edgeZ);
    if (k + 1 <= kMaxSegment) {
        RaySegment& next = ray[k + 1];
        next.angle = Reflect(segment.angle, hit->angle);
        next.pathLength = segment.pathLength;
        next.x0 = hitX;
        next.z0 = hitZ;
        // Two surfaces of absorption 0.1 leave 0.9 and then 0.81 of the energy. groundEnergy
        // follows the same course but drops to 0 for good at the first barrier or phantom, so
        // quantity 2 leaves out what such a surface reflected and quantity 3 includes it.
        next.energy = (1.0 - hit->absorption) * segment.energy;
        next.groundEnergy =
            hit->type == surstruct::kNoBarrier ? (1.0 - hit->absorption) * segment.groundEnergy
                                               : 0.0;
        next.edgeRole = 0;
        next.hitType = 0;
        OpenSegment(k + 1);
    }
    return true;
}

// Solves the two line equations a x + b z + c = 0 for their common point, then checks that it lies
// on both pieces. The negated comparisons also reject a result that is not a number.
bool RayVerb::IntersectSurface(int k, const surstruct& surface, double& x, double& z) const {
    const RaySegment& segment = ray[k];
    const double det = surface.a * segment.b - segment.a * surface.b;
    if (det == 0.0) return false;
    const double px = (surface.b * segment.c - segment.b * surface.c) / det;
    const double pz = (segment.a * surface.c - surface.a * segment.c) / det;
    const double d = Distance(segment.x0, segment.z0, px, pz);
    // The lower bound keeps a ray from hitting again, at distance 0, the surface it has just left.
    if (!(d >= 1e-7 && d <= kReach)) return false;
    if (!(Distance(surface.x1, surface.z1, px, pz) <= surface.length)) return false;
    if (!(Distance(surface.x2, surface.z2, px, pz) <= surface.length)) return false;
    // Rejects points behind the start: the provisional end is kReach ahead, so a point 5 behind is
    // kReach + 5 away from it. This works only before FindNextHit moves the end.
    if (!(Distance(segment.x1, segment.z1, px, pz) <= kReach)) return false;
    x = px;
    z = pz;
    return true;
}

bool RayVerb::PassesNear(int k, double px, double pz) const {
    const RaySegment& segment = ray[k];
    double delta = std::fabs(segment.angle - Angle(segment.x0, segment.z0, px, pz));
    // Takes the short way round: directions of 350 and 10 degrees differ by 340, which becomes 20.
    // More than 90 degrees means the point lies behind the start.
    if (delta > pi) delta = twoPi - delta;
    if (delta > halfPi) return false;
    const double distance = std::fabs(segment.a * px + segment.b * pz + segment.c) /
                            std::sqrt(segment.a * segment.a + segment.b * segment.b);
    return distance <= targetRadius;
}

// The distance is measured straight from the unfolded source image, so it spans all reflections.
// No term for the spreading of the rays is added, as fewer rays pass a target of fixed radius the
// farther away it is.
void RayVerb::ReceiverHits(int k, int mode) {
    UnfoldImages(k);
    const double ix = ray[0].imageX;
    const double iz = ray[0].imageZ;
    const int s = currentSource->index;
    for (const recstruct& r : receivers) {
        if (!PassesNear(k, r.x, r.z)) continue;
        const double d = Distance(ix, iz, r.x, r.z);
        double level = AtmosphericAtten(d) + ExcessDivergence(d);
        if (mode == 0) {
            Cell(r.index, s, 0) += 2.0 / PowerOfLevel(level);
        } else if (mode == 3) {
            // The last four arguments have no effect on the result at this level: NetBarrierAtten
            // uses p1 to p3 only in nested calls, to which it passes its own values.
            level += NetBarrierAtten(0, k, ix, iz, r.x, r.z, ix, r.x, 10000.0, 0);
            const double factor = PowerOfLevel(level);
            Cell(r.index, s, 2) += ray[k].groundEnergy / factor;
            Cell(r.index, s, 3) += ray[k].energy / factor;
        }
    }
}

void RayVerb::DiffractToReceivers(int k) {
    UnfoldImages(k);
    const RaySegment& segment = ray[k];
    const double ix = ray[0].imageX;
    const double iz = ray[0].imageZ;
    const int s = currentSource->index;
    const int side = Distance(segment.edgeX, segment.edgeZ, edgeX[0], edgeZ[0]) > targetRadius
                         ? 2 : 1;
    // The line from the image source over a point one target radius above the edge.
    double ma = 0.0;
    double mb = 0.0;
    double mc = 0.0;
    LineCoefficients(ix, iz, segment.edgeX, segment.edgeZ + targetRadius, ma, mb, mc);
    for (const recstruct& r : receivers) {
        if (r.edge != side) continue;
        const double p = std::fabs(ma * r.x + mb * r.z + mc) / std::sqrt(ma * ma + mb * mb);
        const double zLine = std::fabs(mb) < 1e-7 ? r.z : -(ma * r.x + mc) / mb;
        // Above the line and farther than the target radius: the location sees past the edge.
        if (zLine < r.z && p > targetRadius) continue;
        const double d = Distance(ix, iz, r.x, r.z);
        // The ray stands for the energy at the edge, after pathLength; the first term spreads it
        // over the rest of the way. A location at twice that distance gets 3.0 dB less.
        const double level = 10.0 * std::log10(d / segment.pathLength) + AtmosphericAtten(d) +
                             ExcessDivergence(d) +
                             NetBarrierAtten(0, k, ix, iz, r.x, r.z, ix, r.x, 10000.0, 0);
        const double factor = PowerOfLevel(level);
        Cell(r.index, s, 2) += segment.groundEnergy / factor;
        Cell(r.index, s, 3) += segment.energy / factor;
    }
}

void RayVerb::EnergyToLevels() {
    for (int s = 1; s <= numSources; ++s) {
        for (int r = 1; r <= numReceivers; ++r) {
            double hits = Cell(r, s, 0);
            if (hits < kEnergyFloor) {
                hits = kEnergyFloor;
                Warn("Warning - ray energy too small");
            }
            // Scales the traced energy by the direct level in quantity 4: with 60 dB, 200 direct
            // hits and an energy of 50 the result is 10 log10(1000000 / 200 * 50), or 54.0 dB. The
            // cells are overwritten, so this may run only once per trace.
            const double factor = PowerOfLevel(Cell(r, s, 4)) / hits;
            for (int q : {2, 3}) {
                double& cell = Cell(r, s, q);
                if (cell < kEnergyFloor) {
                    cell = kEnergyFloor;
                    Warn("Warning - ray energy too small");
                }
                cell = 10.0 * std::log10(factor * cell);
            }
        }
    }
}

bool RayVerb::SumSources() {
    summed = false;
    // Without a sub-source there is nothing to sum: the totals would be the logarithm of 0.
    if (numSources < 1) {
        ReportDbError(nullptr, RAYVERB_ERR_NO_SOURCES, "calcsnd/rayverb", __LINE__);
        return false;
    }
    for (int r = 1; r <= numReceivers; ++r) {
        for (int q : {4, 1, 2, 3}) {
            double sum = 0.0;
            for (int s = 1; s <= numSources; ++s) sum += PowerOfLevel(Cell(r, s, q));
            // Source index 0 holds the totals. Levels add as energies: two sources of 60 dB give
            // 63.0.
            Cell(r, 0, q) = 10.0 * std::log10(sum);
        }
    }
    summed = true;
    return true;
}

// ---- barrier attenuation along a ray path --------------------------------------------------

void RayVerb::UnfoldImages(int k) {
    const double back = NormalizeAngle(ray[k].angle - pi);
    double turn = pi;
    ray[k].imageX = ray[k].x0;
    ray[k].imageZ = ray[k].z0;
    ray[k].imageEdgeX = ray[k].edgeX;
    ray[k].imageEdgeZ = ray[k].edgeZ;
    for (int j = k - 1; j >= 0; --j) {
        const RaySegment& after = ray[j + 1];
        RaySegment& segment = ray[j];
        PointAlong(after.imageX, after.imageZ, back, segment.length, segment.imageX,
                   segment.imageZ);
        const double edgeDirection =
            NormalizeAngle(back + turn - after.angle + segment.edgeAngle);
        turn = NormalizeAngle(turn + pi);
        PointAlong(after.imageX, after.imageZ, edgeDirection, segment.edgeDistance,
                   segment.imageEdgeX, segment.imageEdgeZ);
    }
}

// delta is the detour over the edge against the straight line. In shadow, a delta of 1 gives x =
// 2.51 and, with a term of 15, 5 + 15 log10(2.51 / 0.987) = 11.1 dB. A vertical sight line counts
// as shadow, since zLine is then set to the edge height.
double RayVerb::EdgeAtten(double ax, double az, double bx, double bz, int j) const {
    const RaySegment& segment = ray[j];
    if (segment.hitType == 0) return 0.0;
    const double ex = segment.imageEdgeX;
    const double ez = segment.imageEdgeZ;
    const double zLine = std::fabs(bx - ax) > 1e-7 ? az + (ex - ax) * (bz - az) / (bx - ax) : ez;
    const double delta = Distance(ax, az, ex, ez) + Distance(ex, ez, bx, bz) -
                         Distance(ax, az, bx, bz);
    const double x = delta > 1e-7 ? std::sqrt(2.0 * pi * delta) : 0.0;
    const double term = currentSource != nullptr ? currentSource->barrTerm : 15.0;
    const bool lit = (zLine > ez && segment.edgeRole == -1) || (zLine < ez && segment.edgeRole == 1);
    if (lit) {
        // At 0.23 x is 1.20 and the formula has fallen to about 0 with a term of 15. The limit
        // also keeps x below half pi, where the tangent changes sign and the logarithm would fail.
        if (delta > 0.23) return 0.0;
        if (x < 1e-4) return 5.0;
        return 5.0 + term * std::log10(x / std::tan(x));
    }
    if (x < 1e-4) return 5.0;
    return 5.0 + term * std::log10(x / std::tanh(x));
}

// r is the gap between the two edges as a share of the span. At r = 0 the bracket is 6, at 0.1 it
// is 3.9 and for large r it tends to -1.3; as the caller subtracts it, close edges count for less
// and distant ones for slightly more.
double RayVerb::EdgeCorrection(double p1, double p2, double p3, double ex, double atten) const {
    const double weight = 1.0 - std::exp(-0.5 * atten);
    // Ends of the enclosing path on one vertical line: the ratio is infinite, both exponentials
    // vanish.
    if (std::fabs(p1 - p2) <= 1e-7) return weight * -1.3;
    const double r = std::fabs((p3 - ex) / (p1 - p2));
    return weight * (1.3 * (std::exp(-35.0 * r) - 1.0) + 6.0 * std::exp(-1.5 * r));
}

// Takes the strongest edge, then treats the path before it and the path after it the same way,
// with that edge as the new end point. Each call leaves its own edge out of the ranges it passes
// on, so the recursion ends.
double RayVerb::NetBarrierAtten(int first, int last, double ax, double az, double bx, double bz,
                                double p1, double p2, double p3, int depth) const {
    ++depth;
    double best = 0.0;
    int main = -1;
    for (int j = first; j <= last; ++j) {
        const double a = EdgeAtten(ax, az, bx, bz, j);
        if (a > best) {
            best = a;
            main = j;
        }
    }
    if (!(best > 0.0)) return 0.0;
    const double ex = ray[main].imageEdgeX;
    const double ez = ray[main].imageEdgeZ;
    const double left =
        main > first ? NetBarrierAtten(first, main - 1, ax, az, ex, ez, ax, bx, ex, depth) : 0.0;
    const double right =
        main < last ? NetBarrierAtten(main + 1, last, ex, ez, bx, bz, ax, bx, ex, depth) : 0.0;
    const double correction = depth > 1 ? EdgeCorrection(p1, p2, p3, ex, best) : 0.0;
    const double total = best + left + right - correction;
    // A nested edge whose correction exceeds its attenuation adds nothing, rather than lowering
    // the total of the caller.
    return total > 0.0 ? total : 0.0;
}
