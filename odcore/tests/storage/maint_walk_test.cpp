// The maintenance runs' walk of the all-objects extent: it reads, a run at a time, the same
// entries in the same order as the extent cursor's steps one by one, across the ends of its runs,
// after objects left the extent, and on an empty extent.
#include <odcore/odbucket.h>
#include <odcore/odmgr.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odstore/transact.h>

#include <vector>

#include "objectstoretest.h"
#include "odextentcursor_p.h"
#include "odmaintwalk.h"

namespace {

class MaintWalkTest : public ObjectStoreTest {
protected:
    // A fresh database holding count panels, stored in one transaction; their references.
    std::vector<OdRef> StorePanels(int count) {
        std::vector<OdRef> refs;
        EXPECT_EQ(RecreateDatabase(), 0);
        EXPECT_GE(base.BeginTransaction(nullptr), 0);
        for (int i = 0; i < count; ++i) {
            Panel* panel = New<Panel>();
            panel->height = i;
            EXPECT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        EXPECT_GE(base.CommitTransaction(), 0);
        return refs;
    }
    OdBucket* AllObjects() {
        OdBucket* all = nullptr;
        EXPECT_EQ(Mgr()->GetBucket(OdClassId(0, 0), all, 1), 0);
        return all;
    }
    // Every n-th of refs (the first among them) leaves the extent; none for n 0.
    void LeaveEvery(OdBucket* all, std::vector<OdRef>& refs, int n) {
        if (n <= 0) return;
        TransactionManager* files = base.InternalTransaction();
        ASSERT_GE(files->Begin(0), 0);
        for (size_t i = 0; i < refs.size(); i += static_cast<size_t>(n))
            ASSERT_EQ(all->DeleteObjRef(refs[i]), 0);
        ASSERT_GE(files->Commit(0), 0);
    }
};

// The entries of the cursor's steps one by one, and whether they reached the end.
bool StepByStep(OdBucket* extent, std::vector<OdRef>& entries) {
    OdExtentCursor cursor(extent);
    OdRef entry;
    int step = extent->SeekRead(cursor.Get(), 0, 0, entry, nullptr, nullptr, 0);
    for (; step >= 0; step = extent->SeekRead(cursor.Get(), 1, 1, entry, nullptr, nullptr, 0))
        entries.push_back(entry);
    return step == OdERR_END_OF_SET;
}

void ExpectSameEntries(const std::vector<OdRef>& walked, const std::vector<OdRef>& stepped) {
    ASSERT_EQ(walked.size(), stepped.size());
    for (size_t i = 0; i < walked.size(); ++i) {
        SCOPED_TRACE(i);
        const OdObjId& a = walked[i].GetObjId();
        const OdObjId& b = stepped[i].GetObjId();
        EXPECT_EQ(a.GetHigh(), b.GetHigh());
        EXPECT_EQ(a.GetLow(), b.GetLow());
        EXPECT_EQ(a.GetBlock(), b.GetBlock());
        EXPECT_EQ(walked[i].GetDatabase(), stepped[i].GetDatabase());
        EXPECT_TRUE(walked[i].GetClassId() == stepped[i].GetClassId());
    }
}

TEST_F(MaintWalkTest, ReadsTheEntriesOfTheStepsInTheirOrder) {
    // Counts around the walk's runs of 128 entries behind the first one.
    const struct {
        int count;
        int leaveEvery;  // every n-th object leaves the extent again (0: none)
    } cases[] = {{0, 0}, {1, 0}, {128, 0}, {129, 0}, {130, 0}, {300, 0}, {300, 3}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " objects, leaving every " << c.leaveEvery);
        std::vector<OdRef> refs = StorePanels(c.count);
        OdBucket* all = AllObjects();
        ASSERT_NE(all, nullptr);
        LeaveEvery(all, refs, c.leaveEvery);
        std::vector<OdRef> stepped;
        ASSERT_TRUE(StepByStep(all, stepped));
        std::vector<OdRef> walked;
        EXPECT_TRUE(OdMaintReadExtent(all, walked));
        ExpectSameEntries(walked, stepped);
        const size_t left = c.leaveEvery > 0 ? refs.size() - (refs.size() + c.leaveEvery - 1) /
                                                                 c.leaveEvery
                                             : refs.size();
        EXPECT_EQ(walked.size(), left);
    }
}

// The entries a bucket loads for the look-ups of a dictionary's full open are read with the
// same walk: every look-up they answer, across the ends of the walk's runs and after objects
// left the extent, is the index's own answer.
TEST_F(MaintWalkTest, LoadedEntriesAnswerEveryLookUpAsTheIndex) {
    const struct {
        int count;
        int leaveEvery;
    } cases[] = {{1, 0}, {129, 0}, {300, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " objects, leaving every " << c.leaveEvery);
        std::vector<OdRef> refs = StorePanels(c.count);
        auto* all = dynamic_cast<OdLocalBucket*>(AllObjects());
        ASSERT_NE(all, nullptr);
        LeaveEvery(all, refs, c.leaveEvery);
        struct Answer {
            int result;
            uint32_t block;
            OdClassId classId;
        };
        auto lookUps = [&] {
            std::vector<Answer> answers;
            for (const OdRef& ref : refs) {
                OdRef looked(OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()), 0,
                             OdClassId());
                const int result = all->RefreshObjRef(looked, 0);
                answers.push_back({result, looked.GetObjId().GetBlock(), looked.GetClassId()});
            }
            return answers;
        };
        ASSERT_TRUE(all->LoadExtentEntries());
        const std::vector<Answer> loaded = lookUps();
        all->DropExtentEntries();
        const std::vector<Answer> indexed = lookUps();
        ASSERT_EQ(loaded.size(), indexed.size());
        int found = 0;
        for (size_t i = 0; i < loaded.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(loaded[i].result, indexed[i].result);
            EXPECT_EQ(loaded[i].block, indexed[i].block);
            EXPECT_TRUE(loaded[i].classId == indexed[i].classId);
            if (indexed[i].result == 0) ++found;
        }
        const int left = c.leaveEvery > 0 ? c.count - (c.count + c.leaveEvery - 1) / c.leaveEvery
                                          : c.count;
        EXPECT_EQ(found, left);
    }
}

TEST_F(MaintWalkTest, WithoutABucketNothingIsRead) {
    std::vector<OdRef> walked;
    EXPECT_FALSE(OdMaintReadExtent(nullptr, walked));
    EXPECT_TRUE(walked.empty());
}

}  // namespace
