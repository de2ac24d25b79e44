/*
 * Resolves colour numbers, layer names and linetype names into the drawing state held in
 * TG_SCRN_GLB, and keeps a one-pixel GDI pen in step with the current colour. TG_INIT_GRAPHICS
 * fills the colour table and switches pens on; while pens_on is 0, setting a colour records the
 * number without making a pen. Set the layer before a colour of 256 or a BYLAYER linetype, because
 * both are read from the current layer at the moment of the call. Inside a block, the block_
 * fields pass layer, colour and linetype on to nested inserts.
 */
#include "tg/tg_color.h"

#include <cstring>

#include "tg/tg_database.h"
#include "tg_draw_internal.h"
#include "tg_layer_names.h"

namespace {

// Linetype names are at most 255 characters: copies the first 255 of name and a terminator into
// buffer, and no more (a strncpy would clear the rest of the buffer for every line drawn).
void copyLinetypeName(char (&buffer)[256], const char* name)
{
    // Looking at no more than 255 characters leaves room for the terminator even when name is
    // longer.
    const size_t length = strnlen(name, sizeof buffer - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
}

// A null on either side is no match, not even against another null, so empty table entries can be
// compared without a check first.
bool sameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

gdi::COLORREF rgbRef(int16_t color)
{
    // Each channel is scaled to 0..255 and cut off, not rounded: 0.5 gives 127 and 0.35 gives 89.
    float r, g, b;
    TG_GET_RGB_COLOR(color, &r, &g, &b);
    return gdi::RGB(static_cast<uint8_t>(static_cast<int>(r * 255.0f)), static_cast<uint8_t>(static_cast<int>(g * 255.0f)),
                    static_cast<uint8_t>(static_cast<int>(b * 255.0f)));
}

// The first layer slot (0 to 255) holding a layer of that name, or -1.
int findLayer(TG_SCRN_GLB* g, const char* name)
{
    return tg_first_layer_slot(g, name);
}

// Clamps the stored count to 0..TG_MAX_LTYPES, so loops over the table stay inside it whatever the
// field holds.
int linetypeCount(const TG_SCRN_GLB* g)
{
    int n = g->ltype_count;
    return n < 0 ? 0 : n > TG_MAX_LTYPES ? TG_MAX_LTYPES : n;
}

// Null when the current slot is out of range or holds no entry; callers have to check.
const TG_LTYPE_TBL* currentLinetype(const TG_SCRN_GLB* g)
{
    int c = g->current_ltype;
    return c >= 0 && c < TG_MAX_LTYPES ? g->ltypes[c] : nullptr;
}

const TG_LAYER_TBL* currentLayer(const TG_SCRN_GLB* g)
{
    int c = g->current_layer;
    return c >= 0 && c < TG_MAX_LAYERS ? g->layers[c] : nullptr;
}

} // namespace

void TG_SET_SCREEN_METRICS(TG_SCRN_GLB* globals)
{
    if (!globals)
        return;
    globals->dev_width = tg_trunc16(TG_GETMAXX(globals));
    globals->dev_height = tg_trunc16(TG_GETMAXY(globals));
}

// A client rectangle starts at 0,0, so its right edge is the width. A missing globals or a failed
// query gives 0.
int32_t TG_GETMAXX(TG_SCRN_GLB* globals)
{
    gdi::RECT r{};
    if (!globals || !gdi::GetClientRect(tg_wnd(globals), &r))
        return 0;
    return r.right;
}

int32_t TG_GETMAXY(TG_SCRN_GLB* globals)
{
    gdi::RECT r{};
    if (!globals || !gdi::GetClientRect(tg_wnd(globals), &r))
        return 0;
    return r.bottom;
}

// Works once: pens_on is both the switch for making pens and the mark that set-up is done, so a
// second call returns without touching aspect, metrics or colours.
void TG_INIT_GRAPHICS(TG_SCRN_GLB* globals, int16_t display_mode)
{
    if (!globals || globals->pens_on)
        return;
    globals->aspect = 1.0;
    globals->pens_on = 1;
    switch (display_mode) {
    case 1:
    case 2: globals->aspect = 0.4167; break;
    case 4:
    case 6:
    case 10: globals->aspect = 0.45; break;
    case 5:
    case 7:
    case 8:
    case 11: globals->aspect = 0.775; break;
    case 9: globals->aspect = 0.75; break;
    default: globals->aspect = 1.0; break;
    }
    // The metrics come from the window as it is now; dev_width and dev_height follow a later
    // resize only if TG_SET_SCREEN_METRICS is called again.
    TG_SET_SCREEN_METRICS(globals);
    for (int i = 0; i < 256; ++i)
        globals->colors[i] = rgbRef(static_cast<int16_t>(i));
    // On a light background colour 7 draws black and colour 0 white.
    if (globals->background != 0) {
        uint32_t t = globals->colors[0];
        globals->colors[0] = globals->colors[7];
        globals->colors[7] = t;
    }
}

// Gives the channels as 0.0 to 1.0, and a caller may pass null for a channel it does not need.
// Negative numbers match no case and come out black; from 250 up there is one fixed colour.
void TG_GET_RGB_COLOR(int16_t color, float* red, float* green, float* blue)
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (color) {
    case 0: break;
    case 1: r = 1.0f; break;
    case 2: r = g = 1.0f; break;
    case 3: g = 1.0f; break;
    case 4: g = b = 1.0f; break;
    case 5: b = 1.0f; break;
    case 6: r = b = 1.0f; break;
    case 7:
    case 8:
    case 9: r = g = b = 1.0f; break;
    default:
        if (color >= 250) {
            r = 1.0f;
            g = 0.5f;
            b = 0.35f;
        } else if (color >= 10) {
            // A hue circle: one sixth of the circle every 40 numbers, the last digit the shade.
            float h = 0.1f * static_cast<float>(color - 10);
            // Together the two factors divide by 40, so h runs from 0 for colour 10 to 5.975 for
            // 249. Colour 30 gives h 0.5, thus k 0 and f 0.5; with v and s both 1 that makes p 0
            // and t 0.5, an orange of 1, 0.5, 0.
            h = h * 0.25f;
            int digit = color % 10;
            static const float values[5] = {1.0f, 0.65f, 0.5f, 0.3f, 0.15f};
            // Digits are taken in pairs, each pair sharing one brightness: 0 and 1 give 1.0, 8 and
            // 9 give 0.15. Within a pair the even digit is fully saturated and the odd one half.
            float v = values[digit / 2];
            float s = digit % 2 == 0 ? 1.0f : 0.5f;
            int k = static_cast<int>(h);
            float f = h - static_cast<float>(k);
            float p = (1.0f - s) * v;
            float q = (1.0f - s * f) * v;
            float t = (1.0f - (1.0f - f) * s) * v;
            switch (k) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
            }
        }
        break;
    }
    if (red)
        *red = r;
    if (green)
        *green = g;
    if (blue)
        *blue = b;
}

