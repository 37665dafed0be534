#pragma once

#include "core/TimeSource.h"

#include <QString>

#include <optional>

namespace Tarnivex::Transport {

enum class RelayCheckOutcome : int {
    Reachable = 1,
    NoResponse = 2,
    Unreachable = 3,
    UnexpectedResponse = 4,
    CredentialsRefused = 5,
    AllocationForbidden = 6,
    StaleNonce = 7,
    QuotaReached = 8,
    NoFreePort = 9,
    AllocationNoResponse = 10,
    AllocationRefused = 11,
};

enum class NetworkReachability : int {
    NotConfigured = 0,
    RelayAvailable = 1,
    DirectOnly = 2,
    Blocked = 3,
};

QString OutcomeName(RelayCheckOutcome outcome);

// The result of probing one relay URL.
struct RelayCheck {
    // "STUN" or "TURN".
    QString Kind;
    // host:port as the URL gave them.
    QString Host;
    bool Succeeded = false;
    // The probe's own French sentence, for a page that has no text of its own for the outcome.
    QString Message;
    // From the start of the check (before the name is resolved) to its result.
    Core::Ticks Elapsed{};
    // The endpoint the relay reported, on success only.
    std::optional<QString> Address;
    RelayCheckOutcome Outcome = RelayCheckOutcome::NoResponse;
    // The relayed port, the error code or the socket error's name.
    std::optional<QString> Detail;

    bool operator==(const RelayCheck&) const = default;
    QString ToString() const;
};

// One parsed ICE server URL.
struct RelayServer {
    bool IsTurn = false;
    QString Host;
    int Port = 3478;
    std::optional<QString> Username;
    std::optional<QString> Password;

    QString Display() const { return Host + QLatin1Char(':') + QString::number(Port); }
    bool operator==(const RelayServer&) const = default;
    // The password is always shown as "***".
    QString ToString() const;
};

} // namespace Tarnivex::Transport
