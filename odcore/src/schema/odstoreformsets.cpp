// The stored form of sets: sets of persistent objects and of lazy references (a count, one
// reference per element, room for the expected number), value sets of a basic type and sets of
// embedded objects of a non-persistent class (a count, then the elements). Sets of containers
// travel only through a type adapter, which this kernel does not offer.
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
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
#include <cstring>
#include <new>

#include "odstoreform_p.h"

using namespace odstoreform;

namespace {

// The class an on-demand set's elements refer to.
OdMetaTypeHandle* ReferencedClassOf(OdMetaTypeHandle* elementHandle) {
    OdMetaType* element = Resolve(elementHandle);
    OdMetaOnDemand* ref = element ? element->AsMetaOnDemand() : nullptr;
    return ref ? ref->refHandle : nullptr;
}

// An object set joins the buffer's database when it has none; one of another transaction is
// refused while the transaction check is on.
int BindObjectSet(OdObjectSet* set, OdBuffer* buffer) {
    OdBase* base = buffer->GetBase();
    if (!base) return 0;
    if (set->GetResource().IsEmpty()) {
        set->_Assign(base, nullptr);
        return 0;
    }
    if (TransactionCheckOn() && set->GetTransaction() != base->CurrentTransaction())
        return kTransMismatch;
    return 0;
}

// Room for max(count, expected) references (plus extra bytes) behind the position, so that
// the set's elements are written without growing the image piece by piece.
void ReserveReferences(OdBuffer* buffer, uint32_t count, uint32_t expected, uint32_t extra) {
    OdPersClassBuffer* record = buffer->GetPersBuffer();
    if (!record) return;
    const uint64_t wanted = uint64_t{record->GetPosition()} +
                            ReferenceSize(buffer, std::max(count, expected)) + extra;
    if (wanted <= UINT32_MAX) record->ReserveData(static_cast<uint32_t>(wanted));
}

// The gap of (expected - count) references behind the elements.
void SkipExpectedRoom(OdBuffer* buffer, uint32_t count, uint32_t expected) {
    if (expected > count) buffer->Skip(ReferenceSize(buffer, expected - count));
}

int ReadCount(OdBuffer* buffer, uint32_t& count) {
    count = 0;
    return buffer->Load(&count, OdT_DWORD, 1) == 0 ? kReadFailed : 0;
}

// A value set's element as the value itself (sets holding pointers keep the pointer).
void* ElementValue(OdSet* set, void* element) {
    return set->GetAccMethod() == OdDIRECT ? element : *static_cast<void**>(element);
}

}  // namespace

// ---- sets of persistent objects ---------------------------------------------------------------

int OdMetaPersClassSet::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdObjectSet*>(AdjustFor(object, this, elementHandle));
    const uint32_t count = set->GetNum();
    const int bound = BindObjectSet(set, buffer);
    if (bound != 0) return bound;
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    const uint32_t expected = set->GetExpectedNum();
    ReserveReferences(buffer, count, expected, 0);
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    int result = 0;
    // Exactly count references follow the count, whatever an element gives.
    for (uint32_t pos = 0; pos < count; ++pos) {
        OdObject* element = nullptr;
        const int got = set->Get(element, static_cast<long>(pos), OdSTART, &noLock, &noWatch);
        if (got < 0) element = nullptr;
        const int followed = FollowObject(element, buffer, modifier);
        if (followed != 0) result = followed;
        const OdRef ref = ReferenceOf(element);
        if (buffer->Store(&ref, OdT_REF, 1) == 0) result = kReadFailed;
        if (element) set->Unget(element, &noLock, &noWatch);
    }
    SkipExpectedRoom(buffer, count, expected);
    return result;
}

int OdMetaPersClassSet::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdObjectSet*>(AdjustFor(object, this, elementHandle));
    const uint32_t before = set->GetNum();
    OdBase* base = buffer->GetBase();
    if (base) set->_Assign(base, nullptr);
    uint32_t count = 0;
    int result = ReadCount(buffer, count);
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    for (uint32_t i = 0; result == 0 && i < count; ++i) {
        OdRef ref;
        if (buffer->Load(&ref, OdT_REF, 1) == 0) {
            result = kReadFailed;
            break;
        }
        if (!NamesObject(ref) || !manager) continue;
        OdObject* element = nullptr;
        const int fetched = manager->Get(element, ref, base, &noLock, &noWatch);
        if (fetched == OdERR_OBJECT_DELETED || fetched == OdERR_NO_VALID_REFERENCE) continue;
        if (fetched < 0 || !element) {
            result = fetched < 0 ? fetched : OdERR_NO_VALID_REFERENCE;
            break;
        }
        const int appended = set->Append(element);
        element->Forget();  // the set holds its own count
        if (appended < 0) result = appended;
    }
    // A failed load takes back what it appended; a good one drops the old content.
    if (result != 0) {
        while (set->Seek(static_cast<long>(before), OdSTART) == 0 && set->Delete() == 0) {
        }
    } else {
        for (uint32_t i = 0; i < before; ++i)
            if (set->Seek(0, OdSTART) != 0 || set->Delete() != 0) break;
    }
    return result;
}

