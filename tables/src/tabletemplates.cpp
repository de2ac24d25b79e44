// The table templates, the open and print functions and the menu commands of the input tables
// (see tabletemplates.h).
#include <tables/tabletemplates.h>

#include <tables/gentbl.h>
#include <tables/rcvatbl.h>
#include <tables/pointtbl.h>
#include <tables/rcvrtbl.h>
#include <tables/rdwytbl.h>

#include <ui/commands.h>
#include <ui/gvsdoc.h>
#include <ui/tableprinters.h>

#include <uiframe/frame.h>

#include <cstring>

namespace {

const std::vector<FTableTemplateRow> kRows = {
    {1, "BarrierDetailsTableTemplate", "Barrier Descriptions Table", 12900, "Barrier Descriptions"},
    {2, "BarrierSegmentDetailsTableTemplate", "Barrier-Segment Descriptions", 13000, "Barrier-Segment Descriptions"},
    {3, "ParallelCrossInputTableTemplate", "Parallel Cross Section Input Table", 13200, "Parallel Cross Section Input"},
    {4, "ParallelLocationTableTemplate", "Parallel Analysis Location Table", 13300, "Parallel Analysis Locations"},
    {5, "PredefinedParallelRoadwayInputTableTemplate", "Parallel Roadway Input Table, RKV Vehicles", 13100,
     "Parallel Roadway Input"},
    {6, "UserdefinedParallelRoadwayInputTableTemplate", "Parallel Roadway Input Table, User-defined Vehicles", 13100,
     "Parallel Roadway Input"},
    {7, "SoundResultsByReceiverTableTemplate", "Sound Levels", 12600, "Sound Levels"},
    {8, "SoundResultsByBarrierTableTemplate", "Diagnosis by Barrier Segment", 12800, "Diagnosis by Barrier Segment"},
    {9, "SoundResultsByVehicleTableTemplate", "Diagnosis by Vehicle Type", 12700, "Diagnosis by Vehicle Type"},
    {10, "BarrierDesignTableTemplate", "Barrier Design", 13400, "Barrier Design"},
    {11, "BarrierInputTableTemplate", "Barrier Input Table", 11400, "Barrier Input"},
    {12, "BuildingLineInputTableTemplate", "Building Row Input Table", 11800, "Building Row Input"},
    {13, "TerrainLineInputTableTemplate", "Terrain Line Input Table", 11700, "Terrain Line Input"},
    {14, "ReceiverAdjustmentTableTemplate", "Receiver Adjustment Factors Input Table", 11200, "Receiver Adjustment"},
    {15, "ReceiverInputTableTemplate", "Receiver Input Table", 11100, "Receiver Input"},
    {16, "RoadwayInputTableTemplate", "Roadway Input Table", 11300, "Roadway Input"},
    {17, "GroundZoneInputTableTemplate", "Ground Zone Input Table", 11900, "Ground Zone Input"},
    {18, "TreeZoneInputTableTemplate", "Tree Zone Input Table", 12000, "Tree Zone Input"},
    {19, "ContourZoneInputTableTemplate", "Contour Zone Input Table", 12100, "Contour Zone Input"},
    {20, "StructureBarrierTableTemplate", "Structure Barrier Input Table", 11500, "Structure Barrier Input"},
    {21, "ReflectorBarrierTableTemplate", "Barrier Noise Reduction Coefficients", 11600,
     "Barrier Noise Reduction Coefficients"},
    {22, "PredefinedLDNTrafficInputTableTemplate", "Traffic Input Table, Ldn, RKV Vehicles", 12300, "Traffic Input"},
    {23, "UserDefinedLDNTrafficInputTableTemplate", "Traffic Input Table, Ldn, User-defined Vehicles", 12300,
     "Traffic Input"},
    {24, "PredefinedCNELTrafficTableTemplate", "Traffic Input Table, Lden, RKV Vehicles", 12400, "Traffic Input"},
    {25, "UserDefinedCNELTrafficTableTemplate", "Traffic Input Table, Lden, User-defined Vehicles", 12400,
     "Traffic Input"},
};

std::vector<FGVSDocTemplate*>& Registered() {
    static std::vector<FGVSDocTemplate*> list;
    return list;
}

OdObject* (*parallelDesignQuery)(uiframe::TView* view) = nullptr;

template <class View>
void Bind(int row) {
    BindViewTemplate<FTableView, View>(TableTemplate(row), [](FGVSDocument& run) { return new View(run, nullptr); });
}

bool Open(uiframe::TDocument* document, FGVSDocTemplate& tpl) {
    return FindOrCreateView(document, tpl, nullptr) != nullptr;
}

}  // namespace

