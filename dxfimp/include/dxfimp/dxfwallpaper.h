#pragma once
// The background importer: the DXF drawing stays drawing-kernel entities on the layer "DXF W", its
// coordinates converted to feet, ellipses and splines turned into polylines; after the move into
// the view's drawing, Finish sets the drawing's extents from the import.
#include <appsvc/dxfimport.h>

class FTGData;

class FDXFWallpaperImport : public FDXFInput {
public:
    FDXFWallpaperImport(FWindow* window, const char* path, OdBase* database);

    // Layer "DXF W", linetype "BYLAYER", colour 256; coordinates are not touched.
    void KeepEntity(TG_ENTITY* entity) override;
    // Converts the entity's coordinates to feet in place; ELLIPSE and SPLINE become POLYLINE (flag
    // word 33 when closed). Never reports a conversion (→ false).
    bool ConvertEntity(TG_ENTITY* entity) override;
    // Drops POINT, meshes, ELLIPSE and SPLINE left without data, and every other kind not drawn.
    bool DiscardEntity(TG_ENTITY* entity) override;

    // After the entities were moved: when the file was read whole and the drawing held at least one
    // entity before, its extent points become the import's world extents (in feet).
    void Finish(FTGData* drawing, int entitiesBefore);
};
