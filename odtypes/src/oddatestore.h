#pragma once
// The stored forms shared by the two families of calendar values (OdDate/OdDateTime and
// d_Date/d_Timestamp): a date is 4 bytes (year by the mode's byte order, month, day), and a
// date-and-time record is its date followed by its time.
#include <cstdint>

#include <odbasics/codec.h>

namespace odtypes_detail {

inline constexpr int32_t kStoredDateSize = 4;

template <typename Date>
int32_t StoreDates(void* destination, const Date* source, uint8_t mode, uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += kStoredDateSize) {
    ShortStore(out, &source[i].year, mode, 1);
    CharStore(out + 2, &source[i].month, mode, 1);
    CharStore(out + 3, &source[i].day, mode, 1);
  }
  return static_cast<int32_t>(kStoredDateSize * count);
}

template <typename Date>
int32_t LoadDates(Date* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < count; ++i, in += kStoredDateSize) {
    ShortStore(&destination[i].year, in, mode, 1);
    CharStore(&destination[i].month, in + 2, mode, 1);
    CharStore(&destination[i].day, in + 3, mode, 1);
  }
  return static_cast<int32_t>(kStoredDateSize * count);
}

// Records with members date and time; StoreTime writes TimeSize bytes per time.
template <int32_t TimeSize, typename Record, typename StoreDate, typename StoreTime>
int32_t StoreDateTimes(void* destination, const Record* source, uint8_t mode, uint32_t count,
                       StoreDate storeDate, StoreTime storeTime) {
  constexpr int32_t size = kStoredDateSize + TimeSize;
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += size) {
    storeDate(out, &source[i].date, mode, 1);
    storeTime(out + kStoredDateSize, &source[i].time, mode, 1);
  }
  return static_cast<int32_t>(size * count);
}

template <int32_t TimeSize, typename Record, typename LoadDate, typename LoadTime>
int32_t LoadDateTimes(Record* destination, const void* source, uint8_t mode, uint32_t count,
                      LoadDate loadDate, LoadTime loadTime) {
  constexpr int32_t size = kStoredDateSize + TimeSize;
  const auto* in = static_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < count; ++i, in += size) {
    loadDate(&destination[i].date, in, mode, 1);
    loadTime(&destination[i].time, in + kStoredDateSize, mode, 1);
  }
  return static_cast<int32_t>(size * count);
}

}  // namespace odtypes_detail
