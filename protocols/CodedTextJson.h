#pragma once

// Reading a reason (`CodedText`) out of a parsed agent message.

#include "localization/CodedText.h"
#include "protocols/JsonValue.h"

#include <optional>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

// As CodedText::TryRead: none when the element is not an object or its text member is not a string;
// else the text cut to 300, and for a valid code its first 4 arguments (strings cut to 300, any other
// element as an empty text, an empty array as no arguments). Looks at no more than 4 arguments.
std::optional<Localization::CodedText> TryReadReason(const JsonValue& element, std::string_view codeName,
                                                     std::string_view textName,
                                                     std::string_view argumentsName);

} // namespace Tarnivex::Contracts::Screen
