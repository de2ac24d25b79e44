// The transfer writer: the values of an object that moves or is copied into another database
// written into its new record (OdMetaType::TransferValue, OdMember::TransferValue,
// OdMemberParam::TransferValue). The record has the stored form of odcore/README.md ("The stored
// form of an object"); what differs from a store is where references point: objects the depth
// follows go along (OdMgr::Transfer of the destination) and are written with their new
// references, references to objects already transferred in the operation are rewritten from its
// footprints, and references to objects that stay behind name their database as the
// destination knows it.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbasiccontainer.h>
#include <odcore/odbuffer.h>
#include <odcore/odfootprint.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <memory>

#include "../schema/odstoreform_p.h"

using namespace odstoreform;

namespace {

// Tested at the end of TransferOnDemand: a lazy reference whose database number is 0 is then
// stored with that 0 instead of the number the destination has for its database.
constexpr unsigned short kLazyKeepsDatabaseZero = 0x0002;
// Makes TransferOnDemand answer kSkipped in place of a deleted target or the foreign warning. As
// kSkipped is positive, Outcome counts it as a warning and the enclosing loop goes on.
constexpr unsigned short kReportSkipped = 0x0020;
constexpr int kForeignWarning = 2201;  // "query found objects with references to foreign
                                       // databases which could not be resolved"
constexpr int kSkipped = 2401;
// Negative, so Outcome takes it as an error and a class that holds such a member stops there.
constexpr int kContainerSet = -1;

// What every writer call passes on unchanged.
struct Pass {
    // May be null; each lookup here tests it first. It maps the reference an object had before its
    // transfer to the one it got.
    OdFootPrintList* footprints;
    // Bits 0x0002 and 0x0020 are read by TransferOnDemand, bit 4 by OdMemberParam::TransferValue.
    // The whole word also goes on to OdMgr::Transfer.
    unsigned short flags;
    unsigned short* lockMode;
    OdCheckOutSpec* checkOut;
};

// Folds one result into the running one: an error wins, else the last warning.
struct Outcome {
    // Results 0, 2201, 0, 2401 give 2401, since a later warning replaces an earlier one and a 0
    // clears nothing. A following negative result then hides every warning.
    int error = 0;
    int warning = 0;
    // False once an error was met (the caller stops).
    bool Take(int rc) {
        if (rc < 0) {
            error = rc;
            return false;
        }
        if (rc > 0) warning = rc;
        return true;
    }
    int Result() const { return error != 0 ? error : warning; }
};

// The destination's object manager transfers a referenced object.
int TransferReferenced(OdObject* object, OdBuffer* buffer, const Pass& pass) {
    OdBase* destination = buffer->GetBase();
    OdMgr* manager = destination ? destination->GetMgr() : nullptr;
    if (!manager) return OdERR_NO_DATABASE;
    // An object without a database or without an identity is assigned to the destination before
    // the manager gets it. OdERR_ALREADY_ASSIGNED is tolerated, any other negative answer ends the
    // transfer of this object.
    if (!object->GetBase() || !object->IsIdentified()) {
        const int assigned = object->_Assign(destination, nullptr);
        if (assigned < 0 && assigned != OdERR_ALREADY_ASSIGNED) return assigned;
    }
    // The depth mode travels in the buffer, not in Pass, so the referenced object is transferred
    // with the same depth as the one being written.
    return manager->Transfer(object, static_cast<OdDepthMode>(buffer->depthMode), pass.footprints,
                             pass.flags, pass.lockMode, pass.checkOut);
}

// The reference written for an object: the database number names the object's database as
// the destination knows it (0 for the destination itself).
OdRef ReferenceFrom(OdObject* object, OdBase* destination) {
    OdRef ref = ReferenceOf(object);
    OdBase* own = object ? object->GetBase() : nullptr;
    // Only an object that lives in another database needs a number. A null object, or one already
    // in the destination, keeps what ReferenceOf gave.
    if (object && own && destination && own != destination) {
        int16_t id = -1;
        destination->GetDatabaseId(own, id, 1);
        // The cast to uint16_t picks the assignment that sets the database number and leaves the
        // object number alone. With an id of 0 or below the reference stays unchanged.
        if (id > 0) ref = static_cast<uint16_t>(id);
    }
    return ref;
}

// The destination's copy of an object that went back to its source after it was copied in this
// operation (a copy, flag 0x0080): its new reference from the footprints, as the destination
// names its own objects (database number 0). False when the object is not such a copy.
bool CopyInDestination(const OdRef& oldRef, OdObject* object, OdBuffer* buffer, const Pass& pass,
                       OdRef& copy) {
    OdFootPrint footprint;
    // An object that now lives in the destination has moved and already carries its new reference,
    // so the footprints are asked only for one that lives elsewhere. On false, copy is left
    // untouched, which TransferObjectRef relies on.
    if (!object || object->GetBase() == buffer->GetBase() || !pass.footprints ||
        pass.footprints->Get(oldRef, footprint) != 0)
        return false;
    copy = footprint.newRef;
    copy = static_cast<uint16_t>(0);
    return true;
}

// A pointer to a persistent object (or an element of a set of them): followed by the depth, it
// is transferred first; its reference is written in any case.
int TransferObjectRef(OdObject* object, OdBuffer* buffer, uint32_t modifier, const Pass& pass) {
    int rc = 0;
    // Taken before the transfer because a moved object changes its reference, while the footprints
    // are searched by the old one.
    const OdRef oldRef = ReferenceOf(object);
    if (object && FollowsObjects(buffer, modifier)) rc = TransferReferenced(object, buffer, pass);
    // Has to follow the transfer. If object 17 moved and became 52, this yields 52; if it was
    // copied and went back to its source, it still yields 17 under the source's number, and the
    // next call replaces that with 52 in database 0.
    OdRef ref = ReferenceFrom(object, buffer->GetBase());
    CopyInDestination(oldRef, object, buffer, pass, ref);
    // The reference is stored even after a failed transfer, and a store failure is reported only
    // when there is no earlier error to hide.
    if (buffer->Store(&ref, OdT_REF, 1) == 0 && rc >= 0) rc = kReadFailed;
    return rc;
}

// Room for max(count, expected) references behind the record's data, written without growing
// the image piece by piece.
void ReserveReferences(OdBuffer* buffer, uint32_t count, uint32_t expected) {
    OdPersClassBuffer* record = buffer->GetPersBuffer();
    if (!record) return;
    // The sum is formed in 64 bits so that it cannot wrap. Beyond UINT32_MAX only the reservation
    // is dropped; the caller still stores its references one by one.
    const uint64_t wanted =
        uint64_t{record->GetDataLength()} + ReferenceSize(buffer, std::max(count, expected));
    if (wanted <= UINT32_MAX) record->ReserveData(static_cast<uint32_t>(wanted));
}

// Leaves the unused part of the expected room behind the written references: with 3 elements and
// 10 expected, the space of 7 references is skipped. The comparison also keeps the unsigned
// subtraction from wrapping when the set has outgrown its expectation.
void SkipExpectedRoom(OdBuffer* buffer, uint32_t count, uint32_t expected) {
    if (expected > count) buffer->Skip(ReferenceSize(buffer, expected - count));
}

// With OdDIRECT access the slot is the value itself; otherwise the slot holds a pointer to it.
// That pointer can be null, so callers test the result.
void* ElementValue(OdSet* set, void* element) {
    return set->GetAccMethod() == OdDIRECT ? element : *static_cast<void**>(element);
}

// Yields null when the element has no description or is no on-demand type. TransferLazySet uses
// the result only to adjust the set's address.
OdMetaTypeHandle* ReferencedClassOf(OdMetaTypeHandle* elementHandle) {
    OdMetaType* element = Resolve(elementHandle);
    OdMetaOnDemand* ref = element ? element->AsMetaOnDemand() : nullptr;
    return ref ? ref->refHandle : nullptr;
}

// ---- per kind ----

int TransferClass(OdMetaClass* cls, void* value, OdBuffer* buffer, const Pass& pass) {
    // A class is written as a part of its own inside the record, sized by its variable members and
    // fixed disk size. Its entries lead through OdMemberParam and OdMember back to
    // OdMetaType::TransferValue, so embedded classes nest by recursion.
    OdClassBuffer parts(*buffer, cls->numVarMembers, cls->fixedDiskSize);
    Outcome outcome;
    // The callback answers 0 to continue with the next entry and the error to stop; warnings are
    // kept in outcome without ending the walk.
    EachLayoutEntry(cls, [&](OdMemberParam* entry) {
        return outcome.Take(entry->TransferValue(value, &parts, pass.footprints, pass.flags,
                                                 pass.lockMode, pass.checkOut))
                   ? 0
                   : outcome.error;
    });
    // Entries seek to their own positions within the part, so the end is sought before the caller
    // writes anything behind it. This also happens after an error.
    parts.SeekEnd();
    return outcome.Result();
}

// Writes the class part, then the element count, then the elements. An error in the class part
// returns before the count is stored.
int TransferContainer(OdMetaPersContainer* container, void* value, OdBuffer* buffer,
                      uint32_t modifier, const Pass& pass) {
    // The class part first, as the stored form has it.
    Outcome outcome;
    if (!outcome.Take(TransferClass(container, value, buffer, pass))) return outcome.error;
    auto* rep = static_cast<OdBasicContainer*>(
        container->GetContainerAddress(container->GetObject(value)));
    OdMetaType* element = Resolve(container->elementHandle);
    // A missing container address or element description counts as empty, so the stored count
    // never promises elements that cannot be written.
    const uint32_t count = rep && element ? rep->GetNum() : 0;
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    if (!element) return kNoDescription;
    if (count == 0) return outcome.Result();
    // The iterator is owned here and freed on every way out, including the early return inside the
    // loop.
    std::unique_ptr<OdBasicIterator> it(rep->Begin());
    for (; it && it->NotDone(); it->Next()) {
        const int rc = element->TransferValue(it->Current(), buffer, modifier, pass.footprints,
                                              pass.flags, pass.lockMode, pass.checkOut);
        if (rc != 0) return rc;
    }
    return outcome.Result();
}

// Works out where a lazy reference points after the transfer, then stores it and also sets it in
// lazy itself. A caller that must keep its own reference unchanged has to pass a copy, as
// TransferLazySet does.
int TransferOnDemand(OdOnDemand* lazy, OdBuffer* buffer, uint32_t modifier, const Pass& pass) {
    OdBase* destination = buffer->GetBase();
    // A reference without a database first tries to open its foreign one; if that fails, the
    // destination becomes its database. This comes before the reference is read and before any
    // attempt to load the object.
    if (!lazy->GetBase() && lazy->OpenForeignBase() != 0 && destination)
        lazy->Assign(destination);
    if (destination) lazy->AssignParent(destination);
    OdRef ref = lazy->GetRef();
    const bool named = NamesObject(ref);
    int result = 0;
    if (named && FollowsLazyReferences(buffer, modifier)) {
        OdFootPrint earlier;
        // A reference with a database number other than 0 is not followed, even if the depth asks
        // for it. It yields the foreign warning and is still stored below.
        if (ref.GetDatabase() != 0) {
            result = kForeignWarning;
        } else if (pass.footprints && pass.footprints->Get(ref, earlier) == 0) {
            // The object was already transferred in this operation, so its new number is taken
            // without loading it again. Several lazy references to one object thus end at the same
            // new object.
            ref = earlier.newRef.GetObjId();
            ref = static_cast<uint16_t>(0);
            if (destination) lazy->Assign(destination);
        } else {
            OdObject* object = nullptr;
            OdLockSpec noLock = NoLock();
            OdWatchSpec noWatch;
            // Loads the object without taking a lock, since it is needed only for the transfer
            // that follows.
            result = lazy->Get(object, &noLock, &noWatch);
            if (result == 0 && object) {
                // As in TransferObjectRef, the old reference must be read before the transfer, or
                // the footprint lookup would search for the wrong one.
                const OdRef before = ReferenceOf(object);
                const int moved = TransferReferenced(object, buffer, pass);
                OdRef copy;
                // Here the object was copied and is back in its source, so the copy's number is
                // used. In the next branch the object itself moved, and its own number and present
                // database are taken.
                if (moved >= 0 && CopyInDestination(before, object, buffer, pass, copy)) {
                    ref = copy.GetObjId();
                    if (destination) lazy->Assign(destination);
                } else if (moved >= 0) {
                    ref = object->GetObjId();
                    if (OdBase* now = object->GetBase()) lazy->Assign(now);
                } else {
                    result = moved;
                }
                // Gives back the object that Get handed out, whether the transfer succeeded or
                // not.
                object->Forget();
            }
        }
    }
    if (named) {
        // Applied after the following and before the store: a deleted target counts only when the
        // reference has database number 0. The reference itself is written all the same.
        if ((pass.flags & kReportSkipped) != 0 &&
            ((result == OdERR_OBJECT_DELETED && ref.GetDatabase() == 0) ||
             result == kForeignWarning))
            result = kSkipped;
        // An object 17 that stays behind in a database the destination knows as 3 is stored as 17
        // with number 3. With kLazyKeepsDatabaseZero it keeps number 0.
        if (!(ref.GetDatabase() == 0 && (pass.flags & kLazyKeepsDatabaseZero) != 0)) {
            OdBase* held = lazy->GetBase();
            if (held && destination) {
                int16_t id = -1;
                destination->GetDatabaseId(held, id, 1);
                // Unlike ReferenceFrom, an id of 0 is accepted too and replaces the number; a
                // negative id leaves the reference as it is.
                if (id >= 0) ref = static_cast<uint16_t>(id);
            }
        }
    }
    lazy->SetRef(ref);
    // Runs for null references and after errors as well, so each lazy reference takes its place in
    // the record. An earlier error is returned in preference to the store failure.
    if (buffer->Store(&ref, OdT_REF, 1) == 0 && result >= 0) return kReadFailed;
    return result;
}

// Writes a set of plain values: the count, then each value by its type id. The set is assigned to
// the destination first.
int TransferValueSet(OdMetaTypeSet* desc, OdSet* set, OdBuffer* buffer) {
    set->Assign(buffer->GetBase());
    const uint32_t count = set->GetNum();
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    OdMetaType* linked = Resolve(desc->elementHandle);
    OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr;
    // The set's own type id counts if it is valid or if no basic type is linked; otherwise the
    // linked basic type supplies it.
    const uint8_t typeId = basic && !OdTypeMgr::IsValidType(static_cast<char>(desc->typeId))
                               ? basic->typeId
                               : desc->typeId;
    uint32_t written = 0;
    for (uint32_t i = 0;; ++i) {
        void* element = set->Element(i);
        if (!element) break;
        void* value = ElementValue(set, element);
        if (!value || buffer->Store(value, typeId, 1) == 0) break;
        ++written;
    }
    // The count is already in the record when the elements are read. If GetNum says 5 but the loop
    // ends after 3, the result is kCountMismatch; an empty set gives 0 for both and succeeds.
    return written == count ? 0 : kCountMismatch;
}

// Writes count, references and spare room for a set of persistent objects. Each element goes
// through TransferObjectRef, so it is transferred first when the depth follows it.
int TransferObjectSet(OdMetaPersClassSet* desc, void* value, OdBuffer* buffer, uint32_t modifier,
                      const Pass& pass) {
    auto* set = static_cast<OdObjectSet*>(AdjustFor(value, desc, desc->elementHandle));
    const uint32_t count = set->GetNum();
    const uint32_t expected = set->GetExpectedNum();
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    // Must come before the elements are stored, as it sizes the record for all of them at once.
    ReserveReferences(buffer, count, expected);
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    Outcome outcome;
    int rc = 0;
    for (long pos = 0;; ++pos) {
        OdObject* element = nullptr;
        rc = set->Get(element, pos, OdSTART, &noLock, &noWatch);
        if (rc != 0 || !element) break;
        const bool goOn = outcome.Take(TransferObjectRef(element, buffer, modifier, pass));
        // Each element that Get delivered is given back before the result is looked at, so an
        // error does not leave one held.
        set->Unget(element, &noLock, &noWatch);
        if (!goOn) break;
    }
    // kEndOfSet is the normal end of the loop. Any other answer of Get, even a positive one,
    // becomes the error unless an element already failed.
    if (outcome.error == 0 && rc != 0 && rc != kEndOfSet)
        outcome.error = rc;
    SkipExpectedRoom(buffer, count, expected);
    // The set belongs to the destination now.
    set->_Assign(buffer->GetBase(), nullptr);
    return outcome.Result();
}

// Elements of this set have no records of their own: each is written whole, as a class part,
// behind the count.
int TransferEmbeddedSet(OdMetaNonPersClassSet* desc, void* value, OdBuffer* buffer,
                        const Pass& pass) {
    auto* set = static_cast<OdSet*>(AdjustFor(value, desc, desc->elementHandle));
    OdMetaType* element = Resolve(desc->elementHandle);
    OdMetaNonPersClass* cls = element ? element->AsMetaNonPersClass() : nullptr;
    set->Assign(buffer->GetBase());
    if (!cls) {
        // Without a class description the elements cannot be written, so a count of 0 is stored to
        // keep the record consistent with its contents, and the error is returned.
        const uint32_t none = 0;
        buffer->Store(&none, OdT_DWORD, 1);
        return kNoDescription;
    }
    const uint32_t count = set->GetNum();
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    Outcome outcome;
    uint32_t done = 0;
    for (uint32_t i = 0;; ++i) {
        void* slot = set->Element(i);
        if (!slot) break;
        void* item = ElementValue(set, slot);
        if (!item) break;
        if (!outcome.Take(TransferClass(cls, item, buffer, pass))) break;
        ++done;
    }
    // A short count is reported only when no element failed, since a failure ends the loop early
    // and its own code says more.
    if (outcome.error == 0 && done != count) return kCountMismatch;
    return outcome.Result();
}

// Writes a set of lazy references straight from the set's storage instead of through
// OdObjectSet::Get, so objects are loaded only where TransferOnDemand follows them.
int TransferLazySet(OdMetaOnDemandSet* desc, void* value, OdBuffer* buffer, uint32_t modifier,
                    const Pass& pass) {
    auto* set = static_cast<OdObjectSet*>(
        AdjustFor(value, desc, ReferencedClassOf(desc->elementHandle)));
    OdSet* storage = set->GetRep();
    // The loop below reads each slot as an OdOnDemand, which holds only for OdDIRECT access. Other
    // storage is treated as absent and ends with a count of 0 and kNoDescription.
    if (storage && storage->GetAccMethod() != OdDIRECT) storage = nullptr;
    const uint32_t count = storage ? storage->GetNum() : 0;
    const uint32_t expected = set->GetExpectedNum();
    OdMetaType* element = Resolve(desc->elementHandle);
    if (!element || !element->AsMetaOnDemand() || !storage) {
        const uint32_t none = 0;
        buffer->Store(&none, OdT_DWORD, 1);
        return kNoDescription;
    }
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    ReserveReferences(buffer, count, expected);
    Outcome outcome;
    // The set's own elements stay as they are: the rewritten references go to the record only.
    for (uint32_t pos = 0; pos < count; ++pos) {
        auto* held = static_cast<OdOnDemand*>(storage->Element(pos));
        OdOnDemand copy;
        // An empty slot leaves the copy as constructed, and it is still written, so the number of
        // references matches the count.
        if (held) copy = *held;
        if (!outcome.Take(TransferOnDemand(&copy, buffer, modifier, pass))) break;
    }
    SkipExpectedRoom(buffer, count, expected);
    set->_Assign(buffer->GetBase(), nullptr);
    return outcome.Result();
}

// Runs op over the member's items; a negative result ends the member, positive ones are
// remembered.
template <class Op>
int EachItem(OdMember* member, void* memory, uint32_t stride, Op op) {
    Outcome outcome;
    char* item = static_cast<char*>(memory);
    // A member with no array items runs op not once and yields 0.
    for (uint32_t i = 0; i < member->NumArrItems; ++i, item += stride)
        if (!outcome.Take(op(static_cast<void*>(item)))) break;
    return outcome.Result();
}

// Bytes from one array item to the next: a memsize of 48 with 4 items gives 12. An item count of 0
// is taken as 1 to avoid a division by zero.
uint32_t Stride(const OdMember* member) {
    const uint32_t items = member->NumArrItems ? member->NumArrItems : 1;
    return member->memsize / items;
}

// Writes each array item through its type description. Callers pass a null type when the
// description is of the wrong kind, which ends here as kNoDescription.
int TransferItems(OdMember* member, OdMetaType* type, void* memory, OdBuffer* buffer,
                  const Pass& pass) {
    if (!type) return kNoDescription;
    return EachItem(member, memory, Stride(member), [&](void* item) {
        return type->TransferValue(item, buffer, member->modifier, pass.footprints, pass.flags,
                                   pass.lockMode, pass.checkOut);
    });
}

}  // namespace

