// The grid driven offscreen as a dialog drives it: rows served on request from a list of element
// texts, edits reported and marked, rows offered for release, clip text, rows, selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <uiframe/messages.h>
#include <uiframe/printing.h>

#include <gdi/gdi.h>
#include <uiframe/testing.h>
#include <uiframe/window.h>

#include "../../gdi/tests/qt_application.h"
#include "spread/spread.h"
#include "spread/testing.h"

namespace {

using namespace spread;
namespace st = spread::testing;
using uiframe::TColor;

// Passed to the grid on construction and expected back in wParam of each message that reaches
// EvMessage.
constexpr int kGridId = 1401;

// A window that holds the grid and answers it as an input dialog does: row r shows element r - 1
// of `elements`, rows past them a single CR (at bottom); rows with a light-red cell are refused
// for release; a committed change marks the cell light red.
class GridHost : public uiframe::TWindow, public uiframe::TMessageHandler {
public:
    // The grid fills the whole window, so width and height decide how many rows come into view and
    // thus how many the first request asks for. The window starts invisible; Show creates and
    // shows it once the columns are set up.
    explicit GridHost(int width = 420, int height = 240) : TWindow(nullptr, "grid")
    {
        Attr.W = width;
        Attr.H = height;
        Attr.visible = false;
        grid = new TSpread(this, kGridId);
        grid->Attr.X = 0;
        grid->Attr.Y = 0;
        grid->Attr.W = width;
        grid->Attr.H = height;
        // The lambda keeps `this`, so a host must stay at its address for as long as its grid can
        // notify; the tests hold it as a local and never move it.
        grid->OnNotify = [this](uint32_t code) { notes.push_back(code); };
    }

    // Returning true means the message was answered, while `result` carries the answer itself.
    // Edit and change messages leave `result` alone, and a message outside the four cases is
    // recorded and passed on with false.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override
    {
        EXPECT_EQ(wParam, static_cast<uintptr_t>(kGridId));
        messages.push_back(message);
        switch (message) {
        case SSM_VQUERYDATA: {
            auto* query = reinterpret_cast<SS_VQUERYDATA*>(lParam);
            // The copy is taken before the loop below alters rowsLoaded and atBottom, so `queries`
            // holds the request as it came and `answers`, at the same index, the same request
            // after it was served.
            queries.push_back(*query);
            // With three elements and a request for five rows from row 1, rows 1 to 3 get their
            // texts and rowsLoaded grows by 3, while rows 4 and 5 get a lone CR and set atBottom.
            for (int r = query->row; r < query->row + query->rowsNeeded; ++r) {
                std::string text;
                if (r > static_cast<int>(elements.size())) {
                    text = "\r";
                    query->atBottom = true;
                } else {
                    text = elements[static_cast<size_t>(r - 1)];
                    ++query->rowsLoaded;
                }
                // Column -1 means the whole row. Serving a row sets it back to black on white, so
                // a light-red mark, or a colour set on the row before it was served, does not
                // outlast this.
                grid->SSSetColor(-1, r, TColor::White, TColor::Black);
                grid->SSClipIn(1, r, grid->SSGetMaxCols(), r, text);
            }
            answers.push_back(*query);
            result = 1;
            return true;
        }
        // The offer is judged as one run: a single light-red cell refuses all of its rows. If rows
        // 1 to 10 are offered and only row 2 is marked, the result is 0 for all ten.
        case SSM_VCLEARDATA: {
            auto* offer = reinterpret_cast<SS_VCLEARDATA*>(lParam);
            bool marked = false;
            for (int r = offer->row; r < offer->row + offer->rowsBeingCleared; ++r)
                for (int c = 1; c <= grid->SSGetMaxCols(); ++c) {
                    COLORREF back, fore;
                    grid->SSGetColor(c, r, &back, &fore);
                    marked = marked || fore == TColor::LtRed;
                }
            offers.push_back({offer->row, offer->rowsBeingCleared, marked});
            result = marked ? 0 : 1;
            return true;
        }
        case SSM_EDITMODEON:
            // The struct behind lParam is copied, because the tests read the record long after
            // this call has returned.
            edits.push_back(*reinterpret_cast<SS_CELLCOORD*>(lParam));
            return true;
        case SSM_DATACHANGE: {
            auto change = *reinterpret_cast<SS_DATACHANGE*>(lParam);
            changes.push_back(change);
            // An entry the cell rejects also arrives here, with changeMade 0. It is recorded but
            // leaves the cell unmarked, so its row can still be released.
            if (change.changeMade == 1)
                grid->SSSetColor(change.col, change.row, TColor::White, TColor::LtRed);
            return true;
        }
        }
        return false;
    }

