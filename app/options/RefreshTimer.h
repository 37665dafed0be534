#pragma once

#include "core/TimeSource.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace Tarnivex::App {

// The 3-second timer of an option page whose lists follow the devices present. Each tick starts the
// page's refresh and waits for it; an error escaping it is a UI-thread error. Runs only between Start
// and Stop.
class RefreshTimer {
public:
    static constexpr std::chrono::seconds Interval{3};

    RefreshTimer(Core::TimeSource& time, std::function<QCoro::Task<>()> refresh);
    ~RefreshTimer();

    void Start();
    void Stop();
    bool IsRunning() const { return static_cast<bool>(timer_); }

private:
    void Arm();
    QCoro::Task<> TickAsync();

    Core::TimeSource& time_;
    std::function<QCoro::Task<>()> refresh_;
    std::unique_ptr<Core::TimerHandle> timer_;
    std::unique_ptr<Core::TimerHandle> spent_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Tarnivex::App
