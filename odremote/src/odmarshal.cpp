// Marshalling: the byte forms of the values in message bodies (odcommunication.h has the table).
// Writing appends at the message's cursor and grows its body; reading takes from the cursor what
// the body still holds, and checks every count and length a peer sent against that before it
// allocates or copies anything.
#include <odremote/odcommunication.h>

#include "odwire.h"

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odgenquery.h>
#include <odcore/odindexstream.h>
#include <odcore/odlockspec.h>
#include <odcore/odparams.h>
#include <odcore/odquery.h>
#include <odnet/netdefs.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <vector>
#include <memory>

namespace odremote {

namespace {

// Type codes that choose a value's byte form; a field must be read with the same code it was
// written with.
constexpr char kChar = 0;
constexpr char kWord = 5;
constexpr char kDWord = 6;
constexpr char kEnum = 9;
constexpr char kByte = 10;
constexpr char kString = 11;
constexpr char kBlob = 18;
constexpr uint8_t kHostOrder = 1;
constexpr uint8_t kInMemory = 0x08;
// A query id of 0 ends a chain of queries: "seek at beginning or end of set".
constexpr int kEndOfSet = -2005;

// The smallest stored string (an older-form empty text: length word and its zero).
constexpr uint32_t kMinStoredString = 3;

}  // namespace

// ---- typed values -------------------------------------------------------------------------------

int OdCommunication::PutData(const void* source, char type, uint32_t count) {
    // The values are sized first, exactly that many bytes are reserved, and Wrote counts them only
    // after Store returned the same length, so a failed or short store is never counted as
    // written.
    int rc = 0;
    OdCommJob* job = Writing(rc);
    if (!job) return rc;
    if (!OdTypeMgr::IsValidType(type) || (!source && count)) return OdCOMM_ERR_PARAMETER;
    if (count == 0) return 0;
    const int32_t size = typeMgr->DiskLenGet(type, source, kHostOrder, count, kInMemory);
    if (size < 0) return size;
    unsigned char* p = Reserve(job, static_cast<uint32_t>(size));
    if (!p) return -1;
    const int32_t stored = typeMgr->Store(type, p, source, kHostOrder, count);
    if (stored != size) {
        // Only a length that disagrees with the sizing call trips the assertion and becomes -1; a
        // negative result is Store's own error code and is returned as it is.
        if (stored >= 0) ODAX_assert("(_len == len)", __FILE__, __LINE__);
        return stored < 0 ? stored : -1;
    }
    Wrote(job, static_cast<uint32_t>(size));
    return 0;
}

// Values of a fixed size are checked and loaded in a single step, others get their size from the
// bytes themselves. Either way the message moves on only for values that loaded, and a failure
// returns with cursor and length where they were at the call.
int OdCommunication::GetData(void* destination, char type, uint32_t count) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    if (!OdTypeMgr::IsValidType(type) || (!destination && count)) return OdCOMM_ERR_PARAMETER;
    if (count == 0) return 0;
    if (typeMgr->IsFixed(type)) {
        const int32_t one = typeMgr->DiskLenGet(type, nullptr, kHostOrder, 1, kInMemory);
        if (one <= 0) return OdCOMM_ERR_PARAMETER;
        // The product is taken in 64 bits: 8 bytes times 0x20000000 values is 0x100000000, which
        // would wrap to 0 in 32 bits and pass the length check.
        const uint64_t size = uint64_t(one) * count;
        if (size > job->length) return OdCOMM_ERR_LOST_DATA;
        const unsigned char* p = Peek(job, static_cast<uint32_t>(size), rc);
        if (!p) return rc;
        const int32_t loaded = typeMgr->Load(type, destination, p, kHostOrder, count);
        if (loaded < 0) return OdCOMM_ERR_PROTOCOL_MSG;
        Consumed(job, static_cast<uint32_t>(size));
        return 0;
    }
    // Variable lengths: the stored length is taken from the bytes themselves and must lie within
    // the body. Blobs share one total for all values; the others are sized one by one, so that
    // a value cut off at the end of the body is never loaded.
    const uint32_t steps = type == kBlob ? 1 : count;
    // Three strings take three steps of one value, three blobs take one step of three.
    const uint32_t perStep = type == kBlob ? count : 1;
    // Distance between two values in the caller's array, so value i goes to destination plus i
    // times this; with blobs i stays 0 and Load gets the start for all of them.
    const uint32_t stride = static_cast<uint32_t>(typeMgr->MemLenGet(type, 1));
    // A failure at a later value must also give back the ones before it, so the position before
    // the first is kept. Only the message is rewound; values already loaded stay in destination.
    const uint32_t startCursor = job->cursor;
    const uint32_t startLength = job->length;
    for (uint32_t i = 0; i < steps; ++i) {
        if (job->length == 0) rc = OdCOMM_ERR_LOST_DATA;
        int32_t size = 0;
        if (rc == 0) {
            // The sizing call takes no offset, so the body is positioned at the cursor before each
            // value.
            job->Data()->Seek(static_cast<int32_t>(job->cursor), 0, nullptr);
            size = typeMgr->DiskLenGetFromMemFile(type, job->Data(), kHostOrder, perStep);
            if (size <= 0 || static_cast<uint32_t>(size) > job->length) rc = OdCOMM_ERR_LOST_DATA;
        }
        const unsigned char* p = rc == 0 ? Peek(job, static_cast<uint32_t>(size), rc) : nullptr;
        if (p) {
            void* target = static_cast<unsigned char*>(destination) + size_t{i} * stride;
            if (typeMgr->Load(type, target, p, kHostOrder, perStep) < 0)
                rc = OdCOMM_ERR_PROTOCOL_MSG;
        }
        if (rc != 0) {
            job->cursor = startCursor;
            job->length = startLength;
            return rc;
        }
        Consumed(job, static_cast<uint32_t>(size));
    }
    return 0;
}