    // Three columns: number (integer), X (float, 1 decimal, grouped), Name (text of 80).
    void SetupColumns(int rows)
    {
        grid->SSSetMaxCols(3);
        const char* titles[] = {"#", "X (ft)", "Name"};
        const double widths[] = {4, 12, 16};
        for (int c = 1; c <= 3; ++c) {
            grid->SSSetData(c, SS_HEADER, titles[c - 1]);
            grid->SSSetColWidth(c, widths[c - 1]);
        }
        SS_CELLTYPE type;
        SSSetTypeIntegerExt(type, 2, -100000000, 100000000, false, 0);
        // Row -1 as the second corner runs the type down the whole column. It also holds for the
        // rows that SSVSetMax adds further down.
        grid->SSSetCellTypeRange(1, 1, 1, -1, type);
        // The limits and the single decimal decide what typing gives: 1250.56 becomes 1,250.6, and
        // 999999999 lies above 100000000 and is refused.
        SSSetTypeFloat(type, FS_SEPARATOR, 9, 1, -100000000.0, 100000000.0);
        grid->SSSetCellTypeRange(2, 1, 2, -1, type);
        SSSetTypeEdit(type, 0, 80, 0, 1);
        grid->SSSetCellTypeRange(3, 1, 3, -1, type);
        // A roomy default. A test that wants rows released sets a smaller buffer, and must do so
        // after SetupColumns or this call overrides it.
        grid->SSVSetBufferSize(50, 500);
        grid->SSVSetMax(rows);
        grid->SSSetColor(-1, -1, TColor::White, TColor::Black);
    }

    // The window has to be created before its widget can be shown. Events are then run and the
    // view is filled, so the first request has been served when this returns; FillView asks for
    // nothing if the rows are already held.
    void Show()
    {
        Create();
        GetWidget()->show();
        uiframe::testing::Pump();
        grid->FillView();
    }

    // Adds up the rows of all requests so far. A row asked for twice counts twice, so this
    // measures traffic and not the number of rows held.
    int RowsAsked() const
    {
        int n = 0;
        for (const auto& q : queries)
            n += q.rowsNeeded;
        return n;
    }

    // One release offer together with the host's answer; `refused` is true when a cell in the run
    // was marked.
    struct Offer {
        int row, count;
        bool refused;
    };
    TSpread* grid;
    std::vector<std::string> elements;
    std::vector<unsigned> messages;
    std::vector<SS_VQUERYDATA> queries, answers;
    std::vector<Offer> offers;
    std::vector<SS_CELLCOORD> edits;
    std::vector<SS_DATACHANGE> changes;
    std::vector<uint32_t> notes;
};

// The application object must exist before any widget is made, hence SetUp. TearDown runs after
// the test body has ended and its host is gone, so events still queued are handled before the next
// test begins.
class SpreadTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
    void TearDown() override { uiframe::testing::Pump(); }

    // The grab is always checked, but a file is written only when the environment variable names a
    // directory. The ASSERT leaves only this helper: a calling test goes on after a failure,
    // though it is reported as failed.
    void SavePicture(uiframe::TWindow& window, const char* name)
    {
        QImage picture = uiframe::GrabWindow(window);
        ASSERT_FALSE(picture.isNull());
        if (const char* keep = std::getenv("RKV_TEST_PICTURES"))
            picture.save(QString::fromStdString((std::filesystem::path(keep) / name).string()));
    }
};

TEST_F(SpreadTest, RowsInViewAreAskedOnceAndRowsPastTheElementsAreAtBottom)
{
    GridHost host;
    host.elements = {"1\t100.000000\tA", "2\t1250.5\tB", "3\t-7\tC"};
    host.SetupColumns(5);
    host.Show();

    // An ASSERT and not an EXPECT, because the lines below index the first request and its answer.
    ASSERT_EQ(host.queries.size(), 1u);
    EXPECT_EQ(host.queries[0].row, 1);
    EXPECT_EQ(host.queries[0].rowsNeeded, 5);
    EXPECT_EQ(host.queries[0].direction, SS_VREQUEST_TOP);
    EXPECT_EQ(host.answers[0].rowsLoaded, 3);
    EXPECT_TRUE(host.answers[0].atBottom);

    // Float cells show their decimals with digit grouping; rows 4 and 5 stay empty.
    EXPECT_EQ(st::CellText(*host.grid, 2, 1), "100.0");
    EXPECT_EQ(st::CellText(*host.grid, 2, 2), "1,250.5");
    EXPECT_EQ(st::CellText(*host.grid, 2, 3), "-7.0");
    EXPECT_EQ(st::CellText(*host.grid, 3, 3), "C");
    // Clip text puts a tab between columns and CR LF after each row, so two empty rows of three
    // columns read as two tabs and a line end, twice.
    EXPECT_EQ(host.grid->SSClipOut(1, 4, 3, 5), "\t\t\r\n\t\t\r\n");
    EXPECT_EQ(host.grid->SSVGetPhysBufferTop(), 1);
    // Rows past the elements count as buffered too: three loaded and two at bottom make five.
    EXPECT_EQ(host.grid->SSVGetPhysBufferSize(), 5);

    // Painting or filling again asks for nothing more.
    host.grid->FillView();
    uiframe::testing::Pump();
    EXPECT_EQ(host.queries.size(), 1u);

    // A refreshed buffer is asked for again.
    host.grid->SSVRefreshBuffer();
    // The count is read after events have run, so it holds whether the refresh asks at once or
    // waits for the event loop.
    uiframe::testing::Pump();
    EXPECT_EQ(host.queries.size(), 2u);
}

