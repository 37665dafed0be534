/*
 * Gives tests a clock that stands still between calls to Advance, so time-dependent code runs
 * without real waiting. StartTimer stores a deadline and hands back a handle that shares the
 * timer's state; Advance moves the clock and runs the callbacks that are due on the caller's
 * stack. Destroying a handle cancels its timer, so the code under test must keep it for as long as
 * it wants the callback.
 */
#pragma once

#include "core/TimeSource.h"

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <vector>

namespace Tarnivex::App::Tests {

// Time that moves only when the test says so; timers fire, posted, when it passes their deadline.
class ManualTimeSource final : public Core::TimeSource {
public:
    std::int64_t GetTimestamp() const override { return now_.count(); }
    std::int64_t TimestampFrequency() const override { return 1'000'000'000; }
    QDateTime GetUtcNow() const override
    {
        // Whole milliseconds: the starting 1'000'000'000'000 ns adds 1'000'000 ms, so the first
        // reading is 1'800'001'000'000.
        return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000).addMSecs(now_.count() / 1'000'000);
    }

    std::unique_ptr<Core::TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                                  std::function<void()> fire) override
    {
        auto timer = std::make_shared<Timer>();
        timer->due = now_ + delay;
        timer->fire = std::move(fire);
        timers_.push_back(timer);
        lastDelays_.push_back(delay);
        return std::make_unique<Handle>(timer);
    }

    // Moves time on and fires every timer that came due, in due order.
    void Advance(std::chrono::nanoseconds span)
    {
        now_ += span;
        std::vector<std::shared_ptr<Timer>> due;
        for (auto& t : timers_)
            if (!t->cancelled && t->due <= now_)
                due.push_back(t);
        // Due timers leave the list before any callback runs, so a callback can start new timers;
        // those wait for a later Advance, even with zero delay.
        std::erase_if(timers_, [&](const auto& t) { return t->cancelled || t->due <= now_; });
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        // Checked again because an earlier callback may have destroyed this timer's handle.
        for (auto& t : due)
            if (!t->cancelled)
                t->fire();
    }

    // Timers that are still pending.
    int Pending() const
    {
        // Cancelled timers stay listed until the next Advance, hence the filter.
        return static_cast<int>(
            std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->cancelled; }));
    }
    const std::vector<std::chrono::nanoseconds>& Delays() const { return lastDelays_; }

private:
    struct Timer {
        std::chrono::nanoseconds due{};
        std::function<void()> fire;
        bool cancelled = false;
    };
    struct Handle final : Core::TimerHandle {
        explicit Handle(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
        ~Handle() override { timer->cancelled = true; }
        std::shared_ptr<Timer> timer;
    };

    std::chrono::nanoseconds now_{1'000'000'000'000};
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::chrono::nanoseconds> lastDelays_;
};

} // namespace Tarnivex::App::Tests
