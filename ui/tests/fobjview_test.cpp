// The object view offscreen on real runs: picking by click, Shift-click, double click and band,
// the marks (probed in pictures) and their removal, what the other view of the run learns, the
// notification handlers, the kind commands and their enabling, Show/Hide, Full View of a single
// point, the input dialog on the selection, help and the closing prompt.
#include "gvsview_fixture.h"
#include "objview_fixture.h"

#include <ui/filterdlg.h>
#include <ui/statbar.h>
#include <ui/viewtmpl.h>

#include <uiframe/dialog.h>

using namespace objview_test;

namespace {

// Two views of one run are open: the click goes to the first and the second follows by
// notification. Both are pictured before the click, so that a mark found later is known to come
// from the selection and not from the drawing itself.
TEST_F(ObjectViewTest, ClickNearASegmentSelectsItMarksItAndTellsTheOtherView) {
    TestView* first = OpenView();
    TestView* second = OpenView();
    FScriptedMessageBox box;
    FScopedMessageBox scoped(box);
    const QImage before = Picture(*first, "object-view-before");
    const QImage otherBefore = Picture(*second, "");

    // 12 pixels right of the middle of the second segment (100, 0)-(100, 200).
    auto middle = Device(*first, 100, 100);
    // The click is 12 pixels off the segment and must still pick it, so it checks the pick
    // tolerance as well.
    Click(*first, {middle.first + 12, middle.second});
    EXPECT_EQ(Selected(*first), (Pick{{kEntityBarrier, 2}}));
    EXPECT_EQ(first->StatusText(), "Barrier : B1::2");
    EXPECT_EQ(second->selects, 1);
    EXPECT_EQ(first->selects, 0) << "the sender is not told";
    EXPECT_EQ(Selected(*second), (Pick{{kEntityBarrier, 2}}));
    EXPECT_EQ(second->StatusText(), "Barrier : B1::2");

    const QImage marked = Grab(*first);
    marked.save(QString::fromStdString((directory / "object-view-marked.png").string()));
    if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0')
        marked.save(QString::fromStdString((fs::path(keep) / "object-view-marked.png").string()));
    for (float y : {40.0f, 100.0f, 160.0f}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Marked(marked, Device(*first, 100, y)));
        EXPECT_FALSE(Marked(before, Device(*first, 100, y)));
    }
    EXPECT_FALSE(Marked(marked, Device(*first, 0, 0))) << "the first segment stays unmarked";
    EXPECT_TRUE(Marked(Grab(*second), Device(*second, 100, 100))) << "the other view marks it";
    EXPECT_FALSE(Marked(otherBefore, Device(*second, 100, 100)));

    // Deselect Everything: the picture is the one before the selection, pixel for pixel.
    EXPECT_TRUE(Dispatch(*first, kCmDeselectAll));
    EXPECT_TRUE(first->GetSelection()->IsEmpty());
    EXPECT_TRUE(Picture(*first, "") == before);
    EXPECT_TRUE(box.Asked().empty());
}

