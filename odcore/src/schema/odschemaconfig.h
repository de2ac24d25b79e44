// Helpers shared by the schema sources: settings of the process configuration, binding of a
// description to the row of its compiled class.
#pragma once

#include <cstdint>

class OdMetaType;
class OdFactoryTab;

// Copies the row's functions and object size into desc and remembers the row.
void OdBindFactoryRow(OdMetaType* desc, const OdFactoryTab* row);

// The integer value of key in section of the process configuration; 0 when absent or when the
// kernel has no configuration.
int32_t OdSchemaConfigValue(const char* section, const char* key);
