// Comparison of a stored description with a new one of the same type: the result (other type,
// changed, same), the change flags of every kind, member walks that survive inserted, moved and
// removed members, base classes and their change byte, and the update-log entries for the
// indexes and extents a change touches.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>
#include <odcore/odrevlog.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// These are constexpr so that a combination such as kLayout | kIndexes, which is an int, can stand
// in the braces of an unsigned short table field without being a narrowing error.
constexpr unsigned short kAccess = OdCHANGE_ACCESS;
constexpr unsigned short kLayout = OdCHANGE_LAYOUT;
constexpr unsigned short kIndexes = OdCHANGE_INDEXES;
constexpr unsigned short kBases = OdCHANGE_BASES;

// A string without a buffer reads as "", so an unset name and an empty one compare equal in the
// expected log lines.
std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// One expected or recorded update-log entry. The class id is 0 on both sides of a comparison,
// because Log checks the real id itself and then writes 0.
struct LogLine {
    uint16_t action;
    uint16_t classId;
    std::string service;
    std::string index;
    bool operator==(const LogLine& o) const {
        return action == o.action && classId == o.classId && service == o.service && index == o.index;
    }
};

// GoogleTest finds this function by argument-dependent lookup and uses it when two logs differ.
// The action is printed in hexadecimal to match the way the tables write it.
void PrintTo(const LogLine& l, std::ostream* os) {
    *os << std::hex << "{0x" << l.action << std::dec << ", " << l.classId << ", \"" << l.service
        << "\", \"" << l.index << "\"}";
}

// A dictionary whose application list holds the stored descriptions; the new ones are made
// loose and compared against them.
class SameDescTest : public ::testing::Test {
protected:
    // The body runs before the fields are destroyed, so the dictionary still exists while the
    // loose descriptions are released.
    ~SameDescTest() override {
        for (OdMetaType* d : loose) {
            // Members made by the helper are also listed in `members`. They are taken out of a
            // loose class first, which leaves their release to the loop below.
            if (OdMetaClass* cls = d->AsMetaClass()) cls->member.RemoveAll();
            d->Forget();
        }
        for (OdMember* m : members) m->Forget();
    }

    // A persistent class stored in the dictionary (prepared, so its handle hands it out).
    OdMetaPersClass* Stored(uint16_t number, const std::string& name) {
        // The class is not put in `loose`: once AddDesc has taken it, it is left to the
        // dictionary. Its name, id and dictionary are set before the call, because the list files
        // it by them.
        auto* cls = new OdMetaPersClass();
        cls->descid = OdClassId(number, 1);
        cls->typeName = OdString(name.c_str());
        cls->dictBinding = &dict;
        // The helper returns a value, so it can't use ASSERT_EQ; a failed add is reported and the
        // test goes on.
        EXPECT_EQ(list.AddDesc(cls), 0);
        return cls;
    }
    // A new description, not in the dictionary.
    template <typename T>
    T* Fresh(const std::string& name, uint16_t number = 150) {
        // The id takes version 2 and, by default, number 150, while stored classes use version 1
        // and numbers of their own. Comparisons of otherwise equal classes still give "same", so a
        // description's own id is not part of the result. No dictionary is set here.
        auto* desc = new T();
        desc->descid = OdClassId(number, 2);
        desc->typeName = OdString(name.c_str());
        // Listing the description here makes the fixture responsible for it; a test must not
        // forget it as well.
        loose.push_back(desc);
        return desc;
    }
    // The number stays 150 however many classes a test makes, which is possible because they never
    // enter the class list.
    OdMetaPersClass* FreshClass(const std::string& name) { return Fresh<OdMetaPersClass>(name); }
    // A class name of its own for each case (the list keeps one class per name).
    std::string Named(const char* base) { return base + std::to_string(++names); }

    template <typename T = OdTypeMember>
    T* Member(OdMetaClass* cls, const char* name, uint8_t typeId = 5) {
        // T selects the member kind. Only OdTypeMember gets the type id; for other kinds the `if
        // constexpr` branch is dropped at compile time and the argument has no effect.
        auto* m = new T();
        m->membername = OdString(name);
        if constexpr (std::is_same_v<T, OdTypeMember>) m->typeId = typeId;
        // Access 1 is the starting value on both sides, so a test that sets 2 on one of them makes
        // a difference.
        m->accmeth = 1;
        members.push_back(m);
        // Passing a null class gives a free-standing member, for tests that compare two members
        // directly.
        if (cls) {
            EXPECT_EQ(cls->AppendMember(m), 0);
        }
        return m;
    }
    // A member index (name over one member) in a service.
    static void Index(OdMetaPersClass* cls, const char* name, const char* member,
                      const char* service = "ZIV-Index-Service", uint16_t flags = 0) {
        // Builds the chain from the inside out: the entry names the member, the definition holds
        // the entry, and the index description on the class refers to the definition.
        auto* entry = new OdIdxMemberEntry();
        entry->membername = OdString(member);
        entry->significance = flags;
        auto* definition = new OdIdxDesc();
        definition->indexname = OdString(name);
        // The definition is linked by the class's current type name, so the class must be named
        // before an index is added.
        definition->linkname = cls->typeName;
        definition->serviceName = OdString(service);
        definition->AppendIdxEntry(entry);
        auto* index = new OdIndexDesc();
        index->indexname = OdString(name);
        index->SetDesc(definition);
        // The index description keeps the definition after SetDesc, so the hold from `new` is
        // given up here.
        definition->Forget();
        ASSERT_EQ(cls->AppendIdxDesc(index), 0);
    }
    static void Derive(OdMetaClass* cls, const char* base, uint32_t attr = 0) {
        auto* rel = new OdInherit();
        rel->classname = OdString(base);
        rel->attr = attr;
        // The relation takes over whatever dictionary the class has at this moment. For a stored
        // class that is the fixture's; a loose one passes on its unset value.
        rel->dictBinding = cls->dictBinding;
        ASSERT_EQ(cls->AppendInherit(rel), 0);
    }

