// The reading half of the older card-file import: lines, numbers, the card loop and the record
// readers (file layout at the head of brisreader.h).
#include <brismer/brisreader.h>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <istream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Progress texts of the record readers.
constexpr const char* kReadingRoadways = "Reading roadways...";
constexpr const char* kReadingBarriers = "Reading barriers...";
constexpr const char* kReadingReceivers = "Reading receivers...";
constexpr const char* kReadingShielding = "Importing shielding factors...";

// The progress range of a declared count: 0 to count - 1, never below 0.
int RangeTop(int64_t count) {
    if (count <= 1) return 0;
    return count - 1 > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                       : static_cast<int>(count - 1);
}

int ClampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips blanks and the sign; → the first digit's position and whether the number is negative.
const char* SkipBlanksAndSign(const char* p, bool& negative) {
    negative = false;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    return p;
}

bool IsCardToken(const char* text) {
    static const char* const kCards[] = {"1", "2", "3", "5", "6", "7/"};
    for (const char* card : kCards)
        if (std::strcmp(text, card) == 0) return true;
    return false;
}

}  // namespace

FBrisaReader::FBrisaReader() {
    tokenizer.SetSeparators(" ,\t");
    tokenizer.SetQuotes("'");
    tokenizer.Tokenize(workLine);
}

FBrisaReader::~FBrisaReader() = default;

// ---- numbers ----------------------------------------------------------------------------------

float FBrisaReader::RealOf(const char* text) {
    if (text == nullptr) return 0.0f;
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, negative);
    // The longest prefix that is a decimal number: digits, point, digits, exponent.
    const char* start = p;
    int digits = 0;
    while (IsDigit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (IsDigit(*exponent)) {
            p = exponent;
            while (IsDigit(*p)) ++p;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(start, p, value, std::chars_format::general);
    if (result.ec != std::errc() || !(value <= FLT_MAX)) return 0.0f;
    return static_cast<float>(negative ? -value : value);
}

int32_t FBrisaReader::IntegerOf(const char* text) {
    if (text == nullptr) return 0;
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, negative);
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // held beyond 32 bits
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

float FBrisaReader::RealField(int i) {
    return RealOf(tokenizer.Token(i).Current());
}

int32_t FBrisaReader::IntegerField(int i) {
    return IntegerOf(tokenizer.Token(i).Current());
}

// ---- lines ------------------------------------------------------------------------------------

bool FBrisaReader::ReadLine() {
    if (pushedBack) {
        pushedBack = false;
        return true;
    }
    rawLine[0] = '\0';
    workLine[0] = '\0';
    tokenizer.Tokenize(workLine);
    if (stream == nullptr || AtEnd()) return false;
    std::streambuf* buffer = stream->rdbuf();
    int length = 0;
    bool ended = false;
    while (!ended) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            stream->setstate(std::ios::eofbit);
            break;
        }
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\0') sawBinary = true;
        // Characters beyond the kept ones are dropped up to the line end.
        if (length < kBrisLineLength) rawLine[length++] = static_cast<char>(c);
    }
    // A DOS line end leaves its carriage return before the line feed.
    if (length > 0 && rawLine[length - 1] == '\r') --length;
    rawLine[length] = '\0';
    std::memcpy(workLine, rawLine, sizeof(workLine));
    tokenizer.Tokenize(workLine);
    return true;
}

void FBrisaReader::PushBack() {
    pushedBack = true;
    tokenizer.Seek(0);
}

bool FBrisaReader::AtEnd() const {
    if (stream == nullptr || !stream->good()) return true;
    return stream->rdbuf()->sgetc() == std::char_traits<char>::eof();
}

void FBrisaReader::Step(int value) {
    if (ProgressStep(value)) cancelled = true;
}

bool FBrisaReader::IsTerminator(const char* first) {
    if (!tokenizer.Token(0).Equals(first)) return false;
    // A line of one token leaves the cursor on it, which is not "/".
    return tokenizer.Token(1).Equals("/");
}

// ---- the file ---------------------------------------------------------------------------------

bool FBrisaReader::Read(std::istream& input, bool shieldingFactors) {
    stream = &input;
    ReadHead();
    RunCardLoop(shieldingFactors);
    stream = nullptr;
    return !cancelled;
}

