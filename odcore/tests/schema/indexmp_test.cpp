// Index member paths: defaults of a new path, the kinds members hand out, key lengths, type
// codes, path names, binding to a class, clones, tree names and opening the index tree in the
// owner's bucket.
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmemberpath.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlisttest.h"

namespace {

// Paths own nothing given to them here, so the fixture forgets the paths it made.
class IndexMPTest : public ClassListTest {
protected:
    // A derived destructor runs before the base class's, so the paths are released while the class
    // list made by ClassListTest still exists. A path refers to classes and members of that list.
    ~IndexMPTest() override {
        for (OdIndexMP* p : paths) p->Forget();
    }
    // Registers a path for release and returns it with its own type, so a test can create and keep
    // it in one expression. Use it for top-level paths only: a part given to SetSubPath or
    // AppendComponent is released by the path that holds it, and keeping it as well would release
    // it twice.
    template <typename T>
    T* Keep(T* path) {
        paths.push_back(path);
        return path;
    }
    OdTypeMember* TypeMember(OdMetaClass* cls, const char* name, uint8_t typeId,
                             uint32_t items = 1) {
        auto* m = AddMember<OdTypeMember>(cls, name);
        m->typeId = typeId;
        m->NumArrItems = items;
        return m;
    }
    // A layout entry of member in cls at stored position bufpos.
    void Place(OdMetaClass* cls, OdMember* m, int32_t bufpos) {
        // ASSERT_EQ in a helper returns from the helper alone, so after a failure here the calling
        // test still runs on with a class that lacks the entry.
        auto* param = new OdMemberParam(m);
        param->bufpos = bufpos;
        ASSERT_EQ(cls->AppendMemberParam(param), 0);
        cls->ownsMemberParams = true;
    }

    std::vector<OdIndexMP*> paths;
};

TEST_F(IndexMPTest, NewPathIsUnboundWithDuplicatesAllowed) {
    OdMetaClass* cls = AddClass(150, "Person");
    OdTypeMember* name = TypeMember(cls, "name", OdT_STRING);
    auto* path = Keep(new OdIndexTypeMP(cls, nullptr, 12, name));
    // The cast compares the bit pattern, so the check holds whether the id field is signed or not:
    // a signed 16-bit -1 also becomes 0xFFFF.
    EXPECT_EQ(static_cast<uint16_t>(path->logicalIndexId), 0xFFFF);
    EXPECT_EQ(path->keyFlags, 4);
    EXPECT_EQ(path->keyLength, 0);
    EXPECT_EQ(path->orderFlags, 0);
    EXPECT_EQ(path->partNumber, 12u);
    EXPECT_EQ(path->ownerHandle, nullptr);
    EXPECT_EQ(path->GetClassHandle(), cls->handle);
    EXPECT_EQ(path->fixedLength, 0u);  // strings have no fixed length
    EXPECT_EQ(path->GetMaxKeyLength(), 254);
    EXPECT_TRUE(path->GetIndexName().IsEmpty());
    EXPECT_TRUE(path->GetServiceName().IsEmpty());
    // Explicit indexing belongs to full-text paths; the stream is never read here.
    alignas(16) unsigned char untouched[64] = {};
    // The calls take the stream by reference and so need an object address; aligned storage gives
    // one without constructing a stream. It works only while each of the four calls refuses with
    // -2999 before it touches the data.
    auto& data = *reinterpret_cast<OdIndexDataStream*>(untouched);
    EXPECT_EQ(path->UnindexInBase(nullptr, data), -2999);
    EXPECT_EQ(path->UnindexObject(nullptr, data), -2999);
    EXPECT_EQ(path->IndexObject(nullptr, data, nullptr), -2999);
    EXPECT_EQ(path->IndexBuffer(nullptr, data, nullptr, nullptr), -2999);

    // The second argument is the parent. It is a plain back link and no ownership, which is why
    // both the parent and this compound are given to Keep.
    auto* compound = Keep(new OdIndexCompoundMP(nullptr, path));
    EXPECT_EQ(compound->GetClassHandle(), nullptr);
    EXPECT_EQ(compound->parent, path);
    EXPECT_EQ(static_cast<uint16_t>(compound->logicalIndexId), 0xFFFF);
    EXPECT_EQ(compound->GetClassIdentifier(), OdIndexCompoundMP::ClassIdentifier);
    EXPECT_FALSE(path->GetClassIdentifier() == OdIndexCompoundMP::ClassIdentifier);
}

// For fixed-size types the limit counts array items, capped by the items the member has: ten int64
// with limit 8 give 8 * 8 = 64 bytes, ten int16 with limit 20 give 10 * 2 = 20, and one int32 with
// limit 4 gives 4. Limit 0 means the whole array, 10 * 8 = 80. For strings the limit counts bytes,
// with 254 as both the default and the maximum.
TEST_F(IndexMPTest, KeyLengthCountsItemsOfFixedTypesAndBytesOfOthers) {
    struct Case {
        const char* what;
        uint8_t typeId;
        uint32_t items;
        // An 8-bit limit leaves 255 as the one value above the string maximum of 254, and the
        // table has a row for it.
        uint8_t limit;
        uint8_t expected;
    };
    const Case cases[] = {
        {"string, no limit", OdT_STRING, 1, 0, 254},
        {"string, 16", OdT_STRING, 1, 16, 16},
        {"string above the maximum", OdT_STRING, 1, 255, 254},
        {"int64, 8", OdT_INT64, 1, 8, 8},
        {"ten int64, 8", OdT_INT64, 10, 8, 64},
        {"ten int64, no limit", OdT_INT64, 10, 0, 80},
        {"int32, 4", OdT_LONG, 1, 4, 4},
        {"ten int16, 20", OdT_SHORT, 10, 20, 20},
        {"ten int16, 3", OdT_SHORT, 10, 3, 6},
    };
    OdMetaClass* cls = AddClass(150, "Values");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdTypeMember* m = TypeMember(cls, c.what, c.typeId, c.items);
        auto* path = Keep(new OdIndexTypeMP(cls, nullptr, 0, m));
        path->SetKeyLength(c.limit);
        EXPECT_EQ(path->keyLength, c.expected);
        // For fixed types SetKeyLength also shortens fixedLength, so both fields must agree
        // afterwards. Strings are left out because their fixedLength stays 0 while keyLength is
        // set.
        if (c.typeId != OdT_STRING) {
            EXPECT_EQ(path->fixedLength, c.expected);
        }
    }