int OdCommunication::PutFixed(char type, const void* value) { return PutData(value, type, 1); }

int OdCommunication::GetFixed(char type, void* value) { return GetData(value, type, 1); }

// ---- raw bytes and memory files -----------------------------------------------------------------

int OdCommunication::PutBytes(const void* bytes, uint32_t size) {
    // No length is written in front of the bytes; a caller whose reader needs one puts it there
    // first, as PutDataBuf and PutDataStream do.
    int rc = 0;
    OdCommJob* job = Writing(rc);
    if (!job) return rc;
    // This test stands before the null check because an empty chunk or an empty vector may come
    // with a null pointer.
    if (size == 0) return 0;
    if (!bytes) return OdCOMM_ERR_PARAMETER;
    unsigned char* p = Reserve(job, size);
    if (!p) return -1;
    std::memcpy(p, bytes, size);
    Wrote(job, size);
    return 0;
}

int OdCommunication::GetBytes(void* bytes, uint32_t size) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    if (size == 0) return 0;
    if (!bytes) return OdCOMM_ERR_PARAMETER;
    const unsigned char* p = Peek(job, size, rc);
    if (!p) return rc;
    std::memcpy(bytes, p, size);
    Consumed(job, size);
    return 0;
}

int OdCommunication::PutDataMf(MemFile* source, uint32_t size, uint32_t offset) {
    int rc = 0;
    if (!Writing(rc)) return rc;
    const unsigned char* from = nullptr;
    if (size != 0) {
        // The range is tested before the length is written, so a bad offset or size adds nothing
        // to the message. With a size of 0 the source is not looked at and may be null.
        from = odwire::At(source, offset, size);
        if (!from) return OdCOMM_ERR_PARAMETER;
    }
    if ((rc = PutFixed(kDWord, &size)) != 0) return rc;
    // The source may be this message's own buffer no more than any other memory file: copy
    // through a pointer taken after the size was written.
    if (size != 0) {
        from = odwire::At(source, offset, size);
        if (!from) return OdCOMM_ERR_PARAMETER;
        // PutBytes makes room in the message before it copies, which could move the bytes if they
        // lie in that same buffer; a separate copy stays put.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
        std::memcpy(copy.get(), from, size);
        return PutBytes(copy.get(), size);
    }
    return 0;
}

