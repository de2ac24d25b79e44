// FGridWriter: writes the grid file record by record (layout in calcsnd/gridfile.h), and the kind and
// zone texts that a contour calculation puts into it.
#include "calcsnd/gridfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Writes a grid file as a run of records: a four-character tag, a length in 32-bit words that
// leaves out tag and length, then the body, all in little-endian words. The number format set on
// the writer decides both the lengths and the encoding of values, so it must be chosen before the
// first record that holds values and stay unchanged until they are written. A grid or subgrid head
// sets the count of values due; the caller then supplies them singly, and the next record expects
// that count to be back at zero.
constexpr uint64_t SHORT_FIELD_MAX = 0xFFFF;

// Words of a string of n characters: the count, then the characters padded to whole words.
uint64_t StringWords(size_t n)
{
    // Rounds up to whole words: 5 characters give 1 + 8 / 4 = 3 words, and an empty string still
    // takes 1 for its count.
    return 1 + (n + 3) / 4;
}
} // namespace

// For odd n and m this is n * m less the points at every second row and column: 5 by 5 gives 25 -
// 9 = 16, and the formula (75 - 11) / 4 = 16. A zero side can make it negative, as 0 by 3 gives
// -1, which WriteSubgrid refuses.
int64_t GridSubgridValueCount(int64_t n, int64_t m)
{
    return (3 * n * m - n - m - 1) / 4;
}

std::string GridKindText(int32_t kind)
{
    switch (kind) {
    case GRID_KIND_SOUND_LEVEL:
        return "RKV=SoundLevel";
    case GRID_KIND_NOISE_REDUCTION:
        return "RKV=NoiseReduction";
    case GRID_KIND_LEVEL_DIFFERENCE:
        return "RKV=LevelDifference";
    default:
        return std::string();
    }
}

// Two points (0, 0) and (10.5, 20) give "ZONE=2(0.00,0.00)(10.50,20.00)". Both arrays must hold
// count elements; a count of zero gives "ZONE=0".
std::string GridZoneText(const float* x, const float* y, int32_t count)
{
    std::string text = "ZONE=" + std::to_string(count);
    char point[128];
    for (int32_t k = 0; k < count; ++k) {
        std::snprintf(point, sizeof point, "(%.2f,%.2f)", double(x[k]), double(y[k]));
        text += point;
    }
    return text;
}

FGridWriter::FGridWriter(const std::string& path, std::ios::openmode mode) : valueKind(0), precision(0), scale(1.0)
{
    // The stream cannot choose the permissions of a file it creates: create it first, owner-only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor served only to create the file. Without O_TRUNC, existing content is left for
    // mode to decide on, and a failure here shows up when the stream opens.
    if (fd >= 0)
        ::close(fd);
    stream.open(path, mode);
    if (!stream)
        Fail();
}

FGridWriter::~FGridWriter()
{
    Close();
}

void FGridWriter::SetFloatFormat()
{
    SetFormat(1, 1, 1.0);
}

void FGridWriter::SetFormat(int32_t kind, int32_t newPrecision, double newScale)
{
    valueKind = kind;
    precision = newPrecision;
    scale = newScale;
}

int FGridWriter::WordsPerValue() const
{
    // Only floating values of precision 2 take two words; integers take one whatever their
    // precision.
    return (valueKind != 0 && precision == 2) ? 2 : 1;
}

void FGridWriter::PutWord(uint32_t word)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    stream.write(reinterpret_cast<const char*>(bytes), 4);
}

void FGridWriter::PutShort(uint64_t number)
{
    // The number fills a whole word with its upper half zero. Larger numbers lose their high bits,
    // so callers check sizes and counts first.
    PutWord(static_cast<uint32_t>(number & SHORT_FIELD_MAX));
}

