/*
 * Reading gives out a message's object only when its type matches; writing opens the object with
 * "v" and "t", and callers append members, each with its leading comma, before Finish closes it.
 */
#include "protocols/MessageEnvelope.h"

namespace Tarnivex::Contracts::Screen::Envelope {

std::optional<JsonValue> TryRead(QByteArrayView bytes, std::string_view type)
{
    return Of(AgentMessage::Read(bytes), type);
}

std::optional<JsonValue> Of(const AgentMessage& message, std::string_view type)
{
    if (!message.Is(type)) {
        return std::nullopt;
    }
    return message.Object();
}

// Cheap test before any parsing. The token may stand anywhere in the bytes, so passing does not
// prove the type.
bool PassesPreCheck(QByteArrayView bytes, std::size_t maxBytes, std::string_view token)
{
    return static_cast<std::size_t>(bytes.size()) <= maxBytes &&
           std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())).find(token) !=
               std::string_view::npos;
}

std::string Start(std::string_view type)
{
    std::string out;
    out.reserve(48);
    out += "{\"v\":1,\"t\":\"";
    out += type;
    out += '"';
    return out;
}

QString Finish(std::string& message)
{
    message += '}';
    // One character per byte, so the message must be pure ASCII.
    return QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size()));
}

QString Bare(std::string_view type)
{
    std::string out = Start(type);
    return Finish(out);
}

} // namespace Tarnivex::Contracts::Screen::Envelope
