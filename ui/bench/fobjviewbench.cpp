// The object view's costs against plain references, each the median of 20 runs after 3 warm-up
// runs, with the ratio printed as a counter:
// - "Select Everything" with its marks (the selection of every segment inside the client area and
//   the repaint that draws the drawing and the marks of all of them) against a repaint of the same
//   drawing with nothing selected; 1280 x 1024 client area;
// - one 2 x 2-page PDF of the view printed through the framework's printer (layout, zoom to each
//   page, the view's paint into the printer context) against a bare QPdfWriter drawing the same
//   segments' lines on four pages.
// The drawing: 320 barriers of 101 points (32,000 segments; one kernel entity list holds at most
// 32,767 entities, so a run of 1,000 such barriers could not be drawn at all). The views have no
// run document, so the pages carry no plot sheet (it needs the run's preferences); both sides draw
// the same lines.
#include <ui/fobjprint.h>
#include <ui/fobjview.h>
#include <ui/ftgdata.h>

#include <scrnenty/scrnenty.h>

#include <nobject/dictclasses.h>

#include <tg/tg_database.h>

#include <uiframe/application.h>
#include <uiframe/docview.h>
#include <uiframe/printing.h>
#include <uiframe/testing.h>

#include <gdi/device.h>
#include <gdi/gdi.h>

#include <benchmark/benchmark.h>

#include "benchmedian.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBarriers = 320;
constexpr int kPointsPerBarrier = 101;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// A barrier segment with its world points set directly and its kernel line made by the bench.
class BenchSegment : public FGVSObjectScreenEntity {
public:
    BenchSegment(double x1, double y1, double x2, double y2)
        : FGVSObjectScreenEntity(kEntityBarrier) {
        firstWorld[0] = x1;
        firstWorld[1] = y1;
        secondWorld[0] = x2;
        secondWorld[1] = y2;
    }
    void BuildEntities(FEntityWindow*, TG_DATA_AREA*, int16_t, bool) override {}
};

class BenchView : public FObjectView {
public:
    explicit BenchView(uiframe::TDocument& document)
        : FObjectView(document, nullptr, 0.0, 0.0, 1.0, kPlanLens) {
        for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag) {
            viewFilter.SetFlag(flag, true);
            availableFilter.SetFlag(flag, true);
        }
    }
    const char* GetViewName() const override { return "Bench View"; }
    int GetHelpContext() const override { return 0; }
    // The layout without a run's preferences: 100 ft to the inch on the record's paper.
    int LayoutAtScale(const uiframe::DEVMODE& mode) {
        // The zoom EndPrint comes back to.
        savedPrintMinimum->X() = extentsMinimum->GetX();
        savedPrintMinimum->Y() = extentsMinimum->GetY();
        savedPrintMaximum->X() = extentsMaximum->GetX();
        savedPrintMaximum->Y() = extentsMaximum->GetY();
        FPrintSettings settings;
        settings.printScale = 100.0;
        settings.paperUnit = 1.0;
        return LayoutPageList(*extentsMinimum, *extentsMaximum, settings, &mode, nullptr, pages);
    }
};

struct Segment {
    double x1, y1, x2, y2;
};

// Barriers across (0, 0)-(1600, 1280), each a zig-zag of 100 segments.
std::vector<Segment> MakeSegments() {
    std::vector<Segment> segments;
    segments.reserve(kBarriers * (kPointsPerBarrier - 1));
    for (int b = 0; b < kBarriers; ++b) {
        const double y = 4.0 * b;
        for (int p = 0; p + 1 < kPointsPerBarrier; ++p) {
            const double x = 16.0 * p;
            segments.push_back({x, y + (p % 2) * 2.0, x + 16.0, y + ((p + 1) % 2) * 2.0});
        }
    }
    return segments;
}

struct Scene {
    std::unique_ptr<uiframe::TApplication> app;
    std::unique_ptr<uiframe::TDocument> document;
    BenchView* view = nullptr;
    std::unique_ptr<FTGData> data;
    std::vector<Segment> segments;
    fs::path directory;

