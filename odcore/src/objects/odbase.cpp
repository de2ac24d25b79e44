#include <odcore/odbase.h>
#include <odcore/odpassword.h>

#include <odcore/odallset.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odindexservice.h>
#include <odcore/odinit.h>
#include <odcore/odadmin.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odrootblock.h>
#include <odcore/oddatafile.h>
#include <odcore/oddblocation.h>
#include <odcore/oddictversion.h>
#include <odcore/odmgr.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/vio.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <odbasics/oderror.h>
#include <odsys/odthreadmgr.h>
#include <odtypes/odtypemgr.h>

#include "odbasenames.h"
#include "odmaintcarry.h"
#include "odthreadtransaction_p.h"

namespace {

// The handle's own manager: the kernel's level when it has more than its single section,
// otherwise the level without sections and lock.
uint32_t HandleLevel() {
    OdThreadMgr* kernel = OdRoot::ThreadMgr();
    if (!kernel) return OdThreadMgr::GetAllCS();
    const uint32_t level = kernel->GetConcurrencyLevel();
    return level > OdThreadMgr::GetOneCS() ? level : OdThreadMgr::GetNoneCS();
}

OdConfigStore* Config() {
    OdRoot* root = *OdRoot::RootCell();
    return root ? root->GetConfig() : nullptr;
}

// A setting of a section kind ("servers", "databases"): [<kind>/<name>] first, then the root
// section.
template <typename T>
void SectionSetting(const char* kind, const char* key, const OdString& name, T& value) {
    OdConfigStore* config = Config();
    if (!config) return;
    const OdString section[3] = {OdString(kind), name, OdString()};
    if (config->Get(OdString(key), value, section) == 0) return;
    config->Get(OdString(key), value);
}

// A setting of a remote connection: [servers/<server>], then the root section.
template <typename T>
void ServerSetting(const char* key, const OdString& server, T& value) {
    SectionSetting("servers", key, server, value);
}

}  // namespace

OdBase::OdBase() {
    typeMgr = new OdTypeMgr(5);
    excMgr = new OdExcMgr(this);
    threadMgr = new OdThreadMgr(nullptr, HandleLevel());
}

OdBase::~OdBase() {
    if (state != OdINITIALIZED) DisConnect();
    // Closing deregistered the database from every transaction; what is left of the own
    // transaction goes with the handle.
    delete ownTransaction;
    ownTransaction = nullptr;
    delete excMgr;
    excMgr = nullptr;
    delete typeMgr;
    typeMgr = nullptr;
    delete threadMgr;
    threadMgr = nullptr;
}

OdRoot** OdBase::ODAX() { return OdRoot::RootCell(); }

int OdBase::SetClientName(const OdString& name) {
    clientName = name;
    return 0;
}

int OdBase::KindMask() const {
    if (IsMasterDict()) return OdKIND_MASTERDICT;
    if (IsDictionary()) return OdKIND_DICTIONARY;
    if (IsWorkspace()) return OdKIND_WORKSPACE;
    return OdKIND_BASE;
}

int OdBase::Connect(const OdString& serverName) {
    OdRoot* root = *ODAX();
    if (!root) return OdERR_NOT_INITIALIZED;
    MTXChecker lock("OdBase::Connect", 1, this);
    if (state == OdCONNECTED) return OdERR_ALREADY_CONNECTED;
    if (state == OdOPENED) return OdERR_ALREADY_OPENED;

    if (clientName.IsEmpty()) SetClientName(root->GetDefaultClientName());
    server = serverName;
    physicalServer = serverName;
    if (serverName.IsEmpty()) {
        physicalServer = OdString("LOCAL");
    } else if (OdConfigStore* config = Config()) {
        const OdString section[3] = {OdString("servers"), serverName, OdString()};
        config->Get(OdString("name"), physicalServer, section);
    }

    // Split "<protocol>$<server>" or "<protocol>@<host>"; a bare name speaks "ODAX".
    OdString protocol("ODAX");
    int separator = physicalServer.Find('$', 0, 0x10);
    if (separator < 0) separator = physicalServer.Find('@', 0, 0x10);
    if (separator >= 0) {
        const OdString word = physicalServer.Left(static_cast<uint16_t>(separator));
        if (!OdSameName(word, OdString("ODAX")) && IsDictionary()) {
            // Dictionaries always live on an ODAX server: the whole text names it.
            protocol = OdString("ODAX");
        } else {
            protocol = word;
            physicalServer = physicalServer.Copy(static_cast<uint16_t>(separator + 1));
        }
    }

    int result = 0;
    if (OdSameName(physicalServer, OdString("LOCAL")) && OdSameName(protocol, OdString("ODAX"))) {
        commMode = OdCM_LOCAL;
        delete except;
        except = new OdLocalExcept(this);
    } else {
        commMode = OdCM_CLIENT;
        if (!connectionFactory) {
            int error = 0;
            connectionFactory = OdGetConnectionFactory(protocol, error);
            if (error != 0) {
                delete connectionFactory;
                connectionFactory = nullptr;
                return error;
            }
        }
        if (OdSameName(clientName, OdString("client"))) ServerSetting("clientName", serverName, clientName);
        OdString service("odax");
        OdString protocolName("tcp");
        int32_t timeOut = 30;
        ServerSetting("service", serverName, service);
        ServerSetting("protocol", serverName, protocolName);
        ServerSetting("timeOut", serverName, timeOut);

        connection = connectionFactory->MakeConnection(this);
        result = connection ? connection->Connect(clientName, physicalServer, service, protocolName,
                                                  timeOut)
                            : OdERR_MODULE_ENTRY;
        if (result == 0) {
            except = connectionFactory->MakeExcept(this);
        } else {
            delete connection;
            connection = nullptr;
            delete connectionFactory;
            connectionFactory = nullptr;
        }
    }
    if (result == 0) state = OdCONNECTED;
    return result;
}

