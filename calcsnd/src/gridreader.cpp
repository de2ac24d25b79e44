// GridReader and RKVGridReader: walk a grid file's records (layout in calcsnd/gridfile.h), refuse a
// damaged file, and read the contour kind and the zone outline out of its texts.
//
// A grid file is outside input: every head is checked against the file's size before anything of its
// record is read, and every length that follows from other records against them, so that no read runs
// past the end of the file or of its record.
#include "calcsnd/gridfile.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// Built from single bytes, so the result does not depend on the byte order of the machine: 01 02
// 00 00 gives 513 everywhere.
uint32_t LittleEndian32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A short field: the low 16 bits of its word.
int32_t ShortField(const unsigned char* bytes)
{
    // The result lies between 0 and 65535 and is never negative; the upper half of the word is
    // ignored.
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8);
}

bool IsBlank(char c)
{
    // The cast is required: std::isspace is undefined for the negative values a plain char can
    // hold.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string At(uint64_t offset)
{
    return " at offset " + std::to_string(offset);
}
} // namespace

// Opens the file and takes its size once, as the bound for later record checks. A failure is kept
// in status, which makes AtEnd true at once, so a reading loop never starts.
GridReader::GridReader(const std::string& path) : ibfstream(path, std::ios::binary | std::ios::in)
{
    if (!ibfstream) {
        Refuse(GRID_ERR_OPEN, "cannot open the grid file " + path);
        return;
    }
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        Refuse(GRID_ERR_READ, "cannot read the size of the grid file " + path);
        return;
    }
    fileSize = size;
}

GridReader::~GridReader() = default;

// Keeps the first error only, since later ones tend to follow from it. Returning the status lets
// callers refuse and leave in one statement.
int GridReader::Refuse(int code, const std::string& text)
{
    if (status == GRID_OK) {
        status = code;
        errorText = text;
    }
    return status;
}

// Success means the full size was read. A short read leaves the stream in a failed state, which
// has to be cleared before the next seek.
bool GridReader::ReadBytes(void* out, size_t size)
{
    ibfstream.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return ibfstream.gcount() == static_cast<std::streamsize>(size);
}

// A failed read gives 0, the same as a stored 0, so a caller that cares must look at the stream
// afterwards.
uint32_t GridReader::ReadLong()
{
    unsigned char bytes[4];
    if (!ReadBytes(bytes, 4))
        return 0;
    return LittleEndian32(bytes);
}

// Also true after a refusal, so that loops built on it stop at a damaged record.
bool GridReader::AtEnd()
{
    return status != GRID_OK || nextRecord >= fileSize;
}

bool GridReader::IsEnd() const
{
    return std::memcmp(tag, "ENDF", 4) == 0;
}

bool GridReader::IsText() const
{
    return std::memcmp(tag, "TEXT", 4) == 0;
}

// Moves to the next record by absolute position, so it does not matter how much of the previous
// one was read. On success the record lies wholly inside the file and has passed CheckRecord.
int GridReader::ReadHeader()
{
    if (status != GRID_OK)
        return status;
    // A head takes 8 bytes, the tag and the length in words. One to seven stray bytes at the end
    // of the file are therefore refused.
    if (nextRecord + 8 > fileSize)
        return Refuse(GRID_ERR_TRUNCATED, "record head cut short" + At(nextRecord));
    // An earlier short read may have left failure flags, and with those set the seek would not
    // take place.
    ibfstream.clear();
    ibfstream.seekg(static_cast<std::streamoff>(nextRecord));
    recordStart = nextRecord;
    unsigned char head[8];
    if (!ReadBytes(head, 8))
        return Refuse(GRID_ERR_READ, "cannot read the record head" + At(recordStart));
    std::memcpy(tag, head, 4);
    tag[4] = '\0';
    length = LittleEndian32(head + 4);
    if (RecordEnd() > fileSize)
        return Refuse(GRID_ERR_TRUNCATED, std::string("record \"") + tag + "\" of " + std::to_string(length) +
                                              " words runs past the end of the file" + At(recordStart));
    nextRecord = RecordEnd();
    return CheckRecord();
}

