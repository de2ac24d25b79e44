// The dictionary's own sets: pointer lists of description objects, and the class-id set.
#include <odcore/oddictset.h>

#include <odstore/bks.h>

#include "odobjectguards.h"

// Keeps the dictionary's description objects as lists of plain object pointers, in storage reached
// through Rep. The typed sets add casts and identities on top: their typed Append puts the pointer
// into the list, and their Get reads it back through baseGet, which works on the set's one cursor.
// The list operations hold the storage's section while they change or read elements and answer
// OdERR_INTERNAL when there is no storage. Taking a pointer off a list does not give up its
// object; only Clear calls Forget. The class-id set differs in holding its elements by value.
OdDictSet::OdDictSet(OdSetType type, OdBase* base, int flag)
    : OdObjectSet(OdINDIRECT, type, base, flag, nullptr) {}

// Frees the storage without calling Forget on the objects it points to. Rep is nulled so that the
// base class destructor, which runs next, does not meet a freed pointer.
OdDictSet::~OdDictSet() {
    delete Rep;
    Rep = nullptr;
}

// An empty set answers OdERR_END_OF_SET even for a null obj, because that check comes first. On
// every failure a given *obj is left null. On success the cursor stays on the element returned, so
// Get(e, 0, OdSTART) followed by repeated Get(e, 1, OdCURRENT) walks the set.
int OdDictSet::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec*, OdWatchSpec*) {
    if (obj) *obj = nullptr;
    if (!Rep) return OdERR_INTERNAL;
    if (Rep->GetNum() == 0) return OdERR_END_OF_SET;
    if (!obj) return OdERR_ILLEGAL_PARAM;
    OdSetSection section(Rep);
    if (mode == OdCURRENT)
        RunTimeDebug("OdDictSet::baseGet(OdCURRENT) %s %ld", "src\\oddicset", 128L);
    int rc = 0;
    // The storage the object set made (contiguous, list or hashed) keeps the base class's Seek;
    // the section is held here already, so the move does not enter it a second time.
    if (pos != 0 || mode != OdCURRENT) rc = Rep->SeekHeld(pos, mode);
    if (rc != 0) return rc;
    void* element = Rep->Element(Rep->GetCurrentPos());
    if (!element) return OdERR_END_OF_SET;
    *obj = *static_cast<OdObject**>(element);
    return 0;
}

int OdDictSet::Unget(OdObject*, OdLockSpec*, OdWatchSpec*) { return 0; }

// The stored element is the pointer itself, so baseInsert gets the address of the parameter;
// readers undo this by casting the slot to OdObject**.
int OdDictSet::Insert(OdObject* obj, int) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->baseInsert(&obj);
}

int OdDictSet::Append(OdObject* obj, int) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->baseAppend(&obj);
}

// Replaces the current element. Delete and Insert enter the section again inside this hold, so the
// section must admit its holder repeatedly; the outer hold keeps other users of the section from
// seeing the set between the two steps.
int OdDictSet::Put(OdObject* obj, int) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    const int rc = Delete();
    return rc == 0 ? Insert(obj, 1) : rc;
}

int OdDictSet::Unget(OdOnDemand&, OdLockSpec*, OdWatchSpec*) { return OdERR_INTERNAL; }

int OdDictSet::Insert(OdOnDemand&) { return OdERR_INTERNAL; }

int OdDictSet::Append(OdOnDemand&) { return OdERR_INTERNAL; }

int OdDictSet::Put(OdOnDemand&) { return OdERR_INTERNAL; }

int OdDictSet::Delete() {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->Delete();
}

int OdDictSet::Clear() {
    if (!Rep) return OdERR_INTERNAL;
    if (Rep->GetNum() == 0) return 0;
    OdSetSection section(Rep);
    const int first = Rep->Seek(0, OdSTART);
    int rc = first;
    while (rc == 0) {
        void* element = Rep->Element(Rep->GetCurrentPos());
        if (!element) break;
        if (OdObject* obj = *static_cast<OdObject**>(element)) obj->Forget();
        rc = Rep->Seek(1, OdCURRENT);
    }
    // Once the first seek has worked the list is emptied even if a later step failed: the objects
    // visited were already given up, so their pointers must not stay behind.
    if (first == 0) Rep->Clear();
    // Running off the end is the normal finish of the walk and becomes 0; another error is passed
    // on.
    return rc == OdERR_END_OF_SET ? 0 : rc;
}

// ---- class-id set ------------------------------------------------------------------------------

const OdClassIdentifier OdClassIdCSet::ClassIdentifier(0, 51, nullptr);

OdClassIdCSet::OdClassIdCSet()
    : OdCSet(static_cast<uint16_t>(sizeof(OdClassId)), OdDIRECT, nullptr, 0) {}

OdClassIdCSet::~OdClassIdCSet() = default;

const OdClassIdentifier& OdClassIdCSet::GetClassIdentifier() const { return ClassIdentifier; }

int OdClassIdCSet::Append(const OdClassId& classId) {
    // The copy gives baseAppend a writable address without casting away the const of the caller's
    // id.
    OdClassId copy(classId);
    return baseAppend(&copy);
}

int OdClassIdCSet::Get(OdClassId& classId) { return baseGet(&classId); }

// ---- list helpers of the typed sets ------------------------------------------------------------

int OdDictSet::DictAppend(OdObject* obj) {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return Rep->baseAppend(&obj);
}

