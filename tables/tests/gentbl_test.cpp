// The table framework through the receiver table: the header block's placeholders, hidden rows
// in virtual mode, printing to PDF, export failures and the print-and-close of the templates.
#include "tables_fixture.h"

#include <tables/rcvrtbl.h>

#include <ui/tableprinters.h>

#include <fstream>

namespace tables_test {
namespace {

class FrameworkTest : public TableTest {
protected:
    FReceiverInputTable* Open(FGVSDocument* run) {
        EXPECT_TRUE(OpenReceiverInputTable(run));
        uiframe::testing::Pump();
        return LastTable<FReceiverInputTable>(run);
    }
    // The expanded cells of the header row at list index.
    static std::vector<std::string> HeaderCells(FTableView& table, int index) {
        auto* row = dynamic_cast<FHeaderRow*>(table.GetRows()[index]);
        if (row == nullptr) return {};
        std::string text = row->GetText();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::vector<std::string> cells;
        size_t start = 0;
        while (true) {
            size_t tab = text.find('\t', start);
            cells.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        return cells;
    }
    static std::string Trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

TEST_F(FrameworkTest, HeaderPlaceholdersExpandFromTheRunAndTheTable) {
    FGVSDocument* run = SavedRun("header", [](OdBase*) { return 0; });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    // List index = grid row of the table's header (the blank row comes first).
    struct Case {
        int index, col;
        const char* text;
    } cases[] = {
        {4, 1, "INPUT: RECEIVERS"},      // %T
        {2, 7, "RKV 2.0"},               // %V
        {5, 2, "<Project Name?>"},       // %p of an empty project
        {1, 1, "<Organization?>"},       // %O
        {6, 2, "<Run Title?>"},          // %r
        {11, 8, "LAeq1h"},               // %c
        {13, 4, "ft"},                   // %uL, English
        {5, 1, "PROJECT/CONTRACT:"},     // %P
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> cells = HeaderCells(*table, c.index);
        ASSERT_GE(cells.size(), static_cast<size_t>(c.col));
        EXPECT_EQ(Trimmed(cells[static_cast<size_t>(c.col - 1)]), c.text);
    }
    // %D: "15 December 2026" (day, full month name, year).
    const std::string date = Trimmed(HeaderCells(*table, 1)[6]);
    EXPECT_NE(date.find(' '), std::string::npos);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[0])));

    // %p spans its empty cells 3 to 5: padded to trunc(3 x (5 + 5 + 10 + 10)) characters and boxed:
    // a left edge on column 2, none inside, the right edge on column 6 and a left one on 7.
    auto* project = dynamic_cast<FHeaderRow*>(table->GetRows()[5]);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(HeaderCells(*table, 5)[1].size(), 90u);
    const std::vector<int16_t>& borders = project->GetBorders();
    EXPECT_EQ(borders[1] & 1, 1);
    EXPECT_EQ(borders[2] & 3, 0);
    EXPECT_EQ(borders[5] & 2, 2);
    EXPECT_EQ(borders[6] & 1, 1);
    // %T followed by "%x" does not span.
    EXPECT_EQ(HeaderCells(*table, 4)[0], "INPUT: RECEIVERS");

    // Notification 50 re-expands the header from the preferences; 51 after the switch to metric.
    FPreferences* preferences = run->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->theProject = "Route 9";
    preferences->theUnits = 1;
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnPreferencesChanged, 0);
    EXPECT_EQ(Trimmed(HeaderCells(*table, 5)[1]), "Route 9");
    // Repeated expansion gives the same borders.
    EXPECT_EQ(project->GetBorders(), borders);
    ASSERT_TRUE(run->Commit(true));
    ASSERT_TRUE(run->Revert(false));
    table = LastTable<FReceiverInputTable>(run);
    ASSERT_NE(table, nullptr);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnUnitsChanged, 0);
    EXPECT_EQ(Trimmed(HeaderCells(*table, 13)[3]), "m");
    Picture(*table, "receiver-table-header");
}

// A table of four columns whose title row 5 holds "%p" and empty cells to its end, and row 6
// the atmospherics: the smallest header that shows a span reaching the last column.
class TinyTable : public FTableView {
public:
    TinyTable(FGVSDocument& run) : FTableView(run, nullptr, 11100) {}
    int SetupHeader() override {
        grid->SSSetMaxCols(4);
        for (int col = 1; col <= 4; ++col) grid->SSSetColWidth(col, 10);
        grid->SSSetData(1, 5, "%P");
        grid->SSSetData(2, 5, "%p");
        grid->SSSetData(1, 6, "%%");
        grid->SSSetData(2, 6, "%m");
        grid->SSSetData(3, 6, "%x");
        grid->SSSetData(1, 8, "%v1");
        grid->SSSetData(1, 9, "%uS");
        return 10;
    }
    int GetRowCount() override { return 0; }
    const char* GetViewName() const override { return "Tiny Table"; }
};

