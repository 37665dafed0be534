/*
 * Answers two questions about a support request: whether a status word is one of the closing ones,
 * and which text tells why it ended.
 */
#include "SupportRequestStatuses.h"

#include <QStringList>

namespace Tarnivex::Workspace {

bool SupportRequestStatuses::IsClosed(const QString& status)
{
    return status == u"cancelled" || status == u"expired" || status == u"ended";
}

std::optional<Localization::CodedText>
SupportRequestStatuses::EndText(const Contracts::SupportRequestDto& request)
{
    // A code alone or a text alone is enough; both must be missing for no reason to be given.
    if (request.EndReason().isNull() && request.EndReasonCode().isEmpty())
        return std::nullopt;
    std::optional<QStringList> arguments;
    // A missing and an empty argument list both leave the arguments unset.
    if (const auto& args = request.EndReasonArgs(); args && !args->empty())
        arguments = QStringList(args->begin(), args->end());
    return Localization::CodedText::From(request.EndReasonCode(),
                                         request.EndReason().isNull() ? QString(u""_qs) : request.EndReason(),
                                         arguments);
}

} // namespace Tarnivex::Workspace
