// String modules and the one-text loader.
#include <appsvc/resourcestring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ResourceString, ProgramTableHoldsTheQuotedTexts) {
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {25616, "You have changed input geometry which will cause the sound level results to be "
                "invalid.  If you save this run, the sound level results will be lost."},
        {25651, "You must save the changes to this run before Calculating Sound Results.  Save the "
                "changes?"},
        {25655, "You must First Apply Changes in Input Dialog \"%s\" before Calculating Sound "
                "Results.  Apply These Changes?"},
        {26003, "calculating at receivers..."},
        {26068, "An unsaved contour is present.\nProceeding with this operation will destroy "
                "it.\nProceed?"},
        {26070, "No contour to save"},
        {26078, "Receiver too close: "},
        {25065, "Unable to locate NMPLOT entry in rkv.ini."},
    };
    // The size counts the terminator, so up to 254 characters of a text fit; a longer entry in the
    // table would be cut and fail its comparison.
    FResourceString loader(&FStringTable::Program(), 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The text comes back as stored: the "%s" in 25655 is still there, and the caller has to
        // format it.
        EXPECT_STREQ(loader.Load(c.id), c.text);
    }
    // An unknown number gives an empty string and not null, so the result can be used as text
    // without a check.
    EXPECT_STREQ(loader.Load(12345), "");
}

TEST(ResourceString, LoaderCutsAndOverwritesItsOneBuffer) {
    FStringTable table;
    table.Set(1, "abcdefghij");
    table.Set(2, "xy");
    table.Set(3, "");
    // Five bytes hold four characters and the terminator, which is why "abcdefghij" comes back as
    // "abcd".
    FResourceString loader(&table, 5);
    const char* first = loader.Load(1);
    EXPECT_STREQ(first, "abcd");  // size - 1 characters
    const char* second = loader.Load(2);
    // A caller that needs an earlier text after the next Load has to copy it, because the pointer
    // stays the same while its contents change.
    EXPECT_EQ(first, second);  // the same buffer, overwritten
    EXPECT_STREQ(second, "xy");
    EXPECT_STREQ(loader.Load(3), "");
    EXPECT_STREQ(loader.Load(4), "");
}

TEST(ResourceString, NoModuleOrNoSizeGivesEmptyTexts) {
    FStringTable table;
    table.Set(7, "seven");
    // A zero or negative size still yields a readable empty string, so Load has a valid pointer to
    // return even without usable room.
    for (int size : {0, -3}) {
        SCOPED_TRACE(size);
        FResourceString loader(&table, size);
        EXPECT_STREQ(loader.Load(7), "");
    }
    FResourceString withoutModule(nullptr, 100);
    EXPECT_STREQ(withoutModule.Load(25616), "");
    FResourceString single(&table, 1);  // room for the terminator only
    EXPECT_STREQ(single.Load(7), "");
}

TEST(ResourceString, LoadStringWritesNothingWithoutRoom) {
    FStringTable table;
    table.Set(9, "nine");
    // The filler holds no terminator and shows whether a call has written anything.
    char buffer[4] = {'!', '!', '!', '!'};
    EXPECT_EQ(table.LoadString(9, buffer, 0), 0);
    EXPECT_EQ(buffer[0], '!');
    EXPECT_EQ(table.LoadString(9, nullptr, 4), 0);
    // The result counts the characters copied without the terminator: "nine" in 4 bytes becomes
    // "nin" and returns 3.
    EXPECT_EQ(table.LoadString(9, buffer, 4), 3);
    EXPECT_STREQ(buffer, "nin");
    // With room available, an unknown number still writes a terminator, so the "nin" from the call
    // before does not survive.
    EXPECT_EQ(table.LoadString(10, buffer, 4), 0);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
