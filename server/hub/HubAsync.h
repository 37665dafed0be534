#pragma once

// Small awaitables of the hub layer: a one-shot promise that a callback completes, and a cancellable delay.
// Resumption is always posted to the application's event loop, so that no coroutine resumes inside the
// callback (a socket signal, a timer) of an object it may destroy.

#include "server/hub/HubErrors.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server::Hub {

template <class T> class HubPromise {
public:
    HubPromise() : state_(std::make_shared<State>()) {}

    // The first completion wins; later ones are ignored. Safe from any thread.
    void SetValue(T value) const { state_->Complete(std::move(value), nullptr); }
    void SetError(std::exception_ptr error) const { state_->Complete(std::nullopt, std::move(error)); }
    bool IsDone() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    // Waits for the completion; a stop completes it with HubCanceledException. One waiter at a time.
    QCoro::Task<T> WaitAsync(std::stop_token stop = {}) const
    {
        auto state = state_;
        std::stop_callback onStop(stop, [state] {
            state->Complete(std::nullopt, std::make_exception_ptr(HubCanceledException()));
        });
        Awaiter awaiter{state};
        co_await awaiter;
        std::lock_guard lock(state->mutex);
        if (state->error)
            std::rethrow_exception(state->error);
        co_return *state->value;
    }

private:
    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;

        void Complete(std::optional<T> v, std::exception_ptr e)
        {
            std::coroutine_handle<> resume;
            {
                std::lock_guard lock(mutex);
                if (done)
                    return;
                done = true;
                value = std::move(v);
                error = std::move(e);
                resume = std::exchange(waiter, {});
            }
            if (resume)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
        }
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->done;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(state->mutex);
            if (state->done)
                return false;
            state->waiter = handle;
            return true;
        }
        void await_resume() const {}
    };

    std::shared_ptr<State> state_;
};

// The value of a promise that only says "done" (QCoro's task cannot carry std::monostate).
struct HubDone {};
using HubSignal = HubPromise<HubDone>;

// Waits `span` on a Qt timer; a stop ends the wait with HubCanceledException.
inline QCoro::Task<void> HubDelayAsync(std::chrono::milliseconds span, std::stop_token stop = {})
{
    HubSignal elapsed;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [elapsed] { elapsed.SetValue({}); });
    timer->start(span);
    co_await elapsed.WaitAsync(stop);
}

} // namespace Tarnivex::Server::Hub
