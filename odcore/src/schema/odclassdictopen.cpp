// The stored dictionary: opening, creating and closing it as a database, its private
// transaction, its system classes and the kernel's persistent classes of a new dictionary, the
// binding of the application's classes (deferred through the stored class table or loaded in
// full through the description extent), and the description extent itself.
#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odassoc.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odclassalias.h>
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odconfigstore.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odinit.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odparams.h>
#include <odcore/odstatictab.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odbasics/oderror.h>
#include <odstore/bks.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oddescrecordload.h"
#include "odclassdictphase.h"
#include "odkernelrecords.h"
#include "odschemaerrors.h"

namespace {

constexpr int kIllegalParam = -2002;
constexpr int kNoAssocName = -2004;     // "logical dictionary name does not match the name in OdAssoc"
constexpr int kBuildTimeDiffers = -2073;
constexpr int kGenericOnly = -7003;     // "InitODAX was called to work generic, but ..."
constexpr int kEndOfSet = -2005;
constexpr uint16_t kRunMaintenanceOpen = 0x0002;
constexpr uint16_t kDictionaryUnloaded = 3;

OdRoot* Root() { return OdBase::ODAX() ? *OdBase::ODAX() : nullptr; }

// A setting of the dictionary: [schemata/<name>] first, then the top level.
template <typename T>
void SchemaSetting(const char* key, const OdString& name, T& value) {
    OdRoot* root = Root();
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config) return;
    const OdString section[3] = {OdString("schemata"), name, OdString()};
    if (config->Get(OdString(key), value, section) == 0) return;
    config->Get(OdString(key), value);
}

// The thread's current transaction is none for a scope.
class NoThreadTransaction {
public:
    NoThreadTransaction() : root(Root()) {
        if (root) previous = root->SetCurrentTransaction(nullptr);
    }
    ~NoThreadTransaction() {
        if (root) root->SetCurrentTransaction(previous);
    }
    NoThreadTransaction(const NoThreadTransaction&) = delete;
    NoThreadTransaction& operator=(const NoThreadTransaction&) = delete;

private:
    OdRoot* root;
    const OdTransaction* previous = nullptr;
};

// Room ahead in the object map for the objects the full open's next description brings (the
// description and its members, bases and index descriptions: some five): twice the map's count
// when fewer than kMapRoomAhead places are left. The map otherwise grows by one tuple an
// object, its block moved every 32 KB past that size; only its capacity changes here, and a
// load that needs more places grows it as before.
constexpr uint32_t kMapRoomAhead = 64;

void MakeMapRoom(OdMgr* manager) {
    if (!manager) return;
    manager->BeginCriticalSection();  // the map's section, as every use of it
    if (OdPtr2Surr* map = manager->Surrs()) {
        const uint32_t count = map->GetCount();
        if (count + kMapRoomAhead > map->GetCurMaxCount() && count < 0x40000000u)
            map->SizeSet(std::max(2 * count, count + kMapRoomAhead));
    }
    manager->EndCriticalSection();
}

}  // namespace

// The all-objects extent of a dictionary's database read once for the length of a scope: a
// full open loads each description's members by references that carry no record position, and
// each would otherwise be looked up in the extent's index (OdBase::RefreshRef).
class OdLoadedExtentScope {
public:
    explicit OdLoadedExtentScope(OdClassDict* dict) : dict(dict) {
        // The bucket RefreshRef reaches for the kernel's classes: the root class's, when it
        // keeps an extent.
        OdMetaType* root = nullptr;
        dict->GetDescById(root, 0);
        OdMetaClass* cls = root ? root->AsMetaClass() : nullptr;
        const OdClassId* id = cls && cls->handle ? cls->handle->GetDescId() : nullptr;
        OdMgr* manager = dict->GetMgr();
        OdBucket* found = nullptr;
        if (!id || (cls->classattr & OdCLASSATTR_NO_EXTENT) || !manager ||
            manager->GetBucket(*id, found, 1) != 0)
            return;
        auto* bucket = dynamic_cast<OdLocalBucket*>(found);
        if (bucket && bucket->LoadExtentEntries()) dict->loadedRootExtent = bucket;
    }
    ~OdLoadedExtentScope() {
        if (!dict->loadedRootExtent) return;
        dict->loadedRootExtent->DropExtentEntries();
        dict->loadedRootExtent = nullptr;
    }
    OdLoadedExtentScope(const OdLoadedExtentScope&) = delete;
    OdLoadedExtentScope& operator=(const OdLoadedExtentScope&) = delete;

private:
    OdClassDict* dict;
};

