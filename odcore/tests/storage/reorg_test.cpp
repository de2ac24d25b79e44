// Reorganisation and reindex workers run directly on a database opened the way the maintenance
// entry points open it (exclusive, with the running-mode bits set before the open): the copy
// into the reorganisation file, the rebuild of the extents and indexes, the replacement of the
// data file, and the records a run must drop or mend.

#include <odcore/odexceptmgr.h>
#include <odcore/odreorg.h>
#include <odcore/odrootblock.h>

#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/tbfile.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "dictionaryfiletest.h"
#include "maintenancetest.h"
#include "indexmainttest.h"
#include "odmaintwalk.h"
#include "odrefreshref_p.h"
#include "odreorg_p.h"

namespace {

constexpr uint16_t kReorg = 0x0003;
constexpr uint16_t kReindex = 0x0043;

class ReorgTest : public IndexMaintTest {
protected:
    void SetUp() override {
        IndexMaintTest::SetUp();
        recorded = nullptr;  // the entry operations are not traced here
    }
    void TearDown() override {
        if (handle.GetState() == OdOPENED) handle.Close();
        IndexMaintTest::TearDown();
    }
    // Stores panels of the heights; their references in order.
    std::vector<OdRef> StorePanels(std::initializer_list<int32_t> heights) {
        std::vector<OdRef> refs;
        for (int32_t h : heights) {
            Panel* panel = New<Panel>();
            panel->height = h;
            panel->width = h * 0.5;
            EXPECT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        return refs;
    }
    // Panels of heights 0 .. count - 1 where every height h with h % same == 5 is 5 again, every
    // step-th from the eighth deleted, a unique index on the height (which drops the repeated
    // fives in a reorganisation); the database closed and copied to "kept".
    void KeepPanelsWithGaps(int32_t count, int32_t same, std::size_t step) {
        std::vector<OdRef> refs;
        for (int32_t h = 0; h < count; ++h) refs.push_back(StorePanels({h % same == 5 ? 5 : h})[0]);
        for (std::size_t i = 7; i < refs.size(); i += step) {
            Panel* gone = LoadPanel(refs[i]);
            ASSERT_NE(gone, nullptr);
            ASSERT_EQ(gone->Delete(), 0);
            gone->Forget();
        }
        ASSERT_NE(IndexOn(160, "height", true), nullptr);
        ASSERT_EQ(base.Close(), 0);
        std::filesystem::copy(Path("dbs") + "/runs", Path("kept"),
                              std::filesystem::copy_options::recursive);
    }
    // Opens "runs" in the maintenance handle with the running mode; its administration object.
    OdLocalAdmin* OpenForMaintenance(uint16_t running) {
        if (base.GetState() == OdOPENED) {
            EXPECT_EQ(base.Close(), 0);
        }
        if (handle.GetState() == OdINITIALIZED) {
            EXPECT_EQ(handle.Connect(OdString("")), 0);
        }
        handle.SetRunning(running);
        const int r = handle.Open(OdString("runs"), OdOPEN_EXCLUSIVE, dict, 0);
        EXPECT_GE(r, 0);
        if (r < 0) return nullptr;
        handle.GetExcMgr()->SetExceptionCallback(&notes);
        handle.GetExcMgr()->SetActionCallback(&progress);
        return dynamic_cast<OdLocalAdmin*>(handle.GetAdmin());
    }
    // Runs the worker and finishes as the entry point does: the index file, then the data file
    // replaced by the files the run built on success, those files removed on failure.
    int RunReorg(uint16_t running, const std::function<void(OdLocalAdmin*)>& before = nullptr) {
        OdLocalAdmin* admin = OpenForMaintenance(running);
        if (!admin) return -1;
        if (before) before(admin);
        int r = admin->Reorg();
        OdString dataFile, reorgFile;
        unsigned short single = 0;
        const bool named = admin->GetReorgFileNames(dataFile, reorgFile, single) == 0;
        std::string indexFile, stagedIndexFile;
        const bool staged = OdTakeReorgIndexFiles(admin, indexFile, stagedIndexFile);
        const int closed = handle.Close();
        if (r == 0) r = closed;
        handle.SetRunning(0);
        if (named && r == 0) {
            if (staged) {
                EXPECT_EQ(OdReplaceByReorgFile(OdString(indexFile.c_str()),
                                               OdString(stagedIndexFile.c_str())),
                          0);
            }
            EXPECT_EQ(OdReplaceByReorgFile(dataFile, reorgFile), 0);
        } else if (named) {
            if (staged) { EXPECT_EQ(OdDiscardReorgFile(OdString(stagedIndexFile.c_str())), 0); }
            EXPECT_EQ(OdDiscardReorgFile(reorgFile), 0);
        }
        return r;
    }
    std::filesystem::path DataFile() { return Path("dbs") + "/runs/objects.dat"; }
    bool AnyReoFile() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(Path("dbs")))
            if (e.path().extension() == ".reo") return true;
        return false;
    }
    std::string Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Panel* LoadPanel(const OdRef& ref) { return LoadMovedObject<Panel>(base, ref); }
    // Every panel loads with its height after the run.
    void ExpectPanels(const std::vector<OdRef>& refs, const std::vector<int32_t>& heights) {
        ASSERT_EQ(OpenDatabase(), 0);
        ExpectMovedHeights<Panel>(base, refs, heights, OdClassId(160, 1));
    }
    // A raw record write into the open database's data file (the test's damage).
    void PatchRecord(const OdRef& ref,
                     const std::function<void(unsigned char*, uint32_t)>& change) {
        UseRecord(ref, true, change);
    }
    // The end entry of the part table of ref, an object without variable parts (its one entry,
    // right behind the object record header, is the end of the data), pointed far past the data.
    void SpoilEndOfPartTable(const OdRef& ref) {
        PatchRecord(ref, [](unsigned char* record, uint32_t) {
            unsigned char* end = record + OdRECORD_HEADER_SIZE;
            end[0] = end[1] = end[2] = 0xFF;
            end[3] = 0x0F;
        });
    }
    // Six bytes of garbage as a record of the open database's data file: too short for an
    // object record header.
    void StoreRecordTooShortForAnObject() {
        DODO* file = static_cast<OdLocalAdmin*>(base.GetAdmin())->GetRootBlock()->GetFile();
        const unsigned char garbage[] = {1, 2, 3, 4, 5, 6};
        MemFile record(64, 64);
        const int prefix = BlkRecHdSize(file->handle);
        record.SizeSet(prefix + 6);
        record.Put(garbage, prefix, 6);
        uint32_t block = 0;
        ASSERT_GE(BlkMfNew(file->handle, &block, prefix + 6, &record,
                           static_cast<uint8_t>(file->flagByte | 0x04)),
                  0);
        ASSERT_EQ(BlkFlush(file->handle), 0);
    }
    // The stored bytes of the record (behind the block file's record header) as the open
    // database's data file holds them, written back when writeBack is set.
    void UseRecord(const OdRef& ref, bool writeBack,
                   const std::function<void(unsigned char*, uint32_t)>& use) {
        DODO* file = base.GetAdmin() ? static_cast<OdLocalAdmin*>(base.GetAdmin())
                                           ->GetRootBlock()->GetFile()
                                     : nullptr;
        ASSERT_NE(file, nullptr);
        OdRef located = ref;
        ASSERT_EQ(base.RefreshRef(located), 0);
        const uint32_t block = located.GetObjId().GetBlock();
        MemFile record(1024, 512);
        uint32_t total = 0;
        const auto kind = static_cast<uint8_t>(file->flagByte | 0x04);
        ASSERT_GE(BlkMfRead(file->handle, block, &total, &record, kind), 0);
        uint32_t window = total;
        unsigned char* bytes = record.Seek(0, 0, &window);
        ASSERT_NE(bytes, nullptr);
        use(bytes + BlkRecHdSize(file->handle), total - BlkRecHdSize(file->handle));
        if (!writeBack) return;
        ASSERT_GE(BlkMfUpd(file->handle, block, total, &record, kind), 0);
        ASSERT_EQ(BlkFlush(file->handle), 0);
    }

