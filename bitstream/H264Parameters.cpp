/*
 * Reads picture sizes and ids out of raw H.264 parameter sets. ReadSize drops the header byte,
 * removes the emulation-prevention bytes and lets ReadSizeOrThrow walk the SPS fields in order,
 * since the position of each field depends on the ones before it. BitReader throws on truncated or
 * invalid codes, and ReadSize and PpsId turn that exception into an empty result, so their callers
 * handle bad data without a try block.
 */
#include "bitstream/H264Parameters.h"
#include "core/Errors.h"

#include "bitstream/AnnexB.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace Tarnivex::Media {

std::string SpsSize::ToString() const
{
    std::ostringstream text;
    text << "SpsSize { Width = " << Width << ", Height = " << Height << ", CodedWidth = " << CodedWidth
         << ", CodedHeight = " << CodedHeight << " }";
    return text.str();
}

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// The values do not affect the size, but the number of codes consumed does: the list ends early at
// the first zero. With last = 8, a delta of -8 gives 0 and ends it after one code.
void SkipScalingList(H264Parameters::BitReader& reader, int entries)
{
    std::int64_t last = 8;
    for (int i = 0; i < entries; ++i) {
        // The remainder of a negative number is negative in C++, hence the second step: 8 - 300 +
        // 256 = -36 becomes 220.
        const std::int64_t next = (((last + reader.ReadSigned() + 256) % 256) + 256) % 256;
        if (next == 0) {
            return;
        }
        last = next;
    }
}

SpsSize ReadSizeOrThrow(H264Parameters::BitReader& reader)
{
    const std::uint32_t profile = reader.Read(8);
    reader.Read(16); // constraint flags and level
    reader.ReadUnsigned();
    // Profiles that do not carry the field use 4:2:0, which is format 1.
    std::uint32_t chromaFormat = 1;
    bool separateColourPlanes = false;
    if (AnnexB::HasChromaFormatInfo(profile)) {
        chromaFormat = reader.ReadUnsigned();
        if (chromaFormat == 3) {
            separateColourPlanes = reader.Read(1) != 0;
        }
        reader.ReadUnsigned(); // bit_depth_luma_minus8
        reader.ReadUnsigned(); // bit_depth_chroma_minus8
        reader.Read(1);        // qpprime_y_zero_transform_bypass_flag
        if (reader.Read(1) != 0) {
            // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64; 4:4:4 has four
            // more of the latter.
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (reader.Read(1) != 0) {
                    SkipScalingList(reader, i < 6 ? 16 : 64);
                }
            }
        }
    }
    reader.ReadUnsigned(); // log2_max_frame_num_minus4
    const std::uint32_t pocType = reader.ReadUnsigned();
    if (pocType == 0) {
        reader.ReadUnsigned();
    } else if (pocType == 1) {
        reader.Read(1);
        reader.ReadSigned();
        reader.ReadSigned();
        const std::uint32_t cycle = reader.ReadUnsigned();
        // The count comes from the stream; if it exceeds the data, ReadSigned throws at the end
        // and stops the loop.
        for (std::uint32_t i = 0; i < cycle; ++i) {
            reader.ReadSigned();
        }
    }
    reader.ReadUnsigned(); // max_num_ref_frames
    reader.Read(1);        // gaps_in_frame_num_value_allowed_flag
    // 64-bit arithmetic keeps the products and crops below from wrapping, so the range check sees
    // the true values.
    const std::int64_t widthInMbs = std::int64_t{reader.ReadUnsigned()} + 1;
    const std::int64_t heightInMapUnits = std::int64_t{reader.ReadUnsigned()} + 1;
    const std::int64_t frameMbsOnly = reader.Read(1);
    if (frameMbsOnly == 0) {
        reader.Read(1); // mb_adaptive_frame_field_flag
    }
    reader.Read(1); // direct_8x8_inference_flag
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (reader.Read(1) != 0) {
        left = reader.ReadUnsigned();
        right = reader.ReadUnsigned();
        top = reader.ReadUnsigned();
        bottom = reader.ReadUnsigned();
    }
    const std::uint32_t chromaArrayType = separateColourPlanes ? 0 : chromaFormat;
    const std::int64_t cropUnitX = (chromaArrayType == 0 || chromaArrayType == 3) ? 1 : 2;
    // Crop offsets count chroma units, and field coding doubles the vertical one. For 4:2:0
    // frames, 68 map units give 1088 coded lines, and a bottom offset of 4 removes 2 * 4 = 8,
    // leaving 1080.
    const std::int64_t cropUnitY = (chromaArrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const std::int64_t codedWidth = widthInMbs * 16;
    const std::int64_t codedHeight = (2 - frameMbsOnly) * heightInMapUnits * 16;
    const std::int64_t width = codedWidth - cropUnitX * (left + right);
    const std::int64_t height = codedHeight - cropUnitY * (top + bottom);
    // Cropping can only shrink the picture, so bounding the coded size also makes the casts below
    // fit.
    if (codedWidth > 16384 || codedHeight > 16384 || width <= 0 || height <= 0) {
        throw Core::InvalidDataError("Taille hors limites.");
    }
    return SpsSize{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                   static_cast<std::int32_t>(codedWidth), static_cast<std::int32_t>(codedHeight)};
}

} // namespace

