// Object buffers and the record header.
#include <odcore/odbuffer.h>

#include <odcore/odcache.h>

#include "odblockcache_p.h"
#include "oddatafile_p.h"

#include <odbasics/codec.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>

// ---- record header ----

OdRecordHeader::OdRecordHeader(const OdRef& ref) { *this = ref; }

OdRecordHeader::OdRecordHeader(const OdRef& ref, const unsigned short& word) {
    *this = ref;
    // This has to follow the assignment, which clears properties to zero.
    properties = word;
}

OdRecordHeader::~OdRecordHeader() {
    objectLow = 0;
    objectHigh = classNumber = classVersion = properties = database = 0;
    blockId = 0;
}

OdRef OdRecordHeader::GetRef() const {
    return OdRef(OdObjId(objectHigh, objectLow, blockId), database, OdClassId(classNumber, classVersion));
}

// Takes over the identity parts of the ref and drops any earlier properties. The result is a copy,
// so a call chained onto it does not change this header.
OdRecordHeader OdRecordHeader::operator=(const OdRef& ref) {
    objectLow = ref.GetObjId().GetLow();
    objectHigh = ref.GetObjId().GetHigh();
    blockId = ref.GetObjId().GetBlock();
    database = ref.GetDatabase();
    classNumber = ref.GetClassId().GetClass();
    classVersion = ref.GetClassId().GetVersion();
    properties = 0;
    return *this;
}

OdRecordHeader OdRecordHeader::SetProperties(uint16_t word) {
    properties = word;
    return *this;
}

OdRecordHeader OdRecordHeader::SetBlockId(uint32_t id) {
    blockId = id;
    return *this;
}

// ---- OdBuffer ----

OdBuffer::OdBuffer(const OdTypeMgr* tm, uint32_t depth, OdBuffer* outer)
    : depthMode(depth), typeMgr(tm), delegate(outer) {}

// The unused int only tells this constructor apart from the copy constructor. The new buffer
// shares the delegate and starts at the same position and origin.
OdBuffer::OdBuffer(const OdBuffer& other, int)
    : depthMode(other.depthMode),
      typeMgr(other.typeMgr),
      delegate(other.delegate),
      position(other.position),
      origin(other.origin),
      base(other.base) {}

OdBuffer::~OdBuffer() = default;

const OdTypeMgr& OdBuffer::TypeMgr() const { return typeMgr ? *typeMgr : OdStorageTypeMgr(); }

// From here on, Seek and Extend count from the current position: with the origin at 100, Seek(8)
// goes to 108. Marks do not stack, since ResetOrigin goes back to 0 and not to an earlier mark.
void OdBuffer::MarkOrigin() { origin = position; }
void OdBuffer::ResetOrigin() { origin = 0; }

void OdBuffer::Extend(uint32_t n) {
    if (delegate) delegate->Extend(origin + n);
}

uint8_t* OdBuffer::GetStatus() { return delegate ? delegate->GetStatus() : nullptr; }

// Each nesting level adds its own origin before passing the offset outward, so the innermost
// buffer can work with offsets from its own start. The position moves even when the seek fails.
int OdBuffer::Seek(uint32_t p) {
    position = origin + p;
    return delegate ? delegate->Seek(origin + p) : OdERR_BUFFER_CORRUPT;
}

uint32_t OdBuffer::Store(const void* value, uint8_t type, uint32_t count) {
    const uint32_t n = delegate ? delegate->Store(value, type, count) : 0;
    position += n;
    return n;
}

uint32_t OdBuffer::Load(void* value, uint8_t type, uint32_t count) {
    const uint32_t n = delegate ? delegate->Load(value, type, count) : 0;
    position += n;
    return n;
}

uint32_t OdBuffer::Skip(uint32_t n) {
    const uint32_t done = delegate ? delegate->Skip(n) : 0;
    position += done;
    return done;
}

// ---- OdClassBuffer ----

OdClassBuffer::OdClassBuffer(OdBuffer& outer, uint32_t parts, uint32_t reserve)
    : OdBuffer(outer.typeMgr, outer.depthMode, &outer) {
    // The mark must come before Extend, so that the table and every offset in it count from the
    // start of this class's data.
    outer.MarkOrigin();
    // One 4-byte offset per part and a last one for the end: 3 parts give 16 bytes, with the parts
    // at 0, 4 and 8 and the end at 12. Part data starts after the table and the reserve.
    tableSize = static_cast<uint16_t>(4 * (parts + 1));
    partCursor = tableSize + reserve;
    Extend(partCursor);
}

OdClassBuffer::~OdClassBuffer() {
    partMode = 0;
    // Reads the end offset that SeekEnd stored and leaves the outer buffer just behind this
    // class's data. The origin may be reset only afterwards, because these seeks depend on it.
    if (Seek(tableSize - 4u) == 0) {
        uint32_t end = 0;
        if (Load(&end, 6, 1) == 4) Seek(end);
    }
    delegate->ResetOrigin();
}

