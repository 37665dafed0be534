#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

namespace Tarnivex::Contracts::Screen {

// Standard Base64 with padding, strictly: a length that is a multiple of 4, only the 64 letters and at
// most two "=" at the end; none for anything else. The output is never larger than 3/4 of the input.
std::optional<QByteArray> DecodeBase64(std::string_view text);

} // namespace Tarnivex::Contracts::Screen
