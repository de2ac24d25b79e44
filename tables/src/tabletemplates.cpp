// The table templates, the open and print functions and the menu commands of the input tables
// (see tabletemplates.h).
#include <tables/tabletemplates.h>

#include <tables/barrtbl.h>
#include <tables/gentbl.h>
#include <tables/paratbl.h>
#include <tables/rcvatbl.h>
#include <tables/pointtbl.h>
#include <tables/rcvrtbl.h>
#include <tables/rdwytbl.h>
#include <tables/sndbybar.h>
#include <tables/sndbyveh.h>
#include <tables/sndrtbl.h>
#include <tables/traffic.h>

#include <ui/barrtables.h>
#include <ui/commands.h>
#include <ui/pbarview.h>
#include <ui/gvsdoc.h>
#include <ui/tableprinters.h>

#include <uiframe/frame.h>

#include <cstring>

namespace {

// Keeps one document template per table, ties templates to the view classes that show them, and
// supplies the functions that open and print the tables. A row number selects a template; an Open
// function finds or creates that template's view on the document, and a Print function also prints
// the view and closes it. Tables that show a design receive it through a pending pointer in the
// table class, set just before the view is requested and cleared right after.
// RegisterTableTemplates connects all this to the commands, the print list and the design views.
const std::vector<FTableTemplateRow> kRows = {
    {1, "BarrierDetailsTableTemplate", "Barrier Descriptions Table", 12900, "Barrier Descriptions"},
    {2, "BarrierSegmentDetailsTableTemplate", "Barrier-Segment Descriptions", 13000, "Barrier-Segment Descriptions"},
    {3, "ParallelCrossInputTableTemplate", "Parallel Cross Section Input Table", 13200, "Parallel barrier cross section"},
    {4, "ParallelLocationTableTemplate", "Parallel Analysis Location Table", 13300, "Parallel barrier analysis locations"},
    {5, "PredefinedParallelRoadwayInputTableTemplate", "Parallel Roadway Input Table, RKV Vehicles", 13100,
     "Parallel barrier roadways"},
    {6, "UserdefinedParallelRoadwayInputTableTemplate", "Parallel Roadway Input Table, User-defined Vehicles", 13100,
     "Parallel barrier roadways"},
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
    {18, "TreeZoneInputTableTemplate", "Tree Zone Input Table", 12000, "Tree Zone"},
    {19, "ContourZoneInputTableTemplate", "Contour Zone Input Table", 12100, "Contour Zone Input"},
    {20, "StructureBarrierTableTemplate", "Structure Barrier Input Table", 11500, "Structure Barrier Input"},
    {21, "ReflectorBarrierTableTemplate", "Barrier Noise Reduction Coefficients", 11600,
     "Barrier Noise Reduction Coefficients"},
    {22, "PredefinedLDNTrafficInputTableTemplate", "Traffic Input Table, Ldn, RKV Vehicles", 12300, "Traffic, Ldn"},
    {23, "UserDefinedLDNTrafficInputTableTemplate", "Traffic Input Table, Ldn, User-defined Vehicles", 12300,
     "Traffic, Ldn"},
    {24, "PredefinedCNELTrafficTableTemplate", "Traffic Input Table, Lden, RKV Vehicles", 12400, "Traffic, CNEL"},
    {25, "UserDefinedCNELTrafficTableTemplate", "Traffic Input Table, Lden, User-defined Vehicles", 12400,
     "Traffic, CNEL"},
};

// The four LAeq1h traffic tables (not among the 25 rows of the list).
const std::vector<FTableTemplateRow> kLaeqRows = {
    {26, "PredefinedLEQTrafficInputTableTemplate", FPredefinedLEQTrafficInputTable::kViewName, 12200,
     "Traffic, Leq(h)"},
    {27, "UserDefinedLEQTrafficInputTableTemplate", FUserDefinedLEQTrafficInputTable::kViewName, 12200,
     "Traffic, Leq(h)"},
    {28, "PredefinedLEQPTrafficInputTableTemplate", FPredefinedLEQPTrafficInputTable::kViewName, 12500,
     "Traffic, Leq(%)"},
    {29, "UserDefinedLEQPTrafficInputTableTemplate", FUserDefinedLEQPTrafficInputTable::kViewName, 12500,
     "Traffic, Leq(%)"},
};

// The list holds plain pointers; the templates belong to the static vectors inside TableTemplate
// and LaeqTrafficTemplate. It is also the mark that registration has run: RegisterTableTemplates
// does nothing once it has entries.
std::vector<FGVSDocTemplate*>& Registered() {
    static std::vector<FGVSDocTemplate*> list;
    return list;
}

// Stays null until SetParallelDesignQuery is called, either by a caller or by
// RegisterTableTemplates. While it is null, FindParallelBarrierDesign finds no design.
OdObject* (*parallelDesignQuery)(uiframe::TView* view) = nullptr;

// The factory given to the template runs each time a view is wanted, so View needs a constructor
// that takes the run and a null second argument. The new view is returned as a raw pointer and
// this code keeps no hold on it.
template <class View>
void Bind(FGVSDocTemplate& tpl) {
    BindViewTemplate<FTableView, View>(tpl, [](FGVSDocument& run) { return new View(run, nullptr); });
}
// Reaches only rows 1 to 25. The LAeq1h rows need the overload that takes a template, because
// TableTemplate(26) falls back to row 1 and the view would be bound to the wrong table.
template <class View>
void Bind(int row) {
    Bind<View>(TableTemplate(row));
}

// True means that a view exists afterwards, whether it was found or newly made.
bool Open(uiframe::TDocument* document, FGVSDocTemplate& tpl) {
    return FindOrCreateView(document, tpl, nullptr) != nullptr;
}

}  // namespace

