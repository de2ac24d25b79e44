#pragma once
// The validators of the numeric and patterned edit fields of the input dialogs: the 32-bit float
// range validator (ui/floatvalidator.h), the 16-bit and 32-bit integer range validators and the
// picture validator. Each restricts the characters typed, checks the whole text against a closed
// range when the field is validated (a failure is reported as the framework's filter validator
// reports, string 32521), and under the transfer option moves the value between the field's text
// and a dialog's transfer buffer.
#include <uiframe/validators.h>

#include <cstdint>
#include <string>

#include <ui/floatvalidator.h>

// Integer range validator of fields whose value is a 16-bit signed integer. The whole number of the
// text is checked, so a text beyond 16 bits ("65537") fails instead of passing as its low 16 bits.
class FInt16RangeValidator : public uiframe::TFilterValidator {
public:
    FInt16RangeValidator(int16_t minimum, int16_t maximum, int16_t editWidth);
    // Every character in "0-9+-" ("-" only with a negative minimum) and minimum <= value <= maximum,
    // the value read as leading blanks, a sign and the digits up to the first other character (0
    // when there are none).
    bool IsValid(const std::string& text) override;
    // Without the transfer option nothing is moved and 0 returned. tdGetData: data (int16_t) = the
    // text's value, limited to the 16-bit range; tdSetData: the text = data with "%d", cut to the edit
    // width. → 2 whenever the option is on.
    unsigned Transfer(std::string& text, void* data, uiframe::TTransferDirection direction) override;

private:
    int16_t minimum;
    int16_t maximum;
    int16_t editWidth;
};

// Integer range validator of fields whose value is a 32-bit signed integer.
class FInt32RangeValidator : public uiframe::TFilterValidator {
public:
    FInt32RangeValidator(int32_t minimum, int32_t maximum, int16_t editWidth);
    // As FInt16RangeValidator, in 32 bits.
    bool IsValid(const std::string& text) override;
    // As FInt16RangeValidator with an int32_t and "%ld"; → 4 whenever the option is on.
    unsigned Transfer(std::string& text, void* data, uiframe::TTransferDirection direction) override;

private:
    int32_t minimum;
    int32_t maximum;
    int16_t editWidth;
};

// The framework's picture validator with the id of the advice that the dialog shows itself when
// the field does not match (for example 25639 for the pavement type); the validator shows no text
// of its own beyond the framework's.
class FPictureValidator : public uiframe::TPXPictureValidator {
public:
    FPictureValidator(const std::string& picture, int16_t messageId, bool autoFill = false);
    int16_t MessageId() const { return messageId; }

private:
    int16_t messageId;
};

// The whole decimal integer at the start of text (leading blanks, a sign, the digits up to the first
// other character; 0 when there are none), kept within the 64-bit range.
int64_t ReadLeadingInteger(const std::string& text);
