// The templates of the windows on a run and the openers: the table of templates, finding an open
// dialog by name (restored when minimised), new views each time, unbound templates, other
// documents, and the index helpers.
#include <ui/viewtmpl.h>

#include <ui/listview.h>

#include <uiframe/frame.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "gvsview_fixture.h"
#include "odaxdoc_fixture.h"

namespace {

using gvsview_test::RecordingView;

TEST(ViewTemplates, TheTwentyOneTemplatesInRegistrationOrder) {
    RegisterViewTemplates();
    RegisterInputDialogTemplates();
    // A repeated registration must add nothing. If it did, the size check below would fail before
    // any row is compared.
    RegisterViewTemplates();  // once only
    struct Row {
        const char* description;
        const char* filter;
        const char* extension;
        long flags;
    };
    // The order is part of what is tested. "List View" stands here twice, told apart by its filter
    // and extension, so a description alone does not identify a template.
    const Row rows[] = {
        {"Plan View", "", "", 0x4C002002},
        {"Perspective View", "*", "RUN", 0x4C001002},
        {"Skew Section", "*", "RUN", 0x4E001002},
        {"Roadway Profile View", "*", "RUN", 0x4E001002},
        {"Barrier View", "*", "RUN", 0x4E001002},
        {"Parallel Barrier View", "*", "RUN", 0x4E001002},
        {"List View", "*", "RUN", 0x4E001002},
        {"List View", "*.*", "OUT", 0x4C001002},
        {"Barrier Input", "*", "RUN", 0x4C001002},
        {"Roadway Input", "*", "RUN", 0x4C001002},
        {"Receiver Input", "*", "RUN", 0x4C001002},
        {"Terrain Line Input", "*", "RUN", 0x4C001002},
        {"Ground Zone Input", "*", "RUN", 0x4C001002},
        {"Tree Zone Input", "*", "RUN", 0x4C001002},
        {"Building Row Input", "*", "RUN", 0x4C001002},
        {"Contour Zone Input", "*", "RUN", 0x4C001002},
        {"Traffic Input", "*", "RUN", 0x4C001002},
        {"User-defined Vehicles", "*", "RUN", 0x4C001002},
        {"Parallel Roadways Input", "*", "RUN", 0x4E001002},
        {"Parallel Cross Section Input", "*", "RUN", 0x4E001002},
        {"Parallel Analysis Location Input", "*", "RUN", 0x4E001002},
    };
    const auto& registered = RegisteredViewTemplates();
    // Fatal, because the loop takes its index from the registered templates and would read past
    // the end of rows if there were more of them.
    ASSERT_EQ(registered.size(), std::size(rows));
    for (size_t i = 0; i < registered.size(); ++i) {
        SCOPED_TRACE(rows[i].description);
        EXPECT_EQ(registered[i]->GetDescription(), rows[i].description);
        EXPECT_EQ(registered[i]->GetFileFilter(), rows[i].filter);
        EXPECT_EQ(registered[i]->GetDefaultExt(), rows[i].extension);
        EXPECT_EQ(registered[i]->GetDirectory(), "");
        EXPECT_EQ(registered[i]->GetFlags(), rows[i].flags);
    }
    EXPECT_EQ(registered.front(), &PlanViewTemplate());
    // Index 7 is the eighth row, the "List View" for OUT files. Comparing addresses proves that
    // the accessor returns the registered object itself and not an equal one.
    EXPECT_EQ(registered[7], &OutputViewTemplate());
    EXPECT_EQ(registered.back(), &ParallelReceiverDialogTemplate());
}

// The answer 0 has two meanings: the template is first, or it is not there. In planFirst the plan
// view gives 0 because it is first and the output view gives 0 because it is absent, so a caller
// cannot tell the two apart from the index.
TEST(ViewTemplates, IndexOfPointerAnswersZeroWhenAbsent) {
    uiframe::TDocTemplate* withPlan[] = {&ListViewTemplate(), &OutputViewTemplate(), &PlanViewTemplate()};
    uiframe::TDocTemplate* planFirst[] = {&PlanViewTemplate(), &ListViewTemplate()};
    uiframe::TDocTemplate* without[] = {&ListViewTemplate(), &PerspectiveViewTemplate()};
    struct Case {
        const char* what;
        uiframe::TDocTemplate* const* array;
        int count;
        int plan;
        int output;
    };
    const Case cases[] = {
        {"plan third, output second", withPlan, 3, 2, 1},
        {"plan first", planFirst, 2, 0, 0},
        {"plan absent", without, 2, 0, 0},
        {"count 0", withPlan, 0, 0, 0},
        {"count negative", withPlan, -3, 0, 0},
        {"no array", nullptr, 3, 0, 0},
    };
    // A count of 0 or below and a null array must be answered without reading any element.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IndexOfPlanViewTemplate(c.array, c.count), c.plan);
        EXPECT_EQ(IndexOfOutputViewTemplate(c.array, c.count), c.output);
    }
    int a = 0, b = 0, c = 0;
    const void* pointers[] = {&a, &b, &c, &b};
    // &b stands at 1 and at 3, and the search stops at the first.
    EXPECT_EQ(IndexOfPointer(&b, pointers, 4), 1) << "the first equal element";
    // &c stands at index 2, which a count of 2 (indexes 0 and 1) leaves out, so the answer is the
    // 0 of an absent pointer.
    EXPECT_EQ(IndexOfPointer(&c, pointers, 2), 0) << "beyond the count";
}