// ---- the private transaction ---------------------------------------------------------------------

OdTransaction* OdClassDict::CurrentTransaction() const {
    // Made on first use while the dictionary is open; a closed one has none to join.
    if (!ownTransaction && state == OdOPENED) return const_cast<OdClassDict*>(this)->OwnTransaction();
    return ownTransaction;
}

OdTransaction* OdClassDict::SetCurrentTransaction(OdTransaction* transaction) {
    return SetOwnTransaction(transaction);
}

int OdClassDict::CommitTransaction() {
    MTXChecker lock("OdClassDict::CommitTransaction", 1, this);
    OdTransaction* own = ownTransaction;
    OdTransactionResource* resource = own ? own->GetResource(this) : nullptr;
    if (!resource || resource->GetLevel() == 0) return 0;
    return resource->Commit();
}

int OdClassDict::JoinPrivateTransaction() {
    delete SetOwnTransaction(nullptr);
    auto* transaction = new OdTransaction();
    ownTransaction = transaction;
    const int rc = transaction->RegisterResource(this, nullptr);
    if (rc < 0) return rc;
    return transaction->GetResource(this) ? 0 : OdERR_NO_TRANS_RESOURCE;
}

// ---- open, create, close -------------------------------------------------------------------------

void OdClassDict::SetAssocName() {
    const OdString& source = logicalName == OdString("./") ? physicalName : logicalName;
    std::vector<char> drive(BKS_MAX_DRIVE + 1, 0), dir(BKS_MAX_DIR + 1, 0),
        name(BKS_MAX_FNAME + 1, 0), ext(BKS_MAX_EXT + 1, 0);
    const char* text = source.StrGet() ? source.StrGet() : "";
    bkssplitpath(text, drive.data(), dir.data(), name.data(), ext.data());
    assocName = OdString((std::string(drive.data()) + dir.data()).c_str());
}

int OdClassDict::FindFactoryTable(const OdFactoryTab*& table, int openStep) {
    table = nullptr;
    OdRoot* root = Root();
    OdAssoc* list = root ? root->GetAssoc() : nullptr;
    if (!list) return openStep ? kGenericOnly : 0;
    OdDateTime created;
    GetCreationTime(created);
    int error = 0;
    table = OdAssocFindName(list, assocName, &created, &error);
    if (error == kBuildTimeDiffers) {
        table = nullptr;
        return kBuildTimeDiffers;
    }
    if (!table) return kNoAssocName;
    return 0;
}

int OdClassDict::Open(const OdString& name, unsigned short mode, OdClassDict* master,
                      unsigned short useFactory) {
    if (!Root()) return OdERR_NOT_INITIALIZED;
    bool logInFailed = false;
    const int r = OpenAndLogIn(name, mode, master, useFactory, logInFailed);
    // A dictionary whose log-in did not complete is not left open: it is closed and unlisted
    // (outside the open's lock, as every close is).
    if (logInFailed && state == OdOPENED) Close();
    return r;
}

