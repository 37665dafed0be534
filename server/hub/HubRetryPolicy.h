#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace Tarnivex::Server::Hub {

// What a retry policy knows when the link has broken and the connection reconnects by itself.
struct HubRetryContext {
    // Reconnection attempts made so far for this break (0 before the first).
    long long PreviousRetryCount = 0;
    // Time since the link broke.
    std::chrono::milliseconds ElapsedTime{0};
    // Why the link broke, or why the last attempt failed.
    QString RetryReason;
};

// Decides when the connection tries again after its link broke; none stops reconnecting (the connection
// then closes).
class HubRetryPolicy {
public:
    virtual ~HubRetryPolicy() = default;
    virtual std::optional<std::chrono::milliseconds> NextRetryDelay(const HubRetryContext& context) = 0;
};

} // namespace Tarnivex::Server::Hub
