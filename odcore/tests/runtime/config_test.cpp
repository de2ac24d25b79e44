// The configuration store: typed reads, variables, layering of trees, the file source, Commit,
// Update and the wire form.
#include <odcore/odconfigsource.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconfigtree.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/odstream.h>
#include <odsys/odtls.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

// Exercises a configuration store from the outside, comparing result codes, values and file bytes
// exactly. Many tests write a small file into the fixture's temporary directory and open a store
// on it, which gives two layers: values set through the store go to a transient tree that hides
// the file, values set through the file's tree are what Commit writes. Reads of the store expand
// variables and remember answers per thread, so several tests read, change something and read
// again. The closing tests check the memory queue that carries trees from one store to another.
const OdString kRoot[1] = {OdString()};

// The base fixture supplies the temporary directory with Write, Read and Path; the store is opened
// on the full path, so the search through the environment plays no part in these tests.
class ConfigTest : public TempDirTest {
protected:
    // A configuration on a file with the given text.
    std::unique_ptr<OdConfigStore> Open(const std::string& text, const std::string& name = "odax.cfg") {
        // The text has to be on disk before the store is constructed, because the constructor
        // loads it. The state is checked with EXPECT, since ASSERT cannot be used in a function
        // that returns a value; a failed load is reported and the test goes on with the store.
        const std::string path = Write(name, text);
        auto config = std::make_unique<OdConfigStore>(OdString(path.c_str()));
        EXPECT_EQ(config->GetState(), 0);
        return config;
    }
};

// Only a file others cannot change may name the directory libraries are loaded from.
TEST_F(ConfigTest, OnlyAFileOthersCannotChangeNamesModuleDirectories) {
    // A store without a file has no file tree through which somebody else could supply a
    // directory, so it answers true.
    EXPECT_TRUE(OdConfigStore().MayNameModuleDirectories());
    const std::string path = Write("own.cfg", "defaultModulePath = /opt/modules\n");
    // The write bits of group and others decide: 0644 passes, while 0620 and 0602 do not. The last
    // case has the strict mode 0600 and is still refused, because the file was found through a
    // bare name in the current directory.
    struct Case {
        const char* name;
        mode_t mode;
        bool fromCurrentDirectory;
        bool may;
    } const cases[] = {
        {"owner only", 0600, false, true},         {"world readable", 0644, false, true},
        {"group writable", 0620, false, false},    {"world writable", 0602, false, false},
        {"in the current directory", 0600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file, so each sets its own mode before a store opens it.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::unique_ptr<OdConfigStore> config;
        if (c.fromCurrentDirectory) {
            // The current directory belongs to the whole process. It is put back right after the
            // constructor, so the answer below depends on how the file was found and not on where
            // the process stands when asked.
            const auto previous = std::filesystem::current_path();
            std::filesystem::current_path(dir);
            config = std::make_unique<OdConfigStore>(OdString("own.cfg"));
            std::filesystem::current_path(previous);
        } else {
            config = std::make_unique<OdConfigStore>(OdString(path.c_str()));
        }
        // The value itself can be read in each case; what differs is whether the store vouches for
        // it.
        EXPECT_STREQ(config->GetString(OdString("defaultModulePath")).StrGet(), "/opt/modules");
        EXPECT_EQ(config->MayNameModuleDirectories(), c.may);
    }
}

// One stored text with the result code and the number that a read of it must give.
struct LongCase {
    const char* text;
    int result;
    int32_t value;  // expected value (or the preset when the read fails)
};

TEST_F(ConfigTest, LongReadsConvertLikeTheStringType) {
    // Digits are read up to the first foreign character, so "12abc" gives 12, and a prefix picks
    // the base: "0x10" is 16 and "010" is octal 8. A leading blank or plus sign is refused with
    // -2752, although strtol would accept both.
    const LongCase cases[] = {
        {"12abc", 0, 12}, {"0x10", 0, 16}, {"010", 0, 8},     {"-5", 0, -5},
        {"abc", -2752, 77}, {" 5", -2752, 77}, {"+5", -2752, 77}, {"", -2752, 77},
    };
    OdConfigStore config;
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(config.Set(OdString("n"), OdString(c.text)), 0);
        // The preset 77 is no expected result of a successful read, so finding it afterwards
        // proves that a failed read left the variable alone.
        int32_t value = 77;
        EXPECT_EQ(config.Get(OdString("n"), value), c.result);
        EXPECT_EQ(value, c.value);
    }
    int32_t value = 77;
    // An absent key has its own code, -2751, apart from the -2752 of a text that does not convert.
    EXPECT_EQ(config.Get(OdString("absent"), value), -2751);
    EXPECT_EQ(value, 77);
}