    // The update log, each line's class id checked against the stored class's.
    std::vector<LogLine> Log(uint16_t classId = 0) {
        std::vector<LogLine> lines;
        OdUpdateLogs* logs = list.GetUpdateLogs();
        // The pointer is tested in the loop condition, so a list that has no update log gives an
        // empty vector, just like a log without entries.
        for (uint32_t k = 0; logs && k < logs->GetNum(); ++k) {
            const OdUpdateLogEntry* e = logs->Element(k);
            EXPECT_EQ(e->revision, 0xFFFF);
            // Class id 0 means that the caller doesn't care which class the entries belong to.
            if (classId) {
                EXPECT_EQ(e->classId, classId);
            }
            // Writing 0 for the class id lets the tables be written without knowing the number a
            // row will get: {0x4004, 0, "", "byKey"} fits class 132 as well as 133.
            lines.push_back({e->actionFlags, 0, Text(e->serviceName), Text(e->indexName)});
        }
        return lines;
    }

    // `list` is a reference into `dict`, so the dictionary has to be declared first; fields are
    // initialised in declaration order.
    OdClassDict dict;
    OdMetaClasses& list = dict.GetAppClasses();
    std::vector<OdMember*> members;
    // Descriptions outside the dictionary that the destructor releases. Stored classes must not be
    // added.
    std::vector<OdMetaType*> loose;
    // Feeds Named. GoogleTest builds a new fixture for each test, so the count starts again and
    // the first name in a test ends in 1.
    int names = 0;
};

// ---- meta kinds ----------------------------------------------------------------------------------

TEST_F(SameDescTest, EveryKindOfDescriptionComparesItsOwnFields) {
    // `make` runs twice per row, giving two equal but separate descriptions; `change` then touches
    // the new one only, so one field accounts for the flags.
    struct Case {
        const char* what;
        std::function<OdMetaType*()> make;
        std::function<void(OdMetaType*)> change;  // null: unchanged
        unsigned short flags;
    };
    auto ref = [] {
        auto* d = new OdMetaOnDemand();
        d->linkname = OdString("Node");
        return d;
    };
    // Returns a factory rather than a description, so that rows can choose the access: 2 for a set
    // of pointers, 1 for objects held in place.
    auto classSet = [](int32_t access) {
        return [access] {
            auto* d = new OdMetaPersClassSet();
            d->linkname = OdString("__OdNoLink");
            // The access decides how a renamed element counts: kAccess with 2, kLayout with 1.
            d->itemaccmeth = access;
            d->settype = 1;
            return static_cast<OdMetaType*>(d);
        };
    };
    auto typeSet = [] {
        auto* d = new OdMetaTypeSet();
        d->typeId = 5;
        d->settype = 1;
        return d;
    };
    auto refSet = [] {
        auto* d = new OdMetaOnDemandSet();
        d->linkname = OdString("NodeOnDemand");
        return d;
    };
    auto boxSet = [] {
        auto* d = new OdMetaContainerSet();
        d->linkname = OdString("Box");
        return d;
    };
    auto basic = [] {
        auto* d = new OdMetaBasicType();
        d->typeId = 5;
        return d;
    };
    // The same edit can carry different flags by kind. Renaming the target of a single lazy
    // reference is a layout change, but renaming it for a set of lazy references is an access
    // change; a set of containers counts as layout again.
    const Case cases[] = {
        {"lazy reference unchanged", ref, nullptr, 0},
        {"lazy reference to another class", ref,
         [](OdMetaType* d) { d->AsMetaOnDemand()->linkname = OdString("Leaf"); }, kLayout},
        {"set of pointers, element renamed", classSet(2),
         [](OdMetaType* d) { d->AsMetaClassSet()->linkname = OdString("Other"); }, kAccess},
        {"set of objects held in place, element renamed", classSet(1),
         [](OdMetaType* d) { d->AsMetaClassSet()->linkname = OdString("Other"); }, kLayout},
        {"set kind", classSet(2), [](OdMetaType* d) { d->AsMetaSet()->settype = 2; }, kAccess},
        {"item access", classSet(2), [](OdMetaType* d) { d->AsMetaSet()->itemaccmeth = 1; }, kAccess},
        {"value set unchanged", typeSet, nullptr, 0},
        {"value set of another type", typeSet, [](OdMetaType* d) { d->AsMetaTypeSet()->typeId = 6; }, kLayout},
        {"set of lazy references renamed", refSet,
         [](OdMetaType* d) { d->AsMetaOnDemandSet()->linkname = OdString("LeafOnDemand"); }, kAccess},
        {"set of containers renamed", boxSet,
         [](OdMetaType* d) { d->AsMetaContainerSet()->linkname = OdString("Crate"); }, kLayout},
        {"basic type unchanged", basic, nullptr, 0},
        {"basic type of another type id", basic, [](OdMetaType* d) { d->AsMetaBasicType()->typeId = 7; }, kLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdMetaType* stored = c.make();
        OdMetaType* fresh = c.make();
        // Equal type names are a precondition for the rest: a different name would end the
        // comparison with 2019 before any field counted.
        stored->typeName = fresh->typeName = OdString("T");
        stored->dictBinding = fresh->dictBinding = &dict;
        if (c.change) c.change(fresh);
        unsigned short flags = 0;
        // The expected result follows from the flags: any flag means 2020 (changed), none means
        // 2021 (same).
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.flags ? 2020 : 2021);
        EXPECT_EQ(flags, c.flags);
        // Bits already in the word stay, and do not count as a change of this pair.
        unsigned short carried = 0x100;
        // The flags word is added to, not overwritten. An unchanged pair that starts with 0x100
        // must still return 2021 and leave 0x100, so the result can't be taken from the word being
        // nonzero.
        EXPECT_EQ(stored->SameDescription(fresh, carried), c.flags ? 2020 : 2021);
        EXPECT_EQ(carried, 0x100 | c.flags);
        // These descriptions come straight from `new` and are not in `loose`, so each row releases
        // its own pair.
        stored->Forget();
        fresh->Forget();
    }
}

