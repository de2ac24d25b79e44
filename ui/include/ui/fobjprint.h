#pragma once
// Page printing of the graphic views: the list of the printed pages of a view (FPageExtentList),
// the division of a view's zoom rectangle into pages for the printer's paper (LayoutPageList) and
// the ruler tick spacing of a page (ComputeTickSpacing). The object view (fobjview.h) keeps the
// list, zooms to each page in turn and draws the plot sheet (plotsheet.h) over it; the printout
// and the preview that drive it are the shell's.
//
// Paper and scale: the print scale is the world length (feet) that one scale step of paper shows,
// the paper unit the length of a scale step in inches (1.0 English, 0.3937008 metric), so the
// drawing's scale is paperUnit / printScale paper inches per world foot. The printer's paper comes
// from its DEVMODE in whole centimetres (tenths of millimetres divided by 100 as integers), or from
// the paper table below when the record gives no usable size; the margins (total inches across and
// down) are taken off before a landscape sheet exchanges its width and length.
#include <ui/plotsheet.h>

#include <uiframe/printing.h>

#include <cstdint>
#include <memory>
#include <vector>

class FPoint;
struct FWindow;

// Messages of the layout.
inline constexpr int kMsgPaperSize = 25637;      // the paper size is not supported
inline constexpr const char* kPaperSizeCaption = "Paper Size Error";
inline constexpr int kMsgPrinterScale = 25638;   // the printer's scale is not 100
inline constexpr const char* kPrinterScaleCaption = "Warning";
// The most pages a layout makes; a finer scale gives none.
inline constexpr double kMaximumPrintPages = 10000.0;

// The printed pages of one layout, in page order (index = page number - 1). Owns its locators.
class FPageExtentList {
public:
    // Room for capacity locators (it grows when more are added).
    explicit FPageExtentList(int capacity);
    ~FPageExtentList();
    FPageExtentList(const FPageExtentList&) = delete;
    FPageExtentList& operator=(const FPageExtentList&) = delete;

    // Appends locator at the first free index after those used and takes it over; the index.
    int Add(std::unique_ptr<FPageLocator> locator);
    int Count() const { return static_cast<int>(locators.size()); }
    int Capacity() const { return capacity; }
    // The locator at index, null outside 0 .. Count() - 1.
    FPageLocator* At(int index) const;

private:
    int capacity;
    std::vector<std::unique_ptr<FPageLocator>> locators;
};

// What the layout reads of the run preferences and the settings file.
struct FPrintSettings {
    bool havePreferences = true;  // false: the preferences could not be read (no scale known)
    bool fitToPage = false;       // the preferences' fit-to-page flag is not 0
    double printScale = 100.0;    // world feet per scale step (stored length)
    double paperUnit = 1.0;       // paper inches of a scale step
    double horizontalMargin = 0.0;  // left plus right, inches ("HMARGIN" through atof)
    double verticalMargin = 0.0;    // top plus bottom, inches ("VMARGIN" through atof)
};

// The settings of the run preferences (fit flag, scale, paper unit; null: havePreferences false)
// and the margins of the keys "HMARGIN" and "VMARGIN" of the settings file's [RKV] section.
FPrintSettings ReadPrintSettings(const FPreferences* preferences);

// The paper size in inches from a printer's record, before margins and orientation: the record's
// length and width in whole centimetres where its fields (or paper number 0) give them; otherwise
// the paper table (1, 2 letter; 3 tabloid; 4 ledger; 5 legal; 24 C; 25 D; 26 E), with message
// 25637 "Paper Size Error" (owned by owner) and letter when the record names no paper or one
// not in the table. Warns with 25638 "Warning" when the record's scale is given and not 100.
void PaperSizeInches(const uiframe::DEVMODE& mode, FWindow* owner, double& width, double& length);

// Divides the rectangle minimum-maximum (world feet) into pages:
// - fit to page: one locator for the whole rectangle, sheet 1 of 1, bottom row, left column,
//   last page and single page set, spacing not fixed; the printer's record is not looked at;
// - otherwise pages of the paper (less the margins) at the scale, row by row from the top left,
//   each with its corners, number, the count, the fixed tick spacing printScale on both axes, the
//   bottom-row, left-column and single-page flags; the last one gets lastPage.
// pages is replaced by the new list. → the number of pages; 0 (pages unchanged) when the paper
// less the margins is below 1 inch across or down, when the preferences are missing, or when the
// layout would need more than kMaximumPrintPages pages.
int LayoutPageList(const FPoint& minimum, const FPoint& maximum, const FPrintSettings& settings,
                   const uiframe::DEVMODE* mode, FWindow* owner,
                   std::unique_ptr<FPageExtentList>& pages);

// The tick spacing of a page between two corners (feet), unless locator.spacingFixed: v = the
// smaller of the corners' x and y distances in the display unit of units (0 feet, 1 metres);
// base = 10^floor(log10 v), r = v / base; the spacing is 0.1, 0.2, 0.5 or 1 times base for r up
// to 1.5, 3.0, 7.0 or above, converted back to feet, set on both axes. A zero distance leaves the
// spacings unchanged.
void ComputeTickSpacing(FPageLocator& locator, const FPoint& cornerA, const FPoint& cornerB,
                        int units);
