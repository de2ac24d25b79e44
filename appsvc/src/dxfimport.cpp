// The DXF import framework (see appsvc/dxfimport.h).
#include <appsvc/dxfimport.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <tg/tg_arc2d.h>
#include <tg/tg_curve3d.h>
#include <tg/tg_dxf.h>
#include <tg/tg_geom2d.h>
#include <tg/tg_geom3d.h>
#include <tg/tg_list.h>
#include <tg/tg_services.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Polyline flag of a 3D polyline, given to a polyline that was cut.
constexpr int16_t kPolyline3D = 8;
// Polyline flags of meshes, and vertex flags of mesh and face vertices.
constexpr int16_t kPolygonMesh = 16;
constexpr int16_t kPolyfaceMesh = 64;
constexpr int16_t kFirstMeshVertexFlag = 64;
// Layer flag that a placed layer loses; every other set bit refuses the layer.
constexpr int16_t kLayerReferencedFlag = 64;
// LL_DELETE_LIST_ITEM: the current item; afterwards the current pointer on the head.
constexpr int16_t kCurrentItem = 4;
constexpr int16_t kToHead = 0;
// ProcessDXF lets waiting input through every fifth entity or block.
constexpr int kStepEvery = 5;
// The largest angular step of an ellipse, degrees, and its arc length per step, file units.
constexpr double kLargestStepDegrees = 10.0;
constexpr double kArcLengthPerStep = 10.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 360.0 / kTwoPi;

constexpr double kUnitFactors[kDXFUnitCount] = {1.0,           1.0 / 12.0,  3.0,        5280.0,
                                                0.03280839895, 3.280839895, 3280.839895};

// The console units question: feet, without asking.
class FConsoleDXFUnitsUi : public FDXFUnitsUi {
public:
    bool AskUnits(FWindow*, int32_t* index) override {
        if (index != nullptr) *index = kDXFFeet;
        return true;
    }
};

FConsoleDXFUnitsUi& ConsoleUnitsUi() {
    static FConsoleDXFUnitsUi ui;
    return ui;
}
FDXFUnitsUi* installedUnitsUi = nullptr;

std::string ProgramText(int stringId) {
    FResourceString text(&FStringTable::Program(), 256);
    return text.Load(stringId);
}

void ShowImportError(FWindow* window, int stringId) {
    AskUser(window, ProgramText(stringId).c_str(), kDXFImportCaption, OdMB_OK | OdMB_ICONERROR);
}

// Unlinks item from list and frees the item (not its data).
void Unlink(LL_LIST* list, LL_ITEM* item) {
    list->curr = item;
    LL_DELETE_LIST_ITEM(list, kCurrentItem, kToHead);
}

// Empties list, purging every entity it holds.
void PurgeEntities(LL_LIST* list) {
    if (list == nullptr) return;
    while (list->head != nullptr) {
        auto* entity = static_cast<TG_ENTITY*>(list->head->data);
        Unlink(list, list->head);
        TG_PURGE_ENTITY(entity);
    }
}

// Empties list, purging every block it holds.
void PurgeBlocks(LL_LIST* list) {
    if (list == nullptr) return;
    while (list->head != nullptr) {
        auto* block = static_cast<TG_BLOCK*>(list->head->data);
        Unlink(list, list->head);
        TG_PURGE_BLOCK(block);
    }
}

TG_PNT_2D PlanOf(const LL_ITEM* vertexItem) {
    const auto* vertex = static_cast<const TG_ENTITY*>(vertexItem->data);
    const auto* data = static_cast<const TG_VERTEX_ENT*>(vertex->data);
    return data != nullptr ? TG_PNT_2D{data->point.x, data->point.y} : TG_PNT_2D{0.0, 0.0};
}

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

bool SameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A new polyline with the common fields of source and an empty vertex list; null when memory fails.
TG_ENTITY* NewPolylineLike(const TG_ENTITY& source) {
    const auto* from = static_cast<const TG_POLYLINE_ENT*>(source.data);
    TG_ENTITY* entity = TG_CREATE_ENTITY();
    TG_POLYLINE_ENT* data = TG_CREATE_POLYLINE_ENT();
    LL_LIST* vertices = LL_CREATE_LIST();
    if (entity == nullptr || data == nullptr || vertices == nullptr) {
        std::free(data);
        if (vertices != nullptr) LL_PURGE_LIST(vertices);
        TG_PURGE_ENTITY(entity);
        return nullptr;
    }
    *data = *from;
    data->vertices = vertices;
    TG_SET_ENTITY(TG_POLYLINE, nullptr, source.layer, source.ltype, source.elevation, source.thickness,
                  source.color, source.flag2, source.extrusion[0], source.extrusion[1],
                  source.extrusion[2], source.extents, nullptr, data, entity);
    return entity;
}

