// What the dictionary's modify phases share between the dictionary and its class list.
#pragma once

#include <cstdint>

class OdClassDict;

// Modify flags of the application class list during a phase.
inline constexpr uint16_t OdMODIFY_DELETED = 0x0001;  // descriptions marked deleted or purged
inline constexpr uint16_t OdMODIFY_ADDED = 0x0002;    // descriptions added
// Change flags that raise the second and the first version word with the revision.
inline constexpr uint16_t OdCHANGES_COUNTED_SECOND = 0x34;
inline constexpr uint16_t OdCHANGES_COUNTED_FIRST = 0x32;
// Open-mode bits under which Link outside a phase stores what it linked.
inline constexpr uint16_t OdOPEN_MODES_STORING_LINK = 0x0006;

// Writes the application class list as the dictionary's class table (raw record of kind 3)
// through its administration object, reusing the size of the record stored: 0, -2015 without
// administration object, or the write's error.
int OdWriteClassTable(OdClassDict* dict);
