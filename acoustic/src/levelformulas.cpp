#include "acoustic/levelformulas.h"

#include <cmath>

#include "acoustic/hsegment.h"

namespace {
constexpr double kSpeedOfSound = 345.0;
}

// Per band: below 10 m, 10 to 20 m (dB), 20 to 200 m (dB/m), from 200 m on (dB).
const float foliageTable[kBandCount][4] = {
    {0, 0, 0.02f, 4},  {0, 0, 0.02f, 4},  {0, 0, 0.02f, 4},     // 50 - 80 Hz: 63 Hz octave
    {0, 0, 0.03f, 6},  {0, 0, 0.03f, 6},  {0, 0, 0.03f, 6},     // 100 - 160 Hz: 125 Hz
    {0, 1, 0.04f, 8},  {0, 1, 0.04f, 8},  {0, 1, 0.04f, 8},     // 200 - 315 Hz: 250 Hz
    {0, 1, 0.05f, 10}, {0, 1, 0.05f, 10}, {0, 1, 0.05f, 10},    // 400 - 630 Hz: 500 Hz
    {0, 1, 0.06f, 12}, {0, 1, 0.06f, 12}, {0, 1, 0.06f, 12},    // 800 - 1250 Hz: 1 kHz
    {0, 1, 0.08f, 16}, {0, 1, 0.08f, 16}, {0, 1, 0.08f, 16},    // 1600 - 2500 Hz: 2 kHz
    {0, 2, 0.09f, 18}, {0, 2, 0.09f, 18}, {0, 2, 0.09f, 18},    // 3150 - 5000 Hz: 4 kHz
    {0, 3, 0.12f, 24}, {0, 3, 0.12f, 24}, {0, 3, 0.12f, 24},    // 6300 - 10000 Hz: 8 kHz
};

float FresnelNumber(float viaLength, float directLength, int belowLine, float frequency)
{
    const float delta = viaLength - directLength;
    if (delta > -1e-5 && delta < 1e-5)
        return 0.0f;
    if (delta < 0.0f)
        return kNoValue;
    const double sign = belowLine != 0 ? -1.0 : 1.0;
    return static_cast<float>(sign * 2.0 * delta * frequency * (1.0 / kSpeedOfSound));
}

namespace {

// HSegment(a, b).Length() without the segment's line.
float LengthBetween(const HPoint& a, const HPoint& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// EdgeFresnelNumber with the straight segment from start to end already made: the edges of a double
// edge share it.
float EdgeFresnelNumberBeside(const HPoint& start, const HPoint& edge, const HPoint& end, const HSegment& startEnd,
                              float frequency)
{
    if (!(start.x <= edge.x && edge.x <= end.x))
        return kNoValue;
    const HSegment startEdge(start, edge);
    const int belowLine = startEdge.Slope() < startEnd.Slope() ? 1 : 0;
    return FresnelNumber(startEdge.Length() + LengthBetween(edge, end), startEnd.Length(), belowLine, frequency);
}

}  // namespace

float EdgeFresnelNumber(const HPoint& start, const HPoint& edge, const HPoint& end, float frequency)
{
    if (!(start.x <= edge.x && edge.x <= end.x))
        return kNoValue;
    return EdgeFresnelNumberBeside(start, edge, end, HSegment(start, end), frequency);
}

float BarrierAttenuation(float fresnelNumber)
{
    // Fresnel numbers below 1 (and a number that is none) give no attenuation; the marker stands
    // for 0 dB.
    if (!(fresnelNumber >= 1.0f))
        return kNoValue;
    if (fresnelNumber >= 15.7f)
        return 25.0f;
    return static_cast<float>(10.0 * std::log10(20.0 * fresnelNumber + 3.0));
}

float DoubleEdgeAttenuation(const HPoint& source, const HPoint& firstEdge, const HPoint& secondEdge,
                            const HPoint& receiver, float frequency)
{
    // An edge outside the span from source to receiver has no number (and the pair no attenuation):
    // the line from source to receiver is made only for an edge within it.
    if (!(source.x <= firstEdge.x && firstEdge.x <= receiver.x))
        return kNoValue;
    const HSegment sourceReceiver(source, receiver);
    const float n1 = EdgeFresnelNumberBeside(source, firstEdge, receiver, sourceReceiver, frequency);
    const float n2 = EdgeFresnelNumberBeside(source, secondEdge, receiver, sourceReceiver, frequency);
    if (n1 == kNoValue || n2 == kNoValue)
        return kNoValue;
    const double spacing = secondEdge.x - firstEdge.x;
    const float width = receiver.x - source.x;
    if (width > -1e-5 && width < 1e-5)
        return kNoValue;
    float a1 = 0.0f;
    float a2 = 0.0f;
    if (n1 > n2) {
        a1 = BarrierAttenuation(n1);
        a2 = BarrierAttenuation(EdgeFresnelNumber(firstEdge, secondEdge, receiver, frequency));
    } else {
        a1 = BarrierAttenuation(n2);
        a2 = BarrierAttenuation(EdgeFresnelNumber(source, firstEdge, secondEdge, frequency));
    }
    const double w = width;
    const double correction = (1.0 - std::exp(-a2 / 2.0)) *
                              (6.0 * std::exp(-3.0 * spacing / (2.0 * w)) + 1.3 * (std::exp(-35.0 * spacing / w) - 1.0));
    return static_cast<float>(static_cast<double>(a1) + a2 - correction);
}

float BuildingRowInsertionLoss(const HPoint& sourceSide, const HPoint& rowTop, const HPoint& receiverSide,
                               float gapFraction, float frequency)
{
    const HSegment sourceTop(sourceSide, rowTop);
    const HSegment sourceReceiver(sourceSide, receiverSide);
    const HSegment topReceiver(rowTop, receiverSide);
    const float n = FresnelNumber(sourceTop.Length() + topReceiver.Length(), sourceReceiver.Length(), 0, frequency);
    const float attenuation = BarrierAttenuation(n);
    const long double transmitted = std::exp(-0.1L * attenuation * std::log(10.0L));
    const float loss = static_cast<float>(-10.0L * std::log10(transmitted + gapFraction));
    return loss > 0.0f ? loss : 0.0f;
}

float PathDifferenceFrequency(float viaLength, float directLength)
{
    const float delta = viaLength - directLength;
    if (delta > -1e-5 && delta < 1e-5)
        return 0.0f;
    return acousticParameters.halfWavelengthFraction * 345.0f / (2.0f * delta);
}

float FresnelZoneWidth(float a, float b, float c)
{
    if ((c > -1e-5 && c < 1e-5) || c - b < 0.0f || c < 0.0f)
        return kNoValue;
    return std::sqrt(a * (c - b) * (c + b) / (2.0f * c));
}

float FoliageAttenuation(float distance, int16_t band)
{
    if (band < 0 || band >= kBandCount)
        return 0.0f;
    if (distance < 10.0f)
        return 0.0f;
    if (distance < 20.0f)
        return foliageTable[band][1];
    if (distance < 200.0f)
        return distance * foliageTable[band][2];
    return foliageTable[band][3];
}
