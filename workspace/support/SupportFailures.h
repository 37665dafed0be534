#pragma once

#include "server/http/AppApiException.h"

#include "localization/CodedText.h"

#include <QLatin1String>
#include <QStringList>

#include <exception>
#include <optional>
#include <typeinfo>

namespace Tarnivex::Workspace {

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