TEST_F(ConfigTest, BooleanAndShortReads) {
    OdConfigStore config;
    config.Set(OdString("b"), OdString("yes"));
    // 7 is neither of the two values a flag read stores, so an untouched variable can be told from
    // a false one.
    unsigned short flag = 7;
    EXPECT_EQ(config.Get(OdString("b"), flag), -2752);
    EXPECT_EQ(flag, 7);
    config.Set(OdString("b"), OdString("true"));
    EXPECT_EQ(config.Get(OdString("b"), flag), 0);
    EXPECT_EQ(flag, 1);
    config.Set(OdString("s"), OdString("70000"));
    // The number is cut to 16 bits, not refused: 70000 - 65536 = 4464. The default 3 is for a
    // failed read, as the next line shows with an absent key.
    EXPECT_EQ(config.GetShort(OdString("s"), 3), 4464);
    EXPECT_EQ(config.GetShort(OdString("none"), 3), 3);
    config.Set(OdString("l"), OdString("x"));
    // The default also covers a key that exists but whose text is no number.
    EXPECT_EQ(config.GetLong(OdString("l"), 9), 9);
    // Typed writes store text.
    config.Set(OdString("w"), static_cast<unsigned short>(0));
    EXPECT_STREQ(config.GetString(OdString("w")).StrGet(), "false");
    config.Set(OdString("w"), int32_t{-42});
    EXPECT_STREQ(config.GetString(OdString("w")).StrGet(), "-42");
}

TEST_F(ConfigTest, VariablesExpand) {
    // References are looked up in the section [variables], which here comes from the file, while
    // the values that use them are set at run time.
    auto config = Open("[variables]\nroot = d:\\data\nb = B\nself = <$(self)>\n");
    struct Case {
        const char* raw;
        const char* read;
    } cases[] = {
        {"$(root)\\db", "d:\\data\\db"}, {"a$b", "a$b"},         {"$(missing)x", "x"},
        {"$(a", "$(a"},                  {"x$y", "x$y"},         {"$(root)$(b)", "d:\\dataB"},
    };
    // A reference to an unknown variable becomes empty text, so "$(missing)x" reads as "x". A
    // dollar sign without a parenthesis and a reference that is not closed stay as written. Two
    // references in a row both expand: "d:\data" followed by "B".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // The text is stored raw and expanded when the store is read, so a later change of a
        // variable reaches values that were set before it.
        config->Set(OdString("v"), OdString(c.raw));
        OdString value;
        ASSERT_EQ(config->Get(OdString("v"), value), 0);
        EXPECT_STREQ(value.StrGet(), c.read);
    }
    // A variable that refers to itself ends with its reference left in place.
    config->Set(OdString("v"), OdString("$(self)"));
    OdString value;
    ASSERT_EQ(config->Get(OdString("v"), value), 0);
    // The test asks that the read returns and leaves a reference in the text; how many rounds of
    // expansion took place before that is left open.
    EXPECT_NE(std::string(value.StrGet()).find("$(self)"), std::string::npos);
}

TEST_F(ConfigTest, CharacterFormsCutAt1024AndKeepDefault) {
    OdConfigStore config;
    const OdString sections[3] = {OdString("debug"), OdString("memory"), OdString()};
    // 2000 characters lie well above the 1024 that the character form hands out, so the cut is
    // certain to take place.
    config.Set(OdString("library"), OdString(std::string(2000, 'x').c_str()), sections);
    char buffer[OdCONFIG_TEXT_SIZE + 8];
    // The filling makes a missing terminator visible: without a 0 byte at index 1024, strlen would
    // run on into the z characters and count more than 1024.
    std::memset(buffer, 'z', sizeof buffer);
    std::strcpy(buffer, "default");
    char* p = buffer;
    const char* path[] = {"debug", "memory", nullptr};
    EXPECT_EQ(config.Get("library", p, path), 0);
    EXPECT_EQ(std::strlen(buffer), 1024u);
    std::strcpy(buffer, "default");
    EXPECT_EQ(config.Get("function", p, path), -2751);
    EXPECT_STREQ(buffer, "default");
    // Through odbasics' interface.
    OdConfig& base = config;
    int32_t n = 5;
    // A null path stands for the root section.
    EXPECT_EQ(base.Get("missing", n, nullptr), -2751);
    EXPECT_EQ(n, 5);
}

TEST_F(ConfigTest, CharacterFormsReadTheSectionOfEveryDepth) {
    // Depths on either side of the names a character path keeps in place, and the deepest.
    for (const int depth : {0, 1, 3, 4, 5, OdCONFIG_MAX_PATH}) {
        SCOPED_TRACE(depth);
        OdConfigStore config;
        std::vector<std::string> names;
        // The names are complete before pointers into them are taken. Adding to the vector later
        // could move the strings and leave the character path pointing at freed memory.
        for (int i = 0; i < depth; ++i) names.push_back("s" + std::to_string(i));
        std::vector<OdString> sections;
        std::vector<const char*> path;
        for (const std::string& name : names) {
            sections.emplace_back(name.c_str());
            path.push_back(name.c_str());
        }
        // The two forms of a path end differently: the OdString form with an empty string, the
        // character form with a null pointer. At depth 0 the terminator is the whole path and
        // means the root.
        sections.emplace_back();
        path.push_back(nullptr);
        config.Set(OdString("flag"), OdString("1"), sections.data());
        config.Set(OdString("number"), OdString("42"), sections.data());
        unsigned short flag = 0;
        EXPECT_EQ(config.Get("flag", flag, path.data()), 0);
        EXPECT_EQ(flag, 1);
        int32_t number = 0;
        EXPECT_EQ(config.Get("number", number, path.data()), 0);
        EXPECT_EQ(number, 42);
        // One section less ends the path there: the value is not found above its section.
        if (depth > 0) {
            // With depth 3 the path now names s0/s1 while the value lies in s0/s1/s2. The shorter
            // section exists but does not hold the key, and a read does not look downwards.
            path[depth - 1] = nullptr;
            flag = 7;
            EXPECT_EQ(config.Get("flag", flag, path.data()), -2751);
            EXPECT_EQ(flag, 7);
        }
    }
}

