// Description handles: conditions, loading by stored identity or class id, binding to compiled
// classes, on-demand link and prepare steps, unloading.
#include <odcore/odmetahandle.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "schematest.h"

namespace {

// Modes 0 to 3 all need a dictionary. Without one, GetClassPtr gives null and -2015 whatever the
// mode, and LoadClassDesc gives the same code. GetClassDesc has no error argument, so null is all
// its caller gets to see.
TEST(MetaTypeHandleTest, WithoutDictionaryEveryModeFails) {
    OdMetaTypeHandle handle(OdClassId(150, 1), nullptr);
    for (short mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        // Reset in each pass, so that the code left by the previous mode cannot satisfy the check.
        int err = 0;
        EXPECT_EQ(handle.GetClassPtr(err, mode), nullptr);
        EXPECT_EQ(err, -2015);
    }
    int err = 0;
    EXPECT_EQ(handle.LoadClassDesc(err), nullptr);
    EXPECT_EQ(err, -2015);
    EXPECT_EQ(handle.GetClassDesc(), nullptr);
}

// The conditions depend on the identity held in the handle and not on a loaded description. A
// handle with just a class id counts as never loaded. Setting objId ends that state although
// nothing was loaded, and SetInvalid marks the handle invalid without taking it back to never
// loaded.
TEST(MetaTypeHandleTest, Conditions) {
    OdMetaTypeHandle classOnly(OdClassId(150, 1), nullptr);
    EXPECT_TRUE(classOnly.WasNeverLoaded());
    EXPECT_FALSE(classOnly.IsInvalid());
    OdMetaTypeHandle stored(OdClassId(150, 1), nullptr);
    stored.objId = OdObjId(1, 7, 0);
    EXPECT_FALSE(stored.WasNeverLoaded());
    EXPECT_FALSE(stored.IsInvalid());
    stored.SetInvalid();
    EXPECT_TRUE(stored.IsInvalid());
    EXPECT_FALSE(stored.WasNeverLoaded());
    EXPECT_EQ(stored.loadedDesc, nullptr);
}

// A handle with neither a class id nor a stored identity gives nothing to search by, so the call
// is refused with -2017. That keeps it apart from -2015 (no dictionary) and -2003 (class not
// found).
TEST(MetaTypeHandleTest, InvalidHandleOfADictionaryIsRefused) {
    TableDict dict;
    OdMetaTypeHandle handle(OdNoClassId, &dict);
    int err = 0;
    EXPECT_EQ(handle.GetClassPtr(err, 1), nullptr);
    EXPECT_EQ(err, -2017);
}

// The first call finds the description by searching the extent, points it back to the handle,
// takes over its stored identity and reports one update to the dictionary. From then on the handle
// answers from loadedDesc, so the search count stays at 1.
TEST(MetaTypeHandleTest, NeverLoadedHandleLoadsOnceAndRecordsItsIdentity) {
    TableDict dict;
    OdObjId storedId(2, 40, 0);
    OdPtr2SurrTuple* tuple = nullptr;
    auto* desc = new StepClass(nullptr, &storedId, tuple);  // as loaded from its record
    desc->descid = OdClassId(150, 1);
    desc->typeName = "A";
    dict.extent.push_back(desc);
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    // Starts at -1 so that a 0 afterwards proves the call wrote it.
    int err = -1;
    OdMetaType* first = handle.GetClassPtr(err, 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(first, desc);
    EXPECT_EQ(desc->handle, &handle);
    ASSERT_EQ(dict.updated.size(), 1u);
    EXPECT_EQ(handle.objId.GetLow(), 40u);
    EXPECT_EQ(handle.objId.GetHigh(), 2u);
    EXPECT_FALSE(handle.WasNeverLoaded());
    EXPECT_EQ(dict.searches, 1);
    EXPECT_EQ(handle.GetClassPtr(err, 1), desc);
    EXPECT_EQ(dict.searches, 1);  // no second load
    // Mode 1 only loads. Both counters start at 0 and count upwards, so a sum of 0 means neither
    // step ran.
    EXPECT_EQ(desc->links + desc->prepares, 0);
    handle.UnloadClassDesc(OdFLAT);
    EXPECT_EQ(handle.loadedDesc, nullptr);
}

// The version belongs to the identity: a handle for 150/1 must not accept a description of 150/2.
// A wrong version and a class number missing altogether both end in -2003, so the caller cannot
// tell them apart by the code.
TEST(MetaTypeHandleTest, ClassIdNotInTheExtentIsNotFound) {
    TableDict dict;
    auto* other = new StepClass();
    other->descid = OdClassId(150, 2);  // the same class in another version
    dict.extent.push_back(other);
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    int err = 0;
    EXPECT_EQ(handle.GetClassPtr(err, 1), nullptr);
    EXPECT_EQ(err, -2003);
    EXPECT_EQ(other->GetLinkCount(), 1);  // the hit was given back
    EXPECT_EQ(handle.loadedDesc, nullptr);
    OdMetaTypeHandle absent(OdClassId(151, 1), &dict);
    EXPECT_EQ(absent.GetClassPtr(err, 1), nullptr);
    EXPECT_EQ(err, -2003);
    // No handle took this description, so the test gives up the remaining count itself. Where a
    // load succeeds, the tests call UnloadClassDesc instead.
    other->Forget();
}

// A handle that already has an objId is loaded by that identity: one fetch and no search. The
// extent is left empty here, so a search could not have found the class.
TEST(MetaTypeHandleTest, StoredHandleAsksTheObjectManager) {
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(150, 1);
    dict.stored.push_back({OdObjId(3, 9, 0), desc});
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    handle.objId = OdObjId(3, 9, 0);
    int err = 0;
    EXPECT_EQ(handle.GetClassPtr(err, 1), desc);
    EXPECT_EQ(dict.fetches, 1);
    EXPECT_EQ(dict.searches, 0);
    handle.UnloadClassDesc(OdFLAT);
}

// A compiled class of the application with its factory row.
OdObject* MakeNothing(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void*) { return nullptr; }
// The class number 150 is the second argument here but the first one of OdClassId. The cases below
// match this identifier with OdClassId(150, 1).
const OdClassIdentifier appClass(1, 150, nullptr);

// Loading compares the class id of the description with the factory rows. On a match the row, its
// construct function and its object size are recorded in the description. Without one it still
// loads, but with no row and size 0. Version 2 of class 150 stays unbound because the row is for
// version 1.
TEST(MetaTypeHandleTest, LoadingBindsToTheCompiledRowUnlessVersion65535) {
    // The table is handed over without a length, so the row with the null identifier marks its
    // end.
    OdFactoryTab rows[] = {
        {&appClass, MakeNothing, nullptr, nullptr, nullptr, {}, 48, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr},
    };
    struct Case {
        uint16_t version;
        bool bound;
    } cases[] = {{1, true}, {65535, false}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TableDict dict;
        dict.SetFactoryTab(rows);
        auto* desc = new StepClass();
        desc->descid = OdClassId(150, c.version);
        dict.extent.push_back(desc);
        OdMetaTypeHandle handle(OdClassId(150, c.version), &dict);
        int err = 0;
        ASSERT_EQ(handle.GetClassPtr(err, 1), desc);
        // Comparing with c.bound checks both directions: a bound case must have the row, an
        // unbound one must not.
        EXPECT_EQ(desc->factoryRow == &rows[0], c.bound);
        EXPECT_EQ(desc->constructFn == MakeNothing, c.bound);
        EXPECT_EQ(desc->memSize, c.bound ? 48u : 0u);
        handle.UnloadClassDesc(OdFLAT);
    }
}

// No factory table is set on this dictionary, so the row for class 98 can only come from the
// kernel's own table. The check names row 1, so reordering that table breaks it.
TEST(MetaTypeHandleTest, SystemClassesBindToTheKernelTable) {
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(98, 0);
    dict.extent.push_back(desc);
    OdMetaTypeHandle handle(OdClassId(98, 0), &dict);
    int err = 0;
    ASSERT_EQ(handle.GetClassPtr(err, 1), desc);
    EXPECT_EQ(desc->factoryRow, &OdKernelFactoryTab[1]);
    handle.UnloadClassDesc(OdFLAT);
}

// Mode 2 links from state 0 only. Mode 3 prepares from states 0 and 1 but not from 2 or 4. For
// mode 3 and state 0 the handle asks for preparing alone, so links stays 0 and prepares becomes 1.
TEST(MetaTypeHandleTest, StepsRunOnlyWhenDue) {
    struct Case {
        short mode;
        int32_t state;
        int links;
        int prepares;
    } cases[] = {
        {1, 0, 0, 0}, {2, 0, 1, 0}, {2, 5, 0, 0}, {2, 1, 0, 0}, {2, 4, 0, 0},
        {3, 0, 0, 1}, {3, 1, 0, 1}, {3, 4, 0, 0}, {3, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << c.state);
        TableDict dict;
        auto* desc = new StepClass();
        desc->descid = OdClassId(150, 1);
        desc->linkState = c.state;
        dict.extent.push_back(desc);
        OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
        int err = -1;
        EXPECT_EQ(handle.GetClassPtr(err, c.mode), desc);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(desc->links, c.links);
        EXPECT_EQ(desc->prepares, c.prepares);
        // The linking flag must be off again after the call, whether or not a step ran.
        EXPECT_EQ(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);
        handle.UnloadClassDesc(OdFLAT);
    }
}

// A failed prepare does not undo the load: the handle keeps the description, and only the caller
// gets null. Code that needs to know whether something is loaded must look at loadedDesc, not at
// the result.
TEST(MetaTypeHandleTest, FailingStepGivesNullAndTheCode) {
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(150, 1);
    desc->prepareResult = -2006;
    dict.extent.push_back(desc);
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    int err = 0;
    EXPECT_EQ(handle.GetClassPtr(err, 3), nullptr);
    EXPECT_EQ(err, -2006);
    EXPECT_EQ(handle.loadedDesc, desc);  // loaded, not prepared
    EXPECT_EQ(handle.GetClassDesc(), nullptr);
    // One attempt came from GetClassPtr and one from GetClassDesc. The failure is not remembered,
    // so each call tries again.
    EXPECT_EQ(desc->prepares, 2);
    handle.UnloadClassDesc(OdFLAT);
}

TEST(MetaTypeHandleTest, NoStepWhileTheDictionaryRunsOne) {
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(150, 1);
    dict.extent.push_back(desc);
    ASSERT_EQ(dict.BeginLinkStep(), 0);  // this thread runs a step
    EXPECT_TRUE(dict.InLinkStep());
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    int err = -1;
    // Mode 3 asks for a prepared class but succeeds here with one that is merely loaded. Inside a
    // step, err 0 is therefore no proof that the class is prepared.
    EXPECT_EQ(handle.GetClassPtr(err, 3), desc);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(desc->prepares, 0);
    EXPECT_NE(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);  // the running step keeps it
    dict.EndLinkStep();
    EXPECT_FALSE(dict.InLinkStep());
    EXPECT_EQ(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);
    EXPECT_EQ(handle.GetClassPtr(err, 3), desc);  // after the step it is prepared at once
    EXPECT_EQ(desc->prepares, 1);
    handle.UnloadClassDesc(OdFLAT);
}

// Scopes inside the thread's own step (the loads and look-ups of a linking pass each open one)
// nest: they answer 1, and neither their ends nor their count touch the step, which runs until
// the scope that began it ends. A scope on another dictionary is a step of its own.
TEST(MetaTypeHandleTest, ScopesInsideTheThreadsStepNestAndEndNothing) {
    TableDict dict;
    TableDict other;
    {
        OdLinkStepScope outer(&dict);
        ASSERT_EQ(outer.Result(), 0);
        EXPECT_FALSE(outer.Nested());
        {
            OdLinkStepScope inner(&dict);
            EXPECT_EQ(inner.Result(), 1);
            EXPECT_TRUE(inner.Nested());
            {
                OdLinkStepScope deeper(&dict);
                EXPECT_EQ(deeper.Result(), 1);
                // Ends at the closing brace just before deeper does, in reverse order of
                // construction. The checks after the brace find the step on other finished and the
                // one on dict still running.
                OdLinkStepScope elsewhere(&other);
                EXPECT_EQ(elsewhere.Result(), 0);
                EXPECT_TRUE(other.InLinkStep());
            }
            EXPECT_FALSE(other.InLinkStep());
            EXPECT_EQ(other.GetRunningMode() & OdRUNMODE_LINKING, 0u);
            EXPECT_TRUE(dict.InLinkStep());
            EXPECT_NE(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);
        }
        EXPECT_TRUE(dict.InLinkStep());
        EXPECT_NE(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);
        // A step begun by hand nests the same way and ends with its own end.
        EXPECT_EQ(dict.BeginLinkStep(), 1);
        dict.EndLinkStep();
        EXPECT_TRUE(dict.InLinkStep());
    }
    EXPECT_FALSE(dict.InLinkStep());
    EXPECT_EQ(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);
    // Another thread finds the step ended: it begins its own at once.
    int result = -1;
    // The thread writes result and the test reads it only after join, so the two accesses cannot
    // overlap.
    std::thread([&] {
        OdLinkStepScope scope(&dict);
        result = scope.Result();
    }).join();
    EXPECT_EQ(result, 0);
    // A scope without a dictionary is accepted and answers 0, the same value as for a step it
    // began.
    OdLinkStepScope none(nullptr);
    EXPECT_EQ(none.Result(), 0);
}

// GetClassDesc loads the description itself if the handle has none yet. States 4 and 2 both count
// as prepared, so it returns the description without calling prepare, as mode 3 of GetClassPtr
// does.
TEST(MetaTypeHandleTest, GetClassDescOfAPreparedDescriptionTakesNoStep) {
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(150, 1);
    desc->linkState = 4;
    dict.extent.push_back(desc);
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    EXPECT_EQ(handle.GetClassDesc(), desc);
    EXPECT_EQ(desc->prepares, 0);
    desc->linkState = 2;
    EXPECT_EQ(handle.GetClassDesc(), desc);
    handle.UnloadClassDesc(OdFLAT);
}

// A deep unload of the base reaches the derived class through the handle recorded with AddDerived,
// and both handles must end up empty. The link from derived back to base closes a circle, so the
// unload has to notice a handle it is already working on.
TEST(MetaTypeHandleTest, DeepUnloadUnloadsDerivedClassesFirst) {
    TableDict dict;
    auto* base = new StepClass();
    base->descid = OdClassId(150, 1);
    auto* derived = new StepClass();
    derived->descid = OdClassId(151, 1);
    dict.extent = {base, derived};
    OdMetaTypeHandle baseHandle(OdClassId(150, 1), &dict);
    OdMetaTypeHandle derivedHandle(OdClassId(151, 1), &dict);
    int err = 0;
    ASSERT_EQ(baseHandle.GetClassPtr(err, 1), base);
    ASSERT_EQ(derivedHandle.GetClassPtr(err, 1), derived);
    base->AddDerived(&derivedHandle);
    derived->AddDerived(&baseHandle);  // a damaged cycle must not loop
    EXPECT_EQ(baseHandle.UnloadClassDesc(OdDEEP), 0);
    EXPECT_EQ(baseHandle.loadedDesc, nullptr);
    EXPECT_EQ(derivedHandle.loadedDesc, nullptr);
    EXPECT_EQ(baseHandle.UnloadClassDesc(OdDEEP), 0);  // nothing loaded: nothing to do
}

// Whichever thread comes first, there may be one search and one prepare in total, and all four
// callers must get the same description.
TEST(MetaTypeHandleTest, ConcurrentCallersLoadAndPrepareOnce) {
    TableDict dict;
    auto* desc = new StepClass();
    desc->descid = OdClassId(150, 1);
    dict.extent.push_back(desc);
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    constexpr int threadCount = 4;
    std::vector<OdMetaType*> results(threadCount, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run. Each
    // thread writes only its own element of a vector sized beforehand, so results needs no lock.
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&handle, &results, i] {
            int err = 0;
            results[i] = handle.GetClassPtr(err, 3);
        });
    for (std::thread& t : threads) t.join();
    for (OdMetaType* result : results) EXPECT_EQ(result, desc);
    EXPECT_EQ(dict.searches, 1);
    EXPECT_EQ(desc->prepares, 1);
    handle.UnloadClassDesc(OdFLAT);
}

// With a master dictionary, GetDescId gives the id the master holds for the handle, 65501/3, and
// not the handle's own 150/1. For a handle directly in the master, the result is the address of
// its own descid field, so the master's override is not used there.
TEST(MetaTypeHandleTest, DescIdOfASubSchemaComesFromTheMaster) {
    struct Master : TableDict {
        const OdClassId* GetHandleClassId(OdMetaTypeHandle*) override { return &masterId; }
        OdClassId masterId{65501, 3};
    } master;
    struct Sub : TableDict {
        OdClassDict* GetMasterDict() override { return master; }
        OdClassDict* master = nullptr;
    } sub;
    sub.master = &master;
    OdMetaTypeHandle handle(OdClassId(150, 1), &sub);
    EXPECT_EQ(*handle.GetDescId(), OdClassId(65501, 3));
    OdMetaTypeHandle plain(OdClassId(150, 1), &master);
    EXPECT_EQ(plain.GetDescId(), &plain.descid);
}

}  // namespace
