/*
 * Gives the probe a UDP socket tied to one server, whose waits can be cut short by a stop token.
 * The constructor resolves the host and connects, after which Send and Receive work without an
 * address. A stop writes to an eventfd that Receive polls beside the socket, so a blocked wait
 * ends at once with OperationCanceledException. System and resolver failures surface as
 * RelaySocketError with a stable name in place of a number.
 */
#include "UdpLink.h"

#include "core/OperationCanceledException.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace Tarnivex::Transport {
namespace {

QString ResolverErrorName(int code)
{
    switch (code) {
    case EAI_NONAME:
        return QStringLiteral("HostNotFound");
    case EAI_AGAIN:
        return QStringLiteral("TryAgain");
    case EAI_FAIL:
        return QStringLiteral("NoRecovery");
#ifdef EAI_NODATA
    case EAI_NODATA:
        return QStringLiteral("NoData");
#endif
    case EAI_FAMILY:
        return QStringLiteral("AddressFamilyNotSupported");
    case EAI_SYSTEM:
        // For EAI_SYSTEM the real cause is in errno, so this must run before another call can
        // overwrite it.
        return UdpLink::ErrnoName(errno);
    default:
        return QStringLiteral("HostNotFound");
    }
}

// Frees the resolver's list on every way out of the constructor, including the throws after
// getaddrinfo.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList()
    {
        if (first)
            freeaddrinfo(first);
    }
};

} // namespace

// The base class is initialized before name_, so the message is built from name before it is moved
// away.
RelaySocketError::RelaySocketError(QString name)
    : std::runtime_error("Erreur de socket : " + name.toStdString()), name_(std::move(name))
{
}

QString UdpLink::ErrnoName(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return QStringLiteral("ConnectionRefused");
    case ENETUNREACH:
        return QStringLiteral("NetworkUnreachable");
    case EHOSTUNREACH:
        return QStringLiteral("HostUnreachable");
    case EHOSTDOWN:
        return QStringLiteral("HostDown");
    case ETIMEDOUT:
        return QStringLiteral("TimedOut");
    case EACCES:
    case EPERM:
        return QStringLiteral("AccessDenied");
    case EADDRNOTAVAIL:
        return QStringLiteral("AddressNotAvailable");
    case EAFNOSUPPORT:
        return QStringLiteral("AddressFamilyNotSupported");
    case EMSGSIZE:
        return QStringLiteral("MessageSize");
    case ENETDOWN:
        return QStringLiteral("NetworkDown");
    case ENOBUFS:
        return QStringLiteral("NoBufferSpaceAvailable");
    case ECONNRESET:
        return QStringLiteral("ConnectionReset");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("TooManyOpenSockets");
    default:
        return QStringLiteral("SocketError");
    }
}

UdpLink::UdpLink(const QString& host, int port, std::stop_token stop) : stop_(std::move(stop))
{
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        throw RelaySocketError(ErrnoName(errno));
    // If the stop was already requested, the callback runs during this emplace, so wake_ must
    // exist first. The lambda captures the descriptor by value and does not touch the object.
    onStop_.emplace(stop_, std::function<void()>([fd = wake_] {
                        const std::uint64_t one = 1;
                        [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
                    }));
    if (stop_.stop_requested())
        throw Core::OperationCanceledException();

    QString name = host;
    // getaddrinfo expects an IPv6 literal without brackets, so "[::1]" becomes "::1".
    if (name.size() > 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    AddressList addresses;
    const QByteArray portText = QByteArray::number(port);
    const int resolved =
        getaddrinfo(name.toUtf8().constData(), portText.constData(), &hints, &addresses.first);
    // getaddrinfo blocks and the eventfd cannot interrupt it, so a stop made meanwhile is noticed
    // here, ahead of any resolver error.
    if (stop_.stop_requested())
        throw Core::OperationCanceledException();
    if (resolved != 0)
        throw RelaySocketError(ResolverErrorName(resolved));
    const addrinfo* chosen = nullptr;
    // Prefers the first IPv4 address; without one, the first address of the list is used, whatever
    // its family.
    for (const addrinfo* a = addresses.first; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    }
    if (!chosen)
        chosen = addresses.first;
    if (!chosen)
        throw RelaySocketError(QStringLiteral("NoData"));

    socket_ = ::socket(chosen->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (socket_ < 0)
        throw RelaySocketError(ErrnoName(errno));
    // Connecting a UDP socket sends nothing. It fixes the peer, so the kernel drops datagrams from
    // other addresses and reports ICMP errors on this socket.
    if (::connect(socket_, chosen->ai_addr, chosen->ai_addrlen) != 0)
        throw RelaySocketError(ErrnoName(errno));
}

UdpLink::~UdpLink()
{
    // Must come first: destroying the callback waits for one that is running on another thread, so
    // no write can hit wake_ after it is closed and its number reused.
    onStop_.reset();
    if (socket_ >= 0)
        close(socket_);
    if (wake_ >= 0)
        close(wake_);
}

void UdpLink::Send(const QByteArray& datagram)
{
    if (::send(socket_, datagram.constData(), static_cast<size_t>(datagram.size()), MSG_NOSIGNAL) < 0)
        throw RelaySocketError(ErrnoName(errno));
}

std::optional<QByteArray> UdpLink::Receive(std::chrono::steady_clock::time_point deadline)
{
    // Larger than any UDP payload, so recv does not truncate a datagram.
    QByteArray buffer(65'536, Qt::Uninitialized);
    for (;;) {
        if (stop_.stop_requested())
            throw Core::OperationCanceledException();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // The cast above rounds down, so one millisecond is added to keep poll from waking early
        // and spinning: 1.5 ms left counts as 1 and waits 2. The cap keeps the value within an
        // int; a longer wait just goes round the loop again.
        const int ready = poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw RelaySocketError(ErrnoName(errno));
        // Tested before the socket, so a stop wins over a datagram that is ready at the same
        // moment. The eventfd is not read, so it stays signalled for later calls.
        if (fds[1].revents)
            throw Core::OperationCanceledException();
        // poll timed out; the top of the loop decides whether the deadline has passed. Error flags
        // also count as revents, and recv then returns the pending error.
        if (!fds[0].revents)
            continue;
        const ssize_t got = ::recv(socket_, buffer.data(), static_cast<size_t>(buffer.size()), 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (got < 0)
            throw RelaySocketError(ErrnoName(errno));
        buffer.resize(got);
        return buffer;
    }
}

} // namespace Tarnivex::Transport
