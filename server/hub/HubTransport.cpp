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
    auto alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [closed, alive, error] {
            if (*alive)
                closed(error);
        },
        Qt::QueuedConnection);
}

} // namespace Tarnivex::Server::Hub