// Cuts polyline where its segments lie wholly outside the zone. A split-off part is inserted after
// item in list and kept through the importer. False when the polyline is to be purged.
bool TrimPolyline(FDXFInput& importer, LL_LIST* list, LL_ITEM* item, const FZoneOutline& zone) {
    auto* entity = static_cast<TG_ENTITY*>(item->data);
    auto* polyline = static_cast<TG_POLYLINE_ENT*>(entity->data);
    LL_LIST* vertices = polyline != nullptr ? polyline->vertices : nullptr;
    bool cut = false;
    while (vertices != nullptr && vertices->count >= 2) {
        int index = 0;
        LL_ITEM* a = vertices->head;
        for (; a != nullptr && a->next != nullptr; a = a->next, ++index) {
            const TG_PNT_2D p = PlanOf(a);
            const TG_PNT_2D q = PlanOf(a->next);
            if (!zone.Inside(p) && !zone.Inside(q) && !zone.Crosses(p, q)) break;
        }
        if (a == nullptr || a->next == nullptr) break;
        cut = true;
        if (index == 0) {
            auto* first = static_cast<TG_ENTITY*>(a->data);
            Unlink(vertices, a);
            TG_PURGE_ENTITY(first);
            continue;
        }
        if (a->next == vertices->tail) {
            auto* last = static_cast<TG_ENTITY*>(a->next->data);
            Unlink(vertices, a->next);
            TG_PURGE_ENTITY(last);
            continue;
        }
        // Split: the second part runs from the segment's far vertex on.
        TG_ENTITY* second = NewPolylineLike(*entity);
        if (second == nullptr) break;
        auto* secondData = static_cast<TG_POLYLINE_ENT*>(second->data);
        secondData->flags |= kPolyline3D;
        while (a->next != nullptr) {
            LL_ITEM* move = a->next;
            void* vertex = move->data;
            const int16_t type = move->type;
            Unlink(vertices, move);
            LL_ADD_LIST_ITEM(secondData->vertices, 1, vertex, type);
        }
        list->curr = item;
        if (LL_ADD_LIST_ITEM(list, 2, second, TG_POLYLINE) != 1) {
            TG_PURGE_ENTITY(second);
        } else {
            importer.KeepEntity(second);
        }
        break;
    }
    if (cut && polyline != nullptr) polyline->flags |= kPolyline3D;
    return vertices != nullptr && vertices->count >= 2;
}

// Links the items of from, in order, behind the last item of to and leaves from empty. Items to
// cannot take (no list, a full list) are handed to purge.
template <class Purge>
void MoveItems(LL_LIST* from, LL_LIST* to, Purge purge) {
    if (from == nullptr) return;
    while (from->head != nullptr) {
        void* data = from->head->data;
        const int16_t type = from->head->type;
        Unlink(from, from->head);
        if (to == nullptr || LL_ADD_LIST_ITEM(to, 1, data, type) != 1) purge(data);
    }
}

// Removes every item of list whose layer (as layerOf reads it) is layer; purge frees the data.
template <class LayerOf, class Purge>
bool RemoveLayerItems(LL_LIST* list, const char* layer, LayerOf layerOf, Purge purge) {
    if (list == nullptr || layer == nullptr) return false;
    bool removed = false;
    const int count = list->count;
    LL_ITEM* item = list->head;
    for (int i = 0; i < count && item != nullptr; ++i) {
        LL_ITEM* next = item->next;
        if (item->data != nullptr && SameName(layerOf(item->data), layer)) {
            void* data = item->data;
            Unlink(list, item);
            purge(data);
            removed = true;
        }
        item = next;
    }
    return removed;
}

// A list of the drawing that the reader filled to the kernel's limit: the section it was reading
// was cut short there.
bool ListAtLimit(const LL_LIST* list) { return list != nullptr && list->count >= kDXFListLimit; }

