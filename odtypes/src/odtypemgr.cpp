/*
 * Gives access by type id to the operations of the type table: creating, storing, comparing,
 * converting and printing values. Each manager holds a pointer to one of two shared id maps,
 * chosen by its factory number, and most methods just pass their arguments to a function pointer
 * of the entry found there. The entries are shared by all managers, so replacing a function or
 * format through one manager changes it for the others too. A process-wide default manager is made
 * and deleted by ___OdTypemgrContext.
 */
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <new>

#include <odintl/odintlinfo.h>
#include <odtypes/odstring.h>

namespace {

constexpr int kOlderStringEntry = 28;

// The two id maps: equal but for id 11, which the older map resolves to the older string entry.
struct IdMaps {
  OdTypeEntry* current[OdTYPE_ID_COUNT + 1];
  OdTypeEntry* older[OdTYPE_ID_COUNT + 1];
  IdMaps() {
    OdTypeEntry* table = OdTypeTable();
    for (int i = 0; i < OdTYPE_ID_COUNT; ++i) current[i] = older[i] = &table[i];
    older[OdT_STRING] = &table[kOlderStringEntry];
    // The extra last slot is null and stands for no type; its index is the id that Name2OdTypeId
    // gives for an unknown name.
    current[OdTYPE_ID_COUNT] = older[OdTYPE_ID_COUNT] = nullptr;
  }
};

const IdMaps& Maps() {
  // Built on first use, so a manager constructed during static initialisation elsewhere already
  // finds the maps filled.
  static const IdMaps maps;
  return maps;
}

// Deleted when ___OdTypemgrContext switches off, so a manager installed through DefaultTypeMgr
// must come from new.
OdTypeMgr* g_defaultMgr = nullptr;

}  // namespace

OdTypeMgr::OdTypeMgr(unsigned long factory) : m_idMap(Maps().current) { SetFactory(factory); }

// Reduces the number first and picks the map afterwards: 11 becomes 3 and gets the older map, 15
// becomes 4 and gets the current one, 5 stays as it is. The caller gets back the number in effect.
uint16_t OdTypeMgr::SetFactory(unsigned long factory) {
  if (factory == 11)
    factory = 3;
  else if (factory >= 12)
    factory = 4;
  m_factory = static_cast<uint16_t>(factory);
  m_idMap = m_factory < 4 ? Maps().older : Maps().current;
  return m_factory;
}

void* OdTypeMgr::Create(char id, uint32_t count) const { return Entry(id).Create(count); }

int OdTypeMgr::Delete(char id, void* value, uint32_t count) const {
  return Entry(id).Delete(value, count);
}

int32_t OdTypeMgr::Store(char id, void* destination, const void* source, uint8_t mode,
                         uint32_t count) const {
  return Entry(id).Store(destination, source, mode, count);
}

int32_t OdTypeMgr::Load(char id, void* destination, const void* source, uint8_t mode,
                        uint32_t count) const {
  return Entry(id).Load(destination, source, mode, count);
}

int32_t OdTypeMgr::DiskLenGet(char id, const void* value, uint8_t targetMode, uint32_t count,
                              uint8_t valueMode) const {
  // SizeGet takes the mode of the value before the target mode, the reverse of this method's
  // parameters.
  return Entry(id).SizeGet(value, valueMode, targetMode, count);
}

int32_t OdTypeMgr::DiskLenGetFromMemFile(char id, MemFile* file, uint8_t mode,
                                         uint32_t count) const {
  return Entry(id).SizeGetFromMemFile(file, mode, count);
}

int32_t OdTypeMgr::MemLenGet(char id, uint32_t count) const {
  return static_cast<int32_t>(count * Entry(id).memSize);
}

uint16_t OdTypeMgr::IsFixed(char id) const { return Entry(id).fixed; }

// Without a buffer the result is the table's own string, which must not be freed; a buffer needs
// room for the name and its zero.
const char* OdTypeMgr::NameGet(char id, char* buffer) const {
  const char* name = Entry(id).name;
  if (!buffer) return name;
  std::strcpy(buffer, name);
  return buffer;
}

// Searches this manager's own map for an exact match, case included. Returns 0 when found;
// otherwise, also for a null name, it returns 1 and sets id to OdTYPE_ID_COUNT.
int OdTypeMgr::Name2OdTypeId(const char* name, char& id) const {
  if (name) {
    for (int i = 0; i < OdTYPE_ID_COUNT; ++i) {
      if (std::strcmp(m_idMap[i]->name, name) == 0) {
        id = static_cast<char>(i);
        return 0;
      }
    }
  }
  id = static_cast<char>(OdTYPE_ID_COUNT);
  return 1;
}

// Passes zero lengths, so the compare works out the sizes from count, and drops the status: a 0
// can also mean that the values were uncomparable. Use the overload with status to tell the two
// apart.
int OdTypeMgr::Cmp(char id, const void* value1, const void* value2, uint16_t flags,
                   uint32_t count, uint8_t mode) const {
  int status = 0;
  return Entry(id).Compare(mode, 0, value1, 0, value2, flags, count, status);
}

int OdTypeMgr::Cmp(char id, int32_t length1, const void* value1, int32_t length2,
                   const void* value2, uint16_t flags, uint32_t count, uint8_t mode,
                   int& status) const {
  return Entry(id).Compare(mode, length1, value1, length2, value2, flags, count, status);
}

double OdTypeMgr::EvalAndBound(char id, OdIdxBounds* keyRange, uint16_t& op, const void* value,
                               uint8_t mode, uint32_t count, OdIdxBounds* bounds) const {
  return Entry(id).EvalAndBound(keyRange, op, value, mode, count, bounds);
}

