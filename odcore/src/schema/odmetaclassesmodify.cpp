// The class list's part of a dictionary's modify phase: the handles added and purged in the
// phase, the change flags with the pending revision record and the update logs, the check and
// the purge of descriptions marked deleted, and the end of the phase by commit or abort.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odlinkerror.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "odlayoutmark.h"


namespace {

constexpr int kAbsent = -2003;
constexpr int kNullObject = -2023;
constexpr int kNoMemory = -2030;

// A type name as the deletion check reports it: the name, and "(n)" after it for a version n
// other than 0.
OdString ReportedName(const OdMetaType* desc) {
    std::string text = desc->typeName.StrGet() ? desc->typeName.StrGet() : "";
    const uint16_t version = desc->descid.GetVersion();
    if (version != 0) text += "(" + std::to_string(version) + ")";
    return OdString(text.c_str());
}

// The parts a class description holds links of: its members, base relations and index
// descriptions.
std::vector<OdObject*> PartsOf(OdMetaType* desc) {
    std::vector<OdObject*> parts;
    OdMetaClass* cls = desc->AsMetaClass();
    if (!cls) return parts;
    OdMember* member = nullptr;
    for (int rc = cls->GetMember(member, 0, OdSTART); rc == 0 && member;
         rc = cls->GetMember(member, 1, OdCURRENT))
        parts.push_back(member);
    OdInherit* relation = nullptr;
    for (long i = 0; cls->GetInherit(relation, i, OdSTART) == 0 && relation; ++i)
        parts.push_back(relation);
    if (OdMetaPersClass* persistent = desc->AsMetaPersClass()) {
        OdIndexDesc* index = nullptr;
        for (long i = 0; persistent->GetIdxDesc(index, i, OdSTART) == 0 && index; ++i)
            parts.push_back(index);
    }
    return parts;
}

// The description a handle holds, loaded when it is not.
OdMetaType* Loaded(OdMetaTypeHandle* handle) {
    if (handle->loadedDesc) return handle->loadedDesc;
    int err = 0;
    return handle->GetClassPtr(err, 1);
}

}  // namespace

void OdMetaClasses::ResetAddedHandles() {
    addedHandles.clear();
    storedTransients.clear();
    modifyFlags = 0;
}

