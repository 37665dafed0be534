/*
 * Carries hub messages over one QWebSocket. ConnectAsync creates it, connects its signals and
 * waits for connected, which sets open_; after that Send writes text frames, and both text and
 * binary frames reach Received as bytes. The disconnected handler reports the end of an open link;
 * Stop reports it itself when the link never opened.
 */
#include "server/hub/WebSocketTransport.h"

#include "core/AsyncPromise.h"
#include "core/PostToMain.h"
#include "server/hub/HubErrors.h"
#include "server/hub/HubHttp.h"

#include <QWebSocket>

namespace Tarnivex::Server::Hub {

WebSocketTransport::WebSocketTransport(const HubConnectionOptions& options) : options_(options) {}

WebSocketTransport::~WebSocketTransport()
{
    lifetime_.End();
    Discard(socket_);
}

QCoro::Task<void> WebSocketTransport::ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                                   std::stop_token stop)
{
    // An "https" hub address becomes "wss"; any other scheme becomes "ws".
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    socket_->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.MaxMessageBytes));
    Core::AsyncSignal opened;
    const auto owner = lifetime_.Watch();
    // Connected before open(): the server may speak first.
    QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [this](const QString& text) {
        if (Received)
            Received(text.toUtf8());
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [this](const QByteArray& bytes) {
        if (Received)
            Received(bytes);
    });
    QObject::connect(socket_, &QWebSocket::connected, socket_, [this, opened] {
        open_ = true;
        opened.SetValue({});
    });
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this, opened] {
        opened.SetError(
            std::make_exception_ptr(HubException(QStringLiteral("Ouverture du WebSocket refusée."))));
        // A normal close code counts as no error whichever side closed; before the open, only the
        // awaiting ConnectAsync hears of the failure.
        if (open_)
            Finish(socket_->closeCode() == QWebSocketProtocol::CloseCodeNormal
                       ? std::nullopt
                       : std::optional<QString>(QStringLiteral("WebSocket fermé par le serveur.")));
    });
    QWebSocket* socket = socket_;
    // request_stop() runs this on the thread that calls it, so the abort is posted; the socket may
    // be gone by then, hence owner.
    std::stop_callback onStop(stop, [socket, owner] {
        Core::PostToMain(socket, [socket, owner] {
            if (!owner.Gone())
                socket->abort();
        });
    });
    socket_->open(HubHttp::Request(url, options_, accessToken));
    co_await opened.WaitAsync(stop);
}

void WebSocketTransport::Send(QByteArray data)
{
    // Bytes sent before the open or after the end are dropped, not queued.
    if (!open_ || IsFinished())
        return;
    socket_->sendTextMessage(QString::fromUtf8(data));
}

void WebSocketTransport::Stop()
{
    if (IsFinished())
        return;
    if (socket_ && open_) {
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
        return; // disconnected follows and reports the end
    }
    if (socket_)
        socket_->abort();
    Finish(std::nullopt);
}

} // namespace Tarnivex::Server::Hub