// Drops the pointers only. Use it where the objects live on elsewhere, and Clear where they are to
// be given up with the list.
int OdDictSet::RemoveAll() {
    if (!Rep) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    Rep->Clear();
    return 0;
}

// ---- the CSetIndirect family -------------------------------------------------------------------

#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>

// Get casts without a check, so a list may hold only objects of its Element type, or null.
// VirtualAppend is pasted into a body where obj and flag are in scope, which is why the two
// expressions below can name them.
#define OD_DICT_SET_DEFINE(Name, Element, ElementIdentity, VirtualAppend)                      \
    Name::Name(OdBase* base) : OdDictSet(OdCSET, base, 0) {}                                   \
    Name::~Name() = default;                                                                   \
    const OdClassIdentifier& Name::GetClassIdentifier() const { return ClassIdentifier; }      \
    const OdClassIdentifier& Name::GetDescIdentifier() const { return ElementIdentity; }       \
    int Name::Append(Element* element) { return DictAppend(element); }                        \
    int Name::Get(Element*& element, long pos, OdSeekMode mode) {                              \
        OdObject* obj = nullptr;                                                               \
        const int rc = baseGet(&obj, pos, mode, nullptr, nullptr);                             \
        element = static_cast<Element*>(obj);                                                  \
        return rc;                                                                             \
    }                                                                                          \
    int Name::Append(OdObject* obj, int flag) { return VirtualAppend; }                        \
    int Name::Append(OdOnDemand&) { return OdERR_INTERNAL; }

// The stored sets append through the object set's own Append with flag 1; the transient ones
// refuse the virtual form.
#define OD_STORED_APPEND (static_cast<void>(flag), OdObjectSet::Append(obj, 1))
#define OD_REFUSED_APPEND (static_cast<void>(obj), static_cast<void>(flag), OdERR_INTERNAL)

OD_DICT_SET_DEFINE(OdMemberCSetIndirect, OdMember, OdMember::ClassIdentifier, OD_STORED_APPEND)
OD_DICT_SET_DEFINE(OdInheritCSetIndirect, OdInherit, OdInherit::ClassIdentifier, OD_STORED_APPEND)
OD_DICT_SET_DEFINE(OdMemberParamCSetIndirect, OdMemberParam, OdObject::ClassIdentifier,
                   OD_REFUSED_APPEND)
OD_DICT_SET_DEFINE(OdIndexDescCSetIndirect, OdIndexDesc, OdIndexDesc::ClassIdentifier,
                   OD_STORED_APPEND)
OD_DICT_SET_DEFINE(OdIndexMPCSetIndirect, OdIndexMP, OdIndexMP::ClassIdentifier,
                   OD_REFUSED_APPEND)
OD_DICT_SET_DEFINE(OdIdxEntryCSetIndirect, OdIdxEntry, OdIdxEntry::ClassIdentifier,
                   OD_STORED_APPEND)

int OdMemberParamCSetIndirect::Find(OdMemberParam*& param, const void* key) {
    // Leaves the cursor on the match. On a miss the code that ended the walk is returned while
    // param still holds the last element read, so callers must judge by the return value, not by
    // param.
    int rc = Get(param, 0, OdSTART);
    while (rc == 0) {
        if (param && param->IsFor(key)) return 0;
        OdMemberParam* next = nullptr;
        rc = Get(next, 1, OdCURRENT);
        if (rc == 0) param = next;
    }
    return rc;
}

// A miss also returns 0 and leaves path as it was, so the caller has to null path first and test
// it afterwards. An empty serviceName is overwritten with the default in the caller's own string.
int OdIndexMPCSetIndirect::Find(OdIndexMP*& path, OdMetaTypeHandle*& handle,
                                OdString& serviceName) {
    if (serviceName.IsEmpty()) serviceName = "ZIV-Index-Service";
    const long count = static_cast<long>(GetNum());
    // Searches from the end, so the match appended last wins: with three paths the positions are
    // 2, 1, 0. The signed pos lets an empty set start at -1 and skip the loop.
    for (long pos = count - 1; pos >= 0; --pos) {
        OdIndexMP* candidate = nullptr;
        const int rc = Get(candidate, pos, OdSTART);
        if (rc != 0) return rc;
        if (!candidate || candidate->GetClassHandle() != handle) continue;
        // An empty service name is the built-in service's.
        OdString candidateService = candidate->GetServiceName();
        if (candidateService.IsEmpty()) candidateService = "ZIV-Index-Service";
        if (candidateService == serviceName) {
            path = candidate;
            return 0;
        }
    }
    return 0;
}

const OdClassIdentifier OdMetaClassCSetIndirect::ClassIdentifier(0, 5, nullptr);
OdMetaClassCSetIndirect::OdMetaClassCSetIndirect(OdBase* base) : OdDictSet(OdCSET, base, 0) {}
OdMetaClassCSetIndirect::~OdMetaClassCSetIndirect() = default;
const OdClassIdentifier& OdMetaClassCSetIndirect::GetClassIdentifier() const {
    return ClassIdentifier;
}
const OdClassIdentifier& OdMetaClassCSetIndirect::GetDescIdentifier() const {
    return OdMetaClass::ClassIdentifier;
}
// Both of these append forms are refused, as in the macro's transient sets.
int OdMetaClassCSetIndirect::Append(OdObject*, int) { return OdERR_INTERNAL; }
int OdMetaClassCSetIndirect::Append(OdOnDemand&) { return OdERR_INTERNAL; }
