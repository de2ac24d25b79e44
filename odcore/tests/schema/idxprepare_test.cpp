// Preparing index definitions into member paths: significances, null_len and key lengths of
// each entry kind, the service maximum, "disable" with its trace line, index numbers and
// flags, the class hierarchy look-ups, and what a failing definition leaves behind.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>

#include <odsys/smp_io.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../kerneltest.h"
#include "../query/indextest.h"  // CaptureSink
#include "schematest.h"

namespace {

class NamedDict : public OdClassDict {
public:
    explicit NamedDict(const char* name) { logicalName = OdString(name); }
};

// Classes of one dictionary made by hand (linked, not prepared), with members of basic types
// and embedded classes, and index descriptions added to them.
class IdxPrepareTest : public KernelTest {
protected:
    void TearDown() override {
        for (OdMetaClass* cls : classes) ForgetClassAndMembers(cls);
        for (OdMetaTypeHandle* h : handles) delete h;
        OdResetIndexTraceLevel();
        KernelTest::TearDown();
    }

    OdMetaClass* MakeClass(uint16_t number, const char* name, bool persistent = true) {
        OdMetaClass* cls = persistent ? static_cast<OdMetaClass*>(new OdMetaPersClass())
                                      : static_cast<OdMetaClass*>(new OdMetaNonPersClass());
        cls->dictBinding = &dict;
        cls->descid = OdClassId(number, 1);
        cls->typeName = OdString(name);
        cls->linkState = 1;
        auto* h = new OdMetaTypeHandle(cls->descid, &dict);
        h->loadedDesc = cls;
        cls->handle = h;
        handles.push_back(h);
        classes.push_back(cls);
        return cls;
    }
    OdMetaPersClass* Persistent(uint16_t number, const char* name) {
        return MakeClass(number, name)->AsMetaPersClass();
    }
    OdTypeMember* Basic(OdMetaClass* cls, const char* name, uint8_t typeId, uint32_t items = 1) {
        auto* m = new OdTypeMember();
        m->membername = OdString(name);
        m->typeId = typeId;
        m->accmeth = 1;
        m->NumArrItems = items;
        m->linkState = 1;
        m->dictBinding = &dict;
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    // An embedded member holding an object of the non-persistent class inner.
    OdNonPersClassMember* Embedded(OdMetaClass* cls, const char* name, OdMetaClass* inner) {
        auto* m = new OdNonPersClassMember();
        m->membername = OdString(name);
        m->linkname = inner->typeName;
        m->linkedType = inner->handle;
        m->accmeth = 1;
        m->linkState = 1;
        m->dictBinding = &dict;
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    void Derive(OdMetaClass* derived, OdMetaClass* base) {
        auto* rel = new OdInherit();
        rel->classname = base->typeName;
        rel->linkedType = base->handle;
        ASSERT_EQ(derived->AppendInherit(rel), 0);
    }
    // An index of cls over the entry (kept by the class); linkname defaults to cls's name.
    OdIndexDesc* AddIndex(OdMetaPersClass* cls, const char* name, OdIdxEntry* entry,
                          const char* linkname = nullptr) {
        auto* definition = new OdIdxDesc();
        definition->indexname = OdString(name);
        definition->linkname = linkname ? OdString(linkname) : cls->typeName;
        if (entry) {
            EXPECT_EQ(definition->AppendIdxEntry(entry), 0);
        }
        auto* index = new OdIndexDesc();
        index->indexname = OdString(name);
        index->SetDesc(definition);
        definition->Forget();
        EXPECT_EQ(cls->AppendIdxDesc(index), 0);
        return index;
    }
    static OdIdxMemberEntry* Member(const char* name, uint16_t flags = 0) {
        auto* entry = new OdIdxMemberEntry();
        entry->membername = OdString(name);
        entry->significance = flags;
        return entry;
    }
    static OdIdxCompoundEntry* Compound(std::initializer_list<OdIdxEntry*> parts) {
        auto* entry = new OdIdxCompoundEntry();
        for (OdIdxEntry* part : parts) EXPECT_EQ(entry->Append(part), 0);
        return entry;
    }
    static std::vector<OdIndexMP*> Paths(OdMetaPersClass* cls) {
        std::vector<OdIndexMP*> paths;
        OdIndexMP* path = nullptr;
        for (long i = 0; cls->GetIndexMP(path, i) == 0; ++i) paths.push_back(path);
        return paths;
    }
    // The stored length of an empty string, as the type manager writes it.
    int16_t EmptyStringLength() {
        OdTypeMgr* types = dict.GetTypeMgr();
        void* empty = types->Create(OdT_STRING, 1);
        const int32_t length = types->DiskLenGet(OdT_STRING, empty, 1, 1, 8);
        types->Delete(OdT_STRING, empty, 1);
        return static_cast<int16_t>(length);
    }

    NamedDict dict{"Shop"};
    std::vector<OdMetaClass*> classes;
    std::vector<OdMetaTypeHandle*> handles;
};

TEST_F(IdxPrepareTest, AStringMemberGetsSignificanceTenAndTheEmptyStringsLength) {
    const int16_t emptyLength = EmptyStringLength();
    ASSERT_GT(emptyLength, 0);
    struct Case {
        const char* what;
        uint16_t flags;
        int keyLength;
    };
    const Case cases[] = {
        {"plain", 0, 10 + emptyLength},
        {"code-set collation", OdIDX_COLLATE, 20 + emptyLength},
    };
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdMetaPersClass* person = Persistent(number++, "Person");
        Basic(person, "name", OdT_STRING);
        OdIdxMemberEntry* entry = Member("name", c.flags);
        OdIndexDesc* index = AddIndex(person, "byName", entry);

        ASSERT_EQ(person->Prepare(), 0);
        EXPECT_EQ(person->linkState, 2);
        EXPECT_EQ(entry->GetSignificance(), 10);
        EXPECT_EQ(entry->null_len, emptyLength);
        EXPECT_EQ(index->state, 2u);
        EXPECT_EQ(index->GetDesc()->serviceName, OdString(OdIDX_DEFAULT_SERVICE));
        EXPECT_EQ(entry->indexName, OdString("byName"));
        EXPECT_EQ(entry->serviceName, OdString(OdIDX_DEFAULT_SERVICE));

        const std::vector<OdIndexMP*> paths = Paths(person);
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_NE(paths[0]->AsTypeMP(), nullptr);
        EXPECT_EQ(paths[0]->keyLength, c.keyLength);
        EXPECT_EQ(paths[0]->logicalIndexId, 1);
        EXPECT_EQ(paths[0]->ownerHandle, person->handle);
        EXPECT_EQ(paths[0]->GetIdxEntry(), entry);
        EXPECT_EQ(paths[0]->keyFlags & OdIDXMP_DUPLICATES, OdIDXMP_DUPLICATES);
    }
}

TEST_F(IdxPrepareTest, KeysLongerThanTheServiceMaximumAreRefusedNotCut) {
    const int emptyLength = EmptyStringLength();
    struct Case {
        uint16_t significance;
        bool collate;
        int result;
    };
    // The built-in maximum is 254; a doubled significance counts in full.
    const Case cases[] = {
        {100, true, 0},
        {200, false, 0},
        {200, true, OdERR_IDX_KEY_TOO_LONG},
        {static_cast<uint16_t>(254 - emptyLength), false, 0},
        {static_cast<uint16_t>(255 - emptyLength), false, OdERR_IDX_KEY_TOO_LONG},
        {static_cast<uint16_t>((254 - emptyLength) / 2 + 1), true, OdERR_IDX_KEY_TOO_LONG},
    };
    uint16_t number = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.significance) + (c.collate ? " collated" : ""));
        OdMetaPersClass* person = Persistent(number++, "Person");
        Basic(person, "name", OdT_STRING);
        OdIdxMemberEntry* entry =
            Member("name", static_cast<uint16_t>(c.significance | (c.collate ? OdIDX_COLLATE : 0)));
        OdIndexDesc* index = AddIndex(person, "byName", entry);
        EXPECT_EQ(person->Prepare(), c.result);
        EXPECT_EQ(person->GetNumIndexMPs(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(index->state, c.result == 0 ? 2u : 0u);
        if (c.result == 0) {
            const int expected = c.significance * (c.collate ? 2 : 1) + emptyLength;
            EXPECT_EQ(Paths(person)[0]->keyLength, expected);
        } else {
            EXPECT_EQ(person->linkState, 1) << "a class with a broken index is not prepared";
        }
    }
}

TEST_F(IdxPrepareTest, KeyLengthsOfTheEntryKinds) {
    // Compound: the sum of its components' significance and null_len.
    OdIdxMemberEntry* first = Member("a", 20);
    OdIdxMemberEntry* second = Member("b", 30);
    second->null_len = 2;
    OdIdxCompoundEntry* compound = Compound({first, second});
    short total = 5;
    EXPECT_EQ(compound->AddKeyLength(total), 0);
    EXPECT_EQ(compound->GetSignificance(), 52);
    EXPECT_EQ(total, 57);
    compound->Forget();

    // A member entry without significance counts 10; a full-text entry always 8.
    OdIdxMemberEntry* plain = Member("c");
    plain->null_len = 3;
    total = 0;
    EXPECT_EQ(plain->AddKeyLength(total), 0);
    EXPECT_EQ(total, 13);
    EXPECT_EQ(plain->GetSignificance(), 10);
    plain->Forget();
    auto* fulltext = new OdIdxFulltextEntry();
    fulltext->significance = OdIDX_UNIQUE | 77;
    total = 0;
    EXPECT_EQ(fulltext->AddKeyLength(total), 0);
    EXPECT_EQ(total, 8);
    EXPECT_EQ(fulltext->GetSignificance(), 8);
    EXPECT_EQ(fulltext->IsUnique(), 1);
    fulltext->Forget();

    // A class entry takes its sub-entry's length.
    auto* step = new OdIdxClassEntry();
    OdIdxMemberEntry* inner = Member("city", 12);
    inner->null_len = 4;
    step->SetSubEntry(inner);
    total = 1;
    EXPECT_EQ(step->AddKeyLength(total), 0);
    EXPECT_EQ(step->GetSignificance(), 16);
    EXPECT_EQ(total, 17);
    step->Forget();

    // A compound longer than the maximum (254 for an entry of no database).
    OdIdxCompoundEntry* wide = Compound({Member("a", 200), Member("b", 55)});
    total = 0;
    EXPECT_EQ(wide->AddKeyLength(total), OdERR_IDX_KEY_TOO_LONG);
    EXPECT_EQ(wide->GetSignificance(), 0);
    wide->Forget();
}

TEST_F(IdxPrepareTest, ACompoundPathHasOneComponentPerEntryAndTheSumAsSignificance) {
    const int emptyLength = EmptyStringLength();
    OdMetaPersClass* person = Persistent(150, "Person");
    Basic(person, "age", OdT_LONG);
    Basic(person, "name", OdT_STRING);
    OdIdxMemberEntry* age = Member("age");
    OdIdxMemberEntry* name = Member("name", OdIDX_DESCENDING | 30);
    OdIdxCompoundEntry* compound = Compound({age, name});
    compound->SetUnique();
    AddIndex(person, "first", Member("name"));
    AddIndex(person, "byAgeAndName", compound);
    ASSERT_EQ(person->Prepare(), 0);

    const int32_t longLength = dict.GetTypeMgr()->DiskLenGet(OdT_LONG, nullptr, 1, 1, 8);
    EXPECT_EQ(age->GetSignificance(), longLength);
    EXPECT_EQ(compound->GetSignificance(), longLength + 30 + emptyLength);
    const std::vector<OdIndexMP*> paths = Paths(person);
    ASSERT_EQ(paths.size(), 2u);
    OdIndexCompoundMP* path = paths[1]->AsCompoundMP();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->logicalIndexId, 2) << "1 + the position of its index description";
    EXPECT_EQ(path->keyFlags & OdIDXMP_DUPLICATES, 0) << "unique";
    ASSERT_EQ(path->GetNumComponents(), 2);
    OdIndexMP* part = nullptr;
    ASSERT_EQ(path->GetComponent(part, 1), 0);
    EXPECT_EQ(part->GetIdxEntry(), name);
    EXPECT_EQ(part->logicalIndexId, 2);
    EXPECT_EQ(part->orderFlags & OdIDXMP_DESCENDING, OdIDXMP_DESCENDING);
    EXPECT_EQ(part->keyLength, 30 + emptyLength);
    EXPECT_EQ(name->serviceName, OdString(OdIDX_DEFAULT_SERVICE));
    EXPECT_EQ(paths[0]->logicalIndexId, 1);
}