// Shift adds an entity that is not selected and drops one that is. Adding notifies the other view,
// so the first two clicks bring second->selects to 2; dropping does not, so the count is still 2
// after the third.
TEST_F(ObjectViewTest, ShiftClickTogglesOneEntitySilentlyAndAPlainClickOnNothingEmptiesAll) {
    TestView* first = OpenView();
    TestView* second = OpenView();
    FScriptedMessageBox box;
    FScopedMessageBox scoped(box);
    const auto segment1 = Device(*first, 0, 0);
    const auto segment2 = Device(*first, 100, 100);
    Click(*first, segment1);
    Click(*first, segment2, uiframe::MK_SHIFT);
    EXPECT_EQ(Selected(*first), (Pick{{kEntityBarrier, 1}, {kEntityBarrier, 2}}));
    EXPECT_EQ(second->selects, 2);

    // Shift on a selected entity drops only that one, tells nobody and erases its mark at once.
    Click(*first, segment2, uiframe::MK_SHIFT);
    EXPECT_EQ(Selected(*first), (Pick{{kEntityBarrier, 1}}));
    EXPECT_EQ(second->selects, 2) << "deselecting sends nothing";
    EXPECT_EQ(first->StatusText(), "");
    const QImage afterToggle = Grab(*first);
    EXPECT_FALSE(Marked(afterToggle, Device(*first, 100, 100)));
    // This place is on segment 1, away from the corner where the two segments meet, so erasing the
    // mark of segment 2 must have left it drawn.
    EXPECT_TRUE(Marked(afterToggle, Device(*first, -50, 0)));

    // A plain click far from everything empties the selection and the text.
    Click(*first, Device(*first, -50, 80));
    EXPECT_TRUE(first->GetSelection()->IsEmpty());
    EXPECT_EQ(first->StatusText(), "");
    EXPECT_FALSE(Marked(Grab(*first), Device(*first, -50, 0)));
    EXPECT_TRUE(box.Asked().empty());
}

TEST_F(ObjectViewTest, DoubleClickSelectsTheWholeObjectAndASecondOneDropsIt) {
    TestView* first = OpenView();
    TestView* second = OpenView();
    DoubleClick(*first, Device(*first, 0, 0));
    EXPECT_EQ(first->GetSelection()->Count(), 2u);
    EXPECT_EQ(first->StatusText(), "Barrier : B1::") << "the whole object names no point";
    EXPECT_EQ(second->GetSelection()->Count(), 2u) << "the other view selects all of B1";
    const QImage marked = Grab(*first);
    EXPECT_TRUE(Marked(marked, Device(*first, 0, 0)));
    EXPECT_TRUE(Marked(marked, Device(*first, 100, 100)));

    // One segment dropped by Shift, then a double click on the object: all of it goes.
    Click(*first, Device(*first, 100, 100), uiframe::MK_SHIFT);
    ASSERT_EQ(first->GetSelection()->Count(), 1u);
    // Both presses hold Shift, with 100 ms of test time between them. Taken as two separate
    // Shift-clicks they would drop segment 1 and then add it again, so the empty selection shows
    // that the pair counts as one double click on the object.
    const TPoint p{Device(*first, 0, 0).first, Device(*first, 0, 0).second};
    uit::MouseDown(*first, p, 1, uiframe::MK_SHIFT);
    uit::MouseUp(*first, p, 1, uiframe::MK_SHIFT);
    uit::AdvanceTimers(100);
    uit::MouseDown(*first, p, 1, uiframe::MK_SHIFT);
    uit::MouseUp(*first, p, 1, uiframe::MK_SHIFT);
    EXPECT_TRUE(first->GetSelection()->IsEmpty());
    EXPECT_FALSE(Marked(Grab(*first), Device(*first, -50, 0)));
}

// The command turns the rectangle to outside for one band, and that band turns it back. The same
// band is therefore drawn twice: the first takes the three entities around it, the second the
// receiver within it.
TEST_F(ObjectViewTest, OutsideRectangleAppliesToTheNextBandOnly) {
    TestView* view = OpenView();
    // A band around the receiver alone.
    const auto a = Device(*view, -80, 180), b = Device(*view, -20, 120);
    // SelectInRectangle is given client pixels, the corner with the smaller coordinates first.
    // World y grows upwards and pixels grow downwards, so the corners change places in y and have
    // to be sorted.
    auto band = [&] {
        FPoint low(static_cast<float>(std::min(a.first, b.first)),
                   static_cast<float>(std::min(a.second, b.second)), 0, 0);
        FPoint high(static_cast<float>(std::max(a.first, b.first)),
                    static_cast<float>(std::max(a.second, b.second)), 0, 0);
        view->SelectInRectangle(&low, &high);
    };
    EXPECT_TRUE(Dispatch(*view, kCmOutsideRectangle));
    EXPECT_FALSE(view->RectangleInside());
    band();
    EXPECT_TRUE(view->RectangleInside());
    EXPECT_EQ(Selected(*view),
              (Pick{{kEntityRoadway, 1}, {kEntityBarrier, 1}, {kEntityBarrier, 2}}))
        << "wholly outside: the roadway and both barrier segments";
    band();
    EXPECT_EQ(Selected(*view), (Pick{{kEntityReceiver, 1}}));
    // Select Everything takes what lies wholly inside the client area.
    EXPECT_TRUE(Dispatch(*view, kCmSelectAll));
    EXPECT_EQ(view->GetSelection()->Count(), 4u);
}

