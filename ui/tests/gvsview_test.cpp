// The base view of a run: notifications between two views and a dialog on a run stored through
// the kernel, the include-self rule, the queries 36 and 37, the view properties and captions.
#include <ui/gvsview.h>

#include <ui/shellservices.h>

#include <nobject/dictclasses.h>

#include <uiframe/frame.h>

#include <gtest/gtest.h>

#include <cstring>

#include "gvsview_fixture.h"
#include "odaxdoc_fixture.h"

namespace {

using gvsview_test::RecordingView;
using gvsview_test::Seen;

// Gives each test a fresh run with three recording views and one stored barrier. The barrier and
// one of its points stay referenced for the whole test, so they can be passed to the notifications
// and compared with what arrives.
class ViewNotifications : public rundoc_test::RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("notify");
        ASSERT_NE(run, nullptr);
        // Two graphic views and an input dialog on the run.
        plan = new RecordingView(*run, "Plan View");
        // Views are made with new and attach themselves to the run on construction. The tests use
        // the pointers until the base fixture takes the run down.
        perspective = new RecordingView(*run, "Perspective View");
        dialog = new RecordingView(*run, "Barrier Input", "Input Dialog");
        // A barrier B1 of two points, stored.
        OdBase* base = run->GetBase();
        // Assign binds each object to the run's database before it is used. The points are
        // appended first, and the barrier is then stored as a whole.
        barrier = new FBarrier();
        ASSERT_EQ(barrier->Assign(base), 0);
        barrier->theName = "B1";
        for (float x : {0.0f, 100.0f}) {
            auto* point = new FBarrierPoint();
            ASSERT_EQ(point->Assign(base), 0);
            point->X() = x;
            point->theHeight = 10.0f;
            ASSERT_EQ(barrier->thePoints.Append(point, 1), 0);
            // The reference to the point at x 0 is kept for the tests and given back in TearDown;
            // the one at x 100 is given back at once, and the barrier's list keeps it.
            if (secondPoint == nullptr) {
                secondPoint = point;
            } else {
                point->Forget();
            }
        }
        ASSERT_EQ(barrier->Store(OdDEEP), 0);
    }
    // GoogleTest calls this even when an ASSERT stopped SetUp half-way, so either pointer may
    // still be null. The references are dropped before the base fixture's own TearDown.
    void TearDown() override {
        if (secondPoint != nullptr) secondPoint->Forget();
        if (barrier != nullptr) barrier->Forget();
        RunDocumentTest::TearDown();
    }

    FGVSDocument* run = nullptr;
    RecordingView* plan = nullptr;
    RecordingView* perspective = nullptr;
    RecordingView* dialog = nullptr;
    FBarrier* barrier = nullptr;
    FBarrierPoint* secondPoint = nullptr;
};

TEST_F(ViewNotifications, ObjectChangeReachesTheOtherViewsAndTheSenderOnlyWhenIncluded) {
    struct Case {
        const char* what;
        int event;
        bool includeSelf;
    };
    // Each event is sent once; the last column is passed on as the include-self argument and also
    // gives the count expected at the sender.
    const Case cases[] = {
        {"select skips the sender", vnSelect, false},
        {"centre reaches the sender", vnCentre, true},
        {"modified skips the sender", vnObjectModified, false},
        {"redraw with self", vnRedraw, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a count of 1 means this broadcast alone and not one left from
        // an earlier row.
        for (RecordingView* v : {plan, perspective, dialog}) v->received.clear();
        EXPECT_TRUE(NotifyObjectChange(plan, barrier, secondPoint, static_cast<int16_t>(c.event), 1, c.includeSelf));
        EXPECT_EQ(plan->Count(c.event), c.includeSelf ? 1 : 0);
        // The views answer true to these events, and still each of the others is told once: an
        // answer does not end a broadcast as it ends a query.
        for (RecordingView* other : {perspective, dialog}) {
            ASSERT_EQ(other->Count(c.event), 1);
            const Seen* seen = other->Last(c.event);
            EXPECT_EQ(seen->kind, 2) << "a barrier's screen-entity kind, not its type code";
            EXPECT_TRUE(seen->object == barrier);
            EXPECT_TRUE(seen->second == secondPoint);
            EXPECT_EQ(seen->flag, 1);
        }
    }
}

TEST_F(ViewNotifications, NullSecondGivesAnEmptyReferenceAndEventsCarryOnlyTheFlag) {
    // An absent second object arrives as an empty reference within a valid record. A handler has
    // to test that reference before loading it.
    NotifyObjectChange(plan, barrier, nullptr, vnObjectModified, 0, false);
    const Seen* seen = perspective->Last(vnObjectModified);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(seen->objectEmpty);
    EXPECT_TRUE(seen->secondEmpty);
    EXPECT_EQ(seen->flag, 0);

    // An event without an object still carries a record. The kind of -1 shows this, as the fixture
    // leaves -2 when no record came at all.
    NotifyViewsEvent(plan, vnPerturbation, 1, true);
    for (RecordingView* v : {plan, perspective, dialog}) {
        const Seen* event = v->Last(vnPerturbation);
        ASSERT_NE(event, nullptr) << v->name;
        EXPECT_EQ(event->kind, -1);
        EXPECT_TRUE(event->objectEmpty);
        EXPECT_TRUE(event->secondEmpty);
        EXPECT_EQ(event->flag, 1);
    }

    // A null object: kind -1 and an empty reference, never a crash.
    NotifyObjectChange(plan, nullptr, nullptr, vnSelect, 1, false);
    seen = dialog->Last(vnSelect);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->kind, -1);
    EXPECT_TRUE(seen->objectEmpty);
}

