/*
 * Serves one TCP connection of the hub double: bytes are buffered, cut into HTTP requests and
 * passed to OnRequest, whose handler answers, holds the request, or turns the connection into a
 * WebSocket or an event stream. mode_ decides how arriving bytes are read and what the send
 * methods may write. A disconnect leads to at most one OnGone call and to the link's own deferred
 * deletion. OnRequest has to be set before Start, because Start parses what is already buffered
 * and a request without a handler gets 404.
 */
#include "HubDoubleLink.h"

#include <QUrl>

namespace Tarnivex::HubDouble {

namespace {

constexpr qsizetype MaxHeaderBytes = 64 * 1024;
constexpr qsizetype MaxBodyBytes = 4 * 1024 * 1024;

QByteArray Reason(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// The first header of that name wins, in any letter case. An absent header and an empty one both
// give an empty result.
QByteArray HubDoubleRequest::Header(const QByteArray& name) const
{
    for (const auto& [n, v] : Headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QByteArray HubDoubleRequest::AccessToken() const
{
    const QByteArray authorization = Header("Authorization");
    // The scheme is matched with its capital B and the space, seven characters in all: "Bearer
    // abc" gives "abc". Any other scheme falls through to the query item.
    if (authorization.startsWith("Bearer "))
        return authorization.mid(7);
    return Query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded).toUtf8();
}

HubDoubleLink::HubDoubleLink(QTcpSocket* socket, QByteArray buffered, bool closeAfterAnswer, QObject* parent)
    : QObject(parent), socket_(socket), buffer_(std::move(buffered)), closeAfterAnswer_(closeAfterAnswer)
{
    // The link owns the socket from here on, so the socket lives until the link is deleted.
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, &HubDoubleLink::OnReadable);
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        if (gone_)
            return;
        gone_ = true;
        // A copy: the callback may clear OnGone.
        if (auto gone = OnGone)
            gone(this);
        // Deferred, because this runs inside a signal of the socket, which is a child and would be
        // destroyed together with the link.
        deleteLater();
    });
}

HubDoubleLink::~HubDoubleLink()
{
    // The socket is a child, deleted by the QObject base destructor when this class's members are
    // already gone. Cutting its signals now keeps it from calling back into them.
    if (socket_)
        socket_->disconnect(this);
}

void HubDoubleLink::Start()
{
    // Bytes that arrived before readyRead was connected may raise no further signal, so they are
    // fetched here and placed behind the ones handed over.
    if (socket_ && socket_->bytesAvailable() > 0)
        buffer_ += socket_->readAll();
    ParseRequests();
}

void HubDoubleLink::OnReadable()
{
    if (!socket_)
        return;
    const QByteArray bytes = socket_->readAll();
    if (mode_ == Mode::WebSocket) {
        const bool ok = frames_.Feed(
            bytes,
            [this](QByteArray text) {
                if (OnWebSocketText)
                    OnWebSocketText(this, std::move(text));
            },
            [this](WebSocketFrames::Opcode opcode, QByteArray payload) {
                if (!socket_)
                    return;
                if (opcode == WebSocketFrames::Ping) {
                    socket_->write(WebSocketFrames::Encode(WebSocketFrames::Pong, payload));
                } else if (opcode == WebSocketFrames::Close) {
                    // Echoes the two-byte status code of the client's close frame, without its
                    // reason text.
                    socket_->write(WebSocketFrames::Encode(WebSocketFrames::Close, payload.left(2)));
                    socket_->disconnectFromHost();
                }
            });
        if (!ok)
            Abort();
        return;
    }
    buffer_ += bytes;
    ParseRequests();
}

void HubDoubleLink::ParseRequests()
{
    while (socket_ && mode_ == Mode::Http) {
        const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer_.size() > MaxHeaderBytes)
                Abort();
            return;
        }
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes below.
        const QList<QByteArray> lines = buffer_.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            Abort();
            return;
        }
        HubDoubleRequest request;
        request.Method = requestLine[0];
        const QUrl target(QString::fromLatin1(requestLine[1]));
        request.Path = target.path();
        request.Query = QUrlQuery(target.query(QUrl::FullyEncoded));
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            // Only the first colon separates: "Host: a:80" gives the value "a:80". A line without
            // a name before the colon is skipped.
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.Headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            if (request.Headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = request.Headers.last().second.toLongLong();
        }
        if (length < 0 || length > MaxBodyBytes) {
            Abort();
            return;
        }
        const qsizetype bodyStart = headerEnd + 4;
        // The buffer stays untouched until the whole body is there. With headerEnd 100 and a
        // length of 20, bodyStart is 104 and 124 bytes are needed; at 110 this returns, and the
        // next readyRead parses the headers again.
        if (buffer_.size() - bodyStart < length)
            return;
        request.Body = buffer_.mid(bodyStart, length);
        // Taken off before the handler runs, so that an upgrade in the handler finds only the
        // bytes that follow this request.
        buffer_.remove(0, bodyStart + length);
        if (OnRequest)
            OnRequest(this, request);
        else
            Respond(404);
    }
}

