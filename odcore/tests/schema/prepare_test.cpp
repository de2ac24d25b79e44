// Preparation of class descriptions: member layout, memory offsets, buffer positions, stored
// sizes, bases taken once, offset functions and the states a failure leaves.
#include <gtest/gtest.h>

#include <odcore/odbsarray.h>
#include <odcore/odbslist.h>
#include <odcore/odbstree.h>
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <memory>
#include <utility>
#include <vector>

#include "schematest.h"

namespace {

// A member whose own preparation gives fixed sizes (or a chosen error).
class SizedMember : public OdTypeMember {
public:
    // The sizes are only stored here; they reach the fields of the base class when Prepare runs,
    // as with a real member.
    SizedMember(int32_t kind, uint32_t stored, uint32_t inMemory)
        : kind(kind), stored(stored), inMemory(inMemory) {}
    // Calls are counted before the error is returned, so failed attempts count too. On an error
    // the sizes and linkState stay untouched; on success linkState becomes 2, the prepared state.
    int Prepare() override {
        ++prepares;
        if (result != 0) return result;
        sizekind = kind;
        disksize = stored;
        memsize = inMemory;
        linkState = 2;
        return 0;
    }
    // This becomes sizekind: 1 gives a member of fixed stored size, 2 one of variable size.
    int32_t kind;
    uint32_t stored;
    uint32_t inMemory;
    // Any value other than 0 is returned by Prepare as its error. Tests change it between calls to
    // make a member fail and then recover.
    int result = 0;
    int prepares = 0;
};

struct OffsetCall {
    uint16_t classNumber;
    int ordinal;
};
// The offset function is a plain function without state of its own, so its calls are kept at
// namespace scope. A test that uses it must clear the vector first, because the offsets are
// computed from its size.
std::vector<OffsetCall> offsetCalls;

// The call is recorded before the offset is computed, so the first one yields 100 + 8 * 1 = 108,
// the next 116 and the third 124. Distinct values show which call placed which member.
int32_t RecordingOffset(const OdClassIdentifier* identity, int, int member, void*) {
    offsetCalls.push_back({identity->GetLocalClassId().GetClass(), member});
    return 100 + 8 * static_cast<int32_t>(offsetCalls.size());
}

// All bits set become -1 as a signed value, which the preparation takes as an unknown offset and
// not as a position.
int32_t UnknownOffset(const OdClassIdentifier*, int, int, void*) {
    return static_cast<int32_t>(0xFFFFFFFFu);
}

// The fixture keeps every class and handle it makes until the end of the test, so classes of
// earlier loop rounds stay alive and each round needs class numbers of its own. The dictionary is
// a member too, so it is still there while the destructor body releases them.
class PrepareTest : public ::testing::Test {
protected:
    ~PrepareTest() override {
        for (OdMetaClass* cls : classes) ForgetClassAndMembers(cls);
        // The handles go after the classes, because each class made here points to its handle.
        for (OdMetaTypeHandle* h : handles) delete h;
    }