void FGridWriter::PutRaw(const std::string& text)
{
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void FGridWriter::PutString(const std::string& text)
{
    PutShort(text.size());
    PutRaw(text);
    static const char blanks[4] = {' ', ' ', ' ', ' '};
    // The outer remainder matters when the text already fills its words: 8 characters need 0
    // blanks, not 4, while 5 need 3. This must agree with StringWords.
    stream.write(blanks, static_cast<std::streamsize>((4 - text.size() % 4) % 4));
}

// Writes tag and length. A record may start only once the values of the previous head are complete.
void FGridWriter::BeginRecord(const char* tag, uint64_t length)
{
    if (valuesDue != 0)
        Fail();
    stream.write(tag, 4);
    PutWord(static_cast<uint32_t>(length));
}

void FGridWriter::WriteVersion()
{
    BeginRecord("TITL", 4);
    PutRaw("GridVers");
    PutShort(1);
    PutShort(0);
}

void FGridWriter::WriteCase(const std::string& text)
{
    // Tested before the record begins, so a refused text leaves no partial record.
    if (text.size() > SHORT_FIELD_MAX)
        return Fail();
    BeginRecord("CASE", StringWords(text.size()));
    PutString(text);
}

void FGridWriter::WriteText(const std::string& text)
{
    if (text.size() > SHORT_FIELD_MAX)
        return Fail();
    BeginRecord("TEXT", StringWords(text.size()));
    PutString(text);
}

void FGridWriter::WriteFormat()
{
    BeginRecord("DECM", 2);
    PutRaw(valueKind == 0 ? "INTG" : "FLOT");
    PutShort(static_cast<uint32_t>(precision));
}

void FGridWriter::WriteMetric()
{
    BeginRecord("MTRC", StringWords(3));
    PutString("DNL");
}

void FGridWriter::WriteValue(double value)
{
    if (WordsPerValue() == 2) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        // Low word first, so that the eight bytes form one little-endian double.
        PutWord(static_cast<uint32_t>(bits));
        PutWord(static_cast<uint32_t>(bits >> 32));
    } else if (valueKind != 0) {
        float single = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &single, 4);
        PutWord(bits);
    } else {
        // Truncated toward zero; a product outside 32 bits is held at the nearest end, not wrapped.
        double scaled = std::trunc(value * scale);
        // NaN is tested first because it fails both range comparisons and would reach the cast,
        // which is undefined for it.
        int32_t number;
        if (std::isnan(scaled))
            number = 0;
        else if (scaled >= double(std::numeric_limits<int32_t>::max()))
            number = std::numeric_limits<int32_t>::max();
        else if (scaled <= double(std::numeric_limits<int32_t>::min()))
            number = std::numeric_limits<int32_t>::min();
        else
            number = static_cast<int32_t>(scaled);
        PutWord(static_cast<uint32_t>(number));
    }
}

void FGridWriter::WriteSpacing(float di, float dj)
{
    BeginRecord("DIDJ", 2 * WordsPerValue());
    WriteValue(di);
    WriteValue(dj);
}

void FGridWriter::WriteCounts(int ni, int nj)
{
    if (ni < 0 || nj < 0 || uint64_t(ni) > SHORT_FIELD_MAX || uint64_t(nj) > SHORT_FIELD_MAX)
        return Fail();
    BeginRecord("NINJ", 2);
    PutShort(uint64_t(ni));
    PutShort(uint64_t(nj));
}

void FGridWriter::WriteReferenceIndex(int ir, int jr)
{
    BeginRecord("IRJR", 2 * WordsPerValue());
    WriteValue(static_cast<float>(ir));
    WriteValue(static_cast<float>(jr));
}

void FGridWriter::WriteReferencePoint(float xr, float yr)
{
    BeginRecord("XRYR", 2 * WordsPerValue());
    WriteValue(xr);
    WriteValue(yr);
}

void FGridWriter::WriteGridHeader(int ni, int nj)
{
    if (ni < 0 || nj < 0)
        return Fail();
    // Widened before multiplying: 70000 by 70000 would overflow an int.
    uint64_t values = uint64_t(ni) * uint64_t(nj);
    uint64_t words = values * WordsPerValue();
    if (words > std::numeric_limits<uint32_t>::max())
        return Fail();
    BeginRecord("GRID", words);
    // Counts values, not words, and is set only after BeginRecord, which requires it to be zero.
    valuesDue = values;
}

void FGridWriter::WriteSubgrid(const std::string& name, const std::string& parent, int i0, int j0, int n, int m)
{
    if (name.size() != 4 || parent.size() != 4 || i0 < 0 || j0 < 0 || n < 0 || m < 0 ||
        uint64_t(i0) > SHORT_FIELD_MAX || uint64_t(j0) > SHORT_FIELD_MAX || uint64_t(n) > SHORT_FIELD_MAX ||
        uint64_t(m) > SHORT_FIELD_MAX)
        return Fail();
    int64_t values = GridSubgridValueCount(n, m);
    if (values < 0)
        return Fail();
    // The 6 words are name, parent and four numbers; a 5 by 5 subgrid in single precision has
    // length 16 + 6 = 22.
    uint64_t words = uint64_t(values) * WordsPerValue() + 6;
    if (words > std::numeric_limits<uint32_t>::max())
        return Fail();
    BeginRecord("SUBG", words);
    PutRaw(name);
    PutRaw(parent);
    PutShort(uint64_t(i0));
    PutShort(uint64_t(j0));
    PutShort(uint64_t(n));
    PutShort(uint64_t(m));
    valuesDue = uint64_t(values);
}

void FGridWriter::WriteGridValue(float value)
{
    if (valuesDue == 0)
        Fail();
    else
        --valuesDue;
    WriteValue(value);
}

void FGridWriter::WriteEnd()
{
    // As with any record, this also detects a grid whose values are incomplete.
    BeginRecord("ENDF", 0);
    // Flushed so that errors in buffered output show in the test below.
    stream.flush();
    if (!stream)
        Fail();
}

void FGridWriter::Close()
{
    // Makes a second call harmless, such as the destructor's after an explicit Close.
    if (!stream.is_open())
        return;
    stream.close();
    if (stream.fail())
        Fail();
}
