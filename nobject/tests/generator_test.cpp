// The class generator run on damaged schema files: a clear message naming the fault, exit code 1,
// and the files it would write left as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Goes two levels up from the test data: a data path of /r/tests/data, for instance, gives
// /r/tools/gendict.py.
const std::filesystem::path kGenerator =
    std::filesystem::path(RKV_TEST_DATA).parent_path().parent_path() / "tools" / "gendict.py";

// Gives each test a temporary directory of its own, in which Run places the schema, the two output
// files and the captured message, so tests running at the same time do not disturb one another.
class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six X at the end and overwrites them in place with the name it chose.
        // The path is therefore kept in a writable string and copied to dir only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "gendict-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code given, remove_all does not throw, so a failed cleanup does not turn a
        // passed test into a failed one.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Runs the generator on text; the exit code, the message in message.
    // The generator also reads the hand-written behaviour files named (paths within dir).
    int Run(const std::string& text, std::string& message,
            const std::vector<std::string>& behaviour = {}) {
        std::string files;
        // Each path is quoted because the command goes through a shell, where a space in the
        // temporary path would otherwise split it in two.
        for (const std::string& name : behaviour) files += "'" + (dir / name).string() + "' ";
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete on disk before the generator starts.
        std::ofstream(dir / "bad.schema") << text;
        // Both outputs are filled with known text on every run. A refused run must leave that text
        // in place, and a second run within one test does not see the output of the first.
        std::ofstream(dir / "out.h") << "kept header";
        std::ofstream(dir / "out.cpp") << "kept source";
        // The generator takes the schema, the header and the source in this order, followed by any
        // behaviour files. Only its error stream is redirected, and that becomes the message.
        const std::string command = std::string("'") + RKV_PYTHON3 + "' '" + kGenerator.string() + "' '" +
                                    (dir / "bad.schema").string() + "' '" +
                                    (dir / "out.h").string() + "' '" +
                                    (dir / "out.cpp").string() + "' " +
                                    files +
                                    "2>'" +
                                    (dir / "message").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(dir / "message");
        std::stringstream read;
        read << in.rdbuf();
        message = read.str();
        // std::system answers a wait status, not the exit code itself. A generator that did not
        // exit normally gives -1, which matches neither the 0 nor the 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A file that cannot be opened reads as an empty string, which no test takes for the kept
    // text.
    std::string Contents(const char* name) const {
        std::ifstream in(dir / name);
        std::stringstream read;
        read << in.rdbuf();
        return read.str();
    }

    std::filesystem::path dir;
};

