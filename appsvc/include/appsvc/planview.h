#pragma once
// What the contour commands use of a plan view: its contour state (FContourTracker), its view filter
// (FViewFilter), its selection's last entity, its drawing data and the document's, the status bar's
// filter indicator, the rebuild of the layer table and the repaint; the launch dialogs of a contour
// calculation (resources 26910 and 26911); and the file dialogs of Save and Load Contour Set.
//
// The program's plan view (ui's FPlanView) implements FContourPlanView; tests use FTestPlanView,
// which records what the commands asked of it. The dialogs go through installable user interfaces (FContourLaunchUi,
// FFileDialogUi) like the message box: headless, a launch dialog answers Cancel and a file dialog
// chooses nothing; tests install the scripted ones.
#include <appsvc/messagebox.h>

#include <odcore/odondemand.h>

#include <tg/tg_database.h>
#include <tg/tg_types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class OdObject;
class FRunDocument;

// Contour kinds.
inline constexpr int kContourNone = -1;
inline constexpr int kContourSoundLevel = 0;
inline constexpr int kContourNoiseReduction = 1;
inline constexpr int kContourLevelDifference = 2;

// Screen-entity kind of a contour zone.
inline constexpr int kContourZoneEntityKind = 7;

// The dialog templates of the launch dialogs.
inline constexpr int kContourLaunchDialogResource = 26910;
inline constexpr int kMultiContourLaunchDialogResource = 26911;

// What the commands of a view use of a selected screen entity: its kind and the lazy reference of
// its model object. The screen entities of the drawing layer implement it (their entity type is the
// kind).
class FViewEntity {
public:
    virtual ~FViewEntity() = default;
    virtual int GetObjectType() const = 0;
    // The lazy reference to the model object, through which a command loads it (Get) and gives it
    // back (Unget) itself, seeing the database's status; null when the entity has none.
    virtual OdOnDemand* GetReference() { return nullptr; }
};

// Test double: an entity of a kind with a reference to a stored object (none for null).
class FTestViewEntity : public FViewEntity {
public:
    explicit FTestViewEntity(int kind, OdObject* object = nullptr) : kind(kind), reference(object, 0) {}
    int GetObjectType() const override { return kind; }
    OdOnDemand* GetReference() override { return &reference; }

private:
    int kind;
    OdOnDemand reference;
};

// What one graphic view shows: 31 one-byte flags (0 off, 1 on), all off in a new filter.
//   0 barriers        1 roadways        2 receivers       3 terrain lines   4 ground zones
//   5 tree zones      6 building rows   7 contour zones   8 DXF objects     9 attitude indicator
//  10 contour lines imported from the contouring program  11 DXF background
//  12..20 the names of the kinds 0..8 in the same order   21..29 their point numbers
//  30 parallel-barrier mode: the barrier, receiver and roadway flags then stand for
//     cross-sections, analysis locations and parallel roadways.
// A plain value: no virtual operations, no pointers. A copy is whole; an assignment copies flags
// 0 to 29 and leaves the destination's parallel-barrier mode as it was, since the mode belongs to
// the view that owns the filter, not to the choices copied into it.
class FViewFilter {
public:
    static constexpr int kFlagCount = 31;
    enum FlagIndex : int {
        kBarriers = 0,
        kRoadways = 1,
        kReceivers = 2,
        kTerrainLines = 3,
        kGroundZones = 4,
        kTreeZones = 5,
        kBuildings = 6,
        kContourZones = 7,
        kDXFObjects = 8,
        kAttitude = 9,
        kContourDXF = 10,
        kDXFBackground = 11,
        kFirstText = 12,     // name flag of kind k (0..8) is kFirstText + k
        kFirstNumbers = 21,  // point-number flag of kind k (0..8) is kFirstNumbers + k
        kParallelDesign = 30,
    };
    // The eight object kinds (flags 0..7) that the group setters cover; DXF objects (8) are not
    // among them.
    static constexpr int kObjectKinds = 8;

    FViewFilter() = default;
    FViewFilter(const FViewFilter&) = default;
    // Copies flags 0 to 29; flag 30 stays the destination's.
    FViewFilter& operator=(const FViewFilter& other) {
        for (int i = 0; i < kParallelDesign; ++i) flags[i] = other.flags[i];
        return *this;
    }

