#pragma once

#include <cstdint>

#include "acoustic/groundpointlist.h"
#include "acoustic/zonelist.h"

class FIntersectCollection;

// The vertical cross-section of one leg: its profile with master copy, its ground and tree zones.
class HVerticalGeometry {
public:
    HVerticalGeometry() = default;
    HVerticalGeometry(const HVerticalGeometry&) = delete;
    HVerticalGeometry& operator=(const HVerticalGeometry&) = delete;
    ~HVerticalGeometry();

    int32_t Reset();
    // Turns every crossing record into profile points or zone crossings, then validates and commits
    // the profile. Returns 0; the result shows in State.
    int32_t Build(FIntersectCollection* collection);
    int32_t Validate();
    int32_t State() const { return state; }
    // Gives the terrain between the edges of each ground zone the zone's flow resistivity.
    int32_t ApplyGroundZones();
    // Fraction of the path start - first - second - end that runs inside tree zones; the path points
    // are used when given (the second only with the first).
    void ComputeTreeZoneFraction(const HPoint& start, const HPoint& end, const HPoint* first,
                                 const HPoint* second);
    float TreeZoneFraction() const { return treeZoneFraction; }

    HSimpleGroundPointList& GroundPoints() { return groundPoints; }
    HGroundZoneList& GroundZones() { return groundZones; }
    HTreeZoneList& TreeZones() { return treeZones; }

    HSimpleGroundPointList groundPoints;
    HGroundZoneList groundZones;
    HTreeZoneList treeZones;
    float treeZoneFraction = 0.0f;
    int32_t state = 2;  // 2 new, 1 last validation succeeded, 0 it failed
};
