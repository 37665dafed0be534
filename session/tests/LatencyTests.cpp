/*
 * Checks the arithmetic behind the latency figures with hand-made times, so no test waits or reads
 * a real clock. Frame delay and capture time are worked out from RTP timestamps at 90 ticks per
 * millisecond, and ping round trips tie the agent's RTP clock to local time. Recent samples and
 * the histogram both reduce their values to a LatencySummary, the type a LatencyReport carries
 * into the text shown. The text tests switch the current language, which outlives a single test,
 * so their fixture sets it back to English.
 */
#include "session/ClockSync.h"
#include "session/LatencyHistogram.h"
#include "session/LatencySamples.h"
#include "session/LatencyText.h"
#include "session/QueueDelayEstimator.h"

#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"

#include <gtest/gtest.h>

using Tarnivex::Contracts::Screen::ScreenClock;

namespace Kestova::Testing::Session {

using namespace Tarnivex;
namespace {

using namespace Tarnivex::Session;

TimeSpan Ms(double ms)
{
    // A TimeSpan tick is 100 ns, so 1 ms is 10,000 ticks. The cast drops any fraction of a tick:
    // 796 / 90.0 ms becomes 88,444 ticks, which is why tests with such values compare with a
    // tolerance.
    return TimeSpan(static_cast<std::int64_t>(ms * 10000));
}

TEST(QueueDelayEstimator, MeasuresDelayOverTheBestFrameOfTheLastTenSeconds)
{
    QueueDelayEstimator estimator;
    // The first frame has nothing to be compared with, so it becomes the baseline. The next one is
    // 90,000 ticks (1000 ms) later by RTP but arrives after 1050 ms, hence 50.
    EXPECT_EQ(estimator.Add(0, Ms(0)), 0);
    EXPECT_NEAR(estimator.Add(90000, Ms(1050)), 50, 1e-6);
    EXPECT_NEAR(estimator.Add(810000, Ms(9020)), 20, 1e-6);
    // The first frame has left the window: the best of the last 10 s is the one 20 ms late.
    EXPECT_NEAR(estimator.Add(945000, Ms(10530)), 10, 1e-6);
    EXPECT_NEAR(estimator.Add(948000, Ms(10563.3333)), 10, 1e-3);
    // By RTP this frame is due at 10,566.7 ms, yet it arrives at 10,500. It becomes the new best,
    // and the delay is 0, not a negative number.
    EXPECT_EQ(estimator.Add(951000, Ms(10500)), 0); // earlier than every frame of the window
}

TEST(QueueDelayEstimator, FollowsRtpWrapAround)
{
    QueueDelayEstimator estimator;
    EXPECT_EQ(estimator.Add(4294967000U, Ms(0)), 0);
    // 796 ticks later on the RTP clock (wrapped), 8.84 ms later on arrival: on time.
    EXPECT_NEAR(estimator.Add(500, Ms(796 / 90.0)), 0, 0.001);
    // Counted from the previous frame: 9000 ticks are 100 ms, and it arrives 130 ms later, so 30
    // ms late.
    EXPECT_NEAR(estimator.Add(500 + 9000, Ms(796 / 90.0 + 100 + 30)), 30, 0.001);
    // A small reordering steps back without a jump of 13 hours.
    EXPECT_NEAR(estimator.Add(400, Ms(796 / 90.0 + 131)), 796 / 90.0 + 131 - 696 / 90.0, 0.01);
}

TEST(ClockSync, MatchesPongsToPendingPingsAndSmoothsTheRoundTrip)
{
    ClockSync sync;
    EXPECT_EQ(sync.StartPing(Ms(0)), 1U);
    EXPECT_EQ(sync.StartPing(Ms(10)), 2U);
    EXPECT_EQ(sync.StartPing(Ms(20)), 3U);
    EXPECT_FALSE(sync.RoundTripMilliseconds().has_value());
    EXPECT_TRUE(sync.OnPong(2, {}, Ms(50)));
    // Pongs may come out of order: ping 2 left at 10 ms and returns at 50. The first measurement
    // is taken as it is.
    EXPECT_DOUBLE_EQ(*sync.RoundTripMilliseconds(), 40);
    // A matched ping is used up, so a duplicate pong is refused.
    EXPECT_FALSE(sync.OnPong(2, {}, Ms(60)));
    EXPECT_TRUE(sync.OnPong(1, {}, Ms(80)));
    // Ping 1 took 80 ms; the smoothed value moves a quarter of the way from 40 to 80.
    EXPECT_DOUBLE_EQ(*sync.RoundTripMilliseconds(), 50);
    EXPECT_FALSE(sync.OnPong(3, {}, Ms(19))); // earlier than its ping: refused and forgotten
    EXPECT_FALSE(sync.OnPong(3, {}, Ms(30)));
    EXPECT_FALSE(sync.OnPong(99, {}, Ms(30)));
}

TEST(ClockSync, ForgetsAllPendingPingsWhenSixteenWait)
{
    ClockSync sync;
    for (int i = 0; i < 16; ++i) {
        sync.StartPing(Ms(i));
    }
    // Starting the seventeenth ping drops the sixteen waiting ones but not itself, and numbering
    // goes on, so a late pong can't match a newer ping.
    EXPECT_EQ(sync.StartPing(Ms(100)), 17U);
    EXPECT_FALSE(sync.OnPong(1, {}, Ms(110)));
    EXPECT_TRUE(sync.OnPong(17, {}, Ms(110)));
}

TEST(ClockSync, KeepsABetterAnchorOnlyWhileItPredictsWell)
{
    // Makes two exchanges and returns the anchor that survived. Its round trip tells which: oldRtt
    // if the first was kept, newRtt if it was replaced.
    const auto anchorAfter = [](double oldRtt, double newRtt, double offMs, double ageMs) {
        ClockSync sync;
        const std::uint32_t first = sync.StartPing(Ms(0));
        const ScreenClock firstClock{0, 900000, 0, 0, {}};
        EXPECT_TRUE(sync.OnPong(first, std::span(&firstClock, 1), Ms(oldRtt)));
        // The agent's clock has advanced by exactly the local time since the first mid-point, plus offMs.
        const double sent = ageMs;
        const double mid = sent + newRtt / 2;
        // With (10, 20, 3, 1000) the mid-points are 5 and 1010 ms, so the clock advances (1005 +
        // 3) × 90 = 90,720 ticks.
        const auto rtp = static_cast<std::uint32_t>(900000 + std::llround((mid - oldRtt / 2 + offMs) * 90));
        const std::uint32_t second = sync.StartPing(Ms(sent));
        const ScreenClock secondClock{0, rtp, 0, 0, {}};
        EXPECT_TRUE(sync.OnPong(second, std::span(&secondClock, 1), Ms(sent + newRtt)));
        return *sync.AnchorOf(0);
    };
    // Bound: (20 + 10) × 0.5 + 5 = 20 ms.
    EXPECT_EQ(anchorAfter(10, 20, 3, 1000).RoundTrip, Ms(10));
    // 30 ms off is beyond the bound, so the shorter round trip no longer protects the old anchor.
    EXPECT_EQ(anchorAfter(10, 20, 30, 1000).RoundTrip, Ms(20));
    EXPECT_EQ(anchorAfter(10, 20, 3, 10500).RoundTrip, Ms(20)); // too old
    EXPECT_EQ(anchorAfter(20, 20, 0, 1000).RoundTrip, Ms(20));  // not shorter
    // Both round trips are 20 ms here, so only the anchor's time shows the replacement: 1000 + 10
    // ms, where the old one would be at 10.
    const ClockSync::Anchor replaced = anchorAfter(20, 20, 0, 1000);
    EXPECT_EQ(replaced.At, Ms(1010));
}

TEST(ClockSync, MapsRtpTimestampsToCaptureTimesAcrossTheWrap)
{
    ClockSync sync;
    EXPECT_FALSE(sync.CaptureTime(0, 0).has_value());
    const std::uint32_t ping = sync.StartPing(Ms(1000));
    const ScreenClock clock{1, 4294967000U, 0, 0, {}};
    sync.OnPong(ping, std::span(&clock, 1), Ms(1041)); // mid-point 1020.5 ms
    EXPECT_EQ(sync.AnchorOf(1)->At, TimeSpan(10205000));
    EXPECT_EQ(*sync.CaptureTime(1, 4294967000U + 9000U), Ms(1120.5)); // wrapped, 100 ms later
    EXPECT_EQ(*sync.CaptureTime(1, 4294967000U - 4500U), Ms(970.5));
    // Anchors are kept per screen: the one for screen 1 doesn't serve screen 0.
    EXPECT_FALSE(sync.CaptureTime(0, 0).has_value());
    // Half of an odd round trip goes to the even tick.
    ClockSync odd;
    const std::uint32_t p = odd.StartPing(TimeSpan(0));
    odd.OnPong(p, std::span(&clock, 1), TimeSpan(3));
    EXPECT_EQ(odd.AnchorOf(1)->At, TimeSpan(2));
    ClockSync other;
    other.StartPing(TimeSpan(0));
    other.OnPong(1, std::span(&clock, 1), TimeSpan(5));
    // 2.5 ticks become 2, while 1.5 above became 2; plain rounding up would give 3 here.
    EXPECT_EQ(other.AnchorOf(1)->At, TimeSpan(2));
}

TEST(LatencySamples, SummarisesTheLast128Values)
{
    LatencySamples samples;
    EXPECT_FALSE(samples.Summary().has_value());
    for (double v : {30.0, 10.0, 40.0, 20.0, -1.0, std::nan(""), HUGE_VAL}) {
        samples.Add(v);
    }
    // Negative, NaN and infinite values are ignored. Percentiles use the nearest rank: of 10, 20,
    // 30, 40 the median is the 2nd and the 95% value the 4th, as 3.8 rounds up.
    EXPECT_EQ(samples.Summary(), (LatencySummary{20, 40, 40, 4}));
    LatencySamples full;
    for (int i = 1; i <= 130; ++i) {
        full.Add(i);
    }
    const LatencySummary summary = *full.Summary();
    EXPECT_EQ(summary.Count, 128);
    EXPECT_EQ(summary.Max, 130);
    EXPECT_EQ(summary.Median, 66); // values 3..130, rank 64
    EXPECT_EQ(summary.P95, 124);   // rank 122
    const double one[] = {7};
    EXPECT_EQ(LatencySamples::Percentile(one, 0.95), 7);
}

// A value read back from its bucket is within 1/128 of it (0.5 µs below 128 µs), every bucket is reached in
// order, and the largest values share the last one.
TEST(LatencyHistogram, EachValueFallsInABucketWhoseMiddleIsWithinItsPrecision)
{
    std::size_t previous = 0;
    // The steps must stay narrower than a bucket, or the check that none is skipped would fail:
    // 0.5 µs at first, then 0.07% of the value.
    for (double ms = 0; ms < 200'000; ms = ms < 1 ? ms + 0.0005 : ms * 1.0007) {
        const std::size_t bucket = LatencyHistogram::BucketOf(ms);
        ASSERT_LT(bucket, LatencyHistogram::BucketCount) << ms;
        ASSERT_GE(bucket, previous) << ms;
        ASSERT_LE(bucket, previous + 1) << ms;
        previous = bucket;
        ASSERT_NEAR(LatencyHistogram::ValueOf(bucket), ms, ms / 128 + 0.0005 + 1e-9) << ms;
    }
    EXPECT_EQ(LatencyHistogram::BucketOf(1e12), LatencyHistogram::BucketCount - 1);
    // BucketOf puts infinity in the last bucket, although Add ignores it.
    EXPECT_EQ(LatencyHistogram::BucketOf(HUGE_VAL), LatencyHistogram::BucketCount - 1);
}

TEST(LatencyHistogram, SummarisesEveryValueOfAWindowBetweenTwoReadings)
{
    LatencyHistogram histogram;
    EXPECT_FALSE(histogram.Read().Summary().has_value());
    for (double v : {-1.0, std::nan(""), HUGE_VAL}) {
        histogram.Add(v);
    }
    EXPECT_FALSE(histogram.Read().Summary().has_value());

    // 10,000 values, far more than the recent samples keep: 0.01 … 100 ms.
    for (int i = 1; i <= 10'000; ++i) {
        histogram.Add(i / 100.0);
    }
    const LatencyCounts before = histogram.Read();
    const LatencySummary all = *before.Summary();
    EXPECT_EQ(all.Count, 10'000);
    EXPECT_NEAR(all.Median, 50, 50.0 / 128);
    EXPECT_NEAR(all.P95, 95, 95.0 / 128);
    EXPECT_NEAR(all.Max, 100, 100.0 / 128);

    // The window after the first reading holds only what came later.
    for (int i = 0; i < 300; ++i) {
        histogram.Add(200 + i % 3);
    }
    // Subtracts the earlier reading's counts. 200, 201 and 202 occur 100 times each, so rank 150
    // is 201 and rank 285 is 202.
    const LatencySummary window = *histogram.Read().Since(before).Summary();
    EXPECT_EQ(window.Count, 300);
    EXPECT_NEAR(window.Median, 201, 201.0 / 128);
    EXPECT_NEAR(window.P95, 202, 202.0 / 128);
    EXPECT_FALSE(before.Since(before).Summary().has_value());
    // Reading doesn't reset the histogram: 10,000 + 300 values remain.
    EXPECT_EQ(histogram.Read().Summary()->Count, 10'300);
}

class LatencyTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::ConsoleTexts::Register();
        Localization::CurrentLanguage::Apply(Localization::AppLanguage::English());
    }
    void TearDown() override { Localization::CurrentLanguage::Apply(Localization::AppLanguage::English()); }
};

TEST_F(LatencyTextTest, SummaryAndDetail)
{
    LatencyReport report;
    EXPECT_EQ(LatencyText::Summary(report), QString());
    // Without measurements only the heading is left; each line appears once its value is set.
    EXPECT_EQ(LatencyText::Detail(report), "Image latency (median / 95% of recent images):");
    report.EndToEnd = LatencySummary{41.5, 80.4, 90, 12};
    // Screen numbers count from 0 here and from 1 in the text.
    report.Encoders = {ScreenClock{0, 0, 3.2, 5.5, "x264"}};
    report.Queue = LatencySummary{1.2, 2.6, 3, 12};
    report.RoundTrip = 23.49;
    EXPECT_EQ(LatencyText::Summary(report), "latency 42 ms");
    EXPECT_EQ(LatencyText::Detail(report), "Image latency (median / 95% of recent images):\n"
                                           "· from capture to display: 42 / 80 ms\n"
                                           "· encoding, screen 1 (x264): 3 / 6 ms\n"
                                           "· wait before decoding: 1 / 3 ms\n"
                                           "· network round trip: 23 ms");
    Localization::CurrentLanguage::Apply(Localization::AppLanguage::French());
    EXPECT_EQ(LatencyText::Summary(report), "latence 42 ms");
    EXPECT_TRUE(LatencyText::Detail(report).contains("· encodage, écran 1 (x264) : 3 / 6 ms"));
}

} // namespace
} // namespace Kestova::Testing::Session
