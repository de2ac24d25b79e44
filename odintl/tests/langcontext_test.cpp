// The language context: registries, fallbacks, process defaults, and the module entries.
#include <gtest/gtest.h>

#include <odintl/odintl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Restores the process defaults that a test changes.
class LanguageContext : public ::testing::Test {
 protected:
  void SetUp() override {
    codeSet_ = OdLanguageContext::GetDefaultCodeSet();
    code8_ = OdLanguageContext::GetDefault8CodeSet();
    code16_ = OdLanguageContext::GetDefault16CodeSet();
    language_ = OdLanguageContext::GetDefaultLanguage();
    cmpOp_ = OdLanguageContext::GetDefaultCmpOp();
  }
  void TearDown() override {
    // SetDefaultCodeSet cannot restore an 8-bit default of 0 next to a 16-bit one, so set the
    // code sets in an order that reproduces the saved triple where the rules allow it.
    OdLanguageContext::SetDefaultCodeSet(code16_);
    OdLanguageContext::SetDefaultCodeSet(code8_);
    // Comes last because each successful call also changes the current set. With 2, 2 and 253
    // saved, the first call makes the 8-bit default 1, the second brings back 2, and this one
    // confirms 2 as current.
    OdLanguageContext::SetDefaultCodeSet(codeSet_);
    OdLanguageContext::SetDefaultLanguage(language_);
    OdLanguageContext::SetDefaultCmpOp(cmpOp_);
  }
  uint8_t codeSet_ = 0, code8_ = 0, code16_ = 0, language_ = 0;
  uint16_t cmpOp_ = 0;
};

// Runs first in its own process under ctest (each test is its own process), so it sees the state
// the library has right after loading.
TEST(LanguageContextInitial, DefaultsAfterLoading) {
  // Uses no fixture and calls no setter first, since an earlier change to the defaults in the same
  // process would make these checks fail.
  EXPECT_EQ(OdLanguageContext::GetDefaultCodeSet(), 0);
  EXPECT_EQ(OdLanguageContext::GetDefault8CodeSet(), 0);
  EXPECT_EQ(OdLanguageContext::GetDefault16CodeSet(), 253);
  EXPECT_EQ(OdLanguageContext::GetDefaultLanguage(), 0);
  EXPECT_EQ(OdLanguageContext::GetDefaultCmpOp(), 0x10);
  EXPECT_EQ(OdLanguageContext::GetNativeCodeSet(), 1);
}

TEST_F(LanguageContext, SettingSixteenBitThenEightBitCodeSet) {
  OdLanguageContext::SetDefaultCodeSet(253);
  EXPECT_EQ(OdLanguageContext::GetDefaultCodeSet(), 253);
  // Choosing a 16-bit set also resets the 8-bit default to the native set 1.
  EXPECT_EQ(OdLanguageContext::GetDefault8CodeSet(), 1);
  EXPECT_EQ(OdLanguageContext::GetDefault16CodeSet(), 253);

  OdLanguageContext::SetDefaultCodeSet(2);
  EXPECT_EQ(OdLanguageContext::GetDefaultCodeSet(), 2);
  EXPECT_EQ(OdLanguageContext::GetDefault8CodeSet(), 2);
  // The reverse does not hold: choosing an 8-bit set leaves the 16-bit default alone.
  EXPECT_EQ(OdLanguageContext::GetDefault16CodeSet(), 253);

  OdLanguageContext::SetDefaultCodeSet(254);  // the Ordering set is a 16-bit set
  EXPECT_EQ(OdLanguageContext::GetDefault16CodeSet(), 254);
  // Back to 1, not the 2 chosen just before, so a 16-bit set does not remember the earlier 8-bit
  // choice.
  EXPECT_EQ(OdLanguageContext::GetDefault8CodeSet(), 1);
}

TEST_F(LanguageContext, SettingACodeSetThatIsNotInstalledChangesNothing) {
  // Starts from 4 because it differs from the native set 1; a wrong fallback to the native set
  // would then show in the checks.
  OdLanguageContext::SetDefaultCodeSet(4);
  // QueryCodeSet answers ids such as 3 and 255 with the native set instead of null, so a non-null
  // answer alone does not prove that a set is installed. The ids cover both the 8-bit and the
  // 16-bit range.
  for (uint8_t id : {uint8_t{7}, uint8_t{3}, uint8_t{225}, uint8_t{255}}) {
    OdLanguageContext::SetDefaultCodeSet(id);
    EXPECT_EQ(OdLanguageContext::GetDefaultCodeSet(), 4) << int(id);
    EXPECT_EQ(OdLanguageContext::GetDefault8CodeSet(), 4);
    EXPECT_EQ(OdLanguageContext::GetDefault16CodeSet(), 253);
  }
}