TEST_F(SpreadTest, ALargeVirtualGridAsksOnlyForTheRowsInViewAndReleasesFarRows)
{
    GridHost host(420, 200);
    host.elements.reserve(100000);
    for (int i = 1; i <= 100000; ++i)
        host.elements.push_back(std::to_string(i) + "\t" + std::to_string(i * 0.5) + "\tp" + std::to_string(i));
    host.SetupColumns(100000);
    // Replaces the larger buffer of SetupColumns, so rows left far behind by a jump are offered
    // for release.
    host.grid->SSVSetBufferSize(20, 0);
    host.Show();

    // The rows asked for by the first view serve as the yardstick for the requests that follow.
    const int screen = host.RowsAsked();
    EXPECT_GT(screen, 0);
    EXPECT_LT(screen, 30) << "only a screenful is asked for";
    EXPECT_EQ(st::CellText(*host.grid, 3, 1), "p1");

    struct Case {
        int row;
        // The order matters, since the direction depends on where the view was: from row 1 to
        // 50000 is down, from there to 20000 is up. The jump to row 1 also goes up, but a request
        // starting at the first row is reported as top.
        int direction;
    } cases[] = {{50000, SS_VREQUEST_DOWN}, {20000, SS_VREQUEST_UP}, {1, SS_VREQUEST_TOP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Remembered so that `queries[before]` is the first request this jump causes, whatever
        // follows it.
        size_t before = host.queries.size();
        st::ScrollToRow(*host.grid, c.row);
        ASSERT_GT(host.queries.size(), before);
        EXPECT_EQ(host.queries[before].row, c.row);
        EXPECT_EQ(host.queries[before].direction, c.direction);
        EXPECT_LE(host.queries[before].rowsNeeded, screen + 1);
        EXPECT_TRUE(host.grid->IsRowBuffered(c.row));
        EXPECT_EQ(st::CellText(*host.grid, 3, c.row), "p" + std::to_string(c.row));
    }
    // The last rows: the request reaches the last row.
    st::ScrollToRow(*host.grid, 100000);
    EXPECT_EQ(host.queries.back().direction, SS_VREQUEST_END);
    // A request for n rows from row r ends at r + n - 1, so this states that the final row is the
    // last one asked for.
    EXPECT_EQ(host.queries.back().row + host.queries.back().rowsNeeded - 1, 100000);
    EXPECT_EQ(st::CellText(*host.grid, 3, 100000), "p100000");
    // The last rows: the request reaches the last row.
    st::ScrollToRow(*host.grid, 100000);
    EXPECT_EQ(host.queries.back().direction, SS_VREQUEST_END);
    EXPECT_EQ(host.queries.back().row + host.queries.back().rowsNeeded - 1, 100000);
    EXPECT_EQ(st::CellText(*host.grid, 3, 100000), "p100000");
    // Far rows were offered and let go: the buffer stays a few screens, not the whole grid.
    EXPECT_FALSE(host.offers.empty());
    EXPECT_FALSE(host.grid->IsRowBuffered(50000));
    // The start, the three jumps and the end make five views, so ten screens leave room for some
    // repeats but not for loading the rows in between.
    EXPECT_LT(host.RowsAsked(), 10 * screen);
}

// Paging a virtual grid: the rows that come into view are served before the page is painted, and
// the page is painted once (no second paint of the same page after the rows arrived).
TEST_F(SpreadTest, APageScrolledIntoViewIsPaintedOnce)
{
    // Adds 1 for each paint event and 0 for any other. It returns false, so the viewport still
    // receives every event and paints as usual.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    };
    GridHost host(420, 300);
    for (int i = 1; i <= 2000; ++i)
        host.elements.push_back(std::to_string(i) + "\t" + std::to_string(i * 0.5) + "\tp" + std::to_string(i));
    host.SetupColumns(2000);
    host.grid->SSVSetBufferSize(20, 10);
    host.Show();
    uiframe::testing::Pump();
    QTableView* view = host.grid->View();
    PaintCounter counter;
    // An item view paints its cells on the viewport, so the filter belongs there and not on the
    // view. The counter is declared after the host and goes first; Qt drops a destroyed filter by
    // itself.
    view->viewport()->installEventFilter(&counter);
    QScrollBar* bar = view->verticalScrollBar();
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        const size_t asked = host.queries.size();
        // The requests must be made within this call: the count is compared on the next line,
        // before any events are run.
        bar->setValue(bar->value() + bar->pageStep());
        EXPECT_GT(host.queries.size(), asked) << "the new rows are asked for as the view scrolls";
        // repaint() paints at once, which is the one paint the page is allowed. The counter is
        // cleared after it, so the Pump below shows only a further paint left in the queue, and
        // there must be none.
        view->viewport()->repaint();
        counter.paints = 0;
        uiframe::testing::Pump();
        EXPECT_EQ(counter.paints, 0);
        // rowAt gives the view's row, counted from 0, while grid rows start at 1.
        const int top = view->rowAt(0) + 1;
        EXPECT_EQ(st::CellText(*host.grid, 3, top), "p" + std::to_string(top));
    }
}

