#include "RtpElapsed.h"

#include <gtest/gtest.h>

TEST(RtpElapsed, KeepsRisingPastAThirtyTwoBitWrapOfTheTimestamps)
{
    using Tarnivex::Transport::Native::RtpElapsed;
    constexpr std::uint64_t Wrap = std::uint64_t(1) << 32;
    // Thirteen hours of camera at 90 kHz: the span since the offset runs through 2^32 and the timestamps
    // wrap.
    const std::uint32_t offset = 0xF0000000u;
    RtpElapsed camera(offset);
    EXPECT_EQ(camera.Advance(offset), 0u);
    std::uint64_t expected = 0;
    for (std::uint64_t step = 0; step < 40; ++step) {
        expected += 0x08000000u; // about 25 min of 90 kHz clock a step
        EXPECT_EQ(camera.Advance(static_cast<std::uint32_t>(offset + expected)), expected) << step;
    }
    EXPECT_GT(expected, Wrap);
    // A frame a little late goes back, never before the offset.
    EXPECT_EQ(camera.Advance(static_cast<std::uint32_t>(offset + expected - 3000)), expected - 3000);
    RtpElapsed voice(100);
    EXPECT_EQ(voice.Advance(100 + 960), 960u);
    EXPECT_EQ(voice.Advance(100 - 960), 0u);
    // A first frame just before the offset starts at it.
    RtpElapsed early(10);
    EXPECT_EQ(early.Advance(5), 0u);
}
