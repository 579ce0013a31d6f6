#include "shows/show_clock.h"

#include <optional>

#include <gtest/gtest.h>

#include "testing/log_capture.h"

namespace {

// Frames at steady times with the backing track's position (or none) and the show time
// each must give, in ms after the show's start at 5000.
TEST(ShowClock, FollowsTheBackingTrack) {
    struct Frame {
        uint32_t steady;
        std::optional<uint32_t> audio;
        uint32_t elapsed;
    };
    const Frame frames[] = {
        {5000, 0, 0},
        {5016, 0, 16},              // the steady clock fills in between the mixer's blocks
        {5030, 10, 16},             // never back
        {5040, 20, 20},             // a fresh position is taken as it is
        {5100, 20, 70},             // no further than the lead past the last position
        {5200, 20, 70},             // a stalled device holds the show
        {5210, 150, 150},           // a device ahead pulls it forward
        {5220, std::nullopt, 160},  // the track has played out: the steady clock runs on
        {5320, std::nullopt, 260},
    };
    shows::ShowClock clock;
    clock.Start(5000);
    for (const Frame& f : frames) {
        EXPECT_EQ(clock.Advance(f.steady, f.audio), 5000 + f.elapsed) << f.steady;
        EXPECT_EQ(clock.Elapsed(), f.elapsed) << f.steady;
    }
}

// Without a backing track the clock is the steady clock, across its wrap.
TEST(ShowClock, SteadyWithoutSound) {
    shows::ShowClock clock;
    clock.Start(0xFFFFFF00u);
    EXPECT_EQ(clock.Advance(0xFFFFFF10u, std::nullopt), 0xFFFFFF10u);
    EXPECT_EQ(clock.Advance(0x20u, std::nullopt), 0x20u);
    clock.Start(100);
    EXPECT_EQ(clock.Advance(90u, std::nullopt), 100u) << "a time before the start holds at it";
}

// Both clocks at debug level, once a second at a fresh position.
TEST(ShowClock, LogsBothClocksOnceASecond) {
    LogCapture log;
    shows::ShowClock clock;
    clock.Start(0);
    for (uint32_t t = 0; t <= 2500; t += 10) clock.Advance(t, t - t % 20);
    size_t lines = 0;
    for (const auto& line : log.Lines())
        if (line.rfind("debug show clock ", 0) == 0) ++lines;
    EXPECT_EQ(lines, 2u) << log.Text();
    EXPECT_NE(log.Text().find("debug show clock 1000 ms, audio clock 1000 ms"), std::string::npos)
        << log.Text();
}

}  // namespace