const std::vector<FTableTemplateRow>& TableTemplateRows() { return kRows; }

FGVSDocTemplate& TableTemplate(int row) {
    // One template per row for the life of the program, made on first use.
    static std::vector<std::unique_ptr<FGVSDocTemplate>> templates = [] {
        std::vector<std::unique_ptr<FGVSDocTemplate>> made;
        for (const FTableTemplateRow& r : kRows)
            made.push_back(std::make_unique<FGVSDocTemplate>(r.description, "*", "RUN", kTableTemplateFlags));
        return made;
    }();
    if (row < 1 || row > static_cast<int>(templates.size())) row = 1;
    return *templates[static_cast<size_t>(row - 1)];
}

FGVSDocTemplate& BuildingLineInputTableTemplate() { return TableTemplate(12); }
FGVSDocTemplate& TerrainLineInputTableTemplate() { return TableTemplate(13); }
FGVSDocTemplate& ReceiverAdjustmentTableTemplate() { return TableTemplate(14); }
FGVSDocTemplate& ReceiverInputTableTemplate() { return TableTemplate(15); }
FGVSDocTemplate& RoadwayInputTableTemplate() { return TableTemplate(16); }
FGVSDocTemplate& GroundZoneInputTableTemplate() { return TableTemplate(17); }
FGVSDocTemplate& ContourZoneInputTableTemplate() { return TableTemplate(19); }

void RegisterTableTemplates() {
    if (!Registered().empty()) return;
    // Three groups in the order of the list: 1-10, 11-21, 22-25.
    for (const FTableTemplateRow& r : kRows) {
        RegisterTableDialog(r.dialog, r.caption);
        Registered().push_back(&TableTemplate(r.row));
    }
    Bind<FBuildingLineInputTable>(12);
    Bind<FElevationLineInputTable>(13);
    Bind<FReceiverAdjustmentTable>(14);
    Bind<FReceiverInputTable>(15);
    Bind<FRoadwayInputTable>(16);
    Bind<FGroundZoneInputTable>(17);
    Bind<FContourZoneInputTable>(19);

    using rkvcmd::FCommandTable;
    auto opener = [](bool (*open)(uiframe::TDocument*)) {
        return rkvcmd::FCommandOpener{[open](FGVSDocument* run) { open(run); }, nullptr};
    };
    FCommandTable& commands = FCommandTable::Program();
    commands.Register(rkvcmd::CM_RECEIVERTABLE, opener(&OpenReceiverInputTable));
    commands.Register(rkvcmd::CM_RECEIVERADJUSTMENTTABLE, opener(&OpenReceiverAdjustmentTable));
    commands.Register(rkvcmd::CM_ROADWAYTABLE, opener(&OpenRoadwayInputTable));
    commands.Register(rkvcmd::CM_BUILDINGTABLE, opener(&OpenBuildingLineInputTable));
    commands.Register(rkvcmd::CM_TERRAINLINETABLE, opener(&OpenElevationLineInputTable));
    commands.Register(rkvcmd::CM_GROUNDZONETABLE, opener(&OpenGroundZoneInputTable));
    commands.Register(rkvcmd::CM_CONTOURZONETABLE, opener(&OpenContourZoneInputTable));

    // The print operations of the Print Tables command, by the titles it offers.
    auto printer = [](bool (*print)(uiframe::TDocument*)) {
        return FTablePrintOperation([print](FGVSDocument* run) { return print(run); });
    };
    RegisterTablePrinter("Receivers (Input)", printer(&PrintReceiverInputTable));
    RegisterTablePrinter("Receiver Adjustments (Input)", printer(&PrintReceiverAdjustmentTable));
    RegisterTablePrinter("Roadways (Input)", printer(&PrintRoadwayInputTable));
    RegisterTablePrinter("Building Rows (Input)", printer(&PrintBuildingLineInputTable));
    RegisterTablePrinter("Terrain Lines (Input)", printer(&PrintElevationLineInputTable));
    RegisterTablePrinter("Ground Zone (Input)", printer(&PrintGroundZoneInputTable));
    RegisterTablePrinter("Contour Zones (Input)", printer(&PrintContourZoneInputTable));
}

