// The object walker over descriptions in memory: ranges, results, arrays, pointers and cycles,
// lazy references and sets; the description functors and the class-level member walk.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odondemand.h>
#include <odcore/odwalker.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A walker that records the basic values and array elements it meets and may answer a fixed
// result for one of them.
class RecordingWalker : public OdObjectWalker {
public:
    using OdObjectWalker::OdObjectWalker;
    // Records the address as an offset from origin, then answers with the entry of answers that
    // belongs to this call. Calls beyond the end of the list answer 0, so a walker without answers
    // never disturbs the walk.
    int HandleBaseType(void* address, char code, unsigned long count) override {
        seen.push_back({static_cast<char*>(address) - origin, code});
        (void)count;
        const size_t call = seen.size() - 1;
        return call < answers.size() ? answers[call] : 0;
    }
    // Notes the index and then lets the base handle the element, which leads on to HandleBaseType
    // for basic values. An element whose answer ends the array is thus still recorded.
    int HandleArrayElement(void* address, OdMember* member, unsigned long index) override {
        indexes.push_back(index);
        return OdObjectWalker::HandleArrayElement(address, member, index);
    }
    // Records the pointer before any replacement. When replacing, it writes through the slot into
    // the object and returns without calling the base, so neither the old nor the new target is
    // walked.
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override {
        pointers.push_back(slot ? *slot : nullptr);
        if (replaceWith.first) {
            *slot = replaceWith.second;
            return 0;
        }
        return OdObjectWalker::HandleOdObjectPtr(slot, cls);
    }
    // Start of the object being walked; it has to be set before a walk whose offsets are checked.
    char* origin = nullptr;
    std::vector<std::pair<std::ptrdiff_t, char>> seen;
    std::vector<unsigned long> indexes;
    std::vector<int> answers;
    std::vector<OdObject*> pointers;
    // The flag is separate from the pointer because null is itself a valid replacement, the one
    // that clears the member.
    std::pair<bool, OdObject*> replaceWith{false, nullptr};
};

// A class in memory with basic members at the given offsets; the class owns nothing it is
// given, this fixture does.
class WalkerTest : public ::testing::Test {
protected:
    // The memsize is that of the whole member, not of one item: four items in 32 bytes lie 8 bytes
    // apart. Members of more than one item also get the modifier bit 0x100.
    OdTypeMember* AddTypeMember(OdMetaClass& cls, uint8_t code, int32_t offset,
                                uint32_t items = 1, uint32_t memsize = 4) {
        auto member = std::make_unique<OdTypeMember>();
        member->typeId = code;
        member->NumArrItems = items;
        member->memsize = memsize;
        if (items > 1) member->modifier |= 0x100;
        return static_cast<OdTypeMember*>(Place(cls, std::move(member), offset));
    }
    // The class and the layout entry receive raw pointers, while the fixture's vectors keep the
    // objects alive. The returned pointer stays valid when the vectors grow, since only the
    // unique_ptrs move and not what they point to.
    OdMember* Place(OdMetaClass& cls, std::unique_ptr<OdMember> member, int32_t offset) {
        auto param = std::make_unique<OdMemberParam>(member.get());
        param->memoffset = offset;
        cls.AppendMemberParam(param.get());
        params.push_back(std::move(param));
        members.push_back(std::move(member));
        return members.back().get();
    }
    // A handle of the dictionary that answers desc as prepared.
    OdMetaTypeHandle* HandleOf(OdMetaType& desc, uint16_t classNumber) {
        desc.descid = OdClassId(classNumber, 1);
        desc.linkState = 2;
        handles.push_back(std::make_unique<OdMetaTypeHandle>(desc.descid, &dict));
        // The description is put into the handle directly, so following the handle finds it
        // without loading anything from the dictionary.
        handles.back()->loadedDesc = &desc;
        // The link back lets tests write cls.handle as a member's linkedType; HandleOf therefore
        // has to run before that assignment.
        desc.handle = handles.back().get();
        return handles.back().get();
    }

    // Declared before the handles, which were given its address, so that it is destroyed after
    // them.
    OdClassDict dict;
    std::vector<std::unique_ptr<OdMember>> members;
    std::vector<std::unique_ptr<OdMemberParam>> params;
    std::vector<std::unique_ptr<OdMetaTypeHandle>> handles;
};

