// Adding a description to a stored dictionary: the transient names, the comparison with the
// stored class of the same name, a new class id or version, storing, the derived lists of the
// bases, and carrying changed index descriptions to every stored version of the class.
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odtypes/oddate.h>

#include "odschemaerrors.h"

#include <vector>

namespace {

constexpr int kTransientName = 2022;
constexpr int kAddAfterDelete = -7006;  // "AddDesc() and DeleteDesc() or PurgeDesc() may not ..."
constexpr int kNoSuchClass = 2019;
constexpr int kChanged = 2020;
constexpr int kUnchanged = 2021;
constexpr uint16_t kNewClass = 0x08;
constexpr uint16_t kIndexOrExtent = 0x04;
constexpr uint16_t kNoExtent = 0x04;  // classattr: the class keeps no extent
constexpr uint16_t kModifyDeleted = 0x01;
constexpr uint16_t kModifyAdded = 0x02;

OdDateTime Now() {
    OdDateTime now;
    now.Now();
    return now;
}

bool IsReservedUserClass(uint16_t number) { return number >= 65501 && number <= 65534; }

}  // namespace

int OdClassDict::AddDesc(OdMetaType* desc, unsigned short& changes, int noStore, OdConfig* cfg) {
    changes = 0;
    if (!desc) return OdERR_ILLEGAL_PARAM;
    if (IsTransientClass(desc->typeName)) return kTransientName;
    if (appClasses->modifyFlags & kModifyDeleted) return kAddAfterDelete;
    appClasses->modifyFlags |= kModifyAdded;
    if (cfg) {
        // The schema attributes (indexes used, extent kept) are part of what is compared and
        // stored, so they are read before the comparison; reading needs the dictionary's
        // logical name, hence the assignment first.
        int r = desc->Assign(this, nullptr);
        if (r == OdERR_ALREADY_ASSIGNED && desc->GetBase() == this) r = 0;
        if (r < 0) return r;
        r = desc->ReadAttributes(cfg, this);
        if (r < 0) return r;
    }
    return InternalAddDesc(desc, changes, noStore);
}

int OdClassDict::InternalAddDesc(OdMetaType* desc, unsigned short& changes, int noStore) {
    int r = desc->Assign(this, nullptr);
    // A description made for this dictionary by its loading constructor is assigned already.
    if (r == OdERR_ALREADY_ASSIGNED && desc->GetBase() == this) r = 0;
    if (r < 0) return r;
    MTXChecker lock("OdClassDict::InternalAddDesc", 1, this);
    OdClassId found(0, 0);
    int compared = 0;
    {
        OdLinkStepScope step(this);
        if (step.Result() < 0) return step.Result();
        compared = appClasses->CompareByName(desc, found, changes);
    }
    if (compared < 0) return compared;
    // Storing needs a modify phase: without one, a description added with noStore stays in
    // memory only, and no later phase stores it unless it is added again in that phase.
    OdTransactionResource* resource = ModifyResource();
    const bool inPhase = resource && resource->GetLevel() >= 1;
    const bool keptInMemory = noStore && !inPhase;

    if (compared == kUnchanged) {
        // The stored description stays; the new one only tells what changed.
        desc->descid = found;
        OdMetaTypeHandle* handle = nullptr;
        if (appClasses->FindHandle(handle, found) != 0 || !handle)
            return OdERR_CLASSDESC_NOT_FOUND;
        int err = 0;
        OdMetaType* stored = handle->GetClassPtr(err, 1);
        if (!stored) return err != 0 ? err : OdERR_CLASSDESC_NOT_FOUND;
        if (handle->transient && inPhase) {
            // Kept in memory so far: the phase stores it, and its bases again with its id
            // among their derived ids.
            std::vector<OdMetaClass*> bases;
            if (OdMetaClass* cls = stored->AsMetaClass()) {
                r = FindBaseClasses(*cls, bases);
                if (r != 0) return r;
            }
            r = appClasses->StoreTransientInPhase(handle);
            if (r != 0) return r;
            for (OdMetaClass* baseClass : bases)
                baseClass->attr = static_cast<uint16_t>(baseClass->attr | OdATTR_MODIFIED);
        }
        if (changes != 0) stored->ctime = Now();
        desc->ctime = stored->ctime;
        if (changes != 0) {
            stored->attr = static_cast<uint16_t>(stored->attr | (changes & 0xFF));
            if (!noStore) r = stored->Store(OdDEEP);
            stored->attr =
                static_cast<uint16_t>(stored->attr | ((changes & 0xFF) << 8) | OdATTR_MODIFIED);
            if (r < 0) return r;
        }
        if ((changes & kIndexOrExtent) != 0) {
            r = PropagateIndexes(stored, desc);
            if (r < 0) return r;
        }
        return compared;
    }
    const bool isNew = compared == kNoSuchClass;
    const uint16_t number = desc->descid.GetClass();
    const bool newId = (desc->descid == OdClassId(0, 0) &&
                        !(desc->typeName == OdString("OdObject"))) ||
                       compared == kChanged || IsReservedUserClass(number);
    if (newId) {
        OdClassId id;
        if (found.GetClass() == 0) {
            r = appClasses->NextFreeClassId(id);
            if (r != 0) return r;
        } else {
            id = OdClassId(found.GetClass(), static_cast<uint16_t>(found.GetVersion() + 1));
        }
        desc->descid = id;
    }
    // The bases are found before anything is stored or added: a class whose base is
    // missing leaves neither a record nor a handle behind, and stays the caller's.
    std::vector<OdMetaClass*> bases;
    if (OdMetaClass* cls = desc->AsMetaClass()) {
        r = FindBaseClasses(*cls, bases);
        if (r != 0) return r;
    }
    desc->ctime = Now();
    desc->attr = changes;
    const uint16_t ownChanges = changes;
    if (!noStore) r = desc->Store(OdDEEP);
    if (r < 0) return r;
    r = appClasses->AddDesc(desc);
    if (r != 0) {
        if (!noStore && desc->IsIdentified()) desc->Delete(OdFLAT);
        return r;
    }
    ODAX_ASSERT(desc->handle != nullptr);
    if (keptInMemory)
        desc->handle->transient = true;
    else
        appClasses->addedHandles.push_back(desc->handle);
    if ((changes & kIndexOrExtent) != 0) {
        r = PropagateIndexes(desc, desc);
        if (r < 0) {
            // The description goes back to the caller as it came: out of the class list,
            // its record (stored above) deleted again.
            if (!noStore && desc->IsIdentified()) desc->Delete(OdFLAT);
            appClasses->WithdrawDesc(desc);
            return r;
        }
    }
    for (OdMetaClass* baseClass : bases) {
        // A class kept in memory is left out of the derived ids its bases store.
        if (!keptInMemory)
            baseClass->attr = static_cast<uint16_t>(baseClass->attr | OdATTR_MODIFIED);
        baseClass->AddDerived(desc->handle);
    }
    if (isNew) changes = static_cast<uint16_t>(changes | kNewClass);
    const bool marked = !keptInMemory && (changes != 0 || newId);
    desc->attr = static_cast<uint16_t>(ownChanges | ((changes & 0xFF) << 8) |
                                       (marked ? OdATTR_MODIFIED : 0));
    return isNew ? 0 : compared;
}

