// The index update worker on a database opened as the update entry point opens it (exclusive,
// running mode 0x201), against a dictionary whose own data file carries the revision and update
// logs: the words it compares, the logs it refuses, the indexes it rebuilds and the objects a new
// unique index refuses.

#include <odcore/odexceptmgr.h>
#include <odcore/oddatafile.h>
#include <odcore/oddblocation.h>
#include <odcore/odreorg.h>
#include <odcore/odrevlog.h>
#include <odcore/odrootblock.h>

#include "dictionaryfiletest.h"
#include "maintenancetest.h"
#include "indexmainttest.h"

namespace {

// Runs the index update worker on a small stored database and judges it by result codes, reported
// notes, version words and root block flags. A test stores panels through base, moves the
// dictionary on with Revise, then calls RunUpdate, which closes base, opens the same database
// through handle and drives the worker. The two handles take turns because the update opens the
// database exclusively, so a test that wants to see what was stored has to open base again after
// the run.
constexpr uint16_t kUpdate = 0x0201;

class UpdateIndexTest : public IndexMaintTest {
protected:
    void SetUp() override {
        IndexMaintTest::SetUp();
        recorded = nullptr;
        // The dictionary gets a data file of its own that keeps its words and logs.
        dictFile.Attach(dict, Path("schema"));
        dictAdmin = dictFile.Admin();
    }
    // Both handles work with dict, so they are closed before its data file is detached. The state
    // checks are needed because tests end with either handle open, or with neither.
    void TearDown() override {
        if (handle.GetState() == OdOPENED) handle.Close();
        if (base.GetState() == OdOPENED) base.Close();
        dictFile.Detach();
        IndexMaintTest::TearDown();
    }
    std::vector<OdRef> StorePanels(std::initializer_list<int32_t> heights) {
        std::vector<OdRef> refs;
        for (int32_t h : heights) {
            Panel* panel = New<Panel>();
            panel->height = h;
            EXPECT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        return refs;
    }
    // One revision of the dictionary with its flags and update entries: its words become
    // (structure, revision, revision).
    void Revise(uint16_t revision, uint16_t flags, std::vector<OdUpdateLogEntry> entries,
                uint16_t structure = 1) {
        OdRevisionLog log(revision, flags, OdDateTime());
        OdUpdateLogs updates(4);
        for (const auto& e : entries) ASSERT_EQ(updates.Append(e), 0);
        // Without entries a null pointer goes in instead of an empty log, which is how a test
        // makes a revision whose update log is absent.
        ASSERT_EQ(dictAdmin->SetVersions(structure, revision, revision, &log,
                                         entries.empty() ? nullptr : &updates),
                  0);
    }
    void DictionaryWords(unsigned short w[3]) {
        ASSERT_EQ(dictAdmin->GetVersions(w[0], w[1], w[2]), 0);
    }
    // The database's words as they are stored (structure, index, revision).
    void DatabaseWords(unsigned short w[3]) {
        ASSERT_EQ(base.GetAdmin()->GetVersions(w[0], w[1], w[2]), 0);
    }
    // Gives null when the open fails. The checks are EXPECT and not ASSERT because ASSERT may only
    // be used in functions returning void.
    OdLocalAdmin* OpenForUpdate() {
        if (base.GetState() == OdOPENED) {
            EXPECT_EQ(base.Close(), 0);
        }
        // Only a handle still in its initial state is connected, so a test can run the update
        // twice on the same handle.
        if (handle.GetState() == OdINITIALIZED) {
            EXPECT_EQ(handle.Connect(OdString("")), 0);
        }
        // The mode has to be set before the open, since it is the open that marks the database as
        // being updated.
        handle.SetRunning(kUpdate);
        const int r = handle.Open(OdString("runs"), OdOPEN_EXCLUSIVE, dict, 0);
        EXPECT_GE(r, 0);
        if (r < 0) return nullptr;
        handle.GetExcMgr()->SetExceptionCallback(&notes);
        return dynamic_cast<OdLocalAdmin*>(handle.GetAdmin());
    }
    // Gives -1 when the open fails, otherwise the worker's result. The result of the close counts
    // only after a successful update, so it cannot hide the worker's error.
    int RunUpdate(uint16_t* flagsDuringRun = nullptr) {
        OdLocalAdmin* admin = OpenForUpdate();
        if (!admin) return -1;
        if (flagsDuringRun) *flagsDuringRun = admin->GetRootBlock()->flags;
        int r = admin->UpdateIndex();
        // Read before the close, while the admin and its root block still belong to an open
        // database.
        flagsAfter = admin->GetRootBlock()->flags;
        const int closed = handle.Close();
        if (r == 0) r = closed;
        handle.SetRunning(0);
        return r;
    }

    DictionaryFile dictFile;
    OdLocalAdmin* dictAdmin = nullptr;
    MaintenanceHandle handle;
    MaintenanceNotes notes;
    // Stays 0 when the open fails, which looks like a cleared mark, so tests assert the result of
    // RunUpdate before they look here.
    uint16_t flagsAfter = 0;
};

TEST_F(UpdateIndexTest, EqualWordsEndTheUpdateAtOnceAndClearItsMark) {
    StorePanels({1});
    uint16_t during = 0;
    ASSERT_EQ(RunUpdate(&during), 0);
    EXPECT_NE(during & OdROOT_UPDATE_OPEN, 0) << "the open marks a running update";
    EXPECT_EQ(flagsAfter & OdROOT_UPDATE_OPEN, 0);
    EXPECT_TRUE(notes.texts.empty()) << "nothing analysed";
    ASSERT_EQ(OpenDatabase(), 0) << "an open refuses a database still marked (-7010)";
}

TEST_F(UpdateIndexTest, MissingOrIncompleteLogsAskForAReindex) {
    StorePanels({1});
    // Words moved on without any log: nothing tells what changed.
    ASSERT_EQ(dictAdmin->SetVersions(1, 2, 2, nullptr, nullptr), 0);
    EXPECT_EQ(RunUpdate(), OdERR_NO_REVISION_LOG);
    // An index revision without update entries: the update logs are incomplete.
    Revise(3, OdREVLOG_INDEXES_CHANGED, {});
    EXPECT_EQ(RunUpdate(), OdERR_NO_REVISION_LOG);
}

TEST_F(UpdateIndexTest, AStructureChangeStopsBeforeAnyIndexIsTouched) {
    StorePanels({1});
    // Revision 1 alone could be carried out. The worker has to read on to revision 2 before it
    // acts, or it would build an index and only then find the structure change.
    Revise(1, OdREVLOG_INDEXES_CHANGED,
           {OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(""), OdString("height"))});
    Revise(2, OdREVLOG_STRUCTURE_CHANGED, {});
    unsigned short before[3] = {};
    DictionaryWords(before);
    EXPECT_EQ(RunUpdate(), OdERR_STRUCTURE_CHANGED);
    ASSERT_FALSE(notes.texts.empty());
    EXPECT_EQ(notes.texts.back(), "Structure has changed, need to reindex all");
    EXPECT_EQ(notes.CodeOf("new index :"), 1) << "no index was dropped";
    unsigned short after[3] = {};
    DictionaryWords(after);
    // Copied into vectors because comparing two arrays directly would compare their addresses.
    EXPECT_EQ(std::vector<unsigned short>(after, after + 3),
              std::vector<unsigned short>(before, before + 3));
}

TEST_F(UpdateIndexTest, ANewUniqueIndexIsBuiltAndAnObjectItRefusesIsDeleted) {
    // The third height repeats the first, so a unique index can take two of the three panels: one
    // is deleted, two are refreshed and two remain.
    const std::vector<OdRef> refs = StorePanels({21, 22, 21});
    ASSERT_NE(IndexOn(160, "height", true), nullptr);
    Revise(1, OdREVLOG_INDEXES_CHANGED,
           {OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(""), OdString("height"))});
    unsigned short dictBefore[3] = {};
    DictionaryWords(dictBefore);
    ASSERT_EQ(RunUpdate(), 0);
    EXPECT_EQ(notes.CodeOf("new index : height"), 0);
    EXPECT_EQ(notes.CodeOf("Found illegal record : "), OdERR_UNIQUE_KEY_STORED);
    EXPECT_EQ(notes.CodeOf("Number of deleted Objects : 1"), 0);
    EXPECT_EQ(notes.CodeOf("Number of refreshed Objects : 2"), 0);
    EXPECT_EQ(flagsAfter & OdROOT_UPDATE_OPEN, 0);

