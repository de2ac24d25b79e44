// The cursor hook: what reaches an installed hook, and nothing without one or without a window.
#include <appsvc/cursor.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(CursorHook, ReachesTheInstalledHookForAWindowOnly) {
    int someWindow = 0;
    FWindow* window = reinterpret_cast<FWindow*>(&someWindow);
    FRecordingCursorHook first;
    FRecordingCursorHook second;
    FCursorHook* before = SetCursorHook(&first);
    SetWindowCursor(window, kCursorWait);
    SetWindowCursor(nullptr, kCursorWait);
    EXPECT_EQ(SetCursorHook(&second), &first);
    SetWindowCursor(window, kCursorArrow);
    EXPECT_EQ(first.shown, (std::vector<std::pair<FWindow*, int>>{{window, kCursorWait}}));
    EXPECT_EQ(second.shown, (std::vector<std::pair<FWindow*, int>>{{window, kCursorArrow}}));

    // Without a hook nothing is shown, and nothing fails.
    EXPECT_EQ(SetCursorHook(nullptr), &second);
    SetWindowCursor(window, kCursorWait);
    EXPECT_EQ(second.shown.size(), 1u);
    SetCursorHook(before);
}

}  // namespace
