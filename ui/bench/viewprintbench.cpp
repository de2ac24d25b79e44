// Pages per second of a graphic view printed to PDF through the program's printout (APXPrintOut:
// the MDI child resized to each page, the scaled mapping, the child painting the page through the
// installed view printing, the framework's printer) against the drawing kernel drawing the same
// pages of the same view straight onto a QPdfWriter (the view's page drawing on a device over the
// writer, no printout and no printer). Median of 20 runs after 3 warm-ups; the ratio is printed.
// The drawing: a perspective view of 100 barriers of 101 points (10^4 kernel lines) laid out at
// 25 ft to the inch on letter paper (16 pages). The view has no run, so its pages carry no plot
// sheet on either side.
#include <ui/aprintout.h>
#include <ui/fobjprint.h>
#include <ui/ftgdata.h>
#include <ui/newprapp.h>
#include <ui/persview.h>

#include <appsvc/settings.h>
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

#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kBarriers = 100;
constexpr int kPointsPerBarrier = 101;
constexpr double kFeetPerInch = 25.0;

// The perspective view laid out at a fixed scale without a run's preferences.
class BenchPerspective : public FPerspectiveView {
public:
    using FPerspectiveView::FPerspectiveView;
    int LayoutPrintPages(const uiframe::DEVMODE* mode) override {
        savedPrintMinimum->X() = extentsMinimum->GetX();
        savedPrintMinimum->Y() = extentsMinimum->GetY();
        savedPrintMaximum->X() = extentsMaximum->GetX();
        savedPrintMaximum->Y() = extentsMaximum->GetY();
        FPrintSettings settings;
        settings.printScale = kFeetPerInch;
        settings.paperUnit = 1.0;
        return LayoutPageList(*extentsMinimum, *extentsMaximum, settings, mode, nullptr, pages);
    }
};

struct Scene {
    fs::path directory;
    std::unique_ptr<uiframe::testing::Script> script;
    std::unique_ptr<newproApp> app;
    std::unique_ptr<uiframe::TDocument> document;
    BenchPerspective* view = nullptr;
    std::unique_ptr<FTGData> data;
    newproMDIChild* child = nullptr;

