// The helpers shared by the maintenance entries and workers: file statistics on the wire, the
// area type column, the record dump, the log file, the progress rule, database names and kinds,
// and the file-name set of a copy.
#include <odcore/odbase.h>
#include <odcore/odconnect.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmaint.h>
#include <odcore/odparamobj.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

// A message of typed arrays: each Put appends (type, values); each Get takes the next array and
// must find the same type and count. A call numbered failAt (from 0) fails with -2506.
class ArrayMessage : public OdCommunication {
public:
    // One array as it was put. Elements are held widened to 32 bits whatever their width was, so a
    // test can compare them as plain numbers; the type keeps the width: 5 stands for two-byte
    // elements, the others are copied as four bytes.
    struct Array {
        char type;
        std::vector<uint32_t> values;
    };
    // Replays the arrays in the order they were put. The cursor moves on before type and count are
    // compared, so a mismatch (-2002) still uses up its array, while a failure by number or a read
    // past the last array (-2506) leaves the cursor where it was.
    int GetData(void* destination, char type, uint32_t count) override {
        if (calls++ == failAt) return -2506;
        if (next >= arrays.size()) return -2506;
        const Array& a = arrays[next++];
        if (a.type != type || a.values.size() != count) return -2002;
        for (uint32_t i = 0; i < count; ++i) {
            // The value is narrowed to a two-byte variable before the copy. Copying two bytes
            // straight out of the 32-bit element would give the wrong half on a big-endian
            // machine.
            if (type == 5) {
                const uint16_t v = static_cast<uint16_t>(a.values[i]);
                std::memcpy(static_cast<char*>(destination) + 2 * i, &v, 2);
            } else {
                std::memcpy(static_cast<char*>(destination) + 4 * i, &a.values[i], 4);
            }
        }
        return 0;
    }
    int PutData(const void* source, char type, uint32_t count) override {
        // The failing call returns before anything is appended, so the size of arrays is the
        // number of Puts that succeeded.
        if (calls++ == failAt) return -2506;
        Array a{type, {}};
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (type == 5) {
                uint16_t w;
                // The bytes go through memcpy because the source is an untyped pointer with no
                // promise of alignment. The unsigned two-byte variable makes the widening fill
                // with zeros, not with a sign.
                std::memcpy(&w, static_cast<const char*>(source) + 2 * i, 2);
                v = w;
            } else {
                std::memcpy(&v, static_cast<const char*>(source) + 4 * i, 4);
            }
            a.values.push_back(v);
        }
        arrays.push_back(a);
        return 0;
    }
    uint16_t GetProtocolVersion() const override { return 60; }

    std::vector<Array> arrays;
    size_t next = 0;
    // One counter for Gets and Puts together. A test that writes and then wants a numbered Get to
    // fail has to set it back to 0 in between.
    int calls = 0;
    // The default of -1 matches no call, since the count starts at 0 and goes up.
    int failAt = -1;
};

// A record with a different value in each field, so that swapped fields show up. 70000 does not
// fit in 16 bits and 0xFFFFFFF0 does not fit in a signed 32-bit number, so a field cut short or
// taken as signed on the way would show as well.
OdFileInfoExtended Filled() {
    OdFileInfoExtended info;
    info.fileFormat = 3;
    info.usedClusters = 70000;
    info.freeClusters = 12;
    info.totalClusters = 80000;
    info.fileSize = 0xFFFFFFF0u;
    info.clusterSize = 512;
    for (int i = 0; i < 9; ++i) info.extended[i] = 100u + i;
    return info;
}

}  // namespace

