/*
 * Turns payloads into unmasked server frames and rebuilds client messages from a byte stream that
 * may be cut anywhere. Feed keeps an incomplete frame in pending_ and the parts of an unfinished
 * message in fragments_, so one object serves one connection and needs its bytes in order. Encode
 * and AcceptKey keep no state.
 */
#include "WebSocketFrames.h"

#include <QCryptographicHash>

namespace Tarnivex::HubDouble {

QByteArray WebSocketFrames::Encode(Opcode opcode, const QByteArray& payload)
{
    QByteArray frame;
    frame.append(static_cast<char>(0x80 | opcode));
    const qsizetype n = payload.size();
    // The length takes the shortest of three forms: 300 bytes become 126, then 0x01 and 0x2C.
    if (n < 126) {
        frame.append(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
        frame.append(static_cast<char>(126));
        frame.append(static_cast<char>((n >> 8) & 0xFF));
        frame.append(static_cast<char>(n & 0xFF));
    } else {
        frame.append(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((static_cast<quint64>(n) >> shift) & 0xFF));
    }
    frame.append(payload);
    return frame;
}

QByteArray WebSocketFrames::AcceptKey(const QByteArray& key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

bool WebSocketFrames::Feed(const QByteArray& bytes, const std::function<void(QByteArray)>& message,
                           const std::function<void(Opcode, QByteArray)>& control)
{
    pending_ += bytes;
    for (;;) {
        if (pending_.size() < 2)
            return true;
        const auto* p = reinterpret_cast<const unsigned char*>(pending_.constData());
        const bool fin = p[0] & 0x80;
        const auto opcode = static_cast<Opcode>(p[0] & 0x0F);
        if (!(p[1] & 0x80))
            return false; // clients must mask
        quint64 length = p[1] & 0x7F;
        qsizetype at = 2;
        if (length == 126) {
            if (pending_.size() < 4)
                return true;
            length = (quint64(p[2]) << 8) | p[3];
            at = 4;
        } else if (length == 127) {
            if (pending_.size() < 10)
                return true;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | p[2 + i];
            at = 10;
        }
        // Checked before the signed cast and the sum below, so a huge 64-bit length cannot
        // overflow them.
        if (length > static_cast<quint64>(MaxMessage))
            return false;
        // Nothing has been removed yet, so the next call parses this header again from its first
        // byte.
        if (pending_.size() < at + 4 + static_cast<qsizetype>(length))
            return true;
        const unsigned char* mask = p + at;
        QByteArray payload = pending_.mid(at + 4, static_cast<qsizetype>(length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        // mask points into pending_, so the frame is removed only after unmasking.
        pending_.remove(0, at + 4 + static_cast<qsizetype>(length));
        // A control frame may arrive between two fragments of a message, so it leaves fragments_
        // alone.
        if (opcode >= Close) {
            control(opcode, payload);
            continue;
        }
        fragments_ += payload;
        if (fragments_.size() > MaxMessage)
            return false;
        if (fin)
            message(std::exchange(fragments_, {}));
    }
}

} // namespace Tarnivex::HubDouble