int OdCommunication::GetDataMf(MemFile* target, uint32_t& size, uint32_t offset) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    if (!target) return OdCOMM_ERR_PARAMETER;
    // Both are kept from before the length word, so that a failure after it gives the length word
    // back too.
    const uint32_t startCursor = job->cursor;
    const uint32_t startLength = job->length;
    uint32_t announced = 0;
    if ((rc = GetFixed(kDWord, &announced)) != 0) return rc;
    if (announced > job->length) rc = OdCOMM_ERR_LOST_DATA;
    if (rc == 0 && announced != 0) {
        const unsigned char* p = Peek(job, announced, rc);
        // Put takes signed 32-bit offsets and sizes, so the end of the data must not pass
        // INT32_MAX: offset 0x7FFFFFF0 with 32 bytes would end at 0x80000010 and is refused.
        if (p && uint64_t{offset} + announced > static_cast<uint64_t>(INT32_MAX)) rc = OdCOMM_ERR_OUT_OF_MEMORY;
        if (p && rc == 0 &&
            target->Put(p, static_cast<int32_t>(offset), static_cast<int32_t>(announced)) !=
                static_cast<int32_t>(announced))
            rc = OdCOMM_ERR_OUT_OF_MEMORY;
    }
    if (rc != 0) {
        job->cursor = startCursor;
        job->length = startLength;
        return rc;
    }
    // The bytes count as read only once the target holds them. A length of 0 leaves the target
    // untouched and still succeeds with size 0.
    Consumed(job, announced);
    size = announced;
    return 0;
}

// ---- lock and watch specifications, depth modes -------------------------------------------------

int OdCommunication::PutDepthMode(OdDepthMode depth) {
    // A partner below this version gets the depth as a 32-bit enum value, others as a 16-bit word;
    // GetDepthMode has to branch on the same version or the fields behind it shift.
    if (GetPartnerVersion() < OdMARSHAL_SHORT_DEPTH_VERSION) {
        const int32_t value = depth;
        return PutFixed(kEnum, &value);
    }
    const uint16_t value = static_cast<uint16_t>(depth);
    return PutFixed(kWord, &value);
}

int OdCommunication::GetDepthMode(OdDepthMode& depth) {
    if (GetPartnerVersion() < OdMARSHAL_SHORT_DEPTH_VERSION) {
        int32_t value = 0;
        if (int rc = GetFixed(kEnum, &value)) return rc;
        depth = static_cast<OdDepthMode>(value);
        return 0;
    }
    uint16_t value = 0;
    if (int rc = GetFixed(kWord, &value)) return rc;
    depth = static_cast<OdDepthMode>(value);
    return 0;
}

int OdCommunication::PutData(const OdLockSpec* lock, const OdWatchSpec* watch) {
    int rc = 0;
    if (!Writing(rc)) return rc;
    const uint16_t version = GetPartnerVersion();
    // The leading byte tells the reader which parts follow, the lock always before the watch; with
    // both pointers null the record is this one byte.
    const uint8_t flags =
        (lock ? OdMARSHAL_HAS_LOCK : 0) | (watch ? OdMARSHAL_HAS_WATCH : 0);
    if ((rc = PutFixed(kByte, &flags)) != 0) return rc;
    if (lock) {
        if ((rc = PutFixed(kWord, &lock->mode)) != 0) return rc;
        if ((rc = PutDepthMode(lock->depth)) != 0) return rc;
        if (version > OdMARSHAL_LOCK_FLAG_VERSION) {
            const char flag = static_cast<char>(lock->persistent);
            if ((rc = PutFixed(kChar, &flag)) != 0) return rc;
        }
    }
    if (watch) {
        // The order of the watch fields changes with the version: key, mode, depth before it, and
        // mode, depth, key from it on. GetData must follow the same order.
        if (version < OdMARSHAL_SHORT_DEPTH_VERSION) {
            if ((rc = PutFixed(kDWord, &watch->watcherKey)) != 0) return rc;
            if ((rc = PutFixed(kWord, &watch->watchMode)) != 0) return rc;
            if ((rc = PutDepthMode(watch->depthMode)) != 0) return rc;
        } else {
            if ((rc = PutFixed(kWord, &watch->watchMode)) != 0) return rc;
            if ((rc = PutDepthMode(watch->depthMode)) != 0) return rc;
            if ((rc = PutFixed(kDWord, &watch->watcherKey)) != 0) return rc;
        }
    }
    return 0;
}

