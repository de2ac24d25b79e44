// The status bar: the pictures of the object kinds shown, the coordinates and the information text.
#include <ui/statbar.h>

#include <ui/ctrlbar.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <cstdio>

using uiframe::TBitmapGadget;
using uiframe::TGadget;
using uiframe::TSeparatorGadget;
using uiframe::TTextGadget;

FGVSStatusBar* theStatusBar = nullptr;

namespace {

constexpr int kSeparatorSize = 6;
constexpr char kLabelText[] = "Objects Shown:";
// The average character width undercounts the capitals and the colon: three characters of room.
constexpr int kLabelChars = sizeof kLabelText - 1 + 3;
// The coordinates are formatted into a buffer of 20 characters.
constexpr int kCoordinateBuffer = 20;

// The picture (glyph) id of each picture kind, in the order of PictureKind.
constexpr int kPictureIds[FGVSStatusBar::kPictureCount] = {
    kCmBarrierTool,      kCmBuildingTool,         kCmReceiverTool,
    kCmRoadwayTool,      kCmTreeZoneTool,         kCmTerrainLineTool,
    kCmGroundZoneTool,   kCmContourZoneTool,      kCmAnalysisLocationTool,
    kCmParallelRoadwayTool, kCmCrossSectionTool,
};

// The number is padded to at least five places with one decimal, so 12.34 with the label X gives
// "X:  12.3". A longer text is cut to 19 characters and the closing zero.
std::string FormatCoordinate(const char* label, float value) {
    char text[kCoordinateBuffer];
    std::snprintf(text, sizeof text, "%s: %5.1f", label, static_cast<double>(value));
    return text;
}

}  // namespace

FGVSStatusBar::FGVSStatusBar(uiframe::TWindow* parent) : TStatusBar(parent, TGadget::Recessed) {}

FGVSStatusBar::~FGVSStatusBar() {
    // The pictures belong to this object, not to the bar's gadget list, so they leave the list
    // before the array that owns them is destroyed.
    RemovePictures();
    // Cleared only if it still points here, so that closing an old bar does not lose a newer one.
    if (theStatusBar == this) theStatusBar = nullptr;
}

void FGVSStatusBar::SetupWindow() {
    // The framework's set-up makes the widget of the hint gadget; the rest is ours.
    TStatusBar::SetupWindow();
    // The label doubles as the sign that the gadgets exist; a second set-up must not insert them
    // again.
    if (objectsShownLabel != nullptr) return;
    // One known picture serves as the test: if it cannot be loaded, the bar pictures are not
    // registered with this module yet. This has to happen before the bitmap gadgets below are made
    // from their ids.
    if (uiframe::TModule* module = GetModule();
        module != nullptr && module->LoadBitmap(kCmFileNew).isNull())
        RegisterBarPictures(*module);

    Insert(*new TSeparatorGadget(kSeparatorSize));
    // Wide enough for its whole text in the bar's font.
    objectsShownLabel = new TTextGadget(0, TGadget::None, TTextGadget::Left, kLabelChars, kLabelText);
    Insert(*objectsShownLabel);
    Insert(*new TSeparatorGadget(kSeparatorSize));
    // The pictures are made here but not inserted; ShowFilter puts in those that are needed. The
    // ids are taken by position, so kPictureIds must keep the order of PictureKind.
    for (int kind = 0; kind < kPictureCount; ++kind)
        pictures[kind] = std::make_unique<TBitmapGadget>(kPictureIds[kind], 0, TGadget::None, 1, 0);
    // Eleven characters hold a text such as "X: 12345.6", which takes ten.
    firstCoordinate = new TTextGadget(0, TGadget::Recessed, TTextGadget::Left, 11, "X: ");
    Insert(*firstCoordinate);
    secondCoordinate = new TTextGadget(0, TGadget::Recessed, TTextGadget::Left, 11, "Y: ");
    Insert(*secondCoordinate);
    unitText = new TTextGadget(0, TGadget::None, TTextGadget::Left, 2, "");
    Insert(*unitText);
    Insert(*new TSeparatorGadget(kSeparatorSize));
    infoText = new TTextGadget(0, TGadget::Recessed, TTextGadget::Left, 40, "");
    Insert(*infoText);
}