    // One run of the worker on a fresh copy of saved in place of the database, with
    // switchRoad(on) around it: the run's result, the database's files by name and the notes.
    struct CopyRun {
        int status = -1;
        std::map<std::string, std::string> files;
        std::vector<std::string> texts;
    };
    CopyRun RunOnCopy(const std::filesystem::path& saved, uint16_t running,
                      const std::function<void(bool)>& switchRoad, bool on) {
        CopyRun run;
        const std::filesystem::path runs = Path("dbs") + "/runs";
        if (base.GetState() == OdOPENED) { EXPECT_EQ(base.Close(), 0); }
        std::filesystem::remove_all(runs);
        std::filesystem::copy(saved, runs, std::filesystem::copy_options::recursive);
        switchRoad(on);
        notes.texts.clear();
        run.status = RunReorg(running);
        switchRoad(true);
        run.texts = notes.texts;
        for (const auto& e : std::filesystem::directory_iterator(runs))
            if (e.is_regular_file()) run.files[e.path().filename().string()] = Bytes(e.path());
        return run;
    }
    // Both roads left the same data and index files, byte for byte, and gave the same notes.
    static void ExpectSameRuns(const CopyRun& off, const CopyRun& on) {
        ASSERT_TRUE(off.files.count("objects.dat") && off.files.count("objects.idx"));
        EXPECT_EQ(off.files.size(), on.files.size());
        for (const auto& [name, bytes] : off.files) {
            const auto other = on.files.find(name);
            EXPECT_TRUE(other != on.files.end() && other->second == bytes) << name;
        }
        EXPECT_EQ(off.texts, on.texts);
    }

    MaintenanceHandle handle;
    MaintenanceNotes notes;
    CancellingProgress progress;
};

TEST_F(ReorgTest, AFullRunCopiesEveryObjectAndTheCopyReplacesTheDataFile) {
    const std::vector<OdRef> refs = StorePanels({3, 1, 4, 1, 5});
    ASSERT_EQ(RunReorg(kReorg), 0);
    EXPECT_FALSE(AnyReoFile());
    EXPECT_TRUE(std::filesystem::exists(DataFile()));
    EXPECT_EQ(notes.Starting("starting phase"),
              (std::vector<std::string>{"starting phase : 1 of 2", "starting phase : 2 of 2"}));
    EXPECT_TRUE(notes.Has("Cache of : 128KB used"));
    EXPECT_TRUE(notes.Has("Number of Objects : 5"));
    EXPECT_TRUE(notes.Has("Number of refreshed Objects : 5"));
    EXPECT_TRUE(notes.Starting("Number of deleted").empty());
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back(), 100);
    ExpectPanels(refs, {3, 1, 4, 1, 5});
    // New objects of the reorganised database never take an id that is in use.
    Panel* fresh = New<Panel>();
    ASSERT_EQ(fresh->Store(), 0);
    for (const OdRef& ref : refs) EXPECT_FALSE(fresh->GetObjId() == ref.GetObjId());
    fresh->Forget();
}