int OdMetaClasses::AppendAddedHandle(OdMetaTypeHandle* handle) {
    Changed();
    try {
        addedHandles.push_back(handle);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return 0;
}

int OdMetaClasses::StoreTransientInPhase(OdMetaTypeHandle* handle) {
    Changed();
    try {
        storedTransients.push_back(handle);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    handle->transient = false;
    if (OdMetaType* desc = handle->loadedDesc)
        desc->attr = static_cast<uint16_t>(desc->attr | OdATTR_MODIFIED);
    return 0;
}

void OdMetaClasses::RecordChanges(uint16_t flags) {
    if (flags == 0) return;
    changeFlags = static_cast<uint16_t>(changeFlags | flags);
    if (!pendingRevision) pendingRevision = std::make_unique<OdRevisionLog>();
}

int OdMetaClasses::AddTmpDelete(OdObject* object) {
    if (!object) return kNullObject;
    if (std::find(tmpDeletes.begin(), tmpDeletes.end(), object) != tmpDeletes.end()) {
        // Whoever adds an object forgets it afterwards: the set keeps it alive until the flush.
        if (object->GetLinkCount() == 1) object->Remember();
        return 0;
    }
    try {
        tmpDeletes.push_back(object);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    object->Remember();
    return 0;
}

int OdMetaClasses::FlushTmpDelete(OdDepthMode depth) {
    Changed();
    std::vector<OdObject*> objects;
    objects.swap(tmpDeletes);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        (*it)->Delete(depth);
        (*it)->Forget();
    }
    return 0;
}

int OdMetaClasses::CheckDeleted() {
    if ((modifyFlags & 1) == 0) return 1;
    std::vector<std::pair<OdString, OdString>> references;
    for (OdMetaClEntry* entry : entries)
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
            OdMetaType* desc = Loaded(h);
            if (!desc) return kAbsent;
            if (desc->IsMarkedDeleted()) continue;
            // A description loaded but never linked names its referents by name alone: it is
            // linked (and prepared) first, so that what it refers to can be asked.
            if (desc->linkState == 0) {
                int err = 0;
                desc = h->GetClassPtr(err, 3);
                if (!desc) return err < 0 ? err : kAbsent;
            }
            OdMetaType* used = nullptr;
            const int found = desc->FindDeletedDependency(used);
            if (found < 0) return found;
            if (found == 1 && used) references.emplace_back(ReportedName(desc), ReportedName(used));
        }
    for (const auto& [user, used] : references)
        if (dict) dict->GetLinkErrorMgr().MakeRefToDelDescError(OdERR_REF_TO_DELETED_CLASS, user, used);
    return references.empty() ? 1 : 0;
}

void OdMetaClasses::UnlinkHandle(OdMetaTypeHandle* handle) {
    Changed();
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    if (FindEntry(handle->descid.GetClass(), entry, position) != 0) return;
    OdMetaTypeHandle** link = &entry->newest;
    while (*link && *link != handle) link = &(*link)->olderVersion;
    if (!*link) return;
    *link = handle->olderVersion;
    handle->olderVersion = nullptr;
    if (!entry->newest) {
        entries.erase(entries.begin() + position);
        delete entry;
        return;
    }
    --entry->numVersions;
    if (entry->current == handle) entry->current = entry->newest;
}

int OdMetaClasses::PurgeDeleted() {
    Changed();
    if ((modifyFlags & 1) == 0) return 0;
    std::vector<OdMetaTypeHandle*> marked;
    for (OdMetaClEntry* entry : entries)
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
            if (!h->loadedDesc) return kAbsent;
            if (h->loadedDesc->IsMarkedDeleted()) marked.push_back(h);
        }
    for (OdMetaTypeHandle* handle : marked) {
        OdMetaType* desc = handle->loadedDesc;
        if (OdMetaPersClass* persistent = desc->AsMetaPersClass()) {
            OdIndexDesc* index = nullptr;
            for (long i = 0; persistent->GetIdxDesc(index, i) == 0; ++i) {
                if (!index || index->GetLinkCount() >= 2) continue;
                OdIdxDesc* definition = index->GetDesc();
                if (definition && definition->GetLinkCount() < 2 && definition->IsIdentified()) {
                    if (const int rc = definition->Delete(OdFLAT); rc < 0) return rc;
                }
                if (index->IsIdentified()) {
                    if (const int rc = index->Delete(OdFLAT); rc < 0) return rc;
                }
            }
        }
        // A description that never reached the dictionary's storage has no record to delete.
        if (desc->IsIdentified()) {
            if (const int rc = desc->Delete(OdFLAT); rc < 0) return rc;
        }
        OdMetaClEntry* entry = nullptr;
        long position = 0;
        OdString name;
        if (FindEntry(handle->descid.GetClass(), entry, position) == 0) name = entry->name;
        try {
            deletedHandles.push_back(OdTmpDelHandlesEntry{handle, name});
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        // The description stays loaded with its handle: objects and buckets of open databases
        // may still point at it, and an aborted phase reads it back into the same place.
        UnlinkHandle(handle);
    }
    RecordChanges(OdREVISION_PURGED);
    return 0;
}

void OdMetaClasses::ResetPhase() {
    addedHandles.clear();
    storedTransients.clear();
    changeFlags = 0;
    pendingRevision.reset();
    FreeUpdateLogs();
    modifyFlags = 0;
}

void OdMetaClasses::CommitModify() {
    Changed();
    for (OdTmpDelHandlesEntry& purged : deletedHandles) retiredHandles.push_back(purged.handle);
    deletedHandles.clear();
    ResetPhase();
}

void OdMetaClasses::AbortModify() {
    Changed();
    for (OdTmpDelHandlesEntry& purged : deletedHandles) {
        OdMetaTypeHandle* handle = purged.handle;
        handle->olderVersion = nullptr;
        if (AddHandle(handle, &purged.name) != 0) RetireHandle(handle);
    }
    deletedHandles.clear();
    // The classes of the phase go. Buckets of open databases may hold their handles: those
    // retire, kept until the list is cleared.
    for (OdMetaTypeHandle* handle : addedHandles) {
        if (ownsMembers && handle->loadedDesc) ReleaseMembers(handle->loadedDesc);
        handle->UnloadClassDesc(OdFLAT);
        UnlinkHandle(handle);
        RetireHandle(handle);
    }
    addedHandles.clear();
    // A description kept in memory only that the phase was to store stays in memory only, as
    // it was before the phase.
    for (OdMetaTypeHandle* handle : storedTransients) {
        handle->transient = true;
        if (OdMetaType* desc = handle->loadedDesc)
            desc->attr = static_cast<uint16_t>(desc->attr & ~OdATTR_MODIFIED);
    }
    storedTransients.clear();
    // What the phase changed in memory (attr bit 14 or 15) is read again from storage into the
    // same description, so that whoever holds it keeps a valid one; what the phase left alone
    // stays as it is, and so does a description that was never stored.
    for (OdMetaClEntry* entry : entries)
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion) {
            OdMetaType* desc = h->loadedDesc;
            if (!desc || (desc->attr & (OdATTR_MODIFIED | OdATTR_DELETED)) == 0) continue;
            const bool stored = desc->IsStored() != 0;
            if (stored && ReadBack(desc) == 0) continue;
            if (!stored && (desc->attr & OdATTR_DELETED) == 0) continue;
            // Not readable in place: unloaded, its handle reads it again when asked.
            if (ownsMembers) ReleaseMembers(desc);
            h->UnloadClassDesc(OdFLAT);
        }
    RebindCurrentVersions(dict);
    ResetPhase();
}

