// Page printing of the graphic views: the page list, the layout of a view's zoom rectangle on the
// printer's paper and the ruler tick spacing of a page.
#include <ui/fobjprint.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <cmath>
#include <cstdlib>

namespace {

// Divides a rectangle of the drawing into printable pages. ReadPrintSettings gathers scale and
// margins, and LayoutPageList uses them either to make one page of the whole rectangle or to tile
// it at a fixed scale, with the paper size from PaperSizeInches. The pages go into an
// FPageExtentList, which owns its locators and replaces the caller's list only when the layout
// succeeds. ComputeTickSpacing works later on a single page and chooses its ruler ticks, unless
// the layout has already fixed them.
constexpr double kInchesPerCentimetre = 0.3937007874;

// Message box of the layout: the text of the program's string table, OK.
void Announce(FWindow* owner, int id, const char* caption, unsigned icon) {
    // A text missing from the string table still brings up the box, with an empty message.
    const char* text = FStringTable::Program().Find(id);
    AskUser(owner, text != nullptr ? text : "", caption, OdMB_OK | icon);
}

// The margin of a settings key in inches: its text through atof, 0 when absent.
double MarginOf(const char* key) {
    char text[64] = {};
    IniGetString(key, text, sizeof text);
    return std::atof(text);
}

// One paper size in inches; number is compared with the printer record's dmPaperSize.
struct PaperRow {
    short number;
    double width;
    double length;
};

// The papers the layout knows when the printer's record gives no size of its own.
constexpr PaperRow kPapers[] = {
    {1, 8.5, 11.0}, {2, 8.5, 11.0},  {3, 11.0, 17.0}, {4, 17.0, 11.0},
    {5, 8.5, 14.0}, {24, 17.0, 22.0}, {25, 22.0, 34.0}, {26, 34.0, 44.0},
};

}  // namespace

// ---- page list ----------------------------------------------------------------------------------

FPageExtentList::FPageExtentList(int capacity) : capacity(capacity > 0 ? capacity : 1) {
    locators.reserve(static_cast<std::size_t>(this->capacity));
}

FPageExtentList::~FPageExtentList() = default;

// Takes ownership of the locator and returns its index. The capacity is no limit: it grows with
// the count.
int FPageExtentList::Add(std::unique_ptr<FPageLocator> locator) {
    locators.push_back(std::move(locator));
    if (Count() > capacity) capacity = Count();
    return Count() - 1;
}

// The list keeps ownership of the locator; an index outside the list gives null.
FPageLocator* FPageExtentList::At(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return locators[static_cast<std::size_t>(index)].get();
}

// ---- settings -----------------------------------------------------------------------------------

FPrintSettings ReadPrintSettings(const FPreferences* preferences) {
    FPrintSettings settings;
    settings.havePreferences = preferences != nullptr;
    // Without preferences the fields set here keep the defaults of FPrintSettings, and
    // havePreferences tells LayoutPageList not to use them. The margins are read in both cases.
    if (preferences != nullptr) {
        settings.fitToPage = preferences->theFitToPage != 0;
        settings.printScale = preferences->thePrintScaleLength.Value();
        settings.paperUnit = preferences->thePaperUnit;
    }
    settings.horizontalMargin = MarginOf("HMARGIN");
    settings.verticalMargin = MarginOf("VMARGIN");
    return settings;
}

// ---- layout -------------------------------------------------------------------------------------

void PaperSizeInches(const uiframe::DEVMODE& mode, FWindow* owner, double& width, double& length) {
    // Whole centimetres: the record's tenths of millimetres divided by 100 as integers.
    length = (mode.dmFields & uiframe::DM_PAPERLENGTH) != 0 || mode.dmPaperSize == 0
                 ? (mode.dmPaperLength / 100) * kInchesPerCentimetre
                 : 0.0;
    // The integer division drops part centimetres: a width of 2159 becomes 21 cm, or about 8.27
    // inches. A size the record does not give counts as 0 and leads to the fallback below.
    width = (mode.dmFields & uiframe::DM_PAPERWIDTH) != 0 || mode.dmPaperSize == 0
                ? (mode.dmPaperWidth / 100) * kInchesPerCentimetre
                : 0.0;
    // This is only a warning; the sizes are not adjusted to the printer's scale.
    if ((mode.dmFields & uiframe::DM_SCALE) != 0 && mode.dmScale != 100)
        Announce(owner, kMsgPrinterScale, kPrinterScaleCaption, OdMB_ICONWARNING);
    // Both sizes must be at least an inch. If one is missing, the other is dropped too, and both
    // come from the table or the 8.5 by 11 default.
    if (width >= 1.0 && length >= 1.0) return;
    width = 8.5;
    length = 11.0;
    if ((mode.dmFields & uiframe::DM_PAPERSIZE) == 0) {
        Announce(owner, kMsgPaperSize, kPaperSizeCaption, 0);
        return;
    }
    for (const PaperRow& row : kPapers) {
        if (row.number == mode.dmPaperSize) {
            width = row.width;
            length = row.length;
            return;
        }
    }
    // The paper number is not in the table: the user is told, and the layout goes on with 8.5 by
    // 11 inches.
    Announce(owner, kMsgPaperSize, kPaperSizeCaption, 0);
}

