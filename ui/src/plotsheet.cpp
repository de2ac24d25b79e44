// The plot sheet: rulers, title block, legends and the small sheet box of a printed graphic view.
#include <ui/plotsheet.h>

#include <ui/ftgdata.h>

#include <appsvc/format.h>
#include <nobject/dictclasses.h>

#include <gdi/device.h>
#include <gdi/gdi.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

namespace {

using gdi::HDC;

// Indexed by calendar month, 1 to 12; entry 0 is the placeholder TodayText falls back to for a
// month outside that range.
constexpr const char* kMonthNames[13] = {"XXX", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int Trunc(double value) { return static_cast<int>(std::trunc(value)); }

std::string Format(const char* format, double value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Text(const OdString& text) {
    std::ostringstream out;
    FormatOdString(out, text);
    return out.str();
}

// A length in feet shown in the unit system.
double Display(double feet, int units) {
    // The length passes through single precision, so about seven significant digits survive. Unit
    // 0 is feet, the unit the value arrives in.
    Float32MetersFeet converter;
    return static_cast<double>(converter.Convert(0, static_cast<float>(feet), units));
}

// The drawing state of one call: the context, its font metrics and the three tools.
class Sheet {
public:
    // If the font metrics cannot be read, h and w keep their defaults of 10 and 5, so rows and
    // labels are still spaced.
    explicit Sheet(gdi::DeviceContext& context) : dc(&context) {
        gdi::TEXTMETRIC metrics{};
        if (gdi::GetTextMetrics(dc, &metrics)) {
            h = metrics.tmHeight + metrics.tmExternalLeading;
            w = metrics.tmMaxCharWidth;
        }
        thin = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(0, 0, 0));
        thick = gdi::CreatePen(gdi::PS_SOLID, 3, gdi::RGB(0, 0, 0));
        none = gdi::CreatePen(gdi::PS_NULL, 1, gdi::RGB(0, 0, 0));
        white = gdi::CreateSolidBrush(gdi::RGB(255, 255, 255));
        oldPen = gdi::SelectObject(dc, thin);
        oldBrush = gdi::SelectObject(dc, white);
    }
    // The caller's pen and brush go back in first, because a GDI object must not be deleted while
    // it is selected into a context. This also runs on DrawPlotSheet's early return.
    ~Sheet() {
        gdi::SelectObject(dc, oldPen);
        gdi::SelectObject(dc, oldBrush);
        gdi::DeleteObject(thin);
        gdi::DeleteObject(thick);
        gdi::DeleteObject(none);
        gdi::DeleteObject(white);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    void Thin() { gdi::SelectObject(dc, thin); }
    void Thick() { gdi::SelectObject(dc, thick); }
    // Fills the rectangle white without outline; the current pen stays.
    void FillWhite(int left, int top, int right, int bottom) {
        // Rectangle fills with the white brush selected in the constructor; the null pen drops the
        // outline for this one call.
        gdi::HGDIOBJ pen = gdi::SelectObject(dc, none);
        gdi::Rectangle(dc, left, top, right, bottom);
        gdi::SelectObject(dc, pen);
    }
    // Outlines the rectangle with the current pen (filled white).
    void Box(int left, int top, int right, int bottom) { gdi::Rectangle(dc, left, top, right, bottom); }
    void Line(int x1, int y1, int x2, int y2) {
        gdi::MoveToEx(dc, x1, y1, nullptr);
        gdi::LineTo(dc, x2, y2);
    }
    void Text(int x, int y, const std::string& text) {
        gdi::TextOut(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    }
    // x and y are the top left corner of the bounding square, so a caller that wants a centred
    // circle shifts x by half the diameter.
    void Circle(int x, int y, int diameter) {
        gdi::Ellipse(dc, x, y, x + diameter, y + diameter);
    }
    void Square(int x, int y, int side) {
        gdi::MoveToEx(dc, x, y, nullptr);
        gdi::LineTo(dc, x + side, y);
        gdi::LineTo(dc, x + side, y + side);
        gdi::LineTo(dc, x, y + side);
        gdi::LineTo(dc, x, y);
    }
    // The dashed line of the legends: 23 drawn, 23 left out, 24 drawn.
    void Dashed(int x, int y) {
        Line(x, y, x + 23, y);
        Line(x + 46, y, x + 70, y);
    }
    // Adds just the head, with its tip at x + 70; the caller draws the shaft. With h = 16 the
    // strokes run back to x + 62, 8 units above and below y.
    void Arrow(int x, int y) {
        Line(x + 70, y, x + 70 - h / 2, y - h / 2);
        Line(x + 70, y, x + 70 - h / 2, y + h / 2);
    }

    HDC dc;
    int h = 10;
    int w = 5;

private:
    gdi::HGDIOBJ thin, thick, none, white, oldPen, oldBrush;
};

// spacing is the tick distance in world feet, tick the same distance in device units. With the
// page from 0 to 1000 and the world from 130 to 630, a spacing of 50 makes tick 100 and the first
// mark 150, placed at 20 / 500 * 1000 = 40. The thick pen is left selected on return.
void DrawXRuler(Sheet& s, const uiframe::TRect& page, gdi::POINT origin, const FPoint& ll,
                const FPoint& ur, double spacing, double tick, const FPageLocator& locator,
                int units) {
    const double width = double(ur.GetX()) - ll.GetX();
    // Without a spacing or a world width there is nothing to measure: only the axis is drawn.
    int end = page.right;
    if (spacing > 0.0 && width > 0.0 && tick > 0.0) {
        const double first = FirstRulerTick(ll.GetX(), spacing);
        const int x0 = Trunc(page.left + (first - ll.GetX()) / width * (page.right - page.left));
        int x = x0;
        // Positions are computed from x0 instead of added up, so truncation does not accumulate:
        // with x0 = 0 and tick = 33.4 the fourth mark lands on 100, not 99. The loop ends because
        // tick is above zero.
        for (int i = 0; x < page.right; ++i, x = Trunc(x0 + i * tick)) {
            // Marks left of the origin are skipped but still counted by i, so the later labels
            // keep their values.
            if (x < origin.x) continue;
            const std::string label = Format("%.0f", Display(first + i * spacing, units));
            s.Text(x - static_cast<int>(label.size()) * s.w / 2, origin.y + s.h + 10, label);
            s.Line(x, origin.y + 10, x, origin.y - 10);
        }
        // x stops at the first mark at or beyond the right edge, so one tick back is the last mark
        // on the page. Marks from 40 to 940 leave x at 1040 on a page ending at 1000, and the axis
        // ends at 940.
        if (locator.sheetNumber == locator.sheetCount || locator.singlePage) end = Trunc(x - tick);
    }
    s.Thick();
    s.Line(origin.x, origin.y, end, origin.y);
}

// Works like DrawXRuler with the direction reversed: device y grows downward while world y grows
// upward, so positions are subtracted from the page bottom and the loop climbs toward page.top.
void DrawYRuler(Sheet& s, const uiframe::TRect& page, gdi::POINT origin, const FPoint& ll,
                const FPoint& ur, double spacing, double tick, const FPageLocator& locator,
                int units) {
    const double height = double(ur.GetY()) - ll.GetY();
    int end = page.top;
    if (spacing > 0.0 && height > 0.0 && tick > 0.0) {
        const double first = FirstRulerTick(ll.GetY(), spacing);
        const int y0 = Trunc(page.bottom - (first - ll.GetY()) / height * (page.bottom - page.top));
        int y = y0;
        for (int i = 0; y > page.top; ++i, y = Trunc(y0 - i * tick)) {
            if (y > origin.y) continue;
            const std::string label = Format("%.0f", Display(first + i * spacing, units));
            s.Text(origin.x - static_cast<int>(label.size()) * s.w / 2 - 4, y, label);
            s.Line(origin.x + 10, y, origin.x - 10, y);
        }
        // One tick down from where the loop stopped is the topmost mark. The first sheet ends its
        // axis there, as a single page does; other sheets carry it to the top edge.
        if (locator.sheetNumber == 1 || locator.singlePage) end = Trunc(y + tick);
    }
    s.Thick();
    s.Line(origin.x, origin.y, origin.x, end);
}

// d is the y of the line that closes the title rows. Starting a row lower leaves room for the
// three stacked circles: with h = 12 the text starts at d + 16, the lowest circle at d + 22 and
// the highest at d + 22 - 8 - 9 = d + 5, still under the line.
void DrawParallelLegend(Sheet& s, int textX, int d) {
    const int h = s.h, step = h + 2, x = textX + 200;
    int t = d + h + 4;
    s.Text(textX, t, "Roadway: ");
    int y = t + h / 2;
    s.Circle(x, y, h / 2);
    s.Circle(x, y - 2 * h / 3, h / 2);
    s.Circle(x, y - 2 * h / 3 - 3 * h / 4, h / 2);
    t += step;
    s.Text(textX, t, "Analysis Location: ");
    s.Square(x, t + h / 4, h / 2);
    t += step;
    s.Text(textX, t, "Cross Section: ");
    s.Line(x, t + h / 2, x + 70, t + h / 2);
    t += step;
    s.Text(textX, t, "Absorptive Cross Section: ");
    s.Dashed(x, t + h / 2);
}

void DrawSkewLegend(Sheet& s, int left, int d) {
    const int h = s.h, step = h + 2;
    int textX = left + 4, x = textX + 100, t = d + h + 4;
    s.Text(textX, t, "Roadway: ");
    int y = t + h / 2;
    s.Circle(x - h / 4, y, h / 2);
    s.Circle(x - h / 4, y - 2 * h / 3, h / 2);
    s.Circle(x - h / 4, y - 2 * h / 3 - 3 * h / 4, h / 2);
    s.Line(x - h, y + h / 2, x + h, y + h / 2);
    s.Line(x - h, y + h / 2, x - h, y);
    s.Line(x + h, y + h / 2, x + h, y);
    t += step;
    s.Text(textX, t, "Receiver: ");
    y = t + h / 4;
    s.Line(x, y, x + h / 2, y);
    s.Line(x + h / 4, y, x + h / 4, y + h / 2);
    t += step;
    s.Text(textX, t, "Wall Barrier: ");
    y = t + h / 4;
    s.Line(x, y, x + h, y);
    s.Line(x + h / 2, y, x + h / 2, y + h / 2);
    s.Line(x + h / 4, y - h / 4, x + 3 * h / 4 + 1, y - h / 4);
    s.Line(x + h / 4, y + h / 4, x + 3 * h / 4 + 1, y + h / 4);
    t += step;
    s.Text(textX, t, "Berm Barrier: ");
    y = t + h;
    // One connected path, left open at the base. With h = 12 it climbs from x to x + 12, runs flat
    // to x + 18 and comes down at x + 30.
    gdi::MoveToEx(s.dc, x, y, nullptr);
    gdi::LineTo(s.dc, x + h, y - h);
    gdi::LineTo(s.dc, x + 3 * h / 2, y - h);
    gdi::LineTo(s.dc, x + 3 * h / 2 + h, y);

    textX = left + 254;
    x = textX + 100;
    t = d + h + 2;
    s.Text(textX, t, "Building Row: ");
    s.Dashed(x, t + h / 2);
    t += step;
    s.Text(textX, t, "Terrain Line: ");
    y = t + h / 2;
    s.Line(x, y, x + 35, y);
    s.Line(x + 17, y - h / 4, x + 17, y + h / 4);
    t += step;
    s.Text(textX, t, "Ground Zone: ");
    s.Text(textX + 100, t, "top to bottom line");
    t += step;
    s.Text(textX, t, "Tree Zone: ");
    s.Dashed(x, t + h / 2);
}

// Starts 2 units under the line, a row higher than the other two legends: it needs five rows, and
// its symbols do not reach above their own row.
void DrawPlanLegend(Sheet& s, int left, int d) {
    const int h = s.h, step = h + 2;
    int textX = left + 4, x = textX + 100, t = d + 2;
    s.Text(textX, t, "Roadway: ");
    int y = t + h / 2;
    s.Line(x, y, x + 70, y);
    s.Arrow(x, y);
    t += step;
    s.Text(textX, t, "Receiver: ");
    s.Square(x, t + h / 4, h / 2);
    t += step;
    s.Text(textX, t, "Barrier: ");
    y = t + h / 2;
    s.Line(x, y, x + 70, y);
    s.Arrow(x, y);
    s.Line(x, y - h / 2, x, y + h / 2);
    t += step;
    s.Text(textX, t, "Building Row: ");
    s.Dashed(x, t + h / 2);
    t += step;
    s.Text(textX, t, "Terrain Line: ");
    s.Line(x, t + h / 2, x + 70, t + h / 2);

    textX = left + 254;
    x = textX + 100;
    t = d + 2;
    s.Text(textX, t, "Ground Zone: ");
    s.Text(textX + 100, t, "polygon");
    t += step;
    s.Text(textX, t, "Tree Zone: ");
    s.Text(textX + 100, t, "dashed polygon");
    t += step;
    s.Text(textX, t, "Contour Zone: ");
    s.Text(textX + 100, t, "polygon");
    t += step;
    s.Text(textX, t, "Parallel Barrier: ");
    y = t + h / 4;
    s.Line(x, y, x + 70, y);
    s.Line(x, y + h / 2, x + 70, y + h / 2);
    t += step;
    s.Text(textX, t, "Skew Section: ");
    y = t + h / 2;
    s.Dashed(x, y);
    s.Arrow(x, y);
}

std::string SheetText(const FPageLocator& locator) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Sheet %d of %d", int(locator.sheetNumber),
                  int(locator.sheetCount));
    return buffer;
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int month = local.tm_mon + 1;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %s %d", local.tm_mday,
                  kMonthNames[month >= 1 && month <= 12 ? month : 0], local.tm_year + 1900);
    return buffer;
}

}  // namespace

