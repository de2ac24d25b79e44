// Section lines of the plan view on a stored run of 10^5 segments, drawn with the command's two
// clicks across 1,000 of them in a 1280 x 1024 client area; each figure the median of 10 runs
// after 3 warm-up runs, printed beside its peer with the ratio (target 5x):
// - the skew section: the cut, the skew view opened and its first paint;
// - the parallel-barrier design: the cut, the design and its members stored, its view opened and
//   its first paint (the view of the run before goes between runs, and with it the design, which
//   was never remembered);
// against a bare loop that cuts the same segments, kept in a plain array, with the same line,
// sorts the cut by station and draws it with QPainter on a QImage of the same size.
// The run: 1,000 objects of 100 segments each (zig-zags along x from 0 to 1000 at y = 2k; terrain
// lines at ground elevations, with a wall at each end and two roadways among them) and eight
// receivers on the line; the line runs along x = 505 from y = -10 to y = 2010.
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/iobjview.h>
#include <ui/pbarview.h>
#include <ui/planview.h>
#include <ui/shellservices.h>
#include <ui/skewview.h>
#include <ui/viewtmpl.h>

#include <nobject/dictclasses.h>

#include <scrnenty/skewsect.h>

#include <uiframe/application.h>
#include <uiframe/testing.h>

#include <gdi/device.h>

#include <benchmark/benchmark.h>

#include "benchmedian.h"
#include "benchplace.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace uit = uiframe::testing;

// A set-up step that failed: the benchmark cannot measure anything.
[[noreturn]] void Fail(int line) {
    std::fprintf(stderr, "%s: set-up failed at line %d\n", __FILE__, line);
    std::abort();
}

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kObjects = 1000;
constexpr int kSegmentsEach = 100;
constexpr float kSegmentLength = 10.0f;
constexpr float kSpacing = 2.0f;
constexpr int kReceivers = 8;
constexpr float kLineX = 505.0f;
constexpr float kLineLow = -10.0f;
constexpr float kLineHigh = 2010.0f;
constexpr int kRuns = 10;

enum class Kind { kTerrain, kWall, kRoadway };

Kind KindOf(int k) {
    if (k == 5 || k == kObjects - 6) return Kind::kWall;
    if (k == 300 || k == 700) return Kind::kRoadway;
    return Kind::kTerrain;
}

// The ground elevation of object k: a broad valley with a ripple.
float Elevation(int k) { return 40.0f + 20.0f * std::cos(k / 159.0f) + 2.0f * std::sin(k / 7.0f); }

struct Segment {
    float x1, y1, z1, x2, y2, z2;
};

// Point i of object k.
Segment PointOf(int k, int i) {
    const float x = kSegmentLength * static_cast<float>(i);
    const float y = kSpacing * static_cast<float>(k) + (i % 2 == 1 ? 0.5f : 0.0f);
    return {x, y, Elevation(k), 0, 0, 0};
}

std::vector<Segment> MakeSegments() {
    std::vector<Segment> segments;
    segments.reserve(static_cast<std::size_t>(kObjects) * kSegmentsEach);
    for (int k = 0; k < kObjects; ++k) {
        for (int i = 0; i < kSegmentsEach; ++i) {
            const Segment a = PointOf(k, i), b = PointOf(k, i + 1);
            segments.push_back({a.x1, a.y1, a.z1, b.x1, b.y1, b.z1});
        }
    }
    return segments;
}

// Stores object k of class Object through its points (class Point), numbered from 1.
template <class Object, class Point>
void StoreObject(OdBase* base, int k) {
    auto* object = new Object();
    if (object->Assign(base) < 0) Fail(__LINE__);
    object->theName = ("K" + std::to_string(k)).c_str();
    for (int i = 0; i <= kSegmentsEach; ++i) {
        const Segment at = PointOf(k, i);
        auto* point = new Point();
        if (point->Assign(base) < 0) Fail(__LINE__);
        point->X() = at.x1;
        point->Y() = at.y1;
        point->Z() = at.z1;
        point->theNumber = static_cast<int16_t>(i + 1);
        if constexpr (requires { point->theHeight; }) point->theHeight = 15.0f;
        if (object->thePoints.Append(point, 1) < 0) Fail(__LINE__);
        point->Forget();
    }
    if (object->Store(OdDEEP) < 0) Fail(__LINE__);
    object->Forget();
}

void StoreReceiver(OdBase* base, int n) {
    auto* receiver = new FReceiver();
    if (receiver->Assign(base) < 0) Fail(__LINE__);
    receiver->theName = ("R" + std::to_string(n)).c_str();
    receiver->theHeight = 5.0f;
    auto* point = new FPoint();
    if (point->Assign(base) < 0) Fail(__LINE__);
    const int k = 100 * (n + 1);
    point->X() = kLineX;
    point->Y() = kSpacing * static_cast<float>(k) + 1.0f;
    point->Z() = Elevation(k);
    point->theNumber = 1;
    if (receiver->thePoint.Append(point, 1) < 0) Fail(__LINE__);
    point->Forget();
    if (receiver->Store(OdDEEP) < 0) Fail(__LINE__);
    receiver->Forget();
}

