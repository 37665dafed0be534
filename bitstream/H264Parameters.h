#pragma once

#include "bitstream/SpsSize.h"
#include "core/Errors.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tarnivex::Media {

// The sequence and picture parameter sets of one H.264 stream, as whole NAL units (header byte included,
// emulation-prevention bytes kept), with the picture size read from the SPS.
struct H264Parameters {
    std::vector<std::uint8_t> Sps;
    std::vector<std::uint8_t> Pps;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Picture parameter sets with other ids than Pps's, in the order they came.
    std::vector<std::vector<std::uint8_t>> MorePps;

    bool operator==(const H264Parameters&) const = default;
    std::string ToString() const;

    // Byte-wise equal parameter sets (all of them); the sizes are not compared.
    bool SameAs(const H264Parameters* other) const;

    // The size of an SPS NAL unit (header byte first), or none when it cannot be read or is out of range.
    static std::optional<SpsSize> ReadSize(std::span<const std::uint8_t> sps);
    struct Dimensions {
        bool Ok = false;
        std::int32_t Width = 0;
        std::int32_t Height = 0;
    };
    static Dimensions ReadDimensions(std::span<const std::uint8_t> sps);

    // pic_parameter_set_id of a PPS NAL unit (header byte first), or none when unreadable.
    static std::optional<std::uint32_t> PpsId(std::span<const std::uint8_t> pps);

    // Drops every 03 byte that follows two or more 00 bytes.
    static std::vector<std::uint8_t> RemoveEmulationPrevention(std::span<const std::uint8_t> bytes);

    // Bits of an RBSP, most significant first. Reading past the end or an Exp-Golomb code with 32 or more
    // leading zeros throws Core::InvalidDataError.
    class BitReader {
    public:
        explicit BitReader(std::span<const std::uint8_t> rbsp) : data_(rbsp) {}
        std::uint32_t Read(int bits);
        std::uint32_t ReadUnsigned();
        std::int32_t ReadSigned();

    private:
        std::span<const std::uint8_t> data_;
        std::size_t position_ = 0; // in bits
    };
};

} // namespace Tarnivex::Media
