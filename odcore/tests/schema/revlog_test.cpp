// Revision and update-log lists: owned copies, positions, and the removal of redundant
// update-log records.
#include <odcore/odrevlog.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Only the service has a default, so a row such as {0x1, 100, "i"} is a record with an empty
// service and the tables name a service just where it matters.
struct Record {
    uint16_t flags;
    uint16_t classId;
    const char* index;
    const char* service = "";
};

// The flags and index names left after DeleteDulicate, as "flags:class:index" items.
std::vector<std::string> Reduce(const std::vector<Record>& records) {
    OdUpdateLogs logs(10);
    // The rows go in from oldest to newest; the reduction depends on that order, since create then
    // drop leaves nothing while drop then create leaves a rebuild.
    for (const Record& r : records)
        EXPECT_EQ(logs.Append(
                      OdUpdateLogEntry(r.flags, r.classId, OdString(r.service), OdString(r.index))),
                  0);
    // An empty list must return 0 as well, which the first row of the table checks.
    EXPECT_EQ(logs.DeleteDulicate(), 0);
    std::vector<std::string> left;
    for (uint32_t i = 0; i < logs.GetNum(); ++i) {
        const OdUpdateLogEntry* e = logs.Element(i);
        char text[64];
        // The action flags are printed in hexadecimal and the class id in decimal, so a drop of
        // index i in class 100 reads "4004:100:i". The service is left out, so rows that differ in
        // it are told apart by what survives.
        std::snprintf(text, sizeof text, "%x:%u:%s", e->actionFlags, e->classId,
                      e->indexName.StrGet());
        left.push_back(text);
    }
    return left;
}

using Left = std::vector<std::string>;

// Records cancel or merge only when class id, service and index name agree. In "create, drop,
// create" either pairing ends the same way: the first two cancel and leave the last create, or the
// last two become a rebuild (2), which the earlier create absorbs. Both give "1:100:i".
TEST(UpdateLogs, RedundantRecordsOfOneIndexAreRemoved) {
    struct Case {
        const char* name;
        std::vector<Record> records;
        Left left;
    } cases[] = {
        {"empty list", {}, {}},
        {"two creates keep the later", {{0x1, 100, "i"}, {0x1, 100, "i"}}, {"1:100:i"}},
        {"drop after create removes both", {{0x1, 100, "i"}, {0x4004, 100, "i"}}, {}},
        {"create after drop rebuilds", {{0x4004, 100, "i"}, {0x1, 100, "i"}}, {"2:100:i"}},
        {"extent dropped and created again", {{0xC004, 100, ""}, {0x8001, 100, ""}}, {}},
        {"rebuild after create keeps the create", {{0x1, 100, "i"}, {0x2, 100, "i"}}, {"1:100:i"}},
        {"rebuild after rebuild keeps the later", {{0x2, 100, "i"}, {0x2, 100, "i"}}, {"2:100:i"}},
        {"drop after rebuild keeps the drop",
         {{0x2, 100, "i"}, {0x4004, 100, "i"}},
         {"4004:100:i"}},
        {"other class ids stay", {{0x1, 100, "i"}, {0x1, 101, "i"}}, {"1:100:i", "1:101:i"}},
        {"other index names stay", {{0x1, 100, "i"}, {0x1, 100, "j"}}, {"1:100:i", "1:100:j"}},
        {"other services stay",
         {{0x1, 100, "i", "S"}, {0x4004, 100, "i"}},
         {"1:100:i", "4004:100:i"}},
        {"a match further back",
         {{0x1, 100, "i"}, {0x1, 101, "k"}, {0x4004, 100, "i"}},
         {"1:101:k"}},
        {"create, drop, create",
         {{0x1, 100, "i"}, {0x4004, 100, "i"}, {0x1, 100, "i"}},
         {"1:100:i"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Reduce(c.records), c.left);
    }
}

TEST(UpdateLogs, ListOwnsCopiesAndKeepsPositions) {
    // The argument is no upper limit: this list is built with 1 and holds two entries further
    // down.
    OdUpdateLogs logs(1);
    EXPECT_EQ(logs.word1, 0);
    OdUpdateLogEntry entry(0x1, 100, OdString(""), OdString("i"));
    ASSERT_EQ(logs.Append(entry), 0);
    // The entry is changed after Append, so the "i" found later at position 1 can only come from a
    // copy the list made.
    entry.indexName = "changed";
    // Inserting at 0 moves the earlier entry to position 1 instead of replacing it.
    ASSERT_EQ(logs.Insert(0, entry), 0);
    ASSERT_EQ(logs.GetNum(), 2u);
    EXPECT_STREQ(logs.Element(0)->indexName.StrGet(), "changed");
    EXPECT_STREQ(logs.Element(1)->indexName.StrGet(), "i");
    EXPECT_EQ(logs.Element(1)->revision, OdUNNUMBERED_REVISION);
    OdUpdateLogEntry* got = nullptr;
    EXPECT_EQ(logs.Get(1, got), 0);
    EXPECT_EQ(got, logs.Element(1));
    // A failed Get also clears the caller's pointer. It was set by the successful call before, so
    // the null check below proves the reset.
    EXPECT_NE(logs.Get(2, got), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(logs.Element(5), nullptr);
    EXPECT_EQ(logs.Delete(0, 0), 0);
    EXPECT_EQ(logs.GetNum(), 1u);
    EXPECT_NE(logs.Delete(3, 0), 0);
}

TEST(RevisionLogs, NewRecordIsUnnumberedAndCopied) {
    OdRevisionLog fresh;
    EXPECT_EQ(fresh.revision, OdUNNUMBERED_REVISION);
    EXPECT_EQ(fresh.changeFlags, 0);
    OdRevisionLogs logs(2);
    ASSERT_EQ(logs.Append(fresh), 0);
    // The same object is appended twice with different revisions; the first element must keep the
    // unnumbered value.
    fresh.revision = 4;
    ASSERT_EQ(logs.Append(fresh), 0);
    EXPECT_EQ(logs.Element(0)->revision, OdUNNUMBERED_REVISION);
    EXPECT_EQ(logs.Element(1)->revision, 4);
    // Removing position 0 moves the later record down, so revision 4 is now found at 0.
    EXPECT_EQ(logs.Delete(0, 0), 0);
    EXPECT_EQ(logs.Element(0)->revision, 4);
}

}  // namespace
