// The log-in step of a stored dictionary's open: a dictionary whose root record says that
// authorization is on asks the kernel's user-name function, and a refused log-in leaves it
// closed and unlisted.
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odrootblock.h>

#include "storeddicttest.h"

namespace {

int asked = 0;
int GivesUp(OdString&, OdString&, int) {
    ++asked;
    return 2;
}

TEST_F(StoredDictTest, ADictionaryWhoseLogInIsRefusedIsClosedAndUnlisted) {
    OdClassDict* made = CreateDict("guarded");
    auto* local = dynamic_cast<OdLocalAdmin*>(made->GetAdmin());
    ASSERT_NE(local, nullptr);
    // Authorization is switched on in the root record, as enabling it leaves it.
    local->GetRootBlock()->flags |= OdROOT_AUTHORIZATION;
    ASSERT_EQ(local->GetRootBlock()->Save(), 0);
    ASSERT_EQ(made->Close(), 0);

    asked = 0;
    OdUserNameFunction previous = root->SetUserNameFunction(&GivesUp);
    OdClassDict* dict = NewDict();
    EXPECT_EQ(dict->Open(OdString("guarded"), 0, nullptr, 0), OdERR_LOGIN_FAILED);
    root->SetUserNameFunction(previous);
    EXPECT_EQ(asked, 1) << "the user was asked once and gave up";
    EXPECT_EQ(dict->GetState(), OdCONNECTED);
    EXPECT_EQ(dict->GetAdmin(), nullptr);
    EXPECT_FALSE(root->IsOpen(OdString("guarded"), nullptr));
}

}  // namespace
