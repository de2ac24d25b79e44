// The float range validator of the shell's dialogs.
#include <ui/floatvalidator.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kDefaultFormat[] = "%.2f";

uiframe::TCharSet NumberCharacters(float minimum) {
    uiframe::TCharSet characters("0-9+-.");
    // "-" only where a value below zero is allowed.
    if (minimum >= 0.0f) characters.Disable('-');
    return characters;
}

}  // namespace

FFloat32RangeValidator::FFloat32RangeValidator(float minimum, float maximum, int editWidth,
                                               const char* format)
    : TFilterValidator(NumberCharacters(minimum)),
      minimum(minimum),
      maximum(maximum),
      editWidth(editWidth),
      format(format != nullptr ? format : kDefaultFormat) {}

float FFloat32RangeValidator::ReadValue(const std::string& text) {
    // strtod reads the longest leading number and gives 0 when there is none.
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

bool FFloat32RangeValidator::IsValid(const std::string& text) {
    if (!TFilterValidator::IsValid(text)) return false;
    const float value = ReadValue(text);
    return minimum <= value && value <= maximum;
}

unsigned FFloat32RangeValidator::Transfer(std::string& text, void* data,
                                          uiframe::TTransferDirection direction) {
    if (!HasOption(uiframe::voTransfer)) return 0;
    if (data != nullptr) {
        if (direction == uiframe::tdGetData) {
            const float value = ReadValue(text);
            std::memcpy(data, &value, sizeof value);
        } else if (direction == uiframe::tdSetData) {
            float value;
            std::memcpy(&value, data, sizeof value);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<double>(value));
            // The field holds editWidth characters; the text never runs past it.
            text.assign(buffer);
            if (editWidth > 0 && text.size() > static_cast<std::size_t>(editWidth))
                text.resize(static_cast<std::size_t>(editWidth));
        }
    }
    return sizeof(float);
}
