// The import of card files into a run through command 52 of an input view: the objects as the
// kernel reads them back after Save, metric values, the heights of grouped receivers, roadways
// under barriers and factors, the pending-dialog question, a cancel, a failing store and files
// that cannot be read. Card files are small text files written by the tests.
#include <brismer/brisinput.h>

#include "iobjedit_fixture.h"

#include <appsvc/gauge.h>

#include <odcore/odallset.h>

#include <fstream>

namespace {

using namespace iobjedit_test;
using uiframe::IDCANCEL;
using uiframe::IDOK;

// What the kernel holds of a run, read through a handle of its own.
struct StoredRoadPoint {
    std::string name;
    float x, y, z;
    int number;
    std::vector<std::array<int, 3>> flows;  // kind, volume, speed (mph, rounded)
    std::string trafficId;                  // identity of the point's traffic definition
};
struct StoredRoadway {
    std::string name;
    float width;
    int vehiclesAffected;
    std::vector<std::array<int, 3>> flows;
    std::vector<StoredRoadPoint> points;
};
struct StoredBarrierPoint {
    float x, y, z, height;
    int onStructure;
    int portions;
};
struct StoredBarrier {
    std::string name;
    int type;
    float maximumHeight, increment;
    int up, down, onStructure;
    std::vector<StoredBarrierPoint> points;
};
struct StoredReceiver {
    std::string name;
    float height;
    float x, y, z;
    // In the order of theAdjustments; the roadway an adjustment belongs to is not kept.
    std::vector<float> factors;
};
// Holds plain copies with no pointer into the store, so a test can compare them after the handle
// that read them is gone.
struct StoredRun {
    std::vector<StoredRoadway> roadways;
    std::vector<StoredBarrier> barriers;
    std::vector<StoredReceiver> receivers;
};

// A string the kernel holds as null reads as "", so the two cannot be told apart in a comparison.
std::string Text(const OdString& text) {
    return text.StrGet() != nullptr ? text.StrGet() : "";
}

// Gives an empty vector for an unassigned reference as well as for one that cannot be fetched.
// What is fetched is handed back with Unget once its numbers are copied. The speed is rounded to a
// whole number so that flows compare exactly after a unit conversion.
std::vector<std::array<int, 3>> FlowsOf(FTrafficChoiceOnDemand& reference) {
    std::vector<std::array<int, 3>> flows;
    FTrafficChoice* traffic = nullptr;
    if (!reference.IsAssigned() || reference.Get(traffic) != 0 || traffic == nullptr) return flows;
    for (long i = 0; i < static_cast<long>(traffic->theFlows.GetNum()); ++i) {
        FVehicleFlowStruct* flow = nullptr;
        if (traffic->theFlows.Get(flow, i, OdSTART) != 0 || flow == nullptr) break;
        flows.push_back({flow->theVehicleType, flow->theHourlyVolume,
                         static_cast<int>(std::lround(flow->theHourlySpeed.Value()))});
        traffic->theFlows.Unget(flow);
    }
    reference.Unget(traffic);
    return flows;
}

// Walks an extent by position until Get fails or yields null, so a read error looks like the end
// and shows up as missing objects. The object is released right after read returns; read therefore
// has to copy what it needs and must not keep the reference.
template <class Extent, class Object, class Read>
void EachObject(OdBase* base, Read read) {
    Extent extent(base);
    for (long i = 0;; ++i) {
        Object* object = nullptr;
        if (extent.Get(object, i, OdSTART, nullptr, nullptr) != 0 || object == nullptr) break;
        read(*object);
        extent.Unget(object);
    }
}

// Appends to run in the order of the extents and returns 0 in any case; failures show in the tests
// as wrong sizes or empty fields, not as a status.
int ReadRun(OdBase* base, StoredRun& run) {
    EachObject<FRoadwayAllSet, FRoadway>(base, [&](FRoadway& roadway) {
        StoredRoadway stored{Text(roadway.theName), roadway.theWidth.Value(), roadway.theVehiclesAffected,
                             FlowsOf(roadway.theTraffic), {}};
        for (long i = 0; i < static_cast<long>(roadway.thePoints.GetNum()); ++i) {
            FRoadPoint* point = nullptr;
            if (roadway.thePoints.Get(point, i, OdSTART) != 0 || point == nullptr) break;
            char id[64] = "";
            if (point->theTraffic.IsAssigned()) {
                FTrafficChoice* traffic = nullptr;
                if (point->theTraffic.Get(traffic) == 0 && traffic != nullptr) {
                    // The address of the fetched definition, as text, serves as its identity: two
                    // points sharing one definition would give the same string. It stays empty for
                    // a point with no traffic assigned.
                    std::snprintf(id, sizeof(id), "%p", static_cast<void*>(traffic));
                    point->theTraffic.Unget(traffic);
                }
            }
            stored.points.push_back({Text(point->theName), point->GetX(), point->GetY(), point->GetZ(),
                                     point->theNumber, FlowsOf(point->theTraffic), id});
            roadway.thePoints.Unget(point);
        }
        run.roadways.push_back(stored);
    });
    EachObject<FBarrierAllSet, FBarrier>(base, [&](FBarrier& barrier) {
        StoredBarrier stored{Text(barrier.theName),  barrier.theType,
                             barrier.theMaximumHeight.Value(), barrier.thePerturbationIncrement.Value(),
                             barrier.thePerturbationsUp, barrier.thePerturbationsDown,
                             barrier.theOnStructure, {}};
        for (long i = 0; i < static_cast<long>(barrier.thePoints.GetNum()); ++i) {
            FBarrierPoint* point = nullptr;
            if (barrier.thePoints.Get(point, i, OdSTART) != 0 || point == nullptr) break;
            stored.points.push_back({point->GetX(), point->GetY(), point->GetZ(), point->theHeight.Value(),
                                     point->theOnStructure, static_cast<int>(point->theShieldedPortions.GetNum())});
            barrier.thePoints.Unget(point);
        }
        run.barriers.push_back(stored);
    });
    EachObject<FReceiverAllSet, FReceiver>(base, [&](FReceiver& receiver) {
        // The coordinates start at 0 and keep that value if the receiver's point cannot be
        // fetched.
        StoredReceiver stored{Text(receiver.theName), receiver.theHeight.Value(), 0, 0, 0, {}};
        FPoint* point = nullptr;
        if (receiver.thePoint.Get(point, 0, OdSTART) == 0 && point != nullptr) {
            stored.x = point->GetX();
            stored.y = point->GetY();
            stored.z = point->GetZ();
            receiver.thePoint.Unget(point);
        }
        for (long i = 0; i < static_cast<long>(receiver.theAdjustments.GetNum()); ++i) {
            FRoadAdjustment* adjustment = nullptr;
            if (receiver.theAdjustments.Get(adjustment, i, OdSTART) != 0 || adjustment == nullptr) break;
            stored.factors.push_back(adjustment->GetFactor());
            receiver.theAdjustments.Unget(adjustment);
        }
        run.receivers.push_back(stored);
    });
    return 0;
}

// Two two-point roadways with traffic, a wall standing on both, three receivers of which two
// share a place (grounds 100 and 90), and a shielding-factor block.
const char* const kEnglishFile =
    "TEST RUN\n"
    "PLAN Y\n"
    "2 2\n"
    "'ROAD 1  '\n"
    "CARS 1200 55\n"
    "HT 40 45\n"
    "L /\n"
    "P1 0 0 10\n"
    "P2 100 0 12\n"
    "L /\n"
    "ROAD 2\n"
    "L /\n"
    "Q1 0 50 0\n"
    "Q2 100 50 0\n"
    "L /\n"
    "3 1\n"
    "WALL\n"
    "W1 0 20 15 5 2.5 3\n"
    "W2 100 20 16 4\n"
    "S /\n"
    "2 1 2\n"
    "5 3\n"
    "R1 10 10 105\n"
    "R2 10 10 95\n"
    "R3 50 80 20\n"
    "6 2\n"
    "\n"
    "2*0 -2.7 0.5 2*0\n"
    "7/\n";

// Fixture for imports into the run of an open view. A test writes a card file, imports it through
// the command or an input object of its own, and calls SavedRun last, because that call deletes
// the views and closes the run.
class BrisaImport : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        // Comes after the base set-up and before a test issues the import command.
        InstallBrisaImport();
    }
    std::string WriteCardFile(const std::string& name, const std::string& text) {
        const std::string path = (directory / name).string();
        // Binary mode keeps line ends and zero bytes as given. The temporary stream closes at the
        // end of the statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Saves and closes the run (and the views) and reads it back through a handle of its own.
    StoredRun SavedRun() {
        // From here on a test's own view pointer is dangling; only the returned copy may be used.
        for (EditView* view : views) {
            view->Destroy();
            delete view;
        }
        views.clear();
        data.clear();
        FGVSDocument* document = Run();
        EXPECT_TRUE(document->Commit(true));  // also what was stored without marking the run
        EXPECT_TRUE(document->Close());
        manager->CloseDoc(*document);
        // The document has been closed and handed to CloseDoc, so the fixture's pointers are
        // cleared rather than left pointing at it.
        run = nullptr;
        recorder = nullptr;
        StoredRun stored;
        EXPECT_EQ(WithRunHandle("plan", [&](OdBase* base) { return ReadRun(base, stored); }), 0);
        return stored;
    }
    // Runs command 52 on view with the file dialog answered.
    void RunCommand(EditView& view, const std::string& path, bool factors) {
        // The answer has to be queued first, since the dialog is asked for inside the command. The
        // third value is the state of the shielding-factor box.
        script->AnswerFileDialogs({{IDOK, path, factors}});
        view.CmImportBrisa();
    }
};

