// String values in the machine's key tree under the engine's key "SOFTWARE\ODAX".
//
// The key tree is kept in one file, owner-readable only (0600). Its location is the environment
// variable ODAX_REGISTRY when set and not empty; otherwise "$XDG_CONFIG_HOME/odax/registry", or
// "$HOME/.config/odax/registry" without XDG_CONFIG_HOME. The file is replaced atomically on every
// change; a file that cannot be parsed is never overwritten (every call then fails with -1).
//
// A path is a null-terminated array of names: every element but the last names a key below
// SOFTWARE\ODAX, the last one the value. Key and value names compare without regard to case.
// Results: 0 success, -2530 bad arguments (null path, a path without elements, null buffer or
// text, size 0), -1 any failure of the key tree.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>

// Reads a value into buffer, with room for size - 1 bytes; size receives the bytes read (the
// text and its terminator). A value that does not fit gives -1.
ODBASICS_EXPORT int OdGetRegistryEntry(const char** path, char* buffer, int32_t& size);

// Deletes the subtree of the first path element, then creates the key path and writes the text.
// Writing one value therefore removes every other value and key below the first element.
ODBASICS_EXPORT int OdSetRegistryEntry(const char** path, const char* text, int32_t& size);

// Deletes the key named by the first path element with all its keys and values; further
// elements are not used. -1 when SOFTWARE\ODAX or the key does not exist.
ODBASICS_EXPORT int OdDeleteRegistryEntry(const char** path);
