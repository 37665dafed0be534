#pragma once

#include "bitstream/SpsSize.h"

#include <cstdint>
#include <optional>
#include <span>

namespace Tarnivex::Media {

// What an Annex B access unit carries, found without decoding it.
class H264Bitstream {
public:
    // NAL unit type (header & 0x1F) of a slice of an IDR picture: a unit holding one is a key frame.
    static constexpr int IdrSlice = 5;

    // True when a NAL unit of this type (header & 0x1F) follows a 00 00 01 start code.
    static bool ContainsNal(std::span<const std::uint8_t> data, int type);

    // True when the unit carries at least one SPS or subset SPS. `size` is the element-wise largest size
    // of them when every one could be read, else none.
    static bool TryReadSps(std::span<const std::uint8_t> data, std::optional<SpsSize>& size);
};

} // namespace Tarnivex::Media