int OdClassDict::OpenAndLogIn(const OdString& name, unsigned short mode, OdClassDict* master,
                              unsigned short useFactory, bool& logInFailed) {
    MTXChecker lock("OdClassDict::Open", 1, this);
    if (mode == 2) mode = 4;
    OdParameterList masterParameters;
    OdParameterList* parameters = nullptr;
    if (master) {
        if (!master->IsMasterDict()) return kIllegalParam;
        masterDict = master;
        masterParameters.Append(OdString("MasterId"),
                                OdString(std::to_string(master->GetDBid()).c_str()), 0);
        parameters = &masterParameters;
    }
    int r = _Open(name, mode, 0, this, parameters);
    if (r < 0) return r;
    const int storageResult = r;
    usesFactory = useFactory;
    r = JoinPrivateTransaction();
    if (r == 0 && !IsMasterDict()) {
        r = OpenClasses(nullptr, 0);
        if (r == 0) SetAssocName();
        const OdFactoryTab* table = nullptr;
        if (r == 0 && useFactory) r = FindFactoryTable(table, 1);
        if (r >= 0) r = OpenApplicationClasses(nullptr, table, 0);
    }
    // Logging in: with authorization off nothing is asked.
    if (r == 0) {
        const int logIn = LogInLoop(storageResult == OdWARN_LOGIN_REQUIRED ? 1 : 0);
        logInFailed = logIn < 0;
        if (logIn != 0) return logIn;
        return storageResult == OdWARN_LOGIN_REQUIRED ? 0 : storageResult;
    }
    return r;
}

int OdClassDict::Create(const OdString& name, unsigned short, unsigned short useFactory,
                        OdParameterList* parameters) {
    if (!Root()) return OdERR_NOT_INITIALIZED;
    int r = 0;
    {
        MTXChecker lock("OdClassDict::Create", 1, this);
        r = _Open(name, 4, 1, this, parameters);
        if (r < 0) return r;
        r = JoinPrivateTransaction();
        if (r == 0) r = OpenClasses(nullptr, 1);
        if (r == 0) SetAssocName();
        usesFactory = useFactory;
        const OdFactoryTab* table = nullptr;
        if (r == 0 && useFactory) r = FindFactoryTable(table, 0);
        if (r >= 0) r = OpenApplicationClasses(nullptr, table, 1);
        if (r >= 0 && commMode != OdCM_CLIENT) r = appClasses->StoreAll(OdDEEP, 1);
        // The class table goes with the descriptions, so that the first deferred open of the
        // new dictionary reads it instead of loading every description through the extent.
        if (r >= 0 && commMode != OdCM_CLIENT) r = OdWriteClassTable(this);
    }
    if (r < 0) Close();
    return r;
}

int OdClassDict::Close() {
    int r = 0;
    {
        MTXChecker lock("OdClassDict::Close", 1, this);
        if (state != OdOPENED) return OdERR_NOT_OPENED;
        delete descExtent;
        descExtent = nullptr;
        // The alias extents give their cursors back while the database is still open.
        if (aliases) aliases->Close();
        r = UnloadClasses();
        extentCount = 0;
        stubCount = 0;
        // Open levels of the private transaction are given up: nothing of them is stored.
        OdTransactionResource* resource = ownTransaction ? ownTransaction->GetResource(this) : nullptr;
        while (resource && resource->GetLevel() > 0)
            if (resource->Abort() < 0) break;
    }
    const int closed = OdBase::Close();
    if (closed != 0) r = closed;
    masterDict = nullptr;
    return r;
}

// ---- the classes of the dictionary ---------------------------------------------------------------

int OdClassDict::OpenClasses(const OdFactoryTab*, unsigned short create) {
    int r = systemClasses->RegisterStaticHandles(this);
    if (r != 0) return r;
    const int createAll =
        create ? 1 : ((runningMode & kRunMaintenanceOpen) && GetCreateAllIndexes(logicalName));
    {
        OdLinkStepScope step(this);
        r = step.Result() < 0 ? step.Result() : systemClasses->BuildSystemClasses(this, createAll);
    }
    if (r == 0 && create && commMode != OdCM_CLIENT) r = AddKernelClasses();
    if (r != 0) UnloadClasses();
    return r;
}

