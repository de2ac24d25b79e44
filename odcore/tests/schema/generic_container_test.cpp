// Generic persistent containers (a class part and a list, tree or array of element values in one
// data block) on a dictionary built in memory and on a real data file: their layout, member
// access by name, construction, copying and destruction (the sanitizer checks that no element,
// node pool or buffer is left behind), containers that cannot be made, and store and load
// through the stored form. Also ForgetCycle over lazy references of stored generic objects.
#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odbsarray.h>
#include <odcore/odbuffer.h>
#include <odcore/odbslist.h>
#include <odcore/odbstree.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odgeneric.h>
#include <odcore/odgenericwalkers.h>
#include <odcore/odmember.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odtypename.h>

#include <odbasics/odmempool.h>
#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "../containerfactory.h"
#include "../kerneltest.h"
#include "../storage/objectstoretest.h"

namespace {

// Sample (embedded): band, a long, and label, a string. Node (persistent): tag and a lazy
// reference partner to another Node. Containers with a site and a title of their own: samples in
// a list, a tree and an array; lazy references to nodes in a list; nodes themselves (which a
// generic container cannot hold); samples under set type 7.
class ContainerClasses {
public:
    // The pointer leads into this object, so it is good as long as the object lives. No count goes
    // with it; the null entry at the end closes the list.
    OdMetaTypeFactory* const* List() { return list; }

private:
    // Declaration order is initialisation order here: member factories first, then the arrays that
    // point at them, then the class factories that are handed the arrays. The arrays hold
    // addresses of this object's own members, so a copied object would still point into the one it
    // was copied from.
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBase[1] = {&object};

    OdMemberFactory band{1, 0, 0, static_cast<char>(OdT_LONG), OdString("band"), 0};
    OdMemberFactory label{1, 0, 0, static_cast<char>(OdT_STRING), OdString("label"), 0};
    OdMemberFactory* sampleMembers[2] = {&band, &label};
    OdMemberFactory tag{1, 0, 0, static_cast<char>(OdT_LONG), OdString("tag"), 0};
    // A lazy reference is described by the name of its type, NodeOnDemand, where a basic member
    // gets along with its type code. NodeRefs names its elements the same way.
    OdMemberFactory partner{1, 0, 0, OdFACTORY_ONDEMAND, OdString("NodeOnDemand"), 1,
                            OdString("partner"), 0};
    OdMemberFactory* nodeMembers[2] = {&tag, &partner};
    OdMemberFactory site{1, 0, 0, static_cast<char>(OdT_LONG), OdString("site"), 0};
    OdMemberFactory title{1, 0, 0, static_cast<char>(OdT_STRING), OdString("title"), 0};
    OdMemberFactory* boxMembers[2] = {&site, &title};

