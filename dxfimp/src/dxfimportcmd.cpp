// The Import DXF File command of the input views (see dxfimp/dxfimportcmd.h).
//
// The run's database work of one import is one transaction: the deletion of the earlier DXF
// polylines and the conversion of the new drawing. Cancel or a failure aborts it, so the run's
// DXF polylines are as they were and their screen entities are built again; the background wiped
// before the question stays wiped (it lives only in the drawing data).
#include <dxfimp/dxfimportcmd.h>

#include <dxfimp/dxffileimport.h>
#include <dxfimp/dxfwallpaper.h>

#include <ui/dxfunitsdlg.h>
#include <ui/fileopendlg.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/gvsview.h>
#include <ui/iobjview.h>
#include <ui/odaxdoc.h>
#include <ui/shellservices.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// View notification: redraw.
constexpr int16_t kNotifyRedraw = 26;
// Screen entities of an object: add and remove (FTGData::AddObjectEntities).
constexpr int16_t kDXFEntitiesAdd = 0;
constexpr int16_t kDXFEntitiesRemove = 2;
constexpr int kStepEvery = 5;
constexpr const char* kImportTitle = "Import DXF File";
constexpr const char* kBackgroundCheckBox = "Import As Background";
constexpr const char* kGaugeTitle = "Importing DXF";
constexpr const char* kWipingBackground = "Wiping background off...";

// The console file question: no file.
class FConsoleDXFFileUi : public FDXFFileUi {
public:
    bool AskDXFFile(FWindow*, std::string*, bool*) override { return false; }
};

// The file-open dialog with its check box "Import As Background".
class FWindowDXFFileUi : public FDXFFileUi {
public:
    bool AskDXFFile(FWindow* window, std::string* path, bool* background) override {
        uiframe::TOpenSaveDialog::TData data(
            uiframe::OFN_HIDEREADONLY | uiframe::OFN_PATHMUSTEXIST | uiframe::OFN_FILEMUSTEXIST,
            "DXF File (*.dxf)|*.dxf|", "", "dxf");
        FFileOpenDialog dialog(AsTWindow(window), data, kBackgroundCheckBox, kFileOpenTemplate, kImportTitle);
        if (dialog.Execute() != uiframe::IDOK) return false;
        *path = data.FileName;
        *background = dialog.IsChecked();
        return true;
    }
};

// The units dialog of the program.
class FWindowDXFUnitsUi : public FDXFUnitsUi {
public:
    bool AskUnits(FWindow* window, int32_t* index) override {
        const int32_t before = *index;
        DxfUnitsDlg dialog(AsTWindow(window), index);
        dialog.Execute();
        // The dialog always ends with 2; OK is known by the index it wrote.
        return *index != before;
    }
};

FConsoleDXFFileUi& ConsoleFileUi() {
    static FConsoleDXFFileUi ui;
    return ui;
}
FDXFFileUi* installedFileUi = nullptr;

void ShowError(FWindow* window, int stringId) {
    AskUser(window, ProgramString(stringId).c_str(), kDXFImportCaption, OdMB_OK | OdMB_ICONERROR);
}

// "DXFMSG.DAT" in the program directory (a Linux program's current directory says nothing about
// the installation).
bool MessageFilePresent() {
    const std::string path = GetProgramDirectory() + kDXFMessageFile;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

bool HasDXFPolylines(FGVSDocument* run) {
    FDXFPolylineAllSet* extent = run != nullptr ? run->DXFPolylines() : nullptr;
    return extent != nullptr && extent->GetNum() != 0;
}

int EntityCount(FTGData* drawing) {
    TG_DATA_AREA* area = drawing != nullptr ? drawing->GetDataArea() : nullptr;
    return area != nullptr && area->entities != nullptr ? area->entities->count : 0;
}

// Adds the screen entities of every DXF polyline of the run to drawing under the gauge; a failing
// get is reported and the walk goes on.
void BuildDXFObjectEntities(FWindow* window, OdBase* database, FTGData* drawing, FGaugeDialog& gauge) {
    FDXFPolylineAllSet extent(database);
    gauge.SetLine1Resource(kMsgDXFBuildingEntities);
    gauge.ClearLine2();
    gauge.SetRange(0, static_cast<int>(extent.GetNum()));
    int count = 0;
    for (int walk = extent.Seek(0, OdSTART); walk == 0; walk = extent.Seek(1, OdCURRENT)) {
        FDXFPolyline* polyline = nullptr;
        const int got = extent.Get(polyline, 0, OdCURRENT, nullptr, nullptr);
        if (polyline == nullptr) {
            ReportDbError(window, got < 0 ? got : OdERR_END_OF_SET, kDXFImportSource, __LINE__);
            continue;
        }
        drawing->AddObjectEntities(polyline, kDXFEntitiesAdd, true, false);
        extent.Unget(polyline);
        gauge.Step(++count, kStepEvery, true);
    }
}

class FImportWaitCursor {
public:
    explicit FImportWaitCursor(FWindow* window) : window(window) { SetWindowCursor(window, kCursorWait); }
    ~FImportWaitCursor() { SetWindowCursor(window, kCursorArrow); }

private:
    FWindow* window;
};

}  // namespace

FDXFFileUi& CurrentDXFFileUi() { return installedFileUi != nullptr ? *installedFileUi : ConsoleFileUi(); }

FDXFFileUi* SetDXFFileUi(FDXFFileUi* ui) {
    FDXFFileUi* previous = &CurrentDXFFileUi();
    installedFileUi = ui;
    return previous;
}