// A run in an MDI frame with test classes bound to some templates.
class ViewOpeners : public rundoc_test::RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("openers");
        ASSERT_NE(run, nullptr);
        // Each name is the one the opener searches for, so a recording view can be found again as
        // the real dialog would be. The templates not bound here are the ones the unbound test
        // depends on; binding one more could break it.
        BindTest(BarrierDialogTemplate(), "Barrier Input");
        BindTest(PerspectiveViewTemplate(), "Perspective View");
        BindTest(TrafficDialogTemplate(), "Traffic Input");
        BindTest(EmissionDialogTemplate(), "User-defined Vehicles");
    }
    void TearDown() override {
        // The templates outlive a test, while their makers hold this fixture's address. They are
        // unbound before the base class takes the run down, so that no later test can call into a
        // fixture that is gone.
        for (FGVSDocTemplate* tpl : {&BarrierDialogTemplate(), &PerspectiveViewTemplate(), &TrafficDialogTemplate(),
                                     &EmissionDialogTemplate()})
            tpl->Unbind();
        RunDocumentTest::TearDown();
    }

    void BindTest(FGVSDocTemplate& tpl, std::string name) {
        // The openers hand out the dialog only to be compared here.
        BindViewTemplate<RecordingView, RecordingView>(tpl, [this, name](FGVSDocument& document) {
            // Counts the views made, which lets a test tell a view that was found from one that
            // was newly built.
            ++made;
            return new RecordingView(document, name, "Input Dialog");
        });
    }

    // Views of other classes fail the cast and are left out, so the count covers the recording
    // views of that name alone.
    std::vector<RecordingView*> ViewsNamed(const std::string& name) const {
        std::vector<RecordingView*> found;
        for (uiframe::TView* view : run->Views())
            if (auto* v = dynamic_cast<RecordingView*>(view); v != nullptr && v->name == name) found.push_back(v);
        return found;
    }
    // Null when the view's parent is not an MDI child.
    static uiframe::TMDIChild* FrameOf(RecordingView* view) {
        return dynamic_cast<uiframe::TMDIChild*>(view->GetParent());
    }

    FGVSDocument* run = nullptr;
    int made = 0;
};

TEST_F(ViewOpeners, ASecondBarrierDialogOpenerRestoresTheOpenDialog) {
    ASSERT_NE(OpenBarrierDialogView(run), nullptr);
    auto dialogs = ViewsNamed("Barrier Input");
    ASSERT_EQ(dialogs.size(), 1u);
    uiframe::TMDIChild* frame = FrameOf(dialogs[0]);
    ASSERT_NE(frame, nullptr) << "the dialog lives in an MDI child";
    frame->ShowWindow(uiframe::SW_MINIMIZE);
    uiframe::testing::Pump();
    // Confirms the starting point. If the dialog had not been minimised, the check that it was
    // restored would prove nothing.
    ASSERT_TRUE(IsWindowIconic(dialogs[0]));

    ASSERT_NE(OpenBarrierDialogView(run), nullptr);
    uiframe::testing::Pump();
    EXPECT_EQ(ViewsNamed("Barrier Input").size(), 1u);
    // The maker ran once for two calls, so dialogs[0] is still the one dialog and may be used in
    // the checks below.
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(IsWindowIconic(dialogs[0])) << "restored to its normal size";
    EXPECT_FALSE(frame->IsIconic());
    EXPECT_TRUE(dialogs[0]->IsWindowVisible());
}