    // A linked class of the dictionary (persistent unless asked otherwise).
    OdMetaClass* MakeClass(uint16_t classNumber, bool persistent = true) {
        // The casts are needed because the two class types are different and the conditional
        // operator requires a common pointer type.
        OdMetaClass* cls = persistent ? static_cast<OdMetaClass*>(new OdMetaPersClass())
                                      : static_cast<OdMetaClass*>(new OdMetaNonPersClass());
        cls->dictBinding = &dict;
        cls->descid = OdClassId(classNumber, 1);
        // State 1 means linked but not prepared, so Prepare can go on to the layout; tests of the
        // linking step set it back to 0.
        cls->linkState = 1;
        auto* h = new OdMetaTypeHandle(cls->descid, &dict);
        // Handle and class refer to each other: a derived class finds its base through linkedType
        // and this loadedDesc.
        h->loadedDesc = cls;
        cls->handle = h;
        handles.push_back(h);
        classes.push_back(cls);
        return cls;
    }
    // The member is returned so that a test can change its storage class, modifier or result
    // before the class is prepared.
    SizedMember* AddMember(OdMetaClass* cls, int32_t kind, uint32_t stored, uint32_t inMemory) {
        auto* m = new SizedMember(kind, stored, inMemory);
        m->linkState = 1;
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    // The base is tied by its handle, so no lookup by name is needed. Bases are taken in the order
    // of these calls.
    void Derive(OdMetaClass* derived, OdMetaClass* base, uint32_t attr = 0) {
        auto* rel = new OdInherit();
        rel->attr = attr;
        rel->linkedType = base->handle;
        ASSERT_EQ(derived->AppendInherit(rel), 0);
    }
    // The first call positions at the start, each further one moves on by one, and any nonzero
    // result ends the walk. A class without layout entries gives an empty vector.
    static std::vector<OdMemberParam*> Layout(OdMetaClass* cls) {
        std::vector<OdMemberParam*> out;
        OdMemberParam* p = nullptr;
        for (int rc = cls->GetMemberParam(p, 0, OdSTART); rc == 0;
             rc = cls->GetMemberParam(p, 1, OdCURRENT))
            out.push_back(p);
        return out;
    }

    OdClassDict dict;
    std::vector<OdMetaClass*> classes;
    std::vector<OdMetaTypeHandle*> handles;
};

// With a start of 5 the first member goes to 8, the next ones to 12 and 16, and the class ends at
// 17. Each member is moved up to a multiple of four, but the end is not rounded.
TEST_F(PrepareTest, GenericMembersStartAtTheNextMultipleOfFour) {
    for (uint32_t start : {0u, 5u, 8u, 13u}) {
        SCOPED_TRACE(start);
        OdMetaClass* cls = MakeClass(static_cast<uint16_t>(100 + start), start % 2 == 0);
        // The size set before the preparation is the part of the object already taken, and the
        // members are placed behind it.
        cls->memSize = start;
        AddMember(cls, 1, 2, 2);
        AddMember(cls, 1, 4, 4);
        AddMember(cls, 1, 1, 1);
        ASSERT_EQ(cls->Prepare(), 0);
        // Adding 3 and clearing the two low bits rounds up: 5 gives 8, 13 gives 16, while 0 and 8
        // stay as they are.
        const uint32_t a = (start + 3) & ~3u;
        auto layout = Layout(cls);
        ASSERT_EQ(layout.size(), 3u);
        EXPECT_EQ(layout[0]->memoffset, static_cast<int32_t>(a));
        EXPECT_EQ(layout[1]->memoffset, static_cast<int32_t>(a + 4));
        EXPECT_EQ(layout[2]->memoffset, static_cast<int32_t>(a + 8));
        EXPECT_EQ(cls->memSize, a + 9);
        EXPECT_EQ(cls->linkState, 2);
    }
}

// The stored form begins with a table of four-byte entries, one more than there are variable
// members. One variable member makes 2 entries or 8 bytes, so the fixed members lie at 8 and at 8
// + 8 = 16.
TEST_F(PrepareTest, FixedAndVariableMembersFillThePartTableAndTheFixedArea) {
    OdMetaClass* cls = MakeClass(200);
    AddMember(cls, 1, 8, 8);
    AddMember(cls, 2, 0, 16);
    AddMember(cls, 1, 4, 4);
    ASSERT_EQ(cls->Prepare(), 0);
    auto layout = Layout(cls);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[0]->bufpos, 8);   // after a table of 2 entries
    EXPECT_EQ(layout[1]->bufpos, 0);   // the variable part's table entry
    EXPECT_EQ(layout[2]->bufpos, 16);
    // Only the fixed members count here, 8 + 4; the table is not included.
    EXPECT_EQ(cls->fixedDiskSize, 12u);
    EXPECT_EQ(cls->numVarMembers, 1);
    EXPECT_EQ(cls->storageKind, 2);
    // One variable member makes the whole class variable, so no total stored size can be given and
    // it stays 0.
    EXPECT_EQ(cls->diskSize, 0u);
}

// Without variable members the table still has its one entry of 4 bytes. The members then lie at 4
// and 12, and the stored size is 4 + 12 = 16.
TEST_F(PrepareTest, OnlyFixedMembersGiveAFixedStoredSize) {
    OdMetaClass* cls = MakeClass(201, false);
    AddMember(cls, 1, 8, 8);
    AddMember(cls, 1, 4, 4);
    ASSERT_EQ(cls->Prepare(), 0);
    auto layout = Layout(cls);
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[0]->bufpos, 4);
    EXPECT_EQ(layout[1]->bufpos, 12);
    EXPECT_EQ(cls->fixedDiskSize, 12u);
    EXPECT_EQ(cls->numVarMembers, 0);
    EXPECT_EQ(cls->storageKind, 1);
    EXPECT_EQ(cls->diskSize, 16u);
    EXPECT_EQ(cls->linkState, 2);
}

