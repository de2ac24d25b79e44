// The references held in stored records: OdRefList and CollectRefs of every meta type, member
// and layout entry, with the update step a reorganisation runs on each reference it reads.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odreflist.h>

#include <odtypes/odtypeentry.h>

#include <atomic>

#include "odstoreform_p.h"

using namespace odstoreform;

// ---- OdRefList --------------------------------------------------------------------------------

OdRefList::OdRefList() : OdLList(static_cast<uint16_t>(sizeof(OdRefElement)), 0, nullptr) {}

OdRefList::OdRefList(const OdRefList& other) : OdLList(other) {}

OdRefList::~OdRefList() = default;

OdRefList& OdRefList::operator=(const OdRefList& other) {
    if (this != &other) Copy(&other);
    return *this;
}

// Appends: index GetCount() lies just behind the last entry, so the list keeps the order in which
// the references were read.
int OdRefList::CopyIn(const OdRef& reference, uint32_t flags) {
    OdRefElement element;
    element.reference = reference;
    element.flags = flags;
    return Insert(GetCount(), &element);
}

int OdRefList::CopyOut(int index, OdRef& reference, uint32_t& flags) const {
    // Refused before the cast, which would turn -1 into 4294967295.
    if (index < 0) return ODVA_ERR_INDEX;
    OdRefElement element;
    const int rc = Get(static_cast<uint32_t>(index), &element);
    if (rc != 0) return rc;
    reference = element.reference;
    flags = element.flags;
    return 0;
}

// ---- the update step of a reorganisation ------------------------------------------------------

namespace {

// One hook for the whole process; while it is null, references are collected as they are stored.
std::atomic<OdRefRefresher> refresher{nullptr};

bool ReorganisationRunning(const OdBase* base) {
    const OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    return admin && admin->IsReorganisationRunning();
}

}  // namespace

// Returns the previous hook, so a caller can put it back afterwards.
OdRefRefresher OdSetRefRefresher(OdRefRefresher next) { return refresher.exchange(next); }

namespace odstoreform {

// Reads the reference at the current position, lets the hook update it in place where that
// applies, and appends the result to list. The buffer ends up behind the reference, ready for the
// next one. With a null list the update still runs and 0 is returned.
int CollectOneRef(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) {
    // Taken before Load moves the position, and relative to the origin, as the Seek calls below
    // expect it.
    const uint32_t at = buffer->GetPosition() - buffer->GetOrigin();
    OdRef ref;
    if (buffer->Load(&ref, OdT_REF, 1) == 0) return kReadFailed;
    // A null reference is neither refreshed nor listed, but it has been read, so the walk goes on
    // behind it.
    if (ref.GetObjId().GetLow() == 0 && ref.GetObjId().GetHigh() == 0) return 0;
    OdBase* base = buffer->GetBase();
    const OdRefRefresher refresh = refresher.load();
    // Only references into the same database are brought up to date, and only while this
    // database's reorganisation runs.
    if (refresh && ref.GetDatabase() == 0 && ReorganisationRunning(base)) {
        OdRef updated = ref;
        const bool found = refresh(base, updated) == 0;
        // A reference the hook cannot find is rewritten only with OdCOLLECT_CLEAR_LOST, and then
        // as the null reference. The block number is tested on what the hook left in updated,
        // before that reset; with block 0 or 1 the record stays unchanged.
        if ((found || (mode & OdCOLLECT_CLEAR_LOST) != 0) && updated.GetObjId().GetBlock() > 1) {
            if (!found) updated = OdRef();
            const uint32_t after = buffer->GetPosition() - buffer->GetOrigin();
            // The new value overwrites the old one in its place. Only after a successful store
            // does ref take it and the record count as modified; otherwise the list receives the
            // reference as it was read.
            if (buffer->Seek(at) == 0 && buffer->Store(&updated, OdT_REF, 1) != 0) {
                ref = updated;
                if (uint8_t* status = buffer->GetStatus()) status[0] |= OdBUF_STATUS_MODIFIED;
            }
            // Needed whether or not the store worked: without it the next read would start at the
            // wrong offset.
            buffer->Seek(after);
        }
    }
    return list ? list->CopyIn(ref, flags) : 0;
}

}  // namespace odstoreform

// ---- meta types -------------------------------------------------------------------------------

namespace {

// Walks count elements with op; a negative result ends the walk, the last positive one is kept.
template <class Op>
int Elements(uint32_t count, Op op) {
    // Results 0, 1, 0 give 1; a result of -5 at the second element returns -5 and leaves the rest
    // unread.
    int positive = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int rc = op();
        if (rc < 0) return rc;
        if (rc > 0) positive = rc;
    }
    return positive;
}

uint32_t OwnerFlag(uint32_t modifier) {
    return (modifier & kWithOwner) != 0 ? OdREF_FOLLOW_SHALLOW : 0;
}

}  // namespace

int OdMetaType::CollectRefs(OdBuffer*, OdRefList*, uint32_t, uint16_t) { return 0; }