// ---- meta types -----------------------------------------------------------------------------------

int OdMetaType::TransferValue(void* value, OdBuffer* buffer, uint32_t modifier,
                              OdFootPrintList* footprints, unsigned short flags,
                              unsigned short* lockMode, OdCheckOutSpec* checkOut) {
    if (!value || !buffer) return OdERR_ILLEGAL_PARAM;
    const Pass pass{footprints, flags, lockMode, checkOut};
    // Asked before the class test because a container is an OdMetaClass as well; in the other
    // order its class part could be written without the elements.
    if (OdMetaPersContainer* container = AsMetaPersContainer())
        return TransferContainer(container, value, buffer, modifier, pass);
    if (OdMetaClass* cls = AsMetaClass()) return TransferClass(cls, value, buffer, pass);
    if (OdMetaOnDemand* lazy = AsMetaOnDemand())
        return TransferOnDemand(static_cast<OdOnDemand*>(AdjustFor(value, lazy, lazy->refHandle)),
                                buffer, modifier, pass);
    if (OdMetaTypeSet* set = AsMetaTypeSet())
        return TransferValueSet(set, static_cast<OdSet*>(value), buffer);
    if (OdMetaPersClassSet* set = AsMetaPersClassSet())
        return TransferObjectSet(set, value, buffer, modifier, pass);
    if (OdMetaNonPersClassSet* set = AsMetaNonPersClassSet())
        return TransferEmbeddedSet(set, value, buffer, pass);
    if (OdMetaOnDemandSet* set = AsMetaOnDemandSet())
        return TransferLazySet(set, value, buffer, modifier, pass);
    if (AsMetaContainerSet()) return kContainerSet;
    if (OdMetaBasicType* basic = AsMetaBasicType()) {
        buffer->Store(value, basic->typeId, 1);
        return 0;
    }
    return kAbstractKind;
}

