#pragma once
// What the tests of the drawing data and the drawing window share: a run made through File New in
// the run-document fixture, objects stored into it as a user would enter them, a drawing window
// of a fixed client size (offscreen) that records what its selection slots were asked, and
// pictures of it saved as PNG (kept in $RKV_UI_SHOTS when that names a directory).
#include "odaxdoc_fixture.h"

#include <ui/ftgcdwin.h>
#include <ui/ftgdata.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace drawing_test {

namespace fs = std::filesystem;

struct XYZ {
    float x, y, z;
};

// Stores a receiver with one point; the caller's transaction.
inline int StoreReceiver(OdBase* base, const char* name, XYZ at, float height = 5.0f) {
    auto* receiver = new FReceiver();
    int r = receiver->Assign(base);
    receiver->theName = name;
    receiver->theHeight = height;
    auto* point = new FPoint();
    if (r >= 0) r = point->Assign(base);
    point->X() = at.x;
    point->Y() = at.y;
    point->Z() = at.z;
    point->theNumber = 1;
    if (r >= 0) r = receiver->thePoint.Append(point, 1);
    point->Forget();
    if (r >= 0) r = receiver->Store(OdDEEP);
    receiver->Forget();
    return r;
}

// Stores an object of class Object through the points (of class Point), named, numbered from 1;
// each point gets the height when its class has one. The caller's transaction.
template <class Object, class Point>
int StorePolyline(OdBase* base, const char* name, const std::vector<XYZ>& points, float height = 0.0f) {
    auto* object = new Object();
    int r = object->Assign(base);
    object->theName = name;
    int16_t number = 1;
    for (const XYZ& at : points) {
        auto* point = new Point();
        if (r >= 0) r = point->Assign(base);
        point->X() = at.x;
        point->Y() = at.y;
        point->Z() = at.z;
        point->theNumber = number++;
        if constexpr (requires { point->theHeight; }) point->theHeight = height;
        if (r >= 0) r = object->thePoints.Append(point, 1);
        point->Forget();
    }
    if constexpr (requires { object->theHeight; }) object->theHeight = height;
    if (r >= 0) r = object->Store(OdDEEP);
    object->Forget();
    return r;
}

inline int StoreTerrainLine(OdBase* base, const char* name, const std::vector<XYZ>& points) {
    return StorePolyline<FElevationLine, FNamedPoint>(base, name, points);
}
inline int StoreBarrier(OdBase* base, const char* name, const std::vector<XYZ>& points, float height) {
    return StorePolyline<FBarrier, FBarrierPoint>(base, name, points, height);
}
inline int StoreRoadway(OdBase* base, const char* name, const std::vector<XYZ>& points) {
    return StorePolyline<FRoadway, FRoadPoint>(base, name, points);
}

// A drawing window that records what its selection slots were asked.
class RecordingWindow : public FTGCADWindow {
public:
    // Shows every kind with names and numbers, and the attitude indicator.
    explicit RecordingWindow(double lens = kPlanLens) : FTGCADWindow(nullptr, 0.0, 0.0, 1.0, lens) {
        for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag)
            viewFilter.SetFlag(flag, flag != FViewFilter::kDXFBackground);
    }

    void SelectInRectangle(FPoint* a, FPoint* b) override {
        rectangles.push_back({a->GetX(), a->GetY(), b->GetX(), b->GetY()});
    }
    bool SelectAtPoint(FPoint* at, unsigned keys) override {
        clicks.push_back({at->GetX(), at->GetY()});
        return false;
    }
    bool SelectObjectAtPoint(FPoint* at, unsigned keys) override {
        objectClicks.push_back({at->GetX(), at->GetY()});
        return false;
    }
    void DrawSelectionMarks() override { ++marksDrawn; }

    std::vector<std::vector<float>> rectangles;
    std::vector<std::pair<float, float>> clicks;
    std::vector<std::pair<float, float>> objectClicks;
    int marksDrawn = 0;
};

class DrawingTest : public rundoc_test::RunDocumentTest {
protected:
    // A new run "plan" open in the document manager.
    FGVSDocument* Run() {
        if (run == nullptr) run = NewRun("plan");
        return run;
    }

    // Shows window with a client area of width x height and paints it once (the first paint binds
    // and builds).
    void ShowWindow(FTGCADWindow& window, int width = 640, int height = 480) {
        window.Attr.W = width;
        window.Attr.H = height;
        window.Create();
        window.ShowWindow(uiframe::SW_SHOW);
        window.MoveWindow(0, 0, width, height, true);
        uiframe::testing::Pump();
        Picture(window, "");
    }

    // The window's picture (painted now); saved as name.png when a name is given.
    QImage Picture(FTGCADWindow& window, const std::string& name) {
        window.Invalidate(true);
        uiframe::testing::Pump();
        QImage image = uiframe::GrabWindow(window).convertToFormat(QImage::Format_RGB32);
        if (!name.empty()) {
            image.save(QString::fromStdString((directory / (name + ".png")).string()));
            if (const char* keep = std::getenv("RKV_UI_SHOTS");
                keep != nullptr && *keep != '\0' && fs::is_directory(keep))
                image.save(QString::fromStdString((fs::path(keep) / (name + ".png")).string()));
        }
        return image;
    }

    // The device point of a world point in window.
    static std::pair<int, int> Device(FTGCADWindow& window, float x, float y, float z = 0.0f) {
        const double world[3] = {x, y, z};
        int32_t dx = -1, dy = -1;
        window.WorldPointToDevice(world, dx, dy);
        return {dx, dy};
    }

    // True when a pixel of colour lies within r pixels of (x, y).
    static bool Near(const QImage& image, std::pair<int, int> at, QRgb colour, int r = 2) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const QPoint p(at.first + dx, at.second + dy);
                if (image.rect().contains(p) && image.pixel(p) == colour) return true;
            }
        return false;
    }

    FGVSDocument* run = nullptr;
};

}  // namespace drawing_test
