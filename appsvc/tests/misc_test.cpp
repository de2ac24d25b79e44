// The batch log's wording, object and string output, and the console list view.
#include <appsvc/batchjob.h>
#include <appsvc/format.h>
#include <appsvc/listview.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// The run's name is placed between "Run" and the outcome. A code outside the known ones, such as
// -1, gets the same wording as a failed run.
TEST(BatchJob, LogLineNamesTheOutcome) {
    struct Case {
        int result;
        const char* line;
    } cases[] = {{kCalcComplete, "Run Main St complete."},
                 {kCalcCompletedWithErrors, "Run Main St completed with errors."},
                 {kCalcCancelled, "Run Main St cancelled."},
                 {kCalcFailed, "Run Main St failed to complete."},
                 {-1, "Run Main St failed to complete."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(BatchRunLogLine("Main St", c.result), c.line);
    }
    // A job that nobody has filled in asks for no recalculation and has no log.
    CalcBatchJob job;
    EXPECT_EQ(job.recalculate, 0);
    EXPECT_EQ(job.log, nullptr);
}

TEST(Format, StringsAndNamesAreCutAt255) {
    std::ostringstream out;
    // A null object is valid input and yields a fixed marker text instead of being dereferenced.
    FormatObjectName(out, nullptr);
    EXPECT_EQ(out.str(), "<<null OdObject>>");

    // 300 characters go in and 255 come out; the rest is dropped without a mark.
    const std::string text(300, 'a');
    std::ostringstream cut;
    FormatOdString(cut, OdString(text.c_str()));
    EXPECT_EQ(cut.str(), std::string(255, 'a'));

    std::ostringstream wide;
    // The source text is 16-bit, yet the stream receives plain 8-bit characters.
    FormatOdString(wide, OdString(u"Receiver R1"));
    EXPECT_EQ(wide.str(), "Receiver R1");

    std::ostringstream empty;
    FormatOdString(empty, OdString());
    EXPECT_EQ(empty.str(), "");
}

TEST(Format, TextInPlaceIsWhatTheStreamWrites) {
    const std::string longest(255, 'b'), longer(300, 'c');
    const struct Case {
        const char* what;
        OdString string;
    } cases[] = {{"8-bit", OdString("Point 17")},
                 {"16-bit", OdString(u"Receiver R1")},
                 {"empty", OdString()},
                 {"255 characters", OdString(longest.c_str())},
                 {"300 characters", OdString(longer.c_str())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        FormatOdString(out, c.string);
        // One byte more than the limit leaves room for the terminator when the text is cut to full
        // length, as with the 300-character case.
        char buffer[kFormatTextLimit + 1];
        // The filler makes a forgotten terminator visible: without one, the x characters after the
        // text would become part of the string compared below. This matters for the empty string
        // too, where the terminator is all that gets written.
        std::memset(buffer, 'x', sizeof buffer);
        // The returned pointer is the caller's own buffer, so the text lives only as long as that
        // buffer does.
        EXPECT_EQ(OdStringText(c.string, buffer), buffer);
        EXPECT_EQ(std::string(buffer), out.str());
    }
}

TEST(ListView, ConsoleWritesEveryLine) {
    std::ostringstream out;
    FConsoleListView view(out);
    view.SetTextAndTitle("Input Check", "run1");
    view.AddLine("examining receivers...");
    view.AddLine("");
    // Clear leaves what is already in the stream and adds nothing to it. In the expected text the
    // title comes before the text, and the empty line appears as a bare newline.
    view.Clear();
    EXPECT_EQ(out.str(), "== run1: Input Check\nexamining receivers...\n\n");
}

}  // namespace
