// Page printing of the object views: the layout of a zoom rectangle on paper (columns and rows,
// margins before the landscape exchange, paper from the printer's record or the paper table and
// its messages, fit to page, paper too small), the page grid's flags, the tick spacing, and a
// 2 x 2 layout printed to PDF through the framework's printer, read back with pdfinfo, pdftoppm and
// pdftotext.
#include "objview_fixture.h"
#include "shelltest.h"

#include <ui/fobjprint.h>

#include <nobject/dictclasses.h>

#include <uiframe/printing.h>

#include <gdi/device.h>

#include <QImage>

#include <cstdio>
#include <fstream>

using namespace objview_test;

namespace {

using uiframe::DEVMODE;

// A printer record giving only the fields named.
DEVMODE Record(unsigned fields, short paper, short orientation = uiframe::DMORIENT_PORTRAIT,
               short length = 0, short width = 0, short scale = 100) {
    DEVMODE mode;
    // Flags and values are set separately, so a record can hold a value whose flag is missing. The
    // tests use this to check that such a value is passed over, for instance landscape without
    // DM_ORIENTATION. Length and width are in tenths of a millimetre.
    mode.dmFields = fields;
    mode.dmPaperSize = paper;
    mode.dmOrientation = orientation;
    mode.dmPaperLength = length;
    mode.dmPaperWidth = width;
    mode.dmScale = scale;
    return mode;
}

// A scaled layout at feetPerInch with the margins.
FPrintSettings Scaled(double feetPerInch, double horizontal = 0.0, double vertical = 0.0) {
    FPrintSettings settings;
    // The scale is feet for each paper unit, and a unit of 1 makes it feet to the inch. A margin
    // comes off its side of the paper once, as a total in inches: 8.5 less 0.5 at 20 ft to the
    // inch is a page of 160 ft.
    settings.printScale = feetPerInch;
    settings.paperUnit = 1.0;
    settings.horizontalMargin = horizontal;
    settings.verticalMargin = vertical;
    return settings;
}

constexpr unsigned kPaperFromTable = uiframe::DM_PAPERSIZE | uiframe::DM_ORIENTATION;

// Runs the layout with the message box scripted. The page list is a member, so it lasts from one
// Layout call to the next within a test; this is how a refused layout, which returns 0, can be
// checked for leaving the earlier pages in place.
class PageLayout : public ::testing::Test {
protected:
    void SetUp() override { scoped = std::make_unique<FScopedMessageBox>(box); }
    void TearDown() override {
        scoped.reset();
        EXPECT_TRUE(box.Failures().empty());
    }
    int Layout(float width, float height, const FPrintSettings& settings, const DEVMODE& mode) {
        const FPoint minimum(0, 0, 0, 0), maximum(width, height, 0, 0);
        return LayoutPageList(minimum, maximum, settings, &mode, nullptr, pages);
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const auto& q : box.Asked()) out.push_back(q.caption);
        return out;
    }

    FScriptedMessageBox box;
    std::unique_ptr<FScopedMessageBox> scoped;
    std::unique_ptr<FPageExtentList> pages;
};