TEST_F(SameDescTest, AnotherKindOrNameIsAnotherType) {
    OdMetaOnDemand ref;
    ref.typeName = OdString("Node");
    OdMetaPersClass cls;
    cls.typeName = OdString("Node");
    unsigned short flags = 0;
    // Both names are "Node", so the kind alone makes these two different types, whichever side is
    // asked.
    EXPECT_EQ(ref.SameDescription(&cls, flags), 2019);
    EXPECT_EQ(cls.SameDescription(&ref, flags), 2019);
    OdMetaOnDemand renamed;
    renamed.typeName = OdString("Leaf");
    EXPECT_EQ(ref.SameDescription(&renamed, flags), 2019);
    // A null description is answered with 2019, not with an error code.
    EXPECT_EQ(ref.SameDescription(nullptr, flags), 2019);
    // One flags word went through the four calls: a result of 2019 leaves it untouched.
    EXPECT_EQ(flags, 0);
}

// ---- members -------------------------------------------------------------------------------------

TEST_F(SameDescTest, EveryMemberFieldSetsItsFlag) {
    // The result is a column of its own because it can't be derived from the flags here: a renamed
    // member (2019) and an ignored modifier bit (2021) both leave 0.
    struct Case {
        const char* what;
        std::function<void(OdMember*)> change;
        int result;
        unsigned short flags;
    };
    // Some differences are ignored on purpose: modifier bit 2, and a storage class that goes to 3
    // rather than to 2. Of the other modifier bits, 0x100 and 4 count as layout, while 8 and 32
    // count as access.
    const Case cases[] = {
        {"unchanged", nullptr, 2021, 0},
        {"access method", [](OdMember* m) { m->accmeth = 2; }, 2020, kAccess},
        {"storage class to no room", [](OdMember* m) { m->storageclass = 2; }, 2020, kLayout},
        {"storage class, neither no room", [](OdMember* m) { m->storageclass = 3; }, 2021, 0},
        {"array modifier", [](OdMember* m) { m->modifier |= 0x100; }, 2020, kLayout},
        {"transient modifier", [](OdMember* m) { m->modifier |= 4; }, 2020, kLayout},
        {"stored with the owner", [](OdMember* m) { m->modifier |= 8; }, 2020, kAccess},
        {"modifier bit 32", [](OdMember* m) { m->modifier |= 32; }, 2020, kAccess},
        {"modifier bit 2", [](OdMember* m) { m->modifier |= 2; }, 2021, 0},
        {"array size", [](OdMember* m) { m->NumArrItems = 3; }, 2020, kLayout},
        {"type id", [](OdMember* m) { m->AsTypeMember()->typeId = 6; }, 2020, kLayout},
        {"name", [](OdMember* m) { m->membername = OdString("other"); }, 2019, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both members are made anew for each row, so an edit in one row can't reach the next.
        // They stay in `members` until the fixture is destroyed.
        OdTypeMember* stored = Member(nullptr, "size");
        OdTypeMember* fresh = Member(nullptr, "size");
        if (c.change) c.change(fresh);
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.result);
        EXPECT_EQ(flags, c.flags);
    }
    // Members of two kinds are two types, whatever their names.
    OdTypeMember* value = Member(nullptr, "next");
    // The names are equal here, so the 2019 comes from the member kind alone, as it does for
    // descriptions.
    auto* pointer = Member<OdOnDemandMember>(nullptr, "next");
    unsigned short flags = 0;
    EXPECT_EQ(value->SameDescription(pointer, flags), 2019);
}

TEST_F(SameDescTest, ClassMembersCompareLinkNameByAccessAndTheLinkedClass) {
    // Both possible targets are put in the dictionary, so a comparison that has to look up the
    // linked class can find it.
    OdMetaPersClass* part = Stored(120, "Part");
    Stored(121, "Piece");
    struct Case {
        const char* what;
        int32_t access;
        const char* freshLink;
        unsigned short flags;
    };
    // The link name matters in both access modes, but with a different weight: "Part" against
    // "Piece" is an access change for a pointer and a layout change for a part held in place.
    const Case cases[] = {
        {"pointer, same class", 2, "Part", 0},
        {"pointer to another class", 2, "Piece", kAccess},
        {"held in place, same class", 1, "Part", 0},
        {"held in place, another class", 1, "Piece", kLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* stored = Member<OdPersClassMember>(nullptr, "part");
        auto* fresh = Member<OdPersClassMember>(nullptr, "part");
        // Both sides get the same access, otherwise the access itself would add a flag.
        stored->accmeth = fresh->accmeth = c.access;
        stored->linkname = OdString("Part");
        fresh->linkname = OdString(c.freshLink);
        stored->dictBinding = &dict;  // the new member is given the stored one's dictionary
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.flags ? 2020 : 2021);
        EXPECT_EQ(flags, c.flags);
        // For a part held in place the comparison also resolves the link: it fills in the stored
        // member's class id and passes the dictionary to the new member. This holds in the "Piece"
        // row too, where the names differ.
        if (c.access == 1) {
            EXPECT_EQ(stored->LinkOdReg, part->descid);
            EXPECT_EQ(fresh->GetDictionary(), &dict);
        }
    }
}

