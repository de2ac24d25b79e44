// Adding descriptions of classes a stored dictionary already holds: a changed class becomes a
// new version, a class that differs only in its indexes or extent keeps its stored description
// and hands the change to every stored version, a class whose base changed, another kind under
// a stored name, and schema attributes read from a configuration while adding.
#include <odcore/odadmin.h>
#include <odcore/odconfigstore.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odschemaattr.h>

#include <odbasics/oderror.h>

#include <string>
#include <vector>

#include "storeddicttest.h"

namespace {

constexpr uint16_t kNoExtent = 0x04;       // classattr: the class keeps no extent
constexpr uint16_t kModified = 0x4000;     // attr: to be linked and stored again

std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// Versions of "Wall" and "Gate" made on demand: members, indexes and base chosen per call.
class Shapes {
public:
    // "Wall" with height and length, width too when wide, and the named indexes ("byHeight",
    // "byLength") in the order given.
    OdMetaType* Wall(OdClassDict* dict, bool wide, std::vector<std::string> indexes = {},
                     OdClassId id = OdClassId(0, 0)) {
        // Index factories share their definition among what they make: fresh ones for every
        // description, so no definition outlives the dictionary it was made for.
        OdIndexFactory byHeight{OdString("byHeight"), OdString("Wall"), 1, heightKeys};
        OdIndexFactory byLength{OdString("byLength"), OdString("Wall"), 1, lengthKeys};
        OdIndexFactory* chosen[2] = {};
        unsigned short count = 0;
        for (const std::string& name : indexes)
            chosen[count++] = name == "byHeight" ? &byHeight : &byLength;
        OdClassFactory factory(id, OdFACTORY_PERS_CLASS, 1, OdString("Wall"), 0, 1, toObject,
                               wide ? 3 : 2, wallMembers, count, chosen);
        return factory.Make(dict);
    }
    // "Gate" holding a Wall, derived from OdObject or from Wall.
    OdMetaType* Gate(OdClassDict* dict, bool fromWall) {
        OdClassFactory factory(OdClassId(0, 0), OdFACTORY_PERS_CLASS, 1, OdString("Gate"), 0, 1,
                               fromWall ? toWall : toObject, 1, gateMembers, 0, nullptr);
        return factory.Make(dict);
    }
    // A class of the given factory kind named "Wall" with Wall's first two members.
    OdMetaType* WallOfKind(OdClassDict* dict, unsigned long kind) {
        OdClassFactory factory(OdClassId(0, 0), kind, 1, OdString("Wall"), 0, 0, nullptr, 2,
                               wallMembers, 0, nullptr);
        return factory.Make(dict);
    }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory wall{1, OdString("Wall")};
    OdInheritFactory* toObject[1] = {&object};
    OdInheritFactory* toWall[1] = {&wall};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory length{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("length"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("width"), 0};
    OdMemberFactory* wallMembers[3] = {&height, &length, &width};
    OdMemberFactory wallMember{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Wall"), 2, OdString("wall"), 0};
    OdMemberFactory* gateMembers[1] = {&wallMember};
    const OdString heightPath[1] = {OdString("height")};
    const OdString lengthPath[1] = {OdString("length")};
    OdIndexMemberFactory heightKey{1, heightPath, 0};
    OdIndexMemberFactory lengthKey{1, lengthPath, 0};
    OdIndexMemberFactory* heightKeys[1] = {&heightKey};
    OdIndexMemberFactory* lengthKeys[1] = {&lengthKey};
};

std::vector<std::string> IndexNames(OdMetaType* desc) {
    std::vector<std::string> names;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    if (!cls) return {"<no persistent class>"};
    for (long i = 0; i < static_cast<long>(cls->GetNumIdxDescs()); ++i) {
        OdIndexDesc* index = nullptr;
        if (cls->GetIdxDesc(index, i, OdSTART) != 0 || !index) return {"<unreadable>"};
        names.push_back(Text(index->indexname));
    }
    return names;
}

// The index-definition reader the index layer would install: "byDate" becomes an index on
// height, anything else is unknown.
int ReadIndexDefinition(OdMetaPersClass*, OdClassDict*, OdConfig*, const char* const* path, int,
                        OdIndexDesc*& made) {
    if (std::string(path[3]) != "byDate") return -5104;
    auto* entry = new OdIdxMemberEntry();
    entry->membername = OdString("height");
    auto* definition = new OdIdxDesc();
    definition->indexname = OdString("byDate");
    definition->serviceName = OdString("ZIV-Index-Service");
    definition->AppendIdxEntry(entry);
    made = new OdIndexDesc();
    made->indexname = OdString("byDate");
    made->SetDesc(definition);
    definition->Forget();
    return 0;
}

}  // namespace

class StoredDictAddTest : public StoredDictTest {
protected:
    void TearDown() override {
        OdSetIndexDefinitionReader(nullptr);
        StoredDictTest::TearDown();
    }
    // Adds desc and expects result; a description the dictionary kept no use for is dropped.
    void Add(OdMetaType* desc, int result, unsigned short* changesOut = nullptr,
             OdConfig* cfg = nullptr) {
        ASSERT_NE(desc, nullptr);
        unsigned short changes = 0xFFFF;
        EXPECT_EQ(dict->AddDesc(desc, changes, 0, cfg), result);
        if (changesOut) *changesOut = changes;
        if (result != 0 && result != 2020) OdMetaClasses::DiscardDescription(desc);
    }
    OdMetaType* Version(uint16_t number, uint16_t version) {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(dict->GetDescByVersion(desc, OdClassId(number, version)), 0)
            << number << ":v" << version;
        return desc;
    }
    // Closes the dictionary and opens it again, loading every description through the extent
    // or, with the class table written first, from that table on demand.
    void Reopen(bool withClassTable) {
        if (withClassTable) {
            auto* local = dynamic_cast<OdLocalAdmin*>(dict->GetAdmin());
            ASSERT_NE(local, nullptr);
            ASSERT_EQ(dict->GetAppClasses().StoreClassTable(*local->GetRecords()), 0);
        }
        ASSERT_EQ(dict->Close(), 0);
        Set("deferredOpen", withClassTable ? "1" : "0");
        ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    }
    OdConfig* Configuration() { return Config(); }

