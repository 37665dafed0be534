/*
 * Builds, signs, reads and verifies STUN messages as byte arrays. An outgoing message collects
 * attributes through Add and becomes bytes in Encode, which computes the integrity last because it
 * covers all that precedes it. An incoming one comes from TryDecode, which also keeps the raw
 * bytes and the place of the integrity attribute so that VerifyIntegrity can hash what was really
 * received. LongTermKey supplies the key that both directions share.
 */
#include "StunMessage.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>

#include <stdexcept>

namespace Tarnivex::Transport {
namespace {

// Type (2), length (2), magic cookie (4) and transaction id (12). The length field of a message
// does not count these 20 bytes.
constexpr int HeaderSize = 20;
constexpr int IntegritySize = 24; // type, length and the 20-byte digest

void PutU16(QByteArray& out, std::uint16_t value)
{
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

void SetU16(QByteArray& out, int offset, std::uint16_t value)
{
    out[offset] = static_cast<char>(value >> 8);
    out[offset + 1] = static_cast<char>(value & 0xFF);
}

// The bytes go through uint8_t first because char may be signed: 0xA4 would otherwise widen to a
// negative number and spoil the high byte. There is no bounds check, so callers must know that
// offset + 1 is inside the array.
std::uint16_t U16(const QByteArray& bytes, qsizetype offset)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[offset]) << 8) |
                                      static_cast<std::uint8_t>(bytes[offset + 1]));
}

QByteArray HmacSha1(const QByteArray& key, const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()),
              digest, &length))
        throw std::runtime_error("HMAC-SHA1 indisponible.");
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
}

} // namespace

// Address must hold 4 or 16 bytes, as GetXorAddress ensures, since inet_ntop reads that many
// without knowing the array's size.
QString StunEndpoint::ToString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    const int family = IsIpv6() ? AF_INET6 : AF_INET;
    inet_ntop(family, Address.constData(), text, sizeof text);
    const QString host = QString::fromLatin1(text);
    return (IsIpv6() ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(Port);
}

StunMessage::StunMessage(std::uint16_t type) : type_(type)
{
    if (RAND_bytes(id_.data(), static_cast<int>(id_.size())) != 1)
        throw std::runtime_error("Aucune source aléatoire pour l'identifiant de transaction.");
}

StunMessage::StunMessage(std::uint16_t type, const TransactionId& id) : type_(type), id_(id) {}

void StunMessage::Add(std::uint16_t type, QByteArray value)
{
    attributes_.emplace_back(type, std::move(value));
}

std::optional<QByteArray> StunMessage::Get(std::uint16_t type) const
{
    for (const auto& [t, value] : attributes_) {
        if (t == type)
            return value;
    }
    return std::nullopt;
}

std::optional<int> StunMessage::ErrorCode() const
{
    const auto value = Get(ErrorCodeAttribute);
    if (!value || value->size() < 4)
        return std::nullopt;
    // Byte 2 holds the hundreds in its low three bits and byte 3 the rest: 4 and 1 give 401. The
    // mask drops the reserved bits above them.
    return (static_cast<std::uint8_t>((*value)[2]) & 7) * 100 + static_cast<std::uint8_t>((*value)[3]);
}

std::optional<StunEndpoint> StunMessage::GetXorAddress(std::uint16_t type) const
{
    const auto value = Get(type);
    if (!value || value->size() < 8)
        return std::nullopt;
    const int family = static_cast<std::uint8_t>((*value)[1]);
    // Family 1 is IPv4 and 2 is IPv6. Any other value gives length 0 and no endpoint.
    const int length = family == 1 ? 4 : family == 2 ? 16 : 0;
    if (length == 0 || value->size() < 4 + length)
        return std::nullopt;
    // The mask is the cookie followed by the transaction id. IPv4 uses only the cookie part; IPv6
    // needs all 16 bytes, so id_ must be the id of the message that carried the attribute.
    std::array<std::uint8_t, 16> mask{};
    std::copy(MagicCookie.begin(), MagicCookie.end(), mask.begin());
    std::copy(id_.begin(), id_.end(), mask.begin() + 4);
    StunEndpoint endpoint;
    // 0x2112 is the first half of the magic cookie. A port sent as 0x329A becomes 0x1388, which is
    // 5000.
    endpoint.Port = U16(*value, 2) ^ 0x2112;
    endpoint.Address.resize(length);
    for (int i = 0; i < length; ++i)
        endpoint.Address[i] = static_cast<char>(static_cast<std::uint8_t>((*value)[4 + i]) ^ mask[i]);
    return endpoint;
}