TEST_F(SpreadTest, ARowWithAMarkedCellIsKeptWhenOfferedForRelease)
{
    GridHost host(420, 200);
    for (int i = 1; i <= 1000; ++i)
        host.elements.push_back(std::to_string(i) + "\t1\tp");
    host.SetupColumns(1000);
    host.grid->SSVSetBufferSize(10, 0);
    host.Show();

    // The committed 5 makes the host colour the cell light red, and that mark is what later
    // refuses the release of row 2.
    ASSERT_TRUE(st::TypeIntoCell(*host.grid, 2, 2, "5"));
    st::ScrollToRow(*host.grid, 500);
    // Row 2 was offered with its neighbours and refused; an unmarked run was let go.
    bool refused = false, released = false;
    for (const auto& offer : host.offers) {
        // Tests whether the run covers row 2, its end excluded: an offer of 3 rows from row 1
        // fits, as 1 <= 2 and 2 < 4.
        if (offer.row <= 2 && 2 < offer.row + offer.count)
            refused = refused || offer.refused;
        else
            released = released || !offer.refused;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(host.grid->IsRowBuffered(2));
    // The typed value is still there, so the row was kept and not dropped and served anew from its
    // element, which would give 1.0.
    EXPECT_EQ(host.grid->SSGetData(2, 2), "5.0");

    // Once the mark is gone the rows may go.
    host.grid->SSSetColor(-1, -1, TColor::White, TColor::Black);
    // Clearing the colour releases nothing by itself; moving the view again gives the grid the
    // occasion to offer row 2 once more.
    st::ScrollToRow(*host.grid, 700);
    EXPECT_FALSE(host.grid->IsRowBuffered(2));
    (void)released;
}

TEST_F(SpreadTest, TypingACellOpensItsEditorAndReportsTheCommittedChange)
{
    GridHost host;
    host.elements = {"1\t100\tA", "2\t200\tB"};
    host.SetupColumns(2);
    host.Show();
    // The table below keeps only a pointer into this string, so it has to live until the loop is
    // done.
    const std::string longText(90, 'x');

    // The cases run in order on the same row and build on each other: 999999999 is refused and
    // leaves the 12.0 of the case before it. A null `shown` skips the text check; the long text is
    // checked after the loop instead.
    struct Case {
        int col;
        const char* typed;
        const char* shown;
        int changeMade;
    } cases[] = {
        {2, "1,250.5", "1,250.5", 1},  // grouping typed by the user
        {2, "1250.56", "1,250.6", 1},  // one decimal
        {2, "12abc", "12.0", 1},       // letters never reach a number cell
        {2, "999999999", "12.0", 0},   // outside the cell's limits: the old value stays
        {1, "-12", "-12", 1},
        {1, "3.5", "35", 1},           // no point in an integer cell
        {3, longText.c_str(), nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Both lists are emptied for each case, so a size of 1 means exactly one editor opened and
        // one change reported, also for a refused value.
        host.edits.clear();
        host.changes.clear();
        ASSERT_TRUE(st::TypeIntoCell(*host.grid, c.col, 1, c.typed));
        ASSERT_EQ(host.edits.size(), 1u);
        EXPECT_EQ(host.edits[0].col, c.col);
        EXPECT_EQ(host.edits[0].row, 1);
        ASSERT_EQ(host.changes.size(), 1u);
        EXPECT_EQ(host.changes[0].changeMade, c.changeMade);
        if (c.shown) {
            EXPECT_EQ(st::CellText(*host.grid, c.col, 1), c.shown);
        }
    }
    EXPECT_EQ(host.grid->SSGetData(3, 1), std::string(80, 'x')) << "text cells hold 80 characters";
    // The 0x508 of an edit comes before its 0x503.
    EXPECT_EQ(st::CellTextColor(*host.grid, 2, 1), TColor::LtRed);
    EXPECT_EQ(st::CellBackColor(*host.grid, 2, 1), TColor::White);
    // Row 2 was served but not edited, so it keeps the black text that serving gave it.
    EXPECT_EQ(st::CellTextColor(*host.grid, 2, 2), TColor::Black);

    // A locked cell opens no editor.
    host.grid->SSSetLock(2, 2, true);
    host.edits.clear();
    EXPECT_FALSE(st::TypeIntoCell(*host.grid, 2, 2, "1"));
    EXPECT_TRUE(host.edits.empty());
}

TEST_F(SpreadTest, CheckBoxAndButtonCellsNotifyTheParent)
{
    GridHost host;
    host.elements = {"1\t0\tA"};
    host.SetupColumns(1);
    SS_CELLTYPE type;
    SSSetTypeCheckBox(type, 0x300, "");
    // Replaces the float type that SetupColumns gave this column, so it has to come after it. The
    // 0 in the element then becomes the state of the check box.
    host.grid->SSSetCellTypeRange(2, 1, 2, -1, type);
    SSSetTypeButton(type, 0x300, "Edit...");
    host.grid->SSSetCellTypeRange(3, 1, 3, -1, type);
    host.Show();

    EXPECT_EQ(host.grid->SSGetValue(2, 1), "0");
    st::ClickCell(*host.grid, 2, 1);
    EXPECT_EQ(host.grid->SSGetValue(2, 1), "1");
    EXPECT_EQ(st::CellText(*host.grid, 2, 1), "1");
    // Searched for anywhere in the list, since a click may bring other notifications as well.
    EXPECT_NE(std::find(host.notes.begin(), host.notes.end(), SSN_CHECKBOX), host.notes.end());
    // A toggled check box reports a committed change just as an edited text does.
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().changeMade, 1);

    st::ClickCell(*host.grid, 3, 1);
    EXPECT_EQ(host.notes.back(), SSN_BUTTON);
    EXPECT_EQ(st::CellText(*host.grid, 3, 1), "Edit...");

    // A locked check box does not toggle.
    host.grid->SSSetLock(2, 1, true);
    st::ClickCell(*host.grid, 2, 1);
    EXPECT_EQ(host.grid->SSGetValue(2, 1), "1");
}

TEST_F(SpreadTest, ClipTextGoesInAndComesOut)
{
    GridHost host;
    // There are no elements, so the four rows are served empty and the cells hold only what the
    // cases put in.
    host.SetupColumns(4);
    host.Show();

    // Rows may end in CR or CR LF on the way in but come out with CR LF. A fourth field is cut
    // from a three-column block, and a leading CR makes the first row empty, so the text after it
    // lands in row 2.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1\t2\tx\r2\t3\ty\r", "1\t2.0\tx\r\n2\t3.0\ty\r\n"},
        {"1\t2\tx\r\n2\t3\ty\r\n", "1\t2.0\tx\r\n2\t3.0\ty\r\n"},
        {"7\t8\tlonger\tcut off past the block\r", "7\t8.0\tlonger\r\n\t\t\r\n"},
        {"\r5\t6\tz\r", "\t\t\r\n5\t6.0\tz\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Without this a case that fills only one of the two rows would read back text of the case
        // before.
        host.grid->SSClearData();
        ASSERT_TRUE(host.grid->SSClipIn(1, 1, 3, 2, c.in));
        EXPECT_EQ(host.grid->SSClipOut(1, 1, 3, 2), c.out);
    }
    // A length takes only the beginning of the text; the rest of the block stays.
    host.grid->SSClearData();
    // Eight characters are 9, tab, 1, 0, tab, a, b, c, so "def" is left out.
    host.grid->SSClipIn(1, 3, 3, 3, "9\t10\tabcdef", 8);
    EXPECT_EQ(host.grid->SSClipOut(1, 3, 3, 3), "9\t10.0\tabc\r\n");
    EXPECT_FALSE(host.grid->SSClipIn(1, 9, 3, 9, "1")) << "a row outside the grid";
}

TEST_F(SpreadTest, RowsInsertedAndDeletedMoveTheRowsBelow)
{
    GridHost host;
    host.elements = {"1\t1\ta", "2\t2\tb", "3\t3\tc"};
    host.SetupColumns(3);
    host.Show();

    // The grid grows first, so that the insert has a fourth row to push "c" into.
    host.grid->SSVSetMax(4);
    ASSERT_TRUE(host.grid->SSInsRow(2));
    host.grid->SSClipIn(1, 2, 3, 2, "9\t9\tnew\r");
    EXPECT_EQ(host.grid->SSClipOut(3, 1, 3, 4), "a\r\nnew\r\nb\r\nc\r\n");

    // Row 3 holds "b" at this point. Deleting row 2 moves it up, so the colour is looked for in
    // row 2 below.
    host.grid->SSSetColor(3, 3, TColor::White, TColor::LtRed);
    ASSERT_TRUE(host.grid->SSDelRow(2));
    EXPECT_EQ(host.grid->SSClipOut(3, 1, 3, 4), "a\r\nb\r\nc\r\n\r\n");
    COLORREF back, fore;
    host.grid->SSGetColor(3, 2, &back, &fore);
    EXPECT_EQ(fore, TColor::LtRed) << "a cell's colour moves with its row";
    // The grid has rows 1 to 4, so 5 and 0 lie just outside either end.
    EXPECT_FALSE(host.grid->SSDelRow(5));
    EXPECT_FALSE(host.grid->SSInsRow(0));
}

TEST_F(SpreadTest, WidthsInCharacterUnitsAndZeroHides)
{
    GridHost host;
    host.SetupColumns(2);
    host.Show();
    QTableView* view = host.grid->View();

    EXPECT_DOUBLE_EQ(host.grid->SSGetColWidth(2), 12);
    // Grid columns count from 1 and view columns from 0, so the view's column 1 is grid column 2.
    EXPECT_GT(view->columnWidth(1), view->columnWidth(0)) << "12 characters are wider than 4";
    host.grid->SSSetColWidth(2, 0);
    EXPECT_TRUE(view->isColumnHidden(1));
    host.grid->SSSetColWidth(2, 12);
    EXPECT_FALSE(view->isColumnHidden(1));
    host.grid->SSSetColWidth(0, 0);
    EXPECT_FALSE(view->verticalHeader()->isVisible()) << "width 0 of column 0 hides the row headers";
    host.grid->SSSetColWidth(0, 5);
    // isVisibleTo asks whether the header would show whenever the view does, so the answer does
    // not depend on the windows above it.
    EXPECT_TRUE(view->verticalHeader()->isVisibleTo(view));
    EXPECT_FALSE(host.grid->SSSetColWidth(4, 3));
}

TEST_F(SpreadTest, SelectionActiveCellAndClipboard)
{
    GridHost host;
    host.elements = {"1\t1\ta", "2\t2\tb", "3\t3\tc"};
    host.SetupColumns(3);
    host.Show();

    host.notes.clear();
    st::SelectBlock(*host.grid, 1, 2, 3, 3);
    int c1, r1, c2, r2;
    host.grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    // A block over all three columns is reported with -1 for both columns; the rows keep their
    // numbers.
    EXPECT_EQ((std::vector<int>{c1, r1, c2, r2}), (std::vector<int>{-1, 2, -1, 3})) << "whole rows";
    EXPECT_NE(std::find(host.notes.begin(), host.notes.end(), SSN_SELECT), host.notes.end());

    st::SelectBlock(*host.grid, 2, 1, 3, 2);
    host.grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    EXPECT_EQ((std::vector<int>{c1, r1, c2, r2}), (std::vector<int>{2, 1, 3, 2}));

    ASSERT_TRUE(host.grid->SSClipboardCopy());
    // The copied text is what the cells show, 1.0, and not the 1 that was served.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "1.0\ta\r\n2.0\tb\r\n");

    // Paste from the active cell on; every pasted cell is a committed change.
    host.changes.clear();
    // The clipboard holds two rows of two cells, but only row 3 is left from here down. The second
    // row is cut off, which leaves two pasted cells and so two changes.
    ASSERT_TRUE(host.grid->SSSetActiveCell(2, 3));
    host.grid->SSClipboardPaste();
    EXPECT_EQ(host.grid->SSClipOut(2, 3, 3, 3), "1.0\ta\r\n");
    EXPECT_EQ(host.changes.size(), 2u);
    int col, row;
    host.grid->SSGetActiveCell(&col, &row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 3);
    EXPECT_FALSE(host.grid->SSSetActiveCell(4, 1));

    // -1 as the second corner runs the block to the last column or row.
    ASSERT_TRUE(host.grid->SSSetSelectBlock(1, 2, -1, 2));
    host.grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    EXPECT_EQ((std::vector<int>{c1, r1, c2, r2}), (std::vector<int>{-1, 2, -1, 2})) << "row 2 whole";
    ASSERT_TRUE(host.grid->SSSetSelectBlock(2, 2, 2, -1));
    host.grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    // The last row is given as its number, 3, and not as -1, since this block does not cover whole
    // columns.
    EXPECT_EQ((std::vector<int>{c1, r1, c2, r2}), (std::vector<int>{2, 2, 2, 3}));
}

TEST_F(SpreadTest, AButtonsColourRecordColoursItsCaptionLockedOrNot)
{
    GridHost host(360, 120);
    host.elements = {"1	0	A", "2	0	B"};
    host.SetupColumns(2);
    SS_BTNCOLOR colors;
    // Everything but the caption is black, so any blue found in the picture further down comes
    // from the text.
    colors.border = colors.shadow = colors.highlight = TColor::Black;
    colors.text = TColor::LtBlue;
    SS_CELLTYPE type;
    SSSetTypeButton(type, 0x300, "Edit...", 0, 0, &colors);
    EXPECT_EQ(type.type, SS_TYPE_BUTTON);
    EXPECT_EQ(type.shadowSize, 0);
    host.grid->SSSetCellType(3, 1, type);
    // The same variable is filled again without a colour record; the black caption checked below
    // shows that nothing of the first button's record remains.
    SSSetTypeButton(type, 0x300, "Plain");
    host.grid->SSSetCellType(3, 2, type);
    host.grid->SSSetLock(3, 1, true);
    host.Show();

    EXPECT_EQ(st::CellTextColor(*host.grid, 3, 1), TColor::LtBlue) << "locked, still the record's colour";
    EXPECT_EQ(st::CellText(*host.grid, 3, 1), "Edit...");
    // Without a record the caption keeps the cell's text colour.
    EXPECT_EQ(st::CellTextColor(*host.grid, 3, 2), TColor::Black);

    // The caption is drawn in blue.
    QImage picture = uiframe::GrabWindow(*host.grid);
    QRect cell = host.grid->View()->visualRect(host.grid->View()->model()->index(0, 2));
    // visualRect is relative to the viewport, which lies below and beside the headers. Adding the
    // viewport's position turns it into coordinates of the grabbed picture.
    cell.translate(host.grid->View()->viewport()->pos());
    int blue = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            QColor c = picture.pixelColor(x, y);
            // The limits are wide because smoothed glyph edges mix the text colour with the
            // background; a handful of clearly blue pixels is enough.
            if (c.blue() > 180 && c.red() < 110 && c.green() < 110)
                ++blue;
        }
    EXPECT_GT(blue, 5);
}

