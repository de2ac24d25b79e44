// Sets made by type name on a stored dictionary: the set description made on the fly is linked,
// prepared and added in memory, reused by the next request, and never stored: after the
// dictionary is closed and opened again it is gone, also when a modify phase stored the class
// table meanwhile.
#include <odcore/odobjset.h>
#include <odcore/odondset.h>
#include <odcore/odtypename.h>

#include "storeddicttest.h"

namespace {

class TypeNameStoredTest : public StoredDictTest {
protected:
    static bool Knows(OdClassDict* dict, const char* name) {
        OdMetaType* desc = nullptr;
        return dict->Get(desc, OdString(name)) == 0 && desc;
    }
    static void Reopen(OdClassDict* dict) {
        ASSERT_EQ(dict->Close(), 0);
        ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    }
    // A new dictionary holding Wall, stored in a modify phase, in place of any made before.
    OdClassDict* DictWithWall() {
        StartOver();
        OdClassDict* dict = CreateDict();
        EXPECT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->EndModify(), 0);
        return dict;
    }
};

// Makes a set of the kind by name on the dictionary's own handle; the set object is destroyed.
enum class SetKind { objects, onDemand };
bool MakeSet(SetKind kind, OdClassDict* dict, const char* className, OdSetType type) {
    if (kind == SetKind::objects) {
        OdObjectSet* set = OdObjectSet::Make(dict, OdString(className), type);
        delete set;
        return set != nullptr;
    }
    OdOnDemandSet* set = OdOnDemandSet::Make(dict, OdString(className), type);
    delete set;
    return set != nullptr;
}

bool IsSetTypeAsked(OdSetType type) { return type >= OdCSET && type <= OdHSET; }

struct Case {
    const char* name;
    SetKind kind;
    OdSetType asked;
    const char* made;     // the set description's name
    int32_t setType;      // its set type
    uint32_t added;       // descriptions the first request adds
    const char* element;  // an element description made with it, or null
};
const Case kCases[] = {
    {"object set, set type 7", SetKind::objects, static_cast<OdSetType>(7), "WallIndirectLSet",
     2, 1, nullptr},
    {"object set, hashed", SetKind::objects, OdHSET, "WallIndirectHSet", 3, 1, nullptr},
    {"set of lazy references", SetKind::onDemand, OdCSET, "WallOnDemandCSet", 1, 2,
     "WallOnDemand"},
};

TEST_F(TypeNameStoredTest, SetDescriptionMadeByNameIsReusedAndGoneAfterAReopen) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OdClassDict* dict = DictWithWall();
        const uint32_t before = dict->GetNumDescs();

        ASSERT_TRUE(MakeSet(c.kind, dict, "Wall", c.asked));
        EXPECT_EQ(dict->GetNumDescs(), before + c.added);
        OdMetaType* made = nullptr;
        ASSERT_EQ(dict->Get(made, OdString(c.made)), 0);
        OdMetaSet* set = made->AsMetaSet();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->settype, c.setType);
        EXPECT_EQ(made->linkState, 2);
        if (c.kind == SetKind::objects) {
            EXPECT_EQ(GetMetaPersClassSet(dict, OdString("Wall"), c.asked),
                      IsSetTypeAsked(c.asked) ? made->AsMetaPersClassSet() : nullptr);
        }
        // A second request finds the description made by the first.
        ASSERT_TRUE(MakeSet(c.kind, dict, "Wall", c.asked));
        EXPECT_EQ(dict->GetNumDescs(), before + c.added);

        Reopen(dict);
        EXPECT_EQ(dict->GetNumDescs(), before);
        EXPECT_FALSE(Knows(dict, c.made));
        if (c.element) {
            EXPECT_FALSE(Knows(dict, c.element));
        }
        EXPECT_TRUE(Knows(dict, "Wall"));
    }
}

TEST_F(TypeNameStoredTest, AModifyPhaseAfterwardsDoesNotStoreTheSetDescription) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OdClassDict* dict = DictWithWall();
        const uint32_t before = dict->GetNumDescs();
        ASSERT_TRUE(MakeSet(c.kind, dict, "Wall", c.asked));

        // A phase that stores another class and the class table.
        ASSERT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        ASSERT_EQ(dict->AddDesc(factories.MakeGate(dict), changes, 0, nullptr), 0);
        ASSERT_EQ(dict->EndModify(), 0);
        EXPECT_EQ(dict->GetNumDescs(), before + c.added + 1);

        Reopen(dict);
        EXPECT_EQ(dict->GetNumDescs(), before + 1);
        EXPECT_FALSE(Knows(dict, c.made));
        EXPECT_TRUE(Knows(dict, "Gate"));
        // Asked again, it is made again.
        ASSERT_TRUE(MakeSet(c.kind, dict, "Wall", c.asked));
        EXPECT_TRUE(Knows(dict, c.made));
    }
}

}  // namespace
