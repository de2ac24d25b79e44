// The plan view on a stored run of 10^5 segments in a 1280 x 1024 client area, each figure the
// median of 20 runs after 3 warm-up runs, printed beside its peer with the ratio; every benchmark
// starts with the whole plan in view and nothing selected, whatever ran before it:
// - a repaint, a pan frame (Right and Left take turns) and a PgUp frame (PgUp and PgDn take turns)
//   against a bare QPainter loop drawing the same lines, projected beforehand through the view's
//   current zoom, on a QImage of the same size;
// - 100 click-selects at random points against a brute-force nearest-segment scan of a plain
//   array of the same segments' device coordinates for the same 100 points;
// - a Ctrl-drag drop, Add Point within Segment and Delete Start Point on one object of 1,000
//   points, each against a repaint;
// - Undo of an Add Point (the revert, the new drawing data and the paint that builds and shows it)
//   against the first paint of a plan view on the run opened again (printed with the open too).
// The run: 99 barriers of 1,001 points (zig-zags across (0, 0)-(2000, 990)), barrier "E" of
// 1,000 points along y = 1000, and a roadway of one segment: 100,000 segments.
#include <ui/ctrlbar.h>
#include <ui/ftgcdwin.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/iobjview.h>
#include <ui/planview.h>
#include <ui/shellservices.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <uiframe/application.h>
#include <uiframe/testing.h>

#include <gdi/device.h>

#include <benchmark/benchmark.h>

#include "benchmedian.h"
#include "benchplace.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace uit = uiframe::testing;

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kBarriers = 99;
constexpr int kBarrierPoints = 1001;
constexpr int kEditedPoints = 1000;
constexpr int kClicks = 100;

struct Segment {
    float x1, y1, x2, y2;
};

// Stores an object of class Object through the points (class Point), numbered from 1.
template <class Object, class Point>
void StoreObject(OdBase* base, const char* name, const std::vector<Segment>& segments, std::size_t first,
                 std::size_t count) {
    auto* object = new Object();
    if (object->Assign(base) < 0) std::abort();
    object->theName = name;
    int16_t number = 1;
    auto add = [&](float x, float y) {
        auto* point = new Point();
        if (point->Assign(base) < 0) std::abort();
        point->X() = x;
        point->Y() = y;
        point->theNumber = number++;
        if constexpr (requires { point->theHeight; }) point->theHeight = 10.0f;
        if (object->thePoints.Append(point, 1) < 0) std::abort();
        point->Forget();
    };
    add(segments[first].x1, segments[first].y1);
    for (std::size_t i = first; i < first + count; ++i) add(segments[i].x2, segments[i].y2);
    if constexpr (requires { object->theHeight; }) object->theHeight = 10.0f;
    if (object->Store(OdDEEP) < 0) std::abort();
    object->Forget();
}

// The plan's segments, the edited barrier's last.
std::vector<Segment> MakeSegments() {
    std::vector<Segment> segments;
    for (int b = 0; b < kBarriers; ++b) {
        const float y = 10.0f * b;
        for (int p = 0; p + 1 < kBarrierPoints; ++p) {
            const float x = 2.0f * p;
            segments.push_back({x, y + (p % 2) * 4.0f, x + 2.0f, y + ((p + 1) % 2) * 4.0f});
        }
    }
    segments.push_back({0.0f, -20.0f, 2000.0f, -20.0f});  // the roadway
    for (int p = 0; p + 1 < kEditedPoints; ++p)
        segments.push_back({2.0f * p, 1000.0f, 2.0f * (p + 1), 1000.0f});
    return segments;
}