    // The same non-zero limit again changes nothing.
    OdTypeMember* wide = TypeMember(cls, "wide", OdT_INT64, 10);
    auto* path = Keep(new OdIndexTypeMP(cls, nullptr, 0, wide));
    EXPECT_EQ(path->fixedLength, 80u);  // the whole array, from the constructor
    // Writing the field directly leaves keyLength 8 beside fixedLength 80, a pair SetKeyLength
    // would not produce. A real calculation with limit 8 would turn both into 64, so the unchanged
    // values prove that the call returned early.
    path->keyLength = 8;
    path->SetKeyLength(8);
    EXPECT_EQ(path->keyLength, 8);
    EXPECT_EQ(path->fixedLength, 80u);

    // A reference path keeps one stored reference per item.
    auto* ref = AddMember<OdOnDemandMember>(cls, "ref", "Values");
    auto* refPath = Keep(new OdIndexRefMP(cls, nullptr, 0, ref));
    // The size of a stored reference is not fixed by this test. It only has to be non-zero, and
    // the key length must then equal it for this single-item member.
    EXPECT_GT(refPath->fixedLength, 0u);
    refPath->SetKeyLength(1);
    EXPECT_EQ(refPath->keyLength, refPath->fixedLength);

    // An explicit full-text path has no valid type: its key length stays 0.
    OdTypeMember* text = TypeMember(cls, "text", OdT_STRING);
    auto* fulltext = Keep(new OdIndexFulltextMP(cls, nullptr, 0, text));
    fulltext->fulltextFlags = OdIDXMP_EXPLICIT;
    fulltext->SetKeyLength(0);
    EXPECT_EQ(fulltext->keyLength, 0);
    // Without the explicit flag the same path follows the string rule, and limit 0 gives 254. The
    // stored length is already 0 here, which is why the shortcut for an unchanged limit must not
    // apply to 0.
    fulltext->fulltextFlags = 0;
    fulltext->SetKeyLength(0);
    EXPECT_EQ(fulltext->keyLength, 254);

    // Compounds take the limit as it is; class paths only with a sub-path.
    auto* compound = Keep(new OdIndexCompoundMP(cls, nullptr));
    compound->SetKeyLength(40);
    EXPECT_EQ(compound->keyLength, 40);
    auto* embedded = AddMember<OdNonPersClassMember>(cls, "embedded", "Values");
    auto* classPath = Keep(new OdIndexClassMP(cls, nullptr, 0, embedded));
    classPath->SetKeyLength(40);
    EXPECT_EQ(classPath->keyLength, 0);
    // The sub-path decides whether a class path takes a limit: the same call with 40 left
    // keyLength at 0 above and sets it to 40 once a sub-path exists. The class path now releases
    // this part, so it is not given to Keep.
    classPath->SetSubPath(new OdIndexTypeMP(cls, classPath, 0, text));
    classPath->SetKeyLength(40);
    EXPECT_EQ(classPath->keyLength, 40);
}