// Only 1 to 15 are translated, for example 1 to 4 and 7 to 15; 0, negatives and numbers from 16 up
// come back unchanged.
int16_t TG_GET_DOS_COLOR(int16_t color)
{
    static const int16_t dos[16] = {0, 4, 14, 2, 3, 1, 5, 15, 8, 12, 6, 10, 11, 9, 13, 7};
    if (color >= 1 && color <= 15)
        return dos[color];
    return color;
}

uint32_t tg_color_ref(const TG_SCRN_GLB* globals, int16_t color)
{
    // A layer switched off carries its colour negated; numbers beyond the table take their own
    // colour, so no number reads outside the table.
    int c = color < 0 ? -static_cast<int>(color) : color;
    // Only 0 to 9 are read from the table, which is where the swap of 0 and 7 for a light
    // background shows; higher numbers are computed afresh. Thus -3 gives the table entry of 3.
    if (c <= 255 && globals)
        return c < 10 ? globals->colors[c] : rgbRef(static_cast<int16_t>(c));
    // Negating -32768 as an int gives 32768, which no longer fits 16 bits, hence the cap before
    // the cast.
    return rgbRef(static_cast<int16_t>(c > INT16_MAX ? INT16_MAX : c));
}

void tg_release_pen(TG_SCRN_GLB* globals)
{
    if (!globals || !globals->pen)
        return;
    // The earlier pen has to go back into the device context first, because GDI does not delete a
    // pen that is still selected.
    if (globals->old_pen)
        gdi::SelectObject(tg_dc(globals), globals->old_pen);
    gdi::DeleteObject(globals->pen);
    globals->pen = nullptr;
}

// Overwrites globals->pen without deleting it, so tg_release_pen has to run first, as
// TG_SET_CURRENT_COLOR does.
void tg_create_pen(TG_SCRN_GLB* globals, int16_t color)
{
    const uint32_t rgb = tg_color_ref(globals, color);
    gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, rgb);
    globals->pen = pen;
    // Remembered so that keepPen can tell whether the next colour needs a new pen.
    globals->pen_rgb = rgb;
    globals->old_pen = gdi::SelectObject(tg_dc(globals), pen);
}

