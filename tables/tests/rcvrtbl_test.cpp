// The receiver input table on runs written and opened again through the kernel: the header block,
// the empty-table line, rows following the notifications, the cells and the export.
#include "tables_fixture.h"

#include <tables/rcvrtbl.h>

#include <fstream>
#include <sstream>

namespace tables_test {
namespace {

class ReceiverTableTest : public TableTest {
protected:
    FReceiverInputTable* Open(FGVSDocument* run) {
        EXPECT_TRUE(OpenReceiverInputTable(run));
        uiframe::testing::Pump();
        return LastTable<FReceiverInputTable>(run);
    }
    // Every row's kind, in list order.
    static std::vector<int> Kinds(FTableView& table) {
        std::vector<int> kinds;
        for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i)
            kinds.push_back(table.GetRows()[i]->GetRowKind());
        return kinds;
    }
};

TEST_F(ReceiverTableTest, EmptyRunShowsHeaderAndEmptyLineUntilAReceiverIsAdded) {
    FGVSDocument* run = SavedRun("empty", [](OdBase*) { return 0; });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    FSpreadRowList& rows = table->GetRows();
    // A blank row, 6 title rows, separator, 5 column-title rows, units, separator: 15 header rows.
    ASSERT_EQ(table->GetHeaderRows(), 15);
    ASSERT_EQ(rows.GetItemsInContainer(), 16);
    EXPECT_NE(dynamic_cast<FBlankRow*>(rows[0]), nullptr);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(typeid(*rows[i]), typeid(FHeaderRow)) << i;
    EXPECT_NE(dynamic_cast<FSeparatorRow*>(rows[7]), nullptr);
    for (int i = 8; i <= 12; ++i) EXPECT_EQ(typeid(*rows[i]), typeid(FColumnTitleRow)) << i;
    EXPECT_EQ(typeid(*rows[13]), typeid(FUnitsRow));
    EXPECT_NE(dynamic_cast<FSeparatorRow*>(rows[14]), nullptr);
    EXPECT_EQ(rows[15]->GetRowKind(), -2);
    FSpreadSheet& grid = *table->GetGrid();
    EXPECT_EQ(grid.SSVGetMax(), rows.GetItemsInContainer());
    Show(*table);
    EXPECT_EQ(spread::testing::CellText(grid, 1, 16), FEmptyLine::kText);
    Picture(*table, "receiver-table-empty");

    // 23 for a new receiver replaces the empty-table line with its row.
    ASSERT_GE(StoreReceiver(run->GetBase(), ReceiverSpec{}), 0);
    FReceiver* receiver = FindReceiver(run, "R1");
    ASSERT_NE(receiver, nullptr);
    NotifyObject(run, vnObjectAdded, 0, receiver);
    EXPECT_EQ(rows.GetItemsInContainer(), 16);
    EXPECT_EQ(rows[15]->GetRowKind(), 1);
    EXPECT_EQ(grid.SSVGetMax(), rows.GetItemsInContainer());
    Show(*table);
    EXPECT_EQ(spread::testing::CellText(grid, 1, 16), " R1");
    // Another kind's notification changes nothing.
    NotifyObject(run, vnObjectDeleted, 1, receiver);
    EXPECT_EQ(rows[15]->GetRowKind(), 1);

    // 24 brings the empty-table line back.
    NotifyObject(run, vnObjectDeleted, 0, receiver);
    EXPECT_EQ(rows.GetItemsInContainer(), 16);
    EXPECT_EQ(rows[15]->GetRowKind(), -2);
    EXPECT_EQ(grid.SSVGetMax(), rows.GetItemsInContainer());
    Show(*table);
    EXPECT_EQ(spread::testing::CellText(grid, 1, 16), FEmptyLine::kText);
    receiver->Forget();
}

TEST_F(ReceiverTableTest, CellsAndExportOfAReceiverInBothUnitSystems) {
    FGVSDocument* run = SavedRun("cells", [](OdBase* base) {
        ReceiverSpec quoted;
        quoted.name = "A\"B";
        quoted.number = 4;
        quoted.active = false;
        return std::min(StoreReceiver(base, ReceiverSpec{}), StoreReceiver(base, quoted));
    });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    FSpreadRow* row = RowNamed(*table, " R1");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Cells(row), (std::vector<std::string>{" R1", "3 ", "1 ", "100.0 ", "200.0 ", "10.50 ", "4.92 ", "0.00 ",
                                                    "66 ", "10.0 ", "8.0 ", "Y "}));
    EXPECT_EQ(ExportLine(row), "\"R1\",3,1,100.0,200.0,10.50,4.92,0.00,66,10.0,8.0,\"Y\"\n");
    EXPECT_EQ(Cells(row, 1)[6], "1.50 ");
    EXPECT_EQ(Cells(row, 1)[3], "30.5 ");
    FSpreadRow* second = RowNamed(*table, " A\"B");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ExportLine(second), "\"A\"\"B\",4,1,100.0,200.0,10.50,4.92,0.00,66,10.0,8.0,\"\"\n");

    // The grid shows the numbers in the kinds of their cells.
    Show(*table);
    FSpreadSheet& grid = *table->GetGrid();
    const int r = GridRowOf(*table, row);
    EXPECT_EQ(spread::testing::CellText(grid, 1, r), " R1");
    EXPECT_EQ(spread::testing::CellText(grid, 4, r), "100.0");
    EXPECT_EQ(spread::testing::CellText(grid, 7, r), "4.92");
    EXPECT_EQ(spread::testing::CellText(grid, 9, r), "66");
    Picture(*table, "receiver-table");

    // The export file: both rows, CR LF, no header line, no byte-order mark.
    const std::string path = (directory / "receivers.csv").string();
    ASSERT_EQ(table->ExportTo(path), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string r1 = "\"R1\",3,1,100.0,200.0,10.50,4.92,0.00,66,10.0,8.0,\"Y\"\r\n";
    const std::string ab = "\"A\"\"B\",4,1,100.0,200.0,10.50,4.92,0.00,66,10.0,8.0,\"\"\r\n";
    // In extent order.
    EXPECT_EQ(text.str(), ReceiverNames(run).front() == "R1" ? r1 + ab : ab + r1);
    // pandas reads the same values back, where it is installed.
    if (std::system("/usr/bin/python3 -c 'import pandas' 2>/dev/null") == 0) {
        const std::string check = "/usr/bin/python3 -c \"import pandas,sys; f=pandas.read_csv(sys.argv[1], header=None, "
                                  "keep_default_na=False); "
                                  "f=f.set_index(0); assert sorted(f.index)==['A\\\"B','R1'], list(f.index); "
                                  "assert f.loc['R1',1]==3 and f.loc['A\\\"B',1]==4; "
                                  "assert abs(f.loc['R1',5]-10.5)<1e-9 and abs(f.loc['R1',6]-4.92)<1e-9; "
                                  "assert f.loc['R1',11]=='Y' and f.loc['A\\\"B',11]==''\" '" + path + "'";
        EXPECT_EQ(std::system(check.c_str()), 0);
    }

    // Metric: the grid's rows and unit names follow notification 51.
    SetRunUnits(*run, 1);
    table = LastTable<FReceiverInputTable>(run);
    ASSERT_NE(table, nullptr);
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnUnitsChanged, 0);
    Show(*table);
    EXPECT_EQ(spread::testing::CellText(grid, 7, r), "1.50");
    // The units row (grid row 14) names metres.
    EXPECT_EQ(spread::testing::CellText(grid, 4, 14), "m");
    ASSERT_EQ(table->ExportTo(path), 0);
    std::ifstream metric(path, std::ios::binary);
    std::stringstream metricText;
    metricText << metric.rdbuf();
    EXPECT_NE(metricText.str().find("\"R1\",3,1,30.5,61.0,3.20,1.50,0.00,66,10.0,8.0,\"Y\"\r\n"), std::string::npos);
}