// The copy phase's gathered writes against one write a record, on copies of one database with
// gaps left by deleted objects and an object a unique index drops after it was copied: the same
// reorganised data file and index file, byte for byte, and the same objects.
TEST_F(ReorgTest, GatheredCopiesGiveTheFileOneWriteARecordGives) {
    KeepPanelsWithGaps(300, 97, 11);
    if (HasFatalFailure()) return;
    const std::filesystem::path runs = Path("dbs") + "/runs", kept = Path("kept");
    std::map<std::string, std::string> files[2];
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        std::filesystem::remove_all(runs);
        std::filesystem::copy(kept, runs, std::filesystem::copy_options::recursive);
        OdSetHeldReorgCopies(held);
        notes.texts.clear();
        const int r = RunReorg(kReorg);
        OdSetHeldReorgCopies(true);
        ASSERT_EQ(r, 0);
        EXPECT_TRUE(notes.Has("Number of deleted Objects : 3"));
        for (const auto& e : std::filesystem::directory_iterator(runs))
            files[held][e.path().filename().string()] = Bytes(e.path());
    }
    ASSERT_TRUE(files[0].count("objects.dat"));
    EXPECT_GT(files[0]["objects.dat"].size(), 300u * 64);
    for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(files[1][name] == bytes) << name;
    EXPECT_EQ(files[0].size(), files[1].size());
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 300 - 27 - 3);
}

// The staged index file's writes gathered (TbGatherWrites) against writes made at once, with
// the copy phase's records held and not: copies of one database whose three indexes (the
// all-objects extent, the class extent and a unique index that drops an object) take many
// nodes each, reorganised every way, give the same data and index files byte for byte.
TEST_F(ReorgTest, GatheredIndexWritesGiveTheFilesWritesAtOnceGive) {
    KeepPanelsWithGaps(2500, 997, 31);
    if (HasFatalFailure()) return;
    const std::filesystem::path runs = Path("dbs") + "/runs", kept = Path("kept");
    const struct {
        bool gathered, held;
    } ways[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    std::map<std::string, std::string> files[4];
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        std::filesystem::remove_all(runs);
        std::filesystem::copy(kept, runs, std::filesystem::copy_options::recursive);
        TbAllowGatheredWrites(ways[w].gathered);
        OdSetHeldReorgCopies(ways[w].held);
        const int r = RunReorg(kReorg);
        TbAllowGatheredWrites(true);
        OdSetHeldReorgCopies(true);
        ASSERT_EQ(r, 0);
        for (const auto& e : std::filesystem::directory_iterator(runs))
            files[w][e.path().filename().string()] = Bytes(e.path());
    }
    ASSERT_TRUE(files[0].count("objects.idx"));
    EXPECT_GT(files[0]["objects.idx"].size(), 100u * 512);
    for (int w = 1; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(files[w].size(), files[0].size());
        for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(files[w][name] == bytes) << name;
    }
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2500 - 81 - 2);
}

// The rebuild's road past the buffer cache (RebuildsAsStored, EnterAsStored) against the
// bucket's read and write for every record: a full run and a reindex of copies of one database
// give the same data and index files byte for byte, the same notes and the same objects. The
// database mixes records on the road (panels) with records the road leaves to the bucket (posts,
// whose class has an index path and which refer to panels; a panel whose part table is mended),
// and has gaps left by deleted objects.
TEST_F(ReorgTest, TheRebuildPastTheBufferCacheGivesTheFilesTheBucketGives) {
    ASSERT_NE(IndexOn(161, "tag", false), nullptr);
    std::vector<OdRef> panels;
    std::vector<int32_t> heights;
    for (int32_t h = 0; h < 400; ++h) {
        Panel* panel = New<Panel>();
        panel->height = h;
        panel->width = h * 0.25;
        ASSERT_EQ(panel->Store(), 0);
        panels.push_back(RefOf(panel));
        heights.push_back(h);
        if (h % 5 == 0) {
            Post* post = New<Post>();
            post->tag = h;
            post->panel = panel;
            ASSERT_EQ(post->Store(), 0);
            post->Forget();
        }
        panel->Forget();
    }
    for (std::size_t i = 13; i < panels.size(); i += 17) {
        Panel* gone = LoadPanel(panels[i]);
        ASSERT_NE(gone, nullptr);
        ASSERT_EQ(gone->Delete(), 0);
        gone->Forget();
        panels[i] = OdRef();
    }
    SpoilEndOfPartTable(panels[2]);
    std::vector<OdRef> kept;
    std::vector<int32_t> keptHeights;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        if (panels[i].GetObjId().GetLow() == 0 && panels[i].GetObjId().GetHigh() == 0) continue;
        kept.push_back(panels[i]);
        keptHeights.push_back(heights[i]);
    }
    ASSERT_EQ(base.Close(), 0);
    const std::filesystem::path runs = Path("dbs") + "/runs", saved = Path("saved");
    std::filesystem::copy(runs, saved, std::filesystem::copy_options::recursive);
    for (const uint16_t running : {kReorg, kReindex}) {
        SCOPED_TRACE(running);
        CopyRun both[2];
        for (const bool past : {false, true}) {
            SCOPED_TRACE(past);
            both[past] = RunOnCopy(saved, running, OdSetRebuildAsStored, past);
            ASSERT_EQ(both[past].status, 0);
            EXPECT_TRUE(notes.Has("Number of refreshed Objects : " +
                                  std::to_string(kept.size() + 80)));
            ExpectPanels(kept, keptHeights);
            EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(161, 1)), 80);
        }
        ExpectSameRuns(both[0], both[1]);
    }
}

