// The directory record: entries of 50 + 4 k bytes behind a 4-byte head (count, next number).

#include <odindex/dirrec.h>

#include "zivio_p.h"

#include <cstdlib>
#include <cstring>

// Keeps the directory of indexes as one record in memory and edits it in place. Create or Read
// fills the buffer, Add, ReplaceAt and RemoveAt change it, and Write stores it if it is dirty and
// then frees it, so a new Read must come before further use. Entries vary in length and have no
// offset table: lookups walk them from the head by their length fields, which Validate checks on
// reading. Resize opens or closes the room for an entry and Encode fills it. Each successful edit
// raises the change counter.
DirRec::~DirRec() { std::free(buffer); }

// Edits change only the members count and nextNumber; the head bytes in the buffer are brought up
// to date here, before the record is stored.
void DirRec::PutHeader() {
    St16(buffer, count, mode);
    St16(buffer + 2, nextNumber, mode);
}

// The outputs are set only on success. The buffer stays in memory, so entries can be added at
// once.
int DirRec::Create(filemgm_t* file, uint32_t* outId, uint16_t* outSize) {
    mode = file->mode;
    std::free(buffer);
    buffer = static_cast<unsigned char*>(std::malloc(DIR_HEADER_SIZE));
    if (!buffer) return IDX_ERR_NOMEM;
    size = DIR_HEADER_SIZE;
    count = 0;
    nextNumber = 1;
    PutHeader();
    uint32_t newId = 0;
    int r;
    {
        // The inner block limits the lock to the one block call; it is released before the code is
        // mapped.
        BlkLock lock(file);
        r = BlkNew(BlkHandle(file), &newId, buffer, size, 0);
    }
    r = MapDirectoryCode(r, true);
    if (r < 0) return r;
    id = newId;
    *outId = newId;
    *outSize = static_cast<uint16_t>(size);
    counter = 0;
    dirty = false;
    return r;
}

int DirRec::Validate() const {
    if (size < DIR_HEADER_SIZE) return IDX_ERR_BUFFER;
    uint32_t offset = DIR_HEADER_SIZE;
    for (uint16_t i = 0; i < count; ++i) {
        // The offset never exceeds size, because each accepted length fits in the rest, so this
        // unsigned subtraction cannot wrap.
        if (size - offset < DIR_ENTRY_FIXED) return IDX_ERR_BUFFER;
        const uint16_t length = Ld16(buffer + offset, mode);
        const uint16_t k = Ld16(buffer + offset + 8, mode);
        // The stored length must agree with the descriptor count: 2 descriptors need 50 + 8 = 58
        // bytes.
        if (length != DIR_ENTRY_FIXED + 4u * k || length > size - offset) return IDX_ERR_BUFFER;
        offset += length;
    }
    return 0;
}

int DirRec::Read(filemgm_t* file, uint32_t recordId, uint16_t storedSize, uint16_t dirCounter,
                 uint16_t* outCount) {
    mode = file->mode;
    id = recordId;
    counter = dirCounter;
    dirty = false;
    std::free(buffer);
    // At least the head is requested, even when the stored size given is smaller.
    const uint32_t want = storedSize < DIR_HEADER_SIZE ? DIR_HEADER_SIZE : storedSize;
    buffer = static_cast<unsigned char*>(std::calloc(1, want));
    if (!buffer) return IDX_ERR_NOMEM;
    uint32_t length = 0;
    int r;
    {
        BlkLock lock(file);
        r = BlkRead(BlkHandle(file), recordId, want, buffer, &length, 0);
    }
    // A record shorter than requested is accepted; the length reported then limits size below.
    if (r == BLK_WARN_SHORTER) r = 0;
    r = MapDirectoryCode(r, false);
    if (r < 0) {
        // Each failure leaves buffer null, so no half-read record stays behind.
        std::free(buffer);
        buffer = nullptr;
        return r;
    }
    size = length < want ? length : want;
    if (size < DIR_HEADER_SIZE) {
        std::free(buffer);
        buffer = nullptr;
        return IDX_ERR_BUFFER;
    }
    count = Ld16(buffer, mode);
    nextNumber = Ld16(buffer + 2, mode);
    // A corrupt record is refused before any entry is decoded.
    const int v = Validate();
    if (v < 0) {
        std::free(buffer);
        buffer = nullptr;
        return v;
    }
    if (outCount) *outCount = count;
    return r;
}

// An unchanged record is not written, yet its size, count and counter are still reported. The
// buffer is freed in every case, also after a failed write.
int DirRec::Write(filemgm_t* file, uint16_t* outSize, uint16_t* outCount, uint16_t* outCounter) {
    int r = 0;
    if (dirty && buffer) {
        PutHeader();
        {
            BlkLock lock(file);
            r = BlkWrite(BlkHandle(file), id, buffer, size, 0);
        }
        r = MapDirectoryCode(r, true);
        if (r >= 0) dirty = false;
    }
    if (r >= 0) {
        if (outSize) *outSize = static_cast<uint16_t>(size);
        if (outCount) *outCount = count;
        if (outCounter) *outCounter = counter;
    }
    std::free(buffer);
    buffer = nullptr;
    return r;
}

