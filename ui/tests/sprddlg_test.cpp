// The grid half of the input dialogs on a real run: a contour zone's points shown as rows, served
// on the grid's requests, edited (marks), written back on transfer (marked cells only, commas
// stripped), and the row commands storing and deleting elements at once.
#include "dialogtest.h"
#include "odaxdoc_fixture.h"

#include <ui/dialogs/sprddlg.h>

#include <nobject/units.h>

#include <odcore/odobjset.h>

#include <spread/testing.h>

#include <uiframe/dialog.h>
#include <uiframe/messages.h>

#include <QColor>
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rundoc_test;

namespace {

constexpr int kTemplate = 64001;
namespace st = spread::testing;
using uiframe::TColor;

// The template holds one custom control that fills the whole 420 by 260 dialog. It has to be
// registered before a ZoneGrid is created, since the dialog is built from kTemplate; the fixture's
// SetUp sees to that.
void RegisterGridTemplate() {
    uiframe::TDialogTemplate tpl;
    tpl.caption = "Grid";
    tpl.width = 420;
    tpl.height = 260;
    tpl.controls.push_back({kGridControlId, uiframe::TControlKind::Custom, "", 0, 0, 420, 260});
    uiframe::RegisterDialogTemplate(kTemplate, tpl);
}

// A dialog of contour-zone points as the zone dialogs show them: number, x, y in the run's unit.
class ZoneGrid : public FSpreadDialog {
public:
    // TDialog is a virtual base, so this most derived class has to construct it itself, and the
    // arguments FSpreadDialog would hand to it are ignored. The dialog takes over the caller's
    // reference to the zone, which may be null.
    ZoneGrid(FGVSDocument& run, FContourZone* zone)
        : uiframe::TDialog(nullptr, kTemplate), FSpreadDialog(nullptr, kTemplate), run(run), zone(zone) {
        Attr.visible = false;
    }
    ~ZoneGrid() override {
        // Drops the reference that StoreZone returned and the constructor took over.
        if (zone) zone->Forget();
    }
    std::string GetTitle() override { return "Zone"; }
    // Builds one tab-separated row: point 1 of StoreZone in feet gives "1", "10.000000" and
    // "20.000000", which the column types then show as 10.0 and 20.0. The row is recorded so that
    // a test can see which rows were asked for.
    std::string GetRowText(OdObject* object, int row) override {
        formatted.push_back(row);
        auto* point = dynamic_cast<FPoint*>(object);
        char text[200];
        std::snprintf(text, sizeof text, "%d\t%f\t%f", point->theNumber, point->theX.GetValue(run.GetUnits()),
                      point->theY.GetValue(run.GetUnits()));
        return text;
    }
    // Reads x and y back, but not the number in column 1. Each ReadChangedFloat call expects the
    // cursor on the tab in front of its column and leaves it one character further, so the next
    // search finds the following tab.
    void ParseRowText(const std::string& text, OdObject* object, int row) override {
        auto* point = dynamic_cast<FPoint*>(object);
        parsed.push_back(text);
        const char* cursor = std::strchr(text.c_str(), '\t');
        // A row with too few tabs leaves the remaining coordinates as they are.
        if (cursor == nullptr) return;
        ReadChangedFloat(cursor, row, 2, point->theX, run.GetUnits());
        cursor = std::strchr(cursor, '\t');
        if (cursor == nullptr) return;
        ReadChangedFloat(cursor, row, 3, point->theY, run.GetUnits());
    }
    FGVSDocument* GetDocument() override { return &run; }
    OdObject* GetObject() override { return zone; }
    OdObjectSet* GetPointSet() override { return zone ? &zone->thePoints : nullptr; }
    // New points are numbered from 101 in each dialog, which keeps them apart from the stored
    // points of the small zones, numbered from 1.
    OdObject* NewPoint() override {
        auto* point = new FPoint(0, 0, 0, static_cast<int16_t>(100 + ++made));
        return point;
    }
    // Only records the two flags, so a test can check both that a change was reported and how.
    void SetEditing(bool dirty, bool affects) override { editing.push_back({dirty, affects}); }
    // True from the first SetEditing call on, whatever flags that call carried.
    bool IsEditing() override { return !editing.empty(); }
    void SelectPointInViews(int row) override { selected.push_back(row); }
    void QueryApplyGridRows() override { ++applyQueries; }