TEST_F(ConfigTest, RunTimeValueHidesFileAndIsNeverCommitted) {
    const std::string text = "# comment\nk = file\n[s]\nx = 1\n";
    auto config = Open(text);
    EXPECT_STREQ(config->GetString(OdString("k")).StrGet(), "file");
    // Both writes go to the transient tree: one hides a key of the file, the other has no
    // counterpart there. Neither may show up in the file after Commit.
    config->Set(OdString("k"), OdString("run"));
    config->Set(OdString("extra"), OdString("e"));
    EXPECT_STREQ(config->GetString(OdString("k")).StrGet(), "run");
    ASSERT_EQ(config->Commit(), 0);
    const std::string written = Read(Path("odax.cfg"));
    // Commit writes the file anew from the tree: the keys of the root get the header "[]", and an
    // empty line follows each section.
    EXPECT_EQ(written, "[]\nk = file\n\n[s]\nx = 1\n\n");  // comments go, run-time values stay out
    struct stat st {};
    ASSERT_EQ(stat(Path("odax.cfg").c_str(), &st), 0);
    // The saved file can be read and written by its owner alone, which is also a mode that passes
    // the check for module directories.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigTest, CommitRefusesWhatTheFileCouldNotReadBack) {
    auto config = Open("k = v\n");
    // With a null source the store answers the tree of its file, not the transient tree.
    OdConfigTree* tree = config->GetConfigTree(static_cast<OdConfigSource*>(nullptr));
    ASSERT_NE(tree, nullptr);
    // Each of these values would come back from the file changed, so Set refuses it at once
    // instead of leaving the loss to be found at the next load.
    for (const char* bad : {"a#b", "a;b", " lead", "trail ", "line\nend"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tree->Set(OdString("k2"), OdString(bad), nullptr), -2002);
    }
    // An equals sign in the key would move the point where the line is split into key and value;
    // the closing bracket below would likewise end the section name too early.
    EXPECT_EQ(tree->Set(OdString("a=b"), OdString("v"), nullptr), -2002);
    const OdString badSection[2] = {OdString("a]b"), OdString()};
    EXPECT_EQ(tree->Set(OdString("k"), OdString("v"), badSection), -2002);

    // A value that came in over the wire with "#" is refused by Commit; the file is unchanged.
    auto* memory = dynamic_cast<OdConfigMemoryTree*>(tree);
    ASSERT_NE(memory, nullptr);
    memory->GetRoot().keys.Set(OdString("k"), OdString("x#y"));
    EXPECT_EQ(config->Commit(), -2002);
    // The text is the original one without the header "[]", so the refused Commit did not even
    // rewrite the good part.
    EXPECT_EQ(Read(Path("odax.cfg")), "k = v\n");
    // A value that reads back unchanged is written and read back as it was.
    memory->GetRoot().keys.Set(OdString("k"), OdString("a = b [c] $(d)"));
    ASSERT_EQ(config->Commit(), 0);
    OdConfigStore again(OdString(Path("odax.cfg").c_str()));
    // The file's tree has the number 1. It is read directly, because a read through the store
    // would expand "$(d)" and hide whether the text survived.
    OdConfigMemoryTree* reread = dynamic_cast<OdConfigMemoryTree*>(again.GetConfigTree(1));
    ASSERT_NE(reread, nullptr);
    OdString value;
    ASSERT_EQ(reread->Get(OdString("k"), value, nullptr), 0);
    EXPECT_STREQ(value.StrGet(), "a = b [c] $(d)");
}

