// Filters of the extent of Panel: moves pass only matching objects in either direction, the
// count is unknown under a filter, and setting and removing a filter open and close an action.
#include <odcore/odbucket.h>
#include <odcore/odmgr.h>
#include <odcore/odquery.h>

#include <odtypes/odidxbounds.h>

#include "allsettest.h"

namespace {

using allsettest::ActionRecorder;
using allsettest::AllSetTest;
using allsettest::PanelAllSet;

// Checks how a filter changes the way an extent of stored panels is walked and counted. The
// fixture stores heights 5, 40, 12, 60 and 8, and each query asks for heights below 20, so a
// non-matching panel lies between each two matches. The query goes in through SetFilter, moves are
// read back as heights, and UnsetFilter brings the full extent back. Refused filters are checked
// by their code and by the extent staying unfiltered.
const OdClassId kPanel(160, 1);
constexpr int kEnd = -2005;

class AllSetFilterTest : public AllSetTest {
protected:
    void SetUp() override {
        AllSetTest::SetUp();
        StorePanels({5, 40, 12, 60, 8});
    }
    static void HeightBelow(OdQuery& q, int32_t value) {
        ASSERT_EQ(q.PutMember(kPanel, 0, OdT_LONG, 1, &value, OdCMPOP_LESS, 1, 0), 0);
    }
    // The heights a walk from one end by single moves hands out.
    static std::vector<int32_t> Walk(OdAllSet& extent, bool fromEnd = false) {
        std::vector<int32_t> heights;
        int32_t h = 0;
        // The walk is placed once with offset 0 and then moves by one from the current object. The
        // cap of 20, well above the five stored panels, ends the loop should a move never report
        // the end.
        for (int rc = HeightAt(extent, 0, fromEnd ? OdEND : OdSTART, h); rc == 0 && heights.size() < 20;
             rc = HeightAt(extent, fromEnd ? -1 : 1, OdCURRENT, h))
            heights.push_back(h);
        return heights;
    }
};

TEST_F(AllSetFilterTest, MovesPassOnlyMatchingObjectsAndTheCountIsUnknown) {
    PanelAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 20);
    ASSERT_EQ(extent.SetFilter(&q), 0);
    EXPECT_TRUE(extent.IsFiltered());
    // The count is unsigned, so "unknown" arrives as its largest value and the cast turns it into
    // -1.
    EXPECT_EQ(static_cast<int32_t>(extent.GetNum()), -1);
    EXPECT_EQ(Walk(extent), (std::vector<int32_t>{5, 12, 8}));
    EXPECT_EQ(Walk(extent, true), (std::vector<int32_t>{8, 12, 5}));
    int32_t h = 0;
    // The offset counts matches, not stored objects: among 5, 12, 8 offset 2 is 8, while the
    // unfiltered extent has 12 there.
    EXPECT_EQ(HeightAt(extent, 2, OdSTART, h), 0);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(HeightAt(extent, 1, OdCURRENT, h), kEnd);
    // Still on the last match.
    EXPECT_EQ(HeightAt(extent, 0, OdCURRENT, h), 0);
    EXPECT_EQ(h, 8);

    ASSERT_EQ(extent.UnsetFilter(), 0);
    EXPECT_FALSE(extent.IsFiltered());
    EXPECT_EQ(extent.GetNum(), 5u);
    EXPECT_EQ(Walk(extent), (std::vector<int32_t>{5, 40, 12, 60, 8}));
}

TEST_F(AllSetFilterTest, ADescendingExtentStartsAtTheLastMatch) {
    PanelAllSet extent(&base);
    extent.Descending();
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 20);
    ASSERT_EQ(extent.SetFilter(&q), 0);
    // Walk still asks for OdSTART, which in a descending extent is the end where 8 was stored.
    EXPECT_EQ(Walk(extent), (std::vector<int32_t>{8, 12, 5}));
}

TEST_F(AllSetFilterTest, SettingOpensAnActionAndRemovingClosesIt) {
    ActionRecorder recorder;
    Record(recorder);
    PanelAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 20);
    ASSERT_EQ(extent.SetFilter(&q), 0);
    EXPECT_EQ(recorder.Count(ActionRecorder::kStart), 1);
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 0);
    ASSERT_EQ(extent.UnsetFilter(), 0);
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 1);

    // A program that stops at the start leaves the extent unfiltered.
    recorder.startAnswer = 1;
    EXPECT_EQ(extent.SetFilter(&q), -2000);
    EXPECT_FALSE(extent.IsFiltered());
    EXPECT_EQ(extent.GetNum(), 5u);
}

TEST_F(AllSetFilterTest, AQueryWithSortMembersIsRefused) {
    PanelAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    q.SetBoolOp(OdBOOL_AND);
    HeightBelow(q, 20);
    ASSERT_EQ(q.PutSortMember(kPanel, 0, OdT_LONG, 1, 0, -1, -1, 0), 0);
    EXPECT_EQ(extent.SetFilter(&q), -2002);
    EXPECT_FALSE(extent.IsFiltered());
    EXPECT_EQ(extent.GetNum(), 5u);
}

TEST_F(AllSetFilterTest, AnObjectFoundPastAnUnreadableCandidateComesWithTheWarning) {
    PanelAllSet extent(&base);
    int32_t h = 0;
    ASSERT_EQ(HeightAt(extent, 0, OdEND, h), 0);
    // An extent entry whose object was never stored, behind the last object.
    const OdRef last = extent.GetCurrentRef();
    OdRef ghost(OdObjId(last.GetObjId().GetHigh(), last.GetObjId().GetLow() + 1000), 0, kPanel);
    OdBucket* bucket = nullptr;
    ASSERT_EQ(base.GetMgr()->GetBucket(kPanel, bucket, 1), 0);
    ASSERT_EQ(bucket->StoreObjRef(ghost, 0), 0);

    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 20);
    ASSERT_EQ(extent.SetFilter(&q), 0);
    OdObject* object = nullptr;
    // Coming from the end, the move meets the ghost entry first, passes over it and still delivers
    // the panel of height 8. The positive 2017 therefore comes with a usable object, unlike the
    // negative codes.
    EXPECT_EQ(extent.Get(object, 0, OdEND), 2017);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Panel*>(object)->height, 8);
    object->Forget();
    // The warning belongs to the move that passed the ghost; the next one returns a plain 0.
    EXPECT_EQ(HeightAt(extent, -1, OdCURRENT, h), 0);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(bucket->DeleteObjRef(ghost), 0);
}

}  // namespace
