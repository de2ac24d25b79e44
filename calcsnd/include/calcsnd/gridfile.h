#pragma once
// The grid file: the binary file of tagged records in which a contour calculation hands its grid of
// levels (refined locally by subgrids) to the contouring program, and from which a plan view reads back
// the contour kind and the zone outline. FGridWriter writes it, GridReader walks its records and
// refuses a damaged file, RKVGridReader takes the kind and the zone out of its texts. The values
// themselves are read by the contouring program (platform/contour) through GridReader.
//
// Record (all numbers little-endian):
//   offset  size        field
//        0     4        tag, four ASCII characters, no terminator
//        4     4        length: count of 32-bit payload words (header not included)
//        8     4*length payload
// The next record starts at record start + 8 + 4 * length.
//
// Payload fields:
//   short field  16-bit number as one word: low byte, high byte, 0, 0 (0 .. 65,535)
//   long field   unsigned 32-bit number
//   raw text     characters without count or terminator ("TITL" 8, "DECM" 4, "SUBG" 4 + 4)
//   string       short count n, the n characters, blanks up to the next word: 1 + ceil(n/4) words
//   value        in the format that "DECM" declares:
//                  "FLOT", precision 2      IEEE double, 2 words
//                  "FLOT", other precision  IEEE single, 1 word
//                  "INTG", precision        signed 32-bit = value x scale truncated toward zero, 1 word
//
// Records in the order a contour calculation writes them (w = words per value):
//   tag     length                 payload
//   "TITL"  4                      raw "GridVers", short 1, short 0
//   "CASE"  string                 "RKV 2.0"
//   "TEXT"  string                 contour kind: "RKV=SoundLevel", "RKV=NoiseReduction", "RKV=LevelDifference"
//   "TEXT"  string                 zone outline: "ZONE=" n then "(x,y)" per point, two decimals
//   "DECM"  2                      raw "FLOT" or "INTG", short precision
//   "MTRC"  string                 "DNL"
//   "DIDJ"  2w                     value di, value dj (grid spacing along x and y)
//   "NINJ"  2                      short ni, short nj (grid points along x and y)
//   "IRJR"  2w                     value 1, value 1 (1-based indices of the reference point)
//   "XRYR"  2w                     value xr, value yr (the reference point: lowest x, lowest y)
//   "GRID"  ni nj w (long)         values for i = 0..ni-1 outer, j = 0..nj-1 inner, at (xr + i di, yr + j dj)
//   "SUBG"  w (3nm-n-m-1)/4 + 6    raw name, raw parent name, short i0, short j0 (1-based parent indices of
//                                  the subgrid's first point), short n, short m (points along x and y, odd);
//                                  then the values of the points (i, j) with i or j odd, i outer, j inner
//   "ENDF"  0                      none
// A subgrid halves its parent's spacing; its points with even i and even j are the parent's points.
#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

// Results of the readers: 0 success, negative errors.
constexpr int GRID_OK = 0;
constexpr int GRID_ERR_OPEN = -1;        // the file cannot be opened
constexpr int GRID_ERR_READ = -2;        // the file cannot be read
constexpr int GRID_ERR_TRUNCATED = -3;   // a record head or payload runs past the end of the file
constexpr int GRID_ERR_LENGTH = -4;      // a record's length disagrees with its format or counts
constexpr int GRID_ERR_COUNT = -5;       // a count inside a record disagrees with the record (string, ni, nj)
constexpr int GRID_ERR_SUBGRID = -6;     // a subgrid names no earlier grid, or lies outside its parent
constexpr int GRID_ERR_ORDER = -7;       // a record comes before the records it depends on, or repeats one
constexpr int GRID_ERR_FORMAT = -8;      // "DECM" names neither "FLOT" nor "INTG"

// Contour kinds of the kind text: -1 none found.
constexpr int32_t GRID_KIND_NONE = -1;
constexpr int32_t GRID_KIND_SOUND_LEVEL = 0;
constexpr int32_t GRID_KIND_NOISE_REDUCTION = 1;
constexpr int32_t GRID_KIND_LEVEL_DIFFERENCE = 2;

// Grid values that are markers rather than levels.
constexpr float GRID_NO_VALUE = -10000.0f;
constexpr float GRID_ON_ROADWAY = 120.0f;

