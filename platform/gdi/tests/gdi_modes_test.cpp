// Raster operations, ellipses, text and mapping modes of the device contexts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <filesystem>

#include "gdi/device.h"
#include "gdi/gdi.h"
#include "qt_application.h"

using namespace gdi;

namespace {

// Qt needs its application object before fonts are used, so the tests that paint call this first;
// those on a RecordingDevice do without it.
QApplication& application()
{
    return TestApplication();
}

// An image with a pattern of colours, so that a raster operation has something to work on.
QImage patternImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    // The masks wrap each channel into a byte, so neighbours differ strongly: red is 222 at x = 6
    // and 3 at x = 7 (259 & 255).
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37) & 0xff, (y * 53) & 0xff, ((x + y) * 11) & 0xff));
    return image;
}

// The shapes overlap, so under R2_NOT a pixel may be inverted more than once in a pass. Two equal
// passes still double every count, which makes it even and restores the image.
void drawCross(HDC dc)
{
    MoveToEx(dc, 2, 2, nullptr);
    LineTo(dc, 37, 27);
    MoveToEx(dc, 37, 2, nullptr);
    LineTo(dc, 2, 27);
    Rectangle(dc, 5, 5, 20, 15);
}

} // namespace

TEST(RasterOperations, NotDrawnTwiceLeavesTheImageAsItWas)
{
    application();
    QImage image = patternImage();
    const QImage before = image.copy();
    {
        // The inner scope matters: the device's destructor ends the painter, and only then is the
        // image compared.
        PainterDevice dc(&image);
        SelectObject(&dc, CreatePen(PS_SOLID, 3, RGB(200, 10, 10)));
        EXPECT_EQ(SetROP2(&dc, R2_NOT), R2_COPYPEN);
        drawCross(&dc);
    }
    EXPECT_NE(image, before) << "the first pass must change the pixels under the lines";
    {
        PainterDevice dc(&image);
        // The colour differs from the first pass on purpose: R2_NOT inverts the destination and
        // ignores the pen colour, so the image must still come back.
        SelectObject(&dc, CreatePen(PS_SOLID, 3, RGB(10, 200, 10)));
        SetROP2(&dc, R2_NOT);
        drawCross(&dc);
    }
    EXPECT_EQ(image, before);
}

