#pragma once

#include "contracts/DateTimeOffset.h"

#include <QString>

namespace Tarnivex::Server {

// The remembered session of one server: what a restart needs to resume without a new sign-in.
struct StoredSession {
    StoredSession(QString origin, QString refreshToken, QString email, Contracts::DateTimeOffset savedAt)
        : Origin(std::move(origin)), RefreshToken(std::move(refreshToken)), Email(std::move(email)),
          SavedAt(savedAt)
    {
    }

    QString Origin;
    QString RefreshToken;
    QString Email;
    Contracts::DateTimeOffset SavedAt;

    bool operator==(const StoredSession&) const = default;

    // The refresh token is never printed.
    QString ToString() const;
};

} // namespace Tarnivex::Server
