// The handle's side of a log-in: one attempt through the local administration object, and the
// number of attempts the open's log-in step allows.
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odpassword.h>
#include <odcore/odrights.h>

int OdBase::LogIn(const OdString& user, const OdString& password) {
    auto* local = dynamic_cast<OdLocalAdmin*>(admin);
    // A handle connected to a server logs in through its administration's request.
    if (!local) return admin ? admin->LogIn(user, password, nullptr) : OdERR_LOGIN_FAILED;
    OdInstallClientRightsSource();
    OdString clear(password);  // LogIn clears its buffer; the caller clears its own
    return local->LogIn(user, clear, nullptr);
}

int OdBase::LogInAttempts() const {
    int attempts = OdLOGIN_ATTEMPTS;
    OdRoot* root = *OdRoot::RootCell();
    if (OdConfigStore* config = root ? root->GetConfig() : nullptr) {
        const OdString section[3] = {OdString("databases"), logicalName, OdString()};
        if (config->Get(OdString("loginAttempts"), attempts, section) != 0)
            config->Get(OdString("loginAttempts"), attempts);
    }
    return attempts < 1 ? 1 : attempts;
}
