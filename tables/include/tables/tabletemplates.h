#pragma once
// The document templates of the tables, the functions that open them (a new table view on every
// call) and print them (a new view printed and closed again), the hand-over of a pending design
// and the lookup of the parallel barrier view's design.
//
// Every table template binds the run document to one table view class: filter "*", extension
// "RUN", flags 0x46001003 (the document goes with its last view, the directory follows the file
// dialog, hidden from the choice of templates; read-only, overwrite prompt, file must exist), the
// description is the view's name. RegisterTableTemplates makes them in three groups (rows 1-10,
// 11-21, 22-25 of the program's list of 25 tables) and binds the classes built so far; it also
// gives the application's command table the openers of the input tables.
//
//   row  template                          description                               dialog
//     3  ParallelCrossInputTableTemplate   "Parallel Cross Section Input Table"      13200
//     4  ParallelLocationTableTemplate     "Parallel Analysis Location Table"        13300
//     5  PredefinedParallelRoadwayInputTableTemplate  "..., RKV Vehicles"            13100
//     6  UserdefinedParallelRoadwayInputTableTemplate "..., User-defined Vehicles"   13100
//    11  BarrierInputTableTemplate         "Barrier Input Table"                     11400
//    12  BuildingLineInputTableTemplate    "Building Row Input Table"                11800
//    13  TerrainLineInputTableTemplate     "Terrain Line Input Table"                11700
//    14  ReceiverAdjustmentTableTemplate   "Receiver Adjustment Factors Input Table" 11200
//    15  ReceiverInputTableTemplate        "Receiver Input Table"                    11100
//    16  RoadwayInputTableTemplate         "Roadway Input Table"                     11300
//    17  GroundZoneInputTableTemplate      "Ground Zone Input Table"                 11900
//    18  TreeZoneInputTableTemplate        "Tree Zone Input Table"                   12000
//    19  ContourZoneInputTableTemplate     "Contour Zone Input Table"                12100
//    20  StructureBarrierTableTemplate     "Structure Barrier Input Table"           11500
//    21  ReflectorBarrierTableTemplate     "Barrier Noise Reduction Coefficients"    11600
//    22  PredefinedLDNTrafficInputTableTemplate  "Traffic Input Table, Ldn, RKV Vehicles"   12300
//    23  UserDefinedLDNTrafficInputTableTemplate "..., Ldn, User-defined Vehicles"          12300
//    24  PredefinedCNELTrafficTableTemplate      "Traffic Input Table, Lden, RKV Vehicles"  12400
//    25  UserDefinedCNELTrafficTableTemplate     "..., Lden, User-defined Vehicles"         12400
#include <ui/viewtmpl.h>

#include <cstdint>
#include <string>
#include <vector>

class FTableView;
class OdObject;

inline constexpr long kTableTemplateFlags = 0x46001003;

// One row of the program's table list: its template's description, dialog and caption.
struct FTableTemplateRow {
    int row;
    const char* templateName;
    const char* description;
    int dialog;
    const char* caption;
};
// The 25 rows in registration order.
const std::vector<FTableTemplateRow>& TableTemplateRows();
// The template of row (1 .. 25).
FGVSDocTemplate& TableTemplate(int row);

