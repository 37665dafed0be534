#pragma once

#include "core/TimeSource.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>

namespace Tarnivex::Core {

// A cancellable pause on the given time source (OperationCanceledException when `stop` comes first).
QCoro::Task<void> DelayAsync(TimeSource& time, std::chrono::nanoseconds span, std::stop_token stop = {});

} // namespace Tarnivex::Core
