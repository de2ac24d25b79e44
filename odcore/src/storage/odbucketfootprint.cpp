// Four smaller services of the local bucket: footprints of moved objects, check-out and its
// release, the access-rights records of the clients, and the check whether an index entry is
// served by a usable index service.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclientrights.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjmgr.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>

// ---- access-rights records ----

OdClientAttrRight::~OdClientAttrRight() {
    delete query;
    // The rest of the chain, one node at a time: a long chain does not recurse.
    OdClientAttrRight* rest = next;
    next = nullptr;
    while (rest) {
        OdClientAttrRight* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

OdClientClassRight::~OdClientClassRight() { delete rightsQuery; }

OdClientRightsList::~OdClientRightsList() {
    while (first) {
        OdClientClassRight* following = first->next;
        delete first;
        first = following;
    }
}

void OdClientRightsList::Append(OdClientClassRight* record) {
    if (!record) return;
    record->next = nullptr;
    OdClientClassRight** end = &first;
    while (*end) end = &(*end)->next;
    *end = record;
}

OdClientClassRight* OdClientRightsList::Find(uint32_t clientKey) const {
    for (OdClientClassRight* record = first; record; record = record->next)
        if (record->clientKey == clientKey) return record;
    return nullptr;
}

OdClientClassRight* OdClientRightsList::Take(uint32_t clientKey) {
    for (OdClientClassRight** at = &first; *at; at = &(*at)->next) {
        if ((*at)->clientKey != clientKey) continue;
        OdClientClassRight* record = *at;
        *at = record->next;
        record->next = nullptr;
        return record;
    }
    return nullptr;
}

void OdLocalBucket::AddClientRights(OdClientClassRight* record) {
    if (!record) return;
    clientRights.Append(record);
    if (record->rightsQuery) ++exclusiveRights;
}

void OdLocalBucket::RemoveClientRights(uint32_t clientKey) {
    OdClientClassRight* record = clientRights.Take(clientKey);
    if (!record) return;
    if (record->rightsQuery && exclusiveRights != 0) --exclusiveRights;
    delete record;
}

OdClientClassRight* OdLocalBucket::FindClientRights(uint32_t clientKey) const {
    return clientRights.Find(clientKey);
}

// ---- index-service check ----

int OdLocalBucket::CheckIndexService(OdIdxEntry* entry) {
    // The logical index id of the entry: the class's top-level index path made from it.
    OdMetaType* desc = classHandle ? classHandle->GetClassDesc() : nullptr;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    int16_t id = OdIDXMP_NO_INDEX;
    if (entry && cls) {
        OdIndexMP* path = nullptr;
        for (long i = 0; cls->GetIndexMP(path, i) == 0 && path; ++i) {
            if (path->GetIdxEntry() == entry && !path->parent) {
                id = path->logicalIndexId;
                break;
            }
        }
    }
    OdIndexSpec* spec = id == OdIDXMP_NO_INDEX ? nullptr : GetIdxSpecs(id, 1);
    OdIndexService* service = spec ? spec->service : nullptr;
    if (!service) return OdERR_INDEX_SERVICE_INVALID;
    return service->cast2OdPositionalIndexService() || service->cast2OdStreamIndexService()
               ? 0
               : OdERR_INDEX_SERVICE_LOAD;
}

// ---- footprints and check-out ----

int OdLocalBucket::FootPrint(OdFootPrintList&) { return OdERR_BUCKET_NOT_IMPLEMENTED; }

int OdLocalBucket::CheckOut(OdRef&, OdLockSpec*, OdCheckOutSpec*) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

int OdLocalBucket::UnCheck(OdFootPrintList&, OdLockSpec*, OdCheckOutSpec*) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}
