// Modify phases of a stored dictionary, checked after the dictionary is closed and opened again:
// the phase's level, the version words and what an ended or failed phase leaves stored, and a
// database created for the dictionary.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odmgr.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>

#include <array>
#include <string>

#include "storeddicttest.h"

namespace {

// The tests here share one pattern: take the version words, run a modify phase, check the
// dictionary in memory, then close and reopen it and check again. The second round matters because
// a phase could look right in memory and still have stored something else.
class StoredModifyTest : public StoredDictTest {
protected:
    using Words = std::array<unsigned short, 3>;
    // If GetVersions fails, the test is marked as failed but goes on with whatever the three words
    // then hold, since EXPECT does not return.
    static Words VersionWords(OdClassDict* dict) {
        Words w{0, 0, 0};
        EXPECT_EQ(dict->GetAdmin()->GetVersions(w[0], w[1], w[2]), 0);
        return w;
    }
    // Closes the dictionary and opens it again (deferred, as configured).
    static void Reopen(OdClassDict* dict) {
        // ASSERT leaves just this helper, not the calling test, so after a failed close or open
        // the test carries on with that dictionary. The name is fixed to the default of
        // CreateDict; a dictionary created under another name cannot be reopened here.
        ASSERT_EQ(dict->Close(), 0);
        ASSERT_EQ(dict->Open(OdString("schema"), 4, nullptr, 0), 0);
    }
    static bool Knows(OdClassDict* dict, const char* name) {
        OdMetaType* desc = nullptr;
        return dict->Get(desc, OdString(name)) == 0 && desc;
    }
    // Returns -1 when there is no resource, so a check for level 0 also proves that the resource
    // exists.
    static int Level(OdClassDict* dict) {
        OdTransactionResource* resource = dict->ModifyResource();
        return resource ? resource->GetLevel() : -1;
    }
};

TEST_F(StoredModifyTest, ClassesAddedInAPhaseAreStoredWithTheClassTable) {
    OdClassDict* dict = CreateDict();
    const Words before = VersionWords(dict);
    ASSERT_EQ(dict->BeginModify(), 0);
    // The refused second begin must leave the first phase intact: the add and the single EndModify
    // below still succeed, and the level is back at 0 afterwards.
    EXPECT_EQ(dict->BeginModify(), OdERR_BATCH_NOT_NESTED);
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
    // After an add, the same phase refuses a delete. The refusal does not spoil the phase, as Wall
    // is still stored at its end.
    EXPECT_EQ(dict->DeleteDesc(OdString("Wall")), OdERR_MODIFY_KINDS_MIXED);
    ASSERT_EQ(dict->EndModify(), 0);
    EXPECT_EQ(Level(dict), 0);
    // A new class changes no stored class: no revision is counted.
    EXPECT_EQ(VersionWords(dict), before);

    Reopen(dict);
    // Wall accounts for one of the 29; the tests that store Wall and Gate expect 30.
    EXPECT_EQ(dict->GetNumDescs(), 29u);
    EXPECT_TRUE(Knows(dict, "Wall"));
    EXPECT_EQ(VersionWords(dict), before);
}

TEST_F(StoredModifyTest, AnEndThatChangedNothingKeepsTheVersionWords) {
    OdClassDict* dict = DictWithWallAndGate();
    const Words before = VersionWords(dict);
    ASSERT_EQ(dict->BeginModify(), 0);
    // Starts at a value other than 0, so the check below proves that AddDesc itself reported no
    // changes.
    unsigned short changes = 0xFFFF;
    OdMetaType* same = factories.MakeWall(dict);
    EXPECT_EQ(dict->AddDesc(same, changes, 1, nullptr), 2021);
    EXPECT_EQ(changes, 0);
    // The dictionary already has its own Wall, so the test disposes of this second description
    // itself.
    OdMetaClasses::DiscardDescription(same);
    ASSERT_EQ(dict->EndModify(), 0);
    EXPECT_EQ(VersionWords(dict), before);
    Reopen(dict);
    EXPECT_EQ(VersionWords(dict), before);
}

TEST_F(StoredModifyTest, DeletingAClassStillUsedLeavesTheDictionaryAsItWas) {
    OdClassDict* dict = DictWithWallAndGate();
    const Words before = VersionWords(dict);
    ASSERT_EQ(dict->BeginModify(), 0);
    // The delete succeeds although Gate points to Wall; the reference is detected when the phase
    // ends.
    ASSERT_EQ(dict->DeleteDesc(OdString("Wall")), 0);
    EXPECT_EQ(dict->EndModify(), OdERR_DELETED_STILL_REFERENCED);
    // A failed end closes the phase too, so no AbortModify follows.
    EXPECT_EQ(Level(dict), 0);
    OdLinkErrorMgr& errors = dict->GetLinkErrorMgr();
    ASSERT_EQ(errors.GetCount(), 1u);
    OdLinkError* error = nullptr;
    ASSERT_EQ(errors.Get(error, 0), 0);
    auto* entry = dynamic_cast<const OdLinkErrorRefToDelDesc*>(error);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->GetErrorString().StrGet(),
                 "Class <Gate> has a reference to deleted class <Wall>");
    // In memory and stored, the dictionary is the one before BeginModify.
    EXPECT_TRUE(Knows(dict, "Wall"));
    OdMetaType* wall = nullptr;
    ASSERT_EQ(dict->Get(wall, OdString("Wall")), 0);
    // The failed end must also take back the deletion mark, not merely keep the entry findable.
    EXPECT_FALSE(wall->IsMarkedDeleted());
    EXPECT_EQ(VersionWords(dict), before);
    Reopen(dict);
    EXPECT_EQ(dict->GetNumDescs(), 30u);
    EXPECT_TRUE(Knows(dict, "Wall"));
    EXPECT_TRUE(Knows(dict, "Gate"));
    EXPECT_EQ(VersionWords(dict), before);
}

