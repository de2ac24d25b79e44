#pragma once
// The drawing data behind a graphic view (FTGData): one drawing of the drawing kernel (its data
// area), the screen entities that stand for the run's objects in it, the world extents of what it
// holds, the indices of its 30 layers, its two dashed linetypes and the attitude indicator.
//
// A view's window (FTGCADWindow, ftgcdwin.h) binds to one FTGData and draws whatever its data area
// holds. The run document keeps one shared FTGData with the entities of the whole run (made by the
// factory InstallDrawingDataFactory installs); the plan and perspective views draw it through an
// FTGDataParasite of their own, which has its own data area (viewport, tables, zoom) and shares the
// host's entity lists, extents and attitude indicator.
//
// Ownership: the drawing data owns its data area, its entity list with every entity in it and its
// two extents points. Selection lists the views pass in belong to the views and only refer to the
// drawing data's entities: they are emptied without deleting.
#include <ui/gvsdoc.h>
#include <ui/scrnlist.h>

#include <tg/tg_database.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class FPoint;
class FPolylineObject;
class FScreenEntity;
class FSectionCutIndex;
class FEntityWindow;
class FViewFilter;
class FTGCADWindow;
class OdOnDemand;
class OdRef;

namespace uiframe {
class TWindow;
}

// Messages and their captions.
inline constexpr int kMsgCadMemory = 25033;       // "Cant Allocate CAD Memory for this Window."
inline constexpr const char* kCadMemoryCaption = "TGCAD Memory Error";

// Modes of AddObjectEntities and of an entity's BuildEntities.
inline constexpr int16_t kEntitiesAdd = 0;
inline constexpr int16_t kEntitiesReplace = 1;
inline constexpr int16_t kEntitiesRemove = 2;

// The 30 layers, in the order of the drawing data's layer-index member.
enum FLayer : int {
    kLayerRecv, kLayerGZ, kLayerTZ, kLayerEL, kLayerBldng, kLayerBrrr, kLayerRoad, kLayerContr,
    kLayerDXF, kLayerContrDXF, kLayerDXFW, kLayerAttitude,
    kLayerRecvT, kLayerGZT, kLayerTZT, kLayerELT, kLayerBldngT, kLayerBrrrT, kLayerRoadT,
    kLayerContrT, kLayerDXFT,
    kLayerRecvN, kLayerGZN, kLayerTZN, kLayerELN, kLayerBldngN, kLayerBrrrN, kLayerRoadN,
    kLayerContrN, kLayerDXFN,
    kLayerCount
};

// One row of the layer table: name, colour, the layer-index member it fills and the view-filter
// flag that shows it.
struct FLayerRow {
    const char* name;
    int16_t color;
    FLayer member;
    int filterFlag;
};
// The 30 rows in the order the layers are created ("Recv" first, "DXF N" last).
const std::vector<FLayerRow>& LayerTable();
// Whether the filter shows the layer of the row.
bool LayerShown(const FLayerRow& row, const FViewFilter& filter);
// Whether the filter shows screen entities of a kind (0..13; -1, the skew-section line, follows
// the terrain lines).
bool FilterShowsKind(const FViewFilter& filter, int kind);

class FTGData : public FRunDrawingData {
public:
    // Creates the data area; when that fails the ownerless box 25033 "TGCAD Memory Error" is shown
    // and the drawing data stays inert (no data area, no extents, hit tests find nothing).
    FTGData(FGVSDocument* document, uiframe::TWindow* window);
    ~FTGData() override;
    FTGData(const FTGData&) = delete;
    FTGData& operator=(const FTGData&) = delete;

