// A small run drawn as an image: a roadway, a barrier wall and a receiver built as plan entities and
// painted by the drawing kernel on a QImage; pixels are probed where the entities' world points
// fall, as the window maps them.
#include "entitytest.h"

#include "scrnenty/barrenty.h"
#include "scrnenty/recventy.h"
#include "scrnenty/roadenty.h"

#include <QImage>

#include <cstdlib>

namespace {
// True when a pixel of that colour lies within r pixels of (x, y).
bool Near(const QImage& image, int32_t x, int32_t y, QRgb colour, int r = 2)
{
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const QPoint q(x + dx, y + dy);
            if (image.rect().contains(q) && image.pixel(q) == colour)
                return true;
        }
    return false;
}
} // namespace

class PlanImageTest : public EntityTest
{
};

TEST_F(PlanImageTest, RoadwayWallAndReceiverAppearWhereTheyAre)
{
    std::filesystem::copy_file(TG_FONT_FILE, dir / "txt.dsc");
    window.mapping = FTestEntityWindow::Mapping::kDrawing;
    FRoadway* roadway = Made(new FRoadway());
    FRoadPoint* r1 = NewPoint<FRoadPoint>(20, 100, 0, 1, "R1");
    FRoadPoint* r2 = NewPoint<FRoadPoint>(380, 100, 0, 2, "R2");
    ASSERT_EQ(roadway->thePoints.Append(r1, 1), 0);
    ASSERT_EQ(roadway->thePoints.Append(r2, 1), 0);
    FBarrier* barrier = Made(new FBarrier());
    FBarrierPoint* b1 = NewPoint<FBarrierPoint>(60, 150, 0, 3, "W1");
    FBarrierPoint* b2 = NewPoint<FBarrierPoint>(340, 150, 0, 4, "W2");
    b1->theHeight = 12.0f;
    b2->theHeight = 12.0f;
    ASSERT_EQ(barrier->thePoints.Append(b1, 1), 0);
    ASSERT_EQ(barrier->thePoints.Append(b2, 1), 0);
    FReceiver* receiver = Made(new FReceiver());
    receiver->theName = OdString("Home");
    FPoint* rp = NewPoint<FPoint>(200, 230, 0, 5);
    ASSERT_EQ(receiver->thePoint.Append(rp, 1), 0);
    ASSERT_NO_FATAL_FAILURE(StoreAll());

    FRoadwayScreenEntity road(Ref(r1), Ref(r2), roadway, true);
    FBarrierScreenEntity wall(Ref(b1), Ref(b2), barrier);
    FReceiverScreenEntity home(receiver, Ref(rp));
    for (FScreenEntity* entity : std::initializer_list<FScreenEntity*>{&road, &wall, &home})
        entity->BuildEntities(&window, area, TG_ADD, false);
    ASSERT_TRUE(reports.Entries().empty());

    QImage image(800, 600, QImage::Format_RGB32);
    // Grey, neither the kernel's colour 0 nor its colour 7, so that entities of either show.
    image.fill(qRgb(128, 128, 128));
    {
        gdi::PainterDevice painter(&image);
        BindPaintDCForTest(&painter);
        ASSERT_EQ(TG_DRAW_IT(area), 0);
        BindPaintDCForTest(&paintDC);
    }
    const std::filesystem::path png = dir / "plan.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
    if (const char* keep = std::getenv("SCRNENTY_KEEP_PNG"))
        image.save(keep, "PNG");
    QImage back(QString::fromStdString(png.string()));
    back = back.convertToFormat(QImage::Format_RGB32);

    auto device = [&](double x, double y) {
        const double world[3] = {x, y, 0.0};
        int32_t dx = 0, dy = 0;
        window.WorldPointToDevice(world, dx, dy);
        return std::pair<int32_t, int32_t>(dx, dy);
    };
    const gdi::COLORREF one = Colour(1);
    const QRgb red = qRgb(gdi::GetRValue(one), gdi::GetGValue(one), gdi::GetBValue(one));
    const gdi::COLORREF zero = Colour(0);
    const QRgb colourZero = qRgb(gdi::GetRValue(zero), gdi::GetGValue(zero), gdi::GetBValue(zero));
    const QRgb grey = qRgb(128, 128, 128);
    for (double x : {50.0, 200.0, 350.0}) {
        const auto [px, py] = device(x, 100);
        EXPECT_TRUE(Near(back, px, py, colourZero)) << "roadway at " << x;
    }
    for (double x : {100.0, 200.0, 300.0}) {
        const auto [px, py] = device(x, 150);
        EXPECT_TRUE(Near(back, px, py, red)) << "wall at " << x;
    }
    // The receiver's square, 4 feet (8 pixels) wide around its point; the drawing's fill mode is off,
    // so the kernel outlines it.
    const auto [hx, hy] = device(200, 230);
    for (const auto& [dx, dy] : {std::pair{4, 0}, std::pair{-4, 0}, std::pair{0, 4}, std::pair{0, -4}})
        EXPECT_TRUE(Near(back, hx + dx, hy + dy, colourZero, 1)) << dx << ", " << dy;
    EXPECT_EQ(back.pixel(hx + 12, hy + 12), grey);
    EXPECT_EQ(back.pixel(5, 5), grey);

    for (FScreenEntity* entity : std::initializer_list<FScreenEntity*>{&road, &wall, &home})
        entity->BuildEntities(&window, area, TG_DELETE, false);
    EXPECT_EQ(EntityCount(), 0);
}
