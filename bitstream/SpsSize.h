#pragma once

#include <cstdint>
#include <string>

namespace Tarnivex::Media {

// The picture size a sequence parameter set gives: shown (after cropping) and coded (whole macroblocks).
struct SpsSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t CodedWidth = 0;
    std::int32_t CodedHeight = 0;

    bool operator==(const SpsSize&) const = default;
    std::string ToString() const;
};

} // namespace Tarnivex::Media