const std::vector<FTableTemplateRow>& TableTemplateRows() { return kRows; }

// The vector is filled once and not changed afterwards, so the references returned here, and the
// pointers kept in Registered, stay valid. The first call reads kRows, so it must not come from
// the static initialisation of another source file, where kRows may not be built yet.
FGVSDocTemplate& TableTemplate(int row) {
    // One template per row for the life of the program, made on first use.
    static std::vector<std::unique_ptr<FGVSDocTemplate>> templates = [] {
        // The vector is built in a lambda because unique_ptr cannot be copied out of an
        // initializer list; returning the local moves it into the static.
        std::vector<std::unique_ptr<FGVSDocTemplate>> made;
        for (const FTableTemplateRow& r : kRows)
            made.push_back(std::make_unique<FGVSDocTemplate>(r.description, "*", "RUN", kTableTemplateFlags));
        return made;
    }();
    // A row outside the list gives the first template instead of an error: both 0 and 26 lead to
    // Barrier Descriptions Table. A wrong number therefore shows up as the wrong table, not as a
    // failure.
    if (row < 1 || row > static_cast<int>(templates.size())) row = 1;
    // The row number is used as a position, row 16 being index 15. kRows must therefore stay in
    // row order, from 1 and without gaps; the row field itself is not compared here.
    return *templates[static_cast<size_t>(row - 1)];
}

const std::vector<FTableTemplateRow>& LaeqTrafficTemplateRows() { return kLaeqRows; }

// Works like TableTemplate but on its own list, whose numbering carries on from the 25 rows.
FGVSDocTemplate& LaeqTrafficTemplate(int row) {
    static std::vector<std::unique_ptr<FGVSDocTemplate>> templates = [] {
        std::vector<std::unique_ptr<FGVSDocTemplate>> made;
        for (const FTableTemplateRow& r : kLaeqRows)
            made.push_back(std::make_unique<FGVSDocTemplate>(r.description, "*", "RUN", kTableTemplateFlags));
        return made;
    }();
    const int first = kLaeqRows.front().row;
    // With first at 26 and four templates, rows 26 to 29 are accepted; 25 and 30 both become 26.
    // Row 28 then gives index 28 - 26 = 2, the predefined Leq(%) table. The rows must stay
    // consecutive for this to hold.
    if (row < first || row >= first + static_cast<int>(templates.size())) row = first;
    return *templates[static_cast<size_t>(row - first)];
}