struct PlanScene : BenchPlace {
    std::string path;
    FGVSDocument* run = nullptr;
    std::unique_ptr<FPlanView> view;
    std::vector<Segment> segments;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};

    PlanScene() : BenchPlace("ui-planbench", true) {
        InstallShellServices(*app);  // the windowed message boxes, which the script answers
        InstallDrawingDataFactory();
        path = (directory / "plan").string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        run = Find(path);
        if (run == nullptr) std::abort();
        segments = MakeSegments();
        OdBase* base = run->GetBase();
        const std::size_t perBarrier = kBarrierPoints - 1;
        for (int b = 0; b < kBarriers; ++b)
            StoreObject<FBarrier, FBarrierPoint>(base, ("B" + std::to_string(b + 1)).c_str(), segments,
                                                 b * perBarrier, perBarrier);
        const std::size_t roadway = kBarriers * perBarrier;
        StoreObject<FRoadway, FRoadPoint>(base, "Main", segments, roadway, 1);
        StoreObject<FBarrier, FBarrierPoint>(base, "E", segments, roadway + 1, kEditedPoints - 1);
        run->SetModified(false, false);
        if (!run->Commit(true)) std::abort();
        Reopen();
        ShowView();
        ZoomToPlan();
    }
    ~PlanScene() {
        CloseRun();
        SetDrawingDataFactory({});
        RemoveShellServices();
    }

    void CloseRun() {
        if (view) {
            view->Destroy();
            view.reset();
        }
        if (run != nullptr) {
            script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
            run->Close();
            manager->CloseDoc(*run);
            run = nullptr;
        }
    }
    // Closes the run (and its view) and opens it again without a view.
    void Reopen() {
        CloseRun();
        run = dynamic_cast<FGVSDocument*>(manager->CreateDoc(viewless, path));
        if (run == nullptr) std::abort();
    }
    // A plan view on the run, shown with the client size and painted once (the first paint binds
    // and builds its drawing).
    void ShowView() {
        view = std::make_unique<FPlanView>(*run);
        view->Attr.W = kWidth;
        view->Attr.H = kHeight;
        view->Create();
        view->ShowWindow(uiframe::SW_SHOW);
        view->MoveWindow(0, 0, kWidth, kHeight, true);
        uit::Pump();
        Paint();
    }
    void ZoomToPlan() {
        const FPoint low(-20, -40, 0, 0), high(2020, 1020, 0, 0);
        view->ZoomToWindow(&low, &high);
        Paint();
    }

    void Paint() {
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, kWidth, kHeight);
        view->Paint(dc, true, rect);
    }

    std::pair<int, int> Device(float x, float y) const {
        const double world[3] = {x, y, 0};
        int32_t dx = 0, dy = 0;
        view->WorldPointToDevice(world, dx, dy);
        return {dx, dy};
    }
    // The segments as device lines at the view's current zoom.
    std::vector<QLine> DeviceLines() const {
        std::vector<QLine> lines;
        lines.reserve(segments.size());
        for (const Segment& s : segments) {
            const auto a = Device(s.x1, s.y1), b = Device(s.x2, s.y2);
            lines.emplace_back(a.first, a.second, b.first, b.second);
        }
        return lines;
    }

    // Barrier E's reference, once its name was read (refs stay the same across edits and reopens).
    mutable OdRef editedRef;
    mutable bool editedKnown = false;

    bool IsEdited(FScreenEntity* entity) const {
        if (entity->GetEntityType() != kEntityBarrier || entity->GetObject() == nullptr) return false;
        if (editedKnown) return entity->GetObject()->GetRef() == editedRef;
        FPolylineObject* object = nullptr;
        if (entity->GetObject()->Get(object) != 0) return false;
        OdString name;
        object->GetName(name);
        const bool edited = name.StrGet() != nullptr && std::string(name.StrGet()) == "E";
        entity->GetObject()->Unget(object);
        if (edited) {
            editedRef = entity->GetObject()->GetRef();
            editedKnown = true;
        }
        return edited;
    }
    // The segments of barrier E in the view (the check that an edit took place).
    int EditedSegments() const {
        int count = 0;
        for (FScreenEntity* entity : *view->GetDrawingData()->GetEntities()) count += IsEdited(entity) ? 1 : 0;
        return count;
    }
    // The entity of barrier E's segment whose first point has the number.
    FScreenEntity* EditedSegment(int firstNumber) const {
        for (FScreenEntity* entity : *view->GetDrawingData()->GetEntities()) {
            if (!IsEdited(entity)) continue;
            FPoint* point = nullptr;
            if (entity->GetFirstPoint() == nullptr || entity->GetFirstPoint()->Get(point) != 0) continue;
            const int number = point->theNumber;
            entity->GetFirstPoint()->Unget(point);
            if (number == firstNumber) return entity;
        }
        std::abort();
    }
    void SelectEdited(int firstNumber) {
        view->GetSelection()->Flush();
        view->GetSelection()->AddAtBack(EditedSegment(firstNumber));
    }
};

