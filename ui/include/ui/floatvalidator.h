#pragma once
// The validator of a 32-bit float edit field (FFloat32RangeValidator): the characters of a signed
// decimal number ("-" only when the minimum is negative), the value within [minimum, maximum] when
// the field is checked, and under the transfer option the value moved as a 32-bit float. A value
// outside the range is reported as the framework's filter validator reports (string 32521).
#include <uiframe/validators.h>

#include <string>

class FFloat32RangeValidator : public uiframe::TFilterValidator {
public:
    // format: one conversion for writing the value into the field; null gives "%.2f".
    FFloat32RangeValidator(float minimum, float maximum, int editWidth, const char* format = nullptr);

    // Every character allowed and the value (the longest leading number of the text; 0 when there
    // is none) within the range, both ends included.
    bool IsValid(const std::string& text) override;
    // Without the transfer option nothing is moved and 0 returned. uiframe::tdGetData: data (a
    // float) = the text's value; tdSetData: the text = data formatted, cut to the edit width.
    // Returns 4 (the size of the float) whenever the option is on.
    unsigned Transfer(std::string& text, void* data, uiframe::TTransferDirection direction) override;

    // The text's value as IsValid reads it.
    static float ReadValue(const std::string& text);

    float Minimum() const { return minimum; }
    float Maximum() const { return maximum; }

private:
    float minimum;
    float maximum;
    int editWidth;
    std::string format;
};
