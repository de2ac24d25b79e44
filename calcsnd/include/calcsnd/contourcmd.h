#pragma once
// The contour commands of the plan view: Calculate Contour (sound level, noise reduction, level
// difference over the contour zone selected last) and Recalculate Contours (the contouring program
// run again on the grid file attached to the view), with the guarded grid calculation the first
// one runs and the adapter through which the grids (contourgrid.h) use the zone's surface mesh
// (contourmesh.h).
//
// Calculate Contour, in order: the calculation lock (held: nothing happens); the selected zone;
// the questions on an unsaved grid file and unsaved contours; the zone's contour tolerance; the
// launch dialog of the kind; the configuration of the contouring program (nmplot.h); the old
// outputs deleted and the layer "Contr DXF" emptied; editing suspended; the grid calculated and
// written to the run's "temp.grd" under a timer gauge; the grid attached as unsaved; the program
// started and awaited; its contour lines read back onto "Contr DXF", trimmed to the zone; the view
// shows the layer and hides the receivers. Recalculate Contours skips the grid calculation, takes
// no lock and leaves editing alone.
//
// Everything runs on the program's one thread; the gauge lets the user's Cancel through.
#include <calcsnd/contourcalc.h>
#include <calcsnd/contourmesh.h>

#include <cstdint>
#include <functional>
#include <memory>

class FContourZone;
class FContourPlanView;
class OdBase;
struct TG_DATA_AREA;

// The database-error source of the contour commands, and the line that names the failed load of
// the selected zone.
inline constexpr const char* kContourCommandSource = "calcsnd/contour";
inline constexpr int kContourZoneLoadLine = 2447;

// String ids of the commands' texts.
inline constexpr int kMsgSelectContourZone = 26059;      // "Please select a contour zone"
inline constexpr int kMsgContourPrecision = 26060;       // "Precision must be greater than 0"
inline constexpr int kMsgCollectingSurface = 26061;      // "Collecting surface control points"
inline constexpr int kMsgCalculatingPrimary = 26062;     // "Calculating primary grid surface"
inline constexpr int kMsgWritingPrimary = 26063;         // "Writing primary grid"
inline constexpr int kMsgSubdividingGrids = 26064;       // "Subdividing grids..."
inline constexpr int kMsgReadingContours = 26065;        // "Reading contour file..."
inline constexpr int kMsgContourReadSuccessful = 26066;  // "File read successful"
inline constexpr int kMsgTrimmingContours = 26067;       // "Trimming contours..."
inline constexpr int kMsgUnsavedContour = 26068;         // "An unsaved contour is present. ..."

// Texts and captions the commands show without a string id.
inline constexpr const char* kContourNoGridData = "Could not generate contour data";
inline constexpr const char* kContourOverwriteGrid =
    "This will overwrite the unsaved grid file. Continue?";
inline constexpr const char* kContourNoGridAttached = "No grid file attached";
inline constexpr const char* kContourFloatFaults =
    "Floating point exceptions during calculation.\nCaught %d exception%s.";
inline constexpr const char* kContourGaugeTitle = "Contour Calculation";

// The zone's surface mesh as the grids see it. The mesh is borrowed and must outlive the adapter;
// it is read as built (FSurfaceMesh::Build).
class FMeshContourSurface : public FContourSurface {
public:
    explicit FMeshContourSurface(FSurfaceMesh& mesh) : mesh(&mesh) {}

    float Spacing() const override { return mesh->Spacing(); }
    int32_t Columns() const override { return mesh->ColumnCount(); }
    int32_t Rows() const override { return mesh->RowCount(); }
    PlanPoint LowerLeft() const override { return mesh->LowerCorner(); }
    PlanPoint UpperRight() const override { return mesh->UpperCorner(); }
    bool IsNearZone(double x, double y) const override;
    bool IsInsideZone(double x, double y) const override;
    double Elevation(double x, double y) const override;

private:
    FSurfaceMesh* mesh;
};

// The calculator a command makes for a kind, with the designs chosen in the launch dialog (one for
// kinds 0 and 1, two for kind 2; null: none): 0 SoundLevelCalculator(first), 1
// NoiseReductionCalculator(no design, first), 2 LevelDiffCalculator(first, second); null for
// another kind.
using FContourCalculatorMaker = std::function<std::unique_ptr<ContourCalculator>(
    int32_t kind, FRunDocument* document, float gridHeight, FBarrierDesign* first,
    FBarrierDesign* second, FWindow* window, FPreferences* preferences)>;
std::unique_ptr<ContourCalculator> MakeContourCalculator(int32_t kind, FRunDocument* document,
                                                         float gridHeight, FBarrierDesign* first,
                                                         FBarrierDesign* second, FWindow* window,
                                                         FPreferences* preferences);

// Where the commands meet the time and the calculation; tests stand in there.
struct FContourCommandSeams {
    // Runs between two pumps of the wait for the contouring program (null: 2,000 ms pass).
    std::function<void()> pause;
    // Makes the level calculator (null: MakeContourCalculator).
    FContourCalculatorMaker makeCalculator;
};

// Calculate Contour of kind 0, 1 or 2 on view. Every outcome is shown to the user (messages over
// the view's window); nothing is returned.
void CalculateContours(FContourPlanView& view, int32_t kind, const FContourCommandSeams* seams = nullptr);
// Recalculate Contours from the grid file attached to view.
void RecalculateContours(FContourPlanView& view, const FContourCommandSeams* seams = nullptr);

// The grid calculation under the floating-point and system guards: an exception of the calculation
// family shows its text ("Calculate Contour", no owner) and gives false; a Cancel at an internal
// check (FCalculationBreak) gives false without a further message; floating-point faults the
// calculator counted are reported afterwards. True when the grid file was completed.
bool CalculateContourGrid(FContourZone* zone, OdBase* base, const char* gridPath,
                          ContourCalculator* calculator, FGaugeDialog* gauge,
                          TG_DATA_AREA* drawing);
// The grid calculation itself: the zone's surface mesh from base, the primary grid, its record,
// the refinement, then the end record. False when the mesh cannot be set up, the grid file cannot
// be written, or the user stopped the grid in the gauge (Cancel during the primary grid leaves the
// file without end record; during the refinement it still gets one). gauge and drawing may be null.
bool RunContourGridCalculation(FContourZone* zone, OdBase* base, const char* gridPath,
                               ContourCalculator* calculator, FGaugeDialog* gauge,
                               TG_DATA_AREA* drawing);
