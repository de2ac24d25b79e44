// Reorganisation, reindex and index update through the maintenance entries of the handle, on a
// database of stored panels with an index: the handle opens, runs the worker, closes and replaces
// or keeps the data file itself, and falls back to the wider operation where the narrower one
// cannot do the work.
#include <odcore/odadmin.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmaint.h>
#include <odcore/odparams.h>
#include <odcore/odreorg.h>
#include <odcore/odrevlog.h>
#include <odcore/odrootblock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dictionaryfiletest.h"
#include "indexmainttest.h"
#include "maintenancetest.h"

namespace {

OdClassDict* gEntryDictionary = nullptr;

// The databases of these tests name no stored dictionary: every open gets the one in memory.
int OpenEntryDictionary(const OdString&, const OdString&, const OdString&, unsigned short,
                        OdClassDict*& dict) {
    if (!gEntryDictionary) return -2031;
    dict = gEntryDictionary;
    return 1;
}
int GiveBackEntryDictionary(OdClassDict*) { return 1; }


class MaintEntryTest : public IndexMaintTest {
protected:
    void SetUp() override {
        IndexMaintTest::SetUp();
        recorded = nullptr;  // the index calls are not traced here
        gEntryDictionary = dict;
        previousOpener = OdSetDictionaryOpener({&OpenEntryDictionary, &GiveBackEntryDictionary});
        dictFile.Attach(dict, Path("schema"));
        dictAdmin = dictFile.Admin();
        ASSERT_EQ(maint.Connect(OdString("")), 0);
        maint.GetExcMgr()->SetExceptionCallback(&notes);
        maint.GetExcMgr()->SetActionCallback(&progress);
    }
    void TearDown() override {
        maint.GetExcMgr()->SetExceptionCallback(nullptr);
        maint.GetExcMgr()->SetActionCallback(nullptr);
        if (maint.GetState() == OdOPENED) maint.Close();
        maint.DisConnect();
        if (base.GetState() == OdOPENED) base.Close();
        dictFile.Detach();
        OdSetDictionaryOpener(previousOpener);
        gEntryDictionary = nullptr;
        IndexMaintTest::TearDown();
    }

    // Stores panels of the heights and closes the database; their references in order.
    std::vector<OdRef> StorePanels(std::initializer_list<int32_t> heights) {
        if (base.GetState() != OdOPENED) {
            EXPECT_EQ(OpenDatabase(), 0);
        }
        std::vector<OdRef> refs;
        for (int32_t h : heights) {
            Panel* panel = New<Panel>();
            panel->height = h;
            EXPECT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        EXPECT_EQ(base.Close(), 0);
        return refs;
    }
    Panel* LoadPanel(const OdRef& ref) { return LoadMovedObject<Panel>(base, ref); }
    // The panels that remain load with their heights, and no other panel is stored.
    void ExpectPanels(const std::vector<OdRef>& refs, const std::vector<int32_t>& heights) {
        ASSERT_EQ(OpenDatabase(), 0);
        ExpectMovedHeights<Panel>(base, refs, heights, OdClassId(160, 1));
        ASSERT_EQ(base.Close(), 0);
    }
    std::string DataFile() { return Path("dbs") + "/runs/objects.dat"; }
    std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ino_t Inode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_ino;
    }
    // Where the root record lies in the data file's bytes: it starts with the format word,
    // written again behind the checksum and the object-id mark.
    static size_t RootRecordAt(const std::string& bytes) {
        const std::string format("\x10\x05\x00\x00", 4);
        for (size_t at = bytes.find(format); at != std::string::npos;
             at = bytes.find(format, at + 1))
            if (bytes.compare(at + 18, 4, format) == 0) return at;
        return std::string::npos;
    }
    bool AnyReoFile() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(Path("dbs")))
            if (e.path().extension() == ".reo") return true;
        return false;
    }
    // The root block of the closed database as stored.
    uint16_t StoredRootFlags() {
        EXPECT_EQ(OpenDatabase(), 0);
        auto* local = dynamic_cast<OdLocalAdmin*>(base.GetAdmin());
        const uint16_t flags = local ? local->GetRootBlock()->flags : 0;
        EXPECT_EQ(base.Close(), 0);
        return flags;
    }
    void Revise(uint16_t revision, uint16_t flags, std::vector<OdUpdateLogEntry> entries) {
        OdRevisionLog log(revision, flags, OdDateTime());
        OdUpdateLogs updates(4);
        for (const auto& e : entries) ASSERT_EQ(updates.Append(e), 0);
        ASSERT_EQ(dictAdmin->SetVersions(1, revision, revision, &log,
                                         entries.empty() ? nullptr : &updates),
                  0);
    }
    std::vector<unsigned short> DictionaryWords() {
        unsigned short w[3] = {};
        EXPECT_EQ(dictAdmin->GetVersions(w[0], w[1], w[2]), 0);
        return {w[0], w[1], w[2]};
    }
    std::vector<unsigned short> DatabaseWords() {
        unsigned short w[3] = {};
        EXPECT_EQ(OpenDatabase(), 0);
        EXPECT_EQ(base.GetAdmin()->GetVersions(w[0], w[1], w[2]), 0);
        EXPECT_EQ(base.Close(), 0);
        return {w[0], w[1], w[2]};
    }
    std::string AllNotes() const {
        std::string all;
        for (size_t i = 0; i < notes.texts.size(); ++i)
            all += notes.texts[i] + " [" + std::to_string(notes.codes[i]) + "]\n";
        return all;
    }

    DictionaryFile dictFile;
    OdLocalAdmin* dictAdmin = nullptr;
    OdBase maint;
    MaintenanceNotes notes;
    CancellingProgress progress;
    OdDictionaryOpener previousOpener{};
};

