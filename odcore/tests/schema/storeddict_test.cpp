// The stored class dictionary: creating it with the kernel's persistent classes, adding
// descriptions, closing and opening it again (deferred or in full), its private transaction,
// the factory table it binds, and damaged dictionary files.
#include <odcore/odadmin.h>
#include <odcore/odassoc.h>
#include <odcore/odclassident.h>
#include <odcore/odinit.h>

#include <odsys/smp_io.h>

#include <cstdio>
#include <filesystem>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odbucket.h>
#include <odcore/odmgr.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include "storeddicttest.h"

namespace {

// Makes dictionaries in the fixture's database directory, changes them, closes and reopens them,
// and compares counts, names, ids and return codes with fixed values. A new dictionary starts with
// the 28 classes listed here, in this order, so one added class makes 29. Reopening takes one of
// two routes: deferred, from the stored class table, or in full, over the extent. A class added
// outside a modify phase reaches the deferred route only after the StoreClassTable helper has
// written that table, so tests that need both call it before Close.
const char* const kKernelOrder[] = {
    "OdObject",
    "OdPersistentFootPrint",
    "OdCluster",
    "OdStorage",
    "OdOLEStorage",
    "OdRight",
    "OdClassRight",
    "OdAttributeRight",
    "OdUser",
    "OdIndividual",
    "OdGroup",
    "OdClusterOnDemandLSet",
    "OdClusterOnDemand",
    "OdUserOnDemandCSet",
    "OdUserOnDemand",
    "OdGroupOnDemandCSet",
    "OdGroupOnDemand",
    "OdIndividualIndirectCSet",
    "OdRightOnDemandCSet",
    "OdRightOnDemand",
    "OdPersistentProperty",
    "OdPersistentPropertyOnDemand",
    "OdPersistentPropertyOnDemandLSet",
    "OdPersistentLock",
    "OdCheckOutProperty",
    "OdDeletedProperty",
    "OdPersistentWorkspace",
    "OdPersistentWorkspaceIndirectCSet",
};

}  // namespace

TEST_F(StoredDictTest, NewDictionaryHoldsTheKernelClassesInOrder) {
    OdClassDict* dict = CreateDict();
    ASSERT_EQ(dict->GetState(), OdOPENED);
    EXPECT_EQ(dict->GetNumDescs(), 28u);
    const std::vector<std::string> names = ExtentNames(dict);
    // This count is asserted rather than expected because the loop uses positions in names as
    // indexes into the 28 entries of kKernelOrder; a longer list would read past the table.
    ASSERT_EQ(names.size(), 28u);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(names[i], kKernelOrder[i]);
    }
}

TEST_F(StoredDictTest, PropertyClassesCarryTheirIndexDescriptions) {
    OdClassDict* dict = CreateDict();
    struct Case {
        const char* className;
        std::vector<std::string> indexes;
    };
    // The vectors are compared whole, so order counts too: OdCheckOutProperty passes only with
    // OdPropertyIX before OdCheckOutIX. For an empty list the index count must be 0, which skips
    // the inner loop.
    const Case cases[] = {
        {"OdPersistentLock", {"OdPropertyIX"}},
        {"OdCheckOutProperty", {"OdPropertyIX", "OdCheckOutIX"}},
        {"OdDeletedProperty", {"OdPropertyIX"}},
        {"OdPersistentProperty", {}},
        {"OdUser", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->Get(desc, OdString(c.className)), 0);
        OdMetaPersClass* cls = desc->AsMetaPersClass();
        ASSERT_NE(cls, nullptr);
        std::vector<std::string> names;
        for (long i = 0; i < static_cast<long>(cls->GetNumIdxDescs()); ++i) {
            OdIndexDesc* index = nullptr;
            ASSERT_EQ(cls->GetIdxDesc(index, i, OdSTART), 0);
            names.emplace_back(index->indexname.StrGet());
        }
        EXPECT_EQ(names, c.indexes);
    }
}