    FGVSDocument* GetDocument() const { return document; }
    uiframe::TWindow* GetWindow() const { return window; }
    TG_DATA_AREA* GetDataArea() const { return dataArea; }
    FPoint* ExtentsMinimum() const { return extentsMinimum; }
    FPoint* ExtentsMaximum() const { return extentsMaximum; }
    FScreenEntityList* GetEntities() const { return entities; }
    // How many entities the drawing data holds.
    std::size_t EntityCount() const;
    // The grid of the entities' plan boxes that a section line searches (made on first use,
    // kept up with the entity list).
    FSectionCutIndex& SectionCutIndex();
    TG_INSERT_ENT* AttitudeInsert() const { return attitudeInsert; }
    int16_t LayerIndex(FLayer layer) const { return layerIndex[layer]; }

    // ---- the virtual operations ----
    // Builds the entities of every object of the run (barriers, building rows, roadways, terrain
    // lines, ground zones, tree zones, receivers, DXF polylines, contour zones, parallel-barrier
    // designs), the attitude indicator, and hands back the extents (an empty run (0,0,0)-(640,480,0);
    // never narrower or lower than 10 units).
    virtual void BuildAllEntities(FPoint& minimum, FPoint& maximum);
    // mode 0 adds the object's entities, 1 replaces them (the old ones removed first), 2 removes
    // them; with rejectDuplicates an entity equal to one already held is refused; with drawNow the
    // entities draw (or erase) their kernel entities on the window at once.
    virtual void AddObjectEntities(FPolylineObject* object, int16_t mode, bool rejectDuplicates,
                                   bool drawNow);
    // The 30 layers in mode 0 from a filter that shows nothing (drawing data no window binds).
    virtual void CreateDefaultLayers();
    // "RKVDASH" (7.0, -3.0) and "ABSDASH" (0.5, -0.5).
    virtual void CreateLinetypes();

    // ---- FRunDrawingData (the run document's shared data) ----
    void UpdateLayerTable() override { CreateDefaultLayers(); }
    void BuildAllEntities(double minimum[3], double maximum[3]) override;

    // ---- hit tests (device coordinates, truncated to integers) ----
    // The nearest entity of kind (-1 any) that the filter shows: by end points the one whose nearer
    // end is closest however far, else the nearest segment within maximumDistance pixels; ties go
    // to the older entity. Null when none.
    FScreenEntity* FindNearestEntity(FTGCADWindow* window, FPoint* devicePoint, FViewFilter* filter,
                                     float maximumDistance, bool byEndPoints, int kind);
    // Empties result (without deleting) and puts at its front every entity of kind (-1 any) the
    // filter shows that lies wholly inside the rectangle A-B (both ends), or with wholly clear that
    // lies wholly outside it (neither end inside). → 0.
    int SelectEntitiesInRect(FTGCADWindow* window, FScreenEntityList* result, FPoint* cornerA,
                             FPoint* cornerB, FViewFilter* filter, bool whollyInside, int kind);
    static void ClearList(FScreenEntityList* list);
    void SelectEntitiesOfType(FScreenEntityList* selection, int kind);
    void DeselectEntitiesOfType(FScreenEntityList* selection, int kind);
    void FindEntitiesOfObject(FScreenEntityList* result, OdOnDemand& object);
    // For every entity of the object: the view redraws its selection mark (MarkEntitySelection),
    // then it leaves the selection (not deleted; entities not selected stay unaffected there).
    void DeselectEntitiesOfObject(FTGCADWindow* view, FScreenEntityList* selection, OdOnDemand& object);
    void FindEntityOfObjectAndPoint(FScreenEntityList* result, OdOnDemand& object, OdOnDemand& point);
    void FindEntityByRefs(FScreenEntityList* result, const OdRef& object, const OdRef& point);
    // Widens nothing: sets the extents to those of the entities held (empty extents without any).
    void RecomputeExtents();
    // With rejectDuplicates an entity equal to one in list (IsSameAs) is refused (false); otherwise
    // it goes to the front of list (true).
    bool AcceptEntity(FScreenEntityList* list, FScreenEntity* entity, bool rejectDuplicates);
    // Removes every entity of list from the drawing (its kernel entities too, erased at once with
    // drawNow), from list and from the drawing data's list, and destroys it.
    void RemoveEntities(FScreenEntityList* list, bool drawNow);

