#pragma once

#include "HubDoubleLink.h"
#include "HubDoubleSession.h"

#include "server/hub/HubTransportKind.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Tarnivex::HubDouble {

// The double of the server's hub "/hubs/technician". It listens on its own loopback port, or takes over
// connections from the REST double for paths under the hub (TakeConnection). Lives on the thread that
// creates it; all of it is driven by tests.
class TechnicianHubDouble final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* HubPath = "/hubs/technician";
    // The nine server-to-client methods of the console's hub.
    static const QStringList& EventTargets();

    explicit TechnicianHubDouble(QObject* parent = nullptr);
    ~TechnicianHubDouble() override;

    // Standalone: listens on 127.0.0.1 (0: any free port); the port, 0 on failure.
    quint16 Listen(quint16 port = 0);
    QString Origin() const;
    // Origin + HubPath.
    QUrl HubUrl() const;

    // True for the hub's path and every path below it.
    static bool IsHubPath(const QString& path);
    // Mounted: the REST double hands over a connection whose next request is for the hub, with the bytes
    // it already read from it. The double owns the socket from now on.
    void TakeConnection(QTcpSocket* socket, QByteArray buffered);

    // Set-up.
    void SetTransports(QList<Server::Hub::HubTransportKind> offered) { offered_ = std::move(offered); }
    // Tokens the double accepts (null check: every request is accepted, with or without a token).
    void SetTokenCheck(std::function<bool(const QByteArray&)> check) { tokenCheck_ = std::move(check); }
    // The interval of the double's own pings to its clients.
    void SetKeepAliveInterval(std::chrono::milliseconds interval) { keepAlive_ = interval; }
    // How long a long poll is held when there is nothing to send.
    void SetPollHold(std::chrono::milliseconds hold) { pollHold_ = hold; }

    // Faults on demand.
    void FailNextNegotiations(int status, int times = 1);
    void FailNextHandshakes(const QString& error, int times = 1);
    void RefuseNextPings(const QString& error, int times = 1);
    // Silence: no pings, no completions, no answer of any kind, until turned off.
    void SetSilent(bool silent) { silent_ = silent; }
    // A close message to every connected client, then the end of its link.
    void CloseAll(const std::optional<QString>& error, bool allowReconnect);
    // Every link cut at once, every connection forgotten (as when the server process dies).
    void DropAll();

    // Invokes a method on every connected client; `arguments` is a JSON array. The number of clients.
    int Invoke(const QString& target, const Server::Hub::HubJson& arguments);
    int Invoke(const QString& target, const QByteArray& argumentsJson);
    // The same for the clients whose negotiation carried an access token that `who` accepts: a push meant
    // for one technician's consoles.
    int InvokeWhere(const std::function<bool(const QByteArray&)>& who, const QString& target,
                    const QByteArray& argumentsJson);
    // Sends bytes as they are (malformed frames included) to every connected client.
    int SendRaw(const QByteArray& bytes);

    // What happened.
    // Negotiation requests, refused ones included.
    int NegotiateCount() const { return negotiations_; }
    int HandshakeCount() const { return handshakes_; }
    int PingInvocations() const { return pingInvocations_; }
    // Keep-alive pings (message type 6) from clients.
    int ClientPings() const { return clientPings_; }
    int ConnectedCount() const;
    const QList<QByteArray>& TokensSeen() const { return tokensSeen_; }
    // The headers of the last negotiation request.
    const QList<QPair<QByteArray, QByteArray>>& LastNegotiateHeaders() const { return negotiateHeaders_; }
    QList<Server::Hub::HubTransportKind> TransportsUsed() const { return transportsUsed_; }
    // Invocations of other methods from clients, as target and arguments.
    const QList<QPair<QString, Server::Hub::HubJson>>& ClientInvocations() const
    {
        return clientInvocations_;
    }

Q_SIGNALS:
    void ClientConnected();
    void PingInvoked();
    void ClientGone();

private:
    void Adopt(QTcpSocket* socket, QByteArray buffered, bool mounted);
    void OnRequest(HubDoubleLink* link, const HubDoubleRequest& request);
    void Negotiate(HubDoubleLink* link, const HubDoubleRequest& request);
    void OnTransportRequest(HubDoubleLink* link, const HubDoubleRequest& request, HubDoubleSession& session);
    void Poll(HubDoubleLink* link, HubDoubleSession& session);
    void FromClient(HubDoubleSession& session, const QByteArray& bytes);
    void OnMessage(HubDoubleSession& session, const Server::Hub::HubMessage& message);
    void ToClient(HubDoubleSession& session, const QByteArray& bytes);
    void FlushPoll(HubDoubleSession& session);
    void End(const QString& token, bool graceful);
    HubDoubleSession* Find(const QString& token);

    QTcpServer listener_;
    QList<Server::Hub::HubTransportKind> offered_{Server::Hub::HubTransportKind::WebSockets,
                                                  Server::Hub::HubTransportKind::ServerSentEvents,
                                                  Server::Hub::HubTransportKind::LongPolling};
    std::function<bool(const QByteArray&)> tokenCheck_;
    std::chrono::milliseconds keepAlive_{15'000};
    std::chrono::milliseconds pollHold_{5'000};
    int failNegotiations_ = 0;
    int failNegotiationStatus_ = 500;
    int failHandshakes_ = 0;
    QString handshakeError_;
    int refusePings_ = 0;
    QString pingError_;
    bool silent_ = false;
    std::map<QString, std::unique_ptr<HubDoubleSession>> sessions_;
    int negotiations_ = 0;
    int handshakes_ = 0;
    int pingInvocations_ = 0;
    int clientPings_ = 0;
    QList<QByteArray> tokensSeen_;
    QList<QPair<QByteArray, QByteArray>> negotiateHeaders_;
    QList<Server::Hub::HubTransportKind> transportsUsed_;
    QList<QPair<QString, Server::Hub::HubJson>> clientInvocations_;
};

} // namespace Tarnivex::HubDouble
