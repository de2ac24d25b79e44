// String values under SOFTWARE\ODAX in the file-backed key tree.
#include <odbasics/odregistry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own key tree in a temporary directory, named through ODAX_REGISTRY.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("odbasics_registry_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "conf" / "registry";
        const char* old = std::getenv("ODAX_REGISTRY");
        if (old) m_previous = old;
        m_hadPrevious = old != nullptr;
        ::setenv("ODAX_REGISTRY", m_file.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadPrevious)
            ::setenv("ODAX_REGISTRY", m_previous.c_str(), 1);
        else
            ::unsetenv("ODAX_REGISTRY");
        fs::remove_all(m_dir);
    }

    int Set(std::initializer_list<const char*> names, const char* text) {
        std::vector<const char*> path(names);
        path.push_back(nullptr);
        int32_t size = 1;
        return OdSetRegistryEntry(path.data(), text, size);
    }
    // The value, or "<rc>" when the read fails.
    std::string Get(std::initializer_list<const char*> names, int32_t room = 256) {
        std::vector<const char*> path(names);
        path.push_back(nullptr);
        std::vector<char> buffer(room > 0 ? room : 1);
        int32_t size = room;
        int rc = OdGetRegistryEntry(path.data(), buffer.data(), size);
        if (rc != 0) return "<" + std::to_string(rc) + ">";
        EXPECT_EQ(size, static_cast<int32_t>(std::strlen(buffer.data()) + 1));
        return buffer.data();
    }
    int Delete(std::initializer_list<const char*> names) {
        std::vector<const char*> path(names);
        path.push_back(nullptr);
        return OdDeleteRegistryEntry(path.data());
    }
    std::string FileText() const {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir, m_file;
    std::string m_previous;
    bool m_hadPrevious = false;
};

TEST_F(RegistryTest, SetDeletesTheFirstElementsSubtreeThenWrites) {
    ASSERT_EQ(Set({"Install", "Other", "X"}, "x"), 0);
    ASSERT_EQ(Set({"Install", "Dir", "Old"}, "old"), 0);  // removes Install\Other
    ASSERT_EQ(Set({"Keep", "Y"}, "y"), 0);
    EXPECT_EQ(Get({"Install", "Other", "X"}), "<-1>");

    ASSERT_EQ(Set({"Install", "Dir", "Name"}, "C:\\odax"), 0);
    EXPECT_EQ(Get({"Install", "Dir", "Name"}), "C:\\odax");
    EXPECT_EQ(Get({"Install", "Dir", "Old"}), "<-1>");  // SOFTWARE\ODAX\Install was deleted first
    EXPECT_EQ(Get({"Keep", "Y"}), "y");                 // other first elements stay
    EXPECT_EQ(Get({"install", "DIR", "name"}), "C:\\odax");  // names ignore case

    struct stat st {};
    ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, SingleElementIsAValueOfTheEnginesKey) {
    ASSERT_EQ(Set({"Version"}, "7"), 0);
    EXPECT_EQ(Get({"Version"}), "7");
    ASSERT_EQ(Set({"Version", "Sub"}, "s"), 0);  // deletes the key Version, not the value
    EXPECT_EQ(Get({"Version"}), "7");
    EXPECT_EQ(Get({"Version", "Sub"}), "s");
}

TEST_F(RegistryTest, ArgumentErrorsTouchNothing) {
    char buffer[16];
    int32_t size = 0;
    const char* path[] = {"Install", "Name", nullptr};
    const char* empty[] = {nullptr};
    EXPECT_EQ(OdGetRegistryEntry(path, buffer, size), -2530);
    size = 16;
    EXPECT_EQ(OdGetRegistryEntry(nullptr, buffer, size), -2530);
    EXPECT_EQ(OdGetRegistryEntry(path, nullptr, size), -2530);
    EXPECT_EQ(OdGetRegistryEntry(empty, buffer, size), -2530);
    EXPECT_EQ(OdSetRegistryEntry(nullptr, "t", size), -2530);
    EXPECT_EQ(OdSetRegistryEntry(path, nullptr, size), -2530);
    size = 0;
    EXPECT_EQ(OdSetRegistryEntry(path, "t", size), -2530);
    EXPECT_EQ(OdDeleteRegistryEntry(nullptr), -2530);
    EXPECT_EQ(OdDeleteRegistryEntry(empty), -2530);
    EXPECT_FALSE(fs::exists(m_file.parent_path()));
}

TEST_F(RegistryTest, ReadNeedsRoomForTextAndTerminatorBelowSize) {
    ASSERT_EQ(Set({"A", "V"}, "abcd"), 0);
    EXPECT_EQ(Get({"A", "V"}, 5), "<-1>");  // room for 4 bytes: "abcd" and terminator need 5
    EXPECT_EQ(Get({"A", "V"}, 6), "abcd");
    EXPECT_EQ(Get({"A", "Missing"}), "<-1>");
    EXPECT_EQ(Get({"Nope", "V"}), "<-1>");
}