    unsigned short dictAfter[3] = {};
    DictionaryWords(dictAfter);
    EXPECT_EQ(std::vector<unsigned short>(dictAfter, dictAfter + 3),
              std::vector<unsigned short>(dictBefore, dictBefore + 3))
        << "an update never writes the dictionary's words";
    ASSERT_EQ(OpenDatabase(), 0);
    unsigned short mine[3] = {};
    DatabaseWords(mine);
    // Revise(1, ...) set the dictionary's index and revision words to 1, and the database must now
    // hold the same two values.
    EXPECT_EQ(mine[1], dictBefore[1]);
    EXPECT_EQ(mine[2], dictBefore[2]);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
}

TEST_F(UpdateIndexTest, WithoutItsRunningModeTheUpdateDoesNothing) {
    StorePanels({1});
    Revise(1, OdREVLOG_INDEXES_CHANGED,
           {OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(""), OdString("height"))});
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    // Set by hand because OpenForUpdate would set 0x201; this mode lacks the 0x200 bit.
    handle.SetRunning(0x0001);
    ASSERT_GE(handle.Open(OdString("runs"), OdOPEN_EXCLUSIVE, dict, 0), 0);
    auto* admin = dynamic_cast<OdLocalAdmin*>(handle.GetAdmin());
    ASSERT_NE(admin, nullptr);
    // The result is 0 although the dictionary is ahead, so success alone does not prove an update;
    // the unchanged revision below shows that none took place.
    EXPECT_EQ(admin->UpdateIndex(), 0);
    EXPECT_EQ(admin->GetRootBlock()->dictVersion.revision, 0);
}

}  // namespace
