// The Import DXF File command on real runs and input views, offscreen: the message file, the
// question before earlier DXF data is destroyed, Cancel, a failing store and a refused file leave
// the run's DXF polylines as they were (read back from the run), the background goes, and a
// complete import leaves the new polylines drawn and the kept entities on "DXF W".
#include <dxfimp/dxffileimport.h>
#include <dxfimp/dxfimportcmd.h>

#include <appsvc/gauge.h>
#include <appsvc/settings.h>

#include <fstream>
#include <string>
#include <vector>

#include "dxfgroups.h"
#include "iobjedit_fixture.h"

namespace {

using namespace iobjedit_test;
using dxfgroups::Groups;

// The file question of the tests: the path and the check box given, or Cancel.
class ChosenFile : public FDXFFileUi {
public:
    // The call is counted before the path is looked at, so a test can tell a question that was
    // cancelled from one that was never put. On Cancel both outputs stay as the caller set them.
    bool AskDXFFile(FWindow*, std::string* chosen, bool* background) override {
        ++asked;
        if (path.empty()) return false;
        *chosen = path;
        *background = asBackground;
        return true;
    }
    // Empty by default, which plays Cancel; a test that wants an import sets it before the call.
    std::string path;
    bool asBackground = false;
    int asked = 0;
};

// With feet chosen, coordinates come through unscaled: an x of 200 in the drawing is still 200 in
// the extents checked below.
class FeetUnits : public FDXFUnitsUi {
public:
    bool AskUnits(FWindow*, int32_t* index) override {
        *index = kDXFFeet;
        return true;
    }
};

// Zero lets the store go on. Counting from 0, the hundredth point is number 99, so earlier points
// have been accepted by the time of the error and the import has work to take back.
int FailAtTheHundredthPoint(int stored) { return stored == 99 ? -2030 : 0; }

class ImportCommandTest : public EditTest {
protected:
    // The base set-up runs first and the base tear-down last, so everything installed here lives
    // within the fixture's own lifetime.
    void SetUp() override {
        EditTest::SetUp();
        SetProgramDirectory(directory.string());
        // The import wants this file before it puts its first question. One dummy line is enough
        // for these tests, as its presence is what counts.
        std::ofstream(directory / "DXFMSG.DAT") << "messages\n";
        // Each setter returns the dialog that was installed before. It has to be kept and put
        // back, because file and units are members of the fixture and a pointer to them must not
        // outlive the test.
        previousFile = SetDXFFileUi(&file);
        previousUnits = SetDXFUnitsUi(&units);
        // The command of the view finds the import through this table. Most tests below call
        // ImportDXFFile directly, and the one that dispatches kCmImportDXF depends on this entry.
        InputImportFunctions().importDXFFile = ImportDXFFile;
    }
    void TearDown() override {
        SetDXFFileUi(previousFile);
        SetDXFUnitsUi(previousUnits);
        // Cleared here as well as at the end of the failure test, since a fatal assertion there
        // returns before its own reset and the next test would inherit the failing store.
        SetDXFPointStoreHook(nullptr);
        SetProgramDirectory("");
        EditTest::TearDown();
    }

