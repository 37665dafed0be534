#pragma once

// A one-shot promise that a callback completes, from any thread, and one coroutine awaits. The resumption
// is always posted to the application's event loop, so that no coroutine resumes inside the callback (a
// socket signal, a timer) of an object it may destroy.

#include "OperationCanceledException.h"
#include "PostToMain.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Tarnivex::Core {

template <class T> class AsyncPromise {
public:
    AsyncPromise() : state_(std::make_shared<State>()) {}

    // The first completion wins; later ones are ignored. Safe from any thread.
    void SetValue(T value) const { state_->Complete(std::move(value), nullptr); }
    void SetError(std::exception_ptr error) const { state_->Complete(std::nullopt, std::move(error)); }
    bool IsDone() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    // Waits for the completion; a stop completes it with OperationCanceledException. One waiter at a time.
    QCoro::Task<T> WaitAsync(std::stop_token stop = {}) const
    {
        auto state = state_;
        std::stop_callback onStop(stop, [state] {
            state->Complete(std::nullopt, std::make_exception_ptr(OperationCanceledException()));
        });
        co_await Awaiter{state};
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
                PostToMain([resume] { resume.resume(); });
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
struct AsyncDone {};
using AsyncSignal = AsyncPromise<AsyncDone>;

} // namespace Tarnivex::Core