// These accessors fix the row numbers by hand, and they do not run in order: contour zones are 19
// and tree zones 18. If a row moves in kRows, its number has to change here and in the Bind calls
// of RegisterTableTemplates as well.
FGVSDocTemplate& BuildingLineInputTableTemplate() { return TableTemplate(12); }
FGVSDocTemplate& TerrainLineInputTableTemplate() { return TableTemplate(13); }
FGVSDocTemplate& ReceiverAdjustmentTableTemplate() { return TableTemplate(14); }
FGVSDocTemplate& ReceiverInputTableTemplate() { return TableTemplate(15); }
FGVSDocTemplate& RoadwayInputTableTemplate() { return TableTemplate(16); }
FGVSDocTemplate& GroundZoneInputTableTemplate() { return TableTemplate(17); }
FGVSDocTemplate& ContourZoneInputTableTemplate() { return TableTemplate(19); }
FGVSDocTemplate& TreeZoneInputTableTemplate() { return TableTemplate(18); }
FGVSDocTemplate& ParallelCrossInputTableTemplate() { return TableTemplate(3); }
FGVSDocTemplate& ParallelLocationTableTemplate() { return TableTemplate(4); }
FGVSDocTemplate& PredefinedParallelRoadwayInputTableTemplate() { return TableTemplate(5); }
FGVSDocTemplate& UserdefinedParallelRoadwayInputTableTemplate() { return TableTemplate(6); }
FGVSDocTemplate& BarrierInputTableTemplate() { return TableTemplate(11); }
FGVSDocTemplate& SoundResultsByReceiverTableTemplate() { return TableTemplate(7); }
FGVSDocTemplate& SoundResultsByBarrierTableTemplate() { return TableTemplate(8); }
FGVSDocTemplate& SoundResultsByVehicleTableTemplate() { return TableTemplate(9); }
FGVSDocTemplate& StructureBarrierTableTemplate() { return TableTemplate(20); }
FGVSDocTemplate& ReflectorBarrierTableTemplate() { return TableTemplate(21); }
FGVSDocTemplate& PredefinedLDNTrafficInputTableTemplate() { return TableTemplate(22); }
FGVSDocTemplate& UserDefinedLDNTrafficInputTableTemplate() { return TableTemplate(23); }
FGVSDocTemplate& PredefinedCNELTrafficTableTemplate() { return TableTemplate(24); }
FGVSDocTemplate& UserDefinedCNELTrafficTableTemplate() { return TableTemplate(25); }
FGVSDocTemplate& PredefinedLEQTrafficInputTableTemplate() { return LaeqTrafficTemplate(26); }
FGVSDocTemplate& UserDefinedLEQTrafficInputTableTemplate() { return LaeqTrafficTemplate(27); }
FGVSDocTemplate& PredefinedLEQPTrafficInputTableTemplate() { return LaeqTrafficTemplate(28); }
FGVSDocTemplate& UserDefinedLEQPTrafficInputTableTemplate() { return LaeqTrafficTemplate(29); }

