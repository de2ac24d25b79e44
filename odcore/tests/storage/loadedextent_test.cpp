// The entries of an extent loaded in one walk: found by identity (high word, then low word; the
// block word no part of it), the first of an identity first, and answering only for the file,
// change count and transaction resource they were read under.
#include <odcore/odloadedextent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

OdRef Entry(uint16_t high, uint32_t low, uint32_t block, uint16_t classNumber) {
    return OdRef(OdObjId(high, low, block), 0, OdClassId(classNumber, 1));
}

TEST(LoadedExtent, FindsAnIdentityByHighThenLowWordWhateverBlockTheQuestionCarries) {
    // Out of identity order on purpose: a low word above every low word of high word 0 still
    // sorts after them only within its own high word.
    const std::vector<OdRef> walked = {
        Entry(1, 5, 40, 30), Entry(0, 0xFFFFFFFFu, 41, 31), Entry(0, 7, 42, 32),
        Entry(0, 7, 43, 33),  // a second entry of one identity: the first answers
        Entry(2, 0, 44, 34),
    };
    OdLoadedExtent extent;
    int file = 0;
    extent.Load(walked, &file, 9, nullptr);

    struct Case {
        uint16_t high;
        uint32_t low;
        uint32_t askedBlock;
        bool found;
        uint32_t block;
        uint16_t classNumber;
    };
    const Case cases[] = {
        {1, 5, 0, true, 40, 30},           {0, 0xFFFFFFFFu, 77, true, 41, 31},
        {0, 7, 0, true, 42, 32},           {2, 0, 1, true, 44, 34},
        {0, 5, 0, false, 0, 0},            {1, 0xFFFFFFFFu, 0, false, 0, 0},
        {5, 0xFFFFFFFFu, 40, false, 0, 0}, {0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << ":" << c.low);
        const OdRef* entry = extent.Find(OdObjId(c.high, c.low, c.askedBlock));
        ASSERT_EQ(entry != nullptr, c.found);
        if (!entry) continue;
        EXPECT_EQ(entry->GetObjId().GetHigh(), c.high);
        EXPECT_EQ(entry->GetObjId().GetLow(), c.low);
        EXPECT_EQ(entry->GetObjId().GetBlock(), c.block);
        EXPECT_EQ(entry->GetClassId(), OdClassId(c.classNumber, 1));
    }
}

TEST(LoadedExtent, AnswersOnlyForTheFileChangeCountAndResourceOfItsWalk) {
    int file = 0, otherFile = 0, resource = 0, otherResource = 0;
    OdLoadedExtent extent;
    EXPECT_FALSE(extent.Holds(nullptr, 0, nullptr)) << "nothing loaded holds for nothing";
    extent.Load({Entry(0, 1, 10, 30)}, &file, 4, &resource);

    struct Case {
        const char* what;
        const void* file;
        uint32_t changes;
        const void* resource;
        bool holds;
    };
    const Case cases[] = {
        {"as walked", &file, 4, &resource, true},
        {"another handle of the file", &otherFile, 4, &resource, false},
        {"a write since", &file, 5, &resource, false},
        {"another transaction resource", &file, 4, &otherResource, false},
        {"no resource", &file, 4, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(extent.Holds(c.file, c.changes, c.resource), c.holds);
    }
    extent.Clear();
    EXPECT_FALSE(extent.IsLoaded());
    EXPECT_FALSE(extent.Holds(&file, 4, &resource));
    EXPECT_EQ(extent.Find(OdObjId(0, 1, 0)), nullptr);
}


// The block of the entry a bisection of sorted entries answers (the first of the identity), 0
// when none holds it (every entry of the tests has its own block).
uint32_t BisectedBlock(const std::vector<OdRef>& sorted, uint16_t high, uint32_t low) {
    auto key = [](const OdRef& e) {
        return std::pair{e.GetObjId().GetHigh(), e.GetObjId().GetLow()};
    };
    const std::pair<uint16_t, uint32_t> wanted{high, low};
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), wanted,
                                     [&](const OdRef& e, const auto& w) { return key(e) < w; });
    return at != sorted.end() && key(*at) == wanted ? at->GetObjId().GetBlock() : 0;
}

uint32_t BlockOf(const OdRef* entry) { return entry ? entry->GetObjId().GetBlock() : 0; }

TEST(LoadedExtent, EveryLookUpAfterAnyOtherAnswersWhatTheBisectionAnswers) {
    // Identities with gaps (the absent ones asked too), runs of equal identities of which the
    // first must answer, one of them just below the next high word, and enough entries that a
    // look-up may lie inside, at the edge of or far outside the few entries around the one found
    // last.
    std::vector<OdRef> walked;
    uint32_t block = 10;
    for (uint32_t low = 1; low <= 80; low += low % 3 == 0 ? 2 : 1) {
        const int copies = low == 20 || low == 29 ? 3 : 1;
        for (int c = 0; c < copies; ++c) walked.push_back(Entry(0, low, block++, 30));
    }
    for (int c = 0; c < 2; ++c) walked.push_back(Entry(0, 0xFFFFFFFFu, block++, 31));
    walked.push_back(Entry(1, 0, block++, 32));
    OdLoadedExtent extent;
    int file = 0;
    extent.Load(walked, &file, 1, nullptr);
    OdLoadedExtent other;  // places found in another extent are no guide in this one
    other.Load({Entry(0, 3, 500, 33), Entry(0, 4, 501, 33)}, &file, 1, nullptr);

    std::vector<std::pair<uint16_t, uint32_t>> asked;
    for (uint32_t low = 0; low <= 82; ++low) asked.emplace_back(0, low);
    asked.emplace_back(0, 0xFFFFFFFFu);
    asked.emplace_back(1, 0);
    asked.emplace_back(1, 1);
    asked.emplace_back(2, 0);
    for (const auto& [firstHigh, firstLow] : asked) {
        for (const auto& [high, low] : asked) {
            SCOPED_TRACE(testing::Message() << firstHigh << ":" << firstLow << " then " << high
                                            << ":" << low);
            EXPECT_EQ(BlockOf(extent.Find(OdObjId(firstHigh, firstLow, 0))),
                      BisectedBlock(walked, firstHigh, firstLow));
            EXPECT_EQ(BlockOf(extent.Find(OdObjId(high, low, 0))),
                      BisectedBlock(walked, high, low));
        }
    }
    for (const auto& [high, low] : asked) {
        SCOPED_TRACE(testing::Message() << "after the other extent, " << high << ":" << low);
        EXPECT_EQ(BlockOf(other.Find(OdObjId(0, 4, 0))), 501u);
        EXPECT_EQ(BlockOf(extent.Find(OdObjId(high, low, 0))), BisectedBlock(walked, high, low));
    }
}

}  // namespace
