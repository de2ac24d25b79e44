// Reflective member access over the member layout of a class description.
#include <odcore/odmemberaccessor.h>

#include <odcore/odgeneric.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

namespace {

OdMetaType* Resolve(OdMetaTypeHandle* handle) { return handle ? handle->GetClassDesc() : nullptr; }

// The start of a lazy reference or object set held at address: moved back by the type's
// address-point offset when the class it names has virtual or multiple bases (as the walker
// does).
void* Adjusted(void* address, OdMetaType* type, OdMetaType* named) {
    OdMetaClass* cls = named ? named->AsMetaClass() : nullptr;
    // Either bit of the 0x30 mask is enough. With an addrPointOffset of 8, the address 0x1040
    // becomes 0x1038. A class that did not resolve leaves the address as it came, and a null
    // address stays null.
    if (address && cls && (cls->classattr & 0x30) != 0)
        return static_cast<char*>(address) - type->addrPointOffset;
    return address;
}

// The class an on-demand set's element references refer to.
OdMetaType* ReferencedClassOf(OdMetaOnDemandSet* set) {
    // Two hops: the set's element is itself an on-demand description, and its refHandle names the
    // class. If either hop yields nothing the result is null, which Adjusted takes as no
    // adjustment.
    OdMetaType* element = Resolve(set->elementHandle);
    OdMetaOnDemand* ref = element ? element->AsMetaOnDemand() : nullptr;
    return ref ? Resolve(ref->refHandle) : nullptr;
}

}  // namespace

// ---- construction and binding ------------------------------------------------------------------

OdMemberAccessor::OdMemberAccessor() = default;

OdMemberAccessor::OdMemberAccessor(OdObject* object, const OdString& name) {
    // Bind comes before the selection, because operator[] searches the layout of cls, which Bind
    // takes from the object.
    Bind(object);
    (*this)[name];
}
OdMemberAccessor::OdMemberAccessor(OdObject* object, unsigned long position) {
    Bind(object);
    (*this)[position];
}
OdMemberAccessor::OdMemberAccessor(OdObject* object, OdMember* member) {
    Bind(object);
    (*this)[member];
}
OdMemberAccessor::OdMemberAccessor(OdMetaClass* cls, const OdString& name) : cls(cls) {
    (*this)[name];
}
OdMemberAccessor::OdMemberAccessor(OdMetaClass* cls, unsigned long position) : cls(cls) {
    (*this)[position];
}
OdMemberAccessor::OdMemberAccessor(OdMetaClass* cls, OdMember* member) : cls(cls) {
    (*this)[member];
}
OdMemberAccessor::OdMemberAccessor(void* address, OdMetaNonPersClass* cls, const OdString& name)
    : objectAddress(address), cls(cls) {
    (*this)[name];
}
OdMemberAccessor::OdMemberAccessor(void* address, OdMetaNonPersClass* cls,
                                   unsigned long position)
    : objectAddress(address), cls(cls) {
    (*this)[position];
}
OdMemberAccessor::OdMemberAccessor(void* address, OdMetaNonPersClass* cls, OdMember* member)
    : objectAddress(address), cls(cls) {
    (*this)[member];
}

// A shallow copy: both accessors then refer to the same object memory, class and layout entry, but
// step independently.
OdMemberAccessor& OdMemberAccessor::operator=(const OdMemberAccessor& other) {
    if (this == &other) return *this;
    objectAddress = other.objectAddress;
    cls = other.cls;
    entry = other.entry;
    typeCheck = other.typeCheck;
    return *this;
}

OdMemberAccessor::~OdMemberAccessor() = default;

// Class and address are taken together, so that offsets from the layout are applied to the object
// they describe. A null object leaves the earlier binding in place instead of clearing it.
void OdMemberAccessor::Bind(OdObject* object) {
    if (!object) return;
    cls = object->GetMetaType();
    objectAddress = object->GetBaseAddress();
}

// Leaves entry as it is, so one selected member can be read from one object after another of the
// same class without a new search.
OdMemberAccessor& OdMemberAccessor::Of(OdObject* object) {
    Bind(object);
    return *this;
}

// Changes the address alone, so it must point to an instance of the class already set.
OdMemberAccessor& OdMemberAccessor::Of(void* address) {
    objectAddress = address;
    return *this;
}

// ---- selection ---------------------------------------------------------------------------------

OdMemberParam* OdMemberAccessor::EntryAt(long position) const {
    // A null result doubles as the end marker on which PositionOf and the search by member stop.
    // Refusing negative positions here lets Next pass position + steps without a check of its own.
    if (!cls || position < 0) return nullptr;
    OdMemberParam* found = nullptr;
    if (cls->GetMemberParam(found, position, OdSTART) != 0) return nullptr;
    return found;
}

