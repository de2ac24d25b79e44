// Index data streams: single-part and multi-part streams, chains and copies.
#include <odcore/odindexstream.h>

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// "internal error; use OdBase::GetLastBaseError() for details": a part number a simple stream
// does not have, an append to a full simple stream, an unreadable part record.
constexpr int kBadPart = -2099;

}  // namespace

// ---- OdIndexDataStream -------------------------------------------------------------------------

OdIndexDataStream::~OdIndexDataStream() = default;

// Links nextStream behind the last stream of the chain, not directly behind this one. Only its
// address is kept, so it must outlive the chain. A stream already in the chain would close a loop,
// and the walk to the end would never finish.
int OdIndexDataStream::Append(OdIndexDataStream& nextStream) {
    OdIndexDataStream* last = this;
    while (last->next) last = last->next;
    last->next = &nextStream;
    return 0;
}

// Searches the streams after this one, so this stream's own name is not tested. Null asks for the
// next link, named or not. Unnamed streams are skipped and the first match wins.
OdIndexDataStream* OdIndexDataStream::GetNextDataStream(OdString* wanted) {
    if (!wanted) return next;
    for (OdIndexDataStream* s = next; s; s = s->next) {
        if (s->name && *s->name == *wanted) return s;
    }
    return nullptr;
}

// Keeps the pointer, not the text, so the string must live as long as the stream is searched by
// name.
int OdIndexDataStream::SetName(OdString* newName) {
    name = newName;
    return 0;
}

OdIndexDataStream* OdIndexDataStream::Copy() { return nullptr; }

// ---- OdSimpleIndexDataStream -------------------------------------------------------------------

OdSimpleIndexDataStream::OdSimpleIndexDataStream(uint16_t responsible)
    : OdIndexDataStream(responsible) {}

OdSimpleIndexDataStream::OdSimpleIndexDataStream(uint16_t responsible, void* bytes,
                                                 uint32_t byteCount)
    : OdIndexDataStream(responsible) {
    AppendPart(bytes, OdSTREAM_PLAIN_ADDRESS, byteCount);
}

OdSimpleIndexDataStream::OdSimpleIndexDataStream(uint16_t responsible, MemFile* file,
                                                 uint32_t fileOffset, uint32_t byteCount)
    : OdIndexDataStream(responsible) {
    AppendPart(file, fileOffset, byteCount);
}

OdSimpleIndexDataStream::~OdSimpleIndexDataStream() {
    // A responsible stream holds only plain copies of its own.
    if (responsible && data) std::free(data);
}

// Turns a part into an address: with OdSTREAM_PLAIN_ADDRESS the pointer already is the data, with
// another offset it is a MemFile to look into.
void* OdSimpleIndexDataStream::Resolve(void* fileOrData, uint32_t fileOffset, uint32_t byteCount) {
    if (fileOffset == OdSTREAM_PLAIN_ADDRESS || !fileOrData) return fileOrData;
    // Offsets beyond what a MemFile can address read as past its end.
    if (fileOffset > 0x7FFFFFFFu) return nullptr;
    // The bytes must lie in the file: a length that runs past its end would read beyond it.
    uint32_t window = byteCount;
    // window goes in as the wanted length and is compared on return: if 10 bytes are wanted and it
    // comes back as 6, the result is null, not a pointer to a short run.
    void* at = static_cast<MemFile*>(fileOrData)->Seek(static_cast<int32_t>(fileOffset), 0, &window);
    return window < byteCount ? nullptr : at;
}

// rc, not the pointer, tells whether this worked: zero bytes give null with rc 0, while a null
// source with a nonzero count gives kBadPart, which is how a failed Resolve reaches the callers.
// The copy comes from malloc and must go back through free.
void* OdSimpleIndexDataStream::CopyBytes(const void* source, uint32_t byteCount, int& rc) {
    rc = 0;
    if (byteCount == 0) return nullptr;
    if (!source) {
        rc = kBadPart;
        return nullptr;
    }
    void* copy = std::malloc(byteCount);
    if (!copy) {
        rc = OdERR_OUT_OF_MEMORY;
        return nullptr;
    }
    std::memcpy(copy, source, byteCount);
    return copy;
}

int OdSimpleIndexDataStream::AppendPart(void* fileOrData, uint32_t fileOffset,
                                        uint32_t byteCount) {
    // Non-null data marks the stream as full. An empty append to a responsible stream leaves data
    // null, so a later append is still accepted.
    if (data) return kBadPart;
    if (!responsible) {
        data = fileOrData;
        offset = fileOffset;
        length = byteCount;
        return 0;
    }
    int rc = 0;
    void* copy = CopyBytes(Resolve(fileOrData, fileOffset, byteCount), byteCount, rc);
    if (rc != 0) return rc;
    data = copy;
    offset = OdSTREAM_PLAIN_ADDRESS;
    length = copy ? byteCount : 0;
    return 0;
}