    OdClassFactory sampleFactory{OdClassId(180, 0), 2, 1, OdString("Sample"), 0, 0, nullptr,
                                 2, sampleMembers, 0, nullptr};
    // Node lists OdObject as its one base and Sample lists none. The tests look Node up as a
    // persistent class and Sample as a non-persistent one.
    OdClassFactory nodeFactory{OdClassId(181, 0), 4, 1, OdString("Node"), 0, 1, objectBase,
                               2, nodeMembers, 0, nullptr};
    OdMetaOnDemandFactory nodeRef{OdClassId(182, 0), OdString("Node")};
    // The number after the element name is the set type: 1 gives a list, 2 a tree, 3 an array, the
    // kinds kKinds expects for these names. The three classes share one set of member factories
    // through boxMembers.
    ContainerFactory sampleList{OdClassId(183, 0), "SampleList", "Sample", 1, 2, boxMembers};
    ContainerFactory sampleTree{OdClassId(184, 0), "SampleTree", "Sample", 2, 2, boxMembers};
    ContainerFactory sampleArray{OdClassId(185, 0), "SampleArray", "Sample", 3, 2, boxMembers};
    ContainerFactory nodeRefs{OdClassId(186, 0), "NodeRefs", "NodeOnDemand", 1, 0, nullptr};
    // This class and OddBox enter the dictionary like the others and can be looked up there. It is
    // making an object of them that yields null.
    ContainerFactory nodeBox{OdClassId(187, 0), "NodeBox", "Node", 1, 0, nullptr};
    ContainerFactory oddBox{OdClassId(188, 0), "OddBox", "Sample", 7, 0, nullptr};
    OdMetaTypeFactory* list[10] = {&sampleFactory, &nodeFactory, &nodeRef, &sampleList,
                                   &sampleTree,    &sampleArray, &nodeRefs, &nodeBox,
                                   &oddBox,        nullptr};
};

// A plain copy of one element. It owns its text, so lists of values can still be compared after
// the container they came from has changed or gone.
struct SampleValue {
    int32_t band;
    std::string label;
    bool operator==(const SampleValue&) const = default;
};

// The address of a member of a value or object block, checked by type code.
void* MemberAt(void* block, OdMetaClass* cls, const char* member, char code) {
    // The accessor takes the description first and the block afterwards, so one helper serves
    // elements inside a container as well as the block of a whole object. The lookup is checked
    // with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    OdMemberAccessor access(cls, OdString(member));
    access.Of(block);
    void* address = nullptr;
    EXPECT_EQ(access._Get(&address, code), 0) << member;
    return address;
}

// Appends samples, each constructed through its description in the storage the container hands
// out (an array is given room for all of them first).
void AppendSamples(OdBasicContainer* rep, OdMetaNonPersClass* sample, OdBase* base,
                   const std::vector<SampleValue>& values) {
    // The room asked for counts the new values alone, not elements already there, hence the check
    // that the array is empty. A second call on a filled array stops here. A fatal check in this
    // helper leaves the helper and not the test that called it.
    if (rep->GetKind() == OdBC_ARRAY) {
        ASSERT_EQ(rep->GetNum(), 0u);
        ASSERT_EQ(rep->SetExpectedSize(static_cast<uint32_t>(values.size())), 0);
    }
    // The order matters. PrepareInsert hands out raw storage and its node, the constructor turns
    // the storage into a sample, and only then may the members be assigned, since assigning to an
    // OdString needs a constructed one. PostInsert then takes the node in.
    for (const SampleValue& v : values) {
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        ASSERT_EQ(rep->PrepareInsert(place, node, nullptr), 0);
        ASSERT_EQ(CanonicConstructor(base, sample, place, 1), 0);
        *static_cast<int32_t*>(MemberAt(place, sample, "band", static_cast<char>(OdT_LONG))) =
            v.band;
        *static_cast<OdString*>(MemberAt(place, sample, "label", static_cast<char>(OdT_STRING))) =
            v.label.c_str();
        rep->PostInsert(node);
        // Raising the element count is a step of its own, left to the caller of PrepareInsert and
        // PostInsert.
        rep->IncrLength(1);
    }
}

std::vector<SampleValue> SamplesOf(OdBasicContainer* rep, OdMetaNonPersClass* sample) {
    std::vector<SampleValue> values;
    // The caller owns the iterator that Begin returns. A null iterator is read as a container
    // without elements and gives an empty result.
    std::unique_ptr<OdBasicIterator> it(rep->Begin());
    for (; it && it->NotDone(); it->Next()) {
        void* at = it->Current();
        values.push_back(
            {*static_cast<int32_t*>(MemberAt(at, sample, "band", static_cast<char>(OdT_LONG))),
             static_cast<OdString*>(MemberAt(at, sample, "label", static_cast<char>(OdT_STRING)))
                 ->StrGet()});
    }
    return values;
}

// The bands and the lengths of the labels all differ, so mixed-up elements show in a comparison.
// No label occurs inside another; the test that damages a data file relies on this when it
// searches for the third one.
const std::vector<SampleValue> kSamples = {
    {63, "the first band, with a label long enough for the heap"},
    {125, "the second band, with a label just as long as the first"},
    {250, "the third band, whose label is longer still than the other two"},
};

// Ties a class name from ContainerClasses to the kind its representation must report and to the
// size of the C++ object that sits at the end of the data block.
struct ContainerKind {
    const char* name;
    uint32_t kind;
    size_t representation;
};
const ContainerKind kKinds[] = {
    {"SampleList", OdBC_LIST, sizeof(OdBasicList)},
    {"SampleTree", OdBC_TREE, sizeof(OdBasicTree)},
    {"SampleArray", OdBC_ARRAY, sizeof(OdBasicArray)},
};

// Works without a database: the dictionary itself is passed wherever an OdBase is asked for.
// Objects made by a test have to be forgotten before TearDown, because their descriptions go with
// the dictionary.
class GenericContainerTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dict = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List()), 0);
        sample = GetMetaNonPersClass(dict.get(), OdString("Sample"));
        ASSERT_NE(sample, nullptr);
    }
    void TearDown() override {
        // The dictionary goes first, while the kernel is still running.
        dict.reset();
        KernelTest::TearDown();
    }
    OdMetaPersContainer* Container(const char* name) {
        // An unknown name gives null rather than a failed check, so the tests decide what a
        // missing class means.
        OdMetaPersClass* cls = GetMetaPersClass(dict.get(), OdString(name));
        return cls ? cls->AsMetaPersContainer() : nullptr;
    }
    OdCanonicPersContainer* Make(const char* name) {
        // The dynamic_cast maps both a failed make and an object that is no generic container to
        // null. The object starts with one count that belongs to the test, which gives it back
        // with Forget.
        return dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(dict.get(), OdString(name)));
    }

    // Declared before dict, so the factories are built before the dictionary that is made from
    // them and destroyed after it.
    ContainerClasses classes;
    std::unique_ptr<OdClassDict> dict;
    // Borrowed from dict and not deleted here.
    OdMetaNonPersClass* sample = nullptr;
};

TEST_F(GenericContainerTest, EachSetTypeKeepsItsElementsBehindTheClassPart) {
    for (const ContainerKind& k : kKinds) {
        // Names the class in the message of a check that fails inside the loop.
        SCOPED_TRACE(k.name);
        OdMetaPersContainer* type = Container(k.name);
        ASSERT_NE(type, nullptr);
        OdCanonicPersContainer* box = Make(k.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetClassIdentifier().GetLocalClassId(), type->descid);
        // The two identifiers of a container differ: the class identifier names the container's
        // own class, the description identifier the class of its elements.
        EXPECT_EQ(box->GetDescIdentifier().GetLocalClassId(), sample->descid);
        // This address is null although the container does have a representation. The way to it is
        // GetContainer, which must lead into the data block.
        EXPECT_EQ(box->GetRepAddress(), nullptr);
        EXPECT_EQ(box->GetBaseAddress(), box->GetData());

        // Layout: class part, header padded to 4, representation at the next multiple of 8.
        EXPECT_EQ(box->GetDataSize(), type->memSize);
        // Rounds up to a multiple of 8: a header of 20 bytes gives (20 + 7) & ~7 = 24, and one of
        // 24 stays at 24. The block then ends right behind the representation, so memSize is this
        // offset plus the representation's size.
        const uint32_t at = (type->canonicHeaderSize + 7u) & ~7u;
        EXPECT_EQ(type->canonicHeaderSize % 4, 0u);
        EXPECT_GE(type->canonicHeaderSize, type->classpartsize);
        EXPECT_EQ(type->memSize, at + k.representation);
        OdBasicContainer* rep = box->GetContainer();
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(static_cast<void*>(rep), static_cast<char*>(box->GetData()) + at);
        EXPECT_EQ(static_cast<void*>(rep),
                  type->GetContainerAddress(static_cast<OdObject*>(box->GetBaseAddress())));
        EXPECT_EQ(rep->GetKind(), k.kind);
        EXPECT_EQ(rep->GetNum(), 0u);

        // The class members by name, inside the class part.
        auto* site = static_cast<int32_t*>(MemberAt(box->GetData(), type, "site",
                                                    static_cast<char>(OdT_LONG)));
        auto* title = static_cast<OdString*>(MemberAt(box->GetData(), type, "title",
                                                      static_cast<char>(OdT_STRING)));
        // A fatal check, because both pointers are written through further down.
        ASSERT_TRUE(site && title);
        EXPECT_LT(reinterpret_cast<char*>(title),
                  static_cast<char*>(box->GetData()) + type->classpartsize);
        *site = 17;
        *title = "a title long enough to live on the heap, not in the block";
        // The other way in: the accessor is built from the object and needs no description or
        // block from the caller. It has to arrive at the same address as the lookup through the
        // description.
        OdMemberAccessor byObject(box, OdString("site"));
        void* address = nullptr;
        ASSERT_EQ(byObject._Get(&address, static_cast<char>(OdT_LONG)), 0);
        EXPECT_EQ(address, site);

        AppendSamples(rep, sample, dict.get(), kSamples);
        EXPECT_EQ(SamplesOf(rep, sample), kSamples);
        // The elements are taken down with the container (strings, nodes, pool, buffer).
        EXPECT_EQ(box->Forget(), 0);
    }
}

