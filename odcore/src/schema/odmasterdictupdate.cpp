// Rebuilding the class mapping of a master dictionary from its sub-schemas (every class version
// of every sub-schema, the bases that lie in other sub-schemas, the activation of every class),
// the master's revision built from the sub-schemas' revision and update logs, and the unloading
// and detaching of a sub-schema's descriptions.
#include <odcore/odmasterdict.h>
#include <odcore/odclassident.h>
#include <odcore/odobject.h>

#include <odcore/odadmin.h>
#include <odcore/odchecker.h>
#include <odcore/odclassident.h>
#include <odcore/oddatafile.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>

#include <odbasics/oderror.h>

#include <mutex>
#include <map>

namespace {

// The rebuild is a chain of passes over the attached sub-schemas that share one state, the
// mapping. Collecting the classes creates or re-marks the entries, and the passes for cross-schema
// bases, activation and the revision log then look those entries up, so collection has to come
// first. An entry is found by local class id plus dictionary id, where classes without a user
// class id are filed under dictionary id 0; each lookup must pick the dictionary id by that same
// rule. The detaching functions use the same version walk on a single sub-schema and reset what
// its handles and descriptions hold for the master.
constexpr int kEndOfSet = -2005;
constexpr int kClassNotFound = -2003;
constexpr int kTypenameNotQualified = -2803;
// Bits of a revision's changeFlags: AppendRevision merges them from the sub-schemas' logs and
// raises the index or structure version for each bit found.
constexpr uint16_t kChangeIndexes = 0x04;
constexpr uint16_t kChangeStructure = 0x02;

// Calls visit(handle, versionIndex) for every class version of a dictionary's class table, in
// class order and from the newest version down: 0 at the end, or the first error of the walk or
// of visit.
template <typename Visit>
int ForEachVersion(OdClassDict* dict, Visit visit) {
    for (unsigned long index = 0;; ++index) {
        for (unsigned short version = 0;; ++version) {
            OdMetaTypeHandle* handle = nullptr;
            // The qualified call fixes the OdClassDict implementation, so the table of dict itself
            // is read even where a derived dictionary overrides Get.
            const int r = dict->OdClassDict::Get(handle, index, version);
            if (r == kEndOfSet) {
                // The end code has two meanings. At version 0 there is no class at this index, so
                // the walk is over; at a higher version only this class is exhausted. A class with
                // two versions gives handles for versions 0 and 1, ends at 2, and the walk goes on
                // with the next index.
                if (version == 0) return 0;
                break;
            }
            if (r != 0) return r;
            const int visited = visit(handle);
            if (visited != 0) return visited;
        }
    }
}

// Unique ids handed to the handles of sub-schemas: kept for the life of the process, because a
// handle keeps the address it was given (OdMetaTypeHandle::GetDescId) and may outlive the
// master and its mapping.
const OdClassId* InternUniqueId(const OdClassId& id) {
    static std::mutex mutex;
    // The map is allocated and not destroyed at process exit, so the addresses handed out stay
    // valid during shutdown too.
    static std::map<std::pair<uint16_t, uint16_t>, OdClassId>* ids =
        new std::map<std::pair<uint16_t, uint16_t>, OdClassId>();
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(id.GetClass(), id.GetVersion());
    // emplace leaves an existing element alone, and map nodes do not move, so the same class and
    // version pair gets the same address on each call.
    return &ids->emplace(key, id).first->second;
}

}  // namespace

// ---- rebuilding the mapping ----------------------------------------------------------------------

