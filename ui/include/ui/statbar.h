#pragma once
// The status bar at the bottom of the main window (FGVSStatusBar): the framework's hint text, then
// "Objects Shown:" with one small picture per object kind that the active graphic view shows, the
// cursor position in the active view in display units with the unit name, and an information text
// that the views set (the current tool's instructions, for example). The views, the contour code
// and the contour tracker reach it through theStatusBar.
#include <appsvc/planview.h>

#include <uiframe/gadgets.h>

#include <memory>
#include <string>

class FPoint;

class FGVSStatusBar : public uiframe::TStatusBar {
public:
    // The pictures of the object kinds, in the order of the bar's fields.
    enum PictureKind {
        kBarrierPicture,
        kBuildingPicture,
        kReceiverPicture,
        kRoadwayPicture,
        kTreeZonePicture,
        kTerrainLinePicture,
        kGroundZonePicture,
        kContourZonePicture,
        kAnalysisLocationPicture,
        kParallelRoadwayPicture,
        kCrossSectionPicture,
        kPictureCount
    };

    // A recessed status bar on parent; the gadgets are made by SetupWindow.
    explicit FGVSStatusBar(uiframe::TWindow* parent);
    // Takes the pictures out of the bar and deletes them; the other gadgets go with the bar.
    ~FGVSStatusBar() override;

    // After the hint: a separator, "Objects Shown:", a separator, the coordinates "X: " and "Y: ",
    // the unit, a separator and the information text. Makes the eleven pictures without showing
    // any. Registers the pictures in the module when it has none yet.
    void SetupWindow() override;

    // Shows after "Objects Shown:" the picture of every kind filter shows, left to right: roadways,
    // receivers, barriers, building rows, terrain lines, ground zones, tree zones, contour zones;
    // in parallel-barrier mode (flag 30) parallel roadways, analysis locations and cross-sections
    // in place of the first three. Before SetupWindow nothing happens.
    void ShowFilter(const FViewFilter& filter);
    // Takes every picture out; the label stays.
    void HideObjectsShown();

    // The point's x and y in the display units of unitSystem (0 English, 1 metric), labelled X and
    // Y in a plan view, H and Z otherwise, and the length unit's name ("ft", "m").
    void ShowCoordinates(const FPoint& point, bool planView, int unitSystem);
    // "X: 1234.6" ("%s: %5.1f") with X in a plan view, H otherwise; at most 19 characters.
    void SetFirstCoordinate(float value, bool planView);
    // The same with Y in a plan view, Z otherwise.
    void SetSecondCoordinate(float value, bool planView);
    // "X: " and "Y: " (plan view) or "H: " and "Z: "; the unit empty.
    void ClearCoordinates(bool planView);
    void SetInfoText(const std::string& text);

    // The gadgets, for the views and tests; null before SetupWindow.
    uiframe::TBitmapGadget* Picture(PictureKind kind) const;
    uiframe::TTextGadget* ObjectsShownLabel() const { return objectsShownLabel; }
    uiframe::TTextGadget* UnitText() const { return unitText; }
    uiframe::TTextGadget* FirstCoordinate() const { return firstCoordinate; }
    uiframe::TTextGadget* SecondCoordinate() const { return secondCoordinate; }
    uiframe::TTextGadget* InfoText() const { return infoText; }

private:
    void RemovePictures();

    // Owned here, not by the gadget list: they move in and out of the bar.
    std::unique_ptr<uiframe::TBitmapGadget> pictures[kPictureCount];
    // Owned by the gadget list.
    uiframe::TTextGadget* objectsShownLabel = nullptr;
    uiframe::TTextGadget* unitText = nullptr;
    uiframe::TTextGadget* firstCoordinate = nullptr;
    uiframe::TTextGadget* secondCoordinate = nullptr;
    uiframe::TTextGadget* infoText = nullptr;
};

// The main window's status bar while the main window exists; null before and after. Set by the
// application's start-up when it makes the bar.
extern FGVSStatusBar* theStatusBar;
