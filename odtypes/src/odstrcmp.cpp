#include <odtypes/odstrcmp.h>

#include <cstdint>
#include <limits>

#include <odintl/odordering.h>
#include <odtypes/odstringiterator.h>

#include "odintlaccess.h"

using namespace odtypes_detail;

namespace {

constexpr uint32_t kPrimaryMask = ~0x7Fu;  // script, letter, variant
constexpr uint32_t kCaseMask = ~0x1Fu;     // primary and case
constexpr uint32_t kAccentMask = ~0x60u;   // primary and accent
constexpr uint32_t kCaseBits = 0x60u;
constexpr uint32_t kAccentBits = 0x1Fu;

// Orders of the wildcards: those of ANSI * and ?, whatever the pattern's code set.
struct WildcardOrders {
  uint16_t star;
  uint16_t question;
};

const WildcardOrders& Wildcards() {
  static const WildcardOrders orders = [] {
    WildcardOrders w{0x9F, 0x7A};
    const OdOrderingTable* table =
        OdLanguageContext::QueryCodeSet(OdCS_ANSI)->GetOrderingTable();
    if (table) {
      if (const OdOrdering* e = table->Get(u'*')) w.star = e->GetOrder();
      if (const OdOrdering* e = table->Get(u'?')) w.question = e->GetOrder();
    }
    return w;
  }();
  return orders;
}

// A difference of two keys or key parts as an int that keeps its sign.
int Diff(uint32_t a, uint32_t b) {
  const int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  if (d > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (d < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

enum class Kind { Significant, Ignorable, Star, Question };

// One text being read: its iterator, the elements read against the length limit and its end.
struct Side {
  OdStringIterator it;
  int16_t read = 0;
  bool ended = false;
  bool limited = false;  // ended because the length limit was used up
  uint32_t key = 0;      // key of the last significant element
};

struct Context {
  uint16_t op;
  int16_t limit;
  int setScript;
  bool wild;
};

uint16_t NextOrder(Side& s, const Context& c) {
  if (s.ended) return 0;
  if (c.limit >= 0 && s.read >= c.limit) {
    s.ended = s.limited = true;
    return 0;
  }
  const uint16_t order = s.it.GetNextOrder(0, c.setScript);
  ++s.read;
  if (order == 0) s.ended = true;
  return order;
}

// Reads elements until one that stops the step: a significant element (its key in s.key), a
// wildcard of the pattern, or an ignorable (its key in ignorable).
Kind ReadStep(Side& s, bool pattern, const Context& c, uint32_t& ignorable) {
  for (;;) {
    const uint16_t order = NextOrder(s, c);
    const uint8_t script = s.it.GetScript();
    if (pattern && c.wild && order != 0) {
      if (order == Wildcards().star) return Kind::Star;
      if (order == Wildcards().question) return Kind::Question;
    }
    if (order == 0 || order > OdORDER_SYMBOL_LAST || script > 19) {
      s.key = order == 0 ? 0 : OdStrElementKey(order, script);
      return Kind::Significant;
    }
    if (order >= OdORDER_SYMBOL_FIRST) {
      if (c.op & OdCMP_SKIP_SYMBOLS) continue;
    } else if (c.op & OdCMP_SKIP_SPACES) {
      continue;
    }
    ignorable = OdStrElementKey(order, script);
    return Kind::Ignorable;
  }
}

// Reads on to the next element that is not ignorable.
Kind ReadSignificant(Side& s, bool pattern, const Context& c) {
  uint32_t ignored = 0;
  Kind k;
  do {
    k = ReadStep(s, pattern, c, ignored);
  } while (k == Kind::Ignorable);
  return k;
}

// Differences gathered over the positions of a levelled comparison.
struct Levels {
  int caseDiff = 0;
  bool caseFound = false;
  int accentDiff = 0;
  int ignorableDiff = 0;

  // Records the level differences of one pair of significant keys; returns the primary one.
  int Position(uint32_t k1, uint32_t k2) {
    const int primary = Diff(k1 & kPrimaryMask, k2 & kPrimaryMask);
    if (!caseFound) {
      caseDiff = Diff(k2 & kCaseMask, k1 & kCaseMask);  // lower case sorts first
      caseFound = caseDiff != 0;
    }
    const int accent = Diff(k1 & kAccentMask, k2 & kAccentMask);
    if (accent != 0) accentDiff = accent;  // the last accent difference wins
    return primary;
  }

  int Final(int primary, uint16_t op) const {
    if (primary != 0) return primary;
    if (!(op & OdCMP_IGNORE_ACCENT) && accentDiff != 0) return accentDiff;
    if (!(op & OdCMP_IGNORE_CASE) && caseDiff != 0) return caseDiff;
    return ignorableDiff;
  }
};

// Reads both sides up to their next significant element (the pattern side may stop on a
// wildcard) and returns the ignorable difference of the position (0 when none or not compared).
int ReadPosition(Side& a, Side& b, const Context& c, Kind& kindB, bool compareIgnorables) {
  bool doneA = false, doneB = false;
  int positionIgnorable = 0;
  while (!doneA || !doneB) {
    uint32_t ignA = 0, ignB = 0;
    if (!doneA) doneA = ReadStep(a, false, c, ignA) != Kind::Ignorable;
    if (!doneB) {
      kindB = ReadStep(b, true, c, ignB);
      doneB = kindB != Kind::Ignorable;
      if (kindB == Kind::Star || kindB == Kind::Question) compareIgnorables = false;
    }
    if (compareIgnorables) {
      const int d = Diff(ignA, ignB);
      if (d != 0) positionIgnorable = d;
    }
  }
  return positionIgnorable;
}

int Strict(Side& a, Side& b, const Context& c) {
  for (;;) {
    const uint16_t o1 = NextOrder(a, c);
    const uint32_t k1 = o1 ? OdStrElementKey(o1, a.it.GetScript()) : 0;
    const uint16_t o2 = NextOrder(b, c);
    const uint32_t k2 = o2 ? OdStrElementKey(o2, b.it.GetScript()) : 0;
    if (k1 != k2 || o1 == 0 || o2 == 0) return Diff(k1, k2);
  }
}

int Plain(Side& a, Side& b, const Context& c, int32_t* outPrimary) {
  Levels levels;
  int primary = 0;
  for (;;) {
    Kind kindB = Kind::Significant;
    const int positionIgnorable = ReadPosition(a, b, c, kindB, true);
    primary = levels.Position(a.key, b.key);
    if (positionIgnorable != 0) levels.ignorableDiff = positionIgnorable;
    if (outPrimary && (c.op & OdCMP_SKIP_SPACES) && !a.limited && !b.limited) *outPrimary = primary;
    if (primary != 0 || a.ended || b.ended) break;
  }
  return levels.Final(primary, c.op);
}

uint32_t LevelMask(uint16_t op) {
  uint32_t mask = ~0u;
  if (op & OdCMP_IGNORE_CASE) mask &= ~kCaseBits;
  if (op & OdCMP_IGNORE_ACCENT) mask &= ~kAccentBits;
  return mask;
}

// Reads the pattern on over stars; returns the kind of the element after them (the anchor).
Kind SkipStars(Side& b, const Context& c, Side& beforeAnchor) {
  Kind k;
  do {
    beforeAnchor = b;
    k = ReadSignificant(b, true, c);
  } while (k == Kind::Star);
  return k;
}

// The text against a pattern that has just shown a star. Backtracking goes over copies of the
// iterators: the text restarts one element after the point where the last star began to match,
// the pattern at the element after that star.
int AfterStar(Side& a, Side& b, const Context& c, const Levels& levels) {
  const uint32_t mask = LevelMask(c.op);
  Side anchor;  // the pattern before the element that follows the last star
  Kind kindB = SkipStars(b, c, anchor);
  if (kindB == Kind::Significant && b.ended) return levels.Final(0, c.op);  // trailing star
  Side starText = a;  // where the star's match currently ends

  for (;;) {
    ReadSignificant(a, false, c);
    bool match;
    int failure = -1;
    if (kindB == Kind::Question) {
      match = !a.ended;
    } else if (b.ended) {
      match = a.ended;
      failure = 1;
      if (match) return levels.Final(0, c.op);
    } else {
      match = !a.ended && (a.key & mask) == (b.key & mask);
      failure = a.ended ? -1 : Diff(a.key & mask, b.key & mask);
    }
    if (match) {
      kindB = ReadSignificant(b, true, c);
      if (kindB == Kind::Star) {
        kindB = SkipStars(b, c, anchor);
        if (kindB == Kind::Significant && b.ended) return levels.Final(0, c.op);
        starText = a;
      }
      continue;
    }
    // Mismatch: let the star take one more element of the text.
    a = starText;
    ReadSignificant(a, false, c);
    if (a.ended) return failure != 0 ? failure : -1;
    starText = a;
    b = anchor;
    kindB = ReadSignificant(b, true, c);
  }
}

int Pattern(Side& a, Side& b, const Context& c) {
  Levels levels;
  for (;;) {
    Kind kindB = Kind::Significant;
    // The text is read together with the pattern; a star may match no element, so the text
    // goes back to where this position began before the star takes over.
    const Side textBefore = a;
    const int positionIgnorable = ReadPosition(a, b, c, kindB, true);
    if (kindB == Kind::Star) {
      a = textBefore;
      return AfterStar(a, b, c, levels);
    }
    if (kindB == Kind::Question) {
      if (a.ended) return -1;
      continue;
    }
    const int primary = levels.Position(a.key, b.key);
    if (positionIgnorable != 0) levels.ignorableDiff = positionIgnorable;
    if (primary != 0 || a.ended || b.ended) return levels.Final(primary, c.op);
  }
}

int ByteCompare(const unsigned char* p, const unsigned char* q, int16_t limit) {
  static const unsigned char empty[1] = {0};
  if (!p) p = empty;
  if (!q) q = empty;
  for (int n = 0; limit < 0 || n < limit; ++n) {
    if (p[n] != q[n]) return static_cast<int>(p[n]) - static_cast<int>(q[n]);
    if (p[n] == 0) break;
  }
  return 0;
}

int BytePattern(const unsigned char* text, const unsigned char* pattern, int16_t limit) {
  if (!pattern) return (text && *text) ? 1 : 0;
  if (!text) return *pattern ? -1 : 0;
  size_t t = 0, p = 0, starP = 0, starT = 0;
  bool star = false;
  for (;;) {
    if (limit >= 0 && t >= static_cast<size_t>(limit)) return 0;
    const unsigned char pc = pattern[p];
    if (pc == '*') {
      while (pattern[p] == '*') ++p;
      if (!pattern[p]) return 0;
      star = true;
      starP = p;
      starT = t;
      continue;
    }
    const unsigned char tc = text[t];
    if (pc == 0 && tc == 0) return 0;
    if (pc != 0 && tc != 0 && (pc == '?' || pc == tc)) {
      ++p;
      ++t;
      continue;
    }
    if (star && text[starT] != 0) {
      t = ++starT;
      p = starP;
      continue;
    }
    if (pc == '?') return -1;
    return static_cast<int>(tc) - static_cast<int>(pc);
  }
}

OdStringIterator MakeIterator(const void* text, uint8_t codeSet, uint8_t language) {
  static const char empty[4] = {0, 0, 0, 0};
  if (!text) text = empty;
  if (OdIs16BitCodeSet(codeSet))
    return OdStringIterator(static_cast<const char16_t*>(text), codeSet, language, 1);
  return OdStringIterator(static_cast<const char*>(text), codeSet, language, 1);
}

}  // namespace

bool OdStrEqualityDigest(uint8_t codeSet, uint8_t language, const void* text, bool asPattern,
                         OdStrDigest& digest) {
  constexpr uint64_t kOffset = 14695981039346656037ull;  // FNV-1a
  constexpr uint64_t kPrime = 1099511628211ull;
  OdStrDigest d;
  d.byteText = codeSet == OdCS_NONE;
  if (d.byteText) {
    uint64_t hash = kOffset;
    for (const auto* p = static_cast<const unsigned char*>(text); p && *p; ++p) {
      if (asPattern && (*p == '*' || *p == '?')) return false;
      hash = (hash ^ *p) * kPrime;
    }
    d.bytes = hash;
  }
  // The comparison pairs the significant elements of both texts in order and ends, unequal
  // unless their primary keys agree, where either text ends; so two equal texts agree on the
  // primary keys of their significant elements up to the first one whose primary key is 0 (the
  // end among them). Ignorables (spaces, symbols) never decide equality of the primary level.
  OdStringIterator it = MakeIterator(text, Effective(codeSet), language);
  uint64_t hash = kOffset;
  for (;;) {
    const uint16_t order = it.GetNextOrder(0, 1);
    const uint8_t script = it.GetScript();
    if (asPattern && order != 0 &&
        (order == Wildcards().star || order == Wildcards().question))
      return false;
    if (order != 0 && order <= OdORDER_SYMBOL_LAST && script <= 19) continue;
    const uint32_t primary = order == 0 ? 0 : OdStrElementKey(order, script) & kPrimaryMask;
    if (primary == 0) break;
    for (int shift = 0; shift < 32; shift += 8)
      hash = (hash ^ ((primary >> shift) & 0xFFu)) * kPrime;
  }
  d.letters = hash;
  digest = d;
  return true;
}

uint32_t OdStrElementKey(uint16_t order, uint8_t script) {
  if (order == 0) return 0;
  const uint32_t s = static_cast<uint32_t>(script) << 24;
  if (order >= OdORDER_LETTER_FIRST && order <= OdORDER_LETTER_LAST && script != kNoEntryScript) {
    return s | static_cast<uint32_t>(order & 0x407F) << 8 | ((order >> 12) & 3u) << 5 |
           ((order >> 7) & 31u);
  }
  return s | static_cast<uint32_t>(order) << 8;
}

int OdStrCompare(uint8_t codeSet1, uint8_t language1, const void* text1, uint8_t codeSet2,
                 uint8_t language2, const void* text2, uint16_t cmpOp, int16_t length,
                 int setScript, int32_t* outPrimary) {
  if (length == 0) return 0;
  if (codeSet1 == OdCS_NONE && codeSet2 == OdCS_NONE) {
    const auto* p = static_cast<const unsigned char*>(text1);
    const auto* q = static_cast<const unsigned char*>(text2);
    if (cmpOp & (OdCMP_PLAIN | OdCMP_STRICT)) return ByteCompare(p, q, length);
    return BytePattern(p, q, length);
  }
  const Context c{cmpOp, length < 0 ? int16_t(-1) : length, setScript, !(cmpOp & OdCMP_PLAIN)};
  Side a{MakeIterator(text1, Effective(codeSet1), language1)};
  Side b{MakeIterator(text2, Effective(codeSet2), language2)};
  if (cmpOp & OdCMP_STRICT) return Strict(a, b, c);
  if (!c.wild) return Plain(a, b, c, outPrimary);
  return Pattern(a, b, c);
}

int OdStrWildcardPos(const void* text, uint8_t codeSet, uint8_t language, int ignoreQuestion,
                     int16_t length, int32_t* outOffset, uint8_t byteOrder) {
  if (outOffset) *outOffset = -1;
  if (!text) return -1;
  if (codeSet == OdCS_NONE) {
    const auto* p = static_cast<const unsigned char*>(text);
    for (int n = 0; p[n] != 0 && (length < 0 || n < length); ++n) {
      if (p[n] == '*' || (!ignoreQuestion && p[n] == '?')) {
        if (outOffset) *outOffset = n;
        return n;
      }
    }
    return -1;
  }
  OdStringIterator it = OdIs16BitCodeSet(codeSet)
                            ? OdStringIterator(static_cast<const char16_t*>(text), codeSet,
                                               language, byteOrder)
                            : OdStringIterator(static_cast<const char*>(text), codeSet, language,
                                               byteOrder);
  const char* start = static_cast<const char*>(text);
  for (int n = 0; length < 0 || n < length; ++n) {
    const char* at = static_cast<char*>(it);
    const uint16_t order = it.GetNextOrder(0, 1);
    if (order == 0) break;
    if (order == Wildcards().star || (!ignoreQuestion && order == Wildcards().question)) {
      if (outOffset) *outOffset = static_cast<int32_t>(at - start);
      return n;
    }
  }
  return -1;
}

double OdStrEstimate(OdStringIterator& iterator, int16_t count) {
  if (iterator.GetCodeSet() == OdCS_NONE) {
    const auto* p = reinterpret_cast<const unsigned char*>(static_cast<char*>(iterator));
    uint32_t b[4] = {0, 0, 0, 0};
    const int n = count < 4 ? count : 4;
    for (int i = 0; p && i < n && p[i] != 0; ++i) b[i] = p[i] >= 128 ? 127 : p[i];
    return static_cast<double>(b[0] << 21 | b[1] << 14 | b[2] << 7 | b[3]);
  }
  uint32_t primary[3] = {0, 0, 0};
  uint32_t script = 0;
  int found = 0;
  for (int i = 0; i < count && found < 3; ++i) {
    const uint16_t order = iterator.GetNextOrder(0, 1);
    if (order == 0) break;
    if (order <= OdORDER_SYMBOL_LAST) continue;
    const uint32_t key = OdStrElementKey(order, iterator.GetScript());
    if (found == 0) script = iterator.GetScript();
    primary[found++] = (key >> 8) & 0xFFFF;
  }
  const double high = static_cast<double>((script & 0x7F) << 16 | primary[0]);
  const double low = static_cast<double>(primary[1] << 16 | primary[2]);
  return high * 4294967296.0 + low;
}
