// Section lines of the plan view on real runs: the outline points of cut barriers, building rows
// and tree zones; the skew section (refusals, the view it opens, the cut line shown in the plan,
// refused there and removed with the view, its greyed commands, panning and rebuild); and the
// parallel-barrier design made from a cut of two walls with ground, a receiver and a roadway
// between them, and what is left of it when it is never remembered. Pictures "skew-section.png"
// and "section-plan.png" in $RKV_UI_SHOTS.
#include "iobjview_fixture.h"

#include <ui/iobjedit.h>
#include <ui/pbarview.h>
#include <ui/planview.h>
#include <ui/skewview.h>
#include <ui/viewtmpl.h>

#include <scrnenty/skewenty.h>
#include <scrnenty/skewpoint.h>
#include <scrnenty/skewsect.h>

#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odsys/odthreadmgr.h>
#include <odsys/odtls.h>

#include <gdi/device.h>
#include <gdi/gdi.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iobjview_test;
using uiframe::IDNO;
using uiframe::IDOK;
using uiframe::IDYES;

struct Outline {
    float x, y;
    int order;
    bool start, end;
};

std::vector<Outline> OutlineOf(float height, float base, float top) {
    FGroundSkewList profile;
    FPoint at(100.0f, 20.0f, 0.0f, 0);
    FPlanView::AddOutlinePoints(new FSortedSkewPoint(at, FObjectTypeBarrier, false), height, base, top, &profile);
    std::vector<Outline> out;
    for (FSortedSkewPoint* p : profile.Points())
        out.push_back({p->GetX(), p->GetY(), p->orderKey, p->bermStart, p->bermEnd});
    return out;
}

class SectionTest : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        RegisterViewTemplates();
        BindSkewViewTemplate();
        BindParallelBarrierViewTemplate();
    }
    void TearDown() override {
        CloseOpened();
        SetDrawingDataFactory({});
        InputViewTest::TearDown();
    }
    void CloseOpened() {
        if (FGVSDocument* r = run) {
            const std::vector<uiframe::TView*> all = r->Views();
            for (uiframe::TView* view : all) {
                if (auto* objectView = dynamic_cast<FObjectView*>(view); objectView != nullptr && objectView != plan.get()) {
                    objectView->SetDirty(false);
                    objectView->Destroy();
                    delete view;
                }
            }
        }
        if (plan) {
            plan->Destroy();
            plan.reset();
        }
    }

    // Two walls across the x axis at x = -100 and x = 100 (height 10), terrain lines across it at
    // x = -50 and x = 50, receiver R1 (height 5) at (0, 0), roadway Main across it at x = 30.
    void StoreSite() {
        OdBase* base = Run()->GetBase();
        ASSERT_EQ(StoreBarrier(base, "W1", {{-100, -60, 0}, {-100, 60, 0}}, 10.0f), 0);
        ASSERT_EQ(StoreBarrier(base, "W2", {{100, -60, 0}, {100, 60, 0}}, 10.0f), 0);
        ASSERT_EQ(StoreTerrainLine(base, "T1", {{-50, -60, 0}, {-50, 60, 0}}), 0);
        ASSERT_EQ(StoreTerrainLine(base, "T2", {{50, -60, 0}, {50, 60, 0}}), 0);
        ASSERT_EQ(StoreReceiver(base, "R1", {0, 0, 0}, 5.0f), 0);
        ASSERT_EQ(StoreRoadway(base, "Main", {{30, -60, 0}, {30, 60, 0}}), 0);
    }

    FPlanView* OpenPlan() {
        InstallDrawingDataFactory();
        Run()->RebuildDrawingData();
        plan = std::make_unique<FPlanView>(*Run());
        ShowWindow(*plan);
        return plan.get();
    }

    // Draws the section line from a to b (world x, y) with the command's two clicks.
    void DrawLine(uint32_t command, std::pair<float, float> a, std::pair<float, float> b) {
        plan->DispatchCommand(command);
        const auto p = Device(*plan, a.first, a.second);
        const auto q = Device(*plan, b.first, b.second);
        uit::MouseDown(*plan, {p.first, p.second});
        uit::MouseUp(*plan, {p.first, p.second});
        uit::MouseMove(*plan, {q.first, q.second});
        uit::MouseDown(*plan, {q.first, q.second});
        uit::MouseUp(*plan, {q.first, q.second});
    }

    template <class View>
    View* Opened() {
        for (uiframe::TView* view : Run()->Views())
            if (auto* typed = dynamic_cast<View*>(view)) return typed;
        return nullptr;
    }

    std::unique_ptr<FPlanView> plan;
};

}  // namespace

