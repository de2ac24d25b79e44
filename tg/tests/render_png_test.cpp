// A small drawing read from a DXF file, drawn on an image and saved as a PNG.
#include <QColor>
#include <QImage>

#include "dxf_test_support.h"
#include "gdi/device.h"
#include "gdi/window.h"
#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_view.h"

namespace {

class RenderPngTest : public DxfTest {};

// The drawing: limits (0, 0) to (120, 90) on 800 × 600 pixels; a red line, a green arc, a blue
// circle and a yellow text.
Groups drawing()
{
    Groups header = section("HEADER", {{9, "$LIMMIN"}, {10, "0"}, {20, "0"}, {9, "$LIMMAX"}, {10, "120"}, {20, "90"}});
    Groups entities = section("ENTITIES", {
        {0, "LINE"}, {8, "0"}, {62, "1"}, {10, "10"}, {20, "10"}, {30, "0"}, {11, "110"}, {21, "10"}, {31, "0"},
        {0, "ARC"}, {8, "0"}, {62, "3"}, {10, "60"}, {20, "45"}, {30, "0"}, {40, "30"}, {50, "0"}, {51, "180"},
        {0, "CIRCLE"}, {8, "0"}, {62, "5"}, {10, "100"}, {20, "70"}, {30, "0"}, {40, "10"},
        {0, "TEXT"}, {8, "0"}, {62, "2"}, {10, "20"}, {20, "20"}, {30, "0"}, {40, "8"}, {1, "TG 45%%d"},
    });
    return header + entities + endOfFile();
}

// Device pixel of a world point of this drawing.
QPoint pixel(double x, double y)
{
    return QPoint(static_cast<int>(std::lround(x * 800.0 / 120.0)), static_cast<int>(std::lround(600.0 - y * 600.0 / 90.0)));
}

// True when a pixel of that colour lies within r pixels of p.
bool near(const QImage& img, QPoint p, QRgb color, int r = 2)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            QPoint q = p + QPoint(dx, dy);
            if (img.rect().contains(q) && img.pixel(q) == color)
                return true;
        }
    return false;
}

} // namespace

TEST_F(RenderPngTest, DrawingFromDxfShowsLinesArcsAndText)
{
    ASSERT_NE(open(drawing()), nullptr);
    ASSERT_EQ(tg_dxfi_read_header_section(stream_, area_->header), 0);
    tg_dxfi_read_entities_section(stream_, area_);
    closeStream();
    ASSERT_EQ(LL_GET_LIST_COUNT(area_->entities), 4);
    std::filesystem::copy_file(TG_FONT_FILE, data_.dir() / "txt.dsc");

    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(Qt::gray);
    {
        gdi::PainterDevice dc(&img);
        gdi::SizedWindow window(800, 600);
        TG_SCRN_GLB* g = area_->screen;
        g->hdc = &dc;
        g->hwnd = &window;
        g->dev_right = 800;
        g->dev_bottom = 600;
        TG_INIT_GRAPHICS(g, 0);
        ASSERT_EQ(TG_SET_UP_SCREEN(area_), 1);   // clears the window in the background colour
        ASSERT_EQ(TG_DRAW_IT(area_), 0);
        g->hdc = nullptr;
        g->hwnd = nullptr;
    }
    auto png = data_.dir() / "drawing.png";
    ASSERT_TRUE(img.save(QString::fromStdString(png.string()), "PNG"));
    QImage back(QString::fromStdString(png.string()));
    ASSERT_FALSE(back.isNull());
    back = back.convertToFormat(QImage::Format_RGB32);
    if (const char* keep = std::getenv("TG_KEEP_PNG"))
        back.save(keep, "PNG");

    const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               yellow = qRgb(255, 255, 0);
    EXPECT_EQ(back.pixel(5, 5), black);   // cleared in the background colour
    for (double x : {15.0, 60.0, 105.0})
        EXPECT_TRUE(near(back, pixel(x, 10), red)) << x;
    for (double a : {10.0, 90.0, 170.0})
        EXPECT_TRUE(near(back, pixel(60 + 30 * std::cos(a * TG_DEG_TO_RAD), 45 + 30 * std::sin(a * TG_DEG_TO_RAD)), green)) << a;
    EXPECT_FALSE(near(back, pixel(60, 15), green, 4));   // the lower half of the circle is not there
    for (double a : {0.0, 90.0, 180.0, 270.0})
        EXPECT_TRUE(near(back, pixel(100 + 10 * std::cos(a * TG_DEG_TO_RAD), 70 + 10 * std::sin(a * TG_DEG_TO_RAD)), blue)) << a;
    // The text: yellow strokes between its base line and its cap height, left to right.
    int yellowPixels = 0, minX = 800, maxX = 0;
    for (int y = pixel(0, 28.5).y(); y <= pixel(0, 19.5).y(); ++y)
        for (int x = 0; x < 800; ++x)
            if (back.pixel(x, y) == yellow) {
                ++yellowPixels;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_GT(yellowPixels, 100);
    EXPECT_NEAR(minX, pixel(20, 0).x(), 8);
    EXPECT_GT(maxX - minX, 150);   // "TG 45" and the degree sign
}
