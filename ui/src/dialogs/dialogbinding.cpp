// The document templates of the point-list input dialogs bound to their classes.
#include <ui/dialogs/dialogbinding.h>

#include <ui/dialogs/barrrdlg.h>
#include <ui/dialogs/bldngdlg.h>
#include <ui/dialogs/contdlg.h>
#include <ui/dialogs/elevdlg.h>
#include <ui/dialogs/emisdlg.h>
#include <ui/dialogs/grndzdlg.h>
#include <ui/dialogs/precvdlg.h>
#include <ui/dialogs/psourdlg.h>
#include <ui/dialogs/psurdlg.h>
#include <ui/dialogs/recvrdlg.h>
#include <ui/dialogs/rodwydlg.h>
#include <ui/dialogs/trfctdlg.h>
#include <ui/dialogs/treedilg.h>
#include <ui/viewtmpl.h>

// Ties thirteen document templates to the dialog classes that serve them, all through the common
// type FInputDialog. Each binding pairs a template with a small factory that receives the run's
// document and returns a new dialog for it. The factories capture nothing, so binding needs no
// open document; the run arrives only when a factory is called. A new point-list dialog needs its
// own entry here, with the concrete class named both as template argument and in the factory.
void BindPointListDialogTemplates()
{
    BindViewTemplate<FInputDialog, FBuildingDialog>(BuildingDialogTemplate(),
                                                    [](FGVSDocument& run) { return new FBuildingDialog(run); });
    BindViewTemplate<FInputDialog, FElevationLineDialog>(
        ElevationLineDialogTemplate(), [](FGVSDocument& run) { return new FElevationLineDialog(run); });
    BindViewTemplate<FInputDialog, FTreeDialog>(TreeZoneDialogTemplate(),
                                                [](FGVSDocument& run) { return new FTreeDialog(run); });
    BindViewTemplate<FInputDialog, FGroundZoneDialog>(GroundZoneDialogTemplate(),
                                                      [](FGVSDocument& run) { return new FGroundZoneDialog(run); });
    BindViewTemplate<FInputDialog, FContourZoneDialog>(
        ContourZoneDialogTemplate(), [](FGVSDocument& run) { return new FContourZoneDialog(run); });
    BindViewTemplate<FInputDialog, FReceiverDialog>(ReceiverDialogTemplate(),
                                                    [](FGVSDocument& run) { return new FReceiverDialog(run); });
    BindViewTemplate<FInputDialog, FBarrierDialog>(BarrierDialogTemplate(),
                                                   [](FGVSDocument& run) { return new FBarrierDialog(run); });
    BindViewTemplate<FInputDialog, FRoadwayDialog>(RoadwayDialogTemplate(),
                                                   [](FGVSDocument& run) { return new FRoadwayDialog(run); });
    // A run always shows its four user vehicles: the run makes its emission object when it has none.
    BindViewTemplate<FInputDialog, FEmissionDialog>(EmissionDialogTemplate(), [](FGVSDocument& run) {
        // The call is made for its effect on the run, not for the object it returns. The reference
        // is given back at once, and the null check covers a run that could not supply an emission
        // object. It has to precede the dialog's construction so that the vehicles are already
        // there.
        if (FEmission* emission = run.GetRunEmission()) emission->Forget();
        return new FEmissionDialog(run);
    });
    BindViewTemplate<FInputDialog, FTrafficDialog>(TrafficDialogTemplate(),
                                                   [](FGVSDocument& run) { return new FTrafficDialog(run); });
    BindViewTemplate<FInputDialog, FParallelReceiverDialog>(
        ParallelReceiverDialogTemplate(), [](FGVSDocument& run) { return new FParallelReceiverDialog(run); });
    BindViewTemplate<FInputDialog, FParallelSurfaceDialog>(
        ParallelSurfaceDialogTemplate(), [](FGVSDocument& run) { return new FParallelSurfaceDialog(run); });
    BindViewTemplate<FInputDialog, FParallelSourceDialog>(
        ParallelSourceDialogTemplate(), [](FGVSDocument& run) { return new FParallelSourceDialog(run); });
}
