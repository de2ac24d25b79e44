// The DXF commands of the input view: Import DXF File (51), Find DXF Path (218) and the conversion
// of chains of DXF segments into run objects (219-225).
#include <ui/iobjview.h>

void FInputObjectView::CmImportDXF() {}
void FInputObjectView::CmFindDXFPath() {}
void FInputObjectView::CmConvertDXFToBarrier() {}
void FInputObjectView::CmConvertDXFToReceiver() {}
void FInputObjectView::CmConvertDXFToRoadway() {}
void FInputObjectView::CmConvertDXFToBuilding() {}
void FInputObjectView::CmConvertDXFToTerrainLine() {}
void FInputObjectView::CmConvertDXFToGroundZone() {}
void FInputObjectView::CmConvertDXFToTreeZone() {}
void FInputObjectView::CeFindDXFPath(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }
void FInputObjectView::CeConvertDXFSegments(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }
void FInputObjectView::BuildObjectFromDXFChain(FPolylineObject*) {}
int FInputObjectView::AppendConvertedPoint(FPolylineObject*, FPointOnDemand*, OdBase*, FPreferences*) { return 0; }