// The caller owns the returned string, as PrintToOdString shows by deleting it; a type without a
// converter gives nullptr.
OdString* OdTypeMgr::ConvertToOdString(const void* value, char id, uint32_t count) const {
  const OdTypeToStringFunc f = Entry(id).ConvertToOdString;
  return f ? f(value, count) : nullptr;
}

void* OdTypeMgr::ConvertFromOdString(const OdString* string, char id, uint32_t count) const {
  const OdTypeFromStringFunc f = Entry(id).ConvertFromOdString;
  return f ? f(string, count) : nullptr;
}

OdTypeConstructFunc OdTypeMgr::ConstructorPtrGet(char id) const { return Entry(id).Construct; }
OdTypeDestructFunc OdTypeMgr::DestructorPtrGet(char id) const { return Entry(id).Destruct; }
OdTypeAssignFunc OdTypeMgr::AssignmentPtrGet(char id) const { return Entry(id).Assign; }
OdTypeCopyFunc OdTypeMgr::CopyPtrGet(char id) const { return Entry(id).CopyConstruct; }
// A pointer fetched here does not follow a later ExchangeOdTypeCmpFunc.
OdTypeCmpFunc OdTypeMgr::CmpFuncPtrGet(char id) const { return Entry(id).Compare; }

int32_t OdTypeMgr::Translate(char id, void* destination, uint8_t destinationMode,
                             int32_t destinationLength, const void* source, uint8_t sourceMode,
                             int32_t sourceLength, uint32_t count) const {
  return Entry(id).Translate(destination, destinationMode, destinationLength, source, sourceMode,
                             sourceLength, count);
}

OdString& OdTypeMgr::PrintToOdString(char id, OdString& out, const void* value,
                                     const char* format, uint32_t count) const {
  const OdTypeEntry& e = Entry(id);
  if (e.PrintToString) return e.PrintToString(out, value, format ? format : e.format, count);
  // Fallback for types without a print function. If there is no converter either, or it returns
  // null, out keeps its old content.
  if (e.ConvertToOdString) {
    if (OdString* s = e.ConvertToOdString(value, count)) {
      out = *s;
      delete s;
    }
  }
  return out;
}

// The caller must go on with the returned pointer. A scan function fills value in place, but the
// fallback deletes value and returns a new object, so value must be one that the entry's Delete
// accepts.
void* OdTypeMgr::ScanFromOdString(char id, void* value, OdString& in, const char* format,
                                  uint32_t count) const {
  const OdTypeEntry& e = Entry(id);
  if (e.ScanFromString) {
    e.ScanFromString(value, in, format ? format : e.format, count);
    return value;
  }
  if (e.ConvertFromOdString) {
    e.Delete(value, count);
    return e.ConvertFromOdString(&in, count);
  }
  return value;
}

// A null format just reads the current one. A new format is kept by pointer, so it must live as
// long as the entry uses it.
const char* OdTypeMgr::ExchangeFormat(char id, const char* format) const {
  // The cast keeps ids above 127 from turning into negative indexes where char is signed. The id
  // must belong to a type, since the slot is dereferenced untested.
  OdTypeEntry& e = *m_idMap[static_cast<unsigned char>(id)];
  const char* previous = e.format;
  if (format) e.format = format;
  return previous;
}

OdTypeCmpFunc OdTypeMgr::ExchangeOdTypeCmpFunc(char id, OdTypeCmpFunc function) const {
  OdTypeEntry& e = *m_idMap[static_cast<unsigned char>(id)];
  const OdTypeCmpFunc previous = e.Compare;
  if (function) e.Compare = function;
  return previous;
}

OdTypePrintFunc OdTypeMgr::ExchangePrintToOdStringFunc(char id, OdTypePrintFunc function) const {
  OdTypeEntry& e = *m_idMap[static_cast<unsigned char>(id)];
  const OdTypePrintFunc previous = e.PrintToString;
  if (function) e.PrintToString = function;
  return previous;
}

OdTypeScanFunc OdTypeMgr::ExchangeScanFromOdStringFunc(char id, OdTypeScanFunc function) const {
  OdTypeEntry& e = *m_idMap[static_cast<unsigned char>(id)];
  const OdTypeScanFunc previous = e.ScanFromString;
  if (function) e.ScanFromString = function;
  return previous;
}

// Null merely asks for the current manager. A replaced manager is not deleted but returned, so the
// caller has to take care of it.
OdTypeMgr* OdTypeMgr::DefaultTypeMgr(OdTypeMgr* manager) {
  OdTypeMgr* previous = g_defaultMgr;
  if (manager) g_defaultMgr = manager;
  return previous;
}

extern "C" {

int ___OdTypemgrContext(int on) {
  if (on) {
    // The language context is switched on before the manager is made. If the allocation fails, the
    // default manager stays null and the function still returns 0.
    ___OdI18NContext(1);
    // A second set-up keeps the manager it made before.
    if (!g_defaultMgr) g_defaultMgr = new (std::nothrow) OdTypeMgr(5);
  } else {
    ___OdI18NContext(0);
    delete g_defaultMgr;
    g_defaultMgr = nullptr;
  }
  return 0;
}

// Each output pointer may be null to skip that item. The strings are static and must not be freed.
void GetOdTypeMgrInfo(const char** compiler, int* number, const char** moduleText,
                      const char** date, const char** moduleName) {
  static const char kModuleText[] = "ODAX Typemanager 5.1.9.49";
  if (compiler) *compiler = "GNU C++ " __VERSION__;
  if (number) *number = 1344;
  if (moduleText) *moduleText = kModuleText;
  if (date) *date = "Aug 12 1999";
  if (moduleName) *moduleName = "odtypes";
}
}
