// Query text encoding and literal values.
//
// UTF-8 here is the table-driven encoding with sequences of one to six bytes; a character of the
// query library is one 16-bit unit (values above 0xFFFF keep their low 16 bits). Rows per length:
//   length  lead mask  lead value  shift  largest     smallest
//        1       0x80        0x00      0  0x7F        0
//        2       0xE0        0xC0      6  0x7FF       0x80
//        3       0xF0        0xE0     12  0xFFFF      0x800
//        4       0xF8        0xF0     18  0x1FFFFF    0x10000
//        5       0xFC        0xF8     24  0x3FFFFFF   0x200000
//        6       0xFE        0xFC     30  0x7FFFFFFF  0x4000000
// Over-long forms, missing continuation bytes, lead bytes 0xFE/0xFF and sequences cut off by the
// bound are malformed (-1).
//
// OdOqlValue and its kinds hold the machine form of a literal or folded constant: raw bytes
// (Boolean 1, characters 1 or 2, double 8, integers 4 or 8) or a string.
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

// Code set of OdString texts of 16-bit Unicode characters.
inline constexpr uint8_t OdOQL_UNICODE_CODESET = 253;

// Decodes one sequence of at most maxLength bytes from bytes: its length (1..6), or -1 for a
// malformed sequence or maxLength 0 or less; 0 for null bytes.
ODQUERY_EXPORT int DecodeChar(char16_t& out, const unsigned char* bytes, int maxLength);
// Writes the sequence of one character (1 to 3 bytes) and returns its length; 0 for null out.
ODQUERY_EXPORT int EncodeChar(unsigned char* out, char16_t character);
// Decodes length bytes into target's text (kept in target's code set and language): the bytes
// consumed, or -1 with target unchanged when a sequence is malformed or cut off by the end of the
// input; -2002 (target unchanged) when the text is longer than a 16-bit string holds
// (OdString::MaxUnits(2) characters). Never reads past
// bytes + length. A NUL character ends no loop but is not held: a string cannot carry it.
ODQUERY_EXPORT int32_t Utf8ToString(const unsigned char* bytes, OdString& target, int32_t length);
// The same over the bytes of source's text (its length as the byte count).
ODQUERY_EXPORT int32_t Utf8ToString(const OdString& source, OdString& target);
// Encodes text as one NUL-terminated UTF-8 byte text. With size 0 or less, or a null buffer:
// a new block of total + 1 bytes becomes buffer (the caller frees it with delete[]) and size its
// size. With a caller's buffer of size bytes not larger than the encoded length: size becomes
// that length (without terminator) and the result is -1. Otherwise the text and its NUL are
// copied. Result: size on success, -1 on failure.
ODQUERY_EXPORT int32_t StringToUtf8(const OdString& text, char*& buffer, int32_t& size);

class ODQUERY_EXPORT OdOqlValue {
public:
    virtual ~OdOqlValue();
    virtual const void* GetData() const = 0;
    virtual int32_t GetSize() const = 0;
};

// A copy of raw bytes, owned.
class ODQUERY_EXPORT OdOqlDirectValue : public OdOqlValue {
public:
    OdOqlDirectValue(const void* data, int32_t size);
    ~OdOqlDirectValue() override;
    OdOqlDirectValue(const OdOqlDirectValue&) = delete;
    OdOqlDirectValue& operator=(const OdOqlDirectValue&) = delete;

    const void* GetData() const override { return Data; }
    int32_t GetSize() const override { return Size; }

private:
    unsigned char* Data;
    int32_t Size;
};

// A string literal: GetData is the address of the OdString itself, GetSize its object size.
class ODQUERY_EXPORT OdOqlStringValue : public OdOqlValue {
public:
    explicit OdOqlStringValue(const OdString& text);
    ~OdOqlStringValue() override;

    const void* GetData() const override { return &Text; }
    int32_t GetSize() const override { return static_cast<int32_t>(sizeof(OdString)); }
    const OdString& GetText() const { return Text; }

private:
    OdString Text;
};

// A new value of the same kind and contents as value (a string value stays one), owned by the
// caller; null for null.
ODQUERY_EXPORT OdOqlValue* OdOqlCopyValue(const OdOqlValue* value);
