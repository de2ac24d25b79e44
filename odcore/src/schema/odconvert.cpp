// Conversion of stored records between class versions, and the records of empty values:
// ConvertRecord and InitRecord of every meta type and member kind. The storage manager converts
// the record of an object stored under an older class version with the newest description's
// ConvertRecord (src/storage/odmgrclass.cpp); members that have no counterpart in the old
// version are written by InitRecord. The stored forms read and written here are tabled in
// odcore/README.md ("The stored form of an object").
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odtransres.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "odstoreform_p.h"

using namespace odstoreform;

namespace {

constexpr int kConversionFailed = OdERR_CONVERSION_FAILED;  // -2021

// ---- values of a type id -------------------------------------------------------------------

// count values of a type id in memory of the type manager, destroyed with the holder.
class TypedValues {
public:
    TypedValues(const OdTypeMgr& types, uint8_t typeId, uint32_t count)
        : types(types), typeId(static_cast<char>(typeId)), count(count) {
        if (count != 0 && OdTypeMgr::IsValidType(this->typeId) && types.Entry(this->typeId).Create)
            values = types.Create(this->typeId, count);
    }
    // Takes over values the type manager made (a text conversion's result).
    TypedValues(const OdTypeMgr& types, uint8_t typeId, uint32_t count, void* made)
        : types(types), typeId(static_cast<char>(typeId)), count(count), values(made) {}
    ~TypedValues() {
        if (values) types.Delete(typeId, values, count);
    }
    TypedValues(const TypedValues&) = delete;
    TypedValues& operator=(const TypedValues&) = delete;

