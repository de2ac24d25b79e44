#pragma once

#include <cstdint>
#include <vector>

#include "acoustic/acousticplane.h"
#include "acoustic/regressionsegment.h"


// The plane that computes a leg per sub-source height: prepares the profile, finds the NHPP (the
// point nearest below the line between consecutive HPPs) with its cut-off band, and computes the
// bands below and above the cut-off in two passes of the path level.
class HSimpleNHPPAcousPlane : public HSimpleAcousticPlane {
public:
    // Entries of the regression segment array of one pass (null-terminated).
    static constexpr int kSegmentSlots = 11;

    HSimpleNHPPAcousPlane();
    ~HSimpleNHPPAcousPlane() override;

    // The leg's row of results for sub-source height h, from the restored profile: PrepareHeight and
    // CalculateAttenuations. A wall lower than kLowWallBlendHeight blends, in dB, the leg with the
    // wall and the leg without it by the wall's share of that height, so that the wall's effect
    // fades out continuously as its height tends to 0 (with several low walls the tallest decides).
    // 1, or 0 when the plane could not compute the height; exceptions pass through.
    int32_t ComputeHeight(int16_t h);
    // The weight of the leg with its walls in ComputeHeight: 1 without walls below the blend height.
    float LowWallWeight();
    int32_t PrepareHeight(int16_t h);
    int32_t SelectEdges(int16_t h);
    int32_t FindNHPP(int16_t h);
    static int16_t FindNHPPCandidate(HVGGroundPoint* const* points, int16_t h, int16_t a, int16_t b, int16_t& index,
                                     float& delta);
    void ResetNHPP();
    void SetNHPPBand(float delta);
    int32_t DemoteZeroHeightBarriers();
    int32_t DemoteBarriers() override;
    int32_t CalculateAttenuations(int16_t h);
    int32_t BuildRegressionSegments(HVGGroundPoint** points, int16_t n, int16_t h, int16_t frange,
                                    HRegressionLineSegment** segments);

    // Walls lower than this blend with the bare ground (metres).
    static constexpr float kLowWallBlendHeight = 0.5f;

    // Per sub-source height, what decided the shape of the last computation with the leg's walls: the
    // HPP count, the band from which the NHPP counts as ground (23 without NHPP) and the number of
    // image geometries summed (it changes where the source crosses the line of a ground face, which
    // then starts or stops reflecting it). Results of neighbouring geometries can differ by a step
    // only where one of these differs.
    int16_t heightHppCount[3] = {0, 0, 0};
    int16_t heightCutoffBand[3] = {23, 23, 23};
    int32_t heightImageCount[3] = {0, 0, 0};

    HVGGroundPoint* nhpp = nullptr;
    // Walls lower than this are taken as ground by PrepareHeight, as walls of no height always are.
    float demoteWallsBelow = 0.0f;
    // Image geometries summed by the passes of the height being computed.
    int32_t imagesSummed = 0;
    int16_t nhppBand = 23;
    float nhppFrequency = 10000.0f;

private:
    // DemoteBarriers' replacement of the barriers it demotes, for a profile that has barriers, then
    // ClearUnselectedHPPs while the replaced ones are still held.
    void ReplaceDemotedBarriers();
    // Clears the HPP mark of every HPP outside the selected pair.
    void ClearUnselectedHPPs();
    // FindNHPP's walk of the profile, kept to reuse its storage.
    std::vector<HVGGroundPoint*> candidatePoints;
    // The points a pass of CalculateAttenuations takes.
    std::vector<HVGGroundPoint*> passPoints;
};