// The static member comes first on purpose: the stored one behind it still starts at 0, so the
// skipped member leaves no gap.
TEST_F(PrepareTest, StaticAndTransientMembersGetNoLayoutEntry) {
    OdMetaClass* cls = MakeClass(202);
    SizedMember* isStatic = AddMember(cls, 1, 4, 4);
    isStatic->storageclass = 2;
    SizedMember* stored = AddMember(cls, 1, 4, 4);
    SizedMember* transient = AddMember(cls, 1, 4, 4);
    // The bit is added with OR so that other modifier bits survive.
    transient->modifier |= 4;
    ASSERT_EQ(cls->Prepare(), 0);
    auto layout = Layout(cls);
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_EQ(layout[0]->member, stored);
    EXPECT_EQ(layout[0]->memoffset, 0);
    EXPECT_EQ(cls->memSize, 4u);
    // The class passes over such members altogether and does not even call their Prepare.
    EXPECT_EQ(isStatic->prepares, 0);
    EXPECT_EQ(transient->prepares, 0);
    // Every own member learns its class, stored or not.
    EXPECT_EQ(isStatic->definingclass.GetLocalClassId().GetClass(), 202);
    EXPECT_EQ(transient->definingclass.GetLocalClassId().GetClass(), 202);
}

// The function is asked with the class that defines the member and the member's position in that
// class. The count therefore runs 0, 1 for the base 210 and starts again at 0 for 211.
TEST_F(PrepareTest, OffsetFunctionCountsOrdinalsPerDefiningClass) {
    offsetCalls.clear();
    OdMetaClass* a = MakeClass(210);
    AddMember(a, 1, 4, 4);
    AddMember(a, 1, 4, 4);
    OdMetaClass* b = MakeClass(211);
    Derive(b, a);
    AddMember(b, 1, 4, 4);
    // Only the derived class gets the function, so preparing the base on the way adds no calls,
    // and the three recorded ones all come from the layout of 211.
    b->memberOffsetFn = RecordingOffset;
    ASSERT_EQ(b->Prepare(), 0);
    ASSERT_EQ(offsetCalls.size(), 3u);
    EXPECT_EQ(offsetCalls[0].classNumber, 210);
    EXPECT_EQ(offsetCalls[0].ordinal, 0);
    EXPECT_EQ(offsetCalls[1].classNumber, 210);
    EXPECT_EQ(offsetCalls[1].ordinal, 1);
    EXPECT_EQ(offsetCalls[2].classNumber, 211);
    EXPECT_EQ(offsetCalls[2].ordinal, 0);
    auto layout = Layout(b);
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[0]->memoffset, 108);
    EXPECT_EQ(layout[2]->memoffset, 124);
    EXPECT_EQ(a->linkState, 2);  // the base was prepared on the way
    EXPECT_EQ(Layout(a).size(), 2u);
}

// Unlike a failing member, this failure comes after the layout entry has been made: the entry
// stays, with offset 0, and the class remains at state 1.
TEST_F(PrepareTest, AnOffsetNobodyKnowsFailsAndLeavesTheClassLinked) {
    for (bool persistent : {true, false}) {
        SCOPED_TRACE(persistent);
        OdMetaClass* cls = MakeClass(persistent ? 220 : 221, persistent);
        AddMember(cls, 1, 4, 4);
        cls->memberOffsetFn = UnknownOffset;
        EXPECT_EQ(cls->Prepare(), -2099);
        EXPECT_EQ(cls->linkState, 1);
        auto layout = Layout(cls);
        ASSERT_EQ(layout.size(), 1u);
        EXPECT_EQ(layout[0]->memoffset, 0);  // never taken as an offset
    }
}