// The walks of both phases reading each record with the step that found it, against a step and
// a read of their own, and their steps taking the headers of clusters no transaction level holds
// from the cluster cache, against reading them through the levels: a full run and a reindex of
// copies of one database with gaps, a record too short for an object header and a panel whose
// part table is mended give the same data and index files byte for byte and the same notes.
TEST_F(ReorgTest, SteppedReadsGiveTheFilesAStepAndAReadGive) {
    std::vector<OdRef> panels;
    for (int32_t h = 0; h < 150; ++h) panels.push_back(StorePanels({h})[0]);
    for (std::size_t i = 5; i < panels.size(); i += 23) {
        Panel* gone = LoadPanel(panels[i]);
        ASSERT_NE(gone, nullptr);
        ASSERT_EQ(gone->Delete(), 0);
        gone->Forget();
    }
    SpoilEndOfPartTable(panels[3]);
    ASSERT_NO_FATAL_FAILURE(StoreRecordTooShortForAnObject());
    ASSERT_EQ(base.Close(), 0);
    const std::filesystem::path saved = Path("saved");
    std::filesystem::copy(Path("dbs") + "/runs", saved, std::filesystem::copy_options::recursive);
    const struct {
        const char* road;
        void (*switchRoad)(bool);
    } roads[] = {{"stepped reads", OdSetSteppedReads},
                 {"steps past the levels", BlkAllowStepsPastLevels}};
    for (const auto& road : roads)
        for (const uint16_t running : {kReorg, kReindex}) {
            SCOPED_TRACE(std::string(road.road) + " " + std::to_string(running));
            CopyRun both[2];
            for (const bool on : {false, true}) {
                SCOPED_TRACE(on);
                both[on] = RunOnCopy(saved, running, road.switchRoad, on);
                ASSERT_EQ(both[on].status, 0);
                EXPECT_TRUE(notes.Has("Number of refreshed Objects : 143"));
            }
            ExpectSameRuns(both[0], both[1]);
        }
}

// Classes below Panel for the planned extents: Sign 166 (a Panel with a face) and Mast 167 (a
// Sign without an extent of its own).
class Sign : public Panel {
    OD_TEST_CLASS_COMMON(Sign, Panel)
    int32_t face = 0;
};
inline const OdClassIdentifier Sign::ClassIdentifier(1, 166, nullptr);

class Mast : public Sign {
    OD_TEST_CLASS_COMMON(Mast, Sign)
};
inline const OdClassIdentifier Mast::ClassIdentifier(1, 167, nullptr);

int32_t SignOffset(const OdClassIdentifier* defining, int, int member, void*) {
    if (defining && *defining == Sign::ClassIdentifier)
        return member == 0 ? compiled::OffsetOf(&Sign::face) : -1;
    switch (member) {
        case 0: return compiled::OffsetOf(&Panel::height);
        case 1: return compiled::OffsetOf(&Panel::width);
        case 2: return compiled::OffsetOf(&Panel::next);
        default: return -1;
    }
}

// The object-store tests' classes with Sign and Mast added.
class SignClasses {
public:
    SignClasses() {
        std::size_t n = 0;
        for (OdMetaTypeFactory* const* at = plain.List(); *at; ++at) list[n++] = *at;
        list[n++] = &signFactory;
        list[n++] = &mastFactory;
        list[n] = nullptr;
        n = 0;
        for (const OdFactoryTab* row = plain.Rows(); row->classIdentifier; ++row) rows[n++] = *row;
        rows[n++] = OdFactoryTab{&Sign::ClassIdentifier, &compiled::Make<Sign>, &SignOffset,
                                 nullptr, nullptr, {}, sizeof(Sign), nullptr};
        rows[n++] = OdFactoryTab{&Mast::ClassIdentifier, &compiled::Make<Mast>, &SignOffset,
                                 nullptr, nullptr, {}, sizeof(Mast), nullptr};
        rows[n] = OdFactoryTab{};
    }
    OdMetaTypeFactory* list[16] = {};
    OdFactoryTab rows[16] = {};  // ends with an empty row

private:
    objectstore::Classes plain;
    OdInheritFactory panel{0, OdString("Panel")};  // not a root relation: Panel's extent too
    OdInheritFactory* panelBases[1] = {&panel};
    OdInheritFactory sign{0, OdString("Sign")};
    OdInheritFactory* signBases[1] = {&sign};
    OdMemberFactory face{1, 0, 0, static_cast<char>(OdT_LONG), OdString("face"), 0};
    OdMemberFactory* signMembers[1] = {&face};
    OdClassFactory signFactory{OdClassId(166, 1), 4, 1, OdString("Sign"), 0, 1, panelBases,
                               1, signMembers, 0, nullptr};
    OdClassFactory mastFactory{OdClassId(167, 1), 4, 1, OdString("Mast"), OdCLASSATTR_NO_EXTENT,
                               1, signBases, 0, nullptr, 0, nullptr};
};

class ReorgSignTest : public ReorgTest {
protected:
    OdMetaTypeFactory* const* ClassList() override { return signs.list; }
    const OdFactoryTab* ClassRows() override { return signs.rows; }
    SignClasses signs;
};