// Enforces the length and the order of the records: value format and point counts, then the grid,
// then its subgrids. It also decides where the stream is left: at the first value for "GRID",
// behind the head for "SUBG", and at the character count for the text records.
int GridReader::CheckRecord()
{
    const std::string name = tag;
    const std::string where = "record \"" + name + "\"" + At(recordStart);
    auto lengthMust = [&](uint64_t words) {
        if (length != words)
            return Refuse(GRID_ERR_LENGTH, where + " has " + std::to_string(length) + " words instead of " +
                                               std::to_string(words));
        return GRID_OK;
    };
    if (name == "TITL")
        return lengthMust(4);
    if (name == "DECM" || name == "NINJ") {
        if (lengthMust(2) != GRID_OK)
            return status;
        // Format and counts are frozen once a grid is registered, because the lengths of later
        // records and the decoding of values depend on them.
        if (!grids.empty())
            return Refuse(GRID_ERR_ORDER, where + " follows the grid values");
        unsigned char payload[8];
        if (!ReadBytes(payload, 8))
            return Refuse(GRID_ERR_READ, "cannot read " + where);
        if (name == "DECM") {
            // The second word means two things: for "FLOT" the value 2 selects 8-byte numbers and
            // anything else 4-byte ones, while for "INTG" it is the power of ten that ReadValues
            // divides by.
            format.precision = ShortField(payload + 4);
            if (std::memcmp(payload, "FLOT", 4) == 0) {
                format.integerValues = false;
                format.wordsPerValue = format.precision == 2 ? 2 : 1;
            } else if (std::memcmp(payload, "INTG", 4) == 0) {
                format.integerValues = true;
                format.wordsPerValue = 1;
            } else {
                return Refuse(GRID_ERR_FORMAT, where + " names an unknown value format");
            }
            format.formatSeen = true;
        } else {
            format.ni = ShortField(payload);
            format.nj = ShortField(payload + 4);
            format.countsSeen = true;
        }
        return GRID_OK;
    }
    if (name == "DIDJ" || name == "IRJR" || name == "XRYR") {
        if (!format.formatSeen)
            return Refuse(GRID_ERR_ORDER, where + " comes before the value format (\"DECM\")");
        // Room for exactly two values: 2 words in single precision, 4 in double.
        return lengthMust(2 * uint64_t(format.wordsPerValue));
    }
    if (name == "GRID") {
        if (!format.formatSeen || !format.countsSeen)
            return Refuse(GRID_ERR_ORDER, where + " comes before the value format or the point counts");
        if (!grids.empty())
            return Refuse(GRID_ERR_ORDER, where + " repeats the grid");
        // The product is formed in 64 bits because two counts of up to 65535 can exceed 32 bits. A
        // grid of 100 x 80 double values must have 16000 words.
        if (lengthMust(uint64_t(format.ni) * uint64_t(format.nj) * uint64_t(format.wordsPerValue)) != GRID_OK)
            return status;
        // Registered under the name by which a subgrid refers to it as its parent.
        grids["GRID"] = {"GRID", format.ni, format.nj};
        return GRID_OK;
    }
    if (name == "SUBG")
        return CheckSubgrid();
    if (name == "TEXT" || name == "CASE" || name == "MTRC") {
        if (length < 1)
            return Refuse(GRID_ERR_LENGTH, where + " holds no string");
        uint32_t count = ReadLong();
        if (!ibfstream)
            return Refuse(GRID_ERR_READ, "cannot read " + where);
        // One word for the count plus the characters rounded up to whole words: 10 characters need
        // 1 + 3 = 4 words. The widening to 64 bits keeps count + 3 from wrapping for a huge count.
        if (1 + (uint64_t(count) + 3) / 4 > length)
            return Refuse(GRID_ERR_COUNT, where + " holds a string of " + std::to_string(count) +
                                              " characters in " + std::to_string(length) + " words");
        // Goes back to the start of the payload, so the count just examined can be read again.
        ibfstream.seekg(static_cast<std::streamoff>(recordStart + 8));
        return GRID_OK;
    }
    return GRID_OK;   // "ENDF" and records of no concern to the readers
}