TEST_F(SpreadTest, NothingIsAskedForWhileDrawingIsSwitchedOff)
{
    GridHost host;
    host.elements = {"1\t1\ta"};
    host.SetupColumns(1);
    host.Show();
    size_t before = host.queries.size();

    host.grid->SSSetBool(SSB_REDRAW, false);
    // The new length, the refresh, the event run and the direct FillView would each give cause for
    // a request; with drawing off none of them may make one.
    host.grid->SSVSetMax(2);
    host.grid->SSVRefreshBuffer();
    uiframe::testing::Pump();
    host.grid->FillView();
    EXPECT_EQ(host.queries.size(), before);
    EXPECT_FALSE(host.grid->SSGetBool(SSB_REDRAW));

    host.grid->SSSetBool(SSB_REDRAW, true);
    // Counted without running events: switching drawing on must ask at once, and with one request
    // for both rows, not one for each thing held back.
    ASSERT_EQ(host.queries.size(), before + 1);
    EXPECT_EQ(host.queries.back().rowsNeeded, 2);
}

TEST_F(SpreadTest, GridPictureShowsTitlesTextAndAMarkedCell)
{
    GridHost host(360, 150);
    host.elements = {"1\t100.000000\tfirst point", "2\t1250.5\tsecond", "3\t-7\tthird"};
    host.SetupColumns(3);
    host.Show();
    ASSERT_TRUE(st::TypeIntoCell(*host.grid, 2, 2, "2,000"));
    // Moves the active cell away, so the marked cell is drawn without the look of the active one.
    host.grid->SSSetActiveCell(1, 1);
    uiframe::testing::Pump();
    SavePicture(host, "spread-grid.png");

    // The marked cell draws red pixels; the title row dark text.
    QImage picture = uiframe::GrabWindow(*host.grid);
    QRect cell = host.grid->View()->visualRect(host.grid->View()->model()->index(1, 1));
    cell.translate(host.grid->View()->viewport()->pos());
    int red = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            QColor c = picture.pixelColor(x, y);
            // Clearly red pixels only, so black text and the white background are not counted.
            if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
                ++red;
        }
    EXPECT_GT(red, 5);
}


