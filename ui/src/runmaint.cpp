// Run maintenance: re-numbering the points of a run's input objects and cleaning up a closed
// run's database.
#include <ui/runmaint.h>

#include <ui/gvsdoc.h>
#include <ui/newprapp.h>
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>
#include <appsvc/format.h>
#include <appsvc/gauge.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/commdlg.h>
#include <uiframe/docview.h>
#include <uiframe/frame.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Two maintenance jobs on a run. Re-numbering first counts the points of each kind of input object
// and refuses an oversized run, then walks the same extents again, storing consecutive numbers in
// the points and the final count of each kind in the run's preferences, which are stored last.
// Cleanup asks for a directory, turns away a run that is open here, then gets its database, closes
// it, reorganizes it and gives the handle back, in that order. In the walks, an object fetched
// with Get goes back through Unget before the next Seek.
constexpr const char* kModule = "ui/runmaint";
constexpr const char* kRenumberCaption = "Re-Number Points";
constexpr const char* kRenumberGaugeCaption = "Re-numbering Points";
constexpr const char* kRenumberDoneCaption = "Point Re-Numbering Completed";
constexpr const char* kTooManyPoints =
    "A kind of object has more than 32767 points: the points cannot be re-numbered.";
constexpr int kGaugeEvery = 5;

// One kind of input object: its extent, line-1 text and point counter of the preferences.
struct Kind {
    // May be null: both the count and the re-numbering skip such a kind, and its counter then
    // becomes 0.
    OdObjectSet* extent;
    const char* text;
    // Points into the preferences object, so the table is valid only until Forget is called on it.
    // The new value reaches the database with the Store at the end of CmRenumberPoints.
    int16_t* counter;
    bool singlePoint;  // receivers keep their point in thePoint
};

// Finds the point set by trying the concrete types in turn. The result is the address of a member
// inside the object, so it must not be used after the object's Unget. An object of another type
// gives null, which callers take as having no points.
OdObjectSet* PointsOf(OdObject* object, bool singlePoint) {
    if (singlePoint) {
        auto* receiver = dynamic_cast<FReceiver*>(object);
        return receiver != nullptr ? &receiver->thePoint : nullptr;
    }
    if (auto* o = dynamic_cast<FBarrier*>(object)) return &o->thePoints;
    if (auto* o = dynamic_cast<FRoadway*>(object)) return &o->thePoints;
    if (auto* o = dynamic_cast<FTreeZone*>(object)) return &o->thePoints;
    if (auto* o = dynamic_cast<FGroundZone*>(object)) return &o->thePoints;
    if (auto* o = dynamic_cast<FElevationLine*>(object)) return &o->thePoints;
    if (auto* o = dynamic_cast<FBuilding*>(object)) return &o->thePoints;
    if (auto* o = dynamic_cast<FContourZone*>(object)) return &o->thePoints;
    return nullptr;
}

std::string NameOf(OdObject* object) {
    std::ostringstream name;
    FormatObjectName(name, object);
    return name.str();
}

// The number of points of the kind's objects (a walk that fails counts what it reached).
long PointsOfKind(const Kind& kind) {
    long total = 0;
    for (int walk = kind.extent->Seek(0, OdSTART); walk == 0;
         walk = kind.extent->Seek(1, OdCURRENT)) {
        OdObject* object = nullptr;
        // A failed read ends the count early without a report; the re-numbering walk does report
        // its own read failures.
        if (kind.extent->Get(object, 0, OdCURRENT) != 0 || object == nullptr) break;
        if (OdObjectSet* points = PointsOf(object, kind.singlePoint))
            total += static_cast<long>(points->GetNum());
        kind.extent->Unget(object);
    }
    return total;
}

// True when directory is the run of a document open in the program, or its database is open in
// this process through any other handle.
bool RunIsOpenInProgram(uiframe::TApplication* application, const std::string& directory) {
    if (uiframe::TDocManager* manager = application->GetDocManager()) {
        for (uiframe::TDocument* doc : manager->Documents()) {
            // equivalent compares what the paths lead to, not their spelling, so a relative and an
            // absolute path to one directory match. With the error_code overload a path that
            // cannot be examined gives false instead of throwing.
            std::error_code error;
            if (!doc->GetDocPath().empty() &&
                std::filesystem::equivalent(doc->GetDocPath(), directory, error))
                return true;
        }
    }
    // The second test catches a database that is open without belonging to a listed document.
    // Without a root there is nothing to ask, and the answer is false.
    OdRoot** root = OdBase::ODAX();
    if (root == nullptr || *root == nullptr) return false;
    OdBase* open = nullptr;
    return (*root)->IsOpen(OdString(kLocalServer), OdString(RunDatabasePath(directory).c_str()),
                           &open) == 1;
}

}  // namespace

ApplicationWaitCursor::ApplicationWaitCursor()
    : previous(uiframe::SetAppCursor(nullptr, uiframe::IDC_WAIT)) {}

ApplicationWaitCursor::~ApplicationWaitCursor() { Restore(); }

