// The independent reckoning of a receiver (see independent_paths.h): the geometry here is worked
// out in double precision from the plain values, apart from the calculation's legs, intersections,
// energy list and bridge; the engine and the band emission of a flow are the shared parts.
#include "independent_paths.h"

#include <memory_package.h>

#include <acoustic/acoustictriangle.h>
#include <acoustic/intersection.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kFanStep = 10.0 * std::numbers::pi / 180.0;
constexpr double kFeetToMetres = 0.305;  // the engine's factor
constexpr int16_t kEndLeft = 0x08;
constexpr int16_t kEndRight = 0x10;

SpotXYZ Along(const SpotXYZ& a, const SpotXYZ& b, double t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

double PlanLength(const SpotXYZ& a, const SpotXYZ& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Where the lines p0-p1 and q0-q1 meet: s along the first, t along the second; false when they
// are parallel.
bool MeetLines(const SpotXYZ& p0, const SpotXYZ& p1, const SpotXYZ& q0, const SpotXYZ& q1,
               double& s, double& t) {
    const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y, dx2 = q1.x - q0.x, dy2 = q1.y - q0.y;
    const double det = dx1 * dy2 - dy1 * dx2;
    if (std::fabs(det) < 1e-12) return false;
    const double ex = q0.x - p0.x, ey = q0.y - p0.y;
    s = (ex * dy2 - ey * dx2) / det;
    t = (ex * dy1 - ey * dx1) / det;
    return true;
}

// Whether the segments p0-p1 and q0-q1 cross (ends included), and where.
bool Crosses(const SpotXYZ& p0, const SpotXYZ& p1, const SpotXYZ& q0, const SpotXYZ& q1, double& s,
             double& t) {
    return MeetLines(p0, p1, q0, q1, s, t) && s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0;
}

// The acute plan angle between the two lines, radians.
float CrossingAngle(const SpotXYZ& p0, const SpotXYZ& p1, const SpotXYZ& q0, const SpotXYZ& q1) {
    const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y, dx2 = q1.x - q0.x, dy2 = q1.y - q0.y;
    const double c =
        std::fabs(dx1 * dx2 + dy1 * dy2) / (std::hypot(dx1, dy1) * std::hypot(dx2, dy2));
    return static_cast<float>(std::acos(std::min(c, 1.0)));
}

// The side of the line a-b on which p lies, as a crossing's flag: right or left looking from a
// towards b.
int16_t EndSide(const SpotXYZ& a, const SpotXYZ& b, const SpotXYZ& p) {
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return cross < 0.0 ? kEndRight : kEndLeft;
}

// The roadway parameters of the fan's rays: both ends of the sub-segment, and between them where
// a ray turned from the first one by whole steps of 10 degrees about the receiver meets it.
std::vector<double> FanParameters(const SpotXYZ& a, const SpotXYZ& b, const SpotXYZ& r) {
    std::vector<double> parameters{0.0};
    const double first = std::atan2(a.y - r.y, a.x - r.x);
    const double sweep =
        std::remainder(std::atan2(b.y - r.y, b.x - r.x) - first, 2.0 * std::numbers::pi);
    for (int k = 1; k * kFanStep < std::fabs(sweep); ++k) {
        const double angle = first + std::copysign(k * kFanStep, sweep);
        const SpotXYZ ahead{r.x + std::cos(angle), r.y + std::sin(angle), r.z};
        double s = 0.0, t = 0.0;
        if (!MeetLines(r, ahead, a, b, s, t) || s <= 0.0 || t <= 0.0 || t >= 1.0) break;
        parameters.push_back(t);
    }
    parameters.push_back(1.0);
    return parameters;
}

// One leg: the ray from the roadway point at parameter t to the receiver with its crossings.
struct Leg {
    MemoryPackage package;
    int terrainCrossings = 0;
};

void BuildLeg(Leg& leg, const IndependentRun& run, const ReceiverSpot& receiver, double t,
              PathContents contents) {
    MemoryPackage& package = leg.package;
    const SpotXYZ source = Along(run.roadStart, run.roadEnd, t);
    const SpotXYZ& r = receiver.point;
    package.length = static_cast<float>(PlanLength(source, r));

    MemoryObject& road = package.Object(kObjectTypeRoadway);
    road.width = run.roadWidth;
    MemorySegment& roadSegment = package.Segment(road);
    roadSegment.start->flags = run.roadOnStructure;
    package.sourceSegment = &roadSegment;
    package.Cross(roadSegment, 0.0f, static_cast<float>(source.z), static_cast<float>(source.z),
                  CrossingAngle(source, r, run.roadStart, run.roadEnd),
                  EndSide(run.roadStart, run.roadEnd, r));

    // The crossings between the roadway and the receiver, in the order of the ray.
    struct Crossing {
        double along;
        MemorySegment* segment;
        float ground, top, angle;
        int16_t flags;
    };
    std::vector<Crossing> crossings;
    if (contents.walls) {
        for (const WallSegment& wall : run.walls) {
            double s = 0.0, w = 0.0;
            if (!Crosses(source, r, wall.start, wall.end, s, w)) continue;
            MemoryObject& barrier = package.Object(kObjectTypeBarrier);
            MemorySegment& segment = package.Segment(barrier);
            segment.start->flags = wall.onStructure;
            segment.start->heightIncrement = wall.increment;
            segment.start->nrcLeft = wall.nrcLeft;
            segment.start->nrcRight = wall.nrcRight;
            const double ground = wall.start.z + w * (wall.end.z - wall.start.z);
            const double top = ground + wall.startHeight + w * (wall.endHeight - wall.startHeight);
            crossings.push_back({s, &segment, static_cast<float>(ground), static_cast<float>(top),
                                 CrossingAngle(source, r, wall.start, wall.end),
                                 EndSide(wall.start, wall.end, r)});
        }
    }
    if (contents.terrain) {
        for (const TerrainSegment& line : run.terrain) {
            double s = 0.0, w = 0.0;
            if (!Crosses(source, r, line.start, line.end, s, w)) continue;
            MemorySegment& segment = package.Segment(package.Object(kObjectTypeTerrainLine));
            const auto ground = static_cast<float>(line.start.z + w * (line.end.z - line.start.z));
            crossings.push_back({s, &segment, ground, ground,
                                 CrossingAngle(source, r, line.start, line.end),
                                 EndSide(line.start, line.end, r)});
            ++leg.terrainCrossings;
        }
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& x, const Crossing& y) { return x.along < y.along; });
    for (const Crossing& c : crossings)
        package.Cross(*c.segment, static_cast<float>(c.along), c.ground, c.top, c.angle, c.flags);

    MemorySegment& spot = package.Segment(package.Object(kObjectTypeReceiver));
    package.Cross(spot, 1.0f, static_cast<float>(r.z), static_cast<float>(r.z) + receiver.height,
                  0.0f, 0);
}

// The line-source share of the roadway between the parameters t0 and t1 at the receiver:
// (50 / d) theta / pi, d the distance from the roadway's line, theta the angle the piece subtends.
double WedgeShare(const IndependentRun& run, const SpotXYZ& r, double t0, double t1) {
    const SpotXYZ a = Along(run.roadStart, run.roadEnd, t0),
                  b = Along(run.roadStart, run.roadEnd, t1);
    const double length = PlanLength(a, b);
    const double d = std::fabs((b.x - a.x) * (r.y - a.y) - (b.y - a.y) * (r.x - a.x)) / length;
    const double ra = PlanLength(r, a), rb = PlanLength(r, b);
    const double theta =
        std::acos(std::clamp((ra * ra + rb * rb - length * length) / (2.0 * ra * rb), -1.0, 1.0));
    return 50.0 / d * theta / std::numbers::pi;
}

}  // namespace