    // Two earlier DXF polylines (three segments), saved with the run.
    void StoreEarlierPolylines() {
        // Three points make two segments and the separate segment makes the third, which is why
        // the tests expect 3 screen entities from two polylines.
        ASSERT_EQ(StoreDxfPolyline(Base(), {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}}, 1), 0);
        ASSERT_EQ(StoreDxfSegment(Base(), {0, 10, 0}, {40, 10, 0}, 10), 0);
        // Committed, so that these polylines already belong to the saved run when an import starts
        // and are not part of its own pending work.
        ASSERT_TRUE(Run()->Commit(true));
    }
    // A drawing of a line, a circle and a text.
    std::string WriteDrawing(const std::string& name = "site.dxf") {
        const std::string path = (directory / name).string();
        dxfgroups::Drawing()
            .Layers({{"0"}})
            .Entities(Groups()
                          .Append(dxfgroups::Line({0, 0, 0}, {200, 100, 0}))
                          .Append(dxfgroups::Circle({100, 50, 0}, 30))
                          .Append(dxfgroups::Text({20, 80, 0}, 8, "Site")))
            .Write(path);
        return path;
    }
    // A background entity in drawing, on "DXF W".
    static void AddBackground(FTGData* drawing) {
        TG_ENTITY* entity = TG_CREATE_ENTITY();
        TG_LINE_ENT* line = TG_CREATE_LINE_ENT();
        TG_SET_LINE_ENT(0, 0, 0, 10, 10, 0, line);
        TG_SET_ENTITY(TG_LINE, nullptr, "DXF W", "BYLAYER", 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, line, entity);
        // A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(drawing->GetDataArea(), TG_ADD, 0, entity), 0);
    }
    // Counts by exact layer name. A missing list counts as empty, and an entity without a layer
    // name is passed over rather than compared.
    static int OnLayer(FTGData* drawing, const char* layer) {
        int n = 0;
        const LL_LIST* list = drawing->GetDataArea()->entities;
        for (const LL_ITEM* item = list != nullptr ? list->head : nullptr; item != nullptr; item = item->next)
            if (const char* l = static_cast<const TG_ENTITY*>(item->data)->layer; l != nullptr && std::string(l) == layer)
                ++n;
        return n;
    }
    static int DXFScreenEntities(EditView& view) {
        int n = 0;
        // The comparison adds 1 or 0. The count is of segments as drawn, not of polylines.
        for (FScreenEntity* entity : *view.GetDrawingData()->GetEntities()) n += entity->GetEntityType() == kEntityDXF;
        return n;
    }
    // The points of every DXF polyline of the run, polyline by polyline.
    std::vector<std::vector<std::array<float, 3>>> DXFPolylines() {
        std::vector<std::vector<std::array<float, 3>>> all;
        FDXFPolylineAllSet* extent = Run()->DXFPolylines();
        // The number of polylines is not asked for beforehand: the index rises until Get reports
        // an error or hands out no object.
        for (long i = 0;; ++i) {
            FDXFPolyline* polyline = nullptr;
            if (extent->Get(polyline, i, OdSTART, nullptr, nullptr) != 0 || polyline == nullptr) break;
            // The points are copied out before the polyline is given back, so a result taken
            // before an import can still be compared after that import has deleted the objects.
            all.push_back(Places(PointsOf(polyline)));
            extent->Unget(polyline);
        }
        return all;
    }

    ChosenFile file;
    FeetUnits units;
    FDXFFileUi* previousFile = nullptr;
    FDXFUnitsUi* previousUnits = nullptr;
};

TEST_F(ImportCommandTest, WithoutTheMessageFileNothingIsAsked) {
    std::filesystem::remove(directory / "DXFMSG.DAT");
    // A usable file is offered all the same, so an import that went past the missing message file
    // would show up in the count of questions and in the run.
    file.path = WriteDrawing();
    EditView* view = OpenView();
    // Answers are queued before the call, because the boxes open inside it.
    script->AnswerMessageBoxes({uiframe::IDOK});
    // Starts as true, since a false could not show whether the import had left the flag alone or
    // cleared it.
    bool background = true;
    EXPECT_FALSE(ImportDXFFile(view, &background, view->GetDrawingData()));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"DXF Import Error|DXF Message File Not Found."}));
    EXPECT_EQ(file.asked, 0);
    EXPECT_TRUE(background) << "the flag is left alone";
    EXPECT_TRUE(DXFPolylines().empty());
}

