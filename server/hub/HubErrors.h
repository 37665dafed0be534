#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace Tarnivex::Server::Hub {

// A failure of the hub connection: negotiation refused, no transport, handshake refused, link lost, an
// invocation answered with an error. A stop by the caller is Core::OperationCanceledException. Status is the
// HTTP status when a server answer caused it, else 0. Texts never hold an address or a token.
class HubException : public std::runtime_error {
public:
    explicit HubException(const QString& message, int status = 0)
        : std::runtime_error(message.toStdString()), status_(status)
    {
    }
    int Status() const noexcept { return status_; }
    QString Message() const { return QString::fromStdString(what()); }

private:
    int status_;
};

} // namespace Tarnivex::Server::Hub
