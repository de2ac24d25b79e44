// Printing a printout to PDF (pages counted and looked at by poppler's pdftoppm), the set-up
// record, the preview page and the layout window.
#include <cstdio>
#include <fstream>

#include <QImage>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>

#include "uiframe/printing.h"
#include "ui_test_support.h"

using namespace uiframe;
using uiframe_test::TempDir;
using uiframe_test::UiTest;

namespace {

// Page n has a black block whose position depends on n: a quarter-page square at the left for page
// 1, at the right for page 2.
class TwoPages : public TPrintout {
public:
    TwoPages() : TPrintout("Two pages") {}
    // The range set here is what the print dialog proposes: the first test finds FromPage 1 and
    // ToPage 2 in its data.
    void GetDialogInfo(int& minPage, int& maxPage, int& selFrom, int& selTo) override
    {
        minPage = 1;
        maxPage = 2;
        selFrom = selTo = 0;
    }
    // Page 3 is refused, and the preview test relies on that to get a blank page.
    bool HasPage(int page) override { return page >= 1 && page <= 2; }
    void BeginPrinting() override { calls.push_back("begin printing"); }
    void BeginDocument(int from, int to, unsigned) override
    {
        calls.push_back("begin document " + std::to_string(from) + "-" + std::to_string(to));
    }
    // Draws in terms of GetPageSize(), so the same code fills the same share of a printed page and
    // of a small preview. Both objects are selected before the rectangle, because the brush fills
    // it and the null pen keeps an outline from being added.
    void PrintPage(int page, TRect&, unsigned) override
    {
        calls.push_back("page " + std::to_string(page));
        TSize size = GetPageSize();
        TDC* dc = GetDC();
        gdi::SelectObject(dc, gdi::CreateSolidBrush(RGB(0, 0, 0)));
        gdi::SelectObject(dc, gdi::CreatePen(gdi::PS_NULL, 0, 0));
        // With a page 1000 units wide, page 1 fills x from 0 to 500 and page 2 from 500 to 1000,
        // both over the upper half of the height.
        int left = page == 1 ? 0 : size.cx / 2;
        gdi::Rectangle(dc, left, 0, left + size.cx / 2, size.cy / 2);
        // Kept for each drawn page, so a test can tell whether the drawing code was given the
        // printer's width or that of the preview window.
        caps.push_back(gdi::GetDeviceCaps(dc, gdi::HORZRES));
    }
    void EndDocument() override { calls.push_back("end document"); }
    void EndPrinting() override { calls.push_back("end printing"); }
    // The callbacks in the order they arrived; the tests compare the whole list or pick an entry
    // by its index.
    std::vector<std::string> calls;
    std::vector<int> caps;
};

// Runs pdftoppm on the PDF at 10 dpi; → the page images it wrote.
std::vector<QImage> rasterize(const std::filesystem::path& pdf, const std::filesystem::path& dir)
{
    // The quotes keep a path with spaces together in the shell. The images go to dir as
    // page-<number>.png, and dir should hold none from an earlier run, since those would be
    // counted too.
    std::string command = "pdftoppm -r 10 -png '" + pdf.string() + "' '" + (dir / "page").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<QImage> pages;
    // pdftoppm pads the number to the width of the document's page count, so both name patterns
    // are tried. No more than nine pages are found.
    for (int n = 1; n <= 9; ++n)
        for (const char* pattern : {"page-%d.png", "page-%02d.png"}) {
            char name[32];
            std::snprintf(name, sizeof name, pattern, n);
            QImage image(QString::fromStdString((dir / name).string()));
            // A null image means that there is no such file. The break keeps a page from being
            // counted under both names.
            if (!image.isNull()) {
                pages.push_back(image);
                break;
            }
        }
    return pages;
}

// Takes the point as fractions of the image, so one position works at any size: 0.2 of a width of
// 83 is column 16. Both fractions must stay below 1, because 1.0 gives a column or row just past
// the last.
bool darkAt(const QImage& image, double fx, double fy)
{
    return qGray(image.pixel(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()))) < 100;
}

} // namespace