TEST_F(GenericContainerTest, ListsAndTreesTakeANodePoolSizedForTheirElement) {
    OdCanonicPersContainer* list = Make("SampleList");
    OdCanonicPersContainer* tree = Make("SampleTree");
    OdCanonicPersContainer* array = Make("SampleArray");
    ASSERT_TRUE(list && tree && array);
    // GetContainer returns the common base class, while the pools are reached through the list and
    // tree classes. The casts rely on the class names used above, whose set types are 1 for the
    // list and 2 for the tree.
    OdMemPool* listPool = static_cast<OdBasicList*>(list->GetContainer())->GetPool();
    OdMemPool* treePool = static_cast<OdBasicTree*>(tree->GetContainer())->GetPool();
    ASSERT_TRUE(listPool && treePool);
    // The expected node size is worked out from the element's size by each kind's own NodeSize.
    // The array has no nodes and is checked against the bare element size.
    EXPECT_EQ(listPool->GetNodeSize(), OdBasicList::NodeSize(sample->memSize));
    EXPECT_EQ(treePool->GetNodeSize(), OdBasicTree::NodeSize(sample->memSize));
    EXPECT_NE(listPool, treePool);
    EXPECT_EQ(static_cast<OdBasicArray*>(array->GetContainer())->GetElementSize(),
              sample->memSize);
    EXPECT_EQ(list->Forget(), 0);
    EXPECT_EQ(tree->Forget(), 0);
    EXPECT_EQ(array->Forget(), 0);
}

TEST_F(GenericContainerTest, AssignmentReplacesTheElementsWithIndependentCopies) {
    for (const ContainerKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        OdMetaPersContainer* type = Container(k.name);
        OdCanonicPersContainer* source = Make(k.name);
        OdCanonicPersContainer* target = Make(k.name);
        ASSERT_TRUE(type && source && target);
        // The source gets three elements and a title, so that one assignment has to carry both the
        // elements and the class part. The target begins with a single element, and an array
        // target has room for just that one until the assignment makes more.
        AppendSamples(source->GetContainer(), sample, dict.get(), kSamples);
        // The target's own element goes.
        AppendSamples(target->GetContainer(), sample, dict.get(), {{1, "replaced"}});
        *static_cast<OdString*>(MemberAt(source->GetData(), type, "title",
                                         static_cast<char>(OdT_STRING))) = "copied title";

        // The target stands before the source. Afterwards the target holds the three copied
        // elements and not four, as its own was removed.
        ASSERT_EQ(CanonicAssignment(dict.get(), type, target, source, 1, 0), 0);
        EXPECT_EQ(SamplesOf(target->GetContainer(), sample), kSamples);
        EXPECT_EQ(*static_cast<OdString*>(MemberAt(target->GetData(), type, "title",
                                                   static_cast<char>(OdT_STRING))),
                  OdString("copied title"));
        // Copies, not shared values: changing the source leaves the target as it was.
        std::unique_ptr<OdBasicIterator> first(source->GetContainer()->Begin());
        *static_cast<OdString*>(MemberAt(first->Current(), sample, "label",
                                         static_cast<char>(OdT_STRING))) = "changed afterwards";
        EXPECT_EQ(SamplesOf(target->GetContainer(), sample), kSamples);
        // Assigning again replaces rather than adds.
        ASSERT_EQ(CanonicAssignment(dict.get(), type, target, source, 1, 0), 0);
        // Three elements and not six. The changed label in front shows that the second call copied
        // the source anew and did not merely leave the first copy standing.
        EXPECT_EQ(SamplesOf(target->GetContainer(), sample).size(), kSamples.size());
        EXPECT_EQ(SamplesOf(target->GetContainer(), sample).front().label, "changed afterwards");
        // The source goes first, so the target is destroyed when nothing of the source is left to
        // lean on.
        EXPECT_EQ(source->Forget(), 0);
        EXPECT_EQ(target->Forget(), 0);
    }
}

