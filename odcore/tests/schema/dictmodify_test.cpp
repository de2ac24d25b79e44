// The dictionary's modify phases and its databases on a dictionary built in memory with a data
// file of its own (its version words, revision log and class table live there): the codes of
// the phase operations, the deletion check of EndModify, the counting of revisions and the
// databases created for the dictionary.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odlinkerror.h>
#include <odcore/oddatafile.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odrevlog.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../kerneltest.h"
#include "../storage/objectstoretest.h"

namespace {

class DictionaryPhaseTest : public KernelTest {
protected:
    // The transaction behaviour the kernel starts with.
    virtual OdTransactionBehavior Behavior() const { return OdHANDLE_TRANSACTIONS; }
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(Behavior());
        UseDatabaseDirectory();
        dict = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List(), classes.Rows(), OdString("walls")),
                  0);
        dictOwner.logicalName = OdString("walls");
        dictOwner.physicalName = OdString(Path("walls").c_str());
        dictOwner.isDictionary = true;
        dictAdmin = std::make_unique<OdLocalAdmin>(&dictOwner, dict.get());
        ASSERT_EQ(dictAdmin->Open(dict.get(), 1, OdBaseLocation(OdBaseLocation::ExpectedDictionary)),
                  0);
        dict->SetAdmin(dictAdmin.get());
    }
    void TearDown() override {
        if (dictAdmin) dictAdmin->Close();
        if (dict) dict->SetAdmin(nullptr);
        dictAdmin.reset();
        dict.reset();
        KernelTest::TearDown();
    }
    std::vector<unsigned short> Words() {
        unsigned short w[3] = {0, 0, 0};
        EXPECT_EQ(dictAdmin->GetVersions(w[0], w[1], w[2]), 0);
        return {w[0], w[1], w[2]};
    }
    int Level() {
        OdTransactionResource* resource = dict->ModifyResource();
        return resource ? resource->GetLevel() : -1;
    }

    objectstore::Classes classes;
    std::unique_ptr<OdClassDict> dict;
    OdDataFileOwner dictOwner;
    std::unique_ptr<OdLocalAdmin> dictAdmin;
};

