// The perspective view's frames against a bare QPainter loop, each the median of 20 runs after 3
// warm-up runs, in a 1280 x 1024 client area, with the ratios printed:
// - a repaint of the whole perspective drawing;
// - a PgUp frame (the key's zoom, then the repaint; PgUp and PgDn take turns so the scale stays);
// - a Ctrl+Left frame (a 5-degree turn of the camera, then the repaint);
// - the reference: QPainter drawing the same lines, projected beforehand through the view's
//   current camera, on a 1280 x 1024 QImage.
// The drawing: 320 barriers of 101 points at heights of 10 to 18 ft (32,000 kernel lines; one kernel
// entity list holds at most 32,767 entities, so 1,000 such barriers cannot be drawn at all).
#include <ui/ftgdata.h>
#include <ui/persview.h>

#include <nobject/dictclasses.h>

#include <tg/tg_database.h>

#include <uiframe/application.h>
#include <uiframe/docview.h>
#include <uiframe/testing.h>

#include <gdi/device.h>

#include <benchmark/benchmark.h>

#include "benchmedian.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kBarriers = 320;
constexpr int kPointsPerBarrier = 101;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

struct Line3 {
    double x1, y1, z1, x2, y2, z2;
};

// Barriers across (0, 0)-(1600, 1280), each a zig-zag of 100 segments at its own height.
std::vector<Line3> MakeBarriers() {
    std::vector<Line3> lines;
    lines.reserve(kBarriers * (kPointsPerBarrier - 1));
    for (int b = 0; b < kBarriers; ++b) {
        const double y = 4.0 * b;
        const double z = 10.0 + 2.0 * (b % 5);
        for (int p = 0; p + 1 < kPointsPerBarrier; ++p) {
            const double x = 16.0 * p;
            lines.push_back({x, y + (p % 2) * 2.0, z, x + 16.0, y + ((p + 1) % 2) * 2.0, z});
        }
    }
    return lines;
}

// A shown perspective view of a document without a run: drawing data of its own.
struct Scene {
    std::unique_ptr<uiframe::TApplication> app;
    std::unique_ptr<uiframe::TDocument> document;
    std::unique_ptr<FPerspectiveView> view;
    std::unique_ptr<FTGData> data;
    std::vector<Line3> lines;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};

    Scene() {
        uiframe::testing::EnsureQt();
        if (uiframe::TApplication::Current() == nullptr)
            app = std::make_unique<uiframe::TApplication>("RKV");
        document = std::make_unique<uiframe::TDocument>(nullptr);
        view = std::make_unique<FPerspectiveView>(*document);
        data = std::make_unique<FTGData>(nullptr, view.get());
        view->SetDrawingData(data.get());
        view->Attr.W = kWidth;
        view->Attr.H = kHeight;
        view->Create();
        view->ShowWindow(uiframe::SW_SHOW);
        view->MoveWindow(0, 0, kWidth, kHeight, true);
        uiframe::testing::Pump();
        Paint();  // binds
        lines = MakeBarriers();
        for (const Line3& l : lines) {
            const FPoint a(static_cast<float>(l.x1), static_cast<float>(l.y1), static_cast<float>(l.z1), 0);
            const FPoint b(static_cast<float>(l.x2), static_cast<float>(l.y2), static_cast<float>(l.z2), 0);
            TG_ENTITY* line = data->CreateLineEntity(&a, &b, 1, "Brrr", "BYLAYER");
            if (TG_UPDATE_ENTITY_LIST(data->GetDataArea(), TG_ADD, 0, line) < 0) TG_PURGE_ENTITY(line);
        }
        const FPoint low(0, 0, 0, 0), high(1600, 1280, 0, 0);
        view->ZoomToWindow(&low, &high);
    }
    ~Scene() {
        view->Destroy();
        view.reset();
        data.reset();
    }

    void Paint() {
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, kWidth, kHeight);
        view->Paint(dc, true, rect);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The median in milliseconds of the runs of frame.
double MedianMs(const std::function<void()>& frame) { return viewbench::Median(frame) * 1e3; }

// The reference: the lines projected through the view's camera now, drawn by a bare QPainter.
double ReferenceMs(Scene& scene) {
    std::vector<QLine> device;
    device.reserve(scene.lines.size());
    for (const Line3& l : scene.lines) {
        const double a[3] = {l.x1, l.y1, l.z1}, b[3] = {l.x2, l.y2, l.z2};
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        scene.view->WorldPointToDevice(a, ax, ay);
        scene.view->WorldPointToDevice(b, bx, by);
        device.emplace_back(ax, ay, bx, by);
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    return MedianMs([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::red, 0));
        for (const QLine& line : device) painter.drawLine(line);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    });
}

void Report(benchmark::State& state, const char* what, double viewMs, double referenceMs) {
    state.counters["view_ms"] = viewMs;
    state.counters["loop_ms"] = referenceMs;
    state.counters["ratio"] = viewMs / referenceMs;
    std::printf("%-28s %8.2f ms  loop %8.2f ms  ratio %5.2f\n", what, viewMs, referenceMs,
                viewMs / referenceMs);
}

void BM_PerspectiveRepaint(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        const double view = MedianMs([&] { scene.Paint(); });
        Report(state, "perspective repaint", view, ReferenceMs(scene));
    }
}
BENCHMARK(BM_PerspectiveRepaint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PerspectivePageUpFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        bool in = true;
        const double view = MedianMs([&] {
            scene.view->EvKeyDown(in ? uiframe::VK_PRIOR : uiframe::VK_NEXT, 1, 0);
            in = !in;
            scene.Paint();
        });
        Report(state, "PgUp/PgDn frame", view, ReferenceMs(scene));
    }
}
BENCHMARK(BM_PerspectivePageUpFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PerspectiveCtrlArrowFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        const double view = MedianMs([&] {
            scene.view->RotateClockwise();  // what Ctrl+Left does
            scene.Paint();
        });
        Report(state, "Ctrl+Left frame", view, ReferenceMs(scene));
    }
}
BENCHMARK(BM_PerspectiveCtrlArrowFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