    // Sets up the columns; Open calls it after Create and before the first load. The widths 8 and
    // 10 are the ones the collapsing test expects to find again.
    void SetUp() {
        static const char* const titles[] = {"Pnt. #", "X", "Y"};
        static const int32_t widths[] = {8, 10, 10};
        SetupColumns(3, titles, widths);
        SetColumnType(1, kColumnInteger);
        SetColumnType(2, kColumnNumber1);
        SetColumnType(3, kColumnNumber1);
    }

    FGVSDocument& run;
    FContourZone* zone;
    int made = 0;
    int applyQueries = 0;
    std::vector<std::pair<bool, bool>> editing;
    std::vector<int> selected;
    // The row texts as ParseRowText received them, which shows whether the commas were gone by
    // then.
    std::vector<std::string> parsed;
    std::vector<int> formatted;  // the rows GetRowText was asked for
};

class GridTest : public RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        RegisterGridTemplate();
        run = NewRun("grid");
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // use run without checking it.
        ASSERT_NE(run, nullptr);
        // Unit 0 shows the stored feet unchanged; a test that needs conversion switches to 1
        // before it opens the dialog.
        SetUnits(0);
    }
    void SetUnits(int units) { SetRunUnits(*run, units); }
    void TearDown() override {
        // The order matters: the held points go first, then the dialog with its zone, and the base
        // fixture last, because the dialog refers to the run.
        held.clear();
        delete dialog;
        dialog = nullptr;
        RunDocumentTest::TearDown();
    }

    // A stored contour zone with points at (10 i, 20 i) ft numbered i, i = 1 .. count.
    FContourZone* StoreZone(int count) {
        auto* zone = new FContourZone();
        EXPECT_GE(zone->Assign(run->GetBase()), 0);
        zone->theName = "Zone";
        for (int i = 1; i <= count; ++i) {
            auto* point = new FPoint(10.0f * i, 20.0f * i, 1.0f, static_cast<int16_t>(i));
            // Each point gets its place in the run's database and is stored before the zone's set
            // takes it up.
            EXPECT_GE(point->Assign(run->GetBase()), 0);
            EXPECT_GE(point->Store(OdDEEP), 0);
            EXPECT_GE(zone->thePoints.Append(point, 0), 0);
            // The local reference is no longer needed once the set has the point. The zone's own
            // reference is kept and passes to the caller, normally on to Open.
            point->Forget();
        }
        EXPECT_GE(zone->Store(OdDEEP), 0);
        return zone;
    }
    // Creates the dialog, sets up its columns and only then loads the rows. It overwrites the
    // dialog pointer, so a test that opens a second one has to delete the first itself.
    ZoneGrid* Open(FContourZone* zone) {
        dialog = new ZoneGrid(*run, zone);
        EXPECT_TRUE(dialog->Create());
        dialog->SetUp();
        dialog->RefreshGrid(nullptr, uiframe::tdSetData);
        return dialog;
    }
    spread::TSpread& Grid() { return *dialog->Grid(); }
    // Fetches the point of a row, counted from 1. The smart pointer stays in held so that the
    // returned raw pointer remains valid after the call. That also makes it a held point for
    // DeleteRow, which warns about those, so look at a row this way before deleting it only if the
    // warning is wanted.
    FPoint* PointAt(int row) {
        OdObjectSmartPtr element;
        dialog->GetPointAt(row, element);
        held.push_back(element);
        return dynamic_cast<FPoint*>(element.Get());
    }

    // The dialog's picture, saved as name.png in the test's directory (and in $RKV_UI_SHOTS when
    // that names a directory).
    QImage Shot(const std::string& name) { return SaveDialogShot(*dialog, directory, name); }
    // Pixels of clearly red text inside the cell (column, row) of the picture.
    int RedPixels(const QImage& image, int column, int row) {
        QTableView* view = Grid().View();
        // Grid cells are counted from 1, the Qt model's from 0.
        QRect cell = view->visualRect(view->model()->index(row - 1, column - 1));
        // visualRect answers in the viewport's coordinates, while the picture shows the whole
        // dialog.
        QPoint origin = view->viewport()->mapTo(dialog->GetWidget(), cell.topLeft());
        int count = 0;
        for (int y = origin.y(); y < origin.y() + cell.height(); ++y)
            for (int x = origin.x(); x < origin.x() + cell.width(); ++x) {
                // A cell may reach past the edge of the picture, where there is no pixel to read.
                if (!image.rect().contains(x, y)) continue;
                QColor c = image.pixelColor(x, y);
                // Full red (255, 0, 0) counts. A pale edge pixel such as (255, 128, 128) does not,
                // nor does black text or the white ground.
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++count;
            }
        return count;
    }

    FGVSDocument* run = nullptr;
    ZoneGrid* dialog = nullptr;
    std::vector<OdObjectSmartPtr> held;
};

