// OdString comparison and collation-key building against the C library's strcoll/strxfrm.
//
// The same Latin-1 words are compared pairwise (the inner loop of a sort) and turned into keys
// (what an index stores). The C library runs in a Latin-1 locale when one is installed; without
// one its Latin-1 series say so and are skipped. A C.UTF-8 series with the same words in UTF-8
// is given as well, where that locale exists.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <odintl/odlangcontext.h>
#include <odtypes/odstring.h>
#include <odtypes/odstringiterator.h>

namespace {

constexpr int kWords = 4096;

// Deterministic Latin-1 words: letters with accents, capitals and the odd hyphen.
const std::vector<std::string>& Latin1Words() {
  static const std::vector<std::string> words = [] {
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz"
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                            "\xE0\xE1\xE2\xE4\xE7\xE8\xE9\xEA\xEB\xEE\xEF\xF1\xF4\xF6\xF9\xFA"
                            "\xFB\xFC\xDF\xC4\xD6\xDC\xC9-";
    const size_t n = sizeof alphabet - 1;
    std::mt19937 random(12345);
    std::vector<std::string> out;
    out.reserve(kWords);
    for (int i = 0; i < kWords; ++i) {
      const int len = 4 + static_cast<int>(random() % 12);
      std::string w;
      for (int k = 0; k < len; ++k) w += alphabet[random() % n];
      out.push_back(w);
    }
    return out;
  }();
  return words;
}

std::string ToUtf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<OdString> OdWords() {
  std::vector<OdString> out;
  for (const std::string& w : Latin1Words()) {
    OdString raw(OdCS_NONE, 1);
    raw = w.c_str();
    OdString s(OdCS_ANSI, 1);
    s.Insert(raw, 0);  // code set 0 text is taken over as it is
    out.push_back(s);
  }
  return out;
}

void BM_OdStringCompare(benchmark::State& state) {
  const std::vector<OdString> words = OdWords();
  const uint16_t op = static_cast<uint16_t>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(words[i].Compare(words[i + 1], -1, op));
    i = (i + 1) % (words.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OdStringCompare)->Arg(0x10)->Arg(0x70)->Arg(0x110);

void BM_OdStringKey(benchmark::State& state) {
  const std::vector<OdString> words = OdWords();
  uint16_t key[64];
  size_t i = 0;
  for (auto _ : state) {
    OdStringIterator it(words[i]);
    int n = 0;
    while (n < 63 && (key[n] = it.GetNextOrder(0, 1)) != 0) ++n;
    benchmark::DoNotOptimize(key);
    i = (i + 1) % words.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OdStringKey);

// The first Latin-1 collation locale that setlocale accepts, or null.
const char* Latin1Locale() {
  static const char* found = [] () -> const char* {
    static const char* const candidates[] = {
        "de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE",          "en_US.ISO-8859-1",
        "en_US.iso88591",   "en_US",          "fr_FR.ISO-8859-1", "fr_FR.iso88591",
        "en_GB.ISO-8859-1", "en_GB.iso88591", "C.ISO-8859-1"};
    for (const char* name : candidates) {
      if (std::setlocale(LC_COLLATE, name)) {
        std::setlocale(LC_COLLATE, "C");
        return name;
      }
    }
    return nullptr;
  }();
  return found;
}

// Runs a strcoll or strxfrm series under a locale; skipped with a message when it is missing.
template <typename Body>
void WithLocale(benchmark::State& state, const char* locale, const char* what, Body body) {
  if (!locale || !std::setlocale(LC_COLLATE, locale)) {
    state.SkipWithError(what);
    for (auto _ : state) {
    }
    return;
  }
  state.SetLabel(locale);
  body();
  std::setlocale(LC_COLLATE, "C");
  state.SetItemsProcessed(state.iterations());
}

void BM_StrcollLatin1(benchmark::State& state) {
  const std::vector<std::string>& words = Latin1Words();
  WithLocale(state, Latin1Locale(), "no Latin-1 locale is installed: strcoll series skipped", [&] {
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(std::strcoll(words[i].c_str(), words[i + 1].c_str()));
      i = (i + 1) % (words.size() - 1);
    }
  });
}
BENCHMARK(BM_StrcollLatin1);

void BM_StrxfrmLatin1(benchmark::State& state) {
  const std::vector<std::string>& words = Latin1Words();
  WithLocale(state, Latin1Locale(), "no Latin-1 locale is installed: strxfrm series skipped", [&] {
    char key[512];
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(std::strxfrm(key, words[i].c_str(), sizeof key));
      i = (i + 1) % words.size();
    }
  });
}
BENCHMARK(BM_StrxfrmLatin1);

std::vector<std::string> Utf8Words() {
  std::vector<std::string> out;
  for (const std::string& w : Latin1Words()) out.push_back(ToUtf8(w));
  return out;
}

void BM_StrcollUtf8(benchmark::State& state) {
  const std::vector<std::string> words = Utf8Words();
  WithLocale(state, "C.UTF-8", "C.UTF-8 is not installed: series skipped", [&] {
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(std::strcoll(words[i].c_str(), words[i + 1].c_str()));
      i = (i + 1) % (words.size() - 1);
    }
  });
}
BENCHMARK(BM_StrcollUtf8);

void BM_StrxfrmUtf8(benchmark::State& state) {
  const std::vector<std::string> words = Utf8Words();
  WithLocale(state, "C.UTF-8", "C.UTF-8 is not installed: series skipped", [&] {
    char key[512];
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(std::strxfrm(key, words[i].c_str(), sizeof key));
      i = (i + 1) % words.size();
    }
  });
}
BENCHMARK(BM_StrxfrmUtf8);

}  // namespace
