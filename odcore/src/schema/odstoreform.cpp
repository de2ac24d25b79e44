// Objects into their stored form and back: classes through their member layout, the member
// kinds, pointers to persistent objects, lazy references, basic types and persistent
// containers. Sets are in odstoreformsets.cpp, the reference walk in odcollectrefs.cpp; the
// record layout is tabled in odcore/README.md ("The stored form of an object").
#include <odcore/odbase.h>
#include <odcore/odbasiccontainer.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odregistry.h>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <memory>
#include <optional>

#include "odlayoutmark.h"
#include "odstoreform_p.h"
#include "odvalueload_p.h"

using namespace odstoreform;

namespace odstoreform {

bool TransactionCheckOn() {
    OdRoot* root = *OdRoot::RootCell();
    return root && root->GetTransactionBehavior() != OdHANDLE_TRANSACTIONS;
}

uint32_t ReferenceSize(const OdBuffer* buffer, uint32_t count) {
    const int32_t n = buffer->TypeMgr().DiskLenGet(OdT_REF, nullptr, 1, count, 8);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

uint32_t BytesLeft(OdBuffer* buffer) {
    OdPersClassBuffer* record = buffer->GetPersBuffer();
    if (!record) return UINT32_MAX;
    const uint32_t end = record->GetDataLength();
    const uint32_t at = record->GetPosition();
    return end > at ? end - at : 0;
}

bool HoldsClassBuffer(OdBuffer* buffer, const OdMetaClass* cls) {
    const uint64_t needed = 4 * (uint64_t{cls->numVarMembers} + 1) + cls->fixedDiskSize;
    return BytesLeft(buffer) >= needed;
}

bool ListLayoutEntries(OdMetaClass* cls, OdMemberParam** layout, uint32_t room, uint32_t& listed) {
    listed = 0;
    if (OdSet* rep = cls->memberParams.GetRep()) {
        rep->BeginCriticalSection();
        const uint32_t n = rep->GetNum();
        for (uint32_t i = 0; i < n && listed <= room; ++i) {
            void* element = rep->Element(i);
            if (!element) break;
            OdMemberParam* entry = *static_cast<OdMemberParam**>(element);
            if (!entry) continue;
            if (listed < room) layout[listed] = entry;
            ++listed;
        }
        rep->EndCriticalSection();
    }
    return listed <= room;
}

// ReadPlainLayout's judgement, made afresh.
static bool JudgePlainLayout(OdMetaClass* cls, PlainLayout& plain) {
    OdMemberParam* layout[PlainLayout::kMaxEntries];
    uint32_t listed = 0;
    if (!ListLayoutEntries(cls, layout, PlainLayout::kMaxEntries, listed)) return false;
    plain.count = 0;
    for (uint32_t i = 0; i < listed; ++i) {
        OdMember* member = layout[i]->member;
        if (!member || (layout[i]->flags & 4) != 0 || !member->IsStored()) continue;
        if (!member->AsTypeMember()) return false;
        plain.entries[plain.count++] = layout[i];
    }
    return true;
}

}  // namespace odstoreform

namespace {

// The address a pointer member keeps for an object of cls.
void* PointerFor(OdMetaPersClass* cls, OdObject* object) {
    const uint16_t number = cls->descid.GetClass();
    if (number < 100 || number > 65300) return object->GetAddressPoint(OdObject::ClassIdentifier);
    return object->GetAddressPoint(
        OdClassIdentifier(cls->descid.GetVersion(), cls->descid.GetClass(), nullptr));
}

// Fetches the object of ref through the object manager of base, without lock or watch.
int Fetch(OdBase* base, OdRef& ref, OdObject*& object) {
    object = nullptr;
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    if (!manager) return OdERR_NO_VALID_REFERENCE;  // nothing to fetch it through
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    return manager->Get(object, ref, base, &noLock, &noWatch);
}

// Fetch results after which the referent is simply left out.
bool ReferentGone(int rc) {
    return rc == OdERR_OBJECT_DELETED || rc == -2018 || rc == OdERR_NO_VALID_REFERENCE ||
           rc == kNoDescription;
}

uint32_t Stride(const OdMember* member) {
    const uint32_t items = member->NumArrItems ? member->NumArrItems : 1;
    return member->memsize / items;
}

// Runs op over the member's NumArrItems elements; the last non-zero result counts.
template <class Op>
int ForEachElement(OdMember* member, void* memory, uint32_t stride, Op op) {
    int result = 0;
    char* element = static_cast<char*>(memory);
    for (uint32_t i = 0; i < member->NumArrItems; ++i, element += stride) {
        const int rc = op(static_cast<void*>(element));
        if (rc != 0) result = rc;
    }
    return result;
}

// Each element of the member through its type's stored form, with the member's modifier.
int StoreElements(OdMember* member, OdMetaType* type, void* memory, OdBuffer* buffer) {
    if (!type) return kNoDescription;
    return ForEachElement(member, memory, Stride(member), [&](void* element) {
        return type->StoreToBuffer(element, buffer, member->modifier);
    });
}

int LoadElements(OdMember* member, OdMetaType* type, void* memory, OdBuffer* buffer,
                 uint16_t refresh) {
    if (!type) return kNoDescription;
    return ForEachElement(member, memory, Stride(member), [&](void* element) {
        return type->LoadFromBuffer(element, buffer, 0, refresh);
    });
}

// The member's type when it is of the kind accept takes, else null.
template <class Accept>
OdMetaType* TypeOfKind(OdMember* member, Accept accept) {
    OdMetaType* type = member->GetTypeDesc();
    return type && accept(type) ? type : nullptr;
}

bool IsNonPersClass(OdMetaType* t) { return t->AsMetaNonPersClass() != nullptr; }
bool IsOnDemand(OdMetaType* t) { return t->AsMetaOnDemand() != nullptr; }
bool IsAnyType(OdMetaType*) { return true; }

}  // namespace

// ---- an object a pointer or a set element refers to ---------------------------------------------

namespace odstoreform {

int LayoutEntryAt(OdMetaClass* cls, uint32_t position, OdMemberParam*& entry) {
    entry = nullptr;
    OdSet* rep = cls->memberParams.GetRep();
    if (!rep) return kEndOfSet;
    // Under the set's section, as every fetch from a dictionary set.
    rep->BeginCriticalSection();
    void* element = position < rep->GetNum() ? rep->Element(position) : nullptr;
    if (element) entry = *static_cast<OdMemberParam**>(element);
    rep->EndCriticalSection();
    return element ? 0 : kEndOfSet;
}

int FollowObject(OdObject* object, OdBuffer* buffer, uint32_t modifier) {
    OdBase* base = buffer->GetBase();
    if (!object || !base) return 0;
    if (!object->GetBase() || !object->IsIdentified()) {
        // An object of a database that has no identity for it yet keeps its database.
        const int assigned = object->_Assign(base, nullptr);
        if (assigned < 0 && assigned != OdERR_ALREADY_ASSIGNED) return assigned;
    }
    if (!FollowsObjects(buffer, modifier)) return 0;
    if (object->GetBase() != base) return kForeignObject;
    if (object->isVisited()) return 0;
    if (TransactionCheckOn() && object->GetTransaction() != base->CurrentTransaction())
        return kTransMismatch;
    const int stored = object->Store(static_cast<OdDepthMode>(buffer->depthMode));
    return stored < 0 ? stored : 0;
}

OdRef ReferenceOf(OdObject* object) {
    OdRef ref;
    if (object) object->GetRef(ref);
    return ref;
}

}  // namespace odstoreform

// ---- a class part read straight from the record image -----------------------------------------

namespace {

std::atomic<bool>& DirectLoadSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

constexpr uint8_t kPartWordType = 6;       // the u32 of a part offset or of the part's end
constexpr uint32_t kMaxDirectEntries = 64;  // a longer layout goes through the class buffer
constexpr uint32_t kMaxDirectParts = 16;    // the record's part and the embedded class parts
constexpr int kMaxDirectNesting = 8;        // embedded classes inside embedded classes

// What the direct store judges of a type row, as OdValueRowVerdict does for the load: whether
// its size routine looks at the count only and its store routine copies the bytes in mode 1,
// and the width for the count judged (countOnly only). Judged again whenever the row names
// other routines or another count is asked. Made empty with StoreRowVerdict{}.
struct StoreRowVerdict {
    OdTypeSizeFunc size;
    OdTypeStoreFunc store;
    bool countOnly;
    bool copies;
    uint32_t count;
    int64_t width;