// The class d4 reaches d1 through both d2 and d3. Marked, it takes x once and stores 4 members, 16
// bytes and 20 with the table entry; unmarked, x appears on each path, giving 5 members, 20 bytes
// and 24.
TEST_F(PrepareTest, DiamondTakesTheSharedBaseOnceWhenMarked) {
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        // Each round uses four consecutive numbers, so the two ranges must lie at least four
        // apart.
        const uint16_t n = marked ? 300 : 310;
        OdMetaClass* d1 = MakeClass(n);
        SizedMember* x = AddMember(d1, 1, 4, 4);
        OdMetaClass* d2 = MakeClass(n + 1);
        Derive(d2, d1);
        SizedMember* y = AddMember(d2, 1, 4, 4);
        OdMetaClass* d3 = MakeClass(n + 2);
        Derive(d3, d1);
        SizedMember* z = AddMember(d3, 1, 4, 4);
        OdMetaClass* d4 = MakeClass(n + 3);
        Derive(d4, d2);
        Derive(d4, d3);
        SizedMember* w = AddMember(d4, 1, 4, 4);
        // The mark is read from the class being prepared; d2 and d3 do not carry it.
        if (marked) d4->classattr |= 0x40;
        ASSERT_EQ(d4->Prepare(), 0);
        std::vector<OdMember*> got;
        for (OdMemberParam* p : Layout(d4)) got.push_back(p->member);
        const std::vector<OdMember*> expected =
            marked ? std::vector<OdMember*>{x, y, z, w} : std::vector<OdMember*>{x, y, x, z, w};
        EXPECT_EQ(got, expected);
        EXPECT_EQ(d4->fixedDiskSize, 4u * expected.size());
        EXPECT_EQ(d4->diskSize, 4u + 4u * expected.size());
    }
}

// With bit 0x01 on the relation the base is still prepared, as its state 2 shows, but none of its
// members enter the derived layout.
TEST_F(PrepareTest, BaseRelationMarkedAsRootGivesNoMembers) {
    OdMetaClass* base = MakeClass(320);
    AddMember(base, 1, 4, 4);
    OdMetaClass* cls = MakeClass(321);
    Derive(cls, base, 0x01);
    SizedMember* own = AddMember(cls, 1, 4, 4);
    ASSERT_EQ(cls->Prepare(), 0);
    auto layout = Layout(cls);
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_EQ(layout[0]->member, own);
    EXPECT_EQ(base->linkState, 2);
}

// The second call finds state 2 and returns 0 at once. Running again would prepare the member a
// second time and could append its entry twice.
TEST_F(PrepareTest, PreparingTwiceKeepsTheLayout) {
    OdMetaClass* cls = MakeClass(330);
    SizedMember* m = AddMember(cls, 1, 4, 4);
    ASSERT_EQ(cls->Prepare(), 0);
    ASSERT_EQ(cls->Prepare(), 0);
    EXPECT_EQ(Layout(cls).size(), 1u);
    EXPECT_EQ(m->prepares, 1);
    EXPECT_EQ(cls->diskSize, 8u);
}

// A persistent class turns the member's -2003 into -2006 but passes -2807 on unchanged, while a
// non-persistent class hands -2003 through. In every case the class stays linked and not prepared.
TEST_F(PrepareTest, FailuresAndTheStatesTheyLeave) {
    struct Case {
        const char* name;
        bool persistent;
        int memberResult;
        bool missingBase;
        int expected;
        // This is the linkState expected after the failed call, not the one the class starts with.
        int32_t state;
    };
    const Case cases[] = {
        {"member fails, non-persistent", false, -2003, false, -2003, 1},
        {"member fails, persistent", true, -2003, false, -2006, 1},
        {"member passes its code on", true, -2807, false, -2807, 1},
        {"base missing, non-persistent", false, 0, true, -2006, 1},
        {"base missing, persistent", true, 0, true, -2006, 1},
    };
    uint16_t n = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdMetaClass* cls = MakeClass(n++, c.persistent);
        if (c.missingBase) {
            // The relation is left without a linked base, so the preparation cannot reach a base
            // description.
            ASSERT_EQ(cls->AppendInherit(new OdInherit()), 0);
        }
        SizedMember* m = AddMember(cls, 1, 4, 4);
        m->result = c.memberResult;
        EXPECT_EQ(cls->Prepare(), c.expected);
        EXPECT_EQ(cls->linkState, c.state);
    }
}

