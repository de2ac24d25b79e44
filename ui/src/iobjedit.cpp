// The editing commands of the input view: Add Point within Segment (209), Subdivide Segment (210),
// Combine Two Objects (211), Divide an Object in Two (296), Delete Entire Object(s) (24325) and
// Delete Start/End Point (294/295).
#include <ui/iobjview.h>

void FInputObjectView::CmAddPointInSegment() {}
void FInputObjectView::CmSubdivideSegment() {}
void FInputObjectView::CmCombineObjects() {}
void FInputObjectView::CmDivideObject() {}
void FInputObjectView::CmDeleteObjects() {}
void FInputObjectView::CmDeleteStartPoint() { DeleteSegmentPoint(true); }
void FInputObjectView::CmDeleteEndPoint() { DeleteSegmentPoint(false); }
void FInputObjectView::DeleteSegmentPoint(bool) {}
FPoint* FInputObjectView::ObjectEndOfSegment(FPolylineObject*, FPoint*, FPoint*) { return nullptr; }
int FInputObjectView::MovePointsInto(FPolylineObject*, FPolylineObject*, int, FPolylineObject*, int) { return 0; }
