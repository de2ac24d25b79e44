/*
 * Puts typed values into a byte queue in the type manager's stored form and reads them back.
 * SmartPut encodes into a temporary buffer and queues the bytes; SmartGet first checks that the
 * whole value is there, then decodes it and moves the read position. No type id is added to the
 * bytes, so values must be read with the types and in the order they were written.
 */
#include <odcore/smartmemqueue.h>

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kShort = 1;
constexpr char kLong = 2;
constexpr char kString = 11;

// The fallback is static, so a queue may keep the pointer for its lifetime. A queue built before
// the default manager exists stays with the fallback.
OdTypeMgr* ProcessTypeMgr() {
    static OdTypeMgr loadedTable(5);
    OdTypeMgr* manager = OdTypeMgr::DefaultTypeMgr(nullptr);
    return manager ? manager : &loadedTable;
}
}  // namespace

SmartMemQueue::SmartMemQueue(OdTypeMgr* typeMgr)
    : MemQueue(0), typeMgr(typeMgr ? typeMgr : ProcessTypeMgr()) {}

SmartMemQueue::~SmartMemQueue() = default;

int SmartMemQueue::Put(int16_t value) { return SmartPut(kShort, &value, 1); }
int SmartMemQueue::Put(int32_t value) { return SmartPut(kLong, &value, 1); }
int SmartMemQueue::Put(const OdString& value) { return SmartPut(kString, &value, 1); }
int SmartMemQueue::Get(int16_t& value) { return SmartGet(kShort, &value, 1); }
int SmartMemQueue::Get(int32_t& value) { return SmartGet(kLong, &value, 1); }
int SmartMemQueue::Get(OdString& value) { return SmartGet(kString, &value, 1); }

int SmartMemQueue::SmartPut(char typeId, const void* value, uint32_t count) {
    if (!value || !OdTypeMgr::IsValidType(typeId)) return OdERR_ILLEGAL_PARAM;
    const int32_t length = typeMgr->DiskLenGet(typeId, value, 1, count, 8);
    if (length < 0) return length;
    // Nothing to store counts as success and leaves the queue unchanged.
    if (length == 0) return 0;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length]());
    if (!buffer) return OdERR_OUT_OF_MEMORY;
    const int32_t written = typeMgr->Store(typeId, buffer.get(), value, 1, count);
    if (written < 0) return written;
    // Queues the length Store reports, which may differ from the size estimated above.
    return MemQueue::Put(buffer.get(), static_cast<uint32_t>(written));
}

int SmartMemQueue::SmartGet(char typeId, void* value, uint32_t count) {
    if (!value || !OdTypeMgr::IsValidType(typeId)) return OdERR_ILLEGAL_PARAM;
    const int32_t pos = Position();
    // A position at or past the end leaves 0 bytes, avoiding a negative difference turned
    // unsigned.
    const uint32_t available = pos < size ? static_cast<uint32_t>(size - pos) : 0;
    const unsigned char* p = buffer ? buffer + pos : nullptr;

    uint32_t needed = 0;
    if (typeId == kString) {
        // Every value announces its length; all of it must be in the queue.
        for (uint32_t i = 0; i < count; ++i) {
            // Cannot wrap: the check below keeps needed within available.
            if (available - needed < 2) return MEMQUEUE_ERR_SHORT;
            uint16_t L = 0;
            std::memcpy(&L, p + needed, 2);
            // L excludes its own two bytes: L = 7 takes 9 bytes, so 8 available are too few. The
            // 64-bit sum cannot wrap.
            if (L < 4 || uint64_t{needed} + L + 2 > available) return MEMQUEUE_ERR_SHORT;
            needed += L + 2u;
        }
    } else if (typeMgr->IsFixed(typeId)) {
        const int32_t fixed = typeMgr->Entry(typeId).NullSizeGet(count);
        if (fixed < 0) return fixed;
        needed = static_cast<uint32_t>(fixed);
        if (needed > available) return MEMQUEUE_ERR_SHORT;
    } else {
        return OdERR_NOT_IMPLEMENTED;
    }
    if (needed == 0) return 0;

    int32_t consumed = typeMgr->Load(typeId, value, p, 1, count);
    if (consumed < 0) return consumed;
    if (static_cast<uint32_t>(consumed) > available) consumed = static_cast<int32_t>(available);
    // The position moves only after a successful Load, so a short or failed read leaves the value
    // in the queue.
    Seek(consumed, 1, nullptr);
    return 0;
}