TEST_F(GenericContainerTest, TheCopyWalkerBuildsAFreshRepresentationInRawMemory) {
    for (const ContainerKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        OdMetaPersContainer* type = Container(k.name);
        OdCanonicPersContainer* source = Make(k.name);
        ASSERT_TRUE(type && source);
        AppendSamples(source->GetContainer(), sample, dict.get(), kSamples);
        // Zeroed bytes of the size the description asks for, with no object in them yet. The
        // unique_ptr frees the bytes and runs no destructors, so the elements need the destructor
        // walk at the end of the loop.
        std::unique_ptr<unsigned char[]> block(new unsigned char[type->memSize]());
        OdCanonicCopyConstructor copy(dict->GetTypeMgr(), source->GetData(), block.get());
        ASSERT_EQ(copy(static_cast<OdMetaClass*>(type), source->GetData()), 0);
        // The representation is found through the description alone, since the raw block has no
        // container object around it that could be asked.
        auto* rep = static_cast<OdBasicContainer*>(
            type->GetContainerAddress(reinterpret_cast<OdObject*>(block.get())));
        EXPECT_EQ(rep->GetKind(), k.kind);
        EXPECT_EQ(SamplesOf(rep, sample), kSamples);
        // Arrays keep their elements in a buffer and have no pool to compare.
        if (k.kind != OdBC_ARRAY) {
            // A pool of its own: the source's goes with the source.
            OdMemPool* mine = k.kind == OdBC_LIST ? static_cast<OdBasicList*>(rep)->GetPool()
                                                  : static_cast<OdBasicTree*>(rep)->GetPool();
            OdMemPool* theirs =
                k.kind == OdBC_LIST ? static_cast<OdBasicList*>(source->GetContainer())->GetPool()
                                    : static_cast<OdBasicTree*>(source->GetContainer())->GetPool();
            EXPECT_NE(mine, theirs);
        }
        EXPECT_EQ(source->Forget(), 0);
        // Read again after the source is gone: a string, node or pool still shared with it would
        // now be freed memory, which the sanitizer reports.
        EXPECT_EQ(SamplesOf(rep, sample), kSamples);
        // Takes down the elements and the representation but leaves the bytes, which belong to
        // block.
        OdCanonicDestructor destroy(dict->GetTypeMgr());
        EXPECT_EQ(destroy(static_cast<OdMetaClass*>(type), static_cast<void*>(block.get())), 0);
    }
}

TEST_F(GenericContainerTest, ContainersThatCannotBeMadeAreNull) {
    // A typed null for the tuple parameter; none of these calls needs a real one.
    OdPtr2SurrTuple* tuple = nullptr;
    // Persistent objects cannot be held in place, set type 7 has no representation.
    for (const char* name : {"NodeBox", "OddBox"}) {
        SCOPED_TRACE(name);
        OdMetaPersContainer* type = Container(name);
        ASSERT_NE(type, nullptr);
        // Asked twice, directly from the maker and by class name through OdObject::Make, since
        // both ways have to report the failure as null.
        EXPECT_EQ(CanonicMakePersContainer(type, dict.get(), nullptr, tuple, nullptr), nullptr);
        EXPECT_EQ(OdObject::Make(dict.get(), OdString(name)), nullptr);
    }
    EXPECT_EQ(CanonicMakePersContainer(nullptr, dict.get(), nullptr, tuple, nullptr), nullptr);

    // An element that cannot be resolved.
    OdMetaPersContainer* list = Container("SampleList");
    // The cases from here on alter a description inside the dictionary. Each change is undone
    // before the next case begins, as otherwise a later null could come from an earlier change.
    OdMetaTypeHandle* element = list->elementHandle;
    list->elementHandle = nullptr;
    EXPECT_EQ(CanonicMakePersContainer(list, dict.get(), nullptr, tuple, nullptr), nullptr);
    list->elementHandle = element;

    // A member that cannot be constructed: no block, size 0, and the container is destroyed
    // without a destructor walk (the maker hands out nothing). Caller memory is left alone.
    OdMember* site = nullptr;
    // Member 0 from the start is site, the first entry of boxMembers.
    ASSERT_EQ(list->GetMember(site, 0, OdSTART), 0);
    OdTypeMember* typed = site->AsTypeMember();
    ASSERT_NE(typed, nullptr);
    const uint8_t code = typed->typeId;
    typed->typeId = 120;  // a code the type manager does not know
    {
        // The inner block ends before the type code is put back, so the destructor of direct runs
        // while the description is still broken. It must then cope with an object that has no data
        // block.
        OdCanonicPersContainer direct(list, dict.get(), nullptr, tuple);
        EXPECT_EQ(direct.BuildDataBlock(list), OdERR_NOT_CREATED);
        EXPECT_EQ(direct.GetData(), nullptr);
        EXPECT_EQ(direct.GetDataSize(), 0u);
        EXPECT_EQ(direct.GetContainer(), nullptr);
    }
    // Storage supplied by the caller, aligned for the object to be built in it. The failed call
    // gets it first and the good call afterwards, which shows that a failure leaves it usable.
    alignas(OdCanonicPersContainer) unsigned char place[sizeof(OdCanonicPersContainer)];
    EXPECT_EQ(CanonicMakePersContainer(list, dict.get(), nullptr, tuple, place), nullptr);
    typed->typeId = code;
    void* made = CanonicMakePersContainer(list, dict.get(), nullptr, tuple, place);
    // With storage given, the maker builds the object there and returns that same address.
    ASSERT_EQ(made, static_cast<void*>(place));
    // The object lies in a local array, so its destructor is called directly; nothing may try to
    // free the memory.
    static_cast<OdCanonicPersContainer*>(made)->~OdCanonicPersContainer();

    // A description not prepared as a generic container has no room for its representation.
    const uint32_t size = list->memSize;
    // Shrinks the described block to the header alone. A prepared description counts the padding
    // and the representation as well.
    list->memSize = list->canonicHeaderSize;
    EXPECT_EQ(CanonicMakePersContainer(list, dict.get(), nullptr, tuple, nullptr), nullptr);
    list->memSize = size;
}

