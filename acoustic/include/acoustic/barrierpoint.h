#pragma once

#include "acoustic/vgpoint.h"

// A barrier crossing: the terrain at the crossing with the barrier's top, its two face impedances and
// the float its perturbed top is read from.
class HVGBarrierPoint : public HVGGroundPoint {
public:
    HVGBarrierPoint(const HVGGroundPoint& groundPoint, const HPoint& top, bool isPerturbable,
                    const HBarrierSurfaceImpedance& sourceSide, const HBarrierSurfaceImpedance& receiverSide,
                    float* source, int16_t pointNumber);
    HVGBarrierPoint(float xValue, float groundElevation, float topElevation, int32_t structureCode,
                    bool isPerturbable, const HBarrierSurfaceImpedance& sourceSide,
                    const HBarrierSurfaceImpedance& receiverSide, float* source, int16_t pointNumber);

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointBarrier; }
    int32_t GetCanBeIgnored() const override { return 1; }
    HPoint GetTopPoint(int16_t which) const override { return topPoint; }
    // Takes the top elevation from the perturbation source while perturbable.
    bool ApplyPerturbation() override;
    bool IsPartOfRoad() const override { return false; }
    int32_t GetPartOfRoad() const override { return 0; }

    bool IsPerturbable() const { return perturbable; }
    float* GetPerturbationSource() const { return perturbationSource; }

    HPoint topPoint;
    bool perturbable = false;
    bool inputPerturbable = false;
    HBarrierSurfaceImpedance sourceSideImpedance;
    HBarrierSurfaceImpedance receiverSideImpedance;
    float* perturbationSource = nullptr;  // not owned: the top of the crossing record

protected:
    void PrintBarrier(std::ostream& out) const;
};

class HVGReflectiveBarrierPoint : public HVGBarrierPoint {
public:
    HVGReflectiveBarrierPoint(float xValue, float groundElevation, float topElevation, int32_t structureCode,
                              bool isPerturbable, const HBarrierSurfaceImpedance& sourceSide,
                              const HBarrierSurfaceImpedance& receiverSide, float* source, int16_t pointNumber);

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointReflectiveBarrier; }
};

// A berm: a barrier point that computes its trapezoid in the cross-section as four corners, left toe
// (0), left top corner (1), right top corner (2), right toe (3); left is towards the source.
class HVGBermBarrierPoint : public HVGBarrierPoint {
public:
    HVGBermBarrierPoint(float xValue, float groundElevation, float topElevation, int32_t structureCode,
                        bool isPerturbable, const HBarrierSurfaceImpedance& sourceSide,
                        const HBarrierSurfaceImpedance& receiverSide, float* source, int16_t pointNumber,
                        float bermTopWidth, float rise, float run, float angle);

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointBerm; }
    int32_t GetOnStructure() const override { return 0; }
    bool ApplyPerturbation() override;

    HVGGroundPoint* GetCornerPoints() { return cornerPoints; }
    int32_t ComputeShape();
    int32_t ResetCornerFlags();

    float topWidth = 0.0f;
    float sideSlopeRise = 0.0f;
    float sideSlopeRun = 0.0f;
    float crossingAngle = 0.0f;
    HVGGroundPoint cornerPoints[4];
};
