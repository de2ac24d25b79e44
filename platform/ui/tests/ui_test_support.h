#pragma once
// What the framework's tests share: the Qt application (offscreen, made once with the leak checker
// paused over the font set-up), an application object per test with a script, and temporary
// directories (gdi's test helpers).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../../gdi/tests/qt_application.h"
#include "../../gdi/tests/temp_dir.h"
#include "uiframe/application.h"
#include "uiframe/testing.h"

namespace uiframe_test {

using ::TempDir;

// A test with an application object and a script of answers; nothing of it outlives the test.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        app_ = std::make_unique<uiframe::TApplication>("Test");
        script_ = std::make_unique<uiframe::testing::Script>();
    }
    void TearDown() override
    {
        EXPECT_EQ(script_->UnexpectedRequests(), 0);
        script_.reset();
        app_.reset();
        uiframe::testing::Pump();
    }
    uiframe::TApplication& app() { return *app_; }
    uiframe::testing::Script& script() { return *script_; }

    std::unique_ptr<uiframe::TApplication> app_;
    std::unique_ptr<uiframe::testing::Script> script_;
};

} // namespace uiframe_test