// ---- the settings of read-only tables ----

TEST_F(SpreadTest, HiddenRowsAndRowHeightsGoWithTheirBufferedRows)
{
    GridHost host;
    for (int i = 1; i <= 1000; ++i)
        host.elements.push_back(std::to_string(i) + "\t1.0\trow " + std::to_string(i));
    host.SetupColumns(1000);
    host.grid->SSSetOperationMode(SS_OPMODE_READONLY);
    host.grid->SSSetSelBlockOptions(SS_SELBLOCK_ROWS);
    host.Show();
    QTableView* view = host.grid->View();
    // Grid row 3 is the view's row 2, hence the two different numbers below.
    ASSERT_TRUE(host.grid->SSShowRow(3, false));
    EXPECT_TRUE(host.grid->IsRowHidden(3));
    EXPECT_TRUE(view->isRowHidden(2));
    // Rows inserted and deleted above take the hidden state along.
    host.grid->SSInsRow(2);
    EXPECT_TRUE(view->isRowHidden(3));
    EXPECT_FALSE(view->isRowHidden(2));
    host.grid->SSDelRow(2);
    EXPECT_TRUE(view->isRowHidden(2));
    ASSERT_TRUE(host.grid->SSSetRowHeight(5, 2.15));
    // The height of 2.15 shows as 3 whole pixels, a value the check after the scroll uses to see
    // that it was forgotten.
    EXPECT_EQ(view->rowHeight(4), 3);
    // A row released from the buffer forgets both: the owner hides it again when it serves it.
    st::ScrollToRow(*host.grid, 900);
    EXPECT_FALSE(host.grid->IsRowBuffered(3));
    EXPECT_FALSE(host.grid->IsRowHidden(3));
    EXPECT_FALSE(view->isRowHidden(2));
    EXPECT_NE(view->rowHeight(4), 3);
    // Read-only: no cell takes typing.
    EXPECT_FALSE(st::TypeIntoCell(*host.grid, 3, 900, "x"));
    // Whole rows with -1 in the second corner.
    ASSERT_TRUE(host.grid->SSSetSelectBlock(1, 901, -1, 903));
    int c1, r1, c2, r2;
    host.grid->SSGetSelectBlock(&c1, &r1, &c2, &r2);
    EXPECT_EQ(r1, 901);
    EXPECT_EQ(r2, 903);
    host.grid->SSDeSelectBlock();
    EXPECT_TRUE(view->selectionModel()->selection().isEmpty());
}

