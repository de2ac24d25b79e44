// The pictures of the tool bar's buttons and the status bar's object kinds: small drawings of our
// own, 20 by 20 pixels on a transparent ground, made with QPainter when the bars are first built.
#include <ui/ctrlbar.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>
#include <utility>

namespace {

// Turns drawing functions into the images that the bars look up by command id. RegisterBarPictures
// walks a table of ids and functions; for each pair, Draw makes a fresh image and painter, runs
// the function and hands the finished image to the module. Within one picture the pen and brush
// carry over from step to step, and helpers such as Sheet leave theirs set, so each function
// depends on its own order of calls. Later shapes cover earlier ones. Coordinates are literals for
// a 20 by 20 grid with y growing downward, so changing this constant alone does not rescale the
// pictures; only Help reads it.
constexpr int kPictureSize = 20;

// Colours of the object kinds, the same in the tool bar and the status bar.
const QColor kInk(32, 32, 32);
const QColor kRoadGrey(96, 96, 96);
const QColor kLaneYellow(230, 190, 30);
const QColor kBarrierBrown(150, 80, 40);
// Also used for the undo arrow, the house windows, the analysis mark, the letter Z and the help
// sign, so a change here shows in all of those.
const QColor kReceiverBlue(30, 90, 200);
const QColor kBuildingRed(180, 60, 50);
const QColor kTerrainOlive(120, 110, 40);
const QColor kGroundGreen(70, 150, 60);
const QColor kTreeGreen(30, 110, 40);
const QColor kContourPurple(140, 60, 170);
const QColor kPaper(250, 250, 245);

using Drawing = std::function<void(QPainter&)>;

QImage Draw(const Drawing& drawing) {
    QImage image(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size has uninitialised pixels, so it must be cleared before anything is
    // painted on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawing(painter);
    return image;
}

// Round caps lengthen each line by half its width at both ends, so a line that ends at 19 with
// width 2 reaches 20, the very edge of the picture.
QPen Pen(const QColor& colour, double width = 1.5) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A sheet of paper with a folded corner.
void Sheet(QPainter& p, double x, double y, double w, double h) {
    const double fold = 4;
    // The outline leaves out the top right corner: for x 4, y 2, w 12 it runs to (12, 2) and then
    // slants to (16, 6). The polyline below closes the flap inside that cut.
    QPolygonF outline({{x, y}, {x + w - fold, y}, {x + w, y + fold}, {x + w, y + h}, {x, y + h}});
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(kPaper);
    p.drawPolygon(outline);
    p.drawPolyline(QPolygonF({{x + w - fold, y}, {x + w - fold, y + fold}, {x + w, y + fold}}));
}

void NewRun(QPainter& p) {
    Sheet(p, 4, 2, 12, 16);
    p.setPen(Pen(kLaneYellow, 2.0));
    // The plus is centred on (15, 16), across the lower right corner of the sheet, which ends at
    // (16, 18).
    p.drawLine(QPointF(15, 13), QPointF(15, 19));
    p.drawLine(QPointF(12, 16), QPointF(18, 16));
}

void OpenRun(QPainter& p) {
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(QColor(225, 185, 80));
    p.drawPolygon(QPolygonF({{2, 5}, {7, 5}, {9, 7}, {17, 7}, {17, 16}, {2, 16}}));
    p.setBrush(QColor(245, 215, 120));
    // The front flap shares the bottom edge of the folder's back, from x 2 to 17, and is drawn
    // second so that it hides the lower part.
    p.drawPolygon(QPolygonF({{4, 10}, {19, 10}, {17, 16}, {2, 16}}));
}

void SaveRun(QPainter& p) {
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(QColor(60, 80, 150));
    p.drawRoundedRect(QRectF(3, 3, 14, 14), 1.5, 1.5);
    p.setBrush(kPaper);
    p.drawRect(QRectF(6, 3, 8, 6));
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(6, 12, 8, 5));
}

void Cut(QPainter& p) {
    p.setPen(Pen(kInk, 1.4));
    // The blades cross at x 10, a little above y 8.3, and end at y 13, just inside the rings of
    // radius 2.8 drawn below.
    p.drawLine(QPointF(6, 2), QPointF(13, 13));
    p.drawLine(QPointF(14, 2), QPointF(7, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6, 15.5), 2.8, 2.8);
    p.drawEllipse(QPointF(14, 15.5), 2.8, 2.8);
}

void Copy(QPainter& p) {
    Sheet(p, 2, 2, 10, 12);
    // The second sheet is filled with paper colour and so hides the part of the first that it
    // overlaps, from (8, 6) to (12, 14).
    Sheet(p, 8, 6, 10, 12);
}

void Paste(QPainter& p) {
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(QColor(190, 140, 80));
    p.drawRoundedRect(QRectF(3, 3, 12, 15), 1.5, 1.5);
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(6, 1.5, 6, 3));
    Sheet(p, 9, 8, 9, 11);
}