    void* Get() const { return values; }
    // Reads the values from the buffer: false when the record ends before them.
    bool Read(OdBuffer* source) {
        return values && source->Load(values, static_cast<uint8_t>(typeId), count) != 0;
    }
    // Writes the values: false when the record cannot take them.
    bool Write(OdBuffer* target) const {
        return values && target->Store(values, static_cast<uint8_t>(typeId), count) != 0;
    }

private:
    const OdTypeMgr& types;
    char typeId;
    uint32_t count;
    void* values = nullptr;
};

// The values' text in the form of oldType, read back as count values of newType; null when the
// type manager gives no text or no values.
std::unique_ptr<TypedValues> ThroughText(const OdTypeMgr& types, const TypedValues& old,
                                         uint8_t oldType, uint32_t oldCount, uint8_t newType,
                                         uint32_t count) {
    if (!OdTypeMgr::IsValidType(static_cast<char>(oldType)) ||
        !OdTypeMgr::IsValidType(static_cast<char>(newType)))
        return nullptr;
    std::unique_ptr<OdString> text(
        types.ConvertToOdString(old.Get(), static_cast<char>(oldType), oldCount));
    if (!text) return nullptr;
    void* made = types.ConvertFromOdString(text.get(), static_cast<char>(newType), count);
    if (!made) return nullptr;
    return std::make_unique<TypedValues>(types, newType, count, made);
}

// Writes count initial values of a type id: what the type manager reads from the text ",",
// else count default-constructed values. false when nothing could be written.
bool WriteInitialValues(OdBuffer* target, uint8_t typeId, uint32_t count) {
    if (count == 0 || !OdTypeMgr::IsValidType(static_cast<char>(typeId))) return true;
    const OdTypeMgr& types = target->TypeMgr();
    OdString empty(",");
    if (void* made = types.ConvertFromOdString(&empty, static_cast<char>(typeId), count)) {
        TypedValues initial(types, typeId, count, made);
        return initial.Write(target);
    }
    TypedValues initial(types, typeId, count);
    return initial.Write(target);
}

// Copies one value of a type id, or converts it from oldType through its text (-2021).
int ConvertValue(OdBuffer* source, OdBuffer* target, uint8_t oldType, uint8_t newType) {
    const OdTypeMgr& types = target->TypeMgr();
    TypedValues old(types, oldType, 1);
    if (!old.Read(source)) return kReadFailed;
    if (oldType == newType) return old.Write(target) ? 0 : kReadFailed;
    std::unique_ptr<TypedValues> converted = ThroughText(types, old, oldType, 1, newType, 1);
    if (!converted) return kConversionFailed;
    return converted->Write(target) ? 0 : kReadFailed;
}

// ---- counts and references -------------------------------------------------------------------

// Reads an element count from source and writes it to target. A count larger than the bytes
// left behind it cannot be true (every element takes at least one byte): -2025.
int CopyCount(OdBuffer* source, OdBuffer* target, uint32_t& count) {
    count = 0;
    if (source->Load(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    if (count > BytesLeft(source)) return kReadFailed;
    return target->Store(&count, OdT_DWORD, 1) == 0 ? kReadFailed : 0;
}

int WriteCount(OdBuffer* target, uint32_t count) {
    return target->Store(&count, OdT_DWORD, 1) == 0 ? kReadFailed : 0;
}

int WriteNullReference(OdBuffer* target) {
    const OdRef none;
    return target->Store(&none, OdT_REF, 1) == 0 ? kReadFailed : 0;
}

OdClassDict* DictionaryOf(OdBase* dictionary) {
    return dictionary ? dictionary->cast2OdClassDict() : nullptr;
}

// Writes ref, or the null reference when it may not stand in a member of the class.
int WriteCheckedReference(OdBuffer* target, OdRef ref, OdMetaClass* cls, OdClassDict* dict) {
    if (OdCheckRefClass(dict, ref, cls) != 0) ref = OdRef();
    return target->Store(&ref, OdT_REF, 1) == 0 ? kReadFailed : 0;
}

// Reads one reference and writes it checked against cls.
int ConvertReference(OdBuffer* source, OdBuffer* target, OdMetaClass* cls, OdClassDict* dict) {
    OdRef ref;
    if (source->Load(&ref, OdT_REF, 1) == 0) return kReadFailed;
    return WriteCheckedReference(target, ref, cls, dict);
}

// The class a lazy-reference description refers to (null when it does not load).
OdMetaClass* ReferencedClass(OdMetaOnDemand* onDemand) {
    OdMetaType* referenced = onDemand ? Resolve(onDemand->refHandle) : nullptr;
    return referenced ? referenced->AsMetaClass() : nullptr;
}

// Runs op while no error, count times.
template <class Op>
int Repeat(uint32_t count, Op op) {
    for (uint32_t i = 0; i < count; ++i)
        if (const int rc = op(i); rc != 0) return rc;
    return 0;
}

// ---- classes -----------------------------------------------------------------------------------

// A layout entry that owns a part of the class record.
bool IsStoredEntry(const OdMemberParam* entry) {
    return entry && entry->member && (entry->flags & 4) == 0 && entry->member->IsStored();
}

std::vector<OdMemberParam*> LayoutOf(OdMetaClass* cls) {
    std::vector<OdMemberParam*> entries;
    OdMemberParam* entry = nullptr;
    for (int rc = cls->GetMemberParam(entry, 0, OdSTART); rc == 0;
         rc = cls->GetMemberParam(entry, 1, OdCURRENT))
        entries.push_back(entry);
    return entries;
}

bool SameOwner(const OdMember* a, const OdMember* b) {
    return a->definingclass.EqualWithoutVersion(b->definingclass);
}

bool SameName(const OdMember* a, const OdMember* b) { return a->membername == b->membername; }

// Whether the class's own layout has a member of old's name declared by old's class: that
// member, not another namesake, is where old's value belongs.
bool HasOwnNamesake(const std::vector<OdMemberParam*>& layout, const OdMember* old) {
    return std::any_of(layout.begin(), layout.end(), [&](const OdMemberParam* entry) {
        return IsStoredEntry(entry) && SameName(entry->member, old) &&
               SameOwner(entry->member, old);
    });
}

// The search window over the old layout: entries matched at its ends are not searched again.
struct SearchWindow {
    size_t low = 0;
    size_t high = 0;  // inclusive; the window is empty when the old layout is
    bool empty = true;
};

// The old entry whose value member takes, or -1. A later namesake replaces the first one found
// when it was declared by member's class, or when the first one is claimed by a namesake of
// its own class in the new layout while the later one is not; the search ends at the first
// candidate declared by member's class.
long FindCandidate(const std::vector<OdMemberParam*>& old, const SearchWindow& window,
                   const std::vector<OdMemberParam*>& layout, const OdMember* member) {
    if (window.empty) return -1;
    long candidate = -1;
    for (size_t p = window.low; p <= window.high; ++p) {
        const OdMemberParam* entry = old[p];
        if (!IsStoredEntry(entry) || !SameName(entry->member, member)) continue;
        if (candidate < 0) {
            candidate = static_cast<long>(p);
        } else {
            const OdMember* current = old[static_cast<size_t>(candidate)]->member;
            if (SameOwner(entry->member, member) ||
                (HasOwnNamesake(layout, current) && !HasOwnNamesake(layout, entry->member)))
                candidate = static_cast<long>(p);
        }
        if (SameOwner(old[static_cast<size_t>(candidate)]->member, member)) break;
    }
    return candidate;
}

void Narrow(SearchWindow& window, size_t p) {
    if (p == window.low) {
        if (window.low == window.high) window.empty = true;
        else ++window.low;
    } else if (p == window.high) {
        --window.high;
    }
}

// The class a pointer member or a lazy-reference member points to.
OdMetaClass* PointedClass(OdMember* member) {
    OdMetaType* type = member->GetTypeDesc();
    if (!type) return nullptr;
    if (OdMetaOnDemand* onDemand = type->AsMetaOnDemand()) return ReferencedClass(onDemand);
    return type->AsMetaClass();
}

// A pointer member and a lazy-reference member, either way round: both hold references.
bool PointerAndLazyReference(OdMember* newer, OdMember* older) {
    const OdMember* pointer = nullptr;
    if (newer->AsPersClassMember() && older->AsOnDemandMember())
        pointer = newer;
    else if (newer->AsOnDemandMember() && older->AsPersClassMember())
        pointer = older;
    return pointer && pointer->accmeth == 2;
}

bool SameMemberKind(OdMember* a, OdMember* b) {
    return a->GetClassIdentifier().GetLocalClassId() == b->GetClassIdentifier().GetLocalClassId();
}

// The references of a lazy-reference member taken into a pointer member, or the other way.
int ConvertReferenceItems(OdBuffer* source, OdBuffer* target, OdMember* member, OdMember* old,
                          OdClassDict* dict) {
    OdMetaClass* cls = PointedClass(member);
    return Repeat(member->NumArrItems, [&](uint32_t i) {
        if (i >= old->NumArrItems) return WriteNullReference(target);
        return ConvertReference(source, target, cls, dict);
    });
}

// The class part of a class or a persistent container: older's record (source) into this
// class's layout (target).
int ConvertClassPart(OdMetaClass* cls, OdBuffer* source, OdBuffer* target, OdMetaClass* older) {
    if (!HoldsClassBuffer(source, older)) return kReadFailed;
    OdClassDict* dict = DictionaryOf(cls->GetDictionary());
    const std::vector<OdMemberParam*> old = LayoutOf(older);
    const std::vector<OdMemberParam*> layout = LayoutOf(cls);
    SearchWindow window;
    window.empty = old.empty();
    window.high = old.empty() ? 0 : old.size() - 1;

    OdClassBuffer from(*source, older->numVarMembers, older->fixedDiskSize);
    OdClassBuffer to(*target, cls->numVarMembers, cls->fixedDiskSize);
    int result = 0;
    for (OdMemberParam* entry : layout) {
        if (!IsStoredEntry(entry)) continue;
        OdMember* member = entry->member;
        const long found = FindCandidate(old, window, layout, member);
        result = to.SeekPartWrite(static_cast<uint32_t>(entry->bufpos));
        if (result != 0) break;
        if (found < 0) {
            result = member->InitRecord(&to);
        } else {
            const size_t p = static_cast<size_t>(found);
            Narrow(window, p);
            OdMember* oldMember = old[p]->member;
            const bool same = SameMemberKind(member, oldMember);
            if (same || PointerAndLazyReference(member, oldMember)) {
                result = from.SeekPartRead(static_cast<uint32_t>(old[p]->bufpos));
                if (result == 0)
                    result = same ? member->ConvertRecord(&from, &to, oldMember)
                                  : ConvertReferenceItems(&from, &to, member, oldMember, dict);
            } else {
                result = member->InitRecord(&to);
            }
        }
        if (result != 0) break;
    }
    to.SeekEnd();
    return result == kEndOfSet ? 0 : result;
}

int InitClassPart(OdMetaClass* cls, OdBuffer* target) {
    OdClassBuffer to(*target, cls->numVarMembers, cls->fixedDiskSize);
    int result = EachLayoutEntry(cls, [&](OdMemberParam* entry) {
        if (!IsStoredEntry(entry)) return 0;
        const int seek = to.SeekPartWrite(static_cast<uint32_t>(entry->bufpos));
        return seek != 0 ? seek : entry->member->InitRecord(&to);
    });
    to.SeekEnd();
    return result == kEndOfSet ? 0 : result;
}

// ---- the kinds ---------------------------------------------------------------------------------

// The element class of a persistent container (null when it does not load).
OdMetaType* ElementOf(OdMetaPersContainer* container) { return Resolve(container->elementHandle); }
OdMetaType* ElementOf(OdMetaClassSet* set) { return Resolve(set->elementHandle); }
OdMetaType* ElementOf(OdMetaContainerSet* set) { return Resolve(set->elementHandle); }

int ConvertPersContainer(OdMetaPersContainer* self, OdBuffer* source, OdBuffer* target,
                         OdMetaPersContainer* older) {
    OdMetaType* element = ElementOf(self);
    if (!element) return kNoDescription;
    if (const int rc = ConvertClassPart(self, source, target, older); rc != 0) return rc;
    OdMetaType* oldElement = ElementOf(older);
    if (!oldElement) return kNoDescription;
    uint32_t count = 0;
    if (const int rc = CopyCount(source, target, count); rc != 0) return rc;
    return Repeat(count, [&](uint32_t) { return element->ConvertRecord(source, target, oldElement); });
}

int ConvertOnDemand(OdMetaOnDemand* self, OdBuffer* source, OdBuffer* target) {
    return ConvertReference(source, target, ReferencedClass(self),
                            DictionaryOf(self->GetDictionary()));
}

int ConvertPersClassSet(OdMetaPersClassSet* self, OdBuffer* source, OdBuffer* target) {
    uint32_t count = 0;
    if (const int rc = CopyCount(source, target, count); rc != 0) return rc;
    OdMetaType* element = ElementOf(self);
    if (!element) return kNoDescription;
    OdMetaClass* cls = element->AsMetaClass();
    OdClassDict* dict = DictionaryOf(self->GetDictionary());
    return Repeat(count, [&](uint32_t) { return ConvertReference(source, target, cls, dict); });
}

// A set of embedded objects or of containers: the count, then each element converted by the
// set's element description from the old set's.
int ConvertElements(OdMetaType* element, OdMetaType* oldElement, OdBuffer* source,
                    OdBuffer* target) {
    if (!element || !oldElement) return kNoDescription;
    uint32_t count = 0;
    if (const int rc = CopyCount(source, target, count); rc != 0) return rc;
    return Repeat(count, [&](uint32_t) { return element->ConvertRecord(source, target, oldElement); });
}

int ConvertTypeSet(OdMetaTypeSet* self, OdBuffer* source, OdBuffer* target, OdMetaTypeSet* older) {
    uint32_t count = 0;
    if (const int rc = CopyCount(source, target, count); rc != 0) return rc;
    return Repeat(count, [&](uint32_t) {
        return ConvertValue(source, target, older->typeId, self->typeId);
    });
}

int ConvertOnDemandSet(OdMetaOnDemandSet* self, OdBuffer* source, OdBuffer* target,
                       OdMetaType* older) {
    OdMetaType* element = Resolve(self->elementHandle);
    OdMetaOnDemand* onDemand = element ? element->AsMetaOnDemand() : nullptr;
    if (!onDemand) return kNoDescription;
    // A single lazy reference of the old version becomes a set of one.
    uint32_t count = 1;
    if (older->AsMetaSet() || older->AsMetaPersContainer()) {
        if (source->Load(&count, OdT_DWORD, 1) == 0) return kReadFailed;
        if (count > BytesLeft(source)) return kReadFailed;
    }
    if (const int rc = WriteCount(target, count); rc != 0) return rc;
    OdMetaClass* cls = ReferencedClass(onDemand);
    OdClassDict* dict = DictionaryOf(self->GetDictionary());
    return Repeat(count, [&](uint32_t) { return ConvertReference(source, target, cls, dict); });
}

}  // namespace

// ---- meta types ----------------------------------------------------------------------------------

int OdMetaType::ConvertRecord(OdBuffer* source, OdBuffer* target, OdMetaType* older) {
    if (!source || !target || !older) return OdERR_ILLEGAL_PARAM;
    // The most derived kinds first: a persistent container is a class, every set a container.
    if (OdMetaPersContainer* self = AsMetaPersContainer()) {
        OdMetaPersContainer* old = older->AsMetaPersContainer();
        return old ? ConvertPersContainer(self, source, target, old) : InitRecord(target);
    }
    if (OdMetaClass* self = AsMetaClass()) {
        OdMetaClass* old = older->AsMetaClass();
        return old ? ConvertClassPart(self, source, target, old) : InitRecord(target);
    }
    if (OdMetaOnDemand* self = AsMetaOnDemand()) return ConvertOnDemand(self, source, target);
    if (OdMetaPersClassSet* self = AsMetaPersClassSet())
        return ConvertPersClassSet(self, source, target);
    if (OdMetaNonPersClassSet* self = AsMetaNonPersClassSet()) {
        OdMetaNonPersClassSet* old = older->AsMetaNonPersClassSet();
        return old ? ConvertElements(ElementOf(self), ElementOf(old), source, target)
                   : InitRecord(target);
    }
    if (OdMetaTypeSet* self = AsMetaTypeSet()) {
        OdMetaTypeSet* old = older->AsMetaTypeSet();
        return old ? ConvertTypeSet(self, source, target, old) : InitRecord(target);
    }
    if (OdMetaOnDemandSet* self = AsMetaOnDemandSet())
        return ConvertOnDemandSet(self, source, target, older);
    if (OdMetaContainerSet* self = AsMetaContainerSet()) {
        OdMetaContainerSet* old = older->AsMetaContainerSet();
        return old ? ConvertElements(ElementOf(self), ElementOf(old), source, target)
                   : InitRecord(target);
    }
    if (OdMetaBasicType* self = AsMetaBasicType()) {
        OdMetaBasicType* old = older->AsMetaBasicType();
        return old ? ConvertValue(source, target, old->typeId, self->typeId) : InitRecord(target);
    }
    return kAbstractKind;
}

int OdMetaType::InitRecord(OdBuffer* target) {
    if (!target) return OdERR_ILLEGAL_PARAM;
    if (OdMetaPersContainer* self = AsMetaPersContainer()) {
        const int classPart = InitClassPart(self, target);
        return classPart != 0 ? classPart : WriteCount(target, 0);
    }
    if (OdMetaClass* self = AsMetaClass()) return InitClassPart(self, target);
    if (AsMetaOnDemand()) return WriteNullReference(target);
    if (AsMetaSet()) return WriteCount(target, 0);
    if (OdMetaBasicType* self = AsMetaBasicType()) {
        // The empty value of the type itself: a value of another width would shift every part
        // behind it. A type the type manager cannot make a value of keeps the 32-bit zero.
        if (OdTypeMgr::IsValidType(static_cast<char>(self->typeId)) &&
            WriteInitialValues(target, self->typeId, 1))
            return 0;
        return WriteCount(target, 0);
    }
    return kAbstractKind;
}

// ---- members -----------------------------------------------------------------------------------

namespace {

// The type id a basic-type member's values are stored with: its linked basic type's, else its
// own.
uint8_t StoredTypeId(OdTypeMember* member) {
    OdMetaType* linked = Resolve(member->linkedType);
    OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr;
    return basic ? basic->typeId : member->typeId;
}

// Whether a member writes anything into its part (see the members' StoreValue).
bool HoldsValues(OdMember* member) {
    if (member->AsTypeMember()) return member->accmeth == 1;
    if (member->AsContainerMember() && !member->AsPersContainerMember())
        return member->accmeth == 1;
    return true;
}

int ConvertTypeItems(OdTypeMember* self, OdBuffer* source, OdBuffer* target, OdTypeMember* old) {
    const uint8_t newType = StoredTypeId(self);
    const uint8_t oldType = StoredTypeId(old);
    const uint32_t count = self->NumArrItems;
    const uint32_t oldCount = old->NumArrItems;
    if (count == 0 || !OdTypeMgr::IsValidType(static_cast<char>(newType))) return 0;
    if (oldCount == 0 || !OdTypeMgr::IsValidType(static_cast<char>(oldType)))
        return self->InitRecord(target);
    const OdTypeMgr& types = target->TypeMgr();
    TypedValues values(types, oldType, oldCount);
    if (!values.Read(source)) return kReadFailed;
    if (newType == oldType && count == oldCount) return values.Write(target) ? 0 : kReadFailed;
    std::unique_ptr<TypedValues> converted =
        ThroughText(types, values, oldType, oldCount, newType, count);
    if (!converted) return kConversionFailed;
    return converted->Write(target) ? 0 : kReadFailed;
}

// The first min(n, n_old) items through convert, the rest of this member's items through init.
template <class Convert, class Init>
int Items(OdMember* self, OdMember* old, Convert convert, Init init) {
    const uint32_t common = std::min(self->NumArrItems, old->NumArrItems);
    return Repeat(self->NumArrItems,
                  [&](uint32_t i) { return i < common ? convert() : init(); });
}

// The description of a member of a class kind, prepared; null when it does not load.
OdMetaType* TypeOf(OdMember* member) {
    if (OdPersContainerMember* pc = member->AsPersContainerMember()) return pc->GetDesc();
    OdMetaTypeHandle* handle = nullptr;
    if (OdClassMember* cm = member->AsClassMember()) handle = cm->linkedType;
    else if (OdOnDemandMember* om = member->AsOnDemandMember()) handle = om->linkedType;
    else if (OdContainerMember* km = member->AsContainerMember()) handle = km->linkedType;
    return Resolve(handle);
}

int ConvertPersClassItems(OdPersClassMember* self, OdBuffer* source, OdBuffer* target,
                          OdPersClassMember* old) {
    OdMetaType* type = TypeOf(self);
    OdMetaType* oldType = TypeOf(old);
    OdMetaClass* cls = type ? type->AsMetaClass() : nullptr;
    OdMetaClass* oldCls = oldType ? oldType->AsMetaClass() : nullptr;
    if (!cls || !oldCls) return kNoDescription;
    auto init = [&] { return self->accmeth == 1 ? cls->InitRecord(target) : WriteNullReference(target); };
    // Another way of holding the object: nothing of the old value fits.
    if ((self->accmeth == 1) != (old->accmeth == 1))
        return Repeat(self->NumArrItems, [&](uint32_t) { return init(); });
    OdClassDict* dict = DictionaryOf(self->GetDictionary());
    return Items(self, old,
                 [&] {
                     return self->accmeth == 1 ? cls->ConvertRecord(source, target, oldCls)
                                               : ConvertReference(source, target, cls, dict);
                 },
                 init);
}

// Members whose items are values of one description each (embedded non-persistent objects,
// lazy references, containers and sets).
int ConvertDescribedItems(OdMember* self, OdBuffer* source, OdBuffer* target, OdMember* old) {
    OdMetaType* type = TypeOf(self);
    OdMetaType* oldType = TypeOf(old);
    if (!type || !oldType) return kNoDescription;
    return Items(self, old, [&] { return type->ConvertRecord(source, target, oldType); },
                 [&] { return type->InitRecord(target); });
}

}  // namespace

int OdMember::ConvertRecord(OdBuffer* source, OdBuffer* target, OdMember* older) {
    if (!source || !target || !older) return OdERR_ILLEGAL_PARAM;
    if (!HoldsValues(this)) return 0;
    if (!HoldsValues(older)) return InitRecord(target);
    if (OdTypeMember* self = AsTypeMember()) {
        OdTypeMember* old = older->AsTypeMember();
        return old ? ConvertTypeItems(self, source, target, old) : InitRecord(target);
    }
    if (OdPersClassMember* self = AsPersClassMember()) {
        OdPersClassMember* old = older->AsPersClassMember();
        return old ? ConvertPersClassItems(self, source, target, old) : InitRecord(target);
    }
    return ConvertDescribedItems(this, source, target, older);
}

int OdMember::InitRecord(OdBuffer* target) {
    if (!target) return OdERR_ILLEGAL_PARAM;
    if (!HoldsValues(this)) return 0;
    if (OdTypeMember* self = AsTypeMember())
        return WriteInitialValues(target, StoredTypeId(self), NumArrItems) ? 0 : kReadFailed;
    OdMetaType* type = TypeOf(this);
    if (!type) return kNoDescription;
    if (OdPersClassMember* self = AsPersClassMember(); self && self->accmeth != 1)
        return Repeat(NumArrItems, [&](uint32_t) { return WriteNullReference(target); });
    return Repeat(NumArrItems, [&](uint32_t) { return type->InitRecord(target); });
}
