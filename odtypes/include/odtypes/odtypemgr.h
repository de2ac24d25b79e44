#pragma once
// The type manager: a small handle that maps a one-byte type id to its row of the shared type
// table and forwards each request to that row. The factory number selects the id map: below 4
// the older map (type id 11 is the older string form), 4 and up the current one. No member checks
// the type id: callers test IsValidType first.
#include <cstdint>

#include <odtypes/odtypeentry.h>
#include <odtypes/odtypes_export.h>

class ODTYPES_EXPORT OdTypeMgr {
 public:
  explicit OdTypeMgr(unsigned long factory = 5);

  // 11 becomes 3, 12 and up 4; returns the normalised number.
  uint16_t SetFactory(unsigned long factory);
  uint16_t GetFactory() const { return m_factory; }

  static int IsValidType(char id) { return id >= 0 && id < OdTYPE_ID_COUNT ? 1 : 0; }

  void* Create(char id, uint32_t count) const;
  int Delete(char id, void* value, uint32_t count) const;
  int32_t Store(char id, void* destination, const void* source, uint8_t mode,
                uint32_t count) const;
  int32_t Load(char id, void* destination, const void* source, uint8_t mode,
               uint32_t count) const;
  int32_t DiskLenGet(char id, const void* value, uint8_t targetMode, uint32_t count,
                     uint8_t valueMode) const;
  int32_t DiskLenGetFromMemFile(char id, MemFile* file, uint8_t mode, uint32_t count) const;
  int32_t MemLenGet(char id, uint32_t count) const;
  uint16_t IsFixed(char id) const;
  // With a buffer the name is copied into it and the buffer returned; else the entry's name.
  const char* NameGet(char id, char* buffer = nullptr) const;
  // 0 with the first id whose name is the text; 1 when none (id is then 28).
  int Name2OdTypeId(const char* name, char& id) const;

  int Cmp(char id, const void* value1, const void* value2, uint16_t flags, uint32_t count,
          uint8_t mode) const;
  int Cmp(char id, int32_t length1, const void* value1, int32_t length2, const void* value2,
          uint16_t flags, uint32_t count, uint8_t mode, int& status) const;
  double EvalAndBound(char id, OdIdxBounds* keyRange, uint16_t& op, const void* value,
                      uint8_t mode, uint32_t count, OdIdxBounds* bounds) const;

  OdString* ConvertToOdString(const void* value, char id, uint32_t count) const;
  void* ConvertFromOdString(const OdString* string, char id, uint32_t count) const;

  OdTypeConstructFunc ConstructorPtrGet(char id) const;
  OdTypeDestructFunc DestructorPtrGet(char id) const;
  OdTypeAssignFunc AssignmentPtrGet(char id) const;
  OdTypeCopyFunc CopyPtrGet(char id) const;
  OdTypeCmpFunc CmpFuncPtrGet(char id) const;
  void* ComparePtrGet(char id) const { return nullptr; }

  int32_t Translate(char id, void* destination, uint8_t destinationMode, int32_t destinationLength,
                    const void* source, uint8_t sourceMode, int32_t sourceLength,
                    uint32_t count) const;

  OdString& PrintToOdString(char id, OdString& out, const void* value, const char* format,
                            uint32_t count) const;
  void* ScanFromOdString(char id, void* value, OdString& in, const char* format,
                         uint32_t count) const;

  // The exchange operations change the shared entries for every manager of the process; a null
  // argument only reads. Each returns the previous value.
  const char* ExchangeFormat(char id, const char* format) const;
  OdTypeCmpFunc ExchangeOdTypeCmpFunc(char id, OdTypeCmpFunc function) const;
  OdTypePrintFunc ExchangePrintToOdStringFunc(char id, OdTypePrintFunc function) const;
  OdTypeScanFunc ExchangeScanFromOdStringFunc(char id, OdTypeScanFunc function) const;

  // The process-wide default manager; a non-null argument replaces it. Returns the previous one.
  static OdTypeMgr* DefaultTypeMgr(OdTypeMgr* manager);

  const OdTypeEntry& Entry(char id) const { return *m_idMap[static_cast<unsigned char>(id)]; }

 private:
  OdTypeEntry* const* m_idMap;
  uint16_t m_factory = 0;
};

extern "C" {
// Module set-up (1) and tear-down (0): brings odintl up and makes the default manager with
// factory 5, or tears both down. Returns 0.
ODTYPES_EXPORT int ___OdTypemgrContext(int on);
// Module information: compiler text, the number 1344, "ODAX Typemanager 5.1.9.49", the build date
// and the module name.
ODTYPES_EXPORT void GetOdTypeMgrInfo(const char** compiler, int* number, const char** moduleText,
                                     const char** date, const char** moduleName);
}