TEST_F(StoredModifyTest, DeletingAClassNobodyUsesPurgesItAndCountsARevision) {
    OdClassDict* dict = DictWithWallAndGate();
    const Words before = VersionWords(dict);
    ASSERT_EQ(dict->BeginModify(), 0);
    // Gate refers to Wall but nothing refers to Gate, so this direction of deletion passes the
    // check at the end.
    ASSERT_EQ(dict->DeleteDesc(OdString("Gate")), 0);
    ASSERT_EQ(dict->EndModify(), 0);
    EXPECT_FALSE(Knows(dict, "Gate"));
    const Words after = VersionWords(dict);
    // Just the third word moves, by one: 0, 0, 4 would become 0, 0, 5. The cast is needed because
    // the sum is an int, which braces would not narrow.
    EXPECT_EQ(after, (Words{before[0], before[1], static_cast<unsigned short>(before[2] + 1)}));
    OdRevisionLogs revisions(2);
    OdUpdateLogs updates(2);
    // The new third word serves as the key of the revision just counted.
    ASSERT_EQ(dict->GetAdmin()->GetRevision(after[2], revisions, updates), 0);
    ASSERT_EQ(revisions.GetNum(), 1u);
    EXPECT_EQ(revisions.Element(0)->changeFlags, OdREVISION_PURGED);

    Reopen(dict);
    EXPECT_EQ(dict->GetNumDescs(), 29u);
    EXPECT_FALSE(Knows(dict, "Gate"));
    EXPECT_TRUE(Knows(dict, "Wall"));
    EXPECT_EQ(VersionWords(dict), after);
}