// Covers the whole path: command, file dialog, drawing, save and a fresh read. The expected values
// follow from the lines of kEnglishFile, apart from a few that the import supplies itself.
TEST_F(BrisaImport, CommandImportsEverythingAndTheKernelReadsItBack) {
    EditView* view = OpenView();
    const std::string path = WriteCardFile("site.dat", kEnglishFile);
    const std::size_t entitiesBefore = view->GetDrawingData()->GetEntities()->Count();
    RunCommand(*view, path, true);
    ASSERT_EQ(script->FileDialogTitles().size(), 1u);
    EXPECT_EQ(script->FileDialogTitles()[0], "Import Brisa-2.0 Input File");
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(dbErrors.Entries().size(), 0u);
    // Two roadway segments, one wall segment, three receivers drawn in the view.
    EXPECT_GE(view->GetDrawingData()->GetEntities()->Count(), entitiesBefore + 6);
    EXPECT_TRUE(Run()->IsDirty());
    Picture(*view, "brisa-import");

    const StoredRun run = SavedRun();
    ASSERT_EQ(run.roadways.size(), 2u);
    const StoredRoadway& road = run.roadways[0];
    EXPECT_EQ(road.name, "'ROAD 1  '");  // the raw name line
    // The file has no field for the width or the vehicles affected; both values come from the
    // import.
    EXPECT_FLOAT_EQ(road.width, 12.0f);
    EXPECT_EQ(road.vehiclesAffected, 0);
    // A traffic line gives volume before speed: "CARS 1200 55" becomes kind 0, volume 1200, speed
    // 55, and "HT 40 45" becomes kind 2. There is no "MT" line, so kind 1 is absent rather than
    // present with zeros.
    EXPECT_EQ(road.flows, (std::vector<std::array<int, 3>>{{0, 1200, 55}, {2, 40, 45}}));
    ASSERT_EQ(road.points.size(), 2u);
    EXPECT_EQ(road.points[1].name, "P2");
    EXPECT_FLOAT_EQ(road.points[1].x, 100.0f);
    EXPECT_FLOAT_EQ(road.points[1].z, 12.0f);
    EXPECT_NE(road.points[0].number, road.points[1].number);
    // Every point has a traffic definition of its own, a copy of the roadway's.
    for (const StoredRoadPoint& point : road.points) EXPECT_EQ(point.flows, road.flows);
    // Equal flows alone would also pass if both points shared one definition; the identities show
    // that they do not.
    EXPECT_NE(road.points[0].trafficId, road.points[1].trafficId);
    // A roadway without traffic lines: no traffic, nor on its points.
    EXPECT_TRUE(run.roadways[1].flows.empty());
    EXPECT_TRUE(run.roadways[1].points[0].flows.empty());

    ASSERT_EQ(run.barriers.size(), 1u);
    const StoredBarrier& wall = run.barriers[0];
    EXPECT_EQ(wall.name, "WALL");
    EXPECT_EQ(wall.type, 0);
    // Not in the file either, unlike the increment 2.5 and the count 3, which are the last two
    // fields of the first wall point "W1 0 20 15 5 2.5 3". The one count serves for both up and
    // down.
    EXPECT_FLOAT_EQ(wall.maximumHeight, 99.0f);
    EXPECT_FLOAT_EQ(wall.increment, 2.5f);
    EXPECT_EQ(wall.up, 3);
    EXPECT_EQ(wall.down, 3);
    EXPECT_EQ(wall.onStructure, 1);
    ASSERT_EQ(wall.points.size(), 2u);
    for (const StoredBarrierPoint& point : wall.points) {
        EXPECT_EQ(point.portions, 2);  // one segment of each of the two roadways
        EXPECT_EQ(point.onStructure, 1);
    }
    // Wall lines give the top before the ground, so W1 with 15 and 5 stands on 5 with height 15 -
    // 5 = 10, and W2 with 16 and 4 has height 12.
    EXPECT_FLOAT_EQ(wall.points[0].z, 5.0f);
    EXPECT_FLOAT_EQ(wall.points[0].height, 10.0f);
    EXPECT_FLOAT_EQ(wall.points[1].height, 12.0f);

    ASSERT_EQ(run.receivers.size(), 3u);
    // Grounds 100 and 90 at one place: both on 90, heights 15 and 5.
    EXPECT_FLOAT_EQ(run.receivers[0].z, 90.0f);
    EXPECT_FLOAT_EQ(run.receivers[0].height, 15.0f);
    EXPECT_FLOAT_EQ(run.receivers[1].z, 90.0f);
    EXPECT_FLOAT_EQ(run.receivers[1].height, 5.0f);
    // R3 is alone at its place, so its ground is just the file's 20 less the receiver height of 5,
    // with no lowering to a neighbour.
    EXPECT_FLOAT_EQ(run.receivers[2].z, 15.0f);
    // Cells (receiver fastest): R1/road 1, R2/road 1 none; R3/road 1 -2.7 -> -2; R1/road 2 0.5 -> 0.
    EXPECT_TRUE(run.receivers[1].factors.empty());
    // "2*0 -2.7 0.5 2*0" fills 2 + 1 + 1 + 2 = 6 cells, three receivers by two roadways. The value
    // -2.7 lands in cell 2: 2 % 3 is the third receiver and 2 / 3 the first roadway.
    EXPECT_EQ(run.receivers[2].factors, (std::vector<float>{-2.0f}));
    // Cell 3 is the first receiver on the second roadway. The reader skips only cells that are
    // exactly zero, so 0.5 still makes an adjustment, whose factor is then cut to 0.
    EXPECT_EQ(run.receivers[0].factors, (std::vector<float>{0.0f}));
}

