/*
 * Computes how much sound the air absorbs, in decibels, and keeps the per-metre value of each band
 * in a table. BuildAbsorptionTable fills the table that AbsorptionTable hands out, and
 * FreeAbsorptionTable drops it. A second, static copy of the last values survives the freeing, so
 * a rebuild for the same air skips the formula. All of this is shared, unlocked state, to be used
 * from one thread at a time.
 */
#include "acoustic/absorption.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "acoustic/levelformulas.h"

namespace {

std::unique_ptr<float[]>& TheAbsorptionTable()
{
    static std::unique_ptr<float[]> table;
    return table;
}

}  // namespace

float AtmosphericAbsorption(float temperatureKelvin, float relativeHumidity, float distance, float frequency)
{
    // The temperature is a divisor below, so one within 1e-5 of zero gives kNoValue.
    if (temperatureKelvin > -1e-5 && temperatureKelvin < 1e-5)
        return kNoValue;
    const double t = temperatureKelvin;
    const double referenceTemperature = 293.15;
    const double triplePoint = 273.16;
    const double f = frequency;
    const double f2 = f * f;

    const double saturationRatio = std::pow(10.0, -6.8346 * std::pow(triplePoint / t, 1.261) + 4.6151);
    const double h = relativeHumidity * saturationRatio;
    const double tr = t / referenceTemperature;

    const double oxygenRelaxation = 24.0 + 40400.0 * h * (0.02 + h) / (0.391 + h);
    const double nitrogenRelaxation =
        std::pow(tr, -0.5) * (9.0 + 280.0 * h * std::exp(-4.170 * (std::pow(tr, -1.0 / 3.0) - 1.0)));

    // Frequency squared multiplies everything, so a band with computation frequency 0 gets 0;
    // 8.686 turns nepers into decibels.
    const double alpha =
        8.686 * f2 *
        (1.84e-11 * std::pow(tr, 0.5) +
         std::pow(tr, -2.5) * (0.01275 * std::exp(-2239.1 / t) / (oxygenRelaxation + f2 / oxygenRelaxation) +
                               0.1068 * std::exp(-3352.0 / t) / (nitrogenRelaxation + f2 / nitrogenRelaxation)));
    return static_cast<float>(alpha * distance);
}

void BuildAbsorptionTable(float temperatureKelvin, float relativeHumidity)
{
    // Paths after paths share their air: the last table built is kept for the same inputs.
    struct LastTable {
        bool valid = false;
        float temperatureKelvin = 0.0f;
        float relativeHumidity = 0.0f;
        float values[kBandCount] = {};
    };
    static LastTable last;
    auto table = std::make_unique<float[]>(kBandCount);
    // Compared bit for bit: a NaN matches itself, while 0 and -0 count as different air.
    if (last.valid && std::memcmp(&last.temperatureKelvin, &temperatureKelvin, sizeof(float)) == 0 &&
        std::memcmp(&last.relativeHumidity, &relativeHumidity, sizeof(float)) == 0) {
        std::copy(last.values, last.values + kBandCount, table.get());
    } else {
        for (int band = 0; band < kBandCount; ++band)
            table[band] =
                AtmosphericAbsorption(temperatureKelvin, relativeHumidity, 1.0f, computationFrequencies[band]);
        last.valid = true;
        last.temperatureKelvin = temperatureKelvin;
        last.relativeHumidity = relativeHumidity;
        std::copy(table.get(), table.get() + kBandCount, last.values);
    }
    // This frees the previous table, so pointers obtained from AbsorptionTable before are no
    // longer valid.
    TheAbsorptionTable() = std::move(table);
}

void FreeAbsorptionTable()
{
    TheAbsorptionTable().reset();
}

const float* AbsorptionTable()
{
    // Null before the first build and after FreeAbsorptionTable.
    return TheAbsorptionTable().get();
}