int DirRec::Remove(filemgm_t* file) {
    int r;
    {
        BlkLock lock(file);
        r = BlkDelet(BlkHandle(file), id);
    }
    std::free(buffer);
    buffer = nullptr;
    return MapDirectoryCode(r, true);
}

// When nothing matches, position becomes the count and offset the end of the entries, together
// with the error code.
int DirRec::Find(bool byName, uint16_t number, const char* name, int* position,
                 uint32_t* offset) const {
    uint32_t at = DIR_HEADER_SIZE;
    for (int i = 0; i < count; ++i) {
        const uint16_t length = Ld16(buffer + at, mode);
        bool match;
        if (byName) {
            char stored[DIR_NAME_FIELD];
            std::memcpy(stored, buffer + at + 18, DIR_NAME_FIELD);
            stored[DIR_NAME_MAX] = '\0';
            // Only the first DIR_NAME_MAX characters count, matching what Encode stores: two names
            // that differ only beyond that are the same name here. A null name matches nothing.
            match = name && std::strncmp(stored, name, DIR_NAME_MAX) == 0;
        } else {
            match = Ld16(buffer + at + 2, mode) == number;
        }
        if (match) {
            if (position) *position = i;
            if (offset) *offset = at;
            return 0;
        }
        at += length;
    }
    if (position) *position = count;
    if (offset) *offset = at;
    return IDX_ERR_POSITION;
}

// Changes the entry at offset to newLength bytes and moves the entries behind it. With size 112
// and an entry of 50 bytes at offset 4 growing to 58, the 58 bytes behind it move from 54 to 62
// and size becomes 120.
int DirRec::Resize(uint32_t offset, uint32_t newLength) {
    // At the end of the record there is no old entry, so the old length is 0 and the call appends.
    const uint32_t oldLength = size - offset >= 2 ? Ld16(buffer + offset, mode) : 0;
    const uint32_t newSize = size - oldLength + newLength;
    const uint32_t tail = size - offset - oldLength;
    if (newLength < oldLength) {
        // Shrinking moves the tail before the buffer is cut, as realloc would drop its last bytes;
        // growing needs the larger buffer first. If growing fails, the record is unchanged.
        std::memmove(buffer + offset + newLength, buffer + offset + oldLength, tail);
        auto* p = static_cast<unsigned char*>(std::realloc(buffer, newSize ? newSize : 1));
        if (p) buffer = p;  // a failed shrink keeps the larger buffer
    } else if (newLength > oldLength) {
        auto* p = static_cast<unsigned char*>(std::realloc(buffer, newSize));
        if (!p) return IDX_ERR_NOMEM;
        buffer = p;
        std::memmove(buffer + offset + newLength, buffer + offset + oldLength, tail);
    }
    size = newSize;
    // A removal passes 0 and writes nothing, since the next entry's length field now stands at
    // this offset.
    if (newLength >= 2) St16(buffer + offset, static_cast<uint16_t>(newLength), mode);
    return 0;
}

// The caller must have made room with Resize. Compare functions are not stored.
void DirRec::Encode(uint32_t offset, const DirEntry& e, uint16_t k, const membdsc_t* desc) {
    unsigned char* p = buffer + offset;
    St16(p, static_cast<uint16_t>(DIR_ENTRY_FIXED + 4u * k), mode);
    St16(p + 2, e.number, mode);
    St16(p + 4, e.nodeSize, mode);
    St16(p + 6, e.dupNodeSize, mode);
    St16(p + 8, k, mode);
    St32(p + 10, e.root, mode);
    St32(p + 14, 0, mode);
    std::memset(p + 18, 0, DIR_NAME_FIELD);
    // At most DIR_NAME_MAX characters; the field's zeros end the name.
    std::memcpy(p + 18, e.name, strnlen(e.name, DIR_NAME_MAX));
    p[48] = e.flags;
    p[49] = e.dataLength;
    for (uint16_t i = 0; i < k; ++i) {
        p[50 + 4 * i] = desc[i].type;
        p[51 + 4 * i] = desc[i].length;
        p[52 + 4 * i] = desc[i].flags;
        p[53 + 4 * i] = desc[i].count;
    }
}