TEST_F(GridTest, RowsAreServedFromThePointsAndPastThemAtBottom) {
    Open(StoreZone(3));
    // Two more virtual rows than points, so the request also covers rows that have no element.
    Grid().SSVSetMax(5);
    spread::SS_VQUERYDATA query{1, 5, spread::SS_VREQUEST_DOWN};
    // The message carries the address of the query, and the handler writes its answer into that
    // same structure.
    uiframe::SendMessage(dialog, spread::SSM_VQUERYDATA, kGridControlId, reinterpret_cast<intptr_t>(&query));
    EXPECT_EQ(query.rowsLoaded, 5);  // three points and two empty rows
    EXPECT_TRUE(query.atBottom);
    EXPECT_FALSE(query.atTop);
    EXPECT_EQ(Grid().SSClipOut(1, 1, 3, 3), "1\t10.0\t20.0\r\n2\t20.0\t40.0\r\n3\t30.0\t60.0\r\n");
    // The arguments are column, row, column, row: this is columns 1 to 3 of rows 4 and 5. An empty
    // row still yields its two tabs.
    EXPECT_EQ(Grid().SSClipOut(1, 4, 3, 5), "\t\t\r\n\t\t\r\n");

    struct Case {
        int row, count, direction;
        int loaded;
        bool atTop, atBottom;
    };
    // All cases use the same three points and five virtual rows. Rows 6 and 0 lie outside, so they
    // load nothing, yet they still report the edge they went past. Two rows from row 2 touch
    // neither edge.
    const Case cases[] = {
        {1, 2, spread::SS_VREQUEST_TOP, 2, true, false},
        {2, 2, spread::SS_VREQUEST_DOWN, 2, false, false},
        {6, 2, spread::SS_VREQUEST_DOWN, 0, false, true},   // past the virtual count
        {0, 1, spread::SS_VREQUEST_UP, 0, true, false},     // before row 1
        {2, 1, spread::SS_VREQUEST_END, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.row << "+" << c.count << " dir " << c.direction);
        spread::SS_VQUERYDATA q{c.row, c.count, c.direction};
        EXPECT_TRUE(dialog->VQueryData(q));
        EXPECT_EQ(q.rowsLoaded, c.loaded);
        EXPECT_EQ(q.atTop, c.atTop);
        EXPECT_EQ(q.atBottom, c.atBottom);
    }
}