int OdBase::DisConnect() {
    if (state == OdOPENED) Close();
    MTXChecker lock("OdBase::DisConnect", 1, this);
    if (state == OdINITIALIZED) return OdERR_NOT_CONNECTED;
    state = OdINITIALIZED;
    delete connection;
    connection = nullptr;
    delete except;
    except = nullptr;
    delete connectionFactory;
    connectionFactory = nullptr;
    physicalServer = OdString();
    return 0;
}

int OdBase::PrepareServe(const OdString& serverName, OdConnectionFactory* factory) {
    MTXChecker lock("OdBase::PrepareServe", 1, this);
    if (state == OdCONNECTED || state == OdOPENED) {
        delete factory;
        return state == OdCONNECTED ? OdERR_ALREADY_CONNECTED : OdERR_ALREADY_OPENED;
    }
    if (!connectionFactory) {
        connectionFactory = factory;
    } else {
        delete factory;
    }
    if (!connectionFactory) return OdERR_ILLEGAL_PARAM;
    server = serverName;
    physicalServer = serverName;
    delete except;
    except = connectionFactory->MakeExcept(this);
    commMode = OdCM_SERVER;
    state = OdCONNECTED;
    return 0;
}

int OdBase::TerminateServe() {
    MTXChecker lock("OdBase::TerminateServe", 1, this);
    if (state == OdOPENED) return OdERR_NOT_CLOSED;
    if (state == OdINITIALIZED) return OdERR_NOT_CONNECTED;
    state = OdINITIALIZED;
    delete except;
    except = nullptr;
    delete connectionFactory;
    connectionFactory = nullptr;
    return 0;
}

// ---- open, create, close ------------------------------------------------------------------------

class OdBase::FileOwner : public OdDataFileOwner {
public:
    explicit FileOwner(OdBase* handle) : handle(handle) {}
    int MapFileErrorCodes(int code) override { return handle->MapFileErrorCodes(code); }
    int MapOperationalErrorCodes(int code) override {
        return handle->MapOperationalErrorCodes(code);
    }

private:
    OdBase* handle;
};

namespace {

// A setting of the database: [databases/<name>], then the root section.
template <typename T>
void BaseSetting(const char* key, const OdString& name, T& value) {
    SectionSetting("databases", key, name, value);
}

template <typename T>
void RootSetting(const char* key, T& value) {
    if (OdConfigStore* config = Config()) config->Get(OdString(key), value);
}

// Refused log-ins wait a little longer each time, so that guessing is slow.
void SleepingBackOff(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
}

std::atomic<OdBase::LogInBackOff> logInBackOff{&SleepingBackOff};

constexpr uint16_t OdRUN_READINFO = 0x0001;
constexpr uint16_t OdUSER_CLASS_ID = 79;

// Makes the thread's current transaction none for a scope and puts it back on every exit.
class NoCurrentTransaction {
public:
    NoCurrentTransaction() : root(*OdRoot::RootCell()) {
        if (root) previous = root->SetCurrentTransaction(nullptr);
    }
    ~NoCurrentTransaction() {
        if (root) root->SetCurrentTransaction(previous);
    }
    NoCurrentTransaction(const NoCurrentTransaction&) = delete;
    NoCurrentTransaction& operator=(const NoCurrentTransaction&) = delete;

private:
    OdRoot* root;
    const OdTransaction* previous = nullptr;
};

// Replaces the three action callbacks by empty ones for a scope: no progress callback runs while
// a database opens.
class NoActionCallbacks {
public:
    explicit NoActionCallbacks(OdExcMgr* manager) : manager(manager) {
        if (!manager) return;
        OdMethodRef none;
        starting = manager->ChangeActionStarting(none);
        pending = manager->ChangeActionPending(none);
        terminated = manager->ChangeActionTerminated(none);
    }
    ~NoActionCallbacks() {
        if (!manager) return;
        manager->ChangeActionStarting(starting);
        manager->ChangeActionPending(pending);
        manager->ChangeActionTerminated(terminated);
    }
    NoActionCallbacks(const NoActionCallbacks&) = delete;
    NoActionCallbacks& operator=(const NoActionCallbacks&) = delete;

private:
    OdExcMgr* manager;
    OdMethodRef starting;
    OdMethodRef pending;
    OdMethodRef terminated;
};

}  // namespace