void StunMessage::WriteAttribute(QByteArray& out, std::uint16_t type, const QByteArray& value)
{
    PutU16(out, type);
    // The length field gives the value's size without padding: a 5-byte value writes 5, then three
    // zero bytes bring the attribute to 12. Padding by the total size works because the header and
    // each earlier attribute end on a multiple of 4.
    PutU16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    while (out.size() % 4 != 0)
        out.append('\0');
}

QByteArray StunMessage::Encode(const std::optional<QByteArray>& key) const
{
    QByteArray out;
    PutU16(out, type_);
    // Placeholder for the length, which is known only once the attributes are written.
    PutU16(out, 0);
    out.append(reinterpret_cast<const char*>(MagicCookie.data()), MagicCookie.size());
    out.append(reinterpret_cast<const char*>(id_.data()), id_.size());
    for (const auto& [type, value] : attributes_)
        WriteAttribute(out, type, value);
    if (!key) {
        SetU16(out, 2, static_cast<std::uint16_t>(out.size() - HeaderSize));
        return out;
    }
    // The length must already count the 24 bytes of MESSAGE-INTEGRITY before the HMAC runs,
    // because the digest covers the header. With one 8-byte attribute the field reads 32, against
    // 8 without a key.
    SetU16(out, 2, static_cast<std::uint16_t>(out.size() - HeaderSize + IntegritySize));
    WriteAttribute(out, MessageIntegrity, HmacSha1(*key, out));
    return out;
}

std::optional<StunMessage> StunMessage::TryDecode(const QByteArray& bytes)
{
    if (bytes.size() < HeaderSize)
        return std::nullopt;
    if (!std::equal(MagicCookie.begin(), MagicCookie.end(),
                    reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4))
        return std::nullopt;
    // The length comes from the datagram, so it is compared with the bytes really received before
    // anything relies on it.
    const qsizetype end = HeaderSize + U16(bytes, 2);
    if (end > bytes.size())
        return std::nullopt;
    TransactionId id;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8, id.size(), id.begin());
    StunMessage message(U16(bytes, 0), id);
    qsizetype offset = HeaderSize;
    while (end - offset >= 4) {
        const std::uint16_t type = U16(bytes, offset);
        const qsizetype length = U16(bytes, offset + 2);
        if (offset + 4 + length > bytes.size())
            return std::nullopt;
        // Only the first integrity attribute with a 20-byte value is remembered; one of another
        // size leaves HasIntegrity false.
        if (type == MessageIntegrity && !message.integrityOffset_ && length == 20)
            message.integrityOffset_ = static_cast<int>(offset);
        message.attributes_.emplace_back(type, bytes.mid(offset + 4, length));
        // Steps over the padding too: a length of 5 moves on by 4 + 8 = 12.
        offset += 4 + ((length + 3) / 4) * 4;
    }
    message.raw_ = bytes.left(end);
    return message;
}

bool StunMessage::VerifyIntegrity(const QByteArray& key) const
{
    if (!integrityOffset_)
        return false;
    const int offset = *integrityOffset_;
    // The digest covers the header with a length that ends at MESSAGE-INTEGRITY, whatever follows it.
    QByteArray covered = raw_.left(offset);
    // For an integrity attribute at offset 60 the length becomes 60 - 20 + 24 = 64, as it stood
    // when the sender signed. The change is made on a copy, so raw_ stays as received.
    SetU16(covered, 2, static_cast<std::uint16_t>(offset - HeaderSize + IntegritySize));
    const QByteArray expected = HmacSha1(key, covered);
    const QByteArray received = raw_.mid(offset + 4, 20);
    // The sizes are compared first because mid returns fewer than 20 bytes when raw_ ends early.
    // CRYPTO_memcmp takes the same time wherever the digests differ.
    return received.size() == expected.size() && CRYPTO_memcmp(received.constData(), expected.constData(),
                                                               static_cast<size_t>(expected.size())) == 0;
}

QByteArray LongTermKey(const QString& user, const QByteArray& realm, const QString& password)
{
    QByteArray text = user.toUtf8() + ':' + QString::fromUtf8(realm).toUtf8() + ':' + password.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_Digest(text.constData(), static_cast<size_t>(text.size()), digest, &length,
                                 EVP_md5(), nullptr) == 1;
    // The joined text holds the password in clear, so it is wiped before the result is tested,
    // which covers the failure path as well.
    OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()));
    if (!done)
        throw std::runtime_error("MD5 indisponible.");
    QByteArray key(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
    OPENSSL_cleanse(digest, sizeof digest);
    return key;
}

} // namespace Tarnivex::Transport
