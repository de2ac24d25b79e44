#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "acoustic/fastimpedance.h"
#include "acoustic/hpoint.h"

class HRegressionLineSegment;

// Kind codes of the cross-section points; the engine tests them by number.
enum HVGPointKind : int32_t {
    kPointNull = 0,
    kPointGround = 1,
    kPointReceiver = 2,
    kPointSource = 3,
    kPointBarrier = 4,
    kPointReflectiveBarrier = 5,
    kPointBuilding = 6,
    kPointBerm = 7,
};

// A typed point of the vertical cross-section of a leg.
class HVGPoint : public HPoint {
public:
    HVGPoint() : HPoint(0.0f, 0.0f) {}  // the origin, not the unset point
    HVGPoint(const HPoint& point, int16_t pointNumber) : HPoint(point.x, point.y), number(pointNumber) {}
    HVGPoint(float xValue, float yValue, int16_t pointNumber) : HPoint(xValue, yValue), number(pointNumber) {}
    HVGPoint(const HVGPoint&) = default;
    HVGPoint& operator=(const HVGPoint&) = default;
    ~HVGPoint() override = default;

    void Print(std::ostream& out) const override;
    virtual int32_t GetKind() const { return kPointNull; }

    int16_t GetNumber() const { return number; }

    // 1-based position of the crossing record that produced the point; 0 for all but barriers.
    int16_t number = 0;
};

std::ostream& operator<<(std::ostream& out, const HVGPoint& point);

// A terrain point and the base of every other kind of the profile.
class HVGGroundPoint : public HVGPoint {
public:
    HVGGroundPoint();
    HVGGroundPoint(float xValue, float yValue, float cgsFlowResistivity);
    HVGGroundPoint(float xValue, float yValue, float cgsFlowResistivity, int32_t ignoreCode, int32_t structureCode,
                   int32_t roadCode);
    // Copies position, impedance, importance and on-structure code; everything else starts cleared.
    HVGGroundPoint(const HVGGroundPoint& other);
    HVGGroundPoint(const HVGGroundPoint& other, int32_t roadCode);
    // An important point at the position whose impedance is the barrier faces' fallback (0.1 cgs
    // rayls): the terrain point where the terrain reaches a berm top.
    explicit HVGGroundPoint(const HPoint& point);
    HVGGroundPoint& operator=(const HVGGroundPoint&) = delete;
    ~HVGGroundPoint() override;

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointGround; }
    virtual int32_t GetCanBeIgnored() const { return canBeIgnored; }
    virtual int32_t GetOnStructure() const { return onStructure; }
    virtual HPoint GetTopPoint(int16_t which) const;
    virtual bool ApplyPerturbation() { return false; }
    virtual bool IsPartOfRoad() const { return partOfRoad != 0; }
    virtual int32_t GetPartOfRoad() const { return partOfRoad; }
    virtual bool IsZeroBarrierGP() const { return zeroBarrierGP == 1; }
    virtual void SetZeroBarrierGP(int32_t code) { zeroBarrierGP = code; }

    // Copies position, number, impedance and all codes (not the regression segment) into this point:
    // how berm corners are filled in place.
    void AssignFields(const HVGGroundPoint& other);

    void SetFlowResistivity(float cgsFlowResistivity) { impedance.SetFlowResistivity(cgsFlowResistivity); }
    float GetFlowResistivity() const { return impedance.GetFlowResistivity(); }
    void SetCanBeIgnored(int32_t code);
    void SetTopIsHPP(int32_t flag);
    void SetTopIsNHPP(int32_t flag);
    void SetOnStructure(const int32_t& code) { onStructure = code; }
    void SetPartOfRoad(int32_t code) { partOfRoad = code; }
    bool IsGroundPoint() const { return GetKind() == kPointGround; }

    void CreateRegressionSegment();
    HRegressionLineSegment* GetRegressionSegment() const { return regressionSegment.get(); }
    void DeleteRegressionSegment();

    // The order of the profile: position (x, then y), then kind; plain barriers by number whatever
    // their positions. Not a strict weak ordering, so only the linear sorted insertion may use it.
    bool operator==(const HVGGroundPoint& other) const;
    bool operator<(const HVGGroundPoint& other) const;

    HGroundSurfaceImpedance impedance;
    int32_t canBeIgnored = 0;  // 1 important, 2 may be dropped when the profile is simplified
    int32_t onStructure = 0;
    int32_t topIsHPP = 0;
    int32_t topIsNHPP = 0;
    std::unique_ptr<HRegressionLineSegment> regressionSegment;
    int32_t partOfRoad = 0;  // 1 ground of a roadway's source or near edge, 2 far edge
    int32_t zeroBarrierGP = 0;
};

std::ostream& operator<<(std::ostream& out, const HVGGroundPoint& point);

// The position of a point as a plain HPoint, for the exact position order of the cross-section.
inline const HPoint& Position(const HPoint& point)
{
    return point;
}

class HVGReceiverPoint : public HVGGroundPoint {
public:
    HVGReceiverPoint(float xValue, float groundElevation, float receiverElevation);

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointReceiver; }
    int32_t GetCanBeIgnored() const override { return 1; }
    int32_t GetOnStructure() const override { return 0; }
    HPoint GetTopPoint(int16_t which) const override { return receiverPoint; }
    bool IsPartOfRoad() const override { return false; }
    int32_t GetPartOfRoad() const override { return 0; }

    HPoint receiverPoint;
};

class HVGSourcePoint : public HVGGroundPoint {
public:
    HVGSourcePoint(float xValue, float groundElevation, float tireElevation, float engineElevation,
                   float stackElevation, float cgsFlowResistivity, int32_t structureCode, int32_t roadCode);

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointSource; }
    int32_t GetCanBeIgnored() const override { return 1; }
    HPoint GetTopPoint(int16_t which) const override;

    HPoint tirePoint;
    HPoint enginePoint;
    HPoint stackPoint;
};

class HVGBuildingPoint : public HVGGroundPoint {
public:
    HVGBuildingPoint(float xValue, float groundElevation, float topElevation, float gap);

    void Print(std::ostream& out) const override;
    int32_t GetKind() const override { return kPointBuilding; }
    int32_t GetCanBeIgnored() const override { return 1; }
    int32_t GetOnStructure() const override { return 0; }
    HPoint GetTopPoint(int16_t which) const override;
    bool IsPartOfRoad() const override { return false; }
    int32_t GetPartOfRoad() const override { return 0; }

    HPoint topPoint;
    float gapFraction = 0.0f;
};