TEST_F(ObjectViewTest, KindCommandsSelectAndDeselectAndFollowTheFilter) {
    TestView* view = OpenView();
    struct Case {
        uint32_t command;
        std::size_t count;
    };
    const Case cases[] = {
        {194, 2},  // All Barriers
        {193, 3},  // + All Receivers
        {192, 4},  // + All Roadways
        {204, 2},  // - Barriers
        {203, 1},  // - Receivers
        {202, 0},  // - Roadways
        {216, 0},  // All DXF Objects: none in the run
    };
    // The cases build on each other and must keep their order: 2 barrier segments, plus 1 receiver
    // makes 3, plus 1 roadway makes 4, and the deselecting commands take the same numbers off
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(Dispatch(*view, c.command));
        EXPECT_EQ(view->GetSelection()->Count(), c.count);
    }
    // Hidden receivers: their two commands are greyed, the others stay enabled.
    view->viewFilter.SetFlag(FViewFilter::kReceivers, false);
    for (uint32_t id :
         {193u, 203u, 194u, 204u, 290u, 289u, 119u, 189u, 200u, 214u, 312u, 297u, 24340u}) {
        SCOPED_TRACE(id);
        // Each id is put to the view in an enabler of its own. DispatchEnable has to answer for
        // every id in the list, and of these the two receiver commands alone may come back
        // disabled.
        uiframe::TCommandEnabler enabler(id);
        EXPECT_TRUE(view->DispatchEnable(enabler));
        EXPECT_EQ(enabler.IsEnabled(), id != 193u && id != 203u);
    }
}

