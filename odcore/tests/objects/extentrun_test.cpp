// The extent's forward steps taken in runs ahead of the walk: every answer and position of a walk,
// with the extent changed and the cursor moved under it in the ways a caller can, against the
// same walk taken in single steps.
#include <odcore/odmgr.h>

#include <cstdint>
#include <vector>

#include "../../src/storage/odextentrun_p.h"
#include "allsettest.h"

namespace allsettest {
namespace {

enum class Op {
    Start,         // Get(0, OdSTART)
    Next,          // Get(1, OdCURRENT), the object kept as the one handed out
    Back3,         // Get(-3, OdCURRENT)
    FromStart5,    // Get(5, OdSTART)
    End,           // Get(0, OdEND)
    SeekNext,      // Seek(1, OdCURRENT)
    LazyNext,      // the lazy reference of Get(1, OdCURRENT)
    FindAhead,     // Find of the panel five behind the one handed out
    StoreNew,      // a new panel stored (at the end of the identity order)
    DeleteHanded,  // the panel handed out deleted by the walk's caller
    DeleteAhead,   // the panel two behind the one handed out deleted
    DeleteBehind,  // the panel two before the one handed out deleted
    Begin,         // a transaction begun
    Commit,
    Abort,
};

struct Step {
    Op op;
    int times = 1;
};

// What one operation answered and where the extent stood then.
struct Answer {
    int rc = 0;
    int32_t height = -1;
    uint32_t block = 0, low = 0, high = 0;
    bool operator==(const Answer&) const = default;
};

class ExtentRunTest : public AllSetTest {
protected:
    void TearDown() override {
        OdSetExtentRuns(true);
        Release();
        AllSetTest::TearDown();
    }
    void Release() {
        if (handed) handed->Forget();
        handed = nullptr;
    }
    // A fresh database of panels 0 to count - 1 in identity order.
    void Fill(int count) {
        Release();
        ASSERT_EQ(RecreateDatabase(), 0);
        refs.clear();
        for (int32_t h = 0; h < count; ++h) {
            Panel* panel = New<Panel>();
            panel->height = h;
            ASSERT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        stored = count;
    }
    // Deletes the panel of height h when there is one: its answer.
    int DeleteHeight(int32_t h) {
        if (h < 0 || h >= static_cast<int32_t>(refs.size())) return 1;
        OdObject* object = nullptr;
        OdRef ref = refs[static_cast<size_t>(h)];
        int rc = Mgr()->Get(object, ref, &base, nullptr, nullptr);
        if (rc == 0) rc = object->Delete();
        if (object) object->Forget();
        return rc;
    }
    Answer Take(Op op, PanelAllSet& extent) {
        Answer a;
        OdObject* object = nullptr;
        switch (op) {
            case Op::Start: a.rc = extent.Get(object, 0, OdSTART); break;
            case Op::Next: a.rc = extent.Get(object, 1, OdCURRENT); break;
            case Op::Back3: a.rc = extent.Get(object, -3, OdCURRENT); break;
            case Op::FromStart5: a.rc = extent.Get(object, 5, OdSTART); break;
            case Op::End: a.rc = extent.Get(object, 0, OdEND); break;
            case Op::SeekNext: a.rc = extent.Seek(1, OdCURRENT); break;
            case Op::LazyNext: {
                OdOnDemand lazy;
                a.rc = extent.Get(lazy, 1, OdCURRENT);
                break;
            }
            case Op::FindAhead: {
                if (handedHeight + 5 < static_cast<int32_t>(refs.size())) {
                    OdRef ref = refs[static_cast<size_t>(handedHeight + 5)];
                    a.rc = extent.baseFind(ref);
                }
                break;
            }
            case Op::StoreNew: {
                Panel* panel = New<Panel>();
                panel->height = 1000 + stored++;
                a.rc = panel->Store();
                refs.push_back(RefOf(panel));
                panel->Forget();
                break;
            }
            case Op::DeleteHanded:
                a.rc = handed ? handed->Delete() : 1;
                Release();
                break;
            case Op::DeleteAhead: a.rc = DeleteHeight(handedHeight + 2); break;
            case Op::DeleteBehind: a.rc = DeleteHeight(handedHeight - 2); break;
            case Op::Begin: a.rc = base.BeginTransaction(); break;
            case Op::Commit: a.rc = base.CommitTransaction(); break;
            case Op::Abort: a.rc = base.AbortTransaction(); break;
        }
        if (object) {
            a.height = static_cast<Panel*>(object)->height;
            handedHeight = a.height;
            Release();
            handed = object;
        }
        const OdObjId at = extent.GetCurrentRef().GetObjId();
        a.block = at.GetBlock();
        a.low = at.GetLow();
        a.high = at.GetHigh();
        return a;
    }
    // The answers of the script on a fresh database of count panels.
    std::vector<Answer> Walk(int count, const std::vector<Step>& script, bool runs) {
        Fill(count);
        OdSetExtentRuns(runs);
        std::vector<Answer> answers;
        {
            PanelAllSet extent(&base);
            for (const Step& s : script)
                for (int i = 0; i < s.times; ++i) answers.push_back(Take(s.op, extent));
            Release();
        }
        OdSetExtentRuns(true);
        return answers;
    }

    std::vector<OdRef> refs;  // of every panel stored, by height (the new ones behind)
    int32_t stored = 0;
    OdObject* handed = nullptr;
    int32_t handedHeight = -1;
};

TEST_F(ExtentRunTest, AWalkAnswersAsItsSingleStepsWhateverChangesUnderIt) {
    struct Case {
        const char* what;
        std::vector<Step> script;
    };
    // 100 panels fill several leaves of the extent, and a run takes 32 steps: the changes fall
    // inside runs, at their ends and across leaves.
    const Case cases[] = {
        {"a plain walk past the end", {{Op::Start}, {Op::Next, 105}, {Op::Back3}, {Op::Next, 5}}},
        {"objects stored under the walk",
         {{Op::Start}, {Op::Next, 5}, {Op::StoreNew}, {Op::Next, 3}, {Op::StoreNew, 2},
          {Op::Next, 40}, {Op::StoreNew}, {Op::Next, 70}}},
        {"the caller deleting each object it was handed",
         {{Op::Start}, {Op::Next, 3}, {Op::DeleteHanded}, {Op::Next}, {Op::DeleteHanded},
          {Op::Next, 3}, {Op::DeleteHanded}, {Op::Next, 30}, {Op::DeleteHanded}, {Op::Next},
          {Op::DeleteHanded}, {Op::Next, 80}}},
        {"objects deleted ahead of and behind the walk",
         {{Op::Start}, {Op::Next, 3}, {Op::DeleteAhead}, {Op::Next, 2}, {Op::DeleteBehind},
          {Op::Next, 30}, {Op::DeleteAhead}, {Op::Next}, {Op::DeleteAhead}, {Op::Next, 70}}},
        {"moves between the steps",
         {{Op::Start}, {Op::Next, 4}, {Op::Back3}, {Op::Next, 6}, {Op::FromStart5}, {Op::Next, 40},
          {Op::Back3}, {Op::Next, 2}, {Op::End}, {Op::Next, 2}, {Op::Back3}, {Op::Next, 5}}},
        {"searches, seeks and lazy steps between the steps",
         {{Op::Start}, {Op::Next, 10}, {Op::FindAhead}, {Op::Next, 3}, {Op::LazyNext, 5},
          {Op::SeekNext, 4}, {Op::Next, 30}, {Op::FindAhead}, {Op::SeekNext}, {Op::Next, 60}}},
        {"a transaction begun, committed and aborted under the walk",
         {{Op::Start}, {Op::Next, 5}, {Op::Begin}, {Op::Next, 3}, {Op::StoreNew}, {Op::DeleteAhead},
          {Op::Next, 4}, {Op::Commit}, {Op::Next, 40}, {Op::Begin}, {Op::Next, 2},
          {Op::DeleteHanded}, {Op::Abort}, {Op::Next, 60}}},
        {"a change after the last step of a run",
         {{Op::Start}, {Op::Next, 32}, {Op::DeleteAhead}, {Op::Next, 32}, {Op::StoreNew},
          {Op::Next, 40}}},
    };
    const uint64_t answeredBefore = OdExtentRunAnswers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Answer> single = Walk(100, c.script, false);
        const uint64_t before = OdExtentRunAnswers();
        const std::vector<Answer> runs = Walk(100, c.script, true);
        // The walk took runs at all.
        EXPECT_GT(OdExtentRunAnswers(), before);
        ASSERT_EQ(runs.size(), single.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i].rc, single[i].rc);
            EXPECT_EQ(runs[i].height, single[i].height);
            EXPECT_TRUE(runs[i] == single[i]);
        }
    }
    EXPECT_GT(OdExtentRunAnswers(), answeredBefore);
}

}  // namespace
}  // namespace allsettest
