// The maintenance entries under authorization with users who can log in: a user who logs in but
// is no administrator is refused before any file changes; the administrator's runs go through
// and leave the objects and the users as they were.
#include <odcore/odmaint.h>

#include <map>
#include <string>
#include <vector>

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

// A data file still marked by an interrupted run: the worker is refused before anything is
// written, and the administrator's reindex clears the mark.
TEST_F(MaintLogInTest, AnInterruptedRunsMarkStopsNoCheckOfTheUser) {
    MakePanelsAndUsers();
    const struct {
        const char* name;
        uint16_t mark;
        int plainOpen;  // what an ordinary open answers while the mark is there
    } marks[] = {
        {"update", OdROOT_UPDATE_OPEN, OdERR_UPDATE_BROKEN},
        {"reindex", OdROOT_REINDEX_OPEN, OdERR_REINDEX_BROKEN},
    };
    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        MarkInterrupted(m.mark);
        EXPECT_EQ(OpenDatabase(), m.plainOpen);
        const std::map<std::string, std::string> before = Files();
        logintest::askedName = "worker";
        for (const MaintEntry& c : {kReorg, kReIndex, kUpdate}) {
            SCOPED_TRACE(c.entry);
            EXPECT_EQ(Run(maint, c), OdERR_NO_RIGHT);
            EXPECT_EQ(maint.GetState(), OdCONNECTED);
            EXPECT_TRUE(Files() == before) << "a file changed";
        }
        logintest::askedName = "ODAXADM";
        EXPECT_EQ(Run(maint, kReIndex), 0);
        EXPECT_EQ(maint.GetRunningMode() & ~OdRUN_OPENFAILED, 0);
        ExpectIntact();
    }
}

}  // namespace
