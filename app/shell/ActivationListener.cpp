#include "app/shell/ActivationListener.h"

#include "app/shell/SingleInstance.h"
#include "core/Trace.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Tarnivex::App {
namespace {

bool PeerIsThisUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    const int fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::geteuid();
}

// True when something answers on the path: a live endpoint that is not ours to replace.
bool SomeoneListens(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    bool answered = false;
    if (name.size() < static_cast<qsizetype>(sizeof(address.sun_path))) {
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ::close(fd);
    return answered;
}

// Reads at most the message's 8 bytes from one client within the time limit. The listener serves one
// client at a time, so it reads on its own thread without the event loop, and polls in short slices so
// that a stop request ends the wait at once.
QByteArray ReadMessage(QLocalSocket& client, std::chrono::milliseconds limit)
{
    QByteArray received = client.read(SingleInstance::ActivationLength);
    const int fd = static_cast<int>(client.socketDescriptor());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.size() < SingleInstance::ActivationLength && fd >= 0) {
        if (QThread::currentThread()->isInterruptionRequested())
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wanted{fd, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(std::min<qint64>(left.count(), 50))) <= 0)
            continue;
        char buffer[SingleInstance::ActivationLength];
        const ssize_t n =
            ::recv(fd, buffer, static_cast<size_t>(SingleInstance::ActivationLength - received.size()),
                   MSG_DONTWAIT);
        if (n == 0)
            break; // the client hung up
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            break;
        }
        received.append(buffer, n);
    }
    return received;
}

void ServePending(QLocalServer& server, std::chrono::milliseconds limit,
                  const std::function<void()>& onActivate)
{
    while (server.hasPendingConnections()) {
        QLocalSocket* client = server.nextPendingConnection();
        const bool valid = PeerIsThisUser(*client) &&
                           ReadMessage(*client, limit) == QByteArray(SingleInstance::ActivationMessage,
                                                                     SingleInstance::ActivationLength);
        client->abort();
        client->deleteLater();
        if (valid)
            onActivate();
        if (QThread::currentThread()->isInterruptionRequested())
            return;
    }
}

} // namespace

ActivationListener::ActivationListener(QString socketPath, std::chrono::milliseconds readLimit,
                                       std::function<void()> onActivate)
    : socketPath_(std::move(socketPath)), readLimit_(readLimit), onActivate_(std::move(onActivate))
{
}

void ActivationListener::run()
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(socketPath_)) {
        // A socket file left by a crashed run answers nobody and may be replaced; a live one may not.
        if (server.serverError() != QAbstractSocket::AddressInUseError || SomeoneListens(socketPath_) ||
            !QLocalServer::removeServer(socketPath_) || !server.listen(socketPath_)) {
            Core::Trace(QStringLiteral("Activation indisponible : ") + server.errorString());
            return;
        }
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server,
                     [&] { ServePending(server, readLimit_, onActivate_); });
    exec();
    server.close();
}

} // namespace Tarnivex::App
