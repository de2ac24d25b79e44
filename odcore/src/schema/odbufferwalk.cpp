// Walking stored records: WalkBuffer of every description and member kind, and the buffer
// walker's handlers, which read the values in stored order.
#include <odcore/odbuffer.h>
#include <odcore/odbufferwalker.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

namespace {

constexpr int kMissingDesc = -2006;  // a description the walk needs is missing
constexpr int kReadFailed = -2025;   // a value could not be read from the buffer

// Narrows to the 32 bits the handlers take; higher bits of a 64-bit long are dropped.
uint32_t Count(unsigned long count) { return static_cast<uint32_t>(count); }

}  // namespace

// ---- WalkBuffer of the description kinds -------------------------------------------------------

int OdMetaType::WalkBuffer(OdBuffer*, OdBufferWalker*, unsigned long) { return kMissingDesc; }

// Visits the members in the walker's range, the last index excluded, and positions the buffer
// before each one. A handler may therefore leave the buffer anywhere without disturbing the next
// member. The count is not used; repetition is up to the caller.
int OdMetaClass::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long) {
    if (!buffer || !walker) return OdERR_ILLEGAL_PARAM;
    // A class buffer finds members by part, any other buffer by plain offset, so the same walk
    // serves both.
    auto* parts = dynamic_cast<OdClassBuffer*>(buffer);
    int result = 0;
    for (uint32_t i = walker->GetFirst(); i < walker->GetLast() && result >= 0; ++i) {
        OdMemberParam* entry = nullptr;
        const int found = GetMemberParam(entry, static_cast<long>(i), OdSTART);
        // A range reaching past the last member ends here with OdERR_END_OF_SET, which the return
        // below turns into 0.
        if (found != 0) {
            result = found;
            break;
        }
        if (!entry) continue;
        const uint32_t position = static_cast<uint32_t>(entry->bufpos);
        const int seek = parts ? parts->SeekPartRead(position) : buffer->Seek(position);
        // The seek result is handed on unchecked, because HandleMember decides what a failed seek
        // means.
        result = walker->HandleMember(buffer, entry->member, seek);
    }
    return result == OdERR_END_OF_SET ? 0 : result;
}

int OdMetaPersContainer::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker,
                                    unsigned long count) {
    // Only the walker is checked, as it is the only pointer used here; the handler for this kind
    // checks the buffer. The other kinds below follow the same pattern, each passing itself to its
    // own handler.
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandlePersContainer(buffer, this, Count(count));
}

int OdMetaOnDemand::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandleOnDemand(buffer, this, Count(count));
}

int OdMetaTypeSet::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandleTypeSet(buffer, this, Count(count));
}

int OdMetaPersClassSet::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker,
                                   unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandlePersClassSet(buffer, this, Count(count));
}

int OdMetaNonPersClassSet::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker,
                                      unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandleNonPersClassSet(buffer, this, Count(count));
}

int OdMetaOnDemandSet::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker,
                                  unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandleOnDemandSet(buffer, this, Count(count));
}

int OdMetaContainerSet::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker,
                                   unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandleContainerSet(buffer, this, Count(count));
}

int OdMetaBasicType::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker, unsigned long count) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    return walker->HandleBaseType(buffer, static_cast<char>(typeId), Count(count));
}

// ---- WalkBuffer of the member kinds ------------------------------------------------------------

int OdMember::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker) {
    OdMetaType* type = GetTypeDesc();
    if (!type) return kMissingDesc;
    // The member's array length becomes the repeat count, so a length of 0 makes the counted
    // handlers read nothing.
    return type->WalkBuffer(buffer, walker, NumArrItems);
}

int OdTypeMember::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    // Needs no type description: the member carries its type id itself.
    return walker->HandleBaseType(buffer, static_cast<char>(typeId), NumArrItems);
}

int OdClassMember::WalkBuffer(OdBuffer* buffer, OdBufferWalker* walker) {
    if (!walker) return OdERR_ILLEGAL_PARAM;
    OdMetaType* type = GetTypeDesc();
    if (!type) return kMissingDesc;
    // With access method 2 the record holds references to persistent objects; with any other it
    // holds the objects' own members in place. Either way the description must be of the matching
    // class kind, or the walk ends with kMissingDesc.
    if (accmeth == 2) {
        OdMetaPersClass* target = type->AsMetaPersClass();
        return target ? walker->HandleOdObjectPtr(buffer, target, NumArrItems) : kMissingDesc;
    }
    OdMetaClass* embedded = type->AsMetaClass();
    return embedded ? walker->HandleEmbeddedObject(buffer, embedded, NumArrItems) : kMissingDesc;
}