// Rows past 32,767 reach the row text with their own number (a 16-bit row would wrap to a
// negative one, and the dialogs set the cells of that row).
TEST_F(GridTest, RowsPastTheSixteenBitRangeAreFormattedWithTheirOwnNumber) {
    constexpr int kPoints = 32770;
    Open(StoreZone(kPoints));
    // The last row that fits 16 bits, the first that would wrap (32768 to -32768), and the last
    // point.
    const int rows[] = {32767, 32768, kPoints};
    for (int row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        // Opening the dialog may already have formatted rows; only this request is to be counted.
        dialog->formatted.clear();
        spread::SS_VQUERYDATA query{row, 1, spread::SS_VREQUEST_DOWN};
        EXPECT_TRUE(dialog->VQueryData(query));
        EXPECT_EQ(query.rowsLoaded, 1);
        EXPECT_EQ(dialog->formatted, std::vector<int>{row});
    }
}

TEST_F(GridTest, NoObjectOrNoSetServesNothing) {
    // With a null zone both GetObject and GetPointSet return null, so every call below has to cope
    // without either.
    Open(nullptr);
    spread::SS_VQUERYDATA q{1, 3, spread::SS_VREQUEST_TOP};
    EXPECT_FALSE(dialog->VQueryData(q));
    EXPECT_EQ(q.rowsLoaded, 0);
    // -1 tells a missing set from an empty one, which counts 0.
    EXPECT_EQ(dialog->GetPointCount(), -1);
    EXPECT_EQ(dialog->StoreObject(), -2002);
    auto* point = new FPoint();
    EXPECT_EQ(dialog->StorePointAt(1, point), -2002);
    // The refused point still belongs to the test, which has to let it go.
    point->Forget();
}

TEST_F(GridTest, TypingMarksTheCellAndKeepsTheRowInTheBuffer) {
    Open(StoreZone(3));
    ASSERT_EQ(Grid().SSGetData(2, 2), "20.0");
    // TypeIntoCell takes the column before the row, as the other cell helpers do; column 2 is x.
    ASSERT_TRUE(st::TypeIntoCell(Grid(), 2, 2, "1,250.5"));
    ASSERT_GE(dialog->editing.size(), 1u);
    // The first report of the edit already sets both flags.
    EXPECT_EQ(dialog->editing.front(), std::make_pair(true, true));
    EXPECT_EQ(st::CellTextColor(Grid(), 2, 2), TColor::LtRed);
    EXPECT_EQ(st::CellBackColor(Grid(), 2, 2), TColor::White);
    EXPECT_EQ(st::CellTextColor(Grid(), 3, 2), TColor::Black);
    EXPECT_TRUE(dialog->IsCellMarked(2, 2));
    EXPECT_FALSE(dialog->IsCellMarked(3, 2));

    // The grid asks whether it may drop row 2 from its buffer. The answer 0 refuses, because the
    // typed value exists only there, and the dialog asks to apply the rows instead. Row 3 has no
    // marks, so its answer is 1.
    spread::SS_VCLEARDATA marked{2, 1};
    EXPECT_EQ(uiframe::SendMessage(dialog, spread::SSM_VCLEARDATA, kGridControlId,
                                   reinterpret_cast<intptr_t>(&marked)),
              0);
    EXPECT_EQ(dialog->applyQueries, 1);
    spread::SS_VCLEARDATA clean{3, 1};
    EXPECT_EQ(uiframe::SendMessage(dialog, spread::SSM_VCLEARDATA, kGridControlId,
                                   reinterpret_cast<intptr_t>(&clean)),
              1);
    // What the user sees: the marked cell's digits in red, its neighbour's in black.
    QImage picture = Shot("grid-marked-cell");
    // Any red at all will do, since the exact number of pixels depends on how the font is drawn.
    EXPECT_GT(RedPixels(picture, 2, 2), 0);
    EXPECT_EQ(RedPixels(picture, 3, 2), 0);

    // Once the marks are gone, the digits lose their red and the request refused above is granted
    // for the same row.
    dialog->ClearMarks();
    EXPECT_EQ(RedPixels(Shot("grid-marks-cleared"), 2, 2), 0);
    EXPECT_EQ(uiframe::SendMessage(dialog, spread::SSM_VCLEARDATA, kGridControlId,
                                   reinterpret_cast<intptr_t>(&marked)),
              1);
}

