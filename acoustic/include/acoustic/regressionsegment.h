#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "acoustic/hsegment.h"
#include "acoustic/sortedlist.h"

class HVGGroundPoint;

// A terrain point covered by a regression line: its distance from the line's parent along the leg and
// its relative position on the line.
class HRegressRemovedPoint {
public:
    HRegressRemovedPoint(HVGGroundPoint* coveredPoint, float pointDistance, float pointFraction)
        : point(coveredPoint), distance(pointDistance), fraction(pointFraction)
    {
    }

    HVGGroundPoint* Point() const { return point; }
    float Distance() const { return distance; }
    float Fraction() const { return fraction; }

    bool operator==(const HRegressRemovedPoint& other) const
    {
        return distance == other.distance && point == other.point;
    }
    bool operator<(const HRegressRemovedPoint& other) const { return distance < other.distance; }

    HVGGroundPoint* point;  // not owned
    float distance;
    float fraction;
};

using HRegressRemovedPointList = HSortedList<HRegressRemovedPoint>;

// A regression line owned by the ground point at its start, with the terrain points it stands for.
class HRegressionLineSegment {
public:
    HRegressionLineSegment() = default;
    HRegressionLineSegment(const HRegressionLineSegment&) = delete;
    HRegressionLineSegment& operator=(const HRegressionLineSegment&) = delete;
    ~HRegressionLineSegment();
    // Every pass of a height makes its lines afresh: they come from blocks kept by the thread.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    HSegment& Line() { return line; }
    const HSegment& Line() const { return line; }
    HVGGroundPoint* Parent() const { return parent; }
    void SetParent(HVGGroundPoint* point) { parent = point; }
    const HRegressRemovedPointList& RemovedPoints() const { return removedPoints; }
    int32_t RemovedPointCount() const { return static_cast<int32_t>(removedPoints.Count()); }
    int16_t BuildingPointCount() const { return buildingPoints; }

    // Takes the record (null is ignored).
    void AddRemovedPoint(HRegressRemovedPoint* record);
    // The same for a record made here, in one allocation with its reference count.
    void AddRemovedPoint(HVGGroundPoint* point, float distance, float fraction);
    void Flush(bool deleteRecords);

    HSegment line;
    HVGGroundPoint* parent = nullptr;  // not owned
    HRegressRemovedPointList removedPoints;
    int16_t buildingPoints = 0;

private:
    void AddRemovedPoint(std::shared_ptr<HRegressRemovedPoint> held);
};