TEST_F(ObjectViewTest, NotificationsOfTheOtherViews) {
    TestView* view = OpenView();
    TestView* other = OpenView();
    // Notify takes the record's address as a plain integer, so the type is lost on the way and the
    // record has to live until the call returns.
    auto select = [&](ViewNotificationStruct& record) {
        return view->Notify(vnSelect, reinterpret_cast<intptr_t>(&record));
    };
    // Load B1 and its second point through the drawing data's entity of segment 2.
    Click(*other, Device(*other, 100, 100));
    ASSERT_EQ(other->GetSelection()->Count(), 1u);
    // This entity supplies what the records need: its object is the whole barrier and its first
    // point is the barrier's second one. The click also selected the segment in view, which is
    // where the table starts from.
    FScreenEntity* segment = other->GetSelection()->Front();
    EXPECT_EQ(Selected(*view), (Pick{{kEntityBarrier, 2}}));

    struct Case {
        const char* what;
        int event;
        int kind;
        bool withPoint;
        // What the flag does depends on the event: with 0 an addition does nothing, while a
        // deletion still empties the selection and a modification empties it without selecting the
        // changed point's segment.
        uint8_t flag;
        bool receiversHidden;
        Pick selected;
        const char* status;
    };
    // The cases run in order on one view, each starting from the selection the last one left. The
    // numbers in the texts are the events: 21 select, 23 added, 24 deleted, 25 modified, 26
    // redraw. The hidden kind thus keeps segment 2 from the case before it, and the first addition
    // starts from nothing.
    const Case cases[] = {
        {"21 of the whole object selects both segments", vnSelect, kEntityBarrier, false, 1, false,
         {{kEntityBarrier, 1}, {kEntityBarrier, 2}}, "Barrier : B1::"},
        {"21 at the point selects that segment", vnSelect, kEntityBarrier, true, 1, false,
         {{kEntityBarrier, 2}}, "Barrier : B1::2"},
        {"21 of a hidden kind changes nothing", vnSelect, kEntityReceiver, true, 1, true,
         {{kEntityBarrier, 2}}, "Barrier : B1::2"},
        {"24 with flag 0 still empties the selection", vnObjectDeleted, kEntityBarrier, false, 0,
         false, {}, ""},
        {"23 adds the object's entities", vnObjectAdded, kEntityBarrier, true, 1, false,
         {{kEntityBarrier, 1}, {kEntityBarrier, 2}}, "Barrier : B1::2"},
        {"23 with flag 0 does nothing", vnObjectAdded, kEntityBarrier, true, 0, false,
         {{kEntityBarrier, 1}, {kEntityBarrier, 2}}, "Barrier : B1::2"},
        {"25 with flag 0 empties the selection", vnObjectModified, kEntityBarrier, true, 0, false,
         {}, ""},
        {"25 selects the modified point's segment", vnObjectModified, kEntityBarrier, true, 1,
         false, {{kEntityBarrier, 2}}, "Barrier : B1::2"},
        {"26 clears the text, keeps the selection", vnRedraw, -1, false, 1, false,
         {{kEntityBarrier, 2}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->viewFilter.SetFlag(FViewFilter::kReceivers, !c.receiversHidden);
        ViewNotificationStruct record;
        record.kind = c.kind;
        record.flag = c.flag;
        if (c.event != vnRedraw) record.object = *segment->GetObject();
        if (c.withPoint && c.event != vnRedraw) record.second = *segment->GetFirstPoint();
        EXPECT_TRUE(view->Notify(c.event, reinterpret_cast<intptr_t>(&record)));
        EXPECT_EQ(Selected(*view), c.selected);
        EXPECT_EQ(view->StatusText(), c.status);
    }
    ViewNotificationStruct none;
    EXPECT_TRUE(select(none)) << "an empty record selects nothing and still answers";
    EXPECT_TRUE(view->Notify(vn22, 0));
    // vnIsWindow asks a view whether a pointer is its own window, so a false result here is the
    // proper answer for the other view and not a failed call.
    auto handle = [](uiframe::TWindow* window) { return reinterpret_cast<intptr_t>(window); };
    EXPECT_TRUE(view->Notify(uiframe::vnIsWindow, handle(view)));
    EXPECT_FALSE(view->Notify(uiframe::vnIsWindow, handle(other)));
}

TEST_F(ObjectViewTest, CentreByItemSelectsAndCentresInEveryViewTheSenderToo) {
    TestView* view = OpenView();
    TestView* other = OpenView();
    // This area does not hold the segment's middle at (100, 100), so centring has to move the
    // view. Its x range goes from 200 to 400 over to 0 to 200, with the width unchanged.
    const FPoint a(200, 200, 0, 0), b(400, 400, 0, 0);
    other->ZoomToWindow(&a, &b);
    Click(*view, Device(*view, 100, 100));
    // The click had already made the other view select the segment. Emptying that selection makes
    // sure that what is found there later comes from the centring command.
    other->GetSelection()->Flush();
    EXPECT_TRUE(Dispatch(*view, kCmCentreByItem));
    for (TestView* v : {view, other}) {
        EXPECT_EQ(Selected(*v), (Pick{{kEntityBarrier, 2}}));
        const float cx = 0.5f * (v->ExtentsMinimum().GetX() + v->ExtentsMaximum().GetX());
        const float cy = 0.5f * (v->ExtentsMinimum().GetY() + v->ExtentsMaximum().GetY());
        EXPECT_NEAR(cx, 100.0f, 0.01f);
        EXPECT_NEAR(cy, 100.0f, 0.01f);
    }
    EXPECT_NEAR(other->ExtentsMaximum().GetX() - other->ExtentsMinimum().GetX(), 200.0f, 0.01f)
        << "centring keeps the zoom";
}

TEST_F(ObjectViewTest, ShowHideWithoutReceiversDrawsNoReceiverAndEmptiesTheSelection) {
    TestView* view = OpenView();
    const auto receiver = Device(*view, -50, 150, 5);
    EXPECT_TRUE(Near(Picture(*view, ""), receiver, kBlack, 1));
    EXPECT_TRUE(Dispatch(*view, kCmSelectAll));
    // The dialog runs inside Dispatch, which returns once it is closed, so the clicks have to be
    // scheduled before the command is sent.
    script->OnNextModal([](uiframe::TWindow* modal) {
        auto* dialog = dynamic_cast<FFilterDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        uit::ClickId(*dialog, 223);  // receivers off
        uit::ClickId(*dialog, uiframe::IDOK);
    });
    EXPECT_TRUE(Dispatch(*view, kCmShowHide));
    EXPECT_FALSE(view->GetViewFilter().ShowReceivers());
    EXPECT_TRUE(view->GetSelection()->IsEmpty());
    const QImage hidden = Picture(*view, "object-view-no-receivers");
    EXPECT_FALSE(Near(hidden, receiver, kBlack, 4)) << "no receiver pixels";
    EXPECT_TRUE(Near(hidden, Device(*view, 0, 0), qRgb(255, 0, 0))) << "the barrier stays";

    // Cancel changes nothing.
    script->OnNextModal([](uiframe::TWindow* modal) { uit::ClickId(*modal, uiframe::IDCANCEL); });
    EXPECT_TRUE(Dispatch(*view, kCmShowHide));
    EXPECT_FALSE(view->GetViewFilter().ShowReceivers());
}

TEST_F(ObjectViewTest, FullViewOfASinglePointShowsTenUnitsAboutItWithoutZoomError) {
    TestView* view = OpenView(false);
    FScriptedMessageBox box;
    FScopedMessageBox scoped(box);
    // The first receiver of a new run: the drawing data's extents become its point.
    OdBase* base = Run()->GetBase();
    ASSERT_EQ(StoreReceiver(base, "R1", {250, 310, 0}, 5.0f), 0);
    FReceiver* receiver = Run()->FindReceiverByName("R1");
    ASSERT_NE(receiver, nullptr);
    // Adding the receiver's entities brings the drawing data's extents down to its one point, with
    // no width to zoom to. The receiver was fetched with a reference, which is given back after
    // the call.
    data[0]->AddObjectEntities(receiver, kEntitiesAdd, true, false);
    receiver->Forget();
    ASSERT_EQ(data[0]->ExtentsMinimum()->GetX(), data[0]->ExtentsMaximum()->GetX());
    for (uint32_t command : {kCmFullView, kCmRecalculateFullView}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(Dispatch(*view, command));
        // The point is widened to 10 units, 5 on each side, and then by five percent of that, 0.5,
        // as for an ordinary drawing: 250 - 5.5 = 244.5 and 250 + 5.5 = 255.5.
        EXPECT_FLOAT_EQ(view->ExtentsMinimum().GetX(), 244.5f);
        EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetX(), 255.5f);
        EXPECT_FLOAT_EQ(view->ExtentsMinimum().GetY(), 304.5f);
        EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetY(), 315.5f);
        const auto centre = Device(*view, 250, 310);
        const uiframe::TRect client = view->GetClientRect();
        EXPECT_NEAR(centre.first, client.Width() / 2, 2);
        EXPECT_NEAR(centre.second, client.Height() / 2, 2);
    }
    EXPECT_TRUE(box.Asked().empty()) << "no Zoom Error";
    const QImage picture = Picture(*view, "object-view-single-receiver");
    EXPECT_TRUE(Near(picture, Device(*view, 250, 310, 5), kBlack, 2));
}

