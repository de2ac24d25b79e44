#pragma once
// What a screen entity needs of the window that shows it: the owner of its error reports, a client
// device context to draw on at once, the window's drawing data area, and the mapping of world points
// to client pixels. The drawing window of the user interface implements FEntityWindow; the entities
// never see the window's class. Also the small drawing helpers the entities and the window share:
// SetDrawingDC, DrawSelectionSquare, PointInRect2D.
#include "gdi/gdi.h"
#include "tg/tg_database.h"
#include "tg/tg_types.h"

#include <cstdint>
#include <initializer_list>

// A window of the program as message boxes see it (appsvc/messagebox.h); null means "no owner".
struct FWindow;

class FEntityWindow
{
public:
    virtual ~FEntityWindow() = default;

    // The owner of message boxes reporting on this window's behalf; may be null.
    virtual FWindow* MessageWindow() = 0;

    // A device context drawing on the window's client area, valid until ReleaseClientDC is called
    // with it; null when the window cannot draw now (not shown, no device). The window owns it.
    virtual gdi::HDC GetClientDC() = 0;
    virtual void ReleaseClientDC(gdi::HDC dc) = 0;

    // The data area of the window's drawing (EraseSelection redraws the entity's kernel entities
    // into it); null when the window has no drawing bound.
    virtual TG_DATA_AREA* DrawingArea() = 0;

    // Projects the world point (x, y, z) through the window's view to client pixels of its current
    // viewport: true with x and y set; false, x and y unchanged, while no screen globals are bound.
    virtual bool WorldPointToDevice(const double world[3], int32_t& x, int32_t& y) = 0;
};

// A client device context of a window for the length of a scope; holds null when the window is null
// or cannot draw.
class FClientDC
{
public:
    explicit FClientDC(FEntityWindow* window);
    ~FClientDC();
    FClientDC(const FClientDC&) = delete;
    FClientDC& operator=(const FClientDC&) = delete;

    gdi::HDC Get() const { return dc; }
    explicit operator bool() const { return dc != nullptr; }

private:
    FEntityWindow* window;
    gdi::HDC dc;
};

// When the data area and its screen globals exist, makes dc the one the screen globals draw on;
// else does nothing.
void SetDrawingDC(TG_DATA_AREA* area, gdi::HDC dc);

// Draws with dc's current pen the closed outline (x + 3, y + 3), (x - 3, y + 3), (x - 3, y - 3),
// (x + 3, y - 3), (x + 3, y + 3): the 6-pixel selection square around (x, y). Null dc: nothing.
void DrawSelectionSquare(int16_t x, int16_t y, gdi::HDC dc);

// True when min x - t <= x <= max x + t and min y - t <= y <= max y + t, each t being
// |bound| x 1e-7 + 1e-7 of the bound it widens: the border counts as inside.
bool PointInRect2D(const TG_PNT_2D& point, const TG_RECT_2D& rect);

// Draws the kernel entities at once, in order, on one client device context of window made area's
// drawing context (the immediate draw of a build, of a removal in colour 7, of an erase). Null
// entities are passed over; nothing at all without a window, a client DC or screen globals.
void DrawEntitiesNow(FEntityWindow* window, TG_DATA_AREA* area, std::initializer_list<TG_ENTITY*> entities);
