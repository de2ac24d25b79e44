// Calculate Contour from end to end through the program's own dialogs: a stored run with a roadway,
// two barrier designs and a contour zone; the launch form answered by clicks; the real level
// calculator and the build's contouring program; the contour lines on "Contr DXF"; the set saved
// through the save dialog and loaded into a second plan view; the grid file kept under a new name.
#include <ui/dialogs/bdopndlg.h>
#include <ui/filedialogs.h>
#include <ui/shellservices.h>

#include <calcsnd/contourcmd.h>
#include <calcsnd/contourdxf.h>
#include <calcsnd/functionlock.h>

#include <appsvc/planview.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <QListWidget>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "inputdlg_fixture.h"

using namespace uiframe;

namespace {

namespace fs = std::filesystem;

// A click (press and release) on row index of a list box, as the mouse gives it to the viewport.
void ClickRow(TListBox& list, int index) {
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    ASSERT_NE(widget, nullptr);
    ASSERT_LT(index, widget->count());
    QWidget* viewport = widget->viewport();
    const QPoint at = widget->visualItemRect(widget->item(index)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

// The entities of a drawing's layer: all of them, and the polylines among them.
struct LayerCount {
    int all = 0;
    int polylines = 0;
};
LayerCount CountOn(TG_DATA_AREA* drawing, const char* layer) {
    LayerCount count;
    if (drawing == nullptr || drawing->entities == nullptr) return count;
    for (const LL_ITEM* item = drawing->entities->head; item != nullptr; item = item->next) {
        const auto* entity = static_cast<const TG_ENTITY*>(item->data);
        if (entity == nullptr || entity->layer == nullptr || std::string(entity->layer) != layer) continue;
        ++count.all;
        if (entity->type == TG_POLYLINE) ++count.polylines;
    }
    return count;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ContourEndToEnd : public inputdlg_test::InputDialogTest {
protected:
    void SetUp() override {
        InputDialogTest::SetUp();
        if (HasFatalFailure()) return;
        // The contouring program with its template in a program directory of the test, and the
        // drawing kernel's message file where the settings' TGLINK points.
        const fs::path program = directory / "program";
        fs::create_directories(program);
        fs::copy_file(fs::path(RKV_CONTOUR_PROGRAM).parent_path() / "rkvtmplt.cfg", program / "rkvtmplt.cfg");
        SetProgramDirectory(program.string());
        fs::create_directories(directory / "MSG");
        fs::copy_file(TG_MESSAGE_FILE, directory / "MSG" / "TGMSG.DAT");
        WriteSettings("[RKV]\nMasterDictionary=DICT/RUN\nTGLINK=" + directory.string() +
                      "\n[NMPLOT]\nNMPlotExecutable=" + std::string(RKV_CONTOUR_PROGRAM) + "\n");
        SetIniFileName(iniPath.c_str());

        InstallShellServices(*app);
        previousLaunch = SetContourLaunchUi(nullptr);
        InstallContourLaunchForms();
        previousFiles = SetFileDialogUi(nullptr);
        InstallFileDialogForms();

        run = MakeRun("e2e", 0, 0, [](FGVSDocument& r) {
            EXPECT_EQ(rundoc_test::StoreRoadwayAndReceiver(r.GetBase()), 0);
            for (const char* name : {"Plain", "Chosen"}) {
                auto* design = new FBarrierDesign();
                design->theName = name;
                EXPECT_GE(design->Assign(r.GetBase()), 0);
                EXPECT_GE(design->Store(OdDEEP), 0);
                design->Forget();
            }
            // 100 ft on each side of the roadway's middle: a 7 x 7 grid, not refined.
            auto* zone = new FContourZone();
            EXPECT_GE(zone->Assign(r.GetBase()), 0);
            zone->theName = "Zone 1";
            zone->theContourTolerance = 1;
            zone->theMinimumGridSpacing = 40.0f;
            zone->theGridHeight = 5.0f;
            for (const auto& [x, y] : {std::pair{400.0f, -100.0f}, {600.0f, -100.0f}, {600.0f, 100.0f},
                                       {400.0f, 100.0f}}) {
                auto* point = new FPoint();
                EXPECT_GE(point->Assign(r.GetBase()), 0);
                point->X() = x;
                point->Y() = y;
                EXPECT_GE(zone->GetPointSet()->Append(point, 1), 0);
                point->Forget();
            }
            EXPECT_GE(zone->Store(OdDEEP), 0);
            zone->Forget();
        });
        ASSERT_NE(run, nullptr);
        zone = run->FindContourZoneByName("Zone 1");
        ASSERT_NE(zone, nullptr);
        runDirectory = directory / "e2e";

        // The real calculator, recording the design the launch form handed over. The windowed
        // gauge polls the contouring program on the window timer: each pause moves the virtual
        // clock on by one polling period instead of sleeping.
        seams.pause = [] { uiframe::testing::AdvanceTimers(2000); };
        seams.makeCalculator = [this](int32_t kind, FRunDocument* document, float gridHeight,
                                      FBarrierDesign* first, FBarrierDesign* second, FWindow* window,
                                      FPreferences* preferences) {
            const char* name = first != nullptr ? first->theName.StrGet() : nullptr;
            calculatorDesigns.push_back(name != nullptr ? name : "");
            return MakeContourCalculator(kind, document, gridHeight, first, second, window, preferences);
        };
    }
    void TearDown() override {
        selection.reset();
        SetFileDialogUi(previousFiles);
        SetContourLaunchUi(previousLaunch);
        RemoveShellServices();
        if (zone != nullptr) zone->Forget();
        SetProgramDirectory("");
        InputDialogTest::TearDown();
    }

    FGVSDocument* run = nullptr;
    FContourZone* zone = nullptr;
    fs::path runDirectory;
    std::unique_ptr<FTestViewEntity> selection;
    FContourCommandSeams seams;
    std::vector<std::string> calculatorDesigns;
    FContourLaunchUi* previousLaunch = nullptr;
    FFileDialogUi* previousFiles = nullptr;
};

TEST_F(ContourEndToEnd, LaunchedByClicksSavedLoadedAndTheGridKept) {
    FTestPlanView view(run);
    selection = std::make_unique<FTestViewEntity>(kContourZoneEntityKind, zone);
    view.Select(selection.get());

    // The launch form: the second design picked by a click on its row, then OK.
    std::string caption;
    std::vector<std::string> listed;
    std::string typedName;
    script->OnNextModal([&](TWindow* modal) {
        auto* dialog = dynamic_cast<TDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        Pump();
        caption = dialog->GetCaption();
        auto* list = dynamic_cast<TListBox*>(dialog->ChildWithId(kDesignNameList));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->GetCount(); ++i) listed.push_back(list->GetString(i));
        ClickRow(*list, 1);
        Pump();
        typedName = dynamic_cast<TEdit*>(dialog->ChildWithId(kDesignNameEdit))->GetText();
        Shot(*dialog, "contour-e2e-launch");
        uiframe::testing::ClickId(*dialog, IDOK);
        Pump();
        if (dialog->GetWidget() != nullptr && dialog->GetWidget()->isVisible()) dialog->CmCancel();
    });

    CalculateContours(view, 0, &seams);

    EXPECT_EQ(caption, "Calculate Sound Level Contour");
    EXPECT_EQ(listed, (std::vector<std::string>{"Plain", "Chosen"}));
    EXPECT_EQ(typedName, "Chosen");
    EXPECT_EQ(calculatorDesigns, (std::vector<std::string>{"Chosen"}));
    EXPECT_TRUE(script->MessageBoxes().empty());
    EXPECT_FALSE(CalculationLock().IsLocked());

    // Contour lines on the contour layer, the grid attached as unsaved.
    ASSERT_TRUE(view.tracker.HasContours());
    EXPECT_EQ(view.tracker.GetKind(), 0);
    const LayerCount calculated = CountOn(view.DocumentDrawing(), kContourLayer);
    EXPECT_GT(calculated.polylines, 0);
    ASSERT_TRUE(view.tracker.IsGridAttached());
    const fs::path temporaryGrid = runDirectory / "temp.grd";
    EXPECT_EQ(fs::path(view.tracker.GridFilePath()), temporaryGrid);
    ASSERT_TRUE(fs::exists(temporaryGrid));
    const std::string grid = Bytes(temporaryGrid);

    // Save Contour Set: a bare name gets the kind's extension.
    script->AnswerFileDialogs({{IDOK, (runDirectory / "lines").string()}});
    view.tracker.SaveContourSet();
    const fs::path set = runDirectory / "lines.slc";
    ASSERT_TRUE(fs::exists(set));
    EXPECT_GT(fs::file_size(set), 0u);
    EXPECT_FALSE(view.tracker.HasContours());
    EXPECT_EQ(script->FileDialogTitles().back(), "Save Contour Set");

    // Load Contour Set on a second view of the run reads back as many entities.
    FTestPlanView second(run);
    script->AnswerFileDialogs({{IDOK, set.string()}});
    second.tracker.LoadContourSet();
    const LayerCount loaded = CountOn(second.DocumentDrawing(), kContourLayer);
    EXPECT_EQ(loaded.all, calculated.all);
    EXPECT_EQ(loaded.polylines, calculated.polylines);

    // Save Grid File: the grid moves to the new name and stays attached there, as saved.
    script->AnswerFileDialogs({{IDOK, (runDirectory / "kept").string()}});
    view.tracker.SaveGridFile();
    const fs::path kept = runDirectory / "kept.grd";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(temporaryGrid));
    EXPECT_EQ(Bytes(kept), grid);
    EXPECT_EQ(fs::path(view.tracker.GridFilePath()), kept);
    EXPECT_EQ(view.tracker.GridFileName(), "KEPT.GRD");
    EXPECT_FALSE(view.tracker.IsGridAttached());
    EXPECT_TRUE(script->MessageBoxes().empty());
}

}  // namespace
