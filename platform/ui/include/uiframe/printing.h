#pragma once
// Printing: the printer with its set-up record, printouts (the callbacks that draw pages), the
// printer device context, and the preview windows (one page of a printout in a window; the layout
// window that places its children by edge constraints).
//
// Device mode fields, from the printer's page layout:
//   dmPaperSize    the platform's paper number (1 letter, 5 legal, 8 A3, 9 A4, ...; 256 custom)
//   dmPaperLength  paper height in tenths of millimetres (portrait)
//   dmPaperWidth   paper width in tenths of millimetres (portrait)
//   dmOrientation  1 portrait, 2 landscape
//   dmScale        percent, 100
//   dmFields       which of the fields above hold the printer's values: DM_ORIENTATION (1),
//                  DM_PAPERSIZE (2), DM_PAPERLENGTH (4), DM_PAPERWIDTH (8), DM_SCALE (16); a
//                  record read from a printer's page layout has all five
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/device.h"
#include "uiframe/window.h"

class QPrinter;

namespace uiframe {

constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;

constexpr unsigned DM_ORIENTATION = 0x01;
constexpr unsigned DM_PAPERSIZE = 0x02;
constexpr unsigned DM_PAPERLENGTH = 0x04;
constexpr unsigned DM_PAPERWIDTH = 0x08;
constexpr unsigned DM_SCALE = 0x10;
constexpr unsigned DM_PAGELAYOUT = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE;

struct DEVMODE {
    short dmOrientation = DMORIENT_PORTRAIT;
    short dmPaperSize = 9;
    short dmPaperLength = 2970;
    short dmPaperWidth = 2100;
    short dmScale = 100;
    short dmCopies = 1;
    unsigned dmFields = DM_PAGELAYOUT;
};

class TPrintDialog {
public:
    // The set-up record of a printer.
    struct TData {
        int FromPage = 1;
        int ToPage = 1;
        int MinPage = 1;
        int MaxPage = 1;
        int Copies = 1;
        std::string DriverName;
        std::string DeviceName;
        // A file name: the output goes to that file as PDF. Empty: the device.
        std::string OutputName;
        DEVMODE DevMode;
        const DEVMODE* GetDevMode() const { return &DevMode; }
        const std::string& GetDriverName() const { return DriverName; }
        const std::string& GetDeviceName() const { return DeviceName; }
        const std::string& GetOutputName() const { return OutputName; }
    };
};

// A device context on a printer set-up: capabilities are those of the page (printable area in
// device pixels, resolution); drawing begins with StartDoc and each page ends with EndPage.
// The printer and painter of a printer context, made before the painter device that uses them.
struct TPrintDCParts {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> docPainter;
    TPrintDCParts();
    ~TPrintDCParts();
};

class TPrintDC : private TPrintDCParts, public gdi::PainterDevice {
public:
    TPrintDC(const std::string& driver, const std::string& device, const std::string& output, const DEVMODE* devMode);
    explicit TPrintDC(const TPrintDialog::TData& data);
    ~TPrintDC() override;

    bool StartDoc(const std::string& title);
    bool StartPage();
    bool EndPage();
    bool EndDoc();
    int caps(int index) const override;
    QPrinter& Printer() const { return *printer; }

private:
    void configure(const std::string& device, const std::string& output, const DEVMODE* devMode);
    bool pageOpen_ = false;
    bool firstPage_ = true;
};

// Flags of PrintPage.
constexpr unsigned pfGraphics = 0x01;
constexpr unsigned pfText = 0x02;
constexpr unsigned pfBoth = pfGraphics | pfText;

// What to print: the printer calls SetPrintParams, GetDialogInfo, BeginPrinting, then for each
// copy BeginDocument, for each page in range that HasPage answers PrintPage, EndDocument, and at
// the end EndPrinting.
class TPrintout {
public:
    explicit TPrintout(const std::string& title) : title_(title) {}
    virtual ~TPrintout() = default;

    const std::string& GetTitle() const { return title_; }
    virtual void SetPrintParams(TDC* dc, TSize pageSize)
    {
        dc_ = dc;
        pageSize_ = pageSize;
    }
    virtual void GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage)
    {
        minPage = 1;
        maxPage = 1;
        selFromPage = selToPage = 0;
    }
    virtual void BeginPrinting() {}
    virtual void BeginDocument(int startPage, int endPage, unsigned flags) {}
    virtual bool HasPage(int pageNumber) { return pageNumber == 1; }
    virtual void PrintPage(int page, TRect& rect, unsigned flags) {}
    virtual void EndDocument() {}
    virtual void EndPrinting() {}

    TDC* GetDC() const { return dc_; }
    TSize GetPageSize() const { return pageSize_; }
    bool WantBanding() const { return false; }

private:
    std::string title_;
    TDC* dc_ = nullptr;
    TSize pageSize_;
};

