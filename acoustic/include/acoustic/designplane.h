#pragma once

#include <cstdint>
#include <vector>

#include "acoustic/nhppplane.h"

// The plane of a leg in a barrier design: the NHPP plane with the leg's perturbable barriers, their
// pairs and the selected pair.
class HSimpleAcousticDesignPlane : public HSimpleNHPPAcousPlane {
public:
    HSimpleAcousticDesignPlane();
    ~HSimpleAcousticDesignPlane() override;

    int32_t CollectPerturbableBarriers();
    int32_t MakePerturbablePairs();
    // 0 when the cross-section is invalid.
    int32_t SelectPerturbablePair();
    int32_t DropUnselectedPerturbables();
    void GetSelectedPair(int& index) const { index = selectedPerturbablePair; }
    void SetSelectedPair(int index) { selectedPerturbablePair = static_cast<int16_t>(index); }
    // The points of the selected pair; null when there is no pair list, the index lies outside it or
    // the entry is null.
    HVGBarrierPoint* GetSelectedFirst() const;
    HVGBarrierPoint* GetSelectedSecond() const;

    static bool IsPerturbableBarrier(const HVGGroundPoint* point);

    std::vector<HVGBarrierPoint*> perturbables;                                // ended by null
    std::vector<std::pair<HVGBarrierPoint*, HVGBarrierPoint*>> perturbablePairs;  // ended by the null pair
    bool hasPairs = false;  // the pair list exists
    int16_t perturbableCount = 0;
    int16_t selectedPerturbablePair = 0;

private:
    const std::pair<HVGBarrierPoint*, HVGBarrierPoint*>* SelectedEntry() const;
};