// ---- members ----------------------------------------------------------------------------------

int OdMember::TransferValue(void* memory, OdBuffer* buffer, OdFootPrintList* footprints,
                            unsigned short flags, unsigned short* lockMode,
                            OdCheckOutSpec* checkOut) {
    if (!memory || !buffer) return OdERR_ILLEGAL_PARAM;
    const Pass pass{footprints, flags, lockMode, checkOut};
    if (OdPersClassMember* pointerOrEmbedded = AsPersClassMember()) {
        OdMetaType* type = GetTypeDesc();
        OdMetaPersClass* cls = type ? type->AsMetaPersClass() : nullptr;
        if (!cls) return kNoDescription;
        // An access method of 1 means the object lies inside the member and is written in full;
        // otherwise the member holds pointers, and only references are stored.
        if (pointerOrEmbedded->accmeth == 1) return TransferItems(this, cls, memory, buffer, pass);
        return EachItem(this, memory, sizeof(void*), [&](void* item) {
            void* pointer = *static_cast<void**>(item);
            // A null pointer becomes a null object, for which TransferObjectRef transfers nothing
            // but still stores a reference.
            OdObject* object = pointer ? cls->GetObject(pointer) : nullptr;
            return TransferObjectRef(object, buffer, modifier, pass);
        });
    }
    if (AsOnDemandMember()) {
        OdMetaType* type = GetTypeDesc();
        return TransferItems(this, type && type->AsMetaOnDemand() ? type : nullptr, memory,
                             buffer, pass);
    }
    if (AsPersContainerMember()) {
        OdMetaType* type = GetTypeDesc();
        return TransferItems(this, type, memory, buffer, pass);
    }
    if (AsContainerMember()) {
        if (accmeth == 2) return kNotOffered;
        return TransferItems(this, GetTypeDesc(), memory, buffer, pass);
    }
    if (AsTypeMember()) {
        if (accmeth == 2) return kNotOffered;
        OdMetaType* linked = GetTypeDesc();
        // With a linked basic type the items are stored singly, each basic->memSize bytes further
        // on. Without one, the whole array goes out in one Store under the member's own type id.
        if (OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr) {
            char* item = static_cast<char*>(memory);
            for (uint32_t i = 0; i < NumArrItems; ++i, item += basic->memSize)
                buffer->Store(item, basic->typeId, 1);
            return 0;
        }
        if (NumArrItems != 0)
            buffer->Store(memory, AsTypeMember()->typeId, NumArrItems);
        return 0;
    }
    if (AsNonPersClassMember()) {
        OdMetaType* type = GetTypeDesc();
        return TransferItems(this, type && type->AsMetaNonPersClass() ? type : nullptr, memory,
                             buffer, pass);
    }
    // OdMember and OdClassMember are abstract.
    return kAbstractKind;
}

// Connects a layout entry to its member: it positions the class part at bufpos and hands on the
// member's address, which is the object's address plus memoffset.
int OdMemberParam::TransferValue(void* objectAddress, OdClassBuffer* buffer,
                                 OdFootPrintList* footprints, unsigned short flags,
                                 unsigned short* lockMode, OdCheckOutSpec* checkOut) {
    // Entries without a member, members that are not stored, and all entries when flag bit 4 is
    // set write nothing and count as success, so the walk over the class goes on.
    if (!member || (flags & 4) != 0 || !member->IsStored()) return 0;
    // The seek must precede the write, because the position in the part comes from the layout and
    // not from where the previous member ended.
    const int seek = buffer->SeekPartWrite(static_cast<uint32_t>(bufpos));
    if (seek != 0) return seek;
    return member->TransferValue(static_cast<char*>(objectAddress) + memoffset, buffer,
                                 footprints, flags, lockMode, checkOut);
}
