// The roadway segment list dialogs on real runs (the segments of a roadway, adding, refusing and
// removing entries, the ends of the dialog and its transaction, the adjustment form with its factor)
// and AssignShieldedRoadPortions with a selection of screen entities.
#include "inputdlg_fixture.h"

#include <ui/adjfactdlg.h>
#include <ui/dialogs/rodsgdlg.h>
#include <ui/scrnlist.h>

#include <scrnenty/barrenty.h>
#include <scrnenty/roadenty.h>

#include <memory>
#include <vector>

using namespace inputdlg_test;
namespace ut = uiframe::testing;

namespace {

// Roadways of a run, by name and number of points.
struct RoadwaySpec {
    // The tests look a roadway up again by this exact text in HoldRoadway and ChooseRoadway, so
    // names within a run have to differ; with duplicates HoldRoadway would find only the first.
    const char* name;
    // A roadway of n points has n - 1 segments: 3 points give 2, and a single point gives none.
    int points;
};

// Run builds the document, the Hold functions hand out objects the test must release with Forget,
// and Execute drives a modal dialog from inside its own loop. A dialog edits the set it is given
// in place, so a test that runs several dialogs on one point carries the contents from one to the
// next.
class SegmentList : public InputDialogTest {
protected:
    // A run with the given roadways (points 100 ft apart) and a wall "Wall" of two points.
    FGVSDocument* Run(const std::string& name, const std::vector<RoadwaySpec>& roadways) {
        // The ASSERT lines inside this lambda leave only the lambda when they fail, not the
        // calling test. The tests therefore check the returned document themselves. The roadways
        // are captured by reference and must stay alive while the lambda runs.
        return MakeRun(name, 0, 0, [&roadways](FGVSDocument& run) {
            FPreferences* preferences = run.GetRunPreferences();
            for (const RoadwaySpec& spec : roadways) {
                FRoadway* roadway = preferences->NewRoadway(nullptr);
                roadway->theName = spec.name;
                // The roadway joins the run's base before its points are made, and it is stored
                // only after the loop, when its point set is filled. Each point in turn is
                // assigned, stored, appended and then released.
                ASSERT_GE(roadway->Assign(run.GetBase()), 0);
                for (int i = 0; i < spec.points; ++i) {
                    auto* point = static_cast<FRoadPoint*>(roadway->NewPoint(preferences, nullptr));
                    ASSERT_GE(point->Assign(run.GetBase()), 0);
                    // Point i lies at x = 100 * i, so a roadway of three points has them at 0, 100
                    // and 200.
                    point->X().Value() = 100.0f * static_cast<float>(i);
                    ASSERT_GE(point->Store(OdDEEP), 0);
                    ASSERT_GE(roadway->thePoints.Append(point, 1), 0);
                    // This gives up the builder's own hold on the point; the roadway's set refers
                    // to it from the append on. The roadway, the barrier and the preferences are
                    // released the same way once they have been stored or used.
                    point->Forget();
                }
                ASSERT_GE(roadway->Store(OdDEEP), 0);
                roadway->Forget();
            }
            FBarrier* barrier = preferences->NewBarrier(nullptr);
            barrier->theName = "Wall";
            ASSERT_GE(barrier->Assign(run.GetBase()), 0);
            for (int i = 0; i < 2; ++i) {
                auto* point = static_cast<FBarrierPoint*>(barrier->NewPoint(preferences, nullptr));
                ASSERT_GE(point->Assign(run.GetBase()), 0);
                // The two wall points lie at y = 0 and y = 50, which makes exactly one barrier
                // segment, the one BarrierSegment later turns into a screen entity.
                point->Y().Value() = 50.0f * static_cast<float>(i);
                ASSERT_GE(point->Store(OdDEEP), 0);
                ASSERT_GE(barrier->thePoints.Append(point, 1), 0);
                point->Forget();
            }
            ASSERT_GE(barrier->Store(OdDEEP), 0);
            barrier->Forget();
            preferences->Forget();
        });
    }