TEST_F(ViewNotifications, PerturbCarriesItsThreeReferencesStepAndFlag) {
    // A view that keeps what 28 brought.
    struct PerturbView : RecordingView {
        using RecordingView::RecordingView;
        // Reached through the base class: the recording Notify logs the event and then passes it
        // on to FGVSView, which calls this virtual.
        bool VnPerturb(PerturbNotificationStruct* record) override {
            designSet = record->design.IsValid();
            wrapperSet = record->wrapper.IsValid();
            perturbationEmpty = !record->perturbation.IsValid();
            step = record->step;
            flag = record->flag;
            return true;
        }
        // The starting values differ from those expected below, step -1 against 3 and flag 9
        // against 0, so the test fails if the handler is not called.
        bool designSet = false, wrapperSet = false, perturbationEmpty = false;
        int16_t step = -1;
        uint8_t flag = 9;
    };
    auto* tables = new PerturbView(*run, "Barrier Design Table");
    // The last argument leaves the sender out, hence the count of 0 at plan. The null third object
    // arrives as an empty reference beside two valid ones.
    EXPECT_TRUE(NotifyPerturb(plan, barrier, secondPoint, nullptr, 3, 0, false));
    EXPECT_TRUE(tables->designSet);
    EXPECT_TRUE(tables->wrapperSet);
    EXPECT_TRUE(tables->perturbationEmpty);
    EXPECT_EQ(tables->step, 3);
    EXPECT_EQ(tables->flag, 0);
    EXPECT_EQ(plan->Count(vnPerturb), 0);
}

TEST_F(ViewNotifications, AHandlerThatMeetsADatabaseErrorReportsItAndTheBroadcastGoesOn) {
    // A view that loads the point of every selection: an empty reference cannot be loaded.
    struct LoadingView : RecordingView {
        using RecordingView::RecordingView;
        bool VnSelect(ViewNotificationStruct* record) override {
            OdObject* point = nullptr;
            // Loading through an empty reference gives a negative status, and the handler reports
            // it and leaves. A successful Get is matched by Unget, so the loaded object is given
            // back.
            const int status = record->second.Get(point);
            if (status < 0) return ReportNotifyError(status, "ui\\testview", 7);
            record->second.Unget(point);
            ++loaded;
            return true;
        }
        int loaded = 0;
    };
    auto* loading = new LoadingView(*run, "Loading View");
    // Made after the loading view, so it shows whether a failing handler keeps later views from
    // being told.
    auto* after = new RecordingView(*run, "After");
    dbErrors.Clear();
    EXPECT_TRUE(NotifyObjectChange(plan, barrier, nullptr, vnSelect, 1, false));
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_LT(dbErrors.Entries()[0].status, 0);
    EXPECT_EQ(dbErrors.Entries()[0].source, "ui\\testview");
    // The owner is recorded as another type, so both sides are brought to TWindow before
    // comparison; a view has several base classes, and their addresses can differ.
    EXPECT_EQ(AsTWindow(dbErrors.Entries()[0].owner), static_cast<uiframe::TWindow*>(loading));
    EXPECT_EQ(after->Count(vnSelect), 1) << "the views after it are told too";

    // With the point given, it loads.
    dbErrors.Clear();
    // The same broadcast with a point: nothing is reported, and loaded reaches 1, which also shows
    // that the failed attempt before was not counted.
    NotifyObjectChange(plan, barrier, secondPoint, vnSelect, 1, false);
    EXPECT_TRUE(dbErrors.Entries().empty());
    EXPECT_EQ(loading->loaded, 1);
}

