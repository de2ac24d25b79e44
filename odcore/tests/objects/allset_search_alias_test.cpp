// Class-name aliases of a stored dictionary, kept as its own objects and searched through
// extents sorted by the alias indexes.
#include <odcore/odclassalias.h>
#include <odcore/odclassdict.h>

#include <gtest/gtest.h>

#include <string>

#include "../schema/storeddicttest.h"

namespace {

class StoredAliasTest : public StoredDictTest {
protected:
    static std::string AliasOf(OdClassDict* dict, const char* name, const char* key, int& rc) {
        OdString alias;
        rc = dict->GetAliasClassName(OdString(name), OdString(key), alias);
        return rc == 0 && alias.StrGet() ? alias.StrGet() : "";
    }
};

TEST_F(StoredAliasTest, OnePairPerNameAndPerAliasUnderAKey) {
    OdClassDict* dict = CreateDict();
    struct Case {
        const char* name;
        const char* key;
        const char* alias;
        int result;
    };
    const Case cases[] = {{"A", "K", "X", 0},
                          {"A", "K", "Y", -2028},  // A has a pair under K
                          {"B", "K", "X", -2028},  // X has a pair under K
                          {"A", "L", "Y", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "," + k.key + "," + k.alias);
        EXPECT_EQ(dict->RegisterAliasClassName(OdString(k.name), OdString(k.key),
                                               OdString(k.alias)),
                  k.result);
    }
    int rc = 0;
    EXPECT_EQ(AliasOf(dict, "A", "L", rc), "Y");
    EXPECT_EQ(AliasOf(dict, "A", "K", rc), "X");
}

TEST_F(StoredAliasTest, LookUpsBothWaysAndAfterReopening) {
    OdClassDict* dict = CreateDict();
    ASSERT_EQ(dict->RegisterAliasClassName(OdString("A"), OdString("K"), OdString("X")), 0);
    int rc = 0;
    EXPECT_EQ(AliasOf(dict, "A", "K", rc), "X");
    EXPECT_EQ(rc, 0);
    AliasOf(dict, "A", "L", rc);
    EXPECT_EQ(rc, -2026);
    AliasOf(dict, "B", "K", rc);
    EXPECT_EQ(rc, -2026);
    OdString name;
    EXPECT_EQ(dict->GetODAXClassName(OdString("X"), OdString("K"), name), 0);
    EXPECT_STREQ(name.StrGet(), "A");

    // The pair is the dictionary's own object: a new handle on the same dictionary finds it.
    ASSERT_EQ(dict->Close(), 0);
    OdClassDict* again = NewDict();
    ASSERT_EQ(again->Open(OdString("schema"), 0, nullptr, 0), 0);
    EXPECT_EQ(AliasOf(again, "A", "K", rc), "X");
    EXPECT_EQ(again->RemoveAliasClassName(OdString("X"), OdString("K")), 0);
    AliasOf(again, "A", "K", rc);
    EXPECT_EQ(rc, -2026);
}

}  // namespace