TEST_F(ViewOpeners, NewViewsEachCallWhereTheOpenerMakesThem) {
    struct Case {
        const char* what;
        // The openers return different types, a bool or a view pointer, so each is wrapped to
        // answer whether it worked.
        std::function<bool()> open;
        const char* name;
    };
    const Case cases[] = {
        {"perspective", [this] { return OpenPerspectiveView(run); }, "Perspective View"},
        {"traffic", [this] { return OpenTrafficDialogView(run) != nullptr; }, "Traffic Input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.open());
        EXPECT_TRUE(c.open());
        // Two calls must leave two views open under the same name, where the barrier dialog's
        // opener would leave one.
        EXPECT_EQ(ViewsNamed(c.name).size(), 2u);
    }
    // The emission dialog is found by its name the second time.
    EXPECT_TRUE(OpenEmissionDialogView(run));
    EXPECT_TRUE(OpenEmissionDialogView(run));
    EXPECT_EQ(ViewsNamed("User-defined Vehicles").size(), 1u);
}

TEST_F(ViewOpeners, UnboundTemplatesAndOtherDocumentsGiveNull) {
    // Taken before the calls and compared after them: an opener that gives null must not leave a
    // half-made view on the run.
    const size_t before = run->Views().size();
    EXPECT_EQ(OpenArcView(run), nullptr);
    EXPECT_EQ(OpenSkewView(run), nullptr);
    EXPECT_EQ(OpenBarrierElevationView(run), nullptr);
    EXPECT_EQ(OpenParallelBarrierView(run), nullptr);
    EXPECT_EQ(OpenRoadwayDialogView(run), nullptr);
    EXPECT_EQ(OpenParallelReceiverDialogView(run), nullptr);
    EXPECT_FALSE(OpenPlanView(run));
    EXPECT_EQ(run->Views().size(), before);

    // Not a run document: null before anything is made.
    uiframe::TDocument other;
    // The barrier template is bound, so its maker could run. made staying 0 at the end shows that
    // the kind of document is checked first.
    EXPECT_EQ(FindOrCreateView(&other, BarrierDialogTemplate(), "Barrier Input"), nullptr);
    EXPECT_EQ(OpenBarrierDialogView(&other), nullptr);
    EXPECT_FALSE(OpenPerspectiveView(&other));
    EXPECT_EQ(OpenListView(&other), nullptr);
    EXPECT_EQ(OpenBarrierDialogView(nullptr), nullptr);
    EXPECT_EQ(made, 0);
}

TEST_F(ViewOpeners, FindOrCreateViewWithoutANameAlwaysMakesOne) {
    // A null name skips the search, so the second call makes a view although one from the same
    // template is already open.
    EXPECT_NE(FindOrCreateView(run, BarrierDialogTemplate(), nullptr), nullptr);
    EXPECT_NE(FindOrCreateView(run, BarrierDialogTemplate(), nullptr), nullptr);
    EXPECT_EQ(ViewsNamed("Barrier Input").size(), 2u);
    // A name no view has: a new one.
    EXPECT_NE(FindOrCreateView(run, BarrierDialogTemplate(), "Nothing By This Name"), nullptr);
    // The searched name is not passed on to the new view. The maker calls it "Barrier Input" like
    // the others, which is why this count goes from 2 to 3.
    EXPECT_EQ(ViewsNamed("Barrier Input").size(), 3u);
}

TEST_F(ViewOpeners, TheRunDocumentOpensListViews) {
    // The fixture binds no test class to the list view, so real list views are made here.
    FListView* first = run->OpenListView();
    FListView* second = run->OpenListView();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The opener returns the FListView side of the object; the document and the view's name are
    // reached through its window class.
    auto* window = dynamic_cast<FListViewWindow*>(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(&window->GetDocument(), run);
    EXPECT_STREQ(window->GetViewName(), "List View");
}

}  // namespace