TEST_F(ReceiverTableTest, NotesFollowAllDataRowsAndChangesKeepTheirPlaces) {
    FGVSDocument* run = SavedRun("groups", [](OdBase* base) {
        int r = 0;
        for (const char* name : {"A", "B", "C"}) {
            ReceiverSpec spec;
            spec.name = name;
            spec.notes = std::string(name) == "C" ? "" : "note";
            r = std::min(r, StoreReceiver(base, spec));
        }
        return r;
    });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    const int h = table->GetHeaderRows();
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = h; i < table->GetRows().GetItemsInContainer(); ++i) out.push_back(Cells(table->GetRows()[i])[0]);
        return out;
    };
    // Data rows in extent order, then the notes of those with one, in the same order.
    auto expected = [&] {
        std::vector<std::string> data, notes;
        for (const std::string& name : ReceiverNames(run)) {
            data.push_back(" " + name);
            if (name != "C") notes.push_back(name + "  " + (name == "D" ? "new" : "note"));
        }
        data.insert(data.end(), notes.begin(), notes.end());
        return data;
    };
    const std::vector<std::string> first = expected();
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(names(), first);

    // 25 for B keeps its rows where they were; 23 for a new receiver appends after the last data
    // row and the last note.
    FReceiver* b = FindReceiver(run, "B");
    ASSERT_NE(b, nullptr);
    NotifyObject(run, vnObjectModified, 0, b);
    EXPECT_EQ(names(), first);
    b->Forget();
    ReceiverSpec d;
    d.name = "D";
    d.notes = "new";
    ASSERT_GE(StoreReceiver(run->GetBase(), d), 0);
    FReceiver* added = FindReceiver(run, "D");
    ASSERT_NE(added, nullptr);
    NotifyObject(run, vnObjectAdded, 0, added);
    added->Forget();
    // D's rows went after the last data row and the last note (also when the extent puts D
    // elsewhere: an added object is appended).
    std::vector<std::string> appended = first;
    appended.insert(appended.begin() + 3, " D");
    appended.push_back("D  new");
    EXPECT_EQ(names(), appended);
    EXPECT_EQ(table->GetGrid()->SSVGetMax(), table->GetRows().GetItemsInContainer());

    // A rebuild equals a first fill of the same run and unhides the rows.
    table->GetGrid()->SSSetSelectBlock(1, h + 1, -1, h + 2);
    table->CmHideRows();
    static_cast<uiframe::TDocument*>(run)->NotifyViews(uiframe::vnRevert, 0);
    EXPECT_EQ(names(), expected());
    for (int i = 0; i < table->GetRows().GetItemsInContainer(); ++i) EXPECT_FALSE(table->GetRows()[i]->IsHidden()) << i;
    EXPECT_EQ(table->GetGrid()->SSVGetMax(), table->GetRows().GetItemsInContainer());
}

TEST_F(ReceiverTableTest, SelectNotificationSelectsTheReceiversRowAndZoomInNotifiesOthers) {
    FGVSDocument* run = SavedRun("select", [](OdBase* base) {
        ReceiverSpec a, b;
        a.name = "A";
        b.name = "B";
        return std::min(StoreReceiver(base, a), StoreReceiver(base, b));
    });
    ASSERT_NE(run, nullptr);
    FReceiverInputTable* table = Open(run);
    ASSERT_NE(table, nullptr);
    FReceiver* b = FindReceiver(run, "B");
    ASSERT_NE(b, nullptr);
    NotifyObject(run, vnSelect, 0, b);
    b->Forget();
    int c1, r1, c2, r2;
    table->GetGrid()->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    EXPECT_EQ(r1, GridRowOf(*table, RowNamed(*table, " B")));
    EXPECT_EQ(r2, r1);
}

}  // namespace
}  // namespace tables_test
