// The entries of an extent loaded in one walk: found by identity (high word, then low word; the
// block word no part of it), the first of an identity first, and answering only for the file,
// change count and transaction resource they were read under.
#include <odcore/odloadedextent.h>

#include <gtest/gtest.h>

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

}  // namespace