    // Flag index (0..30); an index outside reads false and is not written.
    bool Flag(int index) const {
        return index >= 0 && index < kFlagCount && flags[index] != 0;
    }
    void SetFlag(int index, bool on) {
        if (index >= 0 && index < kFlagCount) flags[index] = on ? 1 : 0;
    }

    // Group setters: the drawings (0..7), the names (12..19) and the point numbers (21..28) of
    // the eight object kinds.
    void SetAllObjects(bool on) { SetRange(0, kObjectKinds, on); }
    void SetAllText(bool on) { SetRange(kFirstText, kObjectKinds, on); }
    void SetAllNumbers(bool on) { SetRange(kFirstNumbers, kObjectKinds, on); }

    // Whether objects of a screen-entity kind are drawn: -1 (skew-section line) and 4 follow the
    // terrain lines; 0 and 10 the receivers; 1 and 11 the roadways; 2, 12 and 13 the barriers;
    // 3 building rows; 5 ground zones; 6 tree zones; 7 contour zones; 8 DXF objects; any other
    // kind (9, below -1, above 13) false.
    bool ShowsType(int kind) const {
        switch (kind) {
        case -1: return ShowTerrainLines();
        case 0:
        case 10: return ShowReceivers();
        case 1:
        case 11: return ShowRoadways();
        case 2:
        case 12:
        case 13: return ShowBarriers();
        case 3: return ShowBuildings();
        case 4: return ShowTerrainLines();
        case 5: return ShowGroundZones();
        case 6: return ShowTreeZones();
        case 7: return ShowContourZones();
        case 8: return ShowDXFObjects();
        default: return false;
        }
    }

    bool ShowBarriers() const { return Flag(kBarriers); }
    bool ShowRoadways() const { return Flag(kRoadways); }
    bool ShowReceivers() const { return Flag(kReceivers); }
    bool ShowTerrainLines() const { return Flag(kTerrainLines); }
    bool ShowGroundZones() const { return Flag(kGroundZones); }
    bool ShowTreeZones() const { return Flag(kTreeZones); }
    bool ShowBuildings() const { return Flag(kBuildings); }
    bool ShowContourZones() const { return Flag(kContourZones); }
    bool ShowDXFObjects() const { return Flag(kDXFObjects); }
    bool ShowAttitude() const { return Flag(kAttitude); }
    bool ShowContourDXF() const { return Flag(kContourDXF); }
    bool ShowDXFBackground() const { return Flag(kDXFBackground); }
    bool ShowBarrierText() const { return Flag(kFirstText + kBarriers); }
    bool ShowRoadwayText() const { return Flag(kFirstText + kRoadways); }
    bool ShowReceiverText() const { return Flag(kFirstText + kReceivers); }
    bool ShowTerrainLineText() const { return Flag(kFirstText + kTerrainLines); }
    bool ShowGroundZoneText() const { return Flag(kFirstText + kGroundZones); }
    bool ShowTreeZoneText() const { return Flag(kFirstText + kTreeZones); }
    bool ShowBuildingText() const { return Flag(kFirstText + kBuildings); }
    bool ShowContourZoneText() const { return Flag(kFirstText + kContourZones); }
    bool ShowDXFText() const { return Flag(kFirstText + kDXFObjects); }
    bool ShowBarrierNumbers() const { return Flag(kFirstNumbers + kBarriers); }
    bool ShowRoadwayNumbers() const { return Flag(kFirstNumbers + kRoadways); }
    bool ShowReceiverNumbers() const { return Flag(kFirstNumbers + kReceivers); }
    bool ShowTerrainLineNumbers() const { return Flag(kFirstNumbers + kTerrainLines); }
    bool ShowGroundZoneNumbers() const { return Flag(kFirstNumbers + kGroundZones); }
    bool ShowTreeZoneNumbers() const { return Flag(kFirstNumbers + kTreeZones); }
    bool ShowBuildingNumbers() const { return Flag(kFirstNumbers + kBuildings); }
    bool ShowContourZoneNumbers() const { return Flag(kFirstNumbers + kContourZones); }
    bool ShowDXFNumbers() const { return Flag(kFirstNumbers + kDXFObjects); }
    bool IsParallelDesign() const { return Flag(kParallelDesign); }