// Each side gains five percent of the full width, so the view ends up 1.1 times as wide as the
// drawing: 200 units would show as 220. The close zoom beforehand makes sure that the command has
// something to change.
TEST_F(ObjectViewTest, FullViewOfAnOrdinaryDrawingWidensItsExtentsByFivePercent) {
    TestView* view = OpenView();
    const FPoint a(0, 0, 0, 0), b(20, 20, 0, 0);
    view->ZoomToWindow(&a, &b);
    EXPECT_TRUE(Dispatch(*view, kCmFullView));
    const FPoint& low = *data[0]->ExtentsMinimum();
    const FPoint& high = *data[0]->ExtentsMaximum();
    const float dx = high.GetX() - low.GetX();
    EXPECT_FLOAT_EQ(view->ExtentsMinimum().GetX(), low.GetX() - 0.05f * dx);
    EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetX(), high.GetX() + 0.05f * dx);
}

TEST_F(ObjectViewTest, InputDialogCommandShowsTheFirstSelectedObjectOfItsKind) {
    TestView* view = OpenView();
    auto* dialog = new RecordingDialog(*Run());
    std::vector<int> asked;
    // Records the kind asked for and hands back the same dialog each time. The kinds are 0 for
    // receivers, 1 for roadways and 2 for barriers, reached by commands 66, 65 and 67 in that
    // order.
    SetInputDialogOpener([&](FGVSDocument* run, int kind) -> FGVSView* {
        EXPECT_EQ(run, Run());
        asked.push_back(kind);
        return dialog;
    });
    // Nothing selected: the dialog opens and is shown nothing.
    EXPECT_TRUE(Dispatch(*view, 67));
    EXPECT_TRUE(dialog->kinds.empty());
    Click(*view, Device(*view, -50, 150, 5));           // the receiver
    Click(*view, Device(*view, 100, 100), uiframe::MK_SHIFT);  // then a barrier segment
    // The dialog is a view of the run: it heard the clicks' notifications too.
    dialog->kinds.clear();
    dialog->flags.clear();
    dialog->seconds.clear();
    dialog->objects.clear();
    EXPECT_TRUE(Dispatch(*view, 67));  // barriers
    ASSERT_EQ(dialog->kinds, std::vector<int>{kEntityBarrier});
    EXPECT_EQ(dialog->flags, std::vector<int>{1});
    EXPECT_EQ(dialog->seconds, std::vector<bool>{false});
    // The barrier segment was clicked last and is at the front of the selection. The dialog is
    // shown its object and, as checked above, no point, which stands for the whole barrier.
    EXPECT_TRUE(dialog->objects[0] == *view->GetSelection()->Front()->GetObject());
    EXPECT_TRUE(Dispatch(*view, 66));  // receivers
    EXPECT_EQ(dialog->kinds, (std::vector<int>{kEntityBarrier, kEntityReceiver}));
    EXPECT_TRUE(Dispatch(*view, 65));  // roadways: none selected
    EXPECT_EQ(dialog->kinds.size(), 2u);
    // The opener is asked on each command, even when nothing of that kind is selected; what is
    // left out in that case is the notification to the dialog.
    EXPECT_EQ(asked, (std::vector<int>{2, 2, 0, 1}));
    delete dialog;
}