bool AnyListAtLimit(const TG_DATA_AREA* area) {
    for (const LL_LIST* list : {area->entities, area->blocks, area->layers, area->ltypes, area->styles,
                                area->views, area->ucss, area->vports, area->appids, area->dimstyles}) {
        if (ListAtLimit(list)) return true;
    }
    if (area->blocks != nullptr) {
        for (const LL_ITEM* item = area->blocks->head; item != nullptr; item = item->next) {
            const auto* block = static_cast<const TG_BLOCK*>(item->data);
            if (block != nullptr && ListAtLimit(block->entities)) return true;
        }
    }
    return false;
}

int CountOf(const LL_LIST* list) { return list != nullptr ? list->count : 0; }

// The file holds no section the reader knows: not a DXF drawing it can read.
bool HasNoSection(FILE* stream) {
    return TG_DXFI_FIND_HEADER_SECTION(stream, 0) != 0 && TG_DXFI_FIND_TABLE_SECTION(stream, 0) != 0 &&
           TG_DXFI_FIND_ENTITY_SECTION(stream, 0) != 0 && TG_DXFI_FIND_BLOCKS_SECTION(stream, 0) != 0;
}

std::string Formatted(int stringId, const std::string& path) {
    const std::string format = ProgramText(stringId);
    std::string text;
    text.resize(format.size() + path.size() + 32);
    const int n = std::snprintf(text.data(), text.size(), format.c_str(), path.c_str(), kDXFListLimit);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

}  // namespace

// ---- units question ------------------------------------------------------------------------------

FDXFUnitsUi& CurrentDXFUnitsUi() {
    return installedUnitsUi != nullptr ? *installedUnitsUi : ConsoleUnitsUi();
}

FDXFUnitsUi* SetDXFUnitsUi(FDXFUnitsUi* ui) {
    FDXFUnitsUi* previous = &CurrentDXFUnitsUi();
    installedUnitsUi = ui;
    return previous;
}

// ---- FDXFInput -------------------------------------------------------------------------------------

FDXFInput::FDXFInput(FWindow* window, const char* path, OdBase* database)
    : window(window), database(database), path(path != nullptr ? path : "") {
    stream = path != nullptr ? TG_DXF_OPEN(path, 0) : nullptr;
    if (stream == nullptr) {
        ShowImportError(window, kMsgDXFOpenFailed);
        return;
    }
    area = TG_CREATE_DATA_AREA();
    if (area == nullptr) ShowImportError(window, kMsgDXFAreaFailed);
}

FDXFInput::~FDXFInput() {
    if (area != nullptr) {
        PurgeEntities(area->entities);
        TG_PURGE_DATA_AREA(area);
    }
    if (stream != nullptr) TG_CLOSE_FILE(stream);
}

void FDXFInput::ReadFile() {
    if (!IsReady()) return;
    tg_dxfi_read_header_section(stream, area->header);
    tg_dxfi_read_tables_section(stream, area);
    tg_dxfi_read_entities_section(stream, area);
    tg_dxfi_read_blocks_section(stream, area);
    CompressLayers();
    fileRead = true;
}

void FDXFInput::CompressLayers() {
    TG_SCRN_GLB* globals = ScreenGlobals();
    if (globals == nullptr) return;
    for (TG_LAYER_TBL*& slot : globals->layers) slot = nullptr;
    const LL_LIST* table = area->layers;
    globals->layer_count = static_cast<int16_t>(CountOf(table));
    if (table == nullptr) return;
    int next = 1;
    int walked = 0;
    for (const LL_ITEM* item = table->head; item != nullptr && walked < TG_MAX_LAYERS;
         item = item->next, ++walked) {
        auto* layer = static_cast<TG_LAYER_TBL*>(item->data);
        if (layer == nullptr) continue;
        int slot = -1;
        if (SameName(layer->name, "0")) {
            slot = 0;
        } else if (next < TG_MAX_LAYERS) {
            slot = next++;
        }
        if (slot < 0) continue;
        globals->layers[slot] = layer;
        layer->flags = static_cast<int16_t>(layer->flags & ~kLayerReferencedFlag);
    }
}