    const StoreRowVerdict& Of(const OdTypeEntry& row, uint32_t n) {
        if (row.SizeGet != size || row.Store != store || !size) {
            size = row.SizeGet;
            store = row.Store;
            countOnly = OdSizeFromCountOnly(row.SizeGet);
            copies = store == &LongStore || store == &ShortStore || store == &DoubleStore ||
                     store == &IntStore || store == &UnsignedStore || store == &FloatStore ||
                     store == &CharStore;
            width = 0;
        }
        if (countOnly && (width == 0 || count != n)) {
            count = n;
            width = row.SizeGet(nullptr, 8, 1, n);
        }
        return *this;
    }
};

// A layout entry the direct read loads: its member memory (offset from the object's start),
// stored type, count and part; or, with nested not negative, an embedded class whose part (that
// index of the plan) lies there. verdict: what the last read judged of the type's row (made
// empty with the entry, judged again whenever the row names other routines).
struct DirectEntry {
    int64_t memory;
    uint8_t type;
    uint32_t count;
    uint32_t bufpos;
    int32_t nested;
    mutable OdValueRowVerdict verdict;
    mutable StoreRowVerdict storeVerdict;  // the same row's store, as verdict
};

// A class part of the direct read: its part table, fixed data and entries (first, count of
// DirectPlan::entries).
struct DirectPart {
    uint16_t table;
    uint32_t fixedSize;
    uint32_t first;
    uint32_t count;
    mutable OdValueRowVerdict wordVerdict;  // the part offsets' and end's row, as verdict above
    mutable StoreRowVerdict wordStoreVerdict;
};

// The parts of one record's class part and of the embedded classes inside it, judged before
// anything is read. It holds no address: the same plan reads every object of its class.
struct DirectPlan {
    DirectPart parts[kMaxDirectParts];
    DirectEntry entries[kMaxDirectEntries];
    uint32_t partCount;  // set by JudgePlan
    uint32_t entryCount;
};

// Whether handle resolves by reading what it holds: a description loaded and prepared
// (GetClassDesc answers it at once), or loaded for mode (1: loaded is enough, 3: prepared too).
// Anything else may load, link or prepare on the way, or fail, and a plan judged through it is
// not kept.
bool ResolvesAsItStands(const OdMetaTypeHandle* handle, short mode) {
    if (!handle) return true;
    const OdMetaType* loaded = handle->loadedDesc;
    return handle->dict && loaded && (mode == 1 || loaded->linkState == 2);
}

// Whether a layout entry's value is one load of its type from the record (an embedded member
// of a type the type manager knows, not described by a basic type description); skip: an entry
// neither read nor written. stable is cleared when the entry's type handle was not resolved by
// reading it as it stands.
bool ReadsDirectly(OdMemberParam* entry, bool& skip, bool& stable) {
    OdMember* member = entry->member;
    skip = !member || (entry->flags & 4) != 0 || !member->IsStored();
    if (skip) return true;
    OdTypeMember* typed = member->AsTypeMember();
    if (!typed || typed->accmeth != 1 || typed->NumArrItems == 0) return false;
    if (!OdTypeMgr::IsValidType(static_cast<char>(typed->typeId))) return false;
    if (!ResolvesAsItStands(typed->linkedType, 3)) stable = false;
    OdMetaType* linked = Resolve(typed->linkedType);
    return !(linked && linked->AsMetaBasicType());
}

// The loads of the direct read on a record's own buffer: each one as OdPersClassBuffer::Load
// makes it at the buffer's position, from the image's bytes found once when they lie in one
// piece (else through the buffer). Refresh finds them again after the buffer was extended (the
// image may have grown elsewhere). Finish leaves the image's position where the last load's seek
// of the image left it.
class RecordBytes {
public:
    explicit RecordBytes(OdPersClassBuffer* record)
        : record(record), image(record->GetEntry()), types(record->TypeMgr()) {
        Refresh();
    }
    void Refresh() {
        data = nullptr;
        const uint32_t total = image->dataLength;
        const int64_t end = int64_t{image->prefixLength} + total;
        unsigned char* start = image->image.GetSegment(0);
        if (total > 0 && start && image->image.Size() >= end) data = start + image->prefixLength;
    }
    uint32_t Load(void* value, uint8_t type, uint32_t count, OdValueRowVerdict& verdict) {
        if (!data) {
            // The buffer's own load seeks the image itself.
            sought = false;
            return record->OdPersClassBuffer::Load(value, type, count);
        }
        const uint32_t at = record->position;
        const uint32_t total = image->dataLength;
        if (!OdTypeMgr::IsValidType(static_cast<char>(type)) || at >= total) return 0;
        sought = true;
        lastAt = at;
        const OdTypeEntry& row = types.Entry(static_cast<char>(type));
        const uint32_t n = OdLoadValueFromBytesJudged(data + at, total - at, value, type, types,
                                                      count, row, verdict.Of(row, count));
        record->position += n;
        return n;
    }
    void Finish() {
        if (!sought) return;
        uint32_t window = image->dataLength - lastAt;
        image->image.Seek(static_cast<int32_t>(image->prefixLength + lastAt), 0, &window);
    }

private:
    OdPersClassBuffer* record;
    OdBufInfo* image;
    const OdTypeMgr& types;
    const unsigned char* data = nullptr;
    bool sought = false;
    uint32_t lastAt = 0;
};

}  // namespace

namespace odstoreform {

int SeekPlainParts(OdPersClassBuffer* record, const PlainLayout& plain, uint32_t parts,
                   uint32_t reserve) {
    const auto table = static_cast<uint16_t>(4 * (parts + 1));
    record->MarkOrigin();
    record->OdPersClassBuffer::Extend(table + reserve);
    RecordBytes bytes(record);  // the image's bytes as the room made for the part left them
    OdValueRowVerdict word{};
    int result = 0;
    for (uint32_t i = 0; i < plain.count && result == 0; ++i) {
        const auto at = static_cast<uint32_t>(plain.entries[i]->bufpos);
        result = record->OdPersClassBuffer::Seek(at);
        if (at < table) {
            uint32_t cursor = 0;
            result = bytes.Load(&cursor, kPartWordType, 1, word) == 4
                         ? record->OdPersClassBuffer::Seek(cursor)
                         : OdERR_BUFFER_CORRUPT;
        }
    }
    if (record->OdPersClassBuffer::Seek(table - 4u) == 0) {
        uint32_t end = 0;
        if (bytes.Load(&end, kPartWordType, 1, word) == 4) record->OdPersClassBuffer::Seek(end);
    }
    bytes.Finish();
    record->ResetOrigin();
    return result;
}

}  // namespace odstoreform

namespace {

// The class of a stored embedded member of one non-persistent class value (NumArrItems 1):
// its part is read as OdMetaClass::LoadFromBuffer reads it through the class buffer of the
// part around it. Null for any other member.
OdMetaClass* EmbeddedClassOf(OdMember* member, bool& stable) {
    OdNonPersClassMember* embedded = member->AsNonPersClassMember();
    if (!embedded || embedded->NumArrItems != 1) return nullptr;
    // The member's type through its handle, loaded (OdClassMember::GetTypeDesc).
    if (!ResolvesAsItStands(embedded->linkedType, 1)) stable = false;
    OdMetaType* type = embedded->GetTypeDesc();
    return type ? type->AsMetaNonPersClass() : nullptr;
}

// Adds the part of cls for the object's memory at offset memory to the plan, with the parts of
// the embedded classes its layout holds; false when any entry is of another kind or the plan is
// full. stable is cleared when a handle was resolved otherwise than by reading it.
bool PlanPart(OdMetaClass* cls, int64_t memory, DirectPlan& plan, int depth, bool& stable) {
    if (depth > kMaxDirectNesting || plan.partCount == kMaxDirectParts) return false;
    const uint64_t table64 = 4 * (uint64_t{cls->numVarMembers} + 1);
    if (table64 > 0xFFFF) return false;
    // The layout under one entry of its set's section, read as EachLayoutEntry reads it (a
    // missing element ends it, a null entry is passed over), and judged outside the section (a
    // type handle may load its description).
    OdMemberParam* layout[kMaxDirectEntries];
    uint32_t listed = 0;
    if (!ListLayoutEntries(cls, layout, kMaxDirectEntries, listed)) return false;
    const uint32_t self = plan.partCount++;
    DirectPart& part = plan.parts[self];
    part.table = static_cast<uint16_t>(table64);
    part.fixedSize = cls->fixedDiskSize;
    part.first = plan.entryCount;
    part.count = 0;
    part.wordVerdict = OdValueRowVerdict{};
    part.wordStoreVerdict = StoreRowVerdict{};
    OdMetaClass* embedded[kMaxDirectEntries];
    for (uint32_t i = 0; i < listed; ++i) {
        bool skip = false;
        OdMetaClass* inner = nullptr;
        if (!ReadsDirectly(layout[i], skip, stable)) {
            inner = EmbeddedClassOf(layout[i]->member, stable);
            if (!inner) return false;
        }
        if (skip) continue;
        if (plan.entryCount == kMaxDirectEntries) return false;
        const uint32_t at = plan.entryCount++;
        embedded[part.count++] = inner;
        const int64_t entryMemory = memory + layout[i]->memoffset;
        const auto bufpos = static_cast<uint32_t>(layout[i]->bufpos);
        if (inner) {
            plan.entries[at] = {entryMemory, 0, 0, bufpos, 0, OdValueRowVerdict{},
                                StoreRowVerdict{}};
        } else {
            OdTypeMember* typed = layout[i]->member->AsTypeMember();
            plan.entries[at] = {entryMemory, typed->typeId, typed->NumArrItems, bufpos, -1,
                                OdValueRowVerdict{}, StoreRowVerdict{}};
        }
    }
    // The embedded parts after this part's entries, so that each part's entries stay together.
    for (uint32_t i = 0; i < part.count; ++i) {
        if (!embedded[i]) continue;
        DirectEntry& e = plan.entries[part.first + i];
        e.nested = static_cast<int32_t>(plan.partCount);
        if (!PlanPart(embedded[i], e.memory, plan, depth + 1, stable)) return false;
    }
    return true;
}

// Reads part p of the plan at offset (from the record's origin) as the class buffer's way
// reads it: the record part's own class buffer, or an embedded class's made on the part
// around it by OdMetaClass::LoadFromBuffer. Room for the table and the fixed data; each entry's
// seek (through the part table below its size) and load, the first failure ending the part;
// then behind the part's end. An embedded part that the record cannot hold from where it
// starts reads nothing (kReadFailed), as HoldsClassBuffer refuses it.
int ReadPart(const DirectPlan& plan, uint32_t p, char* object, OdPersClassBuffer* record,
             uint32_t offset, bool embedded, RecordBytes& bytes) {
    const DirectPart& part = plan.parts[p];
    if (embedded) {
        const uint32_t end = record->GetDataLength(), at = record->GetPosition();
        if ((end > at ? end - at : 0) < uint64_t{part.table} + part.fixedSize) return kReadFailed;
    }
    record->Extend(offset + part.table + part.fixedSize);
    bytes.Refresh();
    int result = 0;
    for (uint32_t i = 0; i < part.count && result == 0; ++i) {
        const DirectEntry& e = plan.entries[part.first + i];
        result = record->OdPersClassBuffer::Seek(offset + e.bufpos);
        uint32_t start = e.bufpos;
        if (e.bufpos < part.table) {
            uint32_t partStart = 0;
            result = bytes.Load(&partStart, kPartWordType, 1, part.wordVerdict) == 4
                         ? record->OdPersClassBuffer::Seek(offset + partStart)
                         : OdERR_BUFFER_CORRUPT;
            start = partStart;
        }
        if (result != 0) break;
        if (e.nested >= 0)
            result = ReadPart(plan, static_cast<uint32_t>(e.nested), object, record,
                              offset + start, true, bytes);
        else if (bytes.Load(object + e.memory, e.type, e.count, e.verdict) == 0)
            result = kReadFailed;
    }
    if (record->OdPersClassBuffer::Seek(offset + part.table - 4u) == 0) {
        uint32_t end = 0;
        if (bytes.Load(&end, kPartWordType, 1, part.wordVerdict) == 4)
            record->OdPersClassBuffer::Seek(offset + end);
    }
    return result;
}

}  // namespace

// ---- read plans kept per class ------------------------------------------------------------------

namespace odstoreform {

std::atomic<uint64_t> layoutMark{1};

}  // namespace odstoreform

namespace {

std::atomic<bool>& KeptPlansSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// A class's read plan as judged under one value of the layout mark: the verdict (direct false:
// the class buffers' way) and, when direct, the plan. Kept per thread, so that a plan is read and
// replaced by its own thread only; cls null: nothing kept. Zero at the thread's start (no
// constructor, so that the thread's slots are reached without an initialisation check).
struct KeptPlan {
    const OdMetaClass* cls;
    uint64_t mark;
    bool direct;
    bool inUse;  // judged or read from just now (a load inside a load judges its own)
    DirectPlan plan;
};

constexpr uint32_t kKeptPlans = 8;  // classes a thread reads in turn (a power of two)

struct KeptPlans {
    KeptPlan slots[kKeptPlans];
    uint64_t judged;  // plans judged afresh on this thread
    uint64_t stored;  // class parts stored directly on this thread (the store's plans)
};

thread_local KeptPlans keptPlans;

// The plans of the direct store, kept apart from the read's: a store and a load of one class
// judge and keep their own, and neither's count of judgements moves with the other.
thread_local KeptPlans keptStorePlans;

// The slot of cls among a thread's kept slots (their count a power of two).
template <typename Slot, size_t count>
Slot& SlotOf(Slot (&slots)[count], const OdMetaClass* cls) {
    static_assert((count & (count - 1)) == 0, "a power of two");
    const auto at = reinterpret_cast<uintptr_t>(cls);
    return slots[((at >> 4) ^ (at >> 10)) & (count - 1)];
}

// The plan of cls's class part, judged afresh: false when the class buffers' way has to read it.
bool JudgePlan(KeptPlans& plans, OdMetaClass* cls, DirectPlan& plan, bool& stable) {
    ++plans.judged;
    plan.partCount = 0;
    plan.entryCount = 0;
    return PlanPart(cls, 0, plan, 0, stable);
}

// The plan to read cls's class part with, null when the class buffers' way has to read it: the
// plan kept for the class on this thread, judged afresh into its slot when the layout mark moved
// or the slot held another class, and then kept only when every handle it resolved was read as
// it stood (nothing loaded, linked or prepared on the way, which may fail and be tried again
// later). kept is the slot, marked in use until the caller's read ends (a load inside that read
// judges a plan of its own); null when the plan is own, judged afresh (kept plans switched off,
// or the slot in use by the load this one runs inside).
const DirectPlan* PlanOf(KeptPlans& plans, OdMetaClass* cls, DirectPlan& own, KeptPlan*& kept) {
    kept = nullptr;
    bool stable = true;
    KeptPlan& slot = SlotOf(plans.slots, cls);
    if (!KeptPlansSwitch().load(std::memory_order_relaxed) || slot.inUse)
        return JudgePlan(plans, cls, own, stable) ? &own : nullptr;
    const uint64_t mark = LayoutMark();
    if (slot.cls != cls || slot.mark != mark) {
        slot.inUse = true;
        slot.cls = nullptr;
        slot.direct = JudgePlan(plans, cls, slot.plan, stable);
        if (stable) {
            slot.cls = cls;
            slot.mark = mark;
        }
        slot.inUse = false;
    }
    if (!slot.direct) return nullptr;
    slot.inUse = true;
    kept = &slot;
    return &slot.plan;
}

}  // namespace

namespace odstoreform {

bool DirectRecordLoadOn() { return DirectLoadSwitch().load(std::memory_order_relaxed); }

bool LoadClassPartDirect(OdMetaClass* cls, void* object, OdBuffer* buffer, int& result) {
    result = 0;
    if (!DirectLoadSwitch().load(std::memory_order_relaxed)) return false;
    // Only the record's own buffer: a class part nested in another class buffer counts its
    // positions from that buffer's origin.
    OdPersClassBuffer* record = buffer->GetPersBuffer();
    if (!record || static_cast<OdBuffer*>(record) != buffer || !record->GetEntry() ||
        record->GetDataLength() != record->GetEntry()->dataLength)
        return false;
    // Anything the class buffer's way would do otherwise than seek and load values, or make the
    // class buffers of embedded classes, leaves the part to that way, untouched (PlanOf).
    DirectPlan own;
    KeptPlan* kept = nullptr;
    const DirectPlan* plan = PlanOf(keptPlans, cls, own, kept);
    if (!plan) return false;
    // The class buffer's origin at the part's start; the embedded parts count from theirs, the
    // place their entry's seek reached.
    record->MarkOrigin();
    RecordBytes bytes(record);
    result = ReadPart(*plan, 0, static_cast<char*>(object), record, 0, false, bytes);
    bytes.Finish();
    record->ResetOrigin();
    if (kept) kept->inUse = false;
    return true;
}

}  // namespace odstoreform

// ---- a class part written straight into the record image --------------------------------------

namespace {

std::atomic<bool>& DirectStoreSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// The stores of the direct write on a record's own buffer, each one as OdPersClassBuffer's Seek
// and Store make it, into the image's bytes found once and again whenever the image grows; only
// an image whose bytes do not lie in one piece goes through its own StoreValue. Finish leaves
// the buffer and the image as the class buffer's destructor leaves them: the end word read back
// through the buffer, whose seek of the image is the last one the class buffer's way makes (a
// write into the bytes above lies inside the data, so that read is made and leaves the image's
// position).
class RecordWrites {
public:
    explicit RecordWrites(OdPersClassBuffer* record)
        : record(record), image(record->GetEntry()), types(record->TypeMgr()) {
        Refresh();
    }
    int Seek(uint32_t p) { return record->OdPersClassBuffer::Seek(p); }
    uint32_t Store(const void* value, uint8_t type, uint32_t count, StoreRowVerdict& verdict) {
        const uint32_t at = record->position;
        uint32_t n = 0;
        if (!data) {
            n = image->StoreValue(at, value, type, types, count);
            Refresh();
        } else {
            n = StoreInImage(at, value, count, types.Entry(static_cast<char>(type)), verdict);
        }
        record->position += n;
        record->dataLength = std::max(record->dataLength, record->position);
        return n;
    }
    void Finish(uint32_t table) {
        if (Seek(table - 4u) == 0) {
            uint32_t end = 0;
            if (record->OdPersClassBuffer::Load(&end, kPartWordType, 1) == 4) Seek(end);
        }
        record->ResetOrigin();
    }

private:
    // OdBufInfo::StoreValue's steps on the image's bytes found before: the stored size (the width
    // judged for the count, or the row's measure of the value), the image grown when the value
    // ends past the data (its bytes found again), the value's bytes inside the image, and the
    // row's store (or the copy it makes) of exactly that size; the bytes written, 0 when a step
    // fails.
    uint32_t StoreInImage(uint32_t at, const void* value, uint32_t count, const OdTypeEntry& row,
                          StoreRowVerdict& verdict) {
        const StoreRowVerdict& judged = verdict.Of(row, count);
        const int64_t size = judged.countOnly ? judged.width : row.SizeGet(value, 8, 1, count);
        if (size <= 0) return 0;
        const auto n = static_cast<uint32_t>(size);
        const uint32_t end = at + n;
        if (end >= image->dataLength) {
            if (!image->Grow(end)) return 0;
            Refresh();
        }
        if (!data || int64_t{image->prefixLength} + at + n > image->image.Size()) return 0;
        unsigned char* p = data + at;
        if (judged.countOnly && judged.copies) {
            std::memmove(p, value, n);
            return n;
        }
        return row.Store(p, value, 1, count) == size ? n : 0;
    }
    void Refresh() {
        data = nullptr;
        const int64_t end = int64_t{image->prefixLength} + image->dataLength;
        unsigned char* start = image->image.GetSegment(0);
        if (start && image->image.Size() >= end) data = start + image->prefixLength;
    }