// Whatever a file tree accepts, Commit writes and the scanner reads back unchanged; what the
// scanner would read otherwise is refused by Set. Fixed cases, then random texts built from the
// characters the scanner treats specially.
TEST_F(ConfigTest, EveryAcceptedWriteReadsBackUnchanged) {
    struct Case {
        std::string section, key, value;
    };
    std::vector<Case> cases = {
        {"", "k", "x\xA0"},   {"", "]\x80", "v"},     {"[", "k", "v"},      {"s", "k", "\x7F"},
        {"", "k", "\x85x"},   {"", "\x01k", "v"},     {"a", "k", "v w"},    {"[a", "k", "]"},
        {"a[", "k", "[]"},    {"", "k", ""},          {"", "k", "\xA1"},    {"x y", "k", "v"},
    };
    const std::string alphabet = std::string("ab =[]#;\\/\t") + "\x01\x1f\x7f\x80\x85\xa0\xa1\xff";
    // The fixed start value gives the same texts on every run, so a failing case can be repeated.
    uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The upper half is used because the low bits of such a generator repeat quickly; with an
        // odd factor and an odd increment the lowest bit merely alternates.
        return state >> 16;
    };
    auto text = [&](size_t length) {
        std::string t;
        for (size_t i = 0; i < length; ++i) t += alphabet[next() % alphabet.size()];
        return t;
    };
    // Sections have 0 to 2 characters, keys 1 to 3 and values 0 to 3. Braces evaluate their parts
    // from left to right, which keeps the sequence of random draws fixed; the arguments of a
    // function call would not.
    for (int i = 0; i < 150; ++i) cases.push_back({text(next() % 3), text(1 + next() % 3), text(next() % 4)});

    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key + " = " + c.value);
        // Opening with empty text overwrites the file of the previous case, so nothing carries
        // over.
        auto config = Open("");
        OdConfigTree* tree = config->GetConfigTree(static_cast<OdConfigSource*>(nullptr));
        ASSERT_NE(tree, nullptr);
        const OdString section[2] = {OdString(c.section.c_str()), OdString()};
        const OdString* path = c.section.empty() ? nullptr : section;
        // A refusal is a valid outcome here; the promise under test covers accepted writes. The
        // count at the end keeps the test from passing because everything was refused.
        if (tree->Set(OdString(c.key.c_str()), OdString(c.value.c_str()), path) != 0) continue;
        ++accepted;
        ASSERT_EQ(config->Commit(), 0);
        OdConfigStore again(OdString(Path("odax.cfg").c_str()));
        auto* reread = dynamic_cast<OdConfigMemoryTree*>(again.GetConfigTree(1));
        ASSERT_NE(reread, nullptr);
        OdString value;
        ASSERT_EQ(reread->Get(OdString(c.key.c_str()), value, path), 0);
        // An empty value may come back as a null pointer, from which a std::string must not be
        // built.
        EXPECT_EQ(std::string(value.StrGet() ? value.StrGet() : ""), c.value);
        // Saving what was read gives the same file again.
        const std::string first = Read(Path("odax.cfg"));
        // Writing must be stable: a load followed by a save may not add, drop or reorder anything.
        ASSERT_EQ(again.Commit(), 0);
        EXPECT_EQ(Read(Path("odax.cfg")), first);
    }
    EXPECT_GT(accepted, 10);
}

TEST_F(ConfigTest, NoFileMeansDefaultsOnly) {
    OdConfigStore config(OdString(Path("absent.cfg").c_str()));
    // State 4 reports that no file was loaded. The store remains usable, and Commit succeeds
    // because there is no file tree to write.
    EXPECT_EQ(config.GetState(), 4);
    EXPECT_STREQ(config.GetFileName().StrGet(), "");
    EXPECT_EQ(config.Commit(), 0);
    OdString value("keep");
    EXPECT_EQ(config.Get(OdString("k"), value), -2751);
    EXPECT_STREQ(value.StrGet(), "keep");
}

TEST_F(ConfigTest, MalformedFileNeverEndsTheProcess) {
    // The overlong value fails the load as a whole. The constructor still yields a store, in the
    // same state as with an absent file, and the key reads as not found.
    const std::string path = Write("odax.cfg", "k = " + std::string(16385, 'v') + "\n");
    OdConfigStore config(OdString(path.c_str()));
    EXPECT_EQ(config.GetState(), 4);  // no file tree
    OdString value;
    EXPECT_EQ(config.Get(OdString("k"), value), -2751);
}

TEST_F(ConfigTest, UpdateReloadsChangedFileAndKeepsTreeOnBadFile) {
    auto config = Open("k = 1\n");
    OdConfigFileSource* source =
        dynamic_cast<OdConfigFileSource*>(config->GetConfigTree(static_cast<OdConfigSource*>(nullptr))->GetConfigSource());
    ASSERT_NE(source, nullptr);
    // The save changes the file, so the source has to take note of its own write; otherwise the
    // next Update would reload what the store has just written.
    ASSERT_EQ(config->Commit(), 0);
    EXPECT_EQ(source->NeedUpdate(), 0);  // a save does not count as a change

    Write("odax.cfg", "k = 2\n");
    // The time is moved explicitly, because a rewrite directly after the save could carry a time
    // that the source cannot tell from the one it knows.
    ShiftTime(Path("odax.cfg"), 10);
    EXPECT_NE(source->NeedUpdate(), 0);
    EXPECT_EQ(config->Update(), 0);
    EXPECT_EQ(config->GetLong(OdString("k"), 0), 2);

    // Binary garbage: refused, the previous configuration stays in force.
    Write("odax.cfg", std::string("k = 3\0\1\2garbage", 16));
    ShiftTime(Path("odax.cfg"), 20);
    EXPECT_EQ(config->Update(), -2753);
    EXPECT_EQ(config->GetLong(OdString("k"), 0), 2);
}

