#pragma once

#include <iosfwd>

// A point of the vertical cross-section of one leg: x is the horizontal distance along the leg from
// the source, y the elevation, both in metres and in single precision. The cross-section point classes
// derive from it and print themselves through the virtual Print.
//
// A default-constructed point is the unset point (1e-30, 1e-30), not the origin: the engine tests
// whether a point was found or set by comparing it with the unset point.
class HPoint {
public:
    HPoint() = default;
    HPoint(float xValue, float yValue) : x(xValue), y(yValue) {}
    HPoint(const HPoint&) = default;
    HPoint& operator=(const HPoint&) = default;
    virtual ~HPoint() = default;

    // Writes "(x,y)" with the stream's float formatting.
    virtual void Print(std::ostream& out) const;

    float X() const { return x; }
    float Y() const { return y; }
    void Set(float xValue, float yValue)
    {
        x = xValue;
        y = yValue;
    }

    // Exact comparisons of the stored floats, no tolerance; < is lexicographic on (x, y).
    bool operator==(const HPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const HPoint& other) const { return !(*this == other); }
    bool operator<(const HPoint& other) const { return x < other.x || (x == other.x && y < other.y); }
    bool operator>(const HPoint& other) const { return !(*this == other) && !(*this < other); }
    bool operator<=(const HPoint& other) const { return *this == other || *this < other; }
    bool operator>=(const HPoint& other) const { return *this == other || *this > other; }

    float x = 1e-30f;
    float y = 1e-30f;
};

// Calls the virtual Print, so a derived point prints in its own format.
std::ostream& operator<<(std::ostream& out, const HPoint& point);

// The unset point (1e-30, 1e-30): marks an intersection that was not found or a dropped corner.
extern const HPoint unsetPoint;