int RemoveDXFObjectEntities(OdBase* database, FTGData* drawing, FGaugeDialog* gauge) {
    if (database == nullptr || drawing == nullptr) return 0;
    FDXFPolylineAllSet extent(database);
    if (gauge != nullptr) gauge->SetRange(0, static_cast<int>(extent.GetNum()));
    FWindow* window = gauge != nullptr ? gauge->Parent() : nullptr;
    int count = 0;
    for (int walk = extent.Seek(0, OdSTART); walk == 0; walk = extent.Seek(1, OdCURRENT)) {
        FDXFPolyline* polyline = nullptr;
        const int got = extent.Get(polyline, 0, OdCURRENT, nullptr, nullptr);
        if (polyline == nullptr) {
            const int failed = got < 0 ? got : OdERR_END_OF_SET;
            ReportDbError(window, failed, kDXFImportSource, __LINE__);
            return failed;
        }
        drawing->AddObjectEntities(polyline, kDXFEntitiesRemove, true, false);
        extent.Unget(polyline);
        if (gauge != nullptr) gauge->Step(++count, kStepEvery, true);
    }
    return 0;
}

bool ImportDXFFile(FInputObjectView* view, bool* background, FTGData* drawing) {
    if (view == nullptr || background == nullptr) return false;
    FWindow* window = AsFWindow(view);
    FGVSDocument* run = view->GetRunDocument();
    if (run == nullptr || run->GetBase() == nullptr) return false;
    OdBase* database = run->GetBase();

    if (!MessageFilePresent()) {
        ShowError(window, kMsgDXFMessageFileMissing);
        return false;
    }
    std::string path;
    bool asBackground = false;
    if (!CurrentDXFFileUi().AskDXFFile(window, &path, &asBackground)) return false;
    *background = asBackground;

    auto gauge = std::make_unique<FGaugeDialog>(window, 0, 100, kGaugeTitle);
    gauge->Create();
    gauge->SetLine1(kWipingBackground);
    gauge->ClearLine2();
    gauge->EnableOk(false);
    gauge->EnableCancel(false);

    TG_DATA_AREA* shared = drawing != nullptr ? drawing->GetDataArea() : nullptr;
    bool wiped = RemoveLayerEntities(shared, kDXFBackgroundLayer);
    wiped = RemoveLayerBlocks(shared, kDXFBackgroundLayer) || wiped;

    // One transaction for the run's part of the import: the earlier polylines' deletion and the
    // new conversion are kept or undone together.
    const int begun = database->BeginTransaction();
    if (begun < 0) {
        gauge.reset();
        ReportDbError(window, begun, kDXFImportSource, __LINE__);
        return false;
    }
    bool removedEarlier = false;
    if (HasDXFPolylines(run)) {
        if (AskUser(window, ProgramString(kMsgDXFDestroyPrevious).c_str(), kDXFImportCaption,
                    OdMB_YESNO | OdMB_ICONQUESTION) != kAnswerYes) {
            database->AbortTransaction();
            gauge.reset();
            if (wiped) NotifyViewsEvent(view, kNotifyRedraw, 1, false);
            return false;
        }
        FImportWaitCursor wait(window);
        gauge->SetLine1Resource(kMsgDXFDroppingObjects);
        gauge->ClearLine2();
        if (drawing != nullptr) RemoveDXFObjectEntities(database, drawing, gauge.get());
        removedEarlier = true;
        gauge->SetLine1Resource(kMsgDXFDroppingObjects);
        gauge->ClearLine2();
        PurgeDXFPolylines(database, gauge.get());
        NotifyViewsEvent(view, kNotifyRedraw, 1, false);
    }

    bool completed = false;
    {
        FImportWaitCursor wait(window);
        const int entitiesBefore = EntityCount(drawing);
        if (asBackground) {
            FDXFWallpaperImport importer(window, path.c_str(), database);
            completed = ProcessDXF(importer, gauge.get(), true) == 1;
            if (completed) {
                MoveImportedEntities(importer, shared);
                MoveImportedBlocks(importer, shared);
                importer.Finish(view->GetDrawingData(), entitiesBefore);
            }
        } else {
            FDXFFileImport importer(window, path.c_str(), database);
            completed = ProcessDXF(importer, gauge.get(), true) == 1 && importer.FailureStatus() == 0;
            if (completed) {
                MoveImportedEntities(importer, shared);
                MoveImportedBlocks(importer, shared);
            }
        }
    }
    // Cancel belongs to the passes of the import only.
    gauge->EnableCancel(false);
    int closed = completed ? database->CommitTransaction() : database->AbortTransaction();
    if (completed && closed < 0) {
        ReportDbError(window, closed, kDXFImportSource, __LINE__);
        database->AbortTransaction();
        completed = false;
    }
    // After an abort the earlier polylines are back: so are their screen entities.
    if ((completed || removedEarlier) && drawing != nullptr && HasDXFPolylines(run)) {
        FImportWaitCursor wait(window);
        BuildDXFObjectEntities(window, database, drawing, *gauge);
    }
    gauge.reset();
    if (wiped || completed || removedEarlier) {
        NotifyViewsEvent(view, kNotifyRedraw, 1, false);
        view->ZoomFullView();
    }
    return completed;
}

void InstallDXFImports() {
    static FWindowDXFFileUi fileUi;
    static FWindowDXFUnitsUi unitsUi;
    SetDXFFileUi(&fileUi);
    SetDXFUnitsUi(&unitsUi);
    InputImportFunctions().importDXFFile = ImportDXFFile;
}