TEST_F(FrameworkTest, SpanToTheLastColumnAndAtmosphericsInBothUnits) {
    FGVSDocument* run = SavedRun("tiny", [](OdBase*) { return 0; });
    ASSERT_NE(run, nullptr);
    auto* table = new TinyTable(*run);
    uiframe::TApplication::Current()->EvNewView(*table);
    uiframe::testing::Pump();
    ASSERT_EQ(table->GetHeaderRows(), 11);
    std::vector<std::string> project = HeaderCells(*table, 5);
    // Columns 2 and 3 (all but the last following column): 3 x 20 characters.
    EXPECT_EQ(project[1].size(), 60u);
    auto* row = dynamic_cast<FHeaderRow*>(table->GetRows()[5]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetBorders()[1] & 1, 1);
    EXPECT_EQ(row->GetBorders()[3] & 2, 0); // no right edge at the last column
    std::vector<std::string> atmospherics = HeaderCells(*table, 6);
    EXPECT_EQ(atmospherics[0], "%"); // "%%" writes one percent sign and does not span
    EXPECT_EQ(atmospherics[1], " 68 deg F, 50% RH ");
    EXPECT_EQ(Trimmed(HeaderCells(*table, 8)[0]), "<unknown>"); // %v without a vehicle type
    EXPECT_EQ(HeaderCells(*table, 9)[0], "mph");
    SetRunUnits(*run, 1);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnUnitsChanged, 0);
    EXPECT_EQ(HeaderCells(*table, 6)[1], " 20 deg C, 50% RH ");
    EXPECT_EQ(HeaderCells(*table, 9)[0], "km/h");
}

TEST_F(FrameworkTest, HiddenRowsStayHiddenWhileScrollingAndShowAllRowsShowsThem) {
    FGVSDocument* run = SavedRun("many", [](OdBase* base) {
        int r = 0;
        for (int i = 0; i < 10030 && r >= 0; ++i) {
            ReceiverSpec spec;
            const std::string name = "R" + std::to_string(i);
            spec.name = name.c_str();
            r = StoreReceiver(base, spec);
        }
        return r;
    });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    FSpreadSheet& grid = *table->GetGrid();
    EXPECT_EQ(grid.SSVGetMax(), table->GetRows().GetItemsInContainer());
    const int first = table->GetHeaderRows() + 3;
    Show(*table, first - 2);
    grid.SSSetSelectBlock(1, first, -1, first + 1);
    table->CmHideRows();
    EXPECT_TRUE(grid.IsRowHidden(first));
    EXPECT_TRUE(grid.IsRowHidden(first + 1));
    // Only the rows in view and the buffer were ever rendered.
    int loaded = 0;
    for (int i = 0; i < table->GetRows().GetItemsInContainer(); ++i) loaded += table->GetRows()[i]->IsLoaded();
    EXPECT_LT(loaded, 200);

    Show(*table, first + 10000);
    EXPECT_FALSE(grid.IsRowBuffered(first));
    Show(*table, first - 2);
    EXPECT_TRUE(grid.IsRowBuffered(first));
    EXPECT_TRUE(grid.IsRowHidden(first));
    EXPECT_TRUE(grid.IsRowHidden(first + 1));
    EXPECT_FALSE(grid.IsRowHidden(first + 2));
    Picture(*table, "receiver-table-hidden");

    table->CmShowAllRows();
    EXPECT_FALSE(grid.IsRowHidden(first));
    EXPECT_FALSE(table->GetRows()[first - 1]->IsHidden());
}