// Id 100 is the lowest user class id, as the ClassIdRanges test shows with 99 and 100. The id, the
// name and the members must all come back from the files after the reopen.
TEST_F(StoredDictTest, FirstClassAddedWithoutIdGetsOneHundredAndSurvivesAReopen) {
    OdClassDict* dict = CreateDict();
    unsigned short changes = 0xFFFF;
    OdMetaType* wall = factories.MakeWall(dict);
    ASSERT_EQ(dict->AddDesc(wall, changes, 0, nullptr), 0);
    EXPECT_EQ(wall->descid, OdClassId(100, 0));
    EXPECT_EQ(changes & 0x08, 0x08);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
    ASSERT_EQ(dict->Close(), 0);
    // Close empties the dictionary in memory, so the 29 found after the reopen can only come from
    // storage. The test looks the class up again by id instead of using the old pointer.
    EXPECT_EQ(dict->GetNumDescs(), 0u);

    // Added outside a phase, the class is not in the stored class table: the open loads every
    // description through the extent.
    Set("deferredOpen", "0");
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
    OdMetaType* reread = nullptr;
    ASSERT_EQ(dict->GetDescById(reread, 100), 0);
    EXPECT_EQ(reread->typeName, OdString("Wall"));
    OdMetaClass* cls = reread->AsMetaClass();
    ASSERT_NE(cls, nullptr);
    ASSERT_EQ(cls->GetNumMember(), 2u);
    OdMember* length = nullptr;
    // Positions count from zero at OdSTART, so 1 is the second of the two members.
    ASSERT_EQ(cls->GetMember(length, 1, OdSTART), 0);
    EXPECT_EQ(length->membername, OdString("length"));
    EXPECT_EQ(ExtentNames(dict).back(), "Wall");
}

// Walks through the answers of AddDesc: 0 when the description is taken in, the positive codes
// 2021 and 2022 when nothing is added, and a negative code for a refusal. Ownership follows the
// answer: after 0 the dictionary keeps the description, otherwise the caller still has to discard
// it.
TEST_F(StoredDictTest, AddDescLines) {
    OdClassDict* dict = CreateDict();
    // A transient class name is never added.
    unsigned short changes = 0xFFFF;
    OdMetaType* object = factories.MakeWall(dict);
    object->typeName = OdString("OdObject");
    // Since changes went in with all bits set, the 0 checked next shows that the call overwrites
    // it even when it adds nothing.
    EXPECT_EQ(dict->AddDesc(object, changes, 0, nullptr), 2022);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dict->GetNumDescs(), 28u);
    OdMetaClasses::DiscardDescription(object);

    // A class given id 120, then one without id: 121, version 0.
    OdMetaType* wall = factories.MakeWall(dict);
    wall->descid = OdClassId(120, 0);
    ASSERT_EQ(dict->AddDesc(wall, changes, 0, nullptr), 0);
    EXPECT_EQ(wall->descid, OdClassId(120, 0));
    OdMetaType* gate = factories.MakeGate(dict);
    ASSERT_EQ(dict->AddDesc(gate, changes, 0, nullptr), 0);
    // Ids 100 to 119 are still free here, yet the class gets 121: the next id follows the highest
    // one in use and does not fill gaps.
    EXPECT_EQ(gate->descid, OdClassId(121, 0));
    EXPECT_EQ(changes, 0x08);

    // The same class again, unchanged: the stored description stays (2021).
    OdMetaType* again = factories.MakeWall(dict);
    // The unchanged description is given the id already in use, 120, but does not replace the one
    // held: the lookup below must still return the pointer wall.
    EXPECT_EQ(dict->AddDesc(again, changes, 1, nullptr), 2021);
    EXPECT_EQ(again->descid, OdClassId(120, 0));
    OdMetaType* current = nullptr;
    ASSERT_EQ(dict->GetDescById(current, 120), 0);
    EXPECT_EQ(current, wall);
    OdMetaClasses::DiscardDescription(again);

    // Deleting and adding do not mix in one phase.
    dict->GetAppClasses().modifyFlags = 0x01;
    OdMetaType* late = factories.MakeWall(dict);
    // The flag was set by hand, without a phase being begun. It goes back to 0 below so that the
    // refusal does not outlast this check.
    EXPECT_EQ(dict->AddDesc(late, changes, 0, nullptr), -7006);
    OdMetaClasses::DiscardDescription(late);
    dict->GetAppClasses().modifyFlags = 0;
}

