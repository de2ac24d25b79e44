#pragma once
// What the tests of the bars, the progress dialog and the small dialogs share: the Qt application
// (offscreen), an application object per test with the shell's services installed and a script
// of answers (message boxes, file dialogs, help, the virtual clock), and pictures of windows saved
// as PNG into the test's temporary directory (kept in $RKV_UI_SHOTS when that names a directory,
// to be looked at).
#include <gtest/gtest.h>

#include <ui/shellservices.h>

#include <uiframe/application.h>
#include <uiframe/testing.h>
#include <uiframe/window.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../../platform/gdi/tests/qt_application.h"
#include "../../platform/gdi/tests/temp_dir.h"

class BarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        app = std::make_unique<uiframe::TApplication>("RKV");
        script = std::make_unique<uiframe::testing::Script>();
        InstallShellServices(*app);
    }
    void TearDown() override {
        RemoveShellServices();
        EXPECT_EQ(script->UnexpectedRequests(), 0);
        script.reset();
        app.reset();
        uiframe::testing::Pump();
    }

    // Saves the window's picture as name.png and returns it (for probing).
    QImage Shot(uiframe::TWindow& window, const std::string& name) {
        uiframe::testing::Pump();
        QImage image = uiframe::GrabWindow(window);
        image.save(QString::fromStdString((temp.path() / (name + ".png")).string()));
        if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0' &&
                                                            std::filesystem::is_directory(keep))
            image.save(QString::fromStdString((std::filesystem::path(keep) / (name + ".png")).string()));
        return image;
    }

    TempDir temp{"rkv_ui_test"};
    std::unique_ptr<uiframe::TApplication> app;
    std::unique_ptr<uiframe::testing::Script> script;
};