void RegisterTableTemplates() {
    // Makes a second call harmless: without this test the templates would be listed twice and the
    // commands and printers registered again. It works because the loop below adds to the list
    // before anything else is set up.
    if (!Registered().empty()) return;
    // Three groups in the order of the list: 1-10, 11-21, 22-25.
    for (const FTableTemplateRow& r : kRows) {
        // Paired tables share a dialog number, so some numbers are registered twice: rows 5 and 6
        // both pass 13100. Their captions are equal, so the order of the two calls does not
        // matter; keep them equal when one is edited.
        RegisterTableDialog(r.dialog, r.caption);
        Registered().push_back(&TableTemplate(r.row));
    }
    // Each number must name the same table as the accessor above that uses it, since a mismatch
    // still compiles and would open one table under the title of another.
    Bind<FBuildingLineInputTable>(12);
    Bind<FElevationLineInputTable>(13);
    Bind<FReceiverAdjustmentTable>(14);
    Bind<FReceiverInputTable>(15);
    Bind<FRoadwayInputTable>(16);
    Bind<FGroundZoneInputTable>(17);
    Bind<FContourZoneInputTable>(19);
    Bind<FTreeZoneInputTable>(18);
    Bind<FParallelCrossInputTable>(3);
    Bind<FParallelLocationTable>(4);
    Bind<FPredefinedParallelRoadwayTable>(5);
    Bind<FUserDefinedParallelRoadwayTable>(6);
    Bind<FSoundResultsByReceiverTable>(7);
    Bind<FSoundResultsByBarrierTable>(8);
    Bind<FSoundResultsByVehicleTable>(9);
    Bind<FBarrierInputTable>(11);
    Bind<FStructureBarrierTable>(20);
    Bind<FReflectorBarrierTable>(21);
    Bind<FPredefinedLDNTrafficInputTable>(22);
    Bind<FUserDefinedLDNTrafficInputTable>(23);
    Bind<FPredefinedCNELTrafficInputTable>(24);
    Bind<FUserDefinedCNELTrafficInputTable>(25);
    // These four follow the 25 in the registered list, which ends with 29 entries. They need their
    // own loop because their templates come from LaeqTrafficTemplate.
    for (const FTableTemplateRow& r : kLaeqRows) {
        RegisterTableDialog(r.dialog, r.caption);
        Registered().push_back(&LaeqTrafficTemplate(r.row));
    }
    // The template is passed directly here, since the row form of Bind looks only in kRows.
    Bind<FPredefinedLEQTrafficInputTable>(PredefinedLEQTrafficInputTableTemplate());
    Bind<FUserDefinedLEQTrafficInputTable>(UserDefinedLEQTrafficInputTableTemplate());
    Bind<FPredefinedLEQPTrafficInputTable>(PredefinedLEQPTrafficInputTableTemplate());
    Bind<FUserDefinedLEQPTrafficInputTable>(UserDefinedLEQPTrafficInputTableTemplate());
    // The Bind calls above leave out rows 1, 2 and 10, the two barrier description tables and the
    // barrier design table.
    RegisterBarrierResultTables();

    using rkvcmd::FCommandTable;
    // Wraps a plain open function as a command opener. The function pointer is captured by value,
    // so the wrapper stays usable after this function returns. The bool result is dropped: a
    // command does not learn here whether its table opened.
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
    commands.Register(rkvcmd::CM_TREEZONETABLE, opener(&OpenTreeZoneInputTable));
    commands.Register(rkvcmd::CM_BARRIERTABLE, opener(&OpenBarrierInputTable));
    commands.Register(rkvcmd::CM_STRUCTUREBARRIERTABLE, opener(&OpenStructureBarrierTable));
    commands.Register(rkvcmd::CM_REFLECTORBARRIERTABLE, opener(&OpenReflectorBarrierTable));
    // The result tables from the menu show the whole run; the barrier design view opens them
    // with its design.
    auto resultOpener = [](bool (*open)(uiframe::TDocument*, OdObject*)) {
        // The null design travels through OpenWithDesign into the table's pending pointer, which
        // is how the table is told that no design was chosen.
        return rkvcmd::FCommandOpener{[open](FGVSDocument* run) { open(run, nullptr); }, nullptr};
    };
    commands.Register(rkvcmd::CM_SOUNDLEVELS, resultOpener(&OpenSoundResultsByReceiverTable));
    commands.Register(rkvcmd::CM_DIAGNOSISBYSEGMENT, resultOpener(&OpenSoundResultsByBarrierTable));
    commands.Register(rkvcmd::CM_DIAGNOSISBYVEHICLE, resultOpener(&OpenSoundResultsByVehicleTable));
    auto designTableOpener = [](bool (*open)(uiframe::TDocument*, OdObject*)) {
        // Unlike the menu openers, this one passes on the design it is given and returns whether
        // the view was opened. The same three Open functions serve both uses.
        return [open](FGVSDocument* run, FBarrierDesign* design) { return open(run, design); };
    };
    SetBarrierDesignTableOpener(FBarrierDesignTableKind::SoundLevels,
                                designTableOpener(&OpenSoundResultsByReceiverTable));
    SetBarrierDesignTableOpener(FBarrierDesignTableKind::DiagnosisBySegment,
                                designTableOpener(&OpenSoundResultsByBarrierTable));
    SetBarrierDesignTableOpener(FBarrierDesignTableKind::DiagnosisByVehicle,
                                designTableOpener(&OpenSoundResultsByVehicleTable));
    // The traffic commands choose their table by the run's measure, through its title.
    for (const FTrafficTableEntry& entry : TrafficTables())
        commands.RegisterTable(rkvcmd::TrafficTableTitle(entry.measure, entry.userDefined), opener(entry.open));

    // The print operations of the Print Tables command, by the titles it offers.
    auto printer = [](bool (*print)(uiframe::TDocument*)) {
        // The print result is returned to the caller, in contrast to the openers above, which drop
        // theirs.
        return FTablePrintOperation([print](FGVSDocument* run) { return print(run); });
    };
    RegisterTablePrinter("Receivers (Input)", printer(&PrintReceiverInputTable));
    RegisterTablePrinter("Receiver Adjustments (Input)", printer(&PrintReceiverAdjustmentTable));
    RegisterTablePrinter("Roadways (Input)", printer(&PrintRoadwayInputTable));
    RegisterTablePrinter("Building Rows (Input)", printer(&PrintBuildingLineInputTable));
    RegisterTablePrinter("Terrain Lines (Input)", printer(&PrintElevationLineInputTable));
    RegisterTablePrinter("Ground Zone (Input)", printer(&PrintGroundZoneInputTable));
    RegisterTablePrinter("Contour Zones (Input)", printer(&PrintContourZoneInputTable));
    RegisterTablePrinter("Tree Zones (Input)", printer(&PrintTreeZoneInputTable));
    RegisterTablePrinter("Barriers (Input)", printer(&PrintBarrierInputTable));
    RegisterTablePrinter("Structure Barriers (Input)", printer(&PrintStructureBarrierTable));
    RegisterTablePrinter("Barrier Noise Reduction Coefficients (Input)", printer(&PrintReflectorBarrierTable));
    auto resultPrinter = [](bool (*print)(uiframe::TDocument*, OdObject*)) {
        // For the result tables a null design is a valid request: PrintWithBarrierDesign passes it
        // on as it is.
        return FTablePrintOperation([print](FGVSDocument* run) { return print(run, nullptr); });
    };
    RegisterTablePrinter("Sound Levels (Results)", resultPrinter(&PrintSoundResultsByReceiverTable));
    RegisterTablePrinter("Diagnosis by Barrier Segment (Results)", resultPrinter(&PrintSoundResultsByBarrierTable));
    RegisterTablePrinter("Diagnosis by Vehicle Type (Results)", resultPrinter(&PrintSoundResultsByVehicleTable));
    for (const FTrafficTableEntry& entry : TrafficTables())
        RegisterTrafficTablePrinter(entry.userDefined, entry.measure, printer(entry.print));
    // The parallel barrier view opens its tables with its design, and answers which design it
    // holds for the print entries below.
    FParallelTableOpeners& parallel = ParallelTableOpeners();
    auto designOpener = [](bool (*open)(uiframe::TDocument*, OdObject*)) {
        // The design comes from the calling view and is handed on as an OdObject pointer; the
        // result of opening is dropped.
        return [open](FGVSDocument* run, RVDesign* design) { open(run, design); };
    };
    parallel.predefinedRoadways = designOpener(&OpenPredefinedParallelRoadwayInputTable);
    parallel.userDefinedRoadways = designOpener(&OpenUserDefinedParallelRoadwayInputTable);
    parallel.crossSection = designOpener(&OpenParallelCrossInputTable);
    parallel.locations = designOpener(&OpenParallelLocationTable);
    // Installs the default only if no query was set before, so a caller that wants its own can set
    // it ahead of registration and keep it.
    if (parallelDesignQuery == nullptr)
        SetParallelDesignQuery([](uiframe::TView* view) -> OdObject* {
            // FindParallelBarrierDesign picks the view by its name alone, so its class is checked
            // here; a view of another class gives null and not a bad pointer.
            auto* shown = dynamic_cast<FParallelBarrierView*>(view);
            return shown != nullptr ? shown->GetDesign() : nullptr;
        });
    // The parallel-barrier tables print the design of the run's parallel barrier view.
    auto designPrinter = [](bool (*print)(uiframe::TDocument*, OdObject*)) {
        // The wrapper is the same as resultPrinter, but null has another meaning here:
        // PrintWithDesign then looks for the design of an open parallel barrier view, and prints
        // nothing if there is none.
        return FTablePrintOperation([print](FGVSDocument* run) { return print(run, nullptr); });
    };
    RegisterTablePrinter("Cross Section (Parallel Barrier)", designPrinter(&PrintParallelCrossInputTable));
    RegisterTablePrinter("Analysis Locations (Parallel Barrier)", designPrinter(&PrintParallelLocationTable));
    RegisterTablePrinter("Roadways for RKV Vehicles (Parallel Barrier)",
                         designPrinter(&PrintPredefinedParallelRoadwayInputTable));
    RegisterTablePrinter("Roadways for User-defined Vehicles (Parallel Barrier)",
                         designPrinter(&PrintUserDefinedParallelRoadwayInputTable));
}