    Shapes shapes;
    OdClassDict* dict = nullptr;
};

TEST_F(StoredDictAddTest, ChangedClassBecomesTheNextVersionBesideTheStoredOne) {
    dict = CreateDict();
    Add(shapes.Wall(dict, false, {}, OdClassId(120, 2)), 0);
    unsigned short changes = 0;
    OdMetaType* wider = shapes.Wall(dict, true);
    Add(wider, 2020, &changes);
    EXPECT_EQ(wider->descid, OdClassId(120, 3));
    EXPECT_NE(changes & 0x02, 0) << changes;
    EXPECT_EQ(changes & 0x08, 0) << "not a new class";
    EXPECT_NE(wider->attr & kModified, 0);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
    OdMetaType* newest = nullptr;
    ASSERT_EQ(dict->GetDescById(newest, 120), 0);
    EXPECT_EQ(newest, wider);

    for (bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "class table" : "extent");
        Reopen(withTable);
        EXPECT_EQ(dict->GetNumDescs(), 29u);
        OdMetaType* v2 = Version(120, 2);
        OdMetaType* v3 = Version(120, 3);
        ASSERT_NE(v2, nullptr);
        ASSERT_NE(v3, nullptr);
        EXPECT_EQ(v2->AsMetaClass()->GetNumMember(), 2u);
        EXPECT_EQ(v3->AsMetaClass()->GetNumMember(), 3u);
        ASSERT_EQ(dict->GetDescById(newest, 120), 0);
        EXPECT_EQ(newest->descid, OdClassId(120, 3));
    }