    void SetShowBarriers(bool show) { SetFlag(kBarriers, show); }
    void SetShowRoadways(bool show) { SetFlag(kRoadways, show); }
    void SetShowReceivers(bool show) { SetFlag(kReceivers, show); }
    void SetShowBuildings(bool show) { SetFlag(kBuildings, show); }
    void SetShowDXFObjects(bool show) { SetFlag(kDXFObjects, show); }
    void SetShowAttitude(bool show) { SetFlag(kAttitude, show); }
    void SetShowContourDXF(bool show) { SetFlag(kContourDXF, show); }
    void SetShowDXFBackground(bool show) { SetFlag(kDXFBackground, show); }
    void SetShowReceiverText(bool show) { SetFlag(kFirstText + kReceivers, show); }
    void SetShowReceiverNumbers(bool show) { SetFlag(kFirstNumbers + kReceivers, show); }
    void SetParallelDesign(bool on) { SetFlag(kParallelDesign, on); }

private:
    void SetRange(int first, int count, bool on) {
        for (int i = first; i < first + count; ++i) flags[i] = on ? 1 : 0;
    }

    unsigned char flags[kFlagCount] = {};
};
static_assert(sizeof(FViewFilter) == FViewFilter::kFlagCount, "one byte a flag, nothing else");

class FContourPlanView;
class FContourZone;

// The file dialogs' filters and default extension of grid files and of contour sets of any kind.
inline constexpr const char* kGridFileFilter = "Noise Map Grid (*.grd)|*.grd|";
inline constexpr const char* kGridFileExtension = "grd";
inline constexpr const char* kAnyContourSetFilter =
    "Sound Level (*.slc)|*.slc|Noise Reduction (*.nrc)|*.nrc|Level Difference (*.ldc)|*.ldc|";
// Texts of the grid commands without a string id.
inline constexpr const char* kUnsavedGridAttached = "An unsaved grid file is attached.Attach anyway?";
inline constexpr const char* kGridNotSaved = "Could not save the file";

// A plan view's contour state: contours present (unsaved), their kind, the attached grid file and
// whether it is the unsaved result of a calculation, and the outline of the contour zone; and the
// six file commands of the plan view's Contours menu, which work through the owner view (its
// window owns the dialogs and messages, its run document gives the run directory).
//
// The commands are defined by calcsnd (src/contourdxf.cpp), beside the grid reader, the
// contour-set writer and the contour importer they use: a program that calls them links calcsnd.
// Without an owner view they do nothing.
class FContourTracker {
public:
    explicit FContourTracker(FWindow* owner = nullptr) : owner(owner) {}
    // The tracker of a plan view: dialogs and messages go over view's window.
    explicit FContourTracker(FContourPlanView& view) : owner(nullptr), view(&view) {}

    FWindow* Owner() const { return owner; }
    // The owner view; null for a tracker made without one.
    FContourPlanView* View() const { return view; }
    int ContourKind() const { return kind; }
    bool HasContours() const { return contoursPresent; }
    bool IsGridAttached() const { return gridFlag; }
    bool NoGridFile() const { return gridPath.empty(); }
    void ClearContours() { contoursPresent = false; }
    const std::string& GridFilePath() const { return gridPath; }
    // The grid file's name, upper case.
    const std::string& GridFileName() const { return gridName; }
    // Contours present, of kind.
    void SetContours(int contourKind) {
        contoursPresent = true;
        kind = contourKind;
    }
    void SetKind(int contourKind) { kind = contourKind; }
    int GetKind() const { return kind; }
    // Grid flag cleared, path and name emptied.
    void DetachGrid();
    // Grid flag set, path stored, the name taken after the last '/', '\' or ':' and upper-cased.
    void AttachGrid(const std::string& path);
    // Marks the attached grid as saved (the Load Grid File command).
    void ClearGridFlag() { gridFlag = false; }
    // The zone's outline (plan points, closed implicitly); replaces the ones before. Fewer than
    // three points leave no outline.
    void SetZonePolygons(std::vector<TG_PNT_2D> outline);
    // The outline from count vertices of xs and ys; fewer than three vertices (or null arrays)
    // leave no outline.
    void SetZonePolygons(int16_t count, const float* xs, const float* ys);
    // The outline of a contour zone's points; a null zone leaves no outline.
    void SetZonePolygons(FContourZone* zone);
    const std::vector<std::vector<TG_PNT_2D>>& ZonePolygons() const { return zonePolygons; }