    OdPersClassBuffer* record;
    OdBufInfo* image;
    const OdTypeMgr& types;
    unsigned char* data = nullptr;
};

// Writes the single part of plan as OdMetaClass::StoreToBuffer writes it through a class buffer
// on the record: the origin at the part's start and room for the table and the fixed data; per
// entry the seek (a variable part's offset written into the table first, then the seek to the
// part's cursor, which its value moves on) and the values, the first failed seek ending the
// entries with its result; then the end of the parts into the table's last word, and the buffer
// behind them.
int WritePart(const DirectPlan& plan, const char* object, OdPersClassBuffer* record) {
    const DirectPart& part = plan.parts[0];
    record->MarkOrigin();
    uint32_t cursor = uint32_t{part.table} + part.fixedSize;
    record->OdPersClassBuffer::Extend(cursor);
    RecordWrites writes(record);  // the image's bytes as the room made for the part left them
    int result = 0;
    for (uint32_t i = 0; i < part.count && result == 0; ++i) {
        const DirectEntry& e = plan.entries[part.first + i];
        result = writes.Seek(e.bufpos);
        const bool variable = e.bufpos < part.table;
        if (variable) {
            writes.Store(&cursor, kPartWordType, 1, part.wordStoreVerdict);
            result = writes.Seek(cursor);
        }
        if (result != 0) break;
        const uint32_t n = writes.Store(object + e.memory, e.type, e.count, e.storeVerdict);
        if (variable) cursor += n;
    }
    writes.Seek(part.table - 4u);
    writes.Store(&cursor, kPartWordType, 1, part.wordStoreVerdict);
    writes.Seek(cursor);
    writes.Finish(part.table);
    return result;
}

}  // namespace

namespace odstoreform {

bool StoreClassPartDirect(OdMetaClass* cls, void* object, OdBuffer* buffer, int& result) {
    result = 0;
    if (!DirectStoreSwitch().load(std::memory_order_relaxed)) return false;
    // Only the record's own buffer, as the direct read: a class part nested in another class
    // buffer counts its positions from that buffer's origin. The buffer's data length may stand
    // ahead of its image's (a new record's room before the header is written): each store and
    // seek below keeps to the one the buffer's own would use.
    OdPersClassBuffer* record = buffer->GetPersBuffer();
    if (!record || static_cast<OdBuffer*>(record) != buffer || !record->GetEntry()) return false;
    // The read plan of the class, when it is one part of values only (an embedded class value
    // is stored through its own class buffer).
    DirectPlan own;
    KeptPlan* kept = nullptr;
    KeptPlans& plans = keptStorePlans;  // the thread's, looked up once
    const DirectPlan* plan = PlanOf(plans, cls, own, kept);
    const bool direct = plan && plan->partCount == 1;
    if (direct) {
        result = WritePart(*plan, static_cast<const char*>(object), record);
        ++plans.stored;
    }
    if (kept) kept->inUse = false;
    return direct;
}

// ---- plain layouts kept per class ---------------------------------------------------------------

namespace {

// A class's plain layout as judged under one value of the layout mark (plain false: the layout
// holds an entry of another kind, or more than PlainLayout::kMaxEntries). Kept per thread, as the
// read plans are; cls null: nothing kept. What the judgement reads (the layout's entries, their
// members, flags and storage) moves the mark when it changes, and it resolves no handle, so a
// kept layout is the one a fresh judgement would give while the mark stands. Zero at the
// thread's start (no constructor, as the read plans' slots).
struct KeptPlainLayout {
    const OdMetaClass* cls;
    uint64_t mark;
    bool plain;
    uint32_t count;
    OdMemberParam* entries[PlainLayout::kMaxEntries];
};

constexpr uint32_t kKeptPlainLayouts = 8;  // classes a thread stores in turn (a power of two)

struct KeptPlainLayouts {
    KeptPlainLayout slots[kKeptPlainLayouts];
    uint64_t judged;  // layouts judged afresh on this thread
};

thread_local KeptPlainLayouts keptPlainLayouts;

}  // namespace

bool ReadPlainLayout(OdMetaClass* cls, PlainLayout& plain) {
    KeptPlainLayouts& kept = keptPlainLayouts;  // the thread's, looked up once
    if (!KeptPlansSwitch().load(std::memory_order_relaxed)) {
        ++kept.judged;
        return JudgePlainLayout(cls, plain);
    }
    KeptPlainLayout& slot = SlotOf(kept.slots, cls);
    const uint64_t mark = LayoutMark();
    if (slot.cls != cls || slot.mark != mark) {
        ++kept.judged;
        // The judgement reads no kept layout, so the slot is filled in place.
        PlainLayout judged;
        slot.cls = nullptr;
        slot.plain = JudgePlainLayout(cls, judged);
        slot.count = judged.count;
        std::copy_n(judged.entries, judged.count, slot.entries);
        slot.cls = cls;
        slot.mark = mark;
    }
    if (!slot.plain) return false;
    plain.count = slot.count;
    std::copy_n(slot.entries, slot.count, plain.entries);
    return true;
}

}  // namespace odstoreform

void OdSetDirectRecordLoad(bool on) { DirectLoadSwitch().store(on, std::memory_order_relaxed); }

void OdSetDirectRecordStore(bool on) { DirectStoreSwitch().store(on, std::memory_order_relaxed); }

void OdSetKeptReadPlans(bool on) { KeptPlansSwitch().store(on, std::memory_order_relaxed); }

uint64_t OdLayoutMarkNow() { return LayoutMark(); }

uint64_t OdReadPlansJudged() { return keptPlans.judged; }

uint64_t OdDirectStoresMade() { return keptStorePlans.stored; }

uint64_t OdPlainLayoutsJudged() { return odstoreform::keptPlainLayouts.judged; }

// ---- classes ----------------------------------------------------------------------------------

int OdMetaType::StoreToBuffer(void*, OdBuffer*, uint32_t) { return kAbstractKind; }
int OdMetaType::LoadFromBuffer(void*, OdBuffer*, int, uint16_t) { return kAbstractKind; }

int OdMetaClass::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    int direct = 0;
    if (StoreClassPartDirect(this, object, buffer, direct)) return direct;
    OdClassBuffer parts(*buffer, numVarMembers, fixedDiskSize);
    int result = 0;
    // Basic members only: the entries as read under one section, not one section an entry.
    PlainLayout plain;
    if (ReadPlainLayout(this, plain)) {
        for (uint32_t i = 0; i < plain.count && result == 0; ++i)
            result = plain.entries[i]->Store(object, &parts);
    } else {
        result = EachLayoutEntry(
            this, [&](OdMemberParam* entry) { return entry->Store(object, &parts); });
    }
    parts.SeekEnd();
    return result;
}