int OdSimpleIndexDataStream::SetPart(void* fileOrData, uint32_t fileOffset, uint32_t byteCount) {
    if (!responsible) {
        data = fileOrData;
        offset = fileOffset;
        length = byteCount;
        return 0;
    }
    // The old copy goes first because AppendPart refuses a stream that has data. The source must
    // therefore not lie in the old copy, and a failed copy leaves the stream empty.
    std::free(data);
    data = nullptr;
    offset = 0;
    length = 0;
    return AppendPart(fileOrData, fileOffset, byteCount);
}

int OdSimpleIndexDataStream::Get(void*& out, uint32_t& outLength, uint32_t part) const {
    if (part != 0) return kBadPart;
    out = Resolve(data, offset, length);
    outLength = length;
    return 0;
}

int OdSimpleIndexDataStream::Set(void* bytes, uint32_t byteCount, uint32_t part) {
    if (part != 0) return kBadPart;
    return SetPart(bytes, OdSTREAM_PLAIN_ADDRESS, byteCount);
}

int OdSimpleIndexDataStream::Set(MemFile* file, uint32_t fileOffset, uint32_t byteCount,
                                 uint32_t part) {
    if (part != 0) return kBadPart;
    return SetPart(file, fileOffset, byteCount);
}

int OdSimpleIndexDataStream::SetLength(uint32_t byteCount, uint32_t part) {
    if (part != 0) return kBadPart;
    // A responsible stream's part is its own copy of exactly length bytes: it can only shorten.
    if (responsible && byteCount > length) return kBadPart;
    length = byteCount;
    return 0;
}

int OdSimpleIndexDataStream::Append(void* bytes, uint32_t byteCount) {
    return AppendPart(bytes, OdSTREAM_PLAIN_ADDRESS, byteCount);
}

int OdSimpleIndexDataStream::Append(MemFile* file, uint32_t fileOffset, uint32_t byteCount) {
    return AppendPart(file, fileOffset, byteCount);
}

OdIndexDataStream* OdSimpleIndexDataStream::Copy() {
    // The copy starts with the opposite flag: if this stream owns its bytes, the copy borrows the
    // pointer and nothing is duplicated; if not, the copy makes its own. Name and chain link are
    // not carried over.
    auto* copy = new (std::nothrow) OdSimpleIndexDataStream(responsible ? 0 : 1);
    if (!copy) return nullptr;
    if (data) {
        void* bytes = nullptr;
        uint32_t byteCount = 0;
        Get(bytes, byteCount, 0);
        if (copy->Set(bytes, byteCount, 0) != 0) {
            delete copy;
            return nullptr;
        }
    }
    // The copy owns the bytes now: either its own copies or the ones this stream owned.
    responsible = 0;
    // Ownership changes only after the last failure exit. A stream that owned its bytes now
    // borrows them from the copy and must not be read once the copy is gone.
    copy->responsible = 1;
    return copy;
}

// ---- OdMultipleIndexDataStream -----------------------------------------------------------------

OdMultipleIndexDataStream::OdMultipleIndexDataStream(uint16_t responsible)
    : OdSimpleIndexDataStream(responsible) {}

OdMultipleIndexDataStream::OdMultipleIndexDataStream(uint16_t responsible, void* bytes,
                                                     uint32_t byteCount)
    : OdSimpleIndexDataStream(responsible) {
    Append(bytes, byteCount);
}

OdMultipleIndexDataStream::OdMultipleIndexDataStream(uint16_t responsible, MemFile* file,
                                                     uint32_t fileOffset, uint32_t byteCount)
    : OdSimpleIndexDataStream(responsible) {
    Append(file, fileOffset, byteCount);
}

OdMultipleIndexDataStream::~OdMultipleIndexDataStream() {
    if (responsible) {
        // Starts at 1 because the base destructor frees part 0.
        for (uint32_t part = 1; part < count; ++part) {
            PartRecord record{};
            if (ReadRecord(part, record) == 0) std::free(record.data);
        }
    }
    delete partsFile;
}

// Records begin with part 1, as part 0 lives in the base class: part 3 sits at 2 * RecordSize. In
// a record the pointer starts at byte 0, the offset at 8 and the length at 12.
int OdMultipleIndexDataStream::ReadRecord(uint32_t part, PartRecord& record) const {
    if (!partsFile) return kBadPart;
    unsigned char bytes[RecordSize];
    const int32_t at = static_cast<int32_t>((part - 1) * RecordSize);
    if (partsFile->Get(bytes, at, RecordSize) != RecordSize) return kBadPart;
    std::memcpy(&record.data, bytes, sizeof(void*));
    std::memcpy(&record.offset, bytes + 8, 4);
    std::memcpy(&record.length, bytes + 12, 4);
    return 0;
}

// Needs partsFile and a part of at least 1: Append creates the file, and Set and SetLength get
// here only after ReadRecord succeeded.
int OdMultipleIndexDataStream::WriteRecord(uint32_t part, const PartRecord& record) {
    unsigned char bytes[RecordSize] = {};
    std::memcpy(bytes, &record.data, sizeof(void*));
    std::memcpy(bytes + 8, &record.offset, 4);
    std::memcpy(bytes + 12, &record.length, 4);
    const int32_t at = static_cast<int32_t>((part - 1) * RecordSize);
    return partsFile->Put(bytes, at, RecordSize) == RecordSize ? 0 : OdERR_OUT_OF_MEMORY;
}