// The first member succeeds before the second fails, so there is a partial layout to discard. If
// it were kept, the repeat would yield more than 2 entries and sizes above 12 and 16.
TEST_F(PrepareTest, FailedPreparationKeepsNoPartialLayoutAndCanBeRepeated) {
    for (bool persistent : {true, false}) {
        SCOPED_TRACE(persistent);
        OdMetaClass* cls = MakeClass(persistent ? 450 : 451, persistent);
        AddMember(cls, 1, 8, 8);
        SizedMember* second = AddMember(cls, 1, 4, 4);
        second->result = -2003;
        EXPECT_NE(cls->Prepare(), 0);
        EXPECT_EQ(Layout(cls).size(), 0u);
        second->result = 0;
        ASSERT_EQ(cls->Prepare(), 0);
        EXPECT_EQ(Layout(cls).size(), 2u);
        EXPECT_EQ(cls->fixedDiskSize, 12u);
        EXPECT_EQ(cls->diskSize, 16u);
        EXPECT_EQ(cls->linkState, 2);
    }
}

TEST_F(PrepareTest, ClassWithoutDictionaryOrLinkIsRefused) {
    OdMetaClass* loose = MakeClass(500);
    // The dictionary is taken away only after MakeClass has set it. The refusal with -2012 leaves
    // the state as it was.
    loose->dictBinding = nullptr;
    EXPECT_EQ(loose->Prepare(), -2012);
    EXPECT_EQ(loose->linkState, 1);

    // An unlinked class whose base cannot be found is not prepared: -2006.
    OdMetaClass* unlinked = MakeClass(501);
    unlinked->linkState = 0;
    auto* missingBase = new OdInherit();
    // The base is given by name alone, so linking has to look it up and fails, and the class stays
    // at state 0.
    missingBase->classname = "NoSuchBase";
    ASSERT_EQ(unlinked->AppendInherit(missingBase), 0);
    EXPECT_EQ(unlinked->Prepare(), -2006);
    EXPECT_EQ(unlinked->linkState, 0);

    // Without such a reference the class links on the way and is prepared.
    OdMetaClass* linkable = MakeClass(502);
    linkable->linkState = 0;
    EXPECT_EQ(linkable->Prepare(), 0);
    EXPECT_EQ(linkable->linkState, 2);
}

// With attribute 0x10 or 0x20 the member keeps offset and buffer position 0, unless bit 0x01 of
// the attribute or flag 1 of the dictionary is set. A class with neither attribute is placed in
// any case.
TEST_F(PrepareTest, AdjustedCompiledClassIsPlacedOnlyWithGenericAccess) {
    // Static storage keeps the table alive longer than the fixture's dictionary, which is given
    // its address.
    static const OdFactoryTab endOfTable{};
    dict.SetFactoryTab(&endOfTable);
    struct Case {
        uint16_t attr;
        uint32_t flags;
        bool placed;
    };
    const Case cases[] = {{0x10, 0, false}, {0x20, 0, false}, {0x11, 0, true}, {0x10, 1, true},
                          {0x00, 0, true}};
    uint16_t n = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attr << " flags " << c.flags);
        // The flag belongs to the shared dictionary, so it is written in every round or the value
        // of the previous case would remain.
        dict.dictFlags = c.flags;
        OdMetaClass* cls = MakeClass(n++);
        cls->classattr = c.attr;
        // A start of 6 tells the outcomes apart: a placed member goes to 8 and ends the class at
        // 12, otherwise the size remains 6.
        cls->memSize = 6;
        AddMember(cls, 1, 4, 4);
        ASSERT_EQ(cls->Prepare(), 0);
        auto layout = Layout(cls);
        // The entry exists even when the member is not placed; only its positions stay 0.
        ASSERT_EQ(layout.size(), 1u);
        EXPECT_EQ(layout[0]->memoffset, c.placed ? 8 : 0);
        EXPECT_EQ(layout[0]->bufpos, c.placed ? 4 : 0);
        EXPECT_EQ(cls->memSize, c.placed ? 12u : 6u);
    }
}

}  // namespace

