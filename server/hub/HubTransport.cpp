#include "server/hub/HubTransport.h"

#include <QCoreApplication>

namespace Tarnivex::Server::Hub {

void HubTransport::Finish(std::optional<QString> error)
{
    if (finished_)
        return;
    finished_ = true;
    if (!Closed)
        return;
    auto closed = Closed;
    const auto owner = lifetime_.Watch();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [closed, owner, error] {
            if (!owner.Gone())
                closed(error);
        },
        Qt::QueuedConnection);
}

} // namespace Tarnivex::Server::Hub