    // The first point of the run's barrier, held for the test (the owner of the edited sets).
    static FBarrierPoint* HoldWallPoint(FGVSDocument& run) {
        // Fetches the first barrier and then its point at index 0. The result is null when the run
        // has no barrier or the barrier has no readable point, so callers assert on it before they
        // use its set. A caller that gets a point owes it one Forget.
        FBarrierAllSet barriers(run.GetBase());
        auto* barrier = static_cast<FBarrier*>(run.FirstObject(&barriers));
        if (barrier == nullptr) return nullptr;
        FBarrierPoint* point = nullptr;
        barrier->thePoints.Get(point, 0, OdSTART);
        if (point != nullptr) {
            // Remember comes before Unget: the point has to gain the test's own hold before the
            // set's is given back, or nothing would keep it in memory for the caller.
            point->Remember();
            barrier->thePoints.Unget(point);
        }
        // The barrier may go here because the point now carries its own hold. The null return
        // above needs no Forget, since there is no object to release.
        barrier->Forget();
        return point;
    }

    // Scans the run's roadways in set order and returns the first whose name equals the text
    // exactly, or null when none does. The caller releases the result with Forget.
    static FRoadway* HoldRoadway(FGVSDocument& run, const char* name) {
        FRoadwayAllSet roadways(run.GetBase());
        for (long i = 0; i < static_cast<long>(roadways.GetNum()); ++i) {
            OdObject* object = nullptr;
            roadways.Get(object, i, OdSTART);
            auto* roadway = dynamic_cast<FRoadway*>(object);
            // The cast gives null both for an object that could not be read and for one of another
            // type, so the name is read only from a real roadway.
            if (roadway != nullptr && std::string(roadway->theName.StrGet()) == name) {
                roadway->Remember();
                // The match is remembered first and then returned to the set, the same order as in
                // HoldWallPoint. Entries that do not match are returned a few lines below, and
                // only if the read gave an object.
                roadways.Unget(object);
                return roadway;
            }
            if (object != nullptr) roadways.Unget(object);
        }
        return nullptr;
    }

    // The texts of the set's elements, in set order.
    static std::vector<std::string> Texts(FRoadPortionOnDemandLSet& set) {
        // Reads the set itself and not the dialog's list, so a test can compare what the dialog
        // showed with what it left behind.
        std::vector<std::string> texts;
        for (long i = 0; i < static_cast<long>(set.GetNum()); ++i) {
            OdObject* element = nullptr;
            if (set.Get(element, i, OdSTART) < 0 || element == nullptr) {
                // An element that cannot be loaded still takes its place in the result. The size
                // then stays equal to GetNum, and a failed comparison shows at which position the
                // set is damaged. There is no object to give back, so Unget is skipped.
                texts.push_back("<unreadable>");
                continue;
            }
            OdString text;
            // The element writes its own line: "Road A::" and the number of the segment's first
            // point, and for an adjustment also the factor, as in " - Factor=-2.5".
            element->GetInfo(&text);
            texts.push_back(text.StrGet());
            set.Unget(element);
        }
        return texts;
    }

    // A template because the roadway box and the segment lists are read alike; it needs only
    // GetCount and GetString from the control.
    template <class List>
    static std::vector<std::string> Lines(List& list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
        return lines;
    }

    // Runs dialog modally, doing action once it is up; a dialog still open afterwards is cancelled.
    int Execute(FRoadwaySegmentDialog& dialog, const std::function<void(FRoadwaySegmentDialog&)>& action) {
        // The action has to be registered before Execute is called, because Execute returns only
        // when the dialog has ended. The action is copied into the callback, while the dialog is
        // captured by reference and must outlive the call.
        script->OnNextModal([&dialog, action](uiframe::TWindow*) {
            action(dialog);
            // An ASSERT that fails inside the action leaves only the action, with the dialog still
            // open. Cancelling it here lets Execute return, so the test fails instead of hanging.
            // After a click on OK the dialog is no longer visible and its result stays as it is.
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible()) dialog.CmCancel();
        });
        return dialog.Execute();
    }