namespace {

// A fresh object id of the dictionary for a description made here.
OdObjId FreshId(OdClassDict* dict) {
    OdAdmin* admin = dict->GetAdmin();
    return admin ? admin->GetNextSurr() : OdObjId();
}

// One index description of the kernel's property classes, built fresh: a member entry, the
// definition naming the class and the index, and the index description referring to it.
OdIndexDesc* MakeKernelIndex(OdClassDict* dict, const OdKernelIndex& index) {
    OdPtr2SurrTuple* tuple = nullptr;
    auto made = [&](OdObjectMaker maker) {
        OdObjId id = FreshId(dict);
        return maker(dict, &id, tuple, nullptr);
    };
    auto* entry = static_cast<OdIdxMemberEntry*>(made(OdMakeOdIdxMemberEntry));
    auto* definition = static_cast<OdIdxDesc*>(made(OdMakeOdIdxDesc));
    auto* description = static_cast<OdIndexDesc*>(made(OdMakeOdIndexDesc));
    if (!entry || !definition || !description) {
        if (entry) entry->Forget();
        if (definition) definition->Forget();
        if (description) description->Forget();
        return nullptr;
    }
    entry->membername = OdString(index.member);
    definition->linkname = OdString(index.className);
    definition->indexname = OdString(index.indexName);
    definition->AppendIdxEntry(entry);
    description->indexname = OdString(index.indexName);
    description->SetDesc(definition);
    definition->Forget();  // the index description holds it now
    return description;
}

// The description of one kernel row, or null when it cannot be made.
OdMetaType* MakeKernelDescription(OdClassDict* dict, const OdKernelClassRow& row) {
    OdPtr2SurrTuple* tuple = nullptr;
    OdObjId id = FreshId(dict);
    if (row.kind == OdKernelClassKind::Record) {
        if (!row.record) return nullptr;
        auto* desc = dynamic_cast<OdMetaType*>(row.record->descMaker(dict, &id, tuple, nullptr));
        if (!desc) return nullptr;
        if (desc->ReadStaticDesc(row.record) != 0) {
            OdMetaClasses::DiscardDescription(desc);
            return nullptr;
        }
        for (const char* name : row.indexes) {
            if (!name) continue;
            const OdKernelIndex* index = OdFindKernelIndex(name);
            OdIndexDesc* made = index ? MakeKernelIndex(dict, *index) : nullptr;
            OdMetaPersClass* cls = desc->AsMetaPersClass();
            if (!made || !cls) {
                if (made) made->Forget();
                OdMetaClasses::DiscardDescription(desc);
                return nullptr;
            }
            cls->AppendIdxDesc(made);
        }
        return desc;
    }
    OdObjectMaker maker = row.kind == OdKernelClassKind::OnDemand      ? OdMakeOdMetaOnDemand
                          : row.kind == OdKernelClassKind::OnDemandSet ? OdMakeOdMetaOnDemandSet
                                                                       : OdMakeOdMetaPersClassSet;
    auto* desc = dynamic_cast<OdMetaType*>(maker(dict, &id, tuple, nullptr));
    if (!desc) return nullptr;
    desc->typeName = OdString(row.typeName);
    const OdClassIdentifier* identity = OdKernelClassIdentifier(row.classNumber);
    desc->descid = identity ? identity->GetLocalClassId() : OdClassId(row.classNumber, 0);
    desc->SetLinkName(OdString(row.linkName));
    if (OdMetaSet* set = desc->AsMetaSet()) {
        set->itemaccmeth = 1;
        set->settype = row.setType;
    }
    return desc;
}

}  // namespace

int OdClassDict::AddKernelClasses() {
    int count = 0;
    const OdKernelClassRow* rows = OdKernelClassRows(count);
    appClasses->OwnMembers();  // the records' members belong to their descriptions alone
    for (int i = 0; i < count; ++i) {
        OdMetaType* desc = MakeKernelDescription(this, rows[i]);
        if (!desc) return OdERR_OUT_OF_MEMORY;
        unsigned short changes = 0;
        const int r = InternalAddDesc(desc, changes, 0);
        if (r < 0) {
            if (!desc->handle) OdMetaClasses::DiscardDescription(desc);
            return r;
        }
    }
    return 0;
}

