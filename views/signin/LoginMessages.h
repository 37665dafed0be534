#pragma once

#include "server/auth/AuthResult.h"
#include "views/signin/LoginOutcome.h"

#include <QString>

#include <optional>
#include <utility>

namespace Tarnivex::Server {

// Turns a sign-in result into the localised message and the next step of the sign-in page.
class LoginMessages {
public:
    static std::pair<std::optional<QString>, LoginOutcome> Describe(const AuthResult& result, bool directory);
    // The message for a result by its HTTP status alone.
    static QString DescribeStatus(const AuthResult& result);
    static QString RateLimited(std::optional<Core::Ticks> retryAfter);
    static QString ServerUnavailable();
};

} // namespace Tarnivex::Server