class Printing : public UiTest {};

TEST_F(Printing, ATwoPagePrintoutPrintedToPdfGivesTwoPages)
{
    TempDir dir;
    auto pdf = dir.path() / "out.pdf";
    TPrinter printer;
    // The output name sends the pages to this file, which is read back below.
    printer.GetSetup().OutputName = pdf.string();
    // Paper 9 is the sheet of 297 by 210 mm in the table of the device mode test.
    printer.GetSetup().DevMode.dmPaperSize = 9;
    TwoPages printout;
    // The print dialog proposes all pages; the script accepts.
    script().AnswerPrintDialogs({[](TPrintDialog::TData& data) {
        EXPECT_EQ(data.FromPage, 1);
        EXPECT_EQ(data.ToPage, 2);
        return true;
    }});
    // The last argument asks for the dialog, which the script above answers.
    ASSERT_TRUE(printer.Print(nullptr, printout, true));
    // Comparing the whole list also catches a callback that is repeated, missing or out of order.
    EXPECT_EQ(printout.calls, (std::vector<std::string>{"begin printing", "begin document 1-2", "page 1", "page 2",
                                                         "end document", "end printing"}));
    ASSERT_EQ(printout.caps.size(), 2u);
    EXPECT_GT(printout.caps[0], 1000) << "a printer page in printer pixels";
    std::vector<QImage> pages = rasterize(pdf, dir.path());
    // Asserted rather than expected, because the lines below index both images.
    ASSERT_EQ(pages.size(), 2u);
    // The block ends at half the width and half the height, so 0.2 and 0.8 lie well to either side
    // of its edge even if margins shift it a little.
    EXPECT_TRUE(darkAt(pages[0], 0.2, 0.2));
    EXPECT_FALSE(darkAt(pages[0], 0.8, 0.2));
    EXPECT_TRUE(darkAt(pages[1], 0.8, 0.2));
    EXPECT_FALSE(darkAt(pages[1], 0.2, 0.7));
}

TEST_F(Printing, CancellingThePrintDialogPrintsNothingAndARangePrintsOnlyItsPages)
{
    TempDir dir;
    auto pdf = dir.path() / "out.pdf";
    TPrinter printer;
    printer.GetSetup().OutputName = pdf.string();
    TwoPages cancelled;
    script().AnswerPrintDialogs({[](TPrintDialog::TData&) { return false; }});
    // A refused dialog makes Print return false before the printout gets a single callback, and no
    // output file is made.
    EXPECT_FALSE(printer.Print(nullptr, cancelled, true));
    EXPECT_TRUE(cancelled.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(pdf));

    TwoPages second;
    script().AnswerPrintDialogs({[](TPrintDialog::TData& data) {
        // The dialog's data is changed in place, and Print takes the narrowed range from it.
        data.FromPage = data.ToPage = 2;
        return true;
    }});
    ASSERT_TRUE(printer.Print(nullptr, second, true));
    // The two begin calls take entries 0 and 1, so entry 2 is the first page printed, and page 1
    // was skipped.
    EXPECT_EQ(second.calls[2], "page 2");
    EXPECT_EQ(rasterize(pdf, dir.path()).size(), 1u);
}