// The number of values of a subgrid record of n x m points: (3nm - n - m - 1) div 4, the points with
// an odd index. 16 for 5 x 5.
int64_t GridSubgridValueCount(int64_t n, int64_t m);

// The kind text of a contour kind ("RKV=SoundLevel" for 0, ...); empty for any other kind.
std::string GridKindText(int32_t kind);
// The zone text: "ZONE=" count, then "(" x "," y ")" for each point, fixed notation with two decimals.
std::string GridZoneText(const float* x, const float* y, int32_t count);

// Writes a grid file record by record. A record's length is computed from the writer's format when its
// head is written; the caller then writes exactly that many values with WriteGridValue.
//
// The writer keeps going silently after a failure but remembers it: Good() is false once the file could
// not be created, a write failed, a number did not fit its field (a short field above 65,535, a grid
// above 2^32 words, a name of other than four characters: the record is then not written), or the values
// after a head were fewer or more than the head announced. A file written while Good() was false is
// damaged and every reader refuses it.
class FGridWriter
{
public:
    // Opens path with the mode (by default binary output, the file created or truncated); a file it
    // creates is readable by its owner only. Integer values, precision 0, scale 1.0.
    explicit FGridWriter(const std::string& path,
                         std::ios::openmode mode = std::ios::binary | std::ios::out | std::ios::trunc);
    // Closes the file.
    ~FGridWriter();
    FGridWriter(const FGridWriter&) = delete;
    FGridWriter& operator=(const FGridWriter&) = delete;

    // Floating values, precision 1 (single precision), scale 1.0: the format of every contour grid.
    void SetFloatFormat();
    // valueKind 0: integer values (value x scale); otherwise floating values, doubles when precision is
    // 2 and singles otherwise. Set before WriteFormat and kept for the whole file.
    void SetFormat(int32_t valueKind, int32_t precision, double scale);

    void WriteVersion();                                   // "TITL"
    void WriteCase(const std::string& text);               // "CASE" with the text as a string
    void WriteText(const std::string& text);               // "TEXT" with the text as a string
    void WriteFormat();                                    // "DECM" from the value kind and precision
    void WriteMetric();                                    // "MTRC" with "DNL"
    void WriteSpacing(float di, float dj);                 // "DIDJ"
    void WriteCounts(int ni, int nj);                      // "NINJ"
    void WriteReferenceIndex(int ir, int jr);              // "IRJR", the integers written as values
    void WriteReferencePoint(float xr, float yr);          // "XRYR"
    void WriteGridHeader(int ni, int nj);                  // tag and length of "GRID"; ni x nj values follow
    // Tag, length and the six head fields of "SUBG"; name and parent are four characters each, n and m
    // odd; GridSubgridValueCount(n, m) values follow.
    void WriteSubgrid(const std::string& name, const std::string& parent, int i0, int j0, int n, int m);
    void WriteGridValue(float value);                      // one value after "GRID" or "SUBG"
    void WriteEnd();                                       // "ENDF", then flushes the file
    void Close();                                          // closes the file; the destructor calls it

    bool Good() const { return good && !stream.fail(); }

private:
    int WordsPerValue() const;
    void WriteValue(double value);
    void BeginRecord(const char* tag, uint64_t length);
    void PutWord(uint32_t word);
    void PutShort(uint64_t number);
    void PutRaw(const std::string& text);
    void PutString(const std::string& text);
    void Fail() { good = false; }

    int32_t valueKind;
    int32_t precision;
    double scale;
    std::ofstream stream;
    uint64_t valuesDue = 0;   // values still owed to the last "GRID" or "SUBG" head
    bool good = true;
};

// The format and grid shape known so far while a grid file is walked.
struct GridFileFormat
{
    bool formatSeen = false;     // "DECM" read
    bool integerValues = false;  // "INTG"
    int32_t precision = 0;
    int wordsPerValue = 1;
    bool countsSeen = false;     // "NINJ" read
    int32_t ni = 0;
    int32_t nj = 0;
};

// The head of the current "SUBG" record.
struct GridSubgridHead
{
    char name[5] = {};
    char parent[5] = {};
    int32_t i0 = 0;   // 1-based in the parent
    int32_t j0 = 0;
    int32_t n = 0;    // points along x, odd
    int32_t m = 0;    // points along y, odd
};

