// The calculation's helpers: the wait cursor, the owning heap pointer, the receiver walks and the
// zone a point lies in.
#include "runobjects_fixture.h"

#include <calcsnd/calchelpers.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// ---- wait cursor --------------------------------------------------------------------------------

TEST(LocalWaitCursor, ShowsTheWaitCursorForItsScopeAndTheArrowAfter) {
    FRecordingCursorHook hook;
    // The hook is a local object, so the one installed before is kept here and put back at the
    // end; otherwise the process would go on holding a pointer to a dead hook.
    FCursorHook* previous = SetCursorHook(&hook);
    int someWindow = 0;
    // The int just lends its address: the test needs a non-null window pointer it can recognise,
    // and compares it without reading through it.
    FWindow* window = reinterpret_cast<FWindow*>(&someWindow);
    {
        LocalWaitCursor wait(window);
        EXPECT_EQ(hook.shown, (std::vector<std::pair<FWindow*, int>>{{window, kCursorWait}}));
    }
    EXPECT_EQ(hook.shown, (std::vector<std::pair<FWindow*, int>>{{window, kCursorWait},
                                                                {window, kCursorArrow}}));
    // Cleared so that the null-window case below is judged on its own records, not on the two
    // entries already checked.
    hook.shown.clear();
    { LocalWaitCursor none(nullptr); }
    EXPECT_TRUE(hook.shown.empty());
    SetCursorHook(previous);
}

// There is no expectation to check: the test passes if building and destroying the cursor object
// gets by with a null hook.
TEST(LocalWaitCursor, DoesNothingWithoutAHook) {
    FCursorHook* previous = SetCursorHook(nullptr);
    int someWindow = 0;
    { LocalWaitCursor wait(reinterpret_cast<FWindow*>(&someWindow)); }
    SetCursorHook(previous);
}

// ---- owning heap pointer ------------------------------------------------------------------------

struct Owned {
    virtual ~Owned() = default;
};

// Counts its deletions; deleted through the base's virtual destructor.
struct CountedOwned : Owned {
    explicit CountedOwned(int& deleted) : deleted(deleted) {}
    ~CountedOwned() override { ++deleted; }
    // A reference to the test's own counter, so the count can still be read after the object is
    // gone.
    int& deleted;
};