    // Selects the lines of a multiple-selection list.
    static void SelectLines(uiframe::TListBox& list, const std::vector<int>& lines) {
        // The first line replaces the old selection and the later ones extend it: {1, 3} selects 1
        // with the flag false, then 3 with it true. An empty vector makes no call at all and
        // leaves the earlier selection standing.
        bool first = true;
        for (int line : lines) {
            ut::Select(list, line, !first);
            first = false;
        }
    }

    // Goes by text, so a test does not depend on the order in the box. A name that is not in the
    // box changes nothing. Pump then lets pending events run before the caller reads the segment
    // list.
    static void ChooseRoadway(FRoadwaySegmentDialog& dialog, const std::string& name) {
        for (int i = 0; i < dialog.RoadwayBox().GetCount(); ++i)
            if (dialog.RoadwayBox().GetString(i) == name) ut::Select(dialog.RoadwayBox(), i);
        Pump();
    }
};

TEST_F(SegmentList, ARoadwayOfNPointsListsNMinusOneSegments) {
    FGVSDocument* run = Run("lines", {{"Road A", 3}, {"Single", 1}, {"Road C", 5}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    struct Case {
        const char* roadway;
        size_t lines;
    };
    // "Single" stands between the two longer roadways, so the list must be emptied when the choice
    // moves from 2 lines to 0 and filled again for the 4 that follow.
    const Case cases[] = {{"Road A", 2}, {"Single", 0}, {"Road C", 4}};
    FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
    Execute(dialog, [&](FRoadwaySegmentDialog& d) {
        EXPECT_EQ(d.GetWidget()->windowTitle().toStdString(), "Shielded List");
        EXPECT_EQ(Lines(d.RoadwayBox()), (std::vector<std::string>{"Road A", "Single", "Road C"}));
        EXPECT_EQ(d.RoadwayBox().GetSelIndex(), 0) << "the run's first roadway is current";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.roadway);
            ChooseRoadway(d, c.roadway);
            const std::vector<std::string> lines = Lines(d.SegmentList());
            // This is an ASSERT because the loop below uses each line number as a point index.
            // With n - 1 lines the index never reaches the last point, which starts no segment.
            ASSERT_EQ(lines.size(), c.lines);
            // Each line is the number of the point that starts the segment, in point order.
            FRoadway* roadway = HoldRoadway(*run, c.roadway);
            ASSERT_NE(roadway, nullptr);
            for (size_t i = 0; i < lines.size(); ++i) {
                FRoadPoint* start = nullptr;
                // Line i is compared with the point at index i of the stored roadway. The expected
                // number is read from the run, since the test does not set point numbers itself.
                ASSERT_EQ(roadway->thePoints.Get(start, static_cast<long>(i), OdSTART), 0);
                EXPECT_EQ(lines[i], std::to_string(start->theNumber));
                roadway->thePoints.Unget(start);
            }
            roadway->Forget();
        }
    });
    point->Forget();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(SegmentList, ARunWithoutRoadwaysShowsThreeEmptyLists) {
    // Even with no roadways Run still makes the wall, so there is a barrier point whose set the
    // dialog can edit.
    FGVSDocument* run = Run("empty", {});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
    const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
        EXPECT_EQ(d.GetCurrentRoadway(), nullptr);
        EXPECT_EQ(d.RoadwayBox().GetCount(), 0);
        EXPECT_EQ(d.SegmentList().GetCount(), 0);
        EXPECT_EQ(d.SelectedList().GetCount(), 0);
        ut::ClickId(d, uiframe::IDOK);
    });
    // OK without a change answers 2, the same result as Cancel; 1 is kept for a dialog that saved
    // something.
    EXPECT_EQ(result, 2);
    point->Forget();
}

