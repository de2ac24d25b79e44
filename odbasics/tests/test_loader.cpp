// Module names and the module loader.

#include <odbasics/dllname.h>
#include <odbasics/odloader.h>
#include <odbasics/odmsgbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <vector>

#include <sys/stat.h>

#include "memconfig.h"

namespace {

// Checks how letters become library names and how the loader finds, queries and unloads modules by
// bare name. The loader fixture swaps the message box for a recorder that fills this log, and
// gives each test a fresh temporary directory to use as module path. A test fills the
// configuration, installs it for a scope, then loads. The result codes tell the stages apart:
// -5002 when no module is loaded, -5003 when an entry point is missing, -5001 when there is no
// module handle.
struct BoxLog {
    std::vector<std::string> texts;
    std::vector<std::string> captions;
};
// The hook is a plain function without a context argument, so it reaches the current test's log
// through this pointer.
BoxLog* boxLog = nullptr;

int RecordBox(const char* text, const char* caption, unsigned int)
{
    if (boxLog) {
        // A std::string can't be built from a null pointer, so null is recorded as empty text.
        boxLog->texts.push_back(text ? text : "");
        boxLog->captions.push_back(caption ? caption : "");
    }
    // Answers at once as if OK had been pressed, so no test waits for a user.
    return OdIDOK;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxLog = &log;
        previousHook = OdSetMessageBoxHook(&RecordBox);
        std::string pattern = (std::filesystem::temp_directory_path() / "odloader-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable,
        // null-terminated buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir = buf.data();
    }
    void TearDown() override
    {
        OdSetMessageBoxHook(previousHook);
        boxLog = nullptr;
        std::error_code ec;
        // The error_code overload doesn't throw, so a failed cleanup can't disturb the test's
        // result.
        std::filesystem::remove_all(dir, ec);
    }

    BoxLog log;
    OdMessageBoxHook previousHook = nullptr;
    std::filesystem::path dir;
    OdMemConfig config;
};

}  // namespace

TEST(DllNameTest, LettersNameTheLibraries)
{
    struct Case {
        char letter;
        int variant;
        const char* name;
    };
    // The variant decides as well as the letter: 'p' gives odremote for 1, odp2 for 2 and plain
    // odp for 0. A zero variant adds no digit.
    const Case cases[] = {
        {'b', 0, "odbasics"}, {'e', 0, "odsys"},   {'i', 0, "odintl"},   {'t', 0, "odtypes"},
        {'s', 0, "odstore"},  {'k', 0, "odcore"},  {'q', 0, "odquery"},  {'x', 0, "odindex"},
        {'p', 1, "odremote"}, {'c', 1, "odnet"},   {'v', 0, "odv"},      {'g', 0, "odg"},
        {'p', 2, "odp2"},     {'p', 0, "odp"},
    };
    for (const Case& c : cases) {
        DllNameClass name(c.letter, c.variant);
        EXPECT_STREQ(static_cast<char*>(name), c.name) << c.letter << c.variant;
    }
    DllNameClass withChar('g', 'w', 0);
    EXPECT_STREQ(static_cast<char*>(withChar), "odgw");
}

TEST(DllNameTest, SecondCharacterSelectsTheFamily)
{
    // This is a static member shared by all names, so it has to be put back for the tests that
    // follow.
    const char saved = DllNameClass::second_char;
    DllNameClass::second_char = 'x';
    DllNameClass name('p', 1);
    EXPECT_STREQ(static_cast<char*>(name), "oxremote");
    DllNameClass::second_char = saved;
    // The same object now gives another name: the second character is read when the name is
    // converted, not when the object is built.
    EXPECT_STREQ(static_cast<char*>(name), "odremote");
}

TEST_F(LoaderTest, ModuleFoundNowhereGivesMinus5002WithoutABox)
{
    OdMemConfigInstall installed(config);
    // Starts from a non-null value so that the null seen afterwards proves the failing call
    // cleared it.
    OdModuleHandle* handle = reinterpret_cast<OdModuleHandle*>(0x1);
    EXPECT_EQ(OdDynamicLoader::LoadModule("odnowhere", handle), -5002);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(LoaderTest, FailureIsShownWhenTheConfigurationAsksForIt)
{
    config.Set("debug/loadModule", "1");
    config.Set("defaultModulePath", dir.string());
    OdMemConfigInstall installed(config);
    OdModuleHandle* handle = nullptr;
    EXPECT_EQ(OdDynamicLoader::LoadModule("odnowhere", handle), -5002);
    // An assertion that ends the test, because the lines below index the first entry.
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.captions[0], "ODAX Runtime Debugging");
    const std::string prefix = "Loading of module 'odnowhere' failed\nPath is: '" + dir.string();
    // rfind starting at position 0 can match only at the beginning, so this tests for a prefix.
    // What follows the directory in the path is left open.
    EXPECT_EQ(log.texts[0].rfind(prefix, 0), 0u) << log.texts[0];
    EXPECT_NE(log.texts[0].find("'\nError code is: "), std::string::npos);
    EXPECT_NE(std::string(OdDynamicLoader::GetErrText()), "");
}

