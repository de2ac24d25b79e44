// The grid file: byte-exact writer output in the three value formats, the readers' text and zone rules,
// and damaged files refused by every reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calcsnd/gridfile.h"

namespace
{
namespace fs = std::filesystem;

// A temporary directory per test.
class GridFileTest : public ::testing::Test
{
protected:
    // Runs before each test. mkdtemp fills in the six X characters in place, so it needs a
    // writable buffer, and pattern.data() holds the real directory name afterwards. The ASSERT
    // stops the set-up before dir and path are built from a directory that was not made.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "calcsnd_grid_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "temp.grd").string();
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string ReadFile() const
    {
        // Binary mode keeps each byte as it stands in the file. A file that cannot be opened gives
        // an empty string here, not a failure.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so a reader
    // opened on the next line sees all the bytes. A file already there is replaced.
    void WriteFile(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }

    fs::path dir;
    // Just a name until a test writes to it. It lies inside dir, so it goes away with the
    // directory.
    std::string path;
};

// Bytes from hex digits; blanks are ignored.
std::string Hex(const std::string& digits)
{
    std::string out;
    std::string pair;
    // Digits are paired across blanks, so the blanks can stand anywhere for legibility. A single
    // digit left at the end never fills a pair and adds no byte.
    for (char c : digits) {
        if (c == ' ')
            continue;
        pair += c;
        if (pair.size() == 2) {
            out += static_cast<char>(std::stoi(pair, nullptr, 16));
            pair.clear();
        }
    }
    return out;
}

// The four bytes of a word, lowest first, whatever the byte order of the machine: Word(16) is 10
// 00 00 00 in hex. The shifts make the expected bytes independent of how the host stores integers.
std::string Word(uint32_t w)
{
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k)
        s[k] = static_cast<char>(w >> (8 * k));
    return s;
}

// ---- Writer -------------------------------------------------------------------------------------------

// The 3 x 4 grid with its 5 x 5 subgrid at (1, 1), values by format as hand-computed bytes.
struct FormatCase
{
    const char* name;
    int32_t valueKind;
    int32_t precision;
    // Factor put on a value before it is stored as an integer. With 10.0 the value 52 is stored as
    // 520, hex 208, which gives the bytes 08 02 00 00. The two floating formats use 1.0.
    double scale;
    const char* decm;         // "DECM" payload
    // Record lengths count words, not values, so each expected length of a value record is
    // multiplied by this: 1 for single and integer, 2 for double.
    uint32_t valueWords;      // words per value
    const char* spacing;      // DIDJ: 10, 10
    const char* reference;    // IRJR: 1, 1
    const char* point;        // XRYR: 100, 200
    // The mark for no value goes through the scale like the other values: in the integer format it
    // is stored as -100000.
    const char* noValue;      // -10000
    // Shows how each format treats a value it cannot hold exactly. The double bytes are those of
    // the float -2.57f widened, not of the nearest double to -2.57, and the integer format cuts
    // -25.7 to -25 instead of rounding it to -26.
    const char* fraction;     // -2.57f
    std::vector<std::string> rising;   // 52 .. 61
    // Sixteen values, because a 5 x 5 subgrid stores just the points with an odd index in at least
    // one direction.
    std::vector<std::string> sub;      // 70 .. 85
};

std::vector<FormatCase> Formats()
{
    return {
        {"single", 1, 1, 1.0, "464c4f54 01000000", 1, "00002041 00002041", "0000803f 0000803f",
         "0000c842 00004843", "00401cc6", "e17a24c0",
         {"00005042", "00005442", "00005842", "00005c42", "00006042", "00006442", "00006842", "00006c42",
          "00007042", "00007442"},
         {"00008c42", "00008e42", "00009042", "00009242", "00009442", "00009642", "00009842", "00009a42",
          "00009c42", "00009e42", "0000a042", "0000a242", "0000a442", "0000a642", "0000a842", "0000aa42"}},
        {"double", 1, 2, 1.0, "464c4f54 02000000", 2, "0000000000002440 0000000000002440",
         "000000000000f03f 000000000000f03f", "0000000000005940 0000000000006940", "000000000088c3c0",
         "000000205c8f04c0",
         {"0000000000004a40", "0000000000804a40", "0000000000004b40", "0000000000804b40", "0000000000004c40",
          "0000000000804c40", "0000000000004d40", "0000000000804d40", "0000000000004e40", "0000000000804e40"},
         {"0000000000805140", "0000000000c05140", "0000000000005240", "0000000000405240",
          "0000000000805240", "0000000000c05240", "0000000000005340", "0000000000405340", "0000000000805340",
          "0000000000c05340", "0000000000005440", "0000000000405440", "0000000000805440", "0000000000c05440",
          "0000000000005540", "0000000000405540"}},
        {"integer", 0, 1, 10.0, "494e5447 01000000", 1, "64000000 64000000", "0a000000 0a000000",
         "e8030000 d0070000", "6079feff", "e7ffffff",
         {"08020000", "12020000", "1c020000", "26020000", "30020000", "3a020000", "44020000", "4e020000",
          "58020000", "62020000"},
         {"bc020000", "c6020000", "d0020000", "da020000", "e4020000", "ee020000", "f8020000", "02030000",
          "0c030000", "16030000", "20030000", "2a030000", "34030000", "3e030000", "48030000", "52030000"}},
    };
}

TEST_F(GridFileTest, WriterOutputIsByteExactInEveryFormat)
{
    const float zoneX[] = {0.0f, 10.0f, 10.0f};
    const float zoneY[] = {0.0f, 0.0f, 15.5f};
    for (const FormatCase& f : Formats()) {
        SCOPED_TRACE(f.name);
        {
            // The block ends the writer's life before ReadFile opens the file, so the comparison
            // sees the finished output.
            FGridWriter writer(path);
            writer.SetFormat(f.valueKind, f.precision, f.scale);
            writer.WriteVersion();
            writer.WriteCase("RKV 2.0");
            writer.WriteText(GridKindText(GRID_KIND_SOUND_LEVEL));
            writer.WriteText(GridZoneText(zoneX, zoneY, 3));
            writer.WriteFormat();
            writer.WriteMetric();
            writer.WriteSpacing(10.0f, 10.0f);
            // The value records must fit these counts: 3 x 4 calls for twelve grid values, which
            // are the no-value mark, the fraction and the ten rising ones below.
            writer.WriteCounts(3, 4);
            writer.WriteReferenceIndex(1, 1);
            writer.WriteReferencePoint(100.0f, 200.0f);
            writer.WriteGridHeader(3, 4);
            writer.WriteGridValue(GRID_NO_VALUE);
            writer.WriteGridValue(-2.57f);
            for (int k = 2; k < 12; ++k)
                writer.WriteGridValue(50.0f + k);
            // The subgrid has half the spacing of its parent: 5 points from index 1 span the
            // parent indices 1 to 3, so it just fits the 3 points of the first direction.
            writer.WriteSubgrid("0000", "GRID", 1, 1, 5, 5);
            for (int k = 0; k < 16; ++k)
                writer.WriteGridValue(70.0f + k);
            writer.WriteEnd();
            EXPECT_TRUE(writer.Good());
        }
        // Each record is a tag of four characters, the number of payload words and the payload;
        // the tag and the count are not part of the number. TITL has 4 words: two for the eight
        // letters and two for the numbers.
        std::string expected;
        expected += "TITL" + Hex("04000000") + "GridVers" + Hex("01000000 00000000");
        // A string payload starts with the length of the text without its blanks. "RKV 2.0" has 7
        // characters, is filled up to 8, and makes 1 + 2 = 3 words.
        expected += "CASE" + Hex("03000000 07000000") + "RKV 2.0 ";
        expected += "TEXT" + Hex("05000000 0e000000") + "RKV=SoundLevel  ";
        // "ZONE=3(0.00,0.00)(10.00,0.00)(10.00,15.50)": 42 characters, two blanks, 12 words.
        expected += "TEXT" + Hex("0c000000 2a000000") + "ZONE=3(0.00,0.00)(10.00,0.00)(10.00,15.50)  ";
        expected += "DECM" + Hex("02000000") + Hex(f.decm);
        expected += "MTRC" + Hex("02000000 03000000") + "DNL ";
        expected += "DIDJ" + Word(2 * f.valueWords) + Hex(f.spacing);
        // The counts stay two integer words in every format, unlike the spacing, reference index
        // and reference point around them, which follow the value format.
        expected += "NINJ" + Hex("02000000 03000000 04000000");
        expected += "IRJR" + Word(2 * f.valueWords) + Hex(f.reference);
        expected += "XRYR" + Word(2 * f.valueWords) + Hex(f.point);
        expected += "GRID" + Word(12 * f.valueWords) + Hex(f.noValue) + Hex(f.fraction);
        for (const std::string& v : f.rising)
            expected += Hex(v);
        // Six words stand before the values: two names and four integers. That gives 16 + 6 = 22
        // words in the single and integer formats and 32 + 6 = 38 in the double format.
        expected += "SUBG" + Word(16 * f.valueWords + 6) + "0000" + "GRID" +
                    Hex("01000000 01000000 05000000 05000000");
        for (const std::string& v : f.sub)
            expected += Hex(v);
        expected += "ENDF" + Hex("00000000");
        const std::string written = ReadFile();
        // The sizes must agree before the loop, which indexes both strings up to the expected
        // length.
        ASSERT_EQ(written.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_EQ(static_cast<unsigned char>(written[k]), static_cast<unsigned char>(expected[k]))
                << "first difference at byte " << k;
    }
}

// The filling goes up to the next multiple of four and no further: "ABCD" gets no blank, "ABCDE"
// gets three. The stored length stays that of the text, which lets a reader tell filling from
// content.
TEST_F(GridFileTest, StringsFillWholeWords)
{
    struct Case
    {
        std::string text;
        std::string record;
    };
    const Case cases[] = {
        {"", "TEXT" + Hex("01000000 00000000")},   // an empty string is one word
        {"A", "TEXT" + Hex("02000000 01000000") + "A   "},
        {"ABCD", "TEXT" + Hex("02000000 04000000") + "ABCD"},
        {"ABCDE", "TEXT" + Hex("03000000 05000000") + "ABCDE   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        {
            FGridWriter writer(path);
            writer.WriteText(c.text);
            EXPECT_TRUE(writer.Good());
        }
        EXPECT_EQ(ReadFile(), c.record);
    }
}

TEST_F(GridFileTest, ZoneTextHasTwoDecimals)
{
    // The values are picked for the rounding: 99.999 carries over to 100.00, and -0.004 rounds to
    // zero but keeps its sign as -0.00.
    const float x[] = {1234.567f, -0.004f, 7.0f};
    const float y[] = {0.126f, 99.999f, -3.5f};
    EXPECT_EQ(GridZoneText(x, y, 3), "ZONE=3(1234.57,0.13)(-0.00,100.00)(7.00,-3.50)");
    EXPECT_EQ(GridZoneText(x, y, 0), "ZONE=0");
    EXPECT_EQ(GridKindText(GRID_KIND_NOISE_REDUCTION), "RKV=NoiseReduction");
    EXPECT_EQ(GridKindText(GRID_KIND_LEVEL_DIFFERENCE), "RKV=LevelDifference");
    // An unknown kind gives an empty text, not an error.
    EXPECT_EQ(GridKindText(7), "");
}

TEST_F(GridFileTest, SubgridValueCountCountsTheOddPoints)
{
    for (int n = 3; n <= 9; n += 2)
        for (int m = 3; m <= 9; m += 2) {
            // Counted point by point, as a check on the function's own result. The points with
            // both indices even are left out: for 5 x 5 these are 3 x 3 = 9, and 25 - 9 leaves 16.
            int64_t odd = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < m; ++j)
                    odd += (i % 2 == 1 || j % 2 == 1);
            EXPECT_EQ(GridSubgridValueCount(n, m), odd) << n << " x " << m;
        }
    EXPECT_EQ(GridSubgridValueCount(5, 5), 16);
}

TEST_F(GridFileTest, WriterReportsWhatItCouldNotWrite)
{
    {
        // The directory "missing" is never made, so the file cannot be opened. The constructor and
        // the later calls must still return, with the failure showing in Good().
        FGridWriter writer((dir / "missing" / "temp.grd").string());
        writer.WriteVersion();
        writer.WriteEnd();
        EXPECT_FALSE(writer.Good());
    }
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*write)(FGridWriter&);
    };
    const Case cases[] = {
        {"count past a short field", [](FGridWriter& w) { w.WriteCounts(65536, 2); }},
        {"name of three characters", [](FGridWriter& w) { w.WriteSubgrid("000", "GRID", 1, 1, 5, 5); }},
        {"too few values", [](FGridWriter& w) {
             // The head for 2 x 2 calls for four values and one follows, so the record's stated
             // length would not match its content.
             w.WriteGridHeader(2, 2);
             w.WriteGridValue(1.0f);
             w.WriteEnd();
         }},
        {"a value without a head", [](FGridWriter& w) { w.WriteGridValue(1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new writer for each case, so that a failure noted in one case cannot make the next one
        // pass.
        FGridWriter writer(path);
        writer.SetFloatFormat();
        c.write(writer);
        EXPECT_FALSE(writer.Good());
    }
    FGridWriter writer(path);
    // The largest count that fits 16 bits is accepted; 65536 in the table above is the first one
    // refused.
    writer.WriteCounts(65535, 65535);
    EXPECT_TRUE(writer.Good());
}

TEST_F(GridFileTest, IntegerValuesHoldAtTheEndsOfTheirRange)
{
    {
        FGridWriter writer(path);
        // The factor of one million takes 1e9 to 1e15, far past 32 bits. The stored value must
        // stop at the largest or smallest integer, hex 7fffffff or 80000000, and not wrap.
        writer.SetFormat(0, 0, 1e6);
        writer.WriteGridHeader(1, 3);
        writer.WriteGridValue(1e9f);
        writer.WriteGridValue(-1e9f);
        // The float nearest to -0.9 is slightly above it, so the product is about -899999.976 and
        // is cut to -899999. A product taken in single precision would round to -900000 and change
        // the bytes.
        writer.WriteGridValue(-0.9f);
        writer.WriteEnd();
    }
    EXPECT_EQ(ReadFile(), "GRID" + Hex("03000000 ffffff7f 00000080 6144f2ff") + "ENDF" + Hex("00000000"));
}

// ---- Readers ------------------------------------------------------------------------------------------

// A record with a string payload.
std::string TextRecord(const std::string& text, const char* tag = "TEXT")
{
    // The outer remainder keeps a text of whole words from getting four extra blanks: 14
    // characters give 2 blanks, 16 give none. An empty text is just its length word.
    std::string payload = Word(uint32_t(text.size())) + text + std::string((4 - text.size() % 4) % 4, ' ');
    return std::string(tag, 4) + Word(uint32_t(payload.size() / 4)) + payload;
}

// The payload must be a multiple of four bytes, because the division drops a remainder and the
// stated length would then be short. No text length is added here, unlike in TextRecord.
std::string Record(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Word(uint32_t(payload.size() / 4)) + payload;
}

// A whole grid file written by the writer: kind, zone, a 3 x 3 grid and one subgrid.
void WriteSmallGrid(const std::string& path, const std::string& kindText, const std::string& zoneText)
{
    // The writer is local, so the file is finished when the function returns and callers can read
    // or damage it at once.
    FGridWriter writer(path);
    writer.SetFloatFormat();
    writer.WriteVersion();
    writer.WriteCase("RKV 2.0");
    writer.WriteText(kindText);
    writer.WriteText(zoneText);
    writer.WriteFormat();
    writer.WriteMetric();
    writer.WriteSpacing(5.0f, 5.0f);
    writer.WriteCounts(3, 3);
    writer.WriteReferenceIndex(1, 1);
    writer.WriteReferencePoint(0.0f, 0.0f);
    writer.WriteGridHeader(3, 3);
    for (int k = 0; k < 9; ++k)
        writer.WriteGridValue(float(k));
    // The largest subgrid that fits here: 5 points at half spacing from index 1 cover all 3 points
    // of the grid in both directions.
    writer.WriteSubgrid("0000", "GRID", 1, 1, 5, 5);
    for (int k = 0; k < 16; ++k)
        writer.WriteGridValue(float(k));
    writer.WriteEnd();
}

TEST_F(GridFileTest, ReaderReturnsKindZoneCountAndCoordinates)
{
    // No coordinate has more than two decimals, so the zone text loses nothing and the values can
    // be compared after the round trip.
    const float x[] = {100.25f, 200.0f, 200.0f, 100.0f};
    const float y[] = {50.0f, 50.0f, 75.5f, 75.5f};
    for (int32_t kind : {GRID_KIND_SOUND_LEVEL, GRID_KIND_NOISE_REDUCTION, GRID_KIND_LEVEL_DIFFERENCE}) {
        SCOPED_TRACE(kind);
        WriteSmallGrid(path, GridKindText(kind), GridZoneText(x, y, 4));
        RKVGridReader reader(path);
        // Before Read there is no kind and no zone, and the zone pointers are null.
        EXPECT_EQ(reader.Kind(), GRID_KIND_NONE);
        EXPECT_EQ(reader.ZoneX(), nullptr);
        ASSERT_EQ(reader.Read(), GRID_OK);
        EXPECT_EQ(reader.Kind(), kind);
        ASSERT_EQ(reader.ZoneCount(), 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(reader.ZoneX()[k], k == 0 ? 100.25f : x[k]);
            EXPECT_FLOAT_EQ(reader.ZoneY()[k], y[k]);
        }
    }
}

TEST_F(GridFileTest, ReaderTextRules)
{
    const std::string head = Record("TITL", "GridVers" + Word(1) + Word(0));
    const std::string end = Record("ENDF", "");
    struct Case
    {
        const char* name;
        std::string file;
        int32_t kind;
        int32_t zoneCount;
    };
    // The rules differ by fault. A text that breaks the form, such as a kind without its equals
    // sign or a zone count below 3, ends the reading, so a good text behind it has no effect. A
    // zone whose points do not match its count loses the zone but lets later texts count. The
    // first kind text settles the kind even when its name is unknown.
    const Case cases[] = {
        {"no kind text", head + TextRecord("ZONE=3(0,0)(1,0)(1,1)") + end, GRID_KIND_NONE, 3},
        {"zone before kind", head + TextRecord("ZONE=3(0,0)(1,0)(1,1)") + TextRecord("RKV=NoiseReduction") + end,
         GRID_KIND_NOISE_REDUCTION, 3},
        {"unknown kind is not replaced by a later one",
         head + TextRecord("RKV=Loudness") + TextRecord("RKV=SoundLevel") + end, GRID_KIND_NONE, 0},
        {"kind without = stops the reading", head + TextRecord("RKVSoundLevel") + TextRecord("ZONE=3(0,0)(1,0)(1,1)") + end,
         GRID_KIND_NONE, 0},
        {"zone count 2 stops the reading",
         head + TextRecord("ZONE=2(0,0)(1,0)") + TextRecord("RKV=SoundLevel") + end, GRID_KIND_NONE, 0},
        {"zone with a missing point is dropped, reading goes on",
         head + TextRecord("ZONE=4(0,0)(1,0)(1,1)") + TextRecord("RKV=SoundLevel") + end, GRID_KIND_SOUND_LEVEL, 0},
        {"zone count past what the text can hold", head + TextRecord("ZONE=2000000000(0,0)(1,0)(1,1)") +
                                                         TextRecord("RKV=LevelDifference") + end,
         GRID_KIND_LEVEL_DIFFERENCE, 0},
        {"file without ENDF is read to its end", head + TextRecord("RKV=SoundLevel"), GRID_KIND_SOUND_LEVEL, 0},
        {"a text of 16 characters is read exactly",
         head + TextRecord("RKV=SoundLevelXY") + TextRecord("ZONE=3(0,0)(1,0)(1,1)") + end, GRID_KIND_NONE, 3},
        {"text past ENDF is not read", head + end + TextRecord("RKV=SoundLevel"), GRID_KIND_NONE, 0},
        {"empty text stops the reading", head + TextRecord("") + TextRecord("RKV=SoundLevel") + end, GRID_KIND_NONE,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        RKVGridReader reader(path);
        // None of these files is an error: where the reading stops early, the status is still
        // GRID_OK and just the kind and zone show it.
        EXPECT_EQ(reader.Read(), GRID_OK);
        EXPECT_EQ(reader.Kind(), c.kind);
        EXPECT_EQ(reader.ZoneCount(), c.zoneCount);
        EXPECT_EQ(reader.ZoneX() != nullptr, c.zoneCount > 0);
    }
}

TEST_F(GridFileTest, TextOfWholeWordsIsReadBackExactly)
{
    // 16 characters: no blank follows the text, the next tag stands right behind it.
    WriteFile(TextRecord("ZONE=3(0,0)(1,2)") + TextRecord("RKV=SoundLevel"));
    // The plain reader returns texts without judging them: this zone text names 3 points and holds
    // 2, and still comes back unchanged.
    GridReader reader(path);
    EXPECT_EQ(reader.ReadNextText(), "ZONE=3(0,0)(1,2)");
    EXPECT_EQ(reader.ReadNextText(), "RKV=SoundLevel");
    EXPECT_TRUE(reader.AtEnd());
    // Reading on at the end gives an empty string and leaves the status at GRID_OK, so a caller
    // has to ask AtEnd to know why nothing came.
    EXPECT_EQ(reader.ReadNextText(), "");
    EXPECT_EQ(reader.Status(), GRID_OK);
}

TEST_F(GridFileTest, ZonePointsParseLikeNumbers)
{
    // A sign before the count and an exponent in a coordinate are accepted. A pair of brackets
    // counts as a point even when a number in it is missing or unreadable, so the count of 3 is
    // met here.
    WriteFile(TextRecord("ZONE=+3(1.5e1,-2)(x,y)(3,)"));
    RKVGridReader reader(path);
    ASSERT_EQ(reader.Read(), GRID_OK);
    ASSERT_EQ(reader.ZoneCount(), 3);
    EXPECT_FLOAT_EQ(reader.ZoneX()[0], 15.0f);
    EXPECT_FLOAT_EQ(reader.ZoneY()[0], -2.0f);
    EXPECT_FLOAT_EQ(reader.ZoneX()[1], 0.0f);   // no number gives 0
    EXPECT_FLOAT_EQ(reader.ZoneY()[1], 0.0f);
    EXPECT_FLOAT_EQ(reader.ZoneX()[2], 3.0f);
}

TEST_F(GridFileTest, ValuesReadBackInEveryFormat)
{
    for (const FormatCase& f : Formats()) {
        SCOPED_TRACE(f.name);
        {
            FGridWriter writer(path);
            writer.SetFormat(f.valueKind, f.precision, f.scale);
            // The format record has to come before the values, since it tells the reader how many
            // words a value takes and how to scale it back.
            writer.WriteFormat();
            writer.WriteCounts(2, 2);
            writer.WriteGridHeader(2, 2);
            for (float v : {GRID_NO_VALUE, 55.5f, 120.0f, -3.25f})
                writer.WriteGridValue(v);
            writer.WriteEnd();
        }
        GridReader reader(path);
        // Goes from header to header and stops with the GRID header read and its values still
        // unread, so that ReadValues starts at the first one. The ASSERT below catches a loop that
        // ended for another reason.
        while (!reader.AtEnd() && reader.ReadHeader() == GRID_OK && std::string(reader.Tag()) != "GRID") {
        }
        ASSERT_STREQ(reader.Tag(), "GRID");
        double values[4];
        ASSERT_EQ(reader.ReadValues(values, 4), GRID_OK);
        EXPECT_DOUBLE_EQ(values[0], -10000.0);
        EXPECT_DOUBLE_EQ(values[1], 55.5);
        EXPECT_DOUBLE_EQ(values[2], 120.0);
        // In the integer format -3.25 becomes -32.5, is cut to -32 and reads back as -3.2. The
        // other values survive, as 55.5 gives exactly 555.
        EXPECT_DOUBLE_EQ(values[3], f.valueKind == 0 ? -3.2 : -3.25);   // truncated in one decimal
        // The four values of the 2 x 2 grid are used up, so a fifth must be refused and not taken
        // from the next record.
        EXPECT_EQ(reader.ReadValues(values, 1), GRID_ERR_LENGTH);
    }
}

// Every cut of a whole file: a cut inside a record is refused with kind -1 and no zone; a cut at a
// record boundary reads what stands before it.
TEST_F(GridFileTest, EveryTruncationIsRefusedOrReadUpToItsEnd)
{
    const float x[] = {0, 10, 10};
    const float y[] = {0, 0, 10};
    WriteSmallGrid(path, "RKV=SoundLevel", GridZoneText(x, y, 3));
    const std::string whole = ReadFile();
    std::vector<size_t> boundaries;
    // Finds the record starts without the reader, from the stated lengths: TITL has 4 words, so
    // the next record starts at 8 + 16 = 24. The two low bytes of the length are enough because
    // the records here are far shorter than 65536 words. The unsigned casts keep a byte above 127
    // from turning negative.
    for (size_t at = 0; at + 8 <= whole.size();) {
        boundaries.push_back(at);
        at += 8 + 4 * size_t(uint8_t(whole[at + 4]) | uint8_t(whole[at + 5]) << 8);
    }
    boundaries.push_back(whole.size());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteFile(whole.substr(0, cut));
        RKVGridReader reader(path);
        int result = reader.Read();
        bool atBoundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        // A cut at 0 counts as a boundary, so an empty file reads as GRID_OK. The kind is not
        // checked in this branch, since it depends on whether the cut lies before or after the
        // kind text.
        if (atBoundary) {
            EXPECT_EQ(result, GRID_OK);
        } else {
            EXPECT_EQ(result, GRID_ERR_TRUNCATED);
            EXPECT_EQ(reader.Kind(), GRID_KIND_NONE);
            // This holds even when the zone text itself was whole and the cut came later: an error
            // discards what was read before it.
            EXPECT_EQ(reader.ZoneCount(), 0);
            EXPECT_FALSE(reader.ErrorText().empty());
        }
    }
}

TEST_F(GridFileTest, DamagedRecordsAreRefused)
{
    const std::string kind = TextRecord("RKV=SoundLevel");
    const std::string decm = Record("DECM", "FLOT" + Word(1));
    const std::string ninj = Record("NINJ", Word(3) + Word(3));
    const std::string grid = Record("GRID", std::string(9 * 4, '\0'));
    // The number of values is passed apart from n and m, so a case can state a size and then
    // supply the wrong amount. A subgrid of n points from index i0 reaches parent index i0 + (n -
    // 1) / 2, counted from 1: 5 points from 2 reach 4, outside a grid of 3.
    auto subg = [](const char* name, const char* parent, int i0, int j0, int n, int m, int values) {
        return Record("SUBG", std::string(name, 4) + std::string(parent, 4) + Word(i0) + Word(j0) + Word(n) +
                                  Word(m) + std::string(values * 4, '\0'));
    };
    const std::string end = Record("ENDF", "");
    struct Case
    {
        const char* name;
        std::string file;
        int status;
    };
    // Each case has one fault and names the exact status, so a file refused for another reason
    // fails the test. The first two lengths check the arithmetic: hex 40000000 words are 2 to the
    // power 32 bytes, which would wrap to 0 in 32 bits and look like an empty record.
    const Case cases[] = {
        {"record longer than the file", kind + "ENDF" + Word(0x40000000), GRID_ERR_TRUNCATED},
        {"length of words past 32 bits of bytes", kind + "GRID" + Word(0xFFFFFFFF), GRID_ERR_TRUNCATED},
        {"string count past its record", "TEXT" + Word(1) + Word(20) + end, GRID_ERR_COUNT},
        {"GRID length disagrees with NINJ", decm + ninj + Record("GRID", std::string(8 * 4, '\0')) + end,
         GRID_ERR_LENGTH},
        {"GRID before NINJ", kind + decm + grid + end, GRID_ERR_ORDER},
        {"second GRID", decm + ninj + grid + grid + end, GRID_ERR_ORDER},
        {"unknown value format", Record("DECM", "REAL" + Word(1)) + end, GRID_ERR_FORMAT},
        {"DECM of three words", Record("DECM", "FLOT" + Word(1) + Word(0)) + end, GRID_ERR_LENGTH},
        {"DIDJ of three values", decm + Record("DIDJ", std::string(12, '\0')) + end, GRID_ERR_LENGTH},
        {"SUBG with an unknown parent", decm + ninj + grid + subg("0000", "0007", 1, 1, 5, 5, 16) + end,
         GRID_ERR_SUBGRID},
        {"SUBG outside its parent", decm + ninj + grid + subg("0000", "GRID", 2, 1, 5, 5, 16) + end,
         GRID_ERR_SUBGRID},
        {"SUBG at index 0", decm + ninj + grid + subg("0000", "GRID", 0, 1, 3, 3, 5) + end, GRID_ERR_SUBGRID},
        {"SUBG of even points", decm + ninj + grid + subg("0000", "GRID", 1, 1, 4, 5, 12) + end, GRID_ERR_SUBGRID},
        {"SUBG with too few values", decm + ninj + grid + subg("0000", "GRID", 1, 1, 5, 5, 15) + end,
         GRID_ERR_LENGTH},
        {"nested SUBG outside its parent subgrid",
         decm + ninj + grid + subg("0000", "GRID", 1, 1, 5, 5, 16) + subg("0001", "0000", 4, 3, 5, 5, 16) + end,
         GRID_ERR_SUBGRID},
        {"SUBG before GRID", decm + ninj + subg("0000", "GRID", 1, 1, 5, 5, 16) + end, GRID_ERR_ORDER},
        // A name given again stands for its latest grid: "0001" lies inside the first "0000" (9 x 9
        // points), not inside the second (3 x 3).
        {"SUBG outside the latest grid of its parent's name",
         decm + Record("NINJ", Word(5) + Word(5)) + Record("GRID", std::string(25 * 4, '\0')) +
             subg("0000", "GRID", 1, 1, 9, 9, 56) + subg("0000", "GRID", 1, 1, 3, 3, 5) +
             subg("0001", "0000", 3, 3, 3, 3, 5) + end,
         GRID_ERR_SUBGRID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        RKVGridReader reader(path);
        EXPECT_EQ(reader.Read(), c.status);
        // Some of these files start with a valid kind text, so this also shows that a later fault
        // takes back a kind already read.
        EXPECT_EQ(reader.Kind(), GRID_KIND_NONE);
        EXPECT_FALSE(reader.ErrorText().empty());
    }
    // The same records in order are read.
    WriteFile(kind + decm + ninj + grid + subg("0000", "GRID", 1, 1, 5, 5, 16) +
              subg("0001", "0000", 2, 2, 5, 5, 16) + end);
    // Here the nested subgrid starts at 2 and reaches 2 + 2 = 4, within the 5 points of its
    // parent; the refused one above started at 4 and would have reached 6.
    RKVGridReader reader(path);
    EXPECT_EQ(reader.Read(), GRID_OK);
    EXPECT_EQ(reader.Kind(), GRID_KIND_SOUND_LEVEL);
}

TEST_F(GridFileTest, MissingFileIsRefused)
{
    RKVGridReader reader((dir / "none.grd").string());
    // The constructor accepts a name that does not exist; the failure comes out as the result of
    // Read.
    EXPECT_EQ(reader.Read(), GRID_ERR_OPEN);
    EXPECT_EQ(reader.Kind(), GRID_KIND_NONE);
}

} // namespace

namespace
{
// Files damaged at random places: the reader finishes with a result, kind and zone consistent.
TEST_F(GridFileTest, RandomlyDamagedFilesAreReadOrRefused)
{
    const float x[] = {0, 10, 10, 0};
    const float y[] = {0, 0, 10, 10};
    WriteSmallGrid(path, "RKV=NoiseReduction", GridZoneText(x, y, 4));
    const std::string whole = ReadFile();
    // A fixed seed gives the same sequence of numbers in every run, so a failing round can be
    // repeated.
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low eight bits are dropped because in a generator of this form they repeat after a
        // short cycle.
        return seed >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 500; ++round) {
        std::string bytes = whole;
        // One byte changes per round. The new value may equal the old one, or fall where the
        // reader does not look, so a round may well end in GRID_OK.
        bytes[next() % bytes.size()] = char(next() & 0xFF);
        WriteFile(bytes);
        RKVGridReader reader(path);
        const int result = reader.Read();
        if (result != GRID_OK) {
            ++refused;
            EXPECT_EQ(reader.Kind(), GRID_KIND_NONE);
            EXPECT_EQ(reader.ZoneCount(), 0);
        }
        // Holds for both results: the zone pointer is set exactly when there are points to read
        // through it.
        EXPECT_EQ(reader.ZoneX() != nullptr, reader.ZoneCount() > 0);
    }
    // Guards the test itself: if no round were refused, the checks in the branch above would never
    // have run.
    EXPECT_GT(refused, 0);
}
} // namespace

namespace
{
TEST_F(GridFileTest, NewGridFileIsReadableByItsOwnerOnly)
{
    {
        FGridWriter writer(path);
        writer.WriteEnd();
    }
    // The mask keeps the nine read, write and execute bits and leaves out special ones such as the
    // sticky bit. The directory is new for this test, so the rights come from the writer creating
    // the file and not from an older file of that name.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
} // namespace