int OdCommunication::GetData(OdLockSpec** lock, OdWatchSpec** watch) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    // Both pointers are in and out: the caller brings an object for each part it expects, and a
    // pointer whose part is absent comes back null. The object itself is not freed, so its owner
    // needs another pointer to it.
    if (!lock || !watch) return OdCOMM_ERR_PARAMETER;
    const uint16_t version = GetPartnerVersion();
    const uint32_t startCursor = job->cursor;
    const uint32_t startLength = job->length;
    auto fail = [&](int code) {
        job->cursor = startCursor;
        job->length = startLength;
        return code;
    };
    uint8_t flags = 0;
    if ((rc = GetFixed(kByte, &flags)) != 0) return fail(rc);
    // Read into copies: the caller's objects change only when the whole record was there.
    OdLockSpec lockValue;
    OdWatchSpec watchValue;
    const bool hasLock = flags & OdMARSHAL_HAS_LOCK;
    const bool hasWatch = flags & OdMARSHAL_HAS_WATCH;
    // Tested before any part is read; a null object is accepted as long as its part is not in the
    // record. Bits other than the two are ignored.
    if ((hasLock && !*lock) || (hasWatch && !*watch)) return fail(OdCOMM_ERR_PARAMETER);
    if (hasLock) {
        if ((rc = GetFixed(kWord, &lockValue.mode)) != 0) return fail(rc);
        if ((rc = GetDepthMode(lockValue.depth)) != 0) return fail(rc);
        if (version > OdMARSHAL_LOCK_FLAG_VERSION) {
            char flag = 0;
            if ((rc = GetFixed(kChar, &flag)) != 0) return fail(rc);
            lockValue.persistent = static_cast<uint8_t>(flag);
        }
    }
    if (hasWatch) {
        if (version < OdMARSHAL_SHORT_DEPTH_VERSION) {
            if ((rc = GetFixed(kDWord, &watchValue.watcherKey)) != 0) return fail(rc);
            if ((rc = GetFixed(kWord, &watchValue.watchMode)) != 0) return fail(rc);
            if ((rc = GetDepthMode(watchValue.depthMode)) != 0) return fail(rc);
        } else {
            if ((rc = GetFixed(kWord, &watchValue.watchMode)) != 0) return fail(rc);
            if ((rc = GetDepthMode(watchValue.depthMode)) != 0) return fail(rc);
            if ((rc = GetFixed(kDWord, &watchValue.watcherKey)) != 0) return fail(rc);
        }
    }
    if (hasLock) {
        (*lock)->mode = lockValue.mode;
        (*lock)->depth = lockValue.depth;
        (*lock)->persistent = lockValue.persistent;
    } else {
        *lock = nullptr;
    }
    if (hasWatch) {
        (*watch)->watchMode = watchValue.watchMode;
        (*watch)->depthMode = watchValue.depthMode;
        (*watch)->watcherKey = watchValue.watcherKey;
    } else {
        *watch = nullptr;
    }
    return 0;
}

// ---- parameter lists ----------------------------------------------------------------------------

int OdCommunication::PutData(const OdParameterList* list) {
    int rc = 0;
    if (!Writing(rc)) return rc;
    const uint32_t pairs = list ? list->GetNum() : 0;
    if ((rc = PutFixed(kDWord, &pairs)) != 0) return rc;
    for (uint32_t i = 0; i < pairs; ++i) {
        const OdString* name = nullptr;
        const OdString* value = nullptr;
        // By now the count and the earlier pairs are in the message, so a caller has to give the
        // message up on an error, as CreateDatabase does through Drop.
        if (list->Element(i, name, value) != 0 || !name || !value) return OdCOMM_ERR_PARAMETER;
        if ((rc = PutData(name, kString, 1)) != 0) return rc;
        if ((rc = PutData(value, kString, 1)) != 0) return rc;
    }
    return 0;
}

int OdCommunication::GetData(OdParameterList* list) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    if (!list) return OdCOMM_ERR_PARAMETER;
    uint32_t pairs = 0;
    if ((rc = GetFixed(kDWord, &pairs)) != 0) return rc;
    // A pair takes at least two strings of 3 bytes: 100 pairs need 600 bytes, so with 500 left the
    // count is refused before a single pair is read. The 64-bit product keeps a large count from
    // wrapping.
    if (uint64_t{pairs} * 2 * kMinStoredString > job->length) return OdCOMM_ERR_LOST_DATA;
    for (uint32_t i = 0; i < pairs; ++i) {
        OdString name;
        OdString value;
        if ((rc = GetData(&name, kString, 1)) != 0) return rc;
        if ((rc = GetData(&value, kString, 1)) != 0) return rc;
        // Pairs are added to what the list already holds, and those read before a failure stay in
        // it.
        list->Append(name, value, 1);
    }
    return 0;
}

// ---- class buffers ------------------------------------------------------------------------------

