#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "acoustic/acousticparameters.h"
#include "acoustic/verticalgeometry.h"

class FIntersectCollection;
class HVGGroundPoint;

// Status of a plane: not yet examined, usable, or its cross-section is in error.
constexpr int32_t kPlaneUnexamined = 32768;   // 0x8000
constexpr int32_t kPlaneError = 53280;        // 0xD020
// The failure value of a leg that cannot be computed.
constexpr float kFailedPathValue = 1e-10f;

// One leg of a path in its vertical cross-section, with the leg's result array.
class HAcousticPlane {
public:
    HAcousticPlane();
    HAcousticPlane(const HAcousticPlane&) = delete;
    HAcousticPlane& operator=(const HAcousticPlane&) = delete;
    ~HAcousticPlane();

    void UseLeg(FIntersectCollection* collection);
    int32_t ResetGeometry();
    // Restores the profile from its master copy; every barrier re-reads its top, berms that changed
    // are fitted again.
    int32_t RestorePointLists();
    // The results when the plane is usable, else null.
    const float (*GetResults() const)[kBandCount];
    // 0 when the cross-section can be computed, kPlaneError when it cannot (profile error, or a
    // cross-section that was never built or did not validate).
    int16_t UpdateStatus();
    void FillResults(double value);

    HVerticalGeometry& Geometry() { return *geometry; }
    HSimpleGroundPointList& Profile() { return geometry->GroundPoints(); }
    int32_t Status() const { return status; }

    std::unique_ptr<HVerticalGeometry> geometry;
    float results[3][kBandCount];
    int32_t status = kPlaneUnexamined;
};

// A pair of edge points (either may be null).
using HPointPair = std::pair<HVGGroundPoint*, HVGGroundPoint*>;

// The plane with the search for the HPPs (the points the taut string from source to receiver rests
// on) and the choice of at most two diffracting edges.
class HSimpleAcousticPlane : public HAcousticPlane {
public:
    HSimpleAcousticPlane();
    virtual ~HSimpleAcousticPlane();

    int32_t SelectHPPPair(int16_t h);
    void FindHPPs(int16_t h);
    void MakeHPPPairs();
    virtual int32_t DemoteBarriers();

    // The selected pair's points (null where absent).
    HVGGroundPoint* SelectedFirst() const;
    HVGGroundPoint* SelectedSecond() const;
    bool InSelectedPair(const HVGGroundPoint* point) const;

    // The position of a profile point: its top, the sub-source h for the source.
    static HPoint PositionOf(const HVGGroundPoint* point, int16_t h);

    std::vector<HVGGroundPoint*> hpps;
    std::vector<HPointPair> pairs;  // ended by the null pair
    int16_t hppCount = 0;
    int16_t selectedPair = -1;
};