// Computes the expected channels by hand and compares them along the line. At x = 10 the red below
// is 370 & 255 = 114 and the pen's is 116: the mask gives 116 & 114 = 112, the merge gives 139 |
// 114 = 251, and the copy keeps 116.
TEST(RasterOperations, MaskAndMergeNotPenGiveTheExactPixelValues)
{
    application();
    const COLORREF pen = RGB(116, 114, 40);
    struct Case {
        int mode;
        const char* name;
    } cases[] = {{R2_MASKPEN, "mask pen"}, {R2_MERGENOTPEN, "merge not pen"}, {R2_COPYPEN, "copy pen"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = patternImage();
        const QImage before = image.copy();
        {
            PainterDevice dc(&image);
            SelectObject(&dc, CreatePen(PS_SOLID, 1, pen));
            SetROP2(&dc, c.mode);
            MoveToEx(&dc, 0, 10, nullptr);
            // The end lies one past the last column, so columns 0 to 39 are covered whether or not
            // the end point itself is drawn.
            LineTo(&dc, 40, 10);
        }
        for (int x = 0; x < 40; ++x) {
            QRgb d = before.pixel(x, 10);
            int r = qRed(d), g = qGreen(d), b = qBlue(d);
            int er = GetRValue(pen), eg = GetGValue(pen), eb = GetBValue(pen);
            if (c.mode == R2_MASKPEN) {
                er &= r, eg &= g, eb &= b;
            } else if (c.mode == R2_MERGENOTPEN) {
                // The complement of an int sets the high bits too; & 0xff brings it back to one
                // channel, as 116 becomes 139.
                er = (~er & 0xff) | r, eg = (~eg & 0xff) | g, eb = (~eb & 0xff) | b;
            }
            QRgb got = image.pixel(x, 10);
            ASSERT_EQ(qRed(got), er) << "x " << x;
            ASSERT_EQ(qGreen(got), eg) << "x " << x;
            ASSERT_EQ(qBlue(got), eb) << "x " << x;
            EXPECT_EQ(image.pixel(x, 11), before.pixel(x, 11)) << "only the line's pixels change";
        }
    }
}

// Width 3 takes the branch of drawLine that draws three thin lines at offsets -1, 0 and 1 across
// the minor axis. For the horizontal case at row 10 these are rows 9, 10 and 11.
TEST(RasterOperations, AWidePenCoversItsWidthAcrossTheLineOnce)
{
    application();
    struct Case {
        const char* what;
        POINT from, to;
        // Must match the choice in drawLine, where the vertical distance has to exceed the
        // horizontal one: 25 against 10 is steep, 15 against 35 is not. A wrong flag would count
        // along the wrong axis.
        bool steep;
    } cases[] = {{"across", {0, 10}, {39, 10}, false},
                 {"down", {20, 0}, {20, 29}, true},
                 {"shallow diagonal", {2, 5}, {37, 20}, false},
                 {"steep diagonal", {5, 2}, {15, 27}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image = patternImage();
        const QImage before = image.copy();
        {
            PainterDevice dc(&image);
            SelectObject(&dc, CreatePen(PS_SOLID, 3, RGB(0, 0, 0)));
            SetROP2(&dc, R2_NOT);
            MoveToEx(&dc, c.from.x, c.from.y, nullptr);
            LineTo(&dc, c.to.x, c.to.y);
        }
        // Along the major axis, strictly inside the line's span, three pixels are inverted: none
        // twice (that would leave it unchanged) and none in a fourth place.
        const int first = c.steep ? c.from.y : c.from.x, last = c.steep ? c.to.y : c.to.x;
        for (int major = first + 1; major < last; ++major) {
            int inverted = 0;
            const int across = c.steep ? image.width() : image.height();
            for (int minor = 0; minor < across; ++minor) {
                const int x = c.steep ? minor : major, y = c.steep ? major : minor;
                const QRgb was = before.pixel(x, y), now = image.pixel(x, y);
                // An inverted channel never equals its old value, as v = 255 - v has no whole
                // solution. An equal pixel was therefore untouched or inverted an even number of
                // times.
                if (now == was)
                    continue;
                EXPECT_EQ(now, qRgb(255 - qRed(was), 255 - qGreen(was), 255 - qBlue(was)));
                ++inverted;
            }
            ASSERT_EQ(inverted, 3) << "at " << major;
        }
    }
}

TEST(RasterOperations, AnUnknownModeIsRefusedAndTheOldOneKept)
{
    RecordingDevice dc;
    EXPECT_EQ(SetROP2(&dc, 7), 0);
    EXPECT_EQ(GetROP2(&dc), R2_COPYPEN);
    EXPECT_EQ(SetROP2(nullptr, R2_NOT), 0);
    // The returned previous mode shows again that the refused call left R2_COPYPEN in place.
    EXPECT_EQ(SetROP2(&dc, R2_MASKPEN), R2_COPYPEN);
    Ellipse(&dc, 0, 0, 4, 4);
    ASSERT_EQ(dc.calls(RecordingDevice::Op::Ellipse).size(), 1u);
    EXPECT_EQ(dc.calls(RecordingDevice::Op::Ellipse)[0].rop2, R2_MASKPEN);
}

TEST(Ellipses, FillTheInsideWithTheBrushAndLeaveTheCorners)
{
    application();
    QImage image(41, 41, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        PainterDevice dc(&image);
        SelectObject(&dc, CreateSolidBrush(RGB(0, 0, 255)));
        // The right and bottom edges are exclusive, so the ellipse spans pixels 0 to 40 with its
        // centre at 20. Pixel (1, 1) is about 27 away from the centre, well beyond the radius of
        // 20.
        Ellipse(&dc, 0, 0, 41, 41);
    }
    EXPECT_EQ(image.pixel(20, 20), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(39, 39), qRgb(255, 255, 255));
}

TEST(Text, MetricsExtentAndDrawingAgree)
{
    application();
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    PainterDevice dc(&image);
    LOGFONT description;
    // The size is the absolute value, so this asks for 20 pixels.
    description.lfHeight = -20;
    HFONT font = CreateFontIndirect(description);
    EXPECT_EQ(CreateFontIndirect(description), font) << "equal descriptions share a handle";
    HGDIOBJ previous = SelectObject(&dc, font);
    EXPECT_EQ(FontOf(previous)->lfHeight, FontOf(GetDefaultFont())->lfHeight);
    TEXTMETRIC metrics;
    ASSERT_TRUE(GetTextMetrics(&dc, &metrics));
    EXPECT_GE(metrics.tmHeight, 18);
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    SIZE one, two;
    // A length of -1 takes the whole string, while 2 counts the characters explicitly.
    ASSERT_TRUE(GetTextExtentPoint32(&dc, "0", -1, &one));
    ASSERT_TRUE(GetTextExtentPoint32(&dc, "00", 2, &two));
    EXPECT_GT(one.cx, 0);
    // One pixel of tolerance allows for rounding of the advances.
    EXPECT_NEAR(two.cx, 2 * one.cx, 1);
    SetTextColor(&dc, RGB(0, 0, 0));
    // Without a filled background cell, dark pixels can come only from the glyphs.
    SetBkMode(&dc, TRANSPARENT);
    ASSERT_TRUE(TextOut(&dc, 10, 5, "Noise", -1));
    // The device is still in scope, so the painter is ended by hand before the pixels are read;
    // the destructor then finds it inactive and does not end it again.
    dc.painter()->end();
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++dark;
                EXPECT_GE(x, 10);
                EXPECT_GE(y, 5);
            }
    // Guards against passing the position checks with nothing drawn.
    EXPECT_GT(dark, 20);
    EXPECT_FALSE(TextOut(nullptr, 0, 0, "x", 1));
}

TEST(Text, TabbedTextGoesToTheStops)
{
    RecordingDevice dc;
    const int stops[] = {40, 80, 120};
    // Each tab moves to the next stop beyond the text so far, so the pieces start at 0, 40 and 80
    // and the stop at 120 stays unused.
    int32_t extent = TabbedTextOut(&dc, 0, 0, "a\tb\tc", -1, 3, stops, 0);
    auto calls = dc.calls(RecordingDevice::Op::TextOut);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].points[0].x, 0);
    EXPECT_EQ(calls[1].points[0].x, 40);
    EXPECT_EQ(calls[2].points[0].x, 80);
    EXPECT_EQ(calls[2].text, "c");
    // The result packs the width into the low 16 bits and the height into the high ones. The last
    // piece starts at 80, so the width must exceed that.
    EXPECT_GT(extent & 0xffff, 80);
    EXPECT_GT(extent >> 16, 0);
}