OdBase::LogInBackOff OdBase::SetLogInBackOff(LogInBackOff backOff) {
    return logInBackOff.exchange(backOff ? backOff : &SleepingBackOff);
}

bool OdBase::GetCreateAllIndexes(const OdString& name) {
    unsigned short createAll = 1;
    BaseSetting("createAllIndexes", name, createAll);
    return createAll != 0;
}

void OdBase::GetStorageType(OdString& type) const {
    if (connectionFactory) {
        connectionFactory->GetStorageType(type);
        return;
    }
    type = OdString("ODAX");
}

int OdBase::GetNextSurr(OdObjId& next) {
    if (!admin) return OdERR_NOT_OPENED;
    if (admin->PeekNextObjId() == OdObjId()) admin->GetNextSurr();
    next = admin->PeekNextObjId();
    return 0;
}

int OdBase::SetNextSurr(OdObjId* first) {
    MTXChecker lock("OdBase::SetNextSurr", 1, this);
    if (state != OdOPENED || !admin) return OdERR_NOT_OPENED;
    if (commMode != OdCM_LOCAL) return OdERR_COMM_STATUS;
    if (!first) return OdERR_ILLEGAL_PARAM;
    OdObjId copy = *first;
    return admin->SetFirstUserSurr(copy);
}

int OdBase::CheckIndexServiceAvailability(const OdString& serviceName) {
    if (state != OdOPENED || !admin) return OdERR_NOT_OPENED;
    if (serviceName.IsEmpty()) return OdERR_INDEX_SERVICE_INVALID;
    MTXChecker lock("CheckIndexServiceAvailability", 0, this);
    if (commMode != OdCM_LOCAL && commMode != OdCM_SERVER) return OdERR_NOT_IMPLEMENTED;
    OdIndexService* service = nullptr;
    const int r = admin->GetIndexService(serviceName, service);
    if (!service) return r != 0 ? r : OdERR_INDEX_SERVICE_INVALID;
    if (r != 0) return r;
    return service->cast2OdPositionalIndexService() || service->cast2OdStreamIndexService()
               ? 0
               : OdERR_INDEX_SERVICE_INVALID;
}

OdDataFileOwner* OdBase::GetFileOwner() const { return fileOwner; }

