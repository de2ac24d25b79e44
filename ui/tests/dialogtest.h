#pragma once
// What the input-dialog tests share: pictures of dialogs (the window grabbed as it looks now, saved
// as <name>.png into the test's directory and, when $RKV_UI_SHOTS names a directory, there too, to
// be looked at), and the unit system of a test run.
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <gtest/gtest.h>

#include <uiframe/testing.h>
#include <uiframe/window.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>

inline QImage SaveDialogShot(uiframe::TWindow& window, const std::filesystem::path& directory, const std::string& name) {
    uiframe::testing::Pump();
    QImage image = uiframe::GrabWindow(window).convertToFormat(QImage::Format_RGB32);
    image.save(QString::fromStdString((directory / (name + ".png")).string()));
    if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0' && std::filesystem::is_directory(keep))
        image.save(QString::fromStdString((std::filesystem::path(keep) / (name + ".png")).string()));
    return image;
}

// Sets the run's unit system as the preferences dialog leaves it: stored, saved, and read back as
// at the run's next open (Revert reloads the preferences).
inline void SetRunUnits(FGVSDocument& run, int units) {
    FPreferences* preferences = run.GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->theUnits = units;
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    ASSERT_TRUE(run.Commit(true));
    ASSERT_TRUE(run.Revert(false));
    ASSERT_EQ(run.GetUnits(), units);
}

// The run's stored preferences read again from the database; the caller forgets them.
inline FPreferences* StoredPreferences(FGVSDocument& run) {
    FPreferences* p = run.GetRunPreferences();
    EXPECT_NE(p, nullptr);
    if (p != nullptr) {
        EXPECT_GE(p->Refresh(), 0);
    }
    return p;
}

// Changes the stored preferences as another path would.
inline void ChangePreferences(FGVSDocument& run, const std::function<void(FPreferences&)>& edit) {
    FPreferences* p = run.GetRunPreferences();
    ASSERT_NE(p, nullptr);
    edit(*p);
    ASSERT_GE(p->Store(OdDEEP), 0);
    p->Forget();
}