TEST_F(SameDescTest, LazyReferenceMembersCompareTheirTypesAndFailWhenOneIsGone) {
    // The lazy reference is wired by hand: handle and description point at each other, so the
    // members below reach the description without a lookup in the class list.
    auto* nodeRef = Fresh<OdMetaOnDemand>("NodeOnDemand");
    nodeRef->linkname = OdString("Node");
    OdMetaTypeHandle refHandle(OdClassId(140, 1), &dict);
    refHandle.loadedDesc = nodeRef;
    nodeRef->handle = &refHandle;
    nodeRef->linkState = 2;

    auto* stored = Member<OdOnDemandMember>(nullptr, "owner");
    auto* fresh = Member<OdOnDemandMember>(nullptr, "owner");
    // Both members share one handle, so they reach the very same description and the comparison
    // must find no difference.
    for (OdOnDemandMember* m : {stored, fresh}) {
        m->linkname = OdString("NodeOnDemand");
        m->linkedType = &refHandle;
        m->LinkOdReg = OdClassId(140, 1);
    }
    unsigned short flags = 0;
    EXPECT_EQ(stored->SameDescription(fresh, flags), 2021);
    EXPECT_EQ(flags, 0);

    // The referenced description does not load any more.
    OdMetaTypeHandle gone(OdClassId(141, 1), nullptr);
    fresh->linkedType = &gone;
    // A failure is a negative code, which keeps it apart from the three outcomes 2019, 2020 and
    // 2021. Callers must not read it as "changed".
    EXPECT_EQ(stored->SameDescription(fresh, flags), -2003);

    // A class holding such a member fails the same way, with what was found so far.
    OdMetaPersClass* holder = Stored(122, "Holder");
    ASSERT_EQ(holder->AppendMember(stored), 0);
    OdMetaPersClass* next = FreshClass("Holder");
    ASSERT_EQ(next->AppendMember(fresh), 0);
    // The new class now has two members against one in the stored class.
    Member(next, "extra");
    flags = 0;
    EXPECT_EQ(holder->SameDescription(next, flags), -2003);
    // The flags are filled in even when the call fails. Only kLayout is tested, so other bits may
    // be present without breaking this check.
    EXPECT_EQ(flags & kLayout, kLayout);  // the member count differed before
    holder->member.RemoveAll();
    next->member.RemoveAll();
    // The description is in `loose` and is released by the fixture, so the handle lets go of it
    // before leaving scope.
    refHandle.loadedDesc = nullptr;
}

TEST_F(SameDescTest, ContainerMembersCompareTheirContainerDescriptions) {
    // Each member reaches its own container description through a handle of its own.
    struct Side {
        OdMetaType* desc;
        OdMetaTypeHandle handle;
    };
    // The description keeps the address of its handle, so the Side lives on the heap and only the
    // pointer to it is moved around. The Side owns the handle but not the description, which Fresh
    // has already put in `loose`.
    auto bind = [&](OdMetaType* desc, uint16_t version) {
        auto* side = new Side{desc, OdMetaTypeHandle(OdClassId(145, version), &dict)};
        side->handle.loadedDesc = desc;
        desc->handle = &side->handle;
        desc->linkState = 2;
        return std::unique_ptr<Side>(side);
    };
    // Builds a value set whose kind is the only thing a row varies; the name and the type id are
    // fixed.
    auto longs = [&](int32_t setType) {
        auto* set = Fresh<OdMetaTypeSet>("LongSet");
        set->typeId = 5;
        set->settype = setType;
        return set;
    };
    auto box = [&](const char* element) {
        auto* b = Fresh<OdMetaPersContainer>("Box");
        b->linkname = OdString(element);
        return b;
    };
    struct Case {
        const char* what;
        // Chooses the member class: OdPersContainerMember when true, OdContainerMember otherwise.
        bool persistent;
        std::function<OdMetaType*()> stored;
        std::function<OdMetaType*()> fresh;
        int result;
        unsigned short flags;
    };
    // Differences in the container description come up through the member unchanged: another set
    // kind gives kAccess, another element kLayout. The last row has equal descriptions and still
    // fails, because a persistent container member does not accept a set.
    const Case cases[] = {
        {"same value set", false, [&] { return longs(1); }, [&] { return longs(1); }, 2021, 0},
        {"value set of another set kind", false, [&] { return longs(1); }, [&] { return longs(2); },
         2020, kAccess},
        {"same persistent container", true, [&] { return box("Part"); }, [&] { return box("Part"); },
         2021, 0},
        {"container of another element", true, [&] { return box("Part"); },
         [&] { return box("Piece"); }, 2020, kLayout},
        {"persistent container member on a set", true, [&] { return longs(1); },
         [&] { return longs(1); }, -2003, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two sides get handles with different versions, 1 and 2, so neither comparison
        // partner can stand in for the other.
        auto storedSide = bind(c.stored(), 1);
        auto freshSide = bind(c.fresh(), 2);
        OdContainerMember* stored = c.persistent ? Member<OdPersContainerMember>(nullptr, "parts")
                                                 : Member<OdContainerMember>(nullptr, "parts");
        OdContainerMember* fresh = c.persistent ? Member<OdPersContainerMember>(nullptr, "parts")
                                                : Member<OdContainerMember>(nullptr, "parts");
        // The link names are equal, so what differs must come from the descriptions behind the
        // handles.
        stored->linkname = fresh->linkname = OdString("Parts");
        stored->linkedType = &storedSide->handle;
        fresh->linkedType = &freshSide->handle;
        // The linked ids differ in their version in each row, yet equal containers still give
        // 2021: the id by itself is no change.
        stored->LinkOdReg = OdClassId(145, 1);
        fresh->LinkOdReg = OdClassId(145, 2);
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.result);
        EXPECT_EQ(flags, c.flags);

        // A type description that no longer loads.
        OdMetaTypeHandle gone(OdClassId(146, 1), nullptr);
        fresh->linkedType = &gone;
        // The word is cleared because the comparison above may have left bits in it, and flags are
        // only ever added.
        flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), -2003);
        // The handles are freed at the end of this iteration, while the descriptions live on in
        // `loose`, so the link between them is cut first.
        storedSide->handle.loadedDesc = freshSide->handle.loadedDesc = nullptr;
    }
}

