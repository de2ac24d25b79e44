// Parameter sets, factory associations and version information.
#include <odcore/odassoc.h>
#include <odcore/odparams.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks name and value lists, the list of registered associations and the version texts. Lookups
// in a parameter set can carry a position that moves past each match, so repeated calls step
// through entries of the same name. Associations enter a process-wide list when constructed and
// leave it when destroyed, so the counts depend on which objects are alive.
TEST(ParameterSet, AppendFindSetDelete) {
    OdParameterSet set;
    EXPECT_EQ(set.Append(OdString("a"), OdString("1"), 0), 0);
    // The last argument decides on duplicates: 0 refuses a name already held with -2028, 1 adds a
    // second entry.
    EXPECT_EQ(set.Append(OdString("a"), OdString("2"), 0), -2028);
    EXPECT_EQ(set.Append(OdString("a"), OdString("2"), 1), 0);
    EXPECT_EQ(set.GetNum(), 2u);
    const OdString* value = nullptr;
    // The position is where the search starts and is set behind the match: 0 becomes 1, then 2. As
    // 2 equals the number of entries, the third search reports -2005.
    uint32_t pos = 0;
    EXPECT_EQ(set.Find(OdString("a"), value, &pos), 0);
    EXPECT_STREQ(value->StrGet(), "1");
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(set.Find(OdString("a"), value, &pos), 0);
    EXPECT_STREQ(value->StrGet(), "2");
    EXPECT_EQ(set.Find(OdString("a"), value, &pos), -2005);
    pos = 1;
    // The start is in range but no entry from there on matches, which gives -2026 instead.
    EXPECT_EQ(set.Find(OdString("b"), value, &pos), -2026);

    EXPECT_EQ(set.Set(OdString("c"), OdString("3")), 0);  // absent: appended
    EXPECT_EQ(set.GetNum(), 3u);
    pos = 5;
    // A position beyond the 3 entries is an error; nothing is appended, or the final count could
    // not be 0.
    EXPECT_EQ(set.Set(OdString("c"), OdString("4"), &pos), -2005);
    // Each call removes one entry, so two of the same name take two calls.
    EXPECT_EQ(set.Delete(OdString("a")), 0);
    EXPECT_EQ(set.Delete(OdString("a")), 0);
    EXPECT_EQ(set.Delete(OdString("a")), -2026);
    EXPECT_EQ(set.Delete(OdString("c")), 0);
    EXPECT_EQ(set.GetNum(), 0u);
}

TEST(ParameterSet, NumberAndBooleanLookups) {
    OdParameterList list;
    struct Number {
        const char* text;
        int result;
        int32_t value;
    } numbers[] = {{"12", 0, 12}, {"true", 0, 1}, {"false", 0, 0}, {"x", -2037, 0}, {"", 0, 0}};
    for (const Number& n : numbers) {
        SCOPED_TRACE(n.text);
        list.Set(OdString("n"), OdString(n.text));
        // Starts at a value no case expects, so the check shows that the result is written even on
        // failure: "x" gives -2037 and 0.
        int32_t value = 55;
        EXPECT_EQ(list.Find(OdString("n"), value), n.result);
        EXPECT_EQ(value, n.value);
    }
    // Unlike numbers, unknown words are no error: "yes" and "2" simply read as 0.
    struct Flag {
        const char* text;
        unsigned short value;
    } flags[] = {{"ON", 1}, {"enabled", 1}, {"1", 1}, {"2", 0}, {"yes", 0}};
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.text);
        list.Set(OdString("f"), OdString(f.text));
        unsigned short value = 9;
        EXPECT_EQ(list.Find(OdString("f"), value), 0);
        EXPECT_EQ(value, f.value);
    }
    unsigned short value = 9;
    EXPECT_EQ(list.Find(OdString("none"), value), -2026);
    OdParameterList copy(list);
    const OdString* name = nullptr;
    const OdString* text = nullptr;
    // Set replaces in place, so after all the loops the list holds just "n" at 0 and "f" at 1, and
    // index 2 is out of range.
    EXPECT_EQ(copy.Element(1, name, text), 0);
    EXPECT_STREQ(name->StrGet(), "f");
    EXPECT_EQ(copy.Element(2, name, text), -2005);
}

TEST(Assoc, ParsesBuildTimeAndRegistersOnce) {
    OdAssoc* kernel = OdAssoc::GetFirstAssoc();
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->name, nullptr);
    // The fields are found whatever characters separate them.
    for (const char* text : {"2001-02-03 04:05:06", "2001/02/03T04.05.06"}) {
        OdAssoc assoc(nullptr, nullptr, text);
        EXPECT_EQ(assoc.year, 2001);
        EXPECT_EQ(assoc.month, 2);
        EXPECT_EQ(assoc.day, 3);
        EXPECT_EQ(assoc.hour, 4);
        EXPECT_EQ(assoc.minute, 5);
        EXPECT_EQ(assoc.second, 6);
    }
    // Fields beyond the end of the text stay 0.
    OdAssoc shortText(nullptr, nullptr, "2001");
    EXPECT_EQ(shortText.year, 2001);
    EXPECT_EQ(shortText.month, 0);
    {
        OdAssoc a(nullptr, nullptr, nullptr);
        OdAssoc b(nullptr, nullptr, nullptr);
        int count = 0;
        // Adds 1 for each time the object turns up, so a double registration would give 2.
        for (OdAssoc* p = OdAssoc::GetFirstAssoc(); p; p = p->GetNext()) count += p == &a;
        EXPECT_EQ(count, 1);
    }
    int listed = 0;
    for (OdAssoc* p = OdAssoc::GetFirstAssoc(); p; p = p->GetNext()) ++listed;
    EXPECT_EQ(listed, 2);  // the kernel's own and shortText
}

TEST(VersionInfo, Texts) {
    char* compiler = nullptr;
    char* version = nullptr;
    char* date = nullptr;
    uint32_t number = 0;
    GetOdVersionInfo(&compiler, &number, &version, &date);
    EXPECT_STREQ(version, "ODAX 5.1.9.49 ");
    EXPECT_STREQ(date, "Aug 12 1999");
    EXPECT_NE(compiler, nullptr);
    EXPECT_GT(number, 0u);
    // Each result is optional, so a null pointer must be skipped.
    GetOdVersionInfo(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
