// The generic key extractor: registered at the kernel root, it walks an object along a member
// path and makes one key part per selected value; cycles end, types and members are chosen by
// parameters, and its trace of object ids stays off unless configured.
#include <odcore/odclassdict.h>
#include <odcore/odindexkeyextractor.h>
#include <odcore/odindexstream.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>

#include <odsys/smp_io.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../kerneltest.h"
#include "indextest.h"

namespace {

// A persistent object with a text, a number and a pointer to another one.
struct Doc : OdObject {
    Doc(uint16_t high, uint32_t low) : OdObject(nullptr, Id(high, low), tuple) {}
    // The id sits in one slot per thread, so the returned address outlasts the call, but the next
    // call on the same thread overwrites it.
    static OdObjId* Id(uint16_t high, uint32_t low) {
        static thread_local OdObjId id;
        id = OdObjId(high, low, 0);
        return &id;
    }
    OdPtr2SurrTuple* tuple = nullptr;
    OdString text;
    int32_t value = 0;
    OdObject* other = nullptr;
};

// Measures the distance on a probe object, counted from its OdObject part and not from the start
// of Doc, because the walker is given an OdObject pointer and the offsets have to apply to that
// address.
template <typename T>
int32_t OffsetOf(T Doc::*field) {
    Doc probe(0, 0);
    return static_cast<int32_t>(reinterpret_cast<char*>(&(probe.*field)) -
                                reinterpret_cast<char*>(static_cast<OdObject*>(&probe)));
}

// Describes Doc by hand, with a class description, its handle and three members, so that the
// walker can read Doc objects without a stored dictionary.
class KeyExtractorTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        typeMgr = OdTypeMgr::DefaultTypeMgr(nullptr);
        cls.typeName = OdString("Doc");
        cls.descid = OdClassId(120, 1);
        cls.linkState = 2;
        handle = std::make_unique<OdMetaTypeHandle>(cls.descid, &dict);
        // Handle and class description refer to each other. Both directions must be set before the
        // link member below takes cls.handle as its linked type.
        handle->loadedDesc = &cls;
        cls.handle = handle.get();
        textMember = AddType("text", 11, OffsetOf(&Doc::text), sizeof(OdString));
        valueMember = AddType("value", 5, OffsetOf(&Doc::value), 4);
        auto link = std::make_unique<OdPersClassMember>();
        link->membername = OdString("other");
        link->accmeth = 2;
        link->linkedType = cls.handle;
        otherMember = Place(std::move(link), OffsetOf(&Doc::other));
        a.text = OdString("alpha");
        a.value = 42;
        b.text = OdString("beta");
        b.value = 7;
        // Closes a ring: from a the walk reaches b, and from b it comes back to a. Tests that need
        // a single object cut it by clearing a.other.
        a.other = &b;
        b.other = &a;
    }

    OdMember* AddType(const char* name, uint8_t code, int32_t offset, uint32_t memsize) {
        auto member = std::make_unique<OdTypeMember>();
        member->membername = OdString(name);
        member->typeId = code;
        member->NumArrItems = 1;
        member->memsize = memsize;
        return Place(std::move(member), offset);
    }
    // The class description gets raw addresses, while the fixture's vectors own the objects. These
    // live on the heap, so neither the moves nor the growth of the vectors changes an address
    // already handed out.
    OdMember* Place(std::unique_ptr<OdMember> member, int32_t offset) {
        auto param = std::make_unique<OdMemberParam>(member.get());
        param->memoffset = offset;
        cls.AppendMemberParam(param.get());
        params.push_back(std::move(param));
        members.push_back(std::move(member));
        return members.back().get();
    }
    std::vector<std::string> Walk(OdObject& start, std::vector<OdMember*> path,
                                  const OdParameterSet& parameters) {
        OdMultipleIndexDataStream stream(1);
        GenericIndexExtractorWalker walker(typeMgr, stream, std::move(path));
        // The parameters choose types and members, so they are read before the walk starts. The
        // parts are returned as copied texts because the stream ends with this call.
        walker.ReadParameters(parameters);
        EXPECT_EQ(walker.Walk(&cls, &start), 0);
        return Parts(stream);
    }

    OdTypeMgr* typeMgr = nullptr;
    OdClassDict dict;
    OdMetaPersClass cls;
    std::unique_ptr<OdMetaTypeHandle> handle;
    std::vector<std::unique_ptr<OdMember>> members;
    std::vector<std::unique_ptr<OdMemberParam>> params;
    OdMember* textMember = nullptr;
    OdMember* valueMember = nullptr;
    OdMember* otherMember = nullptr;
    Doc a{1, 100};
    Doc b{1, 200};
};

TEST_F(KeyExtractorTest, GenericIsRegisteredOnceAtTheRoot) {
    OdIndexKeyExtractor* generic = root->GetIndexExtractor(OdString("generic"));
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->GetName(), OdString("generic"));
    GenericIndexKeyExtractor second;
    EXPECT_EQ(root->AppendIndexExtractor(second), -2052);
    EXPECT_EQ(root->GetIndexExtractor(OdString("generic")), generic) << "the first stays";
}