int OdBase::_Open(const OdString& name, unsigned short mode, unsigned short create,
                  OdClassDict* dictionary, OdParameterList* parameters) {
    OdBaseLocation location = OdBaseLocation::ForDatabase(IsDictionary() != 0);
    runningMode = static_cast<uint16_t>(runningMode & ~OdRUN_OPENFAILED);
    if (state == OdINITIALIZED) return OdERR_NOT_CONNECTED;
    if (state == OdOPENED) return OdERR_ALREADY_OPENED;

    // The whole name keys the settings and the registry; only the part before "?" is mapped to a
    // file, and the mapping confines what the configuration names to the database root.
    logicalName = name;
    const int question = name.Find('?', 0, 0x10);
    const OdString cut = question >= 0 ? name.Left(static_cast<uint16_t>(question)) : name;

    unsigned short reload = 1;
    RootSetting("reloadConfigFile", reload);
    if (reload != 0)
        if (OdConfigStore* config = Config()) config->Update();
    unsigned short typeSafe = 0;
    BaseSetting("beTypeSafe", name, typeSafe);
    SetBeTypeSafe(typeSafe);
    int32_t maxOpenFiles = 255;
    RootSetting("maxOpenFiles", maxOpenFiles);
    vioSetMaxOpenFiles(maxOpenFiles);
    openMode = mode;

    if (commMode == OdCM_CLIENT) return OpenThroughConnection(cut, mode, create, dictionary,
                                                              location);

    OdString mapped;
    OdString mappedAgain;
    int r = _OdBaseMapLogicalToPhysical(cut, mapped, mappedAgain, commMode, KindMask());
    if (r != 0) return r;
    char absolute[260] = "";
    if (!bksabspath(OdNameText(mapped).c_str(), absolute, sizeof absolute))
        return OdERR_ILLEGAL_NAME;
    dbName = OdString(absolute);
    if (parameters) {
        const OdString* oneFile = nullptr;
        if (parameters->Find(OdString("OneFileDatabase"), oneFile) == 0 && oneFile &&
            *oneFile == OdString("1"))
            location.ExpBaseIsAFile();
    }
    r = location.ConstructPhysicalName(logicalName, dbName, physicalName);
    if (r != 0) return r;

    // The recovery file of a database directory lies inside it, where a replay finds the data
    // files again; a new directory is made first so the name is taken the same way as on open.
    if (create && !(location.GetFlags() & OdBaseLocation::ExpectedFile)) {
        r = OdBaseLocation::MakeDirectory(location.GetFlags(), physicalName);
        if (r != 0) return r;
    }
    auto* files = new FileTransactionManager();
    files->RecoveryFileNameEx(dbName, IsDictionary() ? 0 : 1);
    transactionManager = files;
    r = files->Recover(dbName);
    if (r != 0) {
        delete files;
        transactionManager = nullptr;
        return r;
    }
    unsigned short recoveryFile = 0;
    BaseSetting("recoveryFile", name, recoveryFile);
    if (recoveryFile != 0) files->SetRecoveryMode(1);

    int32_t bufferCacheCount = 2;
    BaseSetting("bufferCacheCount", name, bufferCacheCount);
    delete fileOwner;
    fileOwner = new FileOwner(this);
    fileOwner->logicalName = logicalName;
    fileOwner->physicalName = physicalName;
    fileOwner->logicalDictName = logicalDictName;
    fileOwner->openMode = openMode;
    fileOwner->runningMode = runningMode;
    fileOwner->communicationMode = static_cast<uint16_t>(commMode == OdCM_SERVER ? 2 : 1);
    fileOwner->isDictionary = IsDictionary() != 0;
    fileOwner->isMasterDictionary = IsMasterDict() != 0;
    fileOwner->internalTransaction = transactionManager;
    if (commMode == OdCM_SERVER && connectionFactory) {
        admin = connectionFactory->MakeServAdmin(this, static_cast<uint16_t>(bufferCacheCount));
    }
    // A server's administration object works on the files as the local one does.
    auto* local = admin ? dynamic_cast<OdLocalAdmin*>(admin)
                        : new OdLocalAdmin(fileOwner, this, static_cast<uint16_t>(bufferCacheCount));
    if (local) admin = local;

    state = OdOPENED;
    r = local ? local->OpenDataFile(create, location.GetFlags()) : 0;
    if (r >= 0 && local) r = local->Init();
    if (r >= 0) r = OpenDictionary(dictionary, create);
    runningMode = static_cast<uint16_t>(runningMode | (fileOwner->runningMode & OdRUN_OPENFAILED));
    if (r >= 0) {
        OdRoot* root = *ODAX();
        const int listed = root ? root->ListBase(this) : 0;
        if (listed < 0) r = listed;
    }
    if (r < 0) {
        // Nothing was listed when r failed before ListBase; a refused ListBase lists nothing.
        if (local) local->Close();
        delete admin;
        admin = nullptr;
        delete transactionManager;
        transactionManager = nullptr;
        delete fileOwner;
        fileOwner = nullptr;
        state = OdCONNECTED;
    }
    return r;
}

// The dictionary of the database once its data file is open. A dictionary is its own. A plain
// database made for a dictionary that has a data file of its own records that dictionary's name,
// creation time and versions: opening it goes through the administration object, which takes the
// given dictionary or finds the one recorded and refuses versions that do not fit. Databases made
// for a dictionary built in memory record no versions: they are bound to the dictionary given to
// Open, or else to the dictionary open in this process.
int OdBase::OpenDictionary(OdClassDict* dictionary, unsigned short create) {
    if (!admin) return 0;
    auto* local = dynamic_cast<OdLocalAdmin*>(admin);
    if (!create && local && !cast2OdClassDict() && RecordsDictionaryVersions(*local)) {
        OdClassDict* opened = dictionary;
        return admin->OpenDictionary(opened);
    }
    OdClassDict* chosen = cast2OdClassDict();
    if (!chosen) chosen = dictionary;
    OdRoot* root = *ODAX();
    if (!chosen && root) {
        CSChecker guard("OdBase::OpenDictionary", OdCSRootObject, OdRoot::ThreadMgr());
        for (OdBaseListItem* item = root->GetBaseList()->Head(); item && !chosen;
             item = OdBaseList::Next(item))
            if (item->handle && item->state == OdOPENED &&
                (item->handle->KindMask() & (OdKIND_DICTIONARY | OdKIND_MASTERDICT)))
                chosen = item->handle->cast2OdClassDict();
    }
    admin->SetDictionary(chosen);
    if (!create || !local || cast2OdClassDict() || !local->GetRootBlock()) return 0;
    OdAdmin* dictionaryAdmin = chosen ? chosen->GetAdmin() : nullptr;
    if (dictionaryAdmin && dictionaryAdmin != admin) {
        // Recorded as the dictionary's own creation of a database records them.
        OdDictVersInfo info;
        dictionaryAdmin->GetDictVersInfo(info);
        unsigned short structure = 0, index = 0, revision = 0;
        int r = dictionaryAdmin->GetVersions(structure, index, revision);
        const OdString name = chosen->GetLogicalName();
        if (r == 0 && name.IsEmpty()) r = OdERR_NO_DICTIONARY_NAME;
        if (r == 0) r = local->SetDBDictionary(name, OdString(), info.creation);
        if (r == 0) r = local->SetVersions(structure, index, revision, nullptr, nullptr);
        // Taken again below with its link, as every dictionary the database opens.
        admin->SetDictionary(nullptr);
        if (r != 0) return r;
        OdClassDict* opened = chosen;
        return admin->OpenDictionary(opened);
    }
    // A new plain database names its dictionary in the root block: "." when there is none.
    const OdString name = chosen ? chosen->GetLogicalName() : OdString(".");
    int r = local->GetRootBlock()->SetDictionary(name.IsEmpty() ? OdString(".") : name, OdString());
    if (r == 0) r = local->GetRootBlock()->Save();
    return r;
}

