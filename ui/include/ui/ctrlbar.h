#pragma once
// The tool bar at the top of the main window (FGVSControlBar): the file and edit commands, the
// object-creation tools of the input views (one exclusive group), the parallel-barrier tools
// (another exclusive group), zoom, the snap and interpolate-Z toggles and help. The buttons only
// send their command ids; the application and the views handle and enable them. The input views
// reach the bar through theControlBar to release the tools when an object is finished and to read
// and set the two toggles.
//
// The pictures of the buttons (and of the status bar's object kinds) are drawn here and registered
// as the module's bitmaps under the buttons' glyph ids (RegisterBarPictures).
#include <uiframe/gadgets.h>

// Command ids of the bar's buttons.
inline constexpr int kCmFileNew = 24331;
inline constexpr int kCmFileOpen = 24332;
inline constexpr int kCmFileSave = 24333;
inline constexpr int kCmEditCut = 24322;
inline constexpr int kCmEditCopy = 24323;
inline constexpr int kCmEditPaste = 24324;
inline constexpr int kCmEditUndo = 24321;
inline constexpr int kCmRoadwayTool = 181;
inline constexpr int kCmReceiverTool = 180;
inline constexpr int kCmBarrierTool = 179;
inline constexpr int kCmBuildingTool = 178;
inline constexpr int kCmTerrainLineTool = 177;
inline constexpr int kCmGroundZoneTool = 176;
inline constexpr int kCmTreeZoneTool = 175;
inline constexpr int kCmContourZoneTool = 237;
inline constexpr int kCmParallelRoadwayTool = 302;
inline constexpr int kCmAnalysisLocationTool = 301;
inline constexpr int kCmCrossSectionTool = 303;
inline constexpr int kCmZoomIn = 54;
inline constexpr int kCmZoomOut = 55;
inline constexpr int kCmSnap = 215;
inline constexpr int kCmInterpolateZ = 269;
inline constexpr int kCmHelpTopic = 262;
// The picture of the Help button: the one of Help > Contents.
inline constexpr int kHelpContentsGlyph = 24381;

// Draws the pictures of the tool bar's buttons and of the status bar's object kinds (glyph ids 54,
// 55, 175 to 181, 215, 237, 269, 301 to 303, 24321 to 24324, 24331 to 24333, 24381) and registers
// them as module's bitmaps, replacing any of the same ids.
void RegisterBarPictures(uiframe::TModule& module);

class FGVSControlBar : public uiframe::TControlBar {
public:
    // Builds the bar on parent: horizontal, a 10-point font, the 30 gadgets from left to right
    // (buttons up; the file, edit and tool buttons and Help greyed until the first idle pass of
    // the command enablers). Registers the pictures in the module when it has none yet.
    explicit FGVSControlBar(uiframe::TWindow* parent);
    // The gadgets go with the bar's gadget list.
    ~FGVSControlBar() override;

    // Puts up the eight creation tools and the three parallel-barrier tools.
    void ReleaseInputTools();
    // Puts the interpolate-Z toggle (269) up.
    void ReleaseInterpolateZ();
    // Puts the snap toggle (215) up or down.
    void ReleaseSnap();
    void PressSnap();
    // True only when the toggle is down (up and indeterminate both answer false).
    bool IsSnapOn() const;
    bool IsInterpolateZOn() const;

    // The button of a tool or toggle command (one of the thirteen kept), null for another id.
    uiframe::TButtonGadget* ToolButton(int commandId) const;

private:
    // Owned by the gadget list; null until the constructor has made the gadgets.
    uiframe::TButtonGadget* barrierTool = nullptr;
    uiframe::TButtonGadget* buildingTool = nullptr;
    uiframe::TButtonGadget* receiverTool = nullptr;
    uiframe::TButtonGadget* roadwayTool = nullptr;
    uiframe::TButtonGadget* treeZoneTool = nullptr;
    uiframe::TButtonGadget* terrainLineTool = nullptr;
    uiframe::TButtonGadget* groundZoneTool = nullptr;
    uiframe::TButtonGadget* contourZoneTool = nullptr;
    uiframe::TButtonGadget* snapToggle = nullptr;
    uiframe::TButtonGadget* interpolateZToggle = nullptr;
    uiframe::TButtonGadget* crossSectionTool = nullptr;
    uiframe::TButtonGadget* analysisLocationTool = nullptr;
    uiframe::TButtonGadget* parallelRoadwayTool = nullptr;
};

// The main window's tool bar while the main window exists; null before and after. Set by the
// application's start-up when it makes the bar.
extern FGVSControlBar* theControlBar;