TEST_F(DictionaryPhaseTest, APhaseIsOneLevelOfTheDictionarysOwnResource) {
    ASSERT_NE(dict->ModifyResource(), nullptr);
    EXPECT_EQ(dict->DeleteDesc(OdString("Panel")), OdERR_NO_ACTIVE_TRANSACTION);
    EXPECT_EQ(dict->PurgeDesc(OdString("Panel")), OdERR_NO_ACTIVE_TRANSACTION);

    ASSERT_EQ(dict->BeginModify(), 0);
    EXPECT_EQ(Level(), 1);
    dict->GetAppClasses().modifyFlags = 1;
    EXPECT_EQ(dict->BeginModify(), OdERR_BATCH_NOT_NESTED);
    EXPECT_EQ(Level(), 1);
    EXPECT_EQ(dict->GetAppClasses().modifyFlags, 1);  // the running phase keeps its marks

    struct Case {
        const char* what;
        uint16_t modifyFlags;
        int (OdClassDict::*operation)(const OdString&);
        const char* name;
        int result;
    };
    const Case cases[] = {
        {"delete after an add", 2, &OdClassDict::DeleteDesc, "Panel", OdERR_MODIFY_KINDS_MIXED},
        {"purge after an add", 2, &OdClassDict::PurgeDesc, "Panel", OdERR_MODIFY_KINDS_MIXED},
        {"delete of an unknown class", 0, &OdClassDict::DeleteDesc, "Nothing", -2003},
        {"purge of an unknown class", 0, &OdClassDict::PurgeDesc, "Nothing", -2003},
        {"delete of the name that links to nothing", 0, &OdClassDict::DeleteDesc, "__OdNoLink",
         -2003},
        {"purge of a class with one version", 0, &OdClassDict::PurgeDesc, "Panel",
         OdWARN_NOTHING_TO_PURGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dict->GetAppClasses().modifyFlags = c.modifyFlags;
        EXPECT_EQ(((*dict).*c.operation)(OdString(c.name)), c.result);
        EXPECT_EQ(dict->GetAppClasses().modifyFlags, c.modifyFlags);  // nothing was marked
    }
    OdMetaType* panel = nullptr;
    ASSERT_EQ(dict->Get(panel, OdString("Panel")), 0);
    EXPECT_FALSE(panel->IsMarkedDeleted());

    EXPECT_EQ(dict->AbortModify(), 0);
    EXPECT_EQ(Level(), 0);
    EXPECT_EQ(dict->GetAppClasses().modifyFlags, 0);
    EXPECT_EQ(dict->BeginModify(), 0);  // a new phase after the abort
    EXPECT_EQ(dict->AbortModify(), 0);
}

TEST_F(DictionaryPhaseTest, DeletingAClassStillUsedEndsThePhaseWithTheUsersNamed) {
    const std::vector<unsigned short> before = Words();
    ASSERT_EQ(dict->BeginModify(), 0);
    ASSERT_EQ(dict->DeleteDesc(OdString("Panel")), 0);
    EXPECT_EQ(dict->GetAppClasses().modifyFlags, 1);

    EXPECT_EQ(dict->EndModify(), OdERR_DELETED_STILL_REFERENCED);
    EXPECT_EQ(Level(), 0);
    EXPECT_EQ(dict->GetAppClasses().modifyFlags, 0);
    EXPECT_EQ(Words(), before);
    // Every description that still uses Panel is named (linking may have registered others).
    OdLinkErrorMgr& errors = dict->GetLinkErrorMgr();
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < errors.GetCount(); ++i) {
        OdLinkError* error = nullptr;
        ASSERT_EQ(errors.Get(error, static_cast<int>(i)), 0);
        if (auto* deleted = dynamic_cast<const OdLinkErrorRefToDelDesc*>(error)) {
            EXPECT_EQ(deleted->GetCode(), OdERR_REF_TO_DELETED_CLASS);
            texts.emplace_back(deleted->GetErrorString().StrGet());
        }
    }
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts)
        EXPECT_NE(text.find("> has a reference to deleted class <Panel(1)>"), std::string::npos) << text;
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Class <Post(1)> has a reference to deleted class <Panel(1)>"),
              texts.end());
}

// Descriptions made in memory cannot be stored: the end of a phase that deleted one fails while
// it stores, and the dictionary's lists are as before the phase.
TEST_F(DictionaryPhaseTest, AFailureWhileEndingThePhaseUndoesIt) {
    const std::vector<unsigned short> before = Words();
    const uint32_t entries = dict->GetAppClasses().GetNumEntries();
    ASSERT_EQ(dict->BeginModify(), 0);
    ASSERT_EQ(dict->DeleteDesc(OdString("Post")), 0);  // nobody refers to it

    const int ended = dict->EndModify();
    EXPECT_LT(ended, 0);
    EXPECT_NE(ended, OdERR_DELETED_STILL_REFERENCED);
    EXPECT_EQ(dict->GetLinkErrorMgr().GetCount(), 0u);
    EXPECT_EQ(Level(), 0);
    OdMetaClasses& list = dict->GetAppClasses();
    EXPECT_EQ(list.GetNumEntries(), entries);
    OdMetaTypeHandle* post = nullptr;
    EXPECT_EQ(list.FindByName(post, OdString("Post")), 0);
    EXPECT_EQ(list.GetDeletedHandleCount(), 0u);
    EXPECT_EQ(list.modifyFlags, 0);
    EXPECT_EQ(list.changeFlags, 0);
    EXPECT_EQ(Words(), before);
    EXPECT_EQ(dict->BeginModify(), 0);  // the next phase can begin
    EXPECT_EQ(dict->AbortModify(), 0);
}