// Gives the first multiple of spacing past an edge at or above zero: 130 with a spacing of 50
// gives 180 / 50 = 3.6, cut to 3, so 150. An edge that is itself a multiple moves on, 100 to 150.
// spacing must not be zero; both rulers test it first.
double FirstRulerTick(double edge, double spacing) {
    return std::trunc((edge + spacing) / spacing) * spacing;
}

void DrawPlotSheet(FPlotSheetView& view, gdi::DeviceContext& dc, const uiframe::TRect& page,
                   const FPoint& lowerLeft, const FPoint& upperRight, FPreferences* preferences,
                   FPageLocator& locator, const FPlotSheetRun& run) {
    Sheet s(dc);
    const int h = s.h, w = s.w;
    const int kind = view.GetPlotSheetKind();
    const bool perspective = kind == FPlotSheetView::kPerspectiveView;
    // The tolerance keeps rounding residue from counting as rotation. When the view is turned,
    // world axes no longer run along the page edges, so the rulers are left out.
    const bool rotated = std::fabs(view.GetTwistAngle()) > 1e-7;

    gdi::POINT origin{page.left, page.bottom};
    const bool rulers = !perspective && !rotated;
    if (rulers) {
        if (locator.leftColumn) origin.x += 60;
        if (locator.bottomRow) origin.y -= 60;
    }
    const gdi::POINT anchor{page.right - 520, origin.y - 20};

    // Has to come before the locator's spacings are read below, so that values stored there by
    // this call are used.
    view.ComputePrintScale(locator, lowerLeft, upperRight, run.units);
    const double sx = locator.xTickSpacing, sy = locator.yTickSpacing;
    const double worldWidth = double(upperRight.GetX()) - lowerLeft.GetX();
    const double worldHeight = double(upperRight.GetY()) - lowerLeft.GetY();
    // Converts the spacing to device units: a page of 1000 for 500 feet with a spacing of 50 gives
    // 100. A zero world range gives 0, which leaves the rulers a bare axis.
    const double tx = worldWidth != 0.0 ? (page.right - page.left) * sx / worldWidth : 0.0;
    const double ty = worldHeight != 0.0 ? (page.bottom - page.top) * sy / worldHeight : 0.0;

    if (rulers) {
        // Blanks the strips outside the origin, so that drawing already on the page does not run
        // through the labels.
        if (locator.bottomRow) s.FillWhite(page.left, origin.y, page.right, page.bottom);
        if (locator.leftColumn) s.FillWhite(page.left, page.top, origin.x, page.bottom);
        s.Thin();
        if (locator.bottomRow)
            DrawXRuler(s, page, origin, lowerLeft, upperRight, sx, tx, locator, run.units);
        // DrawXRuler leaves the thick pen selected, and the vertical marks need the thin one.
        s.Thin();
        if (locator.leftColumn)
            DrawYRuler(s, page, origin, lowerLeft, upperRight, sy, ty, locator, run.units);
    }

    if (!locator.lastPage) {
        s.Thin();
        const uiframe::TRect box(page.right - 102, page.bottom - h - 5, page.right - 2,
                                 page.bottom - 2);
        s.Box(box.left, box.top, box.right, box.bottom);
        s.Text(box.left + 4, box.top + 2, SheetText(locator));
        return;
    }

    // Title block.
    const uiframe::TRect b(anchor.x, anchor.y - 165, anchor.x + 500, anchor.y);
    // The block is 165 high while its rows follow the font: at h = 14 the divider lies 5 * 16 + 2
    // = 82 down, and the five rows of the plan legend end at 82 + 2 + 80 = 164.
    const int divider = b.top + 5 * (h + 2) + 2;
    s.FillWhite(b.left, b.top, b.right, b.bottom);
    s.Thick();
    gdi::MoveToEx(s.dc, b.left, b.top, nullptr);
    gdi::LineTo(s.dc, b.right, b.top);
    gdi::LineTo(s.dc, b.right, b.bottom);
    gdi::LineTo(s.dc, b.left, b.bottom);
    gdi::LineTo(s.dc, b.left, b.top);
    s.Line(b.left + 250, b.top, b.left + 250, divider);
    s.Line(b.left, divider, b.right, divider);
    s.Thin();

    std::string title, organisation, project, analysisBy;
    if (preferences != nullptr) {
        title = Text(preferences->theRunTitle);
        organisation = Text(preferences->theOrganization);
        project = Text(preferences->theProject);
        analysisBy = Text(preferences->theAnalysisBy);
    }
    const int textX = b.left + 4;
    // Top of text row k: with b.top = 100 and h = 14, row 3 is at 100 + 2 + 48 = 150. Row 1 stays
    // blank under the title.
    auto row = [&](int k) { return b.top + 2 + k * (h + 2); };
    s.Text(textX, row(0), title);
    s.Text(textX, row(2), rotated && !perspective ? view.GetViewName() + " (rotated)"
                                                  : view.GetViewName());
    s.Text(textX, row(3), "Run name: " + run.name);
    if (perspective) {
        s.Text(textX, row(4), "Scale: <DNA - due to perspective>");
    } else if (preferences != nullptr && preferences->theFitToPage != 0) {
        s.Text(textX, row(4), "Scale: ");
        const int x = textX + (7 / 2) * w;
        const int y = row(4) + h / 2;
        const int barEnd = Trunc(x + tx);
        s.Line(x, y + 5, x, y - 5);
        s.Line(barEnd, y + 5, barEnd, y - 5);
        s.Line(x, y, barEnd, y);
        // Turns the bar's length back into world feet: 500 * 100 / 1000 = 50.
        const double length =
            page.right != page.left ? worldWidth * tx / (page.right - page.left) : 0.0;
        s.Text(barEnd + 8, row(4),
               Format(run.units == 0 ? " %.0f feet" : " %.0f meters", Display(length, run.units)));
    } else {
        const double scale =
            preferences != nullptr ? preferences->thePrintScaleLength.GetValue(run.units) : 0.0;
        s.Text(textX, row(4),
               Format(run.units == 0 ? "Approx. Scale: 1 inch = %0.2f feet"
                                     : "Approx. Scale:  1 cm = %0.2f meters",
                      scale));
    }

    const int rightX = b.left + 254;
    const int middle = b.left + 250 + (b.right - b.left - 250) / 2;
    int top = b.top + 2;
    s.Text(rightX, top, SheetText(locator));
    s.Line(middle, b.top, middle, b.top + h + 2);
    s.Text(middle + 4, top, TodayText());
    const std::string rows[4] = {organisation, "Project/Contract No. " + project,
                                 std::string("RKV ") + kPlotSheetVersion,
                                 "Analysis By: " + analysisBy};
    for (const std::string& text : rows) {
        // The rule lies h below the top of the previous text and the next text 2 below the rule,
        // the same pitch as row(k), so this side also fills five rows above the divider.
        const int rule = top + h;
        s.Line(b.left + 250, rule, b.right, rule);
        top = rule + 2;
        s.Text(rightX, top, text);
    }

    switch (kind) {
    case FPlotSheetView::kParallelBarrierView:
        DrawParallelLegend(s, textX, divider);
        break;
    case FPlotSheetView::kSkewView:
        DrawSkewLegend(s, b.left, divider);
        break;
    // Takes in the kinds not named above, the perspective view among them.
    default:
        DrawPlanLegend(s, b.left, divider);
        break;
    }
}