// Checks a subgrid against the grids registered before it and then registers it too, so subgrids
// can be nested as long as each parent comes first. The stream is left at the first value.
int GridReader::CheckSubgrid()
{
    const std::string where = "subgrid record" + At(recordStart);
    if (grids.empty())
        return Refuse(GRID_ERR_ORDER, where + " comes before the grid");
    if (length < 6)
        return Refuse(GRID_ERR_LENGTH, where + " is shorter than its head");
    unsigned char head[24];
    if (!ReadBytes(head, 24))
        return Refuse(GRID_ERR_READ, "cannot read " + where);
    subgrid = GridSubgridHead();
    std::memcpy(subgrid.name, head, 4);
    std::memcpy(subgrid.parent, head + 4, 4);
    subgrid.i0 = ShortField(head + 8);
    subgrid.j0 = ShortField(head + 12);
    subgrid.n = ShortField(head + 16);
    subgrid.m = ShortField(head + 20);
    const std::string named = where + " \"" + subgrid.name + "\"";
    // A subgrid halves the parent's cells, so n points span (n - 1) / 2 of them: 5 points cover 2
    // cells. An even count would end in the middle of a parent cell.
    if (subgrid.n < 3 || subgrid.m < 3 || subgrid.n % 2 == 0 || subgrid.m % 2 == 0)
        return Refuse(GRID_ERR_SUBGRID, named + " has " + std::to_string(subgrid.n) + " x " +
                                            std::to_string(subgrid.m) + " points; both must be odd and at least 3");
    // An example of the range check below: with 10 parent points and n = 5, i0 = 8 gives 7 + 2 =
    // 9, the last parent index, and fits; i0 = 9 gives 10 and is refused.
    auto known = grids.find(subgrid.parent);
    const KnownGrid* parent = known == grids.end() ? nullptr : &known->second;
    if (!parent)
        return Refuse(GRID_ERR_SUBGRID, named + " names an unknown parent \"" + subgrid.parent + "\"");
    // The subgrid covers (n-1)/2 x (m-1)/2 parent cells from parent point (i0-1, j0-1).
    if (subgrid.i0 < 1 || subgrid.j0 < 1 || (subgrid.i0 - 1) + (subgrid.n - 1) / 2 > parent->ni - 1 ||
        (subgrid.j0 - 1) + (subgrid.m - 1) / 2 > parent->nj - 1)
        return Refuse(GRID_ERR_SUBGRID, named + " at " + std::to_string(subgrid.i0) + ", " +
                                            std::to_string(subgrid.j0) + " does not lie inside its parent \"" +
                                            subgrid.parent + "\"");
    // The 6 added words are the head read above: name, parent, two positions and two counts.
    uint64_t words = uint64_t(GridSubgridValueCount(subgrid.n, subgrid.m)) * format.wordsPerValue + 6;
    if (length != words)
        return Refuse(GRID_ERR_LENGTH, named + " has " + std::to_string(length) + " words instead of " +
                                           std::to_string(words));
    grids[subgrid.name] = {subgrid.name, subgrid.n, subgrid.m};
    return GRID_OK;
}