    Scene() {
        uiframe::testing::EnsureQt();
        std::string pattern = (fs::temp_directory_path() / "ui-printbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        ::setenv("XDG_DATA_HOME", directory.c_str(), 1);
        std::ofstream(directory / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\n";
        SetIniFileName((directory / "rkv2.ini").c_str());
        script = std::make_unique<uiframe::testing::Script>();
        app = std::make_unique<newproApp>();
        app->InitInstance();
        InstallViewPrinting();
        document = std::make_unique<uiframe::TDocument>(nullptr);
        view = new BenchPerspective(*document);
        data = std::make_unique<FTGData>(nullptr, view);
        view->SetDrawingData(data.get());
        child = new newproMDIChild(*app->MDIClient(), view, false);
        child->Create();
        uiframe::testing::Pump();
        for (int b = 0; b < kBarriers; ++b) {
            const float y = 4.0f * static_cast<float>(b), z = 10.0f + 2.0f * static_cast<float>(b % 5);
            for (int p = 0; p + 1 < kPointsPerBarrier; ++p) {
                const float x = 16.0f * static_cast<float>(p);
                const FPoint a(x, y + static_cast<float>(p % 2) * 2.0f, z, 0);
                const FPoint c(x + 16.0f, y + static_cast<float>((p + 1) % 2) * 2.0f, z, 0);
                TG_ENTITY* line = data->CreateLineEntity(&a, &c, 1, "Brrr", "BYLAYER");
                if (TG_UPDATE_ENTITY_LIST(data->GetDataArea(), TG_ADD, 0, line) < 0)
                    TG_PURGE_ENTITY(line);
            }
        }
        ZoomAll();
    }
    ~Scene() {
        child = nullptr;
        app.reset();  // the main window takes the child and its view with it
        data.reset();
        document.reset();
        script.reset();
        SetViewPrinting({});
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    void ZoomAll() {
        const FPoint low(0, 0, 0, 0), high(1600, 400, 0, 0);
        view->ZoomToWindow(&low, &high);
    }
};

void BM_PerspectivePagesToPdf(benchmark::State& state) {
    Scene scene;
    uiframe::TPrinter& printer = scene.app->Printer();
    printer.SetPageLayout(false, 1);
    const std::string printed = (scene.directory / "printed.pdf").string();
    const std::string straight = (scene.directory / "straight.pdf").string();
    printer.GetSetup().OutputName = printed;
    int pages = 0;
    double throughPrintout = 0, drawnStraight = 0;
    for (auto _ : state) {
        throughPrintout = viewbench::Median([&] {
            scene.ZoomAll();
            scene.app->SetPrinting(true);
            APXPrintOut printout(&printer, "bench", scene.child, true);
            pages = printer.GetSetup().MaxPage;
            printer.Print(nullptr, printout, false);
            scene.app->SetPrinting(false);
        });
        // The straight side draws at the printer's resolution into a view already sized as the
        // printout sizes it for a page (the page in screen pixels), so both draw the same lines.
        uiframe::TPrintDC printerDC(printer.GetSetup());
        const int resolution = printerDC.caps(gdi::LOGPIXELSX);
        gdi::ScreenDevice screen;
        const uiframe::TRect before = scene.child->GetWindowRect();
        const uiframe::TRect client = scene.child->GetClientRect();
        const int pageWidth = printerDC.caps(gdi::HORZRES) * screen.caps(gdi::LOGPIXELSX) / resolution;
        const int pageHeight = printerDC.caps(gdi::VERTRES) * screen.caps(gdi::LOGPIXELSY) / resolution;
        scene.app->SetPrinting(true);
        scene.child->SetWindowPos(0, 0, pageWidth + before.Width() - client.Width(),
                                  pageHeight + before.Height() - client.Height(),
                                  uiframe::SWP_NOMOVE | uiframe::SWP_NOZORDER);
        drawnStraight = viewbench::Median([&] {
            scene.ZoomAll();
            const int count = scene.view->LayoutPrintPages(printer.GetSetup().GetDevMode());
            QPdfWriter writer(QString::fromStdString(straight));
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(resolution);
            QPainter painter(&writer);
            gdi::PainterDevice dc(&painter);
            const uiframe::TRect viewClient = scene.view->GetClientRect();
            gdi::SetMapMode(&dc, gdi::MM_ANISOTROPIC);
            gdi::SetWindowExtEx(&dc, viewClient.Width(), viewClient.Height(), nullptr);
            gdi::SetViewportExtEx(&dc, writer.width(), writer.height(), nullptr);
            for (int page = 1; page <= count; ++page) {
                if (page > 1) writer.newPage();
                uiframe::TRect logical(0, 0, viewClient.Width(), viewClient.Height());
                scene.view->PrintPreviewPage(dc, false, logical, page);
            }
            painter.end();
            scene.view->EndPrint();
        });
        scene.child->SetWindowPos(0, 0, before.Width(), before.Height(),
                                  uiframe::SWP_NOMOVE | uiframe::SWP_NOZORDER);
        scene.app->SetPrinting(false);
    }
    // The two files, to see that both sides wrote the same kind of pages.
    std::error_code ignored;
    state.counters["printout_kb"] = static_cast<double>(fs::file_size(printed, ignored)) / 1024.0;
    state.counters["straight_kb"] = static_cast<double>(fs::file_size(straight, ignored)) / 1024.0;
    state.counters["pages"] = pages;
    state.counters["printout_pages_per_s"] = throughPrintout > 0 ? pages / throughPrintout : 0.0;
    state.counters["straight_pages_per_s"] = drawnStraight > 0 ? pages / drawnStraight : 0.0;
    state.counters["ratio"] = drawnStraight > 0 ? throughPrintout / drawnStraight : 0.0;
}
BENCHMARK(BM_PerspectivePagesToPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