TEST_F(SegmentList, AddingTakesEachSegmentOnceAndKeepsOtherRoadwaysEntries) {
    FGVSDocument* run = Run("add", {{"Road A", 3}, {"Road C", 5}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
    // These vectors live outside the action so that the comparisons can run after the dialog has
    // closed. The controls are read only while it is open.
    std::vector<std::string> firstNumbers;
    std::vector<std::string> secondNumbers;
    std::vector<std::string> selected;
    const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
        firstNumbers = Lines(d.SegmentList());
        SelectLines(d.SegmentList(), {0, 1});
        ut::ClickId(d, kAddSegmentsId);
        EXPECT_EQ(d.SegmentList().GetSelCount(), 0) << "the segment lines are deselected";
        // The same segment again adds nothing and says nothing.
        SelectLines(d.SegmentList(), {1});
        ut::ClickId(d, kAddSegmentsId);
        ChooseRoadway(d, "Road C");
        EXPECT_EQ(d.SelectedList().GetCount(), 2) << "another roadway keeps the entries";
        secondNumbers = Lines(d.SegmentList());
        SelectLines(d.SegmentList(), {3});
        ut::ClickId(d, kAddSegmentsId);
        selected = Lines(d.SelectedList());
        // A selection in the lower list only marks lines for removal. OK must ignore it, which is
        // why the expected result still has all three entries.
        SelectLines(d.SelectedList(), {1});
        Shot(d, "segment-list");
        ut::ClickId(d, uiframe::IDOK);
    });
    ASSERT_EQ(firstNumbers.size(), 2u);
    ASSERT_EQ(secondNumbers.size(), 4u);
    EXPECT_EQ(result, 1);
    // Entries stand in the order they were added, Road A's two before Road C's one. The repeated
    // segment appears once, so four selected lines in total leave three entries.
    const std::vector<std::string> expected{"Road A::" + firstNumbers[0], "Road A::" + firstNumbers[1],
                                            "Road C::" + secondNumbers[3]};
    EXPECT_EQ(selected, expected);
    EXPECT_EQ(Texts(point->theShieldedPortions), expected);
    EXPECT_TRUE(script->MessageBoxes().empty());
    point->Forget();
}

TEST_F(SegmentList, AddOrRemoveWithoutASelectionSaysSoAndChangesNothing) {
    FGVSDocument* run = Run("refuse", {{"Road A", 3}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    // Two answers for three clicks: Add and Remove each show a message, while Remove All on an
    // empty list shows none. The count of two boxes is checked after the dialog has ended.
    script->AnswerMessageBoxes({uiframe::IDOK, uiframe::IDOK});
    FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
    const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
        ut::ClickId(d, kAddSegmentsId);
        ut::ClickId(d, kRemoveSegmentsId);
        ut::ClickId(d, kRemoveAllSegmentsId);  // an empty list: nothing at all
        EXPECT_FALSE(d.IsModified());
        ut::ClickId(d, uiframe::IDOK);
    });
    EXPECT_EQ(result, 2);
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Add Error");
    EXPECT_EQ(script->MessageBoxes()[0].text, "First Select Segment(s) to Add.");
    EXPECT_EQ(script->MessageBoxes()[1].caption, "Remove Error");
    EXPECT_EQ(script->MessageBoxes()[1].text, "First Select Segment(s) to Remove.");
    EXPECT_EQ(point->theShieldedPortions.GetNum(), 0u);
    point->Forget();
}

TEST_F(SegmentList, RemovingSeveralLinesRemovesExactlyThoseEntries) {
    FGVSDocument* run = Run("remove", {{"Road C", 6}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    struct Case {
        std::vector<int> removed;
        std::vector<int> kept;
    };
    const Case cases[] = {{{1, 3}, {0, 2, 4}}, {{0, 4}, {1, 2, 3}}, {{0, 1, 2}, {3, 4}}, {{}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.removed));
        std::vector<std::string> all;
        std::vector<std::string> remaining;
        FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
        const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
            SelectLines(d.SegmentList(), {0, 1, 2, 3, 4});
            ut::ClickId(d, kAddSegmentsId);
            // The full list is recorded before anything is removed, because the kept positions
            // refer to this order and no longer fit the shortened list.
            all = Lines(d.SelectedList());
            if (c.removed.empty()) {
                ut::ClickId(d, kRemoveAllSegmentsId);
            } else {
                SelectLines(d.SelectedList(), c.removed);
                ut::ClickId(d, kRemoveSegmentsId);
            }
            remaining = Lines(d.SelectedList());
            ut::ClickId(d, uiframe::IDOK);
        });
        // In the Remove All case the set ends as empty as it began, yet the result is still 1:
        // adding and removing counts as a change even if the content comes out equal.
        EXPECT_EQ(result, 1);
        std::vector<std::string> kept;
        for (int k : c.kept) kept.push_back(all[static_cast<size_t>(k)]);
        EXPECT_EQ(remaining, kept);
        EXPECT_EQ(Texts(point->theShieldedPortions), kept);
        // Start the next case from an empty set again.
        FRoadwaySegmentDialog clear(nullptr, *run, point->theShieldedPortions, "Shielded List");
        Execute(clear, [](FRoadwaySegmentDialog& d) {
            ut::ClickId(d, kRemoveAllSegmentsId);
            ut::ClickId(d, uiframe::IDOK);
        });
        // The four cases share one set, so an entry left over here would shift the positions the
        // next case relies on. The clearing dialog's result is not checked, because after the
        // Remove All case it finds nothing to remove and answers 2.
        ASSERT_EQ(point->theShieldedPortions.GetNum(), 0u);
    }
    EXPECT_TRUE(dbErrors.Entries().empty());
    point->Forget();
}

