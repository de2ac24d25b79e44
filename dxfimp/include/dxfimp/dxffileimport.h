#pragma once
// The file importer: DXF geometry (lines, circles, arcs, traces, solids, 3-D faces, simple
// polylines, ellipses, splines) becomes persistent FDXFPolyline objects of the run, their points
// in feet; texts, dimensions and inserts, and traces, solids and faces that made no polyline, stay
// as drawing entities on the background layer "DXF W". Also the deletion of every DXF polyline of
// a run (the cancel path of an import and the Import DXF File command use it) and the scaling of a
// stored point by the import's unit.
#include <appsvc/dxfimport.h>

#include <cstdint>

class FDXFPolyline;
class FPoint;

// The background layer of imported DXF drawing entities.
inline constexpr const char* kDXFBackgroundLayer = "DXF W";
// "An object has been deleted, but its link count is not zero."
inline constexpr int kMsgDXFLinkCountNotZero = 25622;
// The source module the database reports of the import name.
inline constexpr const char* kDXFImportSource = "dxfimp";

class FDXFFileImport : public FDXFInput {
public:
    FDXFFileImport(FWindow* window, const char* path, OdBase* database);

    // Placement of TRACE, SOLID, 3DFACE (four corners), TEXT (first point) and INSERT (insertion
    // point) to feet; layer "DXF W", linetype "BYLAYER", colour 256.
    void KeepEntity(TG_ENTITY* entity) override;
    // Makes the entity's FDXFPolyline(s): → true when a polyline was made for it (stored or not).
    // False for kinds without geometry of that kind, meshes, a face with every edge invisible, an
    // entity without data ("No Data" reported) or a polyline the database refused.
    bool ConvertEntity(TG_ENTITY* entity) override;
    // False (keep) for TRACE, SOLID, TEXT, 3DFACE, DIMENSION and INSERT; true otherwise.
    bool DiscardEntity(TG_ENTITY* entity) override;
    // Deletes every DXF polyline of the run (the import only runs on a run without any).
    int PurgeRunObjects(FGaugeDialog* gauge) override;

    // A new FDXFPolyline assigned to the database with the closed flag and no point, or null after
    // reporting the failure.
    FDXFPolyline* NewDXFPolyline(OdBase* database, int16_t closed);
    // Stores a point (x, y, z as 32-bit floats times the unit factor, flag 0) and appends it to the
    // polyline; the point count grows by one. → 0 or the first failing status (reported).
    int AddDXFPoint(FDXFPolyline* polyline, OdBase* database, const int32_t* units, double x, double y,
                    double z);

private:
    // Stores the polyline when it has points, then releases it. → 0 or the failing status.
    int FinishPolyline(FDXFPolyline* polyline);
    // Reports the first failure (later ones are not shown) and notes it. → status.
    int Fail(int status, int line);
    // The points of one polyline along a circular arc (CIRCLE, ARC).
    void ArcPoints(FDXFPolyline* polyline, const TG_PNT_3D& centre, double radius, double start, double end);
    // Converts a simple polyline; bulges become arc points.
    bool ConvertPolyline(const TG_POLYLINE_ENT& polyline);
    // One closed or open polyline through the points, in order. → whether it was made.
    bool PolylineThrough(const TG_PNT_3D* const* points, int count, int16_t closed);
    // One polyline through the vertices of list (VERTEX entities), each at z (or its own z when z is
    // null). → whether it was made.
    bool PolylineOfVertices(const LL_LIST* list, int16_t closed, const double* z);

    int pointsStored = 0;
};

// Test seam: asked before each point of an import is stored, with the number of points stored so
// far; a negative answer is taken as the result of the store. Null (the default): no hook.
using FDXFPointStoreHook = int (*)(int pointsStored);
void SetDXFPointStoreHook(FDXFPointStoreHook hook);

// Multiplies the x, y and z of a persistent point by the unit factor (each stored back through its
// coordinate value, in feet).
void ScaleDXFPoint(FPoint* point, const int32_t* units);

// The most points of one polyline (a 16-bit count); an arc that would need more gets longer steps.
inline constexpr int kDXFPolylineMostPoints = 32767;

// Deletes every FDXFPolyline of the database: get (failure reported, its status returned), delete
// with depth 1 (likewise), give back (a remaining link count reported as the warning 25622, and the
// walk goes on), the gauge (may be null) stepped every 5. → 0 at the end of the extent.
int PurgeDXFPolylines(OdBase* database, FGaugeDialog* gauge);