ReceivedEnergies RecomputeReceiver(const IndependentRun& run, const ReceiverSpot& receiver,
                                   PathContents contents) {
    ReceivedEnergies received;
    HAcousticPathParameters parameters;
    parameters.relativeHumidity = run.humidity;
    parameters.temperature = run.temperature;
    parameters.defaultFlowResistivity = run.groundResistivity;
    parameters.pavementFlowResistivity = run.pavementResistivity;
    const float sourceHeights[3] = {0.0f, 5.0f, 12.0f};
    for (int h = 0; h < 3; ++h)
        parameters.subSourceHeights[h] = static_cast<float>(sourceHeights[h] * kFeetToMetres);
    HRKVAcousticTriangle triangle(&parameters, nullptr);

    // The emission per band of every first flow record of a type, split between the tire and
    // the upper sub-source (heavy trucks: the stack).
    double tire[calcsnd::kBandCount] = {}, engine[calcsnd::kBandCount] = {},
           stack[calcsnd::kBandCount] = {};
    const calcsnd::FVehicleTypeMask trucks = calcsnd::HeavyTruckTypes({});
    calcsnd::FVehicleTypeMask seen;
    for (const calcsnd::FlowRecordValues& flow : run.flows) {
        if (seen.Contains(flow.vehicleType)) continue;
        seen.Add(flow.vehicleType);
        calcsnd::EmissionModel model;
        if (!calcsnd::ChooseEmissionModel(flow.vehicleType, run.pavementType, 0, &model)) continue;
        const double volume = calcsnd::FlowVolumePerHour(run.entryType, flow, run.totals);
        const double speed = calcsnd::FlowSpeed(run.entryType, flow);
        const bool heavy = trucks.Contains(flow.vehicleType);
        for (int band = 0; band < calcsnd::kBandCount; ++band) {
            const calcsnd::SubsourceEnergies e =
                calcsnd::FlowBandEnergy(model, volume, speed, band, heavy);
            tire[band] += e.lower;
            (heavy ? stack : engine)[band] += e.upper;
        }
    }

    const std::vector<double> fan = FanParameters(run.roadStart, run.roadEnd, receiver.point);
    for (std::size_t i = 1; i < fan.size(); ++i) {
        Leg left, right;
        BuildLeg(left, run, receiver, fan[i - 1], contents);
        BuildLeg(right, run, receiver, fan[i], contents);
        received.terrainCrossings += left.terrainCrossings + right.terrainCrossings;
        FIntersectCollection leftLeg, rightLeg;
        leftLeg.Load(&left.package);
        rightLeg.Load(&right.package);
        triangle.UseLegs(&rightLeg, &leftLeg);
        float attenuation[3][kBandCount] = {};
        if (!leftLeg.IsLoaded() || !rightLeg.IsLoaded() ||
            triangle.CalcAttenuations(attenuation) != 0) {
            ++received.failedPaths;
            continue;
        }
        const double share = WedgeShare(run, receiver.point, fan[i - 1], fan[i]);
        for (int band = 0; band < calcsnd::kBandCount; ++band) {
            const double energy =
                share * (tire[band] * attenuation[0][band] + engine[band] * attenuation[1][band] +
                         stack[band] * attenuation[2][band]);
            received.bands[band] += energy;
            received.total += energy;
        }
        ++received.pairs;
    }
    return received;
}
