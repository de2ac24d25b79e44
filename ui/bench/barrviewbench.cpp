// The barrier design view in a 1280 x 1024 client area on a stored design of 500 barrier segments
// and about 2,000 lines of sight: one perturbation step of a segment in the middle (Perturb Up and
// Perturb Down take turns; each step stores the step, rebuilds the segment, evaluates every line
// of sight again and tells the views) against a repaint of the view; the median of 10 runs after
// 3 warm-up runs, printed with the ratio (target 3x).
// The run: barrier "B" of 501 points along y = 0 from x = 0 to x = 1000 (10 ft high, two steps up
// and one down of 2 ft), a roadway of one segment along y = -50 from x = -1000 to x = 2500, and
// four receivers along y = 50 at x = 400, 500, 600 and 700; the distance limit 2,500 ft, so that
// every receiver sees the roadway over every segment.
#include <ui/barrview.h>
#include <ui/ftgdatas.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>
#include <ui/viewtmpl.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <uiframe/application.h>
#include <uiframe/testing.h>

#include <gdi/device.h>

#include <benchmark/benchmark.h>

#include "benchmedian.h"
#include "benchplace.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

namespace uit = uiframe::testing;

// A set-up step that failed: the benchmark cannot measure anything.
[[noreturn]] void Fail(int line) {
    std::fprintf(stderr, "%s: set-up failed at line %d\n", __FILE__, line);
    std::abort();
}

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kSegments = 500;
constexpr float kSegmentLength = 2.0f;
constexpr int kReceivers = 4;
constexpr int kRuns = 10;
constexpr int kPerturbedPoint = 251;  // the number of the perturbed segment's start point

