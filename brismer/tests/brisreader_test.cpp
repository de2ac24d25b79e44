// The card-file reader alone: the tokenizer's rules, numbers, the file layout and the records,
// on small card files written here, and damaged and hostile ones.
#include <brismer/brisreader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tokenize is given a writable char array, so the text is copied first. The copy stops at 127
// characters, and the zeroed last byte keeps it terminated. The tokens are copied out as strings
// before the line and the tokenizer go out of scope.
std::vector<std::string> Tokens(const std::string& text) {
    char line[128] = {};
    std::strncpy(line, text.c_str(), sizeof(line) - 1);
    Tokenizer tokenizer;
    tokenizer.SetSeparators(" ,\t");
    tokenizer.SetQuotes("'");
    tokenizer.Tokenize(line);
    std::vector<std::string> tokens;
    // Token(i) moves the cursor to token i, and Current() then reads the text under it.
    for (int i = 0; i < tokenizer.Count(); ++i) tokens.push_back(tokenizer.Token(i).Current());
    return tokens;
}

TEST(Tokenizer, SplitsLinesAsTheOldProgramDid) {
    // A quoted stretch keeps its leading and inner blanks but loses trailing ones, and an empty
    // pair gives no token. A quote without a partner is dropped and the blanks after it split as
    // usual. Runs of separators count as one. "L/" stays one token while "L /" and "L,/" give two,
    // and the card reader depends on that difference to find the end of a section.
    const struct {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"'ROAD 1  ' 10", {"ROAD 1", "10"}},
        {"' LEAD' x", {" LEAD", "x"}},
        {"'' 1 2", {"1", "2"}},
        {"a,,b\t\tc", {"a", "b", "c"}},
        {"'open quote 1 2", {"open", "quote", "1", "2"}},
        {"ab'c d'ef", {"ab", "c d", "ef"}},
        {"   ", {}},
        {"", {}},
        {"L/", {"L/"}},
        {"L /", {"L", "/"}},
        {"L,/", {"L", "/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Tokens(c.line), c.tokens);
    }
}

TEST(Tokenizer, CursorRules) {
    char line[] = " 2 5";
    Tokenizer tokenizer;
    tokenizer.SetSeparators(" ,\t");
    tokenizer.Tokenize(line);
    EXPECT_FALSE(tokenizer.AtLineStart());  // indented: no card line
    EXPECT_TRUE(tokenizer.Equals("2"));
    tokenizer.Token(7);  // no such token: the cursor stays
    EXPECT_TRUE(tokenizer.Equals("2"));
    tokenizer.Next();
    EXPECT_TRUE(tokenizer.Equals("5"));
    // Stepping past the last token is allowed. It leaves a cursor without text, where Current()
    // gives an empty string and not a null pointer.
    tokenizer.Next();
    EXPECT_FALSE(tokenizer.HasText());
    EXPECT_STREQ(tokenizer.Current(), "");

    char empty[] = "";
    // The same tokenizer takes a new line here, so this also shows that nothing of the old line's
    // cursor survives.
    tokenizer.Tokenize(empty);
    EXPECT_EQ(tokenizer.Count(), 0);
    // Equals needs a token under the cursor; without one, even the empty string does not match.
    EXPECT_FALSE(tokenizer.Equals(""));
    EXPECT_FALSE(tokenizer.HasText());
    EXPECT_FALSE(tokenizer.AtLineStart());
    tokenizer.Next();  // no cursor: nothing happens
    EXPECT_EQ(tokenizer.CursorToken(), -1);

    char card[] = "2 5";
    tokenizer.Tokenize(card);
    EXPECT_TRUE(tokenizer.AtLineStart());
}

TEST(BrisaNumbers, ReadFromTheStartOfTheToken) {
    // Reading stops at the first character that does not fit, so "3*0.5" gives 3. The integer
    // reading takes no exponent: "1e2" is 100 as a real but 1 as an integer. Words such as "nan"
    // and "inf" give 0, and "0x10" stops after its 0. A real too large for a float becomes 0,
    // while an integer out of range is held at the nearest limit. That lower limit is written as a
    // subtraction because 2147483648 does not fit an int.
    const struct {
        const char* text;
        float real;
        int32_t integer;
    } cases[] = {
        {"3*0.5", 3.0f, 3},    {"12.5", 12.5f, 12},       {"-2.7", -2.7f, -2},   {"+4", 4.0f, 4},
        {"1e2", 100.0f, 1},    {"1e", 1.0f, 1},           {".5", 0.5f, 0},       {"abc", 0.0f, 0},
        {"", 0.0f, 0},         {"nan", 0.0f, 0},          {"inf", 0.0f, 0},      {"0x10", 0.0f, 0},
        {"1e39", 0.0f, 1},     {"-1e39", 0.0f, -1},       {"99999999999", 1e11f, 2147483647},
        {"-99999999999", -1e11f, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(FBrisaReader::RealOf(c.text), c.real);
        EXPECT_EQ(FBrisaReader::IntegerOf(c.text), c.integer);
    }
}

// Reads text as a card file, shielding factors included unless told otherwise.
void ReadText(FBrisaReader& reader, const std::string& text, bool factors = true) {
    std::istringstream in(text);
    reader.Read(in, factors);
}

std::vector<std::string> RoadNames(const FBrisFile& file) {
    std::vector<std::string> names;
    for (FBrisRoad* road : Records(file.roadways)) names.push_back(road->name);
    return names;
}

// Each roadway has a name line, traffic lines up to "L /", then points up to the next "L /". The
// wall's points end at "S /", and the line after that lists its roadways: a count of 3, then the
// numbers 1, 2 and 7. Changing a line here changes the values expected in the test below.
const char* const kSmallFile =
    "*Y\n"
    "TITLE OF THE RUN\n"
    "PLAN Y\n"
    "1\n"
    " card one lines are ignored\n"
    "2 2\n"
    "'ROAD 1  '\n"
    "CARS 1200 55\n"
    "MT 80 50\n"
    "CARS 1 1\n"
    "L /\n"
    "P1 0 0 10\n"
    "P2 100 0 12\n"
    "L /\n"
    "ROAD 2\n"
    "HT 40 45\n"
    "L,/\n"
    "Q1 0 50 0\n"
    "Q2 100 50 0\n"
    "Q3 200 50 0\n"
    "L /\n"
    "3 1\n"
    "WALL A\n"
    "W1 0 20 15 5 2.5 3\n"
    "W2 100 20 16 4\n"
    "S /\n"
    "3 1 2 7\n"
    "5 3\n"
    "R1 10 10 105\n"
    "R2 10 10 95 5\n"
    "R3 20 10 100\n"
    "6 2\n"
    "first line after the card\n"
    "2*0 3*1.5\n"
    "-2.7\n"
    "7/\n"
    "2 1\n"
    "NEVER READ\n";

TEST(BrisaReader, ReadsEveryCardOfASmallFile) {
    FBrisaReader reader;
    ReadText(reader, kSmallFile);
    const FBrisFile& file = reader.File();
    EXPECT_EQ(file.metric, 1);
    // The declared counts are the cards' second numbers, not what was kept: card 5 announces three
    // receivers, yet two end up in the file.
    EXPECT_EQ(reader.DeclaredRoadways(), 2);
    EXPECT_EQ(reader.DeclaredBarriers(), 1);
    EXPECT_EQ(reader.DeclaredReceivers(), 3);
    // A roadway's name is the raw line, so its quotes and trailing blanks stay, unlike those of a
    // quoted token.
    ASSERT_EQ(RoadNames(file), (std::vector<std::string>{"'ROAD 1  '", "ROAD 2"}));

    FBrisRoad* first = file.roadways.GetAt(0);
    EXPECT_EQ(first->hasTraffic, 1);
    EXPECT_EQ(first->vehicles[FBrisRoad::kAutos].flow, 1200);  // the first CARS line only
    EXPECT_EQ(first->vehicles[FBrisRoad::kAutos].speed, 55);
    EXPECT_EQ(first->vehicles[FBrisRoad::kMediumTrucks].flow, 80);
    // ROAD 1 has no HT line; the one under ROAD 2 must not leak into it.
    EXPECT_EQ(first->vehicles[FBrisRoad::kHeavyTrucks].present, 0);
    ASSERT_EQ(first->points.Count(), 2);
    EXPECT_EQ(first->points.GetAt(1)->name, "P2");
    EXPECT_FLOAT_EQ(first->points.GetAt(1)->x, 100.0f);
    EXPECT_FLOAT_EQ(first->points.GetAt(1)->z, 12.0f);
    EXPECT_EQ(file.roadways.GetAt(1)->points.Count(), 3);

    ASSERT_EQ(file.barriers.Count(), 1);
    FBrisBarrier* wall = file.barriers.GetAt(0);
    EXPECT_EQ(wall->name, "WALL A");
    // Increment and count stand only on the wall's first point line, as its sixth and seventh
    // tokens, and apply to the whole wall.
    EXPECT_FLOAT_EQ(wall->increment, 2.5f);
    EXPECT_EQ(wall->count, 3);
    ASSERT_EQ(wall->points.Count(), 2);
    // A wall point stores its bottom as z and the difference as height: W1 has top 15 and bottom
    // 5, so z is 5 and height 10; W2 gives 16 - 4 = 12.
    EXPECT_FLOAT_EQ(wall->points.GetAt(0)->z, 5.0f);
    EXPECT_FLOAT_EQ(wall->points.GetAt(0)->height, 10.0f);
    EXPECT_FLOAT_EQ(wall->points.GetAt(1)->height, 12.0f);
    // "3 1 2 7": roadway 7 was never read, so only two indices.
    ASSERT_EQ(wall->roadways.Count(), 2);
    // Roadway numbers count from 1 in the card file and from 0 in the records.
    EXPECT_EQ(wall->roadways.GetAt(0)->roadway, 0);
    EXPECT_EQ(wall->roadways.GetAt(1)->roadway, 1);
    EXPECT_EQ(file.hasStructureBarriers, 1);

    // The five-token receiver is ignored; metric grounds are 5 ft (1.524 m) below the point.
    ASSERT_EQ(file.receivers.Count(), 2);
    EXPECT_EQ(file.receivers.GetAt(1)->name, "R3");
    EXPECT_FLOAT_EQ(file.receivers.GetAt(0)->z, 105.0f - 1.524f);
    // The height stays 5 even in a metric file; only z is lowered by the converted 1.524.
    EXPECT_FLOAT_EQ(file.receivers.GetAt(0)->height, 5.0f);

    // Cells: receiver fastest. 2*0 skips R1/road 1 and R3/road 1; 3*1.5 fills R1/road 2, R3/road 2
    // and then the matrix is full (2 x 2 = 4 cells), so -2.7 on the next line is not read.
    EXPECT_EQ(file.hasShieldingFactors, 1);
    FBrisReceiver* r1 = file.receivers.GetAt(0);
    FBrisReceiver* r3 = file.receivers.GetAt(1);
    // A zero factor uses up its cell but stores no reference, so each receiver has one reference
    // here and not two.
    ASSERT_EQ(r1->references.Count(), 1);
    EXPECT_EQ(r1->references.GetAt(0)->roadway, 1);
    EXPECT_FLOAT_EQ(r1->references.GetAt(0)->factor, 1.5f);
    ASSERT_EQ(r3->references.Count(), 1);
    EXPECT_EQ(r3->references.GetAt(0)->roadway, 1);
}

TEST(BrisaReader, FileLayoutCases) {
    // Where lines are skipped, the text holds a decoy: after a plain PLAN, the lines "2 1", "A"
    // and "B" must vanish, or a roadway named A would appear. In the indented card case, the first
    // card declares two roadways, so " 2 1" becomes the second one's name.
    const struct {
        const char* name;
        std::string text;
        int metric;
        std::vector<std::string> roads;
        long receivers;
    } cases[] = {
        {"*N is English", "*N\nT\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"lone * is English", "*\nT\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"indented *Y is a title", " *Y\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"no units line", "TITLE\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"PLAN skips three lines", "T\nPLAN\n2 1\nA\nB\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"PLAN N skips three lines", "T\nPLAN N\n2 1\nA\nB\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"PLAN Y skips nothing", "T\nPLAN Y\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"L/ does not end a roadway", "T\n2 2\nR\nL/\nL /\nP 1 2 3\nL/\nL /\n", 0, {"R"}, 0},
        {"indented card goes to the card", "T\n2 2\nR\nL /\nL /\n 2 1\nL /\nL /\n", 0, {"R", " 2 1"}, 0},
        {"the line after 2 is a name even when a card", "T\n2 1\n5 1\nL /\nL /\n", 0, {"5 1"}, 0},
        {"each receiver line once", "T\n5 2\nA 1 2 3\nB 4 5 6\n", 0, {}, 2},
        {"card 5 followed by a card", "T\n5 0\n2 1\nR\nL /\nL /\n", 0, {"R"}, 0},
        {"roadway runs to the end of the file", "T\n2 1\nR\nCARS 1 2\n", 0, {"R"}, 0},
        {"CRLF line ends", "T\r\n2 1\r\nR\r\nL /\r\nP 1 2 3\r\nL /\r\n5 1\r\nA 1 2 3\r\n", 0, {"R"}, 1},
        {"last line without a line end counts", "T\n5 1\nA 1 2 3", 0, {}, 1},
        {"empty file", "", 0, {}, 0},
        {"before any card lines are ignored", "T\nX 1 2 3\n", 0, {}, 0},
        {"7/ ends the input", "T\n7/\n5 1\nA 1 2 3\n", 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case keeps the records of one text out of the next.
        FBrisaReader reader;
        ReadText(reader, c.text);
        EXPECT_EQ(reader.File().metric, c.metric);
        EXPECT_EQ(RoadNames(reader.File()), c.roads);
        EXPECT_EQ(reader.File().receivers.Count(), c.receivers);
    }
}

TEST(BrisaReader, MissingFieldsRepeatTheTokenUnderTheCursor) {
    FBrisaReader reader;
    // The barrier's first line lacks increment and count: both read its first token (7); the
    // bottom is missing: z repeats y (2), and the height is top - top = 0.
    ReadText(reader, "T\n2 1\nR\nCARS 900\nL /\nP 5\nL /\n3 1\nB\n7 1 2 30\nA /\n");
    FBrisRoad* road = reader.File().roadways.GetAt(0);
    ASSERT_NE(road, nullptr);
    // CARS 900: speed is token 2, missing, so it reads the line's first token (no number: 0).
    EXPECT_EQ(road->vehicles[FBrisRoad::kAutos].speed, 0);
    // The speed of 0 beside this flow shows that speed is read before flow: in the other order,
    // the cursor would rest on 900 and the speed would repeat it.
    EXPECT_EQ(road->vehicles[FBrisRoad::kAutos].flow, 900);
    ASSERT_EQ(road->points.Count(), 1);
    // Here the fields are read in order: x moves the cursor to 5, and the missing y and z leave it
    // there.
    EXPECT_FLOAT_EQ(road->points.GetAt(0)->x, 5.0f);
    EXPECT_FLOAT_EQ(road->points.GetAt(0)->y, 5.0f);
    EXPECT_FLOAT_EQ(road->points.GetAt(0)->z, 5.0f);
    FBrisBarrier* barrier = reader.File().barriers.GetAt(0);
    ASSERT_NE(barrier, nullptr);
    // Both are read while the cursor is still on the first token, which is the point's name "7"
    // and happens to be a number.
    EXPECT_FLOAT_EQ(barrier->increment, 7.0f);
    EXPECT_EQ(barrier->count, 7);
    ASSERT_EQ(barrier->points.Count(), 1);
    EXPECT_FLOAT_EQ(barrier->points.GetAt(0)->z, 2.0f);
    EXPECT_FLOAT_EQ(barrier->points.GetAt(0)->height, 0.0f);
}

// Two roadways, three receivers: six cells.
std::string FactorFile(const std::string& block) {
    // The block starts after the one line that card 6 ignores. The roadway AFTER behind it shows
    // where the block ended: it is read as a third roadway only if the six cells were full before
    // its card line.
    return "T\n2 2\nA\nL /\nA1 0 0 0\nA2 1 0 0\nL /\nB\nL /\nB1 0 1 0\nB2 1 1 0\nL /\n"
           "5 3\nR1 0 0 5\nR2 1 0 5\nR3 2 0 5\n6 2\nignored\n" +
           block + "\n2 1\nAFTER\nL /\nL /\n";
}

// receiver -> (roadway, factor) pairs.
std::vector<std::vector<std::pair<int, float>>> Factors(const FBrisFile& file) {
    std::vector<std::vector<std::pair<int, float>>> all;
    for (FBrisReceiver* receiver : Records(file.receivers)) {
        // The entry is added before the references are looked at, so a receiver without any still
        // has an empty list and positions match receiver indices.
        all.emplace_back();
        for (FBrisAdjustReference* reference : Records(receiver->references))
            all.back().push_back({reference->roadway, reference->factor});
    }
    return all;
}

TEST(BrisaReader, ShieldingFactorBlocks) {
    using F = std::vector<std::vector<std::pair<int, float>>>;
    // Cells run through all receivers of A, then all of B. In "2*0 3*1.5 4", R1 and R2 on A get 0,
    // then R3 on A and R1 and R2 on B get 1.5, and R3 on B gets 4. A repeat count of zero or below
    // fills no cell, and one too large stops at the sixth. Values left on the line that fills the
    // last cell are dropped.
    const struct {
        const char* block;
        F factors;
        int roadsAfter;  // roadways read after the block (its rest is read on as cards)
    } cases[] = {
        {"2*0 3*1.5 4", {{{1, 1.5f}}, {{1, 1.5f}}, {{0, 1.5f}, {1, 4}}}, 3},
        {"1 2 3\n\n4 5 6 7 8", {{{0, 1}, {1, 4}}, {{0, 2}, {1, 5}}, {{0, 3}, {1, 6}}}, 3},
        {"9999999*1", {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}}, 3},
        {"-4*2 6*0", {{}, {}, {}}, 3},
        // Card lines are values inside the block: 7/ is 7, "2 1" fills two more cells, so that
        // roadway is never read.
        {"0*5 -2.7 7/", {{{0, -2.7f}, {1, 1}}, {{0, 7}}, {{0, 2}}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        FBrisaReader reader;
        ReadText(reader, FactorFile(c.block));
        // This compares the factors exactly, without the small tolerance of EXPECT_FLOAT_EQ, so
        // the expected values are written as the same float literals.
        EXPECT_EQ(Factors(reader.File()), c.factors);
        EXPECT_EQ(reader.File().roadways.Count(), c.roadsAfter);
    }
    FBrisaReader without;
    // With factors turned off, the same file must still give its receivers, but with empty
    // reference lists and the file's flag at 0.
    ReadText(without, FactorFile("1 1 1 1 1 1"), false);
    EXPECT_EQ(without.File().hasShieldingFactors, 0);
    // The outer parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as separators of macro arguments.
    EXPECT_EQ(Factors(without.File()), (F{{}, {}, {}}));
}

TEST(BrisaReader, DamagedAndHostileInput) {
    // The binary text is built with its length of 10, since a plain literal would end at the
    // embedded zero byte. The barrier case announces 2147483647 roadways on a line that holds one,
    // so the count must not drive the reading past the line's tokens.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"binary", std::string("T\n2 1\0\x01\x02\xff\n", 10)},
        {"long lines", "T\n2 1\n" + std::string(5000, 'x') + "\nL /\n" + std::string(300, ' ') + "P 1 2 3\nL /\n"},
        {"barrier list beyond the line", "T\n2 1\nR\nL /\nL /\n3 1\nB\nS /\n2147483647 1\n"},
        {"factors without receivers", "T\n6 2\n\n9999999*1\n"},
        {"unterminated quote", "T\n2 1\n'''''\nL /\nL /\n"},
        {"card line at the end", "T\n2 1"},
        {"huge numbers", "T\n5 1\nR 1e999 -1e999 1e38\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FBrisaReader reader;
        ReadText(reader, c.text);
        // For most cases the point is that reading comes to an end. Coordinates are checked as
        // well, because 1e999 must not become an infinity in a record.
        for (FBrisReceiver* receiver : Records(reader.File().receivers)) {
            EXPECT_TRUE(std::isfinite(receiver->x) && std::isfinite(receiver->z));
        }
    }
    FBrisaReader binary;
    // The checks from here on pick their texts by position, so the binary case must stay first in
    // the table and the long lines second.
    ReadText(binary, cases[0].text);
    EXPECT_TRUE(binary.SawBinary());
    FBrisaReader longLines;
    ReadText(longLines, cases[1].text);
    ASSERT_EQ(longLines.File().roadways.Count(), 1);
    // A line of 5000 characters is cut to its first 79, and the remainder is discarded and not
    // taken as further lines; otherwise it would show up among the traffic lines or names.
    EXPECT_EQ(longLines.File().roadways.GetAt(0)->name, std::string(79, 'x'));
    EXPECT_EQ(longLines.File().roadways.GetAt(0)->points.Count(), 0);  // kept 79 blanks: no tokens
}

}  // namespace
