// The process-wide date and time formats: validation codes, replacement, reset and use from
// several threads at once.
#include <odquery/odoqlformat.h>
#include <odquery/odoqltypesys.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

// Checks the four formats that the whole process shares for dates, times, date-times and
// intervals. A format accepts a new text only if Validate returns 0, and the type system hands the
// current text out by type id. Because the settings outlive a single test, TearDown puts all four
// back to their defaults. The last test uses them from several threads at once.
class OqlFormats : public ::testing::Test {
protected:
    void TearDown() override {
        for (OdOqlFormat* f : {&OdOqlDateFormat(), &OdOqlTimeFormat(), &OdOqlDateTimeFormat(),
                               &OdOqlIntervalFormat()})
            f->Reset();
    }
};

TEST_F(OqlFormats, DefaultsAndValidationCodes) {
    EXPECT_EQ(Text(OdOqlDateFormat().Get()), "%m/%d/%Y");
    EXPECT_EQ(Text(OdOqlTimeFormat().Get()), "%H:%M:%S");
    EXPECT_EQ(Text(OdOqlDateTimeFormat().Get()), "%m/%d/%Y %H:%M:%S");
    EXPECT_EQ(Text(OdOqlIntervalFormat().Get()), "%d %H:%M:%S");

    struct Case {
        OdOqlFormat* format;
        const char* text;
        int code;
    };
    // Code 1 goes with a wrong number of "%" directives: the date default has 3, "%d/%m" has 2 and
    // "%H:%M:%S %p" has 4. An interval needs 4, so "%H:%M:%S" fails there while its count suits a
    // time. With code 2 the count is right and the text is refused for something else.
    const Case cases[] = {
        {&OdOqlDateFormat(), "%d.%m.%Y", 0},
        {&OdOqlDateFormat(), "%d/%m", 1},
        {&OdOqlDateFormat(), "%Y-%m-%d", 0},
        {&OdOqlDateFormat(), "%d,%m,%Y", 2},
        {&OdOqlTimeFormat(), "%H:%M:%S %p", 1},
        {&OdOqlTimeFormat(), "%H h %M:%S", 2},
        {&OdOqlTimeFormat(), "HMS%d%e%y", 0},  // letters count anywhere, directives by "%"
        {&OdOqlDateTimeFormat(), "%d.%m.%Y %H:%M:%S", 0},
        {&OdOqlIntervalFormat(), "%H:%M:%S", 1},
        {&OdOqlIntervalFormat(), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.format->Validate(OdString(c.text)), c.code);
    }
    // The format's own default has no directive to compare with, which gives code 3 even for a
    // text that has one.
    OdOqlFormat none("no directive");
    EXPECT_EQ(none.Validate(OdString("%d")), 3);
    EXPECT_EQ(OdOqlFormat::CountDirectives(OdString("")), 0);
    // Each percent sign counts, so a doubled one is not treated as an escape.
    EXPECT_EQ(OdOqlFormat::CountDirectives(OdString("%%d")), 2);
}

TEST_F(OqlFormats, SetKeepsTheSettingOnRejectionAndResetGoesBack) {
    EXPECT_EQ(OdOqlDateFormat().Set(OdString("%d.%m.%Y")), 0);
    EXPECT_EQ(Text(OdOqlDateFormat().Get()), "%d.%m.%Y");
    EXPECT_EQ(OdOqlDateFormat().Set(OdString("%d/%m")), 1);
    EXPECT_EQ(Text(OdOqlDateFormat().Get()), "%d.%m.%Y");
    OdOqlDateFormat().Reset();
    EXPECT_EQ(Text(OdOqlDateFormat().Get()), "%m/%d/%Y");

    EXPECT_EQ(OdOqlIntervalFormat().Set(OdString("%d %H:%M")), 1);
    EXPECT_EQ(Text(OdOqlIntervalFormat().Get()), "%d %H:%M:%S");
}

TEST_F(OqlFormats, EachDateAndTimeTypeIdHasItsFormat) {
    // A time format other than the default shows that the lookup by type id returns the current
    // setting.
    ASSERT_EQ(OdOqlTimeFormat().Set(OdString("%H.%M.%S")), 0);
    struct Case {
        int typeId;
        const char* format;
    };
    const Case cases[] = {
        {12, "%m/%d/%Y"}, {22, "%m/%d/%Y"}, {13, "%H.%M.%S"}, {23, "%H.%M.%S"},
        {19, "%m/%d/%Y %H:%M:%S"}, {24, "%m/%d/%Y %H:%M:%S"}, {25, "%d %H:%M:%S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        OdString format;
        EXPECT_EQ(OdOqlStaticTypes::GetFormatForType(static_cast<char>(c.typeId), format), 0);
        EXPECT_EQ(Text(format), c.format);
    }
    // For ids without a format the call returns -1 and leaves the caller's string as it was.
    for (int typeId : {11, 0, 27, 100}) {
        SCOPED_TRACE(typeId);
        OdString format("untouched");
        EXPECT_EQ(OdOqlStaticTypes::GetFormatForType(static_cast<char>(typeId), format), -1);
        EXPECT_EQ(Text(format), "untouched");
    }
}

// Threads set, read and reset the formats at once: every read is one of the texts set, never a
// freed or half-written one (ASan and ThreadSanitizer watch the accesses).
TEST_F(OqlFormats, ThreadsSetAndReadFormatsAtOnce) {
    const char* const dates[] = {"%m/%d/%Y", "%d.%m.%Y", "%Y-%m-%d"};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &dates, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // The parity of t + i picks the format, so each thread switches between the two.
                // For t = 1 and i = 4 the sum 5 is odd: the date format is set to dates[5 % 3],
                // which is "%Y-%m-%d".
                OdOqlFormat& f = (t + i) % 2 ? OdOqlDateFormat() : OdOqlDateTimeFormat();
                if (&f == &OdOqlDateFormat()) {
                    if (i % 7 == 0)
                        f.Reset();
                    else
                        f.Set(OdString(dates[(t + i) % 3]));
                    const std::string read = Text(f.Get());
                    // Another thread may have set the format since, so any of the three texts is
                    // right, not just the one set above. The Reset text is dates[0].
                    if (read != dates[0] && read != dates[1] && read != dates[2]) ++wrong;
                } else {
                    OdString format;
                    OdOqlStaticTypes::GetFormatForType(24, format);
                    // No thread sets the date-time format, so it must keep its default while the
                    // date format changes beside it.
                    if (Text(format) != "%m/%d/%Y %H:%M:%S") ++wrong;
                }
            }
        });
    }
    // The threads use dates and wrong by reference, so they must end before the total is read and
    // the locals go.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