namespace {

// The members here belong to no class, so the fixture releases them itself, while the dictionary
// they are bound to still exists.
class MemberPrepareTest : public ::testing::Test {
protected:
    ~MemberPrepareTest() override {
        for (OdMember* m : members) m->Forget();
    }
    // An accmeth of 1 embeds the value in the object, 0 makes the member a pointer. The member
    // starts linked and bound to the dictionary, which Prepare requires.
    OdTypeMember* Basic(uint8_t typeId, int32_t accmeth, uint32_t items = 1) {
        auto* m = new OdTypeMember();
        m->typeId = typeId;
        m->accmeth = accmeth;
        m->NumArrItems = items;
        m->linkState = 1;
        m->dictBinding = &dict;
        members.push_back(m);
        return m;
    }
    // The expected stored sizes come from the same type manager that the members use, so the tests
    // hold no sizes of their own that could differ between platforms.
    int32_t Stored(char id, uint32_t n) {
        return dict.GetTypeMgr()->DiskLenGet(id, nullptr, 1, n, 8);
    }
    OdClassDict dict;
    std::vector<OdMember*> members;
};

// A pointer member stores an object id and a class id for each item but takes one machine pointer
// per item in memory, so two items need 2 * ptr there. An embedded string is variable and reports
// a stored size of 0. A type id the manager has no sizes for is no error: embedded it gives kind 0
// and no sizes, as a pointer it keeps its stored ids but gets no memory size.
TEST_F(MemberPrepareTest, BasicMembersTakeTheirSizesFromTheTypeManager) {
    const OdTypeMgr* types = dict.GetTypeMgr();
    ASSERT_NE(types, nullptr);
    struct Case {
        const char* name;
        uint8_t typeId;
        int32_t accmeth;
        uint32_t items;
        int32_t sizekind;
        uint32_t disksize;
        uint32_t memsize;
    };
    const uint32_t ptr = sizeof(void*);
    const Case cases[] = {
        {"embedded long", OdT_LONG, 1, 1, 1, static_cast<uint32_t>(Stored(OdT_LONG, 1)),
         static_cast<uint32_t>(types->MemLenGet(OdT_LONG, 1))},
        {"embedded short array", OdT_SHORT, 1, 3, 1, static_cast<uint32_t>(Stored(OdT_SHORT, 3)),
         3u * static_cast<uint32_t>(types->MemLenGet(OdT_SHORT, 1))},
        {"embedded string", OdT_STRING, 1, 1, 2, 0,
         static_cast<uint32_t>(types->MemLenGet(OdT_STRING, 1))},
        {"pointer to long", OdT_LONG, 0, 2, 1,
         static_cast<uint32_t>(Stored(OdT_OBJID, 2) + Stored(OdT_CLASSID, 2)), 2 * ptr},
        {"no type, embedded", 100, 1, 1, 0, 0, 0},
        {"no type, pointer", 100, 0, 1, 1,
         static_cast<uint32_t>(Stored(OdT_OBJID, 1) + Stored(OdT_CLASSID, 1)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdTypeMember* m = Basic(c.typeId, c.accmeth, c.items);
        ASSERT_EQ(m->Prepare(), 0);
        EXPECT_EQ(m->sizekind, c.sizekind);
        EXPECT_EQ(m->disksize, c.disksize);
        EXPECT_EQ(m->memsize, c.memsize);
        EXPECT_EQ(m->linkState, 2);
    }
}

// A member is computed only from state 1. At state 0 it is refused with -2006 and does not link
// itself on the way, as a class does.
TEST_F(MemberPrepareTest, StatesAndStorageDecideWhatIsComputed) {
    OdTypeMember* fresh = Basic(OdT_LONG, 1);
    fresh->linkState = 3;
    EXPECT_EQ(fresh->Prepare(), -2006);
    OdTypeMember* failed = Basic(OdT_LONG, 1);
    failed->linkState = 0;
    EXPECT_EQ(failed->Prepare(), -2006);

    OdTypeMember* loose = Basic(OdT_LONG, 1);
    loose->dictBinding = nullptr;
    EXPECT_EQ(loose->Prepare(), -2012);

    OdTypeMember* isStatic = Basic(OdT_LONG, 1);
    isStatic->storageclass = 2;
    ASSERT_EQ(isStatic->Prepare(), 0);
    // Kind 3 marks a member that is not stored. A static one also takes no room in the object,
    // whereas a transient one does.
    EXPECT_EQ(isStatic->sizekind, 3);
    EXPECT_EQ(isStatic->disksize, 0u);
    EXPECT_EQ(isStatic->memsize, 0u);

    OdTypeMember* transient = Basic(OdT_LONG, 1);
    transient->modifier |= 4;
    ASSERT_EQ(transient->Prepare(), 0);
    EXPECT_EQ(transient->sizekind, 3);
    EXPECT_NE(transient->memsize, 0u);  // it still has room in the object

    // Prepared once: a second call computes nothing.
    OdTypeMember* twice = Basic(OdT_LONG, 1);
    ASSERT_EQ(twice->Prepare(), 0);
    // The value 77 is planted after the first preparation; a second computation would overwrite
    // it.
    twice->disksize = 77;
    EXPECT_EQ(twice->Prepare(), 0);
    EXPECT_EQ(twice->disksize, 77u);
}

// No linked description is set, so the size of the embedded class cannot be found. The member
// answers -2003 and stays at state 1, ready for another attempt.
TEST_F(MemberPrepareTest, ClassMemberWithoutItsDescriptionIsRefused) {
    auto* m = new OdNonPersClassMember();
    members.push_back(m);
    m->dictBinding = &dict;
    m->linkState = 1;
    EXPECT_EQ(m->Prepare(), -2003);
    EXPECT_EQ(m->linkState, 1);
}

TEST_F(PrepareTest, GenericClassWithBasicMembersOfSizesTwoFourOne) {
    OdMetaClass* cls = MakeClass(700, false);
    cls->memSize = 3;
    const uint8_t ids[] = {OdT_SHORT, OdT_LONG, OdT_CHAR};
    std::vector<uint32_t> sizes;
    const OdTypeMgr* types = dict.GetTypeMgr();
    for (uint8_t id : ids) {
        auto* m = new OdTypeMember();
        m->typeId = id;
        m->accmeth = 1;
        m->linkState = 1;
        ASSERT_EQ(cls->AppendMember(m), 0);
        sizes.push_back(static_cast<uint32_t>(types->MemLenGet(static_cast<char>(id), 1)));
    }
    ASSERT_EQ(cls->Prepare(), 0);
    auto layout = Layout(cls);
    ASSERT_EQ(layout.size(), 3u);
    uint32_t expected = 4;
    for (size_t i = 0; i < layout.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout[i]->memoffset, static_cast<int32_t>(expected));
        EXPECT_EQ(layout[i]->member->dictBinding, &dict);  // the class gave its dictionary
        // The next offset is the end of this member rounded up to four: 4 + 2 gives 6 and so 8.
        expected = ((expected + sizes[i] + 3) & ~3u);
    }
    // The last member's end is the size of the class, without the rounding applied between
    // members.
    EXPECT_EQ(cls->memSize, static_cast<uint32_t>(layout[2]->memoffset) + sizes[2]);
    EXPECT_EQ(cls->storageKind, 1);
}

}  // namespace

namespace {

TEST_F(PrepareTest, OtherKindsTakeTheirGenericSizes) {
    const OdTypeMgr* types = dict.GetTypeMgr();
    // These descriptions are not in the fixture's lists, so each block below has to release its
    // own with Forget.
    auto linked = [this](OdMetaType* d) {
        d->dictBinding = &dict;
        d->linkState = 1;
        return d;
    };

    auto* ref = static_cast<OdMetaOnDemand*>(linked(new OdMetaOnDemand()));
    ASSERT_EQ(ref->Prepare(), 0);
    const uint32_t refMem = ref->memSize;
    EXPECT_GT(refMem, 0u);
    EXPECT_EQ(ref->storageKind, 1);
    EXPECT_EQ(ref->diskSize, static_cast<uint32_t>(types->DiskLenGet(OdT_REF, nullptr, 1, 1, 8)));
    // Setting the state back forces a real second computation, since state 2 would return early.
    // Equal sizes then prove that the result does not build on the memSize left by the first run.
    ref->linkState = 1;
    ASSERT_EQ(ref->Prepare(), 0);  // a second preparation gives the same sizes
    EXPECT_EQ(ref->memSize, refMem);
    EXPECT_EQ(ref->linkState, 2);
    ref->Forget();

    auto* set = static_cast<OdMetaSet*>(linked(new OdMetaTypeSet()));
    set->settype = 2;
    ASSERT_EQ(set->Prepare(), 0);
    EXPECT_EQ(set->memSize, set->GetCanonicSize());
    // How much a set stores depends on its content, so it counts as variable and has no fixed
    // stored size.
    EXPECT_EQ(set->storageKind, 2);
    EXPECT_EQ(set->diskSize, 0u);
    set->Forget();

    auto* unlinkedSet = new OdMetaTypeSet();
    unlinkedSet->dictBinding = &dict;
    unlinkedSet->linkname = "NoSuchType";  // cannot be linked
    EXPECT_EQ(unlinkedSet->Prepare(), -2006);  // never reported as prepared
    EXPECT_EQ(unlinkedSet->linkState, 0);
    unlinkedSet->Forget();

    auto* basic = static_cast<OdMetaBasicType*>(linked(new OdMetaBasicType()));
    basic->typeId = OdT_DOUBLE;
    ASSERT_EQ(basic->Prepare(), 0);
    EXPECT_EQ(basic->memSize, static_cast<uint32_t>(types->MemLenGet(OdT_DOUBLE, 1)));
    // The description of a basic type reports kind 2 even for a double, although its size in
    // memory is fixed.
    EXPECT_EQ(basic->storageKind, 2);
    basic->Forget();
}

// The set type chooses the representation: 1 a list, 2 a tree, 3 an array. For type 7 the offset
// is still rounded from 36 to 40, but nothing is added behind it.
TEST_F(PrepareTest, GenericContainerPlacesItsRepresentationAfterTheClassPart) {
    // Class part 30 -> header 32 (a multiple of 4) -> representation at 32 (a multiple of 8);
    // class part 36 -> header 36 -> representation at 40.
    struct Case {
        uint32_t classPart;
        int32_t setType;
        uint32_t header;
        uint32_t memSize;
    };
    const Case cases[] = {
        {30, 1, 32, 32 + sizeof(OdBasicList)},
        {30, 2, 32, 32 + sizeof(OdBasicTree)},
        {36, 3, 36, 40 + sizeof(OdBasicArray)},
        {36, 7, 36, 40},  // no representation: the maker refuses such a container
    };
    uint16_t number = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setType);
        auto* box = new OdMetaPersContainer();
        box->dictBinding = &dict;
        box->descid = OdClassId(number++, 1);
        box->linkState = 1;
        // This is the input of the calculation and is overwritten by the total, which is why the
        // class part is kept separately in classpartsize.
        box->memSize = c.classPart;
        box->_SetType = c.setType;
        // The box is released with the classes at the end, although it has no handle from
        // MakeClass.
        classes.push_back(box);
        ASSERT_EQ(box->Prepare(), 0);
        EXPECT_EQ(box->classpartsize, c.classPart);
        EXPECT_EQ(box->canonicHeaderSize, c.header);
        EXPECT_EQ(box->memSize, c.memSize);
        EXPECT_EQ(box->storageKind, 2);
        EXPECT_EQ(box->diskSize, 0u);
        EXPECT_EQ(box->linkState, 2);
        ASSERT_EQ(box->Prepare(), 0);  // prepared: nothing grows
        EXPECT_EQ(box->memSize, c.memSize);
    }
}

}  // namespace