int OdMetaClass::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t refresh) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    // An object loaded again in place may be a description (its members' kinds and counts, a
    // class's member list): the plans kept before do not outlive it.
    std::optional<LayoutChangeScope> inPlace;
    if (refresh != 0) inPlace.emplace();
    if (!HoldsClassBuffer(buffer, this)) return kReadFailed;
    int direct = 0;
    if (LoadClassPartDirect(this, object, buffer, direct)) return direct;
    OdClassBuffer parts(*buffer, numVarMembers, fixedDiskSize);
    return EachLayoutEntry(
        this, [&](OdMemberParam* entry) { return entry->Load(object, &parts, refresh); });
}

int OdMemberParam::Store(void* objectAddress, OdClassBuffer* buffer) {
    if (!member || (flags & 4) != 0 || !member->IsStored()) return 0;
    const int seek = buffer->SeekPartWrite(static_cast<uint32_t>(bufpos));
    if (seek != 0) return seek;
    return member->StoreValue(static_cast<char*>(objectAddress) + memoffset, buffer);
}

int OdMemberParam::Load(void* objectAddress, OdClassBuffer* buffer, uint16_t refresh) {
    if (!member || (flags & 4) != 0 || !member->IsStored()) return 0;
    const int seek = buffer->SeekPartRead(static_cast<uint32_t>(bufpos));
    if (seek != 0) return seek;
    return member->LoadValue(static_cast<char*>(objectAddress) + memoffset, buffer, 0, refresh);
}