// The accessor keeps the entry and not its index, so the index is found by comparing entry
// pointers from position 0 up. The result -1 covers no class, no entry and an entry that is not in
// this layout.
long OdMemberAccessor::PositionOf(const OdMemberParam* wanted) const {
    if (!cls || !wanted) return -1;
    for (long i = 0;; ++i) {
        OdMemberParam* at = EntryAt(i);
        if (!at) return -1;
        if (at == wanted) return i;
    }
}

// Searches from the last position down, so of two entries with the same name the later one wins:
// with the name at positions 1 and 4 the result is 4. Clearing entry first makes an unknown name
// leave no member selected.
OdMemberAccessor& OdMemberAccessor::operator[](const OdString& name) {
    entry = nullptr;
    if (!cls) return *this;
    const long count = static_cast<long>(cls->memberParams.GetNum());
    for (long i = count - 1; i >= 0; --i) {
        OdMemberParam* at = EntryAt(i);
        if (at && at->member && at->member->membername == name) {
            entry = at;
            break;
        }
    }
    return *this;
}

OdMemberAccessor& OdMemberAccessor::operator[](unsigned long position) {
    entry = EntryAt(static_cast<long>(position));
    return *this;
}

// Compares member pointers, not names, so a clone or a member of the same name in another class
// does not match.
OdMemberAccessor& OdMemberAccessor::operator[](OdMember* member) {
    entry = nullptr;
    if (!cls || !member) return *this;
    for (long i = 0;; ++i) {
        OdMemberParam* at = EntryAt(i);
        if (!at) break;
        if (at->member == member) {
            entry = at;
            break;
        }
    }
    return *this;
}

// ---- queries -----------------------------------------------------------------------------------

OdString& OdMemberAccessor::GetMemberName(OdString& name) const {
    if (entry && entry->member) name = entry->member->membername;
    return name;
}

// OdACCESSOR_ANY_TYPE stands for no member as well as for a member without a basic type. Passed on
// to _Get as typeCode, it switches the type comparison off.
char OdMemberAccessor::GetTypeId() const {
    OdTypeMember* typed = entry && entry->member ? entry->member->AsTypeMember() : nullptr;
    return typed ? static_cast<char>(typed->typeId) : OdACCESSOR_ANY_TYPE;
}

OdMember* OdMemberAccessor::GetMemberDesc() const { return entry ? entry->member : nullptr; }

// ---- stepping ----------------------------------------------------------------------------------

OdMemberAccessor& OdMemberAccessor::Reset() {
    entry = EntryAt(0);
    return *this;
}

// Stepping past the last entry leaves entry null. A null entry has no position, so further steps
// keep it null until Reset or a selection sets it again.
OdMemberAccessor& OdMemberAccessor::operator++() {
    const long position = PositionOf(entry);
    entry = position < 0 ? nullptr : EntryAt(position + 1);
    return *this;
}

OdMemberAccessor OdMemberAccessor::operator++(int) {
    OdMemberAccessor before(*this);
    ++*this;
    return before;
}

OdMemberAccessor& OdMemberAccessor::operator--() {
    const long position = PositionOf(entry);
    entry = position <= 0 ? nullptr : EntryAt(position - 1);
    return *this;
}

OdMemberAccessor OdMemberAccessor::operator--(int) {
    OdMemberAccessor before(*this);
    --*this;
    return before;
}

// steps may be negative: from position 2, Next(-2) gives position 0, while Next(-3) gives -1 and
// so a null entry.
OdMemberAccessor& OdMemberAccessor::Next(long steps) {
    if (!cls) return *this;
    const long position = PositionOf(entry);
    entry = position < 0 ? nullptr : EntryAt(position + steps);
    return *this;
}

// ---- values ------------------------------------------------------------------------------------

void* OdMemberAccessor::MemberAddress() const {
    // Both offsets count: with the object at 0x1000, an addrPointOffset of 8 and a memoffset of
    // 16, the member is at 0x1018.
    if (!cls || !entry) return objectAddress;
    return static_cast<char*>(objectAddress) + cls->addrPointOffset + entry->memoffset;
}

// Reports a missing member before a missing object. Type codes are compared when typeCode is
// specific and typeCheck is on. The overloads below that call this pass OdACCESSOR_ANY_TYPE and
// test the member's kind themselves, so typeCheck does not affect them.
int OdMemberAccessor::_Get(void** address, char typeCode) const {
    if (!entry) return OdERR_ACCESSOR_NO_MEMBER;
    if (!objectAddress) return OdERR_ACCESSOR_NO_OBJECT;
    if (typeCode != OdACCESSOR_ANY_TYPE && typeCheck && !CheckType(entry->member, typeCode))
        return OdERR_ACCESSOR_WRONG_KIND;
    if (address) *address = MemberAddress();
    return 0;
}

