// The painter device keeps the QPen it built for the selected pen and gives the painter that same
// QPen while the selection stays: every line must still be drawn with the pen selected at the
// call, whatever the painter was given in between (another pen, a pixel, text, the one-pixel
// pen of a wide line under a raster operation, another device on the same painter).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <vector>

#include "gdi/device.h"
#include "gdi/gdi.h"
#include "qt_application.h"

using namespace gdi;

namespace {

constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

QRgb rgbOf(COLORREF c)
{
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A line across the image at row y.
void across(HDC dc, int y)
{
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, 39, y);
}

struct Expect {
    int y;
    QRgb colour;
};

struct Case {
    const char* what;
    // Draws on the image's painter (begun on a white 40 x 40 image).
    std::function<void(QPainter&)> draw;
    std::vector<Expect> rows;   // the colour at x = 20 of each row
};

} // namespace

TEST(PainterPens, EachLineHasThePenSelectedAtItsCall)
{
    TestApplication();
    const Case cases[] = {
        {"a new colour after lines of the one before",
         [](QPainter& painter) {
             PainterDevice dc(&painter);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kRed));
             across(&dc, 2);
             across(&dc, 4);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kBlue));
             across(&dc, 6);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kRed));
             across(&dc, 8);
         },
         {{2, rgbOf(kRed)}, {4, rgbOf(kRed)}, {6, rgbOf(kBlue)}, {8, rgbOf(kRed)}, {7, kWhite}}},
        {"a new width in the same colour, and back",
         [](QPainter& painter) {
             PainterDevice dc(&painter);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kBlue));
             across(&dc, 2);
             SelectObject(&dc, CreatePen(PS_SOLID, 3, kBlue));
             across(&dc, 10);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kBlue));
             across(&dc, 20);
         },
         {{2, rgbOf(kBlue)}, {9, rgbOf(kBlue)}, {10, rgbOf(kBlue)}, {11, rgbOf(kBlue)}, {19, kWhite},
          {20, rgbOf(kBlue)}, {21, kWhite}}},
        {"the null pen between two lines of one pen",
         [](QPainter& painter) {
             PainterDevice dc(&painter);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kRed));
             across(&dc, 2);
             SelectObject(&dc, CreatePen(PS_NULL, 1, kRed));
             across(&dc, 4);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kRed));
             across(&dc, 6);
         },
         {{2, rgbOf(kRed)}, {4, kWhite}, {6, rgbOf(kRed)}}},
        {"the caller's painter given its own pen between two lines",
         [](QPainter& painter) {
             PainterDevice dc(&painter);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kRed));
             across(&dc, 2);
             painter.setPen(QPen(QColor(0, 160, 0), 0));
             painter.drawLine(0, 4, 39, 4);
             across(&dc, 6);
         },
         {{2, rgbOf(kRed)}, {4, rgbOf(kGreen)}, {6, rgbOf(kRed)}}},
        {"two devices on one painter, each with its pen",
         [](QPainter& painter) {
             PainterDevice red(&painter), blue(&painter);
             SelectObject(&red, CreatePen(PS_SOLID, 1, kRed));
             SelectObject(&blue, CreatePen(PS_SOLID, 1, kBlue));
             across(&red, 2);
             across(&blue, 4);
             across(&red, 6);
             across(&blue, 8);
         },
         {{2, rgbOf(kRed)}, {4, rgbOf(kBlue)}, {6, rgbOf(kRed)}, {8, rgbOf(kBlue)}}},
        {"a pixel and a text between two lines of one pen",
         [](QPainter& painter) {
             PainterDevice dc(&painter);
             SelectObject(&dc, CreatePen(PS_SOLID, 1, kRed));
             across(&dc, 2);
             SetPixel(&dc, 5, 30, kGreen);
             across(&dc, 4);
             SetTextColor(&dc, kBlue);
             TextOut(&dc, 0, 20, "W", 1);
             across(&dc, 6);
         },
         {{2, rgbOf(kRed)}, {4, rgbOf(kRed)}, {6, rgbOf(kRed)}}},
        {"a wide pen under a raster operation, then copied",
         [](QPainter& painter) {
             PainterDevice dc(&painter);
             SelectObject(&dc, CreatePen(PS_SOLID, 3, kBlue));
             SetROP2(&dc, R2_MERGENOTPEN);   // on white: stays white
             across(&dc, 5);
             SetROP2(&dc, R2_COPYPEN);
             across(&dc, 20);
         },
         {{4, kWhite}, {5, kWhite}, {6, kWhite}, {19, rgbOf(kBlue)}, {20, rgbOf(kBlue)}, {21, rgbOf(kBlue)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            c.draw(painter);
        }
        for (const Expect& e : c.rows)
            EXPECT_EQ(image.pixel(20, e.y), e.colour) << "row " << e.y;
    }
}
