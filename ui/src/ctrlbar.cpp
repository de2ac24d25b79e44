// The tool bar: its 30 gadgets and the operations of the input views on its tools and toggles.
#include <ui/ctrlbar.h>

using uiframe::TButtonGadget;
using uiframe::TSeparatorGadget;

// Builds the tool bar from one table, kGadgets, and lets the views read and set its tools and
// toggles. The constructor makes a gadget for each row and keeps pointers to the 11 exclusive
// tools and the two toggles; the methods for tools and toggles work on these pointers alone.
// theControlBar is the program-wide pointer to a bar, and it is cleared when the bar it points to
// is destroyed.
FGVSControlBar* theControlBar = nullptr;

namespace {

constexpr int kSeparatorSize = 6;
constexpr int kBarFontPoints = 10;

// One gadget of the bar, left to right; a command id of 0 is a separator.
struct GadgetRow {
    int commandId;
    int glyphId;
    TButtonGadget::TType type;
    bool enabled;
};

constexpr TButtonGadget::TType kCommand = TButtonGadget::Command;
constexpr TButtonGadget::TType kExclusive = TButtonGadget::Exclusive;
constexpr TButtonGadget::TType kToggle = TButtonGadget::NonExclusive;
// Id 0 makes the constructor insert a separator and skip the rest of the row, so the other three
// values have no effect.
constexpr GadgetRow kSeparator = {0, 0, kCommand, false};

// The order of the rows is the order on the bar. Command and glyph id are equal except in the last
// row, which shows kHelpContentsGlyph. The two zoom commands and the two toggles are created
// enabled, the other buttons disabled.
constexpr GadgetRow kGadgets[] = {
    {kCmFileNew, kCmFileNew, kCommand, false},
    {kCmFileOpen, kCmFileOpen, kCommand, false},
    {kCmFileSave, kCmFileSave, kCommand, false},
    kSeparator,
    {kCmEditCut, kCmEditCut, kCommand, false},
    {kCmEditCopy, kCmEditCopy, kCommand, false},
    {kCmEditPaste, kCmEditPaste, kCommand, false},
    kSeparator,
    {kCmEditUndo, kCmEditUndo, kCommand, false},
    kSeparator,
    {kCmRoadwayTool, kCmRoadwayTool, kExclusive, false},
    {kCmReceiverTool, kCmReceiverTool, kExclusive, false},
    {kCmBarrierTool, kCmBarrierTool, kExclusive, false},
    {kCmBuildingTool, kCmBuildingTool, kExclusive, false},
    {kCmTerrainLineTool, kCmTerrainLineTool, kExclusive, false},
    {kCmGroundZoneTool, kCmGroundZoneTool, kExclusive, false},
    {kCmTreeZoneTool, kCmTreeZoneTool, kExclusive, false},
    {kCmContourZoneTool, kCmContourZoneTool, kExclusive, false},
    kSeparator,
    {kCmParallelRoadwayTool, kCmParallelRoadwayTool, kExclusive, false},
    {kCmAnalysisLocationTool, kCmAnalysisLocationTool, kExclusive, false},
    {kCmCrossSectionTool, kCmCrossSectionTool, kExclusive, false},
    kSeparator,
    {kCmZoomIn, kCmZoomIn, kCommand, true},
    {kCmZoomOut, kCmZoomOut, kCommand, true},
    {kCmSnap, kCmSnap, kToggle, true},
    kSeparator,
    {kCmInterpolateZ, kCmInterpolateZ, kToggle, true},
    kSeparator,
    {kCmHelpTopic, kHelpContentsGlyph, kCommand, false},
};
static_assert(sizeof kGadgets / sizeof kGadgets[0] == 30);

// A null button counts as not down, so callers need no test of their own.
bool IsDown(const TButtonGadget* button) {
    return button != nullptr && button->GetButtonState() == TButtonGadget::Down;
}

void SetUp(TButtonGadget* button) {
    if (button != nullptr) button->SetButtonState(TButtonGadget::Up);
}

}  // namespace