TEST_F(GenericContainerTest, LazyReferenceElementsAreGenericReferencesOfTheirType) {
    OdMetaPersContainer* type = Container("NodeRefs");
    // The reference type is looked up under the name of the class it refers to, Node, and not as
    // NodeOnDemand.
    OdMetaOnDemand* refType = GetMetaOnDemand(dict.get(), OdString("Node"));
    OdCanonicPersContainer* box = Make("NodeRefs");
    ASSERT_TRUE(type && refType && box);
    OdBasicContainer* rep = box->GetContainer();
    // The same steps as in AppendSamples, but without members to fill in: the references are
    // constructed and never set, so the copy further down has to deal with references that point
    // nowhere.
    for (int i = 0; i < 2; ++i) {
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        ASSERT_EQ(rep->PrepareInsert(place, node, nullptr), 0);
        ASSERT_EQ(CanonicConstructor(dict.get(), refType, place, 1), 0);
        rep->PostInsert(node);
        rep->IncrLength(1);
    }
    std::unique_ptr<OdBasicIterator> it(rep->Begin());
    auto* ref = static_cast<OdOnDemand*>(it->Current());
    // The dynamic_cast needs a properly constructed object with its virtual table in the element's
    // storage, so it also proves that the constructor call built one there.
    EXPECT_NE(dynamic_cast<OdCanonicOnDemand*>(ref), nullptr);
    EXPECT_EQ(ref->GetClassIdentifier().GetLocalClassId(), refType->descid);
    OdCanonicPersContainer* copy = Make("NodeRefs");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(CanonicAssignment(dict.get(), type, copy, box, 1, 0), 0);
    EXPECT_EQ(copy->GetContainer()->GetNum(), 2u);
    EXPECT_EQ(box->Forget(), 0);
    EXPECT_EQ(copy->Forget(), 0);
}

// The same classes on a database with a data file: generic objects are stored and loaded
// through the stored form of their descriptions.
class GenericStoreTest : public KernelTest {
protected:
    // A directory and a dictionary come first, then the database is created through a connection
    // used for nothing else, and last the fixture's own connection opens it with the dictionary.
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        // The kernel's end destroys the listed dictionary.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List(), nullptr, OdString("generic")),
                  0);
        ASSERT_EQ(dict->AllowsGenericAccess(), 1);
        sample = GetMetaNonPersClass(dict, OdString("Sample"));
        ASSERT_NE(sample, nullptr);
        // Closed, and destroyed at the end of SetUp; the tests work through base.
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
        // Connecting is done once. Closing the database later leaves the connection in place, so
        // Reopen can open it again without another Connect.
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(Reopen(), 0);
    }
    void TearDown() override {
        // A test can end with the database closed, when a check fails between its Close and the
        // next Open. An open one is closed before the kernel goes, because the kernel takes the
        // dictionary with it.
        if (base.GetState() == OdOPENED) base.Close();
        KernelTest::TearDown();
    }
    // Closes the database (when open) and opens it again: nothing stays in memory.
    int Reopen() {
        // In SetUp the database is not open yet, so this step is skipped and the call simply opens
        // it. An error from Close is returned and no Open is tried.
        if (base.GetState() == OdOPENED) {
            if (const int r = base.Close(); r != 0) return r;
        }
        return base.Open(OdString("runs"), 0, dict, 0);
    }
    OdRef RefOf(OdObject* object) {
        OdRef ref;
        object->GetRef(ref);
        return ref;
    }
    OdObject* Load(const OdRef& ref) {
        // Get is given a copy, so the caller's reference stays as it was. The object arrives with
        // a count for the caller, who gives it back with Forget.
        OdRef asked(ref);
        OdObject* got = nullptr;
        EXPECT_EQ(base.GetMgr()->Get(got, asked, &base, nullptr, nullptr), 0);
        return got;
    }
    int32_t& Tag(OdObject* node) {
        // The result refers into the node's own data block and is good only while the node is in
        // memory.
        return *static_cast<int32_t*>(
            MemberAt(node->GetBaseAddress(), node->GetMetaType(), "tag",
                     static_cast<char>(OdT_LONG)));
    }
    OdOnDemand& Partner(OdObject* node) {
        // Asks for any type, as partner is a lazy reference and not a basic value with a code of
        // its own. Setting it changes the object in memory; the data file follows with the next
        // Store.
        return *static_cast<OdOnDemand*>(MemberAt(node->GetBaseAddress(), node->GetMetaType(),
                                                  "partner", OdACCESSOR_ANY_TYPE));
    }

    ContainerClasses classes;
    // Not owned by the fixture, which is why this is a plain pointer and TearDown does not delete
    // it.
    OdClassDict* dict = nullptr;
    OdMetaNonPersClass* sample = nullptr;
    OdBase base;
};

TEST_F(GenericStoreTest, ContainersComeBackFromTheDataFileWithTheirMembersAndElements) {
    // Keeps what outlives the objects: a pointer into the constant table and the reference under
    // which the container was stored.
    std::vector<std::pair<const ContainerKind*, OdRef>> stored;
    for (const ContainerKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // Made on the database and not on the dictionary as in GenericContainerTest, so that it
        // can be stored.
        auto* box = dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(&base, OdString(k.name)));
        ASSERT_NE(box, nullptr);
        OdMetaPersClass* type = box->GetMetaType();
        *static_cast<int32_t*>(
            MemberAt(box->GetData(), type, "site", static_cast<char>(OdT_LONG))) = 17;
        *static_cast<OdString*>(MemberAt(box->GetData(), type, "title",
                                         static_cast<char>(OdT_STRING))) = k.name;
        AppendSamples(box->GetContainer(), sample, &base, kSamples);
        ASSERT_EQ(box->Store(), 0);
        // The reference is taken while the object still exists; after Forget it is the one way
        // back to it.
        stored.emplace_back(&k, RefOf(box));
        EXPECT_EQ(box->Forget(), 0);
    }
    ASSERT_EQ(Reopen(), 0);
    for (const auto& [k, ref] : stored) {
        SCOPED_TRACE(k->name);
        auto* box = dynamic_cast<OdCanonicPersContainer*>(Load(ref));
        ASSERT_NE(box, nullptr);
        OdMetaPersClass* type = box->GetMetaType();
        EXPECT_EQ(box->GetClassIdentifier().GetLocalClassId(), type->descid);
        EXPECT_EQ(*static_cast<int32_t*>(
                      MemberAt(box->GetData(), type, "site", static_cast<char>(OdT_LONG))),
                  17);
        // Each container was given its own class name as title, so a reference that led to the
        // wrong container would show here.
        EXPECT_EQ(*static_cast<OdString*>(MemberAt(box->GetData(), type, "title",
                                                   static_cast<char>(OdT_STRING))),
                  OdString(k->name));
        ASSERT_NE(box->GetContainer(), nullptr);
        EXPECT_EQ(box->GetContainer()->GetKind(), k->kind);
        EXPECT_EQ(SamplesOf(box->GetContainer(), sample), kSamples);

        // Stored again after a change, loaded again: the elements are replaced, not added.
        std::unique_ptr<OdBasicIterator> first(box->GetContainer()->Begin());
        *static_cast<int32_t*>(MemberAt(first->Current(), sample, "band",
                                        static_cast<char>(OdT_LONG))) = 1;
        ASSERT_EQ(box->Store(), 0);
        // Loads the stored form into an object that already holds three elements. There must be
        // three afterwards and not six.
        EXPECT_EQ(box->Refresh(), 0);
        std::vector<SampleValue> changed = kSamples;
        // The expected values differ in one place: the first band is 1 where it was 63, so a
        // Refresh that brought back the old record would be noticed.
        changed.front().band = 1;
        EXPECT_EQ(SamplesOf(box->GetContainer(), sample), changed);
        EXPECT_EQ(box->Forget(), 0);
    }
}

