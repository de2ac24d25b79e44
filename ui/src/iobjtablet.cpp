// Tablet object input of the input view: puck button 0 enters a point, 3 finishes, 13 takes back
// the last point, 15 toggles the snap tool; movements drag the rubber line, move the mouse pointer
// and pan the view when the puck leaves the visible drawing (iobjview.h).
#include <ui/iobjview.h>

#include <ui/ctrlbar.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>

#include <nobject/dictclasses.h>

#include <uiframe/application.h>

#include <gdi/gdi.h>

#include <cmath>

namespace {

// The slack grows with the coordinate because float rounding does: about 0.1 at 1,000,000, and
// still 1e-7 at zero, where a purely relative slack would vanish.
double Tolerance(double v) { return std::fabs(v) * 1e-7 + 1e-7; }

}  // namespace

void FInputObjectView::PuckButton0(int32_t x, int32_t y) {
    if (inputMode != kInputStarted && inputMode != kInputPoints) return;
    // An object begun with the mouse cannot be continued from the tablet; the press only shows a
    // message.
    if (mouseInput) {
        ShowInputMessage(kMsgCreatingWithMouse);
        return;
    }
    FGVSDocument* run = GetRunDocument();
    // Without a run or its preferences the registration check is skipped and the point is
    // accepted.
    if (FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr) {
        const bool registered = preferences->thePlanRegistered != 0;
        // The flag is copied out first, so the preferences can be released once, ahead of both
        // outcomes.
        preferences->Forget();
        if (!registered) {
            FinishObjectInput(true);
            ShowInputMessage(kMsgPlanNotRegistered);
            return;
        }
    }
    // Set only after the checks have passed; PuckButton3 finishes an input only when this flag is
    // set.
    digitizerInput = true;
    FPoint tablet(static_cast<float>(x), static_cast<float>(y), 0, 0);
    FPoint world(0, 0, 0, 0);
    TabletToWorld(tablet, world);
    int deviceX = 0, deviceY = 0;
    WorldToDevice(&world, &deviceX, &deviceY);
    uiframe::TPoint device(deviceX, deviceY);
    // A snap replaces both the device and the world point. The result is converted back to tablet
    // units and sent through PuckMoved, so that the pointer, the coordinates shown and the rubber
    // line go to the snapped point.
    if (SnapToEntityPoint(&device, &world)) {
        FPoint snapped(0, 0, 0, 0);
        WorldToTablet(world, snapped);
        PuckMoved(static_cast<int32_t>(snapped.GetX()), static_cast<int32_t>(snapped.GetY()));
    }
    // A press on the same device pixel as the last point finishes the object instead of adding a
    // duplicate. The comparison is in pixels, so slightly different world points can still match.
    if (device == lastTabletPoint) {
        FinishObjectInput(true);
        uiframe::MessageBeep(kBeepDefault);
        return;
    }
    // The first point has no predecessor, so no line is drawn for it.
    if (inputMode != kInputStarted && IsWindow()) {
        // The entered outline stays drawn (solid, default pen) until the next repaint.
        uiframe::TClientDC dc(*this);
        gdi::MoveToEx(&dc, lastTabletPoint.x, lastTabletPoint.y, nullptr);
        gdi::LineTo(&dc, device.x, device.y);
    }
    // The result selects only the beep; the positions below are updated either way.
    const bool complete = AddInputPoint(&world);
    uiframe::MessageBeep(complete ? kBeepSimple : kBeepDefault);
    // The old last point must be saved before it is overwritten. tabletPosition takes the new
    // point as well, so the next rubber line starts from there.
    previousTabletPoint = lastTabletPoint;
    lastTabletPoint = tabletPosition = device;
}

void FInputObjectView::PuckButton3(int32_t, int32_t) {
    if (inputMode != kInputIdle && digitizerInput) FinishObjectInput(true);
}

void FInputObjectView::PuckButton13(int32_t, int32_t) {
    if (inputMode == kInputPoints) RemoveLastInputPoint();
}

void FInputObjectView::PuckButton15(int32_t, int32_t) {
    if (theControlBar == nullptr) return;
    if (theControlBar->IsSnapOn())
        theControlBar->ReleaseSnap();
    else
        theControlBar->PressSnap();
}

void FInputObjectView::PuckMoved(int32_t x, int32_t y) {
    // While the mouse is entering an object, puck movements neither move the pointer nor pan the
    // view.
    if (mouseInput) return;
    FPoint tablet(static_cast<float>(x), static_cast<float>(y), 0, 0);
    FPoint world(0, 0, 0, 0);
    TabletToWorld(tablet, world);
    const FPoint& minimum = ExtentsMinimum();
    const FPoint& maximum = ExtentsMaximum();
    // The tolerance on all four sides keeps a point on the border from counting as outside through
    // rounding, which would pan the view.
    const bool inside = world.GetX() <= maximum.GetX() + Tolerance(maximum.GetX()) &&
                        world.GetY() <= maximum.GetY() + Tolerance(maximum.GetY()) &&
                        minimum.GetX() - Tolerance(minimum.GetX()) <= world.GetX() &&
                        minimum.GetY() - Tolerance(minimum.GetY()) <= world.GetY();
    if (inside) {
        if (theStatusBar != nullptr) theStatusBar->ShowCoordinates(world, planCoordinates, UnitSystem());
        int deviceX = 0, deviceY = 0;
        WorldToDevice(&world, &deviceX, &deviceY);
        const uiframe::TPoint device(deviceX, deviceY);
        MovePointerTo(device);
        if (inputMode == kInputPoints) {
            // Movement within the same pixel leaves the rubber line alone. When it is redrawn, the
            // last argument tells whether an old line is on the screen.
            if (!(device == tabletPosition)) {
                MoveRubberLine(lastTabletPoint, tabletPosition, device, !rubberLineHidden);
                tabletPosition = device;
                rubberLineHidden = false;
            }
        } else {
            rubberLineHidden = false;
        }
        return;
    }
    // The puck left the visible drawing: the view pans so that its point is in the middle.
    FPoint centre((minimum.GetX() + maximum.GetX()) * 0.5f, (minimum.GetY() + maximum.GetY()) * 0.5f, 0, 0);
    int centreX = 0, centreY = 0;
    // The device position of the centre is taken before the pan, because that is where the puck's
    // point will lie afterwards.
    WorldToDevice(&centre, &centreX, &centreY);
    PanByDrag(&world, &centre);
    if (IsWindow()) {
        Invalidate(true);
        // The repaint is forced at once instead of waiting for the next paint message. It also
        // wipes the rubber line, hence the hidden flag set at the end.
        UpdateWindow();
    }
    lastTabletPoint.x += centreX - tabletPosition.x;
    lastTabletPoint.y += centreY - tabletPosition.y;
    // Assigned only after both shifts of lastTabletPoint, which still need the former
    // tabletPosition.
    tabletPosition = uiframe::TPoint(centreX, centreY);
    rubberLineHidden = true;
}
