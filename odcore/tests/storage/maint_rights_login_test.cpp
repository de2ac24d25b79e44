// The maintenance entries under authorization with users who can log in: a user who logs in but
// is no administrator is refused before any file changes; the administrator's runs go through
// and leave the objects and the users as they were, also on a database whose dictionary evolved
// and on one whose header a rewrite has to mend.
#include <odcore/odexceptmgr.h>
#include <odcore/odmaint.h>
#include <odcore/odreorg.h>
#include <odcore/odrevlog.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dictionaryfiletest.h"
#include "filesnapshot.h"
#include "logintest.h"
#include "maintenancetest.h"

namespace {

// An entry of the maintenance handle run on "runs".
struct MaintEntry {
    const char* entry;
    int (OdBase::*run)(const OdString&, unsigned short);
};
constexpr MaintEntry kReorg{"Reorg", &OdBase::Reorg};
constexpr MaintEntry kReIndex{"ReIndex", &OdBase::ReIndex};
constexpr MaintEntry kUpdate{"Update", &OdBase::Update};

class MaintLogInTest : public LogInTest {
protected:
    std::map<std::string, std::string> Files() { return FileSnapshot(Path("dbs")); }
    int Run(OdBase& maint, const MaintEntry& e) { return (maint.*e.run)(OdString("runs"), 0); }

    // Stores panels of heights 3, 5 and 8, then switches authorization on with the worker,
    // who may read panels, and closes the database.
    void MakePanelsAndUsers() {
        for (int32_t height : {3, 5, 8}) {
            Panel* panel = New<Panel>();
            panel->height = height;
            EXPECT_EQ(panel->Store(), 0);
            panels.push_back(RefOf(panel));
            panel->Forget();
        }
        EnableAuthorization();
        Grant(Individual(8, "worker", {StoredGroup(1)}), 160, OdRIGHT_READ);
        ReleaseMade();
        ASSERT_EQ(base.Close(), 0);
        logintest::askedPassword = "secret";
    }
    // Both users log in, and the worker reads every panel with its height.
    void ExpectIntact() {
        const struct {
            const char* name;
            int16_t id;
        } users[] = {{"worker", 8}, {"ODAXADM", -1}};
        for (const auto& user : users) {
            SCOPED_TRACE(user.name);
            logintest::askedName = user.name;
            ASSERT_EQ(OpenDatabase(), 0);
            OdString current;
            int16_t currentId = 0;
            EXPECT_EQ(base.GetCurrentUser(current, currentId), 0);
            EXPECT_EQ(currentId, user.id);
            if (user.id == 8) ExpectMovedHeights<Panel>(base, panels, {3, 5, 8}, OdClassId(160, 1));
            ASSERT_EQ(base.Close(), 0);
        }
    }
    // Leaves the mark of an interrupted run in the data file's root block, as the
    // administrator.
    void MarkInterrupted(uint16_t mark) {
        logintest::askedName = "ODAXADM";
        ASSERT_EQ(OpenDatabase(), 0);
        OdRootBlock* root = Local()->GetRootBlock();
        root->flags = static_cast<uint16_t>(root->flags | mark);
        ASSERT_EQ(root->Save(), 0);
        ASSERT_EQ(base.Close(), 0);
    }

    std::vector<OdRef> panels;
};

TEST_F(MaintLogInTest, AUserWhoIsNoAdministratorChangesNoFile) {
    EnableAuthorization();
    Individual(8, "worker", {StoredGroup(1)});
    ReleaseMade();
    ASSERT_EQ(base.Close(), 0);
    const std::map<std::string, std::string> before = Files();

    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    logintest::askedName = "worker";
    logintest::askedPassword = "secret";
    for (const MaintEntry& c : {kReorg, kReIndex, kUpdate}) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(Run(maint, c), OdERR_NO_RIGHT);
        EXPECT_EQ(maint.GetState(), OdCONNECTED);
        EXPECT_TRUE(Files() == before) << "a file changed";
    }
}