// Empty until RegisterTableTemplates has run; then rows 1 to 25 followed by 26 to 29.
const std::vector<FGVSDocTemplate*>& RegisteredTableTemplates() { return Registered(); }

// The input tables written out here have their Print functions further down, also written out; the
// remaining tables get both functions from the macros.
bool OpenBuildingLineInputTable(uiframe::TDocument* document) { return Open(document, BuildingLineInputTableTemplate()); }
bool OpenElevationLineInputTable(uiframe::TDocument* document) { return Open(document, TerrainLineInputTableTemplate()); }
bool OpenReceiverAdjustmentTable(uiframe::TDocument* document) {
    return Open(document, ReceiverAdjustmentTableTemplate());
}
bool OpenReceiverInputTable(uiframe::TDocument* document) { return Open(document, ReceiverInputTableTemplate()); }
bool OpenRoadwayInputTable(uiframe::TDocument* document) { return Open(document, RoadwayInputTableTemplate()); }
bool OpenGroundZoneInputTable(uiframe::TDocument* document) { return Open(document, GroundZoneInputTableTemplate()); }
bool OpenContourZoneInputTable(uiframe::TDocument* document) { return Open(document, ContourZoneInputTableTemplate()); }

// Makes an Open and a Print function that share one template accessor. Template is the accessor's
// name without parentheses; it is called anew on each use, so defining these functions creates no
// template.
#define RKV_TABLE_ENTRY_POINTS(Name, Template)                                                    \
    bool Open##Name(uiframe::TDocument* document) { return Open(document, Template()); }           \
    bool Print##Name(uiframe::TDocument* document) { return OpenAndPrintTable(document, Template()); }