FGVSControlBar::FGVSControlBar(uiframe::TWindow* parent)
    : TControlBar(parent, Horizontal) {
    SetFont({kBarFontPoints, false, false});
    // One picture stands for the whole set: if the module has none for kCmFileNew, the bar's
    // pictures are registered. This comes before the loop because the buttons name their pictures
    // by id.
    if (uiframe::TModule* module = GetModule();
        module != nullptr && module->LoadBitmap(kCmFileNew).isNull())
        RegisterBarPictures(*module);
    for (const GadgetRow& row : kGadgets) {
        if (row.commandId == 0) {
            Insert(*new TSeparatorGadget(kSeparatorSize));
            continue;
        }
        auto* button = new TButtonGadget(row.glyphId, row.commandId, row.type, row.enabled,
                                         TButtonGadget::Up);
        Insert(*button);
        // Only the gadgets that the methods below address are remembered. A new input tool needs a
        // row in kGadgets, a case here and in ToolButton, and a place in the list of
        // ReleaseInputTools.
        switch (row.commandId) {
        case kCmBarrierTool: barrierTool = button; break;
        case kCmBuildingTool: buildingTool = button; break;
        case kCmReceiverTool: receiverTool = button; break;
        case kCmRoadwayTool: roadwayTool = button; break;
        case kCmTreeZoneTool: treeZoneTool = button; break;
        case kCmTerrainLineTool: terrainLineTool = button; break;
        case kCmGroundZoneTool: groundZoneTool = button; break;
        case kCmContourZoneTool: contourZoneTool = button; break;
        case kCmSnap: snapToggle = button; break;
        case kCmInterpolateZ: interpolateZToggle = button; break;
        case kCmCrossSectionTool: crossSectionTool = button; break;
        case kCmAnalysisLocationTool: analysisLocationTool = button; break;
        case kCmParallelRoadwayTool: parallelRoadwayTool = button; break;
        default: break;
        }
    }
    // Hints show when the pointer enters a button: the gadget window's only hint mode.
}

FGVSControlBar::~FGVSControlBar() {
    // A bar that is no longer the current one leaves the pointer alone, so destroying an old bar
    // does not lose its successor.
    if (theControlBar == this) theControlBar = nullptr;
}

// Raises all 11 exclusive tools but leaves the snap and interpolation toggles as they are; those
// have release methods of their own.
void FGVSControlBar::ReleaseInputTools() {
    for (TButtonGadget* tool :
         {barrierTool, buildingTool, receiverTool, terrainLineTool, groundZoneTool, treeZoneTool,
          roadwayTool, contourZoneTool, analysisLocationTool, parallelRoadwayTool, crossSectionTool})
        SetUp(tool);
}

void FGVSControlBar::ReleaseInterpolateZ() {
    SetUp(interpolateZToggle);
}

void FGVSControlBar::ReleaseSnap() {
    SetUp(snapToggle);
}

void FGVSControlBar::PressSnap() {
    if (snapToggle != nullptr) snapToggle->SetButtonState(TButtonGadget::Down);
}

bool FGVSControlBar::IsSnapOn() const {
    return IsDown(snapToggle);
}

bool FGVSControlBar::IsInterpolateZOn() const {
    return IsDown(interpolateZToggle);
}

// Gives null for an id without a remembered button, even if the button is on the bar, such as
// kCmZoomIn.
TButtonGadget* FGVSControlBar::ToolButton(int commandId) const {
    switch (commandId) {
    case kCmBarrierTool: return barrierTool;
    case kCmBuildingTool: return buildingTool;
    case kCmReceiverTool: return receiverTool;
    case kCmRoadwayTool: return roadwayTool;
    case kCmTreeZoneTool: return treeZoneTool;
    case kCmTerrainLineTool: return terrainLineTool;
    case kCmGroundZoneTool: return groundZoneTool;
    case kCmContourZoneTool: return contourZoneTool;
    case kCmSnap: return snapToggle;
    case kCmInterpolateZ: return interpolateZToggle;
    case kCmCrossSectionTool: return crossSectionTool;
    case kCmAnalysisLocationTool: return analysisLocationTool;
    case kCmParallelRoadwayTool: return parallelRoadwayTool;
    default: return nullptr;
    }
}
