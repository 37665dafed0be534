#pragma once

#include <QByteArray>

#include <functional>

namespace Tarnivex::HubDouble {

// The server side of WebSocket framing (RFC 6455): masked frames from the client in, unmasked frames out.
class WebSocketFrames {
public:
    enum Opcode : unsigned char { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

    static QByteArray Encode(Opcode opcode, const QByteArray& payload);
    // The value of "Sec-WebSocket-Accept" for a client's "Sec-WebSocket-Key".
    static QByteArray AcceptKey(const QByteArray& key);

    // Feeds bytes; complete messages (text or binary, fragments joined) go to `message`, control frames to
    // `control`. False on a protocol error (unmasked frame, oversized message).
    bool Feed(const QByteArray& bytes, const std::function<void(QByteArray)>& message,
              const std::function<void(Opcode, QByteArray)>& control);

private:
    QByteArray pending_;
    QByteArray fragments_;
    static constexpr qsizetype MaxMessage = 4 * 1024 * 1024;
};

} // namespace Tarnivex::HubDouble