void FBrisaReader::ReadHead() {
    if (!ReadLine()) return;
    if (tokenizer.AtLineStart() && tokenizer.Current()[0] == '*') {
        file.metric = tokenizer.Current()[1] == 'Y' ? 1 : 0;
        if (!ReadLine()) return;  // the title line
    }
    if (!ReadLine()) return;  // the plan line, if it is one
    if (tokenizer.AtLineStart() && tokenizer.Equals("PLAN")) {
        if (tokenizer.Token(1).Current()[0] != 'Y') {
            for (int skipped = 0; skipped < 3; ++skipped)
                if (!ReadLine()) return;
        }
        return;
    }
    PushBack();
}

void FBrisaReader::RunCardLoop(bool shieldingFactors) {
    FBrisCard card = FBrisCard::None;
    // After a card line "2" or "3" the next line is a record's name line, whatever it holds.
    bool recordFollows = false;
    while (!cancelled && ReadLine()) {
        if (!recordFollows && tokenizer.AtLineStart() && IsCardToken(tokenizer.Current())) {
            const std::string token = tokenizer.Current();
            if (token == "7/") break;
            if (token == "6") {
                const char* second = tokenizer.Token(1).Current();
                if (tokenizer.Count() > 1 && std::strcmp(second, "1") == 0) {
                    card = FBrisCard::Card61;
                } else if (tokenizer.Count() > 1 && std::strcmp(second, "2") == 0) {
                    card = FBrisCard::ShieldingFactors;
                    // One block of factors per card line; the lines after it are not read again.
                    if (shieldingFactors) ReadShieldingFactors();
                }
                continue;
            }
            const int32_t declared = IntegerField(1);
            if (token == "1") {
                card = FBrisCard::Card1;
            } else if (token == "2") {
                card = FBrisCard::Roadways;
                declaredRoadways = declared;
            } else if (token == "3") {
                card = FBrisCard::Barriers;
                declaredBarriers = declared;
            } else {
                card = FBrisCard::Receivers;
                declaredReceivers = declared;
            }
            // The line after the card line is read ahead and handed to the card's reader next.
            if (!ReadLine()) break;
            PushBack();
            recordFollows = card == FBrisCard::Roadways || card == FBrisCard::Barriers;
            continue;
        }
        recordFollows = false;
        switch (card) {
        case FBrisCard::Roadways:
            PushBack();
            ReadRoadways();
            break;
        case FBrisCard::Barriers:
            PushBack();
            ReadBarriers();
            break;
        case FBrisCard::Receivers:
            ReadReceivers();
            break;
        default:
            break;
        }
    }
}

// ---- records ----------------------------------------------------------------------------------

void FBrisaReader::ReadRoadways() {
    ProgressLine1(kReadingRoadways);
    ProgressClearLine2();
    ProgressRange(0, RangeTop(declaredRoadways));
    if (!ReadLine()) return;
    auto* road = new FBrisRoad();
    road->name = rawLine;
    ++roadwaysRead;
    file.roadways.Append(road);

    // Header lines up to "L /": the traffic of the three vehicle kinds, the first line of each.
    bool ended = true;
    while (ReadLine()) {
        if (IsTerminator("L")) {
            ended = false;
            break;
        }
        tokenizer.Seek(0);
        int kind = -1;
        if (tokenizer.Equals("CARS"))
            kind = FBrisRoad::kAutos;
        else if (tokenizer.Equals("MT"))
            kind = FBrisRoad::kMediumTrucks;
        else if (tokenizer.Equals("HT"))
            kind = FBrisRoad::kHeavyTrucks;
        if (kind < 0 || road->vehicles[kind].present) continue;
        FBrisVehicle& vehicle = road->vehicles[kind];
        vehicle.speed = IntegerField(2);
        vehicle.flow = IntegerField(1);
        vehicle.present = 1;
        road->hasTraffic = 1;
    }
    // Point lines up to the next "L /".
    while (!ended && ReadLine()) {
        if (IsTerminator("L")) break;
        if (tokenizer.Count() == 0) continue;  // a blank line is no point
        auto* point = new FBrisRoadPoint();
        tokenizer.Seek(0);
        point->name = tokenizer.Token(0).Current();
        point->x = RealField(1);
        point->y = RealField(2);
        point->z = RealField(3);
        road->points.Append(point);
    }
    Step(roadwaysRead);
}

