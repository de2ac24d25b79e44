/*
 * Holds the one parameter block shared by the acoustic code and the nominal and computation
 * frequencies of the 24 bands.
 */
#include "acoustic/acousticparameters.h"

HAcousticParameters acousticParameters;

void ResetAcousticParameters()
{
    acousticParameters = HAcousticParameters();
}

const float bandCentres[kBandCount] = {50,   63,   80,   100,  125,  160,  200,  250,
                                       315,  400,  500,  630,  800,  1000, 1250, 1600,
                                       2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};

// Indexed like bandCentres; 0 marks a band that is not computed, here indices 0 to 5 and 21 to 23.
const float computationFrequencies[kBandCount] = {0,    0,    0,    0,    0,    0,    50,   250,
                                                  315,  400,  500,  630,  800,  1000, 1250, 1600,
                                                  2000, 2500, 3150, 4000, 5000, 0,    0,    0};
