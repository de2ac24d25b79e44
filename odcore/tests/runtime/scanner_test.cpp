// The configuration file grammar: each file text read into an empty tree gives the tree shown.
#include <odcore/odconfigsource.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconfigtree.h>

#include <odbasics/odstream.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testutil.h"

namespace {

// The tree as text: one line per section with keys, "[a/b] k=v, k2=v2", sections depth first.
void Describe(const OdConfigTreeNode& node, const std::string& path, std::string& out) {
    if (node.keys.GetPairNum() > 0) {
        out += "[" + path + "]";
        for (uint32_t i = 0; i < node.keys.GetPairNum(); ++i) {
            const OdString* k = nullptr;
            const OdString* v = nullptr;
            node.keys.Element(i, k, v);
            out += std::string(i ? ", " : " ") + k->StrGet() + "=" + v->StrGet();
        }
        out += ";";
    }
    for (const OdConfigTreeNode* c = node.firstChild; c; c = c->nextSibling)
        Describe(*c, path.empty() ? c->name.StrGet() : path + "/" + c->name.StrGet(), out);
}

// Section names, depth first, each in angle brackets so that blanks show.
void Sections(const OdConfigTreeNode& node, std::string& out) {
    for (const OdConfigTreeNode* c = node.firstChild; c; c = c->nextSibling) {
        out += std::string("<") + c->name.StrGet() + ">";
        if (c->firstChild) {
            out += "{";
            Sections(*c, out);
            out += "}";
        }
    }
}

class ScannerTest : public TempDirTest {
protected:
    // Loads the text into a fresh tree of a source on the file; the load's result.
    int Load(const std::string& text, OdConfigMemoryTree& tree) {
        const std::string path = Write("odax.cfg", text);
        OdConfigFileSource source(OdString(path.c_str()), OdString());
        EXPECT_EQ(source.GetState(), 0);
        return source.Load(&tree);
    }
};

struct ScanCase {
    const char* name;
    const char* text;
    const char* keys;      // Describe()
    const char* sections;  // Sections()
};

const ScanCase kCases[] = {
    {"comments_and_root_header", "a = 1\n[x\\y]\nb=2 # c\n; note\n  # note\nc = 3=4\n[]\nd=5\n",
     "[] a=1, d=5;[x/y] b=2, c=3=4;", "<x>{<y>}"},
    {"empty_values", "k=\nk2= \nk3=#x\n", "[] k2=;", ""},
    {"blanks_kept_in_section_names", "[ a / b ] rest\nx=y", "[ a / b ] x=y;", "< a >{< b >}"},
    {"key_before_header_on_one_line", "ab[cd]=x\n", "", "<cd>"},
    {"key_line_then_value_line", "abc\n= v\n", "[] abc=v;", ""},
    {"broken_header_goes_on", "[a\nb]\nx=1\n", "[b] x=1;", "<a><b>"},
    {"same_key_twice", "k = v1\nk = v2\n", "[] k=v2;", ""},
    {"comment_mark_inside_key", "k#x = v\n", "[] k#x=v;", ""},
    {"header_ignores_rest_of_line", "[s] k = v\n", "", "<s>"},
    {"root_selector_after_equals_sets_nothing", "[s]\nk =[]\n", "", "<s>"},
    {"crlf_line_ends", "[s]\r\nk = v\r\n", "[s] k=v;", "<s>"},
    {"same_header_twice", "[s]\na=1\n[t]\nb=2\n[s]\nc=3\n", "[s] a=1, c=3;[t] b=2;", "<s><t>"},
    {"empty_key_dropped", "= v\nk = w\n", "[] k=w;", ""},
};

class ScannerCases : public ScannerTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScannerCases, ReadsTheTree) {
    const ScanCase& c = GetParam();
    OdConfigMemoryTree tree(nullptr);
    ASSERT_EQ(Load(c.text, tree), 0);
    std::string keys;
    Describe(tree.GetRoot(), "", keys);
    std::string sections;
    Sections(tree.GetRoot(), sections);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(sections, c.sections);
}

INSTANTIATE_TEST_SUITE_P(Grammar, ScannerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lexeme that does not fit the input buffer, or a binary file, is refused; the process goes on
// and the tree keeps what it held.
struct BadFile {
    const char* name;
    std::string text;
};

class ScannerRefuses : public ScannerTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ScannerRefuses, MalformedFileLeavesTreeUnchanged) {
    OdConfigMemoryTree tree(nullptr);
    ASSERT_EQ(Load("keep = me\n", tree), 0);
    EXPECT_EQ(Load(GetParam().text, tree), -2753);
    OdString value;
    EXPECT_EQ(tree.Get(OdString("keep"), value, nullptr), 0);
    EXPECT_STREQ(value.StrGet(), "me");
    int count = -1;
    EXPECT_EQ(tree.GetTupleNumber(nullptr, count), 0);
    EXPECT_EQ(count, 1);
}

std::string Garbage() {
    std::string s;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 16));
    }
    s[100] = '\0';
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScannerRefuses,
    ::testing::Values(BadFile{"long_value", "k = " + std::string(16385, 'v') + "\n"},
                      BadFile{"long_key", std::string(16384, 'k') + " = v\n"},
                      BadFile{"long_section", "[" + std::string(16384, 's') + "]\n"},
                      BadFile{"long_comment", "#" + std::string(16384, 'c') + "\n"},
                      BadFile{"binary_garbage", Garbage()},
                      BadFile{"nul_in_value", std::string("k = a\0b\n", 8)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, LongestLexemeThatFitsIsRead) {
    OdConfigMemoryTree tree(nullptr);
    // The value lexeme (blank included) is 16,383 characters: it fits with the character before.
    ASSERT_EQ(Load("k =" + std::string(16383, 'v') + "\n", tree), 0);
    OdString value;
    ASSERT_EQ(tree.Get(OdString("k"), value, nullptr), 0);
    EXPECT_EQ(value.Len(), 16383);
}

}  // namespace
