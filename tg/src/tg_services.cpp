/*
 * Wraps buffered file access, small tolerance-based number helpers, record setters and the
 * creation and release of geometry records. The setters skip a null target, and the number helpers
 * treat values closer than the tolerance as equal. Creation goes through tg_alloc with the name of
 * the calling function, and TG_CREATE_CURVE builds a record together with its five lists or not at
 * all. The purgers check item types first and free only afterwards, because the items' data goes
 * to free without further inspection.
 */
#include "tg/tg_services.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "tg/tg_list.h"
#include "tg_internal.h"

// ---- File access ------------------------------------------------------------------------------

FILE* TG_OPEN_FILE(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    std::string p(path);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    // Backslashes are already slashes here, so a path such as dir\a.dxf opens as dir/a.dxf; the
    // caller's string stays unchanged because the work is done on a copy.
    FILE* f = std::fopen(p.c_str(), mode);
    // The buffer has to be set before the first read or write on the stream. With a null pointer
    // the C library provides the 16384 bytes itself, so there is nothing extra to free on closing.
    if (f)
        std::setvbuf(f, nullptr, _IOFBF, 16384);
    return f;
}

int TG_CLOSE_FILE(FILE* stream)
{
    return stream ? std::fclose(stream) : EOF;
}

// Reads all or nothing: the block counts as one item of size bytes. Asking for 100 bytes with 60
// left returns 0, although the buffer may already be partly overwritten and the file position has
// moved.
int32_t TG_READ_FILE(FILE* stream, void* buffer, int32_t size)
{
    if (!stream || !buffer || size <= 0)
        return 0;
    return std::fread(buffer, static_cast<size_t>(size), 1, stream) == 1 ? size : 0;
}

// Succeeds for the whole block only, like TG_READ_FILE. Data may still sit in the stream's buffer
// afterwards, so a full disk can show up as late as TG_FLUSH_FILE or TG_CLOSE_FILE.
int32_t TG_WRITE_FILE(FILE* stream, const void* buffer, int32_t size)
{
    if (!stream || !buffer || size <= 0)
        return 0;
    return std::fwrite(buffer, static_cast<size_t>(size), 1, stream) == 1 ? size : 0;
}

int TG_SEEK_FILE(FILE* stream, int64_t offset, int origin)
{
    if (!stream)
        return -1;
    std::fflush(stream);
    // Origins other than 1 and 2 count from the start of the file.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return fseeko(stream, static_cast<off_t>(offset), whence);
}

int TG_FLUSH_FILE(FILE* stream)
{
    if (!stream)
        return -1;
    std::fflush(stream);
    // The error mark of a stream stays set until it is cleared, so a write that failed earlier is
    // reported here too.
    return std::ferror(stream) ? -1 : 0;
}

// ---- Numeric utilities ------------------------------------------------------------------------

double TG_RMAX(double a, double b)
{
    // Within the tolerance b wins, even when a is slightly larger; a is returned only when it is
    // clearly greater.
    return a > b + tg_tol(b) ? a : b;
}

double TG_RMIN(double a, double b)
{
    return a < b - tg_tol(b) ? a : b;
}

double TG_INVERSE(double x)
{
    // A value too near zero gives 0.0 instead of a huge or infinite quotient, so callers need no
    // check before the call but must accept 0 as a result.
    return std::fabs(x) > TG_EPS ? 1.0 / x : 0.0;
}

void TG_SETTOZERO(double* value)
{
    if (value && std::fabs(*value) <= TG_EPS)
        *value = 0.0;
}

double TG_SUMSQRDPARMS(double a, double b)
{
    return a * a + b * b;
}

double TG_RADIAN(double degrees)
{
    return degrees * TG_DEG_TO_RAD;
}

double TG_DEGREES(double radians)
{
    return radians * TG_RAD_TO_DEG;
}

// ---- Setters ----------------------------------------------------------------------------------

void TG_SET_PNT_2D(double x, double y, TG_PNT_2D* point)
{
    if (point)
        *point = {x, y};
}

void TG_SET_PNT_3D(double x, double y, double z, TG_PNT_3D* point)
{
    if (point)
        *point = {x, y, z};
}

void TG_SET_LINE_2D(double x1, double y1, double x2, double y2, TG_LINE_2D* line)
{
    if (line)
        *line = {{x1, y1}, {x2, y2}};
}

void TG_SET_LINE_3D(double x1, double y1, double z1, double x2, double y2, double z2, TG_LINE_3D* line)
{
    if (line)
        *line = {{x1, y1, z1}, {x2, y2, z2}};
}

void TG_SET_RECT_2D(double xmin, double ymin, double xmax, double ymax, TG_RECT_2D* rect)
{
    if (rect)
        *rect = {xmin, ymin, xmax, ymax};
}

void TG_SET_RECT_3D(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax,
                    TG_RECT_3D* box)
{
    if (box)
        *box = {xmin, ymin, zmin, xmax, ymax, zmax};
}

void TG_SET_CIRCLE_2D(double xc, double yc, double radius, TG_CIRCLE_2D* circle)
{
    if (circle)
        *circle = {xc, yc, radius};
}

void TG_SET_CIRCLE(double xc, double yc, double radius, TG_CIRCLE_2D* circle)
{
    TG_SET_CIRCLE_2D(xc, yc, radius, circle);
}

void TG_SET_ARC_2D(double xc, double yc, double radius, int16_t unit, double start, double end,
                   TG_ARC_2D* arc)
{
    if (arc)
        *arc = {xc, yc, radius, unit, start, end};
}