// A database of a server: the connection opens it there and gives the handle its
// administration and internal transaction manager; the administration then binds the dictionary
// as a local one does.
int OdBase::OpenThroughConnection(const OdString& name, unsigned short mode,
                                  unsigned short create, OdClassDict* dictionary,
                                  OdBaseLocation location) {
    if (!connection) return OdERR_NOT_CONNECTED;
    OdAdmin* made = nullptr;
    TransactionManager* transactions = nullptr;
    int r = connection->OpenDatabase(this, name, mode, create, made, transactions);
    if (r < 0) {
        delete made;
        delete transactions;
        return r;
    }
    admin = made;
    transactionManager = transactions;
    state = OdOPENED;
    r = admin ? admin->Open(dictionary, create, location) : OdERR_NOT_OPENED;
    if (r >= 0) {
        OdRoot* root = *ODAX();
        const int listed = root ? root->ListBase(this) : 0;
        if (listed < 0) r = listed;
    }
    if (r < 0) {
        delete admin;
        admin = nullptr;
        delete transactionManager;
        transactionManager = nullptr;
        connection->CloseDatabase(this);
        state = OdCONNECTED;
    }
    return r;
}

bool OdBase::RecordsDictionaryVersions(OdLocalAdmin& local) {
    OdString name;
    OdString dictionaryServer;
    OdDateTime created;
    return local.GetDBDictionary(name, dictionaryServer, created) == 0 &&
           !(created == OdZeroDateTime());
}

void OdBase::UndoOpen() {
    if (state != OdOPENED) return;
    Close();
}

int OdBase::Open(const OdString& name, unsigned short mode, OdClassDict* dictionary,
                 unsigned short factories) {
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    NoCurrentTransaction noTransaction;
    NoActionCallbacks noCallbacks(excMgr);
    int opened = 0;
    int e = 0;
    {
        MTXChecker lock("OdBase::Open", 1, this);
        withFactories = factories;
        const int r = _Open(name, mode, 0, dictionary, nullptr);
        if (r < 0) return r;
        const int serverAsked = r == OdWARN_LOGIN_REQUIRED ? 1 : 0;
        opened = serverAsked ? 0 : r;

        delete SetOwnTransaction(nullptr);
        e = OwnTransaction()->GetResource(this) ? 0 : OdERR_NO_TRANS_RESOURCE;
        // A look without the index file leaves the indexes closed: nothing asks them, and a
        // missing file is not made by a read-only open.
        if (e == 0 && !OpenWithoutIndexFile()) e = OpenIndexes(nullptr, 0);
        if (e == 0) {
            const int logIn = LogInLoop(serverAsked);
            e = logIn < 0 ? logIn : baseDirectory.LoadFromBase(this, OdDIRECTORY_NO_LOCK);
            if (e == 0) e = logIn;
        }
        if (except) except->EnableFurtherEvents();
    }
    if (e < 0) {
        // Whatever failed after the files were open, the database is not left half-open: it is
        // closed and leaves the registry, and a log-in that did not complete grants nothing.
        // Closing takes the database out of its transactions, which is done outside its lock.
        UndoOpen();
        return e;
    }
    return e != 0 ? e : opened;
}

bool OdBase::OpenWithoutIndexFile() const {
    return (runningMode & OdRUN_NO_INDEX_FILE) != 0 && (openMode & OdOPEN_READONLY) != 0;
}

