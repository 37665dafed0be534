#pragma once

#include <QString>

#include <optional>

namespace Tarnivex::Server {

// The local rules for what the technician types on the sign-in page. A rejected input gives none.
class LoginInput {
public:
    // Trimmed, 1 to 256 characters.
    static std::optional<QString> TryNormalizeEmail(const QString& typed);
    // 1 to 256 characters as typed.
    static bool IsAcceptablePassword(const QString& typed);
    // Without blanks and hyphens: exactly six ASCII digits.
    static std::optional<QString> TryNormalizeTwoFactorCode(const QString& typed);
    // Without blanks: 1 to 32 characters.
    static std::optional<QString> TryNormalizeRecoveryCode(const QString& typed);
};

} // namespace Tarnivex::Server
