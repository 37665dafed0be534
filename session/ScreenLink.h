#pragma once

#include "core/Event.h"
#include "core/TimeSource.h"
#include "localization/CodedText.h"
#include "transport/rtc/PeerState.h"

#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Tarnivex::Contracts {
class ScreenAnswerResponse;
}
namespace Tarnivex::Server {
class ApiClient;
}
namespace Tarnivex::Transport {
class RtcPeer;
class ScreenReceiverPeer;
} // namespace Tarnivex::Transport
namespace Tarnivex::Transport::Files {
class FileTransferEngine;
}

namespace Tarnivex::Session {

// The link of one screen session: the screen-receiving peer, its signalling through the server's screen
// route (ICE servers, offer, answer, the stop), the session id, the route it found and the transfer engine
// on its "files" channel.
//
// Threads: driven by the UI thread (its tasks run on the UI thread's event loop); the peer's states arrive
// on the WebRTC library's thread, where the link notes the route, closes the files on a lost link and
// raises StateChanged. The peer and the engine are published whole, so that any thread may send.
class ScreenLink {
public:
    using TraceSink = std::function<void(const QString&)>;

    static constexpr std::chrono::seconds StopLimit{3};

    // The API client and the time source outlive the link.
    ScreenLink(Server::ApiClient& api, QUuid requestId, Core::TimeSource& time, TraceSink trace);
    // Closes the engine and disposes of the peer when no disposal did.
    ~ScreenLink();
    ScreenLink(const ScreenLink&) = delete;
    ScreenLink& operator=(const ScreenLink&) = delete;

    // Asks for the ICE servers, then makes the peer and the engine on its "files" channel.
    QCoro::Task<std::shared_ptr<Transport::ScreenReceiverPeer>> OpenAsync(std::stop_token stop);
    // Watches the peer's states from now on.
    void Follow();
    // Offers through the screen route; the answer's session id is kept before a cancellation is looked at.
    QCoro::Task<Contracts::ScreenAnswerResponse> OfferAsync(std::stop_token stop);
    QCoro::Task<void> ApplyAnswerAsync(QString sdp, std::stop_token stop);
    // Tells the server that the session ended (within StopLimit) when it has an id; a failure is traced.
    QCoro::Task<void> StopAsync();
    // The reason of the files' end when the view closes.
    static Localization::CodedText ViewClosed();
    // Ends the engine's transfers with the reason.
    void CloseFiles(const Localization::CodedText& reason) const;
    // Without a disposal: closes the engine as the view does, disposes of it and of the peer, and lets both
    // go.
    void Release();
    // Disposes of the peer, then of the engine (the peer's last states are still handled).
    void Dispose();

    // Any thread: false when there is no peer yet, the peer is disposed or the channel is not open.
    bool Send(const QString& label, const QString& text) const;

    std::shared_ptr<Transport::ScreenReceiverPeer> Peer() const { return peer_.load(); }
    std::shared_ptr<Transport::Files::FileTransferEngine> FileEngine() const { return engine_.load(); }
    std::optional<QUuid> SessionId() const;
    std::optional<QString> Route() const;
    std::optional<QString> RouteText() const;

    // Raised on the WebRTC library's thread after the link's own handling.
    Core::Event<const Transport::PeerState&> StateChanged;

private:
    void OnState(Transport::PeerState state);

    Server::ApiClient& api_;
    const QUuid requestId_;
    Core::TimeSource& time_;
    TraceSink trace_;

    std::atomic<std::shared_ptr<Transport::ScreenReceiverPeer>> peer_;
    std::atomic<std::shared_ptr<Transport::Files::FileTransferEngine>> engine_;

    mutable std::mutex stateMutex_;
    std::optional<QUuid> sessionId_;
    std::optional<QString> route_;
    std::optional<QString> routeText_;

    // Last, so that it ends first.
    Core::Subscription states_;
};

} // namespace Tarnivex::Session