// ---- classes -------------------------------------------------------------------------------------

TEST_F(SameDescTest, AClassComparedWithItsCopyIsTheSame) {
    // Number 130 against 150, and version 1 against 2: the ids are the only things that differ
    // between the two classes.
    OdMetaPersClass* stored = Stored(130, "Shape");
    Member(stored, "x");
    Member(stored, "y");
    Index(stored, "byX", "x");
    OdMetaPersClass* fresh = FreshClass("Shape");
    Member(fresh, "x");
    Member(fresh, "y");
    Index(fresh, "byX", "x");
    unsigned short flags = 0;
    EXPECT_EQ(stored->SameDescription(fresh, flags), 2021);
    EXPECT_EQ(flags, 0);
    // Comparing can write to the update log of the class list, so a result of "same" also has to
    // leave that log empty.
    EXPECT_TRUE(Log().empty());
    // Two classes without any base count as having the same inheritance.
    EXPECT_EQ(stored->SameInheritance(fresh), 2021);
}

// A class is compared member by member, and an inserted member must not make its followers look
// changed. Each differing row expects exactly kLayout, so a walk that paired the wrong members and
// added other flags would fail here.
TEST_F(SameDescTest, MemberWalkFindsInsertedMovedAndRemovedMembers) {
    struct Case {
        const char* what;
        std::vector<const char*> stored;
        std::vector<const char*> fresh;
        unsigned short flags;
    };
    // In the "moved" row both versions hold the same three members, and only the order of a and b
    // differs. The order alone is a layout change.
    const Case cases[] = {
        {"same members", {"a", "b", "c"}, {"a", "b", "c"}, 0},
        {"inserted in the middle", {"a", "b", "c"}, {"a", "x", "b", "c"}, kLayout},
        {"appended", {"a", "b"}, {"a", "b", "c"}, kLayout},
        {"removed", {"a", "b", "c"}, {"a", "c"}, kLayout},
        {"moved", {"a", "b", "c"}, {"b", "a", "c"}, kLayout},
        {"renamed", {"a", "b"}, {"a", "z"}, kLayout},
    };
    uint16_t number = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored classes of earlier rows stay in the list, which keeps one class per name, so
        // each row needs a new name such as Walk1 or Walk2. The new version takes the same name,
        // since another one would end in 2019.
        const std::string name = Named("Walk");
        OdMetaPersClass* stored = Stored(number++, name);
        for (const char* member : c.stored) Member(stored, member);
        OdMetaPersClass* fresh = FreshClass(name);
        for (const char* member : c.fresh) Member(fresh, member);
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.flags ? 2020 : 2021);
        EXPECT_EQ(flags, c.flags);
        EXPECT_TRUE(Log().empty()) << "no index names these members";
    }
}

TEST_F(SameDescTest, AccessOfOneMemberChangedIsAnAccessChangeOnly) {
    OdMetaPersClass* stored = Stored(131, "Shape");
    Member(stored, "x");
    OdMetaPersClass* fresh = FreshClass("Shape");
    // The helper starts with access 1, so this one assignment makes the pair differ. The class
    // reports the member's flag as it is, without adding kLayout.
    Member(fresh, "x")->accmeth = 2;
    unsigned short flags = 0;
    EXPECT_EQ(stored->SameDescription(fresh, flags), 2020);
    EXPECT_EQ(flags, kAccess);
}

TEST_F(SameDescTest, IndexesOfChangedOrRemovedMembersAreRebuiltOrDropped) {
    struct Case {
        const char* what;
        // The lambdas capture by reference because Member belongs to the fixture and needs `this`.
        std::function<void(OdMetaPersClass*)> build;  // the new version's members
        unsigned short flags;
        std::vector<LogLine> log;
    };
    // The update log tells what to do with an index whose member changed. For "key" going from
    // type 5 to 6 it gets one line with action 2, a rebuild; when "key" is gone it gets 0x4004, a
    // drop. A change to "other" sets kLayout but neither kIndexes nor a log line, as byKey doesn't
    // use it.
    const Case cases[] = {
        {"member renamed: its index is dropped",
         [&](OdMetaPersClass* c) { Member(c, "key2"); Member(c, "other"); }, kLayout | kIndexes,
         {{0x4004, 0, "", "byKey"}}},
        {"member of another type: its index is rebuilt",
         [&](OdMetaPersClass* c) { Member(c, "key", 6); Member(c, "other"); }, kLayout | kIndexes,
         {{0x0002, 0, "", "byKey"}}},
        {"another member changed: the index stays",
         [&](OdMetaPersClass* c) { Member(c, "key"); Member(c, "other", 6); }, kLayout, {}},
    };
    uint16_t number = 132;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log belongs to the class list and grows over comparisons. Without this, the lines of
        // the previous row would appear in the next.
        list.FreeUpdateLogs();
        const std::string name = Named("Keyed");
        OdMetaPersClass* stored = Stored(number, name);
        Member(stored, "key");
        Member(stored, "other");
        Index(stored, "byKey", "key");
        OdMetaPersClass* fresh = FreshClass(name);
        c.build(fresh);
        // The index is defined alike in both versions, even in the row where "key" no longer
        // exists. So kIndexes and the log line stem from the member and not from a difference
        // between the definitions.
        Index(fresh, "byKey", "key");
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), 2020);
        EXPECT_EQ(flags, c.flags);
        // The number is advanced only here, after its last use, so that Log checks the entries
        // against the id this row's class was stored with.
        EXPECT_EQ(Log(number++), c.log);
    }
}

