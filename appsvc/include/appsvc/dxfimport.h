#pragma once
// The steps of a DXF import that the contour commands call: the importer base FDXFInput (the file
// opened with the drawing kernel's reader, a data area of its own, and the importer's virtual choices
// of reading, layer test, conversion, discarding and keeping), the driver ProcessDXF, the trimming of
// the imported polylines and texts to a contour zone, the move of the imported entities into a
// drawing, and the removal of a layer's entities from a drawing.
//
// This is the minimal form over the kernel's ENTITIES reader: the base ReadFile reads the ENTITIES
// section only (no header, tables or blocks), and no units dialog is shown. Importers derive from
// FDXFInput and override the choices.
#include <appsvc/gauge.h>

#include <tg/tg_database.h>
#include <tg/tg_entity.h>

#include <cstdio>
#include <string>

class OdBase;

// String ids of the import's messages; caption "DXF Import Error".
inline constexpr int kMsgDXFOpenFailed = 25017;   // "Error Opening DXF File for Import."
inline constexpr int kMsgDXFAreaFailed = 25018;   // "Error allocating data area for DXF Import."
inline constexpr int kMsgDXFAborted = 25019;      // "You Have Aborted the DXF Import."
inline constexpr int kMsgDXFReading = 25028;      // "Reading DXF File..."

class FDXFInput {
public:
    // Opens path for reading and creates the importer's data area; a failure is shown (25017 or
    // 25018, caption "DXF Import Error") and leaves the importer not ready.
    FDXFInput(FWindow* window, const char* path, OdBase* database);
    // Closes the file and purges the data area with what it still holds.
    virtual ~FDXFInput();
    FDXFInput(const FDXFInput&) = delete;
    FDXFInput& operator=(const FDXFInput&) = delete;

    // The file is open and the data area exists.
    bool IsReady() const { return stream != nullptr && area != nullptr; }
    FWindow* Window() const { return window; }
    OdBase* Database() const { return database; }
    FILE* Stream() const { return stream; }
    // The importer's data area; its entity list holds what was read and kept.
    TG_DATA_AREA* Area() const { return area; }

    // The importer's choices, in slot order.
    // After the import: nothing here.
    virtual void Finish() {}
    // Reads the file into the data area: the ENTITIES section.
    virtual void ReadFile();
    // A kept entity: nothing here.
    virtual void KeepEntity(TG_ENTITY* entity) {}
    // True when the entity was converted into something else (the entity itself is then purged).
    virtual bool ConvertEntity(TG_ENTITY* entity) { return false; }
    // True when the entity is to be dropped.
    virtual bool DiscardEntity(TG_ENTITY* entity) { return false; }
    // True when the entity's layer is imported.
    virtual bool AcceptLayer(TG_ENTITY* entity) { return true; }

private:
    FWindow* window;
    OdBase* database;
    FILE* stream = nullptr;
    TG_DATA_AREA* area = nullptr;
};

// The outline of a contour zone, as the trimming tests it.
class FZoneOutline {
public:
    virtual ~FZoneOutline() = default;
    // No polygons: nothing to trim to.
    virtual bool IsEmpty() const = 0;
    // Strictly inside one of the polygons.
    virtual bool Inside(const TG_PNT_2D& point) const = 0;
    // The segment from a to b meets an edge of one of the polygons.
    virtual bool Crosses(const TG_PNT_2D& a, const TG_PNT_2D& b) const = 0;
};

// Runs an import: gauge line 25028, the importer's ReadFile, then per entity of its list: layer not
// accepted, converted or discarded, purged; otherwise kept (KeepEntity). The gauge (may be null)
// steps every 5 entities; Cancel shows 25019, purges everything read and answers 0. 1 when complete;
// 0 also for an importer that is not ready. The units-dialog flag is accepted and no dialog is shown.
int ProcessDXF(FDXFInput& importer, FGaugeDialog* gauge, bool unitsDialog);

// Trims the importer's entities to the zone (nothing without polygons): a polyline segment whose two
// ends lie outside and which crosses no edge is cut away (the first or last vertex dropped, or the
// polyline split in two there, the second part kept through KeepEntity and trimmed in its turn); a
// cut polyline gets flag 8; a polyline left with fewer than two vertices is purged; a TEXT whose
// insertion point lies outside is purged. Other entities stay.
void TrimToZone(FDXFInput& importer, const FZoneOutline* zone);

// Appends the importer's entities to the drawing's entity list and empties the importer's. Entities
// that the drawing cannot take (no list, a full list) are purged. Nothing for a null drawing.
void MoveImportedEntities(FDXFInput& importer, TG_DATA_AREA* drawing);

// Replaces an entity's text field (layer, linetype, handle) by a copy of text (null: none).
void ReplaceEntityText(char** field, const char* text);

// Removes and frees every entity of the drawing on layer (exact name). True when any was removed.
bool RemoveLayerEntities(TG_DATA_AREA* drawing, const char* layer);