void Undo(QPainter& p) {
    QPainterPath arc;
    arc.moveTo(6, 8);
    arc.cubicTo(12, 3, 19, 7, 16, 14);
    arc.lineTo(12, 17);
    p.setPen(Pen(kReceiverBlue, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // The head comes after the curve and covers its start at (6, 8), so the stroke seems to grow
    // out of the triangle.
    p.setBrush(kReceiverBlue);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({{2, 8}, {9, 3.5}, {9, 12.5}}));
}

// A roadway: a grey band with a dashed centre line, across the picture.
void Roadway(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRoadGrey);
    p.drawPolygon(QPolygonF({{1, 14}, {13, 1}, {19, 6}, {7, 19}}));
    QPen lane = Pen(kLaneYellow, 1.4);
    // Dash lengths count in pen widths: 2 at width 1.4 is 2.8 pixels. The round caps add 0.7 at
    // each end, so about 4.2 pixels show as dash and 1.4 as gap.
    lane.setDashPattern({2, 2});
    p.setPen(lane);
    // The ends are the midpoints of the band's short sides: (1, 14) and (7, 19) give (4, 16.5).
    p.drawLine(QPointF(4, 16.5), QPointF(16, 3.5));
}

// A receiver: a microphone-like mark on a stand.
void Receiver(QPainter& p) {
    p.setPen(Pen(kInk, 1.2));
    p.drawLine(QPointF(10, 11), QPointF(10, 18));
    p.drawLine(QPointF(6, 18), QPointF(14, 18));
    p.setBrush(kReceiverBlue);
    // The head reaches down to y 11.5 and covers the top of the stand, which starts at 11.
    p.drawEllipse(QPointF(10, 7), 4.5, 4.5);
    p.setPen(Pen(Qt::white, 1.0));
    p.drawLine(QPointF(7.5, 7), QPointF(12.5, 7));
}

// A barrier: a wall of blocks standing on the ground.
void Barrier(QPainter& p) {
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(kBarrierBrown);
    p.drawRect(QRectF(2, 6, 16, 10));
    p.drawLine(QPointF(2, 11), QPointF(18, 11));
    for (double x : {7.0, 13.0}) p.drawLine(QPointF(x, 6), QPointF(x, 11));
    // The lower joints are offset from the upper ones at 7 and 13, so that no joint runs through
    // both courses.
    for (double x : {4.5, 10.0, 15.5}) p.drawLine(QPointF(x, 11), QPointF(x, 16));
    p.setPen(Pen(kTerrainOlive, 1.5));
    p.drawLine(QPointF(0.5, 17.5), QPointF(19.5, 17.5));
}

