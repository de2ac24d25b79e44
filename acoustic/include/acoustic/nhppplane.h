#pragma once

#include <cstdint>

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

    HVGGroundPoint* nhpp = nullptr;
    int16_t nhppBand = 23;
    float nhppFrequency = 10000.0f;
};
