// The drawing data's hit tests and the drawing window's repaint against plain references:
// FindNearestEntity and SelectEntitiesInRect over 10^5 segment entities against a brute-force loop
// over plain arrays of the same segments' device coordinates (the reference skips the projection
// of each end, which the entities do through the window on every test); a full repaint of the
// kernel's LINE entities against QPainter drawing the same device lines on the same image. The
// repaint draws 32,767 lines, the most one kernel entity list holds.
#include <ui/ftgcdwin.h>
#include <ui/ftgdata.h>

#include <scrnenty/scrnenty.h>

#include <nobject/dictclasses.h>

#include <tg/tg_database.h>

#include <uiframe/application.h>
#include <uiframe/testing.h>

#include <gdi/device.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Sizes the Entities scene and serves as the item count per iteration in the four hit test
// benchmarks, so changing it changes both sides of each comparison together.
constexpr int kEntities = 100000;
constexpr int kKernelLines = 32767;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A segment entity with its world points set directly: the hit tests read only those.
class BenchSegment : public FGVSObjectScreenEntity {
public:
    BenchSegment(double x1, double y1, double x2, double y2) : FGVSObjectScreenEntity(kEntityTerrainLine) {
        firstWorld[0] = x1;
        firstWorld[1] = y1;
        secondWorld[0] = x2;
        secondWorld[1] = y2;
    }
    // Left empty so that these entities add no kernel lines of their own; they exist here for the
    // hit tests alone.
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {}
};

struct Segment {
    double x1, y1, x2, y2;
};

// Short segments (up to 5 units) scattered over (0, 0)-(1000, 1000).
std::vector<Segment> MakeSegments(int count) {
    // The fixed seed gives the same segments on every call and every run, so timings from one
    // build can be compared with each other.
    std::mt19937 random(7);
    // The step is drawn separately for each axis, so a second end may lie outside the square: x =
    // 999 with a step of 4 ends at 1003.
    std::uniform_real_distribution<double> place(0.0, 1000.0), step(-5.0, 5.0);
    std::vector<Segment> segments;
    segments.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double x = place(random), y = place(random);
        // Braces evaluate their elements from left to right, so the x step is always drawn before
        // the y step and the sequence stays reproducible.
        segments.push_back({x, y, x + step(random), y + step(random)});
    }
    return segments;
}

// A bound drawing window of 800 x 600 showing (0, 0)-(1000, 1000), its drawing data, and the
// same segments as plain device coordinates.
struct Scene {
    // Stays empty when an application already exists. Declared first so that it is destroyed last,
    // after the window that runs under it.
    std::unique_ptr<uiframe::TApplication> app;
    std::unique_ptr<FTGCADWindow> window;
    std::unique_ptr<FTGData> data;
    // Parallel arrays: index i in all four is the i-th segment made, in integer device
    // coordinates.
    std::vector<int32_t> x1, y1, x2, y2;
    FViewFilter filter;

    explicit Scene(int entities, bool kernelLines) {
        uiframe::testing::EnsureQt();
        if (uiframe::TApplication::Current() == nullptr) app = std::make_unique<uiframe::TApplication>("RKV");
        window = std::make_unique<FTGCADWindow>(nullptr, 0.0, 0.0, 1.0, kPlanLens);
        // The same flags go on in the window's filter and in the one handed to the hit tests. The
        // loop stops before kParallelDesign, which keeps its default.
        for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag) {
            window->GetViewFilter().SetFlag(flag, true);
            filter.SetFlag(flag, true);
        }
        data = std::make_unique<FTGData>(nullptr, window.get());
        window->SetDrawingData(data.get());
        window->SetKeepZoom(true);
        window->Attr.W = kWidth;
        window->Attr.H = kHeight;
        window->Create();
        window->ShowWindow(uiframe::SW_SHOW);
        window->MoveWindow(0, 0, kWidth, kHeight, true);
        uiframe::testing::Pump();
        Paint();
        const FPoint low(0, 0, 0, 0), high(1000, 1000, 0, 0);
        // The zoom must be final before the loop below. Device coordinates are recorded once,
        // while the entities project through the window at each test, so a later zoom or resize
        // would make the two sides measure different geometry.
        window->ZoomToWindow(&low, &high);
        const std::vector<Segment> segments = MakeSegments(entities);
        for (const Segment& s : segments) {
            if (kernelLines) {
                const FPoint a(static_cast<float>(s.x1), static_cast<float>(s.y1), 0, 0);
                const FPoint b(static_cast<float>(s.x2), static_cast<float>(s.y2), 0, 0);
                TG_ENTITY* line = data->CreateLineEntity(&a, &b, 0, "EL", "BYLAYER");
                // A negative result means the list did not take the line, so it is purged here.
                if (TG_UPDATE_ENTITY_LIST(data->GetDataArea(), TG_ADD, 0, line) < 0) TG_PURGE_ENTITY(line);
            } else {
                data->AcceptEntity(data->GetEntities(), new BenchSegment(s.x1, s.y1, s.x2, s.y2), false);
            }
            const double a[3] = {s.x1, s.y1, 0}, b[3] = {s.x2, s.y2, 0};
            int32_t ax = 0, ay = 0, bx = 0, by = 0;
            window->WorldPointToDevice(a, ax, ay);
            window->WorldPointToDevice(b, bx, by);
            x1.push_back(ax);
            y1.push_back(ay);
            x2.push_back(bx);
            y2.push_back(by);
        }
    }
    // Destroys the window before the drawing data it was given by pointer; the default member
    // order would free the data first.
    ~Scene() {
        window->Destroy();
        window.reset();
        data.reset();
    }

    // Paints into a fresh image, so a timed repaint includes allocating and filling it, as the
    // QPainter reference does too.
    QImage Paint() {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, kWidth, kHeight);
        window->Paint(dc, true, rect);
        return image;
    }
};

