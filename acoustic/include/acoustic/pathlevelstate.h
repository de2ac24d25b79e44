#pragma once

#include <cstdint>
#include <vector>

// Module state of the path level of one leg: the node count of the geometry being built, the band range
// being computed and the mirror list of the current line of sight. Only one leg's path level is set up
// at a time (one SoundPressureLevel exists at a time).
struct PathLevelState {
    int16_t nodeCount = 0;
    int16_t segmentCount = 0;
    int16_t firstBand = 6;
    int16_t lastBand = 20;
    std::vector<int16_t> mirrors;  // capacity N - 1
    int16_t mirrorCount = 0;
    const void* user = nullptr;    // the SoundPressureLevel that holds the state, or null
    // Number of the band-range calculation under way: values kept for one calculation (the mirrors'
    // reflection coefficients) are valid while it is unchanged.
    uint32_t calculation = 0;
    // Number of the path a triangle is computing, 0 outside one: its tables, wave numbers and
    // parameters stay as they are for all the path's calculations, so values that depend on nothing
    // else (a ground's reflection coefficients by flow resistivity, angle and length) hold for all of
    // them. lastPath is the number given last.
    uint32_t path = 0;
    uint32_t lastPath = 0;
};

extern PathLevelState pathLevelState;