TEST_F(MaintEntryTest, ReorgReplacesTheDataFileAndLeavesTheHandleClosed) {
    const std::vector<OdRef> refs = StorePanels({3, 1, 4, 1, 5});
    const ino_t before = Inode(DataFile());
    ASSERT_EQ(maint.Reorg(OdString("runs"), 0), 0) << AllNotes();
    EXPECT_EQ(maint.GetState(), OdCONNECTED);
    EXPECT_EQ(maint.GetRunningMode(), 0) << "the entry clears its bits";
    EXPECT_FALSE(AnyReoFile());
    EXPECT_NE(Inode(DataFile()), before) << "the reorganised file took the data file's name";
    EXPECT_EQ(notes.Starting("starting phase"),
              (std::vector<std::string>{"starting phase : 1 of 2", "starting phase : 2 of 2"}));
    EXPECT_TRUE(notes.Has("Number of Objects : 5")) << AllNotes();
    EXPECT_TRUE(notes.Has("Number of refreshed Objects : 5"));
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back(), 100);
    ExpectPanels(refs, {3, 1, 4, 1, 5});
}

// A reorganisation builds its new data and index files beside the database's own and renames
// them into place only when complete: one that is cancelled, or whose process is killed, in
// either phase leaves both files byte for byte as they were, and the database opens at once.
TEST_F(MaintEntryTest, AReorgThatFailsOrIsKilledMidwayLeavesTheDatabaseWhole) {
    const std::vector<OdRef> refs = StorePanels({1, 2, 3, 4, 5, 6});
    const std::string indexFile = Path("dbs") + "/runs/objects.idx";
    // A killed run leaves its new files behind, which the next run starts again.
    const struct {
        const char* name;
        const char* phase;
        bool killed;
    } cases[] = {{"killed while copying", "starting phase : 1 of 2", true},
                 {"killed while rebuilding", "starting phase : 2 of 2", true},
                 {"cancelled while copying", "starting phase : 1 of 2", false},
                 {"cancelled while rebuilding", "starting phase : 2 of 2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = Bytes(DataFile());
        const std::string index = Bytes(indexFile);
        ASSERT_FALSE(index.empty());
        notes.texts.clear();
        notes.codes.clear();
        progress.notes = &notes;
        progress.cancelAfter = c.phase;
        progress.seen = 0;
        if (c.killed) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                progress.exitInstead = true;
                maint.Reorg(OdString("runs"), 0);
                std::_Exit(3);  // the progress ends the process before this
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), CancellingProgress::kExitCode) << "not killed midway";
        } else {
            EXPECT_EQ(maint.Reorg(OdString("runs"), 0), OdERR_USER_BREAK);
            EXPECT_EQ(maint.GetState(), OdCONNECTED);
            EXPECT_NE(maint.GetRunningMode() & OdRUN_OPENFAILED, 0) << "the failure is recorded";
            EXPECT_FALSE(AnyReoFile()) << "the new files are removed";
        }
        EXPECT_TRUE(Bytes(DataFile()) == data) << "the data file changed";
        EXPECT_TRUE(Bytes(indexFile) == index) << "the index file changed";
        progress.cancelAfter.clear();
        ExpectPanels(refs, {1, 2, 3, 4, 5, 6});
    }
    ASSERT_EQ(maint.Reorg(OdString("runs"), 0), 0) << AllNotes();
    EXPECT_FALSE(AnyReoFile());
    ExpectPanels(refs, {1, 2, 3, 4, 5, 6});
}

