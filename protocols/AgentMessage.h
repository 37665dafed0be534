#pragma once

// One agent message read once: the envelope checked ("v" the integer 1, "t" a string) and its type word
// taken out, so that a channel dispatches by type and hands the object to the reader of that type alone.

#include "protocols/JsonValue.h"

#include <QByteArrayView>

#include <optional>
#include <string>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

class AgentMessage {
public:
    // An invalid message: no type, a missing object.
    AgentMessage() = default;

    // The message when the bytes' first JSON value is an object whose "v" is a number reading as the 32-bit
    // integer 1 and whose "t" is a string; an invalid message otherwise. It refers to the bytes, which must
    // outlive it.
    static AgentMessage Read(QByteArrayView bytes);
    // The same when the bytes are that one object and nothing else but whitespace (the files channel's
    // and the voice channel's rule).
    static AgentMessage ReadWhole(QByteArrayView bytes);

    bool IsValid() const { return object_.IsObject(); }
    // The type word (escapes decoded); empty for an invalid message.
    std::string_view Type() const { return escapedType_ ? std::string_view(*escapedType_) : type_; }
    bool Is(std::string_view type) const { return IsValid() && Type() == type; }
    const JsonValue& Object() const { return object_; }
    QByteArrayView Bytes() const { return bytes_; }

private:
    static AgentMessage Of(QByteArrayView bytes, const std::optional<JsonValue>& root);

    QByteArrayView bytes_;
    JsonValue object_;
    std::string_view type_;
    // Only a type written with escapes is decoded into a string of its own.
    std::optional<std::string> escapedType_;
};

} // namespace Tarnivex::Contracts::Screen
