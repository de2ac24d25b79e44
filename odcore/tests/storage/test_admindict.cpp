// The dictionary part of the administration object: a dictionary built in memory with a data
// file of its own, databases created for it and opened with it (given, or found by the name their
// root block records), the comparison of database and dictionary versions, and the class table
// of the dictionary in its data file.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>
#include <odcore/odrootblock.h>

#include <odbasics/memfile.h>
#include <odtypes/odtypemgr.h>

#include "../classtablerows.h"
#include "../kerneltest.h"

#include <filesystem>
#include <memory>
#include <set>

namespace {

// Exercises the dictionary side of the administration object. The fixture builds a dictionary in
// memory, gives it a data file through an administration object of its own, and creates the plain
// database runs from it. Opening runs takes the dictionary name from its root block, gets the
// dictionary through the opener, compares versions and holds a link until the close. The link
// count therefore shows whether a close or a failed open gave the dictionary back. Tests change
// version words, names or the opener between two opens, and some repeat the path through OdBase
// handles.
constexpr uint16_t kDictionaryLocation = OdBaseLocation::ExpectedDictionary;

class AdminDictionaryTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        dict = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, nullptr, nullptr, OdString("schema")), 0);
        dictOwner.logicalName = OdString("schema");
        dictOwner.physicalName = OdString(Path("schema").c_str());
        dictOwner.isDictionary = true;
        // The dictionary's own data file, made by an administration object on itself.
        dictAdmin = std::make_unique<OdLocalAdmin>(&dictOwner, dict.get());
        // Argument 1 creates the file. SetAdmin follows the open, and from then on the dictionary
        // can be asked for its versions when a database is checked against it.
        ASSERT_EQ(dictAdmin->Open(dict.get(), 1, OdBaseLocation(kDictionaryLocation)), 0);
        dict->SetAdmin(dictAdmin.get());
    }
    // The administration object refers to the dictionary, so it is closed while the dictionary
    // still exists, and the dictionary drops its pointer before that object is destroyed. TearDown
    // also runs when SetUp stopped at a failed assertion, hence the null checks. The result of
    // Close is ignored because a test may have closed the object already.
    void TearDown() override {
        if (dictAdmin) dictAdmin->Close();
        if (dict) dict->SetAdmin(nullptr);
        dictAdmin.reset();
        dict.reset();
        KernelTest::TearDown();
    }

    // Creates the plain database "runs" for the dictionary.
    void CreateRuns() {
        ASSERT_EQ(dictAdmin->CreateDatabase(OdString(Path("runs").c_str()), OdString("schema"),
                                            OdString(), nullptr),
                  0);
    }
    void ConfigureRuns(OdDataFileOwner& o) const {
        o.logicalName = OdString("runs");
        o.physicalName = OdString(Path("runs").c_str());
    }
    // Opens "runs" through a plain handle with the running and open modes given; the result.
    int OpenRuns(uint16_t running = 0, uint16_t open = 0, uint16_t* flagsAfter = nullptr,
                 uint16_t* runningAfter = nullptr) {
        // The open below gets no dictionary, so it has to find the one named in the root block of
        // runs. A successful open must be bound to the fixture's dictionary, a failed one to none.
        OdDataFileOwner o;
        ConfigureRuns(o);
        o.runningMode = running;
        o.openMode = open;
        OdLocalAdmin admin(&o, nullptr);
        const int r = admin.Open(nullptr, 0, OdBaseLocation(0));
        // Read before the close, so the caller sees the flags as the open left them, after a
        // failure too.
        if (flagsAfter) *flagsAfter = admin.GetFlags();
        if (runningAfter) *runningAfter = o.runningMode;
        if (r >= 0) {
            EXPECT_EQ(admin.GetDictionary(), dict.get());
            EXPECT_EQ(admin.Close(), 0);
        } else {
            EXPECT_EQ(admin.GetDictionary(), nullptr);
        }
        return r;
    }
    // Reads one version word of the dictionary: 0 structure, 1 index, 2 revision. Tests pass
    // Word(n) back to SetVersions to leave that word as it is. The argument must lie in 0 to 2,
    // the bounds of the array.
    unsigned short Word(int which) {
        unsigned short w[3] = {0, 0, 0};
        EXPECT_EQ(dictAdmin->GetVersions(w[0], w[1], w[2]), 0);
        return w[which];
    }

    std::unique_ptr<OdClassDict> dict;
    OdDataFileOwner dictOwner;
    std::unique_ptr<OdLocalAdmin> dictAdmin;
};

