// Modify phases of a class dictionary: opening a phase, marking descriptions deleted or purged,
// linking, ending the phase with its stores, class table and revision, or undoing it; the refresh
// of the class table's identities and the reload a server runs after a client linked.
//
// The phase is one level of the dictionary's resource in its own transaction. Its end writes
// inside one internal file transaction of the dictionary: the purge, the descriptions, the class
// table and the version words reach the data file together or not at all.
#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>
#include <odcore/odtransaction.h>

#include <odbasics/memfile.h>
#include <odstore/transact.h>

#include "odclassdictphase.h"

namespace {

constexpr int kAbsent = -2003;
constexpr int kEndOfSet = -2005;
constexpr int kNoDictionaryStorage = -2015;
constexpr int kNoResource = -4004;

}  // namespace

OdTransactionResource* OdClassDict::ModifyResource() {
    OdTransaction* own = OwnTransaction();
    return own ? own->GetResource(this) : nullptr;
}

int OdWriteClassTable(OdClassDict* dict) {
    OdAdmin* admin = dict ? dict->GetAdmin() : nullptr;
    if (!admin) return kNoDictionaryStorage;
    MemFile table;
    admin->LoadRawMemFile(&table, OdCLASS_TABLE_RECORD);  // only its size is reused
    const int rc = dict->GetAppClasses().WriteClassTable(table, admin->RecordHeaderReserve());
    if (rc != 0) return rc;
    return admin->StoreRawMemFile(&table, OdCLASS_TABLE_RECORD);
}

int OdClassDict::BeginModify() {
    OdTransactionResource* resource = ModifyResource();
    // A running phase keeps what it collected.
    if (resource && resource->GetLevel() >= 1) return OdERR_BATCH_NOT_NESTED;
    int rc = resource ? resource->Begin() : kNoResource;
    if (rc > 0) rc = 0;  // the level reached
    GetAppClasses().ResetAddedHandles();
    return rc;
}

namespace {

// The checks DeleteDesc and PurgeDesc share: a phase must be open and must not have added.
int CheckDeletePhase(OdClassDict& dict) {
    OdTransactionResource* resource = dict.ModifyResource();
    if (!resource || resource->GetLevel() < 1) return OdERR_NO_ACTIVE_TRANSACTION;
    if ((dict.GetAppClasses().modifyFlags & OdMODIFY_ADDED) != 0) return OdERR_MODIFY_KINDS_MIXED;
    return 0;
}

// Marks the versions of the chain from first down deleted: 0, or -2003 when one cannot be
// loaded (the ones before stay marked).
int MarkVersionsDeleted(OdMetaClasses& list, OdMetaTypeHandle* first) {
    for (OdMetaTypeHandle* h = first; h; h = h->olderVersion) {
        int err = 0;
        OdMetaType* desc = h->GetClassPtr(err, 1);
        if (!desc) return err < 0 ? err : kAbsent;
        list.modifyFlags = static_cast<uint16_t>(list.modifyFlags | OdMODIFY_DELETED);
        desc->Detach();
    }
    return 0;
}

}  // namespace

int OdClassDict::DeleteDesc(const OdString& name) {
    if (const int rc = CheckDeletePhase(*this); rc != 0) return rc;
    MTXChecker lock("OdClassDict::DeleteDesc", 1, this);
    OdMetaClasses& list = GetAppClasses();
    OdMetaTypeHandle* current = nullptr;
    if (list.FindByName(current, name) != 0 || !current) return kAbsent;
    OdMetaTypeHandle* newest = nullptr;
    if (list.GetNewestHandle(newest, current->descid.GetClass()) != 0) return kAbsent;
    return MarkVersionsDeleted(list, newest);
}

int OdClassDict::PurgeDesc(const OdString& name) {
    if (const int rc = CheckDeletePhase(*this); rc != 0) return rc;
    MTXChecker lock("OdClassDict::PurgeDesc", 1, this);
    OdMetaClasses& list = GetAppClasses();
    OdMetaTypeHandle* current = nullptr;
    if (list.FindByName(current, name) != 0 || !current) return kAbsent;
    if (!current->olderVersion) return OdWARN_NOTHING_TO_PURGE;
    return MarkVersionsDeleted(list, current->olderVersion);
}

int OdClassDict::CountRevision() {
    OdAdmin* admin = GetAdmin();
    if (!admin) return kNoDictionaryStorage;
    unsigned short first = 0, second = 0, third = 0;
    if (const int rc = admin->GetVersions(first, second, third); rc != 0) return rc;
    OdMetaClasses& list = GetAppClasses();
    const uint16_t flags = list.changeFlags;
    OdRevisionLog* revision = list.GetPendingRevision();
    if (flags != 0) {
        ++third;
        if ((flags & OdCHANGES_COUNTED_SECOND) != 0) ++second;
        if ((flags & OdCHANGES_COUNTED_FIRST) != 0) ++first;
        if (revision) {
            revision->revision = third;
            revision->changeFlags = flags;
        }
    }
    return admin->SetVersions(first, second, third, flags != 0 ? revision : nullptr,
                              list.GetUpdateLogs());
}