int OdBase::LogInLoop(int serverAsked) {
    const int authorization = admin && admin->AuthorizationEnabled() ? 1 : 0;
    if (!serverAsked && authorization <= 0) return 0;
    // Under authorization every open logs its user in. The flag the version check sets for an
    // evolved dictionary (OdADMIN_EVOLVED_READONLY) says only that the database is read-only or
    // under maintenance; a user it let through unchecked would have no rights, and an
    // administrator's maintenance run would be refused as nobody's.
    if (commMode == OdCM_SERVER) return OdWARN_LOGIN_REQUIRED;
    // A maintenance run that logged the user in before it marked the file does not ask again.
    if (const int carried = OdTakeCarriedUser(this, admin); carried <= 0) return carried;
    OdRoot* root = *ODAX();
    OdUserNameFunction ask = root ? root->GetUserNameFunction() : nullptr;
    OdString user;
    OdString password;
    int result = 0;
    const int attempts = LogInAttempts();
    for (int attempt = 1;; ++attempt) {
        const int answer = ask ? ask(user, password, result) : 2;
        result = answer == 0 || answer == 1 ? LogIn(user, password) : OdERR_LOGIN_FAILED;
        OdPasswordClear(password);
        if (result == 0 || result == OdERR_LOGIN_FAILED) break;
        if (attempt >= attempts) {
            result = OdERR_LOGIN_FAILED;
            break;
        }
        logInBackOff.load()(attempt);
    }
    return result;
}

int OdBase::Create(const OdString& name, unsigned short mode, unsigned short,
                   OdParameterList* parameters) {
    MTXChecker lock("OdBase::Create", 1, this);
    if (!*ODAX()) return OdERR_NOT_INITIALIZED;
    int r = _Open(name, mode, 1, nullptr, parameters);
    if (r == 0) r = OpenIndexes("", 1);
    if (r == 0) r = baseDirectory.LoadFromBase(this, OdDIRECTORY_NO_LOCK);
    return r;
}

// ---- the directory of databases -----------------------------------------------------------------

int OdBase::GetDatabaseId(OdBase* other, int16_t& id, unsigned short create) {
    id = 0;
    if (!other || other == this) return 0;
    if (OdSameName(other->GetLogicalName(), logicalName)) return 0;
    // The directory leaves -1 when it cannot give an id; its result code is not the caller's.
    // When it fails otherwise (ids used up answer id 0, a failed store leaves an entry only in
    // memory) no id is given either: 0 would make a reference point into this database.
    const int r = baseDirectory.GetId(other->GetServer(), other->GetLogicalName(), id, this, create);
    if (r < 0) id = -1;
    return 0;
}

int OdBase::GetCreationTime(OdDateTime& time) {
    return admin ? admin->GetCreationTime(time) : OdERR_NOT_OPENED;
}

int OdBase::GetDirectoryNames(int16_t id, OdString& serverName, OdString& name) {
    MTXChecker lock("OdBaseDirectory::GetNames", 0, this);
    return baseDirectory.GetNames(id, serverName, name);
}

int OdBase::OpenIndexes(const char*, unsigned short create) {
    if (create || (runningMode & OdRUN_REWRITE)) {
        // The dictionary makes the storage and indexes of every persistent class it holds.
        if (GetCreateAllIndexes(logicalName))
            return OdClassDict::OpenAllBuckets(GetDictionary(), this, 1);
    }
    if (!create && (runningMode & OdRUN_REWRITE)) return 0;
    OdMgr* mgr = GetMgr();
    if (!mgr) return OdERR_NOT_OPENED;
    OdBucket* bucket = nullptr;
    int r = mgr->GetBucket(OdClassId(0, 0), bucket, 1);
    if (r == 0 && bucket) r = create ? bucket->OpenIndexesCreate() : bucket->OpenIndexes();
    if (r == 0 && create) {
        r = mgr->GetBucket(OdClassId(OdUSER_CLASS_ID, 0), bucket, 1);
        if (r == 0 && bucket) r = bucket->OpenIndexesCreate();
    }
    return r;
}

int OdBase::Close() {
    if (except) except->DisableFurtherEvents();
    NoCurrentTransaction noTransaction;
    int r = 0;
    {
        MTXChecker lock("OdBase::Close", 1, this);
        if (state != OdOPENED || closing) return OdERR_NOT_OPENED;
        closing = true;
        // Extents give their cursors back while the buckets that made them are still there.
        OdAllSet::ReleaseCursors(this);
        if (admin) {
            if (auto* local = dynamic_cast<OdLocalAdmin*>(admin)) r = local->Close();
            else if (commMode == OdCM_CLIENT) r = admin->Close();
            delete admin;
            admin = nullptr;
        }
    }
    // Every transaction lets go of this database, the last joined first. Outside the database's
    // lock: a transaction's section is always taken before a database's lock, and a transaction
    // running a level over this database holds its section while it waits for this lock.
    for (;;) {
        OdTransactionResource* resource = nullptr;
        {
            CSChecker guard("OdBase::Close", OdCSOdMgr, this);
            const uint32_t count = transactionResources.GetCount();
            if (count == 0) break;
            transactionResources.GetAt(count - 1, resource);
        }
        OdTransaction* owner = resource ? resource->GetTransaction() : nullptr;
        if (!owner || owner->DeregisterResource(this) != 0) {
            // A resource no transaction takes back still leaves this database's list.
            RemoveTransactionResource(resource);
            delete resource;
        }
    }
    MTXChecker lock("OdBase::Close", 1, this);
    delete transactionManager;
    transactionManager = nullptr;
    // A database of a server is closed there once the handle let go of it.
    if (commMode == OdCM_CLIENT && connection) {
        const int closed = connection->CloseDatabase(this);
        if (r == 0 && closed < 0) r = closed;
    }
    delete fileOwner;
    fileOwner = nullptr;
    state = OdCONNECTED;
    closing = false;
    if (OdRoot* root = *ODAX()) root->ReleaseBase(this);
    // The databases this one opened to follow foreign references go with it.
    if (const int children = CloseAllChildren(); r == 0 && children < 0) r = children;
    return r;
}