namespace {

// Where the record's data start in the image of a class buffer: behind the data file's record
// prefix and the 12-byte record header, whose first word travels on its own.
uint32_t DataOffset(OdPersClassBuffer* buffer) {
    // A buffer without a cache has no prefix, so its data start right behind the header; with a
    // prefix of 4 they start at 16.
    const uint32_t prefix = buffer->GetCache() ? buffer->GetCache()->PrefixLength() : 0;
    return prefix + OdRECORD_HEADER_SIZE;
}

}  // namespace

int OdCommunication::PutDataBuf(OdPersClassBuffer* buffer) {
    int rc = 0;
    if (!Writing(rc)) return rc;
    MemFile* image = buffer ? buffer->GetBIData() : nullptr;
    if (!image) return OdCOMM_ERR_PARAMETER;
    OdRecordHeader header;
    buffer->ReadHeader(header);
    // The record's length: the buffer's own, or the image's for a buffer taken from a collection
    // of prefetched records, which has none of its own.
    const uint32_t own = buffer->GetDataLength();
    const uint32_t total = own != 0 || !buffer->GetEntry() ? own : buffer->GetEntry()->dataLength;
    // The total includes the 12-byte header: 100 gives 88 bytes of data. A total below 12 gives 0
    // rather than wrapping to a huge unsigned length.
    const uint32_t data = total > OdRECORD_HEADER_SIZE ? total - OdRECORD_HEADER_SIZE : 0;
    if (GetPartnerVersion() > OdMARSHAL_BUFFER_WORD_VERSION &&
        (rc = PutFixed(kDWord, &header.objectLow)) != 0)
        return rc;
    // The record is the buffer's data length; what the image does not hold yet was never written
    // and travels as zeros.
    std::vector<unsigned char> bytes(data, 0);
    // The result of Get is not needed: a short read leaves the zeros in place behind what it
    // copied.
    if (data != 0) image->Get(bytes.data(), static_cast<int32_t>(DataOffset(buffer)),
                              static_cast<int32_t>(data));
    // A length followed by the bytes is what PutDataMf writes too, which lets GetDataBuf read this
    // part with GetDataMf.
    if ((rc = PutFixed(kDWord, &data)) != 0) return rc;
    return PutBytes(bytes.data(), data);
}

int OdCommunication::GetDataBuf(OdPersClassBuffer* buffer) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    MemFile* image = buffer ? buffer->GetBIData() : nullptr;
    if (!image) return OdCOMM_ERR_PARAMETER;
    const uint32_t startCursor = job->cursor;
    const uint32_t startLength = job->length;
    uint32_t firstWord = 0;
    const bool withWord = GetPartnerVersion() > OdMARSHAL_BUFFER_WORD_VERSION;
    if (withWord && (rc = GetFixed(kDWord, &firstWord)) != 0) return rc;
    // A body that ends here is refused before WriteHeader, so the image keeps its old header.
    if (job->length == 0) {
        job->cursor = startCursor;
        job->length = startLength;
        return OdCOMM_ERR_LOST_DATA;
    }
    // The record header is in place (zeros for a new image) before the data go behind it.
    OdRecordHeader header;
    buffer->ReadHeader(header);
    if (withWord) header.objectLow = firstWord;
    buffer->WriteHeader(header);
    const uint32_t offset = DataOffset(buffer);
    uint32_t size = 0;
    // GetDataMf rewinds only to its own length word; the first word in front of it has to be given
    // back here.
    if ((rc = GetDataMf(image, size, offset)) != 0) {
        job->cursor = startCursor;
        job->length = startLength;
        return rc;
    }
    // SetDataLen counts the image's prefix too.
    buffer->SetDataLen(size + offset);
    return 0;
}

// ---- queries ------------------------------------------------------------------------------------

int OdCommunication::PutDataQry(OdQuery* query) {
    int rc = 0;
    if (!Writing(rc)) return rc;
    if (!query) return OdCOMM_ERR_PARAMETER;
    uint32_t id = query->GetQueryId();
    // GetDataQry takes an id of 0 for the end of a chain and stops there, so 0 must not go out for
    // a real query.
    if (id == 0) id = 0xFFFFFFFFu;  // a query without an id still travels with one
    if ((rc = PutFixed(kDWord, &id)) != 0) return rc;
    // A partner at or below this version exchanges no type byte, and GetDataQry then assumes
    // infix.
    if (GetPartnerVersion() > OdMARSHAL_QUERY_TYPE_VERSION) {
        const uint8_t type = query->IsPrefix() ? 1 : 0;
        if ((rc = PutFixed(kByte, &type)) != 0) return rc;
    }
    uint32_t length = 0;
    const unsigned char* bytes = query->QueueBytes(length);
    if ((rc = PutFixed(kDWord, &length)) != 0) return rc;
    return PutBytes(bytes, length);
}