// Walks the records of a grid file. Every head is checked against the file's size and, for the records
// whose length follows from others, against them: "DECM" and "NINJ" 2, "DIDJ", "IRJR" and "XRYR" two
// values, "GRID" ni x nj values (after "DECM" and "NINJ"), "SUBG" its head and values, with its parent
// an earlier grid and its points inside the parent. The first failure is kept (Status, ErrorText) and
// ends the walk: AtEnd is then true and nothing further is read.
class GridReader
{
public:
    // Opens path for reading; both positions at the file's beginning. A file that cannot be opened
    // leaves Status GRID_ERR_OPEN.
    explicit GridReader(const std::string& path);
    virtual ~GridReader();
    GridReader(const GridReader&) = delete;
    GridReader& operator=(const GridReader&) = delete;

    // Moves to the next record and reads its head (and the head fields of "DECM", "NINJ" and "SUBG").
    // GRID_OK, or the error that refused the record.
    int ReadHeader();
    bool IsEnd() const;    // the current tag is "ENDF"
    bool IsText() const;   // the current tag is "TEXT"
    // The text of the current "TEXT" record: its count, then one blank-delimited word cut to the count.
    // The word is read within the record. Empty for another record or on an error.
    std::string ReadText();
    // The text of the next "TEXT" record, skipping other records; empty at "ENDF", at the end of the
    // file or on an error.
    std::string ReadNextText();
    // True when no further record follows: the next record's position is at or past the end of the
    // file, or the reader has failed.
    bool AtEnd();
    // Four bytes at the current position, the first one least significant; 0 when they cannot be read.
    uint32_t ReadLong();

    // Reads count values of the file's format from the current position of a "GRID" or "SUBG" record
    // (after its head) into out. Integer values are divided by 10^precision, the scale that goes with
    // that many decimals. GRID_OK, GRID_ERR_LENGTH when the record has fewer values left, or
    // GRID_ERR_READ.
    int ReadValues(double* out, size_t count);

    const char* Tag() const { return tag; }
    uint32_t Length() const { return length; }
    const GridFileFormat& Format() const { return format; }
    const GridSubgridHead& Subgrid() const { return subgrid; }
    int Status() const { return status; }
    const std::string& ErrorText() const { return errorText; }

protected:
    std::ifstream ibfstream;

private:
    int Refuse(int code, const std::string& text);
    int CheckRecord();
    int CheckSubgrid();
    bool ReadBytes(void* out, size_t size);
    uint64_t RecordEnd() const { return recordStart + 8 + 4 * uint64_t(length); }

    // A grid that a later subgrid may name as its parent: its name and point counts.
    struct KnownGrid
    {
        std::string name;
        int32_t ni;
        int32_t nj;
    };

    uint64_t recordStart = 0;
    uint64_t nextRecord = 0;
    uint64_t fileSize = 0;
    char tag[5] = {};
    uint32_t length = 0;
    GridFileFormat format;
    GridSubgridHead subgrid;
    // "GRID" and every subgrid read so far by name; a name given again stands for its latest grid.
    std::unordered_map<std::string, KnownGrid> grids;
    int status = GRID_OK;
    std::string errorText;
};

// Reads the contour kind and the zone outline out of a grid file's texts (the plan view's Load Grid File).
class RKVGridReader : public GridReader
{
public:
    // Opens the file; kind -1, zone count 0, no zone arrays.
    explicit RKVGridReader(const std::string& path);
    ~RKVGridReader() override;

    // Reads the texts up to "ENDF" or the end of the file; call once. The first "RKV=" text gives the
    // kind, the first "ZONE=" text the zone (the two in either order). GRID_OK, or the reader's error:
    // a damaged file is refused as a whole, with kind -1 and no zone.
    int Read();

    int32_t Kind() const { return kind; }
    int32_t ZoneCount() const { return zoneCount; }
    const float* ZoneX() const { return zoneX; }   // ZoneCount values, null without a zone
    const float* ZoneY() const { return zoneY; }

private:
    bool ParseZone(const std::string& text);   // false: the reading stops
    void DropZone();

    int32_t kind = GRID_KIND_NONE;
    int32_t zoneCount = 0;
    float* zoneX = nullptr;
    float* zoneY = nullptr;
};