// ---- members ----------------------------------------------------------------------------------

int OdMember::StoreValue(void*, OdBuffer*) { return kNoDescription; }
int OdMember::LoadValue(void*, OdBuffer*, int, uint16_t) { return kNoDescription; }

int OdTypeMember::StoreValue(void* memory, OdBuffer* buffer) {
    // Any access but embedding keeps a pointer in the object (see OdMember::Prepare).
    if (accmeth != 1) return kNotOffered;
    OdMetaType* linked = Resolve(linkedType);
    if (OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr) {
        char* element = static_cast<char*>(memory);
        for (uint32_t i = 0; i < NumArrItems; ++i, element += basic->memSize)
            basic->StoreToBuffer(element, buffer, 0);
        return 0;
    }
    if (NumArrItems != 0) buffer->Store(memory, typeId, NumArrItems);
    return 0;
}

int OdTypeMember::LoadValue(void* memory, OdBuffer* buffer, int, uint16_t refresh) {
    if (accmeth != 1) return kNotOffered;
    OdMetaType* linked = Resolve(linkedType);
    if (OdMetaBasicType* basic = linked ? linked->AsMetaBasicType() : nullptr) {
        char* element = static_cast<char*>(memory);
        for (uint32_t i = 0; i < NumArrItems; ++i, element += basic->memSize)
            basic->LoadFromBuffer(element, buffer, 0, refresh);
        return 0;
    }
    // A type this database's type manager does not know is left as it is.
    if (!OdTypeMgr::IsValidType(static_cast<char>(typeId))) return 0;
    if (NumArrItems == 0) return 0;
    return buffer->Load(memory, typeId, NumArrItems) == 0 ? kReadFailed : 0;
}