int OdMetaClasses::ReadBack(OdMetaType* desc) {
    Changed();
    // Reading the record again takes a link of each member, base relation and index
    // description it holds, without giving back the ones the description held before.
    const std::vector<OdObject*> parts = PartsOf(desc);
    const int refreshed = desc->Refresh();
    for (OdObject* part : parts) part->Forget();
    if (refreshed < 0) return refreshed;
    // A class rebuilds what it keeps beside its stored members (the derived list).
    if (desc->AsMetaClass()) {
        if (const int rc = desc->Activate(); rc < 0) return rc;
    }
    return (desc->attr & (OdATTR_MODIFIED | OdATTR_DELETED)) == 0 ? 0 : kAbsent;
}

void OdMetaClasses::RetireHandle(OdMetaTypeHandle* handle) {
    Changed();
    try {
        retiredHandles.push_back(handle);
    } catch (const std::bad_alloc&) {
        delete handle;
    }
}

void OdMetaClasses::WithdrawDesc(OdMetaType* desc) {
    Changed();
    OdMetaTypeHandle* handle = desc ? desc->handle : nullptr;
    if (!handle) return;
    addedHandles.erase(std::remove(addedHandles.begin(), addedHandles.end(), handle),
                       addedHandles.end());
    odstoreform::LayoutChanged();
    if (handle->loadedDesc == desc) handle->loadedDesc = nullptr;
    UnlinkHandle(handle);
    delete handle;
    desc->handle = nullptr;
}

int OdMetaClasses::RefreshObjIds() {
    Changed();
    for (OdMetaClEntry* entry : entries)
        for (OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion)
            if (OdMetaType* desc = Loaded(h)) h->objId = desc->GetObjId();
    return 0;
}

void OdMetaClasses::ReleasePhaseHandles() {
    Changed();
    // Purged handles keep their descriptions loaded until here.
    auto release = [this](OdMetaTypeHandle* handle) {
        if (ownsMembers && handle->loadedDesc) ReleaseMembers(handle->loadedDesc);
        handle->UnloadClassDesc(OdFLAT);
        delete handle;
    };
    for (OdTmpDelHandlesEntry& purged : deletedHandles) release(purged.handle);
    deletedHandles.clear();
    for (OdMetaTypeHandle* handle : retiredHandles) release(handle);
    retiredHandles.clear();
    addedHandles.clear();
    storedTransients.clear();
    std::vector<OdObject*> objects;
    objects.swap(tmpDeletes);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Forget();
}
