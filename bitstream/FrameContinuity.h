#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace Tarnivex::Media {

// Watches frame_num across access units and reports a gap, the sign of a lost reference picture.
class FrameContinuity {
public:
    // False when a slice's frame_num does not follow the last reference picture's.
    bool Accept(std::span<const std::uint8_t> data);

    // MaxFrameNum from an SPS payload (after the header byte); 0 when unknown.
    static std::uint32_t ReadMaxFrameNum(std::span<const std::uint8_t> sps);
    // frame_num of the first slice of a picture (payload after the header byte); none for a later slice
    // or when the data runs out.
    static std::optional<std::uint32_t> ReadFrameNum(std::span<const std::uint8_t> slice,
                                                     std::uint32_t maxFrameNum);

    // Bits most significant first, skipping emulation-prevention bytes; at the end it is exhausted and
    // reads zeros.
    class BitReader {
    public:
        explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
        std::uint32_t Read(int bits);
        std::uint32_t ReadUe();
        bool Exhausted() const { return exhausted_; }

    private:
        int ReadBit();
        std::span<const std::uint8_t> data_;
        std::size_t next_ = 0; // next byte to load
        int zeros_ = 0;        // consecutive zero bytes loaded
        std::uint8_t current_ = 0;
        int bitsLeft_ = 0;
        bool exhausted_ = false;
    };

private:
    std::uint32_t maxFrameNum_ = 0;
    std::uint32_t lastFrameNum_ = 0;
    bool lastKnown_ = false;
};

} // namespace Tarnivex::Media
