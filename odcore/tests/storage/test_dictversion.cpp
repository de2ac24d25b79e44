// The dictionary version record.
#include <odcore/oddictversion.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A default-constructed OdDictVersInfo reads as zeros, and changing one field at a time must make
// it unequal to that default, while a copy and an assigned object stay equal to their source.
TEST(DictVersion, DefaultIsAllZeroAndEveryFieldTakesPartInEquality) {
    const OdDictVersInfo zero;
    EXPECT_EQ(zero.creation.date.year, 0);
    EXPECT_EQ(zero.revisionTime.time.second, 0);
    EXPECT_EQ(zero == OdDictVersInfo(), 1);

    // Each entry touches a single field, so an equality that skipped it would still give 1 at that
    // index.
    const std::vector<std::function<void(OdDictVersInfo&)>> changes = {
        [](OdDictVersInfo& v) { v.creation.date.day = 3; },
        [](OdDictVersInfo& v) { v.revisionTime.time.minute = 7; },
        [](OdDictVersInfo& v) { v.revision = 1; },
        [](OdDictVersInfo& v) { v.indexVersion = 1; },
        [](OdDictVersInfo& v) { v.structureVersion = 1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        OdDictVersInfo changed;
        changes[i](changed);
        EXPECT_EQ(changed == zero, 0) << "field " << i;
        const OdDictVersInfo copy(changed);
        EXPECT_EQ(copy == changed, 1) << "field " << i;
        OdDictVersInfo assigned;
        assigned = changed;
        EXPECT_EQ(assigned == changed, 1) << "field " << i;
    }
}