// Gives null for a kind out of range, and also for a valid kind before SetupWindow has made the
// pictures.
TBitmapGadget* FGVSStatusBar::Picture(PictureKind kind) const {
    return kind >= 0 && kind < kPictureCount ? pictures[kind].get() : nullptr;
}

void FGVSStatusBar::RemovePictures() {
    // Takes pictures off the bar without destroying them, so the next ShowFilter can insert the
    // same objects again.
    for (auto& picture : pictures)
        if (picture) Remove(*picture);
}

// Rebuilds the row of pictures from the filter: all are taken off first, so none can be inserted
// twice. Before SetupWindow there is no label to insert after, and the call does nothing.
void FGVSStatusBar::ShowFilter(const FViewFilter& filter) {
    if (objectsShownLabel == nullptr) return;
    RemovePictures();
    // In a parallel design the barrier, receiver and roadway switches show the cross section,
    // analysis location and parallel roadway pictures instead; the other five kinds keep theirs.
    const bool parallel = filter.IsParallelDesign();
    // Each goes directly after the label, so the last inserted reads first.
    const std::pair<bool, PictureKind> order[] = {
        {filter.ShowContourZones(), kContourZonePicture},
        {filter.ShowTreeZones(), kTreeZonePicture},
        {filter.ShowGroundZones(), kGroundZonePicture},
        {filter.ShowTerrainLines(), kTerrainLinePicture},
        {filter.ShowBuildings(), kBuildingPicture},
        {filter.ShowBarriers(), parallel ? kCrossSectionPicture : kBarrierPicture},
        {filter.ShowReceivers(), parallel ? kAnalysisLocationPicture : kReceiverPicture},
        {filter.ShowRoadways(), parallel ? kParallelRoadwayPicture : kRoadwayPicture},
    };
    // With only barriers and roadways shown, the barrier goes in after the label, then the roadway
    // goes in between the two, so the bar reads label, roadway, barrier.
    for (const auto& [shown, kind] : order)
        if (shown) Insert(*pictures[kind], After, objectsShownLabel);
}

// The label itself stays on the bar.
void FGVSStatusBar::HideObjectsShown() {
    RemovePictures();
}

// Each value is converted to the unit system before it is formatted. One unit text serves both
// numbers and is taken from the first.
void FGVSStatusBar::ShowCoordinates(const FPoint& point, bool planView, int unitSystem) {
    const FCoordinate x(point.GetX());
    const FCoordinate y(point.GetY());
    SetFirstCoordinate(x.GetValue(unitSystem), planView);
    SetSecondCoordinate(y.GetValue(unitSystem), planView);
    if (unitText != nullptr) unitText->SetText(x.UnitText(unitSystem));
}

// The label is X in a plan view and H in a section. The gadgets are null until SetupWindow has
// run, so here and in the methods below an earlier call is dropped.
void FGVSStatusBar::SetFirstCoordinate(float value, bool planView) {
    if (firstCoordinate != nullptr) firstCoordinate->SetText(FormatCoordinate(planView ? "X" : "H", value));
}

void FGVSStatusBar::SetSecondCoordinate(float value, bool planView) {
    if (secondCoordinate != nullptr) secondCoordinate->SetText(FormatCoordinate(planView ? "Y" : "Z", value));
}

// The labels stay, with the letters of the view in question, while the numbers and the unit go.
void FGVSStatusBar::ClearCoordinates(bool planView) {
    if (firstCoordinate != nullptr) firstCoordinate->SetText(planView ? "X: " : "H: ");
    if (secondCoordinate != nullptr) secondCoordinate->SetText(planView ? "Y: " : "Z: ");
    if (unitText != nullptr) unitText->SetText("");
}

void FGVSStatusBar::SetInfoText(const std::string& text) {
    if (infoText != nullptr) infoText->SetText(text);
}
