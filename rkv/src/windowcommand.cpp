// rkv's window: the application object of the ui module with the runs of the command line, and
// the screenshot aid that saves a picture of the main window and ends.
#include "windowcommand.h"

#include <ui/newprapp.h>

#include <tables/tabletemplates.h>

#include <dxfimp/dxfimportcmd.h>
#include <brismer/brisinput.h>
#include <dxfimp/dxfchain.h>
#include <dxfimp/dxfreg.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

// Waits this long after the window is shown before the picture is taken, so that the window
// manager has placed it and every bar has been laid out and painted.
constexpr int kScreenshotDelayMs = 800;

}  // namespace

bool IsCalcCommandLine(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            ++i;  // its file
            continue;
        }
        if (std::strncmp(argv[i], "--", 2) == 0) return true;
    }
    return false;
}

bool ParseWindowCommand(int argc, const char* const* argv, FWindowCommand& command, std::string& error) {
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--screenshot") {
            if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '\0') {
                error = "--screenshot needs the picture's file";
                return false;
            }
            command.screenshot = argv[++i];
        } else if (!argument.empty() && argument[0] != '-') {
            command.runs.push_back(argument);
        }
    }
    return true;
}

int RunWindowCommand(int argc, char** argv, const FWindowCommand& command) {
    int status = 0;
    std::function<void(newproApp&)> before;
    if (!command.screenshot.empty()) {
        before = [&](newproApp& app) {
            QTimer::singleShot(kScreenshotDelayMs, [&app, &command, &status] {
                uiframe::TFrameWindow* main = app.GetMainWindow();
                if (main == nullptr || !main->IsWindow()) {
                    status = 1;
                    return;
                }
                app.IdleAction(0);
                app.PumpWaitingMessages();
                const QImage picture = uiframe::GrabWindow(*main);
                if (picture.isNull() || !picture.save(QString::fromStdString(command.screenshot), "PNG")) {
                    std::cerr << "rkv: cannot save the screenshot '" << command.screenshot << "'\n";
                    status = 1;
                }
                // Ends without the closing questions (the runs opened here are unchanged), also out
                // of a message box that may still be open.
                main->Destroy();
                QCoreApplication::exit(0);
            });
        };
    }
    // The runs are opened by their whole paths, so their titles and the views' captions do not
    // depend on the directory the program was started in.
    std::vector<std::string> runs;
    for (const std::string& run : command.runs) {
        std::error_code ignored;
        const std::filesystem::path whole = std::filesystem::absolute(run, ignored);
        runs.push_back((whole.empty() ? std::filesystem::path(run) : whole.lexically_normal()).string());
    }
    // The tables' templates, menu commands and print operations.
    RegisterTableTemplates();
    // The DXF import of the input views, with its file and units dialogs.
    InstallDXFImports();
    // Command 52 of the input views: the import of the older program's card files.
    InstallBrisaImport();
    // The input views' DXF chains and paths and the plan view's DXF re-registration.
    InstallDXFChainFunctions();
    InstallDXFRegistration();
    const int loop = OwlMain(argc, argv, runs, before);
    return status != 0 ? status : loop;
}
