#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "tg/tg_ini.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_internal.h"
#include "tg_test_support.h"
#include "tg_text.h"

namespace {

TEST(Numeric, TolerantMinMaxAndInverse)
{
    struct Case {
        double a, b, max, min;
    } cases[] = {
        {1.0000001, 1.0, 1.0, 1.0},        // inside the band of 1.0 (2e-7)
        {1.000001, 1.0, 1.000001, 1.0},
        {0.999999, 1.0, 1.0, 0.999999},
        {-5.0000001, -5.0, -5.0, -5.0},
        {-5.00001, -5.0, -5.0, -5.00001},
        {3.0, -2.0, 3.0, -2.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TG_RMAX(c.a, c.b), c.max) << c.a << "," << c.b;
        EXPECT_EQ(TG_RMIN(c.a, c.b), c.min) << c.a << "," << c.b;
    }
    EXPECT_EQ(TG_INVERSE(1e-8), 0.0);
    EXPECT_EQ(TG_INVERSE(-1e-7), 0.0);
    EXPECT_EQ(TG_INVERSE(-4.0), -0.25);
    double v = 9e-8, w = -2e-7;
    TG_SETTOZERO(&v);
    TG_SETTOZERO(&w);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(w, -2e-7);
    EXPECT_EQ(TG_SUMSQRDPARMS(3, 4), 25.0);
    EXPECT_EQ(TG_RADIAN(180.0), 180.0 * 0.01745329252);
    EXPECT_EQ(TG_DEGREES(1.0), 57.2957795131);
}

TEST(Setters, FieldsInTheirOrder)
{
    TG_PLE ple;
    TG_SET_PLE(1, 2, 3, 4, &ple);
    EXPECT_EQ(ple.x0, 1);
    EXPECT_EQ(ple.y0, 3);
    EXPECT_EQ(ple.dx, 2);
    EXPECT_EQ(ple.dy, 4);
    TG_PLE_3D p3;
    TG_SET_PLES(1, 2, 3, 4, 5, 6, &p3);
    EXPECT_EQ(p3.x0, 1);
    EXPECT_EQ(p3.y0, 3);
    EXPECT_EQ(p3.z0, 5);
    EXPECT_EQ(p3.dx, 2);
    EXPECT_EQ(p3.dy, 4);
    EXPECT_EQ(p3.dz, 6);
    TG_VECTOR_3D v;
    TG_SET_VECTOR_3D(1, 2, 3, 4, 5, &v);
    EXPECT_EQ(v.lead, 4);
    EXPECT_EQ(v.length, 5);
    EXPECT_EQ(v.i, 1);
    EXPECT_EQ(v.j, 2);
    EXPECT_EQ(v.k, 3);
    TG_ARC_2D arc{9, 9, 9, 9, 9, 9};
    TG_SET_ARC_2D(1, 2, 3, 1, 10, 20, &arc);
    EXPECT_EQ(arc.unit, 1);
    EXPECT_EQ(arc.end, 20);
    TG_SET_ARC_2D(1, 2, 3, 1, 10, 20, nullptr);   // nothing for a null arc
    TG_POLY_3D poly;
    TG_SET_POLY_3D(1, 2, 3, 7, &poly);
    EXPECT_EQ(poly.vertex, 7);
    EXPECT_EQ(poly.z, 3);
}

TEST(Allocators, ZeroedRecordsAndCurves)
{
    char* text = TG_CREATE_CHAR_ARRAY(0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
    double* r = TG_CREATE_RNUMBER();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, 0.0);
    std::free(r);

    TG_CURVE* curve = TG_CREATE_CURVE();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->kind, 0);
    EXPECT_EQ(curve->degree, 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(curve->matrix.m[i][j], i == j ? 1.0 : 0.0);
    for (LL_LIST* l : {curve->weights, curve->knots, curve->cntrl_pnts, curve->eval_pnts, curve->eval_parms}) {
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->count, 0);
    }
    EXPECT_EQ(TG_PURGE_CURVE(curve), 0);
    EXPECT_EQ(TG_PURGE_CURVE(nullptr), 0);
}

