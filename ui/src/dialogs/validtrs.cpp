// The integer range validators and the picture validator of the input dialogs.
#include <ui/dialogs/validtrs.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Checks and converts the integer fields of the dialogs for 16 and 32 bit values. A character
// filter, which admits a minus sign only if the minimum is negative, runs first; IsValid then
// compares the number with the range. Transfer moves the value between text and memory through one
// shared template and does not check the validator's range, so callers that need the range must
// use IsValid. Both ways of reading go through ReadLeadingInteger, which works in 64 bits so that
// too large an input is still seen as too large.
uiframe::TCharSet IntegerCharacters(bool negativeAllowed) {
    uiframe::TCharSet characters("0-9+-");
    if (!negativeAllowed) characters.Disable('-');
    return characters;
}

// Writes a formatted value into the field, never past its edit width.
void WriteField(std::string& text, const char* formatted, int editWidth) {
    text.assign(formatted);
    // With an edit width of 3, "12345" becomes "123"; a width of 0 or less means no limit.
    if (editWidth > 0 && text.size() > static_cast<std::size_t>(editWidth))
        text.resize(static_cast<std::size_t>(editWidth));
}

template <typename T>
T Limited(int64_t value) {
    // For int16_t, 40000 becomes 32767 and -40000 becomes -32768, where a plain cast would wrap
    // round to an unrelated number.
    if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// The transfer of an integer validator: nothing without the transfer option; tdGetData reads the
// text's value (limited to T), tdSetData writes the value in decimal. → sizeof(T) with the option.
template <typename T>
unsigned TransferInteger(const uiframe::TValidator& validator, std::string& text, void* data,
                         uiframe::TTransferDirection direction, int editWidth) {
    if (!validator.HasOption(uiframe::voTransfer)) return 0;
    // Null data moves nothing but still returns the size, so a caller can ask how many bytes the
    // field needs.
    if (data != nullptr) {
        if (direction == uiframe::tdGetData) {
            const T value = Limited<T>(ReadLeadingInteger(text));
            // Copying the bytes makes no demand on the alignment of data, which arrives as an
            // untyped pointer.
            std::memcpy(data, &value, sizeof value);
        } else if (direction == uiframe::tdSetData) {
            T value;
            std::memcpy(&value, data, sizeof value);
            // The longest 64 bit value has 20 characters with its sign, so 24 bytes hold it and
            // the terminator.
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
            WriteField(text, buffer, editWidth);
        }
    }
    return sizeof(T);
}

}  // namespace

// Skips leading spaces, takes at most one sign and stops at the first character that is not a
// digit. "-12ab" gives -12, while an empty text or "+-5" gives 0.
int64_t ReadLeadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // The largest value still extended is one below this limit, and ten times that plus 9 stays
    // under the 64 bit maximum. Later digits are read but ignored, and the value stays far outside
    // the 32 bit range.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 10;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Past this, any range check fails anyway; stop growing rather than overflow.
        if (value < kLimit) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

FInt16RangeValidator::FInt16RangeValidator(int16_t minimum, int16_t maximum, int16_t editWidth)
    : TFilterValidator(IntegerCharacters(minimum < 0)),
      minimum(minimum),
      maximum(maximum),
      editWidth(editWidth) {}

bool FInt16RangeValidator::IsValid(const std::string& text) {
    if (!TFilterValidator::IsValid(text)) return false;
    const int64_t value = ReadLeadingInteger(text);
    // The comparison is made before any narrowing, so "70000" fails here instead of wrapping to
    // 4464.
    return minimum <= value && value <= maximum;
}

unsigned FInt16RangeValidator::Transfer(std::string& text, void* data,
                                        uiframe::TTransferDirection direction) {
    return TransferInteger<int16_t>(*this, text, data, direction, editWidth);
}

FInt32RangeValidator::FInt32RangeValidator(int32_t minimum, int32_t maximum, int16_t editWidth)
    : TFilterValidator(IntegerCharacters(minimum < 0)),
      minimum(minimum),
      maximum(maximum),
      editWidth(editWidth) {}

bool FInt32RangeValidator::IsValid(const std::string& text) {
    if (!TFilterValidator::IsValid(text)) return false;
    const int64_t value = ReadLeadingInteger(text);
    return minimum <= value && value <= maximum;
}

unsigned FInt32RangeValidator::Transfer(std::string& text, void* data,
                                        uiframe::TTransferDirection direction) {
    return TransferInteger<int32_t>(*this, text, data, direction, editWidth);
}

FPictureValidator::FPictureValidator(const std::string& picture, int16_t messageId, bool autoFill)
    : TPXPictureValidator(picture, autoFill), messageId(messageId) {}