TEST_F(IndexMPTest, ServiceMaximumComesFromTheEntry) {
    OdMetaClass* cls = AddClass(150, "Values");
    OdTypeMember* text = TypeMember(cls, "text", OdT_STRING);
    auto* path = Keep(new OdIndexTypeMP(cls, nullptr, 0, text));
    auto* entry = new OdIdxMemberEntry();
    entry->indexName = "NameIdx";
    entry->serviceName = "ZIV-Index-Service";
    path->SetIdxEntry(entry);
    // An entry of no database asks no service.
    OdSetIdxServiceKeyLimit([](OdBase*, const OdString&, unsigned short& limit) {
        limit = 100;
        return 0;
    });
    // The installed function would lower the maximum to 100, so 254 shows that it was not
    // consulted for an entry without a database.
    EXPECT_EQ(path->GetMaxKeyLength(), 254);
    // The limit function is a global setting. It has to be removed again or later tests in the
    // same process would see a maximum of 100.
    OdSetIdxServiceKeyLimit(nullptr);
    EXPECT_STREQ(path->GetIndexName().StrGet(), "NameIdx");
    EXPECT_STREQ(path->GetServiceName().StrGet(), "ZIV-Index-Service");
    // The fixture forgets the path only after the test body has ended. Detaching the entry first
    // leaves the path with no pointer to it when the entry is released on the next line.
    path->SetIdxEntry(nullptr);
    entry->Forget();
}

// Runs without the fixture because the class itself must do the releasing; a path that was also
// kept by the fixture would be released a second time.
TEST(IndexMPOwnership, ClassReleasesItsPathsAndAPathItsParts) {
    int destroyed = 0;
    // Adds one to the caller's counter when it is destroyed. The counter is held by reference, so
    // it must outlive the objects; here it is a local declared before them.
    struct Counted : OdIndexCompoundMP {
        explicit Counted(int& count) : OdIndexCompoundMP(nullptr, nullptr), count(count) {}
        ~Counted() override { ++count; }
        int& count;
    };
    auto* cls = new OdMetaPersClass();
    auto* compound = new Counted(destroyed);
    ASSERT_EQ(compound->AppendComponent(new Counted(destroyed)), 0);
    auto* classPath = new OdIndexClassMP(nullptr, nullptr, 0, nullptr);
    classPath->SetSubPath(new Counted(destroyed));
    ASSERT_EQ(cls->AppendIndexMP(compound), 0);
    ASSERT_EQ(cls->AppendIndexMP(classPath), 0);
    OdIndexMP* found = nullptr;
    // Positions start at 0, so 1 is the class path that was appended second.
    EXPECT_EQ(cls->GetIndexMP(found, 1), 0);
    EXPECT_EQ(found, classPath);
    cls->Forget();
    // The three are the compound, its component and the sub-path of the class path. The class path
    // is a plain OdIndexClassMP and does not count itself, but its sub-path can only be counted if
    // it was released too.
    EXPECT_EQ(destroyed, 3);
}

TEST_F(IndexMPTest, PathsOfAClassAreFoundByServiceFromTheEnd) {
    OdMetaClass* cls = AddClass(150, "Person");
    OdTypeMember* name = TypeMember(cls, "name", OdT_STRING);
    // The entries are locals declared before the set, so they are destroyed after it. The paths in
    // the set point to them through SetIdxEntry, which makes this order matter.
    OdIdxMemberEntry builtIn;  // no service name: the built-in service
    OdIdxMemberEntry named;
    named.serviceName = "ZIV-Index-Service";
    OdIdxFulltextEntry fulltext;
    fulltext.serviceName = "Fulltext";
    OdIndexMPCSetIndirect set;
    std::vector<OdIndexMP*> made;
    for (OdIdxEntry* entry : std::vector<OdIdxEntry*>{&named, &fulltext, &builtIn}) {
        auto* path = new OdIndexTypeMP(cls, nullptr, 0, name);
        path->SetIdxEntry(entry);
        made.push_back(path);
        ASSERT_EQ(set.Append(path), 0);
    }
    OdIndexMP* found = nullptr;
    OdMetaTypeHandle* handle = cls->handle;
    OdString service;
    // A search without a service name finds the path whose entry names none. That path was
    // appended last, at made[2], behind two paths of the same class that do name a service.
    EXPECT_EQ(set.Find(found, handle, service), 0);
    EXPECT_EQ(found, made[2]);
    OdString fulltextService("Fulltext");
    EXPECT_EQ(set.Find(found, handle, fulltextService), 0);
    EXPECT_EQ(found, made[1]);
    set.Clear();
}

TEST_F(IndexMPTest, TreeNamesPadTheClassNumber) {
    // The class number is padded with zeros to five digits and joined to the index name with an
    // underscore. A number that already has five digits, such as 65300, is left as it is.
    EXPECT_STREQ(OdIndexMP::TreeName(7, OdString("NameIdx")).StrGet(), "00007_NameIdx");
    EXPECT_STREQ(OdIndexMP::TreeName(65300, OdString("NameIdx")).StrGet(), "65300_NameIdx");
}