TEST_F(RegistryTest, MissingTreeReadsAndDeletesFail) {
    EXPECT_EQ(Get({"A", "V"}), "<-1>");
    EXPECT_EQ(Delete({"A"}), -1);
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(RegistryTest, DeleteRemovesTheWholeSubtree) {
    ASSERT_EQ(Set({"Install", "Dir", "Name"}, "n"), 0);
    ASSERT_EQ(Set({"Keep", "Y"}, "y"), 0);
    EXPECT_EQ(Delete({"Install", "Ignored", "Elements"}), 0);
    EXPECT_EQ(Get({"Install", "Dir", "Name"}), "<-1>");
    EXPECT_EQ(Get({"Keep", "Y"}), "y");
    EXPECT_EQ(Delete({"Install"}), -1);  // already gone
    EXPECT_EQ(Delete({""}), -1);         // never the engine's key itself
    EXPECT_EQ(Get({"Keep", "Y"}), "y");
}

TEST_F(RegistryTest, AnyTextSurvivesTheFile) {
    const std::string text = "quote\" back\\slash\nnew line\ttab \x01\x7f end \xc3\xa4";
    ASSERT_EQ(Set({"Odd \"name\"", "line\nbreak", "v\\w"}, text.c_str()), 0);
    EXPECT_EQ(Get({"Odd \"name\"", "line\nbreak", "v\\w"}, 512), text);
}

// Every byte a name or value can hold is written in a form the reader takes back: after any
// accepted Set, every value still reads and the next Set still works.
TEST_F(RegistryTest, EveryByteSurvivesTheFileInNamesAndValues) {
    std::string low, high;
    for (int byte = 1; byte < 128; ++byte) low += static_cast<char>(byte);
    for (int byte = 128; byte < 256; ++byte) high += static_cast<char>(byte);
    const std::string all = low + high;
    ASSERT_EQ(Set({low.c_str(), high.c_str(), all.c_str()}, all.c_str()), 0);
    EXPECT_EQ(Get({low.c_str(), high.c_str(), all.c_str()}, 1024), all);
    ASSERT_EQ(Set({high.c_str(), low.c_str()}, low.c_str()), 0);
    EXPECT_EQ(Get({high.c_str(), low.c_str()}, 1024), low);
    EXPECT_EQ(Get({low.c_str(), high.c_str(), all.c_str()}, 1024), all);
}

TEST_F(RegistryTest, CorruptFileIsNeverOverwritten) {
    fs::create_directories(m_file.parent_path());
    const std::string header = "ODAX-REGISTRY 1\nK \"SOFTWARE\" \"ODAX\"\n";
    const std::string damaged[] = {
        header + "V broken\n",
        header + "V \"a" + std::string(1, '\0') + "b\" \"v\"\n",  // raw NUL in a name
        header + "V \"a\tb\" \"v\"\n",                              // raw control character
        header + "V \"a\" \"v\x7f\"\n",
        header + "V \"a\" \"\\x4\"\n",                               // cut escape
    };
    for (const std::string& garbage : damaged) {
        SCOPED_TRACE(garbage);
        {
            std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
            out << garbage;
        }
        EXPECT_EQ(Set({"A", "V"}, "v"), -1);
        EXPECT_EQ(Get({"A", "V"}), "<-1>");
        EXPECT_EQ(Delete({"A"}), -1);
        EXPECT_EQ(FileText(), garbage);
    }
}

// Whatever the reader accepts, the writer writes back in a form the reader accepts again: a
// name holding \x00 stays readable and writable.
TEST_F(RegistryTest, EscapedNulSurvivesTheNextWrite) {
    fs::create_directories(m_file.parent_path());
    {
        std::ofstream out(m_file, std::ios::binary);
        out << "ODAX-REGISTRY 1\nK \"SOFTWARE\" \"ODAX\" \"Z\"\nV \"x\\x00y\" \"kept\"\n";
    }
    ASSERT_EQ(Set({"A", "V"}, "v"), 0);
    EXPECT_EQ(Get({"A", "V"}), "v");
    ASSERT_EQ(Set({"B", "W"}, "w"), 0);
    EXPECT_EQ(Get({"A", "V"}), "v");
    EXPECT_NE(FileText().find("\"x\\x00y\" \"kept\""), std::string::npos);
}

// Links planted beside the tree never make a write land elsewhere.
TEST_F(RegistryTest, PlantedLinksAreNotWrittenThrough) {
    fs::create_directories(m_file.parent_path());
    const fs::path victim = m_dir / "victim";
    {
        std::ofstream out(victim, std::ios::binary);
        out << "precious";
    }
    // The temporary names of earlier versions, for this and nearby process ids.
    for (int pid = ::getpid() - 2; pid <= ::getpid() + 2; ++pid)
        fs::create_symlink(victim, m_file.string() + ".tmp." + std::to_string(pid));
    ASSERT_EQ(Set({"A", "V"}, "v"), 0);
    EXPECT_EQ(Get({"A", "V"}), "v");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_file)));

    // A link in place of the lock file: refused, the target untouched.
    fs::remove(m_file.string() + ".lock");
    fs::create_symlink(victim, m_file.string() + ".lock");
    EXPECT_EQ(Set({"A", "V"}, "w"), -1);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(m_file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("registry.tmp.X"), std::string::npos);
}

}  // namespace