// "*Y" marks the file as metric and "T" is its title. There is no plan line, so the reader pushes
// "2 1" back and takes it as the first card line. Both receivers share a place, which checks the
// grouping together with the conversion.
TEST_F(BrisaImport, MetricFilesAreStoredInFeet) {
    EditView* view = OpenView();
    const std::string path = WriteCardFile("metric.dat",
                                           "*Y\nT\n2 1\nR\nCARS 100 80\nL /\nA 100 0 10\nB 200 0 10\nL /\n"
                                           "5 2\nR1 5 5 101.524\nR2 5 5 91.524\n");
    RunCommand(*view, path, false);
    EXPECT_TRUE(Boxes().empty());
    const StoredRun run = SavedRun();
    ASSERT_EQ(run.roadways.size(), 1u);
    EXPECT_NEAR(run.roadways[0].points[0].x, 328.084f, 1e-3);
    EXPECT_NEAR(run.roadways[0].points[0].z, 32.8084f, 1e-3);
    EXPECT_EQ(run.roadways[0].flows[0][2], 50);  // 80 km/h is 49.7 mph
    ASSERT_EQ(run.receivers.size(), 2u);
    // 91.524 less the metric receiver height of 1.524 leaves a ground of 90 m, the lower of the
    // two, and both receivers are put on it.
    EXPECT_NEAR(run.receivers[0].z, 90.0f * 3.280839895f, 1e-3);
    // The receiver height is 5 feet in metric files too and is not converted; only the 10 m
    // between the two grounds is, giving about 37.81.
    EXPECT_NEAR(run.receivers[0].height, 5.0f + 10.0f * 3.280839895f, 1e-3);
    EXPECT_NEAR(run.receivers[1].height, 5.0f, 1e-5);
}