TEST_F(LoaderTest, LibraryIsFoundBesideOdbasicsWhenTheModulePathLacksIt)
{
    config.Set("defaultModulePath", dir.string());  // an empty directory
    OdMemConfigInstall installed(config);
    OdModuleHandle* handle = nullptr;
    ASSERT_EQ(OdDynamicLoader::LoadModule(static_cast<char*>(DllNameClass('b')), handle), 0);
    ASSERT_NE(handle, nullptr);

    void* entry = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(OdDynamicLoader::GetEntryPoint("GETODBASICSINFO", handle, entry), 0);
    ASSERT_NE(entry, nullptr);
    char* description = nullptr;
    char* name = nullptr;
    // The cast takes the exact type of the declared function. Null may be passed for outputs the
    // caller doesn't want.
    reinterpret_cast<decltype(&_GETODBASICSINFO)>(entry)(nullptr, nullptr, &description, nullptr,
                                                          &name);
    EXPECT_STREQ(description, "ODAX basic algorithms 5.1.9.49 ");
    EXPECT_STREQ(name, "odbasics");

    // Set to non-null again, to show that a failed lookup clears the entry instead of leaving the
    // earlier one.
    entry = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(OdDynamicLoader::GetEntryPoint("GetService", handle, entry), -5003);
    EXPECT_EQ(entry, nullptr);

    EXPECT_EQ(OdDynamicLoader::UnloadModule(handle), 0);
    EXPECT_EQ(handle, nullptr);
    // Unloading set the handle to null, so a second unload reports -5001 and doesn't release the
    // module twice.
    EXPECT_EQ(OdDynamicLoader::UnloadModule(handle), -5001);
    EXPECT_EQ(OdDynamicLoader::GetEntryPoint("GetService", nullptr, entry), -5001);
}

TEST_F(LoaderTest, NamesWithADirectoryPartAreRefused)
{
    OdMemConfigInstall installed(config);
    // Covers a step up, an absolute path, a subdirectory, a bare parent, an empty name and a
    // backslash, which is refused here although it is no separator on Linux.
    for (const char* bad : {"../odbasics", "/lib/odbasics", "sub/odbasics", "..", "", "a\\b"}) {
        OdModuleHandle* handle = nullptr;
        EXPECT_EQ(OdDynamicLoader::LoadModule(bad, handle), -5002) << bad;
        EXPECT_EQ(handle, nullptr);
    }
    OdModuleHandle* handle = nullptr;
    EXPECT_EQ(OdDynamicLoader::LoadModule(nullptr, handle), -5002);
}

TEST(LoaderInfoTest, ModuleInformationOfOdbasics)
{
    char* toolchain = nullptr;
    int version = 0;
    char* description = nullptr;
    char* date = nullptr;
    char* name = nullptr;
    _GETODBASICSINFO(&toolchain, &version, &description, &date, &name);
    EXPECT_STREQ(description, "ODAX basic algorithms 5.1.9.49 ");
    EXPECT_STREQ(date, "Aug 12 1999");
    EXPECT_STREQ(name, "odbasics");
    EXPECT_NE(toolchain, nullptr);
    EXPECT_GT(version, 0);
    _GETODBASICSINFO(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(___OdBasicsContext(1), 0);
    EXPECT_EQ(___OdBasicsContext(0), 0);
}

#ifdef ODTEST_MODULE_DIR

// A module that lives only in the configured module directory loads from there by absolute path,
// but never from the current directory.
TEST_F(LoaderTest, ModuleLoadsFromTheConfiguredDirectoryOnly)
{
    const std::filesystem::path built = std::filesystem::path(ODTEST_MODULE_DIR) / "libodtestmod.so";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    // The file is called libodtestmod.so but is loaded as odtestmod: the loader adds the prefix
    // and suffix.
    std::filesystem::copy_file(built, dir / "libodtestmod.so");

    config.Set("defaultModulePath", dir.string());
    {
        OdMemConfigInstall installed(config);
        OdModuleHandle* handle = nullptr;
        ASSERT_EQ(OdDynamicLoader::LoadModule("odtestmod", handle), 0);
        void* entry = nullptr;
        ASSERT_EQ(OdDynamicLoader::GetEntryPoint("GetService", handle, entry), 0);
        EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 42);
        EXPECT_EQ(OdDynamicLoader::UnloadModule(handle), 0);
    }

    // A relative module directory, or none, would mean the current directory: not searched.
    const std::filesystem::path previous = std::filesystem::current_path();
    // Puts the library into the current directory, so a loader that searched there would succeed
    // and fail the test.
    std::filesystem::current_path(dir);
    for (const char* path : {".", "", "./"}) {
        config.Set("defaultModulePath", path);
        OdMemConfigInstall installed(config);
        OdModuleHandle* handle = nullptr;
        EXPECT_EQ(OdDynamicLoader::LoadModule("odtestmod", handle), -5002) << path;
        EXPECT_EQ(handle, nullptr);
    }
    // The current directory belongs to the whole process, and TearDown is about to delete this
    // one.
    std::filesystem::current_path(previous);

    // A configuration that does not vouch for itself names no module directory.
    config.Set("defaultModulePath", dir.string());
    // The path is the one that loaded at the start of this test, so only this switch can explain
    // the failure below.
    config.MayNameModuleDirectories(false);
    OdMemConfigInstall installed(config);
    OdModuleHandle* handle = nullptr;
    EXPECT_EQ(OdDynamicLoader::LoadModule("odtestmod", handle), -5002);
    EXPECT_EQ(handle, nullptr);
}

