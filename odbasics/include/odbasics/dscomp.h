// Run-length compression of records.
//
// Compressed form: a sequence of groups, each one of
//   run group:     byte n (1..255), byte b          - n copies of b;
//   literal group: byte 0, byte n (1..255), n bytes - the bytes themselves.
// Runs of one or two equal bytes stay in literal groups; runs of three or more become run groups.
#pragma once

#include <odbasics/odbasics_export.h>

inline constexpr int DS_ERR_FAILED = -1;   // compression failed / compressed record is corrupt
inline constexpr int DS_WARN_NOFIT = 2;    // the expanded record does not fit

// Compresses sourceLength bytes. On entry *targetLength is the capacity of target. On success
// the result is 0 and *targetLength the compressed length, which is always below the capacity;
// otherwise the result is DS_ERR_FAILED and *targetLength is unchanged.
ODBASICS_EXPORT int DScomp(const unsigned char* source, int sourceLength, unsigned char* target,
                           int* targetLength);

// Expands a compressed record. On entry *targetLength is the capacity of target; it receives the
// number of bytes produced. Result 0 when the whole record was expanded; DS_WARN_NOFIT when a
// group does not fit or groups remain once the capacity is full (the groups before it are
// expanded), or when nothing was produced from a non-empty source; DS_ERR_FAILED when the record
// is corrupt (a group cut off by the end of the source, or a literal group of length 0); the
// groups before it are expanded. Never reads or writes outside the given lengths.
ODBASICS_EXPORT int DSdecomp(const unsigned char* source, int sourceLength, unsigned char* target,
                             int* targetLength);

// Expanded length of a compressed record, by walking its groups; DS_ERR_FAILED when the record
// is corrupt as for DSdecomp.
ODBASICS_EXPORT int DSlen(const unsigned char* source, int sourceLength);