int OdMasterDict::UpdateMapping(unsigned short mode) {
    ODAX_ASSERT(openMode & OdOPEN_EXCLUSIVE);
    // The return enforces the exclusive open mode even where the assertion does not stop the
    // program.
    if (!(openMode & OdOPEN_EXCLUSIVE)) return OdERR_NO_EXCLUSIVE_ACCESS;
    for (uint32_t i = 0; i < mapping->GetNumEntries(); ++i) {
        OdClassMappingEntry* entry = nullptr;
        mapping->GetEntry(static_cast<long>(i), entry);
        // Entries are kept and only lose their mark, so a class that is met again keeps its unique
        // id. Derived ids are emptied because CollectCrossSchemaBases adds them afresh, and
        // relations that no longer exist would otherwise remain.
        entry->flags = static_cast<uint16_t>(entry->flags & ~OdMAPPING_SEEN);
        entry->ClearDerivedIds();
    }
    // The first error skips the remaining steps, so a mapping that was collected only in part is
    // neither stored nor given a revision.
    int r = CollectClasses(mode);
    if (r == 0) r = CollectCrossSchemaBases();
    if (r == 0) ActivateAll();
    if (r == 0) r = Link();
    if (r == 0) r = mapping->Store(this);
    if (r == 0) r = AppendRevision(mode);
    return r;
}

int OdMasterDict::CollectClasses(unsigned short mode) {
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        int r = GetDictionaryByOffset(offset, sub);
        if (r == kEndOfSet) break;
        if (r != 0) return r;
        const OdString name = NameOf(sub);
        int16_t dictId = 0;
        baseDirectory.FindId(OdString(), name, dictId);
        OdDictVersInfo current;
        if (OdAdmin* subAdmin = sub->GetAdmin()) subAdmin->GetDictVersInfo(current);
        // A sub-schema without an admin object is recorded with default-constructed version
        // information.
        r = baseDirectory.UpdateDictVersInfo(this, OdString(), name, current);
        if (r != 0) return r;
        r = ForEachVersion(sub, [&](OdMetaTypeHandle* handle) {
            int error = 0;
            OdMetaType* desc = handle->GetClassPtr(error, 1);
            ODAX_ASSERT(desc || error != 0);
            // Turning a missing description without an error code into kClassNotFound matters:
            // returning 0 would continue the walk, and RemoveUnseen would then drop the unmarked
            // class.
            if (!desc) return error != 0 ? error : kClassNotFound;
            const bool user = IsUserClassId(&desc->descid) != 0;
            // Classes without a user class id go under dictionary 0, so the same one met in
            // several sub-schemas ends up in a single entry.
            const uint16_t entryDict = user ? static_cast<uint16_t>(dictId) : 0;
            // The local id is kept for non-user classes in each mode, and for user classes in mode
            // 1 only.
            const uint16_t flags = (!user || mode == 1) ? OdMAPPING_KEEP_LOCAL_ID : 0;
            OdClassMappingEntry* entry = nullptr;
            int added = mapping->AddEntry(desc->descid, entryDict, desc->typeName, flags, entry);
            // A class known from an earlier run is the normal case, not an error: its entry is
            // fetched and marked like a new one.
            if (added == OdERR_ENTRY_EXISTS)
                added = mapping->FindByLocalId(desc->descid, entryDict, entry);
            if (added != 0) return added;
            if (user) mapping->NoteUniqueId(entry->uniqueClassId);
            entry->flags |= OdMAPPING_SEEN;
            return 0;
        });
        if (r != 0) return r;
    }
    // This runs only after each sub-schema was walked without error; after an early return,
    // unmarked entries may simply not have been reached yet.
    mapping->RemoveUnseen();
    return 0;
}

