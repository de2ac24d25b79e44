#pragma once
// Reports of database results: ReportDbError shows a status with the source module and line that
// met it, followed by the engine's explanation of the code. The caller decides afterwards whether
// to go on. Reports go through an installable reporter: by default a message box (the installed
// one, see messagebox.h); tests install a recording reporter.
#include <appsvc/messagebox.h>

#include <string>
#include <vector>

// Longest report text, in characters; the engine's explanation is cut to fit.
inline constexpr std::size_t kDbErrorTextLimit = 251;

// Caption and text of the report of status met at line of source:
//   caption  "DB Error" for a status of 0 or below, "DB Warning" above 0;
//   text     "<caption> (<status>) at line: <line> of <source> \n" followed directly by the
//            engine's text of the status (OdError without prefix), at most kDbErrorTextLimit
//            characters in all.
// A null source reads as the empty text.
struct FDbErrorReport {
    std::string caption;
    std::string text;
};
FDbErrorReport FormatDbError(int status, const char* source, int line);

class FDbErrorReporter {
public:
    virtual ~FDbErrorReporter() = default;
    // Shows the report of status to the user (owned by owner, or none); returns the answer.
    virtual int Report(FWindow* owner, int status, const char* source, int line) = 0;
};

// The default reporter: the formatted report in the installed message box, stop icon, OK button.
class FMessageBoxDbErrorReporter : public FDbErrorReporter {
public:
    int Report(FWindow* owner, int status, const char* source, int line) override;
};

// Test double: keeps every report and answers OK; shows nothing.
class FRecordingDbErrorReporter : public FDbErrorReporter {
public:
    struct Entry {
        FWindow* owner;
        int status;
        std::string source;
        int line;
    };
    int Report(FWindow* owner, int status, const char* source, int line) override;
    const std::vector<Entry>& Entries() const { return entries; }
    void Clear() { entries.clear(); }

private:
    std::vector<Entry> entries;
};

// Installs reporter (null: the message-box reporter) and returns the previous one (never null).
// The caller keeps ownership.
FDbErrorReporter* SetDbErrorReporter(FDbErrorReporter* reporter);

// Reports status through the installed reporter and returns its answer.
int ReportDbError(FWindow* owner, int status, const char* source, int line);

// Installs a reporter for the scope and puts the previous one back.
class FScopedDbErrorReporter {
public:
    explicit FScopedDbErrorReporter(FDbErrorReporter& reporter)
        : previous(SetDbErrorReporter(&reporter)) {}
    ~FScopedDbErrorReporter() { SetDbErrorReporter(previous); }
    FScopedDbErrorReporter(const FScopedDbErrorReporter&) = delete;
    FScopedDbErrorReporter& operator=(const FScopedDbErrorReporter&) = delete;

private:
    FDbErrorReporter* previous;
};
