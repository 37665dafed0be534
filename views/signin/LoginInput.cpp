/*
 * Checks and tidies typed text before it is used, returning the cleaned value or none.
 */
#include "views/signin/LoginInput.h"

namespace Tarnivex::Server {

std::optional<QString> LoginInput::TryNormalizeEmail(const QString& typed)
{
    // The length counts after trimming, so a box holding only blanks is rejected as empty.
    const QString email = typed.trimmed();
    if (email.isEmpty() || email.size() > 256)
        return std::nullopt;
    return email;
}

bool LoginInput::IsAcceptablePassword(const QString& typed)
{
    // Not trimmed: blanks at either end can be part of a password.
    return !typed.isEmpty() && typed.size() <= 256;
}

std::optional<QString> LoginInput::TryNormalizeTwoFactorCode(const QString& typed)
{
    QString code = typed;
    code.remove(u' ').remove(u'-');
    if (code.size() != 6)
        return std::nullopt;
    // "123 456" and "123-456" both arrive here as "123456". The explicit range keeps out the
    // digits of other scripts, which QChar::isDigit would accept.
    for (QChar c : code)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return code;
}

std::optional<QString> LoginInput::TryNormalizeRecoveryCode(const QString& typed)
{
    QString code = typed;
    code.remove(u' ');
    if (code.isEmpty() || code.size() > 32)
        return std::nullopt;
    // Hyphens stay, unlike in the authenticator code: "AB-C D" becomes "AB-CD".
    return code;
}

} // namespace Tarnivex::Server