// The rebuild's entries through the plans of the classes' extents, and the kept verdicts of the
// road's class checks, against the walk over each object's class and bases with every check made
// for every record: copies of one database reorganised and reindexed both ways give the same data
// and index files byte for byte and the same notes, every object in the extents of its class and
// bases; the part tables read in place as well, with a sign whose end entry is mended. Two
// databases: panels, signs (entered into Sign's and Panel's extents) and masts (a
// class without extent below Sign) interleaved, with posts beside them that the road leaves to
// the bucket (an index path); and signs alone, whose three extents take the same keys and split
// their leaves at the same objects. Both have gaps of deleted objects.
TEST_F(ReorgSignTest, PlannedExtentEntriesGiveTheFilesTheWalkGives) {
    ASSERT_NE(IndexOn(161, "tag", false), nullptr);
    const std::filesystem::path runs = Path("dbs") + "/runs", saved = Path("saved");
    for (const bool mixed : {true, false}) {
        SCOPED_TRACE(mixed);
        if (base.GetState() != OdOPENED) { ASSERT_EQ(RecreateDatabase(), 0); }
        std::map<uint16_t, std::size_t> extent;  // entries expected in each class's extent
        std::vector<std::pair<OdRef, uint16_t>> refs;
        for (int32_t h = 0; h < 360; ++h) {
            const int kind = mixed ? h % 3 : 1;
            Panel* object = kind == 0 ? New<Panel>() : kind == 1 ? New<Sign>() : New<Mast>();
            object->height = h;
            ASSERT_EQ(object->Store(), 0);
            refs.emplace_back(RefOf(object), static_cast<uint16_t>(kind == 0 ? 160 : 166));
            if (mixed && h % 7 == 0) {
                Post* post = New<Post>();
                post->tag = h;
                post->panel = object;
                ASSERT_EQ(post->Store(), 0);
                post->Forget();
                ++extent[161];
                ++extent[0];
            }
            object->Forget();
        }
        std::size_t deleted = 0;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            if (i % 23 == 11) {
                OdRef at = refs[i].first;
                OdObject* loaded = nullptr;
                OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
                ASSERT_EQ(Mgr()->Get(loaded, at, &base, &noLock, nullptr), 0) << i;
                ASSERT_EQ(loaded->Delete(), 0);
                loaded->Forget();
                ++deleted;
                continue;
            }
            ++extent[160];
            ++extent[0];
            if (refs[i].second == 166) ++extent[166];
        }
        // A sign whose end entry of the part table points past its data: mended on the way.
        SpoilEndOfPartTable(refs[4].first);
        ASSERT_EQ(base.Close(), 0);
        std::filesystem::remove_all(saved);
        std::filesystem::copy(runs, saved, std::filesystem::copy_options::recursive);
        const auto newRoads = [](bool on) {
            OdSetPlannedExtents(on);
            OdSetKeptRebuildVerdicts(on);
            OdSetPartTablesReadInPlace(on);
        };
        for (const uint16_t running : {kReorg, kReindex}) {
            SCOPED_TRACE(running);
            CopyRun both[2];
            for (const bool planned : {false, true}) {
                SCOPED_TRACE(planned);
                both[planned] = RunOnCopy(saved, running, newRoads, planned);
                ASSERT_EQ(both[planned].status, 0);
                EXPECT_TRUE(notes.Has("Number of refreshed Objects : " +
                                      std::to_string(refs.size() - deleted + extent[161])));
                ASSERT_EQ(OpenDatabase(), 0);
                for (const uint16_t number : {160, 166, 161, 0}) {
                    OdBucket* bucket = nullptr;
                    ASSERT_EQ(Mgr()->GetBucket(OdClassId(number, number ? 1 : 0), bucket, 1), 0);
                    std::vector<OdRef> entries;
                    EXPECT_TRUE(OdMaintReadExtent(bucket, entries));
                    EXPECT_EQ(entries.size(), extent[number]) << number;
                }
            }
            ExpectSameRuns(both[0], both[1]);
        }
        ASSERT_EQ(base.Close(), 0);
    }
}

// The extent look-up of a read handed the reading bucket against the database's own look-up
// (OdBase::RefreshRef, through the object manager's bucket of each class): the same result,
// block and class for objects of a class with an extent (Panel, Sign), of one without (Mast,
// found through its bases), a deleted object and one never stored; the bucket handed on
// being the class's own, another class's with an extent, one without extent, or none.
TEST_F(ReorgSignTest, AnExtentLookUpHandedTheReadingBucketAnswersAsTheDatabases) {
    std::vector<OdRef> refs;
    for (int32_t h = 0; h < 7; ++h) {
        Panel* object = h % 3 == 0 ? New<Panel>() : h % 3 == 1 ? New<Sign>() : New<Mast>();
        object->height = h;
        ASSERT_EQ(object->Store(), 0);
        refs.push_back(RefOf(object));
        object->Forget();
    }
    {
        OdRef at = refs[5];  // a Mast
        OdObject* loaded = nullptr;
        ASSERT_EQ(Mgr()->Get(loaded, at, &base, nullptr, nullptr), 0);
        ASSERT_EQ(loaded->Delete(), 0);
        loaded->Forget();
    }
    const OdObjId last = refs.back().GetObjId();
    refs.emplace_back(OdObjId(last.GetHigh(), last.GetLow() + 1000), 0, OdClassId(167, 1));
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(OpenDatabase(), 0);
    auto bucketOf = [&](uint16_t number) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(Mgr()->GetBucket(OdClassId(number, 1), bucket, 1), 0) << number;
        return static_cast<OdLocalBucket*>(bucket);
    };
    OdLocalBucket* const askers[] = {bucketOf(160), bucketOf(166), bucketOf(167), nullptr};
    const char* const askerNames[] = {"Panel's", "Sign's", "Mast's", "none"};
    for (std::size_t i = 0; i < refs.size(); ++i) {
        OdObjId id = refs[i].GetObjId();
        id.SetBlock(0);
        const OdRef bare(id, 0, refs[i].GetClassId());
        OdRef expected = bare;
        const int answer = base.RefreshRef(expected);
        if (i == 5 || i == 7) {
            EXPECT_NE(answer, 0) << i;
        } else {
            ASSERT_EQ(answer, 0) << i;
            ASSERT_GT(expected.GetObjId().GetBlock(), 1u) << i;
        }
        for (std::size_t k = 0; k < std::size(askers); ++k) {
            OdLocalBucket* asking = askers[k];
            SCOPED_TRACE(testing::Message() << "object " << i << ", bucket " << askerNames[k]);
            OdRef found = bare;
            EXPECT_EQ(OdRefreshRefKnowing(&base, found, nullptr, asking), answer);
            EXPECT_EQ(found.GetObjId(), expected.GetObjId());
            EXPECT_EQ(found.GetObjId().GetBlock(), expected.GetObjId().GetBlock());
            EXPECT_EQ(found.GetClassId(), expected.GetClassId());
        }
    }
}

