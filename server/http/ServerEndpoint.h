#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Tarnivex::Server {

// Where the console's server lives: an HTTPS origin (plain HTTP only on a loopback host).
class ServerEndpoint {
public:
    // The built-in server; no override is read from the environment or the command line.
    static const ServerEndpoint& Resolve();

    // Throws std::invalid_argument with the TryParse error text.
    static ServerEndpoint Parse(const QString& url);
    // The endpoint, or none with one of the three refusal texts in `error`.
    static std::optional<ServerEndpoint> TryParse(const QString& url, QString* error = nullptr);

    // The origin followed by "/".
    const QUrl& BaseAddress() const { return baseAddress_; }
    // Scheme, "://", host, and ":" port only when it is not the scheme's default.
    const QString& Origin() const { return origin_; }
    QString ToString() const { return origin_; }

    // True when an absolute address has this endpoint's scheme, host and port.
    bool IsSameOrigin(const QUrl& url) const;

    bool operator==(const ServerEndpoint& other) const { return origin_ == other.origin_; }

private:
    ServerEndpoint(QUrl baseAddress, QString origin);

    QUrl baseAddress_;
    QString origin_;
};

} // namespace Tarnivex::Server