TEST_F(WalkerTest, RangeSelectsLayoutEntriesAndResultsStopOnlyWhenNegative) {
    OdMetaNonPersClass cls;
    // Codes 1 to 4 at offsets 0, 4, 8 and 12, so that a recorded pair identifies its entry.
    for (int i = 0; i < 4; ++i) AddTypeMember(cls, static_cast<uint8_t>(i + 1), i * 4);
    char object[16] = {};

    RecordingWalker ranged;
    ranged.origin = object;
    // The range counts layout entries from 0 and excludes its end: 2 to 3 selects only the third
    // entry, at offset 8 with code 3.
    ranged.SetRange(2, 3);
    EXPECT_EQ(ranged(&cls, static_cast<void*>(object)), 0);
    ASSERT_EQ(ranged.seen.size(), 1u);
    EXPECT_EQ(ranged.seen[0], (std::pair<std::ptrdiff_t, char>{8, 3}));

    struct Case {
        std::vector<int> answers;
        int result;
        size_t visited;
    } cases[] = {
        {{0, 7, 0, 0}, 0, 4},       // a warning goes on; the last result counts
        {{0, 0, 0, 5}, 5, 4},
        {{0, -42, 0, 0}, -42, 2},   // an error stops the walk and is returned
        {{0, 0, -2005, 0}, 0, 3},   // the end of a list leaves the class walk as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "second answer " << c.answers[1]);
        RecordingWalker walker;
        walker.origin = object;
        walker.answers = c.answers;
        EXPECT_EQ(walker(&cls, static_cast<void*>(object)), c.result);
        // The number of calls shows where the walk stopped, which the result alone cannot: the
        // -2005 case returns 0 like a complete walk, yet only three of the four members were
        // visited.
        EXPECT_EQ(walker.seen.size(), c.visited);
    }
}