int OdClassDict::Link() {
    OdMetaClasses& list = GetAppClasses();
    list.FlushTmpDelete(OdDEEP);
    // Both walks run as link steps of this thread (running mode 0x4000 meanwhile).
    int rc = list.LinkAll();
    if (rc == 0) rc = list.PrepareAll();
    if (rc != 0) return rc;
    OdTransactionResource* resource = ModifyResource();
    const bool inPhase = resource && resource->GetLevel() > 0;
    if (inPhase || (GetOpenMode() & OdOPEN_MODES_STORING_LINK) == 0) return rc;

    TransactionManager* files = InternalTransaction();
    if (files) {
        const int begun = files->Begin(0);
        if (begun < 0) return MapOperationalErrorCodes(begun);
    }
    rc = list.StoreAll(OdDEEP, 1);
    if (rc >= 0) rc = OdWriteClassTable(this);
    if (rc >= 0) rc = CountRevision();
    if (rc < 0) {
        if (files) files->Abort(0);
        return rc;
    }
    if (files) {
        const int committed = files->Commit(0);
        if (committed < 0) return MapOperationalErrorCodes(committed);
    }
    // The changes are counted: a later link must not count them again.
    list.CommitModify();
    OdAdmin* admin = GetAdmin();
    return admin ? admin->LinkDictionary() : rc;
}

int OdClassDict::AbortModify() {
    OdTransactionResource* resource = ModifyResource();
    const int rc = resource ? resource->Abort() : kNoResource;
    GetAppClasses().AbortModify();
    return rc;
}

int OdClassDict::EndModify() {
    OdMetaClasses& list = GetAppClasses();
    int rc = list.CheckDeleted();
    if (rc == 1)
        rc = Link();
    else if (rc == 0)
        rc = OdERR_DELETED_STILL_REFERENCED;
    if (rc < 0) {
        const int aborted = AbortModify();
        return aborted < 0 ? aborted : rc;
    }

    const bool throughServer = GetCommMode() == OdCM_CLIENT;
    TransactionManager* files = InternalTransaction();
    bool fileLevel = false;
    if (files) {
        const int begun = files->Begin(0);
        if (begun < 0)
            rc = MapOperationalErrorCodes(begun);
        else
            fileLevel = true;
    }
    if (rc >= 0) rc = list.PurgeDeleted();
    if (rc >= 0) rc = list.StoreAll(OdDEEP, 1);
    if (rc >= 0) rc = OdWriteClassTable(this);
    if (rc >= 0) rc = CountRevision();
    if (throughServer && fileLevel) {
        if (rc >= 0) {
            const int committed = files->Commit(0);
            if (committed < 0) rc = MapOperationalErrorCodes(committed);
        } else {
            files->Abort(0);
        }
        fileLevel = false;
    }
    OdTransactionResource* resource = ModifyResource();
    if (rc >= 0) rc = resource ? resource->Commit() : kNoResource;
    if (rc != 0) {
        // The file level goes first: what the abort reads back from storage must not see the
        // phase's writes.
        if (fileLevel) files->Abort(0);
        const int aborted = AbortModify();
        if (rc > 0 && aborted < 0) rc = aborted;
        return rc;
    }
    if (fileLevel) {
        // The level of the resource is committed; the file transaction makes it durable. When
        // that fails the data file keeps the dictionary as it was, and so must the lists.
        const int committed = files->Commit(0);
        if (committed < 0) {
            list.AbortModify();
            return MapOperationalErrorCodes(committed);
        }
    }
    if (OdAdmin* admin = GetAdmin()) admin->LinkDictionary();
    list.CommitModify();
    return 0;
}

void OdClassDict::RefreshStub() {
    if (GetAppClasses().RefreshObjIds() >= 0) OdWriteClassTable(this);
}


int OdClassDict::ReloadDescs() {
    OdMetaClasses& list = GetAppClasses();
    const uint32_t known = list.GetNumEntries();
    if (known == 0) return 0;
    // Every version the handle knows is read again from storage; a class also rebuilds what
    // it keeps beside its stored members (the derived list).
    uint32_t visited = 0;
    OdMetaTypeHandle* handle = nullptr;
    for (unsigned long index = 0; visited < known; ++index) {
        unsigned short version = 0;
        for (; Get(handle, index, version) == 0; ++version, ++visited) {
            int err = 0;
            OdMetaType* desc = handle->GetClassPtr(err, 1);
            if (!desc) return err < 0 ? err : kAbsent;
            if (!desc->AsMetaClass()) continue;
            if (const int rc = desc->Refresh(); rc < 0) return rc;
            if (const int rc = desc->Activate(); rc < 0) return rc;
        }
        if (version == 0) break;  // an entry without any version ends the walk
    }
    // The descriptions the other client stored stand in the extent after the ones known here.
    OdMetaTypeAllSet extent;
    int rc = extent.Assign(this);
    for (long step = static_cast<long>(known); rc == 0; step = 1) {
        OdMetaType* desc = nullptr;
        rc = extent.Get(desc, step, step == static_cast<long>(known) ? OdSTART : OdCURRENT);
        if (rc != 0) break;
        if (desc->handle && desc->handle->loadedDesc == desc) continue;  // known already
        rc = list.AddDesc(desc);
        if (rc != 0 && !desc->handle) desc->Forget();
    }
    if (rc != kEndOfSet) return rc;
    OdLinkStepScope linkStep(this);
    if (linkStep.Result() < 0) return linkStep.Result();
    rc = list.LinkAll();
    if (rc == 0) rc = list.PrepareAll();
    return rc;
}