// The order inside the first array is part of the wire format: file format, used, free and total
// clusters, then file size. The cluster size travels alone because it is the one two-byte field.
TEST(FileInfoWireTest, ExtendedRecordTravelsAsThreeArraysAndReadsBackEqual) {
    const OdFileInfoExtended sent = Filled();
    ArrayMessage message;
    ASSERT_EQ(sent.PutThis(&message), 0);
    ASSERT_EQ(message.arrays.size(), 3u);
    EXPECT_EQ(message.arrays[0].type, 6);
    EXPECT_EQ(message.arrays[0].values,
              (std::vector<uint32_t>{3, 70000, 12, 80000, 0xFFFFFFF0u}));
    EXPECT_EQ(message.arrays[1].type, 5);
    EXPECT_EQ(message.arrays[1].values, std::vector<uint32_t>{512});
    EXPECT_EQ(message.arrays[2].type, 6);
    EXPECT_EQ(message.arrays[2].values.size(), 9u);

    OdFileInfoExtended received;
    // The same message is read back: the Puts did not move its read cursor, so the first Get finds
    // the first array.
    ASSERT_EQ(received.GetThis(&message), 0);
    EXPECT_EQ(received.usedClusters, sent.usedClusters);
    EXPECT_EQ(received.fileSize, sent.fileSize);
    EXPECT_EQ(received.clusterSize, sent.clusterSize);
    EXPECT_EQ(std::memcmp(received.extended, sent.extended, sizeof sent.extended), 0);
    EXPECT_EQ(received.RecordType(), 2);
    EXPECT_EQ(OdFileInfo().RecordType(), 1);
}

// The zeros show that a new record sets its fields itself; the failure test below relies on this
// when it expects zeros in whatever was not read.
TEST(FileInfoWireTest, FreshRecordWritesZerosAndPlainRecordTwoArrays) {
    ArrayMessage message;
    ASSERT_EQ(OdFileInfoExtended().PutThis(&message), 0);
    for (const auto& a : message.arrays)
        for (uint32_t v : a.values) EXPECT_EQ(v, 0u);
    ArrayMessage plain;
    ASSERT_EQ(OdFileInfo().PutThis(&plain), 0);
    EXPECT_EQ(plain.arrays.size(), 2u);
    EXPECT_EQ(OdFileInfo().PutThis(nullptr), -2002);
}

TEST(FileInfoWireTest, FirstFailingArrayStopsReadingAndWriting) {
    for (int failAt = 0; failAt < 3; ++failAt) {
        SCOPED_TRACE(failAt);
        ArrayMessage writer;
        writer.failAt = failAt;
        EXPECT_EQ(Filled().PutThis(&writer), -2506);
        // With failAt 1, for example, the call numbered 0 has stored its array, the call numbered
        // 1 fails, and no third Put may follow: one array is left.
        EXPECT_EQ(writer.arrays.size(), static_cast<size_t>(failAt));

        ArrayMessage reader;
        ASSERT_EQ(Filled().PutThis(&reader), 0);
        // Writing used up the numbers 0 to 2. Without this reset the Gets would be numbered 3 to 5
        // and none of them would fail.
        reader.calls = 0;
        reader.failAt = failAt;
        OdFileInfoExtended received;
        EXPECT_EQ(received.GetThis(&reader), -2506);
        EXPECT_EQ(reader.next, static_cast<size_t>(failAt));
        // Nothing of a failed array lands in the record.
        if (failAt == 0) {
            EXPECT_EQ(received.usedClusters, 0u);
        }
        // Here the first two arrays were read in full, so only the extended values must still be
        // zero.
        if (failAt == 2) {
            EXPECT_EQ(received.extended[0], 0u);
        }
    }
}