TEST_F(SameDescTest, IndexChangesOfAPersistentClassAreLogged) {
    struct Case {
        const char* what;
        std::function<void(OdMetaPersClass*)> storedIndexes;
        std::function<void(OdMetaPersClass*)> freshIndexes;
        int result;
        std::vector<LogLine> log;
    };
    // An index in the helper's default service is logged with an empty service name, others with
    // their own, such as "verity". An index that is changed and moved needs two lines in this
    // order: a drop in the old service, then a rebuild in the new one. A move alone is reported as
    // "same" and logs nothing.
    const Case cases[] = {
        {"an index added", [](OdMetaPersClass*) {},
         [](OdMetaPersClass* c) { Index(c, "byA", "a"); }, 2020, {{0x0001, 0, "", "byA"}}},
        {"an index in another service added", [](OdMetaPersClass*) {},
         [](OdMetaPersClass* c) { Index(c, "text", "a", "verity"); }, 2020,
         {{0x0001, 0, "verity", "text"}}},
        {"an index removed", [](OdMetaPersClass* c) { Index(c, "byA", "a", "stub"); },
         [](OdMetaPersClass*) {}, 2020, {{0x4004, 0, "stub", "byA"}}},
        {"an index changed and moved to another service",
         [](OdMetaPersClass* c) { Index(c, "byA", "a"); },
         [](OdMetaPersClass* c) { Index(c, "byA", "b", "stub"); }, 2020,
         {{0x4004, 0, "", "byA"}, {0x0002, 0, "stub", "byA"}}},
        {"an index changed in its service", [](OdMetaPersClass* c) { Index(c, "byA", "a"); },
         [](OdMetaPersClass* c) { Index(c, "byA", "a", "ZIV-Index-Service", OdIDX_UNIQUE); },
         2020, {{0x0002, 0, "", "byA"}}},
        {"an index only moved to another service",
         [](OdMetaPersClass* c) { Index(c, "byA", "a"); },
         [](OdMetaPersClass* c) { Index(c, "byA", "a", "stub"); }, 2021, {}},
    };
    uint16_t number = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.FreeUpdateLogs();
        const std::string name = Named("Indexed");
        OdMetaPersClass* stored = Stored(number, name);
        // Both versions have the same members a and b, so no layout flag can mix with kIndexes.
        Member(stored, "a");
        Member(stored, "b");
        c.storedIndexes(stored);
        OdMetaPersClass* fresh = FreshClass(name);
        Member(fresh, "a");
        Member(fresh, "b");
        c.freshIndexes(fresh);
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.result);
        // In this table the index flag is the only one that may appear, and only together with a
        // result of 2020.
        EXPECT_EQ(flags, c.result == 2020 ? kIndexes : 0);
        EXPECT_EQ(Log(number++), c.log);
    }
}

TEST_F(SameDescTest, ExtentDroppedOrAddedIsLogged) {
    struct Case {
        const char* what;
        uint16_t storedAttr;
        uint16_t freshAttr;
        std::vector<LogLine> log;
    };
    // Bit 4 of the class attributes means that the class has no extent. Going from 0 to 4
    // therefore logs a drop (0xC004) and from 4 to 0 a create (0x8001). An empty index name marks
    // the line as one for the extent. Going from 1 to 2 leaves bit 4 clear on both sides, so
    // nothing is reported.
    const Case cases[] = {
        {"extent dropped", 0, 4, {{0xC004, 0, "", ""}}},
        {"extent made", 4, 0, {{0x8001, 0, "", ""}}},
        {"other class attributes", 1, 2, {}},
    };
    uint16_t number = 170;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.FreeUpdateLogs();
        const std::string name = Named("Extent");
        OdMetaPersClass* stored = Stored(number, name);
        stored->classattr = c.storedAttr;
        OdMetaPersClass* fresh = FreshClass(name);
        fresh->classattr = c.freshAttr;
        unsigned short flags = 0;
        // Here the expected log decides the rest: a row without log lines must also give 2021 and
        // no flags.
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.log.empty() ? 2021 : 2020);
        EXPECT_EQ(flags, c.log.empty() ? 0 : kIndexes);
        EXPECT_EQ(Log(number++), c.log);
    }
}

// ---- base classes --------------------------------------------------------------------------------

