#pragma once

#include "server/hub/HubMessage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace Tarnivex::Server::Hub {

// The JSON encoding of the hub protocol: each message is one JSON object followed by the record separator
// 0x1E; the handshake request and answer are framed the same way.
class HubProtocol {
public:
    static constexpr char RecordSeparator = '\x1e';
    // Nesting allowed inside one message; deeper input is refused before it can exhaust the stack.
    static constexpr int MaxDepth = 64;

    // The message of one frame (without its separator), or none when the frame is not a message of the
    // protocol: bad JSON, a missing or mistyped member, an unknown type.
    static std::optional<HubMessage> TryParse(QByteArrayView frame);
    // The message and its separator.
    static QByteArray Write(const HubMessage& message);

    // {"protocol":"json","version":1} and its separator.
    static QByteArray HandshakeRequest();
    // The handshake answer: an empty optional error on success, the server's error text otherwise; none
    // when the frame is not a handshake answer at all.
    static std::optional<std::optional<QString>> TryParseHandshakeResponse(QByteArrayView frame);
    // The server side of the handshake, for the test double: the protocol name and version asked for.
    static bool TryParseHandshakeRequest(QByteArrayView frame, QString& protocol, int& version);
    static QByteArray HandshakeResponse(const std::optional<QString>& error);

    // Parses JSON text with the protocol's limits; throws std::exception on bad input or nesting deeper than
    // MaxDepth.
    static HubJson ParseJson(QByteArrayView utf8);
    // The JSON object of the text, or none for bad JSON or another kind of value.
    static std::optional<HubJson> TryParseObject(QByteArrayView utf8);
};

// Cuts a byte stream into frames at the record separator. Bytes after the last separator wait for more;
// a partial frame larger than the limit is an error (the stream cannot be trusted after it).
class HubFrameReader {
public:
    explicit HubFrameReader(qsizetype maxFrameBytes = 1024 * 1024) : maxFrameBytes_(maxFrameBytes) {}

    // Appends bytes; false when the pending partial frame went over the limit.
    bool Append(QByteArrayView bytes);
    // The complete frames received so far, in order.
    std::vector<QByteArray> TakeFrames();
    void Clear();

private:
    qsizetype maxFrameBytes_;
    QByteArray pending_;
    std::vector<QByteArray> frames_;
};

} // namespace Tarnivex::Server::Hub