std::string H264Parameters::ToString() const
{
    std::ostringstream text;
    text << "H264Parameters { Sps = " << Hex(Sps) << ", Pps = " << Hex(Pps) << ", Width = " << Width
         << ", Height = " << Height;
    for (const std::vector<std::uint8_t>& pps : MorePps) {
        text << ", Pps = " << Hex(pps);
    }
    text << " }";
    return text.str();
}

// A null other compares as different. The order of MorePps counts: the same sets in another order
// are not equal.
bool H264Parameters::SameAs(const H264Parameters* other) const
{
    return other != nullptr && Sps == other->Sps && Pps == other->Pps && MorePps == other->MorePps;
}

std::optional<std::uint32_t> H264Parameters::PpsId(std::span<const std::uint8_t> pps)
{
    if (pps.size() < 2) {
        return std::nullopt;
    }
    // The id is the first field after the header, so at most eight bytes are unescaped instead of
    // the whole set.
    const std::vector<std::uint8_t> rbsp =
        RemoveEmulationPrevention(pps.subspan(1, std::min<std::size_t>(pps.size() - 1, 8)));
    BitReader reader(rbsp);
    try {
        return reader.ReadUnsigned();
    } catch (const Core::InvalidDataError&) {
        return std::nullopt;
    }
}

namespace {

// Writes the bytes without their emulation prevention bytes to `out`, which holds at least as many bytes as
// `bytes`; returns how many were written.
std::size_t Unescape(std::span<const std::uint8_t> bytes, std::uint8_t* out)
{
    std::size_t written = 0;
    int zeros = 0;
    for (std::uint8_t b : bytes) {
        if (zeros >= 2 && b == 0x03) {
            // The dropped byte restarts the count, so in 00 00 03 03 the second 03 is kept.
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out[written++] = b;
    }
    return written;
}

} // namespace

std::vector<std::uint8_t> H264Parameters::RemoveEmulationPrevention(std::span<const std::uint8_t> bytes)
{
    // Unescaping never lengthens the data, so a buffer of the input's size is enough; it is then
    // cut to what was written.
    std::vector<std::uint8_t> result(bytes.size());
    result.resize(Unescape(bytes, result.data()));
    return result;
}

std::optional<SpsSize> H264Parameters::ReadSize(std::span<const std::uint8_t> sps)
{
    if (sps.size() < 4) {
        return std::nullopt;
    }
    // Read before every key frame of every screen is decoded: a parameter set of the usual size is unescaped
    // on the stack, so the decode loop allocates nothing for it.
    std::array<std::uint8_t, 512> small;
    std::vector<std::uint8_t> large;
    std::span<const std::uint8_t> rbsp;
    // The length check above keeps this subtraction from wrapping. Both buffers are declared
    // outside the branches because rbsp only views them and must stay valid while the reader runs.
    if (sps.size() - 1 <= small.size()) {
        rbsp = std::span<const std::uint8_t>(small.data(), Unescape(sps.subspan(1), small.data()));
    } else {
        large = RemoveEmulationPrevention(sps.subspan(1));
        rbsp = large;
    }
    BitReader reader(rbsp);
    try {
        return ReadSizeOrThrow(reader);
    } catch (const Core::InvalidDataError&) {
        return std::nullopt;
    }
}

H264Parameters::Dimensions H264Parameters::ReadDimensions(std::span<const std::uint8_t> sps)
{
    const std::optional<SpsSize> size = ReadSize(sps);
    if (!size) {
        return {};
    }
    return {true, size->Width, size->Height};
}

std::uint32_t H264Parameters::BitReader::Read(int bits)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bits; ++i) {
        if (position_ >= data_.size() * 8) {
            throw Core::InvalidDataError("SPS tronqué.");
        }
        const std::uint8_t byte = data_[position_ / 8];
        // Bit 10 is in byte 1, shifted right by 7 - 2 = 5.
        value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1U);
        ++position_;
    }
    return value;
}

std::uint32_t H264Parameters::BitReader::ReadUnsigned()
{
    int zeros = 0;
    while (Read(1) == 0) {
        // At most 31 zeros pass, so the largest result is 2^32 - 2 and fits the return type.
        if (++zeros >= 32) {
            throw Core::InvalidDataError("Code Exp-Golomb invalide.");
        }
    }
    if (zeros == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Read(zeros));
}

std::int32_t H264Parameters::BitReader::ReadSigned()
{
    const std::uint32_t v = ReadUnsigned();
    // Codes alternate in sign: 1, 2, 3, 4 become 1, -1, 2, -2.
    if (v % 2 == 1) {
        return static_cast<std::int32_t>((std::int64_t{v} + 1) / 2);
    }
    return static_cast<std::int32_t>(-(std::int64_t{v} / 2));
}

} // namespace Tarnivex::Media
