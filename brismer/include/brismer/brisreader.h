#pragma once
// FBrisaReader: the reading half of the older card-file import (FBrisaInput, brisinput.h). It turns
// one input file into the records of brisrecords.h and knows nothing of runs or windows: progress
// goes through four virtual hooks (silent here), so the reader also runs alone (tests, fuzzing).
//
// File layout, as read:
//   units line   optional; first token in column 1 starting with "*": metric when its second
//                character is 'Y', English otherwise. Without it the file is English and the first
//                line is the title.
//   title line   ignored.
//   plan line    "PLAN" in column 1: unless the next token starts with 'Y' the three lines after
//                it are skipped. Any other line is the first line of the card loop.
//   card lines   first token in column 1 and exactly "1", "2" n, "3" n, "5" n, "6" "1", "6" "2" or
//                "7/" (end); every other line belongs to the current card:
//                  2  roadways: name line (raw text), header lines ("CARS"/"MT"/"HT" flow speed)
//                     up to "L" "/", point lines (name x y z) up to the next "L" "/"
//                  3  barriers: name line, point lines (name x y top bottom [increment count] on
//                     the first) up to "A"/"R"/"S" "/"; after "S" a line "n k1 .. kn" of
//                     roadways (1-based, among those read so far) the barrier stands on
//                  5  receivers: lines of exactly name x y z (z = ground + 5 ft)
//                  6.2 shielding factors (only when asked for): the second line after the card
//                     line starts the values v or n*v, filling receiver x roadway cells with the
//                     receiver varying fastest; 0 leaves a cell without a factor
// A line keeps its first 79 characters (the rest of a longer one is dropped, as is a line end's
// carriage return). Numbers are read from the start of a token ("3*0.5" reads 3; no number is 0;
// a value beyond a 32-bit float is 0 too). A field whose token is missing repeats the token the
// cursor stands on: the field read before it on that line, or the line's first token.
// A last line without a line end counts in full.
#include <brismer/brisrecords.h>
#include <brismer/tokenizer.h>

#include <cstdint>
#include <iosfwd>

// Lines are kept to this many characters.
inline constexpr int kBrisLineLength = 79;
// The height of a receiver above its ground (feet) and its metric form (metres).
inline constexpr float kBrisReceiverHeight = 5.0f;
inline constexpr float kBrisReceiverHeightMetric = 5.0f * 0.3048f;

// Current card of the card loop.
enum class FBrisCard { None, Card1, Roadways, Barriers, Receivers, Card61, ShieldingFactors };

class FBrisaReader {
public:
    FBrisaReader();
    virtual ~FBrisaReader();
    FBrisaReader(const FBrisaReader&) = delete;
    FBrisaReader& operator=(const FBrisaReader&) = delete;

    // Reads the whole file from stream into File(): units, title and plan lines and the card loop,
    // which ends at the end of the stream, at "7/" or on a cancel of the progress. Shielding
    // factors are read only when shieldingFactors is set. → false when cancelled.
    bool Read(std::istream& stream, bool shieldingFactors);

    FBrisFile& File() { return file; }
    const FBrisFile& File() const { return file; }
    bool Cancelled() const { return cancelled; }
    // True when a NUL character was read: the file is no text file.
    bool SawBinary() const { return sawBinary; }

    // The declared and the read counts (declared ones from the card lines).
    int32_t DeclaredRoadways() const { return declaredRoadways; }
    int32_t DeclaredBarriers() const { return declaredBarriers; }
    int32_t DeclaredReceivers() const { return declaredReceivers; }
    int32_t RoadwaysRead() const { return roadwaysRead; }
    int32_t BarriersRead() const { return barriersRead; }
    int32_t ReceiversRead() const { return receiversRead; }

    // Number readers of one token text: optional blanks and sign, digits, for a real an optional
    // decimal point and exponent; reading stops at the first character that does not fit. No
    // number gives 0; an integer beyond 32 bits is held at the nearest end; a real beyond a
    // 32-bit float gives 0.
    static float RealOf(const char* text);
    static int32_t IntegerOf(const char* text);

protected:
    // Progress: the first text line, emptying the second one, the range, and the value (→ true
    // when the user cancelled). The reader calls them as it goes; they do nothing here.
    virtual void ProgressLine1(const char* text) {}
    virtual void ProgressClearLine2() {}
    virtual void ProgressRange(int low, int high) {}
    virtual bool ProgressStep(int value) { return false; }

    // The next line into the raw and the work buffer, tokenized; a pushed-back line is handed out
    // again as it stands. → false at the end of the stream (no line).
    bool ReadLine();
    // The current line is handed out again by the next ReadLine; the cursor goes to its first token.
    void PushBack();
    // True when the stream holds no more characters.
    bool AtEnd() const;

    // The record readers of the card loop: one roadway, one barrier (both
    // starting with the pushed-back name line), one receiver of the current line, one block of
    // shielding factors after the card line.
    void ReadRoadways();
    void ReadBarriers();
    void ReadReceivers();
    void ReadShieldingFactors();

    std::istream* stream = nullptr;
    char rawLine[kBrisLineLength + 1] = {};
    char workLine[kBrisLineLength + 1] = {};
    Tokenizer tokenizer;
    int32_t declaredReceivers = 0;
    int32_t declaredRoadways = 0;
    int32_t declaredBarriers = 0;
    int32_t receiversRead = 0;
    int32_t roadwaysRead = 0;
    int32_t barriersRead = 0;
    bool pushedBack = false;
    bool cancelled = false;
    bool sawBinary = false;
    FBrisFile file;

private:
    void ReadHead();
    void RunCardLoop(bool shieldingFactors);
    // Field readers: the cursor goes to token i when it exists, then the text under it is read.
    float RealField(int i);
    int32_t IntegerField(int i);
    // True when the current line's first token is first and its second is "/".
    bool IsTerminator(const char* first);
    void Step(int value);
};