TEST_F(StoredDictTest, OpenModeTwoOpensAsFour) {
    OdClassDict* made = CreateDict();
    ASSERT_EQ(made->Close(), 0);
    for (unsigned short mode : {uint16_t(2), uint16_t(4)}) {
        SCOPED_TRACE(mode);
        OdClassDict* dict = NewDict();
        // The last argument 0 asks for no factory table, which is why the dictionary reports
        // generic access and no factory for both modes.
        ASSERT_EQ(dict->Open(OdString("schema"), mode, nullptr, 0), 0);
        EXPECT_EQ(dict->GetOpenMode(), 4);
        EXPECT_EQ(dict->GetNumDescs(), 28u);
        EXPECT_EQ(dict->IsGeneric(), 1);
        EXPECT_EQ(dict->AllowsGenericAccess(), 1);
        EXPECT_EQ(dict->UsesFactory(), 0);
        ASSERT_EQ(dict->Close(), 0);
    }
}

TEST_F(StoredDictTest, CloseAndMasterArgumentsAreChecked) {
    OdClassDict* dict = NewDict();
    EXPECT_EQ(dict->Close(), -2008);
    // The dictionary named schema must exist on disk; otherwise the open below could fail for want
    // of its files instead of because of the master.
    CreateDict()->Close();
    OdClassDict* plainMaster = CreateDict("other");
    // A master that is no master dictionary: nothing is opened.
    EXPECT_EQ(dict->Open(OdString("schema"), 4, plainMaster, 0), -2002);
    EXPECT_EQ(dict->GetState(), OdCONNECTED);
}

// A kernel whose objects use the thread's current transaction.
class StoredDictThreadTest : public StoredDictTest {
protected:
    // Calls TempDirTest::SetUp directly so that the kernel is started here, with
    // OdTHREAD_TRANSACTIONS. The database directory is set after the start, in the same order as
    // when a kernel is restarted.
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(OdTHREAD_TRANSACTIONS);
        UseDatabaseDirectory();
    }
};

// Keeps two transactions apart: the one the dictionary owns and the one installed at the root for
// the thread. Each is swapped or used in turn, and the other must stay as it was.
TEST_F(StoredDictThreadTest, PrivateTransactionIsNotTheThreadsTransaction) {
    OdClassDict* dict = CreateDict();
    OdTransaction* own = dict->CurrentTransaction();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->GetResource(dict), nullptr);
    OdTransaction threads;
    const OdTransaction* before = root->SetCurrentTransaction(&threads);
    EXPECT_EQ(dict->CurrentTransaction(), own);
    EXPECT_EQ(dict->CurrentTransactionResource(), own->GetResource(dict));
    // No level open: committing does nothing.
    EXPECT_EQ(dict->CommitTransaction(), 0);
    // Swapping the private transaction leaves the thread's alone.
    OdTransaction* other = new OdTransaction();
    // The setter returns the transaction it replaces. That lets the test check the swap and put
    // own back before deleting other, which must not be current when it is freed.
    EXPECT_EQ(dict->SetCurrentTransaction(other), own);
    EXPECT_EQ(dict->CurrentTransaction(), other);
    EXPECT_EQ(root->CurrentTransaction(), &threads);
    EXPECT_EQ(dict->SetCurrentTransaction(own), other);
    delete other;
    // Descriptions are added in the private transaction while the thread runs its own.
    unsigned short changes = 0;
    OdMetaType* wall = factories.MakeWall(dict);
    ASSERT_EQ(dict->AddDesc(wall, changes, 0, nullptr), 0);
    EXPECT_EQ(wall->GetTransaction(), own);
    // A null resource shows that the add never drew the thread's transaction into the dictionary's
    // work.
    EXPECT_EQ(threads.GetResource(dict), nullptr);
    // The variable threads lives on this stack frame, so the root has to get its former
    // transaction back before the function returns.
    root->SetCurrentTransaction(before);
}