    // ---- The Contours menu's file commands (defined by calcsnd) ----
    // Delete Contour Set (233): an open dialog "Delete Contour Set" over the three contour-set
    // kinds; the chosen file is deleted (a failure is not reported). The state stays.
    void DeleteContourSet();
    // Delete Grid File (111): the same for "*.grd". Deleting the attached grid detaches it, so the
    // tracker never names a file that is gone.
    void DeleteGridFile();
    // Load Contour Set (232) and Save Contour Set (266): calcsnd's LoadContourSet and
    // SaveContourSet on the owner view (contourdxf.h).
    void LoadContourSet();
    void SaveContourSet();
    // Load Grid File (110): question kUnsavedGridAttached while the unsaved grid is attached (No
    // ends it); an open dialog "Load Grid File" in the run directory; the kind and the zone outline
    // read from the file (a file without them: kind -1, no outline); the file attached as saved.
    void LoadGridFile();
    // Save Grid File (115): without a grid or a kind 26070 "No contour to save" (caption "Contour
    // Error"); a save dialog "Save Grid File" in the run directory (another extension: 26071
    // under "Grid Save Error" and the dialog again); the attached grid moved to the chosen name
    // without replacing a file there (else kGridNotSaved, caption "Contour Error", nothing
    // changes); then attached as saved under the new name.
    void SaveGridFile();

private:
    FWindow* owner;
    FContourPlanView* view = nullptr;
    bool contoursPresent = false;
    int kind = kContourNone;
    bool gridFlag = false;
    std::string gridPath;
    std::string gridName;
    std::vector<std::vector<TG_PNT_2D>> zonePolygons;
};

// A plan view as the contour commands see it (the plan view of the user interface is FPlanView).
class FContourPlanView {
public:
    virtual ~FContourPlanView() = default;
    virtual FWindow* Window() = 0;
    // The view's contour state; may be null.
    virtual FContourTracker* Tracker() = 0;
    // The last entity selected (the tail of the selection); null when nothing is selected.
    virtual FViewEntity* LastSelected() = 0;
    virtual FViewFilter& Filter() = 0;
    // The view's own drawing data and the run document's.
    virtual TG_DATA_AREA* ViewDrawing() = 0;
    virtual TG_DATA_AREA* DocumentDrawing() = 0;
    // The view's run document; null when the document is not a run.
    virtual FRunDocument* GetRunDocument() = 0;
    // The status bar's indicator of the kinds shown follows the filter.
    virtual void ShowFilter() = 0;
    // Builds the layer table of the view's drawing again from the filter.
    virtual void BuildLayerTable() = 0;
    // Repaints the whole view.
    virtual void Invalidate() = 0;
};

// Test double: a plan view with its own tracker, filter, drawings and a chosen selection; counts the
// status bar updates, layer-table builds and repaints.
class FTestPlanView : public FContourPlanView {
public:
    explicit FTestPlanView(FRunDocument* document = nullptr);
    ~FTestPlanView() override;

    FWindow* Window() override { return nullptr; }
    FContourTracker* Tracker() override { return hasTracker ? &tracker : nullptr; }
    FViewEntity* LastSelected() override { return selected; }
    FViewFilter& Filter() override { return filter; }
    TG_DATA_AREA* ViewDrawing() override { return viewDrawing; }
    TG_DATA_AREA* DocumentDrawing() override { return documentDrawing; }
    FRunDocument* GetRunDocument() override { return document; }
    void ShowFilter() override { ++filterShown; }
    void BuildLayerTable() override { ++layerTablesBuilt; }
    void Invalidate() override { ++invalidated; }

    void Select(FViewEntity* entity) { selected = entity; }
    void RemoveTracker() { hasTracker = false; }

    // Bound to this view, so its file commands work through it.
    FContourTracker tracker{*this};
    int filterShown = 0;
    int layerTablesBuilt = 0;
    int invalidated = 0;

private:
    FRunDocument* document;
    FViewFilter filter;
    FViewEntity* selected = nullptr;
    TG_DATA_AREA* viewDrawing;
    TG_DATA_AREA* documentDrawing;
    bool hasTracker = true;
};

// ---- Launch dialogs ---------------------------------------------------------------------------

