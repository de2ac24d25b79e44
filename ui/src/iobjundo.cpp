// Undo (24321) and the command availability of the input view: zoom and pan while idle, the snap
// tool, Show/Hide.
#include <ui/iobjview.h>

#include <ui/gvsdoc.h>

void FInputObjectView::CmUndo() {}
void FInputObjectView::CeUndo(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }
void FInputObjectView::CeZoomPan(uiframe::TCommandEnabler& enabler) { enabler.Enable(inputMode == kInputIdle); }
void FInputObjectView::CeSnap(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }
void FInputObjectView::CmShowHide() { FObjectView::CmShowHide(); }
