#pragma once

#include "core/AsyncPromise.h"
#include "core/OwnerGuard.h"
#include "server/hub/HubConnectionOptions.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubMessage.h"
#include "server/hub/HubProtocol.h"

#include <QHash>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QNetworkAccessManager;

namespace Tarnivex::Server::Hub {

class HubTransport;

enum class HubConnectionState { Disconnected, Connecting, Connected, Reconnecting, Disconnecting };

// A client connection to one hub: negotiation, the best transport both sides have, the handshake, the JSON
// messages, keep-alive pings, the server time-out and, with a retry policy, reconnection after a lost link.
// Lives on the application's main thread; its callbacks run there. A handler or callback that throws is
// logged and ignored.
class HubConnection final {
public:
    // The arguments of one invocation from the server, as a JSON array.
    using Handler = std::function<void(const HubJson& arguments)>;

    explicit HubConnection(HubConnectionOptions options);
    ~HubConnection();
    HubConnection(const HubConnection&) = delete;
    HubConnection& operator=(const HubConnection&) = delete;

    HubConnectionState State() const { return state_; }
    QString ConnectionId() const { return connectionId_; }
    std::optional<HubTransportKind> Transport() const { return transportKind_; }

    // Handlers of a server-to-client method; names match without regard to case.
    void On(const QString& target, Handler handler);

    // The link broke and reconnection begins (with the reason).
    std::function<void(std::optional<QString>)> Reconnecting;
    // Reconnection succeeded (with the new connection id).
    std::function<void(QString)> Reconnected;
    // The connection stopped and will not reconnect by itself (no reason when it was stopped on purpose).
    std::function<void(std::optional<QString>)> Closed;

    // From the disconnected state to connected. Throws HubException when no transport connects or the
    // handshake fails, Core::OperationCanceledException on `stop` or when StopAsync comes first.
    QCoro::Task<void> StartAsync(std::stop_token stop = {});
    // Stops whatever runs (start, link, reconnection) and completes once disconnected.
    QCoro::Task<void> StopAsync();
    // Calls a hub method and waits for its completion: the result, or HubException with the server's error
    // or when the link is lost first.
    QCoro::Task<HubJson> InvokeAsync(QString target, HubJson arguments = HubJson::array(),
                                     std::stop_token stop = {});
    // Calls a hub method without waiting for any answer.
    void Send(const QString& target, HubJson arguments = HubJson::array());
    // Calls a streaming hub method: each item goes to `item`; completes with the stream. A stop sends a
    // cancel invocation.
    QCoro::Task<void> StreamAsync(QString target, HubJson arguments, std::function<void(const HubJson&)> item,
                                  std::stop_token stop = {});

private:
    struct Pending {
        Core::AsyncPromise<HubJson> Done;
        std::function<void(const HubJson&)> Item;
    };

    QCoro::Task<void> StartCoreAsync(std::stop_token stop);
    QCoro::Task<std::optional<QString>> TokenAsync();
    QCoro::Task<struct HubNegotiation> NegotiateAsync(QUrl& url, std::optional<QString>& token,
                                                      std::stop_token stop);
    QCoro::Task<void> ReconnectAsync(std::optional<QString> reason);
    std::unique_ptr<HubTransport> MakeTransport(HubTransportKind kind);
    void OnReceived(unsigned generation, const QByteArray& bytes);
    void OnTransportClosed(unsigned generation, std::optional<QString> error);
    bool Process(const QByteArray& frame);
    void Dispatch(const HubMessage& message);
    void LinkLost(std::optional<QString> error, bool allowReconnect);
    void DropTransport();
    void SendRaw(const QByteArray& bytes);
    void SetDisconnected(std::optional<QString> error, bool raise);
    void FailPending(const QString& reason);
    template <class F, class... A> void Notify(const F& callback, const char* what, A&&... args);

    HubConnectionOptions options_;
    // The options the transports read: the caller's, with the token of a negotiation redirect.
    HubConnectionOptions active_;
    std::unique_ptr<QNetworkAccessManager> ownNetwork_;
    QNetworkAccessManager* network_ = nullptr;
    HubConnectionState state_ = HubConnectionState::Disconnected;
    QString connectionId_;
    std::optional<HubTransportKind> transportKind_;
    std::unique_ptr<HubTransport> transport_;
    // Dropped transports, kept until control is back in the loop, and never beyond the connection.
    std::vector<std::unique_ptr<HubTransport>> retired_;
    unsigned generation_ = 0;
    HubFrameReader reader_;
    bool handshakePending_ = false;
    Core::AsyncPromise<std::optional<QString>> handshake_;
    QHash<QString, std::vector<Handler>> handlers_;
    std::map<QString, Pending> pending_;
    long long lastInvocationId_ = 0;
    QTimer keepAlive_;
    QTimer serverTimeout_;
    bool sentSinceTick_ = false;
    std::stop_source startStop_;
    std::stop_source reconnectStop_;
    std::vector<Core::AsyncSignal> stopWaiters_;
    Core::OwnerLifetime lifetime_;
};

} // namespace Tarnivex::Server::Hub
