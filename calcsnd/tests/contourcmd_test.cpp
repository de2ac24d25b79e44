// The contour commands on a test plan view with the build's contouring program: the checks before
// the calculation, the lock, the grid calculation and its stops, the wait, the reading back and the
// view afterwards; Recalculate Contours on a loaded grid; the guarded grid calculation's reports.
#include "contourcmd_fixture.h"

#include <calcsnd/calcexception.h>
#include <calcsnd/gridfile.h>
#include <calcsnd/guards.h>

#include <appsvc/dberror.h>

#include <csignal>
#include <cmath>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The running processes whose parent is this one, from /proc (zombies left out).
std::vector<pid_t> ChildrenOfThisProcess() {
    // Scans the numeric entries of /proc and keeps those whose parent field equals this process.
    // It sees every child of the test process, not just the ones a certain command started.
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process directories have names made of digits only; entries such as "self" or "meminfo"
        // are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this read. The string then stays empty, no
        // parenthesis is found, and the entry is skipped.
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (command) state ppid ...: the command may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // Reading resumes behind the last parenthesis: for "12 (a) b) S 7 ..." the rest is " S 7
        // ...", which gives state S and parent 7. Searching for the first one would take "b)" as
        // the state.
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        // A zombie has already ended and waits only to be reaped, so it does not count as running.
        if (rest >> state >> parent && parent == ::getpid() && state != "Z")
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

// Rises 1 dB every 4 ft along x: 51 dB at x = 0, straight contour lines across the zone.
float Plane(double x, double) { return static_cast<float>(51.0 + x / 4.0); }
// Bends along x: every block of the primary grid is refined.
float Bowl(double x, double) { return static_cast<float>(50.0 + (x - 60.0) * (x - 60.0) / 40.0); }

// The expected counts follow from the spacing of 50: 600 / 50 + 1 = 13 columns and 300 / 50 + 1 =
// 7 rows.
TEST_F(ContourCommandTest, MeshAdapterShowsTheZonesFrame) {
    FContourZone* zone = MakeZone({{0, 0}, {600, 0}, {600, 300}, {0, 300}});
    FSurfaceMesh mesh(zone);
    ASSERT_TRUE(mesh.IsValid());
    // A single sample away from the second queried point, so the elevation at (100, 40) can only
    // come from extending this sample over the zone.
    mesh.AddSample(300.0, 150.0, 12.0);
    const FMeshContourSurface surface(mesh);
    EXPECT_FLOAT_EQ(surface.Spacing(), 50.0f);
    EXPECT_EQ(surface.Columns(), 13);
    EXPECT_EQ(surface.Rows(), 7);
    EXPECT_FLOAT_EQ(surface.LowerLeft().x, 0.0f);
    EXPECT_FLOAT_EQ(surface.UpperRight().y, 300.0f);
    EXPECT_TRUE(surface.IsInsideZone(10.0, 10.0));
    EXPECT_FALSE(surface.IsInsideZone(0.0, 10.0)) << "on the outline";
    EXPECT_TRUE(surface.IsNearZone(-60.0, 10.0)) << "within the margin of 65 ft";
    EXPECT_FALSE(surface.IsNearZone(-70.0, 10.0));
    EXPECT_DOUBLE_EQ(surface.Elevation(300.0, 150.0), 12.0);
    EXPECT_DOUBLE_EQ(surface.Elevation(100.0, 40.0), 12.0) << "the one sample decides";
}

// Each case stops at a check ahead of the launch dialog and must leave an attached grid attached
// and the lock free. The last part does the same for Recalculate Contours, which has messages of
// its own for a missing tracker and for a missing grid.
TEST_F(ContourCommandTest, ChecksBeforeTheCalculationChangeNothing) {
    auto* receiver = Hold(new FReceiver());
    ASSERT_EQ(receiver->Assign(base), 0);
    FContourZone* zone = MakeZone({{0, 0}, {120, 0}, {120, 120}, {0, 120}});
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {"no tracker", [&] { view->RemoveTracker(); }, "Can't calculate.\nInternal Error",
         "Application Error"},
        {"empty selection", [] {}, "Please select a contour zone", "Contour error"},
        {"a receiver selected last",
         [&] {
             // The zone is selected too, but before the receiver, which shows that the last
             // selected entity decides and not just the presence of a zone.
             Select(kContourZoneEntityKind, zone);
             Select(1, receiver);
         },
         "Please select a contour zone", "Contour error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each case, since the first case removes the tracker and the last one
        // leaves a selection behind.
        view = std::make_unique<FTestPlanView>(runDocument.get());
        c.arrange();
        // The path is never opened; it only makes the attached state visible, so that a check that
        // detached the grid too early would be noticed.
        if (view->Tracker() != nullptr) view->Tracker()->AttachGrid("/elsewhere/kept.grd");
        box.Expect(c.text, kAnswerOk, c.caption);
        CalculateContours(*view, kContourSoundLevel, &seams);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_TRUE(launch.Dialogs().empty());
        EXPECT_FALSE(CalculationLock().IsLocked());
        if (view->Tracker() != nullptr) {
            EXPECT_TRUE(view->Tracker()->IsGridAttached());
        }
    }
    view->RemoveTracker();
    box.Expect("Can't recalculate.\nInternal Error", kAnswerOk, "Application Error");
    RecalculateContours(*view, &seams);
    // The new view has a tracker again, but one without a grid, which leads to the second message.
    view = std::make_unique<FTestPlanView>(runDocument.get());
    box.Expect("No grid file attached", kAnswerOk, "Contour Error");
    RecalculateContours(*view, &seams);
}

// The grid question comes before the contours question, and each Yes takes effect at once. A No to
// the second question therefore does not bring the grid back, and the tolerance is looked at only
// after both were answered with Yes.
TEST_F(ContourCommandTest, QuestionsOnUnsavedWorkThenTheTolerance) {
    // A tolerance of 0 lets the last case end at the tolerance check, so no case gets as far as a
    // calculation.
    SelectSquareZone(0);
    struct Case {
        const char* what;
        int overwrite;   // answer to the unsaved grid question
        int destroy;     // answer to the unsaved contours question (0: not asked)
        bool tolerance;  // 26060 shown
        bool gridAttached;
        bool contours;
    };
    const Case cases[] = {
        {"No keeps the grid and the contours", kAnswerNo, 0, false, true, true},
        {"Yes, then No: the grid is detached, the contours stay", kAnswerYes, kAnswerNo, false,
         false, true},
        {"Yes, Yes: the tolerance of 0 is refused", kAnswerYes, kAnswerYes, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FContourTracker& tracker = view->tracker;
        // Set up again in each pass, because the cases before may have detached the grid or
        // dropped the contours.
        tracker.AttachGrid(InRun("temp.grd"));
        tracker.SetContours(kContourSoundLevel);
        box.Expect("This will overwrite the unsaved grid file. Continue?", c.overwrite,
                   "Contour Error");
        if (c.destroy != 0)
            box.Expect("An unsaved contour is present.", c.destroy, "Contour Error");
        if (c.tolerance) box.Expect("Precision must be greater than 0", kAnswerOk, "Contour error");
        CalculateContours(*view, kContourSoundLevel, &seams);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(tracker.IsGridAttached(), c.gridAttached);
        EXPECT_EQ(tracker.HasContours(), c.contours);
        EXPECT_TRUE(launch.Dialogs().empty()) << "no launch dialog";
        EXPECT_FALSE(box.Asked().empty());
        // The question about the grid must carry the flag that makes the second button the
        // default.
        EXPECT_EQ(box.Asked().front().style & OdMB_DEFBUTTON2,
                  static_cast<unsigned>(OdMB_DEFBUTTON2));
    }
    EXPECT_FALSE(fs::exists(InRun("rkv.cfg"))) << "nothing touched";
}

// The questions on unsaved work are settled before the launch dialog opens. Cancelling there
// therefore does not restore the grid and contours that were given up, but it starts no calculator
// and writes no configuration.
TEST_F(ContourCommandTest, CancelInTheLaunchDialogEndsWithoutAWord) {
    FContourZone* zone = SelectSquareZone();
    // Counted after the zone was stored and selected, so the comparison at the end shows just what
    // the command itself added and did not release.
    const int zoneLinks = zone->GetLinkCount();
    view->tracker.AttachGrid(InRun("temp.grd"));
    view->tracker.SetContours(kContourNoiseReduction);
    box.Expect("This will overwrite the unsaved grid file.", kAnswerYes, "Contour Error");
    box.Expect("An unsaved contour is present.", kAnswerYes, "Contour Error");
    launch.Answer(kAnswerCancel);
    CalculateContours(*view, kContourNoiseReduction, &seams);
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_EQ(box.Asked().size(), 2u);
    ASSERT_EQ(launch.Dialogs().size(), 1u);
    EXPECT_EQ(launch.Dialogs()[0].resourceId, kContourLaunchDialogResource);
    EXPECT_EQ(launch.Dialogs()[0].kind, kContourNoiseReduction);
    EXPECT_FALSE(view->tracker.IsGridAttached());
    EXPECT_TRUE(view->tracker.NoGridFile());
    EXPECT_FALSE(view->tracker.HasContours());
    EXPECT_FALSE(fs::exists(InRun("rkv.cfg")));
    EXPECT_TRUE(calculatorCalls.empty());
    EXPECT_EQ(zone->GetLinkCount(), zoneLinks);
    EXPECT_FALSE(CalculationLock().IsLocked());
}

TEST_F(ContourCommandTest, AZoneThatCannotBeLoadedIsReported) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reporting(reporter);
    auto* receiver = Hold(new FReceiver());
    ASSERT_EQ(receiver->Assign(base), 0);
    // Stored, so that the reference to it can be loaded and the failure comes from its type and
    // not from a missing object.
    ASSERT_EQ(receiver->Store(OdFLAT), 0);
    const std::pair<OdObject*, int> cases[] = {
        {nullptr, OdERR_NO_VALID_REFERENCE},  // the reference names nothing
        {receiver, OdERR_NOT_DERIVED},        // a zone's entity whose object is no zone
    };
    for (const auto& [object, status] : cases) {
        SCOPED_TRACE(status);
        reporter.Clear();
        Select(kContourZoneEntityKind, object);
        // Gives the command contours to ask about. They are gone afterwards although the zone
        // fails to load, which places the load behind the questions.
        view->tracker.SetContours(kContourSoundLevel);
        box.Expect("An unsaved contour is present.", kAnswerYes, "Contour Error");
        CalculateContours(*view, kContourSoundLevel, &seams);
        ASSERT_EQ(reporter.Entries().size(), 1u);
        EXPECT_EQ(reporter.Entries()[0].status, status);
        EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/contour");
        EXPECT_EQ(reporter.Entries()[0].line, 2447);
        EXPECT_FALSE(view->tracker.HasContours());
        EXPECT_TRUE(launch.Dialogs().empty());
    }
    EXPECT_EQ(receiver->GetLinkCount(), 1) << "given back";
}

// A launch dialog that starts a second Calculate Contour while the first one waits in it.
class ReenteringLaunchUi : public FContourLaunchUi {
public:
    // Keeps references only, so the view and the seams must outlive this object.
    ReenteringLaunchUi(FContourPlanView& view, const FContourCommandSeams& seams)
        : view(view), seams(seams) {}
    int Run(FContourLaunchDialog&) override {
        ++runs;
        // Only the first run starts another command. If the lock let the second one through, it
        // would come back here as run 2 and be cancelled instead of nesting without end.
        if (runs == 1) {
            lockedInside = CalculationLock().IsLocked();
            CalculateContours(view, kContourSoundLevel, &seams);
        }
        return kAnswerCancel;
    }
    FContourPlanView& view;
    const FContourCommandSeams& seams;
    int runs = 0;
    bool lockedInside = false;
};

// The inner command runs while the outer one is still inside its launch dialog, so a run count of
// 1 means that the lock turned the inner one away before its own dialog.
TEST_F(ContourCommandTest, ASecondCalculationWhileOneRunsDoesNothing) {
    SelectSquareZone();
    ReenteringLaunchUi reentering(*view, seams);
    // Nothing is restored here, because TearDown installs the launch dialogs that were there
    // before SetUp.
    SetContourLaunchUi(&reentering);
    CalculateContours(*view, kContourSoundLevel, &seams);
    EXPECT_EQ(reentering.runs, 1) << "the second command reached no dialog";
    EXPECT_TRUE(reentering.lockedInside);
    EXPECT_TRUE(box.Asked().empty()) << "and said nothing";
    EXPECT_FALSE(CalculationLock().IsLocked());
    // The dialog was cancelled, and up to that point editing of the run has not been suspended.
    EXPECT_TRUE(runDocument->suspendCalls.empty());
}

// Follows one successful calculation from the dialog to the view: the grid file, the configuration
// for the contouring program, the lines read back, the filter, and the release of the lock and of
// editing. Most expected numbers come from the Plane field on the 7 x 7 grid.
TEST_F(ContourCommandTest, ContoursReadBackOntoTheLayerAndTheViewShowsThem) {
    FContourZone* zone = SelectSquareZone();
    UseField(Plane);
    // Old contours of the layer go; other layers stay.
    const PlanPoint old{5.0f, 5.0f, 99.0f};
    // An old point of the layer would raise the count of grid points below from 49 to 50 if it
    // were not removed. The same point on "Roads" must survive.
    AddPointEntity(view->DocumentDrawing(), kContourLayer, kContourLinetype, old);
    AddPointEntity(view->DocumentDrawing(), "Roads", kContourLinetype, old);
    // Leftover text that is no drawing, so the contour lines checked below cannot have come from
    // it.
    std::ofstream(InRun("rkv.dxf")) << "stale";
    launch.Answer(kAnswerOk, {nullptr});

    CalculateContours(*view, kContourSoundLevel, &seams);

    EXPECT_TRUE(box.Asked().empty());
    ASSERT_EQ(launch.Dialogs().size(), 1u);
    EXPECT_EQ(launch.Dialogs()[0].resourceId, kContourLaunchDialogResource);
    EXPECT_EQ(launch.Dialogs()[0].zone, zone);
    ASSERT_EQ(calculatorCalls.size(), 1u);
    EXPECT_EQ(calculatorCalls[0].kind, kContourSoundLevel);
    EXPECT_FLOAT_EQ(calculatorCalls[0].gridHeight, 5.0f);
    EXPECT_TRUE(calculatorCalls[0].preferences);

    FContourTracker& tracker = view->tracker;
    EXPECT_TRUE(tracker.HasContours());
    EXPECT_EQ(tracker.GetKind(), kContourSoundLevel);
    EXPECT_TRUE(tracker.IsGridAttached()) << "the grid is the unsaved result";
    EXPECT_EQ(tracker.GridFilePath(), InRun("temp.grd"));
    // The tracker must hold the outline of the zone as one polygon with its four corners.
    ASSERT_EQ(tracker.ZonePolygons().size(), 1u);
    EXPECT_EQ(tracker.ZonePolygons()[0].size(), 4u);
    EXPECT_TRUE(EndsWithEndRecord(InRun("temp.grd")));
    EXPECT_FALSE(fs::exists(InRun("nmplot.dxf")));

    // Absolute levels of the run's preferences (0 to 150 by 5) in the configuration.
    const std::vector<std::string> config = ReadLines(InRun("rkv.cfg"));
    // The top level, 150, is looked up as a whole line, so the leading blank and the exponent
    // format are part of what is checked.
    EXPECT_NE(std::find(config.begin(), config.end(), " 1.500000e+02"), config.end());
    // The lines of the levels 55 to 80 across the zone, each at x = 4 (level - 51).
    const std::vector<ContourLine> lines = ContourLines(view->DocumentDrawing(), kContourLayer);
    // Without this the loop below would pass on an empty result.
    ASSERT_FALSE(lines.empty());
    // Plane runs from 51 dB at x = 0 to 51 + 120 / 4 = 81 dB at x = 120, so the multiples of 5
    // within the zone are 55 to 80. The 55 dB line, for instance, lies at x = 4 (55 - 51) = 16.
    for (const ContourLine& line : lines) {
        EXPECT_GE(line.level, 55.0);
        EXPECT_LE(line.level, 80.0);
        for (const TG_PNT_3D& vertex : line.vertices)
            EXPECT_NEAR(vertex.x, 4.0 * (line.level - 51.0), 0.01);
    }
    EXPECT_EQ(EntitiesOn(view->DocumentDrawing(), kContourLayer, TG_POINT), 49)
        << "the grid's points only";
    EXPECT_EQ(EntitiesOn(view->DocumentDrawing(), "Roads", TG_POINT), 1);

    const FViewFilter& filter = view->Filter();
    EXPECT_TRUE(filter.ShowContourDXF());
    // The receivers, their texts and their numbers are switched off when the contours are shown.
    EXPECT_FALSE(filter.ShowReceivers());
    EXPECT_FALSE(filter.ShowReceiverText());
    EXPECT_FALSE(filter.ShowReceiverNumbers());
    // The filter, the layer tables and the redraw are each expected exactly once; a second refresh
    // would fail here.
    EXPECT_EQ(view->filterShown, 1);
    EXPECT_EQ(view->layerTablesBuilt, 1);
    EXPECT_EQ(view->invalidated, 1);

    // Editing is suspended once and resumed once, so the run document can be edited again after
    // the command.
    ASSERT_EQ(runDocument->suspendCalls.size(), 1u);
    EXPECT_EQ(runDocument->suspendCalls[0].applyMessageId, kMsgApplyBeforeCalculating);
    EXPECT_EQ(runDocument->suspendCalls[0].saveMessageId, kMsgSaveBeforeCalculating);
    EXPECT_EQ(runDocument->resumes, 1);
    EXPECT_FALSE(CalculationLock().IsLocked());
    ASSERT_EQ(gauges.Records().size(), 1u);
    const std::vector<std::string>& shown = gauges.Records()[0]->lines1;
    EXPECT_EQ(gauges.Records()[0]->caption, "Contour Calculation");
    // Each text has to appear somewhere in the first line of the one gauge; their order is not
    // checked.
    for (const char* line :
         {"Collecting surface control points", "Calculating primary grid surface",
          "Writing primary grid", "Subdividing grids...", "Calculating Contours using NMPlot.",
          "Reading contour file...", "File read successful"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
}

// The designs chosen in the dialog must reach the calculator in the order of their places, first
// and second, and the command must release them and the zone by its end.
TEST_F(ContourCommandTest, LevelDifferenceOfTwoDesignsHoldsThemForTheGridOnly) {
    FContourZone* zone = SelectSquareZone();
    // Ranges from -12 at (0, 120) to 12 at (120, 0), which gives the bounds for the levels below.
    // The level 3, for example, runs along x = y + 30.
    UseField([](double x, double y) { return static_cast<float>((x - y) / 10.0); });
    FBarrierDesign* designs[2] = {Hold(new FBarrierDesign()), Hold(new FBarrierDesign())};
    for (FBarrierDesign* design : designs) {
        ASSERT_EQ(design->Assign(base), 0);
        ASSERT_EQ(design->Store(OdFLAT), 0);
    }
    // Taken before the command, so that the comparison afterwards covers the links it takes during
    // the calculation.
    const int zoneLinks = zone->GetLinkCount();
    launch.Answer(kAnswerOk, {designs[0], designs[1]});
    CalculateContours(*view, kContourLevelDifference, &seams);
    ASSERT_EQ(launch.Dialogs().size(), 1u);
    EXPECT_EQ(launch.Dialogs()[0].resourceId, kMultiContourLaunchDialogResource);
    EXPECT_EQ(launch.Dialogs()[0].places, 2);
    ASSERT_EQ(calculatorCalls.size(), 1u);
    EXPECT_EQ(calculatorCalls[0].first, designs[0]);
    EXPECT_EQ(calculatorCalls[0].second, designs[1]);
    for (FBarrierDesign* design : designs)
        EXPECT_EQ(design->GetLinkCount(), 1) << "the dialog's hold is given back";
    EXPECT_EQ(zone->GetLinkCount(), zoneLinks);
    EXPECT_EQ(view->tracker.GetKind(), kContourLevelDifference);
    // Relative levels (-30 to 30 by 1): the lines run along x = y + 10 level.
    const std::vector<ContourLine> lines = ContourLines(view->DocumentDrawing(), kContourLayer);
    ASSERT_FALSE(lines.empty());
    for (const ContourLine& line : lines) {
        EXPECT_GE(line.level, -12.0);
        EXPECT_LE(line.level, 12.0);
    }
}

// Stops the calculation once in each of its two phases. Both end with the same message and leave
// no grid attached, but the file differs: the end record is missing after a stop in the primary
// grid and present after a stop in the refinement.
TEST_F(ContourCommandTest, CancelInTheGaugeStopsTheGrid) {
    SelectSquareZone();
    // A field that is refined everywhere is needed for the second case; without refinement there
    // would be no pumps for it to cancel.
    UseField(Bowl);
    struct Case {
        const char* what;
        int pump;        // the pump of the gauge that presses Cancel
        bool endRecord;  // the grid file ends with "ENDF"
    };
    // The gauge is pumped once for each primary point. Pump 5 therefore falls among the 49 points
    // of the primary grid, while pump 49 + 3 = 52 is the third one after it.
    const Case cases[] = {
        {"in the primary grid", 5, false},
        {"in the refinement (49 primary points, then 16 per subgrid)", 49 + 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gauges.PressAtPump(c.pump, kGaugeCancelled);
        launch.Answer(kAnswerOk, {nullptr});
        box.Expect("Could not generate contour data", kAnswerOk, "Contour Error");
        CalculateContours(*view, kContourSoundLevel, &seams);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(EndsWithEndRecord(InRun("temp.grd")), c.endRecord);
        EXPECT_FALSE(view->tracker.IsGridAttached());
        EXPECT_FALSE(view->tracker.HasContours());
        EXPECT_FALSE(fs::exists(InRun("rkv.dxf"))) << "the program was not started";
        EXPECT_EQ(view->invalidated, 0);
        // Each suspension of editing must be matched by a resume, also when the calculation was
        // cancelled. Both totals grow over the cases, so they are compared with each other and not
        // with a fixed number.
        EXPECT_EQ(static_cast<size_t>(runDocument->resumes), runDocument->suspendCalls.size());
        EXPECT_FALSE(CalculationLock().IsLocked());
    }
}

// The three failures differ in when they are found. A missing entry and an old output that cannot
// be removed end the command before the grid is calculated; a missing program is noticed only at
// its start, so by then the grid is written and stays attached.
TEST_F(ContourCommandTest, ContouringProgramFailuresEndTheCommand) {
    SelectSquareZone();
    UseField(Plane);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* text;
        const char* caption;
        bool gridWritten;
    };
    // The old output of the second case is a directory with another one inside, which an ordinary
    // file deletion cannot remove.
    const Case cases[] = {
        {"no program configured", [&] { WriteIni(""); },
         "Unable to locate NMPLOT entry in rkv.ini.", "Error", false},
        {"an old output that cannot be deleted",
         [&] { fs::create_directories(fs::path(InRun("nmplot.dxf")) / "inside"); },
         "Unable to delete the previous contour file.", "Error", false},
        {"a program that is not there", [&] { SetExecutable((dir / "no such program").string()); },
         "Unable to Find NMPlot.", "Error Starting NMPlot", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the settings of the case before, and must come ahead of arrange, which may change
        // them again.
        SetExecutable(RKV_CONTOUR_PROGRAM);
        // Removed so that the file's existence after the command tells about this case and not
        // about an earlier one.
        fs::remove(InRun("temp.grd"));
        fs::remove(InRun("rkv.cfg"));
        c.arrange();
        launch.Answer(kAnswerOk, {nullptr});
        box.Expect(c.text, kAnswerOk, c.caption);
        CalculateContours(*view, kContourSoundLevel, &seams);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(fs::exists(InRun("temp.grd")), c.gridWritten);
        EXPECT_EQ(view->tracker.IsGridAttached(), c.gridWritten);
        EXPECT_FALSE(view->tracker.HasContours());
        EXPECT_EQ(view->invalidated, 0);
        // remove_all is needed because the second case made a directory with contents. Left in
        // place, it would also make the third case fail at the deletion.
        fs::remove_all(InRun("nmplot.dxf"));
        // A grid that stayed attached would bring up the question on unsaved work in the next
        // command, and no answer is scripted for it.
        view->tracker.DetachGrid();
    }
}

// A Cancel during the wait abandons the waiting and not the program. The test therefore checks the
// view after one Calculate and two Recalculate commands, and then ends the three programs they
// left behind.
TEST_F(ContourCommandTest, CancelInTheWaitLeavesTheProgramsRunningAndTheGridAttached) {
    SelectSquareZone();
    UseField(Plane);
    const std::string slow = (dir / "slow").string();
    // With exec the shell is replaced by sleep under the same process id, so the kill at the end
    // reaches the sleep itself and leaves no grandchild.
    std::ofstream(slow) << "#!/bin/sh\nexec sleep 600\n";
    ::chmod(slow.c_str(), 0755);
    SetExecutable(slow);
    // The 49 points of the primary grid use up the first 49 pumps. Plane adds none for refinement,
    // so pump 50 is the first one of the wait.
    gauges.PressAtPump(49 + 1, kGaugeCancelled);  // the first pump of the wait
    launch.Answer(kAnswerOk, {nullptr});
    CalculateContours(*view, kContourSoundLevel, &seams);
    EXPECT_TRUE(box.Asked().empty());
    EXPECT_TRUE(view->tracker.IsGridAttached());
    EXPECT_FALSE(view->tracker.HasContours());
    EXPECT_EQ(view->tracker.GetKind(), kContourNone) << "the kind keeps its previous value";
    // The view is redrawn although there are no contours, since the calculation has put its 49
    // points on the layer.
    EXPECT_EQ(view->invalidated, 1) << "refreshed to show the grid's points";
    EXPECT_EQ(EntitiesOn(view->DocumentDrawing(), kContourLayer, TG_POINT), 49);
    EXPECT_TRUE(ContourLines(view->DocumentDrawing(), kContourLayer).empty());

    // The same Cancel in Recalculate Contours refreshes the view only when it removed old contour
    // entities: the grid's points the first time, nothing the second.
    for (int expected : {2, 2}) {
        // A recalculation evaluates no grid, so its wait starts with the very first pump.
        gauges.PressAtPump(1, kGaugeCancelled);
        RecalculateContours(*view, &seams);
        // The count goes from 1 to 2 in the first pass, which removes the 49 points. In the second
        // pass the layer is already empty, and the count stays at 2.
        EXPECT_EQ(view->invalidated, expected);
        EXPECT_TRUE(view->tracker.IsGridAttached());
        EXPECT_EQ(EntitiesOn(view->DocumentDrawing(), kContourLayer, TG_POINT), 0);
    }
    EXPECT_TRUE(box.Asked().empty());

    // The programs still run (children of this process); end them here.
    const std::vector<pid_t> children = ChildrenOfThisProcess();
    // One program from Calculate Contour and one from each of the two recalculations. This is no
    // fatal check, because the loop below has to end the programs even when the count is wrong.
    EXPECT_EQ(children.size(), 3u);
    for (pid_t child : children) {
        // With WNOHANG, waitpid returns 0 while the child runs and its process id once it has
        // ended. After the kill a blocking waitpid reaps the child, so no zombie is left for later
        // tests.
        EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "still running";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// The grid file is written by hand from the library's own classes, read for its kind, and
// attached. The kind has to carry over to the choice of the relative levels, since no launch
// dialog supplies it here.
TEST_F(ContourCommandTest, RecalculateAfterLoadingANoiseReductionGridUsesTheRelativeLevels) {
    // A noise-reduction grid of an earlier calculation, loaded as the Load Grid File command does.
    FContourZone* zone = SelectSquareZone();
    const std::string saved = (dir / "reduction.grd").string();
    {
        // The inner block destroys the writer, the grid and the mesh before the file is read
        // again.
        FGridWriter writer(saved);
        FSurfaceMesh mesh(zone);
        FMeshContourSurface surface(mesh);
        FieldCalculator reduction(kContourNoiseReduction,
                                  [](double x, double) { return float(x / 10.0 - 6.0); });
        FGrid grid(&surface, &writer, &reduction, 1.0f, 10.0f, nullptr, nullptr, nullptr);
        // The values must exist before they are written, and the end record follows the grid.
        // Good() is asked after Close() so that a failure while closing would count as well.
        grid.CalculateValues();
        grid.WritePrimaryGrid(reduction.Kind(), zone);
        writer.WriteEnd();
        writer.Close();
        ASSERT_TRUE(writer.Good());
    }
    RKVGridReader reader(saved);
    reader.Read();
    ASSERT_EQ(reader.Kind(), kContourNoiseReduction);
    // The flag is cleared after attaching: the tracker keeps the path for the recalculation but
    // does not count the grid as unsaved. That is why IsGridAttached is expected to be false
    // further down.
    view->tracker.AttachGrid(saved);
    view->tracker.SetKind(reader.Kind());
    view->tracker.ClearGridFlag();
    view->tracker.SetZonePolygons({{0, 0}, {120, 0}, {120, 120}, {0, 120}});

    // The lock a running calculation holds does not keep the recalculation out.
    FFunctionLocker running(CalculationLock());
    RecalculateContours(*view, &seams);

    EXPECT_TRUE(box.Asked().empty());
    EXPECT_TRUE(view->tracker.HasContours());
    EXPECT_EQ(view->tracker.GetKind(), kContourNoiseReduction);
    EXPECT_FALSE(view->tracker.IsGridAttached()) << "not attached again";
    EXPECT_TRUE(runDocument->suspendCalls.empty()) << "editing is left alone";
    const std::vector<std::string> config = ReadLines(InRun("rkv.cfg"));
    // The bottom of the relative levels, -30, shows that the configuration was written for a noise
    // reduction and not with the absolute levels.
    EXPECT_NE(std::find(config.begin(), config.end(), " -3.000000e+01"), config.end());
    const std::vector<ContourLine> lines = ContourLines(view->DocumentDrawing(), kContourLayer);
    ASSERT_FALSE(lines.empty());
    // The field is x / 10 - 6, running from -6 at x = 0 to 6 at x = 120. Solved for x it gives 10
    // (level + 6), so the line of level 2 lies at x = 80.
    for (const ContourLine& line : lines) {
        for (const TG_PNT_3D& vertex : line.vertices)
            EXPECT_NEAR(vertex.x, 10.0 * (line.level + 6.0), 0.01);
    }
    EXPECT_EQ(view->invalidated, 1);
    EXPECT_FALSE(view->Filter().ShowReceivers());
}

// A calculator with one path per point whose evaluation at one point fails in a chosen way.
class FaultingCalculator : public SoundLevelCalculator {
public:
    // Each kind of fault leads to another exception in Attenuate; None goes through the same path
    // without throwing.
    enum Fault { None, FloatFault, SystemFault, Break };
    // atPoint counts from 1. With 0 no point ever matches, because the counter is raised before it
    // is compared.
    FaultingCalculator(Fault fault, int atPoint)
        : SoundLevelCalculator(nullptr, 5.0f, nullptr, nullptr, nullptr),
          fault(fault),
          atPoint(atPoint) {}

protected:
    // Adds a single path for each point, so that the calls of Attenuate can be counted as points.
    // That is what atPoint relies on.
    int WalkPaths(FGaugeDialog*) override {
        AddPath();
        return 0;
    }
    int Attenuate(FBarrierDesign*) override {
        // Only the one call whose count equals atPoint fails. Later points are evaluated as usual
        // if the calculation goes on after the fault.
        if (++points != atPoint) return 0;
        switch (fault) {
        case FloatFault: throw FFloatingPointException(SIGFPE, kFpeDivideByZero);
        case SystemFault: throw FSysException(11);
        case Break: throw FCalculationBreak("Invalid number of bounding legs");
        case None: break;
        }
        return 0;
    }
    // The same energy for every point at code 0, which makes the field flat, and a negative value
    // for any other code.
    float ManagerEnergy(int code) override { return code != 0 ? -1.0f : 1e6f; }

private:
    Fault fault;
    // Fixed at construction, whereas points rises for the object's whole life, so a calculator
    // serves one calculation only.
    int atPoint;
    int points = 0;
};

// Calls CalculateContourGrid directly instead of through the command, so the faults are seen in
// its result, its messages, the points drawn and the end of the file. A floating-point fault costs
// one point and the calculation goes on; a cancelled system fault or a calculation break ends it.
TEST_F(ContourCommandTest, GridCalculationReportsItsFaults) {
    FContourZone* zone = MakeZone({{0, 0}, {120, 0}, {120, 120}, {0, 120}});
    struct Case {
        const char* what;
        FaultingCalculator::Fault fault;
        std::vector<std::pair<const char*, int>>
            questions;  // text and answer, caption "Calculate Contour"
        bool result;
        int pointEntities;
        bool endRecord;
    };
    // Held in a variable because the table below keeps only the character pointer, which must stay
    // valid through the loop.
    const std::string systemText = FSysException(11).GetMessage();
    // Of the 49 points of the 7 x 7 grid, the one with the floating-point fault gets no entity,
    // which leaves 48. The calculations that are broken off at point 7 leave none at all, although
    // six points came before it.
    const Case cases[] = {
        {"no fault", FaultingCalculator::None, {}, true, 49, true},
        {"one floating-point fault: the point has no value, reported afterwards",
         FaultingCalculator::FloatFault,
         {{"Floating point exceptions during calculation.\nCaught 1 exception.", kAnswerOk}},
         true,
         48,
         true},
        {"a system fault whose question is cancelled",
         FaultingCalculator::SystemFault,
         {{"calculating vertical geometry", kAnswerCancel}, {systemText.c_str(), kAnswerOk}},
         false,
         0,
         false},
        {"a Cancel at an internal check says nothing more",
         FaultingCalculator::Break,
         {},
         false,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripted in the order in which the questions are to come up: for the system fault first
        // the one that is cancelled, then the system's own text.
        for (const auto& [text, answer] : c.questions) box.Expect(text, answer, kContourCaption);
        // A new calculator for each case, since its count of points must start at 0 for the fault
        // to hit the seventh point.
        FaultingCalculator calculator(c.fault, 7);
        TG_DATA_AREA* drawing = TG_CREATE_DATA_AREA();
        // All cases write to the same path. A case that expects no end record thus also shows that
        // the complete file of the case before was not left standing.
        const std::string grid = InRun("faults.grd");
        EXPECT_EQ(CalculateContourGrid(zone, base, grid.c_str(), &calculator, nullptr, drawing),
                  c.result);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(EntitiesOn(drawing, kContourLayer, TG_POINT), c.pointEntities);
        EXPECT_EQ(EndsWithEndRecord(grid), c.endRecord);
        EXPECT_FALSE(FFloatExceptionHandler::IsInstalled()) << "the guards are gone";
        // The drawing belongs to the test, which created it, and is released here after its
        // entities were counted.
        TG_PURGE_DATA_AREA(drawing);
    }
    for (const FScriptedMessageBox::Question& question : box.Asked())
        EXPECT_EQ(question.owner, nullptr);
    // Neither a zone that gives no mesh nor a grid file that cannot be written is calculated.
    FaultingCalculator calculator(FaultingCalculator::None, 0);
    // The three corners lie on the line y = 0 and enclose no area, so no mesh can be built from
    // them.
    FContourZone* flat = MakeZone({{0, 0}, {120, 0}, {240, 0}});
    EXPECT_FALSE(
        CalculateContourGrid(flat, base, InRun("flat.grd").c_str(), &calculator, nullptr, nullptr));
    // The directory "missing" was never created, so the file cannot be opened for writing.
    EXPECT_FALSE(CalculateContourGrid(zone, base, (dir / "missing" / "x.grd").c_str(), &calculator,
                                      nullptr, nullptr));
}

}  // namespace