TEST_F(AdminDictionaryTest, TheBuiltDictionaryHasADictionaryFileOfItsOwn) {
    EXPECT_EQ(dictAdmin->GetState(), 2);
    EXPECT_EQ(dictAdmin->GetDictionary(), dict.get());
    EXPECT_TRUE(dictAdmin->GetRootBlock()->flags & OdROOT_DICTIONARY);
    EXPECT_EQ(dict->GetLinkCount(), 1);  // the database itself takes no link
    EXPECT_EQ(dict->GetLogicalDictName(), OdString("schema"));

    // Closed, it is a dictionary file that a plain handle refuses, and it opens again.
    ASSERT_EQ(dictAdmin->Close(), 0);
    EXPECT_EQ(dictAdmin->GetDictionary(), nullptr);
    OdDataFileOwner plain;
    plain.logicalName = dictOwner.logicalName;
    plain.physicalName = dictOwner.physicalName;
    // A handle that is not marked as a dictionary is refused, even though the dictionary and its
    // expected location are passed.
    OdLocalAdmin other(&plain, nullptr);
    EXPECT_EQ(other.Open(dict.get(), 0, OdBaseLocation(kDictionaryLocation)),
              OdERR_OPENS_AS_DICTIONARY);
    // The refused open keeps no link on the dictionary it was given.
    EXPECT_EQ(dict->GetLinkCount(), 1);
    ASSERT_EQ(dictAdmin->Open(dict.get(), 0, OdBaseLocation(kDictionaryLocation)), 0);
    EXPECT_EQ(dictAdmin->GetDictionary(), dict.get());
}

TEST_F(AdminDictionaryTest, ANewDatabaseTakesTheDictionarysFormatAndTypeManagerVersion) {
    // 6 is set in the dictionary's root block, so finding 6 in the new database shows that the
    // value was taken from there.
    dictAdmin->GetRootBlock()->typeManagerVersion = 6;
    OdDataFileOwner o;
    ConfigureRuns(o);
    OdLocalAdmin admin(&o, nullptr);
    ASSERT_EQ(admin.Open(dict.get(), 1, OdBaseLocation(0)), 0);
    EXPECT_EQ(admin.GetDictionary(), dict.get());
    // One link was there from the start and the open database adds the second; its close gives
    // that one back.
    EXPECT_EQ(dict->GetLinkCount(), 2);
    EXPECT_EQ(admin.GetRootBlock()->typeManagerVersion, 6);
    EXPECT_EQ(admin.GetFormatVersion(), dictAdmin->GetFormatVersion());
    EXPECT_FALSE(admin.GetRootBlock()->flags & OdROOT_DICTIONARY);
    ASSERT_EQ(admin.Close(), 0);
    EXPECT_EQ(dict->GetLinkCount(), 1);
}

TEST_F(AdminDictionaryTest, CreateRecordsTheDictionaryItsDateAndItsVersionWords) {
    OdRevisionLog entry(0xFFFF, 0x0004, OdDateTime(OdDate(2026, 3, 4), OdTime(5, 6, 7)));
    // Three different words, so a mix-up of structure, index and revision would show in the checks
    // below.
    ASSERT_EQ(dictAdmin->SetVersions(3, 7, 2, &entry, nullptr), 0);
    OdDateTime created;
    ASSERT_EQ(dictAdmin->GetCreationTime(created), 0);
    CreateRuns();
    // No database is left open by CreateDatabase, so no link stays on the dictionary.
    EXPECT_EQ(dict->GetLinkCount(), 1);

    OdDataFileOwner o;
    ConfigureRuns(o);
    // The root block is read directly, which shows what was recorded without the version checks of
    // a full open.
    OdRootBlock root(&o);
    ASSERT_EQ(root.Open(0), 0);
    EXPECT_EQ(root.dictName, OdString("schema"));
    EXPECT_EQ(root.dictServer, OdString());
    EXPECT_TRUE(root.dictVersion.creation == created);
    EXPECT_EQ(root.dictVersion.structureVersion, 3);
    EXPECT_EQ(root.dictVersion.indexVersion, 7);
    EXPECT_EQ(root.dictVersion.revision, 2);
    EXPECT_FALSE(root.flags & OdROOT_DICTIONARY);
    EXPECT_EQ(root.Close(), 0);

    // Only a dictionary that is open creates databases.
    ASSERT_EQ(dictAdmin->Close(), 0);
    EXPECT_EQ(dictAdmin->CreateDatabase(OdString(Path("more").c_str()), OdString("schema"),
                                        OdString(), nullptr),
              OdERR_NOT_OPENED);
    // The refusal comes before anything is created on disk.
    EXPECT_FALSE(std::filesystem::exists(Path("more")));
}

