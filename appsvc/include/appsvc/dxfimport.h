#pragma once
// The framework every DXF import runs through: the importer base FDXFInput (the file opened with the
// drawing kernel's reader, a private data area, the importer's virtual choices of reading, layer
// test, conversion, discarding and keeping), the driver ProcessDXF with its units question, entity
// and block passes and cancel path, the functions the importers share (length units, the
// approximation of ellipses and splines by vertices, the simple-polyline test), the trimming of
// imported polylines and texts to a contour zone, the move of kept entities and blocks into a
// drawing, and the removal of a layer's entities and blocks from a drawing.
//
// What an import makes of the run's objects (DXF polylines and their deletion) is the importers'
// business (module dxfimp); this layer knows only the database pointer it hands them.
#include <appsvc/gauge.h>

#include <tg/tg_database.h>
#include <tg/tg_entity.h>

#include <cstdint>
#include <cstdio>
#include <string>

class OdBase;

// String ids of the import's messages; caption "DXF Import Error".
inline constexpr int kMsgDXFOpenFailed = 25017;   // "Error Opening DXF File for Import."
inline constexpr int kMsgDXFAreaFailed = 25018;   // "Error allocating data area for DXF Import."
inline constexpr int kMsgDXFAborted = 25019;      // "You Have Aborted the DXF Import."
inline constexpr int kMsgDXFReading = 25028;      // "Reading DXF File..."
inline constexpr int kMsgDXFCompressingLayers = 25029;  // "Compressing Layers..."
inline constexpr int kMsgDXFDroppingObjects = 25030;    // "Dropping Previous DXF Objects..."
// "The DXF file %s fills a list to its limit of %d items (entities, blocks, layers or the entities
// of one block): it cannot be read whole, and nothing was imported."
inline constexpr int kMsgDXFListLimit = 25038;
// "The file %s holds no DXF section that can be read; nothing was imported."
inline constexpr int kMsgDXFUnreadable = 25039;
inline constexpr const char* kDXFImportCaption = "DXF Import Error";
// Caption of the progress dialog of the cancel path.
inline constexpr const char* kDXFPurgeCaption = "Purging DXF";
// The largest number of items of one drawing-kernel list (16-bit counts).
inline constexpr int kDXFListLimit = 32767;

// Length units of a DXF file, as the units dialog lists them; DXFUnitFactor turns them into feet.
enum FDXFUnits : int32_t {
    kDXFFeet = 0,
    kDXFInches = 1,
    kDXFYards = 2,
    kDXFMiles = 3,
    kDXFCentimeters = 4,
    kDXFMeters = 5,
    kDXFKilometers = 6,
};
inline constexpr int kDXFUnitCount = 7;

// The units question of ProcessDXF. The program installs its dialog; until then the console form
// answers feet.
class FDXFUnitsUi {
public:
    virtual ~FDXFUnitsUi() = default;
    // Asks for the unit of the file over window. OK writes the chosen index (0..6) to *index;
    // Cancel leaves it. → true for OK.
    virtual bool AskUnits(FWindow* window, int32_t* index) = 0;
};
// The installed units question (the console one, which writes feet, when none is installed).
FDXFUnitsUi& CurrentDXFUnitsUi();
// Installs ui (null: the console one) and returns the previous one (never null); the caller keeps
// ownership while it is installed.
FDXFUnitsUi* SetDXFUnitsUi(FDXFUnitsUi* ui);

class FDXFInput {
public:
    // Opens path for reading (mode 0) and creates the private data area; a failure is shown (25017
    // or 25018, caption "DXF Import Error", over window) and leaves the importer not ready. The
    // units index starts at feet, the group codes at 8 (layer), 62 (colour), 6 (linetype).
    FDXFInput(FWindow* window, const char* path, OdBase* database);
    // Closes the file and purges the data area with the entities and blocks it still holds.
    virtual ~FDXFInput();
    FDXFInput(const FDXFInput&) = delete;
    FDXFInput& operator=(const FDXFInput&) = delete;

    // The file is open and the data area exists.
    bool IsReady() const { return stream != nullptr && area != nullptr; }
    FWindow* Window() const { return window; }
    OdBase* Database() const { return database; }
    FILE* Stream() const { return stream; }
    const std::string& Path() const { return path; }
    // The private drawing; its entity and block lists hold what was read and kept.
    TG_DATA_AREA* Area() const { return area; }
    TG_DATA_AREA* DataArea() const { return area; }
    // The private drawing's screen globals: world extents and the layer index table.
    TG_SCRN_GLB* ScreenGlobals() const { return area != nullptr ? area->screen : nullptr; }

    // The length unit of the file's coordinates (FDXFUnits); fixed before ReadFile.
    int32_t UnitsIndex() const { return unitsIndex; }
    int32_t* UnitsIndexPointer() { return &unitsIndex; }
    void SetUnitsIndex(int32_t index) { unitsIndex = index; }
    // Set by the base ReadFile once header, tables, entities and blocks have been read.
    bool FileRead() const { return fileRead; }
    // Group codes a kept entity's layer, colour and linetype are given through.
    uint16_t LayerGroup() const { return layerGroup; }
    uint16_t ColourGroup() const { return colourGroup; }
    uint16_t LinetypeGroup() const { return linetypeGroup; }