namespace {

// A line drawer sets the colour of every line, mostly the one the pen has: then the pen is
// selected again (the device context may be another one since, or hold another pen) instead of
// being deleted and made anew. The device ends as it did: the pen of the colour selected, the
// replaced pen the one it held before the kernel's first. → whether the pen was kept.
bool keepPen(TG_SCRN_GLB* globals)
{
    // Compares the resolved colours, not the numbers: on a dark background 7 and 9 are both white
    // and share one pen.
    if (!globals->pen || !globals->pens_on || globals->pen_rgb != tg_color_ref(globals, globals->current_color))
        return false;
    gdi::SelectObject(tg_dc(globals), globals->pen);
    return true;
}

} // namespace

// Resolves the number to current_color, then brings the pen into line with it. 0 stands for the
// colour of the enclosing block, 256 for that of the current layer; anything else is taken as it
// is.
void TG_SET_CURRENT_COLOR(TG_SCRN_GLB* globals, int16_t color)
{
    if (!globals)
        return;
    // An override from 0 to 255 beats the requested colour, and the block and layer rules are not
    // consulted; a value outside that range means no override.
    if (globals->color_override >= 0 && globals->color_override <= 255) {
        if (globals->pen && globals->current_color == globals->color_override)
            return;
        tg_release_pen(globals);
        globals->current_color = globals->color_override;
        if (globals->pens_on)
            tg_create_pen(globals, globals->current_color);
        return;
    }
    if (color == 0) {
        // Outside a block, 0 becomes the block colour for inserts to come. In a nested insert it
        // resolves to that block colour, or to 7 if none was set; in a block that is not nested
        // the current colour stays.
        if (!globals->inside_block) {
            globals->current_color = 0;
            globals->block_color = 0;
            globals->block_color_set = 1;
        } else if (globals->nested_insert) {
            globals->current_color = globals->block_color_set ? globals->block_color : 7;
        }
    } else if (color == 256) {
        // With no valid current layer the colour stays as it was. A negated layer colour is stored
        // with its sign, and tg_color_ref drops the sign when the pen is made.
        if (const TG_LAYER_TBL* layer = currentLayer(globals))
            globals->current_color = layer->color;
    } else {
        globals->current_color = color;
    }
    // Has to come after current_color is settled, since keepPen judges the pen by that field.
    if (keepPen(globals))
        return;
    tg_release_pen(globals);
    if (globals->pens_on)
        tg_create_pen(globals, globals->current_color);
}

void TG_SET_BKCOLOR(TG_SCRN_GLB* globals, int16_t color)
{
    if (!globals)
        return;
    gdi::SetBkColor(tg_dc(globals), tg_color_ref(globals, color));
}

// Returns 1 only for a layer whose flags are all clear; any flag at all gives 0, and so does a
// layer that is not found.
uint8_t TG_LAYER_THAWED(TG_SCRN_GLB* globals, const TG_ENTITY* entity)
{
    if (!globals || !entity)
        return 0;
    // Only the slots below the count are looked at; the first slot of the name decides.
    int n = globals->layer_count;
    if (n > TG_MAX_LAYERS)
        n = TG_MAX_LAYERS;
    const int slot = tg_entity_layer_slot(globals, entity);
    if (slot < 0 || slot >= n)
        return 0;
    return globals->layers[slot]->flags == 0 ? 1 : 0;
}

// An unknown name changes no slot by itself. The look-up at the end runs inside and outside
// blocks, so a name found there decides the current layer.
void TG_SET_CURRENT_LAYER(TG_SCRN_GLB* globals, const char* layer)
{
    if (!globals || !layer)
        return;
    if (globals->inside_block) {
        if (std::strcmp(layer, "0") == 0) {
            if (globals->nested_insert && globals->block_layer_set)
                globals->current_layer = globals->block_layer;
            else
                globals->block_layer = globals->current_layer;
        } else {
            // A named layer inside a block also becomes the block layer, which nested inserts can
            // fall back on.
            int slot = findLayer(globals, layer);
            if (slot >= 0) {
                globals->current_layer = static_cast<int16_t>(slot);
                globals->block_layer = static_cast<int16_t>(slot);
                globals->block_layer_set = 1;
            }
        }
    }
    int slot = findLayer(globals, layer);
    if (slot >= 0)
        globals->current_layer = static_cast<int16_t>(slot);
}