TEST_F(IndexMPTest, PathNamesAndTypeCodes) {
    OdMetaClass* address = AddClass(150, "Address", false);
    OdTypeMember* city = TypeMember(address, "city", OdT_STRING);
    OdMetaClass* person = AddClass(151, "Person");
    auto* addressMember = AddMember<OdNonPersClassMember>(person, "address", "Address");
    auto* classPath = Keep(new OdIndexClassMP(person, nullptr, 0, addressMember));
    OdString name;
    classPath->GetPathName(name);
    EXPECT_STREQ(name.StrGet(), "address");
    EXPECT_EQ(classPath->GetTypeCode(), 100);
    classPath->SetSubPath(new OdIndexTypeMP(address, classPath, 0, city));
    // The variable still holds "address" from the earlier call. The result is "address.city"
    // because GetPathName replaces the text it is given and does not append to it.
    classPath->GetPathName(name);
    EXPECT_STREQ(name.StrGet(), "address.city");
    // With a sub-path the class path answers with the code of the member at the end of the chain;
    // on its own it answered 100.
    EXPECT_EQ(classPath->GetTypeCode(), OdT_STRING);

    auto* compound = Keep(new OdIndexCompoundMP(person, nullptr));
    // Text is put in first to show that a compound, which has no member to name, clears the output
    // and does not leave it untouched.
    name = "something";
    compound->GetPathName(name);
    EXPECT_STREQ(name.StrGet(), "");
    EXPECT_EQ(compound->GetTypeCode(), 100);
    EXPECT_EQ(compound->GetMember(), nullptr);

    auto* ref = AddMember<OdOnDemandMember>(person, "friend", "Person");
    EXPECT_EQ(Keep(new OdIndexRefMP(person, nullptr, 0, ref))->GetTypeCode(), 17);
    auto* byPointer = AddMember<OdPersClassMember>(person, "boss", "Person");
    // A class member reached by pointer gets the same code as a lazy reference, because in both
    // cases the key is a reference and not the object's content.
    EXPECT_EQ(Keep(new OdIndexRefMP(person, nullptr, 0, byPointer))->GetTypeCode(), 17);

    // A container of basic values keys its element type.
    auto* values = new OdMetaTypeSet();
    values->descid = OdClassId(152, 1);
    values->typeName = OdString("OdDateLSet");
    values->typeId = OdT_DATE;
    values->itemaccmeth = 1;
    values->dictBinding = &dict;
    ASSERT_EQ(list.AddDesc(values), 0);
    values->linkState = 2;
    auto* dates = AddMember<OdContainerMember>(person, "dates", "OdDateLSet");
    // The link from member to container type is set by hand here. The path can only learn OdT_DATE
    // through it, since the member itself knows just the type's name.
    dates->linkedType = values->handle;
    auto* datesPath = Keep(new OdIndexTypeMP(person, nullptr, 0, dates));
    EXPECT_EQ(datesPath->GetTypeCode(), OdT_DATE);
    EXPECT_EQ(datesPath->memberFlags & OdIDXMP_CONTAINER_MEMBER, OdIDXMP_CONTAINER_MEMBER);
    EXPECT_EQ(datesPath->GetNumArrayItems(), 1u);
}