TEST_F(MaintLogInTest, TheAdministratorRunsEveryEntryAndTheDataStays) {
    MakePanelsAndUsers();
    ExpectIntact();

    // The update finds no revision history of an in-memory dictionary (-2097) and goes on with
    // a reindex as the same administrator.
    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    for (const MaintEntry& c : {kReIndex, kReorg, kUpdate}) {
        SCOPED_TRACE(c.entry);
        logintest::askedName = "ODAXADM";
        EXPECT_EQ(Run(maint, c), 0);
        EXPECT_EQ(maint.GetState(), OdCONNECTED);
        EXPECT_EQ(maint.GetRunningMode() & ~OdRUN_OPENFAILED, 0);
        ExpectIntact();
    }
}

// A data file that a plain open refuses: still marked by an interrupted run, a root record that
// fails its checksum (which only a rewrite reads), or no objects.idx (a plain open fails
// before anybody logs in). A user who is refused, or whose log-in fails, leaves every file as it
// was: no mark, no reorganisation file. The administrator's run mends the file; where the index
// file is missing, the look finds the users by reading the data file.
TEST_F(MaintLogInTest, ADataFileAPlainOpenRefusesIsTouchedOnlyByAnAdministratorItChecked) {
    MakePanelsAndUsers();
    constexpr int kNotRun = 1;
    struct Attempt {
        const char* user;
        const char* password;
        int codes[3];  // Reorg, ReIndex, Update; kNotRun: not tried
    };
    const Attempt worker{"worker", "secret", {OdERR_NO_RIGHT, OdERR_NO_RIGHT, OdERR_NO_RIGHT}};
    const Attempt wrongPassword{
        "ODAXADM", "wrong", {OdERR_LOGIN_FAILED, OdERR_LOGIN_FAILED, OdERR_LOGIN_FAILED}};
    const struct {
        const char* name;
        std::function<void()> damage;
        int plainOpen;  // what an ordinary open answers on the damaged file
        std::vector<Attempt> refused;
        const MaintEntry* mend;  // the administrator's run that mends it; null: none may run
    } cases[] = {
        {"update mark", [this] { MarkInterrupted(OdROOT_UPDATE_OPEN); }, OdERR_UPDATE_BROKEN,
         {worker, wrongPassword}, &kReIndex},
        {"reindex mark", [this] { MarkInterrupted(OdROOT_REINDEX_OPEN); }, OdERR_REINDEX_BROKEN,
         {worker, wrongPassword}, &kReIndex},
        // An update does not rewrite: its own open refuses the record before marking.
        {"root checksum",
         [this] { ASSERT_TRUE(FlipRootRecordChecksum(Path("dbs") + "/runs/objects.dat")); },
         OdERR_ROOT_CHECKSUM,
         {{"worker", "secret", {OdERR_NO_RIGHT, OdERR_NO_RIGHT, OdERR_ROOT_CHECKSUM}},
          {"ODAXADM", "wrong", {OdERR_LOGIN_FAILED, OdERR_LOGIN_FAILED, OdERR_ROOT_CHECKSUM}}},
         &kReorg},
        // The look finds the users by reading the data file. The update cannot make the index
        // file: the administrator is told so, and nothing is written.
        {"no objects.idx",
         [this] { ASSERT_TRUE(std::filesystem::remove(Path("dbs") + "/runs/objects.idx")); },
         -2039,
         {worker, wrongPassword,
          {"ODAXADM", "secret", {kNotRun, kNotRun, -2039}}},
         &kReIndex},
    };
    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        EXPECT_EQ(OpenDatabase(), c.plainOpen);
        const std::map<std::string, std::string> before = Files();
        for (const Attempt& a : c.refused) {
            logintest::askedName = a.user;
            logintest::askedPassword = a.password;
            const MaintEntry entries[] = {kReorg, kReIndex, kUpdate};
            for (size_t i = 0; i < 3; ++i) {
                if (a.codes[i] == kNotRun) continue;
                SCOPED_TRACE(std::string(a.user) + "/" + a.password + " " + entries[i].entry);
                EXPECT_EQ(Run(maint, entries[i]), a.codes[i]);
                EXPECT_EQ(maint.GetState(), OdCONNECTED);
                EXPECT_EQ(maint.GetRunningMode() & ~OdRUN_OPENFAILED, 0);
                EXPECT_TRUE(Files() == before) << "a file changed";
            }
        }
        if (!c.mend) continue;
        logintest::askedName = "ODAXADM";
        logintest::askedPassword = "secret";
        EXPECT_EQ(Run(maint, *c.mend), 0);
        EXPECT_EQ(maint.GetRunningMode() & ~OdRUN_OPENFAILED, 0);
        EXPECT_TRUE(std::filesystem::exists(Path("dbs") + "/runs/objects.idx"));
        ExpectIntact();
    }
}

