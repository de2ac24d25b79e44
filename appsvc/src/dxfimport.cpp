// The DXF import steps of the contour commands (see appsvc/dxfimport.h).
#include <appsvc/dxfimport.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <tg/tg_dxf.h>
#include <tg/tg_list.h>
#include <tg/tg_services.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kImportCaption = "DXF Import Error";
// Polyline flag of a 3D polyline, given to a polyline that was cut.
constexpr int16_t kPolyline3D = 8;
// LL_DELETE_LIST_ITEM: the current item; afterwards the current pointer on the head.
constexpr int16_t kCurrentItem = 4;
constexpr int16_t kToHead = 0;

void ShowImportError(FWindow* window, int stringId) {
    FResourceString text(&FStringTable::Program(), 256);
    AskUser(window, text.Load(stringId), kImportCaption, OdMB_OK | OdMB_ICONERROR);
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

}  // namespace

FDXFInput::FDXFInput(FWindow* window, const char* path, OdBase* database)
    : window(window), database(database) {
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
    if (IsReady()) tg_dxfi_read_entities_section(stream, area);
}

int ProcessDXF(FDXFInput& importer, FGaugeDialog* gauge, bool) {
    if (!importer.IsReady()) return 0;
    if (gauge != nullptr) gauge->SetLine1Resource(kMsgDXFReading);
    importer.ReadFile();
    LL_LIST* list = importer.Area()->entities;
    if (list == nullptr) return 1;
    if (gauge != nullptr) gauge->SetRange(0, list->count);
    int count = 0;
    for (LL_ITEM* item = list->head; item != nullptr;) {
        LL_ITEM* next = item->next;
        auto* entity = static_cast<TG_ENTITY*>(item->data);
        if (!importer.AcceptLayer(entity) || importer.ConvertEntity(entity) ||
            importer.DiscardEntity(entity)) {
            Unlink(list, item);
            TG_PURGE_ENTITY(entity);
        } else {
            importer.KeepEntity(entity);
        }
        ++count;
        if (gauge != nullptr && gauge->Step(count, 5, false) == kGaugeCancelled) {
            ShowImportError(importer.Window(), kMsgDXFAborted);
            PurgeEntities(list);
            return 0;
        }
        item = next;
    }
    return 1;
}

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
    LL_LIST* list = importer.Area()->entities;
    if (list == nullptr) return;
    while (list->head != nullptr) {
        auto* entity = static_cast<TG_ENTITY*>(list->head->data);
        Unlink(list, list->head);
        if (TG_UPDATE_ENTITY_LIST(drawing, TG_ADD, 0, entity) < 0) TG_PURGE_ENTITY(entity);
    }
}

bool RemoveLayerEntities(TG_DATA_AREA* drawing, const char* layer) {
    if (drawing == nullptr || drawing->entities == nullptr || layer == nullptr) return false;
    LL_LIST* list = drawing->entities;
    bool removed = false;
    for (LL_ITEM* item = list->head; item != nullptr;) {
        LL_ITEM* next = item->next;
        auto* entity = static_cast<TG_ENTITY*>(item->data);
        if (entity != nullptr && entity->layer != nullptr && std::strcmp(entity->layer, layer) == 0) {
            Unlink(list, item);
            TG_PURGE_ENTITY(entity);
            removed = true;
        }
        item = next;
    }
    return removed;
}

// Replaces a text field of an entity by a copy of text (used by importers' keep operations).
void ReplaceEntityText(char** field, const char* text) {
    char* copy = CopyText(text);
    std::free(*field);
    *field = copy;
}