TEST(MappingModes, AnisotropicMapsBothWaysAndDrawsScaled)
{
    application();
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    PainterDevice dc(&image);
    EXPECT_EQ(SetMapMode(&dc, MM_ANISOTROPIC), MM_TEXT);
    SIZE previous;
    ASSERT_TRUE(SetWindowExtEx(&dc, 10, 5, &previous));
    EXPECT_EQ(previous.cx, 1);
    ASSERT_TRUE(SetViewportExtEx(&dc, 100, 50, nullptr));
    // A zero extent is refused and the 10 by 5 window stays, as the conversions below show: the
    // scale is 100 / 10 = 10 across and 50 / 5 = 10 down.
    EXPECT_FALSE(SetWindowExtEx(&dc, 0, 5, nullptr));
    POINT p[2] = {{1, 1}, {10, 5}};
    ASSERT_TRUE(LPtoDP(&dc, p, 2));
    EXPECT_EQ(p[0].x, 10);
    EXPECT_EQ(p[0].y, 10);
    EXPECT_EQ(p[1].x, 100);
    ASSERT_TRUE(DPtoLP(&dc, p, 2));
    EXPECT_EQ(p[0].x, 1);
    EXPECT_EQ(p[1].y, 5);
    SelectObject(&dc, CreateSolidBrush(RGB(255, 0, 0)));
    // The null pen leaves only the brush's fill. The rectangle starts at logical 5, device 50, so
    // x = 75 is inside and x = 25 is left of it.
    SelectObject(&dc, CreatePen(PS_NULL, 0, 0));
    Rectangle(&dc, 5, 0, 10, 5);
    dc.painter()->end();
    EXPECT_EQ(image.pixel(75, 25), qRgb(255, 0, 0)) << "logical 7.5 is device 75";
    EXPECT_EQ(image.pixel(25, 25), qRgb(255, 255, 255));
}

TEST(MappingModes, IsotropicKeepsTheScaleEqualAndTextModeIgnoresExtents)
{
    RecordingDevice dc;
    SetMapMode(&dc, MM_ISOTROPIC);
    SetWindowExtEx(&dc, 10, 10, nullptr);
    // The axes would scale by 10 and -5; the smaller size is used for both and each sign is kept,
    // so (10, 10) maps to (50, -50).
    SetViewportExtEx(&dc, 100, -50, nullptr);
    POINT p{10, 10};
    LPtoDP(&dc, &p, 1);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, -50);
    SetMapMode(&dc, MM_TEXT);
    // In text mode the scale is 1 despite the extents set above, and only the origin counts: 10 -
    // 3 = 7 and 10 - 4 = 6.
    SetWindowOrgEx(&dc, 3, 4, nullptr);
    POINT q{10, 10};
    LPtoDP(&dc, &q, 1);
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.y, 6);
    EXPECT_EQ(SetMapMode(&dc, 99), 0);
}

TEST(DeviceCaps, ImagePdfAndScreen)
{
    application();
    QImage image(123, 45, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    PainterDevice onImage(&image);
    EXPECT_EQ(GetDeviceCaps(&onImage, HORZRES), 123);
    EXPECT_EQ(GetDeviceCaps(&onImage, VERTRES), 45);
    EXPECT_EQ(GetDeviceCaps(&onImage, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(&onImage, 12345), 0);

    // The process id keeps test runs at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("gdi_caps_" + std::to_string(getpid()) + ".pdf");
    {
        QPdfWriter pdf(QString::fromStdString(path.string()));
        pdf.setResolution(300);
        // Declared after the writer, the device is destroyed first and ends its painter while the
        // writer still exists. Both are gone before the file is removed.
        PainterDevice onPdf(&pdf);
        EXPECT_EQ(GetDeviceCaps(&onPdf, LOGPIXELSY), 300);
        EXPECT_GT(GetDeviceCaps(&onPdf, HORZRES), 2000) << "a page of some 8 inches at 300 dpi";
    }
    std::filesystem::remove(path);

    ScreenDevice screen;
    EXPECT_GT(GetDeviceCaps(&screen, HORZRES), 0);
    EXPECT_GT(GetDeviceCaps(&screen, LOGPIXELSX), 0);
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
}
