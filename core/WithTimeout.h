#pragma once

// Time limits and cancellation for the console's coroutines.
//
// Every network operation is a QCoro coroutine that takes a std::stop_token and is bounded by an explicit
// time limit. WithTimeout(time, limit, stop, work) is the one way to do both: it runs `work(innerToken)`
// and races it against a timer of `time`. When the timer wins, the inner token is stopped (the work aborts
// its reply and unwinds) and TimeoutException is thrown; when the caller's `stop` wins,
// OperationCanceledException is thrown; when the work wins, the timer is cancelled and its result (or its
// own error) is returned. The work must honour its token: pass it on to Server::AwaitReply or to the next
// operation.
//
//     auto body = co_await WithTimeout(TimeSource::System(), 30s, stop,
//         [&](std::stop_token token) { return client.GetAsync(path, token); });
//
// A trap of QCoro 0.8, met here: its co_return of a non-const lvalue moves from it, so a member is returned
// as a copy (`co_return QString(member_);`).
//
// Threading: coroutines that use these helpers run on the main thread's event loop. A stop may be requested
// from any thread; the resumption it causes is always posted to the main thread, and so is every resumption
// caused by a timer or a latch, so that no coroutine resumes inside the callback of the object it destroys.

#include "core/OperationCanceledException.h"
#include "core/TimeSource.h"
#include "core/TimeoutException.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <stop_token>
#include <type_traits>

namespace Tarnivex::Core {

namespace detail {

struct Race {
    std::stop_source inner;
    std::atomic<bool> timedOut{false};
};

} // namespace detail

template <typename Work, typename T = typename std::invoke_result_t<Work&, std::stop_token>::value_type>
QCoro::Task<T> WithTimeout(TimeSource& time, std::chrono::nanoseconds limit, std::stop_token stop, Work work)
{
    auto race = std::make_shared<detail::Race>();
    std::stop_callback onCaller(stop, [race] { race->inner.request_stop(); });
    auto timer = time.StartTimer(limit, [race] {
        race->timedOut = true;
        race->inner.request_stop();
    });
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await work(race->inner.get_token());
            co_return;
        } else {
            T result = co_await work(race->inner.get_token());
            co_return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (race->timedOut)
        throw TimeoutException();
    if (stop.stop_requested())
        throw OperationCanceledException();
    std::rethrow_exception(failure);
}

} // namespace Tarnivex::Core
