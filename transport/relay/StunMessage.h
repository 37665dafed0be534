#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Tarnivex::Transport {

// An endpoint that a relay reported (mapped or relayed address), already un-XORed.
struct StunEndpoint {
    // 4 bytes for IPv4, 16 for IPv6.
    QByteArray Address;
    std::uint16_t Port = 0;

    bool IsIpv6() const { return Address.size() == 16; }
    // "1.2.3.4:5" or "[::1]:5".
    QString ToString() const;
    bool operator==(const StunEndpoint&) const = default;
};

// One STUN message: its type, transaction id and attributes, in the order they were added or read. Big-endian
// throughout, with the magic cookie; what a probe needs of STUN and TURN, nothing more.
class StunMessage {
public:
    static constexpr std::uint16_t BindingRequest = 0x0001;
    static constexpr std::uint16_t BindingSuccess = 0x0101;
    static constexpr std::uint16_t AllocateRequest = 0x0003;
    static constexpr std::uint16_t AllocateSuccess = 0x0103;
    static constexpr std::uint16_t AllocateError = 0x0113;
    static constexpr std::uint16_t RefreshRequest = 0x0004;

    static constexpr std::uint16_t Username = 0x0006;
    static constexpr std::uint16_t MessageIntegrity = 0x0008;
    static constexpr std::uint16_t ErrorCodeAttribute = 0x0009;
    static constexpr std::uint16_t Lifetime = 0x000D;
    static constexpr std::uint16_t Realm = 0x0014;
    static constexpr std::uint16_t Nonce = 0x0015;
    static constexpr std::uint16_t XorRelayedAddress = 0x0016;
    static constexpr std::uint16_t RequestedTransport = 0x0019;
    static constexpr std::uint16_t XorMappedAddress = 0x0020;

    static constexpr std::array<std::uint8_t, 4> MagicCookie{0x21, 0x12, 0xA4, 0x42};
    using TransactionId = std::array<std::uint8_t, 12>;

    // A new message with a transaction id from a cryptographically secure source.
    explicit StunMessage(std::uint16_t type);
    StunMessage(std::uint16_t type, const TransactionId& id);

    std::uint16_t Type() const { return type_; }
    const TransactionId& Id() const { return id_; }
    const std::vector<std::pair<std::uint16_t, QByteArray>>& Attributes() const { return attributes_; }

    void Add(std::uint16_t type, QByteArray value);
    // The first value of that attribute type.
    std::optional<QByteArray> Get(std::uint16_t type) const;
    // ERROR-CODE as class × 100 + number, from an attribute of at least 4 bytes.
    std::optional<int> ErrorCode() const;
    std::optional<StunEndpoint> GetXorAddress(std::uint16_t type) const;

    // The wire form; with a key, MESSAGE-INTEGRITY (HMAC-SHA1 over everything before it) ends the message.
    QByteArray Encode(const std::optional<QByteArray>& key = std::nullopt) const;
    // Never reads past `bytes`; bytes after the declared length are ignored.
    static std::optional<StunMessage> TryDecode(const QByteArray& bytes);

    // True when the message as it was read carries a MESSAGE-INTEGRITY that matches `key`.
    bool HasIntegrity() const { return integrityOffset_.has_value(); }
    bool VerifyIntegrity(const QByteArray& key) const;

    // One attribute with its padding, appended to `out`.
    static void WriteAttribute(QByteArray& out, std::uint16_t type, const QByteArray& value);

private:
    std::uint16_t type_;
    TransactionId id_{};
    std::vector<std::pair<std::uint16_t, QByteArray>> attributes_;
    // Kept from decoding, to check the integrity over the bytes as they came.
    QByteArray raw_;
    std::optional<int> integrityOffset_;
};

// The long-term credential key of TURN: MD5 of "user:realm:password" in UTF-8.
QByteArray LongTermKey(const QString& user, const QByteArray& realm, const QString& password);

} // namespace Tarnivex::Transport
