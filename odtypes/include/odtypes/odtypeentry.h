#pragma once
// One row of the type table: the operations by which the database creates, stores, loads, sizes,
// compares, converts, prints and scans the values of one type id. Counts are numbers of values;
// byte counts and sizes are int32_t, negative for an error code.
#include <cstdint>

#include <odtypes/odtypes_export.h>

class MemFile;
class OdString;
class OdIdxBounds;  // the kernel's record of index key bounds

using OdTypeCreateFunc = void* (*)(uint32_t count);
using OdTypeDeleteFunc = int (*)(void* value, uint32_t count);
using OdTypeStoreFunc = int32_t (*)(void* destination, const void* source, uint8_t mode,
                                    uint32_t count);
using OdTypeLoadFunc = int32_t (*)(void* destination, const void* source, uint8_t mode,
                                   uint32_t count);
using OdTypeNullSizeFunc = int32_t (*)(uint32_t count);
using OdTypeSizeFunc = int32_t (*)(const void* value, uint8_t valueMode, uint8_t targetMode,
                                   uint32_t count);
using OdTypeMemFileSizeFunc = int32_t (*)(MemFile* file, uint8_t mode, uint32_t count);
// Compare function: negative, 0 or positive; status 0, 2101 (uncomparable) or -2999.
using OdTypeCmpFunc = int (*)(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                              const void* value2, uint16_t flags, uint32_t count, int& status);
using OdTypeEvalBoundFunc = double (*)(OdIdxBounds* keyRange, uint16_t& op, const void* value,
                                       uint8_t mode, uint32_t count, OdIdxBounds* bounds);
using OdTypeToStringFunc = OdString* (*)(const void* value, uint32_t count);
using OdTypeFromStringFunc = void* (*)(const OdString* string, uint32_t count);
using OdTypeConstructFunc = void (*)(void* value, uint32_t count);
using OdTypeDestructFunc = void (*)(void* value, uint32_t count);
using OdTypeAssignFunc = void (*)(void* destination, const void* source, uint32_t count,
                                  int broadcast);
using OdTypeCopyFunc = void (*)(void* destination, const void* source, uint32_t count,
                                int broadcast);
using OdTypeTranslateFunc = int32_t (*)(void* destination, uint8_t destinationMode,
                                        int32_t destinationLength, const void* source,
                                        uint8_t sourceMode, int32_t sourceLength, uint32_t count);
using OdTypePrintFunc = OdString& (*)(OdString& out, const void* value, const char* format,
                                      uint32_t count);
using OdTypeScanFunc = void* (*)(void* value, const OdString& in, const char* format,
                                 uint32_t count);

struct OdTypeEntry {
  const char* name;
  OdTypeCreateFunc Create;
  OdTypeDeleteFunc Delete;
  OdTypeStoreFunc Store;
  OdTypeLoadFunc Load;
  OdTypeNullSizeFunc NullSizeGet;
  OdTypeSizeFunc SizeGet;
  OdTypeMemFileSizeFunc SizeGetFromMemFile;
  OdTypeCmpFunc Compare;
  OdTypeEvalBoundFunc EvalAndBound;
  OdTypeToStringFunc ConvertToOdString;    // may be null
  OdTypeFromStringFunc ConvertFromOdString;  // may be null
  OdTypeConstructFunc Construct;
  OdTypeDestructFunc Destruct;
  OdTypeAssignFunc Assign;
  OdTypeCopyFunc CopyConstruct;
  OdTypeTranslateFunc Translate;
  const char* format;  // default print format, replaceable at run time
  OdTypePrintFunc PrintToString;  // may be null
  OdTypeScanFunc ScanFromString;  // may be null
  uint16_t memSize;
  uint16_t fixed;
};

// Number of type ids (0 .. 27) and of table entries (the ids plus the older string entry).
inline constexpr int OdTYPE_ID_COUNT = 28;
inline constexpr int OdTYPE_ENTRY_COUNT = 29;

// Type ids.
enum OdTypeId : char {
  OdT_CHAR = 0,
  OdT_SHORT = 1,
  OdT_LONG = 2,
  OdT_DOUBLE = 3,
  OdT_FLOAT = 4,
  OdT_WORD = 5,
  OdT_DWORD = 6,
  OdT_INT = 7,
  OdT_UNSIGNED = 8,
  OdT_ENUM = 9,
  OdT_BYTE = 10,
  OdT_STRING = 11,
  OdT_DATE = 12,
  OdT_TIME = 13,
  OdT_BLOCKID = 14,
  OdT_OBJID = 15,
  OdT_CLASSID = 16,
  OdT_REF = 17,
  OdT_BLOB = 18,
  OdT_DATETIME = 19,
  OdT_ISTRING = 20,
  OdT_CASEISTRING = 21,
  OdT_D_DATE = 22,
  OdT_D_TIME = 23,
  OdT_D_TIMESTAMP = 24,
  OdT_D_INTERVAL = 25,
  OdT_INT64 = 26,
  OdT_BOOL = 27,
};

// The shared entries of the process (index 28 is the older string entry). The rows of the value
// types are filled in by the source files that own them; the table is changed at run time only
// through the exchange operations of OdTypeMgr.
ODTYPES_EXPORT OdTypeEntry* OdTypeTable();

// Translate of every fixed-size type, on a row's Load, Store and assignment (used by the rows
// of later value types too): memory destination: Load or element assignment; stored destination
// from memory: Store; stored to stored: a bounded byte copy (zero-filled when the source is
// shorter). Lengths are checked against count values of the row's stored and memory sizes.
ODTYPES_EXPORT int32_t OdFixedTranslate(const OdTypeEntry& entry, void* destination,
                                        uint8_t destinationMode, int32_t destinationLength,
                                        const void* source, uint8_t sourceMode,
                                        int32_t sourceLength, uint32_t count);
