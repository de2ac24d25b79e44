// The registries of code sets, languages and scripts and the process defaults.
//
// All of them are constant-initialised atomics, so they are empty (respectively hold their initial
// defaults) before any load-time initialiser runs, and lookups from any thread never take a lock.
#include <odintl/odcodeset.h>
#include <odintl/odlangcontext.h>
#include <odintl/odlanguage.h>

#include <atomic>
#include <mutex>

#include "intlbuiltin.h"

namespace {

constinit std::atomic<OdCodeSet*> g_codeSets[256] = {};
constinit std::atomic<OdLanguage*> g_languages[256] = {};
constinit std::atomic<OdScript*> g_scripts[256] = {};

// The built-in objects by id: what an id falls back to when a client's replacement is destroyed.
constinit std::atomic<OdCodeSet*> g_builtinCodeSets[256] = {};
constinit std::atomic<OdLanguage*> g_builtinLanguages[256] = {};

constinit std::atomic<uint8_t> g_defaultCodeSet{0};
constinit std::atomic<uint8_t> g_default8CodeSet{0};
constinit std::atomic<uint8_t> g_default16CodeSet{253};
constinit std::atomic<uint8_t> g_defaultLanguage{0};
constinit std::atomic<uint16_t> g_defaultCmpOp{0x10};

// Serialises SetDefaultCodeSet, which changes up to three defaults together.
std::mutex& DefaultsMutex() {
  static std::mutex m;
  return m;
}

template <typename T>
void Install(std::atomic<T*>* registry, T* object) {
  if (object) registry[object->GetId()].store(object, std::memory_order_release);
}

// Removes an object that is being destroyed when it is still installed under its id; the built-in
// object of the id (if any, and if it is not the one going) takes its place again.
template <typename T>
void Uninstall(std::atomic<T*>* registry, std::atomic<T*>* builtins, const T* object) {
  if (!object) return;
  const uint8_t id = object->GetId();
  T* fallback = builtins ? builtins[id].load(std::memory_order_acquire) : nullptr;
  if (fallback == object) {
    builtins[id].store(nullptr, std::memory_order_release);
    fallback = nullptr;
  }
  T* expected = const_cast<T*>(object);
  registry[id].compare_exchange_strong(expected, fallback, std::memory_order_acq_rel);
}

// The code sets None (0) and Ordering (254) are made on first demand. They take an empty slot
// only, so a code set that a client installed under 0 or 254 before stays in force.
class LazyCodeSets {
 public:
  LazyCodeSets() {
    OdCodeSet* expected = nullptr;
    g_codeSets[0].compare_exchange_strong(expected, &m_none);
    expected = nullptr;
    g_codeSets[254].compare_exchange_strong(expected, &m_ordering);
    g_builtinCodeSets[0].store(&m_none);
    g_builtinCodeSets[254].store(&m_ordering);
  }

 private:
  struct None : OdNoCodeSet {
    None() : OdNoCodeSet(NoInstall{}) {}
  };
  struct Ordering : OdOrderCodeSet {
    Ordering() : OdOrderCodeSet(NoInstall{}) {}
  };
  None m_none;
  Ordering m_ordering;
};

void EnsureLazyCodeSets() {
  static LazyCodeSets sets;  // thread-safe first construction
  (void)sets;
}

}  // namespace

void odintl_builtin::RememberCodeSet(OdCodeSet* codeSet) {
  if (codeSet) g_builtinCodeSets[codeSet->GetId()].store(codeSet, std::memory_order_release);
}

void odintl_builtin::RememberLanguage(OdLanguage* language) {
  if (language) g_builtinLanguages[language->GetId()].store(language, std::memory_order_release);
}

void OdLanguageContext::InstallCodeSet(OdCodeSet* codeSet) { Install(g_codeSets, codeSet); }
void OdLanguageContext::InstallLanguage(OdLanguage* language) { Install(g_languages, language); }
void OdLanguageContext::InstallScript(OdScript* script) { Install(g_scripts, script); }

void OdLanguageContext::UninstallCodeSet(const OdCodeSet* codeSet) {
  Uninstall(g_codeSets, g_builtinCodeSets, codeSet);
}
void OdLanguageContext::UninstallLanguage(const OdLanguage* language) {
  Uninstall(g_languages, g_builtinLanguages, language);
}
void OdLanguageContext::UninstallScript(const OdScript* script) {
  Uninstall<OdScript>(g_scripts, nullptr, script);
}

OdCodeSet* OdLanguageContext::QueryCodeSet(uint8_t id) {
  EnsureLazyCodeSets();
  OdCodeSet* set = g_codeSets[id].load(std::memory_order_acquire);
  return set ? set : g_codeSets[GetNativeCodeSet()].load(std::memory_order_acquire);
}

OdLanguage* OdLanguageContext::QueryLanguage(uint8_t id) {
  return g_languages[id].load(std::memory_order_acquire);
}

OdScript* OdLanguageContext::QueryScript(uint8_t id) {
  return g_scripts[id].load(std::memory_order_acquire);
}

void OdLanguageContext::SetDefaultCodeSet(uint8_t id) {
  // None and Ordering count as installed from the start, whether or not a query made them yet.
  EnsureLazyCodeSets();
  if (!g_codeSets[id].load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(DefaultsMutex());
  if (OdIs16BitCodeSet(id)) {
    g_default16CodeSet.store(id);
    g_default8CodeSet.store(GetNativeCodeSet());
  } else {
    g_default8CodeSet.store(id);
  }
  g_defaultCodeSet.store(id);
}

void OdLanguageContext::SetDefaultLanguage(uint8_t language) { g_defaultLanguage.store(language); }
void OdLanguageContext::SetDefaultCmpOp(uint16_t cmpOp) { g_defaultCmpOp.store(cmpOp); }

uint8_t OdLanguageContext::GetDefaultCodeSet() { return g_defaultCodeSet.load(); }
uint8_t OdLanguageContext::GetDefault8CodeSet() { return g_default8CodeSet.load(); }
uint8_t OdLanguageContext::GetDefault16CodeSet() { return g_default16CodeSet.load(); }
uint8_t OdLanguageContext::GetDefaultLanguage() { return g_defaultLanguage.load(); }
uint16_t OdLanguageContext::GetDefaultCmpOp() { return g_defaultCmpOp.load(); }