TEST_F(GridTest, TransferReadsOnlyMarkedCellsAndStripsCommas) {
    // A metric run: an untouched coordinate would change if it went through the unit conversion.
    SetUnits(1);

    FContourZone* zone = StoreZone(3);
    // Coordinates that a round trip through metres and back would not keep.
    FPoint* first = nullptr;
    {
        OdObject* element = nullptr;
        ASSERT_GE(zone->thePoints.Get(element, 0, OdSTART), 0);
        first = dynamic_cast<FPoint*>(element);
        first->theX.Value() = 123.456789f;
        first->theY.Value() = 0.1f;
        ASSERT_GE(first->Store(OdDEEP), 0);
        // Hands the element back before the dialog opens; first is not used after this.
        zone->thePoints.Unget(element);
    }
    Open(zone);
    // A copy of the value, taken before the transfer, to compare with afterwards.
    const float untouchedX = PointAt(1)->theX.Value();
    // Column 3 of row 1 is the first point's y; its x stays unmarked.
    ASSERT_TRUE(st::TypeIntoCell(Grid(), 3, 1, "1,250.5"));
    // tdGetData moves data from the grid into the points, the opposite of the tdSetData that Open
    // uses.
    dialog->RefreshGrid(nullptr, uiframe::tdGetData);
    FPoint* point = PointAt(1);
    // Comparing the bytes catches even a change in the last place, which a tolerant float
    // comparison would let through.
    EXPECT_EQ(std::memcmp(&point->theX.Value(), &untouchedX, sizeof(float)), 0);
    // The typed text is in metres and the point keeps feet: 1250.5 / 0.3048 is about 4102.69. Had
    // the comma ended the number, 1 metre would have given about 3.28.
    EXPECT_FLOAT_EQ(point->theY.Value(), static_cast<float>(1250.5L / 0.3048L));
    for (const std::string& text : dialog->parsed) EXPECT_EQ(text.find(','), std::string::npos) << text;
    EXPECT_EQ(PointAt(2)->theY.Value(), 40.0f);  // untouched rows keep their values

    dialog->ClearMarks();
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(st::CellTextColor(Grid(), c, r), TColor::Black);
}

// The leading decimal number of a cell, as exact as strtod reads the same digits: signs, a point
// at either end, exponents (one without digits is not part of the number), and numbers beyond the
// double range.
TEST(ReadLeadingNumber, ReadsTheLeadingDecimalNumberExactly) {
    struct Case {
        const char* text;
        double expected;
    };
    // The last cases differ from strtod on purpose: it would read "0x10" as 16 and "inf" as
    // infinity, while here the first stops after its 0 and the second has no digits. Text without
    // a number gives 0, and a tab ends the number like any other foreign character.
    const Case cases[] = {
        {"12.5", 12.5},
        {"+3", 3.0},
        {"-0.25x", -0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"+.5e1", 5.0},
        {"0.1", std::strtod("0.1", nullptr)},
        {"123456789.123456789", std::strtod("123456789.123456789", nullptr)},
        {"2.5e-3\t9", 0.0025},
        {"1e", 1.0},
        {"7E+", 7.0},
        {"  42", 42.0},
        {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},
        {"1e-999", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"+.", 0.0},
        {"0x10", 0.0},
        {"inf", 0.0},
        {"", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FSpreadDialog::ReadLeadingNumber(c.text), c.expected);
    }
    // -0 and 0 compare equal, so the sign has to be tested by itself.
    EXPECT_TRUE(std::signbit(FSpreadDialog::ReadLeadingNumber("-0")));
}