TEST_F(ImportCommandTest, AFileImportMakesDrawnPolylinesAndKeepsTheTextOnTheBackground) {
    file.path = WriteDrawing();
    EditView* view = OpenView();
    EXPECT_EQ(DXFScreenEntities(*view), 0);
    // Set against the expected result, so the false checked afterwards must have been written by
    // the import from the check box.
    bool background = true;
    EXPECT_TRUE(ImportDXFFile(view, &background, view->GetDrawingData()));
    EXPECT_FALSE(background);
    // The run held no DXF polylines, so there was nothing to ask about.
    EXPECT_TRUE(Boxes().empty());
    const auto polylines = DXFPolylines();
    ASSERT_EQ(polylines.size(), 2u);
    EXPECT_EQ(polylines[0].size(), 2u);
    // The closing point is not stored a second time. The last of the 36 points is joined to the
    // first, which gives 36 segments below; an open polyline would give 35.
    EXPECT_EQ(polylines[1].size(), 36u) << "a circle of radius 30 in steps of 10 degrees";
    // One screen entity per segment: the line's one and the closed circle's 36.
    EXPECT_EQ(DXFScreenEntities(*view), 1 + 36);
    // Only the text stays behind. A count of 3 would mean that the line and the circle had been
    // kept twice, as polylines and as background.
    EXPECT_EQ(OnLayer(view->GetDrawingData(), "DXF W"), 1);
    // The layer table is built from the filter, so the flag has to be set before the rebuild, and
    // both before the picture is taken.
    view->viewFilter.SetFlag(FViewFilter::kDXFBackground, true);
    view->GetDrawingData()->BuildLayerTable(&view->viewFilter, view, 1);
    view->ZoomFullView();
    // The pixel near the lower left corner serves as the sample of an undrawn place.
    const QImage picture = Picture(*view, "dxf-file-import");
    // The line runs from one corner of the drawing to the other: its middle is drawn.
    EXPECT_NE(picture.pixel(Device(*view, 100, 50).first, Device(*view, 100, 50).second),
              picture.pixel(5, picture.height() - 5));
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(ImportCommandTest, TheCommandReachesTheImportThroughTheSeam) {
    file.path = WriteDrawing();
    file.asBackground = true;
    EditView* view = OpenView();
    EXPECT_TRUE(view->DispatchCommand(kCmImportDXF));
    EXPECT_TRUE(view->DXFImported());
    EXPECT_FALSE(view->DXFImportedAsObjects());
    // Here the command itself has switched the background on; the tests that call the import
    // directly must set this flag themselves.
    EXPECT_TRUE(view->viewFilter.Flag(FViewFilter::kDXFBackground));
    EXPECT_TRUE(DXFPolylines().empty()) << "a background makes no run objects";
}

TEST_F(ImportCommandTest, NoToTheQuestionKeepsThePolylinesAndLosesTheBackground) {
    // An assertion inside the helper would end the helper alone. The wrapper ends the test too,
    // which otherwise could compare an empty run with an empty run and pass.
    ASSERT_NO_FATAL_FAILURE(StoreEarlierPolylines());
    const auto before = DXFPolylines();
    file.path = WriteDrawing();
    EditView* view = OpenView();
    AddBackground(view->GetDrawingData());
    const int drawn = DXFScreenEntities(*view);
    EXPECT_EQ(drawn, 3);
    script->AnswerMessageBoxes({uiframe::IDNO});
    bool background = false;
    EXPECT_FALSE(ImportDXFFile(view, &background, view->GetDrawingData()));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("destroy all existing Imported DXF Data"), std::string::npos);
    EXPECT_EQ(DXFPolylines(), before);
    EXPECT_EQ(DXFScreenEntities(*view), drawn);
    // The answer No protects the polylines only: the line added above is gone although the import
    // returned false.
    EXPECT_EQ(OnLayer(view->GetDrawingData(), "DXF W"), 0);
}

