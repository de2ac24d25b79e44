// The operating-system file layer and the virtual file handles.

#include <odstore/bks.h>
#include <odstore/tbfile.h>
#include <odstore/vio.h>

#include <odbasics/odmsgbox.h>

#include "../../odbasics/tests/memconfig.h"
#include "storetest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

// None of these modes carries a read or write bit (0x1, 0x2). The last one does ask for creation
// with 0x8, so the check that no file appeared shows that the mode is refused before anything is
// created. The error starts at 1 so that a call which leaves it alone cannot pass.
TEST(Bks, OpenModeWithoutAccessFailsWithoutSystemCall) {
    TempDir dir;
    for (int mode : {0, 0x4, 0x70, 0x8 | 0x20}) {
        int error = 1;
        EXPECT_EQ(bksopen(dir.File("never").c_str(), mode, error), -1) << mode;
        EXPECT_EQ(error, BKS_ERR_OPEN_MODE) << mode;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
}

TEST(Bks, OpenErrorsMapToFileFamily) {
    TempDir dir;
    int error = 0;
    int fd = bksopen(dir.File("a").c_str(), 0x8 | 0x3 | 0x40, error);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(error, 0);
    bksclose(fd);
    struct stat st;
    ASSERT_EQ(::stat(dir.File("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // data files are the owner's alone

    // The create flag 0x8 demands a new file: over the one just made it fails instead of opening
    // or emptying it.
    EXPECT_EQ(bksopen(dir.File("a").c_str(), 0x8 | 0x3, error), -1);
    EXPECT_EQ(error, BKS_ERR_EXISTS);
    EXPECT_EQ(bksopen(dir.File("missing").c_str(), 0x1, error), -1);
    EXPECT_EQ(error, BKS_ERR_NOT_FOUND);
    // The system answers ENOENT for a missing directory just as for a missing file, so the layer
    // has to tell the two apart by more than errno.
    EXPECT_EQ(bksopen(dir.File("nodir/x").c_str(), 0x1, error), -1);
    EXPECT_EQ(error, BKS_ERR_PATH_NOT_FOUND);
}

// The sharing bits sit above the access bits: 0x10 shares nothing, 0x20 shares with readers, 0x40
// shares everything. All handles here belong to one process, so the test relies on locks that
// conflict between two opens of the same process, which classic per-process record locks would not
// do.
TEST(Bks, SharingBecomesOpenFileLocks) {
    TempDir dir;
    const std::string path = dir.File("shared");
    int error = 0;
    const int exclusive = bksopen(path.c_str(), 0x8 | 0x13, error);  // read/write, no sharing
    ASSERT_GE(exclusive, 0);
    EXPECT_EQ(bksopen(path.c_str(), 0x21, error), -1);  // a reader is refused
    EXPECT_EQ(error, BKS_ERR_ACCESS);
    const int unlocked = bksopen(path.c_str(), 0x41, error);  // sharing everything takes no lock
    EXPECT_GE(unlocked, 0);
    bksclose(unlocked);
    // The exclusive handle has to go before the next step, or the two readers below would be
    // refused as the first one was.
    bksclose(exclusive);

    const int reader1 = bksopen(path.c_str(), 0x21, error);  // readers share
    const int reader2 = bksopen(path.c_str(), 0x21, error);
    EXPECT_GE(reader1, 0);
    EXPECT_GE(reader2, 0);
    EXPECT_EQ(bksopen(path.c_str(), 0x23, error), -1);  // a writer waits for no reader
    EXPECT_EQ(error, BKS_ERR_ACCESS);
    bksclose(reader1);
    bksclose(reader2);
}

// BsErr turns the current errno into the file family's code and hands out the raw number as well.
// A number without a code of its own comes back negated, as EDOM does.
TEST(Bks, ErrnoMapping) {
    struct Case {
        int os;
        int code;
    } cases[] = {{0, 0},          {EEXIST, -301}, {ENOENT, -302},  {ENOTDIR, -303},
                 {EMFILE, -304},  {EACCES, -305}, {EBADF, -306},   {EINVAL, -307},
                 {EIO, -308},     {EROFS, -309},  {ENOSPC, -313},  {ENOLCK, -314},
                 {EDOM, -EDOM}};
    for (const Case& c : cases) {
        // errno is set directly before the call, with nothing between that could change it. The
        // 12345 shows that the raw number is stored even when errno is 0.
        errno = c.os;
        uint32_t os = 12345;
        EXPECT_EQ(BsErr(&os), c.code) << c.os;
        EXPECT_EQ(os, static_cast<uint32_t>(c.os));
    }
}

TEST(Bks, ChsizeNeverShrinksAndFillsWithX) {
    TempDir dir;
    // Opening a cluster file fixes the file-initialisation setting at its default, 1.
    tbh_t* cluster = nullptr;
    ASSERT_EQ(_TbCreate(&cluster, dir.File("c").c_str(), 0x3, 64, 0), 0);
    ASSERT_EQ(_TbClose(&cluster), 0);
    ASSERT_EQ(_TbOpen(&cluster, dir.File("c").c_str(), 0x3, nullptr, nullptr), 0);
    ASSERT_EQ(_TbClose(&cluster), 0);

    const std::string path = dir.File("grow");
    WriteAll(path, std::vector<unsigned char>(100, 0x11));
    int error = 0;
    const int fd = bksopen(path.c_str(), 0x43, error);
    ASSERT_GE(fd, 0);
    // A smaller size is refused with -2 and the present size is accepted as a no-op; neither
    // changes the 100 bytes.
    EXPECT_EQ(bksXchsize(fd, 50, nullptr), -2);
    EXPECT_EQ(bksXchsize(fd, 100, nullptr), 0);
    EXPECT_EQ(ReadAll(path).size(), 100u);
    // Growths one after the other: less than a fill piece, a piece and a bit, several pieces
    // and a bit, one byte; each fills only what it adds, with X to its last byte.
    std::vector<unsigned char> expected(100, 0x11);
    for (int32_t size : {400, 51400, 51400 + 3 * 51200 + 7, 51400 + 3 * 51200 + 8}) {
        SCOPED_TRACE(size);
        int32_t high = 0;
        EXPECT_EQ(bksXchsize(fd, size, &high), 0);
        // Resizing keeps the earlier bytes and appends 0x58, the letter X, so each comparison also
        // proves that older content was not touched. For example, the third size is 205007, which
        // adds 153607 bytes to 51400, and the fourth adds a single X.
        expected.resize(static_cast<std::size_t>(size), 0x58);
        EXPECT_TRUE(ReadAll(path) == expected);
    }
    bksclose(fd);
    EXPECT_TRUE(ReadAll(path) == expected);
}

// Offsets and lengths travel as a low and a high 32-bit half. High 1 and low 8 mean byte
// 4294967304; ten bytes written there end at low 18, high 1, which is what bksXlen reports.
TEST(Bks, PositionedTransferAt64BitOffset) {
    TempDir dir;
    const std::string path = dir.File("big");
    int error = 0;
    const int fd = bksopen(path.c_str(), 0x8 | 0x43, error);
    ASSERT_GE(fd, 0);
    int32_t high = 1;  // 4 GiB + 8: a sparse file
    const char text[] = "0123456789";
    EXPECT_EQ(bksXwrite(fd, 8, &high, text, 10), 10);
    char back[10] = {};
    EXPECT_EQ(bksXread(fd, 8, &high, back, 10), 10);
    EXPECT_EQ(std::memcmp(back, text, 10), 0);
    uint32_t lenHigh = 0;
    EXPECT_EQ(bksXlen(fd, &lenHigh), 18u);
    EXPECT_EQ(lenHigh, 1u);
    bksclose(fd);
}

TEST(Bks, PathHelpers) {
    EXPECT_EQ(bksIsAbsolutePath("\\db\\x"), 1);
    EXPECT_EQ(bksIsAbsolutePath("C:"), 1);
    EXPECT_EQ(bksIsAbsolutePath("C:\\x"), 1);
    EXPECT_EQ(bksIsAbsolutePath("/db/x"), 1);  // on this platform a slash starts a root path
    EXPECT_EQ(bksIsAbsolutePath("db/x"), 0);
    EXPECT_EQ(bksIsAbsolutePath(nullptr), 0);

    char buffer[64] = "untouched";
    // A null source yields null and leaves the caller's buffer as it was.
    EXPECT_EQ(bksabspath(nullptr, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "untouched");
    char abs[BKS_MAX_PATH];
    ASSERT_NE(bksabspath("/a/b/../c/./d", abs, sizeof abs), nullptr);
    EXPECT_STREQ(abs, "/a/c/d");
    // A result that does not fit its buffer gives null, not a shortened path.
    EXPECT_EQ(bksabspath("/a/b/c/d/e/f", abs, 5), nullptr);

    char drive[BKS_MAX_DRIVE], d[BKS_MAX_DIR], name[BKS_MAX_FNAME], ext[BKS_MAX_EXT];
    // The drive keeps its colon, the directory its closing separator and the extension its dot, so
    // the four parts joined in order give the path back.
    bkssplitpath("C:\\db\\objects.dat", drive, d, name, ext);
    EXPECT_STREQ(drive, "C:");
    EXPECT_STREQ(d, "\\db\\");
    EXPECT_STREQ(name, "objects");
    EXPECT_STREQ(ext, ".dat");
    bkssplitpath("/srv/db/noext", drive, d, name, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(d, "/srv/db/");
    EXPECT_STREQ(name, "noext");
    EXPECT_STREQ(ext, "");

    char path[BKS_MAX_PATH];
    // Separators are supplied only where they are missing: here a slash and a dot are added, while
    // below the drive gains its colon and the closing backslash is not doubled.
    bksmkpath(path, "", "/srv/db", "objdat", "crc");
    EXPECT_STREQ(path, "/srv/db/objdat.crc");
    bksmkpath(path, "C", "\\x\\", "n", ".e");
    EXPECT_STREQ(path, "C:\\x\\n.e");
}

// A plain POSIX rename silently replaces its target, so the refusal has to come from the layer.
// bkscopy does replace one: the byte 1 goes from a to c by renaming, then over the 2 in b by
// copying.
TEST(Bks, RenameNeverReplacesAndTmpnameIsFree) {
    TempDir dir;
    WriteAll(dir.File("a"), {1});
    WriteAll(dir.File("b"), {2});
    EXPECT_EQ(bksrename(dir.File("a").c_str(), dir.File("b").c_str()), BKS_ERR_EXISTS);
    EXPECT_EQ(ReadAll(dir.File("b")), std::vector<unsigned char>{2});
    EXPECT_EQ(bksrename(dir.File("a").c_str(), dir.File("c").c_str()), 0);
    EXPECT_EQ(bkscopy(dir.File("c").c_str(), dir.File("b").c_str()), 0);
    EXPECT_EQ(ReadAll(dir.File("b")), std::vector<unsigned char>{1});

    // The name is built in place, so the template must be a writable string. Only the name is
    // produced; no file is created for it.
    std::string templ = dir.File("BFXXXXXX");
    ASSERT_NE(bkstmpname(templ.data()), nullptr);
    EXPECT_EQ(templ.find("XXXXXX"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(templ));
}

TEST(Bks, ACopyOntoItsOwnFileIsRefusedAndTouchesNothing) {
    TempDir dir;
    const std::vector<unsigned char> bytes(100000, 0x5A);
    WriteAll(dir.File("a"), bytes);
    std::filesystem::create_directory(dir.File("sub"));
    std::filesystem::create_symlink(dir.File("a"), dir.File("link"));
    std::filesystem::create_hard_link(dir.File("a"), dir.File("hard"));
    // Four spellings of one file: the same path, a detour through sub, a symbolic link and a hard
    // link. Comparing path strings would miss the last three, and emptying the target first would
    // destroy the source.
    for (const std::string& target :
         {dir.File("a"), dir.File("sub") + "/../a", dir.File("link"), dir.File("hard")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(bksSameFile(dir.File("a").c_str(), target.c_str()), 1);
        EXPECT_EQ(bkscopy(dir.File("a").c_str(), target.c_str()), BKS_ERR_SAME_FILE);
        EXPECT_EQ(ReadAll(dir.File("a")), bytes);
    }
    // A target that does not exist counts as a different file.
    EXPECT_EQ(bksSameFile(dir.File("a").c_str(), dir.File("absent").c_str()), 0);
}

TEST(Bks, AFailedCopyLeavesTheTargetAsItWasAndNoPartBeside) {
    TempDir dir;
    WriteAll(dir.File("old"), {7, 7});
    // The source cannot be read: a directory.
    std::filesystem::create_directory(dir.File("src"));
    EXPECT_NE(bkscopy(dir.File("src").c_str(), dir.File("old").c_str()), 0);
    EXPECT_EQ(ReadAll(dir.File("old")), (std::vector<unsigned char>{7, 7}));
    size_t files = 0;
    // Only regular files are counted, so the directory src is left out and the old target must be
    // the only one.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no part of the copy beside the target";
}

TEST(Bks, RunTimeDebugOnlyWithAccessFlag) {
    // The hook is a lambda without captures, so it can reach this string only because it is
    // static.
    static std::string shown;
    OdMessageBoxHook previous = OdSetMessageBoxHook([](const char* text, const char* caption,
                                                       unsigned int) {
        shown = std::string(caption) + "|" + text;
        return 1;
    });
    OdMemConfig config;
    OdMemConfigInstall installed(config);
    shown.clear();
    // With debug/access not set, the change of directory succeeds and shows no box.
    EXPECT_EQ(bkschdir("/"), 0);
    EXPECT_EQ(shown, "");
    config.Set("debug/access", "1");
    std::string cwd(BKS_MAX_PATH, '\0');
    bksgetcwd(cwd.data(), static_cast<uint32_t>(cwd.size()));
    EXPECT_EQ(bkschdir(cwd.c_str()), 0);
    // The earlier call moved to the root, so the path in the text is '/'. Going through c_str()
    // cuts off the zero bytes that fill the rest of the buffer.
    EXPECT_EQ(shown, "ODAX RunTime Debugging|bkschdir '" + std::string(cwd.c_str()) + "' ok (0 --> 0)");
    OdSetMessageBoxHook(previous);
}