int DirRec::Add(const DirEntry& entry, uint16_t k, const membdsc_t* desc, int* position) {
    // All refusals come before Resize, so a failed Add leaves the record as it was.
    if (Find(true, 0, entry.name, nullptr, nullptr) == 0) return IDX_ERR_NAME_EXISTS;
    if (count == 0xFFFF) return IDX_ERR_DIR_FULL;
    uint16_t number = entry.number;
    // A requested number is kept if it is free; 0 or a number in use gets an automatic one.
    if (number == 0 || Find(false, number, nullptr, nullptr, nullptr) == 0) {
        // Numbers go upward from the stored next number; a number that would wrap to 0 is
        // refused rather than handed out.
        number = nextNumber;
        if (number == 0) return IDX_ERR_NUMBERS_USED;
        while (Find(false, number, nullptr, nullptr, nullptr) == 0) {
            if (number == 0xFFFF) return IDX_ERR_NUMBERS_USED;
            ++number;
        }
    }
    const uint32_t offset = size;
    const int r = Resize(offset, DIR_ENTRY_FIXED + 4u * k);
    if (r < 0) return r;
    DirEntry e = entry;
    e.number = number;
    Encode(offset, e, k, desc);
    // With next number 5, a requested 9 makes it 10. After 0xFFFF the cast gives 0, which the
    // automatic numbering above takes as none left.
    if (number >= nextNumber || nextNumber == 0) nextNumber = static_cast<uint16_t>(number + 1);
    if (position) *position = count;
    ++count;
    ++counter;
    dirty = true;
    return 0;
}

// The position must already be checked against the count, as the walk trusts each length field.
static uint32_t OffsetAt(const DirRec& d, int position, uint8_t mode) {
    uint32_t at = DIR_HEADER_SIZE;
    for (int i = 0; i < position; ++i) at += Ld16(d.Buffer() + at, mode);
    return at;
}

// Name and number are stored as given, without comparison with the other entries, so the caller
// keeps them unique.
int DirRec::ReplaceAt(int position, const DirEntry& entry, uint16_t k, const membdsc_t* desc) {
    if (position < 0 || position >= count) return IDX_ERR_POSITION;
    const uint32_t offset = OffsetAt(*this, position, mode);
    const int r = Resize(offset, DIR_ENTRY_FIXED + 4u * k);
    if (r < 0) return r;
    Encode(offset, entry, k, desc);
    ++counter;
    dirty = true;
    return 0;
}

// nextNumber is left alone: with numbers 1 to 3 and next number 4, removing 3 still gives 4 to the
// next automatic entry.
int DirRec::RemoveAt(int position) {
    if (position < 0 || position >= count) return IDX_ERR_POSITION;
    const uint32_t offset = OffsetAt(*this, position, mode);
    const int r = Resize(offset, 0);
    if (r < 0) return r;
    ++counter;
    --count;
    dirty = true;
    return 0;
}

// Returns the number of descriptors. When the caller's array is missing or too small, the fixed
// fields are still filled and *k receives the count needed, so a caller can ask first and come
// back with enough room.
int DirRec::GetEntry(uint32_t offset, DirEntry* e, uint16_t* k, membdsc_t* desc) const {
    const unsigned char* p = buffer + offset;
    DirEntry tmp;
    DirEntry& d = e ? *e : tmp;
    d.number = Ld16(p + 2, mode);
    d.nodeSize = Ld16(p + 4, mode);
    d.dupNodeSize = Ld16(p + 6, mode);
    d.descCount = Ld16(p + 8, mode);
    d.root = Ld32(p + 10, mode);
    d.reserved = Ld32(p + 14, mode);
    std::memcpy(d.name, p + 18, DIR_NAME_FIELD);
    d.name[DIR_NAME_MAX] = '\0';
    d.flags = p[48];
    d.dataLength = p[49];
    const uint16_t n = d.descCount;
    if (!k || !desc || *k < n) {
        if (k) *k = n;
        return IDX_ERR_BUFFER;
    }
    for (uint16_t i = 0; i < n; ++i) {
        // The compare function is the caller's to fill; it is not stored.
        desc[i].type = p[50 + 4 * i];
        desc[i].length = p[51 + 4 * i];
        desc[i].flags = p[52 + 4 * i];
        desc[i].count = p[53 + 4 * i];
    }
    return n;
}

int DirRec::GetAt(int position, DirEntry* entry, uint16_t* k, membdsc_t* desc) const {
    if (position < 0 || position >= count) return IDX_ERR_POSITION;
    return GetEntry(OffsetAt(*this, position, mode), entry, k, desc);
}

// The position is set even when the name is not found; it is then the count.
int DirRec::GetByName(const char* name, DirEntry* entry, uint16_t* k, membdsc_t* desc,
                      int* position) const {
    uint32_t offset = 0;
    const int r = Find(true, 0, name, position, &offset);
    if (r < 0) return r;
    return GetEntry(offset, entry, k, desc);
}

int DirRec::GetByNumber(uint16_t number, DirEntry* entry, uint16_t* k, membdsc_t* desc,
                        int* position) const {
    uint32_t offset = 0;
    const int r = Find(false, number, nullptr, position, &offset);
    if (r < 0) return r;
    return GetEntry(offset, entry, k, desc);
}
