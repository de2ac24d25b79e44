// Blobs: the byte buffer record, the blob value and its row of the type table.
#include <odtypes/odblob.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include "odrows.h"

using namespace odtypes_detail;

// ---- OdBlobData --------------------------------------------------------------------------------

OdBlobData::~OdBlobData() {
  // The buffer comes from malloc, both in NewRecord and in OdBlob::Resize, so it has to go back
  // through free and not delete.
  std::free(data);
  data = nullptr;
  length = 0;
}

namespace {

// A record holding a copy of length bytes (no data for length 0); null when out of memory.
OdBlobData* NewRecord(const void* bytes, int32_t length) {
  auto* record = new (std::nothrow) OdBlobData;
  if (!record) {
    OdCallMemoryHandler(sizeof(OdBlobData));
    return nullptr;
  }
  if (length > 0) {
    record->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (!record->data) {
      OdCallMemoryHandler(static_cast<unsigned long>(length));
      delete record;
      return nullptr;
    }
    // With null bytes the buffer keeps whatever malloc left in it. Append, Expand and Cut fill it
    // themselves; AllocData leaves that to its caller.
    if (bytes) std::memcpy(record->data, bytes, static_cast<size_t>(length));
    record->length = length;
  }
  return record;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

OdBlob::OdBlob() : m_data(NewRecord(nullptr, 0)) {}

// A size outside 1 to 0x7FFFFFFF gives an empty blob, so the cast never truncates. The reserved
// bytes are not set.
OdBlob::OdBlob(long size)
    : m_data(NewRecord(nullptr, size > 0 && size <= 0x7FFFFFFF ? static_cast<int32_t>(size) : 0)) {}

OdBlob::OdBlob(const void* bytes, int32_t length)
    : m_data(NewRecord(bytes, bytes && length > 0 ? length : 0)) {}

// Null counts as "", which still makes a blob of one byte, the terminator.
OdBlob::OdBlob(const char* text) { FromText(text ? text : ""); }

// Sets m_data without freeing an earlier record, so it may only run in a constructor. The
// terminator is stored and counted: "abc" gives a Length of 4.
void OdBlob::FromText(const char* text) {
  const size_t n = std::strlen(text);
  // AllocData adds one byte for the terminator, and that sum must still fit an int32_t.
  if (n >= 0x7FFFFFFF) {
    m_data = NewRecord(nullptr, 0);
    return;
  }
  m_data = AllocData(static_cast<int32_t>(n));
  if (m_data) std::memcpy(m_data->data, text, n + 1);
}

// The number is kept as decimal text, not in binary: 42 becomes "42" plus its terminator, a Length
// of 3. The numeric conversion operators parse such text back.
OdBlob::OdBlob(int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  FromText(text);
}

OdBlob::OdBlob(short value) : OdBlob(static_cast<int>(value)) {}

OdBlob::OdBlob(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu", value);
  FromText(text);
}

OdBlob::OdBlob(double value) {
  // "%f" of a large magnitude has over 300 characters: the text is sized first.
  const int n = std::snprintf(nullptr, 0, "%f", value);
  // The count n leaves out the terminator that snprintf also writes: 1.5 prints as "1.500000", so
  // n is 8 and the buffer needs 9.
  std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::snprintf(text.data(), text.size(), "%f", value);
  FromText(text.c_str());
}

OdBlob::OdBlob(const OdString& text) {
  // Counts bytes, not characters, and includes the terminating unit: a Len of 3 with a UnitSize of
  // 2 gives (3 + 1) * 2 = 8.
  const int32_t bytes = static_cast<int32_t>((text.Len() + 1u) * text.UnitSize());
  m_data = NewRecord(text.StrGet(), bytes);
}

// Copies the bytes into a record of its own. Records are not shared between blobs, which is why
// the destructor can delete its record without a reference count.
OdBlob::OdBlob(const OdBlob& other) : m_data(NewRecord(other.Data(), other.Length())) {}

OdBlob::~OdBlob() { delete m_data; }

// The record is one byte longer than asked, and its length says so: AllocData(2) gives a length of
// 3. 0x7FFFFFFF is refused because adding 1 would overflow. The caller owns the record and must
// fill it.
OdBlobData* OdBlob::AllocData(int32_t length) {
  if (length < 0 || length == 0x7FFFFFFF) return nullptr;
  OdBlobData* record = NewRecord(nullptr, length + 1);
  return record;
}

// Takes ownership of data and frees the old record. Callers finish the new record first, so a
// failed allocation loses nothing and the source may lie in the old one. Pointers obtained earlier
// from Data() or Seek are invalid afterwards.
void OdBlob::Replace(OdBlobData* data) {
  if (!data) return;  // out of memory: the blob stays as it was
  delete m_data;
  m_data = data;
}

// ---- access ------------------------------------------------------------------------------------

unsigned char* OdBlob::Seek(int32_t position, int32_t length) const {
  // A length of 0 is refused as well, so a non-null result points to at least one byte.
  if (length <= 0 || position < 0) return nullptr;
  // The sum is taken in 64 bits, as two large int32_t values could overflow. With a Length of 10,
  // Seek(8, 2) succeeds and Seek(8, 3) gives null.
  if (static_cast<int64_t>(position) + length > Length()) return nullptr;
  return Data() + position;
}

namespace {
// The blob's bytes as a terminated text.
std::string Text(const OdBlob& blob) {
  const unsigned char* p = blob.Data();
  if (!p) return std::string();
  // The search stops at the blob's length, since its bytes need not contain a zero; without one,
  // the whole blob is the text.
  const auto* zero = static_cast<const unsigned char*>(std::memchr(p, 0, static_cast<size_t>(blob.Length())));
  return std::string(reinterpret_cast<const char*>(p),
                     zero ? static_cast<size_t>(zero - p) : static_cast<size_t>(blob.Length()));
}
}  // namespace

// Parses the bytes as decimal text, the form the numeric constructors write. An empty blob gives
// 0, and so does text that does not start with a number.
OdBlob::operator int() const { return static_cast<int>(std::atol(Text(*this).c_str())); }
OdBlob::operator short() const { return static_cast<short>(std::atol(Text(*this).c_str())); }
OdBlob::operator long() const { return std::atol(Text(*this).c_str()); }
OdBlob::operator double() const { return std::atof(Text(*this).c_str()); }

// ---- changes -----------------------------------------------------------------------------------

OdBlob& OdBlob::operator=(const OdBlob& other) {
  // Comparing the records also covers two blobs that both have none.
  if (this == &other || m_data == other.m_data) return *this;
  Replace(NewRecord(other.Data(), other.Length()));
  return *this;
}

// The buffer is not a text: its first 4 bytes are a length in native byte order, followed by that
// many bytes. memcpy is used because the buffer need not be aligned. Null or a length below 1
// empties the blob.
OdBlob& OdBlob::operator=(const char* buffer) {
  int32_t length = 0;
  if (buffer) std::memcpy(&length, buffer, sizeof length);
  Replace(NewRecord(buffer ? buffer + 4 : nullptr, length > 0 ? length : 0));
  return *this;
}

// The bytes may point into this blob, because they are copied before Replace frees the old record.
// Null or a length below 1 empties it.
OdBlob& OdBlob::SetTo(const void* bytes, int32_t length) {
  Replace(NewRecord(bytes, bytes && length > 0 ? length : 0));
  return *this;
}

// Does nothing for empty input, when the total would pass 0x7FFFFFFF, or when out of memory. The
// blob's own bytes may be appended, as the old record lives until Replace.
OdBlob& OdBlob::Append(const void* bytes, int32_t length) {
  if (length <= 0 || !bytes) return *this;
  const int64_t total = static_cast<int64_t>(Length()) + length;
  if (total > 0x7FFFFFFF) return *this;
  OdBlobData* record = NewRecord(nullptr, static_cast<int32_t>(total));
  if (!record) return *this;
  if (Length()) std::memcpy(record->data, Data(), static_cast<size_t>(Length()));
  std::memcpy(record->data + Length(), bytes, static_cast<size_t>(length));
  Replace(record);
  return *this;
}

// Sets the exact size, so it also shortens: the first min(size, Length()) bytes survive, and added
// bytes are not set. Unlike Resize, it builds a new record each time.
OdBlob& OdBlob::Expand(int32_t size) {
  if (size < 0) size = 0;
  OdBlobData* record = NewRecord(nullptr, size);
  if (!record) return *this;
  const int32_t keep = std::min(size, Length());
  if (keep > 0) std::memcpy(record->data, Data(), static_cast<size_t>(keep));
  Replace(record);
  return *this;
}

// Changes the existing record in place. Shrinking only lowers the length and keeps the buffer, so
// pointers into it stay valid; growing moves the bytes to a new buffer and leaves the added ones
// unset.
OdBlob& OdBlob::Resize(uint32_t size) {
  if (!m_data) return *this;
  if (size == 0) {
    std::free(m_data->data);
    m_data->data = nullptr;
    m_data->length = 0;
    return *this;
  }
  if (size > 0x7FFFFFFFu) return *this;
  if (static_cast<int32_t>(size) > m_data->length) {
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (!bytes) {
      OdCallMemoryHandler(size);
      return *this;
    }
    if (m_data->length) std::memcpy(bytes, m_data->data, static_cast<size_t>(m_data->length));
    std::free(m_data->data);
    m_data->data = bytes;
  }
  m_data->length = static_cast<int32_t>(size);
  return *this;
}

OdBlob& OdBlob::Cut(int32_t start, int32_t count) {
  const int32_t length = Length();
  if (start < 0 || count <= 0 || start >= length) return *this;
  // Clips to the end by subtraction, since start + count could overflow. With a Length of 10,
  // Cut(7, 5) removes 3 bytes and leaves 7.
  if (count > length - start) count = length - start;
  if (count == length) {
    Replace(NewRecord(nullptr, 0));
    return *this;
  }
  OdBlobData* record = NewRecord(nullptr, length - count);
  if (!record) return *this;
  std::memcpy(record->data, Data(), static_cast<size_t>(start));
  std::memcpy(record->data + start, Data() + start + count,
              static_cast<size_t>(length - start - count));
  Replace(record);
  return *this;
}

OdBlob& OdBlob::CopyTo(const OdBlob& source, int32_t position, int32_t length) {
  if (position < 0 || position > Length()) return *this;
  // Overwrites within the present length and never grows the blob. With a Length of 10, position
  // 8, length 5 and a source of 4 bytes, min(5, 2, 4) = 2 bytes are written.
  length = std::min({length, Length() - position, source.Length()});
  if (length <= 0) return *this;
  // memmove, because source may be this blob and the ranges may then overlap.
  std::memmove(Data() + position, source.Data(), static_cast<size_t>(length));
  return *this;
}

OdBlob OdBlob::CopyFrom(int32_t position, int32_t length) const {
  // Also catches (0, 0) on an empty blob. Other requests are clipped to the end: CopyFrom(7, 5) on
  // 10 bytes returns 3.
  if (position == 0 && length == Length()) return OdBlob(*this);
  if (position < 0 || position >= Length() || length <= 0) return OdBlob();
  const int32_t n = std::min(length, Length() - position);
  return OdBlob(Data() + position, n);
}

// ---- comparison and search ---------------------------------------------------------------------

int OdBlob::operator==(const OdBlob& other) const {
  if (Length() != other.Length()) return 0;
  return Length() == 0 || std::memcmp(Data(), other.Data(), static_cast<size_t>(Length())) == 0
             ? 1
             : 0;
}

// Returns an order, not just a truth value: negative, 0 or positive. The common prefix decides
// first, then the shorter blob comes first. BlobCompare relies on the sign.
int OdBlob::operator!=(const OdBlob& other) const {
  const int32_t n = std::min(Length(), other.Length());
  if (n > 0) {
    const int r = std::memcmp(Data(), other.Data(), static_cast<size_t>(n));
    if (r) return r;
  }
  return Length() < other.Length() ? -1 : (Length() > other.Length() ? 1 : 0);
}

int32_t OdBlob::Search(const OdBlob& pattern) const {
  const OdBlob copy(pattern);
  const int32_t n = copy.Length();
  if (n == 0) return 0;
  for (int32_t i = 0; i + n <= Length(); ++i)
    if (std::memcmp(Data() + i, copy.Data(), static_cast<size_t>(n)) == 0) return i;
  // The value for "not found"; a pattern longer than the blob ends here too. An empty pattern was
  // already answered with 0.
  return 65535;
}

// ---- compare function --------------------------------------------------------------------------

int BlobCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                const void* value2, uint16_t, uint32_t count, int& status) {
  status = 0;
  if (!count || !value1 || !value2) return 0;
  if (mode == 8) {
    const auto* a = static_cast<const OdBlob*>(value1);
    const auto* b = static_cast<const OdBlob*>(value2);
    // Uses the ordering result of operator!= and stops at the first pair that differs.
    for (uint32_t i = 0; i < count; ++i)
      if (const int r = a[i] != b[i]) return r;
    return 0;
  }
  const auto* p1 = static_cast<const unsigned char*>(value1);
  const auto* p2 = static_cast<const unsigned char*>(value2);
  // A given length of 1 to 3 bytes cannot even hold the total: nothing is read then.
  int32_t total1 = 0, total2 = 0;
  if (length1 == 0 || length1 >= 4) LongStore(&total1, p1, mode, 1);
  if (length2 == 0 || length2 >= 4) LongStore(&total2, p2, mode, 1);
  // A given length covers the whole stored form, so the 4 bytes of the total come off; a length of
  // 0 means unknown, and the stored total is used. Lengths 1 to 3 give a negative rest, and the
  // loop does not run.
  int64_t left1 = length1 ? int64_t{length1} - 4 : total1;
  int64_t left2 = length2 ? int64_t{length2} - 4 : total2;
  p1 += 4;
  p2 += 4;
  int result = 0;
  for (uint32_t i = 0; i < count && result == 0 && left1 >= 4 && left2 >= 4; ++i) {
    int32_t l1 = 0, l2 = 0;
    LongStore(&l1, p1, mode, 1);
    LongStore(&l2, p2, mode, 1);
    p1 += 4;
    p2 += 4;
    left1 -= 4;
    left2 -= 4;
    // A damaged length never leads past the bytes given.
    const int64_t n1 = std::clamp<int64_t>(l1, 0, left1);
    const int64_t n2 = std::clamp<int64_t>(l2, 0, left2);
    const int64_t n = std::min(n1, n2);
    const int r = n > 0 ? std::memcmp(p1, p2, static_cast<size_t>(n)) : 0;
    if (r) return r;
    // With equal common bytes the longer blob is greater: 01 02 03 against 01 02 gives 1. The
    // stored lengths decide here, not the clamped ones.
    result = l1 > l2 ? 1 : (l1 < l2 ? -1 : 0);
    p1 += n1;
    p2 += n2;
    left1 -= n1;
    left2 -= n2;
  }
  return result;
}

// ---- the type-table row ------------------------------------------------------------------------

namespace {

// The stored form is a 4-byte total, then a 4-byte length and the bytes for each blob. Blobs of 3
// and 0 bytes put lengths at offsets 4 and 11; the total is 7 + 4 = 11 and the result 15. The
// caller must provide that much room, which BlobSize computes.
int32_t BlobStore(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!destination || (!source && count)) return OdERR_ILLEGAL_PARAM;
  auto* out = static_cast<unsigned char*>(destination);
  const auto* blobs = static_cast<const OdBlob*>(source);
  int32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t length = blobs[i].Length();
    LongStore(out + 4 + total, &length, mode, 1);
    if (length) std::memcpy(out + 8 + total, blobs[i].Data(), static_cast<size_t>(length));
    total += 4 + length;
  }
  // Written last because the total is known only after the loop; it does not count its own 4
  // bytes.
  LongStore(out, &total, mode, 1);
  return 4 + total;
}

