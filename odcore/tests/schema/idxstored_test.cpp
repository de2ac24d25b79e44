// Index definitions of a stored dictionary: indexes named by "useIndexes" are read, stored with
// the class, prepared on the dictionary's own index service and again after a reopen, and
// their key lengths are checked against what the service reports.
#include <odcore/odbucket.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storeddicttest.h"

namespace {

class IdxStoredTest : public StoredDictTest {
protected:
    void TearDown() override {
        OdUseBucketIndexSeams();  // the service query a test may have replaced
        StoredDictTest::TearDown();
    }
    // "Person" (name: string, age: long) with the configured indexes, added to the dictionary.
    OdMetaPersClass* AddPerson(OdClassDict* dict) {
        OdMetaType* made = personFactory.Make(dict);
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(made, changes, 0, Config()), 0);
        return made->AsMetaPersClass();
    }
    static std::vector<OdIndexMP*> Paths(OdMetaPersClass* cls) {
        std::vector<OdIndexMP*> paths;
        OdIndexMP* path = nullptr;
        for (long i = 0; cls->GetIndexMP(path, i) == 0; ++i) paths.push_back(path);
        return paths;
    }
    void Configure() {
        Set("useIndexes", "byName, pair", {"schemata", "schema", "classes", "Person"});
        Set("members", "name", {"schemata", "schema", "indexes", "byName"});
        Set("members", "age, name", {"schemata", "schema", "indexes", "pair"});
        Set("unique", "1", {"schemata", "schema", "indexes", "pair"});
    }

    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory age{1, 0, 0, static_cast<char>(OdT_LONG), OdString("age"), 0};
    OdMemberFactory* members[2] = {&name, &age};
    OdClassFactory personFactory{OdClassId(0, 0), 4, 1, OdString("Person"), 0, 1, bases,
                                 2, members, 0, nullptr};
    // The next version of "Person": one member more.
    OdMemberFactory nick{1, 0, 0, static_cast<char>(OdT_STRING), OdString("nick"), 0};
    OdMemberFactory* widerMembers[3] = {&name, &age, &nick};
    OdClassFactory widerFactory{OdClassId(0, 0), 4, 1, OdString("Person"), 0, 1, bases,
                                3, widerMembers, 0, nullptr};
};

TEST_F(IdxStoredTest, ConfiguredIndexesAreStoredAndPreparedOnTheDictionarysService) {
    Configure();
    OdClassDict* dict = CreateDict();
    // Stored classes are added in a modify phase (an addition outside one stays in memory).
    ASSERT_EQ(dict->BeginModify(), 0);
    OdMetaPersClass* person = AddPerson(dict);
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(dict->EndModify(), 0);
    ASSERT_EQ(person->GetNumIdxDescs(), 2u);
    ASSERT_EQ(person->Prepare(), 0);
    std::vector<OdIndexMP*> paths = Paths(person);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[0]->AsTypeMP(), nullptr);
    ASSERT_NE(paths[1]->AsCompoundMP(), nullptr);
    EXPECT_EQ(paths[1]->logicalIndexId, 2);
    EXPECT_EQ(paths[1]->keyFlags & OdIDXMP_DUPLICATES, 0);

    // The entries belong to the dictionary: its service gives their maximum.
    OdIdxEntry* entry = paths[0]->GetIdxEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetBase(), dict);
    EXPECT_EQ(entry->GetMaxKeyLength(), 254);
    const uint8_t nameKey = paths[0]->keyLength;
    EXPECT_EQ(nameKey, 10 + entry->AsIdxMemberEntry()->null_len);

    // After a reopen the stored definitions are prepared again, with the same keys.
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    OdMetaType* reread = nullptr;
    ASSERT_EQ(dict->GetDescById(reread, 100), 0);
    ASSERT_NE(reread->AsMetaPersClass(), nullptr);
    paths = Paths(reread->AsMetaPersClass());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0]->keyLength, nameKey);
    EXPECT_EQ(paths[0]->GetIndexName(), OdString("byName"));
    EXPECT_EQ(paths[1]->GetIndexName(), OdString("pair"));
}