// Built on the first call, which each benchmark makes before its timed loop. The benchmarks share
// the scene, so none may alter its zoom or entities.
Scene& Entities() {
    static Scene scene(kEntities, false);
    return scene;
}

Scene& KernelLines() {
    static Scene scene(kKernelLines, true);
    return scene;
}

// Distance from a point to the nearest place on a segment. For (0,0)-(10,0) and the point (13,4),
// t is 130 / 100 = 1.3, clamped to 1, so the distance is taken from the end (10,0) and is 5.
double PointToSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double length2 = dx * dx + dy * dy;
    // A segment whose ends share one pixel has zero length; t = 0 then avoids the division and
    // measures to that pixel.
    double t = length2 > 0 ? ((x - x1) * dx + (y - y1) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x1 + t * dx - x, y1 + t * dy - y);
}

void BM_FindNearestEntity(benchmark::State& state) {
    Scene& scene = Entities();
    // The centre of the 800 x 600 window; the brute-force loop repeats these numbers and the reach
    // of 20 as literals, so change them together.
    FPoint at(400, 300, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scene.data->FindNearestEntity(scene.window.get(), &at, &scene.filter, 20.0f, false, -1));
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_FindNearestEntity)->Unit(benchmark::kMillisecond);

void BM_NearestBruteForce(benchmark::State& state) {
    Scene& scene = Entities();
    for (auto _ : state) {
        // Starts at the reach and shrinks with each hit, so found stays -1 when nothing lies
        // within 20 pixels. Equal distances go to the later segment.
        double best = 20.0;
        int found = -1;
        for (std::size_t i = 0; i < scene.x1.size(); ++i) {
            const double d = PointToSegment(scene.x1[i], scene.y1[i], scene.x2[i], scene.y2[i], 400, 300);
            if (d <= best) {
                best = d;
                found = static_cast<int>(i);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_NearestBruteForce)->Unit(benchmark::kMillisecond);

void BM_SelectEntitiesInRect(benchmark::State& state) {
    Scene& scene = Entities();
    // These corners reappear as literal limits in BM_RectBruteForce and must match them.
    FPoint a(200, 150, 0, 0), b(600, 450, 0, 0);
    FScreenEntityList result;
    for (auto _ : state) {
        scene.data->SelectEntitiesInRect(scene.window.get(), &result, &a, &b, &scene.filter, true, -1);
        benchmark::DoNotOptimize(result.Count());
    }
    result.Flush();
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_SelectEntitiesInRect)->Unit(benchmark::kMillisecond);

void BM_RectBruteForce(benchmark::State& state) {
    Scene& scene = Entities();
    std::vector<int> result;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations do not pay for growing the vector
        // again.
        result.clear();
        for (std::size_t i = 0; i < scene.x1.size(); ++i) {
            // Both ends must lie inside, edges included: a segment from (190,200) to (210,200)
            // crosses the left edge and is not counted.
            const bool first = scene.x1[i] >= 200 && scene.x1[i] <= 600 && scene.y1[i] >= 150 && scene.y1[i] <= 450;
            const bool second = scene.x2[i] >= 200 && scene.x2[i] <= 600 && scene.y2[i] >= 150 && scene.y2[i] <= 450;
            if (first && second) result.push_back(static_cast<int>(i));
        }
        benchmark::DoNotOptimize(result.size());
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_RectBruteForce)->Unit(benchmark::kMillisecond);

void BM_RepaintKernelLines(benchmark::State& state) {
    Scene& scene = KernelLines();
    for (auto _ : state) benchmark::DoNotOptimize(scene.Paint());
    state.SetItemsProcessed(state.iterations() * kKernelLines);
}
BENCHMARK(BM_RepaintKernelLines)->Unit(benchmark::kMillisecond);

void BM_RepaintQPainter(benchmark::State& state) {
    Scene& scene = KernelLines();
    for (auto _ : state) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Width 0 is Qt's cosmetic pen, one pixel wide whatever the transform.
        painter.setPen(QPen(QColor(0, 255, 0), 0));
        for (std::size_t i = 0; i < scene.x1.size(); ++i)
            painter.drawLine(scene.x1[i], scene.y1[i], scene.x2[i], scene.y2[i]);
        painter.end();
        benchmark::DoNotOptimize(image);
    }
    state.SetItemsProcessed(state.iterations() * kKernelLines);
}
BENCHMARK(BM_RepaintQPainter)->Unit(benchmark::kMillisecond);

}  // namespace