TEST_F(DictionaryPhaseTest, TheRevisionCountsByTheKindOfChange) {
    struct Case {
        uint16_t flags;
        std::vector<unsigned short> growth;  // first, second, third
    };
    const Case cases[] = {
        {0x0000, {0, 0, 0}}, {0x0001, {0, 0, 1}}, {0x0002, {1, 0, 1}},
        {0x0004, {0, 1, 1}}, {0x0020, {1, 1, 1}}, {0x8000, {0, 0, 1}},
        {0x0003, {1, 0, 1}}, {0x0010, {1, 1, 1}},
    };
    ASSERT_EQ(dictAdmin->SetVersions(3, 7, 2, nullptr, nullptr), 0);
    OdMetaClasses& list = dict->GetAppClasses();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        const std::vector<unsigned short> before = Words();
        list.RecordChanges(c.flags);
        list.AppendUpdateLog(OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(),
                                              OdString("height")));
        ASSERT_EQ(dict->CountRevision(), 0);
        const std::vector<unsigned short> after = Words();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i] - before[i], c.growth[i]) << "word " << i;
        if (c.flags != 0) {
            ASSERT_NE(list.GetPendingRevision(), nullptr);
            EXPECT_EQ(list.GetPendingRevision()->revision, after[2]);
            EXPECT_EQ(list.GetPendingRevision()->changeFlags, c.flags);
            OdRevisionLogs revisions(4);
            OdUpdateLogs updates(4);
            ASSERT_EQ(dictAdmin->GetRevision(after[2], revisions, updates), 0);
            ASSERT_EQ(revisions.GetNum(), 1u);
            EXPECT_EQ(revisions.Element(0)->changeFlags, c.flags);
            ASSERT_GE(updates.GetNum(), 1u);
            EXPECT_EQ(updates.Element(0)->revision, after[2]);
        }
        list.CommitModify();
    }
}

// Reads the dictionary record of a database's root block.
struct RecordedDictionary {
    OdString name;
    OdString server;
    OdDateTime time;
    unsigned short words[3] = {0, 0, 0};
};

class DictionaryDatabaseTest : public DictionaryPhaseTest {
protected:
    RecordedDictionary Recorded(const char* database) {
        RecordedDictionary recorded;
        OdDataFileOwner owner;
        owner.logicalName = OdString(database);
        owner.physicalName = OdString(Path((std::string("dbs/") + database).c_str()).c_str());
        OdRootBlock block(&owner);
        EXPECT_EQ(block.Open(0), 0);
        recorded.name = block.dictName;
        recorded.server = block.dictServer;
        recorded.time = block.dictVersion.creation;
        recorded.words[0] = block.dictVersion.structureVersion;
        recorded.words[1] = block.dictVersion.indexVersion;
        recorded.words[2] = block.dictVersion.revision;
        EXPECT_EQ(block.Close(), 0);
        return recorded;
    }
};

TEST_F(DictionaryDatabaseTest, ANewDatabaseRecordsTheDictionaryItWasMadeFor) {
    ASSERT_EQ(dictAdmin->SetVersions(4, 9, 6, nullptr, nullptr), 0);
    OdDateTime created;
    ASSERT_EQ(dictAdmin->GetCreationTime(created), 0);

    ASSERT_EQ(dict->CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr), 0);
    ASSERT_EQ(dict->CreateDatabase(OdString("other"), OdString("walls@far"), OdString("far"),
                                   OdCREATE_ON_SERVER, nullptr),
              0);  // a dictionary of this process creates here whatever the location
    struct Case {
        const char* database;
        const char* name;
        const char* server;
    };
    for (const Case& c : {Case{"runs", "walls", ""}, Case{"other", "walls@far", "far"}}) {
        SCOPED_TRACE(c.database);
        const RecordedDictionary recorded = Recorded(c.database);
        EXPECT_EQ(recorded.name, OdString(c.name));
        EXPECT_EQ(recorded.server, OdString(c.server));
        EXPECT_TRUE(recorded.time == created);
        EXPECT_EQ(recorded.words[0], 4);
        EXPECT_EQ(recorded.words[1], 9);
        EXPECT_EQ(recorded.words[2], 6);
    }
    EXPECT_EQ(dict->GetState(), OdOPENED);
    EXPECT_EQ(dict->GetLinkCount(), 1);  // the creating handles gave their links back

    // The database opens like any other, on the dictionary it names.
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    ASSERT_EQ(base.Open(OdString("runs"), 0, dict.get(), 0), 0);
    EXPECT_EQ(base.GetDictionary(), dict.get());
    EXPECT_EQ(base.Close(), 0);
}

