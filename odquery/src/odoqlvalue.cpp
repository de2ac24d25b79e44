// UTF-8 conversion of query texts and the literal values.
#include <odquery/odoqlvalue.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Converts query text between UTF-8 bytes and 16-bit strings, and holds the literal values used in
// conditions. Encoding and decoding walk the same table from the shortest form upwards, so the
// position of the matching row is the sequence length. Utf8ToString and StringToUtf8 loop over the
// one-character functions and return -1 when one of them fails. The value classes own their data,
// and OdOqlCopyValue makes an independent copy.
struct Utf8Row {
    uint32_t leadMask;
    uint32_t leadValue;
    int shift;
    uint64_t largest;
    uint64_t smallest;
};

// One row per sequence length, then the end row.
const Utf8Row kRows[] = {
    {0x80, 0x00, 0, 0x7F, 0},
    {0xE0, 0xC0, 6, 0x7FF, 0x80},
    {0xF0, 0xE0, 12, 0xFFFF, 0x800},
    {0xF8, 0xF0, 18, 0x1FFFFF, 0x10000},
    {0xFC, 0xF8, 24, 0x3FFFFFF, 0x200000},
    {0xFE, 0xFC, 30, 0x7FFFFFFF, 0x4000000},
    {0, 0, 0, 0, 0},
};

// Longest input one DecodeChar call may look at.
constexpr int kMaxSequence = 10;

}  // namespace

// Returns the bytes used, 0 for null bytes, or -1 for a malformed sequence. Each row that does not
// match folds one more continuation byte into v; the matching row then masks off the lead bits.
// For C3 A9, v becomes 0x30E9, and masking with 0x7FF leaves 0xE9 with length 2.
int DecodeChar(char16_t& out, const unsigned char* bytes, int maxLength) {
    if (!bytes) return 0;
    if (maxLength <= 0) return -1;
    const uint32_t c0 = bytes[0];
    uint64_t v = c0;
    int k = 0;
    for (const Utf8Row& row : kRows) {
        if (row.leadMask == 0) return -1;
        ++k;
        if ((c0 & row.leadMask) == row.leadValue) {
            const uint64_t character = v & row.largest;
            // C0 80 would give 0, which is below the row's smallest value 0x80, so it is refused.
            if (character < row.smallest) return -1;  // over-long form
            out = static_cast<char16_t>(character);
            return k;
        }
        if (k >= maxLength) return -1;
        const uint32_t c = bytes[k] ^ 0x80u;
        if (c & 0xC0u) return -1;  // not a continuation byte
        v = (v << 6) | c;
    }
    return -1;
}

// Takes the first row whose largest value can hold the character: 0xE9 passes over 0x7F, fits
// 0x7FF and yields C3 A9. A 16-bit character needs up to three bytes, and out must have room for
// them.
int EncodeChar(unsigned char* out, char16_t character) {
    if (!out) return 0;
    const uint64_t w = character;
    int number = 0;
    for (const Utf8Row& row : kRows) {
        ++number;
        if (row.leadMask == 0) return -1;
        if (row.largest < w) continue;
        int n = 0;
        out[n++] = static_cast<unsigned char>(row.leadValue | (w >> row.shift));
        for (int s = row.shift - 6; s >= 0; s -= 6)
            out[n++] = static_cast<unsigned char>(0x80u | ((w >> s) & 0x3Fu));
        return number;
    }
    return -1;
}

// target is assigned only at the end, so an error leaves it as it was.
int32_t Utf8ToString(const unsigned char* bytes, OdString& target, int32_t length) {
    if (!bytes && length > 0) return -1;
    std::u16string text;
    int32_t consumed = 0;
    while (consumed < length) {
        char16_t c = 0;
        // The bytes left bound the sequence: a sequence cut off by the end is malformed.
        const int bound = static_cast<int>(std::min<int32_t>(kMaxSequence, length - consumed));
        const int used = DecodeChar(c, bytes + consumed, bound);
        if (used <= 0) return -1;
        // Zero characters are left out of the text but still count as consumed.
        if (c != 0) text.push_back(c);
        consumed += used;
    }
    // A 16-bit string holds at most MaxUnits(2) characters besides its end; a longer text is
    // refused, never cut or emptied.
    if (text.size() > OdString::MaxUnits(2)) return OdString::OdSTRING_TOO_LONG;
    OdString work(OdOQL_UNICODE_CODESET, target.GetLanguage());
    if (!text.empty()) work += OdString(text.c_str(), static_cast<uint16_t>(text.size()));
    work.SetLanguage(target.GetLanguage());
    work.SetCodeSet(target.GetCodeSet());
    target = work;
    return consumed;
}

int32_t Utf8ToString(const OdString& source, OdString& target) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source.StrGet());
    // The length counts characters; a 16-bit text holds twice as many bytes, so the bound
    // stays inside it either way.
    const int32_t length = static_cast<int32_t>(source.Len());
    return Utf8ToString(bytes, target, bytes ? length : 0);
}

// Without a buffer, or with a size of 0 or less, a buffer of total + 1 bytes is allocated, which
// the caller must free with delete[]. A given buffer needs room for the terminator too. Success
// returns size, the capacity, not the text length.
int32_t StringToUtf8(const OdString& text, char*& buffer, int32_t& size) {
    OdString copy(text);
    if (copy.GetCodeSet() != OdOQL_UNICODE_CODESET) copy.SetCodeSet(OdOQL_UNICODE_CODESET);
    std::string encoded;
    const char16_t* units = copy.WStrGet();
    const uint16_t length = copy.Len();
    for (uint16_t i = 0; i < length && units; ++i) {
        unsigned char scratch[kMaxSequence];
        const int n = EncodeChar(scratch, units[i]);
        if (n <= 0) return -1;
        encoded.append(reinterpret_cast<const char*>(scratch), static_cast<size_t>(n));
    }
    const int32_t total = static_cast<int32_t>(encoded.size());
    if (size <= 0 || !buffer) {
        size = total + 1;
        buffer = new char[static_cast<size_t>(size)];
    }
    if (size <= total) {
        size = total;
        return -1;
    }
    std::memcpy(buffer, encoded.data(), static_cast<size_t>(total));
    buffer[total] = '\0';
    return size;
}

OdOqlValue::~OdOqlValue() = default;

OdOqlDirectValue::OdOqlDirectValue(const void* data, int32_t size)
    : Data(nullptr), Size(size > 0 ? size : 0) {
    // At least one byte is allocated, so Data is not null even for an empty value.
    Data = new unsigned char[static_cast<size_t>(Size ? Size : 1)];
    if (data && Size) std::memcpy(Data, data, static_cast<size_t>(Size));
}

OdOqlDirectValue::~OdOqlDirectValue() { delete[] Data; }

OdOqlStringValue::OdOqlStringValue(const OdString& text) : Text(text) {}

OdOqlStringValue::~OdOqlStringValue() = default;

// The caller owns the copy. Strings are tested first so that they stay string values instead of
// becoming raw bytes.
OdOqlValue* OdOqlCopyValue(const OdOqlValue* value) {
    if (!value) return nullptr;
    if (const auto* text = dynamic_cast<const OdOqlStringValue*>(value))
        return new OdOqlStringValue(text->GetText());
    return new OdOqlDirectValue(value->GetData(), value->GetSize());
}