TEST_F(AdminDictionaryTest, AnOpenFindsTheRecordedDictionaryAndGivesItBackAtClose) {
    CreateRuns();
    OdBase handle;
    OdDataFileOwner o;
    ConfigureRuns(o);
    // With a handle as second argument, the open also puts the logical name, physical name and
    // creation date of the dictionary into that handle.
    OdLocalAdmin admin(&o, &handle);
    ASSERT_EQ(admin.Open(nullptr, 0, OdBaseLocation(0)), 0);
    EXPECT_EQ(admin.GetDictionary(), dict.get());
    EXPECT_EQ(dict->GetLinkCount(), 2);
    EXPECT_EQ(handle.GetLogicalDictName(), OdString("schema"));
    EXPECT_EQ(handle.GetPhysicalDictName(), dict->GetPhysicalName());
    OdDateTime created;
    ASSERT_EQ(dictAdmin->GetCreationTime(created), 0);
    EXPECT_TRUE(handle.GetDictDate() == created);
    ASSERT_EQ(admin.Close(), 0);
    EXPECT_EQ(admin.GetDictionary(), nullptr);
    EXPECT_EQ(dict->GetLinkCount(), 1);
}

TEST_F(AdminDictionaryTest, DictionaryNamesThatCannotBeOpened) {
    CreateRuns();
    struct Case {
        const char* what;
        const char* name;
        int expected;
    };
    // The last two names end in schema, which is open, yet they are not matched by their last
    // part: they get the same code as a name that is not open at all.
    const Case cases[] = {
        {"no name", "", OdERR_NO_DICTIONARY_NAME},
        {"not open anywhere", "missing", OdERR_DICT_NOT_FOUND},
        {"outside the database's directory", "../../elsewhere/schema", OdERR_DICT_NOT_FOUND},
        {"an absolute path", "/etc/schema", OdERR_DICT_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdDataFileOwner o;
        ConfigureRuns(o);
        OdLocalAdmin admin(&o, nullptr);
        // OpenDataFile opens the file without binding a dictionary, so the recorded name can be
        // changed before OpenDictionary reads it.
        ASSERT_EQ(admin.OpenDataFile(0, 0), 0);
        ASSERT_EQ(admin.GetRootBlock()->SetDictionary(OdString(c.name), OdString()), 0);
        OdClassDict* found = nullptr;
        EXPECT_EQ(admin.OpenDictionary(found), c.expected);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(admin.GetDictionary(), nullptr);
        EXPECT_EQ(dict->GetLinkCount(), 1);
        // The close writes the root record: it keeps naming the dictionary.
        ASSERT_EQ(admin.GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
        EXPECT_EQ(admin.Close(), 0);
    }
}

TEST_F(AdminDictionaryTest, DifferingIndexVersionsNeedAnUpdateUnlessARewriteRuns) {
    CreateRuns();
    // With untouched versions the open succeeds, so the failure below comes from the index word.
    ASSERT_EQ(OpenRuns(), 0);
    // The index word changes without a new revision: only the index comparison sees it.
    ASSERT_EQ(dictAdmin->SetVersions(Word(0), static_cast<unsigned short>(Word(1) + 1), Word(2),
                                     nullptr, nullptr),
              0);
    uint16_t running = 0;
    EXPECT_EQ(OpenRuns(0, 0, nullptr, &running), OdERR_INDEX_VERSION);
    EXPECT_TRUE(running & OdRUN_OPENFAILED);
    EXPECT_EQ(dict->GetLinkCount(), 1);  // given back after the failed check
    // A handle that announces a reindex gets past the differing index word, so the database stays
    // reachable for the run that rebuilds its indexes.
    EXPECT_EQ(OpenRuns(OdRUN_REINDEX), 0);
}

TEST_F(AdminDictionaryTest, AnEvolvedDictionaryOpensOnlyReadOnlyOrForMaintenance) {
    CreateRuns();
    // The structure and index words stay as they are; a revision one higher, with its log entry,
    // is what makes the dictionary count as evolved.
    OdRevisionLog entry(0xFFFF, 0x0002, OdDateTime(OdDate(2026, 5, 6), OdTime(7, 8, 9)));
    ASSERT_EQ(dictAdmin->SetVersions(Word(0), Word(1), static_cast<unsigned short>(Word(2) + 1),
                                     &entry, nullptr),
              0);
    uint16_t flags = 0;
    EXPECT_EQ(OpenRuns(0, 0, &flags), OdERR_DICT_EVOLVED);
    EXPECT_EQ(dict->GetLinkCount(), 1);
    // The read-only open answers with a warning code where the maintenance open answers 0, yet
    // both set OdADMIN_EVOLVED_READONLY. A caller that accepts nothing but 0 would take the
    // read-only open for a failure.
    EXPECT_EQ(OpenRuns(0, OdOPEN_READONLY, &flags), OdWARN_DICT_EVOLVED_READONLY);
    EXPECT_TRUE(flags & OdADMIN_EVOLVED_READONLY);
    EXPECT_EQ(OpenRuns(OdRUN_MAINTENANCE, 0, &flags), 0);
    EXPECT_TRUE(flags & OdADMIN_EVOLVED_READONLY);
}

TEST_F(AdminDictionaryTest, TypeManagerVersionsMustAgree) {
    CreateRuns();
    struct Case {
        const char* what;
        uint16_t dictionaryVersion;
        int expected;
    };
    // The database holds type manager version 5. A dictionary at 6 makes the database the older
    // side, one at 4 makes the dictionary the older side, and each direction has its own code; 5
    // against 5 opens.
    const Case cases[] = {
        {"database older", 6, OdERR_DB_OLDER_VERSION},
        {"dictionary older", 4, OdERR_DICT_OLDER},
        {"equal", 5, 0},
    };
    OdTypeMgr* tm = dict->GetTypeMgr();
    const uint16_t kept = tm->GetFactory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The version changes in the dictionary's type manager in memory; the database file stays
        // the same from row to row.
        tm->SetFactory(c.dictionaryVersion);
        uint16_t running = 0;
        EXPECT_EQ(OpenRuns(0, 0, nullptr, &running), c.expected);
        EXPECT_EQ((running & OdRUN_OPENFAILED) != 0, c.expected < 0);
        EXPECT_EQ(dict->GetLinkCount(), 1);
    }
    tm->SetFactory(kept);
}

TEST_F(AdminDictionaryTest, ADictionaryWithoutAdministrationCannotBeChecked) {
    CreateRuns();
    // The dictionary can still be found by name, but without an administration object its versions
    // cannot be read for the comparison. The link count of 1 below shows that the failed check
    // holds on to nothing.
    dict->SetAdmin(nullptr);
    EXPECT_EQ(OpenRuns(), OdERR_NO_DATABASE);
    EXPECT_EQ(dict->GetLinkCount(), 1);
    dict->SetAdmin(dictAdmin.get());
}

TEST_F(AdminDictionaryTest, OnlyAMasterDictionaryOpensSubSchemas) {
    OdClassDict* sub = nullptr;
    // dictAdmin administers a dictionary that is not a master, and plain was never opened; both
    // give the same code and leave sub null.
    EXPECT_EQ(dictAdmin->OpenSubSchema(sub, OdString("part")), OdERR_SUBSCHEMA_NOT_OPENED);
    OdDataFileOwner o;
    OdLocalAdmin plain(&o, nullptr);
    EXPECT_EQ(plain.OpenSubSchema(sub, OdString("part")), OdERR_SUBSCHEMA_NOT_OPENED);
    EXPECT_EQ(sub, nullptr);
}

TEST(AdminDictionaryCodes, FailedOpensAreMappedToThePublicCodes) {
    struct Case {
        int given;
        int expected;
    };
    // -2032, -2038 and -2039 move down by 40, as in -2032 to -2072, and 2210 becomes 0. Codes such
    // as -2705 and -7002 pass unchanged, as do the positive 7000 and 2074. -2031, -1 and -2099 end
    // at -2071, so an unlisted failure still reaches the caller as a failure.
    const Case cases[] = {
        {-2032, -2072}, {-2038, -2078}, {-2039, -2079}, {2210, 0},     {-2705, -2705},
        {-2073, -2073}, {-5109, -5109}, {-2004, -2004}, {-2074, -2074}, {-7002, -7002},
        {-7003, -7003}, {7000, 7000},   {2074, 2074},   {-2801, -2801}, {-2807, -2807},
        {-2814, -2814}, {-2031, -2071}, {-1, -2071},    {-2099, -2071},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(OdAdmin::MapOpenDictionaryErrorCodes(c.given), c.expected);
    }
}

// ---- the class table of the dictionary in its data file ----

using classtablerows::AddStored;

TEST_F(AdminDictionaryTest, TheClassTableRoundTripsThroughTheDictionaryFile) {
    AddStored(*dict, 150, 1, 40, "Road");
    AddStored(*dict, 150, 2, 41, "Road");
    AddStored(*dict, 151, 1, 42, "Barrier");
    OdClassDict nothingYet;
    // Before the first StoreClassTable a load fails with -2099 rather than giving an empty table.
    EXPECT_EQ(nothingYet.GetAppClasses().LoadClassTable(*dictAdmin->GetRecords()), -2099);
    ASSERT_EQ(dict->GetAppClasses().StoreClassTable(*dictAdmin->GetRecords()), 0);
    // The close and the reopen come between store and load, so the table has to survive in the
    // file.
    ASSERT_EQ(dictAdmin->Close(), 0);
    ASSERT_EQ(dictAdmin->Open(dict.get(), 0, OdBaseLocation(kDictionaryLocation)), 0);

    // Every class of the list comes back with its object id; a class's name is in its first
    // row only.
    OdClassDict read;
    ASSERT_EQ(read.GetAppClasses().LoadClassTable(*dictAdmin->GetRecords()), 0);
    EXPECT_EQ(read.GetAppClasses().GetNumEntries(), dict->GetAppClasses().GetNumEntries());
    for (const OdClassId id : {OdClassId(150, 1), OdClassId(150, 2), OdClassId(151, 1)}) {
        OdMetaTypeHandle* written = nullptr;
        OdMetaTypeHandle* back = nullptr;
        ASSERT_EQ(dict->GetAppClasses().FindHandle(written, id), 0);
        ASSERT_EQ(read.GetAppClasses().FindHandle(back, id), 0);
        EXPECT_EQ(back->objId.GetLow(), written->objId.GetLow());
    }
    // The raw record in slot 3 is read as well, because the handles compared above do not show
    // which rows carry a name.
    MemFile record;
    ASSERT_EQ(dictAdmin->LoadRawMemFile(&record, 3), 0);
    uint32_t cluster = 0;
    uint16_t header = 0;
    dictAdmin->GetDiskParms(cluster, header);
    const auto rows = classtablerows::RowsOf(record, header);
    // One entry per class number, one row per version.
    std::set<uint16_t> named;
    for (const auto& row : rows) {
        // insert reports true for the first row of a class number. Road thus gives a named row for
        // 150/1 and an unnamed one for 150/2, while Barrier at 151/1 is named again.
        const bool first = named.insert(row.descid.GetClass()).second;
        EXPECT_EQ(!row.name.empty(), first) << row.descid.GetClass();
    }
    // GetNumEntries counts class numbers, not versions. Road alone has two rows under one number,
    // so there are more rows than entries.
    EXPECT_EQ(named.size(), dict->GetAppClasses().GetNumEntries());
    EXPECT_GT(rows.size(), named.size());
}

TEST_F(AdminDictionaryTest, RawRecordsOfTheDictionaryFile) {
    // A damaged table is refused and adds nothing.
    MemFile damaged;
    const unsigned char bytes[24] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02, 0x03, 0x04};
    damaged.Put(bytes, 0, sizeof bytes);
    // The store takes the bytes as they are; they are checked when the table is loaded, and the
    // refused load leaves no entries behind.
    ASSERT_EQ(dictAdmin->StoreRawMemFile(&damaged, 3), 0);
    OdClassDict read;
    EXPECT_EQ(read.GetAppClasses().LoadClassTable(*dictAdmin->GetRecords()), -2099);
    EXPECT_EQ(read.GetAppClasses().GetNumEntries(), 0u);

    // The root record and the logs are never written from outside; an empty slot loads nothing.
    MemFile mf;
    mf.Put(bytes, 0, sizeof bytes);
    // Slot 3 was accepted above; these five are refused with a code.
    for (unsigned short slot : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(dictAdmin->StoreRawMemFile(&mf, slot), OdERR_ILLEGAL_PARAMETER);
    }
    MemFile empty;
    // A result of 0 does not mean that data was read: slot 5 is empty, and the caller has to look
    // at the size.
    EXPECT_EQ(dictAdmin->LoadRawMemFile(&empty, 5), 0);
    EXPECT_EQ(empty.Size(), 0);

    OdDataFileOwner o;
    OdLocalAdmin closed(&o, nullptr);
    EXPECT_EQ(closed.LoadRawMemFile(&empty, 3), OdERR_NO_DATABASE);
}

}  // namespace

