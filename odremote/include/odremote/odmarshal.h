// The partner versions at which marshalled forms change (odcommunication.h lists the forms), and
// the bits of the lock-and-watch flag byte. A form is chosen by the protocol version of the
// partner that will read it (GetPartnerVersion of the message layer).
#pragma once

#include <cstdint>

// Below: depth modes travel as 32-bit enums and lock and watch specifications in their old
// order; from here on as 16-bit values.
inline constexpr uint16_t OdMARSHAL_SHORT_DEPTH_VERSION = 10;
// Above: a lock specification carries its flag byte.
inline constexpr uint16_t OdMARSHAL_LOCK_FLAG_VERSION = 50;
// Above: a query carries its type byte.
inline constexpr uint16_t OdMARSHAL_QUERY_TYPE_VERSION = 58;
// Above: a class buffer carries the first word of its record header.
inline constexpr uint16_t OdMARSHAL_BUFFER_WORD_VERSION = 1281;
// Below: a query read from the partner is marked as of the older form.
inline constexpr uint16_t OdMARSHAL_QUERY_FORM_VERSION = 1282;

// Flag byte in front of lock and watch specifications.
inline constexpr uint8_t OdMARSHAL_HAS_LOCK = 0x01;
inline constexpr uint8_t OdMARSHAL_HAS_WATCH = 0x02;

// Kind word of an index data stream.
inline constexpr uint16_t OdMARSHAL_STREAM_NONE = 0;
inline constexpr uint16_t OdMARSHAL_STREAM_MULTIPLE = 2;