TEST_F(StoredDictTest, DamagedDictionaryFileIsRefusedWithACode) {
    CreateDict()->Close();
    const std::string data = Path("dbs/schema/_objects.dat");
    ASSERT_TRUE(std::filesystem::exists(data)) << data;
    // Read after Close, so the bytes are those of a completely written file; the damaged variants
    // are all derived from this copy.
    const std::string sound = Read(data);
    struct Case {
        const char* what;
        std::string bytes;
        // True demands a negative code from the open. False allows either outcome, but an open
        // that succeeds must still show all 28 descriptions.
        bool refused;
    };
    std::string scrambled = sound;
    // Leaves the first 64 bytes alone and inverts offsets 64, 71, 78 and so on. An inverted byte
    // always differs from the original, so each one touched is really damaged.
    for (size_t i = 64; i < scrambled.size(); i += 7) scrambled[i] = static_cast<char>(~scrambled[i]);
    // A file cut anywhere opens with every description or not at all; the others never open.
    const Case cases[] = {
        {"cut to its first 100 bytes", sound.substr(0, 100), true},
        {"cut in the middle", sound.substr(0, sound.size() / 2), false},
        {"cut before its last 64 bytes", sound.substr(0, sound.size() - 64), false},
        {"every seventh byte inverted", scrambled, true},
        {"empty", std::string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces only the object data file; the dictionary's other files stay as they were. A
        // new handle is used in each round so that no state of an earlier attempt is carried
        // along.
        Write("dbs/schema/_objects.dat", c.bytes);
        OdClassDict* dict = NewDict();
        const int r = dict->Open(OdString("schema"), 4, nullptr, 0);
        if (c.refused) {
            EXPECT_LT(r, 0);
        }
        if (r == 0) {
            EXPECT_EQ(dict->GetNumDescs(), 28u);
        }
        if (dict->GetState() == OdOPENED) dict->Close();
    }
}

namespace {

// The build time text of an association that matches a creation time.
std::string BuildTimeText(const OdDateTime& t) {
    // The text has a fixed form such as 2001-02-03 04:05:06, 19 characters and a terminator, so 32
    // bytes are enough for a four-digit year. Zero padding matters because the text must match the
    // creation time to the second.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month,
                  t.date.day, t.time.hour, t.time.minute, t.time.second);
    return text;
}

// Writes the dictionary's class table, as the end of a modify phase does.
int StoreClassTable(OdClassDict* dict) {
    auto* local = dynamic_cast<OdLocalAdmin*>(dict->GetAdmin());
    // Returns -1 when the administration is not a local one or has no records, so that the
    // caller's assertion fails instead of a null pointer being used. The dictionary must still be
    // open when this is called.
    if (!local || !local->GetRecords()) return -1;
    return dict->GetAppClasses().StoreClassTable(*local->GetRecords());
}

// Keeps what is written to the console.
class CaptureConsole : public smp_io {
public:
    // Installs this object as the console and remembers the one it replaces, which the destructor
    // puts back. Capturing therefore lasts exactly as long as the object's scope.
    CaptureConsole() { previous = Console(this); }
    ~CaptureConsole() override { Console(previous); }
    smp_io& operator<<(const char* text) override {
        captured += text;
        return *this;
    }
    // Takes the length from the caller, so the text need not be terminated, and reports all of it
    // as written. Nothing is passed on to the previous console.
    int Print(const char* text, int length) override {
        captured.append(text, static_cast<size_t>(length));
        return length;
    }
    smp_io& flush() override { return *this; }
    std::string captured;

private:
    // Initialised before the constructor's body runs, so the null does not overwrite the console
    // stored there.
    smp_io* previous = nullptr;
};

}  // namespace

// Goes through the conditions for binding a factory table one by one: an association list in the
// kernel, an association of the dictionary's name, and a build time equal to its creation time.
// Each open before the last lacks one of them and gives its own code; Close resets the handle in
// between.
TEST_F(StoredDictTest, FactoryTableIsFoundByAssociationNameAndBuildTime) {
    std::filesystem::create_directories(Path("dbs/lib"));
    OdClassDict* made = CreateDict("lib/schema");
    EXPECT_EQ(made->GetAssocName(), OdString("lib/"));
    OdDateTime created;
    // The creation time is asked for while the dictionary is open; the text of the fitting
    // association is made from it later.
    ASSERT_EQ(made->GetCreationTime(created), 0);
    ASSERT_EQ(made->Close(), 0);

    // Without an association list the kernel works generically: factories are refused.
    OdClassDict* dict = NewDict();
    EXPECT_EQ(dict->Open(OdString("lib/schema"), 4, nullptr, 1), -7003);
    dict->Close();

    OdParameterList none;
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, none, 1), 2);  // associations from now on
    EXPECT_EQ(dict->Open(OdString("lib/schema"), 4, nullptr, 1), -2004);
    dict->Close();

    OdFactoryTab rows[1] = {};
    const OdString assocName("lib/");
    {
        // The inner block ends this association before the fitting one is made, so two of the same
        // name never exist together.
        OdAssoc stale(&assocName, rows, "2001-02-03 04:05:06");
        EXPECT_EQ(dict->Open(OdString("lib/schema"), 4, nullptr, 1), -2073);
        dict->Close();
    }
    const std::string buildTime = BuildTimeText(created);
    // The string buildTime is declared first and so outlives the association that is given a
    // pointer into it.
    OdAssoc fitting(&assocName, rows, buildTime.c_str());
    ASSERT_EQ(dict->Open(OdString("lib/schema"), 4, nullptr, 1), 0);
    // The table's address is compared, not its content, so a zeroed row is enough.
    EXPECT_EQ(dict->GetFactoryTab(), rows);
    EXPECT_EQ(dict->UsesFactory(), 1);
    ASSERT_EQ(dict->Close(), 0);
}