TEST_F(ViewNotifications, QueryViewNameFindsTheViewByItsExactName) {
    // The name travels as a pointer in the integer argument, and the result is the view that
    // answered.
    EXPECT_EQ(run->QueryViews(vnQueryViewName, reinterpret_cast<intptr_t>("Barrier Input")), dialog);
    EXPECT_EQ(run->QueryViews(vnQueryViewName, reinterpret_cast<intptr_t>("Perspective View")), perspective);
    // Differences in case, a trailing blank, a name no view has and an empty name all find
    // nothing. A null name, checked after the loop, has to be answered the same way.
    for (const char* unknown : {"barrier input", "Barrier Input ", "Roadway Input", ""}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(run->QueryViews(vnQueryViewName, reinterpret_cast<intptr_t>(unknown)), nullptr);
    }
    EXPECT_EQ(run->QueryViews(vnQueryViewName, 0), nullptr);
}

TEST_F(ViewNotifications, QueryEditingFindsTheDialogWithoutAskingWhenTheAskFlagIsClear) {
    // The arguments are the ask flag, the message number and a view to leave out. While no view
    // holds unapplied changes, the result is null.
    EXPECT_EQ(run->QueryEditingViews(0, 25625, nullptr), nullptr);
    dialog->holdsUnapplied = true;
    EXPECT_EQ(run->QueryEditingViews(0, 25625, nullptr), dialog);
    // The fixture counts queries that come with the ask flag set. A count of 0 shows that the
    // dialog was found without the user being bothered.
    EXPECT_EQ(dialog->asked, 0);
    EXPECT_EQ(run->QueryEditingViews(0, 25625, dialog), nullptr) << "the excluded view is not asked";
}

TEST_F(ViewNotifications, BaseHandlersAnswerTrueExceptApplyForObject) {
    struct Case {
        int event;
        bool answer;
    };
    const Case cases[] = {{vnSelect, true},          {vn22, true},           {vnObjectAdded, true},
                          {vnObjectDeleted, true},   {vnObjectModified, true}, {vnRedraw, true},
                          {vnRunModified, true},     {vnRunReverted, true},  {vnPreferencesChanged, true},
                          {vnUnitsChanged, true},    {vnUnitsChanging, true}, {vnQueryApplyForObject, false},
                          {vnDesignDeleted, false},  {vnResultsChanged, false}, {uiframe::vnViewOpened, false}};
    // One default-made record serves all the events, because handlers that take a record need a
    // valid pointer; the others ignore it.
    ViewNotificationStruct record;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // The qualified call skips the override in RecordingView, so the answer is the one of the
        // base class and nothing is logged.
        EXPECT_EQ(perspective->FGVSView::Notify(c.event, reinterpret_cast<intptr_t>(&record)), c.answer);
    }
    // The run document's own notifications reach the views' virtuals.
    perspective->received.clear();
    run->NotifyViews(vnRunModified);
    EXPECT_EQ(perspective->Count(vnRunModified), 1);
}

TEST_F(ViewNotifications, DirtyFlagFollowsCommitAndRevert) {
    EXPECT_FALSE(run->IsDirty());
    // Marks the view only. The query for changed views then finds it, while the other two views
    // stay unmarked.
    perspective->SetDirty(true);
    EXPECT_TRUE(perspective->IsViewDirty());
    EXPECT_TRUE(run->QueryViews(uiframe::vnIsDirty) == perspective);
    // The commit notification ends in VnCommit and the revert one in VnRevert. Both clear the
    // flag, so it is set again between them.
    perspective->Notify(uiframe::vnCommit, 1);
    EXPECT_FALSE(perspective->IsViewDirty());
    perspective->SetDirty(true);
    perspective->Notify(uiframe::vnRevert, 0);
    EXPECT_FALSE(perspective->IsViewDirty());
}

// ---- properties and captions (no run needed) ----

class ViewProperties : public ::testing::Test {
protected:
    // Windows are created here without the run fixture, and Qt needs its application object before
    // the first of them.
    void SetUp() override { uiframe::testing::EnsureQt(); }
    // A member, so it outlives the views, which the tests make as local variables on it.
    uiframe::TDocument document;
};