int OdMemberAccessor::Get(OdObject*& object) const {
    object = nullptr;
    void* address = nullptr;
    const int got = _Get(&address, OdACCESSOR_ANY_TYPE);
    if (got != 0) return got;
    OdMetaType* type = entry->member ? entry->member->GetTypeDesc() : nullptr;
    OdMetaPersClass* pers = type ? type->AsMetaPersClass() : nullptr;
    if (!pers) return OdERR_ACCESSOR_WRONG_KIND;
    // The slot holds an address that belongs to the member's class, not an OdObject pointer, so
    // that class converts it back. An empty slot is a success with a null object; the return code
    // tells it from a failure.
    void* stored = *static_cast<void**>(address);
    object = stored ? pers->GetObject(stored) : nullptr;
    return 0;
}

int OdMemberAccessor::Get(OdOnDemand& ref) const {
    void* address = nullptr;
    const int got = _Get(&address, OdACCESSOR_ANY_TYPE);
    if (got != 0) return got;
    OdMetaType* type = entry->member ? entry->member->GetTypeDesc() : nullptr;
    OdMetaOnDemand* refType = type ? type->AsMetaOnDemand() : nullptr;
    if (!refType) {
        // A member of the wrong kind resets ref, whereas an error from _Get returns before ref is
        // touched.
        ref = OdOnDemand();
        return OdERR_ACCESSOR_WRONG_KIND;
    }
    ref = *static_cast<OdOnDemand*>(Adjusted(address, refType, Resolve(refType->refHandle)));
    return 0;
}

// Hands out a pointer to the set inside the object, not a copy, so changes through it change the
// object. Sets of lazy references and of persistent objects both come back as OdObjectSet; they
// differ in how the element class for Adjusted is found.
int OdMemberAccessor::Get(OdObjectSet*& set) const {
    set = nullptr;
    void* address = nullptr;
    const int got = _Get(&address, OdACCESSOR_ANY_TYPE);
    if (got != 0) return got;
    OdMetaType* type = entry->member ? entry->member->GetTypeDesc() : nullptr;
    if (!type) return OdERR_ACCESSOR_WRONG_KIND;
    if (OdMetaOnDemandSet* refs = type->AsMetaOnDemandSet()) {
        set = static_cast<OdObjectSet*>(Adjusted(address, refs, ReferencedClassOf(refs)));
        return 0;
    }
    if (OdMetaPersClassSet* objects = type->AsMetaPersClassSet()) {
        set = static_cast<OdObjectSet*>(
            Adjusted(address, objects, Resolve(objects->elementHandle)));
        return 0;
    }
    return OdERR_ACCESSOR_WRONG_KIND;
}

int OdMemberAccessor::Get(OdSet*& set) const {
    set = nullptr;
    void* address = nullptr;
    const int got = _Get(&address, OdACCESSOR_ANY_TYPE);
    if (got != 0) return got;
    OdMetaType* type = entry->member ? entry->member->GetTypeDesc() : nullptr;
    if (!type) return OdERR_ACCESSOR_WRONG_KIND;
    // Sets of basic values have no element class, so their address needs no adjustment.
    if (type->AsMetaTypeSet()) {
        set = static_cast<OdSet*>(address);
        return 0;
    }
    if (OdMetaNonPersClassSet* values = type->AsMetaNonPersClassSet()) {
        set = static_cast<OdSet*>(Adjusted(address, values, Resolve(values->elementHandle)));
        return 0;
    }
    return OdERR_ACCESSOR_WRONG_KIND;
}

// Opens a member that is stored in place. With accmeth 1 no pointer is followed: the member's
// address becomes the object address of inner. On an error inner is left unchanged.
int OdMemberAccessor::Get(OdMemberAccessor& inner) const {
    if (!entry) return OdERR_ACCESSOR_NO_MEMBER;
    if (!objectAddress) return OdERR_ACCESSOR_NO_OBJECT;
    OdMember* member = entry->member;
    if (!member) return OdERR_ACCESSOR_MEMBER_NOT_FOUND;
    if (!member->AsClassMember() || member->accmeth != 1) return OdERR_ACCESSOR_WRONG_KIND;
    OdMetaType* type = member->GetTypeDesc();
    OdMetaClass* embedded = type ? type->AsMetaClass() : nullptr;
    if (!embedded) return OdERR_ACCESSOR_CLASS_NOT_FOUND;
    // cls has to be set before EntryAt, which reads it. An embedded class with an empty layout
    // gives a null entry, and the call still returns 0.
    inner.cls = embedded;
    inner.entry = inner.EntryAt(0);
    inner.objectAddress = MemberAddress();
    return 0;
}

