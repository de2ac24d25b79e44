#include "tg_layer_names.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tg/tg_database.h"

namespace {

// Bumped by every change of a layer name or slot, in any data area.
std::atomic<unsigned long long> layerNamesStamp{1};

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

struct LayerNames {
    unsigned long long stamp = 0;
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
        names->first.clear();
        for (int i = 0; i < TG_MAX_LAYERS; ++i) {
            const TG_LAYER_TBL* layer = g->layers[i];
            if (layer && layer->name)
                names->first.emplace(layer->name, i);   // an earlier slot of the name stays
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