TEST_F(ReorgTest, AReindexRebuildsInPlaceAndClearsTheInterruptedMark) {
    const std::vector<OdRef> refs = StorePanels({7, 8});
    uint16_t flagsDuringRun = 0;
    ASSERT_EQ(RunReorg(kReindex, [&](OdLocalAdmin* admin) {
                  flagsDuringRun = admin->GetRootBlock()->flags;
              }),
              0);
    EXPECT_NE(flagsDuringRun & OdROOT_REINDEX_OPEN, 0) << "the open marks a running reindex";
    EXPECT_EQ(notes.Starting("starting phase"),
              (std::vector<std::string>{"starting phase : 1 of 1"}));
    EXPECT_TRUE(notes.Has("Number of refreshed Objects : 2"));
    ExpectPanels(refs, {7, 8});  // an open refuses a database still marked (-7009)
}

TEST_F(ReorgTest, AReindexWithoutIndexFileMakesANewOne) {
    const std::vector<OdRef> refs = StorePanels({2, 9});
    ASSERT_EQ(base.Close(), 0);
    const auto indexFile = Path("dbs") + "/runs/objects.idx";
    ASSERT_TRUE(std::filesystem::remove(indexFile));
    ASSERT_EQ(RunReorg(kReindex), 0);
    EXPECT_TRUE(std::filesystem::exists(indexFile));
    ExpectPanels(refs, {2, 9});
}

TEST_F(ReorgTest, ASourceOfAnOldFormatIsRefusedAndNoObjectIsCopied) {
    StorePanels({1, 2});
    ASSERT_EQ(base.Close(), 0);
    uint32_t copied = 0;
    OdLocalAdmin* admin = OpenForMaintenance(kReorg);
    ASSERT_NE(admin, nullptr);
    admin->GetRootBlock()->formatVersion = 4;
    EXPECT_EQ(admin->Reorg(), OdERR_OLDER_FORMAT);
    // Only the root record (and the copied root-level records) are in the target.
    DODO* target = admin->GetReorgRootBlock()->GetFile();
    uint32_t position = 0;
    uint8_t kind = 0;
    for (int r = BlkFirst(target->handle, 0, nullptr, nullptr, &kind, &position); r >= 0;
         r = BlkNext(target->handle, 0, nullptr, nullptr, &kind, &position)) {
        if (!admin->GetReorgRootBlock()->IsRootRecord(position)) ++copied;
        kind = 0;
    }
    EXPECT_EQ(copied, 0u);
    OdString dataFile, reorgFile;
    unsigned short single = 0;
    ASSERT_EQ(admin->GetReorgFileNames(dataFile, reorgFile, single), 0);
    admin->GetRootBlock()->formatVersion = OdFORMAT_CURRENT_LAYOUT;
    handle.Close();
    EXPECT_EQ(OdDiscardReorgFile(reorgFile), 0);
    EXPECT_FALSE(AnyReoFile());
}

TEST_F(ReorgTest, ARecordOfAClassTheDictionaryLacksIsDroppedFromTheCopy) {
    const std::vector<OdRef> refs = StorePanels({4, 6});
    const std::vector<OdRef> stray = StorePanels({99});
    // The record now names a class number the dictionary does not know.
    PatchRecord(stray[0], [](unsigned char* header, uint32_t) {
        header[6] = 250;
        header[7] = 0;
    });
    ASSERT_EQ(RunReorg(kReorg), 0);
    bool reported = false;
    for (const auto& t : notes.texts)
        if (t.find(", no class  (v1)") != std::string::npos) reported = true;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(notes.Has("Number of deleted Objects : 1"));
    ExpectPanels(refs, {4, 6});
}

TEST_F(ReorgTest, AWrongEndOfThePartTableIsMendedWithoutAMessage) {
    const std::vector<OdRef> refs = StorePanels({12, 13});
    // Panel has no variable part: its one table entry, the end of the data, points far away.
    SpoilEndOfPartTable(refs[1]);
    ASSERT_EQ(RunReorg(kReorg), 0);
    EXPECT_TRUE(notes.Starting("Found illegal").empty());
    EXPECT_TRUE(notes.Has("Number of refreshed Objects : 2"));
    ExpectPanels(refs, {12, 13});
    // The mended entry reached the new data file: in both records it names the end of the data.
    for (const OdRef& ref : refs) {
        UseRecord(ref, false, [](unsigned char* record, uint32_t length) {
            const unsigned char* end = record + OdRECORD_HEADER_SIZE;
            const uint32_t stored = end[0] | end[1] << 8 | end[2] << 16 | uint32_t{end[3]} << 24;
            EXPECT_EQ(stored, length - OdRECORD_HEADER_SIZE);
        });
    }
}