int OdCommunication::GetDataQry(OdBase* database, const OdClassId* classId, OdQuery** query) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    // Past this check *query is null on each return but the successful one, where the caller takes
    // over the new object.
    if (!query) return OdCOMM_ERR_PARAMETER;
    *query = nullptr;
    uint32_t id = 0;
    if ((rc = GetFixed(kDWord, &id)) != 0) return rc;
    // Only the id has been consumed at this point, and the caller tells the end of a chain from a
    // failure by this code.
    if (id == 0) return kEndOfSet;
    OdQueryType type = OdQUERY_INFIX;
    if (GetPartnerVersion() > OdMARSHAL_QUERY_TYPE_VERSION) {
        uint8_t byte = 0;
        if ((rc = GetFixed(kByte, &byte)) != 0) return rc;
        if (byte == 1) type = OdQUERY_PREFIX;
    }
    uint32_t length = 0;
    if ((rc = GetFixed(kDWord, &length)) != 0) return rc;
    if (length > job->length) return OdCOMM_ERR_LOST_DATA;
    // Until release the query belongs to made, so the error returns below free it. Without a
    // database the communication's owner stands in.
    std::unique_ptr<OdGenericQuery> made(
        new OdGenericQuery(database ? database : owner, classId, type, id));
    if (GetPartnerVersion() < OdMARSHAL_QUERY_FORM_VERSION) made->SetLegacy(true);
    if (length != 0) {
        const unsigned char* p = Peek(job, length, rc);
        if (!p) return rc;
        if ((rc = made->SetQueueBytes(p, length)) != 0) return rc;
        Consumed(job, length);
    }
    *query = made.release();
    return 0;
}

// ---- index data streams -------------------------------------------------------------------------

int OdCommunication::PutDataStream(OdIndexDataStream* stream) {
    int rc = 0;
    if (!Writing(rc)) return rc;
    const uint16_t kind = stream ? OdMARSHAL_STREAM_MULTIPLE : OdMARSHAL_STREAM_NONE;
    if ((rc = PutFixed(kWord, &kind)) != 0 || !stream) return rc;
    const uint32_t chunks = stream->GetCount();
    if ((rc = PutFixed(kDWord, &chunks)) != 0) return rc;
    for (uint32_t i = 0; i < chunks; ++i) {
        void* data = nullptr;
        uint32_t size = 0;
        if ((rc = stream->Get(data, size, i)) != 0) return rc;
        if (size != 0 && !data) return OdCOMM_ERR_PARAMETER;
        if ((rc = PutFixed(kDWord, &size)) != 0) return rc;
        if ((rc = PutBytes(data, size)) != 0) return rc;
    }
    return 0;
}

int OdCommunication::GetDataStream(OdIndexDataStream** stream) {
    int rc = 0;
    OdCommJob* job = Reading(rc);
    if (!job) return rc;
    if (!stream) return OdCOMM_ERR_PARAMETER;
    *stream = nullptr;
    uint16_t kind = 0;
    if ((rc = GetFixed(kWord, &kind)) != 0) return rc;
    // Any other kind is a success with *stream left null and nothing more read.
    if (kind != 1 && kind != 2) return 0;
    uint32_t chunks = 0;
    if ((rc = GetFixed(kDWord, &chunks)) != 0) return rc;
    // Each chunk has at least its 4-byte length, so 1000 chunks need 4000 bytes; a larger count
    // than the body can hold is refused before the loop.
    if (uint64_t{chunks} * 4 > job->length) return OdCOMM_ERR_LOST_DATA;
    std::unique_ptr<OdMultipleIndexDataStream> made(new OdMultipleIndexDataStream(1));
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t size = 0;
        if ((rc = GetFixed(kDWord, &size)) != 0) return rc;
        // Empty chunks are not appended, so the stream can end up with fewer chunks than were
        // announced.
        if (size == 0) continue;
        const unsigned char* p = Peek(job, size, rc);
        if (!p) return rc;
        // A responsible stream copies the chunk into a heap block of its own.
        if ((rc = made->Append(const_cast<unsigned char*>(p), size)) != 0) return rc;
        Consumed(job, size);
    }
    *stream = made.release();
    return 0;
}

}  // namespace odremote