void HubDoubleLink::Respond(int status, const QByteArray& contentType, const QByteArray& body)
{
    // Once the connection is a WebSocket or an event stream, an HTTP answer would corrupt it, so
    // the call does nothing.
    if (!socket_ || (mode_ != Mode::Http && mode_ != Mode::Held))
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + Reason(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Cache-Control: no-cache\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (closeAfterAnswer_)
        head += "Connection: close\r\n";
    socket_->write(head + "\r\n" + body);
    mode_ = Mode::Http;
    if (closeAfterAnswer_) {
        socket_->disconnectFromHost();
        return;
    }
    // Requests that arrived while the link was held were only buffered. Parsing them is queued
    // because Respond is often called from inside ParseRequests, through OnRequest.
    if (!buffer_.isEmpty())
        QMetaObject::invokeMethod(this, &HubDoubleLink::ParseRequests, Qt::QueuedConnection);
}

void HubDoubleLink::UpgradeWebSocket(const QByteArray& key)
{
    if (!socket_)
        return;
    socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   WebSocketFrames::AcceptKey(key) + "\r\n\r\n");
    mode_ = Mode::WebSocket;
    if (!buffer_.isEmpty()) {
        // Bytes right behind the upgrade request are already WebSocket frames. They are decoded
        // from the event loop, after the handler that asked for the upgrade has returned.
        const QByteArray early = std::exchange(buffer_, {});
        QMetaObject::invokeMethod(
            this,
            [this, early] {
                buffer_.clear();
                if (!socket_)
                    return;
                frames_.Feed(
                    early,
                    [this](QByteArray text) {
                        if (OnWebSocketText)
                            OnWebSocketText(this, std::move(text));
                    },
                    [](WebSocketFrames::Opcode, QByteArray) {});
            },
            Qt::QueuedConnection);
    }
}

void HubDoubleLink::StartEventStream()
{
    if (!socket_)
        return;
    // Delimited by the end of the connection: no length, no chunks.
    socket_->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                   "Connection: close\r\n\r\n:\r\n\r\n");
    mode_ = Mode::EventStream;
}

void HubDoubleLink::SendText(const QByteArray& text)
{
    if (!socket_)
        return;
    if (mode_ == Mode::WebSocket) {
        socket_->write(WebSocketFrames::Encode(WebSocketFrames::Text, text));
    } else if (mode_ == Mode::EventStream) {
        // Each line needs its own "data:" field, and the empty line ends the event: "a\nb" becomes
        // two data lines, which the client joins again with a line feed. In Http and Held mode
        // nothing is sent.
        QByteArray event;
        for (const QByteArray& line : text.split('\n'))
            event += "data: " + line + "\r\n";
        socket_->write(event + "\r\n");
    }
}

void HubDoubleLink::CloseGracefully()
{
    if (!socket_)
        return;
    // The bytes 03 E8 are 1000, the WebSocket status for a normal closure. disconnectFromHost
    // still sends what is waiting to be written.
    if (mode_ == Mode::WebSocket)
        socket_->write(WebSocketFrames::Encode(WebSocketFrames::Close, QByteArray("\x03\xe8", 2)));
    socket_->disconnectFromHost();
}

void HubDoubleLink::Abort()
{
    // Unsent data is dropped, and the disconnected signal can run OnGone before this call returns.
    if (socket_)
        socket_->abort();
}

} // namespace Tarnivex::HubDouble
