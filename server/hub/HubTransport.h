#pragma once

#include "core/OwnerGuard.h"
#include "server/hub/HubConnectionOptions.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server::Hub {

// One transport of an established hub connection: it carries text frames both ways and reports the end of
// the link once. Callbacks run on the connection's thread.
class HubTransport {
public:
    virtual ~HubTransport() { lifetime_.End(); }

    // Opens the link to `url` (the hub address with the connection's "id"). Throws HubException when the
    // link cannot be opened, Core::OperationCanceledException on `stop`.
    virtual QCoro::Task<void> ConnectAsync(QUrl url, std::optional<QString> accessToken,
                                           std::stop_token stop) = 0;
    // Queues bytes for the server, in order. A failure ends the link (Closed).
    virtual void Send(QByteArray data) = 0;
    // Ends the link; Closed follows (without an error) unless it already came.
    virtual void Stop() = 0;

    // Bytes from the server, in order.
    std::function<void(QByteArray)> Received;
    // The link ended: no error when it was stopped, the reason otherwise. Raised once.
    std::function<void(std::optional<QString>)> Closed;

    // Cuts a socket or a reply off its signals, aborts it and deletes it once control is back in the loop.
    template <class T> static void Discard(T* object)
    {
        if (!object)
            return;
        object->disconnect();
        object->abort();
        object->deleteLater();
    }

protected:
    // Reports the end once, posted: the owner may destroy the transport from its callback.
    void Finish(std::optional<QString> error);
    bool IsFinished() const { return finished_; }

    // False once the transport is destroyed; coroutines and posted calls check it before touching it.
    Core::OwnerLifetime lifetime_;

private:
    bool finished_ = false;
};

} // namespace Tarnivex::Server::Hub
