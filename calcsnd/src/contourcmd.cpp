// The contour commands of the plan view and the guarded grid calculation (contourcmd.h).
#include <calcsnd/contourcmd.h>

#include <calcsnd/calcexception.h>
#include <calcsnd/calchelpers.h>
#include <calcsnd/contourdxf.h>
#include <calcsnd/functionlock.h>
#include <calcsnd/gridfile.h>
#include <calcsnd/guards.h>
#include <calcsnd/iterators.h>
#include <calcsnd/nmplot.h>

#include <appsvc/dberror.h>
#include <appsvc/dxfimport.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/planview.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <nobject/dictclasses.h>

#include <cstdio>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kApplicationError = "Application Error";
constexpr const char* kCantCalculate = "Can't calculate.\nInternal Error";
constexpr const char* kCantRecalculate = "Can't recalculate.\nInternal Error";
// The caption of most of the commands' questions, and the one of the zone checks.
constexpr const char* kContourErrorCaption = "Contour Error";
constexpr const char* kContourZoneCaption = "Contour error";

std::string ProgramText(int id) {
    FResourceString text(&FStringTable::Program(), 256);
    return text.Load(id);
}

void Tell(FWindow* window, const std::string& text, const char* caption) {
    AskUser(window, text, caption, OdMB_OK);
}

// A question with Yes and No, No the default; true for Yes.
bool Confirm(FWindow* window, const std::string& text) {
    return AskUser(window, text, kContourErrorCaption, OdMB_YESNO | OdMB_DEFBUTTON2) == kAnswerYes;
}

// An object held in memory (OdObject::Remember'd) for the command, released on every way out.
template <class T>
class HeldObject {
public:
    explicit HeldObject(T* object = nullptr) : object(object) {}
    ~HeldObject() { Release(); }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;

    T* Get() const { return object; }
    T** Place() { return &object; }
    void Release() {
        if (object != nullptr) object->Forget();
        object = nullptr;
    }

private:
    T* object;
};

// Loads the zone of the selected screen entity through its lazy reference and holds it. A database
// error, or an object that is no contour zone, is reported; the result is then null.
FContourZone* FetchZone(FWindow* window, FViewEntity& entity) {
    OdOnDemand* reference = entity.GetReference();
    OdObject* object = nullptr;
    const int r = reference != nullptr ? reference->Get(object) : OdERR_NO_VALID_REFERENCE;
    if (r != 0) {
        ReportDbError(window, r, kContourCommandSource, kContourZoneLoadLine);
        return nullptr;
    }
    auto* zone = dynamic_cast<FContourZone*>(object);
    if (zone != nullptr) zone->Remember();
    reference->Unget(object);
    if (zone == nullptr)
        ReportDbError(window, OdERR_NOT_DERIVED, kContourCommandSource, kContourZoneLoadLine);
    return zone;
}

// The zone's outline as plan points, in the order of its points. A failed walk is reported; the
// outline then holds the points read so far.
std::vector<TG_PNT_2D> ZoneOutline(FContourZone* zone) {
    std::vector<TG_PNT_2D> outline;
    FPolylineSetSegIter segment(zone);
    for (; segment.More(); segment.Next()) {
        const FPoint* start = segment.StartPoint();
        if (start != nullptr) outline.push_back(TG_PNT_2D{start->GetX(), start->GetY()});
    }
    if (segment.Failed()) ReportDbError(nullptr, segment.Status(), kContourCommandSource, __LINE__);
    return outline;
}

// The contour levels of a kind from the run's preferences: relative for the kinds of a design's
// effect (1 and 2), absolute otherwise. False when the run has no preferences (already reported).
bool ContourLevelsOf(FRunDocument* document, int32_t kind, FRangeStruct& levels) {
    FPreferences* preferences = document->GetRunPreferences();
    if (preferences == nullptr) return false;
    levels = kind == kContourNoiseReduction || kind == kContourLevelDifference
                 ? preferences->theRelativeContourLevels
                 : preferences->theAbsoluteContourLevels;
    preferences->Forget();
    return true;
}

// The contouring program's files and configuration for a run, its status shown when not 0; then
// the old outputs deleted (one that stays ends the command) and the contour layer emptied. False
// when the command ends; removed tells whether the layer held entities.
bool PrepareContouring(FContourPlanView& view, FNMPlotInterface& nmplot, int32_t kind, bool& removed) {
    FWindow* window = view.Window();
    if (nmplot.GetStatus() != 0) {
        ShowNMPlotError(window, nmplot.GetStatus(), "Error");
        return false;
    }
    FRangeStruct levels{};
    if (!ContourLevelsOf(view.GetRunDocument(), kind, levels)) return false;
    if (!nmplot.WriteConfig(levels)) {
        ShowNMPlotError(window, nmplot.GetStatus(), "Error");
        return false;
    }
    // An old drawing left in place would be read as the new contours.
    std::string failed;
    if (!DeleteNMPlotOutputs(window, nmplot, failed)) return false;
    removed = RemoveLayerEntities(view.DocumentDrawing(), kContourLayer);
    return true;
}