int OdClassDict::OpenApplicationClasses(OdBase*, const OdFactoryTab* table, unsigned short loadAll) {
    if (dictFlags & 2u) return 0;
    factoryTab = table;
    unsigned short deferred = loadAll == 0 ? 1 : 0;
    if (loadAll == 0 && !(runningMode & kRunMaintenanceOpen)) {
        deferred = 1;
        SchemaSetting("deferredOpen", logicalName, deferred);
    }
    if (deferred && appClasses->GetNumEntries() == 0) {
        auto* local = dynamic_cast<OdLocalAdmin*>(admin);
        OdRootRecords* records = local ? local->GetRecords() : nullptr;
        appClasses->OwnMembers();
        // A table that cannot be read falls back to loading every description.
        if (!records || appClasses->LoadClassTable(*records) != 0) {
            appClasses->Clear();
            deferred = 0;
        }
    }
    if (!deferred) {
        const int r = LoadAllDescriptions();
        if (r != 0) return r;
    }
    dictFlags |= 2u;
    return 0;
}

int OdClassDict::LoadAllDescriptions() {
    if (appClasses->GetNumEntries() != 0) return appClasses->BindFactories(factoryTab);
    appClasses->OwnMembers();
    int32_t readAhead = 20;
    SchemaSetting("schemaReadAhead", logicalName, readAhead);
    OdMetaTypeAllSet extent;
    int r = extent.Assign(this);
    if (r == 0 && readAhead > 0 && readAhead < 0x8000)
        r = extent.SetReadAhead(static_cast<unsigned short>(readAhead));
    std::optional<OdLoadedExtentScope> loaded;
    if (r == 0) loaded.emplace(this);
    for (long step = 0; r == 0; step = 1) {
        OdMetaType* desc = nullptr;
        MakeMapRoom(GetMgr());
        {
            // The walk makes each description to load its record into it.
            OdDescRecordLoadScope recordLoad;
            r = extent.Get(desc, step, step == 0 ? OdSTART : OdCURRENT);
        }
        if (r != 0) break;
        if (desc->handle && desc->handle->loadedDesc == desc) continue;  // known already
        r = appClasses->AddDesc(desc);
        if (r != 0 && !desc->handle) desc->Forget();
    }
    loaded.reset();
    if (r != kEndOfSet) return r;
    OdLinkStepScope step(this);
    if (step.Result() < 0) return step.Result();
    r = appClasses->BindFactories(factoryTab);
    if (r == 0) r = appClasses->LinkAll();
    if (r == 0) r = appClasses->PrepareAll();
    return r;
}

int OdClassDict::UnloadClasses() {
    if (admin) admin->SetAdminState(kDictionaryUnloaded);
    appClasses->Clear();
    systemClasses->Clear();
    dictFlags &= ~2u;
    if (OdMgr* mgr = GetMgr()) mgr->ForgetClassHandles();
    return 0;
}

int OdClassDict::UpdateBaseClasses(OdBase* base, const OdFactoryTab* table) {
    if (table && table != factoryTab) factoryTab = table;
    int r = LoadAllDescriptions();
    if (r != 0) return r;
    OdAdmin* baseAdmin = base ? base->GetAdmin() : nullptr;
    if (!baseAdmin) return OdERR_NOT_OPENED;
    for (short n = 0;; ++n) {
        OdMetaPersClass* cls = nullptr;
        r = Get(&cls, OdSTART, n);
        if (r != 0) break;
        if ((cls->classattr & OdCLASSATTR_NO_EXTENT) == 0 || cls->GetNumIdxDescs() != 0) {
            r = baseAdmin->UpdateBucket(cls);
            if (r != 0) return r;
        }
    }
    if (r != kEndOfSet) return r;
    for (short n = 0;; ++n) {
        OdMetaPersClass* cls = nullptr;
        r = Get(&cls, OdSTART, n);
        if (r != 0) break;
        for (long i = 0;; ++i) {
            OdIndexMP* path = nullptr;
            r = cls->GetIndexMP(path, i, OdSTART);
            if (r != 0 || !path) break;
            r = path->OpenIndex(base);
            if (r != 0) return r;
        }
        if (r != kEndOfSet && r != 0) return r;
    }
    return r == kEndOfSet ? 0 : r;
}