int OdNonPersClassMember::StoreValue(void* memory, OdBuffer* buffer) {
    return StoreElements(this, TypeOfKind(this, IsNonPersClass), memory, buffer);
}

int OdNonPersClassMember::LoadValue(void* memory, OdBuffer* buffer, int, uint16_t refresh) {
    return LoadElements(this, TypeOfKind(this, IsNonPersClass), memory, buffer, refresh);
}

int OdPersClassMember::StoreValue(void* memory, OdBuffer* buffer) {
    OdMetaType* type = GetTypeDesc();
    OdMetaPersClass* cls = type ? type->AsMetaPersClass() : nullptr;
    if (!cls) return kNoDescription;
    if (accmeth == 1) return StoreElements(this, cls, memory, buffer);
    return ForEachElement(this, memory, sizeof(void*), [&](void* element) {
        void* pointer = *static_cast<void**>(element);
        OdObject* object = pointer ? cls->GetObject(pointer) : nullptr;
        const int followed = FollowObject(object, buffer, modifier);
        const OdRef ref = ReferenceOf(object);
        if (buffer->Store(&ref, OdT_REF, 1) == 0 && followed == 0) return kReadFailed;
        return followed;
    });
}

int OdPersClassMember::LoadValue(void* memory, OdBuffer* buffer, int, uint16_t refresh) {
    OdMetaType* type = GetTypeDesc();
    OdMetaPersClass* cls = type ? type->AsMetaPersClass() : nullptr;
    if (!cls) return kNoDescription;
    if (accmeth == 1) return LoadElements(this, cls, memory, buffer, refresh);
    OdBase* base = buffer->GetBase();
    return ForEachElement(this, memory, sizeof(void*), [&](void* element) {
        void*& pointer = *static_cast<void**>(element);
        OdRef ref;
        const bool read = buffer->Load(&ref, OdT_REF, 1) != 0;
        // Memory that is refreshed gives back the object it held unless the record names it.
        if (refresh && pointer) {
            OdObject* held = cls->GetObject(pointer);
            if (!read || !held || ReferenceOf(held) != ref) {
                if (held) held->Forget();
                pointer = nullptr;
            }
        } else {
            pointer = nullptr;
        }
        if (!read) return kReadFailed;
        if (pointer || !NamesObject(ref)) return 0;
        OdObject* fetched = nullptr;
        const int rc = Fetch(base, ref, fetched);
        if (rc < 0 || !fetched) return ReferentGone(rc) || rc >= 0 ? 0 : rc;
        pointer = PointerFor(cls, fetched);
        return 0;
    });
}