// Returns the number of pages, or 0 if none can be laid out, in which case pages keeps its
// previous list.
int LayoutPageList(const FPoint& minimum, const FPoint& maximum, const FPrintSettings& settings,
                   const uiframe::DEVMODE* mode, FWindow* owner,
                   std::unique_ptr<FPageExtentList>& pages) {
    if (settings.havePreferences && settings.fitToPage) {
        auto list = std::make_unique<FPageExtentList>(2);
        auto page = std::make_unique<FPageLocator>(minimum, maximum, 1, 1);
        // A single page lies on every edge at once. Its spacing is left open so that
        // ComputeTickSpacing can choose one to suit the rectangle.
        page->bottomRow = page->leftColumn = page->lastPage = page->singlePage = true;
        page->spacingFixed = false;
        list->Add(std::move(page));
        pages = std::move(list);
        return 1;
    }
    // Without the preferences there is no scale to lay pages out at.
    if (!settings.havePreferences || settings.printScale <= 0.0 || settings.paperUnit <= 0.0)
        return 0;
    const double scale = settings.paperUnit / settings.printScale;  // paper inches per world foot
    // One tick interval measures exactly paperUnit inches on paper: with 50 feet to a 1 inch unit,
    // scale is 0.02 and ticks 50 feet apart print 1 inch apart.
    const double tick = settings.printScale;

    const uiframe::DEVMODE defaults;
    const uiframe::DEVMODE& record = mode != nullptr ? *mode : defaults;
    const bool landscape = (record.dmFields & uiframe::DM_ORIENTATION) != 0 &&
                           record.dmOrientation == uiframe::DMORIENT_LANDSCAPE;
    double width = 0.0, length = 0.0;
    PaperSizeInches(record, owner, width, length);

    // The margins come off before the landscape swap, so the horizontal margin belongs to the
    // paper's own width and not to the turned page.
    width -= settings.horizontalMargin;
    length -= settings.verticalMargin;
    if (width < 1.0 || length < 1.0) return 0;
    if (landscape) std::swap(width, length);

    const double spanX = std::fabs(static_cast<double>(minimum.GetX()) - maximum.GetX());
    const double spanY = std::fabs(static_cast<double>(minimum.GetY()) - maximum.GetY());
    // With 8.5 usable inches and a scale of 0.02, a span of 1000 feet needs 2.35 sheets, which
    // gives 3 columns. The added 1 also gives a span of zero its one page.
    const double columnCount = std::trunc(spanX / width * scale) + 1.0;
    const double rowCount = std::trunc(spanY / length * scale) + 1.0;
    // A scale far too fine for the drawing would ask for more sheets than any printout offers
    // (and more than an int counts): no pages, the previous ones stay.
    if (!(columnCount * rowCount <= kMaximumPrintPages)) return 0;
    const int columns = static_cast<int>(columnCount);
    const int rows = static_cast<int>(rowCount);
    const int count = columns * rows;

    auto list = std::make_unique<FPageExtentList>(count + 1);
    const double pageWidth = width / scale;    // world feet across a page
    const double pageLength = length / scale;  // world feet down a page
    int number = 0;
    // Tiling starts at the top left corner, and y falls from row to row. Page numbers run along a
    // row first: with 3 columns, page 4 begins the second row.
    double top = maximum.GetY();
    for (int row = 0; row < rows; ++row) {
        double left = minimum.GetX();
        for (int column = 0; column < columns; ++column) {
            ++number;
            const FPoint low(static_cast<float>(left), static_cast<float>(top - pageLength), 0.0f,
                             0);
            const FPoint high(static_cast<float>(left + pageWidth), static_cast<float>(top), 0.0f,
                              0);
            auto page = std::make_unique<FPageLocator>(low, high, number, count);
            page->spacingFixed = true;
            page->xTickSpacing = page->yTickSpacing = tick;
            page->singlePage = count == 1;
            page->bottomRow = row == rows - 1;
            page->leftColumn = column == 0;
            list->Add(std::move(page));
            left += pageWidth;
        }
        top -= pageLength;
    }
    // There is at least one row and one column, so number is at least 1 here.
    list->At(number - 1)->lastPage = true;
    pages = std::move(list);
    return number;
}

// ---- tick spacing -------------------------------------------------------------------------------

void ComputeTickSpacing(FPageLocator& locator, const FPoint& cornerA, const FPoint& cornerB,
                        int units) {
    if (locator.spacingFixed) return;
    const Float32MetersFeet length;
    // The shorter side decides, and both axes then get the same spacing.
    const double feet = std::min(std::fabs(static_cast<double>(cornerA.GetX()) - cornerB.GetX()),
                                 std::fabs(static_cast<double>(cornerA.GetY()) - cornerB.GetY()));
    // The spacing is chosen in the display units, so that the ticks fall on round numbers there,
    // and is converted back before it is stored.
    const double v = static_cast<double>(length.Convert(0, static_cast<float>(feet), units));
    // A rectangle without width or height has no usable logarithm; the locator keeps the spacing
    // it had.
    if (!(v > 0.0) || !std::isfinite(v)) return;
    // base is the power of ten at or below v. For v = 340, base is 100 and r is 3.4, so the
    // spacing is 50 and the side gets about 7 intervals; for v = 120 it is 10, giving 12.
    const double base = std::pow(10.0, std::floor(std::log10(v)));
    const double r = v / base;
    double spacing = base;
    if (r <= 1.5)
        spacing = 0.1 * base;
    else if (r <= 3.0)
        spacing = 0.2 * base;
    else if (r <= 7.0)
        spacing = 0.5 * base;
    const double stored =
        static_cast<double>(length.Convert(units, static_cast<float>(spacing), 0));
    locator.xTickSpacing = stored;
    locator.yTickSpacing = stored;
}
