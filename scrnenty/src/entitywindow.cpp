// The window helpers of the screen entities: client device contexts for a scope, the binding of a
// device context to a drawing's screen globals, the selection square and the plan rectangle test.
#include "scrnenty/entitywindow.h"

#include "tg/tg_draw.h"

#include <cmath>

FClientDC::FClientDC(FEntityWindow* window) : window(window), dc(window != nullptr ? window->GetClientDC() : nullptr)
{
}

FClientDC::~FClientDC()
{
    if (window != nullptr && dc != nullptr)
        window->ReleaseClientDC(dc);
}

void SetDrawingDC(TG_DATA_AREA* area, gdi::HDC dc)
{
    if (area != nullptr && area->screen != nullptr)
        area->screen->hdc = dc;
}

void DrawSelectionSquare(int16_t x, int16_t y, gdi::HDC dc)
{
    if (dc == nullptr)
        return;
    gdi::MoveToEx(dc, x + 3, y + 3, nullptr);
    gdi::LineTo(dc, x - 3, y + 3);
    gdi::LineTo(dc, x - 3, y - 3);
    gdi::LineTo(dc, x + 3, y - 3);
    gdi::LineTo(dc, x + 3, y + 3);
}

namespace {
double Tolerance(double bound)
{
    return std::fabs(bound) * TG_EPS + TG_EPS;
}
} // namespace

bool PointInRect2D(const TG_PNT_2D& point, const TG_RECT_2D& rect)
{
    return rect.xmin - Tolerance(rect.xmin) <= point.x && point.x <= rect.xmax + Tolerance(rect.xmax) &&
           rect.ymin - Tolerance(rect.ymin) <= point.y && point.y <= rect.ymax + Tolerance(rect.ymax);
}

void DrawEntitiesNow(FEntityWindow* window, TG_DATA_AREA* area, std::initializer_list<TG_ENTITY*> entities)
{
    if (window == nullptr || area == nullptr || area->screen == nullptr)
        return;
    FClientDC dc(window);
    if (!dc)
        return;
    // The screen globals draw on the client DC only for these calls; what they drew on before is
    // theirs again afterwards, so a paint in progress is not disturbed.
    const TG_HANDLE previous = area->screen->hdc;
    SetDrawingDC(area, dc.Get());
    for (TG_ENTITY* entity : entities)
        if (entity != nullptr)
            TG_DRAW_ENTITY(area->screen, entity);
    SetDrawingDC(area, static_cast<gdi::HDC>(previous));
}