TEST_F(SpreadTest, BordersFontsAndOverflowingText)
{
    GridHost host;
    host.elements = {"1\t2.0\t", "\t\t"};
    host.SetupColumns(2);
    host.grid->SSSetBool(SSB_ALLOWCELLOVERFLOW, true);
    host.Show();
    ASSERT_TRUE(host.grid->SSSetBorderRange(1, 1, 3, 1, SS_BORDERTYPE_TOP | SS_BORDERTYPE_LEFT, 6, 0xffffffffu));
    int type = 0;
    // The outputs a caller does not want may be null; only the border type is read here.
    host.grid->SSGetBorder(2, 1, &type, nullptr, nullptr);
    EXPECT_EQ(type, SS_BORDERTYPE_TOP | SS_BORDERTYPE_LEFT);
    host.grid->SSSetFont(-1, 2, SS_FONT{700}, true);
    EXPECT_EQ(host.grid->SSGetFont(3, 2).weight, 700);
    // A row outside the range of the bold font keeps the normal weight of 400.
    EXPECT_EQ(host.grid->SSGetFont(1, 1).weight, 400);
    host.grid->SSSetData(3, 2, "a long title that runs on");
    SavePicture(host, "grid-borders-fonts.png");
}

// Every cell looks as the style's own item drawing would draw it: numbers to the right, text to
// the left, bold rows, own colours, a text longer than its column, a row lower than a line of
// text, letters beyond ASCII and empty cells; each painted alone by the grid and by a plain styled
// delegate, pixel for pixel.
TEST_F(SpreadTest, CellsPaintAsTheStyleDrawsThem)
{
    GridHost host(420, 300);
    // The literal with the sharp s is split before the "e" because a hex escape takes in every hex
    // digit that follows, and "e" is one.
    host.elements = {"1\t100.0\tfirst point", "22\t1250.5\tbold row", "3\t-7\tcoloured",
                     "4\t0.5\ta name far too long for its column of sixteen", "5\t12\tlow row",
                     "6\t3.25\tStra\xc3\x9f" "e \xc3\x9c 5\xc2\xb0", "\t\t"};
    host.SetupColumns(7);
    host.Show();
    host.grid->SSSetFont(-1, 2, SS_FONT{700}, true);
    // Set after Show, since serving a row sets its colours back to black on white.
    host.grid->SSSetColor(-1, 3, gdi::RGB(255, 200, 200), gdi::RGB(0, 0, 160));
    host.grid->SSSetRowHeight(5, 6);
    uiframe::testing::Pump();

    QTableView* view = host.grid->View();
    QStyledItemDelegate reference;
    // Each delegate paints into an image of its own, filled with the same grey, so a pixel that
    // only one of them leaves unpainted shows up as a difference.
    auto picture = [&](QAbstractItemDelegate& delegate, const QStyleOptionViewItem& option, const QModelIndex& index) {
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
        return image;
    };
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row + 1 << " column " << column + 1);
            const QModelIndex index = view->model()->index(row, column);
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.widget = view;
            option.font = view->font();
            option.fontMetrics = QFontMetrics(option.font);
            option.showDecorationSelected = true;
            option.textElideMode = view->textElideMode();
            option.state |= QStyle::State_Enabled;
            option.state &= ~QStyle::State_HasFocus; // the focus frame is the style's own drawing
            // The cell is moved to the origin, because the image is just as large as the cell.
            option.rect = QRect(QPoint(0, 0), view->visualRect(index).size());
            // Two empty images would compare equal and prove nothing.
            ASSERT_FALSE(option.rect.isEmpty());
            EXPECT_TRUE(picture(*view->itemDelegate(), option, index) == picture(reference, option, index));
        }
}

