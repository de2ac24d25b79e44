// The class dictionary's own operations: qualified class names and the look-ups of handles
// and descriptions.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A name without "@" gives -2803, one with an empty side gives -2002. Both outputs start as "keep"
// to show that a rejected name leaves them alone. In "a@b@c" the second sign stays in the schema
// name "b@c".
TEST(ClassDictSplitName, SplitsAtTheFirstAtSignOrRejectsTheName) {
    struct Case {
        const char* name;
        int result;
        const char* className;
        const char* schemaName;
    };
    const Case cases[] = {
        {"Road@noise", 0, "Road", "noise"},
        {"a@b@c", 0, "a", "b@c"},
        {"x@y", 0, "x", "y"},
        {"Road", -2803, "keep", "keep"},
        {"", -2803, "keep", "keep"},
        {"@noise", -2002, "keep", "keep"},
        {"Road@", -2002, "keep", "keep"},
        {"@", -2002, "keep", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdString className("keep");
        OdString schemaName("keep");
        EXPECT_EQ(OdClassDict::SplitClassName(OdString(c.name), className, schemaName), c.result);
        EXPECT_EQ(std::string(className.StrGet()), c.className);
        EXPECT_EQ(std::string(schemaName.StrGet()), c.schemaName);
    }
}

// Adds its classes to the dictionary's own application class list, not to a separate list set for
// link look-ups.
class ClassDictLookupTest : public ::testing::Test {
protected:
    // A loaded application class description of that id and version.
    OdMetaPersClass* AddClass(uint16_t number, uint16_t version, const char* name) {
        // linkState is left as constructed: these tests need a loaded description, not a prepared
        // one.
        auto* cls = new OdMetaPersClass();
        cls->descid = OdClassId(number, version);
        cls->typeName = OdString(name);
        cls->dictBinding = &dict;
        EXPECT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        return cls;
    }

    OdClassDict dict;
};

// GetHandle makes a stub for an id it does not know and gives the same one out again.
// GetHandleByVersion merely searches: it finds the stub of (130, 2) once that exists, and answers
// -2003 for (140, 1).
TEST_F(ClassDictLookupTest, AnUnknownClassIdGetsOneStubHandle) {
    AddClass(120, 1, "Barrier");
    const OdClassId unknown(130, 2);
    OdMetaTypeHandle* first = nullptr;
    ASSERT_EQ(dict.GetHandle(first, unknown), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->descid, unknown);
    // A stub carries the id but no description, so code that gets a handle from GetHandle has to
    // check loadedDesc before using it.
    EXPECT_EQ(first->loadedDesc, nullptr);
    EXPECT_EQ(dict.GetStubCount(), 1u);
    OdMetaTypeHandle* second = nullptr;
    ASSERT_EQ(dict.GetHandle(second, unknown), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(dict.GetStubCount(), 1u);

    // A known version is found, not stubbed; the exact look-up knows the stub now.
    OdMetaTypeHandle* known = nullptr;
    ASSERT_EQ(dict.GetHandle(known, OdClassId(120, 1)), 0);
    ASSERT_NE(known->loadedDesc, nullptr);
    EXPECT_EQ(dict.GetStubCount(), 1u);
    OdMetaTypeHandle* exact = nullptr;
    EXPECT_EQ(dict.GetHandleByVersion(exact, unknown), 0);
    EXPECT_EQ(exact, first);
    EXPECT_EQ(dict.GetHandleByVersion(exact, OdClassId(140, 1)), -2003);
}

TEST_F(ClassDictLookupTest, ThreadsAskingForOneUnknownClassIdShareOneStub) {
    constexpr int kThreads = 4;
    std::vector<OdMetaTypeHandle*> found(kThreads, nullptr);
    // Starts at -1, so a thread that never stored a result fails the check for 0.
    std::vector<int> results(kThreads, -1);
    {
        // std::jthread joins when it is destroyed, so the end of this block waits for the threads
        // before the results are read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // A thread writes to its own slots of found and results, so these need no lock.
                // Each round overwrites the one before, which leaves the handles of id 249 for the
                // comparison below.
                for (int round = 0; round < 50; ++round)
                    results[t] = dict.GetHandle(found[t], OdClassId(static_cast<uint16_t>(200 + round), 1));
            });
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], 0);
        EXPECT_EQ(found[t], found[0]);
    }
    // Covers the earlier rounds too: 4 threads make 200 calls for the ids 200 to 249, and a stub
    // made twice for one id would push the count past 50.
    EXPECT_EQ(dict.GetStubCount(), 50u);
    EXPECT_EQ(dict.GetAppClasses().GetNumEntries(), 50u);
}

// The id (54, 0) is not among the application classes, of which there are none here. The stub
// count of 0 shows that the system classes are searched before a stub is made.
TEST_F(ClassDictLookupTest, SystemClassesAreFoundAfterTheApplicationClasses) {
    ASSERT_EQ(dict.GetSystemClasses().RegisterStaticHandles(&dict), 0);
    OdMetaTypeHandle* handle = nullptr;
    ASSERT_EQ(dict.GetHandle(handle, OdClassId(54, 0)), 0);
    EXPECT_EQ(handle->descid, OdClassId(54, 0));
    EXPECT_EQ(dict.GetStubCount(), 0u);
}

