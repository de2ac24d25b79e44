// The built-in objects of odintl, built while the library is loaded.
//
// Everything lives in one static object whose members are constructed in declaration order and
// whose constructor then fills them, so the order of building is fixed: code sets ANSI, NEXT,
// OS/2, Unicode and MAC (each installs itself), the Latin script and the fourteen languages, the
// Unicode property table, the collation elements with their expansions, contractions and language
// variants, the ANSI ordering table and the Unicode double table, and last the four pairs of
// mapping tables. The registries and defaults themselves are constant-initialised (see
// odlangcontext.cpp), so they are in place before this object is built.
#include <dlfcn.h>

#include <string>
#include <initializer_list>

#include <odintl/odcodeset.h>
#include <odintl/odintlinfo.h>
#include <odintl/odlangcontext.h>
#include <odintl/odlanguage.h>
#include <odintl/odmapping.h>
#include <odintl/odordering.h>
#include <odintl/odunicodeprops.h>

#include "codesettables.h"
#include "intlbuiltin.h"

namespace {

// Number of tailored elements the language variants and contractions need (70), with room.
constexpr int kTailoredCapacity = 96;

// Base order of the codes 0..255 without language variants.
constexpr uint16_t Letter(char base, uint16_t accent, bool lower) {
  return OdLetterOrder(lower ? OdCASE_LOWER : OdCASE_UPPER, accent,
                       static_cast<uint16_t>(base - 'A' + 3));
}

struct SymbolOrder {
  uint8_t code;
  uint16_t order;
};

constexpr SymbolOrder kSymbols[] = {
    {0x5F, 0x70}, {0x2D, 0x74}, {0x2C, 0x75}, {0x3B, 0x76}, {0x3A, 0x77}, {0x21, 0x78},
    {0x3F, 0x7A}, {0x2F, 0x7C}, {0x2E, 0x7E}, {0x27, 0x84}, {0x22, 0x87}, {0x28, 0x8C},
    {0x29, 0x8E}, {0x5B, 0x90}, {0x5D, 0x91}, {0x7B, 0x92}, {0x7D, 0x93}, {0x40, 0x99},
    {0x24, 0x9C}, {0x2A, 0x9F}, {0x5C, 0xA0}, {0x26, 0xA1}, {0x23, 0xA2}, {0x25, 0xA3},
    {0x2B, 0xA5}, {0x60, 0xA9}, {0x5E, 0xAB}, {0x7E, 0xB0}, {0x3C, 0xB5}, {0x3D, 0xB7},
    {0x3E, 0xB9}, {0x7C, 0xBB},
    // Latin-1
    {0xA1, 0xD9}, {0xA2, 0x9B}, {0xA3, 0x9D}, {0xA4, 0x9A}, {0xA5, 0x9E}, {0xA6, 0xBC},
    {0xA7, 0x94}, {0xA8, 0xAE}, {0xA9, 0x96}, {0xAB, 0x8A}, {0xAC, 0xBA}, {0xAD, 0x73},
    {0xAE, 0x97}, {0xAF, 0x72}, {0xB0, 0xBD}, {0xB1, 0xA7}, {0xB4, 0xA8}, {0xB5, 0xBE},
    {0xB6, 0x95}, {0xB7, 0x81}, {0xB8, 0x82}, {0xBB, 0x8B}, {0xBF, 0xDB}, {0xD7, 0xB3},
    {0xF7, 0xB2},
};

// Latin-1 letters 0xC0..0xDF (and their lower-case forms 0x20 higher): base letter and accent.
// '-' marks the codes handled apart (Æ, Ð, ×, Þ, ß).
constexpr char kLatin1Base[] = "AAAAAA-CEEEEIIII-NOOOOO-OUUUUY--";
constexpr uint8_t kLatin1Accent[32] = {
    OdACCENT_GRAVE, OdACCENT_ACUTE,     OdACCENT_CIRCUMFLEX, OdACCENT_TILDE,     // À Á Â Ã
    OdACCENT_DIAERESIS, OdACCENT_RING,  0, OdACCENT_PECULIAR,                    // Ä Å Æ Ç
    OdACCENT_GRAVE, OdACCENT_ACUTE,     OdACCENT_CIRCUMFLEX, OdACCENT_DIAERESIS, // È É Ê Ë
    OdACCENT_GRAVE, OdACCENT_ACUTE,     OdACCENT_CIRCUMFLEX, OdACCENT_DIAERESIS, // Ì Í Î Ï
    0, OdACCENT_TILDE,                  OdACCENT_GRAVE, OdACCENT_ACUTE,          // Ð Ñ Ò Ó
    OdACCENT_CIRCUMFLEX, OdACCENT_TILDE, OdACCENT_DIAERESIS, 0,                  // Ô Õ Ö ×
    OdACCENT_STROKE, OdACCENT_GRAVE,    OdACCENT_ACUTE, OdACCENT_CIRCUMFLEX,     // Ø Ù Ú Û
    OdACCENT_DIAERESIS, OdACCENT_ACUTE, 0, 0,                                    // Ü Ý Þ ß
};

constexpr uint16_t BaseOrder(int c) {
  if (c <= 0x08 || (c >= 0x0E && c <= 0x1F)) return static_cast<uint16_t>(c);
  switch (c) {
    case 0x09: return 0x4B;  // tab
    case 0x0A: return 0x4E;  // line feed
    case 0x0B: return 0x4C;  // vertical tab
    case 0x0C: return 0x4F;  // form feed
    case 0x0D: return 0x4D;  // carriage return
    case 0x20:
    case 0xA0: return 0x4A;  // space, no-break space
    case 0xB9: return 0x3F0B;  // superscript one, two, three
    case 0xB2: return 0x3F15;
    case 0xB3: return 0x3F1F;
    case 0xBC: return 0x3F02;  // one quarter, one half, three quarters
    case 0xBD: return 0x3F06;
    case 0xBE: return 0x3F07;
    case 0xAA: return Letter('A', OdACCENT_PECULIAR, true);  // feminine ordinal 0x708C
    case 0xBA: return Letter('O', OdACCENT_PECULIAR, true);  // masculine ordinal 0x70C4
    case 0xC6: return Letter('A', 0, false);                 // Æ (expansion E)
    case 0xE6: return Letter('A', 0, true);                  // æ (expansion e)
    case 0xD0: return OdLetterOrder(OdCASE_UPPER, 0, 'D' - 'A' + 3, 1);  // Ð 0x4019
    case 0xF0: return OdLetterOrder(OdCASE_LOWER, 0, 'D' - 'A' + 3, 1);  // ð 0x7019
    case 0xDE: return OdLetterOrder(OdCASE_UPPER, 0, 29);                // Þ 0x4074
    case 0xFE: return OdLetterOrder(OdCASE_LOWER, 0, 29);                // þ 0x7074
    case 0xDF: return Letter('S', 0, true);                               // ß (expansion s)
    case 0xFF: return Letter('Y', OdACCENT_DIAERESIS, true);              // ÿ 0x736C
    default: break;
  }
  if (c >= 0x7F && c <= 0x9F) return static_cast<uint16_t>(c - 0x5F);
  for (const SymbolOrder& s : kSymbols)
    if (s.code == c) return s.order;
  if (c >= '0' && c <= '9') return static_cast<uint16_t>(0x3F00 + 10 * (c - '0'));
  if (c >= 'A' && c <= 'Z') return Letter(static_cast<char>(c), 0, false);
  if (c >= 'a' && c <= 'z') return Letter(static_cast<char>(c - 0x20), 0, true);
  if (c >= 0xC0) {
    const int i = c & 0x1F;
    return Letter(kLatin1Base[i], kLatin1Accent[i], c >= 0xE0);
  }
  return 0;  // not reached: every code 0..255 is covered above
}

constexpr bool AllCodesCovered() {
  for (int c = 1; c < 256; ++c)
    if (BaseOrder(c) == 0) return false;
  return true;
}
static_assert(AllCodesCovered(), "every code 1..255 has a collation order");
static_assert(BaseOrder(0xC0) == 0x418C && BaseOrder(0xE9) == 0x711C);
static_assert(BaseOrder(0xD8) == 0x4444 && BaseOrder(0xFF) == 0x736C);

void* g_moduleHandle = nullptr;  // base address of this library, recorded at load

class OdLangContextInit {
 public:
  OdLangContextInit();
  OdLangContextInit(const OdLangContextInit&) = delete;
  OdLangContextInit& operator=(const OdLangContextInit&) = delete;

