#include "tg/tg_scrnglb.h"

#include "tg/tg_color.h"
#include "tg_layer_names.h"

#include <cstdlib>

TG_SCRN_GLB* TG_CREATE_SCRN_GLB()
{
    // The data area reports a failed creation under its own name.
    auto* g = static_cast<TG_SCRN_GLB*>(std::calloc(1, sizeof(TG_SCRN_GLB)));
    if (!g)
        return nullptr;
    g->color_override = 256;
    g->chords = 64;
    g->current_color = 7;
    g->single_vport = -1;
    g->aspect = 1.0;
    g->extents[3] = g->extents[4] = g->extents[5] = 1.0;
    g->scale_factor = 1.0;
    return g;
}

int16_t TG_PURGE_SCRN_GLB(TG_SCRN_GLB* globals)
{
    if (!globals)
        return 0;
    // The pen is the kernel's: the replaced pen goes back into the device context and the current
    // one is deleted. The device context and the window belong to the application.
    tg_release_pen(globals);
    tg_drop_layer_names(globals);
    std::free(globals);
    return 0;
}