// ---- OdBufferWalker ----------------------------------------------------------------------------

OdBufferWalker::OdBufferWalker(OdTypeMgr* typeMgr) : typeMgr(typeMgr) {}
OdBufferWalker::~OdBufferWalker() = default;

// The range is half open: first 1 and last 3 cover members 1 and 2. Embedded objects are walked
// with the same walker, so the range applies to their members too.
void OdBufferWalker::SetRange(uint16_t first, uint16_t last) {
    rangeFirst = first;
    rangeLast = last;
}

int OdBufferWalker::operator()(OdMetaPersClass* cls, OdPersClassBuffer* buffer) {
    if (!cls || !buffer) return OdERR_ILLEGAL_PARAM;
    OdRecordHeader header;
    buffer->ReadHeader(header);
    const OdClassId* own = cls->handle ? cls->handle->GetDescId() : OdInvalidClassId();
    // Class number and version must both match before a value is read, since member positions from
    // another version would not fit this record. A class without a handle is compared with the
    // invalid id.
    if (header.classNumber != own->GetClass() || header.classVersion != own->GetVersion())
        return OdERR_ILLEGAL_PARAM;
    return HandleEmbeddedObject(buffer, cls, 1);
}

int OdBufferWalker::HandleMember(OdBuffer* buffer, OdMember* member, int seek) {
    if (!buffer || !member) return OdERR_ILLEGAL_PARAM;
    // Returning 0 lets the class walk go on with the next member.
    if (seek < 0) return 0;  // a part the stored object does not have
    return member->WalkBuffer(buffer, this);
}

int OdBufferWalker::HandleArrayElement(OdBuffer* buffer, OdMember* member, uint32_t) {
    // The element is read where the buffer stands: seek is passed as 0 and the index is not used.
    return HandleMember(buffer, member, 0);
}

// Loads the values into a temporary array and discards them, so the lasting effect is that the
// buffer has been read past them.
int OdBufferWalker::HandleBaseType(OdBuffer* buffer, char typeId, uint32_t count) {
    if (!buffer) return OdERR_ILLEGAL_PARAM;
    // The walker's own type manager takes precedence over the buffer's.
    const OdTypeMgr& types = typeMgr ? *typeMgr : buffer->TypeMgr();
    if (!OdTypeMgr::IsValidType(typeId)) return kMissingDesc;
    if (count == 0) return 0;
    void* values = types.Create(typeId, count);
    if (!values) return OdERR_OUT_OF_MEMORY;
    const uint32_t taken = buffer->Load(values, static_cast<uint8_t>(typeId), count);
    // Freed before the result is looked at, so a failed read does not leak the array. It needs the
    // same type and count as Create.
    types.Delete(typeId, values, count);
    return taken == 0 ? kReadFailed : 0;
}

int OdBufferWalker::HandleOdObjectPtr(OdBuffer* buffer, OdMetaPersClass* cls, uint32_t count) {
    if (!buffer || !cls) return OdERR_ILLEGAL_PARAM;
    // Reads just the references, one by one; the objects they point to are not opened, and cls
    // only has to be present.
    for (uint32_t i = 0; i < count; ++i) {
        OdRef ref;
        if (buffer->Load(&ref, OdT_REF, 1) == 0) return kReadFailed;
    }
    return 0;
}

int OdBufferWalker::HandleEmbeddedObject(OdBuffer* buffer, OdMetaClass* cls, uint32_t count) {
    if (!buffer || !cls) return OdERR_ILLEGAL_PARAM;
    int result = 0;
    for (uint32_t i = 0; i < count && result >= 0; ++i) {
        // Each object gets a fresh class buffer over the outer one, with its own variable and
        // fixed part sizes. It is destroyed before the next object starts.
        OdClassBuffer parts(*buffer, cls->numVarMembers, cls->fixedDiskSize);
        result = cls->WalkBuffer(&parts, this, 1);
    }
    return result;
}

int OdBufferWalker::HandleOnDemand(OdBuffer* buffer, OdMetaOnDemand* type, uint32_t count) {
    if (!buffer || !type) return OdERR_ILLEGAL_PARAM;
    // The link must lead to a persistent class; each item is then read as a single reference.
    OdMetaType* target = type->GetLinkDesc();
    OdMetaPersClass* cls = target ? target->AsMetaPersClass() : nullptr;
    if (!cls) return kMissingDesc;
    int result = 0;
    for (uint32_t i = 0; i < count && result >= 0; ++i) result = HandleOdObjectPtr(buffer, cls, 1);
    return result;
}

// Leaves the buffer at the set's first element, where the visits carry on.
int OdBufferWalker::ReadCount(OdBuffer* buffer, uint32_t& elements) {
    elements = 0;
    return buffer->Load(&elements, OdT_DWORD, 1) == 0 ? kReadFailed : 0;
}

