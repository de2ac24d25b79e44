// Descriptions read back from a reopened stored dictionary: every part of a class record comes
// back (members, base relations, derived classes), also when loading it loads other descriptions
// of the same kind on the way, so that adding the same class again compares as unchanged.
#include <odcore/odmember.h>
#include <odcore/odmeta.h>

#include <odtypes/oddate.h>

#include <vector>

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

// The creation times of Wall and Gate as the dictionary knows them.
std::vector<OdDateTime> CreationTimes(OdClassDict* dict) {
    std::vector<OdDateTime> times;
    for (const Case& c : kCases) {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->Get(desc, OdString(c.name)), 0) << c.name;
        times.push_back(desc ? desc->ctime : OdDateTime(OdDate(0, 0, 0), OdTime(0, 0, 0)));
    }
    return times;
}

bool Same(const std::vector<OdDateTime>& a, const std::vector<OdDateTime>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// The full open makes the descriptions without reading the clock: each must come back with the
// creation time it was stored with, as the deferred open's loads on demand give it.
TEST_F(StoredReloadTest, EveryOpenGivesTheStoredCreationTimes) {
    OdClassDict* dict = DictWithWallAndGate();
    const std::vector<OdDateTime> added = CreationTimes(dict);
    for (const OdDateTime& t : added) EXPECT_NE(t.date.year, 0);
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);  // deferred
    EXPECT_TRUE(Same(CreationTimes(dict), added));
    ASSERT_EQ(dict->Close(), 0);
    Set("deferredOpen", "0");
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);  // every description loaded
    EXPECT_TRUE(Same(CreationTimes(dict), added));
}

// After a full open, a description made by the load's maker outside a load starts with today.
TEST_F(StoredReloadTest, ADescriptionMadeAfterAFullOpenStartsWithToday) {
    OdClassDict* dict = DictWithWallAndGate();
    ASSERT_EQ(dict->Close(), 0);
    Set("deferredOpen", "0");
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    OdMetaType* kind = nullptr;
    ASSERT_EQ(dict->Get(kind, OdString("OdMetaPersClass")), 0);
    const OdDate before;
    OdPtr2SurrTuple* tuple = nullptr;
    auto* made = static_cast<OdMetaType*>(kind->MakeObject(nullptr, nullptr, tuple, nullptr));
    const OdDate after;
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->ctime.date == before || made->ctime.date == after);
    EXPECT_EQ(kind->DestroyObject(made), 0);
}

}  // namespace
