#pragma once
// The database's run of bytes of any length (type id 18). A blob owns its bytes; every change of
// the length builds a new buffer of exactly the new length (no spare room, no current
// position), so a pointer obtained from Data or Seek is no longer valid after such a change.
// Stored form of count blobs: a 4-byte total of the bytes that follow, then per blob a 4-byte
// length and its bytes (the numbers in the mode's byte order).
#include <cstdint>

#include <odtypes/odtypes_export.h>

class OdString;

// The byte buffer of a blob; owns its bytes (malloc/free).
struct ODTYPES_EXPORT OdBlobData {
  OdBlobData() = default;
  OdBlobData(const OdBlobData&) = delete;
  OdBlobData& operator=(const OdBlobData&) = delete;
  ~OdBlobData();

  unsigned char* data = nullptr;
  int32_t length = 0;
};

class ODTYPES_EXPORT OdBlob {
 public:
  OdBlob();
  // size bytes, not initialised (a long, as apart from the int of the decimal-text constructor;
  // sizes above 2^31 - 1 give an empty blob).
  explicit OdBlob(long size);
  // A copy of the bytes; length 0 gives no data.
  OdBlob(const void* bytes, int32_t length);
  // The text and its terminating zero.
  OdBlob(const char* text);
  // Decimal texts with their terminating zero.
  explicit OdBlob(int value);
  explicit OdBlob(short value);
  explicit OdBlob(unsigned long value);
  // The "%f" text with its terminating zero.
  explicit OdBlob(double value);
  // Len() + 1 bytes from the string's text.
  explicit OdBlob(const OdString& text);
  OdBlob(const OdBlob& other);
  ~OdBlob();

  int32_t Length() const { return m_data ? m_data->length : 0; }
  unsigned char* Data() const { return m_data ? m_data->data : nullptr; }
  // The address of the byte at position when length is not 0 and the window fits; else null.
  unsigned char* Seek(int32_t position, int32_t length) const;

  // The bytes read as zero-terminated decimal text (a blob without a zero byte reads as far as
  // its bytes go).
  operator int() const;
  operator short() const;
  operator long() const;
  operator double() const;

  OdBlob& operator=(const OdBlob& other);
  // The buffer is a 4-byte length in host order followed by that many bytes.
  OdBlob& operator=(const char* buffer);
  OdBlob& SetTo(const void* bytes, int32_t length);
  OdBlob& Append(const void* bytes, int32_t length);
  OdBlob& Append(const OdBlob& other) { return Append(other.Data(), other.Length()); }
  OdBlob& operator+=(const OdBlob& other) { return Append(other); }
  // Exactly size bytes: the first min(size, old length) stay, the rest not initialised.
  OdBlob& Expand(int32_t size);
  // Keeps the record: 0 frees the bytes; above the length a new buffer; otherwise only the
  // length goes down.
  OdBlob& Resize(uint32_t size);
  // Removes count bytes from start on.
  OdBlob& Cut(int32_t start, int32_t count);
  // Copies length bytes from the start of source to position on, never past this blob's end.
  OdBlob& CopyTo(const OdBlob& source, int32_t position, int32_t length);
  // The bytes from position on, at most length of them (empty beyond the end).
  OdBlob CopyFrom(int32_t position, int32_t length) const;

  // Both lengths and all bytes equal.
  int operator==(const OdBlob& other) const;
  // memcmp over the shorter length; when equal, the shorter first.
  int operator!=(const OdBlob& other) const;
  // First position of the pattern's bytes, 65535 when they do not occur (empty pattern: 0).
  int32_t Search(const OdBlob& pattern) const;

  // A new record with a buffer of length + 1 bytes (not initialised); null when the memory
  // could not be had.
  static OdBlobData* AllocData(int32_t length);

  const OdBlobData* Record() const { return m_data; }

 private:
  void Replace(OdBlobData* data);
  void FromText(const char* text);

  OdBlobData* m_data = nullptr;
};

// Compare function of the type table: mode 8 by operator!=, stored forms element by element.
ODTYPES_EXPORT int BlobCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                               const void* value2, uint16_t flags, uint32_t count, int& status);