    // ---- layers, linetypes, attitude indicator ----
    // mode 0 creates the 30 layers, mode 1 replaces each at its stored index; flag word 1 (off)
    // where the filter does not show the layer.
    void BuildLayerTable(const FViewFilter* filter, uiframe::TWindow* window, int16_t mode);
    int16_t AddLayer(int16_t storedIndex, int16_t mode, const char* linetype, int16_t offFlag,
                     int16_t color, const char* name);
    void AddLinetype(double dash, double gap, const char* name);
    TG_ENTITY* CreateLineEntity(const FPoint* a, const FPoint* b, int16_t color, const char* layer,
                                const char* linetype);
    TG_ENTITY* CreateTextEntity(const FPoint* position, const char* text, int16_t color,
                                const char* layer, const char* linetype, double height,
                                double oblique, double rotation);
    TG_ENTITY* CreateInsertEntity(const FPoint* position, const char* block, int16_t color,
                                  const char* layer, const char* linetype);
    TG_BLOCK* CreateBlock(const FPoint* base, const char* name, const char* layer, LL_LIST* list);
    void BuildAttitudeIndicator();
    void MoveAttitudeIndicator(const FPoint* point);

protected:
    // Walks one class extent and adds the entities of each of its objects.
    template <class Kind, class Extent>
    void AddSetEntities(Extent* extent);
    // The kernel-facing window the entities draw on (the view), null when the window is none.
    FEntityWindow* EntityWindow() const;
    // Sets the extents to the empty extents.
    void ClearExtents();
    // Index beside the entity list: the entities of each object and of each (kind, object, points).
    void IndexEntity(FScreenEntity* entity);
    void UnindexEntity(FScreenEntity* entity);
    // The index by object is made from the list when it is first asked for (replacing, removing
    // or finding an object's entities) instead of kept from each entity on; the answers are the
    // same. For a drawing of many objects, each with few entities, that is seldom asked.
    void DeferObjectIndex();

    FGVSDocument* document;
    uiframe::TWindow* window;
    TG_INSERT_ENT* attitudeInsert = nullptr;
    int16_t layerIndex[kLayerCount] = {};
    TG_DATA_AREA* dataArea = nullptr;
    FPoint* extentsMinimum = nullptr;
    FPoint* extentsMaximum = nullptr;
    FScreenEntityList* entities = nullptr;

    struct EntityIndex;
    std::shared_ptr<EntityIndex> index;
    // The device boxes of the entities for FindNearestEntity, made for one view's projection.
    struct PickIndex;
    std::shared_ptr<PickIndex> pickIndex;
    std::shared_ptr<FSectionCutIndex> sectionCutIndex;
    // The parasites over this drawing data: told when it goes before them (a run closed while
    // its views still stand), so that none of them frees or reads what was this one's.
    std::vector<class FTGDataParasite*> parasites;
    friend class FTGDataParasite;
};

// The drawing data of a plan or perspective view over the run document's shared drawing data
// (the host): its own data area (viewport, tables, screen globals: its own zoom, rotation and layer
// visibility), the host's entity list, extents, kernel block and entity lists and attitude insert.
class FTGDataParasite : public FTGData {
public:
    FTGDataParasite(uiframe::TWindow* window, FTGData* host);
    // Clears the shared pointers first, so that nothing of the host is freed.
    ~FTGDataParasite() override;

    FTGData* GetHost() const { return host; }
    // Takes the host's attitude insert, kernel block and entity lists and extents; builds nothing.
    void BuildAllEntities(FPoint& minimum, FPoint& maximum) override;
    using FTGData::BuildAllEntities;

private:
    friend class FTGData;
    // The host goes: every pointer into it is dropped; the parasite keeps only what is its own.
    void ForgetHost();

    FTGData* host;
};

// Installs the document's drawing-data factory that makes an FTGData for every run document.
void InstallDrawingDataFactory();