namespace {

TEST_F(AdminDictionaryTest, SlotsOfTheLocalObject) {
    // The calls go through the base class, as callers make them that do not know which kind of
    // administration object they hold.
    OdAdmin& admin = *dictAdmin;
    // Transactions of a local database run in the handle and the file-transaction layer.
    int (OdAdmin::*const transactions[])(unsigned short) = {
        &OdAdmin::Begin,      &OdAdmin::Commit,      &OdAdmin::Abort,
        &OdAdmin::Prepare,    &OdAdmin::CheckPoint,  &OdAdmin::BeginModify,
        &OdAdmin::CommitModify, &OdAdmin::AbortModify};
    for (auto slot : transactions) EXPECT_EQ((admin.*slot)(0), OdERR_NOT_IMPLEMENTED);
    EXPECT_EQ(admin.LinkDictionary(), 0);
    // Starts non-empty to show that GetName1 clears the name and does not just leave it alone.
    OdString name("x");
    EXPECT_EQ(admin.GetName1(name), 0);
    EXPECT_TRUE(name.IsEmpty());

    // second starts at 1, so the 0 checked below must have been written by the call.
    unsigned long format = 0, second = 1;
    OdDate date;
    admin.GetDBVersion(format, second, date);
    EXPECT_EQ(format, dictAdmin->GetRootBlock()->formatVersion);
    EXPECT_EQ(second, 0u);

    // The parent database survives the close.
    OdString parent("roads");
    OdDateTime when(OdDate(2025, 1, 2), OdTime(3, 4, 5));
    ASSERT_EQ(admin.SetParentBase(parent, when), 0);
    ASSERT_EQ(admin.Close(), 0);
    OdString readName;
    OdDateTime readTime;
    // The closed object has nothing to answer from; after the reopen the values come from the
    // file.
    EXPECT_EQ(admin.GetParentBase(readName, readTime), OdERR_NO_DATABASE);
    ASSERT_EQ(admin.Open(dict.get(), 0, OdBaseLocation(kDictionaryLocation)), 0);
    ASSERT_EQ(admin.GetParentBase(readName, readTime), 0);
    EXPECT_EQ(readName, parent);
    EXPECT_TRUE(readTime == when);
}

}  // namespace

