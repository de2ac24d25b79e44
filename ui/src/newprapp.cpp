// The application object newproApp: start-up and shut-down, closing with the help program's quit,
// F1 help, new views in their MDI child frames and dropped files. Its menu commands are in
// newprapp_commands.cpp, the frame, MDI client and MDI child in newprapp_frame.cpp.
#include <ui/newprapp.h>
#include <ui/aprintout.h>
#include <ui/barrview.h>
#include <ui/batchcalc.h>
#include <ui/prnttbl.h>
#include <ui/dialogs/dialogbinding.h>
#include <ui/dialogs/prefbase.h>
#include <ui/viewtmpl.h>

#include <appsvc/settings.h>
#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>
#include <nobject/runobjects.h>
#include <appsvc/dberror.h>
#include <uiframe/services.h>

#include <ui/aboutdlg.h>
#include <ui/ctrlbar.h>
#include <ui/ftgcdwin.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>
#include <ui/arcview.h>
#include <ui/pbarview.h>
#include <ui/planview.h>
#include <ui/skewview.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>

#include <tg/tg_services.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <filesystem>

using namespace uiframe;

namespace {

// The document manager's mode: an MDI program with a File menu.
constexpr long kDocManagerMode = 6;

// The program's icon: a roadway seen from above with a receiver's sound waves beside it.
QImage DrawMainIcon() {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(90, 90, 96));
    p.drawRect(2, 4, 10, 26);
    p.setPen(QPen(QColor(250, 220, 60), 1.5, Qt::DashLine));
    p.drawLine(QPointF(7, 5), QPointF(7, 29));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(180, 120, 60));
    p.drawRect(14, 8, 3, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 90, 200), 2));
    for (int r = 4; r <= 12; r += 4) p.drawArc(QRectF(24 - r, 17 - r, 2 * r, 2 * r), -60 * 16, 120 * 16);
    p.setBrush(QColor(220, 40, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(27, 17), 3, 3);
    return image;
}

}  // namespace

newproApp::newproApp(int argc, char** argv)
    : TApplication(std::string("KVRA ") + FResultsVersion::CurrentVersion(), argc, argv) {
    InstallRunObjects();
    InstallShellServices(*this);
    SetBitmap(kMainIconResource, DrawMainIcon());
    RegisterDrawingCursors(*this);
    // The document manager starts the database engine: it runs before any argument is read.
    SetDocManager(new FOdaxDocManager(kDocManagerMode));
}

void newproApp::InitApplication() {
    // The document templates of the views. New and Open make runs with a plan view over the
    // run's shared drawing data, which every run document makes through the factory.
    InstallDrawingDataFactory();
    GetDocManager()->RegisterTemplate(MakePlanViewDocTemplate());
    // The templates of the run's other windows: the openers make them (the document manager
    // offers only the plan view above).
    RegisterViewTemplates();
    BindPlanViewTemplate();
    BindBarrierElevationViewTemplate();
    BindArcViewTemplate();
    BindParallelBarrierViewTemplate();
    BindSkewViewTemplate();
    RegisterInputDialogTemplates();
    BindPointListDialogTemplates();
    RegisterPreferenceCommands();
    // Printing of the graphic views, their preview and the print-scale dialog.
    InstallViewPrinting();
    RegisterPrintTablesCommand();
    RegisterBatchCommands();
}

newproApp::~newproApp() {
    printer.reset();
    // The main window and its bars go before the services they use.
    SetMainWindow(nullptr);
    theControlBar = nullptr;
    theStatusBar = nullptr;
    SetDocManager(nullptr);
    SetDrawingDataFactory({});
    RemoveShellServices();
}

newproApp* newproApp::Current() {
    return dynamic_cast<newproApp*>(TApplication::Current());
}

bool newproApp::CanClose() {
    const bool agreed = TApplication::CanClose();
    if (agreed) {
        if (appHelpShown) WinHelp(GetMainWindow(), kAppHelpFile, HELP_QUIT, 0);
        if (policyHelpShown) WinHelp(GetMainWindow(), kPolicyHelpFile, HELP_QUIT, 0);
    }
    return agreed;
}

bool newproApp::ProcessAppMsg(MSG& message) {
    if (message.message == WM_COMMAND && GetKeyState(VK_F1) < 0) {
        // Context help on the command, which does not run.
        WinHelp(GetMainWindow(), kAppHelpFile, HELP_CONTEXT, message.wParam);
        return true;
    }
    if (message.message == WM_KEYDOWN && message.wParam == VK_F1) {
        WinHelp(GetMainWindow(), kAppHelpFile, HELP_CONTENTS, 0);
        return true;
    }
    return TApplication::ProcessAppMsg(message);
}

