/*
 * Turns running totals of bytes, frames and losses into per-interval reports for the agent. A
 * timer callback on the UI thread starts a tick on the thread pool, then arms the next timer from
 * the current interval. The tick subtracts the totals saved by the previous tick, so those fields
 * need no lock as long as ticks do not overlap. Callbacks copy the weak lifetime when they are
 * armed, which is why it must be bound before the start.
 */
#include "session/ScreenReports.h"

#include "core/PostToMain.h"
#include "protocols/ScreenFeedback.h"
#include "session/ScreenChannels.h"
#include "session/ScreenLink.h"
#include "session/ScreenStreamOwner.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarnivex::Session {

namespace {

std::int64_t BitsPerSecond(std::int64_t bytes, double seconds)
{
    // For example, 25,000 bytes in 0.2 s give 1,000,000 bits per second.
    const double bits = static_cast<double>(bytes) * 8.0 / seconds;
    if (std::isnan(bits))
        return 0;
    // Casting a double outside the 64-bit range is undefined, so such values are pinned first;
    // 2^63 itself is already one too large.
    if (bits >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (bits <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(bits);
}

} // namespace

ScreenReports::ScreenReports(Core::TimeSource& time, ScreenStreamOwner& streams, const ScreenLink& link,
                             const ScreenChannels& channels)
    : time_(time), streams_(streams), link_(link), channels_(channels), lastReportAt_(streams.Now())
{
}

void ScreenReports::Start()
{
    StartTimer(DefaultInterval, false);
}

QCoro::Task<void> ScreenReports::StopAsync()
{
    stopped_ = true;
    timer_.reset();
    firedTimer_.reset();
    if (tick_.isRunning()) {
        // A tick that has begun cannot be recalled, so it is awaited; the coroutine suspends
        // meanwhile and does not block its thread.
        QFuture<void> running = tick_;
        co_await running;
    }
}

void ScreenReports::SetInterval(TimeSpan interval)
{
    const std::int64_t clamped = std::clamp(interval.count(), MinInterval.count(), DefaultInterval.count());
    // The exchange returns the previous value. Asking again for the same interval leaves the timer
    // alone, as a restart would postpone the next report each time.
    if (interval_.exchange(clamped) == clamped)
        return;
    // Timers belong to the UI thread's event loop.
    Core::PostToMain([this, lifetime = lifetime_, clamped] {
        const auto alive = lifetime.lock();
        // Before the start there is no timer to move; the stored interval then applies from the
        // second tick on.
        if (alive && timer_ && !stopped_)
            StartTimer(TimeSpan(clamped), false);
    });
}

void ScreenReports::StartTimer(TimeSpan delay, bool firing)
{
    if (stopped_)
        return;
    auto next = time_.StartTimer(std::chrono::duration_cast<std::chrono::nanoseconds>(delay),
                                 [this, lifetime = lifetime_] {
                                     if (const auto alive = lifetime.lock())
                                         OnTimer();
                                 });
    // The handle of the timer that is firing right now must outlive its own callback; a pending one is
    // cancelled by dropping it.
    if (firing)
        firedTimer_ = std::move(timer_);
    timer_ = std::move(next);
}

void ScreenReports::OnTimer()
{
    if (stopped_)
        return;
    // Ticks never overlap: one still running takes this turn's place.
    if (!tick_.isRunning()) {
        tick_ = QtConcurrent::run([this, lifetime = lifetime_] {
            // The locked pointer keeps the session alive until the tick returns, even if its last
            // other owner lets go meanwhile.
            if (const auto alive = lifetime.lock())
                Tick();
        });
    }
    StartTimer(TimeSpan(interval_.load()), true);
}

void ScreenReports::Tick()
{
    namespace Screen = Contracts::Screen;
    const auto peer = link_.Peer();
    // Without a peer the saved totals and time stay as they are, so the next report covers the
    // whole gap.
    if (!peer)
        return;
    const TimeSpan now = streams_.Now();
    // Ticks are 100 ns, so 5,000,000 of them make 0.5 s. The 0.2 s floor keeps two close ticks
    // from dividing by almost nothing and reporting a huge rate.
    const double window = std::max(0.2, static_cast<double>((now - lastReportAt_).count()) / 1e7);
    const std::int64_t bytes = peer->ReceivedBytes();
    const std::int64_t frames = peer->ReceivedFrames();
    const std::int64_t loss = streams_.RepairedImages() + streams_.DroppedUnits();

    Screen::ReceiverReport report;
    report.ReceivedBitsPerSecond = BitsPerSecond(bytes - lastBytes_, window);
    report.Frames = static_cast<std::int32_t>(static_cast<std::uint32_t>(frames - lastFrames_));
    report.Lost = static_cast<std::int32_t>(static_cast<std::uint32_t>(loss - lastLoss_));
    report.QueueDelayMilliseconds = streams_.TakeQueueDelayMax();
    // Taking the median empties the list of delays, so the next report starts afresh.
    report.QueueDelayMedianMilliseconds = streams_.TakeQueueDelayMedian();
    lastReportAt_ = now;
    lastBytes_ = bytes;
    lastFrames_ = frames;
    lastLoss_ = loss;
    link_.Send(ScreenChannels::FeedbackLabel, Screen::ScreenFeedback::Format(report));

    // Pings keep their own pace: with reports every 0.2 s, about one tick in five sends one.
    if (now - lastPingAt_ >= PingInterval) {
        lastPingAt_ = now;
        const std::uint32_t id = streams_.Clocks().StartPing(streams_.SinceOrigin());
        link_.Send(ScreenChannels::FeedbackLabel,
                   Screen::LatencyProtocol::FormatPing(static_cast<std::int32_t>(id)));
    }
    if (!channels_.PointerShapeReceived())
        peer->RequestPointerRefresh();
}

} // namespace Tarnivex::Session