TEST_F(WalkerTest, ArrayElementsGoByStrideAndTheEndOfAListEndsTheArray) {
    OdMetaNonPersClass cls;
    // Four items in 32 bytes give a stride of 8, so the offsets are 0, 8, 16 and 24.
    AddTypeMember(cls, 9, 0, 4, 32);
    char object[32] = {};
    RecordingWalker walker;
    walker.origin = object;
    EXPECT_EQ(walker(&cls, static_cast<void*>(object)), 0);
    ASSERT_EQ(walker.seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(walker.seen[i].first, static_cast<std::ptrdiff_t>(8 * i));
    EXPECT_EQ(walker.indexes, (std::vector<unsigned long>{0, 1, 2, 3}));

    RecordingWalker ended;
    ended.origin = object;
    // The second element answers the end of a list: elements 2 and 3 are not visited, and the
    // class walk still returns 0.
    ended.answers = {0, -2005, 0, 0};
    EXPECT_EQ(ended(&cls, static_cast<void*>(object)), 0);
    EXPECT_EQ(ended.indexes, (std::vector<unsigned long>{0, 1}));

    RecordingWalker warned;  // any non-zero result ends an array, a warning too
    warned.origin = object;
    // The array is the only member, so its 3 is also the last result and comes back from the walk.
    warned.answers = {3, 0, 0, 0};
    EXPECT_EQ(warned(&cls, static_cast<void*>(object)), 3);
    EXPECT_EQ(warned.indexes, (std::vector<unsigned long>{0}));
}

// A persistent object with one pointer member.
struct Node : OdObject {
    OdObject* other = nullptr;
    int32_t value = 0;
};

// Measured on a real object, so the tests assume nothing about how much room the base OdObject
// takes.
std::ptrdiff_t OffsetInNode(void* field, Node& node) {
    return static_cast<char*>(field) - static_cast<char*>(static_cast<void*>(&node));
}

TEST_F(WalkerTest, PointersBetweenTwoObjectsAreWalkedOnce) {
    OdMetaPersClass cls;
    HandleOf(cls, 60);
    Node a;
    Node b;
    // The two nodes point at each other; without a record of the objects already visited the walk
    // would never end.
    a.other = &b;
    b.other = &a;
    auto link = std::make_unique<OdPersClassMember>();
    link->accmeth = 2;
    link->linkedType = cls.handle;
    // The pointer is laid out before the value, which fixes the order of visits: a.other leads
    // into b, b.other leads back to a, which is not entered again, then come b.value and finally
    // a.value.
    Place(cls, std::move(link), static_cast<int32_t>(OffsetInNode(&a.other, a)));
    AddTypeMember(cls, 5, static_cast<int32_t>(OffsetInNode(&a.value, a)));

    RecordingWalker walker;
    walker.origin = reinterpret_cast<char*>(&a);
    EXPECT_EQ(walker(&cls, static_cast<OdObject*>(&a)), 0);
    // The handler sees the pointer back to a although a is not walked a second time: only the
    // descent is suppressed, not the call.
    EXPECT_EQ(walker.pointers, (std::vector<OdObject*>{&b, &a}));
    EXPECT_EQ(walker.seen.size(), 2u);  // the value of b, then of a

    // A second walk starts afresh.
    RecordingWalker again;
    EXPECT_EQ(again(&cls, static_cast<OdObject*>(&b)), 0);
    EXPECT_EQ(again.pointers.size(), 2u);
}

TEST_F(WalkerTest, PointerHandlersReplaceOrClearTheMember) {
    OdMetaPersClass cls;
    HandleOf(cls, 60);
    Node a;
    Node b;
    Node c;
    auto link = std::make_unique<OdPersClassMember>();
    link->accmeth = 2;
    link->linkedType = cls.handle;
    Place(cls, std::move(link), static_cast<int32_t>(OffsetInNode(&a.other, a)));

    RecordingWalker nullSeen;  // a null pointer reaches the handler, the base yields 0
    EXPECT_EQ(nullSeen(&cls, static_cast<OdObject*>(&a)), 0);
    EXPECT_EQ(nullSeen.pointers, (std::vector<OdObject*>{nullptr}));

    a.other = &b;
    RecordingWalker replacing;
    // The handler is given the address of the member itself, so the assignment in it changes
    // a.other and not a copy.
    replacing.replaceWith = {true, &c};
    EXPECT_EQ(replacing(&cls, static_cast<OdObject*>(&a)), 0);
    EXPECT_EQ(a.other, &c);

    RecordingWalker clearing;
    clearing.replaceWith = {true, nullptr};
    EXPECT_EQ(clearing(&cls, static_cast<OdObject*>(&a)), 0);
    EXPECT_EQ(a.other, nullptr);
}

TEST_F(WalkerTest, NullArgumentsMissingDescriptionsAndNonPersistentClasses) {
    OdMetaNonPersClass plain;
    OdObjectWalker walker;
    Node node;
    // The cast selects the overload for persistent objects, which refuses a class description that
    // is not persistent. The next call takes the void* overload and is refused for its null
    // description.
    EXPECT_EQ(walker(&plain, static_cast<OdObject*>(&node)), -2002);
    EXPECT_EQ(walker(nullptr, static_cast<void*>(&node)), -2002);
    EXPECT_EQ(walker.HandleMember(nullptr, nullptr), -2002);
    EXPECT_EQ(walker.HandleOdObjectPtr(nullptr, nullptr), -2002);

    OdMetaNonPersClass cls;
    // No linkedType is set. This missing description is found during the walk and gives -2006,
    // unlike the -2002 for null arguments.
    Place(cls, std::make_unique<OdNonPersClassMember>(), 0);  // no type description
    char object[8] = {};
    EXPECT_EQ(walker(&cls, static_cast<void*>(object)), -2006);
}

TEST_F(WalkerTest, LazyReferencesSetsAndContainerSets) {
    OdObjectWalker walker;
    OdMetaOnDemand refType;
    OdOnDemand empty;
    EXPECT_EQ(walker.HandleOnDemand(&empty, &refType), 0);  // no identity: nothing loaded

    OdMetaNonPersClass cls;
    OdMetaContainerSet containers;
    auto member = std::make_unique<OdContainerMember>();
    // The member does have a description here, so the result 0 comes from the kind of set and not
    // from a missing type, which would be an error.
    member->linkedType = HandleOf(containers, 19);
    Place(cls, std::move(member), 0);
    char object[64] = {};
    EXPECT_EQ(walker(&cls, static_cast<void*>(object)), 0);  // a container set is skipped

    OdMetaTypeSet values;
    values.typeId = 3;
    EXPECT_EQ(walker.HandleTypeSet(reinterpret_cast<OdSet*>(object), &values), 0);  // no manager
}

TEST_F(WalkerTest, EmbeddedObjectsAreWalkedAtTheirMemberOffset) {
    OdMetaNonPersClass inner;
    HandleOf(inner, 170);
    AddTypeMember(inner, 7, 4);
    OdMetaNonPersClass outer;
    AddTypeMember(outer, 2, 0);
    auto embedded = std::make_unique<OdNonPersClassMember>();
    // Access method 1 embeds the object in the outer one, where the pointer tests use 2.
    embedded->accmeth = 1;
    embedded->linkedType = inner.handle;
    Place(outer, std::move(embedded), 8);
    char object[16] = {};
    RecordingWalker walker;
    walker.origin = object;
    EXPECT_EQ(walker(&outer, static_cast<void*>(object)), 0);
    // The inner value lies at 8 + 4 = 12: the member's offset in the outer class plus the value's
    // offset in the inner one.
    EXPECT_EQ(walker.seen, (std::vector<std::pair<std::ptrdiff_t, char>>{{0, 2}, {12, 7}}));
}

// ---- functors -----------------------------------------------------------------------------------

struct ClassOnly : OdMetaTypeFunctor {
    // Only the general class handler is overridden, so a specific kind arrives here just when its
    // own handler passes it on.
    void HandleOdMetaClass(OdMetaClass* t) override { seen.push_back(t); }
    std::vector<OdMetaType*> seen;
};
struct SetOnly : OdMetaTypeFunctor {
    void HandleOdMetaSet(OdMetaSet* t) override { seen.push_back(t); }
    std::vector<OdMetaType*> seen;
};

TEST(FunctorTest, GeneralHandlersReceiveTheKindsTheyCover) {
    OdMetaPersClass pers;
    OdMetaNonPersClass nonPers;
    OdMetaPersContainer container;
    OdMetaOnDemand onDemand;
    OdMetaPersClassSet persSet;
    OdMetaNonPersClassSet nonPersSet;
    OdMetaTypeSet typeSet;
    OdMetaOnDemandSet onDemandSet;
    OdMetaContainerSet containerSet;
    OdMetaBasicType basic;
    // One description of each kind tested, all run through both functors; the order of this list
    // is the order expected in seen.
    std::vector<OdMetaType*> all = {&pers,    &nonPers, &container,   &onDemand,     &persSet,
                                    &nonPersSet, &typeSet, &onDemandSet, &containerSet, &basic};
    ClassOnly classes;
    SetOnly sets;
    for (OdMetaType* t : all) {
        classes(t);
        sets(t);
    }
    // The container counts as a class. The lazy reference and the basic type reach neither
    // functor, and the container set is missing from the sets below.
    EXPECT_EQ(classes.seen, (std::vector<OdMetaType*>{&pers, &nonPers, &container}));
    EXPECT_EQ(sets.seen,
              (std::vector<OdMetaType*>{&persSet, &nonPersSet, &typeSet, &onDemandSet}));
}

struct MemberEntries : OdIdxEntryFunctor {
    void HandleOdIdxMemberEntry(OdIdxMemberEntry* e) override {
        seen.push_back(e);
        // Notes the path the functor holds at the moment of the call, to show that it is still the
        // caller's while the parts of a compound are handled.
        currents.push_back(current);
    }
    std::vector<OdIdxEntry*> seen;
    std::vector<OdIndexMP*> currents;
};

TEST(FunctorTest, CompoundEntriesReachTheHandlersThroughTheirParts) {
    auto* compound = new OdIdxCompoundEntry();
    auto* first = new OdIdxMemberEntry();
    auto* second = new OdIdxMemberEntry();
    compound->AppendComponent(first);
    compound->AppendComponent(second);
    MemberEntries functor;
    OdIndexCompoundMP path(nullptr, nullptr);
    // Set before the call, because the functor takes only the entry; both parts of the compound
    // are then handled with this same path.
    functor.current = &path;
    functor(compound);
    EXPECT_EQ(functor.seen, (std::vector<OdIdxEntry*>{first, second}));
    EXPECT_EQ(functor.currents, (std::vector<OdIndexMP*>{&path, &path}));
    compound->Forget();
}

struct MemberNames : OdMemberFunctor {
    void HandleOdMember(OdMember* m) override {
        names.emplace_back(m->membername.StrGet());
        // The walk itself sets current to the layout entry of the member being handled, so a
        // handler can reach the offset as well as the member.
        entries.push_back(current);
    }
    std::vector<std::string> names;
    std::vector<OdMemberParam*> entries;
};

TEST_F(WalkerTest, ForEachMemberVisitsTheLayoutInOrder) {
    OdMetaPersClass cls;
    // Set by hand to the value HandleOf uses for a prepared description, since this class gets no
    // handle.
    cls.linkState = 2;
    const char* names[] = {"b1", "b2", "o1", "o2", "o3"};
    for (int i = 0; i < 5; ++i) AddTypeMember(cls, 3, i * 4)->membername = OdString(names[i]);
    MemberNames functor;
    cls.ForEachMember(functor);
    EXPECT_EQ(functor.names, (std::vector<std::string>{"b1", "b2", "o1", "o2", "o3"}));
    ASSERT_EQ(functor.entries.size(), 5u);
    // Compared by address: the functor has to see the very entries that Place appended, the first
    // and the last in layout order.
    EXPECT_EQ(functor.entries[0], params[0].get());
    EXPECT_EQ(functor.entries[4], params[4].get());
}

}  // namespace
