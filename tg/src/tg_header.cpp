/*
 * Describes the drawing header through a table that links each variable name to a value kind and a
 * byte offset inside TG_HEADER. The same table serves listing, lookup by name and the release of
 * text fields, so a row affects all three. A header starts in TG_CREATE_HEADER, which fills in
 * defaults and owns heap copies of its texts, and ends in TG_PURGE_HEADER, which frees those texts
 * and then the structure.
 */
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "tg/tg_database.h"
#include "tg_internal.h"
#include "tg_text.h"

namespace {

// Rows must stay in strcmp order, or TG_FIND_HEADER_VAR will miss names that are present; a name
// that is a prefix of another comes first, as $DIMBLK does before $DIMBLK1. The kind must match
// the type of the field at the offset, since the field is reached through a raw address. In
// particular, TG_HDR_TEXT promises a char pointer to heap memory, which TG_PURGE_HEADER will free.
const TG_HEADER_VAR kVariables[] = {
    {"$ACADVER", TG_HDR_TEXT, offsetof(TG_HEADER, acadver)},
    {"$ANGBASE", TG_HDR_REAL, offsetof(TG_HEADER, angbase)},
    {"$ANGDIR", TG_HDR_INT, offsetof(TG_HEADER, angdir)},
    {"$ATTDIA", TG_HDR_INT, offsetof(TG_HEADER, attdia)},
    {"$ATTMODE", TG_HDR_INT, offsetof(TG_HEADER, attmode)},
    {"$ATTREQ", TG_HDR_INT, offsetof(TG_HEADER, attreq)},
    {"$AUNITS", TG_HDR_INT, offsetof(TG_HEADER, aunits)},
    {"$AUPREC", TG_HDR_INT, offsetof(TG_HEADER, auprec)},
    {"$AXISMODE", TG_HDR_INT, offsetof(TG_HEADER, axismode)},
    {"$AXISUNIT", TG_HDR_PNT2, offsetof(TG_HEADER, axisunit)},
    {"$BLIPMODE", TG_HDR_INT, offsetof(TG_HEADER, blipmode)},
    {"$CECOLOR", TG_HDR_INT, offsetof(TG_HEADER, cecolor)},
    {"$CELTYPE", TG_HDR_TEXT, offsetof(TG_HEADER, celtype)},
    {"$CHAMFERA", TG_HDR_REAL, offsetof(TG_HEADER, chamfera)},
    {"$CHAMFERB", TG_HDR_REAL, offsetof(TG_HEADER, chamferb)},
    {"$CLAYER", TG_HDR_TEXT, offsetof(TG_HEADER, clayer)},
    {"$COORDS", TG_HDR_INT, offsetof(TG_HEADER, coords)},
    {"$DIMALT", TG_HDR_INT, offsetof(TG_HEADER, dimalt)},
    {"$DIMALTD", TG_HDR_INT, offsetof(TG_HEADER, dimaltd)},
    {"$DIMALTF", TG_HDR_REAL, offsetof(TG_HEADER, dimaltf)},
    {"$DIMAPOST", TG_HDR_TEXT, offsetof(TG_HEADER, dimapost)},
    {"$DIMASO", TG_HDR_INT, offsetof(TG_HEADER, dimaso)},
    {"$DIMASZ", TG_HDR_REAL, offsetof(TG_HEADER, dimasz)},
    {"$DIMBLK", TG_HDR_TEXT, offsetof(TG_HEADER, dimblk)},
    {"$DIMBLK1", TG_HDR_TEXT, offsetof(TG_HEADER, dimblk1)},
    {"$DIMBLK2", TG_HDR_TEXT, offsetof(TG_HEADER, dimblk2)},
    {"$DIMCEN", TG_HDR_REAL, offsetof(TG_HEADER, dimcen)},
    {"$DIMCLRD", TG_HDR_INT, offsetof(TG_HEADER, dimclrd)},
    {"$DIMCLRE", TG_HDR_INT, offsetof(TG_HEADER, dimclre)},
    {"$DIMCLRT", TG_HDR_INT, offsetof(TG_HEADER, dimclrt)},
    {"$DIMDLE", TG_HDR_REAL, offsetof(TG_HEADER, dimdle)},
    {"$DIMDLI", TG_HDR_REAL, offsetof(TG_HEADER, dimdli)},
    {"$DIMEXE", TG_HDR_REAL, offsetof(TG_HEADER, dimexe)},
    {"$DIMEXO", TG_HDR_REAL, offsetof(TG_HEADER, dimexo)},
    {"$DIMGAP", TG_HDR_REAL, offsetof(TG_HEADER, dimgap)},
    {"$DIMLFAC", TG_HDR_REAL, offsetof(TG_HEADER, dimlfac)},
    {"$DIMLIM", TG_HDR_INT, offsetof(TG_HEADER, dimlim)},
    {"$DIMPOST", TG_HDR_TEXT, offsetof(TG_HEADER, dimpost)},
    {"$DIMRND", TG_HDR_REAL, offsetof(TG_HEADER, dimrnd)},
    {"$DIMSAH", TG_HDR_INT, offsetof(TG_HEADER, dimsah)},
    {"$DIMSCALE", TG_HDR_REAL, offsetof(TG_HEADER, dimscale)},
    {"$DIMSE1", TG_HDR_INT, offsetof(TG_HEADER, dimse1)},
    {"$DIMSE2", TG_HDR_INT, offsetof(TG_HEADER, dimse2)},
    {"$DIMSHO", TG_HDR_INT, offsetof(TG_HEADER, dimsho)},
    {"$DIMSOXD", TG_HDR_INT, offsetof(TG_HEADER, dimsoxd)},
    {"$DIMSTYLE", TG_HDR_TEXT, offsetof(TG_HEADER, dimstyle)},
    {"$DIMTAD", TG_HDR_INT, offsetof(TG_HEADER, dimtad)},
    {"$DIMTFAC", TG_HDR_REAL, offsetof(TG_HEADER, dimtfac)},
    {"$DIMTIH", TG_HDR_INT, offsetof(TG_HEADER, dimtih)},
    {"$DIMTIX", TG_HDR_INT, offsetof(TG_HEADER, dimtix)},
    {"$DIMTM", TG_HDR_REAL, offsetof(TG_HEADER, dimtm)},
    {"$DIMTOFL", TG_HDR_INT, offsetof(TG_HEADER, dimtofl)},
    {"$DIMTOH", TG_HDR_INT, offsetof(TG_HEADER, dimtoh)},
    {"$DIMTOL", TG_HDR_INT, offsetof(TG_HEADER, dimtol)},
    {"$DIMTP", TG_HDR_REAL, offsetof(TG_HEADER, dimtp)},
    {"$DIMTSZ", TG_HDR_REAL, offsetof(TG_HEADER, dimtsz)},
    {"$DIMTVP", TG_HDR_REAL, offsetof(TG_HEADER, dimtvp)},
    {"$DIMTXT", TG_HDR_REAL, offsetof(TG_HEADER, dimtxt)},
    {"$DIMZIN", TG_HDR_INT, offsetof(TG_HEADER, dimzin)},
    {"$DRAGMODE", TG_HDR_INT, offsetof(TG_HEADER, dragmode)},
    {"$DWGCODEPAGE", TG_HDR_INT, offsetof(TG_HEADER, dwgcodepage)},
    {"$ELEVATION", TG_HDR_REAL, offsetof(TG_HEADER, elevation)},
    {"$EXTMAX", TG_HDR_PNT3, offsetof(TG_HEADER, extmax)},
    {"$EXTMIN", TG_HDR_PNT3, offsetof(TG_HEADER, extmin)},
    {"$FASTZOOM", TG_HDR_INT, offsetof(TG_HEADER, fastzoom)},
    {"$FILLETRAD", TG_HDR_REAL, offsetof(TG_HEADER, filletrad)},
    {"$FILLMODE", TG_HDR_INT, offsetof(TG_HEADER, fillmode)},
    {"$GRIDMODE", TG_HDR_INT, offsetof(TG_HEADER, gridmode)},
    {"$GRIDUNIT", TG_HDR_PNT2, offsetof(TG_HEADER, gridunit)},
    {"$HANDLING", TG_HDR_INT, offsetof(TG_HEADER, handling)},
    {"$HANDSEED", TG_HDR_TEXT, offsetof(TG_HEADER, handseed)},
    {"$INSBASE", TG_HDR_PNT3, offsetof(TG_HEADER, insbase)},
    {"$LIMCHECK", TG_HDR_INT, offsetof(TG_HEADER, limcheck)},
    {"$LIMMAX", TG_HDR_PNT2, offsetof(TG_HEADER, limmax)},
    {"$LIMMIN", TG_HDR_PNT2, offsetof(TG_HEADER, limmin)},
    {"$LTSCALE", TG_HDR_REAL, offsetof(TG_HEADER, ltscale)},
    {"$LUNITS", TG_HDR_INT, offsetof(TG_HEADER, lunits)},
    {"$LUPREC", TG_HDR_INT, offsetof(TG_HEADER, luprec)},
    {"$MAXACTVP", TG_HDR_INT, offsetof(TG_HEADER, maxactvp)},
    {"$MENU", TG_HDR_TEXT, offsetof(TG_HEADER, menu)},
    {"$MIRRTEXT", TG_HDR_INT, offsetof(TG_HEADER, mirrtext)},
    {"$ORTHOMODE", TG_HDR_INT, offsetof(TG_HEADER, orthomode)},
    {"$OSMODE", TG_HDR_INT, offsetof(TG_HEADER, osmode)},
    {"$PDMODE", TG_HDR_INT, offsetof(TG_HEADER, pdmode)},
    {"$PDSIZE", TG_HDR_REAL, offsetof(TG_HEADER, pdsize)},
    {"$PELEVATION", TG_HDR_REAL, offsetof(TG_HEADER, pelevation)},
    {"$PEXTMAX", TG_HDR_PNT3, offsetof(TG_HEADER, pextmax)},
    {"$PEXTMIN", TG_HDR_PNT3, offsetof(TG_HEADER, pextmin)},
    {"$PLIMCHECK", TG_HDR_INT, offsetof(TG_HEADER, plimcheck)},
    {"$PLIMMAX", TG_HDR_PNT2, offsetof(TG_HEADER, plimmax)},
    {"$PLIMMIN", TG_HDR_PNT2, offsetof(TG_HEADER, plimmin)},
    {"$PLINEGEN", TG_HDR_INT, offsetof(TG_HEADER, plinegen)},
    {"$PLINEWID", TG_HDR_REAL, offsetof(TG_HEADER, plinewid)},
    {"$PSLTSCALE", TG_HDR_INT, offsetof(TG_HEADER, psltscale)},
    {"$PUCSNAME", TG_HDR_TEXT, offsetof(TG_HEADER, pucsname)},
    {"$PUCSORG", TG_HDR_PNT3, offsetof(TG_HEADER, pucsorg)},
    {"$PUCSXDIR", TG_HDR_PNT3, offsetof(TG_HEADER, pucsxdir)},
    {"$PUCSYDIR", TG_HDR_PNT3, offsetof(TG_HEADER, pucsydir)},
    {"$QTEXTMODE", TG_HDR_INT, offsetof(TG_HEADER, qtextmode)},
    {"$REGENMODE", TG_HDR_INT, offsetof(TG_HEADER, regenmode)},
    {"$SHADEDGE", TG_HDR_INT, offsetof(TG_HEADER, shadedge)},
    {"$SHADEDIF", TG_HDR_INT, offsetof(TG_HEADER, shadedif)},
    {"$SKETCHINC", TG_HDR_REAL, offsetof(TG_HEADER, sketchinc)},
    {"$SKPOLY", TG_HDR_INT, offsetof(TG_HEADER, skpoly)},
    {"$SNAPANG", TG_HDR_REAL, offsetof(TG_HEADER, snapang)},
    {"$SNAPBASE", TG_HDR_PNT2, offsetof(TG_HEADER, snapbase)},
    {"$SNAPISOPAIR", TG_HDR_INT, offsetof(TG_HEADER, snapisopair)},
    {"$SNAPMODE", TG_HDR_INT, offsetof(TG_HEADER, snapmode)},
    {"$SNAPSTYLE", TG_HDR_INT, offsetof(TG_HEADER, snapstyle)},
    {"$SNAPUNIT", TG_HDR_PNT2, offsetof(TG_HEADER, snapunit)},
    {"$SPLFRAME", TG_HDR_INT, offsetof(TG_HEADER, splframe)},
    {"$SPLINESEGS", TG_HDR_INT, offsetof(TG_HEADER, splinesegs)},
    {"$SPLINETYPE", TG_HDR_INT, offsetof(TG_HEADER, splinetype)},
    {"$SURFTAB1", TG_HDR_INT, offsetof(TG_HEADER, surftab1)},
    {"$SURFTAB2", TG_HDR_INT, offsetof(TG_HEADER, surftab2)},
    {"$SURFTYPE", TG_HDR_INT, offsetof(TG_HEADER, surftype)},
    {"$SURFU", TG_HDR_INT, offsetof(TG_HEADER, surfu)},
    {"$SURFV", TG_HDR_INT, offsetof(TG_HEADER, surfv)},
    {"$TDCREATE", TG_HDR_REAL, offsetof(TG_HEADER, tdcreate)},
    {"$TDINDWG", TG_HDR_REAL, offsetof(TG_HEADER, tdindwg)},
    {"$TDUPDATE", TG_HDR_REAL, offsetof(TG_HEADER, tdupdate)},
    {"$TDUSRTIMER", TG_HDR_REAL, offsetof(TG_HEADER, tdusrtimer)},
    {"$TEXTSIZE", TG_HDR_REAL, offsetof(TG_HEADER, textsize)},
    {"$TEXTSTYLE", TG_HDR_TEXT, offsetof(TG_HEADER, textstyle)},
    {"$THICKNESS", TG_HDR_REAL, offsetof(TG_HEADER, thickness)},
    {"$TILEMODE", TG_HDR_INT, offsetof(TG_HEADER, tilemode)},
    {"$TRACEWID", TG_HDR_REAL, offsetof(TG_HEADER, tracewid)},
    {"$UCSNAME", TG_HDR_TEXT, offsetof(TG_HEADER, ucsname)},
    {"$UCSORG", TG_HDR_PNT3, offsetof(TG_HEADER, ucsorg)},
    {"$UCSXDIR", TG_HDR_PNT3, offsetof(TG_HEADER, ucsxdir)},
    {"$UCSYDIR", TG_HDR_PNT3, offsetof(TG_HEADER, ucsydir)},
    {"$UNITMODE", TG_HDR_INT, offsetof(TG_HEADER, unitmode)},
    {"$USERI1", TG_HDR_INT, offsetof(TG_HEADER, useri1)},
    {"$USERI2", TG_HDR_INT, offsetof(TG_HEADER, useri2)},
    {"$USERI3", TG_HDR_INT, offsetof(TG_HEADER, useri3)},
    {"$USERI4", TG_HDR_INT, offsetof(TG_HEADER, useri4)},
    {"$USERI5", TG_HDR_INT, offsetof(TG_HEADER, useri5)},
    {"$USERR1", TG_HDR_REAL, offsetof(TG_HEADER, userr1)},
    {"$USERR2", TG_HDR_REAL, offsetof(TG_HEADER, userr2)},
    {"$USERR3", TG_HDR_REAL, offsetof(TG_HEADER, userr3)},
    {"$USERR4", TG_HDR_REAL, offsetof(TG_HEADER, userr4)},
    {"$USERR5", TG_HDR_REAL, offsetof(TG_HEADER, userr5)},
    {"$USRTIMER", TG_HDR_INT, offsetof(TG_HEADER, usrtimer)},
    {"$VIEWCTR", TG_HDR_PNT2, offsetof(TG_HEADER, viewctr)},
    {"$VIEWDIR", TG_HDR_PNT3, offsetof(TG_HEADER, viewdir)},
    {"$VIEWSIZE", TG_HDR_REAL, offsetof(TG_HEADER, viewsize)},
    {"$VISRETAIN", TG_HDR_INT, offsetof(TG_HEADER, visretain)},
    {"$WORLDVIEW", TG_HDR_INT, offsetof(TG_HEADER, worldview)},
};

// Taken from the array itself, so adding or removing a row needs no second edit. The count is
// narrowed to int16_t, the type handed out by TG_HEADER_VARIABLES.
constexpr int16_t kVariableCount = static_cast<int16_t>(sizeof kVariables / sizeof kVariables[0]);

} // namespace