PlanScene& Scene() {
    static PlanScene scene;
    return scene;
}

// The scene with the whole plan in view. The pan and PgUp series end one step away from where
// they began (23 frames that take turns), and a figure taken after them measured another view
// than a figure taken alone: each benchmark starts from the same zoom.
PlanScene& SceneAtPlan() {
    PlanScene& scene = Scene();
    scene.view->GetSelection()->Flush();
    scene.ZoomToPlan();
    return scene;
}

using viewbench::MedianMs;

// The bare QPainter loop over the segments as the view now projects them.
double LoopMs(PlanScene& scene) {
    const std::vector<QLine> lines = scene.DeviceLines();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    return MedianMs([&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::red, 0));
        for (const QLine& line : lines) painter.drawLine(line);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    });
}

double RepaintMs(PlanScene& scene) {
    return MedianMs([&] { scene.Paint(); });
}

void Report(benchmark::State& state, const char* what, double viewMs, const char* peer, double peerMs,
            double target) {
    state.counters["view_ms"] = viewMs;
    state.counters["peer_ms"] = peerMs;
    state.counters["ratio"] = viewMs / peerMs;
    std::printf("%-26s %9.2f ms   %-22s %9.2f ms   ratio %6.2f (target %.0fx)\n", what, viewMs, peer, peerMs,
                viewMs / peerMs, target);
    std::fflush(stdout);
}

