/*
 * Renders an ApiProblem as one line; a missing Code or Detail gets a fixed text, a missing Reason
 * adds nothing.
 */
#include "server/http/ApiProblem.h"

namespace Tarnivex::Server {

QString ApiProblem::ToString() const
{
    auto show = [](const std::optional<QString>& value) { return value ? *value : QString(u""_qs); };
    return u"ApiProblem { Code = "_qs + show(Code) + u", Detail = "_qs + show(Detail) + u", Reason = "_qs +
           (Reason ? Reason->ToString() : QString()) + u" }"_qs;
}

} // namespace Tarnivex::Server