TEST_F(StoredDictTest, DeferredOpenForOneDictionaryOnly) {
    for (const char* name : {"schema", "other"}) {
        OdClassDict* dict = CreateDict(name);
        unsigned short changes = 0;
        ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        // Without this step a deferred open would not know Wall, which was added outside a phase,
        // and would count 28 instead of 29.
        ASSERT_EQ(StoreClassTable(dict), 0);
        ASSERT_EQ(dict->Close(), 0);
    }
    // The setting is placed under schema alone, so the dictionary named other keeps the deferred
    // open.
    Set("deferredOpen", "0", {"schemata", "schema"});
    OdClassDict* full = NewDict();
    ASSERT_EQ(full->Open(OdString("schema"), 4, nullptr, 0), 0);
    OdClassDict* deferred = NewDict();
    ASSERT_EQ(deferred->Open(OdString("other"), 4, nullptr, 0), 0);
    for (OdClassDict* dict : {full, deferred}) {
        SCOPED_TRACE(dict == full ? "full" : "deferred");
        EXPECT_EQ(dict->GetNumDescs(), 29u);
        OdMetaTypeHandle* wall = nullptr;
        ASSERT_EQ(dict->GetClassDesc(wall, 100), 0);
        // Must come before GetDescById, which loads the class: only here can the two ways of
        // opening be told apart. The handle exists in both, but just the full open has a
        // description behind it.
        EXPECT_EQ(wall->loadedDesc != nullptr, dict == full);
        // Even an unloaded handle must carry a storage address, as the later load needs it to find
        // the description.
        EXPECT_EQ(wall->objId == OdObjId(), false);
        // A deferred handle loads on demand.
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescById(desc, 100), 0);
        EXPECT_EQ(desc->typeName, OdString("Wall"));
        EXPECT_EQ(desc->linkState, 2);
    }
}

TEST_F(StoredDictTest, LoadingAStoredClassIsTracedAtLevelTwo) {
    OdClassDict* dict = CreateDict();
    OdMetaType* a = factories.MakeWall(dict);
    a->typeName = OdString("A");
    // Version 1 is chosen so that the trace has to print v1, which a default version 0 would not
    // show.
    a->descid = OdClassId(130, 1);
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(a, changes, 0, nullptr), 0);
    ASSERT_EQ(StoreClassTable(dict), 0);
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    OdMetaType* object = nullptr;
    ASSERT_EQ(dict->GetDescById(object, 0), 0);  // the base is loaded before the trace starts

    Set("loadClass", "2", {"debug"});
    // Reset after the setting is changed so that level 2 takes effect for the next load, and once
    // more after the capture so that it does not carry over into other tests.
    OdResetLoadClassTraceLevel();
    std::string trace;
    {
        CaptureConsole console;
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescByVersion(desc, OdClassId(130, 1)), 0);
        // Copied out inside the block because the captured text is destroyed together with the
        // console.
        trace = console.captured;
    }
    OdResetLoadClassTraceLevel();
    // The whole text is compared, so a load of any other class during the capture would fail the
    // test.
    EXPECT_EQ(trace, "Class: A:v1 was loaded\nClass: A:v1 was prepared\n");
}