TEST_F(LanguageContext, LanguageAndCompareOperationAreStoredUnchecked) {
  OdLanguageContext::SetDefaultLanguage(5);
  EXPECT_EQ(OdLanguageContext::GetDefaultLanguage(), 5);
  // No built-in language has this id, yet it is stored, so code that looks up the default language
  // must be ready for null.
  OdLanguageContext::SetDefaultLanguage(200);
  EXPECT_EQ(OdLanguageContext::GetDefaultLanguage(), 200);
  OdLanguageContext::SetDefaultCmpOp(0x330);
  EXPECT_EQ(OdLanguageContext::GetDefaultCmpOp(), 0x330);
}

TEST(LanguageRegistry, QueriesFallBackToTheNativeCodeSetOrNull) {
  const OdCodeSet* ansi = OdLanguageContext::QueryCodeSet(1);
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(ansi->GetId(), 1);
  // The fallback is silent; a caller can notice it only by comparing GetId with the id it asked
  // for.
  for (uint8_t id : {uint8_t{3}, uint8_t{9}, uint8_t{224}, uint8_t{252}, uint8_t{255}})
    EXPECT_EQ(OdLanguageContext::QueryCodeSet(id), ansi) << int(id);
  for (uint8_t id : {uint8_t{0}, uint8_t{2}, uint8_t{4}, uint8_t{5}, uint8_t{253}, uint8_t{254}})
    EXPECT_EQ(OdLanguageContext::QueryCodeSet(id)->GetId(), id);
  // Languages and scripts have no fallback, unlike code sets, and an unknown id gives null.
  EXPECT_EQ(OdLanguageContext::QueryLanguage(0), nullptr);
  EXPECT_EQ(OdLanguageContext::QueryLanguage(15), nullptr);
  EXPECT_EQ(OdLanguageContext::QueryScript(1), nullptr);  // the built-in script is not installed
}

TEST(LanguageRegistry, FourteenBuiltInLanguages) {
  // Indexed by language id; entry 0 is a filler because the ids start at 1.
  const uint16_t firstAttribute[15] = {0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0};
  for (uint8_t id = 1; id <= 14; ++id) {
    const OdLanguage* language = OdLanguageContext::QueryLanguage(id);
    ASSERT_NE(language, nullptr) << int(id);
    EXPECT_EQ(language->GetId(), id);
    EXPECT_EQ(language->GetAttribute(0), firstAttribute[id]) << int(id);
    EXPECT_EQ(language->GetAttribute(1), 0);
    EXPECT_EQ(language->GetAttribute(2), 0);
    // Index 3 is past the last attribute and reads as 0.
    EXPECT_EQ(language->GetAttribute(3), 0);
  }
}

TEST(LanguageRegistry, ClientObjectsReplaceBuiltInsWhileTheyLive) {
  const OdCodeSet* ansi = OdLanguageContext::QueryCodeSet(1);
  const OdLanguage* german = OdLanguageContext::QueryLanguage(2);
  {
    // The tables are declared before the code set that points to them, so they outlive it when the
    // block ends. The same holds for the extra language and its script.
    OdSimpleMappingTable to(u'?');
    OdDoubleMappingTable from;
    OdCodeSet custom("Custom", 1, nullptr, &to, &from, nullptr);
    OdLanguage klingon("Other", 2, 7, 8, 9);
    OdLanguage extra("Extra", 20, 0, 0, 0);
    OdLanguage english2("English", 1, 0, 0, 0);
    OdScript script("Script", 9, &extra);
    EXPECT_EQ(OdLanguageContext::QueryCodeSet(1), &custom);
    // The fallback goes to whatever is installed under id 1 at the time, not to a fixed built-in
    // object.
    EXPECT_EQ(OdLanguageContext::QueryCodeSet(9), &custom);  // the native set is now the client's
    EXPECT_EQ(OdLanguageContext::QueryLanguage(2), &klingon);
    EXPECT_EQ(OdLanguageContext::QueryLanguage(20), &extra);
    // Constructing a script does not install it, whereas code sets and languages are found as soon
    // as they exist.
    EXPECT_EQ(OdLanguageContext::QueryScript(9), nullptr);
    OdLanguageContext::InstallScript(&script);
    EXPECT_EQ(OdLanguageContext::QueryScript(9), &script);
    EXPECT_EQ(custom.GetScript(0x41), 0);
  }
  // Destroyed client objects leave no dangling entries: the built-ins are back.
  EXPECT_EQ(OdLanguageContext::QueryCodeSet(1), ansi);
  EXPECT_EQ(OdLanguageContext::QueryLanguage(2), german);
  EXPECT_EQ(OdLanguageContext::QueryLanguage(20), nullptr);
  EXPECT_NE(OdLanguageContext::QueryLanguage(1), nullptr);
  EXPECT_EQ(OdLanguageContext::QueryScript(9), nullptr);
}