// ---- error mapping -----------------------------------------------------------------------------

void OdBase::RecordBaseError(int code) {
    if (lastBaseError == 0 || code == 0) lastBaseError = code;
}

int OdBase::MapOperationalErrorCodes(int code) {
    RecordBaseError(code);
    switch (code) {
        case -2018: return -2017;
        case -332: return -2032;
        case -331: case -326: case -325: return -2099;
        case -324: return -2017;
        case -322: return -2030;
        case -321: return -2032;
        case -314: return -2032;
        case -313: return -2034;
        case -305: return -2040;
        case 313: return 2034;
        default: return code;
    }
}

int OdBase::MapFileErrorCodes(int code) {
    RecordBaseError(code);
    switch (code) {
        case -2018: return -2017;
        case -333: return -2038;
        case -332: return -2039;
        case -322: return -2030;
        case -321: return -2032;
        case -317: return -2039;  // a file of the database that is no database file
        case -316: return -2032;
        case -314: return -2032;
        case -313: return -2034;
        case -312: return -2033;
        case -309: case -308: case -307: case -306: case -305: return -2032;
        case -304: case -303: case -302: return -2031;
        case -301: return -2035;
        case 313: return 2034;
        default: return code;
    }
}

// ---- what objects, references and sets ask of their database ----------------------------------

OdTransaction* OdBase::CurrentTransaction() const {
    // While the kernel runs, what OdRoot::CurrentTransaction answers, read in line.
    OdTransaction* current = odRootCell ? OdThreadCurrentTransaction() : nullptr;
    return current ? current : ownTransaction;
}

OdTransactionResource* OdBase::CurrentTransactionResource() const {
    OdTransaction* current = CurrentTransaction();
    return current ? current->GetResource(this) : nullptr;
}

int OdBase::GetTransactionResource(OdTransactionResource*& resource, int position) {
    CSChecker guard("OdBase::GetTransactionResource", OdCSOdMgr, this);
    if (position < 0) {
        resource = nullptr;
        return ODVA_ERR_INDEX;
    }
    return transactionResources.GetAt(static_cast<uint32_t>(position), resource);
}

int OdBase::AddTransactionResource(OdTransactionResource* resource) {
    CSChecker guard("OdBase::AddTransactionResource", OdCSOdMgr, this);
    return transactionResources.Append(resource);
}

int OdBase::RemoveTransactionResource(OdTransactionResource* resource) {
    CSChecker guard("OdBase::RemoveTransactionResource", OdCSOdMgr, this);
    return transactionResources.Remove(resource);
}

OdLockSpec* OdBase::GetDefaultLock() const {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->GetLockSpec() : nullptr;
}

OdWatchSpec* OdBase::GetDefaultWatch() const {
    // The section guards the reset of the default's target, not the look-up (SetDefaultWatch
    // replaces the default watch without it): a transaction without a default watch, the common
    // case of every object an extent walk gets, enters none.
    OdTransactionResource* resource = CurrentTransactionResource();
    if (!resource || !resource->GetWatchSpec()) return nullptr;
    CSChecker guard("OdBase::SetDefaultWatch", OdCSDefaults, this);
    OdWatchSpec* spec = resource->GetWatchSpec();
    if (spec) {
        // Each object that watches with the default becomes the target itself.
        spec->method = OdMethodRef();
        spec->watcherKey = 0;
    }
    return spec;
}

