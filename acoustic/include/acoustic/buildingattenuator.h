#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "acoustic/acousticparameters.h"
#include "acoustic/pathpoint.h"

class HVGBuildingPoint;
class HRegressionLineSegment;

// One building row on a piece of the path level: its top, the top's image in the ground and its
// ground point, in extended precision.
class HABuildingObject {
public:
    explicit HABuildingObject(HVGBuildingPoint* buildingPoint);
    HABuildingObject(const HABuildingObject&) = default;
    HABuildingObject& operator=(const HABuildingObject&) = default;

    const VPoint& Top() const { return top; }
    const VPoint& Image() const { return image; }
    const VPoint& Ground() const { return ground; }
    float GapFraction() const { return gapFraction; }
    HVGBuildingPoint* Point() const { return point; }

    // Mirrors top, ground and image in the line of the segment.
    void Reflect(const VSegment& mirror);

    HVGBuildingPoint* point = nullptr;  // not owned
    VPoint top;
    VPoint image;
    VPoint ground;
    float gapFraction = 0.0f;
};

using HABuildingObjectList = std::list<std::unique_ptr<HABuildingObject>>;

// The building rows of one ground regression line. Adding puts a row at the front; iteration runs
// from the front.
class HABuildingAttenuator {
public:
    explicit HABuildingAttenuator(HRegressionLineSegment* segment = nullptr);
    // Copies every row of other (may be null); the copy iterates in the reverse order of other.
    explicit HABuildingAttenuator(const HABuildingAttenuator* other);
    HABuildingAttenuator(const HABuildingAttenuator& other) : HABuildingAttenuator(&other) {}
    HABuildingAttenuator& operator=(const HABuildingAttenuator&) = delete;
    ~HABuildingAttenuator();

    void Build(HRegressionLineSegment* segment);
    void Clear();
    void Reflect(const VSegment& mirror);
    // The rows that the path segment passes through (count) and the attenuation in dB per band of the
    // one that attenuates most at the reference band, for the path level's active bands.
    void Attenuate(const VSegment& path, int16_t& crossed, float attenuations[kBandCount]) const;

    int16_t Count() const { return count; }
    const HABuildingObjectList& Objects() const { return objects; }

    HABuildingObjectList objects;
    int16_t count = 0;
};