// Columns are the whole part of the drawing's width over the page's width, plus one, and rows
// follow the heights in the same way. 200 ft on 160 ft pages gives 1 + 1 = 2 columns, 450 ft on
// 200 ft pages gives 2 + 1 = 3 rows, and 160 ft on 160 ft pages still gives 2.
TEST_F(PageLayout, ColumnsAndRowsFollowTheScaleThePaperAndTheMargins) {
    struct Case {
        const char* what;
        float width, height;
        FPrintSettings settings;
        DEVMODE mode;
        int columns, rows;
        // One page after margins, orientation and scale. Landscape letter with margins 1.0 and 0.5
        // is 7.5 by 10.5 in, exchanged to 10.5 by 7.5, so 210 by 150 ft at 20 ft to the inch.
        // Exchanging before the margins would give 10 by 8 in, or 200 by 160 ft.
        double pageWidth, pageHeight;  // world feet
    };
    const DEVMODE letter = Record(kPaperFromTable, 1);
    const DEVMODE landscapeLetter = Record(kPaperFromTable, 1, uiframe::DMORIENT_LANDSCAPE);
    // The last row cuts the record's own size to whole centimetres: 2100 and 2970 become 21 and 29
    // cm, or 8.27 by 11.42 in. At 10 ft to the inch a page is 82.7 ft wide, so a drawing of 100 ft
    // needs two columns.
    const Case cases[] = {
        {"100 ft at 20 ft/in on 8.5 in less 0.5: one column", 100, 100, Scaled(20, 0.5), letter, 1,
         1, 160, 220},
        {"200 ft need two", 200, 100, Scaled(20, 0.5), letter, 2, 1, 160, 220},
        {"an exact multiple of the page gets one more", 160, 100, Scaled(20, 0.5), letter, 2, 1,
         160, 220},
        {"rows from the length less VMARGIN", 100, 450, Scaled(20, 0.5, 1.0), letter, 1, 3, 160,
         200},
        {"landscape: margins first, then the exchange (10.5 x 7.5)", 300, 200,
         Scaled(20, 1.0, 0.5), landscapeLetter, 2, 2, 210, 150},
        {"orientation without its field stays portrait", 290, 200, Scaled(20, 1.0, 0.5),
         Record(uiframe::DM_PAPERSIZE, 1, uiframe::DMORIENT_LANDSCAPE), 2, 1, 150, 210},
        {"tabloid from the table", 100, 100, Scaled(10), Record(kPaperFromTable, 3), 1, 1, 110,
         170},
        {"the record's own size in whole centimetres", 100, 100, Scaled(10),
         Record(uiframe::DM_PAGELAYOUT, 9, 1, 2970, 2100), 2, 1,
         21 * 0.3937007874 * 10, 29 * 0.3937007874 * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = Layout(c.width, c.height, c.settings, c.mode);
        ASSERT_EQ(count, c.columns * c.rows);
        ASSERT_EQ(pages->Count(), count);
        EXPECT_EQ(pages->Capacity(), count + 1);
        const FPageLocator& first = *pages->At(0);
        EXPECT_NEAR(first.PageMaximum().GetX() - first.PageMinimum().GetX(), c.pageWidth, 1e-3);
        EXPECT_NEAR(first.PageMaximum().GetY() - first.PageMinimum().GetY(), c.pageHeight, 1e-3);
        EXPECT_FLOAT_EQ(first.PageMinimum().GetX(), 0.0f) << "the first page is the top left";
        EXPECT_FLOAT_EQ(first.PageMaximum().GetY(), c.height);
        EXPECT_TRUE(box.Asked().empty());
    }
}

// Pages of 8 x 20 = 160 by 10 x 20 = 200 ft cover 250 by 300 ft in two columns and two rows.
// Sheets 1 and 2 are the upper row. World y grows upwards, so the lower row has its top at 300 -
// 200 = 100 and reaches down to -100, past the drawing's bottom edge.
TEST_F(PageLayout, PagesGoRowByRowFromTheTopLeftWithTheirFlags) {
    ASSERT_EQ(Layout(250, 300, Scaled(20, 0.5, 1.0), Record(kPaperFromTable, 1)), 4);
    struct Expected {
        float left, top;
        bool bottomRow, leftColumn, lastPage;
    };
    const Expected expected[] = {
        {0, 300, false, true, false},
        {160, 300, false, false, false},
        {0, 100, true, true, false},
        {160, 100, true, false, true},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        const FPageLocator& page = *pages->At(i);
        EXPECT_EQ(page.sheetNumber, i + 1);
        EXPECT_EQ(page.sheetCount, 4);
        EXPECT_FLOAT_EQ(page.PageMinimum().GetX(), expected[i].left);
        EXPECT_FLOAT_EQ(page.PageMaximum().GetY(), expected[i].top);
        EXPECT_FLOAT_EQ(page.PageMaximum().GetX(), expected[i].left + 160);
        EXPECT_FLOAT_EQ(page.PageMinimum().GetY(), expected[i].top - 200);
        EXPECT_EQ(page.bottomRow, expected[i].bottomRow);
        EXPECT_EQ(page.leftColumn, expected[i].leftColumn);
        EXPECT_EQ(page.lastPage, expected[i].lastPage);
        EXPECT_FALSE(page.singlePage);
        // At a set scale the layout chooses the tick spacing itself and marks it as fixed, so that
        // ComputeTickSpacing leaves it alone. The 20 ft are one inch of paper at this scale.
        EXPECT_TRUE(page.spacingFixed);
        EXPECT_DOUBLE_EQ(page.xTickSpacing, 20.0);
        EXPECT_DOUBLE_EQ(page.yTickSpacing, 20.0);
    }
    // Index 4 is inside the list's capacity of 5 but past its four pages, so At has to check
    // against the number of pages and not against the room.
    EXPECT_EQ(pages->At(4), nullptr);
    EXPECT_EQ(pages->At(-1), nullptr);
    ASSERT_EQ(Layout(10, 10, Scaled(20), Record(kPaperFromTable, 1)), 1);
    EXPECT_TRUE(pages->At(0)->singlePage && pages->At(0)->lastPage && pages->At(0)->bottomRow &&
                pages->At(0)->leftColumn);
}

// The record's own lengths count when their flags are set or the paper number is 0, cut to whole
// centimetres: 2794 gives 27 cm, which is 10.63 in. Otherwise the paper number is looked up in the
// table. When size 9 comes without lengths, or the number without its flag, the result is letter
// with a message.
TEST_F(PageLayout, PaperFromThePrinterRecordAndItsMessages) {
    struct Case {
        const char* what;
        DEVMODE mode;
        double width, length;
        std::vector<std::string> captions;
    };
    // DM_PAGELAYOUT covers length, width and scale, as the rows using it show. In the last row 50
    // tenths of a millimetre are half a centimetre, cut to 0, so the size falls back to the
    // table's entry for paper 4, 17 by 11 in.
    const Case cases[] = {
        {"length 2794 is 27 whole cm", Record(uiframe::DM_PAGELAYOUT, 1, 1, 2794, 2159), 8.2677165,
         10.6299213, {}},
        {"size 9 without the length and width fields: letter, 25637",
         Record(kPaperFromTable, 9, 1, 2970, 2100), 8.5, 11.0, {"Paper Size Error"}},
        {"no paper-size field either: letter, 25637", Record(0, 1), 8.5, 11.0,
         {"Paper Size Error"}},
        {"paper number 0 takes the lengths without their fields", Record(0, 0, 1, 3000, 2000),
         20 * 0.3937007874, 30 * 0.3937007874, {}},
        {"legal from the table", Record(kPaperFromTable, 5), 8.5, 14.0, {}},
        {"E from the table", Record(kPaperFromTable, 26), 34.0, 44.0, {}},
        {"a scale of 90 warns (25638) and goes on",
         Record(uiframe::DM_PAGELAYOUT, 1, 1, 2794, 2159, 90),
         8.2677165, 10.6299213, {"Warning"}},
        {"a scale of 90 without its field is not looked at",
         Record(kPaperFromTable, 1, 1, 0, 0, 90), 8.5, 11.0, {}},
        {"a paper under a centimetre: the table", Record(uiframe::DM_PAGELAYOUT, 4, 1, 50, 50),
         17.0, 11.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FScriptedMessageBox local;
        FScopedMessageBox scopedLocal(local);
        for (const std::string& caption : c.captions) local.Expect("", kAnswerOk, caption);
        double width = 0, length = 0;
        PaperSizeInches(c.mode, nullptr, width, length);
        EXPECT_NEAR(width, c.width, 1e-6);
        EXPECT_NEAR(length, c.length, 1e-6);
        EXPECT_EQ(local.Pending(), 0u);
        EXPECT_TRUE(local.Failures().empty());
        for (const auto& q : local.Asked()) {
            if (q.caption == "Paper Size Error") {
                EXPECT_NE(q.text.find("is not supported by RKV"), std::string::npos);
            }
            if (q.caption == "Warning") {
                EXPECT_NE(q.text.find("It should be set to 100."), std::string::npos);
                EXPECT_EQ(q.style & 0xF0u, static_cast<unsigned>(OdMB_ICONWARNING));
            }
        }
    }
}

TEST_F(PageLayout, FitToPageIgnoresThePrinterAndTooSmallPaperKeepsThePreviousPages) {
    FPrintSettings fit = Scaled(20);
    fit.fitToPage = true;
    // A record that would warn twice: fit to page never looks at it.
    ASSERT_EQ(Layout(5000, 3000, fit, Record(0, 9, 1, 0, 0, 90)), 1);
    EXPECT_TRUE(box.Asked().empty());
    const FPageLocator& only = *pages->At(0);
    EXPECT_TRUE(only.bottomRow && only.leftColumn && only.lastPage && only.singlePage);
    // Fit to page takes the drawing's size as the page, whatever the scale, so the spacing is left
    // open for ComputeTickSpacing to choose from that size.
    EXPECT_FALSE(only.spacingFixed);
    EXPECT_FLOAT_EQ(only.PageMaximum().GetX(), 5000.0f);
    EXPECT_EQ(pages->Capacity(), 2);

    FPageExtentList* kept = pages.get();
    EXPECT_EQ(Layout(100, 100, Scaled(20, 8.0, 0.0), Record(kPaperFromTable, 1)), 0)
        << "8.5 - 8 leaves less than an inch";
    EXPECT_EQ(pages.get(), kept);
    EXPECT_EQ(Layout(100, 100, Scaled(20, 0.0, 10.5), Record(kPaperFromTable, 1)), 0);
    EXPECT_EQ(pages.get(), kept);
    // Pages of 0.085 by 0.11 ft would need more than 10^8 columns and about 9 x 10^7 rows, a
    // number of sheets that an int cannot hold. The layout has to refuse this instead of returning
    // an overflowed count.
    EXPECT_EQ(Layout(1.0e7f, 1.0e7f, Scaled(0.01), Record(kPaperFromTable, 1)), 0)
        << "10^7 ft at 0.01 ft to the inch would need about 10^19 sheets";
    EXPECT_EQ(pages.get(), kept);
    FPrintSettings missing = Scaled(20);
    missing.havePreferences = false;
    EXPECT_EQ(Layout(100, 100, missing, Record(kPaperFromTable, 1)), 0)
        << "without the preferences there is no scale";
    EXPECT_EQ(pages.get(), kept);
}

// The smaller side v is split into a power of ten, base, and r = v / base. The spacing is base /
// 10 for r up to 1.5, base / 5 up to 3, base / 2 up to 7 and base above that. A side of 310 ft has
// base 100 and r 3.1, which gives 50 ft.
TEST(TickSpacing, TheSmallerSideChoosesOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        float dx, dy;
        int units;
        double spacing;  // feet
    };
    const Case cases[] = {
        {400, 150, 0, 10.0},   // v 150, base 100, r 1.5 is not above 1.5
        {400, 250, 0, 20.0},   // r 2.5
        {400, 300, 0, 20.0},   // r 3.0
        {400, 310, 0, 50.0},   // r 3.1
        {700, 800, 0, 50.0},   // r 7.0
        {710, 800, 0, 100.0},  // r 7.1
        {1000, 1000, 0, 100.0},
        {3, 12, 0, 0.2},
        // 150 ft = 45.72 m: base 10, r 4.572: 5 m back in feet.
        {400, 150, 1, 5.0 / 0.3048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + " x " + std::to_string(c.dy));
        FPageLocator locator;
        // The second point lies right of the first but below it, so the difference in y is
        // negative. The spacing has to follow the size of each side, not the order of the points.
        const FPoint a(10, 20, 0, 0), b(10 + c.dx, 20 - c.dy, 0, 0);
        ComputeTickSpacing(locator, a, b, c.units);
        EXPECT_NEAR(locator.xTickSpacing, c.spacing, c.spacing * 1e-5);
        EXPECT_NEAR(locator.yTickSpacing, c.spacing, c.spacing * 1e-5);
    }
    FPageLocator fixed;
    fixed.spacingFixed = true;
    fixed.xTickSpacing = fixed.yTickSpacing = 7.0;
    ComputeTickSpacing(fixed, FPoint(0, 0, 0, 0), FPoint(400, 150, 0, 0), 0);
    EXPECT_DOUBLE_EQ(fixed.xTickSpacing, 7.0);
    FPageLocator flat;
    ComputeTickSpacing(flat, FPoint(0, 0, 0, 0), FPoint(400, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(flat.xTickSpacing, 0.0) << "a page without height leaves the spacing";
}

// ---- an object view printed -------------------------------------------------------------------

// A printout of the tests: lays the view out for the printer's record when it is made, maps the
// view's client area onto each page and draws it through the view, and ends the print.
class ViewPrintout : public uiframe::TPrintout {
public:
    ViewPrintout(FObjectView& view, const DEVMODE& mode) : TPrintout("view"), view(view) {
        // The layout is made here so that GetDialogInfo and HasPage can answer from count before a
        // page is printed. With a count of 0 HasPage refuses every page.
        count = view.LayoutPrintPages(&mode);
    }
    ~ViewPrintout() override { view.EndPrint(); }
    void GetDialogInfo(int& minPage, int& maxPage, int& from, int& to) override {
        minPage = 1;
        maxPage = count;
        from = 1;
        to = count;
    }
    bool HasPage(int page) override { return page >= 1 && page <= count; }
    void PrintPage(int page, uiframe::TRect& band, unsigned) override {
        gdi::DeviceContext* dc = GetDC();
        const uiframe::TRect client = view.GetClientRect();
        // The mode is set before the extents, which GDI ignores in its fixed modes. The window is
        // the client area and the viewport is the band, so the view draws as on the screen and the
        // device stretches the result to the paper, in x and y separately.
        gdi::SetMapMode(dc, gdi::MM_ANISOTROPIC);
        gdi::SetWindowExtEx(dc, client.Width(), client.Height(), nullptr);
        gdi::SetViewportExtEx(dc, band.Width(), band.Height(), nullptr);
        uiframe::TRect logical(0, 0, client.Width(), client.Height());
        view.PrintPreviewPage(*dc, false, logical, page);
    }
    int count = 0;

private:
    FObjectView& view;
};

class PrintedView : public ObjectViewTest {
protected:
    // Scale 100 ft to the inch, not fitted.
    void SetScale(float feetPerInch, bool fit) {
        // Stores the changed preferences before Forget gives the reference back. A failed
        // assertion leaves this helper alone; the test that called it goes on.
        FPreferences* preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theFitToPage = fit ? 1 : 0;
        preferences->thePrintScaleLength = feetPerInch;
        preferences->thePaperUnit = 1.0f;
        ASSERT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }
};

// The order matters: LayoutPrintPages saves the zoom, drawing a page changes it, and EndPrint
// restores it and drops the pages. The margins are written first because the view's layout takes
// them from the settings.
TEST_F(PrintedView, LayoutThroughTheViewSavesTheZoomAndEndPrintRestoresIt) {
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "R1", {500, 500, 0}), 0);
    TestView* view = OpenView(false);
    SetScale(20, false);
    WriteSettings("[RKV]\nMasterDictionary=DICT/RUN\nHMARGIN=0.5\nVMARGIN=1\n");
    const FPoint a(0, 0, 0, 0), b(200, 100, 0, 0);
    view->ZoomToWindow(&a, &b);
    const DEVMODE letter = Record(kPaperFromTable, 1);
    EXPECT_EQ(view->LayoutPrintPages(&letter), 2) << "200 ft on 8 in at 20 ft/in";
    EXPECT_FLOAT_EQ(view->SavedPrintMaximum().GetX(), 200.0f);
    ASSERT_NE(view->Pages(), nullptr);
    const FPageLocator& first = *view->Pages()->At(0);
    EXPECT_NEAR(first.PageMaximum().GetY() - first.PageMinimum().GetY(), 200.0, 1e-3)
        << "(11 - VMARGIN 1) x 20";

    // Drawing a page zooms to it; EndPrint comes back to the zoom before.
    gdi::RecordingDevice recording;
    uiframe::TRect rect = view->GetClientRect();
    view->PrintPreviewPage(recording, false, rect, 2);
    EXPECT_FLOAT_EQ(view->ExtentsMinimum().GetX(), view->Pages()->At(1)->PageMinimum().GetX());
    EXPECT_FALSE(recording.calls().empty());
    gdi::RecordingDevice none;
    view->PrintPreviewPage(none, false, rect, 3);
    EXPECT_TRUE(none.calls().empty()) << "a page beyond the count draws nothing";
    view->EndPrint();
    EXPECT_EQ(view->Pages(), nullptr);
    EXPECT_FLOAT_EQ(view->ExtentsMinimum().GetX(), 0.0f);
    EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetX(), 200.0f);
    EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetY(), 100.0f);
    gdi::RecordingDevice after;
    view->PrintPreviewPage(after, false, rect, 1);
    EXPECT_TRUE(after.calls().empty()) << "no pages after the end of printing";
}