TEST_F(SameDescTest, BaseClassChangesSetTheBaseFlag) {
    // The bases are stored before any class derives from them, so that the relations can find them
    // by name. Numbers 101 and 102 stay clear of the derived classes, which start at 110.
    OdMetaPersClass* shape = Stored(101, "Shape");
    OdMetaPersClass* figure = Stored(102, "Figure");
    (void)figure;
    struct Case {
        const char* what;
        std::vector<const char*> freshBases;
        unsigned short flags;
        int inheritance;
    };
    // One base replaced by another sets three flags, while a different number of bases sets kBases
    // alone, whether a base was added or removed.
    const Case cases[] = {
        {"same base", {"Shape"}, 0, 2021},
        {"another base", {"Figure"}, kBases | kLayout | kIndexes, 2020},
        {"a base more", {"Shape", "Figure"}, kBases, 2020},
        {"no base", {}, kBases, 2020},
    };
    uint16_t number = 110;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = Named("Circle");
        OdMetaPersClass* stored = Stored(number++, name);
        Derive(stored, "Shape");
        OdMetaPersClass* fresh = FreshClass(name);
        for (const char* base : c.freshBases) Derive(fresh, base);
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.flags ? 2020 : 2021);
        EXPECT_EQ(flags, c.flags);
        // SameInheritance gives only a result and no flags, so its column just tells 2021 from
        // 2020.
        EXPECT_EQ(stored->SameInheritance(fresh), c.inheritance);
    }

    // A relation naming the same base by name whose base has another class id.
    OdMetaPersClass* stored = Stored(number++, "Square");
    Derive(stored, "Shape");
    OdMetaPersClass* fresh = FreshClass("Square");
    Derive(fresh, "Shape");
    OdInherit* rel = nullptr;
    // GetInherit hands out the relation held by the class and not a copy, which is why the
    // assignment below affects the comparison.
    ASSERT_EQ(fresh->GetInherit(rel, 0), 0);
    // The relation still says "Shape" but now leads to Figure, so the names agree and the class
    // ids are 101 against 102. That gives kBases alone, without the two extra flags of a changed
    // base name.
    rel->linkedType = figure->handle;
    unsigned short flags = 0;
    EXPECT_EQ(stored->SameDescription(fresh, flags), 2020);
    EXPECT_EQ(flags, kBases);

    // Relation attributes (the repeated-base bit aside).
    OdMetaPersClass* virt = FreshClass("Square");
    // The base is the same and only the relation's attribute differs, 0 against 0x10. That counts
    // as layout and indexes, but not as a change of bases.
    Derive(virt, "Shape", 0x10);
    flags = 0;
    EXPECT_EQ(stored->SameDescription(virt, flags), 2020);
    EXPECT_EQ(flags, kLayout | kIndexes);
    OdMetaPersClass* repeated = FreshClass("Square");
    // Bit 0x40 is left out when descriptions are compared, so the class counts as the same.
    Derive(repeated, "Shape", 0x40);
    flags = 0;
    EXPECT_EQ(stored->SameDescription(repeated, flags), 2021);
    EXPECT_EQ(stored->SameInheritance(repeated), 2020) << "the inheritance compares every bit";
    (void)shape;
}

TEST_F(SameDescTest, ChangeFlagsRecordedOnABaseCountForItsDerivedClasses) {
    OdMetaPersClass* shape = Stored(101, "Shape");
    struct Case {
        uint16_t baseAttr;
        unsigned short flags;
    };
    // The derived classes of a row are equal, so any flag comes from the attribute word of the
    // base. In the last row 0x4000 is ignored, and the rest, 0x2100, arrives as kBases | kAccess.
    const Case cases[] = {
        {0x0000, 0},
        {0x4000, 0},                         // the modified mark alone is no change
        {0x4000 | 0x0800, 0},                // nor is the base being a new class
        {0x0200, kLayout},                   // the base's members changed
        {0x4000 | 0x2100, kBases | kAccess},
    };
    uint16_t number = 110;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseAttr);
        // One base class serves the whole table. The word is replaced and not added to, so bits of
        // an earlier row don't carry over, and it has to be set before the comparison reads it.
        shape->attr = c.baseAttr;
        const std::string name = Named("Circle");
        OdMetaPersClass* stored = Stored(number++, name);
        Derive(stored, "Shape");
        OdMetaPersClass* fresh = FreshClass(name);
        Derive(fresh, "Shape");
        unsigned short flags = 0;
        EXPECT_EQ(stored->SameDescription(fresh, flags), c.flags ? 2020 : 2021);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(SameDescTest, InheritanceNeedsBothBases) {
    OdInherit stored;
    OdInherit fresh;
    stored.classname = fresh.classname = OdString("Shape");
    // The names and attributes agree, but neither relation can reach its base class, so the
    // comparison fails instead of trusting the equal names.
    EXPECT_EQ(stored.SameInheritance(&fresh), -2003);
    fresh.attr = 0x10;
    // The attributes are decisive before the bases are needed: with 0 against 0x10 the answer is
    // 2020, although the bases still can't be reached.
    EXPECT_EQ(stored.SameInheritance(&fresh), 2020);
    EXPECT_EQ(stored.SameInheritance(nullptr), 2019);
}

// ---- index descriptions --------------------------------------------------------------------------