TEST_F(IdxPrepareTest, ADottedPathBuildsAClassPathWithItsSubPath) {
    const int emptyLength = EmptyStringLength();
    OdMetaClass* address = MakeClass(160, "Address", false);
    Basic(address, "city", OdT_STRING);
    OdMetaPersClass* person = Persistent(150, "Person");
    Embedded(person, "addr", address);
    auto* step = new OdIdxClassEntry();
    step->membername = OdString("addr");
    OdIdxMemberEntry* city = Member("city");
    step->SetSubEntry(city);
    AddIndex(person, "byCity", step);
    ASSERT_EQ(person->Prepare(), 0);

    EXPECT_EQ(step->GetSignificance(), 10 + emptyLength);
    const std::vector<OdIndexMP*> paths = Paths(person);
    ASSERT_EQ(paths.size(), 1u);
    OdIndexClassMP* path = paths[0]->AsClassMP();
    ASSERT_NE(path, nullptr);
    ASSERT_NE(path->subPath, nullptr);
    EXPECT_EQ(path->subPath->GetIdxEntry(), city);
    EXPECT_EQ(path->subPath->logicalIndexId, 1);
    EXPECT_EQ(path->subPath->parent, path);
    OdString name;
    path->GetPathName(name);
    EXPECT_EQ(name, OdString("addr.city"));
}