// Reads on from the current stream position, so the values of one record can be fetched in several
// calls. ReadHeader must have accepted the record first, and out must have room for count values.
int GridReader::ReadValues(double* out, size_t count)
{
    if (status != GRID_OK)
        return status;
    std::streamoff position = ibfstream.tellg();
    if (position < 0)
        return Refuse(GRID_ERR_READ, "cannot read the values of the record" + At(recordStart));
    // The limit is the end of this record, not of the file, so that a request too large cannot run
    // into the next record.
    const uint64_t bytesLeft = RecordEnd() - uint64_t(position);
    const uint64_t bytes = uint64_t(count) * 4 * uint64_t(format.wordsPerValue);
    if (bytes > bytesLeft)
        return Refuse(GRID_ERR_LENGTH, "record \"" + std::string(tag) + "\"" + At(recordStart) +
                                           " holds fewer values than asked for");
    // In blocks, so that a large grid needs no second copy of its bytes.
    constexpr size_t BLOCK_VALUES = 16384;
    // Eight bytes per value is the widest case, two words.
    unsigned char buffer[BLOCK_VALUES * 8];
    const double integerScale = std::pow(10.0, format.precision);
    for (size_t done = 0; done < count;) {
        size_t n = std::min(BLOCK_VALUES, count - done);
        if (!ReadBytes(buffer, n * 4 * format.wordsPerValue))
            return Refuse(GRID_ERR_READ, "cannot read the values of the record" + At(recordStart));
        for (size_t k = 0; k < n; ++k) {
            const unsigned char* bytes = buffer + k * 4 * format.wordsPerValue;
            if (format.wordsPerValue == 2) {
                // The low word comes first. The bits are then copied with memcpy, since reading
                // them through a cast pointer would break the aliasing rules.
                uint64_t bits = uint64_t(LittleEndian32(bytes)) | uint64_t(LittleEndian32(bytes + 4)) << 32;
                double value;
                std::memcpy(&value, &bits, 8);
                out[done + k] = value;
            } else if (!format.integerValues) {
                uint32_t bits = LittleEndian32(bytes);
                float value;
                std::memcpy(&value, &bits, 4);
                out[done + k] = value;
            } else {
                // The conversion to int32_t restores the sign before the scaling. With precision 2
                // a stored 1234 becomes 12.34, and the bits of -100 become -1.
                out[done + k] = double(int32_t(LittleEndian32(bytes))) / integerScale;
            }
        }
        done += n;
    }
    return GRID_OK;
}

// Returns an empty string for a record that is not text, after an error, and for a text of blanks
// only; Status tells an error from the rest. It seeks to the payload itself, so it can be called
// repeatedly for one record.
std::string GridReader::ReadText()
{
    if (status != GRID_OK || !IsText())
        return std::string();
    ibfstream.clear();
    ibfstream.seekg(static_cast<std::streamoff>(recordStart + 8));
    uint32_t count = ReadLong();
    // One blank-delimited word, read within the record.
    uint64_t left = RecordEnd() - (recordStart + 12);
    std::string payload(static_cast<size_t>(left), '\0');
    if (!ReadBytes(payload.data(), payload.size())) {
        Refuse(GRID_ERR_READ, "cannot read the text record" + At(recordStart));
        return std::string();
    }
    size_t begin = 0;
    while (begin < payload.size() && IsBlank(payload[begin]))
        ++begin;
    size_t end = begin;
    while (end < payload.size() && !IsBlank(payload[end]))
        ++end;
    std::string word = payload.substr(begin, end - begin);
    // The record is padded to whole words, and the padding need not be blank. A word read as
    // ABCDEFGH with a count of 5 is cut to ABCDE.
    if (word.size() > count)
        word.resize(count);
    return word;
}

// Skips records until the next text. An empty result can mean the end of the file, the "ENDF"
// record, a refused record or a blank text.
std::string GridReader::ReadNextText()
{
    while (!AtEnd()) {
        if (ReadHeader() != GRID_OK || IsEnd())
            return std::string();
        if (IsText())
            return ReadText();
    }
    return std::string();
}

RKVGridReader::RKVGridReader(const std::string& path) : GridReader(path)
{
}

RKVGridReader::~RKVGridReader()
{
    DropZone();
}