// With the box off, the "6 2" line only changes the current card. The factor lines after it fall
// through the card loop unread until "7/" ends it.
TEST_F(BrisaImport, WithoutTheBoxNoFactorsAreMade) {
    EditView* view = OpenView();
    RunCommand(*view, WriteCardFile("site.dat", kEnglishFile), false);
    const StoredRun run = SavedRun();
    ASSERT_EQ(run.receivers.size(), 3u);
    for (const StoredReceiver& receiver : run.receivers) EXPECT_TRUE(receiver.factors.empty());
}

TEST_F(BrisaImport, CancelledImportLeavesTheRunAsItWas) {
    // An object stored beforehand shows that a cancel takes back the import's own work and nothing
    // else.
    ASSERT_EQ(StoreReceiver(Base(), "Kept", {1, 2, 3}), 0);
    EditView* view = OpenView();
    const std::string path = WriteCardFile("site.dat", kEnglishFile);
    for (int pressAt : {1, 2}) {
        SCOPED_TRACE(pressAt);
        // Built anew in each round so that one record is expected each time. It is declared before
        // the scoped installation, which therefore ends first, while the gauges still exist.
        FScriptedGaugeUi gauges;
        gauges.PressAtPump(pressAt);
        FScopedGaugeUi installed(gauges);
        script->AnswerMessageBoxes({IDOK});
        // Boxes() keeps growing over the rounds, so the check is on the difference.
        const std::size_t boxes = Boxes().size();
        RunCommand(*view, path, true);
        ASSERT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(Boxes().back(), "User Break|Brisa import aborted.");
        // A single gauge serves the whole import, whichever step the break comes at.
        ASSERT_EQ(gauges.Records().size(), 1u);
        EXPECT_EQ(gauges.Records()[0]->caption, "Importing Brisa");
    }
    const StoredRun run = SavedRun();
    EXPECT_TRUE(run.roadways.empty());
    EXPECT_TRUE(run.barriers.empty());
    ASSERT_EQ(run.receivers.size(), 1u);
    EXPECT_EQ(run.receivers[0].name, "Kept");
}