TEST_F(Generator, DamagedSchemasAreRefusedWithoutWritingAnything) {
    // A valid first line, so the generator gets past it and the fault lies in what each case adds.
    const std::string head = "dictionary dict \"1995-10-12 18:37:10\"\n";
    struct Case {
        const char* what;
        std::string text;
        // Only part of the message is compared. The short class line shows the count meant by "7
        // fields": a full line has seven after the word class, from the id 100 to the final m, and
        // the short one just four.
        const char* message;
    } cases[] = {
        {"unknown kind", head + "class 100 0 A widget OdObject 1 m\n", "unknown kind widget"},
        {"class id twice",
         head + "class 100 0 A persistent OdObject 1 m\nclass 100 0 B persistent OdObject 1 m\n",
         "class id is used twice"},
        {"unknown base", head + "class 100 0 A persistent Nothing 1 m\n", "unknown base Nothing"},
        {"member outside a class", head + "member theName string\n", "member outside"},
        {"unknown member type",
         head + "class 100 0 A persistent OdObject 1 m\n  member x complex\n",
         "unknown type complex"},
        {"member of an unknown class",
         head + "class 100 0 A persistent OdObject 1 m\n  member x ref NoOnDemand\n",
         "unknown class NoOnDemand"},
        {"short class line", head + "class 100 0 A persistent\n", "class needs 7 fields"},
        {"not a number", head + "class one 0 A persistent OdObject 1 m\n", "gendict:"},
        {"unknown line", head + "table 1\n", "unknown line 'table'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        EXPECT_EQ(Run(c.text, message), 1);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Checked after every refusal: a generator that opened its outputs before it had read the
        // whole schema would already have emptied them.
        EXPECT_EQ(Contents("out.h"), "kept header");
        EXPECT_EQ(Contents("out.cpp"), "kept source");
    }
}

TEST_F(Generator, ASmallSchemaGivesItsClasses) {
    std::string message;
    // The schema also checks that a comment after # is accepted. The 2 after the class id must
    // come out as the first argument of ClassIdentifier, ahead of the id 100.
    const std::string text =
        "dictionary dict \"1995-10-12 18:37:10\"  # the date\n"
        "class 100 2 Panel persistent OdObject 1 m\n"
        "  member theHeight int32 7\n"
        "class 101 0 PanelOnDemand ondemand OdOnDemand 1 m\n";
    ASSERT_EQ(Run(text, message), 0) << message;
    const std::string header = Contents("out.h");
    EXPECT_NE(header.find("class Panel : public OdObject"), std::string::npos);
    EXPECT_NE(header.find("int32_t theHeight;  // 0"), std::string::npos);
    EXPECT_NE(header.find("class PanelOnDemand : public OdOnDemand"), std::string::npos);
    const std::string source = Contents("out.cpp");
    EXPECT_NE(source.find("Panel::ClassIdentifier(2, 100, RunDictionaryName())"),
              std::string::npos);
    // The 7 at the end of the member line becomes the member's starting value, and it is set in
    // the source, not in the header.
    EXPECT_NE(source.find("theHeight = 7;"), std::string::npos);
}

TEST_F(Generator, HandWrittenBehaviourIsIncludedIntoItsClass) {
    const std::string text =
        "dictionary dict \"1995-10-12 18:37:10\"\n"
        "class 100 0 Panel persistent OdObject 1 m\n"
        "  member theHeight int32 7\n"
        "class 101 0 Post persistent OdObject 1 m\n";
    // An output stream does not create directories, so this has to exist before the behaviour
    // files are written.
    std::filesystem::create_directory(dir / "behaviour");
    std::ofstream(dir / "behaviour" / "Panel.inc") << "    int Area() const;\n";
    std::ofstream(dir / "behaviour" / "panelkinds.h") << "enum PanelKind { kFlat };\n";
    std::string message;
    // The two kinds of file are treated differently: Panel.inc goes into the class its name gives,
    // while the .h file is included ahead of the classes so that they can use its types.
    ASSERT_EQ(Run(text, message, {"behaviour/panelkinds.h", "behaviour/Panel.inc"}), 0) << message;
    const std::string header = Contents("out.h");
    const size_t panel = header.find("class Panel : public OdObject");
    const size_t post = header.find("class Post : public OdObject");
    const size_t included = header.find("#include <nobject/behaviour/Panel.inc>");
    ASSERT_NE(panel, std::string::npos);
    ASSERT_NE(included, std::string::npos);
    EXPECT_GT(included, panel);  // inside Panel's body, not Post's
    // Holds for any order of the classes. If Post follows Panel, the include has to come before
    // it; if Post is absent or comes first, being after the start of Panel is enough.
    EXPECT_TRUE(post == std::string::npos || post < panel || included < post);
    EXPECT_LT(header.find("#include <nobject/behaviour/panelkinds.h>"), panel);
    EXPECT_EQ(header.find("Post.inc"), std::string::npos);

    // Behaviour for a class the schema does not store is a fault of the tree, not silently dropped.
    std::ofstream(dir / "behaviour" / "Gate.inc") << "    int Width() const;\n";
    ASSERT_EQ(Run(text, message, {"behaviour/Panel.inc", "behaviour/Gate.inc"}), 1);
    EXPECT_NE(message.find("no stored class Gate"), std::string::npos) << message;
    // The earlier run did write a header, but Run puts the known text back first, so finding it
    // here shows that the refused run wrote nothing.
    EXPECT_EQ(Contents("out.h"), "kept header");
}

// A hand-written copy constructor or destructor replaces the generated one (the copy constructor
// is otherwise deleted, the destructor defaulted); a class without them keeps the generated ones.
TEST_F(Generator, HandWrittenCopyConstructorAndDestructorReplaceTheGeneratedOnes) {
    // Three situations in one schema: Panel brings both members, Post has a behaviour file with
    // neither, and Gate has no behaviour file.
    const std::string text =
        "dictionary dict \"1995-10-12 18:37:10\"\n"
        "class 100 0 Panel persistent OdObject 1 m\n"
        "  member theHeight int32 7\n"
        "class 101 0 Post persistent OdObject 1 m\n"
        "class 102 0 Gate persistent OdObject 1 m\n";
    std::filesystem::create_directory(dir / "behaviour");
    std::ofstream(dir / "behaviour" / "Panel.inc")
        << "    Panel(const Panel& source);\n    ~Panel() override;\n";
    // A near miss on purpose: the method starts with the class's name and takes a const Panel&,
    // yet it is not a copy constructor and must not suppress the generated one.
    std::ofstream(dir / "behaviour" / "Post.inc") << "    int PostWidth(const Panel& panel) const;\n";
    std::string message;
    ASSERT_EQ(Run(text, message, {"behaviour/Panel.inc", "behaviour/Post.inc"}), 0) << message;
    const std::string header = Contents("out.h");
    const std::string source = Contents("out.cpp");
    struct Case {
        const char* name;
        bool ownCopy;
        bool ownDestructor;
    };
    for (const Case& c : {Case{"Panel", true, true}, Case{"Post", false, false},
                          Case{"Gate", false, false}}) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        // Each search is true when the generated text is absent, which must be so exactly when the
        // class has its own version. The header only includes the .inc file and does not copy it,
        // so the hand-written declarations cannot be mistaken for generated ones.
        EXPECT_EQ(header.find("    " + n + "(const " + n + "&) = delete;") == std::string::npos,
                  c.ownCopy);
        EXPECT_EQ(header.find("    ~" + n + "() override;\n") == std::string::npos, c.ownDestructor);
        EXPECT_EQ(source.find(n + "::~" + n + "() = default;") == std::string::npos,
                  c.ownDestructor);
        // Assignment stays deleted either way.
        EXPECT_NE(header.find("    " + n + "& operator=(const " + n + "&) = delete;"),
                  std::string::npos);
    }
}

}  // namespace