TEST_F(ObjectViewTest, PrintScaleCommandRunsTheRegisteredDialogOnly) {
    TestView* view = OpenView(false);
    EXPECT_TRUE(Dispatch(*view, kCmSetPrintScale)) << "unbound: nothing happens";
    int runs = 0;
    SetPrintScaleDialogRunner([&](uiframe::TWindow* parent, FGVSDocument* run) {
        EXPECT_EQ(parent, static_cast<uiframe::TWindow*>(view));
        EXPECT_EQ(run, Run());
        ++runs;
    });
    EXPECT_TRUE(Dispatch(*view, kCmSetPrintScale));
    EXPECT_EQ(runs, 1);
}

TEST_F(ObjectViewTest, ClosingPromptAndHelp) {
    TestView* view = OpenView(false);
    EXPECT_TRUE(view->CanClose()) << "not dirty: no question";
    EXPECT_TRUE(Dispatch(*view, kCmHelpTopic));
    ASSERT_EQ(script->HelpRequests().size(), 1u);
    EXPECT_EQ(script->HelpRequests()[0].file, "rkv.hlp");
    EXPECT_EQ(script->HelpRequests()[0].command, uiframe::HELP_CONTEXT);
    EXPECT_EQ(script->HelpRequests()[0].data, 4711u);
    EXPECT_TRUE(view->HelpShown());

    struct Case {
        int answer;
        bool closes;
        bool dirtyAfter;
        bool helpQuit;
    };
    // Quitting help goes with the first CanClose after help was shown, not with the answer. That
    // is the Cancel case, although the view stays open and dirty. In the later cases help is
    // already gone and no quit is expected, so the order of the cases matters.
    const Case cases[] = {
        {kAnswerCancel, false, true, true},
        {kAnswerNo, true, false, false},
        {kAnswerYes, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // No and Yes clear the dirty mark, so it is set again for each case; a view that is not
        // dirty closes without asking.
        view->SetDirty(true);
        FScriptedMessageBox box;
        box.Expect("Input Data Has Changed.  Do You Wish To Save It?", c.answer,
                   "Test View:" + Run()->GetTitle());
        FScopedMessageBox scoped(box);
        const std::size_t helpBefore = script->HelpRequests().size();
        EXPECT_EQ(view->CanClose(), c.closes);
        EXPECT_EQ(view->VnIsDirty(), c.dirtyAfter);
        EXPECT_TRUE(box.Failures().empty());
        EXPECT_EQ(box.Pending(), 0u);
        ASSERT_EQ(box.Asked().size(), 1u);
        EXPECT_EQ(box.Asked()[0].style,
                  static_cast<unsigned>(OdMB_YESNOCANCEL | OdMB_ICONQUESTION));
        // The size is compared first, so that back() looks at a request made during this CanClose
        // and not at the help opened above or at an earlier quit.
        const bool quit = script->HelpRequests().size() > helpBefore &&
                          script->HelpRequests().back().command == uiframe::HELP_QUIT;
        EXPECT_EQ(quit, c.helpQuit);
    }
}

TEST_F(ObjectViewTest, StatusTextNamesTheKindByTypeCode) {
    TestView* view = OpenView();
    struct Case {
        std::pair<float, float> at;
        float z;
        const char* text;
    };
    // The text is made of the kind, the object's name and the number of the point picked. The
    // receiver's height of 5 goes into Device too, since the click has to land where the receiver
    // appears.
    const Case cases[] = {
        {{-50, 150}, 5, "Receiver : R1::1"},
        {{0, -100}, 0, "Roadway : Main::1"},
        {{0, 0}, 0, "Barrier : B1::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Click(*view, Device(*view, c.at.first, c.at.second, c.z));
        EXPECT_EQ(view->StatusText(), c.text);
    }
    std::string text = "left over";
    FObjectView::SelectionStatusText(nullptr, nullptr, text);
    EXPECT_EQ(text, "");
    EXPECT_STREQ(view->GetViewType(), "Object View");
    EXPECT_EQ(view->GetIconId(), FGVSView::kGraphicViewIconId);
    EXPECT_EQ(view->GetShrinkToView(), 0);
    view->SetDocTitle("run7", 2);
    EXPECT_EQ(view->GetCaption(), "Test View : run7:2");
    EXPECT_EQ(view->GetTitleIndex(), 2);
}

TEST_F(ObjectViewTest, ADatabaseErrorInAHandlerIsReportedAndTheBroadcastGoesOn) {
    TestView* first = OpenView();
    TestView* second = OpenView();
    Click(*first, Device(*first, 100, 100));
    ASSERT_EQ(first->GetSelection()->Count(), 1u);
    FScreenEntity* segment = first->GetSelection()->Front();
    ViewNotificationStruct record;
    record.kind = kEntityBarrier;
    record.object = *segment->GetObject();
    record.flag = 1;
    // The barrier leaves the database while the drawings still show it.
    OdOnDemand doomed = *segment->GetObject();
    ASSERT_EQ(doomed.Delete(), 0);
    dbErrors.Clear();
    uiframe::TDocument* document = Run();
    // The null last argument leaves no view out, unlike a click, where the sender is not told, so
    // both views meet the missing barrier and report it.
    EXPECT_TRUE(document->NotifyViews(vnSelect, reinterpret_cast<intptr_t>(&record), nullptr));
    ASSERT_EQ(dbErrors.Entries().size(), 2u) << "each view reports, none stops the others";
    for (const auto& entry : dbErrors.Entries()) {
        EXPECT_EQ(entry.source, "ui\\fobjview");
        EXPECT_LT(entry.status, 0);
    }
    // One select came from the click and one from the broadcast, so the second view's handler was
    // entered although it ended in an error.
    EXPECT_EQ(second->selects, 2);
}

TEST_F(ObjectViewTest, InputMenuOpensTheDialogOfTheKindsTemplate) {
    TestView* view = OpenView();
    using gvsview_test::RecordingView;
    int made = 0;
    // Unbinds the template when the test is left, also after a failed assertion. It is declared
    // after made and so destroyed before it, which matters because the bound factory holds a
    // reference to made.
    struct Unbind {
        ~Unbind() { BarrierDialogTemplate().Unbind(); }
    } unbind;
    BindViewTemplate<RecordingView, RecordingView>(BarrierDialogTemplate(), [&](FGVSDocument& run) {
        ++made;
        return new RecordingView(run, "Barrier Input", "Input Dialog");
    });
    Click(*view, Device(*view, 100, 100));
    EXPECT_TRUE(Dispatch(*view, 65)) << "roadways: no dialog class bound, nothing opens";
    EXPECT_TRUE(Dispatch(*view, 67));
    EXPECT_TRUE(Dispatch(*view, 67));
    EXPECT_EQ(made, 1) << "the open dialog is brought back";
    RecordingView* dialog = nullptr;
    for (uiframe::TView* v : Run()->Views())
        if (auto* r = dynamic_cast<RecordingView*>(v)) dialog = r;
    ASSERT_NE(dialog, nullptr);
    // The dialog did not exist yet when the segment was clicked, so it has seen one notification
    // for each of the two commands and none for the selection itself.
    ASSERT_EQ(dialog->Count(vnSelect), 2);
    const gvsview_test::Seen* shown = dialog->Last(vnSelect);
    EXPECT_EQ(shown->kind, kEntityBarrier);
    EXPECT_EQ(shown->flag, 1);
    EXPECT_TRUE(shown->secondEmpty) << "the whole object";
    EXPECT_TRUE(shown->object == *view->GetSelection()->Front()->GetObject());
}

TEST_F(ObjectViewTest, TheStatusBarShowsTheStatusTextWhileTheViewHasTheFocus) {
    auto frame = std::make_unique<uiframe::TWindow>(nullptr, "Frame");
    frame->Attr.W = 1000;
    frame->Attr.H = 60;
    // The bar is a child of the frame and goes with it, so it is not deleted here, and bar must
    // not be used after the reset below. theStatusBar is set before the view has a text to show.
    auto* bar = new FGVSStatusBar(frame.get());
    theStatusBar = bar;
    frame->Create();
    TestView* view = OpenView();
    Click(*view, Device(*view, 100, 100));
    EXPECT_EQ(bar->InfoText()->GetText(), "Barrier : B1::2");
    // The view keeps its text while it is without the focus: losing the focus empties the bar
    // alone, and getting it back writes the same text there again.
    view->EvKillFocus();
    EXPECT_EQ(bar->InfoText()->GetText(), "");
    view->EvSetFocus();
    EXPECT_EQ(bar->InfoText()->GetText(), "Barrier : B1::2");
    // A click on nothing empties the text there too.
    Click(*view, Device(*view, -50, 80));
    EXPECT_EQ(bar->InfoText()->GetText(), "");
    frame.reset();
    EXPECT_EQ(theStatusBar, nullptr);
}

}  // namespace
