/*
 * Builds a fixed list of named two-leg scenes, from bare flat ground to walls, berms, buildings,
 * zones and hills. Each leg is assembled by chained builder calls running from source to receiver,
 * then stored by value with its partner, so a caller gets a fresh, independent list. Where one leg
 * alone carries the feature, the other is the plain flat leg.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "leg_builder.h"

// The legs of the path scenes shared by the triangle tests, the golden results and the benchmark:
// 50 m legs from a roadway to a receiver 1.5 m above ground.
struct TriangleScene {
    // Scenes are filled by position, right leg before left; both have the same type, so reordering
    // these members would silently mirror the scenes.
    std::string name;
    LegBuilder right;
    LegBuilder left;
};

inline LegBuilder FlatLeg()
{
    LegBuilder leg(50.0f);
    leg.Source().Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
    return leg;
}

inline std::vector<TriangleScene> TriangleScenes()
{
    std::vector<TriangleScene> scenes;
    scenes.push_back({"flat", FlatLeg(), FlatLeg()});

    LegBuilder wall(50.0f);
    wall.Source().Terrain(10.0f, 0.0f).Wall(20.0f, 0.0f, 3.0f).Terrain(35.0f, 0.0f).Receiver(0.0f, 1.5f);
    scenes.push_back({"wall", wall, FlatLeg()});

    LegBuilder twoWalls(50.0f);
    twoWalls.Source().Wall(8.0f, 0.0f, 2.5f).Terrain(15.0f, 0.0f).Wall(30.0f, 0.0f, 3.5f).Receiver(0.0f, 1.5f);
    LegBuilder reflective(50.0f);
    reflective.Source().Reflecting(6.0f, 0.0f, 1.0f).Terrain(20.0f, 0.0f).Wall(30.0f, 0.0f, 3.0f).Receiver(0.0f, 1.5f);
    scenes.push_back({"walls_reflective", twoWalls, reflective});

    LegBuilder berm(50.0f);
    berm.Source().Terrain(10.0f, 0.0f).Terrain(20.0f, 0.0f).Berm(25.0f, 0.0f, 2.5f, 2.0f).Terrain(30.0f, 0.0f)
        .Terrain(40.0f, 0.0f).Receiver(0.0f, 1.5f);
    scenes.push_back({"berm", berm, FlatLeg()});

    // Both roofs stand clear: the line from the first roof to the receiver passes 32 m at about
    // 5.7, below the second roof's 7.
    LegBuilder rows(50.0f);
    rows.Source().Terrain(10.0f, 0.0f).Building(22.0f, 0.0f, 8.0f, 60.0f).Building(32.0f, 0.0f, 7.0f, 40.0f)
        .Terrain(40.0f, 0.0f).Receiver(0.0f, 1.5f);
    scenes.push_back({"buildings", rows, FlatLeg()});

    // Each zone is given by two points with the same name, 12 and 24 m for the ground, 28 and 44 m
    // for the trees.
    LegBuilder zones(50.0f);
    zones.Source().Terrain(5.0f, 0.0f).GroundZone(12.0f, 0.0f, 20000.0f, "Hard").Terrain(18.0f, 0.1f)
        .GroundZone(24.0f, 0.1f, 20000.0f, "Hard").TreeZone(28.0f, 0.0f, 10.0f, "Wood").Terrain(36.0f, -0.2f)
        .TreeZone(44.0f, 0.0f, 10.0f, "Wood").Receiver(0.0f, 1.5f);
    scenes.push_back({"zones", zones, FlatLeg()});

    // The 0.45 crest stays below the sight line, which is at 0.8 there for a source 0.1 high, so
    // this terrain does not block the tire.
    LegBuilder hump(50.0f);
    hump.Source().Terrain(10.0f, 0.0f).Terrain(25.0f, 0.45f).Terrain(40.0f, 0.0f).Receiver(0.0f, 1.5f);
    LegBuilder slope(50.0f);
    slope.Source(1.0f).Terrain(15.0f, 0.5f).Terrain(30.0f, -0.5f).Receiver(-1.0f, 1.5f);
    scenes.push_back({"terrain", hump, slope});

    // Hills high enough above their neighbours' chord to stay through thinning: sound diffracts over
    // their crests.
    LegBuilder hill(50.0f);
    // The chord from 10 to 28 m passes 22 m at about 1.73, leaving the 2.5 crest some 0.77 above
    // it.
    hill.Source().Terrain(10.0f, 0.0f).Terrain(22.0f, 2.5f).Terrain(28.0f, 2.6f).Terrain(40.0f, 0.0f)
        .Receiver(0.0f, 1.5f);
    LegBuilder ridge(50.0f);
    ridge.Source().Terrain(12.0f, 0.0f).Terrain(30.0f, 2.8f).Terrain(42.0f, 0.5f).Receiver(0.3f, 1.5f);
    scenes.push_back({"hill", hill, ridge});

    LegBuilder rightWall(50.0f);
    rightWall.Source().Terrain(10.0f, 0.0f).Wall(18.0f, 0.0f, 3.0f).Terrain(35.0f, 0.0f).Receiver(0.0f, 1.5f);
    LegBuilder leftWall(50.0f);
    leftWall.Source().Wall(12.0f, 0.0f, 2.5f).Terrain(30.0f, 0.0f).Receiver(0.0f, 1.5f);
    scenes.push_back({"walls_both_legs", rightWall, leftWall});
    return scenes;
}
