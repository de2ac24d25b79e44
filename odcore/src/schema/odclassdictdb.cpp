// Databases of a class dictionary: creating a database for the dictionary (in this process, or
// on the server the dictionary works through) and converting a database to the dictionary's
// current state. A new database records the dictionary's name and server, its creation time and
// its three version words; the dictionary itself does not change.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/oddatafile.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odtransaction.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// The physical name of a database to create on a server: [databases/<name>] "name", else the
// name itself.
OdString PhysicalNameOf(const OdString& name) {
    OdString physical = name;
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    if (!root || !root->GetConfig()) return physical;
    const OdString section[3] = {OdString("databases"), name, OdString()};
    OdString configured;
    if (root->GetConfig()->Get(OdString("name"), configured, section) == 0 && !configured.IsEmpty())
        physical = configured;
    return physical;
}

// Removes the data file of a database and the index file beside it.
void RemoveDatabaseFiles(const OdString& dataFile) {
    std::error_code ignored;
    std::filesystem::path data(dataFile.StrGet());
    std::filesystem::remove(data, ignored);
    std::filesystem::remove(data.replace_extension(".idx"), ignored);
}

// The calling thread's current transaction for a scope; the previous one is back at its end.
class CurrentTransactionScope {
public:
    explicit CurrentTransactionScope(OdTransaction* transaction)
        : root(OdBase::ODAX() ? *OdBase::ODAX() : nullptr) {
        if (root) previous = root->SetCurrentTransaction(transaction);
    }
    ~CurrentTransactionScope() {
        if (root) root->SetCurrentTransaction(previous);
    }
    CurrentTransactionScope(const CurrentTransactionScope&) = delete;
    CurrentTransactionScope& operator=(const CurrentTransactionScope&) = delete;

private:
    OdRoot* root;
    const OdTransaction* previous = nullptr;
};

// Installs on target what source has of one kind of callback: its callback object when it has
// one, else the methods that are set. Taking a callback out of source to look at it puts it back.
void ShareCallbacks(OdExcMgr* source, OdExcMgr* target) {
    if (!source || !target) return;
    if (OdExceptionCallback* callback = source->ChangeExceptionCallback(nullptr)) {
        source->SetExceptionCallback(callback);
        target->SetExceptionCallback(callback);
    } else {
        OdMethodRef none;
        OdMethodRef error = source->ChangeError(none);
        if (error.HasTarget()) {
            source->ChangeError(error);
            target->ChangeError(error);
        }
    }
    if (OdActionCallback* callback = source->ChangeActionCallback(nullptr)) {
        source->SetActionCallback(callback);
        target->SetActionCallback(callback);
        return;
    }
    OdMethodRef none;
    OdMethodRef starting = source->ChangeActionStarting(none);
    if (starting.HasTarget()) {
        source->ChangeActionStarting(starting);
        target->ChangeActionStarting(starting);
    }
    OdMethodRef pending = source->ChangeActionPending(none);
    if (pending.HasTarget()) {
        source->ChangeActionPending(pending);
        target->ChangeActionPending(pending);
    }
    OdMethodRef terminated = source->ChangeActionTerminated(none);
    if (terminated.HasTarget()) {
        source->ChangeActionTerminated(terminated);
        target->ChangeActionTerminated(terminated);
    }
}

}  // namespace

int OdClassDict::CreateDatabase(const OdString& name, OdCreateLocation location,
                                OdParameterList* parameters) {
    const OdString dictName = GetLogicalName();
    return CreateDatabase(name, dictName, OdString(), location, parameters);
}

int OdClassDict::CreateDatabase(const OdString& name, const OdString& dictName,
                                const OdString& dictServer, OdCreateLocation location,
                                OdParameterList* parameters) {
    MTXChecker lock("OdClassDict::CreateDatabase", 1, this);
    if (GetState() != OdOPENED) return OdERR_NOT_OPENED;
    if (location == OdCREATE_LOCAL || GetCommMode() != OdCM_CLIENT)
        return CreateDatabaseLocal(name, dictName, dictServer, parameters);
    OdAdmin* admin = GetAdmin();
    if (!admin) return OdERR_NOT_OPENED;
    return admin->CreateDatabase(PhysicalNameOf(name), dictName, dictServer, parameters);
}

int OdClassDict::CreateDatabaseLocal(const OdString& name, const OdString& dictName,
                                     const OdString& dictServer, OdParameterList* parameters) {
    auto base = std::make_unique<OdBase>();
    int rc = base->Connect(OdString());
    if (rc == 0) {
        rc = base->_Open(name, OdOPEN_EXCLUSIVE, 1, this, parameters);
        if (rc > 0) rc = 0;  // a warning of the storage step is not the creation's
    }
    if (rc == 0) {
        delete base->SetOwnTransaction(new OdTransaction());
        OdTransaction* own = base->GetOwnTransaction();
        const int registered = own->RegisterResource(base.get(), nullptr);
        int classes = 0;
        {
            CurrentTransactionScope current(own);
            if (registered != 0) {
                rc = registered;
            } else {
                // The storage of the root and user classes; the other classes open on first use.
                classes = base->OpenIndexes("", 1);
                if (classes < 0) rc = classes;
            }
            if (rc == 0) {
                OdAdmin* created = base->GetAdmin();
                OdAdmin* mine = GetAdmin();
                OdDateTime creation;
                unsigned short first = 0, second = 0, third = 0;
                if (!created || !mine) rc = OdERR_NOT_OPENED;
                if (rc == 0) rc = mine->GetCreationTime(creation);
                if (rc == 0) rc = created->SetDBDictionary(dictName, dictServer, creation);
                if (rc == 0) rc = mine->GetVersions(first, second, third);
                if (rc == 0) rc = created->SetVersions(first, second, third, nullptr, nullptr);
            }
            // A database that did not receive its dictionary is not left behind.
            OdString dataFile;
            if (rc != 0 && OdAdmin::DataFileOf(base.get(), dataFile) != 0) dataFile = OdString();
            const int closed = base->Close();
            if (rc == 0) rc = closed;
            if (rc != 0 && !dataFile.IsEmpty()) RemoveDatabaseFiles(dataFile);
        }
        if (rc == 0) rc = classes;  // a warning of opening the classes survives success
    }
    if (base->GetState() != OdINITIALIZED) {
        const int disconnected = base->DisConnect();
        if (rc == 0) rc = disconnected;
    }
    return rc;
}

int OdClassDict::ConvertDatabase(const OdString& name, OdParameterList* parameters) {
    auto base = std::make_unique<OdBase>();
    int rc = base->Connect(GetServer());
    if (rc != 0) return rc;
    ShareCallbacks(GetExcMgr(), base->GetExcMgr());
    rc = base->Convert(name, this, 0, parameters);
    base->DisConnect();
    return rc;
}