TEST_F(FrameworkTest, PrintShowsHeaderFooterAndHiddenRowsThenHidesThemAgain) {
    FGVSDocument* run = SavedRun("print", [](OdBase* base) {
        int r = 0;
        for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) {
            ReceiverSpec spec;
            spec.name = name;
            r = std::min(r, StoreReceiver(base, spec));
        }
        return r;
    });
    ASSERT_NE(run, nullptr);
    FPreferences* preferences = run->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->theProject = "Route 9";
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    Show(*table);
    FSpreadSheet& grid = *table->GetGrid();
    const int bravo = GridRowOf(*table, RowNamed(*table, " Bravo"));
    grid.SSSetSelectBlock(1, bravo, -1, bravo);
    table->CmHideRows();
    ASSERT_TRUE(grid.IsRowHidden(bravo));

    const std::string pdf = PrintToPdf("receivers");
    ASSERT_TRUE(table->PrintTable(true));
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("INPUT: RECEIVERS"), std::string::npos) << text;
    EXPECT_NE(text.find("Route 9"), std::string::npos);
    EXPECT_NE(text.find(run->GetDocPath()), std::string::npos);
    EXPECT_NE(text.find("  1"), std::string::npos);
    EXPECT_NE(text.find(TableDateText()), std::string::npos);
    EXPECT_NE(text.find("Bravo"), std::string::npos); // hidden on screen, printed
    EXPECT_NE(text.find("Delta"), std::string::npos);
    // Back on screen the row is hidden again.
    Show(*table);
    EXPECT_TRUE(grid.IsRowHidden(bravo));

    // Three selected rows print only those.
    table->CmShowAllRows();
    const int h = table->GetHeaderRows();
    grid.SSSetSelectBlock(1, h + 1, -1, h + 3);
    std::vector<std::string> chosen;
    for (int r = h + 1; r <= h + 3; ++r) chosen.push_back(Cells(table->GetRows()[r - 1])[0].substr(1));
    const std::string part = PrintToPdf("three");
    ASSERT_TRUE(table->PrintTable(true));
    const std::string partText = PdfText(part);
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        const bool wanted = std::find(chosen.begin(), chosen.end(), name) != chosen.end();
        EXPECT_EQ(partText.find(name) != std::string::npos, wanted) << name;
    }
    EXPECT_EQ(partText.find("Receiver"), std::string::npos); // no header rows in the range
}

TEST_F(FrameworkTest, OpenAndPrintTableLeavesTheOpenTableAndReportsAFailingPrinter) {
    FGVSDocument* run = SavedRun("printclose", [](OdBase* base) { return StoreReceiver(base, ReceiverSpec{}); });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* open = Open(run);
    ASSERT_NE(open, nullptr);
    const std::string pdf = PrintToPdf("printed");
    EXPECT_TRUE(PrintTableByTitle(run, "Receivers (Input)"));
    uiframe::testing::Pump();
    EXPECT_NE(PdfText(pdf).find("R1"), std::string::npos);
    int tables = 0;
    for (uiframe::TView* view : run->Views()) tables += dynamic_cast<FReceiverInputTable*>(view) != nullptr;
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(LastTable<FReceiverInputTable>(run), open);

    // A printer that cannot write its output: false, and the print-tables command says so.
    printer->GetSetup().OutputName = (directory / "missing" / "out.pdf").string();
    EXPECT_FALSE(PrintReceiverInputTable(run));
    uiframe::testing::Pump();
    tables = 0;
    for (uiframe::TView* view : run->Views()) tables += dynamic_cast<FReceiverInputTable*>(view) != nullptr;
    EXPECT_EQ(tables, 1);
}

TEST_F(FrameworkTest, ExportIntoAnUnwritableDirectoryShowsTheReasonAndLeavesNoFile) {
    FGVSDocument* run = SavedRun("export", [](OdBase* base) { return StoreReceiver(base, ReceiverSpec{}); });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    const fs::path locked = directory / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0; // root writes anyway: the error then comes from a missing directory
    const fs::path target = root ? directory / "missing" / "t.csv" : locked / "t.csv";
    script->AnswerFileDialogs({{uiframe::IDOK, target.string()}});
    script->AnswerMessageBoxes({uiframe::IDOK});
    table->ExportTable();
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_NE(script->MessageBoxes()[0].text.find(target.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(locked));

    // An existing file stays as it was when the export fails; Cancel writes nothing.
    const fs::path kept = directory / "kept.csv";
    std::ofstream(kept) << "old";
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
    if (!root) {
        EXPECT_NE(table->ExportTo(kept.string()), 0);
        std::ifstream in(kept);
        std::string old;
        std::getline(in, old);
        EXPECT_EQ(old, "old");
    }
    fs::permissions(directory, fs::perms::owner_all);
    fs::permissions(locked, fs::perms::owner_all);
    script->AnswerFileDialogs({{uiframe::IDCANCEL, ""}});
    table->ExportTable();
    EXPECT_EQ(script->MessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace tables_test
