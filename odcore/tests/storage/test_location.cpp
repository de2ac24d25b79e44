// Database location: physical names, store file names, directories, dictionaries.
#include <odcore/oddblocation.h>

#include "testutil.h"

#include <unistd.h>

#include <climits>

namespace {

std::string S(const OdString& s) { return s.StrGet(); }

}  // namespace

TEST(Location, PhysicalNames) {
    // One name with its flags, the expected result and the expected output. A store name is cut
    // off whatever its case, and the name with the underscore needs ExpectedDictionary: either
    // mismatch gives -2095. A store name where a single file is expected gives -2019.
    struct Case {
        const char* full;
        uint16_t flags;
        int result;
        const char* physical;
    } cases[] = {
        {"/runs/run1/objects.dat", 0, 0, "/runs/run1"},
        {"/runs/run1/OBJECTS.DAT", 0, 0, "/runs/run1"},
        {"/runs/run1/_objects.dat", 0, -2095, "/runs/run1/_objects.dat"},
        {"/runs/run1/_objects.dat", OdBaseLocation::ExpectedDictionary, 0, "/runs/run1"},
        {"/runs/run1/objects.dat", OdBaseLocation::ExpectedDictionary, -2095, "/runs/run1/objects.dat"},
        {"/runs/run1/objects.dat", OdBaseLocation::ExpectedFile, -2019, "/runs/run1/objects.dat"},
        {"/runs/run1/", 0, 0, "/runs/run1"},
        {"/data/mydb.odb", 0, 0, "/data/mydb.odb"},
        {"mydb", 0, 0, "mydb"},
        {"m", 0, 0, "m"},
    };
    for (const Case& c : cases) {
        // Starts with a value that no row expects, so each row proves that the output was written.
        // The failing rows get the full name back unchanged.
        OdString physical("unset");
        EXPECT_EQ(OdBaseLocation(c.flags).ConstructPhysicalName(OdString("x"), OdString(c.full), physical),
                  c.result)
            << c.full;
        EXPECT_EQ(S(physical), c.physical) << c.full;
    }
}

TEST(Location, CutLastPathComponent) {
    // tail starts with a marker to show when it is left alone. With 0 as the last argument only
    // the slash at the end is cut and tail keeps its value; with 1 the last component goes to tail
    // together with its slash.
    OdString head, tail("keep");
    EXPECT_EQ(OdBaseLocation::CutLastPathComponent(OdString("/a/b/"), head, tail, 0), 0);
    EXPECT_EQ(S(head), "/a/b");
    EXPECT_EQ(S(tail), "keep");
    EXPECT_EQ(OdBaseLocation::CutLastPathComponent(OdString("/a/b/"), head, tail, 1), 0);
    EXPECT_EQ(S(head), "/a");
    EXPECT_EQ(S(tail), "b/");
    // Nothing would be left as a head: the only slash of "/a" is the leading one, and "x" has
    // none.
    EXPECT_EQ(OdBaseLocation::CutLastPathComponent(OdString("/a"), head, tail, 0), -2019);
    EXPECT_EQ(OdBaseLocation::CutLastPathComponent(OdString("x"), head, tail, 0), -2019);
}

class LocationFiles : public TempDirTest {};

TEST_F(LocationFiles, StoreFileNamesAndDirectories) {
    const std::string run = Path("runs/run1");
    OdBaseLocation missing;
    OdString name;
    // The run directory has not been made yet, so the name cannot be built.
    EXPECT_EQ(missing.ConstructFileName(name, OdString(), OdString(run.c_str())), -2031);

    // Only "a" exists: the missing parents are made in order.
    ASSERT_EQ(OdBaseLocation::MakeDirectory(OdString(Path("a/b/c").c_str())), -0);
    EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));

    ASSERT_EQ(OdBaseLocation::MakeDirectory(OdString(run.c_str())), 0);
    // The path turns out to be a directory, so the flag for a single file is cleared and the store
    // name is added.
    OdBaseLocation loc(OdBaseLocation::ExpectedFile);
    ASSERT_EQ(loc.ConstructFileName(name, OdString(), OdString(run.c_str())), 0);
    EXPECT_EQ(S(name), run + "/objects.dat");
    EXPECT_EQ(loc.GetFlags() & OdBaseLocation::ExpectedFile, 0);

    // The flags add up: the dictionary brings the underscore, the alternate store the other
    // extension.
    OdBaseLocation dict(OdBaseLocation::ExpectedDictionary | OdBaseLocation::AlternateStore);
    ASSERT_EQ(dict.ConstructFileName(name, OdString(), OdString(run.c_str())), 0);
    EXPECT_EQ(S(name), run + "/_objects.reo");

    const std::string single = Write("mydb.odb", "x");
    // Here the path is an existing file, so the extension is replaced rather than a store name
    // added, and ExpectedFile becomes set although it was not passed.
    OdBaseLocation file(OdBaseLocation::AlternateStore);
    ASSERT_EQ(file.ConstructFileName(name, OdString(), OdString(single.c_str())), 0);
    EXPECT_EQ(S(name), Path("mydb.reo"));
    EXPECT_NE(file.GetFlags() & OdBaseLocation::ExpectedFile, 0);

    // A single-file database makes only the directory that holds it.
    OdBaseLocation newFile(OdBaseLocation::ExpectedFile);
    ASSERT_EQ(newFile.CreateDirectories(OdString(Path("x/y/one.odb").c_str())), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Path("x/y")));
    EXPECT_FALSE(std::filesystem::exists(Path("x/y/one.odb")));
}

TEST_F(LocationFiles, DictionariesResolveWithoutChangingTheCurrentDirectory) {
    // Resolving must not go by way of a change of directory, which would affect the whole process;
    // the directory is compared again at the end.
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    const OdString physical(Path("runs/run1").c_str());

    // A dot with either kind of slash stands for the database's own directory. Another relative
    // name stays as it is here, even "../dict", which ResolveDictionaryPath refuses below.
    OdString name(".\\");
    OdBaseLocation::ConstructDictionaryName(physical, name);
    EXPECT_EQ(S(name), S(physical));
    name = OdString("../dict");
    OdBaseLocation::ConstructDictionaryName(physical, name);
    EXPECT_EQ(S(name), "../dict");

    OdString path;
    EXPECT_EQ(OdBaseLocation::ResolveDictionaryPath(physical, OdString("."), path), 0);
    EXPECT_EQ(S(path), S(physical));
    // The name is taken from the directory that holds the database, so runs/run1 leads to
    // runs/dicts/main, and the backslash becomes a slash.
    EXPECT_EQ(OdBaseLocation::ResolveDictionaryPath(physical, OdString("dicts\\main"), path), 0);
    EXPECT_EQ(S(path), Path("runs/dicts/main"));
    // Stored names cannot leave the database's directory.
    path = OdString("unchanged");
    // Climbing out directly or halfway through, absolute names in both styles, a server name and
    // an empty name are all refused, and the output keeps its value.
    for (const char* bad : {"../dict", "/etc/passwd", "a/../../b", "C:\\dict", "\\\\server\\x", ""}) {
        EXPECT_EQ(OdBaseLocation::ResolveDictionaryPath(physical, OdString(bad), path), -2002) << bad;
        EXPECT_EQ(S(path), "unchanged") << bad;
    }
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);

    // The dot, the doubled slash and the slashes at the ends disappear when the two names are
    // joined.
    EXPECT_EQ(OdBaseLocation::ConfineName(OdString("/srv/db/"), OdString("./a//b/"), path), 0);
    EXPECT_EQ(S(path), "/srv/db/a/b");
}