// Reads count blobs of a stored form within avail bytes (-1: the caller vouches for the bytes).
int32_t LoadBlobs(OdBlob* blobs, const unsigned char* in, uint8_t mode, uint32_t count,
                  int64_t avail) {
  const int64_t limit = avail < 0 ? INT64_MAX : avail;
  if (limit < 4) return OdERR_ILLEGAL_PARAM;
  int32_t total = 0;
  LongStore(&total, in, mode, 1);
  // Bounding the total by the limit once lets the loop check each blob against the total alone.
  if (total < 0 || int64_t{total} + 4 > limit) return OdERR_ILLEGAL_PARAM;
  int64_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (offset + 4 > total) return OdERR_ILLEGAL_PARAM;
    int32_t length = 0;
    LongStore(&length, in + 4 + offset, mode, 1);
    // Checked before SetTo reads the bytes. On an error here, the blobs before this one already
    // hold their new values.
    if (length < 0 || offset + 4 + length > total) return OdERR_ILLEGAL_PARAM;
    blobs[i].SetTo(in + 8 + offset, length);
    offset += 4 + length;
  }
  return 4 + total;
}

int32_t BlobLoad(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!source || (!destination && count)) return OdERR_ILLEGAL_PARAM;
  return LoadBlobs(static_cast<OdBlob*>(destination), static_cast<const unsigned char*>(source),
                   mode, count, -1);
}

