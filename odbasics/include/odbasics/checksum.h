// CRC-32 as published for IEEE 802.3 (reflected polynomial 0xEDB88320, start value all ones,
// result inverted). The check value of the nine characters 123456789 is 0xCBF43926.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>

// CRC-32 of length bytes. A null previous pointer starts a new sum; otherwise the sum continues
// from *previous, so feeding the result of one call into the next gives the CRC of the
// concatenated bytes (a previous sum of 0 equals a fresh start). Null data or length 0 returns
// the previous sum (0 without one).
ODBASICS_EXPORT uint32_t CalcCheckSum(const unsigned char* data, uint32_t length,
                                      const uint32_t* previous);
