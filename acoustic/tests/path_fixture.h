#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "acoustic/acoustictriangle.h"
#include "acoustic_state.h"
#include "leg_builder.h"

// One leg used as both legs of a path, so the path's results are the leg's own; the ground of the
// whole leg (pavement included) has one flow resistivity.
class PathFixture : public AcousticStateTest {
protected:
    using Results = float[3][kBandCount];

    // Per height: the shape of the computation (HPP count, NHPP cut-off band and number of image
    // geometries of the leg).
    struct Shape {
        int16_t hpps[3];
        int16_t cutoff[3];
        int32_t images[3];
        bool SameAt(const Shape& other, int h) const
        {
            return hpps[h] == other.hpps[h] && cutoff[h] == other.cutoff[h] && images[h] == other.images[h];
        }
    };

    static constexpr float kSoft = 300.0f;      // cgs rayls, grass
    static constexpr float kHard = 1.0e6f;      // cgs rayls, hard as sealed asphalt and beyond
    static constexpr float kTire = 0.0f;
    static constexpr float kEngine = 5.0f * 0.305f;
    static constexpr float kStack = 12.0f * 0.305f;

    int16_t Compute(const LegBuilder& leg, float flowResistivity, Results& out, Shape* shape = nullptr)
    {
        FIntersectCollection right;
        FIntersectCollection left;
        EXPECT_TRUE(leg.Fill(right));
        EXPECT_TRUE(leg.Fill(left));
        HAcousticPathParameters p;
        p.relativeHumidity = humidity;
        p.temperature = temperature;
        p.defaultFlowResistivity = flowResistivity;
        p.pavementFlowResistivity = flowResistivity;
        p.subSourceHeights[0] = kTire;
        p.subSourceHeights[1] = kEngine;
        p.subSourceHeights[2] = kStack;
        HRKVAcousticTriangle triangle(&p, nullptr);
        triangle.UseLegs(&right, &left);
        const int16_t status = triangle.CalcAttenuations(out);
        if (shape != nullptr) {
            for (int h = 0; h < 3; ++h) {
                shape->hpps[h] = triangle.rightPlane->heightHppCount[h];
                shape->cutoff[h] = triangle.rightPlane->heightCutoffBand[h];
                shape->images[h] = triangle.rightPlane->heightImageCount[h];
            }
        }
        return status;
    }

    static double Decibels(float ratio) { return 10.0 * std::log10(static_cast<double>(ratio)); }

    float humidity = 50.0f;
    float temperature = 68.0f;
};