TEST_F(IndexMPTest, MembersHandOutThePathKindOfTheirShape) {
    OdMetaClass* target = AddClass(150, "Target");
    OdMetaClass* value = AddClass(151, "Value", false);
    OdMetaClass* cls = AddClass(152, "Holder");
    // Registers a container type under the given number and name. EXPECT_EQ is used inside because
    // the lambda returns a value, and the ASSERT macros need a function that returns void. Only
    // class sets have an element handle to fill, so element is ignored for the others.
    auto set = [&](OdMetaType* desc, uint16_t number, const char* name, int32_t itemaccmeth,
                   OdMetaClass* element) {
        auto* container = static_cast<OdMetaContainer*>(desc);
        container->descid = OdClassId(number, 1);
        container->typeName = OdString(name);
        container->itemaccmeth = itemaccmeth;
        container->dictBinding = &dict;
        EXPECT_EQ(list.AddDesc(container), 0);
        container->linkState = 2;
        if (auto* classSet = container->AsMetaClassSet())
            classSet->elementHandle = element ? element->handle : nullptr;
        return container;
    };
    OdMetaContainer* intSet = set(new OdMetaTypeSet(), 160, "IntSet", 1, nullptr);
    OdMetaContainer* byValue = set(new OdMetaPersClassSet(), 161, "ByValue", 1, target);
    OdMetaContainer* byPointer = set(new OdMetaPersClassSet(), 162, "ByPointer", 2, target);
    OdMetaContainer* values = set(new OdMetaNonPersClassSet(), 163, "Values", 1, value);
    OdMetaContainer* refs = set(new OdMetaOnDemandSet(), 164, "Refs", 1, nullptr);
    OdMetaContainer* valuesByPointer = set(new OdMetaNonPersClassSet(), 165, "VP", 2, value);

    auto containerOf = [&](OdMetaContainer* desc) {
        auto* m = AddMember<OdContainerMember>(nullptr, desc->typeName.StrGet());
        m->linkedType = desc->handle;
        return static_cast<OdMember*>(m);
    };
    // In this table 1 stands for a member embedded in its object and 2 for one reached by pointer.
    // The same member type can therefore lead to different path kinds.
    auto withAccess = [&](OdMember* m, int32_t accmeth) {
        m->accmeth = accmeth;
        return m;
    };
    enum Kind { None, Type, Ref, Class, Fulltext };
    struct Case {
        const char* what;
        OdMember* member;
        Kind ordinary;
        Kind fulltext;
    };
    // Basic values give a type path, persistent objects reached by pointer or lazy reference a
    // reference path, and embedded classes a class path. Value classes by pointer give no path in
    // either mode. A single embedded value has no full-text path, while a container of such values
    // does have one.
    const Case cases[] = {
        {"basic", AddMember<OdTypeMember>(nullptr, "basic"), Type, Fulltext},
        {"lazy reference", AddMember<OdOnDemandMember>(nullptr, "ref"), Ref, Fulltext},
        {"persistent embedded", withAccess(AddMember<OdPersClassMember>(nullptr, "p1"), 1), Class,
         Fulltext},
        {"persistent by pointer", withAccess(AddMember<OdPersClassMember>(nullptr, "p2"), 2), Ref,
         Fulltext},
        {"value embedded", withAccess(AddMember<OdNonPersClassMember>(nullptr, "v1"), 1), Class,
         None},
        {"value by pointer", withAccess(AddMember<OdNonPersClassMember>(nullptr, "v2"), 2), None,
         None},
        {"set of basic values", containerOf(intSet), Type, Fulltext},
        {"persistent classes by value", containerOf(byValue), Class, Fulltext},
        {"value classes by value", containerOf(values), Class, Fulltext},
        {"persistent classes by pointer", containerOf(byPointer), Ref, Fulltext},
        {"lazy references", containerOf(refs), Ref, Fulltext},
        {"value classes by pointer", containerOf(valuesByPointer), None, None},
    };
    // Returns None both for a null pointer and for a path of some other kind. The loop below
    // therefore still checks each non-null path, including that it is no compound.
    auto kindOf = [](OdIndexMP* p) {
        if (!p) return None;
        if (p->AsTypeMP()) return Type;
        if (p->AsRefMP()) return Ref;
        if (p->AsClassMP()) return Class;
        if (p->AsFulltextMP()) return Fulltext;
        return None;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument selects the mode: 0 asks for an ordinary path and 1 for a full-text
        // one. The 8 is the part number, which each created path must carry unchanged.
        OdIndexMP* ordinary = c.member->CreateIndexMP(cls, nullptr, 8, 0);
        OdIndexMP* fulltext = c.member->CreateIndexMP(cls, nullptr, 8, 1);
        EXPECT_EQ(kindOf(ordinary), c.ordinary);
        EXPECT_EQ(kindOf(fulltext), c.fulltext);
        for (OdIndexMP* p : {ordinary, fulltext}) {
            if (!p) continue;
            EXPECT_EQ(p->AsMemberMP()->member, c.member);
            EXPECT_EQ(p->partNumber, 8u);
            EXPECT_EQ(p->AsCompoundMP(), nullptr);
            Keep(p);
        }
    }
}

TEST_F(IndexMPTest, BindingFindsTheMembersPartInTheClass) {
    OdMetaClass* base = AddClass(150, "Base");
    OdTypeMember* name = TypeMember(base, "name", OdT_STRING);
    OdMetaClass* derived = AddClass(151, "Derived");
    // Another member is placed first, at 4, so the expected 12 can only come from looking up the
    // member itself and not from taking the first entry.
    Place(derived, AddMember<OdTypeMember>(nullptr, "other"), 4);
    Place(derived, name, 12);

    auto* path = Keep(new OdIndexTypeMP(base, nullptr, 0, name));
    auto* compound = Keep(new OdIndexCompoundMP(base, nullptr));
    // Binding changes three things at once: the part number goes from 0 to the stored position 12,
    // the class from Base to Derived, and the parent from null to the compound.
    EXPECT_EQ(path->BindToClass(derived, compound), 0);
    EXPECT_EQ(path->partNumber, 12u);
    EXPECT_EQ(path->GetClassHandle(), derived->handle);
    EXPECT_EQ(path->parent, compound);

    // A member the class does not hold: the look-up's error, unless missing from the stored
    // version, which keeps the part it had.
    OdTypeMember* stray = TypeMember(base, "stray", OdT_LONG);
    auto* strayPath = Keep(new OdIndexTypeMP(base, nullptr, 3, stray));
    EXPECT_EQ(strayPath->BindToClass(derived, nullptr), -2005);
    // The flag turns the same failed look-up into success. The part number stays at the 3 given to
    // the constructor because there is no stored position to replace it.
    strayPath->memberFlags |= OdIDXMP_MEMBER_MISSING;
    EXPECT_EQ(strayPath->BindToClass(derived, nullptr), 0);
    EXPECT_EQ(strayPath->partNumber, 3u);

    // A compound binds each component with itself as parent; the first failure ends it.
    auto* component = new OdIndexTypeMP(base, nullptr, 0, name);
    ASSERT_EQ(compound->AppendComponent(component), 0);
    EXPECT_EQ(compound->AppendComponent(nullptr), -2002);
    EXPECT_EQ(compound->BindToClass(derived, nullptr), 0);
    // The component was made without a parent, so the link checked here comes from the compound's
    // BindToClass and not from AppendComponent's caller.
    EXPECT_EQ(component->parent, compound);
    EXPECT_EQ(component->partNumber, 12u);
    ASSERT_EQ(compound->AppendComponent(new OdIndexTypeMP(base, nullptr, 0, stray)), 0);
    EXPECT_EQ(compound->BindToClass(derived, nullptr), -2005);
    OdIndexMP* got = nullptr;
    EXPECT_EQ(compound->GetComponent(got, 1), 0);
    EXPECT_EQ(compound->GetComponent(got, 2), -2005);
    // Valid positions are 0 and 1. The count of 2 also shows that the null component refused with
    // -2002 was not stored.
    EXPECT_EQ(compound->GetNumComponents(), 2);
}