// An import whose n-th store fails.
class FailingStoreInput : public FBrisaInput {
public:
    FailingStoreInput(FInputObjectView* view, FGVSDocument* run, int failAt)
        : FBrisaInput(view, run), failAt(failAt) {}
    // Counts the failing call as well, so it equals failAt exactly when the import stops at the
    // failure.
    int stores = 0;

protected:
    int Store(OdObject* object, int depth) override {
        // Counting before comparing makes failAt 1-based. The failing object does not reach the
        // real Store, while a later call would pass through and raise the count, which the test
        // would notice.
        if (++stores == failAt) return -2002;
        return FBrisaInput::Store(object, depth);
    }

private:
    int failAt;
};

TEST_F(BrisaImport, AFailingStoreIsReportedOnceAndAbortsTheImport) {
    EditView* view = OpenView();
    const std::string path = WriteCardFile("site.dat", kEnglishFile);
    // These have to stay within the number of stores the file causes; beyond it no store would
    // fail and Import would succeed.
    for (int failAt : {1, 4, 9, 14}) {
        SCOPED_TRACE(failAt);
        const std::size_t reports = dbErrors.Entries().size();
        // A new input per round starts the count at 0 again, while the view and the run are
        // reused, so leftovers of an earlier round would pile up in the run.
        FailingStoreInput input(view, Run(), failAt);
        EXPECT_FALSE(input.Import(path, true));
        EXPECT_EQ(input.stores, failAt);  // nothing stored after the failure
        ASSERT_EQ(dbErrors.Entries().size(), reports + 1);
        EXPECT_EQ(dbErrors.Entries().back().status, -2002);
    }
    // SavedRun commits even what was stored without marking the run, so empty lists mean the
    // objects stored before the failure were taken back.
    const StoredRun run = SavedRun();
    EXPECT_TRUE(run.roadways.empty());
    EXPECT_TRUE(run.barriers.empty());
    EXPECT_TRUE(run.receivers.empty());
}