// A replaced text holds exactly the new one, whether it is written over the old block (shorter, or
// fitting the block's spare room), copied to a new one (longer), or taken from inside the old text
// itself; an empty or missing text leaves no text. Under the sanitizers a write past the old block
// is caught here.
TEST(OwnedTexts, AReplacedTextHoldsExactlyTheNewOne)
{
    const std::string longText(300, 'L');
    struct Case {
        const char* name;
        const char* before;
        const char* after;  // null: the text of the field from its third character on
        const char* expected;
    };
    const Case cases[] = {
        {"shorter", "BYLAYER", "0", "0"},
        {"one longer", "0", "EL", "EL"},
        {"within a small block", "0", "RECEIVERS", "RECEIVERS"},
        {"far longer", "0", longText.c_str(), longText.c_str()},
        {"the same", "STANDARD", "STANDARD", "STANDARD"},
        {"empty", "BYLAYER", "", nullptr},
        {"missing", "BYLAYER", nullptr, nullptr},
        {"a tail of itself", "CONTINUOUS", nullptr, "NTINUOUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* field = tg_copy_text(c.before);
        ASSERT_NE(field, nullptr);
        const bool ownTail = c.after == nullptr && c.expected != nullptr;
        tg_replace_text(&field, ownTail ? field + 2 : c.after);
        if (c.expected == nullptr) {
            EXPECT_EQ(field, nullptr);
        } else {
            ASSERT_NE(field, nullptr);
            EXPECT_STREQ(field, c.expected);
        }
        tg_free_text(&field);
    }
}

TEST(Purge, PolygonsReleaseDataAndRefuseForeignTypes)
{
    LL_LIST* empty = LL_CREATE_LIST();
    EXPECT_EQ(TG_PURGE_POLYGON(empty), 0);

    LL_LIST* list = LL_CREATE_LIST();
    for (int16_t type : {62, 63, 81, 50, 51, 82})
        LL_ADD_LIST_ITEM(list, 1, TG_CREATE_POLY_3D(), type);
    EXPECT_EQ(TG_PURGE_POLYGON(list), 0);   // the sanitizer checks that all data went

    LL_LIST* mixed = LL_CREATE_LIST();
    LL_ADD_LIST_ITEM(mixed, 1, TG_CREATE_POLY_2D(), 62);
    LL_ADD_LIST_ITEM(mixed, 1, TG_CREATE_RNUMBER(), 12);
    EXPECT_EQ(TG_PURGE_POLYGON(mixed), 9);
    EXPECT_EQ(LL_GET_LIST_COUNT(mixed), 2);   // nothing lost
    while (void* d = LL_DELETE_LIST_ITEM(mixed, 0, 0))
        std::free(d);
    EXPECT_EQ(LL_PURGE_LIST(mixed), 0);

    TG_CURVE* curve = TG_CREATE_CURVE();
    LL_ADD_LIST_ITEM(curve->cntrl_pnts, 1, TG_CREATE_POLY_3D(), 12);
    EXPECT_EQ(TG_PURGE_CURVE(curve), 9);
    curve->cntrl_pnts->head->type = 63;
    LL_ADD_LIST_ITEM(curve->knots, 1, TG_CREATE_RNUMBER(), 81);
    LL_ADD_LIST_ITEM(curve->weights, 1, TG_CREATE_RNUMBER(), 81);
    LL_ADD_LIST_ITEM(curve->eval_parms, 1, TG_CREATE_CURVE_STATS_3D(), 0);
    LL_ADD_LIST_ITEM(curve->eval_pnts, 1, TG_CREATE_POLY_3D(), 63);
    EXPECT_EQ(TG_PURGE_CURVE(curve), 0);
}

TEST(Files, BufferedBlocksSeekAndFlush)
{
    TgDataDir data;
    std::string path = (data.dir() / "blocks.bin").string();
    FILE* f = TG_OPEN_FILE(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    const char block[] = "0123456789";
    EXPECT_EQ(TG_WRITE_FILE(f, block, 10), 10);
    EXPECT_EQ(TG_FLUSH_FILE(f), 0);
    EXPECT_EQ(TG_SEEK_FILE(f, 4, 0), 0);
    char in[6] = {};
    EXPECT_EQ(TG_READ_FILE(f, in, 5), 5);
    EXPECT_STREQ(in, "45678");
    EXPECT_EQ(TG_READ_FILE(f, in, 5), 0);   // only one byte left
    EXPECT_EQ(TG_SEEK_FILE(f, -2, 2), 0);
    EXPECT_EQ(TG_READ_FILE(f, in, 2), 2);
    EXPECT_EQ(TG_CLOSE_FILE(f), 0);
    EXPECT_EQ(TG_OPEN_FILE((data.dir() / "missing.dxf").c_str(), "r"), nullptr);

    // A stored path with backslashes.
    std::string dos = data.dir().string() + "\\blocks.bin";
    FILE* g = TG_OPEN_FILE(dos.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(TG_CLOSE_FILE(g), 0);
    if (TgEnvironment::data_)
        IniSetTGSettingsFile(TgEnvironment::data_->settings().c_str());
}

class IniTGLinkTest : public TgLogTest {
protected:
    void setLink(const std::string& value)
    {
        std::ofstream(data_.settings()) << "[rkv]\ntglink=" << value << "\n";
    }
    std::string link(unsigned size, unsigned* count)
    {
        std::string buffer(size, 'X');
        *count = IniTGLink(buffer.data(), size);
        return buffer.c_str();
    }
};

TEST_F(IniTGLinkTest, AppendsASeparatorWhenThereIsRoom)
{
    struct Case {
        std::string value;
        unsigned size;
        std::string expected;
    } cases[] = {
        {"/data/tg", 128, "/data/tg/"},
        {"/data/tg/", 128, "/data/tg/"},
        {"C:\\TGDATA", 128, "C:\\TGDATA/"},
        {"C:\\TGDATA\\", 128, "C:\\TGDATA\\"},
        {"C:", 128, "C:"},
        {"", 128, ""},
        {std::string(127, 'a'), 128, std::string(127, 'a')},   // no room for the separator
        {std::string(126, 'a'), 128, std::string(126, 'a') + "/"},
    };
    for (const Case& c : cases) {
        setLink(c.value);
        unsigned count = 0;
        EXPECT_EQ(link(c.size, &count), c.expected) << c.value;
        EXPECT_EQ(count, c.expected.size()) << c.value;
    }
    std::ofstream(data_.settings()) << "[RKV]\n";
    unsigned count = 7;
    EXPECT_EQ(link(128, &count), "");
    EXPECT_EQ(count, 0u);
}

TEST_F(IniTGLinkTest, DataFilePathsFollowTheDirectory)
{
    char buffer[128];
    EXPECT_EQ(tg_data_file_path("txt.dsc", sizeof buffer, buffer), 1);
    EXPECT_EQ(std::string(buffer), (data_.dir() / "txt.dsc").string());
    EXPECT_EQ(tg_data_file_path(nullptr, sizeof buffer, buffer), 1);
    EXPECT_EQ(std::string(buffer), data_.dir().string() + "/");
    char small[8];
    EXPECT_EQ(tg_data_file_path("txt.dsc", sizeof small, small), 0);
    EXPECT_LT(std::strlen(small), sizeof small);

    setLink("");
    EXPECT_EQ(tg_data_file_path("txt.dsc", sizeof buffer, buffer), 1);
    EXPECT_STREQ(buffer, "txt.dsc");
}

class ErrorReportTest : public TgLogTest {};

TEST_F(ErrorReportTest, KeywordTextLocationAndNumberAreAppended)
{
    data_.writeMessages("NOFILEX wrong keyword\nNOFILE cannot open file\nABEND\ttab separated\n");
    tg_report_error("NOFILE", 1, "tg_dxf_open");
    EXPECT_EQ(data_.errorLog(), "NOFILE cannot open file\nLocation: tg_dxf_open Error Nr: 1");
    // The next report runs on in the same line.
    tg_report_error("ABEND", 0, "tg_dxfi_read_tables_section");
    EXPECT_EQ(data_.errorLog(), "NOFILE cannot open file\nLocation: tg_dxf_open Error Nr: 1"
                                "ABEND tab separated\nLocation: tg_dxfi_read_tables_section Error Nr: 0");
}

TEST_F(ErrorReportTest, UnknownOrBareKeywordsAndMissingFilesWriteNothing)
{
    // A bare keyword at a line end, another case, and a keyword that only starts the 128th
    // character of an overlong line: none of them is a message line.
    data_.writeMessages("NOFILE\nnofile lower case\nLONG " + std::string(122, 'x')
                        + "NOFILE fake\n");
    tg_report_error("NOFILE", 1, "tg_dxf_open");
    tg_report_error("UNKNOWN", 0, "here");
    EXPECT_EQ(data_.errorLog(), "");

    std::filesystem::remove(data_.dir() / "MSG" / "TGMSG.DAT");
    tg_report_error("NOFILE", 1, "tg_dxf_open");
    EXPECT_EQ(data_.errorLog(), "");
    std::filesystem::remove_all(data_.dir() / "MSG");
    data_.writeMessages("NOFILE cannot open file\n");   // no MSG directory: nothing written
    tg_report_error("NOFILE", 1, "tg_dxf_open");
    EXPECT_FALSE(std::filesystem::exists(data_.dir() / "MSG"));
}

TEST_F(ErrorReportTest, TooLongMessagePathIsNotFound)
{
    std::filesystem::path deep = data_.dir() / std::string(120, 'd');
    std::filesystem::create_directories(deep / "MSG");
    std::ofstream(deep / "MSG" / "TGMSG.DAT") << "NOFILE cannot open file\n";
    std::ofstream(data_.settings()) << "[RKV]\nTGLINK=" << deep.string() << "\n";
    tg_report_error("NOFILE", 1, "tg_dxf_open");
    EXPECT_FALSE(std::filesystem::exists(deep / "MSG" / "TGERR.DAT"));
}

TEST_F(ErrorReportTest, ShippedMessageFileHasEveryKeyword)
{
    std::ifstream in(TG_MESSAGE_FILE);
    ASSERT_TRUE(in);
    std::stringstream s;
    s << in.rdbuf();
    data_.writeMessages(s.str());
    const char* keywords[] = {"NOFILE", "ABEND", "UNKGROUP", "UNKTABLE", "NOENTITIES", "UNKENTITY",
                              "NOMEMORY", "BADPECOEFF", "SPHRTHETA", "SPHRPHI", "BADKNOTSEQ", "BADDEG"};
    for (const char* k : keywords) {
        std::filesystem::remove(data_.dir() / "MSG" / "TGERR.DAT");
        tg_report_error(k, 3, "where");
        std::string log = data_.errorLog();
        EXPECT_EQ(log.rfind(std::string(k) + " ", 0), 0u) << k;
        EXPECT_NE(log.find("\nLocation: where Error Nr: 3"), std::string::npos) << k;
    }
    EXPECT_EQ(TgDataDir::read(TG_MESSAGE_FILE).rfind("NOFILE cannot open file\n", 0), 0u);
}

TEST_F(ErrorReportTest, MemoryErrorsGoToTheirOwnLog)
{
    tg_report_memory_error("tg_create_arc");
    tg_test_fail_allocation_after(1);
    TG_CURVE* curve = TG_CREATE_CURVE();   // the record succeeds, its first list fails
    EXPECT_EQ(curve, nullptr);
    tg_test_fail_allocation_after(0);
    EXPECT_EQ(TG_CREATE_CHAR_ARRAY(5), nullptr);
    EXPECT_EQ(data_.memoryLog(),
              "Memory Error: tg_create_arcMemory Error: ll_create_listMemory Error: tg_create_char_array");
    EXPECT_EQ(data_.errorLog(), "");
}

} // namespace

namespace {

// Every kernel record starts zeroed (its fields, pointers and counts mean "none" as zero), even
// where the allocator hands back a block some earlier record left dirty.
TEST(Allocation, EveryBlockStartsZeroedThoughTheMemoryWasUsedBefore)
{
    const size_t sizes[] = {0, 1, 8, 24, 100, 200, 1000, 5000, 70000};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        const size_t bytes = size == 0 ? 1 : size;
        for (int round = 0; round < 3; ++round) {
            void* blocks[16];
            for (void*& block : blocks) {
                block = tg_alloc(size, "test");
                ASSERT_NE(block, nullptr);
                const auto* b = static_cast<const unsigned char*>(block);
                for (size_t i = 0; i < bytes; ++i)
                    ASSERT_EQ(b[i], 0u) << "byte " << i << " of round " << round;
            }
            for (void* block : blocks) {
                std::memset(block, 0xA5, bytes);
                std::free(block);
            }
        }
    }
}

// A block given back through tg_release comes again from tg_alloc for a request of its size class:
// zeroed for the whole request though its last user left it dirty, and at least as large as asked,
// whatever made it (the kernel's own blocks, plain malloc blocks of odd sizes, blocks too large for
// the cache) and on whichever thread it was given back.
TEST(Allocation, BlocksGivenBackComeAgainZeroedAndLargeEnough)
{
    const size_t sizes[] = {0, 1, 8, 15, 16, 17, 40, 100, 255, 256, 300, 511, 512, 513, 1000, 5000};
    auto takeAndCheck = [](size_t size, std::vector<void*>& blocks, size_t count) {
        const size_t bytes = size == 0 ? 1 : size;
        for (size_t n = 0; n < count; ++n) {
            void* block = tg_alloc(size, "test");
            ASSERT_NE(block, nullptr);
            ASSERT_GE(malloc_usable_size(block), bytes);
            const auto* b = static_cast<const unsigned char*>(block);
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(b[i], 0u) << "byte " << i;
            blocks.push_back(block);
        }
    };
    auto dirtyAndGiveBack = [](std::vector<void*>& blocks) {
        for (void* block : blocks) {
            std::memset(block, 0xA5, malloc_usable_size(block));
            tg_release(block);
        }
        blocks.clear();
    };
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<void*> blocks;
        for (int round = 0; round < 3; ++round) {
            takeAndCheck(size, blocks, 64);
            dirtyAndGiveBack(blocks);
        }
    }
    // Blocks of every size from plain malloc, given back, then asked for at every size.
    std::vector<void*> foreign;
    for (size_t size = 1; size <= 700; size += 3) {
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        foreign.push_back(block);
    }
    dirtyAndGiveBack(foreign);
    for (size_t size = 1; size <= 700; size += 3) {
        SCOPED_TRACE(size);
        takeAndCheck(size, foreign, 1);
    }
    dirtyAndGiveBack(foreign);
    // Another thread's cache takes its blocks back to the heap when the thread ends (a leak would
    // show in the leak check at the end of the run).
    std::thread other([&] {
        std::vector<void*> own;
        for (const size_t size : sizes) takeAndCheck(size, own, 32);
        dirtyAndGiveBack(own);
    });
    other.join();
    tg_release(nullptr);
}

} // namespace
