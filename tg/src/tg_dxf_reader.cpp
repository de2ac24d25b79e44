/*
 * Turns a DXF text stream into groups of a code line and a value line, finds sections by their
 * opening groups, and fills a drawing header from the HEADER section. Section searches read whole
 * groups through TG_DXFI_READ_GRPVAL; the header reader takes single lines, because it has to stop
 * between a code and its value. Both rest on tg_dxf_read_line, which leaves the stream at the
 * start of a line. The file position is the shared state: a section must be found before its
 * contents are read.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tg/tg_dxf.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_dxf_internal.h"
#include "tg_internal.h"
#include "tg_text.h"

// ---- Numbers and lines ------------------------------------------------------------------------

namespace {

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// n: the line's length.
void stripLineEnd(char* line, size_t n)
{
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
}

// A UTF-8 character cut in two at the end of a shortened line is dropped whole, so that the text
// kept stays well-formed.
void dropCutCharacter(char* line, size_t n)
{
    // Counts back over at most three continuation bytes, the most a UTF-8 character has after its
    // lead byte.
    size_t continuation = 0;
    while (continuation < 3 && continuation < n &&
           (static_cast<unsigned char>(line[n - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    // Without a lead byte there is nothing to judge, and the index below would wrap under zero.
    if (continuation == n)
        return;
    auto lead = static_cast<unsigned char>(line[n - 1 - continuation]);
    // The lead byte tells the full length. E2 82 at the end gives continuation 1 and length 3, and
    // 3 > 2 drops both bytes; a complete E2 82 AC gives 3 > 3 and stays.
    size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC0 && lead < 0xE0 ? 2 : 1;
    if (length > continuation + 1)
        line[n - 1 - continuation] = '\0';
}

} // namespace

double tg_dxf_real(const char* value)
{
    if (!value)
        return 0.0;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are passed over
    // first.
    const char* p = skipBlanks(value);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Locale-independent: the decimal point is always '.', whatever the program's locale.
    double d = 0.0;
    auto [end, ec] = std::from_chars(p, p + std::strlen(p), d, std::chars_format::general);
    // Words such as inf and nan parse without an error, hence the separate test for a finite
    // result.
    if (ec != std::errc() || end == p || !std::isfinite(d))
        return 0.0;
    return negative ? -d : d;
}

int32_t tg_dxf_int32(const char* value)
{
    if (!value)
        return 0;
    const char* p = skipBlanks(value);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Past INT32_MAX further digits are ignored, so v cannot exceed 21474836479 and fits 64
        // bits however long the number is. The limits below still see it as out of range.
        if (v <= INT32_MAX)
            v = v * 10 + (*p - '0');
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int16_t tg_dxf_int16(const char* value)
{
    // 40000 reads as 32767 and -40000 as -32768.
    int32_t v = tg_dxf_int32(value);
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

bool tg_dxf_read_line(FILE* stream, char* buffer)
{
    // The unlocked calls take no lock, so one stream must not be read from two threads at once.
    if (!fgets_unlocked(buffer, TG_DXF_VALUE_SIZE, stream))
        return false;
    size_t n = std::strlen(buffer);
    // A line longer than the buffer (long text, binary data) keeps what fits; the rest of it is
    // passed over so that the next read starts at the next line and the groups stay in step.
    if (n == TG_DXF_VALUE_SIZE - 1 && buffer[n - 1] != '\n') {
        int c;
        // A line of exactly 255 characters also gets here; the loop then takes just its LF.
        while ((c = getc_unlocked(stream)) != EOF && c != '\n') {
        }
        dropCutCharacter(buffer, n);
        n = std::strlen(buffer);
    }
    stripLineEnd(buffer, n);
    return true;
}

bool tg_dxf_skip_to_zero(FILE* stream, int16_t* code, char* value)
{
    // The group held on entry is not tested, so a caller standing on a 0 group moves on to the
    // next one.
    do {
        if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
            return false;
    } while (*code != 0);
    return true;
}

bool tg_dxf_append(LL_LIST* list, void* data, int16_t type)
{
    // A full list reports itself ("LISTFULL"), a failed allocation as a memory error.
    return list && LL_ADD_LIST_ITEM(list, 1, data, type);
}

// ---- Files and groups ---------------------------------------------------------------------------

FILE* TG_DXF_OPEN(const char* path, int16_t mode)
{
    static const char* const kModes[] = {"r", "w", "a", "r+", "w+", "a+"};
    FILE* stream = nullptr;
    // A null path or a mode outside 0 to 5 ends in the same NOFILE report as a file that cannot be
    // opened.
    if (path && mode >= 0 && mode <= 5)
        stream = TG_OPEN_FILE(path, kModes[mode]);
    if (!stream)
        tg_report_error("NOFILE", 1, "tg_dxf_open");
    return stream;
}

int16_t TG_DXF_BOF(FILE* stream)
{
    if (!stream)
        return 1;
    // An earlier pass may have run to the end; with its marks left set, tg_dxf_ended could report
    // the rewound stream as ended.
    std::clearerr(stream);
    return TG_SEEK_FILE(stream, 0, 0) == 0 ? 0 : 1;
}

int16_t TG_DXFI_READ_GRPVAL(FILE* stream, int16_t* code, char* value)
{
    if (!stream || !code || !value)
        return 1;
    char line[TG_DXF_VALUE_SIZE];
    if (!tg_dxf_read_line(stream, line))
        return 1;
    // Codes are 16-bit: the line's number is cut to 16 bits.
    int16_t c = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(tg_dxf_int32(line))));
    // The caller's code is set after both lines are in, so a group cut off by the end of the file
    // leaves it unchanged.
    if (!tg_dxf_read_line(stream, value))
        return 1;
    *code = c;
    return 0;
}

// ---- Sections -----------------------------------------------------------------------------------

namespace {

// A section starts at (0, SECTION) followed by (2, name): a group 2 anywhere else (a layer or a
// block named "BLOCKS", say) names something else. n 0: the whole name must match.
int16_t findSection(FILE* stream, int16_t fromCurrent, const char* name, size_t n)
{
    // Result 0 leaves the stream right after the name group, 1 means no stream or a failed rewind,
    // 2 that the file ended first.
    if (!stream)
        return 1;
    if (fromCurrent == 0 && TG_DXF_BOF(stream) != 0)
        return 1;
    int16_t code = 0;
    char value[TG_DXF_VALUE_SIZE];
    bool afterSectionStart = false;
    while (TG_DXFI_READ_GRPVAL(stream, &code, value) == 0) {
        if (afterSectionStart && code == 2 && (n ? tg_dxf_starts(value, name, n) : tg_dxf_is(value, name)))
            return 0;
        // The flag lasts for one group, so the name must follow SECTION directly.
        afterSectionStart = code == 0 && tg_dxf_is(value, "SECTION");
    }
    return 2;
}

} // namespace

int16_t TG_DXFI_FIND_HEADER_SECTION(FILE* stream, int16_t from_current)
{
    return findSection(stream, from_current, "HEADER", 6);
}

int16_t TG_DXFI_FIND_TABLE_SECTION(FILE* stream, int16_t from_current)
{
    return findSection(stream, from_current, "TABLES", 6);
}

int16_t TG_DXFI_FIND_BLOCKS_SECTION(FILE* stream, int16_t from_current)
{
    return findSection(stream, from_current, "BLOCKS", 0);
}

int16_t TG_DXFI_FIND_ENTITY_SECTION(FILE* stream, int16_t from_current)
{
    return findSection(stream, from_current, "ENTITIES", 8);
}

// ---- HEADER -------------------------------------------------------------------------------------

int16_t TG_DXFI_GETNXT_HEADER_VAR(FILE* stream, char* name, char* text, int32_t* ivalue, double* reals,
                                  int16_t* kind, int16_t* code)
{
    if (!stream || !name || !text || !ivalue || !reals || !kind || !code)
        return 0;
    // Nothing of an earlier variable stays in the outputs.
    text[0] = '\0';
    *ivalue = 0;
    for (int i = 0; i < TG_DXF_HEADER_REALS; ++i)
        reals[i] = 0.0;
    *kind = -1;

    char line[TG_DXF_VALUE_SIZE];
    // A negative code marks the first call. Later calls get the 9 or 0 that ended the previous
    // variable, whose value line, the next name, is still unread.
    if (*code < 0) {
        if (!tg_dxf_read_line(stream, line))
            return 0;
        *code = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(tg_dxf_int32(line))));
    }
    if (!tg_dxf_read_line(stream, name)) {
        name[0] = '\0';
        return 0;
    }
    if (*code != 9)
        return 0;

    int16_t count = 0;
    char value[TG_DXF_VALUE_SIZE];
    for (;;) {
        if (!tg_dxf_read_line(stream, line))
            return count;
        int16_t c = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(tg_dxf_int32(line))));
        // The ending group's value line is left for the next call. $EXTMIN with groups 10, 20 and
        // 30 returns 3 with kind 1, and code is 9 for the variable after it.
        if (c == 9 || c == 0) {
            *code = c;
            return count;
        }
        if (!tg_dxf_read_line(stream, value))
            return count;
        if (c < 10 || c == 999) {
            *kind = 0;
            std::memcpy(text, value, std::strlen(value) + 1);
        } else if ((c >= 10 && c <= 59) || (c >= 210 && c <= 239)) {
            *kind = 1;
            // Values past the buffer are counted, never stored.
            if (count < TG_DXF_HEADER_REALS)
                reals[count] = tg_dxf_real(value);
        } else if (c >= 60 && c <= 79) {
            *kind = 2;
            *ivalue = tg_dxf_int32(value);
        }
        // Groups outside the three ranges count too but leave kind alone, so the result is a
        // number of groups, not of stored values.
        if (count < INT16_MAX)
            ++count;
    }
}

int16_t TG_DXFI_GET_HEADER(FILE* stream, TG_HEADER* header)
{
    if (!stream || !header)
        return 0;
    if (TG_DXFI_FIND_HEADER_SECTION(stream, 0) != 0)
        return 0;
    char name[TG_DXF_VALUE_SIZE];
    char text[TG_DXF_VALUE_SIZE];
    int32_t ivalue = 0;
    double reals[TG_DXF_HEADER_REALS];
    int16_t kind = -1;
    int16_t code = -1;
    int16_t stored = 0;
    char* base = reinterpret_cast<char*>(header);
    for (;;) {
        int16_t n = TG_DXFI_GETNXT_HEADER_VAR(stream, name, text, &ivalue, reals, &kind, &code);
        if (n == 0)
            break;
        const TG_HEADER_VAR* var = TG_FIND_HEADER_VAR(name);
        if (!var || std::strcmp(name, "$INSBASE") == 0 || std::strcmp(name, "$SNAPUNIT") == 0)
            continue;
        // The write goes through an untyped offset, so the kind in the variable table has to agree
        // with the type of the TG_HEADER field there.
        void* field = base + var->offset;
        bool done = false;
        if (n == 1 && kind == 0) {
            if (text[0] != '\0' && var->kind == TG_HDR_TEXT) {
                tg_replace_text(static_cast<char**>(field), text);
                done = true;
            }
        } else if (n == 1 && kind == 2) {
            // The value is cut to 16 bits, not held at the limits as in tg_dxf_int16: 70000 is
            // stored as 4464.
            if (var->kind == TG_HDR_INT) {
                *static_cast<int16_t*>(field) =
                    static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ivalue)));
                done = true;
            }
        } else if (kind == 1 && n >= 1 && n <= 3) {
            // Coordinates that were not given are 0, since reals is cleared for each variable: a
            // 3D point with two values gets z 0.
            done = true;
            switch (var->kind) {
            case TG_HDR_REAL: *static_cast<double*>(field) = reals[0]; break;
            case TG_HDR_PNT2: *static_cast<TG_PNT_2D*>(field) = {reals[0], reals[1]}; break;
            case TG_HDR_PNT3: *static_cast<TG_PNT_3D*>(field) = {reals[0], reals[1], reals[2]}; break;
            default: done = false; break;
            }
        }
        if (done && stored < INT16_MAX)
            ++stored;
    }
    return stored;
}

int16_t tg_dxfi_read_header_section(FILE* stream, TG_HEADER* header)
{
    // A header from which nothing was stored counts as a failure, like a missing section.
    return TG_DXFI_GET_HEADER(stream, header) == 0 ? 1 : 0;
}
