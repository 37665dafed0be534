#pragma once

#include "contracts/SignInContracts.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tarnivex::Server {

// Checking a directory sign-in challenge and sealing the password once per directory connector.
class DirectoryPasswords {
public:
    // "directory", a challenge identifier of 1 to 128 characters, an issue time, connectors whose keys are
    // Base64, and a nonce of exactly 32 bytes.
    static bool IsUsable(const Contracts::SignInMethodResponse& method);

    // One envelope per connector key, in order. Throws std::invalid_argument "Demande de connexion
    // incomplète." for an unusable challenge.
    static QList<Contracts::DirectoryPasswordEnvelope> Seal(const Contracts::SignInMethodResponse& method,
                                                            const QString& password);

    // A backslash, or no "@".
    static bool IsWindowsLogin(const QString& login);

    // 1 to 1024 characters of standard Base64 that decode to a non-empty byte string (of exactly the
    // expected length when one is given).
    static bool IsBase64(const QString& text, std::optional<int> expectedLength = std::nullopt);
};

} // namespace Tarnivex::Server