bool FDXFInput::AcceptLayer(TG_ENTITY* entity) {
    const TG_SCRN_GLB* globals = ScreenGlobals();
    if (globals == nullptr || entity == nullptr) return false;
    const int count = std::min<int>(globals->layer_count, TG_MAX_LAYERS);
    for (int i = 0; i < count; ++i) {
        const TG_LAYER_TBL* layer = globals->layers[i];
        if (layer == nullptr || !SameName(layer->name, entity->layer)) continue;
        if ((layer->flags & ~kLayerReferencedFlag) != 0) return false;
        return layer->color >= 0;
    }
    return false;
}

void FDXFInput::WidenExtentsByHeader() {
    TG_SCRN_GLB* globals = ScreenGlobals();
    if (globals == nullptr || area->header == nullptr) return;
    const double extmin[3] = {area->header->extmin.x, area->header->extmin.y, area->header->extmin.z};
    const double extmax[3] = {area->header->extmax.x, area->header->extmax.y, area->header->extmax.z};
    for (int axis = 0; axis < 3; ++axis) {
        double& minimum = globals->extents[axis];
        double& maximum = globals->extents[axis + 3];
        const double tolMax = std::fabs(maximum) * 1e-7 + 1e-7;
        const double tolMin = std::fabs(minimum) * 1e-7 + 1e-7;
        if (maximum + tolMax < extmax[axis]) maximum = extmax[axis];
        if (extmin[axis] < minimum - tolMin) minimum = extmin[axis];
    }
}

// ---- ProcessDXF --------------------------------------------------------------------------------------

namespace {

// The cancel path: the message, the run objects of the import deleted under a second progress
// dialog, everything read purged.
void CancelImport(FDXFInput& importer) {
    ShowImportError(importer.Window(), kMsgDXFAborted);
    {
        FGaugeDialog purging(importer.Window(), 0, 100, kDXFPurgeCaption);
        purging.Create();
        purging.EnableOk(false);
        purging.EnableCancel(false);
        purging.SetLine1Resource(kMsgDXFDroppingObjects);
        purging.ClearLine2();
        importer.PurgeRunObjects(&purging);
    }
    PurgeEntities(importer.Area()->entities);
    PurgeBlocks(importer.Area()->blocks);
}

bool Cancelled(FGaugeDialog* gauge, int progress) {
    return gauge != nullptr && gauge->Step(progress, kStepEvery, false) == kGaugeCancelled;
}

}  // namespace

