// Database error reports: caption, text and its limit, the message box and the recording reporter.
#include <appsvc/dberror.h>
#include <appsvc/testsupport.h>

#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the engine's own wording for a status at run time, so the expected texts below follow the
// library and are not typed in. The result becomes a std::string before the local buffer goes
// away.
std::string EngineText(int status) {
    char buffer[OdERROR_BUFSIZE];
    return OdError(buffer, sizeof buffer, nullptr, status, 0);
}

TEST(DbErrorReport, CaptionAndTextFollowTheStatus) {
    // Zero counts as an error here: the warning caption begins with the positive statuses.
    struct Case {
        int status;
        const char* caption;
    } cases[] = {{-2038, "DB Error"}, {-2005, "DB Error"}, {0, "DB Error"}, {1, "DB Warning"},
                 {2308, "DB Warning"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const FDbErrorReport report = FormatDbError(c.status, "nobject/prefer", 120);
        EXPECT_EQ(report.caption, c.caption);
        EXPECT_EQ(report.text, std::string(c.caption) + " (" + std::to_string(c.status) +
                                   ") at line: 120 of nobject/prefer \n" + EngineText(c.status));
    }
    // The loop compares the report with the same OdError call and would accept whatever wording it
    // gave. This line pins a fragment of the real text.
    EXPECT_NE(FormatDbError(-2038, "x", 1).text.find("older version"), std::string::npos);
}

TEST(DbErrorReport, TextIsCutAtItsLimit) {
    const std::string longSource(300, 's');
    EXPECT_EQ(FormatDbError(-2038, longSource.c_str(), 7).text.size(), kDbErrorTextLimit);
    // The first line whole, the engine's text cut to fill the rest.
    const std::string source = "calcsnd/" + std::string(92, 'c');
    const std::string firstLine = "DB Error (-7010) at line: 7 of " + source + " \n";
    const FDbErrorReport cut = FormatDbError(-7010, source.c_str(), 7);
    EXPECT_EQ(cut.text.size(), kDbErrorTextLimit);
    EXPECT_EQ(cut.text, firstLine + EngineText(-7010).substr(0, kDbErrorTextLimit - firstLine.size()));
    // A null source prints as nothing, which leaves two blanks before the line break. Calling
    // rfind from position 0 tests for a prefix.
    EXPECT_EQ(FormatDbError(-2002, nullptr, 3).text.rfind("DB Error (-2002) at line: 3 of  \n", 0),
              0u);
}

TEST(DbErrorReport, DefaultReporterShowsAStopBoxWithOk) {
    FScriptedMessageBox box(GTestFailureSink());
    // The expected text is a fragment: the full message begins with the caption and ends with the
    // engine's wording.
    box.Expect("(-2017) at line: 55 of nobject/trafic", kAnswerOk, "DB Error");
    FScopedMessageBox scope(box);
    EXPECT_EQ(ReportDbError(nullptr, -2017, "nobject/trafic", 55), kAnswerOk);
    ASSERT_EQ(box.Asked().size(), 1u);
    EXPECT_EQ(box.Asked()[0].style, static_cast<unsigned>(OdMB_OK | OdMB_ICONERROR));
}

TEST(DbErrorReport, RecordingReporterKeepsEveryReport) {
    FRecordingDbErrorReporter recorder;
    {
        // The inner block ends this scope before the second half of the test, which needs the
        // default reporter again.
        FScopedDbErrorReporter scope(recorder);
        FScriptedMessageBox box(GTestFailureSink());  // nothing may be shown
        FScopedMessageBox boxScope(box);
        EXPECT_EQ(ReportDbError(nullptr, -2005, "calcsnd/emit", 10), kAnswerOk);
        // A null source is recorded as an empty string, and the recorder answers OK for a warning
        // as it does for an error.
        EXPECT_EQ(ReportDbError(nullptr, 3, nullptr, 11), kAnswerOk);
    }
    ASSERT_EQ(recorder.Entries().size(), 2u);
    EXPECT_EQ(recorder.Entries()[0].status, -2005);
    EXPECT_EQ(recorder.Entries()[0].source, "calcsnd/emit");
    EXPECT_EQ(recorder.Entries()[1].line, 11);
    EXPECT_EQ(recorder.Entries()[1].source, "");
    // Out of scope the message-box reporter is back.
    FScriptedMessageBox box(GTestFailureSink());
    box.Expect("(-1) at line: 1 of a", kAnswerOk);
    FScopedMessageBox boxScope(box);
    ReportDbError(nullptr, -1, "a", 1);
}

}  // namespace