int32_t BlobNullSize(uint32_t) { return 4; }

// For memory values the sizes are summed in 64 bits, so many large blobs give an error instead of
// wrapping. For a stored form only the leading total is read and count plays no part.
int32_t BlobSize(const void* value, uint8_t valueMode, uint8_t, uint32_t count) {
  if (!value) return count ? OdERR_ILLEGAL_PARAM : 4;
  if (valueMode & 0x08) {
    const auto* blobs = static_cast<const OdBlob*>(value);
    int64_t n = 4;
    for (uint32_t i = 0; i < count; ++i) n += 4 + blobs[i].Length();
    return n > 0x7FFFFFFF ? OdERR_ILLEGAL_PARAM : static_cast<int32_t>(n);
  }
  int32_t total = 0;
  LongStore(&total, value, valueMode, 1);
  // A stored total from outside may be any number; with its own 4 bytes it must still be a size.
  return total < 0 || total > INT32_MAX - 4 ? OdERR_ILLEGAL_PARAM : 4 + total;
}

int32_t BlobMemFileSize(MemFile* file, uint8_t mode, uint32_t) {
  if (!file) return 4;
  uint32_t window = 4;
  const unsigned char* p = file->Seek(0, 1, &window);
  // Fewer than 4 bytes in the window cannot hold a total, so the answer is 4, as for a null file.
  if (!p || window < 4) return 4;
  int32_t total = 0;
  LongStore(&total, p, mode, 1);
  return total < 0 || total > INT32_MAX - 4 ? OdERR_ILLEGAL_PARAM : 4 + total;
}