struct SectionScene : BenchPlace {
    std::string path;
    FGVSDocument* run = nullptr;
    std::unique_ptr<FPlanView> plan;
    std::vector<Segment> segments;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};

    SectionScene() : BenchPlace("ui-sectionbench", true) {
        InstallShellServices(*app);
        InstallDrawingDataFactory();
        RegisterViewTemplates();
        BindSkewViewTemplate();
        BindParallelBarrierViewTemplate();
        path = (directory / "section").string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        run = Find(path);
        if (run == nullptr) Fail(__LINE__);
        segments = MakeSegments();
        OdBase* base = run->GetBase();
        for (int k = 0; k < kObjects; ++k) {
            switch (KindOf(k)) {
            case Kind::kWall: StoreObject<FBarrier, FBarrierPoint>(base, k); break;
            case Kind::kRoadway: StoreObject<FRoadway, FRoadPoint>(base, k); break;
            case Kind::kTerrain: StoreObject<FElevationLine, FNamedPoint>(base, k); break;
            }
        }
        for (int n = 0; n < kReceivers; ++n) StoreReceiver(base, n);
        run->SetModified(false, false);
        if (!run->Commit(true)) Fail(__LINE__);
        run = ReopenWithoutView(run, path);
        if (run == nullptr) Fail(__LINE__);
        run->RebuildDrawingData();
        plan = std::make_unique<FPlanView>(*run);
        Size(*plan);
        plan->Create();
        plan->ShowWindow(uiframe::SW_SHOW);
        plan->MoveWindow(0, 0, kWidth, kHeight, true);
        uit::Pump();
        Paint(*plan);
        const FPoint low(-20, -40, 0, 0), high(1020, 2040, 0, 0);
        plan->ZoomToWindow(&low, &high);
        Paint(*plan);
    }
    ~SectionScene() {
        CloseOthers();
        if (plan) {
            plan->Destroy();
            plan.reset();
        }
        script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
        run->Close();
        manager->CloseDoc(*run);
        SetDrawingDataFactory({});
        RemoveShellServices();
    }

    static void Size(uiframe::TWindow& view) {
        view.Attr.W = kWidth;
        view.Attr.H = kHeight;
    }
    void Paint(FObjectView& view) {
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, kWidth, kHeight);
        view.Paint(dc, true, rect);
    }

    // The views the section commands opened are closed as the analyst closes them: No to
    // remembering a design, which then goes with what was stored for it, and leaves the plan.
    void CloseOthers() {
        const std::vector<uiframe::TView*> all = run->Views();
        for (uiframe::TView* view : all) {
            auto* other = dynamic_cast<FObjectView*>(view);
            if (other == nullptr || other == plan.get()) continue;
            script->AnswerMessageBoxes({uiframe::IDNO});
            if (!other->CanClose()) Fail(__LINE__);
            other->Destroy();
            delete view;
        }
    }

    template <class View>
    View* Opened() const {
        for (uiframe::TView* view : run->Views())
            if (auto* typed = dynamic_cast<View*>(view)) return typed;
        return nullptr;
    }

    // The command's two clicks at the ends of the section line.
    void DrawLine(uint32_t command) {
        plan->DispatchCommand(command);
        const double a[3] = {kLineX, kLineLow, 0}, b[3] = {kLineX, kLineHigh, 0};
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        plan->WorldPointToDevice(a, ax, ay);
        plan->WorldPointToDevice(b, bx, by);
        uit::MouseDown(*plan, uiframe::TPoint{ax, ay}, 1, 0);
        uit::MouseUp(*plan, uiframe::TPoint{ax, ay}, 1, 0);
        uit::MouseMove(*plan, uiframe::TPoint{bx, by}, 0);
        uit::MouseDown(*plan, uiframe::TPoint{bx, by}, 1, 0);
        uit::MouseUp(*plan, uiframe::TPoint{bx, by}, 1, 0);
    }

    // The view the command opened, given the benchmark's client size, and its first paint.
    template <class View>
    View* ShowOpened() {
        View* view = Opened<View>();
        if (view == nullptr) Fail(__LINE__);
        if (!view->IsWindow()) {
            Size(*view);
            view->Create();
            view->ShowWindow(uiframe::SW_SHOW);
        }
        view->MoveWindow(0, 0, kWidth, kHeight, false);
        Paint(*view);
        return view;
    }
};

SectionScene& Scene() {
    static SectionScene scene;
    return scene;
}