OdPersClassBuffer* OdClassBuffer::GetPersBuffer() { return delegate->GetPersBuffer(); }
uint8_t* OdClassBuffer::GetStatus() { return delegate->GetStatus(); }

uint32_t OdClassBuffer::Store(const void* value, uint8_t type, uint32_t count) {
    const uint32_t n = OdBuffer::Store(value, type, count);
    // Mode 1 means a part is being written, mode 2 that one is being read. In mode 0, as for table
    // entries, the part cursor stays where it is.
    if (partMode == 1) partCursor += n;
    return n;
}

uint32_t OdClassBuffer::Load(void* value, uint8_t type, uint32_t count) {
    const uint32_t n = OdBuffer::Load(value, type, count);
    if (partMode == 2) partCursor += n;
    return n;
}

uint32_t OdClassBuffer::Skip(uint32_t n) {
    if (partMode != 1) return 0;
    const uint32_t done = OdBuffer::Skip(n);
    partCursor += done;
    return done;
}

// The entry is a byte offset into the table, not a part number. With 3 parts and no reserve, entry
// 0 receives 16; after 10 bytes of data, entry 4 receives 26. An offset at or past the table is a
// plain seek that leaves the part cursor alone.
int OdClassBuffer::SeekPartWrite(uint32_t entry) {
    int r = Seek(entry);
    // Mode 0 keeps the Store of the table entry from advancing the cursor that is being recorded.
    partMode = 0;
    if (entry < tableSize) {
        const uint32_t cursor = partCursor;
        Store(&cursor, 6, 1);
        r = Seek(partCursor);
        if (r == 0) partMode = 1;
    }
    return r;
}

int OdClassBuffer::SeekPartRead(uint32_t entry) {
    int r = Seek(entry);
    partMode = 0;
    if (entry < tableSize) {
        uint32_t cursor = 0;
        // On a short read the mode stays 0 and the part cursor keeps its old value.
        if (Load(&cursor, 6, 1) != 4) return OdERR_BUFFER_CORRUPT;
        partCursor = cursor;
        r = Seek(partCursor);
        if (r == 0) partMode = 2;
    }
    return r;
}

// Call this after the last part is written: it records the final cursor in the last table entry,
// where the destructor looks for it.
void OdClassBuffer::SeekEnd() {
    partMode = 0;
    Seek(tableSize - 4u);
    const uint32_t cursor = partCursor;
    Store(&cursor, 6, 1);
    Seek(partCursor);
}

// ---- OdPersClassBuffer ----

OdPersClassBuffer::OdPersClassBuffer(OdBufferCollection* c, uint32_t o, const OdTypeMgr* tm,
                                     uint32_t depth)
    : OdBuffer(tm, depth, nullptr), cache(c), owner(o) {}

OdPersClassBuffer::OdPersClassBuffer(OdBufferCollection* c, uint32_t o, int16_t level, OdObjId& id,
                                     unsigned short parts, uint32_t dataSize, unsigned short& hit,
                                     const OdTypeMgr* tm, uint32_t depth)
    : OdBuffer(tm, depth, nullptr), cache(c), owner(o) {
    // The planned size is set before anything is stored, so that the Seek past the header below
    // stays within dataLength.
    dataLength = OdRECORD_HEADER_SIZE + 4 * (uint32_t{parts} + 1) + dataSize;
    hit = 0;
    if (cache) entry = cache->Register(id, owner, level, hit, dataLength, 0, OdREG_WRITE_NEW);
    Seek(OdRECORD_HEADER_SIZE);
}

OdPersClassBuffer::OdPersClassBuffer(unsigned short& ok, OdBufferCollection* c, uint32_t o,
                                     int16_t level, OdObjId& id, unsigned short& hit,
                                     unsigned short mode, const OdTypeMgr* tm, uint32_t depth)
    : OdBuffer(tm, depth, nullptr), cache(c), owner(o) {
    hit = 0;
    // In a reading mode, a hit of 0 means this thread has the entry's wait lock and has to fill
    // the image; other readers of the object wait until Release gives the lock up.
    if (cache) entry = cache->Register(id, owner, level, hit, 0, 0, mode);
    ok = entry && !entry->IsDeleted() ? 1 : 0;
    dataLength = ok ? entry->dataLength : 0;
}

void* OdPersClassBuffer::operator new(size_t size) {
    return OdTakeBlockFor<OdPersClassBuffer>(size);
}

void OdPersClassBuffer::operator delete(void* block, size_t size) {
    OdGiveBlockOf<OdPersClassBuffer>(block, size);
}

OdPersClassBuffer::OdPersClassBuffer(const OdPersClassBuffer& other)
    : OdBuffer(other, 0), entry(other.entry), dataLength(other.dataLength), cache(other.cache),
      owner(other.owner) {
    // Both buffers now share one entry, and each gives back one link when it unbinds.
    if (entry) entry->IncrementLinkCount();
}