// The launch dialog of a contour calculation: the kind, the zone, and one place (26910) or two
// (26911) for the barrier designs chosen by name. On OK each place holds its design, remembered
// (OdObject::Remember) for the caller, who forgets it; any other end code means cancel.
class FContourLaunchDialog {
public:
    FContourLaunchDialog(FWindow* parent, int kind, OdObject* zone, OdObject** design, FRunDocument* document);
    virtual ~FContourLaunchDialog() = default;
    // Runs the dialog through the installed launch user interface; the end code (1 OK).
    int Execute();

    FWindow* Parent() const { return parent; }
    int Kind() const { return kind; }
    OdObject* Zone() const { return zone; }
    FRunDocument* Document() const { return document; }
    int ResourceId() const { return resourceId; }
    // The number of design places (1 or 2).
    int Places() const { return static_cast<int>(places.size()); }
    // Puts design into place index (remembered by the caller of this function).
    void SetDesign(int index, OdObject* design);

protected:
    FContourLaunchDialog(FWindow* parent, int kind, OdObject* zone, OdObject** first, OdObject** second,
                         FRunDocument* document, int resourceId);

private:
    FWindow* parent;
    int kind;
    OdObject* zone;
    FRunDocument* document;
    int resourceId;
    std::vector<OdObject**> places;
};

// The two-design launch dialog (the level difference of two designs).
class FMultiContourLaunchDialog : public FContourLaunchDialog {
public:
    FMultiContourLaunchDialog(FWindow* parent, int kind, OdObject* zone, OdObject** first,
                              OdObject** second, FRunDocument* document);
};

// Runs a launch dialog modally; the end code.
class FContourLaunchUi {
public:
    virtual ~FContourLaunchUi() = default;
    virtual int Run(FContourLaunchDialog& dialog) = 0;
};
// The installed launch user interface (headless: Cancel); SetContourLaunchUi(null) restores it.
FContourLaunchUi& CurrentContourLaunchUi();
FContourLaunchUi* SetContourLaunchUi(FContourLaunchUi* ui);

// Test double: answers each dialog with the next scripted end code and designs (remembered into
// the places on OK); records the dialogs it saw. Unscripted dialogs answer Cancel.
class FScriptedContourLaunchUi : public FContourLaunchUi {
public:
    struct Seen {
        int resourceId;
        int kind;
        OdObject* zone;
        int places;
    };
    FScriptedContourLaunchUi& Answer(int endCode, std::vector<OdObject*> designs = {});
    int Run(FContourLaunchDialog& dialog) override;
    const std::vector<Seen>& Dialogs() const { return seen; }

private:
    struct Reply {
        int endCode;
        std::vector<OdObject*> designs;
    };
    std::deque<Reply> replies;
    std::vector<Seen> seen;
};

// ---- File dialogs -----------------------------------------------------------------------------

struct FFileDialogRequest {
    std::string title;
    std::string directory;
    std::string defaultExtension;
    std::string filter;
};

class FFileDialogUi {
public:
    virtual ~FFileDialogUi() = default;
    // A save dialog (overwrite prompt, the path must exist); true with the chosen path.
    virtual bool AskSavePath(FWindow* owner, const FFileDialogRequest& request, std::string& path) = 0;
    // An open dialog; true with the chosen path.
    virtual bool AskOpenPath(FWindow* owner, const FFileDialogRequest& request, std::string& path) = 0;
};
// The installed file dialogs (headless: nothing is chosen); SetFileDialogUi(null) restores them.
FFileDialogUi& CurrentFileDialogUi();
FFileDialogUi* SetFileDialogUi(FFileDialogUi* ui);

// Test double: answers with the scripted paths in order (an empty path: the user cancelled) and
// records the requests.
class FScriptedFileDialogUi : public FFileDialogUi {
public:
    FScriptedFileDialogUi& Choose(std::string path);
    bool AskSavePath(FWindow* owner, const FFileDialogRequest& request, std::string& path) override;
    bool AskOpenPath(FWindow* owner, const FFileDialogRequest& request, std::string& path) override;
    const std::vector<FFileDialogRequest>& Requests() const { return requests; }

private:
    bool Next(const FFileDialogRequest& request, std::string& path);
    std::deque<std::string> paths;
    std::vector<FFileDialogRequest> requests;
};
