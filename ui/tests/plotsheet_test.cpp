// The plot sheet: rulers, title block, legends and the small sheet box, drawn on a recording
// device and on PDF pages read back with pdftotext.
#include <ui/ftgdata.h>
#include <ui/plotsheet.h>

#include <nobject/dictclasses.h>
#include <uiframe/testing.h>

#include <gdi/device.h>

#include <QPageSize>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Op = gdi::RecordingDevice::Op;

// The printed view: a name, a kind, a twist, and fixed tick spacings.
class TestPlotView : public FPlotSheetView {
public:
    // Overrides the view's own scale computation with a fixed spacing on both axes, so that the
    // tests can work out tick positions by hand. A locator whose spacing is already fixed keeps
    // its values, and the call is counted in either case.
    void ComputePrintScale(FPageLocator& locator, const FPoint&, const FPoint&, int) override {
        ++computed;
        if (!locator.spacingFixed) {
            locator.xTickSpacing = spacing;
            locator.yTickSpacing = spacing;
        }
    }
    std::string GetViewName() const override { return name; }
    int GetPlotSheetKind() const override { return kind; }
    double GetTwistAngle() const override { return twist; }

    std::string name = "Plan View";
    int kind = kOtherView;
    double twist = 0.0;
    // World units between ticks. At the fixture's 5 device units per foot, 10 puts the ticks 50
    // device units apart.
    double spacing = 10.0;
    int computed = 0;
};

// Collects the strings of the recorded text calls, leaving out their positions.
std::vector<std::string> Texts(const gdi::RecordingDevice& dc) {
    std::vector<std::string> out;
    for (const auto& call : dc.calls(Op::TextOut)) out.push_back(call.text);
    return out;
}

// Compares whole strings, not parts of them. The rotation test relies on this: "Plan View
// (rotated)" must not count as "Plan View", nor may the 100.00 of a scale line count as the ruler
// label "100".
bool Has(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

// A nonzero fit asks for the fitted scale. The scale is in feet whatever units the run shows, so a
// metric caller converts first.
std::unique_ptr<FPreferences> Preferences(int16_t fit, float scale) {
    auto preferences = std::make_unique<FPreferences>();
    preferences->theFitToPage = fit;
    preferences->thePrintScaleLength = scale;
    preferences->theRunTitle = "Route 9 widening";
    preferences->theOrganization = "County Roads";
    preferences->theProject = "P-17";
    preferences->theAnalysisBy = "J. Analyst";
    return preferences;
}

class PlotSheetTest : public ::testing::Test {
protected:
    // Clears the recording first, so that what a test reads afterwards comes from the latest sheet
    // alone. The locator is passed by reference and the view writes its tick spacings into it,
    // which is why the tests that loop make a new one for each case.
    void Draw(FPageLocator& locator, FPreferences* preferences, int units = 0) {
        dc.clear();
        DrawPlotSheet(view, dc, page, lowerLeft, upperRight, preferences, locator,
                      FPlotSheetRun{units, "demo-run"});
    }
    TestPlotView view;
    gdi::RecordingDevice dc;
    uiframe::TRect page{0, 0, 1000, 800};
    // The world window is 200 ft wide and 160 ft high on a page of 1000 by 800, which gives 5
    // device units per foot on both axes. World x lands at (x + 25) * 5: -10 at 75 and 170 at 975.
    FPoint lowerLeft{-25, 0, 0, 0};
    FPoint upperRight{175, 160, 0, 0};
};

TEST(PlotSheetRuler, FirstTickTruncatesTowardZero) {
    struct Case {
        double edge, spacing, first;
    } cases[] = {{-25, 10, -10}, {25, 10, 30}, {20, 10, 30}, {0, 10, 10}, {-5, 10, 0}};
    // The expected values fit adding one spacing to the edge, dividing by the spacing and dropping
    // the fraction. For -25 that is -15 / 10 = -1.5, cut to -1, so the tick is -10. An edge lying
    // on a tick, such as 20, starts at the next one, 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        EXPECT_EQ(FirstRulerTick(c.edge, c.spacing), c.first);
    }
}