TEST_F(ReorgTest, AnObjectAUniqueIndexRefusesIsDroppedInAFullRun) {
    const std::vector<OdRef> refs = StorePanels({21, 22, 21});
    ASSERT_NE(IndexOn(160, "height", true), nullptr);
    ASSERT_EQ(RunReorg(kReorg), 0);
    const auto illegal = notes.Starting("Found illegal record :");
    ASSERT_EQ(illegal.size(), 1u);
    EXPECT_NE(illegal[0].find("of class : Panel (Version:1)"), std::string::npos);
    EXPECT_TRUE(notes.Has("Number of deleted Objects : 1"));
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
    Panel* second = LoadPanel(refs[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->height, 22);
    second->Forget();
}

TEST_F(ReorgTest, ACancelEndsTheRunWithTheTotalsStillReported) {
    const std::vector<OdRef> refs = StorePanels({1, 2, 3, 4, 5, 6});
    progress.notes = &notes;
    progress.cancelAfter = "starting phase : 2 of 2";
    EXPECT_EQ(RunReorg(kReorg), OdERR_USER_BREAK);
    EXPECT_FALSE(AnyReoFile());
    const auto totals = notes.Starting("Number of Objects : ");
    ASSERT_EQ(totals.size(), 1u);
    for (size_t i = 0; i < notes.texts.size(); ++i)
        if (notes.texts[i].rfind("Number of", 0) == 0) {
            EXPECT_EQ(notes.codes[i], OdERR_USER_BREAK);
        }
    // The data file was never replaced: after a reindex the database is whole again.
    progress.cancelAfter.clear();
    ASSERT_EQ(RunReorg(kReindex), 0);
    ExpectPanels(refs, {1, 2, 3, 4, 5, 6});
}

TEST_F(ReorgTest, TheRunningModeDecidesWhetherARunIsAllowed) {
    const struct {
        uint16_t running;
        int expected;
    } cases[] = {
        {0x0001, 0},                        // no reorganisation wanted: nothing done
        {0x0201, 0},                        // an update without 0x2 does nothing either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        OdLocalAdmin* admin = OpenForMaintenance(c.running);
        ASSERT_NE(admin, nullptr);
        EXPECT_EQ(admin->Reorg(), c.expected);
        OdString a, b;
        unsigned short single = 0;
        EXPECT_EQ(admin->GetReorgFileNames(a, b, single), OdERR_ILLEGAL_FUNCTION_CALL);
        handle.Close();
        handle.SetRunning(0);
    }
    // While an index update runs a reorganisation is refused.
    OdLocalAdmin* admin = OpenForMaintenance(0x0203);
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->Reorg(), OdERR_NOT_IN_CONTEXT);
    OdString dataFile, reorgFile;
    unsigned short single = 0;
    ASSERT_EQ(admin->GetReorgFileNames(dataFile, reorgFile, single), 0);
    handle.Close();
    EXPECT_EQ(OdDiscardReorgFile(reorgFile), 0);
    EXPECT_FALSE(AnyReoFile());
}

TEST_F(ReorgTest, TheLogFileIsOwnerOnlyAndNeverWrittenThroughALink) {
    StorePanels({5});
    const std::string log = Path("reorg.log");
    Set("adminLogFile", log.c_str());
    ASSERT_EQ(RunReorg(kReorg), 0);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(Bytes(log).find("Number of Objects : 1"), std::string::npos);
    EXPECT_TRUE(notes.Has("Logfile : " + log + " used"));

    // A link planted under the name: the run keeps no log, the link's target stays as it was.
    const std::string target = Path("elsewhere.txt");
    { std::ofstream(target) << "keep"; }
    std::filesystem::remove(log);
    std::filesystem::create_symlink(target, log);
    notes.texts.clear();
    ASSERT_EQ(RunReorg(kReorg), 0);
    EXPECT_EQ(Bytes(target), "keep");
    EXPECT_FALSE(notes.Has("Logfile : " + log + " used"));
}

TEST_F(ReorgTest, TheReorganisedFileReplacesTheDataFileInOneStep) {
    const std::string data = Path("objects.dat"), reorg = Path("objects.reo");
    { std::ofstream(data) << "old"; }
    { std::ofstream(reorg) << "new"; }
    EXPECT_EQ(OdReplaceByReorgFile(OdString(data.c_str()), OdString(reorg.c_str())), 0);
    EXPECT_EQ(Bytes(data), "new");
    EXPECT_FALSE(std::filesystem::exists(reorg));
    // Without a reorganised file the data file stays.
    EXPECT_EQ(OdReplaceByReorgFile(OdString(data.c_str()), OdString(reorg.c_str())), -302);
    EXPECT_EQ(Bytes(data), "new");
    EXPECT_EQ(OdDiscardReorgFile(OdString(reorg.c_str())), 0);
}

