#pragma once

#include "RelayCheck.h"
#include "StunMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <utility>

namespace Tarnivex::Transport {

class UdpLink;

// Checks from this computer, over UDP like the media, whether the STUN and TURN relays of the server's ICE
// URLs answer, and whether a TURN relay takes the server's credentials and hands out a relay port. A small
// STUN/TURN client of its own, not the WebRTC engine. Keeps no state; each check has its own socket.
class RelayProbe {
public:
    using Server = RelayServer;

    // One result per URL that parses, in URL order. The checks run one after the other on the thread pool,
    // never on the caller's thread; a stop ends the call with OperationCanceledException.
    static QCoro::Task<QList<RelayCheck>> CheckAsync(QStringList urls, std::stop_token stop = {});

    // One verdict for the page: the sentence and the reachability.
    static std::pair<QString, NetworkReachability> Summarize(const QList<RelayCheck>& checks);

    static std::optional<Server> TryParse(const QString& url);

    // The blocking steps behind CheckAsync, on the probe's worker thread. A stop throws
    // OperationCanceledException; socket errors are turned into results.
    static constexpr std::chrono::milliseconds AttemptTime{2000};
    static RelayCheck CheckStun(const Server& server, std::stop_token stop,
                                std::chrono::milliseconds attempt = AttemptTime);
    static RelayCheck CheckTurn(const Server& server, std::stop_token stop,
                                std::chrono::milliseconds attempt = AttemptTime);

    // A request carrying USERNAME, REALM and NONCE, in this order.
    static StunMessage Authenticated(std::uint16_t type, const QString& user, const QByteArray& realm,
                                     const QByteArray& nonce);

    // Up to 2 attempts of 2 s each; the first answer with the request's transaction id (and, with a key, an
    // integrity that verifies) wins; none after both attempts.
    static std::optional<StunMessage> Exchange(UdpLink& link, const StunMessage& request,
                                               std::stop_token stop,
                                               const std::optional<QByteArray>& key = std::nullopt,
                                               std::chrono::milliseconds attempt = AttemptTime);
};

} // namespace Tarnivex::Transport