TEST_F(SameDescTest, IndexEntriesCompareFlagsAndPaths) {
    auto member = [](const char* name, uint16_t flags) {
        auto* e = new OdIdxMemberEntry();
        e->membername = OdString(name);
        e->significance = flags;
        return e;
    };
    // The parameters are appended in the order given, and that order is part of what is compared.
    auto fulltext = [](std::vector<std::pair<const char*, const char*>> params) {
        auto* e = new OdIdxFulltextEntry();
        e->membername = OdString("body");
        e->parameters = new OdParameterSet();
        for (auto& [n, v] : params) e->parameters->Append(OdString(n), OdString(v), 1);
        return e;
    };
    // Makes a path of two steps: the outer entry names a member, and its sub-entry names a member
    // inside it.
    auto nested = [&](const char* outer, const char* inner) {
        auto* e = new OdIdxClassEntry();
        e->membername = OdString(outer);
        e->SetSubEntry(member(inner, 0));
        return e;
    };
    // The components keep the order of the names, so {"a", "b"} and {"b", "a"} are two different
    // indexes.
    auto compound = [&](std::vector<const char*> names) {
        auto* e = new OdIdxCompoundEntry();
        for (const char* n : names) e->AppendComponent(member(n, 0));
        return e;
    };
    struct Case {
        const char* what;
        std::function<OdIdxEntry*()> stored;
        std::function<OdIdxEntry*()> fresh;
        int result;
    };
    // A stored significance of 0 matches 5, whereas 3 against 5 is a change. The unique,
    // descending and collation bits count even against 0. An entry of another kind gives 2020
    // here, not the 2019 that members and descriptions give.
    const Case cases[] = {
        {"same member", [&] { return member("a", 3); }, [&] { return member("a", 3); }, 2021},
        {"significance 0 against 5", [&] { return member("a", 0); }, [&] { return member("a", 5); }, 2021},
        {"significance 3 against 5", [&] { return member("a", 3); }, [&] { return member("a", 5); }, 2020},
        {"unique", [&] { return member("a", 0); }, [&] { return member("a", OdIDX_UNIQUE); }, 2020},
        {"descending", [&] { return member("a", 0); }, [&] { return member("a", OdIDX_DESCENDING); }, 2020},
        {"collation", [&] { return member("a", 0); }, [&] { return member("a", OdIDX_COLLATE); }, 2020},
        {"another member", [&] { return member("a", 0); }, [&] { return member("b", 0); }, 2020},
        {"another kind", [&] { return member("a", 0); }, [&] { return nested("a", "b"); }, 2020},
        {"same nested path", [&] { return nested("a", "b"); }, [&] { return nested("a", "b"); }, 2021},
        {"other inner member", [&] { return nested("a", "b"); }, [&] { return nested("a", "c"); }, 2020},
        {"same components", [&] { return compound({"a", "b"}); }, [&] { return compound({"a", "b"}); }, 2021},
        {"a component more", [&] { return compound({"a"}); }, [&] { return compound({"a", "b"}); }, 2020},
        {"components swapped", [&] { return compound({"a", "b"}); }, [&] { return compound({"b", "a"}); }, 2020},
        {"same parameters", [&] { return fulltext({{"lang", "en"}, {"stem", "1"}}); },
         [&] { return fulltext({{"lang", "en"}, {"stem", "1"}}); }, 2021},
        {"parameters in another order", [&] { return fulltext({{"lang", "en"}, {"stem", "1"}}); },
         [&] { return fulltext({{"stem", "1"}, {"lang", "en"}}); }, 2020},
        {"a parameter more", [&] { return fulltext({{"lang", "en"}}); },
         [&] { return fulltext({{"lang", "en"}, {"stem", "1"}}); }, 2020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdIdxEntry* stored = c.stored();
        OdIdxEntry* fresh = c.fresh();
        // Entries are compared without a flags word; the result is all the caller gets.
        EXPECT_EQ(stored->SameDescription(fresh), c.result);
        // The entries belong to no definition and are not tracked by the fixture, so each row
        // releases both.
        stored->Forget();
        fresh->Forget();
    }
}

TEST_F(SameDescTest, IndexDefinitionsCompareNamesAndFirstEntries) {
    // With `entry` false the definition has no first entry, which must count as a change against
    // one that has it.
    auto definition = [](const char* link, const char* name, bool entry) {
        auto* d = new OdIdxDesc();
        d->linkname = OdString(link);
        d->indexname = OdString(name);
        if (entry) {
            auto* e = new OdIdxMemberEntry();
            e->membername = OdString("a");
            d->AppendIdxEntry(e);
        }
        return d;
    };
    struct Case {
        const char* what;
        OdIdxDesc* fresh;
        int result;
    };
    // The index name identifies the definition, so another name gives 2019 (another type). A
    // different class name or a missing entry is only a change, 2020.
    const Case cases[] = {
        {"same", definition("C", "byA", true), 2021},
        {"another class", definition("D", "byA", true), 2020},
        {"another index name", definition("C", "byB", true), 2019},
        {"no entry", definition("C", "byA", false), 2020},
    };
    // One stored definition serves the whole table and is released after the last use, at the end
    // of the test.
    OdIdxDesc* stored = definition("C", "byA", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stored->SameDescription(c.fresh), c.result);
        // The same pair is compared again through index descriptions, which must pass on the
        // result of their definitions as long as their own names agree.
        OdIndexDesc a;
        OdIndexDesc b;
        a.indexname = b.indexname = OdString("byA");
        a.SetDesc(stored);
        b.SetDesc(c.fresh);
        EXPECT_EQ(a.SameDescription(&b), c.result);
        // The name of the index description decides first: in the "same" row the answer goes from
        // 2021 to 2019, although the definitions behind it haven't changed.
        b.indexname = OdString("other");
        EXPECT_EQ(a.SameDescription(&b), 2019);
        // This gives up the hold from `definition`; the index description `b` lets go of its own
        // when it leaves scope.
        c.fresh->Forget();
    }
    // Two index descriptions without a definition are the same. Once only one of them has a
    // definition, the pair counts as changed and not as a failure.
    OdIndexDesc bare;
    OdIndexDesc other;
    EXPECT_EQ(bare.SameDescription(&other), 2021);
    other.SetDesc(stored);
    EXPECT_EQ(bare.SameDescription(&other), 2020);
    stored->Forget();
}

}  // namespace