// Acts once: the flag turns later calls into no-ops, so the destructor does not put the old cursor
// back a second time after an explicit Restore.
void ApplicationWaitCursor::Restore() {
    if (!remembered) return;
    uiframe::RestoreAppCursor(previous);
    remembered = false;
}

// Numbers one object's points in set order. The counter belongs to the caller and runs on over all
// objects of a kind: if the first barrier has 3 points they become 1, 2, 3, and a second one with
// 2 points gets 4 and 5. progress runs on across the kinds as well. An error is reported and ends
// this object's points only.
void RenumberObjectPoints(uiframe::TApplication* application, OdObjectSet& points,
                          int32_t& counter, FGaugeDialog* gauge, int32_t& progress) {
    // An empty set fails this first Seek and returns silently, leaving the counter as it was.
    if (points.Seek(0, OdSTART) != 0) return;
    for (;;) {
        OdObject* object = nullptr;
        const int got = points.Get(object, 0, OdCURRENT);
        auto* point = dynamic_cast<FPoint*>(object);
        // A successful Get can still yield nothing or an object that is not an FPoint. There is no
        // error code to report then, so OdERR_END_OF_SET takes its place.
        if (got != 0 || point == nullptr) {
            if (object != nullptr) points.Unget(object);
            ReportDbError(nullptr, got != 0 ? got : OdERR_END_OF_SET, kModule, __LINE__);
            return;
        }
        ++counter;
        // The narrowing keeps the value because CmRenumberPoints has already refused any kind with
        // more than kMostPointsOfAKind points.
        point->theNumber = static_cast<int16_t>(counter);
        const int stored = point->Store(OdDEEP);
        if (stored < 0) {
            ReportDbError(nullptr, stored, kModule, __LINE__);
            points.Unget(object);
            return;
        }
        ++progress;
        if (gauge != nullptr) gauge->Step(progress, kGaugeEvery, true);
        points.Unget(object);
        // The current position must move on after the point is released; a nonzero result is the
        // normal end of the walk.
        if (points.Seek(1, OdCURRENT) != 0) return;
    }
}

