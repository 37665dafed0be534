#pragma once

#include <QString>

#include <memory>
#include <stop_token>

namespace Tarnivex::Server {

// A running wait for the sign-in link sent by e-mail. The poll loop holds the cancellation source too,
// so that it can still see the stop after the page has dropped the wait.
struct EmailLinkWait {
    QString Token;
    bool RememberMe = false;
    std::shared_ptr<std::stop_source> Cancellation = std::make_shared<std::stop_source>();
};

} // namespace Tarnivex::Server
