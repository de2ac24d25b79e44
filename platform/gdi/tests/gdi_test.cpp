/*
 * Checks the GDI-style calls on handles alone, on null arguments, on a device that records calls
 * and on one that paints through Qt, whose output is read back as pixels or file bytes. Painting
 * tests keep the device in an inner block, so it is destroyed before the result is examined. Tests
 * that create a PDF writer or a widget call app() first, since Qt needs its application object
 * before either; the plain image tests run without it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gdi/device.h"
#include "gdi/gdi.h"
#include "qt_application.h"
#include "temp_dir.h"
#include "gdi/window.h"

using namespace gdi;

namespace {

// One application object for the widget and PDF tests (offscreen platform in the test preset).
QApplication& app()
{
    return TestApplication();
}

// The fill is needed because a new QImage holds uninitialised data. Format_RGB32 reads back with
// alpha 255, so an untouched pixel equals qRgb(255, 255, 255).
QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Converts channel by channel so that expected colours can be compared with QImage::pixel(); qRgb
// adds alpha 255, so red becomes 0xFFFF0000.
QRgb rgbOf(COLORREF c)
{
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

TEST(GdiObjects, PensAndBrushesAreValuesInTheirHandles)
{
    // The widths cover 0 and 65535, and the PS_NULL case shows that a pen that draws nothing still
    // gives back its width and colour.
    struct Case {
        int style, width;
        COLORREF color;
    } cases[] = {{PS_SOLID, 1, RGB(255, 127, 0)}, {PS_SOLID, 0, RGB(0, 0, 0)}, {PS_NULL, 7, RGB(1, 2, 3)},
                 {PS_SOLID, 65535, RGB(255, 255, 255)}};
    for (const Case& c : cases) {
        HPEN pen = CreatePen(c.style, c.width, c.color);
        ASSERT_NE(pen, nullptr);
        auto p = PenOf(pen);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, (Pen{c.style, c.width, c.color}));
        EXPECT_FALSE(BrushOf(pen).has_value());
        EXPECT_TRUE(DeleteObject(pen));
    }
    HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7));
    ASSERT_TRUE(BrushOf(brush).has_value());
    EXPECT_EQ(BrushOf(brush)->color, RGB(9, 8, 7));
    EXPECT_FALSE(PenOf(brush).has_value());
    EXPECT_EQ(CreatePen(PS_SOLID, 1, 0), CreatePen(PS_SOLID, 1, 0));   // equal values, equal handles
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(PenOf(nullptr).has_value());
}

TEST(GdiObjects, NullContextsAndWindowsFail)
{
    EXPECT_EQ(SelectObject(nullptr, CreatePen(PS_SOLID, 1, 0)), nullptr);
    EXPECT_FALSE(MoveToEx(nullptr, 1, 1, nullptr));
    EXPECT_FALSE(LineTo(nullptr, 1, 1));
    EXPECT_EQ(SetPixel(nullptr, 1, 1, 0), CLR_INVALID);
    EXPECT_FALSE(Rectangle(nullptr, 0, 0, 1, 1));
    POINT pts[3] = {{0, 0}, {1, 0}, {0, 1}};
    EXPECT_FALSE(Polygon(nullptr, pts, 3));
    // Failure is 0 for the fill mode but CLR_INVALID for colours, where 0 is black.
    EXPECT_EQ(SetPolyFillMode(nullptr, ALTERNATE), 0);
    EXPECT_EQ(SetBkColor(nullptr, 0), CLR_INVALID);
    RECT r{};
    EXPECT_FALSE(GetClientRect(nullptr, &r));
    EXPECT_FALSE(ValidateRect(nullptr, nullptr));
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, false));
}

TEST(GdiRecording, KeepsCallsWithTheStateTheyMet)
{
    RecordingDevice dc;
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(&dc, red);
    ASSERT_TRUE(PenOf(old).has_value());
    EXPECT_EQ(PenOf(old)->color, RGB(0, 0, 0));   // the default pen comes back
    POINT previous{};
    EXPECT_TRUE(MoveToEx(&dc, 10, 20, &previous));
    EXPECT_EQ(previous.x, 0);
    EXPECT_TRUE(LineTo(&dc, 30, 40));
    EXPECT_EQ(dc.position().x, 30);
    EXPECT_EQ(dc.position().y, 40);
    EXPECT_EQ(SetPolyFillMode(&dc, WINDING), ALTERNATE);
    EXPECT_EQ(SetPolyFillMode(&dc, 99), 0);   // unknown modes are refused
    EXPECT_EQ(dc.fillMode(), WINDING);
    // Selecting returns the object it replaces, so putting the old pen back yields the red one.
    EXPECT_EQ(SelectObject(&dc, old), red);
    EXPECT_EQ(SelectObject(&dc, nullptr), nullptr);

    // The default pen is selected again by now; red in the recorded line shows that a call keeps
    // the pen of its own moment, not the current one.
    auto lines = dc.calls(RecordingDevice::Op::LineTo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points[0].x, 30);
    EXPECT_EQ(lines[0].pen.color, RGB(255, 0, 0));
    auto moves = dc.calls(RecordingDevice::Op::MoveTo);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].points[0].y, 20);
}

TEST(GdiPainter, DrawsLinesPixelsRectanglesOnAnImage)
{
    QImage img = whiteImage(40, 40);
    {
        PainterDevice dc(&img);
        ASSERT_TRUE(dc.isActive());
        SelectObject(&dc, CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
        MoveToEx(&dc, 2, 5, nullptr);
        LineTo(&dc, 30, 5);
        SetPixel(&dc, 35, 35, RGB(0, 0, 255));
        SelectObject(&dc, CreateSolidBrush(RGB(0, 255, 0)));
        // Rectangle uses the selected pen and brush together; choosing a pen must leave the green
        // brush selected.
        SelectObject(&dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
        Rectangle(&dc, 10, 10, 20, 20);
    }
    EXPECT_EQ(img.pixel(15, 5), rgbOf(RGB(255, 0, 0)));
    EXPECT_EQ(img.pixel(15, 6), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(35, 35), rgbOf(RGB(0, 0, 255)));
    EXPECT_EQ(img.pixel(15, 15), rgbOf(RGB(0, 255, 0)));   // filled with the brush
    EXPECT_EQ(img.pixel(10, 15), qRgb(0, 0, 0));            // bordered with the pen
    EXPECT_EQ(img.pixel(20, 15), qRgb(255, 255, 255));      // right edge outside
}

TEST(GdiPainter, PolygonFillModeDecidesTheOverlap)
{
    // A pentagram: its centre lies inside twice, so the alternate mode leaves it empty.
    POINT star[5] = {{50, 5}, {78, 90}, {5, 35}, {95, 35}, {22, 90}};
    struct Case {
        int mode;
        bool centreFilled;
    } cases[] = {{ALTERNATE, false}, {WINDING, true}};
    for (const Case& c : cases) {
        QImage img = whiteImage(100, 100);
        {
            PainterDevice dc(&img);
            SelectObject(&dc, CreateSolidBrush(RGB(0, 0, 0)));
            SetPolyFillMode(&dc, c.mode);
            Polygon(&dc, star, 5);
        }
        EXPECT_EQ(img.pixel(50, 52) == qRgb(0, 0, 0), c.centreFilled) << c.mode;
        // Enclosed once, so both modes fill it: at y = 20 the two edges from (50, 5) are about 5
        // pixels either side of x = 50.
        EXPECT_EQ(img.pixel(50, 20), qRgb(0, 0, 0)) << c.mode;   // a point of the star
    }
}

TEST(GdiPainter, DrawsOnAPdfAndWithACallersPainter)
{
    app();
    TempDir tmp;
    auto path = tmp.dir() / "page.pdf";
    {
        QPdfWriter writer(QString::fromStdString(path.string()));
        // Declared after the writer, so the device goes first, while the writer it paints on still
        // exists.
        PainterDevice dc(&writer);
        ASSERT_TRUE(dc.isActive());
        MoveToEx(&dc, 0, 0, nullptr);
        LineTo(&dc, 1000, 1000);
    }
    // Both objects are gone here, so the file is complete. The four zero bytes in head make a
    // missing or short file fail the comparison.
    std::ifstream in(path, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");

    QImage img = whiteImage(10, 10);
    QPainter painter(&img);
    {
        PainterDevice dc(&painter);
        SetPixel(&dc, 3, 3, RGB(255, 0, 0));
    }
    EXPECT_TRUE(painter.isActive());   // the caller's painter stays the caller's
    painter.end();
    EXPECT_EQ(img.pixel(3, 3), qRgb(255, 0, 0));
}

TEST(GdiWindow, ClientRectAndRepaintMarks)
{
    SizedWindow w(800, 600);
    RECT r{};
    ASSERT_TRUE(GetClientRect(&w, &r));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    ValidateRect(&w, nullptr);
    RECT part{0, 300, 800, 600};
    InvalidateRect(&w, &part, false);
    EXPECT_EQ(w.validations(), 1);
    ASSERT_EQ(w.invalidated().size(), 1u);
    EXPECT_EQ(w.invalidated()[0].top, 300);

    app();
    QWidget widget;
    widget.resize(320, 200);
    WidgetWindow ww(&widget);
    // r still holds 800 and 600, so the checks below fail if this call leaves it untouched.
    ASSERT_TRUE(GetClientRect(&ww, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 200);
    // part starts at y = 300, below the widget's 200 rows, and the call still reports success.
    EXPECT_TRUE(InvalidateRect(&ww, &part, false));
}
