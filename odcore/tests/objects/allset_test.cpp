// The extent of a class over stored panels: binding on first use, walking both ways, the
// refused operations, the read-ahead bounds, class-wide locks and watches, and the action a
// lazy fetch reports.
#include <odcore/odondemand.h>
#include <odcore/odquery.h>

#include <odtypes/odidxbounds.h>

#include <functional>
#include <string>

#include "allsettest.h"

namespace {

using allsettest::ActionRecorder;
using allsettest::AllSetTest;
using allsettest::PanelAllSet;

TEST_F(AllSetTest, AFreshExtentBindsOnItsFirstSeekGetOrCount) {
    StorePanels({4, 8});
    struct Case {
        const char* what;
        std::function<void(OdAllSet&)> use;
    };
    // Each case starts from an unbound extent, so each of the three calls has to do the binding by
    // itself. GetNum must also give the full count of 2 without an earlier Seek.
    const Case cases[] = {
        {"Seek", [](OdAllSet& e) { EXPECT_EQ(e.Seek(0, OdSTART), 0); }},
        {"Get", [](OdAllSet& e) {
             OdObject* object = nullptr;
             EXPECT_EQ(e.Get(object, 0, OdSTART), 0);
             ASSERT_NE(object, nullptr);
             object->Forget();
         }},
        {"GetNum", [](OdAllSet& e) { EXPECT_EQ(e.GetNum(), 2u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelAllSet extent(&base);
        // Constructing the extent on an open database does not bind it yet, which is why the state
        // is checked before and after the use.
        EXPECT_FALSE(extent.IsBound());
        c.use(extent);
        EXPECT_TRUE(extent.IsBound());
    }
}

TEST_F(AllSetTest, AnExtentOfAClosedDatabaseStaysUnbound) {
    StorePanels({4});
    // Created while the database is open but never used, so it is assigned but not bound when
    // Close runs.
    PanelAllSet extent(&base);
    ASSERT_EQ(base.Close(), 0);
    // Closing the handle takes the extent's transaction resource away: the database is no
    // longer open (an extent never assigned answers -2012 instead).
    EXPECT_EQ(extent.Seek(0, OdSTART), -2008);
    int32_t height = 0;
    EXPECT_EQ(HeightAt(extent, 0, OdSTART, height), -2008);
    // GetNum returns a plain count here and not an error code, so a closed database reads the same
    // as an empty extent.
    EXPECT_EQ(extent.GetNum(), 0u);
    EXPECT_EQ(extent.Lock(), -2008);
    EXPECT_EQ(extent.SetFilter(nullptr), -2008);
    EXPECT_FALSE(extent.IsBound());

    // Without a database there is nothing to be assigned to. The code -2012 tells this apart from
    // the -2008 of a database that has been closed.
    PanelAllSet loose(nullptr);
    EXPECT_EQ(loose.Seek(0, OdSTART), -2012);
    EXPECT_FALSE(loose.IsAssigned());
}

TEST_F(AllSetTest, AnExtentBoundWhenItsDatabaseClosesLeavesNothingBehind) {
    // Run under LeakSanitizer: the cursor of the extent must not outlive it.
    StorePanels({4, 8});
    struct Case {
        const char* what;
        bool filtered;
        bool reopenFirst;  // the database opens again before the extent is used and destroyed
    };
    const Case cases[] = {{"plain", false, false},
                          {"with a filter", true, false},
                          {"plain, reopened", false, true},
                          {"with a filter, reopened", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass closes the database and must leave it open for the next one, whichever branch
        // reopened it.
        ASSERT_EQ(base.GetState(), OdOPENED);
        {
            // The inner block makes the extent's destructor run at a chosen moment: while the
            // database is still closed, or after it has been reopened inside the block.
            PanelAllSet extent(&base);
            OdQuery heightBelow(&base, OdQUERY_PREFIX);
            // Of the heights 4 and 8 only 4 is below 6, so the filtered extent still has an object
            // for the Seek to reach.
            int32_t limit = 6;
            ASSERT_EQ(heightBelow.PutMember(OdClassId(160, 1), 0, OdT_LONG, 1, &limit,
                                            OdCMPOP_LESS, 1, 0),
                      0);
            if (c.filtered) {
                ASSERT_EQ(extent.SetFilter(&heightBelow), 0);
            }
            ASSERT_EQ(extent.Seek(0, OdSTART), 0);
            ASSERT_TRUE(extent.IsBound());
            // Closing must succeed although a bound extent exists, and it is the closing that
            // unbinds the extent, not a later call on it.
            ASSERT_EQ(base.Close(), 0);
            EXPECT_FALSE(extent.IsBound());
            // The extent's transaction resource went with the closing: a new opening of the
            // database does not bring it back, and the extent never reaches the old buckets.
            if (c.reopenFirst) {
                ASSERT_EQ(OpenDatabase(), 0);
            }
            // The answer is the same with and without the reopening. An extent that lived through
            // a closing stays unusable, and a new one has to be created.
            EXPECT_EQ(extent.Seek(0, OdSTART), -2008);
            EXPECT_FALSE(extent.IsBound());
        }
        if (!c.reopenFirst) {
            ASSERT_EQ(OpenDatabase(), 0);
        }
    }
}

TEST_F(AllSetTest, AWalkVisitsEveryObjectOnceAndEndsWithoutAnObject) {
    StorePanels({5, 1, 9});
    struct Case {
        const char* what;
        bool descending;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"identity order", false, {5, 1, 9}},
        {"backwards", true, {9, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelAllSet extent(&base);
        // The direction is set before the first Seek, so the extent binds with it and position 0
        // from the start is the last stored panel, 9.
        if (c.descending) extent.Descending();
        ASSERT_EQ(extent.Seek(0, OdSTART), 0);
        std::vector<int32_t> seen;
        int32_t height = 0;
        // A move of 0 reads the object the Seek stopped at. Moving by 1 here would skip the first
        // one.
        ASSERT_EQ(HeightAt(extent, 0, OdCURRENT, height), 0);
        seen.push_back(height);
        int rc = 0;
        while ((rc = HeightAt(extent, 1, OdCURRENT, height)) == 0) {
            seen.push_back(height);
            // Stops the test if the walk never reports its end. Only three panels are stored, so a
            // fourth object would already be wrong.
            ASSERT_LE(seen.size(), 3u);
        }
        EXPECT_EQ(rc, -2005);
        EXPECT_EQ(seen, c.expected);
        // From the end: the last of the walking direction.
        ASSERT_EQ(HeightAt(extent, 0, OdEND, height), 0);
        EXPECT_EQ(height, c.expected.back());
    }
}

TEST_F(AllSetTest, AGetAtTheCurrentPositionDoesNotMove) {
    StorePanels({5, 1, 9});
    PanelAllSet extent(&base);
    int32_t height = 0;
    ASSERT_EQ(HeightAt(extent, 1, OdSTART, height), 0);
    EXPECT_EQ(height, 1);
    // The read is repeated to catch a Get that moves after handing out its object: a step forward
    // would give 9 the second time.
    ASSERT_EQ(HeightAt(extent, 0, OdCURRENT, height), 0);
    EXPECT_EQ(height, 1);
    ASSERT_EQ(HeightAt(extent, 0, OdCURRENT, height), 0);
    EXPECT_EQ(height, 1);
}

TEST_F(AllSetTest, ObjectsEnterAndLeaveOnlyByStoringAndDeleting) {
    StorePanels({5});
    PanelAllSet extent(&base);
    // This panel is never stored, so it does not count in the extent. The only member is the panel
    // of height 5.
    Panel* panel = New<Panel>();
    OdOnDemand reference;
    struct Case {
        const char* what;
        std::function<long()> call;
        long expected;
    };
    // The calls return different integer types. Widening them to long with braces, which reject a
    // narrowing conversion, lets one table hold them all.
    const Case cases[] = {
        {"Insert", [&] { return long{extent.Insert(panel)}; }, -2998},
        {"Append", [&] { return long{extent.Append(panel)}; }, -2998},
        {"Put", [&] { return long{extent.Put(panel)}; }, -2998},
        {"Insert lazy", [&] { return long{extent.Insert(reference)}; }, -2998},
        {"Append lazy", [&] { return long{extent.Append(reference)}; }, -2998},
        {"Put lazy", [&] { return long{extent.Put(reference)}; }, -2998},
        {"Delete", [&] { return long{extent.Delete()}; }, -2998},
        {"Clear", [&] { return long{extent.Clear()}; }, -2998},
        {"GetCurrentPos", [&] { return extent.GetCurrentPos(); }, -2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        // Checked after every call, so a refused operation that still added or removed something
        // shows up under its own name.
        EXPECT_EQ(extent.GetNum(), 1u);
    }
    panel->Forget();
}

TEST_F(AllSetTest, TheReadAheadCountKeepsItsFetchCountInRange) {
    PanelAllSet extent(&base);
    struct Case {
        unsigned short count;
        int expected;
    };
    // The limit runs between 0x7FFE, the largest count accepted, and 0x7FFF. Values with the top
    // bit set are refused as well, and 0 is allowed.
    const Case cases[] = {{0x8000, -2002}, {0xFFFF, -2002}, {0x7FFF, -2002},
                          {0x7FFE, 0},     {3, 0},          {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count));
        EXPECT_EQ(extent.SetReadAhead(c.count), c.expected);
    }
}

TEST_F(AllSetTest, ClassLocksAreHeldOnceAndReleasedOnlyWhenHeld) {
    StorePanels({5});
    PanelAllSet extent(&base);
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    EXPECT_EQ(extent.Unlock(&read), -2045) << "never placed";
    ASSERT_EQ(extent.Lock(&read), 0);
    // The code is kept so that the refused calls below can be shown to leave the held lock exactly
    // as it was.
    const uint32_t held = extent.GetLockCode();
    EXPECT_NE(held, 0u);
    // A second request of the same kind is refused with -2048 and is not counted, so the single
    // Unlock further down releases the lock completely.
    EXPECT_EQ(extent.Lock(&read), -2048);
    EXPECT_EQ(extent.GetLockCode(), held);
    EXPECT_EQ(extent.Unlock(&write), -2045) << "another kind than the one held";
    EXPECT_EQ(extent.GetLockCode(), held);
    EXPECT_EQ(extent.Unlock(&read), 0);
    EXPECT_EQ(extent.GetLockCode(), 0u);
    // Releasing does not leave a trace: a further Unlock gets the same -2045 as one for a lock
    // that was never placed.
    EXPECT_EQ(extent.Unlock(&read), -2045) << "released already";

    OdLockSpec none;
    EXPECT_EQ(extent.Lock(&none), 0) << "the no-lock mode places nothing";
    EXPECT_EQ(extent.GetLockCode(), 0u);
}

TEST_F(AllSetTest, ClassWatchesAreHeldOnceAndUnsetOnlyWhenHeld) {
    StorePanels({5});
    PanelAllSet extent(&base);
    OdWatchSpec watch(1, OdFLAT);
    EXPECT_EQ(extent.UnsetWatch(&watch), -2046);
    ASSERT_EQ(extent.Watch(&watch), 0);
    const uint32_t held = extent.GetWatchCode();
    EXPECT_NE(held, 0u);
    // The watch code and the registration are two separate records of the same watch. They have to
    // appear together, and both must be gone after UnsetWatch.
    EXPECT_EQ(extent.GetRegistrationCount(), 1u);
    EXPECT_EQ(extent.Watch(&watch), -2049);
    EXPECT_EQ(extent.GetWatchCode(), held);
    EXPECT_EQ(extent.GetRegistrationCount(), 1u) << "a refused watch registers nothing";
    EXPECT_EQ(extent.UnsetWatch(&watch), 0);
    EXPECT_EQ(extent.GetWatchCode(), 0u);
    EXPECT_EQ(extent.GetRegistrationCount(), 0u);
    EXPECT_EQ(extent.UnsetWatch(&watch), -2046);

    OdWatchSpec none;
    // A default-constructed spec is accepted as a request but places no watch, so the call
    // succeeds and the code stays 0.
    EXPECT_EQ(extent.Watch(&none), 0);
    EXPECT_EQ(extent.GetWatchCode(), 0u);
}

TEST_F(AllSetTest, WithoutRequestOrDefaultNothingIsLockedOrWatched) {
    // The calls below pass no spec and so fall back on the database's defaults. Both are removed
    // first, which leaves nothing to ask for, and each call answers -2060.
    ASSERT_EQ(base.SetDefaultLock(nullptr), 0);
    ASSERT_EQ(base.SetDefaultWatch(nullptr), 0);
    PanelAllSet extent(&base);
    EXPECT_EQ(extent.Lock(), -2060);
    EXPECT_EQ(extent.Unlock(), -2060);
    EXPECT_EQ(extent.Watch(), -2060);
    EXPECT_EQ(extent.UnsetWatch(), -2060);
    EXPECT_EQ(extent.GetLockCode(), 0u);
    EXPECT_EQ(extent.GetWatchCode(), 0u);
}

// The object a Get hands out is locked and watched with the request given, else with the
// database's default of the current transaction, else not at all (one look-up of the transaction's
// resource serves both defaults).
TEST_F(AllSetTest, AGetLocksAndWatchesItsObjectAsAskedOrByTheDatabaseDefaults) {
    StorePanels({5, 6});
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    OdWatchSpec given(1, OdFLAT);
    OdWatchSpec byDefault(2, OdFLAT);
    struct Case {
        bool lockGiven, defaultLock, watchGiven, defaultWatch;
    };
    // Each of the four low bits switches one setting, so 0 to 15 covers every combination. With 3,
    // for example, a read lock is requested while the default is a write lock, and the read lock
    // must win.
    for (int bits = 0; bits < 16; ++bits) {
        const Case c{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        SCOPED_TRACE(bits);
        ASSERT_EQ(base.SetDefaultLock(c.defaultLock ? &write : nullptr), 0);
        ASSERT_EQ(base.SetDefaultWatch(c.defaultWatch ? &byDefault : nullptr), 0);
        PanelAllSet extent(&base);
        for (long pos = 0; pos < 2; ++pos) {
            OdObject* object = nullptr;
            ASSERT_EQ(extent.Get(object, pos, OdSTART, c.lockGiven ? &read : nullptr,
                                 c.watchGiven ? &given : nullptr),
                      0);
            ASSERT_NE(object, nullptr);
            // The request comes first, then the default, then nothing. The read and write specs
            // differ in mode, so the lock that is found shows which source was used.
            const OdLockSpec* locked = c.lockGiven ? &read : c.defaultLock ? &write : nullptr;
            const OdWatchSpec* watched =
                c.watchGiven ? &given : c.defaultWatch ? base.GetDefaultWatch() : nullptr;
            // Unlock serves as the probe: it returns 0 only for the kind that is held and -2045
            // otherwise. With bits at 2, only the write default is set, so read gives -2045 and
            // write gives 0.
            for (const OdLockSpec* spec : {&read, &write})
                EXPECT_EQ(object->Unlock(spec), spec == locked ? 0 : -2045) << spec->mode;
            // The expected watch is taken off first. After that both specs must answer -2046,
            // which shows that no second watch was placed beside it.
            if (watched) {
                EXPECT_EQ(object->UnsetWatch(watched), 0);
            }
            for (const OdWatchSpec* spec : {&given, &byDefault})
                EXPECT_EQ(object->UnsetWatch(spec), -2046) << spec->watchMode;
            object->Forget();
        }
    }
    ASSERT_EQ(base.SetDefaultLock(nullptr), 0);
    ASSERT_EQ(base.SetDefaultWatch(nullptr), 0);
}

TEST_F(AllSetTest, ALazyFetchEndsTheActionItStartedAlsoAtTheEnd) {
    StorePanels({5});
    ActionRecorder recorder;
    Record(recorder);
    PanelAllSet extent(&base);
    OdOnDemand reference;
    EXPECT_EQ(extent.Get(reference, 0, OdSTART), 0);
    // Only one panel is stored, so this move runs past the end. The fetch still has to report the
    // end of its action, which makes two starts and two ends.
    EXPECT_EQ(extent.Get(reference, 1, OdCURRENT), -2005);
    EXPECT_EQ(recorder.Count(ActionRecorder::kStart), 2);
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 2);

    // A nonzero answer to the start event refuses the action. The fetch then gives up with -2000,
    // although the object at that position exists.
    recorder.startAnswer = 1;
    EXPECT_EQ(extent.Get(reference, 0, OdSTART), -2000);
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 2) << "a refused start is not ended";
}

}  // namespace

TEST_F(AllSetTest, RelativeMovesCountFromTheObjectAJumpReached) {
    // Each panel's height equals its position in identity order, so the expected heights can be
    // read directly as positions.
    StorePanels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Move {
        long pos;
        OdSeekMode mode;
        int expected;  // the height reached, or the error
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
    };
    // The moves of a case run on one extent, each from where the last one stopped: 0, then +2
    // reaches 2, then +3 reaches 5. A move that fails leaves the position alone, so after the
    // -2005 past the end a move of 0 still gives 9.
    const Case cases[] = {
        {"a step after a jump", {{6, OdSTART, 6}, {1, OdCURRENT, 7}, {1, OdCURRENT, 8}}},
        {"a step back after a jump", {{6, OdSTART, 6}, {-1, OdCURRENT, 5}, {-2, OdCURRENT, 3}}},
        {"two jumps, then a step", {{5, OdSTART, 5}, {6, OdSTART, 6}, {1, OdCURRENT, 7}}},
        {"a longer step after a jump", {{0, OdSTART, 0}, {2, OdCURRENT, 2}, {3, OdCURRENT, 5}}},
        {"past the end from the end", {{0, OdEND, 9}, {1, OdCURRENT, -2005}, {0, OdCURRENT, 9}}},
        {"back from the end", {{0, OdEND, 9}, {-1, OdCURRENT, 8}}},
        {"a walk, then a jump back", {{0, OdSTART, 0}, {1, OdCURRENT, 1}, {1, OdCURRENT, 2},
                                      {1, OdSTART, 1}, {1, OdCURRENT, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelAllSet extent(&base);
        for (const Move& m : c.moves) {
            SCOPED_TRACE(std::to_string(m.pos) + " from " + std::to_string(m.mode));
            int32_t height = -1;
            const int rc = HeightAt(extent, m.pos, m.mode, height);
            // Heights here are 0 or more and the codes are negative, so one expected number can
            // stand for either outcome.
            EXPECT_EQ(rc == 0 ? height : rc, m.expected);
        }
    }
}