// With no document the run keeps the defaults of FPlotSheetRun.
void DrawPlotSheet(FTGData& data, FPlotSheetView& view, gdi::DeviceContext& dc,
                   const uiframe::TRect& page, const FPoint& lowerLeft, const FPoint& upperRight,
                   FPreferences* preferences, FPageLocator& locator) {
    FPlotSheetRun run;
    if (FGVSDocument* document = data.GetDocument()) {
        run.units = document->GetUnits();
        run.name = document->GetTitle();
    }
    DrawPlotSheet(view, dc, page, lowerLeft, upperRight, preferences, locator, run);
}

void PreparePrintPage(FTGData&) {}

// ---- page locator ----------------------------------------------------------------------------

FPageLocator::FPageLocator()
    : pageMinimum(std::make_unique<FPoint>(0.0f, 0.0f, 0.0f, 0)),
      pageMaximum(std::make_unique<FPoint>(0.0f, 0.0f, 0.0f, 0)) {}

FPageLocator::FPageLocator(const FPoint& minimum, const FPoint& maximum, int32_t number,
                           int32_t count)
    : pageMinimum(std::make_unique<FPoint>(minimum.GetX(), minimum.GetY(), minimum.GetZ(), 0)),
      pageMaximum(std::make_unique<FPoint>(maximum.GetX(), maximum.GetY(), maximum.GetZ(), 0)),
      sheetNumber(number),
      sheetCount(count) {}