TEST_F(BrisaImport, UnreadableFilesGetAMessageNamingThem) {
    EditView* view = OpenView();
    const std::string missing = (directory / "missing.dat").string();
    // A directory with a file's name: the path exists, yet it holds no lines to import.
    const std::string folder = (directory / "folder.dat").string();
    fs::create_directories(folder);
    // The explicit length of 19 is needed: built from the literal alone, the string would end at
    // the zero byte after "R". That byte sits in a roadway's name line and sets the reader's
    // sawBinary.
    const std::string binary = WriteCardFile("binary.dat", std::string("T\n2 1\nR\0\x7f\x01\nL /\nL /\n", 19));
    for (const std::string& path : {missing, folder, binary}) {
        SCOPED_TRACE(path);
        script->AnswerMessageBoxes({IDOK});
        // Import is called directly, so no file dialog takes part and only the message box needs
        // an answer.
        FBrisaInput input(view, Run());
        EXPECT_FALSE(input.Import(path, true));
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back(),
                  "Brisa Import Error|The file \"" + path + "\" cannot be read as a Brisa-2.0 input file.");
    }
    const StoredRun run = SavedRun();
    EXPECT_TRUE(run.roadways.empty());
}

// Checks the order of the questions: unapplied dialog changes come before the file dialog, and a
// refusal at either one ends the command without an import.
TEST_F(BrisaImport, PendingDialogChangesAreAskedFirst) {
    EditView* view = OpenView();
    recorder->holdsUnapplied = true;
    view->CmImportBrisa();  // the recorder answers the query: nothing else happens
    EXPECT_EQ(recorder->asked, 1);
    EXPECT_TRUE(script->FileDialogTitles().empty());

    recorder->holdsUnapplied = false;
    // Queued only now, because the first call must not get as far as the file dialog.
    script->AnswerFileDialogs({{IDCANCEL, "", true}});
    view->CmImportBrisa();  // the file dialog cancelled: nothing imported
    // The titles add up over both calls, so 1 means that only the second one opened the dialog.
    EXPECT_EQ(script->FileDialogTitles().size(), 1u);
    EXPECT_TRUE(SavedRun().roadways.empty());
}

}  // namespace