// Placement new on raw memory: values already alive there would lose their records without a free.
// BlobDestruct is the counterpart; it ends the values but leaves the memory to the caller.
void BlobConstruct(void* value, uint32_t count) {
  auto* p = static_cast<OdBlob*>(value);
  for (uint32_t i = 0; p && i < count; ++i) new (p + i) OdBlob();
}

void BlobDestruct(void* value, uint32_t count) {
  auto* p = static_cast<OdBlob*>(value);
  for (uint32_t i = 0; p && i < count; ++i) p[i].~OdBlob();
}

// The destination must hold constructed blobs, since assignment frees their old records; BlobCopy
// is for raw memory. With broadcast set, source[0] goes to every destination.
void BlobAssign(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<OdBlob*>(destination);
  const auto* in = static_cast<const OdBlob*>(source);
  if (!out || !in) return;
  for (uint32_t i = 0; i < count; ++i) out[i] = in[broadcast ? 0 : i];
}

void BlobCopy(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<OdBlob*>(destination);
  const auto* in = static_cast<const OdBlob*>(source);
  if (!out || !in) return;
  for (uint32_t i = 0; i < count; ++i) new (out + i) OdBlob(in[broadcast ? 0 : i]);
}

// Bit 0x08 of a mode marks values in memory as opposed to a stored form; the two bits select one
// of four paths.
int32_t BlobTranslate(void* destination, uint8_t destinationMode, int32_t destinationLength,
                      const void* source, uint8_t sourceMode, int32_t sourceLength,
                      uint32_t count) {
  if (!destination || !source) return OdERR_ILLEGAL_PARAM;
  const bool toMemory = destinationMode & 0x08;
  const bool fromMemory = sourceMode & 0x08;
  if (toMemory && fromMemory) {
    BlobAssign(destination, source, count, 0);
    return static_cast<int32_t>(4 * count);
  }
  if (toMemory) {
    // LoadBlobs takes a negative length as "no limit", so one from outside must be stopped here.
    if (sourceLength < 0) return OdERR_ILLEGAL_PARAM;
    return LoadBlobs(static_cast<OdBlob*>(destination), static_cast<const unsigned char*>(source),
                     sourceMode, count, sourceLength);
  }
  if (fromMemory) {
    // BlobStore does not know the room it has, so the size is checked beforehand.
    const int32_t needed = BlobSize(source, sourceMode, destinationMode, count);
    if (needed < 0 || destinationLength < needed) return OdERR_ILLEGAL_PARAM;
    return BlobStore(destination, source, destinationMode & 0x0F, count);
  }
  if (destinationLength < 0 || sourceLength < 0) return OdERR_ILLEGAL_PARAM;
  // Stored to stored copies the bytes as they are, without converting between the modes, and
  // returns the number copied.
  const int32_t n = std::min(destinationLength, sourceLength);
  if (sourceLength < destinationLength)
    std::memset(destination, 0, static_cast<size_t>(destinationLength));
  std::memmove(destination, source, static_cast<size_t>(n));
  return n;
}