TEST_F(IndexMPTest, ClassPathBindsItsSubPathInTheEmbeddedClass) {
    OdMetaClass* address = AddClass(150, "Address", false);
    OdTypeMember* city = TypeMember(address, "city", OdT_STRING);
    Place(address, city, 8);
    OdMetaClass* person = AddClass(151, "Person");
    auto* addressMember = AddMember<OdNonPersClassMember>(person, "address", "Address");
    addressMember->accmeth = 1;
    addressMember->linkedType = address->handle;
    Place(person, addressMember, 16);

    // Each path is bound within its own class: the class path gets 16, the position in Person, and
    // the sub-path gets 8, the position in Address. The two are not added up.
    auto* classPath = Keep(new OdIndexClassMP(person, nullptr, 0, addressMember));
    auto* cityPath = new OdIndexTypeMP(address, nullptr, 0, city);
    classPath->SetSubPath(cityPath);
    EXPECT_EQ(classPath->BindToClass(person, nullptr), 0);
    EXPECT_EQ(classPath->partNumber, 16u);
    EXPECT_EQ(cityPath->parent, classPath);
    EXPECT_EQ(cityPath->partNumber, 8u);
    EXPECT_EQ(cityPath->GetClassHandle(), address->handle);

    // A member that holds no class has nothing to bind the sub-path to.
    OdTypeMember* plain = TypeMember(person, "plain", OdT_STRING);
    Place(person, plain, 20);
    // The plain member is placed at 20, so looking it up in Person succeeds. The -2998 therefore
    // comes from the next step, finding the class in which to bind the sub-path.
    auto* wrong = Keep(new OdIndexClassMP(person, nullptr, 0, plain));
    wrong->SetSubPath(new OdIndexTypeMP(address, nullptr, 0, city));
    EXPECT_EQ(wrong->BindToClass(person, nullptr), -2998);

    // Missing from the stored version is no excuse for a class path.
    auto* missing = Keep(new OdIndexClassMP(person, nullptr, 0, city));
    missing->memberFlags |= OdIDXMP_MEMBER_MISSING;
    EXPECT_EQ(missing->BindToClass(person, nullptr), -2005);
}