TEST_F(PlotSheetTest, AOnePagePrintHasBothRulersAndTheTitleBlock) {
    auto preferences = Preferences(0, 100.0f);
    FPageLocator locator;
    // The single page is the bottom row, the left column and the last page at once, so rulers and
    // title block are expected together. The sheet number and count keep their defaults, which
    // must print as 1 of 1.
    locator.bottomRow = locator.leftColumn = locator.lastPage = locator.singlePage = true;
    Draw(locator, preferences.get());
    // The view is asked for its scale once per sheet, not once per ruler.
    EXPECT_EQ(view.computed, 1);
    const auto texts = Texts(dc);
    // x ruler from -10 (at 75, right of the y ruler's band of 60) by 10 to 170 (at 975).
    EXPECT_TRUE(Has(texts, "-10"));
    EXPECT_TRUE(Has(texts, "170"));
    // 180 would fall at (180 + 25) * 5 = 1025, beyond the page's right edge at 1000.
    EXPECT_FALSE(Has(texts, "180"));
    EXPECT_TRUE(Has(texts, "Route 9 widening"));
    EXPECT_TRUE(Has(texts, "Plan View"));
    EXPECT_TRUE(Has(texts, "Run name: demo-run"));
    EXPECT_TRUE(Has(texts, "Approx. Scale: 1 inch = 100.00 feet"));
    EXPECT_TRUE(Has(texts, "Sheet 1 of 1"));
    EXPECT_TRUE(Has(texts, "County Roads"));
    EXPECT_TRUE(Has(texts, "Project/Contract No. P-17"));
    EXPECT_TRUE(Has(texts, "RKV 2.0.6"));
    EXPECT_TRUE(Has(texts, "Analysis By: J. Analyst"));
    EXPECT_TRUE(Has(texts, "Roadway: "));
    EXPECT_TRUE(Has(texts, "Skew Section: "));
    EXPECT_TRUE(Has(texts, "dashed polygon"));
}

TEST_F(PlotSheetTest, ScaleLineByUnitsFitAndPerspective) {
    struct Case {
        const char* name;
        int kind;
        int16_t fit;
        float scale;
        int units;
        const char* line;
    } cases[] = {
        {"feet", TestPlotView::kOtherView, 0, 100.0f, 0, "Approx. Scale: 1 inch = 100.00 feet"},
        // 2.5 m is stored as feet and shown in metres.
        {"metres", TestPlotView::kOtherView, 0, 2.5f / 0.3048f, 1,
         "Approx. Scale:  1 cm = 2.50 meters"},
        {"perspective", TestPlotView::kPerspectiveView, 0, 100.0f, 0,
         "Scale: <DNA - due to perspective>"},
        {"fitted", TestPlotView::kOtherView, 1, 100.0f, 0, "Scale: "},
    };
    // The fitted case has to stay last in the table: the check after the loop reads the recording
    // that the final Draw left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.kind = c.kind;
        auto preferences = Preferences(c.fit, c.scale);
        FPageLocator locator;
        // Being the last page is enough to get the scale line; the ruler flags stay off.
        locator.lastPage = true;
        Draw(locator, preferences.get(), c.units);
        EXPECT_TRUE(Has(Texts(dc), c.line));
    }
    // The fitted scale bar is one tick spacing long: 10 ft over a page of 200 ft in 1000 units.
    EXPECT_TRUE(Has(Texts(dc), " 10 feet"));
}

TEST_F(PlotSheetTest, ARotatedViewHasNoRulersAndSaysSo) {
    // A tiny twist such as 1e-8 counts as no rotation, so rounding noise in the angle costs a view
    // neither its rulers nor its plain title.
    struct Case {
        double twist;
        bool rotated;
    } cases[] = {{15.0, true}, {1e-8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twist);
        view.twist = c.twist;
        FPageLocator locator;
        locator.bottomRow = locator.leftColumn = locator.lastPage = locator.singlePage = true;
        // Null preferences are accepted here: the sheet still gets its view name and rulers.
        Draw(locator, nullptr);
        const auto texts = Texts(dc);
        EXPECT_EQ(Has(texts, "Plan View (rotated)"), c.rotated);
        EXPECT_EQ(Has(texts, "Plan View"), !c.rotated);
        EXPECT_EQ(Has(texts, "100"), !c.rotated);  // a ruler label
    }
}

TEST_F(PlotSheetTest, AMiddlePageShowsOnlyTheSheetBox) {
    // With the position flags left at their defaults the page is neither an edge nor the last one.
    // The comparison of the complete text list below therefore also proves that no ruler label or
    // title line was drawn.
    FPageLocator locator;
    locator.sheetNumber = 2;
    locator.sheetCount = 3;
    Draw(locator, nullptr);
    EXPECT_EQ(Texts(dc), std::vector<std::string>{"Sheet 2 of 3"});
    const auto boxes = dc.calls(Op::Rectangle);
    // Must stop the test on failure, since the next lines index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    // The box is 100 units wide and ends 2 units inside the page's right edge: x from 898 to 998
    // here.
    EXPECT_EQ(boxes[0].points[0].x, page.right - 102);
    EXPECT_EQ(boxes[0].points[1].x, page.right - 2);
}

