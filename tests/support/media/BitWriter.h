/*
 * Bits go most significant first into a growing byte buffer, which is closed at the end into one
 * NAL unit. The fixed-width and Exp-Golomb writers return the writer itself, so a header is
 * written as one chain in syntax order. Closing adds the trailing bits to the same buffer, so a
 * writer serves for one unit. The SPS and slice builders each start a fresh writer, and their
 * units can then be joined into one byte stream.
 */
#pragma once

// Writes H.264 syntax elements for hand-made parameter sets and slice headers, adding the emulation
// prevention bytes an encoder would.
#include <cstdint>
#include <vector>

namespace Kestova::Testing::Media {

class BitWriter {
public:
    BitWriter& Bits(std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            Bit(static_cast<int>((value >> i) & 1));
        }
        return *this;
    }
    BitWriter& Ue(std::uint32_t value)
    {
        // The sum is made in 64 bits so that the largest 32-bit value does not wrap to zero. Value
        // 3 gives v = 4 and bits = 2: two zeros, then 100, so 00100.
        const std::uint64_t v = std::uint64_t{value} + 1;
        int bits = 0;
        while ((v >> bits) > 1) {
            ++bits;
        }
        Bits(0, bits);
        return Bits(v, bits + 1);
    }
    BitWriter& Se(std::int32_t value)
    {
        // Signed values alternate around zero: 1 becomes 1, -1 becomes 2, 2 becomes 3, and -8
        // becomes 16.
        return Ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1)
                            : static_cast<std::uint32_t>(-2 * value));
    }
    // rbsp_trailing_bits, then the payload with emulation prevention, after a header byte.
    std::vector<std::uint8_t> Nal(std::uint8_t header)
    {
        Bit(1);
        while (count_ % 8 != 0) {
            Bit(0);
        }
        std::vector<std::uint8_t> nal{header};
        int zeros = 0;
        for (std::uint8_t b : bytes_) {
            // Two zero bytes followed by a byte of 0 to 3 could be read as a start code, so 00 00
            // 01 goes out as 00 00 03 01. The inserted 3 ends the run of zeros.
            if (zeros >= 2 && b <= 3) {
                nal.push_back(3);
                zeros = 0;
            }
            nal.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return nal;
    }

private:
    void Bit(int bit)
    {
        // A new byte starts at each multiple of eight bits, the first bit included, so back()
        // below has a byte to write to.
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (bit) {
            bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
        }
        ++count_;
    }
    std::vector<std::uint8_t> bytes_;
    int count_ = 0;
};

struct SpsFields {
    int profile = 66;
    int chromaFormat = 1;
    bool scalingMatrix = false;
    int log2MaxFrameNumMinus4 = 0;
    int widthInMbs = 120;
    int heightInMapUnits = 68;
    bool frameMbsOnly = true;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
};

inline std::vector<std::uint8_t> MakeSps(const SpsFields& f)
{
    BitWriter w;
    w.Bits(static_cast<std::uint64_t>(f.profile), 8).Bits(0, 8).Bits(40, 8).Ue(0);
    // With another profile, such as the default 66, chromaFormat and scalingMatrix have no effect.
    if (f.profile == 100) {
        w.Ue(static_cast<std::uint32_t>(f.chromaFormat));
        if (f.chromaFormat == 3) {
            w.Bits(0, 1);
        }
        w.Ue(0).Ue(0).Bits(0, 1).Bits(f.scalingMatrix ? 1 : 0, 1);
        if (f.scalingMatrix) {
            // First list present with one delta that ends it at once (next scale 0), the others absent.
            w.Bits(1, 1).Se(-8);
            for (int i = 1; i < 8; ++i) {
                w.Bits(0, 1);
            }
        }
    }
    w.Ue(static_cast<std::uint32_t>(f.log2MaxFrameNumMinus4)).Ue(2); // pic_order_cnt_type 2
    w.Ue(1).Bits(0, 1);
    // The syntax carries sizes less one: 120 macroblocks are written as 119 and mean 1920 pixels.
    w.Ue(static_cast<std::uint32_t>(f.widthInMbs - 1)).Ue(static_cast<std::uint32_t>(f.heightInMapUnits - 1));
    w.Bits(f.frameMbsOnly ? 1 : 0, 1);
    if (!f.frameMbsOnly) {
        w.Bits(0, 1);
    }
    w.Bits(1, 1);
    const bool crop = f.cropLeft || f.cropRight || f.cropTop || f.cropBottom;
    w.Bits(crop ? 1 : 0, 1);
    if (crop) {
        w.Ue(static_cast<std::uint32_t>(f.cropLeft)).Ue(static_cast<std::uint32_t>(f.cropRight));
        w.Ue(static_cast<std::uint32_t>(f.cropTop)).Ue(static_cast<std::uint32_t>(f.cropBottom));
    }
    w.Bits(0, 1); // no VUI
    return w.Nal(0x67);
}

// The start of a slice header: first_mb_in_slice, slice_type, pps id, frame_num.
inline std::vector<std::uint8_t> MakeSlice(int type, int nalRefIdc, std::uint32_t frameNum, int frameNumBits,
                                           std::uint32_t firstMb = 0)
{
    BitWriter w;
    // frameNumBits must equal the SPS's log2MaxFrameNumMinus4 + 4, or a reader takes the wrong
    // bits.
    w.Ue(firstMb).Ue(type == 5 ? 7 : 5).Ue(0).Bits(frameNum, frameNumBits);
    w.Bits(0xAB, 8);
    // A nalRefIdc of 3 with type 5 gives header 0x65.
    return w.Nal(static_cast<std::uint8_t>((nalRefIdc << 5) | type));
}

inline std::vector<std::uint8_t> AnnexB(std::initializer_list<std::vector<std::uint8_t>> units)
{
    std::vector<std::uint8_t> stream;
    for (const auto& unit : units) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    return stream;
}

} // namespace Kestova::Testing::Media