    // Once more with the same shape: the newest version is equal, nothing new is made.
    Add(shapes.Wall(dict, true), 2021, &changes);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
}

TEST_F(StoredDictAddTest, IndexChangesKeepTheClassAndReachEveryStoredVersion) {
    dict = CreateDict();
    Add(shapes.Wall(dict, false), 0);
    OdMetaType* first = shapes.Wall(dict, true);
    Add(first, 2020);
    ASSERT_EQ(first->descid, OdClassId(100, 1));
    struct Step {
        std::vector<std::string> indexes;
    };
    const Step steps[] = {{{"byHeight"}}, {{"byLength", "byHeight"}}, {{"byLength"}}, {{}}};
    for (const Step& step : steps) {
        std::string what;
        for (const std::string& name : step.indexes) what += name + " ";
        SCOPED_TRACE("indexes: " + what);
        unsigned short changes = 0;
        OdMetaType* again = shapes.Wall(dict, true, step.indexes);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(dict->AddDesc(again, changes, 0, nullptr), 2021);
        EXPECT_EQ(changes, 0x04);
        EXPECT_EQ(again->descid, OdClassId(100, 1));
        OdMetaClasses::DiscardDescription(again);
        EXPECT_EQ(dict->GetNumDescs(), 29u);
        OdMetaType* kept = Version(100, 1);
        EXPECT_EQ(kept, first) << "the stored description stays";
        EXPECT_NE(kept->attr & kModified, 0);
        EXPECT_EQ(IndexNames(kept), step.indexes);
        EXPECT_EQ(IndexNames(Version(100, 0)), step.indexes);

        Reopen(false);
        EXPECT_EQ(dict->GetNumDescs(), 29u);
        EXPECT_EQ(IndexNames(Version(100, 1)), step.indexes) << "after a reopen";
        EXPECT_EQ(IndexNames(Version(100, 0)), step.indexes) << "after a reopen";
        first = Version(100, 1);
    }
}

TEST_F(StoredDictAddTest, ChangedBaseMakesANewVersionListedWithItsNewBase) {
    dict = CreateDict();
    Add(shapes.Wall(dict, false), 0);
    Add(shapes.Gate(dict, false), 0);
    OdMetaType* gate = nullptr;
    ASSERT_EQ(dict->Get(gate, OdString("Gate")), 0);
    ASSERT_EQ(gate->descid, OdClassId(101, 0));
    OdMetaClass* wall = Version(100, 0)->AsMetaClass();
    ASSERT_NE(wall, nullptr);
    wall->attr = static_cast<uint16_t>(wall->attr & ~kModified);
    const size_t derivedBefore = wall->GetDerived().size();

    unsigned short changes = 0;
    OdMetaType* derived = shapes.Gate(dict, true);
    Add(derived, 2020, &changes);
    EXPECT_NE(changes & 0x20, 0) << changes;
    EXPECT_EQ(derived->descid, OdClassId(101, 1));
    ASSERT_EQ(wall->GetDerived().size(), derivedBefore + 1);
    EXPECT_EQ(wall->GetDerived().back(), derived->handle);
    EXPECT_NE(wall->attr & kModified, 0) << "the base is to be stored again";

    Reopen(false);
    OdMetaClass* reread = Version(101, 1)->AsMetaClass();
    ASSERT_NE(reread, nullptr);
    OdInherit* relation = nullptr;
    ASSERT_EQ(reread->GetInherit(relation, 0, OdSTART), 0);
    EXPECT_EQ(relation->classname, OdString("Wall"));
    OdMetaClass* old = Version(101, 0)->AsMetaClass();
    ASSERT_EQ(old->GetInherit(relation, 0, OdSTART), 0);
    EXPECT_EQ(relation->classname, OdString("OdObject"));
}

TEST_F(StoredDictAddTest, AnotherKindUnderAStoredNameIsRefused) {
    struct Case {
        const char* what;
        unsigned long storedKind;
        unsigned long newKind;
    };
    const Case cases[] = {
        {"embedded class over a persistent one", OdFACTORY_PERS_CLASS, OdFACTORY_NONPERS_CLASS},
        {"persistent class over an embedded one", OdFACTORY_NONPERS_CLASS, OdFACTORY_PERS_CLASS},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dict = CreateDict(n++ == 0 ? "schema" : "other");
        Add(shapes.WallOfKind(dict, c.storedKind), 0);
        unsigned short changes = 0xFFFF;
        OdMetaType* other = shapes.WallOfKind(dict, c.newKind);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(dict->AddDesc(other, changes, 0, nullptr), OdERR_LINK_WRONG_KIND);
        OdMetaClasses::DiscardDescription(other);
        EXPECT_EQ(dict->GetNumDescs(), 29u);
        OdMetaType* kept = nullptr;
        ASSERT_EQ(dict->GetDescById(kept, 100), 0);
        EXPECT_EQ(kept->AsMetaPersClass() != nullptr, c.storedKind == OdFACTORY_PERS_CLASS);
    }
}

TEST_F(StoredDictAddTest, ConfigurationAttributesAreReadAndStoredWithTheClass) {
    dict = CreateDict();
    OdSetIndexDefinitionReader(ReadIndexDefinition);
    Set("useIndexes", "byDate", {"schemata", "schema", "classes", "Wall"});
    Set("hasExtent", "0", {"schemata", "schema", "classes", "Wall"});
    OdMetaType* wall = shapes.Wall(dict, false);
    Add(wall, 0, nullptr, Configuration());
    EXPECT_EQ(IndexNames(wall), std::vector<std::string>{"byDate"});
    EXPECT_EQ(wall->AsMetaPersClass()->classattr & kNoExtent, kNoExtent);

    // Without a configuration the same class differs in its indexes and extent only: the
    // stored description stays and takes the compiled form.
    unsigned short changes = 0;
    Add(shapes.Wall(dict, false), 2021, &changes);
    EXPECT_EQ(changes, 0x04);
    EXPECT_TRUE(IndexNames(wall).empty());
    EXPECT_EQ(wall->AsMetaPersClass()->classattr & kNoExtent, 0);

    // With it again: the attributes come back, on a reopen too.
    Add(shapes.Wall(dict, false), 2021, &changes, Configuration());
    EXPECT_EQ(changes, 0x04);
    Reopen(true);
    OdMetaType* reread = Version(100, 0);
    EXPECT_EQ(IndexNames(reread), std::vector<std::string>{"byDate"});
    EXPECT_EQ(reread->AsMetaPersClass()->classattr & kNoExtent, kNoExtent);
}

TEST_F(StoredDictAddTest, AttributeErrorIsReturnedAndNothingIsAdded) {
    dict = CreateDict();
    OdSetIndexDefinitionReader(ReadIndexDefinition);
    Set("useIndexes", "unknown", {"schemata", "schema", "classes", "Wall"});
    OdMetaType* wall = shapes.Wall(dict, false);
    ASSERT_NE(wall, nullptr);
    unsigned short changes = 0xFFFF;
    EXPECT_EQ(dict->AddDesc(wall, changes, 0, Configuration()), -5104);
    EXPECT_EQ(changes, 0);
    OdMetaClasses::DiscardDescription(wall);
    EXPECT_EQ(dict->GetNumDescs(), 28u);
    // Without the configuration the class goes in.
    Add(shapes.Wall(dict, false), 0);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
}