// Each of the six positions shows a single letter even when several flags claim it. 0x10000000
// alone gives c in the third position; together with 0x80000000 the same position shows C.
TEST(AnalyseTypeTest, ColumnsTakeTheLastLetterSet) {
    const struct {
        unsigned long flags;
        const char* column;
    } cases[] = {
        {0, "------"},
        {0x4 | 0x10 | 0x100, "---BxU"},
        {0x8 | 0x20 | 0x200, "---bvu"},
        {0x40000000 | 0x01000000, "X-----"},
        {0x01000000 | 0x02000000 | 0x04000000, "V-----"},
        {0x100000 | 0x400000, "-W----"},
        {0x10000000 | 0x80000000, "--C---"},
        {0x10000000, "--c---"},
        {0x4 | 0x20000000, "-----L"},
        {0x1 | 0x2, "-----i"},
        {0x200000, "-n----"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Six letters and the terminating zero need seven bytes.
        char column[8];
        FormatAnalyseType(column, c.flags);
        EXPECT_STREQ(column, c.column);
    }
}

class MaintFileTest : public TempDirTest {};

// A full line is 16 bytes of hex, three blanks and the text. A short line is padded to the same
// width: with 15 bytes the blanks are three for the absent cell plus the three of the gap, and
// with 17 the second line has 15 * 3 + 3 = 48. Absent bytes appear as dots in the text. Length 0
// writes nothing and still returns 1.
TEST_F(MaintFileTest, DumpLinesUpShortLastLine) {
    std::vector<unsigned char> bytes(17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>('A' + i);
    // An unprintable byte keeps its value in the hex part and becomes a dot in the text part.
    bytes[1] = 0x07;
    const struct {
        size_t length;
        std::string text;
    } cases[] = {
        {0, ""},
        {15, "41 07 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f" + std::string(6, ' ') +
                 "A.CDEFGHIJKLMNO. \n"},
        {17, "41 07 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   A.CDEFGHIJKLMNOP \n51" +
                 std::string(48, ' ') + "Q............... \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path = Path("dump" + std::to_string(c.length));
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(DumpRecordBytes(f, bytes.data(), c.length), 1);
        // Closing flushes the buffered output; reading the file before that could find it empty or
        // cut short.
        std::fclose(f);
        EXPECT_EQ(Read(path), c.text);
    }
}

TEST_F(MaintFileTest, LogIsOwnerOnlyAndNeverFollowsALink) {
    const std::string path = Path("maint.log");
    {
        // The inner block ends the log's life before the file is examined.
        OdMaintLog log;
        ASSERT_TRUE(log.Open(path));
        log.Printf("%s --> %d\n", "x", -1);
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(path), "x --> -1\n");

    // An existing file of ours is replaced, and made owner-only.
    chmod(path.c_str(), 0644);
    {
        // The file now exists with mode 0644. The mode given to a POSIX open counts only for a
        // file it creates, so the log has to narrow an existing file by other means.
        OdMaintLog log;
        ASSERT_TRUE(log.Open(path));
        log.Printf("y\n");
    }
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(path), "y\n");

    // A link planted at the name is refused and its target untouched.
    const std::string target = Write("precious", "keep");
    const std::string link = Path("link.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    OdMaintLog log;
    EXPECT_FALSE(log.Open(link));
    EXPECT_EQ(log.file(), nullptr);
    EXPECT_EQ(Read(target), "keep");
}

namespace {
// Records each percentage it is told and asks for cancellation once the value reaches cancelAt.
// The value is recorded before the decision, so the cancelling one is in the list too.
class CountingExcept : public OdExcept {
public:
    CountingExcept() : OdExcept(nullptr) {}
    int ActionStarting() override { return 0; }
    int ActionPending(short value) override {
        reported.push_back(value);
        return cancelAt >= 0 && value >= cancelAt ? 1 : 0;
    }
    int ActionTerminated() override { return 0; }
    int Watch(const OdTransaction*, OdObjectNote*, OdWatchSpec*, OdPersClassBuffer*) override {
        return 0;
    }
    int Information(OdInformation&) override { return 0; }
    std::vector<int> reported;
    int cancelAt = -1;
};
}  // namespace

TEST(MaintProgressTest, ReportsChangesAndEvery32ItemsAndCancels) {
    CountingExcept except;
    OdMaintProgress progress(&except);
    int status = 0;
    // 100 items at one percent: the first, then every 32nd.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(progress.Step(5, status));
    EXPECT_EQ(except.reported, (std::vector<int>{5, 5, 5, 5}));
    ASSERT_TRUE(progress.Step(6, status));
    progress.Finish(status);
    EXPECT_EQ(except.reported.back(), 100);

    CountingExcept cancelling;
    cancelling.cancelAt = 40;
    OdMaintProgress stopped(&cancelling);
    status = 0;
    int handled = 0;
    // The percentage changes with each item, so none is held back by the rule of 32. Steps 0 to 39
    // succeed; step 40 is cancelled and leaves the loop before it is counted, hence 40 handled.
    for (int i = 0; i < 100; ++i) {
        if (!stopped.Step(i, status)) break;
        ++handled;
    }
    EXPECT_EQ(status, -2000);
    EXPECT_EQ(handled, 40);
    // A negative status reports nothing more.
    const size_t before = cancelling.reported.size();
    // Step returns true here although the run has already failed, so its result alone does not
    // tell a caller that all is well; the status has to be looked at too.
    EXPECT_TRUE(stopped.Step(90, status));
    EXPECT_EQ(cancelling.reported.size(), before);
}

// A trailing objects.dat is dropped only as a whole last component: myobjects.dat stays a
// different name, and a directory called objects further up is kept. Flag 2 makes the comparison
// ignore case, as the two rows that differ only in the flags show.
TEST(DatabaseNameTest, SameDatabaseByDataFileOrDirectory) {
    const struct {
        const char* a;
        const char* b;
        int flags;
        int same;
    } cases[] = {
        {"/data/dbs/runs/objects.dat", "/data/dbs/runs", 0, 1},
        {"/data/dbs/runs/objects.dat", "/DATA/dbs/Runs", 0, 0},
        {"/data/dbs/runs/objects.dat", "/DATA/dbs/Runs", 2, 1},
        {"/data/dbs/runs/_objects.dat", "/data/dbs/runs/", 1, 1},
        {"/data/objects/runs/objects.dat", "/data/objects/runs", 0, 1},
        {"/data/dbs/runs", "/data/dbs/other", 0, 0},
        {"C:\\dbs\\runs\\objects.dat", "C:\\dbs\\runs", 0, 1},
        {"/data/dbs/runs/myobjects.dat", "/data/dbs/runs", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(OdSameDatabaseName(OdString(c.a), OdString(c.b), c.flags), c.same);
        // Swapping the names must not change the answer, whichever of them carries the data file.
        EXPECT_EQ(OdSameDatabaseName(OdString(c.b), OdString(c.a), c.flags), c.same);
    }
}

// Absolute names, drive letters and a .. component are refused with either kind of slash, and so
// is the empty name. Two dots inside a longer component, as in a..b, are an ordinary name.
TEST(DatabaseNameTest, ServedNamesStayInsideTheDataRoot) {
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"runs", 0},         {"site/runs", 0},     {"", -2002},
        {"/etc/passwd", -2002}, {"\\share\\x", -2002}, {"C:runs", -2002},
        {"../runs", -2002},  {"site/../../x", -2002}, {"site\\..\\x", -2002},
        {"a..b/runs", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdCheckServedDatabaseName(OdString(c.name)), c.result);
    }
}

// The mask is a set of bits and one match is enough. A plain handle answers to bit 1 only, and a
// null handle matches nothing even with all four bits set (15).
TEST(DatabaseKindTest, MaskSelectsKinds) {
    OdBase plain;
    EXPECT_EQ(OdBaseKindMatches(&plain, 1), 1);
    EXPECT_EQ(OdBaseKindMatches(&plain, 2 | 4 | 8), 0);
    EXPECT_EQ(OdBaseKindMatches(nullptr, 15), 0);
}

TEST_F(MaintFileTest, FileNameSetBuildsTheLocationsFiles) {
    fname_set set;
    set.Split("/data/dbs/runs");
    EXPECT_EQ(set.directory, "/data/dbs/");
    EXPECT_EQ(set.name, "runs");
    // From here on the location is a database directory: runs becomes part of the path in front of
    // the fixed file names.
    set.AsDirectory();
    EXPECT_EQ(set.Path(fname_set::DataFile), "/data/dbs/runs/objects.dat");
    EXPECT_EQ(set.Path(fname_set::DictIndexFile), "/data/dbs/runs/_objects.idx");
    EXPECT_EQ(set.Path(fname_set::StatusFile), "/data/dbs/runs/odax.sts");
    EXPECT_EQ(set.Path(fname_set::Directory), "/data/dbs/runs");

    fname_set file;
    file.Split(file.Rebuild(true));
    // A second Split on the same set must replace what the first one left; OwnFile then gives back
    // the path as it was passed in.
    file.Split("/data/one.db");
    EXPECT_EQ(file.Path(fname_set::OwnFile), "/data/one.db");

    fname_set made;
    // The closing slash makes the last component part of the directory, which is what
    // MakeDirectory creates.
    made.Split(Path("new") + "/");
    EXPECT_EQ(made.MakeDirectory(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Path("new")));
    fname_set deep;
    deep.Split(Path("a/b/c") + "/");
    // Only one level is made: a/b does not exist, so the call fails and does not create the
    // parents.
    EXPECT_EQ(deep.MakeDirectory(), OdERR_COPY_MKDIR);
}