namespace {

// An opener that answers a fixed code and counts its calls.
int openerAnswer = 0;
// The opener is a plain function without a context argument, so its answer and its call count live
// at namespace scope.
int openerCalls = 0;
int AnsweringOpener(const OdString&, const OdString&, const OdString&, unsigned short,
                    OdClassDict*&) {
    // The dictionary reference is left untouched, so no dictionary is handed out with the answer.
    ++openerCalls;
    return openerAnswer;
}
// Counterpart of the opener for giving a dictionary back. AnsweringOpener hands none out, so there
// is nothing to release.
int NoGiveBack(OdClassDict*) { return 0; }

TEST_F(AdminDictionaryTest, WhatTheOpenerAnswersReachesTheOpenMapped) {
    CreateRuns();
    // The installed opener outlives this call, so the previous one is kept and put back after the
    // loop; otherwise later opens by name would still reach AnsweringOpener. The loop uses EXPECT,
    // which does not leave the function early, so the restore is reached after a failed check too.
    const OdDictionaryOpener previous = OdSetDictionaryOpener({&AnsweringOpener, &NoGiveBack});
    struct Case {
        int answer;
        int expected;
    };
    // The answers are mapped as in the table of codes above: -2032 and -2039 turn into public
    // codes, -2073 stays, and the unlisted -9999 falls back to OdERR_DICT_NOT_FOUND.
    const Case cases[] = {{-2032, OdERR_DICT_EXCLUSIVE}, {-2039, OdERR_DICT_INCONSISTENT},
                          {-2073, -2073}, {-9999, OdERR_DICT_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        openerAnswer = c.answer;
        openerCalls = 0;
        uint16_t running = 0;
        EXPECT_EQ(OpenRuns(0, 0, nullptr, &running), c.expected);
        // One call per open: a failed answer is not tried again.
        EXPECT_EQ(openerCalls, 1);
        EXPECT_TRUE(running & OdRUN_OPENFAILED);
    }
    OdSetDictionaryOpener(previous);
    EXPECT_EQ(OpenRuns(), 0);  // the default opener finds the open dictionary again
}

// A database made through a handle records the dictionary it was made for when that dictionary
// has a data file of its own; opening it through a handle without naming the dictionary finds
// the recorded one and refuses versions that no longer fit.
TEST_F(AdminDictionaryTest, AHandleRecordsTheDictionaryOfANewDatabaseAndOpenChecksIt) {
    UseDatabaseDirectory();
    OdDictVersInfo dictionaryState;
    // Taken before the database exists, to compare with the date that the database records.
    dictAdmin->GetDictVersInfo(dictionaryState);
    {
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        // No dictionary is named here; the handle binds to the fixture's dictionary, and the open
        // database raises its link count from 1 to 2.
        ASSERT_EQ(base.Create(OdString("runs"), 0, 0, nullptr), 0);
        EXPECT_EQ(base.GetDictionary(), dict.get());
        EXPECT_EQ(dict->GetLinkCount(), 2);
        OdString name, server;
        OdDateTime date;
        ASSERT_EQ(base.GetAdmin()->GetDBDictionary(name, server, date), 0);
        EXPECT_EQ(OdString("schema"), name);
        EXPECT_TRUE(date == dictionaryState.creation);
        unsigned short structure = 0, index = 0, revision = 0;
        ASSERT_EQ(base.GetAdmin()->GetVersions(structure, index, revision), 0);
        EXPECT_EQ(structure, Word(0));
        EXPECT_EQ(index, Word(1));
        EXPECT_EQ(revision, Word(2));
        ASSERT_EQ(base.Close(), 0);
        EXPECT_EQ(dict->GetLinkCount(), 1);
    }
    {
        // A new handle carries nothing over from the creation; the dictionary is found through the
        // name recorded in the file.
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Open(OdString("runs"), 0, nullptr, 0), 0);
        EXPECT_EQ(base.GetDictionary(), dict.get());
        ASSERT_EQ(base.Close(), 0);
    }
    // The index word alone moves on, so the open below fails in the index comparison and not as an
    // evolved dictionary.
    ASSERT_EQ(dictAdmin->SetVersions(Word(0), static_cast<unsigned short>(Word(1) + 1), Word(2),
                                     nullptr, nullptr),
              0);
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    EXPECT_EQ(base.Open(OdString("runs"), 0, nullptr, 0), OdERR_INDEX_VERSION);
    // A refused open takes the handle back to the connected state, leaves no entry for runs in
    // root and returns the link on the dictionary.
    EXPECT_EQ(base.GetState(), OdCONNECTED);
    EXPECT_EQ(root->IsOpen(OdString("runs"), nullptr), 0);
    EXPECT_EQ(dict->GetLinkCount(), 1);
}

// A database made for a dictionary built in memory records no versions and opens with the
// dictionary it is given, as before.
TEST_F(AdminDictionaryTest, ADatabaseOfADictionaryInMemoryStaysBoundToTheGivenOne) {
    UseDatabaseDirectory();
    dict->SetAdmin(nullptr);  // no data file of its own
    {
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Create(OdString("plain"), 0, 0, nullptr), 0);
        OdString name, server;
        OdDateTime date;
        ASSERT_EQ(base.GetAdmin()->GetDBDictionary(name, server, date), 0);
        // The zero date shows that no state of the dictionary was recorded; in the test above the
        // dictionary's creation date stands here.
        EXPECT_TRUE(date == OdZeroDateTime());
        ASSERT_EQ(base.Close(), 0);
    }
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    // The dictionary is passed in explicitly, since the file holds no versions to check a found
    // one against.
    ASSERT_EQ(base.Open(OdString("plain"), 0, dict.get(), 0), 0);
    EXPECT_EQ(base.GetDictionary(), dict.get());
    // A dictionary without a data file is bound without a link: the count stays 1 while the
    // database is open, against 2 in the test above. Whoever passes it in has to keep it alive
    // until the close.
    EXPECT_EQ(dict->GetLinkCount(), 1);
    ASSERT_EQ(base.Close(), 0);
    dict->SetAdmin(dictAdmin.get());
}

}  // namespace
