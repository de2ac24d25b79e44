// Private helpers of the storage layer: configuration look-ups in the section path
// "databases" / <logical name> with a global fallback, and the type manager in use.
#pragma once

#include <odtypes/odstring.h>

#include <cstdint>

class OdTypeMgr;

// Looks the key up in databases/<logical>, then databases/<second> (when given and not empty),
// then globally (when global is true). True when found; value is unchanged otherwise.
bool OdDbConfigLong(const char* key, const OdString& logical, int32_t& value,
                    const OdString* second = nullptr, bool global = true);

// The process's default type manager, or a private one of factory 5 while none is installed.
const OdTypeMgr& OdStorageTypeMgr();
