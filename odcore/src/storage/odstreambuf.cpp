// Stream buffers.
#include <odcore/odstreambuf.h>

#include <odcore/odbuffer.h>
#include <odcore/odcache.h>

#include <odbasics/memfile.h>
#include <odtypes/odblob.h>
#include <odtypes/odtypemgr.h>

#include <cstring>

// Moves single typed values between a caller and an OdBuffer. The type given here decides which
// overloads work: string, boolean and blob calls compare it with their own type before Store or
// Load runs. The FlushedPut forms also call Flush once the value is stored.
OdStreamBuffer::OdStreamBuffer(OdBuffer* b, uint8_t t) : buffer(b), type(t) {}

// The buffer is let go without being deleted, so its owner must free it.
OdStreamBuffer::~OdStreamBuffer() {
    buffer = nullptr;
    type = 0;
}

int OdStreamBuffer::Put(const OdString& s) {
    if (type != OdT_STRING || !buffer) return OdERR_STREAM_TYPE;
    buffer->Store(&s, OdT_STRING, 1);
    return 0;
}

int OdStreamBuffer::Put(OdBoolean b) {
    if (type != OdSTREAM_BOOLEAN_TYPE || !buffer) return OdERR_STREAM_TYPE;
    buffer->Store(&b, OdSTREAM_BOOLEAN_TYPE, 1);
    return 0;
}

int OdStreamBuffer::Put(const bool*) { return OdERR_STREAM_NOT_IMPL; }
int OdStreamBuffer::Put(const unsigned char*, unsigned long) { return OdERR_STREAM_NOT_IMPL; }
int OdStreamBuffer::FlushedPut(const bool*) { return OdERR_STREAM_NOT_IMPL; }

int OdStreamBuffer::FlushedPut(const OdString& s) {
    const int r = Put(s);
    if (r == 0) Flush();
    return r;
}

int OdStreamBuffer::FlushedPut(OdBoolean b) {
    const int r = Put(b);
    if (r == 0) Flush();
    return r;
}

int OdStreamBuffer::FlushedPut(const unsigned char* data, unsigned long n) {
    if (type != OdT_BLOB || !buffer) return OdERR_STREAM_TYPE;
    // Null data passes only with n == 0. The upper bound keeps the cast to int32_t from turning
    // negative.
    if ((n && !data) || n > 0x7FFFFFF0ul) return OdERR_STREAM_CAPACITY;
    OdBlob blob(data, static_cast<int32_t>(n));
    buffer->Store(&blob, OdT_BLOB, 1);
    Flush();
    return 0;
}

int OdStreamBuffer::Get(OdString& s) {
    if (type != OdT_STRING || !buffer) return OdERR_STREAM_TYPE;
    buffer->Load(&s, OdT_STRING, 1);
    return 0;
}

int OdStreamBuffer::Get(OdBoolean& b) {
    if (type != OdSTREAM_BOOLEAN_TYPE || !buffer) return OdERR_STREAM_TYPE;
    buffer->Load(&b, OdSTREAM_BOOLEAN_TYPE, 1);
    return 0;
}

// Returns 0 on every path and leaves n untouched when no positive length is found, so callers
// should preset n.
int OdStreamBuffer::GetLen(unsigned long& n) {
    if (type != OdT_BLOB || !buffer) return 0;
    OdPersClassBuffer* pers = buffer->GetPersBuffer();
    if (!pers || !pers->GetEntry()) return 0;
    OdBufInfo* entry = pers->GetEntry();
    const uint32_t at = pers->GetPosition();
    // The length field takes 4 bytes: at position 7 of 10 data bytes, 11 > 10 ends the call.
    if (at + 4 > entry->dataLength) return 0;
    MemFile* image = pers->GetBIData();
    uint32_t window = 4;
    if (!image->Seek(static_cast<int32_t>(entry->prefixLength + at), 0, &window) || window < 4) return 0;
    const int32_t length = pers->TypeMgr().DiskLenGetFromMemFile(OdT_BLOB, image, 1, 1);
    if (length > 0) n = static_cast<unsigned long>(length);
    return 0;
}

int OdStreamBuffer::Get(unsigned char* data, unsigned long& n) {
    if (type != OdT_BLOB || !buffer) return OdERR_STREAM_TYPE;
    // Taken before Load so that a refused read can go back to the value's start.
    const uint32_t start = buffer->GetPosition();
    OdBlob blob;
    buffer->Load(&blob, OdT_BLOB, 1);
    const unsigned long length = static_cast<unsigned long>(blob.Length());
    if (length > n || (length && !data)) {
        // Too small a destination: nothing is copied and the value can be read again.
        buffer->Seek(start - buffer->GetOrigin());
        // Reports the size needed: a 25-byte blob offered n = 10 fails with n = 25, ready for a
        // retry.
        n = length;
        return OdERR_STREAM_CAPACITY;
    }
    // An empty blob may come with null data, so memcpy is skipped.
    if (length) std::memcpy(data, blob.Data(), length);
    n = length;
    return 0;
}