TEST_F(GenericStoreTest, ADamagedContainerRecordIsAClearErrorAndLeavesNothingBehind) {
    auto* box = dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(&base, OdString("SampleTree")));
    ASSERT_NE(box, nullptr);
    AppendSamples(box->GetContainer(), sample, &base, kSamples);
    ASSERT_EQ(box->Store(), 0);
    const OdRef ref = RefOf(box);
    EXPECT_EQ(box->Forget(), 0);
    // Closed before the files are edited, so that the record is on disk and the next Open reads
    // the changed bytes.
    ASSERT_EQ(base.Close(), 0);

    // The stored length in front of the third label is made far too large: two elements load,
    // the third cannot.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    bool damaged = false;
    const std::string label = kSamples.back().label;
    for (const auto& file : files) {
        std::string bytes;
        {
            // Binary mode keeps the bytes as they are on any platform. The inner block closes the
            // reader before the same file is opened for writing.
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t at = bytes.find(label);
        // Besides files without the label this skips a hit in the first four bytes, where at - 4
        // would wrap around to a huge unsigned number.
        if (at == std::string::npos || at < 4) continue;
        // Four equal bytes make the same number in either byte order: 0x7F7F7F7F, or 2139062143,
        // which is still positive when read as signed. The file keeps its size, so nothing else in
        // it moves.
        std::memset(bytes.data() + at - 4, 0x7F, 4);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        damaged = true;
    }
    // Stops the test when no file held the label, since the load below would then have nothing to
    // trip over.
    ASSERT_TRUE(damaged) << files.size() << " files, none holds the label";
    ASSERT_EQ(base.Open(OdString("runs"), 0, dict, 0), 0);
    OdRef asked(ref);
    // Starts as a pointer that is not null, so the null expected below must have been written by
    // Get.
    OdObject* got = reinterpret_cast<OdObject*>(0x1);
    EXPECT_EQ(base.GetMgr()->Get(got, asked, &base, nullptr, nullptr), OdERR_BUFFER_CORRUPT);
    EXPECT_EQ(got, nullptr);
    // A failed load must not leave a half-built object registered in memory. The two elements that
    // were read before the error have to be freed too, which the sanitizer watches.
    OdObject* inMemory = nullptr;
    EXPECT_FALSE(base.GetMgr()->IsInMemory(ref.GetObjId(), inMemory, nullptr));
}

TEST_F(GenericStoreTest, LazyReferencesInAContainerFindTheirStoredObjects) {
    std::vector<OdRef> nodes;
    for (int32_t tag : {7, 8}) {
        OdObject* node = OdObject::Make(&base, OdString("Node"));
        ASSERT_NE(node, nullptr);
        Tag(node) = tag;
        ASSERT_EQ(node->Store(), 0);
        // The references are collected in the order of the tags, 7 then 8, and put into the list
        // in that order, so the tags read back later also check the order of the elements.
        nodes.push_back(RefOf(node));
        EXPECT_EQ(node->Forget(), 0);
    }
    OdMetaOnDemand* refType = GetMetaOnDemand(dict, OdString("Node"));
    auto* box = dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(&base, OdString("NodeRefs")));
    ASSERT_TRUE(refType && box);
    for (const OdRef& ref : nodes) {
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        ASSERT_EQ(box->GetContainer()->PrepareInsert(place, node, nullptr), 0);
        ASSERT_EQ(CanonicConstructor(&base, refType, place, 1), 0);
        OdRef target(ref);
        // The cast from the raw place is valid because the constructor has just built a reference
        // there. The reference is set before PostInsert takes the element in.
        static_cast<OdOnDemand*>(place)->SetRef(target);
        box->GetContainer()->PostInsert(node);
        box->GetContainer()->IncrLength(1);
    }
    ASSERT_EQ(box->Store(), 0);
    const OdRef boxRef = RefOf(box);
    EXPECT_EQ(box->Forget(), 0);
    ASSERT_EQ(Reopen(), 0);

    box = dynamic_cast<OdCanonicPersContainer*>(Load(boxRef));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetContainer()->GetNum(), 2u);
    std::vector<int32_t> tags;
    std::unique_ptr<OdBasicIterator> it(box->GetContainer()->Begin());
    for (; it->NotDone(); it->Next()) {
        auto* ref = static_cast<OdOnDemand*>(it->Current());
        EXPECT_EQ(ref->IsInMemory(), 0);  // loading the container loads no target
        OdObject* target = nullptr;
        // Get loads the node and counts it for the caller, so the tag can be read until Unget. The
        // 0 from Unget says the reference itself held nothing and the node is gone again.
        ASSERT_EQ(ref->Get(target), 0);
        tags.push_back(Tag(target));
        EXPECT_EQ(ref->Unget(target), 0);
    }
    EXPECT_EQ(tags, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(box->Forget(), 0);
}