TEST_F(KeyExtractorTest, ObjectsReferringToEachOtherAreWalkedOnceEach) {
    OdParameterList none;
    EXPECT_EQ(Walk(a, {}, none), (std::vector<std::string>{"alpha", "beta"}));
    // An object reached twice contributes once.
    Doc c{1, 300};
    c.text = OdString("gamma");
    c.other = &b;
    // Now b points at itself, the shortest cycle: c gives gamma, b gives beta, and the step from b
    // to b adds nothing.
    b.other = &b;
    EXPECT_EQ(Walk(c, {}, none), (std::vector<std::string>{"gamma", "beta"}));
}

TEST_F(KeyExtractorTest, WithoutIncludeTypeOnlyStringsAreIndexed) {
    // With the link in place b would add parts of its own, for example 7 after 42 in the case with
    // the integer type name.
    a.other = nullptr;
    // Code 5 is the one SetUp gave to the value member, so the parameter matches that member
    // whatever the type manager calls the type.
    const char* intName = typeMgr->NameGet(5);
    ASSERT_NE(intName, nullptr);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> parameters;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"no parameters", {}, {"alpha"}},
        {"unknown type names fall back to strings", {{"includeType", "noSuchType"}}, {"alpha"}},
        {"a known type replaces strings", {{"includeType", intName}}, {"42"}},
        {"a member of any type", {{"includeMember", "value"}}, {"alpha", "42"}},
        {"an excluded member", {{"excludeMember", "text"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdParameterList parameters;
        for (const auto& [name, value] : c.parameters)
            parameters.Append(OdString(name), OdString(value), 1);
        EXPECT_EQ(Walk(a, {}, parameters), c.parts);
    }
}

TEST_F(KeyExtractorTest, PathLeadsTheWalkAndExclusionHoldsOnThePath) {
    OdParameterList none;
    // Along "other": a's own text is not on the path; everything of b is below its end.
    EXPECT_EQ(Walk(a, {otherMember}, none), (std::vector<std::string>{"beta"}));
    EXPECT_EQ(Walk(a, {textMember}, none), (std::vector<std::string>{"alpha"}));
    OdParameterList excluded;
    excluded.Append(OdString("excludeMember"), OdString("other"), 1);
    EXPECT_TRUE(Walk(a, {otherMember}, excluded).empty());
}

TEST_F(KeyExtractorTest, EmptyStringAddsAnEmptyPart) {
    a.text = OdString("");
    a.other = nullptr;
    OdMultipleIndexDataStream stream(1);
    GenericIndexExtractorWalker walker(typeMgr, stream, {});
    EXPECT_EQ(walker.Walk(&cls, &a), 0);
    // The count tells an empty text from no text at all: one part exists, with a null address and
    // the length 0.
    ASSERT_EQ(stream.GetCount(), 1u);
    ExpectNullPart(stream, 0, 0);
}

TEST_F(KeyExtractorTest, BufferFormIsNotOfferedAndSaysSo) {
    GenericIndexKeyExtractor generic;
    EXPECT_FALSE(generic.CanFillFromBuffer());
    EXPECT_TRUE(generic.CanFillFromObject());
    OdIndexDataStream* stream = nullptr;
    ASSERT_EQ(generic.CreateKeyStream(stream), 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Responsible(), 1);
    EXPECT_EQ(stream->GetCount(), 0u);
    OdParameterList none;
    // The cast picks the overload for a class buffer, the form that CanFillFromBuffer denies
    // above. It answers with an error code instead of filling the stream.
    EXPECT_EQ(generic.FillKeyStream(static_cast<OdPersClassBuffer*>(nullptr), handle.get(),
                                    nullptr, *stream, none, nullptr),
              -2999);
    delete stream;
}

TEST_F(KeyExtractorTest, FillTracesObjectIdsOnlyWhenConfigured) {
    smp_io* console = GetConsole();
    ASSERT_NE(console, nullptr);
    CaptureSink sink;
    _smp_io* previous = console->SetImplementation(&sink);
    GenericIndexKeyExtractor generic;
    OdParameterList none;
    OdIndexDataStream* stream = nullptr;
    ASSERT_EQ(generic.CreateKeyStream(stream), 0);
    EXPECT_EQ(generic.FillKeyStream(&a, handle.get(), nullptr, *stream, none, nullptr), 0);
    EXPECT_EQ(Parts(*stream), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(sink.out, "") << "off by default";
    // The extractor was made before this setting, so the setting is looked up at the fill and not
    // at construction.
    Set("genericIndexExtractor", "1", {"debug"});
    EXPECT_EQ(generic.FillKeyStream(&a, handle.get(), nullptr, *stream, none, nullptr), 0);
    // The sink is a local object, so the console gets its former implementation back before the
    // sink goes out of scope.
    console->SetImplementation(previous);
    // One line for the call, not one per object: it names a by its id 1-100, while b, reached in
    // the same walk, does not appear. The empty list and the null one both count as 0.
    EXPECT_EQ(sink.out,
              "GenericIndexExtractor::FillKeyStream Doc Object 1-100 PersParams: 0 TransParams: 0\n");
    delete stream;
}

}  // namespace
