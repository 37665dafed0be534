/*
 * Detects gaps in H.264 frame numbering by reading just the SPS and the first fields of slice
 * headers. Accept walks the NAL units: an SPS sets the modulus, an IDR slice sets the number to
 * count from, and later slices are compared with it. That state lasts between calls, so access
 * units must come in decoding order, and no gap is reported until an SPS and then an IDR slice
 * have been read.
 */
#include "bitstream/FrameContinuity.h"

#include "bitstream/AnnexB.h"

#include <bit>

namespace Tarnivex::Media {

int FrameContinuity::BitReader::ReadBit()
{
    if (bitsLeft_ == 0) {
        // The 03 is dropped before a byte is loaded and the zero count restarts, so 00 00 03 01 is
        // read as 00 00 01.
        if (next_ < data_.size() && zeros_ >= 2 && data_[next_] == 0x03) {
            ++next_;
            zeros_ = 0;
        }
        if (next_ >= data_.size()) {
            exhausted_ = true;
            return 0;
        }
        current_ = data_[next_++];
        zeros_ = current_ == 0 ? zeros_ + 1 : 0;
        bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (current_ >> bitsLeft_) & 1;
}

std::uint32_t FrameContinuity::BitReader::Read(int bits)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bits; ++i) {
        value = (value << 1) | static_cast<std::uint32_t>(ReadBit());
    }
    return value;
}

std::uint32_t FrameContinuity::BitReader::ReadUe()
{
    int zeros = 0;
    while (ReadBit() == 0) {
        if (exhausted_) {
            return 0;
        }
        if (++zeros >= 31) {
            exhausted_ = true;
            return 0;
        }
    }
    // Bits 00101: two zeros give (1 << 2) - 1 = 3, the two bits after the 1 add 1, so the value is
    // 4.
    return (std::uint32_t{1} << zeros) - 1 + Read(zeros);
}

std::uint32_t FrameContinuity::ReadMaxFrameNum(std::span<const std::uint8_t> sps)
{
    BitReader reader(sps);
    const std::uint32_t profile = reader.Read(8);
    reader.Read(16);
    reader.ReadUe();
    if (AnnexB::HasChromaFormatInfo(profile)) {
        if (reader.ReadUe() == 3) {
            reader.Read(1);
        }
        reader.ReadUe();
        reader.ReadUe();
        reader.Read(1);
        if (reader.Read(1) == 1) {
            return 0; // a scaling matrix would have to be parsed to reach frame_num's size
        }
    }
    const std::uint32_t log2MinusFour = reader.ReadUe();
    if (reader.Exhausted() || log2MinusFour > 12) {
        return 0;
    }
    // Yields 16 to 65536, a power of two in each case; ReadFrameNum relies on that to get the
    // field width, 16 giving 4 bits.
    return std::uint32_t{1} << (log2MinusFour + 4);
}

std::optional<std::uint32_t> FrameContinuity::ReadFrameNum(std::span<const std::uint8_t> slice,
                                                           std::uint32_t maxFrameNum)
{
    BitReader reader(slice);
    if (reader.ReadUe() != 0 || reader.Exhausted()) {
        return std::nullopt;
    }
    reader.ReadUe(); // slice_type
    reader.ReadUe(); // pic_parameter_set_id
    const std::uint32_t frameNum = reader.Read(std::countr_zero(maxFrameNum));
    if (reader.Exhausted()) {
        return std::nullopt;
    }
    return frameNum;
}

bool FrameContinuity::Accept(std::span<const std::uint8_t> data)
{
    bool continuous = true;
    AnnexB::ForEachNalUnit(data, [&](std::span<const std::uint8_t> unit) {
        if (unit.size() <= 1) {
            return;
        }
        const int type = unit[0] & 0x1F;
        if (type == 7) {
            maxFrameNum_ = ReadMaxFrameNum(unit.subspan(1));
            // The modulus may have changed, so the stored number means nothing until the next IDR
            // slice.
            lastKnown_ = false;
            return;
        }
        if ((type != 5 && type != 1) || maxFrameNum_ == 0) {
            return;
        }
        const std::optional<std::uint32_t> frameNum = ReadFrameNum(unit.subspan(1), maxFrameNum_);
        if (!frameNum) {
            return;
        }
        if (type == 5) {
            lastFrameNum_ = *frameNum;
            lastKnown_ = true;
            return;
        }
        if (!lastKnown_) {
            return;
        }
        // The number wraps: with a modulus of 16, 15 is followed by 0.
        if (*frameNum != (lastFrameNum_ + 1) % maxFrameNum_) {
            continuous = false;
        }
        // A picture with nal_ref_idc 0 does not advance the count: after reference 4, a
        // non-reference 5 is followed by another 5.
        if ((unit[0] & 0x60) != 0) {
            lastFrameNum_ = *frameNum;
        }
    });
    return continuous;
}

} // namespace Tarnivex::Media
