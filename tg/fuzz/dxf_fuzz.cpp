// libFuzzer target: the group reader and every section reader over arbitrary bytes, then the drawing
// read drawn on an image, so that what hangs or breaks the renderer is found as well as what breaks
// the reader. The kernel's logs go to a private directory that is removed when the run ends.
// Set TG_FUZZ_FONT to a stroke font file (the build's bin/txt.dsc) to draw texts too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <QImage>

#include "gdi/device.h"
#include "gdi/window.h"
#include "tg/tg_color.h"
#include "tg/tg_database.h"
#include "tg/tg_draw.h"
#include "tg/tg_dxf.h"
#include "tg/tg_ini.h"
#include "tg/tg_list.h"
#include "tg/tg_view.h"
#include "tg_fuzz_setup.h"

namespace {

// The kernel logs into a private directory; the stroke font is copied there when one is given.
bool setUp()
{
    if (!TgFuzzSetUp("tg_fuzz"))
        return false;
    if (const char* font = std::getenv("TG_FUZZ_FONT")) {
        std::error_code ec;
        std::filesystem::copy_file(font, TgFuzzDirectory() / "txt.dsc", ec);
    }
    return true;
}

// Moves the drawing's layers and linetypes from their lists into screen slots, as the application
// does before it draws a drawing it has read; records that find no free slot stay in their list.
void enterTables(TG_DATA_AREA* area)
{
    std::vector<void*> layers, ltypes;
    for (LL_ITEM* it = area->layers->head ? area->layers->head->next : nullptr; it; it = it->next)
        layers.push_back(it->data);
    for (LL_ITEM* it = area->ltypes->head; it; it = it->next)
        ltypes.push_back(it->data);
    ltypes.erase(ltypes.begin(), ltypes.begin() + std::min<size_t>(ltypes.size(), area->screen->ltype_count));
    auto unlink = [](LL_LIST* list, void* record) {
        for (LL_ITEM* it = list->head; it; it = it->next)
            if (it->data == record) {
                list->curr = it;
                LL_DELETE_LIST_ITEM(list, 4, 2);
                return;
            }
    };
    for (void* layer : layers) {
        if (area->screen->layer_count >= TG_MAX_LAYERS)
            break;
        unlink(area->layers, layer);
        if (TG_UPDATE_LAYER_TABLE(area, TG_ADD, 0, static_cast<TG_LAYER_TBL*>(layer)) < 0)
            LL_ADD_LIST_ITEM(area->layers, 1, layer, TG_TBL_LAYER);
    }
    for (void* ltype : ltypes) {
        if (area->screen->ltype_count >= TG_MAX_LTYPES)
            break;
        unlink(area->ltypes, ltype);
        if (TG_UPDATE_LTYPE_TABLE(area, TG_ADD, 0, static_cast<TG_LTYPE_TBL*>(ltype)) < 0)
            LL_ADD_LIST_ITEM(area->ltypes, 1, ltype, TG_TBL_LTYPE);
    }
}

// Draws the data area on a small image.
void draw(TG_DATA_AREA* area)
{
    constexpr int kWidth = 320, kHeight = 240;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    gdi::PainterDevice dc(&image);
    gdi::SizedWindow window(kWidth, kHeight);
    TG_SCRN_GLB* g = area->screen;
    g->hdc = &dc;
    g->hwnd = &window;
    g->dev_right = kWidth;
    g->dev_bottom = kHeight;
    TG_INIT_GRAPHICS(g, 0);
    enterTables(area);
    if (TG_SET_UP_SCREEN(area) == 1)
        TG_DRAW_IT(area);
    g->hdc = nullptr;
    g->hwnd = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready)
        return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!stream) {
        // fmemopen refuses a zero-sized buffer: an empty file.
        stream = std::tmpfile();
        if (!stream)
            return 0;
    }
    TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
    if (area) {
        TG_DXFI_GET_HEADER(stream, area->header);
        tg_dxfi_read_tables_section(stream, area);
        tg_dxfi_read_entities_section(stream, area);
        tg_dxfi_read_blocks_section(stream, area);
        LL_LIST list{};
        if (TG_DXFI_FIND_BLOCKS_SECTION(stream, 0) == 0)
            TG_DXFI_LOAD_BLOCKS(stream, &list, "A");
        while (list.head)
            TG_PURGE_BLOCK(static_cast<TG_BLOCK*>(LL_DELETE_LIST_ITEM(&list, 0, 0)));
        // A table load of every kind at once.
        if (TG_DXFI_FIND_TABLE_SECTION(stream, 0) == 0) {
            LL_LIST tables{};
            TG_DXFI_LOAD_TABLES(stream, &tables, 0);
            while (tables.head) {
                int16_t type = tables.head->type;
                tg_purge_table_record(type, LL_DELETE_LIST_ITEM(&tables, 0, 0));
            }
        }
        draw(area);
        TG_PURGE_DATA_AREA(area);
    }
    std::fclose(stream);
    TgFuzzDropLogs();
    return 0;
}