TEST_F(GenericStoreTest, ForgetCycleFollowsTheReferencesAContainerHolds) {
    // A cycle through a container: its element holds the node, the node's partner the container.
    OdObject* node = OdObject::Make(&base, OdString("Node"));
    OdMetaOnDemand* refType = GetMetaOnDemand(dict, OdString("Node"));
    auto* box = dynamic_cast<OdCanonicPersContainer*>(OdObject::Make(&base, OdString("NodeRefs")));
    ASSERT_TRUE(node && refType && box);
    // Both objects are stored before they refer to each other, so that each has a reference the
    // other can be given.
    ASSERT_EQ(node->Store(), 0);
    ASSERT_EQ(box->Store(), 0);
    OdRef nodeRef = RefOf(node);
    OdRef boxRef = RefOf(box);
    void* place = nullptr;
    OdBasicNode* slot = nullptr;
    ASSERT_EQ(box->GetContainer()->PrepareInsert(place, slot, nullptr), 0);
    ASSERT_EQ(CanonicConstructor(&base, refType, place, 1), 0);
    box->GetContainer()->PostInsert(slot);
    box->GetContainer()->IncrLength(1);
    auto* element = static_cast<OdOnDemand*>(place);
    element->SetRef(nodeRef);
    // SetRef only tells the reference where it points; BeResponsible makes it hold a count on the
    // object. The node's count goes from 1, the test's own, to 2.
    ASSERT_EQ(element->BeResponsible(), 0);  // the node: 2
    Partner(node).SetRef(boxRef);
    ASSERT_EQ(Partner(node).BeResponsible(), 0);  // the container: 2
    ASSERT_TRUE(element->IsResponsible() && Partner(node).IsResponsible());
    ASSERT_EQ(node->Forget(), 1);  // held by the container's element alone

    // At depth 2 the references are no edges: the container stays, held by the node.
    EXPECT_EQ(box->ForgetCycle(OdNO_ONDEMAND), 1);
    // Gives the test its count back, so the deeper walk starts from the same 2 as the one before.
    box->Remember();
    // At depth 3 the walk goes through the container's elements: both are freed.
    EXPECT_EQ(box->ForgetCycle(OdDEEP), 0);
    OdObject* inMemory = nullptr;
    // The pointers box and node are dead by now, so the question is asked with the identifiers
    // saved earlier.
    EXPECT_FALSE(base.GetMgr()->IsInMemory(nodeRef.GetObjId(), inMemory, nullptr));
    EXPECT_FALSE(base.GetMgr()->IsInMemory(boxRef.GetObjId(), inMemory, nullptr));
}

TEST_F(GenericStoreTest, TheExtentOfAClassByNameWalksItsStoredObjects) {
    for (int32_t tag : {1, 2, 3}) {
        OdObject* node = OdObject::Make(&base, OdString("Node"));
        ASSERT_NE(node, nullptr);
        Tag(node) = tag;
        ASSERT_EQ(node->Store(), 0);
        EXPECT_EQ(node->Forget(), 0);
    }
    OdMetaPersClass* nodeClass = GetMetaPersClass(dict, OdString("Node"));
    std::unique_ptr<OdAllSet> all(OdAllSet::Make(&base, OdString("Node")));
    ASSERT_NE(all, nullptr);
    EXPECT_NE(dynamic_cast<OdCanonicAllSet*>(all.get()), nullptr);
    EXPECT_EQ(all->GetDescIdentifier().GetLocalClassId(), nodeClass->descid);
    // The set reports the same class identifier as an ordinary all-set object, although it is an
    // OdCanonicAllSet. The class it ranges over is told by the description identifier.
    EXPECT_EQ(all->GetClassIdentifier(), OdObjectSet(OdINDIRECT, OdALLSET).GetClassIdentifier());
    EXPECT_FALSE(all->IsBound());  // binds on first use
    EXPECT_EQ(all->GetNum(), 3u);
    EXPECT_TRUE(all->IsBound());
    std::vector<int32_t> tags;
    int got = 0;
    // The loop has no upper bound and ends with the first result that is not 0. With three stored
    // nodes the calls for 0, 1 and 2 succeed and the one for 3 ends it.
    for (long i = 0;; ++i) {
        OdObject* object = nullptr;
        got = all->Get(object, i, OdSTART);
        if (got != 0) break;
        tags.push_back(Tag(object));
        EXPECT_EQ(all->Unget(object), 0);
    }
    EXPECT_EQ(got, -2005);
    // Sorted because the order in which an extent hands out its objects is not what is tested
    // here.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int32_t>{1, 2, 3}));
    // Made on the same database but never stored, so the extent still counts three objects while
    // it exists.
    OdObject* outsider = OdObject::Make(&base, OdString("Node"));
    ASSERT_NE(outsider, nullptr);
    EXPECT_EQ(all->Append(outsider), -2998);  // objects join an extent by being stored
    EXPECT_EQ(all->GetNum(), 3u);
    EXPECT_EQ(outsider->Forget(), 0);

    // No extent: an embedded class, an unknown name, a class marked without extent.
    EXPECT_EQ(OdAllSet::Make(&base, OdString("Sample")), nullptr);
    EXPECT_EQ(OdAllSet::Make(&base, OdString("Nothing")), nullptr);
    EXPECT_EQ(OdAllSet::Make(nullptr, OdString("Node")), nullptr);
    // Sets one bit of the attributes and later clears just that bit, leaving the others alone. The
    // complement is an unsigned int, hence the cast to the field's 16 bits.
    nodeClass->classattr |= 4;
    EXPECT_EQ(nodeClass->MakeAllSet(&base), nullptr);
    nodeClass->classattr &= static_cast<uint16_t>(~4u);
}

