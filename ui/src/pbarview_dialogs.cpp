// The parallel-barrier view's hand-over of its design to the three parallel-barrier input
// dialogs. It has a file of its own because the dialogs' design binding and the design pickers
// the view also uses share a class name.
#include <ui/pbarview.h>

#include <ui/dialogs/precvdlg.h>
#include <ui/dialogs/psourdlg.h>
#include <ui/dialogs/psurdlg.h>

#include <scrnenty/scrnenty.h>

bool GiveDesignToParallelDialog(FGVSView* dialog, int kind, RVDesign* design) {
    switch (kind) {
    case kEntityAnalysisLocation:
        if (auto* locations = dynamic_cast<FParallelReceiverDialog*>(dialog)) return locations->SetDesign(design);
        return false;
    case kEntityParallelRoadway:
        if (auto* roadways = dynamic_cast<FParallelSourceDialog*>(dialog)) return roadways->SetDesign(design);
        return false;
    case kEntitySurface:
        if (auto* surfaces = dynamic_cast<FParallelSurfaceDialog*>(dialog)) return surfaces->SetDesign(design);
        return false;
    default:
        return false;
    }
}
