// What every maintenance worker shares: the report channel, the maintenance log file, the record
// dump, the area listing of a check with its type column, and the progress rule.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odmaint.h>
#include <odcore/odnote.h>

#include "odbasenames.h"

#include <odbasics/oderror.h>
#include <odstore/blkanalyse.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Gives the maintenance workers their common output: text goes to the exception object as
// information notes, to a log file, or to both. OdMaintLog owns one stdio stream from Open to
// Close, and its other calls do nothing while no stream is open. ReportAnalysis turns the areas of
// a check into text lines, using FormatAnalyseType for the type column, and sends each line to
// both outputs. OdMaintProgress decides how often a worker's progress reaches the exception
// object, which can answer by cancelling the run.
OdCheckIOCallback::~OdCheckIOCallback() = default;

// ---- the type column ------------------------------------------------------------------------

void FormatAnalyseType(char* column, unsigned long typeFlags) {
    if (!column) return;
    // Seven bytes are six dashes and the terminator, so the caller's buffer must hold at least 7
    // chars.
    std::memcpy(column, "------", 7);
    struct Letter {
        int column;
        uint32_t bit;
        char letter;
    };
    // Tested in this order: a later letter of the same column replaces an earlier one.
    static constexpr Letter kLetters[] = {
        {0, OdAREA_MERGEABLE, 'M'},     {0, OdAREA_CORRUPT, 'X'},
        {0, OdAREA_NO_CLASS, 'D'},      {0, OdAREA_NO_VERSION, 'V'},
        {1, OdAREA_IN_EXTENT, 'S'},     {1, OdAREA_NOT_IN_EXTENT, 'n'},
        {1, OdAREA_OTHER_POSITION, 'W'}, {2, OdAREA_OVERLAPS_NEXT, 'c'},
        {2, OdAREA_OVERLAPS, 'C'},      {3, OdAREA_DISTRIBUTED, 'b'},
        {3, OdAREA_COMPACT, 'B'},       {4, OdAREA_FIXED, 'x'},
        {4, OdAREA_MOVABLE, 'v'},       {5, OdAREA_USER_HEAD, 'U'},
        {5, OdAREA_USER_TAIL, 'u'},     {5, OdAREA_FREED, 'f'},
        {5, OdAREA_INTERNAL, 'i'},      {5, OdAREA_LEAK, 'L'},
    };
    // With OdAREA_CORRUPT and OdAREA_NO_CLASS both set, 'X' is written to column 0 and then
    // replaced by 'D', giving "D-----" if no other bit is set.
    for (const Letter& l : kLetters)
        if (typeFlags & l.bit) column[l.column] = l.letter;
}

// ---- the record dump ------------------------------------------------------------------------

int DumpRecordBytes(FILE* log, const unsigned char* data, unsigned long length) {
    if (!log || !data) return 1;
    for (unsigned long line = 0; line < length; line += 16) {
        // A dump of 20 bytes makes two lines: 16 bytes, then 20 - 16 = 4. The subtraction cannot
        // wrap because line stays below length.
        const unsigned long count = length - line < 16 ? length - line : 16;
        char text[17];
        for (unsigned long i = 0; i < 16; ++i) {
            if (i < count) {
                const unsigned char byte = data[line + i];
                std::fprintf(log, "%02x ", byte);
                text[i] = byte >= 32 && byte <= 127 ? static_cast<char>(byte) : '.';
            } else {
                // Three blanks stand in for the two digits and space of a missing byte, so the
                // text column of a short last line stays aligned.
                std::fputs("   ", log);
                text[i] = '.';
            }
        }
        text[16] = '\0';
        std::fprintf(log, "  %s \n", text);
    }
    return 1;
}

// ---- the log file ---------------------------------------------------------------------------

OdMaintLog::~OdMaintLog() { Close(); }

// On failure, name tells the cases apart: it is empty when no log file is configured, and holds
// the configured name when opening that file failed.
bool OdMaintLog::OpenConfigured(std::string& name) {
    name.clear();
    OdRoot* root = *OdBase::ODAX();
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config) return false;
    OdString value;
    if (config->Get(OdString("adminLogFile"), value) != 0 || value.IsEmpty()) return false;
    name = OdNameText(value);
    return !name.empty() && Open(name);
}

bool OdMaintLog::Open(const std::string& path) {
    // An earlier stream is closed first, since overwriting log would leak it; it stays closed even
    // if the new open fails.
    Close();
    // A new file is made owner-only; a symbolic link at the name is never followed, so the
    // log cannot be pointed at another file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Opened without O_TRUNC, so the old contents survive until the checks, made on the
        // descriptor rather than on the name, have passed.
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        // Only a regular file of our own is replaced.
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                        info.st_uid != geteuid() || ftruncate(fd, 0) != 0 ||
                        fchmod(fd, 0600) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    log = fdopen(fd, "w");
    // fdopen takes over the descriptor only on success, after which fclose closes it; on failure
    // it must be closed here.
    if (!log) ::close(fd);
    return log != nullptr;
}

