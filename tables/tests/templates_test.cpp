// The table templates and what opens tables: registration, new views on every call, captions and
// properties, the menu commands, Zoom In and the lookup of the parallel barrier view's design.
#include "tables_fixture.h"

#include <tables/rcvrtbl.h>

#include <ui/commands.h>

namespace tables_test {
namespace {

// Checks the registered templates against the lists they are built from, then opens receiver
// tables on saved runs and drives their commands. SavedRun stores, closes and reopens each run, so
// a table reads what the kernel kept. RecordingView stands in as another view of the same run: its
// VnSelect shows what Zoom In sends, and its name feeds the barrier design lookup.
class TemplatesTest : public TableTest {};

TEST_F(TemplatesTest, TwentyFiveHiddenTemplatesNamedAsTheirViews) {
    const std::vector<FGVSDocTemplate*>& registered = RegisteredTableTemplates();
    // The list of 25, then the four LAeq1h traffic tables.
    std::vector<FTableTemplateRow> rows = TableTemplateRows();
    // Begin and end come from two separate calls, so LaeqTrafficTemplateRows must return a
    // reference to one lasting list.
    rows.insert(rows.end(), LaeqTrafficTemplateRows().begin(), LaeqTrafficTemplateRows().end());
    ASSERT_EQ(registered.size(), 29u);
    for (size_t i = 0; i < registered.size(); ++i) {
        const FTableTemplateRow& row = rows[i];
        SCOPED_TRACE(row.description);
        // Addresses are compared, so the registered template must be the very object the accessor
        // returns. Index 24 is the last from the first list, 25 the first traffic one.
        EXPECT_EQ(registered[i], i < 25 ? &TableTemplate(row.row) : &LaeqTrafficTemplate(row.row));
        EXPECT_EQ(registered[i]->GetDescription(), row.description);
        EXPECT_EQ(registered[i]->GetFileFilter(), "*");
        EXPECT_EQ(registered[i]->GetDefaultExt(), "RUN");
        EXPECT_EQ(registered[i]->GetFlags(), 0x46001003);
        EXPECT_NE(uiframe::FindDialogTemplate(row.dialog), nullptr);
    }
    EXPECT_EQ(registered[14]->GetDescription(), "Receiver Input Table");
    // A document that is not a run makes no table.
    EXPECT_FALSE(OpenReceiverInputTable(nullptr));
    EXPECT_FALSE(OpenAndPrintTable(nullptr, ReceiverInputTableTemplate()));
}

TEST_F(TemplatesTest, EveryOpenMakesANewTableWithItsCaptionAndProperties) {
    FGVSDocument* run = SavedRun("open", [](OdBase* base) { return StoreReceiver(base, ReceiverSpec{}); });
    ASSERT_NE(run, nullptr);
    // Through the menu command, as the shell calls it.
    const rkvcmd::FCommandOpener* command = rkvcmd::FCommandTable::Program().Find(rkvcmd::CM_RECEIVERTABLE);
    ASSERT_NE(command, nullptr);
    command->open(run);
    ASSERT_TRUE(OpenReceiverInputTable(run));
    uiframe::testing::Pump();
    int tables = 0;
    // Counted rather than fetched with LastTable, which would look the same had the second open
    // reused the first table.
    for (uiframe::TView* view : run->Views()) tables += dynamic_cast<FReceiverInputTable*>(view) != nullptr;
    EXPECT_EQ(tables, 2);
    FReceiverInputTable* table = LastTable<FReceiverInputTable>(run);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ComposeDocTitle(run->GetTitle()), "Receiver Input Table : " + run->GetTitle());
    EXPECT_EQ(table->GetShrinkToView(), 1);
    EXPECT_EQ(table->GetIconId(), 1005);
    // Zero-filled, so a property that is not written compares as an empty string and fails
    // cleanly.
    char type[32] = {};
    table->GetProperty(FGVSView::kViewTypeProperty, type, sizeof type);
    EXPECT_STREQ(type, "Table Dialog");
    EXPECT_FALSE(table->VnIsDirty());
    EXPECT_TRUE(table->VnCommit(false));
    EXPECT_TRUE(table->VnIsWindow(table->GetGrid()));
    for (uint32_t id : {CM_TABLE_COPY, CM_TABLE_HIDEROWS, CM_TABLE_EXPORT, CM_TABLE_SHOWALLROWS}) {
        uiframe::TCommandEnabler enabler(id);
        EXPECT_TRUE(table->DispatchEnable(enabler));
        EXPECT_TRUE(enabler.IsEnabled());
    }
}

// A view that records the object notifications it gets.
class RecordingView : public FGVSView {
public:
    explicit RecordingView(FGVSDocument& run, const char* name = "Recorder") : FGVSView(run), name(name) {}
    const char* GetViewName() const override { return name; }
    const char* GetViewType() const override { return "Recorder"; }
    bool VnIsDirty() override { return false; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    bool VnSelect(ViewNotificationStruct* record) override {
        selects.push_back(record->kind);
        return true;
    }
    const char* name;
    std::vector<int> selects;
};

TEST_F(TemplatesTest, ZoomInSelectsTheRowsObjectInTheOtherViewsOnlyForOneRow) {
    FGVSDocument* run = SavedRun("zoom", [](OdBase* base) {
        ReceiverSpec a, b;
        a.name = "A";
        b.name = "B";
        // The lower status wins, so a failure of either store reaches SavedRun. C++ leaves the
        // order of the two calls open; nothing below depends on which receiver comes first.
        return std::min(StoreReceiver(base, a), StoreReceiver(base, b));
    });
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    FReceiverInputTable* table = nullptr;
    ASSERT_TRUE(OpenReceiverInputTable(run));
    table = LastTable<FReceiverInputTable>(run);
    ASSERT_NE(table, nullptr);
    const int h = table->GetHeaderRows();
    // Grid rows count from 1, so h + 1 and h + 2 are the first two data rows. With two rows
    // selected no view may be told.
    table->GetGrid()->SSSetSelectBlock(1, h + 1, -1, h + 2);
    table->CmZoomIn();
    EXPECT_TRUE(recorder->selects.empty());
    table->GetGrid()->SSSetSelectBlock(1, h + 2, -1, h + 2);
    table->CmZoomIn();
    // The braces make a vector of one element, 0: exactly one selection, of kind 0.
    EXPECT_EQ(recorder->selects, std::vector<int>{0});
    // Print Preview does nothing.
    EXPECT_TRUE(table->DispatchCommand(CM_TABLE_PRINTPREVIEW));
    delete recorder;
}

TEST_F(TemplatesTest, ParallelBarrierDesignComesFromTheFirstViewWhoseNameBeginsWithTheViewName) {
    FGVSDocument* run = SavedRun("parallel", [](OdBase*) { return 0; });
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(FindParallelBarrierDesign(run), nullptr);
    RecordingView other(*run, "Parallel Barrier");
    // The name may run on after the prefix, and the earlier view wins over the exact match that
    // follows. "Parallel Barrier" alone is too short to match.
    RecordingView first(*run, "Parallel Barrier View-North");
    RecordingView second(*run, "Parallel Barrier View");
    // Static so that the lambda can set it without a capture. The separate reset matters when the
    // test runs again in one process.
    static RecordingView* asked = nullptr;
    asked = nullptr;
    SetParallelDesignQuery([](uiframe::TView* view) -> OdObject* {
        asked = dynamic_cast<RecordingView*>(view);
        return nullptr;
    });
    EXPECT_EQ(FindParallelBarrierDesign(run), nullptr);
    EXPECT_EQ(asked, &first);
    SetParallelDesignQuery(nullptr);
}

}  // namespace
}  // namespace tables_test