  // Tables first (only their storage: they are filled at the end of the constructor), so the
  // code sets can point at them.
  OdDoubleMappingTable ansiFrom, macFrom, nextFrom, os2From;
  OdSimpleMappingTable ansiTo, macTo, nextTo, os2To;
  OdSimpleOrderingTable ansiOrdering;
  OdOrdering unicodePage;
  OdDoubleOrderingTable unicodeOrdering;

  OdCodeSet ansi{"ANSI", OdCS_ANSI, &latin, &ansiTo, &ansiFrom, &ansiOrdering};
  OdCodeSet next{"NEXT", OdCS_NEXT, &latin, &nextTo, &nextFrom, nullptr};
  OdCodeSet os2{"OS/2", OdCS_OS2, &latin, &os2To, &os2From, nullptr};
  OdCodeSet unicode{"Unicode", OdCS_UNICODE, &latin, nullptr, nullptr, &unicodeOrdering};
  OdCodeSet mac{"MAC", OdCS_MAC, &latin, &macTo, &macFrom, nullptr};

  OdScript latin{"Latin", OdSCRIPT_LATIN, &english};
  OdLanguage english{"English", OdLANG_ENGLISH, 1, 0, 0};
  OdLanguage german{"German", OdLANG_GERMAN, 1, 0, 0};
  OdLanguage french{"French", OdLANG_FRENCH, 1, 0, 0};
  OdLanguage italian{"Italian", OdLANG_ITALIAN, 1, 0, 0};
  OdLanguage spanish{"Spanish", OdLANG_SPANISH, 1, 0, 0};
  OdLanguage danish{"Danish", OdLANG_DANISH, 0, 0, 0};
  OdLanguage dutch{"Dutch", OdLANG_DUTCH, 1, 0, 0};
  OdLanguage faroese{"Faroese", OdLANG_FAROESE, 1, 0, 0};
  OdLanguage finnish{"Finnish", OdLANG_FINNISH, 0, 0, 0};
  OdLanguage icelandic{"Icelandic", OdLANG_ICELANDIC, 0, 0, 0};
  OdLanguage irish{"Irish", OdLANG_IRISH, 0, 0, 0};
  OdLanguage norwegian{"Norwegian", OdLANG_NORWEGIAN, 0, 0, 0};
  OdLanguage portuguese{"Portuguese", OdLANG_PORTUGUESE, 1, 0, 0};
  OdLanguage swedish{"Swedish", OdLANG_SWEDISH, 0, 0, 0};