TEST(SectionOutline, WallsBlocksAndBermsGetTheirOutlinePoints) {
    struct Case {
        const char* what;
        float height, base, top;
        std::vector<Outline> expected;
    };
    const Case cases[] = {
        {"wall: base, top, base at one station",
         10, 0, 0,
         {{100, 20, 0, true, false}, {100, 30, 1, false, false}, {100, 20, 2, false, true}}},
        {"block one unit wide",
         8, 1, 1,
         {{100, 20, 0, true, false}, {100, 28, 1, false, false}, {101, 28, 0, false, false}, {101, 20, 1, false, true}}},
        {"berm trapezoid centred on its middle",
         6, 40, 8,
         {{100, 20, 0, true, false}, {116, 26, 0, false, false}, {124, 26, 0, false, false}, {140, 20, 0, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Outline> got = OutlineOf(c.height, c.base, c.top);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(got[i].x, c.expected[i].x);
            EXPECT_FLOAT_EQ(got[i].y, c.expected[i].y);
            EXPECT_EQ(got[i].order, c.expected[i].order);
            EXPECT_EQ(got[i].start, c.expected[i].start);
            EXPECT_EQ(got[i].end, c.expected[i].end);
        }
    }
}

TEST_F(SectionTest, NothingInTheViewOrInTheCutIsRefusedWithItsCaption) {
    StoreSite();
    OpenPlan();
    struct Case {
        uint32_t command;
        const char* caption;
    };
    for (const Case& c : {Case{kCmPlanSkewSection, kSkewErrorCaption}, Case{kCmNewParallelDesign, kParallelErrorCaption}}) {
        SCOPED_TRACE(c.caption);
        // A line in an empty part of the view cuts nothing.
        script->AnswerMessageBoxes({IDOK});
        DrawLine(c.command, {-140, 70}, {140, 70});
        ASSERT_FALSE(script->MessageBoxes().empty());
        EXPECT_EQ(script->MessageBoxes().back().text,
                  "There are no RKV Objects in the Current View which are in the desired Cross Section.");
        EXPECT_EQ(script->MessageBoxes().back().caption, c.caption);
        EXPECT_EQ(plan->InputMode(), kInputIdle);
        // Zoomed in on wall 1 alone, whose ends lie outside the window: it is never cut.
        FPoint a(-104, -4, 0, 0), b(-96, 4, 0, 0);
        plan->ZoomToWindow(&a, &b);
        uit::Pump();
        script->AnswerMessageBoxes({IDOK});
        DrawLine(c.command, {-102, 0}, {-98, 0});
        EXPECT_EQ(script->MessageBoxes().back().text, "There are no RKV Objects in the Current View.");
        EXPECT_EQ(script->MessageBoxes().back().caption, c.caption);
        plan->ZoomFullView();
        uit::Pump();
    }
    EXPECT_EQ(Opened<FSkewView>(), nullptr);
    EXPECT_EQ(Opened<FParallelBarrierView>(), nullptr);
}

// The plan as shown, without painting it again first.
QImage Shown(uiframe::TWindow& window) {
    uit::Pump();
    return uiframe::GrabWindow(window).convertToFormat(QImage::Format_RGB32);
}

// picture with the line a-b inverted over it, as a client context draws it.
QImage WithInvertedLine(QImage picture, std::pair<int, int> a, std::pair<int, int> b) {
    gdi::PainterDevice dc(&picture);
    gdi::SetROP2(&dc, gdi::R2_NOT);
    gdi::MoveToEx(&dc, a.first, a.second, nullptr);
    gdi::LineTo(&dc, b.first, b.second);
    return picture;
}

TEST_F(SectionTest, TheRubberLineFollowsTheMouseOverThePlanAndGoesWithTheSecondClick) {
    StoreSite();
    OpenPlan();
    const QImage plain = Shown(*plan);
    const auto a = Device(*plan, -140, 70), b = Device(*plan, 0, 40), c = Device(*plan, 140, 70);
    plan->DispatchCommand(kCmPlanSkewSection);
    uit::MouseDown(*plan, {a.first, a.second});
    uit::MouseUp(*plan, {a.first, a.second});
    uit::MouseMove(*plan, {b.first, b.second});
    EXPECT_EQ(Shown(*plan), WithInvertedLine(plain, a, b));
    // Moved on, the line before leaves no trace; a repaint of the plan meanwhile does not leave
    // it behind either.
    uit::MouseMove(*plan, {c.first, c.second});
    EXPECT_EQ(Shown(*plan), WithInvertedLine(plain, a, c));
    plan->Invalidate(true);
    uit::MouseMove(*plan, {b.first, b.second});
    EXPECT_EQ(Shown(*plan), WithInvertedLine(plain, a, b));
    // The line cuts nothing: the refusal, and the plan as it was.
    script->AnswerMessageBoxes({IDOK});
    uit::MouseMove(*plan, {c.first, c.second});
    uit::MouseDown(*plan, {c.first, c.second});
    uit::MouseUp(*plan, {c.first, c.second});
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(script->MessageBoxes().back().caption, kSkewErrorCaption);
    EXPECT_EQ(plan->InputMode(), kInputIdle);
    EXPECT_EQ(Shown(*plan), plain);
}

TEST_F(SectionTest, ASkewSectionShowsItsLineInThePlanUntilItCloses) {
    StoreSite();
    OpenPlan();
    RecordingView others(*Run());
    DrawLine(kCmPlanSkewSection, {-150, 0}, {150, 0});
    FSkewView* skew = Opened<FSkewView>();
    ASSERT_NE(skew, nullptr);
    EXPECT_EQ(skew->GetCrossings()->Count(), 6u);
    ASSERT_NE(skew->GetLine(), nullptr);
    ASSERT_NE(skew->GetLineEntity(), nullptr);
    OdString name;
    skew->GetLine()->GetName(name);
    EXPECT_EQ(std::string(name.StrGet()),
              std::string("Skew Section : ") + Run()->GetTitle() + " : " + std::to_string(skew->GetTitleIndex()));
    EXPECT_EQ(others.Count(vnObjectAdded), 1);
    FTGData* shared = dynamic_cast<FTGData*>(Run()->GetDrawingData());
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->GetEntities()->Contains(skew->GetLineEntity()));
    Picture(*plan, "section-plan");
    skew->Attr.W = 640;
    skew->Attr.H = 480;
    skew->Create();
    skew->ShowWindow(uiframe::SW_SHOW);
    uit::Pump();
    Picture(*skew, "skew-section");

    // The selection commands are greyed; a drag pans and selects nothing.
    for (uint32_t id : {57u, 189u, 190u, 191u, 192u, 200u, 199u, 201u, 202u, 215u}) {
        uiframe::TCommandEnabler enabler(id);
        skew->DispatchEnable(enabler);
        EXPECT_FALSE(enabler.IsEnabled()) << id;
    }
    uit::MouseDown(*skew, {300, 200});
    EXPECT_EQ(skew->MouseMode(), kMousePan);
    uit::MouseUp(*skew, {340, 220});
    EXPECT_TRUE(skew->GetSelection()->IsEmpty());

    // Deleting the line in the plan is refused.
    plan->GetSelection()->AddAtBack(skew->GetLineEntity());
    script->AnswerMessageBoxes({IDOK});
    plan->DispatchCommand(kCmDeleteObjects);
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(script->MessageBoxes().back().caption, "Delete Error");
    EXPECT_TRUE(shared->GetEntities()->Contains(skew->GetLineEntity()));
    plan->GetSelection()->Flush();

    // A change of a cut object leaves the section; a revert rebuilds it with a new line object.
    // (The new line may take the freed line's address, so the views' notice tells it apart.)
    const std::size_t entities = skew->GetDrawingData()->EntityCount();
    RecordingView sender(*Run());
    NotifyViewsEvent(&sender, vnObjectModified, 1, false);
    EXPECT_EQ(skew->GetDrawingData()->EntityCount(), entities);
    const int added = others.Count(vnObjectAdded);
    Run()->Revert(false);
    uit::Pump();
    EXPECT_EQ(others.Count(vnObjectAdded), added + 1);
    ASSERT_NE(skew->GetLine(), nullptr);
    ASSERT_NE(skew->GetLineEntity(), nullptr);

    // Closing takes the line out of the plan and tells the views.
    shared = dynamic_cast<FTGData*>(Run()->GetDrawingData());
    FSkewViewScreenEntity* line = skew->GetLineEntity();
    EXPECT_TRUE(shared->GetEntities()->Contains(line));
    const int deleted = others.Count(vnObjectDeleted);
    skew->Destroy();
    delete skew;
    EXPECT_EQ(others.Count(vnObjectDeleted), deleted + 1);
    for (FScreenEntity* entity : *shared->GetEntities()) EXPECT_NE(entity->GetEntityType(), kEntitySkewLine);
}

// A terrain line deleted from the run behind the plan's back, its points left behind and its
// entities still drawn: both section commands leave it out without a word.
TEST_F(SectionTest, ATerrainLineDeletedBehindThePlanIsLeftOutSilently) {
    StoreSite();
    OpenPlan();
    {
        FElevationLineAllSet lines(Run()->GetBase());
        OdObject* loaded = nullptr;
        for (long i = 0; i < static_cast<long>(lines.GetNum()); ++i) {
            ASSERT_EQ(lines.Get(loaded, i, OdSTART), 0);
            auto* line = static_cast<FElevationLine*>(loaded);
            const bool doomed = std::string(line->theName.StrGet()) == "T1";
            if (doomed) {
                ASSERT_GE(line->Delete(OdSHALLOW), 0);
            }
            lines.Unget(loaded);
            if (doomed) break;
        }
    }
    script->AnswerMessageBoxes({IDOK, IDOK});
    DrawLine(kCmPlanSkewSection, {-150, 0}, {150, 0});
    FSkewView* skew = Opened<FSkewView>();
    ASSERT_NE(skew, nullptr);
    skew->Attr.W = 640;
    skew->Attr.H = 480;
    skew->Create();
    skew->ShowWindow(uiframe::SW_SHOW);
    uit::Pump();
    std::size_t terrain = 0;
    for (FScreenEntity* entity : *skew->GetDrawingData()->GetEntities())
        if (entity->GetEntityType() == kEntityTerrainLine) ++terrain;
    EXPECT_EQ(terrain, 1u);
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    FParallelBarrierView* view = Opened<FParallelBarrierView>();
    ASSERT_NE(view, nullptr);
    RVDesign* design = view->GetDesign();
    ASSERT_NE(design, nullptr);
    OdObject* member = nullptr;
    ASSERT_EQ(design->theSurfaces.Get(member, 0, OdSTART), 0);
    // Wall 1 top and base, T2, the receiver, the roadway, wall 2 base and top: T1 is gone.
    EXPECT_EQ(static_cast<FPolylineObject*>(member)->GetPointSet()->GetNum(), 7u);
    design->theSurfaces.Unget(member);
    EXPECT_TRUE(script->MessageBoxes().empty());
}

// The skew drawing's build holds the run's reader lock over its walk of the crossings (so that each
// crossing's loads take it nested): let go once the view is built, a crossing left out or not, and
// the section the same.
TEST_F(SectionTest, ASkewSectionsBuildLetsGoOfTheReaderLockItHeldOverItsWalk) {
    StoreSite();
    OpenPlan();
    OdThreadMgr* threads = Run()->GetBase()->GetThreadMgr();
    ASSERT_NE(threads, nullptr);
    OdRW_Mutex* mutex = threads->GetMutex();
    ASSERT_NE(mutex, nullptr);
    auto readDepth = [&] {
        const uint32_t* word = OdTLSFindReaderWriterRecord(mutex);
        return word != nullptr ? *word : 0u;
    };
    {
        MTXChecker probe("probe", 0, Run()->GetBase());
        ASSERT_NE(readDepth(), 0u) << "a reader's hold shows in its thread's record";
    }
    ASSERT_EQ(readDepth(), 0u);
    struct Case {
        const char* what;
        bool deleteLine;  // T1 deleted behind the plan: its crossing is left out
        std::size_t terrain;
    } cases[] = {{"every crossing", false, 2}, {"a crossing left out", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.deleteLine) {
            FElevationLineAllSet lines(Run()->GetBase());
            OdObject* loaded = nullptr;
            for (long i = 0; i < static_cast<long>(lines.GetNum()); ++i) {
                ASSERT_EQ(lines.Get(loaded, i, OdSTART), 0);
                auto* line = static_cast<FElevationLine*>(loaded);
                const bool doomed = std::string(line->theName.StrGet()) == "T1";
                if (doomed) {
                    ASSERT_GE(line->Delete(OdSHALLOW), 0);
                }
                lines.Unget(loaded);
                if (doomed) break;
            }
        }
        DrawLine(kCmPlanSkewSection, {-150, 0}, {150, 0});
        FSkewView* skew = Opened<FSkewView>();
        ASSERT_NE(skew, nullptr);
        skew->Attr.W = 640;
        skew->Attr.H = 480;
        skew->Create();
        skew->ShowWindow(uiframe::SW_SHOW);
        uit::Pump();
        std::size_t terrain = 0;
        for (FScreenEntity* entity : *skew->GetDrawingData()->GetEntities())
            if (entity->GetEntityType() == kEntityTerrainLine) ++terrain;
        EXPECT_EQ(terrain, c.terrain);
        EXPECT_EQ(readDepth(), 0u) << "no reader held after the build";
        skew->Destroy();
        delete skew;
    }
    EXPECT_TRUE(script->MessageBoxes().empty());
}

// The design's line shows in the plan once the command ends, as a fresh paint of the plan draws it.
TEST_F(SectionTest, TheDesignsLineShowsInThePlanAsAFreshPaintDrawsIt) {
    StoreSite();
    OpenPlan();
    const QImage before = Shown(*plan);
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    ASSERT_NE(Opened<FParallelBarrierView>(), nullptr);
    const QImage shown = Shown(*plan);
    EXPECT_NE(shown, before);
    plan->Invalidate(true);
    EXPECT_EQ(Shown(*plan), shown);
}

TEST_F(SectionTest, TwoWallsGiveASurfaceFromTopToTopWithTheLocationAndRoadwayBetween) {
    StoreSite();
    const auto siteTraffic = FTrafficChoiceAllSet(Run()->GetBase()).GetNum();
    OpenPlan();
    auto* others = new RecordingView(*Run());  // the run's document deletes it when it closes
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    FParallelBarrierView* view = Opened<FParallelBarrierView>();
    ASSERT_NE(view, nullptr);
    RVDesign* design = view->GetDesign();
    ASSERT_NE(design, nullptr);
    EXPECT_TRUE(view->VnIsDirty());
    EXPECT_TRUE(view->IsDesignUnstored());
    EXPECT_EQ(others->Count(vnObjectAdded), 1);
    ASSERT_EQ(design->theReceivers.GetNum(), 1u);
    ASSERT_EQ(design->theSources.GetNum(), 1u);
    ASSERT_EQ(design->theSurfaces.GetNum(), 1u);
    // The run's counters went up for the design and its members, and were stored with them.
    auto counters = [&] {
        std::vector<int> out;
        if (FPreferences* p = Run()->GetRunPreferences()) {
            out = {p->theRVDesignCounter, p->theRVReceiverCounter, p->theRVSourceCounter, p->theRVSurfaceCounter};
            p->Forget();
        }
        return out;
    };
    const std::vector<int> numbered = counters();
    ASSERT_EQ(numbered.size(), 4u);
    for (int counter : numbered) EXPECT_GE(counter, 1);

    auto pointsOf = [](FPolylineObject* object) {
        std::vector<std::pair<float, float>> out;
        FPointOnDemandLSet* set = object->GetPointSet();
        for (long i = 0; i < static_cast<long>(set->GetNum()); ++i) {
            FPoint* p = nullptr;
            if (set->Get(p, i, OdSTART) != 0 || p == nullptr) continue;
            out.push_back({p->GetX(), p->GetY()});
            set->Unget(p);
        }
        return out;
    };
    OdObject* member = nullptr;
    ASSERT_EQ(design->theSurfaces.Get(member, 0, OdSTART), 0);
    const auto surface = pointsOf(static_cast<FPolylineObject*>(member));
    design->theSurfaces.Unget(member);
    // Stations from the line's start at about x = -150: wall 1 at 50, terrain lines at 100 and 200,
    // the receiver at 150, the roadway at 180, wall 2 at 250.
    const std::vector<std::pair<float, float>> expected{{50, 10}, {50, 0},  {100, 0}, {150, 0},
                                                        {180, 0}, {200, 0}, {250, 0}, {250, 10}};
    ASSERT_EQ(surface.size(), expected.size());
    for (std::size_t i = 0; i < surface.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(surface[i].first, expected[i].first, 2.0);
        EXPECT_NEAR(surface[i].second, expected[i].second, 1e-3);
    }
    ASSERT_EQ(design->theReceivers.Get(member, 0, OdSTART), 0);
    const auto location = pointsOf(static_cast<FPolylineObject*>(member));
    design->theReceivers.Unget(member);
    ASSERT_EQ(location.size(), 1u);
    EXPECT_NEAR(location[0].first, 150, 2.0);
    EXPECT_NEAR(location[0].second, 5.0, 1e-3);
    ASSERT_EQ(design->theSources.Get(member, 0, OdSTART), 0);
    const auto roadway = pointsOf(static_cast<FPolylineObject*>(member));
    design->theSources.Unget(member);
    ASSERT_EQ(roadway.size(), 1u);
    EXPECT_NEAR(roadway[0].second, 0.1, 1e-3);

    // Closed with No and the run saved and opened again: nothing of the design is left.
    script->AnswerMessageBoxes({IDNO});
    EXPECT_TRUE(view->CanClose());
    CloseOpened();
    ASSERT_TRUE(run->Commit(true));
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    run = OpenRun("plan");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(RVDesignAllSet(run->GetBase()).GetNum(), 0u);
    // The roadway's own traffic definition went with it.
    EXPECT_EQ(FTrafficChoiceAllSet(run->GetBase()).GetNum(), siteTraffic);
    FReceiverAllSet receivers(run->GetBase());
    EXPECT_EQ(receivers.GetNum(), 1u);
    EXPECT_EQ(counters(), numbered);
}

namespace {

std::string IdentityOf(const OdObjId& id) { return std::to_string(id.GetHigh()) + "/" + std::to_string(id.GetLow()); }

std::string IdentityOf(const OdOnDemand& reference) { return IdentityOf(reference.GetRef().GetObjId()); }

// Number and coordinates of every point of set, one line each; a point that cannot be loaded
// gives a line saying so.
void DescribePoints(FPointOnDemandLSet& set, std::vector<std::string>& out) {
    for (long i = 0; i < static_cast<long>(set.GetNum()); ++i) {
        FPoint* p = nullptr;
        if (set.Get(p, i, OdSTART) != 0 || p == nullptr) {
            out.push_back("  point " + std::to_string(i) + " missing");
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  point %s #%d (%.6g, %.6g, %.6g)", IdentityOf(p->GetObjId()).c_str(),
                      static_cast<int>(p->theNumber), p->GetX(), p->GetY(), p->GetZ());
        out.push_back(line);
        set.Unget(p);
    }
}

// What a design holds, one line a value: its name and two points, then each location, roadway
// and surface with its name, number, the design it names and its points.
std::vector<std::string> DescribeDesign(RVDesign& design) {
    std::vector<std::string> out{"design " + IdentityOf(design.GetObjId()) + " " + design.theName.StrGet()};
    DescribePoints(design.thePoints, out);
    for (OdObjectSet* set : {static_cast<OdObjectSet*>(&design.theReceivers),
                             static_cast<OdObjectSet*>(&design.theSources),
                             static_cast<OdObjectSet*>(&design.theSurfaces)}) {
        for (long i = 0; i < static_cast<long>(set->GetNum()); ++i) {
            OdObject* member = nullptr;
            if (set->Get(member, i, OdSTART) != 0 || member == nullptr) {
                out.push_back("member " + std::to_string(i) + " missing");
                continue;
            }
            std::string line = "member " + IdentityOf(member->GetObjId());
            if (auto* location = dynamic_cast<RVReceiver*>(member))
                line += " location " + std::string(location->theName.StrGet()) + " #" +
                        std::to_string(location->theNumber) + " of " + IdentityOf(location->theDesign);
            else if (auto* roadway = dynamic_cast<RVSource*>(member))
                line += " roadway " + std::string(roadway->theName.StrGet()) + " #" +
                        std::to_string(roadway->theNumber) + " of " + IdentityOf(roadway->theDesign);
            else if (auto* surface = dynamic_cast<RVSurface*>(member))
                line += " surface " + std::string(surface->theName.StrGet()) + " of " + IdentityOf(surface->theDesign);
            out.push_back(line);
            if (auto* polyline = dynamic_cast<FPolylineObject*>(member)) DescribePoints(*polyline->GetPointSet(), out);
            set->Unget(member);
        }
    }
    return out;
}

}  // namespace

TEST_F(SectionTest, AGeneratedDesignIsStoredWholeAndReadsBackTheSameOnceRemembered) {
    StoreSite();
    OpenPlan();
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    FParallelBarrierView* view = Opened<FParallelBarrierView>();
    ASSERT_NE(view, nullptr);
    RVDesign* design = view->GetDesign();
    ASSERT_NE(design, nullptr);

    // Made at once: every member and every point of the design is in the database already,
    // before anything is remembered.
    std::size_t stored = 0;
    auto expectStored = [&](OdObject& object, const std::string& what) {
        EXPECT_TRUE(object.IsStored()) << what;
        ++stored;
    };
    auto expectPointsStored = [&](FPointOnDemandLSet& set, const std::string& owner) {
        for (long i = 0; i < static_cast<long>(set.GetNum()); ++i) {
            FPoint* p = nullptr;
            ASSERT_EQ(set.Get(p, i, OdSTART), 0);
            expectStored(*p, owner + " point " + std::to_string(i));
            set.Unget(p);
        }
    };
    expectPointsStored(design->thePoints, "design");
    for (OdObjectSet* set : {static_cast<OdObjectSet*>(&design->theReceivers),
                             static_cast<OdObjectSet*>(&design->theSources),
                             static_cast<OdObjectSet*>(&design->theSurfaces)}) {
        for (long i = 0; i < static_cast<long>(set->GetNum()); ++i) {
            OdObject* member = nullptr;
            ASSERT_EQ(set->Get(member, i, OdSTART), 0);
            auto* polyline = dynamic_cast<FPolylineObject*>(member);
            ASSERT_NE(polyline, nullptr);
            const std::string name = "member " + IdentityOf(member->GetObjId());
            expectStored(*member, name);
            expectPointsStored(*polyline->GetPointSet(), name);
            set->Unget(member);
        }
    }
    // Two design points, a location and a roadway of one point each, a surface of eight.
    EXPECT_EQ(stored, 2u + 2u + 2u + 1u + 8u);

    const std::vector<std::string> made = DescribeDesign(*design);
    const OdObjId identity = design->GetObjId();
    EXPECT_TRUE(view->VnCommit(false));
    EXPECT_FALSE(view->IsDesignUnstored());
    CloseOpened();
    ASSERT_TRUE(run->Commit(true));
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    run = OpenRun("plan");
    ASSERT_NE(run, nullptr);
    RVDesignAllSet designs(run->GetBase());
    ASSERT_EQ(designs.GetNum(), 1u);
    RVDesign* reopened = nullptr;
    ASSERT_EQ(designs.Get(reopened, 0, OdSTART), 0);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(IdentityOf(reopened->GetObjId()), IdentityOf(identity));
    EXPECT_EQ(DescribeDesign(*reopened), made);
    designs.Unget(reopened);
}

// What the command wrote of the design, read back from the run over the objects in memory, is
// what they hold: the design's two points with the heights of the trimmed profile's ends (set
// after the points were first stored), every member and every point.
TEST_F(SectionTest, WhatTheCommandWroteOfTheDesignReadsBackAsTheObjectsHoldIt) {
    StoreSite();
    OpenPlan();
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    FParallelBarrierView* view = Opened<FParallelBarrierView>();
    ASSERT_NE(view, nullptr);
    RVDesign* design = view->GetDesign();
    ASSERT_NE(design, nullptr);
    ASSERT_TRUE(view->IsDesignUnstored());

    // Each point's coordinates are spoiled in memory and read again from the run.
    std::vector<float> ends;
    auto expectPointsReadBack = [&](FPointOnDemandLSet& set, const std::string& owner) {
        for (long i = 0; i < static_cast<long>(set.GetNum()); ++i) {
            FPoint* p = nullptr;
            ASSERT_EQ(set.Get(p, i, OdSTART), 0);
            const float x = p->GetX(), y = p->GetY(), z = p->GetZ();
            if (&set == &design->thePoints) ends.push_back(z);
            p->X() = -1234.5f;
            p->Y() = -1234.5f;
            p->Z() = -1234.5f;
            EXPECT_GE(p->Refresh(), 0) << owner << " point " << i;
            EXPECT_EQ(p->GetX(), x) << owner << " point " << i;
            EXPECT_EQ(p->GetY(), y) << owner << " point " << i;
            EXPECT_EQ(p->GetZ(), z) << owner << " point " << i;
            set.Unget(p);
        }
    };
    expectPointsReadBack(design->thePoints, "design");
    for (OdObjectSet* set : {static_cast<OdObjectSet*>(&design->theReceivers),
                             static_cast<OdObjectSet*>(&design->theSources),
                             static_cast<OdObjectSet*>(&design->theSurfaces)}) {
        for (long i = 0; i < static_cast<long>(set->GetNum()); ++i) {
            OdObject* member = nullptr;
            ASSERT_EQ(set->Get(member, i, OdSTART), 0);
            auto* polyline = dynamic_cast<FPolylineObject*>(member);
            ASSERT_NE(polyline, nullptr);
            expectPointsReadBack(*polyline->GetPointSet(), "member " + IdentityOf(member->GetObjId()));
            set->Unget(member);
        }
    }
    // The walls' tops (10 above the ground) end the profile at both sides.
    EXPECT_EQ(ends, (std::vector<float>{10.0f, 10.0f}));
}

TEST_F(SectionTest, ADesignWhoseSurfaceCannotBeMadeLeavesNothingInTheSavedRun) {
    StoreSite();
    FPolylineObjectAllSet polylines(Run()->GetBase());
    const auto site = polylines.GetNum();
    const auto siteTraffic = FTrafficChoiceAllSet(Run()->GetBase()).GetNum();
    // The cross-section counter is full: the surface is refused after the location and the
    // roadway were made.
    FPreferences* preferences = Run()->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->theRVSurfaceCounter = 32767;
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    OpenPlan();
    script->AnswerMessageBoxes({IDOK});
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    EXPECT_EQ(Opened<FParallelBarrierView>(), nullptr);
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(script->MessageBoxes().front().caption, std::string("Numbering"));

    CloseOpened();
    ASSERT_TRUE(run->Commit(true));
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    run = OpenRun("plan");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(RVDesignAllSet(run->GetBase()).GetNum(), 0u);
    EXPECT_EQ(FPolylineObjectAllSet(run->GetBase()).GetNum(), site);
    EXPECT_EQ(FTrafficChoiceAllSet(run->GetBase()).GetNum(), siteTraffic);
}

TEST_F(SectionTest, BermsAreCutAsTrapezoidsAlongTheSectionAndFlatOnesAsWalls) {
    OdBase* base = Run()->GetBase();
    ASSERT_EQ(StoreBarrier(base, "W1", {{-100, -60, 0}, {-100, 60, 0}}, 10.0f), 0);
    ASSERT_EQ(StoreBarrier(base, "W2", {{100, -60, 0}, {100, 60, 0}}, 10.0f), 0);
    // Berm A crosses the section at 30 degrees through x = -40 (top width 8, height 6, rise 1 in
    // run 2); berm B crosses it square at x = 40 with a rise of 0, which is cut as a wall.
    const float c = std::cos(30.0f * 3.14159265f / 180.0f) * 50.0f, s = 25.0f;
    ASSERT_EQ(StoreBarrier(base, "A", {{-40 - c, -s, 0}, {-40 + c, s, 0}}, 6.0f), 0);
    ASSERT_EQ(StoreBarrier(base, "B", {{40, -60, 0}, {40, 60, 0}}, 6.0f), 0);
    FBarrierAllSet barriers(base);
    for (long i = 0; i < static_cast<long>(barriers.GetNum()); ++i) {
        OdObject* loaded = nullptr;
        ASSERT_EQ(barriers.Get(loaded, i, OdSTART), 0);
        auto* barrier = static_cast<FBarrier*>(loaded);
        const std::string name = barrier->theName.StrGet();
        if (name == "A" || name == "B") {
            barrier->theType = 1;
            barrier->theTopWidth = 8.0f;
            barrier->theRun = 2.0f;
            barrier->theRise = name == "A" ? 1.0f : 0.0f;
            ASSERT_GE(barrier->Store(OdDEEP), 0);
        }
        barriers.Unget(loaded);
    }
    OpenPlan();
    DrawLine(kCmNewParallelDesign, {-150, 0}, {150, 0});
    FParallelBarrierView* view = Opened<FParallelBarrierView>();
    ASSERT_NE(view, nullptr);
    RVDesign* design = view->GetDesign();
    ASSERT_NE(design, nullptr);
    OdObject* member = nullptr;
    ASSERT_EQ(design->theSurfaces.Get(member, 0, OdSTART), 0);
    std::vector<std::pair<float, float>> surface;
    FPointOnDemandLSet* set = static_cast<FPolylineObject*>(member)->GetPointSet();
    for (long i = 0; i < static_cast<long>(set->GetNum()); ++i) {
        FPoint* p = nullptr;
        ASSERT_EQ(set->Get(p, i, OdSTART), 0);
        surface.push_back({p->GetX(), p->GetY()});
        set->Unget(p);
    }
    design->theSurfaces.Unget(member);
    // A at station 110: half top a = 4 / sin 30 = 8, half base b = (8 + 6 / 0.5) / sin 30 = 40.
    const std::vector<std::pair<float, float>> expected{{50, 10}, {50, 0},  {70, 0},  {102, 6},  {118, 6},
                                                        {150, 0}, {190, 0}, {190, 6}, {190, 0}, {250, 0},
                                                        {250, 10}};
    ASSERT_EQ(surface.size(), expected.size());
    for (std::size_t i = 0; i < surface.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(surface[i].first, expected[i].first, 2.0);
        EXPECT_NEAR(surface[i].second, expected[i].second, 1e-3);
    }
    // Never remembered: it goes with the view.
    view->SetDirty(false);
}

TEST_F(SectionTest, APendingInputDialogStopsTheSectionWithItsMessage) {
    StoreSite();
    OpenPlan();
    for (uint32_t command : {kCmPlanSkewSection, kCmNewParallelDesign}) {
        SCOPED_TRACE(command);
        PendingDialog pending(*Run());
        script->AnswerMessageBoxes({IDOK});
        DrawLine(command, {-150, 0}, {150, 0});
        ASSERT_EQ(pending.asked.size(), 1u);
        ASSERT_FALSE(script->MessageBoxes().empty());
        const std::string text = script->MessageBoxes().back().text;
        EXPECT_EQ(text.rfind("You must First Apply Changes in Input Dialog", 0), 0u) << text;
        EXPECT_NE(text.find(command == kCmPlanSkewSection ? "before Creating a Skew View."
                                                          : "before Creating a Parallel Barrier Design."),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(Opened<FSkewView>(), nullptr);
    EXPECT_EQ(Opened<FParallelBarrierView>(), nullptr);
}

TEST_F(SectionTest, TheCommandsShowTheirPickHelpWhenThePreferencesAskAndWaitForTheFirstPoint) {
    StoreSite();
    OpenPlan();
    struct Case {
        uint32_t command;
        int popup;
        int help;
        int mode;
    };
    const Case cases[] = {{kCmPlanSkewSection, 1, kHelpSkewSection, kInputSkewFirstPoint},
                          {kCmNewParallelDesign, 1, kHelpParallelDesign, kInputParallelFirstPoint},
                          {kCmPlanSkewSection, 0, 0, kInputSkewFirstPoint},
                          {kCmNewParallelDesign, 0, 0, kInputParallelFirstPoint}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " popup help " + std::to_string(c.popup));
        FPreferences* preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->thePopupHelp = static_cast<int16_t>(c.popup);
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
        const std::size_t before = script->HelpRequests().size();
        plan->DispatchCommand(c.command);
        EXPECT_EQ(plan->InputMode(), c.mode);
        if (c.popup != 0) {
            ASSERT_EQ(script->HelpRequests().size(), before + 1);
            EXPECT_EQ(script->HelpRequests().back().file, "rkv.hlp");
            EXPECT_EQ(script->HelpRequests().back().command, kHelpContextPopup);
            EXPECT_EQ(script->HelpRequests().back().data, static_cast<uintptr_t>(c.help));
        } else {
            EXPECT_EQ(script->HelpRequests().size(), before);
        }
        // A press is ignored; the first release takes the first point.
        const auto p = Device(*plan, -150, 0);
        uit::MouseDown(*plan, {p.first, p.second});
        EXPECT_EQ(plan->InputMode(), c.mode);
        uit::MouseUp(*plan, {p.first, p.second});
        EXPECT_EQ(plan->InputMode(), c.mode + 1);
        EXPECT_EQ(plan->LastMousePoint(), uiframe::TPoint(p.first, p.second));
    }
}