TEST_F(DictionaryDatabaseTest, OnlyAnOpenDictionaryCreatesDatabasesAndAFailureLeavesNothing) {
    OdClassDict closed;
    EXPECT_EQ(closed.CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr), OdERR_NOT_OPENED);
    EXPECT_FALSE(std::filesystem::exists(Path("dbs/runs")));

    ASSERT_EQ(dict->CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr), 0);
    // A second creation under the same name fails in its storage step; the first database
    // keeps what it recorded.
    EXPECT_LT(dict->CreateDatabase(OdString("runs"), OdString("changed"), OdString(),
                                   OdCREATE_LOCAL, nullptr),
              0);
    EXPECT_EQ(Recorded("runs").name, OdString("walls"));
}

TEST_F(DictionaryDatabaseTest, AConversionRunsOnAHandleOfItsOwnAndLeavesTheDictionarysCallbacks) {
    OdActionCallback progress;
    OdExceptionCallback errors;
    dict->GetExcMgr()->SetActionCallback(&progress);
    dict->GetExcMgr()->SetExceptionCallback(&errors);
    ASSERT_EQ(dict->CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr), 0);

    EXPECT_EQ(dict->ConvertDatabase(OdString("runs"), nullptr), 0);
    EXPECT_LT(dict->ConvertDatabase(OdString("missing"), nullptr), 0);
    EXPECT_EQ(dict->GetExcMgr()->GetActionCallback(), &progress);
    EXPECT_EQ(dict->GetExcMgr()->ChangeExceptionCallback(nullptr), &errors);
    dict->GetExcMgr()->SetActionCallback(nullptr);
    EXPECT_EQ(dict->GetState(), OdOPENED);
    EXPECT_EQ(dict->GetLinkCount(), 1);

    // The converted database still names the dictionary and opens on it.
    EXPECT_EQ(Recorded("runs").name, OdString("walls"));
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    ASSERT_EQ(base.Open(OdString("runs"), 0, dict.get(), 0), 0);
    EXPECT_EQ(base.Close(), 0);
}

// Under thread transactions the creation's own transaction is the thread's current one while it
// runs; the caller's is back afterwards, also when the creation fails.
class ThreadTransactionDatabaseTest : public DictionaryDatabaseTest {
protected:
    OdTransactionBehavior Behavior() const override { return OdTHREAD_TRANSACTIONS; }
};

TEST_F(ThreadTransactionDatabaseTest, TheCallersTransactionIsBackAfterEveryCreation) {
    OdTransaction mine("mine");
    root->SetCurrentTransaction(&mine);
    ASSERT_EQ(dict->CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr), 0);
    EXPECT_EQ(root->CurrentTransaction(), &mine);
    EXPECT_EQ(Recorded("runs").name, OdString("walls"));
    EXPECT_TRUE(std::filesystem::exists(Path("dbs/runs/objects.dat")));

    // The classes of a dictionary built in memory have no stored identity, so the storage of
    // every class cannot be made: the creation fails after its data file was made, and takes
    // the files away again.
    Set("createAllIndexes", "1");
    EXPECT_EQ(dict->CreateDatabase(OdString("more"), OdCREATE_LOCAL, nullptr), -2003);
    EXPECT_EQ(root->CurrentTransaction(), &mine);
    EXPECT_FALSE(std::filesystem::exists(Path("dbs/more/objects.dat")));
    EXPECT_FALSE(std::filesystem::exists(Path("dbs/more/objects.idx")));
    root->SetCurrentTransaction(nullptr);
}

}  // namespace