// A building row: two houses side by side.
void BuildingRow(QPainter& p) {
    p.setPen(Pen(kInk, 1.0));
    // Each house is 8 wide from its x, so the first ends at 9.5 and the second starts at 10.5,
    // with 1.5 left free on both sides.
    for (double x : {1.5, 10.5}) {
        p.setBrush(kBuildingRed);
        p.drawPolygon(QPolygonF({{x, 9}, {x + 4, 4}, {x + 8, 9}}));
        p.setBrush(kPaper);
        p.drawRect(QRectF(x + 1, 9, 6, 8));
        p.setBrush(kReceiverBlue);
        p.drawRect(QRectF(x + 3, 12, 2, 2.5));
    }
}

// A terrain line: a broken line over the ground.
void TerrainLine(QPainter& p) {
    p.setPen(Pen(kTerrainOlive, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{1, 15}, {6, 9}, {10, 12}, {14, 5}, {19, 10}}));
    p.setBrush(kTerrainOlive);
    p.setPen(Qt::NoPen);
    // Only the inner vertices get a dot; the two ends of the line stay plain.
    for (QPointF vertex : {QPointF(6, 9), QPointF(10, 12), QPointF(14, 5)})
        p.drawEllipse(vertex, 1.6, 1.6);
}

// A zone: a closed outline, filled by the fill function.
void Zone(QPainter& p, const QColor& outline, const QBrush& fill) {
    p.setPen(Pen(outline, 1.4));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF({{2, 6}, {9, 2}, {18, 5}, {17, 16}, {7, 18}, {2, 13}}));
}

void GroundZone(QPainter& p) {
    // A pattern brush paints only its hatch lines here, so the bar's ground shows between them.
    Zone(p, kGroundGreen, QBrush(kGroundGreen.lighter(150), Qt::BDiagPattern));
}

void TreeZone(QPainter& p) {
    Zone(p, kTreeGreen, QBrush(kTreeGreen.lighter(190)));
    p.setPen(Pen(kBarrierBrown, 1.5));
    p.drawLine(QPointF(10, 12), QPointF(10, 16));
    p.setPen(Pen(kTreeGreen, 1.0));
    p.setBrush(kTreeGreen);
    // The crown's base at y 12.5 covers the top of the trunk, which starts at 12.
    p.drawPolygon(QPolygonF({{10, 4}, {14.5, 12.5}, {5.5, 12.5}}));
}

void ContourZone(QPainter& p) {
    QPen dashed = Pen(kContourPurple, 1.3);
    dashed.setDashPattern({2.5, 2});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 2, 16, 16));
    p.setPen(Pen(kContourPurple, 1.3));
    p.drawEllipse(QPointF(10, 10), 5, 3.5);
    p.drawEllipse(QPointF(10, 10), 2, 1.2);
}