TEST_F(StoredDictTest, DefaultTypeDescriptionsChangeNothingOnceClassesExist) {
    OdClassDict* dict = CreateDict();
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
    const std::vector<std::string> before = ExtentNames(dict);
    // Both the count in memory and the stored names, with their order, must be the same
    // afterwards.
    OdMetaTypeFactory::MakeDefaultTypeDescs(dict);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
    EXPECT_EQ(ExtentNames(dict), before);
}

TEST(ClassIdRanges, PredicatesAndTransientNames) {
    struct Case {
        uint16_t id;
        int user, reserved, tool, internal, system;
    };
    // The rows sit on both sides of the range limits, such as 54 and 55, 99 and 100, or 65500 and
    // 65501. The ranges can overlap: 65501 to 65534 count as reserved and as tool ids, while 65535
    // is a tool id only.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1},         {54, 0, 0, 0, 0, 1},      {55, 0, 0, 1, 0, 0},
        {70, 0, 0, 1, 0, 0},        {71, 0, 0, 0, 1, 0},      {89, 0, 0, 0, 1, 0},
        {90, 0, 0, 1, 0, 0},        {99, 0, 0, 1, 0, 0},      {100, 1, 0, 0, 0, 0},
        {65300, 1, 0, 0, 0, 0},     {65301, 0, 0, 1, 0, 0},   {65500, 0, 0, 1, 0, 0},
        {65501, 0, 1, 1, 0, 0},     {65534, 0, 1, 1, 0, 0},   {65535, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const OdClassId id(c.id, 0);
        EXPECT_EQ(IsUserClassId(&id), c.user);
        EXPECT_EQ(IsReservedUserClassId(&id), c.reserved);
        EXPECT_EQ(IsToolClassId(&id), c.tool);
        EXPECT_EQ(IsInternalClassId(&id), c.internal);
        EXPECT_EQ(IsSystemClassId(&id), c.system);
    }
    for (const char* name : {"OdBaseHandle", "OdCallback", "OdMetaTypeHandle", "OdObject",
                             "OdObjectAPI", "OdTransactionResourceHandle"})
        EXPECT_EQ(OdClassDict::IsTransientClass(OdString(name)), 1) << name;
    // Near misses show that the whole name is compared, with case: odObject differs in its first
    // letter and OdObjectAPIs has one letter too many.
    for (const char* name : {"OdObjectSet", "", "odObject", "OdObjectAPIs", "A"})
        EXPECT_EQ(OdClassDict::IsTransientClass(OdString(name)), 0) << name;
}

TEST_F(StoredDictTest, UnknownClassGetsOneStubWhoseLoadSearchesTheExtent) {
    OdClassDict* dict = CreateDict();
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
    ASSERT_EQ(StoreClassTable(dict), 0);
    ASSERT_EQ(dict->Close(), 0);
    ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);  // deferred: nothing loaded
    OdMetaTypeHandle* stub = nullptr;
    // Asking for an unknown id succeeds and makes a placeholder. Only the attempt to load it shows
    // that no class 500 exists, and asking again must return the same placeholder, not a second
    // one.
    ASSERT_EQ(dict->GetHandle(stub, OdClassId(500, 0)), 0);
    ASSERT_NE(stub, nullptr);
    EXPECT_TRUE(stub->WasNeverLoaded());
    OdMetaTypeHandle* again = nullptr;
    ASSERT_EQ(dict->GetHandle(again, OdClassId(500, 0)), 0);
    EXPECT_EQ(again, stub);
    EXPECT_EQ(dict->GetStubCount(), 1u);
    int err = 0;
    // The load finds nothing, so the result is null and the reason comes back in err.
    EXPECT_EQ(stub->GetClassPtr(err, 1), nullptr);
    EXPECT_EQ(err, -2003);
    // The walk left the stored descriptions usable.
    OdMetaType* wall = nullptr;
    ASSERT_EQ(dict->GetDescById(wall, 100), 0);
    EXPECT_EQ(wall->typeName, OdString("Wall"));
}