void OdMaintLog::Close() {
    if (!log) return;
    std::fflush(log);
    std::fclose(log);
    // The null pointer makes a second Close, such as the destructor's after an explicit one, do
    // nothing.
    log = nullptr;
}

void OdMaintLog::Printf(const char* format, ...) {
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
}

void OdMaintLog::Flush() {
    if (log) std::fflush(log);
}

// ---- the progress rule ----------------------------------------------------------------------

bool OdMaintProgress::Step(int percent, int& status) {
    // After an earlier failure nothing more is reported, and the first error code is not
    // overwritten by a user break.
    if (status < 0) return true;
    constexpr int kItemsPerReport = 32;
    // A changed percentage is reported at once, an unchanged one every 32 items: after a report at
    // item 1, the next comes at item 33. This keeps cancelling possible while the percentage
    // stands still.
    if (percent != lastPercent || sinceReport >= kItemsPerReport) {
        lastPercent = percent;
        sinceReport = 0;
        if (except && except->ActionPending(static_cast<short>(percent)) != 0) {
            status = OdERR_USER_BREAK;
            return false;
        }
    }
    ++sinceReport;
    return true;
}

void OdMaintProgress::Finish(int status) {
    // Runs that failed for other reasons also report 100; only a cancelled one does not. The
    // answer is ignored, as nothing is left to cancel.
    if (status != OdERR_USER_BREAK && except) except->ActionPending(100);
}

// ---- the report channel and the area listing ------------------------------------------------

void OdLocalAdmin::ReportInfo(const char* text, long code) {
    OdExcept* except = base ? base->GetExcept() : nullptr;
    if (!except) return;
    OdInformation info;
    info.text = OdString(text ? text : "");
    info.value = static_cast<int32_t>(code);
    except->Information(info);
}

// A null areas still yields the legend, the headings and totals of zero. The log is optional and
// remains the caller's to close.
void OdLocalAdmin::ReportAnalysis(BlkAnalyseObj* areas, unsigned long selectMask, FILE* log) {
    auto say = [&](const char* text) {
        ReportInfo(text, 0);
        if (log) std::fprintf(log, "%s\n", text);
    };
    say("type legend :\n"
        "  f - freed cluster       i - internal record\n"
        "  U - user record(head)   u - tail of user record\n"
        "  x - not movable         v - movable\n"
        "  B - record is compact   b - record distributed\n"
        "  C - overlapping areas   c - overlapping areas with next\n"
        "  L - leak (unused/unreferenced area)\n"
        "  M - mergable with previous area\n"
        "  X - corrupt object      \n"
        "  D - no class            V - no version of class\n"
        "  S - object in allset    n -not in allset\n"
        "  W - object in allset but wrong secid      \n");
    say("position: blkid   ,  num   ,  type  ,  length  ,  refed_by,  refs_to");
    say("<------>  --------,  ------,  ------,  --------,  --------,  --------");
    // A request for overlaps also lists areas flagged only as overlapping their next neighbour.
    if (selectMask & OdAREA_OVERLAPS) selectMask |= OdAREA_OVERLAPS_NEXT;
    char line[160];
    const uint32_t count = areas ? areas->GetNum() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        BlkAnalyseItem* item = nullptr;
        if (areas->Get(&item, i) != 0 || !item) continue;
        // Skipped areas still use up their index, so the number in angle brackets is the position
        // in the full list: if only areas 2 and 5 match, the rows are numbered 2 and 5.
        if ((item->flags & selectMask) == 0) continue;
        char type[8];
        FormatAnalyseType(type, item->flags);
        // The '#' flag of the listing's layout has no effect on unsigned decimals: left out.
        std::snprintf(line, sizeof line, "<%6ld>  %8lu,  %6lu,  %6.6s,  %8lu,  %8lu,  %8lu",
                      static_cast<long>(i), static_cast<unsigned long>(item->firstId),
                      static_cast<unsigned long>(item->clusters), type,
                      static_cast<unsigned long>(item->bytes),
                      static_cast<unsigned long>(item->related1),
                      static_cast<unsigned long>(item->related2));
        say(line);
    }
    // The totals come from the analysis object's own counters, so selectMask does not reduce them.
    const struct {
        const char* label;
        uint32_t value;
    } totals[] = {
        {"total number of conflicts", areas ? areas->overlaps : 0},
        {"... within FreeStoreManagment", areas ? areas->freeOverlaps : 0},
        {"... between records", areas ? areas->recordOverlaps : 0},
        {"... between records and FSM", areas ? areas->mixedOverlaps : 0},
    };
    for (const auto& total : totals) {
        std::snprintf(line, sizeof line, "%-33.33s : %lu", total.label,
                      static_cast<unsigned long>(total.value));
        say(line);
    }
    // Pushes the listing out of the stdio buffer now, because the stream stays open after the
    // return.
    if (log) std::fflush(log);
}