TEST_F(ConfigTest, FileTreesLayer) {
    auto config = Open("k = first\nonly = 1\n");
    const std::string second = Write("second.cfg", "k = second\n");
    // The tree added last is asked first, so its "k" hides the one of the first file, while "only"
    // is still found further down.
    OdConfigTree* added = config->MakeConfigTree(new OdConfigFileSource(OdString(second.c_str()), OdString()));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetTreeId(), 2);
    EXPECT_STREQ(config->GetString(OdString("k")).StrGet(), "second");
    EXPECT_STREQ(config->GetString(OdString("only")).StrGet(), "1");

    OdConfigTree* first = config->GetConfigTree(1);
    ASSERT_NE(first, nullptr);
    // Removing takes the tree out of the chain without destroying it. Its number becomes -1, the
    // other tree keeps its own, and the caller may add the tree again, as happens below.
    EXPECT_EQ(config->RemoveConfigTree(added), 0);
    EXPECT_EQ(added->GetTreeId(), -1);
    EXPECT_EQ(first->GetTreeId(), 1);
    EXPECT_STREQ(config->GetString(OdString("k")).StrGet(), "first");
    EXPECT_EQ(config->RemoveConfigTree(added), -1);
    EXPECT_EQ(config->AddConfigTree(added), added);
    // Here the tree is looked up by its source and given up for good; the pointer is not used
    // after this line.
    EXPECT_EQ(config->DeleteConfigTree(added->GetConfigSource()), 0);
    EXPECT_STREQ(config->GetString(OdString("k")).StrGet(), "first");
    // The address of a tree serves as a pointer that is no tree's source, and is answered with -1.
    EXPECT_EQ(config->DeleteConfigTree(reinterpret_cast<OdConfigSource*>(first)), -1);
}