int OdOnDemandMember::StoreValue(void* memory, OdBuffer* buffer) {
    return StoreElements(this, TypeOfKind(this, IsOnDemand), memory, buffer);
}

int OdOnDemandMember::LoadValue(void* memory, OdBuffer* buffer, int, uint16_t refresh) {
    return LoadElements(this, TypeOfKind(this, IsOnDemand), memory, buffer, refresh);
}

int OdContainerMember::StoreValue(void* memory, OdBuffer* buffer) {
    if (accmeth != 1 && !AsPersContainerMember()) return kNotOffered;
    return StoreElements(this, TypeOfKind(this, IsAnyType), memory, buffer);
}

int OdContainerMember::LoadValue(void* memory, OdBuffer* buffer, int, uint16_t refresh) {
    if (accmeth != 1 && !AsPersContainerMember()) return kNotOffered;
    return LoadElements(this, TypeOfKind(this, IsAnyType), memory, buffer, refresh);
}

int OdPersContainerMember::StoreValue(void* memory, OdBuffer* buffer) {
    if (!GetDesc()) return kNoDescription;
    return OdContainerMember::StoreValue(memory, buffer);
}

int OdPersContainerMember::LoadValue(void* memory, OdBuffer* buffer, int reserved,
                                     uint16_t refresh) {
    if (!GetDesc()) return kNoDescription;
    return OdContainerMember::LoadValue(memory, buffer, reserved, refresh);
}

// ---- lazy references --------------------------------------------------------------------------

