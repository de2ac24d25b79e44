#pragma once
// Chains and paths of imported DXF segments in an input view: whether two segment ends touch
// (PointsCoincide), the check and ordering of a selection of DXF segments into one continuous chain
// for the conversion commands 219-225 (ConvertDXFSegments), and the search for a path of touching
// visible segments between two selected ones (FindDXFPath, command 218). Segments are never turned
// round, only ordered. InstallDXFChainFunctions puts these into ui's import table.
class FInputObjectView;
class FPointOnDemand;
class FScreenEntityList;

// Messages and captions.
inline constexpr int kMsgSelectDXFSegments = 25022;     // "You must first select 1 or more DXF segments."
inline constexpr int kMsgOnlyDXFSegments = 25023;       // "Only DXF segments should be selected."
inline constexpr int kMsgCannotJoinDXF = 25024;         // "Could not join selected DXF segments."
inline constexpr int kMsgNoDXFInView = 25025;           // "No DXF segments in current view."
inline constexpr int kMsgSelectTwoDXF = 25026;          // "You must select exactly 2 DXF segments."
inline constexpr int kMsgNoDXFPath = 25027;             // "Failed to find a connecting path."
inline constexpr const char* kDXFConversionCaption = "DXF conversion Error";
inline constexpr const char* kDXFFindPathCaption = "DXF Find Path Error";
inline constexpr const char* kDXFFindPathTitle = "Find Path";
// The source module the database reports of these operations name.
inline constexpr const char* kDXFChainSource = "dxfimp/dxfchain";

// True when a and b name the same stored point, or when both load and x, y and z each differ by at
// most |b| x 1e-7 + 1e-7. A point that cannot be loaded is reported (ReportDbError) and counts as
// not coincident.
bool PointsCoincide(FPointOnDemand* a, FPointOnDemand* b);
// The same reference test, then the tolerance test on the given coordinates (three doubles each),
// loading nothing.
bool PointsCoincideCached(FPointOnDemand* a, FPointOnDemand* b, const double* aAt, const double* bAt);

// True when selection is one DXF segment or has been put into chain order (head to tail); false
// after a message (25022 nothing or not one DXF segment selected, 25023 another kind among them,
// 25024 the segments do not form one chain), the selection then unchanged.
bool ConvertDXFSegments(FInputObjectView* view, FScreenEntityList* selection);

// Command 218: with exactly two DXF segments selected, searches the DXF segments visible in the
// view (depth first, under the progress dialog "Find Path") for a chain of touching segments from
// the last selected to the first; found, the selection becomes that chain (from the first selected
// back to the last) and its marks are drawn; not found, the dialog shows 25027 and waits for OK.
// Wrong selections: 25026, 25025; two segments already joined end to start: nothing at all.
void FindDXFPath(FInputObjectView* view);

// Fills ui's import table entries of the chain check, the path search and the coincidence test.
void InstallDXFChainFunctions();