int ProcessDXF(FDXFInput& importer, FGaugeDialog* gauge, bool askUnits) {
    if (!importer.IsReady()) return 0;
    TG_DATA_AREA* area = importer.area;
    if (gauge != nullptr) {
        gauge->SetLine1Resource(kMsgDXFReading);
        gauge->ClearLine2();
    }
    if (askUnits) {
        CurrentDXFUnitsUi().AskUnits(importer.Window(), &importer.unitsIndex);
    } else {
        importer.unitsIndex = kDXFFeet;
    }

    importer.ReadFile();
    const bool unreadable = CountOf(area->entities) == 0 && CountOf(area->blocks) == 0 &&
                            HasNoSection(importer.stream);
    TG_CLOSE_FILE(importer.stream);
    importer.stream = nullptr;
    if (unreadable || AnyListAtLimit(area)) {
        // A section cut short at the list limit would import part of the drawing as if it were all
        // of it; a file without any section is no drawing the reader can take.
        const std::string text = Formatted(unreadable ? kMsgDXFUnreadable : kMsgDXFListLimit, importer.Path());
        AskUser(importer.Window(), text.c_str(), kDXFImportCaption, OdMB_OK | OdMB_ICONERROR);
        PurgeEntities(area->entities);
        PurgeBlocks(area->blocks);
        return 0;
    }

    const int total = CountOf(area->entities) + CountOf(area->blocks);
    if (gauge != nullptr) {
        gauge->SetRange(0, total);
        gauge->SetLine1Resource(kMsgDXFCompressingLayers);
        gauge->ClearLine2();
        gauge->EnableCancel(true);
    }
    int progress = 0;
    bool cancelled = false;

    // Entity pass: the count is taken at the start; purged items hand on to their successor.
    if (LL_LIST* list = area->entities) {
        const int steps = list->count;
        LL_ITEM* item = list->head;
        for (int i = 0; i < steps && item != nullptr; ++i) {
            LL_ITEM* next = item->next;
            auto* entity = static_cast<TG_ENTITY*>(item->data);
            if (!importer.AcceptLayer(entity) || importer.ConvertEntity(entity) ||
                importer.DiscardEntity(entity)) {
                Unlink(list, item);
                TG_PURGE_ENTITY(entity);
            } else {
                importer.KeepEntity(entity);
            }
            item = next;
            if (importer.FailureStatus() != 0) break;
            if (Cancelled(gauge, ++progress)) {
                cancelled = true;
                break;
            }
        }
    }
    if (importer.FailureStatus() != 0) {
        // Reported where it happened; the caller undoes the run objects made.
        PurgeEntities(area->entities);
        PurgeBlocks(area->blocks);
        return 0;
    }
    // Block pass: a block's entities on refused layers go, the others are kept.
    if (!cancelled && area->blocks != nullptr) {
        const int steps = area->blocks->count;
        LL_ITEM* blockItem = area->blocks->head;
        for (int i = 0; i < steps && blockItem != nullptr; ++i) {
            auto* block = static_cast<TG_BLOCK*>(blockItem->data);
            blockItem = blockItem->next;
            if (block != nullptr && block->entities != nullptr) {
                LL_LIST* list = block->entities;
                const int count = list->count;
                LL_ITEM* item = list->head;
                for (int j = 0; j < count && item != nullptr; ++j) {
                    LL_ITEM* next = item->next;
                    auto* entity = static_cast<TG_ENTITY*>(item->data);
                    if (!importer.AcceptLayer(entity)) {
                        Unlink(list, item);
                        TG_PURGE_ENTITY(entity);
                    } else {
                        importer.KeepEntity(entity);
                    }
                    item = next;
                }
            }
            if (Cancelled(gauge, ++progress)) {
                cancelled = true;
                break;
            }
        }
    }
    if (cancelled || (gauge != nullptr && gauge->GetEndCode() == kGaugeCancelled)) {
        CancelImport(importer);
        return 0;
    }
    if (importer.FileRead()) importer.WidenExtentsByHeader();
    return 1;
}

// ---- trimming, moving, removing --------------------------------------------------------------------

void TrimToZone(FDXFInput& importer, const FZoneOutline* zone) {
    if (zone == nullptr || zone->IsEmpty() || importer.Area() == nullptr) return;
    LL_LIST* list = importer.Area()->entities;
    if (list == nullptr) return;
    for (LL_ITEM* item = list->head; item != nullptr;) {
        auto* entity = static_cast<TG_ENTITY*>(item->data);
        bool keep = true;
        if (entity->type == TG_POLYLINE) {
            keep = TrimPolyline(importer, list, item, *zone);
        } else if (entity->type == TG_TEXT && entity->data != nullptr) {
            const auto* text = static_cast<const TG_TEXT_ENT*>(entity->data);
            keep = zone->Inside(TG_PNT_2D{text->insert.x, text->insert.y});
        }
        // The next item is read after the trim: a split-off part follows this one.
        LL_ITEM* next = item->next;
        if (!keep) {
            Unlink(list, item);
            TG_PURGE_ENTITY(entity);
        }
        item = next;
    }
}

void MoveImportedEntities(FDXFInput& importer, TG_DATA_AREA* drawing) {
    if (drawing == nullptr || importer.Area() == nullptr) return;
    MoveItems(importer.Area()->entities, drawing->entities,
              [](void* data) { TG_PURGE_ENTITY(static_cast<TG_ENTITY*>(data)); });
}

void MoveImportedBlocks(FDXFInput& importer, TG_DATA_AREA* drawing) {
    if (drawing == nullptr || importer.Area() == nullptr) return;
    MoveItems(importer.Area()->blocks, drawing->blocks,
              [](void* data) { TG_PURGE_BLOCK(static_cast<TG_BLOCK*>(data)); });
}

bool RemoveLayerEntities(TG_DATA_AREA* drawing, const char* layer) {
    if (drawing == nullptr) return false;
    return RemoveLayerItems(
        drawing->entities, layer, [](void* data) { return static_cast<TG_ENTITY*>(data)->layer; },
        [](void* data) { TG_PURGE_ENTITY(static_cast<TG_ENTITY*>(data)); });
}