TEST_F(ReorgTest, WhenTheDictionaryMovedOnARecordOfAClassItNoLongerHasIsDropped) {
    const std::vector<OdRef> refs = StorePanels({31, 32});
    const std::vector<OdRef> stray = StorePanels({33});
    PatchRecord(stray[0], [](unsigned char* header, uint32_t) {
        header[6] = 250;
        header[7] = 0;
    });
    ASSERT_EQ(base.Close(), 0);
    DictionaryFile dictFile;
    dictFile.Attach(dict, Path("schema"));
    // The dictionary's structure changed since the database took its words: the copy converts.
    ASSERT_EQ(dictFile.Admin()->SetVersions(4, 0, 0, nullptr, nullptr), 0);
    const int result = RunReorg(kReorg);
    dictFile.Detach();
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(notes.Has("objects have to be converted"));
    const auto dropped = notes.Starting("class :");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_NE(dropped[0].find(" no more exists : "), std::string::npos);
    EXPECT_TRUE(notes.Has("Number of deleted Objects : 1"));
    EXPECT_TRUE(notes.Starting("Found illegal").empty()) << "the copy never reached the rebuild";
    ExpectPanels(refs, {31, 32});
}

TEST_F(ReorgTest, TheBatchSizeAndTheReferenceSettingShapeTheRunNotItsResult) {
    std::vector<int32_t> heights;
    for (int32_t h = 0; h < 40; ++h) heights.push_back(h);
    std::vector<OdRef> refs;
    for (int32_t h : heights) refs.push_back(StorePanels({h})[0]);
    const struct {
        const char* cache;
        const char* clear;
        const char* note;
    } cases[] = {
        {"0", "0", "Cache of : 0KB used"},  // every record a transaction of its own
        {"1", "0", "Cache of : 1KB used"},  // the batch is committed many times over
        {"128", "1", "invalid references will be cleared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cache);
        Set("adminCacheSize", c.cache);
        Set("adminClearInvalidRefs", c.clear);
        notes.texts.clear();
        ASSERT_EQ(RunReorg(kReorg), 0);
        EXPECT_TRUE(notes.Has(c.note));
        EXPECT_TRUE(notes.Has("Number of refreshed Objects : 40"));
        ExpectPanels(refs, heights);
        ASSERT_EQ(base.Close(), 0);
    }
}

TEST_F(ReorgTest, ARecordTooShortForAnObjectHeaderIsCountedAndTheRestSurvives) {
    const std::vector<OdRef> refs = StorePanels({41, 42});
    ASSERT_NO_FATAL_FAILURE(StoreRecordTooShortForAnObject());
    const struct {
        uint16_t running;
        const char* counted;
    } cases[] = {
        {kReindex, "Number of defect Objects : 1"},  // left in place
        {kReorg, "Number of deleted Objects : 1"},   // not copied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        notes.texts.clear();
        ASSERT_EQ(RunReorg(c.running), 0);
        EXPECT_TRUE(notes.Has(c.counted));
        ExpectPanels(refs, {41, 42});
        ASSERT_EQ(base.Close(), 0);
    }
}

// A write of the rebuild refused by the index: an insert of refusedKey answers as a unique index
// holding it already; every other insert goes through.
bool refusing = false;
int32_t refusedKey = 0;
int RefuseOneKey(OdBucket* bucket, int16_t id, OdIndexDataStream& keys, OdIndexDataStream& data) {
    if (refusing && KeyValue(&keys) == refusedKey) return OdERR_UNIQUE_KEY_STORED;
    return bucket->InsertIndex(id, keys, data);
}

TEST_F(ReorgTest, ARefusedWriteDropsThatObjectAloneWhereverItStandsInTheWalk) {
    // Enough objects for two committed groups of records (a reindex puts up to 256 in one); the
    // refused one at the start, inside the first group, on either side of its end and at the end
    // of the walk.
    constexpr int32_t kCount = 300;
    OdIndexTypeMP* path = IndexOn(160, "height", false);
    ASSERT_NE(path, nullptr);
    const struct {
        uint16_t running;
        int32_t refused;
        const char* counted;
    } cases[] = {
        {kReorg, 0, "Number of deleted Objects : 1"},
        {kReorg, 63, "Number of deleted Objects : 1"},
        {kReorg, 64, "Number of deleted Objects : 1"},
        {kReorg, 100, "Number of deleted Objects : 1"},
        {kReorg, kCount - 1, "Number of deleted Objects : 1"},
        {kReindex, 0, "Number of defect Objects : 1"},
        {kReindex, 64, "Number of defect Objects : 1"},
        {kReindex, 65, "Number of defect Objects : 1"},
        {kReindex, 255, "Number of defect Objects : 1"},
        {kReindex, 256, "Number of defect Objects : 1"},
        {kReindex, kCount - 1, "Number of defect Objects : 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + " refusing " + std::to_string(c.refused));
        ASSERT_EQ(RecreateDatabase(), 0);
        std::vector<OdRef> kept;
        std::vector<int32_t> heights;
        for (int32_t h = 0; h < kCount; ++h) {
            const OdRef ref = StorePanels({h})[0];
            if (h == c.refused) continue;
            kept.push_back(ref);
            heights.push_back(h);
        }
        notes.texts.clear();
        notes.codes.clear();
        refusedKey = KeyOf(path, c.refused);
        refusing = true;
        access.insertIndex = RefuseOneKey;
        const int result = RunReorg(c.running);
        access.insertIndex = RecordInsert;
        refusing = false;
        ASSERT_EQ(result, 0);
        // The refused object is reported once, and only it is missing from the class.
        const auto illegal = notes.Starting("Found illegal record :");
        ASSERT_EQ(illegal.size(), 1u);
        EXPECT_NE(illegal[0].find("of class : Panel (Version:1)"), std::string::npos);
        EXPECT_TRUE(notes.Has(c.counted));
        EXPECT_TRUE(notes.Has("Number of refreshed Objects : " + std::to_string(kCount - 1)));
        ExpectPanels(kept, heights);
    }
}

}  // namespace