// Leaves op and both bounds records untouched and returns the same figure for any value.
double BlobEvalAndBound(OdIdxBounds*, uint16_t&, const void*, uint8_t, uint32_t, OdIdxBounds*) {
  return 1.0;
}

OdString* BlobToString(const void*, uint32_t) { return new (std::nothrow) OdString(); }

void* BlobFromString(const OdString*, uint32_t count) { return ValueCreate<OdBlob>(count); }

// Appends the format with %L as the length in decimal; %% gives "%", % and another character
// that character.
OdString& BlobPrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value || !format) return out;
  const auto* blob = static_cast<const OdBlob*>(value);
  std::string text;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      text += *f;
      continue;
    }
    // A lone % at the end is dropped; stepping over it would run past the terminator.
    if (!f[1]) break;
    ++f;
    if (*f == 'L')
      text += std::to_string(blob->Length());
    else
      text += *f;
  }
  // The piece takes the code set and language of out before the text is assigned, so both sides of
  // the append match.
  OdString piece(out.GetCodeSet(), out.GetLanguage());
  piece = text.c_str();
  out += piece;
  return out;
}

void* BlobScan(void* value, const OdString&, const char*, uint32_t) { return value; }

}  // namespace

namespace odtypes_detail {

// The initialisers go by position and must follow the member order of OdTypeEntry. The closing 0
// marks the type as not fixed, since its stored size depends on the value.
OdTypeEntry BlobRow() {
  return OdTypeEntry{"OdBlob",
                     ValueCreate<OdBlob>,
                     ValueDelete<OdBlob>,
                     BlobStore,
                     BlobLoad,
                     BlobNullSize,
                     BlobSize,
                     BlobMemFileSize,
                     BlobCompare,
                     BlobEvalAndBound,
                     BlobToString,
                     BlobFromString,
                     BlobConstruct,
                     BlobDestruct,
                     BlobAssign,
                     BlobCopy,
                     BlobTranslate,
                     "[BLOB,len=%L]",
                     BlobPrint,
                     BlobScan,
                     static_cast<uint16_t>(sizeof(OdBlob)),
                     0};
}

}  // namespace odtypes_detail
