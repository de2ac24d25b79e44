#include "tg_layer_names.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tg/tg_database.h"
#include "tg_text.h"

namespace {

// Bumped by every change of a layer name or slot, in any data area.
std::atomic<unsigned long long> layerNamesStamp{1};
// The last generation given to an index as it was made with other names or slots than before: no
// two indexes (of any screen record) and no two differing makings of one share a generation, so
// an entity's note names the table it came from.
std::atomic<unsigned long long> lastGeneration{0};

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

struct LayerNames {
    unsigned long long stamp = 0;
    unsigned long long generation = 0;
    int16_t count = -1;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> first;
};

LayerNames* indexOf(TG_SCRN_GLB* g)
{
    auto* names = static_cast<LayerNames*>(g->layer_names);
    if (!names) {
        names = new LayerNames();
        g->layer_names = names;
    }
    const unsigned long long stamp = layerNamesStamp.load(std::memory_order_acquire);
    if (names->stamp != stamp || names->count != g->layer_count) {
        decltype(names->first) made;
        for (int i = 0; i < TG_MAX_LAYERS; ++i) {
            const TG_LAYER_TBL* layer = g->layers[i];
            if (layer && layer->name)
                made.emplace(layer->name, i);   // an earlier slot of the name stays
        }
        // The stamp moves for a change in any screen record's table (another view's drawing made
        // or dropped): an index made anew with the same names in the same slots keeps its
        // generation, so that the entities' notes stay good.
        if (names->generation == 0 || made != names->first) {
            names->first.swap(made);
            names->generation = lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        names->stamp = stamp;
        names->count = g->layer_count;
    }
    return names;
}

} // namespace

int tg_first_layer_slot(TG_SCRN_GLB* globals, const char* name)
{
    if (!globals || !name)
        return -1;
    const LayerNames* names = indexOf(globals);
    const auto found = names->first.find(std::string_view(name));
    return found == names->first.end() ? -1 : found->second;
}

int tg_entity_layer_slot(TG_SCRN_GLB* globals, const TG_ENTITY* entity)
{
    if (!globals || !entity || !entity->layer)
        return -1;
    const LayerNames* names = indexOf(globals);
    if (entity->layer_index == names->generation)
        return entity->layer_slot;
    const auto found = names->first.find(std::string_view(entity->layer));
    entity->layer_slot = found == names->first.end() ? -1 : found->second;
    entity->layer_index = names->generation;
    return entity->layer_slot;
}

void tg_replace_entity_layer(TG_ENTITY* entity, const char* text)
{
    tg_replace_text(&entity->layer, text);
    entity->layer_index = 0;
}

void tg_layer_names_changed()
{
    layerNamesStamp.fetch_add(1, std::memory_order_acq_rel);
}

void tg_drop_layer_names(TG_SCRN_GLB* globals)
{
    if (!globals)
        return;
    delete static_cast<LayerNames*>(globals->layer_names);
    globals->layer_names = nullptr;
}
