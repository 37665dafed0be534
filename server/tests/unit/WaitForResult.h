#pragma once

// QCoro 0.8's waitFor never returns when the awaited task throws after it suspended: its inner coroutine
// stores the exception and skips quitting the nested loop. Tests wait through WaitForResult instead, which
// catches inside the coroutine and rethrows outside.

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace Tarnivex::Server::Testing {

template <class T> T WaitForResult(QCoro::Task<T>&& task)
{
    if constexpr (std::is_void_v<T>) {
        // QCoro cannot carry an exception_ptr as the value of a task: it goes inside a struct.
        struct Outcome {
            std::exception_ptr error;
        };
        auto caught = [](QCoro::Task<void> inner) -> QCoro::Task<Outcome> {
            Outcome outcome;
            try {
                co_await inner;
            } catch (...) {
                outcome.error = std::current_exception();
            }
            co_return outcome;
        }(std::move(task));
        if (Outcome outcome = QCoro::waitFor(std::move(caught)); outcome.error)
            std::rethrow_exception(outcome.error);
    } else {
        struct Outcome {
            std::optional<T> value;
            std::exception_ptr error;
        };
        auto caught = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
            Outcome outcome;
            try {
                outcome.value.emplace(co_await inner);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            co_return outcome;
        }(std::move(task));
        Outcome outcome = QCoro::waitFor(std::move(caught));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return std::move(*outcome.value);
    }
}

} // namespace Tarnivex::Server::Testing