TEST_F(IdxPrepareTest, DefinitionsThatCannotBePrepared) {
    struct Case {
        const char* what;
        const char* member;
        const char* linkname;
        int classResult;  // what the class's preparation answers
    };
    const Case cases[] = {
        // Indexes whose member or class is missing are passed over.
        {"unknown member", "nothing", nullptr, 0},
        {"class not among the bases", "name", "Elsewhere", 0},
        // A member entry on an embedded class cannot make a key.
        {"member entry on a class member", "addr", nullptr, OdERR_IDX_CLASS_PATH},
    };
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdMetaClass* address = MakeClass(static_cast<uint16_t>(number + 500), "Address", false);
        Basic(address, "city", OdT_STRING);
        OdMetaPersClass* person = Persistent(number++, "Person");
        Basic(person, "name", OdT_STRING);
        Embedded(person, "addr", address);
        AddIndex(person, "good", Member("name"));
        OdIndexDesc* index = AddIndex(person, "bad", Member(c.member), c.linkname);
        EXPECT_EQ(person->Prepare(), c.classResult);
        EXPECT_EQ(index->state, 0u);
        // A failure drops the paths already made; a passed-over index keeps the others.
        EXPECT_EQ(person->GetNumIndexMPs(), c.classResult == 0 ? 1u : 0u);
    }

    OdIndexDesc empty;
    EXPECT_EQ(empty.Prepare(nullptr), OdERR_IDX_NO_DEFINITION);
    EXPECT_EQ(empty.state, 0u);
}