OdPersClassBuffer::~OdPersClassBuffer() { Unbind(); }

void OdPersClassBuffer::Unbind() {
    if (entry && cache) cache->Release(entry);
    entry = nullptr;
    dataLength = 0;
}

// Takes over a link the caller already holds and adds none. The position is kept and dataLength is
// left at 0, so the caller sets the length.
void OdPersClassBuffer::Bind(OdBufInfo* e) {
    Unbind();
    entry = e;
}

int OdPersClassBuffer::Register(unsigned short& ok, OdObjId& id, unsigned short& hit, int16_t level,
                                unsigned short mode, unsigned short) {
    // The bound entry already serves this object at this level, so no further link is taken and
    // hit keeps the caller's value.
    if (entry && entry->objectId == id && entry->level == level) {
        ok = 1;
        return 0;
    }
    Unbind();
    hit = 0;
    if (cache) entry = cache->Register(id, owner, level, hit, OdRECORD_HEADER_SIZE, 0, mode);
    ok = entry ? 1 : 0;
    // Each null result gets this code, also when there is no cache or no memory for an entry.
    if (!entry) return OdERR_OBJECT_DELETED;
    // Without a hit the image is still to be filled, so the buffer starts out empty; with one, the
    // position is left unchanged.
    if (hit == 0) {
        Seek(0);
        dataLength = 0;
    } else {
        dataLength = entry->dataLength;
    }
    // A deleted entry stays bound, and its link is given back by the next Unbind.
    if (entry->IsDeleted()) {
        ok = 0;
        return OdERR_OBJECT_DELETED;
    }
    return 0;
}

void OdPersClassBuffer::Extend(uint32_t n) {
    if (!entry) return;
    // Grow never shortens the data, and it zeroes the bytes it adds.
    entry->Grow(origin + n);
    dataLength = entry->dataLength;
}

uint8_t* OdPersClassBuffer::GetStatus() { return entry ? entry->status : nullptr; }

int OdPersClassBuffer::Seek(uint32_t p) {
    position = origin + p;
    // The end itself is a valid place, for appending: with 40 bytes of data and origin 0, Seek(40)
    // succeeds and Seek(41) fails.
    return position > dataLength ? OdERR_BUFFER_CORRUPT : 0;
}

uint32_t OdPersClassBuffer::Store(const void* value, uint8_t type, uint32_t count) {
    if (!entry) return 0;
    const uint32_t n = entry->StoreValue(position, value, type, TypeMgr(), count);
    position += n;
    // Overwriting inside the data keeps its length: of 40 bytes, storing 4 at 10 leaves 40, while
    // storing 4 at 38 makes it 42.
    dataLength = std::max(dataLength, position);
    return n;
}

uint32_t OdPersClassBuffer::Load(void* value, uint8_t type, uint32_t count) {
    if (!entry) return 0;
    // A value that runs past the end of the data loads nothing, and the position then stays put.
    const uint32_t n = entry->LoadValue(position, value, type, TypeMgr(), count);
    position += n;
    return n;
}

uint32_t OdPersClassBuffer::Skip(uint32_t n) {
    if (!entry) return 0;
    // Skipping past the end lengthens the data with zero bytes; skipping inside it leaves the
    // existing bytes alone.
    const uint32_t done = entry->Reserve(position, n);
    position += done;
    dataLength = std::max(dataLength, position);
    return done;
}

// Makes room in the image only; the data length does not change until SetDataLen or a store.
void OdPersClassBuffer::ReserveData(uint32_t n) {
    if (!entry) return;
    const int32_t total = static_cast<int32_t>(entry->prefixLength + n);
    if (entry->image.Size() < total) entry->image.SizeSet(total);
}

// The total includes the prefix: with a prefix of 4, a total of 104 gives 100 bytes of data. The
// length is read back because the entry lowers it when the image cannot grow.
void OdPersClassBuffer::SetDataLen(uint32_t total) {
    if (!entry) return;
    entry->SetDataLen(total);
    dataLength = entry->dataLength;
}

// The image begins with the prefix, so data offset 0 lies at prefixLength in it.
MemFile* OdPersClassBuffer::GetBIData() { return entry ? &entry->image : nullptr; }

// The header goes to the start of the data whatever the current position is, and the position then
// moves just behind it.
void OdPersClassBuffer::WriteHeader(const OdRecordHeader& header) {
    if (!entry) return;
    entry->WriteHeader(header);
    dataLength = std::max(dataLength, entry->dataLength);
    position = OdRECORD_HEADER_SIZE;
}

// The block id comes from the entry's object id or, if that is 0, from the first 4 bytes of a long
// enough prefix. With no entry or too little data, the caller gets a default header and position
// 0.
void OdPersClassBuffer::ReadHeader(OdRecordHeader& header) {
    if (!entry || entry->ReadHeader(header) == 0) {
        header = OdRecordHeader();
        position = 0;
        return;
    }
    position = OdRECORD_HEADER_SIZE;
}