// The timer gauge of a command, made, with both buttons disabled and both lines empty, shown.
void OpenGauge(FTimerGaugeDialog& gauge) {
    gauge.Create();
    gauge.EnableOk(false);
    gauge.EnableCancel(false);
    gauge.ClearLine1();
    gauge.ClearLine2();
}

enum class ContourReading {
    NotStarted,  // the program could not be started (its message shown)
    NotDone,     // the wait ended without output (Cancel, or the program exited without it)
    Failed,      // the output could not be read (the import's message shown)
    Read,        // the contours are in the document's drawing
};

// Starts the contouring program, waits for its output and reads the contour lines back onto the
// contour layer, trimmed to the tracker's zone; the tracker then holds contours of kind.
ContourReading LaunchAndReadBack(FContourPlanView& view, FContourTracker& tracker,
                                 const FNMPlotInterface& nmplot, FTimerGaugeDialog& gauge,
                                 int32_t kind, const FContourCommandSeams* seams) {
    FWindow* window = view.Window();
    pid_t child = 0;
    if (!StartNMPlot(window, nmplot, child)) return ContourReading::NotStarted;
    if (!WaitForNMPlot(gauge, nmplot, child, seams != nullptr ? seams->pause : nullptr))
        return ContourReading::NotDone;

    gauge.SetLine1Resource(kMsgReadingContours);
    FRunDocument* document = view.GetRunDocument();
    FDXFContourImport importer(window, nmplot.GetFinalPath(),
                               document != nullptr ? document->GetBase() : nullptr);
    if (ProcessDXF(importer, &gauge, false) != 1) return ContourReading::Failed;
    gauge.SetLine1Resource(kMsgContourReadSuccessful);
    gauge.SetLine2Resource(kMsgTrimmingContours);

    std::vector<std::unique_ptr<PolyWrapLL>> polygons;
    std::vector<const PolyWrapLL*> borrowed;
    for (const std::vector<TG_PNT_2D>& outline : tracker.ZonePolygons()) {
        std::vector<float> x;
        std::vector<float> y;
        for (const TG_PNT_2D& point : outline) {
            x.push_back(static_cast<float>(point.x));
            y.push_back(static_cast<float>(point.y));
        }
        polygons.push_back(
            std::make_unique<PolyWrapLL>(static_cast<int16_t>(x.size()), x.data(), y.data()));
        borrowed.push_back(polygons.back().get());
    }
    const FPolyWrapZone zone(borrowed);
    TrimToZone(importer, &zone);
    MoveImportedEntities(importer, view.DocumentDrawing());
    tracker.SetContours(kind);
    return ContourReading::Read;
}

// The view shows the contour layer and hides the receivers with their names and numbers.
void ShowContours(FContourPlanView& view) {
    FViewFilter& filter = view.Filter();
    filter.SetShowContourDXF(true);
    filter.SetShowReceivers(false);
    filter.SetShowReceiverText(false);
    filter.SetShowReceiverNumbers(false);
    view.ShowFilter();
    view.BuildLayerTable();
    view.Invalidate();
}

}  // namespace

void FContourTracker::SetZonePolygons(FContourZone* zone) {
    if (zone == nullptr) {
        zonePolygons.clear();
        return;
    }
    SetZonePolygons(ZoneOutline(zone));
}


// ---- the mesh as the grids see it ---------------------------------------------------------------

namespace {

TG_POLY_3D PositionOf(double x, double y) {
    TG_POLY_3D q{};
    q.x = x;
    q.y = y;
    return q;
}

}  // namespace

bool FMeshContourSurface::IsNearZone(double x, double y) const {
    return mesh->IsNear(PositionOf(x, y));
}

bool FMeshContourSurface::IsInsideZone(double x, double y) const {
    return mesh->Contains(PositionOf(x, y));
}

double FMeshContourSurface::Elevation(double x, double y) const {
    TG_POLY_3D q = PositionOf(x, y);
    mesh->Elevation(q);
    return q.z;
}

// ---- calculators --------------------------------------------------------------------------------