TEST_F(GridTest, ReadChangedFloatReadsTheLeadingNumberOfAMarkedCell) {
    Open(StoreZone(1));
    // MarkCell takes the column first, ReadChangedFloat the row first: both mean column 2 of row 1
    // here.
    dialog->MarkCell(2, 1);
    struct Case {
        const char* text;
        float expected;
    };
    // A marked cell without a number becomes 0 rather than keeping its old value. Numbers too
    // large for a float are held at its limits: 1e300 still fits a double but ends as FLT_MAX, and
    // -1e39 as -FLT_MAX.
    const Case cases[] = {
        {"\t12.5\t7", 12.5f}, {"\t-3e2x", -300.0f}, {"\tabc", 0.0f}, {"\t.5", 0.5f},
        {"\t", 0.0f},         {"\t0x10", 0.0f},     {"\tinf", 0.0f}, {"\t 7.25", 7.25f},
        {"\t1e300", FLT_MAX}, {"\t-1e39", -FLT_MAX}, {"\t1e999", FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Float32MetersFeet value;
        // 99 is in none of the texts, so a result of 0 can be told from a value that was not
        // written.
        value = 99.0f;
        const char* cursor = c.text;
        dialog->ReadChangedFloat(cursor, 1, 2, value, 0);
        // The cursor moves over the tab only, not over the number. ParseRowText relies on this to
        // find the next tab.
        EXPECT_EQ(cursor, c.text + 1);
        EXPECT_EQ(value.Value(), c.expected);
        Float32MetersFeet unmarked;
        unmarked = 99.0f;
        // The first call moved the cursor, so it is set back for the unmarked column 3, which must
        // leave its value alone.
        cursor = c.text;
        dialog->ReadChangedFloat(cursor, 1, 3, unmarked, 0);
        EXPECT_EQ(unmarked.Value(), 99.0f);
    }
    // The whole row is stripped in place, across cells; the tab between them has to stay.
    std::string text = "1,234,567.5\t,";
    FSpreadDialog::StripCommas(text);
    EXPECT_EQ(text, "1234567.5\t");
}

TEST_F(GridTest, DeleteRowOfAHeldPointWarnsAndCompletes) {
    Open(StoreZone(3));
    OdObjectSmartPtr kept;
    // This second reference to point 2 is what makes the deletion below warn.
    dialog->GetPointAt(2, kept);
    ASSERT_TRUE(kept);
    // One answer is enough, as only the first of the two deletions may open a box.
    script->AnswerMessageBoxes({uiframe::IDOK});
    Grid().SSSetSelectBlock(1, 2, 1, 2);
    dialog->DispatchCommand(CM_GRID_DELETEROW);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_NE(script->MessageBoxes()[0].text.find("25622"), std::string::npos) << script->MessageBoxes()[0].text;
    // The warning does not stop the deletion: once it is answered, point 2 is out of the set and
    // point 3 moves up to row 2.
    EXPECT_EQ(dialog->GetPointCount(), 2);
    EXPECT_EQ(PointAt(2)->theNumber, 3);
    EXPECT_EQ(Grid().SSGetData(1, 2), "3");
    ASSERT_FALSE(dialog->editing.empty());
    EXPECT_EQ(dialog->editing.back(), std::make_pair(true, true));
    // Only point 3 is still held after this, by PointAt above, so deleting row 1 has nothing to
    // warn about.
    kept.Release();

    // Without a point held: no warning.
    Grid().SSSetSelectBlock(1, 1, 1, 1);
    dialog->DeleteRow();
    EXPECT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(dialog->GetPointCount(), 1);
    EXPECT_EQ(Grid().SSGetData(1, 1), "3");
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(GridTest, InsertAndAppendStoreTheNewElementAtItsRow) {
    struct Case {
        const char* what;
        int points;
        uint32_t command;
        int selectedRow;
        int expectedRow;  // where the new element and its grid row go
    };
    // An insert goes to the selected row, but no further than one past the last element: row 5 of
    // 3 points becomes 4, and row 3 of an empty zone becomes 1. An append ignores the selection
    // and takes that last place directly.
    const Case cases[] = {
        {"insert before row 2", 3, CM_GRID_INSERTROW, 2, 2},
        {"insert before row 1", 3, CM_GRID_INSERTROW, 1, 1},
        {"insert below the last element", 3, CM_GRID_INSERTROW, 5, 4},
        {"append", 3, CM_GRID_APPENDROW, 1, 4},
        {"insert into an empty zone", 0, CM_GRID_INSERTROW, 3, 1},
        {"append to an empty zone", 0, CM_GRID_APPENDROW, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the first round the pointer is null and the delete does nothing. Later rounds need it
        // because Open only overwrites the pointer.
        delete dialog;
        held.clear();
        Open(StoreZone(c.points));
        // The selected row has to exist in the grid even when it lies below the points, or when
        // there are none.
        Grid().SSVSetMax(std::max(c.points, c.selectedRow));
        Grid().SSSetSelectBlock(1, c.selectedRow, 1, c.selectedRow);
        dialog->DispatchCommand(c.command);
        ASSERT_EQ(dialog->GetPointCount(), c.points + 1);
        FPoint* made = PointAt(c.expectedRow);
        ASSERT_NE(made, nullptr);
        // The dialog is new in each round, so its counter starts again and the first point made is
        // 101.
        EXPECT_EQ(made->theNumber, 101);
        EXPECT_TRUE(made->IsIdentified());
        EXPECT_EQ(Grid().SSGetData(1, c.expectedRow), "101");
        ASSERT_FALSE(dialog->editing.empty());
        EXPECT_EQ(dialog->editing.back(), std::make_pair(true, true));
        // The rows of the other points keep their order.
        int number = 1;
        for (int r = 1; r <= c.points + 1; ++r) {
            // The new row is skipped without counting it: after an insert at row 2 of 3 points,
            // rows 1, 3 and 4 must hold numbers 1, 2 and 3.
            if (r == c.expectedRow) continue;
            EXPECT_EQ(PointAt(r)->theNumber, number) << "row " << r;
            EXPECT_EQ(Grid().SSGetData(1, r), std::to_string(number)) << "row " << r;
            ++number;
        }
    }
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(GridTest, DeleteRowWithoutElementsOnlyRemovesTheGridRow) {
    Open(StoreZone(0));
    Grid().SSVSetMax(2);
    // Written straight into the grid, with no points behind them, so that the rows can be told
    // apart when one moves up.
    Grid().SSSetData(1, 1, "7");
    Grid().SSSetData(1, 2, "8");
    Grid().SSSetSelectBlock(1, 1, 1, 1);
    dialog->DeleteRow();
    EXPECT_EQ(Grid().SSGetData(1, 1), "8");
    // No element changed, so no edit may be reported.
    EXPECT_TRUE(dialog->editing.empty());

    // An empty row below the last element: the same, and no database error.
    delete dialog;
    Open(StoreZone(2));
    Grid().SSVSetMax(4);
    // A marker in row 4: it has to turn up in row 3 once that empty row is deleted.
    Grid().SSSetData(1, 4, "x");
    Grid().SSSetSelectBlock(1, 3, 1, 3);
    dialog->DeleteRow();
    EXPECT_EQ(dialog->GetPointCount(), 2);
    EXPECT_EQ(Grid().SSGetData(1, 3), "x");
    EXPECT_EQ(Grid().SSGetData(1, 2), "2");
    EXPECT_TRUE(dbErrors.Entries().empty());
    EXPECT_TRUE(dialog->editing.empty());
}

TEST_F(GridTest, CollapsibleColumnsAndTheToggleCommand) {
    Open(StoreZone(2));
    // With no collapsible columns chosen yet there is nothing to toggle, so the command is handled
    // but disabled.
    uiframe::TCommandEnabler before(CM_GRID_TOGGLECOLUMNS);
    ASSERT_TRUE(dialog->DispatchEnable(before));
    EXPECT_FALSE(before.IsEnabled());
    // Column 0 is the row header; its width is kept to check that it comes back.
    const double rowHeader = Grid().SSGetColWidth(0);
    ASSERT_GT(rowHeader, 0);

    const int some[] = {2};
    // Choosing the columns collapses them at once, without a toggle. The other columns and the row
    // header keep their widths.
    dialog->SetCollapsibleColumns(some, 1);
    uiframe::TCommandEnabler after(CM_GRID_TOGGLECOLUMNS);
    dialog->DispatchEnable(after);
    EXPECT_TRUE(after.IsEnabled());
    EXPECT_EQ(Grid().SSGetColWidth(2), 0);
    EXPECT_EQ(Grid().SSGetColWidth(1), 8);
    EXPECT_EQ(Grid().SSGetColWidth(0), rowHeader);
    dialog->DispatchCommand(CM_GRID_TOGGLECOLUMNS);
    EXPECT_TRUE(dialog->IsExpanded());
    EXPECT_EQ(Grid().SSGetColWidth(2), 10);
    dialog->DispatchCommand(CM_GRID_TOGGLECOLUMNS);
    EXPECT_EQ(Grid().SSGetColWidth(2), 0);

    const int all[] = {1, 2, 3};
    // When every column is collapsible the row header goes as well, hence the loop from column 0.
    dialog->SetCollapsibleColumns(all, 3);
    for (int c = 0; c <= 3; ++c) EXPECT_EQ(Grid().SSGetColWidth(c), 0) << "column " << c;
    EXPECT_TRUE(Grid().View()->verticalHeader()->isHidden() || Grid().View()->verticalHeader()->width() == 0);
    dialog->ShowFullColumns();
    EXPECT_EQ(Grid().SSGetColWidth(0), rowHeader);

    // An empty choice disables the toggle again.
    dialog->SetCollapsibleColumns(nullptr, 0);
    uiframe::TCommandEnabler cleared(CM_GRID_TOGGLECOLUMNS);
    dialog->DispatchEnable(cleared);
    EXPECT_FALSE(cleared.IsEnabled());

    uiframe::TCommandEnabler print(CM_GRID_PRINT);
    dialog->DispatchEnable(print);
    EXPECT_FALSE(print.IsEnabled());
}

TEST_F(GridTest, ASelectedFirstCellShowsItsPointInTheViews) {
    Open(StoreZone(3));
    // A click in column 1 reports its row to the views; the click in column 3 further down must
    // not.
    st::ClickCell(Grid(), 1, 2);
    ASSERT_FALSE(dialog->selected.empty());
    EXPECT_EQ(dialog->selected.back(), 2);
    dialog->selected.clear();
    st::ClickCell(Grid(), 3, 3);
    EXPECT_TRUE(dialog->selected.empty());
    st::SelectBlock(Grid(), 1, 1, 1, 2);
    // Selecting a block may report nothing or another row, but its last row must not be the final
    // one reported.
    EXPECT_TRUE(dialog->selected.empty() || dialog->selected.back() != 2);
}

TEST_F(GridTest, ReloadDropsMarksAndTypedValues) {
    Open(StoreZone(2));
    // The point numbers locked and grey, as the dialogs set them up.
    Grid().SSSetLock(1, -1, true);
    // Row -1 addresses the whole column, so the rows loaded later are grey too.
    Grid().SSSetColor(1, -1, TColor::White, TColor::Gray);
    ASSERT_TRUE(st::TypeIntoCell(Grid(), 2, 1, "99"));
    EXPECT_EQ(Grid().SSGetData(2, 1), "99.0");
    // Loading again without a tdGetData first discards the typed 99, which had not reached the
    // point.
    dialog->RefreshGrid(nullptr, uiframe::tdSetData);
    EXPECT_EQ(Grid().SSGetData(2, 1), "10.0");
    EXPECT_EQ(st::CellTextColor(Grid(), 2, 1), TColor::Black);
    EXPECT_EQ(PointAt(1)->theX.Value(), 10.0f);
    // Reloaded rows, and clearing the marks, keep locked cells grey and the others black.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the reload" : "after clearing the marks");
        for (int r = 1; r <= 2; ++r) {
            EXPECT_EQ(st::CellTextColor(Grid(), 1, r), TColor::Gray);
            EXPECT_EQ(st::CellTextColor(Grid(), 3, r), TColor::Black);
        }
        // The marks set and cleared here are what the second round checks; the first round looks
        // at the state the reload left.
        dialog->MarkCell(3, 2);
        dialog->ClearMarks();
    }
}

}  // namespace
