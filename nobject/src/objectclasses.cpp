// The per-class answers of the run's input objects: type code, kind index, point set, most
// points, closed flag, property mask, name and notes. One line of the table below per class.
#include <nobject/dictclasses.h>

#define RKV_DEFINE_INPUT_OBJECT(Class, code, index, points, maxPoints, closed, mask)          \
    FObjectTypeCode Class::GetObjectType() const { return code; }                             \
    int Class::GetTypeIndex() const { return index; }                                         \
    FPointOnDemandLSet* Class::GetPointSet() { return &points; }                              \
    int16_t Class::GetMaxPoints() const { return maxPoints; }                                 \
    int16_t Class::IsClosed() const { return closed; }                                        \
    uint32_t Class::GetPropertyMask() const { return mask; }

#define RKV_DEFINE_INPUT_OBJECT_NAME(Class)                                                   \
    void Class::GetName(OdString& text) const { text = theName; }                             \
    void Class::SetName(const OdString& name) { theName = name; }

#define RKV_DEFINE_INPUT_OBJECT_NOTES(Class)                                                  \
    void Class::GetDescription(OdString& text) const { text = theNotes; }

// class, type code, index, point set, most points, closed, property mask
RKV_DEFINE_INPUT_OBJECT(FReceiver, FObjectTypeReceiver, 0, thePoint, 1, 0, 0x0)
RKV_DEFINE_INPUT_OBJECT(FRoadway, FObjectTypeRoadway, 1, thePoints, 30000, 0, 0x99)
RKV_DEFINE_INPUT_OBJECT(FBarrier, FObjectTypeBarrier, 2, thePoints, 30000, 0, 0x79)
RKV_DEFINE_INPUT_OBJECT(FBuilding, FObjectTypeBuilding, 3, thePoints, 30000, 0, 0x51)
RKV_DEFINE_INPUT_OBJECT(FElevationLine, FObjectTypeElevationLine, 4, thePoints, 30000, 0, 0x11)
RKV_DEFINE_INPUT_OBJECT(FGroundZone, FObjectTypeGroundZone, 5, thePoints, 30000, 1, 0x17)
RKV_DEFINE_INPUT_OBJECT(FTreeZone, FObjectTypeTreeZone, 6, thePoints, 30000, 1, 0x13)
RKV_DEFINE_INPUT_OBJECT(FImageRoadway, FObjectTypeImageRoadway, -1, thePoints, 30000, 0, 0x199)
RKV_DEFINE_INPUT_OBJECT(FContourZone, FObjectTypeContourZone, 7, thePoints, 30000, 1, 0x7)
RKV_DEFINE_INPUT_OBJECT(FDXFPolyline, FObjectTypeDXFPolyline, -1, thePoints, theMaxPoints,
                        theClosed, 0x4000)
RKV_DEFINE_INPUT_OBJECT(RVReceiver, FObjectTypeRVReceiver, 10, thePoints, 1, 0, 0x4000)
RKV_DEFINE_INPUT_OBJECT(RVSource, FObjectTypeRVSource, 11, thePoints, 1, 0, 0x4000)
RKV_DEFINE_INPUT_OBJECT(RVSurface, FObjectTypeRVSurface, 12, thePoints, 30000, 0, 0x4000)
RKV_DEFINE_INPUT_OBJECT(RVDesign, FObjectTypeRVDesign, 13, thePoints, 30000, 0, 0x4000)

// Image roadways and DXF polylines keep the base's empty name and notes.
RKV_DEFINE_INPUT_OBJECT_NAME(FReceiver)
RKV_DEFINE_INPUT_OBJECT_NAME(FRoadway)
RKV_DEFINE_INPUT_OBJECT_NAME(FBarrier)
RKV_DEFINE_INPUT_OBJECT_NAME(FBuilding)
RKV_DEFINE_INPUT_OBJECT_NAME(FElevationLine)
RKV_DEFINE_INPUT_OBJECT_NAME(FGroundZone)
RKV_DEFINE_INPUT_OBJECT_NAME(FTreeZone)
RKV_DEFINE_INPUT_OBJECT_NAME(FContourZone)
RKV_DEFINE_INPUT_OBJECT_NAME(RVReceiver)
RKV_DEFINE_INPUT_OBJECT_NAME(RVSource)
RKV_DEFINE_INPUT_OBJECT_NAME(RVSurface)
RKV_DEFINE_INPUT_OBJECT_NAME(RVDesign)

// A parallel-barrier design shows no notes either.
RKV_DEFINE_INPUT_OBJECT_NOTES(FReceiver)
RKV_DEFINE_INPUT_OBJECT_NOTES(FRoadway)
RKV_DEFINE_INPUT_OBJECT_NOTES(FBarrier)
RKV_DEFINE_INPUT_OBJECT_NOTES(FBuilding)
RKV_DEFINE_INPUT_OBJECT_NOTES(FElevationLine)
RKV_DEFINE_INPUT_OBJECT_NOTES(FGroundZone)
RKV_DEFINE_INPUT_OBJECT_NOTES(FTreeZone)
RKV_DEFINE_INPUT_OBJECT_NOTES(FContourZone)
RKV_DEFINE_INPUT_OBJECT_NOTES(RVReceiver)
RKV_DEFINE_INPUT_OBJECT_NOTES(RVSource)
RKV_DEFINE_INPUT_OBJECT_NOTES(RVSurface)

// GetInfo of an image roadway gives its name member, although GetName is empty.
void FImageRoadway::GetInfo(OdString* text) const {
    if (text) *text = theName;
}

void FDXFPolyline::GetInfo(OdString* text) const {
    if (text) *text = OdString("DXF Object");
}