// The arguments come in pairs, start and step per axis, while the record holds the start point
// first and then the steps. Keep the reordering when changing either side.
void TG_SET_PLE(double x0, double dx, double y0, double dy, TG_PLE* line)
{
    if (line)
        *line = {x0, y0, dx, dy};
}

void TG_SET_PLE_3D(double x0, double dx, double y0, double dy, double z0, double dz, TG_PLE_3D* line)
{
    if (line)
        *line = {x0, y0, z0, dx, dy, dz};
}

void TG_SET_PLES(double x0, double dx, double y0, double dy, double z0, double dz, TG_PLE_3D* line)
{
    TG_SET_PLE_3D(x0, dx, y0, dy, z0, dz, line);
}

void TG_SET_POLY_3D(double x, double y, double z, int16_t vertex, TG_POLY_3D* poly)
{
    if (poly)
        *poly = {vertex, x, y, z};
}

// The two values before the components are stored as given; no length is worked out here, that is
// the task of TG_VECTORLENGTH.
void TG_SET_VECTOR_3D(double i, double j, double k, double first, double second, TG_VECTOR_3D* vector)
{
    if (vector)
        *vector = {first, second, i, j, k};
}

// ---- Allocators and purgers -------------------------------------------------------------------

char* TG_CREATE_CHAR_ARRAY(int16_t n)
{
    // One byte is added for the closing zero: n = 5 gives 6 bytes. The sum is made in size_t, so
    // 32767 does not overflow, and a negative n still gives room for an empty text.
    size_t size = n < 0 ? 1 : static_cast<size_t>(n) + 1;
    return static_cast<char*>(tg_alloc(size, "tg_create_char_array"));
}

double* TG_CREATE_RNUMBER()
{
    return static_cast<double*>(tg_alloc(sizeof(double), "tg_create_rnumber"));
}

TG_POLY_2D* TG_CREATE_POLY_2D()
{
    return static_cast<TG_POLY_2D*>(tg_alloc(sizeof(TG_POLY_2D), "tg_create_poly_2d"));
}

TG_POLY_3D* TG_CREATE_POLY_3D()
{
    return static_cast<TG_POLY_3D*>(tg_alloc(sizeof(TG_POLY_3D), "tg_create_poly_3D"));
}

TG_CURVE_STATS_3D* TG_CREATE_CURVE_STATS_3D()
{
    return static_cast<TG_CURVE_STATS_3D*>(
        tg_alloc(sizeof(TG_CURVE_STATS_3D), "tg_create_curve_stats_3d"));
}

TG_CURVE* TG_CREATE_CURVE()
{
    auto* curve = static_cast<TG_CURVE*>(tg_alloc(sizeof(TG_CURVE), "tg_create_curve"));
    if (!curve)
        return nullptr;
    // Only the diagonal is written, so the identity matrix depends on tg_alloc delivering zeroed
    // memory; the cleanup below depends on it too.
    for (int i = 0; i < 4; ++i)
        curve->matrix.m[i][i] = 1.0;
    LL_LIST** lists[] = {&curve->weights, &curve->knots, &curve->cntrl_pnts, &curve->eval_pnts,
                         &curve->eval_parms};
    for (LL_LIST** l : lists) {
        *l = LL_CREATE_LIST();
        if (!*l) {
            // Goes through the lists made so far and the null pointers of those not yet made, so a
            // failure at any point leaves nothing behind.
            for (LL_LIST** m : lists)
                LL_PURGE_LIST(*m);
            std::free(curve);
            return nullptr;
        }
    }
    return curve;
}

namespace {

bool polygonType(int16_t type)
{
    return type == 50 || type == 51 || type == 62 || type == 63 || type == 81 || type == 82;
}

// Releases every item with its data, then the header.
int16_t purgeWithData(LL_LIST* list)
{
    if (!list)
        return 0;
    // Takes the first item off until the list is empty. The data is freed as one block, so it must
    // not own further memory.
    while (list->head)
        std::free(LL_DELETE_LIST_ITEM(list, 0, 0));
    return LL_PURGE_LIST(list) == 0 ? 0 : 9;
}

} // namespace

int16_t TG_PURGE_POLYGON(LL_LIST* list)
{
    if (!list)
        return 0;
    // The whole list is checked before anything is freed. On 9 it is therefore still complete and
    // still belongs to the caller.
    for (LL_ITEM* it = list->head; it; it = it->next)
        if (!polygonType(it->type))
            return 9;
    return purgeWithData(list);
}

int16_t TG_PURGE_CURVE(TG_CURVE* curve)
{
    if (!curve)
        return 0;
    // Control points and evaluated points are both checked before the first release, so a 9 from
    // these checks leaves the curve usable. Knots, weights and parameters are released without a
    // type check.
    LL_LIST* cp = curve->cntrl_pnts;
    if (cp) {
        for (LL_ITEM* it = cp->head; it; it = it->next)
            if (it->type != TG_TYPE_POLY_2D && it->type != TG_TYPE_POLY_3D)
                return 9;
    }
    LL_LIST* ep = curve->eval_pnts;
    if (ep) {
        for (LL_ITEM* it = ep->head; it; it = it->next)
            if (!polygonType(it->type))
                return 9;
    }
    int16_t rc = 0;
    LL_LIST** lists[] = {&curve->cntrl_pnts, &curve->eval_pnts, &curve->eval_parms, &curve->knots,
                         &curve->weights};
    for (LL_LIST** l : lists) {
        // A failing list does not stop the loop. Unlike the 9 from the checks above, a 9 from here
        // means that the curve itself is gone.
        if (purgeWithData(*l) != 0)
            rc = 9;
        *l = nullptr;
    }
    std::free(curve);
    return rc;
}

void TG_INITGEOMETRY() {}
