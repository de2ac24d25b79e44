// Transactions of more stores than the per-thread caches of freed blocks keep (the queued
// operations, their buffers, the level descriptors and the lock entries of a transaction's
// stores come back from them): every object committed reads back as stored, every object
// aborted or deleted is gone, round after round, with nested levels committed and aborted and
// deletes in the same transaction. A block handed out twice, or kept in another record's cache,
// shows as a wrong value, a missing object or (under AddressSanitizer) a bad access.
#include <odcore/odallset.h>

#include <algorithm>
#include <map>
#include <vector>

#include "objectstoretest.h"

namespace {

class PanelExtent : public OdAllSet {
public:
    explicit PanelExtent(OdBase* base) : OdAllSet(base, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override { return Panel::ClassIdentifier; }
};

class KeptBlocksTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    // Stores a new Panel of the height; its reference.
    OdRef StorePanel(int32_t height) {
        auto* panel = New<Panel>();
        panel->height = height;
        EXPECT_EQ(panel->Store(), 0);
        const OdRef ref = RefOf(panel);
        panel->Forget();
        return ref;
    }
    // The height of the stored object, or -1 when it cannot be read.
    int32_t HeightOf(const OdRef& stored) {
        OdRef ref = stored;
        OdObject* object = nullptr;
        if (Mgr()->Get(object, ref, &base, nullptr, nullptr) != 0 || !object) return -1;
        const int32_t height = static_cast<Panel*>(object)->height;
        object->Forget();
        return height;
    }
    // The heights of the Panels the class's extent walk reads.
    std::vector<int32_t> ExtentHeights() {
        std::vector<int32_t> heights;
        PanelExtent extent(&base);
        OdObject* object = nullptr;
        for (int r = extent.Get(object, 0, OdSTART); r >= 0; r = extent.Get(object, 1, OdCURRENT)) {
            heights.push_back(static_cast<Panel*>(object)->height);
            object->Forget();
        }
        return heights;
    }
};

TEST_F(KeptBlocksTest, TransactionsOfMoreStoresThanTheCachesKeepReadBackAsStored) {
    constexpr int kPerRound = 1300;  // more than a cache keeps (1,024)
    std::map<int32_t, OdRef> expected;  // height -> reference of every object that must be there
    std::vector<OdRef> gone;             // stored and then aborted or deleted
    int32_t next = 1;
    const struct {
        const char* what;
        bool abortRound;    // the whole round is aborted
        int nestedEvery;    // every n-th store inside a nested level of its own (0: none)
        bool abortNested;   // those nested levels are aborted
        int deleteEvery;    // every n-th object stored is deleted again in the round (0: none)
    } rounds[] = {
        {"plain round", false, 0, false, 0},
        {"aborted round", true, 0, false, 0},
        {"nested levels committed", false, 3, false, 0},
        {"nested levels aborted", false, 4, true, 0},
        {"deletes in the round", false, 0, false, 5},
        {"nested levels and deletes, aborted", true, 2, false, 3},
        {"plain round again", false, 0, false, 0},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        ASSERT_EQ(base.BeginTransaction(), 1);
        std::map<int32_t, OdRef> stored;
        for (int i = 0; i < kPerRound; ++i) {
            const bool nested = round.nestedEvery && i % round.nestedEvery == 0;
            if (nested) {
                ASSERT_EQ(base.BeginTransaction(), 2);
            }
            const int32_t height = next++;
            const OdRef ref = StorePanel(height);
            if (nested) {
                if (round.abortNested) {
                    ASSERT_EQ(base.AbortTransaction(), 1);
                    gone.push_back(ref);
                    continue;
                }
                ASSERT_EQ(base.CommitTransaction(), 1);
            }
            stored[height] = ref;
        }
        if (round.deleteEvery) {
            int n = 0;
            for (auto it = stored.begin(); it != stored.end();) {
                if (n++ % round.deleteEvery != 0) {
                    ++it;
                    continue;
                }
                OdRef ref = it->second;
                OdObject* object = nullptr;
                ASSERT_EQ(Mgr()->Get(object, ref, &base, nullptr, nullptr), 0);
                ASSERT_EQ(object->Delete(), 0);
                object->Forget();
                gone.push_back(it->second);
                it = stored.erase(it);
            }
        }
        if (round.abortRound) {
            ASSERT_EQ(base.AbortTransaction(), 0);
            for (const auto& [height, ref] : stored) gone.push_back(ref);
        } else {
            ASSERT_EQ(base.CommitTransaction(), 0);
            expected.insert(stored.begin(), stored.end());
        }
        ASSERT_EQ(base.BeginTransaction(), 1);
        int wrong = 0;
        for (const auto& [height, ref] : expected)
            if (HeightOf(ref) != height) ++wrong;
        EXPECT_EQ(wrong, 0);
        int found = 0;
        for (const OdRef& ref : gone)
            if (HeightOf(ref) != -1) ++found;
        EXPECT_EQ(found, 0);
        std::vector<int32_t> heights;
        for (const auto& [height, ref] : expected) heights.push_back(height);
        std::vector<int32_t> walked = ExtentHeights();
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, heights);
        ASSERT_EQ(base.CommitTransaction(), 0);
    }
}

}  // namespace