int OdMasterDict::CollectCrossSchemaBases() {
    const uint32_t count = mapping->GetNumEntries();
    for (uint32_t position = 0; position < count; ++position) {
        OdClassMappingEntry* entry = nullptr;
        mapping->GetEntry(static_cast<long>(position), entry);
        if (!IsUserClassId(&entry->schemaClassId)) continue;
        OdClassDict* sub = nullptr;
        int r = GetDictionaryById(static_cast<short>(entry->dictId), sub);
        if (r != 0) return r;
        OdMetaTypeHandle* handle = nullptr;
        // The sub-schema is searched with its local id, whereas ActivateAll searches the master
        // with the unique id. An entry without a handle here is skipped, not reported.
        if (sub->OdClassDict::GetHandleByVersion(handle, entry->schemaClassId) != 0) continue;
        OdMetaType* desc = handle ? handle->GetClassDesc() : nullptr;
        OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
        if (!cls) continue;
        for (long index = 0;; ++index) {
            OdInherit* relation = nullptr;
            r = cls->GetInherit(relation, index, OdSTART);
            if (r == kEndOfSet) break;
            if (r != 0) return r;
            // The relation has to be linked before linkedType is read two lines below.
            r = relation->Link(0);
            if (r != 0) return r;
            OdMetaType* base = relation->linkedType ? relation->linkedType->GetClassDesc() : nullptr;
            ODAX_ASSERT(base);
            if (!base) return kClassNotFound;
            OdString className, schemaName;
            // A result of 0 means the base name carries a schema name, which selects the base's
            // dictionary. An unqualified user class is a local base and is skipped; an unqualified
            // non-user class keeps baseDict 0, matching how CollectClasses filed it.
            const int split = OdClassDict::SplitClassName(relation->classname, className, schemaName);
            int16_t baseDict = 0;
            if (split == 0) {
                if (baseDirectory.FindId(OdString(), schemaName, baseDict) != 0)
                    return OdERR_NO_DATABASE;
            } else if (IsUserClassId(&base->descid)) {
                continue;  // a base of the same sub-schema
            }
            OdClassMappingEntry* baseEntry = nullptr;
            // CollectClasses has entered the classes of all sub-schemas by now, so a base without
            // an entry means the mapping contradicts the dictionaries.
            if (mapping->FindByLocalId(base->descid, static_cast<uint16_t>(baseDict), baseEntry) != 0)
                return OdERR_MAPPING_CORRUPT;
            // The relation is stored in reverse: the base's entry receives the unique id of the
            // derived class.
            baseEntry->AddDerivedId(entry->uniqueClassId);
        }
    }
    return 0;
}

void OdMasterDict::ActivateAll() {
    const uint32_t count = mapping->GetNumEntries();
    for (uint32_t position = 0; position < count; ++position) {
        OdClassMappingEntry* entry = nullptr;
        mapping->GetEntry(static_cast<long>(position), entry);
        OdMetaTypeHandle* handle = nullptr;
        // Entries whose handle or class description cannot be obtained are passed over, so one of
        // them does not keep the rest from being activated.
        if (GetHandleByVersion(handle, entry->uniqueClassId) != 0 || !handle) continue;
        OdMetaType* desc = handle->GetClassDesc();
        OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
        if (!cls) continue;
        cls->Activate();
        AddForeignDerived(cls);  // errors of this pass are not looked at
    }
}

// ---- the master's revision -----------------------------------------------------------------------

