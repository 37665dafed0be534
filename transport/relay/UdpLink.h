#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace Tarnivex::Transport {

// A socket error of the probe, named as the relay check reports it ("ConnectionRefused", "HostNotFound"…).
class RelaySocketError : public std::runtime_error {
public:
    explicit RelaySocketError(QString name);
    const QString& Name() const { return name_; }

private:
    QString name_;
};

// A UDP socket connected to one relay, for blocking use on a worker thread. A stop request wakes any wait at
// once (through an eventfd) and ends it with OperationCanceledException.
class UdpLink {
public:
    // Resolves `host` (a literal address, with or without square brackets, is taken as is), prefers the
    // first IPv4 address, and connects. A name that resolves to no address is reported as "NoData".
    UdpLink(const QString& host, int port, std::stop_token stop);
    ~UdpLink();
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    void Send(const QByteArray& datagram);
    // The next datagram before `deadline`, or none when it passes first.
    std::optional<QByteArray> Receive(std::chrono::steady_clock::time_point deadline);

    static QString ErrnoName(int error);

private:
    int socket_ = -1;
    int wake_ = -1;
    std::stop_token stop_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

} // namespace Tarnivex::Transport