// How the dialog ends: OK with and without changes, Cancel, and the close box with its question.
TEST_F(SegmentList, EndingCommitsOnlyAfterChangesConfirmed) {
    FGVSDocument* run = Run("end", {{"Road A", 3}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    // kCloseYes and kCloseNo make the same gesture, closing the window; only the scripted answer
    // tells them apart. The unchanged case uses kCloseYes with no answer, since no question is
    // expected there.
    enum End { kOk, kCancel, kCloseYes, kCloseNo, kCloseCancelThenOk };
    struct Case {
        const char* name;
        bool add;
        End end;
        // The dialog's answer: 1 when the changes were saved, 2 when there was nothing to save or
        // the changes were given up.
        int result;
        bool kept;
        // The answers for the message boxes of this case, in order. Their number is also the
        // number of boxes expected, so an empty vector states that no question may appear.
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"OK unchanged", false, kOk, 2, false, {}},
        {"OK after an add", true, kOk, 1, true, {}},
        {"Cancel after an add", true, kCancel, 2, false, {}},
        {"close box unchanged", false, kCloseYes, 2, false, {}},
        {"close box, Yes", true, kCloseYes, 1, true, {uiframe::IDYES}},
        {"close box, No", true, kCloseNo, 2, false, {uiframe::IDNO}},
        {"close box, Cancel, then OK", true, kCloseCancelThenOk, 1, true, {uiframe::IDCANCEL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The depth is taken before the dialog exists. Inside it must be one higher and afterwards
        // the same again, whichever way the dialog ended; a transaction left open would also be
        // carried into the next case.
        const int level = run->TransactionLevel();
        script->AnswerMessageBoxes(c.answers);
        // The script keeps the boxes of earlier cases, so only the growth since this point belongs
        // to the current one.
        const size_t boxesBefore = script->MessageBoxes().size();
        FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
        const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
            EXPECT_EQ(run->TransactionLevel(), level + 1) << "the dialog's own transaction";
            if (c.add) {
                SelectLines(d.SegmentList(), {0});
                ut::ClickId(d, kAddSegmentsId);
            }
            switch (c.end) {
            case kOk: ut::ClickId(d, uiframe::IDOK); break;
            case kCancel: ut::ClickId(d, uiframe::IDCANCEL); break;
            case kCloseYes:
            case kCloseNo: d.GetWidget()->close(); break;
            case kCloseCancelThenOk:
                d.GetWidget()->close();
                // Pending events of the close attempt are run before the dialog is checked, so the
                // visible state is the settled one. The OK that follows must then still save the
                // added entry.
                Pump();
                EXPECT_TRUE(d.GetWidget()->isVisible()) << "Cancel keeps the dialog";
                ut::ClickId(d, uiframe::IDOK);
                break;
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(run->TransactionLevel(), level);
        // The owner of the set is stored by the opener when the dialog answers 1.
        if (result == 1) {
            ASSERT_GE(point->Store(OdDEEP), 0);
        }
        ASSERT_EQ(script->MessageBoxes().size(), boxesBefore + c.answers.size());
        if (!c.answers.empty()) {
            EXPECT_EQ(script->MessageBoxes().back().caption, "Save Changes");
            EXPECT_EQ(script->MessageBoxes().back().text, "Data has changed.  Do You Wish To Save?");
        }
        // The set in memory agrees with the result, and so does the saved run.
        EXPECT_EQ(point->theShieldedPortions.GetNum(), c.kept ? 1u : 0u);
        // Commit and then Refresh reads the point back from the run. For the cancelled cases this
        // shows that the dropped entry did not reach the saved data either, and not only that it
        // is gone from memory.
        ASSERT_TRUE(run->Commit(true));
        ASSERT_GE(point->Refresh(), 0);
        EXPECT_EQ(point->theShieldedPortions.GetNum(), c.kept ? 1u : 0u);
        // A kept entry would be present at the start of the next case. It is removed through a
        // second dialog and the point is stored; the commit for that comes with the next case's
        // own.
        if (c.kept) {
            FRoadwaySegmentDialog clear(nullptr, *run, point->theShieldedPortions, "Shielded List");
            Execute(clear, [](FRoadwaySegmentDialog& d) {
                ut::ClickId(d, kRemoveAllSegmentsId);
                ut::ClickId(d, uiframe::IDOK);
            });
            ASSERT_GE(point->Store(OdDEEP), 0);
        }
        ASSERT_EQ(point->theShieldedPortions.GetNum(), 0u);
    }
    EXPECT_TRUE(dbErrors.Entries().empty());
    point->Forget();
}

// Cancel puts the set in memory back as it was: entries of the saved run and entries added in the
// run's transaction since, both removed in the dialog, come back loadable and in order.
TEST_F(SegmentList, CancelPutsBackWhatTheDialogRemoved) {
    FGVSDocument* run = Run("putback", {{"Road C", 5}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    // Opens a dialog of its own for each call, so the entries from different calls can fall on
    // either side of a commit. The point is stored after the dialog answers 1, as the set's owner
    // must be.
    auto addLines = [&](std::vector<int> lines) {
        FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
        ASSERT_EQ(Execute(dialog,
                          [&](FRoadwaySegmentDialog& d) {
                              SelectLines(d.SegmentList(), lines);
                              ut::ClickId(d, kAddSegmentsId);
                              ut::ClickId(d, uiframe::IDOK);
                          }),
                  1);
        ASSERT_GE(point->Store(OdDEEP), 0);
    };
    addLines({0, 2});
    ASSERT_TRUE(run->Commit(true)) << "saved";
    addLines({3});  // in the run's transaction only
    const std::vector<std::string> before = Texts(point->theShieldedPortions);
    ASSERT_EQ(before.size(), 3u);
    struct Case {
        const char* name;
        bool removeAll;
    };
    for (const Case& c : {Case{"Remove All", true}, Case{"the middle line", false}}) {
        SCOPED_TRACE(c.name);
        FRoadwaySegmentDialog dialog(nullptr, *run, point->theShieldedPortions, "Shielded List");
        const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
            if (c.removeAll) {
                ut::ClickId(d, kRemoveAllSegmentsId);
            } else {
                SelectLines(d.SelectedList(), {1});
                ut::ClickId(d, kRemoveSegmentsId);
            }
            // Segment 1 is not among the three entries. Cancel therefore has two things to undo,
            // the removal above and this addition.
            SelectLines(d.SegmentList(), {1});
            ut::ClickId(d, kAddSegmentsId);
            ut::ClickId(d, uiframe::IDCANCEL);
        });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(Texts(point->theShieldedPortions), before);
    }
    ASSERT_TRUE(run->Commit(true));
    ASSERT_GE(point->Refresh(), 0);
    EXPECT_EQ(Texts(point->theShieldedPortions), before) << "as saved";
    EXPECT_TRUE(dbErrors.Entries().empty());
    point->Forget();
}

TEST_F(SegmentList, TheAdjustmentFormAsksTheFactorForTheAddedSegments) {
    FGVSDocument* run = Run("adjust", {{"Road A", 4}});
    ASSERT_NE(run, nullptr);
    FReceiver* receiver = nullptr;
    {
        FPreferences* preferences = run->GetRunPreferences();
        receiver = preferences->NewReceiver(nullptr);
        preferences->Forget();
        ASSERT_GE(receiver->Assign(run->GetBase()), 0);
        ASSERT_GE(receiver->Store(OdDEEP), 0);
    }
    struct Case {
        const char* name;
        bool accept;
        std::vector<std::string> texts;
    };
    // The points' numbers are given by the run, so they are read from the first two points and
    // built into the expected lines.
    std::vector<std::string> numbers;
    {
        FRoadway* roadway = HoldRoadway(*run, "Road A");
        ASSERT_NE(roadway, nullptr);
        for (long i = 0; i < 2; ++i) {
            FRoadPoint* start = nullptr;
            ASSERT_EQ(roadway->thePoints.Get(start, i, OdSTART), 0);
            numbers.push_back(std::to_string(start->theNumber));
            roadway->thePoints.Unget(start);
        }
        roadway->Forget();
    }
    // The order matters because both cases edit the same receiver's set. The cancelled one runs
    // first and must leave it empty; after the accepted one it would find two entries.
    const Case cases[] = {
        {"factor dialog cancelled", false, {}},
        {"factor -2.5 accepted", true,
         {"Road A::" + numbers[0] + " - Factor=-2.5", "Road A::" + numbers[1] + " - Factor=-2.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FRoadwayAdjustmentSegmentDialog dialog(nullptr, *run, receiver->theAdjustments, 1.5f, "Adjustments");
        const int result = Execute(dialog, [&](FRoadwaySegmentDialog& d) {
            SelectLines(d.SegmentList(), {0, 1});
            // Add opens the factor dialog within the click, so its handler has to be in place
            // before the click. The handler that Execute registered has been used up by now, as
            // this code runs inside it.
            script->OnNextModal([&c](uiframe::TWindow* modal) {
                auto* factor = dynamic_cast<FSetAdjustmentFactorDialog*>(modal);
                ASSERT_NE(factor, nullptr);
                EXPECT_EQ(factor->FactorEdit().GetText(), "1.5") << "starts at the dialog's factor";
                if (c.accept) {
                    // The field starts with "1.5"; it is emptied first so that the typed text is
                    // the whole content.
                    factor->FactorEdit().SetText("");
                    ut::Type(factor->FactorEdit(), "-2.5");
                    ut::ClickId(*factor, uiframe::IDYES);
                } else {
                    ut::ClickId(*factor, uiframe::IDCANCEL);
                }
            });
            ut::ClickId(d, kAddSegmentsId);
            // The click on Add returns only when the factor dialog has ended. If that was
            // cancelled nothing has been added, and this OK answers 2.
            ut::ClickId(d, uiframe::IDOK);
        });
        EXPECT_EQ(result, c.accept ? 1 : 2);
        EXPECT_EQ(Texts(receiver->theAdjustments), c.texts);
        if (c.accept) {
            // The accepted value replaces the 1.5 the dialog was made with, so its owner can read
            // the last factor used after the dialog has closed.
            EXPECT_FLOAT_EQ(dialog.GetFactor(), -2.5f);
        }
    }
    receiver->Forget();
}

// ---- AssignShieldedRoadPortions ----

class AssignPortions : public SegmentList {
protected:
    // A plan entity of the segment of roadway starting at point index.
    static std::unique_ptr<FScreenEntity> RoadwaySegment(FRoadway& roadway, int index) {
        // The index must leave room for index + 1: a roadway of three points allows 0 and 1. The
        // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        FRoadPoint* first = nullptr;
        FRoadPoint* second = nullptr;
        EXPECT_EQ(roadway.thePoints.Get(first, index, OdSTART), 0);
        EXPECT_EQ(roadway.thePoints.Get(second, index + 1, OdSTART), 0);
        FPointOnDemand a, b;
        a.SetReference(first, 0);
        b.SetReference(second, 0);
        // The last argument is true only for the roadway's first segment. The entity is given the
        // roadway as a plain pointer, and the test keeps its hold on the roadway until the
        // entities are gone.
        auto entity = std::make_unique<FRoadwayScreenEntity>(a, b, &roadway, index == 0);
        roadway.thePoints.Unget(first);
        roadway.thePoints.Unget(second);
        return entity;
    }
    // Makes the wall's only segment, from its points 0 and 1. It serves as a selected entity that
    // is no roadway and must add nothing to the set.
    static std::unique_ptr<FScreenEntity> BarrierSegment(FGVSDocument& run) {
        FBarrierAllSet barriers(run.GetBase());
        auto* barrier = static_cast<FBarrier*>(run.FirstObject(&barriers));
        FBarrierPoint* first = nullptr;
        FBarrierPoint* second = nullptr;
        EXPECT_EQ(barrier->thePoints.Get(first, 0, OdSTART), 0);
        EXPECT_EQ(barrier->thePoints.Get(second, 1, OdSTART), 0);
        FPointOnDemand a, b;
        a.SetReference(first, 0);
        b.SetReference(second, 0);
        auto entity = std::make_unique<FBarrierScreenEntity>(a, b, barrier);
        barrier->thePoints.Unget(first);
        barrier->thePoints.Unget(second);
        barrier->Forget();
        return entity;
    }
};

TEST_F(AssignPortions, TheSetBecomesTheRoadwaySegmentsOfTheSelection) {
    FGVSDocument* run = Run("assign", {{"Road A", 3}, {"Road C", 4}});
    ASSERT_NE(run, nullptr);
    FBarrierPoint* point = HoldWallPoint(*run);
    ASSERT_NE(point, nullptr);
    FRoadway* roadA = HoldRoadway(*run, "Road A");
    FRoadway* roadC = HoldRoadway(*run, "Road C");
    ASSERT_NE(roadA, nullptr);
    ASSERT_NE(roadC, nullptr);
    auto number = [](FRoadway& roadway, int index) {
        FRoadPoint* start = nullptr;
        roadway.thePoints.Get(start, index, OdSTART);
        const std::string text = std::to_string(start->theNumber);
        roadway.thePoints.Unget(start);
        return text;
    };
    struct Case {
        const char* name;
        // The int is the index of the segment's first point. With three points on Road A, {roadA,
        // 1} is its last segment.
        std::vector<std::pair<FRoadway*, int>> roadways;  // segments selected, in order
        bool barrierFirst;
        bool result;
    };
    // The cases run on one set without clearing it in between. The second expects one entry where
    // the first left two, and the third expects none, so the assignment replaces the content and
    // does not add to it.
    const Case cases[] = {
        {"a barrier and two roadway segments", {{roadA, 1}, {roadC, 2}}, true, true},
        {"a replacement of one segment", {{roadC, 0}}, false, true},
        {"no roadway segment", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<FScreenEntity>> entities;
        FScreenEntityList list;
        if (c.barrierFirst) entities.push_back(BarrierSegment(*run));
        std::vector<std::string> expected;
        for (auto [roadway, index] : c.roadways) {
            // The expected text is built beside the entity, in selection order; the barrier put in
            // before contributes no text.
            entities.push_back(RoadwaySegment(*roadway, index));
            expected.push_back(std::string(roadway->theName.StrGet()) + "::" + number(*roadway, index));
        }
        // The list receives plain pointers, while the entities vector owns the objects and has to
        // live as long as the list uses them.
        for (auto& entity : entities) list.AddAtBack(entity.get());
        // The result tells whether the selection held a roadway segment. When it did not, the
        // answer is false, but the set has still been emptied, as the next line checks.
        EXPECT_EQ(AssignShieldedRoadPortions(nullptr, point->theShieldedPortions, list, *run), c.result);
        EXPECT_EQ(Texts(point->theShieldedPortions), expected);
        ASSERT_GE(point->Store(OdDEEP), 0);
        ASSERT_TRUE(run->Commit(true));
        ASSERT_GE(point->Refresh(), 0);
        EXPECT_EQ(Texts(point->theShieldedPortions), expected) << "as saved";
        list.Flush();
    }
    EXPECT_TRUE(dbErrors.Entries().empty());
    roadA->Forget();
    roadC->Forget();
    point->Forget();
}

}  // namespace
