// The sorted item list of a block-file analysis: items stay ordered by first cluster in every
// order of insertion (the record pass meets records in file order, the free-store pass in list
// order), an item goes before those of the same first cluster, and a unique insert refuses a
// first cluster that is there.

#include <gtest/gtest.h>

#include <odstore/blkanalyse.h>

#include <algorithm>
#include <utility>
#include <vector>

TEST(BlkAnalyseList, ItemsStayInOrderOfFirstClusterWhateverTheOrderOfInsertion) {
    const struct {
        const char* what;
        std::vector<uint32_t> firstIds;
    } cases[] = {
        {"rising", {1, 2, 5, 9, 40, 41}},
        {"falling", {41, 40, 9, 5, 2, 1}},
        {"rising with repeats", {3, 3, 7, 7, 7, 8}},
        {"repeats of the last after a gap", {2, 9, 4, 9, 9, 1}},
        {"mixed", {30, 10, 20, 10, 40, 5, 35, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlkAnalyseObj analysis(4);
        // Each item marked with its place in the insertion order.
        std::vector<std::pair<uint32_t, uint32_t>> model;
        for (uint32_t i = 0; i < c.firstIds.size(); ++i) {
            auto* item = new BlkAnalyseItem{c.firstIds[i], 1, BLKANA_RECORD, 0, i, 0};
            uint32_t position = 0;
            ASSERT_EQ(analysis.SortInsert(item, &position, 0), 0);
            // Before every item of the same first cluster.
            const auto at = std::lower_bound(
                model.begin(), model.end(), c.firstIds[i],
                [](const std::pair<uint32_t, uint32_t>& e, uint32_t id) { return e.first < id; });
            EXPECT_EQ(position, static_cast<uint32_t>(at - model.begin()));
            model.insert(at, {c.firstIds[i], i});
        }
        ASSERT_EQ(analysis.GetNum(), model.size());
        for (uint32_t i = 0; i < model.size(); ++i) {
            BlkAnalyseItem* item = nullptr;
            ASSERT_EQ(analysis.Get(&item, i), 0);
            EXPECT_EQ(item->firstId, model[i].first) << i;
            EXPECT_EQ(item->related1, model[i].second) << i;
        }
        // A unique insert of a first cluster that is there changes nothing.
        auto* again = new BlkAnalyseItem{model.back().first, 1, BLKANA_RECORD, 0, 99, 0};
        EXPECT_EQ(analysis.SortInsert(again, nullptr, 1), -506);
        EXPECT_EQ(analysis.GetNum(), model.size());
        auto* fresh = new BlkAnalyseItem{model.back().first + 1, 1, BLKANA_RECORD, 0, 99, 0};
        uint32_t position = 0;
        EXPECT_EQ(analysis.SortInsert(fresh, &position, 1), 0);
        EXPECT_EQ(position, model.size());
    }
}
