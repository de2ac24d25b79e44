/*
 * Puts typed values into a memory queue in their stored form and takes them back out. The Put and
 * Get overloads hand SmartPut or SmartGet a type id and a count of one; those two let the type
 * manager convert and leave the bytes and the position to the base queue. When the type manager
 * answers a string with a negative result, the local encoder and decoder take over with the same
 * byte layout. SmartGet checks that all needed bytes are present before it converts, and moves the
 * position only at the end.
 */
#include <odcore/smartmemqueue.h>

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr char kShort = 1;
constexpr char kLong = 2;
constexpr char kString = 11;

// The current stored form of a string value in host byte order: u16 L (bytes that follow), code
// set, language, the text, a 0 byte and 0xFF. Used while the type manager has no stored form of
// its own for the string type, so that the queue's bytes are the same either way.
std::vector<unsigned char> EncodeString(const OdString& s) {
    const uint8_t codeSet = s.GetCodeSet();
    const bool wide = OdIs16BitCodeSet(codeSet);
    const uint32_t len = s.Len();
    const uint32_t textBytes = wide ? len * 2 : len;
    // Two bytes of length, two of code set and language, the text, two closing bytes. "abc" in an
    // 8-bit code set gives 2 + 2 + 3 + 2 = 9 bytes, and L is 7 because it does not count itself.
    const uint32_t total = 2 + 2 + textBytes + 2;
    std::vector<unsigned char> out(total, 0);
    const uint16_t L = static_cast<uint16_t>(total - 2);
    std::memcpy(out.data(), &L, 2);
    out[2] = codeSet;
    out[3] = s.GetLanguage();
    if (textBytes) std::memcpy(out.data() + 4, s.StrGet(), textBytes);
    out[total - 2] = 0x00;
    out[total - 1] = 0xFF;
    return out;
}

// Decodes one value of the form above from at most `available` bytes; the byte count, or -1.
int32_t DecodeString(OdString& s, const unsigned char* p, uint32_t available) {
    if (available < 2) return -1;
    uint16_t L = 0;
    std::memcpy(&L, p, 2);
    // L covers the code set, the language and the two closing bytes, so 4 is an empty text and
    // anything less would make textBytes wrap below.
    if (L < 4 || uint32_t{L} + 2 > available) return -1;
    const uint8_t codeSet = p[2];
    const uint8_t language = p[3];
    const uint32_t textBytes = L - 4u;
    if (OdIs16BitCodeSet(codeSet)) {
        std::vector<char16_t> text(textBytes / 2 + 1, 0);
        // Rounds down to whole 16-bit units, so an odd last byte is left out of the text.
        std::memcpy(text.data(), p + 4, textBytes / 2 * 2);
        s = OdString(text.data(), static_cast<uint16_t>(textBytes / 2));
    } else {
        std::string text(reinterpret_cast<const char*>(p + 4), textBytes);
        text = text.c_str();  // a stored text ends at its first zero
        s = OdString(text.c_str());
    }
    s.SetLanguage(language);
    // Counts the whole stored value even when the text was cut at a zero, so that the caller lands
    // on the next value.
    return static_cast<int32_t>(L) + 2;
}

}  // namespace

namespace {
OdTypeMgr* ProcessTypeMgr() {
    // Built once, on the first call, and shared by the queues that find no default type manager.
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

// The string fallback queues each value by its own Put, so when one fails the values before it
// stay in the queue.
int SmartMemQueue::SmartPut(char typeId, const void* value, uint32_t count) {
    if (!value || !OdTypeMgr::IsValidType(typeId)) return OdERR_ILLEGAL_PARAM;
    int32_t length = typeMgr ? typeMgr->DiskLenGet(typeId, value, 1, count, 8) : -1;
    if (length < 0 && typeId == kString) {
        const auto* strings = static_cast<const OdString*>(value);
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<unsigned char> bytes = EncodeString(strings[i]);
            int rc = MemQueue::Put(bytes.data(), static_cast<uint32_t>(bytes.size()));
            if (rc != 0) return rc;
        }
        return 0;
    }
    if (length < 0) return length;
    if (length == 0) return 0;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length]());
    if (!buffer) return OdERR_OUT_OF_MEMORY;
    int32_t written = typeMgr->Store(typeId, buffer.get(), value, 1, count);
    if (written < 0) return written;
    // Queues the count Store reports, not the length asked for beforehand, so unused room in the
    // buffer does not get into the queue.
    return MemQueue::Put(buffer.get(), static_cast<uint32_t>(written));
}

int SmartMemQueue::SmartGet(char typeId, void* value, uint32_t count) {
    if (!value || !OdTypeMgr::IsValidType(typeId)) return OdERR_ILLEGAL_PARAM;
    const int32_t pos = Position();
    // A position at or behind the end counts as nothing available, which keeps the subtraction
    // from wrapping.
    const uint32_t available = pos < size ? static_cast<uint32_t>(size - pos) : 0;
    const unsigned char* p = buffer ? buffer + pos : nullptr;

    uint32_t needed = 0;
    if (typeId == kString) {
        // Every value announces its length; all of it must be in the queue.
        for (uint32_t i = 0; i < count; ++i) {
            // The check below keeps needed at or under available, so this difference cannot wrap.
            // Two strings with L 6 and L 4 need 8 + 6 = 14 bytes.
            if (available - needed < 2) return MEMQUEUE_ERR_SHORT;
            uint16_t L = 0;
            std::memcpy(&L, p + needed, 2);
            if (L < 4 || uint64_t{needed} + L + 2 > available) return MEMQUEUE_ERR_SHORT;
            needed += L + 2u;
        }
    } else if (typeMgr && typeMgr->IsFixed(typeId)) {
        const int32_t fixed = typeMgr->Entry(typeId).NullSizeGet(count);
        if (fixed < 0) return fixed;
        needed = static_cast<uint32_t>(fixed);
        if (needed > available) return MEMQUEUE_ERR_SHORT;
    } else {
        return OdERR_NOT_IMPLEMENTED;
    }
    if (needed == 0) return 0;

    int32_t consumed = typeMgr ? typeMgr->Load(typeId, value, p, 1, count) : -1;
    if (consumed < 0 && typeId == kString) {
        auto* strings = static_cast<OdString*>(value);
        consumed = 0;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t n = DecodeString(strings[i], p + consumed, available - consumed);
            if (n < 0) return MEMQUEUE_ERR_SHORT;
            consumed += n;
        }
    }
    if (consumed < 0) return consumed;
    if (static_cast<uint32_t>(consumed) > available) consumed = static_cast<int32_t>(available);
    // The error returns above come before this, so after a failed Get the position is still at the
    // first value.
    Seek(consumed, 1, nullptr);
    return 0;
}
