#pragma once

// What every agent message shares: the envelope ("v" the integer 1, then "t" the type word) and the
// acceptance rules that each parser applies before it reads the members of its type.

#include "protocols/AgentMessage.h"
#include "protocols/JsonValue.h"

#include <QByteArrayView>

#include <optional>
#include <string>
#include <string_view>

namespace Tarnivex::Contracts::Screen::Envelope {

// The message object when the bytes' first JSON value is an object whose "v" is a number reading as the
// 32-bit integer 1 and whose "t" is a string equal to the type word; none otherwise. The object refers
// to the bytes.
std::optional<JsonValue> TryRead(QByteArrayView bytes, std::string_view type);
// The object of a message already read when it is of the type; none otherwise.
std::optional<JsonValue> Of(const AgentMessage& message, std::string_view type);

// The cheap pre-check of the parsers that have one: at most maxBytes bytes that contain the token.
bool PassesPreCheck(QByteArrayView bytes, std::size_t maxBytes, std::string_view token);

// The start of a compact message: {"v":1,"t":"<type>" (the caller appends its members and "}").
std::string Start(std::string_view type);

// Closes a message begun with Start: appends "}" and gives the text.
QString Finish(std::string& message);

// A message of the envelope alone: {"v":1,"t":"<type>"}.
QString Bare(std::string_view type);

} // namespace Tarnivex::Contracts::Screen::Envelope
