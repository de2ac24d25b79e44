// The cursor hook: what reaches an installed hook, and nothing without one or without a window.
#include <appsvc/cursor.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class RecordingHook : public FCursorHook {
public:
    void SetWindowCursor(FWindow* window, int cursorId) override {
        calls.emplace_back(window, cursorId);
    }
    std::vector<std::pair<FWindow*, int>> calls;
};

TEST(CursorHook, ReachesTheInstalledHookForAWindowOnly) {
    int someWindow = 0;
    FWindow* window = reinterpret_cast<FWindow*>(&someWindow);
    RecordingHook first;
    RecordingHook second;
    FCursorHook* before = SetCursorHook(&first);
    SetWindowCursor(window, kCursorWait);
    SetWindowCursor(nullptr, kCursorWait);
    EXPECT_EQ(SetCursorHook(&second), &first);
    SetWindowCursor(window, kCursorArrow);
    EXPECT_EQ(first.calls, (std::vector<std::pair<FWindow*, int>>{{window, kCursorWait}}));
    EXPECT_EQ(second.calls, (std::vector<std::pair<FWindow*, int>>{{window, kCursorArrow}}));

    // Without a hook nothing is shown, and nothing fails.
    EXPECT_EQ(SetCursorHook(nullptr), &second);
    SetWindowCursor(window, kCursorWait);
    EXPECT_EQ(second.calls.size(), 1u);
    SetCursorHook(before);
}

}  // namespace
