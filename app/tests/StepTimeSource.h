/*
 * Gives tests a hand-driven clock behind the Server::TimeSource interface. Timestamps, UTC time
 * and timers all follow from one tick count. StartTimer files a timer and hands back a handle,
 * Advance moves the count and fires what has come due, and destroying the handle cancels the
 * timer.
 */
#pragma once

#include "server/TimeSource.h"

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <vector>

namespace Tarnivex::App::Tests {

// A clock in ticks of 100 ns that moves only when the test says so; due timers fire during Advance.
class StepTimeSource final : public Server::TimeSource {
public:
    std::int64_t GetTimestamp() const override { return now_.count(); }
    std::int64_t TimestampFrequency() const override { return 10'000'000; }
    QDateTime GetUtcNow() const override
    {
        // 10,000 ticks make one millisecond, so the starting count of 10,000,000,000 ticks puts
        // UTC 1,000,000 ms past the base value.
        return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + now_.count() / 10'000, Qt::UTC);
    }

    std::unique_ptr<Server::TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                                    std::function<void()> fire) override
    {
        auto timer = std::make_shared<Timer>();
        timer->due = now_ + std::chrono::duration_cast<Server::Ticks>(delay);
        timer->fire = std::move(fire);
        timers_.push_back(timer);
        return std::make_unique<Handle>(timer);
    }

    void Advance(Server::Ticks span)
    {
        now_ += span;
        std::vector<std::shared_ptr<Timer>> due;
        for (auto& t : timers_)
            if (!t->cancelled && t->due <= now_)
                due.push_back(t);
        // Due timers leave the list before a callback runs, so a callback may start a new timer
        // without disturbing the loop below. That timer waits for the next Advance, even with zero
        // delay.
        std::erase_if(timers_, [&](const auto& t) { return t->cancelled || t->due <= now_; });
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        // An earlier callback may destroy the handle of a later timer in this batch, so the flag
        // is read again just before firing.
        for (auto& t : due)
            if (!t->cancelled)
                t->fire();
    }

    int Pending() const
    {
        return static_cast<int>(
            std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->cancelled; }));
    }

private:
    struct Timer {
        Server::Ticks due{};
        std::function<void()> fire;
        bool cancelled = false;
    };
    struct Handle final : Server::TimerHandle {
        explicit Handle(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
        ~Handle() override { timer->cancelled = true; }
        std::shared_ptr<Timer> timer;
    };

    Server::Ticks now_{10'000'000'000};
    std::vector<std::shared_ptr<Timer>> timers_;
};

inline Server::Ticks Seconds(double s)
{
    return Server::Ticks(static_cast<std::int64_t>(s * 10'000'000));
}

} // namespace Tarnivex::App::Tests