// ---- sets of lazy references ------------------------------------------------------------------

namespace {

// The element storage of an on-demand set: lazy references held by value.
OdSet* LazyStorage(OdObjectSet* set) {
    OdSet* storage = set->GetRep();
    return storage && storage->GetAccMethod() == OdDIRECT ? storage : nullptr;
}

}  // namespace

int OdMetaOnDemandSet::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdObjectSet*>(
        AdjustFor(object, this, ReferencedClassOf(elementHandle)));
    OdSet* storage = LazyStorage(set);
    const uint32_t count = storage ? storage->GetNum() : 0;
    const int bound = BindObjectSet(set, buffer);
    if (bound != 0) return bound;
    ReserveReferences(buffer, count, set->GetExpectedNum(), 4);
    OdMetaType* element = Resolve(elementHandle);
    if (!element || !element->AsMetaOnDemand() || !storage) {
        const uint32_t none = 0;
        buffer->Store(&none, OdT_DWORD, 1);
        return kNoDescription;
    }
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    int result = 0;
    for (uint32_t pos = 0; pos < count; ++pos) {
        auto* ref = static_cast<OdOnDemand*>(storage->Element(pos));
        OdOnDemand none;
        const int rc = StoreOnDemand(ref ? ref : &none, buffer, modifier);
        if (rc != 0) result = rc;
    }
    SkipExpectedRoom(buffer, count, set->GetExpectedNum());
    return result;
}

int OdMetaOnDemandSet::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t refresh) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdObjectSet*>(
        AdjustFor(object, this, ReferencedClassOf(elementHandle)));
    OdSet* storage = LazyStorage(set);
    if (refresh) {
        if (storage) storage->Clear();
    } else if (OdBase* base = buffer->GetBase()) {
        set->_Assign(base, nullptr);
    }
    uint32_t count = 0;
    if (ReadCount(buffer, count) != 0) return kReadFailed;
    OdMetaType* element = Resolve(elementHandle);
    if (!element || !element->AsMetaOnDemand() || !storage) return kNoDescription;
    for (uint32_t i = 0; i < count; ++i) {
        OdOnDemand ref;
        const int rc = LoadOnDemand(&ref, buffer, 0);
        if (rc < 0) return rc;
        // The set keeps the reference's fields; the temporary holds no link count.
        const int appended = storage->baseAppend(&ref);
        if (appended < 0) return appended;
    }
    return 0;
}

// ---- value sets of a basic type ----------------------------------------------------------------

int OdMetaTypeSet::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdSet*>(object);
    const uint32_t count = set->GetNum();
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    OdMetaType* linked = Resolve(elementHandle);
    OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr;
    const bool byTypeId = OdTypeMgr::IsValidType(static_cast<char>(typeId));
    if (!byTypeId && !basic) return count == 0 ? 0 : kNoDescription;
    uint32_t written = 0;
    for (uint32_t i = 0;; ++i) {
        void* element = set->Element(i);
        if (!element) break;
        void* value = ElementValue(set, element);
        if (!value) break;
        if (byTypeId) {
            if (buffer->Store(value, typeId, 1) == 0) break;
        } else if (basic->StoreToBuffer(value, buffer, modifier) != 0) {
            break;
        }
        ++written;
    }
    return written == count ? 0 : kCountMismatch;
}

int OdMetaTypeSet::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t refresh) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdSet*>(object);
    set->Assign(buffer->GetBase());
    if (refresh) set->Clear();
    uint32_t count = 0;
    if (ReadCount(buffer, count) != 0) return kReadFailed;
    if (count == 0) return 0;
    const char type = static_cast<char>(typeId);
    OdMetaType* linked = Resolve(elementHandle);
    OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr;
    const char valueType = OdTypeMgr::IsValidType(type) ? type
                           : basic                      ? static_cast<char>(basic->typeId)
                                                        : 0;
    if (!OdTypeMgr::IsValidType(valueType)) return kNoDescription;
    const OdTypeMgr& types = buffer->TypeMgr();
    auto read = [&](void* value) {
        if (OdTypeMgr::IsValidType(type))
            return buffer->Load(value, static_cast<uint8_t>(type), 1) == 0 ? kReadFailed : 0;
        return basic->LoadFromBuffer(value, buffer, 0, 0);
    };
    if (set->GetAccMethod() == OdDIRECT) {
        // One temporary value serves every element: the set copies it.
        void* value = types.Create(valueType, 1);
        if (!value) return OdERR_OUT_OF_MEMORY;
        int result = 0;
        for (uint32_t i = 0; i < count && result == 0; ++i) {
            result = read(value);
            if (result == 0) result = set->baseAppend(value);
        }
        types.Delete(valueType, value, 1);
        return result;
    }
    for (uint32_t i = 0; i < count; ++i) {
        void* value = types.Create(valueType, 1);
        if (!value) return OdERR_OUT_OF_MEMORY;
        int result = read(value);
        if (result == 0) result = set->baseAppend(&value);
        if (result != 0) {
            types.Delete(valueType, value, 1);
            return result;
        }
    }
    return 0;
}

