#pragma once

// Time limits and cancellation for the console's coroutines.
//
// Every network operation is a QCoro coroutine that takes a std::stop_token and is bounded by an explicit
// time limit. The helpers here are the one way to do both:
//
//   - WithTimeout(time, limit, stop, work): runs `work(innerToken)` and races it against a timer of `time`.
//     When the timer wins, the inner token is stopped (the work aborts its reply and unwinds) and
//     TimeoutException is thrown; when the caller's `stop` wins, OperationCanceledException is thrown; when
//     the work wins, the timer is cancelled and its result (or its own error) is returned. The work must
//     honour its token: pass it on to AwaitReply or to the next operation.
//
//         auto body = co_await WithTimeout(TimeSource::System(), 30s, stop,
//             [&](std::stop_token token) { return client.GetAsync(path, token); });
//
//   - AwaitReply(reply, stop): awaits a QNetworkReply and aborts it when `stop` is requested (the reply then
//     finishes with OperationCanceledError, which the caller maps).
//
//   - AwaitDetached(task, stop): lets an already started task run to its end on its own while the caller
//     only waits; `stop` ends the caller's wait (OperationCanceledException) and never the task. Used where
//     a server call must complete even when the one who asked gives up (a sign-in whose tokens must still be
//     applied, a refresh shared by many waiters).
//
//   - AsyncLatch: a one-shot event that any number of coroutines await with a stop token and a time limit.
//
//   - DelayAsync(time, span, stop): a cancellable pause on the given time source.
//
// A trap of QCoro 0.8, met here: its co_return of a non-const lvalue moves from it, so a member is returned
// as a copy (`co_return QString(member_);`).
//
// Threading: coroutines that use these helpers run on the main thread's event loop. A stop may be requested
// from any thread; the resumption it causes is always posted to the main thread, and so is every resumption
// caused by a timer or a latch, so that no coroutine resumes inside the callback of the object it destroys.

#include "TimeSource.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace Tarnivex::Core {

// The caller asked to stop (its std::stop_token was requested).
class OperationCanceledException : public std::exception {
public:
    const char* what() const noexcept override { return "Opération annulée."; }
};

// A time limit of the operation elapsed before it completed.
class TimeoutException : public OperationCanceledException {
public:
    const char* what() const noexcept override { return "Délai dépassé."; }
};

namespace detail {

// Runs `f` on the main thread's event loop, after the current callback has returned.
inline void PostToMain(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

} // namespace detail

class AsyncLatch {
public:
    AsyncLatch() = default;
    AsyncLatch(const AsyncLatch&) = delete;
    AsyncLatch& operator=(const AsyncLatch&) = delete;

    bool IsSet() const { return set_; }

    // Sets the latch and resumes every waiter (posted). Call on the main thread.
    void Set();

    // True once the latch is set; false when `limit` on `time` passes first; OperationCanceledException when
    // `stop` is requested first. The latch must outlive the wait.
    QCoro::Task<bool> WaitAsync(std::stop_token stop = {}, TimeSource* time = nullptr,
                                std::chrono::nanoseconds limit = std::chrono::nanoseconds::max());

private:
    enum class Outcome { Pending, Set, Timeout, Stopped };
    struct Waiter {
        std::coroutine_handle<> handle;
        Outcome outcome = Outcome::Pending;
    };
    static void Resume(const std::shared_ptr<Waiter>& waiter, Outcome outcome);

    bool set_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

QCoro::Task<void> DelayAsync(TimeSource& time, std::chrono::nanoseconds span, std::stop_token stop = {});

// Awaits `reply` until it finishes; a stop aborts it (on the reply's own thread).
QCoro::Task<void> AwaitReply(QNetworkReply* reply, std::stop_token stop);

namespace detail {

struct Race {
    std::stop_source inner;
    std::atomic<bool> timedOut{false};
};

template <typename T> struct Detached {
    AsyncLatch done;
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Detached<void> {
    AsyncLatch done;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<void> Drive(QCoro::Task<T> task, std::shared_ptr<Detached<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            auto value = co_await task;
            state->value.emplace(std::move(value));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done.Set();
}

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
            auto voidWork = work(race->inner.get_token());
            co_await voidWork;
            co_return;
        } else {
            auto valueWork = work(race->inner.get_token());
            T result = co_await valueWork;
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

template <typename T> QCoro::Task<T> AwaitDetached(QCoro::Task<T> task, std::stop_token stop)
{
    auto state = std::make_shared<detail::Detached<T>>();
    // The driver's task is dropped on purpose: the coroutine runs on and frees itself when it ends.
    {
        auto driver = detail::Drive<T>(std::move(task), state);
    }
    auto finished = state->done.WaitAsync(stop);
    co_await finished;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace Tarnivex::Core
