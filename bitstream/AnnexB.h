#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace Tarnivex::Media::AnnexB {

// Index of the next three-byte start code 00 00 01 at or after `from`, or data.size() when none.
inline std::size_t FindStartCode(std::span<const std::uint8_t> data, std::size_t from)
{
    const std::size_t size = data.size();
    std::size_t i = from + 2;
    while (i < size) {
        const void* one = std::memchr(data.data() + i, 1, size - i);
        if (one == nullptr) {
            return size;
        }
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - data.data());
        if (data[i - 1] == 0 && data[i - 2] == 0) {
            return i - 2;
        }
        i += 1;
    }
    return size;
}

// The profiles whose sequence parameter set carries chroma format, bit depths and scaling matrices.
inline bool HasChromaFormatInfo(std::uint32_t profile)
{
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// Calls unit(span) for each NAL unit of an Annex B byte stream: from after a 00 00 01 start code to the
// next one, without the leading zero of a four-byte start code. Empty units and bytes before the first
// start code are skipped.
template <typename Unit> void ForEachNalUnit(std::span<const std::uint8_t> data, Unit&& unit)
{
    std::size_t start = FindStartCode(data, 0);
    while (start < data.size()) {
        const std::size_t begin = start + 3;
        const std::size_t next = FindStartCode(data, begin);
        std::size_t end = next;
        if (next < data.size() && next > begin && data[next - 1] == 0) {
            end = next - 1;
        }
        if (end > begin) {
            unit(data.subspan(begin, end - begin));
        }
        start = next;
    }
}

} // namespace Tarnivex::Media::AnnexB