// A user who is an administrator through a group of the administrators' group: without the index
// file the look follows those memberships through the data file's records as well.
TEST_F(MaintLogInTest, AMemberOfTheAdministratorsReindexesADatabaseWithoutItsIndexFile) {
    EnableAuthorization();
    OdGroup* operators = Group(9, "operators", {StoredGroup(OdUSER_ADMIN_GROUP)});
    Individual(10, "keeper", {operators});
    ReleaseMade();
    ASSERT_EQ(base.Close(), 0);
    const std::string index = Path("dbs") + "/runs/objects.idx";
    ASSERT_TRUE(std::filesystem::remove(index));

    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    logintest::askedName = "keeper";
    logintest::askedPassword = "secret";
    EXPECT_EQ(Run(maint, kReIndex), 0);
    EXPECT_TRUE(std::filesystem::exists(index));
    ASSERT_EQ(OpenDatabase(), 0);
    OdString current;
    int16_t currentId = 0;
    EXPECT_EQ(base.GetCurrentUser(current, currentId), 0);
    EXPECT_EQ(currentId, 10);
    EXPECT_EQ(OdCheckAdministrator(&base), 0);
    ASSERT_EQ(base.Close(), 0);
}

// The databases of the evolved-dictionary tests name the dictionary built in memory, which has a
// data file of its own with words and revision logs: every open that looks the dictionary up
// gets that one and compares the database with it.
OdClassDict* gEvolvingDictionary = nullptr;
int OpenEvolvingDictionary(const OdString&, const OdString&, const OdString&, unsigned short,
                           OdClassDict*& dict) {
    if (!gEvolvingDictionary) return -2031;
    dict = gEvolvingDictionary;
    return 1;
}
int GiveBackEvolvingDictionary(OdClassDict*) { return 1; }

class EvolvedLogInTest : public MaintLogInTest {
protected:
    void SetUp() override {
        MaintLogInTest::SetUp();
        gEvolvingDictionary = dict;
        previousOpener =
            OdSetDictionaryOpener({&OpenEvolvingDictionary, &GiveBackEvolvingDictionary});
        dictFile.Attach(dict, Path("schema"));
        dictAdmin = dictFile.Admin();
        // Made again now that the dictionary has words: the database records them.
        ASSERT_EQ(RecreateDatabase(), 0);
    }
    void TearDown() override {
        ReleaseMade();
        if (base.GetState() == OdOPENED) base.Close();
        dictFile.Detach();
        OdSetDictionaryOpener(previousOpener);
        gEvolvingDictionary = nullptr;
        MaintLogInTest::TearDown();
    }
    // One revision of the dictionary: its words become (structure, index, revision).
    void Revise(uint16_t revision, uint16_t flags, uint16_t structure, uint16_t index,
                std::vector<OdUpdateLogEntry> entries = {}) {
        OdRevisionLog log(revision, flags, OdDateTime());
        OdUpdateLogs updates(4);
        for (const auto& e : entries) ASSERT_EQ(updates.Append(e), 0);
        ASSERT_EQ(dictAdmin->SetVersions(structure, index, revision, &log,
                                         entries.empty() ? nullptr : &updates),
                  0);
    }
    std::vector<unsigned short> Words(OdAdmin* admin) {
        unsigned short w[3] = {};
        EXPECT_EQ(admin->GetVersions(w[0], w[1], w[2]), 0);
        return {w[0], w[1], w[2]};
    }

    DictionaryFile dictFile;
    OdLocalAdmin* dictAdmin = nullptr;
    OdDictionaryOpener previousOpener{};
};

