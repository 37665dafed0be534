#include "app/options/RefreshTimer.h"

#include "core/UnexpectedErrors.h"

namespace Tarnivex::App {

RefreshTimer::RefreshTimer(Core::TimeSource& time, std::function<QCoro::Task<>()> refresh)
    : time_(time), refresh_(std::move(refresh))
{
}

RefreshTimer::~RefreshTimer()
{
    *alive_ = false;
}

void RefreshTimer::Start()
{
    if (!timer_)
        Arm();
}

void RefreshTimer::Stop()
{
    timer_.reset();
    spent_.reset();
}

void RefreshTimer::Arm()
{
    std::weak_ptr<bool> alive = alive_;
    timer_ = time_.StartTimer(Interval, [this, alive] {
        const auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive)
            return;
        // The handle that fired may not be destroyed from inside its own tick: keep it until the next.
        spent_ = std::move(timer_);
        Arm();
        Core::FireAndForget(TickAsync());
    });
}

QCoro::Task<> RefreshTimer::TickAsync()
{
    try {
        co_await refresh_();
    } catch (...) {
        Core::UnexpectedErrors::ReportUi(std::current_exception());
    }
}

} // namespace Tarnivex::App
