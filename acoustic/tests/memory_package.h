/*
 * Stands in for the stored intersection packages, so that code reading them through the access
 * interfaces can run on data built in a test. A test makes an object, gives it a segment and adds
 * crossings of that segment; the reader then moves a cursor with Seek and fetches with Get. The
 * package owns all of these in deques and links them by plain pointers. Status fields let a test
 * make chosen fetches fail, and counters record how often items were fetched and given back.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "acoustic/intersectaccess.h"

// The run's persistent intersection packages held in memory: input objects, their points and
// segments, and the leg's crossings in set order. Lengths are given in feet as they are stored.
struct MemoryPoint : FPointAccess {
    int16_t flags = 0;
    float heightIncrement = 0.0f;
    float nrcLeft = 0.0f;
    float nrcRight = 0.0f;
    MemoryPoint* imaged = nullptr;
    // Any value but 0 is returned as the error and the caller's pointer is set to null. With 0 and
    // no imaged point, the call succeeds and still gives null.
    int32_t imagedStatus = 0;
    int forgets = 0;

    int16_t GetFlags() const override { return flags; }
    float GetHeightIncrement() const override { return heightIncrement; }
    float GetNrcLeft() const override { return nrcLeft; }
    float GetNrcRight() const override { return nrcRight; }
    int32_t GetImagedPoint(FPointAccess*& point) override
    {
        point = imagedStatus == 0 ? imaged : nullptr;
        return imagedStatus;
    }
    // Only counts the call: the point stays alive and readable, so a test can check the count
    // afterwards.
    void Forget() override { ++forgets; }
};

// One type serves every kind of object: each getter answers whatever the type says, so a test sets
// only the fields its reader uses.
struct MemoryObject : FRunObjectAccess {
    int32_t type = kObjectTypePlain;
    float width = 12.0f;
    MemoryObject* imaged = nullptr;
    int32_t imagedStatus = 0;
    int32_t barrierType = 0;
    float topWidth = 0.0f;
    float sideSlopeRun = 2.0f;
    float sideSlopeRise = 1.0f;
    int16_t percentage = 0;
    std::string name;
    int32_t flowResistivity = 0;
    float height = 0.0f;
    int forgets = 0;

    int32_t GetObjectType() const override { return type; }
    float GetWidth() const override { return width; }
    int32_t GetImagedRoadway(FRunObjectAccess*& roadway) override
    {
        roadway = imagedStatus == 0 ? imaged : nullptr;
        return imagedStatus;
    }
    int32_t GetBarrierType() const override { return barrierType; }
    float GetTopWidth() const override { return topWidth; }
    float GetSideSlopeRun() const override { return sideSlopeRun; }
    float GetSideSlopeRise() const override { return sideSlopeRise; }
    int16_t GetPercentage() const override { return percentage; }
    const char* GetName() const override { return name.c_str(); }
    int32_t GetFlowResistivity() const override { return flowResistivity; }
    float GetHeight() const override { return height; }
    void Forget() override { ++forgets; }
};

// Owns neither the object nor the point; both must outlive it.
struct MemorySegment : FSegmentAccess {
    MemoryObject* owner = nullptr;
    MemoryPoint* start = nullptr;
    FRunObjectAccess* GetOwner() const override { return owner; }
    FPointAccess* GetStart() const override { return start; }
};

struct MemoryIntersect : FIntersectAccess {
    MemorySegment* segment = nullptr;
    float fraction = 0.0f;
    float ground = 0.0f;  // feet
    float top = 0.0f;     // feet
    int16_t flags = 0;
    float angle = 0.0f;

    const FSegmentAccess* GetSegment() const override { return segment; }
    float GetFraction() const override { return fraction; }
    float GetGroundElevation() const override { return ground; }
    float GetTopElevation() const override { return top; }
    int16_t GetFlags() const override { return flags; }
    float GetCrossingAngle() const override { return angle; }
};

class MemoryPackage : public FIntersectPackageAccess {
public:
    float length = 0.0f;  // feet
    const FSegmentAccess* sourceSegment = nullptr;
    const FSegmentAccess* reflectingSegment = nullptr;
    // Zero-based position in the crossings. The cursor is never negative, so -1 makes no fetch
    // fail.
    int32_t failGetAt = -1;  // element whose fetch fails with a database error
    // Counts successful fetches only, so it equals ungets once each fetched crossing has been
    // given back.
    int gets = 0;
    int ungets = 0;

    float GetLength() const override { return length; }
    const FSegmentAccess* GetSourceRoadwaySegment() const override { return sourceSegment; }
    const FSegmentAccess* GetReflectingBarrierSegment() const override { return reflectingSegment; }
    int32_t GetNum() override { return static_cast<int32_t>(crossings.size()); }
    int32_t Seek(int32_t offset, int32_t mode) override
    {
        // Any mode other than from-first moves relative to the cursor.
        const int64_t target = mode == kOdSeekFromFirst ? offset : position + offset;
        if (target < 0 || target >= static_cast<int64_t>(crossings.size())) {
            // A target off either end parks the cursor just past the last crossing. With 3
            // crossings and the cursor at 2, a step of 1 leaves it at 3; a step of -1 from there
            // finds the last one again.
            position = static_cast<int32_t>(crossings.size());
            return kOdEndOfSet;
        }
        position = static_cast<int32_t>(target);
        return 0;
    }
    // Leaves the cursor where it is, so repeated calls give the same crossing until Seek moves it.
    // On failure the caller's pointer is null.
    int32_t Get(const FIntersectAccess*& intersect) override
    {
        intersect = nullptr;
        if (position == failGetAt)
            return -1001;
        if (position < 0 || position >= static_cast<int32_t>(crossings.size()))
            return kOdEndOfSet;
        ++gets;
        intersect = crossings[position];
        return 0;
    }
    void Unget(const FIntersectAccess*) override { ++ungets; }

    // Builders: each adds an object (with one segment and its start point) or a crossing of one.
    MemoryObject& Object(int32_t type)
    {
        objects.emplace_back();
        objects.back().type = type;
        return objects.back();
    }
    // Pass a start point to let several segments share it; without one, a new point with default
    // values is made for this segment.
    MemorySegment& Segment(MemoryObject& owner, MemoryPoint* start = nullptr)
    {
        if (start == nullptr) {
            points.emplace_back();
            start = &points.back();
        }
        segments.emplace_back();
        segments.back().owner = &owner;
        segments.back().start = start;
        return segments.back();
    }
    MemoryIntersect& Cross(MemorySegment& segment, float fraction, float groundFeet, float topFeet,
                           float angle = 1.5707964f, int16_t flags = 0)
    {
        intersects.emplace_back();
        MemoryIntersect& crossing = intersects.back();
        crossing.segment = &segment;
        crossing.fraction = fraction;
        crossing.ground = groundFeet;
        crossing.top = topFeet;
        crossing.angle = angle;
        crossing.flags = flags;
        // The reader meets crossings in the order of these calls, whatever their fractions.
        crossings.push_back(&crossing);
        return crossing;
    }

    // Deques, because adding at the end does not move the elements already there: the references
    // the builders return and the pointers between items stay valid as more are added. A vector
    // could move them when it grows.
    std::deque<MemoryObject> objects;
    std::deque<MemoryPoint> points;
    std::deque<MemorySegment> segments;
    std::deque<MemoryIntersect> intersects;
    std::vector<MemoryIntersect*> crossings;

private:
    // Starts at the first crossing, so Get works before any Seek.
    int32_t position = 0;
};

// Metres as the stored feet that the engine's factor 0.305 turns back into them.
inline float Feet(float metres)
{
    // 3.05 m becomes 10 ft. Dividing by the exact foot, 0.3048, would give about 10.007 ft, which
    // the engine would read back as about 3.052 m.
    return metres / 0.305f;
}
