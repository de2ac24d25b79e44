// Database error reports: the text, the installed reporter and the recording double.
#include <appsvc/dberror.h>

#include <odbasics/oderror.h>

#include <atomic>
#include <cstdio>

namespace {

// Turns a database status into a caption and text, and routes reports through one replaceable
// reporter. ReportDbError uses the installed reporter, or the shared message box one built here on
// first use; the recording reporter shows nothing, stores its arguments and answers OK.
FMessageBoxDbErrorReporter& DefaultReporter() {
    static FMessageBoxDbErrorReporter reporter;
    return reporter;
}

std::atomic<FDbErrorReporter*> installedReporter{nullptr};

FDbErrorReporter& CurrentReporter() {
    FDbErrorReporter* reporter = installedReporter.load();
    return reporter != nullptr ? *reporter : DefaultReporter();
}

}  // namespace

FDbErrorReport FormatDbError(int status, const char* source, int line) {
    FDbErrorReport report;
    // Zero counts as an error too: 0 and -5 give "DB Error", 7 gives "DB Warning".
    report.caption = status <= 0 ? "DB Error" : "DB Warning";
    char text[kDbErrorTextLimit + 1];
    // A long source name is cut at the buffer's end, which may also drop the closing newline.
    std::snprintf(text, sizeof text, "%s (%d) at line: %d of %s \n", report.caption.c_str(), status,
                  line, source != nullptr ? source : "");
    report.text = text;
    char explanation[OdERROR_BUFSIZE];
    OdError(explanation, sizeof explanation, nullptr, status, 0);
    report.text.append(explanation);
    // The appended explanation can pass the limit again, so the joined text is cut a second time.
    if (report.text.size() > kDbErrorTextLimit) report.text.resize(kDbErrorTextLimit);
    return report;
}

int FMessageBoxDbErrorReporter::Report(FWindow* owner, int status, const char* source, int line) {
    const FDbErrorReport report = FormatDbError(status, source, line);
    return AskUser(owner, report.text, report.caption, OdMB_OK | OdMB_ICONERROR);
}

int FRecordingDbErrorReporter::Report(FWindow* owner, int status, const char* source, int line) {
    entries.push_back({owner, status, source != nullptr ? source : "", line});
    return OdIDOK;
}

// Null brings the default back. The result is never null, so a caller can hand it back later to
// restore the earlier reporter.
FDbErrorReporter* SetDbErrorReporter(FDbErrorReporter* reporter) {
    FDbErrorReporter* previous = installedReporter.exchange(reporter);
    return previous != nullptr ? previous : &DefaultReporter();
}

int ReportDbError(FWindow* owner, int status, const char* source, int line) {
    return CurrentReporter().Report(owner, status, source, line);
}