FGVSDocTemplate& BuildingLineInputTableTemplate();
FGVSDocTemplate& TerrainLineInputTableTemplate();
FGVSDocTemplate& ReceiverAdjustmentTableTemplate();
FGVSDocTemplate& ReceiverInputTableTemplate();
FGVSDocTemplate& RoadwayInputTableTemplate();
FGVSDocTemplate& GroundZoneInputTableTemplate();
FGVSDocTemplate& ContourZoneInputTableTemplate();
FGVSDocTemplate& TreeZoneInputTableTemplate();
FGVSDocTemplate& ParallelCrossInputTableTemplate();
FGVSDocTemplate& ParallelLocationTableTemplate();
FGVSDocTemplate& PredefinedParallelRoadwayInputTableTemplate();
FGVSDocTemplate& UserdefinedParallelRoadwayInputTableTemplate();
FGVSDocTemplate& BarrierInputTableTemplate();
FGVSDocTemplate& StructureBarrierTableTemplate();
FGVSDocTemplate& ReflectorBarrierTableTemplate();
FGVSDocTemplate& PredefinedLDNTrafficInputTableTemplate();
FGVSDocTemplate& UserDefinedLDNTrafficInputTableTemplate();
FGVSDocTemplate& PredefinedCNELTrafficTableTemplate();
FGVSDocTemplate& UserDefinedCNELTrafficTableTemplate();
// The four LAeq1h traffic tables' templates, beside the list of 25 (their rows numbered 26-29 here):
//   PredefinedLEQTrafficInputTableTemplate   "Traffic Input Table, LAeq1h Volumes, RKV Vehicles"  12200
//   UserDefinedLEQTrafficInputTableTemplate  "..., LAeq1h Volumes, User-defined Vehicles"         12200
//   PredefinedLEQPTrafficInputTableTemplate  "..., LAeq1h Percentages, RKV Vehicles"              12500
//   UserDefinedLEQPTrafficInputTableTemplate "..., LAeq1h Percentages, User-defined Vehicles"     12500
const std::vector<FTableTemplateRow>& LaeqTrafficTemplateRows();
FGVSDocTemplate& LaeqTrafficTemplate(int row);
FGVSDocTemplate& PredefinedLEQTrafficInputTableTemplate();
FGVSDocTemplate& UserDefinedLEQTrafficInputTableTemplate();
FGVSDocTemplate& PredefinedLEQPTrafficInputTableTemplate();
FGVSDocTemplate& UserDefinedLEQPTrafficInputTableTemplate();

// Makes the templates (rows 1-10, 11-21, 22-25, in that order), registers the table dialogs,
// binds the table classes built so far and registers the menu commands of the input tables.
// Once; later calls do nothing.
void RegisterTableTemplates();
// The registered table templates, in registration order.
const std::vector<FGVSDocTemplate*>& RegisteredTableTemplates();

// ---- opening: a new view of the template on document; true when one was made ----
bool OpenBuildingLineInputTable(uiframe::TDocument* document);
bool OpenElevationLineInputTable(uiframe::TDocument* document);
bool OpenReceiverAdjustmentTable(uiframe::TDocument* document);
bool OpenReceiverInputTable(uiframe::TDocument* document);
bool OpenRoadwayInputTable(uiframe::TDocument* document);
bool OpenGroundZoneInputTable(uiframe::TDocument* document);
bool OpenContourZoneInputTable(uiframe::TDocument* document);
bool OpenTreeZoneInputTable(uiframe::TDocument* document);
bool OpenBarrierInputTable(uiframe::TDocument* document);
bool OpenStructureBarrierTable(uiframe::TDocument* document);
bool OpenReflectorBarrierTable(uiframe::TDocument* document);
bool OpenPredefinedLEQTrafficInputTable(uiframe::TDocument* document);
bool OpenUserDefinedLEQTrafficInputTable(uiframe::TDocument* document);
bool OpenPredefinedLEQPTrafficInputTable(uiframe::TDocument* document);
bool OpenUserDefinedLEQPTrafficInputTable(uiframe::TDocument* document);
bool OpenPredefinedLDNTrafficInputTable(uiframe::TDocument* document);
bool OpenUserDefinedLDNTrafficInputTable(uiframe::TDocument* document);
bool OpenPredefinedCNELTrafficInputTable(uiframe::TDocument* document);
bool OpenUserDefinedCNELTrafficInputTable(uiframe::TDocument* document);

// ---- printing ----
// A new view of tpl on document, printed (PrintTable(false)), minimised and closed. → the print's
// result; false without a view.
bool OpenAndPrintTable(uiframe::TDocument* document, FGVSDocTemplate& tpl);
bool PrintBuildingLineInputTable(uiframe::TDocument* document);
bool PrintElevationLineInputTable(uiframe::TDocument* document);
bool PrintReceiverAdjustmentTable(uiframe::TDocument* document);
bool PrintReceiverInputTable(uiframe::TDocument* document);
bool PrintRoadwayInputTable(uiframe::TDocument* document);
bool PrintGroundZoneInputTable(uiframe::TDocument* document);
bool PrintContourZoneInputTable(uiframe::TDocument* document);
bool PrintTreeZoneInputTable(uiframe::TDocument* document);
bool PrintBarrierInputTable(uiframe::TDocument* document);
bool PrintStructureBarrierTable(uiframe::TDocument* document);
bool PrintReflectorBarrierTable(uiframe::TDocument* document);
bool PrintPredefinedLEQTrafficInputTable(uiframe::TDocument* document);
bool PrintUserDefinedLEQTrafficInputTable(uiframe::TDocument* document);
bool PrintPredefinedLEQPTrafficInputTable(uiframe::TDocument* document);
bool PrintUserDefinedLEQPTrafficInputTable(uiframe::TDocument* document);
bool PrintPredefinedLDNTrafficInputTable(uiframe::TDocument* document);
bool PrintUserDefinedLDNTrafficInputTable(uiframe::TDocument* document);
bool PrintPredefinedCNELTrafficInputTable(uiframe::TDocument* document);
bool PrintUserDefinedCNELTrafficInputTable(uiframe::TDocument* document);