int OdMultipleIndexDataStream::Get(void*& out, uint32_t& outLength, uint32_t part) const {
    // A simple stream answers a wrong part with kBadPart; this code lets a caller count part
    // upwards until the set ends, as Copy does.
    if (part >= count) return OdERR_END_OF_SET;
    if (part == 0) return OdSimpleIndexDataStream::Get(out, outLength, 0);
    PartRecord record{};
    const int rc = ReadRecord(part, record);
    if (rc != 0) return rc;
    out = Resolve(record.data, record.offset, record.length);
    outLength = record.length;
    return 0;
}

int OdMultipleIndexDataStream::Set(void* bytes, uint32_t byteCount, uint32_t part) {
    // The cast only carries the address through the shared overload; the plain-address offset
    // keeps Resolve from using it as a MemFile.
    return Set(static_cast<MemFile*>(bytes), OdSTREAM_PLAIN_ADDRESS, byteCount, part);
}

int OdMultipleIndexDataStream::Set(MemFile* file, uint32_t fileOffset, uint32_t byteCount,
                                   uint32_t part) {
    if (part >= count) return OdERR_END_OF_SET;
    if (part == 0) return OdSimpleIndexDataStream::Set(file, fileOffset, byteCount, 0);
    PartRecord record{};
    int rc = ReadRecord(part, record);
    if (rc != 0) return rc;
    PartRecord updated{file, fileOffset, byteCount};
    if (responsible) {
        void* copy = CopyBytes(Resolve(file, fileOffset, byteCount), byteCount, rc);
        if (rc != 0) return rc;
        updated = PartRecord{copy, OdSTREAM_PLAIN_ADDRESS, copy ? byteCount : 0};
    }
    // The old bytes are freed only after the new record is written, and a failed write frees the
    // new copy instead. The source may therefore lie in the old part, unlike in SetPart.
    rc = WriteRecord(part, updated);
    if (rc != 0) {
        if (responsible) std::free(updated.data);
        return rc;
    }
    if (responsible) std::free(record.data);
    return 0;
}

int OdMultipleIndexDataStream::SetLength(uint32_t byteCount, uint32_t part) {
    if (part >= count) return OdERR_END_OF_SET;
    if (part == 0) return OdSimpleIndexDataStream::SetLength(byteCount, 0);
    PartRecord record{};
    const int rc = ReadRecord(part, record);
    if (rc != 0) return rc;
    if (responsible && byteCount > record.length) return kBadPart;
    record.length = byteCount;
    return WriteRecord(part, record);
}

int OdMultipleIndexDataStream::Append(void* bytes, uint32_t byteCount) {
    return Append(static_cast<MemFile*>(bytes), OdSTREAM_PLAIN_ADDRESS, byteCount);
}

int OdMultipleIndexDataStream::Append(MemFile* file, uint32_t fileOffset, uint32_t byteCount) {
    // count, not data, tells whether part 0 exists, since an empty first part can leave data null.
    // After three appends part 0 is in the base fields and parts 1 and 2 are the first two records
    // of partsFile.
    if (count == 0) {
        const int rc = OdSimpleIndexDataStream::Append(file, fileOffset, byteCount);
        if (rc == 0) count = 1;
        return rc;
    }
    if (!partsFile) {
        partsFile = new (std::nothrow) MemFile(192, 64);
        if (!partsFile) return OdERR_OUT_OF_MEMORY;
    }
    PartRecord record{file, fileOffset, byteCount};
    if (responsible) {
        int rc = 0;
        void* copy = CopyBytes(Resolve(file, fileOffset, byteCount), byteCount, rc);
        if (rc != 0) return rc;
        record = PartRecord{copy, OdSTREAM_PLAIN_ADDRESS, copy ? byteCount : 0};
    }
    if (WriteRecord(count, record) != 0) {
        if (responsible) std::free(record.data);
        return OdERR_OUT_OF_MEMORY;
    }
    // Raised last, so a part whose write failed stays invisible to Get and the next append reuses
    // its record.
    ++count;
    return 0;
}

OdIndexDataStream* OdMultipleIndexDataStream::Copy() {
    auto* copy = new (std::nothrow) OdMultipleIndexDataStream(responsible ? 0 : 1);
    if (!copy) return nullptr;
    for (uint32_t part = 0;; ++part) {
        void* bytes = nullptr;
        uint32_t byteCount = 0;
        if (Get(bytes, byteCount, part) != 0) break;
        if (copy->Append(bytes, byteCount) != 0) {
            // A copy that only borrows has flag 0 and frees none of the bytes here, so this stream
            // keeps its parts intact.
            delete copy;
            return nullptr;
        }
    }
    responsible = 0;
    copy->responsible = 1;
    return copy;
}
