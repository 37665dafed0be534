#pragma once
// Waits in a test for a coroutine and hands back its result or rethrows its exception.
// QCoro 0.8's own QCoro::waitFor never returns when the awaited task throws (its inner loop is quit only
// on success), so tests use Await(...) instead.
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace Kestova::Testing {

namespace Detail {
template <typename T>
QCoro::Task<void> Capture(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
}

inline QCoro::Task<void> Capture(QCoro::Task<void> task, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace Detail

template <typename T> T Await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(Detail::Capture(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor(Detail::Capture(std::move(task), result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace Kestova::Testing
