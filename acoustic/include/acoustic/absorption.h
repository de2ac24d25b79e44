#pragma once

#include "acoustic/acousticparameters.h"

// Pure-tone atmospheric absorption after ANSI S1.26-1995 at the reference pressure, in dB over the
// given distance: temperature in kelvin, relative humidity in percent, distance in metres, frequency in
// Hz. A temperature within 1e-5 of 0 gives the marker 1e-30.
float AtmosphericAbsorption(float temperatureKelvin, float relativeHumidity, float distance, float frequency);

// The program-wide absorption table of the live triangle: one coefficient per band in dB per metre at
// the band's computation frequency. Build replaces a table that exists.
void BuildAbsorptionTable(float temperatureKelvin, float relativeHumidity);
void FreeAbsorptionTable();
// The table, or null when none is built.
const float* AbsorptionTable();
