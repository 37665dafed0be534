#pragma once

#include <QtGlobal>

#include <chrono>

namespace Kestova::Bench {

// Serves the main thread's events for `span` (Qt Quick's software renderer draws on this thread), resting a
// millisecond between turns; returns the time spent serving them, in nanoseconds.
qint64 ServeEvents(std::chrono::milliseconds span);

} // namespace Kestova::Bench
