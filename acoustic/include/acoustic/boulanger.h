#pragma once

#include <cstdint>
#include <vector>

#include "acoustic/acousticparameters.h"
#include "acoustic/complexconstants.h"
#include "acoustic/hpoint.h"

class HSurfaceImpedance;
class HRegressionLineSegment;
class HRegressRemovedPoint;

// The Fresnel ellipse of a ground reflection per band: where the ellipsoid around the reflected line of
// sight meets the ground line along the leg (x extents). Only the extent along the leg weighs the
// ground patches, so the extent across the leg is not computed.
class FresnelEllipseObject {
public:
    // L the length of the reflected line of sight, psi the grazing angle, d the distance along the line
    // of sight to the reflection point. Throws FAcousWarningException for a degenerate ellipse. The
    // extents are computed for the bands firstBand..lastBand only (the others read as 0..0).
    FresnelEllipseObject(float pathLength, float grazing, float distance, const HPoint& reflection,
                         int firstBand = 0, int lastBand = kBandCount - 1);

    void GetExtent(int16_t band, float& first, float& last) const;

    HPoint reflectionPoint;
    float pathLength = 0.0f;
    float grazingAngle = 0.0f;
    float distanceToReflection = 0.0f;
    // The constructor writes every band of the axes and extents (a ground reflection makes one
    // ellipse for each ray: they are not cleared first).
    struct Extent {
        double first;
        double second;
    };
    double semiMajorAxes[kBandCount];
    double semiMinorAxes[kBandCount];
    double centreOffset = 0.0;
    Extent xExtents[kBandCount];
    double cosGrazing = 0.0;
    double sinGrazingSquared = 0.0;

private:
    // The x extents of bands first..last four at a time, with the operations of the two-band form; a
    // remainder is taken as the last four bands (overlapping the block before). Returns the first band
    // not done: first when fewer than four are asked.
    int ExtentsByFour(int first, int last, double cos2, double c, double x);
};

// Reflection coefficients of up to 12 distinct ground surfaces with their weights.
class ReflectionCoeffArray {
public:
    static constexpr int kEntries = 12;

    struct Entry {
        float weight = 0.0f;
        HSurfaceImpedance* surface = nullptr;  // not owned
        float key = 0.0f;                      // flow resistivity, cgs rayls
    };

    // Empty: every entry as Clear leaves it (their initialisers), without clearing them a second time.
    ReflectionCoeffArray() = default;
    void Clear();
    // Adds the weight to the entry of the surface's flow resistivity, or appends a new entry; a 13th
    // distinct flow resistivity is dropped.
    void Add(float weight, HSurfaceImpedance* surface);
    // The same with the surface's flow resistivity (key) already read.
    void Add(float weight, HSurfaceImpedance* surface, float key);

    Entry entries[kEntries]{};
    int16_t count = 0;
};

// The reflection coefficient of a ground line whose impedance changes under the Fresnel ellipse:
// the patches' spherical-wave coefficients weighted by the part of the ellipse each covers.
class HBoulangerSurfaceImpedance {
public:
    HBoulangerSurfaceImpedance(float pathLength, float grazing, float distance, float x, float y, int firstBand = 0,
                               int lastBand = kBandCount - 1);

    // The weighted coefficient of band b over the segment's x range [s0, s1] of the regression line.
    HComplex ReflectionCoefficient(float grazing, int16_t band, float pathLength, const HRegressionLineSegment* line,
                                   float s0, float s1);
    // The same for the bands first..last into out[first..last]: each band's patches are weighed as
    // above (in local storage: the members describing the last band weighed are left as they were),
    // then every surface gives the coefficients of all the bands it covers at once.
    void ReflectionCoefficients(float grazing, int first, int last, float pathLength, const HRegressionLineSegment* line,
                                float s0, float s1, HComplex* out);

    // What ReflectionCoefficients of an object made with (pathLength, grazing, distance, x, first, last)
    // gives into out[first..last] for a line of a single patch that covers the whole segment [s0, s1],
    // where every band's ellipse meets the segment over well more than the least span: every band's
    // weight is then exactly 1, and the result is the patch surface's coefficients (plus 0), without
    // the ellipse. The ellipses of the bands share their foci (the ends of the reflected line of
    // sight), so each contains that of every band of shorter wavelength: the band of the smallest
    // third of a half wavelength asked for bounds them all, with a margin far above the rounding of
    // the extents. False, with nothing written, where that is not shown: then the full weighing holds.
    static bool WholePatchCoefficients(float pathLength, float grazing, float distance, float x, int first, int last,
                                       const HRegressionLineSegment* line, float s0, float s1, HComplex* out);

    // Overlap of [a1, a2] with [b1, b2]; 0 when they do not meet or a range is reversed.
    static float PatchOverlap(float a1, float a2, float b1, float b2);

    float segmentStart = 0.0f;
    float segmentEnd = 0.0f;
    float ellipseStart = 0.0f;
    float ellipseEnd = 0.0f;
    float ellipseLength = 0.0f;
    float patchLength = 0.0f;
    float patchStart = 0.0f;
    float patchEnd = 0.0f;
    const HRegressRemovedPoint* previousPoint = nullptr;
    const HRegressRemovedPoint* currentPoint = nullptr;
    FresnelEllipseObject ellipse;
    ReflectionCoeffArray coefficients;

private:
    // A stretch of the regression line between two of its removed points, with the ground of the first.
    struct Patch {
        float start;
        float end;
        HSurfaceImpedance* surface;  // null where the point has no ground
        float key;                   // its flow resistivity
    };
    // The patches of the line over the segment's x range [s0, s1]: the same for every band. They are
    // kept in storage of the module, shared by the objects (one weighs at a time).
    static std::vector<Patch>& PatchStorage();
    void PreparePatches(const HRegressionLineSegment* line, float s0, float s1);
    // Band b's ellipse extent along the leg clipped to the segment [low, high]; empty (end = start)
    // where they do not meet.
    void ClippedExtent(int16_t band, float low, float high, float& start, float& end) const;
    // Fills coefficients with the prepared patches under band b's ellipse; false when the ellipse has
    // no extent on the segment.
    bool WeighPatches(int16_t band, float s0, float s1);
};