// The first index counts classes, not versions: 125 has index 1 although it was added third. The
// second starts at the newest version, so for class 120 it gives version 3, then 1, then -2005.
TEST_F(ClassDictLookupTest, GetByIndexStepsDownTheVersionsAndEndsPastTheOldest) {
    AddClass(120, 1, "Barrier");
    AddClass(120, 3, "Barrier");
    AddClass(125, 1, "Road");
    struct Case {
        unsigned long index;
        unsigned short versionIndex;
        int result;
        uint16_t number;
        uint16_t version;
    };
    const Case cases[] = {
        {0, 0, 0, 120, 3}, {0, 1, 0, 120, 1}, {0, 2, -2005, 0, 0},
        {1, 0, 0, 125, 1}, {1, 1, -2005, 0, 0}, {2, 0, -2005, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.versionIndex);
        OdMetaTypeHandle* handle = nullptr;
        // An ASSERT, because the check of descid further down would go through a null handle if
        // the call failed unexpectedly.
        ASSERT_EQ(dict.Get(handle, c.index, c.versionIndex), c.result);
        if (c.result != 0) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        EXPECT_EQ(handle->descid, OdClassId(c.number, c.version));
    }
}

// OdCURRENT counts from a cursor, so it gives -2999 until OdSTART has set one. With one class of
// the kind, a step of 1 from there ends with -2005.
TEST_F(ClassDictLookupTest, GetByKindNeedsACursorAndMayBeForbidden) {
    OdMetaPersClass* road = AddClass(125, 1, "Road");
    const OdClassId kind = OdMetaPersClass::ClassIdentifier.GetLocalClassId();
    OdMetaType* desc = nullptr;
    EXPECT_EQ(dict.GetByKind(desc, kind, OdCURRENT, 1), -2999);
    ASSERT_EQ(dict.GetByKind(desc, kind, OdSTART, 0), 0);
    EXPECT_EQ(desc, road);
    EXPECT_EQ(dict.GetByKind(desc, kind, OdCURRENT, 1), -2005);

    // While this mode is set, even OdSTART is turned down, with -2998 and a null description;
    // after the reset the iteration works again.
    dict.SetRunningMode(OdRUNMODE_NO_KIND_ITERATION);
    EXPECT_EQ(dict.GetByKind(desc, kind, OdSTART, 0), -2998);
    EXPECT_EQ(desc, nullptr);
    dict.ResetRunningMode(OdRUNMODE_NO_KIND_ITERATION);
    EXPECT_EQ(dict.GetByKind(desc, kind, OdEND, 0), 0);
}

TEST_F(ClassDictLookupTest, TheKernelClassesComeOnceLinkedPreparedAndBound) {
    OdMetaTypeFactory::MakeDefaultTypeDescs(&dict);
    // Kept to show below that a second call adds nothing; 18 is also the number of ids in the
    // loop, so a change to the built-in set needs both brought up to date.
    const uint32_t made = dict.GetNumDescs();
    EXPECT_EQ(made, 18u);  // the classes below
    for (uint16_t number : {0, 71, 72, 73, 74, 75, 77, 78, 79, 85, 86, 87, 88, 89, 95, 96, 97, 98}) {
        SCOPED_TRACE(number);
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(dict.GetClassDesc(handle, static_cast<unsigned long>(number)), 0);
        ASSERT_NE(handle->loadedDesc, nullptr);
        // linkState 2 is the prepared state, and GetBase has to give the dictionary the
        // descriptions were made for.
        EXPECT_EQ(handle->loadedDesc->linkState, 2);
        EXPECT_EQ(handle->loadedDesc->GetBase(), &dict);
    }
    // A dictionary that has application classes receives none.
    OdMetaTypeFactory::MakeDefaultTypeDescs(&dict);
    EXPECT_EQ(dict.GetNumDescs(), made);
    // The list of factories ends with a null pointer, so this one is empty. It is accepted with 0,
    // as is no list at all.
    OdMetaTypeFactory* none[] = {nullptr};
    EXPECT_EQ(dict.AddBuiltinDescs(none), 0);
    EXPECT_EQ(dict.AddBuiltinDescs(nullptr), 0);
}

TEST_F(ClassDictLookupTest, DiscontinuedAndUnbuiltOperationsChangeNothing) {
    AddClass(120, 1, "Barrier");
    // The refusal leaves the class in place: the exact look-up below still finds it with its
    // description loaded.
    EXPECT_EQ(dict.DeleteDesc(OdClassId(120, 1)), -2996);
    OdMetaTypeHandle* handle = nullptr;
    EXPECT_EQ(dict.GetHandleByVersion(handle, OdClassId(120, 1)), 0);
    EXPECT_NE(handle->loadedDesc, nullptr);
    EXPECT_EQ(dict.Update(), -2999);
}

}  // namespace