  OdUniPropTable properties;

  OdOrdering elements[256];                    // codes 0..255
  OdOrdering tailored[kTailoredCapacity];      // language variants and contraction results
  int tailoredUsed = 0;

 private:
  void BuildProperties();
  void BuildElements();
  void BuildTailorings();
  void BuildMappings();

  OdOrdering* NewElement(uint16_t order);
  // A variant of code's element for the languages: order, an optional expansion order.
  OdOrdering* Variant(uint8_t code, std::initializer_list<OdLanguage*> languages, uint16_t order,
                      uint16_t expansion = 0);
  // The same for an upper-case Latin-1 letter and its lower-case form (code + 0x20), whose order
  // and expansion are 0x3000 higher.
  void VariantPair(uint8_t upper, std::initializer_list<OdLanguage*> languages, uint16_t order,
                   uint16_t expansion = 0);
};

OdLangContextInit::OdLangContextInit() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&___OdI18NContext), &info) != 0)
    g_moduleHandle = info.dli_fbase;
  for (OdCodeSet* set : {&ansi, &next, &os2, &unicode, &mac}) odintl_builtin::RememberCodeSet(set);
  for (OdLanguage* language : {&english, &german, &french, &italian, &spanish, &danish, &dutch,
                               &faroese, &finnish, &icelandic, &irish, &norwegian, &portuguese,
                               &swedish})
    odintl_builtin::RememberLanguage(language);
  BuildProperties();
  BuildElements();
  BuildTailorings();
  for (int c = 0; c < 256; ++c) ansiOrdering.Set(static_cast<uint8_t>(c), &elements[c]);
  // The Unicode table's only page (high byte 0) leads to the ANSI table: U+0000..U+00FF are the
  // ANSI codes.
  unicodePage.SetSubTable(&ansiOrdering);
  unicodeOrdering.SetPage(0, &unicodePage);
  BuildMappings();
}

