/*
 * Parses bytes into a message whose version and type word have been checked. Both entry points
 * differ only in how they parse and pass the root to one routine, which returns early with the
 * message still invalid when a check fails. The object is stored last, and validity is judged by
 * it.
 */
#include "protocols/AgentMessage.h"

namespace Tarnivex::Contracts::Screen {

AgentMessage AgentMessage::Read(QByteArrayView bytes)
{
    return Of(bytes,
              JsonValue::Parse(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()))));
}

AgentMessage AgentMessage::ReadWhole(QByteArrayView bytes)
{
    return Of(bytes,
              JsonValue::ParseWhole(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()))));
}

AgentMessage AgentMessage::Of(QByteArrayView bytes, const std::optional<JsonValue>& root)
{
    AgentMessage message;
    if (!root || !root->IsObject()) {
        return message;
    }
    const JsonValue version = root->Member("v");
    if (!version.IsNumber() || version.Int32() != 1) {
        return message;
    }
    const JsonValue type = root->Member("t");
    if (!type.IsString()) {
        return message;
    }
    if (const auto plain = type.PlainString()) {
        message.type_ = *plain;
    } else {
        message.escapedType_ = type.Utf8String();
        // The object is still unset here, so a type that cannot be decoded leaves the message
        // invalid.
        if (!message.escapedType_) {
            return message;
        }
    }
    message.bytes_ = bytes;
    message.object_ = *root;
    return message;
}

} // namespace Tarnivex::Contracts::Screen
