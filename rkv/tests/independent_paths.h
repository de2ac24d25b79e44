// A second, independent reckoning of the energy a calculation stores for a receiver of a run with
// one straight roadway sub-segment: the fan of rays seen from the receiver (a ray from each end of
// the sub-segment and one every 10 degrees between them), both legs of every adjacent pair of rays
// built in memory from the run's plain geometry, the acoustic engine's attenuations at the three
// sub-source heights, the band emission of the traffic and the line-source share of each wedge.
// Plain values only: the caller reads the run; nothing here touches the database.
#pragma once

#include <calcsnd/emission.h>

#include <cstdint>
#include <vector>

struct SpotXYZ {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One segment of a wall barrier (from one stored point to the next).
struct WallSegment {
    SpotXYZ start, end;
    float startHeight = 0.0f;  // feet above the point
    float endHeight = 0.0f;
    float increment = 0.0f;  // perturbation increment of the start point, feet
    int16_t onStructure = 0;
    float nrcLeft = 0.0f;
    float nrcRight = 0.0f;
};

struct TerrainSegment {
    SpotXYZ start, end;
};

struct IndependentRun {
    // The engine's path parameters.
    float humidity = 0.0f;             // per cent
    float temperature = 0.0f;          // degrees Fahrenheit
    float groundResistivity = 0.0f;    // the run's default ground, cgs rayls
    float pavementResistivity = 0.0f;  // cgs rayls
    // The roadway sub-segment and its traffic.
    SpotXYZ roadStart, roadEnd;
    float roadWidth = 0.0f;  // feet
    int16_t roadOnStructure = 0;
    int32_t pavementType = 0;
    int32_t entryType = 0;
    std::vector<calcsnd::FlowRecordValues> flows;
    calcsnd::TrafficTotals totals = {};
    std::vector<WallSegment> walls;
    std::vector<TerrainSegment> terrain;
};

struct ReceiverSpot {
    SpotXYZ point;
    float height = 0.0f;  // feet above the point
};

struct ReceivedEnergies {
    double total = 0.0;
    double bands[calcsnd::kBandCount] = {};
    int pairs = 0;             // wedges of the fan
    int terrainCrossings = 0;  // terrain-line crossings over all legs
    int failedPaths = 0;       // engine results other than 0
};

// What stands on the paths besides the roadway and the receiver.
struct PathContents {
    bool walls = true;    // the walls at their input heights; false: removed
    bool terrain = true;  // the terrain lines
};

// The received energy (linear, A-weighted sum of the bands) of the receiver.
ReceivedEnergies RecomputeReceiver(const IndependentRun& run, const ReceiverSpot& receiver,
                                   PathContents contents);
