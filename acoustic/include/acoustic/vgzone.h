#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "acoustic/hsegment.h"

// A zone crossed by a leg, held by the edges where the leg enters and leaves it.
class HVGZone2D {
public:
    HVGZone2D() = default;
    explicit HVGZone2D(const HSegment& edge) : firstEdge(edge) {}

    bool operator==(const HVGZone2D& other) const { return firstEdge == other.firstEdge; }
    // Zones are ordered by the start of their first edge (x, then y).
    bool operator<(const HVGZone2D& other) const { return firstEdge.start < other.firstEdge.start; }

    HSegment firstEdge;
};

class HVGZone3D : public HVGZone2D {
public:
    HVGZone3D(const HSegment& edge, const std::string& zoneName) : HVGZone2D(edge), name(zoneName) {}

    HSegment& GetFirstEdge() { return firstEdge; }
    HSegment& GetSecondEdge() { return secondEdge; }
    const HSegment& GetFirstEdge() const { return firstEdge; }
    const HSegment& GetSecondEdge() const { return secondEdge; }
    const std::string& GetName() const { return name; }
    int32_t IsClosed() const { return closed; }

    // Sets the exit edge (line flags included) and closes the zone.
    void SetSecondEdge(const HSegment& edge);
    // Exchanges the two edges and closes the zone.
    void SwapEdges();

    HSegment secondEdge;  // both ends unset until set
    int32_t closed = 0;
    std::string name;
};

// "Three Dimensional Zone", its two edges and its name.
std::ostream& operator<<(std::ostream& out, const HVGZone3D& zone);

class HVGGroundZone : public HVGZone3D {
public:
    HVGGroundZone(float resistivity, const std::string& zoneName, const HSegment& edge)
        : HVGZone3D(edge, zoneName), flowResistivity(resistivity)
    {
    }

    float flowResistivity;  // cgs rayls
};

class HVGTreeZone : public HVGZone3D {
public:
    HVGTreeZone(float treeHeight, const std::string& zoneName, const HSegment& edge)
        : HVGZone3D(edge, zoneName), height(treeHeight)
    {
    }

    // Length of the part of leg inside the zone: the region between the two edges under the canopy
    // line, which runs at the ordinate height.
    float OverlapLength(const HSegment& leg);

    float height;  // metres
};