int OdMemberAccessor::Set(OdObject* object, OdDepthMode depth) {
    if (!objectAddress) return OdERR_ACCESSOR_NO_OBJECT;
    if (!entry) return OdERR_ACCESSOR_NO_MEMBER;
    OdMember* member = entry->member;
    OdPersClassMember* pointer = member ? member->AsPersClassMember() : nullptr;
    if (!pointer || !CheckType(member, object)) return OdERR_ACCESSOR_WRONG_KIND;
    OdMetaType* type = member->GetTypeDesc();
    OdMetaPersClass* memberClass = type ? type->AsMetaPersClass() : nullptr;
    if (!memberClass) return OdERR_ACCESSOR_WRONG_KIND;
    void** slot = static_cast<void**>(MemberAddress());
    OdObject* old = *slot ? memberClass->GetObject(*slot) : nullptr;
    // Storing the same object again must not change its count, so nothing is done.
    if (object == old) return 0;
    if (!object) {
        *slot = nullptr;
    } else {
        // The new target is counted before it is stored.
        object->Remember();
        // The slot takes the object's address as seen through the member's class, which can differ
        // from the object's own address under multiple inheritance. Get reverses this with
        // GetObject.
        OdClassIdentifier identity;
        CanonicClassIdentifier(memberClass, identity);
        *slot = object->GetAddressPoint(identity);
    }
    // The old target is released last, when the slot no longer points to it.
    if (old) old->ForgetCycle(depth);
    return 0;
}

int OdMemberAccessor::Set(OdOnDemand& ref) {
    void* address = nullptr;
    const int got = _Get(&address, OdACCESSOR_ANY_TYPE);
    if (got != 0) return got;
    // A reference that names no class skips this test, since CheckType would refuse it. The kind
    // of the member is still tested through refType below.
    if (ref.GetDescClass() && !CheckType(entry->member, ref)) return OdERR_ACCESSOR_WRONG_KIND;
    OdMetaType* type = entry->member ? entry->member->GetTypeDesc() : nullptr;
    OdMetaOnDemand* refType = type ? type->AsMetaOnDemand() : nullptr;
    if (!refType) return OdERR_ACCESSOR_WRONG_KIND;
    auto* stored =
        static_cast<OdOnDemand*>(Adjusted(address, refType, Resolve(refType->refHandle)));
    if (stored) *stored = ref;
    return 0;
}

// ---- type checks -------------------------------------------------------------------------------

bool OdMemberAccessor::CheckType(OdMember* member, char typeCode) {
    OdTypeMember* typed = member ? member->AsTypeMember() : nullptr;
    return typed && static_cast<char>(typed->typeId) == typeCode;
}

// A type without a handle is compared as OdNoClassId and so matches that id alone.
bool OdMemberAccessor::CheckType(OdMember* member, const OdClassId& id) {
    OdMetaType* type = member ? member->GetTypeDesc() : nullptr;
    if (!type) return false;
    const OdClassId* own = type->handle ? type->handle->GetDescId() : &OdNoClassId;
    return own && *own == id;
}

// Null passes for a member with accmeth 2, which is what lets Set clear it. Any other object must
// be of the member's class or derive from it.
bool OdMemberAccessor::CheckType(OdMember* member, OdObject* object) {
    OdPersClassMember* pointer = member ? member->AsPersClassMember() : nullptr;
    if (!pointer || pointer->accmeth != 2) return false;
    if (!object) return true;
    OdMetaType* type = member->GetTypeDesc();
    OdMetaClass* memberClass = type ? type->AsMetaClass() : nullptr;
    return memberClass && IsBaseClass(memberClass, object->GetMetaType());
}

bool OdMemberAccessor::CheckType(OdMember* member, OdOnDemand& ref) {
    OdOnDemandMember* lazy = member ? member->AsOnDemandMember() : nullptr;
    OdMetaType* type = lazy ? lazy->GetTypeDesc() : nullptr;
    OdMetaOnDemand* refType = type ? type->AsMetaOnDemand() : nullptr;
    if (!refType) return false;
    OdMetaType* referenced = Resolve(refType->refHandle);
    OdMetaType* refClass = ref.GetDescClass();
    OdMetaClass* base = referenced ? referenced->AsMetaClass() : nullptr;
    return base && IsBaseClass(base, refClass ? refClass->AsMetaClass() : nullptr);
}

// Depth-first search up the inherit records, in which a class counts as its own base. A base whose
// handle does not resolve is passed over and the next record is still tried.
bool OdMemberAccessor::IsBaseClass(OdMetaClass* base, OdMetaClass* cls) {
    if (!cls) return false;
    if (cls == base) return true;
    for (long i = 0;; ++i) {
        OdInherit* relation = nullptr;
        if (cls->GetInherit(relation, i, OdSTART) != 0 || !relation) return false;
        OdMetaType* type = Resolve(relation->linkedType);
        if (IsBaseClass(base, type ? type->AsMetaClass() : nullptr)) return true;
    }
}