// Returns the static table itself, not a copy, so the caller must not free it and the pointer
// stays valid for the whole run. Rows come in name order. count may be null when only the table is
// wanted.
const TG_HEADER_VAR* TG_HEADER_VARIABLES(int16_t* count)
{
    if (count)
        *count = kVariableCount;
    return kVariables;
}

// The name must match exactly, including the leading $ and the capitals: "$CLAYER" is found,
// "CLAYER" and "$clayer" are not. The result points into the static table and gives the kind and
// offset, not a value; the caller applies the offset to its own TG_HEADER.
const TG_HEADER_VAR* TG_FIND_HEADER_VAR(const char* name)
{
    if (!name)
        return nullptr;
    // The table is in ASCII order of the names: a binary search.
    int lo = 0, hi = kVariableCount - 1;
    // lo and hi enclose the rows that can still match, both included, so the search has failed
    // once lo passes hi. With 148 rows at most eight are compared. "$MENU" is found at row 79
    // after probing rows 73, 110, 91, 82 and 77.
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, kVariables[mid].name);
        if (c == 0)
            return &kVariables[mid];
        // The row just compared is excluded on either side. Keeping mid in the range could leave
        // lo and hi unchanged and the loop would never end.
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Returns a header the caller owns and must release with TG_PURGE_HEADER, or null when memory runs
// out. A plain free would leak the text fields.
TG_HEADER* TG_CREATE_HEADER()
{
    // The code below relies on this memory being zeroed: numeric fields without a default are not
    // assigned, and nine text pointers, such as acadver and handseed, are left alone yet later
    // passed to free.
    auto* h = static_cast<TG_HEADER*>(tg_alloc(sizeof(TG_HEADER), "tg_create_header"));
    if (!h)
        return nullptr;
    // Heap copies are needed even for these fixed texts, because the purge frees every text field.
    // Code that replaces one must free the old string and store another heap string, never a
    // literal.
    h->celtype = tg_copy_text("BYLAYER");
    h->clayer = tg_copy_text("0");
    h->dimstyle = tg_copy_text("*UNNAMED");
    h->menu = tg_copy_text("acad");
    h->textstyle = tg_copy_text("STANDARD");
    // All five copies are attempted before this single check, so any mix of successes and failures
    // can reach it. The purge copes with that because free ignores null pointers.
    if (!h->celtype || !h->clayer || !h->dimstyle || !h->menu || !h->textstyle) {
        TG_PURGE_HEADER(h);
        tg_report_memory_error("tg_create_header");
        return nullptr;
    }
    // From here only defaults that differ from zero are set. A new field with a nonzero default
    // needs an assignment here in addition to its table row.
    h->attmode = 1;
    h->attreq = 1;
    h->blipmode = 1;
    h->cecolor = 256;
    h->coords = 1;
    h->dimaltd = 2;
    h->dimaso = 1;
    h->dimsho = 1;
    h->dimtih = 1;
    h->dimtoh = 1;
    h->dragmode = 2;
    h->fillmode = 1;
    h->lunits = 2;
    h->luprec = 4;
    h->maxactvp = 16;
    h->mirrtext = 1;
    h->psltscale = 1;
    h->regenmode = 1;
    h->shadedge = 1;
    h->shadedif = 70;
    h->splinesegs = 8;
    h->splinetype = 6;
    h->surftab1 = h->surftab2 = h->surftype = h->surfu = h->surfv = 6;
    h->tilemode = 1;
    h->usrtimer = 1;
    h->worldview = 1;
    h->dimaltf = 25.4;
    h->dimasz = 0.18;
    h->dimcen = 0.09;
    h->dimdli = 0.38;
    h->dimexe = 0.18;
    h->dimexo = 0.0625;
    h->dimgap = 0.09;
    h->dimlfac = 1.0;
    h->dimscale = 1.0;
    h->dimtfac = 1.0;
    h->dimtxt = 0.18;
    h->ltscale = 1.0;
    h->sketchinc = 0.1;
    h->textsize = 0.2;
    h->tracewid = 0.05;
    h->limmax = {12.0, 9.0};
    h->plimmax = {12.0, 9.0};
    // The maximum starts far below the minimum, which marks the extents as empty. Growing them by
    // min and max with a first point such as (3,4,0) replaces both corners with that point;
    // starting from zero would wrongly keep the origin inside.
    h->extmax = h->pextmax = {-1e20, -1e20, -1e20};
    h->extmin = h->pextmin = {1e20, 1e20, 1e20};
    // The X and Y directions start as perpendicular unit vectors along the world axes, for model
    // and paper space alike. Left at zero they would define no direction at all.
    h->ucsxdir = h->pucsxdir = {1.0, 0.0, 0.0};
    h->ucsydir = h->pucsydir = {0.0, 1.0, 0.0};
    return h;
}

// Accepts null and returns 0 in every case. The header must come from the heap, and the caller's
// pointer is dangling afterwards, as are any text pointers taken from it.
int16_t TG_PURGE_HEADER(TG_HEADER* header)
{
    if (!header)
        return 0;
    // The table finds the text fields, so a char pointer added to TG_HEADER without a TG_HDR_TEXT
    // row would leak. The offset counts bytes, hence the step through char* before the address is
    // read as a char**.
    for (const TG_HEADER_VAR& v : kVariables)
        if (v.kind == TG_HDR_TEXT)
            std::free(*reinterpret_cast<char**>(reinterpret_cast<char*>(header) + v.offset));
    // The structure goes last, since the text pointers are read out of it.
    std::free(header);
    return 0;
}