TEST_F(StoredDictTest, OpenAllBucketsOpensTheStorageOfEveryPersistentClass) {
    OdClassDict* dict = CreateDict();
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
    OdBase db;
    ASSERT_EQ(db.Connect(OdString("")), 0);
    ASSERT_EQ(db.Create(OdString("runs"), 0, 0, nullptr), 0);
    OdBucket* bucket = nullptr;
    // Shows the state before the call: the bucket is not there yet, although the class is known.
    // The same lookup returning 0 afterwards is therefore the work of OpenAllBuckets.
    EXPECT_EQ(db.GetMgr()->GetBucket(OdClassId(100, 0), bucket, 0), -2090);
    ASSERT_EQ(OdClassDict::OpenAllBuckets(dict, &db, 0), 0);
    EXPECT_EQ(db.GetMgr()->GetBucket(OdClassId(100, 0), bucket, 0), 0);
    EXPECT_NE(bucket, nullptr);
    // Lazy references and sets have no storage.
    EXPECT_EQ(db.GetMgr()->GetBucket(OdClassId(97, 0), bucket, 0), -2090);
    ASSERT_EQ(db.Close(), 0);
}

TEST_F(StoredDictTest, DescriptionExtentWalksCountsAndRefusesChanges) {
    OdClassDict* dict = CreateDict();
    OdMetaTypeAllSet unbound;
    // An extent not assigned to a dictionary refuses to move, but counts as empty instead of
    // failing.
    EXPECT_EQ(unbound.Seek(0, OdSTART), -2012);
    EXPECT_EQ(unbound.GetNum(), 0u);

    OdMetaTypeAllSet* extent = nullptr;
    ASSERT_EQ(dict->GetDescExtent(extent), 0);
    OdMetaTypeAllSet* same = nullptr;
    ASSERT_EQ(dict->GetDescExtent(same), 0);
    // The dictionary hands out one shared extent, so the position moved through one pointer is
    // moved for the other too. The test does not delete it.
    EXPECT_EQ(same, extent);
    EXPECT_EQ(extent->GetNum(), 28u);

    // From the end: the last description; past either end: -2005 and nothing.
    OdMetaType* desc = nullptr;
    ASSERT_EQ(extent->Get(desc, 0, OdEND), 0);
    EXPECT_EQ(desc->typeName, OdString("OdPersistentWorkspaceIndirectCSet"));
    desc->Forget();
    // Continues from the last description reached by the call before; one step on is past the end.
    // As desc comes back null, there is nothing to forget here.
    EXPECT_EQ(extent->Get(desc, 1, OdCURRENT), -2005);
    EXPECT_EQ(desc, nullptr);
    ASSERT_EQ(extent->Get(desc, 3, OdSTART), 0);
    // Position 3 counted from zero is the fourth entry of kKernelOrder.
    EXPECT_EQ(desc->typeName, OdString("OdStorage"));
    desc->Forget();

    // Objects enter an extent only by being stored.
    OdObject* none = nullptr;
    EXPECT_EQ(extent->Insert(none), -2998);
    EXPECT_EQ(extent->Append(none), -2998);
    EXPECT_EQ(extent->Delete(), -2998);
    EXPECT_EQ(extent->Clear(), -2998);
    EXPECT_EQ(extent->GetCurrentPos(), -2999);
    // The value 0x8000 is 32768, one more than a signed 16-bit number can hold, and is refused,
    // while 10 is accepted. Neither call may alter the count.
    EXPECT_EQ(extent->SetReadAhead(0x8000), -2002);
    EXPECT_EQ(extent->SetReadAhead(10), 0);
    EXPECT_EQ(extent->GetNum(), 28u);

    // Typed extents walk their element class and what derives from it.
    OdMetaPersClassAllSet classes;
    ASSERT_EQ(classes.Assign(dict), 0);
    // Of the 28 classes, the 12 whose names contain OnDemand or end in CSet are left out, which
    // leaves 16.
    EXPECT_EQ(classes.GetNum(), 16u);
    OdMetaPersClass* cls = nullptr;
    ASSERT_EQ(classes.Get(cls, 0, OdSTART), 0);
    EXPECT_EQ(cls->typeName, OdString("OdObject"));
    cls->Forget();
    OdMetaNonPersClassAllSet embedded;
    ASSERT_EQ(embedded.Assign(dict), 0);
    OdMetaNonPersClass* value = nullptr;
    // A new dictionary has no class of this kind, so even the first position is already past the
    // end.
    EXPECT_EQ(embedded.Get(value, 0, OdSTART), -2005);
}