// The median in milliseconds of kRuns runs of frame, each after its untimed arrange.
double MedianMs(const std::function<void()>& frame, const std::function<void()>& arrange = {}) {
    return viewbench::MedianMs(frame, arrange, kRuns);
}

struct Cut {
    double station, elevation;
};

// The peer: the segments cut with the line from the plain array, sorted by station and drawn as
// the section's profile with a tick at every cut, fitted to the image. Returns the cut count.
std::size_t CutAndDraw(const std::vector<Segment>& segments, QImage& image) {
    const double ax = kLineX, ay = kLineLow, dx = 0.0, dy = kLineHigh - kLineLow;
    std::vector<Cut> cuts;
    for (const Segment& s : segments) {
        const double ex = s.x2 - s.x1, ey = s.y2 - s.y1;
        const double denominator = dx * ey - dy * ex;
        if (denominator == 0.0) continue;
        const double t = ((s.x1 - ax) * ey - (s.y1 - ay) * ex) / denominator;  // along the line
        const double u = ((s.x1 - ax) * dy - (s.y1 - ay) * dx) / denominator;  // along the segment
        if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) continue;
        cuts.push_back({t * std::hypot(dx, dy), s.z1 + u * (s.z2 - s.z1)});
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.station < b.station; });
    image.fill(Qt::white);
    if (cuts.empty()) return 0;
    double low = cuts.front().elevation, high = low;
    for (const Cut& c : cuts) {
        low = std::min(low, c.elevation);
        high = std::max(high, c.elevation);
    }
    const double sx = (kWidth - 20) / std::max(cuts.back().station - cuts.front().station, 1e-9);
    const double sy = (kHeight - 20) / std::max(high - low, 1e-9);
    const double scale = std::min(sx, sy);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    QPointF previous;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const QPointF p(10 + (cuts[i].station - cuts.front().station) * scale, kHeight - 10 - (cuts[i].elevation - low) * scale);
        if (i > 0) painter.drawLine(previous, p);
        painter.drawLine(p, p + QPointF(0, -4));
        previous = p;
    }
    painter.end();
    return cuts.size();
}

double PeerMs(SectionScene& scene, std::size_t& cut) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    return MedianMs([&] {
        cut = CutAndDraw(scene.segments, image);
        benchmark::DoNotOptimize(image.constBits());
    });
}

void Report(benchmark::State& state, const char* what, double viewMs, double peerMs) {
    state.counters["view_ms"] = viewMs;
    state.counters["peer_ms"] = peerMs;
    state.counters["ratio"] = viewMs / peerMs;
    std::printf("%-34s %9.2f ms   %-20s %9.2f ms   ratio %6.2f (target 5x)\n", what, viewMs, "cut-and-draw loop",
                peerMs, viewMs / peerMs);
    std::fflush(stdout);
}

void BM_SkewSection(benchmark::State& state) {
    SectionScene& scene = Scene();
    for (auto _ : state) {
        std::size_t crossings = 0;
        const double view = MedianMs(
            [&] {
                scene.DrawLine(kCmPlanSkewSection);
                crossings = scene.ShowOpened<FSkewView>()->GetCrossings()->Count();
            },
            [&] { scene.CloseOthers(); });
        std::size_t cut = 0;
        Report(state, "skew section (cut, view, paint)", view, PeerMs(scene, cut));
        std::printf("%-34s %zu crossings in the view, %zu cuts in the loop\n", "", crossings, cut);
        scene.CloseOthers();
    }
}
BENCHMARK(BM_SkewSection)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParallelDesign(benchmark::State& state) {
    SectionScene& scene = Scene();
    for (auto _ : state) {
        std::size_t surfacePoints = 0, locations = 0, roadways = 0;
        const double view = MedianMs(
            [&] {
                scene.DrawLine(kCmNewParallelDesign);
                RVDesign* design = scene.ShowOpened<FParallelBarrierView>()->GetDesign();
                if (design == nullptr) Fail(__LINE__);
                locations = design->theReceivers.GetNum();
                roadways = design->theSources.GetNum();
                RVSurface* surface = nullptr;
                if (design->theSurfaces.Get(surface, 0, OdSTART) == 0 && surface != nullptr) {
                    surfacePoints = surface->GetPointSet()->GetNum();
                    design->theSurfaces.Unget(surface);
                }
            },
            [&] { scene.CloseOthers(); });
        std::size_t cut = 0;
        Report(state, "parallel design (cut, made, paint)", view, PeerMs(scene, cut));
        std::printf("%-34s surface of %zu points, %zu locations, %zu roadways; %zu cuts in the loop\n", "",
                    surfacePoints, locations, roadways, cut);
        scene.CloseOthers();
    }
}
BENCHMARK(BM_ParallelDesign)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