std::unique_ptr<ContourCalculator> MakeContourCalculator(int32_t kind, FRunDocument* document,
                                                         float gridHeight, FBarrierDesign* first,
                                                         FBarrierDesign* second, FWindow* window,
                                                         FPreferences* preferences) {
    switch (kind) {
    case kContourSoundLevel:
        return std::make_unique<SoundLevelCalculator>(document, gridHeight, first, window,
                                                      preferences);
    case kContourNoiseReduction:
        return std::make_unique<NoiseReductionCalculator>(document, gridHeight, nullptr, first,
                                                          window, preferences);
    case kContourLevelDifference:
        return std::make_unique<LevelDiffCalculator>(document, gridHeight, first, second, window,
                                                     preferences);
    default: return nullptr;
    }
}

// ---- the grid calculation -----------------------------------------------------------------------

bool RunContourGridCalculation(FContourZone* zone, OdBase* base, const char* gridPath,
                               ContourCalculator* calculator, FGaugeDialog* gauge,
                               TG_DATA_AREA* drawing) {
    FSurfaceMesh mesh(zone);
    FGridWriter writer(gridPath != nullptr ? gridPath : "");
    if (!mesh.IsValid()) return false;
    // A grid that cannot be written is not calculated: the contouring program would read an old
    // or partial file as the result.
    if (!writer.Good()) return false;

    if (gauge != nullptr) gauge->SetLine1Resource(kMsgCollectingSurface);
    mesh.Build(base);

    FMeshContourSurface surface(mesh);
    FGrid grid(&surface, &writer, calculator, static_cast<float>(zone->theContourTolerance),
               zone->theMinimumGridSpacing.Value(), base, gauge, drawing);
    if (gauge != nullptr) {
        gauge->EnableCancel(true);
        gauge->SetLine1Resource(kMsgCalculatingPrimary);
    }
    grid.CalculateValues();
    // Stopped in the primary grid: the file stays without end record, so no one takes it as whole.
    if (grid.IsStopped()) return false;

    if (gauge != nullptr) gauge->SetLine1Resource(kMsgWritingPrimary);
    grid.WritePrimaryGrid(calculator != nullptr ? calculator->Kind() : kContourSoundLevel, zone);
    if (gauge != nullptr) gauge->SetLine1Resource(kMsgSubdividingGrids);
    grid.Subdivide();

    writer.WriteEnd();
    writer.Close();
    return !grid.IsStopped() && writer.Good();
}

bool CalculateContourGrid(FContourZone* zone, OdBase* base, const char* gridPath,
                          ContourCalculator* calculator, FGaugeDialog* gauge,
                          TG_DATA_AREA* drawing) {
    if (calculator == nullptr) return false;
    FCalculationGuards guards;
    bool result = false;
    try {
        result = RunContourGridCalculation(zone, base, gridPath, calculator, gauge, drawing);
    } catch (const FCalculationBreak&) {
        // The user ended the calculation at an internal check: that check was the message.
        return false;
    } catch (const FCalculationException& exception) {
        AskUser(nullptr, exception.GetMessage(), kContourCaption, OdMB_OK);
        return false;
    } catch (...) {
        AskUser(nullptr, "Unknown exception during calculation", kContourCaption, OdMB_OK);
        return false;
    }
    const int32_t faults = calculator->GetExceptionCount();
    if (faults > 0) {
        char text[128];
        std::snprintf(text, sizeof text, kContourFloatFaults, static_cast<int>(faults),
                      faults > 1 ? "s" : "");
        AskUser(nullptr, text, kContourCaption, OdMB_OK);
    }
    return result;
}

// ---- the commands -------------------------------------------------------------------------------