void FBrisaReader::ReadBarriers() {
    ProgressLine1(kReadingBarriers);
    ProgressClearLine2();
    ProgressRange(0, RangeTop(declaredBarriers));
    if (!ReadLine()) return;
    auto* barrier = new FBrisBarrier();
    barrier->name = rawLine;
    ++barriersRead;
    file.barriers.Append(barrier);

    bool first = true;
    bool onStructure = false;
    while (ReadLine()) {
        if (IsTerminator("A") || IsTerminator("R")) break;
        if (IsTerminator("S")) {
            onStructure = true;
            break;
        }
        if (tokenizer.Count() == 0) continue;  // a blank line is no point
        tokenizer.Seek(0);
        if (first) {
            barrier->increment = RealField(5);
            barrier->count = IntegerField(6);
            first = false;
        }
        auto* point = new FBrisBarrierPoint();
        point->name = tokenizer.Token(0).Current();
        point->x = RealField(1);
        point->y = RealField(2);
        point->z = RealField(4);
        const float top = RealField(3);
        point->height = top - RealField(4);
        barrier->points.Append(point);
    }
    // After "S": the count and the roadways (1-based among those read so far) it stands on.
    if (onStructure && ReadLine()) {
        const int32_t count = IntegerField(0);
        for (int32_t k = 1; k <= count && k < tokenizer.Count(); ++k) {
            const int32_t number = IntegerField(k);
            if (number < 1 || number > roadwaysRead) continue;
            auto* index = new FBrisIndex();
            index->roadway = number - 1;
            barrier->roadways.Append(index);
            file.hasStructureBarriers = 1;
        }
    }
    Step(barriersRead);
}

void FBrisaReader::ReadReceivers() {
    ProgressLine1(kReadingReceivers);
    ProgressClearLine2();
    ProgressRange(0, RangeTop(declaredReceivers));
    if (tokenizer.Count() != 4) return;
    auto* receiver = new FBrisReceiver();
    tokenizer.Seek(0);
    receiver->name = tokenizer.Token(0).Current();
    receiver->x = RealField(1);
    receiver->y = RealField(2);
    receiver->z = RealField(3) - (file.metric ? kBrisReceiverHeightMetric : kBrisReceiverHeight);
    receiver->height = kBrisReceiverHeight;
    ++receiversRead;
    file.receivers.Append(receiver);
    Step(receiversRead);
}

void FBrisaReader::ReadShieldingFactors() {
    // The first line after the card line is not read for values.
    if (!ReadLine() || !ReadLine()) return;
    const int64_t receivers = receiversRead;
    const int64_t cells = receivers * static_cast<int64_t>(roadwaysRead);
    ProgressLine1(kReadingShielding);
    ProgressClearLine2();
    ProgressRange(0, RangeTop(cells));
    if (cells <= 0) return;

    // Receivers by position, so that a cell finds its receiver without walking the list.
    std::vector<FBrisReceiver*> byPosition;
    byPosition.reserve(static_cast<std::size_t>(receivers));
    for (FBrisReceiver* receiver : Records(file.receivers)) byPosition.push_back(receiver);

    int64_t cell = 0;
    tokenizer.Seek(0);
    int token = 0;
    while (cell < cells && !cancelled) {
        // The next token, from the next lines with tokens when this one has no more.
        while (token >= tokenizer.Count()) {
            if (!ReadLine()) return;
            token = 0;
        }
        const char* text = tokenizer.Token(token).Current();
        ++token;
        int64_t repeat = 1;
        float value = 0.0f;
        if (const char* star = std::strchr(text, '*'); star != nullptr) {
            // n*v: n cells of v. n is bounded by the cells left; a negative n fills none.
            repeat = IntegerOf(text);
            if (repeat < 0) repeat = 0;
            value = RealOf(star + 1);
        } else {
            value = RealOf(text);
        }
        if (repeat > cells - cell) repeat = cells - cell;
        if (value != 0.0f) {
            for (int64_t c = cell; c < cell + repeat; ++c) {
                auto* reference = new FBrisAdjustReference();
                reference->roadway = static_cast<int32_t>(c / receivers);
                reference->factor = value;
                byPosition[static_cast<std::size_t>(c % receivers)]->references.Append(reference);
            }
            if (repeat > 0) file.hasShieldingFactors = 1;
        }
        cell += repeat;
        Step(ClampToInt(cell < cells ? cell : cells - 1));
    }
}
