// The maintenance entries under authorization with users who can log in: a user who logs in but
// is no administrator is refused before any file changes.
#include <odcore/odmaint.h>

#include <functional>
#include <map>
#include <string>

#include "filesnapshot.h"
#include "logintest.h"

namespace {

class MaintLogInTest : public LogInTest {
protected:
    std::map<std::string, std::string> Files() { return FileSnapshot(Path("dbs")); }
};

TEST_F(MaintLogInTest, AUserWhoIsNoAdministratorChangesNoFile) {
    EnableAuthorization();
    Individual(8, "worker", {StoredGroup(1)});
    ReleaseMade();
    ASSERT_EQ(base.Close(), 0);
    const std::map<std::string, std::string> before = Files();

    OdBase maint;
    ASSERT_EQ(maint.Connect(OdString("")), 0);
    const OdString name("runs");
    const struct {
        const char* entry;
        std::function<int()> run;
    } cases[] = {
        {"Reorg", [&] { return maint.Reorg(name, 0); }},
        {"ReIndex", [&] { return maint.ReIndex(name, 0); }},
        {"Update", [&] { return maint.Update(name, 0); }},
    };
    logintest::askedName = "worker";
    logintest::askedPassword = "secret";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(c.run(), OdERR_NO_RIGHT);
        EXPECT_EQ(maint.GetState(), OdCONNECTED);
        EXPECT_TRUE(Files() == before) << "a file changed";
    }
}

}  // namespace