    Scene() {
        uiframe::testing::EnsureQt();
        if (uiframe::TApplication::Current() == nullptr)
            app = std::make_unique<uiframe::TApplication>("RKV");
        document = std::make_unique<uiframe::TDocument>(nullptr);
        view = new BenchView(*document);
        data = std::make_unique<FTGData>(nullptr, view);
        view->SetDrawingData(data.get());
        view->SetKeepZoom(true);
        view->Attr.W = kWidth;
        view->Attr.H = kHeight;
        view->Create();
        view->ShowWindow(uiframe::SW_SHOW);
        view->MoveWindow(0, 0, kWidth, kHeight, true);
        uiframe::testing::Pump();
        Paint();
        const FPoint low(-10, -10, 0, 0), high(1610, 1290, 0, 0);
        view->ZoomToWindow(&low, &high);
        segments = MakeSegments();
        for (const Segment& s : segments) {
            const FPoint a(static_cast<float>(s.x1), static_cast<float>(s.y1), 0, 0);
            const FPoint b(static_cast<float>(s.x2), static_cast<float>(s.y2), 0, 0);
            TG_ENTITY* line = data->CreateLineEntity(&a, &b, 1, "Brrr", "BYLAYER");
            if (TG_UPDATE_ENTITY_LIST(data->GetDataArea(), TG_ADD, 0, line) < 0)
                TG_PURGE_ENTITY(line);
            data->AcceptEntity(data->GetEntities(), new BenchSegment(s.x1, s.y1, s.x2, s.y2),
                               false);
        }
        std::string pattern = (fs::temp_directory_path() / "ui-objbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
    }
    ~Scene() {
        view->Destroy();
        delete view;
        data.reset();
        document.reset();
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    QImage Paint() {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, kWidth, kHeight);
        view->Paint(dc, true, rect);
        return image;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

using viewbench::Median;

void BM_SelectEverythingWithMarks(benchmark::State& state) {
    Scene& scene = TheScene();
    double marks = 0, repaint = 0, selectOnly = 0, marksOnly = 0;
    std::size_t selected = 0;
    for (auto _ : state) {
        repaint = Median([&] {
            scene.view->GetSelection()->Flush();
            benchmark::DoNotOptimize(scene.Paint());
        });
        marks = Median([&] {
            scene.view->GetSelection()->Flush();
            scene.view->SelectInsideRect(scene.view->GetSelection(), -1);
            benchmark::DoNotOptimize(scene.Paint());
        });
        selected = scene.view->GetSelection()->Count();
        selectOnly = Median([&] {
            scene.view->GetSelection()->Flush();
            scene.view->SelectInsideRect(scene.view->GetSelection(), -1);
        });
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        marksOnly = Median([&] {
            image.fill(Qt::white);
            QPainter painter(&image);
            gdi::PainterDevice line(&painter), square(&painter);
            gdi::HPEN thick = gdi::CreatePen(gdi::PS_SOLID, 3, gdi::RGB(116, 114, 40));
            gdi::HPEN thin = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(116, 114, 40));
            gdi::SelectObject(&line, thick);
            gdi::SelectObject(&square, thin);
            gdi::SetROP2(&line, gdi::R2_MASKPEN);
            gdi::SetROP2(&square, gdi::R2_MASKPEN);
            for (FScreenEntity* e : *scene.view->GetSelection())
                e->DrawSelection(scene.view, &line, &square);
            gdi::DeleteObject(thick);
            gdi::DeleteObject(thin);
        });
        scene.view->GetSelection()->Flush();
    }
    state.counters["repaint_ms"] = repaint * 1e3;
    state.counters["select_marks_ms"] = marks * 1e3;
    state.counters["ratio"] = repaint > 0 ? marks / repaint : 0.0;
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["select_ms"] = selectOnly * 1e3;
    state.counters["marks_ms"] = marksOnly * 1e3;
}
BENCHMARK(BM_SelectEverythingWithMarks)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints the view's four pages to a PDF through the framework's printer.
class BenchPrintout : public uiframe::TPrintout {
public:
    BenchPrintout(BenchView& view, const uiframe::DEVMODE& mode) : TPrintout("bench"), view(view) {
        count = view.LayoutAtScale(mode);
    }
    ~BenchPrintout() override { view.EndPrint(); }
    void GetDialogInfo(int& minPage, int& maxPage, int& from, int& to) override {
        minPage = from = 1;
        maxPage = to = count;
    }
    bool HasPage(int page) override { return page >= 1 && page <= count; }
    void PrintPage(int page, uiframe::TRect& band, unsigned) override {
        gdi::DeviceContext* dc = GetDC();
        const uiframe::TRect client = view.GetClientRect();
        gdi::SetMapMode(dc, gdi::MM_ANISOTROPIC);
        gdi::SetWindowExtEx(dc, client.Width(), client.Height(), nullptr);
        gdi::SetViewportExtEx(dc, band.Width(), band.Height(), nullptr);
        uiframe::TRect logical(0, 0, client.Width(), client.Height());
        view.PrintPreviewPage(*dc, false, logical, page);
    }
    int count = 0;

private:
    BenchView& view;
};

void BM_TwoByTwoPagePdf(benchmark::State& state) {
    Scene& scene = TheScene();
    uiframe::TPrinter printer;
    printer.SetPageLayout(false, 1);  // letter: 8.27 x 10.63 in whole centimetres
    const std::string viewPdf = (scene.directory / "view.pdf").string();
    const std::string barePdf = (scene.directory / "bare.pdf").string();
    printer.GetSetup().OutputName = viewPdf;
    // 1,600 x 1,300 ft at 100 ft to the inch: two columns and two rows.
    const FPoint low(0, 0, 0, 0), high(1600, 1300, 0, 0);
    double viewed = 0, bare = 0;
    int pages = 0;
    for (auto _ : state) {
        viewed = Median([&] {
            scene.view->ZoomToWindow(&low, &high);
            BenchPrintout printout(*scene.view, printer.GetSetup().DevMode);
            pages = printout.count;
            printer.Print(nullptr, printout, false);
        });
        bare = Median([&] {
            QPdfWriter writer(QString::fromStdString(barePdf));
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setResolution(1200);
            QPainter painter(&writer);
            const double pageWidth = 21 * 0.3937007874 * 100, pageHeight = 27 * 0.3937007874 * 100;
            const double scale = writer.width() / pageWidth;
            for (int page = 0; page < 4; ++page) {
                if (page > 0) writer.newPage();
                const double left = (page % 2) * pageWidth, top = 1300 - (page / 2) * pageHeight;
                painter.setPen(QPen(QColor(255, 0, 0), 0));
                for (const Segment& s : scene.segments)
                    painter.drawLine(QPointF((s.x1 - left) * scale, (top - s.y1) * scale),
                                     QPointF((s.x2 - left) * scale, (top - s.y2) * scale));
            }
            painter.end();
        });
    }
    state.counters["pages"] = pages;
    state.counters["view_pdf_ms"] = viewed * 1e3;
    state.counters["bare_pdf_ms"] = bare * 1e3;
    state.counters["ratio"] = bare > 0 ? viewed / bare : 0.0;
}
BENCHMARK(BM_TwoByTwoPagePdf)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