// Leaves null pointers and a zero count, so it can be called again at any time, also before an
// outline has been read.
void RKVGridReader::DropZone()
{
    delete[] zoneX;
    delete[] zoneY;
    zoneX = nullptr;
    zoneY = nullptr;
    zoneCount = 0;
}

// Takes the first contour kind and the first zone outline, in whichever order they come, and
// ignores later ones. An empty text ends the search, as does a kind or zone text without "=". A
// name after "=" that matches none of the three leaves kind as it was.
int RKVGridReader::Read()
{
    bool kindSeen = false;
    bool zoneSeen = false;
    while (!AtEnd()) {
        std::string text = ReadNextText();
        if (text.empty())
            break;
        if (!kindSeen && text.compare(0, 3, "RKV") == 0) {
            kindSeen = true;
            size_t equals = text.find('=');
            if (equals == std::string::npos)
                break;
            std::string rest = text.substr(equals + 1);
            if (rest == "SoundLevel")
                kind = GRID_KIND_SOUND_LEVEL;
            else if (rest == "NoiseReduction")
                kind = GRID_KIND_NOISE_REDUCTION;
            else if (rest == "LevelDifference")
                kind = GRID_KIND_LEVEL_DIFFERENCE;
        } else if (!zoneSeen && text.compare(0, 4, "ZONE") == 0) {
            zoneSeen = true;
            if (!ParseZone(text))
                break;
        }
    }
    // A refused file yields no partial result: kind and outline found before the damage are given
    // up as well.
    if (Status() != GRID_OK) {
        kind = GRID_KIND_NONE;
        DropZone();
    }
    return Status();
}

// Parses a text such as ZONE=3(0,0)(10,0)(10,5). The result only tells Read whether to go on: true
// does not mean that an outline was stored, as an incomplete one also gives true.
bool RKVGridReader::ParseZone(const std::string& text)
{
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    // The count: blanks, a sign, digits; no digits give 0.
    const char* p = text.c_str() + equals + 1;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t count = 0;
    // Digits stop counting once the value exceeds INT32_MAX. The largest value reached is
    // 21474836479, which fits in 64 bits and is still big enough for the limit below to reject.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (count <= INT32_MAX)
            count = count * 10 + (*p - '0');
    if (negative)
        count = -count;
    // Fewer than three points enclose no area; zero and negative counts end here too, before the
    // count is used as an array size.
    if (count < 3) {
        DropZone();
        return false;
    }
    // Every point needs at least its "(" and ",": a count beyond that cannot be read in full, and the
    // arrays are not allocated for it.
    if (count > int64_t(text.size()) / 2) {
        DropZone();
        return true;
    }
    DropZone();
    // The object owns both arrays, and DropZone releases them. zoneCount stays 0 until every point
    // has been read.
    zoneX = new float[size_t(count)];
    zoneY = new float[size_t(count)];
    const char* const start = text.c_str();
    size_t position = equals + 1;
    int64_t points = 0;
    while (points < count) {
        size_t open = text.find('(', position);
        if (open == std::string::npos)
            break;
        char* end = nullptr;
        // strtod stops at the first character that is not part of the number and reports it in
        // end, where the search for the comma begins. Without a number it gives 0 and does not
        // move, so (,5) reads as 0, 5.
        double x = std::strtod(start + open + 1, &end);
        size_t comma = text.find(',', size_t(end - start));
        if (comma == std::string::npos)
            break;
        double y = std::strtod(start + comma + 1, &end);
        zoneX[points] = static_cast<float>(x);
        zoneY[points] = static_cast<float>(y);
        ++points;
        // The next search starts behind the y value, so the closing bracket is skipped without
        // being checked.
        position = size_t(end - start);
    }
    // The outline is kept whole or not at all: with a count of 4 and only three points in the
    // text, all three are dropped.
    if (points < count) {
        DropZone();
        return true;
    }
    zoneCount = int32_t(count);
    return true;
}