void OdLangContextInit::BuildProperties() {
  OdUniPropTable* t = &properties;
  auto pair = [t](char16_t upper, char16_t lower) {
    // German upper-cases ä, ö, ü and ß as AE, OE, UE and SS.
    switch (lower) {
      case 0xE4: new OdUnicodeProps(t, upper, lower, OdLANG_GERMAN, u'A', u'E'); return;
      case 0xF6: new OdUnicodeProps(t, upper, lower, OdLANG_GERMAN, u'O', u'E'); return;
      case 0xFC: new OdUnicodeProps(t, upper, lower, OdLANG_GERMAN, u'U', u'E'); return;
      case 0xDF: new OdUnicodeProps(t, upper, lower, OdLANG_GERMAN, u'S', u'S'); return;
      default: new OdUnicodeProps(t, upper, lower, 0, 0, 0); return;
    }
  };
  // The records are owned by the table (entered under their codes).
  for (char16_t c = 0x41; c <= 0x5A; ++c) pair(c, c + 0x20);
  for (char16_t c = 0xC0; c <= 0xD6; ++c) pair(c, c + 0x20);
  for (char16_t c = 0xD8; c <= 0xDE; ++c) pair(c, c + 0x20);
  pair(0xDF, 0xDF);
}

void OdLangContextInit::BuildElements() {
  for (int c = 0; c < 256; ++c) elements[c].SetOrder(BaseOrder(c));
  // Æ and æ sort as A followed by E, ß as s followed by s.
  elements[0xC6].AddExpansion(Letter('E', 0, false));
  elements[0xE6].AddExpansion(Letter('E', 0, true));
  elements[0xDF].AddExpansion(Letter('S', 0, true));
}

OdOrdering* OdLangContextInit::NewElement(uint16_t order) {
  if (tailoredUsed >= kTailoredCapacity) return nullptr;  // cannot happen: the count is fixed
  OdOrdering* e = &tailored[tailoredUsed++];
  e->SetOrder(order);
  return e;
}

OdOrdering* OdLangContextInit::Variant(uint8_t code, std::initializer_list<OdLanguage*> languages,
                                       uint16_t order, uint16_t expansion) {
  OdOrdering* v = NewElement(order);
  if (!v) return nullptr;
  if (expansion) v->AddExpansion(expansion);
  for (OdLanguage* language : languages) elements[code].AddVariant(language, v);
  return v;
}

void OdLangContextInit::VariantPair(uint8_t upper, std::initializer_list<OdLanguage*> languages,
                                    uint16_t order, uint16_t expansion) {
  Variant(upper, languages, order, expansion);
  Variant(static_cast<uint8_t>(upper + 0x20), languages, static_cast<uint16_t>(order + 0x3000),
          expansion ? static_cast<uint16_t>(expansion + 0x3000) : 0);
}