#endif

#ifdef ODTEST_MODULE_DIR

// Files under a library's name that are no library, or that lead elsewhere, give -5002 at once:
// no crash, no wait, nothing loaded.
TEST_F(LoaderTest, OnlyRegularLibrariesInsideTheModuleDirectoryLoad)
{
    const std::filesystem::path built = std::filesystem::path(ODTEST_MODULE_DIR) / "libodtestmod.so";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::copy_file(built, dir / "sub" / "libodtestmod.so");
    // This copy lies directly in the module directory and is the target of the links that should
    // load.
    std::filesystem::copy_file(built, dir / "libodreal.so");
    {
        std::ofstream(dir / "libodtext.so") << "this is no library\n";
        std::ofstream(dir / "libodempty.so");
        // A library cut in the middle.
        std::ifstream in(built, std::ios::binary);
        // The extra parentheses keep the compiler from reading this as a function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first half keeps the beginning of a real library, so a look at the leading bytes
        // alone wouldn't reject it.
        bytes.resize(bytes.size() / 2);
        std::ofstream(dir / "libodcut.so", std::ios::binary).write(bytes.data(),
                                                                   static_cast<std::streamsize>(bytes.size()));
    }
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // it without care would hang here.
    ASSERT_EQ(::mkfifo((dir / "libodfifo.so").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "libodfolder.so");
    std::filesystem::create_symlink(built, dir / "libodoutside.so");
    // The target is below the module directory, not directly in it, and that is enough for
    // refusal.
    std::filesystem::create_symlink(dir / "sub" / "libodtestmod.so", dir / "libodbelow.so");
    // The link climbs to the parent and comes back, as in ../odloader-abc/libodreal.so. It loads
    // because the place it ends at counts, not the ".." in its text.
    std::filesystem::create_symlink("../" + dir.filename().string() + "/libodreal.so",
                                    dir / "libodaround.so");
    std::filesystem::create_symlink("libodreal.so", dir / "libodalias.so");
    std::filesystem::create_symlink(dir / "nothing.so", dir / "libodbroken.so");

    config.Set("defaultModulePath", dir.string());
    OdMemConfigInstall installed(config);
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"odtext", -5002},    {"odempty", -5002},  {"odcut", -5002},     {"odfifo", -5002},
        {"odfolder", -5002},  {"odoutside", -5002}, {"odbelow", -5002},  {"odbroken", -5002},
        {"odaround", 0},      {"odalias", 0},       {"odreal", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdModuleHandle* handle = nullptr;
        EXPECT_EQ(OdDynamicLoader::LoadModule(c.name, handle), c.result);
        // The handle must be non-null exactly when the result is 0.
        EXPECT_EQ(handle != nullptr, c.result == 0);
        if (handle) {
            void* entry = nullptr;
            ASSERT_EQ(OdDynamicLoader::GetEntryPoint("GetService", handle, entry), 0);
            EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 42);
            EXPECT_EQ(OdDynamicLoader::GetEntryPoint("NoSuchEntry", handle, entry), -5003);
            // Unloading comes last because the entry pointer is valid only while the module is
            // loaded.
            EXPECT_EQ(OdDynamicLoader::UnloadModule(handle), 0);
        }
    }
}

#endif