// The base class of each base relation of cls in order, loaded; a relation not bound yet is
// linked first. 0; -2003 when a base cannot be had; the link step's error.
int OdClassDict::FindBaseClasses(OdMetaClass& cls, std::vector<OdMetaClass*>& bases) {
    for (long i = 0;; ++i) {
        OdInherit* relation = nullptr;
        const int r = cls.GetInherit(relation, i, OdSTART);
        if (r == OdERR_END_OF_SET || (r == 0 && !relation)) return 0;
        if (r != 0) return r;
        OdLinkStepScope step(this);
        if (step.Result() < 0) return step.Result();
        int err = 0;
        OdMetaType* base =
            relation->linkedType ? relation->linkedType->GetClassPtr(err, 1) : nullptr;
        if (!base) {
            relation->Link(0);
            base = relation->linkedType ? relation->linkedType->GetClassPtr(err, 1) : nullptr;
        }
        OdMetaClass* baseClass = base ? base->AsMetaClass() : nullptr;
        if (!baseClass) return OdERR_CLASSDESC_NOT_FOUND;
        bases.push_back(baseClass);
    }
}

// Every version of the class from first down the chain takes the extent switch and the index
// descriptions of added; the first version (the stored one kept) stores the new index
// descriptions.
int OdClassDict::PropagateIndexes(OdMetaType* first, OdMetaType* added) {
    OdMetaPersClass* source = added ? added->AsMetaPersClass() : nullptr;
    if (!first || !source || !first->handle) return 0;
    bool firstVersion = true;
    for (OdMetaTypeHandle* h = first->handle; h; h = h->olderVersion) {
        int err = 0;
        OdMetaType* version = h->GetClassPtr(err, 1);
        if (!version) return err != 0 ? err : OdERR_CLASSDESC_NOT_FOUND;
        OdMetaPersClass* cls = version->AsMetaPersClass();
        if (version == added || !cls) {
            firstVersion = false;
            continue;
        }
        cls->classattr = static_cast<uint16_t>((cls->classattr & ~kNoExtent) |
                                               (source->classattr & kNoExtent));
        for (;;) {
            OdIndexDesc* dropped = nullptr;
            if (cls->GetIdxDesc(dropped, 0, OdSTART) != 0 || !dropped) break;
            cls->RemoveIdxDesc();
            dropped->Forget();
        }
        for (long i = 0;; ++i) {
            OdIndexDesc* index = nullptr;
            if (source->GetIdxDesc(index, i, OdSTART) != 0 || !index) break;
            index->Remember();
            if (firstVersion) {
                // Index descriptions made by a factory for this dictionary come assigned.
                int r = index->Assign(this, nullptr);
                if (r == OdERR_ALREADY_ASSIGNED && index->GetBase() == this) r = 0;
                if (r >= 0) r = index->Store(OdDEEP);
                if (r < 0) {
                    index->Forget();
                    return r;
                }
            }
            cls->AppendIdxDesc(index);
        }
        const int r = cls->Store(OdDEEP);
        // Changed in memory: an aborted phase reads it again from storage.
        cls->attr = static_cast<uint16_t>(cls->attr | OdATTR_MODIFIED);
        if (r < 0) return r;
        firstVersion = false;
    }
    return 0;
}