void OdLangContextInit::BuildTailorings() {
  // German: Ä, Ö, Ü sort as A, O, U followed by E.
  VariantPair(0xC4, {&german}, 0x400C, 0x401C);
  VariantPair(0xD6, {&german}, 0x4044, 0x401C);
  VariantPair(0xDC, {&german}, 0x405C, 0x401C);

  // Spanish: ch and ll are letters of their own (after c and l), Ñ follows N.
  struct Contraction {
    uint8_t first;
    uint16_t withUpper;  // followed by the upper-case letter
    uint16_t withLower;  // followed by the lower-case letter
    char16_t second;     // the upper-case following letter
  };
  const Contraction spanish_[] = {
      {'C', 0x4015, 0x5015, u'H'}, {'c', 0x6015, 0x7015, u'H'},
      {'L', 0x4039, 0x5039, u'L'}, {'l', 0x6039, 0x7039, u'L'},
  };
  for (const Contraction& k : spanish_) {
    OdOrdering* v = Variant(k.first, {&spanish}, BaseOrder(k.first));
    if (!v) continue;
    v->AddContraction(k.second, NewElement(k.withUpper));
    v->AddContraction(static_cast<char16_t>(k.second + 0x20), NewElement(k.withLower));
  }
  VariantPair(0xD1, {&spanish}, 0x4041);

  // Danish and Norwegian: Æ, Ø, Å (also written aa) after Z.
  VariantPair(0xC6, {&danish, &norwegian}, 0x4078);
  VariantPair(0xD8, {&danish, &norwegian}, 0x407C);
  VariantPair(0xC5, {&danish, &norwegian}, 0x407D);
  VariantPair(0xC4, {&danish, &norwegian}, 0x42F8);
  VariantPair(0xD6, {&danish, &norwegian}, 0x41FC);
  VariantPair(0xDC, {&danish, &norwegian}, 0x41EC);
  const Contraction aa[] = {{'A', 0x417D, 0x517D, u'A'}, {'a', 0x617D, 0x717D, u'A'}};
  for (const Contraction& k : aa) {
    OdOrdering* v = Variant(k.first, {&danish, &norwegian}, BaseOrder(k.first));
    if (!v) continue;
    v->AddContraction(k.second, NewElement(k.withUpper));
    v->AddContraction(static_cast<char16_t>(k.second + 0x20), NewElement(k.withLower));
  }

  // Swedish and Finnish: Å, Ä, Ö after Z.
  VariantPair(0xC5, {&swedish, &finnish}, 0x4074);
  VariantPair(0xC4, {&swedish, &finnish}, 0x4078);
  VariantPair(0xD6, {&swedish, &finnish}, 0x407C);
  VariantPair(0xD8, {&swedish, &finnish}, 0x407D);
  VariantPair(0xDC, {&swedish, &finnish}, 0x406D);
  Variant(0xD5, {&swedish, &finnish}, 0x4084);
  Variant(0xF5, {&swedish, &finnish}, 0x7184);
  VariantPair(0xC6, {&finnish}, 0x4178);

  // Icelandic: the acute vowels follow their base letters; Æ, Ö, Ø after Z.
  VariantPair(0xC1, {&icelandic}, 0x400D);
  VariantPair(0xC9, {&icelandic}, 0x401D);
  VariantPair(0xCD, {&icelandic}, 0x402D);
  VariantPair(0xD3, {&icelandic}, 0x4045);
  VariantPair(0xDA, {&icelandic}, 0x405D);
  VariantPair(0xDD, {&icelandic}, 0x406D);
  VariantPair(0xC6, {&icelandic}, 0x4078);
  VariantPair(0xD6, {&icelandic}, 0x407C);
  VariantPair(0xD8, {&icelandic}, 0x417C);
}

void OdLangContextInit::BuildMappings() {
  ansiTo.Load(odintl_tables::kAnsiToUnicode.data(), &ansiFrom);
  nextTo.Load(odintl_tables::kNextToUnicode.data(), &nextFrom);
  os2To.Load(odintl_tables::kOs2ToUnicode.data(), &os2From);
  macTo.Load(odintl_tables::kMacToUnicode.data(), &macFrom);
}

OdLangContextInit g_intl;

}  // namespace

const OdUniPropTable& OdUniPropTable::Process() { return g_intl.properties; }

// ---------------------------------------------------------------------------------------------
// Module entries

extern "C" int ___OdI18NContext(int /*on*/) { return 0; }

extern "C" void GetOdI18nInfo(const char** compiler, int* version, const char** description,
                              const char** date, const char** moduleName) {
  // The description is assembled once (thread-safe static initialisation); rewriting a shared
  // buffer on every call would race with callers still reading it.
  static const std::string descriptionText = std::string("ODAX Internationalization") + " " +
                                             "5.1.9.49 ";
  if (compiler) *compiler = "g++ " __VERSION__;
  if (version) *version = 0x540;
  if (description) *description = descriptionText.c_str();
  if (date) *date = "Aug 12 1999";
  if (moduleName) *moduleName = "odintl";
}