TEST_F(PrintedView, ATwoByTwoLayoutPrintsFourPdfPagesEachWithItsPart) {
    // Receivers in the top-right and bottom-left quarters of a 1200 x 1500 ft view; letter paper
    // of 8.27 x 10.63 in (whole centimetres) at 100 ft to the inch makes 2 x 2 pages.
    OdBase* base = Run()->GetBase();
    ASSERT_EQ(StoreReceiver(base, "TopRight", {1100, 1150, 0}), 0);
    ASSERT_EQ(StoreReceiver(base, "BottomLeft", {300, 100, 0}), 0);
    // The roadway runs along y = 1.25 x. It passes x = 1100 at y = 1375 and x = 300 at y = 375,
    // more than 200 ft above each receiver, so its line is not taken for a receiver in the
    // pictures below.
    ASSERT_EQ(StoreRoadway(base, "Main", {{0, 0, 0}, {1200, 1500, 0}}), 0);
    // The window has the page's proportions, so that a page shows its part of the drawing alone.
    TestView* view = OpenView(false, 560, 720);
    SetScale(100, false);
    const FPoint a(0, 0, 0, 0), b(1200, 1500, 0, 0);
    view->ZoomToWindow(&a, &b);

    uiframe::TPrinter printer;
    printer.SetPageLayout(false, 1);
    const std::string pdf = (directory / "view-2x2.pdf").string();
    printer.GetSetup().OutputName = pdf;
    {
        ViewPrintout printout(*view, printer.GetSetup().DevMode);
        ASSERT_EQ(printout.count, 4);
        const FPageExtentList& pages = *view->Pages();
        EXPECT_TRUE(pages.At(1)->PageMinimum().GetX() < 1100 &&
                    pages.At(1)->PageMaximum().GetY() > 1150);
        EXPECT_TRUE(printer.Print(nullptr, printout, false));
    }
    EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetX(), 1200.0f) << "the zoom before printing";
    EXPECT_FLOAT_EQ(view->ExtentsMaximum().GetY(), 1500.0f);
    if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0') {
        std::error_code ignored;
        fs::copy_file(pdf, fs::path(keep) / "view-2x2.pdf", fs::copy_options::overwrite_existing,
                      ignored);
    }

    EXPECT_NE(Shell("pdfinfo '" + pdf + "'").find("Pages:           4"), std::string::npos);
    // Each page as a picture: where the receivers are drawn, in black.
    const std::string prefix = (directory / "page").string();
    Shell("pdftoppm -r 40 -png '" + pdf + "' '" + prefix + "'");
    // Looks for a dark pixel in a square of 13 by 13 around a place given as fractions of the
    // picture's width and height from the top left. The square allows for rounding and for the
    // shape drawn. Points off the picture are skipped, since pixel needs a valid position.
    auto blackNear = [](const QImage& page, double fx, double fy) {
        const int cx = static_cast<int>(fx * page.width());
        const int cy = static_cast<int>(fy * page.height());
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                const QPoint p(cx + dx, cy + dy);
                if (page.rect().contains(p) && qGray(page.pixel(p)) < 80) return true;
            }
        return false;
    };
    std::vector<QImage> images;
    for (int n = 1; n <= 4; ++n) {
        QImage image(QString::fromStdString(prefix + "-" + std::to_string(n) + ".png"));
        ASSERT_FALSE(image.isNull()) << n;
        images.push_back(image);
    }
    // The top-right receiver lies on page 2 only; find its place on that page from the layout.
    const double pageWidth = 21 * 0.3937007874 * 100, pageHeight = 27 * 0.3937007874 * 100;
    struct Where {
        const char* name;
        double x, y;
        int page;
    };
    const Where receivers[] = {{"TopRight", 1100, 1150, 2}, {"BottomLeft", 300, 100, 3}};
    for (const Where& r : receivers) {
        SCOPED_TRACE(r.name);
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            const double left = (n == 2 || n == 4) ? pageWidth : 0.0;
            const double top = (n <= 2) ? 1500.0 : 1500.0 - pageHeight;
            // TopRight on page 2 has fx = (1100 - 826.8) / 826.8 = 0.33 and fy = (1500 - 1150) /
            // 1063 = 0.33; on page 1 its fx is 1.33, which is outside. fy is measured down from
            // the page's top because picture rows grow downwards.
            const double fx = (r.x - left) / pageWidth, fy = (top - r.y) / pageHeight;
            const bool inside = fx > 0 && fx < 1 && fy > 0 && fy < 1;
            EXPECT_EQ(inside, n == r.page);
            if (inside) {
                EXPECT_TRUE(blackNear(images[static_cast<std::size_t>(n - 1)], fx, fy));
            }
        }
    }
    // The plot sheet of each page: the title block on the last one, the sheet box on the others.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::string text = Shell("pdftotext -f " + std::to_string(n) + " -l " +
                                     std::to_string(n) + " -layout '" + pdf + "' -");
        EXPECT_NE(text.find("Sheet " + std::to_string(n) + " of 4"), std::string::npos) << text;
        // Comparing two truth values checks both directions: the title block must be on page 4 and
        // must be missing from pages 1 to 3.
        EXPECT_EQ(text.find("Run name:") != std::string::npos, n == 4) << text;
        EXPECT_EQ(text.find("Approx. Scale:") != std::string::npos, n == 4);
    }
}

}  // namespace