// The function name and the accessor name are given separately because they do not always match:
// PredefinedCNELTrafficInputTable goes with PredefinedCNELTrafficTableTemplate.
RKV_TABLE_ENTRY_POINTS(TreeZoneInputTable, TreeZoneInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(BarrierInputTable, BarrierInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(StructureBarrierTable, StructureBarrierTableTemplate)
RKV_TABLE_ENTRY_POINTS(ReflectorBarrierTable, ReflectorBarrierTableTemplate)
RKV_TABLE_ENTRY_POINTS(PredefinedLEQTrafficInputTable, PredefinedLEQTrafficInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(UserDefinedLEQTrafficInputTable, UserDefinedLEQTrafficInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(PredefinedLEQPTrafficInputTable, PredefinedLEQPTrafficInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(UserDefinedLEQPTrafficInputTable, UserDefinedLEQPTrafficInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(PredefinedLDNTrafficInputTable, PredefinedLDNTrafficInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(UserDefinedLDNTrafficInputTable, UserDefinedLDNTrafficInputTableTemplate)
RKV_TABLE_ENTRY_POINTS(PredefinedCNELTrafficInputTable, PredefinedCNELTrafficTableTemplate)
RKV_TABLE_ENTRY_POINTS(UserDefinedCNELTrafficInputTable, UserDefinedCNELTrafficTableTemplate)
#undef RKV_TABLE_ENTRY_POINTS

namespace {
// A new view of tpl on document showing design (handed over through the table class's pending
// design).
bool OpenWithDesign(uiframe::TDocument* document, FGVSDocTemplate& tpl, OdObject*& pending, OdObject* design) {
    // Leaves before the pending pointer is touched, so a call without a document changes nothing.
    if (document == nullptr) return false;
    // pending refers to the table class's own variable, so this assignment is what the new view
    // sees. It has to come before Open, and the view has to take the pointer before Open returns.
    pending = design;
    const bool made = Open(document, tpl);
    // Cleared whether or not the view was made, so that a table opened later by another path does
    // not pick up this design.
    pending = nullptr;
    return made;
}
// Printing takes the parallel barrier view's design when none is given; without one, nothing.
bool PrintWithDesign(uiframe::TDocument* document, FGVSDocTemplate& tpl, OdObject*& pending, OdObject* design) {
    if (document == nullptr) return false;
    // A design passed by the caller wins; the search through the document's views happens only
    // when none was given.
    if (design == nullptr) design = FindParallelBarrierDesign(document);
    // Differs from opening, where a null design is passed on: printing a parallel barrier table
    // without a design reports false and opens no view.
    if (design == nullptr) return false;
    pending = design;
    const bool printed = OpenAndPrintTable(document, tpl);
    // The pointer stays set through the whole open, print and close sequence and is cleared only
    // here.
    pending = nullptr;
    return printed;
}
}  // namespace

// Table must have a static PendingDesign of type OdObject*, because the helpers bind a reference
// to it. Both parallel roadway tables name FParallelRoadwayInputTable and so share one pointer,
// which is enough because it is set only for the length of a call.
#define RKV_DESIGN_ENTRY_POINTS(Name, Template, Table)                                              \
    bool Open##Name(uiframe::TDocument* document, OdObject* design) {                                \
        return OpenWithDesign(document, Template(), Table::PendingDesign, design);                    \
    }                                                                                                \
    bool Print##Name(uiframe::TDocument* document, OdObject* design) {                               \
        return PrintWithDesign(document, Template(), Table::PendingDesign, design);                   \
    }
RKV_DESIGN_ENTRY_POINTS(ParallelCrossInputTable, ParallelCrossInputTableTemplate, FParallelCrossInputTable)
RKV_DESIGN_ENTRY_POINTS(ParallelLocationTable, ParallelLocationTableTemplate, FParallelLocationTable)
RKV_DESIGN_ENTRY_POINTS(PredefinedParallelRoadwayInputTable, PredefinedParallelRoadwayInputTableTemplate,
                        FParallelRoadwayInputTable)
RKV_DESIGN_ENTRY_POINTS(UserDefinedParallelRoadwayInputTable, UserdefinedParallelRoadwayInputTableTemplate,
                        FParallelRoadwayInputTable)
#undef RKV_DESIGN_ENTRY_POINTS

namespace {
// Printing a result table hands over the design given (none: the whole run).
bool PrintWithBarrierDesign(uiframe::TDocument* document, FGVSDocTemplate& tpl, OdObject*& pending,
                            OdObject* design) {
    // Only the document is checked. Unlike PrintWithDesign, this function neither searches for a
    // design nor refuses to print without one.
    if (document == nullptr) return false;
    pending = design;
    const bool printed = OpenAndPrintTable(document, tpl);
    pending = nullptr;
    return printed;
}
}  // namespace

// Opening is the same as for the parallel barrier tables; only printing differs, through
// PrintWithBarrierDesign. Using the other macro for a result table would make its whole-run
// printout depend on an open parallel barrier view.
#define RKV_RESULT_ENTRY_POINTS(Name, Template, Table)                                              \
    bool Open##Name(uiframe::TDocument* document, OdObject* design) {                                \
        return OpenWithDesign(document, Template(), Table::PendingDesign, design);                    \
    }                                                                                                \
    bool Print##Name(uiframe::TDocument* document, OdObject* design) {                               \
        return PrintWithBarrierDesign(document, Template(), Table::PendingDesign, design);            \
    }
RKV_RESULT_ENTRY_POINTS(SoundResultsByReceiverTable, SoundResultsByReceiverTableTemplate, FSoundResultsByReceiverTable)
RKV_RESULT_ENTRY_POINTS(SoundResultsByBarrierTable, SoundResultsByBarrierTableTemplate, FSoundResultsByBarrierTable)
RKV_RESULT_ENTRY_POINTS(SoundResultsByVehicleTable, SoundResultsByVehicleTableTemplate, FSoundResultsByVehicleTable)
#undef RKV_RESULT_ENTRY_POINTS

const std::vector<FTrafficTableEntry>& TrafficTables() {
    // Holds one entry for each pair of measure, 0 to 3, and vehicle choice, where true means
    // user-defined. Measure 2 with true, for example, opens the user-defined Ldn table, row 23.
    // RegisterTableTemplates loops over this list for both commands and printers, so a new measure
    // needs both of its entries here.
    static const std::vector<FTrafficTableEntry> entries = {
        {0, false, &OpenPredefinedLEQTrafficInputTable, &PrintPredefinedLEQTrafficInputTable},
        {0, true, &OpenUserDefinedLEQTrafficInputTable, &PrintUserDefinedLEQTrafficInputTable},
        {1, false, &OpenPredefinedLEQPTrafficInputTable, &PrintPredefinedLEQPTrafficInputTable},
        {1, true, &OpenUserDefinedLEQPTrafficInputTable, &PrintUserDefinedLEQPTrafficInputTable},
        {2, false, &OpenPredefinedLDNTrafficInputTable, &PrintPredefinedLDNTrafficInputTable},
        {2, true, &OpenUserDefinedLDNTrafficInputTable, &PrintUserDefinedLDNTrafficInputTable},
        {3, false, &OpenPredefinedCNELTrafficInputTable, &PrintPredefinedCNELTrafficInputTable},
        {3, true, &OpenUserDefinedCNELTrafficInputTable, &PrintUserDefinedCNELTrafficInputTable},
    };
    return entries;
}

bool OpenAndPrintTable(uiframe::TDocument* document, FGVSDocTemplate& tpl) {
    // The cast gives null both when no view could be made and when the view is not a table, so one
    // test covers both cases.
    auto* table = dynamic_cast<FTableView*>(FindOrCreateView(document, tpl, nullptr));
    if (table == nullptr) return false;
    // The result is saved because the table is closed before the function returns.
    const bool printed = table->PrintTable(false);
    uiframe::TWindow* frame = table->GetParent();
    // Minimises the frame around the table, or the table itself if it has no parent. This and the
    // close below happen even if printing failed, and they apply equally to a view that was found
    // and one that was just made.
    ShowViewWindow(frame != nullptr ? frame : table, uiframe::SW_MINIMIZE);
    // Must stay the last use of table, since the view may no longer exist after it has been
    // closed.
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

// Replaces the current query, including the default one. Passing null turns the lookup off, and
// FindParallelBarrierDesign then answers null.
void SetParallelDesignQuery(OdObject* (*query)(uiframe::TView* view)) { parallelDesignQuery = query; }

OdObject* FindParallelBarrierDesign(uiframe::TDocument* document) {
    static constexpr const char* kPrefix = "Parallel Barrier View";
    if (document == nullptr) return nullptr;
    for (uiframe::TView* view : document->Views()) {
        const char* name = view->GetViewName();
        // Only the first 21 characters are compared, so a name with more text after the prefix
        // also matches; the comparison is case-sensitive. The null test must come first because
        // strncmp needs a valid string. The first matching view decides: if the query gives null
        // for it, later views are not tried.
        if (name != nullptr && std::strncmp(name, kPrefix, std::strlen(kPrefix)) == 0)
            return parallelDesignQuery != nullptr ? parallelDesignQuery(view) : nullptr;
    }
    return nullptr;
}