void newproApp::InitInstance() {
    InitMainWindow();
    TFrameWindow* main = GetMainWindow();
    if (main == nullptr) return;
    main->Attr.acceptFiles = true;
    main->Create();
    main->ShowWindow(mainShowCommand);
    if (frame != nullptr) frame->UpdateMenuState();
    // The splash box, modeless, closes itself after 5,000 ms.
    auto* splash = new AboutDialog(main, true);
    splash->Create();
    if (!startFiles.empty()) AddFiles(startFiles);
}

void newproApp::InitMainWindow() {
    auto* client = new newproMDIClient;
    frame = new FRKVDecoratedMDIFrame(GetName(), *client);
    mainShowCommand =
        startShowCommand == kShowMinNoActive ? kShowMinNoActive : IniInitialWinSize();
    CreateToolBar(*frame);
    auto* bar = new FGVSStatusBar(frame);
    statusBar = bar;
    theStatusBar = bar;
    frame->Insert(*bar, TDecoratedFrame::Bottom);
    SetMainWindow(frame);
    TG_INITGEOMETRY();
}

void newproApp::CreateToolBar(FRKVDecoratedMDIFrame& target) {
    auto* bar = new FGVSControlBar(&target);
    theControlBar = bar;
    toolBarLocation = 0;
    target.Insert(*bar, kToolBarLocations[toolBarLocation]);
}

newproMDIClient* newproApp::MDIClient() const {
    return frame != nullptr ? dynamic_cast<newproMDIClient*>(frame->GetClientWindow()) : nullptr;
}

FGVSDocument* newproApp::CurrentRun() const {
    TDocManager* manager = GetDocManager();
    return manager != nullptr ? dynamic_cast<FGVSDocument*>(manager->GetCurrentDoc()) : nullptr;
}

void newproApp::EvNewView(TView& view) {
    uint8_t shrink = 0;
    int32_t icon = 0;
    view.GetProperty(kViewPropertyShrinkToClient, &shrink, 0);  // as data
    view.GetProperty(kViewPropertyIcon, &icon, 0);
    TFrameWindow* main = GetMainWindow();
    auto* client = main != nullptr ? dynamic_cast<TMDIClient*>(main->GetClientWindow()) : nullptr;
    TWindow* window = view.GetWindow();
    if (client == nullptr || window == nullptr) return;
    auto* child = new newproMDIChild(*client, window, shrink != 0);
    if (client->IsWindow()) {
        child->Create();
        child->SetIcon(LoadBitmap(icon));
    }
}

void newproApp::EvDropFiles(const std::vector<std::string>& paths) {
    AddFiles(paths);
}

void newproApp::AddFiles(const std::vector<std::string>& paths) {
    TDocManager* manager = GetDocManager();
    if (manager == nullptr) return;
    for (std::string path : paths) {
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
        TDocTemplate* tpl = manager->MatchTemplate(path);
        // A name without an extension has the empty one, as the platform's own rule has it: a run's
        // directory ("demo-run") matches the runs' filter "*.*".
        const std::string name = std::filesystem::path(path).filename().string();
        if (tpl == nullptr && !name.empty() && name.find('.') == std::string::npos)
            tpl = manager->MatchTemplate(path + ".");
        if (tpl != nullptr) manager->CreateDoc(tpl, path);
    }
}

void newproApp::SetProgramDirectory(const char* path) {
    const std::string directory = ProgramDirectoryOf(path);
    if (directory.empty()) return;
    programDirectory = directory;
    // The calculation looks for its switch files in the same directory.
    if (directory.back() == '/') ::SetProgramDirectory(directory);
}

TPrinter& newproApp::Printer() {
    if (!printer) printer = std::make_unique<TPrinter>();
    return *printer;
}

int OwlMain(int argc, char** argv, const std::vector<std::string>& runs,
            const std::function<void(newproApp&)>& before) {
    newproApp app(argc, argv);
    ApplyIniArgument(argc, argv);
    // The engine started before the settings file was known: the master dictionary it names is
    // made now when this is its first start.
    if (auto* manager = dynamic_cast<FOdaxDocManager*>(app.GetDocManager()))
        manager->EnsureMasterDictionary();
    app.SetProgramDirectory(argc > 0 ? argv[0] : nullptr);
    app.SetStartFiles(runs);
    if (before) before(app);
    return app.Run();
}