// ---- sets of embedded objects -----------------------------------------------------------------

namespace {

// A temporary element of a non-persistent class: made by the class, or a zeroed block of its
// memory size when it makes nothing.
struct TemporaryElement {
    TemporaryElement(OdMetaNonPersClass* cls, OdBase* base) : cls(cls), base(base) { Make(); }
    ~TemporaryElement() { Destroy(); }
    TemporaryElement(const TemporaryElement&) = delete;
    TemporaryElement& operator=(const TemporaryElement&) = delete;

    void Make() {
        OdPtr2SurrTuple* tuple = nullptr;
        made = cls->MakeObject(base, nullptr, tuple, nullptr);
        if (made) return;
        block = static_cast<char*>(::operator new(std::max<uint32_t>(cls->memSize, 1),
                                                  std::nothrow));
        if (block) std::memset(block, 0, std::max<uint32_t>(cls->memSize, 1));
    }
    void Destroy() {
        if (made) cls->DestroyObject(made);
        ::operator delete(block, std::nothrow);
        made = nullptr;
        block = nullptr;
    }
    // Another fresh element in place of this one.
    void Renew() {
        Destroy();
        Make();
    }
    // The element, handed over: the caller destroys it.
    void* Release() {
        void* out = Get();
        made = nullptr;
        block = nullptr;
        return out;
    }
    void* Get() const { return made ? made : block; }

    OdMetaNonPersClass* cls;
    OdBase* base;
    void* made = nullptr;
    char* block = nullptr;
};

}  // namespace

int OdMetaNonPersClassSet::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdSet*>(AdjustFor(object, this, elementHandle));
    OdMetaType* element = Resolve(elementHandle);
    OdMetaNonPersClass* cls = element ? element->AsMetaNonPersClass() : nullptr;
    if (!cls) {
        const uint32_t none = 0;
        buffer->Store(&none, OdT_DWORD, 1);
        return kNoDescription;
    }
    const uint32_t count = set->GetNum();
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    int result = 0;
    uint32_t stored = 0;
    for (uint32_t i = 0;; ++i) {
        void* slot = set->Element(i);
        if (!slot) break;
        void* value = ElementValue(set, slot);
        if (!value) break;
        const int rc = cls->StoreToBuffer(value, buffer, modifier);
        if (rc != 0) result = rc;
        ++stored;
    }
    if (result == 0 && stored != count) return kCountMismatch;
    return result;
}

int OdMetaNonPersClassSet::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t refresh) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    auto* set = static_cast<OdSet*>(AdjustFor(object, this, elementHandle));
    OdMetaType* element = Resolve(elementHandle);
    OdMetaNonPersClass* cls = element ? element->AsMetaNonPersClass() : nullptr;
    if (!cls) return kNoDescription;
    OdBase* base = buffer->GetBase();
    set->Assign(base);
    if (refresh) set->Clear();
    uint32_t count = 0;
    if (ReadCount(buffer, count) != 0) return kReadFailed;
    if (count == 0) return 0;
    TemporaryElement temporary(cls, base);
    const bool byValue = set->GetAccMethod() == OdDIRECT;
    for (uint32_t i = 0; i < count; ++i) {
        if (!temporary.Get()) return OdERR_OUT_OF_MEMORY;
        const int loaded = cls->LoadFromBuffer(temporary.Get(), buffer, 0, 0);
        if (loaded != 0) return loaded;
        int appended = 0;
        if (byValue) {
            appended = set->baseAppend(temporary.Get());  // the set copies it
        } else {
            // A set of pointers keeps each element itself.
            void* kept = temporary.Get();
            appended = set->baseAppend(&kept);
            if (appended == 0) temporary.Release();
        }
        if (appended != 0) return appended;
        temporary.Renew();
    }
    return 0;
}

// ---- sets of containers -----------------------------------------------------------------------

int OdMetaContainerSet::StoreToBuffer(void*, OdBuffer*, uint32_t) { return kNotOffered; }
int OdMetaContainerSet::LoadFromBuffer(void*, OdBuffer*, int, uint16_t) { return kNotOffered; }
