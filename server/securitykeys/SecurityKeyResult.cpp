/*
 * Formats a result as one line of text with the assertion's contents masked.
 */
#include "server/securitykeys/SecurityKeyResult.h"

namespace Tarnivex::Server {

QString SecurityKeyResult::ToString() const
{
    // Passing the three texts to one arg call substitutes them in a single pass. Without an
    // assertion its place stays empty.
    return QStringLiteral("SecurityKeyResult { Status = %1, Assertion = %2, Succeeded = %3 }")
        .arg(Server::ToString(Status),
             Assertion ? QStringLiteral("SecurityKeyAssertion { CeremonyId = ***, Credential = *** }")
                       : QString(),
             Succeeded() ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace Tarnivex::Server
