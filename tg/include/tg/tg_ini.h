#pragma once
// The kernel's data directory from the application's settings file.
#include <cstdint>

// The settings file that IniTGLink reads (default "rkv2.ini", looked up by the private-profile
// rules). The application shell hands its settings file name here when it sets it. At most 260
// characters are kept; null or empty leaves the name unchanged.
void IniSetTGSettingsFile(const char* path);

// Reads [RKV] TGLINK into buffer (size bytes including the terminator), the empty text when missing.
// A value that is not empty, is shorter than size - 1 and does not end in '\', '/' or ':' gets a '/'
// appended. → the number of characters placed.
unsigned IniTGLink(char* buffer, unsigned size);