TEST_F(ViewProperties, ViewTypeIsTextOnlyCutToTheLengthAskedWithTheFullLengthAnswered) {
    RecordingView view(document, "Plan View", "Object View");
    struct Case {
        int length;
        const char* text;
    };
    // The length counts characters without the NUL: asked for 3, the call writes "Obj" and a NUL,
    // four bytes, but still answers 11, from which the caller can see that the text was cut.
    const Case cases[] = {{3, "Obj"}, {1, "O"}, {11, "Object View"}, {40, "Object View"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char buffer[64];
        // A known filler makes any byte written behind the NUL visible.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(view.GetProperty(FGVSView::kViewTypeProperty, buffer, c.length), 11);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#') << "nothing written past the NUL";
    }
    char untouched[4] = {'x', 'x', 'x', 'x'};
    // A length of 0 asks for the value as data. The view type exists only as text, so the answer
    // is 0 and the buffer is left alone.
    EXPECT_EQ(view.GetProperty(FGVSView::kViewTypeProperty, untouched, 0), 0) << "not as data";
    EXPECT_EQ(untouched[0], 'x');

    // A view without a type gives 0 here, the same answer as for a request it does not support.
    view.typeIsNull = true;
    char empty[8] = "keep";
    EXPECT_EQ(view.GetProperty(FGVSView::kViewTypeProperty, empty, 7), 0);
}

TEST_F(ViewProperties, ShrinkAndIconAreDataOnly) {
    RecordingView view(document, "Plan View");
    uint8_t shrink = 7;
    int32_t icon = 0;
    // With length 0 the value itself is written: one byte for the shrink flag, four for the icon
    // number. The answer is 0 even so, so it does not tell whether anything was written.
    EXPECT_EQ(view.GetProperty(FGVSView::kShrinkToViewProperty, &shrink, 0), 0);
    EXPECT_EQ(shrink, 0);
    EXPECT_EQ(view.GetProperty(FGVSView::kIconIdProperty, &icon, 0), 0);
    EXPECT_EQ(icon, 1002);
    char text[16] = "same";
    EXPECT_EQ(view.GetProperty(FGVSView::kIconIdProperty, text, 15), 0);
    EXPECT_STREQ(text, "same") << "asked as text, the icon writes nothing";
}

TEST_F(ViewProperties, NamesIndexesAndFlagsOfTheFiveProperties) {
    RecordingView view(document, "Plan View");
    EXPECT_EQ(view.PropertyCount(), 5);
    struct Case {
        const char* name;
        int index;
        int flags;
    };
    const Case cases[] = {
        {"View Class", 1, uiframe::pfGetText | uiframe::pfConstant},
        {"View Name", 2, uiframe::pfGetText | uiframe::pfConstant},
        {"View Type", 3, uiframe::pfGetText | uiframe::pfConstant},
        {"Shrink To View", 4, uiframe::pfGetBinary | uiframe::pfConstant},
        {"Icon ID", 5, uiframe::pfGetBinary | uiframe::pfConstant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.FindProperty(c.name), c.index);
        EXPECT_STREQ(view.PropertyName(c.index), c.name);
        EXPECT_EQ(view.PropertyFlags(c.index), c.flags);
    }
    // Indexes start at 1, which leaves 0 free for "not found". Names have to match in case, and 6,
    // the first index past the end, gives null and no flags.
    EXPECT_EQ(view.FindProperty("view type"), 0);
    EXPECT_EQ(view.PropertyName(6), nullptr);
    EXPECT_EQ(view.PropertyFlags(6), 0);
    // The properties are constant, so setting one is refused.
    EXPECT_FALSE(view.SetProperty(4, "\x01"));
    char name[32];
    EXPECT_EQ(view.GetProperty(2, name, 31), 9);
    EXPECT_STREQ(name, "Plan View");
}

TEST_F(ViewProperties, CaptionNamesViewAndRunAndIsCutOnACharacterBoundary) {
    struct Case {
        const char* what;
        std::string documentName;
        std::string expected;
    };
    // 12 bytes of prefix and 120 of name make 132, which is cut to 102.
    const std::string longName(120, 'r');
    // "Plan View : " is 12 bytes; 102 - 12 = 90 bytes of the run's name fit.
    const std::string accents = std::string(89, 'a') + "\xC3\xA9" + "b";  // é straddles byte 102
    const Case cases[] = {
        {"short", "demo-run", "Plan View : demo-run"},
        {"long", longName, "Plan View : " + std::string(90, 'r')},
        {"character kept whole", accents, "Plan View : " + std::string(89, 'a')},
        {"a format is text", "%s%n%d", "Plan View : %s%n%d"},
    };
    RecordingView view(document, "Plan View");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the accent case, 12 and 89 bytes come to 101, and the two-byte character would end at
        // 103. It is dropped whole, so the caption ends at 101 bytes instead of with half a
        // character.
        EXPECT_EQ(view.ComposeDocTitle(c.documentName), c.expected);
        EXPECT_LE(view.ComposeDocTitle(c.documentName).size(), 102u);
    }
    view.Create();
    EXPECT_TRUE(view.SetDocTitle("demo-run", 0));
    EXPECT_EQ(view.GetCaption(), "Plan View : demo-run");
    // Index 0 leaves the caption without a number; index 2 adds ":2", which tells several views of
    // one run apart.
    view.SetDocTitle("demo-run", 2);
    EXPECT_EQ(view.GetTitleIndex(), 2);
    EXPECT_EQ(view.GetCaption(), "Plan View : demo-run:2");
}

}  // namespace