TEST(LanguageRegistry, ClientNoneCodeSetWinsOverTheLazyOne) {
  OdNoCodeSet none;  // installs itself under 0
  // Compared by address because the built-in set would report the id 0 as well.
  EXPECT_EQ(OdLanguageContext::QueryCodeSet(0), &none);
}

TEST_F(LanguageContext, DefaultsAreSafeToSetAndReadFromManyThreads) {
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The flag is captured by reference, which works because the threads are joined before it goes
    // out of scope.
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        // Threads with odd and even numbers start on different sets, so they keep overwriting each
        // other's choice. Each thread sets a value before it reads, so the initial default 0 is no
        // longer expected.
        OdLanguageContext::SetDefaultCodeSet((i + t) % 2 ? 253 : 2);
        OdLanguageContext::SetDefaultLanguage(static_cast<uint8_t>(1 + (i % 14)));
        const uint8_t cs = OdLanguageContext::GetDefaultCodeSet();
        const uint8_t c8 = OdLanguageContext::GetDefault8CodeSet();
        const uint8_t lang = OdLanguageContext::GetDefaultLanguage();
        // Each value is checked by itself, since another thread may change the defaults between
        // two reads. A current set of 2 together with an 8-bit default of 1 is therefore allowed.
        // Set 253 gives the 8-bit default 1 and set 2 gives 2, so nothing else may appear.
        if ((cs != 2 && cs != 253) || (c8 != 1 && c8 != 2) ||
            OdLanguageContext::GetDefault16CodeSet() != 253 || lang < 1 || lang > 14)
          bad = true;
        if (OdLanguageContext::QueryCodeSet(2)->GetId() != 2) bad = true;
      }
    });
  }
  // The result is read only after all threads have ended, so no late failure is missed.
  for (std::thread& th : threads) th.join();
  EXPECT_FALSE(bad.load());
}

TEST(ModuleEntries, InfoFillsOnlyWhatIsAsked) {
  GetOdI18nInfo(nullptr, nullptr, nullptr, nullptr, nullptr);  // does nothing, must not crash
  const char* compiler = nullptr;
  const char* description = nullptr;
  const char* date = nullptr;
  const char* name = nullptr;
  int version = 0;
  GetOdI18nInfo(&compiler, &version, &description, &date, &name);
  ASSERT_NE(compiler, nullptr);
  EXPECT_FALSE(std::string(compiler).empty());
  EXPECT_EQ(version, 0x540);
  EXPECT_STREQ(description, "ODAX Internationalization 5.1.9.49 ");
  EXPECT_STREQ(date, "Aug 12 1999");
  EXPECT_STREQ(name, "odintl");
  int onlyVersion = 0;
  // A null first argument must not keep the later ones from being filled, so each pointer has to
  // be tested separately.
  GetOdI18nInfo(nullptr, &onlyVersion, nullptr, nullptr, nullptr);
  EXPECT_EQ(onlyVersion, 0x540);
  EXPECT_EQ(___OdI18NContext(1), 0);
  EXPECT_EQ(___OdI18NContext(0), 0);
  EXPECT_EQ(OdLanguageContext::QueryCodeSet(1)->GetId(), 1);  // nothing was torn down
}

}  // namespace