void newproApp::CmRenumberPoints() {
    uiframe::TWindow* main = GetMainWindow();
    if (uiframe::MessageBox(main, ProgramString(kMsgRenumberQuestion), kRenumberCaption,
                            uiframe::MB_YESNO | uiframe::MB_ICONQUESTION) != uiframe::IDYES)
        return;
    FGVSDocument* run = CurrentRun();
    if (run == nullptr) return;
    // From here on each way out has to call Forget on the preferences, the refusal below included.
    FPreferences* preferences = run->GetRunPreferences();
    if (preferences == nullptr) return;
    const Kind kinds[] = {
        {run->Receivers(), "Receivers ...", &preferences->theReceiverPointCounter, true},
        {run->Barriers(), "Barriers ...", &preferences->theBarrierPointCounter, false},
        {run->Roadways(), "Roadways ...", &preferences->theRoadPointCounter, false},
        {run->TreeZones(), "Tree Zones ...", &preferences->theTreeZonePointCounter, false},
        {run->GroundZones(), "Ground Zones ...", &preferences->theGroundZonePointCounter, false},
        {run->TerrainLines(), "Elevation Lines ...", &preferences->theElevationLinePointCounter,
         false},
        {run->Buildings(), "Buildings ...", &preferences->theBuildingPointCounter, false},
        {run->ContourZones(), "Contour Zones ...", &preferences->theContourZonePointCounter, false},
    };
    // 16-bit point numbers would wrap: such a run is refused before anything changes.
    for (const Kind& kind : kinds) {
        // Counts the points actually present instead of relying on the stored counters, and does
        // so for all kinds before the first point is written, so a refusal leaves the whole run
        // untouched.
        if (kind.extent != nullptr && PointsOfKind(kind) > kMostPointsOfAKind) {
            uiframe::MessageBox(main, kTooManyPoints, kRenumberCaption,
                                uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
            preferences->Forget();
            return;
        }
    }
    // The gauge's range is the sum of the counters as they stood before this command, so it scales
    // the display and has no part in the numbering. The operands promote to int: 20000 + 20000
    // gives 40000 here, which 16 bits could not hold.
    const int total = preferences->theReceiverPointCounter + preferences->theBarrierPointCounter +
                      preferences->theRoadPointCounter + preferences->theTreeZonePointCounter +
                      preferences->theGroundZonePointCounter +
                      preferences->theElevationLinePointCounter +
                      preferences->theBuildingPointCounter +
                      preferences->theContourZonePointCounter +
                      preferences->theRVSourcePointCounter +
                      preferences->theRVReceiverPointCounter +
                      preferences->theRVSurfacePointCounter;
    auto gauge = std::make_unique<FGaugeDialog>(main != nullptr ? AsServiceWindow(main) : nullptr,
                                                0, total, kRenumberGaugeCaption,
                                                kGaugeDialogResource);
    gauge->Create();
    gauge->ClearLine1();
    gauge->ClearLine2();
    // Both buttons are disabled because the loops below never look for a cancel; the walk runs to
    // its end.
    gauge->EnableOk(false);
    gauge->EnableCancel(false);
    run->SetModified(false, true);
    int32_t progress = 0;
    for (const Kind& kind : kinds) {
        gauge->SetLine1(kind.text);
        // Starts again at 0 for each kind, so a number is unique within its kind only: a barrier
        // and a roadway can both have a point 1.
        int32_t counter = 0;
        if (kind.extent != nullptr) {
            for (int walk = kind.extent->Seek(0, OdSTART); walk == 0;
                 walk = kind.extent->Seek(1, OdCURRENT)) {
                OdObject* object = nullptr;
                const int got = kind.extent->Get(object, 0, OdCURRENT);
                // A failed read gives up the rest of this kind only. Its counter still receives
                // the number reached, and the following kinds are processed.
                if (got != 0 || object == nullptr) {
                    ReportDbError(nullptr, got != 0 ? got : OdERR_END_OF_SET, kModule, __LINE__);
                    break;
                }
                gauge->SetLine2(NameOf(object));
                if (OdObjectSet* points = PointsOf(object, kind.singlePoint))
                    RenumberObjectPoints(this, *points, counter, gauge.get(), progress);
                kind.extent->Unget(object);
            }
        }
        *kind.counter = static_cast<int16_t>(counter);
    }
    // The gauge goes away before the message box opens, so it does not stay on screen behind the
    // question of completion.
    gauge.reset();
    uiframe::MessageBox(main, ProgramString(kMsgRenumberDone), kRenumberDoneCaption,
                        uiframe::MB_OK);
    // The points were stored one by one during the walk; this stores the counters that match them.
    const int stored = preferences->Store(OdDEEP);
    if (stored < 0) ReportDbError(nullptr, stored, kModule, __LINE__);
    preferences->Forget();
}

// Returns false for an unusable buffer or a cancelled choice. True does not promise a non-empty
// path, so the caller tests for that separately.
bool SelectRunDirectory(char* buffer, std::size_t size, const char* title) {
    // A size of 0 must stop here, since size - 1 below would wrap to a huge length.
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    std::string chosen;
    if (!uiframe::ChooseExistingDirectory(MainWindowOrNull(), title != nullptr ? title : "",
                                          chosen))
        return false;
    // The chooser stands for a file dialog that answered the file "x.x" in the directory.
    const std::string directory = CutFileName((std::filesystem::path(chosen) / "x.x").string());
    // Leaves room for the terminator: with size 8 and a path of 10 characters, 7 are copied and
    // the result still counts as success.
    const std::size_t length = std::min(directory.size(), size - 1);
    std::memcpy(buffer, directory.data(), length);
    buffer[length] = '\0';
    return true;
}

int ReorganizeRun(OdBase* database, const std::string& directory, unsigned short flag) {
    if (database == nullptr) return OdERR_ILLEGAL_PARAM;
    return database->Reorg(OdString(RunDatabasePath(directory).c_str()), flag);
}

void newproApp::CmCleanupRun() {
    uiframe::TWindow* main = GetMainWindow();
    if (uiframe::MessageBox(main, kCleanupWarning, kCleanupCaption, uiframe::MB_OKCANCEL) !=
        uiframe::IDOK)
        return;
    char buffer[kRunDirectoryBuffer];
    // A cancelled choice ends silently (the chooser reports no errors of its own).
    if (!SelectRunDirectory(buffer, sizeof buffer, kCleanupCaption)) return;
    const std::string directory = buffer;
    if (directory.empty()) {
        uiframe::MessageBox(main, kCleanupNoDirectory, kCleanupCaption, uiframe::MB_OK);
        return;
    }
    // Closing and reorganizing the database under an open document would pull the run away from
    // its editing transaction: the user closes it first.
    if (RunIsOpenInProgram(this, directory)) {
        uiframe::MessageBox(main, kCleanupRunIsOpen, kCleanupCaption,
                            uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
        return;
    }
    ApplicationWaitCursor wait;
    // Starts as success; the first step that fails replaces it, and the chain below then skips the
    // remaining steps.
    const char* result = kCleanupDone;
    OdRoot** root = OdBase::ODAX();
    OdBase* database = nullptr;
    // A missing root becomes an error code, so one chain handles all outcomes. Close has to come
    // before the reorganization, which addresses the database by its path.
    const int got = (root != nullptr && *root != nullptr)
                        ? (*root)->GetBase(OdString(kLocalServer),
                                           OdString(RunDatabasePath(directory).c_str()), database,
                                           kCleanupAccessMode, nullptr)
                        : OdERR_ILLEGAL_PARAM;
    if (got < 0) {
        result = kCleanupGetBaseFailed;
    } else if (database->Close() < 0) {
        result = kCleanupCloseFailed;
    } else if (ReorganizeRun(database, directory, kCleanupReorgFlag) < 0) {
        result = kCleanupReorgFailed;
    }
    // A handle that did not open is the caller's too: it goes the same way.
    if (database != nullptr && root != nullptr && *root != nullptr) (*root)->UngetBase(database);
    // Restored by hand because the destructor would run only after the user had dismissed the
    // message box, leaving the wait cursor over it.
    wait.Restore();
    uiframe::MessageBox(main, result, kCleanupCaption, uiframe::MB_OK);
}
