#pragma once

#include "WebSocketFrames.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <functional>

namespace Tarnivex::HubDouble {

struct HubDoubleRequest {
    QByteArray Method;
    QString Path;
    QUrlQuery Query;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    QByteArray Header(const QByteArray& name) const;
    // The token of "Authorization: Bearer", else of the "access_token" query item, else empty.
    QByteArray AccessToken() const;
};

// One TCP connection of the hub double: HTTP/1.1 requests, then, when the double says so, an upgraded
// WebSocket, an event stream or a held long poll.
class HubDoubleLink final : public QObject {
    Q_OBJECT
public:
    enum class Mode { Http, Held, WebSocket, EventStream };

    // Takes the socket; `buffered` holds bytes already read from it. `closeAfterAnswer`: every plain answer
    // ends the connection (so that a mounted connection never goes back to the REST double's pool).
    HubDoubleLink(QTcpSocket* socket, QByteArray buffered, bool closeAfterAnswer, QObject* parent);
    ~HubDoubleLink() override;

    void Start();
    Mode CurrentMode() const { return mode_; }

    // Plain answer; a held link goes back to reading requests.
    void Respond(int status, const QByteArray& contentType = {}, const QByteArray& body = {});
    // Keeps the current request open until Respond.
    void Hold() { mode_ = Mode::Held; }
    // Switches to WebSocket with the client's key.
    void UpgradeWebSocket(const QByteArray& key);
    void StartEventStream();
    // Sends text on the WebSocket, or as one event of the stream.
    void SendText(const QByteArray& text);
    // A WebSocket close frame (then the end), the end of the stream, or a plain close.
    void CloseGracefully();
    void Abort();

    std::function<void(HubDoubleLink*, const HubDoubleRequest&)> OnRequest;
    std::function<void(HubDoubleLink*, QByteArray)> OnWebSocketText;
    std::function<void(HubDoubleLink*)> OnGone;

private:
    void OnReadable();
    void ParseRequests();

    QPointer<QTcpSocket> socket_;
    QByteArray buffer_;
    bool closeAfterAnswer_;
    Mode mode_ = Mode::Http;
    WebSocketFrames frames_;
    bool gone_ = false;
};

} // namespace Tarnivex::HubDouble
