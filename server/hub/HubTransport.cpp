/*
 * Posts the end of a link to Closed once, and drops the call if the transport is gone by then.
 */
#include "server/hub/HubTransport.h"

#include "core/PostToMain.h"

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
    Core::PostToMain([closed, owner, error] {
        if (!owner.Gone())
            closed(error);
    });
}

} // namespace Tarnivex::Server::Hub
