/*
 * Turns the kernel's routing notifications into two Qt signals. The constructor takes or opens a
 * netlink socket and ties it to a notifier, which calls Read when data arrives. Read empties the
 * socket, notes which kinds of change it saw and signals only at the end.
 */
#include "app/network/NetworkChanges.h"

#include "core/Trace.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Tarnivex::App {

int NetworkChanges::OpenSocket()
{
    // Non-blocking because Read receives until nothing is left: a blocking socket would hold its
    // thread after the last message.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

NetworkChanges::NetworkChanges(QObject* parent, int socket) : QObject(parent)
{
    // A socket handed over belongs to this object from here on: the destructor closes it like one
    // opened here.
    socket_ = socket >= 0 ? socket : OpenSocket();
    if (socket_ < 0) {
        Core::Trace(QStringLiteral("Changements de réseau non suivis : ") +
                    QString::fromUtf8(std::strerror(errno)));
        return;
    }
    notifier_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &NetworkChanges::Read);
}

NetworkChanges::~NetworkChanges()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void NetworkChanges::Read()
{
    bool addresses = false;
    bool links = false;
    // Aligned because the bytes are read in place as nlmsghdr structures.
    alignas(nlmsghdr) char buffer[16'384];
    for (;;) {
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got < 0) {
            // ENOBUFS: the kernel dropped notifications; something changed all the same.
            if (errno == ENOBUFS)
                addresses = links = true;
            break;
        }
        auto length = static_cast<unsigned int>(got);
        // One datagram may hold several messages; NLMSG_NEXT also takes the length of each one
        // passed off the remaining length.
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            switch (header->nlmsg_type) {
            case RTM_NEWADDR:
            case RTM_DELADDR:
                addresses = true;
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
            // A route change counts as a link change: it can alter what is reachable while the
            // addresses stay the same.
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                links = true;
                break;
            default:
                break;
            }
        }
    }
    if (addresses)
        Q_EMIT addressesChanged();
    if (links)
        Q_EMIT availabilityChanged();
}

} // namespace Tarnivex::App