// The tables of one parallel-barrier design (the parallel barrier view hands its design over;
// open without one: an empty table). Printing without a design takes FindParallelBarrierDesign's;
// when there is none it answers false and makes no window.
bool OpenParallelCrossInputTable(uiframe::TDocument* document, OdObject* design);
bool OpenParallelLocationTable(uiframe::TDocument* document, OdObject* design);
bool OpenPredefinedParallelRoadwayInputTable(uiframe::TDocument* document, OdObject* design);
bool OpenUserDefinedParallelRoadwayInputTable(uiframe::TDocument* document, OdObject* design);
bool PrintParallelCrossInputTable(uiframe::TDocument* document, OdObject* design);
bool PrintParallelLocationTable(uiframe::TDocument* document, OdObject* design);
bool PrintPredefinedParallelRoadwayInputTable(uiframe::TDocument* document, OdObject* design);
bool PrintUserDefinedParallelRoadwayInputTable(uiframe::TDocument* document, OdObject* design);

// The result tables: all receivers of the run (design null: the application's menu and print
// entries) or the receivers of a barrier design (the barrier design view hands its design over,
// through the table class's PendingDesign). Every open makes a new table; a print prints a new one.
FGVSDocTemplate& SoundResultsByReceiverTableTemplate();
FGVSDocTemplate& SoundResultsByBarrierTableTemplate();
FGVSDocTemplate& SoundResultsByVehicleTableTemplate();
bool OpenSoundResultsByReceiverTable(uiframe::TDocument* document, OdObject* design);
bool OpenSoundResultsByBarrierTable(uiframe::TDocument* document, OdObject* design);
bool OpenSoundResultsByVehicleTable(uiframe::TDocument* document, OdObject* design);
bool PrintSoundResultsByReceiverTable(uiframe::TDocument* document, OdObject* design);
bool PrintSoundResultsByBarrierTable(uiframe::TDocument* document, OdObject* design);
bool PrintSoundResultsByVehicleTable(uiframe::TDocument* document, OdObject* design);

// The eight traffic tables by measure (0..3) and vehicle set: what the traffic commands 276/277
// and the "Traffic for ... (Input)" print entries choose from by the run's measure.
struct FTrafficTableEntry {
    int32_t measure;
    bool userDefined;
    bool (*open)(uiframe::TDocument* document);
    bool (*print)(uiframe::TDocument* document);
};
const std::vector<FTrafficTableEntry>& TrafficTables();

// The parallel-barrier design held by the first view of document whose name begins with
// "Parallel Barrier View" (21 characters); null when none holds one. The design comes from the
// view's answer to FindParallelBarrierDesignHook (installed by the parallel barrier view).
OdObject* FindParallelBarrierDesign(uiframe::TDocument* document);
// How the design of a parallel barrier view is asked (the view's module installs it).
void SetParallelDesignQuery(OdObject* (*query)(uiframe::TView* view));

// ---- the barrier result tables (rows 1, 2 and 10) ----
// Binds the barrier descriptions (1), barrier-segment descriptions (2) and barrier design (10)
// tables, gives the barrier design view its openers (SetBarrierDesignTableOpener: a new table of
// the kind showing the view's design), the Tables menu its commands 134, 128 and 304 (no design:
// the run's barriers at input heights) and the Print Tables command its entries. Called by
// RegisterTableTemplates.
void RegisterBarrierResultTables();
// A new table of the kind on document showing design (null: the run's barriers at their input
// heights), printed and closed. → OpenAndPrintTable's result.
bool PrintBarrierDetailsTable(uiframe::TDocument* document, OdObject* design);
bool PrintBarrierSegmentDetailsTable(uiframe::TDocument* document, OdObject* design);
bool PrintBarrierDesignTable(uiframe::TDocument* document, OdObject* design);