// Turns a dash list into element lengths with a pen flag for each. A slot out of range or without
// an entry leaves the pattern loaded before.
void tg_load_line_pattern(TG_SCRN_GLB* globals, int16_t slot)
{
    if (slot < 0 || slot >= TG_MAX_LTYPES)
        return;
    const TG_LTYPE_TBL* lt = globals->ltypes[slot];
    if (!lt)
        return;
    // At most 12 dashes: with the half of the first dash appended the pattern has 13 elements.
    int n = lt->dash_count < 0 ? 0 : lt->dash_count > TG_MAX_PATTERN - 1 ? TG_MAX_PATTERN - 1 : lt->dash_count;
    globals->pattern_length = lt->length;
    globals->pattern_count = static_cast<int16_t>(n + 1);
    double d[TG_MAX_PATTERN] = {};
    if (lt->dashes) {
        int i = 0;
        for (LL_ITEM* it = lt->dashes->head; it && i < n; it = it->next, ++i)
            if (it->data)
                d[i] = *static_cast<const double*>(it->data);
        // The first dash is split between both ends so that a line starts and ends with half a
        // dash. Dashes 0.5 and -0.25 become 0.25, -0.25, 0.25: three elements, pen down, up, down,
        // with the total length unchanged.
        d[0] /= 2.0;
        d[n] = d[0];
    }
    for (int i = 0; i <= n; ++i) {
        globals->element_lengths[i] = std::fabs(d[i]);
        // A negative length is a gap; a zero length counts as pen down.
        globals->pen_flags[i] = d[i] < 0.0 ? 0 : 1;
    }
    // Stored as slot + 1, the same form as the entries of bylayer_ltypes, so that
    // selectNotedLinetype can compare the two directly.
    globals->pattern_loaded = static_cast<int16_t>(slot + 1);
}

namespace {

// The last slot of that name, or -1: a drawing's own linetype, entered after the predefined ones,
// wins over the predefined linetype of the same name.
int lastLinetypeSlot(const TG_SCRN_GLB* globals, const char* name)
{
    for (int i = linetypeCount(globals) - 1; i >= 0; --i)
        if (globals->ltypes[i] && sameName(globals->ltypes[i]->name, name))
            return i;
    return -1;
}

// Makes slot (-1: none, slot 0 without its pattern) the current linetype and loads its pattern.
void selectLinetypeSlot(TG_SCRN_GLB* globals, int slot)
{
    globals->current_ltype = 0;
    if (slot < 0)
        return;
    globals->current_ltype = static_cast<int16_t>(slot);
    tg_load_line_pattern(globals, static_cast<int16_t>(slot));
}

// Selects the BYLAYER linetype noted for the current layer in this drawing pass (-1 none, else 1 +
// its slot) as a new look-up would select it: the pattern is loaded again only when another one
// was loaded since.
void selectNotedLinetype(TG_SCRN_GLB* globals, int16_t noted)
{
    // An entry of 5 means slot 4; the -1 for none becomes -2, which is still negative and so
    // selects none.
    const int slot = noted - 1;
    if (slot >= 0 && globals->current_ltype == slot && globals->pattern_loaded == noted)
        return;
    selectLinetypeSlot(globals, slot);
}

} // namespace

void tg_select_linetype(TG_SCRN_GLB* globals, const char* name)
{
    selectLinetypeSlot(globals, lastLinetypeSlot(globals, name));
}