void BM_PlanRepaint(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) Report(state, "repaint", RepaintMs(scene), "QPainter loop", LoopMs(scene), 3);
}
BENCHMARK(BM_PlanRepaint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanPanFrame(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) {
        bool right = true;
        const double view = MedianMs([&] {
            scene.view->EvKeyDown(right ? uiframe::VK_RIGHT : uiframe::VK_LEFT, 1, 0);
            right = !right;
            scene.Paint();
        });
        Report(state, "pan frame (Right/Left)", view, "QPainter loop", LoopMs(scene), 3);
    }
}
BENCHMARK(BM_PlanPanFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanPageUpFrame(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) {
        bool in = true;
        const double view = MedianMs([&] {
            scene.view->EvKeyDown(in ? uiframe::VK_PRIOR : uiframe::VK_NEXT, 1, 0);
            in = !in;
            scene.Paint();
        });
        Report(state, "PgUp frame (PgUp/PgDn)", view, "QPainter loop", LoopMs(scene), 3);
    }
}
BENCHMARK(BM_PlanPageUpFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanClickSelect(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> px(0, kWidth - 1), py(0, kHeight - 1);
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < kClicks; ++i) points.emplace_back(px(random), py(random));
    // The peer's plain array: the device coordinates of every segment.
    std::vector<int32_t> x1, y1, x2, y2;
    for (const QLine& line : scene.DeviceLines()) {
        x1.push_back(line.x1());
        y1.push_back(line.y1());
        x2.push_back(line.x2());
        y2.push_back(line.y2());
    }
    std::size_t selected = 0;
    for (auto _ : state) {
        const double view = MedianMs([&] {
            selected = 0;
            for (const auto& [x, y] : points) {
                uit::MouseDown(*scene.view, uiframe::TPoint{x, y}, 1, 0);
                uit::MouseUp(*scene.view, uiframe::TPoint{x, y}, 1, 0);
                uit::AdvanceTimers(kDoubleClickMs);
                selected += scene.view->GetSelection()->Count();
            }
        });
        const double scan = MedianMs([&] {
            for (const auto& [x, y] : points) {
                double best = std::numeric_limits<double>::max();
                std::size_t nearest = 0;
                for (std::size_t i = 0; i < x1.size(); ++i) {
                    const double dx = x2[i] - x1[i], dy = y2[i] - y1[i];
                    const double length = dx * dx + dy * dy;
                    double t = length > 0 ? ((x - x1[i]) * dx + (y - y1[i]) * dy) / length : 0.0;
                    t = std::clamp(t, 0.0, 1.0);
                    const double ex = x1[i] + t * dx - x, ey = y1[i] + t * dy - y;
                    const double d = ex * ex + ey * ey;
                    if (d < best) {
                        best = d;
                        nearest = i;
                    }
                }
                benchmark::DoNotOptimize(nearest);
            }
        });
        state.counters["selected"] = static_cast<double>(selected);
        Report(state, "100 click-selects", view, "nearest-segment scan", scan, 5);
        std::printf("%-26s %zu of %d clicks left a selection\n", "", selected, kClicks);
    }
    scene.view->GetSelection()->Flush();
}
BENCHMARK(BM_PlanClickSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanDrop(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) {
        // Segment 500 of E, pressed at its middle and dropped 12 px away, then back.
        int step = 12;
        std::pair<int, int> from;
        const double view = MedianMs(
            [&] {
                const std::pair<int, int> to{from.first + step, from.second + step};
                uit::MouseDown(*scene.view, uiframe::TPoint{from.first, from.second}, 1, uiframe::MK_CONTROL);
                uit::MouseMove(*scene.view, uiframe::TPoint{to.first, to.second}, uiframe::MK_CONTROL);
                uit::MouseUp(*scene.view, uiframe::TPoint{to.first, to.second}, 1, uiframe::MK_CONTROL);
                step = -step;
            },
            [&] {
                scene.SelectEdited(500);
                auto* segment = dynamic_cast<FGVSObjectScreenEntity*>(scene.view->GetSelection()->Front());
                if (segment == nullptr) std::abort();
                const double* first = segment->GetFirstWorldPoint();
                const double* second = segment->GetSecondWorldPoint();
                const auto a = scene.Device(static_cast<float>(first[0]), static_cast<float>(first[1]));
                const auto b = scene.Device(static_cast<float>(second[0]), static_cast<float>(second[1]));
                from = {(a.first + b.first) / 2, (a.second + b.second) / 2};
            });
        Report(state, "drop (Ctrl-drag)", view, "repaint", RepaintMs(scene), 2);
    }
    scene.view->GetSelection()->Flush();
}
BENCHMARK(BM_PlanDrop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanAddPoint(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) {
        const int before = scene.EditedSegments();
        const double view = MedianMs([&] { scene.view->DispatchCommand(kCmAddPointInSegment); },
                                     [&] { scene.SelectEdited(400); });
        Report(state, "Add Point", view, "repaint", RepaintMs(scene), 2);
        std::printf("%-26s E's segments %d -> %d\n", "", before, scene.EditedSegments());
    }
}
BENCHMARK(BM_PlanAddPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanDeletePoint(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) {
        // Deletes the start point of E's segment 300 down to 277 (23 points; E keeps over 900).
        int number = 300;
        const int before = scene.EditedSegments();
        const double view = MedianMs([&] { scene.view->DispatchCommand(kCmDeleteStartPoint); },
                                     [&] {
                                         scene.SelectEdited(number--);
                                         scene.script->AnswerMessageBoxes({uiframe::IDYES});
                                     });
        Report(state, "Delete Point", view, "repaint", RepaintMs(scene), 2);
        std::printf("%-26s E's segments %d -> %d\n", "", before, scene.EditedSegments());
    }
}
BENCHMARK(BM_PlanDeletePoint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlanUndo(benchmark::State& state) {
    PlanScene& scene = SceneAtPlan();
    for (auto _ : state) {
        const double undo = MedianMs(
            [&] {
                scene.view->DispatchCommand(kCmEditUndo);
                scene.Paint();
            },
            [&] {
                scene.SelectEdited(100);
                scene.view->DispatchCommand(kCmAddPointInSegment);
            });
        std::vector<double> opens;
        const double firstPaint = MedianMs(
            [&] {
                scene.ShowView();
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                scene.Reopen();
                opens.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            });
        scene.ZoomToPlan();
        std::sort(opens.begin(), opens.end());
        const double openMs = opens[opens.size() / 2];
        Report(state, "Undo (with its paint)", undo, "reopened first paint", firstPaint, 2);
        std::printf("%-26s %9.2f ms   (median open of the run before that paint)\n", "", openMs);
    }
}
BENCHMARK(BM_PlanUndo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