TEST(LocalHeapPtr, DeletesWhatItOwnsOnEveryWayOut) {
    int deleted = 0;
    // One lambda covers both exits: true returns normally, false throws an int and deletes during
    // unwinding. The count therefore goes from 0 to 1 and then to 2.
    auto leaveEarly = [&](bool early) {
        LocalHeapPtr<Owned> owned(new CountedOwned(deleted));
        if (early) return 1;
        throw 2;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_EQ(deleted, 1);
    EXPECT_THROW(leaveEarly(false), int);
    EXPECT_EQ(deleted, 2);
}

TEST(LocalHeapPtr, ResetDeletesTheOldObjectOnly) {
    int first = 0;
    int second = 0;
    {
        LocalHeapPtr<Owned> empty;
        empty.Reset();  // nothing to delete
        EXPECT_EQ(empty.Get(), nullptr);

        LocalHeapPtr<Owned> owned(new CountedOwned(first));
        Owned* again = owned.Get();
        // Resetting to the pointer already held must not delete it, or the holder would be left
        // with a dangling pointer; the count staying at 0 shows this.
        owned.Reset(again);  // the object already owned stays
        EXPECT_EQ(first, 0);
        EXPECT_EQ(owned.Get(), again);

        owned.Reset(new CountedOwned(second));
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
        owned.Reset();
        EXPECT_EQ(second, 1);
        // The cast goes through the holder's conversion to a raw pointer, which must be null once
        // Reset has run without an argument.
        EXPECT_EQ(static_cast<Owned*>(owned), nullptr);
    }
    // The holder was already empty when its scope ended, so both counts stay at 1; a 2 here would
    // mean a double deletion.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// ---- receivers ----------------------------------------------------------------------------------

using Steps = std::vector<WalkStep>;

class ReceiverWalkTest : public RunObjectsTest {
protected:
    // A template so that both receiver iterators run through the same loop. Objects and points are
    // recorded by index, which lets the expected walk be written as plain numbers; the third field
    // is not used here and stays -1.
    template <class Iter>
    Steps Walk(Iter& receivers) {
        Steps steps;
        for (; receivers.More(); receivers.Next()) {
            steps.push_back(WalkStep{ObjectIndex(receivers.GetReceiver()),
                                     PointIndex(receivers.GetPoint()), -1,
                                     receivers.IsNewObject()});
            // A walk that fails to end is cut off after 21 steps, so it shows up as a failed
            // comparison instead of a hanging test.
            if (steps.size() > 20) break;
        }
        return steps;
    }
};

TEST_F(ReceiverWalkTest, MemberSetWalkPassesReceiversWithoutPoints) {
    FReceiverOnDemandLSet set(base, 0);
    ASSERT_EQ(set.Append(Make<FReceiver, FPoint>({1}), 0), 0);
    ASSERT_EQ(set.Append(Make<FReceiver, FPoint>({}), 0), 0);
    ASSERT_EQ(set.Append(Make<FReceiver, FPoint>({2, 3}), 0), 0);
    // Taken after the appends, so the comparison below covers just what the iterator pins and must
    // release by the end of its scope.
    const std::vector<int> before = LinkCounts();
    {
        FReceiverSetIter receivers(&set);
        EXPECT_EQ(receivers.Count(), 3u);
        // Receiver 1 has no points and gives no step, although Count includes it. The last field
        // is 1 at a receiver's first point and 0 after that, so receiver 2 gives 1 and then 0.
        EXPECT_EQ(Walk(receivers), (Steps{{0, 0, -1, 1}, {2, 0, -1, 1}, {2, 1, -1, 0}}));
        EXPECT_FALSE(receivers.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);

    FReceiverSetIter none(nullptr);
    EXPECT_FALSE(none.More());
    EXPECT_FALSE(none.Failed());
    EXPECT_EQ(none.Count(), 0u);
}

TEST_F(ReceiverWalkTest, ExtentWalkEndsAtTheFirstReceiverWithoutPoints) {
    Make<FReceiver, FPoint>({1, 2});  // 0
    Make<FReceiver, FPoint>({3});     // 1
    Make<FReceiver, FPoint>({});      // 2
    Make<FReceiver, FPoint>({4});     // 3
    Make<FGroundZone, FNamedPoint>({5, 6, 7});
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    {
        FReceiverAllSetPntIter receivers(base);
        // Receiver 3 has a point but is not reached, because the walk stops at the empty receiver
        // 2. That early end is not counted as a failure.
        EXPECT_EQ(Walk(receivers), (Steps{{0, 0, -1, 1}, {0, 1, -1, 0}, {1, 0, -1, 1}}));
        EXPECT_FALSE(receivers.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);
    FReceiverAllSetPntIter none(nullptr);
    EXPECT_FALSE(none.More());
    EXPECT_FALSE(none.Failed());
}

// ---- zones --------------------------------------------------------------------------------------

// A tree-zone extent that counts the seeks made on it.
class CountingTreeZones : public FTreeZoneAllSet {
public:
    explicit CountingTreeZones(OdBase* base) : FTreeZoneAllSet(base) {}
    int Seek(long pos, OdSeekMode mode) override {
        ++seeks;
        return FTreeZoneAllSet::Seek(pos, mode);
    }
    int seeks = 0;
};

// A ground-zone extent whose forward seeks fail.
class FailingGroundZones : public FGroundZoneAllSet {
public:
    explicit FailingGroundZones(OdBase* base) : FGroundZoneAllSet(base) {}
    int Seek(long pos, OdSeekMode mode) override {
        // Seeks in other modes still go to the real extent, so a walk breaks just where it moves
        // relative to its current position.
        if (mode == OdCURRENT) return OdERR_NOT_ASSIGNED;
        return FGroundZoneAllSet::Seek(pos, mode);
    }
};

class ZoneLookupTest : public RunObjectsTest {
protected:
    void SetUp() override {
        RunObjectsTest::SetUp();
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    void TearDown() override {
        // Restored before the fixture is destroyed, since the installed reporter is a member of
        // it.
        SetDbErrorReporter(reporterBefore);
        RunObjectsTest::TearDown();
    }
    // A square zone from (x0, 0) to (x0 + 10, 10), counter-clockwise.
    template <class Zone>
    Zone* Square(float x0) {
        // Four corners are enough: the edge from the last one back to (x0, 0) is implied, and the
        // closing-edge case below tests it.
        return MakeAt<Zone, FNamedPoint>({{x0, 0}, {x0 + 10, 0}, {x0 + 10, 10}, {x0, 10}});
    }

    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

TEST_F(ZoneLookupTest, GroundZoneCodesInsideOnTheOutlineAndOutside) {
    FGroundZone* left = Square<FGroundZone>(0);
    // The squares cover x from 0 to 10 and from 20 to 30, which leaves a gap where x = 15 belongs
    // to neither.
    FGroundZone* right = Square<FGroundZone>(20);
    ASSERT_NO_FATAL_FAILURE(Commit());
    struct Case {
        const char* name;
        float x, y;
        int code;
        FGroundZone* zone;
    } cases[] = {
        {"inside the first", 5, 5, 1, left},
        {"on an edge", 10, 5, 2, left},
        {"on the closing edge", 0, 5, 2, left},
        {"on a corner", 0, 0, 2, left},
        {"inside the second", 25, 5, 1, right},
        {"on the second's edge", 25, 10, 2, right},
        {"between them", 15, 5, 0, nullptr},
        {"beyond both", 50, 50, 0, nullptr},
    };
    FGroundZoneAllSet zones(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the lookup, because the pin it adds is measured against this count.
        const int pinnedBefore = c.zone != nullptr ? c.zone->GetLinkCount() : 0;
        FPoint point(c.x, c.y, 3.0f, 0);
        int code = -1;
        // Both outputs start with wrong values, so the cases outside every zone prove that the
        // lookup writes 0 and null itself.
        FGroundZone* zone = left;
        FindGroundZoneAt(&zones, point, code, zone);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(zone, c.zone);
        if (zone != nullptr) {
            // The zone handed back is pinned for the caller.
            EXPECT_EQ(zone->GetLinkCount(), pinnedBefore + 1);
            // Gives back the caller's pin; without this, each hit would leave one more link on the
            // zone.
            zone->Forget();
        }
    }
    // A point that lies in no zone is an ordinary answer and must not be reported as a database
    // error.
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ZoneLookupTest, OverlappingZonesGiveTheFirstInExtentOrder) {
    // Extent order is the order of the object ids, the order of making here.
    FTreeZone* first = Square<FTreeZone>(0);
    Square<FTreeZone>(5);
    ASSERT_NO_FATAL_FAILURE(Commit());
    FTreeZoneAllSet zones(base);
    // The squares span x from 0 to 10 and from 5 to 15, so x = 7 is inside both and the order
    // alone decides.
    FPoint point(7, 5, 0, 0);
    int code = 0;
    FTreeZone* zone = nullptr;
    FindTreeZoneAt(&zones, point, code, zone);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(zone, first);
    if (zone != nullptr) zone->Forget();
}

TEST_F(ZoneLookupTest, RunWithoutTreeZonesIsNotWalked) {
    Square<FGroundZone>(0);
    ASSERT_NO_FATAL_FAILURE(Commit());
    CountingTreeZones zones(base);
    FPoint point(5, 5, 0, 0);
    int code = 7;
    // A non-null filler that the lookup must overwrite with null; it is not dereferenced.
    FTreeZone* zone = reinterpret_cast<FTreeZone*>(&code);
    FindTreeZoneAt(&zones, point, code, zone);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(zone, nullptr);
    // The base holds a ground zone but no tree zone, and the lookup must find that out without a
    // single seek.
    EXPECT_EQ(zones.seeks, 0);
    FindTreeZoneAt(nullptr, point, code, zone);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(zone, nullptr);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ZoneLookupTest, DatabaseErrorIsReportedOnceAndGivesNoZone) {
    Square<FGroundZone>(0);
    Square<FGroundZone>(20);
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    FailingGroundZones zones(base);
    // This point lies in the second square, so the lookup has to move past the first one, and that
    // is the step made to fail.
    FPoint point(25, 5, 0, 0);
    int code = -1;
    FGroundZone* zone = nullptr;
    FindGroundZoneAt(&zones, point, code, zone);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(zone, nullptr);
    // An assertion that stops the test, because the lines below index the first entry.
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].status, OdERR_NOT_ASSIGNED);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/calcsnd");
    // The failed lookup must also release whatever it pinned before the error.
    EXPECT_EQ(LinkCounts(), before);
}

}  // namespace
