/*
 * Builds messages with just the members their type uses, settling doubtful input here so that
 * HubProtocol::Write gets a consistent message.
 */
#include "server/hub/HubMessage.h"

namespace Tarnivex::Server::Hub {

HubMessage HubMessage::Invocation(QString invocationId, QString target, HubJson arguments)
{
    HubMessage m;
    m.Type = HubMessageType::Invocation;
    m.InvocationId = std::move(invocationId);
    m.Target = std::move(target);
    // Anything but an array, null included, becomes an empty array; a single value is not wrapped.
    m.Arguments = arguments.is_array() ? std::move(arguments) : HubJson::array();
    return m;
}

HubMessage HubMessage::Completion(QString invocationId, std::optional<HubJson> result,
                                  std::optional<QString> error)
{
    HubMessage m;
    m.Type = HubMessageType::Completion;
    m.InvocationId = std::move(invocationId);
    m.Error = std::move(error);
    // An error wins: given both, the result is dropped and HasResult stays false.
    if (!m.Error && result) {
        m.HasResult = true;
        m.Result = std::move(*result);
    }
    return m;
}

HubMessage HubMessage::Close(std::optional<QString> error, bool allowReconnect)
{
    HubMessage m;
    m.Type = HubMessageType::Close;
    m.Error = std::move(error);
    m.AllowReconnect = allowReconnect;
    return m;
}

HubMessage HubMessage::Ping()
{
    // Ping is the default type, so an untouched message is one.
    return HubMessage{};
}

} // namespace Tarnivex::Server::Hub