int OdMasterDict::AppendRevision(unsigned short mode) {
    if (!admin) return OdERR_NO_DATABASE;
    OdDateTime modified;
    admin->GetModifyTime(modified);
    // A master that was never modified has a zero modify time; its creation time then serves as
    // the limit for the sub-schemas' logs.
    if (modified == OdZeroDateTime()) admin->GetCreationTime(modified);
    unsigned short structure = 0, index = 0, revision = 0;
    int r = admin->GetVersions(structure, index, revision);
    if (r != 0) return r;
    OdRevisionLog next;
    next.revision = static_cast<uint16_t>(revision + 1);
    next.changeFlags = 0;
    next.time.Now();
    OdUpdateLogs updates(10);
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        r = GetDictionaryByOffset(offset, sub);
        if (r == kEndOfSet) break;
        if (r != 0) return r;
        int16_t dictId = 0;
        baseDirectory.FindId(OdString(), NameOf(sub), dictId);
        OdAdmin* subAdmin = sub->GetAdmin();
        if (!subAdmin) return OdERR_NO_DATABASE;
        OdRevisionLogs revisions(10);
        OdUpdateLogs subUpdates(10);
        r = subAdmin->GetRevision(0, revisions, subUpdates);
        if (r != 0) return r;
        // The sub-schema's revisions since the master last changed, earliest last.
        uint16_t since = 0;
        bool later = false;
        // The scan runs from the end of the log and stops at the first revision that does not pass
        // the time test, so it relies on the log being in time order. If revisions 6 and 7 of 5,
        // 6, 7 pass, since ends as 6 and the flags of both are merged.
        for (uint32_t k = revisions.GetNum(); k-- > 0;) {
            OdRevisionLog* logged = revisions.Element(k);
            if (!logged || (logged->time != modified) <= 0) break;
            since = logged->revision;
            later = true;
            next.changeFlags = static_cast<uint16_t>(next.changeFlags | logged->changeFlags);
        }
        // Only the update-log entries of those revisions are carried into the master's
        // revision: older ones belong to revisions the master has counted already.
        if (!later) continue;
        uint32_t first = subUpdates.GetNum();
        // This finds the start of the tail to copy and needs entries in ascending revision order.
        // With entries of revisions 4, 6, 6, 7 and since 6, first moves from 4 down to 1, and the
        // last three are copied.
        while (first > 0) {
            OdUpdateLogEntry* logged = subUpdates.Element(first - 1);
            if (!logged || logged->revision < since) break;
            --first;
        }
        for (uint32_t k = first; k < subUpdates.GetNum(); ++k) {
            OdUpdateLogEntry copy = *subUpdates.Element(k);
            OdClassMappingEntry* entry = nullptr;
            const uint16_t entryDict = IsUserClassId(copy.classId) ? static_cast<uint16_t>(dictId) : 0;
            // The log entry holds a class number without a version, hence the lookup that ignores
            // versions.
            if (mapping->FindByLocalIdNoVers(copy.classId, entryDict, entry) != 0)
                return OdERR_KEY_NOT_FOUND;
            // The copy is renumbered for the master: its new revision replaces the sub-schema's,
            // and the unique class number replaces the local one.
            copy.revision = next.revision;
            copy.classId = entry->uniqueClassId.GetClass();
            r = updates.Append(copy);
            if (r != 0) return r;
        }
    }
    if (mode != 0) return 0;  // an import takes the imported dictionary's versions instead
    // The flags are merged over all sub-schemas, so index and structure rise by at most one per
    // call, while the revision rises even if no flag is set.
    if (next.changeFlags & kChangeIndexes) ++index;
    if (next.changeFlags & kChangeStructure) ++structure;
    ++revision;
    return admin->SetVersions(structure, index, revision, &next, &updates);
}

// ---- detaching a sub-schema ----------------------------------------------------------------------

void OdMasterDict::ForgetForeignDerived(OdClassDict* sub) {
    if (!sub) return;
    ForEachVersion(sub, [](OdMetaTypeHandle* handle) {
        // loadedDesc is read directly, so descriptions that are not in memory are left alone
        // instead of being loaded just to be reset.
        OdMetaClass* cls = handle->loadedDesc ? handle->loadedDesc->AsMetaClass() : nullptr;
        if (cls) cls->RestoreDerived();  // the derived classes of its own dictionary only
        return 0;
    });
}

void OdMasterDict::ForgetUniqueIds(OdClassDict* sub) {
    if (!sub) return;
    ForEachVersion(sub, [](OdMetaTypeHandle* handle) {
        // Handles may outlive the mapping, so each is pointed at the shared OdNoClassId; the
        // interned ids themselves are not freed.
        handle->classIdRef = &OdNoClassId;
        return 0;
    });
}

// Translates a sub-schema handle's local id to the master's unique id. Null is the answer for a
// null handle, a non-user class, an unknown dictionary or a class without a mapping entry, so
// callers must test for it.
const OdClassId* OdMasterDict::GetHandleClassId(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    const OdClassId* local = &handle->descid;
    if (!IsUserClassId(local)) return nullptr;
    OdClassIdentifier identity(local->GetVersion(), local->GetClass(), nullptr);
    OdClassMappingEntry* entry = nullptr;
    int16_t dictId = 0;
    if (DictIdOfName(NameOf(handle->GetDictionary()), dictId) != 0) return nullptr;
    MTXChecker lock("OdMasterDict::GetUnique", 0, this);
    if (mapping->FindByLocalId(*local, static_cast<uint16_t>(dictId), entry) != 0) return nullptr;
    // The interned copy is returned and not the address inside the entry, because RemoveUnseen can
    // take the entry away while the handle still holds the pointer.
    return InternUniqueId(entry->uniqueClassId);
}