TEST_F(MaintEntryTest, ReorgOfAnOldFormatCopiesNothingAndKeepsTheDataFile) {
    StorePanels({1, 2});
    // A format-4 data file names 4 in the first word of its root record.
    std::string bytes = Bytes(DataFile());
    const size_t at = RootRecordAt(bytes);
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 4;
    bytes[at + 1] = 0;
    { std::ofstream(DataFile(), std::ios::binary) << bytes; }
    EXPECT_EQ(maint.Reorg(OdString("runs"), 0), OdERR_OLDER_FORMAT) << AllNotes();
    EXPECT_EQ(maint.GetState(), OdCONNECTED);
    EXPECT_FALSE(AnyReoFile());
    EXPECT_TRUE(Bytes(DataFile()) == bytes) << "the data file changed";
    EXPECT_TRUE(notes.Starting("starting phase").empty()) << "no record was copied";
}

TEST_F(MaintEntryTest, ReIndexRebuildsInPlaceAndMakesAMissingIndexFile) {
    const std::vector<OdRef> refs = StorePanels({2, 9, 4});
    const std::string indexFile = Path("dbs") + "/runs/objects.idx";
    const struct {
        const char* name;
        bool removeIndexFile;
    } cases[] = {{"index file present", false}, {"index file missing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes.texts.clear();
        notes.codes.clear();
        if (c.removeIndexFile) {
            ASSERT_TRUE(std::filesystem::remove(indexFile));
        }
        const ino_t before = Inode(DataFile());
        ASSERT_EQ(maint.ReIndex(OdString("runs"), 0), 0) << AllNotes();
        EXPECT_EQ(maint.GetState(), OdCONNECTED);
        EXPECT_EQ(Inode(DataFile()), before) << "a reindex keeps the data file";
        EXPECT_TRUE(std::filesystem::exists(indexFile));
        EXPECT_EQ(notes.Starting("starting phase"),
                  (std::vector<std::string>{"starting phase : 1 of 1"}));
        EXPECT_TRUE(notes.Has("Number of refreshed Objects : 3")) << AllNotes();
        EXPECT_EQ(StoredRootFlags() & OdROOT_REINDEX_OPEN, 0);
        ExpectPanels(refs, {2, 9, 4});
    }
}

TEST_F(MaintEntryTest, AFullReorgDropsAnObjectAUniqueIndexRefuses) {
    const std::vector<OdRef> refs = StorePanels({21, 22, 21});
    ASSERT_NE(IndexOn(160, "height", true), nullptr);
    ASSERT_EQ(maint.Reorg(OdString("runs"), 0), 0) << AllNotes();
    const auto illegal = notes.Starting("Found illegal record :");
    ASSERT_EQ(illegal.size(), 1u) << AllNotes();
    EXPECT_NE(illegal[0].find("of class : Panel (Version:1)"), std::string::npos);
    EXPECT_TRUE(notes.Has("Number of deleted Objects : 1"));
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
    Panel* second = LoadPanel(refs[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->height, 22);
    second->Forget();
}

TEST_F(MaintEntryTest, UpdateWithEqualWordsDoesNothingAndClearsItsMark) {
    const std::vector<OdRef> refs = StorePanels({1, 2});
    // The database takes the dictionary's words with a reindex first.
    ASSERT_EQ(maint.ReIndex(OdString("runs"), 0), 0) << AllNotes();
    notes.texts.clear();
    notes.codes.clear();
    const std::vector<unsigned short> dictBefore = DictionaryWords();
    ASSERT_EQ(maint.Update(OdString("runs"), 0), 0) << AllNotes();
    EXPECT_TRUE(notes.Starting("starting phase").empty()) << AllNotes();
    EXPECT_EQ(StoredRootFlags() & OdROOT_UPDATE_OPEN, 0);
    EXPECT_EQ(DictionaryWords(), dictBefore);
    ExpectPanels(refs, {1, 2});
}

TEST_F(MaintEntryTest, UpdateFallsBackToAReindexWhereTheLogsCannotSayWhatChanged) {
    const struct {
        const char* name;
        int workerCode;  // what the update found, named in the notes
        std::function<void()> revise;
    } cases[] = {
        {"no revision log", OdERR_NO_REVISION_LOG,
         [this] { ASSERT_EQ(dictAdmin->SetVersions(1, 2, 2, nullptr, nullptr), 0); }},
        {"structure changed among index revisions", OdERR_STRUCTURE_CHANGED,
         [this] {
             Revise(1, OdREVLOG_INDEXES_CHANGED,
                       {OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(""),
                                         OdString("height"))});
             Revise(2, OdREVLOG_STRUCTURE_CHANGED, {});
             Revise(3, OdREVLOG_INDEXES_CHANGED,
                       {OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(""),
                                         OdString("height"))});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A dictionary file of its own for each case (its logs start empty), and a database
        // that took its words.
        dictFile.Detach();
        dictFile.Attach(dict, Path(std::string("schema-") + std::to_string(&c - cases)));
        dictAdmin = dictFile.Admin();
        ASSERT_EQ(RecreateDatabase(), 0);
        const std::vector<OdRef> refs = StorePanels({5, 8});
        c.revise();
        notes.texts.clear();
        notes.codes.clear();
        const std::vector<unsigned short> dictBefore = DictionaryWords();
        ASSERT_EQ(maint.Update(OdString("runs"), 0), 0) << AllNotes();
        // The reindex that followed the refused update ran.
        EXPECT_EQ(notes.Starting("starting phase"),
                  (std::vector<std::string>{"starting phase : 1 of 1"}))
            << AllNotes();
        if (c.workerCode == OdERR_STRUCTURE_CHANGED) {
            EXPECT_TRUE(notes.Has("Structure has changed, need to reindex all")) << AllNotes();
        }
        EXPECT_EQ(DictionaryWords(), dictBefore) << "the dictionary's words stay";
        const std::vector<unsigned short> mine = DatabaseWords();
        EXPECT_EQ(mine[1], dictBefore[1]);
        EXPECT_EQ(mine[2], dictBefore[2]);
        EXPECT_EQ(StoredRootFlags() & (OdROOT_UPDATE_OPEN | OdROOT_REINDEX_OPEN), 0);
        ExpectPanels(refs, {5, 8});
    }
}

TEST_F(MaintEntryTest, UpdateDeletesAnObjectANewUniqueIndexRefuses) {
    const std::vector<OdRef> refs = StorePanels({21, 22, 21});
    ASSERT_NE(IndexOn(160, "height", true), nullptr);
    Revise(1, OdREVLOG_INDEXES_CHANGED,
           {OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 160, OdString(""), OdString("height"))});
    const std::vector<unsigned short> dictBefore = DictionaryWords();
    ASSERT_EQ(maint.Update(OdString("runs"), 0), 0) << AllNotes();
    EXPECT_TRUE(notes.Has("analyzing changes ...")) << AllNotes();
    EXPECT_FALSE(notes.Has("Structure has changed, need to reindex all"));
    EXPECT_EQ(notes.CodeOf("new index : height"), 0) << AllNotes();
    EXPECT_EQ(notes.CodeOf("Found illegal record : "), OdERR_UNIQUE_KEY_STORED);
    EXPECT_EQ(notes.CodeOf("Number of deleted Objects : 1"), 0);
    EXPECT_EQ(DictionaryWords(), dictBefore);
    const std::vector<unsigned short> mine = DatabaseWords();
    EXPECT_EQ(mine[1], dictBefore[1]);
    EXPECT_EQ(mine[2], dictBefore[2]);
    EXPECT_EQ(StoredRootFlags() & OdROOT_UPDATE_OPEN, 0);
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
}

// A database made as one file keeps its indexes inside the data file: it opens again, reads and
// writes its objects, and a reindex, which cannot rebuild indexes that live in the data file on
// their own, becomes a full reorganisation that leaves the database one file.
TEST_F(MaintEntryTest, ASingleFileDatabaseReopensAndItsReindexReorganisesTheWholeFile) {
    const OdString name("single.dat");
    const std::string file = Path("dbs") + "/single.dat";
    ASSERT_EQ(base.Close(), 0);  // the directory database of the fixture is not used here
    {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        OdParameterList params;
        params.Append(OdString("OneFileDatabase"), OdString("1"), 0);
        ASSERT_EQ(creator.Create(name, 0, 0, &params), 0);
        ASSERT_EQ(creator.Close(), 0);
    }
    // Whatever the run, the database stays one regular file with its mark and no file beside it.
    auto expectOneFile = [&] {
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        EXPECT_FALSE(std::filesystem::exists(Path("dbs") + "/objects.idx"));
        EXPECT_FALSE(AnyReoFile());
        ASSERT_EQ(base.Open(name, 0, dict, 0), 0);
        auto* local = dynamic_cast<OdLocalAdmin*>(base.GetAdmin());
        ASSERT_NE(local, nullptr);
        EXPECT_NE(local->GetRootBlock()->flags & OdROOT_SINGLEFILE, 0);
        EXPECT_EQ(local->GetRootBlock()->flags &
                      (OdROOT_REORG_OPEN | OdROOT_REINDEX_OPEN | OdROOT_UPDATE_OPEN),
                  0);
        ASSERT_EQ(base.Close(), 0);
    };
    std::vector<OdRef> refs;
    std::vector<int32_t> heights;
    // Two sessions each store panels into the file and read every panel stored so far.
    for (const std::vector<int32_t>& session : {std::vector<int32_t>{3, 7}, {5}}) {
        ASSERT_EQ(base.Open(name, 0, dict, 0), 0);
        for (int32_t h : session) {
            Panel* panel = New<Panel>();
            panel->height = h;
            ASSERT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            heights.push_back(h);
            panel->Forget();
        }
        ASSERT_EQ(base.Close(), 0);
        ASSERT_EQ(base.Open(name, 0, dict, 0), 0);
        ExpectMovedHeights<Panel>(base, refs, heights, OdClassId(160, 1));
        ASSERT_EQ(base.Close(), 0);
    }
    expectOneFile();

    // An open for a reindex run is refused before the file is touched.
    const std::string before = Bytes(file);
    MaintenanceHandle reindexing;
    ASSERT_EQ(reindexing.Connect(OdString("")), 0);
    reindexing.SetRunning(OdRUN_MAINTENANCE | OdRUN_REWRITE | OdRUN_REINDEX);
    EXPECT_EQ(reindexing.Open(name, OdOPEN_EXCLUSIVE, dict, 0), OdERR_REINDEX_REFUSED);
    EXPECT_EQ(reindexing.GetState(), OdCONNECTED);
    reindexing.DisConnect();
    EXPECT_TRUE(Bytes(file) == before) << "the refused open changed the file";

    // The maintenance entry runs the full reorganisation in its place.
    ASSERT_EQ(maint.ReIndex(name, 0), 0) << AllNotes();
    EXPECT_EQ(maint.GetState(), OdCONNECTED);
    EXPECT_EQ(notes.Starting("starting phase"),
              (std::vector<std::string>{"starting phase : 1 of 2", "starting phase : 2 of 2"}))
        << AllNotes();
    expectOneFile();
    ASSERT_EQ(base.Open(name, 0, dict, 0), 0);
    ExpectMovedHeights<Panel>(base, refs, heights, OdClassId(160, 1));
    // The reorganised file takes new objects as before.
    Panel* added = New<Panel>();
    added->height = 11;
    ASSERT_EQ(added->Store(), 0);
    refs.push_back(RefOf(added));
    heights.push_back(11);
    added->Forget();
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(base.Open(name, 0, dict, 0), 0);
    ExpectMovedHeights<Panel>(base, refs, heights, OdClassId(160, 1));
    ASSERT_EQ(base.Close(), 0);
}

}  // namespace