class TPrinter {
public:
    TPrinter();
    virtual ~TPrinter();

    TPrintDialog::TData& GetSetup() { return data_; }
    // The printer set-up dialog (or the scripted answer). → true when confirmed.
    virtual bool Setup(TWindow* parent);
    // Prints printout: with prompt the print dialog runs first (cancelling prints nothing). → true
    // when every page was printed.
    virtual bool Print(TWindow* parent, TPrintout& printout, bool prompt);
    // Applies a page layout to the device mode.
    void SetPageLayout(bool landscape, int paperNumber);
    int GetError() const { return error_; }

private:
    TPrintDialog::TData data_;
    int error_ = 0;
};

// An answerer for the print and set-up dialogs: may change the set-up; false cancels.
void SetPrintDialogAnswerer(std::function<bool(TPrintDialog::TData& data, bool setupOnly)> answerer);

// Layout constraints: each of the four metrics of a child is given relative to an edge of the
// parent (lmParent) or of a sibling.
enum TEdge { lmLeft, lmTop, lmRight, lmBottom, lmCenter, lmWidth, lmHeight };
enum TRelationship { lmAsIs, lmPercentOf, lmAbove, lmLeftOf = lmAbove, lmBelow, lmRightOf = lmBelow, lmSameAs,
                     lmAbsolute };
enum TMeasurementUnits { lmPixels, lmLayoutUnits };
constexpr TWindow* lmParent = nullptr;

struct TEdgeConstraint {
    TWindow* RelWin = lmParent;
    TEdge MyEdge = lmLeft;
    TRelationship Relationship = lmAsIs;
    TEdge OtherEdge = lmLeft;
    int Value = 0;
    TMeasurementUnits Units = lmLayoutUnits;
    void Set(TEdge myEdge, TRelationship rel, TWindow* otherWin, TEdge otherEdge, int value = 0)
    {
        MyEdge = myEdge;
        Relationship = rel;
        RelWin = otherWin;
        OtherEdge = otherEdge;
        Value = value;
    }
    void Absolute(TEdge myEdge, int value)
    {
        MyEdge = myEdge;
        Relationship = lmAbsolute;
        Value = value;
    }
    void PercentOf(TWindow* otherWin, TEdge otherEdge, int percent)
    {
        Relationship = lmPercentOf;
        RelWin = otherWin;
        OtherEdge = otherEdge;
        Value = percent;
    }
    void SameAs(TWindow* otherWin, TEdge otherEdge)
    {
        Relationship = lmSameAs;
        RelWin = otherWin;
        OtherEdge = otherEdge;
        Value = 0;
    }
};

// X: the left edge (or centre); Y: the top edge (or centre); Width: width or right edge; Height:
// height or bottom edge. Percentages of the child's own width or height refer to the child itself
// (RelWin = the child).
struct TLayoutMetrics {
    TEdgeConstraint X, Y, Width, Height;
    TLayoutMetrics();
};

// A window that places its children by their layout metrics whenever it is laid out or resized.
// A layout unit is a quarter of the average character width across and an eighth of the
// character height down.
class TLayoutWindow : public TWindow {
public:
    explicit TLayoutWindow(TWindow* parent = nullptr, const std::string& title = {});
    void SetChildLayoutMetrics(TWindow& child, const TLayoutMetrics& metrics);
    bool GetChildLayoutMetrics(const TWindow& child, TLayoutMetrics& metrics) const;
    bool RemoveChildLayoutMetrics(TWindow& child);
    // Places every child with metrics. Constraints on siblings are solved in order; a child placed
    // relative to a sibling without metrics keeps that sibling's current rectangle.
    void Layout();
    // The rectangle computed for child by the last Layout.
    TRect ChildRect(const TWindow& child) const;
    void EvSize(unsigned sizeType, const TSize& size) override;

private:
    std::vector<std::pair<TWindow*, TLayoutMetrics>> metrics_;
    std::vector<std::pair<const TWindow*, TRect>> placed_;
};

// One page of a printout in a window: white paper, drawn through the printout as a printer would
// draw it (scaled to the window); blank for a page the printout does not have.
class TPreviewPage : public TWindow {
public:
    TPreviewPage(TWindow* parent, TPrintout& printout, TPrintDC& printDC, TSize printExtent, int pageNum = 1);
    void SetPageNumber(int pageNum);
    int GetPageNumber() const { return pageNum_; }
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    // The page as drawn at size (for the window and tests).
    QImage RenderPage(TSize size);

private:
    TPrintout& printout_;
    TPrintDC& printDC_;
    TSize printExtent_;
    int pageNum_;
};

} // namespace uiframe
