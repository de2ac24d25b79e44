// The plot sheet printed over every page of a graphic view: coordinate rulers along the bottom and
// left edges, the title block with the run identification, scale, sheet number, date, version and a
// legend on the last page, and a small "Sheet n of m" box on the others. It only draws; all
// positions are logical units of the caller's device context and every spacing follows from the
// metrics of the font the caller selected.
#pragma once

#include <uiframe/core.h>

#include <cstdint>
#include <memory>
#include <string>

class FPoint;
class FPreferences;
namespace gdi {
class DeviceContext;
}

// Where one printed page lies in the layout of a print, made by the page layout of the object
// view (fobjprint.h): the world rectangle the page shows and what the plot sheet draws on it. The
// tick spacings (stored length units, feet) are filled by the view's tick-spacing computation
// unless spacingFixed is set.
struct FPageLocator {
    // Corners (0,0,0)-(0,0,0), sheet 1 of 1, every flag and both spacings 0.
    FPageLocator();
    // The two corners copied (smallest x and y, largest x and y), the sheet number (from 1) and
    // the sheet count; every flag and both spacings 0.
    FPageLocator(const FPoint& minimum, const FPoint& maximum, int32_t number, int32_t count);
    ~FPageLocator();
    FPageLocator(const FPageLocator& other);
    FPageLocator& operator=(const FPageLocator& other);

    // World corners of the page (the run's feet).
    const FPoint& PageMinimum() const { return *pageMinimum; }
    const FPoint& PageMaximum() const { return *pageMaximum; }

    std::unique_ptr<FPoint> pageMinimum;  // smallest x, smallest y
    std::unique_ptr<FPoint> pageMaximum;  // largest x, largest y
    bool bottomRow = false;     // the page is in the lowest row: x ruler
    bool leftColumn = false;    // the page is in the first column: y ruler
    bool lastPage = false;      // title block (else the small sheet box)
    bool singlePage = false;    // the layout has one page: both rulers end at their last tick
    int32_t sheetNumber = 1;    // from 1, row by row from the top left
    int32_t sheetCount = 1;
    double xTickSpacing = 0.0;
    double yTickSpacing = 0.0;
    bool spacingFixed = false;  // the tick spacings are given and must not be recomputed
};

// What the plot sheet reads of the printed view. The drawing window answers it; the object views
// override the answers.
class FPlotSheetView {
public:
    enum Kind { kOtherView = 0, kPerspectiveView = 1, kParallelBarrierView = 2, kSkewView = 3 };
    virtual ~FPlotSheetView() = default;
    // Fills the locator's tick spacings for the page between the two world points (unit system
    // units) unless the locator's spacingFixed is set.
    virtual void ComputePrintScale(FPageLocator& locator, const FPoint& lowerLeft,
                                   const FPoint& upperRight, int units) = 0;
    // "Plan View", "Perspective View", "Skew Section", "Parallel Barrier View-<design>", ...
    virtual std::string GetViewName() const = 0;
    // The kind that chooses rulers, scale line and legend: a perspective view or one derived
    // from it is kPerspectiveView.
    virtual int GetPlotSheetKind() const = 0;
    // Twist angle of the current viewport in degrees; 0.0 without one.
    virtual double GetTwistAngle() const = 0;
};

// What the plot sheet reads of the run: its unit system (0 feet, 1 metres) and its name.
struct FPlotSheetRun {
    int units = 0;
    std::string name;
};

// The version text shown after "RKV " in the title block (the about box's version).
inline constexpr const char* kPlotSheetVersion = "2.0.6";

// Draws the plot sheet of one page over what the view painted into page (logical units of dc,
// bottom > top). lowerLeft and upperRight are the world points under the page's (left, bottom)
// and (right, top) corners; preferences gives the print scale, fit-to-page flag and the title
// block texts (null: empty texts, no fit). Calls the view's ComputePrintScale first. Reports
// nothing; failed drawing calls are ignored.
void DrawPlotSheet(FPlotSheetView& view, gdi::DeviceContext& dc, const uiframe::TRect& page,
                   const FPoint& lowerLeft, const FPoint& upperRight, FPreferences* preferences,
                   FPageLocator& locator, const FPlotSheetRun& run);

class FTGData;

// The same for the drawing data of the printed view: the run's units and name come from its
// document (feet and an empty name without one).
void DrawPlotSheet(FTGData& data, FPlotSheetView& view, gdi::DeviceContext& dc,
                   const uiframe::TRect& page, const FPoint& lowerLeft, const FPoint& upperRight,
                   FPreferences* preferences, FPageLocator& locator);

// Called by the page printing when printing ends, before the view returns to its screen zoom;
// nothing needs preparing.
void PreparePrintPage(FTGData& data);

// The first ruler tick at or after edge for spacing (> 0): trunc((edge + spacing) / spacing) x
// spacing, truncation toward zero (-25 at 10 gives -10; 25 and 20 give 30).
double FirstRulerTick(double edge, double spacing);