void CalculateContours(FContourPlanView& view, int32_t kind, const FContourCommandSeams* seams) {
    FWindow* window = view.Window();
    FContourTracker* tracker = view.Tracker();
    FRunDocument* document = view.GetRunDocument();
    if (tracker == nullptr || document == nullptr || kind < kContourSoundLevel ||
        kind > kContourLevelDifference) {
        Tell(window, kCantCalculate, kApplicationError);
        return;
    }
    // A sound or contour calculation is running (its gauge let this command through).
    FFunctionLocker locker(CalculationLock());
    if (locker.IsBlocked()) return;

    FViewEntity* entity = view.LastSelected();
    if (entity == nullptr || entity->GetObjectType() != kContourZoneEntityKind) {
        Tell(window, ProgramText(kMsgSelectContourZone), kContourZoneCaption);
        return;
    }
    if (tracker->IsGridAttached() && !Confirm(window, kContourOverwriteGrid)) return;
    tracker->DetachGrid();
    if (tracker->HasContours() && !Confirm(window, ProgramText(kMsgUnsavedContour))) return;
    tracker->ClearContours();

    HeldObject<FContourZone> zone(FetchZone(window, *entity));
    if (zone.Get() == nullptr) return;
    if (zone.Get()->theContourTolerance == 0) {
        Tell(window, ProgramText(kMsgContourPrecision), kContourZoneCaption);
        return;
    }

    OdObject* chosen[2] = {nullptr, nullptr};
    int answer = 0;
    if (kind == kContourLevelDifference) {
        FMultiContourLaunchDialog dialog(window, kind, zone.Get(), &chosen[0], &chosen[1],
                                         document);
        answer = dialog.Execute();
    } else {
        FContourLaunchDialog dialog(window, kind, zone.Get(), &chosen[0], document);
        answer = dialog.Execute();
    }
    HeldObject<OdObject> firstDesign(answer == kAnswerOk ? chosen[0] : nullptr);
    HeldObject<OdObject> secondDesign(answer == kAnswerOk ? chosen[1] : nullptr);
    if (answer != kAnswerOk) return;

    tracker->SetZonePolygons(zone.Get());

    FNMPlotInterface nmplot(window, document);
    bool removed = false;
    if (!PrepareContouring(view, nmplot, kind, removed)) return;

    LocalWaitCursor wait(window);
    auto gauge = std::make_unique<FTimerGaugeDialog>(window, 0, 100, kContourGaugeTitle,
                                                     kGaugeDialogResource);
    Transactor transactor(document, kMsgApplyBeforeCalculating, kMsgSaveBeforeCalculating);
    if (!transactor.IsSuspended()) return;
    OpenGauge(*gauge);

    std::unique_ptr<ContourCalculator> calculator;
    {
        FPreferences* preferences = document->GetRunPreferences();
        if (preferences == nullptr) return;
        const float gridHeight = zone.Get()->theGridHeight.Value();
        auto* first = dynamic_cast<FBarrierDesign*>(firstDesign.Get());
        auto* second = dynamic_cast<FBarrierDesign*>(secondDesign.Get());
        calculator = seams != nullptr && seams->makeCalculator
                         ? seams->makeCalculator(kind, document, gridHeight, first, second, window,
                                                 preferences)
                         : MakeContourCalculator(kind, document, gridHeight, first, second, window,
                                                 preferences);
        preferences->Forget();
    }
    const bool calculated =
        CalculateContourGrid(zone.Get(), document->GetBase(), nmplot.GetGridPath(),
                             calculator.get(), gauge.get(), view.DocumentDrawing());
    calculator.reset();
    zone.Release();
    firstDesign.Release();
    secondDesign.Release();
    if (!calculated) {
        Tell(window, kContourNoGridData, kContourErrorCaption);
        return;
    }

    // Attached before the program runs: a cancelled wait leaves the grid as the unsaved result.
    tracker->AttachGrid(nmplot.GetGridPath());
    const ContourReading reading = LaunchAndReadBack(view, *tracker, nmplot, *gauge, kind, seams);
    gauge.reset();
    if (reading == ContourReading::NotStarted) return;
    if (reading == ContourReading::Failed && !removed) return;
    ShowContours(view);
}

void RecalculateContours(FContourPlanView& view, const FContourCommandSeams* seams) {
    FWindow* window = view.Window();
    FContourTracker* tracker = view.Tracker();
    FRunDocument* document = view.GetRunDocument();
    if (tracker == nullptr || document == nullptr) {
        Tell(window, kCantRecalculate, kApplicationError);
        return;
    }
    if (tracker->NoGridFile()) {
        Tell(window, kContourNoGridAttached, kContourErrorCaption);
        return;
    }
    if (tracker->HasContours() && !Confirm(window, ProgramText(kMsgUnsavedContour))) return;
    tracker->ClearContours();

    const int32_t kind = tracker->GetKind();
    FNMPlotInterface nmplot(window, document, tracker->GridFilePath().c_str());
    bool removed = false;
    if (!PrepareContouring(view, nmplot, kind, removed)) return;

    auto gauge = std::make_unique<FTimerGaugeDialog>(window, 0, 100, kContourGaugeTitle,
                                                     kGaugeDialogResource);
    OpenGauge(*gauge);
    const ContourReading reading = LaunchAndReadBack(view, *tracker, nmplot, *gauge, kind, seams);
    gauge.reset();
    if (reading == ContourReading::Read || (reading != ContourReading::NotStarted && removed))
        ShowContours(view);
}