// A read-only open of a database whose dictionary evolved (the warning 2074) asks for the user
// like any other open: each user logs in as who they are, and a wrong password fails the open.
TEST_F(EvolvedLogInTest, AReadOnlyOpenOfAnEvolvedDatabaseAsksForTheUser) {
    MakePanelsAndUsers();
    const std::vector<unsigned short> words = Words(dictAdmin);
    Revise(static_cast<uint16_t>(words[2] + 1), OdREVLOG_STRUCTURE_CHANGED,
           static_cast<uint16_t>(words[0] + 1), words[1]);
    const struct {
        const char* name;
        const char* password;
        int expected;
        int16_t id;
    } cases[] = {
        {"worker", "secret", OdWARN_DICT_EVOLVED_READONLY, 8},
        {"ODAXADM", "secret", OdWARN_DICT_EVOLVED_READONLY, -1},
        {"worker", "wrong", OdERR_LOGIN_FAILED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        logintest::askedName = c.name;
        logintest::askedPassword = c.password;
        const int asksBefore = logintest::asks;
        EXPECT_EQ(base.Open(OdString("runs"), OdOPEN_READONLY, nullptr, 0), c.expected);
        EXPECT_GT(logintest::asks, asksBefore) << "nobody was asked";
        if (c.expected < 0) {
            EXPECT_EQ(base.GetState(), OdCONNECTED);
            continue;
        }
        ASSERT_EQ(base.GetState(), OdOPENED);
        EXPECT_NE(base.GetAdmin()->GetFlags() & OdADMIN_EVOLVED_READONLY, 0);
        OdString current;
        int16_t currentId = 0;
        EXPECT_EQ(base.GetCurrentUser(current, currentId), 0);
        EXPECT_EQ(currentId, c.id);
        ASSERT_EQ(base.Close(), 0);
    }
}

// An update after a change of structure among index revisions (-2068) goes on as a reindex.
// Under authorization the worker is refused before anything is written; the administrator's run
// brings the database to the dictionary's words and leaves the objects and both users as they
// were, and the dictionary's words stay.
TEST_F(EvolvedLogInTest, TheAdministratorUpdatesADatabaseWhoseDictionaryEvolved) {
    MakePanelsAndUsers();
    const std::vector<unsigned short> words = Words(dictAdmin);
    const uint16_t revision = words[2];
    const OdUpdateLogEntry heightIndex(OdUPDATE_CREATE_INDEX, 160, OdString(""),
                                       OdString("height"));
    Revise(static_cast<uint16_t>(revision + 1), OdREVLOG_INDEXES_CHANGED, words[0],
           static_cast<uint16_t>(words[1] + 1), {heightIndex});
    Revise(static_cast<uint16_t>(revision + 2), OdREVLOG_STRUCTURE_CHANGED,
           static_cast<uint16_t>(words[0] + 1), static_cast<uint16_t>(words[1] + 1));
    const std::vector<unsigned short> dictionaryWords = Words(dictAdmin);

    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    MaintenanceNotes notes;
    maint.GetExcMgr()->SetExceptionCallback(&notes);
    const std::map<std::string, std::string> before = Files();
    logintest::askedName = "worker";
    EXPECT_EQ(Run(maint, kUpdate), OdERR_NO_RIGHT);
    EXPECT_EQ(maint.GetState(), OdCONNECTED);
    EXPECT_TRUE(Files() == before) << "a file changed";

    logintest::askedName = "ODAXADM";
    EXPECT_EQ(Run(maint, kUpdate), 0);
    maint.GetExcMgr()->SetExceptionCallback(nullptr);
    EXPECT_TRUE(notes.Has("Structure has changed, need to reindex all"));
    EXPECT_EQ(maint.GetRunningMode() & ~OdRUN_OPENFAILED, 0);
    EXPECT_EQ(Words(dictAdmin), dictionaryWords);
    ExpectIntact();
    logintest::askedName = "ODAXADM";
    ASSERT_EQ(OpenDatabase(), 0);
    const std::vector<unsigned short> mine = Words(base.GetAdmin());
    EXPECT_EQ(mine[1], dictionaryWords[1]);
    EXPECT_EQ(mine[2], dictionaryWords[2]);
    ASSERT_EQ(base.Close(), 0);
}

}  // namespace