struct DesignScene : BenchPlace {
    std::string path;
    FGVSDocument* run = nullptr;
    FBarrierDesign* design = nullptr;
    FBarrierElevationView* view = nullptr;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};

    DesignScene() : BenchPlace("ui-barrviewbench", true) {
        InstallShellServices(*app);
        RegisterViewTemplates();
        BindBarrierElevationViewTemplate();
        path = (directory / "design").string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        run = Find(path);
        if (run == nullptr) Fail(__LINE__);
        StoreDesign(run->GetBase());
        run->SetModified(false, false);
        if (!run->Commit(true)) Fail(__LINE__);
        run = ReopenWithoutView(run, path);
        if (run == nullptr) Fail(__LINE__);
        {
            FBarrierDesignAllSet designs(run->GetBase());
            FBarrierDesign* stored = nullptr;
            if (designs.Get(stored, 0, OdSTART) != 0 || stored == nullptr) Fail(__LINE__);
            stored->Remember();
            designs.Unget(stored);
            design = stored;
        }

        view = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(run));
        if (view == nullptr) Fail(__LINE__);
        view->SetDesign(design);
        if (!view->IsWindow()) {
            view->Attr.W = kWidth;
            view->Attr.H = kHeight;
            view->Create();
            view->ShowWindow(uiframe::SW_SHOW);
        }
        view->MoveWindow(0, 0, kWidth, kHeight, true);
        uit::Pump();
        Paint();
        view->CmLineOfSight();
        uit::Pump();
        Paint();
        view->GetSelection()->Flush();
        view->GetSelection()->AddAtBack(Segment(kPerturbedPoint));
    }
    ~DesignScene() {
        view->SetDirty(false);
        view->Destroy();
        delete view;
        design->Forget();
        script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
        run->Close();
        manager->CloseDoc(*run);
        RemoveShellServices();
    }

    void StoreDesign(OdBase* base) {
        FPreferences* preferences = run->GetRunPreferences();
        if (preferences == nullptr) Fail(__LINE__);
        preferences->theSubsourceHeight = 11.48f;
        preferences->theDistanceLimit = 2500.0f;
        if (preferences->Store(OdDEEP) < 0) Fail(__LINE__);
        preferences->Forget();

        auto* barrier = new FBarrier();
        if (barrier->Assign(base) < 0) Fail(__LINE__);
        barrier->theName = "B";
        for (int i = 0; i <= kSegments; ++i) {
            auto* point = new FBarrierPoint();
            if (point->Assign(base) < 0) Fail(__LINE__);
            point->X() = kSegmentLength * static_cast<float>(i);
            point->theNumber = static_cast<int16_t>(i + 1);
            point->theHeight = 10.0f;
            point->thePerturbationsUp = 2;
            point->thePerturbationsDown = 1;
            point->thePerturbationIncrement = 2.0f;
            if (barrier->thePoints.Append(point, 1) < 0) Fail(__LINE__);
            point->Forget();
        }
        if (barrier->Store(OdDEEP) < 0) Fail(__LINE__);

        auto* roadway = new FRoadway();
        if (roadway->Assign(base) < 0) Fail(__LINE__);
        roadway->theName = "Main";
        for (int i = 0; i < 2; ++i) {
            auto* point = new FRoadPoint();
            if (point->Assign(base) < 0) Fail(__LINE__);
            point->X() = i == 0 ? -1000.0f : 2500.0f;
            point->Y() = -50.0f;
            point->theNumber = static_cast<int16_t>(i + 1);
            if (roadway->thePoints.Append(point, 1) < 0) Fail(__LINE__);
            point->Forget();
        }
        if (roadway->Store(OdDEEP) < 0) Fail(__LINE__);

        design = new FBarrierDesign();
        if (design->Assign(base) < 0) Fail(__LINE__);
        design->theName = "Bench";
        design->theSubsourceHeight = 11.48f;
        auto* wrapper = new FBarrierWrapper(barrier);
        if (wrapper->Assign(base) < 0 || wrapper->Store(OdDEEP) < 0) Fail(__LINE__);
        if (design->theBarrierWrappers.Append(wrapper, 0) < 0) Fail(__LINE__);
        wrapper->Forget();
        barrier->Forget();
        for (int n = 0; n < kReceivers; ++n) {
            auto* receiver = new FReceiver();
            if (receiver->Assign(base) < 0) Fail(__LINE__);
            receiver->theName = ("R" + std::to_string(n + 1)).c_str();
            receiver->theHeight = 5.0f;
            auto* point = new FPoint();
            if (point->Assign(base) < 0) Fail(__LINE__);
            point->X() = 400.0f + 100.0f * static_cast<float>(n);
            point->Y() = 50.0f;
            point->theNumber = 1;
            if (receiver->thePoint.Append(point, 1) < 0) Fail(__LINE__);
            point->Forget();
            if (receiver->Store(OdDEEP) < 0) Fail(__LINE__);
            if (design->theReceivers.Append(receiver, 0) < 0) Fail(__LINE__);
            receiver->Forget();
        }
        if (design->theRoadways.Append(roadway, 0) < 0) Fail(__LINE__);
        roadway->Forget();
        if (design->Store(OdDEEP) < 0) Fail(__LINE__);
        design->Forget();
        design = nullptr;
    }

    void Paint() {
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, kWidth, kHeight);
        view->Paint(dc, true, rect);
    }

    // The barrier-segment entity of the view whose start point has the number.
    FScreenEntity* Segment(int number) const {
        for (FScreenEntity* entity : *view->GetDesignData()->GetEntities()) {
            if (entity->GetEntityType() != kEntityBarrier || entity->GetFirstPoint() == nullptr) continue;
            FPoint* point = nullptr;
            if (entity->GetFirstPoint()->Get(point) != 0) continue;
            const int found = point->theNumber;
            entity->GetFirstPoint()->Unget(point);
            if (found == number) return entity;
        }
        Fail(__LINE__);
    }

    // The design's lines of sight, and how many of them are blocked (status 2).
    std::pair<long, long> Lines() const {
        const long n = static_cast<long>(design->theLosLines.GetNum());
        long blocked = 0;
        for (long i = 0; i < n; ++i) {
            FLosLine* line = nullptr;
            if (design->theLosLines.Get(line, i, OdSTART) != 0 || line == nullptr) continue;
            blocked += line->theStatus == 2 ? 1 : 0;
            design->theLosLines.Unget(line);
        }
        return {n, blocked};
    }
};

double MedianMs(const std::function<void()>& frame) { return viewbench::MedianMs(frame, {}, kRuns); }

void BM_PerturbationStep(benchmark::State& state) {
    static DesignScene scene;
    for (auto _ : state) {
        const auto before = scene.Lines();
        bool up = true;
        const double step = MedianMs([&] {
            scene.view->Perturb(!up);
            up = !up;
        });
        const auto after = scene.Lines();
        const double repaint = MedianMs([&] { scene.Paint(); });
        state.counters["view_ms"] = step;
        state.counters["peer_ms"] = repaint;
        state.counters["ratio"] = step / repaint;
        std::printf("%-26s %9.2f ms   %-22s %9.2f ms   ratio %6.2f (target 3x)\n", "perturbation step", step,
                    "repaint", repaint, step / repaint);
        std::printf("%-26s %ld lines of sight (%ld blocked before, %ld after), %zu beeps\n", "", after.first,
                    before.second, after.second, uiframe::BeepLog().size());
        std::fflush(stdout);
    }
}
BENCHMARK(BM_PerturbationStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
