#pragma once

#include "core/TimeSource.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>

namespace Kestova::Testing {

// A time source driven by the test: time moves only through Advance, which fires the timers that fall due,
// in due order (timers started by a firing one fire in the same Advance when they are due too). How they
// fire is the test's choice: Synchronous calls them inside Advance; Posted queues each on the event loop,
// as a real timer's callback comes from the loop, and the test drains it.
class ManualTimeSource final : public Tarnivex::Core::TimeSource {
public:
    enum class Firing { Synchronous, Posted };

    explicit ManualTimeSource(Firing firing = Firing::Synchronous) : firing_(firing) {}

    std::int64_t GetTimestamp() const override { return now_; }
    std::int64_t TimestampFrequency() const override { return 10'000'000; }
    QDateTime GetUtcNow() const override { return utcStart_.addMSecs(now_ / 10'000); }

    std::unique_ptr<Tarnivex::Core::TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                                            std::function<void()> fire) override
    {
        const std::int64_t due = delay == std::chrono::nanoseconds::max()
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : now_ + delay.count() / 100;
        const int id = nextId_++;
        timers_->emplace(id, Timer{due, std::move(fire)});
        return std::make_unique<Handle>(timers_, id);
    }

    void Advance(std::chrono::nanoseconds span)
    {
        now_ += span.count() / 100;
        for (;;) {
            auto it = std::min_element(timers_->begin(), timers_->end(), [](const auto& a, const auto& b) {
                return a.second.Due < b.second.Due;
            });
            if (it == timers_->end() || it->second.Due > now_)
                return;
            auto fire = std::move(it->second.Fire);
            timers_->erase(it);
            if (firing_ == Firing::Synchronous)
                fire();
            else
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fire),
                                          Qt::QueuedConnection);
        }
    }
    // Moves the wall clock only (the monotonic timestamp stays).
    void SetUtc(const QDateTime& utc) { utcStart_ = utc.addMSecs(-now_ / 10'000); }
    // Timers started and neither fired nor stopped yet.
    std::size_t PendingTimers() const { return timers_->size(); }

private:
    struct Timer {
        std::int64_t Due;
        std::function<void()> Fire;
    };
    using Timers = std::map<int, Timer>;
    struct Handle final : Tarnivex::Core::TimerHandle {
        Handle(std::shared_ptr<Timers> timers, int id) : timers(std::move(timers)), id(id) {}
        ~Handle() override { timers->erase(id); }
        std::shared_ptr<Timers> timers;
        int id;
    };

    Firing firing_;
    std::int64_t now_ = 1'000'000'000;
    QDateTime utcStart_ = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
    int nextId_ = 1;
};

} // namespace Kestova::Testing
