#pragma once

#include "server/http/AppApiException.h"

#include "localization/CodedText.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QStringList>

#include <exception>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <typeinfo>

namespace Tarnivex::Workspace {

// A call's outcome as a value: its result, or the failure it ended with (a cancellation included), so
// that an action looks at it only after it checked that its owner is still there.
template <class T> struct Attempt {
    std::optional<T> Value;
    std::exception_ptr Failure;
};
template <> struct Attempt<void> {
    std::exception_ptr Failure;
};

// Runs `call` (a function that returns a task) and keeps its result or its failure: the one way the
// workspace's actions run a server call.
template <class F>
auto AttemptAsync(F call) -> QCoro::Task<Attempt<typename std::invoke_result_t<F&>::value_type>>
{
    using T = typename std::invoke_result_t<F&>::value_type;
    Attempt<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await call();
        else
            outcome.Value = co_await call();
    } catch (...) {
        outcome.Failure = std::current_exception();
    }
    co_return outcome;
}

// The one wording of a failed server call of the support actions (none: no failure known).
QString DescribeFailure(const std::exception_ptr& failure);
// The rendered reason of a refusal, or "unknown reason".
QString RefusalText(const std::optional<Localization::CodedText>& reason);
// Whether a failure is a cancellation through `stop` (its owner's disposal); a foreign cancellation and an
// out-of-memory failure are thrown again.
bool CancelledBy(const std::exception_ptr& failure, const std::stop_token& stop);

// Whether a failure is the server's error answer with exactly this error code.
inline bool HasErrorCode(const std::exception_ptr& failure, const char* code)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Server::AppApiException& e) {
        return typeid(e) == typeid(Server::AppApiException) && e.ErrorCode() &&
               *e.ErrorCode() == QLatin1String(code);
    } catch (...) {
        return false;
    }
}

// The reason an answer gives (its code, text and arguments), or none.
template <class Answer> std::optional<Localization::CodedText> ReasonOf(const Answer& answer)
{
    std::optional<QStringList> arguments;
    if (const auto& args = answer.ReasonArgs(); args && !args->empty())
        arguments = QStringList(args->begin(), args->end());
    const QString& code = answer.ReasonCode();
    const QString& text = answer.Reason();
    return Localization::CodedText::From(code.isEmpty() ? std::nullopt : std::optional<QString>(code),
                                         text.isNull() ? std::nullopt : std::optional<QString>(text),
                                         arguments);
}

} // namespace Tarnivex::Workspace
