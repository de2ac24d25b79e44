#pragma once
// Object type codes of the run's input objects and the property-mask bits that the calculation,
// the views and the input check test; IsAreaObject. The classes themselves are generated
// (dictclasses.h); their answers are declared in FObject.inc, FPolylineObject.inc and
// FAttenuator.inc beside this file.
#include <cstdint>

class FPolylineObject;

// The answer of FObject::GetObjectType: one code per concrete input class, 0 for the abstract
// classes.
enum FObjectTypeCode : int32_t {
    FObjectTypeNone = 0,
    FObjectTypeReceiver = 1,
    FObjectTypeRoadway = 2,
    FObjectTypeBarrier = 3,
    FObjectTypeBuilding = 4,
    FObjectTypeElevationLine = 5,
    FObjectTypeGroundZone = 6,
    FObjectTypeTreeZone = 7,
    FObjectTypeImageRoadway = 8,
    FObjectTypeContourZone = 9,
    FObjectTypeDXFPolyline = 10,
    FObjectTypeRVReceiver = 11,
    FObjectTypeRVSource = 12,
    FObjectTypeRVSurface = 13,
    FObjectTypeRVDesign = 14,
};

// Bits of FPolylineObject::GetPropertyMask that the system tests. The masks of the classes also
// carry 0x1, 0x10, 0x20, 0x40, 0x100 and 0x4000, which nothing tests.
// A closed area (ground, tree and contour zones): the input check asks for 3 points, not 2.
inline constexpr uint32_t FPROP_AREA = 0x2;
// The points do not describe the ground surface (ground and contour zones).
inline constexpr uint32_t FPROP_NOT_GROUND = 0x4;
// The points carry the on-structure flag (roadways, image roadways, barriers).
inline constexpr uint32_t FPROP_STRUCTURE = 0x8;
// A sound source (roadways and image roadways).
inline constexpr uint32_t FPROP_SOURCE = 0x80;

// The answer of FAttenuator::ShieldingStatus: 0 when the attenuator's segment acts on the sound
// of the source segment, otherwise why it does not.
enum FShieldingStatus : int {
    FShieldingActs = 0,
    // A structure barrier segment that does not shield this image-roadway segment.
    FShieldingNotForImageRoadway = 1,
    // A structure barrier segment that does not shield this roadway segment.
    FShieldingNotForRoadway = 2,
    // A roadway segment on a structure.
    FShieldingRoadwayOnStructure = 3,
};

// Non-zero when object is a closed area: its property mask has FPROP_AREA (ground, tree and
// contour zones). 0 for null.
int IsAreaObject(const FPolylineObject* object);

// The per-class answers of a concrete input class, declared in its <Class>.inc: type code, kind
// index, point set, most points, closed flag and property mask.
#define RKV_INPUT_OBJECT_ANSWERS                        \
    FObjectTypeCode GetObjectType() const override;     \
    int GetTypeIndex() const override;                  \
    FPointOnDemandLSet* GetPointSet() override;         \
    int16_t GetMaxPoints() const override;              \
    int16_t IsClosed() const override;                  \
    uint32_t GetPropertyMask() const override

// The name member as the object's name (GetName, SetName).
#define RKV_INPUT_OBJECT_NAME                           \
    void GetName(OdString& text) const override;        \
    void SetName(const OdString& name) override

// The notes member as the object's description.
#define RKV_INPUT_OBJECT_NOTES void GetDescription(OdString& text) const override