int OdClassDict::OpenAllBuckets(OdClassDict* dict, OdBase* base, unsigned short withIndexes) {
    if (!dict || !base) return kIllegalParam;
    OdMgr* mgr = base->GetMgr();
    OdAdmin* baseAdmin = base->GetAdmin();
    if (!mgr || !baseAdmin) return OdERR_NOT_OPENED;
    for (unsigned long index = 0;; ++index) {
        OdMetaTypeHandle* handle = nullptr;
        int r = dict->Get(handle, index, 0);
        if (r == kEndOfSet) return 0;
        if (r != 0) return r;
        int err = 0;
        OdMetaType* desc = handle ? handle->GetClassPtr(err, 3) : nullptr;
        if (!desc || handle->IsInvalid()) return OdERR_CLASSDESC_NOT_FOUND;
        if (!desc->IsPersistent()) continue;
        OdBucket* bucket = nullptr;
        r = mgr->GetBucket(desc->descid, bucket, 0);
        if (r != OdERR_BUCKET_NOT_FOUND) {
            if (r != 0) return r;
            continue;
        }
        OdMetaPersClass* cls = desc->AsMetaPersClass();
        if (!cls) continue;
        r = baseAdmin->OpenBucket(cls, withIndexes);
        if (r != 0) return r;
        if (!withIndexes) continue;
        for (long i = 0;; ++i) {
            OdIndexMP* path = nullptr;
            if (cls->GetIndexMP(path, i, OdSTART) != 0 || !path) break;
            path->GetBucket(base, r, 1);
            if (r != 0 && r != kEndOfSet) return r;
        }
    }
}

int OdClassDict::UserClass(OdMetaType* desc) {
    if (!desc) return 0;
    OdBase* holder = desc->GetDictionary();
    OdAdmin* holderAdmin = holder ? holder->GetAdmin() : nullptr;
    unsigned short structure = 1, index = 0, revision = 0;
    if (holderAdmin) holderAdmin->GetVersions(structure, index, revision);
    const uint16_t number = desc->descid.GetClass();
    if (structure == 0) return number >= 40 ? 1 : 0;
    const OdClassId id(number, 0);
    return (IsUserClassId(&id) || IsReservedUserClassId(&id)) ? 1 : 0;
}

int OdClassDict::IsTransientClass(const OdString& name) {
    // Sorted by byte value, searched by bisection.
    static const char* const kTransient[] = {"OdBaseHandle",     "OdCallback", "OdMetaTypeHandle",
                                             "OdObject",         "OdObjectAPI",
                                             "OdTransactionResourceHandle"};
    const std::string text = name.StrGet() ? name.StrGet() : "";
    int low = 0;
    int high = static_cast<int>(sizeof(kTransient) / sizeof(kTransient[0])) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = text.compare(kTransient[middle]);
        if (order == 0) return 1;
        if (order < 0) high = middle - 1;
        else low = middle + 1;
    }
    return 0;
}

// ---- the description extent ----------------------------------------------------------------------

int OdClassDict::GetDescExtent(OdMetaTypeAllSet*& extent) {
    extent = descExtent;
    if (descExtent) return 0;
    NoThreadTransaction none;
    auto made = std::make_unique<OdMetaTypeAllSet>();
    int r = made->Assign(this);
    // The extent walks the descriptions in identity order; searching it by the index
    // "MetaTypeDescidIdx" needs index maintenance, so a search walks it.
    if (r == 0) {
        extentCount = made->GetNum();
        descExtent = made.release();
        extent = descExtent;
    }
    return r;
}

// ---- class-id ranges -----------------------------------------------------------------------------

int IsInternalClassId(const OdClassId* classId) {
    return classId && classId->GetClass() >= 71 && classId->GetClass() <= 89 ? 1 : 0;
}

int IsToolClassId(const OdClassId* classId) {
    if (!classId) return 0;
    return !IsSystemClassId(classId) && !IsInternalClassId(classId) && !IsUserClassId(classId)
               ? 1
               : 0;
}

int IsReservedUserClassId(const OdClassId* classId) {
    return classId && classId->GetClass() >= 65501 && classId->GetClass() <= 65534 ? 1 : 0;
}