TEST_F(IndexMPTest, ClonesCopyTheDefinitionAndNeedTheClass) {
    OdMetaClass* address = AddClass(150, "Address", false);
    OdTypeMember* city = TypeMember(address, "city", OdT_STRING);
    OdMetaClass* person = AddClass(151, "Person");
    auto* addressMember = AddMember<OdNonPersClassMember>(person, "address", "Address");
    auto* classPath = Keep(new OdIndexClassMP(person, nullptr, 24, addressMember));
    classPath->SetSubPath(new OdIndexTypeMP(address, classPath, 4, city));
    classPath->ownerHandle = person->handle;
    // The id, key length and part number set for the original differ from what a new path starts
    // with, so a clone that merely kept the constructor's defaults would be noticed. For example,
    // the id would be 0xFFFF and not 3.
    classPath->logicalIndexId = 3;
    classPath->keyFlags = OdIDXMP_CONTAINER;
    classPath->orderFlags = OdIDXMP_DESCENDING;
    classPath->keyLength = 30;
    classPath->memberFlags = OdIDXMP_MEMBER_MISSING;

    auto* copy = Keep(static_cast<OdIndexClassMP*>(classPath->Clone(nullptr)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ownerHandle, person->handle);
    EXPECT_EQ(copy->logicalIndexId, 3);
    EXPECT_EQ(copy->keyFlags, OdIDXMP_CONTAINER);
    EXPECT_EQ(copy->orderFlags, OdIDXMP_DESCENDING);
    EXPECT_EQ(copy->keyLength, 30);
    EXPECT_EQ(copy->memberFlags, OdIDXMP_MEMBER_MISSING);
    EXPECT_EQ(copy->partNumber, 24u);
    ASSERT_NE(copy->subPath, nullptr);
    // The sub-path must be a separate object whose parent is the copy. Original and copy are
    // released independently, and a shared part would be released by both.
    EXPECT_NE(copy->subPath, classPath->subPath);
    EXPECT_EQ(copy->subPath->parent, copy);
    OdString name;
    copy->GetPathName(name);
    EXPECT_STREQ(name.StrGet(), "address.city");

    // A compound clones its components under the copy.
    auto* compound = Keep(new OdIndexCompoundMP(person, nullptr));
    ASSERT_EQ(compound->AppendComponent(new OdIndexTypeMP(person, compound, 0, city)), 0);
    auto* compoundCopy = Keep(static_cast<OdIndexCompoundMP*>(compound->Clone(nullptr)));
    ASSERT_NE(compoundCopy, nullptr);
    ASSERT_EQ(compoundCopy->GetNumComponents(), 1);
    OdIndexMP* component = nullptr;
    ASSERT_EQ(compoundCopy->GetComponent(component, 0), 0);
    EXPECT_EQ(component->parent, compoundCopy);

    // A full-text clone has its own member-name chain.
    auto* fulltext = Keep(new OdIndexFulltextMP(address, nullptr, 0, city));
    fulltext->fulltextFlags = OdIDXMP_EXPLICIT | OdIDXMP_HAS_TRANSACTIONS;
    fulltext->memberPath = new OdMemberPath();
    fulltext->memberPath->Append(city);
    auto* fulltextCopy = Keep(static_cast<OdIndexFulltextMP*>(fulltext->Clone(nullptr)));
    ASSERT_NE(fulltextCopy, nullptr);
    EXPECT_EQ(fulltextCopy->fulltextFlags, fulltext->fulltextFlags);
    ASSERT_NE(fulltextCopy->memberPath, nullptr);
    // The two chains are different objects with equal content, so one can change without affecting
    // the other.
    EXPECT_NE(fulltextCopy->memberPath, fulltext->memberPath);
    EXPECT_EQ(*fulltextCopy->memberPath == *fulltext->memberPath, 1);

    // The class description is gone: no clone.
    OdMetaTypeHandle gone(OdClassId(170, 1), nullptr);
    auto* orphan = Keep(new OdIndexClassMP(nullptr, nullptr, 0, addressMember));
    orphan->classHandle = &gone;
    EXPECT_EQ(orphan->Clone(nullptr), nullptr);
    auto* orphanCompound = Keep(new OdIndexCompoundMP(nullptr, nullptr));
    EXPECT_EQ(orphanCompound->Clone(nullptr), nullptr);
}

// ---- opening the index tree --------------------------------------------------------------------

struct FakeBuckets {
    struct Call {
        std::string tree;
        std::string service;
        int16_t id;
        int create;
    };
    std::vector<Call> calls;
    std::vector<std::string> existing;
    int bucketError = 0;
    bool opened = false;
};
// The access table holds plain function pointers, and lambdas can only convert to those if they
// capture nothing. They reach the current test's state through this global, which must be set
// before any path uses the table.
FakeBuckets* fake = nullptr;
// An address used for comparison only. The functions below ignore the bucket they receive, and it
// must not be dereferenced as an OdBucket.
OdBucket* const kBucket = reinterpret_cast<OdBucket*>(&fake);

// The entries are matched by position: find the bucket of a class, tell whether an index is open,
// open or create a tree. The last two have no function, so these tests must stay within what the
// first three serve.
const OdIndexBucketAccess kFakeAccess = {
    [](OdBase*, const OdClassId& id, int& rc) -> OdBucket* {
        rc = id == OdNoClassId ? -2003 : fake->bucketError;
        return rc < 0 ? nullptr : kBucket;
    },
    [](OdBucket*, int16_t) -> int { return fake->opened ? 1 : 0; },
    [](OdBucket*, const OdString& tree, const OdString& service, OdIndexMP*, int16_t id,
       int create) -> int {
        const std::string name = tree.StrGet();
        // The call is recorded before its outcome is known, so a failed open counts as well. A
        // service string without text is stored as "", since std::string cannot be built from a
        // null pointer.
        fake->calls.push_back({name, service.StrGet() ? service.StrGet() : "", id, create});
        for (const std::string& known : fake->existing)
            if (known == name) return 0;
        // An unknown tree gives -2020 when only opening is asked for. With create set, its name is
        // added to the known trees and the call succeeds.
        if (!create) return -2020;
        fake->existing.push_back(name);
        return 0;
    },
    nullptr,
    nullptr,
};

class IndexTreeTest : public IndexMPTest {
protected:
    void SetUp() override {
        IndexMPTest::SetUp();
        fake = &buckets;
        // The installed table has to be read before it is replaced, or TearDown would have nothing
        // to put back.
        installed = OdGetIndexBucketAccess();
        OdSetIndexBucketAccess(&kFakeAccess);
        owner = AddClass(7, "Person");
        name = TypeMember(owner, "name", OdT_STRING);
        entry = new OdIdxMemberEntry();
        entry->indexName = "NameIdx";
    }
    void TearDown() override {
        // The storage manager's access goes back for the tests that store objects.
        OdSetIndexBucketAccess(installed);
        // Cleared only after the original table is back, because the functions of kFakeAccess
        // dereference this pointer. TearDown runs before the fixture's destructor, so the kept
        // paths are still alive at this point.
        fake = nullptr;
        entry->Forget();
    }
    // Fills in what a constructor leaves open and OpenIndex relies on: the owner whose bucket
    // holds the tree, the index id, and the entry with the index name. Class number 7 and
    // "NameIdx" make the tree name 00007_NameIdx.
    OdIndexTypeMP* TopPath() {
        auto* path = Keep(new OdIndexTypeMP(owner, nullptr, 0, name));
        path->ownerHandle = owner->handle;
        path->logicalIndexId = 1;
        path->SetIdxEntry(entry);
        return path;
    }

    FakeBuckets buckets;
    OdMetaClass* owner = nullptr;
    OdTypeMember* name = nullptr;
    OdIdxMemberEntry* entry = nullptr;
    const OdIndexBucketAccess* installed = nullptr;
};

// The first OpenIndex tries to open and gets -2020, then calls again with create set, which makes
// two recorded calls. The second OpenIndex finds the tree at once and adds just one, for a total
// of three.
TEST_F(IndexTreeTest, FirstOpenCreatesTheTreeTheSecondFindsIt) {
    OdIndexTypeMP* path = TopPath();
    EXPECT_EQ(path->OpenIndex(nullptr), 0);
    ASSERT_EQ(buckets.calls.size(), 2u);
    EXPECT_EQ(buckets.calls[0].tree, "00007_NameIdx");
    EXPECT_EQ(buckets.calls[0].create, 0);
    EXPECT_EQ(buckets.calls[1].create, 1);
    EXPECT_EQ(buckets.calls[1].id, 1);

    EXPECT_EQ(path->OpenIndex(nullptr), 0);
    ASSERT_EQ(buckets.calls.size(), 3u);
    EXPECT_EQ(buckets.calls[2].create, 0);
}

TEST_F(IndexTreeTest, PartsTakeTheIdOfTheirParentAndOpenNoTreeOfTheirOwn) {
    auto* compound = Keep(new OdIndexCompoundMP(owner, nullptr));
    compound->ownerHandle = owner->handle;
    compound->logicalIndexId = 2;
    compound->SetIdxEntry(entry);
    auto* component = new OdIndexTypeMP(owner, compound, 0, name);
    ASSERT_EQ(compound->AppendComponent(component), 0);
    EXPECT_EQ(compound->OpenIndex(nullptr), 0);
    // The component was made with the default id and takes 2 from the compound during OpenIndex.
    // Opening only the compound is enough to number its parts.
    EXPECT_EQ(component->logicalIndexId, 2);
    EXPECT_EQ(buckets.calls.size(), 2u);  // the compound's open and create only

    auto* address = AddMember<OdNonPersClassMember>(owner, "address", "Address");
    auto* classPath = Keep(new OdIndexClassMP(owner, nullptr, 0, address));
    classPath->ownerHandle = owner->handle;
    classPath->logicalIndexId = 3;
    auto* sub = new OdIndexTypeMP(owner, classPath, 0, name);
    classPath->SetSubPath(sub);
    EXPECT_EQ(classPath->OpenIndex(nullptr), 0);
    EXPECT_EQ(sub->logicalIndexId, 3);
    // The last call recorded is the class path's own create. With no entry set, only the class
    // number and the underscore are left of the tree name.
    EXPECT_EQ(buckets.calls.back().tree, "00007_");  // no entry: no index name
}

TEST_F(IndexTreeTest, FailuresOfTheOwnerAndTheBucket) {
    OdIndexTypeMP* path = TopPath();
    path->ownerHandle = nullptr;
    EXPECT_EQ(path->OpenIndexTree(nullptr), -2003);

    path->ownerHandle = owner->handle;
    // The bucket's error must come back unchanged, and no tree may be asked for once the bucket
    // could not be had.
    buckets.bucketError = -2090;
    EXPECT_EQ(path->OpenIndexTree(nullptr), -2090);
    EXPECT_TRUE(buckets.calls.empty());

    // GetBucket opens the index only when asked and the bucket does not have it open.
    buckets.bucketError = 0;
    // Starting from 1 makes the later 0 meaningful: GetBucket must write the result code itself.
    int rc = 1;
    EXPECT_EQ(path->GetBucket(nullptr, rc, 0), kBucket);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(buckets.calls.empty());
    buckets.opened = true;
    EXPECT_EQ(path->GetBucket(nullptr, rc, 1), kBucket);
    EXPECT_TRUE(buckets.calls.empty());
    buckets.opened = false;
    EXPECT_EQ(path->GetBucket(nullptr, rc, 1), kBucket);
    EXPECT_EQ(rc, 0);
    // Not open and asked to open: GetBucket goes through the same open and create steps as
    // OpenIndex, which gives two calls. The earlier GetBucket calls added none.
    EXPECT_EQ(buckets.calls.size(), 2u);

    // Without the storage manager's buckets nothing can be opened.
    OdSetIndexBucketAccess(nullptr);
    EXPECT_EQ(path->OpenIndexTree(nullptr), -2999);
}

}  // namespace
