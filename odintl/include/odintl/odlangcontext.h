#pragma once
// The process-wide registry of code sets, languages and scripts, and the process defaults of the
// string classes. Registries and defaults are atomics: reads never block and a value set by one
// thread is seen whole by the others.
#include <cstdint>

#include <odintl/odintl_export.h>

class OdCodeSet;
class OdLanguage;
class OdScript;

class ODINTL_EXPORT OdLanguageContext {
 public:
  OdLanguageContext() = delete;

  // Enter the object at its id, replacing what was there.
  static void InstallCodeSet(OdCodeSet* codeSet);
  static void InstallLanguage(OdLanguage* language);
  static void InstallScript(OdScript* script);

  // The installed code set, or the native code set (1) when none is installed under the id.
  static OdCodeSet* QueryCodeSet(uint8_t id);
  // The installed object, or null.
  static OdLanguage* QueryLanguage(uint8_t id);
  static OdScript* QueryScript(uint8_t id);

  static uint8_t GetNativeCodeSet() { return 1; }

  // Ignored for an id without an installed code set. An id above 224 also makes it the 16-bit
  // default and the native set the 8-bit default; an id up to 224 becomes the 8-bit default.
  static void SetDefaultCodeSet(uint8_t id);
  static void SetDefaultLanguage(uint8_t language);
  static void SetDefaultCmpOp(uint16_t cmpOp);

  static uint8_t GetDefaultCodeSet();
  static uint8_t GetDefault8CodeSet();
  static uint8_t GetDefault16CodeSet();
  static uint8_t GetDefaultLanguage();
  static uint16_t GetDefaultCmpOp();

  // Internal to the library: removal of an object that is being destroyed, when it is still the
  // one installed under its id.
  static void UninstallCodeSet(const OdCodeSet* codeSet);
  static void UninstallLanguage(const OdLanguage* language);
  static void UninstallScript(const OdScript* script);
};