TEST_F(ImportCommandTest, ABackgroundReplacesTheOldOneAndTheRunsPolylinesAfterYes) {
    ASSERT_NO_FATAL_FAILURE(StoreEarlierPolylines());
    file.path = WriteDrawing();
    file.asBackground = true;
    EditView* view = OpenView();
    AddBackground(view->GetDrawingData());
    script->AnswerMessageBoxes({uiframe::IDYES});
    bool background = false;
    EXPECT_TRUE(ImportDXFFile(view, &background, view->GetDrawingData()));
    EXPECT_TRUE(background);
    EXPECT_EQ(Boxes().size(), 1u) << "the question only";
    EXPECT_TRUE(DXFPolylines().empty());
    // The three earlier segments have left the view and the background adds none of this kind.
    EXPECT_EQ(DXFScreenEntities(*view), 0);
    // The file's line, circle and text; the old background line is gone.
    EXPECT_EQ(OnLayer(view->GetDrawingData(), "DXF W"), 3);
    // The drawing held entities before: its extents are the import's.
    EXPECT_FLOAT_EQ(view->GetDrawingData()->ExtentsMaximum()->GetX(), 200.0f);
    // The line's end sets this maximum: the circle reaches y = 50 + 30 = 80 and the text starts at
    // 80 with a height of 8.
    EXPECT_FLOAT_EQ(view->GetDrawingData()->ExtentsMaximum()->GetY(), 100.0f);
    EXPECT_FLOAT_EQ(view->GetDrawingData()->ExtentsMinimum()->GetX(), 0.0f);
    view->viewFilter.SetFlag(FViewFilter::kDXFBackground, true);
    view->GetDrawingData()->BuildLayerTable(&view->viewFilter, view, 1);
    view->ZoomFullView();
    // The picture is not compared with anything; drawing it must merely go through without a
    // database error.
    Picture(*view, "dxf-background-import");
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// What must leave the run's DXF polylines, and their screen entities, as they were.
TEST_F(ImportCommandTest, CancelFailuresAndRefusedFilesLeaveTheRunAsItWas) {
    ASSERT_NO_FATAL_FAILURE(StoreEarlierPolylines());
    const auto before = DXFPolylines();
    Groups many;
    // Radii from 50 to 89, forty circles in all, give enough work for Cancel and the failing store
    // to strike in the middle of an import.
    for (int i = 0; i < 40; ++i) many.Append(dxfgroups::Circle({0, 0, 0}, 50.0 + i));
    const std::string circles = (directory / "circles.dxf").string();
    dxfgroups::Drawing().Layers({{"0"}}).Entities(many).Write(circles);
    Groups points;
    // The loop includes the limit itself: with the 32767 named in the message below, i runs from 0
    // to 32767 and makes 32768 points, one too many.
    for (int i = 0; i <= kDXFListLimit; ++i) points.Append(dxfgroups::Point({double(i), 0, 0}));
    const std::string huge = (directory / "huge.dxf").string();
    dxfgroups::Drawing().Entities(points).Write(huge);
    const std::string binary = (directory / "binary.dxf").string();
    // The length 7 is given because the literal begins with a zero byte; without it the string
    // would end there and be empty.
    std::ofstream(binary, std::ios::binary) << std::string("\x00\x01\xff\xfe\x1a\x00\x7f", 7) << std::string(500, '\x03');

    struct Case {
        const char* name;
        std::string path;
        bool cancel;
        FDXFPointStoreHook hook;
        std::vector<std::string> messages;  // fragments after the question
        // The number of database errors expected. Only the failing store is reported that way, and
        // it brings no box after the question; the other cases bring a box and no database error.
        int dbReports;
    };
    const Case cases[] = {
        {"Cancel in the entity pass", circles, true, nullptr, {"You Have Aborted the DXF Import."}, 0},
        {"a store failing at the 100th point", circles, false, FailAtTheHundredthPoint, {}, 1},
        {"a file over the list limit", huge, false, nullptr, {"huge.dxf fills a list to its limit of 32767"}, 0},
        {"a binary file", binary, false, nullptr, {"binary.dxf holds no DXF section"}, 0},
    };
    // All cases share this view and the same expected state, so damage done by one case would also
    // show in those after it.
    EditView* view = OpenView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of boxes grows over the whole test; remembering its length lets each case look
        // at its own boxes alone.
        const std::size_t seen = Boxes().size();
        dbErrors.Clear();
        file.path = c.path;
        SetDXFPointStoreHook(c.hook);
        FScriptedGaugeUi gauges;
        if (c.cancel) gauges.PressAtValue(10);
        FScopedGaugeUi scopedGauges(gauges);
        std::vector<int> answers{uiframe::IDYES};
        // Yes to the question, then one OK for each expected message: the Cancel case gets Yes and
        // OK, the failing store just Yes.
        answers.resize(1 + c.messages.size(), uiframe::IDOK);
        script->AnswerMessageBoxes(answers);
        bool background = false;
        EXPECT_FALSE(ImportDXFFile(view, &background, view->GetDrawingData()));
        const auto all = Boxes();
        const std::vector<std::string> boxes(all.begin() + static_cast<long>(seen), all.end());
        // Fatal on purpose, as the loop below indexes the boxes by the expected number of
        // messages.
        ASSERT_EQ(boxes.size(), 1 + c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_NE(boxes[1 + i].find(c.messages[i]), std::string::npos) << boxes[1 + i];
        EXPECT_EQ(dbErrors.Entries().size(), static_cast<std::size_t>(c.dbReports));
        // The user has agreed to the destruction in each case, yet the old polylines must survive
        // because no new ones could take their place.
        EXPECT_EQ(DXFPolylines(), before);
        EXPECT_EQ(DXFScreenEntities(*view), 3);
    }
    SetDXFPointStoreHook(nullptr);
    // The run as saved holds them too.
    ASSERT_TRUE(Run()->Commit(true));
    // Read again after a commit, since a deletion left pending by a failed import would take
    // effect with it.
    EXPECT_EQ(DXFPolylines(), before);
}

}  // namespace