TEST_F(StoredModifyTest, AnAbortedPhaseLeavesNothingStored) {
    OdClassDict* dict = DictWithWallAndGate();
    const Words before = VersionWords(dict);
    ASSERT_EQ(dict->BeginModify(), 0);
    unsigned short changes = 0;
    OdMetaType* extra = factories.MakeWall(dict);
    // Renaming before the add turns a second Wall into a class the dictionary does not know; under
    // its old name it would be compared with the stored Wall.
    extra->typeName = OdString("Berm");
    // With noStore 0 the abort has to undo a class added for storing, not just one held in memory.
    ASSERT_EQ(dict->AddDesc(extra, changes, 0, nullptr), 0);
    EXPECT_TRUE(Knows(dict, "Berm"));
    ASSERT_EQ(dict->AbortModify(), 0);
    EXPECT_EQ(Level(dict), 0);
    EXPECT_FALSE(Knows(dict, "Berm"));
    EXPECT_TRUE(Knows(dict, "Gate"));
    Reopen(dict);
    EXPECT_EQ(dict->GetNumDescs(), 30u);
    EXPECT_FALSE(Knows(dict, "Berm"));
    EXPECT_EQ(VersionWords(dict), before);
}

TEST_F(StoredModifyTest, ADatabaseOfTheStoredDictionaryRecordsItsNameTimeAndWords) {
    OdClassDict* dict = DictWithWallAndGate();
    // Three different nonzero values, so swapped or unset words would show up in the checks below.
    ASSERT_EQ(dict->GetAdmin()->SetVersions(2, 5, 8, nullptr, nullptr), 0);
    OdDateTime created;
    ASSERT_EQ(dict->GetAdmin()->GetCreationTime(created), 0);
    ASSERT_EQ(dict->CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr), 0);

    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    ASSERT_EQ(base.Open(OdString("runs"), 0, nullptr, 0), 0);
    // Compares pointers: opening the database must attach the dictionary object already open, not
    // load a second one.
    EXPECT_EQ(base.GetDictionary(), dict);
    OdString name, server;
    OdDateTime time;
    ASSERT_EQ(base.GetAdmin()->GetDBDictionary(name, server, time), 0);
    EXPECT_EQ(name, OdString("schema"));
    EXPECT_EQ(server, OdString());
    EXPECT_TRUE(time == created);
    unsigned short words[3] = {0, 0, 0};
    ASSERT_EQ(base.GetAdmin()->GetVersions(words[0], words[1], words[2]), 0);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], 5);
    EXPECT_EQ(words[2], 8);
    EXPECT_EQ(base.Close(), 0);
}

// With "createAllIndexes" on, a new database gets the storage of every persistent class of its
// dictionary at once, and the index files of their indexes.
TEST_F(StoredModifyTest, ANewDatabaseGetsTheStorageOfEveryClassWhenSoConfigured) {
    OdClassDict* dict = DictWithWallAndGate();
    // Both databases are made in the same directory without starting over, hence the different
    // names.
    const struct {
        const char* database;
        const char* setting;
        bool everyClass;
    } cases[] = {{"all", "1", true}, {"some", "0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        // Has to come before Create, since the setting is expected to act while the database is
        // being created.
        Set("createAllIndexes", c.setting);
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Create(OdString(c.database), 0, 0, nullptr), 0);
        // The class ids looked up below come from dict, so they fit this database only if it uses
        // that same dictionary.
        ASSERT_EQ(base.GetDictionary(), dict);
        for (const char* name : {"Wall", "Gate"}) {
            SCOPED_TRACE(name);
            OdMetaType* desc = nullptr;
            ASSERT_EQ(dict->Get(desc, OdString(name)), 0);
            OdBucket* bucket = nullptr;
            const int r = base.GetMgr()->GetBucket(desc->descid, bucket, 0);
            if (c.everyClass) {
                EXPECT_EQ(r, 0);
                EXPECT_NE(bucket, nullptr);
            } else {
                // Without the setting, a database just created has no bucket yet for either class,
                // and asking for one reports that instead of succeeding.
                EXPECT_EQ(r, OdERR_BUCKET_NOT_FOUND);
            }
        }
        EXPECT_EQ(base.Close(), 0);
    }
}

}  // namespace