FPageLocator::~FPageLocator() = default;

// The delegated constructor makes the points and sheet numbers; the assignment then copies the
// flags and spacings as well.
FPageLocator::FPageLocator(const FPageLocator& other)
    : FPageLocator(*other.pageMinimum, *other.pageMaximum, other.sheetNumber, other.sheetCount) {
    *this = other;
}

// Allocates fresh points, so that two locators do not share one. The fields are listed by hand: a
// new member of the class must be added here or copies lose it.
FPageLocator& FPageLocator::operator=(const FPageLocator& other) {
    if (this == &other) return *this;
    pageMinimum = std::make_unique<FPoint>(other.pageMinimum->GetX(), other.pageMinimum->GetY(),
                                           other.pageMinimum->GetZ(), 0);
    pageMaximum = std::make_unique<FPoint>(other.pageMaximum->GetX(), other.pageMaximum->GetY(),
                                           other.pageMaximum->GetZ(), 0);
    bottomRow = other.bottomRow;
    leftColumn = other.leftColumn;
    lastPage = other.lastPage;
    singlePage = other.singlePage;
    sheetNumber = other.sheetNumber;
    sheetCount = other.sheetCount;
    xTickSpacing = other.xTickSpacing;
    yTickSpacing = other.yTickSpacing;
    spacingFixed = other.spacingFixed;
    return *this;
}
