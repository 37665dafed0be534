#pragma once

#include "core/TimeSource.h"
#include "session/TimeSpan.h"

#include <QFuture>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tarnivex::Session {

class ScreenChannels;
class ScreenLink;
class ScreenStreamOwner;

// The reception reports of one screen session: every report interval (1 s, 0.2 s to 1 s as the agent's "rr"
// asks) a tick sends "report", "ping" at most once a second and, until the first pointer shape, a pointer
// refresh request.
//
// Threads: the timer belongs to the UI thread's event loop (Start, StopAsync and the interval's change run
// there), the tick runs on the thread pool, one at a time; the interval may be set from any thread.
class ScreenReports {
public:
    static constexpr TimeSpan DefaultInterval{10'000'000};
    static constexpr TimeSpan MinInterval{2'000'000};
    static constexpr TimeSpan PingInterval{10'000'000};

    ScreenReports(Core::TimeSource& time, ScreenStreamOwner& streams, const ScreenLink& link,
                  const ScreenChannels& channels);
    ScreenReports(const ScreenReports&) = delete;
    ScreenReports& operator=(const ScreenReports&) = delete;

    // The timer's callbacks and the tick hold `lifetime` (the session that owns this and what it reads)
    // while they run, and do nothing once it is gone. Before the start.
    void Bind(std::weak_ptr<const void> lifetime) { lifetime_ = std::move(lifetime); }
    // The first tick after DefaultInterval.
    void Start();
    // No more ticks; completes once a running one has ended.
    QCoro::Task<void> StopAsync();
    // Clamped to 0.2 s .. 1 s; a new value moves the running timer's next tick and period.
    void SetInterval(TimeSpan interval);
    TimeSpan Interval() const { return TimeSpan(interval_.load()); }

private:
    void StartTimer(TimeSpan delay, bool firing);
    void OnTimer();
    void Tick();

    Core::TimeSource& time_;
    ScreenStreamOwner& streams_;
    const ScreenLink& link_;
    const ScreenChannels& channels_;
    std::weak_ptr<const void> lifetime_;

    std::atomic<std::int64_t> interval_{DefaultInterval.count()};
    // UI thread.
    std::unique_ptr<Core::TimerHandle> timer_;
    std::unique_ptr<Core::TimerHandle> firedTimer_;
    bool stopped_ = false;
    QFuture<void> tick_;
    // The tick's bookkeeping (one tick at a time).
    TimeSpan lastReportAt_;
    std::int64_t lastBytes_ = 0;
    std::int64_t lastFrames_ = 0;
    std::int64_t lastLoss_ = 0;
    TimeSpan lastPingAt_{0};
};

} // namespace Tarnivex::Session