// Parallel-barrier tools: seen in cross-section.
void ParallelRoadway(QPainter& p) {
    p.setPen(Pen(kTerrainOlive, 1.2));
    p.drawLine(QPointF(1, 15), QPointF(19, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(kRoadGrey);
    p.drawRect(QRectF(5, 12, 10, 3));
    p.setBrush(kLaneYellow);
    // The lane mark is centred on x 10, as are the road and the pair of barriers: 9.3 plus half of
    // 1.4.
    p.drawRect(QRectF(9.3, 12.5, 1.4, 1.2));
    p.setBrush(kBarrierBrown);
    p.drawRect(QRectF(1.5, 5, 2.5, 10));
    p.drawRect(QRectF(16, 5, 2.5, 10));
}

void AnalysisLocation(QPainter& p) {
    p.setPen(Pen(kTerrainOlive, 1.2));
    p.drawLine(QPointF(1, 16), QPointF(19, 16));
    p.setPen(Pen(kReceiverBlue, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 8), 6, 6);
    p.drawLine(QPointF(10, 0.5), QPointF(10, 15.5));
    p.drawLine(QPointF(2.5, 8), QPointF(17.5, 8));
}

void CrossSection(QPainter& p) {
    p.setPen(Pen(kTerrainOlive, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{1, 16}, {6, 16}, {9, 13}, {13, 13}, {19, 17}}));
    p.setPen(Pen(kInk, 1.0));
    p.setBrush(kBarrierBrown);
    p.drawRect(QRectF(3, 4, 2.5, 12));
    // This barrier stands on the slope, whose height runs from y 14 at x 14.5 to about 15.7 at x
    // 17, so its foot is set at 15.5.
    p.drawRect(QRectF(14.5, 5, 2.5, 10.5));
    QPen cut = Pen(kContourPurple, 1.0);
    cut.setDashPattern({2, 2});
    p.setPen(cut);
    p.drawLine(QPointF(1, 2), QPointF(19, 2));
}

// A magnifying glass with a plus or a minus.
void Magnifier(QPainter& p, bool plus) {
    p.setPen(Pen(kInk, 2.5));
    // The handle goes first, so that the lens covers the round cap at its inner end.
    p.drawLine(QPointF(12.5, 12.5), QPointF(18, 18));
    p.setPen(Pen(kInk, 1.4));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(QPointF(8, 8), 6, 6);
    p.setPen(Pen(kInk, 1.6));
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    // Both signs share the horizontal stroke; the plus only adds the upright one.
    if (plus) p.drawLine(QPointF(8, 5), QPointF(8, 11));
}

// Snap: a cross-hair pulled onto a point.
void Snap(QPainter& p) {
    p.setPen(Pen(kInk, 1.0));
    p.drawLine(QPointF(10, 1), QPointF(10, 19));
    p.drawLine(QPointF(1, 10), QPointF(19, 10));
    p.setPen(Pen(kBuildingRed, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6, 6, 8, 8));
    p.setBrush(kBuildingRed);
    p.drawEllipse(QPointF(10, 10), 1.8, 1.8);
}

// Interpolate Z: a letter Z over a rising profile.
void InterpolateZ(QPainter& p) {
    p.setPen(Pen(kTerrainOlive, 1.4));
    p.drawLine(QPointF(1, 18), QPointF(19, 12));
    p.setPen(Pen(kReceiverBlue, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{5, 3}, {14, 3}, {5, 12}, {14, 12}}));
}

void Help(QPainter& p) {
    p.setPen(Pen(kReceiverBlue.darker(120), 1.2));
    p.setBrush(QColor(230, 240, 255));
    p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
    QFont font;
    // A size in pixels keeps the sign the same height whatever the screen's resolution. Fonts also
    // need the application object to exist, so the pictures cannot be registered before it.
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kReceiverBlue.darker(120));
    p.drawText(QRectF(0, 0, kPictureSize, kPictureSize), Qt::AlignCenter, QStringLiteral("?"));
}

}  // namespace

void RegisterBarPictures(uiframe::TModule& module) {
    const std::pair<int, Drawing> pictures[] = {
        {kCmFileNew, NewRun},
        {kCmFileOpen, OpenRun},
        {kCmFileSave, SaveRun},
        {kCmEditCut, Cut},
        {kCmEditCopy, Copy},
        {kCmEditPaste, Paste},
        {kCmEditUndo, Undo},
        {kCmRoadwayTool, Roadway},
        {kCmReceiverTool, Receiver},
        {kCmBarrierTool, Barrier},
        {kCmBuildingTool, BuildingRow},
        {kCmTerrainLineTool, TerrainLine},
        {kCmGroundZoneTool, GroundZone},
        {kCmTreeZoneTool, TreeZone},
        {kCmContourZoneTool, ContourZone},
        {kCmParallelRoadwayTool, ParallelRoadway},
        {kCmAnalysisLocationTool, AnalysisLocation},
        {kCmCrossSectionTool, CrossSection},
        {kCmZoomIn, [](QPainter& p) { Magnifier(p, true); }},
        {kCmZoomOut, [](QPainter& p) { Magnifier(p, false); }},
        {kCmSnap, Snap},
        {kCmInterpolateZ, InterpolateZ},
        {kHelpContentsGlyph, Help},
    };
    // Every picture is drawn at once during this call; the table and its functions are gone when
    // it returns.
    for (const auto& [id, drawing] : pictures) module.SetBitmap(id, Draw(drawing));
}