// Returns the name that was current before, or null if there was none, so that a caller can
// restore it. The pointer belongs to the linetype table and is not to be freed.
const char* TG_SET_CURRENT_LINESTYLE(TG_SCRN_GLB* globals, const char* ltype)
{
    if (!globals)
        return nullptr;
    if (!ltype) {
        globals->current_ltype = 0;
        return nullptr;
    }
    const TG_LTYPE_TBL* current = currentLinetype(globals);
    const char* previous = current ? current->name : nullptr;
    // Already current: no search and no reloading of the pattern.
    if (sameName(previous, ltype))
        return previous;

    // Linetype names are at most 255 characters.
    char buffer[256];
    copyLinetypeName(buffer, ltype);

    if (std::strcmp(buffer, "BYLAYER") == 0) {
        const int layerSlot = globals->current_layer;
        const bool noting = globals->bylayer_noting && layerSlot >= 0 && layerSlot < TG_MAX_LAYERS;
        // 0 means this layer has not been looked up in the pass yet; any other entry replaces the
        // search through the table by name.
        if (noting && globals->bylayer_ltypes[layerSlot] != 0) {
            selectNotedLinetype(globals, globals->bylayer_ltypes[layerSlot]);
            return previous;
        }
        const TG_LAYER_TBL* layer = currentLayer(globals);
        // Without a valid current layer, the layer in slot 0 supplies the linetype.
        if (!layer)
            layer = globals->layers[0];
        const char* name = layer && layer->ltype ? layer->ltype : "";
        copyLinetypeName(buffer, name);
        const int slot = lastLinetypeSlot(globals, buffer);
        // A failed search is noted as -1 and not left at 0, so that it is not repeated for every
        // entity on the layer.
        if (noting)
            globals->bylayer_ltypes[layerSlot] = static_cast<int16_t>(slot >= 0 ? slot + 1 : -1);
        selectLinetypeSlot(globals, slot);
    } else if (globals->inside_block) {
        if (std::strcmp(buffer, "BYBLOCK") == 0) {
            globals->current_ltype = 0;
            // Only a nested insert replaces BYBLOCK by a real name: the block linetype if one was
            // set, else CONTINUOUS if the table has it. Otherwise BYBLOCK itself is looked up.
            if (globals->nested_insert) {
                if (globals->block_ltype_set && globals->block_ltype >= 0 && globals->block_ltype < TG_MAX_LTYPES &&
                    globals->ltypes[globals->block_ltype]) {
                    const char* name = globals->ltypes[globals->block_ltype]->name;
                    copyLinetypeName(buffer, name ? name : "");
                    globals->current_ltype = globals->block_ltype;
                } else {
                    int n = linetypeCount(globals);
                    for (int i = 0; i < n; ++i) {
                        if (globals->ltypes[i] && sameName(globals->ltypes[i]->name, "CONTINUOUS")) {
                            std::strcpy(buffer, "CONTINUOUS");
                            globals->current_ltype = static_cast<int16_t>(i);
                            break;
                        }
                    }
                }
            }
            // Searches by name again and loads the pattern. Where several slots share the name,
            // the last one becomes current, whichever slot was set above.
            tg_select_linetype(globals, buffer);
        } else {
            tg_select_linetype(globals, buffer);
            // A linetype named inside a block is what BYBLOCK in a nested insert will resolve to.
            globals->block_ltype = globals->current_ltype;
            globals->block_ltype_set = 1;
        }
    } else {
        tg_select_linetype(globals, buffer);
    }
    return previous;
}

void TG_SETFILLSTYLE(TG_SCRN_GLB* globals, int16_t style, int16_t color)
{
    if (!globals)
        return;
    globals->fill_style = style;
    globals->fill_color = color;
}

// Hands back the old count so that a caller can restore it; the new one is stored without a range
// check.
int16_t TG_SET_CONIC_CHORDS(TG_SCRN_GLB* globals, int16_t count)
{
    if (!globals)
        return 0;
    int16_t previous = globals->chords;
    globals->chords = count;
    return previous;
}

// Estimates the text width without asking a font: each character adds its factor times dimtxt. For
// "10." the factors are 0.65, 0.85 and 0.35, so a dimtxt of 2 gives 3.7. A null text or missing
// header gives 0.
double TG_TEXT_ULEN(TG_SCRN_GLB* globals, const char* text)
{
    const TG_HEADER* h = tg_header(globals);
    if (!text || !h)
        return 0.0;
    double sum = 0.0;
    for (const char* p = text; *p; ++p) {
        double f;
        switch (*p) {
        case ' ': f = 1.45; break;
        case '!': f = 0.35; break;
        case '"': f = 0.65; break;
        case '\'': f = 0.5; break;
        case '(': f = 0.65; break;
        case ')': f = 0.7; break;
        case ',': f = 0.35; break;
        case '.': f = 0.35; break;
        case '0': f = 0.85; break;
        case '1': f = 0.65; break;
        case ':': f = 0.33; break;
        case ';': f = 0.33; break;
        case '<': f = 0.65; break;
        case '>': f = 0.85; break;
        case '?': f = 0.8; break;
        case 'I': f = 0.65; break;
        case 'V': f = 1.35; break;
        case 'W': f = 1.3; break;
        case '[': f = 0.65; break;
        case ']': f = 0.65; break;
        case 'i': f = 0.33; break;
        case 'j': f = 0.85; break;
        case '{':
        case '}':
        case '|': f = 0.65; break;
        default: f = 1.0; break;
        }
        sum += f * h->dimtxt;
    }
    return sum;
}
