// The registration of the run's classes: the seven associations under "dict", their tables, the
// identities and the chain the kernel builds from them.
#include <nobject/dictclasses.h>

#include <odcore/odassoc.h>
#include <odcore/odmeta.h>
#include <odtypes/oddate.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The test compares the name pointers, not their text, so it picks the associations that share the
// run dictionary's own name object. The result keeps the kernel's list order, and the first test
// relies on that: element 0 must belong to table 1.
std::vector<OdAssoc*> RunAssociations() {
    std::vector<OdAssoc*> found;
    for (OdAssoc* assoc = OdAssoc::GetFirstAssoc(); assoc; assoc = assoc->GetNext())
        if (assoc->name == RunDictionaryName()) found.push_back(assoc);
    return found;
}

TEST(Registration, SevenAssociationsWithTheirTablesInOrder) {
    const std::vector<OdAssoc*> chain = RunAssociations();
    ASSERT_EQ(chain.size(), 7u);
    // Class rows per table, end row not counted. Table 4 has none but is registered all the same;
    // the sum is 12 + 28 + 55 + 0 + 5 + 23 + 16 = 139.
    const int rows[7] = {12, 28, 55, 0, 5, 23, 16};
    // Lives outside the table loop, so an identity used in two different tables is caught as well
    // as one repeated within a table.
    std::set<int> ids;
    for (int t = 0; t < 7; ++t) {
        SCOPED_TRACE(t + 1);
        const OdAssoc& assoc = *chain[static_cast<size_t>(t)];
        EXPECT_STREQ(assoc.name->StrGet(), "dict");
        EXPECT_EQ(assoc.factoryTable, RunFactoryTable(t + 1));
        EXPECT_EQ(assoc.year, 1995);
        EXPECT_EQ(assoc.month, 10);
        EXPECT_EQ(assoc.day, 12);
        EXPECT_EQ(assoc.hour, 18);
        EXPECT_EQ(assoc.minute, 37);
        EXPECT_EQ(assoc.second, 10);
        int count = 0;
        for (const OdFactoryTab* row = assoc.factoryTable; row->classIdentifier; ++row, ++count) {
            const OdClassId& id = row->classIdentifier->GetLocalClassId();
            EXPECT_TRUE(ids.insert(id.GetClass()).second) << id.GetClass();
            EXPECT_EQ(row->classIdentifier->GetSchema(), RunDictionaryName());
        }
        EXPECT_EQ(count, rows[t]);
        EXPECT_EQ(RunFactoryTableRows(t + 1), rows[t]);
    }
    // 139 distinct numbers from 100 to 238 leave no gap, since 238 - 100 + 1 = 139. The size is
    // asserted first because begin() of an empty set must not be dereferenced.
    ASSERT_EQ(ids.size(), 139u);
    EXPECT_EQ(*ids.begin(), 100);
    EXPECT_EQ(*ids.rbegin(), 238);
}

// The kernel links the rows of all seven tables through their link word: the 139 class rows in
// table order and, for the empty table 4, its end row.
TEST(Registration, FindingTheDictionaryChainsEveryRowOfItsTables) {
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int error = 1;
    OdFactoryTab* first =
        OdAssocFindName(OdAssoc::GetFirstAssoc(), OdString("dict"), nullptr, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(first, RunFactoryTable(1));
    std::vector<const OdFactoryTab*> expected;
    for (int table = 1; table <= 7; ++table) {
        const OdFactoryTab* row = RunFactoryTable(table);
        if (!row->classIdentifier) expected.push_back(row);
        for (; row->classIdentifier; ++row) expected.push_back(row);
    }
    ASSERT_EQ(expected.size(), 140u);
    std::vector<const OdFactoryTab*> chained;
    // The size bound ends the walk at 141 rows, so a chain that loops or runs too long fails the
    // comparison instead of hanging the test.
    for (const OdFactoryTab* row = first; row && chained.size() <= 140; row = row->next)
        chained.push_back(row);
    EXPECT_EQ(chained, expected);
    EXPECT_EQ(chained[12 + 28 + 55]->classIdentifier, nullptr);  // table 4's end row

    // The dictionary's own name ends in its directory separator: the same association.
    EXPECT_EQ(OdAssocFindName(OdAssoc::GetFirstAssoc(), OdString("dict/"), nullptr, &error), first);
    EXPECT_TRUE(OdSameAssocName(OdString("dict"), OdString("dict/")));
    // Just one trailing separator is ignored. The next line shows that this does not turn the
    // comparison into a prefix match.
    EXPECT_FALSE(OdSameAssocName(OdString("dict"), OdString("dict//")));
    EXPECT_FALSE(OdSameAssocName(OdString("dic"), OdString("dict/")));
}

TEST(Registration, FindingRefusesOtherTimesAndEmptyNames) {
    const OdDateTime registered(OdDate(1995, 10, 12), OdTime(18, 37, 10));
    // One second off is enough for the dictionary to be refused.
    const OdDateTime other(OdDate(1995, 10, 12), OdTime(18, 37, 11));
    struct Case {
        const char* what;
        const char* name;
        const OdDateTime* stamp;
        // A null table does not imply an error: the unknown name gives null with error 0, so a
        // caller has to test the table as well as the code.
        bool found;
        int error;
    } cases[] = {
        {"the generation time", "dict", &registered, true, 0},
        {"another time", "dict", &other, false, -2073},
        {"an unknown name", "nodict", nullptr, false, 0},
        {"an empty name", "", nullptr, false, -2002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 1;
        OdFactoryTab* table =
            OdAssocFindName(OdAssoc::GetFirstAssoc(), OdString(c.name), c.stamp, &error);
        EXPECT_EQ(table != nullptr, c.found);
        EXPECT_EQ(error, c.error);
    }
}

TEST(Registration, VersionsAsTheRunRecordsThem) {
    for (int table = 1; table <= 7; ++table)
        for (const OdFactoryTab* row = RunFactoryTable(table); row->classIdentifier; ++row) {
            const OdClassId& id = row->classIdentifier->GetLocalClassId();
            SCOPED_TRACE(id.GetClass());
            // Version 0 holds for every class the switch does not list; a class whose version
            // changes needs its own case here.
            int version = 0;
            switch (id.GetClass()) {
                case 144: version = 3; break;  // FReceiver
                case 130: case 157: case 183: case 196: version = 1; break;
                default: break;
            }
            EXPECT_EQ(id.GetVersion(), version);
        }
}

}  // namespace