TEST_F(IdxPrepareTest, AContainerMakesAnIndexOfItsOwnButNoCompoundComponent) {
    // A set of dates kept in the object.
    auto* dates = new OdMetaTypeSet();
    dates->descid = OdClassId(170, 1);
    dates->typeName = OdString("OdDateLSet");
    dates->typeId = OdT_DATE;
    dates->itemaccmeth = 1;
    dates->dictBinding = &dict;
    dates->linkState = 2;
    auto* h = new OdMetaTypeHandle(dates->descid, &dict);
    h->loadedDesc = dates;
    dates->handle = h;
    handles.push_back(h);
    auto containerOf = [&](OdMetaClass* cls) {
        auto* m = new OdContainerMember();
        m->membername = OdString("dates");
        m->linkname = dates->typeName;
        m->linkedType = dates->handle;
        m->accmeth = 1;
        m->linkState = 1;
        m->dictBinding = &dict;
        EXPECT_EQ(cls->AppendMember(m), 0);
    };

    OdMetaPersClass* single = Persistent(150, "Single");
    containerOf(single);
    AddIndex(single, "byDate", Member("dates"));
    ASSERT_EQ(single->Prepare(), 0);
    ASSERT_EQ(single->GetNumIndexMPs(), 1u);
    EXPECT_EQ(Paths(single)[0]->keyFlags & OdIDXMP_CONTAINER, OdIDXMP_CONTAINER);

    OdMetaPersClass* pair = Persistent(151, "Pair");
    Basic(pair, "name", OdT_STRING);
    containerOf(pair);
    OdIndexDesc* index = AddIndex(pair, "byNameAndDate", Compound({Member("name"), Member("dates")}));
    EXPECT_EQ(pair->Prepare(), OdERR_IDX_SPEC_INVALID);
    EXPECT_EQ(pair->GetNumIndexMPs(), 0u);
    EXPECT_EQ(index->state, 0u);
    dates->Forget();
}

}  // namespace