int OdBase::SetDefaultLock(OdLockSpec* spec) {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->SetLockSpec(spec) : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::SetDefaultWatch(OdWatchSpec* spec) {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->SetWatchSpec(spec) : OdERR_NO_TRANS_RESOURCE;
}

// ---- handle transactions -----------------------------------------------------------------------

namespace {

bool HandleTransactions() {
    OdRoot* root = *OdRoot::RootCell();
    return root && root->GetTransactionBehavior() == OdHANDLE_TRANSACTIONS;
}

}  // namespace

OdTransaction* OdBase::SetCurrentTransaction(OdTransaction* transaction) {
    OdRoot* root = *ODAX();
    if (!root) return nullptr;
    return const_cast<OdTransaction*>(root->SetCurrentTransaction(transaction));
}

OdTransaction* OdBase::SetOwnTransaction(OdTransaction* transaction) {
    OdTransaction* previous = ownTransaction;
    ownTransaction = transaction;
    return previous;
}

OdTransaction* OdBase::OwnTransaction() {
    if (!ownTransaction) {
        ownTransaction = new OdTransaction();
        ownTransaction->RegisterResource(this, nullptr);
    }
    return ownTransaction;
}

void OdBase::ApplyTransProps(const OdTransProps* properties) {
    if (!properties) return;
    OdTransaction* transaction = CurrentTransaction();
    if (!transaction) return;
    transaction->SetUseShadowIndexes(properties->useShadowIndexes);
    transaction->SetRefreshOnAbort(properties->refreshOnAbort);
    transaction->SetCheckPoint(properties->checkPoint);
}

int OdBase::BeginTransaction(const OdTransProps* properties) {
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    if (!properties) {
        // Nothing to apply or compare (every store's own level begins so): the checks and the
        // begin under one hold of the lock.
        MTXChecker lock("OdBase::BeginTransaction", 1, this);
        OdTransactionResource* resource = CurrentTransactionResource();
        if (!resource) return OdERR_NO_TRANS_RESOURCE;
        if (resource->GetLevel() > 0 && !resource->IsShadow()) return OdERR_BATCH_NOT_NESTED;
        return resource->BeginHeld(lock.Status() == 0 ? this : nullptr);
    }
    {
        MTXChecker lock("OdBase::BeginTransaction", 1, this);
        OdTransactionResource* resource = CurrentTransactionResource();
        if (!resource) return OdERR_NO_TRANS_RESOURCE;
        if (resource->GetLevel() > 0) {
            if (!resource->IsShadow()) return OdERR_BATCH_NOT_NESTED;
            if (properties && properties->useShadowIndexes == 0)
                return OdERR_NESTED_BATCH_IN_SHADOW;
        }
    }
    // The switches go to the transaction, whose section is never entered under this database's
    // lock; a transaction with a level open refuses them anyway.
    ApplyTransProps(properties);
    MTXChecker lock("OdBase::BeginTransaction", 1, this);
    // Applying may have replaced the resource (another kind at level 0).
    OdTransactionResource* resource = CurrentTransactionResource();
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    const bool nested = resource->GetLevel() > 0;
    if (nested) {
        if (!resource->IsShadow()) return OdERR_BATCH_NOT_NESTED;
        if (properties && properties->useShadowIndexes == 0) return OdERR_NESTED_BATCH_IN_SHADOW;
    }
    int result = resource->BeginHeld(lock.Status() == 0 ? this : nullptr);
    if (result >= 0 && nested && properties &&
        (properties->refreshOnAbort != resource->GetRefreshOnAbort() ||
         properties->checkPoint != resource->GetCheckPoint()))
        result = OdWARN_NESTED_PROPS_IGNORED;
    return result;
}

int OdBase::CommitTransaction() {
    MTXChecker lock("OdBase::CommitTransaction", 1, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    return resource->CommitHeld(lock.Status() == 0 ? this : nullptr);
}

int OdBase::AbortTransaction() {
    MTXChecker lock("OdBase::AbortTransaction", 1, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    return resource->AbortHeld(lock.Status() == 0 ? this : nullptr);
}

int OdBase::TransactionLevel() {
    MTXChecker lock("OdBase::TransactionLevel", 0, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->GetLevel() : 0;
}

int OdBase::QueueDelete(OdObject* object) {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->DeleteObject(object) : OdERR_NO_TRANS_RESOURCE;
}

void OdBase::CheckForEvent() {
    MTXChecker lock("OdBase::CheckForEvent", 1, this);
    if (connection) connection->CheckForEvent();
}

int OdBase::_BeginTransaction() {
    if (HandleTransactions()) return BeginTransaction(nullptr);
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->Begin() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::_CommitTransaction() {
    if (HandleTransactions()) return CommitTransaction();
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->Commit() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::_AbortTransaction() {
    if (HandleTransactions()) return AbortTransaction();
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->Abort() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::_TransactionLevel() {
    if (HandleTransactions()) return TransactionLevel();
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->GetLevel() : OdERR_NO_TRANS_RESOURCE;
}

// Both belong to the administration object, which opening makes. An open dictionary is its own
// dictionary.
OdClassDict* OdBase::GetDictionary() const {
    if (state != OdOPENED) return nullptr;
    if (OdClassDict* own = const_cast<OdBase*>(this)->cast2OdClassDict()) return own;
    return admin ? admin->GetDictionary() : nullptr;
}

OdMgr* OdBase::GetMgr() const { return admin ? admin->GetObjectManager() : nullptr; }
