// The maintenance entries of the handle on a database that keeps users: a run that would mark
// the data file first makes sure the user may maintain it, so that a refused log-in or right
// leaves every file as it was.
#include <odcore/odbase.h>
#include <odcore/oddatafile.h>
#include <odcore/odmaint.h>
#include <odcore/odparams.h>

#include <functional>
#include <map>
#include <string>

#include "filesnapshot.h"
#include "usertest.h"

namespace {

class MaintRightsTest : public UserTest {
protected:
    std::map<std::string, std::string> Files() { return FileSnapshot(Path("dbs")); }
};

TEST_F(MaintRightsTest, ARefusedLogInLeavesEveryFileAsItWas) {
    Panel* panel = New<Panel>();
    panel->height = 3;
    ASSERT_EQ(panel->Store(), 0);
    panel->Forget();
    SwitchAuthorizationOn();
    ASSERT_EQ(base.Close(), 0);
    const std::map<std::string, std::string> before = Files();

    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    const OdString name("runs");
    // Nobody answers the log-in here: every open of the database is refused.
    const struct {
        const char* entry;
        std::function<int()> run;
    } cases[] = {
        {"Reorg", [&] { return maint.Reorg(name, 0); }},
        {"ReIndex", [&] { return maint.ReIndex(name, 0); }},
        {"Update", [&] { return maint.Update(name, 0); }},
        {"Convert to the newest type manager",
         [&] {
             OdParameterList newest;
             newest.Append(OdString("convert2newestTypemanagerVersion"), OdString("1"), 0);
             return maint.Convert(name, nullptr, 0, &newest);
         }},
        {"Reorg again", [&] { return maint.Reorg(name, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(c.run(), OdERR_LOGIN_FAILED);
        EXPECT_EQ(maint.GetState(), OdCONNECTED);
        EXPECT_EQ(maint.GetRunningMode() & ~OdRUN_OPENFAILED, 0);
        EXPECT_TRUE(Files() == before) << "a file changed";
    }
}

}  // namespace