bool RemoveLayerBlocks(TG_DATA_AREA* drawing, const char* layer) {
    if (drawing == nullptr) return false;
    return RemoveLayerItems(
        drawing->blocks, layer, [](void* data) { return static_cast<TG_BLOCK*>(data)->layer; },
        [](void* data) { TG_PURGE_BLOCK(static_cast<TG_BLOCK*>(data)); });
}

// Replaces a text field of an entity by a copy of text (used by importers' keep operations).
void ReplaceEntityText(char** field, const char* text) {
    char* copy = CopyText(text);
    std::free(*field);
    *field = copy;
}

// ---- units -------------------------------------------------------------------------------------------

double DXFUnitFactor(const int32_t* units) {
    if (units == nullptr || *units < 0 || *units >= kDXFUnitCount) return 1.0;
    return kUnitFactors[*units];
}

void ScaleDXFCoordinates(double* x, double* y, double* z, const int32_t* units) {
    const double factor = DXFUnitFactor(units);
    if (x != nullptr) *x *= factor;
    if (y != nullptr) *y *= factor;
    if (z != nullptr) *z *= factor;
}

void ScaleDXFValue(double* value, const int32_t* units) {
    if (value != nullptr) *value *= DXFUnitFactor(units);
}

// ---- curves ------------------------------------------------------------------------------------------

namespace {

// Appends a VERTEX entity at (x, y, z) to list. False when memory or the list fails.
bool AppendVertex(LL_LIST* list, double x, double y, double z) {
    TG_ENTITY* vertex = TG_CREATE_ENTITY();
    TG_VERTEX_ENT* data = TG_CREATE_VERTEX_ENT();
    if (vertex == nullptr || data == nullptr) {
        std::free(data);
        TG_PURGE_ENTITY(vertex);
        return false;
    }
    data->point = TG_PNT_3D{x, y, z};
    TG_SET_ENTITY(TG_VERTEX, nullptr, nullptr, nullptr, 0.0, 0.0, 256, 0, 0.0, 0.0, 1.0, nullptr, nullptr,
                  data, vertex);
    if (LL_ADD_LIST_ITEM(list, 1, vertex, TG_VERTEX) != 1) {
        TG_PURGE_ENTITY(vertex);
        return false;
    }
    return true;
}

// Frees the items of a list of plain records and the list.
void PurgePlainList(LL_LIST* list) {
    if (list == nullptr) return;
    while (list->head != nullptr) std::free(LL_DELETE_LIST_ITEM(list, 0, 0));
    LL_PURGE_LIST(list);
}

}  // namespace

int EllipseToVertices(const TG_ELLIPSE_ENT* ellipse, LL_LIST* list) {
    if (ellipse == nullptr || list == nullptr) return 0;
    const TG_PNT_2D centre{ellipse->centre.x, ellipse->centre.y};
    const TG_PNT_2D majorEnd{centre.x + ellipse->major.x, centre.y + ellipse->major.y};
    const double a = std::hypot(ellipse->major.x, ellipse->major.y);
    const double b = a * ellipse->ratio;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(ellipse->start) || !std::isfinite(ellipse->end))
        return 0;
    const double angle = TG_ARCANGLE(1, &centre, &majorEnd);
    TG_MATRIX_2D rotation;
    TG_ROTATIONMATRIX2D(angle, &centre, &rotation);
    // The step keeps 10 units along the minor half-axis and never exceeds 10 degrees.
    double step = b > 0.0 ? (kArcLengthPerStep / b) * kDegreesPerRadian : kLargestStepDegrees;
    if (!(step <= kLargestStepDegrees)) step = kLargestStepDegrees;
    const double segments = (ellipse->end - ellipse->start) / (step / kDegreesPerRadian);
    // The count is 16-bit; a sweep that would need more segments than that is drawn with the most.
    int16_t n = static_cast<int16_t>(std::clamp(std::trunc(segments), -32767.0, 32767.0));
    LL_LIST* points = LL_CREATE_LIST();
    if (points == nullptr) return 0;
    TG_RECT_2D box{};
    TG_SET_RECT_2D(centre.x - a, centre.y - b, centre.x + a, centre.y + b, &box);
    int appended = 0;
    if (TG_ELLIPTIC_ARC2D(&box, &n, ellipse->start, ellipse->end, points) == 0) {
        for (const LL_ITEM* item = points->head; item != nullptr; item = item->next) {
            const auto* p = static_cast<const TG_POLY_2D*>(item->data);
            const TG_PNT_2D plain{p->x, p->y};
            TG_PNT_2D turned{};
            TG_TRANSFORMPNT2D(&rotation, &plain, &turned);
            if (!AppendVertex(list, turned.x, turned.y, ellipse->centre.z)) break;
            ++appended;
        }
    }
    PurgePlainList(points);
    return appended;
}