namespace {

// count sets of the buffer, each a u32 element count and the elements handed to visit; a
// negative result ends the walk, stopOnNonZero also ends a set's elements at a positive one.
template <class Visit>
int WalkSets(OdBuffer* buffer, uint32_t count, bool stopOnNonZero, Visit visit,
             int (*readCount)(OdBuffer*, uint32_t&)) {
    int result = 0;
    // Sets follow one another without gaps: for count 2, stored values 2, a, b, 1, c give two
    // visits, then one. Each visit must read exactly one element, or the next count is read from
    // the wrong place.
    for (uint32_t set = 0; set < count && result >= 0; ++set) {
        uint32_t elements = 0;
        const int read = readCount(buffer, elements);
        if (read != 0) return read;
        // Reset for each set, so a positive result from an earlier one does not carry over and an
        // empty set yields 0.
        result = 0;
        for (uint32_t i = 0; i < elements; ++i) {
            result = visit();
            if (result < 0 || (stopOnNonZero && result != 0)) break;
        }
    }
    return result < 0 ? result : 0;
}

}  // namespace

int OdBufferWalker::HandleTypeSet(OdBuffer* buffer, OdMetaTypeSet* type, uint32_t count) {
    if (!buffer || !type) return OdERR_ILLEGAL_PARAM;
    if (!typeMgr) return 0;
    const char element = static_cast<char>(type->typeId);
    return WalkSets(buffer, count, true,
                    [&] { return HandleBaseType(buffer, element, 1); }, &ReadCount);
}

int OdBufferWalker::HandleNonPersClassSet(OdBuffer* buffer, OdMetaNonPersClassSet* type,
                                          uint32_t count) {
    if (!buffer || !type) return OdERR_ILLEGAL_PARAM;
    // The elements are whole objects stored in place, so each is walked member by member.
    OdMetaType* element = type->GetLinkDesc();
    OdMetaNonPersClass* cls = element ? element->AsMetaNonPersClass() : nullptr;
    if (!cls) return kMissingDesc;
    return WalkSets(buffer, count, false,
                    [&] { return HandleEmbeddedObject(buffer, cls, 1); }, &ReadCount);
}

int OdBufferWalker::HandlePersClassSet(OdBuffer* buffer, OdMetaPersClassSet* type,
                                       uint32_t count) {
    if (!buffer || !type) return OdERR_ILLEGAL_PARAM;
    // Unlike sets of non-persistent classes, these store one reference per element.
    OdMetaType* element = type->GetLinkDesc();
    OdMetaPersClass* cls = element ? element->AsMetaPersClass() : nullptr;
    if (!cls) return kMissingDesc;
    return WalkSets(buffer, count, false,
                    [&] { return HandleOdObjectPtr(buffer, cls, 1); }, &ReadCount);
}

int OdBufferWalker::HandleOnDemandSet(OdBuffer* buffer, OdMetaOnDemandSet* type,
                                      uint32_t count) {
    if (!buffer || !type) return OdERR_ILLEGAL_PARAM;
    OdMetaType* element = type->GetLinkDesc();
    OdMetaOnDemand* ref = element ? element->AsMetaOnDemand() : nullptr;
    if (!ref) return kMissingDesc;
    return WalkSets(buffer, count, false, [&] { return HandleOnDemand(buffer, ref, 1); },
                    &ReadCount);
}

// Reads nothing and returns 0, so the walk continues; the class walk seeks anew before the next
// member.
int OdBufferWalker::HandleContainerSet(OdBuffer*, OdMetaContainerSet*, uint32_t) { return 0; }

int OdBufferWalker::HandlePersContainer(OdBuffer* buffer, OdMetaPersContainer* type,
                                        uint32_t count) {
    if (!buffer || !type) return OdERR_ILLEGAL_PARAM;
    OdMetaType* element = type->GetLinkDesc();
    if (!element) return kMissingDesc;
    int result = 0;
    for (uint32_t i = 0; i < count && result >= 0; ++i) {
        {
            // The container's own part; what it finds does not decide the result.
            OdClassBuffer parts(*buffer, type->numVarMembers, type->fixedDiskSize);
            // The qualified name bypasses virtual dispatch. A plain WalkBuffer call would come
            // back to this handler through OdMetaPersContainer and recurse without end.
            type->OdMetaClass::WalkBuffer(&parts, this, 1);
        }
        // Runs after the block above has closed, so the container's class buffer is gone before
        // the element is read from the outer buffer.
        result = element->WalkBuffer(buffer, this, 1);
    }
    return result;
}
