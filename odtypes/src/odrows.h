#pragma once
// The rows of the type table that the value types' own source files build. The table in
// odtypetable.cpp takes them in at its initialisation. Row index constants of the table.
#include <cstdint>
#include <cstring>
#include <new>

#include <odbasics/oderror.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypeentry.h>

namespace odtypes_detail {

OdTypeEntry DateRow();
OdTypeEntry TimeRow();
OdTypeEntry DateTimeRow();
OdTypeEntry ObjIdRow();
OdTypeEntry ClassIdRow();
OdTypeEntry RefRow();
OdTypeEntry Int64Row();
OdTypeEntry BooleanRow();
OdTypeEntry IStringRow();
OdTypeEntry CaseIStringRow();
OdTypeEntry BlobRow();
OdTypeEntry StdDateRow();
OdTypeEntry StdTimeRow();
OdTypeEntry StdTimestampRow();
OdTypeEntry StdIntervalRow();
// Bound evaluation, print and scan, and the value lists of a row (by its table index), and all
// three together.
void FillBounds(OdTypeEntry& entry, int row);
void FillPrintScan(OdTypeEntry& entry, int row);
void FillValueList(OdTypeEntry& entry, int row);
void CompleteRow(OdTypeEntry& entry, int row);
// The current string row's stored-form operations, filled into the string row.
void FillStringRow(OdTypeEntry& entry, bool older);

// The row index of the older string entry.
inline constexpr int kOlderStringRow = 28;

// Helpers for rows of plain value classes T (trivially copyable fields).
template <typename T>
void* ValueCreate(uint32_t count) {
  const uint32_t n = count < 2 ? 1 : count;
  T* p = new (std::nothrow) T[n];
  if (!p) OdCallMemoryHandler(static_cast<unsigned long>(n) * sizeof(T));
  return p;
}

template <typename T>
int ValueDelete(void* value, uint32_t) {
  delete[] static_cast<T*>(value);
  return 0;
}

// Default-constructs count values in place.
template <typename T>
void ValueConstruct(void* value, uint32_t count) {
  auto* p = static_cast<T*>(value);
  for (uint32_t i = 0; p && i < count; ++i) new (p + i) T();
}

inline void ValueDestruct(void*, uint32_t) {}

// Assigns (or copy-constructs) count values, or with broadcast the first source into each.
template <typename T>
void ValueAssign(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<T*>(destination);
  const auto* in = static_cast<const T*>(source);
  if (!out || !in) return;
  const T first = in[0];
  for (uint32_t i = 0; i < count; ++i) out[i] = broadcast ? first : in[i];
}

template <typename T>
void ValueCopy(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<T*>(destination);
  const auto* in = static_cast<const T*>(source);
  if (!out || !in) return;
  const T first = in[0];
  for (uint32_t i = 0; i < count; ++i) new (out + i) T(broadcast ? first : in[i]);
}

template <int32_t Size>
int32_t FixedNullSize(uint32_t count) {
  return static_cast<int32_t>(count) * Size;
}
template <int32_t Size>
int32_t FixedSize(const void*, uint8_t, uint8_t, uint32_t count) {
  return static_cast<int32_t>(count) * Size;
}
template <int32_t Size>
int32_t FixedMemFileSize(MemFile*, uint8_t, uint32_t count) {
  return static_cast<int32_t>(count) * Size;
}

// The fixed-type Translate of the row at index Row.
template <int Row>
int32_t FixedTranslateOf(void* destination, uint8_t destinationMode, int32_t destinationLength,
                         const void* source, uint8_t sourceMode, int32_t sourceLength,
                         uint32_t count) {
  return OdFixedTranslate(OdTypeTable()[Row], destination, destinationMode, destinationLength,
                          source, sourceMode, sourceLength, count);
}

// Bound evaluation of the rows whose bounds are not built yet.
inline double BoundsNotBuilt(OdIdxBounds*, uint16_t&, const void*, uint8_t, uint32_t,
                             OdIdxBounds*) {
  return OdERR_NOT_IMPLEMENTED;
}

// Store and Load of a row over typed stored-form functions; a missing buffer gives
// OdERR_ILLEGAL_PARAM.
template <typename T, int32_t (*StoreFn)(void*, const T*, uint8_t, uint32_t)>
int32_t StoreRow(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!destination || (!source && count)) return OdERR_ILLEGAL_PARAM;
  return StoreFn(destination, static_cast<const T*>(source), mode, count);
}

template <typename T, int32_t (*LoadFn)(T*, const void*, uint8_t, uint32_t)>
int32_t LoadRow(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!source || (!destination && count)) return OdERR_ILLEGAL_PARAM;
  return LoadFn(static_cast<T*>(destination), source, mode, count);
}

// The row of a plain value class T at table index Row whose stored form is Size bytes; the
// string conversions, print and scan are left empty for the caller to fill.
template <typename T, int Row, int32_t Size>
OdTypeEntry FixedValueRow(const char* name, OdTypeStoreFunc store, OdTypeLoadFunc load,
                          OdTypeCmpFunc compare, const char* format) {
  return OdTypeEntry{name,
                     ValueCreate<T>,
                     ValueDelete<T>,
                     store,
                     load,
                     FixedNullSize<Size>,
                     FixedSize<Size>,
                     FixedMemFileSize<Size>,
                     compare,
                     BoundsNotBuilt,
                     nullptr,
                     nullptr,
                     ValueConstruct<T>,
                     ValueDestruct,
                     ValueAssign<T>,
                     ValueCopy<T>,
                     FixedTranslateOf<Row>,
                     format,
                     nullptr,
                     nullptr,
                     static_cast<uint16_t>(sizeof(T)),
                     1};
}

}  // namespace odtypes_detail