    // The importer's choices, in slot order.
    // After the import: nothing here.
    virtual void Finish() {}
    // Reads the HEADER, TABLES, ENTITIES and BLOCKS sections into the data area, builds the layer
    // index (CompressLayers) and sets FileRead.
    virtual void ReadFile();
    // A kept entity: nothing here.
    virtual void KeepEntity(TG_ENTITY* entity) {}
    // True when the entity was converted into something else (the entity itself is then purged).
    virtual bool ConvertEntity(TG_ENTITY* entity) { return false; }
    // True when the entity is to be dropped.
    virtual bool DiscardEntity(TG_ENTITY* entity) { return false; }
    // The layer test: true when the entity's layer is in the index table (entry 0 up to the layer
    // count, at most 256), has no flag bit but 64 set and a colour not below 0.
    virtual bool AcceptLayer(TG_ENTITY* entity);
    // The cancel path: deletes the run objects this import has made, under the progress dialog
    // (may be null). → the database status; nothing here (an importer that makes no run objects).
    virtual int PurgeRunObjects(FGaugeDialog* gauge) { return 0; }

    // Fills the screen globals' layer index from the LAYER table: layer "0" in entry 0, the others
    // from entry 1 in table order up to entry 255; bit 64 of each placed layer cleared; the layer
    // count is the table's number of entries.
    void CompressLayers();
    // Widens the world extents by the header's $EXTMIN and $EXTMAX (each axis, beyond the
    // tolerance |v| * 1e-7 + 1e-7 of the current value).
    void WidenExtentsByHeader();

    // The first failure of a conversion (a database status; 0 while none). ProcessDXF ends its
    // passes at it, purges what was read and answers 0; the failure has been reported, and the
    // caller undoes what the import made (its transaction).
    int FailureStatus() const { return failureStatus; }

protected:
    // Notes a failure; the first one stays.
    void SetFailureStatus(int status) {
        if (failureStatus == 0) failureStatus = status;
    }

private:
    FWindow* window;
    OdBase* database;
    std::string path;
    FILE* stream = nullptr;
    TG_DATA_AREA* area = nullptr;
    int32_t unitsIndex = kDXFFeet;
    uint16_t layerGroup = 8;
    uint16_t colourGroup = 62;
    uint16_t linetypeGroup = 6;
    bool fileRead = false;
    int failureStatus = 0;

    friend int ProcessDXF(FDXFInput& importer, FGaugeDialog* gauge, bool askUnits);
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

// Runs one import into the importer's private drawing:
//   gauge lines 25028; with askUnits the installed units question (Cancel keeps the index), else
//   the index becomes feet; ReadFile; the file closed. A list of the drawing that reached
//   kDXFListLimit items (the reader stops a section there) refuses the import: message 25038
//   naming the file and the limit, everything read purged, → 0; so does a file in which nothing was
//   read and no section is found (25039 naming the file). Then gauge line 25029, range 0 to
//   entities + blocks, Cancel enabled; the entity pass (refused layer, converted or discarded:
//   purged; else KeepEntity) and the block pass (block entities on refused layers purged, the others
//   kept), the gauge stepped every 5; Cancel in either: 25019, a second gauge "Purging DXF" (line
//   25030) while PurgeRunObjects runs, everything read purged, → 0. Last, with FileRead, the world
//   extents widened by the header. → 1 when complete; 0 at once for an importer that is not ready.
// The gauge may be null (no progress, no cancel).
int ProcessDXF(FDXFInput& importer, FGaugeDialog* gauge, bool askUnits);

// Trims the importer's entities to the zone (nothing without polygons): a polyline segment whose two
// ends lie outside and which crosses no edge is cut away (the first or last vertex dropped, or the
// polyline split in two there, the second part kept through KeepEntity and trimmed in its turn); a
// cut polyline gets flag 8; a polyline left with fewer than two vertices is purged; a TEXT whose
// insertion point lies outside is purged. Other entities stay.
void TrimToZone(FDXFInput& importer, const FZoneOutline* zone);

// Appends the importer's entities (blocks) to the drawing's entity (block) list, in order, and
// empties the importer's. Items the drawing cannot take (no list, a full list) are purged. Nothing
// for a null drawing.
void MoveImportedEntities(FDXFInput& importer, TG_DATA_AREA* drawing);
void MoveImportedBlocks(FDXFInput& importer, TG_DATA_AREA* drawing);

// Replaces an entity's text field (layer, linetype, handle) by a copy of text (null: none).
void ReplaceEntityText(char** field, const char* text);

// Removes and frees every entity (block definition) of the drawing on layer (exact name). True when
// any was removed.
bool RemoveLayerEntities(TG_DATA_AREA* drawing, const char* layer);
bool RemoveLayerBlocks(TG_DATA_AREA* drawing, const char* layer);

// Unit functions; units points to an FDXFUnits index. An index outside 0..6 gives the factor 1.
double DXFUnitFactor(const int32_t* units);
void ScaleDXFCoordinates(double* x, double* y, double* z, const int32_t* units);
void ScaleDXFValue(double* value, const int32_t* units);

// Appends VERTEX entities (item type 14) approximating the ellipse to list: steps of at most 10
// degrees and 10 units along the minor half-axis, the points rotated onto the major axis, each at
// the centre's z. None for a half-axis of 1e-7 or less. → the number appended.
int EllipseToVertices(const TG_ELLIPSE_ENT* ellipse, LL_LIST* list);
// Appends VERTEX entities approximating a non-rational spline (B-spline of its degree, knots and
// control points, resolution 10) to list, each point times the unit factor when scale is set. None
// for a rational spline or when the curve cannot be made. → the number appended.
int SplineToVertices(const TG_SPLINE_ENT* spline, LL_LIST* list, const int32_t* units, bool scale);
// A POLYLINE with data, without the mesh flags 16 and 64, with a vertex list (empty allowed) whose
// vertices all carry flags below 64.
bool IsSimplePolyline(const TG_ENTITY* entity);