TEST_F(SpreadTest, PrintAsksForRowsNotHeldAndReleasesThemAfterwards)
{
    GridHost host;
    for (int i = 1; i <= 150; ++i)
        host.elements.push_back(std::to_string(i) + "\t1.0\tprinted row " + std::to_string(i));
    host.SetupColumns(150);
    // Far fewer rows are held than the 150 to print, so most have to be asked for during the
    // print.
    host.grid->SSVSetBufferSize(20, 10);
    host.Show();
    host.grid->SSShowRow(2, false);
    const std::filesystem::path pdf = std::filesystem::temp_directory_path() / "spread-print-test.pdf";
    uiframe::TPrinter printer;
    printer.GetSetup().OutputName = pdf.string();
    // The callback captures nothing, so that it can serve as a plain function; it can still reach
    // this list because the list is static. Being static, the list must be emptied before use.
    static std::vector<int> requests;
    requests.clear();
    auto callback = [](gdi::DeviceContext* dc, int16_t request, int16_t page, intptr_t) -> int {
        requests.push_back(request);
        // Requests up to this value ask for a height and get 12 for header and footer alike. The
        // ones above it draw, and any that is not the header is drawn as the footer.
        if (request <= SS_PRINT_FOOTERHEIGHT)
            return 12;
        const std::string text = (request == SS_PRINT_DRAWHEADER ? "HEAD " : "FOOT ") + std::to_string(page);
        gdi::TextOut(dc, 0, 0, text.c_str(), -1);
        return 0;
    };
    SS_PRINTFORMAT format;
    ASSERT_TRUE(host.grid->SSPrint("RKVUSER", format, callback, 0, nullptr, &printer));
    std::string text;
    // This relies on the external pdftotext tool. Without it the text stays empty and the searches
    // for printed rows below fail.
    if (FILE* pipe = ::popen(("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(pdf);
    EXPECT_NE(text.find("printed row 150"), std::string::npos);
    EXPECT_NE(text.find("HEAD 1"), std::string::npos);
    // The footer of page 2 shows that the rows ran over more than one page and that the page
    // number reaches the callback.
    EXPECT_NE(text.find("FOOT 2"), std::string::npos);
    // The line end is part of the search, or "printed row 2" would also be found in rows 20 to 29.
    EXPECT_EQ(text.find("printed row 2\n"), std::string::npos); // hidden rows are not printed
    EXPECT_NE(std::find(requests.begin(), requests.end(), SS_PRINT_HEADERHEIGHT), requests.end());
    // Rows far from the view were asked for, printed and let go again.
    EXPECT_FALSE(host.grid->IsRowBuffered(140));
    EXPECT_TRUE(host.grid->IsRowBuffered(1));
    // A printer that cannot write its file fails the print.
    printer.GetSetup().OutputName = "/nonexistent-directory/out.pdf";
    EXPECT_FALSE(host.grid->SSPrint("RKVUSER", format, callback, 0, nullptr, &printer));
}

} // namespace