TEST_F(ConfigTest, SectionsAndInheritance) {
    OdConfigStore config;  // inheritance on
    OdConfigMemoryTree* tree = config.GetTransientTree();
    const OdString abc[4] = {OdString("a"), OdString("b"), OdString("c"), OdString()};
    const OdString a[2] = {OdString("a"), OdString()};
    const OdString ab[3] = {OdString("a"), OdString("b"), OdString()};
    // Setting a key in a/b/c also creates the sections on the way, so the root and "a" have one
    // child each.
    ASSERT_EQ(tree->Set(OdString("k"), OdString("deep"), abc), 0);
    int count = 0;
    EXPECT_EQ(tree->GetChildNumber(nullptr, count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tree->GetChildNumber(a, count), 0);
    EXPECT_EQ(count, 1);
    OdString key("unchanged"), value("unchanged");
    // Tuples count from 0, so with a single key in the section index 1 lies past the end; both
    // output strings must stay as they were.
    EXPECT_EQ(tree->GetTuple(abc, 1, key, value), -2005);
    EXPECT_STREQ(key.StrGet(), "unchanged");

    // These values go into the same transient tree that was filled directly above.
    config.Set(OdString("top"), OdString("T"));
    config.Set(OdString("ak"), OdString("A"), a);
    const OdString missing[3] = {OdString("a"), OdString("zz"), OdString()};
    OdString found;
    // Section a/zz does not exist, so the read falls back to "a" and finds "ak" there.
    EXPECT_EQ(config.Get(OdString("ak"), found, missing), 0);  // deepest existing section
    EXPECT_EQ(config.Get(OdString("top"), found, ab), 0);      // enclosing sections up to the root

    config.DeActivateConfigFlags(OdCONFIG_INHERIT);
    // Without inheritance a read looks in exactly the named section: the same two reads now fail.
    EXPECT_EQ(config.Get(OdString("ak"), found, missing), -2751);
    EXPECT_EQ(config.Get(OdString("top"), found, ab), -2751);
}

// What every form of read answers for "k" and "e" (e = $(v)) in [s] and in [s/deeper]: the
// text, flag and number forms on OdString names and on character strings, each as its value or
// its result code.
std::string EveryRead(OdConfigStore& config) {
    std::string answers;
    const OdString s[2] = {OdString("s"), OdString()};
    // The section s/deeper is absent from the file the tests use, so its reads show whether
    // inheritance is in force.
    const OdString deeper[3] = {OdString("s"), OdString("deeper"), OdString()};
    const char* sChars[2] = {"s", nullptr};
    const char* deeperChars[3] = {"s", "deeper", nullptr};
    auto answer = [&answers](int rc, const std::string& value) {
        // A failed read adds its code instead of the variable, so a preset appears in the answers
        // only if a read claims success without writing.
        answers += (rc == 0 ? value : std::to_string(rc)) + " ";
    };
    for (const char* key : {"k", "e"}) {
        // Two keys, two sections and six forms give 24 answers in a fixed order, so two stores can
        // be compared by one string.
        for (int path = 0; path < 2; ++path) {
            const OdString* section = path == 0 ? s : deeper;
            const char** sectionChars = path == 0 ? sChars : deeperChars;
            // Each read before its value is taken: the order of a call's arguments is open.
            OdString text;
            int rc = config.Get(OdString(key), text, section);
            answer(rc, text.StrGet());
            unsigned short flag = 9;
            rc = config.Get(OdString(key), flag, section);
            answer(rc, std::to_string(flag));
            int32_t number = 9;
            rc = config.Get(OdString(key), number, section);
            answer(rc, std::to_string(number));
            OdConfig& base = config;
            char buffer[OdCONFIG_TEXT_SIZE] = "default";
            char* chars = buffer;
            rc = base.Get(key, chars, sectionChars);
            answer(rc, buffer);
            flag = 9;
            rc = base.Get(key, flag, sectionChars);
            answer(rc, std::to_string(flag));
            number = 9;
            rc = base.Get(key, number, sectionChars);
            answer(rc, std::to_string(number));
        }
        answers += "| ";
    }
    return answers;
}

// A store answers a read it answered before from what the thread remembers; every kind of write
// in between must be seen by the next read, in every form of read.
TEST_F(ConfigTest, EveryKindOfWriteIsSeenByTheNextRead) {
    const OdString s[2] = {OdString("s"), OdString()};
    const OdString variables[2] = {OdString("variables"), OdString()};
    // One kind of change to the store. Each must alter at least one of the answers that EveryRead
    // collects, or the test would show nothing.
    struct Case {
        const char* name;
        std::function<void(OdConfigStore&)> write;
    } const cases[] = {
        {"a key set in the transient tree",
         [&](OdConfigStore& c) { c.Set(OdString("k"), OdString("1"), s); }},
        {"a key set in the file tree",
         [&](OdConfigStore& c) { c.GetConfigTree(1)->Set(OdString("k"), OdString("1"), s); }},
        {"a key deleted from the file tree",
         [&](OdConfigStore& c) { c.GetConfigTree(1)->DeleteTuple(OdString("k"), s); }},
        {"a variable the value takes text from",
         [&](OdConfigStore& c) { c.Set(OdString("v"), OdString("1"), variables); }},
        {"the file trees emptied", [](OdConfigStore& c) { c.Empty(); }},
        {"inheritance switched on", [](OdConfigStore& c) { c.ActivateConfigFlags(OdCONFIG_INHERIT); }},
        {"a section changed directly, then announced",
         [](OdConfigStore& c) {
             auto* tree = dynamic_cast<OdConfigMemoryTree*>(c.GetConfigTree(1));
             // This goes past the store, which cannot notice it. The call of Changed has to follow
             // the write, since remembered answers could otherwise stay in use.
             tree->GetRoot().FindChild(OdString("s"))->keys.Set(OdString("k"), OdString("1"));
             c.Changed();
         }},
        {"the trees replaced from the wire",
         [&](OdConfigStore& c) {
             // The content is replaced as a whole, with "k" now in the transient tree. An ASSERT
             // in here leaves just this lambda, not the test.
             OdConfigStore other;
             other.Set(OdString("k"), OdString("true"), s);
             SmartMemQueue queue;
             ASSERT_EQ(other.ToMemQueue(&queue), 0);
             ASSERT_EQ(c.FromMemQueue(&queue), 0);
         }},
        {"a key set by another thread",
         [&](OdConfigStore& c) {
             // The reading thread has its own memory of answers and did not make this write
             // itself. Joining ensures that the write is finished before the next read.
             std::thread([&] { c.Set(OdString("k"), OdString("1"), s); }).join();
         }},
        {"the file tree removed",
         [](OdConfigStore& c) { c.RemoveConfigTree(c.GetConfigTree(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = Open("[s]\nk = 0\ne = $(v)\n[variables]\nv = 0\n");
        OdConfigTree* fileTree = config->GetConfigTree(1);
        const std::string before = EveryRead(*config);
        ASSERT_EQ(EveryRead(*config), before);  // the second read is answered from memory
        c.write(*config);
        const std::string after = EveryRead(*config);
        EXPECT_NE(after, before);
        // A store made afresh in the same state answers the same.
        OdConfigStore fresh;
        SmartMemQueue queue;
        ASSERT_EQ(config->ToMemQueue(&queue), 0);
        ASSERT_EQ(fresh.FromMemQueue(&queue), 0);
        // The flags are matched separately: first those that the other store lacks are cleared,
        // then its own are set. A store made afresh starts with inheritance on, which would
        // otherwise change the answers.
        fresh.DeActivateConfigFlags(~config->GetConfigFlags());
        fresh.ActivateConfigFlags(config->GetConfigFlags());
        EXPECT_EQ(EveryRead(fresh), after);
        if (config->GetConfigTree(1) != fileTree) delete fileTree;  // removed: the caller's
    }
}

// A thread's objects of thread storage are destroyed before its end (the main thread's before
// static objects, whose destructors may close a database and read settings): a read made by a
// destructor that runs after the memory of reads went must still answer, from the trees.
TEST_F(ConfigTest, AReadAfterTheThreadsMemoryOfReadsWentIsAnswered) {
    const OdString s[2] = {OdString("s"), OdString()};
    auto config = Open("[s]\nk = 7\n");
    // Reads in its destructor, that is, while the thread is ending. The pointers lead to variables
    // of the test, which outlive the thread because it is joined.
    struct ReadAtThreadEnd {
        OdConfigStore* store = nullptr;
        const OdString* section = nullptr;
        int* rc = nullptr;
        OdString* value = nullptr;
        ~ReadAtThreadEnd() {
            if (store) *rc = store->Get(OdString("k"), *value, section);
        }
    };
    // The start value -1 makes sure that a 0 at the end comes from the read in the destructor.
    int rc = -1;
    OdString value;
    std::thread([&] {
        // The thread's kernel record first (it is to outlive the read at the end), then the
        // reader, made before the thread's first read and so destroyed after the memory of reads.
        ASSERT_NE(OdTLS::GetThreadLocalStorage(), nullptr);
        thread_local ReadAtThreadEnd atEnd;
        atEnd.section = s;
        atEnd.rc = &rc;
        atEnd.value = &value;
        // The store is set last, as the destructor takes a non-null store to mean that the other
        // pointers are in place.
        atEnd.store = config.get();
        OdString first;
        ASSERT_EQ(config->Get(OdString("k"), first, s), 0);
        ASSERT_EQ(config->Get(OdString("k"), first, s), 0);  // answered from memory
        EXPECT_STREQ(first.StrGet(), "7");
    }).join();
    // The join returns after the thread's own objects are destroyed, so the result of the late
    // read can be looked at here.
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(value.StrGet(), "7");
}

// A tree of another owner can change without telling the store: while one is in the chain, every
// read asks the trees.
TEST_F(ConfigTest, ATreeOfAnotherOwnerIsAlwaysAsked) {
    const OdString s[2] = {OdString("s"), OdString()};
    auto config = Open("[s]\nk = 0\n");
    auto* foreign = new OdConfigMemoryTree(nullptr);
    ASSERT_EQ(config->AddConfigTree(foreign), foreign);
    OdString value;
    // This answer comes from the file, since the added tree is still empty. If it were remembered,
    // the direct write below would go unseen.
    ASSERT_EQ(config->Get(OdString("k"), value, s), 0);
    EXPECT_STREQ(value.StrGet(), "0");
    ASSERT_EQ(foreign->Set(OdString("k"), OdString("1"), s), 0);
    ASSERT_EQ(config->Get(OdString("k"), value, s), 0);
    EXPECT_STREQ(value.StrGet(), "1");
    // After the removal the tree is the test's again and must be deleted here; the next read has
    // to drop its value and fall back to the file's.
    ASSERT_EQ(config->RemoveConfigTree(foreign), 0);
    delete foreign;
    ASSERT_EQ(config->Get(OdString("k"), value, s), 0);
    EXPECT_STREQ(value.StrGet(), "0");
}

TEST_F(ConfigTest, SplitPath) {
    OdString parts[20];
    // Both kinds of slash separate names, and one at the start is skipped. The list ends with an
    // empty string, the same form that the reads take as a path.
    EXPECT_EQ(OdConfigStore::SplitPath(OdString("\\a/b\\c"), parts, 20), 1);
    EXPECT_STREQ(parts[0].StrGet(), "a");
    EXPECT_STREQ(parts[1].StrGet(), "b");
    EXPECT_STREQ(parts[2].StrGet(), "c");
    EXPECT_TRUE(parts[3].IsEmpty());
    // An empty path and a lone separator both give an empty list, which is the root.
    EXPECT_EQ(OdConfigStore::SplitPath(OdString(""), parts, 20), 1);
    EXPECT_TRUE(parts[0].IsEmpty());
    EXPECT_EQ(OdConfigStore::SplitPath(OdString("\\"), parts, 20), 1);
    EXPECT_TRUE(parts[0].IsEmpty());
    // Four names are refused with a limit of 5, and the list is then closed after "c".
    EXPECT_EQ(OdConfigStore::SplitPath(OdString("a/b/c/d"), parts, 5), -1);
    EXPECT_STREQ(parts[2].StrGet(), "c");
    EXPECT_TRUE(parts[3].IsEmpty());
}

TEST_F(ConfigTest, DumpFormat) {
    auto config = Open("[s]\nx = 1\n");
    const OdString t[2] = {OdString("t"), OdString()};
    config->Set(OdString("r"), OdString("v"), t);
    std::ostringstream text;
    OdOutStreamImpl out(text);
    config->Dump(out);
    // The transient tree comes first, then the file's under its resolved path. canonical is needed
    // because the temporary directory may be reached through a symbolic link. The root has no keys
    // here and so gets no header.
    const std::string expected = "# Transient Configuration Options\n[t]\nr = v\n\n\n# Tree for: .\\" +
                                 std::string(std::filesystem::canonical(Path("odax.cfg")).string()) +
                                 "\n[s]\nx = 1\n\n";
    EXPECT_EQ(text.str(), expected);
}

TEST_F(ConfigTest, WireRoundTripReproducesTreesInOrder) {
    // The order is deliberately unsorted: "b" before "a", and the inner section before the keys of
    // the outer one. Comparing the dumps therefore also compares the order.
    auto config = Open("b = 2\na = 1\n[s/t]\nk = v\n[s]\nz = 0\n");
    config->Set(OdString("run"), OdString("time"));
    SmartMemQueue queue;
    ASSERT_EQ(config->ToMemQueue(&queue), 0);

    OdConfigStore received;
    ASSERT_EQ(received.FromMemQueue(&queue), 0);
    std::ostringstream a, b;
    OdOutStreamImpl outA(a), outB(b);
    config->GetConfigTree(1)->Dump(outA);
    ASSERT_NE(received.GetConfigTree(1), nullptr);
    received.GetConfigTree(1)->Dump(outB);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_STREQ(received.GetString(OdString("run")).StrGet(), "time");
    EXPECT_STREQ(received.GetString(OdString("a")).StrGet(), "1");

    // A queue that breaks off changes nothing.
    SmartMemQueue full;
    ASSERT_EQ(config->ToMemQueue(&full), 0);
    SmartMemQueue cut;
    // The qualified name selects the base class's Put for raw bytes. Dropping 3 bytes makes the
    // break come at the very end, when nearly everything has been received, and still nothing may
    // have been taken over.
    cut.MemQueue::Put(full.Seek(0, 0, nullptr), static_cast<uint32_t>(full.Size() - 3));
    OdConfigStore untouched;
    untouched.Set(OdString("mine"), OdString("stays"));
    EXPECT_NE(untouched.FromMemQueue(&cut), 0);
    EXPECT_STREQ(untouched.GetString(OdString("mine")).StrGet(), "stays");
    EXPECT_EQ(untouched.GetConfigTree(1), nullptr);
}

TEST_F(ConfigTest, LocatesFileThroughEnvironment) {
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    Write("two/chosen.cfg", "where = two\n");
    Write("two/marker", "");
    // The list is separated by semicolons. The first entry is a directory without the file; the
    // second names a file, and the directory it lies in is searched.
    const std::string odpath = Path("one") + ";" + Path("two/marker");
    // The name from the environment wins over the one given to the constructor, so both variables
    // must be set before the store is made.
    ScopedEnv ini("ODINIFILE", "chosen.cfg");
    ScopedEnv path("ODPATH", odpath.c_str());
    OdConfigStore config(OdString("whatever.cfg"));
    ASSERT_EQ(config.GetState(), 0);
    EXPECT_EQ(std::string(config.GetFileName().StrGet()),
              std::filesystem::canonical(Path("two/chosen.cfg")).string());
    EXPECT_STREQ(config.GetString(OdString("where")).StrGet(), "two");
}

TEST(SmartMemQueueTest, TypedValuesComeBackInOrder) {
    SmartMemQueue queue;
    ASSERT_EQ(queue.Put(int16_t{7}), 0);
    ASSERT_EQ(queue.Put(int32_t{100000}), 0);
    ASSERT_EQ(queue.Put(OdString("abc")), 0);
    int16_t s = 0;
    int32_t l = 0;
    OdString text;
    // The values have to be fetched with the types and in the order in which they were put.
    EXPECT_EQ(queue.Get(s), 0);
    EXPECT_EQ(queue.Get(l), 0);
    EXPECT_EQ(queue.Get(text), 0);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(l, 100000);
    EXPECT_STREQ(text.StrGet(), "abc");
    // Reading past the end is refused without touching the variable.
    l = 5;
    EXPECT_EQ(queue.Get(l), -12003);
    EXPECT_EQ(l, 5);
}

// Strings travel in the type manager's stored form: u16 count of the bytes that follow, code set,
// language, the text, a 0 byte and 0xFF.
TEST(SmartMemQueueTest, StringsUseTheStoredFormOfTheTypeManager) {
    SmartMemQueue queue;
    ASSERT_EQ(queue.Put(OdString("abc")), 0);
    // Two bytes of count plus the 7 it announces: code set, language, three letters, the 0 byte
    // and 0xFF. The count does not include itself.
    ASSERT_EQ(queue.Size(), 9);
    const unsigned char expected[] = {7, 0, 0, 0, 'a', 'b', 'c', 0x00, 0xFF};
    unsigned char bytes[9] = {};
    // This reads the raw bytes from offset 0, past the typed Get; the count is expected with its
    // low byte first.
    ASSERT_EQ(queue.MemFile::Get(bytes, 0, 9), 9);
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

}  // namespace
