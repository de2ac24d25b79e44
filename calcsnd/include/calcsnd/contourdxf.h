#pragma once
// Contour sets as DXF: the contour importer (NMPlot's output renamed to rkv.dxf, and saved contour
// sets), the writer of a drawing's contour layer to a contour-set file, and the contour zone's
// polygons as the outline the import's trimming tests.
//
// Contours live as entities on the layer "Contr DXF" of the run's drawing: POLYLINEs (contour lines,
// the level in each vertex's z), POINTs (grid points, the level in z) and TEXTs. A contour-set file
// ("*.slc" sound level, "*.nrc" noise reduction, "*.ldc" level difference) holds an ENTITIES section
// only; the level of a line is the z of its vertices.
#include <calcsnd/contourgrid.h>  // kContourLayer
#include <calcsnd/polywrap.h>

#include <appsvc/dxfimport.h>
#include <appsvc/planview.h>

#include <vector>

// "Unable to write the contour set file." (caption "Contour Save Error").
inline constexpr int kMsgContourSetNotWritten = 25677;

// The contour importer: reads the ENTITIES section; converts the levels of "Contour_<n>" layers into
// the z of their polylines; keeps POINT, TEXT and plain polylines on "Contr DXF", linetype "BYLAYER"
// and colour 256; drops everything else (meshes, LINE, CIRCLE, ARC, INSERT ...).
class FDXFContourImport : public FDXFInput {
public:
    FDXFContourImport(FWindow* window, const char* path, OdBase* database);

    void ReadFile() override;
    void KeepEntity(TG_ENTITY* entity) override;
    // Sets the z of every vertex of a polyline on a layer "Contour_<n>" to n (a whole number: the
    // digits after an optional sign, leading blanks skipped; none give 0). Always false.
    bool ConvertEntity(TG_ENTITY* entity) override;
    bool DiscardEntity(TG_ENTITY* entity) override;
    bool AcceptLayer(TG_ENTITY* entity) override;
};

// The level a layer name "Contour_<n>" carries (0 without digits); false for other names.
bool ContourLayerLevel(const char* layer, long& level);

// Writes the entities of drawing on layer (exact name) to path as a contour-set file: POLYLINE with
// its vertices, TEXT and POINT; coordinates and heights with ten significant digits, levels (z) with
// six. A drawing without an entity list gives an empty file. False, after a message over window
// (25677, caption "Contour Save Error"), when the file could not be created or written whole; no
// half-written file is left at path.
bool WriteContourSetDXF(TG_DATA_AREA* drawing, const char* layer, const char* path,
                        FWindow* window = nullptr);

// The polygons of a contour zone as the outline the import's trimming tests. The polygons are
// borrowed.
class FPolyWrapZone : public FZoneOutline {
public:
    explicit FPolyWrapZone(std::vector<const PolyWrapLL*> polygons);
    bool IsEmpty() const override;
    bool Inside(const TG_PNT_2D& point) const override;
    bool Crosses(const TG_PNT_2D& a, const TG_PNT_2D& b) const override;

private:
    std::vector<const PolyWrapLL*> polygons;
};

// The file extension and the save-dialog filter of a contour kind 0 to 2 (null for other kinds).
const char* ContourSetExtension(int kind);
const char* ContourSetFilter(int kind);

// Save Contour Set of a plan view: without contours (or of no kind) 26070 "No contour to save"; else a
// save dialog in the run directory with the kind's extension (another extension: 26071 and the
// dialog again), then the document's contour layer written with WriteContourSetDXF under a gauge
// "Saving Contour". The contours-present flag is cleared only when the set was written. True then.
bool SaveContourSet(FContourPlanView& view);
// Load Contour Set of a plan view: question 26068 when unsaved contours are present (No ends it), an
// open dialog "Load Contour" in the run directory, then the document's contour layer cleared, the
// file read with the contour importer under a gauge "Loading Contour" and its entities moved into the
// document's drawing; the view is refreshed when anything was removed or read. The kind stays.
// True when a set was read.
bool LoadContourSet(FContourPlanView& view);