namespace odstoreform {

int StoreOnDemand(OdOnDemand* od, OdBuffer* buffer, uint32_t modifier) {
    OdBase* own = buffer->GetBase();
    OdBase* target = od->GetBase();
    OdRef ref = od->GetRef();
    if (own && target == own) {
        if (own->CurrentTransaction() != od->GetResource().GetTransaction()) return kTransMismatch;
    } else if (own && !target) {
        if (od->GetParentResource().GetBase() != own && NamesObject(ref) &&
            ref.GetDatabase() != 0) {
            od->AssignParent(own);
            const int opened = od->OpenForeignBase();
            if (opened < 0) return opened;
            target = od->GetBase();
        }
    } else if (own && target) {
        if (TransactionCheckOn() && own->CurrentTransaction() != od->GetTransaction())
            return kTransMismatch;
        int16_t known = 0;
        if (own->GetBaseDirectory().FindId(target->GetServer(), target->GetDbName(), known) == 0)
            ref = static_cast<uint16_t>(known);
    }
    const bool targetOpen = target && target->GetState() == OdOPENED;
    OdMgr* manager = targetOpen ? target->GetMgr() : nullptr;
    if (NamesObject(ref) && manager) {
        OdObject* inMemory = nullptr;
        const bool found = manager->IsInMemory(ref.GetObjId(), inMemory, nullptr) != 0;
        if (FollowsLazyReferences(buffer, modifier) && found && inMemory &&
            !inMemory->isVisited()) {
            const int stored = inMemory->Store(static_cast<OdDepthMode>(buffer->depthMode));
            if (stored < 0) return stored;
            ref = inMemory->GetObjId();
        } else if (found && inMemory && ref.GetObjId().GetBlock() < 2) {
            ref = inMemory->GetObjId();  // the object's record address, once it has one
        }
    }
    return buffer->Store(&ref, OdT_REF, 1) == 0 ? kReadFailed : 0;
}

int LoadOnDemand(OdOnDemand* od, OdBuffer* buffer, uint16_t refresh) {
    OdRef ref;
    if (buffer->Load(&ref, OdT_REF, 1) == 0) return kReadFailed;
    if (refresh && od->GetRef() != ref) od->Forget();
    OdBase* own = buffer->GetBase();
    od->Assign(ref.GetDatabase() == 0 ? own : nullptr);
    od->AssignParent(own);
    od->SetRef(ref);
    return 0;
}

}  // namespace odstoreform

int OdMetaOnDemand::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    return StoreOnDemand(static_cast<OdOnDemand*>(AdjustFor(object, this, refHandle)), buffer,
                         modifier);
}

int OdMetaOnDemand::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t refresh) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    return LoadOnDemand(static_cast<OdOnDemand*>(AdjustFor(object, this, refHandle)), buffer,
                        refresh);
}

// ---- basic types ------------------------------------------------------------------------------

int OdMetaBasicType::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    buffer->Store(object, typeId, 1);
    return 0;
}

int OdMetaBasicType::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t) {
    if (!object || !buffer) return OdERR_ILLEGAL_PARAM;
    return buffer->Load(object, typeId, 1) == 0 ? kReadFailed : 0;
}

// ---- persistent containers --------------------------------------------------------------------

namespace {

// Elements of a generic container of generic persistent objects travel by their start address.
void* ElementAddress(OdMetaPersContainer* container, OdMetaType* element, void* current) {
    OdMetaPersClass* cls = element->AsMetaPersClass();
    if (!current || !cls || container->factoryRow || cls->factoryRow) return current;
    return static_cast<OdObject*>(current)->GetStartAddress();
}

// The basic containers never destroy their elements: before a generic container is cleared its
// element values are taken down through the generic destructor (strings, sets and references
// would be lost otherwise). A compiled container's elements are its own class's.
void TakeDownGenericElements(OdMetaPersContainer* container, OdBasicContainer* rep,
                             OdMetaType* element, OdBase* base) {
    const OdCanonicMakers* generic = OdGetCanonicMakers();
    if (container->factoryRow || !element || element->AsMetaPersClass() || !generic ||
        !generic->destroyValue)
        return;
    std::unique_ptr<OdBasicIterator> it(rep->Begin());
    for (; it && it->NotDone(); it->Next())
        if (void* value = it->Current()) generic->destroyValue(base, element, value, 1);
}

}  // namespace

int OdMetaPersContainer::StoreToBuffer(void* object, OdBuffer* buffer, uint32_t modifier) {
    const int classPart = OdMetaClass::StoreToBuffer(object, buffer, modifier);
    if (classPart != 0) return classPart;
    auto* container = static_cast<OdBasicContainer*>(GetContainerAddress(GetObject(object)));
    if (!container) return 0;
    const uint32_t count = container->GetNum();
    if (buffer->Store(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    if (count == 0) return 0;
    OdMetaType* element = Resolve(elementHandle);
    if (!element) return kNoDescription;
    std::unique_ptr<OdBasicIterator> it(container->Begin());
    int result = 0;
    for (; it && result == 0 && it->NotDone(); it->Next())
        result =
            element->StoreToBuffer(ElementAddress(this, element, it->Current()), buffer, modifier);
    return result;
}

int OdMetaPersContainer::LoadFromBuffer(void* object, OdBuffer* buffer, int, uint16_t refresh) {
    const int classPart = OdMetaClass::LoadFromBuffer(object, buffer, 0, refresh);
    if (classPart != 0) return classPart;
    auto* container = static_cast<OdBasicContainer*>(GetContainerAddress(GetObject(object)));
    if (!container) return 0;
    uint32_t count = 0;
    if (buffer->Load(&count, OdT_DWORD, 1) == 0) return kReadFailed;
    // Every element takes at least one byte: a count beyond the bytes left is damage, and
    // must not ask for room by the billion.
    if (count > BytesLeft(buffer)) return kReadFailed;
    OdBase* base = buffer->GetBase();
    OdMetaType* element = Resolve(elementHandle);
    if (refresh) {
        TakeDownGenericElements(this, container, element, base);
        container->Clear();
    }
    container->Assign(base);
    container->SetExpectedSize(count);
    if (!element) return kNoDescription;
    for (uint32_t i = 0; i < count; ++i) {
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        if (container->PrepareInsert(place, node, nullptr) != 0 || !place) return kElementNotPlaced;
        OdPtr2SurrTuple* tuple = nullptr;
        void* made = element->MakeObject(base, nullptr, tuple, place);
        // A value of a class without maker is read into the zeroed place itself.
        if (!made && !element->AsMetaPersClass()) made = place;
        const int loaded =
            made ? element->LoadFromBuffer(ElementAddress(this, element, made), buffer, 0, 0)
                 : kNoDescription;
        if (loaded != 0) {
            container->Delete(node);
            return loaded;
        }
        container->PostInsert(node);
        container->IncrLength(1);
    }
    return 0;
}
