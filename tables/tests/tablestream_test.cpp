// The cell streams: what the grid form and the comma-separated form make of the same row.
#include <tables/tablestream.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A row as the tables write one: " name", a number, an empty cell, a typed name, a character.
std::string WriteRow(tablestream& stream, const char* name) {
    stream << Space << name << EndCell;
    stream << 12.345 << Space << EndCell;
    stream << EndCell;
    WritePavementType(stream, 1) << Space << EndCell;
    stream << YesNo(true) << Space << EndLine;
    return stream.str();
}

TEST(TableStream, GridAndExportFormsOfOneRow) {
    spreadstream grid;
    EXPECT_EQ(WriteRow(grid, "R1"), " R1\t12.3 \t\tDGAC \tY \r\n");
    exportstream csv;
    EXPECT_EQ(WriteRow(csv, "R1"), "\"R1\",12.3,\"\",DGAC,\"Y\"\n");
    // The stream is rewound by str(): the next row starts afresh, its cell start with it.
    EXPECT_EQ(WriteRow(csv, "R2"), "\"R2\",12.3,\"\",DGAC,\"Y\"\n");
}

TEST(TableStream, ExportDoublesQuotesAndKeepsCommasInsideValues) {
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"A\"B", "\"A\"\"B\""},
        {"\"", "\"\"\"\""},
        {"a,b", "\"a,b\""},
        {"", "\"\""},
        {"Straße 5", "\"Straße 5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        exportstream csv;
        csv << c.value;
        EXPECT_EQ(csv.str(), c.written);
    }
}

TEST(TableStream, EmptyCellsExportTwoQuotesAndNothingAfterTheLastComma) {
    exportstream csv;
    csv << "a" << EndCell << EndCell << "b" << EndCell;
    EXPECT_EQ(csv.str(), "\"a\",\"\",\"b\",");
}

TEST(TableStream, PrecisionAndFieldWidth) {
    spreadstream grid;
    grid.SetPrecision(2);
    grid << 4.92f << EndCell;
    grid.SetPrecision(0);
    grid << 66.0f << EndCell;
    grid.SetFieldWidth(6);
    grid << "ab" << EndCell << "cd";
    EXPECT_EQ(grid.str(), "4.92\t66\tab    \tcd");
}

TEST(TableStream, TypedNames) {
    struct Case {
        tablestream& (*write)(tablestream&, int32_t);
        int32_t value;
        const char* text;
    } cases[] = {
        {WritePavementType, 0, "Average"}, {WritePavementType, 3, "PCC"},     {WritePavementType, 4, "<unknown>"},
        {WriteFlowControl, 0, ""},         {WriteFlowControl, 4, "Onramp"},   {WriteFlowControl, -1, "<unknown>"},
        {WriteVehicleType, 4, "Motorcycles"}, {WriteVehicleType, 8, "User 4"}, {WriteVehicleType, 9, "<unknown>"},
        {WriteMetric, 0, "LAeq1h"},        {WriteMetric, 1, "LAeq1h"},        {WriteMetric, 3, "Lden"},
        {WriteMetric, 4, "<unknown>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        exportstream csv;
        c.write(csv, c.value);
        EXPECT_EQ(csv.str(), c.text); // never quoted
    }
}

TEST(TableStream, LongTextIsNeverCutBelowItsLimit) {
    // A row far beyond the old 300-byte buffers stays whole; names stop at 255 characters.
    spreadstream grid;
    std::string long_(1000, 'x');
    grid << long_;
    EXPECT_EQ(grid.str().size(), 1000u);
    WriteString(grid, OdString(long_.c_str()));
    EXPECT_EQ(grid.str().size(), 255u);
}

}  // namespace