// The flags argument is ignored, because the members derive the flags of their references from
// their own modifiers.
int OdMetaClass::CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t, uint16_t mode) {
    if (!buffer) return OdERR_ILLEGAL_PARAM;
    if (!HoldsClassBuffer(buffer, this)) return kReadFailed;
    // Basic members only (most classes a store writes): their parts are sought as the entries
    // would seek them, without a section and a member call an entry; on the record's own
    // buffer without a class buffer either.
    PlainLayout plain;
    const bool plainLayout = ReadPlainLayout(this, plain);
    OdPersClassBuffer* record = buffer->GetPersBuffer();
    // The shortcut holds only when buffer is itself the record buffer; for other buffers the parts
    // are sought through the OdClassBuffer below.
    if (plainLayout && record && static_cast<OdBuffer*>(record) == buffer && record->GetEntry() &&
        DirectRecordLoadOn())
        return SeekPlainParts(record, plain, numVarMembers, fixedDiskSize);
    OdClassBuffer parts(*buffer, numVarMembers, fixedDiskSize);
    // Basic members hold no references, so nothing is collected here; the seeks remain so that a
    // part that cannot be reached is still reported.
    if (plainLayout) {
        for (uint32_t i = 0; i < plain.count; ++i) {
            const int seek = parts.SeekPartRead(static_cast<uint32_t>(plain.entries[i]->bufpos));
            if (seek != 0) return seek;
        }
        return 0;
    }
    return EachLayoutEntry(
        this, [&](OdMemberParam* entry) { return entry->CollectRefs(&parts, list, mode); });
}

// The stored order is class part, element count, elements, and the walk has to follow it. A null
// buffer is already refused by the class part, which is why there is no check here.
int OdMetaPersContainer::CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags,
                                     uint16_t mode) {
    const int classPart = OdMetaClass::CollectRefs(buffer, list, flags, mode);
    if (classPart != 0) return classPart;
    uint32_t count = 0;
    if (buffer->Load(&count, OdT_DWORD, 1) == 0) return 0;  // a record without elements
    // Resolved after the count, so a record that ends behind its class part succeeds even if the
    // element description does not load.
    OdMetaType* element = Resolve(elementHandle);
    if (!element) return kNoDescription;
    return Elements(count, [&] { return element->CollectRefs(buffer, list, flags, mode); });
}

// Adds OdREF_ON_DEMAND to the caller's flags, so an owner flag from the member is kept beside it.
int OdMetaOnDemand::CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags, uint16_t mode) {
    if (!buffer) return OdERR_ILLEGAL_PARAM;
    return CollectOneRef(buffer, list, flags | OdREF_ON_DEMAND, mode);
}

int OdMetaPersClassSet::CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags,
                                    uint16_t mode) {
    if (!buffer) return OdERR_ILLEGAL_PARAM;
    uint32_t count = 0;
    // A missing count means an empty set, whereas a record that ends among the counted references
    // gives kReadFailed from CollectOneRef.
    if (buffer->Load(&count, OdT_DWORD, 1) == 0) return 0;
    return Elements(count, [&] { return CollectOneRef(buffer, list, flags, mode); });
}

int OdMetaOnDemandSet::CollectRefs(OdBuffer* buffer, OdRefList* list, uint32_t flags,
                                   uint16_t mode) {
    if (!buffer) return OdERR_ILLEGAL_PARAM;
    uint32_t count = 0;
    if (buffer->Load(&count, OdT_DWORD, 1) == 0) return 0;
    OdMetaType* element = Resolve(elementHandle);
    OdMetaOnDemand* ref = element ? element->AsMetaOnDemand() : nullptr;
    if (!ref) return kNoDescription;
    // Goes through the element description instead of calling CollectOneRef directly, because that
    // is where OdREF_ON_DEMAND is added.
    return Elements(count, [&] { return ref->CollectRefs(buffer, list, flags, mode); });
}

// ---- layout entries and members ---------------------------------------------------------------

int OdMemberParam::CollectRefs(OdClassBuffer* buffer, OdRefList* list, uint16_t mode) {
    // Entries without a member, with flag 4 or with a member that is not stored own no part of the
    // record, so no seek may be made for them.
    if (!member || (flags & 4) != 0 || !member->IsStored()) return 0;
    // Each part is sought by its own bufpos, so the start of one member does not depend on how far
    // the previous one read.
    const int seek = buffer->SeekPartRead(static_cast<uint32_t>(bufpos));
    if (seek != 0) return seek;
    return member->CollectRefs(buffer, list, mode);
}

int OdMember::CollectRefs(OdBuffer*, OdRefList*, uint16_t) { return 0; }

// The access method decides what an item is: with 1 the object is embedded and its class is walked
// in place, with 2 a single reference is stored. Other values read nothing and return 0.
int OdPersClassMember::CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode) {
    OdMetaType* type = GetTypeDesc();
    OdMetaPersClass* cls = type ? type->AsMetaPersClass() : nullptr;
    if (!cls) return kNoDescription;
    const uint32_t flags = OwnerFlag(modifier);
    return Elements(NumArrItems, [&] {
        // The owner flag belongs to references the member itself holds, so the embedded object is
        // walked with 0.
        if (accmeth == 1) return cls->CollectRefs(buffer, list, 0, mode);
        if (accmeth == 2) return CollectOneRef(buffer, list, flags, mode);
        return 0;
    });
}

int OdOnDemandMember::CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode) {
    OdMetaType* type = GetTypeDesc();
    OdMetaOnDemand* ref = type ? type->AsMetaOnDemand() : nullptr;
    if (!ref) return kNoDescription;
    // An array member stores its items one behind the other, so three items mean three reads in a
    // row from the same part.
    return Elements(NumArrItems,
                    [&] { return ref->CollectRefs(buffer, list, OwnerFlag(modifier), mode); });
}

int OdContainerMember::CollectRefs(OdBuffer* buffer, OdRefList* list, uint16_t mode) {
    OdMetaType* container = GetTypeDesc();
    if (!container) return kNoDescription;
    return Elements(NumArrItems, [&] {
        // The owner flag is handed to the container or set, which passes it on to the references
        // it holds directly.
        return container->CollectRefs(buffer, list, OwnerFlag(modifier), mode);
    });
}
