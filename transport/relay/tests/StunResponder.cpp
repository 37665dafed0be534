/*
 * Answers STUN and TURN requests on a loopback port with whatever a test's script returns. The
 * constructor binds the socket and starts a thread; Run passes each request to the script and
 * sends the answers back to the sender. The static helpers build those answers from the inside
 * out: a value goes into Attribute, and the joined attributes go into Message or Signed. The
 * script runs on the responder's thread, so what it shares with the test must be safe to use from
 * both.
 */
#include "StunResponder.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace Kestova::Testing::Relay {
namespace {

// Two bytes in network order: 3478 (0x0D96) gives 0D 96. Bits above the lowest 16 are dropped.
QByteArray U16(int value)
{
    QByteArray out(2, '\0');
    out[0] = static_cast<char>((value >> 8) & 0xFF);
    out[1] = static_cast<char>(value & 0xFF);
    return out;
}

} // namespace

StunResponder::StunResponder(Script script) : script_(std::move(script))
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the kernel picks a free one, which is read back below for Port().
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("responder: no socket");
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because Run uses the socket and the test needs the port as soon as
    // construction ends.
    thread_ = std::thread([this] { Run(); });
}

StunResponder::~StunResponder()
{
    // The order matters: the flag ends the loop, the join waits for the current poll or script to
    // finish, and only then is the socket closed, so the thread never uses a closed descriptor.
    stop_ = true;
    thread_.join();
    close(socket_);
}

void StunResponder::Run()
{
    // Large enough for any UDP datagram, so none is cut short.
    QByteArray buffer(65'536, '\0');
    while (!stop_) {
        pollfd fd{socket_, POLLIN, 0};
        // The 50 ms limit is what lets the loop notice `stop_` when no request comes in.
        if (poll(&fd, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(socket_, buffer.data(), static_cast<size_t>(buffer.size()), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        // Drops failed reads (-1) and anything shorter than a STUN header, so a script can call
        // Type and Id without checking the size.
        if (got < 20)
            continue;
        // Counted before the script runs, so requests that are left unanswered, and
        // retransmissions, are included.
        ++requests_;
        for (const QByteArray& answer : script_(buffer.left(got)))
            sendto(socket_, answer.constData(), static_cast<size_t>(answer.size()), 0,
                   reinterpret_cast<sockaddr*>(&from), length);
    }
}

// The bytes go through an unsigned type first, since a signed char of 0x80 or more would otherwise
// spread its sign into the high bits.
std::uint16_t StunResponder::Type(const QByteArray& request)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(request[0]) << 8) |
                                      static_cast<std::uint8_t>(request[1]));
}

// The id follows the type (2 bytes), the length (2) and the cookie (4).
QByteArray StunResponder::Id(const QByteArray& request)
{
    return request.mid(8, 12);
}

// The length field counts the value without its padding: "n0nce" gives length 5 and three zero
// bytes, 12 bytes in all.
QByteArray StunResponder::Attribute(std::uint16_t type, const QByteArray& value)
{
    QByteArray out = U16(type) + U16(static_cast<int>(value.size())) + value;
    while (out.size() % 4)
        out.append('\0');
    return out;
}

QByteArray StunResponder::Message(std::uint16_t type, const QByteArray& id, const QByteArray& attributes)
{
    return U16(type) + U16(static_cast<int>(attributes.size())) + QByteArray::fromHex("2112a442") + id +
           attributes;
}

QByteArray StunResponder::Signed(std::uint16_t type, const QByteArray& id, const QByteArray& attributes,
                                 const QByteArray& key, bool spoil)
{
    // The length must already include the 24 bytes of the integrity attribute when the hash is
    // taken, as the receiver verifies it that way. With 12 bytes of attributes it is 36.
    QByteArray head = U16(type) + U16(static_cast<int>(attributes.size()) + 24) +
                      QByteArray::fromHex("2112a442") + id + attributes;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(head.constData()), static_cast<size_t>(head.size()), digest,
         &length);
    // Changes one byte only, so the message keeps its form and fails on nothing but the integrity
    // check.
    if (spoil)
        digest[0] ^= 0xFF;
    return head +
           Attribute(0x0008, QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)));
}

// Splits the code as STUN does: 438 becomes 4 and 38. With the six letters of the reason the value
// is 10 bytes, which Attribute pads to 12.
QByteArray StunResponder::ErrorCode(int code)
{
    QByteArray value(4, '\0');
    value[2] = static_cast<char>(code / 100);
    value[3] = static_cast<char>(code % 100);
    return Attribute(0x0009, value + "reason");
}

QByteArray StunResponder::XorLoopback(int port)
{
    const QByteArray cookie = QByteArray::fromHex("2112a442");
    // 0001 is the IPv4 family, and the port is masked with the upper half of the cookie: 5000
    // (0x1388) xor 0x2112 is 0x329A. The address 7f000001 becomes 5e12a443 in the loop below.
    QByteArray value = QByteArray::fromHex("0001") + U16(port ^ 0x2112);
    const QByteArray loopback = QByteArray::fromHex("7f000001");
    for (int i = 0; i < 4; ++i)
        value.append(static_cast<char>(loopback[i] ^ cookie[i]));
    return value;
}

// The same layout without the mask, as the older MAPPED-ADDRESS attribute carries it.
QByteArray StunResponder::PlainLoopback(int port)
{
    return QByteArray::fromHex("0001") + U16(port) + QByteArray::fromHex("7f000001");
}

// Returns the 16 raw digest bytes, not hex text, ready to be used as the HMAC key in Signed. The
// caller joins user, realm and password with colons.
QByteArray StunResponder::Md5Key(const QByteArray& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.constData(), static_cast<size_t>(text.size()), digest, &length, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length));
}

} // namespace Kestova::Testing::Relay