// Two stored nodes whose lazy references hold each other in memory, each also held once from
// outside, then loaded again.
class StoredCycleTest : public GenericStoreTest {
protected:
    // The nodes are stored twice: once so that each has a reference to give to the other, and
    // again with those references set. The local a and b hide the members of the same names, which
    // stay null until LoadCycle.
    void SetUp() override {
        GenericStoreTest::SetUp();
        OdObject* a = OdObject::Make(&base, OdString("Node"));
        OdObject* b = OdObject::Make(&base, OdString("Node"));
        ASSERT_TRUE(a && b);
        Tag(a) = 1;
        Tag(b) = 2;
        ASSERT_EQ(a->Store(), 0);
        ASSERT_EQ(b->Store(), 0);
        refA = RefOf(a);
        refB = RefOf(b);
        // Set but not made responsible, so the references hold no counts and both Forget calls
        // further down still reach 0.
        Partner(a).SetRef(refB);
        Partner(b).SetRef(refA);
        ASSERT_EQ(a->Store(), 0);
        ASSERT_EQ(b->Store(), 0);
        EXPECT_EQ(a->Forget(), 0);
        EXPECT_EQ(b->Forget(), 0);
        ASSERT_EQ(Reopen(), 0);
    }
    // Loads both and lets each one's partner reference hold the other in memory; the caller
    // holds a once, b is held only by a's reference.
    void LoadCycle() {
        // The counts step by step: Load gives a 1, Get gives b 1, and BeResponsible raises b to 2.
        // The second Get and BeResponsible take a to 2 and 3. The two Unget calls then give back
        // what Get had counted, leaving a at 2 and b at 1.
        a = Load(refA);
        ASSERT_NE(a, nullptr);
        OdObject* got = nullptr;
        ASSERT_EQ(Partner(a).Get(got), 0);
        b = got;
        ASSERT_EQ(Tag(b), 2);
        ASSERT_EQ(Partner(a).BeResponsible(), 0);
        ASSERT_EQ(Partner(b).Get(got), 0);
        // Get must find the node already in memory. A second copy of it would close no cycle.
        ASSERT_EQ(got, a);
        ASSERT_EQ(Partner(b).BeResponsible(), 0);
        ASSERT_EQ(Partner(b).Unget(got), 1 + 1);  // the caller's and b's reference
        ASSERT_EQ(Partner(a).Unget(b), 1);        // a's reference alone
        ASSERT_EQ(a->GetLinkCount(), 2);
        ASSERT_TRUE(Partner(a).IsInMemory() && Partner(b).IsInMemory());
    }
    // Needed after the nodes are freed, when a and b can no longer be used.
    OdRef refA, refB;
    OdObject* a = nullptr;
    OdObject* b = nullptr;
};

TEST_F(StoredCycleTest, AtDepthThreeLazyReferencesThatHoldTheirObjectsAreFollowed) {
    LoadCycle();
    OdObject* inMemory = nullptr;
    // a drops from 2 to 1, and that 1 belongs to b, whose own count belongs to a. Nothing outside
    // holds the pair, so both go.
    EXPECT_EQ(a->ForgetCycle(OdDEEP), 0);  // both freed
    EXPECT_FALSE(base.GetMgr()->IsInMemory(refA.GetObjId(), inMemory, nullptr));
    EXPECT_FALSE(base.GetMgr()->IsInMemory(refB.GetObjId(), inMemory, nullptr));
}

TEST_F(StoredCycleTest, AtDepthTwoLazyReferencesAreNoEdges) {
    LoadCycle();
    // Only the caller's count goes: b's reference still holds a, and nothing is freed.
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), 1);
    EXPECT_EQ(b->GetLinkCount(), 1);
    // The walk marks the objects it passes. The marks must be gone afterwards, or a later walk
    // would take these objects for already handled.
    EXPECT_FALSE(a->isVisited());
    EXPECT_FALSE(b->isVisited());
    // Held once more from outside, the pair goes at depth 3.
    a->Remember();
    // After the call at depth 2 the two nodes were holding nothing but each other. Remember gave
    // the test a count again, which this call gives up, and a and b must not be used after it.
    EXPECT_EQ(a->ForgetCycle(OdDEEP), 0);
}

// Compiled classes get their extents from the generic layer too.
using CompiledExtentTest = ObjectStoreTest;

TEST_F(CompiledExtentTest, TheExtentOfACompiledClassIsGenericAndHandsOutCompiledObjects) {
    ASSERT_EQ(CreateDatabase(), 0);
    // The heights add up to 7, so the sum checks that both objects came out without depending on
    // their order.
    for (int32_t height : {3, 4}) {
        Panel* panel = New<Panel>();
        panel->height = height;
        ASSERT_EQ(panel->Store(), 0);
        panel->Forget();
    }
    std::unique_ptr<OdAllSet> all(OdAllSet::Make(&base, OdString("Panel")));
    ASSERT_NE(all, nullptr);
    EXPECT_NE(dynamic_cast<OdCanonicAllSet*>(all.get()), nullptr);
    EXPECT_EQ(all->GetDescIdentifier().GetLocalClassId(), OdClassId(160, 1));
    EXPECT_EQ(all->GetNum(), 2u);
    int32_t sum = 0;
    for (long i = 0; i < 2; ++i) {
        OdObject* object = nullptr;
        ASSERT_EQ(all->Get(object, i, OdSTART), 0);
        // The generic extent has to hand out real objects of the compiled class, so the cast must
        // succeed and the height can be read as an ordinary field.
        auto* panel = dynamic_cast<Panel*>(object);
        ASSERT_NE(panel, nullptr);
        sum += panel->height;
        // The height has been read by now; after Unget the panel may no longer be in memory.
        all->Unget(object);
    }
    EXPECT_EQ(sum, 7);
}

}  // namespace