TEST_F(IdxStoredTest, ACompoundLongerThanTheServiceMaximumIsRefused) {
    Configure();
    OdClassDict* dict = CreateDict();
    OdMetaPersClass* person = AddPerson(dict);
    ASSERT_NE(person, nullptr);
    OdIndexDesc* pair = nullptr;
    ASSERT_EQ(person->GetIdxDesc(pair, 1), 0);
    OdIdxEntry* root = nullptr;
    ASSERT_EQ(pair->GetDesc()->GetIdxEntry(root), 0);
    OdIdxCompoundEntry* compound = root->AsIdxCompoundEntry();
    ASSERT_NE(compound, nullptr);
    OdIdxEntry* first = nullptr;
    OdIdxEntry* second = nullptr;
    ASSERT_EQ(compound->Get(first, 0), 0);
    ASSERT_EQ(compound->Get(second, 1), 0);

    struct Case {
        unsigned short maximum;
        int result;
        uint16_t significance;
    };
    const Case cases[] = {{254, 0, 52}, {52, 0, 52}, {50, OdERR_IDX_KEY_TOO_LONG, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        static unsigned short maximum = 0;
        maximum = c.maximum;
        OdSetIdxServiceKeyLimit([](OdBase*, const OdString&, unsigned short& limit) {
            limit = maximum;
            return 0;
        });
        first->SetSignificance(20);
        first->AsIdxMemberEntry()->null_len = 0;
        second->SetSignificance(30);
        second->AsIdxMemberEntry()->null_len = 2;
        compound->SetSignificance(0);
        short total = 0;
        EXPECT_EQ(compound->AddKeyLength(total), c.result);
        EXPECT_EQ(compound->GetSignificance(), c.significance);
    }
}

TEST_F(IdxStoredTest, AMemberOnlyTheNewerVersionHasIsReadFromItsDefaultInTheOlder) {
    OdClassDict* dict = CreateDict();
    OdMetaPersClass* older = AddPerson(dict);
    ASSERT_NE(older, nullptr);
    Set("useIndexes", "byNick", {"schemata", "schema", "classes", "Person"});
    Set("members", "nick", {"schemata", "schema", "indexes", "byNick"});
    OdMetaType* wider = widerFactory.Make(dict);
    ASSERT_NE(wider, nullptr);
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(wider, changes, 0, Config()), 2020);
    ASSERT_NE(wider->AsMetaPersClass(), nullptr);
    ASSERT_NE(wider->descid, older->descid);
    OdIndexDesc* byNick = nullptr;
    ASSERT_EQ(wider->AsMetaPersClass()->GetIdxDesc(byNick, 0), 0);
    OdIdxEntry* entry = nullptr;
    ASSERT_EQ(byNick->GetDesc()->GetIdxEntry(entry), 0);
    ASSERT_EQ(entry->GetBase(), dict);

    // The index of the newer version prepared for the older one: its stored records lack
    // "nick", which the dictionary's current description has.
    ASSERT_EQ(older->Prepare(), 0);
    const uint32_t before = older->GetNumIndexMPs();
    ASSERT_EQ(byNick->Prepare(older), 0);
    ASSERT_EQ(older->GetNumIndexMPs(), before + 1);
    OdIndexMP* path = nullptr;
    ASSERT_EQ(older->GetIndexMP(path, static_cast<long>(before)), 0);
    ASSERT_NE(path->AsMemberMP(), nullptr);
    EXPECT_EQ(path->AsMemberMP()->memberFlags & OdIDXMP_MEMBER_MISSING, OdIDXMP_MEMBER_MISSING);
    // The same index on the newer version reads a member of its own.
    OdMetaPersClass* newer = wider->AsMetaPersClass();
    ASSERT_EQ(newer->Prepare(), 0);
    ASSERT_GE(newer->GetNumIndexMPs(), 1u);
    ASSERT_EQ(newer->GetIndexMP(path, 0), 0);
    EXPECT_EQ(path->AsMemberMP()->memberFlags & OdIDXMP_MEMBER_MISSING, 0);
}

}  // namespace
