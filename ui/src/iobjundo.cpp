// Undo (24321) and the command availability of the input view: zoom and pan while idle, the snap
// tool, Show/Hide. Undo takes back the edit this view began (the editing commands and dropped
// points open it with the view as owner): the document aborts it and the views revert.
#include <ui/iobjview.h>

#include <ui/gvsdoc.h>

void FInputObjectView::CmUndo() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || run->TransactionOwner() != this) return;
    FinishObjectInput(true);
    run->AbortEditTransaction(this);
    run->RevertView(true);
}

void FInputObjectView::CeUndo(uiframe::TCommandEnabler& enabler) {
    FGVSDocument* run = GetRunDocument();
    enabler.Enable(run != nullptr && run->TransactionOwner() == this);
}

void FInputObjectView::CeZoomPan(uiframe::TCommandEnabler& enabler) { enabler.Enable(inputMode == kInputIdle); }

// The snap tool has no command: the tool bar keeps its state, which the snapping reads.
void FInputObjectView::CeSnap(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }

void FInputObjectView::CmShowHide() { FObjectView::CmShowHide(); }
