// Descriptions read back from a reopened stored dictionary: every part of a class record comes
// back (members, base relations, derived classes), also when loading it loads other descriptions
// of the same kind on the way, so that adding the same class again compares as unchanged.
#include <odcore/odmember.h>
#include <odcore/odmeta.h>

#include "storeddicttest.h"

namespace {

class StoredReloadTest : public StoredDictTest {
protected:
    // A new dictionary holding Wall and Gate (a pointer to Wall), added in one phase, closed and
    // opened again (deferred: descriptions load on demand), in place of any made before.
    OdClassDict* ReopenedDict() {
        StartOver();
        OdClassDict* dict = DictWithWallAndGate();
        EXPECT_EQ(dict->Close(), 0);
        EXPECT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
        return dict;
    }
};

struct Case {
    const char* name;
    OdMetaType* (storeddict::Factories::*make)(OdClassDict*);
    uint32_t members;
};
const Case kCases[] = {
    {"Wall", &storeddict::Factories::MakeWall, 2},
    {"Gate", &storeddict::Factories::MakeGate, 1},
};

TEST_F(StoredReloadTest, AClassLoadedOnDemandKeepsItsBaseRelations) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OdClassDict* dict = ReopenedDict();
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->Get(desc, OdString(c.name)), 0);
        OdMetaClass* cls = desc->AsMetaClass();
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->GetNumMember(), c.members);
        ASSERT_EQ(cls->GetNumInherit(), 1u);
        OdInherit* base = nullptr;
        ASSERT_EQ(cls->GetInherit(base, 0), 0);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->classname, OdString("OdObject"));
    }
}

TEST_F(StoredReloadTest, TheSameClassAddedAgainAfterAReopenIsUnchanged) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OdClassDict* dict = ReopenedDict();
        ASSERT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0xFFFF;
        OdMetaType* same = (factories.*c.make)(dict);
        EXPECT_EQ(dict->AddDesc(same, changes, 1, nullptr), OdDESC_SAME);
        EXPECT_EQ(changes, 0);
        OdMetaClasses::DiscardDescription(same);
        ASSERT_EQ(dict->EndModify(), 0);
    }
}

}  // namespace