const std::vector<FGVSDocTemplate*>& RegisteredTableTemplates() { return Registered(); }

bool OpenBuildingLineInputTable(uiframe::TDocument* document) { return Open(document, BuildingLineInputTableTemplate()); }
bool OpenElevationLineInputTable(uiframe::TDocument* document) { return Open(document, TerrainLineInputTableTemplate()); }
bool OpenReceiverAdjustmentTable(uiframe::TDocument* document) {
    return Open(document, ReceiverAdjustmentTableTemplate());
}
bool OpenReceiverInputTable(uiframe::TDocument* document) { return Open(document, ReceiverInputTableTemplate()); }
bool OpenRoadwayInputTable(uiframe::TDocument* document) { return Open(document, RoadwayInputTableTemplate()); }
bool OpenGroundZoneInputTable(uiframe::TDocument* document) { return Open(document, GroundZoneInputTableTemplate()); }
bool OpenContourZoneInputTable(uiframe::TDocument* document) { return Open(document, ContourZoneInputTableTemplate()); }

bool OpenAndPrintTable(uiframe::TDocument* document, FGVSDocTemplate& tpl) {
    auto* table = dynamic_cast<FTableView*>(FindOrCreateView(document, tpl, nullptr));
    if (table == nullptr) return false;
    const bool printed = table->PrintTable(false);
    uiframe::TWindow* frame = table->GetParent();
    ShowViewWindow(frame != nullptr ? frame : table, uiframe::SW_MINIMIZE);
    table->CloseWindow(uiframe::IDCANCEL);
    return printed;
}

bool PrintBuildingLineInputTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, BuildingLineInputTableTemplate());
}
bool PrintElevationLineInputTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, TerrainLineInputTableTemplate());
}
bool PrintReceiverAdjustmentTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, ReceiverAdjustmentTableTemplate());
}
bool PrintReceiverInputTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, ReceiverInputTableTemplate());
}
bool PrintRoadwayInputTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, RoadwayInputTableTemplate());
}
bool PrintGroundZoneInputTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, GroundZoneInputTableTemplate());
}
bool PrintContourZoneInputTable(uiframe::TDocument* document) {
    return OpenAndPrintTable(document, ContourZoneInputTableTemplate());
}

void SetParallelDesignQuery(OdObject* (*query)(uiframe::TView* view)) { parallelDesignQuery = query; }

OdObject* FindParallelBarrierDesign(uiframe::TDocument* document) {
    static constexpr const char* kPrefix = "Parallel Barrier View";
    if (document == nullptr) return nullptr;
    for (uiframe::TView* view : document->Views()) {
        const char* name = view->GetViewName();
        if (name != nullptr && std::strncmp(name, kPrefix, std::strlen(kPrefix)) == 0)
            return parallelDesignQuery != nullptr ? parallelDesignQuery(view) : nullptr;
    }
    return nullptr;
}