int SplineToVertices(const TG_SPLINE_ENT* spline, LL_LIST* list, const int32_t* units, bool scale) {
    constexpr int16_t kRationalSpline = 4;
    constexpr int16_t kResolution = 10;
    if (spline == nullptr || list == nullptr || (spline->flags & kRationalSpline) != 0) return 0;
    LL_LIST* control = LL_CREATE_LIST();
    LL_LIST* knots = LL_CREATE_LIST();
    if (control == nullptr || knots == nullptr) {
        if (control != nullptr) LL_PURGE_LIST(control);
        if (knots != nullptr) LL_PURGE_LIST(knots);
        return 0;
    }
    // The curve takes over the items of its lists: it gets copies, the entity keeps its own.
    const int controlCount = CountOf(spline->control);
    for (const LL_ITEM* item = spline->control != nullptr ? spline->control->head : nullptr; item != nullptr;
         item = item->next) {
        auto* copy = static_cast<TG_POLY_3D*>(std::malloc(sizeof(TG_POLY_3D)));
        if (copy == nullptr) break;
        *copy = *static_cast<const TG_POLY_3D*>(item->data);
        if (LL_ADD_LIST_ITEM(control, 1, copy, TG_TYPE_POLY_3D) != 1) {
            std::free(copy);
            break;
        }
    }
    // A drawing's knot vector carries one end knot on either side beyond the span form the kernel
    // evaluates (control points + degree - 1 knots): the first one is left out.
    const bool fullVector = CountOf(spline->knots) == controlCount + spline->degree + 1;
    bool first = true;
    for (const LL_ITEM* item = spline->knots != nullptr ? spline->knots->head : nullptr; item != nullptr;
         item = item->next) {
        if (first && fullVector) {
            first = false;
            continue;
        }
        first = false;
        auto* copy = static_cast<double*>(std::malloc(sizeof(double)));
        if (copy == nullptr) break;
        *copy = *static_cast<const double*>(item->data);
        if (LL_ADD_LIST_ITEM(knots, 1, copy, TG_TYPE_RNUMBER) != 1) {
            std::free(copy);
            break;
        }
    }
    TG_CURVE* curve = TG_DEF_NUBSPL_CURVE3D(control, knots, spline->degree, kResolution);
    PurgePlainList(control);
    PurgePlainList(knots);
    if (curve == nullptr) return 0;
    int appended = 0;
    if (TG_MK_NUBSPLINE_3D(curve, 0, 0) == 0) {
        for (const LL_ITEM* item = curve->eval_pnts != nullptr ? curve->eval_pnts->head : nullptr;
             item != nullptr; item = item->next) {
            const auto* p = static_cast<const TG_POLY_3D*>(item->data);
            double x = p->x, y = p->y, z = p->z;
            if (scale) ScaleDXFCoordinates(&x, &y, &z, units);
            if (!AppendVertex(list, x, y, z)) break;
            ++appended;
        }
    }
    TG_PURGE_CURVE(curve);
    return appended;
}

bool IsSimplePolyline(const TG_ENTITY* entity) {
    if (entity == nullptr || entity->type != TG_POLYLINE || entity->data == nullptr) return false;
    const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(entity->data);
    if ((polyline->flags & (kPolygonMesh | kPolyfaceMesh)) != 0 || polyline->vertices == nullptr) return false;
    for (const LL_ITEM* item = polyline->vertices->head; item != nullptr; item = item->next) {
        const auto* vertex = static_cast<const TG_ENTITY*>(item->data);
        const auto* data = vertex != nullptr ? static_cast<const TG_VERTEX_ENT*>(vertex->data) : nullptr;
        if (data != nullptr && data->flags >= kFirstMeshVertexFlag) return false;
    }
    return true;
}