TEST_F(PlotSheetTest, LegendsFollowTheKindOfView) {
    struct Case {
        int kind;
        const char* present;
        const char* absent;
    } cases[] = {
        {TestPlotView::kParallelBarrierView, "Absorptive Cross Section: ", "Skew Section: "},
        {TestPlotView::kSkewView, "top to bottom line", "Absorptive Cross Section: "},
        {TestPlotView::kOtherView, "Parallel Barrier: ", "Berm Barrier: "},
    };
    // Each kind is checked for a legend entry it must have and for one that belongs elsewhere, so
    // drawing every legend for every view would fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        view.kind = c.kind;
        FPageLocator locator;
        locator.lastPage = true;
        Draw(locator, nullptr);
        EXPECT_TRUE(Has(Texts(dc), c.present));
        EXPECT_FALSE(Has(Texts(dc), c.absent));
    }
}

TEST_F(PlotSheetTest, ADrawingDataWithoutDocumentPrintsFeetAndNoRunName) {
    // With no document to ask, the units fall back to feet and the run name stays blank after its
    // label.
    FTGData data(nullptr, nullptr);
    auto preferences = Preferences(0, 50.0f);
    FPageLocator locator;
    locator.lastPage = true;
    DrawPlotSheet(data, view, dc, page, lowerLeft, upperRight, preferences.get(), locator);
    EXPECT_TRUE(Has(Texts(dc), "Run name: "));
    EXPECT_TRUE(Has(Texts(dc), "Approx. Scale: 1 inch = 50.00 feet"));
    // Nothing is checked afterwards; the call just has to return when the drawing data has no
    // document.
    PreparePrintPage(data);
}

// ---- on a PDF page -------------------------------------------------------------------------------

std::string PdfText(const std::filesystem::path& pdf) {
    // The final dash sends the text to standard output, where the pipe reads it, and -layout keeps
    // strings printed side by side on one line. The quotes keep a path with spaces together.
    const std::string command = "pdftotext -layout '" + pdf.string() + "' -";
    std::string out;
    // If the pipe cannot be opened the result is empty, and the caller's searches then fail as
    // ordinary expectations.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

TEST_F(PlotSheetTest, APdfPageReadsBackItsTitleBlock) {
    // Painting text with Qt needs its application object, so this comes before the writer and the
    // painter.
    uiframe::testing::EnsureQt();
    std::string pattern = (std::filesystem::temp_directory_path() / "plotsheet-XXXXXX").string();
    // mkdtemp replaces the X's within the string itself, so the pattern must be writable and holds
    // the real directory name from here on.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const std::filesystem::path pdf = dir / "sheet.pdf";
    auto preferences = Preferences(0, 100.0f);
    {
        // The enclosing block matters: the painter device is destroyed first and the writer after
        // it, which completes the file before pdftotext opens it.
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setResolution(100);
        gdi::PainterDevice pdfDc(&writer);
        ASSERT_TRUE(pdfDc.isActive());
        // Letter paper at 100 dots per inch is 850 by 1100, so this rectangle is 50 smaller each
        // way.
        const uiframe::TRect letter(0, 0, 800, 1050);
        // What the view painted: a roadway across the page.
        gdi::MoveToEx(&pdfDc, 100, 500, nullptr);
        gdi::LineTo(&pdfDc, 700, 400);
        FPageLocator locator;
        locator.bottomRow = locator.leftColumn = locator.lastPage = locator.singlePage = true;
        DrawPlotSheet(view, pdfDc, letter, lowerLeft, upperRight, preferences.get(), locator,
                      FPlotSheetRun{0, "demo-run"});
    }
    const std::string text = PdfText(pdf);
    // The page text comes back as one string, so these are substring searches rather than the
    // exact matches of Has.
    EXPECT_NE(text.find("Approx. Scale: 1 inch = 100.00 feet"), std::string::npos) << text;
    EXPECT_NE(text.find("Run name: demo-run"), std::string::npos) << text;
    EXPECT_NE(text.find("Sheet 1 of 1"), std::string::npos) << text;
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Day without a leading zero, English month abbreviation, four-digit year. The month table
    // keeps the expectation independent of the locale; tm_mon counts from 0 and tm_year from 1900.
    const std::string today = std::to_string(local.tm_mday) + " " + months[local.tm_mon] + " " +
                              std::to_string(local.tm_year + 1900);
    EXPECT_NE(text.find(today), std::string::npos) << text;
    // Taking an error code keeps the copy and the removal from throwing, so a failed clean-up does
    // not fail the test.
    std::error_code ignored;
    // RKV_UI_SHOTS keeps the page, as the other tests keep their pictures.
    if (const char* keep = std::getenv("RKV_UI_SHOTS"))
        std::filesystem::copy_file(pdf, std::filesystem::path(keep) / "plot-sheet.pdf",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
