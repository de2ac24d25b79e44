// The class-number and class-identity lists of the base-class walks: growth, duplicates, and
// what counts as the same entry in each.
#include <odcore/odclidlist.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

namespace {

TEST(ClassLists, TheThirtyThirdEntryGrowsTheListByThirtyTwo) {
    OdClidList numbers;
    OdClassIdentifierList identities;
    EXPECT_EQ(numbers.GetCapacity(), 32);
    EXPECT_EQ(identities.GetCapacity(), 32);
    for (uint16_t i = 0; i < 32; ++i) {
        ASSERT_EQ(numbers.Add(OdClassId(static_cast<uint16_t>(100 + i), 0)), 0);
        // The identity takes the version first and the class number second, the other way round
        // from OdClassId in the line above.
        ASSERT_EQ(identities.Add(OdClassIdentifier(0, static_cast<uint16_t>(100 + i), nullptr)), 0);
    }
    EXPECT_EQ(numbers.GetCapacity(), 32);
    ASSERT_EQ(numbers.Add(OdClassId(500, 0)), 0);
    ASSERT_EQ(identities.Add(OdClassIdentifier(0, 500, nullptr)), 0);
    EXPECT_EQ(numbers.GetCapacity(), 64);
    EXPECT_EQ(identities.GetCapacity(), 64);
    EXPECT_EQ(numbers.GetCount(), 33);
    // The entries added before the growth must still be there, at the same positions and in the
    // same order.
    for (int32_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(numbers.At(i), 100 + i);
        EXPECT_EQ(identities.At(i).GetLocalClassId().GetClass(), 100 + i);
    }
    EXPECT_EQ(numbers.At(32), 500);
    // 131 is 100 + 31, the last number added by the loop; 132 was never added.
    EXPECT_EQ(numbers.Contains(OdClassId(131, 0)), 1);
    EXPECT_EQ(numbers.Contains(OdClassId(132, 0)), 0);
}

TEST(ClassLists, ASecondAddIsRefusedAndCountsNothing) {
    OdClidList numbers;
    EXPECT_EQ(numbers.Add(OdClassId(7, 1)), 0);
    EXPECT_EQ(numbers.Add(OdClassId(7, 1)), -1);
    EXPECT_EQ(numbers.GetCount(), 1);
    OdClassIdentifierList identities;
    EXPECT_EQ(identities.Add(OdClassIdentifier(1, 7, nullptr)), 0);
    EXPECT_EQ(identities.Add(OdClassIdentifier(1, 7, nullptr)), -1);
    EXPECT_EQ(identities.GetCount(), 1);
}

TEST(ClassLists, VersionsCountOnlyForIdentities) {
    OdClidList numbers;
    EXPECT_EQ(numbers.Add(OdClassId(7, 1)), 0);
    // The number list goes by 7 alone, so version 2 counts as a duplicate of version 1.
    EXPECT_EQ(numbers.Add(OdClassId(7, 2)), -1);  // one class number
    EXPECT_EQ(numbers.GetCount(), 1);
    OdClassIdentifierList identities;
    EXPECT_EQ(identities.Add(OdClassIdentifier(1, 7, nullptr)), 0);
    EXPECT_EQ(identities.Add(OdClassIdentifier(2, 7, nullptr)), 0);  // two identities
    EXPECT_EQ(identities.GetCount(), 2);
}

TEST(ClassLists, SchemasCountOnlyForUserClasses) {
    // The identities are given pointers to these strings, so both are declared before the list and
    // outlive it.
    const OdString a("A"), b("B");
    OdClassIdentifierList identities;
    EXPECT_EQ(identities.Add(OdClassIdentifier(0, 100, &a)), 0);
    EXPECT_EQ(identities.Add(OdClassIdentifier(0, 100, &b)), 0);
    // Class 50 does not count as a user class, so its schema is ignored and the next add is a
    // duplicate. Class 100 under A and B makes two entries, class 50 one, three in all.
    EXPECT_EQ(identities.Add(OdClassIdentifier(0, 50, &a)), 0);
    EXPECT_EQ(identities.Add(OdClassIdentifier(0, 50, &b)), -1);
    EXPECT_EQ(identities.GetCount(), 3);
    EXPECT_EQ(identities.Contains(OdClassIdentifier(0, 100, &b)), 1);
    // For a user class, having no schema is different from having A or B.
    EXPECT_EQ(identities.Contains(OdClassIdentifier(0, 100, nullptr)), 0);
}

}  // namespace
