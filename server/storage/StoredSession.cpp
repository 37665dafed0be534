/*
 * Formats a stored session as one line of text, masking the token.
 */
#include "server/storage/StoredSession.h"

namespace Tarnivex::Server {

QString StoredSession::ToString() const
{
    // The three-argument arg() substitutes in a single pass, so a "%2" inside Origin stays
    // literal.
    return QStringLiteral("StoredSession { Origin = %1, RefreshToken = ***, Email = %2, SavedAt = %3 }")
        .arg(Origin, Email, SavedAt.ToString());
}

} // namespace Tarnivex::Server
