// Timers, the local clock and the host name.
#include <odbasics/odclock.h>
#include <odbasics/odconfig.h>
#include <odbasics/odtimer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

// A tick count the test moves by hand.
uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now; }

TEST(WindowsTimerTest, IsTimeOverRestartsTheInterval) {
    g_now = 1000;
    WindowsTimer timer(&FakeTicks);
    timer.Start();
    g_now = 2999;
    EXPECT_EQ(timer.IsTimeOver(2, 1), 0);
    g_now = 3000;  // two seconds after Start
    EXPECT_EQ(timer.IsTimeOver(2, 1), 1);
    EXPECT_EQ(timer.StartTick(), 3000u);
    EXPECT_EQ(timer.IsTimeOver(2, 1), 0);  // immediately afterwards
    g_now = 5500;
    EXPECT_EQ(timer.IsTimeOver(2, 0), 1);  // no restart
    EXPECT_EQ(timer.StartTick(), 3000u);
    EXPECT_EQ(timer.IsTimeOver(0, 0), 1);
}

TEST(WindowsTimerTest, StopAccumulatesAndWrapsLikeATickCount) {
    g_now = 0xFFFFFF00u;
    WindowsTimer timer(&FakeTicks);
    timer.Start();
    g_now = 0x100;  // the tick count wrapped
    EXPECT_EQ(timer.Stop(), 0x200u);
    g_now = 0x300;
    EXPECT_EQ(timer.Stop(), 0x400u);  // a second Stop adds the whole time since Start again
    EXPECT_EQ(timer.Milliseconds(), 0x600u);
    EXPECT_DOUBLE_EQ(timer.Seconds(), 1.536);
    EXPECT_EQ(timer.TicksPerSecond(), 1000);

    g_now = 0xFFFFF000u;
    timer.Start();
    g_now = 0x1000;
    EXPECT_EQ(timer.IsTimeOver(8, 0), 1);  // 0x2000 ms = 8.192 s across the wrap
    EXPECT_EQ(timer.IsTimeOver(9, 0), 0);

    timer.Reset();
    EXPECT_EQ(timer.StartTick(), 0u);
    EXPECT_EQ(timer.Milliseconds(), 0u);
    EXPECT_DOUBLE_EQ(timer.Seconds(), 0.0);
}

TEST(WindowsTimerTest, LongIntervalsDoNotWrapTheLimit) {
    g_now = 0;
    WindowsTimer timer(&FakeTicks);
    timer.Start();
    g_now = 1000;
    // 5,000,000 s * 1000 does not fit 32 bits; the limit must not wrap to a small value.
    EXPECT_EQ(timer.IsTimeOver(5000000u, 0), 0);
}

TEST(WindowsTimerTest, MakeTimerAndTheBase) {
    std::unique_ptr<Timer> timer(Timer::MakeTimer());
    ASSERT_NE(dynamic_cast<WindowsTimer*>(timer.get()), nullptr);
    EXPECT_EQ(timer->TicksPerSecond(), 1000);
    timer->Start();
    EXPECT_LT(timer->Stop(), 60000u);  // real ticks: monotonic, a small difference

    Timer base;
    base.Start();
    EXPECT_EQ(base.Stop(), 0u);
    EXPECT_EQ(base.IsTimeOver(0, 1), 0);
    EXPECT_EQ(base.Seconds(), 0.0);
    EXPECT_EQ(base.TicksPerSecond(), 0);
}

TEST(ClockTest, DateAndTimeComeFromTheLocalClock) {
    // Read the clock around the calls; retry if a second boundary fell in between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::time_t before = std::time(nullptr);
        bdate date{};
        btime time{};
        bksgetdate(&date);
        bksgettime(&time);
        std::time_t after = std::time(nullptr);
        if (before != after) continue;
        std::tm tm{};
        ::localtime_r(&before, &tm);
        EXPECT_EQ(date.year, tm.tm_year + 1900);
        EXPECT_EQ(date.month, tm.tm_mon + 1);
        EXPECT_EQ(date.day, tm.tm_mday);
        EXPECT_EQ(time.hour, tm.tm_hour);
        EXPECT_EQ(time.minute, tm.tm_min);
        EXPECT_EQ(time.second, tm.tm_sec);
        EXPECT_EQ(time.timezone, static_cast<int32_t>(::timezone));
        return;
    }
    FAIL() << "the clock kept moving";
}

TEST(HostnameTest, WritesTheNameWithinTheSize) {
    char expected[300] = {};
    ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);

    char buffer[300];
    EXPECT_EQ(OdGetHostname(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, expected);

    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(OdGetHostname(small, 3), 0);
    EXPECT_EQ(std::string(small), std::string(expected).substr(0, 2));

    char untouched[4] = "abc";
    EXPECT_EQ(OdGetHostname(untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(OdGetHostname(nullptr, 10), 0);
}

}  // namespace
