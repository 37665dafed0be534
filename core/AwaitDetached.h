#pragma once

// AwaitDetached(task, stop): lets an already started task run to its end on its own while the caller only
// waits; `stop` ends the caller's wait (OperationCanceledException) and never the task. Used where a server
// call must complete even when the one who asked gives up (a sign-in whose tokens must still be applied, a
// refresh shared by many waiters).

#include "core/AsyncLatch.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

namespace Tarnivex::Core {

namespace detail {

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

template <typename T> QCoro::Task<T> AwaitDetached(QCoro::Task<T> task, std::stop_token stop)
{
    auto state = std::make_shared<detail::Detached<T>>();
    // The driver's task is dropped on purpose: the coroutine runs on and frees itself when it ends.
    {
        auto driver = detail::Drive<T>(std::move(task), state);
    }
    co_await state->done.WaitAsync(stop);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace Tarnivex::Core