TEST_F(Printing, TheDeviceModeFollowsThePageLayout)
{
    // Length and width are in tenths of a millimetre and describe the upright sheet. The landscape
    // row still has 2794 for the length and 2159 for the width; only the orientation field tells
    // that the sheet is turned.
    struct Case {
        int paper;
        bool landscape;
        short length, width, orientation;
    } cases[] = {{9, false, 2970, 2100, DMORIENT_PORTRAIT},
                 {1, true, 2794, 2159, DMORIENT_LANDSCAPE},
                 {8, false, 4200, 2970, DMORIENT_PORTRAIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        TPrinter printer;
        printer.SetPageLayout(c.landscape, c.paper);
        const DEVMODE& mode = printer.GetSetup().DevMode;
        EXPECT_EQ(mode.dmPaperSize, c.paper);
        EXPECT_EQ(mode.dmPaperLength, c.length);
        EXPECT_EQ(mode.dmPaperWidth, c.width);
        EXPECT_EQ(mode.dmOrientation, c.orientation);
        EXPECT_EQ(mode.dmScale, 100);
        EXPECT_EQ(mode.dmFields, DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE)
            << "every field of a record read from a page layout holds the printer's value";
        TPrintDC dc(printer.GetSetup());
        int w = gdi::GetDeviceCaps(&dc, gdi::HORZRES), h = gdi::GetDeviceCaps(&dc, gdi::VERTRES);
        // The context does apply the orientation: its width exceeds its height just for the
        // landscape row.
        EXPECT_EQ(w > h, c.landscape);
        EXPECT_GT(gdi::GetDeviceCaps(&dc, gdi::LOGPIXELSX), 0);
    }
}

TEST_F(Printing, APreviewPageShowsWhatPrintPageDrawsAndABlankPageForOneItDoesNotHave)
{
    TPrinter printer;
    TPrintDC printDC(printer.GetSetup());
    // The size of the printer's page in its own pixels, which the preview scales down to its
    // window.
    TSize extent(gdi::GetDeviceCaps(&printDC, gdi::HORZRES), gdi::GetDeviceCaps(&printDC, gdi::VERTRES));
    TwoPages printout;
    TWindow parent(nullptr);
    parent.Attr.W = 400;
    parent.Attr.H = 600;
    // The last argument is the page to show. The size is set before parent.Create(), which creates
    // this child as well, so page needs no Create call of its own.
    auto* page = new TPreviewPage(&parent, printout, printDC, extent, 2);
    page->Attr.W = 210;
    page->Attr.H = 297;
    parent.Create();
    uiframe::testing::Pump();
    QImage shown = GrabWindow(*page);
    ASSERT_EQ(shown.size(), QSize(210, 297));
    EXPECT_TRUE(darkAt(shown, 0.75, 0.25)) << "page 2's block is at the right";
    EXPECT_FALSE(darkAt(shown, 0.25, 0.25));
    EXPECT_FALSE(darkAt(shown, 0.75, 0.75));
    // The width recorded by PrintPage is the printer's and not the 210 pixels of the window, so a
    // printout lays itself out as it will on paper.
    EXPECT_EQ(printout.caps.back(), extent.cx) << "the printout sees the printer's capabilities";
    EXPECT_EQ(printout.calls[2], "page 2");

    // HasPage(3) is false, so each quarter must turn white, including the one where page 2 had its
    // block.
    page->SetPageNumber(3);
    uiframe::testing::Pump();
    QImage blank = GrabWindow(*page);
    for (double fx : {0.25, 0.75})
        for (double fy : {0.25, 0.75})
            EXPECT_EQ(blank.pixel(static_cast<int>(fx * 210), static_cast<int>(fy * 297)), qRgb(255, 255, 255));
    // Pixel 15,5 of a 20 by 30 picture lies in the upper right quarter, which would be black if
    // page 2 were still drawn.
    EXPECT_EQ(page->RenderPage(TSize(20, 30)).pixel(15, 5), qRgb(255, 255, 255));
}

TEST_F(Printing, TheLayoutWindowPlacesChildrenRelativeToParentAndSiblings)
{
    TLayoutWindow layout(nullptr);
    layout.Attr.W = 600;
    layout.Attr.H = 400;
    auto* first = new TWindow(&layout);
    auto* second = new TWindow(&layout);
    layout.Create();
    TLayoutMetrics m1;
    m1.X.Set(lmLeft, lmRightOf, lmParent, lmLeft, 15);
    m1.X.Units = lmPixels;
    m1.Y.Set(lmTop, lmBelow, lmParent, lmTop, 15);
    m1.Y.Units = lmPixels;
    m1.Height.Set(lmBottom, lmAbove, lmParent, lmBottom, 15);
    m1.Height.Units = lmPixels;
    // The width hangs on the window's own height, so the height has to be worked out before it.
    m1.Width.PercentOf(first, lmHeight, 70);
    layout.SetChildLayoutMetrics(*first, m1);
    TLayoutMetrics m2;
    // The second window is placed by the first alone, so the first must be resolved before it.
    m2.X.Set(lmLeft, lmRightOf, first, lmRight, 30);
    m2.X.Units = lmPixels;
    m2.Y.SameAs(first, lmTop);
    m2.Width.SameAs(first, lmWidth);
    m2.Height.SameAs(first, lmHeight);
    layout.SetChildLayoutMetrics(*second, m2);
    layout.Layout();
    // The height is 400 - 15 - 15 = 370 and the width 70 percent of it, 259. The right edge is
    // therefore 15 + 259 = 274, and the second window starts at 304.
    EXPECT_EQ(layout.ChildRect(*first), TRect(15, 15, 15 + 370 * 70 / 100, 385));
    TRect r1 = layout.ChildRect(*first), r2 = layout.ChildRect(*second);
    EXPECT_EQ(r2.left, r1.right + 30);
    EXPECT_EQ(r2.top, r1.top);
    EXPECT_EQ(r2.Width(), r1.Width());
    EXPECT_EQ(r2.Height(), r1.Height());
    // The computed rectangle must also have reached the Qt widget.
    EXPECT_EQ(second->GetWidget()->geometry(), QRect(r2.left, r2.top, r2.Width(), r2.Height()));
    EXPECT_TRUE(layout.RemoveChildLayoutMetrics(*second));
    // The metrics are already gone, so a second removal reports false.
    EXPECT_FALSE(layout.RemoveChildLayoutMetrics(*second));
}

TEST_F(Printing, APrinterContextDrawsPagesAndTheSetupDialogCanChangeTheLayout)
{
    TempDir dir;
    TPrinter printer;
    // One answer for each Setup call below, used in order: the first accepts a changed
    // orientation, the second cancels.
    script().AnswerPrintDialogs({[](TPrintDialog::TData& data) {
                                     data.DevMode.dmOrientation = DMORIENT_LANDSCAPE;
                                     return true;
                                 },
                                 [](TPrintDialog::TData&) { return false; }});
    EXPECT_TRUE(printer.Setup(nullptr));
    EXPECT_EQ(printer.GetSetup().DevMode.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_FALSE(printer.Setup(nullptr));

    printer.GetSetup().OutputName = (dir.path() / "direct.pdf").string();
    {
        // The context has a block of its own, so it is destroyed before the PDF is read.
        TPrintDC dc(printer.GetSetup());
        EXPECT_GT(gdi::GetDeviceCaps(&dc, gdi::HORZRES), gdi::GetDeviceCaps(&dc, gdi::VERTRES)) << "landscape";
        ASSERT_TRUE(dc.StartDoc("direct"));
        // The refused call must leave the open document usable, since the pages below go into it.
        EXPECT_FALSE(dc.StartDoc("again")) << "one document at a time";
        for (int page = 0; page < 3; ++page) {
            ASSERT_TRUE(dc.StartPage());
            // A length of -1 has the text measured up to its terminating null.
            gdi::TextOut(&dc, 100, 100, "page", -1);
            EXPECT_TRUE(dc.EndPage());
        }
        EXPECT_TRUE(dc.EndDoc());
    }
    EXPECT_EQ(rasterize(dir.path() / "direct.pdf", dir.path()).size(), 3u);
}
